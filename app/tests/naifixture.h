#pragma once
// Spectra, nuclide tables and result files for the NaI calculation's tests.
#include "shellfixture.h"

#include "app/analysis/naicalc.h"
#include "app/analysis/naiform.h"
#include "include/Qumaint32.h"
#include "nucdb/nuclidetable.h"
#include "platform/dde.h"

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>

namespace naitest {

using namespace shelltest;

constexpr int kSpec = 12;
constexpr double kLiveTime = 1000;
constexpr double kKeVPerChannel = 2;

// Expected peak width (FWHM, keV) of the detector the calculation assumes.
inline double detectorFwhm(double e) { return 1.84542 * std::sqrt(e) - 2.38935; }

struct Peak {
    double energy, area;
};

// A spectrum of 2048 channels at 2 keV per channel: a flat background and
// Gaussian peaks with the detector's width, stopped on 'stopDay'.
inline void writeSpectrum(int spec, const std::vector<Peak> &peaks, double background,
                          double stopDay)
{
    const int length = 2048;
    SetSpectrumLength(0, spec, length);
    SetEnergyCalibration(spec, 0, 0, kKeVPerChannel, 0); // cubic coefficient first
    for (int ch = 0; ch < length; ++ch) {
        double v = background;
        for (const Peak &p : peaks) {
            const double sigma = detectorFwhm(p.energy) / 2.355 / kKeVPerChannel;
            const double x = (ch - p.energy / kKeVPerChannel) / sigma;
            v += p.area / (sigma * std::sqrt(2 * std::numbers::pi)) * std::exp(-0.5 * x * x);
        }
        SetChannel(0, spec, ch, static_cast<int32_t>(std::lround(v)));
    }
    SetLifeTime(0, spec, kLiveTime);
    SpecifyStopDateTime(spec, stopDay);
    const double zero[6] = {0, 0, 0, 0, 0, 0};
    SetEfficiencyParameters(spec, zero, zero);
}

// A nuclide table in the test's nuclide folder (replaced when it exists).
inline void writeTable(const std::string &name, const std::vector<nucdb::NuclideLine> &lines)
{
    std::filesystem::remove(nucdb::dataDir() + name + ".db");
    auto table = nucdb::NuclideTable::create(name);
    ASSERT_TRUE(table);
    for (const nucdb::NuclideLine &l : lines)
        ASSERT_TRUE(table->insert(l));
}

inline nucdb::NuclideLine line(const char *name, double energy, double probability,
                               double efficiency, bool test, double halfLife = 9.49e8,
                               double limit = 0)
{
    nucdb::NuclideLine l;
    l.nuclideName = name;
    l.peakEnergy = energy;
    l.decayProbability = probability;
    l.detectorEfficiency = efficiency;
    l.test = test;
    l.hlt = halfLife;
    l.activityLimit = limit;
    return l;
}

inline std::vector<std::string> fileLines(const std::string &path)
{
    std::vector<std::string> out;
    std::ifstream in(path, std::ios::binary);
    for (std::string l; std::getline(in, l);) {
        EXPECT_TRUE(!l.empty() && l.back() == '\r') << "line without CR LF: " << l;
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        out.push_back(l);
    }
    return out;
}

// KEY=value pairs of the lines that start with 'first' (e.g. "NUCLID=CS137
// NET="), or of the line holding 'first' when it names a summary key.
inline std::map<std::string, std::string> pairs(const std::string &line)
{
    std::map<std::string, std::string> out;
    std::istringstream words(line);
    for (std::string w; words >> w;)
        if (const size_t eq = w.find('='); eq != std::string::npos)
            out[w.substr(0, eq)] = w.substr(eq + 1);
    return out;
}

inline const std::string *findLine(const std::vector<std::string> &lines, const std::string &prefix,
                                   const std::string &contains = {})
{
    for (const std::string &l : lines)
        if (l.rfind(prefix, 0) == 0 && l.find(contains) != std::string::npos)
            return &l;
    return nullptr;
}

class NaiRunTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        stopDay = analysis::toDayNumber(2026, 3, 1, 12, 0, 0);
        // The source lists and fitted curves an earlier test of the process
        // wrote: the calibration window offers the first source list it finds.
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(nucdb::dataDir(), ec)) {
            const std::string ext = QString::fromStdString(e.path().extension().string())
                                        .toUpper()
                                        .toStdString();
            if (ext == ".PAR" || ext == ".FIT")
                std::filesystem::remove(e.path(), ec);
        }
    }
    // A calculation window that a failed test left open would refuse the
    // next test's calculation (one at a time) when the tests share a process.
    void TearDown() override
    {
        if (analysis::NaiForm *form = analysis::NaiForm::instance()) {
            form->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            delete analysis::NaiForm::instance();
        }
        ShellTest::TearDown();
    }
    // Sends the NAJCALC macro and waits until the form has gone.
    bool najcalc(const std::string &commandLine, bool waitForClose = true)
    {
        auto client = platform::DdeClient::connect("winquma32", "Najcalccommand");
        EXPECT_TRUE(client);
        if (!client)
            return false;
        const bool accepted = client->execute(std::vector<std::string>{"najcalc", commandLine});
        if (waitForClose) {
            EXPECT_TRUE(pumpUntil([] { return analysis::NaiForm::instance() == nullptr; }, 5000));
        }
        return accepted;
    }
    std::vector<std::string> results() { return fileLines(configDir() + "NAJCRES.TXT"); }
    double stopDay = 0;
};

} // namespace naitest
