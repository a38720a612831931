// The COM layer against a fake link (a pseudo-terminal has no modem lines):
// the infrared adapter's wake-up through DTR, RTS and CTS, the fall-back to
// an ordinary link, the echo cache of an infrared link and the status word.
#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "driver/serial/serial.h"
#include "driver/tests/drvtest.h"

using drvtest::word;

namespace {

// What the fake device does and what was done to it.
struct FakeDevice {
    bool adapter = false;      // CTS follows RTS, as an infrared adapter answers
    bool noModemLines = false; // DTR and RTS cannot be set (a pseudo-terminal)
    bool echo = false;         // every written byte but CR comes back
    bool prompt = false;       // a CR is answered with the prompt
    bool rts = false;
    int opened = 0;
    std::vector<std::string> log; // "baud9600", "dtr1", "rts0", "wV"
    std::deque<uint8_t> input;
};

class FakeLink final : public drv::serial::SerialLink {
public:
    explicit FakeLink(std::shared_ptr<FakeDevice> device) : d(std::move(device)) {}
    bool configure(int baud) override
    {
        d->log.push_back("baud" + std::to_string(baud));
        return true;
    }
    bool setQueues(int, int) override { return true; }
    int available() override { return static_cast<int>(d->input.size()); }
    int read(uint8_t *buffer, int max) override
    {
        int n = 0;
        for (; n < max && !d->input.empty(); ++n) {
            buffer[n] = d->input.front();
            d->input.pop_front();
        }
        return n;
    }
    bool write(const uint8_t *bytes, int n) override
    {
        for (int i = 0; i < n; ++i) {
            const uint8_t b = bytes[i];
            d->log.push_back(b == '\r' ? std::string("wCR")
                                       : "w" + std::string(1, static_cast<char>(b)));
            if (d->echo && b != '\r')
                d->input.push_back(b);
            if (d->prompt && b == '\r')
                for (char c : std::string("\r\n OK:  "))
                    d->input.push_back(static_cast<uint8_t>(c));
        }
        return true;
    }
    bool waitReadable(int) override { return !d->input.empty(); }
    bool setDtr(bool on) override
    {
        d->log.push_back(on ? "dtr1" : "dtr0");
        return !d->noModemLines;
    }
    bool setRts(bool on) override
    {
        d->rts = on;
        d->log.push_back(on ? "rts1" : "rts0");
        return !d->noModemLines;
    }
    bool cts() override { return d->adapter && d->rts; }

private:
    std::shared_ptr<FakeDevice> d;
};

class SerialLinkTest : public drvtest::DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        drv::serial::setLinkFactory([dev = device](const std::string &) {
            ++dev->opened;
            return std::make_unique<FakeLink>(dev);
        });
    }
    void TearDown() override
    {
        DriverTest::TearDown();
        drv::serial::setLinkFactory(nullptr);
    }
    std::vector<std::string> takeLog()
    {
        std::vector<std::string> l = device->log;
        device->log.clear();
        return l;
    }

    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
};

// The adapter's wake-up: both lines off at 9600 baud, an RTS pulse, RTS on
// again; CTS rising with it means an adapter, which is then woken with a
// DTR pulse and the byte 'V'.
const std::vector<std::string> kInfraredWakeUp = {
    "baud9600", "dtr0", "rts0", "baud9600", "dtr0", "rts1", "rts0", "rts1", "dtr1", "dtr0", "wV"};

TEST_F(SerialLinkTest, TrovenikOverAnInfraredAdapterNeedsNoPrompt)
{
    device->adapter = true; // and no prompt: the handshake must not wait for one
    testing::internal::CaptureStderr();
    startDriver("P=1,F,4,96\r\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              " MCA Port-1: IR adapter connected to COM4\n");
    EXPECT_NE(driver->port(1)->ComHandle, -1);
    EXPECT_EQ(takeLog(), kInfraredWakeUp);
    EXPECT_EQ(device->opened, 1);
    EXPECT_EQ(call(word(71, 1), 1, 0).cx, 1);
}

TEST_F(SerialLinkTest, TrovenikWithoutAdapterFallsBackToAnOrdinaryLink)
{
    device->prompt = true;
    testing::internal::CaptureStderr();
    startDriver("P=1,F,4,96\r\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), " MCA Port-1: Trovenik connected to COM4\n");
    EXPECT_NE(driver->port(1)->ComHandle, -1);
    // The infrared attempt stops after the RTS pulse that CTS did not follow;
    // the second opening keeps both lines off and asks for the prompt.
    const std::vector<std::string> expected = {"baud9600", "dtr0", "rts0", "baud9600",
                                               "dtr0",     "rts1", "rts0", "rts1",
                                               "baud9600", "dtr0", "rts0", "wCR"};
    EXPECT_EQ(takeLog(), expected);
    EXPECT_EQ(device->opened, 2);
    EXPECT_EQ(call(word(71, 1), 1, 0).cx, 1);
}

// Without modem lines no adapter can answer: the infrared attempt gives up
// at once, without the waits of the RTS pulse, and the ordinary link follows.
TEST_F(SerialLinkTest, DeviceWithoutModemLinesSkipsTheAdapterWithoutWaiting)
{
    device->prompt = true;
    device->noModemLines = true;
    testing::internal::CaptureStderr();
    const int64_t before = platform::clock().monotonicMs();
    startDriver("P=1,F,4,96\r\n");
    const int64_t waited = platform::clock().monotonicMs() - before;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), " MCA Port-1: Trovenik connected to COM4\n");
    EXPECT_NE(driver->port(1)->ComHandle, -1);
    const std::vector<std::string> log = takeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "rts1"), 0);
    EXPECT_EQ(log.back(), "wCR");
    EXPECT_EQ(device->opened, 2);
    // The same start with modem lines waits for the pulse (4 x 20 ms at least).
    EXPECT_LT(waited, 80);
}

TEST_F(SerialLinkTest, SilentDeviceIsReportedAndLeavesThePortClosed)
{
    startDriver("P=1,F,4,384\r\n");
    EXPECT_EQ(driver->port(1)->ComHandle, -1);
    bool reported = false;
    for (const std::string &line : platform::headlessUi().log())
        reported =
            reported || line.find("No  T r o v e n i k connected to COM4!") != std::string::npos;
    EXPECT_TRUE(reported);
    EXPECT_EQ(call(word(71, 1), 1, 0).cx, 0);
}

TEST_F(SerialLinkTest, InfraredEchoWaitsInTheEchoCache)
{
    device->adapter = true;
    startDriver("P=1,N,3,384,H\r\n");
    ASSERT_NE(driver->port(1)->ComHandle, -1);
    std::vector<std::string> opening = takeLog();
    EXPECT_EQ(opening.front(), "baud38400");
    EXPECT_EQ(std::vector<std::string>(opening.begin() + 1, opening.end()),
              std::vector<std::string>(kInfraredWakeUp.begin() + 1, kInfraredWakeUp.end()));
    device->echo = true;

    // A written byte's echo is kept aside and handed out first.
    call(word(60, 4), 1, 0, 'A');
    EXPECT_EQ(call(word(60, 11), 1, 0).cx, 1);
    EXPECT_EQ(call(word(60, 3), 1, 0).cx, 'A');
    EXPECT_EQ(call(word(60, 11), 1, 0).cx, 0);
    EXPECT_EQ(call(word(60, 3), 1, 0).cx, -1);
    // A CR has no echo to wait for.
    call(word(60, 4), 1, 0, '\r');
    EXPECT_EQ(call(word(60, 11), 1, 0).cx, 0);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"wA", "wCR"}));

    // Closing an infrared link drops RTS; the closed link answers nothing.
    EXPECT_EQ(call(word(74, 0), 1, 0).cx, 1);
    EXPECT_EQ(takeLog(), std::vector<std::string>{"rts0"});
    EXPECT_EQ(call(word(71, 1), 1, 0).cx, 0);
    EXPECT_EQ(call(word(71, 0), 1, 0).cx, -3);
    drvtest::Regs r = call(word(60, 11), 1, 0, 0, 77);
    EXPECT_EQ(r.cx, 77);
}

} // namespace
