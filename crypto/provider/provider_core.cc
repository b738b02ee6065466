// Provider objects: creation and look-up, release, parameters, accessors,
// operation bits and the calls into a provider's own functions.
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

namespace tsrn_prov {

void raise_in(const char *func, int lib, int reason, const char *fmt, ...)
{
    ERR_new();
    ERR_set_debug(TSRN_FILE, TSRN_LINE, func);
    va_list ap;
    va_start(ap, fmt);
    ERR_vset_error(lib, reason, fmt, ap);
    va_end(ap);
}

int atomic_add(int *v, int amount)
{
    return __atomic_add_fetch(v, amount, __ATOMIC_ACQ_REL);
}

// ---- Parameter pairs ----

void infopair_free(void *p)
{
    auto *pair = static_cast<TSRN_INFOPAIR *>(p);
    if (pair == nullptr)
        return;
    TSRN_free(pair->name);
    TSRN_free(pair->value);
    TSRN_free(pair);
}

static void *infopair_copy(const void *src)
{
    auto *s = static_cast<const TSRN_INFOPAIR *>(src);
    auto *d = static_cast<TSRN_INFOPAIR *>(TSRN_zalloc(sizeof(TSRN_INFOPAIR)));
    if (d == nullptr)
        return nullptr;
    d->name = TSRN_strdup(s->name);
    d->value = TSRN_strdup(s->value);
    if (d->name == nullptr || d->value == nullptr) {
        infopair_free(d);
        return nullptr;
    }
    return d;
}

TESSARN_STACK *infopairs_dup(const TESSARN_STACK *params)
{
    return TESSARN_sk_deep_copy(params, infopair_copy, infopair_free);
}

int infopair_add(TESSARN_STACK **infopairsk, const char *name, const char *value)
{
    auto *pair = static_cast<TSRN_INFOPAIR *>(TSRN_zalloc(sizeof(TSRN_INFOPAIR)));
    if (pair != nullptr) {
        pair->name = TSRN_strdup(name);
        pair->value = TSRN_strdup(value);
    }
    if (pair != nullptr && pair->name != nullptr && pair->value != nullptr) {
        if (*infopairsk == nullptr)
            *infopairsk = TESSARN_sk_new_null();
        if (*infopairsk != nullptr && TESSARN_sk_push(*infopairsk, pair) > 0)
            return 1;
    }
    raise_in("infopair_add", ERR_LIB_CRYPTO, ERR_R_CRYPTO_LIB);
    infopair_free(pair);
    return 0;
}

// ---- Creation ----

TSRN_PROVIDER *provider_new(const char *name, TSRN_provider_init_fn *init_function,
                            const TESSARN_STACK *parameters)
{
    auto *prov = static_cast<TSRN_PROVIDER *>(TSRN_zalloc(sizeof(TSRN_PROVIDER)));
    if (prov == nullptr)
        return nullptr;
    prov->refcnt = 1;
    prov->flag_lock = CRYPTO_THREAD_lock_new();
    prov->activatecnt_lock = CRYPTO_THREAD_lock_new();
    prov->opbits_lock = CRYPTO_THREAD_lock_new();
    prov->parameters =
        parameters != nullptr ? infopairs_dup(parameters) : TESSARN_sk_new_null();
    prov->name = TSRN_strdup(name);
    if (prov->flag_lock == nullptr || prov->activatecnt_lock == nullptr
        || prov->opbits_lock == nullptr || prov->parameters == nullptr
        || prov->name == nullptr) {
        tsrn_provider_free(prov);
        raise_in("provider_new", ERR_LIB_CRYPTO, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    prov->init_function = init_function;
    return prov;
}

// Releases a provider whose last reference went.
void provider_destroy(TSRN_PROVIDER *prov)
{
    if (prov->flag_initialized) {
        if (prov->teardown != nullptr && !prov->ischild)
            prov->teardown(prov->provctx);
        if (prov->error_strings != nullptr) {
            ERR_unload_strings(prov->error_lib, prov->error_strings);
            TSRN_free(prov->error_strings);
            prov->error_strings = nullptr;
        }
        prov->flag_initialized = 0;
    }
    TSRN_free(prov->operation_bits);
    tsrn_thread_stop_handlers_drop(prov);
    DSO_free(prov->module);
    TSRN_free(prov->name);
    TSRN_free(prov->path);
    TESSARN_sk_pop_free(prov->parameters, infopair_free);
    CRYPTO_THREAD_lock_free(prov->opbits_lock);
    CRYPTO_THREAD_lock_free(prov->flag_lock);
    CRYPTO_THREAD_lock_free(prov->activatecnt_lock);
    TSRN_free(prov);
}

}  // namespace tsrn_prov

extern "C" {

// ---- Creation and look-up ----

TSRN_PROVIDER *tsrn_provider_find(TSRN_LIB_CTX *ctx, const char *name, int noconfig)
{
    if (!noconfig && tsrn_lib_ctx_is_default(ctx))
        TESSARN_init_crypto(TESSARN_INIT_CONFIG, nullptr);
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr || name == nullptr)
        return nullptr;
    if (!CRYPTO_THREAD_write_lock(store->lock))
        return nullptr;
    TSRN_PROVIDER *prov = nullptr;
    int i = store_find_locked(store, name);
    if (i >= 0) {
        prov = static_cast<TSRN_PROVIDER *>(TESSARN_sk_value(store->providers, i));
        if (!tsrn_provider_up_ref(prov))
            prov = nullptr;
    }
    CRYPTO_THREAD_unlock(store->lock);
    return prov;
}

TSRN_PROVIDER *tsrn_provider_new(TSRN_LIB_CTX *ctx, const char *name,
                                 TSRN_provider_init_fn *init_function, const TSRN_PARAM *params)
{
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr || name == nullptr)
        return nullptr;

    TSRN_PROVIDER_INFO tmpl{};
    if (init_function != nullptr) {
        tmpl.init = init_function;
    } else {
        bool found = false;
        for (const TSRN_PROVIDER_INFO *p = tsrn_predefined_providers; p->name != nullptr; p++)
            if (strcmp(p->name, name) == 0) {
                tmpl.init = p->init;
                found = true;
                break;
            }
        if (!CRYPTO_THREAD_read_lock(store->lock))
            return nullptr;
        bool copy_failed = false;
        for (size_t i = 0; i < store->numprovinfo; i++) {
            const TSRN_PROVIDER_INFO *p = &store->provinfo[i];
            if (strcmp(p->name, name) != 0)
                continue;
            if (!found) {
                tmpl.init = p->init;
                tmpl.path = p->path;
                tmpl.is_fallback = p->is_fallback;
            }
            if (params == nullptr && p->parameters != nullptr) {
                tmpl.parameters = infopairs_dup(p->parameters);
                copy_failed = tmpl.parameters == nullptr;
            }
            break;
        }
        CRYPTO_THREAD_unlock(store->lock);
        if (copy_failed)
            return nullptr;
    }

    if (params != nullptr) {
        if (tmpl.parameters == nullptr && (tmpl.parameters = TESSARN_sk_new_null()) == nullptr)
            return nullptr;
        for (const TSRN_PARAM *p = params; p->key != nullptr; p++) {
            if (p->data_type != TSRN_PARAM_UTF8_STRING)
                continue;
            if (!infopair_add(&tmpl.parameters, p->key, static_cast<const char *>(p->data))) {
                TESSARN_sk_pop_free(tmpl.parameters, infopair_free);
                return nullptr;
            }
        }
    }

    TSRN_PROVIDER *prov = provider_new(name, tmpl.init, tmpl.parameters);
    TESSARN_sk_pop_free(tmpl.parameters, infopair_free);
    if (prov == nullptr)
        return nullptr;
    if (tmpl.path != nullptr && !tsrn_provider_set_module_path(prov, tmpl.path)) {
        tsrn_provider_free(prov);
        return nullptr;
    }
    prov->libctx = tsrn_lib_ctx_resolve(ctx);
    prov->error_lib = ERR_next_library_number();
    return prov;
}

int TSRN_PROVIDER_available(TSRN_LIB_CTX *ctx, const char *name)
{
    TSRN_PROVIDER_STORE *store = get_provider_store(ctx);
    if (store == nullptr || !provider_activate_fallbacks(store))
        return 0;
    TSRN_PROVIDER *prov = tsrn_provider_find(ctx, name, 0);
    if (prov == nullptr)
        return 0;
    int available = is_activated(prov);
    tsrn_provider_free(prov);
    return available;
}

int tsrn_provider_up_ref(TSRN_PROVIDER *prov)
{
    int ref = atomic_add(&prov->refcnt, 1);
    if (prov->ischild && !tsrn_provider_up_ref_parent(prov, 0)) {
        // The parent took no reference, so only ours goes back: dropping it
        // through tsrn_provider_free would also take one off the parent.
        if (atomic_add(&prov->refcnt, -1) == 0)
            provider_destroy(prov);
        return 0;
    }
    return ref;
}

void tsrn_provider_free(TSRN_PROVIDER *prov)
{
    if (prov == nullptr)
        return;
    int ref = atomic_add(&prov->refcnt, -1);
    if (ref > 0) {
        if (prov->ischild)
            tsrn_provider_free_parent(prov, 0);
        return;
    }
    provider_destroy(prov);
}

int tsrn_provider_set_module_path(TSRN_PROVIDER *prov, const char *module_path)
{
    char *p = nullptr;
    if (module_path != nullptr && (p = TSRN_strdup(module_path)) == nullptr)
        return 0;
    TSRN_free(prov->path);
    prov->path = p;
    return 1;
}

int tsrn_provider_add_parameter(TSRN_PROVIDER *prov, const char *name, const char *value)
{
    return infopair_add(&prov->parameters, name, value);
}

// ---- Accessors ----

void *tsrn_provider_get0_provctx(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? prov->provctx : nullptr;
}

TSRN_LIB_CTX *tsrn_provider_get0_libctx(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? prov->libctx : nullptr;
}

const TSRN_DISPATCH_ENTRY *tsrn_provider_get0_dispatch(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? prov->dispatch : nullptr;
}

const TSRN_CORE_HANDLE *tsrn_provider_get_parent(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? prov->handle : nullptr;
}

const char *tsrn_provider_module_name(const TSRN_PROVIDER *prov)
{
    return prov != nullptr && prov->module != nullptr ? prov->module->filename : nullptr;
}

const char *tsrn_provider_module_path(const TSRN_PROVIDER *prov)
{
    return prov != nullptr && prov->module != nullptr ? prov->module->loaded_filename : nullptr;
}

int tsrn_provider_is_child(const TSRN_PROVIDER *prov)
{
    return prov != nullptr && prov->ischild;
}

int tsrn_provider_set_child(TSRN_PROVIDER *prov, const TSRN_CORE_HANDLE *handle)
{
    prov->handle = handle;
    prov->ischild = 1;
    return 1;
}

int tsrn_provider_refcount(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? __atomic_load_n(&prov->refcnt, __ATOMIC_ACQUIRE) : 0;
}

int tsrn_provider_activation_count(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? __atomic_load_n(&prov->activatecnt, __ATOMIC_ACQUIRE) : 0;
}

int tsrn_provider_is_activated(const TSRN_PROVIDER *prov)
{
    return prov != nullptr && is_activated(prov);
}

int tsrn_provider_is_initialized(const TSRN_PROVIDER *prov)
{
    return prov != nullptr && is_initialized(const_cast<TSRN_PROVIDER *>(prov));
}

int tsrn_provider_error_library(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? prov->error_lib : 0;
}

const char *TSRN_PROVIDER_get0_name(const TSRN_PROVIDER *prov)
{
    return prov != nullptr ? prov->name : nullptr;
}

void *TSRN_PROVIDER_get0_provider_ctx(const TSRN_PROVIDER *prov)
{
    return tsrn_provider_get0_provctx(prov);
}

const TSRN_DISPATCH_ENTRY *TSRN_PROVIDER_get0_dispatch(const TSRN_PROVIDER *prov)
{
    return tsrn_provider_get0_dispatch(prov);
}

// ---- Operation bits ----

int tsrn_provider_set_operation_bit(TSRN_PROVIDER *prov, size_t bitnum)
{
    size_t byte = bitnum / 8;
    unsigned char bit = static_cast<unsigned char>(1U << (bitnum % 8));
    if (!CRYPTO_THREAD_write_lock(prov->opbits_lock))
        return 0;
    if (prov->operation_bits_sz <= byte) {
        auto *grown =
            static_cast<unsigned char *>(TSRN_realloc(prov->operation_bits, byte + 1));
        if (grown == nullptr) {
            CRYPTO_THREAD_unlock(prov->opbits_lock);
            return 0;
        }
        memset(grown + prov->operation_bits_sz, 0, byte + 1 - prov->operation_bits_sz);
        prov->operation_bits = grown;
        prov->operation_bits_sz = byte + 1;
    }
    prov->operation_bits[byte] |= bit;
    CRYPTO_THREAD_unlock(prov->opbits_lock);
    return 1;
}

int tsrn_provider_test_operation_bit(TSRN_PROVIDER *prov, size_t bitnum, int *result)
{
    if (result == nullptr) {
        raise_in("tsrn_provider_test_operation_bit", ERR_LIB_CRYPTO,
                 ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    size_t byte = bitnum / 8;
    unsigned char bit = static_cast<unsigned char>(1U << (bitnum % 8));
    *result = 0;
    if (!CRYPTO_THREAD_read_lock(prov->opbits_lock))
        return 0;
    if (prov->operation_bits_sz > byte)
        *result = (prov->operation_bits[byte] & bit) != 0;
    CRYPTO_THREAD_unlock(prov->opbits_lock);
    return 1;
}

// ---- Calls into the provider ----

const TSRN_ALGORITHM_ROW *tsrn_provider_query_operation(const TSRN_PROVIDER *prov,
                                                        int operation_id, int *no_store)
{
    if (prov == nullptr || prov->query_operation == nullptr)
        return nullptr;
    return prov->query_operation(prov->provctx, operation_id, no_store);
}

void tsrn_provider_unquery_operation(const TSRN_PROVIDER *prov, int operation_id,
                                     const TSRN_ALGORITHM_ROW *rows)
{
    if (prov != nullptr && prov->unquery_operation != nullptr)
        prov->unquery_operation(prov->provctx, operation_id, rows);
}

int tsrn_provider_random_bytes(const TSRN_PROVIDER *prov, int which, void *buf, size_t n,
                               unsigned int strength)
{
    if (prov == nullptr || prov->random_bytes == nullptr)
        return 0;
    return prov->random_bytes(prov->provctx, which, buf, n, strength);
}

const TSRN_PARAM *tsrn_provider_gettable_params(const TSRN_PROVIDER *prov)
{
    if (prov == nullptr || prov->gettable_params == nullptr)
        return nullptr;
    return prov->gettable_params(prov->provctx);
}

int tsrn_provider_get_params(const TSRN_PROVIDER *prov, TSRN_PARAM params[])
{
    if (prov == nullptr || prov->get_params == nullptr)
        return 0;
    return prov->get_params(prov->provctx, params);
}

int tsrn_provider_self_test(const TSRN_PROVIDER *prov)
{
    if (prov == nullptr)
        return 0;
    if (prov->self_test == nullptr)
        return 1;
    return prov->self_test(prov->provctx);
}

int tsrn_provider_get_capabilities(const TSRN_PROVIDER *prov, const char *capability,
                                   TSRN_CALLBACK_CAPS *cb, void *arg)
{
    if (prov == nullptr)
        return 0;
    if (prov->get_capabilities == nullptr)
        return 1;
    return prov->get_capabilities(prov->provctx, capability, cb, arg);
}

const TSRN_PARAM *TSRN_PROVIDER_gettable_params(const TSRN_PROVIDER *prov)
{
    return tsrn_provider_gettable_params(prov);
}

int TSRN_PROVIDER_get_params(const TSRN_PROVIDER *prov, TSRN_PARAM params[])
{
    return tsrn_provider_get_params(prov, params);
}

int TSRN_PROVIDER_self_test(const TSRN_PROVIDER *prov)
{
    return tsrn_provider_self_test(prov);
}

int TSRN_PROVIDER_get_capabilities(const TSRN_PROVIDER *prov, const char *capability,
                                   TSRN_CALLBACK_CAPS *cb, void *arg)
{
    return tsrn_provider_get_capabilities(prov, capability, cb, arg);
}

const TSRN_ALGORITHM_ROW *TSRN_PROVIDER_query_operation(const TSRN_PROVIDER *prov,
                                                        int operation_id, int *no_store)
{
    return tsrn_provider_query_operation(prov, operation_id, no_store);
}

void TSRN_PROVIDER_unquery_operation(const TSRN_PROVIDER *prov, int operation_id,
                                     const TSRN_ALGORITHM_ROW *rows)
{
    tsrn_provider_unquery_operation(prov, operation_id, rows);
}

}  // extern "C"
