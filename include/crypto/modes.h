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

/* GHASH families, as gcm_select_ghash reports them. */
#define GCM_GHASH_4BIT 1
#define GCM_GHASH_CLMUL 2
#define GCM_GHASH_AVX 3

/* Stitched bulk routine: counter mode over the whole blocks of a run (32-bit
 * big-endian counter in bytes 12 to 15 of ivec) with GHASH of the
 * ciphertext folded into acc, the record's accumulator, which the record
 * follows with H and the key table. Returns the bytes it processed (whole
 * blocks, 0 for a run it does not take) and leaves ivec at the next
 * block. */
typedef size_t (*gcm_stitched_f)(const unsigned char *in, unsigned char *out, size_t len,
                                 const void *key, unsigned char ivec[16], unsigned char *acc);

/* Short-message routine: the whole first call of a message of 1 to
 * GCM128_SHORT_MAX bytes, made right after the IV and the associated data
 * (tag_mask_pending set). It encrypts or decrypts the data, sets E_K(J0),
 * the counter, the open block's key stream and bytes (pending_blocks,
 * msg_pending), leaves the tag the message has if it ends there in
 * tag_block with tag_ready set, and keeps the hashed whole blocks in
 * short_blocks; the accumulator and aad_partial are left for the engine to
 * bring up to date should the message go on. msg_len already counts the
 * call. The key table is the AVX GHASH family's. */
struct gcm128_context_st;
typedef void (*gcm_short_f)(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                            struct gcm128_context_st *ctx);
#define GCM128_SHORT_MAX 96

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
    /* The wide-vector routines that drive this context from keying on
     * (their conventions in crypto/gcm_wide.h), or null. */
    const struct gcm_wide_kernels_st *wide;
    /* The rest of the routine set the context was keyed with (see
     * GCM128_KERNELS); the stitched pair is null unless the GHASH family
     * chosen for the key table is the one it needs. */
    ctr128_f ctr;
    gcm_stitched_f stitched_enc;
    gcm_stitched_f stitched_dec;
    size_t stitched_min;
    /* set_iv left J0 (natural byte order) in tag_mask, to be encrypted with
     * the first message blocks or at the tag (wide routines, or a counter
     * routine in the set). */
    uint32_t tag_mask_pending;
    /* The last call computed the tag the message has if it ends there, and
     * left it in pending_blocks (natural order) for the wide routines, in
     * tag_block for the short-message routines. */
    uint32_t tag_ready;
    /* The short-message pair (keyed beside the stitched pair), or null. */
    gcm_short_f short_enc;
    gcm_short_f short_dec;
    unsigned char tag_block[16];
    unsigned char short_blocks[GCM128_SHORT_MAX];
} GCM128_CONTEXT;

/* The highest message length (bytes) and associated-data length per IV. */
#define GCM128_MAX_MSG_LEN ((((uint64_t)1) << 36) - 32)
#define GCM128_MAX_AAD_LEN ((((uint64_t)1) << 61) - 1)

/* Routines that drive a whole GCM context (conventions and calling order
 * in crypto/gcm_wide.h); key is the cipher's key record. */
typedef struct gcm_wide_kernels_st {
    const char *name;
    int (*init_key)(const void *key, GCM128_CONTEXT *ctx);
    int (*set_iv)(const void *key, GCM128_CONTEXT *ctx, const unsigned char *iv, uint64_t iv_len);
    void (*hash_aad)(GCM128_CONTEXT *ctx, const unsigned char *aad, uint64_t aad_len);
    int (*encrypt)(const void *key, GCM128_CONTEXT *ctx, uint32_t *partial_count, const unsigned char *in,
                   uint64_t len, unsigned char *out);
    int (*decrypt)(const void *key, GCM128_CONTEXT *ctx, uint32_t *partial_count, const unsigned char *in,
                   uint64_t len, unsigned char *out);
    void (*finalize)(GCM128_CONTEXT *ctx, uint32_t count);
    void (*mul_h)(unsigned char x[16], const GCM128_CONTEXT *ctx);
} GCM_WIDE_KERNELS;

/* The routines a cipher keys a GCM context with, chosen once by the cipher
 * (for AES: tsrn_aes_gcm_select in crypto/aes_platform.h). All take the
 * key record handed to the engine with them. */
typedef struct gcm128_kernels_st {
    const char *name;
    block128_f block;             /* forward block function */
    ctr128_f ctr;                 /* counter mode over whole blocks, or null */
    gcm_stitched_f stitched_enc;  /* or null */
    gcm_stitched_f stitched_dec;
    int stitched_ghash;           /* GHASH family whose key table they read */
    size_t stitched_min;          /* runs from this length go to them */
    /* Routines that drive the whole context, GHASH included, or null. */
    const GCM_WIDE_KERNELS *wide;
    /* First calls of short messages (same GHASH family as the stitched
     * pair), or null. */
    gcm_short_f short_enc;
    gcm_short_f short_dec;
} GCM128_KERNELS;

/* Keys the context with the routine set: the wide routines drive it when
 * the set has them; otherwise the engine runs counter mode through ctr
 * (block by block without one), and hands runs from stitched_min on to the
 * stitched pair when the GHASH family chosen for this processor is the one
 * they need. 0; -1, with the context on the block function and the
 * processor's GHASH, when the wide routines refuse the key record. */
int gcm128_init_kernels(GCM128_CONTEXT *ctx, const void *key, const GCM128_KERNELS *kernels);
/* The same for a block function alone. */
void CRYPTO_gcm128_init(GCM128_CONTEXT *ctx, const void *key, block128_f block);
/* Any IV length, 0 included; 12 bytes is the direct form. An IV of 2^61
 * bytes or more leaves the context refusing data and tags until the next
 * IV. */
void CRYPTO_gcm128_set_iv(GCM128_CONTEXT *ctx, const unsigned char *iv, uint64_t len);
/* 0; -1 when the associated data would reach 2^61 bytes; -2 once an
 * encrypt or decrypt call has been made for this IV. */
int CRYPTO_gcm128_aad(GCM128_CONTEXT *ctx, const unsigned char *aad, uint64_t len);
/* 0; -1 (nothing processed) when the message would exceed 2^36 - 32 bytes.
 * The _bulk forms use the given counter-mode routine in place of the
 * context's. */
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
/* Fills funcs with the family the processor calls for; returns its
 * GCM_GHASH_* number. */
int gcm_select_ghash(GCM128_FUNCS *funcs);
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

/* CCM bulk routine: `blocks` whole blocks of counter mode from the counter
 * block (its last 8 bytes a 64-bit big-endian counter, incremented per
 * block) with the CBC-MAC folded in (mac := E(mac XOR plaintext)); the
 * encrypting routine folds its input, the decrypting one its output. It
 * writes the MAC block back and leaves the counter block unchanged. */
typedef void (*ccm128_f)(const unsigned char *in, unsigned char *out, size_t blocks,
                         const void *key, const unsigned char ivec[16], unsigned char mac[16]);

/* One CCM message at a time over a forward block function (RFC 3610,
 * SP 800-38C): set_iv, at most one aad call, one encrypt or decrypt call
 * with the whole message, then get_tag. The tag length M (even, 4 to 16)
 * and length-field size L (2 to 8) are checked by the caller. */
typedef struct ccm128_context {
    unsigned char nonce_block[16]; /* B0, then the counter blocks */
    unsigned char mac_block[16];   /* CBC-MAC state; the tag at the end */
    uint64_t cipher_calls;         /* encryption-side block calls under this key */
    block128_f block;
    const void *key;
} CCM128_CONTEXT;

void CRYPTO_ccm128_init(CCM128_CONTEXT *ctx, unsigned int M, unsigned int L, const void *key,
                        block128_f block);
/* 0, or -1 when the nonce is shorter than 15 - L bytes (a longer one is
 * cut to 15 - L). A message length that does not fit in L bytes is caught
 * by encrypt or decrypt. */
int CRYPTO_ccm128_set_iv(CCM128_CONTEXT *ctx, const unsigned char *nonce, size_t nlen,
                         size_t mlen);
void CRYPTO_ccm128_aad(CCM128_CONTEXT *ctx, const unsigned char *aad, size_t alen);
/* 0; -1 when len is not the announced message length; -2 (encryption)
 * once more than 2^61 block calls have been charged under the key, which
 * stays so until the context is keyed again. in and out may be equal. */
int CRYPTO_ccm128_encrypt(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                          size_t len);
int CRYPTO_ccm128_decrypt(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                          size_t len);
int CRYPTO_ccm128_encrypt_bulk(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                               size_t len, ccm128_f stream);
int CRYPTO_ccm128_decrypt_bulk(CCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                               size_t len, ccm128_f stream);
/* M after writing the M tag bytes; 0 when len is not M. */
size_t CRYPTO_ccm128_get_tag(CCM128_CONTEXT *ctx, unsigned char *tag, size_t len);

/* The operations every CCM cipher table of the provider drives the engine
 * with: the context's CCM state and its bulk routine for the current
 * direction (or null). 1 on success, 0 on failure. A failed decryption
 * (length mismatch or wrong tag) wipes the len output bytes. */
int ccm_adapter_set_iv(CCM128_CONTEXT *ccm, const unsigned char *nonce, size_t nlen, size_t mlen);
int ccm_adapter_set_aad(CCM128_CONTEXT *ccm, const unsigned char *aad, size_t alen);
int ccm_adapter_auth_encrypt(CCM128_CONTEXT *ccm, ccm128_f stream, const unsigned char *in,
                             unsigned char *out, size_t len, unsigned char *tag, size_t taglen);
int ccm_adapter_auth_decrypt(CCM128_CONTEXT *ccm, ccm128_f stream, const unsigned char *in,
                             unsigned char *out, size_t len, const unsigned char *expected,
                             size_t taglen);
int ccm_adapter_get_tag(CCM128_CONTEXT *ccm, unsigned char *tag, size_t taglen);

/* ---- OCB ---- */

/* OCB bulk routine: the per-block steps of encryption (or decryption, with
 * the inverse cipher's key) for `blocks` whole blocks numbered from
 * `start_block` (1 for the first block after the nonce), updating offset
 * and checksum in place. The engine makes sure l_table holds every L_i the
 * run needs. */
typedef void (*ocb128_f)(const unsigned char *in, unsigned char *out, size_t blocks,
                         const void *key, size_t start_block, unsigned char offset[16],
                         const unsigned char l_table[][16], unsigned char checksum[16]);

/* OCB (RFC 7253) over a block cipher's forward and inverse functions. The
 * context owns its table of L values: release it with cleanup. */
typedef struct ocb128_context {
    block128_f encrypt_block;
    block128_f decrypt_block;
    const void *key_enc;
    const void *key_dec;
    ocb128_f bulk_enc;            /* optional: encryption's bulk routine */
    ocb128_f bulk_dec;            /* optional: decryption's bulk routine */
    uint64_t l_index;             /* highest i with L_i computed */
    uint64_t l_capacity;          /* entries l_table has room for */
    unsigned char l_star[16];     /* E(0) */
    unsigned char l_dollar[16];   /* double(L_*) */
    unsigned char (*l_table)[16]; /* L_0 = double(L_$), L_i+1 = double(L_i) */
    uint64_t blocks_hashed;       /* associated-data blocks since the nonce */
    uint64_t blocks_processed;    /* message blocks since the nonce */
    unsigned char offset_aad[16];
    unsigned char sum[16];
    unsigned char offset[16];
    unsigned char checksum[16];
} OCB128_CONTEXT;

/* 1, or 0 when the table cannot be allocated. stream (or null) serves
 * whichever direction the context is used in. */
int CRYPTO_ocb128_init(OCB128_CONTEXT *ctx, const void *key_enc, const void *key_dec,
                       block128_f encrypt, block128_f decrypt, ocb128_f stream);
/* The same with one bulk routine per direction: the engine picks the one
 * for each call, so a context can change direction without re-keying. */
int CRYPTO_ocb128_init_bulk(OCB128_CONTEXT *ctx, const void *key_enc, const void *key_dec,
                            block128_f encrypt, block128_f decrypt, ocb128_f stream_enc,
                            ocb128_f stream_dec);
/* dest becomes an independent copy of src, with its own table; non-null
 * keys replace src's. 1, or 0 when the table cannot be allocated. */
int CRYPTO_ocb128_copy(OCB128_CONTEXT *dest, const OCB128_CONTEXT *src, const void *key_enc,
                       const void *key_dec);
/* 1; -1 when the nonce is not 1 to 15 bytes or the tag not 1 to 16. */
int CRYPTO_ocb128_set_iv(OCB128_CONTEXT *ctx, const unsigned char *iv, size_t len, size_t taglen);
/* Associated data and the message each come in calls whose lengths are
 * multiples of 16 but for the last one. 1, or 0 when the table cannot grow
 * (the message must then be started again). in and out may be equal. */
int CRYPTO_ocb128_aad(OCB128_CONTEXT *ctx, const unsigned char *aad, size_t len);
int CRYPTO_ocb128_encrypt(OCB128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                          size_t len);
int CRYPTO_ocb128_decrypt(OCB128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                          size_t len);
/* 0 when the first len tag bytes match (constant time), 1 when not, -1
 * when len is not 1 to 16. */
int CRYPTO_ocb128_check_tag(OCB128_CONTEXT *ctx, const unsigned char *tag, size_t len);
/* 1 after writing len tag bytes; -1 when len is not 1 to 16. */
int CRYPTO_ocb128_get_tag(OCB128_CONTEXT *ctx, unsigned char *tag, size_t len);
/* Frees and wipes the table and wipes the record; null does nothing. */
void CRYPTO_ocb128_cleanup(OCB128_CONTEXT *ctx);
/* L_i, growing the table as needed; null when it cannot grow. */
const unsigned char *ocb_lookup_l(OCB128_CONTEXT *ctx, size_t i);

/* ---- key wrap ---- */

/* RFC 3394 key wrap and RFC 5649 key wrap with padding. Each returns the
 * number of bytes written, or 0 on any failure; iv may be null for the
 * standard initial value (8 bytes for kw, 4 for kwp). Wrapping takes the
 * forward block function, unwrapping the inverse one. out may equal in.
 * A failed integrity check wipes the whole unwrapped output.
 *   kw128_wrap     inlen a multiple of 8 from 16 to 2^31, writes inlen + 8
 *   kw128_unwrap   inlen a multiple of 8 from 24 to 2^31 + 8, writes inlen - 8
 *   kwp128_wrap    inlen 1 to 2^31 - 1, writes inlen rounded up to 8, + 8
 *   kwp128_unwrap  inlen a multiple of 8 from 16 to 2^31 - 8; returns the
 *                  message length (inlen - 8 bytes written) */
size_t CRYPTO_kw128_wrap(const void *key, const unsigned char *iv, unsigned char *out,
                         const unsigned char *in, size_t inlen, block128_f block);
size_t CRYPTO_kw128_unwrap(const void *key, const unsigned char *iv, unsigned char *out,
                           const unsigned char *in, size_t inlen, block128_f block);
size_t CRYPTO_kwp128_wrap(const void *key, const unsigned char *iv, unsigned char *out,
                          const unsigned char *in, size_t inlen, block128_f block);
size_t CRYPTO_kwp128_unwrap(const void *key, const unsigned char *iv, unsigned char *out,
                            const unsigned char *in, size_t inlen, block128_f block);
/* The unwrap rounds alone: the final integrity register goes to a_out
 * (8 bytes), unchecked. inlen - 8, or 0 for a refused length. */
size_t kw128_unwrap_core(const void *key, unsigned char a_out[8], unsigned char *out,
                         const unsigned char *in, size_t inlen, block128_f block);

#ifdef __cplusplus
}
#endif

#endif
