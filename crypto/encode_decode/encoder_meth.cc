// Encoder methods: built from a provider's encoder rows, fetched by name
// and property query (operation 20) through the context's encoder store,
// enumerated, and counted only when built for a temporary store.
#include <stddef.h>

#include "codec_local.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"

namespace {

// The generic codec code works on void pointers, so these two wrappers supply functions of exactly
// the types CodecKind expects; calling the typed functions through a cast pointer of another type
// would be undefined behaviour.
void *from_algorithm(int id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                     int no_store)
{
    return tsrn_encoder_from_algorithm(id, algodef, prov, no_store);
}

int up_ref(void *m)
{
    return TSRN_ENCODER_up_ref(static_cast<TSRN_ENCODER *>(m));
}

// Shared by fetching and enumeration, so both use the same store index and constructor.
const CodecKind kEncoderKind = {ERR_LIB_TSRN_ENCODER, TSRN_OP_ENCODER,
                                TSRN_LIB_CTX_ENCODER_STORE_INDEX, from_algorithm, up_ref};

#define SLOT(id, field) {TSRN_FUNC_ENCODER_##id, offsetof(TSRN_ENCODER, field)}
// Each row pairs a dispatch id with the offset of the field its function belongs in, so the shared
// builder can fill a TSRN_ENCODER without knowing the type. A new function field also needs a row
// here.
const CodecSlot kSlots[] = {
    SLOT(NEWCTX, newctx),
    SLOT(FREECTX, freectx),
    SLOT(GET_PARAMS, get_params),
    SLOT(GETTABLE_PARAMS, gettable_params),
    SLOT(SET_CTX_PARAMS, set_ctx_params),
    SLOT(SETTABLE_CTX_PARAMS, settable_ctx_params),
    SLOT(DOES_SELECTION, does_selection),
    SLOT(ENCODE, encode),
    SLOT(IMPORT_OBJECT, import_object),
    SLOT(FREE_OBJECT, free_object),
};
#undef SLOT

// newctx/freectx and import_object/free_object come in pairs; encode is
// mandatory.
bool valid(const void *m)
{
    auto *e = static_cast<const TSRN_ENCODER *>(m);
    // Comparing the two null tests accepts both functions or neither. TSRN_ENCODER_CTX_add_encoder
    // relies on this: it calls freectx untested once newctx has returned a context.
    return (e->newctx == nullptr) == (e->freectx == nullptr)
           && (e->import_object == nullptr) == (e->free_object == nullptr)
           && e->encode != nullptr;
}

}  // namespace

extern "C" {

TSRN_ENCODER *tsrn_encoder_from_algorithm(int id, const TSRN_ALGORITHM_ROW *algodef,
                                          TSRN_PROVIDER *prov, int no_store)
{
    return reinterpret_cast<TSRN_ENCODER *>(
        tsrn_codec_method_build(sizeof(TSRN_ENCODER), kSlots, sizeof(kSlots) / sizeof(kSlots[0]),
                                valid, ERR_LIB_TSRN_ENCODER, id, algodef, prov, no_store));
}

TSRN_ENCODER *TSRN_ENCODER_fetch(TSRN_LIB_CTX *libctx, const char *name, const char *properties)
{
    return static_cast<TSRN_ENCODER *>(tsrn_codec_fetch(&kEncoderKind, libctx, name, properties));
}

int TSRN_ENCODER_up_ref(TSRN_ENCODER *encoder)
{
    // An encoder without no_store is not counted per user: the call changes nothing and still
    // returns 1. TSRN_ENCODER_free makes the same test, so the flag must not change while
    // references are held, or the count would go out of balance.
    if (encoder != nullptr && encoder->base.no_store)
        tsrn_codec_method_store_up_ref(encoder);
    return 1;
}

void TSRN_ENCODER_free(TSRN_ENCODER *encoder)
{
    if (encoder != nullptr && encoder->base.no_store)
        tsrn_codec_method_destruct(encoder);
}

const TSRN_PROVIDER *TSRN_ENCODER_get0_provider(const TSRN_ENCODER *encoder)
{
    // The conditional avoids forming a member address from a null encoder, and the shared code
    // receives a null base instead. The properties getters below do the same.
    return tsrn_codec_get0_provider(encoder == nullptr ? nullptr : &encoder->base,
                                    ERR_LIB_TSRN_ENCODER);
}

const char *TSRN_ENCODER_get0_properties(const TSRN_ENCODER *encoder)
{
    return tsrn_codec_get0_properties(encoder == nullptr ? nullptr : &encoder->base,
                                      ERR_LIB_TSRN_ENCODER);
}

const char *TSRN_ENCODER_get0_name(const TSRN_ENCODER *encoder)
{
    return encoder == nullptr ? nullptr : encoder->base.name;
}

const TSRN_PROPERTY_LIST *tsrn_encoder_parsed_properties(const TSRN_ENCODER *encoder)
{
    return tsrn_codec_parsed_properties(encoder == nullptr ? nullptr : &encoder->base,
                                        ERR_LIB_TSRN_ENCODER);
}

int TSRN_ENCODER_is_a(const TSRN_ENCODER *encoder, const char *name)
{
    return encoder != nullptr && name != nullptr && tsrn_codec_is_a(&encoder->base, name);
}

namespace {

// The caller's typed callback, reached through the generic walk without
// calling it through a pointer of another type.
struct TypedEncoderFn {
    void (*fn)(TSRN_ENCODER *encoder, void *arg);
    void *arg;
};

void call_typed_encoder(void *method, void *arg)
{
    auto *t = static_cast<TypedEncoderFn *>(arg);
    // A null callback is accepted; the walk then runs without calling anything.
    if (t->fn != nullptr)
        t->fn(static_cast<TSRN_ENCODER *>(method), t->arg);
}

}  // namespace

void TSRN_ENCODER_do_all_provided(TSRN_LIB_CTX *libctx,
                                  void (*fn)(TSRN_ENCODER *encoder, void *arg), void *arg)
{
    // The pair lives in this stack frame, so call_typed_encoder may use it only while the walk is
    // running.
    TypedEncoderFn t{fn, arg};
    tsrn_codec_do_all_provided(&kEncoderKind, libctx, call_typed_encoder, &t);
}

}  // extern "C"
