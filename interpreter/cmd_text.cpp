// Commands that work on texts and numbers alone: OverwriteString,
// StripExtension, SplitTrovenikAnswer, UnparseDERGAString and
// CalcCoefficients. The rules themselves are the pure functions of
// textops.h, results.h and calibration.h.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "interpreter/calibration.h"
#include "interpreter/cmd_text.h"
#include "interpreter/handler.h"
#include "interpreter/results.h"
#include "interpreter/textops.h"
#include "platform/clock.h"

namespace kordel {
namespace text {

// Writes pieces to '$' + prefix + 1, 2, ..., creating missing variables; a
// failed write raises error 27 with the variable's name.
bool writePieces(KordelTask &task, const std::string &prefix,
                 const std::vector<std::string> &pieces)
{
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::string name = insertDollar(prefix + std::to_string(k + 1));
        if (addSearchAndWriteValue(task, pieces[k], "", name) == KindNotFound) {
            setTaskError(task, 27, name);
            return false;
        }
    }
    return true;
}

// OverwriteString result text overlay [side]
void doOverwriteString(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string result = arg.checkString();
    const std::string text = arg.checkString();
    const std::string overlay = arg.checkString();
    const char side = arg.optChar(' ');
    std::string out;
    if (const ProcError e = overwriteString(text, overlay, side, out)) {
        setTaskError(task, e.code, e.detail);
        return;
    }
    if (!writeResult(task, result, out))
        return;
    nextLine(task);
}

// StripExtension result name
void doStripExtension(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string result = arg.checkString();
    const std::string name = arg.checkString();
    if (!writeResult(task, result, stripExtension(name)))
        return;
    nextLine(task);
}

// SplitTrovenikAnswer text prefix separator
void doSplitTrovenikAnswer(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string text = arg.checkString();
    const std::string prefix = arg.checkString();
    const std::string separator = arg.checkString();
    std::vector<std::string> pieces;
    if (const ProcError e = splitTrovenikAnswer(text, separator, pieces)) {
        setTaskError(task, e.code, args);
        return;
    }
    if (!writePieces(task, prefix, pieces))
        return;
    nextLine(task);
}

// UnparseDERGAString prefix text: the pieces of the answer, the second one
// (a time of day) as today's date-time number.
void doUnparseDERGAString(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    ArgumentReader arg(args);
    const std::string prefix = arg.checkString();
    const std::string text = arg.checkString();
    const int today = int(std::floor(platform::clock().now()));
    std::vector<std::string> pieces;
    if (const ProcError e = dergaPieces(text, today, pieces)) {
        setTaskError(task, e.code, e.detail);
        return;
    }
    if (!writePieces(task, prefix, pieces))
        return;
    nextLine(task);
}

// CalcCoefficients c0 c1 c2 c3 x1 x2 x3 y1 y2 y3: the cubic through the three
// points and (442, 662), each coefficient as "0.000000E+00".
void doCalcCoefficients(KordelTask &task, const std::string &args, bool &handled, int, int)
{
    handled = true;
    std::string names[4];
    double x[3], y[3];
    ArgumentReader arg(args);
    for (auto &name : names)
        name = arg.checkString();
    for (auto &value : x)
        value = arg.checkNumber();
    for (auto &value : y)
        value = arg.checkNumber();
    std::array<double, 4> c{};
    if (!cubicThroughPoints(x[0], x[1], x[2], y[0], y[1], y[2], c)) {
        setTaskError(task, 31, args);
        return;
    }
    for (int k = 0; k < 4; ++k)
        if (!writeResult(task, names[k], coefficientText(c[k])))
            return;
    nextLine(task);
}

} // namespace text

} // namespace kordel
