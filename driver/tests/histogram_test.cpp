// Software histogramming against the event-by-event rules: every channel,
// ROI sum, running count and preset stop equals that of adding the events
// one at a time, for batches with channel 0, events beyond the spectrum and
// end markers, and for count and channel presets that fall inside a batch.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "driver/driver.h"
#include "driver/histogram.h"
#include "driver/records.h"
#include "driver/sim/phagen.h"
#include "driver/sim/simswitch.h"

namespace {

constexpr uint32_t kCountMask = 0xFFFFFF;

class QueueSource final : public drv::EventSource {
public:
    void start(int64_t) override {}
    std::span<const uint16_t> take(int64_t) override
    {
        const size_t at = next++;
        if (at < batches.size())
            return batches[at];
        return {};
    }
    int64_t takeDeadMs(int64_t) override { return 0; }
    std::vector<std::vector<uint16_t>> batches;
    size_t next = 0;
};

// A running port of no instrument family (the general routines) with its
// spectrum.
struct TestPort {
    explicit TestPort(int kind)
    {
        port.CardType = 'G';
        port.Spectrum = &spec;
        port.Running = 1;
        port.PresetKind = kind;
        spec.Owner = &port;
    }
    drv::Driver driver{drv::Driver::Options{.startTimer = false}};
    drv::DrvPortRecord port;
    drv::DrvSpecRecord spec;
};

// A count after adding w: a count stops at the top of its range (2^31 - 1);
// a word that reads negative gains w as a signed number.
uint32_t plus(uint32_t word, uint32_t w)
{
    const int64_t sum = int64_t(int32_t(word)) + w;
    return sum > INT32_MAX ? uint32_t(INT32_MAX) : uint32_t(int32_t(sum));
}

// The rules, one event at a time.
struct Reference {
    std::vector<uint32_t> data;
    std::array<uint32_t, 32> roiSums{};
    int64_t countSum = 0;
    bool stopped = false;

    void add(const std::vector<uint16_t> &batch, int kind, uint32_t w, int64_t preset)
    {
        const uint32_t length = static_cast<uint32_t>(data.size());
        for (const uint16_t e : batch) {
            if (e & 0x8000)
                break;
            if (e == 0 || e >= length)
                continue;
            uint32_t &ch = data[e];
            if (kind == 5) {
                roiSums[(ch >> 24) & 0x1f] += w;
                if (static_cast<int64_t>(ch & kCountMask) >= preset) {
                    stopped = true;
                    return;
                }
                ch = plus(ch, w);
            } else if (kind == 3) {
                roiSums[(ch >> 24) & 0x1f] += w;
                countSum += w;
                if (countSum > preset) {
                    countSum = 0;
                    stopped = true;
                    return;
                }
                ch = plus(ch, 1);
            } else {
                ch = plus(ch, w);
            }
        }
    }
};

// lastChannel puts events into the spectrum's last channel as well.
std::vector<std::vector<uint16_t>> batches(int length, uint64_t seed, bool lastChannel = false)
{
    drv::sim::GeneratorSettings g;
    g.channels = length;
    g.keVPerChannel = 3000.0 / length;
    g.lines = drv::sim::parseNuclides("Cs137,Co60");
    g.seed = seed;
    drv::sim::PulseHeightGenerator gen(g);
    std::vector<std::vector<uint16_t>> out(40);
    for (size_t b = 0; b < out.size(); ++b) {
        const size_t n = b % 7 == 3 ? 3 : 1500 + 97 * b;
        for (size_t i = 0; i < n; ++i)
            out[b].push_back(static_cast<uint16_t>(std::clamp(gen.drawChannel(), 1, length - 1)));
        // Some batches hold what the fast path must leave to the rules.
        if (b % 5 == 1)
            out[b][n / 2] = 0;
        if (b % 5 == 2)
            out[b][n / 3] = static_cast<uint16_t>(length + 5);
        if (b % 5 == 3)
            out[b][n / 2] = static_cast<uint16_t>(length); // the first beyond the spectrum
        if (b % 5 == 4) {
            out[b][n / 2] = 0x8000;
            out[b][n / 2 + 1] = 0;
        }
        if (lastChannel && b % 2 == 0)
            out[b][n / 4] = static_cast<uint16_t>(length - 1);
    }
    return out;
}

TEST(Histogramming, BatchesCountAsEventByEventWithPresetsInsideThem)
{
    struct Case {
        int kind;
        int64_t preset;
        uint32_t counts; // in every channel before the first batch
        int length = 2048;
        bool lastChannel = false;
        int roiWidth = 100; // channels of each stretch of one ROI number
        uint32_t above = 0; // bits above the ROI number in the ROI channels' words
    };
    const Case cases[] = {
        {0, 0, 0},
        {3, 37, 0},
        {3, 5000, 0},
        {3, 100000, 0},
        {3, 1 << 30, 0},
        {5, 37, 0},
        {5, 5000, 4980},
        // A channel preset whose counts come near it many batches before
        // one reaches it.
        {5, 300, 0},
        {5, 100000, 99980},
        {5, 0, 0},
        {5, int64_t(1) << 40, 0},
        // Counts that carry into the ROI bits during the run.
        {0, 0, 0xFFFFC0},
        {3, 1 << 30, 0xFFFFC0},
        {5, int64_t(1) << 40, 0xFFFFC0},
        // Lengths that end inside an ROI, with events in the last channel.
        {0, 0, 0, 1997, true},
        {3, 5000, 0, 1997, true},
        {5, int64_t(1) << 40, 0, 1995, true},
        // ROIs of one and two channels: neighbouring events in other ROIs.
        {3, 1 << 30, 0, 2048, false, 1},
        {5, int64_t(1) << 40, 0, 2048, false, 2},
        // The count preset's stop on the last event of the first batch (1,500
        // events), on the first of the second, and on the event after the
        // second batch's channel-0 event (798 events into it); presets below
        // zero stop on the first event.
        {3, 1499, 0},
        {3, 1500, 0},
        {3, 2298, 0},
        {3, -1, 0},
        {5, -5, 0},
        // Channel presets at the largest count and just above it.
        {5, 0xFFFFFF, 0xFFFFC0},
        {5, 0x1000000, 0xFFFFC0},
        // Words whose top byte holds more than the ROI number (bits 29..31):
        // only bits 24..28 choose the sum.
        {3, 1 << 30, 0, 2048, false, 100, 0xE0000000},
        {5, int64_t(1) << 40, 0, 2048, false, 100, 0xA0000000},
        // Spectra longer than 0x8000 channels: events from 0x8000 on are end
        // markers.
        {0, 0, 0, 40000, true},
        {5, int64_t(1) << 40, 0, 40000, true},
    };
    // Every case with each vector width the processor has, the widest
    // first, down to the x86-64 base.
    const size_t n = std::size(cases);
    const int widest = drv::widestVectors();
    for (size_t run = 0; run < (widest + 1) * n; ++run) {
        const Case &c = cases[run % n];
        const int level = widest - static_cast<int>(run / n);
        drv::limitVectors(level);
        TestPort t(c.kind);
        auto &[driver, port, spec] = t;
        const int kLength = c.length;
        ASSERT_TRUE(drv::resizeSpectrum(spec, 0, 0, kLength));
        spec.PresetValue = c.preset;
        Reference ref;
        ref.data.assign(kLength, 0);
        // ROI numbers on stretches of the spectrum, and a few counts before.
        for (int k = 0; k < kLength; ++k) {
            const int stretch = k / c.roiWidth;
            const uint32_t word =
                (stretch % 3 == 1 ? uint32_t(stretch % 31 + 1) << 24 | c.above : 0) + c.counts +
                uint32_t(k % 5);
            spec.Data[k] = ref.data[k] = word;
        }
        auto source = std::make_unique<QueueSource>();
        source->batches = batches(kLength, 5 + c.kind, c.lastChannel);
        const auto all = source->batches;
        port.source = std::move(source);
        for (const auto &b : all) {
            port.PresetCounter = 0;
            drv::histogramming(driver, port);
            // The time keeping of the call sets the weight the events carry.
            ref.add(b, c.kind, static_cast<uint32_t>(port.eventWeight), c.preset);
            ASSERT_EQ(port.PresetCounter == -1, ref.stopped)
                << c.kind << " " << c.preset << " " << level;
            if (ref.stopped)
                break;
        }
        const auto diff = std::mismatch(ref.data.begin(), ref.data.end(), spec.Data);
        EXPECT_EQ(diff.first, ref.data.end())
            << c.kind << " " << c.preset << " at " << (diff.first - ref.data.begin()) << ": "
            << (diff.first != ref.data.end() ? *diff.first : 0) << " vs "
            << (diff.first != ref.data.end() ? *diff.second : 0);
        EXPECT_EQ(port.roiSums, ref.roiSums) << c.kind << " " << c.preset << " " << level;
        if (c.kind == 3) {
            EXPECT_EQ(port.countSum, ref.countSum) << c.preset << " " << level;
        }
        // The presets are reached inside the batches (the last two channel
        // cases never and at once).
        if (c.kind != 0 && c.preset >= 37 && c.preset <= 100000) {
            EXPECT_TRUE(ref.stopped) << c.kind << " " << c.preset << " " << level;
        }
    }
    drv::limitVectors(2);
}

// The channel preset stops on the one event that finds its channel full,
// wherever it lies among the events the vector loops take together (pairs,
// quads, groups of sixteen), also when every other count is far below the
// preset and the counts' bound first lets the batch through.
TEST(Histogramming, ChannelPresetStopsOnItsEventAtEveryPlaceInAGroup)
{
    constexpr int kLength = 256;
    constexpr int64_t kPreset = 10;
    constexpr uint16_t kFull = 200; // the channel whose count is at the preset
    const int widest = drv::widestVectors();
    for (int level = widest; level >= 0; --level) {
        drv::limitVectors(level);
        for (size_t place = 0; place < 48; ++place) {
            TestPort t(5);
            auto &[driver, port, spec] = t;
            ASSERT_TRUE(drv::resizeSpectrum(spec, 0, 0, kLength));
            spec.PresetValue = kPreset;
            Reference ref;
            ref.data.assign(kLength, 0);
            for (int k = 0; k < kLength; ++k) {
                const uint32_t word =
                    uint32_t(k / 20 % 4) << 24 | uint32_t(k == kFull ? kPreset : k % 4);
                spec.Data[k] = ref.data[k] = word;
            }
            std::vector<uint16_t> batch(64);
            for (size_t i = 0; i < batch.size(); ++i)
                batch[i] = i == place ? kFull : static_cast<uint16_t>(1 + i * 7 % 150);
            auto source = std::make_unique<QueueSource>();
            source->batches = {batch};
            port.source = std::move(source);
            drv::histogramming(driver, port);
            ref.add(batch, 5, static_cast<uint32_t>(port.eventWeight), kPreset);
            ASSERT_TRUE(ref.stopped);
            EXPECT_EQ(port.PresetCounter, -1) << place << " " << level;
            EXPECT_TRUE(std::equal(ref.data.begin(), ref.data.end(), spec.Data))
                << place << " " << level;
            EXPECT_EQ(port.roiSums, ref.roiSums) << place << " " << level;
        }
    }
    drv::limitVectors(2);
}

// An event that does not count (channel 0, beyond the spectrum) among
// events that do, at each place of a group, counts in no channel, also when
// the routine takes a stretch back and counts it again (the counts' bound
// reaching the channel preset), and the end marker ends the batch there.
TEST(Histogramming, EventsThatDoNotCountAmongOthersAreSkippedAtEveryPlace)
{
    constexpr int kLength = 256;
    struct Case {
        int kind;
        int64_t preset;
        int fullAt; // the batch's event whose channel is at the channel preset (-1 none)
        uint32_t oddCount, evenCount; // the counts of odd and even channels before
    };
    const Case cases[] = {
        {5, 10, 45, 1, 2},      // the bound reaches the preset, one channel is at it
        {5, 10, -1, 8, 3},      // the bound reaches it (8 | 3), no count does
        {5, 10, 20, 8, 3},      // ... until one channel is at it, early in the batch
        {5, 1 << 20, -1, 1, 2}, // far below the preset
        {3, 40, -1, 1, 2},      // the count preset inside the batch
        {0, 0, -1, 1, 2},
    };
    constexpr uint16_t kFull = 200;
    const uint16_t odd[] = {0, kLength, kLength + 3, 0x7FFF, 0x8000};
    const int widest = drv::widestVectors();
    for (int level = widest; level >= 0; --level) {
        drv::limitVectors(level);
        for (const Case &c : cases)
            for (const uint16_t e : odd)
                for (size_t place = 0; place < 48; ++place) {
                    TestPort t(c.kind);
                    auto &[driver, port, spec] = t;
                    ASSERT_TRUE(drv::resizeSpectrum(spec, 0, 0, kLength));
                    spec.PresetValue = c.preset;
                    Reference ref;
                    ref.data.assign(kLength, 0);
                    for (int k = 0; k < kLength; ++k) {
                        const uint32_t count = k == kFull && c.fullAt >= 0 ? uint32_t(c.preset)
                                               : k % 2                   ? c.oddCount
                                                                         : c.evenCount;
                        spec.Data[k] = ref.data[k] = uint32_t(k / 20 % 4) << 24 | count;
                    }
                    std::vector<uint16_t> batch(64);
                    for (size_t i = 0; i < batch.size(); ++i)
                        batch[i] = static_cast<uint16_t>(1 + i * 7 % 150);
                    if (c.fullAt >= 0)
                        batch[static_cast<size_t>(c.fullAt)] = kFull;
                    batch[place] = e;
                    auto source = std::make_unique<QueueSource>();
                    source->batches = {batch};
                    port.source = std::move(source);
                    drv::histogramming(driver, port);
                    ref.add(batch, c.kind, static_cast<uint32_t>(port.eventWeight), c.preset);
                    EXPECT_EQ(port.PresetCounter == -1, ref.stopped)
                        << c.kind << " " << c.preset << " " << e << " " << place << " " << level;
                    EXPECT_TRUE(std::equal(ref.data.begin(), ref.data.end(), spec.Data))
                        << c.kind << " " << c.preset << " " << e << " " << place << " " << level;
                    EXPECT_EQ(port.roiSums, ref.roiSums)
                        << c.kind << " " << c.preset << " " << e << " " << place << " " << level;
                    if (c.kind == 3) {
                        EXPECT_EQ(port.countSum, ref.countSum) << e << " " << place << " " << level;
                    }
                }
    }
    drv::limitVectors(2);
}

// A channel at the top of the count range (2^31 - 1) stays there, whatever
// the batch adds to it, with every preset kind and vector width; the other
// channels count as always. A word that reads negative (the count -2, which
// an unsigned reading took for 2^32 - 2) gains the events as a signed number.
// The batches reach the top in one step, and step by step over many batches
// in which the room the routine keeps between its scans of the spectrum
// shrinks to nothing.
TEST(Histogramming, AChannelAtTheCountTopStaysThere)
{
    constexpr int kLength = 512;
    constexpr uint16_t kFull = 300;
    constexpr uint32_t kTop = INT32_MAX;
    struct Case {
        uint32_t stored; // channel kFull's word before the first batch
        int adds;        // events of each batch in channel kFull
        int batches;
    };
    const Case cases[] = {
        {kTop - 1, 1, 1}, {kTop - 1, 5, 1},   {kTop, 1, 1},         {kTop, 5, 1},
        {0xFFFFFFFE, 1, 1}, {0xFFFFFFFE, 5, 1}, {kTop - 4000, 5, 2000}, {kTop - 600, 1, 1000},
    };
    const int widest = drv::widestVectors();
    for (int level = widest; level >= 0; --level) {
        drv::limitVectors(level);
        for (const int kind : {0, 3, 5})
            for (const Case &c : cases) {
                TestPort t(kind);
                auto &[driver, port, spec] = t;
                ASSERT_TRUE(drv::resizeSpectrum(spec, 0, 0, kLength));
                spec.PresetValue = int64_t(1) << 40; // never reached
                Reference ref;
                ref.data.assign(kLength, 0);
                for (int k = 0; k < kLength; ++k)
                    spec.Data[k] = ref.data[k] =
                        (k == kFull ? c.stored : uint32_t(k % 7)) | (k / 50 % 2 ? 3u << 24 : 0);
                auto source = std::make_unique<QueueSource>();
                for (int b = 0; b < c.batches; ++b) {
                    std::vector<uint16_t> batch;
                    for (int i = 0; i < 40; ++i)
                        batch.push_back(static_cast<uint16_t>(1 + (i * 37 + b) % (kLength - 1)));
                    std::erase(batch, kFull);
                    for (int i = 0; i < c.adds; ++i)
                        batch.insert(batch.begin() + 3 * i, kFull);
                    source->batches.push_back(batch);
                }
                const auto all = source->batches;
                port.source = std::move(source);
                for (const auto &b : all) {
                    drv::histogramming(driver, port);
                    ref.add(b, kind, static_cast<uint32_t>(port.eventWeight), spec.PresetValue);
                }
                const int64_t added = int64_t(c.adds) * c.batches * (kind == 3 ? 1 : port.eventWeight);
                const int64_t expected = std::min<int64_t>(int64_t(int32_t(c.stored)) + added, kTop);
                EXPECT_EQ(int32_t(spec.Data[kFull]), expected)
                    << kind << " " << c.stored << " + " << c.adds << " x " << c.batches << " " << level;
                EXPECT_TRUE(std::equal(ref.data.begin(), ref.data.end(), spec.Data))
                    << kind << " " << c.stored << " " << level;
                EXPECT_EQ(port.roiSums, ref.roiSums) << kind << " " << c.stored << " " << level;
            }
    }
    drv::limitVectors(2);
}

// Stabilised histogramming holds the count top too.
TEST(Histogramming, StabilisedCountsStopAtTheTop)
{
    TestPort t(0);
    auto &[driver, port, spec] = t;
    ASSERT_TRUE(drv::resizeSpectrum(spec, 0, 0, 256));
    spec.Data[100] = INT32_MAX - 2;
    auto source = std::make_unique<QueueSource>();
    source->batches = {std::vector<uint16_t>(5, 100)};
    port.source = std::move(source);
    drv::stabilisedStart(driver, port);
    drv::stabilisedHistogramming(driver, port);
    EXPECT_EQ(int32_t(spec.Data[100]), INT32_MAX);
}

} // namespace

// The simulated source hands over each event once, where it keeps it: what
// two calls hand over is what its generator draws for the two intervals.
TEST(Histogramming, SimulatedSourceHandsOverEachEventOnce)
{
    drv::sim::GeneratorSettings g;
    g.channels = 4096;
    g.rateCps = 20000;
    g.lines = drv::sim::parseNuclides("Cs137");
    g.seed = 3;
    drv::sim::PulseHeightGenerator reference(g);
    drv::sim::SimulatedSource source(g);
    source.start(1000);
    std::vector<uint16_t> first, second;
    reference.generate(500, first);
    reference.generate(250, second);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());

    const std::span<const uint16_t> a = source.take(1500);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), first.begin(), first.end()));
    // Dead time taken at the same instant draws nothing more.
    EXPECT_GE(source.takeDeadMs(1500), 0);
    const std::span<const uint16_t> b = source.take(1750);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), second.begin(), second.end()));
    EXPECT_TRUE(source.take(1750).empty());
}
