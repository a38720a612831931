#pragma once
// What the main window gives its spectrum windows: the area they are placed
// in, its state flags, and the calls back into it. The main window fills
// host() before it creates the first window; every member has a working
// default, so a window also runs alone (tests, benchmarks).
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "include/qumalimits.h"
#include "include/qumamessages.h"

class QWidget;

namespace display {

class ProcedureQueue;
class AlarmSound;

struct DisplayHost {
    // Area whose client size the stored window geometry is a percentage of
    // (the MDI area); null: the window's own parent, else the screen.
    QWidget *area = nullptr;
    // Height of the main window's status and main panels, taken off the
    // area's height in the geometry rule.
    int mainPanelsHeight = 0;

    bool programClosing = false;
    bool applicationActive = true;
    bool terminalOpen = false;
    bool spectrumPopupMenus = true;
    bool showIntegrationHintWindow = true;
    std::array<bool, limits::kSlots> portAcquiring{};

    // Messages to the main window (QM_WINDOW_ACTIVATED, QM_SHOW_DEFINITIONS,
    // QM_SHOW_ALARM_FORM are posted; "WINQUMA32" is sent).
    std::function<void(uint32_t msg, int64_t wParam, int64_t lParam)> postToMain;
    std::function<void(uint32_t msg, int64_t wParam, int64_t lParam)> sendToMain;
    // Window list of the main window, by window number: a window whose
    // spectrum's name changed has its entry rewritten.
    std::function<void(int number)> updateWindowListEntry;
    std::function<void(int number)> removeWindowListEntry;

    // Starts (true) or stops a spectrum's port from the window's
    // acquisition-state panel; the main window says why a port stays idle.
    // Default: the core's start or stop alone.
    std::function<void(int spectrum, bool start)> startStop;

    // A mark of the spectrum's counts that its caption shows (counts kept
    // from a network instrument whose link was lost); default: none.
    std::function<std::string(int spectrum)> spectrumMark;

    // Asks the operator a yes/no question; default: a Qt question box.
    std::function<bool(QWidget *parent, const QString &text)> ask;

    // Alarm procedures (default: the interpreter's command queue when its
    // library is there) and the alarm sound (default: the shared controls'
    // sound player).
    ProcedureQueue *procedures = nullptr;
    std::function<std::unique_ptr<AlarmSound>()> makeSound;
};

DisplayHost &host();

// The Windows messages the spectrum window acts on (its private messages are
// those of include/qumamessages.h).
enum : uint32_t {
    WM_CLOSE_MSG = 0x0010,
    WM_ENTERSIZEMOVE_MSG = 0x0231,
    WM_EXITSIZEMOVE_MSG = 0x0232,
};

// Number of the registered message "WINQUMA32" on the message bus.
uint32_t scrollBarToggleMessage();

} // namespace display
