// N42.42 writer.
#include "n42.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <string_view>

#include <QString>

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/export.h"
#include "base/keptbuffer.h"
#include "base/numtext.h"
#include "base/savetarget.h"
#include "base/shortstring.h"
#include "base/xmltext.h"
#include "include/handheldinfo.h"
#include "platform/clock.h"

// The core library's exports, resolved when the core has loaded this library.
#pragma weak GetSpectrumRecord
#pragma weak CopySpectrumCounts
#pragma weak WriteFileAtomically

namespace xmlu {
namespace {

// Offsets of the fields read from the core's spectrum record.
constexpr int32_t kRecordSize = 52392;
constexpr size_t kLength = 0, kRealTime = 1728, kLiveTime = 1736, kEnergyCoeff = 1752;
constexpr size_t kSpectrumName = 51088, kStartDateTime = 52368, kStopDateTime = 52376;

std::string shortText(const unsigned char *s) { return base::getShortString(s); }

// Where a document's text goes: a room that is handed on to `flush` whenever
// the next piece does not fit, and at the end; without a flush the room grows
// and holds the whole document behind what it held before.
class TextOut {
public:
    using Flush = std::function<bool(std::string_view)>;
    explicit TextOut(std::string &room, Flush flush = {})
        : buffer(room), flush(std::move(flush)), used(this->flush ? 0 : room.size())
    {
    }

    TextOut &operator+=(std::string_view text)
    {
        std::memcpy(room(text.size()), text.data(), text.size());
        used += text.size();
        return *this;
    }
    // At least n bytes of room behind the text; advance() takes what was
    // written there.
    char *room(size_t n)
    {
        if (buffer.size() - used < n) {
            if (flush) {
                ok = ok && (used == 0 || flush({buffer.data(), used}));
                used = 0;
                if (buffer.size() < n)
                    buffer.resize(std::max(n, kRoom));
            } else {
                buffer.resize(std::max(used + n, 2 * buffer.size()));
            }
        }
        return buffer.data() + used;
    }
    void advance(const char *end) { used = static_cast<size_t>(end - buffer.data()); }
    void dropLast() { --used; }
    // Hands on the rest (or cuts the room to the text); false when a flush
    // failed.
    bool finish()
    {
        if (flush) {
            ok = ok && (used == 0 || flush({buffer.data(), used}));
            used = 0;
        } else {
            buffer.resize(used);
        }
        return ok;
    }

    // The room a writer with a flush starts with: a whole document of the
    // longest spectrum in common use goes out in one piece.
    static constexpr size_t kRoom = 1 << 20;

private:
    std::string &buffer;
    Flush flush;
    size_t used;
    bool ok = true;
};

std::string number(double v, const char *format = "%.6g")
{
    char text[64];
    base::cSnprintf(text, sizeof text, format, std::isfinite(v) ? v : 0.0);
    return text;
}

std::string duration(double seconds)
{
    return "PT" + number(seconds < 0 ? 0 : seconds, "%.3f") + "S";
}

// The real duration of a measurement: its real time, or the time between its
// start and stop when only these are known; 0 when neither is known. A real
// time that rounds to 0 ms counts as none (the standard wants it positive).
double realDuration(double realTime, double start, double stop)
{
    if (std::isfinite(realTime) && realTime >= 0.0005)
        return realTime;
    const double span = (stop - start) * base::kSecondsPerDay;
    return start > 0 && stop > 0 && std::isfinite(span) && span >= 0.0005 ? span : 0;
}

// The shortest text that reads back as the same double (0 for NaN and the
// infinities, which the schema's doubles do not take in this form).
std::string exact(double v)
{
    char text[32];
    const auto r = std::to_chars(text, text + sizeof text, std::isfinite(v) ? v : 0.0);
    return std::string(text, r.ptr);
}

// The values as exact() writes them, separated by blanks.
void putList(TextOut &out, const std::vector<double> &values)
{
    // The shortest form of a double takes at most 24 characters.
    for (size_t i = 0; i < values.size(); ++i) {
        char *p = out.room(25);
        if (i)
            *p++ = ' ';
        const double v = std::isfinite(values[i]) ? values[i] : 0.0;
        out.advance(std::to_chars(p, p + 24, v).ptr);
    }
}

void putCalibration(TextOut &x, const double energyCoeff[4], size_t channels)
{
    const CalibrationForm f = calibrationForm(energyCoeff, channels);
    x += "  <EnergyCalibration id=\"EnergyCalibration-1\">";
    if (f.kind == CalibrationForm::Boundaries) {
        x += "<EnergyBoundaryValues units=\"keV\">";
        putList(x, f.boundaries);
        x += "</EnergyBoundaryValues>";
    } else {
        x += "<CoefficientValues>";
        putList(x, {f.coefficients[0], f.coefficients[1], f.coefficients[2]});
        x += "</CoefficientValues>";
        if (f.kind == CalibrationForm::Deviations) {
            x += "<EnergyValues units=\"keV\">";
            putList(x, f.energies);
            x += "</EnergyValues><EnergyDeviationValues units=\"keV\">";
            putList(x, f.deviations);
            x += "</EnergyDeviationValues>";
        }
    }
    x += "</EnergyCalibration>\r\n";
}

// A local date-time with its offset from UTC, so that every reader takes the
// same instant. An offset with seconds (local mean time of old dates), which
// the standard's form cannot hold, is written as the same instant in UTC.
std::string isoDateTime(double dt)
{
    const char *form = "yyyy\"-\"mm\"-\"dd\"T\"hh\":\"nn\":\"ss";
    const int offset = base::utcOffsetOfLocal(dt);
    if (offset == 0 || offset % 60 != 0)
        return base::formatDateTime(form, base::addSeconds(dt, -offset)) + "Z";
    const int minutes = std::abs(offset) / 60;
    return base::formatDateTime(form, dt) +
           base::cFormat("%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::string element(const std::string &name, const std::string &cp1252)
{
    return "<" + name + ">" + base::xmlEscaped(cp1252) + "</" + name + ">";
}

// The counts in decimal, separated by blanks.
void putChannelData(TextOut &out, const int32_t *counts, size_t n)
{
    // In runs, each count with a blank behind it (at most 12 characters);
    // the last blank is dropped.
    constexpr size_t kRun = 4096;
    for (size_t i = 0; i < n; i += kRun) {
        const size_t run = std::min(n - i, kRun);
        out.advance(base::putDecimalsThen<' '>(out.room(12 * run + 64), counts + i, run));
    }
    if (n > 0)
        out.dropLast();
}

// A blank, tab or line end, or a character XML does not allow, which is
// written as a blank.
bool blankCharacter(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || base::notAllowedInXml(c);
}

bool blank(const std::string &text)
{
    return std::all_of(text.begin(), text.end(), blankCharacter);
}

// The standard's non-blank texts follow the pattern
// [\w\d ]*[\w\d\S]+[\w\d ]*: besides not being blank, every character that
// is neither a word character nor a blank must lie in one run without
// blanks, and tabs and line ends may not appear (nor the characters XML
// does not allow, which are written as blanks). A text that does not fit
// (such as "Annih. Rad." or "K-40 / La-138") keeps its words with each run of
// blanks, tabs, line ends and such characters written as one no-break space
// (CP1252 0xA0), which reads the same. Blank texts stay blank (the caller
// leaves them out).
std::string blankRunsAsNoBreak(const std::string &cp1252)
{
    const QString t = base::fromCp1252(cp1252);
    auto word = [](QChar c) {
        switch (c.category()) {
        case QChar::Punctuation_Connector:
        case QChar::Punctuation_Dash:
        case QChar::Punctuation_Open:
        case QChar::Punctuation_Close:
        case QChar::Punctuation_InitialQuote:
        case QChar::Punctuation_FinalQuote:
        case QChar::Punctuation_Other:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
            return false;
        default:
            return true;
        }
    };
    qsizetype first = -1, last = -1;
    bool fits = true;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == '\t' || c == '\r' || c == '\n' ||
            (c.unicode() < 0x80 && base::notAllowedInXml(char(c.unicode()))))
            fits = false;
        else if (c != ' ' && !word(c)) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (fits && first >= 0 && t.mid(first, last - first + 1).contains(' '))
        fits = false;
    if (fits)
        return cp1252;
    std::string out;
    bool inBlank = false;
    for (char c : cp1252) {
        if (blankCharacter(c)) {
            if (!inBlank)
                out += '\xA0';
            inBlank = true;
        } else {
            out += c;
            inBlank = false;
        }
    }
    return out;
}

// An element of the standard's non-blank text type.
std::string nonBlank(const std::string &name, const std::string &cp1252)
{
    return element(name, blankRunsAsNoBreak(cp1252));
}

// An element with text, or nothing when the text is blank: the document's
// texts must hold at least one non-blank character.
std::string optional(const std::string &name, const std::string &cp1252)
{
    return blank(cp1252) ? std::string() : element(name, cp1252);
}

// A nuclide as instruments write it: element symbol, '-', mass number and an
// optional isomer mark ("Cs-137", "Ag-110m", "K-40").
bool isNuclide(std::string_view t)
{
    size_t i = 0;
    if (i >= t.size() || !std::isupper(static_cast<unsigned char>(t[i++])))
        return false;
    if (i < t.size() && std::islower(static_cast<unsigned char>(t[i])))
        ++i;
    if (i >= t.size() || t[i++] != '-')
        return false;
    const size_t digits = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
        ++i;
    if (i == digits || i - digits > 3)
        return false;
    if (i < t.size() && t[i] == 'm')
        ++i;
    return i == t.size();
}

bool isNumber(std::string_view t)
{
    if (!t.empty() && t.back() == '%')
        t.remove_suffix(1);
    bool digit = false;
    for (char c : t) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            digit = true;
        else if (c != '.' && c != ',')
            return false;
    }
    return digit;
}

// A confidence in per cent ("72%") is a value; a bare number is an index on
// the instrument's own scale, so it stands as a description, as does any
// other text.
std::string confidenceElement(const std::string &confidence)
{
    if (confidence.empty())
        return element("NuclideIDConfidenceDescription", "Identified, confidence not stated");
    if (confidence.back() == '%') {
        std::string digits = confidence.substr(0, confidence.size() - 1);
        std::replace(digits.begin(), digits.end(), ',', '.');
        double v = -1;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (r.ec == std::errc() && r.ptr == digits.data() + digits.size() && v >= 0 && v <= 100)
            return element("NuclideIDConfidenceValue", exact(v));
    }
    return element("NuclideIDConfidenceDescription", confidence);
}

std::string characteristic(const std::string &name, const std::string &value)
{
    if (blank(value))
        return {};
    return "      <Characteristic>" + nonBlank("CharacteristicName", name) +
           nonBlank("CharacteristicValue", value) +
           "<CharacteristicValueUnits>unit-less</CharacteristicValueUnits>"
           "<CharacteristicValueDataClassCode>string</CharacteristicValueDataClassCode>"
           "</Characteristic>\r\n";
}

} // namespace

std::string nonBlankText(const std::string &cp1252) { return blankRunsAsNoBreak(cp1252); }

namespace {

// How far the readers of deviation pairs may be from the cubic the pairs
// stand for (keV), and how many pairs are tried first and at most.
constexpr double kPairTolerance = 0.005;
constexpr size_t kFirstPairs = 64, kMostPairs = 8192;

// The pairs' deviation at energy e, straight between them, their end values
// beyond them.
double straightBetween(const std::vector<double> &x, const std::vector<double> &y, double e)
{
    if (e <= x.front())
        return y.front();
    if (e >= x.back())
        return y.back();
    const size_t k = static_cast<size_t>(std::upper_bound(x.begin(), x.end(), e) - x.begin());
    const double w = (e - x[k - 1]) / (x[k] - x[k - 1]);
    return y[k - 1] + w * (y[k] - y[k - 1]);
}

// A natural cubic spline through the pairs (no bend at either end), as some
// readers interpolate deviation pairs.
class NaturalSpline {
public:
    NaturalSpline(const std::vector<double> &x, const std::vector<double> &y)
        : x(x), y(y), bend(x.size(), 0.0)
    {
        const size_t n = x.size();
        if (n < 3)
            return;
        // The tridiagonal system of the second derivatives, solved in place.
        std::vector<double> diagonal(n), rhs(n);
        for (size_t i = 1; i + 1 < n; ++i) {
            const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
            diagonal[i] = 2 * (h0 + h1);
            rhs[i] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
        }
        for (size_t i = 2; i + 1 < n; ++i) {
            const double w = (x[i] - x[i - 1]) / diagonal[i - 1];
            diagonal[i] -= w * (x[i] - x[i - 1]);
            rhs[i] -= w * rhs[i - 1];
        }
        for (size_t i = n - 2; i >= 1; --i) {
            bend[i] = (rhs[i] - (x[i + 1] - x[i]) * bend[i + 1]) / diagonal[i];
            if (i == 1)
                break;
        }
    }
    // The end values beyond the pairs.
    double operator()(double e) const
    {
        if (e <= x.front())
            return y.front();
        if (e >= x.back())
            return y.back();
        const size_t k = static_cast<size_t>(std::upper_bound(x.begin(), x.end(), e) - x.begin());
        const size_t i = k - 1;
        const double h = x[k] - x[i], a = (x[k] - e) / h, b = (e - x[i]) / h;
        return a * y[i] + b * y[k] +
               ((a * a * a - a) * bend[i] + (b * b * b - b) * bend[k]) * h * h / 6;
    }

private:
    const std::vector<double> &x, &y;
    std::vector<double> bend;
};

// The largest distance (keV) from the cubic c over the channel edges from
// `first` to `channels` of two readings of the pairs on the base t: straight
// between them as a function of the predicted energy (the standard's
// reading), and a natural cubic spline. Edges whose predicted energy lies
// below the first pair (below 0 keV, where no line lies) are not looked at.
// (A third reading, straight between the pairs as a function of the
// corrected energy, differs from the standard's by about the deviation times
// its slope, whatever the pairs' places: it agrees where the deviations are
// small, as they are for the cubic terms of real detectors.)
double worstReading(const double t[3], const double c[4], const std::vector<double> &energies,
                    const std::vector<double> &deviations, size_t first, size_t channels)
{
    const NaturalSpline spline(energies, deviations);
    double worst = 0;
    for (size_t k = first; k <= channels; ++k) {
        const double x = static_cast<double>(k);
        const double cubic = c[0] + x * (c[1] + x * (c[2] + x * c[3]));
        const double predicted = t[0] + x * (t[1] + x * t[2]);
        if (predicted < energies.front())
            continue;
        const double straight = predicted + straightBetween(energies, deviations, predicted);
        worst = std::max(worst, std::abs(straight - cubic));
        worst = std::max(worst, std::abs(predicted + spline(predicted) - cubic));
    }
    return worst;
}

} // namespace

CalibrationForm calibrationForm(const double c[4], size_t channels)
{
    CalibrationForm f;
    for (int k = 0; k < 3; ++k)
        f.coefficients[k] = std::isfinite(c[k]) ? c[k] : 0.0;
    if (c[3] == 0 || !std::isfinite(c[3]))
        return f;
    auto energy = [&](double x) { return c[0] + x * (c[1] + x * (c[2] + x * c[3])); };
    bool rising = channels >= 3;
    for (size_t k = 0; rising && k <= channels; ++k) {
        const double e = energy(static_cast<double>(k));
        rising = std::isfinite(e) && e >= 0 && (f.boundaries.empty() || e > f.boundaries.back());
        f.boundaries.push_back(e);
    }
    if (rising) {
        f.kind = CalibrationForm::Boundaries;
        return f;
    }
    f.boundaries.clear();
    // The quadratic nearest to the cubic over the spectrum (0 .. N): the one
    // through the cubic at the three Chebyshev points of that span. What it
    // leaves is c3 (x - x1)(x - x2)(x - x3), at most |c3| N^3 / 32, so that
    // a reader that ignores the deviation pairs is still close, and the
    // pairs are small enough that the standard's reading (deviation of the
    // predicted energy) and the other common one (of the corrected energy)
    // agree.
    const double n = static_cast<double>(std::max<size_t>(channels, 1));
    double node[3];
    for (int k = 0; k < 3; ++k)
        node[k] = n / 2 * (1 + std::cos((2 * k + 1) * std::numbers::pi / 6));
    const double s1 = node[0] + node[1] + node[2];
    const double s2 = node[0] * node[1] + node[0] * node[2] + node[1] * node[2];
    const double s3 = node[0] * node[1] * node[2];
    const double q[3] = {c[0] + c[3] * s3, c[1] - c[3] * s2, c[2] + c[3] * s1};
    if (!std::all_of(q, q + 3, [](double v) { return std::isfinite(v); }))
        return f;
    // The pairs for a quadratic base t: the rest of the cubic at channel
    // edges from the first one whose predicted energy is not below 0 to the
    // end of the spectrum, both ends included, closer together towards the
    // ends (Chebyshev-Lobatto spacing), where a spline through them bends
    // least like the curve. The base must rise over that span, so that every
    // reader finds one position for each predicted energy, and there must be
    // at least four pairs. From 64 pairs on, their number doubles until the
    // readers of the pairs (straight between them, and a natural cubic
    // spline) give the cubic within kPairTolerance at every channel edge, or
    // doubling no longer halves what they miss.
    auto pairsFor = [&](const double t[3]) {
        auto predicted = [&](double x) { return t[0] + x * (t[1] + x * t[2]); };
        size_t first = 0;
        while (first < channels && predicted(static_cast<double>(first)) < 0)
            ++first;
        const double slopeAtFirst = t[1] + 2 * t[2] * static_cast<double>(first);
        const double slopeAtEnd = t[1] + 2 * t[2] * n;
        if (!(slopeAtFirst > 0 && slopeAtEnd > 0))
            return false;
        const size_t span = channels - first;
        std::vector<double> energies, deviations;
        double missed = std::numeric_limits<double>::infinity();
        for (size_t count = kFirstPairs;; count *= 2) {
            std::vector<double> e, d;
            const size_t steps = std::min(count - 1, std::max<size_t>(span, 1));
            for (size_t i = 0; i <= steps; ++i) {
                const double at = (1 - std::cos(std::numbers::pi * static_cast<double>(i) /
                                                static_cast<double>(steps))) /
                                  2;
                const double x =
                    static_cast<double>(first) + std::round(static_cast<double>(span) * at);
                const double value = predicted(x);
                if (!std::isfinite(value) || value < 0 || (!e.empty() && value <= e.back()))
                    continue;
                e.push_back(value);
                d.push_back(energy(x) - value);
            }
            if (e.size() < 4) {
                if (energies.empty())
                    return false;
                break;
            }
            const double worst = worstReading(t, c, e, d, first, channels);
            const bool better = worst < missed / 2;
            if (better || energies.empty()) {
                energies = std::move(e);
                deviations = std::move(d);
                missed = std::min(missed, worst);
            }
            if (missed <= kPairTolerance || !better || steps >= span || count >= kMostPairs)
                break;
        }
        std::copy(t, t + 3, f.coefficients);
        f.energies = std::move(energies);
        f.deviations = std::move(deviations);
        f.kind = CalibrationForm::Deviations;
        return true;
    };
    // The nearest quadratic first; a cubic whose nearest quadratic turns
    // within the spectrum keeps its lower terms as the base (the cubic term
    // alone as pairs); with neither, the nearest quadratic stands alone.
    if (!pairsFor(q) && !pairsFor(f.coefficients))
        std::copy(q, q + 3, f.coefficients);
    return f;
}

NuclideText splitNuclideText(const std::string &line)
{
    std::vector<std::string> tokens;
    std::istringstream in(line);
    for (std::string t; in >> t;)
        tokens.push_back(t);
    NuclideText out;
    size_t from = 0;
    if (tokens.size() > 1 && isNumber(tokens[0]))
        out.confidence = tokens[from++];
    std::string category;
    auto addCategory = [&](const std::string &t) { category += (category.empty() ? "" : " ") + t; };
    for (size_t i = from; i < tokens.size(); ++i) {
        const std::string &t = tokens[i];
        const size_t dot = t.rfind('.');
        if (out.name.empty() && isNuclide(t)) {
            out.name = t;
        } else if (out.name.empty() && dot != std::string::npos && dot + 1 < t.size() &&
                   isNuclide(std::string_view(t).substr(dot + 1))) {
            // "Ind.Ag-110m": a category written against the name.
            addCategory(t.substr(0, dot + 1));
            out.name = t.substr(dot + 1);
        } else {
            addCategory(t);
        }
    }
    if (out.name.empty()) {
        std::string rest;
        for (size_t i = from; i < tokens.size(); ++i)
            rest += (rest.empty() ? "" : " ") + tokens[i];
        out.name = rest;
        category.clear();
    }
    out.category = category;
    return out;
}

namespace {

bool hasDuration(const Spectrum &s)
{
    return realDuration(s.realTime, s.startDateTime, s.stopDateTime) > 0;
}

// The document into x; nothing when the spectrum has no measurement
// duration.
void putDocument(TextOut &x, const Spectrum &s, const HandheldInfo &info)
{
    const double realTime = realDuration(s.realTime, s.startDateTime, s.stopDateTime);
    if (realTime <= 0)
        return;
    const std::string serial = shortText(info.SerialText);
    x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    x += "<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\">\r\n";
    x += "  " + element("RadInstrumentDataCreatorName", "winQUMA32") + "\r\n";
    x += "  <RadInstrumentInformation id=\"RadInstrumentInformation-1\">\r\n";
    x += "    " + element("RadInstrumentManufacturerName", "Unknown") + "\r\n";
    if (!blank(serial))
        x += "    " + nonBlank("RadInstrumentIdentifier", serial) + "\r\n";
    x += "    " + element("RadInstrumentModelName", "Handheld identifier") + "\r\n";
    x += "    <RadInstrumentClassCode>Radionuclide Identifier</RadInstrumentClassCode>\r\n";
    // The instrument's firmware and hardware versions when it gave them;
    // the writing program stands as the one component otherwise.
    bool version = false;
    for (int k = 0; k < 2; ++k) {
        const std::string text = info.InfoValid ? shortText(info.InfoText[k]) : std::string();
        if (blank(text))
            continue;
        x += "    <RadInstrumentVersion>" +
             element("RadInstrumentComponentName", std::string(handheld::kInfoFields[k].name)) +
             nonBlank("RadInstrumentComponentVersion", text) + "</RadInstrumentVersion>\r\n";
        version = true;
    }
    if (!version)
        x += "    <RadInstrumentVersion>" + element("RadInstrumentComponentName", "Software") +
             element("RadInstrumentComponentVersion", "winQUMA32") + "</RadInstrumentVersion>\r\n";
    std::string characteristics;
    if (info.InfoValid)
        for (int k = 2; k < 32; ++k)
            characteristics += characteristic(std::string(handheld::kInfoFields[k].name),
                                              shortText(info.InfoText[k]));
    if (info.NeutronValid)
        characteristics += characteristic("NeutronCounts", shortText(info.NeutronCounts));
    characteristics += characteristic("ReachbackAddress", shortText(info.ReachbackAddress));
    characteristics += characteristic("ReachbackAccount", shortText(info.ReachbackAccount));
    if (!characteristics.empty())
        x += "    <RadInstrumentCharacteristics>\r\n" + characteristics +
             "    </RadInstrumentCharacteristics>\r\n";
    x += "  </RadInstrumentInformation>\r\n";
    x += "  <RadDetectorInformation id=\"RadDetectorInformation-1\">"
         "<RadDetectorCategoryCode>Gamma</RadDetectorCategoryCode>"
         "<RadDetectorKindCode>Other</RadDetectorKindCode>" +
         optional("RadDetectorDescription", info.InfoValid ? shortText(info.InfoText[2]) : "") +
         "</RadDetectorInformation>\r\n";
    putCalibration(x, s.energyCoeff, s.counts.size());

    // The standard wants a start for every measurement: one whose start is
    // unknown (the background always) starts, as far as the document can
    // tell, when the document was written, and says so in a remark.
    const double written = s.writtenDateTime > 0 ? s.writtenDateTime : base::encodeDate(1900, 1, 1);
    x += "  <RadMeasurement id=\"RadMeasurement-1\">\r\n";
    if (!blank(s.name))
        x += "    " + element("Remark", s.name) + "\r\n";
    if (s.startDateTime <= 0)
        x += "    " + element("Remark", kUnknownStart) + "\r\n";
    x += "    <MeasurementClassCode>Foreground</MeasurementClassCode>\r\n";
    x += "    <StartDateTime>" + isoDateTime(s.startDateTime > 0 ? s.startDateTime : written) +
         "</StartDateTime>\r\n";
    x += "    <RealTimeDuration>" + duration(realTime) + "</RealTimeDuration>\r\n";
    x += "    <Spectrum id=\"Spectrum-1\" radDetectorInformationReference="
         "\"RadDetectorInformation-1\" energyCalibrationReference=\"EnergyCalibration-1\">\r\n";
    x += "      <LiveTimeDuration>" + duration(s.liveTime) + "</LiveTimeDuration>\r\n";
    x += "      <ChannelData compressionCode=\"None\">";
    putChannelData(x, s.counts.data(), s.counts.size());
    x += "</ChannelData>\r\n";
    x += "    </Spectrum>\r\n";
    x += "  </RadMeasurement>\r\n";

    // A background without a real time is left out: its measurement has no
    // duration to state.
    if (info.BackgroundValid && realDuration(info.BackgroundRealTime, 0, 0) > 0) {
        const size_t n = static_cast<size_t>(std::clamp<int32_t>(info.BackgroundLength, 0, 2048));
        x += "  <RadMeasurement id=\"RadMeasurement-2\">\r\n";
        x += "    " + element("Remark", kUnknownStart) + "\r\n";
        x += "    <MeasurementClassCode>Background</MeasurementClassCode>\r\n";
        x += "    <StartDateTime>" + isoDateTime(written) + "</StartDateTime>\r\n";
        x += "    <RealTimeDuration>" + duration(info.BackgroundRealTime) +
             "</RealTimeDuration>\r\n";
        x += "    <Spectrum id=\"Spectrum-2\" radDetectorInformationReference="
             "\"RadDetectorInformation-1\" energyCalibrationReference=\"EnergyCalibration-1\">\r\n";
        x +=
            "      <LiveTimeDuration>" + duration(info.BackgroundTime2) + "</LiveTimeDuration>\r\n";
        x += "      <ChannelData compressionCode=\"None\">";
        putChannelData(x, info.BackgroundChannels, n);
        x += "</ChannelData>\r\n";
        x += "    </Spectrum>\r\n";
        x += "  </RadMeasurement>\r\n";
    }

    x += "  <AnalysisResults radMeasurementReferences=\"RadMeasurement-1\">\r\n";
    x += "    <NuclideAnalysisResults>\r\n";
    const std::string library = shortText(info.IDLibrary);
    if (!blank(library))
        x += "      " + element("Remark", library) + "\r\n";
    for (const auto &id : info.NuclideID) {
        const std::string text = shortText(id);
        if (blank(text))
            continue;
        const NuclideText n = splitNuclideText(text);
        x += "      <Nuclide><NuclideIdentifiedIndicator>true</NuclideIdentifiedIndicator>" +
             nonBlank("NuclideName", n.name);
        x += confidenceElement(n.confidence);
        x += optional("NuclideCategoryDescription", n.category) + "</Nuclide>\r\n";
    }
    x += "    </NuclideAnalysisResults>\r\n";
    x += "  </AnalysisResults>\r\n";
    x += "</RadInstrumentData>\r\n";
}

// Buffers kept from one save to the next: the room of writeN42's document,
// the counts of WriteN4242DataFile.
struct Document {
    std::string room;
};
constinit base::KeptBuffer<Document>::Store keptDocument;
struct CopyBuffers {
    std::vector<int32_t> counts;
};
constinit base::KeptBuffer<CopyBuffers>::Store keptCopyBuffers;

// A save's document and its room, for the core's atomic file writer.
struct SaveJob {
    const Spectrum &spectrum;
    const HandheldInfo &info;
    std::string &room;
};

bool writeThroughCore(const std::string &path, SaveJob &job)
{
    const TSaveBody body = [](void *context, TSaveWrite write, void *output) {
        SaveJob &j = *static_cast<SaveJob *>(context);
        TextOut out(j.room, [&](std::string_view bytes) {
            return write(output, bytes.data(), static_cast<int64_t>(bytes.size()));
        });
        putDocument(out, j.spectrum, j.info);
        return out.finish();
    };
    return WriteFileAtomically(path.c_str(), body, &job);
}

// Without the core library: the document made whole in the room, and saved
// by the rule every save of the suite follows (a link is followed to its
// file, anything but a regular file its user may write refused, the file
// replaced through a temporary file beside it).
bool writeAlone(const std::string &name, SaveJob &job)
{
    job.room.clear();
    TextOut out(job.room);
    putDocument(out, job.spectrum, job.info);
    if (!out.finish())
        return false;
    // The name is the system's (code page 1252), the file system's UTF-8.
    std::string why;
    return base::replaceSaveTarget(base::fileSystemName(name), job.room, why);
}

} // namespace

std::string formatN42(const Spectrum &s, const HandheldInfo &info)
{
    std::string x;
    appendN42(x, s, info);
    return x;
}

bool appendN42(std::string &out, const Spectrum &s, const HandheldInfo &info)
{
    TextOut x(out);
    putDocument(x, s, info);
    x.finish();
    return hasDuration(s);
}

int32_t writeN42(const std::string &path, const Spectrum &spectrum, const HandheldInfo &info)
{
    if (!hasDuration(spectrum))
        return kNoDuration;
    if (std::any_of(spectrum.counts.begin(), spectrum.counts.end(),
                    [](int32_t count) { return count < 0; }))
        return kNegativeCount;
    // The document goes out through a room kept for the next save.
    base::KeptBuffer<Document> kept(keptDocument);
    SaveJob job{spectrum, info, kept.get().room};
    const bool written = WriteFileAtomically ? writeThroughCore(path, job) : writeAlone(path, job);
    return written ? 0 : kNotWritten;
}

} // namespace xmlu

QUMA_EXPORT int32_t WriteN4242DataFile(const char *FileName, int32_t Spec,
                                       const THandheldInfoRecord *Info)
{
    using namespace xmlu;
    try {
        if (!FileName || !Info || !GetSpectrumRecord || !CopySpectrumCounts)
            return 1;
        const auto record = std::make_unique_for_overwrite<unsigned char[]>(kRecordSize);
        int32_t size = 0;
        GetSpectrumRecord(Spec, record.get(), &size);
        if (size != kRecordSize)
            return 1;
        auto field = [&](size_t offset, auto &value) {
            std::memcpy(&value, record.get() + offset, sizeof value);
        };
        xmlu::Spectrum s;
        int32_t length = 0;
        field(kLength, length);
        field(kRealTime, s.realTime);
        field(kLiveTime, s.liveTime);
        field(kStartDateTime, s.startDateTime);
        field(kStopDateTime, s.stopDateTime);
        for (int k = 0; k < 4; ++k)
            std::memcpy(&s.energyCoeff[k], record.get() + kEnergyCoeff + 8 * k, 8);
        s.writtenDateTime = platform::clock().now();
        s.name = base::getShortString(record.get() + kSpectrumName);
        if (length < 0 || length > 65536)
            return 1;
        // The core copies the counts in one snapshot of one layout (the
        // spectrum may be acquiring, and be resized, while it is saved) into
        // a buffer kept for the next save. A spectrum that became shorter
        // meanwhile is saved with the channels its layout holds; none at all
        // means there is no channel memory.
        base::KeptBuffer<CopyBuffers> kept(keptCopyBuffers);
        std::vector<int32_t> &counts = kept.get().counts;
        counts.resize(static_cast<size_t>(length));
        const int32_t copied = CopySpectrumCounts(Spec, counts.data(), length);
        if (length > 0 && copied <= 0)
            return 1;
        counts.resize(static_cast<size_t>(std::max(copied, 0)));
        s.counts.swap(counts);
        const int32_t result = xmlu::writeN42(FileName, s, *Info);
        counts.swap(s.counts);
        return result;
    } catch (...) {
        return 1;
    }
}
