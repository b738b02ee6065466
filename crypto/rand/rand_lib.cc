// The random front end: per-context generator chain (seed source, shared
// primary, per-thread public and private generators) and the adoption of a
// provider as the context's source of random bytes. The "random"
// configuration module is in rand_conf.cc, the legacy method in
// rand_legacy.cc.
#include <string.h>

#include <atomic>

#include "crypto/rand.h"
#include "internal/conf.h"
#include "internal/libctx.h"
#include "internal/libctx_slots.h"
#include "internal/provider.h"
#include "internal/threads.h"
#include "rand_local.h"
#include "tessarn/async.h"
#include "tessarn/conf.h"
#include "tessarn/cryptoerr.h"
#include "internal/err.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evperr.h"
#include "tessarn/provider.h"
#include "tessarn/rand.h"
#include "tessarn/randerr.h"
#include "tessarn/str.h"

namespace tsrn_rand {

// One thread's generators for one context. The record belongs to its
// thread (freed at thread exit); the context frees the generators when it
// goes first, and a context later built at the same address finds the
// record without an owner and takes it over.
struct ThreadGenerators {
    // Null while the record is in no context's list. It is written under threads_mu, but
    // thread_generators compares it without the mutex, hence the atomic.
    std::atomic<RandContextData *> owner;
    EVP_RAND_CTX *pub;
    EVP_RAND_CTX *priv;
    ThreadGenerators *prev, *next;
};

}  // namespace tsrn_rand

using namespace tsrn_rand;

namespace {

// Guards the owner links of every ThreadGenerators record. Taken only when
// a thread's first generator for a context is made, at thread exit and
// when a context goes.
CRYPTO_MUTEX *threads_mu()
{
    return tsrn_crypto_mutex_static(TSRN_STATIC_MUTEX_RAND_THREADS);
}

// An entry of a thread's list of seed sources under construction.
struct SeedConstruction {
    // Tells apart jobs that share a thread: each may have one construction under way, but not a
    // second nested in its own.
    ASYNC_JOB *job;
    SeedConstruction *next;
};

constexpr const char *kDefaultRng = "CTR-DRBG";
constexpr const char *kDefaultCipher = "AES-256-CTR";
constexpr const char *kDefaultSeed = "SEED-SRC";
// A generator for scripted tests: never a link of a context's chain.
constexpr const char *kTestOnlyRng = "TEST-RAND";

// Takes a record out of the context's list; the caller holds threads_mu. With A, B, C linked,
// removing B makes A.next C and C.prev A, while removing A moves d->threads to B. The record's own
// links end up null.
void unlink_locked(ThreadGenerators *t, RandContextData *d)
{
    if (t->prev != nullptr)
        t->prev->next = t->next;
    else if (d->threads == t)
        d->threads = t->next;
    if (t->next != nullptr)
        t->next->prev = t->prev;
    t->prev = t->next = nullptr;
}

// Clears the pointers too, because a record can outlive its generators and be reused, and
// rand_get0_thread_drbg takes null as not yet made.
void free_generators_locked(ThreadGenerators *t)
{
    EVP_RAND_CTX_free(t->pub);
    EVP_RAND_CTX_free(t->priv);
    t->pub = t->priv = nullptr;
}

// Thread stop: the thread's generators for one context, and the record.
void rand_delete_thread_generators(void *arg)
{
    auto *t = static_cast<ThreadGenerators *>(arg);
    {
        TsrnMutexGuard g(threads_mu());
        // Read under the mutex so that tsrn_ctx_slot_rand_free can't finish between this read and
        // the unlink. A null owner means the record is in no list: the context went first, or
        // thread_generators failed before linking it.
        RandContextData *d = t->owner.load(std::memory_order_acquire);
        if (d != nullptr)
            unlink_locked(t, d);
        t->owner.store(nullptr, std::memory_order_release);
        free_generators_locked(t);
    }
    TSRN_free(t);
}

// Checks the fetched algorithm's own name, not the configured string. The error raised here keeps
// rand_get0_primary from treating a refused seed source like a tolerated missing one.
bool refused_as_chain_link(const EVP_RAND *rand)
{
    if (TESSARN_ascii_casecmp(EVP_RAND_get0_name(rand), kTestOnlyRng) != 0)
        return false;
    ERR_raise_data(ERR_LIB_RAND, RAND_R_UNABLE_TO_FETCH_DRBG, "%s is only for explicit use",
                   kTestOnlyRng);
    return true;
}

// Fetches, creates and instantiates a seed source that has no parent. If the default source can't
// be fetched and seed_strict isn't 1, the result is null with no error left; the other failures
// raise one. rand_get0_primary relies on that difference to decide whether to go on without a
// seed.
EVP_RAND_CTX *rand_new_seed(TSRN_LIB_CTX *ctx, RandContextData *d)
{
    const char *name = d->seed_name;
    bool silent = false;
    if (name == nullptr) {
        name = kDefaultSeed;
        silent = d->seed_strict != 1;
    }
    ERR_set_mark();
    EVP_RAND *rand = EVP_RAND_fetch(ctx, name, d->seed_propq);
    ERR_pop_to_mark();
    if (rand == nullptr) {
        if (!silent)
            ERR_raise(ERR_LIB_RAND, RAND_R_UNABLE_TO_FETCH_DRBG);
        return nullptr;
    }
    if (refused_as_chain_link(rand)) {
        EVP_RAND_free(rand);
        return nullptr;
    }
    EVP_RAND_CTX *seed = EVP_RAND_CTX_new(rand, nullptr);
    EVP_RAND_free(rand);
    if (seed == nullptr) {
        ERR_raise(ERR_LIB_RAND, RAND_R_UNABLE_TO_CREATE_DRBG);
        return nullptr;
    }
    if (!EVP_RAND_instantiate(seed, 0, 0, nullptr, 0, nullptr)) {
        ERR_raise(ERR_LIB_RAND, RAND_R_ERROR_INSTANTIATING_DRBG);
        EVP_RAND_CTX_free(seed);
        return nullptr;
    }
    return seed;
}

// Returns the context's seed source, building it on first use without holding d->lock. Two threads
// may both build one: the first to take the write lock installs its own, and the other frees its
// copy and returns the installed one. The context owns the result.
EVP_RAND_CTX *rand_obtain_seed_source(TSRN_LIB_CTX *ctx, RandContextData *d)
{
    if (!CRYPTO_THREAD_read_lock(d->lock))
        return nullptr;
    EVP_RAND_CTX *seed = d->seed;
    CRYPTO_THREAD_unlock(d->lock);
    if (seed != nullptr)
        return seed;

    // A construction nested in one already under way on this thread and
    // job (the seed source seeding itself) is refused.
    ASYNC_JOB *job = ASYNC_current_job();
    auto *head = static_cast<SeedConstruction *>(
        CRYPTO_THREAD_get_ctx_local(CRYPTO_THREAD_LOCAL_DRBG_GUARD_KEY, ctx));
    for (SeedConstruction *e = head; e != nullptr; e = e->next)
        if (e->job == job) {
            ERR_raise(ERR_LIB_RAND, RAND_R_ERROR_INSTANTIATING_DRBG);
            return nullptr;
        }
    // This entry lives on the stack, so it has to leave the list before the function returns.
    SeedConstruction self = {job, head};
    if (!CRYPTO_THREAD_set_ctx_local(CRYPTO_THREAD_LOCAL_DRBG_GUARD_KEY, ctx, &self)) {
        ERR_raise(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    seed = rand_new_seed(ctx, d);
    // Unlink this call's entry (the head, or further down).
    auto *cur = static_cast<SeedConstruction *>(
        CRYPTO_THREAD_get_ctx_local(CRYPTO_THREAD_LOCAL_DRBG_GUARD_KEY, ctx));
    bool unlinked = false;
    if (cur == &self) {
        unlinked = CRYPTO_THREAD_set_ctx_local(CRYPTO_THREAD_LOCAL_DRBG_GUARD_KEY, ctx, self.next);
    } else {
        // Another job on this thread may have pushed an entry in the meantime. If job A pauses
        // during its build and job B starts one, the list is B, A. When A ends first, the loop
        // stops at B and sets B.next to A.next; B later finds itself at the head and writes back
        // that updated link.
        for (SeedConstruction *e = cur; e != nullptr; e = e->next)
            if (e->next == &self) {
                e->next = self.next;
                unlinked = true;
                break;
            }
    }
    if (!unlinked) {
        ERR_raise(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR);
        EVP_RAND_CTX_free(seed);
        return nullptr;
    }
    if (seed == nullptr)
        return nullptr;
    if (!CRYPTO_THREAD_write_lock(d->lock)) {
        EVP_RAND_CTX_free(seed);
        return nullptr;
    }
    if (d->seed != nullptr) {
        EVP_RAND_CTX_free(seed);
        seed = d->seed;
    } else {
        d->seed = seed;
    }
    CRYPTO_THREAD_unlock(d->lock);
    return seed;
}

EVP_RAND_CTX *rand_new_drbg(TSRN_LIB_CTX *ctx, RandContextData *d, EVP_RAND_CTX *parent,
                            unsigned int reseed_requests, int64_t reseed_time_interval)
{
    EVP_RAND *rand = EVP_RAND_fetch(ctx, d->rng_name != nullptr ? d->rng_name : kDefaultRng,
                                    d->rng_propq);
    if (rand == nullptr) {
        ERR_raise(ERR_LIB_RAND, RAND_R_UNABLE_TO_FETCH_DRBG);
        return nullptr;
    }
    if (refused_as_chain_link(rand)) {
        EVP_RAND_free(rand);
        return nullptr;
    }
    EVP_RAND_CTX *g = EVP_RAND_CTX_new(rand, parent);
    EVP_RAND_free(rand);
    if (g == nullptr) {
        ERR_raise(ERR_LIB_RAND, RAND_R_UNABLE_TO_CREATE_DRBG);
        return nullptr;
    }
    // Asks the algorithm which parameters it takes, so that cipher, digest, mac and
    // use_derivation_function go only to one that lists them. The properties string and the two
    // reseed limits are sent without asking.
    const TSRN_PARAM *settable = EVP_RAND_CTX_settable_params(g);
    auto can_set = [settable](const char *key) {
        return TSRN_PARAM_locate_const(settable, key) != nullptr;
    };
    // This and interval are passed by address, so they must stay alive until EVP_RAND_instantiate
    // has read params.
    int use_df = 1;
    time_t interval = static_cast<time_t>(reseed_time_interval);
    // Just large enough when everything is present: cipher, digest, properties, mac,
    // use_derivation_function, reseed_requests and reseed_time_interval make seven, and the end
    // marker is the eighth. Another parameter needs a larger array.
    TSRN_PARAM params[8];
    TSRN_PARAM *p = params;
    if (can_set("cipher"))
        *p++ = TSRN_PARAM_construct_utf8_string(
            "cipher", const_cast<char *>(d->rng_cipher != nullptr ? d->rng_cipher : kDefaultCipher),
            0);
    if (d->rng_digest != nullptr && can_set("digest"))
        *p++ = TSRN_PARAM_construct_utf8_string("digest", d->rng_digest, 0);
    if (d->rng_propq != nullptr)
        *p++ = TSRN_PARAM_construct_utf8_string("properties", d->rng_propq, 0);
    if (can_set("mac"))
        *p++ = TSRN_PARAM_construct_utf8_string("mac", const_cast<char *>("HMAC"), 0);
    if (can_set("use_derivation_function"))
        *p++ = TSRN_PARAM_construct_int("use_derivation_function", &use_df);
    *p++ = TSRN_PARAM_construct_uint("reseed_requests", &reseed_requests);
    *p++ = TSRN_PARAM_construct_time_t("reseed_time_interval", &interval);
    *p = TSRN_PARAM_construct_end();
    if (!EVP_RAND_instantiate(g, 0, 0, nullptr, 0, params)) {
        ERR_raise(ERR_LIB_RAND, RAND_R_ERROR_INSTANTIATING_DRBG);
        EVP_RAND_CTX_free(g);
        return nullptr;
    }
    return g;
}

// Builds the primary on first use, with the same unlocked build and locked install as
// rand_obtain_seed_source. d->lock can't be held across the build, since that function takes it as
// well.
EVP_RAND_CTX *rand_get0_primary(TSRN_LIB_CTX *ctx, RandContextData *d)
{
    if (!CRYPTO_THREAD_read_lock(d->lock))
        return nullptr;
    EVP_RAND_CTX *primary = d->primary;
    CRYPTO_THREAD_unlock(d->lock);
    if (primary != nullptr)
        return primary;

    ERR_set_mark();
    EVP_RAND_CTX *seed = rand_obtain_seed_source(ctx, d);
    // A null seed with errors since the mark is a real failure; dropping only the mark leaves
    // those errors for the caller. A null seed without errors, as rand_new_seed gives for a
    // tolerated missing default, lets the primary be built with no parent.
    if (seed == nullptr && ERR_count_since_mark() > 0) {
        ERR_clear_last_mark();
        return nullptr;
    }
    ERR_pop_to_mark();

    primary = rand_new_drbg(ctx, d, seed, 256, 3600);
    if (primary == nullptr)
        return nullptr;
    // Has to come before d->primary is set, because from then on generators of several threads can
    // draw on it at once.
    if (!EVP_RAND_enable_locking(primary)) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UNABLE_TO_ENABLE_LOCKING);
        EVP_RAND_CTX_free(primary);
        return nullptr;
    }
    if (!CRYPTO_THREAD_write_lock(d->lock)) {
        EVP_RAND_CTX_free(primary);
        return nullptr;
    }
    if (d->primary != nullptr) {
        EVP_RAND_CTX_free(primary);
        primary = d->primary;
    } else {
        d->primary = primary;
    }
    CRYPTO_THREAD_unlock(d->lock);
    return primary;
}

// The calling thread's record for the context, made (and registered for
// thread exit) on first use.
ThreadGenerators *thread_generators(TSRN_LIB_CTX *ctx, RandContextData *d)
{
    auto *t = static_cast<ThreadGenerators *>(
        CRYPTO_THREAD_get_ctx_local(CRYPTO_THREAD_LOCAL_DRBG_PUB_KEY, ctx));
    // The usual path takes no mutex. A record whose owner is null goes on to be linked again
    // below; its pub and priv were cleared when the old context went.
    if (t != nullptr && t->owner.load(std::memory_order_acquire) == d)
        return t;
    if (t == nullptr) {
        t = static_cast<ThreadGenerators *>(TSRN_zalloc(sizeof(ThreadGenerators)));
        if (t == nullptr)
            return nullptr;
        // Registered before the record goes into the thread's slot, so a record found there has a
        // handler that will free it.
        if (!tsrn_thread_stop_handler_add(nullptr, t, rand_delete_thread_generators)) {
            TSRN_free(t);
            return nullptr;
        }
        if (!CRYPTO_THREAD_set_ctx_local(CRYPTO_THREAD_LOCAL_DRBG_PUB_KEY, ctx, t)) {
            // The stop handler frees it at thread exit.
            ERR_raise(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR);
            return nullptr;
        }
    }
    TsrnMutexGuard g(threads_mu());
    t->owner.store(d, std::memory_order_release);
    t->prev = nullptr;
    t->next = d->threads;
    if (d->threads != nullptr)
        d->threads->prev = t;
    d->threads = t;
    return t;
}

EVP_RAND_CTX *rand_get0_thread_drbg(TSRN_LIB_CTX *ctx, bool priv)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    RandContextData *d = rand_data(ctx);
    if (d == nullptr)
        return nullptr;
    ThreadGenerators *t = thread_generators(ctx, d);
    if (t == nullptr)
        return nullptr;
    EVP_RAND_CTX *g = priv ? t->priv : t->pub;
    if (g != nullptr)
        return g;
    EVP_RAND_CTX *primary = rand_get0_primary(ctx, d);
    if (primary == nullptr)
        return nullptr;
    g = rand_new_drbg(ctx, d, primary, 65536, 420);
    if (g == nullptr)
        return nullptr;
    // The mutex is needed because tsrn_ctx_slot_rand_free may be called on another thread and goes
    // through this record's generators.
    TsrnMutexGuard lk(threads_mu());
    (priv ? t->priv : t->pub) = g;
    return g;
}

// RAND_bytes_ex and RAND_priv_bytes_ex both end here. An adopted provider takes the whole request,
// and its result is returned as it is, with no fallback to the chain. Without one, the calling
// thread's public or private generator serves the request and is built, with its parents, on first
// use.
int rand_bytes(TSRN_LIB_CTX *ctx, unsigned char *buf, size_t num, unsigned int strength,
               bool priv)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    RandContextData *d = rand_data(ctx);
    if (d == nullptr)
        return 0;
    if (TSRN_PROVIDER *prov = d->random_provider.load(std::memory_order_acquire); prov != nullptr)
        return tsrn_provider_random_bytes(prov, priv ? 1 : 0, buf, num, strength);
    EVP_RAND_CTX *g = rand_get0_thread_drbg(ctx, priv);
    if (g == nullptr)
        return 0;
    return EVP_RAND_generate(g, buf, num, strength, 0, nullptr, 0);
}

struct DrbgNonceData {
    std::atomic<int32_t> counter;
};

}  // namespace

extern "C" {

// ---- Context slots ----

void *tsrn_ctx_slot_rand_new(TSRN_LIB_CTX *ctx)
{
    auto *d = static_cast<RandContextData *>(TSRN_zalloc(sizeof(RandContextData)));
    if (d == nullptr)
        return nullptr;
    d->ctx = ctx;
    d->seed_strict = -1;
    // No provider becomes the source of random bytes unless it is named in
    // the configuration.
    d->lock = CRYPTO_THREAD_lock_new();
    if (d->lock == nullptr) {
        TSRN_free(d);
        return nullptr;
    }
    return d;
}

// Takes the chain down from its leaves: the thread generators, then the primary they draw on, then
// the seed source.
void tsrn_ctx_slot_rand_free(void *obj)
{
    auto *d = static_cast<RandContextData *>(obj);
    if (d == nullptr)
        return;
    // The calling thread's record goes at once, with its stop handler.
    auto *own = static_cast<ThreadGenerators *>(
        CRYPTO_THREAD_get_ctx_local(CRYPTO_THREAD_LOCAL_DRBG_PUB_KEY, d->ctx));
    // The slot is cleared before the record is freed, so no stale pointer stays in it. If clearing
    // fails, the record stays linked and the loop below treats it like another thread's.
    if (own != nullptr && own->owner.load(std::memory_order_acquire) == d
        && CRYPTO_THREAD_set_ctx_local(CRYPTO_THREAD_LOCAL_DRBG_PUB_KEY, d->ctx, nullptr))
        tsrn_thread_stop_for(own);
    {
        // Other threads' generators go with the context; their records
        // stay with their threads until those exit.
        TsrnMutexGuard g(threads_mu());
        // unlink_locked moves d->threads on, so each pass meets the next record. The null owner
        // then keeps that thread's exit handler away from the freed context.
        while (ThreadGenerators *t = d->threads) {
            unlink_locked(t, d);
            t->owner.store(nullptr, std::memory_order_release);
            free_generators_locked(t);
        }
    }
    CRYPTO_THREAD_lock_free(d->lock);
    EVP_RAND_CTX_free(d->primary);
    EVP_RAND_CTX_free(d->seed);
    set_random_provider(d, nullptr);
    for (char *s : {d->random_provider_name, d->rng_name, d->rng_cipher, d->rng_digest,
                    d->rng_propq, d->seed_name, d->seed_propq})
        TSRN_free(s);
    TSRN_free(d);
}

void *tsrn_ctx_slot_drbg_nonce_new(TSRN_LIB_CTX *)
{
    return TSRN_zalloc(sizeof(DrbgNonceData));
}

void tsrn_ctx_slot_drbg_nonce_free(void *obj)
{
    TSRN_free(obj);
}

// Hands out the context's next counter value: 1 on the first call, 2 on the second. The atomic add
// keeps two threads from drawing the same step, and relaxed order is enough because no other data
// is published through it. Without a counter, 0 is returned and *value isn't written.
int tsrn_drbg_nonce_next(TSRN_LIB_CTX *ctx, int32_t *value)
{
    auto *n = static_cast<DrbgNonceData *>(
        tsrn_lib_ctx_get_data(ctx, TSRN_LIB_CTX_DRBG_NONCE_INDEX));
    if (n == nullptr)
        return 0;
    *value = n->counter.fetch_add(1, std::memory_order_relaxed) + 1;
    return 1;
}

// ---- Front end ----

int RAND_bytes_ex(TSRN_LIB_CTX *ctx, unsigned char *buf, size_t num, unsigned int strength)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_RAND, buf != nullptr || num == 0, 0);
    return rand_bytes(ctx, buf, num, strength, false);
}

int RAND_priv_bytes_ex(TSRN_LIB_CTX *ctx, unsigned char *buf, size_t num, unsigned int strength)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_RAND, buf != nullptr || num == 0, 0);
    return rand_bytes(ctx, buf, num, strength, true);
}

int RAND_bytes(unsigned char *buf, int num)
{
    // Tested before the cast, which would turn -1 into the largest size_t.
    if (num < 0) {
        ERR_raise(ERR_LIB_RAND, RAND_R_ARGUMENT_OUT_OF_RANGE);
        return 0;
    }
    return RAND_bytes_ex(nullptr, buf, (size_t)num, 0);
}

int RAND_priv_bytes(unsigned char *buf, int num)
{
    if (num < 0) {
        ERR_raise(ERR_LIB_RAND, RAND_R_ARGUMENT_OUT_OF_RANGE);
        return 0;
    }
    return RAND_priv_bytes_ex(nullptr, buf, (size_t)num, 0);
}

EVP_RAND_CTX *RAND_primary_generator(TSRN_LIB_CTX *ctx)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    RandContextData *d = rand_data(ctx);
    return d == nullptr ? nullptr : rand_get0_primary(ctx, d);
}

// Returns the chain's own generator even when a provider has been adopted; only rand_bytes
// consults the provider. The context's thread record keeps ownership, so the caller must not free
// it.
EVP_RAND_CTX *RAND_public_generator(TSRN_LIB_CTX *ctx)
{
    return rand_get0_thread_drbg(ctx, false);
}

EVP_RAND_CTX *RAND_private_generator(TSRN_LIB_CTX *ctx)
{
    return rand_get0_thread_drbg(ctx, true);
}

EVP_RAND_CTX *tsrn_rand_seed_source(TSRN_LIB_CTX *ctx)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    RandContextData *d = rand_data(ctx);
    return d == nullptr ? nullptr : rand_obtain_seed_source(ctx, d);
}

// Only looks: unlike tsrn_rand_seed_source it doesn't build a seed source, and returns null if
// there is none yet.
EVP_RAND_CTX *tsrn_rand_seed_source_if_any(TSRN_LIB_CTX *ctx)
{
    RandContextData *d = rand_data(ctx);
    if (d == nullptr || !CRYPTO_THREAD_read_lock(d->lock))
        return nullptr;
    EVP_RAND_CTX *seed = d->seed;
    CRYPTO_THREAD_unlock(d->lock);
    return seed;
}

// A configured value wins. While seed_strict is -1 the seed's name decides: JITTER, in upper or
// lower case, gives 1; another name, or the default, gives 0.
int tsrn_rand_seed_is_strict(TSRN_LIB_CTX *ctx)
{
    RandContextData *d = rand_data(ctx);
    if (d == nullptr)
        return 0;
    if (d->seed_strict != -1)
        return d->seed_strict != 0;
    const char *name = d->seed_name != nullptr ? d->seed_name : kDefaultSeed;
    return TESSARN_ascii_casecmp(name, "JITTER") == 0;
}

// Completes what random_conf_init began when the named provider wasn't loaded yet. The result is 1
// whether or not prov was adopted; 0 means there was no context data or no lock.
int tsrn_rand_note_provider_loaded(TSRN_LIB_CTX *ctx, TSRN_PROVIDER *prov)
{
    RandContextData *d = rand_data(ctx);
    if (d == nullptr)
        return 0;
    if (!CRYPTO_THREAD_write_lock(d->lock))
        return 0;
    // The reference is taken last, so it is held only when the other tests pass, and
    // set_random_provider then keeps it for the context. The name must match exactly, including
    // case.
    if (d->random_provider_name != nullptr
        && d->random_provider.load(std::memory_order_acquire) == nullptr
        && strcmp(TSRN_PROVIDER_get0_name(prov), d->random_provider_name) == 0
        && tsrn_provider_up_ref(prov))
        set_random_provider(d, prov);
    CRYPTO_THREAD_unlock(d->lock);
    return 1;
}

// Lets go of prov if it is the adopted provider, after which rand_bytes goes back to the thread's
// generators. A context without random data has nothing to drop, which counts as success.
int tsrn_rand_note_provider_unloaded(TSRN_LIB_CTX *ctx, TSRN_PROVIDER *prov)
{
    RandContextData *d = rand_data(ctx);
    if (d == nullptr)
        return 1;
    if (!CRYPTO_THREAD_write_lock(d->lock))
        return 0;
    if (d->random_provider.load(std::memory_order_acquire) == prov)
        set_random_provider(d, nullptr);
    CRYPTO_THREAD_unlock(d->lock);
    return 1;
}

}  // extern "C"
