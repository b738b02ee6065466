/*
 * SM2: the user digest Z, signatures over a message digest, the private-key
 * range check, and public-key encryption with its size queries.
 */
#ifndef TESSARN_SM2_H
#define TESSARN_SM2_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>
#include <tessarn/ec.h>
#include <tessarn/ecdsa.h>
#include <tessarn/evp.h>
#include <tessarn/sm2err.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The longest identity taken by the user digest. */
#define SM2_MAX_ID_LENGTH 8190

/* ---- Signatures ---- */
TSRN_EXPORT int tsrn_sm2_key_private_check(const EC_KEY *key);
/* Z begins with the identity's length in bits as a 16-bit number; at the longest id_len, 8190 * 8
   = 65520 still fits. No size is passed for out, so it must have room for a whole output of
   digest. */
TSRN_EXPORT int tsrn_sm2_compute_z_digest(uint8_t *out, const EVP_MD *digest, const uint8_t *id,
                                          size_t id_len, const EC_KEY *key);
/* No identity is taken here, so Z must already have been hashed in front of the message when dgst
   was made. */
TSRN_EXPORT int tsrn_sm2_internal_sign(const unsigned char *dgst, int dgstlen, unsigned char *sig,
                                       unsigned int *siglen, EC_KEY *key);
TSRN_EXPORT int tsrn_sm2_internal_verify(const unsigned char *dgst, int dgstlen,
                                         const unsigned char *sig, int sig_len, EC_KEY *key);
/* In SM2, s needs the inverse of 1 + d, so the private key d = n - 1 cannot sign: 1 + d is 0
   modulo n. */
TSRN_EXPORT ECDSA_SIG *sm2_sig_gen(const EC_KEY *key, const BIGNUM *e);
TSRN_EXPORT int sm2_sig_verify(const EC_KEY *key, const ECDSA_SIG *sig, const BIGNUM *e);

/* ---- Encryption ---- */
TSRN_EXPORT int tsrn_sm2_ciphertext_length(const EC_KEY *key, const EVP_MD *digest,
                                           size_t msg_len, size_t *ct_size);
TSRN_EXPORT int tsrn_sm2_plaintext_size(const unsigned char *ct, size_t ct_size,
                                        size_t *pt_size);
TSRN_EXPORT int tsrn_sm2_encrypt(const EC_KEY *key, const EVP_MD *digest, const uint8_t *msg,
                                 size_t msg_len, uint8_t *ciphertext_buf, size_t *ciphertext_len);
TSRN_EXPORT int tsrn_sm2_decrypt(const EC_KEY *key, const EVP_MD *digest,
                                 const uint8_t *ciphertext, size_t ciphertext_len,
                                 uint8_t *ptext_buf, size_t *ptext_len);
/* XOR with an all-zero mask would leave the message readable. For a one-byte message that happens
   about once in 256 tries. */
TSRN_EXPORT int sm2_mask_is_all_zero(const unsigned char *buf, size_t len);

#ifdef __cplusplus
}
#endif
#endif
