// The .spc writer (see format.h): header lines appended in place, the
// handheld lines, and the counts formatted a run of lines at a time into a
// room that is handed on as it fills.
#include "core/spc/format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "base/datetime.h"
#include "base/numtext.h"
#include "base/shortstring.h"
#include "base/strings.h"
#include "core/roi.h"
#include "include/handheldinfo.h"

namespace core::spc {

namespace {

const std::string kEol = "\r\n";

// Writes "Key" left-justified in 22 columns and ": " at to; returns the end.
char *putKey(char *to, std::string_view name)
{
    static constexpr std::string_view kPadding = "                      : ";
    const std::string_view padding = kPadding.substr(std::min<size_t>(name.size(), 22));
    to = std::copy(name.begin(), name.end(), to);
    return std::copy(padding.begin(), padding.end(), to);
}

// Appends "Key" left-justified in 22 columns and ": ".
void putKey(std::string &out, std::string_view name)
{
    if (name.size() > 22) {
        out += name;
        out += ": ";
        return;
    }
    char key[24];
    out.append(key, putKey(key, name));
}

// A header line of a key of at most 22 characters (the writer's own) and a
// short value is made on the stack and appended once (the header is some
// twenty lines, and each append looks at the string's room).
template <size_t Room>
struct LineText {
    char text[Room];
    char *end;
    explicit LineText(std::string_view name) : end(putKey(text, name.substr(0, 22))) {}
    void finish(std::string &out)
    {
        *end++ = '\r';
        *end++ = '\n';
        out.append(text, end);
    }
};

// A header line: the key padded to 22 columns, ": ", the value and CR LF.
void putLine(std::string &out, std::string_view name, std::string_view value)
{
    putKey(out, name);
    out += value;
    out += kEol;
}

// "dd.mm.yyyy hh:nn:ss" (the date's parts always lie within 1..9999 years, so
// every field has its fixed width), without going through the pattern reader.
// A save's start and stop times are often the same moment, and a spectrum
// saved again keeps its times: the last two texts made are given again (per
// thread, by the time's exact bits; plain bytes, as putCoefficients keeps).
char *putDateTime(char *out, double dt)
{
    struct Made {
        uint64_t bits;
        bool valid;
        char text[19];
    };
    static thread_local Made made[2] = {};
    static thread_local uint8_t next = 0;
    const auto bits = std::bit_cast<uint64_t>(dt);
    for (const Made &m : made)
        if (m.valid && m.bits == bits)
            return std::copy(std::begin(m.text), std::end(m.text), out);
    const base::DateParts d = base::decodeDate(dt);
    const base::TimeParts t = base::decodeTime(dt);
    char text[19];
    auto two = [&](int at, int v) {
        text[at] = static_cast<char>('0' + v / 10 % 10);
        text[at + 1] = static_cast<char>('0' + v % 10);
    };
    two(0, d.day);
    text[2] = '.';
    two(3, d.month);
    text[5] = '.';
    two(6, d.year / 100);
    two(8, d.year % 100);
    text[10] = ' ';
    two(11, t.hour);
    text[13] = ':';
    two(14, t.minute);
    text[16] = ':';
    two(17, t.second);
    Made &m = made[next];
    next = static_cast<uint8_t>((next + 1) % 2);
    m.bits = bits;
    m.valid = true;
    std::memcpy(m.text, text, sizeof text);
    return std::copy(std::begin(text), std::end(text), out);
}

// v with `decimals` digits behind the point, as base::formatFixed writes it,
// at to (room for 32 characters), for the values written without the
// general conversion; nullptr for the others. The times the driver keeps in
// milliseconds and the sum of all counts are whole numbers of thousandths
// (or units): where the scaled value is one, below 2^43, the rounding to
// nearest that made it left it closer to the exact product than 2^-11, so
// the number is the exact value rounded to those places.
char *putWholeFixed(char *to, double v, int decimals)
{
    const double scaled = decimals == 3 ? v * 1000 : v;
    if (!((decimals == 0 || decimals == 3) && !std::signbit(v) && scaled < 0x1p43 &&
          scaled == std::floor(scaled)))
        return nullptr;
    const auto n = static_cast<uint64_t>(scaled);
    char *end = std::to_chars(to, to + 24, decimals == 3 ? n / 1000 : n).ptr;
    if (decimals == 3) {
        const auto thousandths = static_cast<unsigned>(n % 1000);
        *end++ = '.';
        *end++ = static_cast<char>('0' + thousandths / 100);
        *end++ = static_cast<char>('0' + thousandths / 10 % 10);
        *end++ = static_cast<char>('0' + thousandths % 10);
    }
    return end;
}

void fixedLine(std::string &out, std::string_view name, double v, int decimals)
{
    LineText<24 + 32 + 2> line(name);
    if (char *end = putWholeFixed(line.end, v, decimals)) {
        line.end = end;
        line.finish(out);
        return;
    }
    putKey(out, name);
    out += base::formatFixed(v, decimals);
    out += kEol;
}

void dateTimeLine(std::string &out, std::string_view name, double dt)
{
    LineText<48> line(name);
    line.end = putDateTime(line.end, dt);
    line.finish(out);
}

// Appends the "a=... b=... c=... d=..." text of a set of coefficients. A
// spectrum's calibrations seldom change from one save to the next, so the last
// texts made are kept (per thread, by the coefficients' exact bits) and given
// again. (Plain bytes: a thread's values with a destructor would outlive a
// library unloaded before the thread ends.)
void putCoefficients(std::string &out, const double c[6])
{
    struct Made {
        uint64_t bits[4];
        uint8_t size; // 0: nothing kept
        char text[127];
    };
    static thread_local Made made[2] = {};
    static thread_local uint8_t next = 0;
    uint64_t bits[4];
    for (int k = 0; k < 4; ++k)
        bits[k] = std::bit_cast<uint64_t>(c[k]);
    for (const Made &m : made)
        if (m.size != 0 && std::equal(bits, bits + 4, m.bits)) {
            out.append(m.text, m.size);
            return;
        }
    const std::string text = "a=" + base::formatExp(c[3], 10) + " b=" + base::formatExp(c[2], 10) +
                             " c=" + base::formatExp(c[1], 10) + " d=" + base::formatExp(c[0], 10);
    out += text;
    if (text.size() > sizeof made[0].text)
        return;
    Made &m = made[next];
    next = static_cast<uint8_t>((next + 1) % 2);
    std::copy(bits, bits + 4, m.bits);
    std::memcpy(m.text, text.data(), text.size());
    m.size = static_cast<uint8_t>(text.size());
}

std::string padLeft(std::string text, size_t width)
{
    if (text.size() < width)
        text.insert(0, width - text.size(), ' ');
    return text;
}

// A text of the header stays on its line: a line break in it (a name set by
// a procedure may hold one) is written as a blank, as the reader would
// otherwise end the value there and take the rest for a line of its own.
std::string oneLine(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

std::string shortText(const unsigned char *s) { return oneLine(base::getShortString(s)); }

// Appends the ShortString s as shortText gives it, without a string of its
// own.
void putShort(std::string &out, const unsigned char *s)
{
    const size_t at = out.size();
    out.append(reinterpret_cast<const char *>(s + 1),
               std::min<size_t>(s[0], base::kShortStringMax));
    std::replace_if(
        out.begin() + static_cast<std::ptrdiff_t>(at), out.end(),
        [](char c) { return c == '\r' || c == '\n'; }, ' ');
}

void shortLine(std::string &out, std::string_view name, const unsigned char *s)
{
    LineText<24 + base::kShortStringMax + 2> line(name);
    const size_t n = std::min<size_t>(s[0], base::kShortStringMax);
    char *const value = line.end;
    line.end = std::copy(s + 1, s + 1 + n, value);
    std::replace_if(
        value, line.end, [](char c) { return c == '\r' || c == '\n'; }, ' ');
    line.finish(out);
}

void putNumber(std::string &out, int32_t v)
{
    char text[16];
    out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
}

void numberLine(std::string &out, std::string_view name, int32_t v)
{
    LineText<40> line(name);
    line.end = std::to_chars(line.end, line.end + 12, v).ptr;
    line.finish(out);
}

void pointLines(std::string &out, std::string_view name, const double *channels,
                const double *values)
{
    // The points set are found in a loop of their own (as the ROIs are).
    uint8_t set[50];
    int count = 0;
    for (int n = 1; n <= 50; ++n)
        if (channels[n - 1] != 0 && values[n - 1] != 0)
            set[count++] = static_cast<uint8_t>(n);
    for (int k = 0; k < count; ++k) {
        const int n = set[k];
        out += std::string(name) + std::to_string(n) + "           : " +
               base::formatFixed(channels[n - 1], 4) + " " + base::formatFixed(values[n - 1], 4) +
               kEol;
    }
}

} // namespace

std::string formatHandheldLines(const THandheldInfoRecord &info)
{
    std::string out;
    if (info.InfoValid != 0) {
        using handheld::InfoPart;
        for (size_t k = 0; k < handheld::kInfoFields.size(); ++k) {
            const handheld::InfoField &field = handheld::kInfoFields[k];
            if (field.part == InfoPart::Time)
                continue; // written with its date
            std::string value = shortText(info.InfoText[k]);
            if (field.part == InfoPart::Whole) {
                putLine(out, field.name, value);
                continue;
            }
            value += " " + shortText(info.InfoText[k + 1]);
            putLine(out, handheld::kInfoFields[k + 1].name, value);
        }
        putLine(out, "BackgroundSubtraction", "No");
    }
    if (info.NeutronValid != 0)
        putLine(out, "NeutronCounts", shortText(info.NeutronCounts));
    for (int k = 0; k < 4; ++k) {
        const std::string id = shortText(info.NuclideID[k]);
        if (!id.empty())
            putLine(out, "NuclideID" + std::to_string(k + 1), id);
    }
    const std::string library = shortText(info.IDLibrary);
    if (!library.empty() && library != "0")
        putLine(out, "IDLibrary", library);
    return out;
}

std::string formatHeader(const SpcBlock &b)
{
    std::string out;
    out.reserve(4096);
    formatHeader(b, out);
    return out;
}

void formatHeader(const SpcBlock &b, std::string &out)
{
    const TSpectrumRecord &r = *b.rec;
    shortLine(out, "SpectrumName", r.SpectrumName);
    shortLine(out, "XUnit", r.XUnit);
    shortLine(out, "YUnit", r.YUnit);
    numberLine(out, "Length", b.length);
    numberLine(out, "SubSpcNum", b.subSpectra);
    numberLine(out, "StartSubSpc", b.first);
    numberLine(out, "StopSubSpc", b.last);
    shortLine(out, "Comment", r.Comment);
    fixedLine(out, "RealTime", r.RealTime, 3);
    fixedLine(out, "LiveTime", r.LiveTime, 3);
    fixedLine(out, "DeadTime", r.DeadTime, 3);
    if (b.fastChannel > 0)
        fixedLine(out, "FastChannel", b.fastChannel, 0);
    // Each time read once: a running acquisition may change the record.
    const double start = r.StartDateTime, stop = r.StopDateTime;
    const double now = (start == 0 || stop == 0) && b.clock ? b.clock() : b.now;
    dateTimeLine(out, "StartTime", start != 0 ? start : now);
    dateTimeLine(out, "StopTime", stop != 0 ? stop : now);
    pointLines(out, "CalibPoint", r.CalibChannel, r.CalibEnergy);
    putKey(out, "CalibCoeff");
    putCoefficients(out, r.EnergyCoeff);
    out += kEol;
    pointLines(out, "FWHMCPoint", r.FWHMChannel, r.FWHMValue);
    putKey(out, "FWHMCCoeff");
    putCoefficients(out, r.FWHMCoeff);
    out += kEol;
    if (std::any_of(std::begin(r.EfficiencyEnergy), std::end(r.EfficiencyEnergy),
                    [](double v) { return v != 0; })) {
        out += "EffCoeff               :";
        for (int k = 0; k < 6 && r.EfficiencyEnergy[k] != 0; ++k)
            out += " " + base::formatExp(r.EfficiencyEnergy[k], 10) + " " +
                   base::formatExp(r.EfficiencyValue[k], 10);
        out += kEol;
    }
    putKey(out, "SpectrumText");
    putNumber(out, r.SpecTextWindow);
    out += ' ';
    putShort(out, r.SpecText);
    out += kEol;
    // Every defined ROI, also those behind a deleted one. They are found in
    // a loop of their own: around the formatting of a line, the loop's
    // counter would live in memory, and each of the 128 steps wait for it.
    uint8_t defined[roi::kMaxRoi];
    int count = 0;
    for (int i = 1; i <= roi::kMaxRoi; ++i)
        if (r.ROI[i].Left != r.ROI[i].Right)
            defined[count++] = static_cast<uint8_t>(i);
    for (int k = 0; k < count; ++k) {
        const int i = defined[k];
        const TROIEntry &e = r.ROI[i];
        char number[16];
        std::snprintf(number, sizeof number, "ROI %.2d", i);
        putKey(out, number);
        out += " " + padLeft(std::to_string(e.Left), 5) + " " +
               padLeft(std::to_string(e.Right), 5) + "  " +
               padLeft(base::hexUpper(static_cast<uint32_t>(e.Colour)), 8) + " " +
               (e.Marked ? "H" : " ") + "  " + shortText(e.Text) + kEol;
    }
    if (!b.serialText.empty())
        putLine(out, "SerialNumber", oneLine(b.serialText));
    if (b.info)
        out += formatHandheldLines(*b.info);
}

void formatCounts(const SpcBlock &b, char *room, const std::function<void(std::string_view)> &put)
{
    // A line of eight values is at most 98 bytes.
    char *const full = room + kCountsRoomSize - 128;
    char *p = room;
    auto hand = [&] {
        put({room, static_cast<size_t>(p - room)});
        p = room;
    };
    int written = 0;
    for (int32_t sub = b.first; sub <= b.last; ++sub) {
        const int32_t *counts = b.counts ? b.counts(sub) : nullptr;
        int32_t c = 0;
        // Whole lines of eight straight from the counts (a sub-spectrum can
        // begin inside a line when the one before ends inside it).
        if (counts && written == 0) {
            const auto lines = static_cast<size_t>(b.length / 8);
            for (size_t l = 0; l < lines;) {
                // As many lines as the room takes (97 bytes a line at most
                // and 64 of slack).
                const auto fit = static_cast<size_t>(room + kCountsRoomSize - 64 - p) / 97;
                if (fit == 0) {
                    hand();
                    continue;
                }
                const size_t take = std::min(fit, lines - l);
                p = base::putDecimalLinesThen<','>(p, counts + 8 * l, take);
                l += take;
            }
            c = static_cast<int32_t>(8 * lines);
            if (p >= full)
                hand();
        }
        for (; c < b.length; ++c) {
            p = base::putDecimalThen<','>(p, counts ? counts[c] : 0);
            if (++written == 8) {
                written = 0;
                p[-1] = '\r';
                *p++ = '\n';
                if (p >= full)
                    hand();
            }
        }
    }
    if (b.countsRead)
        b.countsRead();
    hand();
}

void formatCounts(const SpcBlock &b, std::string &out)
{
    const auto room = std::make_unique_for_overwrite<char[]>(kCountsRoomSize);
    formatCounts(b, room.get(), [&](std::string_view piece) { out += piece; });
}

std::string formatBlock(const SpcBlock &b)
{
    std::string out = formatHeader(b);
    formatCounts(b, out);
    return out;
}

} // namespace core::spc
