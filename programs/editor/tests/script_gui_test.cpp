// The editor against the main program started as its own process on the
// test's installation: a script run from the editor is run by the main
// program, typing a script object and a dot fills the completion popup from
// the main program's answer, Reload makes the main program read its menus
// again, and a procedure saved by the editor runs in the interpreter. A
// second editor cannot take the script channel.
#include "programs/editor/batchedit.h"
#include "programs/editor/codeedit.h"
#include "programs/editor/scriptlink.h"

#include "include/Qumaint32.h"
#include "platform/bus.h"
#include "platform/dde.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/trace.h"
#include "testsupport/children.h"
#include "testsupport/instance.h"
#include "testsupport/pump.h"
#include "testsupport/traces.h"
#include "testsupport/qtapplication.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCompleter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;

const auto *const app =
    ::testing::AddGlobalTestEnvironment(new quma::test::QtApplication("editor_script_gui_test"));

void pictureOf(QWidget &w, const char *name)
{
    if (const char *dir = std::getenv("QUMA_SHOTS")) {
        fs::create_directories(dir);
        w.grab().save(QString::fromUtf8(dir) + "/editor-" + name + ".png");
    }
}

class EditorAndMainProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const fs::path from = fs::path(QUMA_SOURCE_DIR) / "config" / "CONFIG";
        const fs::path to = fs::path(quma::test::instance().home) / "CONFIG";
        for (const auto &e : fs::directory_iterator(from))
            fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
        traces = new quma::test::DebugTraces;
        // One guard for the whole suite: the main program lives through all
        // of its tests.
        children = new quma::test::ChildProcesses;
        mainPid = platform::startProcess(quma::test::instance().moduleDir + "/winQUMA32", {});
        ASSERT_GT(mainPid, 0);
        ASSERT_TRUE(quma::test::pumpUntil([] { return traces->count("Leaving Show Form") > 0; }, 90000));
        // The main program serves the script channel once its start-up work
        // is done, which may take longer than an editor waits for one answer.
        // One request with a long wait: a request given up after a short
        // wait is still answered later, and that late answer would reach the
        // first test's editor (which owns the same reply mailslot then) as
        // the answer to a request of its own.
        editor::ScriptLink probe;
        ASSERT_TRUE(probe.requestMembers("WINQUMA", [] { QCoreApplication::processEvents(); }, 30000));
    }
    static void TearDownTestSuite()
    {
        if (mainPid > 0) {
            if (const platform::TargetId main = platform::bus().findWindow("TQUMAWin", ""))
                platform::bus().postMessage(main, platform::Message{0xF024, 0, 0, {}, {}});
            std::optional<int> rc;
            quma::test::pumpUntil([&] { return (rc = platform::waitProcess(mainPid, 0)).has_value(); }, 5000);
            if (!rc) {
                // Still showing the last script's end report.
                platform::terminateProcess(mainPid);
                platform::waitProcess(mainPid, 5000);
            }
        }
        delete children;
        children = nullptr;
        delete traces;
        traces = nullptr;
    }
    void SetUp() override
    {
        ASSERT_GT(mainPid, 0);
        window = std::make_unique<editor::BatchEdit>();
        window->countRunningInstances = [] { return 1; };
        // The main program in its own process answers late on a loaded
        // machine: the popup waits for it longer than for an operator.
        window->scriptMembersWaitMs = 20000;
        window->prepare({});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window->textControl()->document()->setModified(false);
        window->close();
        window.reset();
    }
    editor::CodeEdit *edit() const { return window->textControl(); }
    // The names the script popup offers as it is filtered now.
    QStringList offered() const
    {
        QStringList names;
        for (int i = 0; i < window->scriptCompleter()->completionCount(); ++i) {
            window->scriptCompleter()->setCurrentRow(i);
            names << window->scriptCompleter()->currentCompletion();
        }
        return names;
    }

    static inline quma::test::DebugTraces *traces = nullptr;
    static inline int mainPid = -1;
    static inline quma::test::ChildProcesses *children = nullptr;
    std::unique_ptr<editor::BatchEdit> window;
};

TEST_F(EditorAndMainProgram, TypingAnObjectAndADotFillsThePopupFromTheMainProgram)
{
    window->newFile(editor::Mode::VBScript);
    QAbstractItemView *popup = window->scriptCompleter()->popup();
    // Keys go to the popup while it shows (it passes them on to the text).
    const auto type = [&](const QString &keys) {
        for (const QChar ch : keys)
            QTest::keyClicks(popup->isVisible() ? static_cast<QWidget *>(popup) : edit(), QString(ch));
    };
    type("x = winQUMA");
    EXPECT_FALSE(popup->isVisible());
    type(".");
    ASSERT_TRUE(quma::test::pumpUntil([&] { return popup->isVisible(); }, 20000))
        << "no popup of winQUMA's members within 20 s";
    EXPECT_TRUE(offered().contains("Spectrum")) << offered().join(',').toStdString();
    type("Spectrum.");
    ASSERT_TRUE(quma::test::pumpUntil([&] { return popup->isVisible() && offered().contains("Comment"); }, 20000))
        << offered().join(',').toStdString();
    EXPECT_TRUE(offered().contains("Number"));
    pictureOf(*popup, "script-popup");

    // The typed letters filter the list; Tab takes the entry.
    type("Comm");
    EXPECT_EQ(offered(), QStringList{"Comment"});
    QTest::keyClick(popup, Qt::Key_Tab);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(edit()->toPlainText(), "x = winQUMA.Spectrum.Comment");

    // No root object, no request and no popup.
    QTest::keyClick(edit(), Qt::Key_Return);
    type("y.z.");
    QTest::qWait(50);
    EXPECT_FALSE(popup->isVisible());
}

// As an operator types, 60 ms a key: the keys arrive while the answer for
// "winQUMA." is still awaited, and the popup must show Spectrum's members.
TEST_F(EditorAndMainProgram, MembersOfTheObjectTypedLastShowAtTypingSpeed)
{
    window->newFile(editor::Mode::VBScript);
    QAbstractItemView *popup = window->scriptCompleter()->popup();
    const QString keys = "y = winQUMA.Spectrum.";
    for (int i = 0; i < keys.size(); ++i)
        QTimer::singleShot(60 * (i + 1), edit(), [&, ch = keys[i]] {
            QTest::keyClicks(popup->isVisible() ? static_cast<QWidget *>(popup) : edit(), QString(ch));
        });
    ASSERT_TRUE(quma::test::pumpUntil([&] { return edit()->toPlainText() == keys; }, 10000))
        << edit()->toPlainText().toStdString();
    ASSERT_TRUE(quma::test::pumpUntil([&] { return popup->isVisible() && offered().contains("Comment"); },
                                      20000))
        << offered().join(',').toStdString();
    EXPECT_FALSE(offered().contains("SpectrumWindow")) << "the root's members";
    QTest::qWait(300);
    EXPECT_TRUE(offered().contains("Comment")) << offered().join(',').toStdString();
}

TEST_F(EditorAndMainProgram, ReloadAsksTheMainProgramToReadItsMenusAgain)
{
    const QString menu = QString::fromStdString(quma::test::instance().home) + "/CONFIG/Menu.def";
    ASSERT_TRUE(window->openFile(menu));
    ASSERT_EQ(window->mode(), editor::Mode::Menu);
    QAction *reload = window->action("ReloadItem");
    ASSERT_TRUE(reload->isEnabled());
    const long before = traces->count("MSG received: F032");
    reload->trigger();
    EXPECT_TRUE(quma::test::pumpUntil([&] { return traces->count("MSG received: F032") == before + 1; }, 10000));
}

TEST_F(EditorAndMainProgram, ProcedureSavedByTheEditorRunsInTheInterpreter)
{
    window->newFile(editor::Mode::Batch);
    edit()->setPlainText("Wait 1\n\nVARIABLES");
    const QString path = QString::fromStdString(quma::test::instance().home) + "/CONFIG/EDITED.KDB";
    ASSERT_TRUE(window->saveFile(path));
    std::unique_ptr<platform::DdeClient> client;
    ASSERT_TRUE(quma::test::pumpUntil(
        [&] { return (client = platform::DdeClient::connect("winquma32", "Kordelcommand", {}, 0)) != nullptr; },
        10000));
    ASSERT_TRUE(client->execute(std::vector<std::string>{"kordel", "EDITED -p=3"}));
    const auto answer = [&] {
        client->execute(std::vector<std::string>{"ACTIVEBATCH", "3"});
        return client->request("Kordelanswer").value_or("<none>");
    };
    std::string seen;
    EXPECT_TRUE(quma::test::pumpUntil([&] { return (seen = answer()) != "NIL"; }, 20000));
    EXPECT_NE(QString::fromStdString(seen).indexOf("EDITED", 0, Qt::CaseInsensitive), -1) << seen;
    EXPECT_TRUE(quma::test::pumpUntil([&] { return answer() == "NIL"; }, 20000));
}

TEST_F(EditorAndMainProgram, SecondEditorCannotTakeTheScriptChannel)
{
    editor::BatchEdit second;
    second.countRunningInstances = [] { return 2; };
    second.newFile(editor::Mode::VBScript);
    EXPECT_FALSE(second.scriptLink().available());
    EXPECT_FALSE(second.action("ExecuteScriptButton")->isEnabled());
    window->newFile(editor::Mode::VBScript);
    EXPECT_TRUE(window->action("ExecuteScriptButton")->isEnabled());
    second.close();
}

// Last: the main program shows each script's end report in a box that
// nobody closes here.
TEST_F(EditorAndMainProgram, RunScriptRunsItInTheMainProgram)
{
    const struct {
        editor::Mode mode;
        const char *script;
        const char *comment;
    } cases[] = {
        {editor::Mode::VBScript,
         "winQUMA.Spectrum.Number = 21\nwinQUMA.Spectrum.Comment = \"from the editor\"",
         "from the editor"},
        {editor::Mode::JScript,
         "winQUMA.Spectrum.Number = 21;\nwinQUMA.Spectrum.Comment = 'from JScript';",
         "from JScript"},
    };
    for (const auto &c : cases) {
        window->newFile(c.mode);
        ASSERT_TRUE(window->scriptLink().available());
        QAction *run = window->action("ExecuteScriptButton");
        ASSERT_TRUE(run->isEnabled());
        edit()->setPlainText(QString::fromUtf8(c.script));
        run->trigger();
        char comment[256] = {};
        EXPECT_TRUE(quma::test::pumpUntil(
            [&] {
                GetSpectrumComment(21, comment);
                return std::string(comment) == c.comment;
            },
            20000))
            << comment;
    }
}

} // namespace
