// Serial instruments through SWI against the simulated instruments on
// pseudo-terminals: the exact command strings, block transfers with their
// checksum, time-outs, a shared COM port and the Jostrel command set.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/datetime.h"
#include "driver/serial/serial.h"
#include "driver/sim/serial_instrument.h"
#include "driver/sim/simswitch.h"
#include "driver/tests/drvtest.h"
#include "testsupport/waits.h"

using drvtest::word;

namespace {

class SerialSwiTest : public drvtest::DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        drvtest::machine().writeDword(drvtest::key("Simulation"), "serial", 1);
        drvtest::machine().writeDword(drvtest::key("Simulation"), "halvexor", 1);
        drvtest::machine().writeString(drvtest::key("Simulation"), "Rate", "20000");
    }
    void TearDown() override
    {
        DriverTest::TearDown();
        drv::sim::removeSerialInstruments();
        drv::serial::library().timeoutSetting = 10;
    }

    drv::sim::SerialInstrument &instrument(const std::string &name)
    {
        drv::sim::SerialInstrument *i = drv::sim::serialInstrument(name);
        EXPECT_NE(i, nullptr);
        return *i;
    }

    // The command lines the instrument received since the last look.
    std::vector<std::string> sent(drv::sim::SerialInstrument &i)
    {
        std::vector<std::string> c = i.commands();
        i.clearCommands();
        return c;
    }

    static bool contains(const std::vector<std::string> &lines, const std::string &line)
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST_F(SerialSwiTest, VelkrinStartStopPresetsAndParameters)
{
    startDriver("P=1,N,3,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM3");
    ASSERT_NE(driver->port(1)->ComHandle, -1);
    sent(sim);

    // Presets: "!pr" with five digits, read back with "?pr".
    drvtest::Regs r = call(word(61, 0), 1, 0, 100);
    EXPECT_EQ(r.cx, 100);
    EXPECT_EQ(r.ax, word(61, 0));
    r = call(word(63, 0), 1, 0, 42);
    EXPECT_EQ(r.cx, 42);
    r = call(word(65, 0), 1, 0, 3);
    EXPECT_EQ(r.cx, 3);
    std::vector<std::string> lines = sent(sim);
    EXPECT_TRUE(contains(lines, "!pr00100"));
    EXPECT_TRUE(contains(lines, "?pr"));
    EXPECT_TRUE(contains(lines, "!pl00042"));
    EXPECT_TRUE(contains(lines, "!nr00003"));

    // Start switches on the event stream, stop switches the converter off.
    call(word(9, 0), 1, 0, 1);
    lines = sent(sim);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              (std::vector<std::string>{"adcd", "adcon"}));
    EXPECT_TRUE(sim.acquiring());
    // The stop and then the standard stop routine each switch it off.
    call(word(9, 0), 1, 0, 0);
    lines = sent(sim);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2),
              (std::vector<std::string>{"adcoff", "adcs"}));
    EXPECT_FALSE(sim.acquiring());

    // Coarse gain by value: 20 is position 3 and code 2; 12 is no gain.
    r = call(word(11, 1), 1, 0, 20);
    EXPECT_EQ(r.cx, 20);
    EXPECT_TRUE(contains(sent(sim), "!ga002"));
    r = call(word(11, 1), 1, 0, 12);
    EXPECT_EQ(r.cx, 20);
    EXPECT_FALSE(contains(sent(sim), "!ga003"));

    // Levels go to the serial parameters.
    r = call(word(19, 0), 1, 0, 2, 200);
    EXPECT_EQ(r.cx, 200);
    EXPECT_TRUE(contains(sent(sim), "!ul200"));
}

TEST_F(SerialSwiTest, VelkrinEventStreamFillsTheSpectrum)
{
    startDriver("P=1,N,3,384\r\n");
    call(word(9, 0), 1, 0, 1);
    // Let the instrument stream for a while (real time), serving the port.
    uint64_t total = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (total == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        runFor(100);
        drv::DrvSpecRecord &s = *driver->port(1)->Spectrum;
        total = 0;
        for (int c = 0; c < s.Length; ++c)
            total += s.Data[c] & 0xFFFFFF;
    }
    EXPECT_GT(total, 0u) << "no count of the event stream within 20 s";
}

// The Velkrin's event stream holds the top of the count range (2^31 - 1) as
// every histogramming port does: with each channel one below the top or at
// it, the channels the stream reaches stay at the top, and none wraps to a
// negative count.
TEST_F(SerialSwiTest, VelkrinEventsStopAtTheCountTop)
{
    constexpr uint32_t kTop = INT32_MAX;
    startDriver("P=1,N,3,384\r\n");
    drv::DrvPortRecord &port = *driver->port(1);
    drv::DrvSpecRecord &s = *port.Spectrum;
    for (int c = 0; c < s.Length; ++c)
        s.Data[c] = c % 2 ? kTop : kTop - 1;
    call(word(9, 0), 1, 0, 1);
    // The instrument streams in real time; the bound only ends a test that
    // would hang.
    for (int i = 0; i < 1000 && port.totalEvents < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        runFor(100);
    }
    call(word(9, 0), 1, 0, 0);
    ASSERT_GE(port.totalEvents, 500) << "events streamed by the instrument";
    int reached = 0;
    for (int c = 0; c < s.Length; ++c) {
        EXPECT_TRUE(s.Data[c] == kTop || (c % 2 == 0 && s.Data[c] == kTop - 1))
            << c << ": " << int32_t(s.Data[c]);
        reached += c % 2 == 0 && s.Data[c] == kTop;
    }
    EXPECT_GT(reached, 0);
}

TEST_F(SerialSwiTest, TroveniKSpectrumReadChecksumAndClear)
{
    startDriver("P=1,F,4,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM4");
    std::vector<uint32_t> counts(2048);
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = static_cast<uint32_t>((i * 37) % 1000 + (i == 700 ? 5000000 : 0));
    sim.setActualSpectrum(counts, 120, 110);
    sent(sim);

    // 25.4: read the actual spectrum: header, counts, times.
    drvtest::Regs r = call(word(25, 4), 1, 0);
    EXPECT_EQ(r.ax, word(25, 4));
    drv::DrvSpecRecord &s = *driver->port(1)->Spectrum;
    ASSERT_EQ(s.Length, 2048);
    EXPECT_TRUE(std::equal(counts.begin(), counts.end(), s.Data));
    EXPECT_EQ(s.RealTimeMs, 120000);
    EXPECT_EQ(s.LiveTimeMs, 110000);
    std::vector<std::string> lines = sent(sim);
    EXPECT_TRUE(contains(lines, "!cs000"));
    EXPECT_TRUE(contains(lines, "sah"));
    EXPECT_TRUE(contains(lines, "sas"));
    EXPECT_TRUE(contains(lines, "?cs"));

    // A wrong checksum: status 7 and the host copy stays as it was.
    std::vector<uint32_t> other(2048, 9);
    sim.setActualSpectrum(other, 1, 1);
    sim.setCorruptChecksum(true);
    r = call(word(60, 2), 1, 0);
    EXPECT_NE(r.cx, 0);
    EXPECT_EQ(driver->head.status, 7);
    EXPECT_TRUE(std::equal(counts.begin(), counts.end(), s.Data));
    sim.setCorruptChecksum(false);

    // A read that times out leaves the event mask as a finished one does.
    sent(sim);
    sim.setSilent(true);
    drv::serial::library().timeoutSetting = 1;
    EXPECT_EQ(call(word(60, 6), 1, 0).ax, -1);
    EXPECT_EQ(drv::serial::ctx(*driver->port(1)).eventMask, 128);
    // The instrument must have taken the unanswered line while still silent:
    // on a loaded machine it may read it only after the driver gave up, and
    // answering it then would put a stale prompt before the next command's.
    // The driver sends nothing more once the line went unanswered.
    EXPECT_TRUE(sim.waitForCommand("!cs000", 5000));
    EXPECT_EQ(sent(sim), std::vector<std::string>{"!cs000"});
    sim.setSilent(false);
    drv::serial::library().timeoutSetting = 10;

    // Clearing a Trovenik clears the instrument's spectrum first.
    sent(sim);
    call(word(30, 0), 1, 0);
    EXPECT_TRUE(contains(sent(sim), "spc"));
    EXPECT_EQ(s.Data[700], 0u);

    // A real-time preset of 60 s is told to the handheld as !pr00060.
    call(word(42, 0), 1, 0, 60000000);
    EXPECT_TRUE(contains(sent(sim), "!pr00060"));
    EXPECT_EQ(s.PresetValue, 60000);
}

TEST_F(SerialSwiTest, HeaderAndSpectrumSentToTheInstrument)
{
    startDriver("P=1,F,4,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM4");
    drv::DrvSpecRecord &s = *driver->port(1)->Spectrum;
    for (int i = 0; i < s.Length; ++i)
        s.Data[i] = static_cast<uint32_t>(i % 300 == 0 ? 70000 : i % 50);
    s.RealTimeMs = 30000;
    s.LiveTimeMs = 29000;
    EXPECT_EQ(call(word(60, 13), 1, 0).cx, 1);
    EXPECT_EQ(call(word(60, 14), 1, 0).cx, 1);
    EXPECT_TRUE(quma::test::waitUntil([&] {
        return sim.receivedSpectrum().size() >= static_cast<size_t>(s.Length);
    })) << "the instrument receiving the whole spectrum";
    std::vector<uint32_t> got = sim.receivedSpectrum();
    ASSERT_EQ(got.size(), static_cast<size_t>(s.Length));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), s.Data));
    std::array<uint8_t, 64> h = sim.receivedHeader();
    EXPECT_EQ(h[24], 30);
    EXPECT_EQ(h[27], 29);
}

// The time-out setting (units of 100 ms) bounds the wait for a silent
// instrument both ways: a long setting holds the call at least that long (its
// end counts 5 ms waits or real time, whichever passes first), and the
// shortest one ends the call well before the long one could have; a driver
// that ignored the setting would fail one of the two.
// A thread of the core keeps the addresses it asked for while it writes
// through them (as the ROI painting writes the labels). Meanwhile a read of
// the instrument's spectrum gives the spectrum the instrument's length in
// place of the one the user set, freshly cleared. The writer's next pass,
// after that resize, still writes memory of the spectrum, outside the counts
// just read.
TEST_F(SerialSwiTest, ReadThatTakesTheInstrumentsLengthLeavesHeldAddressesUsable)
{
    startDriver("P=1,F,4,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM4");
    std::vector<uint32_t> counts(2048);
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = static_cast<uint32_t>(i % 97 + 1);
    sim.setActualSpectrum(counts, 20, 19);

    // round: the user's length is set; held: the writer holds addresses
    // asked for after that; read: the instrument's spectrum was read;
    // wrote: the writer wrote through its addresses after that read.
    std::atomic<int> round{0}, held{0}, read{0}, wrote{0};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            const int r = round;
            if (r == held) {
                std::this_thread::yield();
                continue;
            }
            const drvtest::Regs labels = call(word(7, 2), 1, 0);
            const drvtest::Regs length = call(word(28, 0), 1, 0);
            if (labels.ax == -1 || length.ax == -1 || !labels.cx)
                continue;
            auto *words = reinterpret_cast<uint32_t *>(labels.cx);
            held = r;
            for (uint32_t pass = 1;; ++pass) {
                const bool last = read == r;
                for (int64_t i = 0; i < length.cx; ++i)
                    std::atomic_ref(words[i]).store(pass, std::memory_order_relaxed);
                if (last)
                    break;
            }
            wrote = r;
        }
    });
    struct Join {
        std::thread &t;
        std::atomic<bool> &done;
        ~Join()
        {
            done = true;
            t.join();
        }
    } join{writer, done};

    const drv::DrvSpecRecord &s = *driver->port(1)->Spectrum;
    for (int r = 1; r <= 5; ++r) {
        SCOPED_TRACE(testing::Message() << "round " << r);
        ASSERT_EQ(call(word(27, 0), 1, 0, 16384, 1).cx, 16384);
        round = r;
        ASSERT_TRUE(quma::test::waitUntil([&] { return held == r; }))
            << "the writer never held the addresses of the user's length";
        ASSERT_EQ(call(word(25, 4), 1, 0).ax, word(25, 4));
        read = r;
        ASSERT_TRUE(quma::test::waitUntil([&] { return wrote == r; }))
            << "the writer never wrote after the read";
        ASSERT_EQ(s.Length, 2048);
        EXPECT_TRUE(std::equal(counts.begin(), counts.end(), s.Data));
    }
}

TEST_F(SerialSwiTest, SilentInstrumentAnswersMinusOneWithinTheTimeOut)
{
    startDriver("P=1,N,3,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM3");
    sent(sim);
    sim.setSilent(true);
    using Ms = std::chrono::milliseconds;
    const auto timedCall = [&](int setting, drvtest::Regs &r) {
        drv::serial::library().timeoutSetting = setting;
        const auto start = std::chrono::steady_clock::now();
        r = call(word(62, 0), 1, 0);
        return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
    };
    drvtest::Regs r;
    const Ms longWait = timedCall(40, r);
    EXPECT_EQ(r.ax, -1);
    EXPECT_GE(longWait, Ms(3900)) << "a time-out setting of 4 s ended the wait early";
    const Ms shortWait = timedCall(1, r);
    EXPECT_EQ(r.ax, -1);
    EXPECT_LT(shortWait, Ms(3900)) << "a time-out setting of 100 ms held the call for "
                                   << shortWait.count() << " ms";
    EXPECT_TRUE(sim.waitForCommand("?pr", 5000));
    // The next command starts with a clear error flag.
    sim.setSilent(false);
    drv::serial::library().timeoutSetting = 10;
    r = call(word(62, 0), 1, 0);
    EXPECT_EQ(r.ax, word(62, 0));
}

TEST_F(SerialSwiTest, SharedComPortSelectsUnits)
{
    startDriver("C=5,384\r\nS=1\r\nP=1,N,1,384\r\nP=2,N,2,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM5");
    ASSERT_NE(driver->port(1)->ComHandle, -1);
    EXPECT_EQ(driver->port(1)->ComHandle, driver->port(2)->ComHandle);
    sent(sim);
    call(word(61, 0), 2, 0, 7);
    std::vector<std::string> lines = sent(sim);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"!ou0", "#2", "!ou1", ""}));
    EXPECT_TRUE(contains(lines, "!pr00007"));
}

TEST_F(SerialSwiTest, SharedComPortWithOneInstrumentHasNoUnitAddresses)
{
    startDriver("C=5,384\r\nS=1\r\nP=1,N,1,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM5");
    sent(sim);
    call(word(61, 0), 1, 0, 7);
    EXPECT_FALSE(contains(sent(sim), "!ou0"));
}

TEST_F(SerialSwiTest, JostrelCommandSet)
{
    startDriver("P=1,E,6,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM6");
    ASSERT_NE(driver->port(1)->ComHandle, -1);
    // Set-up: the spectrum follows the instrument's length.
    EXPECT_EQ(driver->port(1)->Spectrum->Length, 8192);
    sent(sim);

    // Fine gain 65536 with the newer gain form writes mb 33 = 4194304.
    sim.setBlockValue("mb", 32, 1);
    call(word(15, 0), 1, 0, 65536);
    EXPECT_EQ(sim.blockValue("mb", 33), 4194304);
    EXPECT_TRUE(contains(sent(sim), "!mb 33 400000"));

    // Stabiliser mode 5 goes out as 1.
    call(word(15, 9), 1, 0, 5);
    EXPECT_TRUE(contains(sent(sim), "!sbg 1"));

    // HV shutdown: polarity 0 becomes 1, "!hvsd pos"; then the query.
    drvtest::Regs r = call(word(13, 12), 1, 0, 1);
    EXPECT_TRUE(contains(sent(sim), "!hvsd pos"));
    EXPECT_EQ(r.cx, 1);
    r = call(word(13, 13), 1, 0, -1);
    EXPECT_EQ(r.cx, -1);
    EXPECT_TRUE(contains(sent(sim), "!hvsd neg"));

    // Parameter banks through function 90.
    drvtest::Regs w;
    w.ax = word(90, 0);
    w.P = 1;
    w.bx = 64 + 5; // cut to 5
    w.cx = 0xABC;
    w.bufferSize = 'p';
    driver->swi(w.block());
    EXPECT_EQ(w.bx, 5);
    EXPECT_EQ(sim.blockValue("hp", 5), 0xABC);
    w.ax = word(90, 1);
    w.cx = 0;
    driver->swi(w.block());
    EXPECT_EQ(w.cx, 0xABC);

    // Conversion range on a 1500 V module is at most 2048.
    drv::serial::ctx(*driver->port(1)).hvModuleType = 2;
    call(word(102, 1), 1, 0, 4096);
    EXPECT_EQ(drv::serial::ctx(*driver->port(1)).convRange, 2048);
    EXPECT_EQ(sim.blockValue("hp", 31), 2048 * 80);

    // Counters: the overflow word counts 2^24.
    sim.setBlockValue("rp", 9, 5);
    sim.setBlockValue("rp", 25, 2);
    r = call(word(103, 0), 1, 0);
    EXPECT_EQ(r.cx, 5 + 2 * (int64_t{1} << 24));

    // Acquisition mode 2 sends no mode command; 25 sends "!amod 0".
    sent(sim);
    call(word(33, 2), 1, 0);
    call(word(33, 25), 1, 0);
    std::vector<std::string> lines = sent(sim);
    EXPECT_FALSE(contains(lines, "pha"));
    EXPECT_TRUE(contains(lines, "!amod 0"));

    // The ULD level is relative to the spectrum end.
    call(word(27, 0), 1, 0, 1024, 1);
    sent(sim);
    call(word(19, 0), 1, 0, 2, 256);
    EXPECT_TRUE(contains(sent(sim), "!ul1024"));
    sim.setValue("ul", 1023);
    EXPECT_EQ(call(word(20, 0), 1, 0, 2).cx, 255);

    // A processing parameter beyond its range is not sent but answered.
    r = call(word(96, 17), 1, 0, 5000);
    EXPECT_EQ(r.cx, 5000);
    EXPECT_FALSE(contains(sent(sim), "!pot 5000"));
}

TEST_F(SerialSwiTest, JostrelThatStopsAnsweringGivesMinusOne)
{
    startDriver("P=1,E,6,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM6");
    sim.setSilent(true);
    drv::serial::library().timeoutSetting = 1;
    EXPECT_EQ(call(word(101, 0), 1, 0).ax, -1);
    EXPECT_EQ(call(word(16, 2), 1, 0).ax, -1);
}

TEST_F(SerialSwiTest, HighVoltageLimitsAndDacRange)
{
    startDriver("P=1,N,3,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM3");
    sent(sim);
    // 1000 V is code 200; the ramp climbs code by code.
    sim.setValue("hv", 198);
    drvtest::Regs r = call(word(13, 1), 1, 0, 1000);
    EXPECT_EQ(r.cx, 1000);
    std::vector<std::string> lines = sent(sim);
    EXPECT_TRUE(contains(lines, "!hv198"));
    EXPECT_TRUE(contains(lines, "!hv199"));
    EXPECT_TRUE(contains(lines, "!hv200"));

    // Above the module limit (1275 V): refused, nothing written.
    r = call(word(13, 1), 1, 0, 1300);
    EXPECT_EQ(r.cx, 1000);
    EXPECT_EQ(sim.value("hv"), 200);
    // A user limit below the module limit counts as well.
    call(word(13, 9), 1, 0, 500);
    r = call(word(13, 1), 1, 0, 600);
    EXPECT_EQ(r.cx, 1000);
    // A raw code beyond the 8-bit DAC is refused, not wrapped.
    r = call(word(13, 0), 1, 0, 300);
    EXPECT_EQ(r.cx, 200);
    EXPECT_EQ(sim.value("hv"), 200);
}

TEST_F(SerialSwiTest, HalvexorProbe)
{
    startDriver("P=1,S,5,1152\r\n");
    drv::sim::SerialInstrument &sim = instrument("WCEUSBSH005");
    ASSERT_NE(driver->port(1)->ComHandle, -1);
    EXPECT_EQ(driver->port(1)->Spectrum->Length, 1024);
    EXPECT_TRUE(contains(sent(sim), "^sw"));

    // Status block: checksum of bytes 0..91 modulo 65536.
    std::vector<uint8_t> block(96, 0);
    for (int i = 0; i < 92; ++i)
        block[i] = static_cast<uint8_t>(i * 7 + 200);
    block[8] = 0x11;  // word 2
    block[12] = 0x33; // word 3
    block[16] = 0x44; // word 4
    uint32_t sum = 0;
    for (int i = 0; i < 92; ++i)
        sum += block[i];
    sum &= 0xFFFF;
    block[92] = sum & 0xFF;
    block[93] = sum >> 8;
    sim.setStatusBlock(block);
    drvtest::Regs r = call(word(249, 0), 1, 0);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bx, 0x11 | (block[9] << 8) | (block[10] << 16) | (block[11] << 24));
    block[92] ^= 1;
    sim.setStatusBlock(block);
    r = call(word(249, 0), 1, 0, 77, 78, 79);
    EXPECT_EQ(r.bx, 77);
    EXPECT_EQ(r.cx, 78);

    // Pixel parameters: write as six hex digits, read back as hex.
    sent(sim);
    r = call(word(246, 0), 1, 0, 3, 65296);
    EXPECT_EQ(r.cx, 1);
    EXPECT_TRUE(contains(sent(sim), "!mdro 3 00ff10"));
    sim.setBlockValue("mdri", 2, 31);
    EXPECT_EQ(call(word(247, 1), 1, 0, 2).cx, 31);
    sent(sim);
    r = call(word(246, 4), 1, 0, 3, 5);
    EXPECT_EQ(r.cx, 1);
    EXPECT_TRUE(sent(sim).empty());

    // Automatic transfer toggles mode 18 and back.
    r = call(word(203, 0), 1, 0);
    EXPECT_EQ(driver->port(1)->Spectrum->AcqMode, 18);
    EXPECT_EQ(r.cx, 1);
    call(word(203, 0), 1, 0);
    EXPECT_EQ(driver->port(1)->Spectrum->AcqMode, 1);
}

TEST_F(SerialSwiTest, StatusWordFollowsTheInstrumentsAnswers)
{
    startDriver("P=1,F,4,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM4");
    EXPECT_EQ(call(word(71, 1), 1, 0).cx, 1);
    // A read that times out: the instrument no longer answers.
    sim.setSilent(true);
    drv::serial::library().timeoutSetting = 1;
    sent(sim);
    EXPECT_EQ(call(word(62, 0), 1, 0).ax, -1);
    EXPECT_EQ(call(word(71, 1), 1, 0).cx, 0);
    ASSERT_TRUE(sim.waitForCommand("?pr", 5000));
    // It answers again.
    sim.setSilent(false);
    drv::serial::library().timeoutSetting = 10;
    EXPECT_EQ(call(word(62, 0), 1, 0).ax, word(62, 0));
    EXPECT_EQ(call(word(71, 1), 1, 0).cx, 1);
}

TEST_F(SerialSwiTest, RefreshServesAnInstrumentDrivenPortEveryFourthCall)
{
    startDriver("P=1,M\r\nP=2,F,4,384\r\nT=2\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM4");
    drv::DrvPortRecord &p = *driver->port(2);
    drv::DrvSpecRecord &s = *p.Spectrum;
    s.InstrumentHistogram = 1;
    p.Running = 1;
    std::vector<uint32_t> counts(2048);
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = static_cast<uint32_t>(i % 17);
    sim.setActualSpectrum(counts, 50, 45);
    sim.setValue("pr", 30);
    sent(sim);

    for (int i = 0; i < 3; ++i)
        call(word(255, 0), 1, 0);
    EXPECT_TRUE(sent(sim).empty());
    call(word(255, 0), 1, 0);
    std::vector<std::string> lines = sent(sim);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"?pl", "?pr", "?ac"}));
    EXPECT_TRUE(contains(lines, "sas"));
    // The real-time preset wins; the stopped instrument ended the run.
    EXPECT_EQ(s.PresetValue, 30000);
    EXPECT_EQ(p.PresetKind, 1);
    EXPECT_EQ(p.PresetActive, 1);
    EXPECT_EQ(p.Running, 0);
    EXPECT_EQ(p.PresetReached, 1);
    EXPECT_TRUE(std::equal(counts.begin(), counts.end(), s.Data));
    EXPECT_EQ(s.RealTimeMs, 50000);

    // 255.1 and up do nothing.
    call(word(255, 1), 1, 0);
    call(word(255, 2), 1, 0);
    EXPECT_TRUE(sent(sim).empty());
}

TEST_F(SerialSwiTest, InstrumentDatesAndClock)
{
    startDriver("P=1,N,3,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM3");
    // "?ms" answers 3 March 2011 12:30:45.
    sim.setValue("clockms", 110303123045LL);
    struct Case {
        int sub;
        int64_t cx, dx;
    };
    for (Case c : {Case{0, 2011, 3}, Case{1, 3, 0}, Case{2, 12, 30}, Case{3, 45, 0}}) {
        drvtest::Regs r = call(word(80, c.sub), 1, 0);
        EXPECT_EQ(r.cx, c.cx) << c.sub;
        EXPECT_EQ(r.dx, c.dx) << c.sub;
    }
    // 81.4: the "?md" set with a new year and month goes back as "!md".
    sim.setValue("clockmd", 991231235958LL);
    sent(sim);
    call(word(81, 4), 1, 0, 0, 2012, 7);
    std::vector<std::string> lines = sent(sim);
    EXPECT_EQ(lines, (std::vector<std::string>{"?md", "!md12:07:31:00:23:59:58:00"}));
    EXPECT_EQ(call(word(80, 4), 1, 0).cx, 2012);
    EXPECT_EQ(call(word(80, 6), 1, 0).cx, 23);
    // 81.9 sets the day of the instrument's clock.
    sim.setValue("clockst", 240101000000LL);
    call(word(81, 9), 1, 0, 0, 15);
    EXPECT_EQ(call(word(80, 9), 1, 0).cx, 15);

    // 82: the computer's date and time.
    clock->setNow(base::encodeDateTime(2024, 5, 6, 7, 8, 9));
    sent(sim);
    call(word(82, 0), 1, 0);
    EXPECT_EQ(sent(sim), std::vector<std::string>{"!st24:05:06:00:07:08:09:00"});

    // A silent instrument leaves the registers as they were.
    sim.setSilent(true);
    drv::serial::library().timeoutSetting = 1;
    drvtest::Regs r = call(word(80, 0), 1, 0, 0, 123, 456);
    EXPECT_EQ(r.ax, -1);
    EXPECT_EQ(r.cx, 123);
    EXPECT_EQ(r.dx, 456);
}

TEST_F(SerialSwiTest, JostrelBatteryCheck)
{
    startDriver("P=1,E,6,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM6");
    sim.setValue("mbl", 600); // 6.00 V: low
    sim.setValue("bbl", 720); // 7.20 V
    auto warnings = [] {
        int n = 0;
        for (const std::string &line : platform::headlessUi().log())
            n += line.find("Jostrel: Main battery low !") != std::string::npos ? 1 : 0;
        for (const std::string &line : platform::headlessUi().log())
            EXPECT_EQ(line.find("Backup battery"), std::string::npos);
        return n;
    };
    platform::headlessUi().clearLog();
    sent(sim);
    // The first check comes with the 100th tick, the next 600 ticks later.
    runFor(99 * 100);
    EXPECT_EQ(warnings(), 0);
    EXPECT_FALSE(contains(sent(sim), "?mbl"));
    runFor(100);
    EXPECT_EQ(warnings(), 1);
    std::vector<std::string> lines = sent(sim);
    EXPECT_TRUE(contains(lines, "?mbl"));
    EXPECT_TRUE(contains(lines, "?bbl"));
    runFor(599 * 100);
    EXPECT_EQ(warnings(), 1);
    runFor(100);
    EXPECT_EQ(warnings(), 2);

    // The machine setting hides the warning; the check still runs.
    drvtest::machine().writeDword(drvtest::key(""), "Hide Battery State Msg Box", 1);
    sent(sim);
    runFor(600 * 100);
    EXPECT_EQ(warnings(), 2);
    EXPECT_TRUE(contains(sent(sim), "?mbl"));
}

} // namespace

// The Trovenik's logs through the byte channel the handheld transfer uses:
// bytes out with 60.4, in with 60.11 and 60.3, every answer ending in the
// prompt.
TEST_F(SerialSwiTest, TrovenikLogsThroughTheByteChannel)
{
    startDriver("P=1,F,4,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM4");
    sim.setDoseLog(drv::sim::simulatedDoseLog(250));
    sim.addStored(drv::sim::simulatedStoredSpectrum(0, drv::sim::generatorSettings(2048, 1)));
    const auto answer = [&](const std::string &command) {
        for (char c : command + "\r")
            call(word(60, 4), 1, 0, static_cast<unsigned char>(c));
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (text.size() < 6 || text.compare(text.size() - 6, 6, " OK:  ") != 0) {
            if (std::chrono::steady_clock::now() > end)
                return text + "<time-out>";
            if (call(word(60, 11), 1, 0).cx > 0)
                text += static_cast<char>(call(word(60, 3), 1, 0).cx);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return text.substr(0, text.size() - 6);
    };
    const auto lines = [](const std::string &text) {
        std::vector<std::string> out;
        for (size_t at = 0; at < text.size();) {
            const size_t cr = text.find("\r\n", at);
            out.push_back(text.substr(at, cr - at));
            at = cr == std::string::npos ? text.size() : cr + 2;
        }
        return out;
    };
    struct Case {
        const char *command;
        size_t lines;      // answer lines, echo included
        const char *first; // the line after the echo
        const char *last;
    };
    const Case cases[] = {
        {.command = "dlog timer", .lines = 1, .first = "", .last = "dlog timer 60 s"},
        {.command = "dlog timer 0", .lines = 1, .first = "", .last = "dlog timer 0"},
        {.command = "dlog timer", .lines = 1, .first = "", .last = "dlog timer 0 s"},
        {.command = "dlog count", .lines = 1, .first = "", .last = "dlog count 250"},
        {.command = "dlog list 250 150",
         .lines = 102,
         .first = "  250 31.01.2024 07:51:00   0.105     1",
         .last = "  150 31.01.2024 09:31:00   0.095     0"},
        {.command = "dlog list 49 0",
         .lines = 50,
         .first = "   49 31.01.2024 11:12:00   0.080     1",
         .last = "    1 31.01.2024 12:00:00   0.085     1"},
        {.command = "dlog all", .lines = 251, .first = "  250", .last = "    1"},
        {.command = "alg", .lines = 2, .first = "=====", .last = "====="},
        {.command = "dlog bogus", .lines = 2, .first = "", .last = "ERROR: unknown command"},
        {.command = "!es", .lines = 1, .first = "", .last = "!es"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        const std::vector<std::string> got = lines(answer(c.command));
        ASSERT_EQ(got.size(), c.lines);
        EXPECT_EQ(got.front().substr(0, std::strlen(c.command)), c.command);
        if (got.size() > 1) {
            EXPECT_EQ(got[1].substr(0, std::strlen(c.first)), c.first);
        }
        EXPECT_EQ(got.back().substr(0, std::strlen(c.last)), c.last);
    }
    EXPECT_EQ(sim.doseLogTimer(), 0);
    EXPECT_EQ(sim.storedCount(), 0u);
    sim.setAlarmLog(drv::sim::simulatedAlarmLog(2));
    EXPECT_EQ(lines(answer("alg")),
              (std::vector<std::string>{"alg", "31.01.2024 08:00:00 Gamma   Level 1   0.500 uSv/h",
                                        "31.01.2024 09:05:00 Gamma   Level 2   0.750 uSv/h"}));
}

// A Trovenik sends each spectrum with its kind (1: halved bins, which the
// identification reads one channel a bin). The kind describes the counts it
// came with: it holds while the spectrum holds them, ends with any other
// counts, and a spectrum sent with full bins is never taken as halved.
TEST_F(SerialSwiTest, TrovenikSpectrumKindHoldsOnlyForItsCounts)
{
    startDriver("P=1,F,4,384\r\n");
    drv::sim::SerialInstrument &sim = instrument("COM4");
    struct Case {
        const char *what;
        uint8_t sent; // the kind the instrument sends
        std::function<void(drv::DrvSpecRecord &)> change;
        int64_t kind;
    };
    const Case cases[] = {
        {"full bins", 0, [](drv::DrvSpecRecord &) {}, 0},
        {"halved bins", 1, [](drv::DrvSpecRecord &) {}, 1},
        // ROI numbers live in the top byte of a channel word.
        {"a ROI marked", 1, [](drv::DrvSpecRecord &s) { s.Data[900] |= 3u << 24; }, 1},
        {"cleared", 1, [&](drv::DrvSpecRecord &) { call(word(30, 0), 1, 1); }, 0},
        {"one channel typed", 1, [&](drv::DrvSpecRecord &) { call(word(26, 1), 1, 1, 880, 5); }, 0},
        {"resized", 1, [&](drv::DrvSpecRecord &) { call(word(27, 0), 1, 1, 1024, 1); }, 0},
        {"counts copied in", 1,
         [&](drv::DrvSpecRecord &s) {
             std::vector<uint32_t> other(static_cast<size_t>(s.Length), 7);
             drvtest::Regs r;
             r.ax = word(25, 3);
             r.P = r.S = 1;
             r.cx = reinterpret_cast<intptr_t>(other.data());
             r.data = static_cast<int64_t>(other.size());
             driver->swi(r.block());
         },
         0},
        // Full bins after halved ones: the kind of the new counts.
        {"full bins again", 0, [](drv::DrvSpecRecord &) {}, 0},
    };
    // The top of the memory is read first: the cases are stored last first.
    for (size_t k = std::size(cases); k-- > 0;) {
        drv::sim::StoredSpectrum held = drv::sim::simulatedStoredSpectrum(
            static_cast<int>(k), drv::sim::generatorSettings(2048, 5));
        held.kind = cases[k].sent;
        sim.addStored(std::move(held));
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The top stored spectrum, as the core's single load reads it.
        ASSERT_EQ(call(word(60, 8), 1, 1).cx, 0);
        ASSERT_EQ(call(word(60, 16), 1, 1).cx, 0);
        drv::DrvSpecRecord &s = *driver->port(1)->Spectrum;
        ASSERT_EQ(s.Length, 2048);
        c.change(s);
        EXPECT_EQ(call(word(25, 7), 1, 1).cx, c.kind);
    }
}
