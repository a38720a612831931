// libFuzzer target for the pure readers of a procedure line: the arithmetic
// of Eval, the If condition, the number reader and the command lookup.
// Build: cmake -DQUMA_BUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++, then run
// interp_expression_fuzz.
#include <cmath>
#include <cstdint>
#include <string>

#include "interpreter/commandtable.h"
#include "interpreter/expression.h"

namespace {

bool equalsFolded(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = char(x - 32);
        if (y >= 'a' && y <= 'z')
            y = char(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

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
        if ((r.error.code != 0 && r.error.code != 28 && r.error.code != 31) ||
            (r.error && r.value))
            __builtin_trap();
    }

    double v = 0;
    if (kordel::readNumber(text, v) && !std::isfinite(v))
        __builtin_trap();

    const kordel::CommandEntry *entry = kordel::findCommand(text);
    if (entry && !equalsFolded(entry->keyword, text))
        __builtin_trap();
    return 0;
}
