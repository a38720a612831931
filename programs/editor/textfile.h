#pragma once
// Plain text files (menu definitions, gain tables, spectra, scripts, ...):
// Windows-1252 lines, each ending in CR LF when written.
#include <QtCore/QByteArray>
#include <QtCore/QStringList>

namespace editor {

// The lines of a text; CR LF, LF and a lone CR each end a line, and a line
// end at the very end of the text starts no further line.
QStringList textLines(const QByteArray &bytes);
// Every line followed by CR LF.
QByteArray textBytes(const QStringList &lines);

} // namespace editor
