// The DRBG engine: state machine, chaining to a parent generator or to the
// core's seeding upcalls, reseed policy, limits, locking and the common
// parameters of every mechanism.
#include "drbg_local.h"

#include <string.h>

#include "../digests/digest_common.h"
#include "../prov_ctx.h"
#include "crypto/rand.h"
#include "internal/platform.h"
#include "internal/time.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/proverr.h"
#include "tessarn/randerr.h"

namespace {

// The personalisation string used when the caller gives none; its
// terminating zero byte is part of it.
const char kDefaultPers[] = "Tessarn NIST SP 800-90A DRBG";

// The library context of the provider that created this generator; the nonce counter is taken from
// it.
TSRN_LIB_CTX *libctx_of(const PROV_DRBG *drbg)
{
    return reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(drbg->provctx)->libctx);
}

// The value a reseed counter takes next: 0 stays 0 and a wrap skips 0.
unsigned int next_counter(unsigned int c)
{
    if (c == 0)
        return 0;
    // Unsigned arithmetic makes the wrap well defined: 0xffffffff + 1 is 0, so 1 is returned.
    // Reaching 0 would freeze the counter, because 0 maps to itself, and children could no longer
    // notice a reseed.
    return c + 1 == 0 ? 1 : c + 1;
}

// Without a lock object this succeeds and protects nothing, so until tsrn_drbg_enable_locking()
// has run the generator must stay within one thread.
bool lock(PROV_DRBG *drbg)
{
    return drbg->lock == nullptr || CRYPTO_THREAD_write_lock(drbg->lock);
}

void unlock(PROV_DRBG *drbg)
{
    if (drbg->lock != nullptr)
        CRYPTO_THREAD_unlock(drbg->lock);
}

// Having no parent, or a parent without a lock function, counts as success. For a parent built on
// this engine the function is tsrn_drbg_lock_entry(), which takes nothing; the real lock is taken
// inside the parent's own entries. Each success is paired with release_parent().
int lock_parent(PROV_DRBG *drbg)
{
    if (drbg->parent == nullptr || drbg->parent_lock == nullptr)
        return 1;
    if (!drbg->parent_lock(drbg->parent)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_PARENT_LOCKING_NOT_ENABLED);
        return 0;
    }
    return 1;
}

void release_parent(PROV_DRBG *drbg)
{
    if (drbg->parent != nullptr && drbg->parent_unlock != nullptr)
        drbg->parent_unlock(drbg->parent);
}

// Asks through the parent's parameter interface, since a parent may come from another
// implementation. The parent lock is held for the query only, so callers may lock the parent again
// afterwards.
int get_parent_strength(PROV_DRBG *drbg, unsigned int *str)
{
    if (drbg->parent_get_ctx_params == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_UNABLE_TO_GET_PARENT_STRENGTH);
        return 0;
    }
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_uint("strength", str),
                            TSRN_PARAM_construct_end()};
    if (!lock_parent(drbg)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_UNABLE_TO_LOCK_PARENT);
        return 0;
    }
    int ok = drbg->parent_get_ctx_params(drbg->parent, params);
    release_parent(drbg);
    if (!ok) {
        ERR_raise(ERR_LIB_PROV, PROV_R_UNABLE_TO_GET_PARENT_STRENGTH);
        return 0;
    }
    return 1;
}

// Children compare this value with the count they stored at their last reseed; any difference
// makes them reseed.
unsigned int get_parent_reseed_count(PROV_DRBG *drbg)
{
    // A parent built on this code (the usual chain: per-thread generators
    // under the primary) is read from its atomic counter, as its
    // "reseed_counter" query would: without its lock and without a
    // parameter array on every request.
    if (drbg->parent_get_ctx_params == tsrn_drbg_get_ctx_params_entry)
        return static_cast<PROV_DRBG *>(drbg->parent)->reseed_counter.load(std::memory_order_relaxed);
    unsigned int r = 0;
    TSRN_PARAM params[2] = {TSRN_PARAM_construct_uint("reseed_counter", &r),
                            TSRN_PARAM_construct_end()};
    if (!lock_parent(drbg)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_UNABLE_TO_LOCK_PARENT);
        // A count that cannot be the parent's, so that a reseed follows.
        r = drbg->reseed_counter.load(std::memory_order_relaxed) - 2;
        // An own count of 2 would give 0, which is also the answer of a failed query, so
        // 0xffffffff is returned instead.
        return r == 0 ? 0xffffffffU : r;
    }
    // The function pointer needs no check: tsrn_rand_drbg_new() refuses a parent whose strength
    // cannot be queried, and that query uses the same pointer.
    if (!drbg->parent_get_ctx_params(drbg->parent, params))
        r = 0;
    release_parent(drbg);
    return r;
}

// Draws seed material from the parent, or from the core's upcalls at the root of the chain.
// Returns the length, or 0 on failure; callers must also check it against their own limits. The
// buffer has to go back through release_entropy().
size_t get_entropy(PROV_DRBG *drbg, unsigned char **pout, int entropy, size_t min_len,
                   size_t max_len, int prediction_resistance)
{
    if (drbg->parent == nullptr)
        return tsrn_prov_seed_entropy(drbg->provctx, pout, entropy, min_len, max_len);
    if (drbg->parent_get_seed == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_PARENT_CANNOT_SUPPLY_ENTROPY_SEED);
        return 0;
    }
    unsigned int pstr = 0;
    if (!get_parent_strength(drbg, &pstr))
        return 0;
    // The parent is compared with this generator's own strength, not with the entropy argument,
    // which instantiation may raise to cover a nonce as well.
    if (pstr < drbg->strength) {
        ERR_raise(ERR_LIB_PROV, PROV_R_PARENT_STRENGTH_TOO_WEAK);
        return 0;
    }
    if (!lock_parent(drbg))
        return 0;
    // This generator's address keeps its seed apart from its siblings'.
    const PROV_DRBG *self = drbg;
    // The parent runs a complete generate here, with its own checks, and may itself reseed from
    // further up the chain before answering.
    size_t n = drbg->parent_get_seed(drbg->parent, pout,
                                     entropy > 0 ? entropy : (int)drbg->strength, min_len,
                                     max_len, prediction_resistance,
                                     reinterpret_cast<const unsigned char *>(&self), sizeof(self));
    release_parent(drbg);
    return n;
}

// Hands the buffer back to the side that allocated it. A parent built on this engine takes seeds
// from the secure heap, so freeing one here with the ordinary allocator would be wrong.
void release_entropy(PROV_DRBG *drbg, unsigned char *buf, size_t len)
{
    if (drbg->parent == nullptr) {
        tsrn_prov_release_entropy(drbg->provctx, buf, len);
        return;
    }
    if (drbg->parent_clear_seed == nullptr)
        return;
    if (!lock_parent(drbg))
        return;
    drbg->parent_clear_seed(drbg->parent, buf, len);
    release_parent(drbg);
}

// Brings a generator in the error state or uninstantiated back to ready.
void drbg_restart(PROV_DRBG *drbg)
{
    // The mechanism must drop its old working state before the state field changes, because
    // instantiation is accepted only from the uninitialised state.
    if (drbg->state == DRBG_STATE_ERROR) {
        drbg->mech->uninstantiate(drbg);
        drbg->state = DRBG_STATE_UNINITIALISED;
    }
    // The outcome is read from drbg->state by the callers. A null personalisation string selects
    // the default one, so a string given at an earlier instantiation is not used again.
    if (drbg->state == DRBG_STATE_UNINITIALISED)
        tsrn_prov_drbg_instantiate(drbg, drbg->strength, 0, nullptr, 0);
}

// Used after drbg_restart() to turn a restart that did not work into an error code naming the
// state it ended in.
bool state_ready_or_raise(PROV_DRBG *drbg)
{
    if (drbg->state == DRBG_STATE_READY)
        return true;
    ERR_raise(ERR_LIB_PROV, drbg->state == DRBG_STATE_ERROR ? PROV_R_IN_ERROR_STATE
                                                            : PROV_R_NOT_INSTANTIATED);
    return false;
}

}  // namespace

// Builds an uninstantiated generator; it holds no seed until tsrn_prov_drbg_instantiate() runs.
// The memory is zeroed, so parent functions missing from pdispatch stay null and are tested for
// before optional use. The lock is null too, and locking has to be enabled separately.
PROV_DRBG *tsrn_rand_drbg_new(void *provctx, void *parent, const TSRN_DISPATCH_ENTRY *pdispatch,
                              const PROV_DRBG_MECH *mech)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *drbg = static_cast<PROV_DRBG *>(TSRN_zalloc(sizeof(PROV_DRBG)));
    if (drbg == nullptr)
        return nullptr;
    // The handlers are installed before the fork id is read, so that the stored id is one that a
    // later fork can be compared against.
    tsrn_init_fork_handlers();
    drbg->provctx = provctx;
    drbg->mech = mech;
    drbg->parent = parent;
    drbg->fork_id = tsrn_process_fork_id();
    for (const TSRN_DISPATCH_ENTRY *e = pdispatch; e != nullptr && e->function_id != 0; e++) {
        switch (e->function_id) {
        case TSRN_FUNC_RAND_ENABLE_LOCKING:
            drbg->parent_enable_locking = reinterpret_cast<drbg_parent_lock_fn *>(e->function);
            break;
        case TSRN_FUNC_RAND_LOCK:
            drbg->parent_lock = reinterpret_cast<drbg_parent_lock_fn *>(e->function);
            break;
        case TSRN_FUNC_RAND_UNLOCK:
            drbg->parent_unlock = reinterpret_cast<drbg_parent_unlock_fn *>(e->function);
            break;
        case TSRN_FUNC_RAND_GET_CTX_PARAMS:
            drbg->parent_get_ctx_params =
                reinterpret_cast<drbg_parent_get_params_fn *>(e->function);
            break;
        case TSRN_FUNC_RAND_NONCE:
            drbg->parent_nonce = reinterpret_cast<drbg_parent_nonce_fn *>(e->function);
            break;
        case TSRN_FUNC_RAND_GET_SEED:
            drbg->parent_get_seed = reinterpret_cast<drbg_parent_get_seed_fn *>(e->function);
            break;
        case TSRN_FUNC_RAND_CLEAR_SEED:
            drbg->parent_clear_seed = reinterpret_cast<drbg_parent_clear_seed_fn *>(e->function);
            break;
        default: break;
        }
    }
    // These defaults go in before dnew(), so whatever the mechanism stores there is what remains.
    drbg->max_entropylen = DRBG_MAX_LENGTH;
    drbg->max_noncelen = DRBG_MAX_LENGTH;
    drbg->max_perslen = DRBG_MAX_LENGTH;
    drbg->max_adinlen = DRBG_MAX_LENGTH;
    drbg->generate_counter = 1;
    // Starts at 1 because next_counter() leaves 0 unchanged.
    drbg->reseed_counter.store(1, std::memory_order_relaxed);
    drbg->reseed_interval = DRBG_DEFAULT_RESEED_INTERVAL;
    drbg->reseed_time_interval = DRBG_DEFAULT_RESEED_TIME_INTERVAL;
    if (!mech->dnew(drbg))
        goto err;
    if (parent != nullptr) {
        unsigned int pstr = 0;
        if (!get_parent_strength(drbg, &pstr))
            goto err;
        // This check has to follow dnew(), since the strength is still zero from the allocation
        // until the mechanism sets it. A parent of 128 bits under a 256-bit generator is refused.
        if (pstr < drbg->strength) {
            ERR_raise(ERR_LIB_PROV, PROV_R_PARENT_STRENGTH_TOO_WEAK);
            goto err;
        }
    }
    return drbg;
// This path is also reached when dnew() itself failed, so dfree() must cope with a generator that
// is only partly built.
err:
    mech->dfree(drbg);
    tsrn_rand_drbg_destroy(drbg);
    return nullptr;
}

// Frees only the lock and the structure. The mechanism's own data must already have been released
// with dfree(), which still needs this structure.
void tsrn_rand_drbg_destroy(PROV_DRBG *drbg)
{
    if (drbg == nullptr)
        return;
    CRYPTO_THREAD_lock_free(drbg->lock);
    TSRN_free(drbg);
}

// Seeds a generator and makes it ready. The lock is not taken here, so the caller must hold it
// when the generator is shared. Requests refused by the first checks leave the state alone; after
// that, any failure leaves the error state, from which drbg_restart() can recover.
int tsrn_prov_drbg_instantiate(PROV_DRBG *drbg, unsigned int strength, int prediction_resistance,
                               const unsigned char *pers, size_t perslen)
{
    unsigned char *nonce = nullptr, *entropy = nullptr;
    size_t noncelen = 0, entropylen = 0;
    bool nonce_local = false, nonce_core = false;

    if (strength > drbg->strength) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INSUFFICIENT_DRBG_STRENGTH);
        return 0;
    }
    if (pers == nullptr) {
        pers = reinterpret_cast<const unsigned char *>(kDefaultPers);
        // sizeof counts the terminating zero byte, which strlen would drop; a different length
        // would change the seeded state.
        perslen = sizeof(kDefaultPers);
    } else if (perslen > drbg->max_perslen) {
        ERR_raise(ERR_LIB_PROV, PROV_R_PERSONALISATION_STRING_TOO_LONG);
        return 0;
    }
    if (drbg->state != DRBG_STATE_UNINITIALISED) {
        ERR_raise(ERR_LIB_PROV, drbg->state == DRBG_STATE_ERROR ? PROV_R_IN_ERROR_STATE
                                                                : PROV_R_ALREADY_INSTANTIATED);
        return 0;
    }
    // Assumes failure up front: every jump to end then leaves the error state without setting it,
    // and only the success path replaces it.
    drbg->state = DRBG_STATE_ERROR;

    unsigned int str = drbg->strength;
    size_t min_entropylen = drbg->min_entropylen, max_entropylen = drbg->max_entropylen;
    if (drbg->min_noncelen > 0) {
        if (drbg->parent_nonce != nullptr) {
            // The first call has no buffer and only asks for the length; the second fills a buffer
            // of that size and must report the same length again.
            noncelen = drbg->parent_nonce(drbg->parent, nullptr, drbg->strength,
                                          drbg->min_noncelen, drbg->max_noncelen);
            if (noncelen == 0) {
                ERR_raise(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_NONCE);
                goto end;
            }
            nonce = static_cast<unsigned char *>(TSRN_malloc(noncelen));
            if (nonce == nullptr)
                goto end;
            nonce_local = true;
            if (noncelen != drbg->parent_nonce(drbg->parent, nonce, drbg->strength,
                                               drbg->min_noncelen, drbg->max_noncelen)) {
                ERR_raise(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_NONCE);
                goto end;
            }
        } else if (drbg->parent != nullptr) {
            // Entropy and nonce drawn together (SP 800-90A section 9.1).
            str += drbg->strength / 2;
            // With a strength of 256 bits, str becomes 256 + 128 = 384. If the minimum lengths
            // were 32 and 16 bytes, the parent would have to deliver at least 48. No separate
            // nonce is passed to the mechanism in this case.
            min_entropylen += drbg->min_noncelen;
            max_entropylen += drbg->max_noncelen;
        } else {
            // The address separates generators alive at the same time, and the count separates
            // successive nonces in one library context. The zero member gives defined bytes to
            // what would be padding after count with 8-byte pointers, as the whole struct is
            // passed as raw salt.
            struct {
                const void *self;
                int32_t count;
                int32_t zero;
            } adata = {drbg, 0, 0};
            if (!tsrn_drbg_nonce_next(libctx_of(drbg), &adata.count)) {
                ERR_raise(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_NONCE);
                goto end;
            }
            noncelen = tsrn_prov_seed_nonce(drbg->provctx, &nonce, drbg->min_noncelen,
                                            drbg->max_noncelen, &adata, sizeof(adata));
            // Decided by the pointer and not the length, so a buffer returned with a length out of
            // range is still released at the end.
            nonce_core = nonce != nullptr;
            if (noncelen < drbg->min_noncelen || noncelen > drbg->max_noncelen) {
                ERR_raise(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_NONCE);
                goto end;
            }
        }
    }

    // The new count is prepared here but published only after success, so children do not see a
    // reseed that never completed.
    drbg->reseed_next_counter = next_counter(drbg->reseed_counter.load(std::memory_order_relaxed));

    entropylen = get_entropy(drbg, &entropy, (int)str, min_entropylen, max_entropylen,
                             prediction_resistance);
    // A failed draw reports length 0 and is caught here as well whenever the minimum is above
    // zero.
    if (entropylen < min_entropylen || entropylen > max_entropylen) {
        ERR_raise(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_ENTROPY);
        goto end;
    }
    if (!drbg->mech->instantiate(drbg, entropy, entropylen, nonce, noncelen, pers, perslen)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_ERROR_INSTANTIATING_DRBG);
        goto end;
    }
    drbg->state = DRBG_STATE_READY;
    drbg->generate_counter = 1;
    drbg->reseed_time = tsrn_time_seconds_now();
    // Publishing the count is what tells children to reseed. The parent's count is not recorded
    // here but in the reseed function, so a chained generator whose stored value differs from the
    // parent's count reseeds at its next generate.
    drbg->reseed_counter.store(drbg->reseed_next_counter, std::memory_order_relaxed);

end:
    // Runs on success and on failure: seed material is not needed once the mechanism has absorbed
    // it.
    if (entropy != nullptr)
        release_entropy(drbg, entropy, entropylen);
    // A nonce fetched from the parent lives in a buffer allocated above, while one from the core
    // must go back through the core's cleanup upcall.
    if (nonce_local)
        TSRN_clear_free(nonce, noncelen);
    else if (nonce_core)
        tsrn_prov_release_nonce(drbg->provctx, nonce, noncelen);
    return drbg->state == DRBG_STATE_READY;
}

// Changes only the state field. Wiping the working state is the mechanism's job and has to happen
// first, as tsrn_drbg_uninstantiate_entry() does.
int tsrn_prov_drbg_reset(PROV_DRBG *drbg)
{
    drbg->state = DRBG_STATE_UNINITIALISED;
    return 1;
}

// The caller holds the lock already; generate depends on this, since it reseeds in the middle of
// its own locked section. Use tsrn_prov_drbg_reseed() from anywhere else.
int tsrn_prov_drbg_reseed_unlocked(PROV_DRBG *drbg, int prediction_resistance,
                                   const unsigned char *ent, size_t ent_len,
                                   const unsigned char *adin, size_t adinlen)
{
    unsigned char *entropy = nullptr;
    size_t entropylen = 0;

    if (!tsrn_prov_is_running())
        return 0;
    // A generator that is not ready is first instantiated afresh and then still reseeded below, so
    // the caller's entropy and additional input are not lost.
    if (drbg->state != DRBG_STATE_READY) {
        drbg_restart(drbg);
        if (!state_ready_or_raise(drbg))
            return 0;
    }
    // Supplied entropy of a wrong length puts the generator into the error state, so the next use
    // starts again with a new seed. Additional input that is too long is merely refused and leaves
    // the generator ready.
    if (ent != nullptr) {
        if (ent_len < drbg->min_entropylen) {
            ERR_raise(ERR_LIB_RAND, RAND_R_ENTROPY_OUT_OF_RANGE);
            drbg->state = DRBG_STATE_ERROR;
            return 0;
        }
        if (ent_len > drbg->max_entropylen) {
            ERR_raise(ERR_LIB_RAND, RAND_R_ENTROPY_INPUT_TOO_LONG);
            drbg->state = DRBG_STATE_ERROR;
            return 0;
        }
    }
    if (adin == nullptr) {
        adinlen = 0;
    } else if (adinlen > drbg->max_adinlen) {
        ERR_raise(ERR_LIB_PROV, PROV_R_ADDITIONAL_INPUT_TOO_LONG);
        return 0;
    }
    // As in instantiation, the error state is set first and cleared only on success. A reseed that
    // breaks off between its two steps must not leave a generator that still produces output.
    drbg->state = DRBG_STATE_ERROR;
    drbg->reseed_next_counter = next_counter(drbg->reseed_counter.load(std::memory_order_relaxed));

    if (ent != nullptr) {
        // Caller-supplied entropy goes in first; the additional input is
        // not used a second time below.
        if (!drbg->mech->reseed(drbg, ent, ent_len, adin, adinlen)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_UNABLE_TO_RESEED);
            return 0;
        }
        adin = nullptr;
        adinlen = 0;
    }
    // This draw happens even when the caller supplied entropy, so that input adds to the
    // generator's own source and never replaces it.
    entropylen = get_entropy(drbg, &entropy, (int)drbg->strength, drbg->min_entropylen,
                             drbg->max_entropylen, prediction_resistance);
    if (entropylen < drbg->min_entropylen || entropylen > drbg->max_entropylen) {
        ERR_raise(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_ENTROPY);
        goto end;
    }
    if (!drbg->mech->reseed(drbg, entropy, entropylen, adin, adinlen))
        goto end;
    drbg->state = DRBG_STATE_READY;
    drbg->generate_counter = 1;
    drbg->reseed_time = tsrn_time_seconds_now();
    drbg->reseed_counter.store(drbg->reseed_next_counter, std::memory_order_relaxed);
    // Read after the seed was drawn, because the parent may have reseeded while serving it. A
    // count taken beforehand would look outdated at the next generate and force a needless second
    // reseed.
    if (drbg->parent != nullptr)
        drbg->parent_reseed_counter = get_parent_reseed_count(drbg);

end:
    if (entropy != nullptr)
        release_entropy(drbg, entropy, entropylen);
    return drbg->state == DRBG_STATE_READY;
}

// The locking form for outside callers. Calling it with the lock held would lock twice.
int tsrn_prov_drbg_reseed(PROV_DRBG *drbg, int prediction_resistance, const unsigned char *ent,
                          size_t ent_len, const unsigned char *adin, size_t adinlen)
{
    if (!lock(drbg))
        return 0;
    int ret = tsrn_prov_drbg_reseed_unlocked(drbg, prediction_resistance, ent, ent_len, adin,
                                             adinlen);
    unlock(drbg);
    return ret;
}

// Produces one block of output of at most max_request bytes. The order matters: the generator is
// made ready, the request is checked, then a reseed is decided on, and only then is output made,
// so a refused request uses up no output and triggers no policy reseed.
int tsrn_prov_drbg_generate(PROV_DRBG *drbg, unsigned char *out, size_t outlen,
                            unsigned int strength, int prediction_resistance,
                            const unsigned char *adin, size_t adinlen)
{
    if (!tsrn_prov_is_running())
        return 0;
    uint64_t fork_id = tsrn_process_fork_id();
    // The time is read before waiting for the lock, and is left at 0 when no time limit applies.
    time_t now = drbg->reseed_time_interval > 0 ? tsrn_time_seconds_now() : 0;
    if (!lock(drbg))
        return 0;
    int ret = 0;
    bool reseed_required = false;

    if (drbg->state != DRBG_STATE_READY) {
        drbg_restart(drbg);
        if (!state_ready_or_raise(drbg))
            goto end;
    }
    if (strength > drbg->strength) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INSUFFICIENT_DRBG_STRENGTH);
        goto end;
    }
    if (outlen > drbg->max_request) {
        ERR_raise(ERR_LIB_PROV, PROV_R_REQUEST_TOO_LARGE_FOR_DRBG);
        goto end;
    }
    if (adin == nullptr)
        adinlen = 0;
    // Checked here although the reseed checks it too, because without a reseed the input goes
    // straight to the mechanism.
    if (adinlen > drbg->max_adinlen) {
        ERR_raise(ERR_LIB_PROV, PROV_R_ADDITIONAL_INPUT_TOO_LONG);
        goto end;
    }

    if (drbg->fork_id != fork_id) {
        // A forked child must never repeat its parent's output.
        drbg->fork_id = fork_id;
        reseed_required = true;
    }
    // The counter starts at 1 after seeding and grows by one per request. With an interval of 4,
    // three requests pass at 1, 2 and 3; the fourth finds 4 and reseeds first. An interval of 0
    // turns this limit off.
    if (drbg->reseed_interval > 0 && drbg->generate_counter >= drbg->reseed_interval)
        reseed_required = true;
    // A clock that went backwards also forces a reseed, since the age of the seed is then unknown.
    // The same happens if another thread reseeded while this one waited for the lock with an older
    // time. An interval of 0 or less turns the test off.
    if (drbg->reseed_time_interval > 0
        && (now < drbg->reseed_time || now - drbg->reseed_time >= drbg->reseed_time_interval))
        reseed_required = true;
    // A parent that was reseeded passes its fresh entropy down this way: its count changes, and
    // each child notices at its next request.
    if (drbg->parent != nullptr && get_parent_reseed_count(drbg) != drbg->parent_reseed_counter)
        reseed_required = true;

    // Prediction resistance asks for fresh entropy on this very request, whatever the counters
    // say.
    if (reseed_required || prediction_resistance) {
        if (!tsrn_prov_drbg_reseed_unlocked(drbg, prediction_resistance, nullptr, 0, adin,
                                            adinlen)) {
            ERR_raise(ERR_LIB_PROV, PROV_R_RESEED_ERROR);
            goto end;
        }
        // The reseed has absorbed the additional input, so it is not given to the mechanism a
        // second time.
        adin = nullptr;
        adinlen = 0;
    }
    if (!drbg->mech->generate(drbg, out, outlen, adin, adinlen)) {
        // After a failed generate the working state can no longer be relied on. The error state
        // makes the next request start from a new seed.
        drbg->state = DRBG_STATE_ERROR;
        ERR_raise(ERR_LIB_PROV, PROV_R_GENERATE_ERROR);
        goto end;
    }
    drbg->generate_counter++;
    ret = 1;
end:
    unlock(drbg);
    return ret;
}

// A key of the known list given twice fails the call.
bool tsrn_rand_params_repeat(const TSRN_PARAM *params, const TSRN_PARAM *known)
{
    // A single entry cannot repeat.
    if (params == nullptr || params[0].key == nullptr || params[1].key == nullptr)
        return false;
    // Only keys in the known list are compared, so an unknown key may appear twice. For the known
    // keys a, b, a the third entry is compared with the two before it and matches the first. A
    // null known list makes every key unknown.
    for (const TSRN_PARAM *p = params; p->key != nullptr; p++) {
        bool is_known = false;
        for (const TSRN_PARAM *k = known; k != nullptr && k->key != nullptr; k++)
            if (strcmp(k->key, p->key) == 0) {
                is_known = true;
                break;
            }
        if (!is_known)
            continue;
        for (const TSRN_PARAM *q = params; q != p; q++)
            if (strcmp(q->key, p->key) == 0) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER, "param %s is repeated",
                               p->key);
                return true;
            }
    }
    return false;
}

// ---- Common parameters ----

int tsrn_drbg_report_params(PROV_DRBG *drbg, TSRN_PARAM params[])
{
    // The caller holds the lock. Keys the request does not contain are skipped, and the first
    // value that cannot be stored ends the call with 0, leaving earlier entries already filled in.
    TSRN_PARAM *p;
    if ((p = TSRN_PARAM_locate(params, "state")) != nullptr && !TSRN_PARAM_set_int(p, drbg->state))
        return 0;
    if ((p = TSRN_PARAM_locate(params, "strength")) != nullptr
        && !TSRN_PARAM_set_int(p, (int)drbg->strength))
        return 0;
    // The length limits share one type and one treatment, so another limit needs only a further
    // row here.
    struct {
        const char *key;
        size_t value;
    } sizes[] = {{"min_entropylen", drbg->min_entropylen}, {"max_entropylen", drbg->max_entropylen},
                 {"min_noncelen", drbg->min_noncelen},     {"max_noncelen", drbg->max_noncelen},
                 {"max_perslen", drbg->max_perslen},       {"max_adinlen", drbg->max_adinlen}};
    for (const auto &s : sizes)
        if ((p = TSRN_PARAM_locate(params, s.key)) != nullptr && !TSRN_PARAM_set_size_t(p, s.value))
            return 0;
    if ((p = TSRN_PARAM_locate(params, "reseed_requests")) != nullptr
        && !TSRN_PARAM_set_uint(p, drbg->reseed_interval))
        return 0;
    if ((p = TSRN_PARAM_locate(params, "reseed_time")) != nullptr
        && !TSRN_PARAM_set_time_t(p, drbg->reseed_time))
        return 0;
    if ((p = TSRN_PARAM_locate(params, "reseed_time_interval")) != nullptr
        && !TSRN_PARAM_set_int64(p, drbg->reseed_time_interval))
        return 0;
    return 1;
}

// Runs with the lock held. New intervals count from the next generate and are tested against the
// counter and seed time already reached, so lowering one can trigger an immediate reseed. If the
// second value is malformed, the first has already been applied.
int tsrn_drbg_apply_params(PROV_DRBG *drbg, const TSRN_PARAM params[])
{
    const TSRN_PARAM *p;
    if ((p = TSRN_PARAM_locate_const(params, "reseed_requests")) != nullptr
        && !TSRN_PARAM_get_uint(p, &drbg->reseed_interval))
        return 0;
    if ((p = TSRN_PARAM_locate_const(params, "reseed_time_interval")) != nullptr
        && !TSRN_PARAM_get_int64(p, &drbg->reseed_time_interval))
        return 0;
    return 1;
}

// Extendable-output digests have no single fixed output size, so they are turned away before a
// mechanism adopts one.
int tsrn_drbg_verify_digest(PROV_DRBG *, TSRN_LIB_CTX *, const EVP_MD *md)
{
    if ((EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF) != 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED);
        return 0;
    }
    return 1;
}

// ---- Entries shared by every mechanism ----

void tsrn_drbg_freectx(void *vdrbg)
{
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    if (drbg == nullptr)
        return;
    // The mechanism goes first, because its data is reached through the structure freed next.
    drbg->mech->dfree(drbg);
    tsrn_rand_drbg_destroy(drbg);
}

// Parameters are applied before seeding and under the same lock, so the instantiation already runs
// with the new settings. They stay applied if seeding then fails. The mechanism's setter may
// receive a null list here, unlike from tsrn_drbg_set_ctx_params_entry().
int tsrn_drbg_instantiate_entry(void *vdrbg, unsigned int strength, int prediction_resistance,
                                const unsigned char *pstr, size_t pstr_len,
                                const TSRN_PARAM params[])
{
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    if (tsrn_rand_params_repeat(params, drbg->mech->settable) || !lock(drbg))
        return 0;
    int ret = tsrn_prov_is_running() && drbg->mech->set_ctx_params_locked(drbg, params)
              && tsrn_prov_drbg_instantiate(drbg, strength, prediction_resistance, pstr, pstr_len);
    unlock(drbg);
    return ret;
}

int tsrn_drbg_uninstantiate_entry(void *vdrbg)
{
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    if (!lock(drbg))
        return 0;
    // Works from any state, including the error state, and leaves the generator open to a new
    // instantiation. A later generate or reseed would instantiate it by itself.
    drbg->mech->uninstantiate(drbg);
    int ret = tsrn_prov_drbg_reset(drbg);
    unlock(drbg);
    return ret;
}

// No lock is taken here because the function called does so itself.
int tsrn_drbg_generate_entry(void *vdrbg, unsigned char *out, size_t outlen,
                             unsigned int strength, int prediction_resistance,
                             const unsigned char *adin, size_t adin_len)
{
    return tsrn_prov_drbg_generate(static_cast<PROV_DRBG *>(vdrbg), out, outlen, strength,
                                   prediction_resistance, adin, adin_len);
}

int tsrn_drbg_reseed_entry(void *vdrbg, int prediction_resistance, const unsigned char *ent,
                           size_t ent_len, const unsigned char *adin, size_t adin_len)
{
    return tsrn_prov_drbg_reseed(static_cast<PROV_DRBG *>(vdrbg), prediction_resistance, ent,
                                 ent_len, adin, adin_len);
}

// Must run before the generator is shared, since the test for an existing lock is not itself
// protected. Calling it again changes nothing. The parent comes first: children in several threads
// draw from it, so a locked child above an unlocked parent would still race.
int tsrn_drbg_enable_locking(void *vdrbg)
{
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    if (drbg == nullptr || drbg->lock != nullptr)
        return 1;
    if (drbg->parent_enable_locking != nullptr && !drbg->parent_enable_locking(drbg->parent)) {
        ERR_raise(ERR_LIB_PROV, PROV_R_PARENT_LOCKING_NOT_ENABLED);
        return 0;
    }
    drbg->lock = CRYPTO_THREAD_lock_new();
    if (drbg->lock == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_CREATE_LOCK);
        return 0;
    }
    return 1;
}

// Locking is internal: the lock entries only keep the calling convention.
int tsrn_drbg_lock_entry(void *)
{
    return 1;
}

void tsrn_drbg_unlock_entry(void *) {}

// The same list serves as the known keys for the repeat check, so a key added to it also becomes
// one that may be given only once.
const TSRN_PARAM *tsrn_drbg_settable_entry(void *vdrbg, void *)
{
    return vdrbg == nullptr ? nullptr : static_cast<PROV_DRBG *>(vdrbg)->mech->settable;
}

const TSRN_PARAM *tsrn_drbg_gettable_entry(void *vdrbg, void *)
{
    return vdrbg == nullptr ? nullptr : static_cast<PROV_DRBG *>(vdrbg)->mech->gettable;
}

// The repeat check comes before the lock because it reads only the request and the mechanism's
// list.
int tsrn_drbg_set_ctx_params_entry(void *vdrbg, const TSRN_PARAM params[])
{
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    if (params == nullptr)
        return 1;
    if (tsrn_rand_params_repeat(params, drbg->mech->settable) || !lock(drbg))
        return 0;
    int ret = drbg->mech->set_ctx_params_locked(drbg, params);
    unlock(drbg);
    return ret;
}

// The address of this function also identifies the engine: get_parent_reseed_count() compares
// against it and then casts the parent to PROV_DRBG. It must therefore be registered only for
// contexts of that type.
int tsrn_drbg_get_ctx_params_entry(void *vdrbg, TSRN_PARAM params[])
{
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    if (params == nullptr)
        return 1;
    if (tsrn_rand_params_repeat(params, drbg->mech->gettable))
        return 0;
    // "max_request" and "reseed_counter" are answered without the lock; a
    // request for nothing else is complete here.
    bool complete = true;
    for (TSRN_PARAM *p = params; p->key != nullptr; p++) {
        if (strcmp(p->key, "max_request") == 0) {
            if (!TSRN_PARAM_set_size_t(p, drbg->max_request))
                return 0;
        } else if (strcmp(p->key, "reseed_counter") == 0) {
            // Atomic, so a child can poll this while another thread reseeds the generator.
            if (!TSRN_PARAM_set_uint(p, drbg->reseed_counter.load(std::memory_order_relaxed)))
                return 0;
        } else {
            complete = false;
        }
    }
    if (complete)
        return 1;
    if (!lock(drbg))
        return 0;
    // The complete list is passed on, and the mechanism answers its own keys before the common
    // ones are filled in.
    int ret = drbg->mech->get_ctx_params_locked(drbg, params)
              && tsrn_drbg_report_params(drbg, params);
    unlock(drbg);
    return ret;
}

int tsrn_drbg_verify_zeroization_entry(void *vdrbg)
{
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    if (!lock(drbg))
        return 0;
    int ret = drbg->mech->verify_zeroization(drbg);
    unlock(drbg);
    return ret;
}

// Serves a child generator's request for seed material. The child owns the buffer afterwards and
// returns it through tsrn_drbg_release_seed().
size_t tsrn_drbg_get_seed(void *vdrbg, unsigned char **pout, int entropy, size_t min_len,
                          size_t max_len, int prediction_resistance, const unsigned char *,
                          size_t)
{
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    // Rounds bits up to bytes: 384 bits give 48. The result is raised to min_len and then cut to
    // max_len, so a large request is shortened, not refused, and the child must check the length
    // it receives.
    size_t bytes = entropy >= 0 ? ((size_t)entropy + 7) / 8 : 0;
    if (bytes < min_len)
        bytes = min_len;
    if (bytes > max_len)
        bytes = max_len;
    if (bytes == 0)
        return 0;
    auto *buf = static_cast<unsigned char *>(TSRN_secure_malloc(bytes));
    if (buf == nullptr)
        return 0;
    // The child's additional input is not used; this generator's address is.
    const PROV_DRBG *self = drbg;
    // Generate takes this generator's lock itself, so it must not be held here. Full strength is
    // requested, and output beyond max_request fails.
    if (!tsrn_prov_drbg_generate(drbg, buf, bytes, drbg->strength, prediction_resistance,
                                 reinterpret_cast<const unsigned char *>(&self), sizeof(self))) {
        TSRN_secure_clear_free(buf, bytes);
        ERR_raise(ERR_LIB_PROV, PROV_R_GENERATE_ERROR);
        return 0;
    }
    *pout = buf;
    return bytes;
}

void tsrn_drbg_release_seed(void *, unsigned char *buf, size_t len)
{
    // Seed bytes are wiped before the memory is reused; len has to be the length
    // tsrn_drbg_get_seed() returned.
    TSRN_secure_clear_free(buf, len);
}
