// Key decoder set-up: a decoder context whose chain ends in decoders that
// produce key references, and the constructor that turns the final
// reference into a key object through a key manager. The per-context cache
// of finished set-ups (decoder_cache.cc) hands out copies made here.
#include <string.h>

#include "codec_local.h"
#include "crypto/evp_pkey.h"
#include "internal/namemap.h"
#include "internal/property.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"
#include "tessarn/stack.h"
#include "tessarn/str.h"

namespace {

// The construct data of a key decoder context.
struct DecoderPkeyData {
    TSRN_LIB_CTX *libctx;
    char *propq;
    int selection;
    TESSARN_STACK *keymgmts;  // of EVP_KEYMGMT, one reference each
    char *object_type;
    EVP_PKEY **object;
    TSRN_DECODER_CTX *ctx;
};

// Drops the entries from n on, without releasing them: a copied list whose
// entries hold no reference of the copy's yet.
void keep_first(TESSARN_STACK *sk, int n)
{
    while (TESSARN_sk_num(sk) > n)
        TESSARN_sk_pop(sk);
}

EVP_KEYMGMT *keymgmt_at(const TESSARN_STACK *sk, int i)
{
    return static_cast<EVP_KEYMGMT *>(TESSARN_sk_value(sk, i));
}

void free_keymgmt_entry(void *km)
{
    EVP_KEYMGMT_free(static_cast<EVP_KEYMGMT *>(km));
}

void pkey_data_free(DecoderPkeyData *data)
{
    if (data == nullptr)
        return;
    TESSARN_sk_pop_free(data->keymgmts, free_keymgmt_entry);
    TSRN_free(data->propq);
    TSRN_free(data->object_type);
    TSRN_free(data);
}

void decoder_clean_pkey_construct_arg(void *arg)
{
    pkey_data_free(static_cast<DecoderPkeyData *>(arg));
}

// Turns the "reference" of the last step into a key: loaded by a key
// manager of the decoder's own provider, or exported by the decoder into
// one fetched by the object's type. Stores the key through the caller's
// pointer only when one was made.
int decoder_construct_pkey(TSRN_DECODER_INSTANCE *inst, const TSRN_PARAM *params, void *arg)
{
    auto *data = static_cast<DecoderPkeyData *>(arg);
    TSRN_DECODER *decoder = inst->decoder;
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, TSRN_OBJECT_PARAM_DATA_TYPE);
    if (p != nullptr) {
        const char *type = nullptr;
        char *copy;
        if (!TSRN_PARAM_get_utf8_string_ptr(p, &type) || (copy = TSRN_strdup(type)) == nullptr)
            return 0;
        TSRN_free(data->object_type);
        data->object_type = copy;
    }
    p = TSRN_PARAM_locate_const(params, TSRN_OBJECT_PARAM_REFERENCE);
    if (p == nullptr || p->data_type != TSRN_PARAM_OCTET_STRING)
        return 0;
    const void *ref = p->data;
    const size_t ref_sz = p->data_bytes;

    const TSRN_PROVIDER *prov = decoder->base.prov;
    EVP_KEYMGMT *keymgmt = nullptr;
    for (int i = 0; i < TESSARN_sk_num(data->keymgmts); i++) {
        EVP_KEYMGMT *km = keymgmt_at(data->keymgmts, i);
        if (EVP_KEYMGMT_get0_provider(km) == prov && evp_keymgmt_has_load(km)
            && data->object_type != nullptr && EVP_KEYMGMT_is_a(km, data->object_type)) {
            if (!EVP_KEYMGMT_up_ref(km))
                return 0;
            keymgmt = km;
            break;
        }
    }
    if (keymgmt == nullptr && data->object_type != nullptr)
        keymgmt = EVP_KEYMGMT_fetch(data->libctx, data->object_type, data->propq);
    if (keymgmt == nullptr)
        return *data->object != nullptr;

    void *keydata;
    if (EVP_KEYMGMT_get0_provider(keymgmt) == prov) {
        keydata = evp_keymgmt_load(keymgmt, ref, ref_sz);
    } else {
        TSRN_IMPORT_TARGET import{keymgmt, nullptr,
                                  data->selection == 0 ? TSRN_KEYMGMT_SELECT_ALL : data->selection};
        if (!TSRN_DECODER_export(inst, ref, ref_sz, evp_keymgmt_util_try_import, &import)
            && import.keydata != nullptr) {
            evp_keymgmt_free_data(keymgmt, import.keydata);
            import.keydata = nullptr;
        }
        keydata = import.keydata;
    }
    EVP_PKEY *pkey = nullptr;
    if (keydata != nullptr) {
        if ((pkey = evp_keymgmt_util_new_pkey(keymgmt, keydata)) == nullptr)
            evp_keymgmt_free_data(keymgmt, keydata);
    } else {
        tsrn_decoder_ctx_set_fatal_error(data->ctx);
    }
    if (pkey != nullptr)
        *data->object = pkey;
    EVP_KEYMGMT_free(keymgmt);
    return pkey != nullptr;
}

struct CollectData {
    DecoderPkeyData *data;
    TSRN_DECODER_CTX *ctx;
    const TSRN_PROPERTY_LIST *query;
    const char *keytype;  // NULL: any key manager
    bool looked_up;
    int keytype_id;
    int sm2_id;  // also taken with an elliptic-curve key type
    bool error;
};

// 0 when the name has no number in the map.
int name_number(TSRN_LIB_CTX *libctx, const char *name)
{
    return tsrn_namemap_name_to_number(tsrn_namemap_for_ctx(libctx), name);
}

void collect_keymgmt(EVP_KEYMGMT *keymgmt, void *arg)
{
    auto *c = static_cast<CollectData *>(arg);
    if (c->error)
        return;
    if (c->keytype != nullptr) {
        // Looked up once the walk has made the key managers, so that their
        // names are in the map.
        if (!c->looked_up) {
            c->looked_up = true;
            c->keytype_id = name_number(c->data->libctx, c->keytype);
            if (TESSARN_ascii_casecmp(c->keytype, "id-ecPublicKey") == 0
                || strcmp(c->keytype, "1.2.840.10045.2.1") == 0)
                c->sm2_id = name_number(c->data->libctx, "SM2");
        }
        if (c->keytype_id == 0
            || (keymgmt->name_id != c->keytype_id
                && (c->sm2_id == 0 || keymgmt->name_id != c->sm2_id)))
            return;
    }
    if (!EVP_KEYMGMT_up_ref(keymgmt))
        return;
    if (TESSARN_sk_push(c->data->keymgmts, keymgmt) <= 0) {
        EVP_KEYMGMT_free(keymgmt);
        c->error = true;
    }
}

void collect_decoder(TSRN_DECODER *decoder, void *arg)
{
    auto *c = static_cast<CollectData *>(arg);
    if (c->error)
        return;
    void *provctx = TSRN_PROVIDER_get0_provider_ctx(decoder->base.prov);
    if (decoder->does_selection != nullptr && !decoder->does_selection(provctx, c->ctx->selection))
        return;
    const int decoder_id = tsrn_decoder_get_number(decoder);
    for (int i = 0; i < TESSARN_sk_num(c->data->keymgmts); i++) {
        if (keymgmt_at(c->data->keymgmts, i)->name_id != decoder_id)
            continue;
        TSRN_DECODER_INSTANCE *inst =
            tsrn_decoder_instance_new_forprov(decoder, provctx, c->ctx->input_structure);
        if (inst == nullptr) {
            c->error = true;
            return;
        }
        const char *want = c->ctx->start_input_type;
        if (want != nullptr) {
            // A PEM request keeps the DER steps: add_extra puts the PEM
            // reader in front of them.
            if (TESSARN_ascii_casecmp(want, inst->input_type) != 0
                && !(TESSARN_ascii_casecmp(want, "PEM") == 0 && TESSARN_ascii_casecmp(inst->input_type, "DER") == 0)) {
                tsrn_decoder_instance_free(inst);
                continue;
            }
        } else if (c->query != nullptr && decoder->base.parsed_propdef != nullptr) {
            inst->score = tsrn_property_query_score(c->query, decoder->base.parsed_propdef);
            if (inst->score < 0) {
                tsrn_decoder_instance_free(inst);
                continue;
            }
        }
        if (!tsrn_decoder_ctx_add_decoder_inst(c->ctx, inst)) {
            tsrn_decoder_instance_free(inst);
            c->error = true;
        }
        return;
    }
}

}  // namespace

extern "C" {

int tsrn_decoder_ctx_setup_for_pkey(TSRN_DECODER_CTX *ctx, const char *keytype,
                                    TSRN_LIB_CTX *libctx, const char *propquery)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    auto *data = static_cast<DecoderPkeyData *>(TSRN_zalloc(sizeof(DecoderPkeyData)));
    if (data == nullptr)
        return 0;
    data->libctx = libctx;
    data->selection = ctx->selection;
    data->ctx = ctx;
    if ((propquery != nullptr && (data->propq = TSRN_strdup(propquery)) == nullptr)
        || (data->keymgmts = TESSARN_sk_new_null()) == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_CRYPTO_LIB);
        pkey_data_free(data);
        return 0;
    }

    // The caller's query, merged over the context's default query (the
    // caller's wins on equal names).
    TSRN_PROPERTY_LIST *parsed = nullptr;
    TSRN_PROPERTY_LIST *owned = nullptr;
    const TSRN_PROPERTY_LIST *query = nullptr;
    if (propquery != nullptr && (parsed = tsrn_parse_query(libctx, propquery, 0)) == nullptr) {
        pkey_data_free(data);
        return 0;
    }
    const TSRN_GLOBAL_PROPERTIES *glob = tsrn_global_properties_get(libctx, 0);
    const TSRN_PROPERTY_LIST *global_list = glob == nullptr ? nullptr : glob->list;
    if (parsed != nullptr && global_list != nullptr) {
        owned = tsrn_property_list_merge(parsed, global_list);
        tsrn_property_list_free(parsed);
        if (owned == nullptr) {
            pkey_data_free(data);
            return 0;
        }
        query = owned;
    } else if (parsed != nullptr) {
        query = owned = parsed;
    } else {
        query = global_list;
    }

    CollectData c{data, ctx, query, keytype, false, 0, 0, false};
    EVP_KEYMGMT_do_all_provided(libctx, collect_keymgmt, &c);
    if (!c.error && TESSARN_sk_num(data->keymgmts) > 0)
        TSRN_DECODER_do_all_provided(libctx, collect_decoder, &c);
    tsrn_property_list_free(owned);

    if (c.error) {
        pkey_data_free(data);
        return 0;
    }
    if (TSRN_DECODER_CTX_get_num_decoders(ctx) == 0) {
        pkey_data_free(data);
        return 1;
    }
    if (!TSRN_DECODER_CTX_set_construct(ctx, decoder_construct_pkey)
        || !TSRN_DECODER_CTX_set_construct_data(ctx, data)
        || !TSRN_DECODER_CTX_set_cleanup(ctx, decoder_clean_pkey_construct_arg)) {
        ctx->construct_data = nullptr;
        ctx->cleanup = nullptr;
        pkey_data_free(data);
        return 0;
    }
    return 1;
}

TSRN_DECODER_CTX *tsrn_decoder_ctx_for_pkey_dup(TSRN_DECODER_CTX *src, EVP_PKEY **pkey,
                                                const char *input_type,
                                                const char *input_structure)
{
    if (src == nullptr)
        return nullptr;
    TSRN_DECODER_CTX *dest = TSRN_DECODER_CTX_new();
    if (dest == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_TSRN_DECODER_LIB);
        return nullptr;
    }
    dest->start_input_type = input_type;
    dest->input_structure = input_structure;
    dest->selection = src->selection;
    const int n = TSRN_DECODER_CTX_get_num_decoders(src);
    if (n > 0) {
        // The copies live in one block of the new context.
        TSRN_DECODER_INSTANCE *block = tsrn_decoder_ctx_instance_block(dest, n);
        if (block == nullptr) {
            ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_TSRN_DECODER_LIB);
            goto err;
        }
        // The template's list in one copy, each entry then replaced by its
        // instance's copy.
        if ((dest->decoder_insts = TESSARN_sk_dup(src->decoder_insts)) == nullptr) {
            ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_CRYPTO_LIB);
            goto err;
        }
        for (int i = 0; i < n; i++) {
            TSRN_DECODER_INSTANCE *copy = &block[i];
            if (!tsrn_decoder_instance_copy(
                    copy,
                    static_cast<TSRN_DECODER_INSTANCE *>(TESSARN_sk_value(src->decoder_insts, i)))) {
                keep_first(dest->decoder_insts, i);
                ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_TSRN_DECODER_LIB);
                goto err;
            }
            TESSARN_sk_set(dest->decoder_insts, i, copy);
        }
    }
    dest->construct = src->construct;
    if (src->construct_data != nullptr) {
        auto *from = static_cast<const DecoderPkeyData *>(src->construct_data);
        auto *data = static_cast<DecoderPkeyData *>(TSRN_zalloc(sizeof(DecoderPkeyData)));
        if (data == nullptr) {
            ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_TSRN_DECODER_LIB);
            goto err;
        }
        // Owned by dest from here, so that every failure below frees it.
        dest->construct_data = data;
        dest->cleanup = decoder_clean_pkey_construct_arg;
        data->libctx = from->libctx;
        data->selection = from->selection;
        data->object = pkey;
        data->ctx = dest;
        if (from->propq != nullptr && (data->propq = TSRN_strdup(from->propq)) == nullptr) {
            ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_CRYPTO_LIB);
            goto err;
        }
        // The same key managers, each with a reference of the copy's own.
        if ((data->keymgmts = TESSARN_sk_dup(from->keymgmts)) == nullptr) {
            ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_EVP_LIB);
            goto err;
        }
        const int nk = TESSARN_sk_num(data->keymgmts);
        for (int i = 0; i < nk; i++) {
            if (!EVP_KEYMGMT_up_ref(keymgmt_at(data->keymgmts, i))) {
                keep_first(data->keymgmts, i);
                ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_EVP_LIB);
                goto err;
            }
        }
    }
    dest->cleanup = src->cleanup;
    dest->frozen = src->frozen;
    return dest;

err:
    TSRN_DECODER_CTX_free(dest);
    return nullptr;
}

}  // extern "C"
