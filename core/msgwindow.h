#pragma once
// The library's message window: an error, a message, a busy status or a
// Yes / No / Cancel question shown without blocking the calling thread; the
// caller polls ReturnMsgResult for the answer.
//
// The window itself belongs to the host: the main program installs a View
// that shows it as a Qt dialog and reports its buttons through
// buttonPressed(). Without a View, a window with buttons is answered at once
// through platform::ui().messageBox (the headless answerer in tests and
// background hosts), and a window without buttons only keeps its state.
//
// Answers: 0 Yes/OK, 1 No, 2 Cancel; -1 while the window is open.
#include <cstdint>
#include <optional>
#include <string>

#include "base/export.h"
#include "include/Qumaint32.h"

namespace core::msgwin {

enum class Kind { Error = 0, Message = 1, Question = 2, LibraryError = 3, Status = 4 };

// Everything a View needs to draw the window (pixels, client coordinates).
struct Layout {
    Kind kind = Kind::Message;
    std::string caption;
    std::string text;
    std::string okCaption, noCaption, cancelCaption;
    int clientWidth = 453;
    int clientHeight = 91;
    int panelWidth = 320; // MsgPanel
    int okLeft = 352, noLeft = 248, cancelLeft = 144;
    bool okVisible = true, okEnabled = true;
    bool noVisible = false, cancelVisible = false;
    bool barVisible = false;
    int barWidth = 0;
    int barMaximum = 0;      // count-down: milliseconds; status: 20
    int countdownMs = 0;     // > 0: the window closes itself after this time
    bool runningBar = false; // status: the bar runs round every 200 ms
    bool hourglass = false;
};

// The host's window. Calls come from the thread that shows the window.
class View {
public:
    virtual ~View() = default;
    // Pixel width of text in the window's font (Arial, 13 pixels).
    virtual int textWidth(const std::string &text) = 0;
    virtual void show(const Layout &layout) = 0;
    // The window closed (button, count-down or HideStatus); it stays on the
    // screen until release().
    virtual void closed() = 0;
    virtual void release() = 0;
};

// Installs the host's View; nullptr returns to the headless behaviour.
void installView(View *view);

// The library's error window with a text of any length (ShowDllError takes
// a short string, at most 255 characters): a save's message names the whole
// file, however long its name.
void showLibraryError(const std::string &text);

// Texts are laid out at most this wide (pixels); a View breaks a wider text
// into lines, and the window grows downwards instead of off the screen.
inline constexpr int kMaxTextWidth = 640;

// The View reports a button: 0 OK/Yes, 1 No, 2 Cancel. Closes the window.
void buttonPressed(int answer);

// Position of the count-down bar now (0..maximum), for the View's timer;
// also closes a window whose count-down has run out.
int countdownPosition();

// Width estimate of a text in Arial 13 pixels when no View measures it.
int estimateTextWidth(const std::string &text);

// The result without the export's ambiguity: nullopt when no window exists,
// else what ReturnMsgResult answers (and, like it, frees a closed window).
std::optional<int> takeResult();

// The current window's layout (tests); nullopt without a window.
std::optional<Layout> currentLayout();

} // namespace core::msgwin
