// Encoder methods: built from a provider's encoder rows, fetched by name
// and property query (operation 20) through the context's encoder store,
// enumerated, and counted only when built for a temporary store.
#include "codec_local.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"

namespace {

void *from_algorithm(int id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                     int no_store)
{
    return tsrn_encoder_from_algorithm(id, algodef, prov, no_store);
}

int up_ref(void *m)
{
    return TSRN_ENCODER_up_ref(static_cast<TSRN_ENCODER *>(m));
}

const CodecKind kEncoderKind = {ERR_LIB_TSRN_ENCODER, TSRN_OP_ENCODER,
                                TSRN_LIB_CTX_ENCODER_STORE_INDEX, from_algorithm, up_ref};

template <class F>
void set_once(F *&slot, TSRN_FUNC_PTR fn)
{
    if (slot == nullptr)
        slot = reinterpret_cast<F *>(fn);
}

}  // namespace

extern "C" {

TSRN_ENCODER *tsrn_encoder_from_algorithm(int id, const TSRN_ALGORITHM_ROW *algodef,
                                          TSRN_PROVIDER *prov, int no_store)
{
    auto *e = reinterpret_cast<TSRN_ENCODER *>(
        tsrn_codec_method_new(sizeof(TSRN_ENCODER), id, algodef, prov, no_store));
    if (e == nullptr)
        return nullptr;
    for (const TSRN_DISPATCH_ENTRY *f = algodef->implementation; f != nullptr && f->function_id != 0;
         f++) {
        switch (f->function_id) {
        case TSRN_FUNC_ENCODER_NEWCTX: set_once(e->newctx, f->function); break;
        case TSRN_FUNC_ENCODER_FREECTX: set_once(e->freectx, f->function); break;
        case TSRN_FUNC_ENCODER_GET_PARAMS: set_once(e->get_params, f->function); break;
        case TSRN_FUNC_ENCODER_GETTABLE_PARAMS: set_once(e->gettable_params, f->function); break;
        case TSRN_FUNC_ENCODER_SET_CTX_PARAMS: set_once(e->set_ctx_params, f->function); break;
        case TSRN_FUNC_ENCODER_SETTABLE_CTX_PARAMS:
            set_once(e->settable_ctx_params, f->function);
            break;
        case TSRN_FUNC_ENCODER_DOES_SELECTION: set_once(e->does_selection, f->function); break;
        case TSRN_FUNC_ENCODER_ENCODE: set_once(e->encode, f->function); break;
        case TSRN_FUNC_ENCODER_IMPORT_OBJECT: set_once(e->import_object, f->function); break;
        case TSRN_FUNC_ENCODER_FREE_OBJECT: set_once(e->free_object, f->function); break;
        default: break;
        }
    }
    if ((e->newctx == nullptr) != (e->freectx == nullptr)
        || (e->import_object == nullptr) != (e->free_object == nullptr) || e->encode == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_INVALID_PROVIDER_FUNCTIONS);
        tsrn_codec_method_destruct(e);
        return nullptr;
    }
    return tsrn_codec_method_finish(&e->base, prov) ? e : nullptr;
}

TSRN_ENCODER *TSRN_ENCODER_fetch(TSRN_LIB_CTX *libctx, const char *name, const char *properties)
{
    return static_cast<TSRN_ENCODER *>(tsrn_codec_fetch(&kEncoderKind, libctx, name, properties));
}

int TSRN_ENCODER_up_ref(TSRN_ENCODER *encoder)
{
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
    if (encoder == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return encoder->base.prov;
}

const char *TSRN_ENCODER_get0_properties(const TSRN_ENCODER *encoder)
{
    if (encoder == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return encoder->base.algodef->property_definition;
}

const char *TSRN_ENCODER_get0_name(const TSRN_ENCODER *encoder)
{
    return encoder == nullptr ? nullptr : encoder->base.name;
}

const TSRN_PROPERTY_LIST *tsrn_encoder_parsed_properties(const TSRN_ENCODER *encoder)
{
    if (encoder == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return encoder->base.parsed_propdef;
}

int TSRN_ENCODER_is_a(const TSRN_ENCODER *encoder, const char *name)
{
    return encoder != nullptr && name != nullptr && tsrn_codec_is_a(&encoder->base, name);
}

void TSRN_ENCODER_do_all_provided(TSRN_LIB_CTX *libctx,
                                  void (*fn)(TSRN_ENCODER *encoder, void *arg), void *arg)
{
    tsrn_codec_do_all_provided(&kEncoderKind, libctx,
                               reinterpret_cast<void (*)(void *, void *)>(fn), arg);
}

}  // extern "C"
