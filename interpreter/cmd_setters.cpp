// Numeric and text setters of ports, spectra and windows, spectrum files,
// handheld string I/O and the MCS commands: DoSetSpectrumLengthGroup,
// DoSetDLLFloatGroup, DoSetSpectrumBGColorGroup, DoSetProgramNameGroup,
// DoSendVelkrinFileGroup and DoSetVirtualMCSModeGroup.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/rounding.h"
#include "base/savetarget.h"
#include "base/shortstring.h"
#include "include/Qumaint32.h"
#include "include/cardtraits.h"
#include "include/qumalimits.h"
#include "interpreter/cmd_setters.h"
#include "interpreter/engine.h"
#include "interpreter/filepaths.h"
#include "interpreter/handler.h"
#include "interpreter/links.h"
#include "interpreter/recordfile.h"
#include "interpreter/serialport.h"
#include "interpreter/setters.h"
#include "interpreter/text.h"
#include "interpreter/textops.h"
#include "platform/clock.h"

namespace kordel {

std::optional<SerialRequest> serialRequestFor(setters::SetSpectrumBGColorMode mode,
                                              std::optional<char> parity, int32_t dataBits,
                                              int32_t stopBits)
{
    using M = setters::SetSpectrumBGColorMode;
    switch (mode) {
    case M::ConfigGPSCom:
        return SerialRequest{1, parity.value_or('O'), 8, 1};
    case M::ConfigRHEWACom:
        return SerialRequest{5, 'E', 8, 1};
    case M::ConfigARLCom:
        return SerialRequest{3, 'N', 8, 1};
    case M::ConfigSIGCom:
        return SerialRequest{4, 'E', 7, 1};
    case M::ConfigGESISCom:
        return SerialRequest{6, 'N', 8, 1};
    case M::ConfigCOM:
        if (!parity)
            return std::nullopt;
        return SerialRequest{2, *parity, dataBits, stopBits};
    case M::ConfigFH40GCom:
        return SerialRequest{7, 'E', 7, 2};
    case M::ConfigBCL40Com:
        return SerialRequest{8, 'N', 8, 1};
    case M::ConfigFandJCom:
        return SerialRequest{9, 'N', 8, 1};
    case M::ConfigSPSCOM:
        return SerialRequest{10, 'N', 8, 1};
    case M::ConfigFHZ621COM:
        return SerialRequest{11, 'E', 7, 2};
    default:
        return std::nullopt;
    }
}

std::optional<int32_t> fineGainRegister(double gain)
{
    if (!std::isfinite(gain))
        return std::nullopt;
    const int64_t r = base::roundHalfEven(gain * 32768.0);
    if (r < 0 || r > 0xFFFF)
        return std::nullopt;
    return static_cast<int32_t>(r);
}

std::vector<uint8_t> velkrinLineBytes(std::string_view line)
{
    std::vector<uint8_t> bytes(line.begin(), line.end());
    bytes.push_back(10);
    bytes.push_back(13);
    return bytes;
}

int32_t acquisitionModeCode(std::string_view word)
{
    static constexpr std::pair<const char *, int32_t> kModes[] = {
        {"PHA", 1},  {"MCSADD", 2}, {"MCSSTO", 3},  {"LIST", 4},    {"MULPHA2", 5},
        {"DUAL", 6}, {"DOSIS", 10}, {"STABIL", 13}, {"REMOTE", 18}, {"MULPHA1", 26},
    };
    for (const auto &[name, code] : kModes)
        if (text::iequals(word, name))
            return code;
    return -1;
}

namespace setters {

// Serial port numbers of the serial library.
constexpr int32_t kLastSerialPort = 33;

bool devicePortOk(int32_t port) { return limits::isSlot(port); }

// The integer setters whose first number is an instrument port.
bool firstIsDevicePort(SetSpectrumLengthMode mode)
{
    using M = SetSpectrumLengthMode;
    switch (mode) {
    case M::SetHV:
    case M::SetCoarseGain:
    case M::SetULD:
    case M::SetLLD:
    case M::SetConversionGain:
    case M::SetNoiseLevel:
    case M::PreampPower:
    case M::ActivateStabilisation:
    case M::SetBGStabilisation:
    case M::SetPileUpRejection:
    case M::SetVelkrinNumberOfRuns:
    case M::SetDetectorLimit:
    case M::SetTriggerPolarity:
        return true;
    default:
        return false;
    }
}

// The floating-point setters whose number is an instrument port.
bool firstIsDevicePort(SetDLLFloatMode mode)
{
    using M = SetDLLFloatMode;
    switch (mode) {
    case M::SetFineGain:
    case M::SetOffset:
    case M::PresetRealtime:
    case M::PresetLivetime:
    case M::SetLiveTime:
    case M::SetRealTime:
    case M::SetDeadTime:
    case M::PresetCounts:
    case M::PresetMaximumCounts:
    case M::SetPZExternal:
    case M::SetPZInternal:
    case M::SetCompensationDecay:
    case M::SetCompensationAmplitude:
    case M::SetShapingTime:
    case M::SetTopLength:
    case M::SetBaseLineLength:
    case M::SetTolvaneSerialNumber:
        return true;
    default:
        return false;
    }
}

// Whether the port's card type has the trait (the digital cards' levels).
bool cardHas(int32_t port, cards::Trait trait) { return cards::has(GetCardType(port, 0), trait); }

// SetSpectrumLength spectrum length: sets the length and waits up to 2 s
// until the core reads it back.
void setSpectrumLength(KordelTask &task, const std::string &args, int32_t spectrum, int32_t length)
{
    if (!task.test(FlagW)) {
        beginWait(task, 2.0);
        SetSpectrumLength(0, spectrum, length);
        return;
    }
    if (GetSpectrumLength(0, spectrum) == length) {
        endWait(task);
        return;
    }
    if (waitExpired(task)) {
        task.Flags = task.SavedFlags;
        setTaskError(task, 18, args);
    }
}

// Integer setters: N1 N2 [N3].
void doSetSpectrumLengthGroup(KordelTask &task, const std::string &args, bool &handled,
                              int modeNumber, int)
{
    handled = true;
    using M = SetSpectrumLengthMode;
    const auto mode = M(modeNumber);
    ArgumentReader arg(args);
    const int32_t n1 = arg.checkInteger();
    const int32_t n2 = arg.checkInteger();
    int32_t n3 = arg.optInteger();
    if (firstIsDevicePort(mode) && !devicePortOk(n1)) {
        setTaskError(task, 31, std::to_string(n1));
        return;
    }
    switch (mode) {
    case M::SetSpectrumLength:
        setSpectrumLength(task, args, n1, n2);
        return;
    case M::SetHV:
        // A dead band of 5 V: the value is set only when it moves to another step.
        if (GetHV(n1, 0) / 5 != n2 / 5) {
            BlockingCall blocking(task);
            SetHV(n1, 0, n2);
        }
        break;
    case M::SetCoarseGain:
        SetCoarseGain(n1, 0, n2);
        break;
    case M::SetDllBoolean:
        SetDllBoolean(n1, n2 != 0);
        break;
    case M::SetMCSChannelNumber:
        SetMCSChannelNumber(n1, n2);
        break;
    case M::SetMCSWindow:
        SetMCSWindow(n1, n2);
        break;
    case M::WriteGPSToSpectrum: {
        double latitude = 0, longitude = 0;
        int32_t fix = 0;
        char ns = 0, ew = 0;
        GetGPSCoordinates(&latitude, &longitude, &fix, &ns, &ew);
        WriteMCSChannel(n1, base::roundToInt32(latitude * 100), false);
        WriteMCSChannel(n2, base::roundToInt32(longitude * 100), false);
        break;
    }
    case M::SetULD:
        if (cardHas(n1, cards::ZemxDiscriminators))
            SetZEMXULD(n1, 0, n2);
        else
            SetULD(n1, 0, n2);
        break;
    case M::SetLLD:
        if (cardHas(n1, cards::ZemxDiscriminators))
            SetZEMXLLD(n1, 0, n2);
        else
            SetLLD(n1, 0, n2);
        break;
    case M::SetConversionGain:
        if (cardHas(n1, cards::ZemxConversionGain))
            SetZEMXConversionGain(n1, 0, n2);
        else
            SetConversionGain(n1, 0, n2);
        break;
    case M::SetNoiseLevel:
        if (cardHas(n1, cards::ZemxDiscriminators))
            SetZEMXNoiseLevel(n1, 0, n2);
        else
            SetNoiseLevel(n1, 0, n2);
        break;
    case M::PreampPower:
        PreampPower(n1, 0, n2);
        break;
    case M::SetWindowFunctionFlag:
        SetWindowFunctionFlag(n1, n2);
        break;
    case M::ActivateStabilisation:
        SetGrosSchedule(n1, 0, n2);
        break;
    case M::SetBGStabilisation:
        SetBGStabilisation(n1, 0, n2);
        break;
    case M::SetExclusiveFlag:
        if (n1 < 0 || n1 >= kPorts) {
            setTaskError(task, 31, std::to_string(n1));
            return;
        }
        if (KordelTask *t = innermostTask(n1))
            t->Exclusive = n2 != 0;
        break;
    case M::SetMeterMode:
        SetMeterMode(n1, n2);
        break;
    case M::SetSpecTextZoom:
        SetSpecTextZoom(n1, n2 != 0 ? 1 : 0);
        break;
    case M::SetMeterWidth:
        SetMeterWidth(n1, n2);
        break;
    case M::SetPileUpRejection:
        SetPileUpRejection(n1, 0, n2);
        break;
    case M::SetSubSpectrumNumber:
        SetSubSpectrumNumber(0, n1, n2);
        break;
    case M::AddSpectrum:
        AddSpectrum(n1, n2);
        break;
    case M::SubtractSpectrum:
        SubtractSpectrum(n1, n2);
        break;
    case M::SetVelkrinNumberOfRuns:
        SetVelkrinNumberOfRuns(n1, 0, n2);
        break;
    case M::SetNumberOfSubSpectra:
        SetNumberOfSubSpectra(0, n1, n2);
        break;
    case M::SetActualSubSpectrumNumber:
        SetActualSubSpectrumNumber(0, n1, n2);
        break;
    case M::ShowMinMax:
        sendHostMessage(QM_SHOW_MINMAX, n1, n2);
        break;
    case M::SetDetectorLimit:
        SetHVLimit(n1, 0, n2);
        break;
    case M::ShowRealTime:
        sendHostMessage(QM_SHOW_REALTIME, n1, n2);
        break;
    case M::SetTriggerPolarity:
        SetCoincTriggerPolarity(n1, 0, n2);
        break;
    case M::SWIChangeComPort:
        SWIChangeComPort(&n3, n1, n2);
        break;
    case M::SWIChangeComSpeed:
        SWIChangeComSpeed(&n3, n1, n2);
        break;
    case M::SetCursorPosition:
        SetCursorPosition(n1, static_cast<double>(n2));
        break;
    case M::FastPeakSearch:
        SimplePeakSearchEx(n1, n2);
        break;
    default:
        raiseNotBuilt(task);
        return;
    }
    if (!task.test(FlagW) && task.ErrorCode == 0)
        nextLine(task);
}

// Floating-point setters: N V.
void doSetDLLFloatGroup(KordelTask &task, const std::string &args, bool &handled, int modeNumber,
                        int)
{
    handled = true;
    using M = SetDLLFloatMode;
    const auto mode = M(modeNumber);
    ArgumentReader arg(args);
    const int32_t n = arg.checkInteger();
    const double v = arg.checkNumber();
    if (firstIsDevicePort(mode) && !devicePortOk(n)) {
        setTaskError(task, 31, std::to_string(n));
        return;
    }
    switch (mode) {
    case M::SetDLLFloat:
        SetDllFloat(n, v);
        break;
    case M::SetFineGain: {
        const std::optional<int32_t> reg = fineGainRegister(v);
        if (!reg) {
            setTaskError(task, 31, args);
            return;
        }
        SetFineGain(n, 0, *reg);
        break;
    }
    case M::SetOffset:
        SetOffset(n, 0, base::roundToInt32(v));
        break;
    case M::SetDLLFloatPercentageAlarm:
        SetDllFloatPercentageAlarm(n, v);
        break;
    case M::SetDLLFloatMaxValue:
        SetDllFloatMaxValue(n, v);
        break;
    case M::PresetRealtime:
        PresetRealTime(n, 0, v, 0);
        break;
    case M::PresetLivetime:
        PresetLiveTime(n, 0, v, 0);
        break;
    case M::MultiplySpectrum:
        MultiplySpectrum(n, v);
        break;
    case M::SetLiveTime:
        SetLiveTime(n, 0, v);
        break;
    case M::SetRealTime:
        SetRealTime(n, 0, v);
        break;
    case M::SetDeadTime:
        SetDeadTime(n, 0, v);
        break;
    case M::PresetCounts:
        PresetCounts(n, 0, base::roundHalfEven(v), 0);
        break;
    case M::PresetMaximumCounts:
        PresetMaxCounts(n, 0, base::roundHalfEven(v), 0);
        break;
    case M::SetPZExternal:
        SetPZExternal(n, 0, v);
        break;
    case M::SetPZInternal:
        SetPZInternal(n, 0, v);
        break;
    case M::SetCompensationDecay:
        SetCompensationDecay(n, 0, v);
        break;
    case M::SetCompensationAmplitude:
        SetCompensationAmplitude(n, 0, v);
        break;
    case M::SetShapingTime:
        SetShapingTime(n, 0, v);
        break;
    case M::SetTopLength:
        SetTopLength(n, 0, v);
        break;
    case M::SetBaseLineLength:
        SetBaseLineLength(n, 0, v);
        break;
    case M::SetTolvaneSerialNumber:
        SetTolvaneSerialNumber(n, 0, base::roundToInt32(v));
        break;
    default:
        raiseNotBuilt(task);
        return;
    }
    nextLine(task);
}

// Display margins and colour, and the serial-port configuration: N1 T [C N4 N5].
void doSetSpectrumBGColorGroup(KordelTask &task, const std::string &args, bool &handled,
                               int modeNumber, int)
{
    handled = true;
    using M = SetSpectrumBGColorMode;
    const auto mode = M(modeNumber);
    ArgumentReader arg(args);
    const int32_t n1 = arg.checkInteger();
    const std::string t = arg.checkString();
    const char c = arg.optChar();
    const int32_t n4 = arg.optInteger();
    const int32_t n5 = arg.optInteger();
    const int n = arg.given();
    int64_t value = 0;
    if (mode == M::SetSpectrumBGColor) {
        value = strToColor(t);
        if (value == -1) {
            setTaskError(task, 31, t);
            return;
        }
    } else {
        int32_t v = 0;
        if (!base::parseInt32(t, v) || v == -1) {
            setTaskError(task, 21, args);
            return;
        }
        value = v;
    }
    switch (mode) {
    case M::SetSpectrumBGColor:
        sendHostMessage(QM_SET_BGCOLOR, n1, value);
        break;
    case M::SetSpectrumLeftMargin:
        sendHostMessage(QM_SET_XMIN, n1, value);
        break;
    case M::SetSpectrumRightMargin:
        sendHostMessage(QM_SET_XMAX, n1, value);
        break;
    case M::SetSpectrumTopMargin:
        sendHostMessage(QM_SET_YMAX, n1, value);
        break;
    case M::SetSpectrumBottomMargin:
        sendHostMessage(QM_SET_YMIN, n1, value);
        break;
    default: {
        if (mode == M::ConfigCOM)
            arg.require(5);
        if (n1 < 1 || n1 > kLastSerialPort) {
            setTaskError(task, 31, std::to_string(n1));
            return;
        }
        const std::optional<SerialRequest> request =
            serialRequestFor(mode, n >= 3 ? std::optional<char>(c) : std::nullopt, n4, n5);
        if (!request) {
            setTaskError(task, 21, args);
            return;
        }
        if (!waitSerialAnswer(task, n1, static_cast<int32_t>(value), request->parity,
                              request->deviceType, request->stopBits, request->dataBits))
            return;
        break;
    }
    }
    if (!task.test(FlagW) && task.ErrorCode == 0)
        nextLine(task);
}

// ReceiveVELKRINString: the bytes up to a carriage return, line feeds skipped.
std::string receiveVelkrinLine(int32_t port)
{
    std::string line;
    int32_t byte = 0;
    while (ReceiveVelkrin(port, 0, &byte) != 0) {
        if (byte == 13)
            break;
        if (byte == 10)
            continue;
        if (line.size() < 255)
            line += static_cast<char>(byte);
    }
    return line;
}

void sendVelkrinBytes(int32_t port, std::string_view line)
{
    for (uint8_t b : velkrinLineBytes(line))
        SendVelkrin(port, 0, b);
}

// ReadEfficiencyFile N T: the efficiency coefficients from NUCDATA.
void readEfficiencyFile(KordelTask &task, const std::string &args, int32_t spectrum,
                        std::string name)
{
    if (text::upper(args).find(".FIT") == std::string::npos)
        name += ".FIT";
    const std::optional<std::string> named = procedureFile(base::nucdataDir(), name);
    if (!named) {
        setTaskError(task, 31, refusedFileName(name));
        return;
    }
    const std::string &path = *named;
    // A regular file only: a FIFO would hold the task until a writer came.
    std::optional<std::ifstream> in = records::openTextFile(path);
    if (!in) {
        setTaskError(task, 9, path);
        return;
    }
    std::array<double, 6> a{}, b{};
    // One value per line: A[1], B[1], A[0], B[0], then pairs A[k], B[k] for k = 2..5.
    std::array<double *, 12> order = {&a[1], &b[1], &a[0], &b[0], &a[2], &b[2],
                                      &a[3], &b[3], &a[4], &b[4], &a[5], &b[5]};
    std::string line;
    for (size_t i = 0; i < order.size(); ++i) {
        if (!records::readBoundedLine(*in, line, 255)) {
            if (i < 4) {
                setTaskError(task, 27, path);
                return;
            }
            break;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!base::parseDouble(line, *order[i])) {
            setTaskError(task, 27, path);
            return;
        }
    }
    SetEfficiencyParameters(spectrum, a.data(), b.data());
    nextLine(task);
}

// What a procedure error says of a save the core did not write (file is the
// failing name it gave back): the file with the reason where the name
// stands for no regular file its user may write, is too long for the file
// system, or lies in a folder that may not be written (asked there in its
// UTF-8 name); the name alone otherwise.
std::string failedSave(const std::string &file)
{
    const std::string onDisk = base::fileSystemName(file);
    std::string why;
    if (!base::saveTarget(onDisk, why))
        return base::systemName(why);
    const size_t slash = onDisk.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : onDisk.substr(0, slash);
    if (!folder.empty() && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS))
        return base::systemName(folder + " may not be written (" + std::strerror(errno) + ")");
    return file;
}

// Saves through SaveWinQUMASpectrum; a failure becomes the procedure error.
void saveSpectrum(KordelTask &task, int32_t spectrum, const std::string &file, int32_t first,
                  int32_t last, int32_t append)
{
    std::array<char, 256> error{};
    static const THandheldInfoRecord kEmptyInfo{};
    const int32_t r = SaveWinQUMASpectrum(spectrum, file.c_str(), first, last, 1, append,
                                          error.data(), &kEmptyInfo);
    if (r != 0) {
        setTaskError(task, r, failedSave(error.data()));
        return;
    }
    nextLine(task);
}

// Text setters and spectrum files: N T [L3 L4].
void doSetProgramNameGroup(KordelTask &task, const std::string &args, bool &handled, int modeNumber,
                           int)
{
    handled = true;
    using M = SetProgramNameMode;
    const auto mode = M(modeNumber);
    const bool nameOptional =
        mode == M::SaveSpectrum || mode == M::SaveDRAVIKSpectrum || mode == M::SaveSpectrumAppended;
    ArgumentReader arg(args);
    const int32_t n = arg.checkInteger();
    const std::string t = nameOptional ? arg.optString() : arg.checkString();
    const int32_t l3 = arg.optInteger();
    const int32_t l4 = arg.optInteger();
    const int count = arg.given();
    // The commands on a spectrum refuse a number outside 1..64 before the
    // core would leave it undone in silence.
    static constexpr M kOnASpectrum[] = {M::SaveSpectrum,       M::SaveSpectrumAppended,
                                         M::SetSpectrumName,    M::SetSpectrumComment,
                                         M::SetXUnit,           M::SetYUnit,
                                         M::SetSpectrumPath,    M::LoadSpectrum,
                                         M::SaveDRAVIKSpectrum, M::SaveXMLSpectrum};
    if (std::find(std::begin(kOnASpectrum), std::end(kOnASpectrum), mode) !=
            std::end(kOnASpectrum) &&
        !limits::isSpectrum(n)) {
        setTaskError(task, 31, std::to_string(n));
        return;
    }
    switch (mode) {
    case M::SetProgramName:
        SetService(n, 5, 1);
        SetProgramName(n, t.c_str());
        break;
    case M::SetDLLString:
        SetDllString(n, t.c_str());
        break;
    case M::SetDLLFloatFormat:
        SetDllFloatFormat(n, t.c_str());
        break;
    case M::SetDLLStringFormat:
        SetDllStringFormat(n, t.c_str());
        break;
    case M::SetAcquisitionDate:
        SetAcquisitionDate(n, t.c_str());
        if (task.LineSuffix == kSuffixSuspend) {
            SetService(n, 5, 1);
            SetProgramName(n, ("KORDEL @ -p=" + std::to_string(task.Port)).c_str());
        }
        break;
    case M::SaveSpectrum:
    case M::SaveSpectrumAppended:
        saveSpectrum(task, n, t, l3, l4, mode == M::SaveSpectrumAppended ? 1 : 0);
        return;
    case M::SetSpectrumName:
        SetSpectrumName(n, t.c_str());
        break;
    case M::SetSpectrumComment:
        SetSpectrumComment(n, t.c_str());
        break;
    case M::SetXUnit:
        SetXUnit(n, t.c_str());
        break;
    case M::SetYUnit:
        SetYUnit(n, t.c_str());
        break;
    case M::SetSpectrumPath:
        // The spectrum's record holds a folder of at most 255 characters: a
        // longer one is refused (the core leaves the record as it was).
        if (const std::string folder =
                base::spectrumFolderFor(base::systemName(base::programDir()), t);
            folder.size() > base::kSpectrumFolderMax) {
            setTaskError(task, 10, folder);
            return;
        }
        SetSpectrumPath(n, t.c_str());
        break;
    case M::SetAcquisitionMode:
        if (const int32_t code = acquisitionModeCode(t); code > 0)
            ChangeAcquisitionMode(n, 0, code);
        break;
    case M::LoadSpectrum: {
        BlockingCall blocking(task);
        LoadSpectrum(n, t.c_str());
        break;
    }
    case M::SendVELKRINString:
        if (!devicePortOk(n)) {
            setTaskError(task, 31, std::to_string(n));
            return;
        }
        sendVelkrinBytes(n, t);
        break;
    case M::ReceiveVELKRINString: {
        if (!devicePortOk(n)) {
            setTaskError(task, 31, std::to_string(n));
            return;
        }
        if (!writeResult(task, t, receiveVelkrinLine(n)))
            return;
        break;
    }
    case M::SaveDRAVIKSpectrum:
        SaveDRAVIKSpectrum(n, t.c_str());
        break;
    case M::SetYDisplay: {
        int32_t code = -1;
        if (text::iequals(t, "LIN"))
            code = 0;
        else if (text::iequals(t, "LOG"))
            code = 1;
        else if (text::iequals(t, "SQR"))
            code = 2;
        if (code < 0) {
            setTaskError(task, 31, t);
            return;
        }
        SetYDisplay(n, code);
        break;
    }
    case M::ReadEfficiencyFile:
        readEfficiencyFile(task, args, n, t);
        return;
    case M::SaveXMLSpectrum: {
        std::array<char, 256> error{};
        const int32_t r = SaveXMLSpectrum(n, t.c_str(), 1, error.data());
        if (r != 0) {
            setTaskError(task, r, failedSave(error.data()));
            return;
        }
        break;
    }
    default:
        // The serial instruments' string commands.
        if (!serialStringCommand(task, mode, n, t, count, l3))
            return;
        break;
    }
    if (task.ErrorCode == 0)
        nextLine(task);
}

// Reads and drops the bytes waiting from the handheld.
void drainVelkrin(int32_t port)
{
    int32_t byte = 0;
    while (ReceiveVelkrin(port, 0, &byte) != 0) {
    }
}

// SendVelkrinFile port ms file: each line with LF CR to the handheld, then
// the answer line. The file lies in the spectrum folder (the rule of every
// file name).
void sendVelkrinFile(KordelTask &task, int32_t port, int32_t ms, const std::string &name)
{
    const std::optional<std::string> path = procedureFile(base::spectrumDir(), name);
    if (!path) {
        setTaskError(task, 31, refusedFileName(name));
        return;
    }
    std::optional<std::ifstream> in = records::openTextFile(*path);
    if (!in) {
        setTaskError(task, 27, std::to_string(errno));
        return;
    }
    std::string line;
    while (records::readBoundedLine(*in, line, 256)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = line.substr(0, 255);
        sendVelkrinBytes(port, line);
        trace("SendVELKRIN: " + line);
        waitProcessingMessages(ms);
        trace("received from velkrin: " + receiveVelkrinLine(port));
    }
    drainVelkrin(port);
    in->close();
    waitProcessingMessages(2000);
    drainVelkrin(port);
    nextLine(task);
}

// TimeCalibration spectrum seconds [date-time]: channel 1 lies the seconds
// after channel 0.
void timeCalibration(int32_t spectrum, int32_t seconds, std::string start)
{
    if (start.empty())
        start = base::dateTimeToStr(platform::clock().now());
    std::array<char, 256> buf{};
    base::copyZ(buf.data(), buf.size(), start);
    const double t0 = ConvertStringToDate(buf.data());
    AddSecondsToDate(seconds, buf.data());
    const double t1 = ConvertStringToDate(buf.data());
    SetCalibPoints(spectrum, 0, 1, 0, 0, t0, t1, 0, 0);
    MakeEnergyCalibration(spectrum);
    SetXUnit(spectrum, "h");
}

// SendVelkrinFile, SetSpecTextWindow, TimeCalibration, SetPortTCPInfo: N1 N2 [T].
void doSendVelkrinFileGroup(KordelTask &task, const std::string &args, bool &handled, int mode, int)
{
    handled = true;
    using M = SendVelkrinFileMode;
    ArgumentReader arg(args);
    const int32_t n1 = arg.checkInteger();
    const int32_t n2 = arg.checkInteger();
    const std::string t = arg.optString();
    switch (M(mode)) {
    case M::SendVelkrinFile:
        if (!devicePortOk(n1)) {
            setTaskError(task, 31, std::to_string(n1));
            return;
        }
        sendVelkrinFile(task, n1, n2, t);
        return;
    case M::SetSpecTextWindow:
        SetSpecTextWindow(n1, n2, t.c_str());
        break;
    case M::TimeCalibration:
        timeCalibration(n1, n2, t);
        break;
    case M::SetPortTCPInfo: {
        std::array<unsigned char, 256> address{};
        base::putShortString(address.data(), t);
        SetPortTCPInfo(n1, n2, address.data());
        break;
    }
    default:
        raiseNotBuilt(task);
        return;
    }
    nextLine(task);
}

int32_t r(double x) { return base::roundToInt32(x); }

// MCS, sweep, stabiliser and derivative settings: up to eight numbers.
void doSetVirtualMCSModeGroup(KordelTask &task, const std::string &args, bool &handled,
                              int modeNumber, int)
{
    handled = true;
    using M = SetVirtualMCSModeMode;
    const auto mode = M(modeNumber);
    ArgumentReader arg(args);
    std::array<double, 8> x{};
    for (double &v : x)
        v = arg.optNumber();
    const bool two =
        mode == M::PresetDwellTime || mode == M::PresetSweeps || mode == M::ArdimexAnalysis;
    arg.require(two ? 2 : 4);
    const int n = arg.given();
    switch (mode) {
    case M::PresetDwellTime:
        PresetDwellTime(0, r(x[0]), x[1]);
        break;
    case M::SetVirtualMCSMode:
        SetVirtualMCSMode(r(x[0]), r(x[1]), r(x[2]), r(x[3]));
        break;
    case M::SetStabilisationParameter:
        SetLeftMargin(r(x[0]), 0, r(x[1]));
        SetRightMargin(r(x[0]), 0, r(x[2]));
        SetCentroid(r(x[0]), 0, r(x[3]));
        SetGrosSchedule(r(x[0]), 0, 0);
        break;
    case M::PresetSweeps:
        PresetSweeps(0, r(x[0]), r(x[1]), 1);
        break;
    case M::SetChannel:
        for (int k = 0; k < n - 3; ++k)
            SetSubspectraChannel(0, r(x[0]), r(x[2]) + k, r(x[1]), r(x[3 + k]));
        break;
    case M::DerivateSpectrum:
        DerivateSpectrum(r(x[0]), r(x[1]), r(x[2]), r(x[3]), 3, x[4], x[5], x[6] != 0);
        break;
    case M::ArdimexAnalysis:
        ArdimexSpectrumCalculation(r(x[0]), r(x[0]), r(x[1]), r(x[2]));
        break;
    default:
        raiseNotBuilt(task);
        return;
    }
    nextLine(task);
}

} // namespace setters

} // namespace kordel
