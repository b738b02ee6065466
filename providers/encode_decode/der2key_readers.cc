// The readers of the DER-to-key decoders: the type-specific structures,
// SubjectPublicKeyInfo and PrivateKeyInfo of every key type the decoders
// offer.
#include "der2key_local.h"

namespace tsrn_der2key {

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
int ec_spki_direct(const unsigned char **der, long len, const TSRN_PARSED_SPKI *rec, EC_KEY **out)
{
    const unsigned char *q = *der;
    // The record already read from the bytes of this source, if any: the
    // same reading of the same bytes.
    long used = 0;
    const X509_PUBKEY *known = tsrn_parsed_spki_get0_pub(rec, len, &used);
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

void *ec_spki(const unsigned char **der, long len, Der2KeyCtx *ctx)
{
    const unsigned char *start = *der;
    EC_KEY *direct = nullptr;
    const int got = ec_spki_direct(der, len, ctx != nullptr ? ctx->parsed_spki : nullptr, &direct);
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

}  // namespace tsrn_der2key
