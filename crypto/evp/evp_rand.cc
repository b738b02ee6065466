// Random-generator methods and contexts: a chain of generator instances,
// each seeded by its parent, behind the provider's lock discipline.
#include <string.h>

#include "crypto/evp.h"
#include "method_ctx.h"
#include "internal/evp_fetch.h"
#include "internal/provider.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "internal/err.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "internal/refcount.h"

// Builds generator methods from provider dispatch tables and runs generator instances through
// them. A fetch turns an algorithm row into a counted method, and each context joins one method to
// the provider's state and, optionally, to a parent context. Creating a child hands the parent's
// state and dispatch table to the provider, which can then draw seed from the parent. Most
// operations on a context run between the provider's lock and unlock callbacks when it supplies
// them. Contexts hold references on their method and parent, so both outlive them.
typedef void *(rand_newctx_fn)(void *provctx, void *parent, const TSRN_DISPATCH_ENTRY *pdispatch);
typedef void(rand_freectx_fn)(void *vctx);
typedef int(rand_instantiate_fn)(void *vctx, unsigned int strength, int prediction_resistance,
                                 const unsigned char *pstr, size_t pstr_len,
                                 const TSRN_PARAM params[]);
typedef int(rand_uninstantiate_fn)(void *vctx);
typedef int(rand_generate_fn)(void *vctx, unsigned char *out, size_t outlen,
                              unsigned int strength, int prediction_resistance,
                              const unsigned char *addin, size_t addin_len);
typedef int(rand_reseed_fn)(void *vctx, int prediction_resistance, const unsigned char *ent,
                            size_t ent_len, const unsigned char *addin, size_t addin_len);
typedef int(rand_lock_fn)(void *vctx);
typedef void(rand_unlock_fn)(void *vctx);
typedef const TSRN_PARAM *(rand_settable_fn)(void *vctx, void *provctx);
typedef int(rand_get_ctx_params_fn)(void *vctx, TSRN_PARAM params[]);
typedef size_t(rand_get_seed_fn)(void *vctx, unsigned char **buffer, int entropy, size_t min_len,
                                 size_t max_len, int prediction_resistance,
                                 const unsigned char *adin, size_t adin_len);
typedef void(rand_clear_seed_fn)(void *vctx, unsigned char *buffer, size_t b_len);

// One generator algorithm as a provider implements it. The callback slots are filled once by
// evp_rand_from_algorithm, and those it does not insist on may be null and must be tested before
// use.
struct evp_rand_st {
    TSRN_PROVIDER *prov;
    int name_id;
    int uncached;
    // A private copy, whereas description and dispatch point straight into the provider's
    // algorithm row.
    char *type_name;
    const char *description;
    int refcount; /* changed atomically */
    // Kept whole beside the unpacked slots because a child generator's newctx receives its
    // parent's table in this form.
    const TSRN_DISPATCH_ENTRY *dispatch;
    rand_newctx_fn *newctx;
    rand_freectx_fn *freectx;
    rand_instantiate_fn *instantiate;
    rand_uninstantiate_fn *uninstantiate;
    rand_generate_fn *generate;
    rand_reseed_fn *reseed;
    // Slots of this generic pointer type have to be cast to their real signature before a call, as
    // EVP_RAND_CTX_set_params does.
    TSRN_FUNC_PTR nonce;
    rand_lock_fn *enable_locking;
    rand_lock_fn *lock;
    rand_unlock_fn *unlock;
    TSRN_FUNC_PTR gettable_params;
    TSRN_FUNC_PTR gettable_ctx_params;
    rand_settable_fn *settable_ctx_params;
    TSRN_FUNC_PTR get_params;
    rand_get_ctx_params_fn *get_ctx_params;
    TSRN_FUNC_PTR set_ctx_params;
    TSRN_FUNC_PTR verify_zeroization;
    rand_get_seed_fn *get_seed;
    rand_clear_seed_fn *clear_seed;
};

// A generator instance. It owns one reference on meth and, if parent is set, one on parent; algctx
// belongs to the provider and is released through the method's freectx.
struct evp_rand_ctx_st {
    EVP_RAND *meth;
    void *algctx;
    EVP_RAND_CTX *parent;
    int refcount; /* changed atomically */
};

namespace {

// Stores a table entry in its typed slot and reports whether it did. The first entry for a
// function wins: a repeated one is ignored and returns false, so it cannot inflate the counts that
// evp_rand_from_algorithm checks.
template <typename Fn>
bool fill(Fn *&slot, const TSRN_DISPATCH_ENTRY *e)
{
    if (slot != nullptr)
        return false;
    slot = reinterpret_cast<Fn *>(e->function);
    return true;
}

// Runs op under the instance's lock when the method has one; fail is the
// result when the lock cannot be taken.
template <typename R, typename Op>
R locked(EVP_RAND_CTX *ctx, R fail, Op op)
{
    const EVP_RAND *m = ctx->meth;
    // If the lock is refused, op does not run and unlock is not called. A method without a lock
    // callback goes straight on to op.
    if (m->lock != nullptr && !m->lock(ctx->algctx))
        return fail;
    // The op must return normally, because the unlock below is a plain call that an exception
    // would skip.
    R r = op();
    if (m->unlock != nullptr)
        m->unlock(ctx->algctx);
    return r;
}

}  // namespace

extern "C" {

// Unpacks a provider's algorithm row into a new method with one reference, which belongs to the
// caller. Returns null, with the partly built method released, if the table is incomplete or a
// resource cannot be obtained.
void *evp_rand_from_algorithm(int name_id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                              int no_store)
{
    auto *rand = static_cast<EVP_RAND *>(TSRN_zalloc(sizeof(EVP_RAND)));
    if (rand == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
        return nullptr;
    }
    rand->refcount = 1;
    rand->name_id = name_id;
    rand->uncached = no_store != 0;
    const char *names = algodef->algorithm_names;
    // Names in a row are separated by colons and the first is the primary one: "A:B:C" gives "A",
    // and a string without a colon is copied whole.
    rand->type_name = TSRN_strndup(names, strcspn(names, ":"));
    if (rand->type_name == nullptr) {
        tsrn_evp::method_release(rand);
        return nullptr;
    }
    rand->description = algodef->algorithm_description;
    rand->dispatch = algodef->implementation;

    int ctxcnt = 0, gencnt = 0, enablecnt = 0, lockcnt = 0;
    // The table ends at the entry whose function id is 0. Unknown ids are skipped, so a provider
    // may offer functions that this code does not use.
    for (const TSRN_DISPATCH_ENTRY *e = algodef->implementation; e->function_id != 0; e++) {
        switch (e->function_id) {
        case TSRN_FUNC_RAND_NEWCTX: ctxcnt += fill(rand->newctx, e); break;
        case TSRN_FUNC_RAND_FREECTX: ctxcnt += fill(rand->freectx, e); break;
        case TSRN_FUNC_RAND_INSTANTIATE: gencnt += fill(rand->instantiate, e); break;
        case TSRN_FUNC_RAND_UNINSTANTIATE: gencnt += fill(rand->uninstantiate, e); break;
        case TSRN_FUNC_RAND_GENERATE: gencnt += fill(rand->generate, e); break;
        case TSRN_FUNC_RAND_RESEED: fill(rand->reseed, e); break;
        case TSRN_FUNC_RAND_NONCE: fill(rand->nonce, e); break;
        case TSRN_FUNC_RAND_ENABLE_LOCKING: enablecnt += fill(rand->enable_locking, e); break;
        case TSRN_FUNC_RAND_LOCK: lockcnt += fill(rand->lock, e); break;
        case TSRN_FUNC_RAND_UNLOCK: lockcnt += fill(rand->unlock, e); break;
        case TSRN_FUNC_RAND_GETTABLE_PARAMS: fill(rand->gettable_params, e); break;
        case TSRN_FUNC_RAND_GETTABLE_CTX_PARAMS: fill(rand->gettable_ctx_params, e); break;
        case TSRN_FUNC_RAND_SETTABLE_CTX_PARAMS: fill(rand->settable_ctx_params, e); break;
        case TSRN_FUNC_RAND_GET_PARAMS: fill(rand->get_params, e); break;
        case TSRN_FUNC_RAND_GET_CTX_PARAMS: ctxcnt += fill(rand->get_ctx_params, e); break;
        case TSRN_FUNC_RAND_SET_CTX_PARAMS: fill(rand->set_ctx_params, e); break;
        case TSRN_FUNC_RAND_VERIFY_ZEROIZATION: fill(rand->verify_zeroization, e); break;
        case TSRN_FUNC_RAND_GET_SEED: fill(rand->get_seed, e); break;
        case TSRN_FUNC_RAND_CLEAR_SEED: fill(rand->clear_seed, e); break;
        default: break;
        }
    }
    // Required are instantiate, uninstantiate and generate (gencnt 3) and newctx, freectx and
    // get_ctx_params (ctxcnt 3), which is why later code calls these without a null test. Lock and
    // unlock must come as a pair: a table with only lock gives lockcnt 1 and is refused, since the
    // lock could never be released.
    if (gencnt != 3 || ctxcnt != 3 || enablecnt > 1 || (lockcnt != 0 && lockcnt != 2)) {
        tsrn_evp::method_release(rand);
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS);
        return nullptr;
    }
    if (prov != nullptr) {
        if (!tsrn_provider_up_ref(prov)) {
            tsrn_evp::method_release(rand);
            ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
            return nullptr;
        }
        // Stored only once the reference is held, so that the failure paths above release a method
        // whose prov is still null.
        rand->prov = prov;
    }
    return rand;
}

int evp_rand_store_up_ref(void *rand)
{
    if (rand != nullptr)
        tsrn_ref_up(&static_cast<EVP_RAND *>(rand)->refcount);
    return 1;
}

void evp_rand_store_free(void *rand)
{
    if (rand != nullptr)
        tsrn_evp::method_drop(static_cast<EVP_RAND *>(rand));
}

// A relaxed load gives a snapshot that other threads may change at once, so it must not be used to
// decide about releasing anything.
int evp_rand_refcount(const EVP_RAND *rand)
{
    return __atomic_load_n(&rand->refcount, __ATOMIC_RELAXED);
}

int evp_rand_ctx_refcount(const EVP_RAND_CTX *ctx)
{
    return __atomic_load_n(&ctx->refcount, __ATOMIC_RELAXED);
}

// Hands the generic fetch the constructor and the two reference callbacks, which take void
// pointers because the fetch code does not know the method type.
EVP_RAND *EVP_RAND_fetch(TSRN_LIB_CTX *ctx, const char *algorithm, const char *properties)
{
    return static_cast<EVP_RAND *>(evp_generic_fetch(ctx, TSRN_OP_RAND, algorithm, properties,
                                                     evp_rand_from_algorithm,
                                                     evp_rand_store_up_ref, evp_rand_store_free));
}

int EVP_RAND_up_ref(EVP_RAND *rand)
{
    return tsrn_evp::method_up_ref(rand);
}

void EVP_RAND_free(EVP_RAND *rand)
{
    tsrn_evp::method_free(rand);
}

const char *EVP_RAND_get0_name(const EVP_RAND *rand)
{
    return rand == nullptr ? nullptr : rand->type_name;
}

// Creates an instance with one reference, optionally chained to a parent. The instance still has
// to be instantiated through EVP_RAND_instantiate; nothing here does that.
EVP_RAND_CTX *EVP_RAND_CTX_new(EVP_RAND *rand, EVP_RAND_CTX *parent)
{
    if (rand == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_NULL_ALGORITHM);
        return nullptr;
    }
    auto *ctx = static_cast<EVP_RAND_CTX *>(TSRN_zalloc(sizeof(EVP_RAND_CTX)));
    if (ctx == nullptr)
        return nullptr;
    ctx->refcount = 1;
    void *parent_algctx = nullptr;
    const TSRN_DISPATCH_ENTRY *parent_dispatch = nullptr;
    if (parent != nullptr) {
        // The parent is pinned before the provider sees its algctx, because the child's state may
        // keep that pointer for as long as it lives.
        EVP_RAND_CTX_up_ref(parent);
        parent_algctx = parent->algctx;
        parent_dispatch = parent->meth->dispatch;
    }
    ctx->algctx = rand->newctx(tsrn_provider_get0_provctx(rand->prov), parent_algctx,
                               parent_dispatch);
    if (ctx->algctx == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
        // The method's freectx is called with null here, so an implementation has to accept it.
        rand->freectx(nullptr);
        TSRN_free(ctx);
        // Gives back the reference taken above; with no parent this is a call on null, which does
        // nothing.
        EVP_RAND_CTX_free(parent);
        return nullptr;
    }
    // Taken only after newctx has succeeded, so the failure path has no method reference to undo.
    // The caller's own reference on rand stays with the caller.
    EVP_RAND_up_ref(rand);
    ctx->meth = rand;
    ctx->parent = parent;
    return ctx;
}

int EVP_RAND_CTX_up_ref(EVP_RAND_CTX *ctx)
{
    tsrn_ref_up(&ctx->refcount);
    return 1;
}

void EVP_RAND_CTX_free(EVP_RAND_CTX *ctx)
{
    // Last references along a chain are released upward, without recursion.
    while (ctx != nullptr) {
        // Other holders remain, so this context and everything above it stay alive. With a chain
        // A, B, C where C is the youngest and each parent is held only by its child, freeing C
        // releases all three; an extra reference on B stops the walk there.
        if (tsrn_ref_down(&ctx->refcount) > 0)
            return;
        // Read before ctx is freed, since the loop needs it to climb.
        EVP_RAND_CTX *parent = ctx->parent;
        // The provider state goes first, while the method that holds its freectx is still
        // referenced.
        ctx->meth->freectx(ctx->algctx);
        ctx->algctx = nullptr;
        EVP_RAND_free(ctx->meth);
        TSRN_free(ctx);
        ctx = parent;
    }
}

EVP_RAND *EVP_RAND_CTX_get0_rand(EVP_RAND_CTX *ctx)
{
    return ctx == nullptr ? nullptr : ctx->meth;
}

// Turns locking on for this context only; parents are not visited. A method without the callback
// is an error here, although the other operations simply run unlocked when there is no lock.
int EVP_RAND_enable_locking(EVP_RAND_CTX *ctx)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    if (ctx->meth->enable_locking == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_LOCKING_NOT_SUPPORTED);
        return 0;
    }
    return ctx->meth->enable_locking(ctx->algctx);
}

const TSRN_PARAM *EVP_RAND_CTX_settable_params(EVP_RAND_CTX *ctx)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, nullptr);
    if (ctx->meth->settable_ctx_params == nullptr)
        return nullptr;
    return ctx->meth->settable_ctx_params(ctx->algctx, tsrn_provider_get0_provctx(ctx->meth->prov));
}

// A null personalisation string is accepted only with length 0. The result is the provider's own,
// or 0 if the lock could not be taken.
int EVP_RAND_instantiate(EVP_RAND_CTX *ctx, unsigned int strength, int prediction_resistance,
                         const unsigned char *pstr, size_t pstr_len, const TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr && (pstr != nullptr || pstr_len == 0), 0);
    return locked(ctx, 0, [&] {
        return ctx->meth->instantiate(ctx->algctx, strength, prediction_resistance, pstr,
                                      pstr_len, params);
    });
}

int EVP_RAND_uninstantiate(EVP_RAND_CTX *ctx)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    return locked(ctx, 0, [&] { return ctx->meth->uninstantiate(ctx->algctx); });
}

// The body of EVP_RAND_generate for callers that already hold the context's lock; it takes none
// itself. It splits a long request into pieces the provider accepts. If a later piece fails it
// returns 0 although earlier pieces are already in out, so the buffer must not be used after a
// failure.
int evp_rand_generate_locked(EVP_RAND_CTX *ctx, unsigned char *out, size_t outlen,
                             unsigned int strength, int prediction_resistance,
                             const unsigned char *addin, size_t addin_len)
{
    size_t max_request = 0;
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_size_t("max_request", &max_request),
                            TSRN_PARAM_construct_end()};
    // A limit of 0 is refused because every chunk would be empty and the loop below would never
    // end.
    if (!ctx->meth->get_ctx_params(ctx->algctx, params) || max_request == 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_UNABLE_TO_GET_MAXIMUM_REQUEST_SIZE);
        return 0;
    }
    while (outlen > 0) {
        // With a limit of 65536, a request for 150000 bytes is served as 65536, 65536 and 18928.
        size_t chunk = outlen < max_request ? outlen : max_request;
        if (!ctx->meth->generate(ctx->algctx, out, chunk, strength, prediction_resistance, addin,
                                 addin_len)) {
            ERR_raise(ERR_LIB_EVP, EVP_R_GENERATE_ERROR);
            return 0;
        }
        // Prediction resistance is asked for once per request.
        prediction_resistance = 0;
        out += chunk;
        outlen -= chunk;
    }
    return 1;
}

int EVP_RAND_generate(EVP_RAND_CTX *ctx, unsigned char *out, size_t outlen,
                      unsigned int strength, int prediction_resistance,
                      const unsigned char *addin, size_t addin_len)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr && (out != nullptr || outlen == 0) && (addin != nullptr || addin_len == 0), 0);
    // The limit query and all the chunks run under a single hold of the lock, so other locked
    // operations on this context cannot come between them.
    return locked(ctx, 0, [&] {
        return evp_rand_generate_locked(ctx, out, outlen, strength, prediction_resistance, addin,
                                        addin_len);
    });
}

int EVP_RAND_reseed(EVP_RAND_CTX *ctx, int prediction_resistance, const unsigned char *ent,
                    size_t ent_len, const unsigned char *addin, size_t addin_len)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    // A generator that cannot be reseeded must not look freshly seeded.
    if (ctx->meth->reseed == nullptr) {
        ERR_raise(ERR_LIB_EVP, ERR_R_UNSUPPORTED);
        return 0;
    }
    return locked(ctx, 0, [&] {
        return ctx->meth->reseed(ctx->algctx, prediction_resistance, ent, ent_len, addin,
                                 addin_len);
    });
}

int EVP_RAND_CTX_get_params(EVP_RAND_CTX *ctx, TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    return locked(ctx, 0, [&] { return ctx->meth->get_ctx_params(ctx->algctx, params); });
}

int EVP_RAND_CTX_set_params(EVP_RAND_CTX *ctx, const TSRN_PARAM params[])
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, 0);
    // The slot has the generic pointer type, so the real signature is restored before the call.
    auto *set = reinterpret_cast<int (*)(void *, const TSRN_PARAM[])>(ctx->meth->set_ctx_params);
    // With no setter the call reports success and applies nothing; a return of 1 therefore does
    // not prove that a parameter took effect.
    if (set == nullptr)
        return 1;
    return locked(ctx, 0, [&] { return set(ctx->algctx, params); });
}

// Returns the error state for a failed lock or a failed query as well, so that value does not
// always come from the generator itself.
int EVP_RAND_get_state(EVP_RAND_CTX *ctx)
{
    TSRN_REQUIRE_ARGS(ERR_LIB_EVP, ctx != nullptr, EVP_RAND_STATE_ERROR);
    return locked(ctx, static_cast<int>(EVP_RAND_STATE_ERROR), [&] {
        // Starts as the error state so that a provider which succeeds without filling in the
        // parameter is not reported as ready.
        int state = EVP_RAND_STATE_ERROR;
        TSRN_PARAM params[2] = {TSRN_PARAM_construct_int("state", &state),
                                TSRN_PARAM_construct_end()};
        if (!ctx->meth->get_ctx_params(ctx->algctx, params))
            return static_cast<int>(EVP_RAND_STATE_ERROR);
        return state;
    });
}

// Lets a caller tell a method without seed support from a failed request, since evp_rand_get_seed
// returns 0 for both.
int evp_rand_has_get_seed(EVP_RAND_CTX *ctx)
{
    return ctx->meth->get_seed != nullptr;
}

size_t evp_rand_get_seed(EVP_RAND_CTX *ctx, unsigned char **buffer, int entropy, size_t min_len,
                         size_t max_len, int prediction_resistance, const unsigned char *adin,
                         size_t adin_len)
{
    if (ctx->meth->get_seed == nullptr)
        return 0;
    // The cast makes the failure value the same type as the callback's result, because locked
    // deduces its return type from it.
    return locked(ctx, static_cast<size_t>(0), [&] {
        return ctx->meth->get_seed(ctx->algctx, buffer, entropy, min_len, max_len,
                                   prediction_resistance, adin, adin_len);
    });
}

void evp_rand_clear_seed(EVP_RAND_CTX *ctx, unsigned char *buffer, size_t b_len)
{
    if (ctx->meth->clear_seed == nullptr)
        return;
    // The zeros exist only because locked must return a value; the result is dropped.
    locked(ctx, 0, [&] {
        ctx->meth->clear_seed(ctx->algctx, buffer, b_len);
        return 0;
    });
}

}  // extern "C"
