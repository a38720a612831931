// The user commands: the record read without taking the main program's
// change, and the rules for setting it from a procedure.
#include <array>

#include <gtest/gtest.h>

#include "include/Qumaint32.h"
#include "interpreter/engine.h"
#include "interpreter/tests/kordelrun.h"

namespace {

using kordeltest::logEvents;

class KordelUserCommands : public kordeltest::KordelRunTest {
protected:
    void run(const std::vector<std::string> &lines)
    {
        KordelRunTest::run(
            lines, {"U %s \"\"", "P %d 0", "M %s \"\"", "B %s \"\"", "L %s \"\"", "T %d 0"});
    }
    struct User {
        std::string name;
        int32_t priority = 0;
        bool changed = false;
    };
    static User user()
    {
        std::array<char, 256> name{}, menu{}, button{}, logon{};
        User u;
        int32_t logout = 0;
        u.changed = PeekUserName(name.data(), &u.priority, &logout, menu.data(), button.data(),
                                 logon.data());
        u.name = name.data();
        return u;
    }
    static void takeChange()
    {
        std::array<char, 256> name{}, menu{}, button{}, logon{};
        int32_t priority = 0, logout = 0;
        GetUserName(name.data(), &priority, &logout, menu.data(), button.data(), logon.data());
    }
};

TEST_F(KordelUserCommands, GetUserNameLeavesTheChangeForTheMainProgram)
{
    SetUserName("Anna Berg", 5, 600, "Op.def", "OpB.def", "LOGON");
    run({"GetUserName U P M B L T", "Print $U $P $M $B $L $T", "GetUserName U P M B", "Print $U"});
    EXPECT_EQ(printed(),
              std::vector<std::string>(
                  {"\"Anna Berg\" 5 \"Op.def\" \"OpB.def\" \"LOGON\" 600", "\"Anna Berg\""}));
    EXPECT_EQ(endError(), -1);
    EXPECT_TRUE(user().changed) << "the main program's 1 s job still sees the new user";

    run({"GetUserName U P M", "Print never"});
    EXPECT_EQ(endError(), 21);
    run({"GetUserName U P M Nope", "Print never"});
    EXPECT_EQ(endError(), 2);
    EXPECT_FALSE(logEvents("Keyword not found: $Nope").empty());
}

TEST_F(KordelUserCommands, SetUserNameNeverRaisesThePriority)
{
    struct Case {
        const char *line;
        int error;        // -1: accepted
        const char *name; // the user afterwards
        int32_t priority;
    };
    const Case cases[] = {
        {"SetUserName Clerk 5 Menu.def Button.def", -1, "Clerk", 5},
        {"SetUserName Clerk2 3 Menu.def Button.def LOGON 60", -1, "Clerk2", 3},
        {"SetUserName \"\" 0 \"\" \"\"", -1, "", 0},
        {"SetUserName Boss 10 Menu.def Button.def", 31, "Operator", 5},
        {"SetUserName Clerk 5 Menu.def", 21, "Operator", 5},
    };
    for (const auto &c : cases) {
        SetUserName("Operator", 5, 0, "Menu.def", "Button.def", "");
        takeChange();
        run({c.line, "Print done"});
        EXPECT_EQ(endError(), c.error) << c.line;
        const User u = user();
        EXPECT_EQ(u.name, c.name) << c.line;
        EXPECT_EQ(u.priority, c.priority) << c.line;
        EXPECT_EQ(u.changed, c.error == -1) << c.line;
    }
}

TEST_F(KordelUserCommands, SetUserNameIsRefusedOverDde)
{
    SetUserName("Operator", 5, 0, "Menu.def", "Button.def", "");
    takeChange();
    kordel::queueDdeCommand("SetUserName Clerk 1 Menu.def Button.def");
    kordeltest::tickUntilIdle();
    EXPECT_EQ(kordel::ddeItems().status, "ERROR");
    EXPECT_EQ(user().name, "Operator");
    EXPECT_FALSE(user().changed);
}

} // namespace
