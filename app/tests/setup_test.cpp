// What the hardware setup lays out per card letter, and its gain tables.
#include "app/instrument/setupcards.h"
#include "app/instrument/setupgain.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace setupunit {

using namespace instrument;

// The shown pages as a string in tab order: H(V) U(LD) C(OM) P(ole zero)
// S(haping) G(ain) s(tabilisation) c(oincidence) M(onitor) B(attery) N(etwork).
std::string shown(const CardLayout &c)
{
    static const char marks[] = "HUCPSGscMBN";
    std::string out;
    for (int i = 0; i < kSetupPages; ++i)
        if (c.pages[i])
            out += marks[i];
    return out;
}

TEST(SetupCards, PagesAndModelPerLetterAndFlavour)
{
    struct Case {
        char letter;
        char flavour;
        const char *model;
        const char *pages;
        const char *network; // the networked-instrument page's caption
    };
    const Case cases[] = {
        {.letter = 'a', .flavour = 0, .model = "QUMA", .pages = "s", .network = "Pantrix"},
        {.letter = 'E',
         .flavour = 'P',
         .model = "Jostrel",
         .pages = "HUCPSGscMB",
         .network = "Pantrix"},
        // The flavour comes before the letter: a Z card of flavour P is laid
        // out as the P card.
        {.letter = 'Z',
         .flavour = 'P',
         .model = "Zemx-pro",
         .pages = "HUCPSGscM",
         .network = "Pantrix"},
        {.letter = 'Z',
         .flavour = 'A',
         .model = "Jostrel-2",
         .pages = "HUCPSGscMN",
         .network = "Jostrel-2"},
        {.letter = 'p',
         .flavour = 'p',
         .model = "Zemx-pro",
         .pages = "HUCPSGscM",
         .network = "Pantrix"},
        {.letter = 'P', .flavour = 'A', .model = "Zemx", .pages = "HUCPSGsc", .network = "Pantrix"},
        {.letter = 'R', .flavour = 0, .model = "Pelkaro", .pages = "HUCSG", .network = "Pantrix"},
        {.letter = 'V',
         .flavour = 0,
         .model = "ORBALT Instrument",
         .pages = "",
         .network = "Pantrix"},
        {.letter = 'x', .flavour = 0, .model = "Pantrix", .pages = "CN", .network = "Pantrix"},
        {.letter = 'Y', .flavour = 0, .model = "Sandrel", .pages = "HCGsN", .network = "Sandrel"},
        {.letter = 'l', .flavour = 0, .model = "Marnoq", .pages = "HUCGscM", .network = "Pantrix"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + "/" + std::string(1, c.flavour ? c.flavour : '-'));
        const CardLayout l = cardLayout(c.letter, c.flavour, 0, 0);
        ASSERT_TRUE(l.known);
        EXPECT_STREQ(l.modelName, c.model);
        EXPECT_EQ(shown(l), c.pages);
        EXPECT_EQ(l.networkPageNamedByModel ? std::string(l.modelName) : std::string("Pantrix"),
                  c.network);
    }
}

TEST(SetupCards, LettersWithoutARowChangeNothing)
{
    for (char letter : {'e', 'r', 'z', 'S', '\0'})
        EXPECT_FALSE(cardLayout(letter, 'P', 1, 1).known) << letter;
}

TEST(SetupCards, HighVoltageRangesAndShutdown)
{
    struct Case {
        char letter;
        char flavour;
        int hvType;
        bool hv;
        int fallback; // HV limit when the module reports none
        int fixed;    // HV limit whatever the module reports, -1 none
        bool shutdown;
    };
    const Case cases[] = {
        {.letter = 'E',
         .flavour = 'A',
         .hvType = 1,
         .hv = false,
         .fallback = 0,
         .fixed = -1,
         .shutdown = true},
        {.letter = 'E',
         .flavour = 'P',
         .hvType = 0,
         .hv = true,
         .fallback = 5000,
         .fixed = -1,
         .shutdown = false},
        {.letter = 'P',
         .flavour = 'A',
         .hvType = 1,
         .hv = false,
         .fallback = 0,
         .fixed = -1,
         .shutdown = false},
        {.letter = 'P',
         .flavour = 'P',
         .hvType = 1,
         .hv = true,
         .fallback = 5000,
         .fixed = -1,
         .shutdown = true},
        {.letter = 'Z',
         .flavour = 'A',
         .hvType = 0,
         .hv = true,
         .fallback = 5000,
         .fixed = -1,
         .shutdown = true},
        {.letter = 'F',
         .flavour = 0,
         .hvType = 0,
         .hv = true,
         .fallback = 1200,
         .fixed = -1,
         .shutdown = false},
        {.letter = 'i',
         .flavour = 0,
         .hvType = 0,
         .hv = true,
         .fallback = 4500,
         .fixed = -1,
         .shutdown = false},
        {.letter = 'L',
         .flavour = 0,
         .hvType = 0,
         .hv = true,
         .fallback = 0,
         .fixed = 1250,
         .shutdown = false},
        {.letter = 'y',
         .flavour = 0,
         .hvType = 0,
         .hv = true,
         .fallback = 0,
         .fixed = 1200,
         .shutdown = false},
        {.letter = 'U',
         .flavour = 0,
         .hvType = 0,
         .hv = false,
         .fallback = 0,
         .fixed = 0,
         .shutdown = false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + "/" + std::string(1, c.flavour ? c.flavour : '-'));
        const CardLayout l = cardLayout(c.letter, c.flavour, c.hvType, 0);
        EXPECT_EQ(l.hv, c.hv);
        EXPECT_EQ(l.hvDefault, c.fallback);
        EXPECT_EQ(l.hvFixedMaximum, c.fixed);
        EXPECT_EQ(l.hvShutdown, c.shutdown);
    }
}

TEST(SetupCards, ValueBoxExportsOfThePelkaroCard)
{
    // The Pelkaro card reads its discriminators with the generic getters but
    // writes them with the digital-card exports, up to the spectrum length.
    const ValueBoxAccess uld = valueBoxAccess(ValueBox::ULD, 'R');
    EXPECT_FALSE(uld.digitalRead);
    EXPECT_TRUE(uld.digitalWrite);
    EXPECT_TRUE(uld.lengthMaximum);
    const ValueBoxAccess gain = valueBoxAccess(ValueBox::ConversionGain, 'R');
    EXPECT_FALSE(gain.digitalWrite);
    EXPECT_FALSE(gain.lengthMaximum);
    EXPECT_TRUE(valueBoxAccess(ValueBox::Noise, 'l').digitalRead) << "letters compare upper-cased";
}

TEST(SetupGainTables, SwitchingTablesPicksTheNeighbourBetween)
{
    GainTable t;
    t.positions = {"10", "20", "50", "100"};
    struct Case {
        int gain;
        int position;
    };
    const Case cases[] = {
        {.gain = 35, .position = 1}, // lower 1, upper 2: (1 + 2) div 2
        {.gain = 5, .position = 0},  {.gain = 200, .position = 3},
        {.gain = 50, .position = 2}, {.gain = 75, .position = 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(nearestPosition(t, c.gain, 3), c.position) << c.gain;
    EXPECT_EQ(exactPosition(t, 35), -1);
    EXPECT_EQ(exactPosition(t, 100), 3);
    EXPECT_EQ(nearestPosition(GainTable{}, 35, 2), 2) << "an empty table keeps the position";
}

TEST(SetupGainTables, FilesAreCountedUntilTheFirstGapAndTheirShortLastLineDropped)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("setup_gtb_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string folder = dir.string() + "/";
    std::ofstream(folder + "Zemx1.gtb", std::ios::binary) << "10\r\n20\r\n50\r\nx1\r\n";
    std::ofstream(folder + "Zemx2.gtb", std::ios::binary) << "100\n200\nx10\n\x1a";
    std::ofstream(folder + "Zemx4.gtb", std::ios::binary) << "1\nx\n";
    EXPECT_EQ(gainTableFile(folder, "Zemx", 12), folder + "Zemx12.gtb");
    EXPECT_EQ(countGainTables(folder, "Zemx"), 2) << "table 3 is missing";
    EXPECT_EQ(countGainTables(folder, "Marnoq"), 0);

    const auto one = loadGainTable(folder + "Zemx1.gtb");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->positions, (std::vector<std::string>{"10", "20", "50"}));
    EXPECT_EQ(one->factorCaption, "x1");
    const auto two = loadGainTable(folder + "Zemx2.gtb");
    ASSERT_TRUE(two);
    EXPECT_EQ(two->positions, (std::vector<std::string>{"100", "200"}));
    EXPECT_EQ(two->factorCaption, "x10") << "the end-of-file mark is a short last line";
    EXPECT_FALSE(loadGainTable(folder + "Zemx3.gtb"));
    fs::remove_all(dir);
}

} // namespace setupunit
