#include "programs/isotabel/glyphs.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>

namespace isotabel {

namespace {

constexpr int kSize = 22;

void arrow(QPainter &p, double x, bool right)
{
    QPainterPath path;
    if (right) {
        path.moveTo(x, 5);
        path.lineTo(x + 9, 11);
        path.lineTo(x, 17);
    } else {
        path.moveTo(x + 9, 5);
        path.lineTo(x, 11);
        path.lineTo(x + 9, 17);
    }
    path.closeSubpath();
    p.drawPath(path);
}

void page(QPainter &p)
{
    p.setBrush(Qt::white);
    p.drawRect(5, 2, 12, 17);
}

void grid(QPainter &p)
{
    p.setBrush(Qt::white);
    p.drawRect(2, 4, 18, 14);
    p.drawLine(2, 9, 20, 9);
    p.drawLine(2, 14, 20, 14);
}

} // namespace

QIcon glyph(Glyph g)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(30, 50, 90);
    const QColor green(40, 140, 60), red(190, 40, 40), gold(210, 160, 40);
    p.setPen(QPen(ink, 1.4));
    switch (g) {
    case Glyph::Open:
        p.setBrush(gold);
        p.drawRect(2, 7, 17, 11);
        p.drawLine(2, 7, 7, 4);
        p.drawLine(7, 4, 11, 7);
        break;
    case Glyph::New:
        page(p);
        p.setPen(QPen(green, 2));
        p.drawLine(11, 7, 11, 15);
        p.drawLine(7, 11, 15, 11);
        break;
    case Glyph::Previous:
        p.setBrush(ink);
        arrow(p, 6, false);
        break;
    case Glyph::Next:
        p.setBrush(ink);
        arrow(p, 7, true);
        break;
    case Glyph::DeleteNuclide:
        page(p);
        p.setPen(QPen(red, 2.2));
        p.drawLine(6, 5, 16, 16);
        p.drawLine(16, 5, 6, 16);
        break;
    case Glyph::Save:
        p.setBrush(QColor(70, 100, 170));
        p.drawRect(3, 3, 16, 16);
        p.setBrush(Qt::white);
        p.drawRect(6, 3, 10, 6);
        p.drawRect(6, 12, 10, 7);
        break;
    case Glyph::NewLine:
        grid(p);
        p.setPen(QPen(green, 2.2));
        p.drawLine(15, 12, 21, 12);
        p.drawLine(18, 9, 18, 15);
        break;
    case Glyph::DeleteLine:
        grid(p);
        p.setPen(QPen(red, 2.2));
        p.drawLine(14, 12, 21, 12);
        break;
    case Glyph::Search:
        p.setPen(QPen(ink, 2));
        p.setBrush(QColor(200, 225, 250));
        p.drawEllipse(3, 3, 11, 11);
        p.drawLine(12, 12, 19, 19);
        break;
    case Glyph::Copy:
        p.setBrush(Qt::white);
        p.drawRect(2, 2, 10, 13);
        p.drawRect(10, 7, 10, 13);
        p.setBrush(green);
        arrow(p, 8, true);
        break;
    case Glyph::Print:
        p.setBrush(Qt::white);
        p.drawRect(6, 2, 10, 7);
        p.setBrush(QColor(150, 150, 160));
        p.drawRect(2, 8, 18, 9);
        p.setBrush(Qt::white);
        p.drawRect(6, 14, 10, 6);
        break;
    case Glyph::SelectAll:
    case Glyph::DeselectAll:
        p.setBrush(Qt::white);
        p.drawRect(3, 3, 16, 16);
        if (g == Glyph::SelectAll) {
            p.setPen(QPen(green, 2.4));
            p.drawLine(6, 11, 10, 15);
            p.drawLine(10, 15, 17, 6);
        }
        break;
    case Glyph::CopySelected:
        p.setBrush(green);
        arrow(p, 7, true);
        break;
    case Glyph::CopyAll:
        p.setBrush(green);
        arrow(p, 2, true);
        arrow(p, 11, true);
        break;
    }
    p.end();
    return QIcon(pixmap);
}

} // namespace isotabel
