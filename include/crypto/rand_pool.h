/* The entropy pool: a growable buffer of random material with an estimate
 * of the entropy it holds, filled from the operating system. Lengths are in
 * bytes, entropy in bits. */
#ifndef TESSARN_CRYPTO_RAND_POOL_H
#define TESSARN_CRYPTO_RAND_POOL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The most bytes a pool may hold. */
#define RAND_POOL_MAX_LENGTH 12288

typedef struct rand_entropy_pool_st {
    unsigned char *buffer; /* zero-filled when allocated */
    size_t len;            /* bytes held */
    int attached;          /* the buffer belongs to the caller */
    int secure;            /* the buffer comes from the secure heap */
    size_t min_len;        /* fewest bytes a complete pool holds */
    size_t max_len;        /* most bytes the pool may hold */
    size_t alloc_len;      /* bytes allocated */
    size_t entropy;        /* entropy held */
    size_t entropy_requested;
} RAND_ENTROPY_POOL;

RAND_ENTROPY_POOL *tsrn_rand_pool_create(size_t entropy_requested, int secure, size_t min_len,
                                         size_t max_len);
void tsrn_rand_pool_destroy(RAND_ENTROPY_POOL *pool);
const unsigned char *tsrn_rand_pool_data(const RAND_ENTROPY_POOL *pool);
size_t tsrn_rand_pool_size(const RAND_ENTROPY_POOL *pool);
/* Hands the buffer over to the caller (who frees it as the pool would). */
unsigned char *tsrn_rand_pool_take_buffer(RAND_ENTROPY_POOL *pool);
size_t tsrn_rand_pool_entropy_ready(const RAND_ENTROPY_POOL *pool);
size_t tsrn_rand_pool_bytes_needed(RAND_ENTROPY_POOL *pool, unsigned int entropy_factor);
int tsrn_rand_pool_add(RAND_ENTROPY_POOL *pool, const unsigned char *data, size_t len,
                       size_t entropy);
unsigned char *tsrn_rand_pool_add_begin(RAND_ENTROPY_POOL *pool, size_t len);
int tsrn_rand_pool_add_end(RAND_ENTROPY_POOL *pool, size_t len, size_t entropy);
int tsrn_rand_pool_adin_mix_in(RAND_ENTROPY_POOL *pool, const unsigned char *data, size_t len);

/* Fills the pool from the operating system; the entropy now available. */
size_t tsrn_pool_fill_from_system(RAND_ENTROPY_POOL *pool);
/* Appends 16 bytes of process id, thread id and time, credited 0 bits. */
int tsrn_pool_add_process_nonce(RAND_ENTROPY_POOL *pool);

#ifdef __cplusplus
}
#endif
#endif
