// The store object decoders: the first links of the store loaders' decoder
// chains. Each reads one whole object of a container kind (a DER element, a
// key blob, a PVK file or raw bytes) and hands its bytes on without looking
// inside. They live in their own table, not in the provider's decoder
// tables; the loaders build them from it.
#ifndef TESSARN_PROVIDERS_ANY2OBJ_H
#define TESSARN_PROVIDERS_ANY2OBJ_H

#include "tessarn/core.h"
#include "tessarn/decoder.h"

// Rows "obj" with input DER, MSBLOB, PVK and RAW, in that order, ended by an
// empty row.
extern const TSRN_ALGORITHM_ROW tsrn_any_to_obj_algorithm[];

// Which object decoder instances a loader keeps: called with each instance's
// input type; true keeps it.
using TsrnObjDecoderFilter = bool (*)(const char *input_type, void *arg);

// Builds a decoder chain context for a store loader: input type and
// structure set on the context (each when not null), every object decoder
// of the table made for this provider with the structure and kept when the
// filter says so, the decoders that can follow them added, and a construct
// step that hands each finished object's parameters to the store's object
// callback (set later as the construct data through
// tsrn_store_chain_set_callback). Null on failure, with error 57/0x8003C
// recorded.
TSRN_DECODER_CTX *tsrn_store_chain_new(void *provctx, const char *input_type,
                                       const char *input_structure, const char *propq,
                                       TsrnObjDecoderFilter keep, void *keep_arg);

// The store's object callback and its argument, as the construct step's data.
// The record belongs to the loader context and outlives the chain context.
struct TsrnStoreChainCallback {
    TSRN_CALLBACK *cb;
    void *arg;
};

// Installs the callback for the coming decode and the passphrase callback
// (when there is one); 1 or 0.
int tsrn_store_chain_set_callback(TSRN_DECODER_CTX *dctx, TsrnStoreChainCallback *slot,
                                  TSRN_CALLBACK *object_cb, void *object_cbarg,
                                  TSRN_PASSPHRASE_CALLBACK *pw_cb, void *pw_cbarg);

#endif
