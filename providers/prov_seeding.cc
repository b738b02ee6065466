// The core's seeding upcalls (user and system entropy and nonces), recorded
// once per process by the first default-provider start and read by the
// random generators afterwards.
#include <array>
#include <atomic>

#include "prov_ctx.h"

namespace {

constexpr std::array<int, 8> kSeedingIds = {
    TSRN_FUNC_CLEANUP_USER_ENTROPY, TSRN_FUNC_CLEANUP_USER_NONCE, TSRN_FUNC_GET_USER_ENTROPY,
    TSRN_FUNC_GET_USER_NONCE,       TSRN_FUNC_GET_ENTROPY,        TSRN_FUNC_CLEANUP_ENTROPY,
    TSRN_FUNC_GET_NONCE,            TSRN_FUNC_CLEANUP_NONCE,
};

std::array<std::atomic<TSRN_FUNC_PTR>, kSeedingIds.size()> slots{};

int slot_of(int id)
{
    for (size_t i = 0; i < kSeedingIds.size(); i++)
        if (kSeedingIds[i] == id)
            return (int)i;
    return -1;
}

}  // namespace

bool tsrn_prov_seeding_from_dispatch(const TSRN_DISPATCH_ENTRY *in)
{
    for (; in != nullptr && in->function_id != 0; in++) {
        int i = slot_of(in->function_id);
        if (i < 0)
            continue;
        TSRN_FUNC_PTR expected = nullptr;
        // An empty slot takes the function; a filled one must hold the same.
        if (!slots[i].compare_exchange_strong(expected, in->function, std::memory_order_acq_rel)
            && expected != in->function)
            return false;
    }
    return true;
}

TSRN_FUNC_PTR tsrn_prov_seeding_get(int function_id)
{
    int i = slot_of(function_id);
    return i < 0 ? nullptr : slots[i].load(std::memory_order_acquire);
}

// ---- Provider-side seeding: the user upcall when the core offers one,
// else the plain one, else nothing ----

namespace {

template <typename Fn>
Fn *pick(int user_id, int plain_id)
{
    TSRN_FUNC_PTR f = tsrn_prov_seeding_get(user_id);
    if (f == nullptr)
        f = tsrn_prov_seeding_get(plain_id);
    return reinterpret_cast<Fn *>(f);
}

const TSRN_CORE_HANDLE *handle_of(void *provctx)
{
    return static_cast<TsrnProvCtx *>(provctx)->handle;
}

}  // namespace

size_t tsrn_prov_seed_entropy(void *provctx, unsigned char **pout, int entropy, size_t min_len,
                              size_t max_len)
{
    auto *f = pick<TSRN_get_entropy_fn>(TSRN_FUNC_GET_USER_ENTROPY, TSRN_FUNC_GET_ENTROPY);
    return f == nullptr ? 0 : f(handle_of(provctx), pout, entropy, min_len, max_len);
}

size_t tsrn_prov_seed_nonce(void *provctx, unsigned char **pout, size_t min_len, size_t max_len,
                            const void *salt, size_t salt_len)
{
    auto *f = pick<TSRN_get_nonce_fn>(TSRN_FUNC_GET_USER_NONCE, TSRN_FUNC_GET_NONCE);
    return f == nullptr ? 0 : f(handle_of(provctx), pout, min_len, max_len, salt, salt_len);
}

void tsrn_prov_release_entropy(void *provctx, unsigned char *buf, size_t len)
{
    auto *f = pick<TSRN_cleanup_entropy_fn>(TSRN_FUNC_CLEANUP_USER_ENTROPY,
                                            TSRN_FUNC_CLEANUP_ENTROPY);
    if (f != nullptr)
        f(handle_of(provctx), buf, len);
}

void tsrn_prov_release_nonce(void *provctx, unsigned char *buf, size_t len)
{
    auto *f = pick<TSRN_cleanup_nonce_fn>(TSRN_FUNC_CLEANUP_USER_NONCE, TSRN_FUNC_CLEANUP_NONCE);
    if (f != nullptr)
        f(handle_of(provctx), buf, len);
}
