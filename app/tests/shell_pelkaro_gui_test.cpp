// The Pelkaro dialogs of the optional libraries, reached from the main
// window's menu and private message, on the real core with the simulated
// instruments of the default installation.
#include "shellfixture.h"

#include "app/shell/menudef.h"
#include "app/shell/messages.h"
#include "include/Qumaint32.h"

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

using namespace shelltest;
using shell::QumaWin;

namespace {

QAction *pelkaroEntry(QumaWin &w, const std::string &keyword)
{
    for (QObject *e : w.menuDefinitions()->entriesOf(keyword))
        if (auto *a = qobject_cast<QAction *>(e))
            return a;
    return nullptr;
}

std::vector<QWidget *> windowsNamed(const char *name)
{
    std::vector<QWidget *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            out.push_back(w);
    return out;
}

template <typename T>
T *child(QWidget *w, const char *name)
{
    return w->findChild<T *>(name);
}

std::string text(QLabel *l) { return l->text().toStdString(); }

// What the instrument of a port answers to a read request.
std::string answer(int port, int64_t command, int64_t a)
{
    int64_t r = 0;
    Pelkaro_SetExtendedParameter(port, port, command, a, 0, 0, &r);
    return std::to_string(r);
}

// Dark text pixels inside a widget of the dialog's picture.
int darkPixels(const QImage &image, QWidget *dialog, QWidget *part, int margin = 0)
{
    const QRect r = QRect(part->mapTo(dialog, QPoint(0, 0)), part->size())
                        .adjusted(margin, margin, -margin, -margin);
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qGray(image.pixel(x, y)) < 96;
    return n;
}

} // namespace

TEST_F(ShellTest, PelkaroParameterDialogWritesAndReadsBackThroughTheCore)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    const auto events = programEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "ShowPelkaroBox found"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "ShowPelkaroSetup found"), events.end());
    QAction *menu = pelkaroEntry(w, "PELKAROMENU");
    ASSERT_NE(menu, nullptr);
    menu->trigger();
    menu->trigger(); // one window: the second call brings it to the front
    pump(50);
    auto dialogs = windowsNamed("PelkaroBoxForm");
    ASSERT_EQ(dialogs.size(), 1u);
    QWidget *d = dialogs[0];
    auto *port = child<QSpinBox>(d, "port");
    EXPECT_EQ(port->value(), GetActualPort());

    // The operator picks port 1 with Alt+P and types new NL and QF values;
    // Enter writes them and the values the instrument answers show.
    QTest::keyClick(d, Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), port);
    port->selectAll();
    QTest::keyClicks(port, "1");
    EXPECT_EQ(port->value(), 1);
    auto *nl = child<QLineEdit>(d, "edit0");
    auto *qf = child<QLineEdit>(d, "edit1");
    nl->setFocus();
    QTest::keyClicks(nl, "12x0"); // the letter never gets in
    QTest::keyClicks(qf, "7");
    QTest::keyClick(nl, Qt::Key_Return);
    pump(20);
    EXPECT_EQ(text(child<QLabel>(d, "value0")), answer(1, 20, 14));
    EXPECT_EQ(text(child<QLabel>(d, "value1")), answer(1, 20, 15));
    EXPECT_TRUE(nl->text().isEmpty());
    EXPECT_EQ(text(child<QLabel>(d, "status")), "Port 1: written NL = 120, QF = 7.");
    // A lone sign is no number: refused, and the edit keeps the focus.
    QTest::keyClicks(nl, "-");
    QTest::keyClick(nl, Qt::Key_Return);
    EXPECT_EQ(text(child<QLabel>(d, "status")), "NL: not a number.");
    EXPECT_EQ(QApplication::focusWidget(), nl);
    nl->clear();
    // Another port forgets the values shown; Read all reads them again.
    port->setValue(2);
    EXPECT_EQ(text(child<QLabel>(d, "value0")), "-");
    port->setValue(1);
    QTest::keyClick(d, Qt::Key_R, Qt::AltModifier); // a mnemonic clicks after a moment
    auto *status = child<QLabel>(d, "status");
    EXPECT_TRUE(pumpUntil([&] { return text(status) == "Port 1: parameters read."; }, 5000));
    EXPECT_EQ(text(child<QLabel>(d, "value0")), answer(1, 20, 14));
    EXPECT_EQ(text(child<QLabel>(d, "value5")), answer(1, 202, 0));

    const QImage image = d->grab().toImage();
    image.save(QString::fromStdString(quma::test::instance().moduleDir + "/shell_pelkaro_box.png"));
    EXPECT_GT(darkPixels(image, d, child<QLabel>(d, "value0")), 10) << "the value is drawn";
    EXPECT_EQ(darkPixels(image, d, child<QLineEdit>(d, "edit2"), 3), 0) << "an empty edit";

    // Escape closes the window.
    QTest::keyClick(d, Qt::Key_Escape);
    pump(20);
    EXPECT_TRUE(windowsNamed("PelkaroBoxForm").empty());
}

TEST_F(ShellTest, PelkaroSetupDialogComesWithItsMessageAndKnowsReadOnlyBlocks)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    w.wndProc(platform::Message{shell::QM_SHOW_PELKARO_SETUP, 0, 0, {}, {}});
    pump(50);
    auto dialogs = windowsNamed("PelkaroSetupForm");
    ASSERT_EQ(dialogs.size(), 1u);
    QWidget *d = dialogs[0];
    child<QSpinBox>(d, "port")->setValue(1);
    // Block by keyboard: Alt+L, then the last entry (read only).
    QTest::keyClick(d, Qt::Key_L, Qt::AltModifier);
    auto *block = child<QComboBox>(d, "block");
    EXPECT_EQ(QApplication::focusWidget(), block);
    QTest::keyClick(block, Qt::Key_End);
    EXPECT_EQ(block->currentText().toStdString(), "RUNTIME");
    EXPECT_FALSE(child<QPushButton>(d, "blockWrite")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(d, "blockEdit")->isEnabled());
    QTest::keyClick(block, Qt::Key_Home);
    EXPECT_EQ(block->currentText().toStdString(), "MDRO");
    EXPECT_TRUE(child<QPushButton>(d, "blockWrite")->isEnabled());
    QTest::keyClick(d, Qt::Key_I, Qt::AltModifier);
    QTest::keyClicks(QApplication::focusWidget(), "4");
    QTest::keyClick(d, Qt::Key_N, Qt::AltModifier);
    QTest::keyClicks(QApplication::focusWidget(), "1000");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    pump(20);
    EXPECT_EQ(text(child<QLabel>(d, "status")), "Port 1: MDRO[4] = 1000 written.");
    EXPECT_EQ(text(child<QLabel>(d, "blockValue")), answer(1, 247, 4)) << "read after the write";
    EXPECT_TRUE(child<QLineEdit>(d, "blockEdit")->text().isEmpty());
    // Set mode.
    QTest::keyClick(d, Qt::Key_O, Qt::AltModifier);
    QTest::keyClicks(QApplication::focusWidget(), "3");
    QTest::keyClick(d, Qt::Key_S, Qt::AltModifier);
    auto *status = child<QLabel>(d, "status");
    EXPECT_TRUE(pumpUntil([&] { return text(status) == "Port 1: mode 3 set."; }, 5000));

    d->grab().toImage().save(
        QString::fromStdString(quma::test::instance().moduleDir + "/shell_pelkaro_setup.png"));
    // The main window's end takes the library's window with it.
    w.mutableState().confirmClose = false;
    w.close();
    window.reset();
    pump(20);
    EXPECT_TRUE(windowsNamed("PelkaroSetupForm").empty());
}
