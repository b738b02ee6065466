// The per-key-type pieces of the DER and PEM key encoders (algorithm
// identifiers, parameter hooks, inner-key writers, type-specific structures)
// and their dispatch tables.
#include <cstring>

#include "encode_key2any.h"
#include "encoder_rows_der.h"
#include "ml_codecs.h"
#include "crypto/der_algid.h"
#include "crypto/ec.h"
#include "crypto/ecx.h"
#include "crypto/rsa.h"
#include "crypto/slh_dsa.h"
#include "internal/obj_nids.h"
#include "internal/packet.h"
#include "tessarn/asn1.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/dh.h"
#include "tessarn/dsa.h"
#include "tessarn/ec.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/proverr.h"
#include "tessarn/rsa.h"

namespace tsrn_enc {
namespace {

// ---- RSA and RSA-PSS ----

int rsa_type(const void *key)
{
    // The mask drops the key's other flag bits, so the callers can compare the result with a
    // single type constant.
    return RSA_query_flags(static_cast<const RSA *>(key), RSA_TYPE_MASK);
}

// Runs from key2any_encode before any hook or output. An RSA-PSS key is refused there, so it
// cannot be written under the rsaEncryption identifier, which would lose its restriction to PSS.
int rsa_check(const void *key)
{
    return rsa_type(key) == TSRN_RSA_TYPE_RSA;
}

// The counterpart of rsa_check. The two RSA key types share their parameter and key hooks, so
// these checks are what keep the identifier in nid and the kind of key in agreement.
int rsapss_check(const void *key)
{
    return rsa_type(key) == TSRN_RSA_TYPE_RSASSAPSS;
}

// Chooses by the key's own type and ignores nid: NULL for plain RSA, no field for PSS without
// restrictions, a SEQUENCE for restricted PSS. Returns 0 for another type or a failed step,
// without recording an error itself. A value left in out belongs to the caller, which drops it
// with release_param or passes it to the PKCS#8 record.
int rsa_params(const void *key, int, int, AlgParam *out)
{
    int type = rsa_type(key);
    if (type == TSRN_RSA_TYPE_RSA) {
        // No value is needed with this kind: key_params has already set it to null, and param_der
        // writes the two bytes 05 00 from the kind alone.
        out->kind = V_ASN1_NULL;
        return 1;
    }
    if (type != TSRN_RSA_TYPE_RSASSAPSS)
        return 0;
    // The cast only satisfies the accessor's signature; the restriction is held through a pointer
    // to const and just read.
    const TSRN_RSA_PSS_RESTRICTION *pss =
        tsrn_rsa_pss_restriction_of_key(const_cast<RSA *>(static_cast<const RSA *>(key)));
    if (tsrn_rsa_pss_restriction_is_unset(pss)) {
        // Success with nothing to write: param_der returns length 0, so the AlgorithmIdentifier
        // holds the object identifier alone. That differs from the NULL of plain RSA, which takes
        // two bytes.
        out->kind = V_ASN1_UNDEF;
        return 1;
    }
    // Measure first, then write into a buffer of exactly that size.
    WPACKET pkt;
    size_t len = 0;
    // The first pass runs the same writer without a buffer to learn the length. A length of 0
    // counts as failure, since a SEQUENCE has at least its tag and length octets.
    if (!WPACKET_init_measure_der(&pkt) || !tsrn_DER_w_RSASSA_PSS_params(&pkt, -1, pss)
        || !WPACKET_get_total_written(&pkt, &len) || !WPACKET_finish(&pkt) || len == 0)
        return 0;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(len));
    size_t written = 0;
    // The second pass must produce exactly the measured size, because all len bytes of buf are
    // handed on as the parameters; a shorter result would pass on bytes that were not written.
    if (buf == nullptr || !WPACKET_init_der(&pkt, buf, len)
        || !tsrn_DER_w_RSASSA_PSS_params(&pkt, -1, pss)
        || !WPACKET_get_total_written(&pkt, &written) || !WPACKET_finish(&pkt)
        || written != len) {
        TSRN_free(buf);
        return 0;
    }
    ASN1_STRING *str = ASN1_STRING_new();
    if (str == nullptr) {
        TSRN_free(buf);
        return 0;
    }
    // The string takes over buf here, so buf must not be freed separately from now on.
    ASN1_STRING_set0(str, buf, static_cast<int>(len));
    out->kind = V_ASN1_SEQUENCE;
    out->value = str;
    return 1;
}

// Serves both RSA key types. The result becomes the content of the OCTET STRING in PrivateKeyInfo.
// As with the other priv hooks, callers pass a null *out, own the buffer that comes back, wipe it
// on release and treat a length of 0 or less as failure.
int rsa_priv(const void *key, unsigned char **out, Key2AnyCtx *)
{
    return RSA_private_key_to_der(static_cast<const RSA *>(key), out);
}

int rsa_pub(const void *key, unsigned char **out, Key2AnyCtx *)
{
    return RSA_public_key_to_der(static_cast<const RSA *>(key), out);
}

// The same encoding as rsa_priv in the signature TsPart::der needs: the last argument is the
// untyped encoder context. This and the other _ts functions ignore it, so context settings such as
// save_parameters do not change their DER.
int rsa_priv_ts(const void *key, unsigned char **out, void *)
{
    return RSA_private_key_to_der(static_cast<const RSA *>(key), out);
}

int rsa_pub_ts(const void *key, unsigned char **out, void *)
{
    return RSA_public_key_to_der(static_cast<const RSA *>(key), out);
}

// ---- DH, DHX and DSA ----

bool is_dhx(const void *key)
{
    return DH_query_flags(static_cast<const DH *>(key), DH_FLAG_TYPE_DHX) != 0;
}

// DH and X9.42 DH keys share one C type, so the flag is all that tells them apart. A key passes
// either this check or dhx_check, not both, and that holds for the parameter-only structures too.
int dh_check(const void *key)
{
    return !is_dhx(key);
}

int dhx_check(const void *key)
{
    return is_dhx(key);
}

// Wraps DER produced by fn into a parameters SEQUENCE string.
template <typename K>
int der_params(const K *key, int (*fn)(const K *, unsigned char **), AlgParam *out,
               const char *func)
{
    // Must start as null so that fn allocates the buffer instead of writing through the pointer.
    unsigned char *der = nullptr;
    int len = fn(key, &der);
    // No string is made when fn fails, so a failed encoding and a failed allocation share the one
    // error branch, which releases whatever fn produced. out is left untouched there.
    ASN1_STRING *str = len > 0 ? ASN1_STRING_new() : nullptr;
    if (str == nullptr) {
        raise_in(func, ERR_R_ASN1_LIB);
        TSRN_free(der);
        return 0;
    }
    // Ownership of der moves to the string, which release_param later frees through out->value.
    ASN1_STRING_set0(str, der, len);
    out->kind = V_ASN1_SEQUENCE;
    out->value = str;
    return 1;
}

// The form follows the encoder's nid, not the key's flag. The two agree because dh_check or
// dhx_check has already passed by the time this hook runs.
int prepare_dh_params(const void *key, int nid, int, AlgParam *out)
{
    const DH *dh = static_cast<const DH *>(key);
    return der_params(dh, nid == NID_dhpublicnumber ? DH_x942_params_to_der : DH_params_to_der,
                      out, "prepare_dh_params");
}

// The one parameter hook that honours save_parameters, which key2any_newctx sets to 1 and the
// "save-parameters" setting can change.
int encode_dsa_params(const void *key, int, int save_parameters, AlgParam *out)
{
    const DSA *dsa = static_cast<const DSA *>(key);
    // A key lacking p, q or g is still encoded, with the parameters field left out, instead of
    // being refused. The reader must then get the domain parameters from elsewhere.
    if (save_parameters == 0 || DSA_peek_p(dsa) == nullptr || DSA_peek_q(dsa) == nullptr
        || DSA_peek_g(dsa) == nullptr) {
        out->kind = V_ASN1_UNDEF;
        return 1;
    }
    return der_params(dsa, DSA_params_to_der, out, "encode_dsa_params");
}

// An INTEGER holding a secret or public value, or 0 with an error.
int bn_to_der(const BIGNUM *bn, unsigned char **out, const char *func, int missing_reason)
{
    // A key without the wanted half arrives here as a null number; the caller supplies the reason,
    // so the error tells a missing private value from a missing public one.
    if (bn == nullptr) {
        raise_in(func, missing_reason);
        return 0;
    }
    ASN1_INTEGER *ai = BN_to_ASN1_INTEGER(bn, nullptr);
    if (ai == nullptr) {
        raise_in(func, PROV_R_BN_ERROR);
        return 0;
    }
    // The whole INTEGER is written, tag and length included. A value of 128 becomes 02 02 00 80,
    // where the zero octet keeps the number positive. A failed encoding gives a length of 0 or
    // less, which the callers reject.
    int len = i2d_ASN1_INTEGER(ai, out);
    // The temporary copy may hold a private value, so it is wiped on release, whether or not the
    // encoding succeeded.
    ASN1_STRING_clear_free(ai);
    return len;
}

// Only the private number goes into the inner key; p and g travel in the AlgorithmIdentifier
// through prepare_dh_params. The peeked numbers still belong to the key and are not freed.
int dh_priv(const void *key, unsigned char **out, Key2AnyCtx *)
{
    const BIGNUM *pub = nullptr, *priv = nullptr;
    DH_peek_keys(static_cast<const DH *>(key), &pub, &priv);
    return bn_to_der(priv, out, "dh_pki_priv_to_der", PROV_R_NOT_A_PRIVATE_KEY);
}

int dh_pub(const void *key, unsigned char **out, Key2AnyCtx *)
{
    const BIGNUM *pub = nullptr, *priv = nullptr;
    DH_peek_keys(static_cast<const DH *>(key), &pub, &priv);
    return bn_to_der(pub, out, "dh_spki_pub_to_der", PROV_R_NOT_A_PUBLIC_KEY);
}

int dsa_priv(const void *key, unsigned char **out, Key2AnyCtx *)
{
    return bn_to_der(DSA_peek_priv_key(static_cast<const DSA *>(key)), out,
                     "dsa_pki_priv_to_der", PROV_R_NOT_A_PRIVATE_KEY);
}

int dsa_pub(const void *key, unsigned char **out, Key2AnyCtx *)
{
    return bn_to_der(DSA_peek_pub_key(static_cast<const DSA *>(key)), out,
                     "dsa_spki_pub_to_der", PROV_R_NOT_A_PUBLIC_KEY);
}

// The DH parameters in the form of the key's own X9.42 flag.
int dh_params_ts(const void *key, unsigned char **out, void *)
{
    const DH *dh = static_cast<const DH *>(key);
    // The key has to decide here, since a TsPart function is given no nid, unlike
    // prepare_dh_params.
    return is_dhx(key) ? DH_x942_params_to_der(dh, out) : DH_params_to_der(dh, out);
}

int dsa_priv_ts(const void *key, unsigned char **out, void *)
{
    return DSA_private_key_to_der(static_cast<const DSA *>(key), out);
}

int dsa_pub_ts(const void *key, unsigned char **out, void *)
{
    return DSA_public_key_to_der(static_cast<const DSA *>(key), out);
}

int dsa_params_ts(const void *key, unsigned char **out, void *)
{
    return DSA_params_to_der(static_cast<const DSA *>(key), out);
}

// ---- EC and SM2 ----

int prepare_ec_params(const void *key, int, int, AlgParam *out)
{
    const EC_KEY *ec = static_cast<const EC_KEY *>(key);
    const EC_GROUP *group = EC_KEY_get0_group(ec);
    // Without a group there is no curve to describe, and the encode fails.
    if (group == nullptr)
        return 0;
    int curve = EC_GROUP_get_curve_name(group);
    // A name is written only when the curve has one and the group asks for the named form. A named
    // curve whose flag is clear goes out with explicit parameters, like a curve without a name.
    if (curve != 0 && (EC_GROUP_get_asn1_flag(group) & EC_ENCODING_NAMED_CURVE) != 0) {
        ASN1_OBJECT *obj = OBJ_nid2obj(curve);
        if (obj == nullptr)
            return 0;
        // A curve can have a nid but no object identifier bytes. Writing it would give parameters
        // that identify no curve, so it is refused.
        if (OBJ_get_length(obj) == 0) {
            ASN1_OBJECT_free(obj);
            raise_in("prepare_ec_params", PROV_R_MISSING_OID);
            return 0;
        }
        // For P-256 the value is the identifier 06 08 2A 86 48 CE 3D 03 01 07, so param_der
        // returns 10.
        out->kind = V_ASN1_OBJECT;
        out->value = obj;
        return 1;
    }
    return der_params(ec, i2d_ECParameters, out, "prepare_ec_explicit_params");
}

// The ECPrivateKey inside PrivateKeyInfo leaves the parameters to the
// AlgorithmIdentifier. The flag is set on a read-only view of the key, not
// on the key itself, which other threads may be encoding at the same time.
int ec_priv(const void *key, unsigned char **out, Key2AnyCtx *)
{
    const auto *ec = static_cast<const EC_KEY *>(key);
    // Every pointer copied below is borrowed from the key, so the view is simply dropped and must
    // not go through a key free function. Fields not copied stay zero: if i2d_ECPrivateKey comes
    // to depend on another one, it has to be added here.
    EC_KEY view{};
    view.meth = ec->meth;
    view.version = ec->version;
    view.group = ec->group;
    view.pub_key = ec->pub_key;
    view.pub_oct = ec->pub_oct;
    view.priv_key = ec->priv_key;
    // The one field that differs from the key. Adding the bit with OR keeps the key's other
    // encoding choices.
    view.enc_flag = ec->enc_flag | EC_KEY_ENC_NO_PARAMETERS;
    view.flags = ec->flags;
    view.libctx = ec->libctx;
    view.propq = ec->propq;
    return i2d_ECPrivateKey(&view, out);
}

int ec_pub(const void *key, unsigned char **out, Key2AnyCtx *)
{
    const EC_KEY *ec = static_cast<const EC_KEY *>(key);
    // Tested first so that a key with only a private half gets its own error instead of a general
    // encoding failure.
    if (EC_KEY_get0_public_key(ec) == nullptr) {
        raise_in("ec_spki_pub_to_der", PROV_R_NOT_A_PUBLIC_KEY);
        return 0;
    }
    // These are the bare point octets; keyinfo_der adds the BIT STRING around them. An
    // uncompressed P-256 point has 65 bytes: with the unused-bits octet the string takes 2 + 66 =
    // 68, the AlgorithmIdentifier 2 + 9 + 10 = 21, and the whole structure 2 + 89 = 91.
    return i2o_ECPublicKey(ec, out);
}

// Works on the key itself, without the view of ec_priv, so the key's own encoding flags decide
// whether the parameters are included. This structure has no AlgorithmIdentifier to carry them.
int ec_priv_ts(const void *key, unsigned char **out, void *)
{
    return i2d_ECPrivateKey(static_cast<const EC_KEY *>(key), out);
}

int ec_params_ts(const void *key, unsigned char **out, void *)
{
    return i2d_ECParameters(static_cast<const EC_KEY *>(key), out);
}

// ---- X25519, X448, ED25519, ED448 ----

// An OCTET STRING of the raw private key (at most 57 bytes: short length).
int ecx_priv(const void *key, unsigned char **out, Key2AnyCtx *)
{
    const ECX_KEY *ecx = static_cast<const ECX_KEY *>(key);
    if (ecx == nullptr || ecx->private_key == nullptr) {
        raise_in("ecx_pki_priv_to_der", ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Two octets for tag and length. An X25519 key of 32 bytes gives 34, starting 04 20.
    // keyinfo_der then puts its own OCTET STRING around that, so the finished PrivateKeyInfo holds
    // 04 22 04 20 and the key.
    const size_t len = 2 + ecx->key_length;
    auto *der = static_cast<unsigned char *>(TSRN_malloc(len));
    if (der == nullptr)
        return 0;
    der[0] = V_ASN1_OCTET_STRING;
    // One length octet is enough only below 128; a longer key would need the long form of the
    // length here and a larger buffer.
    der[1] = static_cast<unsigned char>(ecx->key_length);
    memcpy(der + 2, ecx->private_key, ecx->key_length);
    *out = der;
    return static_cast<int>(len);
}

int ecx_pub(const void *key, unsigned char **out, Key2AnyCtx *)
{
    const ECX_KEY *ecx = static_cast<const ECX_KEY *>(key);
    if (ecx == nullptr) {
        raise_in("ecx_spki_pub_to_der", ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The flag, not the content of public_key, tells whether a public half is present.
    if (!ecx->has_public) {
        raise_in("ecx_spki_pub_to_der", PROV_R_NOT_A_PUBLIC_KEY);
        return 0;
    }
    *out = static_cast<unsigned char *>(TSRN_memdup(ecx->public_key, ecx->key_length));
    // The raw key goes out without an inner wrapper, unlike the private one. For X25519 that is 32
    // bytes, which keyinfo_der turns into 2 + 7 + 35 = 44.
    return *out == nullptr ? 0 : static_cast<int>(ecx->key_length);
}

// ---- ML-KEM, ML-DSA, SLH-DSA ----

int ml_kem_priv(const void *key, unsigned char **out, Key2AnyCtx *ctx)
{
    // Unlike the classical key types, this one reads the context: output_formats selects the
    // private-key layout. It is null when the setting was not given or was empty, as
    // key2any_set_ctx_params stores no empty string.
    return tsrn_ml_kem_i2d_prvkey(static_cast<const ML_KEM_KEY *>(key), out, ctx->provctx,
                                  ctx->output_formats);
}

int ml_kem_pub(const void *key, unsigned char **out, Key2AnyCtx *)
{
    return tsrn_ml_kem_i2d_pubkey(static_cast<const ML_KEM_KEY *>(key), out);
}

// Takes its layout choice from the same output_formats setting as ml_kem_priv, so one setting on a
// context means whichever family the encoder is for.
int ml_dsa_priv(const void *key, unsigned char **out, Key2AnyCtx *ctx)
{
    return tsrn_ml_dsa_i2d_prvkey(static_cast<const ML_DSA_KEY *>(key), out, ctx->provctx,
                                  ctx->output_formats);
}

int ml_dsa_pub(const void *key, unsigned char **out, Key2AnyCtx *)
{
    return tsrn_ml_dsa_i2d_pubkey(static_cast<const ML_DSA_KEY *>(key), out);
}

int slh_dsa_priv(const void *key, unsigned char **out, Key2AnyCtx *)
{
    const SLH_DSA_KEY *slh = static_cast<const SLH_DSA_KEY *>(key);
    // A null key and a key without a private half end in the same error below.
    const uint8_t *priv = slh == nullptr ? nullptr : tsrn_slh_dsa_key_get_priv(slh);
    if (priv == nullptr) {
        raise_in("slh_dsa_pki_priv_to_der", ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    size_t len = tsrn_slh_dsa_key_get_priv_len(slh);
    // The raw key bytes are the whole inner key, with no DER around them. With a null out only the
    // length is returned.
    if (out != nullptr
        && (*out = static_cast<unsigned char *>(TSRN_memdup(priv, len))) == nullptr)
        return 0;
    return static_cast<int>(len);
}

int slh_dsa_pub(const void *key, unsigned char **out, Key2AnyCtx *)
{
    const SLH_DSA_KEY *slh = static_cast<const SLH_DSA_KEY *>(key);
    if (slh == nullptr) {
        raise_in("slh_dsa_spki_pub_to_der", ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const uint8_t *pub = tsrn_slh_dsa_key_get_pub(slh);
    // No error is recorded at this point; write_spki sees the 0 and records its own.
    if (pub == nullptr)
        return 0;
    size_t len = tsrn_slh_dsa_key_get_pub_len(slh);
    *out = static_cast<unsigned char *>(TSRN_memdup(pub, len));
    return *out == nullptr ? 0 : static_cast<int>(len);
}

// ---- Key types ----

constexpr KeyType kt_rsa{NID_rsaEncryption, tsrn_rsa_keymgmt_functions, rsa_check,
                         rsa_params,        rsa_priv,                   rsa_pub};
// Shares every encoding hook with kt_rsa. The identifier, the key management table and the check
// are what differ.
constexpr KeyType kt_rsapss{NID_RSASSA_PSS, tsrn_rsapss_keymgmt_functions, rsapss_check,
                            rsa_params,     rsa_priv,                      rsa_pub};
constexpr KeyType kt_dh{NID_dhKeyAgreement, tsrn_dh_keymgmt_functions, dh_check,
                        prepare_dh_params,  dh_priv,                   dh_pub};
// The nid does double duty: it is written as the algorithm and it makes prepare_dh_params choose
// the X9.42 form.
constexpr KeyType kt_dhx{NID_dhpublicnumber, tsrn_dhx_keymgmt_functions, dhx_check,
                         prepare_dh_params,  dh_priv,                    dh_pub};
// The null check means key2any_encode accepts any key object that reaches it, so the caller must
// pass one of the right C type; the hooks cast without looking.
constexpr KeyType kt_dsa{NID_DSA,  tsrn_dsa_keymgmt_functions, nullptr, encode_dsa_params,
                         dsa_priv, dsa_pub};
constexpr KeyType kt_ec{NID_id_ecPublicKey, tsrn_ec_keymgmt_functions, nullptr,
                        prepare_ec_params,  ec_priv,                   ec_pub};
// Carries the same identifier as kt_ec, so in the output only the curve in the parameters marks an
// SM2 key. The key management table differs, so imported keys are built as SM2 keys.
constexpr KeyType kt_sm2{NID_id_ecPublicKey, tsrn_sm2_keymgmt_functions, nullptr,
                         prepare_ec_params,  ec_priv,                    ec_pub};

// For key types whose identifier says everything: with a null params hook key_params succeeds and
// the AlgorithmIdentifier has no parameters field. The word kt is pasted into both the constant's
// name and the key management table's name, so it must match that table's spelling.
#define TSRN_K2A_PLAIN_TYPE(kt, nid, priv, pub) \
    constexpr KeyType kt_##kt{nid, tsrn_##kt##_keymgmt_functions, nullptr, nullptr, priv, pub};

TSRN_K2A_PLAIN_TYPE(x25519, NID_X25519, ecx_priv, ecx_pub)
TSRN_K2A_PLAIN_TYPE(x448, NID_X448, ecx_priv, ecx_pub)
TSRN_K2A_PLAIN_TYPE(ed25519, NID_ED25519, ecx_priv, ecx_pub)
TSRN_K2A_PLAIN_TYPE(ed448, NID_ED448, ecx_priv, ecx_pub)
TSRN_K2A_PLAIN_TYPE(ml_kem_512, NID_id_alg_ml_kem_512, ml_kem_priv, ml_kem_pub)
TSRN_K2A_PLAIN_TYPE(ml_kem_768, NID_id_alg_ml_kem_768, ml_kem_priv, ml_kem_pub)
TSRN_K2A_PLAIN_TYPE(ml_kem_1024, NID_id_alg_ml_kem_1024, ml_kem_priv, ml_kem_pub)
TSRN_K2A_PLAIN_TYPE(ml_dsa_44, NID_id_ml_dsa_44, ml_dsa_priv, ml_dsa_pub)
TSRN_K2A_PLAIN_TYPE(ml_dsa_65, NID_id_ml_dsa_65, ml_dsa_priv, ml_dsa_pub)
TSRN_K2A_PLAIN_TYPE(ml_dsa_87, NID_id_ml_dsa_87, ml_dsa_priv, ml_dsa_pub)
TSRN_K2A_PLAIN_TYPE(slh_dsa_sha2_128s, NID_id_slh_dsa_sha2_128s, slh_dsa_priv, slh_dsa_pub)
TSRN_K2A_PLAIN_TYPE(slh_dsa_sha2_128f, NID_id_slh_dsa_sha2_128f, slh_dsa_priv, slh_dsa_pub)
TSRN_K2A_PLAIN_TYPE(slh_dsa_sha2_192s, NID_id_slh_dsa_sha2_192s, slh_dsa_priv, slh_dsa_pub)
TSRN_K2A_PLAIN_TYPE(slh_dsa_sha2_192f, NID_id_slh_dsa_sha2_192f, slh_dsa_priv, slh_dsa_pub)
TSRN_K2A_PLAIN_TYPE(slh_dsa_sha2_256s, NID_id_slh_dsa_sha2_256s, slh_dsa_priv, slh_dsa_pub)
TSRN_K2A_PLAIN_TYPE(slh_dsa_sha2_256f, NID_id_slh_dsa_sha2_256f, slh_dsa_priv, slh_dsa_pub)
TSRN_K2A_PLAIN_TYPE(slh_dsa_shake_128s, NID_id_slh_dsa_shake_128s, slh_dsa_priv, slh_dsa_pub)
TSRN_K2A_PLAIN_TYPE(slh_dsa_shake_128f, NID_id_slh_dsa_shake_128f, slh_dsa_priv, slh_dsa_pub)
TSRN_K2A_PLAIN_TYPE(slh_dsa_shake_192s, NID_id_slh_dsa_shake_192s, slh_dsa_priv, slh_dsa_pub)
TSRN_K2A_PLAIN_TYPE(slh_dsa_shake_192f, NID_id_slh_dsa_shake_192f, slh_dsa_priv, slh_dsa_pub)
TSRN_K2A_PLAIN_TYPE(slh_dsa_shake_256s, NID_id_slh_dsa_shake_256s, slh_dsa_priv, slh_dsa_pub)
TSRN_K2A_PLAIN_TYPE(slh_dsa_shake_256f, NID_id_slh_dsa_shake_256f, slh_dsa_priv, slh_dsa_pub)

// ---- Type-specific structures ----

constexpr TypeSpecific ts_rsa{{rsa_priv_ts, "RSA PRIVATE KEY"},
                              {rsa_pub_ts, "RSA PUBLIC KEY"},
                              {nullptr, nullptr}};
// Uses the same DER functions as ts_rsa; only the PEM labels differ, so the PSS restriction shows
// up in neither form.
constexpr TypeSpecific ts_rsapss{{rsa_priv_ts, "RSA-PSS PRIVATE KEY"},
                                 {rsa_pub_ts, "RSA-PSS PUBLIC KEY"},
                                 {nullptr, nullptr}};
// The null entries make key2any_supports refuse those parts. In chosen_part a selection of private
// key and parameters therefore skips the private part and writes the parameters, while one of the
// private key alone is refused.
constexpr TypeSpecific ts_dh{{nullptr, nullptr}, {nullptr, nullptr},
                             {dh_params_ts, "DH PARAMETERS"}};
constexpr TypeSpecific ts_dhx{{nullptr, nullptr}, {nullptr, nullptr},
                              {dh_params_ts, "X9.42 DH PARAMETERS"}};
// With all three parts present, chosen_part takes the first one selected in the order private,
// public, parameters.
constexpr TypeSpecific ts_dsa{{dsa_priv_ts, "DSA PRIVATE KEY"},
                              {dsa_pub_ts, "DSA PUBLIC KEY"},
                              {dsa_params_ts, "DSA PARAMETERS"}};
// There is no public part, so a selection of the public key alone is refused; SubjectPublicKeyInfo
// is the form for that.
constexpr TypeSpecific ts_ec{{ec_priv_ts, "EC PRIVATE KEY"}, {nullptr, nullptr},
                             {ec_params_ts, "EC PARAMETERS"}};
constexpr TypeSpecific ts_sm2{{ec_priv_ts, "SM2 PRIVATE KEY"}, {nullptr, nullptr},
                              {ec_params_ts, "SM2 PARAMETERS"}};

// TSRN_K2A_ENCODER pastes its out word onto kPem_, so these two names must keep matching the words
// der and pem that also end the table names.
constexpr bool kPem_der = false;
constexpr bool kPem_pem = true;

}  // namespace
}  // namespace tsrn_enc

// One encoder: its description and its dispatch table
// tsrn_<type>_to_<structure word>_<der|pem>_encoder_functions.
#define TSRN_K2A_ENCODER(kt, word, out, structure, ts)                                          \
    namespace tsrn_enc {                                                                        \
    namespace {                                                                                 \
    constexpr EncoderDesc d_##kt##_##word##_##out{#kt "_to_" #word "_" #out "_encode", &kt_##kt, \
                                                  structure, kPem_##out, ts};                   \
    }                                                                                           \
    }                                                                                           \
    extern const TSRN_DISPATCH_ENTRY tsrn_##kt##_to_##word##_##out##_encoder_functions[] = {   \
        TSRN_K2A_DISPATCH(tsrn_enc::d_##kt##_##word##_##out, tsrn_enc::kt_##kt)};

// The six PKCS#8 and SubjectPublicKeyInfo encoders of a key type.
#define TSRN_K2A_STRUCTS(kt)                                                                  \
    TSRN_K2A_ENCODER(kt, EncryptedPrivateKeyInfo, der, tsrn_enc::kEncryptedPrivateKeyInfo,   \
                     nullptr)                                                                 \
    TSRN_K2A_ENCODER(kt, EncryptedPrivateKeyInfo, pem, tsrn_enc::kEncryptedPrivateKeyInfo,   \
                     nullptr)                                                                 \
    TSRN_K2A_ENCODER(kt, PrivateKeyInfo, der, tsrn_enc::kPrivateKeyInfo, nullptr)             \
    TSRN_K2A_ENCODER(kt, PrivateKeyInfo, pem, tsrn_enc::kPrivateKeyInfo, nullptr)             \
    TSRN_K2A_ENCODER(kt, SubjectPublicKeyInfo, der, tsrn_enc::kSubjectPublicKeyInfo, nullptr) \
    TSRN_K2A_ENCODER(kt, SubjectPublicKeyInfo, pem, tsrn_enc::kSubjectPublicKeyInfo, nullptr)

// A type-specific encoder in DER and PEM.
#define TSRN_K2A_TS(kt, word, ts)                                                  \
    TSRN_K2A_ENCODER(kt, word, der, tsrn_enc::kTypeSpecific, &tsrn_enc::ts)        \
    TSRN_K2A_ENCODER(kt, word, pem, tsrn_enc::kTypeSpecific, &tsrn_enc::ts)

// Each line defines six externally visible tables. This one yields, among others,
// tsrn_rsa_to_PrivateKeyInfo_der_encoder_functions, whose argument errors are recorded under
// rsa_to_PrivateKeyInfo_der_encode. The word given must have a matching kt_ constant above.
TSRN_K2A_STRUCTS(rsa)
TSRN_K2A_STRUCTS(rsapss)
TSRN_K2A_STRUCTS(dh)
TSRN_K2A_STRUCTS(dhx)
TSRN_K2A_STRUCTS(dsa)
TSRN_K2A_STRUCTS(ec)
TSRN_K2A_STRUCTS(sm2)
TSRN_K2A_STRUCTS(x25519)
TSRN_K2A_STRUCTS(x448)
TSRN_K2A_STRUCTS(ed25519)
TSRN_K2A_STRUCTS(ed448)
TSRN_K2A_STRUCTS(ml_kem_512)
TSRN_K2A_STRUCTS(ml_kem_768)
TSRN_K2A_STRUCTS(ml_kem_1024)
TSRN_K2A_STRUCTS(ml_dsa_44)
TSRN_K2A_STRUCTS(ml_dsa_65)
TSRN_K2A_STRUCTS(ml_dsa_87)
TSRN_K2A_STRUCTS(slh_dsa_sha2_128s)
TSRN_K2A_STRUCTS(slh_dsa_sha2_128f)
TSRN_K2A_STRUCTS(slh_dsa_sha2_192s)
TSRN_K2A_STRUCTS(slh_dsa_sha2_192f)
TSRN_K2A_STRUCTS(slh_dsa_sha2_256s)
TSRN_K2A_STRUCTS(slh_dsa_sha2_256f)
TSRN_K2A_STRUCTS(slh_dsa_shake_128s)
TSRN_K2A_STRUCTS(slh_dsa_shake_128f)
TSRN_K2A_STRUCTS(slh_dsa_shake_192s)
TSRN_K2A_STRUCTS(slh_dsa_shake_192f)
TSRN_K2A_STRUCTS(slh_dsa_shake_256s)
TSRN_K2A_STRUCTS(slh_dsa_shake_256f)

TSRN_K2A_TS(rsa, type_specific_keypair, ts_rsa)
TSRN_K2A_TS(rsa, RSA, ts_rsa)
TSRN_K2A_TS(rsa, PKCS1, ts_rsa)
TSRN_K2A_TS(rsapss, PKCS1, ts_rsapss)
TSRN_K2A_TS(dh, type_specific_params, ts_dh)
TSRN_K2A_TS(dh, DH, ts_dh)
TSRN_K2A_TS(dh, PKCS3, ts_dh)
TSRN_K2A_TS(dhx, type_specific_params, ts_dhx)
TSRN_K2A_TS(dhx, DHX, ts_dhx)
TSRN_K2A_TS(dhx, X9_42, ts_dhx)
TSRN_K2A_TS(dsa, type_specific, ts_dsa)
TSRN_K2A_TS(dsa, DSA, ts_dsa)
TSRN_K2A_TS(ec, type_specific_no_pub, ts_ec)
TSRN_K2A_TS(ec, EC, ts_ec)
TSRN_K2A_TS(ec, X9_62, ts_ec)
TSRN_K2A_TS(sm2, type_specific_no_pub, ts_sm2)
