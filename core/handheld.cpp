// The handheld identifier link over driver function 60.
#include "core/handheld.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "core/acquisition.h"
#include "core/calibration.h"
#include "core/gate.h"
#include "core/records.h"
#include "core/roi.h"
#include "core/spectrummath.h"
#include "core/texts.h"
#include "include/cardtraits.h"
#include "include/qumaxmlutils32.h"
#include "include/swiwords.h"
#include "platform/clock.h"
#include "platform/ui.h"

namespace core::handheld {

using namespace core::acq;

namespace {

constexpr int kLineTimeoutMs = 3000;
constexpr const char *kPrompt = " OK:  ";
constexpr size_t kMaxLine = 4096;

using base::startsWith;
using base::trim;
using base::upper;

std::string format(const char *fmt, double value)
{
    char text[64];
    base::cSnprintf(text, sizeof text, fmt, value);
    return text;
}

unsigned byteOf(uint32_t v, int n) { return (v >> (8 * n)) & 0xFF; }

std::string versionText(uint32_t v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%x.%x.%x", byteOf(v, 3), byteOf(v, 2), byteOf(v, 1));
    return text;
}

std::string dateText(uint32_t v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.02x.%.02x.%.x", byteOf(v, 2), byteOf(v, 1),
                  byteOf(v, 0) | 0x2000);
    return text;
}

std::string timeText(uint32_t v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.02x:%.02x:%.02x", byteOf(v, 2), byteOf(v, 1), byteOf(v, 0));
    return text;
}

std::string statusText(uint32_t v)
{
    if (v == 0)
        return "OK";
    static const char *const names[] = {"HV Error", "PWS Error", "LED Error", "Calibration Error"};
    std::string text;
    for (int bit = 0; bit < 4; ++bit) {
        if (v & (1u << bit)) {
            if (!text.empty())
                text += ", ";
            text += names[bit];
        }
    }
    return text;
}

std::string choose(uint32_t v, std::initializer_list<std::pair<uint32_t, const char *>> table,
                   const char *otherwise)
{
    for (const auto &[key, text] : table)
        if (key == v)
            return text;
    return otherwise;
}

std::string decimal(uint32_t v, const char *unit)
{
    return std::to_string(static_cast<int32_t>(v)) + unit;
}

const std::string kDegreeC = std::string(" \xB0") + "C";

} // namespace

// ---------------------------------------------------------------------------
// Energy range and slope

void setVelkrinEnergyRange(int32_t port, int32_t spec, int64_t range)
{
    setValue(range, swi::SetSpectrumSelector, spec, port);
}

int64_t getVelkrinEnergyRange(int32_t port, int32_t spec)
{
    return getValue(swi::SpectrumSelector, spec, port);
}

double energySlope(int64_t range, int32_t length)
{
    return cards::handheldEnergySlope(range, length);
}

// ---------------------------------------------------------------------------
// The line dialogue

void sendLine(int32_t port, std::string_view text)
{
    int32_t discarded = 0;
    // A device that keeps sending cannot hold the dialogue forever.
    for (int i = 0; i < 65536 && ReceiveVelkrin(port, 0, &discarded) != 0; ++i) {
    }
    for (char c : text)
        SendVelkrin(port, 0, static_cast<unsigned char>(c));
    SendVelkrin(port, 0, 10);
    SendVelkrin(port, 0, 13);
    processHostMessages();
    platform::clock().sleepMs(10);
}

bool readLine(int32_t port, std::string &line, bool &error)
{
    platform::Clock &clock = platform::clock();
    const std::string previous = line;
    line.clear();
    int64_t deadline = clock.monotonicMs() + kLineTimeoutMs;
    bool ended = false;
    for (;;) {
        if (clock.monotonicMs() >= deadline) {
            trace("Timeout");
            ended = true;
            break;
        }
        int32_t value = 0;
        if (ReceiveVelkrin(port, 0, &value) == 0) {
            // Nothing waiting: give the device a moment rather than spin.
            clock.sleepMs(1);
            continue;
        }
        deadline = clock.monotonicMs() + kLineTimeoutMs;
        const char c = static_cast<char>(value & 0xFF);
        if (c == '\n')
            continue;
        if (c == '\r') {
            if (line.find("ERROR: unknown command") != std::string::npos) {
                error = true;
                ended = true;
                break;
            }
            if (!line.empty())
                break;
            continue;
        }
        if (line.size() < kMaxLine)
            line += c;
        if (line == kPrompt) {
            line = previous;
            ended = true;
            break;
        }
    }
    line = trim(line);
    return ended;
}

void command(int32_t port, std::string_view text)
{
    sendLine(port, text);
    std::string line;
    bool error = false;
    while (!readLine(port, line, error)) {
    }
}

// ---------------------------------------------------------------------------
// Information commands

std::optional<InfoField> infoField(int id, uint32_t v)
{
    const auto sv = static_cast<int32_t>(v);
    switch (id) {
    case 2:
        return InfoField{0, versionText(v)};
    case 3:
        return InfoField{1, versionText(v)};
    case 17:
        return InfoField{2, choose(v,
                                   {{1, "NaI"},
                                    {2, "LaBr"},
                                    {3, "CZT"},
                                    {4, "Plastic"},
                                    {16, "NaI with tungsten shielding"}},
                                   "Unknown")};
    case 18:
        return InfoField{3, decimal(v, " mm")};
    case 19:
        return InfoField{4, decimal(v, " mm")};
    case 20:
        return InfoField{
            5, choose(v, {{0, "Cs-137"}, {1, "K-40"}, {2, "La-138"}, {3, "None"}}, "Unknown")};
    case 21:
        return InfoField{6, decimal(v, " nCi")};
    case 22:
        return InfoField{7, choose(v,
                                   {{1, "Standard with aluminum cap"},
                                    {2, "U"},
                                    {3, "X"},
                                    {16, "Standard with tungsten cap"}},
                                   "Unknown")};
    case 23:
        return InfoField{8, v == 1 ? "Standard" : "None"};
    case 24:
        return InfoField{9, decimal(v, " mBar")};
    case 25:
        return InfoField{10, format("%.1f mm", sv / 10.0)};
    case 26:
        return InfoField{11, format("%.1f mm", sv / 10.0)};
    case 27:
        return InfoField{12, choose(v, {{0, "None"}, {1, "PE"}, {2, "PMMA"}}, "")};
    case 28:
        return InfoField{13, format("%.3f cm\xB3", sv / 1000.0)};
    case 29:
        return InfoField{14, decimal(v, " mm")};
    case 50:
        return InfoField{15, dateText(v)};
    case 51:
        return InfoField{16, timeText(v)};
    case 60:
        return InfoField{18, dateText(v)};
    case 61:
        return InfoField{19, timeText(v)};
    case 62:
        return InfoField{20, choose(v, {{0, "Cs-137"}, {1, "K-40 / La-138"}}, "")};
    case 67:
        return InfoField{22, format("%.1f", sv / 100.0) + " %"};
    case 68:
        return InfoField{23, format("%.1f", sv / 1000.0 - 273) + kDegreeC};
    case 70:
        return InfoField{
            24, choose(v, {{0, "None"}, {1, "Source"}, {2, "LED"}, {3, "LED and Source"}}, "")};
    case 71:
        return InfoField{25, statusText(v)};
    case 97:
        return InfoField{26, format("%.1f", sv / 1000.0 - 273) + kDegreeC};
    case 101:
        return InfoField{27, format("%.1f", sv / 1000.0) + kDegreeC};
    case 106:
        return InfoField{28, format("%.2f", sv / 1000.0) + " V"};
    case 107:
        return InfoField{29, decimal(v, " s")};
    case 113:
        return InfoField{30, decimal(v, " nSv/h")};
    case 114:
        return InfoField{31, decimal(v, " nSv/h")};
    default:
        return std::nullopt;
    }
}

std::optional<std::pair<int, uint32_t>> parseInfoLine(std::string_view line)
{
    if (line.empty() || line[0] != '#')
        return std::nullopt;
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    int64_t id = 0, value = 0;
    if (!base::parseInt(line.substr(1, blank - 1), id))
        return std::nullopt;
    std::string hex(1, '$');
    hex += trim(line.substr(blank + 1));
    if (!base::parseInt(hex, value))
        return std::nullopt;
    if (id < INT32_MIN || id > INT32_MAX)
        return std::nullopt;
    return std::pair{static_cast<int>(id), static_cast<uint32_t>(value)};
}

void clearHandheldInfo(THandheldInfoRecord &info)
{
    const int32_t keep = info.BackgroundLength;
    std::memset(&info, 0, offsetof(THandheldInfoRecord, BackgroundLength));
    info.BackgroundLength = keep;
}

void readNeutronCounts(int32_t port, int n, THandheldInfoRecord &info)
{
    const std::string cmd = "snc " + std::to_string(n);
    sendLine(port, cmd);
    std::string line;
    bool error = false;
    if (!readLine(port, line, error) && !error && startsWith(line, cmd)) {
        putShort(info.NeutronCounts, trim(line.substr(cmd.size())));
        info.NeutronValid = 1;
    }
}

void readNuclideIDs(int32_t port, int n, THandheldInfoRecord &info)
{
    const std::string cmd = "ssa " + std::to_string(n);
    sendLine(port, cmd);
    std::string line;
    bool error = false;
    if (readLine(port, line, error) || !startsWith(line, cmd))
        return;
    for (int k = 0; k < 4; ++k) {
        line.clear();
        if (readLine(port, line, error) || error || line.empty())
            return;
        putShort(info.NuclideID[k], line);
    }
}

void readIDLibrary(int32_t port, int n, THandheldInfoRecord &info)
{
    const std::string cmd = "ssn " + std::to_string(n);
    sendLine(port, cmd);
    std::string line;
    bool error = false;
    if (readLine(port, line, error) || !startsWith(line, cmd))
        return;
    const std::string rest = trim(line.substr(cmd.size()));
    const size_t blank = rest.find(' ');
    if (blank == std::string::npos)
        return;
    putShort(info.IDLibrary, trim(rest.substr(blank + 1)));
    while (!readLine(port, line, error)) {
    }
}

bool queryBackgroundSubtraction(int32_t port)
{
    sendLine(port, "sub");
    std::string line;
    bool error = false;
    if (readLine(port, line, error) || !startsWith(line, "sub"))
        return false;
    int64_t value = 0;
    return base::parseInt(trim(line.substr(3)), value) && value == 1;
}

void setBackgroundSubtraction(int32_t port, int on) { command(port, "sub " + std::to_string(on)); }

bool readHandheldInfo(int32_t port, int n, THandheldInfoRecord &info)
{
    sendLine(port, "sif " + std::to_string(n));
    bool any = false;
    int64_t stab = 0, calib = 0, divisor = 0;
    std::string line;
    bool error = false;
    for (;;) {
        line.clear();
        if (readLine(port, line, error) || error || line.empty())
            break;
        info.InfoValid = 1;
        any = true;
        const auto parsed = parseInfoLine(line);
        if (!parsed)
            continue;
        const auto [id, value] = *parsed;
        if (id == 53)
            stab = value;
        else if (id == 63)
            calib = value;
        else if (id == 77)
            divisor = value;
        if (auto field = infoField(id, value))
            putShort(info.InfoText[field->element], field->text);
    }
    if (divisor >= 1) {
        putShort(info.InfoText[17], format("%.4f", double(stab) / double(divisor)));
        putShort(info.InfoText[21], format("%.4f", double(calib) / double(divisor)));
    } else {
        info.InfoText[17][0] = 0;
        info.InfoText[21][0] = 0;
    }
    readNuclideIDs(port, n, info);
    readIDLibrary(port, n, info);
    return any;
}

// ---------------------------------------------------------------------------
// File names

std::string fileSerial(std::string_view serial)
{
    std::string out;
    for (char c : serial == "???" ? std::string_view("0") : serial) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')
            out += c;
    }
    return out;
}

std::string storedSuffix(std::string_view spectrumName, int storedCount)
{
    const std::string name(spectrumName.substr(0, spectrumName.find('\0')));
    if (startsWith(upper(name), "FIELD")) {
        const std::string rest = name.substr(5);
        const bool numbered =
            rest.size() >= 3 && std::all_of(rest.begin(), rest.begin() + 3,
                                            [](char c) { return c >= '0' && c <= '9'; });
        std::string safe;
        for (char c : rest)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')
                safe += c;
        if (numbered && safe == rest)
            return safe;
        trace("Unexpected spectrum name " + name);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3d.spc", storedCount - 1);
    return text;
}

std::string transferName(std::string_view serial, double stamp, std::string_view ending)
{
    return "trovenik" + fileSerial(serial) + "_" +
           base::formatDateTime("yyyy\"-\"mm\"-\"dd\"_\"hh\"-\"nn\"-\"ss", stamp) + "-" +
           std::string(ending);
}

std::string uniqueName(const std::string &folder, const std::string &name)
{
    namespace fs = std::filesystem;
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    auto taken = [&](const std::string &candidate) {
        const std::string s = candidate.substr(0, candidate.size() - ext.size());
        std::error_code ec;
        const fs::path in(base::fileSystemName(folder));
        return fs::exists(in / base::fileSystemName(candidate), ec) ||
               fs::exists(in / base::fileSystemName(s + ".N42"), ec);
    };
    if (!taken(name))
        return name;
    for (int i = 1;; ++i) {
        const std::string candidate = stem + "_" + std::to_string(i) + ext;
        if (!taken(candidate))
            return candidate;
    }
}

} // namespace core::handheld

// ---------------------------------------------------------------------------
// Exports

using namespace core;
using namespace core::acq;
namespace hh = core::handheld;

namespace {

// Name, start and stop times of a loaded spectrum.
void readSpectrumName(int32_t spec)
{
    unsigned char name[13] = {12};
    for (int i = 0; i < 12; ++i) {
        int64_t bx = i, cx = 0, dx = 0;
        getTriple(bx, cx, dx, spec, spec, swi::HandheldSpectrumName);
        name[1 + i] = static_cast<unsigned char>(cx & 0xFF);
    }
    if (TSpectrumRecord *rec = acq::spectrum(spec)) {
        std::memcpy(rec->SpectrumName, name, sizeof name);
        rec->Changed = 1;
    }
}

double readDateTime(int32_t spec, int first, bool swapped, const char *failure)
{
    int64_t r[4][3] = {};
    for (int k = 0; k < 4; ++k) {
        r[k][0] = 0;
        getTriple(r[k][0], r[k][1], r[k][2], spec, spec,
                  swi::word(swi::fn::MeasurementDate, first + k));
    }
    int64_t day, month, year;
    if (swapped) {
        day = r[0][1] - 2000;
        month = r[0][2];
        year = r[1][1] + 2000;
    } else {
        day = r[1][1];
        month = r[0][2];
        year = r[0][1];
    }
    double value = 0;
    double date = 0, time = 0;
    if (base::tryEncodeDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                            date) &&
        base::tryEncodeTime(static_cast<int>(r[2][1]), static_cast<int>(r[2][2]),
                            static_cast<int>(r[3][1]), 0, time) &&
        year == static_cast<int>(year)) {
        value = date + time;
    } else {
        value = platform::clock().now();
        trace(failure);
    }
    return value;
}

void readSpectrumTimes(int32_t spec)
{
    int64_t data = 0;
    const Regs info = send({.ax = swi::PortIdentity, .s = spec, .p = spec}, &data);
    const bool swapped =
        cards::has(static_cast<char>(info.dx & 0xFF), cards::SecondSerial) && info.bx != 0;
    TSpectrumRecord *rec = acq::spectrum(spec);
    const double start = readDateTime(spec, 0, swapped, "Exception StartTime");
    const double stop = readDateTime(spec, 4, swapped, "Exception StopTime");
    if (rec) {
        rec->StartDateTime = start;
        rec->StopDateTime = stop;
    }
}

bool slopeFollowsRange(int32_t port)
{
    return cards::has(GetCardType(port, 0), cards::HandheldEnergyRange);
}

void applyEnergySlope(int32_t port, int32_t spec)
{
    const int64_t range = hh::getVelkrinEnergyRange(port, spec);
    const int32_t length = GetSpectrumLength(port, spec);
    if (TSpectrumRecord *rec = acq::spectrum(spec)) {
        rec->EnergyCoeff[1] = hh::energySlope(range, length);
        putShort(rec->XUnit, "keV");
    }
}

// Whether the port's handheld can be reached. The driver serves function 60
// only over an open serial link; on any other port it leaves the registers
// as they were, so that every transfer would read as a success (and a load
// would take an empty name from the spectrum's header bytes). The link is
// asked of the same port the transfer goes to. A port that a network library
// serves answers for its instrument itself.
bool handheldReachable(int32_t port, int32_t spec)
{
    if (!validRecord(port) || !validRecord(spec))
        return false;
    const TPortRecord *rec = acq::port(spec != 0 ? spec : port);
    if (rec && rec->IsNetworkPort)
        return true;
    return getValue(swi::ComPort, spec, port) > 0;
}

// The answer of a transfer that cannot reach a handheld.
constexpr int32_t kTransferFailed = 1;

int32_t loadSpectrum(int32_t port, int32_t spec, int64_t header, int64_t data)
{
    if (!handheldReachable(port, spec))
        return kTransferFailed;
    if (getValue(header, spec, port) != 0)
        return 1;
    int64_t answer = 1;
    for (int i = 0; i < 10 && answer != 0; ++i)
        answer = getValueOr1(data, spec, port);
    if (answer != 0)
        return static_cast<int32_t>(answer);
    // The ROIs stay where the operator put them; what was found in them
    // (the fit, and the text that named the peak, such as the nuclide the
    // integration named) belongs to the counts before and goes with them.
    if (TSpectrumRecord *rec = acq::spectrum(spec)) {
        for (int i = 0; i < kRoiSlots; ++i) {
            TROIEntry &roi = rec->ROI[i];
            roi.GaussParams[0] = roi.GaussParams[1] = 0;
            roi.Text[0] = 0;
            if (roi.Colour != 0) {
                const int32_t colour =
                    roi.Marked ? static_cast<int32_t>(roi.Colour | 0x80000000u) : roi.Colour;
                DefineROI(spec, i, roi.Left, roi.Right, colour);
            }
        }
    }
    readSpectrumName(spec);
    readSpectrumTimes(spec);
    if (slopeFollowsRange(port))
        applyEnergySlope(port, spec);
    return 0;
}

std::atomic<bool> g_transferRunning{false};

} // namespace

QUMA_EXPORT void SendVelkrin(int32_t Port, int32_t Spec, int32_t Value)
{
    guarded<int>(0, [&] {
        if (validRecord(Port) && validRecord(Spec))
            setValue(Value, swi::VelkrinSend, Spec, Port);
        return 0;
    });
}

QUMA_EXPORT int32_t ReceiveVelkrin(int32_t Port, int32_t Spec, int32_t *Value)
{
    return guarded<int32_t>(0, [&] {
        if (!Value || !validRecord(Port) || !validRecord(Spec))
            return 0;
        if (getValue(swi::VelkrinReceiveReady, Spec, Port) == 0)
            return 0;
        const int64_t next = getValue(swi::VelkrinReceive, Spec, Port);
        if (next == -1) {
            *Value = 0;
            return 0;
        }
        *Value = static_cast<int32_t>(next);
        return 1;
    });
}

QUMA_EXPORT int64_t GetVelkrinNumberOfSpecs(int32_t Port, int32_t Spec)
{
    return guarded<int64_t>(0, [&] {
        return validRecord(Port) && validRecord(Spec)
                   ? getValue(swi::VelkrinSpectrumCount, Spec, Port)
                   : 0;
    });
}

QUMA_EXPORT int32_t LoadVelkrinActSpec(int32_t Port, int32_t Spec)
{
    return guarded<int32_t>(1, [&] {
        return loadSpectrum(Port, Spec, swi::VelkrinActualHeader, swi::VelkrinLoadActual);
    });
}

QUMA_EXPORT int32_t LoadVelkrinTopSpec(int32_t Port, int32_t Spec)
{
    return guarded<int32_t>(
        1, [&] { return loadSpectrum(Port, Spec, swi::VelkrinStoredHeader, swi::VelkrinLoadTop); });
}

QUMA_EXPORT int64_t RemoveVelkrinTopSpec(int32_t Port, int32_t Spec)
{
    return guarded<int64_t>(kTransferFailed, [&]() -> int64_t {
        return handheldReachable(Port, Spec) ? getValue(swi::VelkrinRemoveTop, Spec, Port)
                                             : kTransferFailed;
    });
}

QUMA_EXPORT int64_t RemoveVelkrinActSpec(int32_t Port, int32_t Spec)
{
    return guarded<int64_t>(kTransferFailed, [&]() -> int64_t {
        return handheldReachable(Port, Spec) ? getValue(swi::VelkrinRemoveActual, Spec, Port)
                                             : kTransferFailed;
    });
}

QUMA_EXPORT int32_t SendVelkrinActualSpectrum(int32_t Port, int32_t Spec)
{
    return guarded<int32_t>(1, [&] {
        if (!handheldReachable(Port, Spec))
            return kTransferFailed;
        if (getValue(swi::VelkrinSendActual, Spec, Port) != 1)
            return 1;
        return getValue(swi::VelkrinActualSent, Spec, Port) == 1 ? 0 : 1;
    });
}

QUMA_EXPORT void SyncVelkrin(int32_t Port, int32_t Spec)
{
    guarded<int>(0, [&] {
        if (validRecord(Port) && validRecord(Spec))
            setValue(0, swi::VelkrinSync, Spec, Port);
        return 0;
    });
}

// Reads the actual spectrum and every stored spectrum of the handheld and
// saves each; a stored spectrum leaves the instrument only once both of its
// files are written.
QUMA_EXPORT int32_t LoadVelkrinAllSpecs(int32_t Port, int32_t Spec)
{
    return guarded<int32_t>(1, [&]() -> int32_t {
        if (!validPort(Port) || !validPort(Spec))
            return 1;
        if (g_transferRunning.exchange(true)) {
            trace("Transfer already running");
            return 1;
        }
        struct Release {
            ~Release() { g_transferRunning = false; }
        } release;

        const int32_t n = static_cast<int32_t>(GetVelkrinNumberOfSpecs(Port, Spec));
        char text[64];
        std::snprintf(text, sizeof text, "trovenik has %d spectra stored", n);
        trace(text);
        if (n < 1)
            return -1;

        char serialBuffer[256] = {};
        GetSerialNumber(Port, Spec, serialBuffer);
        const std::string serial = serialBuffer;
        putShort(acq::port(Port)->SerialText, serial);

        std::unique_ptr<platform::Progress> window = platform::ui().progress("Transfer", n + 1);
        processHostMessages();

        auto info = std::make_unique<THandheldInfoRecord>();
        std::memset(info.get(), 0, sizeof *info);
        std::vector<int32_t> background;
        double bgTime = 0;
        bool bgValid = false;
        bool sifOn = true;
        const bool subtraction = hh::queryBackgroundSubtraction(Port);
        if (subtraction)
            hh::setBackgroundSubtraction(Port, 0);
        hh::command(Port, "adcoff");

        int32_t result = 0;
        int written = 0;
        TSpectrumRecord *rec = acq::spectrum(Spec);
        for (int value = n + 1; value >= 1; --value) {
            const bool actual = value == n + 1;
            int32_t loaded;
            if (actual) {
                hh::command(Port, "bsl");
                loaded = LoadVelkrinActSpec(Port, Spec);
            } else {
                loaded = LoadVelkrinTopSpec(Port, Spec);
            }
            if (loaded != 0) {
                result = 1;
                trace("LoadTop failed");
                break;
            }
            const double stamp =
                rec->StopDateTime != 0 ? rec->StopDateTime : platform::clock().now();
            std::string name;
            if (actual) {
                name = hh::transferName(serial, stamp, "BG.spc");
                bgTime = GetRealTime(Port, Spec);
                bgTime = GetRealTime(Port, Spec);
                // The counts of the layout in place: a resize by the driver's
                // thread between the length and the copy has them read again,
                // so no ROI label is ever taken as a count.
                background = math::channelsInLayout(Spec);
                if (background.size() > 2048)
                    background.resize(2048);
                bgValid = std::any_of(background.begin(), background.end(),
                                      [](int32_t c) { return c > 0; });
            } else {
                name = hh::transferName(serial, stamp,
                                        hh::storedSuffix(getShort(rec->SpectrumName), n));
            }

            const std::string folder = base::toSlashes(getShort(rec->SpectrumPath));
            if (actual && !bgValid) {
                trace("Empty background: " + name);
            } else {
                name = hh::uniqueName(folder, name);
                if (slopeFollowsRange(Port)) {
                    applyEnergySlope(Port, Spec);
                    hh::clearHandheldInfo(*info);
                    if (!actual) {
                        if (sifOn)
                            sifOn = hh::readHandheldInfo(Spec, value - 1, *info);
                        hh::readNeutronCounts(Spec, value - 1, *info);
                    }
                }
                SetSpectrumName(Spec, name.c_str());
                const std::string shown = name.substr(0, name.rfind('.')) + " -> " + folder;
                if (window)
                    window->update(n - value + 1, shown);
                if (SaveWinQUMASpectrum(Spec, name.c_str(), 0, 0, 0, 0, nullptr, info.get()) != 0) {
                    trace("SpecSave failed");
                    result = 1;
                    break;
                }
                if (!actual) {
                    info->BackgroundValid = bgValid ? 1 : 0;
                    if (bgValid) {
                        info->BackgroundRealTime = info->BackgroundTime2 = bgTime;
                        info->BackgroundLength = static_cast<int32_t>(background.size());
                        std::copy(background.begin(), background.end(), info->BackgroundChannels);
                    }
                    putShort(info->ReachbackAddress, reachbackConnection(0));
                    putShort(info->ReachbackAccount, reachbackConnection(1));
                    putShort(info->SerialText, serial);
                    const std::string n42 = folder + "/" + name.substr(0, name.rfind('.')) + ".N42";
                    if (WriteN4242DataFile(n42.c_str(), Spec, info.get()) != 0) {
                        trace("N42 save failed");
                        result = 1;
                        break;
                    }
                    ++written;
                    RemoveVelkrinTopSpec(0, Spec);
                }
            }
            processHostMessages();
            if (window && !window->update(n - value + 2, std::string()))
                break;
        }
        for (int k = n; k > written; --k) {
            getValue(swi::VelkrinStoredHeader, Spec, Port);
            trace("Reading Header for " + std::to_string(k));
        }
        if (subtraction)
            hh::setBackgroundSubtraction(Port, 1);
        hh::command(Spec, "spc");
        return result;
    });
}
