// ROMix, BlockMix and Salsa20/8 of scrypt (RFC 7914 sections 3 to 5).
// Blocks are kept as 32-bit words in host order (this library runs on
// little-endian x86-64, whose words are the standard's little-endian ones).
#include <cstring>

#include "internal/cpucap.h"
#include "scrypt_local.h"
#include "tessarn/crypto.h"

namespace {

__attribute__((always_inline)) inline uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Salsa20/8 of b into b (the input words are added to the result).
__attribute__((always_inline)) inline void salsa20_8(uint32_t b[16])
{
    uint32_t x0 = b[0], x1 = b[1], x2 = b[2], x3 = b[3], x4 = b[4], x5 = b[5], x6 = b[6],
             x7 = b[7], x8 = b[8], x9 = b[9], x10 = b[10], x11 = b[11], x12 = b[12],
             x13 = b[13], x14 = b[14], x15 = b[15];
    for (int i = 0; i < 8; i += 2) {
        // Columns.
        x4 ^= rotl(x0 + x12, 7), x9 ^= rotl(x5 + x1, 7), x14 ^= rotl(x10 + x6, 7),
            x3 ^= rotl(x15 + x11, 7);
        x8 ^= rotl(x4 + x0, 9), x13 ^= rotl(x9 + x5, 9), x2 ^= rotl(x14 + x10, 9),
            x7 ^= rotl(x3 + x15, 9);
        x12 ^= rotl(x8 + x4, 13), x1 ^= rotl(x13 + x9, 13), x6 ^= rotl(x2 + x14, 13),
            x11 ^= rotl(x7 + x3, 13);
        x0 ^= rotl(x12 + x8, 18), x5 ^= rotl(x1 + x13, 18), x10 ^= rotl(x6 + x2, 18),
            x15 ^= rotl(x11 + x7, 18);
        // Rows.
        x1 ^= rotl(x0 + x3, 7), x6 ^= rotl(x5 + x4, 7), x11 ^= rotl(x10 + x9, 7),
            x12 ^= rotl(x15 + x14, 7);
        x2 ^= rotl(x1 + x0, 9), x7 ^= rotl(x6 + x5, 9), x8 ^= rotl(x11 + x10, 9),
            x13 ^= rotl(x12 + x15, 9);
        x3 ^= rotl(x2 + x1, 13), x4 ^= rotl(x7 + x6, 13), x9 ^= rotl(x8 + x11, 13),
            x14 ^= rotl(x13 + x12, 13);
        x0 ^= rotl(x3 + x2, 18), x5 ^= rotl(x4 + x7, 18), x10 ^= rotl(x9 + x8, 18),
            x15 ^= rotl(x14 + x13, 18);
    }
    b[0] += x0, b[1] += x1, b[2] += x2, b[3] += x3, b[4] += x4, b[5] += x5, b[6] += x6,
        b[7] += x7, b[8] += x8, b[9] += x9, b[10] += x10, b[11] += x11, b[12] += x12,
        b[13] += x13, b[14] += x14, b[15] += x15;
}

// BlockMix of (in XOR v) into out, v optional (RFC 7914 section 4): Y runs
// over the 2r 64-byte blocks; results of even steps fill the first half of
// out, odd the second. The Salsa20/8 input is parked in its output block
// while the sixteen working words stay in registers, then added back.
template <bool Xor>
__attribute__((always_inline)) inline void block_mix(uint32_t *out, const uint32_t *in,
                                                     const uint32_t *v, size_t r)
{
    const uint32_t *prev;
    uint32_t last[16];
    const size_t lastoff = (2 * r - 1) * 16;
    for (int k = 0; k < 16; k++)
        last[k] = Xor ? in[lastoff + k] ^ v[lastoff + k] : in[lastoff + k];
    prev = last;
    for (size_t i = 0; i < 2 * r; i++) {
        const uint32_t *bi = in + 16 * i;
        const uint32_t *vi = Xor ? v + 16 * i : nullptr;
        uint32_t *y = out + 16 * ((i & 1) * r + i / 2);
        for (int k = 0; k < 16; k++)
            y[k] = prev[k] ^ bi[k] ^ (Xor ? vi[k] : 0);
        salsa20_8(y);
        prev = y;
    }
    TESSARN_wipe(last, sizeof(last));
}

__attribute__((always_inline)) inline void romix(unsigned char *b, size_t r, uint64_t N,
                                                  uint32_t *work)
{
    const size_t words = 32 * r;
    uint32_t *x = work, *t = work + words, *v = work + 2 * words;
    std::memcpy(v, b, 4 * words);
    for (uint64_t i = 1; i < N; i++)
        block_mix<false>(v + i * words, v + (i - 1) * words, nullptr, r);
    block_mix<false>(x, v + (N - 1) * words, nullptr, r);
    for (uint64_t i = 0; i < N; i++) {
        const uint64_t j = x[words - 16] & (N - 1);
        // V[j] is a random block: ask for all its lines at once.
        const uint32_t *vj = v + j * words;
        for (size_t k = 0; k < words; k += 16)
            __builtin_prefetch(vj + k);
        block_mix<true>(t, x, vj, r);
        uint32_t *s = x;
        x = t;
        t = s;
    }
    std::memcpy(b, x, 4 * words);
}

}  // namespace

void tsrn_scrypt_romix_portable(unsigned char *b, size_t r, uint64_t N, uint32_t *work)
{
    romix(b, r, N, work);
}

void tsrn_scrypt_romix(unsigned char *b, size_t r, uint64_t N, uint32_t *work)
{
    if (tsrn_cap_avx())
        tsrn_scrypt_romix_avx(b, r, N, work);
    else if (tsrn_cap_sse2())
        tsrn_scrypt_romix_sse2(b, r, N, work);
    else
        tsrn_scrypt_romix_portable(b, r, N, work);
}

const char *tsrn_scrypt_impl_name(void)
{
    return tsrn_cap_avx() ? "avx" : tsrn_cap_sse2() ? "sse2" : "portable";
}
