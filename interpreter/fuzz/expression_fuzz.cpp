// libFuzzer target for the pure readers of a procedure line: the arithmetic
// of Eval, the If condition and the number reader; and the readers of result
// files and instrument answers.
// Build: cmake -DQUMA_BUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++, then run
// interp_expression_fuzz.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interpreter/calibration.h"
#include "interpreter/expression.h"
#include "interpreter/results.h"
#include "interpreter/textops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);

    const auto e = kordel::evaluateExpression(text);
    if (!std::isfinite(e.value) || (e.error.code != 0 && e.error.code != 31) ||
        (e.error && e.value != 0.0))
        __builtin_trap();
    // The text of a result reads back as the same result.
    const std::string shown = kordel::numberText(e.value);
    const auto again = kordel::evaluateExpression(shown);
    if (again.error || kordel::numberText(again.value) != shown)
        __builtin_trap();

    for (const std::string &c : {text, kordel::stripCondition(text)}) {
        const auto r = kordel::evaluateCondition(c);
        if ((r.error.code != 0 && r.error.code != 28 && r.error.code != 31) || (r.error && r.value))
            __builtin_trap();
    }

    double v = 0;
    if (kordel::readNumber(text, v) && !std::isfinite(v))
        __builtin_trap();

    // Result files and answers: every write names a variable.
    for (const auto &w : kordel::sampleResultWrites(text))
        if (w.name.size() < 2 || w.name[0] != '$')
            __builtin_trap();
    for (const auto &w : kordel::trovenikResultWrites(text))
        if (w.name.size() < 2 || w.name[0] != '$')
            __builtin_trap();
    std::vector<std::string> pieces;
    (void)kordel::dergaPieces(text, 46000, pieces);
    // The pieces of a split never hold more characters than the text.
    const std::string separator = size > 0 ? text.substr(0, 1 + data[0] % 3) : ";";
    std::size_t total = 0;
    for (const auto &p : kordel::splitPieces(text, separator, kordel::PieceTrim::Leading))
        total += p.size();
    if (total > text.size())
        __builtin_trap();
    std::string overwritten;
    (void)kordel::overwriteString(text, separator, 'R', overwritten);

    // Calibration cubic over numbers taken from the bytes.
    if (size >= 48) {
        double v[6];
        std::memcpy(v, data, sizeof v);
        std::array<double, 4> c{};
        if (kordel::cubicThroughPoints(v[0], v[1], v[2], v[3], v[4], v[5], c))
            for (double x : c)
                if (!std::isfinite(x))
                    __builtin_trap();
    }
    return 0;
}
