#pragma once
// Plain text files (menu definitions, gain tables, spectra, scripts, ...):
// lines each ending in CR LF when written, in Windows-1252 as the program's
// own files are, or in UTF-8 when the file was written so (a script saved by
// another editor): a file is written back in the encoding it was read in.
#include <QtCore/QByteArray>
#include <QtCore/QStringList>

namespace editor {

enum class TextEncoding { Cp1252, Utf8, Utf8WithMark };

// UTF-8 when the bytes begin with its byte-order mark, or hold characters
// beyond ASCII that all read as UTF-8; Windows-1252 otherwise.
TextEncoding encodingOf(const QByteArray &bytes);

// The lines of a text in its encoding (encodingOf, the mark left out);
// CR LF, LF and a lone CR each end a line, and a line end at the very end of
// the text starts no further line.
QStringList textLines(const QByteArray &bytes);
// Every line followed by CR LF, in the encoding given.
QByteArray textBytes(const QStringList &lines, TextEncoding encoding = TextEncoding::Cp1252);

} // namespace editor
