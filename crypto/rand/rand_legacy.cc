// The built-in legacy method: the RAND_METHOD view of the default context's
// primary and public generators.
#include "rand_local.h"
#include "tessarn/rand.h"

using namespace tsrn_rand;

namespace {

// Feeds the caller's bytes to the shared primary as additional input, with no separate entropy; a
// count of zero or less returns 0.
int rand_builtin_seed(const void *buf, int num)
{
    EVP_RAND_CTX *primary = RAND_primary_generator(nullptr);
    if (primary == nullptr || num <= 0)
        return 0;
    return EVP_RAND_reseed(primary, 0, nullptr, 0, static_cast<const unsigned char *>(buf),
                           (size_t)num);
}

// The third argument is ignored: adding and seeding are the same step here.
int rand_builtin_add(const void *buf, int num, double)
{
    return rand_builtin_seed(buf, num);
}

int rand_builtin_bytes(unsigned char *buf, int num)
{
    EVP_RAND_CTX *pub = RAND_public_generator(nullptr);
    if (pub == nullptr || num < 0)
        return 0;
    return EVP_RAND_generate(pub, buf, (size_t)num, 0, 0, nullptr, 0);
}

int rand_builtin_status(void)
{
    TSRN_LIB_CTX *ctx = tsrn_lib_ctx_resolve(nullptr);
    RandContextData *d = rand_data(ctx);
    if (d == nullptr || !CRYPTO_THREAD_read_lock(d->lock))
        return 0;
    // Reads the pointer under the lock instead of calling RAND_primary_generator, so that asking
    // for the status doesn't build the chain. Until something else has built the primary, the
    // answer is 0.
    EVP_RAND_CTX *primary = d->primary;
    CRYPTO_THREAD_unlock(d->lock);
    return primary != nullptr && EVP_RAND_get_state(primary) == EVP_RAND_STATE_READY;
}

const RAND_METHOD builtin_method = {
    rand_builtin_seed, rand_builtin_bytes, nullptr, rand_builtin_add, rand_builtin_bytes,
    rand_builtin_status,
};

}  // namespace

extern "C" const RAND_METHOD *RAND_get_builtin_method(void)
{
    return &builtin_method;
}
