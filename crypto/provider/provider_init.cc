// Provider initialisation: loading the module, calling its init function,
// recording the provider's functions and registering its reason strings.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "provider_local.h"
#include "internal/files.h"
#include "internal/bio.h"
#include "internal/core.h"
#include "internal/evp_fetch.h"
#include "internal/init.h"
#include "internal/libctx.h"
#include "internal/libctx_slots.h"
#include "internal/str.h"
#include "internal/platform.h"
#include "internal/threads.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/self_test.h"
#include "tessarn/stack.h"
#include "provider_core_local.h"

using namespace tsrn_prov;

namespace {

DSO *load_module(TSRN_PROVIDER *prov)
{
    DSO *module = DSO_new();
    if (module == nullptr)
        return nullptr;

    char *dir = nullptr;
    TSRN_PROVIDER_STORE *store = get_provider_store(prov->libctx);
    if (store != nullptr && CRYPTO_THREAD_read_lock(store->default_path_lock)) {
        if (store->default_path != nullptr)
            dir = TSRN_strdup(store->default_path);
        CRYPTO_THREAD_unlock(store->default_path_lock);
    }
    const char *moddir = dir;
    if (moddir == nullptr) {
        // Not honoured in set-user-id or set-group-id programs.
        moddir = tsrn_env_lookup("TESSARN_MODULES");
        if (moddir == nullptr)
            moddir = tsrn_default_modules_dir();
    }

    DSO_ctrl(module, DSO_CTRL_OR_FLAGS, DSO_FLAG_NAME_TRANSLATION_EXT_ONLY, nullptr);
    char *file = prov->path != nullptr ? TSRN_strdup(prov->path)
                                       : DSO_convert_filename(module, prov->name);
    char *merged = file != nullptr ? DSO_merge(module, file, moddir) : nullptr;
    bool ok = merged != nullptr && DSO_load(module, merged, nullptr, 0) != nullptr;
    TSRN_free(merged);
    TSRN_free(file);
    TSRN_free(dir);
    if (!ok) {
        DSO_free(module);
        return nullptr;
    }
    return module;
}

void record_functions(TSRN_PROVIDER *prov, const TSRN_DISPATCH_ENTRY *d)
{
    for (; d != nullptr && d->function_id != 0; d++) {
        switch (d->function_id) {
        case TSRN_FUNC_PROVIDER_TEARDOWN:
            prov->teardown = TSRN_DISPATCH_FN(TSRN_provider_teardown_fn, d);
            break;
        case TSRN_FUNC_PROVIDER_GETTABLE_PARAMS:
            prov->gettable_params = TSRN_DISPATCH_FN(TSRN_provider_gettable_params_fn, d);
            break;
        case TSRN_FUNC_PROVIDER_GET_PARAMS:
            prov->get_params = TSRN_DISPATCH_FN(TSRN_provider_get_params_fn, d);
            break;
        case TSRN_FUNC_PROVIDER_SELF_TEST:
            prov->self_test = TSRN_DISPATCH_FN(TSRN_provider_self_test_fn, d);
            break;
        case TSRN_FUNC_PROVIDER_RANDOM_BYTES:
            prov->random_bytes = TSRN_DISPATCH_FN(TSRN_provider_random_bytes_fn, d);
            break;
        case TSRN_FUNC_PROVIDER_GET_CAPABILITIES:
            prov->get_capabilities = TSRN_DISPATCH_FN(TSRN_provider_get_capabilities_fn, d);
            break;
        case TSRN_FUNC_PROVIDER_QUERY_OPERATION:
            prov->query_operation = TSRN_DISPATCH_FN(TSRN_provider_query_operation_fn, d);
            break;
        case TSRN_FUNC_PROVIDER_UNQUERY_OPERATION:
            prov->unquery_operation = TSRN_DISPATCH_FN(TSRN_provider_unquery_operation_fn, d);
            break;
        default:
            break;
        }
    }
}

// The provider's reason strings become an error library of their own.
bool load_reason_strings(TSRN_PROVIDER *prov, const TSRN_DISPATCH_ENTRY *d)
{
    TSRN_provider_get_reason_strings_fn *get = nullptr;
    for (; d != nullptr && d->function_id != 0; d++)
        if (d->function_id == TSRN_FUNC_PROVIDER_GET_REASON_STRINGS) {
            get = TSRN_DISPATCH_FN(TSRN_provider_get_reason_strings_fn, d);
            break;
        }
    if (get == nullptr)
        return true;
    const TSRN_REASON_STRING *rs = get(prov->provctx);
    if (rs == nullptr)
        return true;
    size_t n = 0;
    for (; rs[n].code != 0; n++)
        if (rs[n].code < 0 || (rs[n].code & 0x7F800000) != 0)
            return false;
    // Library numbers are 8 bits wide: once the dynamic ones are used up,
    // a number would alias a library of its own and its table would replace
    // (and on release remove) that library's texts. The provider then runs
    // without texts for its reasons.
    if (prov->error_lib <= 0 || prov->error_lib > ERR_LIB_MASK)
        return true;
    auto *table =
        static_cast<ERR_STRING_DATA *>(TSRN_zalloc_array(n + 2, sizeof(ERR_STRING_DATA)));
    if (table == nullptr)
        return false;
    table[0].error = ERR_PACK(prov->error_lib, 0, 0);
    table[0].string = prov->name;
    for (size_t i = 0; i < n; i++) {
        table[i + 1].error = static_cast<unsigned long>(rs[i].code);
        table[i + 1].string = rs[i].text;
    }
    if (!ERR_add_library_strings(prov->error_lib, table)) {
        TSRN_free(table);
        return false;
    }
    prov->error_strings = table;
    return true;
}

}  // namespace

namespace tsrn_prov {

int provider_init(TSRN_PROVIDER *prov)
{
    if (prov->flag_initialized) {
        raise_in("provider_init", ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (prov->init_function == nullptr) {
        if (prov->module == nullptr)
            prov->module = load_module(prov);
        if (prov->module == nullptr) {
            raise_in("provider_init", ERR_LIB_CRYPTO, ERR_R_DSO_LIB, "name=%s", prov->name);
            return 0;
        }
        prov->init_function = reinterpret_cast<TSRN_provider_init_fn *>(
            DSO_bind_func(prov->module, "TSRN_provider_init"));
        if (prov->init_function == nullptr) {
            raise_in("provider_init", ERR_LIB_CRYPTO, ERR_R_UNSUPPORTED,
                     "name=%s, provider has no provider init function", prov->name);
            return 0;
        }
    }

    const TSRN_DISPATCH_ENTRY *out = nullptr;
    void *provctx = nullptr;
    if (!prov->init_function(tsrn_handle_of_prov(prov), tsrn_provider_core_dispatch(), &out,
                             &provctx)) {
        raise_in("provider_init", ERR_LIB_CRYPTO, ERR_R_INIT_FAIL, "name=%s", prov->name);
        return 0;
    }
    prov->provctx = provctx;
    prov->dispatch = out;
    record_functions(prov, out);

    if (!load_reason_strings(prov, out)) {
        // The provider is left uninitialised; its teardown releases what
        // its init made.
        if (prov->teardown != nullptr && !prov->ischild)
            prov->teardown(prov->provctx);
        prov->provctx = nullptr;
        prov->dispatch = nullptr;
        prov->teardown = nullptr;
        prov->gettable_params = nullptr;
        prov->get_params = nullptr;
        prov->get_capabilities = nullptr;
        prov->self_test = nullptr;
        prov->random_bytes = nullptr;
        prov->query_operation = nullptr;
        prov->unquery_operation = nullptr;
        return 0;
    }

    CRYPTO_THREAD_write_lock(prov->flag_lock);
    prov->flag_initialized = 1;
    CRYPTO_THREAD_unlock(prov->flag_lock);
    return 1;
}

bool is_initialized(TSRN_PROVIDER *prov)
{
    CRYPTO_THREAD_read_lock(prov->flag_lock);
    bool r = prov->flag_initialized;
    CRYPTO_THREAD_unlock(prov->flag_lock);
    return r;
}

}  // namespace tsrn_prov
