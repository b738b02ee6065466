/*
 * The key record of X25519, X448, Ed25519 and Ed448: lifetime, copying by
 * selection, import from parameters, building from raw key bytes, public
 * key derivation and the X25519/X448 shared secret.
 */
#ifndef TESSARN_CRYPTO_ECX_H
#define TESSARN_CRYPTO_ECX_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/params.h>
#include <tessarn/types.h>
#include <tessarn/x509.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ECX_KIND_X25519 = 0,
    ECX_KIND_X448 = 1,
    ECX_KIND_ED25519 = 2,
    ECX_KIND_ED448 = 3
} ECX_KEY_KIND;

#define X25519_KEYLEN 32
#define X448_KEYLEN 56
#define ED25519_KEYLEN 32
#define ED448_KEYLEN 57
#define ECX_MAX_KEYLEN 57

#define ECX_LOAD_PUBLIC 0
#define ECX_LOAD_PRIVATE 1

typedef struct ecx_key_st {
    TSRN_LIB_CTX *libctx;
    char *propq;
    unsigned int has_public : 1;
    uint8_t public_key[ECX_MAX_KEYLEN];
    uint8_t *private_key;
    size_t key_length;
    ECX_KEY_KIND kind;
    int refcount; /* changed only by atomic add */
} ECX_KEY;

ECX_KEY *tsrn_ecx_key_new(TSRN_LIB_CTX *libctx, ECX_KEY_KIND kind, int has_public,
                          const char *propq);
int tsrn_ecx_key_up_ref(ECX_KEY *key);
void tsrn_ecx_key_free(ECX_KEY *key);
/* A zero-filled private-key buffer of key_length bytes from the secure heap,
 * stored in the key (an existing buffer is not freed). */
uint8_t *tsrn_ecx_key_allocate_privkey(ECX_KEY *key);
/* selection: 0x01 private key, 0x02 public key. */
ECX_KEY *tsrn_ecx_key_dup(const ECX_KEY *key, int selection);
/* Fills the key from its "pub" and "priv" parameters. A private key lands
 * on the secure heap; a public key given with it must be the one derived
 * from it. On failure the key is left as it was. */
int tsrn_ecx_key_fromdata(ECX_KEY *key, const TSRN_PARAM *param_pub, const TSRN_PARAM *param_priv,
                          int include_private);
int tsrn_ecx_public_from_private(ECX_KEY *key);
/* A key from raw key bytes, of the type named by the identifier (which must
 * carry no parameter) or by nid (0: take it from the identifier; both given:
 * they must agree). Only 1034, 1035, 1087 and 1088 are taken, each at its
 * own length; anything else is an invalid encoding. mode: ECX_LOAD_PUBLIC or
 * ECX_LOAD_PRIVATE (the public key is then derived). */
ECX_KEY *tsrn_ecx_key_op(const X509_ALGOR *palg, const uint8_t *data, int len, int nid, int mode,
                         TSRN_LIB_CTX *libctx, const char *propq);
/* An RFC 8410 private key (CurvePrivateKey in PKCS#8). A public key carried
 * beside it must be the one derived from the private key. */
ECX_KEY *tsrn_ecx_key_load_pkcs8(const PKCS8_PRIV_KEY_INFO *p8inf, TSRN_LIB_CTX *libctx,
                                 const char *propq);
/* X25519 (keylen 32) or X448 (keylen 56) shared secret; out NULL is a size
 * query. */
int tsrn_ecx_compute_key(const ECX_KEY *peer, const ECX_KEY *priv, size_t keylen,
                         unsigned char *out, size_t *outlen, size_t outsize);

/* ---- DHKEM (RFC 9180) private keys from input keying material ---- */
/* The key_length private bytes of an X25519 or X448 key derived from ikm
 * into privout; 1 on success, 0 on failure. */
int tsrn_ecx_dhkem_derive_private(const ECX_KEY *key, unsigned char *privout,
                                  const unsigned char *ikm, size_t ikmlen);

#ifdef __cplusplus
}
#endif

#endif
