// Placeholders for per-context slots whose owners have not landed yet, and
// small adapters for owners that have.
//
// Each placeholder constructor returns an opaque, non-NULL marker (the
// address of a byte of its own) so that the context's construction and
// teardown order stays complete; nothing may dereference a marker. An owner
// deletes its pair from this file when it defines the real one.
#include "internal/bio.h"
#include "internal/libctx_slots.h"
#include "internal/namemap.h"
#include "internal/property.h"

namespace {

char markers[24];

}  // namespace

#define TSRN_SLOT_PLACEHOLDER(name, slot)                    \
    void *tsrn_ctx_slot_##name##_new(TSRN_LIB_CTX *)         \
    {                                                        \
        return &markers[slot];                               \
    }                                                        \
    void tsrn_ctx_slot_##name##_free(void *)                 \
    {                                                        \
    }

extern "C" {

TSRN_SLOT_PLACEHOLDER(rand, 5)
TSRN_SLOT_PLACEHOLDER(drbg_nonce, 6)
TSRN_SLOT_PLACEHOLDER(encoder_store, 10)
TSRN_SLOT_PLACEHOLDER(decoder_store, 11)
TSRN_SLOT_PLACEHOLDER(store_loader_store, 15)
TSRN_SLOT_PLACEHOLDER(provider_conf, 16)
TSRN_SLOT_PLACEHOLDER(decoder_cache, 20)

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

// Slots whose owners exist (property code and name map): adapters to their
// typed constructors. They may move next to their owners.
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

// The configuration instance starts with its module pointer, followed by
// the back-pointer to the context that holds it.
TSRN_LIB_CTX **tsrn_ctx_tls_conf_backptr(void *data)
{
    struct instance_head {
        void *pmod;
        TSRN_LIB_CTX *libctx;
    };
    return &static_cast<instance_head *>(data)->libctx;
}

}  // extern "C"
