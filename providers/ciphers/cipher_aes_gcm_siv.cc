// AES-GCM-SIV (RFC 8452) for 128-, 192- and 256-bit keys. Per nonce the
// key-generating key derives a POLYVAL key and a message-encryption key;
// POLYVAL over the associated data, the message and the lengths, XORed
// with the nonce and encrypted, is the tag; the tag with its top bit set
// starts a 32-bit little-endian counter mode. AES runs through an AES-ECB
// context of the high-level API, fed many counter blocks per call;
// POLYVAL runs on the processor's GHASH routines. Associated data is
// collected across updates; a data update carries one whole message.
#include <bit>
#include <cstring>

#include "cipher_aes_tables.h"
#include "cipher_block_aead.h"
#include "cipher_siv_common.h"
#include "crypto/polyval.h"
#include "crypto/xor_bytes.h"
#include "../prov_ctx.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/proverr.h"

namespace {

// Carries one AEAD message per init through a single context. Init stores the key and nonce it is
// given and derives the message keys once both are known; updates without an output buffer then
// collect associated data, one update with an output buffer processes the message, and the final
// call completes the tag or compares it with the caller's. Encryption computes the tag before the
// keystream and decryption does the reverse, because the tag is where the counter starts. Flags in
// the context hold this order, and the macro at the end publishes the same functions for each key
// size.
constexpr size_t kBlock = 16;
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;
// 2^36 bytes are 2^32 blocks of 16, exactly as many as the 32-bit counter can number before it
// repeats. The associated data is held to the same limit.
constexpr uint64_t kMaxLen = uint64_t{1} << 36;
constexpr uint64_t kFlags = PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV;
// Counter blocks encrypted per call of the ECB context.
constexpr size_t kCtrRun = 256;

// Allocated zero-filled, so a new context has null pointers and clear flags. It owns aad and
// ecb_ctx, which a byte copy must therefore replace; libctx is only borrowed.
struct PROV_AES_GCM_SIV_CTX {
    EVP_CIPHER_CTX *ecb_ctx;  // keyed with msg_enc_key after a derivation
    unsigned char *aad;       // collected, zero-padded to a multiple of 16
    TSRN_LIB_CTX *libctx;
    size_t aad_len;
    size_t key_len;
    // Sized for the largest key; only the first key_len bytes are in use.
    unsigned char key_gen_key[32];
    unsigned char msg_enc_key[32];
    unsigned char msg_auth_key[16];
    unsigned char tag[kTagLen];
    unsigned char user_tag[kTagLen];
    unsigned char nonce[kNonceLen];
    gcm_u128 Htable[16];
    GCM128_FUNCS ghash;       // the GHASH family that built Htable
    uint32_t enc : 1;
    uint32_t have_user_tag : 1;
    // Says that tag holds the result for the message just processed. When decrypting this means
    // computed, not matched.
    uint32_t generated_tag : 1;
    // used_enc and used_dec mark the message as spent, and a new derivation clears them. With
    // speed set they no longer block further messages.
    uint32_t used_enc : 1;
    uint32_t used_dec : 1;
    uint32_t speed : 1;
    uint32_t key_set : 1;     // a key was given
    uint32_t nonce_set : 1;   // a nonce was given
    uint32_t derived : 1;     // the message keys belong to the current key and nonce
};

using Ctx = PROV_AES_GCM_SIV_CTX;

Ctx *as_ctx(void *vctx)
{
    return static_cast<Ctx *>(vctx);
}

// Rounds up to whole blocks: 0 stays 0, 16 stays 16 and 17 gives 32. The mask works because kBlock
// is a power of two.
size_t round16(size_t n)
{
    return (n + kBlock - 1) & ~(kBlock - 1);
}

// len must be a multiple of 16 and fit an int; the largest call here passes 4096 bytes. Comparing
// outl with len turns a short result into a failure.
bool ecb(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    int outl = 0;
    return EVP_EncryptUpdate(ctx->ecb_ctx, out, &outl, in, (int)len) == 1 && (size_t)outl == len;
}

// A null cipher is not passed here: the derivation checks the fetch first. Padding is off because
// the context is fed whole blocks and never finalised.
bool ecb_key(Ctx *ctx, const EVP_CIPHER *cipher, const unsigned char *key)
{
    return EVP_EncryptInit_ex(ctx->ecb_ctx, cipher, nullptr, key, nullptr) == 1
           && EVP_CIPHER_CTX_set_padding(ctx->ecb_ctx, 0) == 1;
}

// Derives the message keys from the key-generating key and the nonce.
int aes_gcm_siv_initkey(Ctx *ctx)
{
    const char *name = ctx->key_len == 16 ? "AES-128-ECB"
                       : ctx->key_len == 24 ? "AES-192-ECB"
                       : ctx->key_len == 32 ? "AES-256-ECB"
                                            : nullptr;
    // Cleared before anything can fail, so that a broken derivation leaves data calls refused.
    ctx->derived = 0;
    if (name == nullptr)
        return 0;
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(ctx->libctx, name, nullptr);
    if (ctx->ecb_ctx == nullptr)
        ctx->ecb_ctx = EVP_CIPHER_CTX_new();
    // Each encrypted block yields 8 key bytes: two blocks for the POLYVAL key and key_len / 8 for
    // the encryption key. Key lengths 16, 24 and 32 need 4, 5 and 6 blocks, and 6 is what the
    // arrays hold.
    const size_t blocks = 2 + ctx->key_len / 8;
    unsigned char in[6 * kBlock] = {0}, out[6 * kBlock];
    for (size_t i = 0; i < blocks; i++) {
        // The first four bytes are a little-endian block index. It never exceeds 5, so setting the
        // lowest byte is enough, and the nonce fills the other twelve.
        in[i * kBlock] = (unsigned char)i;
        std::memcpy(in + i * kBlock + 4, ctx->nonce, kNonceLen);
    }
    bool ok = cipher != nullptr && ctx->ecb_ctx != nullptr && ecb_key(ctx, cipher, ctx->key_gen_key)
              && ecb(ctx, out, in, blocks * kBlock);
    if (ok) {
        // Only the first half of each output block is used. Blocks 0 and 1 form the authentication
        // key, and the later ones are joined into the encryption key.
        for (size_t i = 0; i < 2; i++)
            std::memcpy(ctx->msg_auth_key + 8 * i, out + i * kBlock, 8);
        for (size_t i = 2; i < blocks; i++)
            std::memcpy(ctx->msg_enc_key + 8 * (i - 2), out + i * kBlock, 8);
        // Rekeys the same context from the key-generating key to the message key. Tag encryption
        // and counter mode both rely on finding it in this state.
        ok = ecb_key(ctx, cipher, ctx->msg_enc_key);
    }
    // The buffer still holds the material of both message keys.
    TESSARN_wipe(out, sizeof(out));
    EVP_CIPHER_free(cipher);
    // Dropping the context makes the data path refuse to run, and the next derivation creates a
    // fresh one.
    if (!ok) {
        EVP_CIPHER_CTX_free(ctx->ecb_ctx);
        ctx->ecb_ctx = nullptr;
        return 0;
    }
    // The routine family has to be chosen before the table is built, since Htable is only
    // meaningful to the family that filled it.
    gcm_select_ghash(&ctx->ghash);
    tsrn_polyval_ghash_init(&ctx->ghash, ctx->Htable, ctx->msg_auth_key);
    // Forgets the previous message's tag and lets a new message start. derived is set last, after
    // everything it vouches for is in place.
    ctx->generated_tag = 0;
    std::memset(ctx->tag, 0, sizeof(ctx->tag));
    ctx->used_enc = ctx->used_dec = 0;
    ctx->derived = 1;
    return 1;
}

// The tag over the collected associated data and the message m.
bool polyval_tag(Ctx *ctx, const unsigned char *m, size_t len)
{
    // s is the running POLYVAL state. It starts at zero and is carried through the associated
    // data, the message and the length block in that order.
    unsigned char s[kBlock] = {0}, block[kBlock];
    // The buffer is already zero-padded, so 20 bytes of associated data are hashed as 32. The true
    // length enters through the length block below.
    if (ctx->aad != nullptr && ctx->aad_len > 0)
        tsrn_polyval_ghash_hash(&ctx->ghash, ctx->Htable, s, ctx->aad, round16(ctx->aad_len));
    const size_t whole = len & ~(kBlock - 1);
    if (whole > 0)
        tsrn_polyval_ghash_hash(&ctx->ghash, ctx->Htable, s, m, whole);
    // A trailing partial block is padded in a local copy. With len 40, whole is 32 and the last 8
    // bytes are followed by 8 zeros.
    if (len > whole) {
        std::memset(block, 0, sizeof(block));
        std::memcpy(block, m + whole, len - whole);
        tsrn_polyval_ghash_hash(&ctx->ghash, ctx->Htable, s, block, kBlock);
    }
    // Both lengths are written in bits as little-endian 64-bit values, associated data first. For
    // 20 bytes that is 160, so block[0] becomes 0xa0 and block[1] to block[7] stay zero.
    const uint64_t bits[2] = {(uint64_t)ctx->aad_len * 8, (uint64_t)len * 8};
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 8; j++)
            block[8 * i + j] = (unsigned char)(bits[i] >> (8 * j));
    tsrn_polyval_ghash_hash(&ctx->ghash, ctx->Htable, s, block, kBlock);
    for (size_t i = 0; i < kNonceLen; i++)
        s[i] ^= ctx->nonce[i];
    // Clearing the top bit keeps this input apart from the counter blocks, which have that bit set
    // and are encrypted under the same key.
    s[15] &= 0x7f;
    const bool ok = ecb(ctx, ctx->tag, s, kBlock);
    TESSARN_wipe(s, sizeof(s));
    TESSARN_wipe(block, sizeof(block));
    return ok;
}

// Counter mode from counter_block: a 32-bit little-endian counter in its
// first four bytes, wrapping within them.
bool aes_gcm_siv_ctr32(Ctx *ctx, const unsigned char *counter_block, unsigned char *out,
                       const unsigned char *in, size_t len)
{
    // Both arrays hold 4096 bytes of stack, so one ECB call covers up to 256 blocks.
    unsigned char ctrs[kCtrRun * kBlock], ks[kCtrRun * kBlock];
    uint32_t ctr = (uint32_t)counter_block[0] | (uint32_t)counter_block[1] << 8
                   | (uint32_t)counter_block[2] << 16 | (uint32_t)counter_block[3] << 24;
    // Every slot gets the full starting block once. Later only the first four bytes are rewritten,
    // as the other twelve stay constant for the whole message.
    for (size_t i = 0; i < kCtrRun; i++)
        std::memcpy(ctrs + i * kBlock, counter_block, kBlock);
    bool ok = true;
    size_t used = 0;
    while (len > 0) {
        // The last run is rounded up to whole blocks: 100 remaining bytes need 7 counter blocks,
        // while 4096 or more take the full 256.
        const size_t n = len < sizeof(ks) ? (len + kBlock - 1) / kBlock : kCtrRun;
        // Copying ctr's bytes straight from memory gives the little-endian counter only on a
        // little-endian processor.
        static_assert(std::endian::native == std::endian::little);
        for (size_t i = 0; i < n; i++, ctr++)
            std::memcpy(ctrs + i * kBlock, &ctr, 4);
        ok = ecb(ctx, ks, ctrs, n * kBlock) && ok;
        // Remembers the longest stretch of keystream written, so the wipe at the end covers it
        // without clearing the whole array for short messages. A 100-byte message wipes 112 bytes.
        used = used > n * kBlock ? used : n * kBlock;
        // The final block may be used in part: of 112 keystream bytes, a 100-byte message consumes
        // 100.
        const size_t take = len < n * kBlock ? len : n * kBlock;
        tsrn_cipher_xor_bytes(in, ks, take, out);
        in += take;
        out += take;
        len -= take;
    }
    TESSARN_wipe(ks, used);
    return ok;
}

// The tag is computed over the plaintext before any output is written, which the counter start
// requires and which also lets in and out be the same buffer. A length over the limit is refused
// before the message counts as used.
bool aes_gcm_siv_encrypt(Ctx *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    ctx->generated_tag = 0;
    if (len > kMaxLen)
        return false;
    unsigned char counter[kBlock];
    bool ok = polyval_tag(ctx, in, len);
    std::memcpy(counter, ctx->tag, kBlock);
    // The bit is set in the local copy only; ctx->tag keeps the value the caller will read.
    counter[15] |= 0x80;
    ok = ok && aes_gcm_siv_ctr32(ctx, counter, out, in, len);
    // Set even on failure, so another message needs a new init first unless speed is on.
    ctx->used_enc = 1;
    ctx->generated_tag = ok;
    return ok;
}

// Decrypts with the caller's tag as the counter start, then recomputes the tag from the plaintext.
// out is therefore filled before the comparison, which happens in the final call; the plaintext
// must not be relied on until that call succeeds.
bool aes_gcm_siv_decrypt(Ctx *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    ctx->generated_tag = 0;
    if (len > kMaxLen)
        return false;
    unsigned char counter[kBlock];
    std::memcpy(counter, ctx->user_tag, kBlock);
    counter[15] |= 0x80;
    bool ok = aes_gcm_siv_ctr32(ctx, counter, out, in, len);
    // Hashes out rather than in, because POLYVAL covers the plaintext. This has to follow the
    // counter pass.
    ok = ok && polyval_tag(ctx, out, len);
    ctx->used_dec = 1;
    ctx->generated_tag = ok;
    return ok;
}

// Serves updates and the final call alike. A null in finishes the message, input with a null out
// is associated data, and input with an output buffer is the message itself. Returns 1 on success
// and 0 on failure.
int aes_gcm_siv_cipher(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    // Nothing runs before a key and a nonce have been given.
    if (!ctx->derived || ctx->ecb_ctx == nullptr)
        return 0;
    // Once a message has been processed, further associated data is refused as well, since the tag
    // already covers what was collected.
    if (in != nullptr && !ctx->speed && (ctx->used_enc || ctx->used_dec)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_UPDATE_CALL_OUT_OF_ORDER);
        return 0;
    }
    if (in != nullptr && out == nullptr) {
        if (len == 0)
            return 1;
        const size_t old = round16(ctx->aad_len);
        // len is tested alone first, so the sums that follow cannot wrap.
        if (len > kMaxLen || ctx->aad_len + len > kMaxLen
            || round16(ctx->aad_len + len) > kMaxLen)
            return 0;
        const size_t r = round16(ctx->aad_len + len);
        // The buffer grows only when the padded size does. With 5 bytes held, adding 8 gives 13
        // and stays within 16; another 8 gives 21 and needs 32.
        if (r > old) {
            auto *p = static_cast<unsigned char *>(TSRN_clear_realloc(ctx->aad, old, r));
            if (p == nullptr)
                return 0;
            ctx->aad = p;
        }
        std::memcpy(ctx->aad + ctx->aad_len, in, len);
        ctx->aad_len += len;
        // Restores the zero padding up to the block boundary, which polyval_tag reads as part of
        // the data.
        std::memset(ctx->aad + ctx->aad_len, 0, r - ctx->aad_len);
        return 1;
    }
    if (in != nullptr && !ctx->enc && !ctx->have_user_tag) {
        // The tag is the initial counter block: without it no byte of the
        // plaintext can be produced.
        ERR_raise(ERR_LIB_PROV, PROV_R_TAG_NOT_SET);
        return 0;
    }
    if (in != nullptr)
        return ctx->enc ? aes_gcm_siv_encrypt(ctx, in, out, len)
                        : aes_gcm_siv_decrypt(ctx, in, out, len);
    if (ctx->enc) {
        // A message without data never reached the encrypt step, so it runs here on zero bytes and
        // yields a tag over the associated data alone.
        if (!ctx->generated_tag && !aes_gcm_siv_encrypt(ctx, nullptr, nullptr, 0))
            return 0;
        return ctx->generated_tag;
    }
    if (!ctx->generated_tag && !aes_gcm_siv_decrypt(ctx, nullptr, nullptr, 0))
        return 0;
    // An empty message can get this far without a tag, because no keystream was needed. There is
    // nothing to compare with, so it fails.
    if (!ctx->have_user_tag)
        return 0;
    // CRYPTO_memcmp takes the same time wherever the tags differ, so timing does not tell how many
    // bytes matched.
    if (CRYPTO_memcmp(ctx->tag, ctx->user_tag, kTagLen) != 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_BAD_DECRYPT);
        return 0;
    }
    return 1;
}

// The allocation is the padded size, so the same rounding is used to clear it. Resetting pointer
// and length lets collection start again from nothing.
void free_aad(Ctx *ctx)
{
    TSRN_clear_free(ctx->aad, round16(ctx->aad_len));
    ctx->aad = nullptr;
    ctx->aad_len = 0;
}

// Declared ahead because init finishes by applying its parameters through it.
int tsrn_aes_gcm_siv_set_ctx_params(void *vctx, const TSRN_PARAM params[]);

// key and iv may each be null, which keeps the stored value. They can thus arrive in separate
// calls, in either order, and a new nonce can be set under an old key.
int tsrn_aes_gcm_siv_init(void *vctx, const unsigned char *key, size_t keylen,
                          const unsigned char *iv, size_t ivlen, const TSRN_PARAM params[], int enc)
{
    Ctx *ctx = as_ctx(vctx);
    if (!tsrn_prov_is_running())
        return 0;
    ctx->enc = enc ? 1 : 0;
    // Collected data belongs to one message. It survives only an init that brings neither key nor
    // nonce and comes before a message was processed.
    if (key != nullptr || iv != nullptr || ctx->used_enc || ctx->used_dec)
        free_aad(ctx);
    if (key != nullptr) {
        if (keylen != ctx->key_len) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        std::memcpy(ctx->key_gen_key, key, keylen);
        ctx->key_set = 1;
    }
    if (iv != nullptr) {
        if (ivlen != kNonceLen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        std::memcpy(ctx->nonce, iv, kNonceLen);
        ctx->nonce_set = 1;
    }
    // The message keys are derived again on every init once both the key
    // and the nonce are known; until then data calls fail.
    ctx->derived = 0;
    if (ctx->key_set && ctx->nonce_set && !aes_gcm_siv_initkey(ctx))
        return 0;
    // Runs after enc is set, since the handling of a tag parameter depends on the direction.
    return tsrn_aes_gcm_siv_set_ctx_params(vctx, params);
}

int tsrn_aes_gcm_siv_einit(void *vctx, const unsigned char *key, size_t keylen,
                           const unsigned char *iv, size_t ivlen, const TSRN_PARAM params[])
{
    return tsrn_aes_gcm_siv_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int tsrn_aes_gcm_siv_dinit(void *vctx, const unsigned char *key, size_t keylen,
                           const unsigned char *iv, size_t ivlen, const TSRN_PARAM params[])
{
    return tsrn_aes_gcm_siv_init(vctx, key, keylen, iv, ivlen, params, 0);
}

int tsrn_aes_gcm_siv_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                            const unsigned char *in, size_t inl)
{
    if (!tsrn_prov_is_running())
        return 0;
    // The check also covers associated data, so outsize must be at least inl even when out is
    // null.
    if (outsize < inl) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    const int r = aes_gcm_siv_cipher(as_ctx(vctx), out, in, inl);
    if (r != 0 && outl != nullptr)
        *outl = inl;
    return r != 0;
}

// The null input selects the finishing branch. No bytes are output here, and the tag travels
// through the context parameters instead.
int tsrn_aes_gcm_siv_stream_final(void *vctx, unsigned char *out, size_t *outl, size_t)
{
    if (!tsrn_prov_is_running())
        return 0;
    const int r = aes_gcm_siv_cipher(as_ctx(vctx), out, nullptr, 0);
    if (r != 0 && outl != nullptr)
        *outl = 0;
    return r != 0;
}

void aes_gcm_siv_freectx(void *vctx)
{
    Ctx *ctx = as_ctx(vctx);
    if (ctx == nullptr)
        return;
    free_aad(ctx);
    EVP_CIPHER_CTX_free(ctx->ecb_ctx);
    TSRN_clear_free(ctx, sizeof(*ctx));
}

void *aes_gcm_siv_dupctx(void *vctx)
{
    const Ctx *in = as_ctx(vctx);
    if (!tsrn_prov_is_running())
        return nullptr;
    Ctx *ret = static_cast<Ctx *>(TSRN_malloc(sizeof(Ctx)));
    if (ret == nullptr)
        return nullptr;
    // The byte copy duplicates the source's owned pointers. Both are cleared at once, so that a
    // failure further down cannot free buffers the source still uses.
    std::memcpy(ret, in, sizeof(*ret));
    ret->aad = nullptr;
    ret->ecb_ctx = nullptr;
    bool ok = true;
    if (in->aad != nullptr) {
        ret->aad = static_cast<unsigned char *>(TSRN_memdup(in->aad, round16(in->aad_len)));
        ok = ret->aad != nullptr;
    }
    if (ok && in->ecb_ctx != nullptr) {
        ret->ecb_ctx = EVP_CIPHER_CTX_new();
        ok = ret->ecb_ctx != nullptr && EVP_CIPHER_CTX_copy(ret->ecb_ctx, in->ecb_ctx) == 1;
    }
    if (!ok) {
        // When copying the associated data failed, the length copied from the source no longer
        // describes a buffer and is reset before the free.
        if (ret->aad == nullptr)
            ret->aad_len = 0;
        aes_gcm_siv_freectx(ret);
        return nullptr;
    }
    return ret;
}

int tsrn_aes_gcm_siv_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    Ctx *ctx = as_ctx(vctx);
    if (ctx == nullptr)
        return 0;
    enum { IVLEN, KEYLEN, SPEED, TAG, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_IVLEN, IVLEN},
        {TSRN_CIPHER_PARAM_KEYLEN, KEYLEN},
        {TSRN_CIPHER_PARAM_SPEED, SPEED},
        {TSRN_CIPHER_PARAM_AEAD_TAG, TAG},
    };
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    if (const TSRN_PARAM *p = c[TAG]; p != nullptr) {
        // The tag must be exactly 16 bytes. A null data pointer of that size is accepted in both
        // directions and changes nothing; actual tag bytes are refused when encrypting, where the
        // tag is an output.
        if (p->data_type != TSRN_PARAM_OCTET_STRING || p->data_bytes != kTagLen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (ctx->enc) {
            if (p->data != nullptr) {
                ERR_raise(ERR_LIB_PROV, PROV_R_TAG_NOT_NEEDED);
                return 0;
            }
        } else if (p->data != nullptr) {
            std::memcpy(ctx->user_tag, p->data, kTagLen);
            ctx->have_user_tag = 1;
        }
    }
    if (const TSRN_PARAM *p = c[SPEED]; p != nullptr) {
        unsigned int speed = 0;
        if (!TSRN_PARAM_get_uint(p, &speed)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        ctx->speed = speed != 0;
    }
    size_t sz = 0;
    if (const TSRN_PARAM *p = c[KEYLEN]; p != nullptr) {
        if (!TSRN_PARAM_get_size_t(p, &sz)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // Key and nonce lengths are fixed, so these parameters can only confirm them.
        if (sz != ctx->key_len) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
    }
    if (const TSRN_PARAM *p = c[IVLEN]; p != nullptr) {
        if (!TSRN_PARAM_get_size_t(p, &sz)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (sz != kNonceLen) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
    }
    return 1;
}

int tsrn_aes_gcm_siv_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    Ctx *ctx = as_ctx(vctx);
    if (ctx == nullptr)
        return 0;
    enum { KEYLEN, TAG, TAGLEN, N };
    static const TSRN_CIPHER_PARAM_KEY keys[] = {
        {TSRN_CIPHER_PARAM_KEYLEN, KEYLEN},
        {TSRN_CIPHER_PARAM_AEAD_TAG, TAG},
        {TSRN_CIPHER_PARAM_AEAD_TAGLEN, TAGLEN},
    };
    const TSRN_PARAM *c[N];
    if (!tsrn_cipher_decode_params(params, keys, N, c, N))
        return 0;
    auto m = [&](int i) { return const_cast<TSRN_PARAM *>(c[i]); };
    if (TSRN_PARAM *p = m(TAG); p != nullptr && p->data_type == TSRN_PARAM_OCTET_STRING) {
        // The tag can be read only after an encryption has produced it. When decrypting, the
        // computed tag is not handed out.
        if (!ctx->enc || !ctx->generated_tag) {
            ERR_raise(ERR_LIB_PROV, PROV_R_TAG_NOT_SET);
            return 0;
        }
        if (p->data_bytes != kTagLen || !TSRN_PARAM_set_octet_string(p, ctx->tag, kTagLen)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
    }
    return tsrn_siv_get_lengths(m(TAGLEN), kTagLen, m(KEYLEN), ctx->key_len);
}

const TSRN_PARAM *aes_gcm_siv_settable_ctx_params(void *, void *)
{
    return tsrn_aead_param_list<tsrn_aead_param::keylen, tsrn_aead_param::speed, tsrn_aead_param::tag,
                                tsrn_aead_param::ivlen>(nullptr, nullptr);
}

void *aes_gcm_siv_newctx(void *provctx, size_t kbits)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    Ctx *ctx = static_cast<Ctx *>(TSRN_zalloc(sizeof(Ctx)));
    if (ctx == nullptr)
        return nullptr;
    ctx->key_len = kbits / 8;
    if (provctx != nullptr)
        ctx->libctx = reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx);
    return ctx;
}

}  // namespace

// kbits is fixed per table and reaches the context as key_len in bytes. The 96 is the 12-byte
// nonce in bits. One function fills two slots of the dispatch list, as it handles any kind of data
// call.
#define TSRN_AES_GCM_SIV_FUNCTIONS(name, kbits)                                                 \
    static void *name##_newctx(void *provctx)                                                   \
    {                                                                                           \
        return aes_gcm_siv_newctx(provctx, kbits);                                              \
    }                                                                                           \
    static int name##_get_params(TSRN_PARAM params[])                                           \
    {                                                                                           \
        return tsrn_cipher_generic_get_params(params, PROV_CIPHER_MODE_GCM_SIV, kFlags, kbits,   \
                                              8, 96);                                           \
    }                                                                                           \
    const TSRN_DISPATCH_ENTRY name##_functions[] = TSRN_AEAD_DISPATCH(                            \
        name##_newctx, aes_gcm_siv_freectx, aes_gcm_siv_dupctx, tsrn_aes_gcm_siv_einit,           \
        tsrn_aes_gcm_siv_dinit, tsrn_aes_gcm_siv_cipher, tsrn_aes_gcm_siv_stream_final,           \
        tsrn_aes_gcm_siv_cipher, name##_get_params, tsrn_aes_gcm_siv_get_ctx_params,              \
        tsrn_aes_gcm_siv_set_ctx_params, tsrn_siv_gettable_ctx_params,                            \
        aes_gcm_siv_settable_ctx_params)

TSRN_AES_GCM_SIV_FUNCTIONS(tsrn_aes128gcm_siv, 128);
TSRN_AES_GCM_SIV_FUNCTIONS(tsrn_aes192gcm_siv, 192);
TSRN_AES_GCM_SIV_FUNCTIONS(tsrn_aes256gcm_siv, 256);
