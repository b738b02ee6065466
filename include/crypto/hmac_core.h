/*
 * The HMAC core: keyed inner and outer states and a working state, held as
 * algorithm contexts of a fetched digest and driven through that digest's
 * own context functions (init, update, final, copy), so that a MAC update
 * is one call into the digest. The public HMAC_* functions and the default
 * provider's HMAC are built on it.
 */
#ifndef TSRN_CRYPTO_HMAC_CORE_H
#define TSRN_CRYPTO_HMAC_CORE_H

#include <stddef.h>

#include "tessarn/evp.h"
#include "tessarn/hmac.h"
#include "tessarn/sha.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tsrn_hmac_core_st {
    EVP_MD *md;       /* the digest that runs (a reference is held); null until keyed */
    void *inner;      /* after key XOR ipad */
    void *outer;      /* after key XOR opad */
    void *work;       /* the message so far */
    int finalised;    /* final was called since the last (re)start */
    int forgotten;    /* the states were put back to the digest's start */
    int sha256;       /* md is the built-in SHA-256, whose states are driven directly */
    /* the SHA-256 block routine, chosen when such a core is keyed */
    void (*sha256_block)(SHA256_CTX *c, const void *in, size_t num);
} TSRN_HMAC_CORE;

/* Keys the core (zeroed, or keyed before) with md, a digest with a fixed
 * output of at most EVP_MAX_MD_SIZE bytes and a block of at most
 * HMAC_MAX_MD_CBLOCK bytes; a static descriptor is fetched from the
 * default library context. Leaves the core started. 1, or 0 (the core
 * unkeyed) on failure. */
int tsrn_hmac_core_init(TSRN_HMAC_CORE *h, const EVP_MD *md, const unsigned char *key, size_t keylen);
/* Starts a new message under the current key; 0 when not keyed. */
int tsrn_hmac_core_restart(TSRN_HMAC_CORE *h);
/* 0 when not keyed, or (for len > 0) after final. */
int tsrn_hmac_core_update(TSRN_HMAC_CORE *h, const unsigned char *data, size_t len);
/* Writes tsrn_hmac_core_size(h) bytes; 0 when not keyed or after final. */
int tsrn_hmac_core_final(TSRN_HMAC_CORE *h, unsigned char *out, size_t *outl);
/* The output size, 0 when not keyed. */
size_t tsrn_hmac_core_size(const TSRN_HMAC_CORE *h);
/* The digest's block size, 0 when not keyed. */
size_t tsrn_hmac_core_block_size(const TSRN_HMAC_CORE *h);
/* dst (zeroed, or a core of its own) becomes a copy of src. 1, or 0 with dst
 * unkeyed. */
int tsrn_hmac_core_copy(TSRN_HMAC_CORE *dst, const TSRN_HMAC_CORE *src);
/* Frees the states and the reference; the core is zeroed. */
void tsrn_hmac_core_cleanup(TSRN_HMAC_CORE *h);
/* Puts the three states back to the digest's initial state, so that no
 * keyed value is left, but keeps them and the digest for the next key:
 * restart, update and final fail until the core is keyed again. With
 * keep_pads, only the working state (the last message and its MAC) is
 * cleared, and a restart under the same key stays possible. */
void tsrn_hmac_core_forget(TSRN_HMAC_CORE *h, int keep_pads);
/* The same for the core of an HMAC_CTX. */
void tsrn_hmac_ctx_forget(HMAC_CTX *ctx, int keep_pads);

#ifdef __cplusplus
}
#endif

#endif
