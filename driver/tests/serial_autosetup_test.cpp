// The Jostrel's automatic pole-zero set-up through SWI against the
// simulated instrument on a pseudo-terminal: the exact commands, the fitted
// constants, and every setting back afterwards, also when the instrument
// drops out in the middle of the run.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "driver/serial/serial.h"
#include "driver/sim/serial_instrument.h"
#include "driver/tests/drvtest.h"

using drvtest::word;

namespace {

// Settings of the instrument that the run changes and must put back.
struct Settings {
    std::vector<int64_t> hp;
    int64_t riseTime = 0;
    int32_t length = 0, subCount = 0, acqMode = 0;
    bool operator==(const Settings &) const = default;
    friend void PrintTo(const Settings &s, std::ostream *os)
    {
        *os << "hp";
        for (int64_t v : s.hp)
            *os << ' ' << v;
        *os << ", rise time " << s.riseTime << ", length " << s.length << " x " << s.subCount
            << ", mode " << s.acqMode;
    }
};

constexpr int kWords[] = {8, 17, 21, 30, 31, 32, 59, 60};

class JostrelAutoSetup : public drvtest::DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        drvtest::machine().writeDword(drvtest::key("Simulation"), "serial", 1);
        startDriver("P=1,E,6,384\r\n");
        sim = drv::sim::serialInstrument("COM6");
        ASSERT_NE(sim, nullptr);
        ASSERT_NE(driver->port(1)->ComHandle, -1);
        sim->setDecayShape({});
        // Settings the run has to leave as they are.
        sim->setValue("stm", 6400);
        for (auto [index, value] :
             {std::pair{8, 0}, {17, 1234}, {21, 555}, {30, 640}, {32, 100}, {59, 20}})
            sim->setBlockValue("hp", index, value);
    }
    void TearDown() override
    {
        DriverTest::TearDown();
        drv::sim::removeSerialInstruments();
        drv::serial::library().timeoutSetting = 10;
    }

    Settings settings()
    {
        Settings s;
        for (int k : kWords)
            s.hp.push_back(sim->blockValue("hp", k));
        s.riseTime = sim->value("stm");
        const drv::DrvSpecRecord &spec = *driver->port(1)->Spectrum;
        s.length = spec.Length;
        s.subCount = spec.SubCount;
        s.acqMode = spec.AcqMode;
        return s;
    }

    // Settings as before, with hp `fitted` replaced by value.
    static Settings with(Settings s, int fitted, int64_t value)
    {
        for (size_t k = 0; k < std::size(kWords); ++k)
            if (kWords[k] == fitted)
                s.hp[k] = value;
        return s;
    }

    std::vector<std::string> sent()
    {
        std::vector<std::string> c = sim->commands();
        sim->clearCommands();
        return c;
    }

    static bool contains(const std::vector<std::string> &lines, const std::string &line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    drv::sim::SerialInstrument *sim = nullptr;
};

TEST_F(JostrelAutoSetup, InternalPoleZeroOfTheExampleDecay)
{
    call(word(27, 0), 1, 0, 2048, 1);
    const Settings before = settings();
    sent();
    drvtest::Regs r = call(word(98, 0), 1, 0);
    EXPECT_EQ(r.cx, 8388);
    EXPECT_EQ(settings(), with(before, 17, 8388));

    // The trace settings as the instrument received them, and the fitted
    // constant written last of the pole-zero words.
    const std::vector<std::string> lines = sent();
    for (const char *line : {"?stm", "!sl 1024", "!stm 35200", "!hp 8 1", "!hp 30 EA60",
                             "!hp 32 BB8", "!hp 17 0", "!hp 21 0", "!hp 31 32000", "!amod 0",
                             "adcon", "sah", "sas", "pha", "!stm 6400", "!hp 17 20C4", "!sl 2048"})
        EXPECT_TRUE(contains(lines, line)) << line;

    // 127 reports K x 1e6 and the last window ratio.
    r = call(word(127, 0), 1, 0);
    EXPECT_NEAR(static_cast<double>(r.dx), 1000, 1);
    EXPECT_NEAR(static_cast<double>(r.data), 999, 1);
    EXPECT_EQ(settings(), with(before, 17, 8388));
}

TEST_F(JostrelAutoSetup, ExternalPoleZeroWithThePulserOff)
{
    // 0.004 x 2^23 = 33554.4; the noise level follows the gain table.
    sim->setDecayShape({.pulserK = 0.001, .detectorK = 0.004});
    sim->setBlockValue("hp", 61, 1);
    const Settings before = settings();
    sent();
    drvtest::Regs r = call(word(98, 1), 1, 0);
    EXPECT_EQ(r.cx, 33554);
    EXPECT_EQ(settings(), with(before, 21, 33554));
    const std::vector<std::string> lines = sent();
    EXPECT_TRUE(contains(lines, "!hp 8 0"));
    EXPECT_TRUE(contains(lines, "!hp 30 3A98"));
    EXPECT_FALSE(contains(lines, "!hp 17 0"));
}

TEST_F(JostrelAutoSetup, NoisePutsEverythingBack)
{
    sim->setDecayShape({.amplitude = 0, .noise = 50});
    const Settings before = settings();
    EXPECT_EQ(call(word(98, 0), 1, 0).cx, 0);
    EXPECT_EQ(call(word(128, 0), 1, 0).dx, 0);
    EXPECT_EQ(settings(), before);
}

TEST_F(JostrelAutoSetup, InstrumentDroppingOutMidRunLeavesEverySettingRestored)
{
    // A second for each answer (the library's own setting): a loaded machine
    // delivers an answer late, but never that late, so the only time-outs
    // are those of the lines the instrument ignores. (At 100 ms a late
    // answer timed out where nothing was muted, and a late answer to one
    // query could pass for the answer to the next.)
    drv::serial::library().timeoutSetting = 10;
    // Count the lines of a whole run, then let the instrument ignore a few
    // lines at points spread over a run.
    sent();
    call(word(98, 0), 1, 0);
    const int total = static_cast<int>(sent().size());
    ASSERT_GT(total, 50);
    for (double at : {0.0, 0.1, 0.5, 0.9, 0.97}) {
        SCOPED_TRACE(at);
        sim->setBlockValue("hp", 17, 1234);
        const Settings before = settings();
        sim->muteAfter(static_cast<int>(at * total), 3);
        drvtest::Regs r = call(word(98, 0), 1, 0);
        EXPECT_TRUE(r.cx == 0 || r.cx == 8388) << r.cx;
        EXPECT_EQ(settings(), with(before, 17, r.cx == 0 ? 1234 : 8388));
    }
}

} // namespace

namespace {

// Instruments without the set-up answer 0 and are not asked anything.
class OtherSerialPort : public drvtest::DriverTest {
protected:
    void TearDown() override
    {
        DriverTest::TearDown();
        drv::sim::removeSerialInstruments();
    }
};

TEST_F(OtherSerialPort, SetUpFunctionsAnswerZero)
{
    drvtest::machine().writeDword(drvtest::key("Simulation"), "serial", 1);
    startDriver("P=1,N,3,384\r\n");
    drv::sim::SerialInstrument *sim = drv::sim::serialInstrument("COM3");
    ASSERT_NE(sim, nullptr);
    sim->clearCommands();
    for (int fn : {98, 127, 128, 129}) {
        drvtest::Regs r;
        r.ax = word(fn, 0);
        r.P = 1;
        r.cx = r.dx = 77;
        driver->swi(r.block());
        EXPECT_EQ(r.cx, 0) << fn;
        EXPECT_EQ(r.dx, fn == 98 ? 77 : 0) << fn;
    }
    EXPECT_TRUE(sim->commands().empty());
}

} // namespace
