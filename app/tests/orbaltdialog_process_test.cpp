// The instrument-server dialog against a simulated instrument server (a child
// process on its own loopback address) through the instrument-server library,
// as the main program binds it: the list holds the channels of unregistered
// instruments, the chosen channel is registered on the dialog's port, which
// then acquires; the port deregisters; failures are told and Quit works again.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "ui/ipedit.h"
#include "app/shell/orbaltdialog.h"
#include "app/shell/orbaltlist.h"
#include "app/shell/settings.h"
#include "base/shortstring.h"
#include "include/QUMAORBALT32.h"
#include "include/Qumaint32.h"
#include "outside/netsim/tests/nettest.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/registry.h"

#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <unistd.h>

using namespace shelltest;

namespace {

using Strings = std::vector<std::string>;
constexpr const char *kChannels =
    "|PHA Spectrum:spectrum|MPHA Spectrum:spectrum|Live Spectrum:nativespectrum|Dose Rate:doserate";

// A loopback address of this process's own, so that the server can listen on
// the default port (the dialog's address has none).
std::string ownLoopbackAddress()
{
    const int pid = static_cast<int>(::getpid());
    return "127.77." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(pid % 250 + 2);
}

class OrbaltDialogTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_NE(orbaltLibrary(), nullptr) << platform::Module::lastError();
        platform::Registry(platform::Registry::Hive::LocalMachine)
            .writeDword("Software\\Vandrel\\winQUMA32\\Network", "TimeoutMs", 2000);
        shell::OrbaltListReader::setTurnMs(20);
        shell::OrbaltLoginDialog::setTurnMs(20);
    }
    // A simulated server with three instruments on the default port.
    std::unique_ptr<nettest::Server> startServer()
    {
        auto s = std::make_unique<nettest::Server>(Strings{"--host", address, "--port", "5123",
                                                           "--ports", "3", "--name", "ORB",
                                                           "--rate", "20000"});
        return s;
    }
    // The darkest grey of a widget's picture (its text, when it shows one).
    static int darkest(QWidget *w)
    {
        const QImage image = w->grab().toImage();
        int low = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                low = std::min(low, qGray(image.pixel(x, y)));
        return low;
    }
    static Strings boxEntries(const QComboBox *box)
    {
        Strings out;
        for (int i = 0; i < box->count(); ++i)
            out.push_back(box->itemText(i).toStdString());
        return out;
    }
    static std::string registered(const std::string &server, int index)
    {
        const auto entry = shell::askOrbaltInstrument(index, server);
        return entry ? (entry->registered ? "yes" : "no") : "none";
    }
    static Strings orbaltInfo(int port)
    {
        unsigned char t[3][256] = {};
        GetPortTCPOrbaltInfo(port, t[0], 255, t[1], 255, t[2], 255);
        Strings out;
        for (auto &x : t)
            out.emplace_back(reinterpret_cast<char *>(x + 1), x[0]);
        return out;
    }
    void registerDirectly(const std::string &instrument, const std::string &channel, int port)
    {
        unsigned char s[256], i[256], c[256];
        base::putShortString(s, address);
        base::putShortString(i, instrument);
        base::putShortString(c, channel);
        OrbaltRegisterInstrument(s, i, c, port);
    }

    const std::string address = ownLoopbackAddress();
    shell::OrbaltLists lists;
};

} // namespace

TEST_F(OrbaltDialogTest, RegistersTheChosenChannelOnItsPortWhichAcquiresAndDeregisters)
{
    auto server = startServer();
    ASSERT_TRUE(server->running());
    constexpr int kPort = 6, kOther = 30;
    // ORB-2 is registered elsewhere already: it is not offered.
    registerDirectly("ORB-2", "PHA Spectrum", kOther);
    ASSERT_TRUE(GetTCPConnected(kOther, nullptr));
    shell::Settings(platform::installationSection()).writeString("LastOrbaltServerIP", address);

    {
        shell::OrbaltLoginDialog d(kPort, lists);
        d.setRegisterMode(true);
        d.show();
        EXPECT_EQ(d.windowTitle().toStdString(), "ORBALT Register Dialog");
        auto *edit = d.findChild<ui::IpEdit *>("ORBALTServerIPEdit");
        EXPECT_EQ(edit->ipString().toStdString(), address);
        EXPECT_LT(darkest(edit->field(1)), 80); // the address in black
        auto *action = d.findChild<QPushButton *>("ActionButton");
        auto *listButton = d.findChild<QPushButton *>("GetInstrumentListButton");
        auto *box = d.findChild<QComboBox *>("AvailableInstrumentsBox");
        auto *group = d.findChild<QLineEdit *>("GroupText");
        EXPECT_FALSE(action->isEnabled());
        EXPECT_EQ(action->text().toStdString(), "&Register");
        bool read = false, found = false;
        QObject::connect(&d, &shell::OrbaltLoginDialog::listRead, [&](bool f) {
            read = true;
            found = f;
        });
        QTest::mouseClick(listButton, Qt::LeftButton);
        EXPECT_FALSE(listButton->isEnabled());
        ASSERT_TRUE(pumpUntil([&] { return read; }, 20000));
        EXPECT_TRUE(found);
        // The unregistered ORB-1 and ORB-3: their spectrum channels, then
        // their native ones.
        EXPECT_EQ(boxEntries(box), (Strings{"PHA Spectrum", "MPHA Spectrum", "Live Spectrum",
                                            "PHA Spectrum", "MPHA Spectrum", "Live Spectrum"}));
        EXPECT_EQ(lists.instruments,
                  (Strings{"ORB-1", "ORB-1", "ORB-1", "ORB-3", "ORB-3", "ORB-3"}));
        EXPECT_EQ(group->text().toStdString(), "Group 1");
        EXPECT_TRUE(action->isEnabled());
        // The keyboard picks ORB-3's "MPHA Spectrum": its group shows.
        box->setFocus();
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(box, Qt::Key_Down);
        EXPECT_EQ(box->currentIndex(), 4);
        EXPECT_EQ(group->text().toStdString(), "Group 3");
        shot(d, "orbaltdialog_register");

        QTest::mouseClick(action, Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return !d.isVisible(); }, 5000));
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    uint8_t kind = 0;
    ASSERT_TRUE(GetTCPConnected(kPort, &kind));
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(orbaltInfo(kPort), (Strings{"ORB-3", "MPHA Spectrum", "Group 3"}));
    EXPECT_EQ(registered(address, 0), "no"); // only the chosen instrument
    EXPECT_EQ(registered(address, 2), "yes");
    EXPECT_EQ(shell::Settings(platform::installationSection()).readString("LastOrbaltServerIP", ""),
              address);

    // The port is mapped and acquires.
    SavePortMapping();
    std::ifstream mapping(configDir() + "PortMapping.txt", std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(mapping)), {});
    EXPECT_NE(saved.find("p=" + std::to_string(kPort) + ",IP=" + address), std::string::npos)
        << saved;
    ClearSpectrum(kPort, 0);
    StartStopAcquisition(kPort, 0, 1);
    EXPECT_EQ(AcquisitionStatus(kPort, 0), 1);
    ASSERT_TRUE(pumpUntil([&] { return GetRealTime(kPort, 0) >= 0.3; }, 5000));
    StartStopAcquisition(kPort, 0, 0);
    int64_t counts = 0;
    for (int c = 0; c < GetSpectrumLength(kPort, 0); ++c)
        counts += GetChannel(kPort, 0, c);
    EXPECT_GT(counts, 0);

    // Deregister mode shows the port's server, channel and group.
    {
        shell::OrbaltLoginDialog d(kPort, lists);
        d.setRegisterMode(false);
        d.show();
        EXPECT_EQ(d.windowTitle().toStdString(), "ORBALT Deregister Dialog");
        auto *edit = d.findChild<ui::IpEdit *>("ORBALTServerIPEdit");
        EXPECT_EQ(edit->ipString().toStdString(), address);
        EXPECT_FALSE(edit->isEnabled());
        EXPECT_GT(darkest(edit->field(1)), 110); // greyed
        auto *box = d.findChild<QComboBox *>("AvailableInstrumentsBox");
        EXPECT_EQ(boxEntries(box), Strings{"MPHA Spectrum"});
        EXPECT_FALSE(box->isEnabled());
        EXPECT_EQ(d.findChild<QLineEdit *>("GroupText")->text().toStdString(), "Group 3");
        EXPECT_TRUE(d.findChild<QPushButton *>("GetInstrumentListButton")->isHidden());
        auto *action = d.findChild<QPushButton *>("ActionButton");
        EXPECT_TRUE(action->isEnabled());
        EXPECT_EQ(action->text().toStdString(), "&Deregister");
        shot(d, "orbaltdialog_deregister");
        d.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        QTest::keyClick(&d, Qt::Key_D, Qt::AltModifier);
        ASSERT_TRUE(pumpUntil([&] { return !d.isVisible(); }, 5000));
    }
    EXPECT_FALSE(GetTCPConnected(kPort, nullptr));
    EXPECT_EQ(registered(address, 2), "no");

    // Deregister-mode lists hold the registered instruments only.
    shell::readOrbaltLists(address, false, lists);
    EXPECT_EQ(lists.instruments, (Strings{"ORB-2", "ORB-2", "ORB-2"}));
    EXPECT_EQ(lists.groups, (Strings{"Group 2", "Group 2", "Group 2"}));
    SetTCPConnected(kOther, false, 0);
}

TEST_F(OrbaltDialogTest, FailuresAreToldAndQuitWorksAgain)
{
    constexpr int kPort = 7;
    BoxTexts boxes;
    platform::ScopedFakeClock clock;

    // No server: no instrument within the polling turns, nothing to choose.
    {
        shell::OrbaltLoginDialog d(kPort, lists);
        d.setRegisterMode(true);
        d.show();
        d.findChild<ui::IpEdit *>("ORBALTServerIPEdit")
            ->setIpString(QString::fromStdString(address));
        lists.instruments = {"stale"};
        lists.groups = {"stale"};
        bool read = false, found = true;
        QObject::connect(&d, &shell::OrbaltLoginDialog::listRead, [&](bool f) {
            read = true;
            found = f;
        });
        d.getInstrumentListClick();
        ASSERT_TRUE(pumpUntil([&] { return read; }, 20000));
        EXPECT_FALSE(found);
        // The group list is emptied with the others.
        EXPECT_TRUE(lists.instruments.empty() && lists.channels.empty() && lists.groups.empty());
        EXPECT_EQ(d.findChild<QComboBox *>("AvailableInstrumentsBox")->count(), 0);
        EXPECT_FALSE(d.findChild<QPushButton *>("ActionButton")->isEnabled());
        EXPECT_TRUE(d.findChild<QPushButton *>("QuitButton")->isEnabled());
    }

    // The server goes away between the list and the registration: after the
    // time-out the failure is told, the dialog stays and Quit works.
    auto server = startServer();
    ASSERT_TRUE(server->running());
    {
        shell::OrbaltLoginDialog d(kPort, lists);
        d.setRegisterMode(true);
        d.show();
        d.findChild<ui::IpEdit *>("ORBALTServerIPEdit")
            ->setIpString(QString::fromStdString(address));
        bool read = false;
        QObject::connect(&d, &shell::OrbaltLoginDialog::listRead, [&](bool) { read = true; });
        d.getInstrumentListClick();
        ASSERT_TRUE(pumpUntil([&] { return read; }, 20000));
        server->kill();
        auto *quit = d.findChild<QPushButton *>("QuitButton");
        d.registerClick();
        EXPECT_FALSE(quit->isEnabled());
        EXPECT_TRUE(d.connectionTimerActive());
        d.close(); // refused while the port is awaited
        EXPECT_TRUE(d.isVisible());
        d.checkConnectionTimer();
        EXPECT_TRUE(d.connectionTimerActive()); // not yet ten seconds
        clock->advanceMs(10001);
        ASSERT_TRUE(pumpUntil([&] { return boxes.has("Registration failed!"); }, 5000));
        EXPECT_FALSE(d.connectionTimerActive());
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(quit->isEnabled());
        EXPECT_FALSE(GetTCPConnected(kPort, nullptr));
        QTest::mouseClick(quit, Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
    }

    // A port whose server is gone cannot deregister: told, and Quit works.
    server = startServer();
    ASSERT_TRUE(server->running());
    registerDirectly("ORB-1", "PHA Spectrum", kPort);
    ASSERT_TRUE(GetTCPConnected(kPort, nullptr));
    server->kill();
    {
        shell::OrbaltLoginDialog d(kPort, lists);
        d.setRegisterMode(false);
        d.show();
        auto *quit = d.findChild<QPushButton *>("QuitButton");
        d.deregisterClick();
        EXPECT_FALSE(quit->isEnabled());
        clock->advanceMs(10001);
        ASSERT_TRUE(pumpUntil([&] { return boxes.has("Deregistration failed!"); }, 5000));
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(quit->isEnabled());
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    }
    SetTCPConnected(kPort, false, 0);
}
