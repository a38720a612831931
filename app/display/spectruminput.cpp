#include "app/display/spectruminput.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolTip>
#include <algorithm>

#include "app/display/displayhost.h"
#include "app/display/spectrumform.h"
#include "base/rounding.h"
#include "include/Qumaint32.h"
#include "include/qumamessages.h"

namespace display {

namespace {

using After = SpectrumInput::After;
using F = TSpectrumForm;

int round32(double v) { return base::roundToInt32(v); }
bool ctrl(const QKeyEvent &e) { return e.modifiers() & Qt::ControlModifier; }
bool shift(const QKeyEvent &e) { return e.modifiers() & Qt::ShiftModifier; }
// Channel and Y values in a message are full 32-bit numbers.
int32_t value(int64_t lParam) { return static_cast<int32_t>(lParam); }

} // namespace

// The keys: Ctrl with a letter switches the entry of the popup menu with the
// same effect; the range and cursor keys hold their flag while down.
std::span<const SpectrumInput::KeyRow> SpectrumInput::keys()
{
    static const KeyRow table[] = {
        {Qt::Key_Shift,
         [](F &f, const QKeyEvent &) {
             f.ShiftDown = true;
             return After::Nothing;
         },
         [](F &f) { f.ShiftDown = false; }},
        {Qt::Key_Control,
         [](F &f, const QKeyEvent &) {
             if (!f.CtrlDown) {
                 f.CtrlDown = true;
                 f.MarkStart = f.MarkEnd = round32(f.CursorChannel);
                 f.update();
             }
             return After::Nothing;
         },
         [](F &f) {
             // Released during a left drag: the marked channels become an ROI.
             f.CtrlDown = false;
             if (f.LeftDragging && f.MarkEnd != f.MarkStart) {
                 const int n = GetFreeROI(f.SpectrumNumber);
                 if (n >= 0)
                     DefineROI(f.SpectrumNumber, n, std::min(f.MarkStart, f.MarkEnd),
                               std::max(f.MarkStart, f.MarkEnd), 255);
                 f.MarkTempROI(0, 0);
                 RedrawRois(f.SpectrumNumber);
             }
             f.update();
             f.Refr();
         }},
        {Qt::Key_Space,
         [](F &f, const QKeyEvent &) {
             // 101 channels around the cursor, or back to the full range.
             if (f.LastChannel - f.FirstChannel > 100) {
                 int first = round32(GetCursorPosition(f.WindowNumber)) - 50;
                 first = std::min(std::max(first, 0), f.SpectrumLength - 101);
                 f.setView(first, first + 100);
             } else {
                 f.fullRange();
             }
             return After::Refresh;
         },
         nullptr},
        {Qt::Key_PageUp,
         [](F &f, const QKeyEvent &) {
             f.XLBRight = f.XRBLeft = true;
             f.XAxisTimerTimer();
             return After::Nothing;
         },
         [](F &f) { f.XLBRight = f.XRBLeft = false; }},
        {Qt::Key_PageDown,
         [](F &f, const QKeyEvent &) {
             if (f.LastChannel - f.FirstChannel > 9) {
                 f.XLBLeft = f.XRBRight = true;
                 f.XAxisTimerTimer();
             } else {
                 f.XLBLeft = f.XRBRight = false;
             }
             return After::Nothing;
         },
         [](F &f) { f.XLBLeft = f.XRBRight = false; }},
        {Qt::Key_End,
         [](F &f, const QKeyEvent &) {
             f.AutoMax = f.AutoMin = !f.AutoMax;
             return After::Refresh;
         },
         nullptr},
        {Qt::Key_Home,
         [](F &f, const QKeyEvent &) {
             f.fullRange();
             f.AutoMax = f.AutoMin = true;
             return After::Refresh;
         },
         nullptr},
        {Qt::Key_Left,
         [](F &f, const QKeyEvent &e) {
             if (!e.isAutoRepeat()) {
                 f.CursorStepDirection = -1;
                 f.XAxisTimerTimer();
             }
             return After::Nothing;
         },
         [](F &f) {
             f.CursorStepDirection = 0;
             f.XAxisTimer.stop();
         }},
        {Qt::Key_Right,
         [](F &f, const QKeyEvent &e) {
             if (!e.isAutoRepeat()) {
                 f.CursorStepDirection = 1;
                 f.XAxisTimerTimer();
             }
             return After::Nothing;
         },
         [](F &f) {
             f.CursorStepDirection = 0;
             f.XAxisTimer.stop();
         }},
        {Qt::Key_Up,
         [](F &f, const QKeyEvent &) {
             f.XUBUp = true;
             f.AutoMax = f.AutoMin = false;
             f.XAxisTimerTimer();
             return After::Nothing;
         },
         [](F &f) { f.XUBUp = false; }},
        {Qt::Key_Down,
         [](F &f, const QKeyEvent &) {
             f.XUBDown = true;
             f.AutoMax = f.AutoMin = false;
             f.XAxisTimerTimer();
             return After::Nothing;
         },
         [](F &f) { f.XUBDown = false; }},
        {Qt::Key_Insert,
         [](F &f, const QKeyEvent &e) {
             // Ctrl: copy; Shift: paste; else the view moves down by a twentieth.
             if (ctrl(e)) {
                 f.ChannelsToClipBoard();
             } else if (shift(e)) {
                 f.ClipBoardToChannels();
             } else if (!f.fullView()) {
                 const int width = f.LastChannel - f.FirstChannel;
                 const int first = std::max(0, f.FirstChannel - std::max(width / 20, 2));
                 f.setView(first, first + width);
             }
             return After::Refresh;
         },
         nullptr},
        {Qt::Key_Delete,
         [](F &f, const QKeyEvent &e) {
             // The ROI under the cursor, or else the view moves up.
             int32_t l = 0, r = 0, roi = 0;
             if (CursorInROI(f.WindowNumber, &l, &r, &roi, 0) && roi > 0) {
                 f.deleteRoiUnderCursor();
             } else if (!f.fullView()) {
                 const int width = f.LastChannel - f.FirstChannel;
                 const int by = shift(e) ? std::max(width / 2, 4) : std::max(width / 20, 2);
                 const int last = std::min(f.SpectrumLength - 1, f.LastChannel + by);
                 f.setView(last - width, last);
             }
             return After::Refresh;
         },
         nullptr},
        {Qt::Key_Tab, nullptr,
         [](F &f) {
             f.nextRoi();
             f.Refr();
         }},
        {Qt::Key_B,
         [](F &f, const QKeyEvent &e) {
             if (ctrl(e))
                 f.toggleScrollBars();
             return After::Refresh;
         },
         nullptr},
        {Qt::Key_C,
         [](F &f, const QKeyEvent &e) {
             if (ctrl(e))
                 f.ChannelsToClipBoard();
             return After::Refresh;
         },
         nullptr},
        {Qt::Key_L,
         [](F &f, const QKeyEvent &e) {
             if (ctrl(e)) {
                 f.ShowLiveTime = !f.ShowLiveTime;
                 f.ResizePending = true;
             }
             return After::Refresh;
         },
         nullptr},
        {Qt::Key_R,
         [](F &f, const QKeyEvent &e) {
             if (ctrl(e)) {
                 f.ShowRealTime = !f.ShowRealTime;
                 f.ResizePending = true;
             }
             return After::Refresh;
         },
         nullptr},
        {Qt::Key_S,
         [](F &f, const QKeyEvent &e) {
             if (ctrl(e)) {
                 f.ShowSurvey = !f.ShowSurvey;
                 f.ResizePending = true;
             }
             return After::Refresh;
         },
         nullptr},
        {Qt::Key_V,
         [](F &f, const QKeyEvent &e) {
             if (ctrl(e))
                 f.ClipBoardToChannels();
             return After::Refresh;
         },
         nullptr},
    };
    return table;
}

bool SpectrumInput::keyDown(const QKeyEvent &e)
{
    for (const KeyRow &row : keys()) {
        if (row.key != e.key())
            continue;
        if (!row.down)
            return false;
        if (row.down(form, e) == After::Refresh)
            form.Refr();
        return true;
    }
    return false;
}

bool SpectrumInput::keyUp(const QKeyEvent &e)
{
    if (e.isAutoRepeat())
        return true;
    for (const KeyRow &row : keys()) {
        if (row.key != e.key())
            continue;
        if (!row.up)
            return false;
        row.up(form);
        return true;
    }
    return false;
}

std::span<const SpectrumInput::MessageRow> SpectrumInput::anyWindow()
{
    static const MessageRow table[] = {
        {WM_CLOSE_MSG, [](F &f, int64_t) { f.Closing = true; }},
        // The operator starts and ends moving or sizing the window; at the
        // end the next pass takes the stored geometry.
        {WM_ENTERSIZEMOVE_MSG, [](F &f, int64_t) { f.Moving = true; }},
        {WM_EXITSIZEMOVE_MSG,
         [](F &f, int64_t) {
             f.Moving = false;
             f.MoveEnded = true;
         }},
        {QM_CONFIG_CHANGED, [](F &f, int64_t) { f.UpdateCardHint(); }},
    };
    return table;
}

std::span<const SpectrumInput::MessageRow> SpectrumInput::addressed()
{
    static const MessageRow table[] = {
        {QM_TEXTZOOM_ON, [](F &f, int64_t) { f.requestTextZoom(1); }},
        {QM_TEXTZOOM_OFF, [](F &f, int64_t) { f.requestTextZoom(0); }},
        {QM_SCROLLBAR_ON, [](F &f, int64_t) { f.setScrollBars(true); }},
        {QM_SCROLLBAR_OFF, [](F &f, int64_t) { f.setScrollBars(false); }},
        {QM_SET_BGCOLOR, [](F &f, int64_t l) { f.setBackgroundColour(value(l)); }},
        {QM_SET_XMIN,
         [](F &f, int64_t l) {
             if (value(l) >= 0 && value(l) < f.LastChannel)
                 f.FirstChannel = value(l);
         }},
        {QM_SET_XMAX,
         [](F &f, int64_t l) {
             if (value(l) < f.SpectrumLength && value(l) > f.FirstChannel)
                 f.LastChannel = value(l);
         }},
        {QM_XLABEL_CHANNEL,
         [](F &f, int64_t) {
             if (!f.LabelChannel) {
                 f.LabelChannel = true;
                 f.ResizePending = true;
             }
         }},
        {QM_XLABEL_ENERGY,
         [](F &f, int64_t) {
             if (!f.XUnit.empty() && f.LabelChannel) {
                 f.LabelChannel = false;
                 f.ResizePending = true;
             }
         }},
        {QM_WINDOW_ZOOM1, [](F &f, int64_t) { f.requestWindowZoom(1); }},
        {QM_WINDOW_ZOOM2, [](F &f, int64_t) { f.requestWindowZoom(2); }},
        {QM_RELOAD_LANGUAGE, [](F &f, int64_t) { f.SetLanguageStrings(); }},
        // The read-only Y value field gives up the focus.
        {QM_WINDOW_ACTIVATED, [](F &f, int64_t) { f.YValueEdit->clearFocus(); }},
        {QM_SHOW_ACTUAL_SUBSPECTRUM, [](F &f, int64_t l) { f.ShowActualSubSpectrum = l == 1; }},
        {QM_SHOW_MINMAX, [](F &f, int64_t l) { f.ShowMinMaxAvr = l == 1; }},
        {QM_HIDE_HINT, [](F &, int64_t) { QToolTip::hideText(); }},
        {QM_SET_YMAX,
         [](F &f, int64_t l) {
             if (value(l) > f.YMin) {
                 f.AutoMax = false;
                 f.YMax = value(l);
             }
         }},
        {QM_SET_YMIN,
         [](F &f, int64_t l) {
             if (value(l) < f.YMax) {
                 f.AutoMin = false;
                 f.YMin = value(l);
             }
         }},
        {QM_SHOW_REALTIME, [](F &f, int64_t l) { f.ShowRealTime = l == 1; }},
    };
    return table;
}

bool SpectrumInput::message(uint32_t msg, int64_t wParam, int64_t lParam)
{
    if (msg == scrollBarToggleMessage()) {
        if (wParam != form.WindowNumber)
            return false;
        if (lParam == QM_SCROLLBAR_ON || lParam == QM_SCROLLBAR_OFF)
            form.setScrollBars(lParam == QM_SCROLLBAR_ON);
        return true;
    }
    for (const MessageRow &row : anyWindow())
        if (row.msg == msg) {
            row.act(form, lParam);
            return true;
        }
    if (form.Closing || msg < QM_FIRST || (wParam != form.WindowNumber && wParam != -1))
        return false;
    for (const MessageRow &row : addressed())
        if (row.msg == msg) {
            row.act(form, lParam);
            return true;
        }
    return false;
}

} // namespace display
