/*
 * SHA-1 and the SHA-2 family: plain, byte-copyable hash records and their
 * initialise / update / final / one-block transform operations.
 *
 * The records are plain data: copying one byte for byte copies the whole
 * hash state. Field order is part of the interface (stitched ciphers and the
 * record layer read and write the fields directly).
 */
#ifndef TESSARN_SHA_H
#define TESSARN_SHA_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/macros.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SHA_CBLOCK 64
#define SHA_LBLOCK 16
#define SHA_DIGEST_LENGTH 20
#define SHA224_DIGEST_LENGTH 28
#define SHA256_DIGEST_LENGTH 32
#define SHA256_192_DIGEST_LENGTH 24
#define SHA256_CBLOCK 64
#define SHA384_DIGEST_LENGTH 48
#define SHA512_DIGEST_LENGTH 64
#define SHA512_224_DIGEST_LENGTH 28
#define SHA512_256_DIGEST_LENGTH 32
#define SHA512_CBLOCK 128

/* SSLv3 master-secret control command of the SHA-1 and MD5-SHA1 records. */
#define TSRN_DIGEST_CTRL_SSL3_MASTER_SECRET 29

typedef struct SHAstate_st {
    uint32_t h[5];         /* chaining words H0..H4, native order */
    uint32_t bits_lo;      /* message bit count, low 32 bits */
    uint32_t bits_hi;      /* message bit count, high 32 bits */
    unsigned char buf[64]; /* partial block */
    uint32_t fill;         /* bytes held in buf, 0..63 */
} SHA_CTX;

typedef struct SHA256state_st {
    uint32_t h[8];
    uint32_t bits_lo;
    uint32_t bits_hi;
    unsigned char buf[64];
    uint32_t fill;
    uint32_t digest_len; /* bytes written by the final operation */
} SHA256_CTX;

typedef struct SHA512state_st {
    uint64_t h[8];
    uint64_t bits_lo;
    uint64_t bits_hi;
    unsigned char buf[128];
    uint32_t fill;
    uint32_t digest_len;
} SHA512_CTX;

TSRN_EXPORT int SHA1_Init(SHA_CTX *c);
TSRN_EXPORT int SHA1_Update(SHA_CTX *c, const void *data, size_t len);
TSRN_EXPORT int SHA1_Final(unsigned char *md, SHA_CTX *c);
TSRN_EXPORT void SHA1_Transform(SHA_CTX *c, const unsigned char *block);
TSRN_EXPORT unsigned char *SHA1(const unsigned char *d, size_t n, unsigned char *md);

TSRN_EXPORT int SHA224_Init(SHA256_CTX *c);
TSRN_EXPORT int SHA256_Init(SHA256_CTX *c);
TSRN_EXPORT int SHA256_Update(SHA256_CTX *c, const void *data, size_t len);
TSRN_EXPORT int SHA256_Final(unsigned char *md, SHA256_CTX *c);
TSRN_EXPORT int SHA224_Final(unsigned char *md, SHA256_CTX *c);
TSRN_EXPORT void SHA256_Transform(SHA256_CTX *c, const unsigned char *block);

TSRN_EXPORT int SHA384_Init(SHA512_CTX *c);
TSRN_EXPORT int SHA512_Init(SHA512_CTX *c);
TSRN_EXPORT int SHA512_Update(SHA512_CTX *c, const void *data, size_t len);
TSRN_EXPORT int SHA512_Final(unsigned char *md, SHA512_CTX *c);
TSRN_EXPORT int SHA384_Final(unsigned char *md, SHA512_CTX *c);
TSRN_EXPORT void SHA512_Transform(SHA512_CTX *c, const unsigned char *block);

#ifdef __cplusplus
}
#endif
#endif
