// Pieces shared by the text, key-blob, PVK and point-blob encoders: the key
// importer and releaser over a key manager's dispatch table, and the
// one-shot write of a finished output to the core's output handle.
#ifndef TESSARN_PROVIDERS_ENCODE_DECODE_ENCODER_TEXT_COMMON_H
#define TESSARN_PROVIDERS_ENCODE_DECODE_ENCODER_TEXT_COMMON_H

#include <cstddef>

#include "tessarn/bio.h"
#include "tessarn/core.h"
#include "tessarn/params.h"
#include "../keymgmt/keymgmt_functions.h"

namespace tsrn_enc {

// A new key made by the key manager's new entry (id 1) with the provider
// context, holding the selected parts imported (id 40) from params; null
// when an entry is missing or the import fails (the key is freed again).
void *import_key(const TSRN_DISPATCH_ENTRY *keymgmt, void *provctx, int selection,
                 const TSRN_PARAM params[]);
// Frees a key through the key manager's free entry (id 10).
void free_key(const TSRN_DISPATCH_ENTRY *keymgmt, void *key);

inline void *ctx_is_provctx(void *ctx)
{
    return ctx;
}

// The import-object and free-object entries of an encoder over the key
// manager KM; ProvctxOf finds the provider context in the encoder context.
template <const TSRN_DISPATCH_ENTRY *KM, void *(*ProvctxOf)(void *) = ctx_is_provctx>
void *import_object(void *ctx, int selection, const TSRN_PARAM params[])
{
    return import_key(KM, ProvctxOf(ctx), selection, params);
}

template <const TSRN_DISPATCH_ENTRY *KM> void free_object(void *key)
{
    free_key(KM, key);
}

// Encoders without a context of their own: the provider context stands in.
inline void *self_newctx(void *provctx)
{
    return provctx;
}
inline void self_freectx(void *) {}

// Writes len bytes to the core output handle in one write; 1 when all of
// them went out.
int write_to_core(void *provctx, TSRN_CORE_BIO *cout, const void *data, size_t len);

}  // namespace tsrn_enc

#endif
