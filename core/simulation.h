#pragma once
// Spectrum simulation of device-less ports (card letter 'U'): a port started
// with a template file gets counts drawn from the template's channel contents
// at the template's count rate, while its real, live and dead times run on.
//
// One simulation thread per process. It draws each count in O(1) from the
// template (TemplateDraw), counts it in a histogram of its own that it adds to
// the shared channels at every time update (every 0.1 s), paces itself on platform::clock() (bounded sleeps, never a busy
// wait) and stops when the template is used up, its run time is over, the
// port is stopped or the library is closing. ClearSpectrum on the simulated
// port restarts the run's clock through an atomic flag the thread takes at its
// next time update (every 0.1 s).
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "base/export.h"
#include "base/fastrandom.h"
#include "include/Qumaint32.h"

namespace core::sim {

// A template file: a channel count, the times it was taken in and the counts
// of channels 0..length (length + 1 values, as many as the file gives).
struct Template {
    int length = 0;
    double realTime = 30.0; // seconds
    double liveTime = 0.0;  // seconds
    std::vector<double> values;
    double sum = 0;
};

// Reads a template. nullopt when the header gives no positive "LENGTH" or a
// piece of the counts is no number (reason says which).
std::optional<Template> parseTemplate(std::istream &in, std::string *reason = nullptr);

// Cumulative sums over non-negative values: find(r) gives the first index
// whose running sum from index 0 reaches r (size() - 1 when none does); both
// find and add take O(log n).
class CountTree {
public:
    explicit CountTree(const std::vector<double> &values);
    size_t size() const { return n; }
    double total() const { return sum; }
    double value(size_t i) const { return values[i]; }
    void add(size_t i, double delta);
    size_t find(double r) const;

private:
    size_t n = 0;
    size_t topBit = 1;
    double sum = 0;
    std::vector<double> values;
    std::vector<double> tree; // 1-based Fenwick tree
};

// Draws the counts of a template one by one without putting them back: each
// draw takes a channel with probability (its count left) / (all counts
// left) and takes one count from it (a fraction below one counts as one), so
// that drawing until empty() uses the template up exactly. A draw costs O(1)
// on average: a Walker alias table over the counts left when it was built
// picks a channel, which is kept with probability left / (left at the
// build); the table is built again once half of its counts are used.
class TemplateDraw {
public:
    TemplateDraw(const std::vector<double> &values, uint64_t seed);
    bool empty() const { return nonzero == 0; }
    double left(size_t i) const { return left_[i]; }
    // The channel of the next count; empty() must be false.
    size_t draw();

private:
    void build();

    std::vector<double> left_;   // counts left per channel
    std::vector<double> atBuild; // counts left when the table was built
    std::vector<double> prob;    // Walker table: keep the column's own channel
    std::vector<uint32_t> alias; // ... else take this one
    double builtSum = 0, used = 0;
    size_t nonzero = 0;
    base::FastRandom rng;
};

// Starts a run of a template on a port (see StartSpectrumSimulation).
void start(const std::string &templateFile, int port);
// ClearSpectrum's hook: restarts the clock of a run on Port or Spec.
void restartClock(int port, int spec);
// True while a simulation thread runs in this process.
bool running();
// The port a running simulation serves (0 when none runs).
int runningPort();
// Asks a running thread to stop and waits for it (library unload, tests).
void stop();
// Waits until the thread has ended by itself; false after timeoutMs of real
// time (tests).
bool waitForEnd(int timeoutMs);

} // namespace core::sim
