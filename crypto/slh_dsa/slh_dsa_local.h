// SLH-DSA internals shared by the files of this directory: the address
// setter tables, the hash function tables, the hash context and the
// one-time, few-time and tree signature routines.
#ifndef TESSARN_CRYPTO_SLH_DSA_LOCAL_H
#define TESSARN_CRYPTO_SLH_DSA_LOCAL_H

#include <cstddef>
#include <cstdint>

#include "crypto/sha3.h"
#include "crypto/slh_dsa.h"
#include "internal/packet.h" // PACKET

// Address types.
enum : uint32_t {
    SLH_ADRS_TYPE_WOTS_HASH = 0,
    SLH_ADRS_TYPE_WOTS_PK = 1,
    SLH_ADRS_TYPE_TREE = 2,
    SLH_ADRS_TYPE_FORS_TREE = 3,
    SLH_ADRS_TYPE_FORS_ROOTS = 4,
    SLH_ADRS_TYPE_WOTS_PRF = 5,
    SLH_ADRS_TYPE_FORS_PRF = 6,
};

constexpr size_t SLH_ADRS_SIZE = 32;        // buffer size of either form
constexpr size_t SLH_ADRS_SIZE_FULL = 32;   // SHAKE sets
constexpr size_t SLH_ADRS_SIZE_COMPR = 22;  // SHA-2 sets
constexpr size_t SLH_MAX_M = 49;            // largest H_msg output
constexpr size_t SLH_WOTS_LEN_MAX = 2 * SLH_DSA_MAX_N + 3;
constexpr size_t SLH_WOTS_BYTES_MAX = SLH_WOTS_LEN_MAX * SLH_DSA_MAX_N; // 2144
constexpr size_t SLH_FORS_ROOTS_MAX = 35 * SLH_DSA_MAX_N;               // 1120

typedef uint8_t SLH_ADRS[SLH_ADRS_SIZE];

// Output cursor over a fixed buffer (signature or stack buffer). Unlike a
// write packet it keeps no heap bookkeeping, so the tree code allocates
// nothing.
struct SLH_OUT {
    uint8_t *buf;
    size_t pos;
    size_t cap;
};

static inline void slh_out_init(SLH_OUT *out, uint8_t *buf, size_t cap)
{
    out->buf = buf;
    out->pos = 0;
    out->cap = cap;
}

// n bytes at the current position, or NULL when they do not fit.
static inline uint8_t *slh_out_reserve(SLH_OUT *out, size_t n)
{
    if (out->cap - out->pos < n)
        return nullptr;
    uint8_t *p = out->buf + out->pos;
    out->pos += n;
    return p;
}

static inline int slh_out_copy(SLH_OUT *out, const uint8_t *src, size_t n)
{
    uint8_t *p = slh_out_reserve(out, n);
    if (p == nullptr)
        return 0;
    if (n != 0)
        __builtin_memcpy(p, src, n);
    return 1;
}

struct slh_adrs_func_st {
    void (*set_layer_address)(uint8_t *adrs, uint32_t layer);
    void (*set_tree_address)(uint8_t *adrs, uint64_t tree);
    void (*set_type_and_clear)(uint8_t *adrs, uint32_t type);
    void (*set_keypair_address)(uint8_t *adrs, uint32_t kp);
    void (*copy_keypair_address)(uint8_t *dst, const uint8_t *src);
    void (*set_chain_address)(uint8_t *adrs, uint32_t chain);
    void (*set_tree_height)(uint8_t *adrs, uint32_t height);
    void (*set_hash_address)(uint8_t *adrs, uint32_t hash);
    void (*set_tree_index)(uint8_t *adrs, uint32_t index);
    void (*zero)(uint8_t *adrs);
    void (*copy)(uint8_t *dst, const uint8_t *src);
};

struct slh_hash_func_st {
    int (*setup)(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, size_t n);
    int (*copy)(SLH_DSA_HASH_CTX *dst, const SLH_DSA_HASH_CTX *src);
    int (*H_MSG)(SLH_DSA_HASH_CTX *ctx, const uint8_t *r, const uint8_t *pk_seed,
                 const uint8_t *pk_root, const uint8_t *msg, size_t msg_len, uint8_t *out,
                 size_t out_len);
    int (*PRF)(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *sk_seed,
               const uint8_t *adrs, uint8_t *out, size_t out_len);
    int (*PRF_MSG)(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_prf, const uint8_t *opt_rand,
                   const uint8_t *msg, size_t msg_len, SLH_OUT *out);
    int (*F)(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs,
             const uint8_t *m, size_t m_len, uint8_t *out, size_t out_len);
    int (*H)(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs,
             const uint8_t *m1, const uint8_t *m2, uint8_t *out, size_t out_len);
    int (*T)(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, const uint8_t *adrs,
             const uint8_t *m, size_t m_len, uint8_t *out, size_t out_len);
    // All len WOTS+ chain ends of the key pair named by adrs (len * n bytes).
    int (*chain_ends)(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *pk_seed,
                      const uint8_t *adrs, uint8_t *out, size_t out_len);
};

struct slh_dsa_hash_ctx_st {
    const SLH_DSA_KEY *key;
    KECCAK1600_CTX *shake_fresh; // SHAKE sets: nothing absorbed
    void *seeded;                // PK.seed absorbed (SHAKE-256, or SHA-256 over one block)
    size_t seeded_size;
    void *scratch; // per-call copy of seeded; SHA-2: room for a SHA-512 context
    size_t scratch_size;
    EVP_MAC_CTX *hmac_ctx; // SHA-2 sets
    int hmac_params_set;
};

const SLH_ADRS_FUNC *tsrn_slh_get_adrs_func(int is_shake);

// dst = src with the given type (fields after it cleared) and src's key
// pair address: the address of a key pair's PRF, public-key or roots hash.
static inline void slh_adrs_for_keypair(const SLH_ADRS_FUNC *af, uint8_t *dst, const uint8_t *src,
                                        uint32_t type)
{
    af->copy(dst, src);
    af->set_type_and_clear(dst, type);
    af->copy_keypair_address(dst, src);
}
const SLH_HASH_FUNC *tsrn_slh_get_hash_func(int is_shake, int category);
int slh_hash_ctx_set_pk_seed(SLH_DSA_HASH_CTX *ctx, const uint8_t *pk_seed, size_t n);
int slh_hash_copy(SLH_DSA_HASH_CTX *dst, const SLH_DSA_HASH_CTX *src);
void slh_hash_free_states(SLH_DSA_HASH_CTX *ctx);

// WOTS+, XMSS and the hypertree.
int slh_wots_chain(SLH_DSA_HASH_CTX *ctx, const uint8_t *in, uint8_t start, uint8_t steps,
                   const uint8_t *pk_seed, uint8_t *adrs, SLH_OUT *out);
int slh_wots_pk_gen(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *pk_seed,
                    uint8_t *adrs, uint8_t *out, size_t out_len);
int slh_wots_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, const uint8_t *sk_seed,
                  const uint8_t *pk_seed, uint8_t *adrs, SLH_OUT *out);
int slh_wots_pk_from_sig(SLH_DSA_HASH_CTX *ctx, PACKET *sig, const uint8_t *msg,
                         const uint8_t *pk_seed, uint8_t *adrs, uint8_t *out, size_t out_len);
int slh_xmss_node(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, uint32_t i, uint32_t z,
                  const uint8_t *pk_seed, uint8_t *adrs, uint8_t *out, size_t out_len);
int slh_xmss_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, const uint8_t *sk_seed,
                  uint32_t idx, const uint8_t *pk_seed, uint8_t *adrs, SLH_OUT *out);
int slh_xmss_pk_from_sig(SLH_DSA_HASH_CTX *ctx, uint32_t idx, PACKET *sig, const uint8_t *msg,
                         const uint8_t *pk_seed, uint8_t *adrs, uint8_t *out, size_t out_len);
int slh_ht_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, const uint8_t *sk_seed,
                const uint8_t *pk_seed, uint64_t idx_tree, uint32_t idx_leaf, SLH_OUT *out);
int slh_ht_verify(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, PACKET *sig, const uint8_t *pk_seed,
                  uint64_t idx_tree, uint32_t idx_leaf, const uint8_t *pk_root);

// FORS.
int slh_fors_node(SLH_DSA_HASH_CTX *ctx, const uint8_t *sk_seed, const uint8_t *pk_seed,
                  uint8_t *adrs, uint32_t i, uint32_t z, uint8_t *out, size_t out_len);
int slh_fors_sign(SLH_DSA_HASH_CTX *ctx, const uint8_t *md, size_t md_len,
                  const uint8_t *sk_seed, const uint8_t *pk_seed, uint8_t *adrs, SLH_OUT *out);
int slh_fors_pk_from_sig(SLH_DSA_HASH_CTX *ctx, PACKET *sig, const uint8_t *md, size_t md_len,
                         const uint8_t *pk_seed, uint8_t *adrs, uint8_t *out, size_t out_len);

// Top level.
int slh_get_tree_and_leaf_index(PACKET *digest, const SLH_DSA_PARAMS *params, uint64_t *idx_tree,
                                uint32_t *idx_leaf);
const uint8_t *slh_msg_encode(const uint8_t *msg, size_t msg_len, const uint8_t *ctx,
                              size_t ctx_len, int encode, uint8_t *buf, size_t buf_size,
                              size_t *out_len);
int slh_sign_internal(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, size_t msg_len, uint8_t *sig,
                      size_t *sig_len, size_t sig_size, const uint8_t *opt_rand);
int slh_verify_internal(SLH_DSA_HASH_CTX *ctx, const uint8_t *msg, size_t msg_len,
                        const uint8_t *sig, size_t sig_len);
int slh_dsa_compute_pk_root(SLH_DSA_HASH_CTX *ctx, SLH_DSA_KEY *key, int verify);

// WOTS+ length for n: 2n message digits and 3 checksum digits.
static inline size_t slh_wots_len(size_t n)
{
    return 2 * n + 3;
}

#endif
