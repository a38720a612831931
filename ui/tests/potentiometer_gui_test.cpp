// The knob: divisions, mouse angles, damping, value field and locale.
#include "ui/potentiometer.h"
#include "ui/tests/guiapp.h"
#include "ui/valuestepper.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

using namespace ui;
using ui::test::render;

namespace {

class Knob : public ui::test::WidgetTest {
protected:
    void SetUp() override
    {
        ui::test::app();
        knob.show();
    }
    void TearDown() override { ui::test::settle(); }
    Potentiometer knob;
};

} // namespace

TEST_F(Knob, DivisionsOf0To10)
{
    QVector<double> majors, minors;
    QStringList labels;
    for (const Potentiometer::Tick &t : knob.ticks()) {
        if (t.major) {
            majors << t.value;
            labels << t.label;
        } else {
            minors << t.value;
        }
    }
    EXPECT_EQ(majors, (QVector<double>{0, 2.5, 5, 7.5, 10}));
    EXPECT_EQ(minors, (QVector<double>{1.25, 3.75, 6.25, 8.75}));
    EXPECT_EQ(labels, (QStringList{"0", "3", "5", "8", "10"})); // "%.0f", halves away from zero
}

TEST_F(Knob, DivisionsOfOtherRanges)
{
    struct Case {
        double min, max;
        int majors;       // divisions + 1
        const char *last; // label of the maximum
    };
    const Case cases[] = {
        {.min = 0, .max = 9, .majors = 4, .last = "9.0"},    // thirds
        {.min = 0, .max = 100, .majors = 5, .last = "100"},  // quarters
        {.min = -1, .max = 1, .majors = 5, .last = "1.00"},  // 2000 / 4
        {.min = 0, .max = 0.5, .majors = 5, .last = "1.00"}, // widened to one unit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.max);
        knob.setRange(c.max, c.min);
        int majors = 0;
        QString last;
        for (const Potentiometer::Tick &t : knob.ticks())
            if (t.major) {
                ++majors;
                last = t.label;
            }
        EXPECT_EQ(majors, c.majors);
        EXPECT_EQ(last, QString::fromLatin1(c.last));
    }
}

TEST_F(Knob, MouseAngles)
{
    knob.setRange(10, 0);
    (void)render(knob);
    const QPoint c = knob.centre();
    const int r = knob.scaleDiameter() / 2;
    struct Case {
        QPoint offset;
        double value;
    };
    const Case cases[] = {
        {.offset = {0, r}, .value = 0},         // straight below: the minimum
        {.offset = {0, -r}, .value = 5},        // the top: the middle
        {.offset = {-r, r}, .value = 0},        // lower left
        {.offset = {r, r}, .value = 10},        // lower right
        {.offset = {-r, 0}, .value = 10.0 / 6}, // left: 45 degrees past the start
        {.offset = {r, 0}, .value = 10 - 10.0 / 6},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.value);
        EXPECT_NEAR(knob.valueAt(c + k.offset), k.value, 1e-9);
    }
    knob.setValue(5);
    QSignalSpy changed(&knob, &Potentiometer::valueChanged);
    QTest::mouseClick(&knob, Qt::LeftButton, {}, c + QPoint(0, r / 2));
    EXPECT_EQ(knob.value(), 0);
    EXPECT_EQ(changed.count(), 1);
    QTest::mouseClick(&knob, Qt::LeftButton, {}, c + QPoint(0, -r / 2));
    EXPECT_NEAR(knob.value(), 5, 1e-9);
}

TEST_F(Knob, PointerIsDrawnAtTheValue)
{
    knob.setPointerColor(QColor(0, 0, 255));
    knob.setButtonColor(QColor(200, 200, 200));
    knob.setValue(5); // pointer straight up
    const QImage img = render(knob, "potentiometer");
    const QPoint c = knob.centre();
    int above = 0, below = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QColor px(img.pixel(c.x(), y));
        if (px.blue() > 200 && px.red() < 60)
            (y < c.y() ? above : below)++;
    }
    EXPECT_GT(above, 3);
    EXPECT_EQ(below, 0);
}

TEST_F(Knob, DampedTurnTakes100Steps)
{
    knob.setDamping(10);
    knob.setValue(0);
    (void)render(knob);
    QTest::mousePress(&knob, Qt::LeftButton, {},
                      knob.centre() + QPoint(knob.scaleDiameter() / 2, knob.scaleDiameter() / 2));
    ValueStepper *s = knob.stepper();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->delay(), 10);
    EXPECT_TRUE(knob.isMoving());
    int steps = 0;
    while (s->isRunning() && steps < 1000) {
        s->step();
        ++steps;
    }
    EXPECT_EQ(steps, 100);
    EXPECT_EQ(knob.value(), 10);
    EXPECT_FALSE(knob.isMoving());
    QTest::mouseRelease(&knob, Qt::LeftButton);

    // A move typed into the value field; Esc stops it where it is.
    knob.setEnableDisplayValue(true);
    knob.setEnableEditor(true);
    knob.valueField()->setText(QStringLiteral("0"));
    QTest::keyClick(knob.valueField(), Qt::Key_Return);
    EXPECT_TRUE(s->isRunning());
    for (int i = 0; i < 30; ++i)
        s->step();
    QTest::keyClick(knob.valueField(), Qt::Key_Escape);
    EXPECT_FALSE(s->isRunning());
    EXPECT_NEAR(knob.value(), 7, 1e-9);
    EXPECT_EQ(knob.valueField()->text(), QStringLiteral("7.00"));
}

TEST_F(Knob, ValueFieldEnterAndLocale)
{
    // The knob writes and reads '.' whatever the locale, and leaves it alone.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Potentiometer k;
    k.setEnableDisplayValue(true);
    k.setEnableEditor(true);
    k.show();
    EXPECT_EQ(QLocale().language(), QLocale::German);
    k.setValue(2.5);
    EXPECT_EQ(k.valueField()->text(), QStringLiteral("2.50"));
    struct Case {
        const char *typed;
        double value;
    };
    const Case cases[] = {
        {.typed = "7.25", .value = 7.25},
        {.typed = "99", .value = 10}, // above the maximum: the maximum
        {.typed = "-3", .value = 0},
        {.typed = "4,5", .value = 0}, // not a number: nothing moves
        {.typed = "abc", .value = 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        k.valueField()->setFocus();
        k.valueField()->clear();
        QTest::keyClicks(k.valueField(), QString::fromLatin1(c.typed));
        QTest::keyClick(k.valueField(), Qt::Key_Return);
        EXPECT_DOUBLE_EQ(k.value(), c.value);
    }
    (void)render(k, "potentiometer_field");
    QLocale::setDefault(before);
}

TEST_F(Knob, RefusesNonFiniteNumbers)
{
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(knob.setValue(std::nan("")));
    EXPECT_FALSE(knob.setRange(inf, 0));
    EXPECT_FALSE(knob.setMinValue(-inf));
    EXPECT_EQ(knob.maxValue(), 10);
    EXPECT_EQ(knob.minValue(), 0);
    knob.setDamping(900);
    EXPECT_EQ(knob.damping(), 500);
}
