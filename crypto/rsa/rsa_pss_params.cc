// The restriction of an RSASSA-PSS key (message digest, MGF1 digest,
// minimum salt length, trailer) and its three outside forms: parameter
// arrays, the DER RSASSA-PSS-params of an AlgorithmIdentifier, and the
// digest names both use. Also the RSAES-OAEP-params item.
#include <cstddef>
#include <cstring>
#include <strings.h>

#include "crypto/rsa.h"
#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"
#include "internal/param_build_set.h"
#include "rsa_local.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/proverr.h"
#include "tessarn/core_names.h"

namespace {

// Converts a PSS key's restriction between a small record and parameter arrays, and reads it from
// DER. Incoming parameters go into a copy that replaces the record only once all of them have
// passed; outgoing digest and mask names are left out when they equal kDefaults. The DER route
// decodes the AlgorithmIdentifier, derives the MGF1 hash separately, maps both hashes to table
// numbers and then hands the result to the key. An all-zero record means no restriction, while the
// getters read a null record as kDefaults.
constexpr RSA_PSS_RESTRICTION kDefaults = {TSRN_NID_SHA1, TSRN_NID_MGF1, TSRN_NID_SHA1, 20, 1};

// The table limits both directions: a digest without a row here can be neither read into a
// restriction nor written out of one.
struct DigestRow {
    int nid;
    const char *name;
};

// The digests PSS and OAEP parameters may name, in lookup order.
constexpr DigestRow kDigests[] = {
    {TSRN_NID_SHA1, "SHA1"},           {TSRN_NID_SHA224, "SHA2-224"},
    {TSRN_NID_SHA256, "SHA2-256"},     {TSRN_NID_SHA384, "SHA2-384"},
    {TSRN_NID_SHA512, "SHA2-512"},     {TSRN_NID_SHA512_224, "SHA2-512/224"},
    {TSRN_NID_SHA512_256, "SHA2-512/256"},
};

const ASN1_ITEM *algor_it()
{
    return X509_ALGOR_it();
}

const ASN1_ITEM *integer_it()
{
    return ASN1_INTEGER_it();
}

constexpr uint32_t kOptExplicit = ASN1_TFLG_EXPLICIT | ASN1_TFLG_OPTIONAL;

// Only these fields pass through DER. maskHash is part of the structure but has no row, so
// decoding does not fill it and the free callback has to release it. The row count is repeated in
// RSA_PSS_PARAMS_it and must change with this table.
const ASN1_TEMPLATE kPssTt[] = {
    {kOptExplicit, 0, offsetof(RSA_PSS_PARAMS, hashAlgorithm), "hashAlgorithm", algor_it},
    {kOptExplicit, 1, offsetof(RSA_PSS_PARAMS, maskGenAlgorithm), "maskGenAlgorithm", algor_it},
    {kOptExplicit, 2, offsetof(RSA_PSS_PARAMS, saltLength), "saltLength", integer_it},
    {kOptExplicit, 3, offsetof(RSA_PSS_PARAMS, trailerField), "trailerField", integer_it},
};

const ASN1_TEMPLATE kOaepTt[] = {
    {kOptExplicit, 0, offsetof(RSA_OAEP_PARAMS, hashFunc), "hashFunc", algor_it},
    {kOptExplicit, 1, offsetof(RSA_OAEP_PARAMS, maskGenFunc), "maskGenFunc", algor_it},
    {kOptExplicit, 2, offsetof(RSA_OAEP_PARAMS, pSourceFunc), "pSourceFunc", algor_it},
};

const ASN1_AUX kPssAux = {nullptr, 0, 0, 0, tsrn_rsa_pss_params_asn1_cb, 0, nullptr};
const ASN1_AUX kOaepAux = {nullptr, 0, 0, 0, tsrn_rsa_oaep_params_asn1_cb, 0, nullptr};

// A UTF-8 parameter copied into buf; false when it is not a string or does
// not fit.
bool read_name(const TSRN_PARAM *p, char *buf, size_t len)
{
    char *out = buf;
    return TSRN_PARAM_get_utf8_string(p, &out, len) != 0;
}

// The table number of the digest named by p, fetched with propq; 0 with a
// "digest not allowed" error for a digest outside the table.
bool read_digest(const TSRN_PARAM *p, const char *propq, TSRN_LIB_CTX *libctx, int *nid)
{
    char name[64];
    if (!read_name(p, name, sizeof(name)))
        return false;
    EVP_MD *md = EVP_MD_fetch(libctx, name, propq);
    if (md == nullptr)
        return false;
    *nid = tsrn_rsa_digest_nid_of(md);
    EVP_MD_free(md);
    if (*nid == 0) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, "digest=%s", name);
        return false;
    }
    return true;
}

// Writes one name or number to the builder, or into the located parameter
// (an absent one counts as written).
bool put_name(TSRN_PARAM_BLD *bld, TSRN_PARAM *located, const char *key, const char *value)
{
    // A null value comes from a number without a name, for example hash_nid 0 in a partly filled
    // record, and fails the whole write instead of silently dropping that part of the restriction.
    if (value == nullptr)
        return false;
    if (bld != nullptr)
        return TSRN_PARAM_BLD_push_utf8_string(bld, key, value, 0) != 0;
    return located == nullptr || TSRN_PARAM_set_utf8_string(located, value) != 0;
}

bool put_int(TSRN_PARAM_BLD *bld, TSRN_PARAM *located, const char *key, int value)
{
    if (bld != nullptr)
        return TSRN_PARAM_BLD_push_int(bld, key, value) != 0;
    return located == nullptr || TSRN_PARAM_set_int(located, value) != 0;
}

// Reads an optional INTEGER as an int, with dflt for an absent one. 2147483648 fits int64_t but
// not the int range, so it is refused rather than narrowed; out is left alone on failure.
bool asn1_int(const ASN1_INTEGER *a, int dflt, int *out)
{
    if (a == nullptr) {
        *out = dflt;
        return true;
    }
    int64_t v;
    if (!ASN1_INTEGER_get_int64(&v, a) || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = (int)v;
    return true;
}

}  // namespace

extern "C" {

// ---- The restriction record ----

int tsrn_rsa_pss_restriction_reset(RSA_PSS_RESTRICTION *rec)
{
    if (rec == nullptr)
        return 0;
    *rec = kDefaults;
    return 1;
}

int tsrn_rsa_pss_restriction_copy(RSA_PSS_RESTRICTION *dst, const RSA_PSS_RESTRICTION *src)
{
    if (dst == nullptr || src == nullptr)
        return 0;
    *dst = *src;
    return 1;
}

// Tells an unrestricted key from a restricted one. All five fields must be zero: a record reset to
// kDefaults is a real restriction to SHA-1 with salt length 20, so it does not count as unset.
int tsrn_rsa_pss_restriction_is_unset(const RSA_PSS_RESTRICTION *rec)
{
    return rec == nullptr || (rec->hash_nid == 0 && rec->mgf_nid == 0 &&
                              rec->mgf1_hash_nid == 0 && rec->salt_len == 0 &&
                              rec->trailer_field == 0);
}

// Null gives the default, but a zeroed record gives 0, so a caller that must notice a missing
// restriction has to ask tsrn_rsa_pss_restriction_is_unset. The four getters below follow the same
// rule.
int tsrn_rsa_pss_restriction_hash_nid(const RSA_PSS_RESTRICTION *rec)
{
    return rec == nullptr ? kDefaults.hash_nid : rec->hash_nid;
}

int tsrn_rsa_pss_restriction_mgf_nid(const RSA_PSS_RESTRICTION *rec)
{
    return rec == nullptr ? kDefaults.mgf_nid : rec->mgf_nid;
}

int tsrn_rsa_pss_restriction_mgf1_hash_nid(const RSA_PSS_RESTRICTION *rec)
{
    return rec == nullptr ? kDefaults.mgf1_hash_nid : rec->mgf1_hash_nid;
}

int tsrn_rsa_pss_restriction_salt_length(const RSA_PSS_RESTRICTION *rec)
{
    return rec == nullptr ? kDefaults.salt_len : rec->salt_len;
}

int tsrn_rsa_pss_restriction_trailer(const RSA_PSS_RESTRICTION *rec)
{
    return rec == nullptr ? kDefaults.trailer_field : rec->trailer_field;
}

int tsrn_rsa_pss_restriction_put_hash_nid(RSA_PSS_RESTRICTION *rec, int nid)
{
    if (rec == nullptr)
        return 0;
    rec->hash_nid = nid;
    return 1;
}

int tsrn_rsa_pss_restriction_put_mgf1_hash_nid(RSA_PSS_RESTRICTION *rec, int nid)
{
    if (rec == nullptr)
        return 0;
    rec->mgf1_hash_nid = nid;
    return 1;
}

int tsrn_rsa_pss_restriction_put_salt_length(RSA_PSS_RESTRICTION *rec, int saltlen)
{
    if (rec == nullptr)
        return 0;
    rec->salt_len = saltlen;
    return 1;
}

int tsrn_rsa_pss_restriction_put_trailer(RSA_PSS_RESTRICTION *rec, int trailer)
{
    if (rec == nullptr)
        return 0;
    rec->trailer_field = trailer;
    return 1;
}

// ---- Names ----

const char *tsrn_rsa_digest_name_from_nid(int nid)
{
    for (const DigestRow &r : kDigests)
        if (r.nid == nid)
            return r.name;
    return nullptr;
}

int tsrn_rsa_digest_nid_of(const EVP_MD *md)
{
    if (md == nullptr)
        return 0;
    // A built-in digest answers by its type before any name is registered.
    const int type = EVP_MD_get_type(md);
    // Takes the first row that matches by type or by name; the name test covers a digest whose
    // type number is not in the table.
    for (const DigestRow &r : kDigests)
        if (type == r.nid || EVP_MD_is_a(md, r.name))
            return r.nid;
    return 0;
}

const char *tsrn_rsa_mgf_name_from_nid(int nid)
{
    return nid == TSRN_NID_MGF1 ? "MGF1" : nullptr;
}

// ---- Parameter arrays ----

int tsrn_rsa_pss_restriction_from_params(RSA_PSS_RESTRICTION *rec, int *reset_done,
                                         const TSRN_RSA_PSS_LOCATED *located,
                                         TSRN_LIB_CTX *libctx)
{
    if (rec == nullptr || reset_done == nullptr || located == nullptr) {
        ERR_raise(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const char *propq = nullptr;
    if (located->properties != nullptr &&
        !TSRN_PARAM_get_utf8_string_ptr(located->properties, &propq))
        return 0;

    // Everything is read and checked before the record changes.
    RSA_PSS_RESTRICTION next = *rec;
    // The first call that brings a restricting parameter starts from the defaults, so a zeroed
    // record given only salt length 32 becomes SHA-1, MGF1, SHA-1, 32, trailer 1. With *reset_done
    // already set the fields stay: a second call with digest SHA2-256 changes hash_nid and keeps
    // 32. The reset comes before the reads so that the named values overwrite it.
    if (!*reset_done && (located->digest != nullptr || located->mgf != nullptr ||
                         located->mgf1_digest != nullptr || located->saltlen != nullptr))
        next = kDefaults;
    if (located->mgf != nullptr) {
        char name[16];
        if (!read_name(located->mgf, name, sizeof(name)) || strcasecmp(name, "MGF1") != 0) {
            ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_PSS_PARAMETERS);
            return 0;
        }
        next.mgf_nid = TSRN_NID_MGF1;
    }
    // read_digest may store 0 before it fails, which is why it writes to next and not to rec.
    // Naming a digest does not change the MGF1 digest: on a first call, SHA2-256 alone gives
    // SHA2-256 with MGF1 over SHA-1.
    if (located->digest != nullptr && !read_digest(located->digest, propq, libctx, &next.hash_nid))
        return 0;
    if (located->mgf1_digest != nullptr &&
        !read_digest(located->mgf1_digest, propq, libctx, &next.mgf1_hash_nid))
        return 0;
    if (located->saltlen != nullptr && !TSRN_PARAM_get_int(located->saltlen, &next.salt_len))
        return 0;
    // Set together with the record, after the last read: a failed call leaves both as they were,
    // so a later call still starts from the defaults.
    if (!*reset_done && (located->digest != nullptr || located->mgf != nullptr ||
                         located->mgf1_digest != nullptr || located->saltlen != nullptr))
        *reset_done = 1;
    *rec = next;
    return 1;
}

int tsrn_rsa_pss_restriction_write(const RSA_PSS_RESTRICTION *rec, TSRN_PARAM_BLD *builder,
                                   const TSRN_RSA_PSS_LOCATED *located)
{
    if (builder == nullptr && located == nullptr)
        return 0;
    // An unrestricted key writes nothing, and that counts as success. The test also catches a null
    // rec before it is dereferenced below.
    if (tsrn_rsa_pss_restriction_is_unset(rec))
        return 1;
    TSRN_PARAM *const none = nullptr;
    // Defaults are left out because the reader's first reset restores them. SHA2-256 for both
    // hashes with salt length 32 gives the two digest names and the salt length, but no mask
    // function.
    if (rec->hash_nid != kDefaults.hash_nid &&
        !put_name(builder, located != nullptr ? located->digest : none, TSRN_PKEY_PARAM_DIGEST,
                  tsrn_rsa_digest_name_from_nid(rec->hash_nid)))
        return 0;
    if (rec->mgf_nid != kDefaults.mgf_nid &&
        !put_name(builder, located != nullptr ? located->mgf : none, TSRN_PKEY_PARAM_MGF,
                  tsrn_rsa_mgf_name_from_nid(rec->mgf_nid)))
        return 0;
    if (rec->mgf1_hash_nid != kDefaults.mgf1_hash_nid &&
        !put_name(builder, located != nullptr ? located->mgf1_digest : none,
                  TSRN_PKEY_PARAM_MGF1_DIGEST, tsrn_rsa_digest_name_from_nid(rec->mgf1_hash_nid)))
        return 0;
    // Written even when it is 20: a restriction made of defaults alone still leaves one parameter,
    // which is enough to trigger the reset in tsrn_rsa_pss_restriction_from_params. Without it the
    // reader would see an unrestricted key. The trailer has no parameter.
    return put_int(builder, located != nullptr ? located->saltlen : none, TSRN_PKEY_PARAM_SALTLEN,
                   rec->salt_len)
               ? 1
               : 0;
}

// Finds the entries in one walk up to the null key. located refers to entries of params, so it
// must not outlive the array. Other keys are skipped, properties stays null, and a null array
// gives an empty result with success.
int rsa_pss_todata_decoder(TSRN_PARAM params[], TSRN_RSA_PSS_LOCATED *located)
{
    if (located == nullptr)
        return 0;
    *located = TSRN_RSA_PSS_LOCATED{};
    for (TSRN_PARAM *p = params; p != nullptr && p->key != nullptr; p++) {
        TSRN_PARAM **slot = nullptr;
        if (std::strcmp(p->key, TSRN_PKEY_PARAM_DIGEST) == 0)
            slot = &located->digest;
        else if (std::strcmp(p->key, TSRN_PKEY_PARAM_MGF) == 0)
            slot = &located->mgf;
        else if (std::strcmp(p->key, TSRN_PKEY_PARAM_MGF1_DIGEST) == 0)
            slot = &located->mgf1_digest;
        else if (std::strcmp(p->key, TSRN_PKEY_PARAM_SALTLEN) == 0)
            slot = &located->saltlen;
        if (slot != nullptr && !rsa_detail::remember_param(p, slot))
            return 0;
    }
    return 1;
}

int tsrn_rsa_pss_restriction_to_params(const RSA_PSS_RESTRICTION *rec, TSRN_PARAM_BLD *builder,
                                       TSRN_PARAM params[])
{
    if (params == nullptr)
        return tsrn_rsa_pss_restriction_write(rec, builder, nullptr);
    TSRN_RSA_PSS_LOCATED located;
    if (!rsa_pss_todata_decoder(params, &located))
        return 0;
    return tsrn_rsa_pss_restriction_write(rec, builder, &located);
}

// ---- DER ----

int tsrn_rsa_pss_params_asn1_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *)
{
    // Runs before the fields are freed, while the structure is still whole. maskHash lies outside
    // the template and would leak without this; clearing the pointer keeps a second run from
    // freeing it again.
    if (operation == ASN1_OP_FREE_PRE && pval != nullptr && *pval != nullptr) {
        RSA_PSS_PARAMS *pss = reinterpret_cast<RSA_PSS_PARAMS *>(*pval);
        X509_ALGOR_free(pss->maskHash);
        pss->maskHash = nullptr;
    }
    return 1;
}

int tsrn_rsa_oaep_params_asn1_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *)
{
    if (operation == ASN1_OP_FREE_PRE && pval != nullptr && *pval != nullptr) {
        RSA_OAEP_PARAMS *oaep = reinterpret_cast<RSA_OAEP_PARAMS *>(*pval);
        X509_ALGOR_free(oaep->maskHash);
        oaep->maskHash = nullptr;
    }
    return 1;
}

const ASN1_ITEM *RSA_PSS_PARAMS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kPssTt, 4, &kPssAux,
                                 sizeof(RSA_PSS_PARAMS), "RSA_PSS_PARAMS"};
    return &it;
}

const ASN1_ITEM *RSA_PSS_PARAMS_item(void)
{
    return RSA_PSS_PARAMS_it();
}

const ASN1_ITEM *RSA_OAEP_PARAMS_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kOaepTt, 3, &kOaepAux,
                                 sizeof(RSA_OAEP_PARAMS), "RSA_OAEP_PARAMS"};
    return &it;
}

RSA_PSS_PARAMS *RSA_PSS_PARAMS_create(void)
{
    return reinterpret_cast<RSA_PSS_PARAMS *>(ASN1_item_new(RSA_PSS_PARAMS_it()));
}

void RSA_PSS_PARAMS_release(RSA_PSS_PARAMS *pss)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(pss), RSA_PSS_PARAMS_it());
}

RSA_PSS_PARAMS *RSA_PSS_PARAMS_clone(const RSA_PSS_PARAMS *pss)
{
    return static_cast<RSA_PSS_PARAMS *>(ASN1_item_dup(RSA_PSS_PARAMS_it(), pss));
}

RSA_OAEP_PARAMS *RSA_OAEP_PARAMS_create(void)
{
    return reinterpret_cast<RSA_OAEP_PARAMS *>(ASN1_item_new(RSA_OAEP_PARAMS_it()));
}

void RSA_OAEP_PARAMS_release(RSA_OAEP_PARAMS *oaep)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(oaep), RSA_OAEP_PARAMS_it());
}

RSA_PSS_PARAMS *d2i_RSA_PSS_PARAMS(RSA_PSS_PARAMS **out, const unsigned char **in, long len)
{
    return reinterpret_cast<RSA_PSS_PARAMS *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(out), in, len, RSA_PSS_PARAMS_it()));
}

int i2d_RSA_PSS_PARAMS(const RSA_PSS_PARAMS *pss, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(pss), out, RSA_PSS_PARAMS_it());
}

// Unpacks the SEQUENCE and then derives maskHash, a step the template cannot do. Returns null,
// raising no error itself, when the parameter is not a SEQUENCE or either step fails; otherwise
// the caller owns the result and frees it with RSA_PSS_PARAMS_release.
RSA_PSS_PARAMS *tsrn_rsa_pss_decode_algorithm(const X509_ALGOR *alg)
{
    if (alg == nullptr || alg->parameter == nullptr || alg->parameter->type != V_ASN1_SEQUENCE)
        return nullptr;
    RSA_PSS_PARAMS *pss =
        static_cast<RSA_PSS_PARAMS *>(ASN1_TYPE_unpack_sequence(RSA_PSS_PARAMS_it(), alg->parameter));
    if (pss == nullptr)
        return nullptr;
    // An absent maskGenAlgorithm is allowed and leaves maskHash null. One that is present but
    // yields no MGF1 hash rejects the whole structure, so a foreign mask function is not mistaken
    // for an absent one.
    if (pss->maskGenAlgorithm != nullptr) {
        pss->maskHash = tsrn_x509_algor_mgf1_decode(pss->maskGenAlgorithm);
        if (pss->maskHash == nullptr) {
            RSA_PSS_PARAMS_release(pss);
            return nullptr;
        }
    }
    return pss;
}

// Reads all four values before storing the first, so a failure leaves the outputs untouched; a
// null output is skipped. An absent salt length gives 20 and an absent trailer 1, as in kDefaults.
// maskHash must already be decoded from maskGenAlgorithm.
int tsrn_rsa_pss_params_unpack(const RSA_PSS_PARAMS *pss, const EVP_MD **md,
                               const EVP_MD **mgf1md, int *saltlen, int *trailer)
{
    if (pss == nullptr)
        return 0;
    const EVP_MD *m = tsrn_x509_algor_get_md(pss->hashAlgorithm);
    const EVP_MD *m1 = tsrn_x509_algor_get_md(pss->maskHash);
    int s, t;
    if (m == nullptr || m1 == nullptr || !asn1_int(pss->saltLength, 20, &s) ||
        !asn1_int(pss->trailerField, 1, &t))
        return 0;
    if (md != nullptr)
        *md = m;
    if (mgf1md != nullptr)
        *mgf1md = m1;
    if (saltlen != nullptr)
        *saltlen = s;
    if (trailer != nullptr)
        *trailer = t;
    return 1;
}

int tsrn_rsa_param_decode(RSA *rsa, const X509_ALGOR *alg)
{
    if (rsa == nullptr || alg == nullptr)
        return 0;
    // Not a PSS key, or a PSS key without parameters: both are success and leave the key's
    // restriction as it is.
    if (OBJ_obj2nid(alg->algorithm) != TSRN_NID_RSASSA_PSS || alg->parameter == nullptr)
        return 1;
    if (alg->parameter->type != V_ASN1_SEQUENCE) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_PSS_PARAMETERS);
        return 0;
    }
    RSA_PSS_PARAMS *pss = tsrn_rsa_pss_decode_algorithm(alg);
    if (pss == nullptr) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_PSS_PARAMETERS);
        return 0;
    }
    const EVP_MD *md = nullptr, *mgf1md = nullptr;
    RSA_PSS_RESTRICTION rec = kDefaults;
    if (!tsrn_rsa_pss_params_unpack(pss, &md, &mgf1md, &rec.salt_len, &rec.trailer_field)) {
        RSA_PSS_PARAMS_release(pss);
        return 0;
    }
    rec.hash_nid = tsrn_rsa_digest_nid_of(md);
    rec.mgf1_hash_nid = tsrn_rsa_digest_nid_of(mgf1md);
    rec.mgf_nid = TSRN_NID_MGF1;
    // A restriction only ever names a digest it can write back.
    if (rec.hash_nid == 0 || rec.mgf1_hash_nid == 0) {
        ERR_raise(ERR_LIB_RSA, RSA_R_INVALID_PSS_PARAMETERS);
        RSA_PSS_PARAMS_release(pss);
        return 0;
    }
    // The key takes over pss here, which is why this path has no release while the failure paths
    // above do. Both changes to the key wait until every check has passed, so a rejected algorithm
    // leaves it as it was.
    tsrn_rsa_put_pss_params(rsa, pss);
    tsrn_rsa_pss_restriction_copy(tsrn_rsa_pss_restriction_of_key(rsa), &rec);
    return 1;
}

}  // extern "C"
