// Decoder methods: built from a provider's decoder rows, fetched by name
// and property query (operation 21) through the context's decoder store,
// enumerated, and counted only when no permanent store owns them.
#include "codec_local.h"
#include "internal/namemap.h"
#include "internal/provider.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"

namespace {

int decoder_counted(const TSRN_DECODER *d)
{
    return d->base.id == 0 || d->base.no_store;
}

void *from_algorithm(int id, const TSRN_ALGORITHM_ROW *algodef, TSRN_PROVIDER *prov,
                     int no_store)
{
    return tsrn_decoder_from_algorithm(id, algodef, prov, no_store);
}

int up_ref(void *m)
{
    return TSRN_DECODER_up_ref(static_cast<TSRN_DECODER *>(m));
}

const CodecKind kDecoderKind = {ERR_LIB_TSRN_DECODER, TSRN_OP_DECODER,
                                TSRN_LIB_CTX_DECODER_STORE_INDEX, from_algorithm, up_ref};

// Keeps the first function given for a slot.
template <class F>
void set_once(F *&slot, TSRN_FUNC_PTR fn)
{
    if (slot == nullptr)
        slot = reinterpret_cast<F *>(fn);
}

}  // namespace

extern "C" {

TSRN_DECODER *tsrn_decoder_from_algorithm(int id, const TSRN_ALGORITHM_ROW *algodef,
                                          TSRN_PROVIDER *prov, int no_store)
{
    auto *d = reinterpret_cast<TSRN_DECODER *>(
        tsrn_codec_method_new(sizeof(TSRN_DECODER), id, algodef, prov, no_store));
    if (d == nullptr)
        return nullptr;
    for (const TSRN_DISPATCH_ENTRY *f = algodef->implementation; f != nullptr && f->function_id != 0;
         f++) {
        switch (f->function_id) {
        case TSRN_FUNC_DECODER_NEWCTX: set_once(d->newctx, f->function); break;
        case TSRN_FUNC_DECODER_FREECTX: set_once(d->freectx, f->function); break;
        case TSRN_FUNC_DECODER_GET_PARAMS: set_once(d->get_params, f->function); break;
        case TSRN_FUNC_DECODER_GETTABLE_PARAMS: set_once(d->gettable_params, f->function); break;
        case TSRN_FUNC_DECODER_SET_CTX_PARAMS: set_once(d->set_ctx_params, f->function); break;
        case TSRN_FUNC_DECODER_SETTABLE_CTX_PARAMS:
            set_once(d->settable_ctx_params, f->function);
            break;
        case TSRN_FUNC_DECODER_DOES_SELECTION: set_once(d->does_selection, f->function); break;
        case TSRN_FUNC_DECODER_DECODE: set_once(d->decode, f->function); break;
        case TSRN_FUNC_DECODER_EXPORT_OBJECT: set_once(d->export_object, f->function); break;
        default: break;
        }
    }
    if ((d->newctx == nullptr) != (d->freectx == nullptr) || d->decode == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_INVALID_PROVIDER_FUNCTIONS);
        tsrn_codec_method_destruct(d);
        return nullptr;
    }
    return tsrn_codec_method_finish(&d->base, prov) ? d : nullptr;
}

TSRN_DECODER *TSRN_DECODER_fetch(TSRN_LIB_CTX *libctx, const char *name, const char *properties)
{
    return static_cast<TSRN_DECODER *>(tsrn_codec_fetch(&kDecoderKind, libctx, name, properties));
}

int TSRN_DECODER_up_ref(TSRN_DECODER *decoder)
{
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
    if (decoder == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return decoder->base.prov;
}

const char *TSRN_DECODER_get0_properties(const TSRN_DECODER *decoder)
{
    if (decoder == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return decoder->base.algodef->property_definition;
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
    if (decoder == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return decoder->base.parsed_propdef;
}

int tsrn_decoder_get_number(const TSRN_DECODER *decoder)
{
    if (decoder == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    return decoder->base.id;
}

int TSRN_DECODER_is_a(const TSRN_DECODER *decoder, const char *name)
{
    return decoder != nullptr && name != nullptr && tsrn_codec_is_a(&decoder->base, name);
}

int tsrn_decoder_is_a_cached(const TSRN_DECODER *decoder, const char *name, int *id_cache)
{
    if (decoder == nullptr || name == nullptr || decoder->base.prov == nullptr)
        return 0;
    if (*id_cache <= 0) {
        TSRN_NAMEMAP *namemap =
            tsrn_namemap_for_ctx(tsrn_provider_get0_libctx(decoder->base.prov));
        *id_cache = namemap == nullptr ? 0 : tsrn_namemap_name_to_number(namemap, name);
    }
    return *id_cache > 0 && *id_cache == decoder->base.id;
}

void TSRN_DECODER_do_all_provided(TSRN_LIB_CTX *libctx,
                                  void (*fn)(TSRN_DECODER *decoder, void *arg), void *arg)
{
    tsrn_codec_do_all_provided(&kDecoderKind, libctx,
                               reinterpret_cast<void (*)(void *, void *)>(fn), arg);
}

}  // extern "C"
