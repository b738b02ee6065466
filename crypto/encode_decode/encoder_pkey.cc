// Key encoder set-up: an encoder context that writes one key object, with
// the encoders of every provider that know the key's type, those of the
// key's own provider tried first, and a constructor that hands the key to
// the bottom encoder (exported into the encoder's provider when that is
// another one). Which encoders fit a key manager and selection is kept in
// the library context's set-up cache (encoder_cache.cc).
#include <string.h>

#include "codec_local.h"
#include "crypto/evp_pkey.h"
#include "internal/namemap.h"
#include "internal/provider.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"

namespace {

// The construct data of a key encoder context (freed with the context).
struct EncoderPkeyData {
    const EVP_PKEY *pk;
    int selection;
    TSRN_ENCODER_INSTANCE *encoder_inst;  // set when an object was exported for it
    const void *current_obj;
    void *constructed_obj;
};

struct ImportData {
    TSRN_ENCODER_INSTANCE *inst;
    int selection;
    void *obj;
};

int encoder_import_cb(const TSRN_PARAM params[], void *arg)
{
    auto *d = static_cast<ImportData *>(arg);
    TSRN_ENCODER *encoder = d->inst->encoder;
    d->obj = encoder->import_object(d->inst->encoderctx, d->selection, params);
    return d->obj != nullptr;
}

const void *encoder_construct_pkey(TSRN_ENCODER_INSTANCE *inst, void *arg)
{
    auto *data = static_cast<EncoderPkeyData *>(arg);
    if (data->current_obj != nullptr)
        return data->current_obj;
    const EVP_PKEY *pk = data->pk;
    if (inst->encoder->base.prov == pk->keymgmt->prov) {
        data->current_obj = pk->keydata;
        return data->current_obj;
    }
    data->encoder_inst = inst;
    int selection = data->selection;
    if ((selection & TSRN_KEYMGMT_SELECT_PRIVATE_KEY) != 0)
        selection |= TSRN_KEYMGMT_SELECT_PUBLIC_KEY;
    ImportData import{inst, selection, nullptr};
    if (!evp_keymgmt_export_data(pk->keymgmt, pk->keydata, selection, encoder_import_cb,
                                 &import)) {
        if (import.obj != nullptr && inst->encoder->free_object != nullptr)
            inst->encoder->free_object(import.obj);
        return nullptr;
    }
    data->constructed_obj = import.obj;
    data->current_obj = import.obj;
    return data->current_obj;
}

// After each output: an exported object is released; the key's own data
// stays as the current object.
void encoder_destruct_pkey(void *arg)
{
    auto *data = static_cast<EncoderPkeyData *>(arg);
    if (data->encoder_inst != nullptr && data->encoder_inst->encoder->free_object != nullptr)
        data->encoder_inst->encoder->free_object(data->constructed_obj);
    if (data->current_obj == data->constructed_obj)
        data->current_obj = nullptr;
    data->constructed_obj = nullptr;
    data->encoder_inst = nullptr;
}

struct CollectData {
    TSRN_ENCODER_CTX *ctx;
    const TSRN_PROVIDER *keymgmt_prov;
    const char *const *names;
    const int *ids;
    int num;
    bool same_provider;
    bool error;
};

struct NameList {
    const char **names;
    int num, cap;
};

void collect_name(const char *name, void *arg)
{
    auto *l = static_cast<NameList *>(arg);
    if (l->num < l->cap)
        l->names[l->num] = name;
    l->num++;
}

void collect_encoder(TSRN_ENCODER *encoder, void *arg)
{
    auto *c = static_cast<CollectData *>(arg);
    if (c->error || (encoder->base.prov == c->keymgmt_prov) != c->same_provider)
        return;
    for (int i = 0; i < c->num; i++) {
        bool match = c->same_provider ? encoder->base.id == c->ids[i]
                                      : TSRN_ENCODER_is_a(encoder, c->names[i]) != 0;
        if (!match)
            continue;
        void *provctx = TSRN_PROVIDER_get0_provider_ctx(encoder->base.prov);
        if (encoder->does_selection != nullptr
            && !encoder->does_selection(provctx, c->ctx->selection))
            continue;
        if (!c->same_provider && encoder->import_object == nullptr)
            continue;
        if (TSRN_ENCODER_CTX_add_encoder(c->ctx, encoder))
            return;  // each encoder at most once
    }
}

}  // namespace

extern "C" {

int tsrn_encoder_ctx_collect_for_keymgmt(TSRN_ENCODER_CTX *ctx, EVP_KEYMGMT *keymgmt)
{
    const TSRN_PROVIDER *prov = EVP_KEYMGMT_get0_provider(keymgmt);
    TSRN_LIB_CTX *libctx = tsrn_provider_get0_libctx(prov);
    NameList list{nullptr, 0, 0};
    int *ids = nullptr;
    int ok = 0;
    (void)EVP_KEYMGMT_names_do_all(keymgmt, collect_name, &list);
    const int expected = list.num;
    if (expected > 0) {
        list = NameList{static_cast<const char **>(TSRN_malloc(sizeof(char *) * expected)), 0,
                        expected};
        ids = static_cast<int *>(TSRN_malloc(sizeof(int) * expected));
        if (list.names == nullptr || ids == nullptr
            || !EVP_KEYMGMT_names_do_all(keymgmt, collect_name, &list) || list.num != expected)
            goto end;
        TSRN_NAMEMAP *namemap = tsrn_namemap_for_ctx(libctx);
        for (int i = 0; i < expected; i++)
            ids[i] = tsrn_namemap_name_to_number(namemap, list.names[i]);
    }
    {
        CollectData c{ctx, prov, list.names, ids, expected, false, false};
        // Other providers first: the walk tries the last added first, so
        // the key's own provider's encoders lead.
        TSRN_ENCODER_do_all_provided(libctx, collect_encoder, &c);
        c.same_provider = true;
        TSRN_ENCODER_do_all_provided(libctx, collect_encoder, &c);
    }
    ok = 1;
end:
    TSRN_free(ids);
    TSRN_free(list.names);
    return ok;
}

int tsrn_encoder_ctx_setup_for_pkey(TSRN_ENCODER_CTX *ctx, const EVP_PKEY *pkey, int selection,
                                    const char *)
{
    if (ctx == nullptr || pkey == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (pkey->keymgmt == nullptr)
        return 1;  // a legacy key: no provider encoder can take it

    // The encoders found for this key manager and selection come from the
    // context's set-up cache (built there on first use).
    if (!tsrn_encoder_ctx_add_cached_setup(ctx, pkey->keymgmt, selection))
        return 0;
    if (TSRN_ENCODER_CTX_get_num_encoders(ctx) == 0)
        return 1;
    auto *data = static_cast<EncoderPkeyData *>(TSRN_zalloc(sizeof(EncoderPkeyData)));
    if (data == nullptr)
        return 0;
    data->pk = pkey;
    data->selection = selection;
    if (!TSRN_ENCODER_CTX_set_construct(ctx, encoder_construct_pkey)
        || !TSRN_ENCODER_CTX_set_construct_data(ctx, data)
        || !TSRN_ENCODER_CTX_set_cleanup(ctx, encoder_destruct_pkey)) {
        ctx->construct_data = nullptr;
        TSRN_free(data);
        return 0;
    }
    return 1;
}

TSRN_ENCODER_CTX *TSRN_ENCODER_CTX_new_for_pkey(const EVP_PKEY *pkey, int selection,
                                                const char *output_type,
                                                const char *output_structure,
                                                const char *propquery)
{
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (pkey->legacy_data == nullptr && pkey->keydata == nullptr) {
        ERR_raise_data(ERR_LIB_TSRN_ENCODER, ERR_R_PASSED_INVALID_ARGUMENT,
                       "The passed EVP_PKEY must be assigned a key");
        return nullptr;
    }
    TSRN_ENCODER_CTX *ctx = TSRN_ENCODER_CTX_new();
    if (ctx == nullptr) {
        // The encoder library's common reason, which has no text of its own.
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_TSRN_ENCODER_LIB);
        return nullptr;
    }
    TSRN_LIB_CTX *libctx = nullptr;
    if (pkey->keymgmt != nullptr)
        libctx = tsrn_provider_get0_libctx(EVP_KEYMGMT_get0_provider(pkey->keymgmt));
    if (!TSRN_ENCODER_CTX_set_output_type(ctx, output_type)
        || (output_structure != nullptr
            && !TSRN_ENCODER_CTX_set_output_structure(ctx, output_structure))
        || !TSRN_ENCODER_CTX_set_selection(ctx, selection)
        || !tsrn_encoder_ctx_setup_for_pkey(ctx, pkey, selection, propquery)
        || !TSRN_ENCODER_CTX_add_extra(ctx, libctx, propquery)) {
        TSRN_ENCODER_CTX_free(ctx);
        return nullptr;
    }
    tsrn_encoder_ctx_freeze(ctx);
    int save = pkey->save_parameters;
    TSRN_PARAM params[] = {TSRN_PARAM_construct_int("save-parameters", &save),
                           TSRN_PARAM_construct_end()};
    (void)TSRN_ENCODER_CTX_set_params(ctx, params);
    return ctx;
}

}  // extern "C"
