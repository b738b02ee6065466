/* Incremental base64 encoding and decoding (RFC 4648). */
#ifndef TESSARN_EVP_ENCODE_H
#define TESSARN_EVP_ENCODE_H

#include <stddef.h>
#include <tessarn/macros.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_encode_ctx_st EVP_ENCODE_CTX;

/* Context flags (set with encode_ctx_set_flags after the init call). */
#define EVP_ENCODE_CTX_NO_NEWLINES 0x1
#define EVP_ENCODE_CTX_USE_SRP_ALPHABET 0x2

/* Characters EVP_EncodeUpdate may write for n input bytes, line feeds and
 * the terminating zero included (a context may hold up to 47 more bytes). */
#define EVP_ENCODE_LENGTH(n) ((((n) + 47 + 47) / 48) * 65 + 1)
/* Bytes EVP_DecodeUpdate may write for n characters of input. */
#define EVP_DECODE_LENGTH(n) ((((n) + 63 + 3) / 4) * 3)

TSRN_EXPORT EVP_ENCODE_CTX *EVP_ENCODE_CTX_new(void);
TSRN_EXPORT void EVP_ENCODE_CTX_free(EVP_ENCODE_CTX *ctx);
TSRN_EXPORT int EVP_ENCODE_CTX_copy(EVP_ENCODE_CTX *dctx, const EVP_ENCODE_CTX *sctx);
/* Input bytes (encoding) or characters (decoding) held in the context. */
TSRN_EXPORT int EVP_ENCODE_CTX_num(const EVP_ENCODE_CTX *ctx);

TSRN_EXPORT void EVP_EncodeInit(EVP_ENCODE_CTX *ctx);
TSRN_EXPORT int EVP_EncodeUpdate(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl,
                                 const unsigned char *in, int inl);
TSRN_EXPORT void EVP_EncodeFinal(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl);
/* One-shot encoding without line feeds; returns the characters written
 * (a terminating zero follows them). */
TSRN_EXPORT int EVP_EncodeBlock(unsigned char *t, const unsigned char *f, int n);

TSRN_EXPORT void EVP_DecodeInit(EVP_ENCODE_CTX *ctx);
/* Returns -1 on error, 0 when the end of the data was reached, 1 when more is expected. */
TSRN_EXPORT int EVP_DecodeUpdate(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl,
                                 const unsigned char *in, int inl);
TSRN_EXPORT int EVP_DecodeFinal(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl);
/* One-shot decoding of whole groups; padding bytes are counted as written
 * (3 bytes for every 4 characters). -1 on error. */
TSRN_EXPORT int EVP_DecodeBlock(unsigned char *t, const unsigned char *f, int n);

#ifdef __cplusplus
}
#endif
#endif
