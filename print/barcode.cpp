#include "print/barcode.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <memory>
#include <zint.h>

#include "base/cp1252.h"
#include "print/printer.h"

namespace prn {

namespace {

struct Symbology {
    int zint;
    const char *prefix; // put before texts of this length (UPC-E1's number system)
    size_t prefixWhenLength;
};

// The page language's numbers 0..22 in zint's symbologies.
const Symbology kSymbologies[23] = {
    {BARCODE_C25INTER, nullptr, 0},    {BARCODE_C25IND, nullptr, 0},
    {BARCODE_C25STANDARD, nullptr, 0}, {BARCODE_CODE39, nullptr, 0},
    {BARCODE_EXCODE39, nullptr, 0},    {BARCODE_CODE128, nullptr, 0},
    {BARCODE_CODE128B, nullptr, 0},    {BARCODE_CODE128, nullptr, 0},
    {BARCODE_CODE93, nullptr, 0},      {BARCODE_CODE93, nullptr, 0},
    {BARCODE_MSI_PLESSEY, nullptr, 0}, {BARCODE_POSTNET, nullptr, 0},
    {BARCODE_CODABAR, nullptr, 0},     {BARCODE_EANX, nullptr, 0},
    {BARCODE_EANX, nullptr, 0},        {BARCODE_UPCA, nullptr, 0},
    {BARCODE_UPCE, nullptr, 0},        {BARCODE_UPCE, "1", 6},
    {BARCODE_EANX, nullptr, 0},        {BARCODE_EANX, nullptr, 0},
    {BARCODE_GS1_128, nullptr, 0},     {BARCODE_GS1_128, nullptr, 0},
    {BARCODE_GS1_128, nullptr, 0},
};

struct SymbolDeleter {
    void operator()(zint_symbol *s) const { ZBarcode_Delete(s); }
};

} // namespace

bool drawBarcode(QPainter &painter, const QRectF &box, int type, const std::string &text)
{
    if (type < 0 || type > 22)
        type = 3;
    if (text.empty() || text.size() > 255 || box.width() <= 0 || box.height() <= 0)
        return false;
    const Symbology &sym = kSymbologies[type];
    std::string data = text;
    if (sym.prefix && data.size() == sym.prefixWhenLength)
        data = sym.prefix + data;
    if (sym.zint == BARCODE_CODABAR && data.find_first_of("ABCDabcd") != 0)
        data = "A" + data + "A"; // start and stop characters
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol)
        return false;
    symbol->symbology = sym.zint;
    symbol->show_hrt = 1;
    const int rc = ZBarcode_Encode_and_Buffer_Vector(
        symbol.get(), reinterpret_cast<const unsigned char *>(data.data()),
        static_cast<int>(data.size()), 0);
    if (rc >= ZINT_ERROR || !symbol->vector || symbol->vector->width <= 0 ||
        symbol->vector->height <= 0)
        return false;
    const zint_vector &v = *symbol->vector;
    const double sx = box.width() / v.width, sy = box.height() / v.height;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const zint_vector_rect *r = v.rectangles; r; r = r->next)
        painter.drawRect(
            QRectF(box.left() + r->x * sx, box.top() + r->y * sy, r->width * sx, r->height * sy));
    painter.setPen(Qt::black);
    for (const zint_vector_string *s = v.strings; s; s = s->next) {
        const QString t = base::fromCp1252(std::string(
            reinterpret_cast<const char *>(s->text), static_cast<size_t>(std::max(0, s->length))));
        setFontHeight(painter, "Arial", std::max(1, static_cast<int>(s->fsize * sy)));
        const QFontMetricsF fm(painter.font(), painter.device());
        const double w = fm.horizontalAdvance(t);
        double x = box.left() + s->x * sx;
        if (s->halign == 0)
            x -= w / 2;
        else if (s->halign == 2)
            x -= w;
        // zint places a text by its baseline.
        painter.drawText(QPointF(x, box.top() + s->y * sy), t);
    }
    painter.restore();
    return true;
}

} // namespace prn
