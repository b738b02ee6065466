/*
 * AES-CBC encryption run together with SHA-1 / SHA-256 compression (one
 * 64-byte hash block per four AES blocks), and AES-CBC over four or eight
 * independent buffers at once. Key records come from the AES-NI schedules
 * (rounds 9, 11 or 13).
 */
#ifndef TESSARN_CRYPTO_AES_CBC_SHA_H
#define TESSARN_CRYPTO_AES_CBC_SHA_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/aes.h>
#include <tessarn/sha.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * out = AES-CBC encryption of blocks * 64 bytes of in under key from ivec;
 * ivec becomes the last ciphertext block. ctx->h advances by the compression
 * of blocks * 64 bytes at sha_in (no padding; bit count, buffer and fill are
 * left alone). blocks >= 1 (0 does nothing). out may equal in; sha_in then
 * lies at or after in + 1 (every hash block is read before the cipher
 * overwrites it). No alignment is needed.
 */
void aesni_cbc_sha1_stitch(const unsigned char *in, unsigned char *out, size_t blocks,
                           const AES_KEY *key, unsigned char ivec[16], SHA_CTX *ctx,
                           const void *sha_in);
/* The same for SHA-256. With in null it is an availability probe: it
 * returns 1 at once and reads no other argument. Otherwise it returns 1. */
int aesni_cbc_sha256_enc(const void *in, void *out, size_t blocks, const AES_KEY *key,
                         unsigned char ivec[16], SHA256_CTX *ctx, const void *sha_in);

/* The routine each one takes with the current capability vector, e.g.
 * "sha1_shani", "sha256_avx2", "separate" (no combined routine: hash, then
 * CBC, block by block). */
const char *tsrn_aesni_cbc_sha1_body_name(void);
const char *tsrn_aesni_cbc_sha256_body_name(void);

/* One lane of a multi-buffer call. Never written by the routines. */
typedef struct {
    const unsigned char *input;
    unsigned char *output;
    int32_t blocks; /* 16-byte blocks; <= 0: the lane does nothing */
    uint64_t iv[2]; /* the lane's initial chaining value */
} CIPH_LANE_DESC;

/*
 * num groups of four descriptors (1 or 2). Every lane with blocks = n > 0
 * gets output blocks 0..n-1 = AES-CBC of its input blocks 0..n-1 from its
 * iv; nothing beyond n blocks is read or written. output may equal input.
 * Encryption takes an encryption record, decryption a decryption record.
 */
void aesni_multi_cbc_encrypt(const CIPH_LANE_DESC *desc, const AES_KEY *key, int num);
void aesni_multi_cbc_decrypt(const CIPH_LANE_DESC *desc, const AES_KEY *key, int num);

/* Lanes a call with num = 2 runs side by side ("8", "4" or "1"). */
const char *tsrn_aesni_multi_cbc_body_name(int num);

#ifdef __cplusplus
}
#endif

#endif
