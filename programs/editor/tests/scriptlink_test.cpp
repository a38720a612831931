// The editor's side of the script channel, against a main program played by
// the test: the input mailslot it reads and the answers it writes.
#include "programs/editor/scriptlink.h"

#include "platform/mailslot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using editor::kScriptInputSlot;
using editor::kScriptOutputSlot;

void answer(const std::string &insert)
{
    ASSERT_TRUE(platform::Mailslot::write(kScriptOutputSlot,
                                          "OBJECTITEMS=" + insert + " OBJECTINSERT=" + insert));
}

QStringList insertsOf(const std::optional<editor::MemberLists> &lists)
{
    return lists ? lists->insert : QStringList{"<no answer>"};
}

} // namespace

// The operator types on while the first answer is awaited: the second request
// is made from inside the first one's wait, and the main program answers both
// in order only then. Each request gets its own answer.
TEST(ScriptLink, AnswersArePairedWithTheirRequestsInOrder)
{
    auto mainProgram = platform::Mailslot::create(kScriptInputSlot);
    ASSERT_NE(mainProgram, nullptr);
    editor::ScriptLink link;
    ASSERT_TRUE(link.available());

    std::vector<std::string> requests;
    const auto receive = [&] {
        while (const auto m = mainProgram->readText(0))
            requests.push_back(*m);
    };
    bool typedOn = false, answered = false;
    std::optional<editor::MemberLists> second;
    const std::optional<editor::MemberLists> first = link.requestMembers("WINQUMA", [&] {
        receive();
        if (typedOn || requests.size() != 1)
            return;
        typedOn = true;
        second = link.requestMembers("SPECTRUM", [&] {
            receive();
            if (!answered && requests.size() == 2) {
                answered = true;
                answer("Spectrum"); // the root object's members
                answer("Comment");  // the spectrum's
            }
        });
    });
    ASSERT_EQ(requests, (std::vector<std::string>{"GETOBJECTPROPERTIES WINQUMA",
                                                  "GETOBJECTPROPERTIES SPECTRUM"}));
    EXPECT_EQ(insertsOf(second), QStringList{"Comment"});
    EXPECT_EQ(insertsOf(first), QStringList{"Spectrum"});

    // A name the main program does not know gets no answer; the next request
    // after that wait is answered as usual.
    EXPECT_FALSE(link.requestMembers("NOSUCHOBJECT", receive, 100));
    const std::optional<editor::MemberLists> third = link.requestMembers("DEVICE", [&] {
        receive();
        if (requests.size() == 4) {
            answer("HV");
            requests.push_back("answered");
        }
    });
    EXPECT_EQ(insertsOf(third), QStringList{"HV"});
}

// Run script reaches the main program only while it runs: once it has ended
// (after the editor reached it before) the script goes nowhere, and the run
// says so instead of passing for sent; a main program started again is
// reached again.
TEST(ScriptLink, RunSaysWhetherAMainProgramTookTheScript)
{
    editor::ScriptLink link;
    EXPECT_FALSE(link.runScript(true, "MsgBox 1")) << "no main program yet";
    {
        auto mainProgram = platform::Mailslot::create(kScriptInputSlot);
        ASSERT_NE(mainProgram, nullptr);
        EXPECT_TRUE(link.runScript(true, "MsgBox 1"));
        EXPECT_EQ(mainProgram->readText(0), "EXECUTEVBSCRIPT MsgBox 1");
    }
    EXPECT_FALSE(link.runScript(false, "x = 1;")) << "the main program has ended";
    auto restarted = platform::Mailslot::create(kScriptInputSlot);
    ASSERT_NE(restarted, nullptr);
    EXPECT_TRUE(link.runScript(false, "x = 1;"));
    EXPECT_EQ(restarted->readText(0), "EXECUTEJSCRIPT x = 1;");
}
