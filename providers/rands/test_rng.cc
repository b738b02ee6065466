// "TEST-RAND": a deterministic generator for tests. It replays entropy and
// nonce bytes given by the caller, or ("generate" mode) produces a
// reproducible xorshift stream from a fixed starting value.
#include <string.h>

#include "drbg_local.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

// Gives tests predictable random data behind the same dispatch interface as the real generators.
// Parameters load scripted entropy and a nonce, or switch on the generate flag; instantiate then
// rewinds both the script and the xorshift stream, so a repeated run gives the same bytes.
// Generate consumes the script through entropy_pos or advances seed, and nonce requests draw on
// that same seed in generate mode, so the order of calls shapes the output. The strength set by
// parameter caps what callers may ask for.
extern "C" const TSRN_DISPATCH_ENTRY tsrn_test_rng_functions[];

namespace {

// Must not be zero, because xorshift maps zero to itself and the stream would then be all zeros.
constexpr uint32_t kSeedStart = 221953166;

struct TestRng {
    void *provctx;
    // Non-zero selects the xorshift stream; zero replays the scripted bytes.
    unsigned int generate;
    int state;
    unsigned int strength;
    size_t max_request;
    unsigned char *entropy, *nonce;
    // entropy_pos counts the bytes already replayed and stays within entropy_len.
    size_t entropy_len, entropy_pos, nonce_len;
    CRYPTO_RWLOCK *lock;
    uint32_t seed;
};

// Advances the 32-bit state and returns its low byte. A state of 1 becomes 0x2001, is unchanged by
// the right shift, then becomes 0x42021, so the byte returned is 0x21.
unsigned char xorshift(TestRng *t)
{
    uint32_t s = t->seed;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    t->seed = s;
    return (unsigned char)s;
}

// The parent is ignored. Strength starts at 0, so a request for any higher strength fails until
// the "strength" parameter is set.
void *test_rng_new(void *provctx, void *, const TSRN_DISPATCH_ENTRY *)
{
    auto *t = static_cast<TestRng *>(TSRN_zalloc(sizeof(TestRng)));
    if (t == nullptr)
        return nullptr;
    t->provctx = provctx;
    t->max_request = DRBG_MAX_LENGTH;
    return t;
}

void test_rng_free(void *vt)
{
    auto *t = static_cast<TestRng *>(vt);
    if (t == nullptr)
        return;
    TSRN_clear_free(t->entropy, t->entropy_len);
    TSRN_clear_free(t->nonce, t->nonce_len);
    CRYPTO_THREAD_lock_free(t->lock);
    TSRN_free(t);
}

const TSRN_PARAM test_rng_settable[] = {
    {"test_entropy", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"test_nonce", TSRN_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"strength", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"max_request", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {"generate", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {nullptr, 0, nullptr, 0, 0},
};

const TSRN_PARAM test_rng_gettable[] = {
    {"state", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {"strength", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"max_request", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {"generate", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {nullptr, 0, nullptr, 0, 0},
};

// Replaces *buf with a copy of the octet string in p.
bool take_bytes(const TSRN_PARAM *p, unsigned char **buf, size_t *len)
{
    // Starting from a null pointer leaves it to the getter to allocate the copy, which this
    // generator then owns.
    void *v = nullptr;
    size_t n = 0;
    if (!TSRN_PARAM_get_octet_string(p, &v, 0, &n))
        return false;
    // The old buffer is wiped and freed only after the new copy exists, so a failed read keeps the
    // previous bytes.
    TSRN_clear_free(*buf, *len);
    *buf = static_cast<unsigned char *>(v);
    *len = n;
    return true;
}

// Keys are applied one by one, so if a later one fails, the earlier ones stay in force. A null
// list is accepted and changes nothing.
int test_rng_set_ctx_params(void *vt, const TSRN_PARAM params[])
{
    auto *t = static_cast<TestRng *>(vt);
    if (params == nullptr)
        return 1;
    if (tsrn_rand_params_repeat(params, test_rng_settable))
        return 0;
    const TSRN_PARAM *p;
    if ((p = TSRN_PARAM_locate_const(params, "strength")) != nullptr
        && !TSRN_PARAM_get_uint(p, &t->strength))
        return 0;
    if ((p = TSRN_PARAM_locate_const(params, "test_entropy")) != nullptr) {
        if (!take_bytes(p, &t->entropy, &t->entropy_len))
            return 0;
        // New entropy is replayed from its start; an old position could lie beyond the end of a
        // shorter buffer.
        t->entropy_pos = 0;
    }
    if ((p = TSRN_PARAM_locate_const(params, "test_nonce")) != nullptr
        && !take_bytes(p, &t->nonce, &t->nonce_len))
        return 0;
    if ((p = TSRN_PARAM_locate_const(params, "max_request")) != nullptr
        && !TSRN_PARAM_get_size_t(p, &t->max_request))
        return 0;
    if ((p = TSRN_PARAM_locate_const(params, "generate")) != nullptr
        && !TSRN_PARAM_get_uint(p, &t->generate))
        return 0;
    return 1;
}

int test_rng_instantiate(void *vt, unsigned int strength, int, const unsigned char *, size_t,
                         const TSRN_PARAM params[])
{
    auto *t = static_cast<TestRng *>(vt);
    // Parameters are applied before the strength check, so a "strength" given in this same call
    // counts. With a stored 128 and a parameter of 256, a request for 256 succeeds.
    if (!test_rng_set_ctx_params(t, params) || strength > t->strength)
        return 0;
    t->state = DRBG_STATE_READY;
    t->entropy_pos = 0;
    t->seed = kSeedStart;
    return 1;
}

// Rewinds the script but keeps the entropy, nonce and settings, so the next instantiation can
// replay the same bytes.
int test_rng_uninstantiate(void *vt)
{
    auto *t = static_cast<TestRng *>(vt);
    t->entropy_pos = 0;
    t->state = DRBG_STATE_UNINITIALISED;
    return 1;
}

int test_rng_generate(void *vt, unsigned char *out, size_t outlen, unsigned int strength, int,
                      const unsigned char *, size_t)
{
    auto *t = static_cast<TestRng *>(vt);
    if (strength > t->strength)
        return 0;
    if (t->generate) {
        for (size_t i = 0; i < outlen; i++)
            out[i] = xorshift(t);
        return 1;
    }
    // Comparing with the bytes left avoids the overflow that adding outlen to the position could
    // cause. With 48 bytes and position 32, a request for 16 succeeds and one for 17 fails without
    // moving the position.
    if (t->entropy_len - t->entropy_pos < outlen)
        return 0;
    memcpy(out, t->entropy + t->entropy_pos, outlen);
    t->entropy_pos += outlen;
    return 1;
}

// Leaves the position and seed alone, so a reseed does not disturb the expected sequence.
int test_rng_reseed(void *, int, const unsigned char *, size_t, const unsigned char *, size_t)
{
    return 1;
}

size_t test_rng_nonce(void *vt, unsigned char *out, unsigned int strength, size_t min_len,
                      size_t max_len)
{
    auto *t = static_cast<TestRng *>(vt);
    if (strength > t->strength)
        return 0;
    // Generate mode returns exactly min_len bytes. With a null buffer only the length is reported
    // and the stream does not advance, so a size query does not change later output.
    if (t->generate) {
        if (out != nullptr)
            for (size_t i = 0; i < min_len; i++)
                out[i] = xorshift(t);
        return min_len;
    }
    if (t->nonce == nullptr)
        return 0;
    // A long nonce is cut to max_len, but a short one is returned as it is, without a check
    // against min_len. The nonce is not consumed, so each call gives the same bytes.
    size_t n = t->nonce_len < max_len ? t->nonce_len : max_len;
    if (out != nullptr)
        memcpy(out, t->nonce, n);
    return n;
}

// A second call keeps the existing lock, since replacing it could pull it away from a thread that
// holds it.
int test_rng_enable_locking(void *vt)
{
    auto *t = static_cast<TestRng *>(vt);
    if (t == nullptr || t->lock != nullptr)
        return 1;
    t->lock = CRYPTO_THREAD_lock_new();
    if (t->lock == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_CREATE_LOCK);
        return 0;
    }
    return 1;
}

// Succeeds without locking until locking has been enabled; unlock makes the same test, so the two
// stay paired.
int test_rng_lock(void *vt)
{
    auto *t = static_cast<TestRng *>(vt);
    return t == nullptr || t->lock == nullptr || CRYPTO_THREAD_write_lock(t->lock);
}

void test_rng_unlock(void *vt)
{
    auto *t = static_cast<TestRng *>(vt);
    if (t != nullptr && t->lock != nullptr)
        CRYPTO_THREAD_unlock(t->lock);
}

const TSRN_PARAM *test_rng_settable_ctx_params(void *, void *)
{
    return test_rng_settable;
}

const TSRN_PARAM *test_rng_gettable_ctx_params(void *, void *)
{
    return test_rng_gettable;
}

int test_rng_get_ctx_params(void *vt, TSRN_PARAM params[])
{
    auto *t = static_cast<TestRng *>(vt);
    TSRN_PARAM *p;
    if ((p = TSRN_PARAM_locate(params, "state")) != nullptr && !TSRN_PARAM_set_int(p, t->state))
        return 0;
    if ((p = TSRN_PARAM_locate(params, "strength")) != nullptr
        && !TSRN_PARAM_set_uint(p, t->strength))
        return 0;
    if ((p = TSRN_PARAM_locate(params, "max_request")) != nullptr
        && !TSRN_PARAM_set_size_t(p, t->max_request))
        return 0;
    if ((p = TSRN_PARAM_locate(params, "generate")) != nullptr
        && !TSRN_PARAM_set_uint(p, t->generate))
        return 0;
    return 1;
}

int test_rng_verify_zeroization(void *)
{
    return 1;
}

// The scripted entropy itself, from its start; the caller does not free it.
size_t test_rng_get_seed(void *vt, unsigned char **pout, int, size_t, size_t max_len, int,
                         const unsigned char *, size_t)
{
    auto *t = static_cast<TestRng *>(vt);
    *pout = t->entropy;
    // Depends on neither entropy_pos nor the generate flag: with 48 scripted bytes and max_len 32,
    // it returns 32.
    return t->entropy_len < max_len ? t->entropy_len : max_len;
}

}  // namespace

// There is no clear-seed entry, because the seed handed out is still owned by the context and
// freed with it.
extern "C" const TSRN_DISPATCH_ENTRY tsrn_test_rng_functions[] = {
    {TSRN_FUNC_RAND_NEWCTX, TSRN_DRBG_FN(test_rng_new)},
    {TSRN_FUNC_RAND_FREECTX, TSRN_DRBG_FN(test_rng_free)},
    {TSRN_FUNC_RAND_INSTANTIATE, TSRN_DRBG_FN(test_rng_instantiate)},
    {TSRN_FUNC_RAND_UNINSTANTIATE, TSRN_DRBG_FN(test_rng_uninstantiate)},
    {TSRN_FUNC_RAND_GENERATE, TSRN_DRBG_FN(test_rng_generate)},
    {TSRN_FUNC_RAND_RESEED, TSRN_DRBG_FN(test_rng_reseed)},
    {TSRN_FUNC_RAND_NONCE, TSRN_DRBG_FN(test_rng_nonce)},
    {TSRN_FUNC_RAND_ENABLE_LOCKING, TSRN_DRBG_FN(test_rng_enable_locking)},
    {TSRN_FUNC_RAND_LOCK, TSRN_DRBG_FN(test_rng_lock)},
    {TSRN_FUNC_RAND_UNLOCK, TSRN_DRBG_FN(test_rng_unlock)},
    {TSRN_FUNC_RAND_SETTABLE_CTX_PARAMS, TSRN_DRBG_FN(test_rng_settable_ctx_params)},
    {TSRN_FUNC_RAND_SET_CTX_PARAMS, TSRN_DRBG_FN(test_rng_set_ctx_params)},
    {TSRN_FUNC_RAND_GETTABLE_CTX_PARAMS, TSRN_DRBG_FN(test_rng_gettable_ctx_params)},
    {TSRN_FUNC_RAND_GET_CTX_PARAMS, TSRN_DRBG_FN(test_rng_get_ctx_params)},
    {TSRN_FUNC_RAND_VERIFY_ZEROIZATION, TSRN_DRBG_FN(test_rng_verify_zeroization)},
    {TSRN_FUNC_RAND_GET_SEED, TSRN_DRBG_FN(test_rng_get_seed)},
    {0, nullptr},
};
