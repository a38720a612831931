// Calibration, ROI, integration and display-window commands that reach the
// spectra through the core library: EnergyCalibration, GetEnergyCalibration,
// MkNaiRoi / DefineEnergyROI, GetROIInfo, GetChannel, Integrate (with the fit
// library's Gauss fit), SetROIColor and the thin setters.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "base/numtext.h"
#include "include/Qumafit32.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "interpreter/calibration.h"
#include "interpreter/cmd_calibration.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/textops.h"

namespace kordel {
namespace calibration {

// A spectrum number outside 1..64 is refused before it reaches the core.
bool spectrumOk(KordelTask &task, int32_t spec)
{
    if (limits::isSpectrum(spec))
        return true;
    setTaskError(task, 31, std::to_string(spec));
    return false;
}

bool portOk(KordelTask &task, int32_t port)
{
    if (port >= 0 && port <= limits::kLastLoopPort)
        return true;
    setTaskError(task, 31, std::to_string(port));
    return false;
}

std::string fmt(const char *format, double v)
{
    char buf[64];
    base::cSnprintf(buf, sizeof buf, format, v);
    return buf;
}

std::array<double, 4> calibrationOf(int32_t spec)
{
    std::array<double, 4> c{};
    GetEnergyCalibration(spec, &c[0], &c[1], &c[2], &c[3]);
    return c;
}

// --- Thin setters -----------------------------------------------------------------

void doWindowFrame(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t window = arg.checkInteger();
    const double a = arg.checkNumber();
    const double b = arg.checkNumber();
    const double c = arg.checkNumber();
    const double d = arg.checkNumber();
    if (!spectrumOk(task, window))
        return;
    SetWindowInfo(window, a, b, c, d);
    nextLine(task);
}

void doEnergyCalibration(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t spec = arg.checkInteger();
    std::array<double, 4> ch{}, en{};
    ch[0] = arg.checkNumber();
    en[0] = arg.checkNumber();
    for (size_t i = 1; i < ch.size(); ++i) {
        ch[i] = arg.optNumber();
        en[i] = arg.optNumber();
    }
    const int n = arg.given();
    if (!spectrumOk(task, spec))
        return;
    // Points given only in part count as missing.
    for (int i = (n - 1) / 2; i < 4; ++i)
        ch[i] = en[i] = 0;
    SetCalibPoints(spec, ch[0], ch[1], ch[2], ch[3], en[0], en[1], en[2], en[3]);
    MakeEnergyCalibration(spec);
    nextLine(task);
}

void doSetWindowFunctionPoints(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t window = arg.checkInteger();
    const int32_t point = arg.checkInteger();
    const double x = arg.checkNumber();
    const double y = arg.checkNumber();
    const double z = arg.optNumber();
    if (!spectrumOk(task, window))
        return;
    SetWindowFunctionPoints(window, point, x, y, z);
    nextLine(task);
}

void doClearSubSpectrum(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t spec = arg.checkInteger();
    const int32_t first = arg.checkInteger();
    const int32_t last = arg.optInteger(first);
    if (!spectrumOk(task, spec))
        return;
    for (int32_t sub = first; sub <= last; ++sub)
        ClearSubSpectrum(0, spec, sub);
    nextLine(task);
}

void doSetLinearizationChannel(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t port = arg.checkInteger();
    const int32_t a = arg.checkInteger();
    const int32_t b = arg.checkInteger();
    if (!portOk(task, port))
        return;
    SetLinearizationChannel(port, a, b);
    nextLine(task);
}

void doSetMarker(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t window = arg.checkInteger();
    const int32_t marker = arg.checkInteger();
    const int32_t channel = arg.checkInteger();
    if (!spectrumOk(task, window))
        return;
    SetMarker(window, marker, channel);
    nextLine(task);
}

void doSetPZAuto(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t port = arg.checkInteger();
    const int32_t input = arg.checkInteger();
    const int32_t value = arg.checkInteger();
    if (!portOk(task, port))
        return;
    SetPoleZero(port, 0, input, value);
    nextLine(task);
}

// --- Commands with results ---------------------------------------------------------

void doGetEnergyCalibration(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    std::array<std::string, 8> names;
    ArgumentReader arg(args);
    const int32_t spec = arg.checkInteger();
    for (auto &name : names)
        name = arg.checkString();
    if (!spectrumOk(task, spec))
        return;
    std::array<double, 4> ch{}, en{};
    {
        BlockingCall blocking(task);
        GetCalibPoints(spec, &ch[0], &ch[1], &ch[2], &ch[3], &en[0], &en[1], &en[2], &en[3]);
    }
    for (int i = 0; i < 4; ++i) {
        const std::string channel = fmt(ch[i] == std::floor(ch[i]) ? "%.0f" : "%.2f", ch[i]);
        if (!writeResult(task, names[2 * i], channel) ||
            !writeResult(task, names[2 * i + 1], fmt("%.3f", en[i])))
            return;
    }
    nextLine(task);
}

void doMkNaiRoiGroup(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t spec = arg.checkInteger();
    const double energy = arg.checkNumber();
    const double width = arg.checkNumber();
    const std::string leftName = arg.optString();
    const std::string rightName = arg.optString();
    const std::string centreName = arg.optString();
    const int n = arg.given();
    if (!spectrumOk(task, spec))
        return;
    if (!hasEnergyCalibration(calibrationOf(spec)))
        return setTaskError(task, 35, "");
    const int length = GetSpectrumLength(0, spec);
    EnergyRoi roi;
    if (const ProcError e = energyRoi(
            energy, width, length, [spec](double en) { return EnergyToChannel(spec, en); }, roi))
        return setTaskError(task, e.code, e.detail);
    const int32_t free = GetFreeROI(spec);
    if (free < 0)
        return setTaskError(task, 32, args);
    DefineROI(spec, free, roi.left, roi.right, 255);
    if (n >= 6) {
        if (!writeResult(task, leftName, std::to_string(roi.left)) ||
            !writeResult(task, rightName, std::to_string(roi.right)) ||
            !writeResult(task, centreName, fmt("%.0f", roi.centre)))
            return;
    }
    nextLine(task);
}

void doGetROIInfo(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string definedName = arg.checkString();
    const int32_t spec = arg.checkInteger();
    const int32_t roi = arg.checkInteger();
    const std::string leftName = arg.checkString();
    const std::string rightName = arg.checkString();
    const std::string colourName = arg.checkString();
    const std::string markerName = arg.optString();
    const int n = arg.given();
    if (!spectrumOk(task, spec))
        return;
    int32_t left = 0, right = 0, colour = 0;
    const bool marker = GetRoiInfo(spec, roi, &left, &right, &colour);
    if (!writeResult(task, definedName, left != right ? "1" : "0") ||
        !writeResult(task, leftName, std::to_string(left)) ||
        !writeResult(task, rightName, std::to_string(right)) ||
        !writeResult(task, colourName, std::to_string(colour)))
        return;
    if (n >= 7 && !writeResult(task, markerName, marker ? "1" : "0"))
        return;
    nextLine(task);
}

// The whole count of the channel: the core answers counts as signed 32-bit
// values, as the spectrum files hold them.
void doGetChannel(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t spec = arg.checkInteger();
    const int32_t channel = arg.checkInteger();
    if (!spectrumOk(task, spec))
        return;
    const int32_t length = GetSpectrumLength(0, spec);
    if (channel < 0 || channel >= length)
        return setTaskError(task, 31, std::to_string(channel));
    const int32_t counts = GetChannel(0, spec, channel);
    if (!writeResult(task, name, std::to_string(counts)))
        return;
    nextLine(task);
}

// Integrate spectrum centroid fwhm net gross background position1 [position2 [sub]]
// The spectrum number is also the display-window number of the window functions.
void doIntegrate(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    std::array<std::string, 5> names;
    ArgumentReader arg(args);
    const int32_t spec = arg.checkInteger();
    for (auto &name : names)
        name = arg.checkString();
    const double position1 = arg.checkNumber();
    const double position2 = arg.optNumber();
    const int32_t sub = arg.optInteger();
    const int n = arg.given();
    if (!spectrumOk(task, spec))
        return;
    const std::array<double, 4> c = calibrationOf(spec);
    trace(fmt("A=%f", c[0]) + fmt(" B=%f", c[1]) + fmt(" C=%f", c[2]) + fmt(" D=%f", c[3]));
    // Only a linear term makes the positions energies: an offset alone has no channel.
    const bool calibrated = hasEnergyCalibration(c);
    const auto toChannel = [spec](double e) { return EnergyToChannel(spec, e); };
    int left = 0, right = 0;
    if (const ProcError e = positionToChannel(position1, calibrated, toChannel, left))
        return setTaskError(task, e.code, e.detail);
    if (n >= 8) {
        if (const ProcError e = positionToChannel(position2, calibrated, toChannel, right))
            return setTaskError(task, e.code, e.detail);
    } else {
        int32_t l = 0, r = 0, roi = 0;
        if (!CursorInROI(spec, &l, &r, &roi, left))
            return setTaskError(task, 32, args);
        left = l;
        right = r;
    }

    double centroid = 0, centroidEnergy = 0, net = 0, gross = 0, background = 0, fwhm = 0,
           fwhmEnergy = 0;
    {
        BlockingCall blocking(task);
        IntegrateSpectrum(spec, spec, left, right, 0, sub);
        double fwtm = 0, fwtmEnergy = 0, l = 0, le = 0, r = 0, re = 0, variance = 0;
        GetIntegResult(spec, &centroid, &centroidEnergy, &net, &gross, &background, &fwhm,
                       &fwhmEnergy, &fwtm, &fwtmEnergy, &l, &le, &r, &re, &variance);
        double v1 = 0, fitCentroid = centroid, fitEnergy = 0, sigma = fwhm / 2.355, sigmaEnergy = 0,
               shape = 5.0, peakArea = 0, totalArea = 0, e1 = 0, e2 = 0;
        if (GaussFit(spec, left, right, &v1, &fitCentroid, &fitEnergy, &sigma, &sigmaEnergy, &shape,
                     &peakArea, &totalArea, &e1, &e2, 0) == 1) {
            centroid = fitCentroid;
            centroidEnergy = fitEnergy;
            fwhm = 2.355 * sigma;
            fwhmEnergy = 2.355 * sigmaEnergy;
            net = peakArea;
            gross = totalArea;
            background = gross - net;
            int32_t rl = 0, rr = 0, roi = 0;
            const double at = std::nearbyint(fitCentroid);
            const int32_t kind =
                std::isfinite(shape) ? static_cast<int32_t>(std::nearbyint(shape)) : 0;
            if (std::isfinite(at) && std::fabs(at) < 2e9 &&
                CursorInROI(spec, &rl, &rr, &roi, static_cast<int32_t>(at))) {
                if (CheckPearsonFitFlag()) {
                    unsigned char block[64] = {};
                    GetPearsonParameter(block);
                    SetRoiPearsonParameter(spec, roi, kind, block, e1, e2, totalArea);
                } else {
                    SetRoiGaussParameter(spec, roi, kind, v1, fitCentroid, sigma, e1, e2,
                                         totalArea);
                }
            }
        }
    }
    const double values[] = {calibrated ? centroidEnergy : centroid, calibrated ? fwhmEnergy : fwhm,
                             net, gross, background};
    for (size_t i = 0; i < names.size(); ++i)
        if (!writeResult(task, names[i], fmt("%.2f", values[i])))
            return;
    nextLine(task);
}

// SetROIColor spectrum energy colour: recolours the ROI holding the energy's channel.
void doSetROIColor(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t spec = arg.checkInteger();
    const double energy = arg.checkNumber();
    const std::string colourText = arg.checkString();
    if (!spectrumOk(task, spec))
        return;
    // Without a calibration solution the energy is taken as the channel.
    double ch = EnergyToChannel(spec, energy);
    if (!std::isfinite(ch) || static_cast<int64_t>(ch) == -1)
        ch = std::nearbyint(energy);
    if (!std::isfinite(ch) || std::fabs(ch) > 2e9)
        return setTaskError(task, 31, args);
    int32_t left = 0, right = 0, roi = 0;
    if (!CursorInROI(spec, &left, &right, &roi, static_cast<int32_t>(ch)))
        return setTaskError(task, 32, args);
    const int32_t colour = strToColor(colourText);
    if (colour == -1)
        return setTaskError(task, 31, colourText);
    DefineROI(spec, roi, left, right, colour);
    nextLine(task);
}

void doCHKPeak(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t spec = arg.checkInteger();
    const std::string centroidName = arg.checkString();
    const std::string widthName = arg.checkString();
    const double x1 = arg.checkNumber();
    const double x2 = arg.checkNumber();
    const std::string statusName = arg.optString();
    const int n = arg.given();
    if (!spectrumOk(task, spec))
        return;
    double centroid = 0, width = 0;
    int32_t r = 0;
    {
        BlockingCall blocking(task);
        r = ChkPeak(spec, x1, x2, &centroid, &width);
    }
    if (n >= 6) {
        if (!writeResult(task, statusName, std::to_string(r)))
            return;
    } else if (const ProcError e = chkPeakError(r, args)) {
        return setTaskError(task, e.code, e.detail);
    }
    if (r == 0 && (!writeResult(task, centroidName, fmt("%.5f", centroid)) ||
                   !writeResult(task, widthName, fmt("%.2f", width))))
        return;
    nextLine(task);
}

// WriteMCSChannel spectrum value [count] [M], WriteMCSToEnergy spectrum value energy [M].
void doWriteMCSChannelGroup(KordelTask &task, const std::string &args, bool &handled,
                            int modeNumber, int)
{
    handled = true;
    const bool toEnergy = WriteMCSChannelMode(modeNumber) == WriteMCSChannelMode::WriteMCSToEnergy;
    ArgumentReader arg(args);
    const int32_t spec = arg.checkInteger();
    const double value = arg.checkNumber();
    const double third = toEnergy ? arg.checkNumber() : arg.optNumber();
    const char letter = arg.optChar(' ');
    const int n = arg.given();
    if (!spectrumOk(task, spec))
        return;
    if (!std::isfinite(value) || std::fabs(value) > 2147483647.0)
        return setTaskError(task, 31, args);
    const bool advance = letter == 'M' || letter == 'm';
    const int32_t v = static_cast<int32_t>(std::nearbyint(value));
    const int32_t length = GetSpectrumLength(0, spec);
    if (!toEnergy) {
        int64_t count = 1;
        if (n == 3) {
            // A repeat count beyond the spectrum's length is refused.
            if (!std::isfinite(third) || third < 0 || third > length)
                return setTaskError(task, 31, args);
            count = static_cast<int64_t>(std::nearbyint(third));
        }
        for (int64_t i = 0; i < count; ++i)
            WriteMCSChannel(spec, v, advance);
    } else {
        const double stopChannel = EnergyToChannel(spec, third);
        const int32_t stop = std::isfinite(stopChannel) ? static_cast<int32_t>(stopChannel) : -1;
        if (stop >= 0 && stop < length) {
            int32_t current = GetMCSChannelNumber(spec);
            if (current >= stop && stop > 0) {
                current = stop - 1;
                SetMCSChannelNumber(spec, current);
            }
            for (int32_t i = current; i < stop; ++i)
                WriteMCSChannel(spec, v, advance);
        }
    }
    nextLine(task);
}

} // namespace calibration

} // namespace kordel
