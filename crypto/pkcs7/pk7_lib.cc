// PKCS#7 messages: the detached-signature control, the owner context and
// its propagation, the content accessors used when streaming, and signed
// attributes.
#include <stddef.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>
#include <tessarn/pkcs7.h>
#include <tessarn/x509_cert.h>

#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"
#include "internal/time.h"

namespace {

// Works on PKCS#7 messages already in memory, reading the type's NID first to decide which member
// of the d union may be touched. The accessors hand out pointers into the message, while the
// streaming and attribute setters change it in place. A message's ctx is the shared state: signer
// and recipient infos point back at it, and certificates are given its values, so it has to be
// resolved again after it or those lists change. Attribute setters take over the value only when
// they return 1; on 0 the caller still owns it.
int type_nid(const PKCS7 *p7)
{
    return OBJ_obj2nid(p7->type);
}

// A range test, so it holds only while the PKCS#7 content type NIDs stay consecutive, from data up
// to encryptedData. A NID outside the range makes d.other the member to read.
bool is_known_type(int nid)
{
    return nid >= NID_pkcs7_data && nid <= NID_pkcs7_encryptedData;
}

// The OCTET STRING a streamed encoding fills; on enveloped types an empty
// one is created when absent. *ok is false after an error was recorded.
ASN1_OCTET_STRING *select_stream_content(PKCS7 *p7, bool *ok)
{
    *ok = true;
    switch (type_nid(p7)) {
    case NID_pkcs7_data:
        return p7->d.data;
    case NID_pkcs7_signedData:
        if (p7->d.sign == nullptr || p7->d.sign->contents == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_CONTENT);
            *ok = false;
            return nullptr;
        }
        // Only data content keeps its OCTET STRING in d.data. If that string has been dropped by
        // detaching, the accessor below returns null while *ok stays true, so null alone does not
        // mean that an error was recorded.
        if (type_nid(p7->d.sign->contents) != NID_pkcs7_data) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNSUPPORTED_CONTENT_TYPE);
            *ok = false;
            return nullptr;
        }
        return PKCS7_get0_content_octets(p7->d.sign->contents);
    case NID_pkcs7_envelopedData:
    case NID_pkcs7_signedAndEnvelopedData: {
        PKCS7_ENC_CONTENT *ec = type_nid(p7) == NID_pkcs7_envelopedData
                                    ? (p7->d.enveloped != nullptr ? p7->d.enveloped->enc_data
                                                                  : nullptr)
                                    : (p7->d.signed_and_enveloped != nullptr
                                           ? p7->d.signed_and_enveloped->enc_data
                                           : nullptr);
        if (ec == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_CONTENT);
            *ok = false;
            return nullptr;
        }
        // The new string is stored in the message at once, so the message owns it and a second
        // call returns the same one.
        if (ec->enc_data == nullptr) {
            ec->enc_data = ASN1_OCTET_STRING_new();
            if (ec->enc_data == nullptr) {
                *ok = false;
                return nullptr;
            }
        }
        return ec->enc_data;
    }
    default:
        return nullptr;
    }
}

}  // namespace

extern "C" {

// A return of 0 is ambiguous: it reports an error, but also a successful SET with larg 0 and a GET
// on a message that carries its content. Only the error cases record a reason.
long PKCS7_ctrl(PKCS7 *p7, int cmd, long larg, char *)
{
    if (p7 == nullptr) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_INVALID_NULL_POINTER);
        return 0;
    }
    const int nid = type_nid(p7);
    switch (cmd) {
    case PKCS7_OP_SET_DETACHED_SIGNATURE:
        if (nid != NID_pkcs7_signedData) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_OPERATION_NOT_SUPPORTED_ON_THIS_TYPE);
            return 0;
        }
        if (p7->d.sign == nullptr || p7->d.sign->contents == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_CONTENT);
            return 0;
        }
        p7->detached = (int)larg;
        // Detaching discards the signed data, and the pointer is cleared so that a later GET or
        // free does not meet the freed string. Content of another type is left in place. Setting
        // larg to 0 afterwards changes the flag but does not bring the data back.
        if (larg != 0 && type_nid(p7->d.sign->contents) == NID_pkcs7_data) {
            ASN1_OCTET_STRING_free(p7->d.sign->contents->d.data);
            p7->d.sign->contents->d.data = nullptr;
        }
        return larg;
    case PKCS7_OP_GET_DETACHED_SIGNATURE:
        if (nid != NID_pkcs7_signedData) {
            ERR_raise(ERR_LIB_PKCS7, PKCS7_R_OPERATION_NOT_SUPPORTED_ON_THIS_TYPE);
            return 0;
        }
        // The answer comes from whether content is present, not from the stored flag, which is
        // rewritten to match. After SET with 1 on data content, d.ptr is null and GET returns 1;
        // after SET with 1 on content of another type that is present, GET returns 0 and resets
        // detached to 0.
        if (p7->d.sign != nullptr && p7->d.sign->contents != nullptr
            && p7->d.sign->contents->d.ptr != nullptr) {
            p7->detached = 0;
            return 0;
        }
        p7->detached = 1;
        return 1;
    default:
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_UNKNOWN_OPERATION);
        return 0;
    }
}

const PKCS7_OWNER_CTX *tsrn_pkcs7_get0_ctx(const PKCS7 *p7)
{
    return p7 != nullptr ? &p7->ctx : nullptr;
}

TSRN_LIB_CTX *tsrn_pkcs7_ctx_get0_libctx(const PKCS7_OWNER_CTX *ctx)
{
    return ctx != nullptr ? ctx->libctx : nullptr;
}

const char *tsrn_pkcs7_ctx_get0_propq(const PKCS7_OWNER_CTX *ctx)
{
    return ctx != nullptr ? ctx->propq : nullptr;
}

// Both messages must be non-null and distinct, because the old propq of the target is freed before
// the source's is read. The target gets its own copy of the string. If that copy fails, the target
// already has the new libctx, has a null propq, and its nested objects have not been resolved
// again.
int tsrn_pkcs7_ctx_propagate(const PKCS7 *from, PKCS7 *to)
{
    to->ctx.libctx = from->ctx.libctx;
    TSRN_free(to->ctx.propq);
    to->ctx.propq = nullptr;
    if (from->ctx.propq != nullptr) {
        to->ctx.propq = TSRN_strdup(from->ctx.propq);
        if (to->ctx.propq == nullptr)
            return 0;
    }
    tsrn_pkcs7_resolve_libctx(to);
    return 1;
}

// Signer and recipient infos receive the address of p7->ctx, so they see later changes to it but
// must not be used after p7 is freed. Certificates are passed the current values instead, which is
// why this has to run again when ctx changes.
void tsrn_pkcs7_resolve_libctx(PKCS7 *p7)
{
    if (p7 == nullptr || p7->d.ptr == nullptr)
        return;
    const int nid = type_nid(p7);
    // Lists that the type lacks stay null, and the loops below then have to see no positive count.
    // For envelopedData only rinfos is filled in.
    STACK_OF(X509) *certs = nullptr;
    STACK_OF(PKCS7_RECIP_INFO) *rinfos = nullptr;
    STACK_OF(PKCS7_SIGNER_INFO) *sinfos = nullptr;
    switch (nid) {
    case NID_pkcs7_signedData:
        certs = p7->d.sign->cert;
        sinfos = p7->d.sign->signer_info;
        break;
    case NID_pkcs7_signedAndEnvelopedData:
        certs = p7->d.signed_and_enveloped->cert;
        sinfos = p7->d.signed_and_enveloped->signer_info;
        rinfos = p7->d.signed_and_enveloped->recipientinfo;
        break;
    case NID_pkcs7_envelopedData:
        rinfos = p7->d.enveloped->recipientinfo;
        break;
    default:
        return;
    }
    for (int i = 0; i < sk_X509_num(certs); i++)
        tsrn_x509_set0_libctx(sk_X509_value(certs, i), p7->ctx.libctx, p7->ctx.propq);
    for (int i = 0; i < sk_PKCS7_RECIP_INFO_num(rinfos); i++) {
        PKCS7_RECIP_INFO *ri = sk_PKCS7_RECIP_INFO_value(rinfos, i);
        ri->owner_ctx = &p7->ctx;
        if (ri->recipient_cert != nullptr)
            tsrn_x509_set0_libctx(ri->recipient_cert, p7->ctx.libctx, p7->ctx.propq);
    }
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(sinfos); i++) {
        PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(sinfos, i);
        if (si != nullptr)
            si->owner_ctx = &p7->ctx;
    }
}

// Reads the type straight away, so p7 must not be null, unlike in the accessors below.
int PKCS7_type_is_other(const PKCS7 *p7)
{
    return is_known_type(type_nid(p7)) ? 0 : 1;
}

// The stack still belongs to the message. Null can mean no message, no content, a type without
// signers, or a signer list that was never created.
STACK_OF(PKCS7_SIGNER_INFO) *PKCS7_get0_signer_infos(const PKCS7 *p7)
{
    if (p7 == nullptr || p7->d.ptr == nullptr)
        return nullptr;
    switch (type_nid(p7)) {
    case NID_pkcs7_signedData:
        return p7->d.sign->signer_info;
    case NID_pkcs7_signedAndEnvelopedData:
        return p7->d.signed_and_enveloped->signer_info;
    default:
        return nullptr;
    }
}

STACK_OF(X509) *PKCS7_get0_certificates(const PKCS7 *p7)
{
    if (p7 == nullptr || p7->d.ptr == nullptr)
        return nullptr;
    switch (type_nid(p7)) {
    case NID_pkcs7_signedData:
        return p7->d.sign->cert;
    case NID_pkcs7_signedAndEnvelopedData:
        return p7->d.signed_and_enveloped->cert;
    default:
        return nullptr;
    }
}

// Looks only at the message's own level: signedData gives null here, and a caller has to pass its
// nested contents instead. The string is not a copy.
ASN1_OCTET_STRING *PKCS7_get0_content_octets(const PKCS7 *p7)
{
    if (p7 == nullptr)
        return nullptr;
    const int nid = type_nid(p7);
    if (nid == NID_pkcs7_data)
        return p7->d.data;
    // The NID test must come first, since d.other is the active union member only for types
    // outside the known range. The ASN.1 type check then guards value.octet_string in the same
    // way.
    if (!is_known_type(nid) && p7->d.other != nullptr
        && p7->d.other->type == V_ASN1_OCTET_STRING)
        return p7->d.other->value.octet_string;
    return nullptr;
}

ASN1_OCTET_STRING *tsrn_pkcs7_get0_stream_content(PKCS7 *p7)
{
    bool ok;
    return select_stream_content(p7, &ok);
}

// Returns 0 both when selection failed with an error and when there is simply no string to fill,
// such as detached signedData, so a recorded error cannot be assumed. Nothing is flagged in either
// case.
int tsrn_pkcs7_set_streaming(PKCS7 *p7)
{
    bool ok;
    ASN1_OCTET_STRING *os = select_stream_content(p7, &ok);
    if (os == nullptr)
        return 0;
    // The content is written as it streams: the string holds nothing and is
    // encoded in the constructed, indefinite form with the content's place
    // marked by its data pointer.
    ASN1_STRING_set0(os, nullptr, 0);
    os->flags |= ASN1_STRING_FLAG_NDEF;
    // This flag goes on the message passed in, even when the string being filled belongs to its
    // nested contents.
    p7->stream_flags |= PKCS7_STREAM_FLAG;
    return 1;
}

// The caller owns the returned string and must free it; inner is left unchanged. Null covers both
// content that cannot be used and a failed allocation.
ASN1_OCTET_STRING *pkcs7_copy_inner_data(PKCS7 *inner, int streaming)
{
    if (inner == nullptr)
        return nullptr;
    const ASN1_OCTET_STRING *os = PKCS7_get0_content_octets(inner);
    if (os != nullptr) {
        ASN1_OCTET_STRING *copy = ASN1_OCTET_STRING_dup(os);
        // Emptying the copy keeps the string object while dropping its bytes, so the caller still
        // gets a non-null result to fill.
        if (copy != nullptr && streaming)
            ASN1_STRING_set0(copy, nullptr, 0);
        return copy;
    }
    if (is_known_type(type_nid(inner)))
        return nullptr;
    const ASN1_TYPE *other = inner->d.other;
    if (other == nullptr || other->type != V_ASN1_SEQUENCE || other->value.sequence == nullptr)
        return nullptr;
    const ASN1_STRING *seq = other->value.sequence;
    if (seq->length <= 0)
        return nullptr;
    const unsigned char *p = seq->data;
    long len = 0;
    int tag = 0, xclass = 0;
    // Moves p past the tag and length, so that only the contents octets are copied. For the bytes
    // 30 03 02 01 05, length is 5, p advances by 2, len becomes 3 and the result holds 02 01 05. A
    // parse error sets a further bit in r, so the equality test below rejects that too.
    const int r = ASN1_get_object(&p, &len, &tag, &xclass, seq->length);
    // 0x20 alone: a definite-length constructed header; 0x21 is indefinite.
    if (r != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE || xclass != V_ASN1_UNIVERSAL)
        return nullptr;
    ASN1_OCTET_STRING *out = ASN1_OCTET_STRING_new();
    if (out == nullptr)
        return nullptr;
    if (!ASN1_OCTET_STRING_set(out, p, (int)len)) {
        ASN1_OCTET_STRING_free(out);
        return nullptr;
    }
    return out;
}

// Keeps one attribute per NID when the stack is built through this function: a match is replaced
// at its position, otherwise the attribute is appended. On 1 the stack owns value; on 0 the caller
// does. A stack created here remains in *sk even if a later step fails.
int pkcs7_attribute_set(TESSARN_STACK **sk, int nid, int atrtype, void *value)
{
    if (*sk == nullptr) {
        *sk = TESSARN_sk_new_null();
        if (*sk == nullptr)
            return 0;
    }
    const int n = TESSARN_sk_num(*sk);
    for (int i = 0; i < n; i++) {
        X509_ATTRIBUTE *old = static_cast<X509_ATTRIBUTE *>(TESSARN_sk_value(*sk, i));
        if (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(old)) == nid) {
            // The replacement is built before the old attribute is freed, so a failure leaves the
            // existing one in place.
            X509_ATTRIBUTE *attr = X509_ATTRIBUTE_create(nid, atrtype, value);
            if (attr == nullptr)
                return 0;
            X509_ATTRIBUTE_free(old);
            TESSARN_sk_set(*sk, i, attr);
            return 1;
        }
    }
    // The slot is reserved before value is wrapped, because a push that failed afterwards would
    // leave value owned by an attribute that has to be freed, while the caller frees it as well.
    // With two entries, n is 2 and the placeholder sits at index 2, where the attribute is then
    // stored; if creation fails, the pop removes it.
    if (!TESSARN_sk_push(*sk, nullptr))
        return 0;
    X509_ATTRIBUTE *attr = X509_ATTRIBUTE_create(nid, atrtype, value);
    if (attr == nullptr) {
        TESSARN_sk_pop(*sk);
        return 0;
    }
    TESSARN_sk_set(*sk, n, attr);
    return 1;
}

int PKCS7_add_auth_attribute(PKCS7_SIGNER_INFO *si, int nid, int atrtype, void *value)
{
    return pkcs7_attribute_set(&si->auth_attr, nid, atrtype, value);
}

int PKCS7_add0_attrib_signing_time(PKCS7_SIGNER_INFO *si, ASN1_TIME *t)
{
    // tmp is set only for a time made here from the current clock. On failure that one is freed,
    // while a time supplied by the caller remains the caller's to free.
    ASN1_TIME *tmp = nullptr;
    if (t == nullptr) {
        tmp = ASN1_TIME_adj(nullptr, tsrn_time_seconds_now(), 0, 0);
        if (tmp == nullptr) {
            ERR_raise(ERR_LIB_PKCS7, ERR_R_X509_LIB);
            return 0;
        }
        t = tmp;
    }
    if (!PKCS7_add_auth_attribute(si, NID_signingTime, V_ASN1_UTCTIME, t)) {
        ASN1_TIME_free(tmp);
        return 0;
    }
    return 1;
}

int PKCS7_add1_attrib_message_digest(PKCS7_SIGNER_INFO *si, const unsigned char *md, int mdlen)
{
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    if (os == nullptr)
        return 0;
    // One cleanup serves both failures, since a failed add has not taken os. After success the
    // signer's attribute owns it, so it must not be freed here.
    if (!ASN1_STRING_set1_data(os, md, (size_t)mdlen)
        || !PKCS7_add_auth_attribute(si, NID_messageDigest, V_ASN1_OCTET_STRING, os)) {
        ASN1_OCTET_STRING_free(os);
        return 0;
    }
    return 1;
}

// Searches the signed attributes only and returns the first value of the first match; further
// values are not reported. The result belongs to the signer info, and replacing that attribute
// frees it.
ASN1_TYPE *PKCS7_get_signed_attribute(const PKCS7_SIGNER_INFO *si, int nid)
{
    const int n = TESSARN_sk_num(si->auth_attr);
    for (int i = 0; i < n; i++) {
        X509_ATTRIBUTE *a = static_cast<X509_ATTRIBUTE *>(TESSARN_sk_value(si->auth_attr, i));
        if (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(a)) == nid)
            return X509_ATTRIBUTE_get0_type(a, 0);
    }
    return nullptr;
}

}  // extern "C"
