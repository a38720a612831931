#include "print/pagelang.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/numtext.h"
#include "base/rounding.h"
#include "base/strings.h"
#include "include/qumalimits.h"

namespace prn::page {

namespace {

int nint(double v) { return base::roundToInt32(v); }

using base::upper;

// Template fields lose the blanks and tabs around them.
std::string trim(std::string_view s) { return std::string(base::trimmed(s, " \t")); }

// A number of a template: finite and of a size that a page can use.
bool readNumber(const std::string &text, double &out)
{
    double v = 0;
    if (!base::parseDouble(text, v) || !std::isfinite(v) || std::fabs(v) > 1e6)
        return false;
    out = v;
    return true;
}

bool readInt(const std::string &text, int &out, int lo, int hi)
{
    int32_t v = 0;
    if (!base::parseInt32(trim(text), v) || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// The format of a floating-point value: the format field in upper case
// (the system's formats read their conversions in either case), with each
// conversion letter given back in the case the safe formatter reads.
std::string valueFormat(const std::string &field)
{
    std::string f = upper(field.empty() ? std::string("%f") : field);
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%')
            continue;
        size_t j = i + 1;
        while (j < f.size() && std::strchr("0123456789:.-+ #*", f[j]))
            ++j;
        if (j < f.size() && std::strchr("DUFNMSCIP", f[j]))
            f[j] = base::lower(f[j]);
        i = j;
    }
    return f;
}

// Result of one command for the run.
enum class Flow { Next, BreakRepeat, BreakNext, TableAgain, HeaderSkip, Stop };

struct Field {
    std::vector<std::string> items;
    const std::string &operator[](size_t i) const
    {
        static const std::string empty;
        return i < items.size() ? items[i] : empty;
    }
};

class Runner {
public:
    Runner(const std::vector<std::string> &lines, Surface &s, ValueSource *values,
           const RunOptions &o)
        : lines(lines), s(s), values(values), opt(o), W(s.pageWidth()), H(s.pageHeight())
    {
    }
    RunResult run();

private:
    Flow runLine(size_t index, bool inHeader);
    Flow command(const std::string &keyword, const Field &f, size_t index);
    bool pageBreak();
    void runHeader();
    bool drawing() const { return !s.preview() || pageCounter == opt.pageShown; }
    bool building() const { return opt.pass == Pass::Build; }

    double coord(const std::string &field, bool isX) const;
    std::string replace(const std::string &text, const std::string &format,
                        const std::string &suffix, bool *found = nullptr);
    void setFont(int size, bool bold, bool underline);
    void text(double x, double y, const std::string &t, bool selectable, int h);

    Flow textOut(const Field &f);
    Flow tableTextOut(const Field &f);
    Flow line(const Field &f, bool frame);
    Flow gauge(const Field &f);
    Flow bitmap(const Field &f);
    Flow barcode(const Field &f);
    Flow spectrum(const Field &f);

    const std::vector<std::string> &lines;
    Surface &s;
    ValueSource *values;
    RunOptions opt;
    double W, H;
    RunResult result;
    int pageCounter = 1;
    double curX = 0, curY = 0, saveX = 0, saveY = 0;
    double bottom = 0;
    int lineWidth = 1;
    bool hasHeader = false;
    size_t headerBegin = 0, headerEnd = 0;
    bool tableActive = false, tableComplete = true;
    size_t tableStart = 0;
    double tableStartY = 0, tableLowY = 0;
    int column = 1;
    std::array<int, 21> nextRecord{};
    std::string fontName = "Arial";
    bool stopped = false;
};

// X or Y field: a percentage of the page width or height, the current or
// saved position, or either of them plus or minus a percentage.
double Runner::coord(const std::string &field, bool isX) const
{
    const std::string f = upper(trim(field));
    const double size = isX ? W : H;
    auto offset = [&](double base, const std::string &rest) -> double {
        if (rest.empty())
            return base;
        const char sign = rest[0];
        if (rest.size() == 1 && sign != '+' && sign != '-')
            return base; // a two-character form such as "XX"
        double n = 0;
        if ((sign != '+' && sign != '-') || !readNumber(rest.substr(1), n))
            return 0;
        return base + (sign == '+' ? 1 : -1) * n * size / 100;
    };
    if (f.empty())
        return 0;
    if (f[0] == 'X' || f[0] == 'Y')
        return offset(f[0] == 'X' ? curX : curY, trim(f.substr(1)));
    for (const char *word : {"SAVEX", "SAVEY"}) {
        const size_t p = f.find(word);
        if (p != std::string::npos)
            return offset(word[4] == 'X' ? saveX : saveY, trim(f.substr(p + 5)));
    }
    double n = 0;
    return readNumber(f, n) ? n * size / 100 : 0;
}

// The field's first placeholder ("$" up to the next blank) replaced by its
// variable's value; suffix extends the name (table rows).
std::string Runner::replace(const std::string &text, const std::string &format,
                            const std::string &suffix, bool *found)
{
    if (found)
        *found = false;
    const size_t start = text.find('$');
    if (start == std::string::npos)
        return text;
    size_t end = text.find(' ', start);
    if (end == std::string::npos)
        end = text.size();
    std::string name = text.substr(start, end - start) + suffix;
    if (name.size() > 255)
        name.resize(255);
    std::string value;
    const int type = values ? values->read(name, value) : -10;
    if (type == -10) {
        if (values && building())
            values->missing(name);
        return text;
    }
    if (found)
        *found = true;
    if (type == 2 || type == -2) {
        std::string prefix;
        std::string number = trim(value);
        if (!number.empty() && (number[0] == '<' || number[0] == '>')) {
            prefix = number.substr(0, 1);
            number = trim(number.substr(1));
        }
        double v = 0;
        std::string error;
        std::string formatted;
        if (base::parseDouble(number, v))
            formatted = base::safeFormat(valueFormat(format), {v}, &error);
        else
            error = "no number";
        value = error.empty() ? prefix + formatted : std::string("Formaterror");
    }
    return text.substr(0, start) + value + text.substr(end);
}

void Runner::setFont(int size, bool bold, bool underline)
{
    s.setFont(fontName, nint(H * 0.001 * size), bold, underline);
}

// A text at (x, y) with the preview passes: the double-click pass only looks
// for the selectable text under the click, the hover pass highlights the one
// under the mouse.
void Runner::text(double x, double y, const std::string &t, bool selectable, int h)
{
    if (!drawing())
        return;
    if (selectable)
        result.selectable = true;
    const bool under = [&] {
        const int at = opt.pass == Pass::DoubleClick ? opt.clickY : opt.mouseY;
        return at >= 0 && at >= y && at <= y + h;
    }();
    if (opt.pass == Pass::DoubleClick) {
        if (selectable && under && !result.chosen) {
            result.chosen = true;
            result.chosenText = t.substr(0, 255);
        }
        return;
    }
    s.drawText(x, y, t,
               opt.pass == Pass::Hover && selectable && under ? TextLook::Highlighted
                                                              : TextLook::Normal);
}

Flow Runner::textOut(const Field &f)
{
    int size = 0, bold = 0, underline = 0;
    if (!readInt(f[2], size, 0, 1000) || !readInt(f[3], bold, INT32_MIN, INT32_MAX) ||
        !readInt(f[4], underline, INT32_MIN, INT32_MAX))
        return Flow::Next;
    double x = coord(f[0], true);
    const double y = coord(f[1], false);
    const std::string flags = upper(f[5]);
    const std::string t = replace(f[6], f[7], "");
    setFont(size, bold != 0, underline != 0);
    const int h = s.textHeight(t);
    if (nint(y) + h > H)
        return Flow::BreakRepeat;
    if (x == 0 || y == 0)
        return Flow::Next;
    const double w = s.textWidth(t);
    if (flags.find('C') != std::string::npos)
        x -= w / 2;
    else if (flags.find('R') != std::string::npos)
        x -= w;
    curX = x + w;
    curY = y + h;
    text(x, y, t, flags.find('S') != std::string::npos, h);
    return Flow::Next;
}

Flow Runner::tableTextOut(const Field &f)
{
    if (!tableActive || column > 20)
        return Flow::Next;
    int size = 0, bold = 0, underline = 0, first = 0, last = 0, step = 1;
    double rowStep = 0;
    if (!readNumber(trim(f[2]), rowStep) || std::fabs(rowStep) > 100 ||
        !readInt(f[3], size, 0, 1000) || !readInt(f[4], bold, INT32_MIN, INT32_MAX) ||
        !readInt(f[5], underline, INT32_MIN, INT32_MAX))
        return Flow::Next;
    const std::string records[3] = {replace(f[7], "%d", ""), replace(f[8], "%d", ""),
                                    replace(f[9], "%d", "")};
    if (!readInt(records[0], first, 0, 10000) || !readInt(records[2], step, INT32_MIN, INT32_MAX))
        return Flow::Next;
    if (trim(records[1]) == "*")
        last = 10000;
    else if (!readInt(records[1], last, 0, 10000))
        return Flow::Next;
    step = std::max(step, 1);
    const double x0 = coord(f[0], true);
    curY = tableStartY;
    const double y = coord(f[1], false);
    const double rowPixels = rowStep * H / 100;
    const std::string flags = upper(f[6]);
    const bool selectable = flags.find('S') != std::string::npos;
    setFont(size, bold != 0, underline != 0);
    int &record = nextRecord[column];
    record = std::max(record, first);
    for (int i = 0; record <= last; ++i) {
        bool found = false;
        const std::string t = replace(f[10], f[11], std::to_string(record), &found);
        if (!found)
            break;
        const int h = s.textHeight(t);
        const double rowY = i * rowPixels + y;
        if (nint(rowY) + h >= H) {
            tableComplete = false;
            break;
        }
        record += step;
        tableLowY = std::max(tableLowY, static_cast<double>(nint(rowY) + h));
        double x = x0;
        const double w = s.textWidth(t);
        if (flags.find('C') != std::string::npos)
            x -= w / 2;
        else if (flags.find('R') != std::string::npos)
            x -= w;
        text(x, rowY, t, selectable, h);
    }
    ++column;
    return Flow::Next;
}

Flow Runner::line(const Field &f, bool frame)
{
    const double x1 = coord(f[0], true), y1 = coord(f[1], false);
    const double x2 = coord(f[2], true), y2 = coord(f[3], false);
    if (!trim(f[4]).empty() && !readInt(f[4], lineWidth, 0, 1000))
        return Flow::Next;
    if ((!frame && y1 > bottom) || y2 > bottom)
        return Flow::BreakRepeat;
    if (x1 == 0 || y1 == 0 || x2 == 0 || y2 == 0)
        return Flow::Next;
    curX = x2;
    curY = y2;
    if (drawing() && building()) {
        const int pen = static_cast<int>(static_cast<int64_t>(H) * lineWidth / 1000);
        if (frame)
            s.drawFrame(x1, y1, x2, y2, pen);
        else
            s.drawLine(x1, y1, x2, y2, pen);
    }
    return Flow::Next;
}

Flow Runner::gauge(const Field &f)
{
    if (!readInt(f[4], lineWidth, 0, 1000))
        return Flow::Next;
    int colour = 0;
    readInt(f[5], colour, INT32_MIN, INT32_MAX);
    double value = 0;
    if (!readNumber(trim(replace(f[6], f[7], "")), value) || value < 0 || value > 100)
        return Flow::Next;
    const double x1 = coord(f[0], true), y1 = coord(f[1], false);
    const double x2 = coord(f[2], true), y2 = coord(f[3], false);
    if (x1 == 0 || y1 == 0 || x2 == 0 || y2 == 0)
        return Flow::Next;
    curX = x2;
    curY = y2;
    if (drawing() && building())
        s.drawGauge(x1, y1, x2, y2, H / 250, value / 100, gaugeColour(colour),
                    static_cast<int>(static_cast<int64_t>(H) * lineWidth / 1000));
    return Flow::Next;
}

Flow Runner::bitmap(const Field &f)
{
    const auto path = configPath(opt.configDir, trim(f[2]));
    int bw = 0, bh = 0;
    if (!path || !s.bitmapSize(*path, bw, bh) || bw <= 0 || bh <= 0)
        return Flow::Next;
    const double x = coord(f[0], true), y = coord(f[1], false);
    const double width = coord(f[3], true), height = coord(f[4], false);
    const double xs = width != 0 ? width / bw : s.preview() ? s.windowWidth() / 1024.0 : W / 1000.0;
    const double ys = height != 0   ? height / bh
                      : s.preview() ? s.windowHeight() / 768.0
                                    : H / 1400.0;
    const int x2 = nint(bw * xs + x), y2 = nint(bh * ys + y);
    curX = x2;
    curY = y2;
    if (drawing() && building())
        s.drawBitmap(*path, nint(x), nint(y), x2, y2);
    return Flow::Next;
}

Flow Runner::barcode(const Field &f)
{
    const int left = nint(coord(f[0], true)), top = nint(coord(f[1], false));
    const int width = nint(coord(f[2], true)), height = nint(coord(f[3], false));
    int type = 3;
    if (!readInt(f[4], type, 0, 22))
        type = 3;
    const std::string t = replace(f[5], f[6], "");
    int drawnWidth = width, drawnHeight = height;
    if (drawing() && building())
        s.drawBarcode(left, top, width, height, type, t, drawnWidth, drawnHeight);
    curX = left + drawnWidth;
    curY = top + drawnHeight;
    return Flow::Next;
}

Flow Runner::spectrum(const Field &f)
{
    int window = 0, grid = 0;
    if (!readInt(replace(f[0], "%d", ""), window, 1, limits::kWindows) ||
        !readInt(f[5], grid, INT32_MIN, INT32_MAX))
        return Flow::Next;
    const double x = coord(f[1], true), y = coord(f[2], false);
    const double width = coord(f[3], true), height = coord(f[4], false);
    if (y + height > bottom)
        return Flow::BreakRepeat;
    curX = x + width;
    curY = y + height;
    if (drawing() && building() && W > 0 && H > 0)
        s.drawSpectrum(window, nint(width * 100 / W), nint(height * 100 / H), nint(x * 100 / W),
                       nint(y * 100 / H), grid);
    return Flow::Next;
}

// Splits "a,b,c)" after a keyword: the fields end at the line's last ")"
// when the line ends with one, else at its first ")", else at the line's end.
Field fields(const std::string &rest, std::string &remaining)
{
    std::string body;
    const std::string trimmedEnd = rest.substr(0, rest.find_last_not_of(" \t") + 1);
    if (!trimmedEnd.empty() && trimmedEnd.back() == ')') {
        body = trimmedEnd.substr(0, trimmedEnd.size() - 1);
        remaining.clear();
    } else if (const size_t p = rest.find(')'); p != std::string::npos) {
        body = rest.substr(0, p);
        remaining = rest.substr(p + 1);
    } else {
        body = rest;
        remaining.clear();
    }
    Field f;
    std::string item;
    std::istringstream in(body);
    while (std::getline(in, item, ',') && f.items.size() < 32)
        f.items.push_back(item);
    return f;
}

const char *const kKeywords[] = {"BEGINHEADER", "BEGINTABLE",    "ENDTABLE",   "TABLETEXTOUT(",
                                 "TEXTOUT(",    "DRAWLINE(",     "DRAWFRAME(", "DRAWGAUGE(",
                                 "DRAWBITMAP(", "DRAWBARCODE(",  "NEWPAGE",    "SAVEX",
                                 "SAVEY",       "DRAWSPECTRUM(", "SETFONT("};

Flow Runner::command(const std::string &keyword, const Field &f, size_t index)
{
    if (keyword == "BEGINHEADER") {
        hasHeader = true;
        headerBegin = index;
        headerEnd = lines.size();
        for (size_t i = index + 1; i < lines.size(); ++i) {
            if (upper(lines[i]).find("ENDHEADER") != std::string::npos) {
                headerEnd = i;
                break;
            }
        }
        return Flow::HeaderSkip;
    }
    if (keyword == "BEGINTABLE") {
        tableActive = true;
        tableComplete = true;
        tableStart = index;
        tableStartY = tableLowY = curY;
        nextRecord.fill(0);
        column = 1;
        return Flow::Next;
    }
    if (keyword == "ENDTABLE") {
        if (!tableActive)
            return Flow::Next;
        if (tableComplete) {
            tableActive = false;
            curY = tableLowY;
            return Flow::Next;
        }
        return Flow::TableAgain;
    }
    if (keyword == "TABLETEXTOUT(")
        return tableTextOut(f);
    if (keyword == "TEXTOUT(")
        return textOut(f);
    if (keyword == "DRAWLINE(")
        return line(f, false);
    if (keyword == "DRAWFRAME(")
        return line(f, true);
    if (keyword == "DRAWGAUGE(")
        return gauge(f);
    if (keyword == "DRAWBITMAP(")
        return bitmap(f);
    if (keyword == "DRAWBARCODE(")
        return barcode(f);
    if (keyword == "NEWPAGE")
        return Flow::BreakNext;
    if (keyword == "SAVEX") {
        saveX = curX;
        return Flow::Next;
    }
    if (keyword == "SAVEY") {
        saveY = curY;
        return Flow::Next;
    }
    if (keyword == "DRAWSPECTRUM(")
        return spectrum(f);
    if (keyword == "SETFONT(") {
        std::string name = trim(f[0]);
        std::replace(name.begin(), name.end(), '_', ' ');
        if (!name.empty())
            fontName = name;
        return Flow::Next;
    }
    return Flow::Next;
}

// One template line: its keywords in their fixed order, each consuming its
// fields from what is left of the line.
Flow Runner::runLine(size_t index, bool inHeader)
{
    std::string rest = lines[index];
    for (const char *keyword : kKeywords) {
        const std::string k = keyword;
        const size_t start = rest.find_first_not_of(" \t");
        if (start == std::string::npos)
            break;
        if (upper(rest.substr(start, k.size())) != k)
            continue;
        rest = rest.substr(start + k.size());
        Field f;
        if (k.back() == '(')
            f = fields(rest, rest);
        if (inHeader && (k == "BEGINHEADER" || k == "NEWPAGE"))
            continue;
        const Flow flow = command(k, f, index);
        if (flow != Flow::Next)
            return flow;
        if (k == "NEWPAGE")
            break;
    }
    return Flow::Next;
}

// A new page: the positions start again and the header runs. False when the
// page limit is reached.
bool Runner::pageBreak()
{
    if (pageCounter >= kMaxPages) {
        result.pageLimit = true;
        stopped = true;
        return false;
    }
    ++pageCounter;
    if (!s.preview())
        s.newPage();
    curX = curY = saveX = saveY = 0;
    runHeader();
    tableStartY = tableLowY = curY;
    return true;
}

// The header's lines; a line of it that asks for a new page is skipped (a
// header that does not fit would otherwise break pages without end).
void Runner::runHeader()
{
    if (!hasHeader)
        return;
    for (size_t i = headerBegin + 1; i < headerEnd && i < lines.size(); ++i)
        runLine(i, true);
}

RunResult Runner::run()
{
    bottom = 0.95 * H;
    size_t start = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (upper(lines[i]).find("BEGINHEADER") != std::string::npos) {
            hasHeader = true;
            headerBegin = i;
            headerEnd = lines.size();
            for (size_t j = i + 1; j < lines.size(); ++j) {
                if (upper(lines[j]).find("ENDHEADER") != std::string::npos) {
                    headerEnd = j;
                    break;
                }
            }
            runHeader();
            start = headerEnd;
            break;
        }
    }
    const size_t count = lines.size();
    size_t i = start;
    while (i < count && !stopped) {
        switch (runLine(i, false)) {
        case Flow::Next:
            ++i;
            break;
        case Flow::BreakRepeat:
            pageBreak();
            break;
        case Flow::BreakNext:
            pageBreak();
            ++i;
            break;
        case Flow::TableAgain:
            if (pageBreak()) {
                i = tableStart + 1;
                column = 1;
                tableComplete = true;
            }
            break;
        case Flow::HeaderSkip:
            i = headerEnd;
            break;
        case Flow::Stop:
            stopped = true;
            break;
        }
        if (s.preview() && count > 0)
            s.progress(nint(static_cast<double>(std::min(i, count)) * 100 / count) - 70);
    }
    result.pages = pageCounter;
    return result;
}

} // namespace

RunResult run(const std::vector<std::string> &lines, Surface &surface, ValueSource *values,
              const RunOptions &options)
{
    if (surface.pageWidth() <= 0 || surface.pageHeight() <= 0)
        return {};
    return Runner(lines, surface, values, options).run();
}

std::vector<std::string> splitTemplate(const std::string &bytes)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < bytes.size() && out.size() < kMaxLines) {
        size_t end = bytes.find('\n', pos);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxLineLength)
            line.resize(kMaxLineLength);
        out.push_back(std::move(line));
        pos = end + 1;
    }
    return out;
}

std::optional<std::vector<std::string>> readTemplate(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Templates are small; a file beyond the line limit is read only as far
    // as that limit can reach.
    std::string bytes;
    bytes.resize(kMaxLines * (kMaxLineLength + 2));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return splitTemplate(bytes);
}

std::optional<std::string> configPath(const std::string &configDir, const std::string &name)
{
    std::string n = name;
    std::replace(n.begin(), n.end(), '\\', '/');
    if (n.empty() || n[0] == '/' || n.find('\0') != std::string::npos)
        return std::nullopt;
    std::istringstream parts(n);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part == "..")
            return std::nullopt;
    if (configDir.empty() || configDir.back() == '/')
        return configDir + n;
    return configDir + "/" + n;
}

unsigned gaugeColour(int number)
{
    static const unsigned colours[16] = {0,        128,      32768,    32896,   8388608, 8388736,
                                         8421376,  8421504,  12632256, 255,     65280,   65535,
                                         16711680, 16711935, 16776960, 16777215};
    return number >= 0 && number < 16 ? colours[number] : 255;
}

} // namespace prn::page
