// Fit, calibration and card register commands: FitPolynomial,
// SetEnergyCalibrationEx, GetEnergyCalibrationCoefficients,
// WriteZEMXParameter, ReadZEMXParameter, EnableHVShutdown, GetNetLiveCps,
// ChannelToEnergy and its group, and the driver's serial-port queries.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/numtext.h"
#include "base/rounding.h"
#include "include/Qumafit32.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "interpreter/cmd_fits.h"
#include "interpreter/engine.h"
#include "interpreter/handler.h"
#include "interpreter/textops.h"
#include "platform/module.h"

namespace kordel {
namespace fits {

// Points of one fit: the core keeps at most this many calibration points.
constexpr int kMaxPoints = 50;

// The number of values of a point list B: $B1, $B2, ... up to the first
// missing or empty one.
int listLength(const KordelTask &task, const std::string &base, int limit)
{
    int n = 0;
    std::string value;
    while (n <= limit) {
        const int32_t kind =
            searchAndReadValue(task, insertDollar(base + std::to_string(n + 1)), value);
        if (kind == KindNotFound || kind < 0 || value.empty())
            break;
        ++n;
    }
    return n;
}

// Reads the points of two lists (x from X, y from Y). False after an error.
bool readPoints(KordelTask &task, const std::string &xs, const std::string &ys, int n,
                std::vector<double> &x, std::vector<double> &y)
{
    for (int k = 1; k <= n; ++k) {
        const std::string xn = xs + std::to_string(k), yn = ys + std::to_string(k);
        std::string xv, yv;
        if (searchAndReadValue(task, insertDollar(xn), xv) == KindNotFound) {
            setTaskError(task, 21, xn);
            return false;
        }
        if (searchAndReadValue(task, insertDollar(yn), yv) == KindNotFound) {
            setTaskError(task, 21, yn);
            return false;
        }
        double a = 0, b = 0;
        if (!base::parseDouble(xv, a) || !base::parseDouble(yv, b)) {
            setTaskError(task, 21, xn + " " + yn);
            return false;
        }
        x.push_back(a);
        y.push_back(b);
    }
    return true;
}

std::string pointTrace(int i, double x, double y, double dy)
{
    return "i=" + std::to_string(i) + " X=" + base::formatExp(x, 6) +
           " y=" + base::formatExp(y, 6) + " dy=" + base::formatExp(dy, 6);
}

// The weighted least-squares polynomial c0 + c1 x + ... through the points.
std::vector<double> fitPolynomial(const std::vector<double> &x, const std::vector<double> &y,
                                  const std::vector<double> &dy, int terms)
{
    std::vector<double> c(static_cast<size_t>(std::max(terms, 4)), 0.0);
    const int32_t high = static_cast<int32_t>(x.size()) - 1;
    FitPolynominal(x.data(), high, y.data(), high, dy.data(), high, c.data(),
                   static_cast<int32_t>(c.size()) - 1, static_cast<int32_t>(x.size()), terms);
    return c;
}

// FitPolynomial Ok Deg X Y dY [Coef]
void doFitPolynomial(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string ok = arg.checkString();
    const int32_t degree = arg.checkInteger();
    const std::string xs = arg.checkString();
    const std::string ys = arg.checkString();
    const std::string dys = arg.checkString();
    const std::string coef = arg.optString();
    const int n = listLength(task, xs, kMaxPoints);
    if (n == 0) {
        setTaskError(task, 2, xs);
        return;
    }
    if (n > kMaxPoints) {
        setTaskError(task, 21, xs + std::to_string(n));
        return;
    }
    // A polynomial needs more points than its degree.
    if (degree < 0 || degree >= n) {
        setTaskError(task, 21, args);
        return;
    }
    std::vector<double> x, y, dy;
    if (!readPoints(task, xs, ys, n, x, y))
        return;
    for (int k = 1; k <= n; ++k) {
        std::string v;
        double d = 1.0;
        const std::string name = dys + std::to_string(k);
        if (searchAndReadValue(task, insertDollar(name), v) != KindNotFound && !v.empty() &&
            !base::parseDouble(v, d)) {
            setTaskError(task, 21, name);
            return;
        }
        dy.push_back(d);
        trace(pointTrace(k - 1, x[size_t(k - 1)], y[size_t(k - 1)], d));
    }
    const std::vector<double> c = fitPolynomial(x, y, dy, degree + 1);
    // Every coefficient is written, a zero one as well, so that no value of
    // an earlier fit stays behind.
    bool any = false;
    for (int j = 0; j <= degree; ++j) {
        any = any || c[size_t(j)] != 0;
        if (!writeResult(task, coef + std::to_string(j), base::formatExpDigits(c[size_t(j)], 8)))
            return;
    }
    if (!writeResult(task, ok, any ? "1" : "0"))
        return;
    nextLine(task);
}

// The fit library, bound once.
const platform::Module *fitLibrary()
{
    static const std::unique_ptr<platform::Module> module = platform::Module::load("Qumafit32");
    return module.get();
}

// The standard deviation of a calibration point: the FWHM of its peak over
// the root of the peak's counts, 1.0 when the channel lies in no ROI.
double pointWeight(int32_t spectrum, double channel)
{
    int32_t left = 0, right = 0, roi = 0;
    if (!CursorInROI(spectrum, &left, &right, &roi, base::roundToInt32(channel)))
        return 1.0;
    IntegrateSpectrum(spectrum, spectrum, left, right, 0, -1);
    double centroid = 0, centroidEnergy = 0, net = 0, gross = 0, background = 0, fwhm = 0,
           fwhmEnergy = 0, fwtm = 0, fwtmEnergy = 0, l = 0, le = 0, r = 0, re = 0, variance = 0;
    GetIntegResult(spectrum, &centroid, &centroidEnergy, &net, &gross, &background, &fwhm,
                   &fwhmEnergy, &fwtm, &fwtmEnergy, &l, &le, &r, &re, &variance);
    double sigma = fwhm / 2.355, area = net;
    if (const platform::Module *fit = fitLibrary()) {
        if (const auto gauss = fit->function<decltype(&GaussFit)>("GaussFit")) {
            double v1 = 0, c = centroid, ce = 0, s = sigma, se = 0, shape = 5.0, peak = 0,
                   total = 0, e1 = 0, e2 = 0;
            if (gauss(spectrum, left, right, &v1, &c, &ce, &s, &se, &shape, &peak, &total, &e1, &e2,
                      0) == 1) {
                area = peak;
                sigma = s;
            }
        }
    }
    if (area > 0)
        return 2.355 * sigma / std::sqrt(area);
    return 1.0;
}

// SetEnergyCalibrationEx Ok S Deg Ch En
void doSetEnergyCalibrationEx(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string ok = arg.checkString();
    const int32_t spectrum = arg.checkInteger();
    const int32_t degree = arg.checkInteger();
    const std::string chs = arg.checkString();
    const std::string ens = arg.checkString();
    const int n = listLength(task, chs, kMaxPoints);
    if (n == 0) {
        setTaskError(task, 2, chs);
        return;
    }
    if (n > kMaxPoints) {
        setTaskError(task, 21, chs + std::to_string(n));
        return;
    }
    // The calibration is a cubic at most.
    if (degree < 0 || degree > 3) {
        setTaskError(task, 21, args);
        return;
    }
    std::vector<double> ch, en, w;
    if (!readPoints(task, chs, ens, n, ch, en))
        return;
    for (int k = 0; k < n; ++k) {
        w.push_back(pointWeight(spectrum, ch[size_t(k)]));
        trace(pointTrace(k, ch[size_t(k)], en[size_t(k)], w.back()));
    }
    const int terms = std::min(n, degree + 1);
    const int32_t high = n - 1;
    SetCalibPointsEx(spectrum, ch.data(), high, en.data(), high);
    const std::vector<double> c = fitPolynomial(ch, en, w, terms);
    bool any = false;
    for (int j = 0; j < terms; ++j)
        any = any || c[size_t(j)] != 0;
    if (any) {
        SetEnergyCalibration(spectrum, c[3], c[2], c[1], c[0]);
        trace("a=" + base::formatExp(c[3], 5) + " b=" + base::formatExp(c[2], 5) +
              " c=" + base::formatExp(c[1], 5) + " d=" + base::formatExp(c[0], 5));
    }
    if (!writeResult(task, ok, any ? "1" : "0"))
        return;
    nextLine(task);
}

// GetEnergyCalibrationCoefficients S V1 V2 V3 V4
void doGetEnergyCalibrationCoefficientsGroup(KordelTask &task, const std::string &args,
                                             bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t spectrum = arg.checkInteger();
    const std::string v1 = arg.checkString();
    const std::string v2 = arg.checkString();
    const std::string v3 = arg.checkString();
    const std::string v4 = arg.checkString();
    double a = 0, b = 0, c = 0, d = 0;
    GetEnergyCalibration(spectrum, &a, &b, &c, &d);
    if (!writeResult(task, v1, base::formatExpDigits(a, 6)) ||
        !writeResult(task, v2, base::formatExpDigits(b, 6)) ||
        !writeResult(task, v3, base::formatExpDigits(c, 6)) ||
        !writeResult(task, v4, base::formatExpDigits(d, 6)))
        return;
    nextLine(task);
}

bool portOk(KordelTask &task, int32_t port)
{
    if (limits::isSlot(port))
        return true;
    setTaskError(task, 31, std::to_string(port));
    return false;
}

int32_t registerType(char c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : static_cast<unsigned char>(c);
}

// WriteZEMXParameter N R L T
void doWriteZEMXParameter(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t port = arg.checkInteger();
    const int32_t reg = arg.checkInteger();
    const int32_t value = arg.checkInteger();
    const std::string type = arg.checkString();
    if (type.size() != 1) {
        setTaskError(task, 21, type);
        return;
    }
    if (!portOk(task, port))
        return;
    WriteZEMXParameter(port, 0, reg, value, registerType(type[0]));
    nextLine(task);
}

// ReadZEMXParameter V N R T
void doReadZEMXParameter(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string v = arg.checkString();
    const int32_t port = arg.checkInteger();
    const int32_t reg = arg.checkInteger();
    const std::string type = arg.checkString();
    if (type.size() != 1) {
        setTaskError(task, 21, type);
        return;
    }
    if (!portOk(task, port))
        return;
    if (writeResult(task, v,
                    std::to_string(ReadZEMXParameter(port, 0, reg, 0, registerType(type[0])))))
        nextLine(task);
}

// EnableHVShutdown N On [Pol]
void doEnableHVShutdown(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t port = arg.checkInteger();
    const int32_t on = arg.checkInteger();
    const std::string polarity = arg.optString();
    if (!portOk(task, port))
        return;
    SetHVShutdown(port, 0, on);
    if (on != 0)
        SetHVShutdownPolarity(port, 0, polarity == "-" ? -1 : 1);
    nextLine(task);
}

// GetNetLiveCps V S L R
void doGetNetLifeCpsGroup(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string v = arg.checkString();
    const int32_t spectrum = arg.checkInteger();
    const std::string l = arg.checkString();
    const std::string r = arg.checkString();
    const int64_t left = strToColor(l);
    if (left == -1) {
        setTaskError(task, 31, l);
        return;
    }
    const int64_t right = strToColor(r);
    if (right == -1) {
        setTaskError(task, 31, r);
        return;
    }
    const int64_t cps =
        NetLiveCPS(0, spectrum, static_cast<int32_t>(left), static_cast<int32_t>(right));
    if (writeResult(task, v, base::floatToStr(static_cast<double>(cps) / 1000.0)))
        nextLine(task);
}

// ChannelToEnergy, EnergyToChannel, GetFWHMFromCalibration: V S X
void doChannelToEnergyGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string v = arg.checkString();
    const double s = arg.checkNumber();
    const double x = arg.checkNumber();
    const int32_t spectrum = base::roundToInt32(s);
    std::string value;
    switch (ChannelToEnergyMode(mode)) {
    case ChannelToEnergyMode::ChannelToEnergy:
        value = base::formatFixed(ChannelToEnergy(spectrum, x), 2);
        break;
    case ChannelToEnergyMode::EnergyToChannel:
        value = base::formatFixed(EnergyToChannel(spectrum, x), 0);
        break;
    case ChannelToEnergyMode::GetFWHMFromCalibration:
        value = base::formatFixed(GetFWHMFromCalibration(spectrum, x), 2);
        break;
    }
    if (writeResult(task, v, value))
        nextLine(task);
}

// SWICloseComPort, SWIGetComPort, SWIGetComSpeed: V N
void doSWICloseComPortGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string v = arg.checkString();
    const int32_t port = arg.checkInteger();
    int32_t r = 0;
    switch (SWICloseComPortMode(mode)) {
    case SWICloseComPortMode::SWICloseComPort:
        SWICloseComPort(&r, port);
        break;
    case SWICloseComPortMode::SWIGetComPort:
        SWIGetComPort(&r, port);
        break;
    case SWICloseComPortMode::SWIGetComSpeed:
        SWIGetComSpeed(&r, port);
        break;
    }
    if (writeResult(task, v, std::to_string(r)))
        nextLine(task);
}

} // namespace fits

} // namespace kordel
