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

namespace {

// A DER reader just large enough for the DH parameter SEQUENCEs:
// PKCS#3 DHParameter ::= SEQUENCE { p, g, privateValueLength OPTIONAL } and
// X9.42 DomainParameters ::= SEQUENCE { p, g, q, j OPTIONAL,
// validationParms SEQUENCE { seed BIT STRING, pgenCounter INTEGER } OPTIONAL }.
struct Der {
    const unsigned char *p;
    size_t left;

    // The next element with the given tag; false (nothing consumed) when
    // the next element has another tag or is malformed.
    bool take(unsigned char tag, Der *content)
    {
        if (left < 2 || p[0] != tag)
            return false;
        size_t len = p[1], hdr = 2;
        if (len & 0x80) {
            const size_t n = len & 0x7f;
            if (n == 0 || n > 4 || left < 2 + n || p[2] == 0)
                return false;
            len = 0;
            for (size_t i = 0; i < n; i++)
                len = (len << 8) | p[2 + i];
            if (len < 0x80)
                return false;
            hdr += n;
        }
        if (len > left - hdr)
            return false;
        content->p = p + hdr;
        content->left = len;
        p += hdr + len;
        left -= hdr + len;
        return true;
    }

    // A non-negative minimally encoded INTEGER as a new number.
    bool integer(BIGNUM **out)
    {
        Der c;
        const unsigned char *save = p;
        const size_t save_left = left;
        if (!take(V_ASN1_INTEGER, &c) || c.left == 0 || (c.p[0] & 0x80) != 0 ||
            (c.left > 1 && c.p[0] == 0 && (c.p[1] & 0x80) == 0) ||
            (*out = BN_from_bytes_be(c.p, (int)c.left, nullptr)) == nullptr) {
            p = save;
            left = save_left;
            return false;
        }
        return true;
    }
};

struct Decoded {
    BIGNUM *p = nullptr, *g = nullptr, *q = nullptr, *j = nullptr, *length = nullptr,
           *counter = nullptr;
    Der seed = {nullptr, 0};
    ~Decoded()
    {
        BN_release(p);
        BN_release(g);
        BN_release(q);
        BN_release(j);
        BN_release(length);
        BN_release(counter);
    }
};

bool decode_params(const unsigned char *der, size_t len, bool x942, Decoded *d)
{
    Der in{der, len}, seq;
    if (!in.take(0x30, &seq) || in.left != 0 || !seq.integer(&d->p) || !seq.integer(&d->g))
        return false;
    if (!x942) {
        if (seq.left != 0 && !seq.integer(&d->length))
            return false;
        return seq.left == 0;
    }
    if (!seq.integer(&d->q))
        return false;
    if (seq.left != 0 && seq.p[0] == V_ASN1_INTEGER && !seq.integer(&d->j))
        return false;
    if (seq.left != 0) {
        Der vp;
        if (!seq.take(0x30, &vp) || !vp.take(V_ASN1_BIT_STRING, &d->seed) ||
            d->seed.left < 2 || d->seed.p[0] != 0 || !vp.integer(&d->counter) || vp.left != 0)
            return false;
        d->seed.p++;
        d->seed.left--;
    }
    return seq.left == 0;
}

// Moves the decoded parameters into the key.
bool apply_params(DH *dh, Decoded *d, bool x942)
{
    if (d->length != nullptr && BN_bit_length(d->length) > 30)
        return false;
    if (d->seed.p != nullptr &&
        (BN_bit_length(d->counter) > 30 ||
         !tsrn_ffc_params_put_seed_and_counter(&dh->params, d->seed.p, d->seed.left,
                                               (int)BN_word_value(d->counter))))
        return false;
    if (d->length != nullptr)
        dh->length = (int)BN_word_value(d->length);
    tsrn_ffc_params_adopt_pqg(&dh->params, d->p, d->q, d->g);
    tsrn_ffc_params_adopt_j(&dh->params, d->j);
    d->p = d->q = d->g = d->j = nullptr;
    dh->flags = (dh->flags & ~DH_FLAG_TYPE_MASK) | (x942 ? DH_FLAG_TYPE_DHX : DH_FLAG_TYPE_DH);
    tsrn_dh_detect_named_group(dh);
    dh->dirty_cnt++;
    return true;
}

}  // namespace

extern "C" {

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
        if ((priv = BN_create_secure()) == nullptr || !TSRN_PARAM_get_BN(e_priv, &priv))
            goto fail;
    }
    if (e_pub != nullptr && !TSRN_PARAM_get_BN(e_pub, &pub))
        goto fail;
    if (pub == nullptr && priv == nullptr)
        return 1;
    return DH_adopt_keys(dh, pub, priv);
fail:
    BN_release_wiped(priv);
    BN_release(pub);
    return 0;
}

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
    Decoded d;
    int nid;
    if (!PKCS8_pkey_get0(nullptr, &pk, &pklen, &alg, p8inf))
        return nullptr;
    X509_ALGOR_get0_fields(&aobj, &ptype, &pval, alg);
    if (ptype != V_ASN1_SEQUENCE)
        goto decerr;
    if ((priv = d2i_ASN1_INTEGER(nullptr, &pk, pklen)) == nullptr)
        goto decerr;
    nid = OBJ_obj2nid(aobj);
    {
        const ASN1_STRING *pstr = static_cast<const ASN1_STRING *>(pval);
        const unsigned char *der = ASN1_STRING_get0_data(pstr);
        const size_t len = ASN1_STRING_get_length(pstr);
        if ((nid != NID_dhKeyAgreement && nid != NID_dhpublicnumber) ||
            !decode_params(der, len, nid == NID_dhpublicnumber, &d))
            goto decerr;
    }
    if ((x = BN_create_secure()) == nullptr || ASN1_INTEGER_to_BN(priv, x) == nullptr ||
        BN_test_negative(x)) {
        ERR_raise(ERR_LIB_DH, DH_R_BN_ERROR);
        goto done;
    }
    if ((dh = DH_create()) == nullptr || !apply_params(dh, &d, nid == NID_dhpublicnumber)) {
        ERR_raise(ERR_LIB_DH, DH_R_DECODE_ERROR);
        goto fail;
    }
    DH_adopt_keys(dh, nullptr, x);
    x = nullptr;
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
