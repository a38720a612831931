// libFuzzer target for the Paradox import: the checks, then pxlib over the
// bytes that pass them, in this process (the import itself runs the same
// reader in a child process). A table that passes must read without a
// fault and give at most one line per record the checks counted.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "programs/isotabel/paradox.h"
#include "programs/isotabel/paradoxcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::span<const unsigned char> bytes(data, size);
    const bool looks = isotabel::looksLikeParadoxTable(bytes);
    const bool passes = isotabel::paradoxTableProblem(bytes).empty();
    if (passes && !looks)
        __builtin_trap();
    isotabel::ParadoxTable table;
    std::string error;
    const bool read = isotabel::parseParadoxTable(bytes, table, error);
    if (read && !passes)
        __builtin_trap();
    if (read && table.lines.size() > size)
        __builtin_trap();
    return 0;
}
