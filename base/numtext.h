// Number text exactly as the system writes and reads it. Every function here
// uses '.' as decimal separator and never consults the process locale.
#pragma once

#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace base {

// Scientific notation with `decimals` digits behind the point, an upper-case
// 'E', the exponent's sign and at least three exponent digits:
// formatExp(2.5, 10) == "2.5000000000E+000". (The form of "%.10e" in the
// core library's files.)
std::string formatExp(double v, int decimals);

// Scientific notation with `significant` digits in all (at least 1): one
// digit, the point, significant - 1 digits, 'E', sign, at least three
// exponent digits: formatExpDigits(1234.5, 6) == "1.23450E+003". (The form of
// an e conversion of precision N in procedure and form texts.)
std::string formatExpDigits(double v, int significant);

// Fixed notation with `decimals` digits behind the point ("%.2f"), rounded
// half away from zero on the exact binary value as printf does.
std::string formatFixed(double v, int decimals);

namespace detail {

// The decimal digits of 0..999 without leading zeros in d[0..2] and their
// number in d[3].
struct DecimalTriple {
    char d[4];
};
constexpr std::array<DecimalTriple, 1000> decimalTriples()
{
    std::array<DecimalTriple, 1000> t{};
    for (int v = 0; v < 1000; ++v) {
        const int n = v < 10 ? 1 : v < 100 ? 2 : 3;
        for (int k = n - 1, x = v; k >= 0; --k, x /= 10)
            t[size_t(v)].d[k] = static_cast<char>('0' + x % 10);
        t[size_t(v)].d[3] = static_cast<char>(n);
    }
    return t;
}
inline constexpr std::array<DecimalTriple, 1000> kDecimalTriples = decimalTriples();

// The same digits followed by a separator in c[0..3], the length of both in
// c[7]: a value's text is one 4-byte copy.
struct DecimalTripleThen {
    char c[8];
};
template <char Separator>
constexpr std::array<DecimalTripleThen, 1000> decimalTriplesThen()
{
    std::array<DecimalTripleThen, 1000> t{};
    for (size_t v = 0; v < 1000; ++v) {
        const DecimalTriple &d = kDecimalTriples[v];
        const int n = d.d[3];
        for (int k = 0; k < n; ++k)
            t[v].c[k] = d.d[k];
        t[v].c[n] = Separator;
        t[v].c[7] = static_cast<char>(n + 1);
    }
    return t;
}
template <char Separator>
inline constexpr std::array<DecimalTripleThen, 1000>
    kDecimalTriplesThen = decimalTriplesThen<Separator>();

} // namespace detail

// An int32 as decimal text at p, as std::to_string writes it (at most 11
// characters); returns the end. The caller gives room for 11 characters:
// values below 1,000 (most counts of a spectrum) are written as four bytes
// from a table, the digits first; values of four digits from a table of
// digit pairs.
inline char *putDecimal(char *p, int32_t v)
{
    if (static_cast<uint32_t>(v) < 1000) {
        const detail::DecimalTriple &t = detail::kDecimalTriples[static_cast<size_t>(v)];
        std::memcpy(p, t.d, 4);
        return p + t.d[3];
    }
    // static: a table local to the function would be built on the stack at
    // every call.
    static constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324"
                                          "25262728293031323334353637383940414243444546474849"
                                          "50515253545556575859606162636465666768697071727374"
                                          "75767778798081828384858687888990919293949596979899";
    if (v >= 0 && v < 10000) {
        const auto u = static_cast<uint32_t>(v);
        std::memcpy(p, kDigitPairs + 2 * (u / 100), 2);
        std::memcpy(p + 2, kDigitPairs + 2 * (u % 100), 2);
        return p + 4;
    }
    return std::to_chars(p, p + 11, v).ptr;
}

// putDecimal followed by Separator; returns the end. The caller gives room
// for 12 characters: a value below 1,000 is one 4-byte store from a table
// (the bytes behind the end are left undefined), so that a run of counts
// costs a load, a store and an addition each.
template <char Separator>
inline char *putDecimalThen(char *p, int32_t v)
{
    if (static_cast<uint32_t>(v) < 1000) {
        const detail::DecimalTripleThen &t =
            detail::kDecimalTriplesThen<Separator>[static_cast<size_t>(v)];
        std::memcpy(p, t.c, 4);
        return p + t.c[7];
    }
    p = putDecimal(p, v);
    *p = Separator;
    return p + 1;
}

// Eight values v[0..7] as putDecimalThen writes each; the caller gives room
// for 96 characters.
template <char Separator>
inline char *putEightDecimalsThen(char *p, const int32_t *v)
{
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
        p = putDecimalThen<Separator>(p, v[k]);
    return p;
}

namespace detail {

// Writes the whole blocks of sixteen of v[0..n-1] at p in vectors, where the
// processor has them (and within limitDecimalVectors), as the two functions
// below write them (lines: each block two lines of eight), and moves p on;
// answers how many values it wrote (0 without the vectors).
size_t putDecimalBlocks(char *&p, const int32_t *v, size_t n, char separator, bool lines);

} // namespace detail

// A run of n values v[0..n-1], each as putDecimalThen writes it (digits and
// Separator); returns the end. The caller gives room for 12 * n + 64
// characters (the bytes behind the end are left undefined). Where the
// processor has AVX-512 byte compression, sixteen values at a time.
template <char Separator>
inline char *putDecimalsThen(char *p, const int32_t *v, size_t n)
{
    size_t i = detail::putDecimalBlocks(p, v, n, Separator, false);
    for (; i + 8 <= n; i += 8)
        p = putEightDecimalsThen<Separator>(p, v + i);
    for (; i < n; ++i)
        p = putDecimalThen<Separator>(p, v[i]);
    return p;
}

// Lines of eight values v[0..8 * lines - 1]: as putDecimalsThen writes them,
// but the eighth value of each line ends with "\r\n" in place of Separator.
// The caller gives room for 97 * lines + 64 characters.
template <char Separator>
inline char *putDecimalLinesThen(char *p, const int32_t *v, size_t lines)
{
    size_t l = detail::putDecimalBlocks(p, v, 8 * lines, Separator, true) / 8;
    for (; l < lines; ++l) {
        p = putEightDecimalsThen<Separator>(p, v + 8 * l);
        p[-1] = '\r';
        *p++ = '\n';
    }
    return p;
}

// The widest run formatting the processor allows: 1 with AVX-512 byte
// compression, else 0. limitDecimalVectors(0) keeps runs on the portable
// loops (tests run both), limitDecimalVectors(1) lifts the limit.
int decimalVectors();
void limitDecimalVectors(int level);

// Upper-case hexadecimal digits, zero-padded to at least width digits.
std::string hexUpper(uint64_t v, int width = 0);

// The general form with up to 15 significant digits: the shortest text that
// shows the value rounded to 15 digits; plain notation for exponents from -5
// to 14, else "1.5E20" / "1E-6" (no '+', no padding). NaN "NAN", infinities
// "INF" and "-INF".
std::string floatToStr(double v);

enum class FloatFormat { General, Exponent, Fixed, Number, Currency };

// The five classic float formats:
//  General  shortest of up to `precision` significant digits (as floatToStr,
//           `digits` the minimum exponent digits in scientific notation);
//  Exponent "-d.ddd...E+ddd" with `precision` significant digits, at least
//           `digits` (0..4) exponent digits;
//  Fixed    `digits` decimals; values of `precision` or more integer digits
//           fall back to Exponent-like general notation;
//  Number   as Fixed with thousands separated by thousandSep;
//  Currency as Number (no currency sign; '.' decimals).
// precision is taken in 1..18 (default 15), digits in 0..18.
std::string floatToStrF(double v, FloatFormat format, int precision, int digits,
                        char thousandSep = ' ');

// `digits` decimals, as Fixed (thousandSep 0) or Number, but without the
// fall-back to general notation: every integer digit is written, those past
// `precision` significant ones as zeros (1E15 with precision 15 and no
// decimals: "1000000000000000").
std::string floatToFixedDigits(double v, int precision, int digits, char thousandSep);

// Picture formats: '0' digit or zero, '#' digit or nothing, '.' decimal
// point, ',' anywhere left of the point: thousands separated by thousandSep,
// "E+" "E-" "e+" "e-" scientific with the exponent padded to the number of
// '0' after it ("0.000E+00" -> "1.235E+03"), quoted text and other characters
// copied, ';' sections for positive;negative;zero. The value is rounded once,
// on its exact binary value, to the shown places but to at most 15
// significant digits; an exact half rounds away from zero.
// formatFloat("0.###", 1.5) == "1.5"; formatFloat("0.000", 2) == "2.000".
std::string formatFloat(std::string_view picture, double v, char thousandSep = ' ');

// Reads a floating-point number: optional blanks, sign, digits with '.' as
// decimal point, optional exponent "E[+-]ddd", optional blanks; the whole text
// must be used. "$" + hex digits reads as a hexadecimal integer. ',' is never
// a decimal point. Returns false and leaves out untouched on any other text,
// including an empty one and "NAN"/"INF" texts.
bool parseDouble(std::string_view text, double &out);

// Reads an integer: optional blanks, sign, decimal digits, or "$" / "0x" /
// "0X" + hex digits; optional trailing blanks; the whole text must be used.
// False on overflow or any other text (out untouched).
bool parseInt(std::string_view text, int64_t &out);
// Same, false when the value lies outside int32.
bool parseInt32(std::string_view text, int32_t &out);

// Reads hexadecimal digits only (either case, no prefix, no blanks).
bool parseHex(std::string_view text, uint64_t &out);

// printf and strtod in the "C" locale, whatever the process locale is: '.'
// as decimal point, no digit grouping. A Qt program takes its locale from the
// environment, so the C library's own functions would write "10,250" under a
// German one; every number the system writes or reads with a C format (files,
// protocols, procedure variables, traces) goes through these instead.
int cSnprintf(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int cVsnprintf(char *buffer, size_t size, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));
// The whole text, however long.
std::string cFormat(const char *format, ...) __attribute__((format(printf, 1, 2)));
int cFprintf(FILE *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
int cPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
double cStrtod(const char *text, char **end);

// One argument of safeFormat.
struct FormatArg {
    std::variant<int64_t, double, std::string> value;

    FormatArg(int v) : value(int64_t(v)) {}
    FormatArg(unsigned v) : value(int64_t(v)) {}
    FormatArg(long v) : value(int64_t(v)) {}
    FormatArg(long long v) : value(int64_t(v)) {}
    FormatArg(unsigned long v) : value(int64_t(v)) {}
    FormatArg(unsigned long long v) : value(int64_t(v)) {}
    FormatArg(double v) : value(v) {}
    FormatArg(std::string v) : value(std::move(v)) {}
    FormatArg(std::string_view v) : value(std::string(v)) {}
    FormatArg(const char *v) : value(std::string(v ? v : "")) {}
};

enum class ExpStyle {
    Significant, // e precision = significant digits (procedures, forms)
    Decimals,    // e precision = digits behind the point, C style
};

struct FormatOptions {
    ExpStyle exp = ExpStyle::Significant;
    // Decimals of an f conversion without precision (2 in procedures and
    // forms, 6 in C style).
    int defaultFixedDecimals = 2;
    char thousandSep = ' ';
};

// Formats a printf-like format text that may come from outside (procedures,
// settings, files). Specifiers: "%" [index ":"] [flags "-+ 0#"] [width|*]
// ["." precision|*] [length "h" "l" "ll" "L" "I64" ignored] conversion:
//   d i u      integer (double arguments are refused);
//   x X        upper-case hexadecimal (precision = minimum digits);
//   e E f g G n m   floating point ('.' decimals; e: "1.23450E+003"; g: the
//              general form with 15 (or precision) digits and exponents such
//              as "E-007"; n with thousands separators; m as n); integer
//              arguments are widened;
//   s          text (precision = maximum characters); numbers are refused;
//   c          one character from an integer or the first of a text;
//   %          a percent sign.
// Each specifier is checked against its argument. On any mismatch, missing
// argument, unknown conversion, or a width or precision above 4096 the result
// is empty and *error (when given) says what and where; nothing from the text
// ever reaches printf. Surplus arguments are ignored.
std::string safeFormat(std::string_view fmt, std::span<const FormatArg> args,
                       std::string *error = nullptr, const FormatOptions &options = {});

// Convenience for a fixed list of arguments.
inline std::string safeFormat(std::string_view fmt, std::initializer_list<FormatArg> args,
                              std::string *error = nullptr, const FormatOptions &options = {})
{
    return safeFormat(fmt, std::span<const FormatArg>(args.begin(), args.size()), error, options);
}

} // namespace base
