// The spectrum of the object model with its ROI, integration and peak-check
// helpers. They all work on the spectrum number the script set last
// (Spectrum.Number passes it on to the helpers).
#include <cmath>

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/paths.h"
#include "base/savetarget.h"
#include "include/Qumafit32.h"
#include "include/Qumaint32.h"
#include "platform/clock.h"
#include "script/checks.h"
#include "script/context.h"
#include "script/messages.h"
#include "script/model.h"

namespace script {

namespace {

constexpr int32_t kRoiColour = 255;

// Energy calibration coefficients, highest order first as the core gives them.
struct Calibration {
    double c3 = 0, c2 = 0, c1 = 0, c0 = 0;
    bool any() const { return c3 != 0 || c2 != 0 || c1 != 0 || c0 != 0; }
    bool linear() const { return c1 != 0; }
};

Calibration calibration(int spec)
{
    Calibration c;
    ::GetEnergyCalibration(spec, &c.c3, &c.c2, &c.c1, &c.c0);
    return c;
}

// Estimated FWHM of a NaI peak at energy e (keV).
double naiFwhm(double e) { return e / 100.0 * (12.2207 - 0.00605734 * e + 1.23055e-6 * e * e); }

QString dateText(uint16_t day, uint16_t month, uint16_t year, uint16_t hour, uint16_t minute,
                 uint16_t second)
{
    return QString::asprintf("%.2d.%.2d.%.4d %.2d:%.2d:%.2d", day, month, year, hour, minute,
                             second);
}

} // namespace

// ---- TSpectrum ----

TSpectrum::TSpectrum(QObject *parent)
    : QObject(parent), peak(new TCheckPeak(this)), integration(new TIntegrate(this)),
      region(new TRoi(this))
{
}

void TSpectrum::setNumber(int v)
{
    spec = v;
    peak->spec = v;
    integration->spec = v;
    region->spec = v;
}

QString TSpectrum::comment() const
{
    if (!checkSpectrum(spec))
        return {};
    return coreText([this](char *t) { ::GetSpectrumComment(spec, t); });
}

void TSpectrum::setComment(const QString &v)
{
    if (!checkSpectrum(spec))
        return;
    auto lock = lockCore();
    ::SetSpectrumComment(spec, toCore(v).c_str());
}

QString TSpectrum::name() const
{
    if (!checkSpectrum(spec))
        return {};
    return coreText([this](char *t) { ::GetSpectrumName(spec, t); });
}

void TSpectrum::setName(const QString &v)
{
    if (!checkSpectrum(spec))
        return;
    auto lock = lockCore();
    ::SetSpectrumName(spec, toCore(v).c_str());
}

QString TSpectrum::path() const
{
    if (!checkSpectrum(spec))
        return {};
    return coreText([this](char *t) { ::GetSpectrumPath(spec, t); });
}

void TSpectrum::setPath(const QString &v)
{
    if (!checkSpectrum(spec))
        return;
    // The spectrum's record holds a folder of at most 255 characters: a
    // longer one is refused (the core leaves the record as it was).
    const std::string folder =
        base::spectrumFolderFor(base::systemName(base::programDir()), toCore(v));
    if (folder.size() > base::kSpectrumFolderMax) {
        raiseError(QStringLiteral("The folder %1 is longer than the %2 characters a spectrum's "
                                  "folder may have")
                       .arg(fromCore(folder.c_str()))
                       .arg(base::kSpectrumFolderMax));
        return;
    }
    auto lock = lockCore();
    ::SetSpectrumPath(spec, toCore(v).c_str());
}

// A spectrum value of the core on (0, Spectrum.Number); its setter runs
// only where the check `here` allows it (checks.h).
#define QUMA_SPECTRUM_VALUE(type, getter, setter, get, set, here)                                  \
    type TSpectrum::getter() const                                                                 \
    {                                                                                              \
        if (!checkSpectrum(spec))                                                                  \
            return type();                                                                         \
        auto lock = lockCore();                                                                    \
        return ::get(0, spec);                                                                     \
    }                                                                                              \
    void TSpectrum::setter(type v)                                                                 \
    {                                                                                              \
        if (!checkSpectrum(spec) || !(here))                                                       \
            return;                                                                                \
        auto lock = lockCore();                                                                    \
        ::set(0, spec, v);                                                                         \
    }

QUMA_SPECTRUM_VALUE(double, deadTime, setDeadTime, GetDeadTime, SetDeadTime,
                    checkInstrumentsHere("Spectrum.DeadTime"))
QUMA_SPECTRUM_VALUE(int, length, setLength, GetSpectrumLength, SetSpectrumLength,
                    checkCountsHere("Spectrum.Length"))
QUMA_SPECTRUM_VALUE(double, liveTime, setLiveTime, GetLiveTime, SetLiveTime,
                    checkInstrumentsHere("Spectrum.LiveTime"))
QUMA_SPECTRUM_VALUE(double, realTime, setRealTime, GetRealTime, SetRealTime,
                    checkInstrumentsHere("Spectrum.RealTime"))
QUMA_SPECTRUM_VALUE(int, subSpectra, setSubSpectra, GetNumberOfSubSpectra, SetNumberOfSubSpectra,
                    checkCountsHere("Spectrum.SubSpectra"))
#undef QUMA_SPECTRUM_VALUE

QString TSpectrum::startDateTime() const
{
    if (!checkSpectrum(spec))
        return {};
    uint16_t d = 0, mo = 0, y = 0, h = 0, mi = 0, s = 0;
    {
        auto lock = lockCore();
        ::GetStartDateTime(spec, &d, &mo, &y, &h, &mi, &s);
    }
    return dateText(d, mo, y, h, mi, s);
}

QString TSpectrum::stopDateTime() const
{
    if (!checkSpectrum(spec))
        return {};
    uint16_t d = 0, mo = 0, y = 0, h = 0, mi = 0, s = 0;
    {
        auto lock = lockCore();
        ::GetStopDateTime(spec, &d, &mo, &y, &h, &mi, &s);
    }
    return dateText(d, mo, y, h, mi, s);
}

void TSpectrum::Add(int Source)
{
    if (!checkSpectrum(spec) || !checkCountsHere("Spectrum.Add") || !checkSpectrum(Source))
        return;
    auto lock = lockCore();
    ::AddSpectrum(Source, spec);
}

double TSpectrum::ChannelToEnergy(double Channel)
{
    if (!checkSpectrum(spec))
        return 0;
    auto lock = lockCore();
    return ::ChannelToEnergy(spec, Channel);
}

void TSpectrum::Clear()
{
    if (!checkSpectrum(spec) || !checkCountsHere("Spectrum.Clear"))
        return;
    auto lock = lockCore();
    ::ClearSpectrum(0, spec);
}

void TSpectrum::DeleteAllRois()
{
    if (!checkSpectrum(spec))
        return;
    auto lock = lockCore();
    ::DeleteAllRois(spec);
}

void TSpectrum::DeleteRoi(int Roi)
{
    if (!checkSpectrum(spec) || !checkRoi(Roi))
        return;
    auto lock = lockCore();
    ::DeleteROI(spec, Roi);
}

void TSpectrum::EnergyCalibration(double Channel1, double Channel2, double Channel3,
                                  double Channel4, double Energy1, double Energy2, double Energy3,
                                  double Energy4)
{
    if (!checkSpectrum(spec))
        return;
    auto lock = lockCore();
    ::SetCalibPoints(spec, Channel1, Channel2, Channel3, Channel4, Energy1, Energy2, Energy3,
                     Energy4);
    ::MakeEnergyCalibration(spec);
}

double TSpectrum::EnergyToChannel(double Energy)
{
    if (!checkSpectrum(spec))
        return 0;
    auto lock = lockCore();
    return ::EnergyToChannel(spec, Energy);
}

void TSpectrum::Multiply(double Factor)
{
    if (!checkSpectrum(spec) || !checkCountsHere("Spectrum.Multiply"))
        return;
    auto lock = lockCore();
    ::MultiplySpectrum(spec, Factor);
}

double TSpectrum::NetLiveCPS(int Left, int Right)
{
    if (!checkSpectrum(spec) || !checkCountsHere("Spectrum.NetLiveCPS") ||
        !checkChannel(spec, Left) || !checkChannel(spec, Right))
        return 0;
    auto lock = lockCore();
    return double(::NetLiveCPS(0, spec, Left, Right)) / 1000.0;
}

double TSpectrum::NetRealCPS(int Left, int Right)
{
    if (!checkSpectrum(spec) || !checkCountsHere("Spectrum.NetRealCPS") ||
        !checkChannel(spec, Left) || !checkChannel(spec, Right))
        return 0;
    auto lock = lockCore();
    return double(::NetRealCPS(0, spec, Left, Right)) / 1000.0;
}

void TSpectrum::PeakSearch(double Value)
{
    if (!checkSpectrum(spec) || !checkCountsHere("Spectrum.PeakSearch"))
        return;
    auto lock = lockCore();
    ::PeakSearch(spec, Value);
}

// A save that did not write its file ends the script with an error naming
// the file (a folder that cannot be made, a name that stands for no regular
// file), instead of the script going on as if it had.
void TSpectrum::Save(const QString &FileName)
{
    if (!checkSpectrum(spec) || !checkCountsHere("Spectrum.Save") || !checkFileName(FileName))
        return;
    auto lock = lockCore();
    char failed[256] = {0};
    const int32_t result =
        ::SaveWinQUMASpectrum(spec, toCore(FileName).c_str(), 1, 0, 1, 0, failed, nullptr);
    if (result != 0) {
        // The file named, with the reason where the name stands for no
        // regular file its user may write or is too long for the file system.
        std::string why;
        base::saveTarget(base::fileSystemName(failed), why);
        raiseError(QStringLiteral("The spectrum could not be saved: %1")
                       .arg(why.empty() ? fromCore(failed) : QString::fromStdString(why)));
    }
}

void TSpectrum::SetSpectrumLeftMargin(int Channel)
{
    if (checkSpectrum(spec) && checkChannel(spec, Channel))
        broadcast(QM_SET_XMIN, spec, Channel);
}

void TSpectrum::SetSpectrumRightMargin(int Channel)
{
    if (checkSpectrum(spec) && checkChannel(spec, Channel))
        broadcast(QM_SET_XMAX, spec, Channel);
}

void TSpectrum::SetXLabelChannel()
{
    if (checkSpectrum(spec))
        broadcast(QM_XLABEL_CHANNEL, spec, 0);
}

void TSpectrum::SetXLabelEnergy()
{
    if (checkSpectrum(spec))
        broadcast(QM_XLABEL_ENERGY, spec, 0);
}

void TSpectrum::SmoothSpectrum()
{
    if (!checkSpectrum(spec) || !checkCountsHere("Spectrum.SmoothSpectrum"))
        return;
    auto lock = lockCore();
    ::SmoothSpectrum(spec);
}

void TSpectrum::Subtract(int Source)
{
    if (!checkSpectrum(spec) || !checkCountsHere("Spectrum.Subtract") || !checkSpectrum(Source))
        return;
    auto lock = lockCore();
    ::SubtractSpectrum(Source, spec);
}

// A time axis: channel 0 is the start, channel 1 the start plus Seconds
// (an empty Start is now), the X unit hours.
void TSpectrum::TimeCalibration(int Seconds, const QString &Start)
{
    if (!checkSpectrum(spec))
        return;
    std::string start = toCore(Start);
    if (start.empty())
        start = base::dateTimeToStr(platform::clock().now());
    char text[256] = {};
    start.copy(text, sizeof text - 1);
    auto lock = lockCore();
    const double from = ::ConvertStringToDate(text);
    ::AddSecondsToDate(Seconds, text);
    const double to = ::ConvertStringToDate(text);
    ::SetCalibPoints(spec, 0, 1, 0, 0, from, to, 0, 0);
    ::MakeEnergyCalibration(spec);
    ::SetXUnit(spec, "h");
}

// ---- TRoi ----

// The ROI holding a channel (0: the cursor of the window with the
// spectrum's number); the margins are 0 when there is none.
int TRoi::CheckCursorInRoi(int Channel)
{
    if (!checkSpectrum(spec) || !checkChannel(spec, Channel))
        return 0;
    int32_t l = 0, r = 0, roi = 0;
    {
        auto lock = lockCore();
        ::CursorInROI(spec, &l, &r, &roi, Channel);
    }
    left = l;
    right = r;
    centre = 0;
    return roi;
}

// An ROI around an energy on a calibrated spectrum: Width NaI peak widths to
// each side, or (Width above 5) from Energy to the energy Width.
void TRoi::MakeRoi(double Energy, double Width)
{
    if (!checkSpectrum(spec))
        return;
    auto lock = lockCore();
    if (!calibration(spec).linear())
        return;
    if (Width == 0)
        Width = 1;
    double from, to;
    if (Width > 5) {
        from = Energy;
        to = Width;
    } else {
        const double w = Width * naiFwhm(Energy);
        from = std::max(0.0, Energy - w);
        to = Energy + w;
    }
    const int32_t length = ::GetSpectrumLength(0, spec);
    const double l = std::nearbyint(::EnergyToChannel(spec, from));
    const double r = std::min(std::nearbyint(::EnergyToChannel(spec, to)), double(length - 1));
    if (!(l >= 0 && l <= r && r < length)) {
        raiseError(
            QStringLiteral("The ROI from %1 to %2 lies outside the spectrum").arg(from).arg(to));
        return;
    }
    ::DefineROI(spec, ::GetFreeROI(spec), int32_t(l), int32_t(r), kRoiColour);
    left = l;
    right = r;
    centre = ::EnergyToChannel(spec, Energy);
}

// ---- TIntegrate ----

void TIntegrate::SetBGIntegrationChannels(int Channels)
{
    auto lock = lockCore();
    ::SetBGIntegrationChannels(Channels);
}

// Integrates between two positions (energies on a calibrated spectrum,
// channels otherwise), then fits a Gauss peak and keeps the fit in the ROI
// that holds its centroid.
void TIntegrate::Calculate(double Left, double Right)
{
    if (!checkSpectrum(spec) || !checkCountsHere("Integrate.Calculate"))
        return;
    auto lock = lockCore();
    const bool calibrated = calibration(spec).any();
    auto channel = [&](double position) {
        const double c =
            calibrated ? std::trunc(::EnergyToChannel(spec, position)) : std::nearbyint(position);
        return std::isfinite(c) ? std::max(0.0, c) : -1.0;
    };
    const double l = channel(Left), r = channel(Right);
    const int32_t length = ::GetSpectrumLength(0, spec);
    if (!(l >= 0 && l <= r && r < length)) {
        raiseError(QStringLiteral("The channels %1 to %2 lie outside the spectrum (0..%3)")
                       .arg(l)
                       .arg(r)
                       .arg(length - 1));
        return;
    }
    const int32_t left = int32_t(l), right = int32_t(r);
    ::IntegrateSpectrum(spec, spec, left, right, 0, 0);
    double centroid = 0, centroidEnergy = 0, netA = 0, grossA = 0, backA = 0, fwhmCh = 0,
           fwhmEnergy = 0, fwtm = 0, fwtmEnergy = 0, ll = 0, le = 0, rr = 0, re = 0, variance = 0;
    ::GetIntegResult(spec, &centroid, &centroidEnergy, &netA, &grossA, &backA, &fwhmCh, &fwhmEnergy,
                     &fwtm, &fwtmEnergy, &ll, &le, &rr, &re, &variance);
    double v1 = 0, fitCentroid = centroid, fitEnergy = 0, sigma = fwhmCh / 2.355, sigmaEnergy = 0,
           shape = 5.0, peakArea = 0, totalArea = 0, e1 = 0, e2 = 0;
    if (::GaussFit(spec, left, right, &v1, &fitCentroid, &fitEnergy, &sigma, &sigmaEnergy, &shape,
                   &peakArea, &totalArea, &e1, &e2, 0) == 1) {
        centroid = fitCentroid;
        centroidEnergy = fitEnergy;
        fwhmCh = sigma * 2.355;
        fwhmEnergy = sigmaEnergy * 2.355;
        netA = peakArea;
        grossA = totalArea;
        backA = grossA - netA;
        const double at = std::nearbyint(fitCentroid);
        int32_t rl = 0, rh = 0, roi = 0;
        const int32_t kind = std::isfinite(shape) ? int32_t(std::nearbyint(shape)) : 0;
        if (at >= 0 && at < length && ::CursorInROI(spec, &rl, &rh, &roi, int32_t(at)) && roi) {
            if (::CheckPearsonFitFlag()) {
                unsigned char block[64] = {};
                ::GetPearsonParameter(block);
                ::SetRoiPearsonParameter(spec, roi, kind, block, e1, e2, totalArea);
            } else {
                ::SetRoiGaussParameter(spec, roi, kind, v1, fitCentroid, sigma, e1, e2, totalArea);
            }
        }
    }
    centre = calibrated ? centroidEnergy : centroid;
    width = calibrated ? fwhmEnergy : fwhmCh;
    netArea = netA;
    gross = grossA;
    background = backA;
}

// ---- TCheckPeak ----

int TCheckPeak::Calculate(double Energy1, double Energy2)
{
    if (!checkSpectrum(spec) || !checkCountsHere("CheckPeak.Calculate"))
        return 0;
    auto lock = lockCore();
    return ::ChkPeak(spec, Energy1, Energy2, &gain, &shift);
}

} // namespace script
