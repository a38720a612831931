// The hardware setup session without a window or a display: on the real core
// with the simulated instruments of the default installation, one port of
// each family (port-I/O cards, serial instruments, Zemx cards and their pro
// board, the USB spectrometer, the counter), its layout, its settings
// through the exports of its kind, the high-voltage limit and the waits as
// states on a clock that moves only when told.
#include "app/instrument/setupsession.h"

#include "include/Qumaint32.h"
#include "platform/clock.h"
#include "testsupport/instance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace setupsession_test {

namespace fs = std::filesystem;
using namespace instrument;

class SetupSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const fs::path from = fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG";
        const fs::path to = fs::path(quma::test::instance().home) / "CONFIG";
        for (const auto &e : fs::directory_iterator(from))
            fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
        // As the main program does at start: the driver's ports become the core's.
        uint16_t count = 0;
        GetPortPointer(1, 1, &count);
    }

    // The session on port as the dialog opens it.
    SetupSession &open(int port)
    {
        SetActualPort(port);
        session = std::make_unique<SetupSession>(clock);
        session->initialize();
        EXPECT_TRUE(session->layOut()) << "port " << port;
        session->readAcquisitionMode();
        return *session;
    }

    // The shown pages in tab order: H(V) U(LD) C(OM) P(ole zero) S(haping)
    // G(ain) s(tabilisation) c(oincidence) M(onitor) B(attery) N(etwork).
    static std::string pages(const SetupSession &s)
    {
        static const char marks[] = "HUCPSGscMBN";
        std::string out;
        for (int i = 0; i < kSetupPages; ++i)
            if (s.layout().pages[i])
                out += marks[i];
        return out;
    }

    platform::FakeClock clock;
    std::unique_ptr<SetupSession> session;
};

TEST_F(SetupSessionTest, LaysOutEverySimulatedFamilyFromItsCardRow)
{
    struct Case {
        int port;
        char letter;
        const char *model;
        const char *pages;
        bool hv;
        int built;       // the HV controls' range (volts)
        int maximum;     // the HV limit in force afterwards
        bool stabiliser; // fine gain and stabiliser live
        bool stabEditable;
    } cases[] = {
        {.port = 1, .letter = 'I', .model = "ISA", .pages = "HUGs", .hv = true, .built = 4500,
         .maximum = 4500, .stabiliser = false, .stabEditable = false},
        {.port = 2, .letter = 'T', .model = "VOSPA", .pages = "HGs", .hv = true, .built = 1275,
         .maximum = 1275, .stabiliser = false, .stabEditable = false},
        // Pulse-height mode makes the serial instrument's stabiliser window editable.
        {.port = 3, .letter = 'N', .model = "Velkrin", .pages = "HUCGsM", .hv = true,
         .built = 1275, .maximum = 1275, .stabiliser = false, .stabEditable = true},
        {.port = 4, .letter = 'F', .model = "Trovenik", .pages = "HUC", .hv = true,
         .built = 1275, .maximum = 1275, .stabiliser = false, .stabEditable = false},
        // The Zemx card without the HV board has no HV controls and no limit.
        {.port = 5, .letter = 'P', .model = "Zemx", .pages = "HUCPSGsc", .hv = false,
         .built = 0, .maximum = 0, .stabiliser = true, .stabEditable = false},
        {.port = 7, .letter = 'P', .model = "Zemx-pro", .pages = "HUCPSGscM", .hv = true,
         .built = 5000, .maximum = 5000, .stabiliser = true, .stabEditable = false},
        // The USB spectrometer's HV ends at 1250 V whatever its module says.
        {.port = 8, .letter = 'L', .model = "Marnoq", .pages = "HUCGscM", .hv = true,
         .built = 1250, .maximum = 1250, .stabiliser = true, .stabEditable = false},
        {.port = 9, .letter = 'A', .model = "QUMA", .pages = "s", .hv = false, .built = 0,
         .maximum = 0, .stabiliser = false, .stabEditable = false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("port " + std::to_string(c.port));
        SetupSession &s = open(c.port);
        EXPECT_EQ(s.port(), c.port);
        EXPECT_EQ(s.cardLetter(), c.letter);
        EXPECT_EQ(s.modelName(), c.model);
        EXPECT_EQ(pages(s), c.pages);
        ASSERT_EQ(s.layout().hv, c.hv);
        if (c.hv)
            EXPECT_EQ(s.enableHv(), c.built);
        else
            s.disableHv();
        EXPECT_EQ(s.hvMaximum(), c.maximum);
        EXPECT_EQ(s.stabiliserLive(), c.stabiliser);
        EXPECT_EQ(s.stabEditable(), c.stabEditable);
    }
}

// Each value box reads and writes through the exports of the card's kind:
// what the session wrote is what the card answers to the export the other
// programs use for that kind, and the edit's maximum follows the kind.
TEST_F(SetupSessionTest, ValueBoxesUseTheExportsOfTheCardsKind)
{
    struct Case {
        int port;
        ValueBox box;
        int value;
        int maximum;
        std::function<int64_t(int)> read; // the kind's own export
    } cases[] = {
        {.port = 1, .box = ValueBox::ULD, .value = 200, .maximum = 255,
         .read = [](int p) { return int64_t(GetULD(p, 0)); }},
        {.port = 3, .box = ValueBox::LLD, .value = 12, .maximum = 255,
         .read = [](int p) { return int64_t(GetLLD(p, 0)); }},
        {.port = 5, .box = ValueBox::ULD, .value = 3000, .maximum = 4096,
         .read = [](int p) { return int64_t(GetZEMXULD(p, 0)); }},
        {.port = 5, .box = ValueBox::ConversionGain, .value = 2048, .maximum = 4096,
         .read = [](int p) { return int64_t(GetZEMXConversionGain(p, 0)); }},
        {.port = 8, .box = ValueBox::LLD, .value = 40, .maximum = 1024,
         .read = [](int p) { return int64_t(GetZEMXLLD(p, 0)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("port " + std::to_string(c.port) + " box " +
                     std::to_string(static_cast<int>(c.box)));
        SetupSession &s = open(c.port);
        const int before = s.readValue(c.box);
        EXPECT_EQ(s.valueMaximum(c.box), c.maximum);
        s.writeValue(c.box, c.value);
        EXPECT_EQ(c.read(c.port), c.value);
        EXPECT_EQ(s.readValue(c.box), c.value);
        s.writeValue(c.box, before);
    }
}

// The detector limit is stored at most at the HV maximum; a typed value is
// refused above the detector's limit, or above the module's without one.
TEST_F(SetupSessionTest, HighVoltageLimitNeverExceedsTheMaximumAndRefusesAbove)
{
    struct Case {
        int port;
        int entered; // detector limit entered (0: none)
        int stored;
        int typed;
        int refusedBy; // 0: not refused
    } cases[] = {
        {.port = 1, .entered = 99999, .stored = 4500, .typed = 4501, .refusedBy = 4500},
        {.port = 1, .entered = 0, .stored = 0, .typed = 4600, .refusedBy = 4500},
        {.port = 1, .entered = 0, .stored = 0, .typed = 4500, .refusedBy = 0},
        {.port = 2, .entered = 800, .stored = 800, .typed = 900, .refusedBy = 800},
        {.port = 2, .entered = 800, .stored = 800, .typed = 800, .refusedBy = 0},
        {.port = 3, .entered = 2000, .stored = 1275, .typed = 1300, .refusedBy = 1275},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("port " + std::to_string(c.port) + " limit " + std::to_string(c.entered));
        const int64_t original = GetHVLimit(c.port, 0);
        SetupSession &s = open(c.port);
        SetHVLimit(c.port, 0, 0);
        s.enableHv();
        EXPECT_EQ(s.setDetectorLimit(c.entered), c.stored);
        EXPECT_EQ(GetHVLimit(c.port, 0), c.stored);
        EXPECT_EQ(s.hvRefusalLimit(c.typed), c.refusedBy);
        SetHVLimit(c.port, 0, static_cast<int32_t>(original));
    }
}

// One step of the ramp writes the value; the ramp ends when its first step
// reads back 0 (a module without power), never on a later step.
TEST_F(SetupSessionTest, RampStepsWriteTheValueAndTheFirstReadBackOfZeroEndsTheRamp)
{
    SetupSession &s = open(1);
    const int64_t original = s.hv();
    EXPECT_TRUE(s.rampStep(700, true));
    EXPECT_EQ(s.hv(), 700);
    EXPECT_FALSE(s.rampStep(0, true));
    EXPECT_TRUE(s.rampStep(0, false));
    SetHV(1, 0, static_cast<int32_t>(original));

    struct Case {
        int from, to;
        std::vector<int> steps;
    } cases[] = {
        {.from = 1000, .to = 1012, .steps = {1005, 1010, 1012}},
        {.from = 12, .to = 0, .steps = {7, 2, 0}},
        {.from = 700, .to = 700, .steps = {}},
    };
    for (const Case &c : cases) {
        HvRamp ramp(c.from, c.to);
        std::vector<int> steps;
        while (ramp.running())
            steps.push_back(ramp.next());
        EXPECT_EQ(steps, c.steps) << c.from << " -> " << c.to;
    }
}

// An action that gives the instrument time returns at once and leaves what
// follows as a state that falls due on the clock; nothing waits. Cards that
// need no time after a change have what follows due at once.
TEST_F(SetupSessionTest, WaitsAreStatesThatFallDueOnTheClock)
{
    struct Case {
        const char *name;
        int port;
        std::function<void(SetupSession &)> act;
        int waitMs; // 0: due at once
        AfterWait what;
        int detail;
    } cases[] = {
        {.name = "reset the register set", .port = 5,
         .act = [](SetupSession &s) { s.runRegisterSet(RegisterSet::Reset); }, .waitMs = 1000,
         .what = AfterWait::RegisterSetDone, .detail = static_cast<int>(RegisterSet::Reset)},
        {.name = "save all register sets", .port = 7,
         .act = [](SetupSession &s) { s.runRegisterSet(RegisterSet::SaveAll); }, .waitMs = 1000,
         .what = AfterWait::RegisterSetDone, .detail = static_cast<int>(RegisterSet::SaveAll)},
        {.name = "pulser", .port = 5, .act = [](SetupSession &s) { s.setPulser(false); },
         .waitMs = 2000, .what = AfterWait::PulserShown, .detail = 0},
        {.name = "latent stabilisation", .port = 7,
         .act = [](SetupSession &s) { s.setLatent(s.latent()); }, .waitMs = 500,
         .what = AfterWait::LatentShown, .detail = 0},
        {.name = "preamp power of the ISA card", .port = 1,
         .act = [](SetupSession &s) { s.switchPreamp(!s.preampOn()); }, .waitMs = 0,
         .what = AfterWait::PreampShown, .detail = 0},
        {.name = "flat top of the Zemx card", .port = 5,
         .act = [](SetupSession &s) { s.setShaping(1, s.shapingValue(1)); }, .waitMs = 0,
         .what = AfterWait::ShapingReadBack, .detail = 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetupSession &s = open(c.port);
        const int64_t start = clock.monotonicMs();
        c.act(s);
        EXPECT_EQ(clock.monotonicMs(), start) << "nothing waited";
        ASSERT_TRUE(s.waiting());
        ASSERT_EQ(s.nextDue(), start + c.waitMs);
        if (c.waitMs > 0) {
            EXPECT_TRUE(s.due().empty());
            clock.advanceMs(c.waitMs - 1);
            EXPECT_TRUE(s.due().empty());
            clock.advanceMs(1);
        }
        const std::vector<Wait> due = s.due();
        ASSERT_EQ(due.size(), 1u);
        EXPECT_EQ(due[0].what, c.what);
        EXPECT_EQ(due[0].detail, c.detail);
        EXPECT_FALSE(s.waiting());
        EXPECT_FALSE(s.nextDue());
    }
}

// Waits fall due in the order of their time, not of their queueing; handed
// to the hook, they are counted and over at once.
TEST_F(SetupSessionTest, WaitsFallDueInTheirOrderAndTheHookPassesThem)
{
    SetupSession &s = open(5);
    s.setPulser(false);                  // 2 s
    s.runRegisterSet(RegisterSet::Read); // 1 s
    s.setLatent(s.latent());             // 0.5 s
    clock.advanceMs(2000);
    const std::vector<Wait> due = s.due();
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(due[0].what, AfterWait::LatentShown);
    EXPECT_EQ(due[1].what, AfterWait::RegisterSetDone);
    EXPECT_EQ(due[2].what, AfterWait::PulserShown);

    double passed = 0;
    s.passWaits = [&](double seconds) { passed += seconds; };
    s.setPulser(false);
    s.runRegisterSet(RegisterSet::Reset);
    EXPECT_DOUBLE_EQ(passed, 3.0);
    EXPECT_EQ(s.due().size(), 2u);
}

} // namespace setupsession_test
