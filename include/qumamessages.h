#pragma once
// The private window messages by which the programs and libraries of the
// system drive each other's windows: the numbers 0xF001..0xF044 that senders
// and receivers share. WParam and LParam are 32-bit values; "window" is a
// window number 1..64 or -1 for every window (limits::kAllWindows). The main
// window (class "TQUMAWin") acts on some and forwards the display messages to
// its spectrum windows and 3-D views. Numbers of the range not named here are
// not used.
#include <stdint.h>

#ifdef __cplusplus

// The first number of the private range: every message from it up is one of
// these (or a number of the range that is not used).
inline constexpr uint32_t QM_FIRST = 0xF000;

// Spectrum-window display: text window zoom, scroll bars, background colour,
// window state, display range, auto scale (WParam: window or -1).
inline constexpr uint32_t QM_TEXTZOOM_ON = 0xF001;
inline constexpr uint32_t QM_TEXTZOOM_OFF = 0xF002;
inline constexpr uint32_t QM_SCROLLBAR_ON = 0xF003;
inline constexpr uint32_t QM_SCROLLBAR_OFF = 0xF004;
inline constexpr uint32_t QM_SET_BGCOLOR = 0xF005;  // LParam: the colour
inline constexpr uint32_t QM_SCREEN_STATE = 0xF006; // WParam: 0 minimise .. 5 send to back
inline constexpr uint32_t QM_SET_XMIN = 0xF007;     // LParam: first channel shown
inline constexpr uint32_t QM_SET_XMAX = 0xF008;     // LParam: last channel shown
inline constexpr uint32_t QM_AUTOSCALE = 0xF009;
inline constexpr uint32_t QM_SET_SPECTRUM_LENGTH = 0xF00A; // WParam spectrum, LParam channels

// To the serial library's window ("TSerialCom"): open a serial port.
inline constexpr uint32_t QM_OPEN_COMPORT = 0xF00E;

inline constexpr uint32_t QM_SHOW_ALARM_FORM = 0xF017; // WParam: window
// To the remote-control runner ("TKordelForm"): come to the front.
inline constexpr uint32_t QM_RUNNER_TO_FRONT = 0xF01A;
inline constexpr uint32_t QM_TCP_ERROR = 0xF021; // WParam low word: network error number
inline constexpr uint32_t QM_SHOW_USER_DIALOG = 0xF022;
// To the procedure monitor: a value to keep (LParam 0xAA).
inline constexpr uint32_t QM_MONITOR_VALUE = 0xF023;
inline constexpr uint32_t QM_CLOSE_APPLICATION = 0xF024;
inline constexpr uint32_t QM_SPECTRUM_SELECTION = 0xF025; // WParam: 1 show, 0 hide
inline constexpr uint32_t QM_XLABEL_CHANNEL = 0xF026;
inline constexpr uint32_t QM_XLABEL_ENERGY = 0xF027;
inline constexpr uint32_t QM_WINDOW_ZOOM1 = 0xF028;
inline constexpr uint32_t QM_WINDOW_ZOOM2 = 0xF029;
// To the procedure monitor: WParam port 0..98, LParam 2 resume, 4 cancel.
inline constexpr uint32_t QM_TASK_CONTROL = 0xF02A;
inline constexpr uint32_t QM_RELOAD_LANGUAGE = 0xF02B;
inline constexpr uint32_t QM_WINDOW_ACTIVATED = 0xF031; // WParam: window
inline constexpr uint32_t QM_RELOAD_MENUS = 0xF032;
inline constexpr uint32_t QM_SHOW_DEFINITIONS = 0xF033;
// To the remote-control runner: open its DDE link again.
inline constexpr uint32_t QM_RUNNER_RELINK = 0xF034;
inline constexpr uint32_t QM_SHOW_ACTUAL_SUBSPECTRUM = 0xF036;
inline constexpr uint32_t QM_SHOW_TOOLBAR = 0xF037;       // WParam: cool bar 0..7, LParam: 0 hide
inline constexpr uint32_t QM_OPEN_SPECTRUM_FILE = 0xF038; // text: the file name
// To the hardware setup window ("TSetup"): read its values again.
inline constexpr uint32_t QM_SETUP_REINIT = 0xF039;
inline constexpr uint32_t QM_SHOW_MINMAX = 0xF03A;
// WParam left x 65536 + top, LParam width x 65536 + height.
inline constexpr uint32_t QM_SET_MAIN_BOUNDS = 0xF03B;
inline constexpr uint32_t QM_SHOW_PELKARO_SETUP = 0xF03C;
inline constexpr uint32_t QM_HIDE_HINT = 0xF03D;
// Also to the configuration map ("TShowConfigForm"): redraw.
inline constexpr uint32_t QM_CONFIG_CHANGED = 0xF03E;
inline constexpr uint32_t QM_SET_YMAX = 0xF03F; // LParam: upper Y limit
inline constexpr uint32_t QM_SET_YMIN = 0xF040; // LParam: lower Y limit
inline constexpr uint32_t QM_SHOW_REALTIME = 0xF041;
inline constexpr uint32_t QM_CONNECT_TROVENIK_MK2 = 0xF043;  // text: the address argument
inline constexpr uint32_t QM_EVENTBUILDER_SPECTRUM = 0xF044; // WParam spectrum, text: URL

#endif
