#include "app/analysis/naipeaks.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "app/analysis/naitrace.h"
#include "base/fitting.h"
#include "include/Qumafit32.h"
#include "include/Qumaint32.h"
#include "platform/module.h"
#include "platform/spectrumlayout.h"

namespace analysis {

namespace {

int roundEven(double v) { return static_cast<int>(std::lrint(v)); }

// The peak-fit library's Gauss fit, bound at first use; nullptr when the
// library is not installed (the lines are then measured by integration).
decltype(&::GaussFit) gaussFitEntry()
{
    static std::once_flag once;
    static std::unique_ptr<platform::Module> module;
    static decltype(&::GaussFit) entry = nullptr;
    std::call_once(once, [] {
        module = platform::Module::load("Qumafit32");
        if (module)
            entry = module->function<decltype(&::GaussFit)>("GaussFit");
    });
    return entry;
}

struct Fit {
    double height = 0, centroid = 0, centroidEnergy = 0, sigma = 0, sigmaEnergy = 0, net = 0,
           gross = 0, background0 = 0, background1 = 0;
};

bool gaussFit(int spec, int left, int right, int background, Fit &f)
{
    const auto fit = gaussFitEntry();
    if (!fit)
        return false;
    double shape = 5.0;
    f.background0 = f.background1 = 0;
    return fit(spec, left, right, &f.height, &f.centroid, &f.centroidEnergy, &f.sigma,
               &f.sigmaEnergy, &shape, &f.net, &f.gross, &f.background0, &f.background1,
               background) == 1;
}

// Variance of a fitted net area from the counting statistics of the fit's
// window: the Gaussian (height, centroid, sigma; its content over each
// channel) on the linear background, each channel Poisson with the fitted
// content as its mean. The area H sigma sqrt(2 pi) shares the window with
// the background, so its variance exceeds the gross counts wherever the
// background under the peak is not negligible or the window is narrow.
// 0 when the information matrix is singular.
double fittedNetVariance(const Fit &f, int left, int right)
{
    const double H = f.height, c = f.centroid, s = f.sigma;
    if (!(s > 0) || !(H > 0) || right - left < 5)
        return 0;
    const double root2pi = std::sqrt(2 * M_PI);
    base::Matrix info = base::makeMatrix(5, 5);
    for (int ch = left; ch <= right; ++ch) {
        const double x = ch + 0.5;
        const double a = (x - 0.5 - c) / s, b = (x + 0.5 - c) / s;
        const double content = 0.5 * (std::erfc(-b / M_SQRT2) - std::erfc(-a / M_SQRT2));
        const double ea = std::exp(-0.5 * a * a), eb = std::exp(-0.5 * b * b);
        const double d[5] = {s * root2pi * content, H * (ea - eb),
                             H * (root2pi * content + a * ea - b * eb), 1, x};
        const double mean = H * s * root2pi * content + f.background0 + f.background1 * x;
        const double w = 1 / std::max(mean, 1.0);
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k)
                info[j][k] += d[j] * d[k] * w;
    }
    base::Matrix rhs = base::makeMatrix(5, 1);
    if (!base::gaussJordan(info, 5, rhs, 1))
        return 0;
    const double g[5] = {s * root2pi, 0, H * root2pi, 0, 0};
    double variance = 0;
    for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 5; ++k)
            variance += g[j] * info[j][k] * g[k];
    return std::isfinite(variance) && variance > 0 ? variance : 0;
}

} // namespace

double estimateFwhm(double energy, bool calibrated)
{
    double w = 0;
    if (calibrated) {
        w = 1.84542 * std::sqrt(energy) - 2.38935;
        naiTrace("Energy= %.2f, t1= %s", energy, formatTraceExponent(w, 5).c_str());
    } else {
        w = 2.5 * std::sqrt(energy);
    }
    return std::max(w, 6.0);
}

double peakWidthChannels(int spec, double channel, double factor)
{
    const double e = ChannelToEnergy(spec, roundEven(channel));
    double width = 0;
    if (e > 0)
        width = channel - EnergyToChannel(spec, e - (1.84542 * std::sqrt(e) - 2.38935));
    else
        width = 1.8 * std::sqrt(std::max(channel, 0.0));
    if (width < 6)
        width = 6;
    return width * factor;
}

double convolveAt(const std::vector<double> &data, int centre, double width, double range, int last)
{
    const int lo = std::max(0, roundEven(centre - width * range));
    const int hi = std::min(last, roundEven(centre + width * range));
    if (hi < lo || width == 0)
        return 0;
    const double s2 = width * width;
    double sum = 0;
    for (int i = lo; i <= hi && i < static_cast<int>(data.size()); ++i)
        sum += std::exp(-(centre - i) * double(centre - i) / s2) * ((i - centre) / s2) *
               data[size_t(i)];
    return 100 * sum;
}

int integratePeak(const PeakContext &c, double energy, PeakMeasure &m)
{
    const int spec = c.spectrum;
    const double w = estimateFwhm(energy, c.calibrated);
    m.fwhmMin = w / 2;
    m.fwhmMax = 1.8 * w;
    const double leftE = energy - 1.5 * w, rightE = energy + 1.5 * w;
    if (m.left == 0)
        m.left = roundEven(EnergyToChannel(spec, leftE) + 2);
    if (m.right == 0)
        m.right = roundEven(EnergyToChannel(spec, rightE) - 2);
    naiTrace("After CalcWidth: Width= %.2f, LeftE= %.2f, RightE= %.2f,Left= %.2f, Right= %.2f, "
             "FwhmMin= %.2f, FwhmMax= %.2f",
             w, leftE, rightE, m.left, m.right, m.fwhmMin, m.fwhmMax);
    const int length = GetSpectrumLength(0, spec);
    if (m.left < 0)
        m.left = 0;
    if (m.right >= length)
        m.right = length - 1;
    if (m.left >= m.right)
        return 0;

    IntegrateSpectrum(spec, c.window, roundEven(m.left), roundEven(m.right), c.backgroundSpectrum,
                      -1);
    double centroidChannel = 0, background = 0, fwhmChannels = 0, fwtm = 0, fwtmE = 0,
           leftEnergy = 0, rightEnergy = 0;
    GetIntegResult(c.window, &centroidChannel, &m.centroid, &m.net, &m.gross, &background,
                   &fwhmChannels, &m.fwhm, &fwtm, &fwtmE, &m.left, &leftEnergy, &m.right,
                   &rightEnergy, &m.backgroundVariance);
    m.rawGross = m.gross;
    int result = 1;
    naiTrace("After GetIntegResult: NET=%.2f GROS=%.2f L=%.2f R=%.2f Centroid=%.2f Peak=%.2f "
             "Fwhme=%.2f",
             m.net, m.gross, m.left, m.right, m.centroid, energy, m.fwhm);

    const double integrationLeft = m.left, integrationRight = m.right;
    Fit first;
    first.centroid = centroidChannel;
    first.sigma = m.net != 0 ? fwhmChannels / 2.355 : 0.8 * w / 2.355;
    const int fitLeft = roundEven(EnergyToChannel(spec, m.centroid - 1.3 * w));
    const int fitRight = roundEven(EnergyToChannel(spec, m.centroid + 1.3 * w));
    if (gaussFit(spec, fitLeft, fitRight, c.backgroundSpectrum, first)) {
        result = 2;
        m.centroid = first.centroidEnergy;
        m.net = first.net;
        m.gross = first.gross;
        m.fwhm = 2.355 * first.sigmaEnergy;
        if (m.fwhm / w > 1.3) {
            first.sigmaEnergy = w / 2.355;
            m.fwhm = w;
        }
        m.left = fitLeft;
        m.right = fitRight;
        m.netVariance = fittedNetVariance(first, fitLeft, fitRight);
        naiTrace("After 1. GaussFit:bGauss=%d NET=%.2f GROS=%.2f L=%.2f R=%.2f Centroid=%.2f "
                 "Peak=%.2f FwhmE=%.2f",
                 1, m.net, m.gross, m.left, m.right, m.centroid, energy, m.fwhm);
        const double secondLeft = std::trunc(EnergyToChannel(spec, m.centroid - 1.3 * m.fwhm)) + 2;
        const double secondRight = std::trunc(EnergyToChannel(spec, m.centroid + 1.3 * m.fwhm)) - 2;
        naiTrace("After 1. GaussFit new parameters : L=%.2f R=%.2f Centroid=%.2f Fwhm=%.2f "
                 "LE=%.2f RE=%.2f",
                 secondLeft, secondRight, m.centroid, m.fwhm, m.centroid - 1.2 * m.fwhm,
                 m.centroid + 1.2 * m.fwhm);
        Fit second = first;
        if (gaussFit(spec, int(secondLeft), int(secondRight), c.backgroundSpectrum, second)) {
            result = 3;
            m.backgroundVariance = 0;
            m.centroid = second.centroidEnergy;
            m.net = second.net;
            m.gross = second.gross;
            m.fwhm = 2.355 * second.sigmaEnergy;
            m.left = secondLeft;
            m.right = secondRight;
            m.netVariance = fittedNetVariance(second, int(secondLeft), int(secondRight));
            naiTrace("After 2. GaussFit:bGauss=%d NET=%.2f GROS=%.2f L=%.2f R=%.2f "
                     "Centroid=%.2f Peak=%.2f FwhmE=%.2f",
                     1, m.net, m.gross, m.left, m.right, m.centroid, energy, m.fwhm);
        }
    } else {
        m.left = integrationLeft;
        m.right = integrationRight;
    }

    if (c.backgroundSpectrum > 0) {
        m.netVariance = 0; // the background spectrum's share is not in the fit's variance
        const int b = c.backgroundSpectrum;
        IntegrateSpectrum(b, b, roundEven(m.left), roundEven(m.right), 0, -1);
        double v[14] = {};
        GetIntegResult(b, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                       &v[10], &v[11], &v[12], &v[13]);
        m.backgroundGross = v[3];
        m.left = roundEven(v[9]);
        m.right = roundEven(v[11]);
        m.rawGross += m.backgroundGross * c.backgroundFactor;
    }
    return result;
}

bool findConvolutionPeak(int start, int end, const std::vector<double> &C,
                         const std::vector<double> &T, int &pos, double &value, double &left,
                         double &right)
{
    const int last = std::min(end, static_cast<int>(C.size()) - 1);
    double minimum = 0;
    int position = start;
    int k = start;
    bool turned = false;
    for (; k <= last; ++k) {
        if (C[size_t(k)] < minimum) {
            minimum = C[size_t(k)];
            position = k;
            continue;
        }
        turned = true;
        break;
    }
    if (!turned || T[size_t(position)] <= minimum)
        return false;
    pos = position;
    value = -minimum;
    for (int s = k; s >= 1; --s)
        if (C[size_t(s)] <= 0 && C[size_t(s - 1)] > 0) {
            left = (s - 1) - C[size_t(s - 1)] / (C[size_t(s)] - C[size_t(s - 1)]);
            break;
        }
    for (int s = k; s <= last; ++s) {
        if (s == last) {
            right = last;
            break;
        }
        if (C[size_t(s)] > 0 && C[size_t(s - 1)] <= 0) {
            right = (s - 1) - C[size_t(s - 1)] / (C[size_t(s)] - C[size_t(s - 1)]);
            break;
        }
    }
    return true;
}

namespace {

// Writes values[first..] into channels first.. of spectrum spec, in the
// layout in place when they are written and never beyond its length: the
// driver may give the spectrum another length on its own thread at any time
// (an instrument's refresh), and a shorter layout has its ROI cells where
// the channels were.
void writeChannels(int spec, const std::vector<int32_t> &values, size_t first)
{
    int32_t *channels = nullptr;
    size_t length = 0;
    platform::writeInLayout(
        [&] {
            channels = GetSpectrumAddress(spec);
            length = channels ? size_t(std::max(GetSpectrumLength(0, spec), 0)) : 0;
            return channels != nullptr;
        },
        [&] {
            for (size_t i = first; i < std::min(values.size(), length); ++i)
                channels[i] = values[i];
        });
}

} // namespace

std::vector<ConvolutionPeak> startGaussConvolution(int spec, int convolutionSpectrum)
{
    std::vector<ConvolutionPeak> peaks;
    const int length = GetSpectrumLength(0, spec);
    const int32_t *counts = GetSpectrumAddress(spec);
    if (!counts || length < 3)
        return peaks;
    const int n = length - 2;
    // The convolution and the threshold for their spectra, written once
    // they are done.
    std::vector<int32_t> convOut(size_t(n) + 1), thresholdOut(size_t(n) + 1);
    auto clamp32 = [](double v) {
        return static_cast<int32_t>(std::clamp(std::nearbyint(v), -2147483648.0, 2147483647.0));
    };
    std::vector<double> d(size_t(n) + 1), conv(size_t(n) + 1), threshold(size_t(n) + 1);
    double grosSum = 0;
    for (int i = 0; i <= n; ++i) {
        d[size_t(i)] = counts[i];
        grosSum += counts[i];
    }
    const double liveTime = GetLifeTime(0, spec);
    naiTrace("GrosSum= %.2f", grosSum);
    naiTrace("LiveTime= %.2f", liveTime);
    double s = peakWidthChannels(spec, 1, 0.7);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i <= n; ++i) {
            conv[size_t(i)] = convolveAt(d, i, s, 1.5, n);
            s = peakWidthChannels(spec, i, 0.7);
        }
        d = conv;
    }
    for (int i = 0; i <= n; ++i) {
        const double v = 0.0009 * conv[size_t(i)] * s / std::sqrt(18.8495562);
        convOut[size_t(i)] = clamp32(v);
        conv[size_t(i)] = v;
        s = peakWidthChannels(spec, i, 0.7);
    }
    const double rate = grosSum / (liveTime > 0 ? liveTime : 1.0);
    naiTrace("Rate= %.2f Ln= %.2f", rate, rate > 0 ? std::log(rate) : 0.0);
    const double cpsFactor = rate > 0 ? -5 * std::log(rate) - 5.3 : 0.0;
    naiTrace("CPSFact= %.2f", cpsFactor);
    double noise = 0;
    for (int i = 1; i <= n; ++i) {
        if (counts[i] > 0)
            noise = 0.1 * std::sqrt(double(counts[i])) + 0.9 * noise;
        threshold[size_t(i)] = cpsFactor * noise * peakWidthChannels(spec, i, 0.7) / std::sqrt(i);
        thresholdOut[size_t(i)] = clamp32(threshold[size_t(i)]);
    }
    if (convolutionSpectrum > 0) {
        writeChannels(convolutionSpectrum, convOut, 0);
        // Channel 0 of the threshold is never written.
        writeChannels(convolutionSpectrum + 1, thresholdOut, 1);
    }
    double left = 0, right = 0;
    int i = 1;
    while (i < n) {
        if (conv[size_t(i)] < 0 && conv[size_t(i - 1)] >= 0) {
            ConvolutionPeak p;
            double value = 0;
            if (findConvolutionPeak(i, n, conv, threshold, p.pos, value, left, right)) {
                p.area = value * 2.7737;
                p.left = left;
                p.right = right;
                p.width = right - left;
                p.widthCalc = peakWidthChannels(spec, p.pos, 0.7);
                naiTrace("Peak at %d Value=%.2f L=%.2f R=%.2f W=%.2f WCalc=%.2f", p.pos, p.area,
                         p.left, p.right, p.width, p.widthCalc);
                peaks.push_back(p);
                // Always forward, even when the right edge lies behind.
                i = std::max(i + 1, roundEven(right + 0.5));
                continue;
            }
        }
        ++i;
    }
    return peaks;
}

} // namespace analysis
