// The CCM cipher framework of the default provider (RFC 3610, SP 800-38C):
// one context and one set of operations (init with the length-field size L
// and tag length M, the length announcement, AAD, one data call, final,
// the TLS record path, parameters) shared by every CCM cipher. A cipher
// brings its key schedule and a PROV_CCM_HW table.
#ifndef TESSARN_PROVIDERS_CIPHERS_CIPHER_CCM_H
#define TESSARN_PROVIDERS_CIPHERS_CIPHER_CCM_H

#include <cstddef>
#include <cstdint>

#include "crypto/modes.h"
#include "tessarn/params.h"

#define CCM_MODE 7
#define CCM_TLS_AAD_LEN 13
#define CCM_TLS_FIXED_IV_LEN 4
#define CCM_TLS_EXPLICIT_IV_LEN 8
#define CCM_UNSET ((size_t)-1)

struct PROV_CCM_CTX;

// The per-cipher operations; all return 1 on success.
struct PROV_CCM_HW {
    int (*setkey)(PROV_CCM_CTX *ctx, const unsigned char *key, size_t keylen);
    int (*setiv)(PROV_CCM_CTX *ctx, const unsigned char *nonce, size_t nlen, size_t mlen);
    int (*setaad)(PROV_CCM_CTX *ctx, const unsigned char *aad, size_t alen);
    int (*auth_encrypt)(PROV_CCM_CTX *ctx, const unsigned char *in, unsigned char *out, size_t len,
                        unsigned char *tag, size_t taglen);
    int (*auth_decrypt)(PROV_CCM_CTX *ctx, const unsigned char *in, unsigned char *out, size_t len,
                        const unsigned char *expected, size_t taglen);
    int (*gettag)(PROV_CCM_CTX *ctx, unsigned char *tag, size_t taglen);
};

// An algorithm context places this record first and its key schedule after
// it; ccm_ctx.key points at that schedule once a key is set.
struct PROV_CCM_CTX {
    unsigned int enc : 1;
    unsigned int key_set : 1;
    unsigned int iv_set : 1;
    unsigned int tag_set : 1;
    unsigned int len_set : 1;
    unsigned int aad_set : 1; // associated data or the message went in
    size_t l;                 // bytes of the length field, 2 to 8
    size_t m;                 // tag length, even, 4 to 16
    size_t keylen;
    size_t tls_aad_len;
    size_t tls_aad_pad_sz;
    unsigned char iv[16];
    unsigned char buf[16];
    CCM128_CONTEXT ccm_ctx;
    ccm128_f str;                    // bulk routine for the current direction, or null
    ccm128_f str_enc, str_dec;       // the key setup's bulk routines per direction
    const PROV_CCM_HW *hw;
};

void tsrn_ccm_initctx(PROV_CCM_CTX *ctx, size_t keybits, const PROV_CCM_HW *hw);

int tsrn_ccm_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                   size_t ivlen, const TSRN_PARAM params[]);
int tsrn_ccm_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                   size_t ivlen, const TSRN_PARAM params[]);
int tsrn_ccm_stream_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                           const unsigned char *in, size_t inl);
int tsrn_ccm_stream_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize);
int tsrn_ccm_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                    const unsigned char *in, size_t inl);
int tsrn_ccm_get_ctx_params(void *vctx, TSRN_PARAM params[]);
int tsrn_ccm_set_ctx_params(void *vctx, const TSRN_PARAM params[]);
const TSRN_PARAM *tsrn_ccm_gettable_ctx_params(void *cctx, void *provctx);
const TSRN_PARAM *tsrn_ccm_settable_ctx_params(void *cctx, void *provctx);

// Key setup helper for ciphers on the CCM128 engine: keys the engine with
// the context's current M and L over the block function and records the
// bulk routines (either may be null).
void tsrn_ccm_bind_key(PROV_CCM_CTX *ctx, const void *ks, block128_f block, ccm128_f enc_bulk,
                       ccm128_f dec_bulk);

// The generic table slots over the CCM128 engine.
int tsrn_ccm_generic_setiv(PROV_CCM_CTX *ctx, const unsigned char *nonce, size_t nlen, size_t mlen);
int tsrn_ccm_generic_setaad(PROV_CCM_CTX *ctx, const unsigned char *aad, size_t alen);
int tsrn_ccm_generic_auth_encrypt(PROV_CCM_CTX *ctx, const unsigned char *in, unsigned char *out,
                                  size_t len, unsigned char *tag, size_t taglen);
int tsrn_ccm_generic_auth_decrypt(PROV_CCM_CTX *ctx, const unsigned char *in, unsigned char *out,
                                  size_t len, const unsigned char *expected, size_t taglen);
int tsrn_ccm_generic_gettag(PROV_CCM_CTX *ctx, unsigned char *tag, size_t taglen);

#endif
