// Kept places brought back onto the screen, on the offscreen screen.
#include "ui/screenplace.h"
#include "ui/tests/guiapp.h"

#include <QElapsedTimer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ScreenPlace : public ui::test::WidgetTest {};

// Processes events until cond holds or about a second passed.
template <typename F>
bool settleUntil(F cond)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

} // namespace

TEST_F(ScreenPlace, ClampedPlacesKeepTheTitleBarWithinReach)
{
    const QRect area(0, 30, 1000, 700); // a panel above the windows
    struct Case {
        QPoint wanted;
        QSize frame;
        QPoint expected;
    };
    const Case cases[] = {
        {.wanted = {100, 100}, .frame = {300, 200}, .expected = {100, 100}},
        // Partly below the area, the title bar still in reach: kept.
        {.wanted = {100, 650}, .frame = {300, 200}, .expected = {100, 650}},
        // Title bar above the area, or no piece of it left to grab.
        {.wanted = {100, 10}, .frame = {300, 200}, .expected = {100, 30}},
        {.wanted = {990, 100}, .frame = {300, 200}, .expected = {700, 100}},
        {.wanted = {100, 720}, .frame = {300, 200}, .expected = {100, 530}},
        // Taller than the area: its top at the area's top.
        {.wanted = {100, -200}, .frame = {300, 900}, .expected = {100, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.wanted.y());
        EXPECT_EQ(ui::clampedPlace(c.wanted, c.frame, area), c.expected);
    }
}

// A placed window that grows after its show (a dialog laying out the pages
// of its device) and is pushed up by the window system comes back with its
// title bar on the screen; a drag by the operator alone is left as it is.
TEST_F(ScreenPlace, AGrownWindowPushedAboveTheScreenComesBack)
{
    QWidget w;
    w.resize(200, 100);
    ui::moveOnScreen(&w, {20, 40});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect area = w.screen()->availableGeometry();
    ASSERT_TRUE(settleUntil([&] { return w.frameGeometry().topLeft() == QPoint(20, 40); }));

    w.move(20, area.top() + 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.frameGeometry().top(), area.top() + 60);

    w.resize(200, area.height() + 50);
    w.move(20, area.top() - 120);
    EXPECT_TRUE(settleUntil([&] { return w.frameGeometry().top() == area.top(); }))
        << w.frameGeometry().top();
    EXPECT_EQ(w.frameGeometry().left(), 20);
}

// A window that grows past the right or bottom edge of the screen (a dialog
// that lays out another device's pages) moves back just as far as its whole
// frame needs; a window that shrinks, or one the operator drags partly off
// the screen, stays where it is.
TEST_F(ScreenPlace, AWindowThatGrowsPastAnEdgeComesBackWhole)
{
    QWidget w;
    w.resize(200, 100);
    ui::moveOnScreen(&w, {20, 40});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QRect area = w.screen()->availableGeometry();
    ASSERT_TRUE(settleUntil([&] { return w.frameGeometry().topLeft() == QPoint(20, 40); }));
    const int margin = w.frameGeometry().width() - w.width();

    w.move(area.right() - 250, area.bottom() - 150);
    ASSERT_TRUE(settleUntil([&] { return w.frameGeometry().left() == area.right() - 250; }));
    w.resize(400, 300);
    EXPECT_TRUE(settleUntil([&] { return area.contains(w.frameGeometry()); }))
        << w.frameGeometry().x() << "," << w.frameGeometry().y();
    EXPECT_EQ(w.frameGeometry().right(), area.right());
    EXPECT_EQ(w.frameGeometry().bottom(), area.bottom());

    // Smaller again, then dragged partly past the edge: left there.
    w.resize(200, 100);
    w.move(area.right() - 100 - margin, area.top() + 60);
    QCoreApplication::processEvents();
    settleUntil([] { return false; });
    EXPECT_EQ(w.frameGeometry().left(), area.right() - 100 - margin);
}
