// The OCSP types of RFC 6960 as item descriptors, and their codecs.
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/ocsp.h>
#include <tessarn/x509.h>

namespace {

// Short names for the template flags. kExp wraps a member in an outer tag, while kImp replaces the
// member's own tag. kEmb marks a member stored inside the structure rather than behind a pointer,
// so it must agree with the declaration of that member.
constexpr uint32_t kExp = ASN1_TFLG_EXPLICIT;
constexpr uint32_t kImp = ASN1_TFLG_IMPLICIT;
constexpr uint32_t kOpt = ASN1_TFLG_OPTIONAL;
constexpr uint32_t kEmb = ASN1_TFLG_EMBED;
constexpr uint32_t kSeqOf = ASN1_TFLG_SEQUENCE_OF;

// Rows stand in encoding order, so they must not be rearranged. The second number is the context
// tag and matters only with kExp or kImp. An explicit tag 0 on certs gives an outer byte A0
// followed by the SEQUENCE byte 30.
const ASN1_TEMPLATE kSignatureTt[] = {
    {kEmb, 0, offsetof(OCSP_SIGNATURE, signatureAlgorithm), "signatureAlgorithm",
     X509_ALGOR_it},
    {0, 0, offsetof(OCSP_SIGNATURE, signature), "signature", ASN1_BIT_STRING_it},
    {kExp | kSeqOf | kOpt, 0, offsetof(OCSP_SIGNATURE, certs), "certs", X509_it},
};

const ASN1_TEMPLATE kCertIdTt[] = {
    {kEmb, 0, offsetof(OCSP_CERTID, hashAlgorithm), "hashAlgorithm", X509_ALGOR_it},
    {kEmb, 0, offsetof(OCSP_CERTID, issuerNameHash), "issuerNameHash", ASN1_OCTET_STRING_it},
    {kEmb, 0, offsetof(OCSP_CERTID, issuerKeyHash), "issuerKeyHash", ASN1_OCTET_STRING_it},
    {kEmb, 0, offsetof(OCSP_CERTID, serialNumber), "serialNumber", ASN1_INTEGER_it},
};

const ASN1_TEMPLATE kOneReqTt[] = {
    {0, 0, offsetof(OCSP_ONEREQ, reqCert), "reqCert", OCSP_CERTID_it},
    {kExp | kSeqOf | kOpt, 0, offsetof(OCSP_ONEREQ, singleRequestExtensions),
     "singleRequestExtensions", X509_EXTENSION_it},
};

// The optional members are told apart by their tags: A0 for version, A1 for requestorName and A2
// for requestExtensions, with the untagged list between them. An absent version leaves its pointer
// null, which the standard reads as version 1.
const ASN1_TEMPLATE kReqInfoTt[] = {
    {kExp | kOpt, 0, offsetof(OCSP_REQINFO, version), "version", ASN1_INTEGER_it},
    {kExp | kOpt, 1, offsetof(OCSP_REQINFO, requestorName), "requestorName", GENERAL_NAME_it},
    {kSeqOf, 0, offsetof(OCSP_REQINFO, requestList), "requestList", OCSP_ONEREQ_it},
    {kExp | kSeqOf | kOpt, 2, offsetof(OCSP_REQINFO, requestExtensions), "requestExtensions",
     X509_EXTENSION_it},
};

const ASN1_TEMPLATE kRequestTt[] = {
    {kEmb, 0, offsetof(OCSP_REQUEST, tbsRequest), "tbsRequest", OCSP_REQINFO_it},
    {kExp | kOpt, 0, offsetof(OCSP_REQUEST, optionalSignature), "optionalSignature",
     OCSP_SIGNATURE_it},
};

// The octet string carries another complete encoding whose type is named by responseType. For a
// basic response, its contents are decoded separately with d2i_OCSP_BASICRESP.
const ASN1_TEMPLATE kRespBytesTt[] = {
    {0, 0, offsetof(OCSP_RESPBYTES, responseType), "responseType", ASN1_OBJECT_it},
    {0, 0, offsetof(OCSP_RESPBYTES, response), "response", ASN1_OCTET_STRING_it},
};

// responseBytes is optional because a response reporting an error carries just the status, so the
// pointer can be null after a successful decode.
const ASN1_TEMPLATE kResponseTt[] = {
    {0, 0, offsetof(OCSP_RESPONSE, responseStatus), "responseStatus", ASN1_ENUMERATED_it},
    {kExp | kOpt, 0, offsetof(OCSP_RESPONSE, responseBytes), "responseBytes",
     OCSP_RESPBYTES_it},
};

// The alternatives use tags 1 and 2, but the selector stored in the structure is the row index, so
// byName is 0 with tag byte A1 and byKey is 1 with A2.
const ASN1_TEMPLATE kRespIdTt[] = {
    {kExp, 1, offsetof(OCSP_RESPID, value.byName), "value.byName", X509_NAME_it},
    {kExp, 2, offsetof(OCSP_RESPID, value.byKey), "value.byKey", ASN1_OCTET_STRING_it},
};

const ASN1_TEMPLATE kRevokedInfoTt[] = {
    {0, 0, offsetof(OCSP_REVOKEDINFO, revocationTime), "revocationTime",
     ASN1_GENERALIZEDTIME_it},
    {kExp | kOpt, 0, offsetof(OCSP_REVOKEDINFO, revocationReason), "revocationReason",
     ASN1_ENUMERATED_it},
};

// Implicit tags replace those of the alternatives: good encodes as 80 00, unknown as 82 00, and
// revoked starts with A1. Here the row index and the tag number coincide.
const ASN1_TEMPLATE kCertStatusTt[] = {
    {kImp, 0, offsetof(OCSP_CERTSTATUS, value.good), "value.good", ASN1_NULL_it},
    {kImp, 1, offsetof(OCSP_CERTSTATUS, value.revoked), "value.revoked", OCSP_REVOKEDINFO_it},
    {kImp, 2, offsetof(OCSP_CERTSTATUS, value.unknown), "value.unknown", ASN1_NULL_it},
};

const ASN1_TEMPLATE kSingleRespTt[] = {
    {0, 0, offsetof(OCSP_SINGLERESP, certId), "certId", OCSP_CERTID_it},
    {0, 0, offsetof(OCSP_SINGLERESP, certStatus), "certStatus", OCSP_CERTSTATUS_it},
    {0, 0, offsetof(OCSP_SINGLERESP, thisUpdate), "thisUpdate", ASN1_GENERALIZEDTIME_it},
    {kExp | kOpt, 0, offsetof(OCSP_SINGLERESP, nextUpdate), "nextUpdate",
     ASN1_GENERALIZEDTIME_it},
    {kExp | kSeqOf | kOpt, 1, offsetof(OCSP_SINGLERESP, singleExtensions), "singleExtensions",
     X509_EXTENSION_it},
};

const ASN1_TEMPLATE kRespDataTt[] = {
    {kExp | kOpt, 0, offsetof(OCSP_RESPDATA, version), "version", ASN1_INTEGER_it},
    {kEmb, 0, offsetof(OCSP_RESPDATA, responderId), "responderId", OCSP_RESPID_it},
    {0, 0, offsetof(OCSP_RESPDATA, producedAt), "producedAt", ASN1_GENERALIZEDTIME_it},
    {kSeqOf, 0, offsetof(OCSP_RESPDATA, responses), "responses", OCSP_SINGLERESP_it},
    {kExp | kSeqOf | kOpt, 1, offsetof(OCSP_RESPDATA, responseExtensions),
     "responseExtensions", X509_EXTENSION_it},
};

// The signature covers the encoding of tbsResponseData alone, so a change to kRespDataTt also
// changes the bytes that are signed and verified.
const ASN1_TEMPLATE kBasicRespTt[] = {
    {kEmb, 0, offsetof(OCSP_BASICRESP, tbsResponseData), "tbsResponseData", OCSP_RESPDATA_it},
    {kEmb, 0, offsetof(OCSP_BASICRESP, signatureAlgorithm), "signatureAlgorithm",
     X509_ALGOR_it},
    {0, 0, offsetof(OCSP_BASICRESP, signature), "signature", ASN1_BIT_STRING_it},
    {kExp | kSeqOf | kOpt, 0, offsetof(OCSP_BASICRESP, certs), "certs", X509_it},
};

// Builds a SEQUENCE descriptor. N is deduced from the array, so the member count follows the table
// when a row is added. T has to be the structure whose offsets the table uses, since its size is
// recorded for allocation.
template <typename T, size_t N>
constexpr ASN1_ITEM seq(const ASN1_TEMPLATE (&tt)[N], const char *name)
{
    return ASN1_ITEM{ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, tt, static_cast<int32_t>(N), nullptr,
                     static_cast<int32_t>(sizeof(T)), name};
}

}  // namespace

extern "C" {

// Each accessor returns the address of one static descriptor. The templates store the accessor
// functions rather than descriptors, so a table can refer to a type whose accessor is defined
// further down. Nothing checks that T and tt belong together.
#define TSRN_OCSP_SEQ_ITEM(T, tt)                       \
    const ASN1_ITEM *T##_it(void)                       \
    {                                                   \
        static const ASN1_ITEM it = seq<T>(tt, #T);     \
        return &it;                                     \
    }

TSRN_OCSP_SEQ_ITEM(OCSP_SIGNATURE, kSignatureTt)
TSRN_OCSP_SEQ_ITEM(OCSP_CERTID, kCertIdTt)
TSRN_OCSP_SEQ_ITEM(OCSP_ONEREQ, kOneReqTt)
TSRN_OCSP_SEQ_ITEM(OCSP_REQINFO, kReqInfoTt)
TSRN_OCSP_SEQ_ITEM(OCSP_REQUEST, kRequestTt)
TSRN_OCSP_SEQ_ITEM(OCSP_RESPBYTES, kRespBytesTt)
TSRN_OCSP_SEQ_ITEM(OCSP_RESPONSE, kResponseTt)
TSRN_OCSP_SEQ_ITEM(OCSP_REVOKEDINFO, kRevokedInfoTt)
TSRN_OCSP_SEQ_ITEM(OCSP_SINGLERESP, kSingleRespTt)
TSRN_OCSP_SEQ_ITEM(OCSP_RESPDATA, kRespDataTt)
TSRN_OCSP_SEQ_ITEM(OCSP_BASICRESP, kBasicRespTt)

const ASN1_ITEM *OCSP_RESPID_it(void)
{
    // For a CHOICE the second field is the offset of the selector, not a tag. The count 2 is
    // written by hand and must follow kRespIdTt.
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE, offsetof(OCSP_RESPID, type), kRespIdTt, 2,
                                 nullptr, sizeof(OCSP_RESPID), "OCSP_RESPID"};
    return &it;
}

const ASN1_ITEM *OCSP_CERTSTATUS_it(void)
{
    // The count 3 must likewise equal the number of rows in kCertStatusTt.
    static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE, offsetof(OCSP_CERTSTATUS, type),
                                 kCertStatusTt, 3, nullptr, sizeof(OCSP_CERTSTATUS),
                                 "OCSP_CERTSTATUS"};
    return &it;
}

// Both functions are driven by the descriptor, so freeing an object also releases the members its
// templates describe.
#define TSRN_OCSP_NEW_FREE(T)                                                        \
    T *T##_new(void) { return reinterpret_cast<T *>(ASN1_item_new(T##_it())); }      \
    void T##_free(T *a) { ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(a), T##_it()); }

// Decoding moves *in past the bytes consumed and returns null on failure. Encoding with a null out
// only returns the length; otherwise it writes to *out and advances it, or allocates a buffer if
// *out is null.
#define TSRN_OCSP_CODEC(T)                                                               \
    T *d2i_##T(T **a, const unsigned char **in, long len)                                \
    {                                                                                    \
        return reinterpret_cast<T *>(                                                    \
            ASN1_item_d2i(reinterpret_cast<ASN1_VALUE **>(a), in, len, T##_it()));       \
    }                                                                                    \
    int i2d_##T(const T *a, unsigned char **out)                                         \
    {                                                                                    \
        return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, T##_it());    \
    }

// OCSP_SINGLERESP and OCSP_RESPBYTES get no codec of their own here, as they are encoded within
// OCSP_BASICRESP and OCSP_RESPONSE.
TSRN_OCSP_NEW_FREE(OCSP_CERTID)
TSRN_OCSP_NEW_FREE(OCSP_BASICRESP)
TSRN_OCSP_NEW_FREE(OCSP_RESPID)
TSRN_OCSP_NEW_FREE(OCSP_RESPONSE)
TSRN_OCSP_NEW_FREE(OCSP_REQUEST)
TSRN_OCSP_NEW_FREE(OCSP_SINGLERESP)
TSRN_OCSP_NEW_FREE(OCSP_RESPBYTES)
TSRN_OCSP_CODEC(OCSP_RESPONSE)
TSRN_OCSP_CODEC(OCSP_RESPID)
TSRN_OCSP_CODEC(OCSP_BASICRESP)
TSRN_OCSP_CODEC(OCSP_REQUEST)
TSRN_OCSP_CODEC(OCSP_CERTID)

OCSP_CERTID *OCSP_CERTID_dup(const OCSP_CERTID *a)
{
    // The copy is independent of the original, and the caller releases it with OCSP_CERTID_free.
    return static_cast<OCSP_CERTID *>(ASN1_item_dup(OCSP_CERTID_it(), a));
}

}  // extern "C"
