/*
 * Modes of operation over any 128-bit block cipher: GCM (with its GHASH
 * kernels), CBC, CTR, OFB, CFB, XTS, CCM, OCB and key wrap. A mode is keyed
 * with a block function and the cipher's opaque key schedule, which belong
 * to the caller and outlive every use.
 */
#ifndef TSRN_CRYPTO_MODES_H
#define TSRN_CRYPTO_MODES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Encrypts (or, where a mode asks for it, decrypts) one 16-byte block. */
typedef void (*block128_f)(const unsigned char in[16], unsigned char out[16], const void *key);

/* Counter-mode bulk routine: `blocks` whole blocks of counter-mode output
 * from the counter block (32-bit big-endian counter in bytes 12 to 15); it
 * does not write the counter block back. */
typedef void (*ctr128_f)(const unsigned char *in, unsigned char *out, size_t blocks,
                         const void *key, const unsigned char ivec[16]);

/* ---- CBC, CTR, OFB, CFB ---- */

/* Streaming confidentiality modes. The caller keeps the chaining state (IV
 * or counter block, key-stream buffer, position within a block) between
 * calls; any split of a message gives the output of one call (CBC works on
 * whole blocks). in and out may be the same buffer. */

/* CBC. A partial final block is encrypted zero-padded into a whole 16-byte
 * output block; decryption then reads a whole input block. Callers pass
 * whole blocks. Length 0 leaves the IV untouched. */
void CRYPTO_cbc128_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                           const void *key, unsigned char ivec[16], block128_f block);
void CRYPTO_cbc128_decrypt(const unsigned char *in, unsigned char *out, size_t len,
                           const void *key, unsigned char ivec[16], block128_f block);

/* CTR with a 128-bit big-endian counter; num is the position (0 to 15) in
 * the key-stream block ecount_buf. */
void CRYPTO_ctr128_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                           const void *key, unsigned char ivec[16], unsigned char ecount_buf[16],
                           unsigned int *num, block128_f block);
/* The same output through a counter-mode bulk routine, which is handed runs
 * that never wrap its 32-bit counter. */
void CRYPTO_ctr128_encrypt_bulk(const unsigned char *in, unsigned char *out, size_t len,
                                const void *key, unsigned char ivec[16],
                                unsigned char ecount_buf[16], unsigned int *num, ctr128_f ctr);

/* OFB and CFB with 128-bit segments: a negative position is set to -1 and
 * nothing is produced. */
void CRYPTO_ofb128_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                           const void *key, unsigned char ivec[16], int *num, block128_f block);
void CRYPTO_cfb128_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                           const void *key, unsigned char ivec[16], int *num, int enc,
                           block128_f block);
/* CFB with 8-bit and 1-bit segments (len counts bits for the latter, most
 * significant bit of each byte first); num is neither read nor written. */
void CRYPTO_cfb128_8bit_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                                const void *key, unsigned char ivec[16], int *num, int enc,
                                block128_f block);
void CRYPTO_cfb128_1bit_encrypt(const unsigned char *in, unsigned char *out, size_t bits,
                                const void *key, unsigned char ivec[16], int *num, int enc,
                                block128_f block);
/* One CFB step of nbits (1 to 128; anything else does nothing). */
void cfb_nbit_step(const unsigned char *in, unsigned char *out, int nbits, const void *key,
                   unsigned char ivec[16], int enc, block128_f block);

/* Counter block increments: all 16 bytes, or bytes 0 to 11 only. */
void ctr128_increment(unsigned char counter[16]);
void ctr96_increment(unsigned char counter[16]);

/* ---- GCM and GHASH ---- */

/* One GHASH key-table entry. The 4-bit table holds {hi, lo} host-order
 * words; the carry-less tables hold 128-bit little-endian values. */
typedef struct gcm_u128_st {
    uint64_t hi, lo;
} gcm_u128;

/* Builds the key table from H (word 0: bytes 0-7 of H big-endian, word 1:
 * bytes 8-15). */
typedef void (*gcm_init_f)(gcm_u128 table[16], const uint64_t H[2]);
/* Absorbs len bytes (a positive multiple of 16) into the accumulator, which
 * is kept in the standard byte order. */
typedef void (*gcm_ghash_f)(unsigned char acc[16], const gcm_u128 table[16],
                            const unsigned char *in, size_t len);
/* acc := acc * H. */
typedef void (*gcm_gmult_f)(unsigned char acc[16], const gcm_u128 table[16]);

typedef struct gcm128_funcs_st {
    gcm_init_f init;
    gcm_ghash_f ghash;
    gcm_gmult_f gmult;
} GCM128_FUNCS;

/* The GCM record. Its layout is shared with the stitched and wide-vector
 * AES-GCM routines: the field order and offsets are fixed (checked in
 * gcm128.cc); only fields past pending_blocks may be added. */
typedef struct gcm128_context_st {
    unsigned char counter_block[16];   /* next counter block Y */
    unsigned char keystream_block[16]; /* E_K(Y) of the open partial block */
    unsigned char tag_mask[16];        /* E_K(Y0) */
    uint64_t aad_len;                  /* bytes */
    uint64_t msg_len;                  /* bytes */
    unsigned char accumulator[16];     /* GHASH value X */
    uint64_t hash_key[2];              /* H in host-order words */
    gcm_u128 key_table[16];
    GCM128_FUNCS funcs;
    uint32_t msg_pending;              /* bytes of pending_blocks not yet hashed */
    uint32_t aad_partial;              /* bytes of an open AAD block in accumulator */
    block128_f block;
    const void *key;
    unsigned char pending_blocks[48];
    uint32_t data_started;             /* an encrypt/decrypt call was made */
} GCM128_CONTEXT;

/* The highest message length (bytes) and associated-data length per IV. */
#define GCM128_MAX_MSG_LEN ((((uint64_t)1) << 36) - 32)
#define GCM128_MAX_AAD_LEN (((uint64_t)1) << 61)

void CRYPTO_gcm128_init(GCM128_CONTEXT *ctx, const void *key, block128_f block);
/* Any IV length, 0 included; 12 bytes is the direct form. */
void CRYPTO_gcm128_set_iv(GCM128_CONTEXT *ctx, const unsigned char *iv, uint64_t len);
/* 0; -1 when the associated data would exceed 2^61 bytes; -2 once an
 * encrypt or decrypt call has been made for this IV. */
int CRYPTO_gcm128_aad(GCM128_CONTEXT *ctx, const unsigned char *aad, uint64_t len);
/* 0; -1 (nothing processed) when the message would exceed 2^36 - 32 bytes. */
int CRYPTO_gcm128_encrypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                          uint64_t len);
int CRYPTO_gcm128_decrypt(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                          uint64_t len);
int CRYPTO_gcm128_encrypt_bulk(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                               uint64_t len, ctr128_f stream);
int CRYPTO_gcm128_decrypt_bulk(GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                               uint64_t len, ctr128_f stream);
/* 0 when len more message bytes stay within the limit for this IV, else -1.
 * Callers that encrypt part of a message outside the engine (and add it to
 * msg_len themselves) ask this before they encrypt anything. */
int CRYPTO_gcm128_check_len(const GCM128_CONTEXT *ctx, uint64_t len);
/* 0 when the first len bytes of the tag match (constant time), 1 when they
 * differ, -1 for a null tag or a length outside 1 to 16. */
int CRYPTO_gcm128_check_tag(GCM128_CONTEXT *ctx, const unsigned char *tag, size_t len);
/* Writes min(len, 16) bytes of the tag. */
void CRYPTO_gcm128_get_tag(GCM128_CONTEXT *ctx, unsigned char *tag, size_t len);

/* GHASH families: 4-bit tables, carry-less multiply, and carry-less multiply
 * with AVX encodings and 8-block aggregation. A table only works with the
 * family that built it. */
void gcm_init_4bit(gcm_u128 table[16], const uint64_t H[2]);
void ghash_blocks_4bit(unsigned char acc[16], const gcm_u128 table[16], const unsigned char *in,
                       size_t len);
void ghash_mul_4bit(unsigned char acc[16], const gcm_u128 table[16]);
void ghash_init_clmul(gcm_u128 table[16], const uint64_t H[2]);
void ghash_blocks_clmul(unsigned char acc[16], const gcm_u128 table[16], const unsigned char *in,
                        size_t len);
void ghash_mul_clmul(unsigned char acc[16], const gcm_u128 table[16]);
void ghash_init_avx(gcm_u128 table[16], const uint64_t H[2]);
void ghash_blocks_avx(unsigned char acc[16], const gcm_u128 table[16], const unsigned char *in,
                      size_t len);
void ghash_mul_avx(unsigned char acc[16], const gcm_u128 table[16]);
/* Fills funcs with the family the processor calls for. */
void gcm_select_ghash(GCM128_FUNCS *funcs);
/* The table init and bulk hash of the family chosen now, for callers that
 * keep a key table without a GCM128_FUNCS record. */
void gcm_init_dispatch(gcm_u128 table[16], const uint64_t H[2]);
void gcm_ghash_dispatch(unsigned char acc[16], const gcm_u128 table[16], const unsigned char *in,
                        size_t len);

/* ---- XTS ---- */

/* key1/block1: the data key and its block function for the direction of
 * use; key2/block2: the tweak key, always encrypting. */
typedef struct xts128_context_st {
    const void *key1;
    const void *key2;
    block128_f block1;
    block128_f block2;
} XTS128_CONTEXT;

/* One data unit of len >= 16 bytes, ciphertext stealing for a partial final
 * block; iv is the 16-byte tweak input. 0, or -1 (nothing written) when len
 * is below 16. The first is IEEE 1619, the second the GB/T 17964 variant
 * (tweak multiplied by x in the reversed bit order). */
int CRYPTO_xts128_encrypt(const XTS128_CONTEXT *ctx, const unsigned char iv[16],
                          const unsigned char *in, unsigned char *out, size_t len, int enc);
int CRYPTO_xts128_gb_encrypt(const XTS128_CONTEXT *ctx, const unsigned char iv[16],
                             const unsigned char *in, unsigned char *out, size_t len, int enc);

/* ---- CCM ---- */

/* ---- OCB ---- */

/* ---- key wrap ---- */

#ifdef __cplusplus
}
#endif

#endif
