// Spectrum memory under a limit on the process's data (the private writable
// memory it may map, which also stands for a machine with strict
// overcommit): the driver's spectra are charged for the layouts they hold,
// not for the largest layout they could ever take, and a layout that cannot
// be charged is refused without harm to the words handed out before.
// Each test runs in a child process, which alone takes the limit.
#include "drvtest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "include/qumalimits.h"
#include "testsupport/children.h"
#include "testsupport/waits.h"

using namespace drvtest;

namespace {

// What the child's data may grow by: room for ten spectra of the largest
// layout (48 MB each with their labels and the room for an older layout's
// addresses), a sixth of what the driver's spectra took when every one was
// charged for the largest layout.
constexpr size_t kRoom = size_t{512} << 20;
// The child's exit code when the system does not hold it to the limit.
constexpr int kLimitIgnored = 77;
// The bound of a child's run: a driver start and a few resizes, far below
// ctest's limit even on a loaded machine.
constexpr int kChildMs = 60000;

// The private writable memory this process has mapped (VmData), in bytes.
size_t dataBytes()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmData:", 0) == 0)
            return static_cast<size_t>(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// Runs body in a child whose data may grow by kRoom beyond what it has now,
// and fails with the child's failures. Skips when the system does not
// enforce the limit (a mapping beyond it still succeeds).
void underDataLimit(const std::function<void()> &body)
{
    quma::test::ChildProcesses guard;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        const rlimit limit{dataBytes() + kRoom, RLIM_INFINITY};
        int code = 2;
        if (::setrlimit(RLIMIT_DATA, &limit) != 0) {
            ADD_FAILURE() << "setrlimit: " << std::strerror(errno);
        } else if (void *p = ::mmap(nullptr, kRoom + (size_t{64} << 20), PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
                   p != MAP_FAILED) {
            code = kLimitIgnored;
        } else {
            body();
            code = ::testing::Test::HasFailure() ? 1 : 0;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
    int status = 0;
    const bool ended =
        quma::test::waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, kChildMs);
    ASSERT_TRUE(ended) << "the child under the data limit did not end within " << kChildMs
                       << " ms";
    ASSERT_TRUE(WIFEXITED(status)) << "the child under the data limit ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    const int exitCode = WEXITSTATUS(status);
    if (exitCode == kLimitIgnored)
        GTEST_SKIP() << "the system does not hold processes to their data limit";
    EXPECT_EQ(exitCode, 0) << "the child under the data limit failed (see above)";
}

// Writes and reads back the first and the last of n words at p.
void touch(uint32_t *p, int64_t n)
{
    for (int64_t i : {int64_t{0}, n - 1}) {
        volatile uint32_t *w = p + i;
        *w = 0x5A5A5A5Au;
        ASSERT_EQ(*w, 0x5A5A5A5Au) << "word " << i;
    }
}

class SpectrumMemoryTest : public DriverTest {};

// The driver starts with every spectrum's buffer, and spectra from the
// start, the middle and the end of its table take small, the largest and
// small layouts again (the room the limit leaves holds a few of the largest
// layouts, not one for each spectrum). The counts and labels handed out
// under each layout stay writable over their own length and over that of
// every later layout of the spectrum, and every layout starts at zero.
TEST_F(SpectrumMemoryTest, DriverRunsWithinADataLimit)
{
    underDataLimit([this] {
        startDriver("P=1,M\r\nP=2,U\r\nT=2\r\n");
        for (const std::string &line : platform::headlessUi().log())
            EXPECT_EQ(line.find("No memory"), std::string::npos) << line;
        for (int n = 1; n <= driver->specCount(); ++n)
            ASSERT_NE(driver->spectrum(n)->Data, nullptr) << "spectrum " << n;

        struct Layout {
            int64_t length, subs;
        };
        const Layout layouts[] = {{1024, 1}, {limits::kChannelMemory, 1}, {16, 1},
                                  {4096, 16}, {limits::kChannelMemory / 4, 4}, {100, 1}};
        struct Handed {
            uint32_t *words;
            int64_t length;
        };
        const int last = std::min(driver->specCount(), limits::kSpectra);
        for (int number : {1, 2, last / 2, last}) {
            const drv::DrvSpecRecord &s = *driver->spectrum(number);
            std::vector<Handed> handed;
            for (const Layout &l : layouts) {
                SCOPED_TRACE(testing::Message()
                             << "spectrum " << number << ": " << l.length << " x " << l.subs);
                ASSERT_EQ(call(word(27, 0), 0, number, l.length, l.subs).cx, l.length);
                const int64_t length = call(word(28, 0), 0, number).cx;
                const int64_t words = 2 * l.length * l.subs;
                ASSERT_EQ(s.buffer.size(), static_cast<size_t>(words));
                EXPECT_EQ(std::count(s.Data, s.Data + words, 0u), words);
                for (const Handed &h : handed) {
                    touch(h.words, h.length);
                    touch(h.words, length);
                }
                const auto at = [](const Regs &r) { return reinterpret_cast<uint32_t *>(r.cx); };
                handed.push_back({at(call(word(7, 0), 0, number)), length});
                handed.push_back({at(call(word(8, 2), 0, number, l.subs - 1)), length});
            }
        }
        driver->shutdown();
        drv::setProcessDriver(nullptr);
        driver.reset();
    });
}

// Spectra grow to the largest layout one after the other until the limit
// refuses one: the refused one keeps the small fallback at its address, a
// layout beyond the region is refused as well, and every address handed out
// stays writable.
TEST(SpectrumMemory, LayoutThatCannotBeChargedIsRefused)
{
    underDataLimit([] {
        constexpr int32_t kLargest = limits::kChannelMemory;
        constexpr int kRecords = static_cast<int>(kRoom / (size_t{12} * kLargest)) + 2;
        std::vector<std::unique_ptr<drv::DrvSpecRecord>> spectra;
        std::vector<uint32_t *> small;
        for (int i = 0; i < kRecords; ++i) {
            spectra.push_back(std::make_unique<drv::DrvSpecRecord>());
            ASSERT_TRUE(drv::resizeSpectrum(*spectra.back(), 0, 0, 16)) << "spectrum " << i;
            small.push_back(spectra.back()->Data);
        }
        int grown = 0;
        while (grown < kRecords && drv::resizeSpectrum(*spectra[grown], 0, 0, kLargest))
            ++grown;
        ASSERT_LT(grown, kRecords) << "no spectrum was refused the largest layout";
        ASSERT_GE(grown, kRecords / 2) << "the limit refused far more than the layouts take";

        drv::DrvSpecRecord &refused = *spectra[grown];
        EXPECT_EQ(refused.Data, small[grown]);
        EXPECT_EQ(refused.Length, 4);
        touch(refused.Data, 8);

        drv::DrvSpecRecord &beyond = *spectra[0];
        EXPECT_FALSE(drv::resizeSpectrum(beyond, 0, 0, kLargest + 1));
        EXPECT_EQ(beyond.Data, small[0]);
        EXPECT_EQ(beyond.Length, 4);

        for (int i = 0; i < grown; ++i) {
            SCOPED_TRACE(testing::Message() << "spectrum " << i);
            touch(small[i], 2 * int64_t{kLargest});
        }
        for (int i = grown; i < kRecords; ++i) {
            SCOPED_TRACE(testing::Message() << "spectrum " << i);
            touch(small[i], 3 * 16);
        }
    });
}

} // namespace
