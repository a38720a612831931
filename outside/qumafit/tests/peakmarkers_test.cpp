// The markers the library's peak search leaves in the core's spectra, judged
// against the simulated instruments' own source model: spectra of the
// installation's source (Cs-137, Co-60 and K-40; 0.4 keV per channel, 45 keV
// at 662 keV) as the cards of 8,192 and 2,048 channels record it at 3,000,
// 15,000 and 60,000 counts per second, each channel drawn from the Poisson
// distribution of its exact expected content (the shape the pulse-height
// generator draws its events from). Each line's centroid and significance are
// worked out here from the counts: over the line's true FWHM on each side,
// the count-weighted mean of its counts above the model's other pieces, and
// those counts over the standard deviation of all counts there.
//
// At every sensitivity of the menu up to 2.0 each clear line (10 standard
// deviations and more) has a marker that holds its centroid. A strong wide
// line used to lose it to the noise its top and flanks show to the narrow
// widths between the wide width's positions: such marks, found in another
// order than their centroids, cut the line's own marker down to a few
// channels beside its centre. At 2.0 no marker lies over an almost empty
// stretch (no line, less than a tenth of a count per channel expected):
// above the highest line a handful of stray counts used to pass the wide
// widths' lowered threshold as a peak hundreds of channels wide.
#include "core/roi.h"
#include "core/tests/fake_spectra.h"
#include "driver/sim/phagen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "include/Qumafit32.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

constexpr int32_t kMarkerColour = static_cast<int32_t>(0x80000000u);

struct CardSpectrum {
    const char *card;
    int channels;
    double countsPerSecond;
    double seconds;
};

// A line of the model as it lies on a card's channels.
struct ModelLine {
    double energyKeV = 0;
    double centre = 0, fwhm = 0;  // channels
    std::vector<double> expected; // its counts per channel
};

// The model of one card spectrum: every channel's expected counts, and each
// line's share of them.
struct Model {
    std::vector<double> expected;
    std::vector<ModelLine> lines;
};

Model modelOf(const CardSpectrum &s)
{
    drv::sim::GeneratorSettings g;
    g.channels = s.channels;
    g.keVPerChannel = 0.4;
    g.fwhmAt662KeV = 45;
    g.peakFraction = 0.35;
    g.backgroundFraction = 0.1;
    g.lines = drv::sim::parseNuclides("Cs137,Co60,K40");
    const std::vector<drv::sim::SpectrumPiece> pieces = drv::sim::spectrumPieces(g);
    const double events = s.countsPerSecond * s.seconds;
    Model m;
    m.expected.assign(static_cast<size_t>(s.channels), 0.0);
    double total = 0;
    for (const drv::sim::SpectrumPiece &p : pieces)
        total += p.weight;
    for (const drv::sim::SpectrumPiece &p : pieces) {
        std::vector<double> own =
            drv::sim::channelProbabilities({p}, s.channels, g.keVPerChannel, 0);
        for (double &v : own)
            v *= events * p.weight / total;
        for (size_t i = 0; i < own.size(); ++i)
            m.expected[i] += own[i];
        const double centre = p.centre / g.keVPerChannel;
        const double fwhm = p.sigma * 2.3548 / g.keVPerChannel;
        if (p.kind == drv::sim::SpectrumPiece::Gauss && centre + 2 * fwhm < s.channels)
            m.lines.push_back({p.centre, centre, fwhm, std::move(own)});
    }
    return m;
}

struct Marker {
    int left, right;
};

class PeakMarkers : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnableFWHMFromCalib(false);
        EnableNewPeakSearch(true);
    }
    std::vector<Marker> markers(int spec)
    {
        std::vector<Marker> list;
        for (int roi = 1; roi < 128; ++roi) {
            int32_t left = 0, right = 0, colour = 0;
            if (GetRoiInfo(spec, roi, &left, &right, &colour) && colour == kMarkerColour)
                list.push_back({left, right});
        }
        return list;
    }
    coretest::FakeSpectra spectra;
};

TEST_F(PeakMarkers, EveryLineHoldsItsCentroidAndNoMarkerLiesOverAnEmptyStretch)
{
    const CardSpectrum cards[] = {
        {"8192 channels", 8192, 3000, 10},   {"8192 channels", 8192, 3000, 60},
        {"8192 channels", 8192, 3000, 300},  {"8192 channels", 8192, 15000, 10},
        {"8192 channels", 8192, 15000, 60},  {"8192 channels", 8192, 15000, 300},
        {"8192 channels", 8192, 60000, 10},  {"8192 channels", 8192, 60000, 60},
        {"8192 channels", 8192, 60000, 300}, {"2048 channels", 2048, 3000, 60},
        {"2048 channels", 2048, 15000, 60},  {"2048 channels", 2048, 60000, 60},
    };
    constexpr int kDraws = 4;
    constexpr double kClearLine = 10;    // standard deviations
    constexpr double kAlmostEmpty = 0.1; // expected counts per channel
    constexpr double kEmptyFrom = 2.0;   // the sensitivity from which it is checked
    int lineCases = 0, emptyChecks = 0;
    for (const CardSpectrum &card : cards) {
        const Model model = modelOf(card);
        const int len = card.channels;
        for (int draw = 0; draw < kDraws; ++draw) {
            std::mt19937_64 rng(1000u * static_cast<unsigned>(draw + 1) +
                                static_cast<unsigned>(card.countsPerSecond * card.seconds));
            std::vector<int32_t> counts(static_cast<size_t>(len));
            for (int i = 0; i < len; ++i)
                counts[i] = std::poisson_distribution<int32_t>(model.expected[i])(rng);
            spectra.set(1, counts);

            // Each line's centroid and significance from the counts.
            struct Judged {
                double centroid, significance;
            };
            std::vector<Judged> judged;
            for (const ModelLine &l : model.lines) {
                double net = 0, moment = 0, gross = 0;
                const int lo = std::max(0, static_cast<int>(l.centre - l.fwhm));
                const int hi = std::min(len - 1, static_cast<int>(l.centre + l.fwhm));
                for (int i = lo; i <= hi; ++i) {
                    const double n = counts[i] - (model.expected[i] - l.expected[i]);
                    net += n;
                    moment += n * (i + 0.5);
                    gross += counts[i];
                }
                judged.push_back({moment / net, net / std::sqrt(std::max(gross, 1.0))});
            }

            for (const double sensitivity : {0.5, 1.0, 1.5, 2.0}) {
                SCOPED_TRACE(testing::Message() << card.card << ", " << card.countsPerSecond
                                                << " counts/s, " << card.seconds << " s, draw "
                                                << draw << ", sensitivity " << sensitivity);
                DeleteAllRois(1);
                PeakSearch(1, sensitivity);
                const std::vector<Marker> found = markers(1);
                for (size_t k = 0; k < model.lines.size(); ++k) {
                    const ModelLine &l = model.lines[k];
                    if (judged[k].significance < kClearLine)
                        continue;
                    ++lineCases;
                    const double c = judged[k].centroid;
                    ASSERT_NEAR(c, l.centre, 0.25 * l.fwhm) << "the test's own centroid";
                    bool held = false;
                    std::string near;
                    for (const Marker &m : found) {
                        held = held || (m.left <= c && c < m.right + 1);
                        if (m.right + 1 >= l.centre - l.fwhm && m.left <= l.centre + l.fwhm)
                            near += " " + std::to_string(m.left) + "-" + std::to_string(m.right);
                    }
                    EXPECT_TRUE(held) << l.energyKeV << " keV line (" << judged[k].significance
                                      << " sigma), centroid " << c << ", markers near it:" << near;
                }
                if (sensitivity < kEmptyFrom)
                    continue;
                for (const Marker &m : found) {
                    ++emptyChecks;
                    bool line = false;
                    for (const ModelLine &l : model.lines)
                        line = line ||
                               (m.left <= l.centre + l.fwhm && l.centre - l.fwhm < m.right + 1);
                    double expected = 0;
                    for (int i = m.left; i <= m.right; ++i)
                        expected += model.expected[i];
                    const double perChannel = expected / (m.right - m.left + 1);
                    EXPECT_TRUE(line || perChannel >= kAlmostEmpty)
                        << "marker " << m.left << "-" << m.right
                        << " over an almost empty stretch (" << perChannel
                        << " counts per channel expected)";
                }
            }
        }
    }
    // Enough cases to judge: the spectra hold 39 lines per draw, most of
    // them clear, and every search at 2.0 marks some.
    EXPECT_GE(lineCases, 100);
    EXPECT_GE(emptyChecks, 100);
}

} // namespace
