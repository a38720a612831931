// libFuzzer target for the line marks of JScript texts (jslines.h): any text
// (bytes as UTF-8, damaged sequences as the replacement character) gets
// marks and nothing else, so that the marked text without its marks is the
// text, and every line keeps its number.
#include <cstddef>
#include <cstdint>

#include <QtCore/QRegularExpression>
#include <QtCore/QString>

#include "script/jslines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString marked = script::markLines(text);
    // A text that holds the marks' names itself cannot be told from its marks.
    if (text.contains(QLatin1String("__qumajs")))
        return 0;
    static const QRegularExpression marks(
        QStringLiteral(R"(__qumajsL\[0\]=\d+;|var __qumajsL=__qumajsLines;)"));
    QString bare = marked;
    bare.remove(marks);
    if (bare != text)
        __builtin_trap();
    if (marked.count(QLatin1Char('\n')) != text.count(QLatin1Char('\n')))
        __builtin_trap();
    return 0;
}
