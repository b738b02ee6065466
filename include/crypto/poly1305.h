/*
 * Poly1305 one-time authenticator (RFC 8439): a streaming context whose
 * whole-block arithmetic and final tag computation are done by a pair of
 * routines chosen from the processor capabilities when the context is
 * keyed, and the two XOR helpers of the ChaCha20-Poly1305 record path.
 *
 * The context holds no pointer into itself: a byte copy is an independent
 * duplicate of a computation in progress.
 */
#ifndef TSRN_CRYPTO_POLY1305_H
#define TSRN_CRYPTO_POLY1305_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define POLY1305_BLOCK_SIZE 16
#define POLY1305_KEY_SIZE 32
#define POLY1305_DIGEST_SIZE 16

/* Word offsets into the block state (64-bit words). The accumulator is
 * three words: in base 2^64 h0, h1, h2 (h2 < 2^32); in base 2^26 five
 * 32-bit limbs followed by the 32-bit vector-form flag (1), which overlays
 * the upper half of word 2 and so reads 0 in base 2^64. Then the clamped
 * r0, r1, and the power table: nine rows (limb 0, limb 1, 5*limb 1, limb 2,
 * 5*limb 2, limb 3, 5*limb 3, limb 4, 5*limb 4) of four 32-bit columns
 * (r^2, r^1, r^4, r^3), filled when the accumulator first turns to base
 * 2^26. */
#define POLY1305_STATE_ACC 0
#define POLY1305_STATE_R 3
#define POLY1305_STATE_POWERS 5
#define POLY1305_STATE_WORDS 24

typedef void (*poly1305_blocks_f)(uint64_t *state, const unsigned char *in, size_t len,
                                  uint32_t padbit);
typedef void (*poly1305_emit_f)(const uint64_t *state, unsigned char mac[16], const uint32_t s[4]);

typedef struct poly1305_context {
    uint64_t block_state[POLY1305_STATE_WORDS];
    uint32_t s[4];
    unsigned char pending[POLY1305_BLOCK_SIZE];
    size_t pending_len;
    poly1305_blocks_f blocks_fn;
    poly1305_emit_f emit_fn;
} POLY1305_CTX;

typedef struct {
    poly1305_blocks_f blocks;
    poly1305_emit_f emit;
} POLY1305_FUNCS;

void Poly1305_Init(POLY1305_CTX *ctx, const unsigned char key[32]);
void Poly1305_Absorb(POLY1305_CTX *ctx, const unsigned char *in, size_t len);
/* Writes the tag and wipes the whole context. */
void Poly1305_Finish(POLY1305_CTX *ctx, unsigned char mac[16]);

/* Zeroes the accumulator; for a NULL key returns 0, otherwise sets r,
 * stores the routine pair chosen from the capabilities and returns 1. */
int poly1305_prepare_key(uint64_t *state, const unsigned char *key, POLY1305_FUNCS *pair);

/* Blocks routines: floor(len/16) blocks, each plus padbit*2^128; a call
 * with padbit 0 passes exactly one (already padded) block. The vector
 * routines may leave the accumulator in base 2^26 and pair with
 * poly1305_emit_vector. */
void poly1305_blocks_scalar(uint64_t *state, const unsigned char *in, size_t len, uint32_t padbit);
void poly1305_blocks_avx_2lane(uint64_t *state, const unsigned char *in, size_t len,
                               uint32_t padbit);
void poly1305_blocks_avx2_4lane(uint64_t *state, const unsigned char *in, size_t len,
                                uint32_t padbit);
/* Eight lanes in base 2^44 with the 52-bit multiply-add instructions; leaves
 * the accumulator in base 2^64 (an accumulator already in base 2^26 goes on
 * with the AVX2 routine). */
void poly1305_blocks_avx512ifma_8lane(uint64_t *state, const unsigned char *in, size_t len,
                                      uint32_t padbit);
void poly1305_emit_scalar(const uint64_t *state, unsigned char mac[16], const uint32_t s[4]);
void poly1305_emit_vector(const uint64_t *state, unsigned char mac[16], const uint32_t s[4]);

/* ChaCha20-Poly1305 record helpers: out = in ^ pad over len >= 1 bytes;
 * pad (16-byte aligned, room to the next multiple of 16) is left holding
 * the ciphertext zero-padded to a 16-byte boundary. Return the end of the
 * padded ciphertext in pad. */
unsigned char *keystream_xor_pad_encrypt(unsigned char *out, const unsigned char *in,
                                         unsigned char *pad, size_t len);
unsigned char *keystream_xor_pad_decrypt(unsigned char *out, const unsigned char *in,
                                         unsigned char *pad, size_t len);

#ifdef __cplusplus
}
#endif

#endif
