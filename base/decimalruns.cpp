// Runs of counts as decimal text, sixteen values at a time in 512-bit vectors
// where the processor compresses bytes (AVX-512 VBMI2); the header's loops
// write the rest and everything on other processors.
#include "base/numtext.h"

#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace base {

namespace detail {

namespace {

#if defined(__x86_64__)

// n values one by one (eight of a block, when they hold a negative value or
// one of nine digits or more; n a multiple of eight where lines).
char *putOneByOne(char *p, const int32_t *v, size_t n, char separator, bool lines)
{
    for (size_t k = 0; k < n; ++k) {
        p = putDecimal(p, v[k]);
        if (lines && k % 8 == 7) {
            *p++ = '\r';
            *p++ = '\n';
        } else {
            *p++ = separator;
        }
    }
    return p;
}

// The compiler's own intrinsics leave a vector undefined on purpose (an
// operand whose value does not matter); unoptimised builds warn about it.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define QUMA_DECIMAL_VECTORS                                                                       \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,popcnt")))

// The divisions by constants are multiplications by rounded-up reciprocals,
// exact over the ranges they get (checked over every value):
//   v / 100    = (v * 656) >> 16          for v < 1,000
//   v / 10^4   = (v * 109951163) >> 40    for v < 10^8
//   v / 100    = (v * 5243) >> 19         for v < 10^4
//   v / 10     = (v * 6554) >> 16         for v < 100
QUMA_DECIMAL_VECTORS char *putBlocksVbmi2(char *p, const int32_t *v, size_t blocks, char separator,
                                          bool lines)
{
    __m512i c10 = _mm512_set1_epi16(10);
    __m512i c656 = _mm512_set1_epi16(656);
    __m512i c100 = _mm512_set1_epi16(100);
    const __m512i c5243 = _mm512_set1_epi32(5243);
    __m512i c6554 = _mm512_set1_epi16(6554);
    const __m512i c10000 = _mm512_set1_epi64(10000);
    const __m512i cTenThousandth = _mm512_set1_epi64(109951163);
    __m512i limitSmall = _mm512_set1_epi32(1000);
    const __m512i limitThree = _mm512_set1_epi32(100);
    const __m512i limitWide = _mm512_set1_epi32(100000000);
    const __m512i zeroChars = _mm512_set1_epi8('0');
    const auto sep = static_cast<uint8_t>(separator);

    // Values below 1,000: one 32-bit lane each holds hundreds, tens, ones
    // and the separator (a carriage return ends the eighth value of a line;
    // the line feed is stored behind it).
    __m512i smallFill = _mm512_set1_epi32(static_cast<int>(uint32_t(sep) << 24 | 0x303030));
    if (lines)
        smallFill = _mm512_mask_set1_epi32(smallFill, 0x8080,
                                           static_cast<int>(uint32_t('\r') << 24 | 0x303030));
    // The ones digit and the separator are always written.
    __m512i smallKept = _mm512_set1_epi32(0x01010000);
    // The constants of the loop stay in registers, and multiplications stay
    // one instruction each (not the shifts and additions the compiler would
    // make of them).
    __asm__("" : "+v"(c10), "+v"(c100), "+v"(c656), "+v"(c6554), "+v"(limitSmall), "+v"(smallKept));

    // Values below 10^8: eight digit bytes in a 64-bit lane, then four values
    // to a vector in 16-byte lanes: the digits, the separator taken from
    // byte 0 (or the carriage return from byte 2) of a fill vector, padding
    // from byte 1.
    alignas(64) uint8_t index[3][64];
    for (int g = 0; g < 2; ++g)
        for (int j = 0; j < 4; ++j) {
            for (int b = 0; b < 8; ++b)
                index[g][16 * j + b] = static_cast<uint8_t>(8 * (4 * g + j) + b);
            index[g][16 * j + 8] = 64;
            for (int b = 9; b < 16; ++b)
                index[g][16 * j + b] = 65;
        }
    std::memcpy(index[2], index[1], 64);
    index[2][16 * 3 + 8] = 66;
    const __m512i group0 = _mm512_load_si512(index[0]);
    const __m512i group1 = _mm512_load_si512(index[lines ? 2 : 1]);
    const __m512i wideFill = _mm512_set1_epi32(static_cast<int>(uint32_t('\r') << 16 | sep));
    const __m512i wideKept = _mm512_set1_epi32(0x00FF00FF);
    // A set bit in the ones digit's byte: a value of 0 keeps its "0".
    const __m512i onesByte = _mm512_set1_epi64(int64_t(1) << 56);

    for (size_t b = 0; b < blocks; ++b, v += 16) {
        const __m512i x = _mm512_loadu_si512(v);
        if (_mm512_cmpge_epu32_mask(x, limitSmall) == 0) {
            // Every 32-bit lane is below 1,000, so its upper 16 bits stay 0.
            const __m512i h = _mm512_mulhi_epu16(x, c656);
            const __m512i r = _mm512_sub_epi16(x, _mm512_mullo_epi16(h, c100));
            const __m512i t = _mm512_mulhi_epu16(r, c6554);
            const __m512i o = _mm512_sub_epi16(r, _mm512_mullo_epi16(t, c10));
            const __m512i text =
                _mm512_or_si512(_mm512_ternarylogic_epi32(h, _mm512_slli_epi32(t, 8),
                                                          _mm512_slli_epi32(o, 16), 0xFE),
                                smallFill);
            // Sixteen values of three digits each: the lanes are the text as
            // it stands, each line's feed stored behind it.
            if (_mm512_cmpge_epu32_mask(x, limitThree) == 0xFFFF) {
                _mm512_storeu_si512(p, text);
                if (!lines) {
                    p += 64;
                } else {
                    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p + 33),
                                        _mm512_extracti64x4_epi64(text, 1));
                    p[32] = '\n';
                    p[65] = '\n';
                    p += 66;
                }
                continue;
            }
            // The hundreds when not 0, the tens when the value has them.
            const __m512i kept = _mm512_ternarylogic_epi32(
                h, _mm512_slli_epi32(_mm512_or_si512(h, t), 8), smallKept, 0xFE);
            const __mmask64 keep = _mm512_test_epi8_mask(kept, kept);
            if (!lines) {
                _mm512_storeu_si512(p, _mm512_maskz_compress_epi8(keep, text));
                p += _mm_popcnt_u64(keep);
            } else {
                // Both lines in one compression; the second is stored again
                // one byte further on, behind the first line's feed.
                const __m512i packed = _mm512_maskz_compress_epi8(keep, text);
                const auto first = static_cast<unsigned>(_mm_popcnt_u64(keep & 0xFFFFFFFFu));
                _mm512_storeu_si512(p, packed);
                _mm512_mask_storeu_epi8(p + 1, ~uint64_t(0) << first, packed);
                p[first] = '\n';
                p += _mm_popcnt_u64(keep) + 1;
                *p++ = '\n';
            }
            continue;
        }
        const __mmask16 wide = _mm512_cmpge_epu32_mask(x, limitWide);
        for (int half = 0; half < 2; ++half) {
            if ((wide >> (8 * half)) & 0xFF) {
                p = putOneByOne(p, v + 8 * half, 8, separator, lines);
                continue;
            }
            const __m512i w = _mm512_cvtepu32_epi64(half == 0 ? _mm512_castsi512_si256(x)
                                                              : _mm512_extracti64x4_epi64(x, 1));
            // The upper and lower four digits in the two 32-bit halves.
            const __m512i hi = _mm512_srli_epi64(_mm512_mul_epu32(w, cTenThousandth), 40);
            const __m512i lo = _mm512_sub_epi64(w, _mm512_mul_epu32(hi, c10000));
            const __m512i y = _mm512_or_si512(hi, _mm512_slli_epi64(lo, 32));
            // Two digit pairs in the 16-bit halves of each 32-bit lane.
            const __m512i a = _mm512_srli_epi16(_mm512_mulhi_epu16(y, c5243), 3);
            const __m512i z = _mm512_or_si512(
                a, _mm512_slli_epi32(_mm512_sub_epi16(y, _mm512_mullo_epi16(a, c100)), 16));
            // One digit per byte, the most significant first.
            const __m512i t = _mm512_mulhi_epu16(z, c6554);
            const __m512i digits = _mm512_or_si512(
                t, _mm512_slli_epi16(_mm512_sub_epi16(z, _mm512_mullo_epi16(t, c10)), 8));
            // m | -m sets every bit from the lowest set bit up: every byte
            // from the first digit that is not 0 on.
            const __m512i m = _mm512_or_si512(digits, onesByte);
            const __m512i kept = _mm512_or_si512(m, _mm512_sub_epi64(_mm512_setzero_si512(), m));
            const __m512i chars = _mm512_or_si512(digits, zeroChars);
            for (int g = 0; g < 2; ++g) {
                const __m512i idx = g == 0 ? group0 : group1;
                const __m512i text = _mm512_permutex2var_epi8(chars, idx, wideFill);
                const __m512i keptBytes = _mm512_permutex2var_epi8(kept, idx, wideKept);
                const __mmask64 keep = _mm512_test_epi8_mask(keptBytes, keptBytes);
                _mm512_storeu_si512(p, _mm512_maskz_compress_epi8(keep, text));
                p += _mm_popcnt_u64(keep);
            }
            if (lines)
                *p++ = '\n';
        }
    }
    return p;
}

#pragma GCC diagnostic pop

bool hasVbmi2()
{
    // Set up the processor's feature bits: this runs while the library's
    // constructors run, perhaps before the one that would do it.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
}
const bool g_hasVbmi2 = hasVbmi2();

#else
constexpr bool g_hasVbmi2 = false;
#endif

std::atomic<int> g_levelLimit{1};

} // namespace

size_t putDecimalBlocks(char *&p, const int32_t *v, size_t n, char separator, bool lines)
{
#if defined(__x86_64__)
    const size_t blocks = n / 16;
    if (blocks > 0 && g_hasVbmi2 && g_levelLimit.load(std::memory_order_relaxed) >= 1) {
        p = putBlocksVbmi2(p, v, blocks, separator, lines);
        return 16 * blocks;
    }
#else
    (void)p, (void)v, (void)n, (void)separator, (void)lines;
#endif
    return 0;
}

} // namespace detail

int decimalVectors() { return detail::g_hasVbmi2 ? 1 : 0; }

void limitDecimalVectors(int level)
{
    detail::g_levelLimit.store(level, std::memory_order_relaxed);
}

} // namespace base
