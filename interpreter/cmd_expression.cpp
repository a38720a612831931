// The arithmetic commands: Eval and the two decay formulas. Each reads its
// words, computes with the pure functions of expression.h and writes its
// result variable as number text.
#include <string>

#include "base/numtext.h"
#include "interpreter/cmd_expression.h"
#include "interpreter/expression.h"
#include "interpreter/handler.h"

namespace kordel {
namespace expression {

std::string withoutUnderscores(std::string s)
{
    std::erase(s, '_');
    return s;
}

// Eval expression name [format]: the expression (its variables expanded by
// the line executor, '_' removed) goes to $name, formatted by format when
// given, else as number text.
void doEval(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string expression = arg.checkString();
    const std::string name = arg.checkString();
    const std::string format = arg.optString();
    const bool formatted = arg.given() == 3;
    const ExpressionResult r = evaluateExpression(withoutUnderscores(expression));
    if (r.error) {
        setTaskError(task, r.error.code, r.error.detail);
        return;
    }
    std::string text;
    if (formatted) {
        std::string why;
        text = base::safeFormat(format, {r.value}, &why);
        if (!why.empty()) {
            setTaskError(task, 31, "Format: " + format);
            return;
        }
    } else {
        text = numberText(r.value);
    }
    if (!writeResult(task, name, text))
        return;
    task.ErrorCode = 0;
    nextLine(task);
}

// The four words of a decay command: the result name, which it answers, and
// three numbers into v. Four words are needed before any is judged; a word
// that is no number then raises error 31 "Mean: ".
std::string decayArguments(const std::string &args, double v[3])
{
    ArgumentReader arg(args);
    const std::string name = arg.checkString();
    std::string numbers[3];
    for (auto &number : numbers)
        number = arg.checkString();
    for (int i = 0; i < 3; ++i)
        if (!readNumber(withoutUnderscores(numbers[i]), v[i]))
            raiseError(31, "Mean: ");
    return name;
}

// HalfLiveCorrectedActivity name A0 t T: $name := A0 exp(-ln 2 t / T).
void doHalfLiveCorrectedActivity(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    double v[3];
    const std::string name = decayArguments(args, v);
    double a = 0;
    if (!halfLifeCorrectedActivity(v[0], v[1], v[2], a)) {
        setTaskError(task, 31, "Mean: ");
        return;
    }
    if (!writeResult(task, name, numberText(a)))
        return;
    task.ErrorCode = 0;
    nextLine(task);
}

// DecayTime name A0 A1 T: $name := T ln(A0 / A1) / ln 2; an A1 above A0 is
// refused with error 21 "A1 >=A0".
void doDecayTime(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    double v[3];
    const std::string name = decayArguments(args, v);
    if (v[1] > v[0]) {
        setTaskError(task, 21, "A1 >=A0");
        return;
    }
    double t = 0;
    if (!decayTime(v[0], v[1], v[2], t)) {
        setTaskError(task, 31, "Mean: ");
        return;
    }
    if (!writeResult(task, name, numberText(t)))
        return;
    task.ErrorCode = 0;
    nextLine(task);
}

} // namespace expression

} // namespace kordel
