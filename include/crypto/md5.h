/* Internal MD5 interfaces: the block function and the MD5-SHA1 digest. */
#ifndef TESSARN_CRYPTO_MD5_H
#define TESSARN_CRYPTO_MD5_H

#include <stddef.h>

#include <tessarn/md5.h>
#include <tessarn/sha.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pairs separate MD5 and SHA-1 states in one context, driven by init, update and final calls; the
   digest length is 16 + 20 = 36 bytes. */
#define MD5_SHA1_DIGEST_LENGTH (MD5_DIGEST_LENGTH + SHA_DIGEST_LENGTH)
/* SHA-1 also works on 64-byte blocks, so MD5's block size holds for both. */
#define MD5_SHA1_CBLOCK MD5_CBLOCK

typedef struct md5_sha1_st {
    MD5_CTX md5;
    SHA_CTX sha1;
} MD5_SHA1_CTX;

/* num counts whole 64-byte blocks, not bytes. */
void md5_blocks(MD5_CTX *c, const void *in, size_t num);

int tsrn_md5_sha1_init(MD5_SHA1_CTX *ctx);
int tsrn_md5_sha1_update(MD5_SHA1_CTX *ctx, const void *data, size_t count);
int tsrn_md5_sha1_final(unsigned char *md, MD5_SHA1_CTX *ctx);
int tsrn_md5_sha1_ctrl(MD5_SHA1_CTX *ctx, int cmd, int mslen, void *ms);

#ifdef __cplusplus
}
#endif
#endif
