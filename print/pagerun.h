#pragma once
// Page runs on a painter: the printer's pages or the preview's page image,
// with values read from a variable file through the interpreter.
#include <QColor>
#include <functional>
#include <string>

#include "print/pagelang.h"

class QPainter;

namespace prn {

// Draws the page language on a painter.
class PainterSurface : public page::Surface {
public:
    PainterSurface(QPainter &painter, int pageWidth, int pageHeight, bool preview,
                   int windowWidth = 0, int windowHeight = 0);
    int pageWidth() const override { return width; }
    int pageHeight() const override { return height; }
    bool preview() const override { return isPreview; }
    int windowWidth() const override { return winWidth; }
    int windowHeight() const override { return winHeight; }
    void setFont(const std::string &name, int height, bool bold, bool underline) override;
    double textWidth(const std::string &text) override;
    int textHeight(const std::string &text) override;
    void drawText(double x, double y, const std::string &text, page::TextLook look) override;
    void drawLine(double x1, double y1, double x2, double y2, int pen) override;
    void drawFrame(double x1, double y1, double x2, double y2, int pen) override;
    void drawGauge(double x1, double y1, double x2, double y2, double inset, double fraction,
                   unsigned colour, int pen) override;
    bool bitmapSize(const std::string &path, int &w, int &h) override;
    void drawBitmap(const std::string &path, int x1, int y1, int x2, int y2) override;
    void drawBarcode(int left, int top, int w, int h, int type, const std::string &text,
                     int &drawnWidth, int &drawnHeight) override;
    void drawSpectrum(int window, int w, int h, int left, int top, int grid) override;
    void newPage() override;
    void progress(int value) override
    {
        if (onProgress)
            onProgress(value);
    }

    std::function<void(int)> onProgress;
    // Background of normal texts in the preview (the window's colour).
    QColor background = Qt::white;

private:
    QPainter &p;
    int width, height;
    bool isPreview;
    int winWidth, winHeight;
};

// Values of an open variable file, read with the interpreter's
// SearchAndReadValue; a value that is not found goes to the daily log.
class VariableFile : public page::ValueSource {
public:
    // Opens the file for reading; ok() tells whether it could be opened.
    explicit VariableFile(const std::string &path);
    ~VariableFile() override;
    VariableFile(const VariableFile &) = delete;
    VariableFile &operator=(const VariableFile &) = delete;
    bool ok() const { return fd >= 0; }
    int read(const std::string &name, std::string &value) override;
    void missing(const std::string &name) override;

private:
    int fd = -1;
};

// The configuration directory with a trailing '/'.
std::string configDirectory();
// The existing file of the configuration directory for a name, or nothing
// (also for names that lead out of the directory).
std::optional<std::string> configFile(const std::string &name);
// Procedure message n of the language module.
std::string procText(int n);

// The page run on the printer (PrintFormattedPage): a status of
// include/Qumaprn32.h.
int printFormattedPage(const std::string &templateName, const std::string &valueFile);

} // namespace prn
