// Placeholders for the random-generator services that the provider core
// uses, until the random subsystem lands (it deletes this file). Seed
// material and nonces come straight from the operating system.
#include "internal/platform.h"
#include "tessarn/crypto.h"
#include "tessarn/rand.h"
#include "tessarn/types.h"

namespace {

// Returns the length filled, or 0 on failure with *pout unchanged. The caller owns the buffer and
// has to free it with the function matching the secure flag, as the error path here does.
size_t fill(unsigned char **pout, size_t len, bool secure)
{
    if (len == 0)
        return 0;
    auto *buf = static_cast<unsigned char *>(secure ? TSRN_secure_malloc(len) : TSRN_malloc(len));
    if (buf == nullptr)
        return 0;
    if (!tsrn_os_random_bytes(buf, len)) {
        if (secure)
            TSRN_secure_clear_free(buf, len);
        else
            TSRN_clear_free(buf, len);
        return 0;
    }
    *pout = buf;
    return len;
}

// Turns bits into whole bytes, rounding up: 256 bits give 32 bytes and 257 give 33. The result is
// raised to min_len, but a need above max_len yields 0, which fill() reports as failure instead of
// handing out less entropy than asked.
size_t entropy_len(int entropy, size_t min_len, size_t max_len)
{
    size_t len = entropy > 0 ? (static_cast<size_t>(entropy) + 7) / 8 : 0;
    if (len < min_len)
        len = min_len;
    if (len > max_len)
        return 0;
    return len;
}

}  // namespace

extern "C" {

// No state is kept for a provider, so loading and unloading have nothing to set up or undo.
int tsrn_rand_note_provider_loaded(TSRN_LIB_CTX *, TSRN_PROVIDER *)
{
    return 1;
}

int tsrn_rand_note_provider_unloaded(TSRN_LIB_CTX *, TSRN_PROVIDER *)
{
    return 1;
}

size_t tsrn_rand_get_entropy(TSRN_LIB_CTX *, unsigned char **pout, int entropy, size_t min_len,
                             size_t max_len)
{
    return fill(pout, entropy_len(entropy, min_len, max_len), true);
}

size_t tsrn_rand_get_user_entropy(TSRN_LIB_CTX *ctx, unsigned char **pout, int entropy,
                                  size_t min_len, size_t max_len)
{
    return tsrn_rand_get_entropy(ctx, pout, entropy, min_len, max_len);
}

size_t tsrn_rand_get_nonce(TSRN_LIB_CTX *, unsigned char **pout, size_t min_len, size_t max_len,
                           const void *, size_t)
{
    // Aims at 16 bytes or min_len if that is larger, then cuts to max_len: limits of 8 and 64 give
    // 16, limits of 8 and 12 give 12. The salt is not mixed in.
    size_t len = min_len > 16 ? min_len : 16;
    if (len > max_len)
        len = max_len;
    return fill(pout, len, false);
}

size_t tsrn_rand_get_user_nonce(TSRN_LIB_CTX *ctx, unsigned char **pout, size_t min_len,
                                size_t max_len, const void *salt, size_t salt_len)
{
    return tsrn_rand_get_nonce(ctx, pout, min_len, max_len, salt, salt_len);
}

// Both generators read the operating system until the generators exist.
int RAND_bytes_ex(TSRN_LIB_CTX *, unsigned char *buf, size_t num, unsigned int)
{
    return tsrn_os_random_bytes(buf, num) ? 1 : 0;
}

// Private and public random bytes share one source here, so nothing separates the two streams.
int RAND_priv_bytes_ex(TSRN_LIB_CTX *ctx, unsigned char *buf, size_t num, unsigned int strength)
{
    return RAND_bytes_ex(ctx, buf, num, strength);
}

}  // extern "C"
