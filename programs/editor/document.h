#pragma once
// The file the editor holds, without any window: the kinds of file it knows
// (one table), which mode a file gets, loading, saving, new files, and the
// watch for changes that other programs make to the file.
#include "programs/editor/highlighter.h"
#include "programs/editor/textids.h"

#include <QtCore/QDateTime>
#include "programs/editor/textfile.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace editor {

// How a file is reached: the open dialog, or the command line (from which
// a script opens as text, as the main program's file association does).
enum class Reach { Dialog, CommandLine };

// One kind of file of the open and save-as dialogs, in the dialogs' order.
struct FileKind {
    std::string_view extension; // upper case, with its dot: what save-as appends
    std::string_view patterns;  // the dialog filter's patterns
    MainText filter;            // the filter's name (number 0: the English name is fixed)
    Mode dialogMode;            // the mode of such a file opened from the dialog
    Mode commandLineMode;       // ... from the command line
    bool records;               // read and written as 128-byte records
    bool newFile;               // New of its dialog mode names a file "*" + extension
};

// The kinds; a file of any other extension is a text file.
std::span<const FileKind> fileKinds();
// The kind of a file name by its extension (any case); null for others.
const FileKind *kindOf(const QString &name);
// The mode a file gets, reached in that way.
Mode modeOf(const QString &name, Reach reach);
// Record files (".KDB", ".INF").
bool isRecordName(const QString &name);
// The name of a new file of the mode, such as "*.KDB".
QString newFileName(Mode mode);
// The index of the dialogs' filter of that file's extension; -1 for none.
int filterIndexOf(const QString &name);
// A name typed in the save-as dialog: without an extension it gets the one
// of the filter chosen (a trailing dot is dropped first).
QString nameToSave(QString typed, int filterIndex);

class Document {
public:
    // The file's name with its path, or the name of a new file ("*.KDB");
    // empty before the first open or new file.
    const QString &name() const { return path; }
    // The folder of the last file opened or saved; empty before.
    const QString &directory() const { return folder; }
    Mode mode() const { return fileMode; }
    void setMode(Mode m) { fileMode = m; }
    bool readOnly() const { return readOnlyFile; }
    // A new file, not saved yet (Ctrl+S then asks for a name).
    bool unnamed() const;

    // Takes the file's name and folder, then reads it: its lines, mode and
    // read-only state. Nothing, with the reason in `error`, when it cannot be
    // read (the name is taken all the same, the watch is off).
    std::optional<QStringList> load(const QString &file, Reach reach, QString &error);
    // Writes the lines under that name (records or text by its extension)
    // and takes the name; the mode stays. False with the reason in `error`.
    bool save(const QString &file, const QStringList &lines, QString &error);
    // A new, writable file of the mode; the folder stays.
    void startNew(Mode m);
    // Forgets the file (the window's first show).
    void clear();

    // The watch: the file's time now, when it differs from the time it had
    // when it was loaded (or last taken with keepTime). Nothing while the
    // time cannot be read, for a new file, or after a save.
    std::optional<QDateTime> changedOnDisk() const;
    void keepTime(const QDateTime &time) { loadedTime = time; }

private:
    QString path;
    QString folder;
    Mode fileMode = Mode::Batch;
    bool readOnlyFile = false;
    // The encoding the text file was read in, kept for its save; a new
    // file is written in Windows-1252.
    TextEncoding encoding = TextEncoding::Cp1252;
    std::optional<QDateTime> loadedTime;
};

} // namespace editor
