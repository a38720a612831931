// An acquisition on a simulated Zemx card seen through the core library's
// exports: the core loads the driver, which finds the card; a start, a
// stop and the channel reads give the generator's lines at their channels.
#include <chrono>
#include <filesystem>
#include <numeric>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/paths.h"
#include "driver/tests/coreexports.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "testsupport/children.h"

namespace {

using drvtest::CoreExports;

// One simulated standard card with one sub-board, Cs-137 and Co-60 at
// 0.4 keV per channel with narrow lines, and no port definitions: the card's sub-board is
// port 1.
void writeZemxInstallation()
{
    std::filesystem::create_directories(base::programDir() + "CONFIG");
    platform::Registry machine(platform::Registry::Hive::LocalMachine);
    const std::string key = "SOFTWARE\\ostrova\\qumadrv32wdm";
    machine.writeDword(key + "\\Startmessage", "inhibit", 1);
    machine.writeDword(key, "TimerFrequency", 25);
    machine.writeDword(key + "\\Simulation", "zemx", 1);
    machine.writeString(key + "\\Simulation", "ZemxCards", "S:0");
    machine.writeString(key + "\\Simulation", "Nuclides", "Cs137,Co60");
    machine.writeString(key + "\\Simulation", "KeVPerChannel", "0.4");
    machine.writeString(key + "\\Simulation", "Rate", "40000");
    machine.writeString(key + "\\Simulation", "Resolution",
                        "2"); // keV at 662 keV, as a germanium detector
}

// Sum of the counts in the 21 channels around ch.
int64_t window(const std::vector<int64_t> &counts, int ch)
{
    return std::accumulate(counts.begin() + ch - 10, counts.begin() + ch + 11, int64_t{0});
}

TEST(ZemxCoreProcess, AcquisitionThroughTheCoreShowsTheLinesAtTheirChannels)
{
    quma::test::ChildProcesses children;
    writeZemxInstallation();
    CoreExports core;
    ASSERT_TRUE(core.load()) << platform::Module::lastError();
    ASSERT_EQ(core.GetCardType(1, 0), 'P');
    const int32_t length = core.GetSpectrumLength(1, 0);
    ASSERT_EQ(length, 4096);
    core.ClearSpectrum(1, 0);
    core.StartStopAcquisition(1, 0, 1);
    EXPECT_EQ(core.AcquisitionStatus(1, 0), 1);

    // The driver's timer reads the card on its own thread: wait (bounded)
    // for a second of real time on the card.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (core.GetRealTime(1, 0) < 1.0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    core.StartStopAcquisition(1, 0, 0);
    EXPECT_EQ(core.AcquisitionStatus(1, 0), 0);
    // One more timer pass reads the spectrum of the stopped card.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double real = core.GetRealTime(1, 0);
    EXPECT_GE(real, 1.0);
    EXPECT_LT(core.GetLiveTime(1, 0), real);

    std::vector<int64_t> counts(static_cast<size_t>(length));
    for (int32_t ch = 0; ch < length; ++ch)
        counts[static_cast<size_t>(ch)] = static_cast<uint32_t>(core.GetChannel(1, 0, ch));
    const int64_t total = std::accumulate(counts.begin(), counts.end(), int64_t{0});
    EXPECT_GT(total, 20000);

    // Cs-137 (661.7 keV) and the two Co-60 lines (1173.2 and 1332.5 keV) at
    // 0.4 keV per channel: each peak has its maximum at its channel and
    // stands well above the continuum beside it.
    for (int line : {1654, 2933, 3331}) {
        int top = line - 40;
        for (int ch = line - 40; ch <= line + 40; ++ch)
            if (counts[static_cast<size_t>(ch)] > counts[static_cast<size_t>(top)])
                top = ch;
        EXPECT_NEAR(top, line, 3) << "line at channel " << line;
        const int64_t peak = window(counts, line);
        const int64_t beside = std::max(window(counts, line - 60), window(counts, line + 60));
        EXPECT_GT(peak, 3 * beside + 20) << "line at channel " << line;
    }
}

} // namespace
