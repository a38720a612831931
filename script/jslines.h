#pragma once
// The line a JScript is running, for the report of a stopped script: the
// Qt JS engine ends an interrupted script with an error that names no line
// and leaves no stack. Before it runs, the script gets a mark in front of its
// statements, `__qumajsL[0]=N;` with the line N of the statement that
// follows; the first element of the global array `__qumajsLines` then holds
// the line of the statement that runs (or of the last one that began). The
// global `__qumajsL` is that array too; the body of a function begins with
// `var __qumajsL=__qumajsLines;`, so that its marks (in a loop, say) write
// through a local name, which costs no look-up of a global.
#include <QtCore/QString>

class QJSEngine;

namespace script {

// The global array the marks set, and the name they write through.
inline constexpr const char *kLineVariable = "__qumajsLines";
inline constexpr const char *kMarkName = "__qumajsL";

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

// Makes the marks' array in the engine (line 0: none began yet).
void setUpLines(QJSEngine &engine);

// The line of the last statement that began (0 before any).
int lastLine(QJSEngine &engine);

} // namespace script
