// PKCS#8 private-key information (RFC 5208 PrivateKeyInfo, RFC 5958
// OneAsymmetricKey): the item with its version rules, and the field access.
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/x509.h>

#include "crypto/x509_algor.h"

namespace {

// Releasing wipes the private key; decoding accepts version 0 without a
// public key and version 1 (compared unsigned, so negative versions and
// versions that do not fit are refused as well).
int pkey_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *)
{
    auto *p8 = reinterpret_cast<PKCS8_PRIV_KEY_INFO *>(*pval);
    if (p8 == nullptr)
        return 1;
    if (operation == ASN1_OP_FREE_PRE) {
        if (p8->pkey != nullptr && p8->pkey->data != nullptr && p8->pkey->length > 0)
            TESSARN_wipe(p8->pkey->data, (size_t)p8->pkey->length);
    } else if (operation == ASN1_OP_D2I_POST) {
        unsigned long version = (unsigned long)ASN1_INTEGER_get(p8->version);
        if (version > 1 || (version == 0 && p8->kpub != nullptr))
            return 0;
    }
    return 1;
}

const ASN1_AUX kPkcs8Aux = {nullptr, 0, 0, 0, pkey_cb, 0, nullptr};

const ASN1_TEMPLATE kPkcs8Tt[] = {
    {0, 0, offsetof(PKCS8_PRIV_KEY_INFO, version), "version", ASN1_INTEGER_it},
    {0, 0, offsetof(PKCS8_PRIV_KEY_INFO, pkeyalg), "pkeyalg", X509_ALGOR_it},
    {0, 0, offsetof(PKCS8_PRIV_KEY_INFO, pkey), "pkey", ASN1_OCTET_STRING_it},
    {ASN1_TFLG_IMPLICIT | ASN1_TFLG_SET_OF | ASN1_TFLG_OPTIONAL, 0,
     offsetof(PKCS8_PRIV_KEY_INFO, attributes), "attributes", X509_ATTRIBUTE_it},
    {ASN1_TFLG_IMPLICIT | ASN1_TFLG_OPTIONAL, 1, offsetof(PKCS8_PRIV_KEY_INFO, kpub), "kpub",
     ASN1_BIT_STRING_it},
};

}  // namespace

extern "C" {

const ASN1_ITEM *PKCS8_PRIV_KEY_INFO_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPkcs8Tt, 5, &kPkcs8Aux,
                                 sizeof(PKCS8_PRIV_KEY_INFO), "PKCS8_PRIV_KEY_INFO"};
    return &it;
}

TSRN_ITEM_NEW_FREE(PKCS8_PRIV_KEY_INFO)

PKCS8_PRIV_KEY_INFO *d2i_PKCS8_PRIV_KEY_INFO(PKCS8_PRIV_KEY_INFO **a, const unsigned char **in,
                                             long len)
{
    return reinterpret_cast<PKCS8_PRIV_KEY_INFO *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, PKCS8_PRIV_KEY_INFO_it()));
}

int i2d_PKCS8_PRIV_KEY_INFO(const PKCS8_PRIV_KEY_INFO *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, PKCS8_PRIV_KEY_INFO_it());
}

int PKCS8_pkey_get0(const ASN1_OBJECT **ppkalg, const unsigned char **pk, int *ppklen,
                    const X509_ALGOR **pa, const PKCS8_PRIV_KEY_INFO *p8)
{
    // The octet count is a 32-bit field: it always fits the int output.
    if (ppkalg != nullptr)
        *ppkalg = p8->pkeyalg->algorithm;
    if (pk != nullptr) {
        *pk = p8->pkey->data;
        *ppklen = p8->pkey->length;
    }
    if (pa != nullptr)
        *pa = p8->pkeyalg;
    return 1;
}

int PKCS8_pkey_set0(PKCS8_PRIV_KEY_INFO *priv, ASN1_OBJECT *aobj, int version, int ptype,
                    void *pval, unsigned char *penc, int penclen)
{
    if (priv == nullptr || (penc != nullptr && penclen < 0)) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // Every step that can fail comes before the first change.
    ASN1_INTEGER *v = nullptr;
    if (version >= 0) {
        if (version > 1) {
            ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_INVALID_ARGUMENT);
            return 0;
        }
        v = ASN1_INTEGER_new();
        if (v == nullptr || !ASN1_INTEGER_set(v, version)) {
            ASN1_INTEGER_free(v);
            return 0;
        }
    }
    if (!X509_ALGOR_set0(priv->pkeyalg, aobj, ptype, pval)) {
        ASN1_INTEGER_free(v);
        return 0;
    }
    if (v != nullptr) {
        ASN1_INTEGER_free(priv->version);
        priv->version = v;
    }
    if (penc != nullptr)
        ASN1_STRING_set0(priv->pkey, penc, penclen); // wipes the octets it replaces
    return 1;
}

}  // extern "C"
