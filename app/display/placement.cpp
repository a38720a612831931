#include "app/display/placement.h"

#include <algorithm>

#include "base/rounding.h"

namespace display {

QRect placementRect(QSize area, int panelsHeight, const PlacementPercent &p)
{
    if (area.isEmpty() || p.w == 0 || p.h == 0)
        return {};
    const double areaH = std::max(1, area.height() - panelsHeight);
    return QRect(
        base::roundToInt32(area.width() * p.x / 100.0), base::roundToInt32(areaH * p.y / 100.0),
        base::clampToInt32(area.width() * p.w / 100.0), base::clampToInt32(areaH * p.h / 100.0));
}

PlacementPercent placementPercent(QSize area, int panelsHeight, const QRect &g)
{
    PlacementPercent p;
    if (area.isEmpty())
        return p;
    const double hw = area.width();
    const double hh = std::max(1, area.height() - panelsHeight);
    p.x = g.left() * 100.0 / hw;
    p.y = g.top() * 100.0 / hh;
    p.w = g.width() * 100.0 / hw;
    p.h = g.height() * 100.0 / hh;
    if (p.x < 0 && p.x + p.w > 101)
        p.w -= p.x + p.w - 101;
    if (p.y < 0 && p.y + p.h > 101)
        p.h -= p.y + p.h - 101;
    return p;
}

QRect insideArea(const QRect &bounds, QSize area)
{
    if (area.isEmpty())
        return bounds;
    QRect r = bounds;
    r.moveLeft(std::clamp(r.left(), 0, std::max(0, area.width() - r.width())));
    r.moveTop(std::clamp(r.top(), 0, std::max(0, area.height() - r.height())));
    return r;
}

} // namespace display
