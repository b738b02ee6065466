/* Internal parts of the base64 codec. */
#ifndef TESSARN_INTERNAL_EVP_ENCODE_H
#define TESSARN_INTERNAL_EVP_ENCODE_H

#include <stdint.h>
#include <tessarn/evp_encode.h>

#ifdef __cplusplus
extern "C" {
#endif

struct evp_encode_ctx_st {
    int32_t count;            /* buffered input bytes or characters */
    unsigned char buffer[80]; /* encoding uses 48, decoding 64 */
    int32_t flags;            /* EVP_ENCODE_CTX_* */
};

void encode_ctx_set_flags(EVP_ENCODE_CTX *ctx, unsigned int flags);

/* Block encoders. state carries the characters already on the current line
 * (may be NULL); without a context no line feeds are written. */
int encode_block_scalar(const EVP_ENCODE_CTX *ctx, unsigned char *out, const unsigned char *in,
                        int inl, int *state);
int encode_block_avx2(const EVP_ENCODE_CTX *ctx, unsigned char *out, const unsigned char *in,
                      int inl, int line_bytes, int *state);
/* The scalar loop with any line length in characters (0: no line feeds). */
int tsrn_encode_lines_scalar(const EVP_ENCODE_CTX *ctx, unsigned char *out,
                             const unsigned char *in, int inl, int line_chars, int *state);
int decode_block(const EVP_ENCODE_CTX *ctx, unsigned char *out, const unsigned char *in, int inl,
                 int padding);

/* Whole 64-character lines of the standard alphabet, each followed by any
 * line breaks and blanks: decodes lines until one is not 64 plain characters
 * ('=' included) and returns the bytes written; *used gets the characters
 * consumed. out may equal in. */
int decode_lines_avx2(unsigned char *out, const unsigned char *in, int inl, int *used);
int decode_lines_vbmi(unsigned char *out, const unsigned char *in, int inl, int *used);

#ifdef __cplusplus
}

inline constexpr char kBase64StdAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
#endif
#endif
