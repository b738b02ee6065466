// The GCM cipher framework of the default provider: one context and one set
// of operations (init, streaming update and final, one-shot, the TLS 1.2
// record path with its explicit-IV management, random IVs, parameters)
// shared by every GCM cipher. A cipher brings its key schedule and a
// PROV_GCM_HW table; nothing here depends on the block cipher.
#ifndef TESSARN_PROVIDERS_CIPHERS_CIPHER_GCM_H
#define TESSARN_PROVIDERS_CIPHERS_CIPHER_GCM_H

#include <cstddef>
#include <cstdint>

#include "crypto/modes.h"
#include "tessarn/core.h"
#include "tessarn/params.h"

#define GCM_IV_DEFAULT_SIZE 12
#define GCM_IV_MAX_SIZE 128
#define GCM_TAG_MAX_SIZE 16
#define GCM_TLS_FIXED_IV_LEN 4
#define GCM_TLS_EXPLICIT_IV_LEN 8
#define GCM_TLS_TAG_LEN 16
#define GCM_TLS_AAD_LEN 13
#define GCM_MODE 6

// Unset marker of the size fields (taglen, tls_aad_len).
#define GCM_UNSET ((size_t)-1)

enum : unsigned {
    IV_STATE_UNINITIALISED = 0, // no IV yet
    IV_STATE_BUFFERED = 1,      // IV in iv, not yet handed to the GCM state
    IV_STATE_COPIED = 2,        // in use
    IV_STATE_FINISHED = 3,      // used up: a new IV is needed
};

struct PROV_GCM_CTX;

// The per-cipher operation: key set-up, which keys the GCM128 engine (with
// tsrn_gcm_bind_kernels or tsrn_gcm_bind_key); returns 1 on success. The
// framework drives the engine itself for everything after that.
struct PROV_GCM_HW {
    int (*setkey)(PROV_GCM_CTX *ctx, const unsigned char *key, size_t keylen);
};

// An algorithm context places this record first and its key schedule after
// it; gcm.key points at that schedule once a key is set.
struct PROV_GCM_CTX {
    unsigned int mode;
    size_t keylen;
    size_t ivlen;
    size_t taglen;
    size_t tls_aad_pad_sz;
    size_t tls_aad_len;
    uint64_t tls_enc_records;
    unsigned int iv_state;
    unsigned int enc : 1;
    unsigned int key_set : 1;
    unsigned int iv_gen_rand : 1;
    unsigned int iv_gen : 1;
    // The IV went to the engine at the per-message init, where the general
    // path buffers it (see tsrn_gcm_einit).
    unsigned int iv_early : 1;
    unsigned char iv[GCM_IV_MAX_SIZE];
    unsigned char buf[16];
    TSRN_LIB_CTX *libctx;
    const PROV_GCM_HW *hw;
    GCM128_CONTEXT gcm;
};

void tsrn_gcm_initctx(void *provctx, PROV_GCM_CTX *ctx, size_t keybits, const PROV_GCM_HW *hw);

int tsrn_gcm_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                   size_t ivlen, const TSRN_PARAM params[]);
int tsrn_gcm_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                   size_t ivlen, const TSRN_PARAM params[]);
int tsrn_gcm_stream_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                           const unsigned char *in, size_t inl);
int tsrn_gcm_stream_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize);
int tsrn_gcm_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize,
                    const unsigned char *in, size_t inl);
int tsrn_gcm_get_ctx_params(void *vctx, TSRN_PARAM params[]);
int tsrn_gcm_set_ctx_params(void *vctx, const TSRN_PARAM params[]);
const TSRN_PARAM *tsrn_gcm_gettable_ctx_params(void *cctx, void *provctx);
const TSRN_PARAM *tsrn_gcm_settable_ctx_params(void *cctx, void *provctx);

// Key setup helpers for ciphers on the GCM128 engine: key the engine with
// a routine set, or with a block function and a counter-mode routine (or
// null), over the schedule ks inside the algorithm context.
void tsrn_gcm_bind_kernels(PROV_GCM_CTX *ctx, const void *ks, const GCM128_KERNELS *kernels);
void tsrn_gcm_bind_key(PROV_GCM_CTX *ctx, const void *ks, block128_f block, ctr128_f ctr);

// Tag lengths a decrypting context accepts: 12 to 16 bytes, and 4 or 8
// (the short tags SP 800-38D allows for constrained protocols).
inline bool tsrn_gcm_tag_len_ok(size_t len)
{
    return len == 4 || len == 8 || (len >= 12 && len <= GCM_TAG_MAX_SIZE);
}

#endif
