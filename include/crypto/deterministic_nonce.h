/* Deterministic signature nonces (RFC 6979 section 3.2) for DSA and ECDSA. */
#ifndef TESSARN_CRYPTO_DETERMINISTIC_NONCE_H
#define TESSARN_CRYPTO_DETERMINISTIC_NONCE_H

#include <stddef.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Derives the per-signature secret number into out from the order q, the private key, the message
   and a named digest, so equal inputs repeat the nonce without fresh randomness. */
int tsrn_rfc6979_generate_nonce(BIGNUM *out, const BIGNUM *q, const BIGNUM *priv,
                                const unsigned char *message, size_t message_len,
                                const char *digest_name, TSRN_LIB_CTX *libctx,
                                const char *propq);

#ifdef __cplusplus
}
#endif
#endif
