#pragma once
// A text on the printer as the editor shows it: the highlighter's colours,
// each line with its number, and on every page a header of the title at the
// left and "page / pages" at the right; margins 25 mm left, top and bottom,
// 15 mm right.
#include <QtCore/QString>
#include <QtGui/QFont>

class QPrinter;
class QTextDocument;

namespace editor {

// Prints the characters from `from` to `to` of the text in the font, each
// line begun with its number in the whole text.
void printText(QPrinter &printer, const QTextDocument &source, int from, int to,
               const QString &title, const QFont &font);

} // namespace editor
