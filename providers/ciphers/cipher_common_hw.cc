// Mode operations over a 128-bit block function for the generic cipher
// context: ECB, CBC, OFB, CFB-128/8/1 and CTR, each through the mode's bulk
// routine when key setup installed one, plus chunked forms for very long
// inputs. They keep the context's iv and num current.
#include "cipher_common.h"

#include <emmintrin.h>

#include <cstring>

namespace {

constexpr size_t kChunk = size_t{1} << 30;
// The most blocks one call of a counter-mode bulk routine is given.
constexpr size_t kMaxCtrRun = size_t{1} << 28;

using Ctx = PROV_CIPHER_GENERIC_CTX;

void ofb(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    int num = (int)ctx->num;
    CRYPTO_ofb128_encrypt(in, out, len, ctx->ks, ctx->iv, &num, ctx->block);
    ctx->num = (uint32_t)num;
}

void cfb128(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    int num = (int)ctx->num;
    CRYPTO_cfb128_encrypt(in, out, len, ctx->ks, ctx->iv, &num, ctx->enc, ctx->block);
    ctx->num = (uint32_t)num;
}

void cfb8(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    int num = (int)ctx->num;
    CRYPTO_cfb128_8bit_encrypt(in, out, len, ctx->ks, ctx->iv, &num, ctx->enc, ctx->block);
    ctx->num = (uint32_t)num;
}

void cfb1_bits(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t bits)
{
    int num = (int)ctx->num;
    CRYPTO_cfb128_1bit_encrypt(in, out, bits, ctx->ks, ctx->iv, &num, ctx->enc, ctx->block);
    ctx->num = (uint32_t)num;
}

void cbc(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    tsrn_cipher_hw_generic_cbc(ctx, out, in, len);
}

// A mode operation in pieces of at most kChunk bytes.
template <void (*Op)(Ctx *, unsigned char *, const unsigned char *, size_t)>
int chunked(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    while (len > 0) {
        const size_t n = len < kChunk ? len : kChunk;
        Op(ctx, out, in, n);
        len -= n;
        in += n;
        out += n;
    }
    return 1;
}

// Whole blocks at a block boundary whose low 32 counter bits do not wrap:
// one bulk call, and the counter written back with one 16-byte store, so
// that the bulk routine's 16-byte load of it in the next call is forwarded
// from the store instead of waiting for it (a partial store there costs
// about as much as encrypting a block). False when the run would wrap.
bool ctr_whole_blocks(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t blocks)
{
    uint64_t hi, lo;
    std::memcpy(&hi, ctx->iv, 8);
    std::memcpy(&lo, ctx->iv + 8, 8);
    hi = __builtin_bswap64(hi);
    lo = __builtin_bswap64(lo);
    if (blocks > kMaxCtrRun || (lo & 0xffffffffu) + blocks > 0xffffffffu)
        return false;
    ctx->stream.ctr(in, out, blocks, ctx->ks, ctx->iv);
    lo += blocks;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ctx->iv),
                     _mm_set_epi64x((long long)__builtin_bswap64(lo),
                                    (long long)__builtin_bswap64(hi)));
    return true;
}

}  // namespace

int tsrn_cipher_hw_generic_ecb(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                               const unsigned char *in, size_t len)
{
    const size_t bl = ctx->blocksize;
    if (len < bl)
        return 1;
    if (ctx->stream.ecb != nullptr) {
        ctx->stream.ecb(in, out, len, ctx->ks, ctx->enc);
        return 1;
    }
    for (size_t i = 0; i + bl <= len; i += bl)
        ctx->block(in + i, out + i, ctx->ks);
    return 1;
}

int tsrn_cipher_hw_generic_cbc(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                               const unsigned char *in, size_t len)
{
    if (ctx->stream.cbc != nullptr)
        ctx->stream.cbc(in, out, len, ctx->ks, ctx->iv, ctx->enc);
    else if (ctx->enc)
        CRYPTO_cbc128_encrypt(in, out, len, ctx->ks, ctx->iv, ctx->block);
    else
        CRYPTO_cbc128_decrypt(in, out, len, ctx->ks, ctx->iv, ctx->block);
    return 1;
}

int tsrn_cipher_hw_generic_ofb128(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                  const unsigned char *in, size_t len)
{
    ofb(ctx, out, in, len);
    return 1;
}

int tsrn_cipher_hw_generic_cfb128(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                  const unsigned char *in, size_t len)
{
    cfb128(ctx, out, in, len);
    return 1;
}

int tsrn_cipher_hw_generic_cfb8(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                const unsigned char *in, size_t len)
{
    cfb8(ctx, out, in, len);
    return 1;
}

int tsrn_cipher_hw_generic_cfb1(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                const unsigned char *in, size_t len)
{
    if (ctx->use_bits) {
        cfb1_bits(ctx, out, in, len);
        return 1;
    }
    // Byte counts become bit counts in pieces that cannot overflow.
    constexpr size_t kMaxBytes = size_t{1} << 60;
    while (len >= kMaxBytes) {
        cfb1_bits(ctx, out, in, kMaxBytes * 8);
        len -= kMaxBytes;
        in += kMaxBytes;
        out += kMaxBytes;
    }
    if (len > 0)
        cfb1_bits(ctx, out, in, len * 8);
    return 1;
}

int tsrn_cipher_hw_generic_ctr(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                               const unsigned char *in, size_t len)
{
    if (ctx->stream.ctr != nullptr && ctx->num == 0 && len % 16 == 0 && len > 0
        && ctr_whole_blocks(ctx, out, in, len / 16))
        return 1;
    unsigned int num = ctx->num;
    if (ctx->stream.ctr != nullptr)
        CRYPTO_ctr128_encrypt_bulk(in, out, len, ctx->ks, ctx->iv, ctx->buf, &num,
                                   ctx->stream.ctr);
    else
        CRYPTO_ctr128_encrypt(in, out, len, ctx->ks, ctx->iv, ctx->buf, &num, ctx->block);
    ctx->num = num;
    return 1;
}

int tsrn_cipher_hw_chunked_cbc(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                               const unsigned char *in, size_t len)
{
    return chunked<cbc>(ctx, out, in, len);
}

int tsrn_cipher_hw_chunked_ofb128(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                  const unsigned char *in, size_t len)
{
    return chunked<ofb>(ctx, out, in, len);
}

int tsrn_cipher_hw_chunked_cfb128(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                  const unsigned char *in, size_t len)
{
    return chunked<cfb128>(ctx, out, in, len);
}

int tsrn_cipher_hw_chunked_cfb8(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                const unsigned char *in, size_t len)
{
    return chunked<cfb8>(ctx, out, in, len);
}
