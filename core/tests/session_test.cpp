// Per-process services of a session: window alarm settings, the user record
// and its scramble, and the language texts forwarded to a loaded module.
#include "core/records.h"
#include "core/user.h"
#include "fake_driver.h"
#include "platform/module.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "include/Qumaint32.h"
#include "include/Qumalang32.h"

namespace {

QUMA_TEST_ENVIRONMENT(coretest::NoModules);

std::string shortText(const unsigned char *s)
{
    return std::string(reinterpret_cast<const char *>(s + 1), s[0]);
}

std::basic_string<unsigned char> shortString(const std::string &s)
{
    std::basic_string<unsigned char> v(1, static_cast<unsigned char>(s.size()));
    v.append(s.begin(), s.end());
    return v;
}

TEST(Session, AlarmSettingsOfAWindow)
{
    core::windowRecord(7)->Changed = false;
    SetAlarmParameter(7, 1, 0, 12.5, shortString("CPS/s").c_str(), shortString("bell.wav").c_str());
    EXPECT_TRUE(core::windowRecord(7)->Changed);
    uint8_t on = 0, sound = 9;
    double level = 0;
    unsigned char unit[256], file[256];
    GetAlarmParameter(7, &on, &sound, &level, unit, 3, file, 255);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(sound, 0);
    EXPECT_EQ(level, 12.5);
    EXPECT_EQ(shortText(unit), "CPS"); // cut to MaxUnit
    EXPECT_EQ(shortText(file), "bell.wav");

    // Window numbers outside 0..64 change nothing and answer zero.
    SetMeterMode(65, 3);
    SetMeterMode(-1, 3);
    EXPECT_EQ(GetMeterMode(65), 0);
    on = 5;
    GetAlarmParameter(65, &on, &sound, &level, unit, 3, file, 255);
    EXPECT_EQ(on, 5);
    SetSpecWindowZoom(64, 0x1203);
    EXPECT_EQ(GetSpecWindowZoom(64), 3); // the low byte
}

TEST(Session, UserRecordChangedOnce)
{
    SetUserName("Supervisor", 10, 0, "Menu.def", "Button.def", "");
    char name[256], menu[256], button[256], extra[256];
    int32_t level = 0, option = 7;
    EXPECT_TRUE(GetUserName(name, &level, &option, menu, button, extra));
    EXPECT_FALSE(GetUserName(name, &level, &option, menu, button, extra));
    EXPECT_STREQ(name, "Supervisor");
    EXPECT_EQ(level, 10);
    EXPECT_EQ(option, 0);
    EXPECT_STREQ(menu, "Menu.def");
    EXPECT_STREQ(button, "Button.def");
    EXPECT_STREQ(extra, "");
}

TEST(Session, UserRecordPeekLeavesTheChangeForTheMainProgram)
{
    SetUserName("Operator", 5, 600, "Op.def", "OpB.def", "LOGON");
    char name[256], menu[256], button[256], extra[256];
    int32_t level = 0, option = 0;
    EXPECT_TRUE(PeekUserName(name, &level, &option, menu, button, extra));
    EXPECT_TRUE(PeekUserName(name, &level, &option, menu, button, extra));
    EXPECT_STREQ(name, "Operator");
    EXPECT_EQ(level, 5);
    EXPECT_EQ(option, 600);
    EXPECT_STREQ(extra, "LOGON");
    EXPECT_TRUE(GetUserName(name, &level, &option, menu, button, extra));
    EXPECT_FALSE(PeekUserName(name, &level, &option, menu, button, extra));
}

TEST(Session, ScrambleRoundTrip)
{
    std::mt19937 rng(7);
    int checked = 0;
    for (int length = 1; length <= 255; ++length) {
        std::string plain(length, ' ');
        for (char &c : plain)
            c = static_cast<char>(32 + rng() % 200);
        std::string buffer = plain;
        EncryptString(buffer.data());
        if (std::strlen(buffer.c_str()) != plain.size())
            continue; // a scrambled zero ends the text: outside the routine's use
        EXPECT_NE(buffer, plain);
        DecryptString(buffer.data());
        EXPECT_EQ(buffer, plain) << length;
        ++checked;
    }
    EXPECT_GT(checked, 100);
    char empty[1] = "";
    EncryptString(empty);
    EXPECT_STREQ(empty, "");
}

TEST(Session, LanguageTextsForwarded)
{
    unsigned char text[256];
    std::memcpy(text, shortString("stale").c_str(), 6);
    SetLangString(text, 20);
    EXPECT_EQ(shortText(text), "");
    SetMenuString(text, shortString("Start_S").c_str());
    EXPECT_EQ(shortText(text), "Start_S");
    char proc[256] = "stale";
    EXPECT_EQ(SetProcString(9, proc), proc);
    EXPECT_STREQ(proc, "");

    ::setenv("QUMA_MODULE_DIR", quma::test::instance().moduleDir.c_str(), 1);
    auto module = platform::Module::load("Qumalangenglish32");
    if (!module)
        GTEST_SKIP() << "English language module not built";
    LoadLanguageDllFunctions(module.get());
    SetLangString(text, 20);
    EXPECT_EQ(shortText(text), "&Ok");
    SetProcString(9, proc);
    EXPECT_STREQ(proc, " File not found:");
    LoadLanguageDllFunctions(nullptr);
}

// The third table is forwarded by its whole 16-bit number; without a module,
// or with a module made before that table, the text is empty (the caller
// shows its own) and the other tables still answer.
TEST(Session, ThirdTextsForwardedOrEmpty)
{
    unsigned char text[256];
    std::memcpy(text, shortString("stale").c_str(), 6);
    SetLang3String(text, 0);
    EXPECT_EQ(shortText(text), "");
    SetLang3String(nullptr, 0);

    ::setenv("QUMA_MODULE_DIR", quma::test::instance().moduleDir.c_str(), 1);
    auto english = platform::Module::load("Qumalangenglish32");
    auto older = platform::Module::load("Qumalangbeforethird32");
    if (!english || !older)
        GTEST_SKIP() << "language modules not built";
    LoadLanguageDllFunctions(english.get());
    text[0] = 0;
    SetLang3String(text, 0);
    EXPECT_EQ(shortText(text).rfind("Port %s: the link", 0), 0u) << shortText(text);
    text[0] = 0;
    SetLang3String(text, 256);
    EXPECT_EQ(shortText(text), "");

    LoadLanguageDllFunctions(older.get());
    std::memcpy(text, shortString("stale").c_str(), 6);
    SetLang3String(text, 0);
    EXPECT_EQ(shortText(text), "");
    SetLang2String(text, 9);
    EXPECT_EQ(shortText(text), "older second");
    LoadLanguageDllFunctions(nullptr);
}

} // namespace
