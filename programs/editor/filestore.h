#pragma once
// Reading and writing the editor's files whole. A write never changes the
// file in place: the new content goes to a temporary file in the same folder,
// which then replaces the file by a rename, so a crash or a reader at that
// moment (the interpreter running the procedure) sees the old file or the
// new one, never a part of each. A file that exists keeps its permissions.
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace editor {

// The whole file; nullopt with the reason in `error`, which names the file,
// when it cannot be read (also when it is no regular file: a FIFO is never
// opened).
std::optional<QByteArray> readFile(const QString &path, QString &error);
// Whether path exists and is no regular file (a FIFO, a folder, a device),
// which no load opens; error then names it and says what it is.
bool refusedForReading(const QString &path, QString &error);
// Replaces (or creates) the file with `bytes`; false with the reason in
// `error`, the file as it was. A file that exists but may not be written is
// refused, even where its folder would allow a rename over it.
bool writeFile(const QString &path, const QByteArray &bytes, QString &error);

// Record files: the lines of the file (recordfile.h), and the file written
// from lines with the record count it had kept.
std::optional<QStringList> readRecordFile(const QString &path, QString &error);
bool writeRecordFile(const QString &path, const QStringList &lines, QString &error);

// The file may be read but not written (the "R" attribute).
bool isReadOnly(const QString &path);
// Last modification time; nullopt when it cannot be read.
std::optional<QDateTime> modificationTime(const QString &path);

} // namespace editor
