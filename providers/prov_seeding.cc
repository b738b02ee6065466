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
