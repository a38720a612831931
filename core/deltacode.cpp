#include "core/deltacode.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "core/acquisition.h"
#include "core/gate.h"
#include "core/records.h"
#include "include/swiwords.h"

namespace core::delta {

size_t encode(std::span<const int32_t> values, uint8_t *out, size_t capacity, size_t *coded)
{
    size_t pos = 0;
    size_t n = 0;
    uint32_t previous = 0;
    for (const int32_t v : values) {
        const int64_t d = int64_t(int32_t(previous)) + 127 - v;
        if (d >= 0 && d <= 254) {
            if (capacity - pos < 1)
                break;
            out[pos++] = static_cast<uint8_t>(d);
        } else {
            if (capacity - pos < kEscapeSize)
                break;
            const uint32_t d32 = previous + 127u - static_cast<uint32_t>(v);
            out[pos++] = kEscape;
            for (int k = 0; k < 4; ++k)
                out[pos++] = static_cast<uint8_t>(d32 >> (8 * k));
        }
        previous = static_cast<uint32_t>(v);
        ++n;
    }
    if (coded)
        *coded = n;
    return pos;
}

size_t decode(std::span<const uint8_t> data, int escapeBytes, std::span<int32_t> out, size_t *used)
{
    size_t pos = 0;
    size_t n = 0;
    if (escapeBytes >= 1 && escapeBytes <= 4) {
        const size_t k = static_cast<size_t>(escapeBytes);
        uint32_t previous = 0;
        while (n < out.size() && pos < data.size()) {
            uint32_t d;
            if (data[pos] != kEscape) {
                d = data[pos];
                pos += 1;
            } else {
                if (data.size() - pos < 1 + k)
                    break;
                uint32_t raw = 0;
                for (size_t i = 0; i < k; ++i)
                    raw |= uint32_t(data[pos + 1 + i]) << (8 * i);
                if (k == 3 && (raw & 0x800000u))
                    raw |= 0xFF000000u; // sign of a 24-bit value
                d = raw;
                pos += 1 + k;
            }
            previous = previous + 127u - d;
            out[n++] = static_cast<int32_t>(previous);
        }
    }
    if (used)
        *used = pos;
    return n;
}

} // namespace core::delta

using namespace core;

QUMA_EXPORT int32_t CompressSpectrum(int32_t Spec, uint8_t *Buffer, int32_t Length, int32_t Step,
                                     int32_t Start, int32_t MaxBytes)
{
    return acq::guarded<int32_t>(0, [&]() -> int32_t {
        if (!validRecord(Spec) || !Buffer)
            return 0;
        if (Step < 1)
            Step = 1;
        const int64_t n = int64_t(Length) / Step - Start;
        if (n <= 0)
            return 0;
        // The values come from one snapshot of the counts, which may be
        // acquiring meanwhile, all of one layout: no more channels than it
        // holds where it became shorter after the length was asked.
        const int32_t asked = std::max(GetSpectrumLength(0, Spec), 0);
        std::vector<int32_t> snapshot(static_cast<size_t>(asked));
        int32_t inLayout = asked;
        const int32_t *memory =
            acq::snapshotCurrentCountsInto(Spec, asked, snapshot.data(), &inLayout);
        if (!memory)
            return 0;
        const int64_t current = std::min(asked, inLayout);
        std::vector<int32_t> values;
        values.reserve(static_cast<size_t>(std::min<int64_t>(n, std::max<int64_t>(current, 0))));
        for (int64_t i = 0; i < n; ++i) {
            const int64_t channel = Start + int64_t(Step) * i;
            if (channel < 0 || channel >= current)
                break;
            values.push_back(memory[channel]);
        }
        // MaxBytes 0: the caller promises room for every value.
        const size_t capacity =
            MaxBytes > 0 ? size_t(MaxBytes) : values.size() * delta::kEscapeSize;
        const size_t written = delta::encode(values, Buffer, capacity);
        return static_cast<int32_t>(std::min<size_t>(written, std::numeric_limits<int32_t>::max()));
    });
}

QUMA_EXPORT void DecompressSpectrum(int32_t Spec, const uint8_t *Data, int32_t Length, int32_t Step,
                                    int32_t Start, int32_t Size, int32_t Bytes)
{
    acq::guarded<int>(0, [&] {
        if (!validRecord(Spec) || !Data)
            return 0;
        const int32_t current = GetSpectrumLength(0, Spec);
        if (Length != current) {
            int64_t ax = swi::SetSpectrumLength, bx = Length, cx = 0, dx = 0, s = Spec, p = 0,
                    id = 0, scratch = 0;
            runGateDirect(ax, bx, cx, dx, s, p, &scratch, id, nullptr, 32);
            return 0;
        }
        if (Step < 1)
            Step = 1;
        const int64_t n = int64_t(Length) / Step - Start;
        if (n <= 0 || current <= 0)
            return 0;
        // The counts go into the layout in place when they are written and
        // stay inside its length, which a resize on the driver's thread may
        // have changed since `current` was asked.
        if (Bytes == 4 && int64_t(Size) == 4 * n) {
            // Raw 32-bit counts for channels 0 .. n-1.
            acq::writeCountsInPlace(Spec, -1, [&](std::span<int32_t> memory) {
                const auto count = static_cast<size_t>(std::min<int64_t>(n, current));
                std::memcpy(memory.data(), Data, std::min(count, memory.size()) * sizeof(int32_t));
            });
            return 0;
        }
        const size_t size = Size > 0 ? size_t(Size) : size_t(n) * (1 + std::max(Bytes, 1));
        // Channels run Start, Start + Step, ... inside the memory: never more
        // values than the spectrum has channels.
        std::vector<int32_t> values(static_cast<size_t>(std::min<int64_t>(n, current)));
        const size_t got = delta::decode({Data, size}, Bytes, values);
        acq::writeCountsInPlace(Spec, -1, [&](std::span<int32_t> memory) {
            const int64_t end = std::min<int64_t>(current, static_cast<int64_t>(memory.size()));
            for (size_t i = 0; i < got; ++i) {
                const int64_t channel = Start + int64_t(Step) * int64_t(i);
                if (channel < 0 || channel >= end)
                    break;
                memory[static_cast<size_t>(channel)] = values[i];
            }
        });
        return 0;
    });
}
