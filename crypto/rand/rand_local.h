// The random front end's per-context record, shared by the generator chain
// (rand_lib.cc), the "random" configuration module (rand_conf.cc) and the
// legacy method (rand_legacy.cc).
#ifndef TESSARN_CRYPTO_RAND_LOCAL_H
#define TESSARN_CRYPTO_RAND_LOCAL_H

#include <atomic>

#include "internal/libctx.h"
#include "internal/libctx_slots.h"
#include "internal/provider.h"
#include "internal/threads.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"
#include "tessarn/str.h"

namespace tsrn_rand {

struct ThreadGenerators;

struct RandContextData {
    TSRN_LIB_CTX *ctx;
    CRYPTO_RWLOCK *lock;  // guards seed and primary
    EVP_RAND_CTX *seed;
    EVP_RAND_CTX *primary;
    std::atomic<TSRN_PROVIDER *> random_provider;  // one reference held
    char *random_provider_name;
    char *rng_name, *rng_cipher, *rng_digest, *rng_propq;
    char *seed_name, *seed_propq;
    int seed_strict;
    ThreadGenerators *threads;  // every thread's generators; under threads_mu
};

inline RandContextData *rand_data(TSRN_LIB_CTX *ctx)
{
    return static_cast<RandContextData *>(tsrn_lib_ctx_get_data(ctx, TSRN_LIB_CTX_DRBG_INDEX));
}

// Replaces *slot with a copy of value (none for a missing value).
inline bool set_string(char **slot, const char *value)
{
    char *copy = nullptr;
    if (value != nullptr && (copy = TSRN_strdup(value)) == nullptr)
        return false;
    TSRN_free(*slot);
    *slot = copy;
    return true;
}

inline void set_random_provider(RandContextData *d, TSRN_PROVIDER *prov)
{
    TSRN_PROVIDER *old = d->random_provider.exchange(prov, std::memory_order_acq_rel);
    tsrn_provider_free(old);
}

inline bool set_random_provider_name(RandContextData *d, const char *name)
{
    if (d->random_provider_name != nullptr && name != nullptr
        && TESSARN_ascii_casecmp(d->random_provider_name, name) == 0)
        return true;
    return set_string(&d->random_provider_name, name);
}

}  // namespace tsrn_rand

#endif
