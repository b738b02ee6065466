// The ASN.1 records of PKCS#7 messages. The six known content types are
// chosen by the content-type object; any other content is kept as an ANY
// value and re-encodes unchanged. Signed attributes are held as a sequence
// so that they re-encode in the order they were received.
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/asn1_stream.h>
#include <tessarn/crypto.h>
#include <tessarn/evp.h>
#include <tessarn/pkcs7.h>
#include <tessarn/x509_crl.h>

#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"

namespace {

// Describes PKCS#7 messages to the ASN.1 codec as template tables, and offers functions to create,
// free, decode and encode them. Each table lists the encoded fields of one structure in order, and
// the TSRN_P7_SEQ items tie a table to its structure size and callbacks. The PKCS7 item picks its
// content field by looking up the type object in kPkcs7Adb, and signed and digested data hold
// another PKCS7 inside. Callbacks release members that are not encoded and drive streaming through
// PKCS7_dataInit and PKCS7_dataFinal. Decoding builds a new message and replaces the caller's one
// only after it has fully succeeded.
constexpr uint32_t kOpt = ASN1_TFLG_OPTIONAL;
// The explicit tag number, 0, is the second value of each entry that uses these flags. The NDEF
// flag permits indefinite-length encoding, which streamed content needs because its length is not
// known in advance.
constexpr uint32_t kExp0 = ASN1_TFLG_EXPLICIT | ASN1_TFLG_OPTIONAL | ASN1_TFLG_NDEF;

// Streaming hooks: the codec asks the message for its content BIO chain
// before the content and lets it finish (digests, signatures) after.
int pkcs7_item_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *exarg)
{
    PKCS7 *p7 = reinterpret_cast<PKCS7 *>(*pval);
    ASN1_STREAM_ARG *sarg = static_cast<ASN1_STREAM_ARG *>(exarg);
    switch (operation) {
    case ASN1_OP_FREE_POST:
        // propq is a private copy that no template describes, so the codec would not release it.
        // Clearing the pointer keeps a stale value from being freed again.
        TSRN_free(p7->ctx.propq);
        p7->ctx.propq = nullptr;
        return 1;
    case ASN1_OP_STREAM_PRE: {
        // Streaming has to be switched on before PKCS7_dataInit runs below, because that function
        // reads the stream flag to decide how to treat the inner content.
        if (tsrn_pkcs7_set_streaming(p7) <= 0)
            return 0;
        // The encoder points the streamed string's data at the content's
        // place in the encoding.
        ASN1_OCTET_STRING *os = tsrn_pkcs7_get0_stream_content(p7);
        if (os == nullptr)
            return 0;
        sarg->boundary = &os->data;
    }
        [[fallthrough]];
    case ASN1_OP_DETACHED_PRE:
        // The chain ends in the encoder's own output BIO, so content written to ndef_bio passes
        // the digests and ciphers on its way out. A detached message enters here directly, without
        // a boundary.
        sarg->ndef_bio = PKCS7_dataInit(p7, sarg->out);
        return sarg->ndef_bio != nullptr ? 1 : 0;
    case ASN1_OP_STREAM_POST:
    case ASN1_OP_DETACHED_POST:
        // The same chain is handed back so that the digests it gathered can be read and signed.
        // The result is reduced to the 1 or 0 used by this callback.
        return PKCS7_dataFinal(p7, sarg->ndef_bio) > 0 ? 1 : 0;
    default:
        return 1;
    }
}

// signing_key is a reference held beside the encoded fields and absent from kSiTt, so it has to be
// dropped here when the signer info is freed.
int si_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *)
{
    if (operation == ASN1_OP_FREE_POST) {
        PKCS7_SIGNER_INFO *si = reinterpret_cast<PKCS7_SIGNER_INFO *>(*pval);
        EVP_PKEY_free(si->signing_key);
        si->signing_key = nullptr;
    }
    return 1;
}

// Drops the recipient certificate, which kRiTt does not list: it supplies the public key during
// encryption and is not part of the encoding.
int ri_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *)
{
    if (operation == ASN1_OP_FREE_POST) {
        PKCS7_RECIP_INFO *ri = reinterpret_cast<PKCS7_RECIP_INFO *>(*pval);
        X509_free(ri->recipient_cert);
        ri->recipient_cert = nullptr;
    }
    return 1;
}

const ASN1_AUX kPkcs7Aux = {nullptr, 0, 0, 0, pkcs7_item_cb, 0, nullptr};
const ASN1_AUX kSiAux = {nullptr, 0, 0, 0, si_cb, 0, nullptr};
const ASN1_AUX kRiAux = {nullptr, 0, 0, 0, ri_cb, 0, nullptr};

// Maps the NID of the content type to the member of the union d that holds it. A type of
// NID_pkcs7_signedData, for example, selects d.sign and decodes it with PKCS7_SIGNED_it. The
// number of rows is repeated in kPkcs7Adb and must be changed with them.
const ASN1_ADB_TABLE kPkcs7Tbl[] = {
    {NID_pkcs7_data, {kExp0, 0, offsetof(PKCS7, d.data), "d.data", ASN1_OCTET_STRING_NDEF_it}},
    {NID_pkcs7_signedData, {kExp0, 0, offsetof(PKCS7, d.sign), "d.sign", PKCS7_SIGNED_it}},
    {NID_pkcs7_envelopedData,
     {kExp0, 0, offsetof(PKCS7, d.enveloped), "d.enveloped", PKCS7_ENVELOPE_it}},
    {NID_pkcs7_signedAndEnvelopedData,
     {kExp0, 0, offsetof(PKCS7, d.signed_and_enveloped), "d.signed_and_enveloped",
      PKCS7_SIGN_ENVELOPE_it}},
    {NID_pkcs7_digestData, {kExp0, 0, offsetof(PKCS7, d.digest), "d.digest", PKCS7_DIGEST_it}},
    {NID_pkcs7_encryptedData,
     {kExp0, 0, offsetof(PKCS7, d.encrypted), "d.encrypted", PKCS7_ENCRYPT_it}},
};
// Used when the type matches no row of kPkcs7Tbl. It is optional too, so a message may carry a
// type and no content.
const ASN1_TEMPLATE kPkcs7Default = {ASN1_TFLG_EXPLICIT | kOpt, 0, offsetof(PKCS7, d.other),
                                     "d.other", ASN1_ANY_it};
// The second value is the offset of the selector field: the codec reads PKCS7.type there to choose
// a row.
const ASN1_ADB kPkcs7Adb = {0, offsetof(PKCS7, type), nullptr, kPkcs7Tbl, 6, &kPkcs7Default,
                            nullptr};
// The template field expects a function returning an item, so the table is passed under that type.
// The ASN1_TFLG_ADB_OID flag in kPkcs7Tt tells the codec what the pointer really is.
const ASN1_ITEM *pkcs7_adb()
{
    return reinterpret_cast<const ASN1_ITEM *>(&kPkcs7Adb);
}
// The type must come first, since the second entry depends on its value. That entry has offset 0
// because the chosen row supplies the real offset.
const ASN1_TEMPLATE kPkcs7Tt[] = {
    {0, 0, offsetof(PKCS7, type), "type", ASN1_OBJECT_it},
    {ASN1_TFLG_ADB_OID, -1, 0, "PKCS7", pkcs7_adb},
};

// contents is itself a PKCS7, so the item refers to itself through PKCS7_it. Tags 0 and 1 tell the
// optional certificates and CRLs apart, as either may be missing.
const ASN1_TEMPLATE kSignedTt[] = {
    {0, 0, offsetof(PKCS7_SIGNED, version), "version", ASN1_INTEGER_it},
    {ASN1_TFLG_SET_OF, 0, offsetof(PKCS7_SIGNED, md_algs), "md_algs", X509_ALGOR_it},
    {0, 0, offsetof(PKCS7_SIGNED, contents), "contents", PKCS7_it},
    {ASN1_TFLG_SEQUENCE_OF | ASN1_TFLG_IMPLICIT | kOpt, 0, offsetof(PKCS7_SIGNED, cert), "cert",
     X509_it},
    {ASN1_TFLG_SET_OF | ASN1_TFLG_IMPLICIT | kOpt, 1, offsetof(PKCS7_SIGNED, crl), "crl",
     X509_CRL_it},
    {ASN1_TFLG_SET_OF, 0, offsetof(PKCS7_SIGNED, signer_info), "signer_info",
     PKCS7_SIGNER_INFO_it},
};

// Tag 0 marks the signed attributes and tag 1 the unsigned ones. The signature does not cover the
// attributes with this tag 0, but as encoded by the two PKCS7_ATTR items below.
const ASN1_TEMPLATE kSiTt[] = {
    {0, 0, offsetof(PKCS7_SIGNER_INFO, version), "version", ASN1_INTEGER_it},
    {0, 0, offsetof(PKCS7_SIGNER_INFO, issuer_and_serial), "issuer_and_serial",
     PKCS7_ISSUER_AND_SERIAL_it},
    {0, 0, offsetof(PKCS7_SIGNER_INFO, digest_alg), "digest_alg", X509_ALGOR_it},
    {ASN1_TFLG_SEQUENCE_OF | ASN1_TFLG_IMPLICIT | kOpt, 0, offsetof(PKCS7_SIGNER_INFO, auth_attr),
     "auth_attr", X509_ATTRIBUTE_it},
    {0, 0, offsetof(PKCS7_SIGNER_INFO, digest_enc_alg), "digest_enc_alg", X509_ALGOR_it},
    {0, 0, offsetof(PKCS7_SIGNER_INFO, enc_digest), "enc_digest", ASN1_OCTET_STRING_it},
    {ASN1_TFLG_SET_OF | ASN1_TFLG_IMPLICIT | kOpt, 1, offsetof(PKCS7_SIGNER_INFO, unauth_attr),
     "unauth_attr", X509_ATTRIBUTE_it},
};

const ASN1_TEMPLATE kIsTt[] = {
    {0, 0, offsetof(PKCS7_ISSUER_AND_SERIAL, issuer), "issuer", X509_NAME_it},
    {0, 0, offsetof(PKCS7_ISSUER_AND_SERIAL, serial), "serial", ASN1_INTEGER_it},
};

const ASN1_TEMPLATE kEnvTt[] = {
    {0, 0, offsetof(PKCS7_ENVELOPE, version), "version", ASN1_INTEGER_it},
    {ASN1_TFLG_SET_OF, 0, offsetof(PKCS7_ENVELOPE, recipientinfo), "recipientinfo",
     PKCS7_RECIP_INFO_it},
    {0, 0, offsetof(PKCS7_ENVELOPE, enc_data), "enc_data", PKCS7_ENC_CONTENT_it},
};

const ASN1_TEMPLATE kRiTt[] = {
    {0, 0, offsetof(PKCS7_RECIP_INFO, version), "version", ASN1_INTEGER_it},
    {0, 0, offsetof(PKCS7_RECIP_INFO, issuer_and_serial), "issuer_and_serial",
     PKCS7_ISSUER_AND_SERIAL_it},
    {0, 0, offsetof(PKCS7_RECIP_INFO, key_enc_algor), "key_enc_algor", X509_ALGOR_it},
    {0, 0, offsetof(PKCS7_RECIP_INFO, enc_key), "enc_key", ASN1_OCTET_STRING_it},
};

// enc_data may be absent, and final_octets in pk7_doit.cc creates it when a message is finished.
// The content_cipher member is not listed, so it is not part of the encoding and a decoded message
// does not gain one from it.
const ASN1_TEMPLATE kEncContentTt[] = {
    {0, 0, offsetof(PKCS7_ENC_CONTENT, content_type), "content_type", ASN1_OBJECT_it},
    {0, 0, offsetof(PKCS7_ENC_CONTENT, algorithm), "algorithm", X509_ALGOR_it},
    {ASN1_TFLG_IMPLICIT | kOpt, 0, offsetof(PKCS7_ENC_CONTENT, enc_data), "enc_data",
     ASN1_OCTET_STRING_NDEF_it},
};

// Unlike kSignedTt, this table holds the certificates as a SET OF, so their order is not kept in
// the same way when the message is encoded.
const ASN1_TEMPLATE kSignEnvTt[] = {
    {0, 0, offsetof(PKCS7_SIGN_ENVELOPE, version), "version", ASN1_INTEGER_it},
    {ASN1_TFLG_SET_OF, 0, offsetof(PKCS7_SIGN_ENVELOPE, recipientinfo), "recipientinfo",
     PKCS7_RECIP_INFO_it},
    {ASN1_TFLG_SET_OF, 0, offsetof(PKCS7_SIGN_ENVELOPE, md_algs), "md_algs", X509_ALGOR_it},
    {0, 0, offsetof(PKCS7_SIGN_ENVELOPE, enc_data), "enc_data", PKCS7_ENC_CONTENT_it},
    {ASN1_TFLG_SET_OF | ASN1_TFLG_IMPLICIT | kOpt, 0, offsetof(PKCS7_SIGN_ENVELOPE, cert), "cert",
     X509_it},
    {ASN1_TFLG_SET_OF | ASN1_TFLG_IMPLICIT | kOpt, 1, offsetof(PKCS7_SIGN_ENVELOPE, crl), "crl",
     X509_CRL_it},
    {ASN1_TFLG_SET_OF, 0, offsetof(PKCS7_SIGN_ENVELOPE, signer_info), "signer_info",
     PKCS7_SIGNER_INFO_it},
};

const ASN1_TEMPLATE kDigestTt[] = {
    {0, 0, offsetof(PKCS7_DIGEST, version), "version", ASN1_INTEGER_it},
    {0, 0, offsetof(PKCS7_DIGEST, md), "md", X509_ALGOR_it},
    {0, 0, offsetof(PKCS7_DIGEST, contents), "contents", PKCS7_it},
    {0, 0, offsetof(PKCS7_DIGEST, digest), "digest", ASN1_OCTET_STRING_it},
};

const ASN1_TEMPLATE kEncryptTt[] = {
    {0, 0, offsetof(PKCS7_ENCRYPT, version), "version", ASN1_INTEGER_it},
    {0, 0, offsetof(PKCS7_ENCRYPT, enc_data), "enc_data", PKCS7_ENC_CONTENT_it},
};

// Encodes the attributes for signing. The set-order flag sorts them into DER order and also
// reorders the stack to match, so that the SEQUENCE OF in kSiTt later writes them in the order
// that was signed.
const ASN1_TEMPLATE kAttrSignTt = {ASN1_TFLG_SET_ORDER, 0, 0, "PKCS7_ATTRIBUTES",
                                   X509_ATTRIBUTE_it};
// Encodes the attributes for verification in the order they arrived, but under the universal SET
// tag that the signature covers. Sorting here would change the bytes if a sender had signed them
// in another order.
const ASN1_TEMPLATE kAttrVerifyTt = {ASN1_TFLG_SEQUENCE_OF | ASN1_TFLG_IMPTAG
                                         | ASN1_TFLG_UNIVERSAL,
                                     V_ASN1_SET, 0, "PKCS7_ATTRIBUTES", X509_ATTRIBUTE_it};

// Gives a decoded message the owner context it was decoded with (ctx may
// be NULL) and passes it on to the objects inside; NULL when copying the
// property query fails (the message is then freed).
PKCS7 *with_owner_ctx(PKCS7 *ret, const PKCS7_OWNER_CTX *ctx)
{
    if (ret == nullptr)
        return nullptr;
    // The library context is shared by pointer, while the property query is duplicated because ctx
    // may belong to a message that is about to be freed.
    ret->ctx.libctx = tsrn_pkcs7_ctx_get0_libctx(ctx);
    const char *propq = tsrn_pkcs7_ctx_get0_propq(ctx);
    if (propq != nullptr && (ret->ctx.propq = TSRN_strdup(propq)) == nullptr) {
        PKCS7_free(ret);
        return nullptr;
    }
    // This must follow the two assignments above, since it hands the context just stored to the
    // inner objects.
    tsrn_pkcs7_resolve_libctx(ret);
    return ret;
}

}  // namespace

extern "C" {

// Defines name_it() for a structure. tt must be a real array, because its entry count is taken
// with sizeof, and name must be the structure's type, because its size tells the codec how much to
// allocate.
#define TSRN_P7_SEQ(name, itype, tt, aux)                                                     \
    const ASN1_ITEM *name##_it(void)                                                          \
    {                                                                                         \
        static const ASN1_ITEM it = {itype, V_ASN1_SEQUENCE, tt,   sizeof(tt) / sizeof(tt[0]), \
                                     aux,   sizeof(name),    #name};                          \
        return &it;                                                                           \
    }

TSRN_P7_SEQ(PKCS7, ASN1_ITYPE_NDEF_SEQUENCE, kPkcs7Tt, &kPkcs7Aux)
TSRN_P7_SEQ(PKCS7_SIGNED, ASN1_ITYPE_NDEF_SEQUENCE, kSignedTt, nullptr)
TSRN_P7_SEQ(PKCS7_SIGNER_INFO, ASN1_ITYPE_SEQUENCE, kSiTt, &kSiAux)
TSRN_P7_SEQ(PKCS7_ISSUER_AND_SERIAL, ASN1_ITYPE_SEQUENCE, kIsTt, nullptr)
TSRN_P7_SEQ(PKCS7_ENVELOPE, ASN1_ITYPE_NDEF_SEQUENCE, kEnvTt, nullptr)
TSRN_P7_SEQ(PKCS7_RECIP_INFO, ASN1_ITYPE_SEQUENCE, kRiTt, &kRiAux)
TSRN_P7_SEQ(PKCS7_ENC_CONTENT, ASN1_ITYPE_NDEF_SEQUENCE, kEncContentTt, nullptr)
TSRN_P7_SEQ(PKCS7_SIGN_ENVELOPE, ASN1_ITYPE_NDEF_SEQUENCE, kSignEnvTt, nullptr)
TSRN_P7_SEQ(PKCS7_DIGEST, ASN1_ITYPE_NDEF_SEQUENCE, kDigestTt, nullptr)
TSRN_P7_SEQ(PKCS7_ENCRYPT, ASN1_ITYPE_NDEF_SEQUENCE, kEncryptTt, nullptr)

const ASN1_ITEM *PKCS7_ATTR_SIGN_it(void)
{
    // The value is the attribute stack itself and not a structure, so the size is 0 and one
    // template describes it whole.
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kAttrSignTt, 0, nullptr, 0,
                                 "PKCS7_ATTR_SIGN"};
    return &it;
}

const ASN1_ITEM *PKCS7_ATTR_VERIFY_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_PRIMITIVE, -1, &kAttrVerifyTt, 0, nullptr, 0,
                                 "PKCS7_ATTR_VERIFY"};
    return &it;
}

TSRN_ITEM_NEW_FREE(PKCS7_SIGNER_INFO)
TSRN_ITEM_NEW_FREE(PKCS7_RECIP_INFO)

PKCS7 *PKCS7_new(void)
{
    return reinterpret_cast<PKCS7 *>(ASN1_item_new(PKCS7_it()));
}

// Keeps the libctx pointer, which must therefore outlive the message, and makes its own copy of
// propq. A failed copy frees the half-built message.
PKCS7 *PKCS7_new_ex(TSRN_LIB_CTX *libctx, const char *propq)
{
    PKCS7 *p7 = PKCS7_new();
    if (p7 == nullptr)
        return nullptr;
    p7->ctx.libctx = libctx;
    if (propq != nullptr && (p7->ctx.propq = TSRN_strdup(propq)) == nullptr) {
        PKCS7_free(p7);
        return nullptr;
    }
    return p7;
}

void PKCS7_free(PKCS7 *p7)
{
    // The property query goes with the structure (item callback).
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(p7), PKCS7_it());
}

// Decodes one message and, when a is given, stores it there after freeing the old one. An existing
// *a also supplies the library context and property query for the new message. On failure *a and
// *in keep their values.
PKCS7 *d2i_PKCS7(PKCS7 **a, const unsigned char **in, long len)
{
    // This points into *a, so the old message has to stay alive until with_owner_ctx has copied
    // from it.
    const PKCS7_OWNER_CTX *ctx = a != nullptr && *a != nullptr ? &(*a)->ctx : nullptr;
    const unsigned char *p = in != nullptr ? *in : nullptr;
    // Decoding starts from null and not from *a, so a failure halfway through cannot damage the
    // caller's message.
    PKCS7 *ret = with_owner_ctx(
        reinterpret_cast<PKCS7 *>(ASN1_item_d2i_ex(nullptr, &p, len, PKCS7_it(),
                                                   tsrn_pkcs7_ctx_get0_libctx(ctx),
                                                   tsrn_pkcs7_ctx_get0_propq(ctx))),
        ctx);
    if (ret == nullptr)
        return nullptr;
    *in = p;
    if (a != nullptr) {
        PKCS7_free(*a);
        *a = ret;
    }
    return ret;
}

int i2d_PKCS7(const PKCS7 *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, PKCS7_it());
}

// Same replacement rule as d2i_PKCS7: the old message lends its context and is freed only once the
// new one is complete.
PKCS7 *d2i_PKCS7_bio(BIO *bp, PKCS7 **p7)
{
    const PKCS7_OWNER_CTX *ctx = p7 != nullptr && *p7 != nullptr ? &(*p7)->ctx : nullptr;
    PKCS7 *ret = with_owner_ctx(
        static_cast<PKCS7 *>(ASN1_item_d2i_bio_ex(PKCS7_it(), bp, nullptr,
                                                  tsrn_pkcs7_ctx_get0_libctx(ctx),
                                                  tsrn_pkcs7_ctx_get0_propq(ctx))),
        ctx);
    if (ret != nullptr && p7 != nullptr) {
        PKCS7_free(*p7);
        *p7 = ret;
    }
    return ret;
}

int i2d_PKCS7_bio(BIO *bp, const PKCS7 *p7)
{
    return ASN1_item_i2d_bio(PKCS7_it(), bp, p7);
}

}  // extern "C"
