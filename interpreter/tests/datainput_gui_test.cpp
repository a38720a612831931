// The data-input dialog offscreen, opened by DataInput in a procedure and
// operated with the keyboard and the mouse.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/Korddll32.h"
#include "interpreter/datainput.h"
#include "interpreter/datainputdialog.h"
#include "interpreter/tests/kordelrun.h"
#include "testsupport/instance.h"
#include "testsupport/qtapplication.h"

namespace {

using kordel::datainput::InputDialog;
using kordel::datainput::openInputDialog;
using kordeltest::configDir;
using kordeltest::logEvents;
using kordeltest::writeFile;

auto *const g_env = ::testing::AddGlobalTestEnvironment(new quma::test::QtApplication("datainput"));

const std::vector<std::string> kVariables = {"WEIGHT %f 12.5", "COUNT %d 3", "NOTE %s \"first\"",
                                             "DONE %b 0", "PIN %s \"\""};

class KordelDataInputDialog : public kordeltest::KordelRunTest {
protected:
    void SetUp() override
    {
        KordelRunTest::SetUp();
        writeFile(configDir() + "/SAMPLE.LST", "\"Sample weight\" WEIGHT VCR MIN=0 MAX=100\r\n"
                                               "Count COUNT VC MIN=0 MAX=9\r\n"
                                               "Note NOTE VC\r\n"
                                               "Done DONE VC\r\n"
                                               "Password PIN VCP\r\n");
        writeFile(configDir() + "/SHOW.LST", "Weight WEIGHT V\r\n");
    }
    // Runs DataInput and the prints behind it until the dialog opens.
    InputDialog *open(const std::string &list)
    {
        run({"DataInput \"Sample data\" " + list, "Print $WEIGHT $COUNT $NOTE $DONE $PIN"},
            {kVariables.begin(), kVariables.end()});
        InputDialog *d = openInputDialog();
        if (d) {
            d->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        }
        return d;
    }
    // Ticks (with window events) until the task ended.
    void finish()
    {
        for (int i = 0; i < 100; ++i) {
            QApplication::processEvents();
            kordel::schedulerTick();
            const kordel::KordelTask *t = kordel::innermostTask(1);
            if (!t || t->LineNumber >= 3)
                break;
        }
    }
    static QLineEdit *edit(InputDialog *d, int row)
    {
        return qobject_cast<QLineEdit *>(d->control(row));
    }
};

TEST_F(KordelDataInputDialog, ValuesTypedAndConfirmedAreWritten)
{
    InputDialog *d = open("SAMPLE.LST");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(GetInputBusy(), 1);
    EXPECT_EQ(edit(d, 0)->text(), "12.50000");
    EXPECT_TRUE(d->cancelButton()->isVisible());
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((d->frameGeometry().center() - centre).manhattanLength(), 8)
        << "centred on the screen";

    // A picture for the eye: into $QUMA_SHOTS when set.
    if (const char *dir = std::getenv("QUMA_SHOTS"))
        d->grab().save(QString(dir) + "/interp_datainput.png");

    // The first row has the focus; a value below the minimum is set to it
    // with the hint when the row is left.
    edit(d, 0)->selectAll();
    QTest::keyClicks(edit(d, 0), "-1");
    QTest::keyClick(edit(d, 0), Qt::Key_Tab);
    EXPECT_EQ(edit(d, 0)->text(), "0.00000");
    EXPECT_EQ(d->hint(), "X<0.00000");

    edit(d, 0)->setText("42.25");
    edit(d, 2)->setText("second");
    edit(d, 4)->setText("secret");
    QTest::mouseClick(d->control(3), Qt::LeftButton, {}, QPoint(5, d->control(3)->height() / 2));
    EXPECT_TRUE(qobject_cast<QCheckBox *>(d->control(3))->isChecked());
    QTest::mouseClick(d->okButton(), Qt::LeftButton);
    finish();
    EXPECT_EQ(printed(), std::vector<std::string>({"42.25 3 \"second\" 1 \"\""}));
    EXPECT_EQ(endError(), -1);
    EXPECT_EQ(GetInputBusy(), 0);
}

TEST_F(KordelDataInputDialog, RefusedValuesKeepTheDialogOpen)
{
    InputDialog *d = open("SAMPLE.LST");
    ASSERT_NE(d, nullptr);
    struct Case {
        int row;
        const char *text;
    };
    const Case cases[] = {{0, "heavy"}, {0, ""}, {1, "12"}};
    for (const Case &c : cases) {
        const QString before = edit(d, c.row)->text();
        edit(d, c.row)->setText(c.text);
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(openInputDialog(), d) << c.text;
        EXPECT_TRUE(edit(d, c.row)->hasFocus()) << c.text;
        edit(d, c.row)->setText(before);
    }
    EXPECT_EQ(d->hint(), "X>9");
    QTest::keyClick(d, Qt::Key_Escape);
    finish();
    EXPECT_TRUE(printed().empty());
    EXPECT_EQ(endError(), 48);
}

TEST_F(KordelDataInputDialog, DisplayOnlyAndBrokenLists)
{
    InputDialog *d = open("SHOW.LST");
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->cancelButton()->isVisible()) << "nothing to change: no Cancel";
    EXPECT_FALSE(d->control(0)->isEnabled());
    d->close();
    finish();
    EXPECT_EQ(endError(), 4);
    EXPECT_FALSE(logEvents("(DATAINPUT)").empty());

    struct Case {
        const char *list;
        int error;
        const char *detail;
    };
    writeFile(configDir() + "/BAD.LST", "Weight WEIGHT VC\r\nOther NOSUCH VC\r\n");
    const Case cases[] = {{"NONE.LST", 9, "File not found: NONE.LST"},
                          {"BAD.LST", 21, "Wrong parameter(s): NOSUCH"}};
    for (const Case &c : cases) {
        EXPECT_EQ(open(c.list), nullptr) << c.list;
        finish();
        EXPECT_EQ(endError(), c.error) << c.list;
        EXPECT_FALSE(logEvents(c.detail).empty()) << c.list;
    }
}

} // namespace
