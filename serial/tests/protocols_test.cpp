// The device protocols against the simulated instruments on
// pseudo-terminals: acknowledged frames, refusals, lost answers and silent
// instruments (the silent ones on the fake clock, so the time-outs pass
// without waiting).
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "base/shortstring.h"
#include "include/Qumacomm32.h"
#include "include/Qumaint32.h"
#include "platform/clock.h"
#include "serial/frames.h"
#include "serial/ports.h"
#include "serial/sim/simulated.h"

using namespace std::string_literals;
using comm::sim::Instrument;
using comm::sim::Kind;

namespace {

class Protocols : public ::testing::Test {
protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }

    // Opens COM<port> for the device type on a new simulated instrument.
    Instrument &open(int port, Kind kind, int deviceType)
    {
        inst = std::make_unique<Instrument>(kind);
        comm::setDevicePath(port, inst->devicePath());
        EXPECT_EQ(OpenComPort(port, 9600, 'N', 8, 1, deviceType), 1);
        return *inst;
    }

    // Polls a reader (bounded, real time) until it delivers.
    template <typename F>
    static bool eventually(F f)
    {
        for (int i = 0; i < 400; ++i) {
            if (f())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::unique_ptr<Instrument> inst;
};

TEST_F(Protocols, ArlSendIsAcknowledgedRefusedOrTimesOut)
{
    Instrument &changer = open(3, Kind::Arl, 3);
    EXPECT_EQ(SendARLCOMString(3, "SYS_STATUS@Status=G@"), 0);
    ASSERT_TRUE(changer.waitReceived(1, 2000));
    EXPECT_EQ(changer.received()[0], "SYS_STATUS@Status=G@");

    // One NAK: the port is reset and the frame goes again, then acknowledged.
    changer.nakNext(1);
    EXPECT_EQ(SendARLCOMString(3, "AGAIN@"), 0);
    EXPECT_EQ(changer.received().size(), 3u);

    // A text longer than a frame holds is refused without writing.
    EXPECT_EQ(SendARLCOMString(3, std::string(comm::kArlPayloadMax + 1, 'x').c_str()), -1);
    EXPECT_EQ(changer.received().size(), 3u);

    // A silent changer: three writes, 10 s each for the first two, then -1.
    // A lost acknowledgement: the frame goes again after 10 s.
    platform::ScopedFakeClock clock;
    changer.loseNext(1);
    int64_t t0 = clock->monotonicMs();
    EXPECT_EQ(SendARLCOMString(3, "RETRY@"), 0);
    EXPECT_GE(clock->monotonicMs() - t0, 10000);
    EXPECT_EQ(changer.received().size(), 5u);

    changer.setSilent(true);
    t0 = clock->monotonicMs();
    EXPECT_EQ(SendARLCOMString(3, "LOST@"), -1);
    const int64_t waited = clock->monotonicMs() - t0;
    EXPECT_GE(waited, 21000);
    EXPECT_LE(waited, 24000);
    EXPECT_TRUE(changer.waitReceived(8, 2000));
}

TEST_F(Protocols, ArlReceiveAcknowledgesValidFramesAndRefusesBadOnes)
{
    Instrument &changer = open(4, Kind::Arl, 3);
    changer.sendArlMessage("GET_STATUS@");
    changer.sendArlMessage("START_PS_MEASURE@SID1=A@");
    char dest[1001] = "x";
    ASSERT_TRUE(eventually([&] { return changer.acknowledgements().size() == 2; }));
    EXPECT_EQ(changer.acknowledgements(), "\x06\x06");
    EXPECT_EQ(ReadARLCOMString(4, dest), 1);
    EXPECT_STREQ(dest, "GET_STATUS@");
    EXPECT_EQ(ReadARLCOMString(4, dest), 1);
    EXPECT_STREQ(dest, "START_PS_MEASURE@SID1=A@");
    EXPECT_EQ(ReadARLCOMString(4, dest), 0);
    EXPECT_STREQ(dest, "");

    // A wrong checksum digit: NAK, the unread messages are dropped and the
    // port works on after its reset.
    changer.sendArlMessage("KEPT@");
    ASSERT_TRUE(eventually([&] { return changer.acknowledgements().size() == 3; }));
    std::string bad = *comm::arlFrame("AB");
    bad[bad.size() - 2] = bad[bad.size() - 2] == '9' ? '0' : char(bad[bad.size() - 2] + 1);
    changer.sendRaw(bad);
    ASSERT_TRUE(eventually([&] { return changer.acknowledgements().size() == 4; }));
    EXPECT_EQ(changer.acknowledgements().back(), '\x15');
    EXPECT_EQ(ReadARLCOMString(4, dest), 0);
    ASSERT_TRUE(eventually([&] { return GetCOMStat(4) == 1 && GetCOMError(4) == 0; }));
    changer.sendArlMessage("AFTER@");
    ASSERT_TRUE(eventually([&] { return ReadARLCOMString(4, dest) == 1; }));
    EXPECT_STREQ(dest, "AFTER@");
}

TEST_F(Protocols, GesisHandshakeThenFrame)
{
    Instrument &lab = open(5, Kind::Gesis, 6);
    EXPECT_EQ(SendGESISCOMString(5, "PS_MEASURE_RESULT@STATUS=G@"), 0);
    EXPECT_EQ(lab.received(), (std::vector<std::string>{"<ENQ>", "PS_MEASURE_RESULT@STATUS=G@"}));

    // Every ENQ refused: three ENQs, result 1, no frame.
    lab.nakNext(3);
    EXPECT_EQ(SendGESISCOMString(5, "X@"), 1);
    EXPECT_EQ(lab.received().size(), 5u);
    EXPECT_EQ(lab.received().back(), "<ENQ>");
}

TEST_F(Protocols, SigFramesStatusAndRefusals)
{
    Instrument &drive = open(6, Kind::Sig, 4);
    EXPECT_EQ(SendSIGCOMString(6, "000A7800000003E8"), 0);
    uint16_t st = 1, si = 1;
    int32_t p = 1;
    EXPECT_EQ(GetSIGStatus(6, &st, &si, &p), 0);
    EXPECT_EQ(st, 0x22); // working
    EXPECT_EQ(p, 1000);
    // '#' texts are not awaited.
    EXPECT_EQ(SendSIGCOMString(6, "#RESET"), 0);
    // Refused twice: 1.
    drive.nakNext(2);
    EXPECT_EQ(SendSIGCOMString(6, "0052780000000000"), 1);
    char dest[21] = "x";
    EXPECT_EQ(ReadSIGCOMString(6, dest), 0);
    EXPECT_STREQ(dest, "");
    ASSERT_TRUE(drive.waitReceived(4, 2000));
    EXPECT_EQ(drive.received()[1], "#RESET");

    // A silent drive: -1 after 11 s of the clock.
    platform::ScopedFakeClock clock;
    drive.setSilent(true);
    const int64_t t0 = clock->monotonicMs();
    EXPECT_EQ(SendSIGCOMString(6, ""), -1);
    EXPECT_LE(clock->monotonicMs() - t0, 12000);
}

TEST_F(Protocols, Fhz621AnswersUnawaitedCommandsAndTimeOut)
{
    Instrument &meter = open(7, Kind::Fhz621, 11);
    meter.setDoseRate(0.25);
    EXPECT_EQ(SendFHZ621COMString(7, "RD"), 0);
    char dest[101] = {};
    EXPECT_EQ(ReadFHZ621COMString(7, dest), 1);
    EXPECT_STREQ(dest, "RD 0.250");
    EXPECT_EQ(SendFHZ621COMString(7, "CT30"), 0);
    EXPECT_EQ(SendFHZ621COMString(7, "CP"), 0);
    EXPECT_EQ(ReadFHZ621COMString(7, dest), 1);
    EXPECT_STREQ(dest, "CP 30");
    meter.nakNext(1);
    EXPECT_EQ(SendFHZ621COMString(7, "RD"), 1);

    platform::ScopedFakeClock clock;
    meter.setSilent(true);
    const int64_t t0 = clock->monotonicMs();
    EXPECT_EQ(SendFHZ621COMString(7, "RD"), -1);
    EXPECT_LE(clock->monotonicMs() - t0, 3500);
}

TEST_F(Protocols, Fh40gCommandsAndASilentMeter)
{
    Instrument &meter = open(8, Kind::Fh40g, 7);
    struct Case {
        int type;
        std::string value;
        std::string answer;
    } cases[] = {
        {1, "", "0.12@\xB5Sv/h@Probe status: OK"},
        {2, "", "\xB5Sv/h"},
        {4, "", "31.01.24@23:59:59@FH40GReadDateTime: Reading date / time OK!"},
        {7, "", "3.6 V"},
        {23, "AB12", "OK"},
        {5, "", "AB12"},
        {31, "", "OK"},
    };
    for (const Case &c : cases) {
        base::ShortString s(c.value);
        DoFH40GCommand(8, c.type, s.bytes, 255);
        EXPECT_EQ(s.str(), c.answer) << c.type;
    }
    platform::ScopedFakeClock clock;
    meter.setSilent(true);
    base::ShortString s;
    DoFH40GCommand(8, 1, s.bytes, 255);
    EXPECT_EQ(s.str(), "Error->FH40G: Unable to establish Communication!");
}

TEST_F(Protocols, SpsLinesAndAnswers)
{
    Instrument &plc = open(9, Kind::Sps, 10);
    struct Case {
        std::string command;
        int number;
        std::string data;
        int result;
        std::string text;
        std::string sent;
    } cases[] = {
        {"a00", 2, "", 1, "32", "a00b"},
        {"i00", 5, "", 1, "1", "i005"},
        {"a00", 4, "", -1, "Error: Siemens SPS S7 -> Invalid SPS Port number!", ""},
    };
    size_t sent = 0;
    for (const Case &c : cases) {
        base::ShortString cmd(c.command), data(c.data);
        EXPECT_EQ(DoSPSCommand(9, cmd.bytes, c.number, data.bytes, 255), c.result) << c.command;
        EXPECT_EQ(data.str(), c.text) << c.command;
        if (!c.sent.empty()) {
            ASSERT_TRUE(plc.waitReceived(++sent, 2000));
            EXPECT_EQ(plc.received().back(), c.sent);
        }
    }
    EXPECT_EQ(plc.received().size(), sent);
}

TEST_F(Protocols, ReceiversGiveFixWeightAndReadings)
{
    auto gps = std::make_unique<Instrument>(Kind::Gps);
    gps->setPeriod(0);
    comm::setDevicePath(10, gps->devicePath());
    ASSERT_EQ(OpenComPort(10, 4800, 'N', 8, 1, 1), 1);
    // The first data after Start only wakes the receiver up.
    gps->sendRaw("junk");
    ASSERT_TRUE(gps->waitReceived(1, 2000));
    EXPECT_EQ(gps->received()[0], "\x10\x3D\x0B\x0B\x07\x07\x05\x00\x10\x03"s);
    char dest[256] = "x";
    gps->sendRaw("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
    ASSERT_TRUE(eventually([&] { return ReadGPSNMEAString(10, dest) == 1; }));
    EXPECT_STREQ(dest, "123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
    double lat = 0, lon = 0;
    int32_t fix = 0;
    char ns = 0, ew = 0;
    GetGPSCoordinates(&lat, &lon, &fix, &ns, &ew);
    EXPECT_DOUBLE_EQ(lat, 4807.038);
    EXPECT_DOUBLE_EQ(lon, 1131.0);
    EXPECT_EQ(fix, 1);
    EXPECT_EQ(ns, 'N');
    EXPECT_EQ(ew, 'E');

    Instrument scale(Kind::Scale);
    scale.setPeriod(0);
    comm::setDevicePath(11, scale.devicePath());
    ASSERT_EQ(OpenComPort(11, 9600, 'E', 8, 1, 5), 1);
    scale.sendRaw("\x02-  12.5         \x04"s);
    ASSERT_TRUE(eventually([] { return GetWeight() == -12.5; }));

    Instrument fandj(Kind::FandJ);
    fandj.setPeriod(0);
    comm::setDevicePath(12, fandj.devicePath());
    ASSERT_EQ(OpenComPort(12, 9600, 'N', 8, 1, 9), 1);
    fandj.sendRaw("old\r$LPM->   7.5 l/min\r\n");
    ASSERT_TRUE(eventually([&] { return ReadFandJCOMString(12, dest) == 1; }));
    EXPECT_STREQ(dest, "7.5");
}

} // namespace
