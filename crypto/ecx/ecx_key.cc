// The ECX key record: creation, references, the clearing free and the
// X25519/X448 shared secret.

#include <cstring>

#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/proverr.h>

#include "crypto/curve25519.h"
#include "crypto/curve448.h"
#include "crypto/ecx.h"
#include "internal/refcount.h"

namespace {

// Creates ECX key records, counts references to them and derives the X25519 or X448 shared secret
// from a private key and a peer's public key. A record starts with one reference and with the key
// length of its kind, and that length later sizes both the private buffer and its clearing. The
// private buffer does not exist until tsrn_ecx_key_allocate_privkey makes it, so derivation checks
// for it first.
size_t length_of(ECX_KEY_KIND kind)
{
    switch (kind) {
    case ECX_KIND_X25519:
        return X25519_KEYLEN;
    case ECX_KIND_X448:
        return X448_KEYLEN;
    case ECX_KIND_ED25519:
        return ED25519_KEYLEN;
    case ECX_KIND_ED448:
    default:
        return ED448_KEYLEN;
    }
}

}  // namespace

ECX_KEY *tsrn_ecx_key_new(TSRN_LIB_CTX *libctx, ECX_KEY_KIND kind, int has_public, const char *propq)
{
    ECX_KEY *key = static_cast<ECX_KEY *>(TSRN_zalloc(sizeof(*key)));
    if (key == nullptr)
        return nullptr;
    key->libctx = libctx;
    // Only the low bit is kept, so 1 and 3 both give 1, while 2 gives 0.
    key->has_public = has_public & 1;
    key->key_length = length_of(kind);
    key->kind = kind;
    key->refcount = 1;
    if (propq != nullptr) {
        key->propq = TSRN_strdup(propq);
        if (key->propq == nullptr) {
            TSRN_free(key);
            return nullptr;
        }
    }
    return key;
}

int tsrn_ecx_key_up_ref(ECX_KEY *key)
{
    return tsrn_ref_up(&key->refcount) > 1;
}

void tsrn_ecx_key_free(ECX_KEY *key)
{
    if (key == nullptr)
        return;
    if (tsrn_ref_down(&key->refcount) > 0)
        return;
    TSRN_free(key->propq);
    // The length to clear comes from the record, so key_length must not change once private_key
    // has been allocated.
    TSRN_secure_clear_free(key->private_key, key->key_length);
    TSRN_free(key);
}

uint8_t *tsrn_ecx_key_allocate_privkey(ECX_KEY *key)
{
    key->private_key = static_cast<uint8_t *>(TSRN_secure_zalloc(key->key_length));
    return key->private_key;
}

int tsrn_ecx_compute_key(const ECX_KEY *peer, const ECX_KEY *priv, size_t keylen,
                         unsigned char *out, size_t *outlen, size_t outsize)
{
    if (priv == nullptr || priv->private_key == nullptr || peer == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_KEY);
        return 0;
    }
    if (keylen != X25519_KEYLEN && keylen != X448_KEYLEN) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    // With no buffer this is a size query, answered only after the keys and the length have passed
    // the checks above.
    if (out == nullptr) {
        *outlen = keylen;
        return 1;
    }
    if (outsize < keylen) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    // The secret is formed aside so that a refused (all-zero) result never
    // reaches the caller's buffer.
    uint8_t secret[X448_KEYLEN];
    // The length check above leaves two possible values, so anything but the X25519 length means
    // X448 here.
    const int ok = keylen == X25519_KEYLEN
                       ? tsrn_x25519(secret, priv->private_key, peer->public_key)
                       : tsrn_x448(secret, priv->private_key, peer->public_key);
    if (!ok) {
        TESSARN_wipe(secret, sizeof(secret));
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_DURING_DERIVATION);
        return 0;
    }
    std::memcpy(out, secret, keylen);
    TESSARN_wipe(secret, sizeof(secret));
    *outlen = keylen;
    return 1;
}
