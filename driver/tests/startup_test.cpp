// Start-up: the port definition file, the machine settings and the
// configuration message.
#include "drvtest.h"

#include "driver/qumainit.h"

using namespace drvtest;

namespace {

TEST(QumaInit, LinesAreInterpretedByTheirLetters)
{
    struct Case {
        const char *line;
        int port; // port position the line defines, 0 for none
        char letter;
        int phys, baud;
    };
    const Case cases[] = {
        {.line = "P=33,F,2,96",
         .port = 1,
         .letter = 'F',
         .phys = 2,
         .baud = 96}, // low five bits only
        {.line = "p:3,N,4,384,H", .port = 3, .letter = 'N', .phys = 4, .baud = 384},
        {.line = "P=2", .port = 2, .letter = 0, .phys = 0, .baud = 0},    // no comma: no type
        {.line = "P=32,F", .port = 0, .letter = 0, .phys = 0, .baud = 0}, // 32 is position 0
        {.line = "Px,F", .port = 0, .letter = 0, .phys = 0, .baud = 0},   // no '=' keeps defaults
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        drv::InitConfig cfg;
        drv::interpretInitLines({c.line}, cfg);
        for (int n = 1; n <= drv::kMaxPorts; ++n) {
            const drv::PortDefinition &d = cfg.ports[n];
            if (n == c.port) {
                EXPECT_EQ(d.letter, c.letter);
                EXPECT_EQ(d.phys, c.phys);
                EXPECT_EQ(d.baud, c.baud);
            } else {
                EXPECT_EQ(d.letter, 0) << "position " << n;
            }
        }
    }
    drv::InitConfig cfg;
    drv::interpretInitLines({"p:3,N,4,384,H", "c=3", "R=2", "T=4", "v=1", "S=1", "Q=9"}, cfg);
    EXPECT_EQ(cfg.ports[3].field5, 'H');
    EXPECT_EQ(cfg.serialPorts, 1);
    EXPECT_EQ(cfg.comPort, 3);
    EXPECT_EQ(cfg.comBaud, 384); // 38,400 baud by default
    EXPECT_EQ(cfg.probeCards, 2);
    EXPECT_EQ(cfg.minPorts, 4);
    EXPECT_EQ(cfg.extraPorts, 1);
    EXPECT_EQ(cfg.shareCom, 1);
}

TEST(QumaInit, ReaderCutsLinesAndStopsAtAnEmptyOne)
{
    writeInit(std::string("P=1,M,") + std::string(60, '7') + "\r\nT=2\r\n\r\nT=5\r\n");
    auto lines = drv::readTxtArray(configDir() + "/QUMAINIT.TXT");
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 3u); // the empty line is taken and ends the list
    EXPECT_EQ((*lines)[0].size(), 39u);
    EXPECT_EQ((*lines)[1], "T=2");
    EXPECT_FALSE(drv::readTxtArray(configDir() + "/missing.txt"));
}

class StartupTest : public DriverTest {};

TEST_F(StartupTest, DefinitionFileIsFoundInAnyLetterCase)
{
    std::filesystem::remove(configDir() + "/QUMAINIT.TXT");
    std::ofstream(configDir() + "/qumainit.txt", std::ios::binary) << "P=1,M\r\nP=2,U\r\nT=3\r\n";
    drv::Driver &d = startDriver("");
    std::filesystem::remove(configDir() + "/qumainit.txt");
    ASSERT_EQ(d.portCount(), 3);
    EXPECT_EQ(d.port(1)->CardType, 'M');
    EXPECT_EQ(d.port(2)->CardType, 'U');
    EXPECT_EQ(d.port(3)->CardType, 'A'); // blank letter of a position without card
    EXPECT_EQ(d.specCount(), 64);
    EXPECT_EQ(d.port(1)->Spectrum->Length, 8192);
    EXPECT_EQ(d.spectrum(40)->Owner, nullptr);
    EXPECT_NE(d.spectrum(40)->Data, nullptr); // spectra without port still have channels
}

TEST_F(StartupTest, WithoutDefinitionsOneTrovenikPortScansForItsCom)
{
    for (bool emptyFile : {false, true}) {
        SCOPED_TRACE(emptyFile ? "empty file" : "no file");
        resetInstallation();
        if (emptyFile)
            writeInit("");
        drv::Driver &d = startDriver("");
        ASSERT_EQ(d.portCount(), 1);
        EXPECT_EQ(d.port(1)->CardType, 'F');
        EXPECT_EQ(d.port(1)->ComPort, 0);
        TearDown();
    }
}

TEST_F(StartupTest, WithoutDefinitionsTheThirdEditionUsesCom1At9600)
{
    machine().writeDword(key(""), "IsDravik", 1);
    drv::Driver &d = startDriver("");
    EXPECT_EQ(d.settings.deviceOemType, 3);
    EXPECT_EQ(d.port(1)->CardType, 'F');
    EXPECT_EQ(d.port(1)->ComPort, 1);
    EXPECT_EQ(d.port(1)->BaudCode, 96);
}

TEST_F(StartupTest, AnEmptyFirstLineDefinesNothingButCounts)
{
    drv::Driver &d = startDriver("\r\nP=1,N,1,96\r\n");
    ASSERT_EQ(d.portCount(), 1);
    EXPECT_EQ(d.port(1)->CardType, 'A'); // not the default Trovenik line
}

TEST_F(StartupTest, MoreThan64PortsGive64)
{
    drv::Driver &d = startDriver("T=80\r\n");
    EXPECT_EQ(d.portCount(), 64);
}

TEST_F(StartupTest, TimerPeriodFollowsTheSettings)
{
    struct Case {
        int frequency;
        int forceReset;
        int expected;
    };
    for (Case c : {Case{10, 0, 25}, Case{200, 0, 200}, Case{200, 1, 25}}) {
        SCOPED_TRACE(c.frequency);
        resetInstallation();
        machine().writeDword(key(""), "TimerFrequency", static_cast<uint32_t>(c.frequency));
        machine().writeDword(key("Kremp"), "ForceReset", static_cast<uint32_t>(c.forceReset));
        drv::Driver &d = startDriver("P=1,M\r\n");
        EXPECT_EQ(d.settings.timerPeriodMs, c.expected);
        EXPECT_EQ(d.settings.timerMode, 2);
        TearDown();
    }
}

TEST_F(StartupTest, UnreadableSettingsGiveTheDefaults)
{
    // A settings file that cannot be read (here a folder in its place) must
    // not leave the driver without its timer.
    std::filesystem::remove(configDir() + "/machine.ini");
    std::filesystem::create_directory(configDir() + "/machine.ini");
    drv::Driver &d = startDriver("P=1,M\r\n");
    std::filesystem::remove(configDir() + "/machine.ini");
    EXPECT_EQ(d.settings.timerMode, 2);
    EXPECT_EQ(d.settings.timerPeriodMs, 100);
}

TEST_F(StartupTest, ConfigurationMessageListsThePorts)
{
    machine().writeDword(key("Startmessage"), "inhibit", 0);
    platform::headlessUi().queueAnswer(platform::IDNO);
    // An M port counts only through T; the serial line counts itself.
    drv::Driver &d = startDriver("P=1,M\r\nP=2,N,3,96\r\nT=2\r\n");
    EXPECT_EQ(d.configMessage, "      Q U M A  configuration \n\n"
                               " Port number 1 is a COM:0 device, model  undefined \n"
                               " Port number 2 is a COM:3 device, model  V e l k r i n\n"
                               "\n\nShow this message always at program start");
    // The configuration message comes first (the absent Velkrin's box follows).
    auto log = platform::headlessUi().log();
    ASSERT_GE(log.size(), 1u);
    EXPECT_NE(log[0].find("quma32wdm"), std::string::npos);
    // Answering No suppresses the message on later starts.
    EXPECT_EQ(machine().readDword(key("Startmessage"), "inhibit"), 1u);
    TearDown();
    platform::headlessUi().clearLog();
    startDriver("P=1,M\r\n");
    EXPECT_TRUE(platform::headlessUi().log().empty());
}

TEST_F(StartupTest, OtherEditionsNeverShowTheMessage)
{
    machine().writeDword(key("Startmessage"), "inhibit", 0);
    machine().writeDword(key(""), "DeviceOEMType", 2);
    startDriver("P=1,M\r\n");
    EXPECT_TRUE(platform::headlessUi().log().empty());
}

TEST_F(StartupTest, UsbSpectrometersTakeTheirPortsBySerialNumber)
{
    drv::Driver &d = startDriver("P=1,M\r\nP=5,l\r\nP=6,l\r\nP=7,l\r\nT=7\r\n");
    // Enumerated in the order 30, 10, 20 (and a negative number, lowest).
    drv::DrvPortRecord *byEnumeration[] = {d.port(5), d.port(6), d.port(7)};
    d.port(5)->SerialNumber = 30;
    d.port(6)->SerialNumber = 10;
    d.port(7)->SerialNumber = 20;
    d.orderUsbPorts();
    EXPECT_EQ(d.port(5), byEnumeration[0]);
    EXPECT_EQ(d.port(6)->SerialNumber, 20u);
    EXPECT_EQ(d.port(7)->SerialNumber, 10u);
    for (int n : {5, 6, 7}) {
        EXPECT_EQ(d.port(n)->PortNumber, n);
        EXPECT_EQ(d.port(n)->Spectrum, d.spectrum(n));
        EXPECT_EQ(d.spectrum(n)->Owner, d.port(n));
    }
    // The ring follows the table.
    drv::DrvPortRecord *p = d.port(1);
    for (int n = 1; n <= d.portCount(); ++n, p = p->Next)
        EXPECT_EQ(p, d.port(n));
    EXPECT_EQ(p, d.port(1));
}

TEST(DeadTimeWords, SplitAndRebuildExactly)
{
    const drv::DeadTimeWords w = drv::splitDeadTime(20000000);
    EXPECT_EQ(w.low, 3222785u);
    EXPECT_EQ(w.high, 1u);
    EXPECT_EQ(drv::joinDeadTime(w), 20000000);
    for (int64_t v :
         {int64_t{0}, int64_t{0xFFFFFE}, int64_t{0xFFFFFF}, int64_t{0xFFFFFF} * 0xFFFFFF - 1})
        EXPECT_EQ(drv::joinDeadTime(drv::splitDeadTime(v)), v) << v;
}

} // namespace
