// Decoder methods: built from a provider's decoder rows, fetched by name
// and property query (operation 21) through the context's decoder store,
// enumerated, and counted only when no permanent store owns them.
#include <stddef.h>

#include "codec_local.h"
#include "internal/namemap.h"
#include "internal/provider.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"

namespace {

// Adapts decoders to the codec code shared through codec_local.h: a kind record, a slot table and
// a validity check go in, and typed wrappers cast the generic results back to TSRN_DECODER.
// Building, fetching and enumerating all pass through those shared helpers. Taking and dropping
// references both depend on one test, that the id is 0 or no_store is set; for other decoders both
// calls leave the count alone.
int decoder_counted(const TSRN_DECODER *d)
{
    return d->base.id == 0 || d->base.no_store;
}

void *from_algorithm(int id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                     int no_store)
{
    return tsrn_decoder_from_algorithm(id, algodef, prov, no_store);
}

// Has the void pointer signature the kind record needs, so shared code can call it without a
// function pointer cast.
int up_ref(void *m)
{
    return TSRN_DECODER_up_ref(static_cast<TSRN_DECODER *>(m));
}

const CodecKind kDecoderKind = {ERR_LIB_TSRN_DECODER, TSRN_OP_DECODER,
                                TSRN_LIB_CTX_DECODER_STORE_INDEX, from_algorithm, up_ref};

// Pairs a dispatch number with the byte offset of the matching member, so SLOT(DECODE, decode)
// gives TSRN_FUNC_DECODER_DECODE and the offset of decode. An entry whose two halves disagree
// would still compile.
#define SLOT(id, field) {TSRN_FUNC_DECODER_##id, offsetof(TSRN_DECODER, field)}
const CodecSlot kSlots[] = {
    SLOT(NEWCTX, newctx),
    SLOT(FREECTX, freectx),
    SLOT(GET_PARAMS, get_params),
    SLOT(GETTABLE_PARAMS, gettable_params),
    SLOT(SET_CTX_PARAMS, set_ctx_params),
    SLOT(SETTABLE_CTX_PARAMS, settable_ctx_params),
    SLOT(DOES_SELECTION, does_selection),
    SLOT(DECODE, decode),
    SLOT(EXPORT_OBJECT, export_object),
};
#undef SLOT

// newctx and freectx come together; decode is mandatory.
bool valid(const void *m)
{
    auto *d = static_cast<const TSRN_DECODER *>(m);
    // Comparing the two null tests accepts both or neither: newctx set with freectx null gives
    // false == true, so the method is rejected.
    return (d->newctx == nullptr) == (d->freectx == nullptr) && d->decode != nullptr;
}

}  // namespace

extern "C" {

TSRN_DECODER *tsrn_decoder_from_algorithm(int id, const TSRN_ALGORITHM_ROW *algodef,
                                          TSRN_PROVIDER *prov, int no_store)
{
    // The size passed is that of the whole decoder, not just its base, because the slot offsets
    // reach into the members beyond it.
    return reinterpret_cast<TSRN_DECODER *>(
        tsrn_codec_method_build(sizeof(TSRN_DECODER), kSlots, sizeof(kSlots) / sizeof(kSlots[0]),
                                valid, ERR_LIB_TSRN_DECODER, id, algodef, prov, no_store));
}

TSRN_DECODER *TSRN_DECODER_fetch(TSRN_LIB_CTX *libctx, const char *name, const char *properties)
{
    return static_cast<TSRN_DECODER *>(tsrn_codec_fetch(&kDecoderKind, libctx, name, properties));
}

int TSRN_DECODER_up_ref(TSRN_DECODER *decoder)
{
    // Must use the same test as TSRN_DECODER_free, or counts would drift. With id 7 and no_store 0
    // neither touches the count; with no_store 1 both do. The result is 1 in every case, null
    // included.
    if (decoder != nullptr && decoder_counted(decoder))
        tsrn_codec_method_store_up_ref(decoder);
    return 1;
}

void TSRN_DECODER_free(TSRN_DECODER *decoder)
{
    if (decoder != nullptr && decoder_counted(decoder))
        tsrn_codec_method_destruct(decoder);
}

const TSRN_PROVIDER *TSRN_DECODER_get0_provider(const TSRN_DECODER *decoder)
{
    // The null test comes first because the address of base must not be formed from a null
    // decoder.
    return tsrn_codec_get0_provider(decoder == nullptr ? nullptr : &decoder->base,
                                    ERR_LIB_TSRN_DECODER);
}

const char *TSRN_DECODER_get0_properties(const TSRN_DECODER *decoder)
{
    return tsrn_codec_get0_properties(decoder == nullptr ? nullptr : &decoder->base,
                                      ERR_LIB_TSRN_DECODER);
}

const char *TSRN_DECODER_get0_name(const TSRN_DECODER *decoder)
{
    return decoder == nullptr ? nullptr : decoder->base.name;
}

const char *TSRN_DECODER_get0_description(const TSRN_DECODER *decoder)
{
    return decoder == nullptr ? nullptr : decoder->base.algodef->algorithm_description;
}

const TSRN_PROPERTY_LIST *tsrn_decoder_parsed_properties(const TSRN_DECODER *decoder)
{
    return tsrn_codec_parsed_properties(decoder == nullptr ? nullptr : &decoder->base,
                                        ERR_LIB_TSRN_DECODER);
}

int tsrn_decoder_get_number(const TSRN_DECODER *decoder)
{
    // Null yields 0 and a raised error, unlike the name and description getters, which return null
    // silently.
    if (decoder == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Key decoder set-up compares this number with a key manager's name_id to pair the two.
    return decoder->base.id;
}

int TSRN_DECODER_is_a(const TSRN_DECODER *decoder, const char *name)
{
    return decoder != nullptr && name != nullptr && tsrn_codec_is_a(&decoder->base, name);
}

int tsrn_decoder_is_a_cached(const TSRN_DECODER *decoder, const char *name, int *id_cache)
{
    return decoder != nullptr && tsrn_codec_is_a_cached(&decoder->base, name, id_cache);
}

namespace {

// The caller's typed callback, reached through the generic walk without
// calling it through a pointer of another type.
struct TypedDecoderFn {
    void (*fn)(TSRN_DECODER *decoder, void *arg);
    void *arg;
};

void call_typed_decoder(void *method, void *arg)
{
    auto *t = static_cast<TypedDecoderFn *>(arg);
    // With a null callback the walk still runs, but nothing is called for its methods.
    if (t->fn != nullptr)
        t->fn(static_cast<TSRN_DECODER *>(method), t->arg);
}

}  // namespace

void TSRN_DECODER_do_all_provided(TSRN_LIB_CTX *libctx,
                                  void (*fn)(TSRN_DECODER *decoder, void *arg), void *arg)
{
    // This pair lives on the stack, so its address is good only until this function returns.
    TypedDecoderFn t{fn, arg};
    tsrn_codec_do_all_provided(&kDecoderKind, libctx, call_typed_decoder, &t);
}

}  // extern "C"
