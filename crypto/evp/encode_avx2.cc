// Base64 encoding with AVX2: 24 input bytes become 32 characters per step.
//
// Each 128-bit lane takes 12 bytes (four 3-byte groups). A byte shuffle
// spreads every group over a 32-bit lane, multiplies pick out the four
// 6-bit values, and a per-range offset turns each value into its character.
#include <immintrin.h>
#include <string.h>

#include "internal/evp_encode.h"

namespace {

__attribute__((target("avx2"))) inline __m256i split_sextets(const unsigned char *in)
{
    // Lane 0: bytes 0..15, lane 1: bytes 12..27 (reads 4 bytes past the block).
    __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 12)), 1);
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,
                                            1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    v = _mm256_shuffle_epi8(v, spread);
    // Values a and c: high parts of 16-bit products; b and d: low parts.
    const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0FC0FC00)),
                                          _mm256_set1_epi32(0x04000040));
    const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003F03F0)),
                                          _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(ac, bd);
}

__attribute__((target("avx2"))) inline __m256i to_std_chars(__m256i idx)
{
    // Offsets by range: 0 -> 26..51, 1..10 -> 52..61, 11 -> 62, 12 -> 63, 13 -> 0..25.
    const __m256i lut = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16,
                                         65, 0, 0, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4,
                                         -19, -16, 65, 0, 0);
    __m256i r = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
    const __m256i low = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), idx);
    r = _mm256_or_si256(r, _mm256_and_si256(low, _mm256_set1_epi8(13)));
    return _mm256_add_epi8(idx, _mm256_shuffle_epi8(lut, r));
}

__attribute__((target("avx2"))) inline __m256i to_srp_chars(__m256i idx)
{
    // '0'.. for 0..9, 'A'.. for 10..35, 'a'.. for 36..61, "./" for 62 and 63.
    __m256i off = _mm256_set1_epi8(0x30);
    off = _mm256_add_epi8(off, _mm256_and_si256(_mm256_cmpgt_epi8(idx, _mm256_set1_epi8(9)),
                                                _mm256_set1_epi8(7)));
    off = _mm256_add_epi8(off, _mm256_and_si256(_mm256_cmpgt_epi8(idx, _mm256_set1_epi8(35)),
                                                _mm256_set1_epi8(6)));
    off = _mm256_blendv_epi8(off, _mm256_set1_epi8(-16),
                             _mm256_cmpgt_epi8(idx, _mm256_set1_epi8(61)));
    return _mm256_add_epi8(idx, off);
}

}  // namespace

extern "C" __attribute__((target("avx2"))) int encode_block_avx2(const EVP_ENCODE_CTX *ctx,
                                                                unsigned char *out,
                                                                const unsigned char *in, int inl,
                                                                int line_bytes, int *state)
{
    const int line_chars = line_bytes / 3 * 4;
    const bool srp = ctx != nullptr && (ctx->flags & EVP_ENCODE_CTX_USE_SRP_ALPHABET) != 0;
    int pos = state != nullptr ? *state : 0;
    int ret = 0;
    int i = 0;

    // Blocks are taken only while the loads stay inside the input.
    for (; inl - i >= 28; i += 24) {
        const __m256i idx = split_sextets(in + i);
        const __m256i chars = srp ? to_srp_chars(idx) : to_std_chars(idx);
        if (line_chars == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + ret), chars);
            ret += 32;
            pos += 32;
        } else if (line_chars % 32 == 0 && pos % 32 == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + ret), chars);
            ret += 32;
            pos += 32;
            if (pos == line_chars) {
                out[ret++] = '\n';
                pos = 0;
            }
        } else {
            alignas(32) unsigned char tmp[32];
            _mm256_store_si256(reinterpret_cast<__m256i *>(tmp), chars);
            for (int k = 0; k < 32; k++) {
                out[ret++] = tmp[k];
                if (++pos == line_chars) {
                    out[ret++] = '\n';
                    pos = 0;
                }
            }
        }
    }
    ret += tsrn_encode_lines_scalar(ctx, out + ret, in + i, inl - i, line_chars, &pos);
    if (state != nullptr)
        *state = pos;
    return ret;
}
