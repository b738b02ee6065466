/*
 * Passes the injector's verdict function to the allocation hooks, provided those hooks are in
 * place.
 */
#include "mfail_hooks.h"

#include "alloc_hooks.h"

namespace {

bool decide(size_t n, const char *file, int)
{
    return mfail_decide(n, file);
}

}  // namespace

bool mfail_hooks_install()
{
    if (!tsrn_test::alloc_hooks_installed())
        return false;
    tsrn_test::alloc_set_decider(decide);
    return true;
}
