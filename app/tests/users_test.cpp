// The user file and the log-on, password and administration dialog,
// offscreen, with the real core library's scramble and daily log.
#include "shellfixture.h"

#include "app/shell/users.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "include/Qumaint32.h"
#include "testsupport/instance.h"

namespace fs = std::filesystem;
using shell::PasswordDialog;
using shell::UserFile;
using shell::UserRecord;

namespace {

std::string bytesOf(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int32_t intAt(const std::string &b, std::size_t at)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= uint32_t(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return int32_t(u);
}

// Answers every message box the dialog shows, counting them and keeping
// their texts.
struct BoxAnswerer {
    int boxes = 0;
    std::vector<std::string> texts;
    QTimer timer;
    BoxAnswerer()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++boxes;
                texts.push_back(box->text().toStdString());
                box->done(0);
            }
        });
        timer.start();
    }
};

class UsersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shelltest::application();
        PasswordDialog::setFailureDelayMs(0);
        PasswordDialog::resetFailedLogons();
        dir = fs::path(quma::test::instance().home) /
              ("users_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char *f : {"MENU.DEF", "MADMIN.DEF", "BUTTON.DEF", "START.KDB"})
            std::ofstream(dir / f) << "x";
    }
    fs::path users() const { return dir / "USERS.CFG"; }

    // Adds or changes a user through the administration dialog.
    void administer(PasswordDialog &d, const std::string &name, const std::string &password,
                    int priority, const QString &menu = "MENU.DEF")
    {
        auto *userBox = d.findChild<QComboBox *>("UserBox");
        userBox->setCurrentText(QString::fromStdString(name));
        auto *pwd = d.findChild<QLineEdit *>("PasswordEdit");
        pwd->clear();
        QTest::keyClicks(pwd, QString::fromStdString(password));
        d.findChild<QComboBox *>("MenuBox")->setCurrentText(menu);
        auto *prio = d.findChild<QComboBox *>("PrioritySpin");
        prio->setCurrentIndex(prio->findData(priority));
        auto *save = d.findChild<QPushButton *>("ChangeButton");
        ASSERT_TRUE(save->isEnabled());
        QTest::mouseClick(save, Qt::LeftButton);
    }

    void logOnWith(PasswordDialog &d, const std::string &password)
    {
        auto *pwd = d.findChild<QLineEdit *>("PasswordEdit");
        pwd->clear();
        QTest::keyClicks(pwd, QString::fromStdString(password));
        QTest::mouseClick(d.findChild<QPushButton *>("PwdOk"), Qt::LeftButton);
    }

    fs::path dir;
};

TEST_F(UsersTest, AdministrationWritesWholeRecordsWithHashedPasswordsAndEmptiesTheFile)
{
    BoxAnswerer answerer;
    PasswordDialog d(dir.string() + "/");
    ASSERT_TRUE(d.administrationDialog("User Administration"));
    d.show();
    // The first Save writes the file, not the opening of the dialog.
    EXPECT_FALSE(fs::exists(users()));

    administer(d, "anna", "Geheim1", 5);
    administer(d, "bob", "Secret", 10, "MADMIN.DEF");
    std::string b = bytesOf(users());
    ASSERT_EQ(b.size(), 2 * shell::kUserRecordBytes);
    EXPECT_EQ(d.findChild<QComboBox *>("UserBox")->findText("Anna"), 0);
    EXPECT_EQ(intAt(b, 1280), 5);
    EXPECT_EQ(intAt(b, 1288 + 1280), 10);
    // The password field holds a hash, never the password, and every byte
    // beyond a field's length is zero.
    EXPECT_EQ(b.find("Geheim1"), std::string::npos);
    EXPECT_EQ(b.compare(257, 9, "$argon2id"), 0);
    const std::size_t hashLength = static_cast<unsigned char>(b[256]);
    for (std::size_t i = 257 + hashLength; i < 512; ++i)
        ASSERT_EQ(b[i], '\0') << i;
    for (std::size_t i = 1 + static_cast<unsigned char>(b[0]); i < 256; ++i)
        ASSERT_EQ(b[i], '\0') << i;

    UserFile f(users().string());
    ASSERT_TRUE(f.load());
    ASSERT_EQ(f.records().size(), 2u);
    EXPECT_EQ(f.records()[0].name, "Anna");
    EXPECT_EQ(f.records()[1].menuFile, "MADMIN.DEF");
    EXPECT_TRUE(shell::verifyPassword(f.records()[0].passwordHash, "Geheim1"));

    // Changing "ANNA" replaces her record in place; an empty password edit
    // keeps her password, and the dialog never shows it.
    d.findChild<QComboBox *>("UserBox")->setCurrentText("ANNA");
    EXPECT_TRUE(d.findChild<QLineEdit *>("PasswordEdit")->text().isEmpty());
    administer(d, "ANNA", "", 1);
    b = bytesOf(users());
    ASSERT_EQ(b.size(), 2 * shell::kUserRecordBytes);
    EXPECT_EQ(intAt(b, 1280), 1);
    ASSERT_TRUE(f.load());
    EXPECT_EQ(f.records()[0].name, "Anna");
    EXPECT_TRUE(shell::verifyPassword(f.records()[0].passwordHash, "Geheim1"));

    for (const char *name : {"BOB", "anna"}) {
        d.findChild<QComboBox *>("UserBox")->setCurrentText(name);
        auto *clear = d.findChild<QPushButton *>("ClearButton");
        ASSERT_TRUE(clear->isEnabled()) << name;
        QTest::mouseClick(clear, Qt::LeftButton);
    }
    // A file without users is as none: the next start needs no log-on.
    EXPECT_EQ(fs::file_size(users()), 0u);
    EXPECT_FALSE(shell::userFileHoldsUsers(dir.string() + "/"));
    EXPECT_EQ(d.findChild<QComboBox *>("UserBox")->count(), 0);
    EXPECT_EQ(answerer.boxes, 0);
    d.close();
}

TEST_F(UsersTest, LogOnComparesCaseSensitivelyAndTheThirdWrongPasswordCloses)
{
    UserFile f(users().string());
    f.records().push_back(UserRecord{"Anna", shell::hashPassword("Geheim1"), "MENU.DEF",
                                     "BUTTON.DEF", "START.KDB", 5, 600});
    f.records().push_back(UserRecord{"Bob", shell::hashPassword("x"), "", "", "", 10, 0});
    ASSERT_TRUE(f.save());
    BoxAnswerer answerer;
    {
        PasswordDialog d(dir.string() + "/");
        ASSERT_TRUE(d.registerUserDialog("Register User", "anna"));
        d.show();
        EXPECT_EQ(d.findChild<QComboBox *>("UserBox")->currentText(), "Anna");
        logOnWith(d, "Geheim1");
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result().userName, "Anna");
        EXPECT_EQ(d.result().priority, 5);
        EXPECT_EQ(d.result().logoutTime, 600);
        EXPECT_EQ(d.result().batchFile, "START.KDB");
    }
    {
        PasswordDialog d(dir.string() + "/");
        ASSERT_TRUE(d.registerUserDialog("Register User", "Anna"));
        d.show();
        for (const char *wrong : {"GEHEIM1", "geheim1"}) {
            logOnWith(d, wrong);
            EXPECT_TRUE(d.isVisible()) << wrong;
        }
        logOnWith(d, "Geheim");
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result().priority, 0);
        EXPECT_TRUE(d.result().userName.empty());
        EXPECT_EQ(answerer.boxes, 3);
        EXPECT_EQ(PasswordDialog::failedLogonsInProcess(), 3);
    }
    {
        // The failures count on in the next dialog, which holds OK back.
        PasswordDialog::setFailureDelayMs(60000);
        PasswordDialog d(dir.string() + "/");
        ASSERT_TRUE(d.registerUserDialog("Register User", "Anna"));
        d.show();
        EXPECT_FALSE(d.findChild<QPushButton *>("PwdOk")->isEnabled());
        // Enter meanwhile is not passed over in silence: the dialog says why
        // it waits.
        auto *wait = d.findChild<QLabel *>("WaitLabel");
        ASSERT_NE(wait, nullptr);
        EXPECT_FALSE(wait->isVisible());
        d.findChild<QLineEdit *>("PasswordEdit")->setText("Geheim");
        QTest::keyClick(d.findChild<QLineEdit *>("PasswordEdit"), Qt::Key_Return);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(wait->isVisible());
        EXPECT_EQ(wait->text().toStdString(),
                  "A wrong password holds the log-on back for a moment: try again then");
        QTest::mouseClick(d.findChild<QPushButton *>("PwdCancel"), Qt::LeftButton);
        EXPECT_EQ(d.result().priority, 0);
    }
}

TEST_F(UsersTest, LogOnIsNotShownWithoutUsers)
{
    BoxAnswerer answerer;
    for (bool emptyFile : {false, true}) {
        if (emptyFile)
            std::ofstream(users(), std::ios::binary);
        PasswordDialog d(dir.string() + "/");
        EXPECT_FALSE(d.registerUserDialog("Register User")) << emptyFile;
    }
    ASSERT_EQ(answerer.boxes, 2);
    // A missing file cannot be accessed; a file that opens holds no users,
    // which is said as such.
    EXPECT_EQ(answerer.texts[0], " Error file access: USER.CFG");
    EXPECT_EQ(answerer.texts[1].rfind("USERS.CFG holds no users yet", 0), 0u) << answerer.texts[1];
    EXPECT_EQ(answerer.texts[1].find("Error file access"), std::string::npos);
}

TEST_F(UsersTest, AFileWithScrambledPasswordsIsRewrittenHashedOnce)
{
    // A record as an older program wrote it: every text scrambled, the
    // password too, with leftover bytes behind the texts.
    std::string rec(shell::kUserRecordBytes, '\x5a');
    auto put = [&rec](std::size_t at, const std::string &plain) {
        char buf[256] = {};
        std::memcpy(buf, plain.data(), plain.size());
        DecryptString(buf);
        rec[at] = char(plain.size());
        std::memcpy(&rec[at + 1], buf, plain.size());
    };
    put(0, "Carl");
    put(256, "Pass Word");
    put(512, "MENU.DEF");
    put(768, "BUTTON.DEF");
    put(1024, "");
    const int32_t prio = 10;
    std::memcpy(&rec[1280], &prio, 4);
    std::memset(&rec[1284], 0, 4);
    std::ofstream(users(), std::ios::binary) << rec;

    UserFile f(users().string());
    ASSERT_TRUE(f.load());
    ASSERT_EQ(f.records().size(), 1u);
    EXPECT_EQ(f.records()[0].name, "Carl");
    EXPECT_EQ(f.records()[0].menuFile, "MENU.DEF");
    EXPECT_EQ(f.records()[0].priority, 10);
    const std::string b = bytesOf(users());
    ASSERT_EQ(b.size(), shell::kUserRecordBytes);
    EXPECT_EQ(b.compare(257, 9, "$argon2id"), 0);
    EXPECT_EQ(b[1 + 4 + 10], '\0'); // the leftover bytes are gone
    UserFile again(users().string());
    ASSERT_TRUE(again.load());
    EXPECT_TRUE(shell::verifyPassword(again.records()[0].passwordHash, "Pass Word"));
    EXPECT_FALSE(shell::verifyPassword(again.records()[0].passwordHash, "PASS WORD"));
    EXPECT_EQ(bytesOf(users()), b); // read without a second rewrite
}

// The file holds password hashes: a new file and a rewritten one that others
// could read are the owner's alone.
TEST_F(UsersTest, TheFileIsReadableByItsOwnerOnly)
{
    UserFile f(users().string());
    f.records().push_back({});
    f.records()[0].name = "Ann";
    const auto mode = [&] { return fs::status(users()).permissions() & fs::perms::all; };
    ASSERT_TRUE(f.save());
    EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(users(), fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(f.save());
    EXPECT_EQ(mode(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(UsersTest, TextsWhoseScrambleHoldsAZeroByteReadBackWhole)
{
    // Find names whose scrambled form holds a zero byte at the start, in the
    // middle and at the end.
    std::vector<std::string> names;
    for (int c = 1; c < 256 && names.size() < 3; ++c) {
        std::string n = "Ab" + std::string(1, char(c)) + "cd";
        char buf[256] = {};
        std::memcpy(buf, n.data(), n.size());
        DecryptString(buf);
        if (std::memchr(buf, 0, n.size()))
            names.push_back(n);
    }
    ASSERT_FALSE(names.empty());
    names.push_back(std::string(255, 'z'));
    for (const std::string &n : names) {
        UserRecord r{n, shell::hashPassword("p"), n, "B.DEF", "", 1, 0};
        const auto bytes = UserFile::encode(r);
        ASSERT_EQ(bytes.size(), shell::kUserRecordBytes);
        const UserRecord back = UserFile::decode(bytes.data());
        EXPECT_EQ(back.name, n);
        EXPECT_EQ(back.menuFile, n);
        EXPECT_EQ(back.passwordHash, r.passwordHash);
    }
    EXPECT_FALSE(shell::storableText(std::string("an\0na", 5)));
    EXPECT_FALSE(shell::storableText(std::string(256, 'a')));
    EXPECT_TRUE(shell::storableText("Anna"));
}

TEST_F(UsersTest, PasswordChangeNeedsTheOldPasswordAndAnExactRepetition)
{
    UserFile f(users().string());
    f.records().push_back(UserRecord{"Anna", shell::hashPassword("old"), "MENU.DEF", "", "", 5, 0});
    ASSERT_TRUE(f.save());
    BoxAnswerer answerer;
    struct Case {
        const char *old, *first, *repeat;
        bool changed;
    };
    for (const Case &c : {Case{"OLD", nullptr, nullptr, false}, Case{"old", "New1", "new1", false},
                          Case{"old", "New1", "New1", true}}) {
        PasswordDialog d(dir.string() + "/");
        ASSERT_TRUE(d.changePasswordDialog("Change Password", "anna"));
        d.show();
        logOnWith(d, c.old);
        if (c.first) {
            ASSERT_TRUE(d.isVisible());
            logOnWith(d, c.first);
            ASSERT_TRUE(d.isVisible());
            logOnWith(d, c.repeat);
        }
        EXPECT_FALSE(d.isVisible());
        UserFile now(users().string());
        ASSERT_TRUE(now.load());
        EXPECT_EQ(shell::verifyPassword(now.records()[0].passwordHash, "New1"), c.changed) << c.old;
        EXPECT_EQ(now.records()[0].menuFile, "MENU.DEF");
    }
    EXPECT_EQ(answerer.boxes, 2);
}

TEST_F(UsersTest, AdministrationDialogPicture)
{
    PasswordDialog d(dir.string() + "/");
    ASSERT_TRUE(d.administrationDialog("User Administration"));
    d.show();
    administer(d, "anna", "x", 5);
    d.findChild<QComboBox *>("UserBox")->setCurrentText("Anna");
    QApplication::processEvents();
    const QImage img = d.grab().toImage();
    EXPECT_TRUE(
        img.save(QString::fromStdString(quma::test::instance().moduleDir + "/users_admin.png")));
    // The priority box shows the user's 5.
    EXPECT_EQ(d.findChild<QComboBox *>("PrioritySpin")->currentText(), "5");
    d.close();
}

} // namespace
