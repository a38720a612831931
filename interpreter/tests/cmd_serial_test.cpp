// The serial-instrument commands in procedures, against the serial library
// and simulated instruments on pseudo-terminals: serial waits, the open
// request, the dose-rate meters, GPS, the sample-changer link and the drive
// wait. Time-outs run on the fake clock.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "base/shortstring.h"
#include "include/Qumacomm32.h"
#include "include/Qumaint32.h"
#include "interpreter/eberline.h"
#include "interpreter/serialport.h"
#include "interpreter/tests/kordelrun.h"
#include "platform/bus.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "serial/sim/simulated.h"
#include "testsupport/waits.h"

namespace {

using comm::sim::Instrument;
using comm::sim::Kind;
using kordeltest::logEvents;

class SerialCommands : public kordeltest::KordelRunTest {
protected:
    void SetUp() override
    {
        KordelRunTest::SetUp();
        Start();
    }
    void TearDown() override
    {
        Stop();
        instruments.clear();
        KordelRunTest::TearDown();
    }

    // A simulated instrument behind COM<port>, opened for the device type.
    Instrument &attach(int port, Kind kind, int deviceType)
    {
        Instrument &inst = plug(port, kind);
        EXPECT_EQ(OpenComPort(port, 9600, 'N', 8, 1, deviceType), 1);
        return inst;
    }

    // A simulated instrument behind COM<port>, for a procedure to open.
    Instrument &plug(int port, Kind kind)
    {
        instruments.push_back(std::make_unique<Instrument>(kind));
        Instrument &inst = *instruments.back();
        mapPort(port, inst.devicePath());
        return inst;
    }

    static void mapPort(int port, const std::string &device)
    {
        platform::Registry(platform::Registry::Hive::LocalMachine)
            .writeString("SOFTWARE\\ostrova\\Qumacomm32\\Serial", "COM" + std::to_string(port),
                         device);
    }

    // Starts the lines on port 1 with the variables.
    void begin(const std::vector<std::string> &lines, const std::vector<std::string> &variables)
    {
        kordel::resetForTests();
        kordeltest::removeLogs();
        printed().clear();
        std::vector<std::string> all = lines;
        all.push_back("VARIABLES");
        all.insert(all.end(), variables.begin(), variables.end());
        kordeltest::procedure("S", all);
        kordel::appendCommandLine("S -p=1");
    }

    bool running() { return kordel::outermostTask(1) != nullptr || kordel::numberOfTasks() != 0; }

    // Ticks until the task ended; answers come in real time (bounded), or
    // the fake clock moves stepMs per tick.
    void finish(platform::FakeClock *fake = nullptr, int stepMs = 0, int maxTicks = 3000)
    {
        // The first tick takes the queued line and starts the task.
        for (int i = 0; i < maxTicks && (i < 2 || running()); ++i) {
            kordel::schedulerTick();
            if (fake)
                fake->advanceMs(stepMs);
            // The instruments answer in real time.
            std::this_thread::sleep_for(std::chrono::milliseconds(fake ? 1 : 2));
        }
    }

    // The drive wait on the fake clock, stepMs per tick: before the clock
    // moves on, the drive's answer to what the task sent it is in (real
    // time, bounded), so that an answer a loaded machine delivers late
    // never passes for a drive that does not answer. (Each send empties the
    // library's status until the answer comes; before the first send the
    // drive has received nothing.)
    void finishDriveWait(Instrument &drive, int32_t port, platform::FakeClock &fake, int stepMs,
                         int maxTicks)
    {
        auto answered = [&] {
            uint16_t st = 0, si = 0;
            int32_t position = 0;
            GetSIGStatus(port, &st, &si, &position);
            return st != 0 || !running() || drive.received().empty();
        };
        for (int i = 0; i < maxTicks && (i < 2 || running()); ++i) {
            kordel::schedulerTick();
            if (!quma::test::waitUntil(answered)) {
                ADD_FAILURE() << "the drive's answer to the status poll of tick " << i;
                return;
            }
            fake.advanceMs(stepMs);
        }
    }

    void run(const std::vector<std::string> &lines, const std::vector<std::string> &variables)
    {
        begin(lines, variables);
        finish();
    }

    std::vector<std::string> values()
    {
        std::vector<std::string> out;
        for (std::string v : printed()) {
            if (v.size() >= 2 && v.front() == '"')
                v = v.substr(1, v.size() - 2);
            out.push_back(v);
        }
        return out;
    }

    std::vector<std::unique_ptr<Instrument>> instruments;
};

TEST_F(SerialCommands, OpenRequestOpensThePortAndChecksTheLine)
{
    auto plc = std::make_unique<Instrument>(Kind::Plain);
    platform::Registry(platform::Registry::Hive::LocalMachine)
        .writeString("SOFTWARE\\ostrova\\Qumacomm32\\Serial", "COM3", plc->devicePath());
    kordel::KordelTask task;
    EXPECT_TRUE(kordel::waitSerialAnswer(task, 3, 9650, 'n', 2, 1, 8));
    EXPECT_TRUE(task.test(kordel::FlagW));
    EXPECT_EQ(GetCOMStat(3), 1);
    EXPECT_TRUE(kordel::waitSerialAnswer(task, 3, 9650, 'n', 2, 1, 8));
    EXPECT_FALSE(task.test(kordel::FlagW));
    EXPECT_EQ(task.ErrorCode, 0);

    struct Case {
        int baud;
        char parity;
        int type, stop, data;
        const char *detail;
    } cases[] = {
        {10000, 'N', 2, 1, 8, "10000"}, {9600, 'X', 2, 1, 8, "X"}, {9600, 'N', 12, 1, 8, "12"},
        {9600, 'N', 2, 3, 8, "3"},      {9600, 'N', 2, 1, 6, "6"},
    };
    for (const Case &c : cases) {
        kordel::KordelTask bad;
        EXPECT_FALSE(kordel::waitSerialAnswer(bad, 4, c.baud, c.parity, c.type, c.stop, c.data));
        EXPECT_EQ(bad.ErrorCode, 21) << c.detail;
        EXPECT_NE(bad.ErrorText.find(c.detail), std::string::npos) << bad.ErrorText;
    }
    // A port whose device does not open: error 43 with the port number.
    platform::Registry(platform::Registry::Hive::LocalMachine)
        .writeString("SOFTWARE\\ostrova\\Qumacomm32\\Serial", "COM5", "/nonexistent/tty");
    kordel::KordelTask refused;
    kordel::waitSerialAnswer(refused, 5, 9600, 'N', 2, 1, 8);
    kordel::waitSerialAnswer(refused, 5, 9600, 'N', 2, 1, 8);
    EXPECT_EQ(refused.ErrorCode, 43);
}

TEST_F(SerialCommands, WaitCOMStringSendsAndTakesTheExpectedAnswer)
{
    Instrument &dev = attach(3, Kind::Plain, 2);
    dev.setAnswer("ID?", "SIM-1");
    dev.setAnswer("", "CR"); // the bare CR of the byte form
    run({"WaitCOMString 3 R SIM-1 ID?", "Print $R", "WaitCOMString 3 R ^ 0x0D", "Print $R"},
        {"R %s \"\""});
    EXPECT_EQ(values(), (std::vector<std::string>{"SIM-1", "CR"}));
    EXPECT_EQ(dev.received(), (std::vector<std::string>{"ID?", ""}));
}

TEST_F(SerialCommands, CustomTimeWaitEndsAtItsTimeOnTheClock)
{
    struct Case {
        const char *timeArgs;
        int seconds;
    } cases[] = {{"0 0", 30}, {"0 75", 59}, {"1 5", 65}};
    Instrument &dev = attach(3, Kind::Plain, 2);
    dev.setSilent(true);
    for (const Case &c : cases) {
        platform::ScopedFakeClock clock;
        begin({std::string("CustomTimeWaitCOMString 3 R ^ PING ") + c.timeArgs}, {"R %s \"\""});
        for (int i = 0; i < 10; ++i)
            kordel::schedulerTick();
        clock->advanceMs(c.seconds * 1000 - 500);
        kordel::schedulerTick();
        EXPECT_TRUE(running()) << c.timeArgs;
        clock->advanceMs(1000);
        finish();
        EXPECT_FALSE(running()) << c.timeArgs;
        EXPECT_EQ(endError(), 43) << c.timeArgs;
    }
}

TEST_F(SerialCommands, AWaitEndsWhenThePortIsLost)
{
    attach(3, Kind::Plain, 2);
    begin({"WaitCOMString 3 R OK PING"}, {"R %s \"\""});
    kordel::schedulerTick();
    instruments.clear(); // the instrument goes: the port hangs up
    finish();
    EXPECT_EQ(GetCOMError(3), 1);
    EXPECT_EQ(endError(), 43);
}

TEST_F(SerialCommands, Fh40gReadsWritesAndDefaults)
{
    Instrument &meter = attach(8, Kind::Fh40g, 7);
    run({"FH40GReadDoseRate 8 R U S", "Print $R", "Print $U", "Print $S",
         "FH40GWriteHardwareName M 8 ab12", "Print $M", "FH40GWriteDoseRateAlarmLevel M 8 2.5",
         "Print $M"},
        {"R %s \"\"", "U %s \"\"", "S %s \"\"", "M %s \"\""});
    EXPECT_EQ(values(), (std::vector<std::string>{
                            "0.12", "\xB5Sv/h", "Probe status: OK",
                            "FH40GWriteHardwareName:New hardware name set!",
                            "FH40GWriteDoseRateAlarmLevel: New dose rate alarm level set!"}));
    const auto got = meter.received();
    EXPECT_NE(std::find(got.begin(), got.end(), "YWAB12"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "jW2.500E+000"), got.end());

    for (const char *bad :
         {"FH40GWriteHardwareName M 8 ab-12", "FH40GWriteHardwareName M 8 ABCDEFG",
          "FH40GWriteDoseRateAlarmLevel M 8 x"}) {
        run({bad}, {"M %s \"\""});
        EXPECT_EQ(endError(), 31) << bad;
    }

    platform::ScopedFakeClock clock;
    meter.setSilent(true);
    run({"FH40GReadDoseRate 8 R U S", "Print $R", "Print $U", "Print $S"},
        {"R %s \"\"", "U %s \"\"", "S %s \"\""});
    EXPECT_EQ(values(),
              (std::vector<std::string>{"0.0000", "\xB5Sv/h",
                                        "Error->FH40G: Unable to establish Communication!"}));
}

TEST_F(SerialCommands, Fhz621DoseRateAndCounter)
{
    Instrument &meter = attach(7, Kind::Fhz621, 11);
    meter.setDoseRate(0.12);
    platform::ScopedFakeClock clock;
    begin({"ReadFHZ621DoseRate R 7", "Print $R", "SetFHZ621CounterTime R 7 30", "Print $R",
           "StartFHZ621CounterMeasurement R 7", "Print $R", "ReadFHZ621CounterDoseRate R 7",
           "Print $R"},
          {"R %s \"\""});
    finish(&*clock, 400);
    EXPECT_EQ(values(), (std::vector<std::string>{"0.120", "0", "0", "0.240"}));

    // A meter that counts for ever: the counter read asks once a second and
    // ends at its one deadline (10 s beyond the counter time of 30 s).
    meter.setWorkingPolls(-1);
    const size_t before = meter.received().size();
    begin({"StartFHZ621CounterMeasurement R 7", "ReadFHZ621CounterDoseRate R 7", "Print $R"},
          {"R %s \"\""});
    finish(&*clock, 250);
    EXPECT_EQ(values(), (std::vector<std::string>{"-1"}));
    // Never more than one question a second. The serial library waits for
    // each answer on the same clock, so an answer that comes late in real
    // time (a loaded machine) costs the wait some of its 40 s: the count can
    // fall a little below 40, but the meter is asked until the deadline.
    meter.waitReceived(before + 1 + 38, 2000);
    const size_t asked = meter.received().size() - before - 1;
    EXPECT_GE(asked, 30u);
    EXPECT_LE(asked, 42u);

    meter.setSilent(true);
    begin({"ReadFHZ621DoseRate R 7", "Print $R"}, {"R %s \"\""});
    finish(&*clock, 250);
    EXPECT_EQ(values(), (std::vector<std::string>{"-1"}));
}

TEST_F(SerialCommands, GpsFixAndFh6010)
{
    SetGPSCoordinates(4807.038, 1131.0, 1, 'N', 'E');
    ASSERT_TRUE(kordel::loadEberlineDriver());
    run({"GetGPSCoordinates A B V", "Print $A", "Print $B", "Print $V", "ReadFH6010DoseRate R 1 1",
         "Print $R", "ReadFH6010DoseRate R 1 3", "Print $R"},
        {"A %s \"\"", "B %s \"\"", "V %s \"\"", "R %s \"\""});
    // Port 1 of the meter was never opened: the driver refuses, -1.
    EXPECT_EQ(values(), (std::vector<std::string>{"4807038", "1131000", "1", "-1", "-1"}));
    run({"InitFH6010 1", "ReadFH6010DoseRate R 1 1", "Print $R", "ReadFH6010DoseRate R 1 3",
         "Print $R", "ResetFH6010 1", "CloseFH6010 1", "InitFH6010 40"},
        {"R %s \"\""});
    EXPECT_EQ(values(), (std::vector<std::string>{"34.50", "-1"}));
    EXPECT_EQ(endError(), 43); // the driver has no port 40
    EXPECT_EQ(logEvents("COM-Error").size(), 1u);
    EXPECT_NE(logEvents("COM-Error")[0].find("FH6010: Port 1 COM-Error( -3 )->"),
              std::string::npos);
    kordel::unloadEberlineDriver();
}

TEST_F(SerialCommands, SampleChangerCycle)
{
    Instrument &changer = attach(4, Kind::Arl, 3);
    Instrument &lab = attach(5, Kind::Gesis, 6);
    SetDllString(1, "O");
    changer.sendArlMessage("START_PS_MEASURE@WSId=7@SID1=A@SID10=TEN@SID5=\"rm\"@");
    EXPECT_TRUE(quma::test::waitUntil([&] { return !changer.acknowledgements().empty(); }))
        << "the library's acknowledgement of the changer's message";
    ASSERT_EQ(changer.acknowledgements(), "\x06");
    std::vector<std::string> vars = {"R %s \"\"",        "C %s \"\"",
                                     "G %s \"\"",        "Kind %s \"\"",
                                     "WSId %s \"\"",     "ShapeNb %s \"\"",
                                     "Strategy %s \"\"", "FileSample %s \"\"",
                                     "SID %s \"\"",      "NETSUMCOUNTS %s \"0\""};
    for (int n = 1; n <= 10; ++n)
        vars.push_back("SID" + std::to_string(n) + " %s \"\"");
    run({"InterpretARLString 4 R 1", "Print $R", "CheckFile C x", "Print $C",
         "GetSampleParameters G", "Print $G", "Print $Kind", "Print $SID1", "Print $SID10",
         "CheckFile C x", "Print $C", "SendGesisSampleResults w 5 1 0 0 PS 0.5"},
        vars);
    EXPECT_EQ(values(), (std::vector<std::string>{"1", "1", "1", "QC", "A", "TEN", "0"}));
    EXPECT_EQ(endError(), 1);
    const auto toChanger = changer.received();
    ASSERT_EQ(toChanger.size(), 2u);
    EXPECT_EQ(toChanger[0], "SAMPLE_INTRO@Status=N@WSId=7@");
    EXPECT_EQ(toChanger[1].rfind("PS_MEASURE_RESULT@Status=G@WSId=7@Date=\"", 0), 0u)
        << toChanger[1];
    const auto toLab = lab.received();
    ASSERT_EQ(toLab.size(), 2u);
    EXPECT_EQ(toLab[0], "<ENQ>");
    EXPECT_EQ(toLab[1].rfind("PS_MEASURE_RESULT@STATUS=G@DATE=\"", 0), 0u) << toLab[1];
    EXPECT_NE(toLab[1].find("@SID1=A@"), std::string::npos) << toLab[1];
    EXPECT_NE(toLab[1].find("@SID10=TEN@"), std::string::npos) << toLab[1];
    EXPECT_NE(toLab[1].find("@LIVE_TIME=0.00E+000@"), std::string::npos) << toLab[1];
    EXPECT_NE(toLab[1].find("@ALARM=5.00E-001@"), std::string::npos) << toLab[1];

    // Status requests and other messages.
    SetDllString(1, "G");
    struct Case {
        const char *message;
        const char *answer;
        const char *result;
    } cases[] = {
        {"GET_STATUS@InletRequest=1@", "SYS_STATUS@Status=G@", "2"},
        {"GET_STATUS@", "SYS_STATUS@Status=G@", "0"},
        {"HELLO@", "MESSAGE_ERROR@U@HELLO@", "0"},
    };
    for (const Case &c : cases) {
        const size_t before = changer.received().size();
        const size_t acks = changer.acknowledgements().size();
        changer.sendArlMessage(c.message);
        EXPECT_TRUE(quma::test::waitUntil([&] {
            return changer.acknowledgements().size() != acks;
        })) << "the library's acknowledgement of "
            << c.message;
        run({"InterpretARLString 4 R 0", "Print $R"}, {"R %s \"\""});
        EXPECT_EQ(values(), (std::vector<std::string>{c.result})) << c.message;
        ASSERT_EQ(changer.received().size(), before + 1) << c.message;
        EXPECT_EQ(changer.received().back(), c.answer);
    }
    // Nothing received: 0, nothing sent.
    const size_t before = changer.received().size();
    run({"InterpretARLString 4 R 0", "Print $R"}, {"R %s \"\""});
    EXPECT_EQ(values(), (std::vector<std::string>{"0"}));
    EXPECT_EQ(changer.received().size(), before);
}

TEST_F(SerialCommands, GetSampleParametersKeepsTheRequestWhenAWriteFails)
{
    kordeltest::writeFile(kordeltest::configDir() + "/ARLFIFO.TXT", "");
    Instrument &changer = attach(4, Kind::Arl, 3);
    changer.sendArlMessage("START_CS_MEASURE@WSId=3@SID=Q@");
    EXPECT_TRUE(quma::test::waitUntil([&] { return !changer.acknowledgements().empty(); }))
        << "the library's acknowledgement of the changer's message";
    run({"InterpretARLString 4 R 0", "GetSampleParameters G"},
        {"R %s \"\"", "G %s \"\"", "Kind %s \"\""});
    EXPECT_EQ(endError(), 2); // $WSId is not declared
    run({"CheckFile C x", "Print $C", "GetSampleParameters G", "Print $Kind", "Print $SID",
         "CheckFile C x", "Print $C"},
        {"C %s \"\"", "G %s \"\"", "Kind %s \"\"", "WSId %s \"\"", "SID %s \"\"",
         "ShapeNb %s \"\""});
    EXPECT_EQ(values(), (std::vector<std::string>{"1", "CS", "Q", "0"}));
    run({"GetSampleParameters G"}, {"G %s \"\""});
    EXPECT_EQ(endError(), 27);
}

TEST_F(SerialCommands, SigDriveWaitReachesItsStateOrTimesOut)
{
    Instrument &drive = attach(6, Kind::Sig, 4);
    platform::ScopedFakeClock clock;
    begin({"WaitForSIGCOMString 6 P STAND ERROR1 \"MOVE X1,1000\"", "Print $P"}, {"P %s \"\""});
    finishDriveWait(drive, 6, *clock, 600, 3000);
    EXPECT_EQ(values(), (std::vector<std::string>{"1000"}));
    EXPECT_EQ(drive.received().front(), "000A7800000003E8");

    // Not understood: error 17; a drive that works for ever: the overall time-out.
    begin({"WaitForSIGCOMString 6 P STAND ERROR1 \"MOVE Y1,1000\""}, {"P %s \"\""});
    finishDriveWait(drive, 6, *clock, 600, 3000);
    EXPECT_EQ(endError(), 17);
    drive.setWorkingPolls(-1);
    begin({"WaitForSIGCOMString 6 P STAND ERROR1 \"MOVE X1,5\""}, {"P %s \"\""});
    finishDriveWait(drive, 6, *clock, 5000, 200);
    EXPECT_FALSE(running());
    EXPECT_EQ(endError(), 43);
}

// A bare terminal behind a COM port that keeps every byte the library
// writes, line ends included.
class ByteRecorder {
public:
    ByteRecorder()
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        path = name;
    }
    ~ByteRecorder()
    {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    // The bytes written since the last call (they are in the terminal when
    // the send returned; a short bounded poll picks up the rest).
    std::string take()
    {
        std::string got;
        char buf[256];
        for (int idle = 0; idle < 5;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0) {
                    got.append(buf, size_t(n));
                    continue;
                }
            }
            ++idle;
        }
        return got;
    }

    int master = -1, slave = -1;
    std::string path;
};

TEST_F(SerialCommands, TextAndByteSendsWriteExactlyTheirBytes)
{
    EXPECT_EQ(kordel::comCharByte("0x41"), 65);
    EXPECT_EQ(kordel::comOutputLineCode("setrts"), 3);

    ByteRecorder port;
    ASSERT_FALSE(port.path.empty());
    mapPort(10, port.path);
    ASSERT_EQ(OpenComPort(10, 9600, 'N', 8, 1, 2), 1);
    struct Case {
        const char *line;
        std::string bytes;
    } cases[] = {
        {"SendCOMString 10 \"AB CD\" 1", "AB CD\n\r"},
        {"SendCOMString 10 \"AB CD\" 0", "AB CD\r"},
        {"SendCOMString 10 AB", "AB\r"},
        {"SendCOMChar 10 0x41", "A"},
        {"SendCOMChar 10 0X0d", "\r"},
        {"SendCOMChar 10 0x4142", "0"},
        {"SendCOMChar 10 ABC", "A"},
        {"SendCOMChar 10 0xZZ", "0"},
        {"SetCOMOutputLine 10 setdtr", ""},
        {"SetCOMOutputLine 10 CLRRTS", ""},
        {"SetCOMOutputLine 10 NOLINE", ""},
    };
    for (const Case &c : cases) {
        port.take();
        run({c.line, "Print sent"}, {});
        EXPECT_EQ(values(), std::vector<std::string>{"sent"}) << c.line;
        EXPECT_EQ(port.take(), c.bytes) << c.line;
    }
}

TEST_F(SerialCommands, StringCommandsTalkToTheirInstruments)
{
    Instrument &plain = plug(3, Kind::Plain);
    Instrument &drive = plug(6, Kind::Sig);
    Instrument &reader = plug(2, Kind::Bcl40);
    plain.setAnswer("ID?", "SIM-1");
    // The ports opened by the procedure, each for its instrument.
    run({"ConfigCOM 3 9600 N 8 1", "ConfigSIGCom 6 19200", "ConfigBCL40Com 2 9600",
         "SendCOMString 3 ID?", "SendSIGCOMString 6 \"MOVE X1,1000\"", "ReadSIGCOMString 6 S",
         "Print $S", "ReadSIGCOMString 6 S", "Print $S", "SendBCL40ComString 2 2",
         "SendBCL40ComString 2 \"READ 1\" tail"},
        {"S %s \"old\""});
    EXPECT_EQ(endError(), 1); // "..done"
    ASSERT_EQ(values().size(), 2u);
    // The drive's acknowledgement and status line (moving), then nothing new.
    EXPECT_EQ(values()[0], "\x06"
                           "00220000000003E8");
    EXPECT_EQ(values()[1], "");
    EXPECT_EQ(plain.received(), std::vector<std::string>{"ID?"});
    EXPECT_EQ(drive.received(), std::vector<std::string>{"000A7800000003E8"});
    // The text argument alone: not "2 2" (the line from the first "2").
    ASSERT_TRUE(reader.waitReceived(2, 2000));
    EXPECT_EQ(reader.received(), (std::vector<std::string>{"2", "READ 1"}));

    // ReadCOMString: the oldest line each time, once; empty while none waits.
    auto readLines = [&](size_t n) {
        std::vector<std::string> got;
        for (int i = 0; i < 1000 && got.size() < n; ++i) {
            run({"ReadCOMString 3 R", "Print $R"}, {"R %s \"old\""});
            if (!values().empty() && !values()[0].empty())
                got.push_back(values()[0]);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return got;
    };
    EXPECT_EQ(readLines(1), std::vector<std::string>{"SIM-1"});
    run({"ReadCOMString 3 R", "Print $R"}, {"R %s \"old\""});
    EXPECT_EQ(values(), std::vector<std::string>{""});
    plain.sendRaw("FIRST\r\nSECOND\r\n");
    EXPECT_EQ(readLines(2), (std::vector<std::string>{"FIRST", "SECOND"}));
}

TEST_F(SerialCommands, GpsAndFlowReadersTakeTheLatestValue)
{
    plug(7, Kind::Gps).setPeriod(20);
    plug(9, Kind::FandJ).setPeriod(20);
    run({"ConfigGPSCom 7 4800", "ConfigFandJCom 9 9600"}, {});
    EXPECT_EQ(endError(), 1);
    std::string gps, flow;
    for (int i = 0; i < 1000 && (gps.empty() || flow.empty()); ++i) {
        run({"ReadGPSNMEAString 7 G", "Print $G", "ReadFandJCOMString 9 F", "Print $F"},
            {"G %s \"\"", "F %s \"\""});
        ASSERT_EQ(values().size(), 2u);
        gps = values()[0];
        flow = values()[1];
        if (gps.empty() || flow.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(gps.rfind("123519,4807.038,N,01131.000,E,1,", 0), 0u) << gps;
    EXPECT_EQ(flow, "12.5");
}

TEST_F(SerialCommands, SerialStringFailuresRaiseTheirErrors)
{
    Instrument &drive = plug(6, Kind::Sig);
    run({"ConfigSIGCom 6 9600"}, {});
    ASSERT_EQ(GetCOMStat(6), 1);
    drive.setSilent(true);
    platform::ScopedFakeClock clock;
    struct Case {
        const char *line;
        int error;
        const char *text;
    } cases[] = {
        // COM12 was never opened: the library refuses every send.
        {"SendCOMString 12 X", 43, "Timeout COM-port COM12"},
        {"SendCOMChar 12 0x41", 43, "Timeout COM-port COM12"},
        {"SendBCL40ComString 12 X", 43, "Timeout COM-port COM12"},
        {"SendCOMChar 12 \"\"", 21, "Wrong parameter(s):"},
        {"SendSIGCOMString 6 \"MOVE Y1,1000\"", 17, "Command not found: MOVE"},
        {"SendSIGCOMString 6 \"MOVE X1,1000\"", 43, "Timeout COM-port COM6"},
        {"ReadCOMString 6 NOPE", 2, "Keyword not found: $NOPE"},
        {"SendCOMString 3", 21, "Wrong parameter(s): 3"},
    };
    for (const Case &c : cases) {
        begin({c.line, "Print never"}, {});
        finish(&*clock, 100, 400);
        EXPECT_FALSE(running()) << c.line;
        EXPECT_TRUE(values().empty()) << c.line;
        EXPECT_EQ(endError(), c.error) << c.line;
        EXPECT_FALSE(logEvents(c.text).empty()) << c.line << " / " << c.text;
    }
}

TEST_F(SerialCommands, PlcCommandsStoreCodeAndAnswer)
{
    Instrument &plc = plug(5, Kind::Sps);
    struct Case {
        const char *line;
        const char *code;
        std::string answer;
        const char *sent;
    } cases[] = {
        {"SPSSetAllOutPortsLow R 5 0 A", "-1", "0000", "resa"},
        {"SPSSetOutPortHigh R 5 2 A", "1", "1", "s002"},
        {"SPSSetOutPortLow R 5 12 A", "1", "1", "r012"},
        {"SPSGetInPort R 5 3 A", "1", "1", "i003"},
        {"SPSGetAdcPort R 5 2 A", "1", "32", "a00b"},
        {"SPSSetDACPort R 5 2 A 255", "1", "255", "aa02 00FF"},
    };
    run({"ConfigSPSCOM 5 9600"}, {});
    ASSERT_EQ(GetCOMStat(5), 1);
    for (const Case &c : cases) {
        const size_t before = plc.received().size();
        run({c.line, "Print $R", "Print $A"}, {"R %s \"\"", "A %s \"\""});
        EXPECT_EQ(endError(), 1) << c.line;
        EXPECT_EQ(values(), (std::vector<std::string>{c.code, c.answer})) << c.line;
        ASSERT_EQ(plc.received().size(), before + 1) << c.line;
        EXPECT_EQ(plc.received().back(), c.sent) << c.line;
    }

    // An analogue input the unit does not have: refused before sending.
    const size_t before = plc.received().size();
    run({"SPSGetAdcPort R 5 4 A", "Print $R", "Print $A"}, {"R %s \"\"", "A %s \"\""});
    ASSERT_EQ(values().size(), 2u);
    EXPECT_EQ(values()[0], "-1");
    EXPECT_NE(values()[1].find("Invalid SPS Port number!"), std::string::npos) << values()[1];
    EXPECT_EQ(plc.received().size(), before);
    // A DAC value beyond its four hex digits is refused.
    run({"SPSSetDACPort R 5 2 A 70000", "Print never"}, {"R %s \"\"", "A %s \"\""});
    EXPECT_EQ(endError(), 31);
    EXPECT_EQ(plc.received().size(), before);

    // A silent unit: failure code and the library's error text; the DAC
    // answer is then no hex number.
    plc.setSilent(true);
    platform::ScopedFakeClock clock;
    begin({"SPSGetInPort R 5 1 A", "Print $R", "Print $A", "SPSSetDACPort R 5 1 A 16", "Print $R",
           "Print $A"},
          {"R %s \"\"", "A %s \"\""});
    finish(&*clock, 100, 400);
    ASSERT_EQ(values().size(), 4u);
    EXPECT_EQ(values()[0], "-1");
    EXPECT_EQ(values()[1], "Error->SPS: Unknown Command !");
    EXPECT_EQ(values()[2], "-1");
    EXPECT_EQ(values()[3], "-1");
}

// The open request of every port-configuration command, as the library's
// window receives it.
class SerialOpenRequest : public kordeltest::KordelRunTest {
protected:
    void TearDown() override
    {
        if (window != 0)
            platform::bus().unregisterTarget(window);
        KordelRunTest::TearDown();
    }
    // Stands in for the library's window; removed after the test.
    platform::TargetId window = 0;
};

TEST_F(SerialOpenRequest, EachConfigurationCommandSendsItsLine)
{
    struct Case {
        const char *line;
        int port, type, code;
        char parity;
        int data, stop;
    } cases[] = {
        {"ConfigGPSCom 7 4800", 7, 1, 3, 'O', 8, 1},
        {"ConfigGPSCom 7 4800 n", 7, 1, 3, 'N', 8, 1},
        {"ConfigRHEWACom 2 9600", 2, 5, 4, 'E', 8, 1},
        {"ConfigARLCom 3 19200", 3, 3, 6, 'N', 8, 1},
        {"ConfigSIGCom 4 9600", 4, 4, 4, 'E', 7, 1},
        {"ConfigGESISCom 5 115200", 5, 6, 10, 'N', 8, 1},
        {"ConfigCOM 6 2400 O 7 2", 6, 2, 2, 'O', 7, 2},
        {"ConfigFH40GCom 8 9600", 8, 7, 4, 'E', 7, 2},
        {"ConfigBCL40Com 9 9600", 9, 8, 4, 'N', 8, 1},
        {"ConfigFandJCom 10 1200", 10, 9, 1, 'N', 8, 1},
        {"ConfigSPSCOM 11 57600", 11, 10, 9, 'N', 8, 1},
        {"ConfigFHZ621COM 12 9600", 12, 11, 4, 'E', 7, 2},
    };
    std::vector<platform::Message> got;
    window = platform::bus().registerTarget(
        "TSerialCom", "SerialCom",
        [&](const platform::Message &m) -> int64_t {
            got.push_back(m);
            return 0;
        },
        platform::Affinity::AnyThread);
    for (const Case &c : cases) {
        got.clear();
        run({c.line}, {});
        ASSERT_EQ(got.size(), 1u) << c.line;
        EXPECT_EQ(got[0].msg, QM_OPEN_COMPORT);
        EXPECT_EQ(got[0].wParam, c.port + 256 * c.type) << c.line;
        EXPECT_EQ(got[0].lParam, c.code + 256 * c.parity + 65536 * c.data + 16777216 * c.stop)
            << c.line;
    }
}

} // namespace
