// Spectrum simulation: template reading, the cumulative-sum tree, and runs
// of the simulation thread on a clock that the test steps (the thread's
// sleeps move the clock; the test can hold the thread at a given time).
#include "core/simulation.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <numeric>
#include <sstream>
#include <thread>
#include <vector>

#include "core/acquisition.h"
#include "core/gate.h"
#include "core/records.h"
#include "include/swiwords.h"
#include "platform/clock.h"
#include "platform/spectrumlayout.h"
#include "recording_driver.h"
#include "testsupport/instance.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoDriverModules);

// A clock whose time moves only by the simulation thread's sleeps. The test
// can hold that thread once its time reaches a mark, act, and let it go on.
class StepClock : public platform::Clock {
public:
    double now() override
    {
        std::lock_guard l(m);
        return 45000.5 + static_cast<double>(us) / 86400e6;
    }
    int64_t monotonicMs() override
    {
        std::lock_guard l(m);
        return us / 1000;
    }
    int64_t monotonicUs() override
    {
        std::lock_guard l(m);
        return us;
    }
    void sleepMs(int ms) override
    {
        std::unique_lock l(m);
        us += int64_t{ms} * 1000;
        if (std::this_thread::get_id() == testThread || us < holdAtUs)
            return;
        held = true;
        changed.notify_all();
        changed.wait(l, [&] { return us < holdAtUs; });
        held = false;
    }
    // Holds the simulation thread at its first sleep, so that it cannot run
    // ahead of the test however slowly the test thread is scheduled.
    void holdFromStart()
    {
        std::lock_guard l(m);
        holdAtUs = 0;
    }
    // Lets a held thread run on until its time reaches atSeconds, and waits
    // (bounded) until it is held there. False when it did not get there.
    bool runUntil(double atSeconds)
    {
        std::unique_lock l(m);
        holdAtUs = static_cast<int64_t>(atSeconds * 1e6);
        changed.notify_all();
        return changed.wait_for(l, std::chrono::seconds(20),
                                [&] { return held && us >= holdAtUs; });
    }
    void release()
    {
        std::lock_guard l(m);
        holdAtUs = INT64_MAX;
        changed.notify_all();
    }

private:
    std::mutex m;
    std::condition_variable changed;
    int64_t us = 1000000;
    int64_t holdAtUs = INT64_MAX;
    bool held = false;
    std::thread::id testThread = std::this_thread::get_id();
};

std::string writeTemplate(const std::string &name, const std::string &content)
{
    const std::string path = quma::test::instance().root + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// A ".spc"-like template: 16 channels, 1,000 counts.
std::string standardTemplate(double realTime, double liveTime)
{
    std::ostringstream s;
    s << "SpectrumName          : sim\r\nLength                : 16\r\n"
      << "RealTime              : " << realTime << "\r\nLiveTime              : " << liveTime
      << "\r\n";
    for (int line = 0; line < 2; ++line) {
        for (int i = 0; i < 8; ++i)
            s << (i == 0 && line == 0 ? 55 : 63) << (i < 7 ? "," : "\r\n");
    }
    s << "55\r\n"; // channel 16: 55 + 15 x 63 + 55 = 1,055 values, 1,000 counted below
    return s.str();
}

class Simulation : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::setClock(&clock);
        coretest::mapPorts(2);
        core::TSpectrumRecord *rec = core::spectrumRecord(1);
        rec->RealTime = rec->LiveTime = rec->DeadTime = 0;
        core::TPortRecord *port = core::portRecord(1);
        port->CardType = 'U'; // what the no-driver entry reports
        port->CachedPresetTime = 0;
        port->CachedServiceMode = 0;
        port->CachedStatus = 0;
        port->SimulationDone = 0;
        std::fill_n(core::noDriverBuffer(0), 64, 0);
    }
    void TearDown() override
    {
        clock.release();
        core::sim::stop();
        platform::setClock(nullptr);
    }
    // Starts port 1 with a template and waits for the run to end.
    void runToEnd(const std::string &content)
    {
        SimulateSpectrumAcquisition(writeTemplate("t.spc", content).c_str(), 1);
        // Held at its first sleep, the run cannot be over before it is seen.
        clock.holdFromStart();
        StartStopAcquisition(1, 1, 1);
        ASSERT_TRUE(core::sim::running());
        clock.release();
        ASSERT_TRUE(core::sim::waitForEnd(20000));
    }
    int64_t counts() const
    {
        const int32_t *c = core::noDriverBuffer(0);
        return std::accumulate(c, c + 17, int64_t{0});
    }
    StepClock clock;
};

TEST(SimulationTemplate, HeaderAndCounts)
{
    struct Case {
        const char *text;
        bool readable;
        int length = 0;
        double realTime = 0, liveTime = 0;
        std::vector<double> values = {};
    };
    const Case cases[] = {
        {.text = "Length: 3\nRealTime: 12.5\nLiveTime: 10\n1,2\n3,4,\n",
         .readable = true,
         .length = 3,
         .realTime = 12.5,
         .liveTime = 10,
         .values = {1, 2, 3, 4}},
        // no real-time line: 30 s; unreadable: 25 s; LIFETIME is a live time
        {.text = "LENGTH : 2\n1,2,3\n",
         .readable = true,
         .length = 2,
         .realTime = 30,
         .liveTime = 0,
         .values = {1, 2, 3}},
        {.text = "length: 2\nrealtime: x\nlifetime: 7\n5\n",
         .readable = true,
         .length = 2,
         .realTime = 25,
         .liveTime = 7,
         .values = {5, 0, 0}},
        // counts stop at an empty line and after Length + 1 values
        {.text = "Length: 4\nRealTime: 1\n\n1,1\n\n9,9\n",
         .readable = true,
         .length = 4,
         .realTime = 1,
         .liveTime = 0,
         .values = {1, 1, 0, 0, 0}},
        {.text = "Length: 1\n1,2,3,4\n",
         .readable = true,
         .length = 1,
         .realTime = 30,
         .liveTime = 0,
         .values = {1, 2}},
        // no positive length, or a piece that is no number
        {.text = "RealTime: 10\n1,2\n", .readable = false},
        {.text = "Length: abc\n1,2\n", .readable = false},
        {.text = "Length: 3\n1,,2\n", .readable = false},
        {.text = "Length: 3\n1,x\n", .readable = false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(c.text);
        const auto t = core::sim::parseTemplate(in);
        ASSERT_EQ(t.has_value(), c.readable);
        if (!t)
            continue;
        EXPECT_EQ(t->length, c.length);
        EXPECT_DOUBLE_EQ(t->realTime, c.realTime);
        EXPECT_DOUBLE_EQ(t->liveTime, c.liveTime);
        EXPECT_EQ(t->values, c.values);
        EXPECT_DOUBLE_EQ(t->sum, std::accumulate(c.values.begin(), c.values.end(), 0.0));
    }
}

TEST(SimulationTemplate, TreeFindsTheFirstChannelThatReachesTheSum)
{
    core::sim::CountTree tree({0, 3, 0, 0, 2, 5});
    EXPECT_EQ(tree.total(), 10);
    const std::map<double, size_t> expected = {{0, 0}, {0.5, 1}, {1, 1},  {3, 1}, {3.5, 4},
                                               {5, 4}, {6, 5},   {10, 5}, {11, 5}};
    for (auto [r, k] : expected)
        EXPECT_EQ(tree.find(r), k) << r;
    tree.add(1, -3);
    EXPECT_EQ(tree.find(1), 4);
    EXPECT_EQ(tree.total(), 7);
}

// Drawing until empty takes every count of the template exactly once, a
// fraction below one as one count, and nothing from empty channels.
TEST(SimulationTemplate, DrawsUseTheTemplateUpExactly)
{
    const std::vector<std::vector<double>> templates = {
        {0, 3, 0, 0, 2.5, 5},
        {7},
        {0, 0, 0.25, 0},
        {1e4, 1, 0, 1, 3e3},
    };
    for (const auto &values : templates) {
        core::sim::TemplateDraw draw(values, 11);
        std::vector<int64_t> got(values.size(), 0);
        int64_t n = 0;
        while (!draw.empty() && n < 1000000) {
            ++got[draw.draw()];
            ++n;
        }
        for (size_t k = 0; k < values.size(); ++k) {
            EXPECT_EQ(got[k], static_cast<int64_t>(std::ceil(values[k]))) << k;
            EXPECT_EQ(draw.left(k), 0);
        }
    }
    EXPECT_TRUE(core::sim::TemplateDraw({0, 0}, 1).empty());
}

// The first million draws of a large template follow its shape (chi-square
// over 64 channels of very different contents), and so do the draws after
// the table has been rebuilt many times, when most of the template is used.
TEST(SimulationTemplate, DrawsFollowTheCountsLeft)
{
    std::vector<double> values(64);
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = 1e4 * static_cast<double>((k * 37) % 64 + 1);
    double total = std::accumulate(values.begin(), values.end(), 0.0);
    core::sim::TemplateDraw draw(values, 3);
    auto chiSquare = [&](int draws) {
        std::vector<double> left(values.size());
        for (size_t k = 0; k < values.size(); ++k)
            left[k] = draw.left(k);
        const double sum = std::accumulate(left.begin(), left.end(), 0.0);
        std::vector<int64_t> got(values.size(), 0);
        for (int i = 0; i < draws; ++i)
            ++got[draw.draw()];
        double chi = 0;
        for (size_t k = 0; k < values.size(); ++k) {
            const double expected = draws * left[k] / sum;
            chi += (got[k] - expected) * (got[k] - expected) / expected;
        }
        return chi;
    };
    // 63 degrees of freedom: the 99.9 % point is 103.4.
    EXPECT_LT(chiSquare(1000000), 103.4);
    int64_t used = 1000000;
    while (used < total * 0.97) {
        draw.draw();
        ++used;
    }
    EXPECT_LT(chiSquare(100000), 103.4);
}

TEST_F(Simulation, RunsAtTheTemplateRateWithItsLiveTimeRatio)
{
    runToEnd(standardTemplate(100, 80));
    const double real = GetRealTime(1, 1);
    EXPECT_NEAR(real, 100, 0.2);
    EXPECT_NEAR(GetLiveTime(1, 1), 0.8 * real, 0.2);
    EXPECT_NEAR(GetDeadTime(1, 1), real - GetLiveTime(1, 1), 1e-6);
    // about 10 counts per second: 100 s / (1,055 + 1) per count
    EXPECT_NEAR(counts(), 1000, 60);
    EXPECT_EQ(GetSpectrumLength(1, 1), 16);
    EXPECT_EQ(AcquisitionStatus(1, 1), 0);
    uint16_t value = 0;
    EXPECT_EQ(GetServiceStatus(1, 1, &value), 1); // reported once
    EXPECT_EQ(GetServiceStatus(1, 1, &value), 0);
}

TEST_F(Simulation, PresetsShortenTheRun)
{
    // A 50 s real-time preset started at 20 s runs 30 s more.
    SetRealTime(1, 1, 20);
    SetLiveTime(1, 1, 16);
    PresetRealTime(1, 1, 50, 0);
    runToEnd(standardTemplate(100, 80));
    EXPECT_NEAR(GetRealTime(1, 1), 50, 0.2);
    EXPECT_NEAR(GetLiveTime(1, 1), 16 + 0.8 * 30, 0.2);
    EXPECT_NEAR(counts(), 300, 40);

    // A live-time preset with a live ratio of 0.5 is doubled first.
    std::fill_n(core::noDriverBuffer(0), 64, 0);
    SetRealTime(1, 1, 0);
    SetLiveTime(1, 1, 0);
    PresetLiveTime(1, 1, 20, 0);
    runToEnd(standardTemplate(100, 50));
    EXPECT_NEAR(GetRealTime(1, 1), 40, 0.2);
    EXPECT_NEAR(GetLiveTime(1, 1), 20, 0.2);

    // A preset beyond the template's real time is cut to it.
    SetRealTime(1, 1, 0);
    PresetRealTime(1, 1, 500, 0);
    runToEnd(standardTemplate(10, 10));
    EXPECT_NEAR(GetPresetTime(1, 1), 10, 1e-9);
    EXPECT_NEAR(GetRealTime(1, 1), 10, 0.2);
}

TEST_F(Simulation, ClearSpectrumRestartsTheClock)
{
    SimulateSpectrumAcquisition(writeTemplate("t.spc", standardTemplate(100, 80)).c_str(), 1);
    clock.holdFromStart();
    StartStopAcquisition(1, 1, 1);
    ASSERT_TRUE(clock.runUntil(31));
    EXPECT_NEAR(GetRealTime(1, 1), 30, 0.2);
    EXPECT_GT(counts(), 250);

    ClearSpectrum(1, 1);
    EXPECT_EQ(counts(), 0);
    ASSERT_TRUE(clock.runUntil(31.25));
    EXPECT_LE(GetRealTime(1, 1), 0.25);

    // A second start while one runs does nothing; stopping the port ends it.
    core::sim::start(writeTemplate("t.spc", standardTemplate(100, 80)), 2);
    EXPECT_EQ(core::sim::runningPort(), 1);
    StartStopAcquisition(1, 1, 0);
    clock.release();
    ASSERT_TRUE(core::sim::waitForEnd(20000));
    EXPECT_EQ(core::portRecord(1)->SimulationDone, 0);
}

// The driver may give the spectrum a shorter layout on its own thread while
// the simulation runs: the words keep their address, and the ROI cells of
// the short layout lie where the long one had counts. The counts drawn
// after it go into the channels of the short layout only.
TEST_F(Simulation, CountsAfterAShorterLayoutStayInItsChannels)
{
    constexpr int32_t kLong = 16, kShort = 8;
    std::vector<int32_t> words(2 * kLong, 0);
    int32_t length = kLong;
    coretest::RecordingDriver driver;
    driver.answerCx(36, 'U'); // the card type of a simulated port
    driver.on(swi::SpectrumAddress,
              [&](coretest::Swi &r) { r.cx = reinterpret_cast<intptr_t>(words.data()); });
    driver.on(swi::SpectrumLength, [&](coretest::Swi &r) { r.cx = length; });
    ASSERT_EQ(GetSpectrumLength(1, 1), kLong);

    SimulateSpectrumAcquisition(writeTemplate("t.spc", standardTemplate(100, 80)).c_str(), 1);
    clock.holdFromStart();
    StartStopAcquisition(1, 1, 1);
    ASSERT_TRUE(core::sim::running());
    ASSERT_TRUE(clock.runUntil(31)) << "waited 20 s for the simulation to reach 31 s";
    ASSERT_GT(std::accumulate(words.begin() + kShort, words.begin() + kLong, int64_t{0}), 0)
        << "no counts drawn into the channels beyond the short layout";

    // The driver's resize, while the thread is held: under the layout lock,
    // counted, every word emptied; the record still has the old length.
    {
        std::lock_guard hold(platform::layoutLock());
        platform::countLayoutChange();
        length = kShort;
        std::fill(words.begin(), words.end(), 0);
        platform::countLayoutChange();
    }
    clock.release();
    ASSERT_TRUE(core::sim::waitForEnd(20000)) << "waited 20 s for the end of the simulation";
    EXPECT_GT(std::accumulate(words.begin(), words.begin() + kShort, int64_t{0}), 0)
        << "no counts after the resize";
    for (int32_t c = kShort; c < 2 * kShort; ++c)
        EXPECT_EQ(words[size_t(c)], 0) << "ROI cell " << c - kShort << " of the short layout";
}

// Counts drawn into channels just below the top of the count range stop at
// the top (2^31 - 1) instead of wrapping into negative counts.
TEST_F(Simulation, CountsStopAtTheTopOfTheirRange)
{
    int32_t *c = core::noDriverBuffer(0);
    std::fill_n(c, 16, INT32_MAX - 2);
    runToEnd(standardTemplate(100, 80));
    for (int ch = 0; ch < 16; ++ch)
        EXPECT_EQ(c[ch], INT32_MAX) << "channel " << ch; // each drew about 60 counts
}

TEST_F(Simulation, TemplatesThatCannotRunStartNothing)
{
    for (const char *content : {"RealTime: 10\n1,2,3\n", "Length: 3\n1,,2\n"}) {
        SimulateSpectrumAcquisition(writeTemplate("bad.spc", content).c_str(), 1);
        StartStopAcquisition(1, 1, 1);
        EXPECT_FALSE(core::sim::running()) << content;
        StartStopAcquisition(1, 1, 0);
    }
    core::sim::start(quma::test::instance().root + "/missing.spc", 1);
    EXPECT_FALSE(core::sim::running());

    // A port of another family is no simulated port.
    coretest::RecordingDriver driver;
    driver.answerCx(36, 'E');
    core::sim::start(writeTemplate("t.spc", standardTemplate(100, 80)), 1);
    EXPECT_FALSE(core::sim::running());

    char name[256] = "x";
    SimulateSpectrumAcquisition("abc.spc", 3);
    GetSimulateSpectrumName(name, 3);
    EXPECT_STREQ(name, "abc.spc");
    GetSimulateSpectrumName(name, 65);
    EXPECT_STREQ(name, "");
}

} // namespace
