// Copies of ECX keys by selection, import from parameters, keys from raw
// bytes, and public-key derivation.

#include <cstring>

#include <tessarn/crypto.h>
#include <tessarn/ecerr.h>
#include <tessarn/err.h>
#include <tessarn/objects.h>

#include "crypto/curve25519.h"
#include "crypto/curve448.h"
#include "crypto/ecx.h"
#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"

namespace {

// The public key of a private key of this kind into out (key_length bytes).
int derive_public(const ECX_KEY *key, const uint8_t *priv, uint8_t *out)
{
    // The two Ed kinds hash the private key first, so they take the library context and property
    // query and can fail. The X kinds report no result and count as successful. A kind outside the
    // four yields 0.
    switch (key->kind) {
    case ECX_KIND_X25519:
        tsrn_x25519_public_from_private(out, priv);
        return 1;
    case ECX_KIND_X448:
        tsrn_x448_public_from_private(out, priv);
        return 1;
    case ECX_KIND_ED25519:
        return tsrn_ed25519_public_from_private(key->libctx, out, priv, key->propq);
    case ECX_KIND_ED448:
        return tsrn_ed448_public_from_private(key->libctx, out, priv, key->propq);
    }
    return 0;
}

}  // namespace

// Overwrites public_key from private_key, which must already be allocated and filled. has_public
// is not touched.
int tsrn_ecx_public_from_private(ECX_KEY *key)
{
    if (!derive_public(key, key->private_key, key->public_key)) {
        ERR_raise(ERR_LIB_EC, EC_R_FAILED_MAKING_PUBLIC_KEY);
        return 0;
    }
    return 1;
}

// Bit 0x01 of selection asks for the private half and bit 0x02 for the public half. A half that
// key lacks is left out without an error, so the copy may hold less than was asked for.
ECX_KEY *tsrn_ecx_key_dup(const ECX_KEY *key, int selection)
{
    ECX_KEY *ret = static_cast<ECX_KEY *>(TSRN_zalloc(sizeof(*ret)));
    if (ret == nullptr)
        return nullptr;
    ret->libctx = key->libctx;
    ret->key_length = key->key_length;
    ret->kind = key->kind;
    // The copy starts with one reference of its own, whatever the count in key. It shares libctx
    // but owns a duplicate of propq.
    ret->refcount = 1;
    if (key->propq != nullptr) {
        ret->propq = TSRN_strdup(key->propq);
        if (ret->propq == nullptr)
            goto err;
    }
    if ((selection & 0x02) != 0 && key->has_public) {
        std::memcpy(ret->public_key, key->public_key, sizeof(ret->public_key));
        ret->has_public = 1;
    }
    if ((selection & 0x01) != 0 && key->private_key != nullptr) {
        // The private key lives in a separate buffer, which must exist before the bytes are
        // copied; the public key is an array inside the structure.
        if (tsrn_ecx_key_allocate_privkey(ret) == nullptr) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            goto err;
        }
        std::memcpy(ret->private_key, key->private_key, ret->key_length);
    }
    return ret;
err:
    tsrn_ecx_key_free(ret);
    return nullptr;
}

// Takes a public key, a private key or both. If the public half is not given, it is derived from
// the new private key, or from the one key already holds. On failure key keeps its old contents.
int tsrn_ecx_key_fromdata(ECX_KEY *key, const TSRN_PARAM *param_pub, const TSRN_PARAM *param_priv,
                          int include_private)
{
    if (key == nullptr || (param_pub == nullptr && param_priv == nullptr))
        return 0;
    const size_t n = key->key_length;
    uint8_t pub[ECX_MAX_KEYLEN] = {0};
    uint8_t *priv = nullptr;

    // Everything is staged aside and committed only when it all holds.
    if (include_private && param_priv != nullptr) {
        priv = static_cast<uint8_t *>(TSRN_secure_zalloc(n));
        if (priv == nullptr)
            return 0;
        void *dst = priv;
        size_t used = 0;
        // The length has to match the kind exactly; a shorter string would otherwise pass as a key
        // padded with zeros.
        if (!TSRN_PARAM_get_octet_string(param_priv, &dst, n, &used) || used != n)
            goto err;
    }
    if (param_pub != nullptr) {
        void *dst = pub;
        size_t used = 0;
        if (!TSRN_PARAM_get_octet_string(param_pub, &dst, sizeof(pub), &used) || used != n)
            goto err;
        if (priv != nullptr) {
            // A pair is accepted only when the public half belongs to the
            // private half: signing with a mismatched pair reveals the key.
            uint8_t derived[ECX_MAX_KEYLEN];
            if (!derive_public(key, priv, derived)) {
                ERR_raise(ERR_LIB_EC, EC_R_FAILED_MAKING_PUBLIC_KEY);
                goto err;
            }
            if (CRYPTO_memcmp(derived, pub, n) != 0) {
                ERR_raise(ERR_LIB_EC, EC_R_INVALID_KEY);
                goto err;
            }
        }
    } else {
        if (priv == nullptr && key->private_key == nullptr)
            goto err;
        if (!derive_public(key, priv != nullptr ? priv : key->private_key, pub)) {
            ERR_raise(ERR_LIB_EC, EC_R_FAILED_MAKING_PUBLIC_KEY);
            goto err;
        }
    }
    if (priv != nullptr) {
        // The old private key is wiped and released before the pointer is replaced. From here key
        // owns the staged buffer, and no later step can fail.
        TSRN_secure_clear_free(key->private_key, n);
        key->private_key = priv;
    }
    std::memcpy(key->public_key, pub, n);
    key->has_public = 1;
    return 1;
err:
    // Reached only before the commit, so the staged private key still belongs to this function and
    // is wiped here.
    TSRN_secure_clear_free(priv, n);
    return 0;
}

// Builds a key from raw bytes. With palg the algorithm identifier decides the kind, and a nonzero
// nid must agree with it; nid 0 accepts whichever of the four kinds is named. Without palg, nid
// alone decides. The caller owns the returned key.
ECX_KEY *tsrn_ecx_key_op(const X509_ALGOR *palg, const uint8_t *data, int len, int nid, int mode,
                         TSRN_LIB_CTX *libctx, const char *propq)
{
    if (palg != nullptr) {
        const ASN1_OBJECT *obj = nullptr;
        int ptype = 0;
        X509_ALGOR_get0_fields(&obj, &ptype, nullptr, palg);
        // RFC 8410: the parameters are absent (an ASN.1 NULL is refused too).
        const int id = OBJ_obj2nid(obj);
        if (ptype != V_ASN1_UNDEF || (nid != 0 && id != nid)) {
            ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
            return nullptr;
        }
        nid = id;
    }
    ECX_KEY_KIND kind;
    int expected;
    switch (nid) {
    case NID_X25519:
        kind = ECX_KIND_X25519;
        expected = X25519_KEYLEN;
        break;
    case NID_X448:
        kind = ECX_KIND_X448;
        expected = X448_KEYLEN;
        break;
    case NID_ED25519:
        kind = ECX_KIND_ED25519;
        expected = ED25519_KEYLEN;
        break;
    case NID_ED448:
        kind = ECX_KIND_ED448;
        expected = ED448_KEYLEN;
        break;
    default:
        // Key bytes of any other algorithm are not taken for one of these.
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
        return nullptr;
    }
    // Length alone cannot tell the kinds apart, as X25519 and Ed25519 keys both have 32 bytes, so
    // this test comes after the kind is settled. It also bounds the copies below.
    if (data == nullptr || len != expected) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
        return nullptr;
    }
    ECX_KEY *key = tsrn_ecx_key_new(libctx, kind, 1, propq);
    if (key == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        return nullptr;
    }
    // Public bytes are stored as they come, with just their length checked, and the key gets no
    // private half.
    if (mode == ECX_LOAD_PUBLIC) {
        std::memcpy(key->public_key, data, (size_t)len);
        return key;
    }
    if (tsrn_ecx_key_allocate_privkey(key) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto err;
    }
    std::memcpy(key->private_key, data, (size_t)len);
    // The public half is computed rather than taken from the input, so a loaded private key comes
    // with its matching public key.
    if (!tsrn_ecx_public_from_private(key))
        goto err;
    return key;
err:
    tsrn_ecx_key_free(key);
    return nullptr;
}

// Unwraps the inner OCTET STRING, builds the key from its contents and then compares an attached
// public key, if there is one, with the derived one. The caller owns the result; null means
// failure.
ECX_KEY *tsrn_ecx_key_load_pkcs8(const PKCS8_PRIV_KEY_INFO *p8inf, TSRN_LIB_CTX *libctx,
                                 const char *propq)
{
    const unsigned char *p = nullptr;
    int plen = 0;
    const X509_ALGOR *palg = nullptr;
    if (p8inf == nullptr || !PKCS8_pkey_get0(nullptr, &p, &plen, &palg, p8inf))
        return nullptr;
    // CurvePrivateKey ::= OCTET STRING, inside the PKCS#8 privateKey octets.
    // A body that is no OCTET STRING is reported below as an invalid
    // encoding, the decoder's own error dropped.
    ERR_set_mark();
    ASN1_OCTET_STRING *oct = d2i_ASN1_OCTET_STRING(nullptr, &p, plen);
    if (oct == nullptr)
        ERR_pop_to_mark();
    else
        ERR_clear_last_mark();
    // If decoding failed, data stays null and tsrn_ecx_key_op refuses it, so that case needs no
    // error path here.
    const uint8_t *data = nullptr;
    int len = 0;
    if (oct != nullptr) {
        data = oct->data;
        len = oct->length;
    }
    ECX_KEY *key = tsrn_ecx_key_op(palg, data, len, 0, ECX_LOAD_PRIVATE, libctx, propq);
    if (oct != nullptr) {
        // The decoded string is a second copy of the private key, so it is wiped before release,
        // whether or not a key was built from it.
        TESSARN_wipe(oct->data, (size_t)oct->length);
        ASN1_OCTET_STRING_free(oct);
    }
    // A public key carried beside the private key (RFC 5958) must be its
    // own: a pair that does not match is refused.
    const ASN1_BIT_STRING *kpub = p8inf->kpub;
    // The length is compared first, so that CRYPTO_memcmp does not read past a short bit string.
    // The flag test refuses strings with unused bits in the last byte, as a public key consists of
    // whole bytes.
    if (key != nullptr && kpub != nullptr &&
        ((size_t)kpub->length != key->key_length ||
         ((kpub->flags & ASN1_STRING_FLAG_BITS_LEFT) != 0 && (kpub->flags & 7) != 0) ||
         CRYPTO_memcmp(kpub->data, key->public_key, key->key_length) != 0)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_KEY);
        tsrn_ecx_key_free(key);
        return nullptr;
    }
    return key;
}
