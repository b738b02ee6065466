// ChaCha20: a stream cipher on the generic framework whose mode table runs
// the 32-bit-counter block function and carries the counter into the
// first nonce word.
#include "cipher_chacha20.h"

#include <cstring>

#include "cipher_aead_tables.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

// Runs ChaCha20 as a stream cipher that accepts input of any length per call. The 16-byte IV fills
// four words, the block counter first and then the nonce, and the counter moves on as keystream is
// used. Leftover keystream from a partly used block stays in buf, with partial_len marking the
// position, so splitting a message over several calls gives the same output as one call.
// Encryption and decryption are the same XOR. Init loads the key through the generic framework and
// then the counter through an extra initiv slot in the mode table.
PROV_CHACHA20_CTX *cc_ctx(PROV_CIPHER_GENERIC_CTX *ctx)
{
    return reinterpret_cast<PROV_CHACHA20_CTX *>(ctx);
}

// Splits the 32-byte key into eight words. Leftover keystream is dropped, since it came from the
// earlier key or position.
int chacha20_initkey(PROV_CIPHER_GENERIC_CTX *bctx, const unsigned char *key, size_t)
{
    PROV_CHACHA20_CTX *ctx = cc_ctx(bctx);
    if (key != nullptr)
        for (int i = 0; i < 8; i++)
            ctx->key[i] = tsrn_chacha_load32(key + 4 * i);
    ctx->partial_len = 0;
    return 1;
}

// Reloads all four words from the original IV, which puts the stream back at its starting block.
int chacha20_initiv(PROV_CIPHER_GENERIC_CTX *bctx)
{
    PROV_CHACHA20_CTX *ctx = cc_ctx(bctx);
    if (bctx->iv_set)
        for (int i = 0; i < 4; i++)
            ctx->counter[i] = tsrn_chacha_load32(bctx->oiv + 4 * i);
    ctx->partial_len = 0;
    return 1;
}

// Adds one to the block counter, carrying into the first nonce word.
void counter_step(uint32_t counter[4], uint32_t n)
{
    counter[0] += n;
    // Unsigned addition wrapped if the sum is smaller than what was added: 0xFFFFFFFF + 1 gives 0,
    // and 0 < 1 triggers the carry.
    if (counter[0] < n)
        counter[1]++;
}

// Works in three stages: use up saved keystream, XOR whole blocks in bulk, then make one more
// block for the tail and save its remainder.
int chacha20_cipher(PROV_CIPHER_GENERIC_CTX *bctx, unsigned char *out, const unsigned char *in,
                    size_t len)
{
    PROV_CHACHA20_CTX *ctx = cc_ctx(bctx);
    // Position of the next unused byte in buf; 0 means that nothing is saved.
    unsigned int n = ctx->partial_len;
    if (n > 0) {
        while (len > 0 && n < CHACHA_BLK_SIZE) {
            *out++ = *in++ ^ ctx->buf[n++];
            len--;
        }
        // Stored before the early return so that the next call resumes here. It may be 64 when the
        // input ends exactly at the block's end; the next call then skips the loop and resets it
        // below.
        ctx->partial_len = n;
        if (len == 0)
            return 1;
        if (n == CHACHA_BLK_SIZE)
            ctx->partial_len = 0;
    }
    // After 10 saved bytes are used, a 150-byte call has 140 left: two whole blocks, 128 bytes,
    // and a tail of 12.
    const size_t rem = len % CHACHA_BLK_SIZE;
    len -= rem;
    while (len >= CHACHA_BLK_SIZE) {
        // Whole blocks in runs that stop where the 32-bit counter wraps.
        size_t blocks = len / CHACHA_BLK_SIZE;
        // Keeps one run at 2^28 blocks, so the count fits the 32-bit addition below and a run
        // crosses the wrap at most once.
        if (blocks > ((size_t)1 << 28))
            blocks = (size_t)1 << 28;
        uint32_t next = ctx->counter[0] + (uint32_t)blocks;
        // The sum wrapped, and next is the number of blocks beyond the wrap. With the counter at
        // 0xFFFFFFFE and 5 blocks, next is 3, so this run does 2 blocks and the loop handles the
        // other 3 after the carry.
        if (next < blocks) {
            blocks -= next;
            next = 0;
        }
        const size_t bytes = blocks * CHACHA_BLK_SIZE;
        chacha20_xor_keystream(out, in, bytes, ctx->key, ctx->counter);
        len -= bytes;
        in += bytes;
        out += bytes;
        ctx->counter[0] = next;
        // At least one block was done, so zero can come only from a wrap, and the carry goes into
        // the next word.
        if (next == 0)
            ctx->counter[1]++;
    }
    if (rem > 0) {
        // XORing keystream into zeros leaves the bare keystream in buf, ready for this tail and
        // for later calls.
        std::memset(ctx->buf, 0, sizeof(ctx->buf));
        chacha20_xor_keystream(ctx->buf, ctx->buf, CHACHA_BLK_SIZE, ctx->key, ctx->counter);
        // The block counts as used at once, although part of it is still waiting in buf.
        counter_step(ctx->counter, 1);
        for (size_t i = 0; i < rem; i++)
            out[i] = in[i] ^ ctx->buf[i];
        ctx->partial_len = (unsigned int)rem;
    }
    return 1;
}

// The generic table is the first member, so a pointer to it can be cast back to the larger table
// to reach initiv. The null slot is the context copy; duplication goes through tsrn_chacha_dupctx
// in the dispatch table.
const PROV_CIPHER_HW_CHACHA20 chacha20_hw = {{chacha20_initkey, chacha20_cipher, nullptr}, chacha20_initiv};

int chacha20_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                  const TSRN_PARAM params[], int enc);

void *chacha20_newctx(void *)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *ctx = static_cast<PROV_CHACHA20_CTX *>(TSRN_zalloc(sizeof(PROV_CHACHA20_CTX)));
    if (ctx != nullptr)
        tsrn_chacha20_initctx(ctx);
    return ctx;
}

int chacha20_get_params(TSRN_PARAM params[])
{
    return tsrn_cipher_generic_get_params(params, 0, CHACHA20_FLAGS, CHACHA20_KEYLEN * 8, CHACHA20_BLKLEN * 8,
                                          CHACHA20_IVLEN * 8);
}

enum { P_IVLEN, P_KEYLEN, P_UPD_IV, P_N };

// The IV and key lengths are fixed constants, so only the updated IV depends on the context's
// state.
int chacha20_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    static const TsrnParamKey keys[] = {
        {TSRN_CIPHER_PARAM_IVLEN, P_IVLEN},
        {TSRN_CIPHER_PARAM_KEYLEN, P_KEYLEN},
        {TSRN_CIPHER_PARAM_UPDATED_IV, P_UPD_IV},
    };
    TSRN_PARAM *p[P_N];
    auto *ctx = static_cast<PROV_CHACHA20_CTX *>(vctx);
    if (ctx == nullptr)
        return 0;
    if (!tsrn_digest_decode_params(params, keys, P_N, p, P_N))
        return 0;
    bool ok = (p[P_IVLEN] == nullptr || TSRN_PARAM_set_size_t(p[P_IVLEN], CHACHA20_IVLEN))
              && (p[P_KEYLEN] == nullptr || TSRN_PARAM_set_size_t(p[P_KEYLEN], CHACHA20_KEYLEN));
    // Rebuilds the IV from the live counter words. The value is block-exact: after 70 bytes from
    // counter 0 it shows 2, because the second block has been generated though just 6 of its bytes
    // were used.
    if (ok && p[P_UPD_IV] != nullptr) {
        unsigned char iv[CHACHA20_IVLEN];
        for (int i = 0; i < 4; i++)
            tsrn_chacha_store32(iv + 4 * i, ctx->counter[i]);
        ok = TSRN_PARAM_set_octet_string(p[P_UPD_IV], iv, sizeof(iv)) != 0;
    }
    if (!ok) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

// Changes nothing in the context: it accepts the two lengths if they equal the fixed sizes and
// rejects other values.
int chacha20_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    static const TsrnParamKey keys[] = {
        {TSRN_CIPHER_PARAM_IVLEN, P_IVLEN},
        {TSRN_CIPHER_PARAM_KEYLEN, P_KEYLEN},
    };
    // Two entries are enough because P_IVLEN and P_KEYLEN are 0 and 1; the updated IV cannot be
    // set.
    const TSRN_PARAM *p[2];
    if (vctx == nullptr)
        return 0;
    if (!tsrn_cipher_decode_params(params, keys, 2, p, 2))
        return 0;
    size_t len = 0;
    if (p[P_KEYLEN] != nullptr) {
        if (!TSRN_PARAM_get_size_t(p[P_KEYLEN], &len)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (len != CHACHA20_KEYLEN) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
    }
    if (p[P_IVLEN] != nullptr) {
        if (!TSRN_PARAM_get_size_t(p[P_IVLEN], &len)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (len != CHACHA20_IVLEN) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
    }
    return 1;
}

const TSRN_PARAM *chacha20_gettable_ctx_params(void *, void *)
{
    static const TSRN_PARAM list[] = {
        {TSRN_CIPHER_PARAM_KEYLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {TSRN_CIPHER_PARAM_IVLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {TSRN_CIPHER_PARAM_UPDATED_IV, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return list;
}

const TSRN_PARAM *chacha20_settable_ctx_params(void *, void *)
{
    static const TSRN_PARAM list[] = {
        {TSRN_CIPHER_PARAM_KEYLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {TSRN_CIPHER_PARAM_IVLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return list;
}

int chacha20_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                  const TSRN_PARAM params[], int enc)
{
    auto *ctx = static_cast<PROV_CIPHER_GENERIC_CTX *>(vctx);
    // Null is passed for the parameters so that ChaCha20's own setter handles them below.
    const int ret = enc ? tsrn_cipher_generic_einit(ctx, key, keylen, iv, ivlen, nullptr)
                        : tsrn_cipher_generic_dinit(ctx, key, keylen, iv, ivlen, nullptr);
    // Runs after the generic init, because initiv reads the IV that the framework stored in oiv.
    // Without a new IV the counter keeps its position, even if the key changed.
    if (ret && iv != nullptr)
        reinterpret_cast<const PROV_CIPHER_HW_CHACHA20 *>(ctx->hw)->initiv(ctx);
    if (ret && !chacha20_set_ctx_params(vctx, params))
        return 0;
    return ret;
}

}  // namespace

// Ties a zeroed context to the ChaCha20 mode table; the cast in chacha20_init relies on this table
// being the one installed.
void tsrn_chacha20_initctx(PROV_CHACHA20_CTX *ctx)
{
    tsrn_cipher_generic_initkey(ctx, CHACHA20_KEYLEN * 8, CHACHA20_BLKLEN * 8, CHACHA20_IVLEN * 8, 0,
                                CHACHA20_FLAGS, &chacha20_hw.base, nullptr);
}

int tsrn_chacha20_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                        size_t ivlen, const TSRN_PARAM params[])
{
    return chacha20_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int tsrn_chacha20_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                        size_t ivlen, const TSRN_PARAM params[])
{
    return chacha20_init(vctx, key, keylen, iv, ivlen, params, 0);
}

// Update, final and one-shot calls use the generic stream functions, which reach chacha20_cipher
// through the mode table. The zero entry ends the list.
const TSRN_DISPATCH_ENTRY tsrn_chacha20_functions[] = {
    {TSRN_FUNC_CIPHER_NEWCTX, tsrn_cipher_fn(chacha20_newctx)},
    {TSRN_FUNC_CIPHER_FREECTX, tsrn_cipher_fn(tsrn_cipher_generic_freectx<PROV_CHACHA20_CTX>)},
    {TSRN_FUNC_CIPHER_DUPCTX, tsrn_cipher_fn(tsrn_chacha_dupctx<PROV_CHACHA20_CTX>)},
    {TSRN_FUNC_CIPHER_ENCRYPT_INIT, tsrn_cipher_fn(tsrn_chacha20_einit)},
    {TSRN_FUNC_CIPHER_DECRYPT_INIT, tsrn_cipher_fn(tsrn_chacha20_dinit)},
    {TSRN_FUNC_CIPHER_UPDATE, tsrn_cipher_fn(tsrn_cipher_generic_stream_update)},
    {TSRN_FUNC_CIPHER_FINAL, tsrn_cipher_fn(tsrn_cipher_generic_stream_final)},
    {TSRN_FUNC_CIPHER_CIPHER, tsrn_cipher_fn(tsrn_cipher_generic_cipher)},
    {TSRN_FUNC_CIPHER_GET_PARAMS, tsrn_cipher_fn(chacha20_get_params)},
    {TSRN_FUNC_CIPHER_GETTABLE_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_gettable_params)},
    {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, tsrn_cipher_fn(chacha20_get_ctx_params)},
    {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, tsrn_cipher_fn(chacha20_set_ctx_params)},
    {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS, tsrn_cipher_fn(chacha20_gettable_ctx_params)},
    {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, tsrn_cipher_fn(chacha20_settable_ctx_params)},
    {0, nullptr},
};
