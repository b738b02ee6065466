// DER-to-key decoders: one element of DER input becomes a key of the row's
// type, handed on by reference. Each row is described by the key type, the
// selection its structure can hold and the readers it tries.
#include <cstring>

#include "../keymgmt/pq_kmgmt.h"
#include "../prov_ctx.h"
#include "crypto/ec_asn1.h"
#include "crypto/ecx.h"
#include "crypto/evp_pkey.h"
#include "crypto/rsa.h"
#include "crypto/slh_dsa.h"
#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "decoder_rows_der2key.h"
#include "der_reader.h"
#include "ml_codecs.h"
#include "tessarn/asn1.h"
#include "tessarn/bn.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/dh.h"
#include "tessarn/dsa.h"
#include "tessarn/ec.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/objects.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "tessarn/rsa.h"
#include "tessarn/store.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"
#include "../keymgmt/keymgmt_functions.h"

namespace {

constexpr int kPriv = TSRN_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPub = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;
constexpr int kParams = TSRN_KEYMGMT_SELECT_ALL_PARAMETERS;
constexpr size_t kPropqMax = 256;  // the query and its terminating zero

struct Der2KeyDesc;

struct Der2KeyCtx {
    TsrnProvCtx *provctx;
    const Der2KeyDesc *desc;
    int selection;  // of the current decode call, as the caller gave it
    char propq[kPropqMax];
};

using TypedReader = void *(*)(const unsigned char **der, long len);
using StructReader = void *(*)(const unsigned char **der, long len, Der2KeyCtx *ctx);
using KeyCheck = int (*)(void *key, Der2KeyCtx *ctx);
using KeyAdjust = void (*)(void *key, Der2KeyCtx *ctx);

struct Der2KeyDesc {
    const char *keytype_name;
    int evp_type;
    int selection_mask;
    TypedReader d2i_private;
    TypedReader d2i_public;
    TypedReader d2i_params;
    StructReader d2i_pkcs8;
    StructReader d2i_spki;
    KeyCheck check;
    KeyAdjust adjust;
    const TSRN_DISPATCH_ENTRY *keymgmt;  // free and export come from here
};

TSRN_LIB_CTX *libctx_of(const Der2KeyCtx *ctx)
{
    return reinterpret_cast<TSRN_LIB_CTX *>(ctx->provctx->libctx);
}

const char *propq_of(const Der2KeyCtx *ctx)
{
    return ctx->propq[0] == '\0' ? nullptr : ctx->propq;
}

TSRN_FUNC_PTR keymgmt_fn(const TSRN_DISPATCH_ENTRY *table, int id)
{
    for (; table->function_id != 0; table++)
        if (table->function_id == id)
            return table->function;
    return nullptr;
}

void free_key(const Der2KeyDesc *desc, void *key)
{
    using FreeFn = void (*)(void *);
    auto fn = reinterpret_cast<FreeFn>(keymgmt_fn(desc->keymgmt, TSRN_FUNC_KEYMGMT_FREE));
    if (fn != nullptr && key != nullptr)
        fn(key);
}

// ---- typed readers ----

void *dh_params(const unsigned char **der, long len)
{
    return DH_params_from_der(nullptr, der, len);
}

void *dhx_params(const unsigned char **der, long len)
{
    return DH_x942_params_from_der(nullptr, der, len);
}

void *dsa_private(const unsigned char **der, long len)
{
    return DSA_private_key_from_der(nullptr, der, len);
}

void *dsa_public(const unsigned char **der, long len)
{
    return DSA_public_key_from_der(nullptr, der, len);
}

void *dsa_params(const unsigned char **der, long len)
{
    return DSA_params_from_der(nullptr, der, len);
}

void *ec_private(const unsigned char **der, long len)
{
    // An ECPrivateKey's second element is the private key's OCTET STRING:
    // other input (a PrivateKeyInfo, above all) is turned down without a
    // decode, whose complaints the framework would drop anyway.
    if (tsrn_der_element_not_universal(*der, len, 1, V_ASN1_OCTET_STRING))
        return nullptr;
    return d2i_ECPrivateKey(nullptr, der, len);
}

void *ec_params(const unsigned char **der, long len)
{
    return d2i_ECParameters(nullptr, der, len);
}

void *rsa_private(const unsigned char **der, long len)
{
    return RSA_private_key_from_der(nullptr, der, len);
}

void *rsa_public(const unsigned char **der, long len)
{
    return RSA_public_key_from_der(nullptr, der, len);
}

// ---- SubjectPublicKeyInfo readers of the classical types ----
// They read through the legacy key methods (the record's own decoding comes
// back to these decoders, so they must not use it).

template <void *(*Extract)(const EVP_PKEY *), int (*UpRef)(void *)>
void *spki_through_legacy(const unsigned char **der, long len)
{
    const unsigned char *q = *der;
    EVP_PKEY *pkey = tsrn_d2i_PUBKEY_legacy(nullptr, &q, len);
    if (pkey == nullptr)
        return nullptr;
    void *key = Extract(pkey);
    if (key != nullptr && !UpRef(key))
        key = nullptr;
    EVP_PKEY_free(pkey);
    if (key != nullptr)
        *der = q;
    return key;
}

int dsa_up_ref(void *k)
{
    return DSA_retain(static_cast<DSA *>(k));
}

int ec_up_ref(void *k)
{
    return EC_KEY_up_ref(static_cast<EC_KEY *>(k));
}

void *dh_spki(const unsigned char **der, long len, Der2KeyCtx *)
{
    return d2i_DH_PUBKEY(nullptr, der, len);
}

void *dhx_spki(const unsigned char **der, long len, Der2KeyCtx *)
{
    return d2i_DHx_PUBKEY(nullptr, der, len);
}

void *dsa_spki(const unsigned char **der, long len, Der2KeyCtx *)
{
    return spki_through_legacy<evp_pkey_get0_DSA_int, dsa_up_ref>(der, len);
}

// Reads one DER header at p (end at end) with the expected tag; the content
// start in *content and its length in *clen.
bool der_header(const unsigned char *p, const unsigned char *end, int tag,
                const unsigned char **content, long *clen)
{
    long l = 0;
    int t = 0, cls = 0;
    const unsigned char *q = p;
    const int r = ASN1_get_object(&q, &l, &t, &cls, (long)(end - p));
    if ((r & 0x80) != 0 || (r & 0x01) != 0 || t != tag || cls != V_ASN1_UNIVERSAL)
        return false;
    *content = q;
    *clen = l;
    return true;
}

// Whether the algorithm identifier at the start of body may carry a
// SEQUENCE as its parameters: false only when its elements read cleanly and
// the parameters are absent or of another universal tag or another class
// (a named curve's object identifier, above all).
bool params_may_be_sequence(const unsigned char *body, long body_len)
{
    const unsigned char *alg;
    long alg_len;
    if (!der_header(body, body + body_len, V_ASN1_SEQUENCE, &alg, &alg_len))
        return true;
    const unsigned char *end = alg + alg_len, *oid;
    long oid_len;
    if (!der_header(alg, end, V_ASN1_OBJECT, &oid, &oid_len) || oid_len > end - oid)
        return true;
    const unsigned char *q = oid + oid_len;
    if (q == end)
        return false;
    long l = 0;
    int tag = 0, cls = 0;
    const int r = ASN1_get_object(&q, &l, &tag, &cls, (long)(end - q));
    return (r & 0x80) != 0 || (tag == V_ASN1_SEQUENCE && cls == V_ASN1_UNIVERSAL);
}

// Explicit curve parameters must carry the cofactor (RFC 3279, 2.3.5), and
// it must be the curve's: a group that matched a built-in curve got that
// curve's cofactor, whatever the encoding said.
bool explicit_cofactor_ok(const unsigned char *der, long len, const EC_KEY *key)
{
    // Only the algorithm identifier is read: decoding the whole record
    // would decode its key, through these decoders again.
    const unsigned char *body;
    long body_len;
    if (!der_header(der, der + len, V_ASN1_SEQUENCE, &body, &body_len))
        return false;
    // Parameters that cannot be a SEQUENCE have no cofactor to check.
    if (!params_may_be_sequence(body, body_len))
        return true;
    X509_ALGOR *alg = d2i_X509_ALGOR(nullptr, &body, body_len);
    if (alg == nullptr)
        return false;
    int ptype = V_ASN1_UNDEF;
    const void *pval = nullptr;
    X509_ALGOR_get0_fields(nullptr, &ptype, &pval, alg);
    bool ok = true;
    if (ptype == V_ASN1_SEQUENCE) {
        const auto *seq = static_cast<const ASN1_STRING *>(pval);
        const unsigned char *q = ASN1_STRING_get0_data(seq);
        ASN1_VALUE *v = ASN1_item_d2i(nullptr, &q, (long)ASN1_STRING_get_length(seq), ECPARAMETERS_it());
        const auto *params = reinterpret_cast<const ECPARAMETERS *>(v);
        BIGNUM *h = params != nullptr && params->cofactor != nullptr
                        ? ASN1_INTEGER_to_BN(params->cofactor, nullptr)
                        : nullptr;
        const BIGNUM *want = EC_GROUP_get0_cofactor(EC_KEY_get0_group(key));
        ok = h != nullptr && want != nullptr && BN_compare(h, want) == 0;
        BN_release(h);
        ASN1_item_free(v, ECPARAMETERS_it());
    }
    X509_ALGOR_free(alg);
    return ok;
}

// An SM2 row can only hand on a key on the SM2 curve: an identifier that
// names another curve is turned down before any key is built (the check
// would refuse the key anyway).
bool other_than_sm2(const Der2KeyCtx *ctx, const X509_ALGOR *algor)
{
    if (ctx->desc->evp_type != EVP_PKEY_SM2 || algor == nullptr)
        return false;
    int ptype = V_ASN1_UNDEF;
    X509_ALGOR_get0_fields(nullptr, &ptype, nullptr, algor);
    return ptype == V_ASN1_OBJECT && !tsrn_algor_names_sm2_curve(algor);
}

// The key of an id-ecPublicKey record off an SM2 curve, as the legacy
// method decodes it, without the key object it would wrap it in: 1 with the
// key in *out and *der past the record, 0 when the legacy method finds no
// key, -1 for a record this shortcut leaves to the legacy path (another
// algorithm, the SM2 curve).
int ec_spki_direct(const unsigned char **der, long len, EC_KEY **out)
{
    const unsigned char *q = *der;
    // The record the labelling decoder read from these very bytes, if any:
    // the same reading of the same bytes.
    long used = 0;
    const X509_PUBKEY *known = tsrn_parsed_spki_find(*der, len, &used);
    X509_PUBKEY *own = nullptr;
    if (known != nullptr)
        q += used;
    else if ((own = x509_pubkey_read_bare(&q, len, nullptr, nullptr)) == nullptr)
        return 0;
    const X509_PUBKEY *pub = known != nullptr ? known : own;
    ASN1_OBJECT *alg = nullptr;
    const unsigned char *pk = nullptr;
    int pklen = 0;
    X509_ALGOR *palg = nullptr;
    X509_PUBKEY_get0_param(&alg, &pk, &pklen, &palg, pub);
    int ret = -1;
    if (OBJ_obj2nid(alg) == NID_id_ecPublicKey) {
        EC_KEY *ec = tsrn_ec_key_param_from_x509_algor(palg, nullptr, nullptr);
        ret = 0;
        if (ec != nullptr && o2i_ECPublicKey(&ec, &pk, pklen) == nullptr) {
            EC_KEY_free(ec);
            ec = nullptr;
        }
        if (ec != nullptr && EC_GROUP_get_curve_name(EC_KEY_get0_group(ec)) == NID_SM2) {
            EC_KEY_free(ec);
            ec = nullptr;
            ret = -1;
        }
        if (ec != nullptr) {
            *out = ec;
            *der = q;
            ret = 1;
        }
    }
    x509_pubkey_free_bare(own);
    return ret;
}

void *ec_spki(const unsigned char **der, long len, Der2KeyCtx *)
{
    const unsigned char *start = *der;
    EC_KEY *direct = nullptr;
    const int got = ec_spki_direct(der, len, &direct);
    void *key = got >= 0 ? direct
                         : spki_through_legacy<evp_pkey_get0_EC_KEY_int, ec_up_ref>(der, len);
    if (key != nullptr && !explicit_cofactor_ok(start, len, static_cast<EC_KEY *>(key))) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        EC_KEY_free(static_cast<EC_KEY *>(key));
        *der = start;
        return nullptr;
    }
    return key;
}

void *sm2_spki(const unsigned char **der, long len, Der2KeyCtx *ctx)
{
    const unsigned char *body;
    long body_len;
    if (!der_header(*der, *der + len, V_ASN1_SEQUENCE, &body, &body_len))
        return nullptr;
    X509_ALGOR *alg = d2i_X509_ALGOR(nullptr, &body, body_len);
    const bool skip = alg == nullptr || other_than_sm2(ctx, alg);
    X509_ALGOR_free(alg);
    return skip ? nullptr : ec_spki(der, len, ctx);
}

void *x25519_spki(const unsigned char **der, long len, Der2KeyCtx *)
{
    return d2i_X25519_PUBKEY(nullptr, der, len);
}

void *x448_spki(const unsigned char **der, long len, Der2KeyCtx *)
{
    return d2i_X448_PUBKEY(nullptr, der, len);
}

void *ed25519_spki(const unsigned char **der, long len, Der2KeyCtx *)
{
    return d2i_ED25519_PUBKEY(nullptr, der, len);
}

void *ed448_spki(const unsigned char **der, long len, Der2KeyCtx *)
{
    return d2i_ED448_PUBKEY(nullptr, der, len);
}

void *rsa_spki(const unsigned char **der, long len, Der2KeyCtx *)
{
    return d2i_RSA_PUBKEY(nullptr, der, len);
}

// ---- PKCS#8 readers ----

// The generic path: a PrivateKeyInfo whose algorithm is the row's type (or
// id-ecPublicKey for SM2), built by the type's own routine.
template <void *(*FromP8)(const PKCS8_PRIV_KEY_INFO *, TSRN_LIB_CTX *, const char *)>
void *generic_pkcs8(const unsigned char **der, long len, Der2KeyCtx *ctx)
{
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, der, len);
    if (p8 == nullptr)
        return nullptr;
    void *key = nullptr;
    const ASN1_OBJECT *alg = nullptr;
    const X509_ALGOR *algor = nullptr;
    if (PKCS8_pkey_get0(&alg, nullptr, nullptr, &algor, p8)) {
        const int nid = OBJ_obj2nid(alg);
        if ((nid == ctx->desc->evp_type
             || (ctx->desc->evp_type == EVP_PKEY_SM2 && nid == EVP_PKEY_EC))
            && !other_than_sm2(ctx, algor))
            key = FromP8(p8, libctx_of(ctx), propq_of(ctx));
    }
    PKCS8_PRIV_KEY_INFO_free(p8);
    return key;
}

void *dh_from_p8(const PKCS8_PRIV_KEY_INFO *p8, TSRN_LIB_CTX *libctx, const char *propq)
{
    return tsrn_dh_key_from_pkcs8(p8, libctx, propq);
}

void *dsa_from_p8(const PKCS8_PRIV_KEY_INFO *p8, TSRN_LIB_CTX *libctx, const char *propq)
{
    return tsrn_dsa_key_from_pkcs8(p8, libctx, propq);
}

void *ec_from_p8(const PKCS8_PRIV_KEY_INFO *p8, TSRN_LIB_CTX *libctx, const char *propq)
{
    return tsrn_ec_key_from_pkcs8(p8, libctx, propq);
}

void *ecx_from_p8(const PKCS8_PRIV_KEY_INFO *p8, TSRN_LIB_CTX *libctx, const char *propq)
{
    return tsrn_ecx_key_load_pkcs8(p8, libctx, propq);
}

void *rsa_from_p8(const PKCS8_PRIV_KEY_INFO *p8, TSRN_LIB_CTX *libctx, const char *propq)
{
    return tsrn_rsa_key_from_pkcs8(p8, libctx, propq);
}

void *ml_dsa_pkcs8(const unsigned char **der, long len, Der2KeyCtx *ctx)
{
    void *key = tsrn_ml_dsa_d2i_PKCS8(*der, (size_t)len, ctx->desc->evp_type, ctx->provctx,
                                      propq_of(ctx));
    if (key != nullptr)
        *der += len;
    return key;
}

void *ml_dsa_spki(const unsigned char **der, long len, Der2KeyCtx *ctx)
{
    void *key = tsrn_ml_dsa_d2i_PUBKEY(*der, (size_t)len, ctx->desc->evp_type, ctx->provctx,
                                       propq_of(ctx));
    if (key != nullptr)
        *der += len;
    return key;
}

void *ml_kem_pkcs8(const unsigned char **der, long len, Der2KeyCtx *ctx)
{
    void *key = tsrn_ml_kem_d2i_PKCS8(*der, (size_t)len, ctx->desc->evp_type, ctx->provctx,
                                      propq_of(ctx));
    if (key != nullptr)
        *der += len;
    return key;
}

void *ml_kem_spki(const unsigned char **der, long len, Der2KeyCtx *ctx)
{
    void *key = tsrn_ml_kem_d2i_PUBKEY(*der, (size_t)len, ctx->desc->evp_type, ctx->provctx,
                                       propq_of(ctx));
    if (key != nullptr)
        *der += len;
    return key;
}

// SLH-DSA private keys: the PrivateKeyInfo octets are the whole key (secret
// seed, PRF key and public key), with no algorithm parameters.
void *slh_dsa_d2i_PKCS8(const unsigned char **der, long len, Der2KeyCtx *ctx)
{
    const Der2KeyDesc *desc = ctx->desc;
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, der, len);
    if (p8 == nullptr)
        return nullptr;
    SLH_DSA_KEY *key = nullptr;
    const ASN1_OBJECT *alg = nullptr;
    const unsigned char *priv = nullptr;
    int priv_len = 0;
    const X509_ALGOR *algor = nullptr;
    if (PKCS8_pkey_get0(&alg, &priv, &priv_len, &algor, p8)) {
        int ptype = V_ASN1_UNDEF;
        X509_ALGOR_get0_fields(nullptr, &ptype, nullptr, algor);
        if (ptype != V_ASN1_UNDEF) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_UNEXPECTED_KEY_PARAMETERS,
                           "unexpected parameters with a PKCS#8 %s private key",
                           desc->keytype_name);
        } else if (OBJ_obj2nid(alg) == desc->evp_type) {
            key = tsrn_slh_dsa_key_new(libctx_of(ctx), propq_of(ctx), desc->keytype_name);
            if (key != nullptr
                && (priv_len < 0 || !tsrn_slh_dsa_set_priv(key, priv, (size_t)priv_len))) {
                tsrn_slh_dsa_key_free(key);
                key = nullptr;
            }
        }
    }
    PKCS8_PRIV_KEY_INFO_free(p8);
    return key;
}

// SLH-DSA public keys: SEQUENCE { SEQUENCE { OID }, BIT STRING }, where the
// algorithm identifier carries no parameters and the bit string holds the
// public key in whole bytes.
void *slh_dsa_d2i_PUBKEY(const unsigned char **der, long len, Der2KeyCtx *ctx)
{
    const Der2KeyDesc *desc = ctx->desc;
    SLH_DSA_KEY *key = tsrn_slh_dsa_key_new(libctx_of(ctx), propq_of(ctx), desc->keytype_name);
    if (key == nullptr)
        return nullptr;
    const char *name = tsrn_slh_dsa_key_get_name(key);
    const long expected = (long)tsrn_slh_dsa_key_get_pub_len(key) + 18;
    if (len != expected) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_BAD_ENCODING,
                       "unexpected %s public key length: %ld != %ld", desc->keytype_name, len,
                       expected);
        tsrn_slh_dsa_key_free(key);
        return nullptr;
    }
    const unsigned char *p = *der, *end = *der + len;
    const unsigned char *seq, *algseq, *oid, *bits;
    long seqlen, alglen, oidlen, bitslen;
    bool ok = der_header(p, end, V_ASN1_SEQUENCE, &seq, &seqlen) && seq + seqlen == end
              && der_header(seq, end, V_ASN1_SEQUENCE, &algseq, &alglen)
              && der_header(algseq, algseq + alglen, V_ASN1_OBJECT, &oid, &oidlen)
              && oid + oidlen == algseq + alglen
              && der_header(algseq + alglen, end, V_ASN1_BIT_STRING, &bits, &bitslen)
              && bits + bitslen == end && bitslen >= 1 && bits[0] == 0;
    if (!ok) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_BAD_ENCODING, "malformed %s public key ASN.1 encoding",
                       name);
    } else {
        const unsigned char *o = oid - 2;
        ASN1_OBJECT *obj = d2i_ASN1_OBJECT(nullptr, &o, oidlen + 2);
        const bool same = obj != nullptr && OBJ_obj2nid(obj) == desc->evp_type;
        ASN1_OBJECT_free(obj);
        if (!same) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_BAD_ENCODING,
                           "unexpected algorithm OID for an %s public key", name);
            ok = false;
        } else if (!tsrn_slh_dsa_set_pub(key, bits + 1, (size_t)(bitslen - 1))) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_BAD_ENCODING,
                           "failed to parse %s public key from the input data", name);
            ok = false;
        }
    }
    if (!ok) {
        tsrn_slh_dsa_key_free(key);
        return nullptr;
    }
    *der = end;
    return key;
}

// ---- checks and adjustments ----

// An SM2-flagged key comes out of the EC and SM2 rows; a plain EC key only
// out of the EC rows.
int ec_sm2_check(void *key, Der2KeyCtx *ctx)
{
    const bool sm2 = (EC_KEY_get_flags(static_cast<EC_KEY *>(key)) & EC_KEY_FLAG_SM2_RANGE) != 0;
    const int type = ctx->desc->evp_type;
    return sm2 ? (type == EVP_PKEY_SM2 || type == EVP_PKEY_EC) : type != EVP_PKEY_SM2;
}

// A plain RSA key only out of RSA rows, a PSS-restricted one only out of
// RSA-PSS rows, and only with consistent factor sizes.
int rsa_check(void *key, Der2KeyCtx *ctx)
{
    auto *rsa = static_cast<RSA *>(key);
    const int kind = RSA_query_flags(rsa, RSA_TYPE_MASK);
    const int type = ctx->desc->evp_type;
    bool ok;
    if (kind == TSRN_RSA_TYPE_RSA)
        ok = type == EVP_PKEY_RSA;
    else if (kind == TSRN_RSA_TYPE_RSASSAPSS)
        ok = type == EVP_PKEY_RSA_PSS;
    else
        ok = false;
    return ok && tsrn_rsa_check_factor_sizes(rsa);
}

void dh_adjust(void *key, Der2KeyCtx *ctx)
{
    tsrn_dh_bind_libctx(static_cast<DH *>(key), libctx_of(ctx));
}

void dsa_adjust(void *key, Der2KeyCtx *ctx)
{
    tsrn_dsa_bind_libctx(static_cast<DSA *>(key), libctx_of(ctx));
}

void ec_adjust(void *key, Der2KeyCtx *ctx)
{
    tsrn_ec_key_set0_libctx(static_cast<EC_KEY *>(key), libctx_of(ctx));
}

void ecx_adjust(void *key, Der2KeyCtx *ctx)
{
    static_cast<ECX_KEY *>(key)->libctx = libctx_of(ctx);
}

void rsa_adjust(void *key, Der2KeyCtx *ctx)
{
    tsrn_rsa_bind_libctx(static_cast<RSA *>(key), libctx_of(ctx));
}

// ---- dispatch entries ----

void der2key_freectx(void *vctx)
{
    TSRN_free(vctx);
}

const TSRN_PARAM *der2key_settable_ctx_params(void *)
{
    static const TSRN_PARAM settables[] = {
        {TSRN_DECODER_PARAM_PROPERTIES, TSRN_PARAM_UTF8_STRING, nullptr, 0, 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return settables;
}

int der2key_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *ctx = static_cast<Der2KeyCtx *>(vctx);
    if (ctx == nullptr)
        return 0;
    if (params == nullptr)
        return 1;
    const TSRN_PARAM *found = nullptr;
    for (const TSRN_PARAM *p = params; p->key != nullptr; p++) {
        if (strcmp(p->key, TSRN_DECODER_PARAM_PROPERTIES) != 0)
            continue;
        if (found != nullptr) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER, "param %s is repeated",
                           p->key);
            return 0;
        }
        found = p;
    }
    if (found != nullptr) {
        char *buf = ctx->propq;
        if (!TSRN_PARAM_get_utf8_string(found, &buf, sizeof(ctx->propq)))
            return 0;
    }
    return 1;
}

// The first class that the selection asks for decides.
template <int Mask>
int der2key_does_selection(void *, int selection)
{
    if (selection == 0)
        return 1;
    constexpr int classes[] = {kPriv, kPub, kParams};
    for (int cls : classes)
        if ((selection & cls) != 0)
            return (Mask & cls) != 0;
    return 0;
}

int der2key_decode(void *vctx, TSRN_CORE_BIO *cin, int selection, TSRN_CALLBACK *data_cb,
                   void *data_cbarg, TSRN_PASSPHRASE_CALLBACK *, void *)
{
    auto *ctx = static_cast<Der2KeyCtx *>(vctx);
    const Der2KeyDesc *desc = ctx->desc;
    ctx->selection = selection;
    if (selection == 0)
        selection = desc->selection_mask;
    if ((selection & desc->selection_mask) == 0) {
        ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }

    unsigned char *der = nullptr;
    long der_len = 0;
    if (!tsrn_read_der(ctx->provctx, cin, &der, &der_len))
        return 1;

    void *key = nullptr;
    const unsigned char *p;
    bool stop = false;
    ERR_set_mark();
    if ((selection & kPriv) != 0) {
        p = der;
        if (desc->d2i_pkcs8 != nullptr)
            key = desc->d2i_pkcs8(&p, der_len, ctx);
        else if (desc->d2i_private != nullptr)
            key = desc->d2i_private(&p, der_len);
        stop = key == nullptr && ctx->selection != 0;
    }
    if (key == nullptr && !stop && (selection & kPub) != 0) {
        p = der;
        if (desc->d2i_spki != nullptr)
            key = desc->d2i_spki(&p, der_len, ctx);
        else if (desc->d2i_public != nullptr)
            key = desc->d2i_public(&p, der_len);
        stop = key == nullptr && ctx->selection != 0;
    }
    if (key == nullptr && !stop && (selection & kParams) != 0 && desc->d2i_params != nullptr) {
        p = der;
        key = desc->d2i_params(&p, der_len);
    }
    if (key != nullptr)
        ERR_pop_to_mark();
    else
        ERR_clear_last_mark();

    if (key != nullptr && desc->check != nullptr && !desc->check(key, ctx)) {
        free_key(desc, key);
        key = nullptr;
    }
    if (key != nullptr && desc->adjust != nullptr)
        desc->adjust(key, ctx);
    // The element may be a private key.
    TSRN_clear_free(der, (size_t)der_len);

    if (key == nullptr)
        return 1;
    const char *data_type = desc->keytype_name;
    if (desc->evp_type == EVP_PKEY_EC
        && (EC_KEY_get_flags(static_cast<EC_KEY *>(key)) & EC_KEY_FLAG_SM2_RANGE) != 0)
        data_type = "SM2";
    int object_type = TSRN_STORE_OBJECT_PKEY;
    TSRN_PARAM params[4];
    params[0] = TSRN_PARAM_construct_int(TSRN_STORE_OBJECT_PARAM_TYPE, &object_type);
    params[1] = TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_TYPE,
                                                 const_cast<char *>(data_type), 0);
    params[2] = TSRN_PARAM_construct_octet_string(TSRN_OBJECT_PARAM_REFERENCE, &key, sizeof(key));
    params[3] = TSRN_PARAM_construct_end();
    const int ret = data_cb(params, data_cbarg);
    // A key manager of this provider may have taken the key out of the slot.
    free_key(desc, key);
    return ret;
}

int der2key_export_object(void *vctx, const void *reference, size_t reference_sz,
                          TSRN_CALLBACK *export_cb, void *export_cbarg)
{
    auto *ctx = static_cast<Der2KeyCtx *>(vctx);
    if (reference_sz != sizeof(void *))
        return 0;
    using ExportFn = int (*)(void *, int, TSRN_CALLBACK *, void *);
    auto fn = reinterpret_cast<ExportFn>(keymgmt_fn(ctx->desc->keymgmt, TSRN_FUNC_KEYMGMT_EXPORT));
    if (fn == nullptr)
        return 0;
    void *key = *static_cast<void *const *>(reference);
    const int selection = ctx->selection == 0 ? TSRN_KEYMGMT_SELECT_ALL : ctx->selection;
    return fn(key, selection, export_cb, export_cbarg);
}

template <const Der2KeyDesc *Desc>
void *der2key_newctx(void *provctx)
{
    auto *ctx = static_cast<Der2KeyCtx *>(TSRN_zalloc(sizeof(Der2KeyCtx)));
    if (ctx == nullptr)
        return nullptr;
    ctx->provctx = static_cast<TsrnProvCtx *>(provctx);
    ctx->desc = Desc;
    return ctx;
}

#define DER2KEY_FN(id, fn)                                                                         \
    {                                                                                              \
        TSRN_FUNC_DECODER_##id, reinterpret_cast<TSRN_FUNC_PTR>(fn)                                \
    }

// ---- descriptions ----

constexpr int kDh = EVP_PKEY_DH, kDhx = EVP_PKEY_DHX, kDsa = EVP_PKEY_DSA, kEc = EVP_PKEY_EC,
              kSm2 = EVP_PKEY_SM2, kRsa = EVP_PKEY_RSA, kRsaPss = EVP_PKEY_RSA_PSS;

// PrivateKeyInfo and SubjectPublicKeyInfo rows read only their structure;
// the type-specific and legacy rows the type's own structures.
#define PKI_DESC(id, name, type, reader, check, adjust, km)                                        \
    constexpr Der2KeyDesc id##_pki_desc = {name,    type,    kPriv,   nullptr, nullptr, nullptr,   \
                                           reader,  nullptr, check,   adjust,  km}
#define SPKI_DESC(id, name, type, reader, check, adjust, km)                                       \
    constexpr Der2KeyDesc id##_spki_desc = {name,   type,   kPub,    nullptr, nullptr, nullptr,    \
                                            nullptr, reader, check,  adjust,  km}

PKI_DESC(dh, "DH", kDh, generic_pkcs8<dh_from_p8>, nullptr, dh_adjust, tsrn_dh_keymgmt_functions);
SPKI_DESC(dh, "DH", kDh, dh_spki, nullptr, dh_adjust, tsrn_dh_keymgmt_functions);
constexpr Der2KeyDesc dh_ts_desc = {"DH",    kDh,     kParams,   nullptr,
                                    nullptr, dh_params, nullptr, nullptr,
                                    nullptr, dh_adjust, tsrn_dh_keymgmt_functions};

PKI_DESC(dhx, "DHX", kDhx, generic_pkcs8<dh_from_p8>, nullptr, dh_adjust,
         tsrn_dhx_keymgmt_functions);
SPKI_DESC(dhx, "DHX", kDhx, dhx_spki, nullptr, dh_adjust, tsrn_dhx_keymgmt_functions);
constexpr Der2KeyDesc dhx_ts_desc = {"DHX",   kDhx,       kParams, nullptr,
                                     nullptr, dhx_params, nullptr, nullptr,
                                     nullptr, dh_adjust,  tsrn_dhx_keymgmt_functions};

PKI_DESC(dsa, "DSA", kDsa, generic_pkcs8<dsa_from_p8>, nullptr, dsa_adjust,
         tsrn_dsa_keymgmt_functions);
SPKI_DESC(dsa, "DSA", kDsa, dsa_spki, nullptr, dsa_adjust, tsrn_dsa_keymgmt_functions);
constexpr Der2KeyDesc dsa_ts_desc = {"DSA",      kDsa,       kPriv | kPub | kParams, dsa_private,
                                     dsa_public, dsa_params, nullptr,                nullptr,
                                     nullptr,    dsa_adjust, tsrn_dsa_keymgmt_functions};

PKI_DESC(ec, "EC", kEc, generic_pkcs8<ec_from_p8>, ec_sm2_check, ec_adjust,
         tsrn_ec_keymgmt_functions);
SPKI_DESC(ec, "EC", kEc, ec_spki, ec_sm2_check, ec_adjust, tsrn_ec_keymgmt_functions);
constexpr Der2KeyDesc ec_ts_desc = {"EC",      kEc,          kPriv | kParams, ec_private,
                                    nullptr,   ec_params,    nullptr,         nullptr,
                                    ec_sm2_check, ec_adjust, tsrn_ec_keymgmt_functions};

PKI_DESC(sm2, "SM2", kSm2, generic_pkcs8<ec_from_p8>, ec_sm2_check, ec_adjust,
         tsrn_sm2_keymgmt_functions);
SPKI_DESC(sm2, "SM2", kSm2, sm2_spki, ec_sm2_check, ec_adjust, tsrn_sm2_keymgmt_functions);
constexpr Der2KeyDesc sm2_ts_desc = {"SM2",   kSm2,         kPriv | kParams, ec_private,
                                     nullptr, ec_params,    nullptr,         nullptr,
                                     ec_sm2_check, ec_adjust, tsrn_sm2_keymgmt_functions};

#define ECX_DESCS(id, name, type, spki)                                                            \
    PKI_DESC(id, name, type, generic_pkcs8<ecx_from_p8>, nullptr, ecx_adjust,                      \
             tsrn_##id##_keymgmt_functions);                                                       \
    SPKI_DESC(id, name, type, spki, nullptr, ecx_adjust, tsrn_##id##_keymgmt_functions)

ECX_DESCS(ed25519, "ED25519", EVP_PKEY_ED25519, ed25519_spki);
ECX_DESCS(ed448, "ED448", EVP_PKEY_ED448, ed448_spki);
ECX_DESCS(x25519, "X25519", EVP_PKEY_X25519, x25519_spki);
ECX_DESCS(x448, "X448", EVP_PKEY_X448, x448_spki);

PKI_DESC(rsa, "RSA", kRsa, generic_pkcs8<rsa_from_p8>, rsa_check, rsa_adjust,
         tsrn_rsa_keymgmt_functions);
SPKI_DESC(rsa, "RSA", kRsa, rsa_spki, rsa_check, rsa_adjust, tsrn_rsa_keymgmt_functions);
constexpr Der2KeyDesc rsa_ts_desc = {"RSA",      kRsa,    kPriv | kPub, rsa_private,
                                     rsa_public, nullptr, nullptr,      nullptr,
                                     rsa_check,  rsa_adjust, tsrn_rsa_keymgmt_functions};
PKI_DESC(rsapss, "RSA-PSS", kRsaPss, generic_pkcs8<rsa_from_p8>, rsa_check, rsa_adjust,
         tsrn_rsapss_keymgmt_functions);
SPKI_DESC(rsapss, "RSA-PSS", kRsaPss, rsa_spki, rsa_check, rsa_adjust,
          tsrn_rsapss_keymgmt_functions);

// Post-quantum sets: key type numbers as in the object table.
#define PQ_DESCS(id, name, type, pkcs8, spki)                                                      \
    PKI_DESC(id, name, type, pkcs8, nullptr, nullptr, tsrn_##id##_keymgmt_functions);              \
    SPKI_DESC(id, name, type, spki, nullptr, nullptr, tsrn_##id##_keymgmt_functions)

PQ_DESCS(ml_kem_512, "ML-KEM-512", NID_id_alg_ml_kem_512, ml_kem_pkcs8, ml_kem_spki);
PQ_DESCS(ml_kem_768, "ML-KEM-768", NID_id_alg_ml_kem_768, ml_kem_pkcs8, ml_kem_spki);
PQ_DESCS(ml_kem_1024, "ML-KEM-1024", NID_id_alg_ml_kem_1024, ml_kem_pkcs8, ml_kem_spki);
PQ_DESCS(ml_dsa_44, "ML-DSA-44", NID_id_ml_dsa_44, ml_dsa_pkcs8, ml_dsa_spki);
PQ_DESCS(ml_dsa_65, "ML-DSA-65", NID_id_ml_dsa_65, ml_dsa_pkcs8, ml_dsa_spki);
PQ_DESCS(ml_dsa_87, "ML-DSA-87", NID_id_ml_dsa_87, ml_dsa_pkcs8, ml_dsa_spki);
PQ_DESCS(slh_dsa_sha2_128s, "SLH-DSA-SHA2-128s", NID_id_slh_dsa_sha2_128s,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_sha2_128f, "SLH-DSA-SHA2-128f", NID_id_slh_dsa_sha2_128f,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_sha2_192s, "SLH-DSA-SHA2-192s", NID_id_slh_dsa_sha2_192s,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_sha2_192f, "SLH-DSA-SHA2-192f", NID_id_slh_dsa_sha2_192f,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_sha2_256s, "SLH-DSA-SHA2-256s", NID_id_slh_dsa_sha2_256s,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_sha2_256f, "SLH-DSA-SHA2-256f", NID_id_slh_dsa_sha2_256f,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_shake_128s, "SLH-DSA-SHAKE-128s", NID_id_slh_dsa_shake_128s,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_shake_128f, "SLH-DSA-SHAKE-128f", NID_id_slh_dsa_shake_128f,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_shake_192s, "SLH-DSA-SHAKE-192s", NID_id_slh_dsa_shake_192s,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_shake_192f, "SLH-DSA-SHAKE-192f", NID_id_slh_dsa_shake_192f,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_shake_256s, "SLH-DSA-SHAKE-256s", NID_id_slh_dsa_shake_256s,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);
PQ_DESCS(slh_dsa_shake_256f, "SLH-DSA-SHAKE-256f", NID_id_slh_dsa_shake_256f,
         slh_dsa_d2i_PKCS8, slh_dsa_d2i_PUBKEY);

}  // namespace

// ---- dispatch tables ----

#define DER2KEY_TABLE(table, desc)                                                                 \
    extern const TSRN_DISPATCH_ENTRY table[] = {                                                   \
        DER2KEY_FN(NEWCTX, der2key_newctx<&desc>),                                                 \
        DER2KEY_FN(FREECTX, der2key_freectx),                                                      \
        DER2KEY_FN(DOES_SELECTION, der2key_does_selection<desc.selection_mask>),                   \
        DER2KEY_FN(DECODE, der2key_decode),                                                        \
        DER2KEY_FN(EXPORT_OBJECT, der2key_export_object),                                          \
        DER2KEY_FN(SETTABLE_CTX_PARAMS, der2key_settable_ctx_params),                              \
        DER2KEY_FN(SET_CTX_PARAMS, der2key_set_ctx_params),                                        \
        {0, nullptr},                                                                              \
    }

#define DER2KEY_PKI_SPKI(id)                                                                       \
    DER2KEY_TABLE(tsrn_der2key_pki_##id##_functions, id##_pki_desc);                               \
    DER2KEY_TABLE(tsrn_der2key_spki_##id##_functions, id##_spki_desc)

DER2KEY_PKI_SPKI(dh);
DER2KEY_TABLE(tsrn_der2key_ts_dh_functions, dh_ts_desc);
DER2KEY_PKI_SPKI(dhx);
DER2KEY_TABLE(tsrn_der2key_ts_dhx_functions, dhx_ts_desc);
DER2KEY_PKI_SPKI(dsa);
DER2KEY_TABLE(tsrn_der2key_ts_dsa_functions, dsa_ts_desc);
DER2KEY_PKI_SPKI(ec);
DER2KEY_TABLE(tsrn_der2key_ts_ec_functions, ec_ts_desc);
DER2KEY_PKI_SPKI(ed25519);
DER2KEY_PKI_SPKI(ed448);
DER2KEY_PKI_SPKI(x25519);
DER2KEY_PKI_SPKI(x448);
DER2KEY_PKI_SPKI(sm2);
DER2KEY_TABLE(tsrn_der2key_ts_sm2_functions, sm2_ts_desc);
DER2KEY_PKI_SPKI(ml_kem_512);
DER2KEY_PKI_SPKI(ml_kem_768);
DER2KEY_PKI_SPKI(ml_kem_1024);
DER2KEY_PKI_SPKI(slh_dsa_sha2_128s);
DER2KEY_PKI_SPKI(slh_dsa_sha2_128f);
DER2KEY_PKI_SPKI(slh_dsa_sha2_192s);
DER2KEY_PKI_SPKI(slh_dsa_sha2_192f);
DER2KEY_PKI_SPKI(slh_dsa_sha2_256s);
DER2KEY_PKI_SPKI(slh_dsa_sha2_256f);
DER2KEY_PKI_SPKI(slh_dsa_shake_128s);
DER2KEY_PKI_SPKI(slh_dsa_shake_128f);
DER2KEY_PKI_SPKI(slh_dsa_shake_192s);
DER2KEY_PKI_SPKI(slh_dsa_shake_192f);
DER2KEY_PKI_SPKI(slh_dsa_shake_256s);
DER2KEY_PKI_SPKI(slh_dsa_shake_256f);
DER2KEY_PKI_SPKI(rsa);
DER2KEY_TABLE(tsrn_der2key_ts_rsa_functions, rsa_ts_desc);
DER2KEY_PKI_SPKI(rsapss);
DER2KEY_PKI_SPKI(ml_dsa_44);
DER2KEY_PKI_SPKI(ml_dsa_65);
DER2KEY_PKI_SPKI(ml_dsa_87);
