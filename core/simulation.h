#pragma once
// Spectrum simulation of device-less ports (card letter 'U'): a port started
// with a template file gets counts drawn from the template's channel contents
// at the template's count rate, while its real, live and dead times run on.
//
// One simulation thread per process. It draws each count in O(log n) from a
// cumulative-sum tree over the template, adds it to the shared channel with an
// atomic add, paces itself on platform::clock() (bounded sleeps, never a busy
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

namespace core::sim {

// A template file: a channel count, the times it was taken in and the counts
// of channels 0..length (length + 1 values, as many as the file gives).
struct Template {
    int length = 0;
    double realTime = 30.0;   // seconds
    double liveTime = 0.0;    // seconds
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

QUMA_EXPORT void SimulateSpectrumAcquisition(const char *TemplateFile, int32_t Spec);
QUMA_EXPORT void GetSimulateSpectrumName(char *Dest, int32_t Spec);
QUMA_EXPORT void StartSpectrumSimulation(const char *TemplateFile, int32_t Port);
