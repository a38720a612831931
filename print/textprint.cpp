#include "print/textprint.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/cp1252.h"
#include "base/paths.h"
#include "base/rounding.h"
#include "print/printer.h"

namespace prn {

namespace {

int nint(double v) { return base::roundToInt32(v); }

// Unicode of the DOS code page's characters 128..255.
const char16_t kDosUpper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Writes lines on the printer as a text device: each text continues the
// line, a line end moves down by the line's height, and a line that does not
// fit begins a new page.
class TextDevice {
public:
    explicit TextDevice(PrintState &state) : state(state), p(*state.painter()) {}
    void setHeight(int height, bool bold = false, bool underline = false)
    {
        setFontHeight(p, family, height, bold, underline);
    }
    void write(const QString &text)
    {
        const QFontMetricsF fm(p.font(), p.device());
        if (x == 0 && y > 0 && y + fm.height() > state.canvas().pageHeight)
            nextPage();
        p.drawText(QPointF(x, y + fm.ascent()), text);
        x += fm.horizontalAdvance(text);
        lineHeight = std::max(lineHeight, fm.height());
    }
    void lineEnd()
    {
        const QFontMetricsF fm(p.font(), p.device());
        y += std::max(lineHeight, fm.height());
        x = 0;
        lineHeight = 0;
        if (y + fm.height() > state.canvas().pageHeight)
            nextPage();
    }
    int page = 1;
    QString family;

private:
    void nextPage()
    {
        state.newPage();
        ++page;
        x = y = 0;
    }
    PrintState &state;
    QPainter &p;
    double x = 0, y = 0, lineHeight = 0;
};

} // namespace

QString lineDrawText(const std::string &cp1252)
{
    static const struct {
        unsigned char from, to;
    } map[] = {{228, 132}, {252, 129}, {246, 148}, {196, 142}, {220, 154}, {214, 153},
               {223, 225}, {244, 147}, {242, 149}, {232, 138}, {233, 130}, {243, 162}};
    QString out;
    out.reserve(static_cast<qsizetype>(cp1252.size()));
    for (unsigned char ch : cp1252) {
        for (const auto &m : map) {
            if (ch == m.from) {
                ch = m.to;
                break;
            }
        }
        out.append(ch < 128 ? QChar(ch) : QChar(kDosUpper[ch - 128]));
    }
    return out;
}

bool printText(double x, double y, double size, bool bold, bool underline, std::string text)
{
    PrintState &state = PrintState::instance();
    if (!state.available())
        return false;
    if (text.size() > 200)
        text.resize(200);
    if (!state.openAppended(QStringLiteral("Spectrum Plot")))
        return false;
    const Canvas c = state.canvas();
    QPainter &p = *c.painter;
    const QString family =
        state.textFontName.empty() ? QStringLiteral("Arial") : base::fromCp1252(state.textFontName);
    const int top = nint(c.pageHeight * 0.01 * y);
    const int left = nint(c.pageWidth * 0.01 * x);
    setFontHeight(p, family, nint(size * c.pageHeight * 0.001), bold, underline);
    p.setPen(Qt::black);
    p.drawText(QPointF(left, top + QFontMetricsF(p.font(), p.device()).ascent()),
               base::fromCp1252(text));
    setFontHeight(p, family, nint(size * c.pageHeight * 0.001));
    return true;
}

FileStatus printTextFile(const std::string &fileName, const std::string &title,
                         const std::string &subTitle)
{
    PrintState &state = PrintState::instance();
    if (!state.available())
        return FileStatus::NoPrinter;
    const auto path = base::findCaseInsensitive(fileName);
    if (!path || !QFileInfo(QString::fromStdString(*path)).isFile())
        return FileStatus::Missing;
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return FileStatus::Missing;

    std::string fontName = state.textFontName.empty() ? "Arial" : state.textFontName;
    state.textFontName.clear();
    const double factor = state.textSizeFactor == 0 ? 1 : state.textSizeFactor;
    state.textSizeFactor = 0;
    const bool lineDraw = QString::fromStdString(fontName).toUpper() == "MS LINEDRAW";
    auto show = [&](const std::string &text) {
        return lineDraw ? lineDrawText(text) : base::fromCp1252(text);
    };

    state.closeAppended();
    if (!state.beginDocument(QFileInfo(QString::fromStdString(*path)).fileName()))
        return FileStatus::NoPrinter;
    const int pageHeight = state.canvas().pageHeight;
    const int large = nint(pageHeight * 0.013 * factor);
    const int sub = nint(pageHeight * 0.009 * factor);
    const int line = nint(pageHeight * 0.007 * factor);
    const QString margin(10, ' ');

    TextDevice dev(state);
    dev.family = base::fromCp1252(fontName);
    state.painter()->setPen(Qt::black);
    dev.setHeight(large);
    dev.lineEnd();
    if (!title.empty()) {
        dev.write(margin);
        dev.setHeight(large, true, true);
        dev.write(show(title));
        dev.lineEnd();
        dev.setHeight(large);
        dev.lineEnd();
    }
    if (!subTitle.empty()) {
        dev.setHeight(large);
        dev.write(margin);
        dev.setHeight(sub);
        dev.write(show(subTitle));
        dev.lineEnd();
        dev.lineEnd();
    }
    int previousPage = dev.page;
    std::string text;
    while (std::getline(in, text)) {
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.size() > 255)
            text.resize(255);
        if (dev.page != previousPage) {
            dev.lineEnd();
            previousPage = dev.page;
        }
        dev.setHeight(large);
        dev.write(margin);
        dev.setHeight(line);
        dev.write(show(text));
        dev.lineEnd();
    }
    state.endDocument();
    return FileStatus::Printed;
}

} // namespace prn
