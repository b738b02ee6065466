// DH parameter generation (safe primes with a chosen generator, or FIPS 186
// parameters) and the X9.42 key derivation from a shared secret.
#include <tessarn/core_names.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/params.h>
#include <tessarn/rsa.h>

#include "crypto/bn.h"
#include "crypto/dh.h"

namespace {

// The two size limits are tested before anything is allocated, so they return directly with their
// own reason. Later failures pass through the cleanup, which adds ERR_R_BN_LIB.
int dh_builtin_genparams(DH *dh, int prime_len, int generator, BN_PROGRESS_CB *cb)
{
    if (prime_len > DH_MAX_MODULUS_BITS) {
        ERR_raise(ERR_LIB_DH, DH_R_MODULUS_TOO_LARGE);
        return 0;
    }
    if (prime_len < DH_MIN_MODULUS_BITS) {
        ERR_raise(ERR_LIB_DH, DH_R_MODULUS_TOO_SMALL);
        return 0;
    }
    int ok = 0;
    BN_CTX *ctx = BN_CTX_create_in_libctx(dh->libctx);
    BIGNUM *add, *rem, *p = nullptr, *g = nullptr;
    if (ctx == nullptr)
        goto err;
    BN_CTX_start(ctx);
    add = BN_CTX_get(ctx);
    rem = BN_CTX_get(ctx);
    if (rem == nullptr)
        goto err;
    if (generator <= 1) {
        ERR_raise(ERR_LIB_DH, DH_R_BAD_GENERATOR);
        goto err;
    }
    // The prime must leave remainder rem when divided by add. For g = 2, 23 mod 24 implies 7 mod
    // 8, which makes 2 a square modulo p: with p = 47, 7 * 7 = 49 = 2. For g = 5, 59 mod 60
    // implies 4 mod 5, with the same effect. In all three cases p is 11 mod 12, so (p - 1) / 2 is
    // divisible by neither 2 nor 3.
    if (generator == 2) {
        if (!BN_assign_word(add, 24) || !BN_assign_word(rem, 23))
            goto err;
    } else if (generator == 5) {
        if (!BN_assign_word(add, 60) || !BN_assign_word(rem, 59))
            goto err;
    } else if (!BN_assign_word(add, 12) || !BN_assign_word(rem, 11)) {
        goto err;
    }
    // New numbers are made and committed together, so a failure leaves the
    // key as it was.
    if ((p = BN_create()) == nullptr || (g = BN_create()) == nullptr ||
        !BN_generate_prime_ex2(p, prime_len, 1, add, rem, cb, ctx) ||
        !BN_PROGRESS_CB_invoke(cb, 3, 0) || !BN_assign_word(g, (BN_ULONG)generator))
        goto err;
    tsrn_ffc_params_adopt_pqg(&dh->params, p, nullptr, g);
    // dh holds both numbers from here on, so the releases in the cleanup must find null.
    p = g = nullptr;
    {
        const int s = tsrn_modulus_security_bits(prime_len);
        // Twice the security strength, rounded up to a multiple of 25. A strength of 112 gives
        // 224, then 248 / 25 = 9, so the length is 225.
        dh->length = ((2 * s + 24) / 25) * 25;
    }
    dh->dirty_cnt++;
    ok = 1;
err:
    if (!ok)
        ERR_raise(ERR_LIB_DH, ERR_R_BN_LIB);
    BN_release(p);
    BN_release(g);
    if (ctx != nullptr)
        BN_CTX_close_frame(ctx);
    BN_CTX_release(ctx);
    return ok;
}

}  // namespace

extern "C" {

// A method's own generator replaces the built-in one entirely, including its size limits and its
// choice of private length.
int DH_make_domain(DH *dh, int prime_len, int generator, BN_PROGRESS_CB *cb)
{
    if (dh->meth->paramgen != nullptr)
        return dh->meth->paramgen(dh, prime_len, generator, cb);
    return dh_builtin_genparams(dh, prime_len, generator, cb);
}

// Any type other than DH_PARAMGEN_TYPE_FIPS_186_2 takes the 186-4 path. The generator's status is
// returned unchanged, while the detail in res stays local.
int tsrn_dh_make_fips_domain(DH *dh, int type, int pbits, int qbits, BN_PROGRESS_CB *cb)
{
    int res = 0, status;
    if (type == DH_PARAMGEN_TYPE_FIPS_186_2)
        status = tsrn_ffc_params_generate_186_2(dh->libctx, &dh->params, FFC_PARAM_TYPE_DH,
                                                (size_t)pbits, (size_t)qbits, &res, cb);
    else
        status = tsrn_ffc_params_generate_186_4(dh->libctx, &dh->params, FFC_PARAM_TYPE_DH,
                                                (size_t)pbits, (size_t)qbits, &res, cb);
    // Only a positive status marks the key as changed.
    if (status > 0)
        dh->dirty_cnt++;
    return status;
}

int tsrn_dh_derive_x942(unsigned char *out, size_t outlen, const unsigned char *Z, size_t Zlen,
                        const char *cek_alg, const unsigned char *ukm, size_t ukmlen,
                        const char *digest, TSRN_LIB_CTX *libctx, const char *propq)
{
    int ret = 0;
    EVP_KDF *kdf = EVP_KDF_fetch(libctx, "X942KDF-ASN1", propq);
    EVP_KDF_CTX *kctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
    if (kctx != nullptr) {
        // Room for four values and the end marker. The pointer p closes the gap when ukm is
        // absent; a further value would need a larger array.
        TSRN_PARAM params[5], *p = params;
        *p++ = TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>(digest), 0);
        *p++ = TSRN_PARAM_construct_octet_string("key", const_cast<unsigned char *>(Z), Zlen);
        if (ukm != nullptr)
            *p++ = TSRN_PARAM_construct_octet_string("ukm", const_cast<unsigned char *>(ukm),
                                                     ukmlen);
        *p++ = TSRN_PARAM_construct_utf8_string("cekalg", const_cast<char *>(cek_alg), 0);
        *p = TSRN_PARAM_construct_end();
        // The comparison turns zero and negative results alike into 0, so callers see just 1 or 0.
        ret = EVP_KDF_derive(kctx, out, outlen, params) > 0;
    }
    EVP_KDF_CTX_free(kctx);
    EVP_KDF_free(kdf);
    return ret;
}

}  // extern "C"
