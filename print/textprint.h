#pragma once
// Single texts into the appended document and whole text files as
// documents of their own.
#include <QString>
#include <string>

namespace prn {

// One text at (x, y) % of the page, size in thousandths of the page height,
// into the appended document (begun when none is open). False without
// printer.
bool printText(double x, double y, double size, bool bold, bool underline, std::string text);

enum class FileStatus { Printed, NoPrinter, Missing };

// Prints a text file with title and subtitle lines, using (and then
// clearing) the font name and size factor of SetTextFileFont.
FileStatus printTextFile(const std::string &fileName, const std::string &title,
                         const std::string &subTitle);

// A text of the system (CP1252) as it shows in the "MS LineDraw" font: the
// table's letters go to their DOS code page positions and every byte is then
// read as a DOS character (so box-drawing bytes show as boxes).
QString lineDrawText(const std::string &cp1252);

} // namespace prn
