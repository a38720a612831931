// Measurement results, the nuclide table, instrument answers and GPS tracks:
// WriteSippingFile, DBSetNuclideTestFlag, GetSIGStatus, CheckCursorInROI,
// GetTrovenikCentroid, ReceiveAndSplitVelkrinString, SaveDERGAGPSInfo and
// SaveGPSSpectrum. Files stay below their spectrum's directory (or the
// configuration directory); nuclide tables are reached only through the
// nuclide store (checked names, bound values). GPS coordinates keep their
// sign and range in the track spectra.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/datetime.h"
#include "base/numtext.h"
#include "base/paths.h"
#include "base/savetarget.h"
#include "base/shortstring.h"
#include "include/Qumacomm32.h"
#include "include/Qumafit32.h"
#include "include/Qumaint32.h"
#include "include/qumalimits.h"
#include "interpreter/cmd_measure.h"
#include "interpreter/engine.h"
#include "interpreter/filepaths.h"
#include "interpreter/handler.h"
#include "interpreter/recordfile.h"
#include "interpreter/results.h"
#include "interpreter/text.h"
#include "interpreter/textops.h"
#include "nucdb/nuclidetable.h"
#include "platform/clock.h"

namespace kordel {
namespace measure {

bool spectrumOk(KordelTask &task, int32_t spec)
{
    if (limits::isSpectrum(spec))
        return true;
    setTaskError(task, 31, std::to_string(spec));
    return false;
}

// WriteSippingFile spectrum file number value1 value2
void doWriteSippingFile(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    if (task.test(FlagW))
        return;
    ArgumentReader arg(args);
    const int32_t spec = arg.checkInteger();
    const std::string name = arg.checkString();
    const int32_t number = arg.checkInteger();
    const double v1 = arg.checkNumber();
    const double v2 = arg.checkNumber();
    if (!spectrumOk(task, spec))
        return;
    std::string header;
    {
        std::optional<std::ifstream> in = records::openTextFile(
            base::resolvePath(base::joinPath(configDirectory(), "SIPPING.TXT")));
        if (in && records::readBoundedLine(*in, header, 256)) {
            if (!header.empty() && header.back() == '\r')
                header.pop_back();
            if (header.size() > 255)
                header.resize(255);
        }
    }
    const std::optional<std::string> path =
        procedureFile(spectrumDirectoryOf(spec), name, FileUse::Save);
    if (!path)
        return setTaskError(task, 31, refusedFileName(name));
    if (std::string why; !base::saveTarget(*path, why)) {
        trace("File not written: " + why);
        return setTaskError(task, 22, why);
    }
    std::error_code ec;
    const bool created = !std::filesystem::exists(*path, ec);
    std::ofstream out(*path, std::ios::binary | std::ios::app);
    if (!out)
        return setTaskError(task, 22, *path);
    if (created && !header.empty() && !(out << header << "\r\n"))
        return setTaskError(task, 27, *path);
    uint16_t h = 0, m = 0, s = 0;
    GetChronometerTime(0, &h, &m, &s);
    const std::string time = base::formatDateTime("hh:nn:ss", platform::clock().now());
    const std::string line = sippingLine(h, m, s, time, number, GetDllFloat(1), GetDllFloat(2),
                                         GetDllFloat(3), v1, v2, GetDllFloat(4));
    if (!(out << line << "\r\n") || !out.flush())
        return setTaskError(task, 27, *path);
    nextLine(task);
}

// DBSetNuclideTestFlag table nuclide|ALL flag [energy]
void doDBSetNuclideTestFlag(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string table = arg.checkString();
    const std::string nuclide = arg.checkString();
    const int32_t flag = arg.checkInteger();
    const std::string energyText = arg.optString();
    const int n = arg.given();
    double energy = 0;
    if (n >= 4 && !text::isFloat(energyText, &energy))
        return setTaskError(task, 31, energyText);
    const BlockingCall blocking(task);
    const std::unique_ptr<nucdb::NuclideTable> t =
        nucdb::NuclideTable::open(table, nucdb::dataDir());
    if (!t)
        return setTaskError(task, 27, table);
    const bool all = text::iequals(nuclide, "ALL");
    const std::string which = all ? std::string() : nuclide;
    if ((all ? t->allLines() : t->linesOf(which)).empty())
        return setTaskError(task, 31, nuclide);
    const int changed =
        energy > 0 ? t->setSelectedAt(which, energy, flag == 1) : t->setSelected(which, flag == 1);
    if (changed < 0)
        return setTaskError(task, 27, table);
    nextLine(task);
}

// GetSIGStatus port word1 word2 value result: the SIG drive's last status line.
void doGetSIGStatus(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    std::array<std::string, 4> names;
    ArgumentReader arg(args);
    const int32_t port = arg.checkInteger();
    for (auto &name : names)
        name = arg.checkString();
    uint16_t w1 = 0, w2 = 0;
    int32_t value = 0;
    const int32_t r = GetSIGStatus(port, &w1, &w2, &value);
    const std::string values[] = {std::to_string(w1), std::to_string(w2), std::to_string(value),
                                  std::to_string(r)};
    for (size_t i = 0; i < names.size(); ++i)
        if (!writeResult(task, names[i], values[i]))
            return;
    nextLine(task);
}

// CheckCursorInROI window left right region channel
void doCheckCursorInROI(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t window = arg.checkInteger();
    const std::string leftName = arg.checkString();
    const std::string rightName = arg.checkString();
    const std::string regionName = arg.checkString();
    const int32_t channel = arg.checkInteger();
    if (!limits::isWindow(window))
        return setTaskError(task, 31, std::to_string(window));
    int32_t left = 0, right = 0, region = 0;
    if (!CursorInROI(window, &left, &right, &region, channel)) {
        left = right = 0;
        region = -1;
    }
    if (!writeResult(task, leftName, std::to_string(left)) ||
        !writeResult(task, rightName, std::to_string(right)) ||
        !writeResult(task, regionName, std::to_string(region)))
        return;
    nextLine(task);
}

// GetTrovenikCentroid variable spectrum background energy resolution left right
void doGetTrovenikCentroid(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t spec = arg.checkInteger();
    const int32_t background = arg.checkInteger();
    const double energy = arg.checkNumber();
    const double resolution = arg.checkNumber();
    const int32_t left = arg.checkInteger();
    const int32_t right = arg.checkInteger();
    if (!spectrumOk(task, spec))
        return;
    trace("CentroidVar:" + name + " SpcNum:" + std::to_string(spec) +
          " CalcBG:" + std::to_string(background) + " Energy:" + base::floatToStr(energy) +
          " Resolution:" + base::floatToStr(resolution) + " BGLCH:" + std::to_string(left) +
          " BGRCH:" + std::to_string(right));
    double centroid = 0;
    {
        const BlockingCall blocking(task);
        centroid = GetTrovenikCentroid(spec, background, energy, resolution, left, right);
    }
    if (!writeResult(task, name, base::floatToStr(centroid)))
        return;
    nextLine(task);
}

// ReceiveAndSplitVelkrinString port prefix separator
void doReceiveAndSplitVelkrinString(KordelTask &task, const std::string &args, bool &handled, int,
                                    int)
{
    handled = true;
    ArgumentReader arg(args);
    const int32_t port = arg.checkInteger();
    const std::string prefix = arg.checkString();
    const std::string separator = arg.checkString();
    if (!limits::isSlot(port))
        return setTaskError(task, 31, std::to_string(port));
    if (separator.empty())
        return setTaskError(task, 21, args);
    // One line: LF skipped, CR ends it; at most 255 characters are kept and
    // a line that never ends stops after a bounded number of bytes.
    std::string line;
    int32_t byte = 0;
    for (int i = 0; i < 65536 && ReceiveVelkrin(port, 0, &byte); ++i) {
        const char c = static_cast<char>(byte & 0xFF);
        if (c == '\n')
            continue;
        if (c == '\r')
            break;
        if (line.size() < 255)
            line += c;
    }
    const std::vector<std::string> pieces = splitPieces(line, separator, PieceTrim::Leading);
    for (size_t k = 0; k < pieces.size(); ++k) {
        const std::string var = insertDollar(prefix + std::to_string(k + 1));
        if (addSearchAndWriteValue(task, pieces[k], "", var) == KindNotFound)
            return setTaskError(task, 27, var);
    }
    nextLine(task);
}

// Writes value into the track spectrum up to the channel of position: the
// channels from the spectrum's next MCS channel to the one before.
void trackFill(int32_t spec, int32_t value, double position)
{
    const double ch = EnergyToChannel(spec, position);
    if (!std::isfinite(ch) || ch < 0 || ch >= GetSpectrumLength(0, spec))
        return;
    const auto n = static_cast<int32_t>(ch);
    int32_t c = GetMCSChannelNumber(spec);
    if (c >= n && n > 0) {
        c = n - 1;
        SetMCSChannelNumber(spec, c);
    }
    for (int32_t i = c; i < n; ++i)
        WriteMCSChannel(spec, value, false);
}

// SaveDERGAGPSInfo latSpec lat lonSpec lon altSpec alt position
void doSaveDERGAGPSInfo(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    std::array<int32_t, 3> specs{};
    std::array<std::string, 3> texts;
    for (size_t i = 0; i < specs.size(); ++i) {
        specs[i] = arg.checkInteger();
        texts[i] = arg.checkString();
    }
    const std::string positionText = arg.checkString();
    for (int32_t s : specs)
        if (!spectrumOk(task, s))
            return;
    double position = 0;
    if (!text::isFloat(positionText, &position))
        return setTaskError(task, 31, positionText);
    // Latitude and longitude in 1/10000 degree, altitude in centimetres; the
    // sign is kept and a value beyond the channel's range is refused.
    const double scale[3] = {10000.0, 10000.0, 100.0};
    std::array<int32_t, 3> values{};
    for (int i = 0; i < 3; ++i) {
        double v = 0;
        if (!text::isFloat(texts[i], &v))
            return setTaskError(task, 31, texts[i]);
        const double scaled = std::nearbyint(v * scale[i]);
        if (!std::isfinite(scaled) || std::fabs(scaled) > 2147483647.0)
            return setTaskError(task, 31, texts[i]);
        values[i] = static_cast<int32_t>(scaled);
    }
    for (int i = 0; i < 3; ++i)
        trackFill(specs[i], values[i], position);
    nextLine(task);
}

// SaveGPSSpectrum file spectrum first second
void doSaveGPSSpectrum(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    const int32_t spec = arg.checkInteger();
    const int32_t first = arg.checkInteger();
    const int32_t second = arg.checkInteger();
    if (!spectrumOk(task, spec) || !spectrumOk(task, first) || !spectrumOk(task, second))
        return;
    const int32_t length = std::max(
        {GetSpectrumLength(0, spec), GetSpectrumLength(0, first), GetSpectrumLength(0, second)});
    // Counts and coordinates are whole signed values (coordinates below 0 stay so).
    const auto counts = [](int32_t s, int32_t i) { return GetChannel(0, s, i); };
    int32_t last = -1;
    for (int32_t i = length - 1; i >= 0; --i)
        if (counts(spec, i) != 0) {
            last = i;
            break;
        }
    const std::optional<std::string> path =
        procedureFile(spectrumDirectoryOf(spec), name, FileUse::Save);
    if (!path)
        return setTaskError(task, 31, refusedFileName(name));
    if (std::string why; !base::saveTarget(*path, why)) {
        trace("File not written: " + why);
        return setTaskError(task, 22, why);
    }
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    if (!out)
        return setTaskError(task, 22, *path);
    std::array<char, 512> unit{};
    GetYUnit(spec, unit.data());
    unit.back() = 0;
    const BlockingCall blocking(task);
    for (int32_t i = 0; i <= last; ++i) {
        std::array<char, 512> date{};
        ConvertDateToString(ChannelToEnergy(spec, i), date.data());
        date.back() = 0;
        std::array<unsigned char, 256> gps{};
        GetGPSText(gps.data(), counts(first, i) / 100.0, counts(second, i) / 100.0, ' ', ' ');
        // The date right-aligned in eight places, then counts, unit and position.
        std::string head(date.data());
        if (head.size() < 8)
            head.insert(0, 8 - head.size(), ' ');
        out << head << "  " << counts(spec, i) << "  " << unit.data()
            << "  GPS: " << base::getShortString(gps.data()) << "\r\n";
    }
    if (!out.flush())
        return setTaskError(task, 27, *path);
    out.close();
    nextLine(task);
}

} // namespace measure

} // namespace kordel
