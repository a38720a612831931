// The library's message window: state, layout and the polled answer.
#include "core/msgwindow.h"

#include "include/Qumaint32.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "base/shortstring.h"
#include "core/acquisition.h"
#include "core/gate.h"
#include "core/texts.h"
#include "platform/clock.h"
#include "platform/ui.h"

namespace core::msgwin {
namespace {

struct State {
    std::recursive_mutex mutex;
    View *view = nullptr;
    bool exists = false; // a window is referenced
    bool closed = true;
    int answer = 0;
    int64_t endMs = 0; // end of the count-down (monotonic)
    Layout layout;
};

State &state()
{
    static State s;
    return s;
}

// Language text `index`, or the English text when no module is bound.
std::string text(uint8_t index, const char *english)
{
    std::string t = langString(index);
    return t.empty() ? english : t;
}

// FormClose: the window is closed but stays on the screen until freed.
void closeLocked(State &s)
{
    if (!s.exists || s.closed)
        return;
    s.closed = true;
    s.layout.countdownMs = 0;
    s.layout.runningBar = false;
    if (s.view)
        s.view->closed();
}

void releaseLocked(State &s)
{
    if (s.exists && s.view)
        s.view->release();
    s.exists = false;
    acq::showBusy().store(0);
}

// A window whose count-down has run out closes (its answer stays -1).
void checkCountdownLocked(State &s)
{
    if (s.exists && !s.closed && s.layout.countdownMs > 0 &&
        platform::clock().monotonicMs() >= s.endMs)
        closeLocked(s);
}

void show(Kind kind, const std::string &message, int countdownSeconds)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    // Only the newest window is referenced: an older one is taken off the
    // screen rather than left behind without an owner.
    if (s.exists && s.view)
        s.view->release();
    acq::showBusy().store(1);
    s.exists = true;

    Layout l;
    l.kind = kind;
    const bool kordel = kind == Kind::Error || kind == Kind::Message || kind == Kind::Question;
    const std::string prefix = kordel ? "Kordel " : "QUMAINT ";
    switch (kind) {
    case Kind::Error:
    case Kind::LibraryError:
        l.caption = prefix + text(137, "Error");
        break;
    case Kind::Message:
    case Kind::Status:
        l.caption = prefix + text(138, "Message");
        break;
    case Kind::Question:
        l.caption = prefix + text(139, "Question");
        break;
    }
    l.okCaption = kind == Kind::Question ? text(135, "&Yes") : text(20, "&Ok");
    l.noCaption = text(136, "&No");
    l.cancelCaption = text(19, "&Cancel");
    l.text = message;

    int w = std::min(s.view ? s.view->textWidth(message) : estimateTextWidth(message),
                     kMaxTextWidth);
    if (kind == Kind::Question)
        w = std::max(w, 320);
    l.clientWidth = w + 90;
    l.panelWidth = w + 20;
    l.okLeft = w - 20;
    if (kind == Kind::Question) {
        l.noVisible = l.cancelVisible = true;
        l.noLeft = w - 125;
        l.cancelLeft = w - 230;
    }

    const int countdownMs = countdownSeconds > 0 ? countdownSeconds * 1000 : 0;
    if (kind == Kind::Status) {
        l.hourglass = true;
        l.okVisible = l.okEnabled = false;
        l.runningBar = true;
        l.barVisible = true;
        l.barWidth = l.clientWidth - 16;
        l.barMaximum = 20;
    } else if (countdownMs > 0) {
        l.okVisible = l.okEnabled = false;
        l.countdownMs = countdownMs;
        l.barMaximum = countdownMs;
        l.barVisible = true;
        l.barWidth = l.clientWidth - 16;
        s.endMs = platform::clock().monotonicMs() + countdownMs;
    }
    s.layout = l;

    // FormShow
    s.closed = false;
    s.answer = -1;
    if (s.view) {
        s.view->show(l);
        return;
    }
    if (!l.okVisible)
        return;
    // Headless: the window's buttons are answered by the process's answerer.
    uint32_t flags = platform::MB_OK;
    if (kind == Kind::Question)
        flags = platform::MB_YESNOCANCEL | platform::MB_ICONQUESTION;
    else if (kind == Kind::Error || kind == Kind::LibraryError)
        flags |= platform::MB_ICONERROR;
    else
        flags |= platform::MB_ICONINFORMATION;
    const int id = platform::ui().messageBox(message, l.caption, flags);
    buttonPressed(id == platform::IDNO ? 1 : id == platform::IDCANCEL ? 2 : 0);
}

} // namespace

void showLibraryError(const std::string &text) { show(Kind::LibraryError, text, 0); }

void installView(View *view)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.view = view;
}

void buttonPressed(int answer)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.exists || s.closed)
        return;
    s.answer = answer;
    closeLocked(s);
}

int countdownPosition()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.exists || s.layout.barMaximum <= 0 || s.layout.kind == Kind::Status)
        return 0;
    const int64_t left = s.endMs - platform::clock().monotonicMs();
    checkCountdownLocked(s);
    const int64_t position = s.layout.barMaximum - left;
    return static_cast<int>(std::clamp<int64_t>(position, 0, s.layout.barMaximum));
}

int estimateTextWidth(const std::string &text)
{
    // Arial at 13 pixels: about 6.5 pixels for an average character.
    return static_cast<int>(std::lround(text.size() * 6.5));
}

std::optional<int> takeResult()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    checkCountdownLocked(s);
    if (!s.exists)
        return std::nullopt;
    if (!s.closed)
        return -1;
    const int answer = s.answer;
    releaseLocked(s);
    return answer;
}

std::optional<Layout> currentLayout()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.exists)
        return std::nullopt;
    return s.layout;
}

} // namespace core::msgwin

using namespace core;
using core::msgwin::Kind;

QUMA_EXPORT void ShowError(const char *Text)
{
    acq::guarded<int>(0, [&] {
        msgwin::show(Kind::Error, Text ? Text : "", GetErrorTime());
        return 0;
    });
}

QUMA_EXPORT void ShowMessage(const char *Text, int32_t Seconds)
{
    acq::guarded<int>(0, [&] {
        msgwin::show(Kind::Message, Text ? Text : "", Seconds);
        return 0;
    });
}

QUMA_EXPORT void ShowStatus(const char *Text)
{
    acq::guarded<int>(0, [&] {
        msgwin::show(Kind::Status, Text ? Text : "", 0);
        return 0;
    });
}

QUMA_EXPORT void ShowQuestion(const char *Text)
{
    acq::guarded<int>(0, [&] {
        msgwin::show(Kind::Question, Text ? Text : "", 0);
        return 0;
    });
}

QUMA_EXPORT void ShowDllError(const unsigned char *Text)
{
    acq::guarded<int>(0, [&] {
        msgwin::show(Kind::LibraryError, Text ? base::getShortString(Text) : std::string(), 0);
        return 0;
    });
}

QUMA_EXPORT void HideStatus()
{
    acq::guarded<int>(0, [] {
        processHostMessages();
        auto &s = msgwin::state();
        std::lock_guard lock(s.mutex);
        if (s.exists && acq::showBusy().load() == 1 && !s.closed)
            msgwin::closeLocked(s);
        else
            s.answer = 0;
        return 0;
    });
}

QUMA_EXPORT int32_t ReturnMsgResult()
{
    return acq::guarded<int32_t>(0, [] { return msgwin::takeResult().value_or(0); });
}

QUMA_EXPORT void CloseMessageWindow()
{
    acq::guarded<int>(0, [] {
        auto &s = msgwin::state();
        std::lock_guard lock(s.mutex);
        if (!s.exists)
            return 0;
        msgwin::releaseLocked(s);
        s.answer = 0;
        s.closed = true;
        return 0;
    });
}

namespace {

// The host's view given through the entry: the C callbacks behind the View
// interface. The layout's texts point into the library's copy for the time
// of the call.
class HostView : public core::msgwin::View {
public:
    explicit HostView(const TMessageWindowView &v) : v(v) {}
    int textWidth(const std::string &text) override
    {
        return v.TextWidth ? v.TextWidth(v.Context, text.c_str())
                           : core::msgwin::estimateTextWidth(text);
    }
    void show(const core::msgwin::Layout &l) override
    {
        if (!v.Show)
            return;
        TMessageWindowLayout c{};
        c.Kind = static_cast<int32_t>(l.kind);
        c.Caption = l.caption.c_str();
        c.Text = l.text.c_str();
        c.OkCaption = l.okCaption.c_str();
        c.NoCaption = l.noCaption.c_str();
        c.CancelCaption = l.cancelCaption.c_str();
        c.ClientWidth = l.clientWidth;
        c.ClientHeight = l.clientHeight;
        c.PanelWidth = l.panelWidth;
        c.OkLeft = l.okLeft;
        c.NoLeft = l.noLeft;
        c.CancelLeft = l.cancelLeft;
        c.OkVisible = l.okVisible;
        c.OkEnabled = l.okEnabled;
        c.NoVisible = l.noVisible;
        c.CancelVisible = l.cancelVisible;
        c.BarVisible = l.barVisible;
        c.RunningBar = l.runningBar;
        c.Hourglass = l.hourglass;
        c.BarWidth = l.barWidth;
        c.BarMaximum = l.barMaximum;
        c.CountdownMs = l.countdownMs;
        v.Show(v.Context, &c);
    }
    void closed() override
    {
        if (v.Closed)
            v.Closed(v.Context);
    }
    void release() override
    {
        if (v.Release)
            v.Release(v.Context);
    }

private:
    TMessageWindowView v;
};

std::unique_ptr<HostView> &hostView()
{
    static std::unique_ptr<HostView> view;
    return view;
}

} // namespace

QUMA_EXPORT void InstallMessageWindowView(const TMessageWindowView *View)
{
    acq::guarded<int>(0, [&] {
        // The old view stays alive until the library no longer points at it.
        std::unique_ptr<HostView> next = View ? std::make_unique<HostView>(*View) : nullptr;
        msgwin::installView(next.get());
        hostView().swap(next);
        return 0;
    });
}

QUMA_EXPORT void MessageWindowButtonPressed(int32_t Answer)
{
    acq::guarded<int>(0, [&] {
        if (Answer >= 0 && Answer <= 2)
            msgwin::buttonPressed(Answer);
        return 0;
    });
}

QUMA_EXPORT int32_t MessageWindowCountdownPosition()
{
    return acq::guarded<int32_t>(0, [] { return msgwin::countdownPosition(); });
}
