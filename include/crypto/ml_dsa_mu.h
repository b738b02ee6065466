/*
 * The ML-DSA message representative mu = SHAKE256(tr || M', 64), computed
 * incrementally: tr first, then the domain-separation prefix of M', then the
 * message (or pre-hash value) in pieces.
 */
#ifndef TESSARN_CRYPTO_ML_DSA_MU_H
#define TESSARN_CRYPTO_ML_DSA_MU_H

#include <stddef.h>

#include <tessarn/evp.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ML_DSA_MU_BYTES 64

/* A new context on md (SHAKE256) with tr absorbed and, when encode is set,
 * the prefix (prehash ? 1 : 0, context_len, context); NULL on failure or a
 * context string over 255 bytes. */
EVP_MD_CTX *tsrn_ml_dsa_mu_init_tr(const EVP_MD *md, const unsigned char *tr, size_t tr_len,
                                   int encode, int prehash, const unsigned char *context,
                                   size_t context_len);
int tsrn_ml_dsa_mu_update(EVP_MD_CTX *ctx, const unsigned char *data, size_t len);
/* Squeezes mu; out_len must be 64 ("bad length" otherwise). */
int tsrn_ml_dsa_mu_finalize(EVP_MD_CTX *ctx, unsigned char *out, size_t out_len);

/* HashML-DSA pre-hash digests: the 11-byte DER object identifier and the
 * digest's output length for a listed name (case ignored); 0 otherwise. */
int tsrn_ml_dsa_prehash_oid(const char *name, const unsigned char **oid, size_t *oid_len,
                            size_t *digest_len);

#ifdef __cplusplus
}
#endif

#endif
