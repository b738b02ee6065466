/*
 * AES-GCM on 512-bit vectors (AVX-512 F/DQ/BW/VL, VAES, VPCLMULQDQ): four
 * blocks per register, GHASH by carry-less multiplication against powers of
 * the hash key, 48 blocks per pass of the bulk loop. The routines keep the
 * message state in a GCM128_CONTEXT and read an AES-NI key record
 * (aesni_set_encrypt_key, rounds 9, 11 or 13).
 *
 * In a context driven by these routines:
 *  - counter_block holds the counter block of the last block used, in
 *    reflected byte order (the 16 bytes reversed), J0 right after set_iv;
 *  - accumulator holds the GHASH value in reflected byte order; after a
 *    call that ends inside a block (or on exactly 256 bytes) the bytes of
 *    that block are XORed in but not yet multiplied by H;
 *  - msg_pending holds the bytes of that pending block (0 to 16) and
 *    keystream_block the block's AES output XORed with its zero-padded
 *    input, so bytes msg_pending..15 are the key stream still to use;
 *  - key_table holds S(H^16) .. S(H^1), S(Y) = Y * x^-1 reflected;
 *  - tag_mask holds E_K(J0) once a call has processed message bytes or
 *    finalize has run; before that it holds J0 in natural byte order and
 *    tag_mask_pending is set (the first blocks' rounds encrypt it too);
 *  - after a call of at most 15 blocks that started on a block boundary
 *    (14 with an open block of associated data), pending_blocks holds the
 *    tag the message has if it ends there, and tag_ready is set; any other
 *    call with message bytes clears tag_ready. Such a call reads aad_len
 *    and msg_len, which count it already.
 *
 * Calling order: init_key per key (context zeroed first); per message
 * set_iv, hash_aad (which leaves a last incomplete block XORed into the
 * accumulator, byte i at position 15 - i; the caller counts its bytes in
 * aad_partial, completes it itself and multiplies with mul_h once it is
 * whole), any number of encrypt or decrypt calls of any length with
 * msg_pending as the partial count (the first call with message bytes
 * multiplies a block left open, clearing aad_partial; before an empty call
 * the caller does that), then finalize with the open count (the associated
 * data's when nonzero, else the message's) unless tag_ready is set. The
 * caller clears tag_ready at each IV. The GCM engine (gcm128.cc)
 * follows it for contexts keyed with a routine set that has these routines.
 */
#ifndef TSRN_CRYPTO_GCM_WIDE_H
#define TSRN_CRYPTO_GCM_WIDE_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/aes.h>

#include "crypto/modes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The capability bits the routines need: words 2 and 3 of the vector read
 * as one 64-bit value (AVX-512 F, DQ, BW, VL; VAES, VPCLMULQDQ). */
#define AES_GCM_WIDE_CAPS 0x00000600C0030000ULL

/* AES_GCM_WIDE_CAPS when the capability vector has all six bits, else 0. */
uint64_t aes_gcm_wide_capable(void);

/* Fills key_table from E_K(0); 0, or -1 (nothing written) when the
 * record's round count is not 9, 11 or 13. */
int aes_gcm_wide_init_key(const AES_KEY *key, GCM128_CONTEXT *ctx);
/* counter_block := J0 (reflected), tag_mask := J0 with tag_mask_pending
 * set (E_K(J0) follows with the first message bytes); the accumulator
 * is used as scratch for IVs other than 12 bytes and left zero. 0, or -1
 * (nothing written) for a bad round count or an IV of 2^61 bytes or more. */
int aes_gcm_wide_set_iv(const AES_KEY *key, GCM128_CONTEXT *ctx, const unsigned char *iv, uint64_t iv_len);
/* Folds the whole blocks of aad_len bytes into the accumulator and XORs a
 * last incomplete block into it unmultiplied. */
void aes_gcm_wide_hash_aad(GCM128_CONTEXT *ctx, const unsigned char *aad, uint64_t aad_len);
/* len bytes of counter mode from in to out (out may equal in), GHASH of
 * the ciphertext (encrypt: the output, decrypt: the input); partial_count
 * points at the context's msg_pending. Nothing past in + len is read or
 * past out + len written. 0, or -1 (nothing done) for a bad round count. */
int aes_gcm_wide_encrypt(const AES_KEY *key, GCM128_CONTEXT *ctx, uint32_t *partial_count,
                         const unsigned char *in, uint64_t len, unsigned char *out);
int aes_gcm_wide_decrypt(const AES_KEY *key, GCM128_CONTEXT *ctx, uint32_t *partial_count,
                         const unsigned char *in, uint64_t len, unsigned char *out);
/* Completes a pending block when count is nonzero, folds in the length
 * block (aad_len and msg_len), and leaves the tag, in natural byte order,
 * in the accumulator. */
void aes_gcm_wide_finalize(GCM128_CONTEXT *ctx, uint32_t count);
/* x := x * H (reflected byte order). */
void aes_gcm_wide_mul_h(unsigned char x[16], const GCM128_CONTEXT *ctx);

/* Builds of the routines above, as GCM_WIDE_KERNELS (crypto/modes.h) over
 * AES-NI key records. The processor set runs on 512-bit registers; the
 * emulated set runs the same code with each 512-bit register held as four
 * 128-bit ones (AES-NI and PCLMULQDQ only), for tests on processors
 * without AVX-512. */
extern const GCM_WIDE_KERNELS gcm_wide_kernels_avx512;
extern const GCM_WIDE_KERNELS gcm_wide_kernels_emulated;

/* AES-NI encryption of one block in the mode engine's shape, the block
 * function that goes with the sets above. */
void gcm_wide_aesni_block(const unsigned char in[16], unsigned char out[16], const void *key);

#ifdef __cplusplus
}
#endif

#endif
