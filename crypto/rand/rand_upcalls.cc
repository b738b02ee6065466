// Core-side seeding behind the core's upcall table: operating-system
// entropy and nonces, or (the "user" forms) the context's seed source.
#include <string.h>

#include "crypto/evp.h"
#include "crypto/rand.h"
#include "crypto/rand_pool.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/randerr.h"

namespace {


}  // namespace

extern "C" {

// Hands out seed material and nonces as buffers that the caller owns and must give back to the
// matching release function. The plain forms build a pool, fill it and detach its buffer. The user
// forms draw on the context's seed source instead; without strict seeding they fall back to the
// plain forms when no usable source exists, while strict seeding turns that case into an error. A
// return of zero means failure.
size_t tsrn_rand_get_entropy(TSRN_LIB_CTX *, unsigned char **pout, int entropy, size_t min_len,
                             size_t max_len)
{
    // A negative entropy would become an enormous request once cast to size_t, so it counts as
    // zero.
    RAND_ENTROPY_POOL *pool =
        tsrn_rand_pool_create(entropy > 0 ? (size_t)entropy : 0, 1, min_len, max_len);
    if (pool == nullptr) {
        ERR_raise(ERR_LIB_RAND, ERR_R_RAND_LIB);
        return 0;
    }
    size_t ret = 0;
    if (tsrn_pool_fill_from_system(pool) > 0) {
        ret = tsrn_rand_pool_size(pool);
        *pout = tsrn_rand_pool_take_buffer(pool);
    }
    // Frees only the pool record if the buffer was taken, and the buffer as well if filling
    // failed.
    tsrn_rand_pool_destroy(pool);
    return ret;
}

// Returns a copy rather than the source's own buffer, so that one release function serves both
// this path and the fallback.
size_t tsrn_rand_get_user_entropy(TSRN_LIB_CTX *ctx, unsigned char **pout, int entropy,
                                  size_t min_len, size_t max_len)
{
    EVP_RAND_CTX *src;
    if (tsrn_rand_seed_is_strict(ctx)) {
        src = tsrn_rand_seed_source(ctx);
        if (src == nullptr || !evp_rand_has_get_seed(src)) {
            ERR_raise(ERR_LIB_RAND, RAND_R_ERROR_RETRIEVING_ENTROPY);
            return 0;
        }
    } else {
        // Unlike the strict branch, a missing source is no error here, nor is one that cannot
        // supply seeds.
        src = tsrn_rand_seed_source_if_any(ctx);
        if (src == nullptr || !evp_rand_has_get_seed(src))
            return tsrn_rand_get_entropy(ctx, pout, entropy, min_len, max_len);
    }
    unsigned char *buf = nullptr;
    size_t len = evp_rand_get_seed(src, &buf, entropy, min_len, max_len, 0, nullptr, 0);
    if (len == 0)
        return 0;
    // Must come from the secure allocator, because tsrn_rand_release_entropy frees with the secure
    // variant.
    auto *copy = static_cast<unsigned char *>(TSRN_secure_malloc(len));
    if (copy != nullptr)
        memcpy(copy, buf, len);
    // Runs before the copy is checked, so the source gets its buffer back even when the allocation
    // failed.
    evp_rand_clear_seed(src, buf, len);
    if (copy == nullptr)
        return 0;
    *pout = copy;
    return len;
}

void tsrn_rand_release_entropy(TSRN_LIB_CTX *, unsigned char *buf, size_t len)
{
    TSRN_secure_clear_free(buf, len);
}

size_t tsrn_rand_get_nonce(TSRN_LIB_CTX *, unsigned char **pout, size_t min_len, size_t max_len,
                           const void *salt, size_t salt_len)
{
    // Not a secure pool, which matches the ordinary free in tsrn_rand_release_nonce.
    RAND_ENTROPY_POOL *pool = tsrn_rand_pool_create(0, 0, min_len, max_len);
    if (pool == nullptr) {
        ERR_raise(ERR_LIB_RAND, ERR_R_RAND_LIB);
        return 0;
    }
    size_t ret = 0;
    // The 16-byte process record and the salt must fit in max_len together: with max_len 32, a
    // 24-byte salt makes the call fail.
    if (tsrn_pool_add_process_nonce(pool)
        && (salt == nullptr
            || tsrn_rand_pool_add(pool, static_cast<const unsigned char *>(salt), salt_len, 0))) {
        ret = tsrn_rand_pool_size(pool);
        *pout = tsrn_rand_pool_take_buffer(pool);
    }
    tsrn_rand_pool_destroy(pool);
    return ret;
}

// Produces exactly min_len bytes from the source; the salt is passed to the generator as
// additional input instead of being appended.
size_t tsrn_rand_get_user_nonce(TSRN_LIB_CTX *ctx, unsigned char **pout, size_t min_len,
                                size_t max_len, const void *salt, size_t salt_len)
{
    EVP_RAND_CTX *src;
    if (tsrn_rand_seed_is_strict(ctx)) {
        src = tsrn_rand_seed_source(ctx);
        if (src == nullptr) {
            ERR_raise(ERR_LIB_RAND, RAND_R_ERROR_RETRIEVING_NONCE);
            return 0;
        }
    } else {
        src = tsrn_rand_seed_source_if_any(ctx);
        if (src == nullptr)
            return tsrn_rand_get_nonce(ctx, pout, min_len, max_len, salt, salt_len);
    }
    // Asks for at least one byte, so that null can only mean a failed allocation.
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(min_len > 0 ? min_len : 1));
    if (buf == nullptr)
        return 0;
    if (!EVP_RAND_generate(src, buf, min_len, 0, 0, static_cast<const unsigned char *>(salt),
                           salt_len)) {
        TSRN_clear_free(buf, min_len);
        return 0;
    }
    *pout = buf;
    return min_len;
}

void tsrn_rand_release_nonce(TSRN_LIB_CTX *, unsigned char *buf, size_t len)
{
    TSRN_clear_free(buf, len);
}

void tsrn_rand_release_user_nonce(TSRN_LIB_CTX *, unsigned char *buf, size_t len)
{
    TSRN_clear_free(buf, len);
}

}  // extern "C"
