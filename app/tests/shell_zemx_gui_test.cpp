// ZEMXMENU: the card-setup library's parameter dialog reached from the main
// window, on the real core with the simulated Zemx cards of the default
// installation.
#include "shellfixture.h"

#include "app/shell/commands.h"
#include "app/tests/boxanswerer.h"
#include "include/Qumaint32.h"
#include "platform/module.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableWidget>

#include <dlfcn.h>

using namespace shelltest;
using shell::QumaWin;

TEST_F(ShellTest, ZemxMenuShowsTheCardParametersOfAChosenPort)
{
    QumaWin &w = start();
    w.show();
    pump(50);
    ASSERT_EQ(GetCardType(5, 0), 'P') << "port 5 holds a simulated Zemx card";
    QString firstTitle, cardTitle, value;
    int highest = -1;
    quma::test::ModalHand<QWidget> operatorHand(
        "the Zemx parameter dialog",
        [&](QWidget &dialog) {
            QWidget *d = &dialog;
            firstTitle = d->windowTitle();
            auto *port = d->findChild<QSpinBox *>("speSelectPort");
            highest = port->maximum();
            port->setFocus();
            while (port->value() < 5 && port->value() < port->maximum())
                QTest::keyClick(port, Qt::Key_Up);
            cardTitle = d->windowTitle();
            if (const QTableWidgetItem *item = d->findChild<QTableWidget *>("Grid1")->item(0, 2))
                value = item->text();
            shot(*d, "shell_zemxbox");
            QTest::keyClick(d, Qt::Key_Escape);
        },
        20000, "ZemxBoxForm");
    shell::MainCommands(&w).handler("ZEMXMENU")();
    EXPECT_EQ(firstTitle, "ZEMX Parameter Setup: PORT 0 (Default)");
    EXPECT_GE(highest, 7);
    EXPECT_EQ(cardTitle, "ZEMX Parameter Setup: PORT 5");
    EXPECT_EQ(value.size(), 6) << value.toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The command logs its word; a card-setup library that cannot be loaded is
// told to the operator (not a silent nothing), and the next command tries
// the library again.
TEST_F(ShellTest, ZemxMenuWithoutItsLibrarySaysSo)
{
    // The program keeps the library once it has loaded it: after an earlier
    // test of this process opened the dialog, a missing file is never seen
    // (and the dialog would wait for an operator).
    if (void *loaded =
            ::dlopen(platform::Module::pathFor("zemxbox32").c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(loaded);
        GTEST_SKIP() << "zemxbox32 was loaded by an earlier test of this process";
    }
    QumaWin &w = start();
    w.show();
    pump(50);
    const std::string empty = quma::test::instance().root + "/nomodules";
    fs::create_directories(empty);
    const std::string modules = base::moduleDir();
    ::setenv("QUMA_MODULE_DIR", empty.c_str(), 1);
    BoxTexts boxes;
    shell::MainCommands(&w).handler("ZEMXMENU")();
    pump(20);
    ::setenv("QUMA_MODULE_DIR", modules.c_str(), 1);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("zemxbox32"), std::string::npos) << boxes.texts[0];
    const auto events = programEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "ZEMXMENU"), events.end());

    // Found again: the dialog opens (and is closed by the operator).
    bool opened = false;
    quma::test::ModalHand<QWidget> operatorHand(
        "the Zemx parameter dialog",
        [&](QWidget &d) {
            opened = true;
            QTest::keyClick(&d, Qt::Key_Escape);
        },
        20000, "ZemxBoxForm");
    shell::MainCommands(&w).handler("ZEMXMENU")();
    EXPECT_TRUE(opened);
}
