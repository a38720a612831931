// The IP-address edit: round trips, octet rules, advance and paste.
#include "ui/ipedit.h"
#include "ui/tests/guiapp.h"

#include <QClipboard>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

using namespace ui;
using ui::test::render;

namespace {

class Ip : public ui::test::WidgetTest {
protected:
    void SetUp() override
    {
        ui::test::app();
        edit.show();
        edit.activateWindow();
        QApplication::setActiveWindow(&edit);
    }
    void TearDown() override { ui::test::settle(); }
    IpEdit edit;
};

} // namespace

TEST_F(Ip, StringAndNumberRoundTrip)
{
    struct Case {
        const char *text;
        quint32 number;
        const char *back;
    };
    const Case cases[] = {
        {.text = "192.168.0.10", .number = 0xC0A8000A, .back = "192.168.0.10"},
        {.text = "10.0.0.1", .number = 0x0A000001, .back = "10.0.0.1"},
        {.text = "0.0.0.0", .number = 0, .back = "0.0.0.0"},
        {.text = "255.255.255.255", .number = 0xFFFFFFFF, .back = "255.255.255.255"},
        {.text = "1.2.3", .number = 0xFFFFFFFF, .back = "255.255.255.255"}, // unreadable
        {.text = "1.2.3.256", .number = 0xFFFFFFFF, .back = "255.255.255.255"},
        {.text = "a.b.c.d", .number = 0xFFFFFFFF, .back = "255.255.255.255"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        edit.setIpString(QString::fromLatin1(c.text));
        EXPECT_EQ(edit.ipString(), QString::fromLatin1(c.back));
        EXPECT_EQ(edit.ipAddress(), c.number);
        edit.setIpAddress(0x01020304);
        edit.setIpAddress(c.number);
        EXPECT_EQ(edit.ipString(), QString::fromLatin1(c.back));
    }
    edit.setIpString(QStringLiteral("192.168.0.10"));
    EXPECT_EQ(edit.field(1)->text(), QStringLiteral("192"));
    EXPECT_EQ(edit.field(2)->text(), QStringLiteral("168"));
    EXPECT_EQ(edit.field(3)->text(), QStringLiteral("0"));
    EXPECT_EQ(edit.field(4)->text(), QStringLiteral("10"));
    EXPECT_EQ(edit.octet(1), 192);
    (void)render(edit, "ipedit");
}

TEST_F(Ip, OctetSettersCapAt255)
{
    edit.setOctet(2, 300);
    EXPECT_EQ(edit.field(2)->text(), QStringLiteral("255"));
    EXPECT_EQ(edit.octet(2), 255);
    edit.setOctet(3, 7);
    EXPECT_EQ(edit.octet(3), 7);
}

TEST_F(Ip, LeavingAFieldAbove255MakesIt255ButEmptyStaysEmpty)
{
    edit.setIpString(QStringLiteral("1.2.3.4"));
    edit.field(2)->setFocus();
    edit.field(2)->selectAll();
    QTest::keyClicks(edit.field(2), QStringLiteral("300"));
    EXPECT_EQ(edit.field(2)->text(), QStringLiteral("300"));
    edit.field(3)->setFocus();
    EXPECT_EQ(edit.field(2)->text(), QStringLiteral("255"));

    edit.field(3)->selectAll();
    QTest::keyClick(edit.field(3), Qt::Key_Backspace);
    edit.field(4)->setFocus();
    EXPECT_EQ(edit.field(3)->text(), QString());
    EXPECT_FALSE(edit.isComplete());
    EXPECT_EQ(edit.octet(3), -1);
}

TEST_F(Ip, AutomaticAdvanceOnlyWhenReady)
{
    struct Case {
        bool ready;
        const char *typed;
        int focusedField; // after typing into field 1
    };
    const Case cases[] = {
        {.ready = true, .typed = "192", .focusedField = 2},
        {.ready = false, .typed = "192", .focusedField = 1},
        {.ready = true, .typed = "12", .focusedField = 1},
        {.ready = true, .typed = "999", .focusedField = 1}, // invalid: stays, selected
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        edit.setUiReady(c.ready);
        edit.field(1)->setFocus();
        edit.field(1)->clear();
        QTest::keyClicks(edit.field(1), QString::fromLatin1(c.typed));
        EXPECT_TRUE(edit.field(c.focusedField)->hasFocus());
    }
    EXPECT_TRUE(edit.field(1)->hasSelectedText());
    // The last field wraps to the first.
    edit.setUiReady(true);
    edit.field(4)->setFocus();
    edit.field(4)->clear();
    QTest::keyClicks(edit.field(4), QStringLiteral("100"));
    EXPECT_TRUE(edit.field(1)->hasFocus());
}

TEST_F(Ip, KeysAndDot)
{
    edit.field(1)->setFocus();
    edit.field(1)->clear();
    QTest::keyClicks(edit.field(1), QStringLiteral("1x-2")); // letters and signs dropped
    EXPECT_EQ(edit.field(1)->text(), QStringLiteral("12"));
    QTest::keyClick(edit.field(1), Qt::Key_Period); // valid octet: next field
    EXPECT_TRUE(edit.field(2)->hasFocus());
    EXPECT_EQ(edit.field(1)->text(), QStringLiteral("12"));
    edit.field(2)->clear();
    QTest::keyClick(edit.field(2), Qt::Key_Period); // empty: stays
    EXPECT_TRUE(edit.field(2)->hasFocus());
}

TEST_F(Ip, DestroyedWhileAFieldHasTheFocus)
{
    auto *other = new IpEdit;
    other->show();
    QApplication::setActiveWindow(other);
    other->field(2)->setFocus();
    QTest::keyClicks(other->field(2), QStringLiteral("300"));
    ASSERT_TRUE(other->field(2)->hasFocus());
    delete other; // the field loses its focus while the panel goes
    SUCCEED();
}

TEST_F(Ip, PasteRules)
{
    struct Case {
        const char *clipboard;
        const char *result; // field 2 after pasting into an empty field
    };
    const Case cases[] = {
        {.clipboard = "12", .result = "12"},    {.clipboard = "abc", .result = ""},
        {.clipboard = "999", .result = ""},     {.clipboard = "255", .result = "255"},
        {.clipboard = "1234", .result = "123"}, // at most three characters are read
        {.clipboard = "-1", .result = ""},      {.clipboard = " 7", .result = ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clipboard);
        QApplication::clipboard()->setText(QString::fromLatin1(c.clipboard));
        edit.field(2)->setFocus();
        edit.field(2)->clear();
        QTest::keySequence(edit.field(2), QKeySequence::Paste);
        EXPECT_EQ(edit.field(2)->text(), QString::fromLatin1(c.result));
    }
}

// An address typed as one goes into the four fields as written, whatever the
// fields held before: the keys go where the focus goes, a field entered by
// the dot or by the automatic advance takes the new octet in place of the
// old, and the dot typed after a three-digit octet (which has already moved
// on) does not skip a field.
TEST_F(Ip, AnAddressTypedAsOneLandsAsWritten)
{
    const struct {
        const char *before, *typed;
    } cases[] = {
        {"0.0.0.0", "127.0.78.1"},
        {"192.168.10.20", "127.0.78.1"},
        {"0.0.0.0", "10.1.2.3"},
        {"1.2.3.4", "192.168.100.254"},
        {"255.255.255.255", "8.80.180.8"},
    };
    edit.setUiReady(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        edit.setIpString(QString::fromLatin1(c.before));
        edit.field(1)->setFocus();
        edit.field(1)->selectAll();
        for (const QChar ch : QString::fromLatin1(c.typed)) {
            QWidget *focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            QTest::keyClicks(focused, QString(ch));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(edit.ipString().toStdString(), c.typed);
    }
}

// The dot typed right after a three-digit octet moved on is that octet's
// separator; a field the operator leaves and comes back to (by mouse or
// Tab) takes its dot as the move to the next field again.
TEST_F(Ip, ADotInAFieldComeBackToMovesOn)
{
    edit.setUiReady(true);
    edit.setIpString(QStringLiteral("0.0.0.0"));
    const struct {
        const char *how;
        std::function<void()> leaveAndComeBack;
    } cases[] = {
        {"mouse",
         [&] {
             QTest::mouseClick(edit.field(4), Qt::LeftButton);
             QTest::mouseClick(edit.field(2), Qt::LeftButton);
         }},
        {"Tab",
         [&] {
             QTest::keyClick(edit.field(2), Qt::Key_Tab);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        edit.field(1)->setFocus();
        edit.field(1)->selectAll();
        QTest::keyClicks(edit.field(1), QStringLiteral("192"));
        ASSERT_EQ(QApplication::focusWidget(), edit.field(2)) << "moved on after three digits";
        c.leaveAndComeBack();
        ASSERT_EQ(QApplication::focusWidget(), edit.field(2));
        QTest::keyClick(edit.field(2), '.');
        EXPECT_EQ(QApplication::focusWidget(), edit.field(3));
    }
}
