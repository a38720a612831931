#include "programs/editor/textfile.h"

#include "base/cp1252.h"

namespace editor {

QStringList textLines(const QByteArray &bytes)
{
    QStringList lines;
    qsizetype start = 0;
    auto take = [&](qsizetype end) {
        lines << base::fromCp1252(std::string_view(bytes.constData() + start, size_t(end - start)));
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        take(i);
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        take(bytes.size());
    return lines;
}

QByteArray textBytes(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines) {
        const std::string text = base::toCp1252(line);
        out.append(text.data(), qsizetype(text.size())).append("\r\n");
    }
    return out;
}

} // namespace editor
