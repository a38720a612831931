// A save while the port acquires: every writer of counts takes them from one
// snapshot, the copy the driver makes under the lock its tick adds counts
// under, never from the channel memory that keeps changing meanwhile.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/acquisition.h"
#include "core/deltacode.h"
#include "core/records.h"
#include "fake_spectra.h"
#include "include/Qumaint32.h"
#include "include/qumaxmlutils32.h"
#include "testsupport/instance.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

std::string wholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The counts of the first ChannelData element of an XML file.
std::vector<int32_t> channelData(const std::string &path)
{
    const std::string x = wholeFile(path);
    const size_t at = x.find("<ChannelData");
    const size_t from = x.find('>', at) + 1;
    std::istringstream values(x.substr(from, x.find("</ChannelData>") - from));
    std::vector<int32_t> counts;
    for (int32_t v; values >> v;)
        counts.push_back(v);
    return counts;
}

TEST(SaveSnapshot, EveryWriterOfCountsWritesTheDriversLockedCopyOfTheCurrentSubSpectrum)
{
    constexpr int kSpec = 2;
    coretest::FakeSpectra fake;
    std::vector<int32_t> midUpdate(10);
    for (int c = 0; c < 10; ++c)
        midUpdate[size_t(c)] = 1000 + c;
    fake.set(kSpec, midUpdate);
    const std::vector<int32_t> locked{0, 3, 6, 9, 12, 15, 18, 21, 24, 27};
    // The port acquires into sub-spectrum 1; the driver copies that one.
    fake.driver.answerCx(303, 1);
    std::vector<int64_t> copiedSubs;
    fake.driver.on(281, [&](coretest::Swi &r) {
        copiedSubs.push_back(r.bx);
        coretest::FakeSpectra::copyOut(locked.data(), int(locked.size()), r);
    });
    const std::string dir = quma::test::instance().root + "/snapshot";
    std::filesystem::create_directories(dir);

    const struct {
        const char *writer;
        std::function<std::vector<int32_t>()> written;
    } writers[] = {
        {"CHN export",
         [&] {
             SaveDRAVIKSpectrum(kSpec, (dir + "/run.spc").c_str());
             const std::string b = wholeFile(dir + "/run.CHN");
             std::vector<int32_t> counts(10);
             if (b.size() >= 32 + 40)
                 std::memcpy(counts.data(), b.data() + 32, 40);
             return counts;
         }},
        {"N42 XML export",
         [&] {
             char dest[256] = "";
             EXPECT_EQ(SaveXMLSpectrum(kSpec, (dir + "/run").c_str(), 0, dest), 0);
             return channelData(dir + "/run.XML");
         }},
        {"compressed counts",
         [&] {
             uint8_t buffer[256];
             const int32_t n = CompressSpectrum(kSpec, buffer, 10, 1, 0, sizeof buffer);
             std::vector<int32_t> counts(10);
             core::delta::decode({buffer, size_t(std::max(n, 0))}, 4, counts);
             return counts;
         }},
        {"N42 handheld export",
         [&] {
             THandheldInfoRecord info{};
             // A document needs the measurement's duration.
             core::spectrumRecord(kSpec)->RealTime = 10;
             EXPECT_EQ(WriteN4242DataFile((dir + "/run.N42").c_str(), kSpec, &info), 0);
             return channelData(dir + "/run.N42");
         }},
        {"copy to an array",
         [&] {
             std::vector<double> values(10, -1);
             CopySpectrumToArray(kSpec, values.data(), 9);
             return std::vector<int32_t>(values.begin(), values.end());
         }},
        {"copy of the counts (the N42 library's save)",
         [&] {
             std::vector<int32_t> counts(10, -1);
             EXPECT_EQ(CopySpectrumCounts(kSpec, counts.data(), 10), 10);
             return counts;
         }},
    };
    for (const auto &w : writers) {
        copiedSubs.clear();
        EXPECT_EQ(w.written(), locked) << w.writer;
        EXPECT_EQ(copiedSubs, std::vector<int64_t>{1}) << w.writer;
    }
}

} // namespace

namespace {

// Without a device port no driver copies the counts: the CHN and XML writers
// then read the channel memory under the counts lock, as the .spc writer
// does. Each waits while the lock is held (as the simulation holds it while
// it adds counts) and writes the counts as they are when it is let go.
TEST(SaveSnapshot, WritersWithoutDevicePortReadTheCountsUnderTheCountsLock)
{
    constexpr int kSpec = 3;
    coretest::FakeSpectra fake;
    core::TPortRecord *port = core::portRecord(kSpec);
    ASSERT_NE(port, nullptr);
    const int32_t physical = port->PhysicalPort;
    port->PhysicalPort = -1;
    fake.driver.on(281, [](coretest::Swi &) { ADD_FAILURE() << "the driver was asked to copy"; });
    const std::string dir = quma::test::instance().root + "/underlock";
    std::filesystem::create_directories(dir);
    std::vector<int32_t> midUpdate(10), after(10);
    for (int c = 0; c < 10; ++c) {
        midUpdate[size_t(c)] = 1000 + c;
        after[size_t(c)] = 5 * c;
    }
    const struct {
        const char *writer;
        std::function<void()> save;
        std::function<std::vector<int32_t>()> written;
    } writers[] = {
        {"CHN export", [&] { SaveDRAVIKSpectrum(kSpec, (dir + "/run.spc").c_str()); },
         [&] {
             const std::string b = wholeFile(dir + "/run.CHN");
             std::vector<int32_t> counts(10);
             if (b.size() >= 32 + 40)
                 std::memcpy(counts.data(), b.data() + 32, 40);
             return counts;
         }},
        {"XML export",
         [&] {
             char dest[256] = "";
             EXPECT_EQ(SaveXMLSpectrum(kSpec, (dir + "/run").c_str(), 0, dest), 0);
         },
         [&] { return channelData(dir + "/run.XML"); }},
    };
    for (const auto &w : writers) {
        fake.set(kSpec, midUpdate);
        std::atomic<bool> done{false};
        std::unique_lock held(core::acq::countsLock(kSpec));
        std::thread save([&] {
            w.save();
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(done.load()) << w.writer << " did not wait for the counts lock";
        // As a tick does: only the counts change while the lock is held (the
        // writer may read the length before it waits for the lock).
        std::copy(after.begin(), after.end(), fake.channels[kSpec].begin());
        held.unlock();
        save.join();
        EXPECT_EQ(w.written(), after) << w.writer;
    }
    port->PhysicalPort = physical;
}

} // namespace
