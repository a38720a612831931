// libFuzzer target for the ".spc" count lines as spectra have them (the
// input, what it makes and what is checked: countlines_check.h).
// Build: cmake -DQUMA_BUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++, then run
// core_countlines_fuzz.
#include <cstddef>
#include <cstdint>

#include "core/fuzz/countlines_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!countlinesfuzz::disagreement(data, size).empty())
        __builtin_trap();
    return 0;
}
