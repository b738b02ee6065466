// AES-CBC encryption run together with SHA-1 or SHA-256 compression.
//
// CBC encryption is one long dependency chain (each block waits for the
// previous ciphertext), so the AES units sit mostly idle; the hash rounds are
// a chain of their own on other execution units. Each step hashes one or two
// 64-byte blocks with the processor's SHA block function and then encrypts
// the matching four or eight AES blocks: the two chains are independent, so
// the processor's out-of-order core runs the AES rounds of one step under
// the hash rounds of the next. Hashing comes first within a step so that, in
// place, a hash block (at or after in + 1) is read before the cipher
// overwrites it.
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

#define TSRN_AESNI __attribute__((target("aes,sse4.1")))

namespace tsrn::aes {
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
};

Body<SHA_CTX> select_sha1()
{
    if (tsrn_cap_sha() && tsrn_cap_ssse3())
        return {sha1_blocks_shani, 1, "sha1_shani"};
    if (tsrn_cap_avx() && tsrn_cap_intel() && tsrn_cap_ssse3())
        return {sha1_blocks_avx, 1, "sha1_avx"};
    if (tsrn_cap_ssse3())
        return {sha1_blocks_ssse3, 1, "sha1_ssse3"};
    return {sha1_blocks, 1, "separate"};
}

// No XOP block function exists for SHA-256; every XOP processor has AVX,
// and the AVX one serves there.
Body<SHA256_CTX> select_sha256()
{
    if (tsrn_cap_sha() && tsrn_cap_ssse3())
        return {sha256_blocks_shani, 1, "sha256_shani"};
    if (tsrn_cap_xop() && tsrn_cap_avx() && tsrn_cap_ssse3())
        return {sha256_blocks_avx, 1, "sha256_xop_avx"};
    if (tsrn_cap_bmi1() && tsrn_cap_avx2() && tsrn_cap_bmi2())
        return {sha256_blocks_avx2, 2, "sha256_avx2"};
    if (tsrn_cap_avx() && tsrn_cap_ssse3())
        return {sha256_blocks_avx, 1, "sha256_avx"};
    return {sha256_blocks, 1, "separate"};
}

} // namespace
} // namespace tsrn::aes

using namespace tsrn::aes;

extern "C" void aesni_cbc_sha1_stitch(const unsigned char *in, unsigned char *out, size_t blocks,
                                      const AES_KEY *key, unsigned char ivec[16], SHA_CTX *ctx,
                                      const void *sha_in)
{
    const Body<SHA_CTX> b = select_sha1();
    run(in, out, blocks, key, ivec, ctx, static_cast<const unsigned char *>(sha_in), b.hash, b.step);
}

extern "C" int aesni_cbc_sha256_enc(const void *in, void *out, size_t blocks, const AES_KEY *key,
                                    unsigned char ivec[16], SHA256_CTX *ctx, const void *sha_in)
{
    if (in == nullptr)
        return 1;
    const Body<SHA256_CTX> b = select_sha256();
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
