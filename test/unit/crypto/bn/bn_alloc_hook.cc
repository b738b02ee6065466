/*
 * Routes the library's allocations through malloc and realloc wrappers that fail once a shared
 * countdown runs out.
 */
#include "bn_alloc_hook.h"

#include <cstdlib>

#include <tessarn/crypto.h>

namespace bntest {

// Negative disables failure; 2 lets two allocations through, then fails each one until reset.
int g_allocs_until_failure = -1;
bool g_alloc_hook_installed = false;

namespace {

bool should_fail()
{
    if (g_allocs_until_failure < 0)
        return false;
    if (g_allocs_until_failure == 0)
        return true;
    g_allocs_until_failure--;
    return false;
}

void *hook_malloc(size_t n, const char *, int)
{
    return should_fail() ? nullptr : malloc(n);
}

void *hook_realloc(void *p, size_t n, const char *, int)
{
    // A simulated failure leaves p allocated, as realloc does.
    return should_fail() ? nullptr : realloc(p, n);
}

void hook_free(void *p, const char *, int)
{
    free(p);
}

struct Installer {
    // Runs during static initialisation; the flag stays false if the hooks are refused.
    Installer() { g_alloc_hook_installed = CRYPTO_set_mem_functions(hook_malloc, hook_realloc, hook_free) != 0; }
} installer;

} // namespace
} // namespace bntest
