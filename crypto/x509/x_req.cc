// Certificate requests (PKCS#10): the items, the callbacks that keep the
// attribute list, distinguishing identifier, library context and property
// query in step with construction, decoding, copying and freeing, and the
// codec entry points.
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>

#include "crypto/x509_algor.h"
#include "crypto/x509_req.h"
#include "x509_d2i.h"

namespace {

// Makes sure a freshly built request body has an attribute list. The attributes template has no
// optional flag, so a new request with no attributes needs an empty stack rather than a null
// pointer to encode. Operations other than NEW_POST succeed without doing anything.
int req_info_new_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *)
{
    if (operation != ASN1_OP_NEW_POST)
        return 1;
    // The codec may have made the list already.
    auto *ri = reinterpret_cast<X509_REQ_INFO *>(*pval);
    if (ri->attributes == nullptr)
        ri->attributes = TESSARN_sk_new_null();
    // Reports allocation failure to the codec as 0, so construction fails instead of yielding a
    // body with a null list.
    return ri->attributes != nullptr;
}

// ASN1_AFLG_ENCODING with the offset of enc keeps the decoded bytes beside the fields. The
// signature covers those exact bytes, so re-encoding an unchanged body must reproduce them.
const ASN1_AUX kReqInfoAux = {nullptr, ASN1_AFLG_ENCODING, 0, 0, req_info_new_cb,
                              offsetof(X509_REQ_INFO, enc), nullptr};

// Entries stand in encoding order. The attributes are a SET OF under implicit tag 0, which
// replaces the SET tag.
const ASN1_TEMPLATE kReqInfoTt[] = {
    {0, 0, offsetof(X509_REQ_INFO, version), "version", ASN1_INTEGER_it},
    {0, 0, offsetof(X509_REQ_INFO, subject), "subject", X509_NAME_it},
    {0, 0, offsetof(X509_REQ_INFO, pubkey), "pubkey", X509_PUBKEY_it},
    {ASN1_TFLG_IMPLICIT | ASN1_TFLG_SET_OF, 0, offsetof(X509_REQ_INFO, attributes),
     "attributes", X509_ATTRIBUTE_it},
};

// Carries over what the encoded form does not hold: the library context, a private copy of the
// property query, and a duplicate of the decoded key. Returning 0 tells the codec that the copy
// failed.
int req_dup_post(X509_REQ *ret, const X509_REQ *src)
{
    ret->libctx = src->libctx;
    if (src->propq != nullptr && (ret->propq = TSRN_strdup(src->propq)) == nullptr)
        return 0;
    EVP_PKEY *key = X509_REQ_get0_pubkey(src);
    // A request whose public key cannot be obtained can still be copied, so this is success and
    // not an error.
    if (key == nullptr)
        return 1;
    EVP_PKEY *copy = EVP_PKEY_dup(key);
    if (copy == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_EVP_LIB);
        return 0;
    }
    const int ok = X509_PUBKEY_set(&ret->req_info.pubkey, copy);
    // The local reference is dropped before the result is tested, so both outcomes release it.
    EVP_PKEY_free(copy);
    if (!ok) {
        ERR_raise(ERR_LIB_X509, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// Lifecycle hook for X509_REQ, called by the codec through kReqAux. Operations without a case
// return 1, because 0 would make the codec treat them as failures.
int req_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *exarg)
{
    auto *ret = reinterpret_cast<X509_REQ *>(*pval);
    switch (operation) {
    case ASN1_OP_NEW_POST:
        ret->distinguishing_id = nullptr;
        return 1;
    // Decoding into an existing request discards the old identifier, which belonged to the
    // previous contents. The library context and property query stay, since they describe the
    // object and not its data.
    case ASN1_OP_D2I_PRE:
        ASN1_OCTET_STRING_free(ret->distinguishing_id);
        ret->distinguishing_id = nullptr;
        return 1;
    case ASN1_OP_FREE_POST:
        ASN1_OCTET_STRING_free(ret->distinguishing_id);
        TSRN_free(ret->propq);
        return 1;
    // For this operation exarg is the source request; for the two GET0 operations it is the
    // address where the result is stored.
    case ASN1_OP_DUP_POST:
        return req_dup_post(ret, static_cast<const X509_REQ *>(exarg));
    case ASN1_OP_GET0_LIBCTX:
        *static_cast<TSRN_LIB_CTX **>(exarg) = ret->libctx;
        return 1;
    case ASN1_OP_GET0_PROPQ:
        *static_cast<const char **>(exarg) = ret->propq;
        return 1;
    default:
        return 1;
    }
}

// Names the reference count and lock inside X509_REQ, so the codec's free drops a reference and
// destroys the object when the last one goes.
const ASN1_AUX kReqAux = {nullptr, ASN1_AFLG_REFCOUNT, offsetof(X509_REQ, references),
                          offsetof(X509_REQ, lock), req_cb, 0, nullptr};

const ASN1_TEMPLATE kReqTt[] = {
    {ASN1_TFLG_EMBED, 0, offsetof(X509_REQ, req_info), "req_info", X509_REQ_INFO_it},
    {ASN1_TFLG_EMBED, 0, offsetof(X509_REQ, sig_alg), "sig_alg", X509_ALGOR_it},
    {0, 0, offsetof(X509_REQ, signature), "signature", ASN1_BIT_STRING_it},
};

// Decodes into a new object by passing no target. X509_REQ and the codec's value type are
// unrelated to the compiler, hence the cast.
X509_REQ *d2i_fresh(const unsigned char **in, long len)
{
    return reinterpret_cast<X509_REQ *>(ASN1_item_d2i(nullptr, in, len, X509_REQ_it()));
}

}  // namespace

extern "C" {

const ASN1_ITEM *X509_REQ_INFO_it(void)
{
    // The literal 4 must equal the number of entries in kReqInfoTt; change both together.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kReqInfoTt, 4,
                                 &kReqInfoAux, sizeof(X509_REQ_INFO), "X509_REQ_INFO"};
    return &it;
}

const ASN1_ITEM *X509_REQ_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kReqTt, 3, &kReqAux,
                                 sizeof(X509_REQ), "X509_REQ"};
    return &it;
}

TSRN_ITEM_NEW_FREE(X509_REQ)
TSRN_ITEM_NEW_FREE(X509_REQ_INFO)

X509_REQ *X509_REQ_new_ex(TSRN_LIB_CTX *libctx, const char *propq)
{
    X509_REQ *req = X509_REQ_new();
    if (req == nullptr)
        return nullptr;
    req->libctx = libctx;
    // The query string is duplicated, so the caller keeps its own. If that fails, the half-built
    // request is freed and null is returned.
    if (propq != nullptr && (req->propq = TSRN_strdup(propq)) == nullptr) {
        X509_REQ_free(req);
        return nullptr;
    }
    return req;
}

// The codec copies the encoded fields and then runs DUP_POST, where req_dup_post adds the rest.
X509_REQ *X509_REQ_dup(const X509_REQ *a)
{
    return static_cast<X509_REQ *>(ASN1_item_dup(X509_REQ_it(), a));
}

X509_REQ *d2i_X509_REQ(X509_REQ **a, const unsigned char **in, long len)
{
    // Decoding into the caller's request keeps its library context.
    return tsrn_x509::d2i_keep_on_error(a, in, len, X509_REQ_it(), d2i_fresh, X509_REQ_free);
}

int i2d_X509_REQ(const X509_REQ *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_REQ_it());
}

int i2d_X509_REQ_INFO(const X509_REQ_INFO *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_REQ_INFO_it());
}

EVP_PKEY *X509_REQ_get0_pubkey(const X509_REQ *req)
{
    if (req == nullptr)
        return nullptr;
    return X509_PUBKEY_get0(req->req_info.pubkey);
}

TSRN_LIB_CTX *tsrn_x509_req_get0_libctx(const X509_REQ *req)
{
    return req->libctx;
}

const char *tsrn_x509_req_get0_propq(const X509_REQ *req)
{
    return req->propq;
}

// Takes ownership of id and frees the identifier held before. Passing null clears it.
void X509_REQ_set0_distinguishing_id(X509_REQ *req, ASN1_OCTET_STRING *id)
{
    ASN1_OCTET_STRING_free(req->distinguishing_id);
    req->distinguishing_id = id;
}

// The result still belongs to the request: the caller must not free it, and a later set or decode
// invalidates it.
ASN1_OCTET_STRING *X509_REQ_get0_distinguishing_id(X509_REQ *req)
{
    return req->distinguishing_id;
}

}  // extern "C"
