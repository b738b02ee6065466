// The DER form of elliptic-curve private keys (RFC 5915 ECPrivateKey, with
// or without its parameters) and the keys of AlgorithmIdentifiers and
// PKCS#8 records; the parameter forms are in ec_asn1.cc.
#include <cstddef>
#include <cstring>

#include "crypto/ec.h"
#include "crypto/ec_asn1.h"
#include "ec_local.h"
#include "internal/obj_nids.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"

namespace {

// The longest octet string the DER writer takes.
constexpr long kEcKeyMaxLen = 0x7fffffffL;

// The private key record, its secret octets wiped before they are freed.
void ec_privatekey_free(EC_PRIVATEKEY *priv)
{
    if (priv == nullptr)
        return;
    // The record still owns these octets, so the wipe has to come before ASN1_item_free gives the
    // memory back. A record whose decoding or filling stopped early may have no octet string, or
    // one without data, hence both tests.
    if (priv->privateKey != nullptr && priv->privateKey->data != nullptr)
        TESSARN_wipe(priv->privateKey->data, size_t(priv->privateKey->length));
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(priv), EC_PRIVATEKEY_it());
}

}  // namespace

extern "C" {

// ---- Private keys ----

// Decodes into a key of its own and moves the result into the caller's key
// only when everything succeeded, so that a refused encoding leaves the
// caller's key as it was.
EC_KEY *d2i_ECPrivateKey(EC_KEY **key, const unsigned char **in, long len)
{
    if (in == nullptr || *in == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // The decoder advances this copy; *in moves past the encoding only on the two successful
    // returns, so after a failure the caller can read the same bytes again.
    const unsigned char *p = *in;
    EC_PRIVATEKEY *priv = reinterpret_cast<EC_PRIVATEKEY *>(
        ASN1_item_d2i(nullptr, &p, len, EC_PRIVATEKEY_it()));
    if (priv == nullptr)
        return nullptr;
    EC_KEY *caller = key != nullptr ? *key : nullptr;
    EC_KEY *tmp = caller != nullptr ? EC_KEY_new_ex(caller->libctx, caller->propq) : EC_KEY_new();
    bool ok = false;
    if (tmp == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    // Parameters in the encoding win over the caller's group. With neither of them no group is
    // set, and the check after this block refuses the key.
    if (priv->parameters != nullptr) {
        // A named curve's parameters give the built-in curve's shared group
        // when there is one (the group made here records no context either).
        const EC_GROUP *shared =
            priv->parameters->type == ECPKPARAMETERS_TYPE_NAMED
                ? tsrn_ec_group_shared_by_curve_name(
                      nullptr, nullptr, OBJ_obj2nid(priv->parameters->value.named_curve))
                : nullptr;
        tmp->group = shared != nullptr ? const_cast<EC_GROUP *>(shared)
                                       : EC_GROUP_new_from_ecpkparameters(priv->parameters);
        // An explicit encoding never takes the shared group above, so this flag is written to a
        // group that belongs to tmp alone and not to one that other keys use.
        if (tmp->group != nullptr && priv->parameters->type == ECPKPARAMETERS_TYPE_EXPLICIT)
            tmp->group->decoded_from_explicit_params = 1;
    } else if (caller != nullptr && caller->group != nullptr) {
        // A shared group is referred to by both keys; any other is duplicated. Passing on the
        // caller's own pointer would make the swap at the end exchange equal pointers, and freeing
        // tmp would then release the group the caller's key still uses.
        tmp->group = caller->group->shared ? caller->group : EC_GROUP_dup(caller->group);
    }
    if (tmp->group == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    if (!tsrn_ec::group_is_builtin_curve(tmp->group))
        goto done;
    tmp->version = priv->version;
    if (priv->privateKey == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_MISSING_PRIVATE_KEY);
        goto done;
    }
    if (!EC_KEY_oct2priv(tmp, priv->privateKey->data, size_t(priv->privateKey->length))) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    if (EC_GROUP_get_curve_name(tmp->group) == NID_SM2)
        tmp->flags |= EC_KEY_FLAG_SM2_RANGE;
    if ((tmp->pub_key = EC_POINT_new(tmp->group)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    // Without a public key in the encoding the point is computed from the private value just read,
    // which is why that value and an empty point are set up first.
    if (priv->publicKey == nullptr) {
        if (tmp->group->meth->keygenpub == nullptr || !tmp->group->meth->keygenpub(tmp)) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            goto done;
        }
        // i2d_ECPrivateKey tests this bit, so a key read without its public point is written
        // without it too, even though pub_key now holds the computed one.
        tmp->enc_flag |= EC_KEY_ENC_NO_PUBKEY;
    } else if (priv->publicKey->data == nullptr || priv->publicKey->length <= 0 ||
               !EC_KEY_oct2key(tmp, priv->publicKey->data, size_t(priv->publicKey->length),
                               nullptr)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    ok = true;
done:
    ec_privatekey_free(priv);
    if (!ok) {
        EC_KEY_free(tmp);
        return nullptr;
    }
    if (caller == nullptr) {
        tmp->dirty_cnt++;
        if (key != nullptr)
            *key = tmp;
        *in = p;
        return tmp;
    }
    // The caller's key takes the new group and values; the old ones leave
    // with the temporary key.
    EC_GROUP *g = caller->group;
    caller->group = tmp->group;
    tmp->group = g;
    EC_POINT *pub = caller->pub_key;
    caller->pub_key = tmp->pub_key;
    tmp->pub_key = pub;
    EC_PUB_OCT *kept = caller->pub_oct;
    caller->pub_oct = tmp->pub_oct;
    tmp->pub_oct = kept;
    BIGNUM *d = caller->priv_key;
    caller->priv_key = tmp->priv_key;
    tmp->priv_key = d;
    caller->version = tmp->version;
    // This line and the next add bits and clear none: the caller's other settings, such as
    // EC_KEY_ENC_NO_PARAMETERS, survive, and an EC_KEY_ENC_NO_PUBKEY bit set earlier stays set
    // even when this encoding held a public key.
    caller->enc_flag |= tmp->enc_flag & EC_KEY_ENC_NO_PUBKEY;
    caller->flags |= tmp->flags & EC_KEY_FLAG_SM2_RANGE;
    caller->dirty_cnt++;
    EC_KEY_free(tmp);
    *in = p;
    return caller;
}

namespace {

// ECPrivateKey without its parameters (as PrivateKeyInfo holds it), written
// as the template would without building the record: version, the private
// octets and, unless left out, [1] the public point. -1 when this form does
// not apply (the record is made instead), else the length or 0.
int private_key_without_parameters(const EC_KEY *key, unsigned char **out)
{
    // Private values of up to 80 octets are handled on the stack; a 521-bit order, for example,
    // needs 66. Longer ones go to the record.
    unsigned char d[80];
    const size_t d_len = EC_KEY_priv2oct(key, nullptr, 0);
    const bool with_pub = !(key->enc_flag & EC_KEY_ENC_NO_PUBKEY);
    // A length of 0 also gives -1, which leaves it to the record path to report the error. The
    // version must fit one content octet because INTEGER is signed: 127 is 7F, while 128 would
    // need 00 80.
    if (!(key->enc_flag & EC_KEY_ENC_NO_PARAMETERS) || key->version < 0 || key->version > 127
        || d_len == 0 || d_len > sizeof(d))
        return -1;
    const unsigned char *pub = nullptr;
    unsigned char *pub_owned = nullptr;
    size_t pub_len = 0;
    if (with_pub) {
        const int form = EC_KEY_get_conv_form(key);
        // The first call lends octets that are not freed here; if it has none, EC_KEY_key2buf
        // allocates a copy, and only that one is kept in pub_owned for the release at the end.
        if ((pub_len = tsrn_ec_key_pub_oct(key, form, &pub)) == 0) {
            pub_len = EC_KEY_key2buf(key, form, &pub_owned, nullptr);
            pub = pub_owned;
        }
        if (pub_len == 0 || pub_len > 1024) {
            TSRN_free(pub_owned);
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            return 0;
        }
    }
    // Sizes are worked out from the inside outwards, as each header depends on the length of its
    // content. For a 32-octet private value and a 65-octet point, octets is 2 + 32 = 34, bits 2 +
    // 66 = 68, tagged 2 + 68 = 70, content 3 + 34 + 70 = 107 and total 109. The 3 is the version's
    // tag, length and value.
    const int octets = ASN1_object_size(0, int(d_len), V_ASN1_OCTET_STRING);
    const int bits = with_pub ? ASN1_object_size(0, int(pub_len) + 1, V_ASN1_BIT_STRING) : 0;
    const int tagged = with_pub ? ASN1_object_size(1, bits, 1) : 0;
    const int content = 3 + octets + tagged;
    const int total = ASN1_object_size(1, content, V_ASN1_SEQUENCE);
    int ret = total;
    // A null out asks for the length alone. A null *out gets a new buffer and is set to its start;
    // otherwise the octets go into the caller's buffer and *out ends up just past them.
    unsigned char *p = out == nullptr ? nullptr : *out;
    if (out != nullptr && p == nullptr
        && (p = static_cast<unsigned char *>(TSRN_malloc(size_t(total)))) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        ret = 0;
    }
    if (out != nullptr && ret > 0) {
        if (EC_KEY_priv2oct(key, d, d_len) != d_len) {
            if (*out == nullptr)
                TSRN_free(p);
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            ret = 0;
        } else {
            unsigned char *start = p;
            ASN1_put_object(&p, 1, content, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
            *p++ = V_ASN1_INTEGER;
            *p++ = 1;
            *p++ = static_cast<unsigned char>(key->version);
            ASN1_put_object(&p, 0, int(d_len), V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL);
            memcpy(p, d, d_len);
            p += d_len;
            if (with_pub) {
                ASN1_put_object(&p, 1, bits, 1, V_ASN1_CONTEXT_SPECIFIC);
                // The zero octet written after this header is the bit string's count of unused
                // bits; the + 1 in both length calculations accounts for it.
                ASN1_put_object(&p, 0, int(pub_len) + 1, V_ASN1_BIT_STRING, V_ASN1_UNIVERSAL);
                *p++ = 0;
                memcpy(p, pub, pub_len);
                p += pub_len;
            }
            *out = *out == nullptr ? start : p;
        }
    }
    TESSARN_wipe(d, sizeof(d));
    TSRN_free(pub_owned);
    return ret;
}

}  // namespace

int i2d_ECPrivateKey(const EC_KEY *key, unsigned char **out)
{
    if (key == nullptr || key->group == nullptr ||
        (key->pub_key == nullptr && !(key->enc_flag & EC_KEY_ENC_NO_PUBKEY))) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // -1 falls through to the record, whereas 0 is a failure already reported and is returned as
    // it is.
    if (const int n = private_key_without_parameters(key, out); n >= 0)
        return n;
    EC_PRIVATEKEY *priv = reinterpret_cast<EC_PRIVATEKEY *>(ASN1_item_new(EC_PRIVATEKEY_it()));
    if (priv == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        return 0;
    }
    int ret = 0;
    unsigned char *d = nullptr;
    unsigned char *pub = nullptr;
    size_t pub_len = 0;
    priv->version = key->version;
    const size_t d_len = EC_KEY_priv2buf(key, &d);
    if (d_len == 0 || d_len > size_t(kEcKeyMaxLen)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    // The record's copy of the secret octets is wiped when it is freed.
    if ((priv->privateKey == nullptr && (priv->privateKey = ASN1_OCTET_STRING_new()) == nullptr) ||
        !ASN1_STRING_set1_data(priv->privateKey, d, d_len)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    // Keys with EC_KEY_ENC_NO_PARAMETERS reach this point as well when the direct writer turned
    // them down, for instance for a version of 128.
    if (!(key->enc_flag & EC_KEY_ENC_NO_PARAMETERS) &&
        (priv->parameters = EC_GROUP_get_ecpkparameters(key->group, nullptr)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    if (!(key->enc_flag & EC_KEY_ENC_NO_PUBKEY)) {
        if ((priv->publicKey = ASN1_BIT_STRING_new()) == nullptr) {
            ERR_raise(ERR_LIB_EC, ERR_R_ASN1_LIB);
            goto done;
        }
        pub_len = EC_KEY_key2buf(key, EC_KEY_get_conv_form(key), &pub, nullptr);
        if (pub_len == 0 || pub_len > size_t(kEcKeyMaxLen) ||
            !ASN1_BIT_STRING_set1(priv->publicKey, pub, pub_len, 0)) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            goto done;
        }
    }
    if ((ret = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(priv), out,
                             EC_PRIVATEKEY_it())) <= 0) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        ret = 0;
    }
done:
    if (d != nullptr)
        TSRN_clear_free(d, d_len);
    TSRN_free(pub);
    ec_privatekey_free(priv);
    return ret;
}

// ---- Keys from AlgorithmIdentifiers and PKCS#8 ----

EC_KEY *tsrn_ec_key_param_from_x509_algor(const X509_ALGOR *alg, TSRN_LIB_CTX *libctx,
                                          const char *propq)
{
    EC_KEY *key = EC_KEY_new_ex(libctx, propq);
    if (key == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        return nullptr;
    }
    // A missing identifier or parameter becomes V_ASN1_UNDEF, which matches neither branch and
    // ends in the decode error at the bottom, as does a SEQUENCE without a value.
    const ASN1_TYPE *param = alg != nullptr ? alg->parameter : nullptr;
    const int type = param != nullptr ? param->type : V_ASN1_UNDEF;
    if (type == V_ASN1_SEQUENCE && param->value.sequence != nullptr) {
        const unsigned char *p = param->value.sequence->data;
        if (d2i_ECParameters(&key, &p, param->value.sequence->length) == nullptr) {
            ERR_raise(ERR_LIB_EC, EC_R_DECODE_ERROR);
            EC_KEY_free(key);
            return nullptr;
        }
        return key;
    }
    if (type == V_ASN1_OBJECT) {
        const int nid = OBJ_obj2nid(param->value.object);
        if (const EC_GROUP *shared = tsrn_ec_group_shared_by_curve_name(libctx, propq, nid)) {
            if (EC_KEY_set_group(key, shared))
                return key;
            EC_KEY_free(key);
            return nullptr;
        }
        EC_GROUP *group = EC_GROUP_new_by_curve_name_ex(libctx, propq, nid);
        if (group != nullptr) {
            EC_GROUP_set_asn1_flag(group, EC_ENCODING_NAMED_CURVE);
            const int ok = EC_KEY_set_group(key, group);
            // The key does not take over this reference, so the group is released whether or not
            // it was set.
            EC_GROUP_free(group);
            if (ok)
                return key;
        }
        EC_KEY_free(key);
        return nullptr;
    }
    ERR_raise(ERR_LIB_EC, EC_R_DECODE_ERROR);
    EC_KEY_free(key);
    return nullptr;
}

EC_KEY *tsrn_ec_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8info, TSRN_LIB_CTX *libctx,
                               const char *propq)
{
    const unsigned char *p = nullptr;
    int len = 0;
    const X509_ALGOR *alg = nullptr;
    if (p8info == nullptr || !PKCS8_pkey_get0(nullptr, &p, &len, &alg, p8info))
        return nullptr;
    EC_KEY *key = tsrn_ec_key_param_from_x509_algor(alg, libctx, propq);
    if (key == nullptr)
        return nullptr;
    // The algorithm's parameters have already given key its group, which an ECPrivateKey without
    // parameters relies on. d2i_ECPrivateKey leaves key as it was on failure, so it is still to be
    // freed here.
    EC_KEY *into = key;
    if (d2i_ECPrivateKey(&into, &p, len) == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_DECODE_ERROR);
        EC_KEY_free(key);
        return nullptr;
    }
    return key;
}

int tsrn_algor_names_sm2_curve(const X509_ALGOR *alg)
{
    const ASN1_TYPE *param = alg != nullptr ? alg->parameter : nullptr;
    if (param == nullptr)
        return 0;
    if (param->type == V_ASN1_OBJECT)
        return OBJ_obj2nid(param->value.object) == NID_SM2;
    if (param->type != V_ASN1_SEQUENCE || param->value.sequence == nullptr)
        return 0;
    const unsigned char *p = param->value.sequence->data;
    // Parameters given as a SEQUENCE have to be decoded to learn the curve. Ones that do not
    // decode give 0, the same answer as another curve.
    EC_GROUP *group = d2i_ECPKParameters(nullptr, &p, param->value.sequence->length);
    const int is_sm2 = group != nullptr && EC_GROUP_get_curve_name(group) == NID_SM2;
    EC_GROUP_free(group);
    return is_sm2;
}

}  // extern "C"
