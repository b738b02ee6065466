/*
 * Internal AES routines for x86-64: AES-NI, vector-permutation and
 * bit-sliced implementations, plus a helper that picks one set of routines
 * from the processor capability vector the way the cipher adapters do.
 *
 * Key records (AES_KEY) are per family:
 *   table-driven (tessarn/aes.h)   rounds 10/12/14
 *   aesni_*                        rounds 9/11/13, round keys byte-identical
 *                                  to the table-driven ones
 *   vperm_aes_*                    rounds 9/11/13, round keys in their own basis
 *   bitsliced_aes_*                reads table-driven records
 *   ct64_aes_*                     table-driven records, written and read
 */
#ifndef TESSARN_CRYPTO_AES_PLATFORM_H
#define TESSARN_CRYPTO_AES_PLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/aes.h>

#include "crypto/modes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- AES-NI ---- */
int aesni_set_encrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key);
int aesni_expand_decrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key);
void aesni_encrypt_block(const unsigned char *in, unsigned char *out, const AES_KEY *key);
void aesni_decrypt_block(const unsigned char *in, unsigned char *out, const AES_KEY *key);
/* Whole blocks only; trailing bytes are ignored. */
void aesni_ecb_crypt(const unsigned char *in, unsigned char *out, uint64_t length,
                     const AES_KEY *key, int enc);
/* Partial final block: as AES_cbc_crypt. */
void aesni_cbc_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                       const AES_KEY *key, unsigned char *iv, int enc);
/* blocks >= 1; the low 32 bits of the counter block wrap without carry;
 * iv is not written. */
void aesni_ctr32_crypt(const unsigned char *in, unsigned char *out, uint64_t blocks,
                       const AES_KEY *key, const unsigned char *iv);
/* XTS over one data unit of length >= 16 bytes (shorter inputs are left
 * alone), with ciphertext stealing for a partial final block. data_key is an
 * encryption record for aesni_xts_enc and a decryption record for
 * aesni_xts_dec; tweak_key is always an encryption record; iv (16 bytes) is
 * the tweak input and is not written. out may equal in. */
void aesni_xts_enc(const unsigned char *in, unsigned char *out, uint64_t length,
                   const AES_KEY *data_key, const AES_KEY *tweak_key, const unsigned char iv[16]);
void aesni_xts_dec(const unsigned char *in, unsigned char *out, uint64_t length,
                   const AES_KEY *data_key, const AES_KEY *tweak_key, const unsigned char iv[16]);

/* Bulk routines of the OCB and CCM engines (the ocb128_f and ccm128_f
 * shapes of crypto/modes.h); key is an AES_KEY from the AES-NI schedules.
 *
 * OCB: `blocks` whole blocks numbered from first_index (1-based);
 * offset holds the offset of block first_index - 1 on entry and of the
 * last block on return; checksum takes the xor of the plaintext blocks;
 * l_table holds L[0] up to L[ntz] of the highest index used. key is an
 * encryption record for aesni_ocb_enc and a decryption record for
 * aesni_ocb_dec.
 *
 * CCM: `blocks` (>= 1) whole blocks of counter mode from iv (bytes 8 to 15
 * a 64-bit big-endian counter, wrapping without carry into byte 7) with
 * the CBC-MAC of the plaintext folded into mac; key is an encryption
 * record in both directions; iv is not written.
 *
 * out may equal in. */
void aesni_ocb_enc(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                   size_t first_index, unsigned char offset[16], const unsigned char l_table[][16],
                   unsigned char checksum[16]);
void aesni_ocb_dec(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                   size_t first_index, unsigned char offset[16], const unsigned char l_table[][16],
                   unsigned char checksum[16]);
void aesni_ccm64_enc(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                     const unsigned char iv[16], unsigned char mac[16]);
void aesni_ccm64_dec(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                     const unsigned char iv[16], unsigned char mac[16]);

/* AES-GCM bulk routines (AES instructions, PCLMULQDQ, AVX): whole 96-byte
 * batches of counter mode (32-bit big-endian counter in bytes 12 to 15,
 * wrapping without carry) with GHASH of the ciphertext folded into the
 * accumulator xi. xi points at a GCM128_CONTEXT's accumulator, followed in
 * the record by H and a key table built by ghash_init_avx. They return
 * 96 * floor(len / 96) and leave counter at the next block, or return 0
 * and touch nothing when len is below 288 (encryption) or 96 (decryption).
 * key is an encryption record from aesni_set_encrypt_key; out may equal
 * in. The caller chooses them by processor capability. */
uint64_t aesni_gcm_encrypt(const unsigned char *in, unsigned char *out, uint64_t len, const AES_KEY *key,
                           unsigned char counter[16], unsigned char *xi);
uint64_t aesni_gcm_decrypt(const unsigned char *in, unsigned char *out, uint64_t len, const AES_KEY *key,
                           unsigned char counter[16], unsigned char *xi);
/* The GCM engine's short-message routines (gcm_short_f in crypto/modes.h)
 * over the same key records and key table. */
void aesni_gcm_short_encrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key,
                             GCM128_CONTEXT *ctx);
void aesni_gcm_short_decrypt(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key,
                             GCM128_CONTEXT *ctx);

/* ---- 512-bit vector AES (AVX-512 with VAES) ----
 * Each family has an eligibility test (non-zero when usable) that the
 * caller asks once, when it sets a cipher up. Key records come from the
 * AES-NI schedules; out may equal in. */

/* CFB-128 with the chaining state of CRYPTO_cfb128_encrypt: ivec and the
 * byte position *num (0 to 15) within the current key-stream block. Any
 * length; 0 changes nothing. Both directions take an encryption record. */
int aes_cfb128_vaes_capable(void);
void aes_cfb128_vaes_encrypt(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                             unsigned char ivec[16], uint64_t *num);
void aes_cfb128_vaes_decrypt(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                             unsigned char ivec[16], uint64_t *num);

/* XTS over one data unit, as aesni_xts_enc/aesni_xts_dec, for pairs of
 * 128-bit (xts128) or 256-bit (xts256) keys; lengths below 16 do nothing. */
int aes_xts_avx512_capable(void);
void aes_xts128_avx512_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                               const AES_KEY *data_key, const AES_KEY *tweak_key, const unsigned char iv[16]);
void aes_xts128_avx512_decrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                               const AES_KEY *data_key, const AES_KEY *tweak_key, const unsigned char iv[16]);
void aes_xts256_avx512_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                               const AES_KEY *data_key, const AES_KEY *tweak_key, const unsigned char iv[16]);
void aes_xts256_avx512_decrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                               const AES_KEY *data_key, const AES_KEY *tweak_key, const unsigned char iv[16]);

/* CBC with the arguments of aesni_cbc_encrypt: encryption is passed to it;
 * decryption works on the whole blocks of length (trailing bytes are left
 * alone) with the kernel for the record's round count, or goes to
 * aesni_cbc_encrypt for a record of any other round count. The kernels
 * take lengths that are multiples of 16. */
int aes_cbc_vaes_built(void);
int aes_cbc_decrypt_vaes_capable(void);
void aes_cbc_decrypt_vaes(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                          unsigned char iv[16], int enc);
void aes_cbc_decrypt_vaes_r10(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                              unsigned char iv[16]);
void aes_cbc_decrypt_vaes_r12(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                              unsigned char iv[16]);
void aes_cbc_decrypt_vaes_r14(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                              unsigned char iv[16]);
/* Wipes blocks * 64 bytes at p, then clears every vector register. Only
 * for processors with AVX-512. */
void avx512_clear_scratch(void *p, size_t blocks);

/* ---- Vector permutation (SSSE3), constant time ---- */
int vperm_aes_set_encrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key);
int vperm_aes_set_decrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key);
void vperm_aes_encrypt(const unsigned char *in, unsigned char *out, const AES_KEY *key);
void vperm_aes_decrypt(const unsigned char *in, unsigned char *out, const AES_KEY *key);
/* Whole blocks only (length below 16 does nothing). */
void vperm_aes_cbc_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                           const AES_KEY *key, unsigned char *iv, int enc);

/* ---- Bit-sliced (SSSE3), table-driven key records ---- */
void bitsliced_aes_cbc_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                               const AES_KEY *key, unsigned char *iv, int enc);
void bitsliced_aes_ctr32_encrypt(const unsigned char *in, unsigned char *out, uint64_t blocks,
                                 const AES_KEY *key, const unsigned char *iv);
/* length >= 16 (shorter inputs are left alone); ciphertext stealing for a
 * partial final block. */
void bitsliced_aes_xts_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                               const AES_KEY *data_key, const AES_KEY *tweak_key,
                               const unsigned char iv[16]);
void bitsliced_aes_xts_decrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                               const AES_KEY *data_key, const AES_KEY *tweak_key,
                               const unsigned char iv[16]);

/* ---- Bit-sliced on 64-bit words (portable C++), constant time ----
 * Four blocks at a time. The key setups write table-driven records (the
 * same bytes as AES_set_encrypt_key / AES_set_decrypt_key) without table
 * lookups; every routine here reads such records. */
int ct64_aes_set_encrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key);
int ct64_aes_set_decrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key);
void ct64_aes_encrypt(const unsigned char *in, unsigned char *out, const AES_KEY *key);
void ct64_aes_decrypt(const unsigned char *in, unsigned char *out, const AES_KEY *key);
/* Whole blocks only (trailing bytes are ignored); iv receives the last
 * ciphertext block. enc non-zero takes an encryption record, zero a
 * decryption record. out may equal in. */
void ct64_aes_cbc_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                          const AES_KEY *key, unsigned char *iv, int enc);
/* As aesni_ctr32_crypt; blocks may be 0. */
void ct64_aes_ctr32_encrypt(const unsigned char *in, unsigned char *out, uint64_t blocks,
                            const AES_KEY *key, const unsigned char *iv);
/* As bitsliced_aes_xts_encrypt / bitsliced_aes_xts_decrypt, tweak and
 * ciphertext stealing included. */
void ct64_aes_xts_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                          const AES_KEY *data_key, const AES_KEY *tweak_key,
                          const unsigned char iv[16]);
void ct64_aes_xts_decrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                          const AES_KEY *data_key, const AES_KEY *tweak_key,
                          const unsigned char iv[16]);

/* ---- Selection ---- */
typedef int (*tsrn_aes_setkey_fn)(const unsigned char *, int, AES_KEY *);
typedef void (*tsrn_aes_block_fn)(const unsigned char *, unsigned char *, const AES_KEY *);
typedef void (*tsrn_aes_cbc_fn)(const unsigned char *, unsigned char *, uint64_t,
                                const AES_KEY *, unsigned char *, int);
typedef void (*tsrn_aes_ctr32_fn)(const unsigned char *, unsigned char *, uint64_t,
                                  const AES_KEY *, const unsigned char *);
typedef void (*tsrn_aes_xts_fn)(const unsigned char *, unsigned char *, uint64_t,
                                const AES_KEY *, const AES_KEY *, const unsigned char *);

/* One implementation's routines. encrypt and cbc_enc take records from
 * set_encrypt_key, decrypt from set_decrypt_key; the bulk routines take
 * records from bulk_set_encrypt_key (ctr32) and bulk_set_decrypt_key
 * (cbc_dec), which differ from the block ones only for the SSSE3 set.
 * The XTS pair takes its data key from bulk_set_encrypt_key (xts_enc) or
 * bulk_set_decrypt_key (xts_dec) and its tweak key from
 * bulk_set_encrypt_key; length >= 16, ciphertext stealing for a partial
 * final block. */
typedef struct tsrn_aes_impl_st {
    const char *name;
    tsrn_aes_setkey_fn set_encrypt_key;
    tsrn_aes_setkey_fn set_decrypt_key;
    tsrn_aes_block_fn encrypt;
    tsrn_aes_block_fn decrypt;
    tsrn_aes_cbc_fn cbc_enc;  /* called with enc = 1 */
    tsrn_aes_setkey_fn bulk_set_encrypt_key;
    tsrn_aes_setkey_fn bulk_set_decrypt_key;
    tsrn_aes_cbc_fn cbc_dec;  /* called with enc = 0 */
    tsrn_aes_ctr32_fn ctr32;
    tsrn_aes_xts_fn xts_enc;
    tsrn_aes_xts_fn xts_dec;
} TSRN_AES_IMPL;

/* AES-NI when the processor has the AES instructions; otherwise with SSSE3
 * the vector-permutation routines for blocks and CBC encryption and the
 * bit-sliced ones for CBC decryption and CTR (both on table-driven records
 * for those); otherwise the portable bit-sliced set (ct64). */
const TSRN_AES_IMPL *tsrn_aes_select(void);

/* Fixed sets, for tests and benchmarks. */
extern const TSRN_AES_IMPL tsrn_aes_impl_aesni;
extern const TSRN_AES_IMPL tsrn_aes_impl_ssse3;     /* vperm + bit-sliced */
extern const TSRN_AES_IMPL tsrn_aes_impl_vperm;     /* vperm only */
extern const TSRN_AES_IMPL tsrn_aes_impl_bitsliced; /* table blocks + bit-sliced bulk */
extern const TSRN_AES_IMPL tsrn_aes_impl_ct64;      /* portable, constant time */
extern const TSRN_AES_IMPL tsrn_aes_impl_table;     /* not constant time */

/* AES-GCM routine sets: the key schedule and the routines the GCM engine
 * is keyed with (gcm128_init_kernels), on records from set_encrypt_key. */
typedef struct tsrn_aes_gcm_impl_st {
    const char *name;
    tsrn_aes_setkey_fn set_encrypt_key;
    GCM128_KERNELS kernels;
} TSRN_AES_GCM_IMPL;

/* With AES-NI: the 512-bit routines when aes_gcm_wide_capable(), else
 * AES-NI counter mode with the stitched routines for runs from 1280 bytes
 * (below that the engine's counter mode and GHASH are faster; the engine
 * uses them only with the AVX GHASH family). Without: table-driven blocks
 * with the bit-sliced counter mode on SSSE3 processors, else alone. */
const TSRN_AES_GCM_IMPL *tsrn_aes_gcm_select(void);

extern const TSRN_AES_GCM_IMPL tsrn_aes_gcm_impl_wide;
extern const TSRN_AES_GCM_IMPL tsrn_aes_gcm_impl_aesni;
extern const TSRN_AES_GCM_IMPL tsrn_aes_gcm_impl_bitsliced;
extern const TSRN_AES_GCM_IMPL tsrn_aes_gcm_impl_ct64;
extern const TSRN_AES_GCM_IMPL tsrn_aes_gcm_impl_table;

#ifdef __cplusplus
}
#endif

#endif
