// Library-context slots used by the name map and the property code.
#ifndef TESSARN_CRYPTO_PROPERTY_CTX_SLOTS_H
#define TESSARN_CRYPTO_PROPERTY_CTX_SLOTS_H

#include "internal/libctx.h"

namespace tsrn_prop_slots {

// Maps short slot names onto the library context's data indexes and wraps its data getter and lock
// calls. The definition cache and the global property code fetch their per-context object through
// get and cast the void pointer themselves.
constexpr int kPropertyDefns = TSRN_LIB_CTX_PROPERTY_DEFN_INDEX;
constexpr int kPropertyStrings = TSRN_LIB_CTX_PROPERTY_STRING_INDEX;
constexpr int kNamemap = TSRN_LIB_CTX_NAMEMAP_INDEX;
constexpr int kGlobalProperties = TSRN_LIB_CTX_GLOBAL_PROPERTIES;

inline void *get(TSRN_LIB_CTX *ctx, int index)
{
    return tsrn_lib_ctx_get_data(ctx, index);
}
inline int write_lock(TSRN_LIB_CTX *ctx)
{
    return tsrn_lib_ctx_write_lock(ctx);
}
inline int unlock(TSRN_LIB_CTX *ctx)
{
    return tsrn_lib_ctx_unlock(ctx);
}

}  // namespace tsrn_prop_slots

#endif
