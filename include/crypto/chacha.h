/*
 * ChaCha20 key stream (the 32-bit-counter block function of RFC 8439).
 *
 * chacha20_xor_keystream XORs len bytes of `in` with the key stream of
 * consecutive blocks and writes them to `out` (out may equal in; no other
 * overlap). key holds the eight key words (the 32-byte key read as
 * little-endian words); counter holds the block counter (word 0) and the
 * three nonce words. Neither array is written. Word 0 advances by one per
 * block modulo 2^32 and never carries into word 1: a caller that treats
 * words 0 and 1 as one 64-bit counter ends a call where word 0 wraps and
 * carries itself. The routine picks a processor variant by capability and
 * length on every call; all variants give the same output.
 */
#ifndef TSRN_CRYPTO_CHACHA_H
#define TSRN_CRYPTO_CHACHA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CHACHA_BLK_SIZE 64
#define CHACHA_KEY_SIZE 32
#define CHACHA_CTR_SIZE 16

/* Payload limit of one ChaCha20-Poly1305 message: block 0 keys Poly1305,
 * blocks 1 to 2^32 - 1 carry the payload, so at most 2^38 - 64 bytes. */
#define CHACHA20_POLY1305_MAX_PAYLOAD ((((uint64_t)1) << 38) - 64)

/* 1 when a message that already holds `done` payload bytes may take `more`
 * bytes without running the 32-bit block counter past its last value. */
static inline int chacha20_poly1305_len_ok(uint64_t done, uint64_t more)
{
    return done <= CHACHA20_POLY1305_MAX_PAYLOAD && more <= CHACHA20_POLY1305_MAX_PAYLOAD - done;
}

typedef void (*chacha20_keystream_fn)(unsigned char *out, const unsigned char *in, uint64_t len,
                                      const uint32_t key[8], const uint32_t counter[4]);

void chacha20_xor_keystream(unsigned char *out, const unsigned char *in, uint64_t len,
                            const uint32_t key[8], const uint32_t counter[4]);

/* The variants, same contract; chosen by chacha20_xor_keystream. */
void chacha20_xor_keystream_scalar(unsigned char *out, const unsigned char *in, uint64_t len,
                                   const uint32_t key[8], const uint32_t counter[4]);
void chacha20_xor_keystream_ssse3(unsigned char *out, const unsigned char *in, uint64_t len,
                                  const uint32_t key[8], const uint32_t counter[4]);
void chacha20_xor_keystream_ssse3_x2(unsigned char *out, const unsigned char *in, uint64_t len,
                                     const uint32_t key[8], const uint32_t counter[4]);
void chacha20_xor_keystream_ssse3_x4(unsigned char *out, const unsigned char *in, uint64_t len,
                                     const uint32_t key[8], const uint32_t counter[4]);
void chacha20_xor_keystream_xop_x4(unsigned char *out, const unsigned char *in, uint64_t len,
                                   const uint32_t key[8], const uint32_t counter[4]);
void chacha20_xor_keystream_avx2_x2(unsigned char *out, const unsigned char *in, uint64_t len,
                                    const uint32_t key[8], const uint32_t counter[4]);
void chacha20_xor_keystream_avx2_x4(unsigned char *out, const unsigned char *in, uint64_t len,
                                    const uint32_t key[8], const uint32_t counter[4]);
void chacha20_xor_keystream_avx2_x8(unsigned char *out, const unsigned char *in, uint64_t len,
                                    const uint32_t key[8], const uint32_t counter[4]);
void chacha20_xor_keystream_avx512_x4(unsigned char *out, const unsigned char *in, uint64_t len,
                                      const uint32_t key[8], const uint32_t counter[4]);
void chacha20_xor_keystream_avx512_x16(unsigned char *out, const unsigned char *in, uint64_t len,
                                       const uint32_t key[8], const uint32_t counter[4]);
void chacha20_xor_keystream_avx512vl_x2(unsigned char *out, const unsigned char *in, uint64_t len,
                                        const uint32_t key[8], const uint32_t counter[4]);
void chacha20_xor_keystream_avx512vl_x8(unsigned char *out, const unsigned char *in, uint64_t len,
                                        const uint32_t key[8], const uint32_t counter[4]);

/*
 * As chacha20_xor_keystream, and also writes to block0 the key stream block
 * of the counter value before counter word 0 (same nonce words): the block
 * that keys Poly1305 in ChaCha20-Poly1305, computed beside the data's
 * blocks where the processor allows. block0 does not overlap out or in.
 */
typedef void (*chacha20_keystream_block0_fn)(unsigned char *out, const unsigned char *in,
                                             uint64_t len, const uint32_t key[8],
                                             const uint32_t counter[4], unsigned char block0[64]);
void chacha20_xor_keystream_block0(unsigned char *out, const unsigned char *in, uint64_t len,
                                   const uint32_t key[8], const uint32_t counter[4],
                                   unsigned char block0[64]);
/* 1 when chacha20_xor_keystream_block0 over len bytes costs little more
 * than the key stream of the data alone. */
int chacha20_block0_beside(uint64_t len);
/* The variants, same contract; chosen by chacha20_xor_keystream_block0. */
void chacha20_xor_keystream_block0_scalar(unsigned char *out, const unsigned char *in,
                                          uint64_t len, const uint32_t key[8],
                                          const uint32_t counter[4], unsigned char block0[64]);
/* AVX2; block 0 beside up to three blocks of data. */
void chacha20_xor_keystream_block0_avx2(unsigned char *out, const unsigned char *in, uint64_t len,
                                        const uint32_t key[8], const uint32_t counter[4],
                                        unsigned char block0[64]);
void chacha20_xor_keystream_block0_avx512_x16(unsigned char *out, const unsigned char *in,
                                              uint64_t len, const uint32_t key[8],
                                              const uint32_t counter[4], unsigned char block0[64]);
/*
 * ChaCha20 and Poly1305 in one pass over the data: XORs the whole 64-byte
 * blocks of len (len rounded down to a multiple of 64) with the key stream
 * from counter, advances counter word 0 by the blocks used, and absorbs the
 * ciphertext (the output when encrypting, the input when decrypting) as
 * 16-byte blocks with the 2^128 pad bit into the Poly1305 block state
 * poly_state (as POLY1305_CTX.block_state: keyed, nothing pending). Returns
 * the bytes done; 0 when the processor has no one-pass routine, and the
 * caller then runs the two computations one after the other. Results are
 * those of the two computations.
 */
typedef uint64_t (*chacha20_poly1305_pass_fn)(unsigned char *out, const unsigned char *in,
                                              uint64_t len, const uint32_t key[8],
                                              uint32_t counter[4], uint64_t *poly_state,
                                              int decrypt);
uint64_t chacha20_poly1305_pass(unsigned char *out, const unsigned char *in, uint64_t len,
                                const uint32_t key[8], uint32_t counter[4], uint64_t *poly_state,
                                int decrypt);
/* 1 when chacha20_poly1305_pass does the work on this processor. */
int chacha20_poly1305_one_pass(void);
/* The one-pass variants, same contract; chosen by chacha20_poly1305_pass. */
uint64_t chacha20_poly1305_pass_avx2(unsigned char *out, const unsigned char *in, uint64_t len,
                                     const uint32_t key[8], uint32_t counter[4],
                                     uint64_t *poly_state, int decrypt);
uint64_t chacha20_poly1305_pass_avx512(unsigned char *out, const unsigned char *in, uint64_t len,
                                       const uint32_t key[8], uint32_t counter[4],
                                       uint64_t *poly_state, int decrypt);
uint64_t chacha20_poly1305_pass_avx512vl(unsigned char *out, const unsigned char *in,
                                         uint64_t len, const uint32_t key[8], uint32_t counter[4],
                                         uint64_t *poly_state, int decrypt);

/* Read-only constants: the "expand 32-byte k" row, lane counter offsets and
 * the rotate-by-16 and rotate-by-8 byte shuffles (each twice, for 256-bit
 * registers). */
extern const uint32_t chacha20_sigma[4];
extern const uint8_t chacha20_rot16_mask[32];
extern const uint8_t chacha20_rot8_mask[32];

#ifdef __cplusplus
}
#endif

#endif
