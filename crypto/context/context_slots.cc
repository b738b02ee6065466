// Per-context slots whose owners exist: adapters from the context's slot
// table to the owners' typed constructors and destructors.
#include "internal/bio.h"
#include "internal/libctx_slots.h"
#include "internal/namemap.h"
#include "internal/property.h"

extern "C" {

// Core BIO globals: the bridge keeps its per-context records in a list of
// its own, keyed by context. The slot object is the context itself, so that
// the records of a context go with it.
void *tsrn_ctx_slot_bio_core_new(TSRN_LIB_CTX *ctx)
{
    return ctx;
}

void tsrn_ctx_slot_bio_core_free(void *obj)
{
    tsrn_bio_core_ctx_free(static_cast<TSRN_LIB_CTX *>(obj));
}

// Property code and name map: adapters to their typed constructors.
void *tsrn_ctx_slot_property_defns_new(TSRN_LIB_CTX *)
{
    return tsrn_property_defns_new();
}

void tsrn_ctx_slot_property_defns_free(void *obj)
{
    tsrn_property_defns_free(static_cast<TSRN_PROPERTY_DEFNS *>(obj));
}

void *tsrn_ctx_slot_global_properties_new(TSRN_LIB_CTX *)
{
    return tsrn_global_properties_new();
}

void tsrn_ctx_slot_global_properties_free(void *obj)
{
    tsrn_global_properties_free(static_cast<TSRN_GLOBAL_PROPERTIES *>(obj));
}

void *tsrn_ctx_slot_property_strings_new(TSRN_LIB_CTX *)
{
    return tsrn_property_strings_new();
}

void tsrn_ctx_slot_property_strings_free(void *obj)
{
    tsrn_property_strings_free(static_cast<TSRN_PROPERTY_STRINGS *>(obj));
}

void *tsrn_ctx_slot_namemap_new(TSRN_LIB_CTX *ctx)
{
    return tsrn_namemap_ctx_new(ctx);
}

void tsrn_ctx_slot_namemap_free(void *obj)
{
    tsrn_namemap_ctx_free(static_cast<TSRN_NAMEMAP *>(obj));
}

}  // extern "C"
