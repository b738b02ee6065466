// DSA keys and parameter arrays, and private keys from PKCS#8.
#include <tessarn/asn1.h>
#include <tessarn/err.h>
#include <tessarn/x509.h>

#include "crypto/bn.h"
#include "crypto/dsa.h"

extern "C" {

// Fills DSA keys from parameter arrays and builds them from PKCS#8 structures. Import from an
// array takes two calls, one for the domain and one for the key numbers, so a caller can load
// parameters alone. PKCS#8 carries only the private number and the group, so the public number is
// computed before both are handed to the key. Private numbers are held in secure memory and wiped
// on the failure paths.
int tsrn_dsa_domain_from_params(DSA *dsa, const TSRN_PARAM *params)
{
    if (dsa == nullptr || !tsrn_ffc_params_import(&dsa->params, params))
        return 0;
    dsa->dirty_cnt++;
    return 1;
}

int tsrn_dsa_key_from_params(DSA *dsa, const TSRN_PARAM *params, int include_private)
{
    if (dsa == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    BIGNUM *priv = nullptr, *pub = nullptr;
    const TSRN_PARAM *e_priv =
        include_private ? TSRN_PARAM_locate_const(params, "priv") : nullptr;
    const TSRN_PARAM *e_pub = TSRN_PARAM_locate_const(params, "pub");
    // An array without key numbers counts as success and leaves the key as it was; so does a null
    // array above.
    if (e_priv == nullptr && e_pub == nullptr)
        return 1;
    // The number is created in secure memory beforehand, so that the value is read into it; the
    // public number needs no such care and starts from null.
    if (e_priv != nullptr &&
        ((priv = BN_create_secure()) == nullptr || !TSRN_PARAM_get_BN(e_priv, &priv)))
        goto fail;
    if (e_pub != nullptr && !TSRN_PARAM_get_BN(e_pub, &pub))
        goto fail;
    return DSA_adopt_keys(dsa, pub, priv);
fail:
    BN_release_wiped(priv);
    BN_release(pub);
    return 0;
}

DSA *tsrn_dsa_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8inf, TSRN_LIB_CTX *libctx,
                             const char *propq)
{
    (void)libctx;
    (void)propq;
    const unsigned char *pk = nullptr, *pm;
    int pklen = 0, ptype = 0;
    const X509_ALGOR *alg = nullptr;
    const void *pval = nullptr;
    const ASN1_STRING *pstr;
    ASN1_INTEGER *privint = nullptr;
    BIGNUM *x = nullptr, *y = nullptr;
    BN_CTX *ctx = nullptr;
    DSA *dsa = nullptr;
    if (!PKCS8_pkey_get0(nullptr, &pk, &pklen, &alg, p8inf))
        return nullptr;
    X509_ALGOR_get0_fields(nullptr, &ptype, &pval, alg);
    // The private number must be a non-negative INTEGER and the parameters must be present as a
    // SEQUENCE, since without p and g no public number can be computed.
    if ((privint = d2i_ASN1_INTEGER(nullptr, &pk, pklen)) == nullptr ||
        ASN1_STRING_type(privint) == V_ASN1_NEG_INTEGER || ptype != V_ASN1_SEQUENCE)
        goto decerr;
    pstr = static_cast<const ASN1_STRING *>(pval);
    pm = ASN1_STRING_get0_data(pstr);
    // The parameter reader records the decode error itself.
    if ((dsa = DSA_params_from_der(nullptr, &pm, (long)ASN1_STRING_get_length(pstr))) == nullptr)
        goto fail;
    if ((x = BN_create_secure()) == nullptr || ASN1_INTEGER_to_BN(privint, x) == nullptr) {
        ERR_raise(ERR_LIB_DSA, DSA_R_BN_ERROR);
        goto fail;
    }
    if ((y = BN_create()) == nullptr || (ctx = BN_CTX_create()) == nullptr) {
        ERR_raise(ERR_LIB_DSA, ERR_R_BN_LIB);
        goto fail;
    }
    // Needs the group already read into dsa, as y is g raised to x modulo p.
    if (!tsrn_dsa_public_from_private(ctx, dsa, x, y)) {
        ERR_raise(ERR_LIB_DSA, DSA_R_BN_ERROR);
        goto fail;
    }
    if (!DSA_adopt_keys(dsa, y, x)) {
        ERR_raise(ERR_LIB_DSA, ERR_R_INTERNAL_ERROR);
        goto fail;
    }
    // The key owns both numbers now; clearing the pointers keeps the shared cleanup below from
    // freeing them.
    x = y = nullptr;
    goto done;
decerr:
    ERR_raise(ERR_LIB_DSA, DSA_R_DECODE_ERROR);
fail:
    DSA_release(dsa);
    dsa = nullptr;
done:
    BN_release_wiped(x);
    BN_release(y);
    BN_CTX_release(ctx);
    // The decoded INTEGER still holds the private number in the clear, so it is wiped as well as
    // freed.
    ASN1_STRING_clear_free(privint);
    return dsa;
}

}  // extern "C"
