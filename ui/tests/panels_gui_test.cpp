// Frame panel, lamp and the shared blink timer, rendered offscreen.
#include "ui/blinktimer.h"
#include "ui/framepanel.h"
#include "ui/ledpanel.h"
#include "ui/tests/guiapp.h"
#include "ui/wincolor.h"

#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace ui;
using ui::test::pixel;
using ui::test::render;

namespace {

class Panels : public ::testing::Test {
protected:
    void SetUp() override { ui::test::app(); }
    void TearDown() override { ui::test::settle(); }
};

} // namespace

TEST_F(Panels, FramePanelGrowsToItsSmallestSize)
{
    struct Case {
        int width, height, bevelWidth, frameWidth;
        bool bevel;
        int expectW, expectH;
    };
    const Case cases[] = {
        {.width = 10,
         .height = 40,
         .bevelWidth = 1,
         .frameWidth = 4,
         .bevel = false,
         .expectW = 16,
         .expectH = 40},
        {.width = 40,
         .height = 5,
         .bevelWidth = 1,
         .frameWidth = 4,
         .bevel = false,
         .expectW = 40,
         .expectH = 16},
        {.width = 10,
         .height = 10,
         .bevelWidth = 2,
         .frameWidth = 6,
         .bevel = true,
         .expectW = 24,
         .expectH = 24},
        {.width = 30,
         .height = 30,
         .bevelWidth = 1,
         .frameWidth = 4,
         .bevel = false,
         .expectW = 30,
         .expectH = 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        FramePanel panel;
        panel.setBevel(c.bevel);
        panel.setBevelWidth(c.bevelWidth);
        panel.setFrameWidth(c.frameWidth);
        panel.resize(c.width, c.height);
        panel.show();
        // Each paint corrects one direction; two paints settle both.
        render(panel);
        render(panel);
        EXPECT_EQ(panel.width(), c.expectW);
        EXPECT_EQ(panel.height(), c.expectH);
    }
}

TEST_F(Panels, FramePanelLayers)
{
    FramePanel panel;
    panel.resize(60, 40);
    panel.setBevel(true);
    panel.setBevelWidth(2);
    panel.setFrameWidth(4);
    panel.setFrameLine(FramePanel::FrameLine::Both);
    panel.setColor(QColor(0, 0, 255));
    panel.setFromColor(QColor(0, 200, 0));
    const QImage img = render(panel, "framepanel");
    EXPECT_EQ(pixel(img, 0, 0), QColor(Qt::black));                  // outer frame line
    EXPECT_EQ(pixel(img, 1, 1), winColor(wincolor::clBtnHighlight)); // raised bevel, top left
    EXPECT_EQ(pixel(img, 58, 38), winColor(wincolor::clBtnShadow));  // raised bevel, bottom right
    EXPECT_EQ(pixel(img, 4, 20), QColor(0, 200, 0));               // band (no gradient: FromColor)
    EXPECT_EQ(pixel(img, 7, 20), winColor(wincolor::clBtnShadow)); // sunken bevel, left
    EXPECT_EQ(pixel(img, 9, 20), QColor(Qt::black));               // inner frame line
    EXPECT_EQ(pixel(img, 30, 20), QColor(0, 0, 255));              // inner area
    EXPECT_EQ(panel.innerArea(), QRect(10, 10, 40, 20));
}

TEST_F(Panels, FramePanelGradientShadesTowardsToColor)
{
    FramePanel panel;
    panel.resize(100, 40);
    panel.setFrameWidth(10);
    panel.setGradientStyle(FramePanel::GradientStyle::Vertical);
    panel.setFromColor(QColor(0, 0, 0));
    panel.setToColor(QColor(200, 200, 200));
    const QImage img = render(panel, "framepanel_gradient");
    const QColor nearLeft = pixel(img, 1, 5);
    const QColor farRight = pixel(img, 98, 5);
    EXPECT_LT(nearLeft.red(), 10);
    EXPECT_GT(farRight.red(), 190);
}

TEST_F(Panels, FramePanelTextFillsTheInnerArea)
{
    FramePanel panel;
    panel.resize(160, 50);
    panel.setColor(Qt::white);
    panel.setText(QStringLiteral("ACQ"));
    const QImage img = render(panel, "framepanel_text");
    const QRect area = panel.innerArea();
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (pixel(img, x, y).lightness() < 100)
                ++dark;
    EXPECT_GT(dark, 100);
}

TEST_F(Panels, BlinkTimerExistsOnlyWhileAClientIsRegistered)
{
    EXPECT_EQ(BlinkTimer::find(), nullptr);
    QObject a, b;
    BlinkTimer::addClient(&a, [](QObject *, int) {});
    BlinkTimer *timer = BlinkTimer::find();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->objectName(), QStringLiteral("FPDistributedTimer"));
    EXPECT_EQ(timer->parent(), QCoreApplication::instance());
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 500);
    BlinkTimer::addClient(&a, [](QObject *, int) {}); // same owner: once
    BlinkTimer::addClient(&b, [](QObject *, int) {});
    EXPECT_EQ(timer->clientCount(), 2);
    BlinkTimer::removeClient(&a);
    EXPECT_EQ(BlinkTimer::find(), timer);
    BlinkTimer::removeClient(&b);
    EXPECT_EQ(BlinkTimer::find(), nullptr);
    QPointer<BlinkTimer> gone(timer);
    ui::test::settle();
    EXPECT_TRUE(gone.isNull());
    BlinkTimer::removeClient(&a); // no timer: nothing happens
    EXPECT_EQ(BlinkTimer::find(), nullptr);
}

TEST_F(Panels, BlinkTimerCallsInOrderWithAlternatingPhase)
{
    std::vector<std::pair<char, int>> calls;
    QObject a, b;
    BlinkTimer::addClient(&a, [&](QObject *, int ph) { calls.push_back({'a', ph}); });
    BlinkTimer::addClient(&b, [&](QObject *, int ph) { calls.push_back({'b', ph}); });
    BlinkTimer *timer = BlinkTimer::find();
    EXPECT_EQ(timer->phase(), 1);
    timer->tick();
    timer->tick();
    const std::vector<std::pair<char, int>> expected = {{'a', 1}, {'b', 1}, {'a', 0}, {'b', 0}};
    EXPECT_EQ(calls, expected);
    BlinkTimer::removeClient(&a);
    BlinkTimer::removeClient(&b);
}

TEST_F(Panels, ClientsMayLeaveOrDieInsideATick)
{
    // a removes itself, b destroys c (registered after it), d stays.
    std::vector<char> calls;
    auto a = std::make_unique<QObject>();
    auto b = std::make_unique<QObject>();
    auto c = std::make_unique<QObject>();
    auto d = std::make_unique<QObject>();
    BlinkTimer::addClient(a.get(), [&](QObject *owner, int) {
        calls.push_back('a');
        BlinkTimer::removeClient(owner);
    });
    BlinkTimer::addClient(b.get(), [&](QObject *, int) {
        calls.push_back('b');
        c.reset(); // c's owner dies without removing itself
    });
    BlinkTimer::addClient(c.get(), [&](QObject *, int) { calls.push_back('c'); });
    BlinkTimer::addClient(d.get(), [&](QObject *owner, int) {
        calls.push_back('d');
        BlinkTimer::removeClient(owner);
    });
    BlinkTimer *timer = BlinkTimer::find();
    timer->tick();
    EXPECT_EQ(calls, (std::vector<char>{'a', 'b', 'd'}));
    // The last removal inside the tick: the timer is gone for find() and is
    // deleted once the tick has returned.
    EXPECT_EQ(timer->clientCount(), 1); // c's entry went with c
    BlinkTimer::removeClient(b.get());
    EXPECT_EQ(BlinkTimer::find(), nullptr);
}

TEST_F(Panels, CheckedFlashingLampAlternatesEveryTick)
{
    LedPanel led;
    led.setStyle(LedPanel::Style::Rectangle);
    led.setColorOn(QColor(255, 0, 0));
    led.setColorOff(QColor(128, 0, 0));
    led.setFlashing(true);
    const QPoint centre(20, 20);
    EXPECT_EQ(BlinkTimer::find(), nullptr); // flashing but off: no timer
    EXPECT_EQ(pixel(render(led), centre.x(), centre.y()), QColor(128, 0, 0));

    led.setChecked(true);
    BlinkTimer *timer = BlinkTimer::find();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_EQ(pixel(render(led, "led_on"), centre.x(), centre.y()), QColor(255, 0, 0));
    const QColor expected[] = {QColor(255, 0, 0), QColor(128, 0, 0), QColor(255, 0, 0),
                               QColor(128, 0, 0)};
    for (const QColor &e : expected) {
        timer->tick();
        EXPECT_EQ(pixel(render(led), centre.x(), centre.y()), e);
    }

    led.setChecked(false); // off: back to the off colour, leaves the timer
    EXPECT_EQ(BlinkTimer::find(), nullptr);
    EXPECT_EQ(pixel(render(led), centre.x(), centre.y()), QColor(128, 0, 0));
}

TEST_F(Panels, DestroyedLampLeavesTheTimer)
{
    auto led = std::make_unique<LedPanel>();
    led->setFlashing(true);
    led->setChecked(true);
    ASSERT_NE(BlinkTimer::find(), nullptr);
    led.reset();
    EXPECT_EQ(BlinkTimer::find(), nullptr);
}

TEST_F(Panels, LampShapesAndStates)
{
    struct Case {
        LedPanel::Style style;
        bool checked, enabled;
        QPoint inside;  // a point inside the lamp
        QPoint outside; // a point of the panel beside the lamp
        QColor expected;
        const char *shot;
    };
    const QColor on(0, 255, 0), off(0, 64, 0), grey(128, 128, 128);
    const QColor face = winColor(wincolor::clBtnFace);
    const Case cases[] = {
        {.style = LedPanel::Style::ArrowLeft,
         .checked = true,
         .enabled = true,
         .inside = {28, 20},
         .outside = {10, 8},
         .expected = on,
         .shot = "led_arrowleft"},
        {.style = LedPanel::Style::ArrowRight,
         .checked = true,
         .enabled = true,
         .inside = {12, 20},
         .outside = {30, 8},
         .expected = on,
         .shot = "led_arrowright"},
        {.style = LedPanel::Style::ArrowUp,
         .checked = false,
         .enabled = true,
         .inside = {20, 28},
         .outside = {8, 10},
         .expected = off,
         .shot = "led_arrowup"},
        {.style = LedPanel::Style::ArrowDown,
         .checked = true,
         .enabled = true,
         .inside = {20, 12},
         .outside = {8, 30},
         .expected = on,
         .shot = "led_arrowdown"},
        {.style = LedPanel::Style::Circle,
         .checked = true,
         .enabled = true,
         .inside = {20, 20},
         .outside = {7, 7},
         .expected = on,
         .shot = "led_circle"},
        {.style = LedPanel::Style::Rectangle,
         .checked = true,
         .enabled = false,
         .inside = {20, 20},
         .outside = {3, 3},
         .expected = grey,
         .shot = "led_disabled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shot);
        LedPanel led;
        led.setColorOn(on);
        led.setColorOff(off);
        led.setStyle(c.style);
        led.setChecked(c.checked);
        led.setEnabled(c.enabled);
        const QImage img = render(led, c.shot);
        EXPECT_EQ(pixel(img, c.inside.x(), c.inside.y()), c.expected);
        EXPECT_EQ(pixel(img, c.outside.x(), c.outside.y()), face);
    }
}
