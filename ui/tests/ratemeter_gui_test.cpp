// The rate meter: scale, labels, suffix, alarms, blinking and damping.
#include "ui/blinktimer.h"
#include "ui/ratemeter.h"
#include "ui/tests/guiapp.h"
#include "ui/valuestepper.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

using namespace ui;
using ui::test::pixel;
using ui::test::render;

namespace {

class Meter : public ::testing::Test {
protected:
    void SetUp() override { ui::test::app(); }
    void TearDown() override { ui::test::settle(); }
};

// Pixels of exactly this colour inside the widget.
int countColour(const QImage &img, const QColor &c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (QColor(img.pixel(x, y)) == c)
                ++n;
    return n;
}

// The x of the pointer's column: the first column holding pointer pixels.
int pointerX(const QImage &img, const QColor &c)
{
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (QColor(img.pixel(x, y)) == c)
                return x;
    return -1;
}

} // namespace

TEST(ScaleStep, MajorAndMinorSteps)
{
    struct Case {
        double span, major, minor;
    };
    const Case cases[] = {
        {.span = 2500, .major = 500, .minor = 100}, {.span = 10, .major = 2, .minor = 0.4},
        {.span = 1, .major = 0.2, .minor = 0.04},   {.span = 4, .major = 1, .minor = 0.2},
        {.span = 80, .major = 20, .minor = 4},      {.span = 2e6, .major = 5e5, .minor = 1e5},
        {.span = 0, .major = 0.2, .minor = 0.04}, // taken as 1
        {.span = -7, .major = 0.2, .minor = 0.04},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.span);
        const ScaleStep s = scaleStep(c.span);
        EXPECT_DOUBLE_EQ(s.major, c.major);
        EXPECT_DOUBLE_EQ(s.minor, c.minor);
    }
    // Every span, however odd, gives a finite positive step.
    for (double span : {1e-300, 4.9e-324, 1e300, std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::infinity(), std::nan("")}) {
        const ScaleStep s = scaleStep(span);
        EXPECT_TRUE(std::isfinite(s.major) && s.major > 0) << span;
    }
}

TEST_F(Meter, ScaleOf0To2500)
{
    RateMeter m;
    m.setMaxValue(2500);
    EXPECT_EQ(m.scaleExponent(), 3);
    EXPECT_EQ(m.captionSuffix(), QStringLiteral(" x1000"));
    QStringList labels;
    QVector<double> majors;
    int minors = 0;
    for (const RateMeter::Tick &t : m.ticks()) {
        if (t.major) {
            labels << t.label;
            majors << t.value;
        } else {
            ++minors;
        }
    }
    EXPECT_EQ(labels, (QStringList{"0.00", "0.50", "1.00", "1.50", "2.00", "2.50"}));
    EXPECT_EQ(majors, (QVector<double>{0, 500, 1000, 1500, 2000, 2500}));
    EXPECT_EQ(minors, 20);

    // The caption carries the suffix.
    m.resize(220, 90);
    m.setColor(Qt::white);
    m.setCaption(QStringLiteral("cps"));
    m.setValue(1200);
    const QImage img = render(m, "ratemeter_x1000");
    int dark = 0; // caption pixels in the band under the scale
    const QRect area = m.innerArea();
    for (int y = area.bottom() - 12; y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            dark += pixel(img, x, y).lightness() < 100;
    EXPECT_GT(dark, 30);
}

TEST_F(Meter, ExponentAndSuffixByMaximum)
{
    struct Case {
        double max;
        int exponent;
        const char *suffix;
        const char *firstLabel;
    };
    const Case cases[] = {
        {.max = 10, .exponent = 0, .suffix = "", .firstLabel = "0"},
        {.max = 9, .exponent = 0, .suffix = "", .firstLabel = "0.0"},
        {.max = 999, .exponent = 0, .suffix = "", .firstLabel = "0"},
        {.max = 1000, .exponent = 3, .suffix = " x1000", .firstLabel = "0.00"},
        {.max = 2e6, .exponent = 6, .suffix = " x1E6", .firstLabel = "0.00"},
        {.max = 5e9, .exponent = 9, .suffix = " x1E9", .firstLabel = "0.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.max);
        RateMeter m;
        m.setMaxValue(c.max);
        EXPECT_EQ(m.scaleExponent(), c.exponent);
        EXPECT_EQ(m.captionSuffix(), QString::fromLatin1(c.suffix));
        ASSERT_FALSE(m.ticks().isEmpty());
        EXPECT_EQ(m.ticks().front().label, QString::fromLatin1(c.firstLabel));
    }
}

TEST_F(Meter, RangeIsAtLeastOneUnitAndRefusesNonFiniteValues)
{
    RateMeter m;
    m.setMaxValue(0.5);
    EXPECT_EQ(m.maxValue(), 1);
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double v : bad) {
        EXPECT_FALSE(m.setMinValue(v));
        EXPECT_FALSE(m.setMaxValue(v));
        EXPECT_FALSE(m.setValue(v));
        EXPECT_FALSE(m.setLowAlarm(v));
    }
    EXPECT_EQ(m.minValue(), 0);
    EXPECT_EQ(m.maxValue(), 1);
    EXPECT_EQ(m.value(), 0);
    // A span that would overflow is refused as well.
    m.setMinValue(-1e308);
    EXPECT_FALSE(m.setMaxValue(1e308));
}

TEST_F(Meter, HugeAndCloseRangesStillPaint)
{
    // Values where adding the minor step no longer moves the tick: the walk
    // ends instead of hanging.
    RateMeter m;
    m.resize(200, 80);
    m.setMaxValue(1e300);
    m.setMinValue(1e300 - 1);
    (void)render(m);
    EXPECT_LE(m.ticks().size(), 2000);
    m.setMaxValue(1.7e308);
    m.setMinValue(0);
    (void)render(m);
    EXPECT_FALSE(m.ticks().isEmpty());
}

TEST_F(Meter, PointerFollowsTheValueAndRestsAtTheEnds)
{
    RateMeter m;
    m.resize(200, 80);
    m.setColor(Qt::white);
    m.setPointerColor(QColor(0, 0, 255));
    m.setValue(0);
    const int atMin = pointerX(render(m), QColor(0, 0, 255));
    m.setValue(5);
    const int atMid = pointerX(render(m, "ratemeter_mid"), QColor(0, 0, 255));
    m.setValue(10);
    const int atMax = pointerX(render(m), QColor(0, 0, 255));
    EXPECT_LT(atMin, atMid);
    EXPECT_LT(atMid, atMax);
    EXPECT_NEAR(atMid - atMin, atMax - atMid, 2);
    m.setValue(25); // above the scale: the pointer rests at the maximum
    EXPECT_EQ(m.value(), 10);
    EXPECT_EQ(m.rawValue(), 25);
    EXPECT_EQ(pointerX(render(m), QColor(0, 0, 255)), atMax);
}

TEST_F(Meter, PointerBlinksOutsideTheScale)
{
    RateMeter m;
    m.resize(200, 80);
    m.setPointerColor(QColor(0, 0, 255));
    m.setPointerBlinkColor(QColor(0, 0, 100));
    m.setValue(5);
    EXPECT_EQ(BlinkTimer::find(), nullptr);
    m.setValue(12);
    BlinkTimer *timer = BlinkTimer::find();
    ASSERT_NE(timer, nullptr);
    timer->tick(); // phase 1: bright
    EXPECT_EQ(m.currentPointerColor(), QColor(0, 0, 255));
    timer->tick(); // phase 0: dark
    EXPECT_EQ(m.currentPointerColor(), QColor(0, 0, 100));
    EXPECT_GT(countColour(render(m, "ratemeter_blink"), QColor(0, 0, 100)), 10);
    timer->tick();
    EXPECT_EQ(m.currentPointerColor(), QColor(0, 0, 255));
    m.setValue(7); // back on the scale: no more blinking
    EXPECT_EQ(BlinkTimer::find(), nullptr);
    EXPECT_EQ(m.currentPointerColor(), QColor(0, 0, 255));
}

TEST_F(Meter, LowAlarmOnAndOffWithReset)
{
    // The battery meter of the hardware setup: 5..9 V, low 5.9, high 8.4.
    RateMeter m;
    m.setMinValue(5);
    m.setMaxValue(9);
    m.setLowAlarm(5.9);
    m.setHighAlarm(8.4);
    m.setValue(7);
    m.setEnableLowAlarm(true);
    m.setEnableHighAlarm(true);
    m.setDisplayAlarmBar(true);
    m.setCaption(QStringLiteral("V"));
    m.resize(180, 70);
    (void)render(m, "ratemeter_battery");
    QSignalSpy low(&m, &RateMeter::lowAlarmSwitched);
    QSignalSpy high(&m, &RateMeter::highAlarmSwitched);
    QSignalSpy reset(&m, &RateMeter::alarmsReset);

    struct Step {
        double value;
        bool low, high;
        int lowSignals, highSignals, resets;
    };
    const Step steps[] = {
        {.value = 5.9,
         .low = false,
         .high = false,
         .lowSignals = 0,
         .highSignals = 0,
         .resets = 0}, // the level is no alarm
        {.value = 5.5, .low = true, .high = false, .lowSignals = 1, .highSignals = 0, .resets = 0},
        {.value = 5.4, .low = true, .high = false, .lowSignals = 1, .highSignals = 0, .resets = 0},
        {.value = 6.0, .low = false, .high = false, .lowSignals = 2, .highSignals = 0, .resets = 1},
        {.value = 8.4, .low = false, .high = false, .lowSignals = 2, .highSignals = 0, .resets = 1},
        {.value = 8.5, .low = false, .high = true, .lowSignals = 2, .highSignals = 1, .resets = 1},
        {.value = 4.0,
         .low = true,
         .high = false,
         .lowSignals = 3,
         .highSignals = 2,
         .resets = 1}, // high clears while low is set: no reset
        {.value = 7.0, .low = false, .high = false, .lowSignals = 4, .highSignals = 2, .resets = 2},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.value);
        m.setValue(s.value);
        EXPECT_EQ(m.lowAlarmSet(), s.low);
        EXPECT_EQ(m.highAlarmSet(), s.high);
        EXPECT_EQ(low.count(), s.lowSignals);
        EXPECT_EQ(high.count(), s.highSignals);
        EXPECT_EQ(reset.count(), s.resets);
    }
    EXPECT_EQ(low.at(0).at(0).toBool(), true);
    EXPECT_EQ(low.at(1).at(0).toBool(), false);
}

TEST_F(Meter, AlarmsFollowTheReadingNotTheScale)
{
    RateMeter m; // 0..10
    m.setHighAlarm(12);
    m.setEnableHighAlarm(true);
    QSignalSpy high(&m, &RateMeter::highAlarmSwitched);
    m.setValue(13); // shown at 10, but the reading is above 12
    EXPECT_TRUE(m.highAlarmSet());
    m.setValue(11); // still shown at 10: nothing changes, not even alarms
    EXPECT_TRUE(m.highAlarmSet());
    EXPECT_EQ(high.count(), 1);
    // Disabling a set level clears it with its signal and no reset.
    QSignalSpy reset(&m, &RateMeter::alarmsReset);
    m.setEnableHighAlarm(false);
    EXPECT_FALSE(m.highAlarmSet());
    EXPECT_EQ(high.count(), 2);
    EXPECT_EQ(reset.count(), 0);
}

TEST_F(Meter, MediumResetOnlyWhenNoOtherIsSet)
{
    RateMeter m;
    m.setMaxValue(100);
    m.setMediumAlarm(50);
    m.setHighAlarm(80);
    m.setEnableMediumAlarm(true);
    m.setEnableHighAlarm(true);
    QSignalSpy reset(&m, &RateMeter::alarmsReset);
    m.setValue(90);
    EXPECT_TRUE(m.mediumAlarmSet() && m.highAlarmSet());
    m.setValue(60); // high clears, medium still set
    EXPECT_EQ(reset.count(), 0);
    m.setValue(40); // medium clears, none left
    EXPECT_EQ(reset.count(), 1);
}

TEST_F(Meter, AlarmBands)
{
    RateMeter m;
    m.resize(220, 80);
    m.setColor(Qt::white);
    m.setMaxValue(100);
    m.setLowAlarm(20);
    m.setMediumAlarm(60);
    m.setHighAlarm(80);
    m.setEnableLowAlarm(true);
    m.setEnableMediumAlarm(true);
    m.setEnableHighAlarm(true);
    m.setDisplayAlarmBar(true);
    m.setValue(50);
    m.setCaption(QStringLiteral("cps"));
    const QImage img = render(m, "ratemeter_bands");
    const int yellow = countColour(img, QColor(255, 255, 0));
    const int lime = countColour(img, QColor(0, 255, 0));
    const int orange = countColour(img, QColor(255, 160, 0));
    EXPECT_GT(yellow, 20);
    EXPECT_GT(lime, yellow); // 20..60 is twice 0..20
    EXPECT_GT(orange, 20);
    // Left of the pointer: yellow, then lime; right: orange, then red.
    const int px = pointerX(img, QColor(255, 0, 0));
    int firstYellow = pointerX(img, QColor(255, 255, 0));
    int firstOrange = pointerX(img, QColor(255, 160, 0));
    EXPECT_LT(firstYellow, px);
    EXPECT_GT(firstOrange, px);
}

TEST_F(Meter, VerticalMeterRenders)
{
    RateMeter m;
    m.setOrientation(RateMeter::Orientation::Vertical);
    m.resize(80, 200);
    m.setColor(Qt::white);
    m.setPointerColor(QColor(0, 0, 255));
    m.setTitle(QStringLiteral("Temp"));
    m.setMaxValue(80);
    m.setHighAlarm(60);
    m.setEnableHighAlarm(true);
    m.setDisplayAlarmBar(true);
    m.setValue(40);
    const QImage img = render(m, "ratemeter_vertical");
    EXPECT_GT(countColour(img, QColor(0, 0, 255)), 5);
    EXPECT_GT(countColour(img, QColor(255, 0, 0)), 5); // the high band
}

TEST_F(Meter, ScaleAutoSizeShrinksLabelsThatStickOut)
{
    // The scale font starts at a tenth of the inner width and shrinks by the
    // largest fraction by which a label sticks out; caption and title take
    // two thirds of it.
    RateMeter m; // 150 x 60, inner area 134 wide
    m.setColor(Qt::white);
    m.setMaxValue(2500);
    m.setCaption(QStringLiteral("cps"));
    m.setEnableScaleAutoSize(true);
    (void)render(m, "ratemeter_autosize");
    const int start = m.innerArea().width() / 10;
    const int size = m.scaleFont().pointSize();
    EXPECT_GE(size, 1);
    EXPECT_LT(size, start);
    EXPECT_EQ(m.captionFont().pointSize(), std::max(1, size * 2 / 3));
    EXPECT_EQ(m.titleFont().pointSize(), std::max(1, size * 2 / 3));
}

TEST_F(Meter, DampedMoveTakes200StepsAndAlarmsAtTheFirst)
{
    RateMeter m;
    m.setDamping(100);
    m.setHighAlarm(5);
    m.setEnableHighAlarm(true);
    m.setValue(10);
    ValueStepper *s = m.stepper();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isRunning());
    EXPECT_EQ(s->delay(), 100);
    EXPECT_EQ(m.value(), 0);
    int steps = 0;
    while (s->isRunning() && steps < 1000) {
        s->step();
        ++steps;
        if (steps == 1) {
            EXPECT_TRUE(m.highAlarmSet());
            EXPECT_NEAR(m.value(), 0.05, 1e-12);
        }
    }
    EXPECT_EQ(steps, 200);
    EXPECT_EQ(m.value(), 10);
    // A new reading during a move turns it round.
    m.setValue(0);
    for (int i = 0; i < 10; ++i)
        s->step();
    m.setValue(10);
    EXPECT_GT(s->goal(), 9.99);
    s->step();
    EXPECT_NEAR(m.value(), 9.55, 1e-9);
}

TEST_F(Meter, DampingIsCappedAt500)
{
    RateMeter m;
    m.setDamping(2000);
    EXPECT_EQ(m.damping(), 500);
}

TEST_F(Meter, MeterDestroyedDuringADampedMoveGetsNoStep)
{
    auto m = std::make_unique<RateMeter>();
    m->setDamping(1);
    m->setValue(10);
    QPointer<ValueStepper> s(m->stepper());
    ASSERT_TRUE(s);
    m.reset();
    EXPECT_TRUE(s.isNull());
    QTest::qWait(20); // would have run the timer several times
}

TEST_F(Meter, AlarmHandlerMayDestroyTheMeter)
{
    auto *m = new RateMeter;
    m->setLowAlarm(5);
    m->setEnableLowAlarm(true);
    m->setValue(8);
    QPointer<RateMeter> guard(m);
    QObject::connect(m, &RateMeter::lowAlarmSwitched, [m](bool) { delete m; });
    m->setValue(2);
    EXPECT_TRUE(guard.isNull());
}
