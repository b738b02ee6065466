// Mode operations over a 128-bit block function for the generic cipher
// context: ECB, CBC, OFB, CFB-128/8/1 and CTR, each through the mode's bulk
// routine when key setup installed one, plus chunked forms for very long
// inputs. They keep the context's iv and num current.
#include "cipher_common.h"

namespace {

constexpr size_t kChunk = size_t{1} << 30;

using Ctx = PROV_CIPHER_GENERIC_CTX;

template <typename Step>
void in_chunks(const unsigned char *&in, unsigned char *&out, size_t &len, Step step)
{
    while (len >= kChunk) {
        step(in, out, kChunk);
        len -= kChunk;
        in += kChunk;
        out += kChunk;
    }
}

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
    in_chunks(in, out, len, [ctx](const unsigned char *i, unsigned char *o, size_t n) {
        tsrn_cipher_hw_generic_cbc(ctx, o, i, n);
    });
    if (len > 0)
        tsrn_cipher_hw_generic_cbc(ctx, out, in, len);
    return 1;
}

int tsrn_cipher_hw_chunked_ofb128(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                  const unsigned char *in, size_t len)
{
    in_chunks(in, out, len,
              [ctx](const unsigned char *i, unsigned char *o, size_t n) { ofb(ctx, o, i, n); });
    if (len > 0)
        ofb(ctx, out, in, len);
    return 1;
}

int tsrn_cipher_hw_chunked_cfb128(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                  const unsigned char *in, size_t len)
{
    in_chunks(in, out, len,
              [ctx](const unsigned char *i, unsigned char *o, size_t n) { cfb128(ctx, o, i, n); });
    if (len > 0)
        cfb128(ctx, out, in, len);
    return 1;
}

int tsrn_cipher_hw_chunked_cfb8(PROV_CIPHER_GENERIC_CTX *ctx, unsigned char *out,
                                const unsigned char *in, size_t len)
{
    in_chunks(in, out, len,
              [ctx](const unsigned char *i, unsigned char *o, size_t n) { cfb8(ctx, o, i, n); });
    if (len > 0)
        cfb8(ctx, out, in, len);
    return 1;
}
