/*
 * CMAC (NIST SP 800-38B, RFC 4493) over any block cipher that the cipher
 * API runs in CBC mode, for block sizes of 1 to 32 bytes. The tag length is
 * the cipher's block size.
 */
#ifndef TESSARN_CMAC_H
#define TESSARN_CMAC_H

#include <stddef.h>
#include <tessarn/evp.h>
#include <tessarn/macros.h>
#include <tessarn/params.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CMAC_CTX_st CMAC_CTX;

TSRN_EXPORT CMAC_CTX *CMAC_CTX_new(void);
/* Wipes the subkeys and blocks and frees; NULL does nothing. */
TSRN_EXPORT void CMAC_CTX_free(CMAC_CTX *ctx);
/* out must come from CMAC_CTX_new; fails when in was never keyed. */
TSRN_EXPORT int CMAC_CTX_copy(CMAC_CTX *out, const CMAC_CTX *in);
TSRN_EXPORT EVP_CIPHER_CTX *CMAC_CTX_get0_cipher_ctx(CMAC_CTX *ctx);
/*
 * key NULL, cipher NULL, keylen 0: restart under the current key.
 * key NULL, cipher NULL, keylen not 0: nothing happens (success).
 * cipher given: select it (the context is unkeyed until a key follows).
 * key given: key the context with the selected cipher.
 * impl must be NULL.
 */
TSRN_EXPORT int CMAC_Init(CMAC_CTX *ctx, const void *key, size_t keylen,
                          const EVP_CIPHER *cipher, ENGINE *impl);
TSRN_EXPORT int CMAC_Init_with_params(CMAC_CTX *ctx, const void *key, size_t keylen,
                                      const EVP_CIPHER *cipher, const TSRN_PARAM params[]);
TSRN_EXPORT int CMAC_Update(CMAC_CTX *ctx, const void *data, size_t len);
/* Writes the block-size tag; with out NULL only *poutlen is set. After a
 * tag, update and final fail until a restart or a new key. */
TSRN_EXPORT int CMAC_Final(CMAC_CTX *ctx, unsigned char *out, size_t *poutlen);

#ifdef __cplusplus
}
#endif
#endif
