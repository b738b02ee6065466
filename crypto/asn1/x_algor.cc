// AlgorithmIdentifier: the item, its accessors, and the digest and MGF1
// identifiers of RSA-PSS and RSA-OAEP parameters.
#include <stddef.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/objects.h>
#include <tessarn/x509.h>

#include "crypto/asn1.h"
#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"

namespace {

// Describes AlgorithmIdentifier to the generic ASN.1 code as an object identifier followed by an
// optional parameter of any type, and builds, reads and compares such values. On top of that sit
// the RSA-PSS and RSA-OAEP helpers, where an absent identifier stands for SHA-1 and an MGF1
// identifier carries a second, encoded digest identifier as its parameter. Ownership matters
// throughout: X509_ALGOR_set0 takes over the object and value it is given only when it succeeds,
// so each caller cleans up after a failure.
const ASN1_TEMPLATE kAlgorTt[] = {
    {0, 0, offsetof(X509_ALGOR, algorithm), "algorithm", ASN1_OBJECT_it},
    {ASN1_TFLG_OPTIONAL, 0, offsetof(X509_ALGOR, parameter), "parameter", ASN1_ANY_it},
};

// RFC 8017 A.2.1 (OAEP-PSSDigestAlgorithms) and RFC 4055 section 2.1 write
// these digests' identifiers with a NULL parameter inside RSA-PSS, RSA-OAEP
// and MGF1 parameters, whatever the digest says about its identifier
// elsewhere.
constexpr int kNullParamDigests[] = {
    NID_SHA1,   NID_SHA224,     NID_SHA256,     NID_SHA384,
    NID_SHA512, NID_SHA512_224, NID_SHA512_256,
};

bool writes_null_param(int nid)
{
    for (int n : kNullParamDigests)
        if (n == nid)
            return true;
    return false;
}

}  // namespace

extern "C" {

const ASN1_ITEM *X509_ALGOR_it(void)
{
    // The literal 2 is the number of entries in kAlgorTt and must change with that table.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kAlgorTt, 2, nullptr,
                                 sizeof(X509_ALGOR), "X509_ALGOR"};
    return &it;
}

TSRN_ITEM_NEW_FREE(X509_ALGOR)

X509_ALGOR *X509_ALGOR_dup(const X509_ALGOR *a)
{
    return static_cast<X509_ALGOR *>(ASN1_item_dup(X509_ALGOR_it(), a));
}

// Decodes into a new value instead of reusing *a, so a failed decode leaves the caller's old value
// intact. On success the old value is freed, and the result and *a are the same pointer with a
// single owner.
ASN1_VALUE *tsrn_asn1_item_d2i_replace(ASN1_VALUE **a, const unsigned char **in, long len,
                                       const ASN1_ITEM *it)
{
    ASN1_VALUE *v = ASN1_item_d2i(nullptr, in, len, it);
    if (v != nullptr && a != nullptr) {
        ASN1_item_free(*a, it);
        *a = v;
    }
    return v;
}

X509_ALGOR *d2i_X509_ALGOR(X509_ALGOR **a, const unsigned char **in, long len)
{
    return reinterpret_cast<X509_ALGOR *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, X509_ALGOR_it()));
}

int i2d_X509_ALGOR(const X509_ALGOR *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_ALGOR_it());
}

// Hands out internal pointers that stay owned by algor. Each output may be null if not wanted.
// When the parameter is absent the type is V_ASN1_UNDEF and *ppval is not written, so check the
// type before using the value.
void X509_ALGOR_get0_fields(const ASN1_OBJECT **paobj, int *pptype, const void **ppval,
                            const X509_ALGOR *algor)
{
    if (paobj != nullptr)
        *paobj = algor->algorithm;
    if (algor->parameter == nullptr) {
        if (pptype != nullptr)
            *pptype = V_ASN1_UNDEF;
        return;
    }
    if (pptype != nullptr)
        *pptype = algor->parameter->type;
    if (ppval != nullptr)
        *ppval = algor->parameter->value.ptr;
}

// ptype selects what happens to the parameter: 0 keeps it, V_ASN1_UNDEF removes it, and any other
// type stores pval under that type. On success alg owns aobj.
int X509_ALGOR_set0(X509_ALGOR *alg, ASN1_OBJECT *aobj, int ptype, void *pval)
{
    if (alg == nullptr) {
        ERR_raise(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Type 0 keeps whatever parameter there is (an absent one stays absent).
    if (ptype != V_ASN1_UNDEF && ptype != 0 && alg->parameter == nullptr) {
        // The one allocation comes before any change to the existing fields, so on failure the old
        // algorithm is still in place and aobj still belongs to the caller.
        alg->parameter = ASN1_TYPE_new();
        if (alg->parameter == nullptr)
            return 0;
    }
    ASN1_OBJECT_free(alg->algorithm);
    alg->algorithm = aobj;
    if (ptype == 0)
        return 1;
    if (ptype == V_ASN1_UNDEF) {
        ASN1_TYPE_free(alg->parameter);
        alg->parameter = nullptr;
    } else {
        ASN1_TYPE_set(alg->parameter, ptype, pval);
    }
    return 1;
}

// Identifiers order by object first; parameters are compared only when the objects are equal, and
// two absent parameters count as equal.
int X509_ALGOR_cmp(const X509_ALGOR *a, const X509_ALGOR *b)
{
    int rv = OBJ_cmp(a->algorithm, b->algorithm);
    if (rv != 0)
        return rv;
    if (a->parameter == nullptr && b->parameter == nullptr)
        return 0;
    return ASN1_TYPE_cmp(a->parameter, b->parameter);
}

// On success the new identifier takes over pval; on failure pval is still the caller's to free, as
// tsrn_x509_algor_md_to_mgf1 does.
X509_ALGOR *tsrn_X509_ALGOR_from_nid(int nid, int ptype, void *pval)
{
    ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    if (obj == nullptr)
        return nullptr;
    X509_ALGOR *alg = X509_ALGOR_new();
    if (alg == nullptr)
        return nullptr;
    if (!X509_ALGOR_set0(alg, obj, ptype, pval)) {
        // The object stays with the object table; the value with the caller.
        alg->algorithm = nullptr;
        X509_ALGOR_free(alg);
        return nullptr;
    }
    return alg;
}

// A null identifier means the default, SHA-1, and is not an error. An object without a known
// digest returns null with an error raised.
const EVP_MD *tsrn_x509_algor_get_md(const X509_ALGOR *alg)
{
    if (alg == nullptr)
        return EVP_sha1();
    int nid = OBJ_obj2nid(alg->algorithm);
    const EVP_MD *md = nid != NID_UNDEF ? EVP_get_digest_by_name(OBJ_nid2sn(nid)) : nullptr;
    if (md == nullptr)
        ERR_raise(ERR_LIB_ASN1, ASN1_R_UNKNOWN_DIGEST);
    return md;
}

// For SHA-1 or a null md it returns 1 and leaves *palg untouched, because the default is expressed
// by leaving the field out. Callers should therefore set *palg to null beforehand.
int tsrn_x509_algor_new_from_md(X509_ALGOR **palg, const EVP_MD *md)
{
    if (md == nullptr || EVP_MD_is_a(md, "SHA1"))
        return 1;
    int nid = EVP_MD_get_type(md);
    // A digest without a NID is looked up by its name instead, so it can still be given an object.
    ASN1_OBJECT *obj = nid != NID_UNDEF ? OBJ_nid2obj(nid) : OBJ_txt2obj(EVP_MD_get0_name(md), 0);
    if (obj == nullptr)
        return 0;
    int ptype = V_ASN1_NULL;
    // The digest's own wish to omit the parameter counts only outside the fixed list: SHA-256 gets
    // a NULL parameter even if its flag says absent, while an unlisted digest with the flag gets
    // none.
    if (!writes_null_param(nid) && (EVP_MD_get_flags(md) & EVP_MD_FLAG_DIGALGID_ABSENT) != 0)
        ptype = V_ASN1_UNDEF;
    X509_ALGOR *alg = X509_ALGOR_new();
    if (alg == nullptr || !X509_ALGOR_set0(alg, obj, ptype, nullptr)) {
        X509_ALGOR_free(alg);
        // X509_ALGOR_set0 did not take obj if it failed, so it is released separately from alg.
        ASN1_OBJECT_free(obj);
        return 0;
    }
    *palg = alg;
    return 1;
}

// Success with *palg null means the SHA-1 default. Otherwise the result is the MGF1 object with
// the encoded identifier of the digest as its SEQUENCE parameter.
int tsrn_x509_algor_md_to_mgf1(X509_ALGOR **palg, const EVP_MD *mgf1md)
{
    *palg = nullptr;
    if (mgf1md == nullptr || EVP_MD_is_a(mgf1md, "SHA1"))
        return 1;
    X509_ALGOR *inner = nullptr;
    if (!tsrn_x509_algor_new_from_md(&inner, mgf1md))
        return 0;
    // seq holds the encoded form of inner, which is why inner can be freed straight away.
    ASN1_STRING *seq = ASN1_item_pack(inner, X509_ALGOR_it(), nullptr);
    X509_ALGOR_free(inner);
    if (seq == nullptr)
        return 0;
    X509_ALGOR *alg = tsrn_X509_ALGOR_from_nid(NID_MGF1, V_ASN1_SEQUENCE, seq);
    if (alg == nullptr) {
        ASN1_STRING_free(seq);
        return 0;
    }
    *palg = alg;
    return 1;
}

// The reverse of tsrn_x509_algor_md_to_mgf1. Null comes back without an error raised here when alg
// is absent or not MGF1, but a wrong parameter type raises one. The caller owns the returned
// identifier.
X509_ALGOR *tsrn_x509_algor_mgf1_decode(const X509_ALGOR *alg)
{
    if (alg == nullptr || OBJ_obj2nid(alg->algorithm) != NID_MGF1)
        return nullptr;
    if (alg->parameter == nullptr || alg->parameter->type != V_ASN1_SEQUENCE) {
        ERR_raise(ERR_LIB_ASN1, ASN1_R_DECODE_ERROR);
        return nullptr;
    }
    return static_cast<X509_ALGOR *>(ASN1_TYPE_unpack_sequence(X509_ALGOR_it(), alg->parameter));
}

}  // extern "C"
