#pragma once
// The line a JScript is running, for the report of a stopped script: the
// Qt JS engine ends an interrupted script with an error that names no line
// and leaves no stack. Before it runs, the script gets a mark in front of its
// statements, `__qumajsLine=N;` with the line N of the statement that
// follows; the variable then holds the line of the statement that runs (or
// of the last one that began).
#include <QtCore/QString>

namespace script {

// The global variable the marks set.
inline constexpr const char *kLineVariable = "__qumajsLine";

// The script with marks: at its start, after each '{' that opens a block (a
// function's body, the body of if, for, while, do, try, catch, finally,
// else, an arrow's block, a block statement) and after each ';' that ends a
// statement of a block. Only marks are added, each on the line of the
// character it follows, so that the lines of the script stay as they are.
// No mark goes in front of a directive ("use strict"), an else, a while, a
// catch or a finally, nor inside a switch's braces before its first case,
// an object literal, a class body, a template's text, a string, a comment or
// a regular expression. Where the reading cannot be sure of the script's
// form the engine may still refuse the marked text: the caller then runs the
// text as it is.
QString markLines(const QString &text);

} // namespace script
