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
#include <string.h>

#include "tessarn/evp.h"
#include "tessarn/hmac.h"
#include "tessarn/sha.h"
#include "crypto/sha.h"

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
    /* the SHA-256 routines, chosen when such a core is keyed */
    TSRN_SHA256_ROUTINES sha256_routines;
} TSRN_HMAC_CORE;

/* Keys the core (zeroed, or keyed before) with md, a digest with a fixed
 * output of at most EVP_MAX_MD_SIZE bytes and a block of at most
 * HMAC_MAX_MD_CBLOCK bytes; a static descriptor is fetched from the
 * default library context. Leaves the core started. 1, or 0 (the core
 * unkeyed) on failure. */
TSRN_EXPORT int tsrn_hmac_core_init(TSRN_HMAC_CORE *h, const EVP_MD *md, const unsigned char *key,
                                    size_t keylen);
/* Starts a new message under the current key; 0 when not keyed. */
TSRN_EXPORT int tsrn_hmac_core_restart(TSRN_HMAC_CORE *h);
/* 0 when not keyed, or (for len > 0) after final. */
TSRN_EXPORT int tsrn_hmac_core_update(TSRN_HMAC_CORE *h, const unsigned char *data, size_t len);
/* Writes tsrn_hmac_core_size(h) bytes; 0 when not keyed or after final. */
TSRN_EXPORT int tsrn_hmac_core_final(TSRN_HMAC_CORE *h, unsigned char *out, size_t *outl);
/* The output size, 0 when not keyed. */
size_t tsrn_hmac_core_size(const TSRN_HMAC_CORE *h);
/* The digest's block size, 0 when not keyed. */
size_t tsrn_hmac_core_block_size(const TSRN_HMAC_CORE *h);
/* dst (zeroed, or a core of its own) becomes a copy of src. 1, or 0 with dst
 * unkeyed. */
int tsrn_hmac_core_copy(TSRN_HMAC_CORE *dst, const TSRN_HMAC_CORE *src);
/* Frees the states and the reference; the core is zeroed. */
TSRN_EXPORT void tsrn_hmac_core_cleanup(TSRN_HMAC_CORE *h);
/* Puts the three states back to the digest's initial state, so that no
 * keyed value is left, but keeps them and the digest for the next key:
 * restart, update and final fail until the core is keyed again. With
 * keep_pads, only the working state (the last message and its MAC) is
 * cleared, and a restart under the same key stays possible. */
void tsrn_hmac_core_forget(TSRN_HMAC_CORE *h, int keep_pads);
/* The same for the core of an HMAC_CTX. */
void tsrn_hmac_ctx_forget(HMAC_CTX *ctx, int keep_pads);
/* The digest runs as the built-in SHA-256, whose states the tsrn_hmac_sha256
 * functions below drive directly. */
int tsrn_hmac_md_is_direct_sha256(const EVP_MD *md);

/* ---- HMAC-SHA-256 straight on a SHA-256 block routine ----
 * A key is the pair of chaining values after its inner and outer pad
 * blocks; a message runs in a SHA256_CTX (w below) of the caller, whose
 * buffer holds keyed data until the caller wipes it (once, when its
 * operation is over). */
typedef struct {
    uint32_t inner[8];
    uint32_t outer[8];
} TSRN_HMAC_SHA256_KEY;

/* Keys k with key (hashed first when longer than a block): both pad blocks
 * compressed from SHA-256's initial value, together where r has a pair
 * routine. w's buffer is left holding key XOR ipad. */
void tsrn_hmac_sha256_key(TSRN_HMAC_SHA256_KEY *k, SHA256_CTX *w, const TSRN_SHA256_ROUTINES *r,
                          const unsigned char *key, size_t keylen);
/* Starts a message in w under the inner chaining value. */
static inline void tsrn_hmac_sha256_start(SHA256_CTX *w, const uint32_t inner[8])
{
    /* Copied whole (wide stores), as the block routines load it. */
    memcpy(w->h, inner, sizeof(w->h));
    w->bits_lo = 512;
    w->bits_hi = 0;
    w->fill = 0;
}
/* Closes the message of w and writes its 32-byte MAC: the inner hash is
 * padded in w's buffer, and its digest hashed onto outer, the chaining value
 * after the outer pad block (in one routine where r has one). w's buffer is
 * wiped; w->h is left holding a keyed intermediate value (as the pad states
 * are), for the caller to wipe with w. */
void tsrn_hmac_sha256_finish(SHA256_CTX *w, const uint32_t outer[8], const TSRN_SHA256_ROUTINES *r,
                             unsigned char out[32]);
/* The longest message tsrn_hmac_sha256_short takes, its last byte included:
 * one inner block. */
#define TSRN_HMAC_SHA256_SHORT_MAX 55
/* The MAC under k of the n bytes at msg followed, when last is not
 * negative, by the byte last (at most TSRN_HMAC_SHA256_SHORT_MAX in all):
 * the inner block is built without w's message state, only its buffer and
 * chaining value are used. Leaves w as tsrn_hmac_sha256_finish does. */
void tsrn_hmac_sha256_short(const TSRN_HMAC_SHA256_KEY *k, SHA256_CTX *w, const TSRN_SHA256_ROUTINES *r,
                            const unsigned char *msg, size_t n, int last, unsigned char out[32]);
/* keyed := the MAC under k of the n bytes at msg (at most
 * TSRN_HMAC_SHA256_SHORT_MAX) taken as a key, the MAC itself never leaving
 * registers where r has the routine for it. w's buffer is left holding key
 * XOR ipad, or wiped. */
void tsrn_hmac_sha256_short_key(const TSRN_HMAC_SHA256_KEY *k, SHA256_CTX *w, const TSRN_SHA256_ROUTINES *r,
                                const unsigned char *msg, size_t n, TSRN_HMAC_SHA256_KEY *keyed);

#ifdef __cplusplus
}
#endif

#endif
