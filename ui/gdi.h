#pragma once
// Drawing helpers with the classic canvas's pixel rules, shared by the
// controls: a filled rectangle covers left..right-1 and top..bottom-1, a
// straight line leaves out its end point. Rounding is to the nearest
// integer, halves to even.
#include <QColor>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <cmath>

namespace ui::gdi {

// x rounded to the nearest integer, halves to even (0.5 -> 0, 1.5 -> 2).
inline int nearest(double x) { return int(std::nearbyint(x)); }

// Fills [left, right) x [top, bottom); nothing when empty.
inline void fill(QPainter &p, int left, int top, int right, int bottom, const QColor &color)
{
    if (right <= left || bottom <= top)
        return;
    p.fillRect(QRect(left, top, right - left, bottom - top), color);
}

inline void fill(QPainter &p, const QRect &r, const QColor &color) { p.fillRect(r, color); }

// A one-pixel horizontal or vertical line from (x1, y1) towards (x2, y2),
// without the end point.
inline void line(QPainter &p, int x1, int y1, int x2, int y2, const QColor &color)
{
    if (x1 == x2 && y1 == y2)
        return;
    if (y1 == y2) {
        const int a = x1 < x2 ? x1 : x2 + 1;
        const int b = x1 < x2 ? x2 - 1 : x1;
        p.fillRect(QRect(a, y1, b - a + 1, 1), color);
    } else if (x1 == x2) {
        const int a = y1 < y2 ? y1 : y2 + 1;
        const int b = y1 < y2 ? y2 - 1 : y1;
        p.fillRect(QRect(x1, a, 1, b - a + 1), color);
    } else {
        p.save();
        p.setPen(QPen(color, 1));
        p.drawLine(x1, y1, x2, y2);
        p.restore();
    }
}

// A rectangle from its four classic coordinates (right and bottom excluded).
inline QRect rect(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

} // namespace ui::gdi
