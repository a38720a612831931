#include "print/pagerun.h"

#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include "base/cp1252.h"
#include "base/paths.h"
#include "base/rounding.h"
#include "base/shortstring.h"
#include "include/Korddll32.h"
#include "include/Qumaint32.h"
#include "include/Qumaprn32.h"
#include "print/barcode.h"
#include "print/plot.h"
#include "print/printer.h"

namespace prn {

PainterSurface::PainterSurface(QPainter &painter, int pageWidth, int pageHeight, bool preview,
                               int windowWidth, int windowHeight)
    : p(painter), width(pageWidth), height(pageHeight), isPreview(preview),
      winWidth(windowWidth > 0 ? windowWidth : pageWidth),
      winHeight(windowHeight > 0 ? windowHeight : pageHeight)
{
}

void PainterSurface::setFont(const std::string &name, int h, bool bold, bool underline)
{
    setFontHeight(p, base::fromCp1252(name), h, bold, underline);
}

double PainterSurface::textWidth(const std::string &text)
{
    return QFontMetricsF(p.font(), p.device()).horizontalAdvance(base::fromCp1252(text));
}

int PainterSurface::textHeight(const std::string &)
{
    return static_cast<int>(std::ceil(QFontMetricsF(p.font(), p.device()).height()));
}

void PainterSurface::drawText(double x, double y, const std::string &text, page::TextLook look)
{
    const QString t = base::fromCp1252(text);
    const QFontMetricsF fm(p.font(), p.device());
    if (isPreview) {
        // Texts are drawn on their own background, so that the hover pass
        // can draw over a highlighted text again.
        const bool high = look == page::TextLook::Highlighted;
        p.fillRect(QRectF(x, y, fm.horizontalAdvance(t), fm.height()),
                   high ? QColor(Qt::black) : background);
        p.setPen(high ? Qt::white : Qt::black);
    } else {
        p.setPen(Qt::black);
    }
    p.drawText(QPointF(x, y + fm.ascent()), t);
}

void PainterSurface::drawLine(double x1, double y1, double x2, double y2, int pen)
{
    p.setPen(QPen(Qt::black, std::max(1, pen)));
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void PainterSurface::drawFrame(double x1, double y1, double x2, double y2, int pen)
{
    p.setPen(QPen(Qt::black, std::max(1, pen)));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(QPointF(x1, y1), QPointF(x2, y2)));
}

void PainterSurface::drawGauge(double x1, double y1, double x2, double y2, double inset,
                               double fraction, unsigned colour, int pen)
{
    const QBrush saved = p.brush();
    p.setPen(QPen(Qt::black, std::max(1, pen)));
    p.setBrush(Qt::NoBrush);
    const QRectF outer(QPointF(x1, y1), QPointF(x2, y2));
    p.drawRect(outer);
    const QRectF inner = outer.adjusted(inset, inset, -inset, -inset);
    p.drawRect(inner);
    p.setBrush(rgbColour(colour));
    p.drawRect(QRectF(inner.left(), inner.top(), inner.width() * fraction, inner.height()));
    p.setBrush(saved);
}

bool PainterSurface::bitmapSize(const std::string &path, int &w, int &h)
{
    const auto file = base::findCaseInsensitive(path);
    if (!file)
        return false;
    QImageReader reader(QString::fromStdString(*file));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > 20000 || size.height() > 20000)
        return false;
    w = size.width();
    h = size.height();
    return true;
}

void PainterSurface::drawBitmap(const std::string &path, int x1, int y1, int x2, int y2)
{
    const auto file = base::findCaseInsensitive(path);
    if (!file)
        return;
    const QImage image(QString::fromStdString(*file));
    if (!image.isNull())
        p.drawImage(QRect(QPoint(x1, y1), QPoint(x2, y2)), image);
}

void PainterSurface::drawBarcode(int left, int top, int w, int h, int type, const std::string &text,
                                 int &drawnWidth, int &drawnHeight)
{
    if (prn::drawBarcode(p, QRectF(left, top, w, h), type, text)) {
        drawnWidth = w;
        drawnHeight = h;
    } else {
        drawnWidth = drawnHeight = 0;
    }
}

void PainterSurface::drawSpectrum(int window, int w, int h, int left, int top, int grid)
{
    applyGridMode(grid);
    Canvas c;
    c.painter = &p;
    c.pageWidth = width;
    c.pageHeight = height;
    c.preview = isPreview;
    drawPlot(
        c,
        {.window = window,
         .width = w,
         .height = h,
         .left = left,
         .top = top,
         .dateFlag = false,
         .titleEnd = {}});
}

void PainterSurface::newPage() { PrintState::instance().newPage(); }

VariableFile::VariableFile(const std::string &path)
{
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

VariableFile::~VariableFile()
{
    if (fd >= 0)
        ::close(fd);
}

int VariableFile::read(const std::string &name, std::string &value)
{
    if (fd < 0)
        return -10;
    unsigned char wanted[256];
    unsigned char dest[256] = {};
    base::putShortString(wanted, name);
    const int32_t type = SearchAndReadValue(fd, dest, 255, wanted);
    if (type == -10)
        return -10;
    value = base::getShortString(dest);
    return type;
}

void VariableFile::missing(const std::string &name)
{
    unsigned char subject[256], event[256];
    base::putShortString(subject, "QUMAPRN");
    base::putShortString(event, "Value not found: " + name);
    WriteLogFile(subject, event);
}

std::string configDirectory()
{
    char dir[1024] = {};
    GetCONFIGDirectory(dir);
    dir[sizeof dir - 1] = 0;
    // The core's name (code page 1252) of the folder; its name on the file
    // system is UTF-8.
    std::string d = base::toSlashes(base::fileSystemName(dir));
    if (d.empty())
        d = base::configDir();
    if (d.back() != '/')
        d += '/';
    return d;
}

std::optional<std::string> configFile(const std::string &name)
{
    const auto path = page::configPath(configDirectory(), name);
    if (!path)
        return std::nullopt;
    return base::findCaseInsensitive(*path);
}

std::string procText(int n)
{
    char text[1024] = {};
    SetProcString(n, text);
    text[sizeof text - 1] = 0;
    return text;
}

int printFormattedPage(const std::string &templateName, const std::string &valueFile)
{
    PrintState &state = PrintState::instance();
    if (!state.available())
        return QUMAPRN_NO_PRINTER;
    const auto path = configFile(templateName);
    const auto lines = path ? page::readTemplate(*path) : std::nullopt;
    if (!lines) {
        state.closeAppended();
        return QUMAPRN_FILE_NOT_FOUND;
    }
    std::optional<VariableFile> values;
    if (!valueFile.empty()) {
        const auto file = configFile(valueFile);
        if (file)
            values.emplace(*file);
        if (!values || !values->ok()) {
            SetProcMessage((procText(27) + " " + valueFile).c_str(), 3);
            state.closeAppended();
            return QUMAPRN_FILE_NOT_FOUND;
        }
    }
    if (!state.openAppended(QString::fromStdString(templateName)))
        return QUMAPRN_NO_PRINTER;
    const Canvas c = state.canvas();
    setFontHeight(*c.painter, "Arial", base::roundToInt32(c.pageHeight * 0.008));
    PainterSurface surface(*c.painter, c.pageWidth, c.pageHeight, false);
    page::RunOptions options;
    options.configDir = configDirectory();
    page::run(*lines, surface, values ? &*values : nullptr, options);
    state.closeAppended();
    return QUMAPRN_OK;
}

} // namespace prn
