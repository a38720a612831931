#pragma once
// Procedure and variable files (".kdb", ".inf") as the editor reads and
// writes them: a row of 128-byte records, each 126 characters of text padded
// with blanks, then CR LF; no header, no count. Texts are Windows-1252 bytes
// in the file and QStrings in the editor.
#include <QtCore/QByteArray>
#include <QtCore/QStringList>

namespace editor {

inline constexpr int kRecordBytes = 128;
inline constexpr int kRecordText = 126;

// One line per record; the bytes after the last whole record are one more
// record when they hold text (a save then writes it whole), and nothing when
// they are only blanks, line breaks or start with a NUL. A record loses its trailing run of CR, LF and blanks and ends at
// its first NUL, so a record without any of them gives all 128 characters.
QStringList recordLines(const QByteArray &bytes);

// The records of `lines`, each cut to its first 126 characters. When the file
// had more whole records before (`recordsBefore`), blank records follow up to
// that number, so a record file never loses records by being saved.
QByteArray recordBytes(const QStringList &lines, qint64 recordsBefore);

// The index of the first line that a record cannot hold whole (longer than
// 126 characters), -1 when every line fits.
int firstLongLine(const QStringList &lines);

} // namespace editor
