// The TCP instrument dialog against simulated network instruments (child
// processes on loopback) through the network device library, as the main
// program binds it: three ticked addresses on window 5 become ports 5, 6
// and 7, the history file is written sorted, and a connected port acquires.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/display/spectrumform.h"
#include "app/shell/commands.h"
#include "app/shell/ratemeterbar.h"
#include "app/shell/tcpdialog.h"
#include "app/shell/terminal.h"
#include "include/QUMATCPADC32.h"
#include "include/Qumaint32.h"
#include "outside/netsim/tests/nettest.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "testsupport/spectrumresponse.h"

#include <QtCore/QDate>
#include <QtCore/QRegularExpression>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QPushButton>

#include <functional>
#include <map>

using namespace shelltest;

namespace {

class TcpDialogTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        static std::unique_ptr<platform::Module> lib = [] {
            auto m = platform::Module::load("QUMATCPADC32");
            if (m) {
                if (auto start = m->function<decltype(&TCPStart)>("TCPStart"))
                    start();
                LoadTCPNetDLLFunctions(m.get());
            }
            return m;
        }();
        ASSERT_NE(lib, nullptr) << platform::Module::lastError();
        platform::Registry(platform::Registry::Hive::LocalMachine)
            .writeDword("Software\\Vandrel\\winQUMA32\\Network", "TimeoutMs", 2000);
        shell::TcpDialog::setWaitTurnMs(50);
    }
    // Connects the port to the instrument at the address through the dialog,
    // as the operator does; true when the port is connected.
    bool connectThroughTheDialog(int port, const std::string &address)
    {
        shell::TcpDialog d(configDir(), port, false);
        d.show();
        d.setTicked(address, true);
        bool finished = false;
        QObject::connect(&d, &shell::TcpDialog::connectFinished, [&](bool) { finished = true; });
        QTest::mouseClick(d.findChild<QPushButton *>("ConnectButton"), Qt::LeftButton);
        if (!pumpUntil([&] { return finished; }, 40000))
            return false;
        uint8_t kind = 0;
        return GetTCPConnected(port, &kind);
    }
    std::vector<std::string> historyLines()
    {
        std::ifstream in(configDir() + "TCPADDR.TXT", std::ios::binary);
        std::vector<std::string> lines;
        std::string l;
        while (std::getline(in, l)) {
            EXPECT_TRUE(!l.empty() && l.back() == '\r') << "lines end with CR LF";
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            lines.push_back(l);
        }
        return lines;
    }
};

} // namespace

TEST_F(TcpDialogTest, ThreeTickedAddressesOnWindowFiveBecomePortsFiveSixSevenAndTheFirstAcquires)
{
    nettest::Server a({"--ports", "2", "--rate", "20000", "--length", "1024"});
    nettest::Server b({"--ports", "1"});
    ASSERT_TRUE(a.running() && b.running());
    const std::string addresses[] = {"localhost:" + std::to_string(a.port), b.address(),
                                     a.address()};
    std::filesystem::remove(configDir() + "TCPADDR.TXT");

    shell::TcpDialog d(configDir(), 5, false);
    d.show();
    for (const std::string &address : addresses)
        d.setTicked(address, true);
    const std::vector<std::string> listed = d.addresses();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    d.findChild<QComboBox *>("SpecNumEdit")->setCurrentIndex(0); // remote spectrum 1
    shot(d, "tcpdialog");
    bool finished = false, allConnected = false;
    QObject::connect(&d, &shell::TcpDialog::connectFinished, [&](bool all) {
        finished = true;
        allConnected = all;
    });
    QTest::mouseClick(d.findChild<QPushButton *>("ConnectButton"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return finished; }, 40000));
    EXPECT_TRUE(allConnected);
    EXPECT_FALSE(d.isVisible());
    for (int i = 0; i < 3; ++i) {
        const int port = 5 + i;
        uint8_t kind = 0;
        EXPECT_TRUE(GetTCPConnected(port, &kind)) << port;
        int32_t index = 0;
        unsigned char text[256] = {0};
        GetPortTCPInfo(port, &index, text, 255);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(text + 1), text[0]), listed[i]) << port;
        EXPECT_EQ(index, 1) << port;
    }
    EXPECT_EQ(historyLines(), listed);

    // The first one is saved in the port mapping and acquires.
    const int port =
        5 + static_cast<int>(std::find(listed.begin(), listed.end(), a.address()) - listed.begin());
    SavePortMapping();
    std::ifstream mapping(configDir() + "PortMapping.txt", std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(mapping)), {});
    EXPECT_NE(saved.find("p=" + std::to_string(port) + ","), std::string::npos) << saved;
    ClearSpectrum(port, 0);
    StartStopAcquisition(port, 0, 1);
    EXPECT_EQ(AcquisitionStatus(port, 0), 1);
    ASSERT_TRUE(pumpUntil([&] { return GetRealTime(port, 0) >= 0.3; }, 5000));
    StartStopAcquisition(port, 0, 0);
    int64_t counts = 0;
    for (int c = 0; c < GetSpectrumLength(port, 0); ++c)
        counts += GetChannel(port, 0, c);
    EXPECT_GT(counts, 0);
    for (int p = 5; p <= 7; ++p)
        DisconnectTCP(p);
}

TEST_F(TcpDialogTest, UnreachableAddressTimesOutOnTheStatusBarAndAnEmptyListKeepsTheHistory)
{
    std::ofstream(configDir() + "TCPADDR.TXT", std::ios::binary) << "10.9.8.7\r\n";
    {
        shell::TcpDialog d(configDir(), 9, false);
        d.show();
        EXPECT_EQ(d.addresses(), std::vector<std::string>{"10.9.8.7"});
        d.setTicked("127.0.0.1:1", true); // nothing listens there
        bool finished = false, allConnected = true;
        QObject::connect(&d, &shell::TcpDialog::connectFinished, [&](bool all) {
            finished = true;
            allConnected = all;
        });
        d.connectClick();
        ASSERT_TRUE(pumpUntil([&] { return finished; }, 40000));
        EXPECT_FALSE(allConnected);
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.statusText().isEmpty());
        EXPECT_TRUE(d.findChild<QPushButton *>("SelectTCPExit")->isEnabled());
        d.close();
    }
    EXPECT_EQ(historyLines(), (std::vector<std::string>{"10.9.8.7", "127.0.0.1:1"}));
}

// Connect takes the selected row when no address is ticked (and connects
// nothing when there is neither).
TEST_F(TcpDialogTest, ConnectTakesTheSelectedRowWithoutATickedOne)
{
    nettest::Server a({"--ports", "1"});
    ASSERT_TRUE(a.running());
    constexpr int port = 12;
    shell::TcpDialog d(configDir(), port, false);
    d.show();
    d.setTicked(a.address(), false);
    auto *list = d.findChild<QListWidget *>("IPSelect");
    ASSERT_NE(list, nullptr);
    list->clearSelection();
    d.connectClick();
    EXPECT_FALSE(GetTCPConnected(port, nullptr));
    const QList<QListWidgetItem *> rows =
        list->findItems(QString::fromStdString(a.address()), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    list->setCurrentItem(rows.first());
    bool finished = false;
    QObject::connect(&d, &shell::TcpDialog::connectFinished, [&](bool) { finished = true; });
    d.connectClick();
    ASSERT_TRUE(pumpUntil([&] { return finished; }, 40000)) << "waited for the connect to end";
    EXPECT_TRUE(GetTCPConnected(port, nullptr));
    DisconnectTCP(port);
}

// A spectrum acquired from a network instrument is drawn in its window, as
// an operator sees it: connected on window 12 through the dialog, started,
// the main window's jobs running; the window's scale and picture follow the
// counts that the port reads.
TEST_F(TcpDialogTest, NetworkInstrumentsSpectrumIsDrawnInItsWindow)
{
    nettest::Server a({"--ports", "1", "--rate", "20000", "--length", "1024"});
    ASSERT_TRUE(a.running());
    constexpr int port = 12;
    shell::QumaWin &w = start();
    w.show();
    pump(50);
    ASSERT_TRUE(connectThroughTheDialog(port, a.address()));

    w.openSpectrumWindow(port);
    w.mdiArea()->setActiveSubWindow(w.spectrumWindow(port));
    display::TSpectrumForm *form = w.spectrumForm(port);
    ASSERT_NE(form, nullptr);
    ClearSpectrum(port, 0);
    StartStopAcquisition(port, 0, 1);
    const auto largest = [&] {
        int32_t most = 0;
        for (int c = 0; c < GetSpectrumLength(port, 0); ++c)
            most = std::max(most, GetChannel(port, 0, c));
        return most;
    };
    // The main window's rate meter shows the port's count rate meanwhile.
    auto *meter = w.findChild<shell::RateMeterBar *>("RateMeter");
    ASSERT_NE(meter, nullptr);
    double fastest = 0;
    ASSERT_TRUE(pumpUntil(
        [&] {
            w.tcpTimerTimer();
            w.refreshSpectra();
            w.timer3Timer();
            fastest = std::max(fastest, meter->value());
            return largest() > 50 && fastest > 0;
        },
        20000));
    EXPECT_GT(fastest, 0);
    shot(*meter->parentWidget(), "network_rate_meter");
    StartStopAcquisition(port, 0, 0);
    for (int i = 0; i < 130; ++i) {
        w.tcpTimerTimer();
        w.refreshSpectra();
        pump(2);
    }
    const int32_t most = largest();
    EXPECT_GE(form->yMax(), most) << "the scale reaches the largest count";
    // The plot holds the spectrum's columns, not its background alone.
    const QImage image = form->grab().toImage();
    const QRect plot = form->plotRect();
    std::map<QRgb, int> colours;
    for (int y = plot.top(); y <= plot.bottom(); y += 2)
        for (int x = plot.left(); x <= plot.right(); x += 2)
            ++colours[image.pixel(x, y)];
    EXPECT_GE(colours.size(), 2u);
    shot(*form, "network_spectrum_window");
    // The terminal of the network port names the address the instrument is
    // reached at, not a serial link the port does not have.
    ASSERT_EQ(w.state().actualPort, port);
    w.openTerminal();
    auto *term = dynamic_cast<shell::TTermForm *>(w.terminalWindow());
    ASSERT_NE(term, nullptr);
    const std::string caption = term->frameCaption().toStdString();
    EXPECT_NE(caption.find("Port: 12 " + a.address()), std::string::npos) << caption;
    EXPECT_EQ(caption.find("COM"), std::string::npos) << caption;
    shot(*term, "network_port_terminal");
    term->close();
    pump(20);
    DisconnectTCP(port);
}

// The setup of a network port reaches its instrument: the high voltage,
// coarse gain and discriminators that the core's exports set shape the
// spectrum the instrument acquires as a detector's would (no counts without
// the high voltage, pulse heights that follow the gain, nothing counted
// beyond the upper discriminator), and each reads back as set.
TEST_F(TcpDialogTest, NetworkInstrumentAnswersItsSetup)
{
    nettest::Server a({"--ports", "1", "--rate", "20000", "--length", "1024"});
    ASSERT_TRUE(a.running());
    constexpr int port = 12;
    ASSERT_TRUE(connectThroughTheDialog(port, a.address()));

    // Acquires for 1.5 s of the instrument's real time.
    auto acquire = [&] {
        StartStopAcquisition(port, 0, 0);
        ClearSpectrum(port, 0);
        StartStopAcquisition(port, 0, 1);
        EXPECT_TRUE(pumpUntil([&] { return GetRealTime(port, 0) >= 1.5; }, 10000));
        StartStopAcquisition(port, 0, 0);
        std::vector<long long> counts(static_cast<size_t>(GetSpectrumLength(port, 0)));
        for (size_t c = 0; c < counts.size(); ++c)
            counts[c] = GetChannel(port, 0, static_cast<int>(c));
        return quma::test::ResponseShape(std::move(counts));
    };
    ASSERT_EQ(GetSpectrumLength(port, 0), 1024);
    EXPECT_EQ(GetHV(port, 0), 800) << "the detector starts at its working voltage";
    EXPECT_EQ(GetCoarseGain(port, 0), 10);
    EXPECT_EQ(GetULD(port, 0), 255);
    const quma::test::ResponseShape start = acquire();
    ASSERT_GT(start.total, 10000);
    struct Case {
        const char *name;
        std::function<void()> set, reset;
        std::function<void(const quma::test::ResponseShape &)> expect;
    } cases[] = {
        {"HV 0 V", [] { SetHV(port, 0, 0); }, [] { SetHV(port, 0, 800); },
         [](const quma::test::ResponseShape &s) { EXPECT_EQ(s.total, 0); }},
        {"coarse gain 20 for 10", [] { SetCoarseGain(port, 0, 20); },
         [] { SetCoarseGain(port, 0, 10); },
         [&](const quma::test::ResponseShape &s) {
             EXPECT_TRUE(quma::test::scaledFrom(start, s, 2))
                 << quma::test::shapeDistance(start, s, 2) << " against "
                 << quma::test::shapeDistance(start, s, 1);
         }},
        // 1024 channels: 4 channels a level step.
        {"ULD 63", [] { SetULD(port, 0, 63); }, [] { SetULD(port, 0, 255); },
         [&](const quma::test::ResponseShape &s) {
             EXPECT_GT(s.total, 1000);
             EXPECT_LE(s.highest, 255);
             EXPECT_GT(start.highest, 255) << "the window cuts what the start spectrum holds";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        const quma::test::ResponseShape s = acquire();
        c.reset();
        c.expect(s);
    }
    SetHV(port, 0, 700);
    EXPECT_EQ(GetHV(port, 0), 700);
    SetHV(port, 0, 800);
    DisconnectTCP(port);
}

// A network instrument that goes while the main window shows it (it ends
// while acquiring, ends after a stop, or stays silent past the time-out):
// the status line says so, the window keeps the counts last copied, marked
// in its caption, the read-out keeps the port's own times, a save writes
// those counts, and a reconnect gives a port that starts and stops its
// instrument. A saved file carries the instrument's start and stop.
TEST_F(TcpDialogTest, ALostInstrumentLeavesItsCountsAndAUsablePort)
{
    constexpr int port = 12;
    shell::QumaWin &w = start();
    w.show();
    pump(50);
    auto jobs = [&] {
        w.tcpTimerTimer();
        w.refreshSpectra();
        w.timer3Timer();
        w.timer2Timer();
    };
    // The counts of the spectrum as its window and a save read them.
    auto total = [&] {
        int64_t sum = 0;
        for (int c = 0; c < GetSpectrumLength(0, port); ++c)
            sum += GetChannel(0, port, c);
        return sum;
    };
    auto *timeLabel = w.findChild<QLabel *>("TimeLabel");
    auto *acqState = w.findChild<QLabel *>("AcqState");
    ASSERT_TRUE(timeLabel && acqState);
    enum class Loss { EndedAcquiring, EndedStopped, Silent };
    for (const Loss loss : {Loss::EndedAcquiring, Loss::EndedStopped, Loss::Silent}) {
        SCOPED_TRACE(static_cast<int>(loss));
        auto server = std::make_unique<nettest::Server>(
            std::vector<std::string>{"--ports", "1", "--rate", "20000", "--length", "1024"});
        ASSERT_TRUE(server->running());
        ASSERT_TRUE(connectThroughTheDialog(port, server->address()));
        w.openSpectrumWindow(port);
        w.mdiArea()->setActiveSubWindow(w.spectrumWindow(port));
        display::TSpectrumForm *form = w.spectrumForm(port);
        ASSERT_NE(form, nullptr);
        ClearSpectrum(port, 0);
        ASSERT_EQ(shell::startStopPort(w, port, true), "");
        ASSERT_TRUE(pumpUntil(
            [&] {
                jobs();
                return GetRealTime(port, 0) >= 1.0;
            },
            20000))
            << "waited for 1 s of the instrument's real time";
        if (loss == Loss::EndedStopped) {
            ASSERT_EQ(shell::startStopPort(w, port, false), "");
        }
        jobs(); // the last copy before the loss
        if (loss == Loss::Silent)
            server->stop();
        else
            server->kill();
        ASSERT_TRUE(pumpUntil(
            [&] {
                jobs();
                return !GetTCPConnected(port, nullptr);
            },
            20000))
            << "waited for the loss of the link";
        jobs();
        EXPECT_NE(w.statusText(0).indexOf("was lost"), -1) << w.statusText(0).toStdString();
        EXPECT_NE(form->windowTitle().indexOf("lost]"), -1) << form->windowTitle().toStdString();
        EXPECT_EQ(GetSpectrumLength(0, port), 1024);
        const int64_t kept = total();
        EXPECT_GT(kept, 1000);
        const double real = GetRealTime(port, 0);
        EXPECT_GE(real, 1.0);
        EXPECT_EQ(timeLabel->text(), QString::asprintf("%.1f", real));
        EXPECT_EQ(acqState->text(), "STP");
        if (loss == Loss::EndedAcquiring)
            shot(w, "network_instrument_lost");
        // A save writes the counts kept.
        const std::string file = configDir() + "LOST.SPC";
        ASSERT_EQ(SaveSpectrum(port, file.c_str(), 0, 0), 0);
        ASSERT_EQ(LoadSpectrum(20, file.c_str()), 0);
        int64_t loaded = 0;
        for (int c = 0; c < GetSpectrumLength(0, 20); ++c)
            loaded += GetChannel(0, 20, c);
        EXPECT_EQ(loaded, kept);

        // A reconnect gives a port that starts and stops the instrument.
        if (loss == Loss::Silent) {
            ::kill(server->pid, SIGCONT);
        } else {
            server = std::make_unique<nettest::Server>(
                std::vector<std::string>{"--ports", "1", "--rate", "20000", "--length", "1024"});
            ASSERT_TRUE(server->running());
        }
        ASSERT_TRUE(connectThroughTheDialog(port, server->address()));
        EXPECT_EQ(shell::startStopPort(w, port, true), "");
        jobs();
        EXPECT_EQ(acqState->text(), "ACQ");
        EXPECT_EQ(AcquisitionStatus(port, port), 1);
        EXPECT_TRUE(pumpUntil(
            [&] {
                jobs();
                return form->windowTitle().indexOf("lost]") == -1;
            },
            10000))
            << "waited for the caption without the mark: " << form->windowTitle().toStdString();
        EXPECT_EQ(shell::startStopPort(w, port, false), "");
        jobs();
        EXPECT_EQ(acqState->text(), "STP");
        EXPECT_EQ(AcquisitionStatus(port, port), 0);
        DisconnectTCP(port);
    }
}

// The status line says a lost link in the chosen language, and follows a
// change of language while it shows; the port, the instrument's address and
// the seconds kept fill the text in their order.
TEST_F(TcpDialogTest, ALostLinkIsSaidInTheChosenLanguage)
{
    constexpr int port = 12;
    shell::QumaWin &w = start();
    w.show();
    pump(50);
    auto jobs = [&] {
        w.tcpTimerTimer();
        w.timer3Timer();
        w.timer2Timer();
    };
    auto server = std::make_unique<nettest::Server>(
        std::vector<std::string>{"--ports", "1", "--rate", "20000", "--length", "1024"});
    ASSERT_TRUE(server->running());
    ASSERT_TRUE(connectThroughTheDialog(port, server->address()));
    jobs();
    server->kill();
    ASSERT_TRUE(pumpUntil(
        [&] {
            jobs();
            return !GetTCPConnected(port, nullptr);
        },
        20000))
        << "waited for the loss of the link";
    jobs();
    struct Case {
        const char *label;
        const char *text; // %1 port, %2 address, %3 seconds
    };
    const Case cases[] = {
        {"deutsch", "Port %1: Die Verbindung zum Netzwerkger\u00e4t %2 ist abgebrochen; das "
                    "Fenster beh\u00e4lt die Impulse von %3 s, bis sie gel\u00f6scht oder "
                    "gespeichert werden."},
        {"fran\u00e7ais", "Port %1 : la liaison avec l'instrument r\u00e9seau %2 est perdue ; "
                          "la fen\u00eatre garde les coups de %3 s jusqu'\u00e0 ce qu'ils "
                          "soient effac\u00e9s ou enregistr\u00e9s."},
        {"italiano", "Porta %1: il collegamento con lo strumento di rete %2 \u00e8 stato perso; "
                     "la finestra conserva i conteggi di %3 s finch\u00e9 non vengono "
                     "cancellati o salvati."},
        {"english", "Port %1: the link to the network instrument %2 was lost; the window keeps "
                    "the counts of %3 s until they are cleared or saved."},
    };
    const QString address = QString::fromStdString(server->address());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        chooseLanguage(w, c.label);
        const QStringList around = QString::fromUtf8(c.text)
                                       .replace("%1", QString::number(port))
                                       .replace("%2", address)
                                       .split("%3");
        ASSERT_EQ(around.size(), 2);
        const QRegularExpression expected("^" + QRegularExpression::escape(around[0]) +
                                          "[0-9]+\\.[0-9]" +
                                          QRegularExpression::escape(around[1]) + "$");
        EXPECT_TRUE(expected.match(w.statusText(0)).hasMatch()) << w.statusText(0).toStdString();
        shot(w, ("network_link_lost_" + std::string(c.label == std::string("fran\u00e7ais")
                                                          ? "francais"
                                                          : c.label))
                    .c_str());
    }
}

// A spectrum saved from a network port carries the start and stop of the
// instrument's acquisition, not the moment of the save.
TEST_F(TcpDialogTest, SavedNetworkSpectrumCarriesTheInstrumentsStartAndStop)
{
    nettest::Server a({"--ports", "1", "--rate", "20000", "--length", "1024"});
    ASSERT_TRUE(a.running());
    constexpr int port = 12;
    ASSERT_TRUE(connectThroughTheDialog(port, a.address()));
    ClearSpectrum(port, 0);
    StartStopAcquisition(port, 0, 1);
    ASSERT_TRUE(pumpUntil([&] { return GetRealTime(port, 0) >= 2.0; }, 20000))
        << "waited for 2 s of the instrument's real time";
    StartStopAcquisition(port, 0, 0);
    pump(2100); // the save comes 2 s after the stop
    const std::string file = configDir() + "TIMES.SPC";
    ASSERT_EQ(SaveSpectrum(port, file.c_str(), 0, 0), 0);
    const double saved = platform::clock().now();
    ASSERT_EQ(LoadSpectrum(21, file.c_str()), 0);
    auto moment = [](bool start) {
        uint16_t d = 0, mo = 0, y = 0, h = 0, mi = 0, s = 0;
        if (start)
            GetStartDateTime(21, &d, &mo, &y, &h, &mi, &s);
        else
            GetStopDateTime(21, &d, &mo, &y, &h, &mi, &s);
        return (h * 3600.0 + mi * 60.0 + s) / 86400.0 +
               static_cast<double>(QDate(y, mo, d).toJulianDay() -
                                   QDate(1899, 12, 30).toJulianDay());
    };
    const double startDay = moment(true), stopDay = moment(false);
    const double seconds = 86400.0;
    // Whole seconds in the file: the acquisition lasted 2 s or a little more.
    EXPECT_GE((stopDay - startDay) * seconds, 1.0);
    EXPECT_LE((stopDay - startDay) * seconds, 10.0);
    EXPECT_GE((saved - stopDay) * seconds, 1.0) << "the stop is the instrument's, not the save's";
    DisconnectTCP(port);
}

// A network instrument goes onto the port of the active window. On a window
// whose port has an instrument of its own the command refuses and names the
// port whose window to make the active one: port 12, next to the eleven
// local ports, which the port arrows do not reach (they step over the ports
// with an instrument, 11 to 1). Done as the box says, the dialog opens for
// window 12.
TEST_F(TcpDialogTest, ARefusedNetworkPortSaysWhoseWindowToMakeActive)
{
    shell::QumaWin &w = start();
    w.show();
    pump(50);
    ASSERT_TRUE(w.networkLibraryLoaded());
    const auto command = shell::MainCommands(&w).handler("SELECTTCPSPECTRUM");
    ASSERT_TRUE(command);
    ASSERT_EQ(GetNumberOfLocalPorts(), 11);
    for (int click = 0; w.state().actualPort != 11 && click < 70; ++click)
        w.portArrowClick(1);
    ASSERT_EQ(w.state().actualPort, 11);
    w.portArrowClick(1);
    EXPECT_EQ(w.state().actualPort, 1) << "the arrows go from 11 to 1";

    struct Case {
        const char *label, *picture, *says;
    };
    const Case cases[] = {
        {"english", "network_port_refused_english",
         "goes onto the port of the active window; make the window of port 12 the active one."},
        {"deutsch", "network_port_refused_deutsch",
         "kommt an den Port des aktiven Fensters; aktivieren Sie das Fenster von Port 12."},
        {"fran\u00e7ais", "network_port_refused_francais",
         "se connecte au port de la fen\u00eatre active ; activez la fen\u00eatre du port 12."},
        {"italiano", "network_port_refused_italiano",
         "si collega alla porta della finestra attiva; attivare la finestra della porta 12."},
    };
    activate(w, 1);
    ASSERT_EQ(GetCardType(1, 0), 'I');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        chooseLanguage(w, c.label);
        BoxTexts boxes;
        boxes.picture = c.picture;
        command();
        ASSERT_TRUE(pumpUntil([&] { return !boxes.texts.empty(); }, 5000))
            << "waited for the refusal's box";
        EXPECT_TRUE(boxes.has(c.says)) << boxes.texts.back();
        EXPECT_EQ(w.findChild<shell::TcpDialog *>(), nullptr);
    }
    chooseLanguage(w, "english");

    activate(w, 12);
    command();
    auto *d = w.findChild<shell::TcpDialog *>();
    ASSERT_NE(d, nullptr) << "the dialog opens on window 12";
    auto *group = d->findChild<QGroupBox *>("WindowGroupBox");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title().trimmed(), "Window 12");
    d->close();
    pump(20);
}
