// Questions of procedures: the text from a message file and the answer in a variable.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interpreter/tests/kordelrun.h"
#include "platform/ui.h"

namespace {

using kordeltest::configDir;
using kordeltest::writeFile;

class KordelQuestion : public kordeltest::KordelRunTest {};

TEST_F(KordelQuestion, AnswerGoesToTheVariable)
{
    writeFile(configDir() + "/ASK.TXT", "Delete %s\r\nGo on\r\n");
    struct Case {
        const char *args;
        int button; // the operator's button
        const char *answer;
        const char *text; // the question shown
    };
    const Case cases[] = {
        {"A ASK.TXT 1 S1", platform::IDYES, "0", "X: Delete S1?"},
        {"A ASK.TXT 2 S1", platform::IDNO, "1", "X: Go on S1?"},
        {"A ASK.TXT 0", platform::IDCANCEL, "2", "X: ?"},
    };
    for (const auto &c : cases) {
        platform::headlessUi().clearLog();
        platform::headlessUi().queueAnswer(c.button);
        run({std::string("ShowQuestion ") + c.args, "Print $A"}, {"A %d 9"});
        EXPECT_EQ(printed(), std::vector<std::string>({c.answer})) << c.args;
        EXPECT_EQ(endError(), -1) << c.args;
        bool shown = false;
        for (const std::string &l : platform::headlessUi().log())
            shown |= l.find(c.text) != std::string::npos;
        EXPECT_TRUE(shown) << c.args;
    }
    struct Failure {
        const char *line;
        int error;
    };
    const Failure failures[] = {
        {"ShowQuestion A ASK.TXT", 21},
        {"ShowQuestion A NONE.TXT 1", 9},
        {"ShowQuestion A ASK.TXT 7", 9},
        {"ShowQuestion Nope ASK.TXT 1", 2},
    };
    for (const auto &f : failures) {
        platform::headlessUi().queueAnswer(platform::IDYES);
        run({f.line, "Print never"}, {"A %d 9"});
        EXPECT_TRUE(printed().empty()) << f.line;
        EXPECT_EQ(endError(), f.error) << f.line;
    }
    platform::headlessUi().clearLog();
}

} // namespace
