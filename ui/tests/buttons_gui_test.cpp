// The colour speed button and the multi-line button.
#include "ui/colorbutton.h"
#include "ui/multilinebutton.h"
#include "ui/tests/guiapp.h"
#include "ui/wincolor.h"

#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>
#include <memory>

using namespace ui;
using ui::test::pixel;
using ui::test::render;

namespace {

class Buttons : public ::testing::Test {
protected:
    void SetUp() override { ui::test::app(); }
    void TearDown() override { ui::test::settle(); }
};

void sendEnter(QWidget &w)
{
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), w.mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(&w, &e);
}

void sendLeave(QWidget &w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(&w, &e);
}

} // namespace

TEST_F(Buttons, ColourFieldOfA30By17Button)
{
    ColorSpeedButton b;
    b.resize(30, 17);
    b.setBgColor(winColor(wincolor::clGreen));
    const QImage img = render(b, "colorbutton_green");
    const QColor green(0, 128, 0), face = winColor(wincolor::clBtnFace);
    // The field covers (2, 2) up to (26, 13), right and bottom excluded.
    struct Probe {
        int x, y;
        QColor expected;
    };
    const Probe probes[] = {
        {.x = 2, .y = 2, .expected = green},
        {.x = 25, .y = 12, .expected = green},
        {.x = 14, .y = 8, .expected = green},
        {.x = 26, .y = 8, .expected = face},
        {.x = 27, .y = 8, .expected = face},
        {.x = 14, .y = 13, .expected = face},
        {.x = 14, .y = 14, .expected = face},
        {.x = 0, .y = 8, .expected = winColor(wincolor::clBtnHighlight)}, // raised frame
        {.x = 29, .y = 8, .expected = winColor(wincolor::clWindowFrame)},
        {.x = 28, .y = 8, .expected = winColor(wincolor::clBtnShadow)},
        {.x = 14, .y = 16, .expected = winColor(wincolor::clWindowFrame)},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(pixel(img, p.x, p.y), p.expected) << p.x << "," << p.y;
    b.setBgColor(QColor(0, 255, 0)); // lime while active: repaints
    EXPECT_EQ(pixel(render(b), 14, 8), QColor(0, 255, 0));
}

TEST_F(Buttons, GroupIsExclusive)
{
    QWidget parent;
    parent.resize(200, 50);
    ColorSpeedButton a(&parent), b(&parent), other(&parent);
    a.setGeometry(0, 0, 30, 17);
    b.setGeometry(40, 0, 30, 17);
    other.setGeometry(80, 0, 30, 17);
    a.setGroupIndex(1);
    b.setGroupIndex(1);
    other.setGroupIndex(2);
    parent.show();
    other.setDown(true);
    QSignalSpy clicks(&b, &ColorSpeedButton::clicked);

    QTest::mouseClick(&a, Qt::LeftButton);
    EXPECT_TRUE(a.isDown());
    QTest::mouseClick(&b, Qt::LeftButton); // pressing the second releases the first
    EXPECT_TRUE(b.isDown());
    EXPECT_FALSE(a.isDown());
    EXPECT_TRUE(other.isDown()); // another group is not touched
    EXPECT_EQ(clicks.count(), 1);
    QTest::mouseClick(&b, Qt::LeftButton); // down stays down without allowAllUp
    EXPECT_TRUE(b.isDown());
    EXPECT_EQ(clicks.count(), 2);

    // A change of allowAllUp tells the group: the down button goes up and
    // all share the value; then a click lets a button up again.
    a.setAllowAllUp(true);
    EXPECT_TRUE(b.allowAllUp());
    EXPECT_FALSE(b.isDown());
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_TRUE(b.isDown());
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_FALSE(b.isDown());
    const QImage img = render(parent, "colorbutton_group");
    EXPECT_EQ(pixel(img, 80, 8), winColor(wincolor::clWindowFrame)); // 'other' is drawn pressed
}

TEST_F(Buttons, GroupZeroIsNeverDownAndPressedLookFollowsTheMouse)
{
    QWidget parent;
    parent.resize(100, 40);
    ColorSpeedButton b(&parent);
    b.setGeometry(10, 10, 30, 17);
    parent.show();
    b.setDown(true);
    EXPECT_FALSE(b.isDown());
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(b.state(), ColorSpeedButton::State::Down);
    QTest::mouseMove(&b, QPoint(50, 5)); // dragged outside
    QMouseEvent move(QEvent::MouseMove, QPointF(50, 5), b.mapToGlobal(QPointF(50, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&b, &move);
    EXPECT_EQ(b.state(), ColorSpeedButton::State::Up);
    QSignalSpy clicks(&b, &ColorSpeedButton::clicked);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(50, 5));
    EXPECT_EQ(clicks.count(), 0); // released outside: no click
}

TEST_F(Buttons, DisabledButtonIgnoresClicksAndEmbossesItsCaption)
{
    QWidget parent;
    parent.resize(120, 40);
    ColorSpeedButton b(&parent);
    b.setGeometry(0, 0, 100, 30);
    b.setCaption(QStringLiteral("Read"));
    b.setBgColor(Qt::white);
    b.setGroupIndex(3);
    parent.show();
    b.setEnabled(false);
    QSignalSpy clicks(&b, &ColorSpeedButton::clicked);
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_FALSE(b.isDown());
    const QImage img = render(b, "colorbutton_disabled");
    int shadowPixels = 0, lightPixels = 0;
    for (int y = 4; y < 24; ++y)
        for (int x = 4; x < 94; ++x) {
            const QColor c = pixel(img, x, y);
            shadowPixels += c == winColor(wincolor::clBtnShadow);
            lightPixels += c == Qt::white;
        }
    EXPECT_GT(shadowPixels, 10); // the caption in the shadow colour
    EXPECT_GT(lightPixels, 10);
}

TEST_F(Buttons, ModalResultEndsTheDialog)
{
    QDialog dialog;
    ColorSpeedButton b(&dialog);
    b.setGeometry(0, 0, 30, 17);
    b.setModalResult(QDialog::Accepted);
    dialog.show();
    QTest::mouseClick(&b, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(Buttons, MultiLineCaption)
{
    MultiLineButton b;
    b.setObjectName(QStringLiteral("S5"));
    b.resize(120, 70);
    b.setCaption(QStringLiteral("Port 3|Spectrum 3|Window 3"));
    EXPECT_EQ(b.text(), QStringLiteral("Port 3\nSpectrum 3\nWindow 3"));
    EXPECT_EQ(b.caption(), QStringLiteral("Port 3|Spectrum 3|Window 3"));
    const QImage img = render(b, "multilinebutton");
    // Three lines of text: dark rows in three separate bands.
    int bands = 0;
    bool inText = false;
    for (int y = 0; y < img.height(); ++y) {
        bool dark = false;
        for (int x = 10; x < 110; ++x)
            dark = dark || pixel(img, x, y).lightness() < 80;
        if (dark && !inText)
            ++bands;
        inText = dark;
    }
    EXPECT_GE(bands, 3);

    EXPECT_EQ(b.caption2(), QStringLiteral("S5"));
    b.setCaption2(QStringLiteral("Spectrum 3"));
    EXPECT_EQ(b.caption2(), QStringLiteral("Spectrum 3"));
    b.setCaption2(QString());
    EXPECT_EQ(b.caption2(), QStringLiteral("S5"));
    EXPECT_EQ(b.caption(), QStringLiteral("Port 3|Spectrum 3|Window 3"));
}

TEST_F(Buttons, HotTrackingIsUndoneOnLeaveAndOnDestruction)
{
    const QColor before = QToolTip::palette().color(QPalette::ToolTipBase);
    const QColor hot(10, 200, 30);
    QFont hotFont(QStringLiteral("Arial"), 14);
    hotFont.setBold(true);
    auto b = std::make_unique<MultiLineButton>();
    b->setHintColor(hot);
    b->setHotTrack(true);
    b->setHotTrackFont(hotFont);
    const QFont normal = b->font();
    QSignalSpy entered(b.get(), &MultiLineButton::mouseEntered);

    sendEnter(*b);
    sendEnter(*b); // once until it leaves
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), hot);
    EXPECT_TRUE(b->font().bold());
    sendLeave(*b);
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), before);
    EXPECT_EQ(b->font(), normal);

    sendEnter(*b);
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), hot);
    b.reset(); // destroyed while hovered
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), before);
}
