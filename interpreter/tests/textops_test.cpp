#include "interpreter/textops.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kordel;

namespace {

TEST(KordelTextOps, OverwriteAndStripExtension)
{
    struct Case {
        const char *text, *overlay;
        char side;
        const char *result; // null: error 31 with the overlay
    };
    const Case cases[] = {
        {.text = "ABCDEF", .overlay = "XY", .side = 'R', .result = "ABCDXY"},
        {.text = "ABCDEF", .overlay = "XY", .side = 'r', .result = "ABCDXY"},
        {.text = "ABCDEF", .overlay = "XY", .side = 'L', .result = "XYCDEF"},
        {.text = "ABCDEF", .overlay = "XY", .side = ' ', .result = "XYCDEF"},
        {.text = "ABCDEF", .overlay = "", .side = 'R', .result = "ABCDEF"},
        {.text = "ABCDEF", .overlay = "ABCDEF", .side = 'R', .result = nullptr},
        {.text = "AB", .overlay = "XYZ", .side = 'L', .result = nullptr},
        {.text = "", .overlay = "", .side = 'L', .result = nullptr},
    };
    for (const auto &c : cases) {
        std::string out = "unchanged";
        const ProcError err = overwriteString(c.text, c.overlay, c.side, out);
        if (c.result) {
            EXPECT_FALSE(err) << c.text << " " << c.overlay;
            EXPECT_EQ(out, c.result);
        } else {
            EXPECT_EQ(err.code, 31) << c.text << " " << c.overlay;
            EXPECT_EQ(err.detail, c.overlay);
            EXPECT_EQ(out, "unchanged");
        }
    }
    EXPECT_EQ(stripExtension("A.B.C"), "A");
    EXPECT_EQ(stripExtension("NAME"), "NAME");
    EXPECT_EQ(stripExtension(".ini"), "");
}

TEST(KordelTextOps, SplitAnswerIntoPieces)
{
    struct Case {
        const char *text, *separator;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {.text = "12;34; 56", .separator = ";", .pieces = {"12", "34", "56"}},
        {.text = "12\t;34", .separator = ";", .pieces = {"12 ", "34"}},
        {.text = "a::b:: c", .separator = "::", .pieces = {"a", "b", "c"}}, // whole separator
        {.text = "12;", .separator = ";", .pieces = {"12"}},
        {.text = ";12", .separator = ";", .pieces = {"", "12"}},
        {.text = "12", .separator = ";", .pieces = {"12"}},
        {.text = "", .separator = ";", .pieces = {}},
        {.text = "1 2 3", .separator = " ", .pieces = {"1", "2", "3"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> got{"old"};
        EXPECT_FALSE(splitTrovenikAnswer(c.text, c.separator, got)) << c.text;
        EXPECT_EQ(got, c.pieces) << c.text;
    }
    std::vector<std::string> got{"old"};
    const ProcError err = splitTrovenikAnswer("12;34", "", got);
    EXPECT_EQ(err.code, 21);
    EXPECT_EQ(err.detail, "12;34");
    EXPECT_EQ(got, std::vector<std::string>{"old"});
}

TEST(KordelTextOps, ChannelStatistics)
{
    const std::vector<double> spectrum = {5, 2000000, 1500000, 3000000, 7};
    const auto counts = [&](int ch) { return spectrum.at(size_t(ch)); };
    struct Case {
        int first, last;
        double factor, offset, threshold, slope;
        double minimum, maximum, mean;
    };
    const Case cases[] = {
        // minimum and maximum come from the values, also above 1000000
        {.first = 1,
         .last = 3,
         .factor = 1,
         .offset = 0,
         .threshold = 0,
         .slope = 0,
         .minimum = 1500000,
         .maximum = 3000000,
         .mean = 2166666.6666666665},
        {.first = 0,
         .last = 4,
         .factor = 2,
         .offset = 10,
         .threshold = 0,
         .slope = 0,
         .minimum = 0,
         .maximum = 5999990,
         .mean = 2599994.8},
        // one channel: its value as minimum and maximum, mean 0
        {.first = 4,
         .last = 4,
         .factor = 3,
         .offset = 1,
         .threshold = 0,
         .slope = 0,
         .minimum = 20,
         .maximum = 20,
         .mean = 0},
        // no channel
        {.first = 3,
         .last = 2,
         .factor = 2,
         .offset = 5,
         .threshold = 0,
         .slope = 0,
         .minimum = 1999995,
         .maximum = 0,
         .mean = 0},
        // slope: values above the threshold v -> v * (v - threshold) * slope
        {.first = 0,
         .last = 0,
         .factor = 1,
         .offset = 0,
         .threshold = 4,
         .slope = 0.5,
         .minimum = 2.5,
         .maximum = 2.5,
         .mean = 0},
        {.first = 0,
         .last = 0,
         .factor = 1,
         .offset = 0,
         .threshold = 6,
         .slope = 0.5,
         .minimum = 5,
         .maximum = 5,
         .mean = 0},
    };
    for (const auto &c : cases) {
        const auto s =
            channelStatistics(c.first, c.last, c.factor, c.offset, c.threshold, c.slope, counts);
        EXPECT_DOUBLE_EQ(s.minimum, c.minimum) << c.first << ".." << c.last;
        EXPECT_DOUBLE_EQ(s.maximum, c.maximum) << c.first << ".." << c.last;
        EXPECT_DOUBLE_EQ(s.mean, c.mean) << c.first << ".." << c.last;
    }
}

TEST(KordelTextOps, DoseSpikesAndMergedTimes)
{
    struct Spike {
        uint32_t latest, before;
        bool spike;
    };
    const Spike spikes[] = {
        {.latest = 61000, .before = 57000, .spike = true},
        {.latest = 61000, .before = 59000, .spike = false},
        {.latest = 60000, .before = 100, .spike = false},
        {.latest = 61000, .before = 58000, .spike = false},
        // whole counts: nothing is cut to 24 bits
        {.latest = 0x1000000u + 100, .before = 57000, .spike = true},
        {.latest = 61000, .before = 0x1000000u + 100, .spike = false},
    };
    for (const auto &s : spikes)
        EXPECT_EQ(isDoseSpike(s.latest, s.before), s.spike) << s.latest << " " << s.before;

    struct Merge {
        double real, live;
        int sources;
        double wantReal, wantLive, wantDead;
    };
    const Merge merges[] = {
        {.real = 200, .live = 180, .sources = 2, .wantReal = 100, .wantLive = 90, .wantDead = 10},
        {.real = 300, .live = 270, .sources = 3, .wantReal = 100, .wantLive = 90, .wantDead = 10},
        {.real = 100, .live = 90, .sources = 1, .wantReal = 100, .wantLive = 90, .wantDead = 10},
        {.real = 100, .live = 120, .sources = 2, .wantReal = 50, .wantLive = 60, .wantDead = 0},
        {.real = 0, .live = 0, .sources = 0, .wantReal = 0, .wantLive = 0, .wantDead = 0},
    };
    for (const auto &m : merges) {
        const MergedTimes t = mergedTimes(m.real, m.live, m.sources);
        EXPECT_DOUBLE_EQ(t.real, m.wantReal) << m.sources;
        EXPECT_DOUBLE_EQ(t.live, m.wantLive) << m.sources;
        EXPECT_DOUBLE_EQ(t.dead, m.wantDead) << m.sources;
    }
}

} // namespace

namespace {

TEST(KordelTextOps, ColourTexts)
{
    struct Case {
        const char *text;
        int32_t colour;
    };
    const Case cases[] = {
        {"0X00FF00", 0x00FF00},
        {"0xff", 0xFF},
        {"Red", 0x0000FF},
        {"blue", 0xFF0000},
        {"WHITE", 0xFFFFFF},
        // The platform's system colours by name: the high bit and the index.
        {"BtnFace", int32_t(0x8000000F)},
        {"windowtext", int32_t(0x80000008)},
        {"clRed", -1}, // the name comes without "cl"
        {"0XGG", -1},
        {"0X", -1},
        {"Pink", -1},
        {"", -1},
        {"0X123456789", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(strToColor(c.text), c.colour) << c.text;
}

TEST(KordelTextOps, FineGainRegister)
{
    const std::pair<int64_t, const char *> cases[] = {
        {49152, "1.5000"}, {32768, "1.0000"},         {0, "0.0000"},
        {65535, "2.0000"}, {65536 + 16384, "0.5000"},
    };
    for (const auto &[reg, text] : cases)
        EXPECT_EQ(fineGainText(reg), text) << reg;
}

} // namespace
