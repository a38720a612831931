// The automatic set-up of a Zemx sub-board through SWI against the
// simulated card: pole-zero constants fitted to the card's traces, the two
// decays of the raw signal, and every setting put back after the run,
// whether it found a fit, found none or was cut short by a card fault.
#include <algorithm>
#include <cmath>

#include "driver/sim/decaytrace.h"
#include "driver/tests/zemxtest.h"

using namespace zemxtest;
using drvtest::word;

namespace {

constexpr uint32_t kHw0 = 0xE40; // parameter block of sub-board 0

// What a set-up must leave as it found it.
struct PortState {
    std::array<uint32_t, 61> hw{};
    int32_t length = 0, subLength = 0, subCount = 0, subMode = 0, acqMode = 0;
    uint32_t last = 0, trace = 0, trigger = 0;
};

class ZemxAutoSetup : public ZemxTest {
protected:
    void SetUp() override
    {
        ZemxTest::SetUp();
        startCards({card('S', {0})});
        simCard().setDecayShape(0, {});
    }

    uint32_t hw(int k) { return simCard().peek('P', kHw0 + static_cast<uint32_t>(k)); }

    PortState state()
    {
        PortState s;
        for (int k = 0; k < 61; ++k)
            s.hw[static_cast<size_t>(k)] = hw(k);
        const drv::DrvSpecRecord &spec = *port(1).Spectrum;
        s.length = spec.Length;
        s.subLength = spec.SubLength;
        s.subCount = spec.SubCount;
        s.subMode = spec.SubMode;
        s.acqMode = spec.AcqMode;
        s.last = simCard().peek('P', 3538);
        s.trace = simCard().peek('P', 3523);
        s.trigger = simCard().peek('P', 3536);
        return s;
    }

    // Everything as before, except the parameter words the fit may set.
    void expectRestored(const PortState &before, std::initializer_list<int> fitted = {})
    {
        const PortState after = state();
        for (int k = 0; k < 61; ++k) {
            if (std::find(fitted.begin(), fitted.end(), k) == fitted.end()) {
                EXPECT_EQ(after.hw[static_cast<size_t>(k)], before.hw[static_cast<size_t>(k)])
                    << "parameter " << k;
            }
        }
        EXPECT_EQ(after.length, before.length);
        EXPECT_EQ(after.subLength, before.subLength);
        EXPECT_EQ(after.subCount, before.subCount);
        EXPECT_EQ(after.subMode, before.subMode);
        EXPECT_EQ(after.acqMode, before.acqMode);
        EXPECT_EQ(after.last, before.last);
        EXPECT_EQ(after.trace, before.trace);
        EXPECT_EQ(after.trigger, before.trigger);
    }

    // A layout the set-up has to change and put back: four sub-spectra.
    void useSubSpectra()
    {
        call(word(27, 0), 1, 0, 1024, 4);
        ASSERT_EQ(port(1).Spectrum->SubCount, 4);
    }
};

TEST_F(ZemxAutoSetup, InternalPoleZeroOfTheExampleDecay)
{
    useSubSpectra();
    const PortState before = state();
    ASSERT_EQ(hw(17), 8000u);

    // r = 0.999 per sample: K = 0.001, PZ_INTERNAL = 8388.
    drvtest::Regs r = call(word(98, 0), 1, 0);
    EXPECT_EQ(r.cx, 8388);
    EXPECT_EQ(hw(17), 8388u);
    expectRestored(before, {17});

    // 127 measures the same and reports K x 1e6 and the last window ratio.
    r = call(word(127, 0), 1, 0);
    EXPECT_NEAR(static_cast<double>(r.dx), 1000, 1);
    EXPECT_NEAR(static_cast<double>(r.data), 999, 1);
    expectRestored(before, {17});
}

TEST_F(ZemxAutoSetup, ExternalPoleZeroWithThePulserOff)
{
    // The detector decays with K = 0.004: 0.004 x 2^23 = 33554.4.
    simCard().setDecayShape(0, {.pulserK = 0.001, .detectorK = 0.004});
    const PortState before = state();
    for (int sub : {1, 2}) {
        drvtest::Regs r = call(word(98, sub), 1, 0);
        EXPECT_EQ(r.cx, 33554);
        EXPECT_EQ(hw(21), 33554u);
        expectRestored(before, {21});
    }
    drvtest::Regs r = call(word(128, 0), 1, 0);
    EXPECT_NEAR(static_cast<double>(r.dx), 4000, 1);
    EXPECT_NEAR(static_cast<double>(r.data), 996, 1);
    // The internal constant is not touched by the external search.
    EXPECT_EQ(hw(17), 8000u);
}

TEST_F(ZemxAutoSetup, NoFitKeepsTheSavedConstant)
{
    struct Case {
        const char *what;
        drv::sim::DecayShape shape;
        bool traces;
    };
    const Case cases[] = {
        {"noise only", {.amplitude = 0, .noise = 50}, true},
        {"no trace ever ready", {}, false},
    };
    useSubSpectra();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        simCard().setDecayShape(0, c.shape);
        simCard().setTracesEnabled(c.traces);
        const PortState before = state();
        drvtest::Regs r = call(word(98, 0), 1, 0);
        EXPECT_EQ(r.cx, 0);
        r = call(word(127, 0), 1, 0);
        EXPECT_EQ(r.dx, 0);
        expectRestored(before);
    }
}

TEST_F(ZemxAutoSetup, CardFaultsAnywhereInTheRunLeaveEverySettingRestored)
{
    useSubSpectra();
    // Count the card requests of a whole run, then cut runs short by a
    // fault at points spread over it.
    const uint64_t first = simCard().requests();
    call(word(98, 0), 1, 0);
    const uint64_t total = simCard().requests() - first;
    ASSERT_GT(total, 100u);
    for (double at : {0.0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.3, 0.45, 0.6, 0.75, 0.9, 0.95, 0.97, 0.98,
                      0.99, 0.995}) {
        SCOPED_TRACE(at);
        simCard().poke('P', kHw0 + 17, 8000);
        const PortState before = state();
        simCard().scheduleFault(static_cast<uint64_t>(at * static_cast<double>(total)), 40);
        drvtest::Regs r = call(word(98, 0), 1, 0);
        EXPECT_TRUE(r.cx == 0 || r.cx == 8388) << r.cx;
        EXPECT_EQ(hw(17), r.cx == 0 ? 8000u : 8388u);
        expectRestored(before, {17});
    }
}

TEST_F(ZemxAutoSetup, TwoDecaysOfTheRawSignal)
{
    useSubSpectra();
    simCard().setDecayShape(0, {.pulserK = 0.001, .detectorK = 0.004});
    const PortState before = state();
    drvtest::Regs r = call(word(129, 0), 1, 0);
    // The slower decay comes first and becomes the internal constant.
    EXPECT_NEAR(static_cast<double>(r.cx), 1000, 5);
    EXPECT_NEAR(static_cast<double>(r.dx), 4000, 20);
    EXPECT_NEAR(static_cast<double>(hw(17)), 8388, 50);
    EXPECT_NEAR(static_cast<double>(hw(21)), 33554, 200);
    expectRestored(before, {17, 21});

    // Without a pulse there is nothing to fit: both constants stay.
    simCard().setDecayShape(0, {.amplitude = 0, .noise = 50});
    const PortState quiet = state();
    r = call(word(129, 0), 1, 0);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.dx, 0);
    expectRestored(quiet);
}

TEST_F(ZemxAutoSetup, FitsOnThePresentSpectrumUseTheStoredOffset)
{
    // A trace written into the port's spectrum with the card's offset as
    // its baseline; 125 takes that baseline from the parameter image.
    call(word(27, 0), 1, 0, 2048, 1);
    drv::DrvSpecRecord &s = *port(1).Spectrum;
    zport(1).HwImage[32] = 3000;
    uint64_t seed = 5;
    drv::sim::DecayShape shape{.noise = 0};
    std::vector<int32_t> t = drv::sim::windowTrace(shape, 2048, true, 0, 3000, seed);
    std::copy(t.begin(), t.end(), reinterpret_cast<int32_t *>(s.Data));
    drvtest::Regs r = call(word(125, 0), 1, 0, 11, 1026);
    EXPECT_NEAR(static_cast<double>(r.dx), 1000, 1);
    EXPECT_NEAR(static_cast<double>(r.data), 999, 1);

    t = drv::sim::rawTrace(shape, 2048, 3000, seed);
    std::copy(t.begin(), t.end(), reinterpret_cast<int32_t *>(s.Data));
    r = call(word(124, 0), 1, 0, 35, 1026);
    EXPECT_NEAR(static_cast<double>(r.data), 1000, 2);
    EXPECT_NEAR(static_cast<double>(r.dx), 5000, 10);
}

TEST_F(ZemxAutoSetup, FilterThroughSwi)
{
    // 115 filters the first 1024 channels of the port's spectrum and puts
    // the low byte of Data into BufferSize.
    call(word(27, 0), 1, 0, 2048, 1);
    drv::DrvSpecRecord &s = *port(1).Spectrum;
    std::fill(s.Data, s.Data + 2048, 1000u);
    s.Data[500] = 50000;
    drvtest::Regs r;
    r.ax = word(115, 0);
    r.P = 1;
    r.bx = 600;
    r.cx = -100;
    r.dx = 20;
    r.data = 0x102;
    driver->swi(r.block());
    EXPECT_EQ(r.bufferSize, 2);
    EXPECT_NE(s.Data[500], 50000u);
    EXPECT_TRUE(std::all_of(s.Data + 1024, s.Data + 2048, [](uint32_t v) { return v == 1000; }));
}

TEST_F(ZemxAutoSetup, BaselinePercentOfAFreshMeasurement)
{
    // The simulated lines sit in the lower part of the spectrum, so the
    // centroid is below the middle and p lies inside its limits.
    const int p = drv::zemx::MeasureBaselinePercent(*driver, port(1));
    EXPECT_GE(p, 20);
    EXPECT_LE(p, 100);
    EXPECT_TRUE(port(1).Running);
}

} // namespace

namespace {

// The simulated cards that the machine settings install make traces the
// set-up can fit, as the cards of the tests above do.
class ZemxInstalledCard : public ZemxTest {};

TEST_F(ZemxInstalledCard, SetUpFindsTheExampleConstant)
{
    drvtest::machine().writeDword(drvtest::key("Simulation"), "zemx", 1);
    drvtest::machine().writeString(drvtest::key("Simulation"), "ZemxCards", "S:0");
    drv::zemx::setBus(nullptr);
    startDriver("");
    ASSERT_NE(drv::zemx::zemxPort(*driver->port(1)), nullptr);
    EXPECT_EQ(call(word(98, 0), 1, 0).cx, 8388);
}

} // namespace
