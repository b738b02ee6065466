// Placeholders for services that the provider core calls in frameworks
// which have not landed yet: the store-loader method store. Its owner
// deletes these placeholders when it defines the real functions.
#include "internal/core.h"
#include "provider_local.h"

extern "C" {

// No such store yet: nothing to flush or remove (the documented answer
// without a store).
int tsrn_store_loader_store_cache_flush(TSRN_LIB_CTX *)
{
    return 1;
}

int tsrn_store_loader_store_remove_all_provided(const TSRN_PROVIDER *)
{
    return 1;
}

}  // extern "C"
