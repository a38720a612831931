// The core library's message window as the main program shows it: the
// library's layout and language texts, buttons by mouse and keyboard, the
// status window's running bar and the count-down on the fake clock.
#include "shellfixture.h"

#include "app/shell/msgwindowview.h"
#include "include/Qumaint32.h"
#include "platform/clock.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

using namespace shelltest;

namespace {

shell::MessageWindow *shownWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<shell::MessageWindow *>(w); m && m->isVisible())
            return m;
    return nullptr;
}

} // namespace

TEST_F(ShellTest, MessageWindowQuestionAnsweredByMouseAndKeyboard)
{
    shell::QumaWin &w = start();
    w.show();
    pump(20);

    struct Case {
        const char *name;
        std::function<void(shell::MessageWindow &)> answer;
        int result;
    };
    const std::vector<Case> cases = {
        {"click No",
         [](shell::MessageWindow &m) { QTest::mouseClick(m.button(1), Qt::LeftButton); }, 1},
        {"click Cancel",
         [](shell::MessageWindow &m) { QTest::mouseClick(m.button(2), Qt::LeftButton); }, 2},
        {"Enter takes Yes", [](shell::MessageWindow &m) { QTest::keyClick(&m, Qt::Key_Return); },
         0},
        {"Escape takes Cancel",
         [](shell::MessageWindow &m) { QTest::keyClick(&m, Qt::Key_Escape); }, 2},
        {"Tab to No, Space",
         [](shell::MessageWindow &) {
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
         },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShowQuestion("Overwrite the spectrum file?");
        pump();
        shell::MessageWindow *m = shownWindow();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->windowTitle().toStdString(), "Kordel Question");
        EXPECT_EQ(m->button(0)->text().toStdString(), "&Yes");
        EXPECT_EQ(m->button(1)->text().toStdString(), "&No");
        EXPECT_EQ(m->button(2)->text().toStdString(), "&Cancel");
        for (int b = 0; b < 3; ++b)
            EXPECT_TRUE(m->button(b)->isVisible());
        EXPECT_FALSE(m->bar()->isVisible());
        // Yes right, No left of it, Cancel left of No.
        EXPECT_GT(m->button(0)->x(), m->button(1)->x());
        EXPECT_GT(m->button(1)->x(), m->button(2)->x());
        EXPECT_EQ(ReturnMsgResult(), -1);
        QApplication::setActiveWindow(m);
        ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == m; }, 2000));
        c.answer(*m);
        EXPECT_EQ(ReturnMsgResult(), c.result);
        pump();
        EXPECT_EQ(shownWindow(), nullptr);
        EXPECT_EQ(ReturnMsgResult(), 0); // freed
    }
}

TEST_F(ShellTest, MessageWindowErrorDrawnWithItsText)
{
    shell::QumaWin &w = start();
    w.show();
    pump(20);
    ShowDllError(reinterpret_cast<const unsigned char *>("\x17Port 3 does not answer."));
    pump();
    shell::MessageWindow *m = shownWindow();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->windowTitle().toStdString(), "QUMAINT Error");
    EXPECT_EQ(m->findChild<QLabel *>("MsgPanel")->text().toStdString(), "Port 3 does not answer.");
    EXPECT_FALSE(m->button(1)->isVisible());
    EXPECT_TRUE(m->button(0)->isVisible());
    // The window is as wide as its text needs and keeps the OK button inside.
    const QRect ok = m->button(0)->geometry();
    EXPECT_LE(ok.right(), m->width());
    const QImage image = m->grab().toImage();
    image.save(
        QString::fromStdString(quma::test::instance().moduleDir + "/shell_message_window.png"));
    // White top panel with dark text pixels in the text panel.
    const QRect text = m->findChild<QLabel *>("MsgPanel")->geometry();
    int dark = 0, white = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            dark += c.lightness() < 100;
            white += c == Qt::white;
        }
    EXPECT_GT(dark, 30);
    EXPECT_GT(white, text.width() * text.height() / 2);
    QApplication::setActiveWindow(m);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == m; }, 2000));
    ASSERT_TRUE(m->button(0)->hasFocus());
    QTest::keyClick(m->button(0), Qt::Key_Space);
    EXPECT_EQ(ReturnMsgResult(), 0);
    pump();
    EXPECT_EQ(shownWindow(), nullptr);
}

TEST_F(ShellTest, MessageWindowStatusAndCountdown)
{
    shell::QumaWin &w = start();
    w.show();
    pump(20);
    platform::ScopedFakeClock clock;

    // The status window has no buttons, a running bar and the hourglass.
    ShowStatus("Reading the register set");
    pump();
    shell::MessageWindow *m = shownWindow();
    ASSERT_NE(m, nullptr);
    for (int b = 0; b < 3; ++b)
        EXPECT_FALSE(m->button(b)->isVisible());
    EXPECT_TRUE(m->bar()->isVisible());
    EXPECT_EQ(m->bar()->maximum(), 20);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QTest::keyClick(m, Qt::Key_Escape); // cannot close it
    EXPECT_EQ(ReturnMsgResult(), -1);
    HideStatus();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ReturnMsgResult(), -1); // closed by the program, not answered
    pump();
    EXPECT_EQ(shownWindow(), nullptr);

    // A message of 2 s counts down and closes itself.
    ShowMessage("Sample changer moves", 2);
    pump();
    m = shownWindow();
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->button(0)->isVisible());
    EXPECT_TRUE(m->bar()->isVisible());
    EXPECT_EQ(m->bar()->maximum(), 2000);
    clock->advanceMs(500);
    EXPECT_EQ(MessageWindowCountdownPosition(), 500);
    EXPECT_EQ(ReturnMsgResult(), -1);
    clock->advanceMs(1600);
    EXPECT_EQ(MessageWindowCountdownPosition(), 2000);
    EXPECT_EQ(ReturnMsgResult(), -1); // the count-down's close leaves the answer open once
    EXPECT_EQ(ReturnMsgResult(), 0);
    pump();
    EXPECT_EQ(shownWindow(), nullptr);
}
