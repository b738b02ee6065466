// DSA key generation and the generation of FIPS 186 domain parameters.
#include <tessarn/err.h>

#include "crypto/bn.h"
#include "crypto/dsa.h"

namespace {

// y = g^x mod p, with x seen through a constant-time view.
int public_value(BN_CTX *ctx, const DSA *dsa, const BIGNUM *priv, BIGNUM *pub)
{
    // The flag goes on a local view because priv is const and its own flags must stay as they are;
    // the exponentiation then sees the private exponent marked constant-time.
    BIGNUM view;
    BN_init_empty(&view);
    BN_alias_with_flags(&view, priv, BN_FLAG_CONSTTIME);
    return BN_mod_exp_any(pub, dsa->params.g, &view, dsa->params.p, ctx);
}

}  // namespace

extern "C" {

// Only p and g are checked on the domain, as q plays no part in g^x mod p. pub_key must already
// exist, since the result is written into it.
int tsrn_dsa_public_from_private(BN_CTX *ctx, const DSA *dsa, const BIGNUM *priv_key,
                                 BIGNUM *pub_key)
{
    if (dsa->params.p == nullptr || dsa->params.g == nullptr || priv_key == nullptr)
        return 0;
    return public_value(ctx, dsa, priv_key, pub_key);
}

int DSA_make_key(DSA *dsa)
{
    if (dsa->meth->keygen != nullptr)
        return dsa->meth->keygen(dsa);
    int ok = 0;
    // Newly made numbers stay in these locals until all steps have succeeded; numbers the key
    // already holds are reused and written in place.
    BIGNUM *priv = dsa->priv_key, *pub = dsa->pub_key;
    BN_CTX *ctx = BN_CTX_create_in_libctx(dsa->libctx);
    if (ctx == nullptr)
        return 0;
    if (priv == nullptr && (priv = BN_create_secure()) == nullptr)
        goto err;
    if (!tsrn_ffc_params_simple_validate(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA, nullptr))
        goto err;
    if (!tsrn_ffc_make_private_key(ctx, &dsa->params, BN_bit_length(dsa->params.q), 80, priv))
        goto err;
    if (pub == nullptr && (pub = BN_create()) == nullptr)
        goto err;
    if (!public_value(ctx, dsa, priv, pub))
        goto err;
    dsa->priv_key = priv;
    dsa->pub_key = pub;
    dsa->dirty_cnt++;
    ok = 1;
err:
    if (!ok) {
        // A local that differs from the key's field was made here. If the key had no pub_key, a
        // fresh pub differs from null and is released; a reused one compares equal and stays with
        // the key.
        if (pub != dsa->pub_key)
            BN_release(pub);
        if (priv != dsa->priv_key)
            BN_release_wiped(priv);
    }
    BN_CTX_release(ctx);
    return ok;
}

int tsrn_dsa_make_fips_domain(DSA *dsa, int type, int pbits, int qbits, BN_PROGRESS_CB *cb)
{
    int res = 0, status;
    if (type == DSA_PARAMGEN_TYPE_FIPS_186_2)
        status = tsrn_ffc_params_generate_186_2(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA,
                                                (size_t)pbits, (size_t)qbits, &res, cb);
    else
        status = tsrn_ffc_params_generate_186_4(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA,
                                                (size_t)pbits, (size_t)qbits, &res, cb);
    // Only a positive status counts as a change to the key; zero and negative results go back to
    // the caller as they are.
    if (status > 0)
        dsa->dirty_cnt++;
    return status;
}

}  // extern "C"
