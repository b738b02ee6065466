// The entropy pool and the operating-system entropy that fills it.
#include "crypto/rand_pool.h"

#include <string.h>

#include <cstdint>

#include "internal/platform.h"
#include "internal/time.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/randerr.h"

namespace {

// Collects random input in a growable buffer and counts, in bits, the entropy its callers credit
// to it. A caller asks how many bytes are still needed, then either copies data in or reserves
// space, writes there and commits what it filled. Growth moves the buffer, so a pointer into the
// pool holds only until the next call that may grow it. Once the requested entropy and the minimum
// length are both reached, the caller can take the buffer over, and the pool is then only fit to
// be destroyed.
unsigned char *pool_alloc(size_t len, int secure)
{
    return static_cast<unsigned char *>(secure ? TSRN_secure_zalloc(len) : TSRN_zalloc(len));
}

void pool_free(unsigned char *buf, size_t len, int secure)
{
    if (secure)
        TSRN_secure_clear_free(buf, len);
    else
        TSRN_clear_free(buf, len);
}

// Stops at zero because the subtraction is unsigned: with 256 bits requested and 300 credited it
// would wrap to a huge value.
size_t entropy_needed(const RAND_ENTROPY_POOL *pool)
{
    return pool->entropy < pool->entropy_requested ? pool->entropy_requested - pool->entropy : 0;
}

// Makes room for needed bytes beyond len. On failure the pool keeps its old buffer and contents.
int pool_grow(RAND_ENTROPY_POOL *pool, size_t needed)
{
    if (pool->alloc_len - pool->len >= needed)
        return 1;
    // An attached buffer does not belong to the pool, so it cannot be swapped for a larger one.
    // The length test also guarantees that the loop below ends, since max_len is then large
    // enough.
    if (pool->attached || needed > pool->max_len - pool->len) {
        ERR_raise(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    size_t newlen = pool->alloc_len;
    do {
        // With alloc_len 48, len 40, max_len 1000 and needed 100, 96 leaves only 56 free, so it
        // doubles again to 192, which leaves 152. Comparing with half of max_len keeps the
        // doubling from passing the limit.
        newlen = newlen < pool->max_len / 2 ? newlen * 2 : pool->max_len;
    } while (newlen - pool->len < needed);
    unsigned char *p = pool_alloc(newlen, pool->secure);
    if (p == nullptr)
        return 0;
    if (pool->len > 0)
        memcpy(p, pool->buffer, pool->len);
    // Freed only after the copy, and with the full old size so that the clearing covers the whole
    // buffer.
    pool_free(pool->buffer, pool->alloc_len, pool->secure);
    pool->buffer = p;
    pool->alloc_len = newlen;
    return 1;
}

}  // namespace

extern "C" {

RAND_ENTROPY_POOL *tsrn_rand_pool_create(size_t entropy_requested, int secure, size_t min_len,
                                         size_t max_len)
{
    auto *pool = static_cast<RAND_ENTROPY_POOL *>(TSRN_zalloc(sizeof(RAND_ENTROPY_POOL)));
    if (pool == nullptr)
        return nullptr;
    size_t min_alloc = secure ? 16 : 48;
    pool->min_len = min_len;
    pool->max_len = max_len > RAND_POOL_MAX_LENGTH ? RAND_POOL_MAX_LENGTH : max_len;
    // A min_len of 20 starts at 20 bytes in a secure pool and at 48 in an ordinary one; a max_len
    // of 32 would cut the latter to 32.
    pool->alloc_len = min_len < min_alloc ? min_alloc : min_len;
    if (pool->alloc_len > pool->max_len)
        pool->alloc_len = pool->max_len;
    pool->secure = secure;
    pool->entropy_requested = entropy_requested;
    // A zero-sized pool still gets a buffer, so that "no buffer" keeps its
    // meaning of a pool whose buffer was handed over.
    pool->buffer = pool_alloc(pool->alloc_len > 0 ? pool->alloc_len : 1, secure);
    if (pool->buffer == nullptr) {
        TSRN_free(pool);
        return nullptr;
    }
    // Records the one byte really allocated, so that pool_free is later given the true size.
    if (pool->alloc_len == 0)
        pool->alloc_len = 1;
    return pool;
}

// An attached buffer is left to its owner, and a buffer already taken is no longer here to free.
void tsrn_rand_pool_destroy(RAND_ENTROPY_POOL *pool)
{
    if (pool == nullptr)
        return;
    if (!pool->attached && pool->buffer != nullptr)
        pool_free(pool->buffer, pool->alloc_len, pool->secure);
    TSRN_free(pool);
}

const unsigned char *tsrn_rand_pool_data(const RAND_ENTROPY_POOL *pool)
{
    return pool->buffer;
}

size_t tsrn_rand_pool_size(const RAND_ENTROPY_POOL *pool)
{
    return pool->len;
}

// Ownership passes to the caller, who must free the buffer with the function that matches the
// pool's secure flag. len stays as it was.
unsigned char *tsrn_rand_pool_take_buffer(RAND_ENTROPY_POOL *pool)
{
    unsigned char *p = pool->buffer;
    pool->buffer = nullptr;
    pool->entropy = 0;
    return p;
}

size_t tsrn_rand_pool_entropy_ready(const RAND_ENTROPY_POOL *pool)
{
    if (pool->entropy < pool->entropy_requested || pool->len < pool->min_len)
        return 0;
    return pool->entropy;
}

// entropy_factor is the number of data bits expected to carry one bit of entropy: 1 for a
// full-entropy source, more for a weaker one.
size_t tsrn_rand_pool_bytes_needed(RAND_ENTROPY_POOL *pool, unsigned int entropy_factor)
{
    if (entropy_factor == 0) {
        ERR_raise(ERR_LIB_RAND, RAND_R_ARGUMENT_OUT_OF_RANGE);
        return 0;
    }
    size_t need = entropy_needed(pool);
    // Rounds up to whole bytes: 256 missing bits need 32 bytes at factor 1 and 64 at factor 2. The
    // minimum length below can still raise the result.
    size_t bytes = (need * entropy_factor + 7) / 8;
    if (bytes > pool->max_len - pool->len) {
        ERR_raise_data(ERR_LIB_RAND, RAND_R_RANDOM_POOL_OVERFLOW,
                       "entropy_factor=%u, entropy_needed=%zu, bytes_needed=%zu,"
                       "pool->max_len=%zu, pool->len=%zu",
                       entropy_factor, need, bytes, pool->max_len, pool->len);
        return 0;
    }
    if (pool->len < pool->min_len && bytes < pool->min_len - pool->len)
        bytes = pool->min_len - pool->len;
    if (!pool_grow(pool, bytes)) {
        // The pool cannot be used any more.
        pool->len = 0;
        // With no length allowed, later attempts to add or reserve even one byte fail their length
        // check.
        pool->max_len = 0;
        return 0;
    }
    return bytes;
}

// The entropy argument is the caller's own estimate in bits and is added without being compared
// with len.
int tsrn_rand_pool_add(RAND_ENTROPY_POOL *pool, const unsigned char *data, size_t len,
                       size_t entropy)
{
    if (len > pool->max_len - pool->len) {
        ERR_raise(ERR_LIB_RAND, RAND_R_ENTROPY_INPUT_TOO_LONG);
        return 0;
    }
    if (pool->buffer == nullptr) {
        ERR_raise(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (len == 0)
        return 1;
    // Space handed out by add_begin is committed with add_end, not added.
    if (pool->len < pool->alloc_len && data == pool->buffer + pool->len) {
        ERR_raise(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!pool_grow(pool, len))
        return 0;
    memcpy(pool->buffer + pool->len, data, len);
    pool->len += len;
    pool->entropy += entropy;
    return 1;
}

// Reserves space without counting it; len and entropy move only in add_end. A zero length yields
// null with no error raised.
unsigned char *tsrn_rand_pool_add_begin(RAND_ENTROPY_POOL *pool, size_t len)
{
    if (len == 0)
        return nullptr;
    if (len > pool->max_len - pool->len) {
        ERR_raise(ERR_LIB_RAND, RAND_R_RANDOM_POOL_OVERFLOW);
        return nullptr;
    }
    if (pool->buffer == nullptr) {
        ERR_raise(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    if (!pool_grow(pool, len))
        return nullptr;
    return pool->buffer + pool->len;
}

// May commit fewer bytes than were reserved, or none. The bound is alloc_len, because add_begin
// has already grown the buffer.
int tsrn_rand_pool_add_end(RAND_ENTROPY_POOL *pool, size_t len, size_t entropy)
{
    if (len > pool->alloc_len - pool->len) {
        ERR_raise(ERR_LIB_RAND, RAND_R_RANDOM_POOL_OVERFLOW);
        return 0;
    }
    if (len > 0) {
        pool->len += len;
        pool->entropy += entropy;
    }
    return 1;
}

// Changes the stored bytes only: neither the length nor the credited entropy moves, so the pool
// must already hold data.
int tsrn_rand_pool_adin_mix_in(RAND_ENTROPY_POOL *pool, const unsigned char *data, size_t len)
{
    if (data == nullptr || len == 0)
        return 1;
    if (pool->buffer == nullptr) {
        ERR_raise(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (pool->len == 0) {
        ERR_raise(ERR_LIB_RAND, RAND_R_RANDOM_POOL_IS_EMPTY);
        return 0;
    }
    for (size_t i = 0, j = 0; i < len; i++) {
        // Data longer than the pool wraps round: with 3 bytes stored and 5 given, the last two go
        // into positions 0 and 1.
        pool->buffer[j] ^= data[i];
        if (++j == pool->len)
            j = 0;
    }
    return 1;
}

// The operating system's generator is asked once for everything the pool
// still needs; it either delivers all of it or nothing is credited.
size_t tsrn_pool_fill_from_system(RAND_ENTROPY_POOL *pool)
{
    // Zero means either an error or nothing left to fetch. add_begin then returns null, and the
    // readiness check at the end tells the two apart.
    size_t bytes = tsrn_rand_pool_bytes_needed(pool, 1);
    unsigned char *pos = tsrn_rand_pool_add_begin(pool, bytes);
    if (pos != nullptr) {
        size_t got = tsrn_os_random_bytes(pos, bytes) ? bytes : 0;
        // Each delivered byte counts as 8 bits, so 32 bytes satisfy a request for 256.
        tsrn_rand_pool_add_end(pool, got, 8 * got);
    }
    return tsrn_rand_pool_entropy_ready(pool);
}

// Credits no entropy: the record serves to make nonces differ, not to make them unpredictable.
int tsrn_pool_add_process_nonce(RAND_ENTROPY_POOL *pool)
{
    // Process id, thread id and the wall-clock time in 100 ns units since
    // 1601, the layout the nonce record has always had.
    unsigned char rec[16] = {0};
    uint32_t pid = tsrn_process_id();
    uint32_t tid = tsrn_thread_system_id();
    // 11644473600 is the number of seconds from 1601 to 1970, scaled here to 100 ns units.
    uint64_t ticks = 11644473600ULL * 10000000ULL + tsrn_time2ticks(tsrn_time_now()) / 100;
    memcpy(rec, &pid, 4);
    memcpy(rec + 4, &tid, 4);
    memcpy(rec + 8, &ticks, 8);
    return tsrn_rand_pool_add(pool, rec, sizeof(rec), 0);
}

}  // extern "C"
