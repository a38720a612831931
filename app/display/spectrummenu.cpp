#include "app/display/spectrummenu.h"

#include <QColorDialog>
#include <QMenu>
#include <algorithm>

#include "app/display/displayhost.h"
#include "app/display/overlaychooser.h"
#include "app/display/spectrumform.h"
#include "app/display/spectrummodel.h"
#include "app/display/windowsettings.h"
#include "base/cp1252.h"
#include "base/rounding.h"
#include "include/Qumaint32.h"
#include "ui/actiontable.h"

namespace display {

namespace {

int round32(double v) { return base::roundToInt32(v); }

} // namespace

SpectrumMenu::SpectrumMenu(TSpectrumForm &f) : form(f)
{
    const int flag = std::abs(form.FunctionFlag);
    state.energyAllowed = flag != 3 && form.CalLinear != 0;
    const int cursor = round32(form.CursorChannel);
    int32_t l = 0, r = 0, roi = 0;
    state.inRoi = CursorInROI(form.WindowNumber, &l, &r, &roi, 0) && roi > 0;
    state.roi = roi;
    state.roiLeft = l;
    state.roiRight = r;
    if (state.inRoi)
        form.CurrentRoi = roi;
    form.PeakUnderCursor =
        CheckPeakMarked(form.SpectrumNumber, cursor, &form.PeakLeft, &form.PeakRight);
    const double m0 = form.Marker0, m1 = form.Marker1;
    state.oneMarkerHere = (m0 >= 0) != (m1 >= 0) && round32(std::max(m0, m1)) == cursor;
    state.setRoiEnabled = form.PeakUnderCursor;
    if (!form.PeakUnderCursor && m0 >= 0 && m1 >= 0 && round32(m0) != round32(m1))
        state.setRoiEnabled = !CheckRoiOverlap(form.SpectrumNumber, round32(std::min(m0, m1)),
                                               round32(std::max(m0, m1)), 0);
    int32_t pl = 0, pr = 0;
    state.peaksMarked = CheckPeakMarked(form.SpectrumNumber, 1, &pl, &pr);
    state.nextRoi = state.inRoi ? GetNextROI(form.SpectrumNumber, roi) : -1;
    state.subSpectra = GetNumberOfSubSpectra(0, form.SpectrumNumber) >= 2;
}

// The menu's rows, in the order of the menu. Rows of a submenu follow its
// submenu row.
std::span<const SpectrumMenu::Row> SpectrumMenu::rows()
{
    using Kind = Row::Kind;
    using T = Caption::Table;
    using F = TSpectrumForm;
    using S = State;
    constexpr auto E = Kind::Entry;
    constexpr auto M = Kind::Submenu;
    static const Row table[] = {
        // Grid
        {M, Place::Top, Place::Grid, {T::Main, 103}, nullptr, nullptr, nullptr},
        {E, Place::Grid, Place::Top, {T::Main, 119},
         [](F &f, const S &) {
             SetGrid(f.WindowNumber, f.GridOn ? 0 : 1);
             f.ResizeDone = false;
             f.ResizePending = true;
             f.Refr();
         },
         nullptr, [](const F &f, const S &) { return f.GridOn; }},
        {Kind::Separator, Place::Grid, Place::Top, {T::Fixed}, nullptr, nullptr, nullptr},
        {E, Place::Grid, Place::Top, {T::Main, 32},
         [](F &f, const S &) {
             SetGrid(f.WindowNumber, 1);
             f.ResizePending = true;
             f.Refr();
         },
         [](const F &f, const S &) { return f.GridOn; },
         [](const F &f, const S &) { return f.GridOn && f.GridOnChannels; }},
        {E, Place::Grid, Place::Top, {T::Main, 125},
         [](F &f, const S &) {
             SetGrid(f.WindowNumber, 2);
             f.ResizePending = true;
             f.Refr();
         },
         [](const F &f, const S &s) { return f.GridOn && s.energyAllowed; },
         [](const F &f, const S &) { return f.GridOn && !f.GridOnChannels; }},
        // Channel <-> Unit
        {E, Place::Top, Place::Top,
         {T::Composed, 0, nullptr,
          [](const F &f) {
              return f.XUnit.empty() ? f.langText(121)
                                     : f.langText(32) + " <-> " + base::fromCp1252(f.XUnit);
          }},
         [](F &f, const S &) {
             f.LabelChannel = !f.LabelChannel;
             f.Refr();
         },
         [](const F &f, const S &) {
             return f.ScrollBars && !f.XUnit.empty() && std::abs(f.FunctionFlag) != 3;
         },
         nullptr},
        // ROI
        {M, Place::Top, Place::Roi, {T::Main, 112}, nullptr, nullptr, nullptr},
        {E, Place::Roi, Place::Top, {T::Main, 120}, [](F &f, const S &) { f.setMarker(); },
         [](const F &, const S &s) { return !s.oneMarkerHere; }, nullptr},
        {E, Place::Roi, Place::Top, {T::Main, 217}, [](F &f, const S &) { f.clearMarkers(); },
         [](const F &f, const S &) { return f.Marker0 >= 0 || f.Marker1 >= 0; }, nullptr},
        {E, Place::Roi, Place::Top, {T::Main, 122},
         [](F &f, const S &) {
             f.setRoi();
             f.Refr();
         },
         [](const F &, const S &s) { return s.setRoiEnabled; }, nullptr},
        {E, Place::Roi, Place::Top, {T::Main, 244},
         [](F &f, const S &) {
             // Peak-marker entries (colour 0) become ROIs in red.
             for (int n = 1; n <= 128; ++n) {
                 int32_t a = 0, b = 0, colour = 0;
                 if (GetRoiInfo(f.SpectrumNumber, n, &a, &b, &colour) && a != b &&
                     (colour & 0xFFFFFF) == 0 && colour < 0) {
                     DeleteROI(f.SpectrumNumber, n);
                     DefineROI(f.SpectrumNumber, n, a, b, 255);
                 }
             }
             f.Refr();
         },
         [](const F &, const S &s) { return s.peaksMarked; }, nullptr},
        {E, Place::Roi, Place::Top, {T::Main, 123},
         [](F &f, const S &) {
             f.deleteRoiUnderCursor();
             f.Refr();
         },
         [](const F &f, const S &s) { return s.inRoi || f.PeakUnderCursor; }, nullptr},
        {E, Place::Roi, Place::Top, {T::Main, 127},
         [](F &f, const S &s) {
             f.zoomRoi(s.roiLeft, s.roiRight);
             f.CurrentRoi = s.roi;
             f.Refr();
         },
         [](const F &, const S &s) { return s.inRoi; }, nullptr},
        {E, Place::Roi, Place::Top, {T::Main, 128},
         [](F &f, const S &) {
             f.nextRoi();
             f.Refr();
         },
         [](const F &, const S &s) { return s.inRoi && s.nextRoi != -1 && s.nextRoi != s.roi; },
         nullptr},
        // Y-Cursor
        {M, Place::Top, Place::YCursor, {T::Main, 124}, nullptr,
         [](const F &f, const S &) { return f.ScrollBars; }, nullptr},
        {E, Place::YCursor, Place::Top, {T::Main, 90},
         [](F &f, const S &) {
             f.YCursorMode = 0;
             f.Refr();
         },
         nullptr, [](const F &f, const S &) { return f.YCursorMode == 0; }},
        {E, Place::YCursor, Place::Top, {T::Main, 45},
         [](F &f, const S &) {
             f.YCursorMode = 1;
             f.Refr();
         },
         [](const F &f, const S &) { return f.countsShown(); },
         [](const F &f, const S &) { return f.YCursorMode == 1; }},
        {E, Place::YCursor, Place::Top, {T::Main, 126},
         [](F &f, const S &) {
             f.YCursorMode = 2;
             f.Refr();
         },
         [](const F &f, const S &) { return f.countsShown(); },
         [](const F &f, const S &) { return f.YCursorMode == 2; }},
        // Y-axis
        {M, Place::Top, Place::YAxis,
         {T::Composed, 0, nullptr, [](const F &f) { return "Y-" + f.langText(196); }}, nullptr,
         nullptr, nullptr},
        {E, Place::YAxis, Place::Top, {T::Fixed, 0, "lin"},
         [](F &f, const S &) {
             SetYDisplay(f.WindowNumber, YLinear);
             f.Refr();
         },
         nullptr, [](const F &f, const S &) { return f.YDisplayMode == YLinear; }},
        {E, Place::YAxis, Place::Top, {T::Fixed, 0, "log"},
         [](F &f, const S &) {
             SetYDisplay(f.WindowNumber, YLog);
             f.Refr();
         },
         nullptr, [](const F &f, const S &) { return f.YDisplayMode == YLog; }},
        {E, Place::YAxis, Place::Top, {T::Fixed, 0, "sqr"},
         [](F &f, const S &) {
             SetYDisplay(f.WindowNumber, YSqrt);
             f.Refr();
         },
         nullptr, [](const F &f, const S &) { return f.YDisplayMode == YSqrt; }},
        // Display Meter
        {M, Place::Top, Place::Meter, {T::Main, 229}, nullptr, nullptr, nullptr},
        {E, Place::Meter, Place::Top, {T::Main, 3}, [](F &f, const S &) { f.toggleMeterMode(1); },
         nullptr, [](const F &f, const S &) { return f.MeterMode == 1; }},
        {E, Place::Meter, Place::Top, {T::Main, 116},
         [](F &f, const S &) { f.toggleMeterMode(2); }, nullptr,
         [](const F &f, const S &) { return f.MeterMode == 2; }},
        // Display real time
        {M, Place::Top, Place::Times, {T::Second, 67}, nullptr, nullptr, nullptr},
        {E, Place::Times, Place::Top, {T::Main, 14},
         [](F &f, const S &) {
             f.ShowRealTime = !f.ShowRealTime;
             f.ResizePending = true;
             f.Refr();
         },
         nullptr, [](const F &f, const S &) { return f.ShowRealTime; }},
        {E, Place::Times, Place::Top, {T::Main, 13},
         [](F &f, const S &) {
             f.ShowLiveTime = !f.ShowLiveTime;
             f.ResizePending = true;
             f.Refr();
         },
         nullptr, [](const F &f, const S &) { return f.ShowLiveTime; }},
        // Display Min/Max, Survey display, Enable Scrollbars
        {E, Place::Top, Place::Top, {T::Second, 76},
         [](F &f, const S &) {
             f.ShowMinMaxAvr = !f.ShowMinMaxAvr;
             f.Refr();
         },
         nullptr, [](const F &f, const S &) { return f.ShowMinMaxAvr; }},
        {E, Place::Top, Place::Top, {T::Second, 92},
         [](F &f, const S &) {
             f.ShowSurvey = !f.ShowSurvey;
             f.ResizePending = true;
             f.Refr();
         },
         nullptr, [](const F &f, const S &) { return f.ShowSurvey; }},
        {E, Place::Top, Place::Top,
         {T::Composed, 0, nullptr,
          [](const F &f) { return f.langText(f.ScrollBars ? 130 : 129); }},
         [](F &f, const S &) {
             f.toggleScrollBars();
             f.Refr();
         },
         nullptr, nullptr},
        // Display additional spectrum
        {M, Place::Top, Place::Overlay, {T::Second, 11}, nullptr, nullptr, nullptr},
        {E, Place::Overlay, Place::Top, {T::Second, 40},
         [](F &f, const S &) {
             if (f.OverlayChooserOpen)
                 return;
             f.OverlayChooser = new TOverlaySelectForm(&f, &f.OverlayChooserOpen, f.WindowNumber,
                                                       f.SpectrumNumber, &f.OverlayList);
             f.OverlayChooser->show();
         },
         [](const F &f, const S &) { return !f.OverlayChooserOpen; }, nullptr},
        {E, Place::Overlay, Place::Top, {T::Second, 41},
         [](F &f, const S &) {
             f.EqualScale = !f.EqualScale;
             writeSpecForm(f.WindowNumber, "EqualScale", f.EqualScale ? "1" : "0");
             f.Refr();
         },
         nullptr, [](const F &f, const S &) { return f.EqualScale; }},
        // Clear Spectrum, Definitions, Show actual subspectrum
        {E, Place::Top, Place::Top, {T::MainPlain, 62},
         [](F &f, const S &) {
             if (f.spectrumHoldsData() && !f.askFirst(f.langText(62).remove('&') + "?"))
                 return;
             ClearSpectrum(0, f.SpectrumNumber);
             f.Refr();
         },
         nullptr, nullptr},
        {E, Place::Top, Place::Top, {T::Main, 73},
         [](F &, const S &) {
             if (host().postToMain)
                 host().postToMain(QM_SHOW_DEFINITIONS, 0, 0);
         },
         nullptr, nullptr},
        {E, Place::Top, Place::Top, {T::Second, 69},
         [](F &f, const S &) {
             SetWindowShowActualSubspectrum(f.WindowNumber, !f.ShowActualSubSpectrum);
             f.Refr();
         },
         nullptr, [](const F &f, const S &) { return f.ShowActualSubSpectrum; }},
        // Show energycalibration: the calibration as the window function over channels.
        {E, Place::Top, Place::Top, {T::Second, 42},
         [](F &f, const S &) {
             if (f.FunctionFlag != 3) {
                 GetEnergyCalibration(f.SpectrumNumber, &f.CalCubic, &f.CalQuadratic,
                                      &f.CalLinear, &f.CalOffset);
                 SetWindowFunctionCoeff(f.WindowNumber, f.CalOffset, f.CalLinear,
                                        f.CalQuadratic, f.CalCubic, 0, 0);
                 SetWindowFunctionFlag(f.WindowNumber, 3);
                 f.LabelChannelSaved = f.LabelChannel;
                 f.LabelChannel = true;
             } else {
                 SetWindowFunctionFlag(f.WindowNumber, 0);
                 f.LabelChannel = f.LabelChannelSaved;
             }
             f.ResizePending = true;
             f.Refr();
         },
         [](const F &f, const S &) { return f.Calibrated; },
         [](const F &f, const S &) { return f.FunctionFlag == 3; }},
        // Change Color, 3D, Edit channel contents
        {E, Place::Top, Place::Top, {T::Second, 44},
         [](F &f, const S &) {
             const QColor c =
                 QColorDialog::getColor(winColour(static_cast<uint32_t>(f.BGColor)), &f);
             if (c.isValid()) {
                 f.setBackgroundColour(c.red() | (c.green() << 8) | (c.blue() << 16));
                 f.Refr();
             }
         },
         nullptr, nullptr},
        {E, Place::Top, Place::Top, {T::Fixed, 0, "3D"},
         [](F &f, const S &) {
             SetWindowDisplayMode(f.WindowNumber, 1);
             f.frame()->close();
         },
         [](const F &, const S &s) { return s.subSpectra; }, nullptr},
        {E, Place::Top, Place::Top, {T::Second, 55}, [](F &f, const S &) { f.toggleEditMode(); },
         [](const F &f, const S &) { return f.ScrollBars && f.YCursorMode == 0; },
         [](const F &f, const S &) { return f.EditMode; }},
    };
    return table;
}

QString SpectrumMenu::caption(const Caption &c) const
{
    switch (c.table) {
    case Caption::Table::Main:
        return form.langText(c.number);
    case Caption::Table::Second:
        return form.lang2Text(c.number);
    case Caption::Table::MainPlain:
        return form.langText(c.number).remove('&');
    case Caption::Table::Fixed:
        return c.fixed ? QString(c.fixed) : QString();
    case Caption::Table::Composed:
        return c.compose(form);
    }
    return {};
}

QMenu *SpectrumMenu::build()
{
    auto *menu = new QMenu(&form);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    ui::MenuPlaces places(menu);
    for (const Row &row : rows()) {
        const int in = int(row.place);
        const bool enabled = !row.enabled || row.enabled(form, state);
        switch (row.kind) {
        case Row::Kind::Separator:
            places.separator(in);
            break;
        case Row::Kind::Submenu:
            places.submenu(in, int(row.opens), caption(row.caption))->setEnabled(enabled);
            break;
        case Row::Kind::Entry: {
            QAction *a = places.add(in, caption(row.caption));
            a->setEnabled(enabled);
            if (row.checked) {
                a->setCheckable(true);
                a->setChecked(row.checked(form, state));
            }
            QObject::connect(a, &QAction::triggered, menu,
                             [f = &form, s = state, run = row.run] { run(*f, s); });
            break;
        }
        }
    }
    return menu;
}

} // namespace display
