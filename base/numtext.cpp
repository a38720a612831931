#include "base/numtext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "base/classiclocale.h"

namespace base {
namespace {

// A finite non-negative value as decimal digits: value = d0.d1d2... x 10^exp.
// digits never has leading zeros (except the single "0" of zero) and, once
// built from a double, is exact.
struct Decimal {
    std::string digits = "0";
    int exp = 0;
    bool isZero() const { return digits == "0"; }
};

// The digits and exponent of a text of std::to_chars in scientific form
// ("d.ddde+xx").
Decimal fromScientific(std::string_view text)
{
    Decimal d;
    const auto e = text.find('e');
    d.digits.clear();
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] != '.')
            d.digits += text[i];
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), d.exp);
    return d;
}

// The exact decimal expansion of |v| (a double has at most 767 significant
// digits), trailing zeros removed.
Decimal exactDecimal(double v)
{
    Decimal d;
    v = std::fabs(v);
    if (v == 0.0)
        return d;
    // v = m * 2^(x-53) with a 53-bit m: its expansion ends within
    // 16 + 0.7 * (53 - x) significant digits when x < 53, else within the
    // 309 digits of the largest integer.
    int x = 0;
    std::frexp(v, &x);
    const int fracBits = std::max(53 - x, 0);
    const int precision = std::min(770, 20 + fracBits * 7 / 10 + (x > 53 ? 310 : 0));
    char buf[800];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
    d = fromScientific({buf, std::size_t(res.ptr - buf)});
    const auto last = d.digits.find_last_not_of('0');
    d.digits.resize(last + 1);
    return d;
}

// The shortest decimal text that reads back as |v| (at most 17 digits).
Decimal shortestDecimal(double v)
{
    v = std::fabs(v);
    if (v == 0.0)
        return {};
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    return fromScientific({buf, std::size_t(res.ptr - buf)});
}

// Most values a program writes have a short text (0.5, 2, 1234.5678). When
// the shortest text that reads back as v has no more digits than a rounding
// to `keep` places keeps, and keep is at most 15 significant digits, that
// text is the rounded value: v lies within half a unit in the last binary
// place of it, less than half a unit of the 15th decimal digit, so the exact
// value rounds to it whichever way the tie rule goes. (Not so for subnormal
// values, whose binary places are fewer.) keepFor gives the number of
// significant digits kept for a value of decimal exponent exp.
template <class KeepFor>
bool shortTextSuffices(double v, const Decimal &shortest, KeepFor keepFor)
{
    if (v == 0.0)
        return true;
    const int keep = keepFor(shortest.exp);
    return std::isnormal(v) && keep <= 15 && int(shortest.digits.size()) <= keep;
}

// Keeps `keep` leading digits, rounding half away from zero on the magnitude.
// keep <= 0 rounds to nothing or to one unit of the next higher place.
Decimal roundToDigits(Decimal d, int keep)
{
    if (d.isZero() || keep >= int(d.digits.size()))
        return d;
    if (keep < 0)
        return Decimal{};
    const bool up = d.digits[std::size_t(keep)] >= '5';
    d.digits.resize(std::size_t(keep));
    if (up) {
        int i = keep - 1;
        while (i >= 0 && d.digits[std::size_t(i)] == '9')
            d.digits[std::size_t(i--)] = '0';
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp;
        } else {
            ++d.digits[std::size_t(i)];
        }
    }
    const auto last = d.digits.find_last_not_of('0');
    if (last == std::string::npos)
        return Decimal{};
    d.digits.resize(last + 1);
    return d;
}

Decimal roundSignificant(const Decimal &d, int significant)
{
    return roundToDigits(d, significant);
}

// Rounds at `decimals` places behind the point.
Decimal roundDecimals(const Decimal &d, int decimals)
{
    if (d.isZero())
        return d;
    return roundToDigits(d, d.exp + 1 + decimals);
}

// Digit at place 10^power (0 for places the number doesn't reach).
char digitAt(const Decimal &d, int power)
{
    const int idx = d.exp - power;
    if (idx < 0 || idx >= int(d.digits.size()))
        return '0';
    return d.digits[std::size_t(idx)];
}

std::string exponentText(int exp, int minDigits, bool plusSign)
{
    std::string out;
    if (exp < 0)
        out += '-';
    else if (plusSign)
        out += '+';
    std::string digits = std::to_string(std::abs(exp)); // integers: no locale involved
    if (int(digits.size()) < minDigits)
        digits.insert(0, std::size_t(minDigits) - digits.size(), '0');
    return out + digits;
}

// "d.ddd" with exactly `significant` digits (mantissa only), from a value
// already rounded to that many.
std::string mantissa(const Decimal &d, int significant)
{
    std::string out(1, d.digits[0]);
    if (significant > 1) {
        out += '.';
        for (int i = 1; i < significant; ++i)
            out += i < int(d.digits.size()) ? d.digits[std::size_t(i)] : '0';
    }
    return out;
}

const char *nonFinite(double v)
{
    if (std::isnan(v))
        return "NAN";
    if (std::isinf(v))
        return v < 0 ? "-INF" : "INF";
    return nullptr;
}

std::string scientific(double v, int significant, int minExpDigits, bool plusSign)
{
    if (const char *nf = nonFinite(v))
        return nf;
    significant = std::clamp(significant, 1, 767);
    Decimal d = shortestDecimal(v);
    if (!shortTextSuffices(v, d, [&](int) { return significant; }))
        d = roundSignificant(exactDecimal(v), significant);
    std::string out = (v < 0 && !d.isZero()) ? "-" : "";
    out += mantissa(d, significant);
    out += 'E';
    out += exponentText(d.isZero() ? 0 : d.exp, minExpDigits, plusSign);
    return out;
}

// Integer digits of d (at least "0"), with thousands separators when sep != 0.
std::string integerDigits(const Decimal &d, char sep)
{
    std::string out;
    const int top = d.isZero() ? 0 : std::max(d.exp, 0);
    for (int p = top; p >= 0; --p) {
        out += d.exp >= 0 || p == 0 ? digitAt(d, p) : '0';
        if (sep && p > 0 && p % 3 == 0)
            out += sep;
    }
    return out;
}

std::string fixedText(const Decimal &d, int decimals, bool negative, char sep)
{
    std::string out = (negative && !d.isZero()) ? "-" : "";
    out += integerDigits(d, sep);
    if (decimals > 0) {
        out += '.';
        for (int p = -1; p >= -decimals; --p)
            out += digitAt(d, p);
    }
    return out;
}

// The general form: the shortest text of up to `precision` significant
// digits, plain for exponents -4..precision-1, else scientific without '+'.
std::string generalText(double v, int precision, int minExpDigits)
{
    if (const char *nf = nonFinite(v))
        return nf;
    const Decimal d = roundSignificant(exactDecimal(v), precision);
    if (d.isZero())
        return "0";
    std::string out = v < 0 ? "-" : "";
    if (d.exp >= -4 && d.exp < precision) {
        const int decimals = std::max(0, int(d.digits.size()) - 1 - d.exp);
        return out + fixedText(d, decimals, false, 0);
    }
    out += mantissa(d, int(d.digits.size()));
    out += 'E';
    out += exponentText(d.exp, minExpDigits, false);
    return out;
}

} // namespace

std::string formatExp(double v, int decimals)
{
    return scientific(v, std::max(decimals, 0) + 1, 3, true);
}

std::string formatExpDigits(double v, int significant)
{
    return scientific(v, std::max(significant, 1), 3, true);
}

std::string formatFixed(double v, int decimals)
{
    if (const char *nf = nonFinite(v))
        return nf;
    decimals = std::clamp(decimals, 0, 767);
    const Decimal shortest = shortestDecimal(v);
    if (shortTextSuffices(v, shortest, [&](int exp) { return exp + 1 + decimals; }))
        return fixedText(shortest, decimals, v < 0, 0);
    return fixedText(roundDecimals(exactDecimal(v), decimals), decimals, v < 0, 0);
}

std::string hexUpper(uint64_t v, int width)
{
    char buf[17];
    auto res = std::to_chars(buf, buf + sizeof buf, v, 16);
    std::string out(buf, res.ptr);
    for (char &c : out)
        if (c >= 'a' && c <= 'f')
            c = char(c - 'a' + 'A');
    if (int(out.size()) < width)
        out.insert(0, std::size_t(std::min(width, 4096)) - out.size(), '0');
    return out;
}

std::string floatToStr(double v) { return generalText(v, 15, 0); }

std::string floatToStrF(double v, FloatFormat format, int precision, int digits, char thousandSep)
{
    if (const char *nf = nonFinite(v))
        return nf;
    precision = std::clamp(precision, 1, 18);
    switch (format) {
    case FloatFormat::General:
        return generalText(v, precision, std::clamp(digits, 0, 4));
    case FloatFormat::Exponent:
        return scientific(v, precision, std::clamp(digits, 0, 4), true);
    case FloatFormat::Fixed:
    case FloatFormat::Number:
    case FloatFormat::Currency: {
        digits = std::clamp(digits, 0, 18);
        const Decimal exact = exactDecimal(v);
        // More integer digits than the precision holds: general notation.
        if (!exact.isZero() && exact.exp >= precision)
            return generalText(v, precision, 0);
        // Rounded to the lesser of precision significant digits and `digits`
        // decimals; the remaining decimals are zeros.
        const Decimal d = roundToDigits(exact, std::min(precision, exact.exp + 1 + digits));
        const char sep = format == FloatFormat::Fixed ? 0 : thousandSep;
        return fixedText(d, digits, v < 0, sep);
    }
    }
    return {};
}

std::string floatToFixedDigits(double v, int precision, int digits, char thousandSep)
{
    if (const char *nf = nonFinite(v))
        return nf;
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);
    const Decimal exact = exactDecimal(v);
    const Decimal d = roundToDigits(exact, std::min(precision, exact.exp + 1 + digits));
    return fixedText(d, digits, v < 0, thousandSep);
}

// ---------------------------------------------------------------------------
// Picture formats

namespace {

struct Picture {
    std::string_view text; // the section in use
    bool scientific = false;
    bool expPlus = false; // "E+": sign always
    char expLetter = 'E';
    int expDigits = 0;
    int intPlaces = 0;  // digit placeholders before the point
    int minInt = 0;     // integer digits always shown
    int fracPlaces = 0; // placeholders behind the point
    int minFrac = 0;    // decimals always shown
    bool thousands = false;
};

// Splits at ';' outside quotes.
std::vector<std::string_view> sections(std::string_view pic)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    char quote = 0;
    for (std::size_t i = 0; i < pic.size(); ++i) {
        const char c = pic[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            out.push_back(pic.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(pic.substr(start));
    return out;
}

Picture analyse(std::string_view s)
{
    Picture p;
    p.text = s;
    bool afterPoint = false;
    bool sawZero = false;
    char quote = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if ((c == 'E' || c == 'e') && i + 1 < s.size() &&
                   (s[i + 1] == '+' || s[i + 1] == '-')) {
            p.scientific = true;
            p.expLetter = c;
            p.expPlus = s[i + 1] == '+';
            std::size_t j = i + 2;
            while (j < s.size() && s[j] == '0')
                ++j;
            p.expDigits = std::min<int>(int(j - i - 2), 4);
            break;
        } else if (c == '.' && !afterPoint) {
            afterPoint = true;
        } else if (c == ',' && !afterPoint) {
            p.thousands = true;
        } else if (c == '0' || c == '#') {
            if (afterPoint) {
                ++p.fracPlaces;
                if (c == '0')
                    p.minFrac = p.fracPlaces;
            } else {
                ++p.intPlaces;
                if (c == '0')
                    sawZero = true;
                if (sawZero)
                    ++p.minInt;
            }
        }
    }
    return p;
}

// Writes the section with the digits of d (already rounded); exp10 is the
// exponent for scientific sections.
std::string render(const Picture &p, const Decimal &d, bool negative, int exp10, char sep)
{
    // Integer digits as a string, padded to the shown minimum.
    std::string intDigits;
    if (!d.isZero() && d.exp >= 0)
        for (int q = d.exp; q >= 0; --q)
            intDigits += digitAt(d, q);
    if (int(intDigits.size()) < p.minInt)
        intDigits.insert(0, std::size_t(p.minInt) - intDigits.size(), '0');
    // Decimals shown: the required ones, more while non-zero digits follow.
    int fracShown = p.minFrac;
    for (int k = p.fracPlaces; k > p.minFrac; --k)
        if (digitAt(d, -k) != '0') {
            fracShown = k;
            break;
        }

    std::string out;
    const int L = int(intDigits.size());
    int intSeen = 0, fracSeen = 0;
    bool afterPoint = false, signDone = !negative, expDone = false;
    char quote = 0;
    auto emitInt = [&](int idx) {
        out += intDigits[std::size_t(idx)];
        const int placeFromRight = L - 1 - idx;
        if (p.thousands && sep && placeFromRight > 0 && placeFromRight % 3 == 0)
            out += sep;
    };
    for (std::size_t i = 0; i < p.text.size(); ++i) {
        const char c = p.text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                out += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        if (expDone) {
            out += c; // behind the exponent everything is literal
            continue;
        }
        if (p.scientific && (c == 'E' || c == 'e') && i + 1 < p.text.size() &&
            (p.text[i + 1] == '+' || p.text[i + 1] == '-')) {
            expDone = true;
            out += p.expLetter;
            out += exponentText(exp10, p.expDigits, p.expPlus);
            std::size_t j = i + 2;
            while (j < p.text.size() && p.text[j] == '0')
                ++j;
            i = j - 1;
            continue;
        }
        if (c == '0' || c == '#') {
            if (!signDone) {
                out += '-';
                signDone = true;
            }
            if (!afterPoint) {
                // The first placeholder takes every digit beyond the places.
                const int j = p.intPlaces - 1 - intSeen; // place from the right
                if (intSeen == 0)
                    for (int idx = 0; idx < L - p.intPlaces; ++idx)
                        emitInt(idx);
                const int idx = L - 1 - j;
                if (idx >= 0 && idx < L)
                    emitInt(idx);
                ++intSeen;
            } else {
                ++fracSeen;
                if (fracSeen <= fracShown)
                    out += digitAt(d, -fracSeen);
            }
            continue;
        }
        if (c == '.' && !afterPoint) {
            afterPoint = true;
            if (intSeen == 0 && p.intPlaces == 0) {
                if (!signDone) {
                    out += '-';
                    signDone = true;
                }
                for (int idx = 0; idx < L; ++idx)
                    emitInt(idx);
            }
            if (fracShown > 0)
                out += '.';
            continue;
        }
        if (c == ',' && !afterPoint)
            continue;
        out += c;
    }
    if (!signDone)
        out.insert(0, 1, '-');
    return out;
}

} // namespace

std::string formatFloat(std::string_view picture, double v, char thousandSep)
{
    if (const char *nf = nonFinite(v))
        return nf;
    const auto secs = sections(picture);
    if (picture.empty() || secs.empty())
        return floatToStr(v);
    // Values are rounded once, to the picture's places but to no more than 15
    // significant digits (as the general form).
    const Decimal exact = exactDecimal(v);

    auto layout = [&](std::string_view text, Decimal &d, int &exp10) {
        Picture p = analyse(text);
        exp10 = 0;
        if (p.scientific) {
            const int intDigits = std::max(p.intPlaces, 1);
            const int significant = intDigits + p.fracPlaces;
            d = roundSignificant(exact, std::min(significant, 15));
            if (!d.isZero()) {
                exp10 = d.exp - (intDigits - 1);
                d.exp = intDigits - 1;
            }
            p.minInt = std::max(p.minInt, 1);
        } else {
            d = exact.isZero() ? exact
                               : roundToDigits(exact, std::min(15, exact.exp + 1 + p.fracPlaces));
        }
        return p;
    };

    Decimal d;
    int exp10 = 0;
    Picture p = layout(secs[0], d, exp10);
    bool negative = v < 0;
    if (negative && secs.size() >= 2 && !secs[1].empty()) {
        p = layout(secs[1], d, exp10);
        negative = false; // the negative section carries its own sign
    }
    if (d.isZero() && secs.size() >= 3 && !secs[2].empty()) {
        p = layout(secs[2], d, exp10);
        negative = false;
    }
    if (d.isZero())
        negative = false;
    return render(p, d, negative, exp10, thousandSep);
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Sign, then "$" / "0x" hex or decimal digits; hex may use all 64 bits.
bool parseInteger(std::string_view text, int64_t &out, bool allowHex)
{
    std::string_view s = trimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty())
        return false;
    if (allowHex &&
        (s.front() == '$' || (s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')))) {
        s.remove_prefix(s.front() == '$' ? 1 : 2);
        uint64_t u;
        if (!parseHex(s, u))
            return false;
        const int64_t v = static_cast<int64_t>(u);
        out = negative ? int64_t(0 - u) : v;
        return true;
    }
    if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    uint64_t u;
    auto res = std::from_chars(s.data(), s.data() + s.size(), u);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        return false;
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    if (u > limit)
        return false;
    out = negative ? int64_t(0 - u) : int64_t(u);
    return true;
}

// Rough decimal magnitude of a checked number text: the power of ten of its
// first significant digit plus one (enough to tell overflow from underflow).
long magnitude(std::string_view body)
{
    long intDigits = 0, leadingFracZeros = 0;
    bool significant = false, afterPoint = false;
    std::size_t i = 0;
    for (; i < body.size() && body[i] != 'e' && body[i] != 'E'; ++i) {
        const char c = body[i];
        if (c == '.') {
            afterPoint = true;
        } else if (!afterPoint) {
            if (c != '0' || significant) {
                significant = true;
                ++intDigits;
            }
        } else if (!significant) {
            if (c == '0')
                ++leadingFracZeros;
            else
                significant = true;
        }
    }
    long exp = 0;
    if (i < body.size()) {
        std::string_view e = body.substr(i + 1);
        const bool neg = !e.empty() && e.front() == '-';
        if (!e.empty() && (e.front() == '+' || e.front() == '-'))
            e.remove_prefix(1);
        for (char c : e)
            exp = std::min(exp * 10 + (c - '0'), 100000L);
        if (neg)
            exp = -exp;
    }
    return (intDigits > 0 ? intDigits : -leadingFracZeros) + exp;
}

} // namespace

bool parseHex(std::string_view text, uint64_t &out)
{
    if (text.empty() || text.size() > 16 || !std::all_of(text.begin(), text.end(), isHexDigit))
        return false;
    uint64_t v;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size())
        return false;
    out = v;
    return true;
}

bool parseInt(std::string_view text, int64_t &out) { return parseInteger(text, out, true); }

bool parseInt32(std::string_view text, int32_t &out)
{
    int64_t v;
    const std::string_view s = trimBlanks(text);
    const bool hex = s.find_first_of("$xX") != std::string_view::npos;
    if (!parseInteger(s, v, true))
        return false;
    if (hex) {
        // Hex texts name 32-bit patterns: "$FFFFFFFF" is -1.
        if (v < -int64_t(0xFFFFFFFF) || v > int64_t(0xFFFFFFFF))
            return false;
        out = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    out = int32_t(v);
    return true;
}

bool parseDouble(std::string_view text, double &out)
{
    std::string_view s = trimBlanks(text);
    std::string_view body = s;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (!body.empty() && body.front() == '$') {
        int64_t v;
        if (!parseInteger(s, v, true))
            return false;
        out = double(v);
        return true;
    }
    // Digits, optional '.' and digits (at least one digit in all), optional
    // exponent with optional sign and at least one digit.
    std::size_t i = 0, mantDigits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9')
        ++i, ++mantDigits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9')
            ++i, ++mantDigits;
    }
    if (mantDigits == 0)
        return false;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    if (i != body.size())
        return false;
    double v = 0;
    auto res = std::from_chars(body.data(), body.data() + body.size(), v);
    if (res.ptr != body.data() + body.size())
        return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as 0; overflow is an error.
        if (magnitude(body) > 0)
            return false;
        v = 0;
    } else if (res.ec != std::errc()) {
        return false;
    }
    out = negative ? -v : v;
    return true;
}

} // namespace base

// ---------------------------------------------------------------------------
// Format texts from outside

namespace base {
namespace {

constexpr int kMaxField = 4096;

struct Spec {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    int width = -1;
    int precision = -1;
    char conv = 0;
};

// Negative integers in hexadecimal, octal or unsigned form take the 32-bit
// pattern when they fit 32 bits (the width of the original's integers).
uint64_t asUnsigned(int64_t v)
{
    if (v < 0 && v >= std::numeric_limits<int32_t>::min())
        return uint64_t(uint32_t(int32_t(v)));
    return uint64_t(v);
}

std::string pad(std::string body, const Spec &s, bool numeric)
{
    if (s.width <= int(body.size()))
        return body;
    const std::size_t fill = std::size_t(s.width) - body.size();
    if (s.left)
        return body + std::string(fill, ' ');
    if (numeric && s.zero) {
        // Zeros go between the sign or "0X" prefix and the digits.
        std::size_t at = 0;
        if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' '))
            at = 1;
        if (body.size() >= at + 2 && body[at] == '0' &&
            (body[at + 1] == 'x' || body[at + 1] == 'X'))
            at += 2;
        if (body.find_first_of("NI", at) == std::string::npos) // not NAN / INF
            return body.insert(at, fill, '0');
    }
    return std::string(fill, ' ') + body;
}

std::string signed_(std::string digits, bool negative, const Spec &s)
{
    if (negative)
        return "-" + digits;
    if (s.plus)
        return "+" + digits;
    if (s.space)
        return " " + digits;
    return digits;
}

const char *kindName(const FormatArg &a)
{
    switch (a.value.index()) {
    case 0:
        return "an integer";
    case 1:
        return "a floating-point number";
    default:
        return "a text";
    }
}

} // namespace

std::string safeFormat(std::string_view fmt, std::span<const FormatArg> args, std::string *error,
                       const FormatOptions &options)
{
    std::string out;
    std::size_t next = 0; // next argument
    auto fail = [&](std::size_t pos, const std::string &why) {
        if (error)
            *error = "format error at position " + std::to_string(pos + 1) + ": " + why;
        return std::string();
    };
    if (error)
        error->clear();

    for (std::size_t i = 0; i < fmt.size(); ++i) {
        const char c = fmt[i];
        if (c != '%') {
            out += c;
            continue;
        }
        const std::size_t start = i;
        if (++i >= fmt.size())
            return fail(start, "'%' at the end of the text");
        if (fmt[i] == '%') {
            out += '%';
            continue;
        }
        Spec s;
        // Argument index "n:".
        {
            std::size_t j = i;
            while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9')
                ++j;
            if (j > i && j < fmt.size() && fmt[j] == ':') {
                int idx = 0;
                std::from_chars(fmt.data() + i, fmt.data() + j, idx);
                if (j - i > 4)
                    return fail(start, "argument index too large");
                next = std::size_t(idx);
                i = j + 1;
            }
        }
        for (; i < fmt.size(); ++i) {
            const char f = fmt[i];
            if (f == '-')
                s.left = true;
            else if (f == '+')
                s.plus = true;
            else if (f == ' ')
                s.space = true;
            else if (f == '0')
                s.zero = true;
            else if (f == '#')
                s.alt = true;
            else
                break;
        }
        // Width and precision: digits or '*' (taken from an integer argument).
        auto number = [&](int &value) -> bool {
            if (i < fmt.size() && fmt[i] == '*') {
                ++i;
                if (next >= args.size() || args[next].value.index() != 0)
                    return false;
                const int64_t v = std::get<int64_t>(args[next++].value);
                value = int(std::clamp<int64_t>(v, -kMaxField - 1, kMaxField + 1));
                return true;
            }
            const std::size_t j0 = i;
            int64_t v = 0;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                v = std::min<int64_t>(v * 10 + (fmt[i] - '0'), kMaxField + 1);
                ++i;
            }
            if (i > j0)
                value = int(v);
            return true;
        };
        if (!number(s.width))
            return fail(start, "'*' width needs an integer argument");
        if (s.width < -1) { // negative '*' width: left-justified, as C does
            s.left = true;
            s.width = -s.width;
        }
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            s.precision = 0;
            if (!number(s.precision))
                return fail(start, "'*' precision needs an integer argument");
            if (s.precision < 0)
                s.precision = -1;
        }
        if (s.width > kMaxField || s.precision > kMaxField)
            return fail(start, "width or precision above 4096");
        // Length modifiers carry no meaning here.
        while (i < fmt.size() && std::strchr("hlLqjzt", fmt[i]))
            ++i;
        if (i + 2 < fmt.size() && fmt[i] == 'I' &&
            ((fmt[i + 1] == '6' && fmt[i + 2] == '4') || (fmt[i + 1] == '3' && fmt[i + 2] == '2')))
            i += 3;
        if (i >= fmt.size())
            return fail(start, "incomplete format specifier");
        s.conv = fmt[i];
        const char conv = char(s.conv >= 'A' && s.conv <= 'Z' ? s.conv + 32 : s.conv);
        if (!std::strchr("diuxoefgnmsc", conv))
            return fail(start, std::string("unknown conversion '") + s.conv + "'");
        if (next >= args.size())
            return fail(start, "missing argument for \"" +
                                   std::string(fmt.substr(start, i + 1 - start)) + "\"");
        const FormatArg &arg = args[next++];
        const std::string specText(fmt.substr(start, i + 1 - start));
        auto mismatch = [&] {
            return fail(start, "\"" + specText + "\" does not take " + kindName(arg));
        };

        switch (conv) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'o': {
            if (arg.value.index() != 0)
                return mismatch();
            const int64_t v = std::get<int64_t>(arg.value);
            std::string digits;
            bool negative = false;
            if (conv == 'd' || conv == 'i') {
                negative = v < 0;
                const uint64_t mag = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
                digits = std::to_string(mag);
            } else if (conv == 'u') {
                digits = std::to_string(asUnsigned(v));
            } else if (conv == 'x') {
                digits = hexUpper(asUnsigned(v));
            } else {
                char buf[24];
                auto r = std::to_chars(buf, buf + sizeof buf, asUnsigned(v), 8);
                digits.assign(buf, r.ptr);
            }
            if (s.precision >= 0) {
                if (s.precision == 0 && v == 0)
                    digits.clear();
                else if (int(digits.size()) < s.precision)
                    digits.insert(0, std::size_t(s.precision) - digits.size(), '0');
            }
            if (s.alt && v != 0 && conv == 'x')
                digits.insert(0, s.conv == 'X' ? "0X" : "0x");
            if (s.alt && conv == 'o' && (digits.empty() || digits[0] != '0'))
                digits.insert(digits.begin(), '0');
            Spec p = s;
            if (s.precision >= 0)
                p.zero = false; // precision given: blanks, as printf
            out += pad(signed_(digits, negative, s), p, true);
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            double v;
            if (arg.value.index() == 0)
                v = double(std::get<int64_t>(arg.value));
            else if (arg.value.index() == 1)
                v = std::get<double>(arg.value);
            else
                return mismatch();
            const bool significant = options.exp == ExpStyle::Significant;
            std::string text;
            if (conv == 'e') {
                const int prec = s.precision >= 0 ? s.precision : (significant ? 15 : 6);
                text = significant ? formatExpDigits(std::fabs(v), prec)
                                   : formatExp(std::fabs(v), prec);
            } else if (conv == 'f') {
                text = formatFixed(std::fabs(v),
                                   s.precision >= 0 ? s.precision : options.defaultFixedDecimals);
            } else if (conv == 'g') {
                const int prec = s.precision > 0 ? s.precision : (significant ? 15 : 6);
                // As the general form, with at least three exponent digits.
                text = generalText(std::fabs(v), std::min(prec, 18), 3);
            } else {
                const int prec = s.precision >= 0 ? s.precision : 2;
                text = floatToStrF(std::fabs(v), FloatFormat::Number, 18, std::min(prec, 18),
                                   options.thousandSep);
            }
            // Sign from the text's value: "-0.00" is not written.
            const bool negative = v < 0 && text.find_first_of("123456789I") != std::string::npos;
            out += pad(signed_(text, negative, s), s, std::isfinite(v));
            break;
        }
        case 's': {
            if (arg.value.index() != 2)
                return mismatch();
            std::string text = std::get<std::string>(arg.value);
            if (s.precision >= 0 && int(text.size()) > s.precision)
                text.resize(std::size_t(s.precision));
            out += pad(std::move(text), s, false);
            break;
        }
        case 'c': {
            std::string ch;
            if (arg.value.index() == 0)
                ch = char(std::get<int64_t>(arg.value) & 0xFF);
            else if (arg.value.index() == 2)
                ch = std::get<std::string>(arg.value).substr(0, 1);
            else
                return mismatch();
            out += pad(std::move(ch), s, false);
            break;
        }
        }
    }
    return out;
}

} // namespace base

namespace base {

int cVsnprintf(char *buffer, size_t size, const char *format, va_list args)
{
    InClassicLocale c;
    return std::vsnprintf(buffer, size, format, args);
}

int cSnprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = cVsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

std::string cFormat(const char *format, ...)
{
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = cVsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n > 0) {
        text.resize(static_cast<size_t>(n));
        cVsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

int cFprintf(FILE *file, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    InClassicLocale c;
    const int n = std::vfprintf(file, format, args);
    va_end(args);
    return n;
}

int cPrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    InClassicLocale c;
    const int n = std::vprintf(format, args);
    va_end(args);
    return n;
}

double cStrtod(const char *text, char **end)
{
    return ::strtod_l(text, end, InClassicLocale::classic());
}

} // namespace base
