// The delta code of channel counts: known bytes, round trips over extreme
// values, the byte limit of the encoder and the bounds of the decoder.
#include "core/deltacode.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> encode(const std::vector<int32_t> &values, size_t capacity = 1 << 20)
{
    std::vector<uint8_t> out(capacity + 16, 0xEE);
    out.resize(core::delta::encode(values, out.data(), capacity));
    return out;
}

std::vector<int32_t> decode(const std::vector<uint8_t> &bytes, int k, size_t n)
{
    std::vector<int32_t> out(n);
    out.resize(core::delta::decode(bytes, k, out));
    return out;
}

TEST(DeltaCode, KnownBytesAndBack)
{
    const std::vector<int32_t> counts{0, 100, 400};
    const std::vector<uint8_t> bytes{0x7F, 0x1B, 0xFF, 0x53, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(encode(counts), bytes);
    EXPECT_EQ(decode(bytes, 4, 3), counts);
    // The last value is decoded too when the data end exactly behind it.
    EXPECT_EQ(decode({0x7F, 0x7F}, 4, 5), (std::vector<int32_t>{0, 0}));
}

TEST(DeltaCode, RoundTripOverExtremes)
{
    std::mt19937 rng(7);
    std::vector<int32_t> v{std::numeric_limits<int32_t>::max(),
                           std::numeric_limits<int32_t>::min(),
                           0,
                           -1,
                           127,
                           -127,
                           254,
                           255};
    std::uniform_int_distribution<int32_t> any(std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max());
    std::uniform_int_distribution<int32_t> near(-130, 130);
    for (int i = 0; i < 2000; ++i)
        v.push_back(i % 3 ? static_cast<int32_t>(std::clamp<int64_t>(int64_t(v.back()) + near(rng),
                                                                     INT32_MIN, INT32_MAX))
                          : any(rng));
    const auto bytes = encode(v);
    EXPECT_EQ(decode(bytes, 4, v.size()), v);
}

TEST(DeltaCode, EncoderNeverWritesPastTheLimit)
{
    // 0 takes one byte, 1000 an escape of five.
    const std::vector<int32_t> v{0, 1000, 0, 1000};
    for (size_t capacity = 0; capacity <= 12; ++capacity) {
        std::vector<uint8_t> out(32, 0xEE);
        size_t coded = 0;
        const size_t n = core::delta::encode(v, out.data(), capacity, &coded);
        EXPECT_LE(n, capacity);
        for (size_t i = capacity; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << capacity;
        EXPECT_EQ(decode({out.begin(), out.begin() + static_cast<long>(n)}, 4, 4),
                  std::vector<int32_t>(v.begin(), v.begin() + static_cast<long>(coded)));
    }
}

TEST(DeltaCode, DecoderEscapeWidths)
{
    struct Case {
        int k;
        std::vector<uint8_t> bytes;
        std::vector<int32_t> values;
    };
    const Case cases[] = {
        {3, {0xFF, 0x53, 0xFF, 0xFF}, {300}},    // -173 from 24 bits
        {2, {0xFF, 0x53, 0xFF}, {127 - 0xFF53}}, // unsigned 16 bits
        {1, {0xFF, 0x01}, {126}},
        {4, {0xFF, 0x53, 0xFF, 0xFF}, {}}, // escape cut short
        {3, {0x7F, 0xFF, 0x53}, {0}},
        {5, {0x7F}, {}}, // no such width
    };
    for (const Case &c : cases)
        EXPECT_EQ(decode(c.bytes, c.k, 4), c.values) << c.k;
}

} // namespace
