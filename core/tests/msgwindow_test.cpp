// The message window: layout per kind, the polled answers and the
// count-down, with a recording View and with the headless answerer.
#include "core/msgwindow.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "base/shortstring.h"
#include "core/acquisition.h"
#include "platform/clock.h"
#include "platform/ui.h"

QUMA_EXPORT void SetErrorTime(int32_t seconds);

namespace {

using core::msgwin::Kind;

class RecordingView : public core::msgwin::View {
public:
    int textWidth(const std::string &text) override { return static_cast<int>(text.size()) * 10; }
    void show(const core::msgwin::Layout &l) override { events.push_back("show " + l.caption); }
    void closed() override { events.push_back("closed"); }
    void release() override { events.push_back("release"); }
    std::vector<std::string> events;
};

class MsgWindow : public ::testing::Test {
protected:
    void SetUp() override { core::msgwin::installView(&view); }
    void TearDown() override
    {
        CloseMessageWindow();
        core::msgwin::installView(nullptr);
        SetErrorTime(0);
    }
    RecordingView view;
    platform::ScopedFakeClock clock;
};

TEST_F(MsgWindow, QuestionLayoutAndAnswers)
{
    struct Case {
        int press;
        int expected;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}}) {
        ShowQuestion("Go?");
        const auto l = core::msgwin::currentLayout();
        ASSERT_TRUE(l);
        EXPECT_EQ(l->clientWidth, 320 + 90); // a short text still gets 320 pixels
        EXPECT_EQ(l->okLeft, 300);
        EXPECT_EQ(l->noLeft, 195);
        EXPECT_EQ(l->cancelLeft, 90);
        EXPECT_TRUE(l->noVisible && l->cancelVisible);
        EXPECT_EQ(l->caption, "Kordel Question");
        EXPECT_EQ(l->okCaption, "&Yes");
        EXPECT_EQ(GetShowBusy(), 1);
        EXPECT_EQ(ReturnMsgResult(), -1); // open: -1, and it stays
        EXPECT_EQ(ReturnMsgResult(), -1);
        core::msgwin::buttonPressed(c.press);
        EXPECT_EQ(ReturnMsgResult(), c.expected);
        EXPECT_EQ(GetShowBusy(), 0);
        EXPECT_FALSE(core::msgwin::takeResult()); // no window any more
        EXPECT_EQ(ReturnMsgResult(), 0);
    }
}

TEST_F(MsgWindow, WidthFollowsTheTextAndKindsHaveTheirCaptions)
{
    const std::string text(50, 'x');
    ShowMessage(text.c_str(), 0);
    auto l = core::msgwin::currentLayout();
    EXPECT_EQ(l->clientWidth, 500 + 90);
    EXPECT_EQ(l->panelWidth, 520);
    EXPECT_EQ(l->okLeft, 480);
    EXPECT_FALSE(l->noVisible || l->cancelVisible);
    EXPECT_EQ(l->caption, "Kordel Message");

    const base::ShortString dll("bad");
    ShowDllError(dll.data());
    l = core::msgwin::currentLayout();
    EXPECT_EQ(l->caption, "QUMAINT Error");
    EXPECT_EQ(l->text, "bad");
    // The newer window replaced the older one, which was taken away.
    EXPECT_EQ(view.events,
              (std::vector<std::string>{"show Kordel Message", "release", "show QUMAINT Error"}));
}

// The library's error window takes a text of any length whole (a save's
// message with a file name over 255 characters) and lays it out no wider
// than kMaxTextWidth: the View breaks it into lines.
TEST_F(MsgWindow, ALongLibraryErrorIsKeptWholeAndNoWiderThanTheLimit)
{
    const std::string text = " File cannot be created: /" + std::string(400, 'x') + ".SPC";
    core::msgwin::showLibraryError(text);
    const auto l = core::msgwin::currentLayout();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->text, text);
    EXPECT_EQ(l->caption, "QUMAINT Error");
    EXPECT_EQ(l->clientWidth, core::msgwin::kMaxTextWidth + 90);
    EXPECT_EQ(l->panelWidth, core::msgwin::kMaxTextWidth + 20);
    core::msgwin::buttonPressed(0);
    EXPECT_EQ(ReturnMsgResult(), 0);
}

TEST_F(MsgWindow, CountDownClosesTheWindowAndAnswersMinusOneOnce)
{
    ShowMessage("wait", 2);
    auto l = core::msgwin::currentLayout();
    EXPECT_FALSE(l->okVisible);
    EXPECT_EQ(l->barMaximum, 2000);
    clock->advanceMs(500);
    EXPECT_EQ(core::msgwin::countdownPosition(), 500);
    EXPECT_EQ(ReturnMsgResult(), -1);
    clock->advanceMs(1600);
    EXPECT_EQ(core::msgwin::countdownPosition(), 2000);
    EXPECT_EQ(ReturnMsgResult(), -1); // closed by the count-down, freed now
    EXPECT_EQ(ReturnMsgResult(), 0);

    SetErrorTime(3);
    ShowError("failed");
    EXPECT_EQ(core::msgwin::currentLayout()->countdownMs, 3000);
}

TEST_F(MsgWindow, StatusIsClosedByHideStatus)
{
    HideStatus(); // no window: nothing happens
    EXPECT_FALSE(core::msgwin::takeResult());

    ShowStatus("busy");
    const auto l = core::msgwin::currentLayout();
    EXPECT_TRUE(l->hourglass && l->runningBar);
    EXPECT_EQ(l->barMaximum, 20);
    EXPECT_FALSE(l->okVisible);
    EXPECT_EQ(ReturnMsgResult(), -1);
    HideStatus();
    EXPECT_EQ(ReturnMsgResult(), -1); // closed without an answer
    EXPECT_EQ(GetShowBusy(), 0);
}

TEST(MsgWindowHeadless, ButtonsAreAnsweredByTheProcessAnswerer)
{
    platform::headlessUi().clearLog();
    platform::headlessUi().queueAnswer(platform::IDNO);
    ShowQuestion("Delete?");
    EXPECT_EQ(ReturnMsgResult(), 1);
    platform::headlessUi().queueAnswer(platform::IDCANCEL);
    ShowQuestion("Delete?");
    EXPECT_EQ(ReturnMsgResult(), 2);
    ShowError("oops");
    EXPECT_EQ(ReturnMsgResult(), 0);
    EXPECT_EQ(platform::headlessUi().log().size(), 3u);

    ShowStatus("working");
    EXPECT_EQ(ReturnMsgResult(), -1);
    CloseMessageWindow();
    EXPECT_EQ(GetShowBusy(), 0);
    EXPECT_EQ(ReturnMsgResult(), 0);
}

} // namespace
