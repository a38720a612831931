// The main window and the instrument server (a simulated server, a child
// process on its own loopback address): a networked handheld handed over by
// address registers the server's unregistered instruments on the next free
// port, a second hand-over of the address opens that port's window, and the
// menu command opens the server dialog for the active window's port.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/shell/commands.h"
#include "app/shell/messages.h"
#include "app/shell/orbaltdialog.h"
#include "app/shell/orbaltlist.h"
#include "app/shell/terminal.h"
#include "include/Qumaint32.h"
#include "outside/netsim/tests/nettest.h"
#include "platform/registry.h"

#include <QtGui/QAction>
#include <QtWidgets/QPushButton>

#include <unistd.h>

using namespace shelltest;

namespace {

using Strings = std::vector<std::string>;

// A loopback address of this process's own, so that the server can listen on
// the default port (a handheld's address has none).
std::string handheldLoopbackAddress()
{
    const int pid = static_cast<int>(::getpid());
    return "127.78." + std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(pid % 250 + 2);
}

Strings orbaltInfo(int port)
{
    unsigned char t[3][256] = {};
    GetPortTCPOrbaltInfo(port, t[0], 255, t[1], 255, t[2], 255);
    Strings out;
    for (auto &x : t)
        out.emplace_back(reinterpret_cast<char *>(x + 1), x[0]);
    return out;
}

} // namespace

TEST_F(ShellTest, NetworkedHandheldRegistersOnTheNextFreePortAndTheMenuOpensTheServerDialog)
{
    const std::string address = handheldLoopbackAddress();
    nettest::Server server({"--host", address, "--port", "5123", "--ports", "2", "--name", "HH"});
    ASSERT_TRUE(server.running());
    platform::Registry(platform::Registry::Hive::LocalMachine)
        .writeDword("Software\\Vandrel\\winQUMA32\\Network", "TimeoutMs", 2000);
    shell::OrbaltListReader::setTurnMs(20);
    shell::OrbaltLoginDialog::setTurnMs(20);
    BoxTexts boxes;
    Viewer viewer;

    shell::QumaWin &w = start();
    w.show();
    pump(50);
    ASSERT_TRUE(w.orbaltLibraryLoaded());
    const int port = GetNextFreePort();
    ASSERT_GT(port, 0);

    w.wndProc(platform::Message{QM_CONNECT_TROVENIK_MK2, 0, 0, "-MK2IP=" + address, {}});
    w.timer1Timer();
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto a = shell::askOrbaltInstrument(0, address),
                       b = shell::askOrbaltInstrument(1, address);
            return a && b && a->registered && b->registered &&
                   orbaltInfo(port)[1] == "PHA Spectrum";
        },
        20000));
    uint8_t kind = 0;
    EXPECT_TRUE(GetTCPConnected(port, &kind));
    EXPECT_EQ(kind, 3);
    EXPECT_TRUE(w.state().handheldRegistered);
    EXPECT_TRUE(viewer.has("Next Port=" + std::to_string(port)));
    // The lists read for it hold both instruments' channels.
    EXPECT_EQ(w.orbaltLists().instruments,
              (Strings{"HH-1", "HH-1", "HH-1", "HH-2", "HH-2", "HH-2"}));
    EXPECT_EQ(w.orbaltLists().channels,
              (Strings{"PHA Spectrum", "MPHA Spectrum", "Live Spectrum", "PHA Spectrum",
                       "MPHA Spectrum", "Live Spectrum"}));

    // The address is known now: its port's window opens.
    w.closeSpectrumWindow(port);
    pump(20);
    w.wndProc(platform::Message{QM_CONNECT_TROVENIK_MK2, 0, 0, "-MK2IP=" + address, {}});
    w.timer1Timer();
    EXPECT_TRUE(pumpUntil([&] { return w.spectrumWindow(port) != nullptr; }, 2000));
    EXPECT_TRUE(viewer.has("CreateWindows called. i=" + std::to_string(port)));

    // The terminal of the port names the instrument as the server does, not
    // the card type every network instrument reports.
    w.mutableState().actualPort = port;
    SetActualPort(port);
    w.openTerminal();
    auto *term = dynamic_cast<shell::TTermForm *>(w.terminalWindow());
    ASSERT_NE(term, nullptr);
    const std::string frame = term->frameCaption().toStdString();
    EXPECT_EQ(frame.rfind(" " + orbaltInfo(port)[0] + "  Port: " + std::to_string(port) + " ", 0),
              0u)
        << frame;
    EXPECT_EQ(orbaltInfo(port)[0].rfind("HH-", 0), 0u);
    EXPECT_EQ(frame.find("Velkrin"), std::string::npos) << frame;
    term->close();
    pump(20);

    // The menu command on the connected port opens the dialog in deregister
    // mode; on a port with a local instrument it is refused and told.
    const auto command = shell::MainCommands(&w).handler("SELECTTCPORBALTSPECTRUM");
    ASSERT_TRUE(command);
    w.mutableState().actualSpectrum = port;
    SetActualWindow(port);
    command();
    pump(20);
    auto *dialog = w.findChild<shell::OrbaltLoginDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isRegisterMode());
    EXPECT_EQ(dialog->port(), port);
    command(); // one dialog at a time
    EXPECT_EQ(w.findChildren<shell::OrbaltLoginDialog *>().size(), 1);
    dialog->findChild<QPushButton *>("QuitButton")->click();
    EXPECT_TRUE(
        pumpUntil([&] { return w.findChild<shell::OrbaltLoginDialog *>() == nullptr; }, 2000));

    w.mutableState().actualSpectrum = 1;
    SetActualWindow(1);
    ASSERT_EQ(GetCardType(1, 0), 'I'); // a simulated card of the installation
    command();
    EXPECT_TRUE(pumpUntil([&] { return boxes.has("1: ISA/Quelta"); }, 2000));
    EXPECT_TRUE(boxes.has("takes no network instrument: a network instrument goes onto the port "
                          "of the active window"));
    // ... and names the ports that would take one.
    EXPECT_TRUE(boxes.has("make the window of one of the ports 12-13 the active one."))
        << boxes.texts.back();
    EXPECT_EQ(w.findChild<shell::OrbaltLoginDialog *>(), nullptr);
    SetTCPConnected(port, false, 0);
}

TEST_F(ShellTest, ServerDialogEntryIsDisabledWithoutItsLibrary)
{
    // A window whose first show has not loaded the libraries yet.
    shell::QumaWin &w = start();
    ASSERT_FALSE(w.orbaltLibraryLoaded());
    EXPECT_FALSE(shell::MainCommands(&w).handler("SELECTTCPORBALTSPECTRUM"));
    EXPECT_FALSE(shell::MainCommands(&w).handler("SELECTTCPSPECTRUM"));
    w.show();
    pump(50);
    ASSERT_TRUE(w.orbaltLibraryLoaded());
    EXPECT_TRUE(shell::MainCommands(&w).handler("SELECTTCPORBALTSPECTRUM"));
    auto *entry = w.findChild<QAction *>("SELECTTCPORBALTSPECTRUMM");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
}
