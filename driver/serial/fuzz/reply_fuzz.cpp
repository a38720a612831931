// libFuzzer target for the serial reply readers: reply text up to the
// colon, the number parsers, the delta decoder and the header block, all
// over arbitrary instrument bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver/serial/serial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace drv::serial;
    size_t pos = 0;
    auto next = [&]() -> int { return pos < size ? data[pos++] : -1; };

    std::string text;
    const int limit = size > 0 ? 1 + data[0] % 80 : 40;
    ReplyEnd end = readReply(next, limit, text);
    if (text.size() > static_cast<size_t>(limit))
        __builtin_trap();
    if (end == ReplyEnd::Colon) {
        endsInOk(text);
        for (size_t off = 0; off <= text.size() + 1; ++off) {
            parseDecimalAt(text, off);
            parseHexAt(text, off);
        }
    }

    std::vector<uint32_t> counts(size > 1 ? data[1] * 8 : 16);
    const size_t decoded = deltaDecode(next, counts);
    if (decoded > counts.size())
        __builtin_trap();
    for (uint32_t c : counts)
        if (c > 0xFFFFFF)
            __builtin_trap();
    std::vector<uint32_t> again(counts.begin(),
                                counts.begin() + static_cast<std::ptrdiff_t>(decoded));
    std::vector<uint8_t> code = deltaEncode(again);
    size_t cpos = 0;
    std::vector<uint32_t> back(again.size());
    deltaDecode([&]() -> int { return cpos < code.size() ? code[cpos++] : -1; }, back);
    if (back != again)
        __builtin_trap();

    if (size >= 64) {
        std::array<uint8_t, 64> block{};
        std::copy(data, data + 64, block.begin());
        for (char type : {'E', 'F', 'N', 'R', 'S'})
            parseHeader(block, type);
    }
    return 0;
}
