// N42.42 reader: one gamma spectrum of a document of this system or of
// another writer, with its times, start and energy calibration.
#include "n42.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "base/cp1252.h"
#include "base/datetime.h"
#include "base/export.h"
#include "base/fitting.h"
#include "base/readtarget.h"
#include "base/rounding.h"
#include "base/savetarget.h"
#include "base/strings.h"
#include "platform/spectrumlayout.h"

// The core library's exports, resolved when the core has loaded this library.
#pragma weak GetSpectrumLength
#pragma weak GetMaximumSpectrumLength
#pragma weak SetSpectrumLength
#pragma weak GetNumberOfSubSpectra
#pragma weak SetNumberOfSubSpectra
#pragma weak GetSubSpectrumAddress
#pragma weak AcquisitionStatus
#pragma weak StartStopAcquisition
#pragma weak SetRealTime
#pragma weak SetLiveTime
#pragma weak SetDeadTime
#pragma weak DeleteAllRois
#pragma weak SetEnergyCalibration
#pragma weak SetXUnit
#pragma weak SetSpectrumName
#pragma weak SetSpectrumComment
#pragma weak SpecifyStartDateTime
#pragma weak SpecifyStopDateTime
#pragma weak CountsHeldElsewhere

namespace xmlu {
namespace {

constexpr const char *kNamespace = "http://physics.nist.gov/N42/2011/N42";

// A calibration as the document states it.
struct Calibration {
    std::vector<double> coefficients, boundaries, energies, deviations;
};

// A spectrum of the document and the measurement it belongs to.
struct Candidate {
    QString detector, calibration; // referenced ids
    double liveTime = 0;
    QString channelData;
    bool countedZeroes = false;
    qint64 line = 0; // of its ChannelData
    bool hasData = false;
};

struct Measurement {
    QString classCode;
    double realTime = 0, start = 0;
    bool startUnknown = false; // the start is only when the document was written
    std::vector<Candidate> spectra;
};

// The failure of a parse step, with the line where it was found.
struct Failure {
    ReadStatus status;
    std::string reason;
};

[[noreturn]] void fail(ReadStatus status, qint64 line, const std::string &what)
{
    throw Failure{status, "line " + std::to_string(line) + ": " + what};
}

std::string quoted(const QString &text)
{
    QString t = text.simplified();
    if (t.size() > 40)
        t = t.left(40) + "...";
    std::string out(1, '\'');
    out += base::toCp1252(t);
    out += '\'';
    return out;
}

// What a list of numbers may hold.
enum class Values { Numbers, Counts };

// A list of xsd:double values; fails on anything that is no finite number,
// and for counts on anything that is not a whole number from 0 to
// 2147483647 (what a channel holds).
std::vector<double> numbers(const QString &text, qint64 line, const char *element,
                            size_t limit = kMaxListValues, Values kind = Values::Numbers)
{
    std::vector<double> out;
    const QStringView all(text);
    qsizetype i = 0;
    while (i < all.size()) {
        while (i < all.size() && all[i].isSpace())
            ++i;
        qsizetype j = i;
        while (j < all.size() && !all[j].isSpace())
            ++j;
        if (j == i)
            break;
        bool ok = false;
        const double v = all.mid(i, j - i).toDouble(&ok);
        if (!ok || !std::isfinite(v))
            fail(ReadStatus::NotN42, line,
                 std::string(element) + " holds " + quoted(all.mid(i, j - i).toString()) +
                     ", which is no number");
        if (kind == Values::Counts && (v < 0 || v > 2147483647.0 || v != std::floor(v)))
            fail(ReadStatus::NotN42, line,
                 std::string(element) + " holds " + quoted(all.mid(i, j - i).toString()) +
                     ", which is no count (a whole number from 0 to 2147483647)");
        if (out.size() >= limit)
            fail(ReadStatus::TooManyChannels, line,
                 std::string(element) + " holds more than " + std::to_string(limit) + " values");
        out.push_back(v);
        i = j;
    }
    return out;
}

// An xsd:duration in seconds (to the nearest millisecond); years and months (of no fixed length) only as 0.
double seconds(const QString &text, qint64 line, const char *element)
{
    const std::string t = base::toCp1252(text.trimmed());
    auto bad = [&]() -> double {
        fail(ReadStatus::NotN42, line,
             std::string(element) + " " + quoted(text) + " is no duration");
    };
    if (t.size() < 3 || t[0] != 'P')
        return bad();
    double total = 0;
    bool inTime = false, any = false;
    size_t i = 1;
    while (i < t.size()) {
        if (t[i] == 'T') {
            if (inTime)
                return bad();
            inTime = true;
            ++i;
            continue;
        }
        size_t j = i;
        while (j < t.size() && (std::isdigit(static_cast<unsigned char>(t[j])) || t[j] == '.'))
            ++j;
        if (j == i || j >= t.size())
            return bad();
        const std::string digits = t.substr(i, j - i);
        if (std::count(digits.begin(), digits.end(), '.') > 1)
            return bad();
        double v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec == std::errc::result_out_of_range || !std::isfinite(v))
            fail(ReadStatus::NotN42, line,
                 std::string(element) + " " + quoted(text) + " holds a number out of range");
        if (ec != std::errc() || end != digits.data() + digits.size())
            return bad();
        const char unit = t[j];
        if (unit != 'S' && digits.find('.') != std::string::npos)
            return bad();
        if (!inTime && unit == 'D')
            total += v * 86400;
        else if (!inTime && (unit == 'Y' || unit == 'M') && v == 0)
            ;
        else if (inTime && unit == 'H')
            total += v * 3600;
        else if (inTime && unit == 'M')
            total += v * 60;
        else if (inTime && unit == 'S')
            total += v;
        else
            return bad();
        any = true;
        i = j + 1;
    }
    if (!any || !std::isfinite(total))
        fail(ReadStatus::NotN42, line,
             std::string(element) + " " + quoted(text) + " holds a number out of range");
    return base::nearestMillisecond(total);
}

// An xsd:dateTime as the system's local date-time. One with a zone ("Z",
// "+05:30") is the instant it names, shown as the local clocks showed it;
// one without a zone is a local time as it stands, also one that a change of
// the clocks skipped.
double dateTime(const QString &text, qint64 line)
{
    const std::string t = text.trimmed().toStdString();
    auto bad = [&](const char *why) {
        fail(ReadStatus::NotN42, line, "StartDateTime " + quoted(text) + " " + why);
    };
    size_t i = 0;
    auto digits = [&](size_t n, int &out) {
        if (i + n > t.size())
            return false;
        out = 0;
        for (size_t k = 0; k < n; ++k, ++i) {
            if (t[i] < '0' || t[i] > '9')
                return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    auto sign = [&](char c) {
        if (i >= t.size() || t[i] != c)
            return false;
        ++i;
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!(digits(4, y) && sign('-') && digits(2, mo) && sign('-') && digits(2, d) && sign('T') &&
          digits(2, h) && sign(':') && digits(2, mi) && sign(':') && digits(2, sec)))
        bad("is no date-time");
    double fraction = 0;
    if (i < t.size() && t[i] == '.') {
        double scale = 0.1;
        const size_t first = ++i;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, scale /= 10)
            fraction += (t[i] - '0') * scale;
        if (i == first)
            bad("is no date-time");
    }
    std::optional<int> offset; // seconds east of UTC
    if (i < t.size() && t[i] == 'Z') {
        ++i;
        offset = 0;
    } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        const int east = t[i++] == '+' ? 1 : -1;
        int oh = 0, om = 0;
        if (!(digits(2, oh) && sign(':') && digits(2, om)) || om > 59 || oh * 60 + om > 14 * 60)
            bad("is no date-time");
        offset = east * (oh * 3600 + om * 60);
    }
    // 24:00:00 is the end of the day.
    const bool endOfDay = h == 24 && mi == 0 && sec == 0 && fraction == 0;
    double date = 0, time = 0;
    if (i != t.size() || !base::isValidDate(y, mo, d) || mi > 59 || sec > 59 ||
        (h > 23 && !endOfDay) || !base::tryEncodeDate(y, mo, d, date) ||
        !base::tryEncodeTime(endOfDay ? 0 : h, mi, sec, 0, time))
        bad("is no date-time");
    const double seconds =
        base::toUnixSeconds(date + time) + (endOfDay ? base::kSecondsPerDay : 0) + fraction;
    const double local =
        offset ? base::localFromUtcSeconds(seconds - *offset) : base::fromUnixSeconds(seconds);
    const base::DateParts p = base::decodeDate(local);
    if (!(local >= base::encodeDate(1, 1, 1) && local < base::encodeDate(9999, 12, 31) + 1) ||
        p.year < 1)
        bad("is out of range");
    return base::fromUnixSeconds(base::nearestMillisecond(base::toUnixSeconds(local)));
}

// The counts of a spectrum's channel data, expanding counted zeroes; never
// more than kMaxChannels.
std::vector<int32_t> counts(const Candidate &c)
{
    const std::vector<double> values =
        numbers(c.channelData, c.line, "ChannelData", kMaxListValues, Values::Counts);
    std::vector<int32_t> out;
    auto add = [&](double v, double times) {
        if (static_cast<double>(out.size()) + times > static_cast<double>(kMaxChannels))
            fail(ReadStatus::TooManyChannels, c.line,
                 "the spectrum has more than " + std::to_string(kMaxChannels) + " channels");
        out.insert(out.end(), static_cast<size_t>(times), static_cast<int32_t>(v));
    };
    for (size_t i = 0; i < values.size(); ++i) {
        if (c.countedZeroes && values[i] == 0) {
            if (i + 1 >= values.size() || values[i + 1] < 1)
                fail(ReadStatus::NotN42, c.line,
                     "ChannelData: a counted zero without a whole number of zeroes");
            add(0, values[++i]);
        } else {
            add(values[i], 1);
        }
    }
    return out;
}

// The least-squares polynomial of up to the third degree through the points,
// on a scaled channel axis so that the normal equations stay well
// conditioned.
bool cubicThrough(const std::vector<double> &x, const std::vector<double> &y, double coeff[4])
{
    const int n = static_cast<int>(x.size());
    if (n < 1)
        return false;
    double scale = 1;
    for (double v : x)
        scale = std::max(scale, std::abs(v));
    std::vector<double> xs(x.size()), sig(x.size(), 1.0);
    for (size_t i = 0; i < x.size(); ++i)
        xs[i] = x[i] / scale;
    const int terms = std::min(4, n);
    double a[5] = {0, 0, 0, 0, 0};
    if (!base::fitPolynomial(xs, y, sig, std::span<double>(a, 5), n, terms))
        return false;
    for (int k = 0; k < 4; ++k)
        coeff[k] = k < terms ? a[k] / std::pow(scale, k) : 0.0;
    return std::all_of(coeff, coeff + 4, [](double v) { return std::isfinite(v); });
}

// The channel position whose predicted energy t0 + t1 C + t2 C^2 is e: the
// root nearest to the linear solution.
std::optional<double> positionOf(double e, const double t[3])
{
    if (t[2] == 0)
        return t[1] != 0 ? std::optional<double>((e - t[0]) / t[1]) : std::nullopt;
    const double disc = t[1] * t[1] - 4 * t[2] * (t[0] - e);
    if (disc < 0)
        return std::nullopt;
    // The root that does not cancel: the other one follows from their product.
    const double q = -0.5 * (t[1] + std::copysign(std::sqrt(disc), t[1]));
    const double r1 = q / t[2], r2 = q != 0 ? (t[0] - e) / q : r1;
    const double linear = t[1] != 0 ? (e - t[0]) / t[1] : 0;
    return std::abs(r1 - linear) < std::abs(r2 - linear) ? r1 : r2;
}

// Linear interpolation of the deviation pairs at a predicted energy; the
// end values beyond them.
double deviationAt(const Calibration &c, double e)
{
    const auto &x = c.energies;
    const auto &y = c.deviations;
    if (e <= x.front())
        return y.front();
    if (e >= x.back())
        return y.back();
    const size_t k = static_cast<size_t>(std::upper_bound(x.begin(), x.end(), e) - x.begin());
    const double f = (e - x[k - 1]) / (x[k] - x[k - 1]);
    return y[k - 1] + f * (y[k] - y[k - 1]);
}

// The largest distance in keV between the cubic and the curve over the
// channel edges 0 .. n.
double largestResidual(const double coeff[4], const std::vector<double> &x,
                       const std::vector<double> &y)
{
    double worst = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double v = coeff[0] + x[i] * (coeff[1] + x[i] * (coeff[2] + x[i] * coeff[3]));
        worst = std::max(worst, std::abs(v - y[i]));
    }
    return worst;
}

// The cubic the system keeps for a calibration of a spectrum of n channels,
// and how far the calibration's own curve lies from it at most (keV).
bool cubicOf(const Calibration &c, size_t n, double coeff[4], double &residual)
{
    std::fill(coeff, coeff + 4, 0.0);
    residual = 0;
    if (!c.boundaries.empty()) {
        std::vector<double> x(c.boundaries.size());
        for (size_t k = 0; k < x.size(); ++k)
            x[k] = static_cast<double>(k);
        if (!cubicThrough(x, c.boundaries, coeff))
            return false;
        residual = largestResidual(coeff, x, c.boundaries);
        return true;
    }
    if (c.coefficients.empty())
        return false;
    double t[3] = {0, 0, 0};
    for (size_t k = 0; k < c.coefficients.size() && k < 4; ++k)
        (k < 3 ? t[k] : coeff[3]) = c.coefficients[k];
    std::copy(t, t + 3, coeff);
    if (c.energies.empty() || c.energies.size() != c.deviations.size())
        return true;
    // The deviation pairs: when more than four of them lie on one cubic (as
    // this system writes them), that cubic; otherwise the cubic nearest to
    // the corrected curve over the whole spectrum (four points always lie on
    // some cubic, which need not be near the curve between them).
    std::vector<double> x, y;
    for (size_t i = 0; i < c.energies.size(); ++i)
        if (const auto p = positionOf(c.energies[i], t)) {
            x.push_back(*p);
            y.push_back(c.energies[i] + c.deviations[i]);
        }
    double fit[4];
    if (x.size() > 4 && cubicThrough(x, y, fit)) {
        double size = 1;
        for (double v : y)
            size = std::max(size, std::abs(v));
        if (largestResidual(fit, x, y) <= 1e-9 * size) {
            std::copy(fit, fit + 4, coeff);
            return true;
        }
    }
    x.clear();
    y.clear();
    for (size_t k = 0; k <= std::max<size_t>(n, 3); ++k) {
        const double ch = static_cast<double>(k);
        const double e = t[0] + ch * (t[1] + ch * t[2]);
        x.push_back(ch);
        y.push_back(e + deviationAt(c, e));
    }
    if (!cubicThrough(x, y, coeff))
        return false;
    residual = largestResidual(coeff, x, y);
    return true;
}

bool isGammaCategory(const QString &category)
{
    return category.isEmpty() || category.compare("Gamma", Qt::CaseInsensitive) == 0;
}

// A measurement of the sample itself, or one that does not say.
bool isForeground(const QString &classCode)
{
    return classCode.isEmpty() || classCode == "Foreground" || classCode == "NotSpecified";
}

// Why the XML reader stopped, in words that name the cause.
std::string xmlProblem(const QXmlStreamReader &r, const QString &encoding)
{
    const QString what = r.errorString();
    if (what.contains(QLatin1String("incorrectly encoded"), Qt::CaseInsensitive) ||
        what.contains(QLatin1String("encoding"), Qt::CaseInsensitive))
        return "the document holds bytes that are no " +
               (encoding.isEmpty() ? std::string("UTF-8") : base::toCp1252(encoding)) +
               " text (" + base::toCp1252(what) + ")";
    return base::toCp1252(what);
}

// The document's shape, before anything is taken from it: no document type
// declaration (N42 documents need none, and the entities one declares can
// make a small file take gigabytes), elements nested no deeper than
// kMaxDepth levels (each level costs the XML reader memory), and
// well-formed throughout.
void checkShape(const QByteArray &bytes)
{
    QXmlStreamReader r(bytes);
    int depth = 0;
    bool element = false;
    QString encoding;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartDocument:
            encoding = r.documentEncoding().toString();
            break;
        case QXmlStreamReader::DTD:
            fail(ReadStatus::NotN42, r.lineNumber(),
                 "the document holds a document type declaration (<!DOCTYPE>), which N42 "
                 "documents do not use; it is not read");
        case QXmlStreamReader::EntityReference:
            fail(ReadStatus::NotN42, r.lineNumber(),
                 "the document refers to the entity " + quoted(r.name().toString()) +
                     ", which N42 documents do not use; it is not read");
        case QXmlStreamReader::StartElement:
            element = true;
            if (++depth > kMaxDepth)
                fail(ReadStatus::NotN42, r.lineNumber(),
                     "elements nest deeper than " + std::to_string(kMaxDepth) + " levels");
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (r.hasError())
        fail(ReadStatus::NotN42, r.lineNumber(), xmlProblem(r, encoding));
    if (!element)
        fail(ReadStatus::NotN42, r.lineNumber(), "the file holds no XML element");
}

// The number lists of a document and the most values each may hold.
struct ListBound {
    std::string_view name;
    size_t limit;
};
constexpr ListBound kListBounds[] = {
    {"ChannelData", kMaxListValues},
    {"CoefficientValues", kMaxCoefficients},
    {"EnergyBoundaryValues", kMaxChannels + 1},
    {"EnergyValues", kMaxChannels + 1},
    {"EnergyDeviationValues", kMaxChannels + 1},
};

// Counts the values of the document's number lists as its bytes come, and
// stops the reading at the first list that holds more than its bound: the
// XML reader (which holds a list's whole text, twice its size, before any
// of it is looked at) never sees such a list. It knows only as much of XML
// as it needs to tell a list's text from markup: start and end tags with
// their attributes, comments, CDATA sections and processing instructions;
// the XML reader judges everything else afterwards. Documents in UTF-16 are
// read a code unit at a time.
class ValueCounter {
public:
    // Takes the next bytes of the document; throws Failure (too many values)
    // at a list beyond its bound.
    void feed(std::string_view bytes)
    {
        for (const char b : bytes) {
            if (width == 0 && !detect(b))
                continue;
            if (width == 2) {
                if (!haveHalf) {
                    half = static_cast<unsigned char>(b);
                    haveHalf = true;
                    continue;
                }
                haveHalf = false;
                const unsigned unit = bigEndian ? half << 8 | static_cast<unsigned char>(b)
                                                : static_cast<unsigned char>(b) << 8 | half;
                take(unit < 0x80 ? static_cast<char>(unit) : 'x');
            } else {
                take(b);
            }
        }
    }

private:
    enum class State {
        Text,
        Less,     // "<"
        Bang,     // "<!"
        BangDash, // "<!-"
        Comment,  // inside "<!--"
        CommentDash,
        CommentDashes,
        Section, // "<![" and part of "CDATA["
        CData,   // inside "<![CDATA["
        CDataBracket,
        CDataBrackets,
        Pi, // inside "<?"
        PiQuestion,
        Name,       // a start tag's name
        EndName,    // an end tag's name
        Tag,        // a start tag's attributes
        Quoted,     // an attribute's value
        EndTag,     // behind an end tag's name
        Declaration // "<!" of anything else (a document type declaration): not
                    // counted further, the XML reader refuses it
    };

    // The first bytes tell the width: a byte-order mark of UTF-16 or a zero
    // byte beside the first "<". False while that is not known.
    bool detect(char b)
    {
        first[seen++] = static_cast<unsigned char>(b);
        if (seen < 2)
            return false;
        const bool little =
            (first[0] == 0xFF && first[1] == 0xFE) || (first[0] == '<' && first[1] == 0);
        const bool big =
            (first[0] == 0xFE && first[1] == 0xFF) || (first[0] == 0 && first[1] == '<');
        width = little || big ? 2 : 1;
        bigEndian = big;
        if (width == 1) {
            take(static_cast<char>(first[0]));
            take(static_cast<char>(first[1]));
        } else {
            const unsigned unit = big ? first[0] << 8 | first[1] : first[1] << 8 | first[0];
            take(unit < 0x80 ? static_cast<char>(unit) : 'x');
        }
        return false;
    }

    static bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    void take(char c)
    {
        if (c == '\n')
            ++line;
        step(c);
    }

    void step(char c)
    {
        switch (state) {
        case State::Text:
            if (c == '<')
                state = State::Less;
            else
                countText(c);
            break;
        case State::Less:
            if (c == '!') {
                state = State::Bang;
            } else if (c == '?') {
                state = State::Pi;
            } else if (c == '/') {
                name.clear();
                state = State::EndName;
            } else {
                name.assign(1, c);
                state = State::Name;
            }
            break;
        case State::Bang:
            state = c == '-' ? State::BangDash : c == '[' ? State::Section : State::Declaration;
            matched = 0;
            break;
        case State::BangDash:
            state = c == '-' ? State::Comment : State::Declaration;
            break;
        case State::Comment:
            if (c == '-')
                state = State::CommentDash;
            break;
        case State::CommentDash:
            state = c == '-' ? State::CommentDashes : State::Comment;
            break;
        case State::CommentDashes:
            state = c == '>' ? State::Text : c == '-' ? State::CommentDashes : State::Comment;
            break;
        case State::Section: {
            static constexpr std::string_view kCData = "CDATA[";
            if (c != kCData[matched])
                state = State::Declaration;
            else if (++matched == kCData.size())
                state = State::CData;
            break;
        }
        case State::CData:
            if (c == ']')
                state = State::CDataBracket;
            else
                countText(c);
            break;
        case State::CDataBracket:
            if (c == ']') {
                state = State::CDataBrackets;
            } else {
                countText(']');
                state = State::CData;
                step(c);
            }
            break;
        case State::CDataBrackets:
            if (c == '>') {
                state = State::Text;
            } else if (c != ']') {
                countText(']');
                state = State::CData;
                step(c);
            }
            break;
        case State::Pi:
            if (c == '?')
                state = State::PiQuestion;
            break;
        case State::PiQuestion:
            state = c == '>' ? State::Text : c == '?' ? State::PiQuestion : State::Pi;
            break;
        case State::Name:
        case State::EndName:
            if (space(c) || c == '>' || c == '/') {
                const bool end = state == State::EndName;
                state = end ? State::EndTag : State::Tag;
                slash = false;
                if (end)
                    endOf();
                step(c);
            } else if (name.size() < 256) {
                name += c;
            }
            break;
        case State::Tag:
            if (c == '"' || c == '\'') {
                quote = c;
                state = State::Quoted;
            } else if (c == '>') {
                if (!slash)
                    startOf();
                state = State::Text;
            } else if (!space(c)) {
                slash = c == '/';
            }
            break;
        case State::Quoted:
            if (c == quote)
                state = State::Tag;
            break;
        case State::EndTag:
            if (c == '>')
                state = State::Text;
            break;
        case State::Declaration:
            break;
        }
    }

    std::string_view localName() const
    {
        const size_t colon = name.rfind(':');
        return colon == std::string::npos ? std::string_view(name)
                                          : std::string_view(name).substr(colon + 1);
    }

    void startOf()
    {
        list = nullptr;
        for (const ListBound &b : kListBounds)
            if (localName() == b.name)
                list = &b;
        values = 0;
        inValue = false;
        listLine = line;
    }

    void endOf()
    {
        if (list && localName() == list->name)
            list = nullptr;
    }

    void countText(char c)
    {
        if (!list)
            return;
        const bool value = !space(c) && c != '&';
        if (value && !inValue && ++values > list->limit)
            fail(ReadStatus::TooManyChannels, listLine,
                 std::string(list->name) + " holds more than " + std::to_string(list->limit) +
                     " values");
        inValue = value;
    }

    State state = State::Text;
    std::string name;
    char quote = 0;
    bool slash = false;
    size_t matched = 0;
    const ListBound *list = nullptr;
    size_t values = 0;
    bool inValue = false;
    qint64 line = 1, listLine = 1;
    int width = 0, seen = 0;
    unsigned char first[2] = {};
    bool bigEndian = false, haveHalf = false;
    unsigned half = 0;
};

class Parser {
public:
    explicit Parser(const QByteArray &bytes) : xml(bytes) {}

    ReadSpectrum run()
    {
        if (!xml.readNextStartElement())
            damaged(xml.hasError() ? xmlProblem(xml, {}) : "the file holds no XML element");
        if (xml.name() != QLatin1String("RadInstrumentData") ||
            (!xml.namespaceUri().isEmpty() && xml.namespaceUri() != QLatin1String(kNamespace)))
            fail(ReadStatus::NotN42, xml.lineNumber(),
                 "the document is no N42.42-2011 document (its root element is " +
                     quoted(xml.qualifiedName().toString()) + ")");
        while (xml.readNextStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("RadDetectorInformation"))
                detector();
            else if (name == QLatin1String("EnergyCalibration"))
                calibration();
            else if (name == QLatin1String("RadMeasurement"))
                measurement();
            else
                xml.skipCurrentElement();
        }
        if (xml.hasError())
            damaged(base::toCp1252(xml.errorString()));
        return result();
    }

private:
    [[noreturn]] void damaged(const std::string &what)
    {
        fail(ReadStatus::NotN42, xml.lineNumber(), what);
    }

    QString text() { return xml.readElementText(QXmlStreamReader::SkipChildElements); }

    void detector()
    {
        const QString id = xml.attributes().value("id").toString();
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("RadDetectorCategoryCode"))
                detectors[id] = text().trimmed();
            else
                xml.skipCurrentElement();
        }
    }

    void calibration()
    {
        const QString id = xml.attributes().value("id").toString();
        Calibration c;
        while (xml.readNextStartElement()) {
            const auto name = xml.name();
            const qint64 line = xml.lineNumber();
            if (name == QLatin1String("CoefficientValues"))
                c.coefficients = numbers(text(), line, "CoefficientValues", kMaxCoefficients);
            else if (name == QLatin1String("EnergyBoundaryValues"))
                c.boundaries = numbers(text(), line, "EnergyBoundaryValues", kMaxChannels + 1);
            else if (name == QLatin1String("EnergyValues"))
                c.energies = numbers(text(), line, "EnergyValues", kMaxChannels + 1);
            else if (name == QLatin1String("EnergyDeviationValues"))
                c.deviations = numbers(text(), line, "EnergyDeviationValues", kMaxChannels + 1);
            else
                xml.skipCurrentElement();
        }
        if (!std::is_sorted(c.energies.begin(), c.energies.end()))
            c.energies.clear();
        calibrations[id] = std::move(c);
    }

    void measurement()
    {
        Measurement m;
        while (xml.readNextStartElement()) {
            const auto name = xml.name();
            const qint64 line = xml.lineNumber();
            if (name == QLatin1String("MeasurementClassCode"))
                m.classCode = text().trimmed();
            else if (name == QLatin1String("Remark"))
                m.startUnknown = m.startUnknown || text().trimmed() == QLatin1String(kUnknownStart);
            else if (name == QLatin1String("StartDateTime"))
                m.start = dateTime(text(), line);
            else if (name == QLatin1String("RealTimeDuration"))
                m.realTime = seconds(text(), line, "RealTimeDuration");
            else if (name == QLatin1String("Spectrum"))
                m.spectra.push_back(spectrum());
            else
                xml.skipCurrentElement();
        }
        for (Candidate &c : m.spectra) {
            if (!c.hasData || !isGammaCategory(detectors.value(c.detector)))
                continue;
            if (!best && isForeground(m.classCode))
                best = take(m, c);
            if (!first)
                first = take(m, c);
        }
    }

    std::pair<Measurement, Candidate> take(const Measurement &m, const Candidate &c)
    {
        Measurement head = m;
        head.spectra.clear();
        return {head, c};
    }

    Candidate spectrum()
    {
        Candidate c;
        const auto a = xml.attributes();
        c.detector = a.value("radDetectorInformationReference").toString();
        c.calibration = a.value("energyCalibrationReference").toString();
        const bool wanted = !best;
        while (xml.readNextStartElement()) {
            const auto name = xml.name();
            const qint64 line = xml.lineNumber();
            if (name == QLatin1String("LiveTimeDuration")) {
                c.liveTime = seconds(text(), line, "LiveTimeDuration");
            } else if (name == QLatin1String("ChannelData") && wanted) {
                c.countedZeroes =
                    xml.attributes().value("compressionCode") == QLatin1String("CountedZeroes");
                c.line = line;
                c.channelData = text();
                c.hasData = true;
            } else {
                xml.skipCurrentElement();
            }
        }
        return c;
    }

    ReadSpectrum result()
    {
        const auto &chosen = best ? best : first;
        if (!chosen)
            throw Failure{ReadStatus::NoValues, "the document holds no gamma spectrum"};
        const auto &[m, c] = *chosen;
        ReadSpectrum out;
        out.counts = counts(c);
        if (out.counts.empty())
            throw Failure{ReadStatus::NoValues, "line " + std::to_string(c.line) +
                                                    ": the spectrum's channel data is empty"};
        out.realTime = m.realTime;
        out.liveTime = c.liveTime;
        out.startDateTime = m.startUnknown ? 0 : m.start;
        const Calibration *cal = nullptr;
        if (calibrations.contains(c.calibration))
            cal = &calibrations[c.calibration];
        else if (calibrations.size() == 1)
            cal = &calibrations.first();
        // Energies that do not change with the channel (the zero
        // coefficients an uncalibrated spectrum is written with) are no
        // calibration: the spectrum stays in channels.
        if (cal)
            out.calibrated =
                cubicOf(*cal, out.counts.size(), out.energyCoeff, out.calibrationResidual) &&
                (out.energyCoeff[1] != 0 || out.energyCoeff[2] != 0 || out.energyCoeff[3] != 0);
        if (!out.calibrated) {
            std::fill(out.energyCoeff, out.energyCoeff + 4, 0.0);
            out.calibrationResidual = 0;
        } else if (out.calibrationResidual > 0) {
            const double *k = out.energyCoeff;
            const double n = static_cast<double>(out.counts.size());
            const double width = std::abs(k[1] + n * (k[2] + n * k[3])); // (E(n) - E(0)) / n
            out.residualChannels = width > 0 ? out.calibrationResidual / width
                                             : std::numeric_limits<double>::infinity();
        }
        return out;
    }

    QXmlStreamReader xml;
    QMap<QString, QString> detectors;
    QMap<QString, Calibration> calibrations;
    std::optional<std::pair<Measurement, Candidate>> best, first;
};

} // namespace

namespace {

// The document whose number lists have been counted.
std::optional<ReadSpectrum> parseCounted(const std::string &document, ReadError &error)
{
    try {
        const QByteArray bytes =
            QByteArray::fromRawData(document.data(), static_cast<qsizetype>(document.size()));
        checkShape(bytes);
        return Parser(bytes).run();
    } catch (const Failure &f) {
        error = {f.status, f.reason};
    } catch (const std::exception &e) {
        error = {ReadStatus::NotN42, e.what()};
    }
    return std::nullopt;
}

} // namespace

std::optional<ReadSpectrum> parseN42(const std::string &document, ReadError &error)
{
    error = {};
    try {
        ValueCounter().feed(document);
    } catch (const Failure &f) {
        error = {f.status, f.reason};
        return std::nullopt;
    }
    return parseCounted(document, error);
}

std::optional<ReadSpectrum> readN42(const std::string &path, ReadError &error)
{
    error = {};
    // Only a regular file is opened, without waiting (base/readtarget.h): a
    // FIFO would wait for a writer, a device would be read without end.
    QFile file(base::fromCp1252(path));
    if (std::string why; !base::openReadTarget(file, why)) {
        error = {ReadStatus::Unreadable, base::systemName(why)};
        return std::nullopt;
    }
    if (file.size() > kMaxFileBytes) {
        error = {ReadStatus::TooLarge, "the file holds " + std::to_string(file.size()) +
                                           " bytes, more than " +
                                           std::to_string(kMaxFileBytes >> 20) + " MiB"};
        return std::nullopt;
    }
    // Read a megabyte at a time and counted as it comes: a list beyond its
    // bound ends the reading there.
    std::string document;
    ValueCounter counter;
    constexpr qint64 kChunk = 1 << 20;
    try {
        while (static_cast<qint64>(document.size()) <= kMaxFileBytes) {
            const size_t at = document.size();
            document.resize(at + kChunk);
            const qint64 n = file.read(document.data() + at, kChunk);
            if (n < 0) {
                error = {ReadStatus::Unreadable, base::toCp1252(file.errorString())};
                return std::nullopt;
            }
            document.resize(at + static_cast<size_t>(n));
            counter.feed(std::string_view(document).substr(at));
            if (n == 0)
                break;
        }
    } catch (const Failure &f) {
        error = {f.status, f.reason};
        return std::nullopt;
    }
    if (static_cast<qint64>(document.size()) > kMaxFileBytes) {
        error = {ReadStatus::TooLarge,
                 "the file holds more than " + std::to_string(kMaxFileBytes >> 20) + " MiB"};
        return std::nullopt;
    }
    return parseCounted(document, error);
}

} // namespace xmlu

namespace {

// The reason the last read of the thread was refused, kept in plain bytes:
// a thread-local object with a destructor would keep the library mapped
// after its release while a thread that read a file lives on. Reasons
// longer than the room are cut at a character's start.
struct ReadErrorText {
    char text[4352];
    size_t size;
};
thread_local ReadErrorText lastReadError;

void setReadError(std::string_view reason)
{
    size_t n = std::min(reason.size(), sizeof lastReadError.text);
    if (n < reason.size())
        while (n > 0 && (static_cast<unsigned char>(reason[n]) & 0xC0) == 0x80)
            --n;
    // An empty reason may have no bytes at all (a null data pointer).
    reason.copy(lastReadError.text, n);
    lastReadError.size = n;
}

// How far the calibration kept by the last read of the thread departs from
// the file's (keV and channels); 0 after a read without calibration or a
// failed one.
thread_local double lastDepartureKeV = 0, lastDepartureChannels = 0;

bool coreLoaded()
{
    return GetSpectrumLength && GetMaximumSpectrumLength && SetSpectrumLength &&
           GetNumberOfSubSpectra && SetNumberOfSubSpectra && GetSubSpectrumAddress &&
           AcquisitionStatus && StartStopAcquisition && SetRealTime && SetLiveTime &&
           SetDeadTime && DeleteAllRois && SetEnergyCalibration && SetXUnit && SetSpectrumName &&
           SetSpectrumComment && SpecifyStartDateTime && SpecifyStopDateTime;
}

// The spectrum's file name after a load: the document's name with ".spc", so
// that a plain Save beside it never writes over the N42 file.
std::string spectrumNameOf(const std::string &path)
{
    std::string name = path.substr(path.find_last_of("/\\") + 1);
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".spc";
}

// Copies counts into sub-spectrum sub of spec, in the layout in place when
// they are written and never beyond its length: the driver may give the
// spectrum another length on its own thread at any time (an instrument's
// refresh), and a shorter layout has its ROI cells where the counts were.
// Not written when there is no channel memory or the layout kept changing.
platform::LayoutWrite writeCounts(int32_t spec, int32_t sub, std::span<const int32_t> counts)
{
    int32_t *memory = nullptr;
    size_t length = 0;
    return platform::writeInLayout(
        [&] {
            memory = GetSubSpectrumAddress(spec, sub);
            length = size_t(std::max(GetSpectrumLength(0, spec), 0));
            return memory != nullptr;
        },
        [&] {
            std::memcpy(memory, counts.data(), std::min(counts.size(), length) * sizeof(int32_t));
        });
}

// The counts of every sub-spectrum of a spectrum, kept aside while its size
// changes, and put back when it does not take the new size. What is kept is
// the layout in place when the counts are read: the length, the number of
// sub-spectra and the channel memory are asked, and the counts copied, in one
// round of writeInLayout, whose contract holds for a read as well as for a
// write (the copy runs under the layout lock with no resize since the round
// asked), so that a resize by the driver in between never has ROI cells or
// emptied words kept as counts. The size kept is the one the counts were
// read in, which may differ from the one the load asked before.
class KeptCounts {
public:
    explicit KeptCounts(int32_t spec) : spec(spec)
    {
        std::vector<const int32_t *> memory;
        const platform::LayoutWrite copied = platform::writeInLayout(
            [&] {
                length = std::max(GetSpectrumLength(0, spec), 0);
                subSpectra = std::max(GetNumberOfSubSpectra(0, spec), 1);
                memory.assign(size_t(subSpectra), nullptr);
                for (int32_t sub = 0; sub < subSpectra; ++sub)
                    memory[size_t(sub)] = GetSubSpectrumAddress(spec, sub);
                counts.assign(size_t(length) * size_t(subSpectra), 0);
                return true;
            },
            [&] {
                for (int32_t sub = 0; sub < subSpectra && length > 0; ++sub)
                    if (memory[size_t(sub)])
                        std::memcpy(counts.data() + size_t(sub) * size_t(length),
                                    memory[size_t(sub)], size_t(length) * sizeof(int32_t));
            });
        // A layout that changed at every round leaves no counts to trust:
        // the size goes back, the counts are not written.
        read = copied == platform::LayoutWrite::Written;
    }
    // The old size and counts back.
    void restore() const
    {
        if (GetSpectrumLength(0, spec) != length)
            SetSpectrumLength(-1, spec, length);
        if (GetNumberOfSubSpectra(0, spec) != subSpectra)
            SetNumberOfSubSpectra(-1, spec, subSpectra);
        if (!read || GetSpectrumLength(0, spec) != length)
            return;
        for (int32_t sub = 0; sub < subSpectra && length > 0; ++sub)
            writeCounts(spec, sub, {counts.data() + size_t(sub) * size_t(length), size_t(length)});
    }

private:
    int32_t spec, length = 0, subSpectra = 1;
    bool read = false;
    std::vector<int32_t> counts;
};

enum class Filled {
    Yes,
    TooLong,      // the spectrum did not take the document's length
    KeptChanging, // the spectrum's layout changed all the while its counts were written
};

// Fills spectrum spec with what the document gave. When it is not filled,
// the spectrum keeps its size and counts.
Filled fill(int32_t spec, const xmlu::ReadSpectrum &r, const std::string &path)
{
    const auto n = static_cast<int32_t>(r.counts.size());
    if (n > GetMaximumSpectrumLength(0, spec))
        return Filled::TooLong;
    if (AcquisitionStatus(0, spec) == 1)
        StartStopAcquisition(0, spec, 0);
    const int32_t oldLength = GetSpectrumLength(0, spec);
    const int32_t oldSubs = std::max(GetNumberOfSubSpectra(0, spec), 1);
    std::optional<KeptCounts> kept;
    if (oldLength != n || oldSubs > 1) {
        kept.emplace(spec);
        if (oldLength != n)
            SetSpectrumLength(-1, spec, n);
        if (GetSpectrumLength(0, spec) == n && GetNumberOfSubSpectra(0, spec) > 1)
            SetNumberOfSubSpectra(-1, spec, 1);
    }
    const platform::LayoutWrite written = GetSpectrumLength(0, spec) == n
                                              ? writeCounts(spec, 0, r.counts)
                                              : platform::LayoutWrite::NothingToWrite;
    if (written != platform::LayoutWrite::Written) {
        if (kept)
            kept->restore();
        return written == platform::LayoutWrite::KeptChanging ? Filled::KeptChanging
                                                              : Filled::TooLong;
    }
    SetRealTime(0, spec, r.realTime);
    SetLiveTime(0, spec, r.liveTime);
    SetDeadTime(0, spec, std::max(0.0, r.realTime - r.liveTime));
    DeleteAllRois(spec);
    const double *c = r.energyCoeff;
    SetEnergyCalibration(spec, c[3], c[2], c[1], c[0]);
    SetXUnit(spec, r.calibrated ? "keV" : "");
    SetSpectrumComment(spec, "");
    SetSpectrumName(spec, spectrumNameOf(path).c_str());
    SpecifyStartDateTime(spec, r.startDateTime);
    SpecifyStopDateTime(spec, r.startDateTime > 0
                                  ? r.startDateTime + r.realTime / base::kSecondsPerDay
                                  : 0.0);
    return Filled::Yes;
}

} // namespace

QUMA_EXPORT int32_t ReadN4242DataFile(const char *FileName, int32_t Spec)
{
    try {
        setReadError({});
        lastDepartureKeV = lastDepartureChannels = 0;
        if (!FileName || !coreLoaded()) {
            setReadError("the core library is not loaded");
            return static_cast<int32_t>(xmlu::ReadStatus::Unreadable);
        }
        // Beside the program that holds the counts the spectrum takes none.
        if (char holder[256] = {}; CountsHeldElsewhere && CountsHeldElsewhere(holder)) {
            setReadError("the counts of spectrum " + std::to_string(Spec) + " are held by " +
                         holder);
            return static_cast<int32_t>(xmlu::ReadStatus::Unreadable);
        }
        xmlu::ReadError error;
        const auto read = xmlu::readN42(FileName, error);
        if (!read) {
            setReadError(error.reason);
            return static_cast<int32_t>(error.status);
        }
        // The spectrum was not filled: the result is the one of a length
        // not taken, the reason says what happened.
        switch (fill(Spec, *read, FileName)) {
        case Filled::Yes:
            break;
        case Filled::TooLong:
            setReadError("spectrum " + std::to_string(Spec) + " cannot take " +
                         std::to_string(read->counts.size()) + " channels");
            return static_cast<int32_t>(xmlu::ReadStatus::TooManyChannels);
        case Filled::KeptChanging:
            setReadError("the layout of spectrum " + std::to_string(Spec) +
                         " kept changing during the load (it was resized all the while): "
                         "the document's counts were not written");
            return static_cast<int32_t>(xmlu::ReadStatus::TooManyChannels);
        }
        lastDepartureKeV = read->calibrationResidual;
        lastDepartureChannels = read->residualChannels;
        return 0;
    } catch (...) {
        setReadError("the file could not be read");
        return static_cast<int32_t>(xmlu::ReadStatus::Unreadable);
    }
}

QUMA_EXPORT int32_t GetN4242ReadError(char *Dest, int32_t Size)
{
    try {
        if (!Dest || Size < 1)
            return static_cast<int32_t>(lastReadError.size);
        const size_t n = std::min(lastReadError.size, static_cast<size_t>(Size) - 1);
        std::memcpy(Dest, lastReadError.text, n);
        Dest[n] = 0;
        return static_cast<int32_t>(n);
    } catch (...) {
        return 0;
    }
}

QUMA_EXPORT int32_t GetN4242CalibrationDeparture(double *KeV, double *Channels)
{
    if (KeV)
        *KeV = lastDepartureKeV;
    if (Channels)
        *Channels = lastDepartureChannels;
    return lastDepartureKeV > 0 ? 1 : 0;
}
