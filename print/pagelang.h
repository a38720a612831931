#pragma once
// The page-description language: a template of one command per line that
// places texts, table columns, lines, frames, gauges, bitmaps, barcodes and
// spectrum plots on pages, with values taken by name from a value file.
//
// The reader here knows nothing of painters or files: it draws through a
// Surface and reads values through a ValueSource, so that the printer, the
// preview and the tests share one reader. Every number of a template is
// checked before it is used, every line is cut to 255 characters, and a run
// ends after kMaxPages pages (a line that can never be placed would otherwise
// ask for new pages for ever).
#include <optional>
#include <string>
#include <vector>

namespace prn::page {

inline constexpr int kMaxPages = 500;
inline constexpr size_t kMaxLineLength = 255;
inline constexpr size_t kMaxLines = 20000;

enum class TextLook { Normal, Highlighted };

// What a page run draws on. Positions and sizes are pixels of the page.
class Surface {
public:
    virtual ~Surface() = default;
    virtual int pageWidth() const = 0;
    virtual int pageHeight() const = 0;
    virtual bool preview() const = 0;
    // The preview window's size (bitmap scales); the page's on the printer.
    virtual int windowWidth() const { return pageWidth(); }
    virtual int windowHeight() const { return pageHeight(); }

    // Font for the following texts: name, height of a line of text, style.
    virtual void setFont(const std::string &name, int height, bool bold, bool underline) = 0;
    virtual double textWidth(const std::string &text) = 0;
    virtual int textHeight(const std::string &text) = 0;
    virtual void drawText(double x, double y, const std::string &text, TextLook look) = 0;
    virtual void drawLine(double x1, double y1, double x2, double y2, int pen) = 0;
    virtual void drawFrame(double x1, double y1, double x2, double y2, int pen) = 0;
    // A frame, an inner frame and the bar inside it filled with a Windows
    // RGB colour.
    virtual void drawGauge(double x1, double y1, double x2, double y2, double inset,
                           double fraction, unsigned colour, int pen) = 0;
    // Size of a bitmap file; false when it cannot be read as one.
    virtual bool bitmapSize(const std::string &path, int &width, int &height) = 0;
    virtual void drawBitmap(const std::string &path, int x1, int y1, int x2, int y2) = 0;
    // Draws a barcode of a symbology number (0..22) into the box, its text
    // centred below the bars; answers the size drawn (0 x 0 when the text
    // cannot be encoded).
    virtual void drawBarcode(int left, int top, int width, int height, int type,
                             const std::string &text, int &drawnWidth, int &drawnHeight) = 0;
    // The plot of a spectrum window in whole percentages of the page.
    virtual void drawSpectrum(int window, int width, int height, int left, int top, int grid) = 0;
    // The printer's next page (the preview only counts pages).
    virtual void newPage() = 0;
    virtual void progress(int) {}
};

class ValueSource {
public:
    virtual ~ValueSource() = default;
    // The value text of variable `name` (with its "$") and its type code (2
    // or -2 for floating point), or -10 when it is not found.
    virtual int read(const std::string &name, std::string &value) = 0;
    // Told once for every placeholder whose variable was not found.
    virtual void missing(const std::string &) {}
};

enum class Pass {
    Build,      // draws the page (printer: every page)
    Hover,      // preview: texts again, the selectable one under the mouse highlighted
    DoubleClick // preview: finds the selectable text under the double-click
};

struct RunOptions {
    Pass pass = Pass::Build;
    int pageShown = 1; // preview: the page that is drawn
    int mouseY = -1;   // hover pass
    int clickY = -1;   // double-click pass
    // Folder of the bitmap files (with a trailing separator).
    std::string configDir;
};

struct RunResult {
    int pages = 1;           // the page counter at the end
    bool selectable = false; // the shown page has selectable texts
    bool chosen = false;     // the double-click pass found a text
    std::string chosenText;
    bool pageLimit = false; // the run stopped at kMaxPages
};

// Runs a template's lines.
RunResult run(const std::vector<std::string> &lines, Surface &surface, ValueSource *values,
              const RunOptions &options);

// The lines of a template file, each cut to kMaxLineLength characters (at
// most kMaxLines lines, line ends CR LF or LF); nothing when it cannot be
// read.
std::optional<std::vector<std::string>> readTemplate(const std::string &path);
// The same from bytes.
std::vector<std::string> splitTemplate(const std::string &bytes);

// A file name of the configuration directory as a path: nothing for names
// that would lead out of it (absolute names, ".." components).
std::optional<std::string> configPath(const std::string &configDir, const std::string &name);

// Colour (Windows RGB value) of a gauge colour number.
unsigned gaugeColour(int number);

} // namespace prn::page
