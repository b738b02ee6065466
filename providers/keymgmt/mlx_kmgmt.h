// Hybrid ML-KEM keys: an ML-KEM key and a classic Diffie-Hellman key, each
// an ordinary key of its own key manager, encoded as the concatenation of
// the two in a fixed per-group order.
#ifndef TESSARN_PROVIDERS_KEYMGMT_MLX_KMGMT_H
#define TESSARN_PROVIDERS_KEYMGMT_MLX_KMGMT_H

#include <cstddef>

#include "crypto/ml_kem.h"
#include "tessarn/evp.h"

// One hybrid group. ml_kem_slot 0 puts the ML-KEM component first, 1 puts
// the classic component first, in keys, ciphertexts and shared secrets.
struct MLX_VARIANT_INFO {
    const char *name;     // the group and key-manager name
    const char *algorithm_name;  // the classic key type
    const char *group_name;      // its "group", or null
    size_t pubkey_bytes;
    size_t prvkey_bytes;
    size_t shared_secret_bytes;
    int ml_kem_slot;
    int ml_kem_variant;  // ML-KEM set number
};

constexpr int kMlxVariants = 5;
extern const MLX_VARIANT_INFO tsrn_mlx_variants[kMlxVariants];

struct MLX_KEY {
    TSRN_LIB_CTX *libctx;
    char *propq;
    const ML_KEM_VINFO *minfo;
    const MLX_VARIANT_INFO *xinfo;
    EVP_PKEY *mkey;
    EVP_PKEY *xkey;
    int state;  // 0 no key material, 1 public keys, 2 key pair
};

enum { kMlxHaveNothing = 0, kMlxHavePubkey = 1, kMlxHavePrvkey = 2 };

#endif
