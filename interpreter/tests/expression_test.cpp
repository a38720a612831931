#include "interpreter/expression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kordel;

namespace {

struct ExprCase {
    const char *text;
    const char *result; // number text of the value
};

// Grouping of the operators as procedures rely on it: '*' and '^' take the
// rest of the term, '/' one operand, '+' and '-' left to right.
TEST(KordelExpression, OperatorsGroupAsProceduresExpect)
{
    const ExprCase cases[] = {
        {.text = "2^3*2", .result = "64"},
        {.text = "2*3^2", .result = "18"},
        {.text = "8/2*2", .result = "8"},
        {.text = "8/2/2", .result = "2"},
        {.text = "2*8/2", .result = "8"},
        {.text = "8/2^2", .result = "16"},
        {.text = "2^3", .result = "8"},
        {.text = "-2^2", .result = "0"},
        {.text = "0^2", .result = "0"},
        {.text = "2^-1", .result = "0.5"},
        {.text = "1-2-3", .result = "-4"},
        {.text = "2+3*4", .result = "14"},
        {.text = "(2+3)*4", .result = "20"},
        {.text = "2*(3+4)-1", .result = "13"},
        {.text = "2*-3", .result = "-6"},
        {.text = "--2", .result = "2"},
        {.text = "+2", .result = "2"},
        {.text = "2--3", .result = "5"},
        {.text = "-(1+2)", .result = "-3"},
        {.text = "0.1+0.2", .result = "0.3"},
        {.text = "1/3", .result = "0.333333333333333"},
        {.text = "1.5E3+1", .result = "1501"},
        {.text = "1e-3*1000", .result = "1"},
        {.text = "2.5e+2/5", .result = "50"},
        {.text = "1E20*10", .result = "1E21"},
        {.text = " 2 + 3 ", .result = "5"},
        {.text = "(2+3", .result = "5"}, // the end of the text closes it
        {.text = "", .result = "0"},
    };
    for (const auto &c : cases) {
        const auto r = evaluateExpression(c.text);
        EXPECT_EQ(r.error.code, 0) << c.text << " " << r.error.detail;
        EXPECT_EQ(numberText(r.value), c.result) << c.text;
    }
}

// x/0 = 0, functions outside their domain give their argument, and every
// result that is not finite becomes 0 without an error.
TEST(KordelExpression, FunctionsAndSubstitutes)
{
    const ExprCase cases[] = {
        {.text = "5/0", .result = "0"},
        {.text = "5/(2-2)", .result = "0"},
        {.text = "sqrt(16)", .result = "4"},
        {.text = "SQRT(-4)", .result = "-4"},
        {.text = "Ln(0)", .result = "0"},
        {.text = "LN(-2)", .result = "-2"},
        {.text = "LOG(1000)", .result = "3"},
        {.text = "LOG(-1)", .result = "-1"},
        {.text = "TRUNC(-2.7)", .result = "-2"},
        {.text = "abs(-3)", .result = "3"},
        {.text = "sin(0)+cos(0)", .result = "1"},
        {.text = "TAN(0)", .result = "0"},
        {.text = "EXP(0)", .result = "1"},
        {.text = "-SQRT(9)", .result = "-3"},
        // a function result travels as its 15-digit text
        {.text = "SIN(1)-0.841470984807897", .result = "0"},
        {.text = "EXP(1000)", .result = "0"},
        {.text = "1E308*10", .result = "0"},
        {.text = "10^400", .result = "0"},
        {.text = "1E308+1E308", .result = "0"},
        {.text = "-1E308-1E308", .result = "0"},
        {.text = "1E300/1E-300", .result = "0"},
        {.text = "EXP(1000)+1", .result = "1"},
    };
    for (const auto &c : cases) {
        const auto r = evaluateExpression(c.text);
        EXPECT_EQ(r.error.code, 0) << c.text << " " << r.error.detail;
        EXPECT_TRUE(std::isfinite(r.value)) << c.text;
        EXPECT_EQ(numberText(r.value), c.result) << c.text;
    }
}

struct ErrorCase {
    std::string text;
    int code;
    std::string detail;
};

TEST(KordelExpression, IllegalOperandsRaiseError31WithTheToken)
{
    const ErrorCase cases[] = {
        {.text = "abc", .code = 31, .detail = "abc"},
        {.text = "2+x", .code = 31, .detail = "x"},
        {.text = "2+", .code = 31, .detail = ""},
        {.text = "2*", .code = 31, .detail = ""},
        {.text = "*2", .code = 31, .detail = "*"},
        {.text = "2)", .code = 31, .detail = ")"},
        {.text = "()", .code = 31, .detail = ")"},
        {.text = "(2)(3)", .code = 31, .detail = "("},
        {.text = "(2 3)", .code = 31, .detail = "3"},
        {.text = "SIN", .code = 31, .detail = "SIN"},
        {.text = "SIN1", .code = 31, .detail = "SIN1"},
        {.text = "COSH(1)", .code = 31, .detail = "COSH"},
        {.text = "NAN", .code = 31, .detail = "NAN"},
        {.text = "INF*0", .code = 31, .detail = "INF"},
        {.text = "$1F", .code = 31, .detail = "$1F"},
        {.text = "1,5", .code = 31, .detail = "1,5"},
        {.text = "1e999", .code = 31, .detail = "1e999"},
        {.text = "\"2+3\"", .code = 31, .detail = "\"2"},
        {.text = std::string(2000, '(') + "1", .code = 31, .detail = "("},
        {.text = std::string(2000, '-') + "1", .code = 31, .detail = "("},
    };
    for (const auto &c : cases) {
        const auto r = evaluateExpression(c.text);
        EXPECT_EQ(r.error.code, c.code) << c.text;
        EXPECT_EQ(r.error.detail, c.detail) << c.text;
        EXPECT_EQ(r.value, 0.0) << c.text;
    }
}

TEST(KordelExpression, NumberTextAndReading)
{
    EXPECT_EQ(numberText(0.1 + 0.2), "0.3");
    EXPECT_EQ(numberText(-0.5), "-0.5");
    EXPECT_EQ(numberText(1234567.0), "1234567");
    EXPECT_EQ(numberText(1.5e20), "1.5E20");

    struct ReadCase {
        const char *text;
        bool ok;
        double value;
    };
    const ReadCase cases[] = {
        {.text = "1.5", .ok = true, .value = 1.5},  {.text = " 2 ", .ok = true, .value = 2},
        {.text = "+3", .ok = true, .value = 3},     {.text = "-.5", .ok = true, .value = -0.5},
        {.text = "5.", .ok = true, .value = 5},     {.text = "1E5", .ok = true, .value = 1e5},
        {.text = "1e-400", .ok = true, .value = 0}, {.text = "", .ok = false, .value = 0},
        {.text = "$1F", .ok = false, .value = 0},   {.text = "-$1F", .ok = false, .value = 0},
        {.text = "NAN", .ok = false, .value = 0},   {.text = "-INF", .ok = false, .value = 0},
        {.text = "1e999", .ok = false, .value = 0}, {.text = "1,5", .ok = false, .value = 0},
        {.text = "1e", .ok = false, .value = 0},    {.text = ".", .ok = false, .value = 0},
        {.text = "0x10", .ok = false, .value = 0},  {.text = "\"1\"", .ok = false, .value = 0},
    };
    for (const auto &c : cases) {
        double v = 0;
        EXPECT_EQ(readNumber(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

struct CondCase {
    std::string text;
    bool value;
};

// Numbers compare as numbers, other texts upper-cased; comparisons group to
// the right; AND, OR, XOR and '!' take one part each.
TEST(KordelCondition, ComparesAndCombines)
{
    const CondCase cases[] = {
        {.text = "1=1", .value = true},
        {.text = "1=2", .value = false},
        {.text = "abc=ABC", .value = true},
        {.text = "\"abc\"=\"ABC\"", .value = true},
        {.text = "\"abc\"=\"ABD\"", .value = false},
        {.text = "2<10", .value = true},   // numbers
        {.text = "2<10A", .value = false}, // texts: '2' > '1'
        {.text = "1.0=1", .value = true},
        {.text = "1E3=1000", .value = true},
        {.text = "$10=16", .value = false}, // no hexadecimal numbers
        {.text = "-1<0", .value = true},
        {.text = "1<>2", .value = true},
        {.text = "1!=1", .value = false},
        {.text = "1>=1", .value = true},
        {.text = "1<=0", .value = false},
        {.text = "b>a", .value = true},
        {.text = "\xe9=\xc9", .value = false}, // only a..z fold
        {.text = "(1=1)AND(2=2)", .value = true},
        {.text = "(1=1)and(2=3)", .value = false},
        {.text = "(1=2)OR(2=2)", .value = true},
        {.text = "(1=1)XOR(2=2)", .value = false},
        {.text = "(1=1)XOR(2=3)", .value = true},
        {.text = "!(1=2)", .value = true},
        {.text = "!(1=1)", .value = false},
        {.text = "!0", .value = true},
        {.text = "0", .value = false},
        {.text = "1", .value = true},
        {.text = "abc", .value = true},    // anything but "0" holds
        {.text = "1=1=1", .value = true},  // 1 = (1=1)
        {.text = "2=2=1", .value = false}, // 2 = (2=1)
        {.text = "0=1=2", .value = true},  // 0 = (1=2)
        {.text = "1<2<3", .value = false}, // 1 < (2<3)
        {.text = "(1=1)=1", .value = true},
        {.text = "(1=1)AND(1=2)=0", .value = true}, // (AND) then compared
        {.text = "((1=1)AND(2=2))OR(3=4)", .value = true},
        {.text = "((1=2))", .value = false},
        {.text = "(1=1", .value = true}, // the end of the text closes it
    };
    for (const auto &c : cases) {
        const auto r = evaluateCondition(c.text);
        EXPECT_EQ(r.error.code, 0) << c.text << " " << r.error.detail;
        EXPECT_EQ(r.value, c.value) << c.text;
    }
}

TEST(KordelCondition, MalformedConditionsRaiseErrors)
{
    const ErrorCase cases[] = {
        {.text = "=1", .code = 31, .detail = "="},
        {.text = ")", .code = 31, .detail = ")"},
        {.text = "1=1)", .code = 31, .detail = ")"},
        {.text = "(1=1))OR(1=1)", .code = 31, .detail = ")"},
        {.text = "1=", .code = 31, .detail = ""},
        {.text = "", .code = 31, .detail = ""},
        {.text = "1(2)", .code = 31, .detail = "("},
        {.text = "!!1", .code = 31, .detail = "!!"},
        {.text = "(1=1)AND!abc", .code = 31, .detail = "abc"},
        {.text = "!abc", .code = 31, .detail = "abc"},
        {.text = "1=>2", .code = 28, .detail = "1=>2"},
        {.text = "1<<2", .code = 28, .detail = "1<<2"},
        {.text = "1==1", .code = 28, .detail = "1==1"},
        {.text = "(1=1)x(2)", .code = 28, .detail = "1x1"},
        {.text = std::string(2000, '(') + "1", .code = 31, .detail = "("},
    };
    for (const auto &c : cases) {
        const auto r = evaluateCondition(c.text);
        EXPECT_EQ(r.error.code, c.code) << c.text;
        EXPECT_EQ(r.error.detail, c.detail) << c.text;
        EXPECT_FALSE(r.value) << c.text;
    }
    EXPECT_EQ(compareValues("a", "b", "~").error.code, 28);
}

TEST(KordelCondition, StripRemovesBlanksAndUnderscores)
{
    EXPECT_EQ(stripCondition(" $my_var = 1_000 "), "$myvar=1000");
}

TEST(KordelDecay, FormulasAndRefusals)
{
    double v = -1;
    ASSERT_TRUE(halfLifeCorrectedActivity(100, 10, 10, v));
    EXPECT_DOUBLE_EQ(v, 50);
    ASSERT_TRUE(halfLifeCorrectedActivity(100, 20, 10, v));
    EXPECT_DOUBLE_EQ(v, 25);
    ASSERT_TRUE(halfLifeCorrectedActivity(100, 0, 5, v));
    EXPECT_DOUBLE_EQ(v, 100);
    ASSERT_TRUE(decayTime(100, 25, 10, v));
    EXPECT_DOUBLE_EQ(v, 20);
    ASSERT_TRUE(decayTime(100, 100, 5, v));
    EXPECT_DOUBLE_EQ(v, 0);

    v = -1;
    EXPECT_FALSE(halfLifeCorrectedActivity(100, 10, 0, v));     // no half-life
    EXPECT_FALSE(halfLifeCorrectedActivity(1e300, -1e6, 1, v)); // overflow
    EXPECT_FALSE(decayTime(100, 0, 10, v));
    EXPECT_FALSE(decayTime(-100, 50, 10, v));
    EXPECT_FALSE(decayTime(1e300, 1e-300, 1e300, v));
    EXPECT_EQ(v, -1); // nothing written on a refusal
}

} // namespace
