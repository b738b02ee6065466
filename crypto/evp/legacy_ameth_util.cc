// Small DER helpers the legacy key methods of the finite-field and curve
// families share.
#include "crypto/legacy_ameth.h"
#include "tessarn/asn1.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

extern "C" {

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

}  // extern "C"
