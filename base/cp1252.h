// Conversion between the system's file and export text (Windows code page
// 1252) and UTF-8 (Qt, terminals, the Linux file system).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace base {

// Every byte maps to one character; bytes that code page 1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of
// the same value, so any byte string survives a round trip.
std::string cp1252ToUtf8(std::string_view bytes);

// Characters that code page 1252 lacks become '?'; invalid UTF-8 sequences
// are taken byte by byte as code page 1252 (text that already was 1252).
std::string utf8ToCp1252(std::string_view utf8);

// The same at the edge to Qt.
QString fromCp1252(std::string_view bytes);
std::string toCp1252(const QString &text);

// Names of files. The system's own names (the libraries' exports,
// procedures, records) are in code page 1252; the file system's names are
// UTF-8. A name is converted where it meets the file system, and back where
// a name found there returns to the system, so that every program finds what
// another one wrote.
std::string fileSystemName(std::string_view systemName);
std::string systemName(std::string_view fileSystemName);
// Whether code page 1252 holds every character of text (a name that it
// cannot hold would reach the file system with '?' in their place).
bool fitsCp1252(const QString &text);
// Why a name that code page 1252 cannot hold is refused, naming it.
QString notInCp1252(const QString &name);

// Whether a text without a byte-order mark is UTF-8: it holds characters
// beyond ASCII and every one of them reads as UTF-8 (code page 1252 text
// beyond ASCII practically never does).
bool readsAsUtf8(std::string_view bytes);

// A text file's characters by its byte-order mark, which is not part of
// them: UTF-8 (EF BB BF), UTF-16 LE (FF FE) or BE (FE FF). Without a mark,
// UTF-8 when it reads so (readsAsUtf8), as other editors save scripts, else
// code page 1252, as Windows editors save them.
QString fromFileText(std::string_view bytes);

} // namespace base
