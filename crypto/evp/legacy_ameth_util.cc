// Small DER helpers the legacy key methods of the finite-field and curve
// families share.
#include "crypto/legacy_ameth.h"
#include "tessarn/asn1.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/params_util.h"
#include "tessarn/x509.h"

extern "C" {

// Converts key integers between BIGNUM and DER and passes the results on to PKCS#8 records or to
// an import callback. Encoding goes from BIGNUM through ASN1_INTEGER to DER bytes, which the
// PKCS#8 record then takes over; decoding runs the other way. The DER buffer given to the string
// helper and the params given to the PKCS#8 setter change hands on the call: they are freed here
// on failure, so the caller must not use them again.
ASN1_STRING *tsrn_legacy_der_string(unsigned char *der, int len)
{
    ASN1_STRING *str = der != nullptr && len > 0 ? ASN1_STRING_new() : nullptr;
    if (str == nullptr) {
        TSRN_free(der);
        return nullptr;
    }
    ASN1_STRING_set0(str, der, len);
    return str;
}

int tsrn_legacy_bn_to_der_int(const BIGNUM *bn, unsigned char **out)
{
    ASN1_INTEGER *ai = BN_to_ASN1_INTEGER(bn, nullptr);
    if (ai == nullptr)
        return 0;
    *out = nullptr;
    int len = i2d_ASN1_INTEGER(ai, out);
    // The integer may be a private value.
    ASN1_STRING_clear_free(ai);
    return len > 0 ? len : 0;
}

BIGNUM *tsrn_legacy_der_int_to_bn(const unsigned char *der, int len, int lib, int decode_reason,
                                  int bn_reason)
{
    // d2i advances the pointer it is given, so it gets a copy.
    const unsigned char *p = der;
    ASN1_INTEGER *ai = d2i_ASN1_INTEGER(nullptr, &p, len);
    if (ai == nullptr) {
        ERR_raise(lib, decode_reason);
        return nullptr;
    }
    BIGNUM *bn = ASN1_INTEGER_to_BN(ai, nullptr);
    ASN1_STRING_clear_free(ai);
    if (bn == nullptr)
        ERR_raise(lib, bn_reason);
    return bn;
}

int tsrn_legacy_p8_set_int(void *p8, int nid, ASN1_STRING *params, const BIGNUM *priv, int lib,
                           int bn_reason)
{
    unsigned char *dp = nullptr;
    int dplen = priv != nullptr ? tsrn_legacy_bn_to_der_int(priv, &dp) : 0;
    if (dplen <= 0) {
        ERR_raise(lib, bn_reason);
        ASN1_STRING_free(params);
        return 0;
    }
    if (!PKCS8_pkey_set0(static_cast<PKCS8_PRIV_KEY_INFO *>(p8), OBJ_nid2obj(nid), 0,
                         V_ASN1_SEQUENCE, params, dp, dplen)) {
        // PKCS8_pkey_set0 takes dp and params over only when it succeeds, so after a failure both
        // are still ours to free; dp is cleared first because it encodes the private value.
        TSRN_clear_free(dp, static_cast<size_t>(dplen));
        ASN1_STRING_free(params);
        return 0;
    }
    return 1;
}

// The builder stays with the caller; only the array made from it is cleared and freed here,
// whatever the importer returned.
int tsrn_legacy_export_built(TSRN_PARAM_BLD *bld, tsrn_legacy_import_fn *importer,
                             void *to_keydata, int selection)
{
    TSRN_PARAM *params = TSRN_PARAM_BLD_to_param(bld);
    if (params == nullptr)
        return 0;
    int rv = importer(to_keydata, selection, params);
    TSRN_PARAM_clear_free(params);
    return rv;
}

}  // extern "C"
