// The NaI calculation against known truth: spectra of sources of known
// activity, made by the simulated instruments' source model (activities,
// emission probabilities, the efficiency curve of the table's ".FIT" file, a
// resolution curve, continua, dead time), evaluated by the main program's
// NAJCALC normal run; NAJCRES.TXT read back. Over 20 seeds each nuclide's
// pull (reported - true) / (reported error / coverage factor) has mean near
// 0 and deviation near 1, the absent nuclide stays below its detection limit,
// and that limit agrees with Currie's for the same background.
#include "naifixture.h"

#include "app/analysis/naiefficiency.h"
#include "driver/sim/sourcemodel.h"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

using namespace naitest;

constexpr int kTruthChannels = 2048;
constexpr double kRealSeconds = 1000;
constexpr double kCoverage = 3; // the calculation's default coverage factor
// The efficiency curve: log10 eff = a0 + a1 / E + a2 / E^2, and one standard
// deviation of each coefficient as a calibration would state it.
constexpr double kTrueA[3] = {-2.0, 300.0, -30000.0};
constexpr double kSigmaA[3] = {0.002, 2.0, 200.0};

double truthEfficiency(double e)
{
    return std::pow(10.0, kTrueA[0] + kTrueA[1] / e + kTrueA[2] / (e * e));
}

// The detector: 55 % of the width the calculation expects (its width limits
// are 0.5 to 1.8 times that).
double detectorFwhm55(double e) { return 0.55 * detectorFwhm(e); }

struct TruthSource {
    const char *name;
    double activity; // Bq; 0 for the nuclide that is absent
    std::vector<drv::sim::GammaLine> lines;
};

const std::vector<TruthSource> &truthSources()
{
    static const std::vector<TruthSource> s = {
        {"CS137", 400, {{661.657, 0.851}}},
        {"CO60", 300, {{1173.228, 0.9985}, {1332.492, 0.9998}}},
        {"K40", 3000, {{1460.82, 0.1066}}},
        {"MN54", 0, {{834.848, 0.99976}}},
    };
    return s;
}

drv::sim::SourceModel truthModel()
{
    drv::sim::SourceModel m;
    for (const TruthSource &s : truthSources())
        if (s.activity > 0)
            m.nuclides.push_back({s.name, s.activity, s.lines});
    m.efficiency = truthEfficiency;
    m.fwhmKeV = detectorFwhm55;
    m.comptonPerPeak = 2;
    m.backgroundCps = 100;
    m.backgroundFromKeV = 20;
    m.backgroundMeanKeV = 300;
    return m;
}

struct PullSpread {
    double mean = 0, sd = 0;
};

PullSpread spreadOf(const std::vector<double> &v)
{
    PullSpread s;
    for (double x : v)
        s.mean += x / static_cast<double>(v.size());
    for (double x : v)
        s.sd += (x - s.mean) * (x - s.mean) / static_cast<double>(v.size() - 1);
    s.sd = std::sqrt(s.sd);
    return s;
}

class NaiTruthTest : public NaiRunTest {
protected:
    // One measurement: the calibration's coefficients drawn around the true
    // ones (written as the table's ".FIT" file and as its DetectorEfficiency
    // values), a spectrum acquired from the true source, the normal run.
    std::vector<std::string> measure(uint64_t seed, double &liveTime)
    {
        std::mt19937_64 rng(seed);
        analysis::EfficiencyModel calibrated;
        calibrated.model = 2;
        calibrated.degree = 2;
        for (int i = 0; i < 3; ++i) {
            calibrated.a[i] = std::normal_distribution<double>(kTrueA[i], kSigmaA[i])(rng);
            calibrated.s[i] = 3 * kSigmaA[i]; // the file holds three standard deviations
        }
        const std::string fit = nucdb::dataDir() + "NAITRUTH.FIT";
        EXPECT_TRUE(analysis::writeFitFile(fit, calibrated));
        const analysis::FitFileRead stored = analysis::readFitFile(fit);
        EXPECT_TRUE(stored.complete);
        std::vector<nucdb::NuclideLine> table;
        for (const TruthSource &s : truthSources())
            for (const drv::sim::GammaLine &l : s.lines)
                table.push_back(line(s.name, l.energyKeV, 100 * l.intensity,
                                     100 * stored.model.efficiency(l.energyKeV), true));
        writeTable("NAITRUTH", table);

        drv::sim::GeneratorSettings converter;
        converter.channels = kTruthChannels;
        converter.keVPerChannel = kKeVPerChannel;
        converter.deadTimeUs = 5;
        converter.seed = seed * 7919 + 1;
        drv::sim::PulseHeightGenerator gen = drv::sim::sourceGenerator(truthModel(), converter);
        std::vector<uint16_t> events;
        gen.generate(static_cast<int64_t>(kRealSeconds * 1000), events);
        std::vector<int32_t> counts(kTruthChannels, 0);
        for (uint16_t ch : events)
            ++counts[ch];
        SetSpectrumLength(0, kSpec, kTruthChannels);
        SetEnergyCalibration(kSpec, 0, 0, kKeVPerChannel, 0);
        for (int ch = 0; ch < kTruthChannels; ++ch)
            SetChannel(0, kSpec, ch, counts[static_cast<size_t>(ch)]);
        liveTime = kRealSeconds * gen.liveFraction();
        SetRealTime(0, kSpec, kRealSeconds);
        SetLifeTime(0, kSpec, liveTime);
        SpecifyStopDateTime(kSpec, stopDay);
        const double zero[6] = {0, 0, 0, 0, 0, 0};
        SetEfficiencyParameters(kSpec, zero, zero);
        EXPECT_TRUE(najcalc("-s=12 -d=NAITRUTH"));
        return results();
    }
};

TEST_F(NaiTruthTest, ActivitiesErrorsAndLimitsOverTwentySeeds)
{
    shell::QumaWin &w = start();
    w.show();
    pump();
    // NAI_TRUTH_SEEDS gives a larger run for the pull report.
    const char *more = std::getenv("NAI_TRUTH_SEEDS");
    const int seeds = more ? std::max(20, std::atoi(more)) : 20;
    std::map<std::string, std::vector<double>> pulls;
    int absentBelowLimit = 0, fittedNoise = 0;
    std::vector<double> limitRatios;
    for (int seed = 1; seed <= seeds; ++seed) {
        double liveTime = 0;
        const std::vector<std::string> lines = measure(static_cast<uint64_t>(seed), liveTime);
        for (const TruthSource &s : truthSources()) {
            const std::string *summary = findLine(lines, std::string("NUCLID=") + s.name + " NET=");
            ASSERT_NE(summary, nullptr) << s.name << " seed " << seed;
            auto v = pairs(*summary);
            if (s.activity > 0) {
                ASSERT_NE(v["NET"].substr(0, 1), "<") << s.name << " seed " << seed;
                const double error = std::stod(v["ERROR"]) / kCoverage;
                ASSERT_GT(error, 0);
                pulls[s.name].push_back((std::stod(v["NET"]) - s.activity) / error);
                continue;
            }
            absentBelowLimit += v["NET"].substr(0, 1) == "<";
            // Currie: L_D = 2.71 + 4.65 sqrt(B) counts, B the background in
            // the window the calculation integrates (1.5 expected widths on
            // each side less two channels), as activity. When a Gauss fit
            // takes a fluctuation for a peak, the limit also carries the
            // variance of the integration's background estimate: only the
            // runs whose line was rejected compare with B alone.
            if (std::stod(v["NETCOUNTS"]) != 0) {
                ++fittedNoise;
                continue;
            }
            const double e = s.lines[0].energyKeV, p = s.lines[0].intensity;
            const double width = detectorFwhm(e);
            const int left = static_cast<int>(std::lround((e - 1.5 * width) / kKeVPerChannel + 2));
            const int right = static_cast<int>(std::lround((e + 1.5 * width) / kKeVPerChannel - 2));
            const std::vector<drv::sim::SpectrumPiece> pieces = drv::sim::sourcePieces(truthModel());
            double rate = 0;
            for (const auto &piece : pieces)
                rate += piece.weight;
            const std::vector<double> prob =
                drv::sim::channelProbabilities(pieces, kTruthChannels, kKeVPerChannel, 0);
            double background = 0;
            for (int ch = left; ch <= right; ++ch)
                background += prob[static_cast<size_t>(ch)] * rate * liveTime;
            const double currie =
                (2.71 + 4.65 * std::sqrt(background)) / (p * truthEfficiency(e) * liveTime);
            limitRatios.push_back(std::stod(v["NWG"]) / currie);
        }
    }
    std::printf("%-8s %8s %8s\n", "nuclide", "mean", "sd");
    for (const auto &[name, v] : pulls) {
        const PullSpread s = spreadOf(v);
        std::printf("%-8s %8.3f %8.3f\n", name.c_str(), s.mean, s.sd);
        EXPECT_LT(std::abs(s.mean), 0.5) << name;
        EXPECT_GT(s.sd, 0.7) << name;
        EXPECT_LT(s.sd, 1.4) << name;
    }
    const PullSpread ratio = spreadOf(limitRatios);
    std::printf("absent below its limit in %d of %d runs; a fit on noise in %d; limit / Currie "
                "%.3f (sd %.3f)\n",
                absentBelowLimit, seeds, fittedNoise, ratio.mean, ratio.sd);
    EXPECT_GE(absentBelowLimit, 0.95 * seeds);
    EXPECT_LE(fittedNoise, 0.1 * seeds);
    for (double r : limitRatios) {
        EXPECT_GT(r, 0.5);
        EXPECT_LT(r, 2.0);
    }
}

} // namespace
