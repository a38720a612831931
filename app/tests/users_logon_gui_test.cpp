// The log-on at the main window's start: with a user file, the supervisor
// switch opens the log-on dialog for the supervisor, who logs on with the
// password.
#include "boxanswerer.h"
#include "shellfixture.h"

#include "app/shell/menudef.h"
#include "app/shell/users.h"
#include "include/Qumaint32.h"

#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>

using namespace shelltest;

TEST_F(ShellTest, SupervisorSwitchWithUserFileLogsOnThroughThePassword)
{
    shell::PasswordDialog::setFailureDelayMs(0);
    shell::UserFile users(configDir() + "USERS.CFG");
    users.records().push_back(shell::UserRecord{"Supervisor", shell::hashPassword("Top"),
                                                "Menu.def", "Button.def", "", 10, 0});
    ASSERT_TRUE(users.save());
    shell::QumaWin &w = start({"-SUPERVISOR"});
    w.show();
    shell::PasswordDialog *d = nullptr;
    ASSERT_TRUE(pumpUntil(
        [&] {
            d = w.findChild<shell::PasswordDialog *>();
            return d && d->isVisible();
        },
        5000));
    EXPECT_EQ(w.state().userLevel, 0);
    // Until the log-on names the user's definition files none is read, and
    // none is reported missing.
    for (const std::string &e : programEvents())
        EXPECT_EQ(e.find("file  not found"), std::string::npos) << e;
    EXPECT_EQ(d->findChild<QComboBox *>("UserBox")->currentText(), "Supervisor");
    QTest::keyClicks(d->findChild<QLineEdit *>("PasswordEdit"), "Top");
    QTest::mouseClick(d->findChild<QPushButton *>("PwdOk"), Qt::LeftButton);
    pump(20);
    // The core holds the user for the main window's 1 s job.
    char name[256] = {0}, menu[256] = {0}, button[256] = {0}, logon[256] = {0};
    int32_t level = 0, logout = -1;
    EXPECT_TRUE(GetUserName(name, &level, &logout, menu, button, logon));
    EXPECT_STREQ(name, "Supervisor");
    EXPECT_EQ(level, 10);
    EXPECT_STREQ(menu, "Menu.def");
    std::filesystem::remove(configDir() + "USERS.CFG");
}

// Users of the default installation: with a user file whose records name the
// menu and button files as the administration stores them ("MENU.DEF" for
// "Menu.def"), a user who logs on gets the full menu and the button bar, and
// a user file registered while the program runs enables Register user at
// once.
TEST_F(ShellTest, LoggedOnUserGetsTheMenuAndButtonsOfTheRecord)
{
    std::filesystem::remove(configDir() + "USERS.CFG");
    shell::QumaWin &w = start();
    w.show();
    pump(50);
    QAction *registerUser = w.findChild<QAction *>("RegisterName");
    ASSERT_NE(registerUser, nullptr);
    EXPECT_FALSE(registerUser->isEnabled());
    shell::UserFile users(configDir() + "USERS.CFG");
    users.records().push_back(shell::UserRecord{"Operator", shell::hashPassword("Op"),
                                                "MENU.DEF", "BUTTON.DEF", "", 1, 0});
    ASSERT_TRUE(users.save());
    w.timer2Timer();
    EXPECT_TRUE(registerUser->isEnabled()) << "the user file registered meanwhile";

    // The log-on as the dialog makes it: the 1 s job takes the user over.
    w.menuDefinitions()->clearMenuEntries();
    w.menuDefinitions()->clearButtons();
    ASSERT_EQ(w.menuDefinitions()->startButton(), nullptr);
    SetUserName("Operator", 1, 0, "MENU.DEF", "BUTTON.DEF", "");
    w.timer2Timer();
    EXPECT_EQ(w.state().currentUser, "Operator");
    ASSERT_NE(w.menuDefinitions()->startButton(), nullptr) << "the record's button file";
    EXPECT_TRUE(w.menuDefinitions()->startButton()->isEnabled());
    EXPECT_FALSE(w.menuDefinitions()->stopButton()->isEnabled()) << "nothing acquires";
    QStringList menus;
    for (QAction *a : w.menuBar()->actions())
        if (a->isVisible())
            menus << a->text().remove('&');
    EXPECT_TRUE(menus.contains("Acquisition")) << menus.join(", ").toStdString();
    shot(w, "logged_on_operator");
    std::filesystem::remove(configDir() + "USERS.CFG");
}
