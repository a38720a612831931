#include "programs/editor/recordfile.h"

#include "base/cp1252.h"

namespace editor {

QStringList recordLines(const QByteArray &bytes)
{
    QStringList lines;
    for (qsizetype at = 0; at < bytes.size(); at += kRecordBytes) {
        QByteArray record = bytes.mid(at, kRecordBytes);
        qsizetype end = record.size();
        while (end > 0 && (record[end - 1] == '\r' || record[end - 1] == '\n' ||
                           record[end - 1] == ' '))
            --end;
        record.truncate(end);
        if (const qsizetype nul = record.indexOf('\0'); nul >= 0)
            record.truncate(nul);
        // A part of a record at the end (a file another program cut or
        // wrote short) is a last record when it holds text, so that a save
        // keeps it; an end of blanks and line breaks alone is none.
        if (at + kRecordBytes > bytes.size() && record.isEmpty())
            break;
        lines << base::fromCp1252(std::string_view(record.constData(), size_t(record.size())));
    }
    return lines;
}

QByteArray recordBytes(const QStringList &lines, qint64 recordsBefore)
{
    const qint64 records = std::max<qint64>(lines.size(), recordsBefore);
    QByteArray out;
    out.reserve(records * kRecordBytes);
    for (const QString &line : lines) {
        std::string text = base::toCp1252(line);
        text.resize(kRecordText, ' ');
        out.append(text.data(), kRecordText).append("\r\n");
    }
    for (qint64 r = lines.size(); r < records; ++r)
        out.append(QByteArray(kRecordText, ' ')).append("\r\n");
    return out;
}

int firstLongLine(const QStringList &lines)
{
    for (int i = 0; i < lines.size(); ++i)
        if (base::toCp1252(lines[i]).size() > size_t(kRecordText))
            return i;
    return -1;
}

} // namespace editor
