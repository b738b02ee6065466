/*
 * SIV (RFC 5297): deterministic authenticated encryption built from CMAC
 * (S2V) and counter mode, both driven through the high-level MAC and cipher
 * APIs.
 */
#ifndef TESSARN_CRYPTO_SIV_H
#define TESSARN_CRYPTO_SIV_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/evp.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIV_LEN 16

typedef union {
    uint64_t word[SIV_LEN / 8];
    unsigned char byte[SIV_LEN];
} SIV_BLOCK;

typedef struct siv128_context {
    SIV_BLOCK d;   /* the S2V accumulator */
    SIV_BLOCK tag; /* V: computed by encryption, or the expected value */
    EVP_CIPHER_CTX *cipher_ctx; /* counter mode, keyed with K2; owned */
    EVP_MAC *mac;               /* the fetched "CMAC"; one reference */
    EVP_MAC_CTX *mac_ctx_init;  /* CMAC keyed with K1, duplicated per string */
    int final_ret;              /* 0 after a successful message, else -1 */
    int crypto_ok;              /* encrypt/decrypt calls left; -1 in speed mode */
    int keyed;                  /* 1 once init succeeded */
} SIV128_CONTEXT;

/* key holds 2 * klen bytes: K1 for CMAC, then K2 for counter mode. */
int CRYPTO_siv128_init(SIV128_CONTEXT *ctx, const unsigned char *key, int klen,
                       const EVP_CIPHER *cbc, const EVP_CIPHER *ctr, TSRN_LIB_CTX *libctx,
                       const char *propq);
int CRYPTO_siv128_copy(SIV128_CONTEXT *dest, SIV128_CONTEXT *src);
int CRYPTO_siv128_aad(SIV128_CONTEXT *ctx, const unsigned char *aad, size_t len);
int CRYPTO_siv128_encrypt(SIV128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                          size_t len);
/* The expected tag must be set first; the output is wiped on a mismatch. */
int CRYPTO_siv128_decrypt(SIV128_CONTEXT *ctx, const unsigned char *in, unsigned char *out,
                          size_t len);
/* 0 when the last message succeeded, -1 otherwise. */
int CRYPTO_siv128_finish(SIV128_CONTEXT *ctx);
/* len must be 16. */
int CRYPTO_siv128_set_tag(SIV128_CONTEXT *ctx, const unsigned char *tag, size_t len);
int CRYPTO_siv128_get_tag(SIV128_CONTEXT *ctx, unsigned char *tag, size_t len);
int CRYPTO_siv128_cleanup(SIV128_CONTEXT *ctx);
/* arg 1: any number of messages per init (the accumulator carries over). */
int CRYPTO_siv128_speed(SIV128_CONTEXT *ctx, int arg);

#ifdef __cplusplus
}
#endif
#endif
