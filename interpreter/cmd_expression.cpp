// The arithmetic commands: Eval and the two decay formulas. Each reads its
// words, computes with the pure functions of expression.h and writes its
// result variable as number text.
#include <string>
#include <vector>

#include "base/numtext.h"
#include "interpreter/cmd_expression.h"
#include "interpreter/expression.h"
#include "interpreter/handler.h"

namespace kordel {
namespace expression {

// Up to `most` words of the argument text, as getNextToken splits them
// (quoted words keep their blanks).
std::vector<std::string> words(const std::string &args, std::size_t most)
{
    std::vector<std::string> out;
    std::string rest = args;
    std::string word;
    while (out.size() < most && getNextToken(rest, word))
        out.push_back(word);
    return out;
}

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
    const std::vector<std::string> w = words(args, 3);
    if (w.size() < 2) {
        setTaskError(task, 21, args);
        return;
    }
    const ExpressionResult r = evaluateExpression(withoutUnderscores(w[0]));
    if (r.error) {
        setTaskError(task, r.error.code, r.error.detail);
        return;
    }
    std::string text;
    if (w.size() == 3) {
        std::string why;
        text = base::safeFormat(w[2], {r.value}, &why);
        if (!why.empty()) {
            setTaskError(task, 31, "Format: " + w[2]);
            return;
        }
    } else {
        text = numberText(r.value);
    }
    if (!writeResult(task, w[1], text))
        return;
    task.ErrorCode = 0;
    nextLine(task);
}

// The four words of a decay command: the result name and three numbers. A
// word that is no number raises error 31 "Mean: ".
bool decayArguments(KordelTask &task, const std::string &args, std::string &name, double v[3])
{
    const std::vector<std::string> w = words(args, 4);
    if (w.size() < 4) {
        setTaskError(task, 21, args);
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (!readNumber(withoutUnderscores(w[i + 1]), v[i])) {
            setTaskError(task, 31, "Mean: ");
            return false;
        }
    }
    name = w[0];
    return true;
}

// HalfLiveCorrectedActivity name A0 t T: $name := A0 exp(-ln 2 t / T).
void doHalfLiveCorrectedActivity(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    std::string name;
    double v[3];
    if (!decayArguments(task, args, name, v))
        return;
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
    std::string name;
    double v[3];
    if (!decayArguments(task, args, name, v))
        return;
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
