// AES-CBC over four or eight independent buffers in lock-step: each step
// runs one block of every lane through the rounds together, so the chains
// of the lanes overlap in the AES units. A lane that has finished (or never
// started) reads and writes a scratch block instead of its buffers.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

#include "aes_local.h"
#include "crypto/aes_cbc_sha.h"
#include "internal/cpucap.h"

#define TSRN_AESNI __attribute__((target("aes,sse4.1")))
#define TSRN_AESNI_AVX __attribute__((target("aes,avx")))

namespace tsrn_aes {
namespace {

template <int L, int Nr, bool Enc>
TSRN_AESNI inline __attribute__((always_inline)) void multi_pass(const CIPH_LANE_DESC *desc, const AES_KEY *key)
{
    const __m128i *rk = reinterpret_cast<const __m128i *>(key->round_keys);
    alignas(16) unsigned char scratch[16] = {0};
    const unsigned char *src[L];
    unsigned char *dst[L];
    int32_t left[L];
    __m128i chain[L], st[L];
    int32_t steps = 0;
    for (int i = 0; i < L; i++) {
        left[i] = desc[i].blocks > 0 ? desc[i].blocks : 0;
        src[i] = left[i] > 0 ? desc[i].input : scratch;
        dst[i] = left[i] > 0 ? desc[i].output : scratch;
        chain[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(desc[i].iv));
        if (left[i] > steps)
            steps = left[i];
    }
    for (int32_t s = 0; s < steps; s++) {
        const __m128i k0 = _mm_loadu_si128(rk);
#pragma GCC unroll 8
        for (int i = 0; i < L; i++) {
            const __m128i blk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src[i]));
            if (Enc) {
                st[i] = _mm_xor_si128(_mm_xor_si128(blk, chain[i]), k0);
            } else {
                st[i] = _mm_xor_si128(blk, k0);
            }
        }
#pragma GCC unroll 14
        for (int r = 1; r < Nr; r++) {
            const __m128i k = _mm_loadu_si128(rk + r);
#pragma GCC unroll 8
            for (int i = 0; i < L; i++)
                st[i] = Enc ? _mm_aesenc_si128(st[i], k) : _mm_aesdec_si128(st[i], k);
        }
        const __m128i kl = _mm_loadu_si128(rk + Nr);
#pragma GCC unroll 8
        for (int i = 0; i < L; i++) {
            __m128i res;
            if (Enc) {
                res = chain[i] = _mm_aesenclast_si128(st[i], kl);
            } else {
                // The ciphertext block is read again before the store, so
                // an in-place lane keeps it as the next chaining value.
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src[i]));
                res = _mm_aesdeclast_si128(st[i], _mm_xor_si128(kl, chain[i]));
                chain[i] = c;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst[i]), res);
            // Lane lengths are public: advancing or parking a lane may branch.
            if (left[i] > 1) {
                src[i] += 16;
                dst[i] += 16;
            } else {
                src[i] = dst[i] = scratch;
            }
            if (left[i] > 0)
                left[i]--;
        }
    }
    TESSARN_wipe(scratch, sizeof(scratch));
}

template <int L, bool Enc>
TSRN_AESNI inline __attribute__((always_inline)) void multi_group(const CIPH_LANE_DESC *desc, const AES_KEY *key)
{
    if (key->rounds < 11)
        multi_pass<L, 10, Enc>(desc, key);
    else if (key->rounds == 11)
        multi_pass<L, 12, Enc>(desc, key);
    else
        multi_pass<L, 14, Enc>(desc, key);
}

template <bool Enc>
TSRN_AESNI void multi4(const CIPH_LANE_DESC *desc, const AES_KEY *key)
{
    multi_group<4, Enc>(desc, key);
    clear_vector_state();
}

template <bool Enc>
TSRN_AESNI_AVX void multi8(const CIPH_LANE_DESC *desc, const AES_KEY *key)
{
    multi_group<8, Enc>(desc, key);
    _mm256_zeroall();
}

// Without the AES instructions: lane by lane with the table-driven cipher
// over a copy of the record (same round keys, one more in its round count).
void lanes_portable(const CIPH_LANE_DESC *desc, const AES_KEY *key, int lanes, int enc)
{
    AES_KEY tk;
    std::memcpy(&tk, key, sizeof(tk));
    tk.rounds = key->rounds + 1;
    for (int i = 0; i < lanes; i++) {
        if (desc[i].blocks <= 0)
            continue;
        unsigned char iv[16];
        std::memcpy(iv, desc[i].iv, 16);
        AES_cbc_crypt(desc[i].input, desc[i].output, 16 * (uint64_t)desc[i].blocks, &tk, iv, enc);
    }
    TESSARN_wipe(&tk, sizeof(tk));
}

int lanes_of(int num)
{
    if (!tsrn_cap_aesni())
        return 1;
    return num >= 2 && tsrn_cap_avx() ? 8 : 4;
}

template <bool Enc>
void multi(const CIPH_LANE_DESC *desc, const AES_KEY *key, int num)
{
    const int lanes = lanes_of(num);
    if (lanes == 1) {
        lanes_portable(desc, key, 4 * num, Enc ? AES_ENCRYPT : AES_DECRYPT);
    } else if (lanes == 8) {
        multi8<Enc>(desc, key);
    } else {
        for (int g = 0; g < num; g++)
            multi4<Enc>(desc + 4 * g, key);
    }
}

} // namespace
} // namespace tsrn_aes

extern "C" void aesni_multi_cbc_encrypt(const CIPH_LANE_DESC *desc, const AES_KEY *key, int num)
{
    tsrn_aes::multi<true>(desc, key, num);
}

extern "C" void aesni_multi_cbc_decrypt(const CIPH_LANE_DESC *desc, const AES_KEY *key, int num)
{
    tsrn_aes::multi<false>(desc, key, num);
}

extern "C" const char *tsrn_aesni_multi_cbc_body_name(int num)
{
    switch (tsrn_aes::lanes_of(num)) {
    case 8: return "8";
    case 4: return "4";
    default: return "1";
    }
}
