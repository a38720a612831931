// Calibration and ROI arithmetic of the procedure commands.
#include "interpreter/calibration.h"

#include "base/fitting.h"
#include "base/numtext.h"
#include "base/rounding.h"

#include <algorithm>
#include <cmath>

namespace kordel {

bool cubicThroughPoints(double x1, double x2, double x3, double y1, double y2, double y3,
                        std::array<double, 4> &c)
{
    const double xs[4] = {x1, x2, x3, kFixedChannel};
    const double ys[4] = {y1, y2, y3, kFixedEnergy};
    double scale = 1.0;
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(xs[i]) || !std::isfinite(ys[i]))
            return false;
        for (int j = 0; j < i; ++j)
            if (xs[i] == xs[j])
                return false; // two points on one channel: no cubic through them
        scale = std::max(scale, std::fabs(xs[i]));
    }
    // Channels reach tens of thousands, so x^3 would dwarf the constant
    // column; solving in u = x / scale keeps the matrix well balanced.
    base::Matrix a = base::makeMatrix(4, 4);
    base::Matrix b = base::makeMatrix(4, 1);
    for (int i = 0; i < 4; ++i) {
        const double u = xs[i] / scale;
        a[i][0] = 1.0;
        a[i][1] = u;
        a[i][2] = u * u;
        a[i][3] = u * u * u;
        b[i][0] = ys[i];
    }
    if (!base::gaussJordan(a, 4, b, 1))
        return false;
    // A term whose whole contribution over the channels is below the
    // resolution of the energies is rounding noise of the solve: it is 0, so
    // that a straight line through the points gives c2 = c3 = 0.
    double yMax = 0.0;
    for (double y : ys)
        yMax = std::max(yMax, std::fabs(y));
    std::array<double, 4> r{};
    double power = 1.0;
    for (int k = 0; k < 4; ++k) {
        if (std::fabs(b[k][0]) <= 1e-12 * yMax)
            b[k][0] = 0.0;
        r[k] = b[k][0] / power;
        if (!std::isfinite(r[k]))
            return false;
        power *= scale;
    }
    c = r;
    return true;
}

std::string coefficientText(double c) { return base::formatFloat("0.000000E+00", c); }

bool hasEnergyCalibration(const std::array<double, 4> &highestFirst)
{
    return highestFirst[2] != 0.0;
}

double naiPeakWidth(double e)
{
    return e / 100.0 * (12.2207 - 0.00605734 * e + 1.23055e-6 * e * e);
}

ProcError energyRoi(double energy, double width, int length,
                    const std::function<double(double)> &energyToChannel, EnergyRoi &out)
{
    if (width == 0.0)
        width = 1.0;
    double lowE = 0.0, highE = 0.0;
    if (width > 5.0) {
        lowE = energy;
        highE = width;
    } else {
        const double half = naiPeakWidth(energy) * width;
        lowE = std::max(0.0, energy - half);
        highE = energy + half;
    }
    // -1 is the core library's answer for an energy without a channel.
    const auto channel = [&](double e, double &ch) {
        ch = energyToChannel(e);
        return ch != -1.0 && std::isfinite(ch);
    };
    double centre = 0.0, low = 0.0, high = 0.0;
    if (!channel(energy, centre))
        return {31, numberText(energy)};
    if (!channel(lowE, low))
        return {31, numberText(lowE)};
    if (!channel(highE, high))
        return {31, numberText(highE)};
    EnergyRoi r;
    r.centre = centre;
    r.left = base::roundToInt32(low);
    r.right = std::min(base::roundToInt32(high), length - 1);
    out = r;
    return {};
}

} // namespace kordel

namespace kordel {

ProcError positionToChannel(double position, bool calibrated,
                            const std::function<double(double)> &energyToChannel, int &channel)
{
    double ch = position;
    int result = 0;
    if (calibrated) {
        ch = energyToChannel(position);
        if (ch == -1.0 || !std::isfinite(ch))
            return {31, numberText(position)};
        result = base::clampToInt32(ch);
    } else {
        if (!std::isfinite(ch))
            return {31, numberText(position)};
        result = base::roundToInt32(ch);
    }
    channel = std::max(result, 0);
    return {};
}

ProcError chkPeakError(int r, std::string_view args)
{
    switch (r) {
    case 0:
        return {};
    case 1:
        return {41, ""};
    case 2:
        return {37, ""};
    case 3:
        return {38, ""};
    case 4:
        return {39, ""};
    case 5:
        return {21, std::string(args)};
    case 6:
        return {40, ""};
    case 7:
        return {35, ""};
    default:
        return {31, std::to_string(r)};
    }
}

} // namespace kordel
