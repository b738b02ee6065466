// The per-context global property query and its mirroring flag.
#include "ctx_slots.h"
#include "internal/property.h"
#include "tessarn/crypto.h"

namespace {

// Creates, frees and hands out the context's global property object, which holds a parsed query
// list and a no_mirrored flag. Other code reads the list through the returned pointer;
// tsrn_method_store_fetch does so under the context lock.
TSRN_GLOBAL_PROPERTIES *globals_of(TSRN_LIB_CTX *ctx)
{
    return static_cast<TSRN_GLOBAL_PROPERTIES *>(
        tsrn_prop_slots::get(ctx, tsrn_prop_slots::kGlobalProperties));
}

}  // namespace

extern "C" {

TSRN_GLOBAL_PROPERTIES *tsrn_global_properties_new(void)
{
    // Zeroed memory means no global query and no_mirrored clear.
    return static_cast<TSRN_GLOBAL_PROPERTIES *>(TSRN_zalloc(sizeof(TSRN_GLOBAL_PROPERTIES)));
}

void tsrn_global_properties_free(TSRN_GLOBAL_PROPERTIES *globp)
{
    if (globp == nullptr)
        return;
    tsrn_property_list_free(globp->list);
    TSRN_free(globp);
}

TSRN_GLOBAL_PROPERTIES *tsrn_global_properties_get(TSRN_LIB_CTX *ctx, int loadconfig)
{
    // Configuration is loaded before the slot is read, and a failed load yields null rather than
    // the object.
    if (loadconfig && !TESSARN_init_crypto(TESSARN_INIT_CONFIG, nullptr))
        return nullptr;
    return globals_of(ctx);
}

int tsrn_global_properties_unmirrored(TSRN_LIB_CTX *ctx)
{
    TSRN_GLOBAL_PROPERTIES *globp = globals_of(ctx);
    return globp != nullptr && globp->no_mirrored;
}

TSRN_GLOBAL_PROPERTIES *tsrn_global_properties_set_unmirrored(TSRN_LIB_CTX *ctx)
{
    TSRN_GLOBAL_PROPERTIES *globp = globals_of(ctx);
    if (globp != nullptr)
        globp->no_mirrored = 1;
    return globp;
}

}  // extern "C"
