// The vectorised count-line reader (see countlines.h): the eight-byte word
// conversion, the 128-bit and 256-bit line readers, the 512-bit block reader
// with its byte-class tables, and the choice among them at run time.
#include "core/spc/countlines.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUMA_SPC_WIDE 1
#endif

namespace core::spc {

namespace {

// Plain count lines read straight from the reader's buffer, eight bytes at a
// time: the digits of a word are found and converted without a branch per
// character.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kPow10[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The eight bytes at p, the first one lowest.
inline uint64_t word8(const char *p)
{
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big)
        x = __builtin_bswap64(x);
    return x;
}

// How many bytes of x, from the first, are decimal digits (0..8).
inline int leadingDigits(uint64_t x)
{
    const uint64_t highNibble = (x & (0xF0 * kOnes)) ^ (0x30 * kOnes);
    const uint64_t above9 = ((x & (0x0F * kOnes)) + 0x06 * kOnes) & (0xF0 * kOnes);
    const uint64_t other = highNibble | above9; // non-zero in every byte that is no digit
    const uint64_t mark = (((other & (0x7F * kOnes)) + 0x7F * kOnes) | other) & (0x80 * kOnes);
    return mark ? __builtin_ctzll(mark) >> 3 : 8;
}

// The value of the first n (1..8) bytes of x, all digits.
inline uint64_t digitsValue(uint64_t x, int n)
{
    x = (x & (0x0F * kOnes)) << (8 * (8 - n));
    x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;
    x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFull;
    return (x * 10000 + (x >> 32)) & 0xFFFFFFFFull;
}

// Reads the decimal digits at p (up to end) into v and answers where they
// end; digits receives their number, stopping above 18 (v is then unused).
inline const char *readDigits(const char *p, const char *end, uint64_t &v, int &digits)
{
    v = 0;
    digits = 0;
    while (end - p >= 8) {
        const uint64_t x = word8(p);
        const int n = leadingDigits(x);
        digits += n;
        if (digits > 18)
            return p + n;
        if (n > 0)
            v = v * kPow10[n] + digitsValue(x, n);
        p += n;
        if (n < 8)
            return p;
    }
    for (; p < end && static_cast<unsigned>(*p - '0') < 10; ++p) {
        if (++digits > 18)
            return p + 1;
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    return p;
}

#if defined(__SSE2__)
// A count line of at most 64 bytes read whole: one pass of vector compares
// finds its line end and its commas, and the values between them are
// converted independently of one another. Answers the values the line
// holds (stored at values[k..], nowhere when values is nullptr) and sets
// next behind its line end; 0 when the line is not of the plain form with
// values of at most 8 digits, or is longer (the caller then reads it value
// by value). The 72 bytes at line must be readable.
inline int shortLine(const char *line, int32_t *values, int32_t k, const char *&next)
{
    uint64_t other = 0, comma = 0, newline = 0;
    const __m128i below = _mm_set1_epi8('0'), above = _mm_set1_epi8('9');
    const __m128i commaChar = _mm_set1_epi8(','), newlineChar = _mm_set1_epi8('\n');
    for (int i = 0; i < 4; ++i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + 16 * i));
        const __m128i nonDigit = _mm_or_si128(_mm_cmplt_epi8(x, below), _mm_cmpgt_epi8(x, above));
        const int shift = 16 * i;
        other |= uint64_t(uint32_t(_mm_movemask_epi8(nonDigit))) << shift;
        comma |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, commaChar)))) << shift;
        newline |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, newlineChar)))) << shift;
    }
    if (newline == 0)
        return 0;
    const int nl = __builtin_ctzll(newline);
    const int lineEnd = nl > 0 && line[nl - 1] == '\r' ? nl - 1 : nl;
    if (lineEnd == 0)
        return 0;
    const uint64_t inside = (uint64_t(1) << lineEnd) - 1;
    other &= inside;
    comma &= inside;
    // Only commas between the digits, never two in a row nor one first.
    if (other != comma || (comma & ((comma << 1) | 1)) != 0)
        return 0;
    int n = 0;
    int from = 0;
    uint64_t rest = comma;
    int32_t *out = values ? values + k : nullptr;
    int32_t scratch[32];
    if (!out)
        out = scratch;
    while (rest) {
        const int at = __builtin_ctzll(rest);
        rest &= rest - 1;
        const int digits = at - from;
        if (digits > 8)
            return 0;
        out[n++] = static_cast<int32_t>(digitsValue(word8(line + from), digits));
        from = at + 1;
    }
    if (from < lineEnd) {
        const int digits = lineEnd - from;
        if (digits > 8)
            return 0;
        out[n++] = static_cast<int32_t>(digitsValue(word8(line + from), digits));
    }
    next = line + nl + 1;
    return n;
}
#endif

#if defined(QUMA_SPC_WIDE)
// The same line read with 256-bit vectors, on processors that have them
// (chosen at run time: the build assumes no more than the base instruction
// set). The values' positions come from the comma mask; their digits are
// loaded eight bytes each, moved to the top of their word by the digit count
// and converted four at a time. Lines of up to eight values; anything else
// answers 0 like shortLine. The 80 bytes at line must be readable, and eight
// values at out writable.
// The values of four words of up to eight digits each, the first digit
// lowest, moved up by `by` bits so that the last digit is the top byte.
__attribute__((target("avx2"))) inline __m256i wideValues(__m256i words, __m256i by)
{
    __m256i x = _mm256_and_si256(_mm256_sllv_epi64(words, by), _mm256_set1_epi8(0x0F));
    // first digit x 10 + second, then pair x 100 + pair, then x 10000 + quad
    x = _mm256_maddubs_epi16(x, _mm256_set1_epi16(0x010A));
    x = _mm256_madd_epi16(x, _mm256_set1_epi32(0x00010064));
    return _mm256_add_epi64(_mm256_mul_epu32(x, _mm256_set1_epi64x(10000)),
                            _mm256_srli_epi64(x, 32));
}

__attribute__((target("avx2,bmi,bmi2"))) inline int wideLine(const char *line, int32_t *out,
                                                             const char *&next)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(line));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(line + 32));
    const __m256i zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
    const __m256i commaChar = _mm256_set1_epi8(','), newlineChar = _mm256_set1_epi8('\n');
    const __m256i da = _mm256_sub_epi8(a, zero), db = _mm256_sub_epi8(b, zero);
    const uint64_t digit =
        uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(da, nine), da)))) |
        uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(db, nine), db))))
            << 32;
    const uint64_t newline =
        uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, newlineChar)))) |
        uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, newlineChar)))) << 32;
    if (newline == 0)
        return 0;
    uint64_t comma = uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, commaChar)))) |
                     uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, commaChar))))
                         << 32;
    const int nl = static_cast<int>(_tzcnt_u64(newline));
    const int lineEnd = nl > 0 && line[nl - 1] == '\r' ? nl - 1 : nl;
    if (lineEnd == 0)
        return 0;
    const uint64_t inside = _bzhi_u64(~uint64_t(0), static_cast<unsigned>(lineEnd));
    comma &= inside;
    // Only commas between the digits, never two in a row nor one first.
    if ((~digit & inside) != comma || (comma & ((comma << 1) | 1)) != 0)
        return 0;
    // Where each value ends: at its comma, and the last one at the line end
    // unless the line ends in a comma.
    uint64_t ends = comma | (comma >> (lineEnd - 1) & 1 ? 0 : uint64_t(1) << lineEnd);
    const int n = static_cast<int>(_mm_popcnt_u64(ends));
    if (n > 8)
        return 0;
    // Eight lanes whatever n is: a lane behind the last value sees no end
    // (64) and its word is shifted out whole below. The value ends are kept
    // as bytes of one word and the words go straight into vector halves: a
    // vector load of what was just stored piecewise stalls.
    uint64_t last = 0;
    __m128i word[8];
    uint64_t from = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const uint64_t at = _tzcnt_u64(ends);
        ends = _blsr_u64(ends);
        word[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(line + from));
        last |= at << (8 * i);
        from = at + 1;
    }
    const __m256i starts =
        _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>((last + kOnes) << 8)));
    const __m256i behind =
        _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(n - 1));
    const __m256i digits = _mm256_andnot_si256(
        behind, _mm256_sub_epi32(
                    _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(last))), starts));
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(digits, _mm256_set1_epi32(8)))))
        return 0;
    // The digits moved to the top of their word; a lane without digits is
    // shifted out whole.
    const __m256i shift =
        _mm256_or_si256(_mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(8), digits), 3),
                        _mm256_and_si256(behind, _mm256_set1_epi32(64)));
    const __m256i low = _mm256_setr_m128i(_mm_unpacklo_epi64(word[0], word[1]),
                                          _mm_unpacklo_epi64(word[2], word[3]));
    const __m256i high = _mm256_setr_m128i(_mm_unpacklo_epi64(word[4], word[5]),
                                           _mm_unpacklo_epi64(word[6], word[7]));
    const __m256i lowShift = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(shift));
    const __m256i highShift = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(shift, 1));
    const __m256i mixed = _mm256_blend_epi32(
        wideValues(low, lowShift), _mm256_slli_epi64(wideValues(high, highShift), 32), 0xAA);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i *>(out),
        _mm256_permutevar8x32_epi32(mixed, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
    next = line + nl + 1;
    return n;
}

// Lines of one shape at a fixed stride. A spectrum's counts change slowly
// from channel to channel, so that line after line holds its eight values
// with the same numbers of digits: the next line then starts where this one
// ends plus its length, known before this line is read, and the lines are
// read without waiting for one another. Each line is checked byte for byte
// against the shape (a digit where the shape has one, every comma and the
// line end in their places); the first line of another shape ends the run.
// The values go two by two into 16-byte windows: a window starts at the
// first digit of an even value, and one byte shuffle per window, the same
// for every line of the shape, moves both values to the top of their eight
// bytes.

// The shuffle of a window holding a value of a digits, a comma and a value of
// b digits (1..7 each): each value to the top of its eight bytes, zeros
// below.
constexpr std::array<uint8_t, 16> pairShuffle(int a, int b)
{
    std::array<uint8_t, 16> s{};
    for (int j = 0; j < 8; ++j) {
        s[size_t(j)] = j >= 8 - a ? static_cast<uint8_t>(j - (8 - a)) : 0x80;
        s[size_t(8 + j)] = j >= 8 - b ? static_cast<uint8_t>(a + 1 + j - (8 - b)) : 0x80;
    }
    return s;
}
constexpr std::array<std::array<uint8_t, 16>, 49> pairShuffles()
{
    std::array<std::array<uint8_t, 16>, 49> t{};
    for (int a = 1; a <= 7; ++a)
        for (int b = 1; b <= 7; ++b)
            t[size_t(7 * (a - 1) + b - 1)] = pairShuffle(a, b);
    return t;
}
constexpr std::array<std::array<uint8_t, 16>, 49> kPairShuffles = pairShuffles();

// The shape of a line that wideLine has just read: where its values start
// and how many digits each has. False for a shape the fixed-stride reading
// does not take (a comma behind the last value, a value of eight digits or
// more, a line longer than 64 bytes).
struct LineShape {
    int start[8] = {};
    int digits[8] = {};
};

bool shapeOf(const char *shape, size_t lineLength, uint64_t commas, LineShape &out)
{
    if (lineLength > 64 || std::popcount(commas) != 7)
        return false;
    const int lineEnd = static_cast<int>(lineLength) - (shape[lineLength - 2] == '\r' ? 2 : 1);
    uint64_t rest = commas;
    int start = 0;
    for (int i = 0; i < 8; ++i) {
        const int at = i < 7 ? std::countr_zero(rest) : lineEnd;
        rest &= rest - 1;
        out.start[i] = start;
        out.digits[i] = at - start;
        if (out.digits[i] < 1 || out.digits[i] > 7)
            return false;
        start = at + 1;
    }
    return true;
}

// The shuffle of the window of values 2 pair and 2 pair + 1.
inline const uint8_t *pairShuffleOf(const LineShape &shape, int pair)
{
    return kPairShuffles[size_t(7 * (shape.digits[2 * pair] - 1) + shape.digits[2 * pair + 1] - 1)]
        .data();
}

// Takes the lines at from (each lineLength bytes) as long as they have the
// shape of the line at shape, which wideLine has just read (eight values,
// no comma behind the last, ended by CR LF or LF within 64 bytes); a shape
// with a value of eight digits or more takes none. Stores 8 values a line at
// out (room values at most) and answers the end of the last line taken.
// The 80 bytes at each line taken must be readable: the caller's end lies
// that far behind the last line this may take.
__attribute__((target("avx2,bmi,bmi2"))) const char *
sameShapeLines(const char *shape, size_t lineLength, const char *from, const char *end,
               int32_t *out, int32_t room)
{
    if (lineLength > 64)
        return from;
    const __m256i zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(shape));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(shape + 32));
    const __m256i da = _mm256_sub_epi8(a, zero), db = _mm256_sub_epi8(b, zero);
    const __m256i digitA = _mm256_cmpeq_epi8(_mm256_min_epu8(da, nine), da);
    const __m256i digitB = _mm256_cmpeq_epi8(_mm256_min_epu8(db, nine), db);
    const uint64_t commas = _bzhi_u64(
        uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(','))))) |
            uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(',')))))
                << 32,
        static_cast<unsigned>(lineLength));
    LineShape form;
    if (!shapeOf(shape, lineLength, commas, form))
        return from;
    // What each byte of a line must be: a digit where the shape has one,
    // else the shape's byte; the bytes behind the line may be anything.
    const __m256i index =
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i length = _mm256_set1_epi8(static_cast<char>(lineLength));
    const __m256i insideA = _mm256_cmpgt_epi8(length, index);
    const __m256i insideB = _mm256_cmpgt_epi8(length, _mm256_add_epi8(index, _mm256_set1_epi8(32)));
    const __m256i any = _mm256_set1_epi8(char(0xFF));
    const __m256i lowA = _mm256_and_si256(_mm256_blendv_epi8(a, zero, digitA), insideA);
    const __m256i lowB = _mm256_and_si256(_mm256_blendv_epi8(b, zero, digitB), insideB);
    const __m256i rangeA =
        _mm256_or_si256(_mm256_and_si256(digitA, nine), _mm256_andnot_si256(insideA, any));
    const __m256i rangeB =
        _mm256_or_si256(_mm256_and_si256(digitB, nine), _mm256_andnot_si256(insideB, any));
    auto bytes16 = [](const void *p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    };
    const __m256i shuffleLow =
        _mm256_setr_m128i(bytes16(pairShuffleOf(form, 0)), bytes16(pairShuffleOf(form, 1)));
    const __m256i shuffleHigh =
        _mm256_setr_m128i(bytes16(pairShuffleOf(form, 2)), bytes16(pairShuffleOf(form, 3)));
    const size_t window1 = size_t(form.start[2]), window2 = size_t(form.start[4]),
                 window3 = size_t(form.start[6]);
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const char *p = from;
    int32_t k = 0;
    while (end - p >= 80 && room - k >= 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
        const __m256i tx = _mm256_sub_epi8(x, lowA), ty = _mm256_sub_epi8(y, lowB);
        const __m256i ok = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(tx, rangeA), tx),
                                            _mm256_cmpeq_epi8(_mm256_min_epu8(ty, rangeB), ty));
        if (_mm256_movemask_epi8(ok) != -1)
            break;
        // (The digits keep their character codes: wideValues takes their
        // low four bits.)
        const __m256i low =
            _mm256_shuffle_epi8(_mm256_setr_m128i(bytes16(p), bytes16(p + window1)), shuffleLow);
        const __m256i high = _mm256_shuffle_epi8(
            _mm256_setr_m128i(bytes16(p + window2), bytes16(p + window3)), shuffleHigh);
        const __m256i none = _mm256_setzero_si256();
        const __m256i mixed = _mm256_blend_epi32(
            wideValues(low, none), _mm256_slli_epi64(wideValues(high, none), 32), 0xAA);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k),
                            _mm256_permutevar8x32_epi32(mixed, order));
        k += 8;
        p += lineLength;
    }
    return p;
}

#define QUMA_SPC_BW __attribute__((target("avx512f,avx512bw,avx512vl,bmi,bmi2")))

// The same with 512-bit vectors: a line checked in one compare, its four
// windows converted together.
QUMA_SPC_BW const char *sameShapeLinesBW(const char *shape, size_t lineLength, const char *from,
                                         const char *end, int32_t *out, int32_t room)
{
    if (lineLength > 64)
        return from;
    const __m512i x = _mm512_loadu_si512(shape);
    const __m512i zero = _mm512_set1_epi8('0'), nine = _mm512_set1_epi8(9);
    const uint64_t inside = _bzhi_u64(~uint64_t(0), static_cast<unsigned>(lineLength));
    const uint64_t digit = _mm512_cmple_epu8_mask(_mm512_sub_epi8(x, zero), nine) & inside;
    const uint64_t commas = _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(',')) & inside;
    LineShape form;
    if (!shapeOf(shape, lineLength, commas, form))
        return from;
    // A byte of a line less its low bound is at most its range: a digit
    // where the shape has one, the shape's byte elsewhere in the line, any
    // byte behind it.
    const __m512i low = _mm512_maskz_mov_epi8(inside, _mm512_mask_blend_epi8(digit, x, zero));
    const __m512i range = _mm512_mask_blend_epi8(inside, _mm512_set1_epi8(char(0xFF)),
                                                 _mm512_maskz_mov_epi8(digit, nine));
    __m512i shuffle = _mm512_castsi128_si512(
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(pairShuffleOf(form, 0))));
    shuffle = _mm512_inserti32x4(
        shuffle, _mm_loadu_si128(reinterpret_cast<const __m128i *>(pairShuffleOf(form, 1))), 1);
    shuffle = _mm512_inserti32x4(
        shuffle, _mm_loadu_si128(reinterpret_cast<const __m128i *>(pairShuffleOf(form, 2))), 2);
    shuffle = _mm512_inserti32x4(
        shuffle, _mm_loadu_si128(reinterpret_cast<const __m128i *>(pairShuffleOf(form, 3))), 3);
    const size_t window1 = size_t(form.start[2]), window2 = size_t(form.start[4]),
                 window3 = size_t(form.start[6]);
    const __m512i lowDigits = _mm512_set1_epi8(0x0F);
    const char *p = from;
    int32_t k = 0;
    // A line's four windows: each value at the top of its 64-bit lane, its
    // digits 0..9; then pairs of digits and pairs of pairs (the value's two
    // halves of four digits in the lane's two 32-bit words).
    auto halves = [&](const char *line) QUMA_SPC_BW {
        __m512i w =
            _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i *>(line)));
        w = _mm512_inserti32x4(
            w, _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + window1)), 1);
        w = _mm512_inserti32x4(
            w, _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + window2)), 2);
        w = _mm512_inserti32x4(
            w, _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + window3)), 3);
        w = _mm512_and_si512(_mm512_shuffle_epi8(w, shuffle), lowDigits);
        return _mm512_madd_epi16(_mm512_maddubs_epi16(w, _mm512_set1_epi16(0x010A)),
                                 _mm512_set1_epi32(0x00010064));
    };
    auto fits = [&](const char *line) QUMA_SPC_BW {
        return _mm512_cmpgt_epu8_mask(_mm512_sub_epi8(_mm512_loadu_si512(line), low), range) == 0;
    };
    // Two lines at a time: the halves of both packed to 16 bits, joined to
    // values (x 10000 + low half) and put in order.
    const __m512i twoLines =
        _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    while (end - p >= 80 + static_cast<ptrdiff_t>(lineLength) && room - k >= 16 && fits(p) &&
           fits(p + lineLength)) {
        const __m512i both = _mm512_madd_epi16(
            _mm512_packus_epi32(halves(p), halves(p + lineLength)), _mm512_set1_epi32(0x00012710));
        // (The masked form: see below.)
        _mm512_storeu_si512(out + k, _mm512_maskz_permutexvar_epi32(0xFFFF, twoLines, both));
        k += 16;
        p += 2 * lineLength;
    }
    while (end - p >= 80 && room - k >= 8) {
        const __m512i y = _mm512_loadu_si512(p);
        if (_mm512_cmpgt_epu8_mask(_mm512_sub_epi8(y, low), range) != 0)
            break;
        __m512i w = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        w = _mm512_inserti32x4(w, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + window1)),
                               1);
        w = _mm512_inserti32x4(w, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + window2)),
                               2);
        w = _mm512_inserti32x4(w, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + window3)),
                               3);
        // Each value at the top of its 64-bit lane, its digits 0..9; then
        // pairs of digits, pairs of pairs and the two halves.
        w = _mm512_and_si512(_mm512_shuffle_epi8(w, shuffle), lowDigits);
        w = _mm512_madd_epi16(_mm512_maddubs_epi16(w, _mm512_set1_epi16(0x010A)),
                              _mm512_set1_epi32(0x00010064));
        // (The masked forms with every lane set: the plain ones make GCC 12
        // warn of an undefined source it never reads.)
        w = _mm512_add_epi64(_mm512_maskz_mul_epu32(0xFF, w, _mm512_set1_epi64(10000)),
                             _mm512_maskz_srli_epi64(0xFF, w, 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + k),
                            _mm512_maskz_cvtepi64_epi32(0xFF, w));
        k += 8;
        p += lineLength;
    }
    return p;
}

bool haveBWVectors()
{
    static const bool have = __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl");
    return have;
}

bool haveWideVectors()
{
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                             __builtin_cpu_supports("bmi2");
    return have;
}

bool haveWidestVectors()
{
    static const bool have =
        haveWideVectors() && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512cd") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("popcnt"); // (lzcnt came with the earlier of these)
    return have;
}

// Runs of plain count lines read 64 bytes at a time with 512-bit vectors.
// The blocks follow one another at a fixed stride, whatever the lines hold:
// what a block needs of the one before (the class of its last byte, how many
// digits it ended with, its bytes) is carried over, so that no load waits
// for the reading of the block before it.
//
// Each byte is checked against the byte before it: a digit may follow a
// digit, a comma or a line feed (not a CR); a comma only a digit; a CR a
// digit or a comma; a line feed a digit, a comma or a CR; nothing else may
// appear, and no value has more than eight digits. A value is taken at the
// byte that ends it (its comma, CR or line feed): the eight bytes before that
// byte are gathered from this block and the one before into a 64-bit lane,
// the bytes before the value's first digit are shifted out and sixteen lanes
// are converted together.
//
// Starts at line, a line start, and takes whole lines only: answers the start
// of the first line not taken (line itself when none was) and moves c over
// the values of the lines taken. Stops before the block that holds anything
// else (a sign, a blank, an empty line, a longer value, a header line), at
// the last whole block of the buffer, and before 32 values could pass
// length; the lines from there on are left to the line-by-line readers.
// values[c..] receives up to 32 values more than the lines taken hold.
constexpr uint8_t kByteIndex[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

// The class of each byte (bit 0 a digit, 1 a comma, 2 a CR, 3 a line feed,
// none for any other byte), and the classes the byte before each may have.
constexpr uint8_t kDigit = 1, kComma = 2, kCr = 4, kLf = 8;
constexpr uint8_t byteClass(int b, bool before)
{
    if (b >= '0' && b <= '9')
        return before ? kDigit | kComma | kLf : kDigit;
    switch (b) {
    case ',':
        return before ? kDigit : kComma;
    case '\r':
        return before ? kDigit | kComma : kCr;
    case '\n':
        return before ? kDigit | kComma | kCr : kLf;
    default:
        return 0;
    }
}
constexpr std::array<uint8_t, 128> classTable(bool before)
{
    std::array<uint8_t, 128> table{};
    for (int b = 0; b < 128; ++b)
        table[size_t(b)] = byteClass(b, before);
    return table;
}
constexpr std::array<uint8_t, 128> kClass = classTable(false);
constexpr std::array<uint8_t, 128> kClassBefore = classTable(true);

// The byte before each: the last of the block before, then the block's own.
constexpr std::array<uint8_t, 64> byteBeforeIndex()
{
    std::array<uint8_t, 64> index{};
    index[0] = 63;
    for (int b = 1; b < 64; ++b)
        index[size_t(b)] = static_cast<uint8_t>(64 + b - 1);
    return index;
}
constexpr std::array<uint8_t, 64> kByteBefore = byteBeforeIndex();

// Which value each lane of a half takes (eight bytes each): the first half
// values 0, 1, 4, 5, 8, 9, 12 and 13, the second the others, so that the
// final pack leaves the sixteen values in their order.
constexpr std::array<uint8_t, 64> laneValues(int first)
{
    constexpr int kOrder[8] = {0, 1, 4, 5, 8, 9, 12, 13};
    std::array<uint8_t, 64> index{};
    for (int lane = 0; lane < 8; ++lane)
        for (int b = 0; b < 8; ++b)
            index[size_t(8 * lane + b)] = static_cast<uint8_t>(first + kOrder[lane]);
    return index;
}
constexpr std::array<uint8_t, 64> kLanes[4] = {laneValues(0), laneValues(2), laneValues(16),
                                               laneValues(18)};

#define QUMA_SPC_WIDEST                                                                            \
    __attribute__((target("avx512f,avx512bw,avx512cd,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,"       \
                          "popcnt")))

// Eight values whose ending bytes are at the positions of ends that lanes
// names, as two four-digit halves each; block (read behind before) holds
// each digit as 0..9 and 0x80 for any other byte.
QUMA_SPC_WIDEST inline __m512i eightValues(__m512i before, __m512i block, __m512i ends,
                                           const uint8_t *lanes)
{
    // Byte b of a lane: 56 + end + b, i.e. the eight bytes before the end in
    // the 128 bytes of both blocks.
    // (The masked forms with every lane set: the plain ones make GCC 12 warn
    // of an undefined source it never reads.)
    constexpr __mmask64 all = ~__mmask64(0);
    const __m512i at =
        _mm512_add_epi8(_mm512_maskz_permutexvar_epi8(all, _mm512_loadu_si512(lanes), ends),
                        _mm512_set1_epi64(0x3F3E3D3C3B3A3938ll));
    const __m512i bytes = _mm512_permutex2var_epi8(before, at, block);
    // The last byte that is no digit and all below it are shifted out.
    const __m512i shift =
        _mm512_sub_epi64(_mm512_set1_epi64(64),
                         _mm512_lzcnt_epi64(_mm512_and_si512(bytes, _mm512_set1_epi8(char(0x80)))));
    const __m512i digits =
        _mm512_maskz_sllv_epi64(0xFF, _mm512_maskz_srlv_epi64(0xFF, bytes, shift), shift);
    // Pairs of digits, then pairs of pairs.
    return _mm512_madd_epi16(_mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A)),
                             _mm512_set1_epi32(0x00010064));
}

// Sixteen values in their order (see kLanes).
QUMA_SPC_WIDEST inline __m512i sixteenValues(__m512i before, __m512i block, __m512i ends,
                                             const uint8_t *lanesA, const uint8_t *lanesB)
{
    return _mm512_madd_epi16(_mm512_packus_epi32(eightValues(before, block, ends, lanesA),
                                                 eightValues(before, block, ends, lanesB)),
                             _mm512_set1_epi32(0x00012710));
}

QUMA_SPC_WIDEST const char *blockLines(const char *line, const char *end, int32_t *values,
                                       int32_t &c, int32_t length)
{
    __m512i index = _mm512_loadu_si512(kByteIndex);
    __m512i zeroChar = _mm512_set1_epi8('0'), nine = _mm512_set1_epi8(9);
    __m512i newlineChar = _mm512_set1_epi8('\n'), other = _mm512_set1_epi8(char(0x80));
    __m512i classLow = _mm512_loadu_si512(kClass.data());
    __m512i classHigh = _mm512_loadu_si512(kClass.data() + 64);
    __m512i beforeLow = _mm512_loadu_si512(kClassBefore.data());
    __m512i beforeHigh = _mm512_loadu_si512(kClassBefore.data() + 64);
    __m512i byteBefore = _mm512_loadu_si512(kByteBefore.data());
    // Kept in registers: GCC otherwise builds the constants anew in every
    // pass.
    asm(""
        : "+v"(zeroChar), "+v"(nine), "+v"(newlineChar), "+v"(other), "+v"(index), "+v"(classLow),
          "+v"(classHigh), "+v"(beforeLow), "+v"(beforeHigh), "+v"(byteBefore));
    __m512i before = other;                      // the line starts behind a line end
    __m512i classBefore = _mm512_set1_epi8(kLf); // likewise
    uint64_t digitBefore = 0, trailingDigits = 0;
    const char *q = line;
    const char *const last = end - 64; // the last block that can be loaded whole
    const char *taken = line;
    int32_t k = c, takenValues = c;
    const int32_t lastK = length - 32; // room for 32 values more
    while (q <= last && k <= lastK) {
        const __m512i x = _mm512_loadu_si512(q);
        const __m512i v = _mm512_sub_epi8(x, zeroChar);
        uint64_t digit = _mm512_cmple_epu8_mask(v, nine);
        uint64_t lf = _mm512_cmpeq_epi8_mask(x, newlineChar);
        // Each byte's class against the classes allowed before it; bytes
        // above 127 (which the tables would take as their low seven bits)
        // are never allowed.
        const __m512i cls = _mm512_permutex2var_epi8(classLow, x, classHigh);
        const __m512i allowed = _mm512_permutex2var_epi8(beforeLow, x, beforeHigh);
        const __m512i previous = _mm512_permutex2var_epi8(classBefore, byteBefore, cls);
        uint64_t wrong = _mm512_testn_epi8_mask(previous, allowed) | _mm512_movepi8_mask(x);
        asm("" : "+r"(digit), "+r"(lf), "+r"(wrong));
        const uint64_t afterDigit = digit << 1 | digitBefore;
        // Runs of nine digits: from each bit on (r), and across the start of
        // the block.
        uint64_t run = digit & (digit >> 1);
        run &= run >> 2;
        run &= run >> 4;
        run &= digit >> 8;
        const uint64_t leading = _tzcnt_u64(~digit);
        if (wrong | run | uint64_t(trailingDigits + leading >= 9))
            break;
        const uint64_t ends = ~digit & afterDigit;
        const __m512i at = _mm512_maskz_compress_epi8(ends, index);
        const __m512i block = _mm512_mask_blend_epi8(digit, other, v);
        _mm512_storeu_si512(values + k,
                            sixteenValues(before, block, at, kLanes[0].data(), kLanes[1].data()));
        const int n = static_cast<int>(_mm_popcnt_u64(ends));
        if (n > 16)
            _mm512_storeu_si512(values + k + 16, sixteenValues(before, block, at, kLanes[2].data(),
                                                               kLanes[3].data()));
        if (lf) {
            // Lines end in this block: the last one's values are taken.
            const unsigned through = 64 - static_cast<unsigned>(_lzcnt_u64(lf));
            taken = q + through;
            takenValues = k + static_cast<int32_t>(_mm_popcnt_u64(_bzhi_u64(ends, through)));
        } else if (static_cast<size_t>(q - taken) > kMaxLine - 128) {
            // The line-by-line reading leaves a line beyond kMaxLine to the
            // general reader; such a line is not taken here either.
            break;
        }
        k += n;
        digitBefore = digit >> 63;
        trailingDigits = _lzcnt_u64(~digit);
        before = block;
        classBefore = cls;
        q += 64;
    }
    c = takenValues;
    return taken;
}
#endif

std::atomic<int> vectorLimit{256}; // see limitVectorBits

// Whether the line at line (before end) starts a plain value: a digit, or
// '-' and a digit.
inline bool nextLineIsPlain(const char *line, const char *end)
{
    if (line == end)
        return false;
    if (static_cast<unsigned>(*line - '0') < 10)
        return true;
    return *line == '-' && line + 1 < end && static_cast<unsigned>(line[1] - '0') < 10;
}

template <int Bits>
[[gnu::always_inline]] inline PlainLines plainLinesOf(std::string_view buffer, int32_t *values,
                                                      int32_t &c, int32_t length)
{
    const char *const base = buffer.data();
    const char *const end = base + buffer.size();
    const char *line = base;
    auto stop = [&](bool atEnd) { return PlainLines{static_cast<size_t>(line - base), atEnd}; };
    for (;;) {
        if (c >= length)
            return stop(false);
        if (line == end)
            return stop(true);
        const char *p = line;
        int32_t k = c;
#if defined(QUMA_SPC_WIDE)
        if constexpr (Bits >= 512) {
            if (values && end - line >= 128 && length - k >= 64) {
                const char *next = blockLines(line, end, values, c, length);
                if (next != line) {
                    line = next;
                    continue;
                }
            }
        }
        if constexpr (Bits >= 256) {
            if (end - line >= 80 && length - k >= 32) {
                int32_t scratch[8];
                if (const int n = wideLine(line, values ? values + k : scratch, p)) {
                    c = k + n;
                    // Lines of the same length that follow are tried as
                    // lines of the same shape.
                    const size_t lineLength = static_cast<size_t>(p - line);
                    if (n == 8 && values && end - p >= 80 && lineLength <= 64 &&
                        p[lineLength - 1] == '\n') {
                        const char *q =
                            Bits >= 512 || (vectorLimit.load(std::memory_order_relaxed) >= 512 &&
                                            haveBWVectors())
                                ? sameShapeLinesBW(line, lineLength, p, end, values + c, length - c)
                                : sameShapeLines(line, lineLength, p, end, values + c, length - c);
                        c += static_cast<int32_t>(8 * (static_cast<size_t>(q - p) / lineLength));
                        p = q;
                    }
                    line = p;
                    if (!nextLineIsPlain(line, end))
                        return stop(line == end || (*line == '-' && line + 1 == end));
                    continue;
                }
            }
        }
#endif
#if defined(__SSE2__)
        if (end - line >= 72 && length - k >= 32) {
            if (const int n = shortLine(line, values, k, p)) {
                c = k + n;
                line = p;
                if (!nextLineIsPlain(line, end))
                    return stop(line == end || (*line == '-' && line + 1 == end));
                continue;
            }
        }
#endif
        for (;;) {
            const bool negative = *p == '-';
            p += negative ? 1 : 0;
            uint64_t v = 0;
            int digits = 0;
            p = readDigits(p, end, v, digits);
            if (p >= end)
                return stop(true);
            // A value beyond what a count holds is left, with its line, to
            // the line-by-line reading, which refuses it.
            const int64_t value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
            if (digits == 0 || digits > 18 || k >= length || value > INT32_MAX || value < INT32_MIN)
                return stop(false);
            if (values)
                values[k] = static_cast<int32_t>(value);
            ++k;
            if (*p == ',') {
                if (++p == end)
                    return stop(true);
                if (*p != '\r' && *p != '\n')
                    continue;
            }
            if (*p == '\r') {
                if (++p == end)
                    return stop(true);
                if (*p != '\n')
                    return stop(false);
            }
            if (*p != '\n')
                return stop(false);
            ++p;
            break;
        }
        // The line-by-line reading cuts a line beyond kMaxLine: leave such a
        // line to it.
        if (static_cast<size_t>(p - line) > kMaxLine)
            return stop(false);
        c = k;
        line = p;
        if (!nextLineIsPlain(line, end))
            return stop(line == end || (*line == '-' && line + 1 == end));
    }
}

#if defined(QUMA_SPC_WIDE)
__attribute__((target("avx2,bmi,bmi2"))) PlainLines
plainLinesWide(std::string_view buffer, int32_t *values, int32_t &c, int32_t length)
{
    return plainLinesOf<256>(buffer, values, c, length);
}

QUMA_SPC_WIDEST PlainLines plainLinesWidest(std::string_view buffer, int32_t *values, int32_t &c,
                                            int32_t length)
{
    return plainLinesOf<512>(buffer, values, c, length);
}
#endif

} // namespace

int limitVectorBits(int bits) { return vectorLimit.exchange(bits); }

PlainLines plainLines(std::string_view buffer, int32_t *values, int32_t &c, int32_t length)
{
#if defined(QUMA_SPC_WIDE)
    const int limit = vectorLimit.load(std::memory_order_relaxed);
    if (limit >= 512 && haveWidestVectors())
        return plainLinesWidest(buffer, values, c, length);
    if (limit >= 256 && haveWideVectors())
        return plainLinesWide(buffer, values, c, length);
#endif
    return plainLinesOf<128>(buffer, values, c, length);
}

} // namespace core::spc
