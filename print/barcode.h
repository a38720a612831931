#pragma once
// Barcodes of the page language, encoded by zint and drawn as vectors.
#include <QRectF>
#include <string>

class QPainter;

namespace prn {

// Draws the barcode of symbology number `type` (0..22, see the page
// language) for `text` into `box`, the text centred below the bars. False
// (nothing drawn) when the text cannot be encoded in that symbology.
bool drawBarcode(QPainter &painter, const QRectF &box, int type, const std::string &text);

} // namespace prn
