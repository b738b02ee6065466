// Key creation shared by the post-quantum key managers and the codecs that
// build their keys: a new key with the provider's configured flags.
#ifndef TESSARN_PROVIDERS_KEYMGMT_PQ_KMGMT_H
#define TESSARN_PROVIDERS_KEYMGMT_PQ_KMGMT_H

#include "crypto/ml_dsa.h"
#include "crypto/ml_kem.h"

// An ML-KEM key of the set with the flags of "ml-kem.import_pct_type",
// "ml-kem.retain_seed" and "ml-kem.prefer_seed".
ML_KEM_KEY *tsrn_ml_kem_kmgmt_key_new(void *provctx, const char *propq, int evp_type);
// An ML-DSA key of the set with the flags of "ml-dsa.retain_seed" and
// "ml-dsa.prefer_seed".
ML_DSA_KEY *tsrn_ml_dsa_kmgmt_key_new(void *provctx, const char *propq, int evp_type);

#endif
