// A termination signal closes the windows as their close buttons do; a
// window whose close the operator refuses keeps the program running, also
// past the bound that ends a program whose close hangs, and the next signal
// asks again. A question that was open does not hold the end, also one
// without an answer to escape with, which refuses its close box. The program
// that ends runs as a child of the test.
#include "ui/termination.h"
#include "ui/tests/guiapp.h"

#include "platform/process.h"
#include "testsupport/children.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdlib>

namespace termination_test {

class Refusing : public QWidget {
public:
    int asked = 0;
    bool refuse = true;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++asked;
        if (refuse)
            event->ignore();
        else
            event->accept();
    }
};

// Runs an event loop for limitMs; false when something ended it before.
bool loopRunsFor(int limitMs)
{
    QEventLoop loop;
    bool ranOut = false;
    QTimer::singleShot(limitMs, &loop, [&] {
        ranOut = true;
        loop.quit();
    });
    loop.exec();
    return ranOut;
}

class EndOnTerminationSignals : public ui::test::WidgetTest {};

TEST_F(EndOnTerminationSignals, ARefusedCloseKeepsTheProgramRunning)
{
    Refusing window;
    window.show();
    ui::endOnTerminationSignals(1);
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const int before = window.asked;
        ASSERT_EQ(std::raise(signal), 0);
        // Three times the bound: a program ending would have gone by then,
        // this one still runs its loop.
        EXPECT_TRUE(loopRunsFor(3000)) << "the event loop was ended";
        EXPECT_EQ(window.asked, before + 1) << "the window was not asked to close";
        EXPECT_TRUE(window.isVisible());
    }
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        std::signal(s, SIG_DFL);
    window.refuse = false;
    window.close();
}

TEST_F(EndOnTerminationSignals, AnOpenQuestionDoesNotHoldTheEnd)
{
    quma::test::ChildProcesses children;
    if (std::getenv("QUMA_TEST_CHILD"))
        GTEST_SKIP() << "parent side";
    ::setenv("QUMA_TEST_CHILD", "1", 1);
    const int pid = platform::startProcess(
        "/proc/self/exe", {"--gtest_filter=EndOnTerminationSignals.ChildWithAQuestionOpen"});
    ::unsetenv("QUMA_TEST_CHILD");
    ASSERT_GT(pid, 0);
    // The child's own bound is 60 s: an end held by the question is seen
    // well before it, and fails here.
    EXPECT_EQ(platform::waitProcess(pid, 30000), std::optional<int>(0))
        << "the child with a question open did not end on SIGTERM";
}

TEST_F(EndOnTerminationSignals, ChildWithAQuestionOpen)
{
    if (!std::getenv("QUMA_TEST_CHILD"))
        GTEST_SKIP() << "runs as the child of AnOpenQuestionDoesNotHoldTheEnd";
    Refusing window;
    window.refuse = false;
    window.show();
    ui::endOnTerminationSignals(60);
    // Two answers, neither one to escape with: the box refuses its close box.
    QMessageBox question(QMessageBox::Question, "Question", "Retry?", QMessageBox::NoButton,
                         &window);
    question.addButton("Retry", QMessageBox::AcceptRole);
    question.addButton("Ignore", QMessageBox::AcceptRole);
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    question.exec();
    EXPECT_EQ(window.asked, 1) << "the window was not closed";
    EXPECT_FALSE(window.isVisible());
}

} // namespace termination_test
