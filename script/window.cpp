// The spectrum window of the object model: display state kept by the core
// for window number SpectrumWindow.Number, and the window messages that the
// main program and its spectrum windows act on.
#include <QtCore/QByteArray>

#include "base/colournames.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "script/checks.h"
#include "script/context.h"
#include "script/messages.h"
#include "script/model.h"

namespace script {

namespace {

// A colour text of SetBGColor: with "0X" (any case) the text from its third
// character on is hexadecimal; otherwise it names a colour ("Red" for the
// colour named clRed, "BtnFace" for the system colour clBtnFace), as Windows
// colour values (0x00BBGGRR, or 0x800000nn for system colour nn). -1 for neither.
int64_t colourValue(const QString &text)
{
    const QString u = text.toUpper();
    if (u.contains(QLatin1String("0X"))) {
        bool ok = false;
        const uint32_t v = u.mid(2).toUInt(&ok, 16);
        return ok && u.size() > 2 ? int64_t(int32_t(v)) : -1;
    }
    if (const std::optional<uint32_t> named = base::colourByName(u.toStdString()))
        return int64_t(int32_t(*named));
    return -1;
}

} // namespace

double TSpectrumWindow::cursorPosition() const
{
    if (!checkWindow(window))
        return 0;
    auto lock = lockCore();
    return ::GetCursorPosition(window);
}

void TSpectrumWindow::setCursorPosition(double v)
{
    if (!checkWindow(window))
        return;
    auto lock = lockCore();
    ::SetCursorPosition(window, v);
}

QString TSpectrumWindow::xUnit() const
{
    if (!checkWindow(window))
        return {};
    return coreText([this](char *t) { ::GetXUnit(window, t); });
}

void TSpectrumWindow::setXUnit(const QString &v)
{
    if (!checkWindow(window))
        return;
    auto lock = lockCore();
    ::SetXUnit(window, toCore(v).c_str());
}

QString TSpectrumWindow::yUnit() const
{
    if (!checkWindow(window))
        return {};
    return coreText([this](char *t) { ::GetYUnit(window, t); });
}

void TSpectrumWindow::setYUnit(const QString &v)
{
    if (!checkWindow(window))
        return;
    auto lock = lockCore();
    ::SetYUnit(window, toCore(v).c_str());
}

void TSpectrumWindow::AutoScale(int Value) { broadcast(QM_AUTOSCALE, Value, 0); }

void TSpectrumWindow::Close()
{
    if (!checkWindow(window))
        return;
    auto lock = lockCore();
    ::SetWindowHideRequest(window);
}

void TSpectrumWindow::DisableScrollBar()
{
    if (checkWindowOrAll(window))
        broadcast(QM_SCROLLBAR_OFF, window, 0);
}

void TSpectrumWindow::EnableScrollBar()
{
    if (checkWindowOrAll(window))
        broadcast(QM_SCROLLBAR_ON, window, 0);
}

void TSpectrumWindow::Load(const QString &FileName)
{
    if (!checkWindow(window) || !checkCountsHere("SpectrumWindow.Load") || !checkFileName(FileName))
        return;
    auto lock = lockCore();
    ::LoadSpectrum(window, toCore(FileName).c_str());
}

void TSpectrumWindow::SetAlarmParameter(bool Flag1, bool Flag2, double Level, const QString &Text1,
                                        const QString &Text2)
{
    if (!checkWindow(window))
        return;
    unsigned char unit[256], sound[256];
    base::putShortString(unit, toCore(Text1));
    base::putShortString(sound, toCore(Text2));
    auto lock = lockCore();
    ::SetAlarmParameter(window, Flag1, Flag2, Level, unit, sound);
}

void TSpectrumWindow::SetBGColor(const QString &Colour)
{
    if (checkWindowOrAll(window))
        broadcast(QM_SET_BGCOLOR, window, colourValue(Colour));
}

void TSpectrumWindow::SetMarker(int Marker, int Channel)
{
    if (!checkWindow(window))
        return;
    // The channel belongs to the spectrum the window shows, which need not
    // carry the window's number.
    int32_t shown;
    {
        auto lock = lockCore();
        shown = ::GetWindowSpectrumNumber(window);
    }
    if (!checkChannel(shown, Channel))
        return;
    auto lock = lockCore();
    ::SetMarker(window, Marker, Channel);
}

void TSpectrumWindow::SetMeterMode(int Mode)
{
    if (!checkWindow(window))
        return;
    auto lock = lockCore();
    ::SetMeterMode(window, Mode);
}

void TSpectrumWindow::SetMeterWidth(int Width)
{
    if (!checkWindow(window))
        return;
    auto lock = lockCore();
    ::SetMeterWidth(window, Width);
}

void TSpectrumWindow::SetSpecTextWindow(int Value, const QString &Text)
{
    if (!checkWindow(window))
        return;
    auto lock = lockCore();
    ::SetSpecTextWindow(window, Value, toCore(Text).c_str());
}

void TSpectrumWindow::SetSpecTextZoom(bool On)
{
    if (!checkWindow(window))
        return;
    auto lock = lockCore();
    ::SetSpecTextZoom(window, On ? 1 : 0);
}

void TSpectrumWindow::SetWindowFrame(double Value1, double Value2, double Value3, double Value4)
{
    if (!checkWindow(window))
        return;
    auto lock = lockCore();
    ::SetWindowInfo(window, Value1, Value2, Value3, Value4);
}

void TSpectrumWindow::SetWindowFunctionCoeff(double C0, double C1, double C2, double C3, double C4,
                                             double C5)
{
    if (!checkWindow(window))
        return;
    auto lock = lockCore();
    ::SetWindowFunctionCoeff(window, C0, C1, C2, C3, C4, C5);
}

void TSpectrumWindow::SetWindowFunctionFlag(int Flag)
{
    if (!checkWindow(window))
        return;
    auto lock = lockCore();
    ::SetWindowFunctionFlag(window, Flag);
}

void TSpectrumWindow::SetWindowFunctionPoints(int Point, double X, double Y, double Z)
{
    if (!checkWindow(window))
        return;
    if (!limits::isFunctionPoint(Point)) {
        raiseError(
            QStringLiteral("Point %1 is outside 0..%2").arg(Point).arg(limits::kLastFunctionPoint));
        return;
    }
    auto lock = lockCore();
    ::SetWindowFunctionPoints(window, Point, X, Y, Z);
}

void TSpectrumWindow::SetYDisplay(int Mode)
{
    if (!checkWindow(window))
        return;
    auto lock = lockCore();
    ::SetYDisplay(window, Mode);
}

void TSpectrumWindow::Show()
{
    if (!checkWindow(window))
        return;
    auto lock = lockCore();
    ::SetWindowShowRequest(window);
}

void TSpectrumWindow::ShowMinMax(int Value)
{
    if (checkWindowOrAll(window))
        broadcast(QM_SHOW_MINMAX, window, Value);
}

} // namespace script
