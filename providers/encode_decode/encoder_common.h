// Helpers shared by the key encoders: taking a key from another provider in
// through the key manager of the encoder's key type, and releasing it.
#ifndef TESSARN_PROVIDERS_ENCODE_DECODE_ENCODER_COMMON_H
#define TESSARN_PROVIDERS_ENCODE_DECODE_ENCODER_COMMON_H

#include "tessarn/core.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/core_dispatch_pkey.h"
#include "tessarn/params.h"

namespace tsrn_enc {

using KmNewFn = void *(void *provctx);
using KmFreeFn = void(void *key);
using KmImportFn = int(void *key, int selection, const TSRN_PARAM params[]);

// The entry of a key manager's dispatch table with this id, or null.
inline TSRN_FUNC_PTR keymgmt_fn(const TSRN_DISPATCH_ENTRY *fns, int id)
{
    for (; fns != nullptr && fns->function_id != 0; fns++)
        if (fns->function_id == id)
            return fns->function;
    return nullptr;
}

// A new key of the key manager's type holding params (for selection), or
// null when the manager lacks new, free or import, or creation or import
// fails.
inline void *import_key(const TSRN_DISPATCH_ENTRY *fns, void *provctx, int selection,
                        const TSRN_PARAM params[])
{
    auto *knew = reinterpret_cast<KmNewFn *>(keymgmt_fn(fns, TSRN_FUNC_KEYMGMT_NEW));
    auto *kfree = reinterpret_cast<KmFreeFn *>(keymgmt_fn(fns, TSRN_FUNC_KEYMGMT_FREE));
    auto *kimport = reinterpret_cast<KmImportFn *>(keymgmt_fn(fns, TSRN_FUNC_KEYMGMT_IMPORT));
    if (knew == nullptr || kfree == nullptr || kimport == nullptr)
        return nullptr;
    void *key = knew(provctx);
    if (key != nullptr && !kimport(key, selection, params)) {
        kfree(key);
        key = nullptr;
    }
    return key;
}

// Releases a key through the key manager's free entry; nothing when there
// is none.
inline void free_key(const TSRN_DISPATCH_ENTRY *fns, void *key)
{
    auto *kfree = reinterpret_cast<KmFreeFn *>(keymgmt_fn(fns, TSRN_FUNC_KEYMGMT_FREE));
    if (kfree != nullptr)
        kfree(key);
}

}  // namespace tsrn_enc

#endif
