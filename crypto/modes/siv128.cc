// SIV (RFC 5297): S2V over CMAC values and counter-mode encryption, both
// through the high-level API (a fetched "CMAC" and a counter cipher
// context).
#include "crypto/siv.h"

#include <string.h>

#include "tessarn/crypto.h"
#include "tessarn/params.h"

namespace {

// Derives a synthetic IV from the associated data and the plaintext by CMAC, then uses it both as
// the tag and as the start of the counter. Init keys a MAC context that is only ever duplicated,
// and sets d to the CMAC of a zero block; associated-data calls fold into d, and encrypt or
// decrypt finishes the chain. Since the IV depends on the whole plaintext, a message is handled in
// one call: encryption makes the tag before the ciphertext, while decryption needs set_tag first
// and checks its output afterwards. The outcome is kept in final_ret for the finish call.
uint64_t load_be64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = (v << 8) | p[i];
    return v;
}

void store_be64(unsigned char *p, uint64_t v)
{
    for (int i = 7; i >= 0; i--) {
        p[i] = (unsigned char)v;
        v >>= 8;
    }
}

// Doubling in GF(2^128), the block read as a big-endian integer.
void siv128_double(SIV_BLOCK *b)
{
    const uint64_t hi = load_be64(b->byte);
    const uint64_t lo = load_be64(b->byte + 8);
    const uint64_t carry = 0 - (hi >> 63);
    store_be64(b->byte, (hi << 1) | (lo >> 63));
    store_be64(b->byte + 8, (lo << 1) ^ (carry & 0x87));
}

void xor_block(SIV_BLOCK *r, const SIV_BLOCK *x)
{
    r->word[0] ^= x->word[0];
    r->word[1] ^= x->word[1];
}

// One CMAC over data into out; the length must come out as 16.
bool siv128_do_mac(SIV128_CONTEXT *ctx, SIV_BLOCK *out, const unsigned char *data,
                   size_t len, bool check_len = true)
{
    // Works on a duplicate so that the keyed context stays at its starting point for the next
    // CMAC.
    EVP_MAC_CTX *mctx = EVP_MAC_CTX_dup(ctx->mac_ctx_init);
    size_t outl = 0;
    const bool ok = mctx != nullptr && EVP_MAC_update(mctx, data, len)
                    && EVP_MAC_final(mctx, out->byte, &outl, SIV_LEN)
                    && (!check_len || outl == SIV_LEN);
    EVP_MAC_CTX_free(mctx);
    return ok;
}

// The last S2V step over the plaintext, giving V.
bool siv128_s2v_final(SIV128_CONTEXT *ctx, const unsigned char *in, size_t len, SIV_BLOCK *v)
{
    EVP_MAC_CTX *mctx = EVP_MAC_CTX_dup(ctx->mac_ctx_init);
    if (mctx == nullptr)
        return false;
    SIV_BLOCK t;
    bool ok = true;
    // With a full last block available, D is XORed onto the final 16 bytes: a 20-byte input is
    // MACed as bytes 0 to 3, then bytes 4 to 19 XORed with D.
    if (len >= SIV_LEN) {
        ok = EVP_MAC_update(mctx, in, len - SIV_LEN);
        memcpy(t.byte, in + len - SIV_LEN, SIV_LEN);
        xor_block(&t, &ctx->d);
    } else {
        memset(t.byte, 0, SIV_LEN);
        if (len > 0)
            memcpy(t.byte, in, len);
        // len is below 16 here, so the marker fits; a 5-byte input becomes its bytes, 0x80 and ten
        // zeros. An empty input takes this path too.
        t.byte[len] = 0x80;
        siv128_double(&ctx->d);
        xor_block(&t, &ctx->d);
    }
    size_t outl = 0;
    ok = ok && EVP_MAC_update(mctx, t.byte, SIV_LEN)
         && EVP_MAC_final(mctx, v->byte, &outl, SIV_LEN) && outl == SIV_LEN;
    EVP_MAC_CTX_free(mctx);
    return ok;
}

// Counter mode over len bytes from the synthetic IV with bits 63 and 31
// cleared.
bool siv128_do_encrypt(EVP_CIPHER_CTX *cctx, unsigned char *out, const unsigned char *in,
                       size_t len, const SIV_BLOCK *icv)
{
    if (len > 0x7fffffff)
        return false;
    SIV_BLOCK q = *icv;
    q.byte[8] &= 0x7f;
    q.byte[12] &= 0x7f;
    int outl = 0;
    // Null cipher and key keep the ones set at init and change the IV alone. Counter mode is its
    // own inverse, so decryption comes here as well.
    return EVP_EncryptInit_ex(cctx, nullptr, nullptr, nullptr, q.byte)
           && EVP_EncryptUpdate(cctx, out, &outl, in, (int)len);
}

void release(SIV128_CONTEXT *ctx)
{
    EVP_CIPHER_CTX_free(ctx->cipher_ctx);
    EVP_MAC_CTX_free(ctx->mac_ctx_init);
    EVP_MAC_free(ctx->mac);
    // Nulling the pointers lets release run again on the same context, as init and cleanup both
    // call it.
    ctx->cipher_ctx = nullptr;
    ctx->mac_ctx_init = nullptr;
    ctx->mac = nullptr;
    ctx->keyed = 0;
}

// Shared start of encrypt and decrypt: a keyed context with a call left.
bool take_operation(SIV128_CONTEXT *ctx)
{
    // A negative crypto_ok passes this test, which is how speed mode lifts the limit of one
    // message per init.
    if (!ctx->keyed || ctx->crypto_ok == 0) {
        ctx->final_ret = -1;
        return false;
    }
    ctx->crypto_ok--;
    return true;
}

}  // namespace

extern "C" {

// key holds two keys of klen bytes each, the first for CMAC and the second for counter mode, so
// klen = 16 means 32 bytes. The context must come zeroed or already initialized, because its old
// pointers are released first.
int CRYPTO_siv128_init(SIV128_CONTEXT *ctx, const unsigned char *key, int klen,
                       const EVP_CIPHER *cbc, const EVP_CIPHER *ctr, TSRN_LIB_CTX *libctx,
                       const char *propq)
{
    if (ctx == nullptr)
        return 0;
    memset(ctx->d.byte, 0, SIV_LEN);
    release(ctx);
    // The synthetic IV is the counter block: the counter cipher must take a
    // 16-byte IV.
    if (key == nullptr || cbc == nullptr || ctr == nullptr || klen <= 0
        || EVP_CIPHER_get_iv_length(ctr) != SIV_LEN)
        return 0;
    TSRN_PARAM params[3];
    params[0] = TSRN_PARAM_construct_utf8_string(
        "cipher", const_cast<char *>(EVP_CIPHER_get0_name(cbc)), 0);
    params[1] = TSRN_PARAM_construct_octet_string("key", const_cast<unsigned char *>(key),
                                                  (size_t)klen);
    params[2] = TSRN_PARAM_construct_end();

    static const unsigned char zero[SIV_LEN] = {0};
    if ((ctx->cipher_ctx = EVP_CIPHER_CTX_new()) == nullptr
        || (ctx->mac = EVP_MAC_fetch(libctx, "CMAC", propq)) == nullptr
        || (ctx->mac_ctx_init = EVP_MAC_CTX_new(ctx->mac)) == nullptr
        || !EVP_MAC_CTX_set_params(ctx->mac_ctx_init, params)
        || !EVP_EncryptInit_ex(ctx->cipher_ctx, ctr, nullptr, key + klen, nullptr)) {
        release(ctx);
        return 0;
    }
    ctx->keyed = 1;
    if (!siv128_do_mac(ctx, &ctx->d, zero, SIV_LEN, false)) {
        release(ctx);
        return 0;
    }
    // finish reports failure until an encrypt or decrypt succeeds.
    ctx->final_ret = -1;
    ctx->crypto_ok = 1;
    return 1;
}

int CRYPTO_siv128_copy(SIV128_CONTEXT *dest, SIV128_CONTEXT *src)
{
    memcpy(&dest->d, &src->d, sizeof(src->d));
    if (dest->cipher_ctx == nullptr && (dest->cipher_ctx = EVP_CIPHER_CTX_new()) == nullptr)
        return 0;
    if (!EVP_CIPHER_CTX_copy(dest->cipher_ctx, src->cipher_ctx))
        return 0;
    EVP_MAC_CTX_free(dest->mac_ctx_init);
    dest->mac_ctx_init = EVP_MAC_CTX_dup(src->mac_ctx_init);
    if (dest->mac_ctx_init == nullptr)
        return 0;
    dest->mac = src->mac;
    // The fetched MAC is shared by reference count. On failure the pointer is cleared, so that
    // cleanup does not drop a reference dest never got.
    if (dest->mac != nullptr && !EVP_MAC_up_ref(dest->mac)) {
        dest->mac = nullptr;
        return 0;
    }
    dest->keyed = src->keyed;
    return 1;
}

// Each call is one separate S2V component, D = double(D) ^ CMAC(aad), so splitting a string over
// two calls gives a different tag, and the order of calls counts.
int CRYPTO_siv128_aad(SIV128_CONTEXT *ctx, const unsigned char *aad, size_t len)
{
    if (!ctx->keyed)
        return 0;
    SIV_BLOCK mac;
    siv128_double(&ctx->d);
    if (!siv128_do_mac(ctx, &mac, aad, len))
        return 0;
    xor_block(&ctx->d, &mac);
    return 1;
}

int CRYPTO_siv128_encrypt(SIV128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                          size_t len)
{
    if (!take_operation(ctx))
        return 0;
    SIV_BLOCK v;
    // The plaintext is MACed before any output is written, so encrypting over the input does not
    // disturb the tag.
    if (!siv128_s2v_final(ctx, in, len, &v)) {
        ctx->final_ret = -1;
        return 0;
    }
    ctx->tag = v;
    const bool ok = siv128_do_encrypt(ctx->cipher_ctx, out, in, len, &v);
    ctx->final_ret = ok ? 0 : -1;
    return ok;
}

int CRYPTO_siv128_decrypt(SIV128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                          size_t len)
{
    if (!take_operation(ctx))
        return 0;
    SIV_BLOCK v;
    if (!siv128_do_encrypt(ctx->cipher_ctx, out, in, len, &ctx->tag)
        || !siv128_s2v_final(ctx, out, len, &v)) {
        // The plaintext is already in out before the tag has been checked, so each failure from
        // here on must wipe it.
        TESSARN_wipe(out, len);
        ctx->final_ret = -1;
        return 0;
    }
    // Compared without an early exit.
    const uint64_t diff = (v.word[0] ^ ctx->tag.word[0]) | (v.word[1] ^ ctx->tag.word[1]);
    if (diff != 0) {
        TESSARN_wipe(out, len);
        ctx->final_ret = -1;
        return 0;
    }
    ctx->final_ret = 0;
    return 1;
}

// Returns 0 for success and -1 otherwise, unlike the other calls, which return 1 for success.
int CRYPTO_siv128_finish(SIV128_CONTEXT *ctx)
{
    return ctx->final_ret;
}

int CRYPTO_siv128_set_tag(SIV128_CONTEXT *ctx, const unsigned char *tag, size_t len)
{
    if (len != SIV_LEN)
        return 0;
    memcpy(ctx->tag.byte, tag, SIV_LEN);
    return 1;
}

int CRYPTO_siv128_get_tag(SIV128_CONTEXT *ctx, unsigned char *tag, size_t len)
{
    if (len != SIV_LEN)
        return 0;
    memcpy(tag, ctx->tag.byte, SIV_LEN);
    return 1;
}

int CRYPTO_siv128_cleanup(SIV128_CONTEXT *ctx)
{
    if (ctx != nullptr) {
        release(ctx);
        TESSARN_wipe(&ctx->d, sizeof(ctx->d));
        TESSARN_wipe(&ctx->tag, sizeof(ctx->tag));
        ctx->final_ret = -1;
        ctx->crypto_ok = 1;
    }
    return 1;
}

int CRYPTO_siv128_speed(SIV128_CONTEXT *ctx, int arg)
{
    // Selects the mode only: a spent one-message context stays spent.
    if (arg == 1)
        ctx->crypto_ok = -1;
    else if (ctx->crypto_ok < 0)
        ctx->crypto_ok = 1;
    return 1;
}

}  // extern "C"
