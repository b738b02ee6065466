// Base64 decoding of whole 64-character lines with AVX2 or AVX-512 VBMI.
//
// Only lines made entirely of alphabet characters are taken here; the first
// line holding anything else ('=', blanks, invalid bytes, a short line) is
// left to the scalar decoder, which keeps every error and length rule.
// Each 4-character group becomes one 32-bit lane: two multiply-adds join the
// four 6-bit values into 24 bits, and a byte shuffle packs the three bytes.
#include <immintrin.h>
#include <stdint.h>

#include <array>

#include "internal/evp_encode.h"

namespace {

constexpr int kLine = 64;

constexpr int value_of(int c)
{
    for (int i = 0; i < 64; i++)
        if ((unsigned char)kBase64StdAlphabet[i] == c)
            return i;
    return -1;
}

// AVX2 classifies by nibbles. Rows 0..7 of the ASCII table (high nibble)
// each own one bit; rows 8..15 share row 0's bit, a row with no alphabet
// character. A byte is plain when its row bit is clear in its column's mask.
constexpr std::array<int8_t, 16> make_column_masks()
{
    std::array<int8_t, 16> t{};
    for (int lo = 0; lo < 16; lo++) {
        int m = 0;
        for (int hi = 0; hi < 8; hi++)
            if (value_of(hi * 16 + lo) < 0)
                m |= 1 << hi;
        t[lo] = (int8_t)m;
    }
    return t;
}

constexpr std::array<int8_t, 16> make_row_bits()
{
    std::array<int8_t, 16> t{};
    for (int hi = 0; hi < 16; hi++)
        t[hi] = (int8_t)(hi < 8 ? 1 << hi : 1);
    return t;
}

// Offsets from character to value by row; the last character of the
// alphabet takes the row before its own (that row has no alphabet character).
constexpr int kLast = kBase64StdAlphabet[63];

constexpr std::array<int8_t, 16> make_offsets()
{
    std::array<int8_t, 16> t{};
    for (int c = 0; c < 128; c++)
        if (value_of(c) >= 0)
            t[c == kLast ? (c >> 4) - 1 : c >> 4] = (int8_t)(value_of(c) - c);
    return t;
}

constexpr auto kColumnMasks = make_column_masks();
constexpr auto kRowBits = make_row_bits();
constexpr auto kOffsets = make_offsets();

constexpr bool nibble_tables_agree()
{
    for (int c = 0; c < 256; c++) {
        const bool plain = (kColumnMasks[c & 15] & kRowBits[c >> 4]) == 0;
        if (plain != (value_of(c) >= 0))
            return false;
        const int row = (c == kLast) ? (c >> 4) - 1 : c >> 4;
        if (plain && ((c + kOffsets[row]) & 0xFF) != value_of(c))
            return false;
    }
    return true;
}
static_assert(nibble_tables_agree(), "every row must map with one offset");

// VBMI looks every byte up in a 128-entry table: the value, or 0x80.
constexpr std::array<uint8_t, 128> make_values()
{
    std::array<uint8_t, 128> t{};
    for (int c = 0; c < 128; c++)
        t[c] = value_of(c) < 0 ? 0x80 : (uint8_t)value_of(c);
    return t;
}

constexpr auto kValues = make_values();

inline bool is_blank(unsigned char c)
{
    return c == '\n' || c == '\r' || c == ' ' || c == '\t';
}

__attribute__((target("avx2"))) inline __m256i broadcast16(const int8_t *p)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// 32 characters to 24 bytes (in the low 24 bytes); false if any is not plain.
__attribute__((target("avx2"))) inline bool decode32(__m256i in, __m256i *out)
{
    const __m256i nib = _mm256_set1_epi8(0x0F);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(in, 4), nib);
    const __m256i lo = _mm256_and_si256(in, nib);
    const __m256i bad = _mm256_and_si256(_mm256_shuffle_epi8(broadcast16(kColumnMasks.data()), lo),
                                         _mm256_shuffle_epi8(broadcast16(kRowBits.data()), hi));
    const __m256i row = _mm256_add_epi8(hi, _mm256_cmpeq_epi8(in, _mm256_set1_epi8(kLast)));
    __m256i v = _mm256_add_epi8(in, _mm256_shuffle_epi8(broadcast16(kOffsets.data()), row));
    v = _mm256_maddubs_epi16(v, _mm256_set1_epi32(0x01400140));
    v = _mm256_madd_epi16(v, _mm256_set1_epi32(0x00011000));
    v = _mm256_shuffle_epi8(v, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1,
                                                -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1,
                                                -1, -1));
    *out = _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    return _mm256_testz_si256(bad, bad) != 0;
}

__attribute__((target("avx2"))) inline bool line_avx2(unsigned char *out, const unsigned char *in)
{
    __m256i a, b;
    const bool ok_a = decode32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in)), &a);
    const bool ok_b = decode32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32)), &b);
    if (!(ok_a && ok_b))
        return false;
    // Both halves are loaded before anything is stored: out may trail in.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(a));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 16), _mm256_extracti128_si256(a, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 24), _mm256_castsi256_si128(b));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 40), _mm256_extracti128_si256(b, 1));
    return true;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline bool
line_vbmi(unsigned char *out, const unsigned char *in)
{
    const __m512i lo = _mm512_loadu_si512(kValues.data());
    const __m512i hi = _mm512_loadu_si512(kValues.data() + 64);
    const __m512i x = _mm512_loadu_si512(in);
    __m512i v = _mm512_permutex2var_epi8(lo, x, hi);
    if (_mm512_movepi8_mask(_mm512_or_si512(v, x)) != 0)
        return false;
    v = _mm512_maddubs_epi16(v, _mm512_set1_epi32(0x01400140));
    v = _mm512_madd_epi16(v, _mm512_set1_epi32(0x00011000));
    alignas(64) static constexpr auto kPack = [] {
        std::array<uint8_t, 64> t{};
        for (int k = 0; k < 48; k++)
            t[k] = (uint8_t)(4 * (k / 3) + 2 - k % 3);
        return t;
    }();
    const __mmask64 kept = 0x0000FFFFFFFFFFFFULL;
    v = _mm512_maskz_permutexvar_epi8(kept, _mm512_load_si512(kPack.data()), v);
    _mm512_mask_storeu_epi8(out, kept, v);
    return true;
}

// Past the line breaks and blanks after a decoded line.
inline int skip_blanks(const unsigned char *in, int i, int inl)
{
    while (i < inl && is_blank(in[i]))
        i++;
    return i;
}

}  // namespace

// One loop per instruction set: a line decoder only inlines into a function
// built for its own target.

extern "C" __attribute__((target("avx2"))) int
decode_lines_avx2(unsigned char *out, const unsigned char *in, int inl, int *used)
{
    int i = 0, w = 0;
    for (; inl - i >= kLine && line_avx2(out + w, in + i); w += 48)
        i = skip_blanks(in, i + kLine, inl);
    *used = i;
    return w;
}

extern "C" __attribute__((target("avx512f,avx512bw,avx512vbmi"))) int
decode_lines_vbmi(unsigned char *out, const unsigned char *in, int inl, int *used)
{
    int i = 0, w = 0;
    for (; inl - i >= kLine && line_vbmi(out + w, in + i); w += 48)
        i = skip_blanks(in, i + kLine, inl);
    *used = i;
    return w;
}
