#pragma once
// The names the main program is found by on the message bus, and which of the
// suite's private window messages (include/qumamessages.h) its main window
// passes on to the spectrum windows.
#include <cstdint>

#include "include/qumamessages.h"

namespace shell {

inline constexpr const char *kMainWindowClass = "TQUMAWin";
inline constexpr const char *kRunnerWindowClass = "TKordelForm";
inline constexpr const char *kRegisteredMessageName = "WINQUMA32";
inline constexpr const char *kDdeService = "winquma32";
inline constexpr const char *kKordelTopic = "Kordelcommand";
inline constexpr const char *kKordelAnswerItem = "Kordelanswer";
inline constexpr const char *kNajcalcTopic = "Najcalccommand";
inline constexpr const char *kScriptInputMailslot = "\\\\.\\mailslot\\ScriptEditorInput";
inline constexpr const char *kScriptOutputMailslot = "\\\\.\\mailslot\\ScriptEditorOutput";

// Window messages of the close path (Windows values).
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUERYENDSESSION = 0x0011;
inline constexpr uint32_t WM_QUIT = 0x0012;

// The display messages QM_TEXTZOOM_ON..QM_SET_SPECTRUM_LENGTH are all forwarded.
inline constexpr uint32_t kForwardBelow = QM_SET_SPECTRUM_LENGTH + 1;

// Messages the main window passes on to every visible spectrum window and
// 3-D view.
inline bool isForwarded(uint32_t msg)
{
    if (msg >= QM_FIRST && msg < kForwardBelow)
        return true;
    switch (msg) {
    case QM_XLABEL_CHANNEL:
    case QM_XLABEL_ENERGY:
    case QM_WINDOW_ZOOM1:
    case QM_WINDOW_ZOOM2:
    case QM_SHOW_ACTUAL_SUBSPECTRUM:
    case QM_SHOW_MINMAX:
    case QM_CONFIG_CHANGED:
    case QM_SET_YMAX:
    case QM_SET_YMIN:
    case QM_SHOW_REALTIME:
        return true;
    default:
        return false;
    }
}

// A text handed over in a message (in place of a global atom) is at most
// this long; a longer one is refused.
inline constexpr std::size_t kAtomTextMax = 255;

} // namespace shell
