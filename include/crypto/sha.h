/*
 * Internal SHA-1 / SHA-2 interfaces: second update entries, the extra
 * initialisers, the SSLv3 control, the block functions with their processor
 * variants and constant tables, and the multi-lane compression routines.
 */
#ifndef TESSARN_CRYPTO_SHA_H
#define TESSARN_CRYPTO_SHA_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/sha.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Contexts ---- */
int tsrn_sha1_update(SHA_CTX *c, const void *data, size_t len);
int tsrn_sha1_ctrl(SHA_CTX *c, int cmd, int mslen, void *ms);
int tsrn_sha256_192_init(SHA256_CTX *c);
int tsrn_sha256_update(SHA256_CTX *c, const void *data, size_t len);
int tsrn_sha512_224_init(SHA512_CTX *c);
int tsrn_sha512_256_init(SHA512_CTX *c);
int tsrn_sha512_update(SHA512_CTX *c, const void *data, size_t len);

/* ---- Block functions: compress num >= 1 whole blocks into c->h only. ----
 * The entry picks a variant from the capability vector on every call. */
void sha1_blocks(SHA_CTX *c, const void *in, size_t num);
void sha1_blocks_scalar(SHA_CTX *c, const void *in, size_t num);
void sha1_blocks_ssse3(SHA_CTX *c, const void *in, size_t num);
void sha1_blocks_avx(SHA_CTX *c, const void *in, size_t num);
void sha1_blocks_avx2(SHA_CTX *c, const void *in, size_t num);
void sha1_blocks_shani(SHA_CTX *c, const void *in, size_t num);

void sha256_blocks(SHA256_CTX *c, const void *in, size_t num);
void sha256_blocks_scalar(SHA256_CTX *c, const void *in, size_t num);
void sha256_blocks_ssse3(SHA256_CTX *c, const void *in, size_t num);
void sha256_blocks_avx(SHA256_CTX *c, const void *in, size_t num);
void sha256_blocks_avx2(SHA256_CTX *c, const void *in, size_t num);
void sha256_blocks_shani(SHA256_CTX *c, const void *in, size_t num);

void sha512_blocks(SHA512_CTX *c, const void *in, size_t num);
/* Name of the routine sha1_blocks, sha256_blocks and sha512_blocks take with
 * the current capability vector ("sha256_shani", "sha512_scalar", ...). */
const char *tsrn_sha1_blocks_name(void);
const char *tsrn_sha256_blocks_name(void);
/* The routine sha256_blocks takes with the current capability vector, for
 * callers that choose once and then call it directly. */
typedef void (*tsrn_sha256_blocks_fn)(SHA256_CTX *c, const void *in, size_t num);
tsrn_sha256_blocks_fn tsrn_sha256_blocks_routine(void);
/* One block into each of two independent states at once, the two chains of
 * rounds overlapped: the same as a block function's call on a then on b. */
typedef void (*tsrn_sha256_pair_fn)(SHA256_CTX *a, const void *pa, SHA256_CTX *b, const void *pb);
void sha256_pair_shani(SHA256_CTX *a, const void *pa, SHA256_CTX *b, const void *pb);
/* The end of an HMAC-SHA-256: the inner hash's last block compressed onto
 * the chaining value h, and the outer hash of its 32-byte digest onto outer
 * (the chaining value after the outer pad block): the MAC, as 32 bytes. */
typedef void (*tsrn_sha256_hmac_tail_fn)(const uint32_t h[8], const void *last, const uint32_t outer[8],
                                         unsigned char out[32]);
void sha256_hmac_tail_shani(const uint32_t h[8], const void *last, const uint32_t outer[8],
                            unsigned char out[32]);
/* The same, the MAC then taken as an HMAC key of its own: the chaining values
 * after its inner and outer pad blocks (the PRK of HKDF keyed for the expand
 * step). */
typedef void (*tsrn_sha256_hmac_tail_key_fn)(const uint32_t h[8], const void *last, const uint32_t outer[8],
                                             uint32_t key_inner[8], uint32_t key_outer[8]);
void sha256_hmac_tail_key_shani(const uint32_t h[8], const void *last, const uint32_t outer[8],
                                uint32_t key_inner[8], uint32_t key_outer[8]);
/* The SHA-256 routines the capability vector selects, for callers that choose
 * once: pair, hmac_tail and hmac_tail_key are null where there is no such
 * routine (callers then make the calls of block one after the other). */
typedef struct {
    tsrn_sha256_blocks_fn block;
    tsrn_sha256_pair_fn pair;
    tsrn_sha256_hmac_tail_fn hmac_tail;
    tsrn_sha256_hmac_tail_key_fn hmac_tail_key;
} TSRN_SHA256_ROUTINES;
void tsrn_sha256_routines(TSRN_SHA256_ROUTINES *r);
const char *tsrn_sha512_blocks_name(void);
/* The SHA-512 routine for a call of num blocks (a single block may take a
 * different one than a longer run); tsrn_sha512_blocks_name is the one for
 * runs of two or more. */
const char *tsrn_sha512_blocks_name_for(size_t num);
void sha512_blocks_scalar(SHA512_CTX *c, const void *in, size_t num);
void sha512_blocks_avx(SHA512_CTX *c, const void *in, size_t num);
void sha512_blocks_avx_bmi2(SHA512_CTX *c, const void *in, size_t num);
void sha512_blocks_avx2(SHA512_CTX *c, const void *in, size_t num);
void sha512_blocks_xop(SHA512_CTX *c, const void *in, size_t num);

/* Constant tables (read only, 64-byte aligned).
 * sha1_block_table: K0..K3 each 8 times (32 words), the big-endian word
 *   shuffle twice (32 bytes), the whole-vector reversal shuffle (16 bytes).
 * sha256_block_table: K in 16 groups of 4, each group twice (128 words), the
 *   word shuffle twice, the low-half and high-half packing masks twice each.
 * sha512_block_table: K in 40 pairs, each pair twice (160 words), the 64-bit
 *   word shuffle twice. sha512_ni_constants: K0..K79 plain. */
extern const uint32_t sha1_block_table[32 + 8 + 4];
extern const uint32_t sha256_block_table[128 + 8 + 16];
extern const uint64_t sha512_block_table[160 + 4];
extern const uint64_t sha512_ni_constants[80];

/* ---- Multi-lane SHA-1 / SHA-256 ----
 * Rows of eight words; element i of every row belongs to lane i. */
typedef struct {
    uint32_t A[8], B[8], C[8], D[8], E[8];
} SHA1_LANES_CTX;

typedef struct {
    uint32_t A[8], B[8], C[8], D[8], E[8], F[8], G[8], H[8];
} SHA256_LANES_CTX;

typedef struct {
    const unsigned char *input; /* first 64-byte block of the lane */
    int32_t blocks;             /* blocks to do; <= 0: idle lane */
} HASH_LANE_DESC;

/* n = 1: lanes 0..3; n = 2: lanes 0..7. Descriptors are never written. */
void sha1_lanes_compress(SHA1_LANES_CTX *ctx, const HASH_LANE_DESC *desc, int n);
void sha1_lanes_compress_sha_pairs(SHA1_LANES_CTX *ctx, const HASH_LANE_DESC *desc, int n);
void sha1_lanes_compress_avx(SHA1_LANES_CTX *ctx, const HASH_LANE_DESC *desc, int n);
void sha1_lanes_compress_avx2(SHA1_LANES_CTX *ctx, const HASH_LANE_DESC *desc, int n);
void sha256_lanes_compress(SHA256_LANES_CTX *ctx, const HASH_LANE_DESC *desc, int n);
void sha256_lanes_compress_sha_pairs(SHA256_LANES_CTX *ctx, const HASH_LANE_DESC *desc, int n);
void sha256_lanes_compress_avx(SHA256_LANES_CTX *ctx, const HASH_LANE_DESC *desc, int n);
void sha256_lanes_compress_avx2(SHA256_LANES_CTX *ctx, const HASH_LANE_DESC *desc, int n);

#ifdef __cplusplus
}
#endif
#endif
