// Parameter files, loader files, file names and the hexadecimal texts of the
// parameter table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/paths.h"
#include "cardsetup/paramfile.h"
#include "cardsetup/table.h"
#include "testsupport/readcases.h"
#include "testsupport/savecases.h"

namespace {

using namespace cardsetup;

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

const std::string &value(int n, int index)
{
    return state().ParamTable[static_cast<size_t>(n)].Values[static_cast<size_t>(index)];
}

class ParamFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        state() = State{};
        clearValues();
        folder = base::programDir() + "paramfiles/";
        std::filesystem::create_directories(folder);
    }
    std::string folder;
};

TEST(CardTableTexts, HexadecimalTextsKeepTheirWidthAndNeverTruncate)
{
    struct Case {
        int64_t value;
        int width;
        const char *text;
    };
    const Case cases[] = {
        {255, 6, "0000FF"},          {0x1234567, 6, "1234567"}, {0, 6, "000000"},
        {0x3E8, 2, "3E8"},           {0xAB, 4, "00AB"},         {0, 0, "0"},
        {-1, 6, "FFFFFFFFFFFFFFFF"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatHex(c.value, c.width), c.text) << c.value << " / " << c.width;
}

TEST(CardTableTexts, OnlyPlainHexadecimalDigitsAreNumbers)
{
    struct Case {
        const char *text;
        std::optional<int64_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"FFFF", 65535},
        {"ffff", 65535},
        {"0003E8", 1000},
        {"", std::nullopt},
        {"$FF", std::nullopt},
        {"0x1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"G", std::nullopt},
        {"-1", std::nullopt},
        {"FFFFFFFFFFFFFFFF", -1},
        {"10000000000000000", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseHex(c.text), c.value) << '"' << c.text << '"';
}

TEST(CardTableTexts, PerPortExtensions)
{
    struct Case {
        char set;
        int port;
        const char *ext;
    };
    const Case cases[] = {{'p', 3, "p03"}, {'p', 12, "p12"}, {'p', 0, "p00"},
                          {'s', 9, "s09"}, {'r', 10, "r10"}, {'m', 127, "m127"}};
    for (const Case &c : cases)
        EXPECT_EQ(fileExtension(c.set, c.port), c.ext);
}

TEST_F(ParamFiles, LinesGiveValuesByTheReadingRules)
{
    // Blank lines do not count; a line without ':' gives its first word; the
    // text after the first ':' keeps its trailing blanks.
    spit(folder + "rules.p01", "Gain: 0003E8\r\n\r\n  00FF  rest\nA:B: C\r\nTrail:  12  \r\n"
                               "NoValue:\r\n   \r\n");
    ASSERT_TRUE(readParamFile(folder + "rules.p01", 1, false));
    EXPECT_EQ(value(0, 1), "0003E8");
    EXPECT_EQ(value(1, 1), "00FF");
    EXPECT_EQ(value(2, 1), "B: C");
    EXPECT_EQ(value(3, 1), "12  ");
    EXPECT_EQ(value(4, 1), "");
    EXPECT_EQ(value(5, 1), "") << "a line of blanks has no first word";
    EXPECT_EQ(value(6, 1), "0");
    EXPECT_EQ(value(0, 0), "0") << "other indexes are untouched";
}

TEST_F(ParamFiles, DefaultFileSetsNamesAndFlagsPerPortFileDoesNot)
{
    spit(folder + "DefaultPort.txt",
         "Gain adj: 10\r\nMode fix: 1\r\nplain 5\r\nboth adjfix: 2\r\n");
    state().LibraryFolder = folder;
    state().SelectedPort = 4;
    ASSERT_TRUE(loadDefaultFile());
    EXPECT_TRUE(state().FileLoaded);
    EXPECT_EQ(state().SelectedPort, 0);
    EXPECT_EQ(state().ParamFileName, folder + "DefaultPort.txt");
    const auto &t = state().ParamTable;
    EXPECT_EQ(t[0].Name, "Gain adj");
    EXPECT_TRUE(t[0].Adj);
    EXPECT_FALSE(t[0].Fix);
    EXPECT_EQ(t[1].Name, "Mode fix");
    EXPECT_TRUE(t[1].Fix);
    EXPECT_EQ(t[2].Name, "");
    EXPECT_EQ(value(2, 0), "plain");
    EXPECT_TRUE(t[3].Adj && t[3].Fix);

    spit(folder + "x.p02", "Other: 7\r\nOther2: 8\r\n");
    ASSERT_TRUE(readParamFile(folder + "x.p02", 2, false));
    EXPECT_EQ(t[0].Name, "Gain adj");
    EXPECT_TRUE(t[0].Adj);
    EXPECT_EQ(value(0, 2), "7");
    EXPECT_EQ(value(0, 0), "10");
}

TEST_F(ParamFiles, LongFilesStopAtSixtyFourShortFilesClearTheRest)
{
    std::string seventy;
    for (int k = 0; k < 70; ++k)
        seventy +=
            "P" + std::to_string(k) + ": " + std::to_string(k) + (k % 5 ? "\r\n" : "\r\n\r\n");
    spit(folder + "DefaultPort.txt", seventy);
    state().LibraryFolder = folder;
    ASSERT_TRUE(loadDefaultFile());
    EXPECT_EQ(value(63, 0), "63");
    EXPECT_EQ(state().ParamTable[63].Name, "P63");

    std::string ten;
    for (int k = 0; k < 10; ++k)
        ten += "Q" + std::to_string(k) + ": A\r\n";
    spit(folder + "DefaultPort.txt", ten);
    ASSERT_TRUE(loadDefaultFile());
    EXPECT_EQ(value(9, 0), "A");
    EXPECT_EQ(state().ParamTable[9].Name, "Q9");
    for (int n : {10, 40, 63}) {
        EXPECT_EQ(value(n, 0), "0") << n;
        EXPECT_EQ(state().ParamTable[static_cast<size_t>(n)].Name, "") << n;
    }
}

TEST_F(ParamFiles, MissingFileChangesNothing)
{
    state().ParamTable[0].Values[3] = "ABC";
    state().ParamTable[0].Name = "kept";
    EXPECT_FALSE(readParamFile(folder + "none.p03", 3, true));
    EXPECT_EQ(value(0, 3), "ABC");
    EXPECT_EQ(state().ParamTable[0].Name, "kept");
    state().LibraryFolder = folder + "nowhere/";
    state().SelectedPort = 5;
    EXPECT_FALSE(loadDefaultFile());
    EXPECT_FALSE(state().FileLoaded);
    EXPECT_EQ(state().SelectedPort, 0);
}

TEST_F(ParamFiles, WrittenFileReadsBackIntoAnotherPort)
{
    for (int n = 0; n < kParamCount; ++n) {
        state().ParamTable[static_cast<size_t>(n)].Name = "N" + std::to_string(n);
        state().ParamTable[static_cast<size_t>(n)].Values[5] = formatHex(n * 4099, 6);
    }
    ASSERT_TRUE(writeParamFile(folder + "card.p05", 5));
    const std::string text = slurp(folder + "card.p05");
    EXPECT_EQ(text.substr(0, 24), "N0: 000000\r\nN1: 001003\r\n");
    const std::string last = "\r\nN63: 03F0BD\r\n";
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);
    ASSERT_TRUE(readParamFile(folder + "card.p05", 6, false));
    for (int n = 0; n < kParamCount; ++n)
        EXPECT_EQ(value(n, 6), value(n, 5)) << n;
    EXPECT_FALSE(writeParamFile(folder + "no/such/dir.p05", 5));
}

TEST_F(ParamFiles, LoaderFileHasTheAddressEightRowsAndTheEnd)
{
    for (int n = 0; n < kParamCount; ++n)
        state().ParamTable[static_cast<size_t>(n)].Values[3] = formatHex(n, 6);
    const std::string text = loaderFileText(3);
    EXPECT_EQ(text.substr(0, 16), "_DATA P 000E80\r\n");
    EXPECT_NE(text.find("\r\n000000 000001 000002 000003 000004 000005 000006 000007\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\r\n000038 000039 00003A 00003B 00003C 00003D 00003E 00003F\r\n_END\r\n"),
              std::string::npos);
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 10u);
    EXPECT_EQ(loaderFileText(1).substr(0, 14), "_DATA P 000E00");
    EXPECT_EQ(loaderFileText(2).substr(0, 14), "_DATA P 000E40");
    ASSERT_TRUE(writeLoaderFile(folder, 3));
    EXPECT_EQ(slurp(folder + "port3.lod"), text);
}

// The parameter file and the loader file onto a name that stands for no
// regular file its user may write: refused with the name and the reason,
// what stands there stays (the read-only file is one root may not write
// either). Reading such a parameter file gives nothing, without waiting.
TEST_F(ParamFiles, SavesOntoWhatIsNoWritableFileAreRefusedWithTheReason)
{
    namespace qt = quma::test;
    int n = 0;
    for (const qt::SaveCase c : qt::kSaveCases)
        for (const bool loader : {false, true}) {
            SCOPED_TRACE(std::string(qt::saveCaseName(c)) + (loader ? " as loader" : ""));
            const std::string cases = folder + "case" + std::to_string(++n);
            std::filesystem::create_directories(cases);
            const std::string path = cases + (loader ? "/port2.lod" : "/card.p02");
            const qt::SaveCaseNode node(c, path, qt::ReadOnly::ForRoot);
            ASSERT_TRUE(node.made());
            std::string why;
            EXPECT_FALSE(loader ? writeLoaderFile(cases, 2, &why) : writeParamFile(path, 2, &why));
            EXPECT_NE(why.find(path + " "), std::string::npos) << why;
            EXPECT_NE(why.find(node.reason()), std::string::npos) << why;
            EXPECT_EQ(node.changes(), "");
            if (!loader && c != qt::SaveCase::ReadOnlyFile) {
                EXPECT_FALSE(readParamFile(path, 2, false));
            }
        }
}

// Loading a parameter file that is no regular file (a FIFO, a link to one,
// a folder, a device) is refused at once with the name and what it is; the
// table stays as it was and a FIFO is never opened.
TEST_F(ParamFiles, LoadingWhatIsNoRegularFileIsRefusedWithTheReason)
{
    namespace qt = quma::test;
    int n = 0;
    for (const qt::ReadCase c : qt::kReadCases) {
        SCOPED_TRACE(qt::readCaseName(c));
        const std::string cases = folder + "read" + std::to_string(++n);
        std::filesystem::create_directories(cases);
        const qt::ReadCaseNode node(c, cases + "/card.p02");
        ASSERT_TRUE(node.made());
        state().ParamTable[0].Values[2] = "ABC";
        std::string why;
        EXPECT_FALSE(readParamFile(node.path(), 2, false, &why));
        EXPECT_EQ(why, node.path() + " " + node.reason());
        EXPECT_EQ(value(0, 2), "ABC");
        EXPECT_FALSE(node.opened()) << "the FIFO was opened";
    }
}

} // namespace
