#include "app/instrument/setupsession.h"
#include "base/cp1252.h"

#include "app/shell/formhost.h"
#include "app/shell/formplace.h"
#include "base/numtext.h"
#include "base/rounding.h"
#include "base/strings.h"
#include "include/Qumaint32.h"
#include "platform/module.h"
#include "platform/trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace instrument {

int SetupSession::gainSign = 1;

namespace {

std::string format(const char *pattern, int a, int b = 0, int c = 0, int d = 0, int e = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c, d, e);
    return text;
}

std::string configDirectory()
{
    if (shell::FormHost *main = shell::formHost())
        return main->configDirectory();
    char dir[256] = {};
    GetCONFIGDirectory(dir);
    return base::fileSystemName(dir);
}

std::string procMessage(int n)
{
    char text[1024] = {};
    SetProcString(n, text);
    text[sizeof text - 1] = 0;
    return text;
}

// The card setup library's entry, loaded once by name.
SetupSession::SaveLoadEntry cardSetupEntry()
{
    static const std::unique_ptr<platform::Module> library = platform::Module::load("zemxbox32");
    return library ? library->function<SetupSession::SaveLoadEntry>("winQUMA_SaveLoadFile")
                   : nullptr;
}

} // namespace

SetupSession::SetupSession(platform::Clock &clock) : clock(clock)
{
    if (shell::FormHost *main = shell::formHost())
        if (platform::Module *pelkaro = main->pelkaroBoxLibrary())
            pelkaroEntry = pelkaro->function<SaveLoadEntry>("winQUMA_SaveLoadFile");
}

void SetupSession::log(const std::string &event) const { shell::logEvent("HARDWARESETUP", event); }

void SetupSession::logStab(const std::string &event) const
{
    shell::logEvent("Stabilization", event);
}

// -------------------------------------------------------------------------------------------------
// Identity and layout.

void SetupSession::initialize()
{
    platform::SendDebugMessage("Initialize");
    setupPort = GetActualPort();
    setupWindow = GetActualWindow();
    setupSpectrum = static_cast<int>(GetSpectrumNumber(setupPort, 0));
    cardType = GetCardType(setupPort, 0);
    cardFlavour = GetCardFlavor(setupPort, 0);
    setupHvType = GetHVType(setupPort, 0);
    discriminatorMaximum = GetSpectrumLength(setupPort, 0);
    missingTold = false;
}

bool SetupSession::layOut()
{
    platform::SendDebugMessage(std::string("Cardtype=") + cardType);
    editableStabiliser = false;
    hvMax = static_cast<int>(GetHVModuleLimit(setupPort, 0));
    const CardLayout c =
        cardLayout(cardType, cardFlavour, setupHvType, GetAcquisitionMode(setupPort, 0));
    if (!c.known)
        return false; // a letter without a row leaves everything as it was
    cardRow = c;
    model = c.modelName;
    if (has(cards::DefaultLevels) && GetULD(setupPort, 0) == 0 && GetLLD(setupPort, 0) == 0 &&
        GetConversionGain(setupPort, 0) == 0 && GetNoiseLevel(setupPort, 0) == 0) {
        SetULD(setupPort, 0, 255);
        SetLLD(setupPort, 0, 1);
        SetNoiseLevel(setupPort, 0, 50);
    }
    editableStabiliser = c.stabEditable;
    return true;
}

void SetupSession::readAcquisitionMode() { acqMode = GetAcquisitionMode(setupPort, 0); }

bool SetupSession::stabiliserLive() const
{
    return acqMode == kStabilisedMode || has(cards::Stabiliser);
}

bool SetupSession::portChanged() const { return GetActualPort() != setupPort; }

// Only a card whose stabiliser follows the mode lays its pages out anew.
bool SetupSession::modeChanged() const
{
    if (has(cards::Stabiliser))
        return false;
    const int mode = GetAcquisitionMode(setupPort, 0);
    return (mode == kStabilisedMode) != (acqMode == kStabilisedMode);
}

// -------------------------------------------------------------------------------------------------
// Discriminators and levels.

int SetupSession::valueMaximum(ValueBox box) const
{
    return valueBoxAccess(box, cardType).lengthMaximum ? discriminatorMaximum : 255;
}

int SetupSession::readValue(ValueBox box) const
{
    const bool digital = valueBoxAccess(box, cardType).digitalRead;
    int64_t v = 0;
    switch (box) {
    case ValueBox::ULD:
        v = digital ? GetZEMXULD(setupPort, 0) : GetULD(setupPort, 0);
        break;
    case ValueBox::LLD:
        v = digital ? GetZEMXLLD(setupPort, 0) : GetLLD(setupPort, 0);
        break;
    case ValueBox::ConversionGain:
        v = digital ? GetZEMXConversionGain(setupPort, 0) : GetConversionGain(setupPort, 0);
        break;
    case ValueBox::Noise:
        v = digital ? GetZEMXNoiseLevel(setupPort, 0) : GetNoiseLevel(setupPort, 0);
        break;
    }
    return static_cast<int>(v);
}

void SetupSession::writeValue(ValueBox box, int v)
{
    const bool digital = valueBoxAccess(box, cardType).digitalWrite;
    const char *pattern = "";
    switch (box) {
    case ValueBox::ULD:
        digital ? SetZEMXULD(setupPort, 0, v) : SetULD(setupPort, 0, v);
        pattern = "Port %d ULD %d";
        break;
    case ValueBox::LLD:
        digital ? SetZEMXLLD(setupPort, 0, v) : SetLLD(setupPort, 0, v);
        pattern = "Port %d LLD %d";
        break;
    case ValueBox::ConversionGain:
        digital ? SetZEMXConversionGain(setupPort, 0, v) : SetConversionGain(setupPort, 0, v);
        pattern = "Port %d ConGain %d";
        break;
    case ValueBox::Noise:
        digital ? SetZEMXNoiseLevel(setupPort, 0, v) : SetNoiseLevel(setupPort, 0, v);
        pattern = "Port %d Noise %d";
        break;
    }
    log(format(pattern, setupPort, v));
}

// -------------------------------------------------------------------------------------------------
// High voltage.

int64_t SetupSession::hv() const { return GetHV(setupPort, 0); }

int SetupSession::enableHv()
{
    if (cardRow.hvFixedMaximum >= 0)
        hvMax = cardRow.hvFixedMaximum;
    const int built = hvMax;
    const int64_t detector = GetHVLimit(setupPort, 0);
    limit = detector == 0 ? built : static_cast<int>(std::min<int64_t>(detector, built));
    // A card that takes a limit of 0 V for no voltage at all shows that
    // limit as it holds it, not the module's.
    if (detector <= 0 && zeroLimitTakesNoVoltage())
        limit = 0;
    // A module that reported no limit: the step and later limit entries use
    // the card's default, the controls keep the range they were built with.
    if (hvMax == 0 && cardRow.hvDefault > 0)
        hvMax = cardRow.hvDefault;
    return built;
}

void SetupSession::disableHv()
{
    limit = 0;
    if (cardRow.hvFixedMaximum == 0)
        hvMax = 0;
}

int SetupSession::hvRefusalLimit(int volts) const
{
    const int refusal = limit != 0 ? limit : hvMax;
    return refusal > 0 && volts > refusal ? refusal : 0;
}

void SetupSession::setHvDirectly(int volts)
{
    SetHV(setupPort, 0, volts);
    log(format("Port %d HV %d V", setupPort, volts));
}

void SetupSession::logHvRefused(int volts, const std::string &reason) const
{
    log(format("Port %d HV %d V refused: ", setupPort, volts) + reason);
}

bool SetupSession::rampStep(int value, bool firstStep)
{
    SetHV(setupPort, 0, value);
    return !(firstStep && GetHV(setupPort, 0) == 0);
}

void SetupSession::rampEnded(int uld, int volts)
{
    if (has(cards::UldAfterRamp))
        SetZEMXULD(setupPort, 0, uld);
    log(format("Port %d HV %d V", setupPort, volts));
}

int SetupSession::setDetectorLimit(int entered)
{
    limit = std::min(hvMax, entered);
    SetHVLimit(setupPort, 0, limit);
    return limit;
}

bool SetupSession::preampOn() const { return GetPreampPower(setupPort, 0) == 1; }

int64_t SetupSession::cardDetectorLimit() const { return GetHVLimit(setupPort, 0); }

void SetupSession::switchPreamp(bool wasOn)
{
    PreampPower(setupPort, 0, wasOn ? 0 : 1);
    log(wasOn ? "PreampPower off" : "PreampPower on");
    waitForCard(2.5, AfterWait::PreampShown);
}

SetupSession::Shutdown SetupSession::shutdown() const
{
    Shutdown s;
    s.on = GetHVShutdown(setupPort, 0) != 0;
    if (s.on)
        s.negative = GetHVShutdownPolarity(setupPort, 0) < 0;
    return s;
}

bool SetupSession::shutdownWarm() const { return GetHVShutdownStatus(setupPort, 0) != 0; }

void SetupSession::setShutdown(bool on)
{
    SetHVShutdown(setupPort, 0, on ? 1 : 0);
    waitForCard(2.5, AfterWait::ShutdownShown);
}

void SetupSession::setShutdownPolarity(bool negative)
{
    SetHVShutdownPolarity(setupPort, 0, negative ? -1 : 1);
    waitForCard(2.5, AfterWait::ShutdownShown);
}

int64_t SetupSession::hvCurrent() const { return GetHVCurrent(setupPort, 0); }

int64_t SetupSession::hvRealValue() const { return GetHVRealValue(setupPort, 0); }

// A card without a measured read-back answers 0: its set value is what it runs with.
int64_t SetupSession::monitoredHv() const
{
    const int64_t measured = hvRealValue();
    return measured != 0 ? measured : hv();
}

bool SetupSession::zeroLimitTakesNoVoltage() const
{
    return has(cards::HvSetDirectly) && has(cards::RampLocksHvSwitches);
}

// -------------------------------------------------------------------------------------------------
// Serial link, register sets, transfer.

SetupSession::SerialLink SetupSession::serialLink() const
{
    int32_t com = 0, baud = 0;
    GetCOMPortParameter(setupPort, 0, &com, &baud);
    return {com, baud};
}

void SetupSession::setSerialLink(int com, int baud)
{
    SetCOMPortParameter(setupPort, 0, com, baud);
}

bool SetupSession::readingErasesCounts(RegisterSet op) const
{
    if (op == RegisterSet::LoadAll) {
        for (int p = 1; p <= GetNumberOfLocalPorts(); ++p)
            if (GetCardType(p, 0) == cardType && shell::holdsCounts(p))
                return true;
        return false;
    }
    return op == RegisterSet::Read && shell::holdsCounts(setupSpectrum);
}

void SetupSession::runRegisterSet(RegisterSet op)
{
    switch (op) {
    case RegisterSet::Read:
        LoadZEMXRegisterSet(setupPort, setupSpectrum, 0);
        countsErased();
        break;
    case RegisterSet::Save:
        SaveZEMXRegisterSet(setupPort, setupSpectrum, 0);
        break;
    case RegisterSet::Reset:
        ResetZEMXRegisterSet(setupPort, setupSpectrum);
        break;
    case RegisterSet::LoadAll:
        LoadZEMXRegisterSet(setupPort, setupSpectrum, 1);
        for (int p = 1; p <= GetNumberOfLocalPorts(); ++p)
            if (shell::FormHost *main = shell::formHost(); main && GetCardType(p, 0) == cardType)
                main->countsErased(p);
        break;
    case RegisterSet::SaveAll:
        SaveZEMXRegisterSet(setupPort, setupSpectrum, 1);
        break;
    case RegisterSet::LoadFromFile:
    case RegisterSet::SaveToFile:
        return; // through the files
    }
    wait(1, AfterWait::RegisterSetDone, static_cast<int>(op));
}

std::string SetupSession::setupDirectory() const
{
    if (shell::FormHost *main = shell::formHost())
        return main->setupDirectory();
    char dir[256] = {};
    GetSETUPDirectory(dir);
    return base::fileSystemName(dir);
}

int SetupSession::chooserPort() const
{
    if (shell::FormHost *main = shell::formHost())
        return main->actualPort();
    return GetActualPort();
}

bool SetupSession::loadRegisterFile(const std::string &file)
{
    const SaveLoadEntry entry = has(cards::PelkaroRegisterFiles) ? pelkaroEntry : cardSetupEntry();
    // Without the library's entry there is nothing that could load the file.
    if (!entry)
        return false;
    entry(file.c_str(), setupPort, 0);
    return true;
}

bool SetupSession::saveRegisterFile(const std::string &file)
{
    const SaveLoadEntry entry = cardSetupEntry();
    if (!entry)
        return false;
    entry(file.c_str(), setupPort, 1);
    return true;
}

bool SetupSession::autoTransfer() const { return GetAutoTransfer(setupPort, 0) != 0; }

void SetupSession::setAutoTransfer(bool on) { SetAutoTransfer(setupPort, 0, on ? 1 : 0); }

std::string SetupSession::serialNumber() const
{
    char text[256] = {};
    GetSerialNumber(setupPort, 0, text);
    text[255] = 0;
    return text;
}

// -------------------------------------------------------------------------------------------------
// Spectrum.

void SetupSession::logRefusal(const std::string &setting, const std::string &value,
                              const std::string &lowest, const std::string &highest) const
{
    log("Port " + std::to_string(setupPort) + " " + setting + " " + value +
        " refused: outside " + lowest + " to " + highest);
}

// Counts that may still arrive are at stake as well: an acquisition that
// runs, whose card shows its counts only when the driver reads it.
bool SetupSession::holdsCounts() const
{
    return shell::holdsCounts(setupSpectrum) || AcquisitionStatus(setupPort, 0) == 1;
}

void SetupSession::countsErased() const
{
    if (shell::FormHost *main = shell::formHost())
        main->countsErased(setupSpectrum);
}

void SetupSession::clearSpectrum()
{
    ClearSpectrum(setupPort, 0);
    log(format("SpectrumClear %d ", setupPort));
    countsErased();
}

// -------------------------------------------------------------------------------------------------
// Coarse gain and polarity.

void SetupSession::missingTable(int n)
{
    if (missingTold)
        return;
    missingTold = true;
    std::string file = gainTableFile("", model, n);
    for (char &c : file)
        c = base::upper(c);
    missingText = procMessage(9) + " Gaintable " + file;
}

std::optional<std::string> SetupSession::takeMissingTable()
{
    std::optional<std::string> text;
    text.swap(missingText);
    return text;
}

bool SetupSession::startCoarseGain()
{
    tableCount = countGainTables(configDirectory(), model);
    if (tableCount == 0) {
        missingTable(1);
        return false;
    }
    coarseGain = static_cast<int>(GetCoarseGain(setupPort, 0));
    if (coarseGain < 0) {
        coarseGain = -coarseGain;
        gainSign = -1;
    } else {
        gainSign = 1;
    }
    return true;
}

bool SetupSession::loadGainTable(int n)
{
    const std::optional<GainTable> t = instrument::loadGainTable(gainTableFile(configDirectory(), model, n));
    if (!t) {
        missingTable(n);
        return false;
    }
    table = *t;
    tableIndex = n;
    return true;
}

int SetupSession::selectGainTable(int start, int position, bool &loaded)
{
    loaded = false;
    if (start == 0) {
        for (int n = 1; n <= tableCount; ++n) {
            if (!loadGainTable(n))
                continue;
            loaded = true;
            const int exact = exactPosition(table, coarseGain);
            if (exact >= 0)
                return exact;
        }
        return position;
    }
    if (!loadGainTable(start))
        return position;
    loaded = true;
    return nearestPosition(table, coarseGain, position);
}

std::optional<std::string> SetupSession::showPosition(int position)
{
    if (position < 0 || position >= static_cast<int>(table.positions.size()))
        return std::nullopt;
    coarseGain = positionValue(table.positions[position]);
    return table.positions[position];
}

std::optional<std::string> SetupSession::moveCoarseGain(int position)
{
    std::optional<std::string> text = showPosition(position);
    if (text) {
        SetCoarseGain(setupPort, 0, coarseGain * gainSign);
        log("Port " + std::to_string(setupPort) + " Coarsegain " + *text);
    }
    return text;
}

int SetupSession::nextGainTable() const { return tableIndex + 1 > tableCount ? 1 : tableIndex + 1; }

void SetupSession::writeCoarseGain(const std::string &shown)
{
    SetCoarseGain(setupPort, 0, coarseGain * gainSign);
    char entry[256];
    std::snprintf(entry, sizeof entry, "Port %d Coarsegain %s", setupPort, shown.c_str());
    log(entry);
}

void SetupSession::flipPolarity()
{
    gainSign = -gainSign;
    SetCoarseGain(setupPort, 0, coarseGain * gainSign);
    waitForCard(2.5, AfterWait::PolarityReadBack);
}

void SetupSession::readBackPolarity()
{
    if (GetCoarseGain(setupPort, 0) < 0) {
        gainSign = -1;
        log("Polarity -");
    } else {
        gainSign = 1;
        log("Polarity +");
    }
    waitForCard(2.5, AfterWait::PolarityShown);
}

void SetupSession::settleCoarseGain() { waitForCard(2.5, AfterWait::PolarityShown); }

// -------------------------------------------------------------------------------------------------
// Fine gain, offset and stabiliser.

// The driver's own stabiliser (the stabilised mode of a card without one)
// keeps its gain factor as a 16-bit word of 65536, 0 standing for the full
// factor: that 0 runs as the top of the scale, 2.0, and is shown so.
double SetupSession::fineGain() const
{
    const int64_t word = GetFineGain(setupPort, 0);
    if (word == 0 && acqMode == kStabilisedMode && !has(cards::Stabiliser))
        return 2.0;
    return static_cast<double>(word) / 32768.0;
}

double SetupSession::fineGainStep() const
{
    return has(cards::CoarseFineGainStep) ? 0.001 : 0.0001;
}

// Fine gain reaches the device in units of 1/32768, at most 65535.
void SetupSession::writeFineGain(double value)
{
    const int64_t units = std::min<int64_t>(65535, base::roundHalfEven(value * 32768));
    SetFineGain(setupPort, 0, static_cast<int32_t>(units));
    log("Port " + std::to_string(setupPort) + " Finegain " +
        base::formatFixed(value, has(cards::CoarseFineGainStep) ? 3 : 4));
}

int64_t SetupSession::offset() const { return GetOffset(setupPort, 0); }

void SetupSession::writeOffset(int value)
{
    logStab(format("Port %d Offset %d", setupPort, value));
    SetOffset(setupPort, 0, value);
}

SetupSession::Stabiliser SetupSession::readStabiliser() const
{
    Stabiliser s;
    s.left = GetLeftMargin(setupPort, 0);
    s.right = GetRightMargin(setupPort, 0);
    s.centroid = GetCentroid(setupPort, 0);
    s.gros = GetGrosSchedule(setupPort, 0);
    s.latent = latent();
    s.minimumTime = GetMinimumStabilisationTime(setupPort, setupPort);
    return s;
}

int64_t SetupSession::grosSchedule() const { return GetGrosSchedule(setupPort, 0); }

int64_t SetupSession::actualCentroid() const { return GetActualCentroid(setupPort, 0); }

bool SetupSession::latent() const { return GetBGStabilisation(setupPort, 0) == 1; }

bool SetupSession::writeStabiliser(const std::array<std::optional<int64_t>, 5> &fields)
{
    const auto &[left, right, centroid, gros, minimum] = fields;
    if (!left)
        return false;
    SetLeftMargin(setupPort, 0, static_cast<int32_t>(*left));
    if (!right)
        return false;
    SetRightMargin(setupPort, 0, static_cast<int32_t>(*right));
    if (!centroid)
        return false;
    SetCentroid(setupPort, 0, static_cast<int32_t>(*centroid));
    if (!gros)
        return false;
    SetGrosSchedule(setupPort, 0, *gros);
    if (!minimum)
        return false;
    SetMinimumStabilisationTime(setupPort, 0, *minimum);
    return true;
}

void SetupSession::logStabiliser(int left, int right, int centroid, int gros)
{
    logStab(format("Port %d StabParams L %d R %d C %d G %d", setupPort, left, right, centroid,
                   gros));
}

std::optional<SetupSession::PeakWindow> SetupSession::findPeakWindow() const
{
    const double x = GetCursorPosition(setupWindow);
    const int length = GetSpectrumLength(setupPort, 0);
    double w = 0.035;
    if (has(cards::WidePeakWindow) || (has(cards::WidePeakWindowShortSpectra) && length <= 2048))
        w = 0.17;
    double a = 0, b = 0, c = 0, d = 0;
    GetEnergyCalibration(setupSpectrum, &a, &b, &c, &d);
    int left = 0, right = 0;
    if (c > 0) {
        const double e =
            ChannelToEnergy(setupSpectrum, static_cast<double>(base::roundHalfEven(x)));
        if (e == -1)
            return std::nullopt;
        left = static_cast<int>(base::roundHalfEven(EnergyToChannel(setupSpectrum, e * (1 - w))));
        right = static_cast<int>(base::roundHalfEven(EnergyToChannel(setupSpectrum, e * (1 + w))));
    } else {
        left = static_cast<int>(base::roundHalfEven(x * (1 - w)));
        right = static_cast<int>(base::roundHalfEven(x * (1 + w)));
    }
    left = std::max(left, 0);
    right = std::min(right, length - 1);
    IntegrateSpectrum(setupPort, setupSpectrum, left, right, 0, -1);
    double r[14] = {};
    GetIntegResult(setupSpectrum, &r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8],
                   &r[9], &r[10], &r[11], &r[12], &r[13]);
    const double centroid = r[0], area = r[2];
    const double fwhm = std::max(r[5], 10.0);
    if (area <= 1000)
        return std::nullopt;
    return PeakWindow{base::roundHalfEven(centroid - 1.5 * fwhm),
                      base::roundHalfEven(centroid + 1.5 * fwhm), base::roundHalfEven(centroid)};
}

void SetupSession::setLatent(bool on)
{
    SetBGStabilisation(setupPort, 0, on ? 1 : 0);
    wait(0.5, AfterWait::LatentShown);
}

bool SetupSession::doubleClicked() const { return GetDBLClickInfo(setupWindow); }

int64_t SetupSession::cursorChannel() const
{
    return base::roundHalfEven(GetCursorPosition(setupWindow));
}

// -------------------------------------------------------------------------------------------------
// Pole zero, shaping and coincidence.

double SetupSession::poleZero(bool external) const
{
    return external ? GetPZExternal(setupPort, 0) : GetPZInternal(setupPort, 0);
}

bool SetupSession::poleZeroOn(bool external) const
{
    return (external ? GetPZStatusExternal(setupPort, 0) : GetPZStatusInternal(setupPort, 0)) > 0;
}

void SetupSession::writePoleZero(bool external, double value)
{
    if (!external)
        platform::SendDebugMessage("Event PZInternal changed");
    external ? SetPZExternal(setupPort, 0, value) : SetPZInternal(setupPort, 0, value);
}

double SetupSession::switchPoleZero(bool external, bool on, double value)
{
    const auto setValue = [&](double v) {
        external ? SetPZExternal(setupPort, 0, v) : SetPZInternal(setupPort, 0, v);
    };
    const auto setStatus = [&](int32_t v) {
        external ? SetPZStatusExternal(setupPort, 0, v) : SetPZStatusInternal(setupPort, 0, v);
    };
    const bool status = has(cards::PoleZeroStatus);
    if (!on) {
        status ? setStatus(0) : setValue(-1);
        return 0;
    }
    status ? setStatus(1) : setValue(value);
    return poleZero(external);
}

SetupSession::Compensation SetupSession::compensation() const
{
    return {GetCompensationDecay(setupPort, 0), GetCompensationAmplitude(setupPort, 0)};
}

void SetupSession::setCompensationDecay(double decay)
{
    SetCompensationDecay(setupPort, 0, decay);
}

void SetupSession::setCompensationAmplitude(double amplitude)
{
    SetCompensationAmplitude(setupPort, 0, amplitude);
}

void SetupSession::estimatePoleZero(bool internalOn, bool externalOn)
{
    const int sides = !externalOn ? 0 : !internalOn ? 1 : 2;
    estimated = CalcPoleZero(setupPort, sides) != 0;
    if (sides != 0)
        waitForCard(12.5, AfterWait::PoleZeroEstimated, sides);
    else
        follow(AfterWait::PoleZeroEstimated, sides);
}

SetupSession::Shaping SetupSession::shaping() const
{
    Shaping s;
    s.autoBaseline = GetAutoBaseline(setupPort, 0) != 0;
    for (int i = 0; i < 3; ++i)
        s.values[i] = shapingValue(i);
    s.pulser = pulserOn();
    return s;
}

double SetupSession::shapingValue(int which) const
{
    switch (which) {
    case 0:
        return GetShapingTime(setupPort, 0);
    case 1:
        return GetTopLength(setupPort, 0);
    default:
        return GetBaseLineLength(setupPort, 0);
    }
}

void SetupSession::setShaping(int which, double value)
{
    switch (which) {
    case 0:
        SetShapingTime(setupPort, 0, value);
        break;
    case 1:
        SetTopLength(setupPort, 0, value);
        break;
    default:
        SetBaseLineLength(setupPort, 0, value);
        break;
    }
    waitForCard(2.5, AfterWait::ShapingReadBack, which);
}

void SetupSession::setAutoBaseline(bool on) { SetAutoBaseline(setupPort, 0, on ? 1 : 0); }

bool SetupSession::pulserOn() const { return GetPulserState(setupPort, 0) == 1; }

void SetupSession::setPulser(bool on)
{
    SetPulserState(setupPort, 0, on ? 1 : 0);
    wait(2, AfterWait::PulserShown);
}

SetupSession::Coincidence SetupSession::coincidence() const
{
    return {GetCoincTriggerMode(setupPort, 0) == 1, GetCoincTriggerPolarity(setupPort, 0) == 1,
            GetCoincTriggerDelay(setupPort, 0), GetCoincTriggerWidth(setupPort, 0)};
}

bool SetupSession::setCoincidenceMode(bool coincident)
{
    SetCoincTriggerMode(setupPort, 0, coincident ? 1 : 0);
    return GetCoincTriggerMode(setupPort, 0) == 1;
}

bool SetupSession::setCoincidencePolarity(bool negative)
{
    SetCoincTriggerPolarity(setupPort, 0, negative ? 1 : 0);
    return GetCoincTriggerPolarity(setupPort, 0) == 1;
}

void SetupSession::setCoincidenceDelay(double delay) { SetCoincTriggerDelay(setupPort, 0, delay); }

void SetupSession::setCoincidenceGate(double gate) { SetCoincTriggerWidth(setupPort, 0, gate); }

// -------------------------------------------------------------------------------------------------
// Battery, monitor and networked instrument.

int64_t SetupSession::powerDownMinutes() const { return GetPowerOffTimerStatus(setupPort, 0); }

void SetupSession::setPowerDownMinutes(int minutes)
{
    SetPowerOffTimerStatus(setupPort, 0, minutes);
}

int64_t SetupSession::powerDownLeft() const { return GetPowerOffTimerTimeLeft(setupPort, 0); }

double SetupSession::battery(bool backup) const
{
    return GetBatteryPower(setupPort, 0, backup ? 1 : 0);
}

SetupSession::Network SetupSession::network() const
{
    Network n;
    n.start = GetStartStopExternal(setupPort, 1) != 0;
    n.stop = GetStartStopExternal(setupPort, 0) != 0;
    n.dwell = GetDwellExternal(setupPort) != cardRow.dwellOffValue;
    n.temperature = GetDeviceTemperature(setupPort);
    return n;
}

void SetupSession::setExternal(bool start, bool on)
{
    SetStartStopExternal(setupPort, start ? 1 : 0, on ? 1 : 0);
}

void SetupSession::setDwell(bool on) { SetDwellExternal(setupPort, on ? 1 : cardRow.dwellOffValue); }

// -------------------------------------------------------------------------------------------------
// Waits.

void SetupSession::wait(double seconds, AfterWait what, int detail)
{
    int64_t due = clock.monotonicMs();
    if (passWaits)
        passWaits(seconds);
    else
        due += static_cast<int64_t>(seconds * 1000);
    waits.push_back({what, detail, due});
}

void SetupSession::waitForCard(double seconds, AfterWait what, int detail)
{
    if (has(cards::SetupWaits))
        wait(seconds, what, detail);
    else
        follow(what, detail);
}

void SetupSession::follow(AfterWait what, int detail)
{
    waits.push_back({what, detail, clock.monotonicMs()});
}

std::vector<Wait> SetupSession::due()
{
    const int64_t now = clock.monotonicMs();
    std::vector<Wait> out;
    for (auto it = waits.begin(); it != waits.end();) {
        if (it->dueMs <= now) {
            out.push_back(*it);
            it = waits.erase(it);
        } else {
            ++it;
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Wait &a, const Wait &b) { return a.dueMs < b.dueMs; });
    return out;
}

std::optional<int64_t> SetupSession::nextDue() const
{
    std::optional<int64_t> next;
    for (const Wait &w : waits)
        if (!next || w.dueMs < *next)
            next = w.dueMs;
    return next;
}

} // namespace instrument
