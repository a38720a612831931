// The 16-bit command entry.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "driver/serial/serial.h"
#include "driver/sim/serial_instrument.h"
#include "driver/tests/zemxtest.h"
#include "drvtest.h"

using namespace drvtest;

namespace {

struct Regs16 {
    uint16_t P = 0, S = 0, buffer = 0, data = 0, dx = 0, cx = 0, bx = 0, ax = 0;
    uint8_t size = 0;
    drv::Swi32Regs block() { return {&P, &S, &buffer, &data, &dx, &cx, &bx, &ax, &size}; }
};

class Swi32Test : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        startDriver("P=1,M\r\nP=2,U\r\nT=2\r\n");
        spec = driver->port(1)->Spectrum;
    }
    Regs16 call32(int fn, int sub, uint16_t P, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0)
    {
        Regs16 r;
        r.ax = static_cast<uint16_t>(fn + 256 * sub);
        r.P = P;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        driver->swi32(r.block());
        return r;
    }
    drv::DrvSpecRecord *spec = nullptr;
};

TEST_F(Swi32Test, TimesAreSplitIntoSecondsAndMilliseconds)
{
    spec->RealTimeMs = 90500;
    Regs16 r = call32(39, 0, 1);
    EXPECT_EQ(r.cx, 90);
    EXPECT_EQ(r.bx, 0);
    EXPECT_EQ(r.dx, 500);
    call32(39, 1, 1, 1, 0, 0);
    EXPECT_EQ(spec->RealTimeMs, 65536000);
    spec->LiveTimeMs = int64_t{70000} * 1000 + 7;
    r = call32(40, 0, 1);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, 70000 - 65536);
    EXPECT_EQ(r.dx, 7);
}

TEST_F(Swi32Test, DwellTimeFromThreeRegisters)
{
    call32(44, 2, 1, 2, 5, 7);
    EXPECT_EQ(spec->DwellTime, 2005007);
    Regs16 r = call32(44, 3, 1);
    EXPECT_EQ(r.bx, 2);
    EXPECT_EQ(r.cx, 5);
    EXPECT_EQ(r.dx, 7);
}

TEST_F(Swi32Test, LabelBytesAndNetCounts)
{
    call32(27, 0, 1, 64);
    for (int i = 0; i < 64; ++i)
        spec->Data[i] = 10;
    call32(29, 0, 1, 10, 12, 3);
    EXPECT_EQ(spec->Data[11], 0x0300000Au);
    EXPECT_EQ(spec->Data[13], 10u);
    Regs16 r = call32(50, 0, 1, 3);
    EXPECT_EQ(r.cx, 30);
    EXPECT_EQ(r.bx, 0);
    // Net of ROI 1 (10 channels, 1,000 counts) over ROI 2 (20 channels, 400 counts).
    for (int i = 0; i < 64; ++i)
        spec->Data[i] = 0;
    for (int i = 0; i < 10; ++i)
        spec->Data[i] = (1u << 24) | 100;
    for (int i = 20; i < 40; ++i)
        spec->Data[i] = (2u << 24) | 20;
    r = call32(50, 2, 1, 1, 2);
    EXPECT_EQ(r.cx, 800);
    EXPECT_EQ(r.bx, 0);
    // Clearing keeps the label bytes.
    call32(30, 0, 1);
    EXPECT_EQ(spec->Data[0], 1u << 24);
}

TEST_F(Swi32Test, AddressesAreNotHandedOutOrTaken)
{
    Regs16 r = call32(0, 0, 1);
    EXPECT_EQ(r.ax, 97);
    EXPECT_EQ(r.bx, 3);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.dx, 0);
    for (int fn : {1, 2, 7}) {
        r = call32(fn, 0, 1);
        EXPECT_EQ(r.cx, 0) << fn;
        EXPECT_EQ(r.dx, 0) << fn;
    }
    spec->Data[0] = 5;
    r = call32(25, 3, 1, 0, 0x1234, 0x5678); // would copy from 0x56781234
    EXPECT_EQ(spec->Data[0], 5u);
}

TEST_F(Swi32Test, SecondCallWhileOneRunsIsRefused)
{
    driver->swi32Busy = true;
    Regs16 r = call32(4, 0, 1);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.cx, 0);
    driver->swi32Busy = false;
    EXPECT_EQ(call32(4, 0, 1).cx, 1);
}

TEST_F(Swi32Test, PresetsAndServiceStatus)
{
    call32(42, 0, 1, 60, 0, 250);
    EXPECT_EQ(spec->PresetValue, 60250);
    EXPECT_EQ(driver->port(1)->PresetKind, 1);
    driver->port(1)->PresetReached = 1;
    EXPECT_EQ(call32(46, 1, 1).cx, 1);
    EXPECT_EQ(driver->port(1)->PresetReached, 0);
}

// Values wider than a register come back split over two; a byte or a signed
// word comes back as the 16-bit caller reads it; an answer the row refuses
// leaves the registers as they were.
TEST_F(Swi32Test, ValuesInWords)
{
    drv::DrvPortRecord &p = *driver->port(1);
    call32(27, 0, 1, 64);
    struct Case {
        const char *what;
        std::function<void()> set;
        int fn, sub;
        uint16_t bx, cx, dx;
        uint16_t wantBx, wantCx, wantDx;
    };
    const Case cases[] = {
        {"window sum", [&] { p.stabWindowSum = 0x12345; }, 16, 6, 0, 0, 0, 0x2345, 0x0001, 0},
        {"gross counts", [&] { p.stabGross = 0x20001; }, 16, 7, 0, 0, 0, 0x0001, 0x0002, 0},
        {"channel with its label byte", [&] { spec->Data[5] = 0x0301ABCD; }, 26, 0, 5, 0, 9, 5,
         0xABCD, 0x0301},
        {"channel past the end", [] {}, 26, 0, 64, 7, 9, 64, 7, 9},
        {"header byte", [&] { spec->header[2] = 0xF0; }, 25, 5, 2, 0x1234, 0, 2, 0x00F0, 0},
        {"header byte past the end", [] {}, 25, 5, 12, 0x1234, 0, 12, 0x1234, 0},
        {"signed stored offset", [] {}, 15, 1, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0},
        {"stored offset", [] {}, 18, 0, 0, 0, 0, 0, 0xFFFF, 0},
        {"preset value", [&] { spec->PresetValue = int64_t{70000} * 1000 + 7; }, 45, 1, 0, 0, 0, 1,
         70000 - 65536, 7},
        {"sweep limit and repeats",
         [&] {
             spec->sweepLimit = 0x10005;
             spec->RepeatsLeft = 3;
         },
         44, 4, 0, 0, 0, 3, 5, 0},
        {"identity in upper case", [&] { p.CardType = 'i'; }, 6, 3, 0, 0, 0, 0, 1, 'I'},
    };
    for (const Case &c : cases) {
        c.set();
        Regs16 r = call32(c.fn, c.sub, 1, c.bx, c.cx, c.dx);
        EXPECT_EQ(r.bx, c.wantBx) << c.what;
        EXPECT_EQ(r.cx, c.wantCx) << c.what;
        EXPECT_EQ(r.dx, c.wantDx) << c.what;
    }
    EXPECT_EQ(p.stabValues[1], -1);
    p.CardType = 'M';
}

// The sub-function, not CX, chooses between one spectrum and sub-spectra.
TEST_F(Swi32Test, LayoutBySubFunction)
{
    Regs16 r = call32(27, 1, 1, 16, 4);
    EXPECT_EQ(spec->SubMode, 1);
    EXPECT_EQ(r.cx, 16);
    EXPECT_EQ(r.dx, 4);
    r = call32(27, 0, 1, 32, 4);
    EXPECT_EQ(spec->SubMode, 0);
    EXPECT_EQ(spec->Length, 32);
    EXPECT_EQ(r.cx, 32);
    EXPECT_EQ(r.dx, 1);
}

// The 16-bit entry's lock holds its own calls only.
TEST_F(Swi32Test, LockIsItsOwn)
{
    ASSERT_GE(driver->specCount(), 2);
    EXPECT_EQ(call32(3, 0, 1, 1).cx, 2);
    EXPECT_EQ(call32(4, 0, 1).cx, 2);
    EXPECT_EQ(call(word(4, 0), 1, 0).cx, 1);
    call32(3, 1, 1);
    EXPECT_EQ(call32(4, 0, 1).cx, 1);

    Regs16 r = call32(5, 0, 1, 1);
    EXPECT_EQ(r.cx, 2);
    EXPECT_EQ(r.dx, 'U');
    EXPECT_EQ(call32(6, 0, 1).cx, 2);
    EXPECT_EQ(call32(5, 0, 1, 7).cx, 2); // no such port: the lock stays
    EXPECT_EQ(call(word(6, 0), 1, 0).cx, 1);
}

// The 16-bit entry against the general one on a serial instrument: the same
// request through either gives the same answer, 32-bit answers split over two
// registers.
class Swi32SerialTest : public Swi32Test {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        machine().writeDword(key("Simulation"), "serial", 1);
        startDriver("P=1,N,3,384\r\n");
        sim = drv::sim::serialInstrument("COM3");
        ASSERT_NE(sim, nullptr);
        spec = driver->port(1)->Spectrum;
    }
    void TearDown() override
    {
        DriverTest::TearDown();
        drv::sim::removeSerialInstruments();
        drv::serial::library().timeoutSetting = 10;
    }
    drv::sim::SerialInstrument *sim = nullptr;
};

TEST_F(Swi32SerialTest, RowsAnswerAsTheGeneralEntry)
{
    sim->setValue("hv", 198);
    sim->setValue("clockms", 110303123045LL);
    sim->setValue("oc", 0x12345);
    spec->startClock.year = 2021;
    spec->startClock.month = 4;
    struct Case {
        int fn, sub;
        uint16_t bx, cx, dx;
        int generalSub; // the general sub-function of the same request
        int64_t want;   // the answer both give (CX, or BX:CX for "?oc")
    };
    const Case cases[] = {
        {11, 1, 20, 0, 0, 1, 20},                               // gain by value, read back
        {12, 3, 0, 0, 0, 1, 20},                                // every x > 0 is the value
        {13, 1, 1000, 0, 0, 1, 1000}, {14, 0, 0, 0, 0, 0, 200}, // the DAC code
        {14, 7, 0, 0, 0, 1, 1000},  // volts under any sub-function but 0
        {19, 0, 2, 200, 0, 0, 200}, // upper level
        {20, 0, 2, 0, 0, 0, 200},     {61, 0, 100, 0, 0, 0, 100},   {62, 0, 0, 0, 0, 0, 100},
        {63, 0, 42, 0, 0, 0, 42},     {64, 0, 0, 0, 0, 0, 42},      {65, 0, 3, 0, 0, 0, 3},
        {66, 0, 0, 0, 0, 0, 3},       {49, 0, 0, 0, 0, 0, 2021},    {80, 0, 0, 0, 0, 0, 2011},
        {80, 2, 0, 0, 0, 2, 12},      {51, 0, 0, 0, 0, 0, 0x12345},
    };
    for (const Case &c : cases) {
        const std::string what = std::to_string(c.fn) + "." + std::to_string(c.sub);
        Regs16 r = call32(c.fn, c.sub, 1, c.bx, c.cx, c.dx);
        drvtest::Regs g = call(word(c.fn, c.generalSub), 1, 0, c.bx, c.cx, c.dx);
        const int64_t got = c.fn == 51 ? r.bx * 65536 + r.cx : r.cx;
        EXPECT_EQ(got, c.want) << what;
        EXPECT_EQ(g.cx, c.want) << what;
        if (c.fn == 49 || c.fn == 80) {
            EXPECT_EQ(r.dx, g.dx) << what;
        }
    }
    // Clearing the instrument's spectrum answers as the general entry.
    sim->clearCommands();
    const Regs16 r = call32(60, 12, 1);
    const std::vector<std::string> sent = sim->commands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "spc"), sent.end());
    EXPECT_EQ(r.cx, call(word(60, 12), 1, 0).cx);
    // The link switches end as any other call.
    const int baud = driver->port(1)->BaudCode;
    call32(72, 0, 1, static_cast<uint16_t>(baud));
    EXPECT_EQ(call32(73, 0, 1).cx, baud);
    EXPECT_EQ(driver->nestingCount, 0);
    EXPECT_EQ(call32(71, 0, 1).cx, 3);
}

// Bank words: the index is cut to 0 to 63, 32-bit words travel over DX:CX,
// and only a Zemx card's host copies are read or written.
class Swi32BankTest : public zemxtest::ZemxTest {
protected:
    Regs16 bank32(int fn, int sub, char letter, uint16_t bx, uint16_t cx = 0, uint16_t dx = 0)
    {
        Regs16 r;
        r.ax = static_cast<uint16_t>(fn + 256 * sub);
        r.P = 1;
        r.bx = bx;
        r.cx = cx;
        r.dx = dx;
        r.size = static_cast<uint8_t>(letter);
        driver->swi32(r.block());
        return r;
    }
    int64_t generalWord(char letter, int index)
    {
        drvtest::Regs r;
        r.ax = word(90, 1);
        r.P = 1;
        r.bx = index;
        r.bufferSize = static_cast<uint8_t>(letter);
        driver->swi(r.block());
        return r.cx;
    }
};

TEST_F(Swi32BankTest, WordsOfTheHostCopies)
{
    startCards({zemxtest::card('S', {0})});
    for (char letter : {'m', 'p', 'r'}) {
        SCOPED_TRACE(letter);
        Regs16 r = bank32(90, 0, letter, 0x45, 0x5678, 0x12); // word 5
        EXPECT_EQ(r.bx, 5);
        EXPECT_EQ(generalWord(letter, 5), 0x125678);
        r = bank32(90, 1, letter, 0xC5);
        EXPECT_EQ(r.bx, 5);
        EXPECT_EQ(r.cx, 0x5678);
        EXPECT_EQ(r.dx, 0x12);
    }
    // Refused: a letter that names no bank, a word past the bank's end.
    const size_t rtWords = zport(1).RtImage.size();
    ASSERT_LT(rtWords, 64u);
    Regs16 r = bank32(90, 1, 'q', 7, 0x1111, 0x2222);
    EXPECT_EQ(r.cx, 0x1111);
    EXPECT_EQ(r.dx, 0x2222);
    r = bank32(90, 0, 's', 63, 0x1111, 0x2222);
    EXPECT_EQ(generalWord('s', 63), 0);
    // A transfer of an unknown bank answers 0.
    EXPECT_EQ(bank32(91, 0, 'q', 0, 0x1111).cx, 0);
}

TEST_F(Swi32Test, BankWordsOfOtherCardsAreRefused)
{
    for (int fn : {90, 91, 92, 93}) {
        Regs16 r;
        r.ax = static_cast<uint16_t>(fn + 256);
        r.P = 1;
        r.bx = 0x47;
        r.cx = 0x1111;
        r.dx = 0x2222;
        r.size = 'm';
        driver->swi32(r.block());
        EXPECT_EQ(r.bx, fn == 90 ? 7 : 0x47) << fn;
        EXPECT_EQ(r.cx, fn == 90 ? 0x1111 : 0) << fn;
        EXPECT_EQ(r.dx, 0x2222) << fn;
    }
}

// The flash commands of a Zemx card go to its motherboard processor: 92 is
// its store command 181 (the general row has the sub-board store), 93 its load
// command 195 before the word by word read of the sub-board's flash; neither
// answers in a register.
TEST_F(Swi32BankTest, FlashCommandsGoToTheMotherboardProcessor)
{
    startCards({zemxtest::card('S', {0, 2})});
    const auto countOf = [&](uint32_t command) {
        const std::vector<uint32_t> sent = simCard().hostCommands();
        return std::count(sent.begin(), sent.end(), command);
    };
    simCard().poke('P', 0xE80 + 59, 77);
    const auto flash = simCard().flash(2);
    Regs16 r;
    r.ax = 92;
    r.P = 2;
    r.cx = 0x1111;
    driver->swi32(r.block());
    EXPECT_EQ(r.cx, 0x1111);
    EXPECT_EQ(countOf(181), 1);
    EXPECT_EQ(simCard().flash(2), flash); // the sub-board was not told to store

    EXPECT_EQ(call(word(92, 0), 2, 0).cx, 1);
    simCard().poke('P', 0xE80 + 59, 5);
    zport(2).HwImage[59] = 0;
    const auto restarts = countOf(185);
    r.ax = 93;
    driver->swi32(r.block());
    EXPECT_EQ(r.cx, 0x1111);
    EXPECT_EQ(countOf(195), 1);
    EXPECT_EQ(zport(2).HwImage[59], 77u);
    EXPECT_EQ(countOf(185), restarts + 1); // the program restarted
    // The sub-board's processor had no load command (it copies the flash
    // into the parameter block).
    EXPECT_EQ(simCard().peek('P', 0xE80 + 59), 5u);
}

// 60.3 reads the byte ring alone: the echo cache stays for the general
// entry, and a closed link does not stop it.
TEST_F(Swi32SerialTest, ByteReadTakesTheRingWithoutTheEcho)
{
    drv::DrvPortRecord &p = *driver->port(1);
    drv::serial::Channel &ch = *drv::serial::channelOf(p);
    ch.bytes.clear();
    ch.bytes.push('A');
    ch.bytes.push('B');
    ch.echo = 'e';
    EXPECT_EQ(call32(60, 3, 1).cx, 'A');
    EXPECT_EQ(ch.echo, 'e');
    EXPECT_EQ(call(word(60, 3), 1, 0).cx, 'e');
    const int64_t handle = p.ComHandle;
    p.ComHandle = -1;
    EXPECT_EQ(call32(60, 3, 1).cx, 'B');
    EXPECT_EQ(call32(60, 3, 1).cx, 0xFFFF); // empty
    p.ComHandle = handle;
}

} // namespace
