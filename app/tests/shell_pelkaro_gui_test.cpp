// The Pelkaro dialogs of the optional libraries, reached from the main
// window's menu and private message, on the real core with the simulated
// instruments of the default installation.
#include "boxanswerer.h"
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

#include <fstream>
#include <iterator>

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

// The port that carries a Pelkaro in these tests: the default installation's
// handheld port 4 takes one instead (the core reads QUMAINIT.TXT once per
// process, so only before the first start).
constexpr int kPelkaroPort = 4;

void installPelkaro()
{
    const std::string path = configDir() + "QUMAINIT.TXT";
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("P=4,F,4,96");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 10, "P=4,R,4,96");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

} // namespace

TEST_F(ShellTest, PelkaroParameterDialogWritesAndReadsBackThroughTheCore)
{
    if (CoreState::taken())
        GTEST_SKIP() << "the core read QUMAINIT.TXT in an earlier test of this process";
    installPelkaro();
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

    // The operator picks the Pelkaro's port with Alt+P and types new NL and
    // QF values; Enter writes them and the values the instrument answers show.
    ASSERT_EQ(GetCardType(kPelkaroPort, 0), 'R');
    QTest::keyClick(d, Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), port);
    port->selectAll();
    QTest::keyClicks(port, "4");
    EXPECT_EQ(port->value(), kPelkaroPort);
    auto *nl = child<QLineEdit>(d, "edit0");
    auto *qf = child<QLineEdit>(d, "edit1");
    nl->setFocus();
    QTest::keyClicks(nl, "12x0"); // the letter never gets in
    QTest::keyClicks(qf, "7");
    QTest::keyClick(nl, Qt::Key_Return);
    pump(20);
    EXPECT_EQ(text(child<QLabel>(d, "value0")), answer(kPelkaroPort, 20, 14));
    EXPECT_EQ(text(child<QLabel>(d, "value1")), answer(kPelkaroPort, 20, 15));
    EXPECT_TRUE(nl->text().isEmpty());
    EXPECT_EQ(text(child<QLabel>(d, "status")), "Port 4: written NL = 120, QF = 7.");
    // A lone sign is no number: refused, and the edit keeps the focus.
    QTest::keyClicks(nl, "-");
    QTest::keyClick(nl, Qt::Key_Return);
    EXPECT_EQ(text(child<QLabel>(d, "status")), "NL: not a number.");
    EXPECT_EQ(QApplication::focusWidget(), nl);
    nl->clear();
    // Another port forgets the values shown; Read all reads them again.
    port->setValue(2);
    EXPECT_EQ(text(child<QLabel>(d, "value0")), "-");
    port->setValue(kPelkaroPort);
    QTest::keyClick(d, Qt::Key_R, Qt::AltModifier); // a mnemonic clicks after a moment
    auto *status = child<QLabel>(d, "status");
    EXPECT_TRUE(pumpUntil([&] { return text(status) == "Port 4: parameters read."; }, 5000));
    EXPECT_EQ(text(child<QLabel>(d, "value0")), answer(kPelkaroPort, 20, 14));
    EXPECT_EQ(text(child<QLabel>(d, "value5")), answer(kPelkaroPort, 202, 0));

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
    if (CoreState::taken())
        GTEST_SKIP() << "the core read QUMAINIT.TXT in an earlier test of this process";
    installPelkaro();
    QumaWin &w = start();
    w.show();
    pump(50);
    w.wndProc(platform::Message{QM_SHOW_PELKARO_SETUP, 0, 0, {}, {}});
    pump(50);
    auto dialogs = windowsNamed("PelkaroSetupForm");
    ASSERT_EQ(dialogs.size(), 1u);
    QWidget *d = dialogs[0];
    child<QSpinBox>(d, "port")->setValue(kPelkaroPort);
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
    EXPECT_EQ(text(child<QLabel>(d, "status")), "Port 4: MDRO[4] = 1000 written.");
    EXPECT_EQ(text(child<QLabel>(d, "blockValue")), answer(kPelkaroPort, 247, 4))
        << "read after the write";
    EXPECT_TRUE(child<QLineEdit>(d, "blockEdit")->text().isEmpty());
    // Set mode.
    QTest::keyClick(d, Qt::Key_O, Qt::AltModifier);
    QTest::keyClicks(QApplication::focusWidget(), "3");
    QTest::keyClick(d, Qt::Key_S, Qt::AltModifier);
    auto *status = child<QLabel>(d, "status");
    EXPECT_TRUE(pumpUntil([&] { return text(status) == "Port 4: mode 3 set."; }, 5000));

    d->grab().toImage().save(
        QString::fromStdString(quma::test::instance().moduleDir + "/shell_pelkaro_setup.png"));
    // The main window's end takes the library's window with it.
    w.mutableState().confirmClose = false;
    w.close();
    window.reset();
    pump(20);
    EXPECT_TRUE(windowsNamed("PelkaroSetupForm").empty());
}

// A port without a Pelkaro (the Zemx card of port 6) is sent nothing from
// either dialog: each action says what the port has instead, and no value
// the card answered to a Pelkaro request shows.
TEST_F(ShellTest, PelkaroDialogsRefuseAPortWithoutAPelkaro)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    ASSERT_EQ(GetCardType(6, 0), 'P');
    const std::string refused = "Port 6 has no Pelkaro instrument (Zemx): nothing was sent.";
    pelkaroEntry(w, "PELKAROMENU")->trigger();
    pump(50);
    auto dialogs = windowsNamed("PelkaroBoxForm");
    ASSERT_EQ(dialogs.size(), 1u);
    QWidget *box = dialogs[0];
    child<QSpinBox>(box, "port")->setValue(6);
    auto *status = child<QLabel>(box, "status");
    struct Action {
        const char *button;
        const char *typed; // into the NL edit first (nullptr: nothing)
    } actions[] = {{"read", nullptr}, {"write", "120"}, {"eprom", nullptr}, {"clear", nullptr}};
    for (const Action &a : actions) {
        SCOPED_TRACE(a.button);
        status->clear();
        if (a.typed)
            QTest::keyClicks(child<QLineEdit>(box, "edit0"), a.typed);
        QTest::mouseClick(child<QPushButton>(box, a.button), Qt::LeftButton);
        pump(20);
        EXPECT_EQ(text(status), refused);
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(text(child<QLabel>(box, QString("value%1").arg(i).toLatin1().constData())),
                      "-");
    }
    EXPECT_EQ(child<QLineEdit>(box, "edit0")->text().toStdString(), "120")
        << "what was typed stays for a port that can take it";
    shot(*box, "pelkaro_box_refused");
    box->close();

    w.wndProc(platform::Message{QM_SHOW_PELKARO_SETUP, 0, 0, {}, {}});
    pump(50);
    dialogs = windowsNamed("PelkaroSetupForm");
    ASSERT_EQ(dialogs.size(), 1u);
    QWidget *setup = dialogs[0];
    child<QSpinBox>(setup, "port")->setValue(6);
    status = child<QLabel>(setup, "status");
    for (const char *button : {"setMode", "calibrationRead", "bitRead", "blockRead"}) {
        SCOPED_TRACE(button);
        status->clear();
        auto *b = child<QPushButton>(setup, button);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        pump(20);
        EXPECT_EQ(text(status), refused);
    }
    EXPECT_EQ(text(child<QLabel>(setup, "blockValue")), "-");
    shot(*setup, "pelkaro_setup_refused");
    setup->close();
}
