#pragma once
// The arithmetic and the conditions of the procedure language, as pure
// functions over the text of one line. Variables are expanded before these
// run; nothing here touches a task. A failure is returned as the procedure
// error number and detail that the caller raises on its task.
#include <string>
#include <string_view>

#include "interpreter/procerror.h"

namespace kordel {

struct ExpressionResult {
    double value = 0.0; // always finite
    ProcError error;    // 31 with the offending token; value 0 then
};

struct ConditionResult {
    bool value = false;
    ProcError error; // 28 or 31 with the detail; value false then
};

// The number text that For, Next, Eval and the decay commands write: the
// general form with up to 15 significant digits ("0.3" for 0.1 + 0.2,
// "1.5E20" for large exponents).
std::string numberText(double v);

// Reads a decimal number as procedures write it: optional sign, digits with
// '.' as decimal point, optional exponent; blanks around are allowed. No
// hexadecimal, no "NAN"/"INF"; a value beyond the double range is not a
// number. False (out untouched) on any other text.
bool readNumber(std::string_view text, double &out);

// Evaluates an arithmetic expression (its '_' already removed):
//  - operands are numbers, SIN COS TAN EXP LN LOG SQRT TRUNC ABS (any case)
//    of a parenthesised expression, or a parenthesised expression; a '+' or
//    '-' where an operand is expected is its sign;
//  - '*' and '^' take the whole term to their right (2*3^2 = 18,
//    2^3*2 = 64), '/' takes one operand (8/2*2 = 8, 8/2/2 = 2), '+' and '-'
//    go left to right;
//  - x/0 = 0; x^y = 0 unless x > 0 (so -2^2 = 0); TAN, LN, LOG and SQRT
//    outside their domain give their argument; a function result is carried
//    on as its number text;
//  - every result that is not finite (an overflow, a failed function) is 0;
//  - the empty expression is 0.
// An operand that is none of these raises error 31 with the token.
ExpressionResult evaluateExpression(std::string_view text);

// Compares two values of a condition: as numbers when both read as numbers,
// else as texts upper-cased in 'a'..'z', byte by byte. Operators ">", ">=",
// "<", "<=", "=", "<>", "!="; any other raises error 28 with left, operator
// and right joined.
ConditionResult compareValues(std::string_view left, std::string_view right, std::string_view op);

// Removes every '_' and blank, as a condition is prepared before its
// variables are expanded.
std::string stripCondition(std::string_view condition);

// Evaluates an If condition whose variables are already expanded:
//  - tokens are '(', ')', operators ('!', '<', '=', '>', optionally followed
//    by a second of these) and operands (runs of other characters);
//  - a relation is a part (operand, parenthesised condition, or '!' and a
//    part) followed by a comparison with the relation to its right
//    (comparisons group to the right), by AND, OR or XOR (any case) and one
//    part, by ')' which closes the enclosing condition, or by nothing;
//  - a condition is a relation followed by further operator-and-relation
//    pairs compared from left to right;
//  - AND, OR, XOR and '!' take numbers (not 0 is true) and give "1" or "0";
//  - the condition holds when its final value is not the text "0".
// A part that is missing, a ')', an operator other than '!', a '(' right after
// a part, or a non-number under AND/OR/XOR/'!' raises error 31; an unknown
// comparison raises error 28.
ConditionResult evaluateCondition(std::string_view text);

// The decay formulas, in any one unit of time. Nothing (false) when the
// result is not a finite number.
//   activity after t: A0 * exp(-ln 2 * t / halfLife)
//   time from A0 to A1: halfLife * ln(A0 / A1) / ln 2
bool halfLifeCorrectedActivity(double a0, double t, double halfLife, double &out);
bool decayTime(double a0, double a1, double halfLife, double &out);

} // namespace kordel
