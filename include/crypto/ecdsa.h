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

#ifdef __cplusplus
}
#endif
#endif
