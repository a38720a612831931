#include "platform/ui.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(HeadlessUi, UnansweredMessageBoxesPressTheirDefaultButton)
{
    struct Case {
        uint32_t flags;
        int expected;
    };
    const Case cases[] = {
        {.flags = MB_OK, .expected = IDOK},
        {.flags = MB_OKCANCEL | MB_ICONQUESTION, .expected = IDOK},
        {.flags = MB_YESNO | MB_DEFBUTTON2, .expected = IDNO},
        {.flags = MB_YESNOCANCEL | MB_DEFBUTTON3, .expected = IDCANCEL},
        {.flags = MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, .expected = IDRETRY},
        {.flags = MB_RETRYCANCEL | MB_DEFBUTTON3, .expected = IDRETRY}, // no third button
        {.flags = MB_YESNO | MB_SERVICE_NOTIFICATION | MB_TOPMOST, .expected = IDYES},
    };
    HeadlessUi h;
    for (const Case &c : cases)
        EXPECT_EQ(h.messageBox("text", "caption", c.flags), c.expected) << c.flags;
}

TEST(HeadlessUi, ScriptedAnswersComeInOrderThenDefaults)
{
    HeadlessUi h;
    h.queueAnswer(IDNO);
    h.queueAnswer(IDCANCEL);
    h.queueText("42");
    h.queueText(std::nullopt);
    h.queueFileName("/data/a.spc");
    EXPECT_EQ(h.messageBox("Delete?", "Q", MB_YESNO), IDNO);
    EXPECT_EQ(h.messageBox("Again?", "Q", MB_YESNOCANCEL), IDCANCEL);
    EXPECT_EQ(h.messageBox("Done", "Q", MB_OK), IDOK);
    EXPECT_EQ(h.question("Port", "Number:", "1"), "42");
    EXPECT_EQ(h.question("Port", "Number:", "1"), std::nullopt);
    EXPECT_EQ(h.question("Port", "Number:", "1"), std::nullopt);
    EXPECT_EQ(h.openFileName({.title = "Open"}), "/data/a.spc");
    EXPECT_EQ(h.saveFileName({.title = "Save", .fileName = "b.spc"}), std::nullopt);

    const auto log = h.log();
    ASSERT_EQ(log.size(), 8u);
    EXPECT_EQ(log[0], "messageBox|Q|Delete?|4 -> 7");
    EXPECT_EQ(log[3], "question|Port|Number:|1 -> \"42\"");
    EXPECT_EQ(log[4], "question|Port|Number:|1 -> cancel");
    EXPECT_EQ(log[7], "saveFileName|Save|b.spc| -> cancel");
    h.clearLog();
    EXPECT_TRUE(h.log().empty());
}

TEST(HeadlessUi, ProgressIsCancelledWhereTold)
{
    HeadlessUi h;
    {
        auto p = h.progress("Transfer", 10);
        for (int i = 0; i <= 10; ++i)
            EXPECT_TRUE(p->update(i, "page"));
        EXPECT_FALSE(p->cancelled());
    }
    h.cancelProgressAt(3);
    auto p = h.progress("Transfer", 10);
    EXPECT_TRUE(p->update(2, "page"));
    EXPECT_FALSE(p->update(3, "page"));
    EXPECT_TRUE(p->cancelled());
    EXPECT_FALSE(p->update(4, "page")); // stays cancelled
    EXPECT_EQ(h.log().back(), "progress|Transfer|page|3 -> cancel");
}

TEST(Ui, InstalledUiAnswersUntilRemoved)
{
    struct AlwaysYes : HeadlessUi {
        int messageBox(const std::string &, const std::string &, uint32_t) override
        {
            return IDYES;
        }
    } yes;
    EXPECT_EQ(&ui(), &headlessUi());
    installUi(&yes);
    EXPECT_EQ(ui().messageBox("?", "", MB_YESNO | MB_DEFBUTTON2), IDYES);
    installUi(nullptr);
    EXPECT_EQ(ui().messageBox("?", "", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(headlessUi().log().back(), "messageBox||?|260 -> 7");
}

} // namespace
