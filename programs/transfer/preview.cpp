#include "programs/transfer/preview.h"

#include "base/numtext.h"
#include "base/strings.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace transfer {

namespace {

// Most channels a preview reads (a damaged count cannot make it allocate
// without bound: values are only taken as the text holds them).
constexpr int64_t kMaxChannels = 1 << 20;

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view l = text.substr(at, end - at);
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        out.push_back(l);
        at = end + 1;
    }
    return out;
}

} // namespace

std::vector<double> previewChannels(std::string_view spc)
{
    const std::vector<std::string_view> all = lines(spc);
    size_t i = 0;
    int64_t count = -1;
    for (; i < all.size() && count < 0; ++i) {
        const std::string_view l = all[i];
        const size_t colon = l.find(':');
        if (colon == std::string_view::npos || base::upper(l).find("LENGTH") == std::string::npos)
            continue;
        int64_t n = 0;
        if (base::parseInt(base::trim(l.substr(colon + 1)), n) && n >= 0)
            count = std::min(n, kMaxChannels);
    }
    if (count < 0)
        return {};
    for (; i < all.size(); ++i)
        if (!all[i].empty() &&
            (all[i][0] == ',' || std::isdigit(static_cast<unsigned char>(all[i][0]))))
            break;
    std::vector<double> values;
    for (; i < all.size() && static_cast<int64_t>(values.size()) <= count; ++i) {
        std::string_view l = all[i];
        while (!l.empty() && static_cast<int64_t>(values.size()) <= count) {
            const size_t comma = l.find(',');
            const std::string item = base::trim(l.substr(0, comma));
            double v = 0;
            if (!item.empty() && base::parseDouble(item, v))
                values.push_back(v);
            if (comma == std::string_view::npos)
                break;
            l.remove_prefix(comma + 1);
        }
    }
    return values;
}

QImage drawSpectrumPreview(const std::vector<double> &channels, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    const double top = channels.empty() ? 0 : *std::max_element(channels.begin(), channels.end());
    if (top <= 0 || size.width() < 1 || size.height() < 1)
        return image;
    const int width = size.width(), height = size.height();
    const auto step = std::max<int64_t>(
        1, std::llround(static_cast<double>(channels.size()) / static_cast<double>(width)));
    const double scale = height / (top * 1.05);
    QPainterPath path(QPointF(0, height - 1));
    for (int x = 0; x < width; ++x) {
        double column = 0;
        for (int64_t c = x * step; c < (x + 1) * step && c < static_cast<int64_t>(channels.size());
             ++c)
            column = std::max(column, channels[static_cast<size_t>(c)]);
        path.lineTo(x, height - 1 - std::max(0.0, column) * scale);
    }
    path.lineTo(width - 1, height - 1);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 1));
    p.drawPath(path);
    return image;
}

QImage drawTextPreview(const QStringList &text, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font("Liberation Sans");
    font.setPointSize(7);
    p.setFont(font);
    p.setPen(Qt::black);
    const QRect inside = image.rect().adjusted(2, 2, -2, -2);
    p.setClipRect(inside);
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height() + 1;
    int y = inside.top();
    for (const QString &line : text) {
        if (y >= inside.bottom())
            break;
        p.drawText(inside.left(), y + metrics.ascent(), line);
        y += lineHeight;
    }
    return image;
}

} // namespace transfer
