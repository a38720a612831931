// The runner's window and its command-line start against the main program
// started as its own process on the test's installation.
#include "programs/runner/kordelform.h"
#include "programs/runner/runner.h"

#include "base/paths.h"
#include "platform/bus.h"
#include "platform/dde.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "testsupport/children.h"
#include "testsupport/instance.h"
#include "testsupport/traces.h"
#include "testsupport/qtapplication.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

template <typename F>
bool waitUntil(F cond, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > limitMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Ends a started process while events keep running (the runner may send to
// this process's window meanwhile).
std::optional<int> waitEnded(int pid, int limitMs)
{
    std::optional<int> rc;
    waitUntil([&] { return (rc = platform::waitProcess(pid, 0)).has_value(); }, limitMs);
    return rc;
}

bool containsNoCase(const QString &text, const char *part)
{
    return text.contains(QLatin1String(part), Qt::CaseInsensitive);
}

void writeProcedure(const std::string &name, const std::vector<std::string> &lines)
{
    std::string records;
    for (std::string l : lines) {
        l.resize(126, ' ');
        records += l + "\r\n";
    }
    std::ofstream(quma::test::instance().home + "/CONFIG/" + name, std::ios::binary) << records;
}

void shoot(QWidget &w, const char *name)
{
    if (const char *dir = std::getenv("QUMA_SHOTS")) {
        fs::create_directories(dir);
        w.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
}

class RunnerWindow : public ::testing::Test {
protected:
    quma::test::ChildProcesses children;
    static void SetUpTestSuite()
    {
        const fs::path from = fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG";
        const fs::path to = fs::path(quma::test::instance().home) / "CONFIG";
        for (const auto &e : fs::directory_iterator(from))
            fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
        // A procedure that keeps its port busy until it is terminated.
        writeProcedure("HOLD.KDB", {"Wait 300", "VARIABLES"});
        traces = new quma::test::DebugTraces;
        startMain();
    }
    // Starts the main program and waits until its window is up.
    static void startMain()
    {
        traces->lines.clear();
        mainPid = platform::startProcess(quma::test::instance().moduleDir + "/winQUMA32", {});
        ASSERT_GT(mainPid, 0);
        ASSERT_TRUE(waitUntil([] { return traces->seen("Leaving Show Form"); }, 90000))
            << "the main program's window did not come up";
    }
    static void TearDownTestSuite()
    {
        if (mainPid > 0) {
            if (const platform::TargetId main = platform::bus().findWindow("TQUMAWin", ""))
                platform::bus().postMessage(main, platform::Message{0xF024, 0, 0, {}, {}});
            if (!waitEnded(mainPid, 60000))
                platform::terminateProcess(mainPid);
        }
        delete traces;
        traces = nullptr;
    }

    void SetUp() override
    {
        // The children of a test end with it, the main program too: a test
        // after another one in the same process starts it again.
        if (mainPid > 0 && ::kill(mainPid, 0) != 0)
            startMain();
        ASSERT_GT(mainPid, 0);
        ASSERT_TRUE(link.open());
    }
    void TearDown() override
    {
        // Nothing keeps running into the next test.
        for (int port : {3, 5, 6})
            link.send(runner::cancelBatchMacro(port), true);
    }

    // What the main program answers for the port's active procedure.
    std::string activeOn(int port)
    {
        link.send(runner::activeBatchMacro(port), true);
        return runner::activeName(link.answer());
    }

    template <typename W>
    static W *child(QWidget &form, const char *name)
    {
        W *w = form.findChild<W *>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    static void choosePort(QSpinBox *edit, int port)
    {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, QString::number(port));
        ASSERT_EQ(edit->value(), port);
    }

    static inline quma::test::DebugTraces *traces = nullptr;
    static inline int mainPid = -1;
    runner::Link link;
};

TEST_F(RunnerWindow, StartsAProcedureShowsItOnContinueAndTerminatePagesAndTerminatesIt)
{
    runner::KordelForm form(link);
    ASSERT_TRUE(form.prepare());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto *pages = child<QTabWidget>(form, "PageControl");
    auto *batch = child<QLineEdit>(form, "BatchSelect");
    auto *start = child<QPushButton>(form, "StartButton");
    auto *port = child<QSpinBox>(form, "PortNumEdit");
    auto *continueName = child<QLineEdit>(form, "ContinueBatchName");
    auto *continueButton = child<QPushButton>(form, "ContinueButton");
    auto *cancelName = child<QLineEdit>(form, "CancelBatchName");
    auto *cancelButton = child<QPushButton>(form, "CancelButton");
    ASSERT_EQ(pages->currentIndex(), 0);
    EXPECT_FALSE(start->isEnabled()) << "no procedure named yet";

    choosePort(port, 3);
    batch->setFocus();
    QTest::keyClicks(batch, "HOLD");
    EXPECT_TRUE(start->isEnabled());
    QTest::keyClick(batch, Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return containsNoCase(QString::fromStdString(activeOn(3)), "HOLD"); }, 30000))
        << "the procedure started from the window runs in the main program";

    // Ctrl+Tab walks to the next page, which asks for the port's procedure.
    pages->setFocus();
    QTest::keyClick(pages, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(pages->currentIndex(), 1);
    EXPECT_TRUE(containsNoCase(continueName->text(), "HOLD")) << continueName->text().toStdString();
    ASSERT_TRUE(continueButton->isEnabled());
    // Continuing a procedure that runs leaves it running; the button waits
    // for the next change of page.
    QTest::mouseClick(continueButton, Qt::LeftButton);
    EXPECT_FALSE(continueButton->isEnabled());
    EXPECT_TRUE(containsNoCase(continueName->text(), "HOLD")) << continueName->text().toStdString();
    QTest::keyClick(pages, Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(pages->currentIndex(), 2);
    EXPECT_TRUE(containsNoCase(cancelName->text(), "HOLD")) << cancelName->text().toStdString();
    ASSERT_TRUE(cancelButton->isEnabled());
    EXPECT_TRUE(port->isVisible());

    // The page's picture, a red stop square, is drawn in its place.
    QTest::qWait(50);
    auto *picture = child<QLabel>(form, "Image3");
    const QImage shot = form.grab().toImage();
    const QColor centre = shot.pixelColor(picture->mapTo(&form, picture->rect().center()));
    EXPECT_GT(centre.red(), 150);
    EXPECT_LT(centre.green(), 80);
    shoot(form, "runner_terminate");

    QTest::mouseClick(cancelButton, Qt::LeftButton);
    EXPECT_FALSE(cancelButton->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return activeOn(3).empty(); }, 30000))
        << "the main program ended the procedure";
    // The pages follow at their next change: NIL leaves both names empty and
    // both buttons disabled.
    pages->setCurrentIndex(1);
    EXPECT_EQ(continueName->text(), "");
    EXPECT_FALSE(continueButton->isEnabled());
    pages->setCurrentIndex(2);
    EXPECT_EQ(cancelName->text(), "");
    EXPECT_FALSE(cancelButton->isEnabled());
}

TEST_F(RunnerWindow, TheFileDialogNamesTheProcedureWithoutFolderAndExtension)
{
    runner::Link unlinked;
    runner::KordelForm form(unlinked);
    ASSERT_TRUE(form.prepare());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QString chosen = QString::fromStdString(base::configDir()) + "HOLD.KDB";
    QString folderShown, captionShown, filterShown;
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // Only from the dialog's own event loop: a tick that comes while the
        // dialog is still being shown would end it before exec() waits.
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || QThread::currentThread()->loopLevel() < 1)
            return;
        if (folderShown.isEmpty()) {
            folderShown = dialog->directory().absolutePath();
            captionShown = dialog->windowTitle();
            filterShown = dialog->nameFilters().join('|');
        }
        // The name typed into the dialog's file-name field, as an operator
        // does (a selection in the list needs the folder's listing, which
        // the dialog reads in the background).
        if (auto *name = dialog->findChild<QLineEdit *>("fileNameEdit"))
            name->setText(chosen);
        else
            dialog->selectFile(chosen);
        static_cast<QDialog *>(dialog)->accept(); // as its Open button
        if (!dialog->isVisible())
            answer.stop();
    });
    answer.start();
    auto *select = child<QPushButton>(form, "SelectBatchButton");
    select->setFocus();
    QTest::keyClick(select, Qt::Key_Space);
    answer.stop();
    EXPECT_EQ(QDir(folderShown), QDir(QString::fromStdString(base::configDir())))
        << folderShown.toStdString();
    EXPECT_EQ(captionShown, "Batch");
    EXPECT_EQ(filterShown, "Batch (*.kdb *.KDB)");
    EXPECT_EQ(child<QLineEdit>(form, "BatchSelect")->text().toStdString(), "HOLD");
    EXPECT_TRUE(child<QPushButton>(form, "StartButton")->isEnabled());
}

TEST_F(RunnerWindow, PortFieldTakesZeroToSixtyFourAndHidesOnTheCommandPage)
{
    runner::KordelForm form(link);
    ASSERT_TRUE(form.prepare());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto *port = child<QSpinBox>(form, "PortNumEdit");
    auto *pages = child<QTabWidget>(form, "PageControl");
    EXPECT_EQ(port->value(), 0) << "port 0 is the start value";

    const struct {
        const char *typed;
        int value;
    } cases[] = {{"0", 0}, {"64", 64}, {"65", 6}, {"640", 64}, {"7", 7}};
    for (const auto &c : cases) {
        port->setFocus();
        QTest::keyClick(port, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(port, c.typed);
        EXPECT_EQ(port->value(), c.value) << c.typed;
    }
    port->setValue(64);
    QTest::keyClick(port, Qt::Key_Up);
    EXPECT_EQ(port->value(), 64);
    port->setValue(0);
    QTest::keyClick(port, Qt::Key_Down);
    EXPECT_EQ(port->value(), 0);

    pages->setCurrentIndex(3);
    EXPECT_FALSE(port->isVisible());
    EXPECT_FALSE(child<QLabel>(form, "PortNumberLabel")->isVisible());
    EXPECT_FALSE(child<QLabel>(form, "BatchNameLabel")->isVisible());
    pages->setCurrentIndex(0);
    EXPECT_TRUE(port->isVisible());
}

TEST_F(RunnerWindow, CommandHistoryAndPlaceSurviveTheNextStart)
{
    const std::string file = runner::historyFile();
    fs::remove(file);
    // The history is the window's own: these commands do not go to the main
    // program, which runs one direct command at a time.
    runner::Link unlinked;
    {
        runner::KordelForm form(unlinked);
        ASSERT_TRUE(form.prepare());
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        auto *pages = child<QTabWidget>(form, "PageControl");
        auto *command = child<QComboBox>(form, "CommandLine");
        pages->setCurrentIndex(3);
        command->setFocus();
        const auto type = [&](const QString &text) {
            command->lineEdit()->selectAll();
            QTest::keyClicks(command->lineEdit(), text);
            QTest::keyClick(command->lineEdit(), Qt::Key_Return);
        };
        for (int n = 1; n <= 26; ++n)
            type(QString("Wait 0.%1").arg(n, 2, 10, QLatin1Char('0')));
        type("Wait 0.05"); // already there: stays where it is
        ASSERT_EQ(command->count(), runner::kHistoryMax);
        EXPECT_EQ(command->itemText(0), "Wait 0.02");
        EXPECT_EQ(command->itemText(3), "Wait 0.05");
        EXPECT_EQ(command->itemText(24), "Wait 0.26");
        shoot(form, "runner_command");

        form.move(123, 45);
        QTest::mouseClick(child<QPushButton>(form, "EndButton"), Qt::LeftButton);
        EXPECT_FALSE(form.isVisible());
    }
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes.substr(0, 20), "Wait 0.02\r\nWait 0.03");
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), runner::kHistoryMax);

    runner::KordelForm again(unlinked);
    ASSERT_TRUE(again.prepare());
    EXPECT_EQ(again.pos(), QPoint(123, 45));
    auto *command = child<QComboBox>(again, "CommandLine");
    ASSERT_EQ(command->count(), runner::kHistoryMax);
    EXPECT_EQ(command->itemText(0), "Wait 0.02");
    EXPECT_EQ(command->itemText(24), "Wait 0.26");
}

TEST_F(RunnerWindow, EscapeAndTheCloseBoxKeepThePlaceLikeTheEndButton)
{
    platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string key = runner::settingsKey();
    runner::Link unlinked;
    const struct {
        const char *how;
        QPoint place;
    } cases[] = {{"Escape", {200, 100}}, {"close box", {31, 17}}};
    for (const auto &c : cases) {
        runner::KordelForm form(unlinked);
        ASSERT_TRUE(form.prepare());
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.move(c.place);
        if (std::string(c.how) == "Escape")
            QTest::keyClick(&form, Qt::Key_Escape);
        else
            form.close();
        EXPECT_FALSE(form.isVisible()) << c.how;
        EXPECT_EQ(registry.readString(key, "KordelX").value_or(""), std::to_string(c.place.x()))
            << c.how;
        EXPECT_EQ(registry.readString(key, "KordelY").value_or(""), std::to_string(c.place.y()))
            << c.how;
    }
}

TEST_F(RunnerWindow, AKeptPlaceOffTheScreenIsBroughtBackOntoIt)
{
    platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string key = runner::settingsKey();
    runner::Link unlinked;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char *x, *y;
        bool kept;
    } cases[] = {
        {"123", "45", true},       // on the screen: exactly there
        {"0", "0", true},          // the place of a first start
        {"5000", "4000", false},   // written on a larger screen
        {"-3000", "-20", false},   // a monitor to the left that is gone
        {"40", "-500", false},     // the title bar above the screen
        {"junk", "", true},        // not a number: 0, 0
    };
    for (const auto &c : cases) {
        registry.writeString(key, "KordelX", c.x);
        registry.writeString(key, "KordelY", c.y);
        runner::KordelForm form(unlinked);
        ASSERT_TRUE(form.prepare());
        const QRect placed(form.pos(), form.size());
        EXPECT_TRUE(area.contains(placed)) << c.x << "," << c.y;
        if (c.kept) {
            EXPECT_EQ(form.pos(), QPoint(QString(c.x).toInt(), QString(c.y).toInt()))
                << c.x << "," << c.y;
        }
        form.reject();
    }
}

TEST_F(RunnerWindow, TextsComeFromTheChosenLanguageModule)
{
    platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string key = runner::settingsKey();
    const auto stored = registry.readString(key, "LanguageDLL");
    struct Case {
        const char *module;
        bool english;
        const char *shot;
    };
    // A module that cannot be loaded leaves the English texts.
    for (const Case c : {Case{"QUMALANGENGLISH32.DLL", true, "runner_english"},
                         Case{"QUMALANGDEUTSCH32.DLL", false, "runner_deutsch"},
                         Case{"QUMALANGMISSING32.DLL", true, nullptr}}) {
        ASSERT_TRUE(registry.writeString(key, "LanguageDLL", c.module));
        runner::KordelForm form(link);
        ASSERT_TRUE(form.prepare());
        auto *pages = child<QTabWidget>(form, "PageControl");
        EXPECT_TRUE(form.windowTitle().startsWith("Kordel ")) << c.module;
        for (int i = 0; i < pages->count(); ++i) {
            EXPECT_FALSE(pages->tabText(i).isEmpty()) << c.module << " page " << i;
            EXPECT_FALSE(pages->tabText(i).contains('&')) << c.module << " page " << i;
        }
        if (c.english) {
            EXPECT_EQ(form.windowTitle(), "Kordel Batch Control");
            EXPECT_EQ(pages->tabText(0), "New");
            EXPECT_EQ(pages->tabText(1), "Continue");
            EXPECT_EQ(pages->tabText(2), "Terminate");
            EXPECT_EQ(pages->tabText(3), "Execute");
            EXPECT_EQ(child<QPushButton>(form, "StartButton")->text(), "Run");
            EXPECT_EQ(child<QPushButton>(form, "EndButton")->text(), "&Quit");
        } else {
            EXPECT_NE(form.windowTitle(), "Kordel Batch Control");
        }
        if (c.shot) {
            form.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
            shoot(form, c.shot);
        }
        // The window is found by its class and its caption on the bus.
        EXPECT_EQ(
            platform::bus().findWindow(runner::kWindowClass, form.windowTitle().toStdString()),
            form.target());
    }
    if (stored)
        registry.writeString(key, "LanguageDLL", *stored);
    else
        registry.deleteValue(key, "LanguageDLL");
}

TEST_F(RunnerWindow, StartWithArgumentsSendsThemAsOneCommandLineAndEnds)
{
    const int pid =
        platform::startProcess(quma::test::instance().moduleDir + "/kordel", {"HOLD", "-p=5"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitEnded(pid, 30000).value_or(-1), 0);
    EXPECT_TRUE(waitUntil(
        [&] { return containsNoCase(QString::fromStdString(activeOn(5)), "HOLD"); }, 30000));
}

TEST_F(RunnerWindow, ASecondStartWithoutArgumentsBringsTheFirstToTheFront)
{
    const runner::InstanceLock lock;
    ASSERT_FALSE(lock.existed());
    runner::KordelForm form(link);
    ASSERT_TRUE(form.prepare());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.showMinimized();
    ASSERT_TRUE(waitUntil([&] { return form.isMinimized(); }, 5000));

    const int pid = platform::startProcess(quma::test::instance().moduleDir + "/kordel", {});
    ASSERT_GT(pid, 0);
    const auto rc = waitEnded(pid, 30000);
    if (!rc)
        platform::terminateProcess(pid);
    EXPECT_EQ(rc.value_or(-1), 0) << "the second start ends";
    EXPECT_TRUE(waitUntil([&] { return !form.isMinimized(); }, 5000));
}

// The end of the session (SIGHUP) and a stop from outside close the window
// as End does: its place and the command history are written, and the
// runner ends with success.
TEST_F(RunnerWindow, EndsInOrderOnTheSignalsThatEndASession)
{
    platform::Registry registry(platform::Registry::Hive::CurrentUser);
    const std::string key = runner::settingsKey();
    const std::string history = quma::test::instance().home + "/CONFIG/CMDHIST.TXT";
    for (const int signal : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        registry.deleteValue(key, "KordelX");
        // Written back at the close with CR LF: the file shows that it was.
        std::ofstream(history, std::ios::binary | std::ios::trunc) << "HOLD -p=5\n";
        const int pid = platform::startProcess(quma::test::instance().moduleDir + "/kordel", {});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitUntil(
            [] { return platform::bus().findWindow(runner::kWindowClass, "") != 0; }, 30000))
            << "the runner's window did not come up";
        ASSERT_EQ(::kill(pid, signal), 0);
        EXPECT_EQ(waitEnded(pid, 30000), std::optional<int>(0))
            << "the runner did not end in order";
        // The next start is known by its own window.
        ASSERT_TRUE(waitUntil(
            [] { return platform::bus().findWindow(runner::kWindowClass, "") == 0; }, 30000))
            << "the ended runner's window stayed";
        EXPECT_TRUE(registry.readString(key, "KordelX").has_value()) << "its place was not written";
        std::ifstream in(history, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(written, "HOLD -p=5\r\n") << "the command history was not written";
    }
}

TEST_F(RunnerWindow, AfterTheMainProgramAsksForANewLinkTheWindowStillDrivesIt)
{
    runner::KordelForm form(link);
    ASSERT_TRUE(form.prepare());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    platform::bus().sendMessage(form.target(), platform::Message{QM_RUNNER_RELINK, 0, 0, {}, {}},
                                5000);
    ASSERT_TRUE(link.linked());
    choosePort(child<QSpinBox>(form, "PortNumEdit"), 6);
    QTest::keyClicks(child<QLineEdit>(form, "BatchSelect"), "HOLD");
    QTest::mouseClick(child<QPushButton>(form, "StartButton"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil(
        [&] { return containsNoCase(QString::fromStdString(activeOn(6)), "HOLD"); }, 30000));
    EXPECT_TRUE(form.isVisible());
}

TEST_F(RunnerWindow, AMainProgramStartedAfterTheWindowIsReachedAgain)
{
    runner::KordelForm form(link);
    ASSERT_TRUE(form.prepare());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The main program ends and starts again while the window stays.
    const platform::TargetId main = platform::bus().findWindow("TQUMAWin", "");
    ASSERT_NE(main, 0);
    platform::bus().postMessage(main, platform::Message{0xF024, 0, 0, {}, {}});
    ASSERT_EQ(waitEnded(mainPid, 60000).value_or(-1), 0);
    EXPECT_FALSE(link.linked());
    traces->lines.clear();
    mainPid = platform::startProcess(quma::test::instance().moduleDir + "/winQUMA32", {});
    ASSERT_GT(mainPid, 0);
    ASSERT_TRUE(waitUntil([] { return traces->seen("Leaving Show Form"); }, 90000));
    // Its first show asked the window to link again.
    EXPECT_TRUE(link.linked());
    choosePort(child<QSpinBox>(form, "PortNumEdit"), 6);
    QTest::keyClicks(child<QLineEdit>(form, "BatchSelect"), "HOLD");
    QTest::mouseClick(child<QPushButton>(form, "StartButton"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil(
        [&] { return containsNoCase(QString::fromStdString(activeOn(6)), "HOLD"); }, 30000));
}

const auto *const g_application =
    ::testing::AddGlobalTestEnvironment(new quma::test::QtApplication("runner_gui_test"));

} // namespace
