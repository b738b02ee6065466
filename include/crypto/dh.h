/* Layout of the DH key and of its operations table. */
#ifndef TESSARN_CRYPTO_DH_H
#define TESSARN_CRYPTO_DH_H

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/dh.h>
#include <tessarn/libctx.h>

#include "crypto/ffc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct dh_operations_st {
    const char *name;
    int (*keygen)(DH *dh);
    int (*compute_secret)(unsigned char *key, const BIGNUM *pub_key, DH *dh);
    int (*mod_exp)(const DH *dh, BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                   BN_CTX *ctx, BN_MONTGOMERY_CTX *mont);
    int (*init)(DH *dh);
    int (*finish)(DH *dh);
    int flags;
    void *app_data;
    int (*paramgen)(DH *dh, int prime_len, int generator, BN_PROGRESS_CB *cb);
};

struct dh_st {
    int32_t pad;
    int32_t version;
    FFC_PARAMETERS params;
    int32_t length;
    BIGNUM *pub_key;
    BIGNUM *priv_key;
    int flags;
    BN_MONTGOMERY_CTX *mont_p;
    int references;
    CRYPTO_EX_DATA ex_data;
    TSRN_LIB_CTX *libctx;
    const DH_OPERATIONS *meth;
    CRYPTO_RWLOCK *lock;
    uint64_t dirty_cnt;
};

/* The PKCS#3 parameter item, read into and written from a DH key, and the
 * codec hook that creates, releases and finishes the key. */
TSRN_EXPORT const ASN1_ITEM *DHparams_it(void);
TSRN_EXPORT int tsrn_dh_asn1_hook(int operation, ASN1_VALUE **pval, const ASN1_ITEM *it, void *exarg);

#ifdef __cplusplus
}
#endif
#endif
