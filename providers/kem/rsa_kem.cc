// RSA secret-value encapsulation (RSASVE): the encapsulating side draws z
// uniformly with 2 <= z <= n - 2, keeps its modulus-length big-endian
// encoding as the shared secret and sends z^e mod n; the decapsulating side
// checks the range and recovers z with the private key.
#include <cstring>

#include "../common/param_reader.h"
#include "../digests/digest_common.h"
#include "crypto/prov_util.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "../prov_ctx.h"
#include "crypto/der_algid.h"
#include "crypto/rsa.h"
#include "tessarn/bn.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/proverr.h"
#include "tessarn/rsaerr.h"
#include "tessarn/str.h"
#include "tessarn/core_names.h"

namespace {

// Lets two sides share a random number through plain RSA, with no padding, as provider callbacks.
// The context owns a counted reference to the key, which init takes, duplication copies and
// freeing gives back. Encapsulation and decapsulation go through a check of the selected operation
// to rsasve_generate and rsasve_recover, which also answer size queries when the output pointer is
// null. Ciphertext and secret are both as long as the modulus, and both directions keep to the
// same range of values.
constexpr int kRsasve = 0;
// Distinct from the 0 of an ordinary failure, so a caller can tell an unsupported operation apart.
constexpr int kNotSupported = -2;

struct KemCtx {
    TSRN_LIB_CTX *libctx;
    RSA *key;
    int kem_operation;
};

void *rsakem_newctx(void *provctx)
{
    auto *ctx = static_cast<KemCtx *>(TSRN_zalloc(sizeof(KemCtx)));
    if (ctx == nullptr)
        return nullptr;
    ctx->libctx = reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx);
    // Zero filling already gives this value; storing it keeps the default right if the constant
    // changes.
    ctx->kem_operation = kRsasve;
    return ctx;
}

void rsakem_freectx(void *vctx)
{
    auto *ctx = static_cast<KemCtx *>(vctx);
    if (ctx == nullptr)
        return;
    RSA_release(ctx->key);
    TSRN_free(ctx);
}

// The plain copy duplicates the key pointer without a reference, so one is taken before the copy
// is handed out. If that fails only the struct is freed, because releasing the key would take away
// the source's reference.
void *rsakem_dupctx(void *vctx)
{
    const auto *src = static_cast<const KemCtx *>(vctx);
    auto *dst = static_cast<KemCtx *>(TSRN_malloc(sizeof(KemCtx)));
    if (dst == nullptr)
        return nullptr;
    *dst = *src;
    if (dst->key != nullptr && !RSA_retain(dst->key)) {
        TSRN_free(dst);
        return nullptr;
    }
    return dst;
}

// The operation name is compared without regard to case, so "rsasve" works too. A missing name
// keeps the current operation, and a wrong type, null data or another name fails without changing
// it.
int rsakem_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *ctx = static_cast<KemCtx *>(vctx);
    if (ctx == nullptr)
        return 0;
    static constexpr tsrn_prov::Key keys[] = {{TSRN_KEM_PARAM_OPERATION, 0}};
    tsrn_prov::Decoded d;
    if (!tsrn_prov::decode(params, keys, &d))
        return 0;
    const TSRN_PARAM *p = d.p[0];
    if (p == nullptr)
        return 1;
    if (p->data_type != TSRN_PARAM_UTF8_STRING || p->data == nullptr ||
        TESSARN_ascii_casecmp(static_cast<const char *>(p->data), "RSASVE") != 0)
        return 0;
    ctx->kem_operation = kRsasve;
    return 1;
}

int rsakem_init(void *vctx, void *vkey, const TSRN_PARAM params[], int operation)
{
    auto *ctx = static_cast<KemCtx *>(vctx);
    auto *key = static_cast<RSA *>(vkey);
    if (ctx == nullptr || key == nullptr)
        return 0;
    int protect = 0;
    if (!tsrn_rsa_key_op_get_protect(key, operation, &protect))
        return 0;
    // The new reference is taken before the old one is released. When init is repeated with the
    // same key, the opposite order could free the key while it is still needed.
    if (!RSA_retain(key))
        return 0;
    RSA_release(ctx->key);
    ctx->key = key;
    const BIGNUM *e = nullptr;
    RSA_peek_key(key, nullptr, &e, nullptr);
    // An exponent of 1 would send z itself as the ciphertext, and 0 would send 1 whatever z is, so
    // neither can carry a secret.
    if (e == nullptr || BN_test_zero(e) || BN_test_one(e) || BN_test_negative(e)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        return 0;
    }
    return rsakem_set_ctx_params(ctx, params);
}

int rsakem_encapsulate_init(void *vctx, void *vkey, const TSRN_PARAM params[])
{
    return rsakem_init(vctx, vkey, params, EVP_PKEY_OP_ENCAPSULATE);
}

int rsakem_decapsulate_init(void *vctx, void *vkey, const TSRN_PARAM params[])
{
    return rsakem_init(vctx, vkey, params, EVP_PKEY_OP_DECAPSULATE);
}

int rsasve_generate(KemCtx *ctx, unsigned char *out, size_t *outlen, unsigned char *secret,
                    size_t *secretlen)
{
    const int nlen = RSA_modulus_bytes(ctx->key);
    // A size query: either length pointer may be null but not both, since there would be nowhere
    // to put an answer. A 2048-bit modulus reports 256 for each.
    if (out == nullptr) {
        if (nlen <= 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY);
            return 0;
        }
        if (outlen == nullptr && secretlen == nullptr)
            return 0;
        if (outlen != nullptr)
            *outlen = static_cast<size_t>(nlen);
        if (secretlen != nullptr)
            *secretlen = static_cast<size_t>(nlen);
        return 1;
    }
    // Each length that is given must have room for a full modulus, because exactly nlen bytes are
    // written to each output.
    if ((outlen != nullptr && *outlen < static_cast<size_t>(nlen)) ||
        (secretlen != nullptr && *secretlen < static_cast<size_t>(nlen))) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_OUTPUT_LENGTH);
        return 0;
    }
    const BIGNUM *n = nullptr;
    RSA_peek_key(ctx->key, &n, nullptr, nullptr);
    // A secure context is used because z is the shared secret.
    BN_CTX *bnctx = BN_CTX_create_secure_in_libctx(ctx->libctx);
    if (bnctx == nullptr)
        return 0;
    BN_CTX_start(bnctx);
    // The bound becomes n - 3. With n = 35 it is 32, the draw gives 0 to 31, and adding 2 gives 2
    // to 33, which is n - 2. This keeps out 0, 1 and n - 1, which an odd exponent maps to
    // themselves. The padded encoding keeps leading zeros, so the secret has the same length for
    // every z.
    BIGNUM *bound = BN_CTX_get(bnctx);
    BIGNUM *z = BN_CTX_get(bnctx);
    // z uniform in [0, n - 3), then moved to [2, n - 2].
    int ok = z != nullptr && BN_assign(bound, n) != nullptr && BN_decrease_by_word(bound, 3) &&
             BN_rand_private_below(z, bound, 0, bnctx) && BN_increase_by_word(z, 2) &&
             BN_to_bytes_be_padded(z, secret, nlen) == nlen;
    BN_CTX_close_frame(bnctx);
    BN_CTX_release(bnctx);
    if (!ok)
        return 0;
    // Without padding the input must be exactly as long as the modulus, which the padded encoding
    // of z ensures.
    const int ret = RSA_encrypt_public(nlen, secret, out, ctx->key, RSA_PAD_NONE);
    // The secret buffer already holds z at this point, so a failed or short encryption wipes it
    // before returning.
    if (ret <= 0 || ret != nlen) {
        TESSARN_wipe(secret, static_cast<size_t>(nlen));
        return 0;
    }
    if (outlen != nullptr)
        *outlen = static_cast<size_t>(nlen);
    if (secretlen != nullptr)
        *secretlen = static_cast<size_t>(nlen);
    return 1;
}

int rsasve_recover(KemCtx *ctx, unsigned char *out, size_t *outlen, const unsigned char *in,
                   size_t inlen)
{
    const int nlen = RSA_modulus_bytes(ctx->key);
    if (out == nullptr) {
        if (nlen <= 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY);
            return 0;
        }
        *outlen = static_cast<size_t>(nlen);
        return 1;
    }
    // Both shorter and longer ciphertexts are refused; the sender's output always has the full
    // modulus length.
    if (inlen != static_cast<size_t>(nlen)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_BAD_LENGTH);
        return 0;
    }
    if (outlen != nullptr && *outlen < static_cast<size_t>(nlen)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_OUTPUT_LENGTH);
        return 0;
    }
    // The encapsulation is public: its range is checked in the clear.
    const BIGNUM *n = nullptr;
    RSA_peek_key(ctx->key, &n, nullptr, nullptr);
    BIGNUM *m = BN_from_bytes_be(in, static_cast<int>(inlen), nullptr);
    BIGNUM *nm1 = BN_clone(n);
    // Stays -1 when a number cannot be set up, 0 means too small, 2 too large and 1 acceptable.
    // With n = 35, nm1 is 34, so 1 and 34 are refused and 2 to 33 pass, the same range the sender
    // draws from.
    int range = -1;
    if (m != nullptr && nm1 != nullptr && BN_decrease_by_word(nm1, 1)) {
        if (BN_compare_magnitude(m, BN_const_one()) <= 0)
            range = 0;
        else if (BN_compare_magnitude(m, nm1) >= 0)
            range = 2;
        else
            range = 1;
    }
    BN_release(m);
    BN_release(nm1);
    if (range == 0)
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_SMALL);
    else if (range == 2)
        ERR_raise(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_MODULUS);
    // Also catches -1, for which no range error is raised above.
    if (range != 1)
        return 0;
    const int ret = RSA_decrypt_private(nlen, in, out, ctx->key, RSA_PAD_NONE);
    if (ret <= 0)
        return 0;
    if (outlen != nullptr)
        *outlen = static_cast<size_t>(ret);
    return 1;
}

int rsakem_encapsulate(void *vctx, unsigned char *out, size_t *outlen, unsigned char *secret,
                       size_t *secretlen)
{
    auto *ctx = static_cast<KemCtx *>(vctx);
    // Both rsakem_newctx and rsakem_set_ctx_params store kRsasve, so a context set up through them
    // passes.
    if (ctx->kem_operation != kRsasve)
        return kNotSupported;
    return rsasve_generate(ctx, out, outlen, secret, secretlen);
}

int rsakem_decapsulate(void *vctx, unsigned char *out, size_t *outlen, const unsigned char *in,
                       size_t inlen)
{
    auto *ctx = static_cast<KemCtx *>(vctx);
    if (ctx->kem_operation != kRsasve)
        return kNotSupported;
    return rsasve_recover(ctx, out, outlen, in, inlen);
}

// No parameter can be read back, so the array is left untouched and only a null context fails.
int rsakem_get_ctx_params(void *vctx, TSRN_PARAM *)
{
    return vctx != nullptr;
}

const TSRN_PARAM kGettable[] = {{nullptr, 0, nullptr, 0, 0}};
const TSRN_PARAM kSettable[] = {{TSRN_KEM_PARAM_OPERATION, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
                                {nullptr, 0, nullptr, 0, 0}};

const TSRN_PARAM *rsakem_gettable_ctx_params(void *, void *)
{
    return kGettable;
}

const TSRN_PARAM *rsakem_settable_ctx_params(void *, void *)
{
    return kSettable;
}

}  // namespace

// Casts each callback to the table's common pointer type. The caller must cast it back to the real
// signature for its function number before calling it.
#define RSA_FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

// Lookup goes by function number, and the zero entry ends the list.
extern const TSRN_DISPATCH_ENTRY tsrn_rsa_kem_functions[] = {
    {TSRN_FUNC_KEM_NEWCTX, RSA_FN(rsakem_newctx)},
    {TSRN_FUNC_KEM_ENCAPSULATE_INIT, RSA_FN(rsakem_encapsulate_init)},
    {TSRN_FUNC_KEM_ENCAPSULATE, RSA_FN(rsakem_encapsulate)},
    {TSRN_FUNC_KEM_DECAPSULATE_INIT, RSA_FN(rsakem_decapsulate_init)},
    {TSRN_FUNC_KEM_DECAPSULATE, RSA_FN(rsakem_decapsulate)},
    {TSRN_FUNC_KEM_FREECTX, RSA_FN(rsakem_freectx)},
    {TSRN_FUNC_KEM_DUPCTX, RSA_FN(rsakem_dupctx)},
    {TSRN_FUNC_KEM_GET_CTX_PARAMS, RSA_FN(rsakem_get_ctx_params)},
    {TSRN_FUNC_KEM_GETTABLE_CTX_PARAMS, RSA_FN(rsakem_gettable_ctx_params)},
    {TSRN_FUNC_KEM_SET_CTX_PARAMS, RSA_FN(rsakem_set_ctx_params)},
    {TSRN_FUNC_KEM_SETTABLE_CTX_PARAMS, RSA_FN(rsakem_settable_ctx_params)},
    {0, nullptr},
};
