#include "programs/editor/textfile.h"

#include "base/cp1252.h"

namespace editor {

namespace {

constexpr char kMark[] = "\xEF\xBB\xBF";

} // namespace

TextEncoding encodingOf(const QByteArray &bytes)
{
    if (bytes.startsWith(kMark))
        return TextEncoding::Utf8WithMark;
    // The rule every program of the suite reads a script by.
    return base::readsAsUtf8(std::string_view(bytes.constData(), size_t(bytes.size())))
               ? TextEncoding::Utf8
               : TextEncoding::Cp1252;
}

QStringList textLines(const QByteArray &bytes)
{
    const TextEncoding encoding = encodingOf(bytes);
    QStringList lines;
    qsizetype start = encoding == TextEncoding::Utf8WithMark ? 3 : 0;
    auto take = [&](qsizetype end) {
        const std::string_view line(bytes.constData() + start, size_t(end - start));
        lines << (encoding == TextEncoding::Cp1252
                      ? base::fromCp1252(line)
                      : QString::fromUtf8(line.data(), qsizetype(line.size())));
    };
    for (qsizetype i = start; i < bytes.size(); ++i) {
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

QByteArray textBytes(const QStringList &lines, TextEncoding encoding)
{
    QByteArray out;
    if (encoding == TextEncoding::Utf8WithMark)
        out.append(kMark);
    for (const QString &line : lines) {
        if (encoding == TextEncoding::Cp1252) {
            const std::string text = base::toCp1252(line);
            out.append(text.data(), qsizetype(text.size()));
        } else {
            out.append(line.toUtf8());
        }
        out.append("\r\n");
    }
    return out;
}

} // namespace editor
