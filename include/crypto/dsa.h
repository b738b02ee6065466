/* Layout of the DSA key, its operations table and the signature record. */
#ifndef TESSARN_CRYPTO_DSA_H
#define TESSARN_CRYPTO_DSA_H

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/dsa.h>
#include <tessarn/libctx.h>

#include "crypto/ffc.h"

#ifdef __cplusplus
extern "C" {
#endif

struct dsa_signature_st {
    BIGNUM *r;
    BIGNUM *s;
};

struct dsa_operations_st {
    const char *name;
    DSA_SIGNATURE *(*sign)(const unsigned char *dgst, int dlen, DSA *dsa);
    int (*sign_setup)(DSA *dsa, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp);
    int (*verify)(const unsigned char *dgst, int dgst_len, const DSA_SIGNATURE *sig, DSA *dsa);
    int (*mod_exp2)(DSA *dsa, BIGNUM *rr, const BIGNUM *a1, const BIGNUM *p1, const BIGNUM *a2,
                    const BIGNUM *p2, const BIGNUM *m, BN_CTX *ctx, BN_MONTGOMERY_CTX *in_mont);
    int (*mod_exp)(DSA *dsa, BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                   BN_CTX *ctx, BN_MONTGOMERY_CTX *m_ctx);
    int (*init)(DSA *dsa);
    int (*finish)(DSA *dsa);
    int flags;
    void *app_data;
    int (*paramgen)(DSA *dsa, int bits, const unsigned char *seed, int seed_len, int *counter_ret,
                    unsigned long *h_ret, BN_PROGRESS_CB *cb);
    int (*keygen)(DSA *dsa);
};

struct dsa_st {
    int32_t pad;
    int32_t version;
    FFC_PARAMETERS params;
    BIGNUM *pub_key;
    BIGNUM *priv_key;
    int flags;
    BN_MONTGOMERY_CTX *mont_p;
    int references;
    CRYPTO_EX_DATA ex_data;
    const DSA_OPERATIONS *meth;
    CRYPTO_RWLOCK *lock;
    TSRN_LIB_CTX *libctx;
    uint64_t dirty_cnt;
};

/* The DSA key and parameter items, read into and written from a DSA key,
 * and the codec hook that creates and releases the key. */
TSRN_EXPORT const ASN1_ITEM *DSAPrivateKey_it(void);
TSRN_EXPORT const ASN1_ITEM *DSAPublicKey_it(void);
TSRN_EXPORT const ASN1_ITEM *DSAparams_it(void);
TSRN_EXPORT int tsrn_dsa_asn1_hook(int operation, ASN1_VALUE **pval, const ASN1_ITEM *it, void *exarg);

/* The signature setup shared by the table slot and the signing path. */
int dsa_sign_setup(DSA *dsa, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp,
                   const unsigned char *dgst, int dlen, unsigned int nonce_type,
                   const char *digestname, TSRN_LIB_CTX *libctx, const char *propq);

#ifdef __cplusplus
}
#endif
#endif
