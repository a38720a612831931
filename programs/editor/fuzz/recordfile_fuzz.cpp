// libFuzzer target for the procedure editor's record files (".kdb",
// ".inf"): any bytes read as lines (one per whole record, and one for a
// part of a record at the end that holds text), and the lines saved and
// read again give the same lines (each that a record holds whole; a line
// cut at a NUL may end in blanks, which the blank padding of a saved record
// drops) and never fewer records than the file had.
#include <cstddef>
#include <cstdint>

#include "base/cp1252.h"
#include "programs/editor/recordfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = editor::recordLines(bytes);
    // The end after the last whole record reads as that part padded with
    // blanks to a whole record does, and is a record only when its line is
    // not empty.
    const qsizetype wholeRecords = bytes.size() / editor::kRecordBytes;
    QByteArray padded = bytes.mid(wholeRecords * editor::kRecordBytes);
    const bool partial = !padded.isEmpty();
    padded.append(QByteArray(editor::kRecordBytes - padded.size(), ' '));
    const QString tailLine = partial ? editor::recordLines(padded).value(0) : QString();
    const bool tailIsRecord = !tailLine.isEmpty();
    if (qsizetype(lines.size()) != wholeRecords + (tailIsRecord ? 1 : 0))
        __builtin_trap();
    if (tailIsRecord && lines.back() != tailLine)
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
