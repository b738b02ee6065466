/*
 * Keccak-f[1600], the sponge behind SHA-3, SHAKE and the pre-standard Keccak
 * hashes, the SP 800-185 encoders that cSHAKE and KMAC build their prefixes
 * with, and four SHAKE computations run side by side.
 *
 * KECCAK1600_CTX is plain data: it holds no pointer into itself and owns no
 * memory, so a byte copy clones the computation. The lanes always hold the
 * plain FIPS 202 state between calls. Field order and widths are fixed
 * (contexts are copied and serialised field by field).
 */
#ifndef TESSARN_CRYPTO_SHA3_H
#define TESSARN_CRYPTO_SHA3_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/macros.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KECCAK1600_WIDTH 1600
#define KECCAK1600_MAX_RATE 168
#define KECCAK1600_NO_FIXED_LENGTH UINT64_MAX

/* Pad bytes of the Keccak family. */
#define KECCAK_PAD_SHA3 0x06
#define KECCAK_PAD_KECCAK 0x01
#define KECCAK_PAD_SHAKE 0x1F
#define KECCAK_PAD_CSHAKE 0x04

/* Phases of a sponge context. */
#define KECCAK1600_PHASE_INITIAL 0
#define KECCAK1600_PHASE_ABSORBING 1
#define KECCAK1600_PHASE_FINAL 2
#define KECCAK1600_PHASE_SQUEEZING 3

typedef struct keccak1600_ctx_st KECCAK1600_CTX;

/* Block-level routines of a sponge context.
 * absorb: absorbs the whole rate-sized blocks of in, returns len % rate;
 *   touches neither block nor block_fill.
 * final: pads the pending bytes of block, absorbs them and writes outlen
 *   bytes; 1 on success.
 * squeeze: writes the next outlen bytes of extendable output, keeping block
 *   and block_fill so that output continues across calls; 1 on success. */
typedef size_t (*keccak1600_absorb_fn)(KECCAK1600_CTX *ctx, const unsigned char *in, size_t len);
typedef int (*keccak1600_final_fn)(KECCAK1600_CTX *ctx, unsigned char *out, size_t outlen);
typedef int (*keccak1600_squeeze_fn)(KECCAK1600_CTX *ctx, unsigned char *out, size_t outlen);

typedef struct {
    keccak1600_absorb_fn absorb;
    keccak1600_final_fn final;
    keccak1600_squeeze_fn squeeze; /* may be NULL for fixed-length digests */
} KECCAK1600_METHOD;

struct keccak1600_ctx_st {
    uint64_t lanes[25];                       /* lane x + 5y */
    unsigned char block[KECCAK1600_MAX_RATE]; /* pending input / last output block */
    uint64_t rate;                            /* bytes per block */
    uint64_t digest_len;                      /* KECCAK1600_NO_FIXED_LENGTH for SHAKE */
    uint64_t block_fill;                      /* absorbing: pending bytes (< rate); squeezing:
                                                 unread bytes at the end of block (<= rate) */
    unsigned char pad;                        /* domain/padding byte */
    KECCAK1600_METHOD method;
    int32_t phase;
};

/* The portable block routines (absorb, final, squeeze). */
extern const KECCAK1600_METHOD keccak1600_generic_method;
size_t keccak_generic_absorb(KECCAK1600_CTX *ctx, const unsigned char *in, size_t len);
int keccak_generic_final(KECCAK1600_CTX *ctx, unsigned char *out, size_t outlen);
int keccak_generic_squeeze(KECCAK1600_CTX *ctx, unsigned char *out, size_t outlen);

/* Front end; 1 on success, 0 on failure. The initialisers refuse sizes
 * whose rate is 0, above 168 or not a multiple of 8, and leave the context
 * untouched then; they do not install a method. */
int tsrn_sha3_init(KECCAK1600_CTX *ctx, unsigned char pad, size_t bits);
int tsrn_keccak_init(KECCAK1600_CTX *ctx, unsigned char pad, size_t bits, size_t digest_bits);
int tsrn_sha3_update(KECCAK1600_CTX *ctx, const void *in, size_t len);
int tsrn_sha3_final(KECCAK1600_CTX *ctx, unsigned char *out, size_t outlen);
int tsrn_sha3_squeeze(KECCAK1600_CTX *ctx, unsigned char *out, size_t outlen);
void tsrn_sha3_reset(KECCAK1600_CTX *ctx);

/* A zeroed SHAKE256 context on the heap, or NULL. Free it with
 * tsrn_shake256_free, which wipes it first. */
KECCAK1600_CTX *tsrn_shake256_new(void);
void tsrn_shake256_free(KECCAK1600_CTX *ctx);

/* Permutation kernel. rate is a non-zero multiple of 8, at most 200. */
size_t keccak1600_absorb(uint64_t lanes[25], const unsigned char *in, size_t len, size_t rate);
void keccak1600_squeeze(uint64_t lanes[25], unsigned char *out, size_t len, size_t rate, int next);
void keccak1600_permute(uint64_t lanes[25]);

/* SP 800-185 encoders: 1 on success, 0 on failure (see the definitions). */
int tsrn_sp800_185_encode_string(unsigned char *out, size_t out_max, size_t *out_len,
                                 const unsigned char *in, size_t in_len);
int tsrn_sp800_185_bytepad(unsigned char *out, size_t out_max, size_t *out_len,
                           const unsigned char *in1, size_t in1_len, const unsigned char *in2,
                           size_t in2_len, size_t w);
int tsrn_sp800_185_right_encode(unsigned char *out, size_t out_max, size_t *out_len,
                                size_t value);

/* ---- Four SHAKE computations side by side ----
 * Lane-interleaved: word 4*i + k is lane i of state k. The four inputs of a
 * call share one length, and so do the four outputs. */
typedef struct {
    uint64_t lanes[100];
    uint64_t block_pos;
    uint64_t rate;
    int32_t squeezing;
} KECCAK1600_X4_CTX;

/* Non-zero (the mask of the AVX512F, DQ, BW and VL bits of word 2) when the
 * wide four-lane kernel can run here. The routines below work everywhere:
 * they pick the wide kernel when it can run and a portable one otherwise. */
uint32_t keccak1600_avx512vl_capable(void);

void tsrn_shake128_x4_init(KECCAK1600_X4_CTX *ctx);
void tsrn_shake256_x4_init(KECCAK1600_X4_CTX *ctx);
void tsrn_shake128_x4_absorb(KECCAK1600_X4_CTX *ctx, const unsigned char *in0,
                             const unsigned char *in1, const unsigned char *in2,
                             const unsigned char *in3, size_t inlen);
void tsrn_shake256_x4_absorb(KECCAK1600_X4_CTX *ctx, const unsigned char *in0,
                             const unsigned char *in1, const unsigned char *in2,
                             const unsigned char *in3, size_t inlen);
void tsrn_shake128_x4_squeeze(unsigned char *out0, unsigned char *out1, unsigned char *out2,
                              unsigned char *out3, size_t outlen, KECCAK1600_X4_CTX *ctx);
void tsrn_shake256_x4_squeeze(unsigned char *out0, unsigned char *out1, unsigned char *out2,
                              unsigned char *out3, size_t outlen, KECCAK1600_X4_CTX *ctx);
void tsrn_shake128_x4(unsigned char *out0, unsigned char *out1, unsigned char *out2,
                      unsigned char *out3, size_t outlen, const unsigned char *in0,
                      const unsigned char *in1, const unsigned char *in2,
                      const unsigned char *in3, size_t inlen);
void tsrn_shake256_x4(unsigned char *out0, unsigned char *out1, unsigned char *out2,
                      unsigned char *out3, size_t outlen, const unsigned char *in0,
                      const unsigned char *in1, const unsigned char *in2,
                      const unsigned char *in3, size_t inlen);
void tsrn_shake_x4_cleanse(KECCAK1600_X4_CTX *ctx);

#ifdef __cplusplus
}
#endif
#endif
