// The engine shared by the deterministic random bit generators: the state
// machine, seeding from a parent or from the core, the reseed policy,
// limits, locking and the common parameters. A mechanism supplies a record
// and four operations that work on gathered entropy, nonce and inputs.
#ifndef TESSARN_PROVIDERS_RANDS_DRBG_LOCAL_H
#define TESSARN_PROVIDERS_RANDS_DRBG_LOCAL_H

#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tessarn/core.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

// Sets the contract between one generic generator context and the mechanisms plugged into it. A
// mechanism's newctx passes its PROV_DRBG_MECH table to tsrn_rand_drbg_new, and its hooks then
// find their own record through PROV_DRBG::data. Callers reach the context through the shared
// dispatch entries, which take it as an opaque pointer. Such a context can also be the parent of
// another, since its seed and locking entries have the signatures of the drbg_parent types. Hooks
// ending in _locked rely on the lock being held already.
#define DRBG_STATE_UNINITIALISED 0
#define DRBG_STATE_READY 1
#define DRBG_STATE_ERROR 2

// Equals 2^31 - 1, so a length within this bound still fits in a 32-bit int. The test generator
// starts with it as its max_request.
#define DRBG_MAX_LENGTH 0x7fffffff
#define DRBG_DEFAULT_RESEED_INTERVAL 256
#define DRBG_DEFAULT_RESEED_TIME_INTERVAL 3600

struct PROV_DRBG;

// What a mechanism contributes.
struct PROV_DRBG_MECH {
    // Returns 1 on success and 0 on failure, and leaves the new record in drbg->data. This hook,
    // uninstantiate and verify_zeroization have the same type, so swapping them in a positional
    // initialiser still compiles.
    int (*dnew)(PROV_DRBG *drbg);
    void (*dfree)(PROV_DRBG *drbg);  // wipes and frees the mechanism record
    // Starts the secret state afresh from the inputs, where reseed keeps the current state and
    // mixes into it. An unused input comes as a null pointer or zero length.
    int (*instantiate)(PROV_DRBG *drbg, const unsigned char *ent, size_t ent_len,
                       const unsigned char *nonce, size_t nonce_len, const unsigned char *pstr,
                       size_t pstr_len);
    int (*uninstantiate)(PROV_DRBG *drbg);  // wipes the secret state
    int (*reseed)(PROV_DRBG *drbg, const unsigned char *ent, size_t ent_len,
                  const unsigned char *adin, size_t adin_len);
    // Writes exactly outlen bytes and also advances the secret state, so two equal calls do not
    // repeat the same output.
    int (*generate)(PROV_DRBG *drbg, unsigned char *out, size_t outlen,
                    const unsigned char *adin, size_t adin_len);
    // Applies the mechanism's own keys (and the common ones) with the lock held.
    int (*set_ctx_params_locked)(PROV_DRBG *drbg, const TSRN_PARAM params[]);
    // Answers the mechanism's own keys with the lock held.
    int (*get_ctx_params_locked)(PROV_DRBG *drbg, TSRN_PARAM params[]);
    // Returns 1 when the secret state reads as all zero, which is what uninstantiate should have
    // left.
    int (*verify_zeroization)(PROV_DRBG *drbg);
    const TSRN_PARAM *gettable;  // the mechanism's keys, then the common ones
    // Both lists end with an entry whose key is null. They share one type, so the compiler does
    // not notice if they are exchanged.
    const TSRN_PARAM *settable;
};

// These are function types, not pointers, so the fields below add the star. This one serves both
// for enabling locking and for taking the lock, as both take the context and return success as an
// int.
typedef int(drbg_parent_lock_fn)(void *);
typedef void(drbg_parent_unlock_fn)(void *);
typedef int(drbg_parent_get_params_fn)(void *, TSRN_PARAM[]);
// After the context come the output buffer, the strength, and the minimum and maximum length. The
// result is the nonce length, or 0 on failure; the test generator treats a null buffer as a length
// query.
typedef size_t(drbg_parent_nonce_fn)(void *, unsigned char *, unsigned int, size_t, size_t);
// After the context come the place for the buffer pointer, the entropy wanted, the minimum and
// maximum length, prediction resistance, and additional input with its length. The parent provides
// the buffer and returns its length.
typedef size_t(drbg_parent_get_seed_fn)(void *, unsigned char **, int, size_t, size_t, int,
                                        const unsigned char *, size_t);
// Takes back a buffer from the get-seed call. The length must be the one that call returned, since
// it tells how many bytes to wipe.
typedef void(drbg_parent_clear_seed_fn)(void *, unsigned char *, size_t);

// The atomic member makes this struct non-copyable, so it is handled by pointer throughout.
struct PROV_DRBG {
    CRYPTO_RWLOCK *lock;
    void *provctx;
    // Points to a constant table with static storage, such as hmac_mech, so there is nothing to
    // free.
    const PROV_DRBG_MECH *mech;

    void *parent;
    drbg_parent_lock_fn *parent_enable_locking;
    drbg_parent_lock_fn *parent_lock;
    drbg_parent_unlock_fn *parent_unlock;
    drbg_parent_get_params_fn *parent_get_ctx_params;
    // Not every parent offers this: the test generator has a nonce entry, but the seed source and
    // the common dispatch list do not.
    drbg_parent_nonce_fn *parent_nonce;
    drbg_parent_get_seed_fn *parent_get_seed;
    // Also absent for some parents. The test generator has no such entry because its get-seed
    // lends out its own buffer.
    drbg_parent_clear_seed_fn *parent_clear_seed;

    uint64_t fork_id;
    unsigned int strength;
    // The limits from here to max_adinlen are published under the same names in
    // TSRN_DRBG_COMMON_GETTABLE as size_t, so a type change here must be made there too.
    size_t max_request;
    size_t min_entropylen, max_entropylen;
    size_t min_noncelen, max_noncelen;
    size_t max_perslen, max_adinlen;
    unsigned int generate_counter;
    unsigned int reseed_interval;
    // Published as a signed int64_t, so that callers see one width whatever time_t is on the
    // platform.
    time_t reseed_time;
    int64_t reseed_time_interval;
    // Read without the lock by children and by "reseed_counter" queries.
    std::atomic<unsigned int> reseed_counter;
    unsigned int reseed_next_counter;
    unsigned int parent_reseed_counter;
    size_t seedlen;
    int state;
    // The mechanism's own record, untyped because its layout differs between mechanisms. It is set
    // by dnew and released by dfree, which tolerates null in the HMAC case.
    void *data;
};

// Creation and destruction; mechanisms call these from newctx and freectx.
PROV_DRBG *tsrn_rand_drbg_new(void *provctx, void *parent, const TSRN_DISPATCH_ENTRY *pdispatch,
                              const PROV_DRBG_MECH *mech);
void tsrn_rand_drbg_destroy(PROV_DRBG *drbg);

int tsrn_prov_drbg_instantiate(PROV_DRBG *drbg, unsigned int strength, int prediction_resistance,
                               const unsigned char *pers, size_t perslen);
int tsrn_prov_drbg_reset(PROV_DRBG *drbg);
int tsrn_prov_drbg_reseed_unlocked(PROV_DRBG *drbg, int prediction_resistance,
                                   const unsigned char *ent, size_t ent_len,
                                   const unsigned char *adin, size_t adinlen);
int tsrn_prov_drbg_reseed(PROV_DRBG *drbg, int prediction_resistance, const unsigned char *ent,
                          size_t ent_len, const unsigned char *adin, size_t adinlen);
int tsrn_prov_drbg_generate(PROV_DRBG *drbg, unsigned char *out, size_t outlen,
                            unsigned int strength, int prediction_resistance,
                            const unsigned char *adin, size_t adinlen);

// Common parameters.
// True (with "repeated parameter" recorded) when a key of the known list
// appears twice in params.
bool tsrn_rand_params_repeat(const TSRN_PARAM *params, const TSRN_PARAM *known);
int tsrn_drbg_report_params(PROV_DRBG *drbg, TSRN_PARAM params[]);
// Called at the end of a mechanism's set_ctx_params_locked, so it runs with the lock already held.
int tsrn_drbg_apply_params(PROV_DRBG *drbg, const TSRN_PARAM params[]);
int tsrn_drbg_verify_digest(PROV_DRBG *drbg, TSRN_LIB_CTX *libctx, const EVP_MD *md);

// The dispatch entries every mechanism shares.
void tsrn_drbg_freectx(void *vdrbg);
// Has the same signature as the instantiate functions of the seed source and the test generator,
// because all three fill the same dispatch slot.
int tsrn_drbg_instantiate_entry(void *vdrbg, unsigned int strength, int prediction_resistance,
                                const unsigned char *pstr, size_t pstr_len,
                                const TSRN_PARAM params[]);
int tsrn_drbg_uninstantiate_entry(void *vdrbg);
int tsrn_drbg_generate_entry(void *vdrbg, unsigned char *out, size_t outlen,
                             unsigned int strength, int prediction_resistance,
                             const unsigned char *adin, size_t adin_len);
int tsrn_drbg_reseed_entry(void *vdrbg, int prediction_resistance, const unsigned char *ent,
                           size_t ent_len, const unsigned char *adin, size_t adin_len);
int tsrn_drbg_enable_locking(void *vdrbg);
int tsrn_drbg_lock_entry(void *vdrbg);
void tsrn_drbg_unlock_entry(void *vdrbg);
const TSRN_PARAM *tsrn_drbg_settable_entry(void *vdrbg, void *provctx);
const TSRN_PARAM *tsrn_drbg_gettable_entry(void *vdrbg, void *provctx);
int tsrn_drbg_set_ctx_params_entry(void *vdrbg, const TSRN_PARAM params[]);
int tsrn_drbg_get_ctx_params_entry(void *vdrbg, TSRN_PARAM params[]);
int tsrn_drbg_verify_zeroization_entry(void *vdrbg);
// Fills the slot that a child uses to draw its seed, so it must keep the signature of
// drbg_parent_get_seed_fn.
size_t tsrn_drbg_get_seed(void *vdrbg, unsigned char **pout, int entropy, size_t min_len,
                          size_t max_len, int prediction_resistance, const unsigned char *adin,
                          size_t adin_len);
void tsrn_drbg_release_seed(void *vdrbg, unsigned char *buf, size_t len);

// The cast drops the signature, so the compiler cannot tell when a function is put in the wrong
// slot. Callers must cast back to the exact type before calling.
#define TSRN_DRBG_FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)
// The entries after newctx in every mechanism's dispatch table.
#define TSRN_DRBG_COMMON_DISPATCH                                                          \
    {TSRN_FUNC_RAND_FREECTX, TSRN_DRBG_FN(tsrn_drbg_freectx)},                             \
        {TSRN_FUNC_RAND_INSTANTIATE, TSRN_DRBG_FN(tsrn_drbg_instantiate_entry)},           \
        {TSRN_FUNC_RAND_UNINSTANTIATE, TSRN_DRBG_FN(tsrn_drbg_uninstantiate_entry)},       \
        {TSRN_FUNC_RAND_GENERATE, TSRN_DRBG_FN(tsrn_drbg_generate_entry)},                 \
        {TSRN_FUNC_RAND_RESEED, TSRN_DRBG_FN(tsrn_drbg_reseed_entry)},                     \
        {TSRN_FUNC_RAND_ENABLE_LOCKING, TSRN_DRBG_FN(tsrn_drbg_enable_locking)},           \
        {TSRN_FUNC_RAND_LOCK, TSRN_DRBG_FN(tsrn_drbg_lock_entry)},                         \
        {TSRN_FUNC_RAND_UNLOCK, TSRN_DRBG_FN(tsrn_drbg_unlock_entry)},                     \
        {TSRN_FUNC_RAND_SETTABLE_CTX_PARAMS, TSRN_DRBG_FN(tsrn_drbg_settable_entry)},      \
        {TSRN_FUNC_RAND_SET_CTX_PARAMS, TSRN_DRBG_FN(tsrn_drbg_set_ctx_params_entry)},     \
        {TSRN_FUNC_RAND_GETTABLE_CTX_PARAMS, TSRN_DRBG_FN(tsrn_drbg_gettable_entry)},      \
        {TSRN_FUNC_RAND_GET_CTX_PARAMS, TSRN_DRBG_FN(tsrn_drbg_get_ctx_params_entry)},     \
        {TSRN_FUNC_RAND_VERIFY_ZEROIZATION, TSRN_DRBG_FN(tsrn_drbg_verify_zeroization_entry)}, \
        {TSRN_FUNC_RAND_GET_SEED, TSRN_DRBG_FN(tsrn_drbg_get_seed)},                       \
        {TSRN_FUNC_RAND_CLEAR_SEED, TSRN_DRBG_FN(tsrn_drbg_release_seed)}, {0, nullptr}

// The gettable keys every mechanism answers through the engine.
#define TSRN_DRBG_COMMON_GETTABLE                                                               \
    {"state", TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},                           \
        {"strength", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},  \
        {"max_request", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},     \
        {"min_entropylen", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},  \
        {"max_entropylen", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},  \
        {"min_noncelen", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},    \
        {"max_noncelen", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},    \
        {"max_perslen", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},     \
        {"max_adinlen", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},     \
        {"reseed_counter", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned), 0}, \
        {"reseed_time", TSRN_PARAM_INTEGER, nullptr, sizeof(int64_t), 0},             \
        {"reseed_requests", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned), 0}, \
        {"reseed_time_interval", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(int64_t), 0}

#endif
