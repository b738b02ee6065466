// CMAC over a CBC cipher context with an all-zero IV: every complete block
// but the last is CBC-encrypted through the context, so the chaining value
// lives there; the tag is the last CBC step over the last block XOR K1
// (complete) or K2 (padded).
#include "tessarn/cmac.h"

#include <string.h>

#include "tessarn/crypto.h"

namespace {
constexpr int kUnkeyed = -1;
constexpr int kFinished = -2;
constexpr int kMaxBlock = EVP_MAX_BLOCK_LENGTH;  // 32
constexpr size_t kBurst = 2048;                  // bytes per bulk cipher call
const unsigned char zero_block[kMaxBlock] = {0};
}  // namespace

struct CMAC_CTX_st {
    EVP_CIPHER_CTX *cipher_ctx;
    unsigned char k1[kMaxBlock];
    unsigned char k2[kMaxBlock];
    unsigned char running_block[kMaxBlock];
    unsigned char last_block[kMaxBlock];
    // -1: no usable key; -2: keyed, but the tag was produced and the chain
    // has moved on, so only a restart or a new key continues; else the
    // bytes held in last_block.
    int last_fill;
};

namespace {

// The block size when it is one CMAC supports (1 to 32 bytes), else 0.
int block_size(const CMAC_CTX *ctx)
{
    const int bl = EVP_CIPHER_CTX_get_block_size(ctx->cipher_ctx);
    return bl >= 1 && bl <= kMaxBlock ? bl : 0;
}

// dbl() of SP 800-38B on a bl-byte big-endian string, branch-free in the
// top bit.
void double_subkey(unsigned char *out, const unsigned char *in, int bl)
{
    const unsigned char mask = (unsigned char)(0 - (in[0] >> 7));
    const unsigned char r = bl == 16 ? 0x87 : 0x1b;
    for (int i = 0; i < bl - 1; i++)
        out[i] = (unsigned char)((in[i] << 1) | (in[i + 1] >> 7));
    out[bl - 1] = (unsigned char)((in[bl - 1] << 1) ^ (r & mask));
}

bool cbc_blocks(CMAC_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    return EVP_Cipher(ctx->cipher_ctx, out, in, (unsigned int)len) > 0;
}

}  // namespace

extern "C" {

CMAC_CTX *CMAC_CTX_new(void)
{
    auto *ctx = static_cast<CMAC_CTX *>(TSRN_malloc(sizeof(CMAC_CTX)));
    if (ctx == nullptr)
        return nullptr;
    ctx->cipher_ctx = EVP_CIPHER_CTX_new();
    if (ctx->cipher_ctx == nullptr) {
        TSRN_free(ctx);
        return nullptr;
    }
    ctx->last_fill = kUnkeyed;
    return ctx;
}

void CMAC_CTX_free(CMAC_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    EVP_CIPHER_CTX_reset(ctx->cipher_ctx);
    TESSARN_wipe(ctx->running_block, kMaxBlock);
    TESSARN_wipe(ctx->k1, kMaxBlock);
    TESSARN_wipe(ctx->k2, kMaxBlock);
    TESSARN_wipe(ctx->last_block, kMaxBlock);
    ctx->last_fill = kUnkeyed;
    EVP_CIPHER_CTX_free(ctx->cipher_ctx);
    TSRN_free(ctx);
}

int CMAC_CTX_copy(CMAC_CTX *out, const CMAC_CTX *in)
{
    if (in->last_fill == kUnkeyed)
        return 0;
    const int bl = block_size(in);
    if (bl == 0 || !EVP_CIPHER_CTX_copy(out->cipher_ctx, in->cipher_ctx))
        return 0;
    memcpy(out->k1, in->k1, (size_t)bl);
    memcpy(out->k2, in->k2, (size_t)bl);
    memcpy(out->running_block, in->running_block, (size_t)bl);
    memcpy(out->last_block, in->last_block, (size_t)bl);
    out->last_fill = in->last_fill;
    return 1;
}

EVP_CIPHER_CTX *CMAC_CTX_get0_cipher_ctx(CMAC_CTX *ctx)
{
    return ctx->cipher_ctx;
}

int CMAC_Init(CMAC_CTX *ctx, const void *key, size_t keylen, const EVP_CIPHER *cipher,
              ENGINE *impl)
{
    if (impl != nullptr)
        return 0;
    return CMAC_Init_with_params(ctx, key, keylen, cipher, nullptr);
}

int CMAC_Init_with_params(CMAC_CTX *ctx, const void *key, size_t keylen,
                          const EVP_CIPHER *cipher, const TSRN_PARAM params[])
{
    if (key == nullptr && cipher == nullptr) {
        if (keylen != 0)
            return 1;
        // Restart under the current key.
        if (ctx->last_fill == kUnkeyed)
            return 0;
        if (!EVP_EncryptInit_with_params(ctx->cipher_ctx, nullptr, nullptr, zero_block, params))
            return 0;
        const int bl = block_size(ctx);
        if (bl == 0)
            return 0;
        memset(ctx->running_block, 0, (size_t)bl);
        ctx->last_fill = 0;
        return 1;
    }
    if (cipher != nullptr) {
        ctx->last_fill = kUnkeyed;
        if (!EVP_EncryptInit_with_params(ctx->cipher_ctx, cipher, nullptr, nullptr, params))
            return 0;
    }
    if (key == nullptr)
        return 1;

    ctx->last_fill = kUnkeyed;
    if (EVP_CIPHER_CTX_get0_cipher(ctx->cipher_ctx) == nullptr)
        return 0;
    // Only block sizes of 1 to 32 bytes fit the fixed blocks of the context,
    // and the zero IV is one such block.
    const int bl = block_size(ctx);
    if (bl == 0 || EVP_CIPHER_CTX_get_iv_length(ctx->cipher_ctx) > kMaxBlock)
        return 0;
    if (keylen > 0x7fffffff || EVP_CIPHER_CTX_set_key_length(ctx->cipher_ctx, (int)keylen) <= 0)
        return 0;
    if (!EVP_EncryptInit_with_params(ctx->cipher_ctx, nullptr,
                                     static_cast<const unsigned char *>(key), zero_block, params))
        return 0;
    if (!cbc_blocks(ctx, ctx->running_block, zero_block, (size_t)bl))
        return 0;
    double_subkey(ctx->k1, ctx->running_block, bl);
    double_subkey(ctx->k2, ctx->k1, bl);
    TESSARN_wipe(ctx->running_block, (size_t)bl);
    if (!EVP_EncryptInit_with_params(ctx->cipher_ctx, nullptr, nullptr, zero_block, params))
        return 0;
    memset(ctx->running_block, 0, (size_t)bl);
    ctx->last_fill = 0;
    return 1;
}

int CMAC_Update(CMAC_CTX *ctx, const void *in, size_t len)
{
    if (ctx->last_fill < 0)
        return 0;
    if (len == 0)
        return 1;
    const int bl_i = block_size(ctx);
    if (bl_i == 0)
        return 0;
    const size_t bl = (size_t)bl_i;
    const auto *data = static_cast<const unsigned char *>(in);
    if (ctx->last_fill > 0) {
        size_t n = bl - (size_t)ctx->last_fill;
        if (n > len)
            n = len;
        memcpy(ctx->last_block + ctx->last_fill, data, n);
        ctx->last_fill += (int)n;
        data += n;
        len -= n;
        // The held block waits for more data or the final step.
        if (len == 0)
            return 1;
        if (!cbc_blocks(ctx, ctx->running_block, ctx->last_block, bl))
            return 0;
    }
    // Every complete block but the last, in bursts of up to 2048 bytes.
    unsigned char scratch[kBurst];
    const size_t burst = kBurst / bl;
    size_t n = (len - 1) / bl;
    while (n > 0) {
        const size_t blocks = n > burst ? burst : n;
        if (!cbc_blocks(ctx, scratch, data, blocks * bl))
            return 0;
        data += blocks * bl;
        len -= blocks * bl;
        n -= blocks;
    }
    memcpy(ctx->last_block, data, len);
    ctx->last_fill = (int)len;
    return 1;
}

int CMAC_Final(CMAC_CTX *ctx, unsigned char *out, size_t *poutlen)
{
    if (ctx->last_fill == kUnkeyed)
        return 0;
    const int bl = block_size(ctx);
    if (bl == 0)
        return 0;
    if (poutlen != nullptr)
        *poutlen = (size_t)bl;
    if (out == nullptr)
        return 1;
    if (ctx->last_fill == kFinished)
        return 0;
    const int lb = ctx->last_fill;
    if (lb == bl) {
        for (int i = 0; i < bl; i++)
            out[i] = ctx->last_block[i] ^ ctx->k1[i];
    } else {
        ctx->last_block[lb] = 0x80;
        if (bl - lb > 1)
            memset(ctx->last_block + lb + 1, 0, (size_t)(bl - lb - 1));
        for (int i = 0; i < bl; i++)
            out[i] = ctx->last_block[i] ^ ctx->k2[i];
    }
    const bool ok = cbc_blocks(ctx, out, out, (size_t)bl);
    if (!ok)
        TESSARN_wipe(out, (size_t)bl);
    ctx->last_fill = kFinished;
    return ok;
}

}  // extern "C"
