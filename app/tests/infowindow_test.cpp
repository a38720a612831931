// The information window: its template tokens, the values of its fields on
// the real core, and the window built from "Info.txt" (at most 31 lines,
// rebuilt when the file changes, fonts never below the smallest size).
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/shell/infowindow.h"
#include "include/Qumaint32.h"
#include "platform/clock.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

#include <fstream>

using namespace shelltest;
using shell::InfoValue;

namespace {

void writeTemplate(const std::string &text)
{
    std::ofstream(configDir() + "Info.txt", std::ios::binary | std::ios::trunc) << text;
}

class InfoWindowTest : public ShellTest {};

} // namespace

TEST_F(InfoWindowTest, TemplateLineGivesCaptionAndFieldTokens)
{
    struct Case {
        std::string line;
        bool valid;
        std::string caption = {}, field = {};
    } cases[] = {
        {.line = "Time [TIME]", .valid = true, .caption = "Time", .field = "[TIME]"},
        {.line = "Time    [TIME]   ignored rest",
         .valid = true,
         .caption = "Time",
         .field = "[TIME]"},
        {.line = "\"Dose rate\" [DLLFLOAT3]",
         .valid = true,
         .caption = "Dose rate",
         .field = "[DLLFLOAT3]"},
        {.line = "\"A \"B\" x\" y", .valid = true, .caption = "A \"B", .field = "x\""},
        {.line = "@ [NOW]", .valid = true, .caption = "@", .field = "[NOW]"},
        {.line = "OnlyOne", .valid = false},
        {.line = "", .valid = false},
    };
    for (const Case &c : cases) {
        const auto t = shell::infoTokens(c.line);
        ASSERT_EQ(t.has_value(), c.valid) << c.line;
        if (t) {
            EXPECT_EQ(t->first, c.caption) << c.line;
            EXPECT_EQ(t->second, c.field) << c.line;
        }
    }
}

TEST_F(InfoWindowTest, FieldsShowTheCoreValues)
{
    platform::ScopedFakeClock clock;
    ClearChronometer(0);
    StartStopChronometer(0, 1);
    clock->advanceMs((1 * 3600 + 5 * 60 + 7) * 1000);
    UpdateChronometer();
    SetDllFloat(3, 3.14159);
    SetDllFloatFormat(3, "%.2f mSv");
    SetDllFloat(4, 2.5);
    SetDllFloatFormat(4, "no conversion letter");
    SetDllString(5, "Lab_2");
    SetDllStringFormat(5, "Room %s");
    SetDllFloat(12, 40);
    SetDllFloatMaxValue(12, 0);
    SetDllFloat(13, 40);
    SetDllFloatMaxValue(13, 50);
    SetDllFloatPercentageAlarm(13, 70);
    SetDllBoolean(6, true);
    SetWeight(12.3456);

    struct Case {
        std::string field;
        InfoValue::Kind kind;
        std::string text = {};
        int percent = 0;
        bool green = true;
    } cases[] = {
        {.field = "[CHRONO0]", .kind = InfoValue::Kind::Text, .text = "01:05:07 "},
        {.field = "Alpha_Beta", .kind = InfoValue::Kind::Text, .text = "Alpha Beta "},
        {.field = "[dllfloat3]", .kind = InfoValue::Kind::Text, .text = "3.14 mSv "},
        {.field = "[DLLFLOAT4]", .kind = InfoValue::Kind::Text, .text = "2.50 "},
        {.field = "[DLLSTRING5]", .kind = InfoValue::Kind::Text, .text = "Room Lab 2 "},
        {.field = "[DLLFLOATPERCENTAGE12]", .kind = InfoValue::Kind::Gauge, .percent = 0},
        {.field = "[DLLFLOATPERCENTAGE13]",
         .kind = InfoValue::Kind::Gauge,
         .percent = 80,
         .green = false},
        {.field = "[DLLBOOLEAN6]", .kind = InfoValue::Kind::Led},
        {.field = "[WEIGHT]", .kind = InfoValue::Kind::Text, .text = "12.346 "},
    };
    for (const Case &c : cases) {
        const auto v = shell::evaluateInfoField(c.field);
        ASSERT_TRUE(v.has_value()) << c.field;
        EXPECT_EQ(v->kind, c.kind) << c.field;
        if (c.kind == InfoValue::Kind::Text) {
            EXPECT_EQ(v->text, c.text) << c.field;
        }
        if (c.kind == InfoValue::Kind::Gauge) {
            EXPECT_EQ(v->percent, c.percent) << c.field;
            EXPECT_EQ(v->green, c.green) << c.field;
        }
        if (c.kind == InfoValue::Kind::Led) {
            EXPECT_TRUE(v->on);
        }
    }
    StartStopChronometer(0, 0);
}

TEST_F(InfoWindowTest, FormatOfASharedVariableMustHoldExactlyOneAllowedConversion)
{
    struct Case {
        const char *format;
        bool shown;
    } floats[] = {
        {"%.3f", true}, {"%8.1f %%", true}, {"%f %f", false}, {"%s of %f", false},
        {"%*f", false}, {"%n f", true},     {"%.2f%", false},
    };
    SetDllFloat(7, 1.5);
    for (const Case &c : floats) {
        SetDllFloatFormat(7, c.format);
        EXPECT_EQ(shell::evaluateInfoField("[DLLFLOAT7]").has_value(), c.shown) << c.format;
    }
    Case strings[] = {
        {"%s", true}, {"<%s>", true}, {"%s%s", false}, {"%d s", false}, {"%s %n", false}};
    SetDllString(8, "x");
    for (const Case &c : strings) {
        SetDllStringFormat(8, c.format);
        EXPECT_EQ(shell::evaluateInfoField("[DLLSTRING8]").has_value(), c.shown) << c.format;
    }
    // A chronometer other than 0 and 1 is no value either.
    EXPECT_FALSE(shell::evaluateInfoField("[CHRONO2]").has_value());
}

TEST_F(InfoWindowTest, WindowBuildsLinesFromTheTemplateAndRebuildsWhenItChanges)
{
    std::string text =
        "Station values\r\nTime [TIME]\r\nSkipped\r\n@ [NOW]\r\nPlace Alpha_Beta\r\n";
    for (int i = 0; i < 40; ++i)
        text += "Line" + std::to_string(i) + " V" + std::to_string(i) + "\r\n";
    writeTemplate(text);
    shell::InfoWindow w(configDir());
    w.resize(420, 700);
    w.show();
    w.initForm();
    w.refr();
    EXPECT_EQ(w.windowTitle(), "Station values");
    ASSERT_EQ(w.lineCount(), shell::kInfoLines);
    EXPECT_EQ(w.captionText(0), "Time");
    EXPECT_TRUE(w.findChild<QLabel *>("Caption1")->isHidden()); // "@"
    EXPECT_EQ(w.valueText(2), "Alpha Beta ");
    EXPECT_EQ(w.captionText(30), "Line27");
    EXPECT_GE(w.fontPointSize(), shell::InfoWindow::kMinimumFontSize);
    shot(w, "infowindow");

    writeTemplate("Gauges\r\nLevel [DLLFLOATPERCENTAGE20]\r\nAlarm [DLLBOOLEAN21]\r\n");
    SetDllFloat(20, 25);
    SetDllFloatMaxValue(20, 100);
    SetDllFloatPercentageAlarm(20, 50);
    w.timerTick(); // the template changed: rebuilt
    EXPECT_EQ(w.windowTitle(), "Gauges");
    ASSERT_EQ(w.lineCount(), 2);
    w.timerTick(); // the values of the rebuilt lines
    auto *gauge = qobject_cast<QProgressBar *>(w.display(0));
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->value(), 25);
    EXPECT_EQ(w.display(1)->objectName(), "Led1");

    // A window far too small for its texts stops shrinking at the smallest font.
    writeTemplate("Long\r\n\"A caption far too long for any small window\" "
                  "A_value_that_is_just_as_long_as_the_caption_is\r\n");
    w.timerTick();
    w.timerTick();
    w.resize(150, 120);
    w.refr();
    EXPECT_EQ(w.fontPointSize(), shell::InfoWindow::kMinimumFontSize);
}

TEST_F(InfoWindowTest, MissingTemplateGivesAnEmptyWindowThatReadsALaterOne)
{
    std::filesystem::remove(configDir() + "Info.txt");
    shell::InfoWindow w(configDir());
    w.resize(300, 200);
    w.initForm();
    w.refr();
    EXPECT_EQ(w.lineCount(), 0);
    writeTemplate("Later\r\nTime [TIME]\r\n");
    w.timerTick();
    EXPECT_EQ(w.lineCount(), 1);
}
