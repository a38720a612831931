#pragma once
// The arithmetic of the spectrum window, free of widgets: Y display units,
// tick steps and tick lists, the reduction of channels to pixel columns, and
// the texts that are composed from core values (caption, device hint, energy
// hint). Everything here is pure, so it is tested on its own and used by the
// window and the benchmarks alike.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace display {

// Y display modes of a window and the display units of each: counts,
// 100 x log10(counts), 100 x sqrt(counts).
enum YMode { YLinear = 0, YLog = 1, YSqrt = 2 };
double toDisplay(double counts, int mode);
double toCounts(double display, int mode);

// ---- Ticks -------------------------------------------------------------------

struct TickStep {
    double major = 1;
    double minor = 0.2;
    int decimals = 0; // label decimals (the caller's value for ranges of 10 or more)
};

// Major step from the 1-2-5 series giving 3 to 6 major ticks over range,
// minor = major / 5. A non-finite or non-positive range counts as 1; the
// search is bounded.
TickStep niceTickStep(double range, int callerDecimals = 0);

// A tick at t is major when |t| / major lies within 0.01 of a whole number.
bool isMajorTick(double t, double major);

// Tick values at multiples of minor from the first at or above low, while
// below high. Empty for a non-finite or reversed span, a non-positive minor
// step, or more than maxTicks ticks (the caller's tables are bounded).
std::vector<double> tickValues(double low, double high, double minor, int maxTicks = 4096);

// Logarithmic axis: one tick per k x 10^e within the decades YMin/100 ..
// YMax/100, its row counted up from the plot bottom.
struct LogTick {
    double value = 0;
    int row = 0;
    int k = 1; // 1 decade (major, label, grid), 5 minor, others half
    bool label = false;
    bool grid = false;
};
std::vector<LogTick> logTicks(double yMin, double yMax, int plotHeight);

// ---- Columns -----------------------------------------------------------------

// One count of a spectrum's channel memory, which the driver's thread may be
// adding to while a window reads it: read as a relaxed atomic (a plain load
// on x86, never torn, and no data race in the language's terms).
inline int32_t liveCount(const int32_t *counts, int64_t k)
{
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(counts[k]))
        .load(std::memory_order_relaxed);
}

// Channels of one spectrum as read in one pass: pointer and length taken
// together, so that no read goes past the data the pointer covers. counts
// (and roiWords) hold the whole spectrum, or, in a copy of a part of it,
// the channels first .. first + held - 1.
struct ChannelSnapshot {
    const int32_t *counts = nullptr;
    const uint32_t *roiWords = nullptr; // may be null: no ROI overlay
    int32_t length = 0;                 // channels of the spectrum
    // The copy counts and roiWords point into, when they were copied (kept
    // as long as any copy of the snapshot).
    std::shared_ptr<const std::vector<int32_t>> kept = nullptr;
    int32_t first = 0; // the channel counts[0] holds
    int32_t held = -1; // channels held from first; -1: all of them
    bool valid() const { return counts && length > 0; }
    bool whole() const { return first == 0 && (held < 0 || held == length); }
    int32_t heldCount() const { return held < 0 ? length : held; }
    // Whether channel k is held.
    bool holds(int64_t k) const { return k >= first && k < int64_t(first) + heldCount(); }
    // Count k (a channel held).
    int32_t at(int64_t k) const { return liveCount(counts, k - first); }
};

// One pixel column: the lowest and highest count of its channels in display
// units, and the OR of their mark words (colour bits 0-23, peak bit 31).
struct Column {
    double min = 0;
    double max = 0;
    uint32_t marks = 0;
};

struct Decimation {
    std::vector<Column> columns; // columns 0 .. width
    double min = 0;              // over all columns (display units)
    double max = 0;
    bool empty = true;
};

// Sampling step of the classic reduction: max(1, round(channels per column /
// 50)), halves to even. The window does not sample (it scans every channel
// so that no narrow peak vanishes); the step is kept for comparison.
int samplingStep(double channelsPerColumn);

// Spreads channels first..last over width pixel columns (columns 0..width):
// column 0 covers first .. first + trunc(cpc), column i > 0 from the last
// channel of column i - 1 to first + trunc((i + 1) x cpc + 0.01), with cpc =
// (last - first) / width, so neighbours share their boundary channel. Every
// channel of a column is read (full minimum/maximum scan); every index is
// clamped to the snapshot's length. marks (may be empty) are ORed with the
// ROI words. The overall maximum starts at the first count + 3.
void decimate(const ChannelSnapshot &data, std::span<const uint32_t> marks, int32_t first,
              int32_t last, int width, int yMode, Decimation &out);

// Row of a value in a band: bottom - (v - yMin) / valuePerPixel - lift,
// clamped to top .. bottom - 1. A non-finite result gives bottom - 1.
inline int valueRow(double v, double yMin, double valuePerPixel, int top, int bottom, int lift)
{
    if (bottom - 1 < top)
        return top;
    const double r = bottom - (v - yMin) / valuePerPixel - lift;
    if (!(r == r) || r > 1e9 || r < -1e9)
        return r < -1e9 ? top : bottom - 1;
    const double lo = top, hi = bottom - 1;
    return static_cast<int>(r < lo ? lo : r > hi ? hi : r);
}

// Fills a rectangle of a 32-bit image (bits, bytes per line) with value.
void fillPixels(uint8_t *bits, std::ptrdiff_t stride, int left, int top, int width, int height,
                uint32_t value);

// ---- Fitted peaks ------------------------------------------------------------

// The last fit of an ROI as the core keeps it: the Gauss height, centroid
// and width, or the five Pearson VII parameters (P1 is the centroid), and the
// background kind n with its values A, B, D.
struct PeakFit {
    bool pearson = false;
    int kind = 0;
    double height = 0, centroid = 0, sigma = 0; // Gauss
    double p[5] = {};                           // Pearson
    double a = 0, b = 0, d = 0;
    // A fit is drawn for a positive Gauss height or a non-zero Pearson amplitude.
    bool drawn() const
    {
        return pearson ? p[0] != 0 && std::isfinite(p[0]) : height > 0 && std::isfinite(height);
    }
    double center() const { return pearson ? p[1] : centroid; }
    double amplitude() const { return pearson ? p[0] : height; }
};

// Peak value at distance x from the centroid (0 where the shape is undefined).
double peakValue(const PeakFit &fit, double x);

// The background of a fit: with kind n != 0, t = A / n and u = (B - A) /
// (n D) (u = 0 for D = 0) and bg(i) = t + u x (counts of the ROI from its
// left channel to i); with n = 0, t = A, u = B and bg(i) = i t + u. A
// Pearson fit has no background (t = u = 0).
struct Background {
    double t = 0, u = 0;
    bool cumulative = false;
};
Background fitBackground(const PeakFit &fit);

// The residual trace under the half-height line: for k = 0 .. (right -
// left) / 2 the channel pair j = left + 2k, j + 1; value = fit - data, the
// data less the background, both the pair's means. counts are clamped to
// the snapshot.
std::vector<double> fitResiduals(const PeakFit &fit, const ChannelSnapshot &data, int left,
                                 int right);

// ---- Texts -------------------------------------------------------------------

// Hint of the acquisition-state panel: the device model of a card-type letter
// (and flavour), then " :" and the serial number for every letter but U/u.
std::string cardHint(char letter, char flavour, const std::string &serial);

// Prefix of an acquisition mode in the caption ("PHA", "MCSADD", ...); empty
// for modes without a name. Mode 0 is the caller's ("Spectrum" text).
std::string modeName(int mode);

struct CaptionParts {
    int mode = 0;
    std::string spectrumText; // language text 29 for mode 0
    int window = 0, spectrum = 0, sub = 0;
    std::string name;
    int presetMode = 0;
    double presetTime = 0;
    int64_t presetCount = 0;
    int service1 = 0, service3 = 0, service4 = 0;
    bool networked = false;
    std::string netAddress;
    int netIndex = 0;
    // The instrument server's three texts in the order the core answers them
    // (instrument, channel, group): a non-empty first makes the caption show
    // the second and the third instead of the network index.
    std::string server, instrument, third;
    std::string simulationFile; // shown as " S:" + name when not empty
    std::string mark;           // shown last, after two blanks, when not empty
};
std::string captionText(const CaptionParts &p);

// The sub-spectrum a window shows, as its caption names it: the one being
// acquired into when the window follows it, else the one selected; always
// one the spectrum has (0 .. subSpectra - 1), as a selection made before the
// spectrum lost sub-spectra may lie beyond them.
int subSpectrumShown(bool followActual, int actual, int selected, int subSpectra);

// The energy hint "E=" with the non-zero calibration terms (CP1252: x³ and
// x² use the characters 0xB3 and 0xB2), e.g. "E=1.5x-2".
std::string energyHintText(double cubic, double quadratic, double linear, double offset);

} // namespace display
