// Shared between the PEM sources.
#ifndef TESSARN_CRYPTO_PEM_LOCAL_H
#define TESSARN_CRYPTO_PEM_LOCAL_H

#include "tessarn/pem.h"

// 1 when a block labelled found may be read where expected is asked for.
int tsrn_pem_check_label(const char *found, const char *expected);
// Length of the text before " <suffix>" ending label; 0 when it does not.
int tsrn_pem_label_prefix_length(const char *label, const char *suffix);
// Writes x as a PEM block through either encoder, optionally encrypted
// with the legacy MD5-derived key; 1 or 0.
int PEM_ASN1_write_bio_internal(i2d_of_void *i2d, i2d_of_void_ctx *i2d_ctx, void *vctx,
                                const char *name, BIO *bp, const void *x, const EVP_CIPHER *enc,
                                const unsigned char *kstr, int klen, pem_password_cb *callback,
                                void *u);
// Writes a PKCS#8 record: plain, or with a cipher encrypted under PBES2.
int tsrn_pem_write_p8inf(BIO *bp, const PKCS8_PRIV_KEY_INFO *p8inf, const EVP_CIPHER *enc,
                         const unsigned char *kstr, int klen, pem_password_cb *cb, void *u,
                         TSRN_LIB_CTX *libctx, const char *propq);

#endif
