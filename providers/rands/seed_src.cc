// "SEED-SRC": a stateless source that hands out operating-system entropy,
// gathered afresh into an entropy pool for every request.
#include <string.h>

#include "../prov_ctx.h"
#include "crypto/rand_pool.h"
#include "drbg_local.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

// Supplies seed bytes at the root of a generator chain, taking them from the operating system on
// demand. A context carries only a lifecycle state, which instantiate and uninstantiate switch and
// which generate and reseed check. Both generate and the get-seed call build a temporary pool,
// fill it, mix in the additional input and destroy it; generate copies the bytes out, while
// get-seed hands over the pool's buffer, to be returned through seed_clear_seed.
extern "C" const TSRN_DISPATCH_ENTRY tsrn_seed_src_functions[];

namespace {


struct SeedSrc {
    void *provctx;
    // Zero allocation leaves this at DRBG_STATE_UNINITIALISED, which is 0, so a new source must be
    // instantiated before generate or reseed accepts it.
    int state;
};

// A parent is refused because the bytes come from the system and there is nothing to draw from
// another generator.
void *seed_src_new(void *provctx, void *parent, const TSRN_DISPATCH_ENTRY *)
{
    if (parent != nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_SEED_SOURCES_MUST_NOT_HAVE_A_PARENT);
        return nullptr;
    }
    auto *s = static_cast<SeedSrc *>(TSRN_zalloc(sizeof(SeedSrc)));
    if (s != nullptr)
        s->provctx = provctx;
    return s;
}

void seed_src_free(void *vs)
{
    TSRN_free(vs);
}

// Strength, personalisation and parameters are ignored, as no generator state is derived from
// them.
int seed_src_instantiate(void *vs, unsigned int, int, const unsigned char *, size_t,
                         const TSRN_PARAM[])
{
    static_cast<SeedSrc *>(vs)->state = DRBG_STATE_READY;
    return 1;
}

int seed_src_uninstantiate(void *vs)
{
    static_cast<SeedSrc *>(vs)->state = DRBG_STATE_UNINITIALISED;
    return 1;
}

// Records which of the two reasons applies, so callers need only return their failure value.
bool ready_or_raise(const SeedSrc *s)
{
    if (s->state == DRBG_STATE_READY)
        return true;
    ERR_raise(ERR_LIB_PROV, s->state == DRBG_STATE_ERROR ? PROV_R_IN_ERROR_STATE
                                                         : PROV_R_NOT_INSTANTIATED);
    return false;
}

int seed_src_generate(void *vs, unsigned char *out, size_t outlen, unsigned int strength, int,
                      const unsigned char *adin, size_t adin_len)
{
    if (!ready_or_raise(static_cast<SeedSrc *>(vs)))
        return 0;
    // Equal minimum and maximum lengths pin the pool to exactly outlen bytes, which the copy below
    // depends on. A 48-byte request asks for at least 48 and at most 48.
    RAND_ENTROPY_POOL *pool = tsrn_rand_pool_create(strength, 1, outlen, outlen);
    if (pool == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_RAND_LIB);
        return 0;
    }
    // Mixing runs only once the fill has succeeded, so additional input never stands in for system
    // entropy. On failure out is left untouched.
    int ok = tsrn_pool_fill_from_system(pool) > 0 && tsrn_rand_pool_adin_mix_in(pool, adin, adin_len);
    if (ok)
        memcpy(out, tsrn_rand_pool_data(pool), outlen);
    tsrn_rand_pool_destroy(pool);
    return ok;
}

// Nothing is stored between requests that could be refreshed, so the supplied entropy is ignored
// and only the state is checked.
int seed_src_reseed(void *vs, int, const unsigned char *, size_t, const unsigned char *, size_t)
{
    return ready_or_raise(static_cast<SeedSrc *>(vs)) ? 1 : 0;
}

// Locking is a no-op because each request works on its own local pool. Reporting success lets a
// child that locks its parent carry on.
int seed_src_enable_locking(void *)
{
    return 1;
}

int seed_src_lock(void *)
{
    return 1;
}

void seed_src_unlock(void *) {}

const TSRN_PARAM seed_src_gettable[] = {
    {"state", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {"strength", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"max_request", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM *seed_src_gettable_ctx_params(void *, void *)
{
    return seed_src_gettable;
}

int seed_src_get_ctx_params(void *vs, TSRN_PARAM params[])
{
    if (params == nullptr)
        return 1;
    // A repeated key is rejected before any value is written, so the caller does not get a
    // half-filled list from that error.
    if (tsrn_rand_params_repeat(params, seed_src_gettable))
        return 0;
    TSRN_PARAM *p;
    if ((p = TSRN_PARAM_locate(params, "state")) != nullptr
        && !TSRN_PARAM_set_int(p, static_cast<SeedSrc *>(vs)->state))
        return 0;
    if ((p = TSRN_PARAM_locate(params, "strength")) != nullptr && !TSRN_PARAM_set_int(p, 1024))
        return 0;
    if ((p = TSRN_PARAM_locate(params, "max_request")) != nullptr
        && !TSRN_PARAM_set_size_t(p, 128))
        return 0;
    return 1;
}

// The context holds no random bytes, so there is nothing to inspect.
int seed_src_verify_zeroization(void *)
{
    return 1;
}

size_t seed_get_seed(void *, unsigned char **pout, int entropy, size_t min_len, size_t max_len,
                     int, const unsigned char *adin, size_t adin_len)
{
    // A negative entropy value becomes 0 before the cast; otherwise -1 would turn into the largest
    // size_t.
    RAND_ENTROPY_POOL *pool = tsrn_rand_pool_create(entropy > 0 ? (size_t)entropy : 0, 1,
                                                    min_len, max_len);
    if (pool == nullptr) {
        ERR_raise(ERR_LIB_PROV, ERR_R_RAND_LIB);
        return 0;
    }
    size_t ret = 0;
    // On success the caller owns the buffer and its length is returned. On failure the result is 0
    // and *pout is not set.
    if (tsrn_pool_fill_from_system(pool) > 0 && tsrn_rand_pool_adin_mix_in(pool, adin, adin_len)) {
        ret = tsrn_rand_pool_size(pool);
        *pout = tsrn_rand_pool_take_buffer(pool);
    } else {
        ERR_raise(ERR_LIB_PROV, PROV_R_ENTROPY_SOURCE_STRENGTH_TOO_WEAK);
    }
    tsrn_rand_pool_destroy(pool);
    return ret;
}

// Counterpart of seed_get_seed: len must be the length returned there, so the whole seed is wiped
// before it is freed.
void seed_clear_seed(void *, unsigned char *buf, size_t len)
{
    TSRN_secure_clear_free(buf, len);
}

}  // namespace

extern "C" const TSRN_DISPATCH_ENTRY tsrn_seed_src_functions[] = {
    {TSRN_FUNC_RAND_NEWCTX, TSRN_DRBG_FN(seed_src_new)},
    {TSRN_FUNC_RAND_FREECTX, TSRN_DRBG_FN(seed_src_free)},
    {TSRN_FUNC_RAND_INSTANTIATE, TSRN_DRBG_FN(seed_src_instantiate)},
    {TSRN_FUNC_RAND_UNINSTANTIATE, TSRN_DRBG_FN(seed_src_uninstantiate)},
    {TSRN_FUNC_RAND_GENERATE, TSRN_DRBG_FN(seed_src_generate)},
    {TSRN_FUNC_RAND_RESEED, TSRN_DRBG_FN(seed_src_reseed)},
    {TSRN_FUNC_RAND_ENABLE_LOCKING, TSRN_DRBG_FN(seed_src_enable_locking)},
    {TSRN_FUNC_RAND_LOCK, TSRN_DRBG_FN(seed_src_lock)},
    {TSRN_FUNC_RAND_UNLOCK, TSRN_DRBG_FN(seed_src_unlock)},
    {TSRN_FUNC_RAND_GETTABLE_CTX_PARAMS, TSRN_DRBG_FN(seed_src_gettable_ctx_params)},
    {TSRN_FUNC_RAND_GET_CTX_PARAMS, TSRN_DRBG_FN(seed_src_get_ctx_params)},
    {TSRN_FUNC_RAND_VERIFY_ZEROIZATION, TSRN_DRBG_FN(seed_src_verify_zeroization)},
    {TSRN_FUNC_RAND_GET_SEED, TSRN_DRBG_FN(seed_get_seed)},
    {TSRN_FUNC_RAND_CLEAR_SEED, TSRN_DRBG_FN(seed_clear_seed)},
    {0, nullptr},
};
