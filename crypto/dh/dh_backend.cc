// DH keys and parameter arrays, and private keys from PKCS#8.
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>

#include "crypto/bn.h"
#include "crypto/dh.h"
#include "internal/obj_nids.h"
#include "internal/param_build_set.h"

extern "C" {

// Loads the halves named in the array. A null array, or one with nothing to load, returns 1 and
// leaves dh as it was, while a null dh returns 0. A "priv" entry is skipped without an error when
// include_private is 0.
int tsrn_dh_key_from_params(DH *dh, const TSRN_PARAM *params, int include_private)
{
    if (dh == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    BIGNUM *priv = nullptr, *pub = nullptr;
    const TSRN_PARAM *e_priv = TSRN_PARAM_locate_const(params, "priv");
    const TSRN_PARAM *e_pub = TSRN_PARAM_locate_const(params, "pub");
    if (include_private && e_priv != nullptr) {
        // The number is made in secure memory first and its address passed in, so the secret is
        // read into that memory. The public half below starts as null and leaves the allocation to
        // the getter.
        if ((priv = BN_create_secure()) == nullptr || !TSRN_PARAM_get_BN(e_priv, &priv))
            goto fail;
    }
    if (e_pub != nullptr && !TSRN_PARAM_get_BN(e_pub, &pub))
        goto fail;
    if (pub == nullptr && priv == nullptr)
        return 1;
    return DH_adopt_keys(dh, pub, priv);
// Both numbers still belong to this function here, because the jumps to this label come before the
// hand-over to dh.
fail:
    BN_release_wiped(priv);
    BN_release(pub);
    return 0;
}

// A half is written when the key has it and there is a place for it, either the builder or the
// caller's entry. A missing half is no error, so a key with neither half returns 1 with nothing
// written.
int tsrn_dh_key_to_params(DH *dh, TSRN_PARAM_BLD *bld, TSRN_PARAM *pub_entry,
                          TSRN_PARAM *priv_entry, int include_private)
{
    if (dh == nullptr)
        return 0;
    if (include_private && dh->priv_key != nullptr &&
        (bld != nullptr || priv_entry != nullptr) &&
        !tsrn_param_build_put_bignum(bld, priv_entry, "priv", dh->priv_key))
        return 0;
    if (dh->pub_key != nullptr && (bld != nullptr || pub_entry != nullptr) &&
        !tsrn_param_build_put_bignum(bld, pub_entry, "pub", dh->pub_key))
        return 0;
    return 1;
}

int tsrn_dh_domain_from_params(DH *dh, const TSRN_PARAM *params)
{
    if (dh == nullptr)
        return 0;
    int len = 0;
    const TSRN_PARAM *e = params == nullptr ? nullptr : TSRN_PARAM_locate_const(params, "priv_len");
    // Everything is checked before anything changes.
    if (e != nullptr && !TSRN_PARAM_get_int(e, &len))
        return 0;
    if (!tsrn_ffc_params_import(&dh->params, params))
        return 0;
    // The lookup works on p, q and g as they now stand in dh, so it has to follow the import.
    tsrn_dh_detect_named_group(dh);
    if (e != nullptr)
        DH_set_private_length(dh, len);
    return 1;
}

int tsrn_dh_domain_to_params(DH *dh, TSRN_PARAM_BLD *bld, TSRN_PARAM *priv_len_entry,
                             const FFC_PARAM_ENTRIES *entries)
{
    if (dh == nullptr || !tsrn_ffc_params_export(&dh->params, bld, entries))
        return 0;
    // A length of 0 means none is set and is left out; tsrn_dh_domain_from_params accepts an array
    // without this entry.
    if (dh->length > 0) {
        if (bld != nullptr)
            return tsrn_param_build_set_long(bld, nullptr, "priv_len", dh->length);
        return tsrn_param_build_set_int(nullptr, priv_len_entry, "priv_len", dh->length);
    }
    return 1;
}

DH *tsrn_dh_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8inf, TSRN_LIB_CTX *libctx,
                           const char *propq)
{
    (void)libctx;
    (void)propq;
    const unsigned char *pk = nullptr;
    int pklen = 0, ptype = 0;
    const X509_ALGOR *alg = nullptr;
    const void *pval = nullptr;
    const ASN1_OBJECT *aobj = nullptr;
    ASN1_INTEGER *priv = nullptr;
    BIGNUM *x = nullptr;
    DH *dh = nullptr;
    int nid;
    if (!PKCS8_pkey_get0(nullptr, &pk, &pklen, &alg, p8inf))
        return nullptr;
    X509_ALGOR_get0_fields(&aobj, &ptype, &pval, alg);
    // pval is read as an ASN1_STRING further down, which holds for a sequence but not for other
    // parameter types.
    if (ptype != V_ASN1_SEQUENCE)
        goto decerr;
    if ((priv = d2i_ASN1_INTEGER(nullptr, &pk, pklen)) == nullptr)
        goto decerr;
    nid = OBJ_obj2nid(aobj);
    if (nid != NID_dhKeyAgreement && nid != NID_dhpublicnumber)
        goto decerr;
    {
        // The parameters through the PKCS#3 or X9.42 reader; they must fill
        // the whole parameter field.
        const ASN1_STRING *pstr = static_cast<const ASN1_STRING *>(pval);
        const unsigned char *der = ASN1_STRING_get0_data(pstr);
        const long len = ASN1_STRING_get_length(pstr);
        const unsigned char *q = der;
        dh = nid == NID_dhpublicnumber ? DH_x942_params_from_der(nullptr, &q, len)
                                       : DH_params_from_der(nullptr, &q, len);
        // The reader moves q past what it consumed, so a q short of der + len means trailing
        // bytes.
        if (dh == nullptr || q != der + len) {
            ERR_raise(ERR_LIB_DH, DH_R_DECODE_ERROR);
            goto fail;
        }
    }
    if ((x = BN_create_secure()) == nullptr || ASN1_INTEGER_to_BN(priv, x) == nullptr ||
        BN_test_negative(x)) {
        ERR_raise(ERR_LIB_DH, DH_R_BN_ERROR);
        goto fail;
    }
    DH_adopt_keys(dh, nullptr, x);
    // dh now holds x; without this reset the cleanup at the end would free the key's private
    // value.
    x = nullptr;
    // With a private value already present, the built-in method keeps it and computes the public
    // half from it.
    if (!DH_make_key(dh))
        goto fail;
    goto done;
decerr:
    ERR_raise(ERR_LIB_DH, DH_R_DECODE_ERROR);
    goto done;
fail:
    DH_release(dh);
    dh = nullptr;
done:
    BN_release_wiped(x);
    ASN1_STRING_clear_free(priv);
    return dh;
}

}  // extern "C"
