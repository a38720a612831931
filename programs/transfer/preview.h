#pragma once
// The preview picture of a file from the instrument: a spectrum drawn as a
// black line of column maxima on white, or the first lines of a log file.
#include <QtCore/QStringList>
#include <QtGui/QImage>

#include <cstdint>
#include <string_view>
#include <vector>

namespace transfer {

// The channel values of a ".spc" text for the preview: the channel count is
// the number after ':' on the first line that holds "LENGTH" (any case) and
// ':' and converts; the values are the comma-separated numbers from the next
// line that begins with ',' or a digit on, read across lines, at most
// count + 1 of them. Empty when the text has no such count.
std::vector<double> previewChannels(std::string_view spc);

// Column i shows the largest value of channels i*s .. i*s+s-1 with s the
// channel count over the width, rounded (at least 1); the height is the
// largest value times 1.05. A spectrum whose largest value is 0 leaves the
// picture white.
QImage drawSpectrumPreview(const std::vector<double> &channels, QSize size);

// As many lines as fit from the top left, in a small sans-serif font, lines
// one pixel apart, clipped two pixels inside the picture.
QImage drawTextPreview(const QStringList &lines, QSize size);

} // namespace transfer
