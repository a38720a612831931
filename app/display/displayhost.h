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

#include "include/qumalimits.h"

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

    // Asks the operator a yes/no question; default: a Qt question box.
    std::function<bool(QWidget *parent, const QString &text)> ask;

    // Alarm procedures (default: the interpreter's command queue when its
    // library is there) and the alarm sound (default: the shared controls'
    // sound player).
    ProcedureQueue *procedures = nullptr;
    std::function<std::unique_ptr<AlarmSound>()> makeSound;
};

DisplayHost &host();

// Private window messages the spectrum window sends and acts on.
enum : uint32_t {
    QM_TEXTZOOM_ON = 0xF001,
    QM_TEXTZOOM_OFF = 0xF002,
    QM_SCROLLBAR_ON = 0xF003,
    QM_SCROLLBAR_OFF = 0xF004,
    QM_SET_BGCOLOR = 0xF005,
    QM_SET_XMIN = 0xF007,
    QM_SET_XMAX = 0xF008,
    QM_AUTOSCALE = 0xF009,
    QM_SHOW_ALARM_FORM = 0xF017,
    QM_XLABEL_CHANNEL = 0xF026,
    QM_XLABEL_ENERGY = 0xF027,
    QM_WINDOW_ZOOM1 = 0xF028,
    QM_WINDOW_ZOOM2 = 0xF029,
    QM_RELOAD_LANGUAGE = 0xF02B,
    QM_WINDOW_ACTIVATED = 0xF031,
    QM_SHOW_DEFINITIONS = 0xF033,
    QM_SHOW_ACTUAL_SUBSPECTRUM = 0xF036,
    QM_SHOW_MINMAX = 0xF03A,
    QM_HIDE_HINT = 0xF03D,
    QM_CONFIG_CHANGED = 0xF03E,
    QM_SET_YMAX = 0xF03F,
    QM_SET_YMIN = 0xF040,
    QM_SHOW_REALTIME = 0xF041,
    WM_CLOSE_MSG = 0x0010,
    WM_ENTERSIZEMOVE_MSG = 0x0231,
    WM_EXITSIZEMOVE_MSG = 0x0232,
};

// Number of the registered message "WINQUMA32" on the message bus.
uint32_t scrollBarToggleMessage();

} // namespace display
