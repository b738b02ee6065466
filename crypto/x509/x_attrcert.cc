// Attribute certificates (RFC 5755): the holder, both issuer forms, the
// certificate and its information, and the issuer-serial and object-digest
// records they share with the attribute-certificate extensions.
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/x509.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "crypto/x509_req.h"

namespace {

// Each table row gives flags, tag number, offset, name and item of one field, in wire order, so
// moving a row changes the encoding. kImp puts the context tag of the second column in place of
// the type's own tag; rows without a tagging flag carry 0 there and it has no effect.
constexpr uint32_t kImp = ASN1_TFLG_IMPLICIT;
constexpr uint32_t kOpt = ASN1_TFLG_OPTIONAL;
// An embedded field lies inside its parent structure; the other fields are pointers, null when an
// optional one is absent. The flag must agree with the member's declaration, or the codec would
// treat data as a pointer.
constexpr uint32_t kEmbed = ASN1_TFLG_EMBED;

const ASN1_TEMPLATE kIssuerSerialTt[] = {
    {ASN1_TFLG_SEQUENCE_OF, 0, offsetof(TSRN_ISSUER_SERIAL, issuer), "issuer", GENERAL_NAME_it},
    {kEmbed, 0, offsetof(TSRN_ISSUER_SERIAL, serial), "serial", ASN1_INTEGER_it},
    {kOpt, 0, offsetof(TSRN_ISSUER_SERIAL, issuerUID), "issuerUID", ASN1_BIT_STRING_it},
};

// otherObjectTypeID is simply optional: the table does not tie its presence to any value of
// digestedObjectType.
const ASN1_TEMPLATE kDigestInfoTt[] = {
    {kEmbed, 0, offsetof(TSRN_OBJECT_DIGEST_INFO, digestedObjectType), "digestedObjectType",
     ASN1_ENUMERATED_it},
    {kOpt, 0, offsetof(TSRN_OBJECT_DIGEST_INFO, otherObjectTypeID), "otherObjectTypeID",
     ASN1_OBJECT_it},
    {kEmbed, 0, offsetof(TSRN_OBJECT_DIGEST_INFO, digestAlgorithm), "digestAlgorithm",
     X509_ALGOR_it},
    {kEmbed, 0, offsetof(TSRN_OBJECT_DIGEST_INFO, objectDigest), "objectDigest",
     ASN1_BIT_STRING_it},
};

// All three fields are optional and told apart by tags 0 to 2, so the table also accepts an empty
// holder. The implicit tag replaces the SEQUENCE tag of the name list: entityName starts with byte
// 0xA1, not 0x30.
const ASN1_TEMPLATE kHolderTt[] = {
    {kImp | kOpt, 0, offsetof(X509_HOLDER, baseCertificateID), "baseCertificateID",
     TSRN_ISSUER_SERIAL_it},
    {kImp | kOpt | ASN1_TFLG_SEQUENCE_OF, 1, offsetof(X509_HOLDER, entityName), "entityName",
     GENERAL_NAME_it},
    {kImp | kOpt, 2, offsetof(X509_HOLDER, objectDigestInfo), "objectDigestInfo",
     TSRN_OBJECT_DIGEST_INFO_it},
};

// issuerName has no context tag and starts with 0x30, while the next two start with 0xA0 and 0xA1,
// so the first byte shows which optional fields are present.
const ASN1_TEMPLATE kV2FormTt[] = {
    {kOpt | ASN1_TFLG_SEQUENCE_OF, 0, offsetof(X509_ACERT_ISSUER_V2FORM, issuerName),
     "issuerName", GENERAL_NAME_it},
    {kImp | kOpt, 0, offsetof(X509_ACERT_ISSUER_V2FORM, baseCertificateId), "baseCertificateId",
     TSRN_ISSUER_SERIAL_it},
    {kImp | kOpt, 1, offsetof(X509_ACERT_ISSUER_V2FORM, objectDigestInfo), "objectDigestInfo",
     TSRN_OBJECT_DIGEST_INFO_it},
};

// The two forms share the union u. The first byte picks the row: 0x30 for the bare name list of
// v1Form, 0xA0 for v2Form. The selector holds the row's index, so row order has to match the
// values used for type.
const ASN1_TEMPLATE kIssuerTt[] = {
    {ASN1_TFLG_SEQUENCE_OF, 0, offsetof(X509_ACERT_ISSUER, u.v1Form), "u.v1Form",
     GENERAL_NAME_it},
    {kImp, 0, offsetof(X509_ACERT_ISSUER, u.v2Form), "u.v2Form", X509_ACERT_ISSUER_V2FORM_it},
};

// Here signature is an algorithm identifier, not signature bits; those are in the outer
// X509_ACERT. The trailing optional fields are told apart by their universal tags, BIT STRING for
// issuerUID and SEQUENCE for extensions.
const ASN1_TEMPLATE kInfoTt[] = {
    {kEmbed, 0, offsetof(X509_ACERT_INFO, version), "version", ASN1_INTEGER_it},
    {kEmbed, 0, offsetof(X509_ACERT_INFO, holder), "holder", X509_HOLDER_it},
    {kEmbed, 0, offsetof(X509_ACERT_INFO, issuer), "issuer", X509_ACERT_ISSUER_it},
    {kEmbed, 0, offsetof(X509_ACERT_INFO, signature), "signature", X509_ALGOR_it},
    {kEmbed, 0, offsetof(X509_ACERT_INFO, serialNumber), "serialNumber", ASN1_INTEGER_it},
    {kEmbed, 0, offsetof(X509_ACERT_INFO, validityPeriod), "validityPeriod", X509_VAL_it},
    {ASN1_TFLG_SEQUENCE_OF, 0, offsetof(X509_ACERT_INFO, attributes), "attributes",
     X509_ATTRIBUTE_it},
    {kOpt, 0, offsetof(X509_ACERT_INFO, issuerUID), "issuerUID", ASN1_BIT_STRING_it},
    {kOpt | ASN1_TFLG_SEQUENCE_OF, 0, offsetof(X509_ACERT_INFO, extensions), "extensions",
     X509_EXTENSION_it},
};

// acinfo is the signed part and the one field here held by pointer; the algorithm and signature
// bits are embedded.
const ASN1_TEMPLATE kAcertTt[] = {
    {0, 0, offsetof(X509_ACERT, acinfo), "acinfo", X509_ACERT_INFO_it},
    {kEmbed, 0, offsetof(X509_ACERT, sig_alg), "sig_alg", X509_ALGOR_it},
    {kEmbed, 0, offsetof(X509_ACERT, signature), "signature", ASN1_BIT_STRING_it},
};

}  // namespace

extern "C" {

const ASN1_ITEM *TSRN_ISSUER_SERIAL_it(void)
{
    // The 3 is the number of rows in kIssuerSerialTt and must change with it: too low drops
    // trailing fields, too high reads past the table. The same holds for the other items. Being
    // static, the item can be returned by address.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kIssuerSerialTt, 3,
                                 nullptr, sizeof(TSRN_ISSUER_SERIAL), "TSRN_ISSUER_SERIAL"};
    return &it;
}

const ASN1_ITEM *TSRN_OBJECT_DIGEST_INFO_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE,
                                 V_ASN1_SEQUENCE,
                                 kDigestInfoTt,
                                 4,
                                 nullptr,
                                 sizeof(TSRN_OBJECT_DIGEST_INFO),
                                 "TSRN_OBJECT_DIGEST_INFO"};
    return &it;
}

const ASN1_ITEM *X509_HOLDER_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kHolderTt, 3, nullptr,
                                 sizeof(X509_HOLDER), "X509_HOLDER"};
    return &it;
}

const ASN1_ITEM *X509_ACERT_ISSUER_V2FORM_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE,
                                 V_ASN1_SEQUENCE,
                                 kV2FormTt,
                                 3,
                                 nullptr,
                                 sizeof(X509_ACERT_ISSUER_V2FORM),
                                 "X509_ACERT_ISSUER_V2FORM"};
    return &it;
}

const ASN1_ITEM *X509_ACERT_ISSUER_it(void)
{
    // For a CHOICE the second slot is not a tag but the offset of the selector member, which
    // records the alternative in use.
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE,        offsetof(X509_ACERT_ISSUER, type),
                                 kIssuerTt,                2,
                                 nullptr,                  sizeof(X509_ACERT_ISSUER),
                                 "X509_ACERT_ISSUER"};
    return &it;
}

const ASN1_ITEM *X509_ACERT_INFO_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kInfoTt, 9, nullptr,
                                 sizeof(X509_ACERT_INFO), "X509_ACERT_INFO"};
    return &it;
}

const ASN1_ITEM *X509_ACERT_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kAcertTt, 3, nullptr,
                                 sizeof(X509_ACERT), "X509_ACERT"};
    return &it;
}

// X509_ACERT_INFO is not in this list; it is created and freed through the acinfo row of its
// X509_ACERT.
TSRN_ITEM_NEW_FREE(TSRN_ISSUER_SERIAL)
TSRN_ITEM_NEW_FREE(TSRN_OBJECT_DIGEST_INFO)
TSRN_ITEM_NEW_FREE(X509_HOLDER)
TSRN_ITEM_NEW_FREE(X509_ACERT_ISSUER)
TSRN_ITEM_NEW_FREE(X509_ACERT_ISSUER_V2FORM)
TSRN_ITEM_NEW_FREE(X509_ACERT)

X509_ACERT *X509_ACERT_dup(const X509_ACERT *a)
{
    // The copy belongs to the caller, who releases it separately from a.
    return static_cast<X509_ACERT *>(ASN1_item_dup(X509_ACERT_it(), a));
}

X509_ACERT *d2i_X509_ACERT(X509_ACERT **a, const unsigned char **in, long len)
{
    // The casts drop the type, so the item passed is all that tells the codec the layout; it has
    // to be the one for X509_ACERT.
    return reinterpret_cast<X509_ACERT *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, X509_ACERT_it()));
}

int i2d_X509_ACERT(const X509_ACERT *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_ACERT_it());
}

}  // extern "C"
