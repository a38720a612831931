// The root, the device, the utilities and the input form of the object
// model. Each member is one core call (or one broadcast) with the numbers the
// script set; the core lock is held only around the core calls.
#include "script/model.h"

#include <QtCore/QMetaObject>

#include <cmath>
#include <iterator>

#include "include/QUMASCRIPTINPUT32.h"
#include "include/Qumafit32.h"
#include "include/Qumaint32.h"
#include "include/cardtraits.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "script/checks.h"
#include "script/context.h"
#include "script/messages.h"

namespace script {

QString className(const QMetaObject *meta)
{
    const QString name = QString::fromLatin1(meta->className());
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

// ---- TwinQUMA ----

TwinQUMA::TwinQUMA()
    : dev(new TDevice(this)), in(new TInput(this)), spc(new TSpectrum(this)),
      win(new TSpectrumWindow(this)), utl(new TUtils(this))
{
}

void TwinQUMA::Close() { broadcast(QM_CLOSE_APPLICATION, 0, 0); }

// ---- TDevice ----

// A device property: the core's getter and setter on (Number, 0), after the
// port number is checked; the setter only where this process drives the
// instruments.
#define QUMA_DEVICE_VALUE(type, getter, setter, core)                                              \
    type TDevice::getter() const                                                                   \
    {                                                                                              \
        if (!checkPort(port))                                                                      \
            return type();                                                                         \
        auto lock = lockCore();                                                                    \
        return type(::Get##core(port, 0));                                                         \
    }                                                                                              \
    void TDevice::setter(type v)                                                                   \
    {                                                                                              \
        if (!checkPort(port) || !checkInstrumentsHere("Device." #core))                            \
            return;                                                                                \
        auto lock = lockCore();                                                                    \
        ::Set##core(port, 0, v);                                                                   \
    }

QUMA_DEVICE_VALUE(double, baseLineLength, setBaseLineLength, BaseLineLength)
QUMA_DEVICE_VALUE(int, coarseGain, setCoarseGain, CoarseGain)
QUMA_DEVICE_VALUE(double, compensationAmplitude, setCompensationAmplitude, CompensationAmplitude)
QUMA_DEVICE_VALUE(double, compensationDecay, setCompensationDecay, CompensationDecay)
QUMA_DEVICE_VALUE(int, hv, setHv, HV)
QUMA_DEVICE_VALUE(int, hvLimit, setHvLimit, HVLimit)
QUMA_DEVICE_VALUE(int, noiseLevel, setNoiseLevel, NoiseLevel)
QUMA_DEVICE_VALUE(int, presetMode, setPresetMode, ServiceMode)
QUMA_DEVICE_VALUE(double, pzExternal, setPzExternal, PZExternal)
QUMA_DEVICE_VALUE(double, pzInternal, setPzInternal, PZInternal)
QUMA_DEVICE_VALUE(double, shapingTime, setShapingTime, ShapingTime)
QUMA_DEVICE_VALUE(double, topLength, setTopLength, TopLength)
#undef QUMA_DEVICE_VALUE

int TDevice::acquisition() const
{
    if (!checkPort(port))
        return 0;
    auto lock = lockCore();
    return ::AcquisitionStatus(port, 0);
}

void TDevice::setAcquisition(int v)
{
    // A start or stop here would leave the port as it is: the script hears
    // why.
    if (!checkPort(port) || !checkInstrumentsHere("Device.Acquisition"))
        return;
    auto lock = lockCore();
    ::StartStopAcquisition(port, 0, v);
}

int TDevice::acquisitionMode() const
{
    if (!checkPort(port))
        return 0;
    auto lock = lockCore();
    return ::GetAcquisitionMode(port, 0);
}

void TDevice::setAcquisitionMode(int v)
{
    if (!checkPort(port) || !checkInstrumentsHere("Device.AcquisitionMode"))
        return;
    auto lock = lockCore();
    ::ChangeAcquisitionMode(port, 0, v);
}

// The fine gain register is an unsigned 16-bit number over 32768.
double TDevice::fineGain() const
{
    if (!checkPort(port))
        return 0;
    int64_t reg;
    {
        auto lock = lockCore();
        reg = ::GetFineGain(port, 0);
    }
    return std::nearbyint(double(uint16_t(reg)) / 32768.0 * 10000.0) / 10000.0;
}

void TDevice::setFineGain(double v)
{
    if (!checkPort(port) || !checkInstrumentsHere("Device.FineGain"))
        return;
    const double reg = std::nearbyint(v * 32768.0);
    if (!(reg >= 0 && reg <= 65535)) {
        raiseError(QStringLiteral("Fine gain %1 is outside 0..2").arg(v));
        return;
    }
    auto lock = lockCore();
    ::SetFineGain(port, 0, int32_t(reg));
}

bool TDevice::zemxThresholds() const
{
    return cards::has(::GetCardType(port, 0), cards::ScriptZemxLld);
}

int TDevice::lld() const
{
    if (!checkPort(port))
        return 0;
    auto lock = lockCore();
    return int(zemxThresholds() ? ::GetZEMXLLD(port, 0) : ::GetLLD(port, 0));
}

void TDevice::setLld(int v)
{
    if (!checkPort(port) || !checkInstrumentsHere("Device.LLD"))
        return;
    auto lock = lockCore();
    if (zemxThresholds())
        ::SetZEMXLLD(port, 0, v);
    else
        ::SetLLD(port, 0, v);
}

int TDevice::uld() const
{
    if (!checkPort(port))
        return 0;
    auto lock = lockCore();
    return int(zemxThresholds() ? ::GetZEMXULD(port, 0) : ::GetULD(port, 0));
}

void TDevice::setUld(int v)
{
    if (!checkPort(port) || !checkInstrumentsHere("Device.ULD"))
        return;
    auto lock = lockCore();
    if (zemxThresholds())
        ::SetZEMXULD(port, 0, v);
    else
        ::SetULD(port, 0, v);
}

QString TDevice::serialNumber() const
{
    if (!checkPort(port))
        return {};
    return coreText([this](char *t) { ::GetSerialNumber(port, 0, t); });
}

double TDevice::timeSinceLastStabilisation() const
{
    if (!checkPort(port))
        return 0;
    auto lock = lockCore();
    return std::trunc(double(::GetTimeSinceLastStabilisation(port, 0)) / 1000.0);
}

void TDevice::ActivateStabilisation(int Schedule)
{
    if (!checkPort(port) || !checkInstrumentsHere("Device.ActivateStabilisation"))
        return;
    auto lock = lockCore();
    ::SetGrosSchedule(port, 0, int64_t(Schedule));
}

void TDevice::EnableAutoTransfer(int On)
{
    if (!checkPort(port))
        return;
    auto lock = lockCore();
    ::SetAutoTransfer(port, 0, On);
}

double TDevice::GetPresetTime()
{
    if (!checkPort(port))
        return 0;
    auto lock = lockCore();
    return ::GetPresetTime(port, 0);
}

int TDevice::LoadVelkrinActSpec()
{
    if (!checkPort(port) || !checkCountsHere("Device.LoadVelkrinActSpec"))
        return 0;
    auto lock = lockCore();
    return ::LoadVelkrinActSpec(port, port);
}

int TDevice::LoadVelkrinAllSpecs()
{
    if (!checkPort(port) || !checkCountsHere("Device.LoadVelkrinAllSpecs"))
        return 0;
    auto lock = lockCore();
    return ::LoadVelkrinAllSpecs(port, port);
}

int TDevice::LoadVelkrinTopSpec()
{
    if (!checkPort(port) || !checkCountsHere("Device.LoadVelkrinTopSpec"))
        return 0;
    auto lock = lockCore();
    return ::LoadVelkrinTopSpec(port, port);
}

void TDevice::PresetCounts(int Counts)
{
    if (!checkPort(port) || !checkInstrumentsHere("Device.PresetCounts"))
        return;
    auto lock = lockCore();
    ::PresetCounts(port, 0, int64_t(Counts), 0);
}

void TDevice::PresetLiveTime(double Seconds)
{
    if (!checkPort(port) || !checkInstrumentsHere("Device.PresetLiveTime"))
        return;
    auto lock = lockCore();
    ::PresetLiveTime(port, 0, Seconds, 0);
}

void TDevice::PresetMaximumCounts(int Counts)
{
    if (!checkPort(port) || !checkInstrumentsHere("Device.PresetMaximumCounts"))
        return;
    auto lock = lockCore();
    ::PresetMaxCounts(port, 0, int64_t(Counts), 0);
}

void TDevice::PresetRealTime(double Seconds)
{
    if (!checkPort(port) || !checkInstrumentsHere("Device.PresetRealTime"))
        return;
    auto lock = lockCore();
    ::PresetRealTime(port, 0, Seconds, 0);
}

void TDevice::ResetService()
{
    if (!checkPort(port))
        return;
    auto lock = lockCore();
    ::ResetService(port, 0);
}

void TDevice::SetHWPileUpRejection(int On)
{
    if (!checkPort(port))
        return;
    auto lock = lockCore();
    ::SetPileUpRejection(port, 0, On);
}

void TDevice::SetPulser(int On)
{
    if (!checkPort(port))
        return;
    auto lock = lockCore();
    ::SetPulserState(port, 0, On);
}

void TDevice::SetStabilisationParameter(int Left, int Right, int Centroid)
{
    if (!checkPort(port) || !checkChannel(port, Left) || !checkChannel(port, Right) ||
        !checkChannel(port, Centroid))
        return;
    auto lock = lockCore();
    ::SetLeftMargin(port, 0, Left);
    ::SetRightMargin(port, 0, Right);
    ::SetCentroid(port, 0, Centroid);
    ::SetGrosSchedule(port, 0, 0);
}

// Lets the script thread's messages be handled, then sleeps 10 ms.
void TDevice::TaskSwitch(int) { pause(10); }

// ---- TUtils ----

QString TUtils::nuclidDataBase() const
{
    return coreText([](char *t) { ::GetNuclideDatabaseName(t); });
}

void TUtils::setNuclidDataBase(const QString &v)
{
    auto lock = lockCore();
    ::SetNuclideDatabaseName(toCore(v).c_str());
}

int TUtils::numberOfPorts() const
{
    auto lock = lockCore();
    return ::GetNumberOfLocalPorts();
}

void TUtils::EnableGaussFit(int On)
{
    auto lock = lockCore();
    ::EnableGaussFit(On != 0);
    if (On != 0)
        ::EnablePearsonFit(false);
}

void TUtils::EnableMenuBar(const QString &Menu, int On)
{
    // A bar's place in the list is its number in QM_SHOW_TOOLBAR.
    static constexpr const char *bars[] = {"TimeMenu",         "PortMenu",      "ACQStatusMenu",
                                           "WindowSelectMenu", "RatemeterMenu", "ButtonMenu",
                                           "BatchMenu",        "WindowListMenu"};
    static_assert(std::size(bars) == size_t(kToolBars),
                  "one name per tool bar of the main program");
    for (size_t code = 0; code < std::size(bars); ++code)
        if (Menu.compare(QLatin1String(bars[code]), Qt::CaseInsensitive) == 0) {
            broadcast(QM_SHOW_TOOLBAR, int(code), On);
            return;
        }
}

int TUtils::GetActualWindow()
{
    auto lock = lockCore();
    return ::GetActualWindow();
}

void TUtils::SetRefreshRate(int Rate)
{
    auto lock = lockCore();
    ::SetRefreshRate(Rate);
}

void TUtils::SetScreenState(int State) { broadcast(QM_SCREEN_STATE, State, 0); }

// Waits by the clock, letting the script thread's messages be handled every
// 100 ms; a stop request (time-out) ends it early.
void TUtils::Wait(int Seconds)
{
    if (Seconds > 0)
        pause(int(std::min<int64_t>(int64_t(Seconds) * 1000, INT32_MAX)));
}

// ---- TInput ----

struct TInput::Entries {
    decltype(&::CreateForm) createForm = nullptr;
    decltype(&::ShowForm) showForm = nullptr;
    decltype(&::CloseForm) closeForm = nullptr;
    decltype(&::AddItem) addItem = nullptr;
    decltype(&::GetItemValue) getItemValue = nullptr;
};

TInput::TInput(QObject *parent) : QObject(parent), entries(std::make_unique<Entries>()) {}

TInput::~TInput()
{
    if (entries->closeForm)
        entries->closeForm(form);
}

void TInput::CreateForm(const QString &Text1, const QString &Text2, const QString &Text3)
{
    if (!library) {
        library = platform::Module::load("QUMASCRIPTINPUT32");
        if (!library)
            return;
        entries->createForm = QUMA_ENTRY(*library, CreateForm);
        entries->showForm = QUMA_ENTRY(*library, ShowForm);
        entries->closeForm = QUMA_ENTRY(*library, CloseForm);
        entries->addItem = QUMA_ENTRY(*library, AddItem);
        entries->getItemValue = QUMA_ENTRY(*library, GetItemValue);
    }
    if (entries->createForm)
        form = entries->createForm(form, toCore(Text1).c_str(), toCore(Text2).c_str(),
                                   toCore(Text3).c_str());
}

int TInput::ShowForm()
{
    if (!entries->showForm)
        return -1;
    return entries->showForm(form);
}

void TInput::AddItem(const QString &Text1, const QString &Text2, const QString &Text3,
                     const QVariant &Value)
{
    if (!entries->addItem)
        return;
    TScriptInputValue v{};
    std::string text;
    switch (Value.typeId()) {
    case QMetaType::Bool:
        v.Type = 11;
        v.Value.Boolean = Value.toBool() ? -1 : 0;
        break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UChar:
        v.Type = 3;
        v.Value.Integer = Value.toInt();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::LongLong:
        v.Type = 5;
        v.Value.Number = Value.toDouble();
        break;
    default:
        if (Value.isValid()) {
            v.Type = 8;
            text = toCore(Value.toString());
            v.Value.Text = text.c_str();
        }
        break;
    }
    entries->addItem(form, toCore(Text1).c_str(), toCore(Text2).c_str(), toCore(Text3).c_str(), v);
}

QVariant TInput::GetItemValue(const QString &Name)
{
    TScriptInputValue v{};
    v.Type = 3;
    v.Value.Integer = 1;
    if (entries->getItemValue)
        entries->getItemValue(&v, form, toCore(Name).c_str());
    switch (v.Type) {
    case 3:
        return v.Value.Integer;
    case 5:
        return v.Value.Number;
    case 8:
        return v.Value.Text ? fromCore(v.Value.Text) : QString();
    case 11:
        return v.Value.Boolean != 0;
    default:
        return {};
    }
}

} // namespace script
