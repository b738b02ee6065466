// The numbered control interface of cipher and digest contexts: each
// classic control code becomes a provider parameter set or get.  Also the
// random key of a cipher context.
#include <limits.h>
#include <stdint.h>

#include "crypto/evp.h"
#include "internal/provider.h"
#include "tessarn/core_names.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/rand.h"

namespace {

// Sets go to the provider through the cipher's method table together with the context's own
// algctx. Results above 0 count as success throughout, so callers test for > 0 and not for
// nonzero, because a provider may answer with a negative number.
int ciph_set(EVP_CIPHER_CTX *ctx, TSRN_PARAM *params)
{
    return evp_do_ciph_ctx_setparams(ctx->cipher, ctx->algctx, params);
}

int ciph_get(EVP_CIPHER_CTX *ctx, TSRN_PARAM *params)
{
    return evp_do_ciph_ctx_getparams(ctx->cipher, ctx->algctx, params);
}

// The parameter is copied into a two-entry array closed by the end marker that providers look for.
// The copy still points at the caller's variable or buffer, so that storage has to outlive the
// call.
int set_one(EVP_CIPHER_CTX *ctx, TSRN_PARAM p)
{
    TSRN_PARAM params[2] = {p, TSRN_PARAM_construct_end()};
    return ciph_set(ctx, params);
}

// Although p arrives by value, the answer lands in the variable the caller built it over, because
// the copied descriptor holds that variable's address.
int get_one(EVP_CIPHER_CTX *ctx, TSRN_PARAM p)
{
    TSRN_PARAM params[2] = {p, TSRN_PARAM_construct_end()};
    return ciph_get(ctx, params);
}

// The descriptor takes the address of the by-value v, which stays alive until set_one returns.
// That lets callers pass a temporary such as 15 - arg.
int set_size(EVP_CIPHER_CTX *ctx, const char *key, size_t v)
{
    return set_one(ctx, TSRN_PARAM_construct_size_t(key, &v));
}

int set_uint(EVP_CIPHER_CTX *ctx, const char *key, unsigned int v)
{
    return set_one(ctx, TSRN_PARAM_construct_uint(key, &v));
}

int set_octets(EVP_CIPHER_CTX *ctx, const char *key, void *buf, size_t len)
{
    return set_one(ctx, TSRN_PARAM_construct_octet_string(key, buf, len));
}

int get_octets(EVP_CIPHER_CTX *ctx, const char *key, void *buf, size_t len)
{
    return get_one(ctx, TSRN_PARAM_construct_octet_string(key, buf, len));
}

// Reads one value that the caller receives through ptr as an int.
template <typename T>
int get_back(EVP_CIPHER_CTX *ctx, TSRN_PARAM p, const T *value, void *ptr)
{
    // value must point at the same variable p was built over: get_one fills it, and the code below
    // reads it.
    int rv = get_one(ctx, p);
    if (rv > 0 && ptr != nullptr) {
        // A value above INT_MAX would not survive the cast to int, so it is reported as failure
        // and the caller's int stays untouched.
        if (*value > (T)INT_MAX)
            return 0;
        *static_cast<int *>(ptr) = (int)*value;
    }
    return rv;
}

// A length handed back by the provider, as the int the caller receives.
int length_result(int rv, size_t len)
{
    // Failure, a length of 0 and a length too big for int all come back as 0. For example, rv = 1
    // with len = 37 gives 37, while rv = -1 gives 0.
    return rv > 0 && len <= INT_MAX ? (int)len : 0;
}

// Multi-block records: set the input side, then read back the length the
// provider reports.
int multiblock(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr)
{
    auto *rec = static_cast<EVP_CTRL_TLS1_1_MULTIBLOCK_PARAM *>(ptr);
    if (rec == nullptr)
        return 0;
    unsigned char *inp = const_cast<unsigned char *>(rec->inp);
    unsigned int interleave = rec->interleave;
    size_t len = 0;
    // Sized for the longer list of each kind: encryption sets three values plus the end marker,
    // and the AAD step reads two plus the marker.
    TSRN_PARAM set[4], get[3];
    if (type == EVP_CTRL_TLS1_1_MULTIBLOCK_AAD) {
        // sizeof is cast to int so that the comparison stays signed. Otherwise a negative arg
        // would convert to a huge unsigned number and pass.
        if (arg < (int)sizeof(EVP_CTRL_TLS1_1_MULTIBLOCK_PARAM))
            return 0;
        set[0] = TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_AAD, inp,
                                                   rec->len);
        set[1] = TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_INTERLEAVE,
                                           &interleave);
        set[2] = TSRN_PARAM_construct_end();
        get[0] = TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_AAD_PACKLEN, &len);
        get[1] = TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_INTERLEAVE,
                                           &interleave);
        get[2] = TSRN_PARAM_construct_end();
    } else {
        // The records are larger than their payload: out holds the size the
        // preparation answered, which the cipher checks before writing.
        size_t outsize = rec->len;
        // packlen stays 0 if the provider cannot answer, which leaves outsize at rec->len. With
        // len = 4096 and an answer of 4200, outsize becomes 4200; a smaller answer does not shrink
        // it.
        size_t packlen = 0;
        if (get_one(ctx, TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_AAD_PACKLEN,
                                                     &packlen)) > 0 &&
            packlen > outsize)
            outsize = packlen;
        set[0] = TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_ENC,
                                                   rec->out, outsize);
        set[1] = TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_ENC_IN, inp,
                                                   rec->len);
        set[2] = TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_INTERLEAVE,
                                           &interleave);
        set[3] = TSRN_PARAM_construct_end();
        get[0] = TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_ENC_LEN, &len);
        get[1] = TSRN_PARAM_construct_end();
    }
    // The set has to come first, since the length read afterwards is the provider's answer to this
    // input. A failed set returns the provider's own code, whereas a failed get becomes 0.
    int rv = ciph_set(ctx, set);
    if (rv <= 0)
        return rv;
    rv = ciph_get(ctx, get);
    return length_result(rv, len);
}

// Codes that read or set one value.  The value of a get that the caller
// receives is written through ptr.
int single(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr)
{
    switch (type) {
    case EVP_CTRL_SET_KEY_LENGTH:
        if (arg < 0)
            return 0;
        // Asking for the length already in place succeeds without a provider call.
        if (arg == ctx->key_len)
            return 1;
        // The cached length is dropped before the provider is asked, so a refused change does not
        // leave the old number in place. As negative args were turned away above, -1 cannot match
        // a later request, which therefore reaches the provider.
        ctx->key_len = -1;
        return set_size(ctx, TSRN_CIPHER_PARAM_KEYLEN, (size_t)arg);
    case EVP_CTRL_GET_RC2_KEY_BITS: {
        size_t bits = (size_t)arg;
        return get_back(ctx, TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_RC2_KEYBITS, &bits),
                        &bits, ptr);
    }
    case EVP_CTRL_SET_RC2_KEY_BITS:
        return set_size(ctx, TSRN_CIPHER_PARAM_RC2_KEYBITS, (size_t)arg);
    case EVP_CTRL_GET_RC5_ROUNDS: {
        if (arg < 0)
            return 0;
        unsigned int rounds = (unsigned int)arg;
        return get_back(ctx, TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_ROUNDS, &rounds),
                        &rounds, ptr);
    }
    case EVP_CTRL_SET_RC5_ROUNDS:
        if (arg < 0)
            return 0;
        return set_uint(ctx, TSRN_CIPHER_PARAM_ROUNDS, (unsigned int)arg);
    case EVP_CTRL_RAND_KEY:
        // The buffer size is arg: a negative one would claim unbounded room.
        if (arg < 0)
            return 0;
        return get_octets(ctx, TSRN_CIPHER_PARAM_RANDOM_KEY, ptr, (size_t)arg);
    case EVP_CTRL_AEAD_SET_IVLEN:
        if (arg < 0)
            return 0;
        // Same scheme as the key length: an equal length is a no-op, and any other invalidates the
        // cached one before the provider is asked.
        if (arg == ctx->iv_len)
            return 1;
        ctx->iv_len = -1;
        return set_size(ctx, TSRN_CIPHER_PARAM_IVLEN, (size_t)arg);
    case EVP_CTRL_AEAD_GET_TAG:
        if (arg < 0)
            return 0;
        return get_octets(ctx, TSRN_CIPHER_PARAM_AEAD_TAG, ptr, (size_t)arg);
    case EVP_CTRL_AEAD_SET_TAG:
        if (arg < 0)
            return 0;
        return set_octets(ctx, TSRN_CIPHER_PARAM_AEAD_TAG, ptr, (size_t)arg);
    case EVP_CTRL_AEAD_SET_IV_FIXED:
        // -1 asks the provider to take the whole fixed part it expects.
        if (arg < -1)
            return 0;
        return set_octets(ctx, TSRN_CIPHER_PARAM_AEAD_TLS1_IV_FIXED, ptr,
                          arg == -1 ? SIZE_MAX : (size_t)arg);
    // A negative arg is passed on as length 0 and not refused; a plain cast would turn it into an
    // enormous size.
    case EVP_CTRL_GCM_IV_GEN:
        return get_octets(ctx, TSRN_CIPHER_PARAM_AEAD_TLS1_GET_IV_GEN, ptr,
                          arg < 0 ? 0 : (size_t)arg);
    // CCM splits 15 bytes between the nonce and the length field L, so choosing L fixes the IV
    // length: L = 2 gives 13 bytes and L = 8 gives 7. Other values are refused before the cached
    // length is touched.
    case EVP_CTRL_CCM_SET_L:
        if (arg < 2 || arg > 8)
            return 0;
        ctx->iv_len = -1;
        return set_size(ctx, TSRN_CIPHER_PARAM_IVLEN, (size_t)(15 - arg));
    // Two steps: hand over the record header, then ask how much padding it implies. On success the
    // caller receives that pad count and not a plain 1, so a pad of 0 reads the same as failure.
    case EVP_CTRL_AEAD_TLS1_AAD: {
        if (arg < 0)
            return 0;
        int rv = set_octets(ctx, TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, ptr, (size_t)arg);
        if (rv <= 0)
            return rv;
        size_t pad = 0;
        rv = get_one(ctx, TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_AEAD_TLS1_AAD_PAD, &pad));
        return rv <= 0 ? rv : length_result(rv, pad);
    }
    // The cast relies on EVP_CIPHER_CTX_ctrl having already turned away a negative arg for this
    // code.
    case EVP_CTRL_AEAD_SET_MAC_KEY:
        return set_octets(ctx, TSRN_CIPHER_PARAM_AEAD_MAC_KEY, ptr, (size_t)arg);
    case EVP_CTRL_GCM_SET_IV_INV:
        if (arg < 0)
            return 0;
        return set_octets(ctx, TSRN_CIPHER_PARAM_AEAD_TLS1_SET_IV_INV, ptr, (size_t)arg);
    case EVP_CTRL_SET_SPEED:
        if (arg < 0)
            return 0;
        return set_uint(ctx, TSRN_CIPHER_PARAM_SPEED, (unsigned int)arg);
    // Unknown codes raise their error here and return 0, so they do not reach the caller's -1
    // branch, which would raise it a second time.
    default:
        ERR_raise(ERR_LIB_EVP, EVP_R_CTRL_OPERATION_NOT_IMPLEMENTED);
        return 0;
    }
}

}  // namespace

extern "C" {

int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX *ctx, int type, int arg, void *ptr)
{
    if (ctx == nullptr || ctx->cipher == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET);
        return 0;
    }
    if (ctx->cipher->prov == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_CTRL_NOT_IMPLEMENTED);
        return 0;
    }
    switch (type) {
    case EVP_CTRL_INIT:
        return 1;
    // These results go straight back to the caller, without the -1 translation applied to
    // single().
    case EVP_CTRL_TLS1_1_MULTIBLOCK_AAD:
    case EVP_CTRL_TLS1_1_MULTIBLOCK_ENCRYPT:
        return multiblock(ctx, type, arg, ptr);
    case EVP_CTRL_TLS1_1_MULTIBLOCK_MAX_BUFSIZE: {
        // The fragment size is set before the buffer size is read, because the second answer is
        // meant to reflect the first.
        if (set_size(ctx, TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_MAX_SEND_FRAGMENT, (size_t)arg) <= 0)
            return 0;
        size_t sz = 0;
        int rv = get_one(
            ctx, TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_MAX_BUFSIZE, &sz));
        return length_result(rv, sz);
    }
    case EVP_CTRL_AEAD_SET_MAC_KEY:
        // This refusal returns -1 directly and raises no error, unlike a -1 coming out of
        // single().
        if (arg < 0)
            return -1;
        break;
    default:
        break;
    }
    int rv = single(ctx, type, arg, ptr);
    // A -1 from the provider is reported as an unsupported operation and becomes 0. Other negative
    // results, such as -2, pass through unchanged.
    if (rv == -1) {
        ERR_raise(ERR_LIB_EVP, EVP_R_CTRL_OPERATION_NOT_IMPLEMENTED);
        return 0;
    }
    return rv;
}

// key must have room for the context's current key length, as no size is passed in. Ciphers
// flagged EVP_CIPH_RAND_KEY produce the key themselves through the control call; for the rest,
// private random bytes are drawn from the library context of the cipher's provider.
int EVP_CIPHER_CTX_rand_key(EVP_CIPHER_CTX *ctx, unsigned char *key)
{
    if (ctx == nullptr || ctx->cipher == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_NO_CIPHER_SET);
        return 0;
    }
    int keylen = EVP_CIPHER_CTX_get_key_length(ctx);
    if ((ctx->cipher->flags & EVP_CIPH_RAND_KEY) != 0)
        return keylen > 0 ? EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_RAND_KEY, keylen, key) : 0;
    if (keylen <= 0)
        return 0;
    TSRN_LIB_CTX *libctx = tsrn_provider_get0_libctx(ctx->cipher->prov);
    return RAND_priv_bytes_ex(libctx, key, (size_t)keylen, 0) > 0 ? 1 : 0;
}

int EVP_MD_CTX_ctrl(EVP_MD_CTX *ctx, int cmd, int p1, void *p2)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The digest is tested for null first because a context may have none yet. That case falls to
    // the check below, which returns 0 without raising an error.
    if (ctx->digest != nullptr && ctx->digest->prov == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_CTRL_NOT_IMPLEMENTED);
        return 0;
    }
    // Every length here sizes a caller buffer or an output: it must be real.
    if (p1 < 0 || ctx->digest == nullptr)
        return 0;
    size_t len = (size_t)p1;
    // Both entries start as end markers, and each command overwrites just the first, so the list
    // stays terminated.
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_end(), TSRN_PARAM_construct_end()};
    int rv = 0;
    switch (cmd) {
    case EVP_MD_CTRL_MICALG:
        // The name is written as a string into p2, and a buffer of size 0 could not hold even an
        // empty one.
        if (len == 0 || ctx->digest->get_ctx_params == nullptr)
            return 0;
        params[0] =
            TSRN_PARAM_construct_utf8_string(TSRN_DIGEST_PARAM_MICALG, static_cast<char *>(p2), len);
        rv = ctx->digest->get_ctx_params(ctx->algctx, params);
        break;
    case EVP_MD_CTRL_XOF_LEN:
        // Here p1 is the output length itself and p2 is not used. The parameter points at the
        // local len, which lives until the provider call returns.
        params[0] = TSRN_PARAM_construct_size_t(TSRN_DIGEST_PARAM_XOFLEN, &len);
        if (ctx->digest->set_ctx_params == nullptr)
            return 0;
        rv = ctx->digest->set_ctx_params(ctx->algctx, params);
        break;
    case EVP_MD_CTRL_SSL3_MASTER_SECRET:
        params[0] = TSRN_PARAM_construct_octet_string(TSRN_DIGEST_PARAM_SSL3_MS, p2, len);
        if (ctx->digest->set_ctx_params == nullptr)
            return 0;
        rv = ctx->digest->set_ctx_params(ctx->algctx, params);
        break;
    default:
        return 0;
    }
    // Negative provider results are folded into 0, so callers see a positive value or 0.
    return rv > 0 ? rv : 0;
}

}  // extern "C"
