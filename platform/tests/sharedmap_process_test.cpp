#include "platform/process.h"
#include "platform/sharedmap.h"

#include "testsupport/children.h"
#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

const std::string kMapHelper = std::string(QUMA_BIN_DIR) + "/platform_helper";

// The report of a helper, once it has written one (empty after 10 s).
std::string awaitReport(const std::string &file)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(file);
        if (in) {
            std::stringstream s;
            s << in.rdbuf();
            return s.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

struct Holder {
    int pid = -1;
    std::string report;
};

Holder startHolder(const std::string &tag, const char *fill)
{
    const std::string file = quma::test::instance().root + "/holder-" + tag;
    Holder h;
    h.pid =
        platform::startProcess(kMapHelper, {"sharedmap", "Spectrumdatamap", "65536", file, fill});
    if (h.pid > 0)
        h.report = awaitReport(file);
    return h;
}

void kill(Holder &h)
{
    ASSERT_TRUE(platform::terminateProcess(h.pid));
    EXPECT_EQ(platform::waitProcess(h.pid, 10000), 128 + 9);
}

// The first of two processes is told it is first, the second is not and
// sees the first one's data. Killed holders leave the memory behind, but
// once nobody holds it the next process is first again and finds zeros.
TEST(SharedMapProcess, FirstProcessAndRecoveryAfterACrash)
{
    quma::test::ChildProcesses children;
    Holder first = startHolder("1", "7");
    ASSERT_GT(first.pid, 0);
    EXPECT_EQ(first.report, "first=1 sum=0");

    Holder second = startHolder("2", "-");
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(second.report, "first=0 sum=" + std::to_string(7 * 65536));

    kill(first);
    // The second still holds it: a new holder is not first and sees the data.
    {
        platform::SharedMap here("Spectrumdatamap", 65536);
        ASSERT_TRUE(here.valid());
        EXPECT_FALSE(here.isFirst());
        EXPECT_EQ(static_cast<unsigned char *>(here.data())[65535], 7);
    }
    kill(second);

    Holder third = startHolder("3", "-");
    ASSERT_GT(third.pid, 0);
    EXPECT_EQ(third.report, "first=1 sum=0");
    kill(third);
    // Leaves nothing behind in the system's shared memory.
    platform::SharedMap last("Spectrumdatamap", 65536);
    EXPECT_TRUE(last.isFirst());
}

} // namespace
