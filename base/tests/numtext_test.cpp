#include "base/numtext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

using namespace base;

namespace {

struct ExpCase {
    double v;
    int n;
    const char *text;
};

TEST(NumText, ExponentWithDecimals)
{
    const ExpCase cases[] = {
        {.v = 2.5, .n = 10, .text = "2.5000000000E+000"},
        {.v = 0.0, .n = 10, .text = "0.0000000000E+000"},
        {.v = -1234.5, .n = 3, .text = "-1.235E+003"}, // half away from zero
        {.v = 1e-300, .n = 2, .text = "1.00E-300"},
        {.v = 9.9999, .n = 2, .text = "1.00E+001"}, // carry into the exponent
        {.v = 1.5, .n = 0, .text = "2E+000"},
        {.v = 1e100, .n = 1, .text = "1.0E+100"},
        {.v = -0.0, .n = 1, .text = "0.0E+000"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatExp(c.v, c.n), c.text) << c.v << " " << c.n;
}

TEST(NumText, ExponentWithSignificantDigits)
{
    const ExpCase cases[] = {
        {.v = 1234.5, .n = 6, .text = "1.23450E+003"},
        {.v = 1.5, .n = 4, .text = "1.500E+000"},
        {.v = 2.5, .n = 4, .text = "2.500E+000"},
        {.v = 0.0, .n = 3, .text = "0.00E+000"},
        {.v = 1234.5, .n = 3, .text = "1.23E+003"},
        {.v = 0.000123456, .n = 2, .text = "1.2E-004"},
        {.v = 5.0, .n = 1, .text = "5E+000"},
        {.v = 5.0, .n = 0, .text = "5E+000"}, // at least one digit
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatExpDigits(c.v, c.n), c.text) << c.v << " " << c.n;
}

TEST(NumText, NonFiniteValuesHaveFixedTexts)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(formatExp(nan, 3), "NAN");
    EXPECT_EQ(formatExpDigits(-inf, 3), "-INF");
    EXPECT_EQ(floatToStr(inf), "INF");
    EXPECT_EQ(formatFloat("0.00", nan), "NAN");
}

// Random doubles of every magnitude, with full mantissas (so that no exact
// decimal ties occur), against the standard library's correctly rounded
// conversions.
std::vector<double> randomDoubles()
{
    std::mt19937_64 gen(20240305);
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    std::uniform_int_distribution<int> exp10(-300, 300);
    std::vector<double> out;
    for (int i = 0; i < 2000; ++i) {
        const double v = mant(gen) * std::pow(10.0, exp10(gen));
        out.push_back(i % 2 ? -v : v);
    }
    for (double v : {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                     std::numeric_limits<double>::max(), 9007199254740993.0, 0.1, 123456789.125})
        out.push_back(v);
    return out;
}

std::string stdScientific(double v, int decimals)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, decimals);
    std::string s(buf, r.ptr);
    // "1.5e+07" -> "1.5E+007"
    const auto e = s.find('e');
    std::string exp = s.substr(e + 2);
    while (exp.size() < 3)
        exp.insert(0, "0");
    return s.substr(0, e) + "E" + s[e + 1] + exp;
}

TEST(NumText, RandomValuesMatchCorrectRoundingAndReadBack)
{
    for (double v : randomDoubles()) {
        for (int decimals : {0, 3, 9, 14}) {
            ASSERT_EQ(formatExp(v, decimals), stdScientific(v, decimals)) << v;
            ASSERT_EQ(formatExpDigits(v, decimals + 1), stdScientific(v, decimals)) << v;
        }
        double back = 0;
        ASSERT_TRUE(parseDouble(formatExpDigits(v, 17), back));
        ASSERT_EQ(back, v);
        // The general form carries 15 significant digits (the largest
        // doubles round beyond the range and don't read back).
        if (std::fabs(v) > 1.7976931348623e308)
            continue;
        ASSERT_TRUE(parseDouble(floatToStr(v), back)) << floatToStr(v);
        double expect = 0;
        ASSERT_TRUE(parseDouble(stdScientific(v, 14), expect));
        ASSERT_EQ(back, expect) << floatToStr(v);
    }
}

// The exact value of |v|: its integer digits, then 1,100 decimals (every
// double ends within them).
std::string exactText(double v)
{
    std::vector<char> buf(1500);
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v),
                                 std::chars_format::fixed, 1100);
    return {buf.data(), r.ptr};
}

// digits cut to their first keep, rounded half away from zero (the result
// may gain a leading digit).
std::string roundDigitsAt(std::string digits, size_t keep)
{
    const bool up = keep < digits.size() && digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
        size_t i = keep;
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0)
            digits.insert(0, "1");
        else
            ++digits[i - 1];
    }
    return digits;
}

// What formatFixed must give, from the exact value.
std::string exactFixed(double v, int decimals)
{
    const std::string t = exactText(v);
    const size_t point = t.find('.');
    const std::string r =
        roundDigitsAt(t.substr(0, point) + t.substr(point + 1), point + size_t(decimals));
    const size_t integer = r.size() - size_t(decimals);
    std::string out = r.substr(0, integer);
    out.erase(0, std::min(out.find_first_not_of('0'), out.size() - 1));
    if (decimals > 0)
        out += "." + r.substr(integer);
    const bool zero = r.find_first_not_of('0') == std::string::npos;
    return (v < 0 && !zero ? "-" : "") + out;
}

// What formatExp must give, from the exact value.
std::string exactExp(double v, int decimals)
{
    const std::string t = exactText(v);
    const size_t point = t.find('.');
    const std::string all = t.substr(0, point) + t.substr(point + 1);
    const size_t first = all.find_first_not_of('0');
    const size_t significant = size_t(decimals) + 1;
    std::string m(significant, '0');
    int exp = 0;
    if (first != std::string::npos) {
        exp = int(point) - 1 - int(first);
        m = roundDigitsAt(all.substr(first), significant);
        if (m.size() > significant) {
            m.resize(significant);
            ++exp;
        }
    }
    std::string e = std::to_string(std::abs(exp));
    e.insert(0, e.size() < 3 ? 3 - e.size() : 0, '0');
    std::string out = (v < 0 && first != std::string::npos ? "-" : "") + m.substr(0, 1);
    if (significant > 1)
        out += "." + m.substr(1);
    return out + "E" + (exp < 0 ? "-" : "+") + e;
}

// Fixed and scientific texts round half away from zero on the exact value at
// every place: exact decimal ties (binary fractions), their neighbours one
// unit away, values whose deciding digit is followed by long runs of 0 or 9,
// and random values of full precision.
TEST(NumText, FixedAndExponentRoundTheExactValueHalfAwayFromZero)
{
    // Ties, values just off a tie in decimal, large exact integers, small values.
    std::vector<double> values{0.125, 0.375, 2.5, 1.5, 0.5, 1.0625, 999.5, 9.5};
    values.insert(values.end(), {99.995, 0.045, 1.005, 0.1, 0.7});
    values.insert(values.end(), {1e22, 123456789012345678.0, 4503599627370495.5});
    values.insert(values.end(), {1e-7, 5e-5, 9.9999999999999995e-8});
    // Short texts around 15 and 16 significant digits, and one of 17.
    values.insert(values.end(), {1234.5678, 0.3, 123456789012.345, 1234567890123.45,
                                 12345678901234.5, 123456789012345.6, 0.1 + 0.2, 1e15, 1e16,
                                 999999999999999.9, 0.30000000000000004});
    // Subnormal values carry fewer binary places than their short texts suggest.
    values.insert(values.end(), {4.9406564584124654e-324, 1e-310, 2.5e-320});
    for (int n = 1; n <= 60; ++n) {
        const double tie = std::ldexp(1.0, -n);
        values.push_back(tie);
        values.push_back(3 * tie);
        values.push_back(1 + tie);
        values.push_back(std::nextafter(tie, 0.0));
        values.push_back(std::nextafter(tie, 1.0));
    }
    std::mt19937_64 gen(77);
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    std::uniform_int_distribution<int> exp10(-25, 25);
    for (int i = 0; i < 400; ++i)
        values.push_back(mant(gen) * std::pow(10.0, exp10(gen)));
    for (const double magnitude : values)
        for (const double v : {magnitude, -magnitude}) {
            for (int decimals = 0; decimals <= 24; ++decimals)
                ASSERT_EQ(formatFixed(v, decimals), exactFixed(v, decimals))
                    << std::hexfloat << v << " " << decimals;
            for (int decimals : {0, 1, 2, 5, 10, 15, 19, 20, 21, 30, 45})
                ASSERT_EQ(formatExp(v, decimals), exactExp(v, decimals))
                    << std::hexfloat << v << " " << decimals;
        }
}

// Counts are written as std::to_string writes them, and never beyond the
// eleven characters the caller makes room for: every value of up to five
// digits, every change in the number of digits, both signs and the extremes.
TEST(NumText, PutDecimalWritesWhatToStringWrites)
{
    std::vector<int32_t> values;
    for (int32_t v = -1000; v <= 100000; ++v)
        values.push_back(v);
    for (int64_t p = 10; p <= 1000000000; p *= 10)
        for (int64_t d : {-1, 0, 1})
            for (int64_t sign : {1, -1})
                values.push_back(static_cast<int32_t>(sign * (p + d)));
    values.push_back(std::numeric_limits<int32_t>::max());
    values.push_back(std::numeric_limits<int32_t>::min());
    for (const int32_t v : values) {
        char room[16];
        std::memset(room, '#', sizeof room);
        char *end = putDecimal(room, v);
        ASSERT_EQ(std::string(room, static_cast<size_t>(end - room)), std::to_string(v)) << v;
        ASSERT_EQ(room[11], '#') << v;
        // With a separator behind: the same digits and the separator, and
        // nothing stored beyond the 12 characters of room it asks for.
        char wide[24];
        std::memset(wide, '#', sizeof wide);
        end = putDecimalThen<','>(wide, v);
        ASSERT_EQ(std::string(wide, static_cast<size_t>(end - wide)), std::to_string(v) + ",") << v;
        ASSERT_EQ(std::string(wide + 12, 12), "############") << v;
        end = putDecimalThen<' '>(wide, v);
        ASSERT_EQ(std::string(wide, static_cast<size_t>(end - wide)), std::to_string(v) + " ") << v;
    }
}

// Runs of counts write what the single calls write, at every length and
// position in memory, and nothing beyond the room they ask for: small counts
// only (the common case), every number of digits up to eight, runs mixed
// with negatives and the extremes, and counts of three digits only.
TEST(NumText, PutDecimalsWritesWhatPutDecimalThenWrites)
{
    std::vector<std::vector<int32_t>> pools(5);
    std::mt19937 random(45);
    for (int k = 0; k < 96; ++k)
        pools[0].push_back(static_cast<int32_t>(random() % 1000));
    pools[0][5] = 0;
    pools[0][9] = 999;
    for (int64_t p = 1; p <= 10000000; p *= 10) {
        pools[1].push_back(static_cast<int32_t>(p));
        pools[1].push_back(static_cast<int32_t>(10 * p - 1));
        pools[1].push_back(static_cast<int32_t>(p + random() % (9 * p)));
    }
    pools[1].push_back(0);
    pools[1].push_back(99999999);
    for (int k = 0; k < 40; ++k)
        pools[2].push_back(static_cast<int32_t>(random()));
    for (const int32_t v :
         {0, -1, -9, -10, -999, -1000, 100000000, 999999999, 1000000000,
          std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
        pools[2].insert(pools[2].begin() + (v & 7) * 5, v);
    // Small and middling counts with one of ten digits now and then: eight
    // values of a block may go one way and the other eight another.
    for (int k = 0; k < 53; ++k)
        pools[3].push_back(k % 11 == 4 ? 1234567890 : static_cast<int32_t>(random() % 200000));

    // Counts of three digits only, from 100 to 999 (whole blocks of them
    // take a way of their own).
    for (int k = 0; k < 61; ++k)
        pools[4].push_back(k % 13 == 3 ? 999 : k % 17 == 5 ? 100 : 100 + int32_t(random() % 900));

    std::vector<int32_t> in(64);
    std::vector<char> out(12 * 48 + 64 + 64 + 64);
    for (int level = 0; level <= decimalVectors(); ++level) {
        SCOPED_TRACE(level);
        limitDecimalVectors(level);
        for (size_t pool = 0; pool < pools.size(); ++pool) {
            for (size_t n = 0; n <= 40; ++n) {
                for (size_t at = 0; at < 16; ++at) {
                    std::string want;
                    for (size_t i = 0; i < n; ++i) {
                        in[at + i] = pools[pool][(i * 7 + at + n) % pools[pool].size()];
                        want += std::to_string(in[at + i]) + ",";
                    }
                    const size_t room = 12 * n + 64;
                    for (size_t to = 0; to < 64; to += at % 2 ? 7 : 1) {
                        std::memset(out.data(), '#', out.size());
                        const char *end = putDecimalsThen<','>(out.data() + to, in.data() + at, n);
                        ASSERT_EQ(std::string(static_cast<const char *>(out.data() + to), end),
                                  want)
                            << pool << " n " << n << " at " << at << " to " << to;
                        ASSERT_EQ(std::string(out.data() + to + room, 64), std::string(64, '#'))
                            << pool << " n " << n << " at " << at << " to " << to;
                    }
                    if (n % 8 == 0) {
                        // Lines of eight: "\r\n" after each eighth value.
                        std::string lines = want;
                        for (size_t pos = 0, count = 0; pos < lines.size(); ++pos)
                            if (lines[pos] == ',' && ++count % 8 == 0)
                                lines.replace(pos, 1, "\r\n");
                        for (size_t to = 0; to < 64; to += 5) {
                            std::memset(out.data(), '#', out.size());
                            const char *end =
                                putDecimalLinesThen<','>(out.data() + to, in.data() + at, n / 8);
                            ASSERT_EQ(std::string(static_cast<const char *>(out.data() + to), end),
                                      lines)
                                << pool << " n " << n << " at " << at << " to " << to;
                            ASSERT_EQ(std::string(out.data() + to + 97 * n / 8 + 64, 64),
                                      std::string(64, '#'))
                                << pool << " n " << n << " at " << at << " to " << to;
                        }
                    }
                    std::string spaced = want;
                    std::replace(spaced.begin(), spaced.end(), ',', ' ');
                    const char *end = putDecimalsThen<' '>(out.data(), in.data() + at, n);
                    ASSERT_EQ(std::string(static_cast<const char *>(out.data()), end), spaced)
                        << pool << " n " << n;
                }
            }
        }
    }
    limitDecimalVectors(1);
}

// Long runs through every value below 200,000 and across every power of ten
// and multiple of 10,000 up to 10^8 and beyond: in sixteens, each block
// takes the way its largest value chooses.
TEST(NumText, PutDecimalsSweepsEveryDigitBoundary)
{
    std::vector<int32_t> values;
    for (int32_t v = 0; v < 200000; ++v)
        values.push_back(v);
    for (int64_t p = 1000000; p <= 1000000000; p *= 10)
        for (int64_t v = p - 40000; v < p + 40000; v += 7)
            values.push_back(static_cast<int32_t>(v));
    for (int64_t v = 99990000; v < 100000100; ++v)
        values.push_back(static_cast<int32_t>(v));
    std::string want;
    for (const int32_t v : values)
        want += std::to_string(v) + ' ';
    std::vector<char> out(12 * values.size() + 64);
    for (int level = 0; level <= decimalVectors(); ++level) {
        limitDecimalVectors(level);
        const char *end = putDecimalsThen<' '>(out.data(), values.data(), values.size());
        ASSERT_EQ(std::string(static_cast<const char *>(out.data()), end), want) << level;
    }
    limitDecimalVectors(1);
}

TEST(NumText, HexUpper)
{
    EXPECT_EQ(hexUpper(255), "FF");
    EXPECT_EQ(hexUpper(0), "0");
    EXPECT_EQ(hexUpper(0xff10, 6), "00FF10");
    EXPECT_EQ(hexUpper(0xABCDEF, 2), "ABCDEF");
    EXPECT_EQ(hexUpper(~0ULL), "FFFFFFFFFFFFFFFF");
}

TEST(NumText, FloatToStrGeneral)
{
    const struct {
        double v;
        const char *text;
    } cases[] = {
        {0.0, "0"},
        {1.0, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.5e20, "1.5E20"},
        {0.0001, "0.0001"},
        {0.00001, "1E-5"},
        {-1.25e-7, "-1.25E-7"},
        {0.1 + 0.2, "0.3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(floatToStr(c.v), c.text) << c.v;
}

TEST(NumText, FloatToStrF)
{
    const struct {
        double v;
        FloatFormat f;
        int precision, digits;
        const char *text;
    } cases[] = {
        {1234567.0, FloatFormat::Number, 10, 0, "1 234 567"},
        {-1234.5, FloatFormat::Number, 10, 2, "-1 234.50"},
        {999.0, FloatFormat::Number, 10, 0, "999"},
        {12.34, FloatFormat::Fixed, 10, 1, "12.3"},
        {0.05, FloatFormat::Fixed, 10, 1, "0.1"},
        {1234.5678, FloatFormat::Fixed, 6, 4, "1234.5700"}, // precision caps digits
        {0.1449, FloatFormat::Fixed, 3, 2, "0.14"},         // rounded once, not twice
        {1e12, FloatFormat::Fixed, 10, 1, "1E12"},          // more digits than precision
        {1234.5, FloatFormat::Exponent, 6, 3, "1.23450E+003"},
        {1234.5, FloatFormat::Exponent, 4, 2, "1.235E+03"},
        {1234.5, FloatFormat::General, 15, 0, "1234.5"},
        {1234.5, FloatFormat::General, 3, 0, "1.23E3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(floatToStrF(c.v, c.f, c.precision, c.digits), c.text) << c.v;
    EXPECT_EQ(floatToStrF(1234567.0, FloatFormat::Number, 10, 0, ','), "1,234,567");
}

TEST(NumText, FormatFloatPictures)
{
    const struct {
        const char *picture;
        double v;
        const char *text;
    } cases[] = {
        {"0.000", 2.0, "2.000"},
        {"0.000", 1.0005, "1.000"},  // 1.0005 is stored just below the half
        {"0.000", 2.0625, "2.063"},  // an exact half rounds away from zero
        {"0.000", -0.0001, "0.000"}, // no "-0.000"
        {"0.###", 1.5, "1.5"},
        {"0.###", 2.0, "2"},
        {"0.###", 0.12345, "0.123"},
        {"0.00", 0.12499999999999999, "0.12"},               // rounded once, not twice
        {"0.00000000000000000", 0.1, "0.10000000000000000"}, // 15 digits at most
        {"0", 1e20, "100000000000000000000"},
        {"#.##", 0.5, ".5"},
        {"0.000E+00", 1234.5, "1.235E+03"},
        {"0.000E+00", 0.0, "0.000E+00"},
        {"0.000E+00", -0.00012345, "-1.234E-04"}, // stored below the half
        {"0.000E+00", -0.00012385, "-1.239E-04"}, // stored above the half
        {"0.0000E+00", 1.0, "1.0000E+00"},
        {"0.000000E+00", 123.0, "1.230000E+02"},
        {"0.00E-0", 1e10, "1.00E10"},
        {"#E-0", 1000.0, "1E3"},
        {"0.0E+0 00", 1234.5, "1.2E+3 00"}, // behind the exponent all is literal
        {"#,##0.00", 1234567.891, "1 234 567.89"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"000", 7.0, "007"},
        {"0.0 'keV'", 661.657, "661.7 keV"},
        {"0.0;(0.0);zero", -1.25, "(1.3)"},
        {"0.0;(0.0);zero", 0.0, "zero"},
        {"", 1.5, "1.5"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatFloat(c.picture, c.v), c.text) << c.picture << " " << c.v;
}

TEST(NumText, ParseDouble)
{
    const struct {
        const char *text;
        bool ok;
        double v;
    } cases[] = {
        {"1.5", true, 1.5},    {" -2.25 ", true, -2.25}, {"+3", true, 3},
        {".5", true, 0.5},     {"5.", true, 5},          {"1.23450E+003", true, 1234.5},
        {"1e-5", true, 1e-5},  {"$FF", true, 255},       {"-$10", true, -16},
        {"1e-400", true, 0.0}, {"1,5", false, 0},        {"", false, 0},
        {"   ", false, 0},     {"1.5x", false, 0},       {"e5", false, 0},
        {"1e", false, 0},      {"nan", false, 0},        {"inf", false, 0},
        {"1e400", false, 0},   {"$", false, 0},          {"$G1", false, 0},
        {"1 5", false, 0},
    };
    for (const auto &c : cases) {
        double v = -99.0;
        EXPECT_EQ(parseDouble(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.v : -99.0) << c.text;
    }
}

TEST(NumText, ParseInt)
{
    const struct {
        const char *text;
        bool ok;
        int64_t v;
    } cases[] = {
        {"42", true, 42},
        {" -7 ", true, -7},
        {"$ff", true, 255},
        {"0X1A", true, 26},
        {"$FFFFFFFFFFFFFFFF", true, -1},
        {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", false, 0},
        {"1.0", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"$10000000000000000", false, 0},
        {"12a", false, 0},
    };
    for (const auto &c : cases) {
        int64_t v = -99;
        EXPECT_EQ(parseInt(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.v : -99) << c.text;
    }
    int32_t i = 0;
    EXPECT_TRUE(parseInt32("$FFFFFFFF", i));
    EXPECT_EQ(i, -1);
    EXPECT_TRUE(parseInt32("-2147483648", i));
    EXPECT_EQ(i, std::numeric_limits<int32_t>::min());
    EXPECT_FALSE(parseInt32("2147483648", i));
    EXPECT_FALSE(parseInt32("$100000000", i));
}

TEST(NumText, SafeFormatConversions)
{
    const struct {
        const char *fmt;
        std::vector<FormatArg> args;
        const char *text;
    } cases[] = {
        {"START %d", {3}, "START 3"},
        {"%x", {255}, "FF"},
        {"%.4X", {255}, "00FF"},
        {"%06x%06x", {0xABC, 0x12}, "000ABC000012"},
        {"%.02x.%.02x.%.x", {5, 3, 0x2024}, "05.03.2024"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%8x|", {0xFF}, "      FF|"},
        {"%.6e", {1234.5}, "1.23450E+003"},
        {"%9.3e", {1234.5}, "1.23E+003"},
        {"%.4e", {1.5}, "1.500E+000"},
        {"%e", {1.0}, "1.00000000000000E+000"},
        {"%.2f", {2.345}, "2.35"}, // 2.345 is stored just above the half
        {"%f", {2.5}, "2.50"},
        {"%.0f", {2.5}, "3"},
        {"%.1f %%", {-0.04}, "0.0 %"},
        {"%.5g", {1234.5678}, "1234.6"},
        {"%g", {0.1}, "0.1"},
        {"%.5gx", {1.23456e-7}, "1.2346E-007x"},
        {"%g", {1e20}, "1E020"},
        {"%.2n", {1234567.0}, "1 234 567.00"},
        {"%f", {7}, "7.00"}, // integers widen to floating point
        {"%5d|%-5d|%05d", {42, 42, -42}, "   42|42   |-0042"},
        {"%+d % d", {5, 5}, "+5  5"},
        {"%.3d", {7}, "007"},
        {"%s:%5s|%-5s|%.2s", {"a", "b", "c", "xyz"}, "a:    b|c    |xy"},
        {"%*d|%-*.*f", {4, 7, 7, 1, 2.25}, "   7|2.3    "},
        {"%c%c", {65, "BC"}, "AB"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"},
        {"%ld %I64d %lf", {1, 2, 0.5}, "1 2 0.50"},
        {"%u", {-1}, "4294967295"},
        {"%o", {8}, "10"},
        {"no specifiers", {}, "no specifiers"},
    };
    for (const auto &c : cases) {
        std::string err = "untouched";
        EXPECT_EQ(safeFormat(c.fmt, c.args, &err), c.text) << c.fmt;
        EXPECT_EQ(err, "") << c.fmt;
    }
}

TEST(NumText, SafeFormatCStyleExponents)
{
    FormatOptions c{.exp = ExpStyle::Decimals, .defaultFixedDecimals = 6};
    EXPECT_EQ(safeFormat("a=%.10e", {2.5}, nullptr, c), "a=2.5000000000E+000");
    EXPECT_EQ(safeFormat("%f", {1.0}, nullptr, c), "1.000000");
    EXPECT_EQ(safeFormat("%e", {1.0}, nullptr, c), "1.000000E+000");
}

TEST(NumText, SafeFormatRefusesWhatDoesNotMatch)
{
    const struct {
        const char *fmt;
        std::vector<FormatArg> args;
        const char *why; // part of the error text
    } cases[] = {
        {"%s", {1}, "does not take an integer"},
        {"%d", {1.5}, "does not take a floating-point"},
        {"%f", {"x"}, "does not take a text"},
        {"%x %x", {1}, "missing argument"},
        {"%n", {}, "missing argument"}, // never a write through an argument
        {"%p", {1}, "unknown conversion"},
        {"%y", {1}, "unknown conversion"},
        {"100%", {}, "end of the text"},
        {"%5000d", {1}, "above 4096"},
        {"%.99999f", {1.0}, "above 4096"},
        {"%*d", {"w", 1}, "'*' width"},
        {"%-", {1}, "incomplete"},
    };
    for (const auto &c : cases) {
        std::string err;
        EXPECT_EQ(safeFormat(c.fmt, c.args, &err), "") << c.fmt;
        EXPECT_NE(err.find(c.why), std::string::npos) << c.fmt << ": " << err;
    }
}

// Text written and read by the system must not follow the process locale:
// neither the C locale (printf, strtod) nor the global C++ locale (streams).
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(NumText, IgnoresTheProcessLocale)
{
    const std::locale saved =
        std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    const bool cLocale =
        std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8");
    double v = 0;
    EXPECT_TRUE(parseDouble("1.5", v));
    EXPECT_EQ(v, 1.5);
    EXPECT_FALSE(parseDouble("1,5", v));
    EXPECT_EQ(formatExpDigits(1234.5, 6), "1.23450E+003");
    EXPECT_EQ(formatFloat("0.000", 2.0), "2.000");
    EXPECT_EQ(floatToStr(1234.25), "1234.25");
    EXPECT_EQ(safeFormat("%.2f %d", {0.5, 1234}), "0.50 1234");
    // The C formats of the files and protocols, and their reading.
    EXPECT_EQ(cFormat("PT%.3fS %.10e %g %'d", 10.25, 2.5, 0.125, 1234567),
              "PT10.250S 2.5000000000e+00 0.125 1234567");
    char text[8];
    EXPECT_EQ(cSnprintf(text, sizeof text, "%.4f", 1.0), 6);
    EXPECT_STREQ(text, "1.0000");
    EXPECT_EQ(cFormat("%s", std::string(1000, 'x').c_str()).size(), 1000u);
    char *end = nullptr;
    const char *read = "8.15 V";
    EXPECT_EQ(cStrtod(read, &end), 8.15);
    EXPECT_EQ(end, read + 4);
    std::setlocale(LC_ALL, "C");
    std::locale::global(saved);
    if (!cLocale)
        GTEST_SKIP()
            << "checked the C++ locale only: no C locale with a decimal comma is installed";
}

} // namespace
