/* Layout of the finite-field parameter record and of a named group. */
#ifndef TESSARN_CRYPTO_FFC_H
#define TESSARN_CRYPTO_FFC_H

#include <tessarn/ffc.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ffc_params_st {
    BIGNUM *p, *q, *g, *j;
    unsigned char *seed;
    size_t seed_length;
    int pcounter;
    int group_uid; /* named group these numbers equal; 0 none (kept by the DH layer) */
    int gindex;    /* -1: the generator is unverifiable */
    int hindex;
    unsigned int flags;
    char *digest;     /* owned copy, or NULL */
    char *properties; /* owned copy, or NULL */
    int private_bits;
};

struct ffc_named_group_st {
    const char *name;
    int uid;
    int bits;
    int private_bits;
    const BIGNUM *p, *q, *g;
};

#ifdef __cplusplus
}
#endif
#endif
