/*
 * ECDSA: the (r, s) signature value with its DER form, signing with random,
 * hedged or deterministic nonces, and verification.
 */
#ifndef TESSARN_ECDSA_H
#define TESSARN_ECDSA_H

#include <stddef.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>
#include <tessarn/bn.h>
#include <tessarn/ec.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares ECDSA at two levels: the ECDSA_do_ functions pass a signature as an ECDSA_SIG object,
   while the plain signing and verifying calls pass it as bytes with a length. i2d_ECDSA_SIG and
   d2i_ECDSA_SIG convert between the two forms. ECDSA_SIG is left incomplete here, so callers hold
   it by pointer and reach r and s through ECDSA_SIG_get0 and ECDSA_SIG_set0. */
typedef struct ecdsa_sig_st ECDSA_SIG;

/* ---- Signature values ---- */
TSRN_EXPORT ECDSA_SIG *ECDSA_SIG_new(void);
TSRN_EXPORT void ECDSA_SIG_free(ECDSA_SIG *sig);
TSRN_EXPORT int ECDSA_SIG_set0(ECDSA_SIG *sig, BIGNUM *r, BIGNUM *s);
TSRN_EXPORT void ECDSA_SIG_get0(const ECDSA_SIG *sig, const BIGNUM **r, const BIGNUM **s);
TSRN_EXPORT int i2d_ECDSA_SIG(const ECDSA_SIG *sig, unsigned char **out);
/* The double pointer lets the call move the caller's read position, so keep a separate pointer to
   the start of a buffer that must be freed later. */
TSRN_EXPORT ECDSA_SIG *d2i_ECDSA_SIG(ECDSA_SIG **sig, const unsigned char **in, long len);

/* ---- Signing and verification ---- */
TSRN_EXPORT int ECDSA_size(const EC_KEY *key);
TSRN_EXPORT ECDSA_SIG *ECDSA_do_sign(const unsigned char *dgst, int dlen, EC_KEY *key);
TSRN_EXPORT ECDSA_SIG *ECDSA_do_sign_ex(const unsigned char *dgst, int dlen, const BIGNUM *kinv,
                                        const BIGNUM *r, EC_KEY *key);
TSRN_EXPORT int ECDSA_sign(int type, const unsigned char *dgst, int dlen, unsigned char *sig,
                           unsigned int *siglen, EC_KEY *key);
/* kinv and r must come from the same nonce k, since s = kinv * (z + r * d) mod n. Using one pair
   for two different digests lets anyone solve for the private key d. */
TSRN_EXPORT int ECDSA_sign_ex(int type, const unsigned char *dgst, int dlen, unsigned char *sig,
                              unsigned int *siglen, const BIGNUM *kinv, const BIGNUM *r,
                              EC_KEY *key);
TSRN_EXPORT int tsrn_ecdsa_deterministic_sign(const unsigned char *dgst, int dlen,
                                              unsigned char *sig, unsigned int *siglen,
                                              EC_KEY *key, unsigned int nonce_type,
                                              const char *digestname, TSRN_LIB_CTX *libctx,
                                              const char *propq);
TSRN_EXPORT int ECDSA_do_verify(const unsigned char *dgst, int dlen, const ECDSA_SIG *sig,
                                EC_KEY *key);
TSRN_EXPORT int ECDSA_verify(int type, const unsigned char *dgst, int dlen,
                             const unsigned char *sig, int siglen, EC_KEY *key);

#ifdef __cplusplus
}
#endif
#endif
