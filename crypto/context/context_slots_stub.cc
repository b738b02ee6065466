// Placeholders for per-context slots whose owners have not landed yet
// (the adapters for owners that exist are in context_slots.cc).
//
// Each placeholder constructor returns an opaque, non-NULL marker (the
// address of a byte of its own) so that the context's construction and
// teardown order stays complete; nothing may dereference a marker. An owner
// deletes its pair from this file when it defines the real one.
#include "internal/libctx_slots.h"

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

TSRN_SLOT_PLACEHOLDER(store_loader_store, 15)

}  // extern "C"
