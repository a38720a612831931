#pragma once
// The private window messages of the suite (numbers fixed by the programs that
// send them) and the names the main program is found by on the message bus.
#include <cstdint>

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

inline constexpr uint32_t QM_FIRST = 0xF000;
inline constexpr uint32_t QM_TEXTZOOM_ON = 0xF001;
inline constexpr uint32_t QM_SCROLLBAR_ON = 0xF003;
inline constexpr uint32_t QM_SCROLLBAR_OFF = 0xF004;
inline constexpr uint32_t QM_SCREEN_STATE = 0xF006;
inline constexpr uint32_t QM_SET_SPECTRUM_LENGTH = 0xF00A;
inline constexpr uint32_t QM_FORWARD_BELOW = 0xF00B; // every message below it is forwarded
inline constexpr uint32_t QM_SHOW_ALARM_FORM = 0xF017;
inline constexpr uint32_t QM_TCP_ERROR = 0xF021;
inline constexpr uint32_t QM_SHOW_USER_DIALOG = 0xF022;
inline constexpr uint32_t QM_CLOSE_APPLICATION = 0xF024;
inline constexpr uint32_t QM_SPECTRUM_SELECTION = 0xF025;
inline constexpr uint32_t QM_XLABEL_CHANNEL = 0xF026;
inline constexpr uint32_t QM_XLABEL_ENERGY = 0xF027;
inline constexpr uint32_t QM_WINDOW_ZOOM1 = 0xF028;
inline constexpr uint32_t QM_WINDOW_ZOOM2 = 0xF029;
inline constexpr uint32_t QM_RELOAD_LANGUAGE = 0xF02B;
inline constexpr uint32_t QM_WINDOW_ACTIVATED = 0xF031;
inline constexpr uint32_t QM_RELOAD_MENUS = 0xF032;
inline constexpr uint32_t QM_SHOW_DEFINITIONS = 0xF033;
inline constexpr uint32_t QM_RUNNER_RELINK = 0xF034;
inline constexpr uint32_t QM_SHOW_ACTUAL_SUBSPECTRUM = 0xF036;
inline constexpr uint32_t QM_SHOW_TOOLBAR = 0xF037;
inline constexpr uint32_t QM_OPEN_SPECTRUM_FILE = 0xF038;
inline constexpr uint32_t QM_SHOW_MINMAX = 0xF03A;
inline constexpr uint32_t QM_SET_MAIN_BOUNDS = 0xF03B;
inline constexpr uint32_t QM_SHOW_PELKARO_SETUP = 0xF03C;
inline constexpr uint32_t QM_HIDE_HINT = 0xF03D;
inline constexpr uint32_t QM_CONFIG_CHANGED = 0xF03E;
inline constexpr uint32_t QM_SET_YMAX = 0xF03F;
inline constexpr uint32_t QM_SET_YMIN = 0xF040;
inline constexpr uint32_t QM_SHOW_REALTIME = 0xF041;
inline constexpr uint32_t QM_CONNECT_TROVENIK_MK2 = 0xF043;
inline constexpr uint32_t QM_EVENTBUILDER_SPECTRUM = 0xF044;

// Messages the main window passes on to every visible spectrum window and
// 3-D view.
inline bool isForwarded(uint32_t msg)
{
    if (msg >= QM_FIRST && msg < QM_FORWARD_BELOW)
        return true;
    switch (msg) {
    case 0xF026:
    case 0xF027:
    case 0xF028:
    case 0xF029:
    case 0xF036:
    case 0xF03A:
    case 0xF03E:
    case 0xF03F:
    case 0xF040:
    case 0xF041:
        return true;
    default:
        return false;
    }
}

// A text handed over in a message (in place of a global atom) is at most
// this long; a longer one is refused.
inline constexpr std::size_t kAtomTextMax = 255;

} // namespace shell
