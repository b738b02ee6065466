// Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF ANY }: the
// item the attributes of PKCS#8 private-key information are made of.
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/x509.h>

#include "crypto/x509_algor.h"

namespace {

const ASN1_TEMPLATE kAttributeTt[] = {
    {0, 0, offsetof(X509_ATTRIBUTE, object), "object", ASN1_OBJECT_it},
    {ASN1_TFLG_SET_OF, 0, offsetof(X509_ATTRIBUTE, set), "set", ASN1_ANY_it},
};

}  // namespace

extern "C" {

const ASN1_ITEM *X509_ATTRIBUTE_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kAttributeTt, 2, nullptr,
                                 sizeof(X509_ATTRIBUTE), "X509_ATTRIBUTE"};
    return &it;
}

TSRN_ITEM_NEW_FREE(X509_ATTRIBUTE)

}  // extern "C"
