// AES-CBC encryption run together with SHA-1 or SHA-256 compression.
//
// CBC encryption is one long dependency chain (each block waits for the
// previous ciphertext), so the AES units sit mostly idle; the hash rounds are
// a chain of their own. With the SHA extensions the AES rounds of four
// blocks are issued between the steps of one hash block (the block bodies
// of crypto/sha_ni_body.h with a hook), so both chains advance together.
// The other bodies hash one or two 64-byte blocks with the processor's SHA
// block function and then encrypt the matching AES blocks, leaving the
// overlap to the out-of-order core. Either way a hash block is read before
// the cipher writes the bytes it covers, so in place the hash input may
// start anywhere from in + 1 on.
//
// The round count is a template argument: no branch on the key length
// inside the loop.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

#include "aes_local.h"
#include "crypto/aes_cbc_sha.h"
#include "crypto/aes_platform.h"
#include "crypto/sha.h"
#include "internal/cpucap.h"
#include "internal/target_region.h"

#define TSRN_AESNI __attribute__((target("aes,sse4.1")))

namespace tsrn_aes {
namespace {

// CBC encryption of n blocks with an AES-NI record of Nr rounds; returns
// the last ciphertext block. Round keys come straight from the record, so
// nothing of the key stays behind in memory.
template <int Nr>
TSRN_AESNI inline __m128i cbc_enc_run(const unsigned char *in, unsigned char *out, size_t n,
                                      const AES_KEY *key, __m128i chain)
{
    const __m128i *rk = reinterpret_cast<const __m128i *>(key->round_keys);
    for (size_t j = 0; j < n; j++) {
        __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * j)),
                                  _mm_xor_si128(chain, _mm_loadu_si128(rk)));
#pragma GCC unroll 14
        for (int r = 1; r < Nr; r++)
            b = _mm_aesenc_si128(b, _mm_loadu_si128(rk + r));
        chain = _mm_aesenclast_si128(b, _mm_loadu_si128(rk + Nr));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * j), chain);
    }
    return chain;
}

template <class Ctx>
using BlockFn = void (*)(Ctx *, const void *, size_t);

// Hash step (hash blocks per call), then the matching CBC blocks.
template <int Nr, class Ctx>
TSRN_AESNI void stitch_loop(const unsigned char *in, unsigned char *out, size_t blocks, const AES_KEY *key,
                            unsigned char ivec[16], Ctx *ctx, const unsigned char *sha_in, BlockFn<Ctx> hash,
                            size_t step)
{
    __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ivec));
    while (blocks != 0) {
        const size_t n = blocks < step ? blocks : step;
        hash(ctx, sha_in, n);
        chain = cbc_enc_run<Nr>(in, out, 4 * n, key, chain);
        in += 64 * n;
        out += 64 * n;
        sha_in += 64 * n;
        blocks -= n;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ivec), chain);
    clear_vector_state();
}

// Without the AES instructions: the table-driven cipher over a copy of the
// record (same round keys, one more in its round count).
template <class Ctx>
void separate_loop(const unsigned char *in, unsigned char *out, size_t blocks, const AES_KEY *key,
                   unsigned char ivec[16], Ctx *ctx, const unsigned char *sha_in, BlockFn<Ctx> hash)
{
    AES_KEY tk;
    std::memcpy(&tk, key, sizeof(tk));
    tk.rounds = key->rounds + 1;
    while (blocks-- != 0) {
        hash(ctx, sha_in, 1);
        AES_cbc_crypt(in, out, 64, &tk, ivec, AES_ENCRYPT);
        in += 64;
        out += 64;
        sha_in += 64;
    }
    TESSARN_wipe(&tk, sizeof(tk));
}

template <class Ctx>
void run(const unsigned char *in, unsigned char *out, size_t blocks, const AES_KEY *key, unsigned char ivec[16],
         Ctx *ctx, const unsigned char *sha_in, BlockFn<Ctx> hash, size_t step)
{
    if (blocks == 0)
        return;
    if (!tsrn_cap_aesni()) {
        separate_loop(in, out, blocks, key, ivec, ctx, sha_in, hash);
        return;
    }
    if (key->rounds < 11)
        stitch_loop<10>(in, out, blocks, key, ivec, ctx, sha_in, hash, step);
    else if (key->rounds == 11)
        stitch_loop<12>(in, out, blocks, key, ivec, ctx, sha_in, hash, step);
    else
        stitch_loop<14>(in, out, blocks, key, ivec, ctx, sha_in, hash, step);
}

template <class Ctx>
struct Body {
    BlockFn<Ctx> hash;
    size_t step; // hash blocks per step
    const char *name;
    bool ni; // SHA extensions: the interleaved routine
};

Body<SHA_CTX> select_sha1()
{
    if (tsrn_cap_sha() && tsrn_cap_ssse3())
        return {sha1_blocks_shani, 1, "sha1_shani", true};
    if (tsrn_cap_avx() && tsrn_cap_intel() && tsrn_cap_ssse3())
        return {sha1_blocks_avx, 1, "sha1_avx", false};
    if (tsrn_cap_ssse3())
        return {sha1_blocks_ssse3, 1, "sha1_ssse3", false};
    return {sha1_blocks, 1, "separate", false};
}

// No XOP block function exists for SHA-256; every XOP processor has AVX,
// and the AVX one serves there.
Body<SHA256_CTX> select_sha256()
{
    if (tsrn_cap_sha() && tsrn_cap_ssse3())
        return {sha256_blocks_shani, 1, "sha256_shani", true};
    if (tsrn_cap_xop() && tsrn_cap_avx() && tsrn_cap_ssse3())
        return {sha256_blocks_avx, 1, "sha256_xop_avx", false};
    if (tsrn_cap_bmi1() && tsrn_cap_avx2() && tsrn_cap_bmi2())
        return {sha256_blocks_avx2, 2, "sha256_avx2", false};
    if (tsrn_cap_avx() && tsrn_cap_ssse3())
        return {sha256_blocks_avx, 1, "sha256_avx", false};
    return {sha256_blocks, 1, "separate", false};
}

} // namespace
} // namespace tsrn_aes

// ---- SHA extensions: AES rounds spread over the hash steps ----
TSRN_TARGET_REGION_BEGIN("sha,ssse3,aes,sse4.1")
#include "crypto/sha_ni_body.h"

namespace tsrn_aes {
namespace {

// Issues the 4 * (Nr + 1) AES operations of four CBC blocks (whitening,
// Nr - 1 middle rounds, last round and store, per block) in even portions
// after each of the Steps hash steps.
template <int Nr, int Steps>
struct CbcHook {
    const unsigned char *in;
    unsigned char *out;
    const __m128i *rk;
    __m128i state; // running block; after a last round the ciphertext

    template <int K, int End>
    inline __attribute__((always_inline)) void ops()
    {
        if constexpr (K < End) {
            constexpr int blk = K / (Nr + 1), r = K % (Nr + 1);
            if constexpr (r == 0) {
                state = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * blk)),
                                      _mm_xor_si128(state, _mm_loadu_si128(rk)));
            } else if constexpr (r < Nr) {
                state = _mm_aesenc_si128(state, _mm_loadu_si128(rk + r));
            } else {
                state = _mm_aesenclast_si128(state, _mm_loadu_si128(rk + Nr));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * blk), state);
            }
            ops<K + 1, End>();
        }
    }

    template <int I>
    inline __attribute__((always_inline)) void at()
    {
        constexpr int total = 4 * (Nr + 1);
        ops<I * total / Steps, (I + 1) * total / Steps>();
    }
};

// The two hash kinds of the interleaved routine.
struct Sha1Ni {
    using Ctx = SHA_CTX;
    using State = tsrn_sha_ni::Sha1State;
    static constexpr int kSteps = 20;
    static inline __attribute__((always_inline)) State load(const Ctx *c) { return tsrn_sha_ni::sha1_load(c->h); }
    static inline __attribute__((always_inline)) void store(const State &s, Ctx *c) { tsrn_sha_ni::sha1_store(s, c->h); }
    template <class Hook>
    static inline __attribute__((always_inline)) void block(State &s, const unsigned char *p, Hook &hook)
    {
        tsrn_sha_ni::sha1_block(s, p, hook);
    }
};

struct Sha256Ni {
    using Ctx = SHA256_CTX;
    using State = tsrn_sha_ni::Sha256State;
    static constexpr int kSteps = 16;
    static inline __attribute__((always_inline)) State load(const Ctx *c) { return tsrn_sha_ni::sha256_load(c->h); }
    static inline __attribute__((always_inline)) void store(const State &s, Ctx *c) { tsrn_sha_ni::sha256_store(s, c->h); }
    template <class Hook>
    static inline __attribute__((always_inline)) void block(State &s, const unsigned char *p, Hook &hook)
    {
        tsrn_sha_ni::sha256_block(s, p, hook);
    }
};

template <class T, int Nr>
void ni_stitch(const unsigned char *in, unsigned char *out, size_t blocks, const AES_KEY *key, unsigned char ivec[16],
               typename T::Ctx *ctx, const unsigned char *sha_in)
{
    CbcHook<Nr, T::kSteps> hook{in, out, reinterpret_cast<const __m128i *>(key->round_keys),
                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(ivec))};
    typename T::State s = T::load(ctx);
    for (; blocks != 0; blocks--) {
        T::block(s, sha_in, hook);
        hook.in += 64;
        hook.out += 64;
        sha_in += 64;
    }
    T::store(s, ctx);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ivec), hook.state);
}

template <class T>
using NiFn = void (*)(const unsigned char *, unsigned char *, size_t, const AES_KEY *, unsigned char *,
                      typename T::Ctx *, const unsigned char *);

// The routine for the record's round count.
template <class T>
NiFn<T> ni_for(const AES_KEY *key)
{
    return key->rounds < 11 ? ni_stitch<T, 10> : key->rounds == 11 ? ni_stitch<T, 12> : ni_stitch<T, 14>;
}

} // namespace
} // namespace tsrn_aes
TSRN_TARGET_REGION_END

using namespace tsrn_aes;

extern "C" void aesni_cbc_sha1_stitch(const unsigned char *in, unsigned char *out, size_t blocks,
                                      const AES_KEY *key, unsigned char ivec[16], SHA_CTX *ctx,
                                      const void *sha_in)
{
    const Body<SHA_CTX> b = select_sha1();
    if (b.ni && blocks != 0 && tsrn_cap_aesni()) {
        ni_for<Sha1Ni>(key)(in, out, blocks, key, ivec, ctx, static_cast<const unsigned char *>(sha_in));
        clear_vector_state();
        return;
    }
    run(in, out, blocks, key, ivec, ctx, static_cast<const unsigned char *>(sha_in), b.hash, b.step);
}

extern "C" int aesni_cbc_sha256_enc(const void *in, void *out, size_t blocks, const AES_KEY *key,
                                    unsigned char ivec[16], SHA256_CTX *ctx, const void *sha_in)
{
    if (in == nullptr)
        return 1;
    const Body<SHA256_CTX> b = select_sha256();
    if (b.ni && blocks != 0 && tsrn_cap_aesni()) {
        ni_for<Sha256Ni>(key)(static_cast<const unsigned char *>(in), static_cast<unsigned char *>(out), blocks, key,
                           ivec, ctx, static_cast<const unsigned char *>(sha_in));
        clear_vector_state();
        return 1;
    }
    run(static_cast<const unsigned char *>(in), static_cast<unsigned char *>(out), blocks, key, ivec, ctx,
        static_cast<const unsigned char *>(sha_in), b.hash, b.step);
    return 1;
}

extern "C" const char *tsrn_aesni_cbc_sha1_body_name(void)
{
    return tsrn_cap_aesni() ? select_sha1().name : "separate";
}

extern "C" const char *tsrn_aesni_cbc_sha256_body_name(void)
{
    return tsrn_cap_aesni() ? select_sha256().name : "separate";
}
