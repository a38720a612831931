// The main window's menus and bar buttons from the default installation's
// definition files, and the commands they run, on the real core with the
// simulated instruments.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/display/spectrum3dform.h"
#include "app/shell/commands.h"
#include "app/shell/commandtable.h"
#include "app/shell/formplace.h"
#include "app/shell/menudef.h"
#include "app/shell/messages.h"
#include "driver/sim/phagen.h"
#include "include/Qumaint32.h"
#include "include/cardtraits.h"
#include "include/swiwords.h"
#include "platform/ui.h"
#include "ui/colorbutton.h"
#include "ui/messagebox.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinterInfo>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include <sys/stat.h>

using namespace shelltest;
using shell::QumaWin;

namespace {

// The first page of a PDF file is wider than high, as its reader's page
// size says ("Page size:      842 x 595 pts (A4)").
bool pageIsLandscape(const QString &file)
{
    QProcess info;
    info.start("pdfinfo", {file});
    if (!info.waitForFinished(20000))
        return false;
    const QRegularExpression size(R"(Page size:\s+([\d.]+) x ([\d.]+))");
    const QRegularExpressionMatch m = size.match(QString::fromUtf8(info.readAllStandardOutput()));
    return m.hasMatch() && m.captured(1).toDouble() > m.captured(2).toDouble();
}

// Every keyword the default files name, with whether some entry binds it.
std::set<std::string> keywordsIn(const std::string &file, bool menu)
{
    std::set<std::string> out;
    std::ifstream in(configDir() + file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::string command;
        if (menu) {
            if (auto m = shell::parseMenuLine(line))
                command = m->command;
        } else if (auto b = shell::parseButtonLine(line)) {
            command = b->command;
        }
        const std::string k = shell::commandKeyword(command, menu ? shell::EntryKind::Menu
                                                                  : shell::EntryKind::Button);
        if (!k.empty())
            out.insert(k);
    }
    return out;
}

} // namespace

TEST_F(ShellTest, DefaultDefinitionsReachEveryBuiltCommand)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    shell::MenuDefinitions *d = w.menuDefinitions();
    ASSERT_NE(d, nullptr);
    // The menu bar: the two designed menus, then the file's top entries.
    const QList<QAction *> top = w.menuBar()->actions();
    ASSERT_GE(top.size(), 7);
    // The definition files mark no letters: the bar's titles stay so (Alt
    // with the first letter opens them), the program marks one in each entry.
    EXPECT_EQ(top[2]->text().toStdString(), "Acquisition");
    ASSERT_NE(d->subItem(1, 1), nullptr);
    EXPECT_EQ(d->subItem(1, 1)->objectName().toStdString(), "STARTM");
    EXPECT_EQ(d->subItem(1, 1)->text().toStdString(), "&Start");

    const std::set<std::string> menuWords = keywordsIn("Menu.def", true);
    const std::set<std::string> buttonWords = keywordsIn("Button.def", false);
    for (const shell::MenuCommand &row : shell::menuCommands()) {
        const std::string k = row.keyword;
        SCOPED_TRACE(k);
        const bool built = static_cast<bool>(shell::MainCommands(&w).handler(k));
        if (built) {
            EXPECT_TRUE(menuWords.count(k)) << "no menu entry reaches a built command";
        }
        for (QObject *e : d->entriesOf(k)) {
            const bool enabled = qobject_cast<QAction *>(e)
                                     ? qobject_cast<QAction *>(e)->isEnabled()
                                     : qobject_cast<QWidget *>(e)->isEnabled();
            // START and STOP buttons follow the port's state; every other
            // entry is enabled exactly when its command exists.
            if (!(qobject_cast<QToolButton *>(e) && (k == "START" || k == "STOP"))) {
                EXPECT_EQ(enabled, built);
            }
        }
    }
    EXPECT_TRUE(buttonWords.count("START"));
    // Buttons 4 and 5 of the bar, with the gap after each group of four.
    ASSERT_TRUE(d->button(4) && d->button(5));
    EXPECT_EQ(d->button(4)->geometry().left(), 98);
    EXPECT_EQ(d->button(5)->geometry().left(), 146);
    const QImage image = w.grab().toImage();
    image.save(QString::fromStdString(quma::test::instance().moduleDir + "/shell_menus.png"));
    // The start button's face shows its green picture.
    const QRect r(d->button(1)->mapTo(&w, QPoint(0, 0)), d->button(1)->size());
    int green = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            green += c.green() > 100 && c.red() < 60 && c.blue() < 60;
        }
    EXPECT_GT(green, 5);
}

TEST_F(ShellTest, StartAndStopOnTheActualPort)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    auto *incr = w.findChild<QAbstractButton *>("PortIncr");
    ASSERT_NE(incr, nullptr);
    incr->click();
    incr->click();
    ASSERT_EQ(w.state().actualPort, 3);
    shell::MenuDefinitions *d = w.menuDefinitions();
    QToolButton *startB = d->startButton(), *stopB = d->stopButton();
    ASSERT_TRUE(startB && stopB);
    QTest::mouseClick(startB, Qt::LeftButton);
    EXPECT_FALSE(startB->isEnabled());
    EXPECT_TRUE(stopB->isEnabled());
    auto events = programEvents();
    EXPECT_EQ(events.back(), "START 3");
    w.timer3Timer();
    EXPECT_EQ(w.acquisitionStateText().toStdString(), "ACQ");

    d->subItem(1, 2)->trigger(); // the menu's STOP
    EXPECT_TRUE(startB->isEnabled());
    EXPECT_FALSE(stopB->isEnabled());
    events = programEvents();
    EXPECT_EQ(events.back(), "STOP 3");
    w.timer3Timer();
    EXPECT_EQ(w.acquisitionStateText().toStdString(), "STP");
}

// A start that leaves ports idle says why on the status line: the handheld
// port 4 does not acquire by a start, and a port whose time preset is reached
// stops again at once. Such a port keeps its start button. A time preset of
// 0 s is no preset: that port acquires.
TEST_F(ShellTest, StartsThatLeavePortsIdleSayWhyOnTheStatusLine)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    shell::MenuDefinitions *d = w.menuDefinitions();
    QToolButton *startB = d->startButton();
    ASSERT_NE(startB, nullptr);
    StartStopAcquisition(1, 0, 0);
    PresetRealTime(1, 0, 2.0, 0);
    SetRealTime(1, 0, 2.5);
    StartStopAcquisition(3, 0, 0);
    PresetRealTime(3, 0, 0, 0); // no preset
    ASSERT_TRUE(CheckPortAvailable(4));

    // The log records each as a refusal with its reason.
    struct Case {
        int port;
        const char *status;
        const char *logged;
    } cases[] = {
        {.port = 4,
         .status = "Port 4: this instrument cannot start an acquisition",
         .logged = "START 4 refused: the instrument did not start"},
        {.port = 1,
         .status = "Port 1: preset reached, acquisition not started",
         .logged = "START 1 refused: preset reached"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        for (int click = 0; w.state().actualPort != c.port && click < 32; ++click)
            w.portArrowClick(c.port > w.state().actualPort ? 1 : -1);
        ASSERT_EQ(w.state().actualPort, c.port) << "the port arrows did not reach the port";
        ASSERT_TRUE(startB->isEnabled());
        QTest::mouseClick(startB, Qt::LeftButton);
        EXPECT_EQ(w.statusText(0).toStdString(), c.status);
        EXPECT_TRUE(startB->isEnabled());
        EXPECT_EQ(programEvents().back(), c.logged);
        shot(w, ("start_idle_port" + std::to_string(c.port)).c_str());
    }

    // The start of all ports names both kinds; the others acquire.
    const auto all = shell::MainCommands(&w).handler("STARTALL");
    ASSERT_TRUE(all);
    all();
    const std::string status = w.statusText(0).toStdString();
    EXPECT_NE(status.find("Port 1: preset reached"), std::string::npos) << status;
    EXPECT_NE(status.find("Port 4: this instrument"), std::string::npos) << status;
    EXPECT_EQ(status.find("Port 3"), std::string::npos) << status;
    EXPECT_EQ(AcquisitionStatus(2, 2), 1);
    EXPECT_EQ(AcquisitionStatus(3, 3), 1);
    StartStopAllAcquisition(0);
    ResetService(3, 0);

    // Like a procedure message it stays after its seconds, until the next
    // message takes its place. On a loaded machine the next one may come at
    // the first tick: the notice of events a run lost, which the driver found
    // before the ports stopped (no later one can come); then that one stays.
    w.timer2Timer();
    const std::string shown = w.statusText(0).toStdString();
    if (shown != status) {
        EXPECT_NE(shown.find("dead time"), std::string::npos) << shown;
    }
    for (int i = 0; i < 10; ++i)
        w.timer2Timer();
    EXPECT_EQ(w.statusText(0).toStdString(), shown);
    char next[] = "next message";
    SetProcMessage(next, 3);
    w.timer2Timer();
    EXPECT_EQ(w.statusText(0).toStdString(), "next message");
}

// A start whose ports all start takes a refusal of an earlier start off the
// status line; a message that took the refusal's place meanwhile stays.
TEST_F(ShellTest, ALaterStartThatStartsTakesTheRefusalOffTheStatusLine)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    QToolButton *startB = w.menuDefinitions()->startButton();
    ASSERT_NE(startB, nullptr);
    ASSERT_TRUE(CheckPortAvailable(4));
    auto choosePort = [&](int port) {
        for (int click = 0; w.state().actualPort != port && click < 70; ++click)
            w.portArrowClick(port > w.state().actualPort ? 1 : -1);
        return w.state().actualPort == port;
    };
    char other[] = "a procedure's message";
    for (const bool otherMessage : {false, true}) {
        SCOPED_TRACE(otherMessage ? "another message came between" : "the refusal still shown");
        ASSERT_TRUE(choosePort(4)) << "the port arrows did not reach port 4";
        QTest::mouseClick(startB, Qt::LeftButton);
        ASSERT_EQ(w.statusText(0).toStdString(),
                  "Port 4: this instrument cannot start an acquisition");
        // Its seconds pass: it stays until something takes its place.
        for (int i = 0; i < 8; ++i)
            w.timer2Timer();
        ASSERT_NE(w.statusText(0).indexOf("Port 4"), -1);
        if (otherMessage) {
            SetProcMessage(other, 3);
            w.timer2Timer();
            ASSERT_EQ(w.statusText(0).toStdString(), other);
        }
        ASSERT_TRUE(choosePort(2)) << "the port arrows did not reach port 2";
        QTest::mouseClick(startB, Qt::LeftButton);
        EXPECT_EQ(AcquisitionStatus(2, 2), 1);
        EXPECT_EQ(w.statusText(0).toStdString(), otherMessage ? other : "");
        if (!otherMessage)
            shot(w, "start_refusal_withdrawn");
        // A procedure message after the withdrawal shows as ever.
        SetProcMessage(other, 3);
        w.timer2Timer();
        EXPECT_EQ(w.statusText(0).toStdString(), other);
        StartStopAcquisition(2, 0, 0);
        w.timer3Timer();
    }
}

// A start on a port whose preset the spectrum already holds says why, in the
// chosen language, whether it comes from the start button or from the
// spectrum window's acquisition panel: a reached real time, and a maximum
// count that a channel already holds (that start is not made at all, so not
// a count is added). A maximum count not yet reached starts as usual.
TEST_F(ShellTest, AStartOnAReachedPresetSaysWhyFromEveryStart)
{
    constexpr int port = 1;
    QumaWin &w = startOnWindow(port);
    ASSERT_EQ(w.state().actualPort, port);
    QToolButton *startB = w.menuDefinitions()->startButton();
    ASSERT_NE(startB, nullptr);
    QWidget *panel = w.spectrumWindow(port)->findChild<QWidget *>("AcqStatePanel");
    ASSERT_NE(panel, nullptr);
    auto total = [] {
        int64_t sum = 0;
        for (int c = 0; c < GetSpectrumLength(port, 0); ++c)
            sum += GetChannel(port, 0, c);
        return sum;
    };
    struct Case {
        const char *name;
        std::function<void()> preset;
        const char *status; // nullptr: the port acquires
    } cases[] = {
        {"real time reached",
         [] {
             PresetRealTime(port, 0, 2.0, 0);
             SetRealTime(port, 0, 2.5);
         },
         "Port 1: preset reached, acquisition not started"},
        {"maximum count held",
         [] {
             PresetMaxCounts(0, port, 50, 0);
             SetChannel(port, 0, 700, 50);
         },
         "Port 1: a channel already holds the preset maximum count, acquisition not started"},
        {"maximum count not yet held",
         [] {
             PresetMaxCounts(0, port, 50, 0);
             SetChannel(port, 0, 700, 49);
         },
         nullptr},
    };
    struct Way {
        const char *name;
        std::function<void()> start;
    } ways[] = {
        {"start button", [&] { QTest::mouseClick(startB, Qt::LeftButton); }},
        {"acquisition panel", [&] { QTest::mouseClick(panel, Qt::LeftButton); }},
    };
    for (const Way &way : ways) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(way.name) + ": " + c.name);
            StartStopAcquisition(port, 0, 0);
            ResetService(port, 0);
            ClearSpectrum(port, 0);
            w.timer3Timer();
            c.preset();
            const int64_t before = total();
            w.showStatusMessage("-", 1);
            BoxTexts boxes;
            way.start();
            pump(20);
            EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
            if (!c.status) {
                EXPECT_EQ(AcquisitionStatus(port, port), 1);
                EXPECT_EQ(w.statusText(0).toStdString(), "-");
                continue;
            }
            EXPECT_EQ(w.statusText(0).toStdString(), c.status);
            EXPECT_NE(AcquisitionStatus(port, port), 1);
            EXPECT_EQ(total(), before);
            EXPECT_TRUE(startB->isEnabled());
            w.timer3Timer();
            EXPECT_EQ(w.statusText(0).toStdString(), c.status);
            shot(w, (std::string("start_refused_") + (c.name[0] == 'r' ? "time" : "count")).c_str());
        }
    }
    // The same refusal in French.
    w.chooseValue = [](const QString &, const QStringList &labels, int) -> std::optional<int> {
        return static_cast<int>(labels.indexOf(QString::fromUtf8("fran\u00e7ais")));
    };
    w.selectLanguageMenuClick();
    ASSERT_EQ(w.state().languageModuleName, "QUMALANGFRANCAIS32.DLL");
    StartStopAcquisition(port, 0, 0);
    ClearSpectrum(port, 0);
    w.timer3Timer();
    cases[1].preset();
    panel = w.spectrumWindow(port)->findChild<QWidget *>("AcqStatePanel");
    QTest::mouseClick(panel, Qt::LeftButton);
    EXPECT_EQ(w.statusText(0),
              QString::fromUtf8("Port 1 : un canal contient d\u00e9j\u00e0 le comptage maximal "
                                "pr\u00e9s\u00e9lectionn\u00e9, acquisition non d\u00e9marr\u00e9e"));
    w.timer3Timer();
    shot(w, "start_refused_count_francais");
    w.chooseValue = [](const QString &, const QStringList &labels, int) -> std::optional<int> {
        return static_cast<int>(labels.indexOf("english"));
    };
    w.selectLanguageMenuClick();
    StartStopAcquisition(port, 0, 0);
    ResetService(port, 0);
    ClearSpectrum(port, 0);
}

// A procedure message stays on the status line after its seconds, until the
// next one takes its place; an error (negative code) shows in red.
TEST_F(ShellTest, LastProcedureMessageStaysUntilTheNext)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    char first[] = "Port 1 ROIRATE: Cs-137 ROI net area 812 counts";
    SetProcMessage(first, 2);
    for (int second = 0; second < 8; ++second) {
        w.timer2Timer();
        EXPECT_EQ(w.statusText(0).toStdString(), first) << "after " << second << " s";
    }
    char second[] = "Port 1 LOOPSTOP: ROIRATE stopped";
    SetProcMessage(second, 1);
    w.timer2Timer();
    EXPECT_EQ(w.statusText(0).toStdString(), second);
    shot(w, "status_last_message");
}

TEST_F(ShellTest, AnUnreadableDefaultMenuFileIsReportedAndEndsTheProgram)
{
    // A menu file too large to read, and one that makes more entries than
    // a menu may hold (a top menu and its 32 entries over and over).
    const std::string tooLarge(shell::kMaxDefinitionFile + 1, '#');
    std::string tooMany;
    for (int i = 0; i <= shell::kMaxMenuEntries; ++i)
        tooMany += i % 33 == 0 ? "1 M_S\r\n" : "1." + std::to_string(i % 33) + " E_S START\r\n";
    const std::string tooManyText = "Menu.def, line " + std::to_string(shell::kMaxMenuEntries + 1) +
                                    ": the menu file makes more than " +
                                    std::to_string(shell::kMaxMenuEntries) +
                                    " menu entries and was not read.";
    struct Case {
        const char *content; // nullptr: no Menu.def
        const char *caption;
        std::string text;
    } cases[] = {
        {nullptr, "Warning", "winQUMA-Menufile not found"},
        {"1 File_S\r\n1.3 Start_S START\r\n", "Error", "winQUMA-Menuindex Error"},
        {tooLarge.c_str(), "Error", "Menu.def is larger than 1048576 bytes and was not read."},
        {tooMany.c_str(), "Error", tooManyText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        installDefaultConfiguration();
        fs::remove(configDir() + "Menu.def");
        if (c.content)
            std::ofstream(configDir() + "Menu.def", std::ios::binary) << c.content;
        std::vector<std::pair<std::string, std::string>> boxes;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->property("seen").toBool())
                return;
            box->setProperty("seen", true);
            boxes.emplace_back(box->windowTitle().toStdString(), box->text().toStdString());
            if (const char *dir = std::getenv("QUMA_SHOTS"))
                box->grab().save(QString(dir) + "/menu_refused_" +
                                 QString::number(&c - cases) + ".png");
            box->findChild<QPushButton *>("Button1")->click();
        });
        poll.start();
        QumaWin &w = start();
        w.show();
        ASSERT_TRUE(pumpUntil([&] { return !w.isVisible(); }, 20000));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].first, c.caption);
        EXPECT_EQ(boxes[0].second, c.text);
        EXPECT_TRUE(w.state().shutdownConfirmed);
        window.reset();
        pump();
    }
}

// A start-up with a menu file of as many entries as a menu may hold (ten
// thousand lines) ends with its menus built, and the file read again over
// the shown menus is built again: top menus of 32 entries each, and every
// line a top menu of its own, written to the bar's 32 places in turn. Each
// place holds the last top menu written there, with the entries after it.
TEST_F(ShellTest, StartUpWithTheLargestMenuFileEndsWithItsMenusBuilt)
{
    struct Case {
        const char *name;
        int period; // a top menu every period lines, its entries between
    } cases[] = {
        {"top menus of 32 entries", 33},
        {"top menus only", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        std::map<int, int> entriesAt; // place -> entries of the last menu there
        int place = 0;
        for (int i = 0; i < shell::kMaxMenuEntries; ++i) {
            if (i % c.period == 0) {
                place = i / c.period % 32 + 1;
                entriesAt[place] = 0;
                text += std::to_string(place) + " M_S\r\n";
            } else {
                ++entriesAt[place];
                text += std::to_string(place) + "." + std::to_string(i % c.period) +
                        " E_S START\r\n";
            }
        }
        size_t expectedEntries = 0;
        for (const auto &[at, n] : entriesAt)
            expectedEntries += static_cast<size_t>(n);
        std::ofstream(configDir() + "Menu.def", std::ios::binary) << text;
        BoxTexts boxes;
        QumaWin &w = start();
        showStarted(w);
        // Every top menu after the 32nd writes a place again: one box says
        // how many and from which line on.
        const int tops = (shell::kMaxMenuEntries + c.period - 1) / c.period;
        ASSERT_TRUE(pumpUntil([&] { return !boxes.texts.empty(); }, 5000))
            << "the box about the places written again";
        EXPECT_EQ(boxes.texts, std::vector<std::string>{
                                   "Menu.def: places written again, the later line replacing "
                                   "the entry: " + std::to_string(tops - 32) +
                                   ", the first at line " + std::to_string(32 * c.period + 1) +
                                   "."});
        EXPECT_TRUE(w.isVisible());
        for (int read = 0; read < 2; ++read) {
            EXPECT_EQ(w.menuBar()->actions().size(), 2 + 32);
            EXPECT_TRUE(w.menuBar()->isVisible());
            size_t startEntries = 0;
            for (QObject *e : w.menuDefinitions()->entriesOf("START"))
                startEntries += qobject_cast<QAction *>(e) != nullptr; // not the bar's button
            EXPECT_EQ(startEntries, expectedEntries);
            for (int a = 1; a <= 32; ++a) {
                QAction *top = w.menuDefinitions()->topItem(a);
                ASSERT_TRUE(top && top->menu()) << a;
                EXPECT_EQ(w.menuBar()->actions()[a + 1], top) << a;
                EXPECT_EQ(top->menu()->actions().size(), entriesAt[a]) << a;
            }
            if (read == 0) {
                boxes.texts.clear();
                ASSERT_EQ(w.readMenuFile("Menu.def"), 0);
                ASSERT_TRUE(pumpUntil([&] { return !boxes.texts.empty(); }, 5000))
                    << "the box of the second reading";
            }
        }
        w.mutableState().confirmClose = false;
        w.close();
        window.reset();
        pump(50);
    }
    installDefaultConfiguration();
}

// A menu file whose lines reach beyond a menu's places (ten thousand lines
// of entries 2.33 and beyond) and write a place again starts with the menus
// it can build, and the operator is told once how many entries were left
// out or replaced and from which line on: in one box (once the start-up is
// done, and at each later reading) in the chosen language, and in the log.
// A file built as written says nothing.
TEST_F(ShellTest, MenuEntriesLeftOutOrReplacedAreSaidOnce)
{
    installDefaultConfiguration();
    std::string text;
    {
        std::ifstream in(configDir() + "Menu.def", std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const int defaultLines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    const int far = 10000 - defaultLines - 1;
    for (int i = 0; i < far; ++i)
        text += "2." + std::to_string(33 + i % 60) + " Far_S START\r\n";
    text += "1.1 Again_S STOP\r\n"; // the last line: the place of entry 1.1
    std::ofstream(configDir() + "Menu.def", std::ios::binary) << text;
    const std::string counts[] = {std::to_string(far), std::to_string(defaultLines + 1),
                                  "1", std::to_string(defaultLines + far + 1)};
    BoxTexts boxes;
    boxes.picture = "menu_left_out_start";
    QumaWin &w = start();
    showStarted(w);
    ASSERT_TRUE(pumpUntil([&] { return !boxes.texts.empty(); }, 5000))
        << "the start-up's box about the entries left out";
    pump(50);
    EXPECT_EQ(w.menuDefinitions()->subItem(1, 1)->text().remove('&'), "Again_S");
    const std::string english =
        "Menu.def: entries beyond the places of their menu (32 menus of 32 entries, 16 groups of "
        "16) were left out: " + counts[0] + ", the first at line " + counts[1] +
        "; places written again, the later line replacing the entry: 1, the first at line " +
        counts[3] + ".";
    EXPECT_EQ(boxes.texts, std::vector<std::string>{english});
    const std::vector<std::string> events = programEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), english), 1);

    // Read again after a language change: said in that language.
    struct Language {
        const char *label;
        const char *words; // what the text says of the entries beyond the places
    } languages[] = {
        {"deutsch", "Eintr\u00e4ge jenseits der Pl\u00e4tze ihres Men\u00fcs"},
        {"fran\u00e7ais", "entr\u00e9es au-del\u00e0 des places de leur menu"},
        {"italiano", "voci oltre i posti del loro menu"},
        {"english", "entries beyond the places of their menu"},
    };
    for (const Language &l : languages) {
        SCOPED_TRACE(l.label);
        w.chooseValue = [&](const QString &, const QStringList &labels, int) -> std::optional<int> {
            return static_cast<int>(labels.indexOf(QString::fromUtf8(l.label)));
        };
        boxes.texts.clear();
        boxes.picture = std::string("menu_left_out_") + l.label;
        w.selectLanguageMenuClick();
        ASSERT_TRUE(pumpUntil([&] { return !boxes.texts.empty(); }, 5000))
            << "the box about the entries left out";
        pump(50);
        ASSERT_EQ(boxes.texts.size(), 1u);
        const QString said = QString::fromStdString(boxes.texts[0]);
        EXPECT_TRUE(said.startsWith("Menu.def: " + QString::fromUtf8(l.words))) << said.toStdString();
        for (const std::string &n : counts)
            EXPECT_TRUE(said.contains(QString::fromStdString(n))) << n;
    }

    // The default file, read again, is built as written: nothing is said.
    installDefaultConfiguration();
    boxes.texts.clear();
    const size_t logged = programEvents().size();
    ASSERT_EQ(w.readMenuFile("Menu.def"), 0);
    pump(100);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
    const std::vector<std::string> later = programEvents();
    for (size_t i = logged; i < later.size(); ++i)
        EXPECT_EQ(later[i].find("Menu.def:"), std::string::npos) << later[i];
}

TEST_F(ShellTest, ReloadMessageReadsTheDefinitionFilesAgain)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    shell::MenuDefinitions *d = w.menuDefinitions();
    ASSERT_NE(d->subItem(2, 1), nullptr);
    std::ofstream(configDir() + "Menu.def", std::ios::binary)
        << "1 File_S\r\n1.1 Start_S START\r\n1.2 Stop_S STOP\r\n";
    std::ofstream(configDir() + "Button.def", std::ios::binary) << "3 \"stop.bmp\" STOP Stop_S\r\n";
    w.wndProc(platform::Message{QM_RELOAD_MENUS, 0, 0, {}, {}});
    ASSERT_NE(d->subItem(1, 2), nullptr);
    EXPECT_EQ(d->subItem(1, 2)->objectName().toStdString(), "STOPM");
    EXPECT_EQ(d->topItem(2), nullptr);
    EXPECT_EQ(d->button(1), nullptr);
    ASSERT_NE(d->button(3), nullptr);
    EXPECT_EQ(d->stopButton(), d->button(3));
}

// PRINTSPECTRUM prints the actual window: a 2-D window at once through the
// print module, a 3-D view on its own next turn (a request, no document yet).
TEST_F(ShellTest, PrintSpectrumPrintsTheActualWindowOrAsksTheThreeDView)
{
    QTemporaryDir pdf;
    qputenv("QUMA_PRINT_PDF_DIR", pdf.path().toLocal8Bit());
    QumaWin &w = start();
    w.show();
    pump(50);
    QAction *print = nullptr;
    for (QObject *e : w.menuDefinitions()->entriesOf("PRINTSPECTRUM"))
        if (auto *a = qobject_cast<QAction *>(e))
            print = a;
    ASSERT_NE(print, nullptr);
    ASSERT_TRUE(print->isEnabled());
    struct Case {
        int window;
        bool threeD;
    } cases[] = {{4, false}, {7, true}};
    int documents = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window);
        SetWindowDisplayMode(c.window, c.threeD ? 1 : 0);
        SetWindowRefreshPermitted(c.window, true);
        w.openSpectrumWindow(c.window);
        w.mdiArea()->setActiveSubWindow(w.spectrumWindow(c.window));
        pump(20);
        ASSERT_EQ(w.state().actualWindow, c.window);
        print->trigger();
        EXPECT_EQ(programEvents().back(), "PRINTSPECTRUM " + std::to_string(c.window));
        display::TSpectrum3DForm *view = w.spectrum3DForm(c.window);
        ASSERT_EQ(view != nullptr, c.threeD);
        if (view) {
            EXPECT_EQ(QDir(pdf.path()).entryList(QDir::Files).size(), documents);
            view->Timer1Timer();
        }
        ++documents;
        const QString file = pdf.filePath(QString::asprintf("print-%03d.pdf", documents));
        EXPECT_GT(QFileInfo(file).size(), 1000) << file.toStdString();
        // The operator learns where the file went.
        if (!view) {
            EXPECT_EQ(w.statusText(0), "Written to " + QFileInfo(file).absoluteFilePath());
        }
        w.closeSpectrumWindow(c.window);
        pump(20);
    }
    // A print that is refused leaves no "Written to" of the last one standing.
    w.openSpectrumWindow(4);
    w.mdiArea()->setActiveSubWindow(w.spectrumWindow(4));
    pump(20);
    print->trigger();
    w.closeSpectrumWindow(4);
    pump(20);
    ASSERT_TRUE(w.statusText(0).startsWith("Written to ")) << w.statusText(0).toStdString();
    for (QObject *e : w.menuDefinitions()->entriesOf("PRINTMULTSPECTRUM"))
        if (auto *a = qobject_cast<QAction *>(e)) {
            BoxTexts boxes; // no window to print
            a->trigger();
            EXPECT_FALSE(boxes.texts.empty());
            break;
        }
    EXPECT_FALSE(w.statusText(0).startsWith("Written to ")) << w.statusText(0).toStdString();
    SetWindowDisplayMode(7, 0);
    qunsetenv("QUMA_PRINT_PDF_DIR");
}

// Without an installed printer PRINTSPECTRUM asks whether to print to a PDF
// file; yes opens the printer set-up, whose file choice makes a PDF file the
// printer of this and the following documents.
TEST_F(ShellTest, PrintWithoutPrinterOffersAPdfFileThroughTheSetUp)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    qunsetenv("QUMA_PRINT_PDF_DIR");
    QTemporaryDir dir;
    const QString file = dir.filePath("plot.pdf");
    QumaWin &w = start();
    w.show();
    pump(50);
    auto command = [&](const char *keyword) {
        for (QObject *e : w.menuDefinitions()->entriesOf(keyword))
            if (auto *a = qobject_cast<QAction *>(e))
                return a;
        return static_cast<QAction *>(nullptr);
    };
    ASSERT_NE(command("PRINTERSETUP"), nullptr);
    ASSERT_TRUE(command("PRINTERSETUP")->isEnabled());
    w.openSpectrumWindow(4);
    w.mdiArea()->setActiveSubWindow(w.spectrumWindow(4));
    pump(20);
    const std::vector<std::string> offer{"Print: no printer. PDF?"};
    {
        BoxTexts boxes; // answers no
        command("PRINTSPECTRUM")->trigger();
        EXPECT_EQ(boxes.texts, offer);
        EXPECT_EQ(programEvents().back(), "PRINTSPECTRUM 4");
    }
    // Yes: the set-up opens with the file as the printer; once the file is
    // chosen the plot goes there.
    bool chosen = false;
    QTimer setUp;
    setUp.setInterval(5);
    QObject::connect(&setUp, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (!dialog || chosen)
            return;
        chosen = true;
        auto *name = dialog->findChild<QLineEdit *>("filename");
        ASSERT_NE(name, nullptr);
        ASSERT_TRUE(name->isVisible()) << "the file is offered as the printer";
        name->setText(file);
        shot(*dialog, "printer_setup_dialog");
        dialog->accept();
    });
    setUp.start();
    {
        BoxButton yes(platform::IDYES);
        command("PRINTSPECTRUM")->trigger();
        EXPECT_EQ(yes.asked, offer);
    }
    setUp.stop();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(programEvents().back(), "PRINTERSETUP");
    ASSERT_GT(QFileInfo(file).size(), 1000);
    QFile::remove(file);
    {
        BoxTexts boxes;
        command("PRINTSPECTRUM")->trigger();
        EXPECT_TRUE(boxes.texts.empty());
    }
    ASSERT_GT(QFileInfo(file).size(), 1000);
    // The file reads back in the usual PDF reader.
    QProcess text;
    text.start("pdftotext", {file, "-"});
    ASSERT_TRUE(text.waitForFinished(20000));
    EXPECT_EQ(text.exitCode(), 0);
    EXPECT_FALSE(pageIsLandscape(file));

    // A 3-D view prints on the chosen file too, on a landscape page of its
    // own; the next plot is upright again.
    SetWindowDisplayMode(7, 1);
    SetWindowRefreshPermitted(7, true);
    w.openSpectrumWindow(7);
    w.mdiArea()->setActiveSubWindow(w.spectrumWindow(7));
    pump(20);
    display::TSpectrum3DForm *view = w.spectrum3DForm(7);
    ASSERT_NE(view, nullptr);
    QFile::remove(file);
    {
        BoxTexts boxes;
        command("PRINTSPECTRUM")->trigger();
        view->Timer1Timer();
        EXPECT_TRUE(boxes.texts.empty());
    }
    ASSERT_GT(QFileInfo(file).size(), 1000);
    EXPECT_TRUE(pageIsLandscape(file));
    w.closeSpectrumWindow(7);
    SetWindowDisplayMode(7, 0);
    w.mdiArea()->setActiveSubWindow(w.spectrumWindow(4));
    pump(20);
    QFile::remove(file);
    command("PRINTSPECTRUM")->trigger();
    ASSERT_GT(QFileInfo(file).size(), 1000);
    EXPECT_FALSE(pageIsLandscape(file));
}

// A print to the PDF file of the printer set-up replaces an earlier document
// only after the question every save asks, and Cancel keeps the earlier one;
// a name that stands for no regular file (a FIFO, a folder) is refused with
// the reason, and nothing is printed.
TEST_F(ShellTest, PrintsAskBeforeReplacingTheirPdfAndRefuseAFifo)
{
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    qunsetenv("QUMA_PRINT_PDF_DIR");
    QTemporaryDir dir;
    const QString file = dir.filePath("plot.pdf");
    QumaWin &w = start();
    w.show();
    pump(50);
    auto command = [&](const char *keyword) {
        for (QObject *e : w.menuDefinitions()->entriesOf(keyword))
            if (auto *a = qobject_cast<QAction *>(e))
                return a;
        return static_cast<QAction *>(nullptr);
    };
    // The set-up makes the file the printer.
    bool chosen = false;
    QTimer setUp;
    setUp.setInterval(5);
    QObject::connect(&setUp, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
        if (!dialog || chosen)
            return;
        chosen = true;
        if (auto *name = dialog->findChild<QLineEdit *>("filename"))
            name->setText(file);
        dialog->accept();
    });
    setUp.start();
    command("PRINTERSETUP")->trigger();
    setUp.stop();
    ASSERT_TRUE(chosen) << "no printer set-up dialog opened";
    for (int n : {4, 5})
        w.openSpectrumWindow(n);
    w.mdiArea()->setActiveSubWindow(w.spectrumWindow(4));
    pump(20);

    const auto content = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray earlier = "an earlier document";
    const auto writeEarlier = [&] {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(earlier);
    };
    // A new file needs no question.
    {
        BoxTexts boxes;
        command("PRINTMULTSPECTRUM")->trigger();
        EXPECT_TRUE(boxes.texts.empty());
    }
    ASSERT_TRUE(content().startsWith("%PDF"));

    const std::vector<std::string> question{
        "Overwrite File " + QFileInfo(file).absoluteFilePath().toStdString() + "?"};
    struct Case {
        const char *keyword;
        int answer;
        bool replaced;
    } cases[] = {
        {"PRINTMULTSPECTRUM", platform::IDCANCEL, false},
        {"PRINTMULTSPECTRUM", platform::IDOK, true},
        {"PRINTSPECTRUM", platform::IDCANCEL, false},
        {"PRINTSPECTRUM", platform::IDOK, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + (c.replaced ? ", Ok" : ", Cancel"));
        writeEarlier();
        {
            BoxButton answer(c.answer);
            command(c.keyword)->trigger();
            pump(20);
            EXPECT_EQ(answer.asked, question);
        }
        if (c.replaced)
            EXPECT_TRUE(content().startsWith("%PDF"));
        else
            EXPECT_EQ(content(), earlier);
    }
    {
        writeEarlier();
        BoxTexts boxes;
        boxes.picture = "print_overwrite_question";
        command("PRINTMULTSPECTRUM")->trigger();
        EXPECT_EQ(boxes.texts, question);
        EXPECT_EQ(content(), earlier);
    }

    // A name that stands for no regular file: refused with the reason.
    struct Kind {
        const char *what;
        std::function<bool()> make;
        const char *reason;
    } kinds[] = {
        {"FIFO", [&] { return ::mkfifo(QFile::encodeName(file).constData(), 0644) == 0; },
         "plot.pdf is a FIFO, not a regular file"},
        {"folder", [&] { return QDir().mkdir(file); }, "plot.pdf is a folder, not a regular file"},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.what);
        QFile::remove(file);
        QDir().rmdir(file);
        ASSERT_TRUE(k.make());
        for (const char *keyword : {"PRINTMULTSPECTRUM", "PRINTSPECTRUM"}) {
            BoxTexts boxes;
            boxes.picture = std::string("print_refused_") + k.what;
            command(keyword)->trigger();
            pump(20);
            ASSERT_EQ(boxes.texts.size(), 1u) << keyword;
            EXPECT_EQ(boxes.texts[0].rfind("File cannot be created", 0), 0u) << boxes.texts[0];
            EXPECT_NE(boxes.texts[0].find(k.reason), std::string::npos) << boxes.texts[0];
        }
        const QFileInfo still(file);
        EXPECT_FALSE(still.isFile());
    }
    QDir().rmdir(file);
}

// Commands whose row logs first write their word before anything else
// happens, also when the operator then cancels the file dialog.
TEST_F(ShellTest, CommandsLogTheirWordBeforeTheyRun)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    int dialogs = 0;
    shell::setFileChooser([&](bool, const std::string &, const std::string &,
                              const std::vector<std::string> &, int) {
        ++dialogs;
        return shell::FileChoice{}; // cancelled
    });
    struct Case {
        const char *keyword;
        const char *logged;
        int dialogs; // file dialogs shown so far
    } cases[] = {
        {"TILE", "WINDOWTILE", 0},
        {"CASCADE", "WINDOWCASCADE", 0},
        {"ARRANGEICONS", "ARRANGEICONS", 0},
        {"STARTALL", "START ALL", 0},
        {"STOPALL", "STOP ALL", 0},
        {"LOAD", "LOAD", 1},
        {"SAVEAS", "SAVEAS", 2},
        {"SAVEMATRIXAS", "SAVEAS", 3},
        {"SIMULATESPECTRUMACQUISITION", "SIMULATESPECTRUMACQUISITION", 4},
        {"CLOSEALLWINDOWS", "CLOSE ALL WINDOWS", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keyword);
        const size_t before = programEvents().size();
        const auto run = shell::MainCommands(&w).handler(c.keyword);
        ASSERT_TRUE(run);
        run();
        const auto events = programEvents();
        ASSERT_EQ(events.size(), before + 1);
        EXPECT_EQ(events.back(), c.logged);
        EXPECT_EQ(dialogs, c.dialogs);
    }
    shell::setFileChooser({});
}

// The FTP load logs its line and opens its dialog once: a second command
// while the dialog is open does nothing.
TEST_F(ShellTest, FtpLoadLogsAndOpensOneDialog)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    const auto run = shell::MainCommands(&w).handler("LOADVIAFTP");
    ASSERT_TRUE(run);
    const size_t before = programEvents().size();
    run();
    run();
    pump(20);
    const auto events = programEvents();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back(), "FTP spectrum load");
    QList<QDialog *> open;
    for (QDialog *d : w.findChildren<QDialog *>())
        if (d->isVisible() && d->inherits("shell::FtpLoadDialog"))
            open << d;
    ASSERT_EQ(open.size(), 1);
    open[0]->reject();
}

// The nuclide identification compares with the handheld detector's
// reference spectra: on a spectrum of another instrument it says so instead
// of naming a nuclide by chance; on the handheld's spectrum it runs.
TEST_F(ShellTest, IdentificationRunsOnTheHandheldsSpectraOnly)
{
    const char *refused =
        "the nuclide identification is made for spectra of the handheld instrument only";
    struct Case {
        int window;
        bool runs;
    } cases[] = {{1, false}, {4, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window);
        QumaWin &w = window ? *window : startOnWindow(c.window);
        w.openSpectrumWindow(c.window);
        w.mdiArea()->setActiveSubWindow(w.spectrumWindow(c.window));
        pump(20);
        ASSERT_EQ(w.state().actualSpectrum, c.window);
        for (const char *keyword : {"CALCONENUCLIDE", "NUCLIDESELECTION"}) {
            SCOPED_TRACE(keyword);
            BoxTexts boxes;
            // The selection's own dialog on the handheld's window: cancelled.
            QTimer selection;
            selection.setInterval(5);
            QObject::connect(&selection, &QTimer::timeout, [] {
                auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                if (d && !qobject_cast<QMessageBox *>(d))
                    d->reject();
            });
            selection.start();
            const auto command = shell::MainCommands(&w).handler(keyword);
            ASSERT_TRUE(command);
            command();
            pump(20);
            const std::string told =
                "Spectrum " + std::to_string(c.window) + ": " + refused;
            EXPECT_EQ(boxes.has(told), !c.runs);
        }
    }
}

// The identification compares channels 0 to 1023 with its library's
// reference spectra of 1.5 keV per channel, the handheld's spectrum on its
// standard energy range. The handheld's own stored spectra, transferred as
// the operator transfers them (Hardware > Handheld > Load Top Spectrum),
// each name the source it measured: the default installation's handheld
// measured Cs-137, Co-60 and K-40 in turn. They came with full bins and none
// is read as halved. A spectrum without counts, without an energy axis or on
// another scale is refused with the reason. (The handheld's spectrum used to
// be 2,048 channels of 0.75 keV marked as halved, and nothing was named.)
TEST_F(ShellTest, IdentificationNamesTheHandheldsSourcesOnItsScale)
{
    if (!onAFirstCore())
        return;
    QumaWin &w = startOnWindow(4);
    ASSERT_EQ(w.state().actualSpectrum, 4);
    ASSERT_TRUE(cards::has(GetCardType(4, 0), cards::TransferredHandheld));
    // A command as its menu entry gives it.
    const auto menu = [&w](const char *keyword) {
        for (QObject *e : w.menuDefinitions()->entriesOf(keyword))
            if (auto *a = qobject_cast<QAction *>(e)) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << keyword;
    };
    const auto kind = [] {
        int64_t ax = swi::HandheldSpectrumKind, bx = 0, cx = 0, dx = 0, s = 4, p = 4, id = 0;
        GenInt(&ax, &bx, &cx, &dx, &s, &p, nullptr, &id, nullptr, 0);
        return cx;
    };
    // Identify one, with the text of its one box.
    const auto identify = [&](const std::string &picture) {
        BoxTexts boxes;
        boxes.picture = picture;
        menu("CALCONENUCLIDE");
        pump(20);
        EXPECT_EQ(boxes.texts.size(), 1u);
        return boxes.texts.empty() ? std::string() : boxes.texts[0];
    };

    // The stored spectra from the top of the handheld's memory.
    const std::map<std::string, std::string> sources = {{"FIELD002.SPC", "Ind. K-40  "},
                                                        {"SURVEY01.SPC", "Ind. Co-60 "},
                                                        {"FIELD000.SPC", "Ind. Cs-137"}};
    std::set<std::string> named;
    for (size_t k = 0; k < sources.size(); ++k) {
        SCOPED_TRACE("stored spectrum " + std::to_string(k));
        {
            BoxTexts transfer;
            menu("LOADVELKRINTOP");
            pump(20);
            EXPECT_TRUE(transfer.texts.empty());
        }
        char name[256] = {0};
        GetSpectrumName(4, name);
        const auto source = sources.find(name);
        ASSERT_NE(source, sources.end()) << name;
        EXPECT_EQ(GetSpectrumLength(0, 4), 1024);
        EXPECT_EQ(kind(), 0) << "read as halved";
        const std::string told = identify("identify_" + std::string(name, 8));
        // The first line names the best match.
        const std::string first = told.substr(0, told.find('\n'));
        EXPECT_NE(first.find("XTrovenik"), std::string::npos) << told;
        EXPECT_EQ(first.size() >= 11 ? first.substr(first.size() - 11) : first, source->second)
            << told;
        named.insert(name);
    }
    EXPECT_EQ(named.size(), sources.size());

    // Spectra the identification cannot read: the reason, no nuclide.
    std::vector<int32_t> cs137(1024, 0);
    {
        drv::sim::GeneratorSettings g;
        g.channels = 1024;
        g.keVPerChannel = 1.5;
        g.fwhmAt662KeV = 0.07 * 662;
        g.backgroundFraction = 0.15;
        g.lines = drv::sim::parseNuclides("Cs137");
        g.seed = 11;
        drv::sim::PulseHeightGenerator gen(g);
        for (int i = 0; i < 200000; ++i)
            ++cs137[static_cast<size_t>(gen.drawChannel())];
    }
    const auto put = [&](double keVPerChannel) {
        SetSpectrumLength(0, 4, 1024);
        for (int ch = 0; ch < 1024; ++ch)
            SetChannel(0, 4, ch, cs137[static_cast<size_t>(ch)]);
        SetEnergyCalibration(4, 0, 0, keVPerChannel, 0);
    };
    struct Case {
        const char *what;
        std::function<void()> prepare;
        const char *told;
    } cases[] = {
        {"empty", [] { ClearSpectrum(0, 4); }, "Spectrum 4 holds no counts to identify."},
        {"the library's scale", [&] { put(1.5); }, "XTrovenik: "},
        {"no energy axis", [&] { put(0); },
         "Spectrum 4 has no energy calibration: the nuclide identification compares channels of "
         "1.5 keV from 0 keV with its library and needs the spectrum's energies."},
        {"3 % off the library's scale", [&] { put(1.5 * 1.03); },
         "Spectrum 4 runs from 0 to 1581 keV over channels 0 to 1023; the nuclide identification "
         "needs channels of 1.5 keV from 0 keV (1023 at 1534.5 keV) and cannot identify it."},
        {"twice the library's scale", [&] { put(3.0); },
         "Spectrum 4 runs from 0 to 3069 keV over channels 0 to 1023;"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const std::string told =
            identify(std::string("identify_") + (c.told[0] == 'X' ? "named" : "refused"));
        EXPECT_NE(told.find(c.told), std::string::npos) << told;
        EXPECT_EQ(told.find("Ind. Cs-137") != std::string::npos, c.told[0] == 'X') << told;
        EXPECT_EQ(kind(), 0);
    }
    // The refusal in German.
    w.chooseValue = [](const QString &, const QStringList &labels, int) -> std::optional<int> {
        return static_cast<int>(labels.indexOf("deutsch"));
    };
    w.selectLanguageMenuClick();
    ASSERT_EQ(w.state().languageModuleName, "QUMALANGDEUTSCH32.DLL");
    put(3.0);
    EXPECT_EQ(
        QString::fromStdString(identify("identify_refused_deutsch")),
        QString::fromUtf8("Spektrum 4 reicht von 0 bis 3069 keV \u00fcber die Kan\u00e4le 0 "
                          "bis 1023; die Nuklididentifikation braucht Kan\u00e4le von 1,5 keV "
                          "ab 0 keV (1023 bei 1534,5 keV) und kann es nicht identifizieren."));
    w.chooseValue = [](const QString &, const QStringList &labels, int) -> std::optional<int> {
        return static_cast<int>(labels.indexOf("english"));
    };
    w.selectLanguageMenuClick();
}

// Nuclide selection on the handheld's window shows the library's check
// boxes (it showed nothing before); OK keeps the ticks for the next time,
// "Abbrechen" changes nothing.
TEST_F(ShellTest, NuclideSelectionShowsTheLibraryAndKeepsTheTicks)
{
    QumaWin &w = startOnWindow(4);
    ASSERT_EQ(w.state().actualSpectrum, 4);
    // Opens the selection from its menu entry; the hand acts on the dialog.
    const auto select = [&w](const std::function<void(QDialog &)> &hand) {
        bool shown = false;
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!d || shown)
                return;
            shown = true;
            hand(*d);
        });
        timer.start();
        for (QObject *e : w.menuDefinitions()->entriesOf("NUCLIDESELECTION"))
            if (auto *a = qobject_cast<QAction *>(e)) {
                a->trigger();
                break;
            }
        pump(20);
        return shown;
    };
    const auto box = [](QDialog &d, const QString &text) -> QCheckBox * {
        for (QCheckBox *b : d.findChildren<QCheckBox *>())
            if (b->text() == text)
                return b;
        return nullptr;
    };
    const auto press = [](QDialog &d, const char *button) {
        QTest::mouseClick(d.findChild<QPushButton *>(button), Qt::LeftButton);
    };
    struct Step {
        const char *what;
        const char *button; // Button1 OK, Button2 Abbrechen
        bool untick;
        bool tickedAfter;
    } steps[] = {{"untick, Abbrechen", "Button2", true, true},
                 {"untick, OK", "Button1", true, false},
                 {"tick, OK", "Button1", false, true}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(select([&](QDialog &d) {
            EXPECT_EQ(d.windowTitle(), "User Nuclide Library");
            EXPECT_EQ(d.findChildren<QCheckBox *>().size(), 73);
            ASSERT_NE(box(d, "Ag-110"), nullptr);
            QCheckBox *am = box(d, "Am-241");
            ASSERT_NE(am, nullptr);
            if (am->isChecked() == s.untick)
                QTest::mouseClick(am, Qt::LeftButton, {}, QPoint(5, am->height() / 2));
            EXPECT_EQ(am->isChecked(), !s.untick);
            shot(d, "nuclide_selection");
            press(d, s.button);
        }));
        ASSERT_TRUE(select([&](QDialog &d) {
            EXPECT_EQ(box(d, "Am-241")->isChecked(), s.tickedAfter);
            press(d, "Button2");
        }));
    }
}

namespace {

long long subSpectrumTotal(int spec, int sub)
{
    long long total = 0;
    for (int c = 0; c < GetSpectrumLength(0, spec); ++c)
        total += GetSubSpectraChannel(0, spec, c, sub);
    return total;
}

void triggerMenuEntry(QumaWin &w, const char *keyword)
{
    for (QObject *e : w.menuDefinitions()->entriesOf(keyword))
        if (auto *a = qobject_cast<QAction *>(e)) {
            a->trigger();
            return;
        }
    ADD_FAILURE() << keyword;
}

} // namespace

// Acquisition into the sub-spectrum the operator selected: the window's
// sub-spectrum chosen in "Select subspectrum", GO from the button bar, and
// the counts land in that sub-spectrum, not in another.
TEST_F(ShellTest, AcquisitionFillsTheSelectedSubSpectrum)
{
    struct Case {
        const char *name;
        int port;
        int sub;
    } cases[] = {
        {.name = "ISA card, sub-spectrum 3", .port = 1, .sub = 3},
        {.name = "Zemx card, sub-spectrum 1", .port = 5, .sub = 1},
        {.name = "Zemx card, sub-spectrum 6", .port = 5, .sub = 6},
    };
    QumaWin &w = start();
    w.show();
    pump(50);
    w.scrollWindowButtons(-1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(CheckPortAvailable(c.port));
        StartStopAcquisition(c.port, 0, 0);
        ResetService(c.port, 0);
        SetNumberOfSubSpectra(0, c.port, 8);
        ASSERT_EQ(GetNumberOfSubSpectra(0, c.port), 8);
        w.openSpectrumWindow(c.port);
        QTest::mouseClick(w.specButton(c.port), Qt::LeftButton);
        pump(30);
        ASSERT_EQ(w.state().actualPort, c.port);
        for (int sub = 0; sub < 8; ++sub)
            ClearSubSpectrum(0, c.port, sub);

        triggerMenuEntry(w, "SELECTSUBSPECTRUM");
        pump(20);
        auto *dialog = qobject_cast<QWidget *>(w.findChild<QObject *>("SelectSubSpectrumForm"));
        ASSERT_NE(dialog, nullptr);
        auto *edit = dialog->findChild<QSpinBox *>("SubSpecEdit");
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::number(c.sub));
        QTest::mouseClick(dialog->findChild<QPushButton *>("ValueSelect"), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton *>("ValueOk"), Qt::LeftButton);
        pump(20);
        ASSERT_EQ(GetSubSpectrumNumber(0, c.port), c.sub);

        QTest::mouseClick(w.menuDefinitions()->startButton(), Qt::LeftButton);
        ASSERT_EQ(AcquisitionStatus(c.port, 0), 1);
        // The windows' refresh runs meanwhile, as it does on the screen.
        pumpUntil(
            [&] {
                w.refreshSpectra();
                w.timer3Timer();
                return subSpectrumTotal(c.port, c.sub) > 2000 ||
                       subSpectrumTotal(c.port, 0) > 2000;
            },
            15000);
        QTest::mouseClick(w.menuDefinitions()->stopButton(), Qt::LeftButton);
        pump(50);
        EXPECT_GT(subSpectrumTotal(c.port, c.sub), 2000);
        for (int sub = 0; sub < 8; ++sub) {
            if (sub != c.sub) {
                EXPECT_EQ(subSpectrumTotal(c.port, sub), 0) << "sub-spectrum " << sub;
            }
        }
        EXPECT_EQ(GetSubSpectrumNumber(0, c.port), c.sub);
        SetNumberOfSubSpectra(0, c.port, 1);
        w.closeSpectrumWindow(c.port);
        pump(20);
    }
}

// Hardware > Handheld > Remove Top Spectrum deletes a measurement in the
// instrument for good: it asks first, Cancel keeps every stored spectrum,
// and after Ok the operator reads what the instrument holds now.
TEST_F(ShellTest, RemoveTopSpectrumAsksFirstAndSaysWhatWasDeleted)
{
    if (!onAFirstCore())
        return;
    QumaWin &w = startOnWindow(4);
    ASSERT_EQ(w.state().actualSpectrum, 4);
    ASSERT_TRUE(cards::has(GetCardType(4, 0), cards::TransferredHandheld));
    QAction *remove = nullptr;
    for (QObject *e : w.menuDefinitions()->entriesOf("REMOVEVELKRINTOP"))
        if (auto *a = qobject_cast<QAction *>(e))
            remove = a;
    ASSERT_NE(remove, nullptr) << "no Remove Top Spectrum entry in the default menus";
    const int64_t stored = GetVelkrinNumberOfSpecs(4, 4);
    ASSERT_GE(stored, 2) << "the default handheld holds stored spectra";
    const auto removals = [] {
        const auto events = programEvents();
        return std::count(events.begin(), events.end(), "REMOVEVELKRINTOPSPEC");
    };
    struct Case {
        const char *what;
        int answer;
        int64_t left;
        std::vector<std::string> told;
    } cases[] = {
        {"Cancel", platform::IDCANCEL, stored,
         {"the top stored spectrum in the instrument (the last of " + std::to_string(stored) +
          " stored)? It cannot be loaded afterwards."}},
        // The handheld of the default installation keeps its stored spectra
        // (the instrument takes no deletion): the operator is told so.
        {"Ok", platform::IDOK, stored,
         {"(the last of " + std::to_string(stored) + " stored)?",
          "Trovenik: the instrument still holds its " + std::to_string(stored) +
              " stored spectra; nothing was deleted."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const long before = removals();
        BoxButton answer(c.answer);
        remove->trigger();
        ASSERT_TRUE(pumpUntil([&] { return answer.asked.size() >= c.told.size(); }, 5000))
            << "the boxes of Remove Top Spectrum";
        pump(20);
        ASSERT_EQ(answer.asked.size(), c.told.size());
        for (size_t i = 0; i < c.told.size(); ++i)
            EXPECT_NE(answer.asked[i].find(c.told[i]), std::string::npos) << answer.asked[i];
        EXPECT_EQ(GetVelkrinNumberOfSpecs(4, 4), c.left);
        EXPECT_EQ(removals() - before, c.answer == platform::IDOK ? 1 : 0);
    }
    // The question in every language, left without an answer: nothing deleted.
    const auto choose = [&w](const char *label) {
        w.chooseValue = [label](const QString &, const QStringList &labels,
                                int) -> std::optional<int> {
            return static_cast<int>(labels.indexOf(QString::fromUtf8(label)));
        };
        w.selectLanguageMenuClick();
    };
    struct Language {
        const char *label, *picture, *start;
    } languages[] = {
        {"deutsch", "remove_top_deutsch_", "Trovenik: das oberste gespeicherte Spektrum"},
        {"fran\u00e7ais", "remove_top_francais_", "Trovenik : effacer le spectre"},
        {"italiano", "remove_top_italiano_", "Trovenik: cancellare lo spettro"},
        {"english", "remove_top_english_", "Trovenik: delete the top stored spectrum"},
    };
    for (const Language &l : languages) {
        SCOPED_TRACE(l.label);
        choose(l.label);
        // The menus are built anew in the language.
        remove = nullptr;
        for (QObject *e : w.menuDefinitions()->entriesOf("REMOVEVELKRINTOP"))
            if (auto *a = qobject_cast<QAction *>(e))
                remove = a;
        ASSERT_NE(remove, nullptr);
        BoxTexts boxes;
        boxes.picture = l.picture;
        remove->trigger();
        ASSERT_TRUE(pumpUntil([&] { return !boxes.texts.empty(); }, 5000)) << "the question";
        EXPECT_EQ(QString::fromStdString(boxes.texts[0]).indexOf(QString::fromUtf8(l.start)), 0)
            << boxes.texts[0];
        EXPECT_EQ(GetVelkrinNumberOfSpecs(4, 4), stored);
    }
}

// The length and sub-spectrum dialogs are as wide as their whole titles,
// set bold as a title bar draws them beside its buttons, in every language
// (the Italian length title was cut).
TEST_F(ShellTest, DialogTitlesShowWholeInEveryLanguage)
{
    QumaWin &w = startOnWindow(1);
    SetNumberOfSubSpectra(0, 1, 4); // the sub-spectrum dialog needs sub-spectra
    ASSERT_EQ(GetNumberOfSubSpectra(0, 1), 4);
    const auto menu = [&w](const char *keyword) {
        for (QObject *e : w.menuDefinitions()->entriesOf(keyword))
            if (auto *a = qobject_cast<QAction *>(e)) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << keyword;
    };
    for (const char *label : {"italiano", "deutsch", "fran\u00e7ais", "english"}) {
        SCOPED_TRACE(label);
        w.chooseValue = [&](const QString &, const QStringList &labels, int) -> std::optional<int> {
            return static_cast<int>(labels.indexOf(QString::fromUtf8(label)));
        };
        w.selectLanguageMenuClick();
        for (const auto &[keyword, name] : {std::pair{"LENGTH", "SetSpecLength"},
                                            std::pair{"SELECTSUBSPECTRUM", "SelectSubSpectrumForm"}}) {
            menu(keyword);
            QDialog *d = nullptr;
            ASSERT_TRUE(pumpUntil(
                [&] {
                    d = w.findChild<QDialog *>(name);
                    return d && d->isVisible();
                },
                5000))
                << "the dialog of " << keyword;
            EXPECT_GE(d->width(), ui::captionWidth(d->windowTitle(), d->font()))
                << d->windowTitle().toStdString();
            shot(*d, (std::string(name) + "_" + label).c_str());
            QPointer<QDialog> open = d;
            d->close();
            pump(20);
            delete open.data(); // the next language builds it anew
        }
    }
    SetNumberOfSubSpectra(0, 1, 1);
}
