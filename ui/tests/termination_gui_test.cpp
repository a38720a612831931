// A termination signal closes the windows as their close buttons do; a
// window whose close the operator refuses keeps the program running, also
// past the bound that ends a program whose close hangs, and the next signal
// asks again.
#include "ui/termination.h"
#include "ui/tests/guiapp.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <csignal>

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

} // namespace termination_test
