// The card operations and the load/save entry on the real core and driver
// with a simulated Zemx card.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "cardsetup/cardio.h"
#include "cardsetup/session.h"
#include "cardsetup/table.h"
#include "cardsetup/tests/zemxcards.h"
#include "include/zemxbox32.h"
#include "testsupport/children.h"
#include "testsupport/savecases.h"

namespace {

using namespace cardsetup;
using cardtest::cardWord;
using cardtest::setCardWord;

class ZemxCards : public ::testing::Test {
protected:
    quma::test::ChildProcesses children;
    static void SetUpTestSuite()
    {
        cardtest::writeZemxInstallation();
        ASSERT_EQ(GetCardType(1, 0), 'P') << "the core starts the driver with the card";
    }
    void SetUp() override
    {
        state() = State{};
        clearValues();
        folder = base::setupDir();
        std::filesystem::create_directories(folder);
    }
    std::string folder;
};

const std::string &value(int n, int index)
{
    return state().ParamTable[static_cast<size_t>(n)].Values[static_cast<size_t>(index)];
}

TEST_F(ZemxCards, KindAndPortCountComeFromTheDriver)
{
    EXPECT_GE(GetCardPortCount(), 2);
    state().CardIsE = true;
    EXPECT_TRUE(CheckCardKind(1));
    EXPECT_FALSE(state().CardIsE) << "the simulated standard card is of kind P";
    EXPECT_TRUE(CheckCardKind(2));
    state().CardIsE = true;
    for (int port : {0, 65, 200})
        EXPECT_FALSE(CheckCardKind(port)) << port;
    EXPECT_TRUE(state().CardIsE) << "a refused port leaves the kind as it was";
}

TEST_F(ZemxCards, UploadAndDownloadMoveTheSetBetweenCardAndTable)
{
    setCardWord(1, 59, 0x2A);
    setCardWord(2, 59, 0x1234);
    state().SelectedPort = 1;
    ASSERT_TRUE(uploadCard(1));
    EXPECT_EQ(value(59, 1), "00002A");
    state().SelectedPort = 2;
    ASSERT_TRUE(uploadCard(7)) << "the table index need not be the port";
    EXPECT_EQ(value(59, 7), "001234");
    for (int n = 0; n < kParamCount; ++n)
        EXPECT_EQ(value(n, 7).size(), 6u) << n;

    state().ParamTable[59].Values[7] = "FF";
    state().SelectedPort = 1;
    ASSERT_TRUE(downloadCard(7));
    EXPECT_EQ(cardWord(1, 59), 255);
    EXPECT_EQ(cardWord(2, 59), 0x1234) << "the other card is untouched";

    // The defaults column has no card: nothing is read or written.
    state().SelectedPort = 0;
    state().ParamTable[59].Values[0] = "kept";
    EXPECT_FALSE(uploadCard(0));
    EXPECT_FALSE(downloadCard(0));
    EXPECT_EQ(value(59, 0), "kept");
}

TEST_F(ZemxCards, ValueThatIsNotHexadecimalStopsTheDownloadBeforeTheCard)
{
    setCardWord(1, 3, 0x11);
    state().SelectedPort = 1;
    ASSERT_TRUE(uploadCard(1));
    state().ParamTable[2].Values[1] = "12G";
    state().ParamTable[3].Values[1] = "22";
    EXPECT_THROW(downloadCard(1), std::invalid_argument);
    EXPECT_EQ(cardWord(1, 3), 0x11) << "the parameters after the bad one are not written";
}

TEST_F(ZemxCards, SavedSetComesBackIntoTheCardFromItsFile)
{
    setCardWord(2, 59, 0x321);
    const std::string path = folder + "mine.p02";
    std::filesystem::remove(path);
    winQUMA_SaveLoadFile(path.c_str(), 2, 1);
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "the save wrote the file";
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    size_t lines = 0;
    for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at + 2))
        ++lines;
    EXPECT_EQ(lines, 64u);
    EXPECT_NE(s.find(": 000321\r\n"), std::string::npos);

    setCardWord(2, 59, 0x5);
    ASSERT_EQ(cardWord(2, 59), 0x5);
    winQUMA_SaveLoadFile(path.c_str(), 2, 0);
    EXPECT_EQ(cardWord(2, 59), 0x321);
    EXPECT_EQ(state().SelectedPort, 0) << "the entry leaves the port as it found it";
}

// A save whose name stands for no regular file its user may write leaves
// what stands there and tells the operator why; where the caller shows no
// windows, on the error output. A save that is written tells nothing.
TEST_F(ZemxCards, ARefusedSaveOfTheEntryIsToldWithItsReason)
{
    const auto saveAndTell = [](const std::string &path) {
        testing::internal::CaptureStderr();
        winQUMA_SaveLoadFile(path.c_str(), 2, 1);
        return testing::internal::GetCapturedStderr();
    };
    quma::test::expectRefusalsTold(folder + "cases", "mine.p02", "zemxbox32: ", saveAndTell);
}

TEST_F(ZemxCards, EntryIgnoresWhatItCannotUse)
{
    setCardWord(1, 59, 0x77);
    // A missing file does not write the card; a null path or a port outside
    // the table does nothing at all.
    winQUMA_SaveLoadFile((folder + "missing.p01").c_str(), 1, 0);
    winQUMA_SaveLoadFile(nullptr, 1, 0);
    winQUMA_SaveLoadFile((folder + "x.p01").c_str(), 128, 1);
    winQUMA_SaveLoadFile((folder + "x.p01").c_str(), -1, 1);
    EXPECT_EQ(cardWord(1, 59), 0x77);
    EXPECT_FALSE(std::filesystem::exists(folder + "x.p01"));
}

TEST_F(ZemxCards, MultiCardActionsVisitEveryCardAndRestoreThePort)
{
    state().PortCount = GetCardPortCount();
    state().SelectedPort = 1;
    std::vector<std::string> shown;
    std::vector<int> visited;
    forEachCard([&](int n) { visited.push_back(n); }, "Downloading system",
                [&](const std::string &t) { shown.push_back(t); });
    ASSERT_GE(visited.size(), 2u);
    EXPECT_EQ(visited[0], 1);
    EXPECT_EQ(visited[1], 2);
    EXPECT_EQ(shown.front(), "Downloading system 1");
    EXPECT_EQ(shown.back(), "") << "the status is hidden at the end";
    EXPECT_EQ(state().SelectedPort, 1);

    // The SETUP files of every card by template, then each into its own card.
    state().LibraryFolder = base::programDir();
    state().FileTemplate = "setup\\run";
    std::filesystem::create_directories(base::programDir() + "setup");
    std::ofstream(base::programDir() + "setup/run.p01", std::ios::binary) << "A: 1\r\n";
    std::ofstream(base::programDir() + "setup/run.p02", std::ios::binary) << "A: 2\r\n";
    EXPECT_GE(loadAllSetupFiles(), 2);
    EXPECT_EQ(value(0, 1), "1");
    EXPECT_EQ(value(0, 2), "2");
    EXPECT_EQ(value(5, 2), "0");
    EXPECT_EQ(state().SelectedPort, 1);
    setCardWord(1, 59, 0x99);
    downloadIndividualToAllCards({});
    EXPECT_EQ(cardWord(1, 59), 0) << "the file's missing lines are zero";
}

TEST_F(ZemxCards, FlashWritesEveryPortsOwnValuesIntoItsCard)
{
    state().PortCount = GetCardPortCount();
    ASSERT_GE(state().PortCount, 2);
    for (int port : {1, 2}) {
        state().SelectedPort = port;
        ASSERT_TRUE(uploadCard(port));
    }
    state().ParamTable[59].Values[1] = "51";
    state().ParamTable[59].Values[2] = "52";
    state().SelectedPort = 0;
    EXPECT_FALSE(flashAllCards()) << "the defaults column has no card";
    EXPECT_NE(cardWord(1, 59), 0x51);
    state().SelectedPort = 2;
    ASSERT_TRUE(flashAllCards());
    EXPECT_EQ(cardWord(1, 59), 0x51);
    EXPECT_EQ(cardWord(2, 59), 0x52);
    EXPECT_EQ(state().SelectedPort, 2);
}

} // namespace
