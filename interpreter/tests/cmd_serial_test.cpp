// The serial-instrument commands in procedures, against the serial library
// and simulated instruments on pseudo-terminals: serial waits, the open
// request, the dose-rate meters, GPS, the sample-changer link and the drive
// wait. Time-outs run on the fake clock.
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
#include "platform/clock.h"
#include "platform/registry.h"
#include "serial/sim/simulated.h"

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
        instruments.push_back(std::make_unique<Instrument>(kind));
        Instrument &inst = *instruments.back();
        platform::Registry(platform::Registry::Hive::LocalMachine)
            .writeString("SOFTWARE\\ostrova\\Qumacomm32\\Serial", "COM" + std::to_string(port),
                         inst.devicePath());
        EXPECT_EQ(OpenComPort(port, 9600, 'N', 8, 1, deviceType), 1);
        return inst;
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
    const size_t asked = meter.received().size() - before - 1;
    EXPECT_GE(asked, 38u);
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
    for (int i = 0; i < 500 && changer.acknowledgements().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
        for (int i = 0; i < 500 && changer.acknowledgements().size() == acks; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
    for (int i = 0; i < 500 && changer.acknowledgements().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
    finish(&*clock, 600);
    EXPECT_EQ(values(), (std::vector<std::string>{"1000"}));
    EXPECT_EQ(drive.received().front(), "000A7800000003E8");

    // Not understood: error 17; a drive that works for ever: the overall time-out.
    begin({"WaitForSIGCOMString 6 P STAND ERROR1 \"MOVE Y1,1000\""}, {"P %s \"\""});
    finish(&*clock, 600);
    EXPECT_EQ(endError(), 17);
    drive.setWorkingPolls(-1);
    begin({"WaitForSIGCOMString 6 P STAND ERROR1 \"MOVE X1,5\""}, {"P %s \"\""});
    finish(&*clock, 5000, 200);
    EXPECT_FALSE(running());
    EXPECT_EQ(endError(), 43);
}

} // namespace
