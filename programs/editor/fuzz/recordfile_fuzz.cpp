// libFuzzer target for the procedure editor's record files (".kdb",
// ".inf"): any bytes read as lines, and the lines saved and read again
// give the same lines (each that a record holds whole; a line cut at a NUL
// may end in blanks, which the blank padding of a saved record drops) and
// never fewer records than the file had.
#include <cstddef>
#include <cstdint>

#include "base/cp1252.h"
#include "programs/editor/recordfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = editor::recordLines(bytes);
    if (qsizetype(lines.size()) != bytes.size() / editor::kRecordBytes)
        __builtin_trap();
    const qint64 before = qint64(size % 7);
    const QByteArray saved = editor::recordBytes(lines, before);
    const qint64 records = std::max<qint64>(lines.size(), before);
    if (saved.size() != records * editor::kRecordBytes)
        __builtin_trap();
    const QStringList again = editor::recordLines(saved);
    if (again.size() != records)
        __builtin_trap();
    const int firstLong = editor::firstLongLine(lines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool whole = base::toCp1252(lines[i]).size() <= size_t(editor::kRecordText);
        QString kept = lines[i];
        while (!kept.isEmpty() && (kept.back() == ' ' || kept.back() == '\r' || kept.back() == '\n'))
            kept.chop(1);
        if (whole && again[i] != kept)
            __builtin_trap();
        if (!whole && (firstLong < 0 || firstLong > i))
            __builtin_trap();
    }
    for (qsizetype i = lines.size(); i < again.size(); ++i)
        if (!again[i].isEmpty())
            __builtin_trap();
    return 0;
}
