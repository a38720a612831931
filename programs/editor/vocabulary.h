#pragma once
// The editor's vocabularies: the fixed words of the menu and button
// definition files, and the procedure commands of the installation's command
// list "Cmdlist.txt" (one command a line: the command word, then its
// parameters as words separated by blanks).
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace editor {

// The menu keys (each ending in "_S"), then the command words of the
// definition files (every keyword of the main program's menus and buttons),
// in the order the highlighter searches them.
const QStringList &menuVocabulary();

// What the command list gives: the highlighter's keywords, the command
// popup's insert texts and display entries ("COMMAND \column{} params"), and
// the width hint of the popup's first column.
struct CommandList {
    QStringList keywords;
    QStringList insert;
    QStringList display;
    QString widthHint;
};

// Reads the command list into `lists`. Only a file that opens replaces what
// the lists held; false (lists unchanged) when it does not.
bool readCommandList(const QString &path, CommandList &lists);

} // namespace editor
