/* Layout of the ECDSA signature value. */
#ifndef TESSARN_CRYPTO_ECDSA_H
#define TESSARN_CRYPTO_ECDSA_H

#include <tessarn/ecdsa.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ecdsa_sig_st {
    BIGNUM *r;
    BIGNUM *s;
};

/* Decodes len bytes into sig (creating r and s when missing); 1 only when
 * they are exactly the canonical DER of the values. */
int tsrn_ecdsa_sig_from_canonical_der(ECDSA_SIG *sig, const unsigned char *der, int len);

#ifdef __cplusplus
}
#endif
#endif
