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

typedef struct ecdsa_sig_st ECDSA_SIG;

/* ---- Signature values ---- */
TSRN_EXPORT ECDSA_SIG *ECDSA_SIG_new(void);
TSRN_EXPORT void ECDSA_SIG_free(ECDSA_SIG *sig);
TSRN_EXPORT int ECDSA_SIG_set0(ECDSA_SIG *sig, BIGNUM *r, BIGNUM *s);
TSRN_EXPORT void ECDSA_SIG_get0(const ECDSA_SIG *sig, const BIGNUM **r, const BIGNUM **s);
TSRN_EXPORT int i2d_ECDSA_SIG(const ECDSA_SIG *sig, unsigned char **out);
TSRN_EXPORT ECDSA_SIG *d2i_ECDSA_SIG(ECDSA_SIG **sig, const unsigned char **in, long len);

#ifdef __cplusplus
}
#endif
#endif
