// The store front end: picks a loader for the URI's scheme, drives it and
// hands out its results one by one; search criteria; the process-wide
// registry of loaders that are not provider algorithms.
#include <string.h>

#include "internal/provider.h"
#include "internal/str.h"
#include "store_local.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/lhash.h"
#include "tessarn/param_build.h"
#include "tessarn/params.h"
#include "tessarn/params_util.h"
#include "tessarn/str.h"
#include "tessarn/x509.h"

namespace {

// Opens a store by URI, reads its objects one at a time and narrows the results by search
// criteria. TSRN_STORE_open_ex tries candidate schemes, looking first in a process-wide registry
// and then fetching a loader from a provider, and keeps the opened loader in a context. Whether
// fetched_loader is set decides from then on which family of loader functions is called. The order
// of calls is open, optionally find, then load until eof, then close; find is refused once loading
// has begun. Registry access is serialised by one lock, while a context has no lock of its own.
constexpr size_t kSchemeBuf = 256;

// ---- The legacy loader registry ----

CRYPTO_ONCE g_registry_once = 0;
// Created once by make_registry_lock; if that fails it stays null, and with_registry reports the
// failure on each call.
CRYPTO_RWLOCK *g_registry_lock = nullptr;
// Created on first use, under the write lock.
TESSARN_LHASH *g_registry = nullptr;

void make_registry_lock(void)
{
    g_registry_lock = CRYPTO_THREAD_lock_new();
}

unsigned int loader_hash(const void *v)
{
    return TESSARN_LH_string_hash(static_cast<const TSRN_STORE_LOADER *>(v)->scheme);
}

// Compares schemes byte for byte, so registry lookups are case-sensitive. It has to agree with
// loader_hash, which hashes the same string.
int loader_cmp(const void *a, const void *b)
{
    return strcmp(static_cast<const TSRN_STORE_LOADER *>(a)->scheme,
                  static_cast<const TSRN_STORE_LOADER *>(b)->scheme);
}

// Runs fn with the registry locked for writing and created; 0 on failure.
template <typename Fn>
int with_registry(Fn fn)
{
    if (!CRYPTO_THREAD_run_once(&g_registry_once, make_registry_lock)
        || g_registry_lock == nullptr) {
        ERR_raise(ERR_LIB_TSRN_STORE, ERR_R_CRYPTO_LIB);
        return 0;
    }
    // Lookups take the write lock as well, because any call may be the one that creates the table.
    if (!CRYPTO_THREAD_write_lock(g_registry_lock))
        return 0;
    if (g_registry == nullptr)
        g_registry = TESSARN_LH_new(loader_hash, loader_cmp);
    int ok = 0;
    if (g_registry == nullptr)
        ERR_raise(ERR_LIB_TSRN_STORE, ERR_R_INTERNAL_ERROR);
    else
        ok = fn();
    // fn must not call back into with_registry, since the lock is held until here.
    CRYPTO_THREAD_unlock(g_registry_lock);
    return ok;
}

// ---- Opening ----

int loader_set_params(const TSRN_STORE_LOADER *loader, TSRN_STORE_LOADER_CTX *lctx,
                      const TSRN_PARAM params[], const char *propq)
{
    // Callers must make sure p_set_ctx_params is not null whenever params or propq is given, as it
    // is called without a check.
    if (params != nullptr && !loader->p_set_ctx_params(lctx, params))
        return 0;
    // A property query already present in params wins; propq is sent only when params carries
    // none.
    if (propq != nullptr
        && (params == nullptr
            || TSRN_PARAM_locate_const(params, TSRN_STORE_PARAM_PROPERTIES) == nullptr)) {
        TSRN_PARAM p[] = {TSRN_PARAM_construct_utf8_string(TSRN_STORE_PARAM_PROPERTIES,
                                                           const_cast<char *>(propq), 0),
                          TSRN_PARAM_construct_end()};
        if (!loader->p_set_ctx_params(lctx, p))
            return 0;
    }
    return 1;
}

// Provider loaders close through p_close and registered ones through closefn. A loader with
// neither counts as closed successfully.
int close_loader(const TSRN_STORE_LOADER *loader, TSRN_STORE_LOADER_CTX *lctx)
{
    if (loader->p_close != nullptr)
        return loader->p_close(lctx);
    return loader->closefn != nullptr ? loader->closefn(lctx) : 1;
}

}  // namespace

// The registry keeps the pointer it is given, so the loader and its scheme string must stay valid
// until it is unregistered.
int tsrn_store_register_loader_int(TSRN_STORE_LOADER *loader)
{
    if (loader == nullptr || loader->scheme == nullptr) {
        ERR_raise(ERR_LIB_TSRN_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    return with_registry([&] {
        // Insertion reports trouble through the table's error state, not its return value, hence
        // the separate check below.
        TESSARN_LH_insert(g_registry, loader);
        return TESSARN_LH_error(g_registry) == 0;
    });
}

// Hands back the removed loader without freeing it, or null if the scheme was unknown or the
// registry could not be used.
TSRN_STORE_LOADER *tsrn_store_unregister_loader_int(const char *scheme)
{
    // A temporary loader with only scheme filled in is enough as a key, since hashing and
    // comparing read nothing else.
    TSRN_STORE_LOADER key{};
    key.scheme = scheme;
    TSRN_STORE_LOADER *found = nullptr;
    with_registry([&] {
        found = static_cast<TSRN_STORE_LOADER *>(TESSARN_LH_delete(g_registry, &key));
        if (found == nullptr)
            ERR_raise_data(ERR_LIB_TSRN_STORE, TSRN_STORE_R_UNREGISTERED_SCHEME, "scheme=%s",
                           scheme);
        return found != nullptr;
    });
    return found;
}

// The returned pointer is used after the lock is released, so the loader must not be unregistered
// and freed while a store still uses it.
const TSRN_STORE_LOADER *tsrn_store_get0_loader_int(const char *scheme)
{
    TSRN_STORE_LOADER key{};
    key.scheme = scheme;
    const TSRN_STORE_LOADER *found = nullptr;
    with_registry([&] {
        found = static_cast<const TSRN_STORE_LOADER *>(TESSARN_LH_retrieve(g_registry, &key));
        if (found == nullptr)
            ERR_raise_data(ERR_LIB_TSRN_STORE, TSRN_STORE_R_UNREGISTERED_SCHEME, "scheme=%s",
                           scheme);
        return found != nullptr;
    });
    return found;
}

// Frees the results still waiting and sets the pointer to null, which makes TSRN_STORE_eof and
// TSRN_STORE_load turn to the loader again. The loop ends at the first null popped, so the cache
// must not contain null entries.
void tsrn_store_cache_free(TSRN_STORE_CTX *ctx)
{
    if (ctx->cached_info == nullptr)
        return;
    void *info;
    while ((info = TESSARN_sk_pop(ctx->cached_info)) != nullptr)
        TSRN_STORE_INFO_free(static_cast<TSRN_STORE_INFO *>(info));
    TESSARN_sk_free(ctx->cached_info);
    ctx->cached_info = nullptr;
}

extern "C" {

TSRN_STORE_CTX *TSRN_STORE_open_ex(const char *uri, TSRN_LIB_CTX *libctx, const char *propq,
                                   const UI_METHOD *ui_method, void *ui_data,
                                   const TSRN_PARAM params[],
                                   TSRN_STORE_post_process_info_fn post_process,
                                   void *post_process_data)
{
    if (uri == nullptr) {
        ERR_raise(ERR_LIB_TSRN_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // Scheme candidates: "file" first; a scheme before ":" second, or alone
    // when "//" follows it.
    const char *schemes[2] = {"file", nullptr};
    size_t nschemes = 1;
    char buf[kSchemeBuf];
    // The copy is cut off at 255 characters, so a colon further along does not count as the end of
    // a scheme.
    TESSARN_strlcpy(buf, uri, sizeof(buf));
    char *colon = strchr(buf, ':');
    if (colon != nullptr) {
        *colon = '\0';
        if (TESSARN_ascii_casecmp(buf, "file") != 0) {
            if (colon[1] == '/' && colon[2] == '/')
                nschemes = 0;
            schemes[nschemes++] = buf;
        }
    }

    tsrn_passphrase_data pwdata;
    memset(&pwdata, 0, sizeof(pwdata));
    // These are declared ahead of the first goto because C++ does not allow a jump past an
    // initialisation into the variable's scope. Their null values tell the cleanup at err what has
    // been acquired so far.
    const TSRN_STORE_LOADER *loader = nullptr;
    TSRN_STORE_LOADER *fetched = nullptr;
    TSRN_STORE_LOADER_CTX *lctx = nullptr;
    char *propcopy = nullptr;
    TSRN_STORE_CTX *ctx = nullptr;

    // Errors raised from here on are dropped if a candidate opens and kept if the whole call
    // fails.
    ERR_set_mark();
    if (ui_method != nullptr
        && (!tsrn_pw_set_ui_method(&pwdata, ui_method, ui_data)
            || !tsrn_pw_enable_passphrase_caching(&pwdata))) {
        ERR_raise(ERR_LIB_TSRN_STORE, ERR_R_CRYPTO_LIB);
        goto err;
    }
    for (size_t i = 0; i < nschemes && lctx == nullptr; i++) {
        const char *scheme = schemes[i];
        // An inner mark hides the unregistered-scheme error of the lookup, since a miss there
        // merely means that a provider is asked next.
        ERR_set_mark();
        loader = tsrn_store_get0_loader_int(scheme);
        ERR_pop_to_mark();
        // A registered loader takes precedence: if it fails to open the URI, no provider is tried
        // for that scheme and the loop moves on to the next candidate.
        if (loader != nullptr) {
            if (loader->open_ex != nullptr)
                lctx = loader->open_ex(loader, uri, libctx, propq, ui_method, ui_data);
            else if (loader->open != nullptr)
                lctx = loader->open(loader, uri, ui_method, ui_data);
            continue;
        }
        fetched = TSRN_STORE_LOADER_fetch(libctx, scheme, propq);
        if (fetched != nullptr) {
            void *provctx = tsrn_provider_get0_provctx(fetched->prov);
            void *p = nullptr;
            if (fetched->p_open_ex != nullptr) {
                p = fetched->p_open_ex(provctx, uri, params, tsrn_pw_passphrase_callback_dec,
                                       &pwdata);
            } else if (fetched->p_open != nullptr) {
                // This form of open takes neither params nor propq, so they are set in a second
                // step. If there is something to set and the loader cannot take it, the open
                // counts as failed and the loader context is closed again.
                p = fetched->p_open(provctx, uri);
                if (p != nullptr && (fetched->p_set_ctx_params != nullptr || params != nullptr
                                     || propq != nullptr)) {
                    if (fetched->p_set_ctx_params == nullptr
                        || !loader_set_params(fetched, static_cast<TSRN_STORE_LOADER_CTX *>(p),
                                              params, propq)) {
                        fetched->p_close(p);
                        p = nullptr;
                    }
                }
            }
            lctx = static_cast<TSRN_STORE_LOADER_CTX *>(p);
            if (lctx == nullptr) {
                // Released and set to null so the next candidate starts afresh and the cleanup at
                // err does not free it a second time.
                TSRN_STORE_LOADER_free(fetched);
                fetched = nullptr;
            } else {
                loader = fetched;
            }
        }
        // A passphrase cached during this attempt is dropped so that it does not carry over to the
        // next candidate.
        tsrn_pw_clear_passphrase_cache(&pwdata);
    }
    if (lctx == nullptr)
        goto err;
    // From here on a loader is open, so a failure has to go through err, which closes it.
    if (propq != nullptr && (propcopy = TSRN_strdup(propq)) == nullptr)
        goto err;
    ctx = static_cast<TSRN_STORE_CTX *>(TSRN_zalloc(sizeof(*ctx)));
    if (ctx == nullptr)
        goto err;
    // For a fetched loader, loader and fetched_loader are the same pointer; for a registered one,
    // fetched_loader stays null, and the functions below test that to choose between the two
    // interfaces.
    ctx->loader = loader;
    ctx->fetched_loader = fetched;
    ctx->loader_ctx = lctx;
    ctx->post_process = post_process;
    ctx->post_process_data = post_process_data;
    ctx->properties = propcopy;
    // A plain struct copy hands whatever pwdata holds over to the context, so the local one must
    // not be cleared on this path; TSRN_STORE_close does it later.
    ctx->pwdata = pwdata;
    ERR_pop_to_mark();
    return ctx;

err:
    // Removes the mark but keeps the errors, so the caller can see why the candidates failed.
    ERR_clear_last_mark();
    if (lctx != nullptr && loader != nullptr)
        close_loader(loader, lctx);
    TSRN_STORE_LOADER_free(fetched);
    TSRN_free(propcopy);
    tsrn_pw_clear_passphrase_data(&pwdata);
    return nullptr;
}

TSRN_STORE_CTX *TSRN_STORE_open(const char *uri, const UI_METHOD *ui_method, void *ui_data,
                                TSRN_STORE_post_process_info_fn post_process,
                                void *post_process_data)
{
    return TSRN_STORE_open_ex(uri, nullptr, nullptr, ui_method, ui_data, nullptr, post_process,
                              post_process_data);
}

// Not a pure query: it frees a cache that has run empty. Results still in the cache mean the store
// is not at its end, whatever the loader would say.
int TSRN_STORE_eof(TSRN_STORE_CTX *ctx)
{
    if (ctx->cached_info != nullptr && TESSARN_sk_num(ctx->cached_info) == 0)
        tsrn_store_cache_free(ctx);
    if (ctx->cached_info != nullptr)
        return 0;
    if (ctx->fetched_loader != nullptr)
        return ctx->loader->p_eof(ctx->loader_ctx);
    return ctx->loader->eof(ctx->loader_ctx);
}

// For a fetched loader this is the outcome of the latest p_load call, as results served from the
// cache leave the flag alone. A registered loader is asked directly.
int TSRN_STORE_error(TSRN_STORE_CTX *ctx)
{
    if (ctx->fetched_loader != nullptr)
        return ctx->error_flag;
    return ctx->loader->error(ctx->loader_ctx);
}

// Returns the next result, which the caller then owns. Null can mean the end, an error or a load
// that produced nothing, so callers should check TSRN_STORE_eof and TSRN_STORE_error before giving
// up.
TSRN_STORE_INFO *TSRN_STORE_load(TSRN_STORE_CTX *ctx)
{
    TSRN_STORE_INFO *v = nullptr;
    // Set even if nothing gets loaded, and not reset in this function; from now on TSRN_STORE_find
    // refuses to run.
    ctx->loading = 1;
    for (;;) {
        if (TSRN_STORE_eof(ctx))
            return nullptr;
        // The eof check has just removed an empty cache, so there is at least one entry here.
        // Taking it from the front keeps the stored order.
        if (ctx->cached_info != nullptr) {
            v = static_cast<TSRN_STORE_INFO *>(TESSARN_sk_shift(ctx->cached_info));
        } else if (ctx->fetched_loader != nullptr) {
            // The callback receives data, which gives it the context and a place for the result in
            // data.v.
            tsrn_load_result_data_st data{nullptr, ctx};
            ctx->error_flag = 0;
            if (!ctx->loader->p_load(ctx->loader_ctx, tsrn_store_handle_load_result, &data,
                                     tsrn_pw_passphrase_callback_dec, &ctx->pwdata)) {
                ctx->error_flag = 1;
                // A result may have been delivered before the loader reported failure; it is freed
                // here because the caller will not get it.
                TSRN_STORE_INFO_free(data.v);
                return nullptr;
            }
            v = data.v;
        } else {
            v = ctx->loader->load(ctx->loader_ctx, nullptr, nullptr);
        }
        if (ctx->post_process != nullptr && v != nullptr) {
            // The hook takes over v and may return a replacement. Null means the item is to be
            // skipped, so the loop fetches the next one and does not report an end.
            v = ctx->post_process(v, ctx->post_process_data);
            if (v == nullptr)
                continue;
        }
        break;
    }
    tsrn_pw_clear_passphrase_cache(&ctx->pwdata);
    return v;
}

// Has to be called before the first TSRN_STORE_load. A registered loader receives the search
// object as it is; for a fetched one the criteria are translated into parameters.
int TSRN_STORE_find(TSRN_STORE_CTX *ctx, const TSRN_STORE_SEARCH *search)
{
    if (ctx->loading) {
        ERR_raise(ERR_LIB_TSRN_STORE, TSRN_STORE_R_LOADING_STARTED);
        return 0;
    }
    if (search == nullptr) {
        ERR_raise(ERR_LIB_TSRN_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (ctx->fetched_loader == nullptr) {
        if (ctx->loader->find == nullptr) {
            ERR_raise(ERR_LIB_TSRN_STORE, TSRN_STORE_R_UNSUPPORTED_OPERATION);
            return 0;
        }
        return ctx->loader->find(ctx->loader_ctx, search);
    }
    if (ctx->loader->p_set_ctx_params == nullptr) {
        ERR_raise(ERR_LIB_TSRN_STORE, TSRN_STORE_R_UNSUPPORTED_OPERATION);
        return 0;
    }
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    if (bld == nullptr) {
        ERR_raise(ERR_LIB_TSRN_STORE, ERR_R_CRYPTO_LIB);
        return 0;
    }
    unsigned char *der = nullptr;
    int derlen = 0;
    BIGNUM *serial = nullptr;
    TSRN_PARAM *params = nullptr;
    int ok = 0;
    // Each case chains its steps with &&, so the first failure leaves ok at 0 and skips the rest.
    // An unknown type also ends with 0 and never reaches the loader.
    switch (search->search_type) {
    case TSRN_STORE_SEARCH_BY_NAME:
        // Since der starts out null, i2d_X509_NAME allocates the buffer itself; it is released at
        // the end of the function.
        ok = (derlen = i2d_X509_NAME(search->name, &der)) > 0
             && TSRN_PARAM_BLD_push_octet_string(bld, TSRN_STORE_PARAM_SUBJECT, der,
                                                 static_cast<size_t>(derlen));
        break;
    case TSRN_STORE_SEARCH_BY_ISSUER_SERIAL:
        ok = (derlen = i2d_X509_NAME(search->name, &der)) > 0
             && (serial = ASN1_INTEGER_to_BN(search->serial, nullptr)) != nullptr
             && TSRN_PARAM_BLD_push_octet_string(bld, TSRN_STORE_PARAM_ISSUER, der,
                                                 static_cast<size_t>(derlen))
             && TSRN_PARAM_BLD_push_BN(bld, TSRN_STORE_PARAM_SERIAL, serial);
        break;
    case TSRN_STORE_SEARCH_BY_KEY_FINGERPRINT:
        ok = TSRN_PARAM_BLD_push_utf8_string(bld, TSRN_STORE_PARAM_DIGEST,
                                             EVP_MD_get0_name(search->digest), 0)
             && TSRN_PARAM_BLD_push_octet_string(bld, TSRN_STORE_PARAM_FINGERPRINT,
                                                 search->string, search->stringlength);
        break;
    case TSRN_STORE_SEARCH_BY_ALIAS:
        ok = TSRN_PARAM_BLD_push_utf8_string(
            bld, TSRN_STORE_PARAM_ALIAS, reinterpret_cast<const char *>(search->string),
            search->stringlength);
        break;
    default:
        break;
    }
    if (ok && (params = TSRN_PARAM_BLD_to_param(bld)) == nullptr)
        ok = 0;
    if (ok)
        ok = ctx->loader->p_set_ctx_params(ctx->loader_ctx, params);
    // Success and failure both end here. der and serial are kept until after the loader call
    // because the builder was given their storage.
    TSRN_PARAM_free(params);
    TSRN_PARAM_BLD_free(bld);
    TSRN_free(der);
    BN_release(serial);
    return ok;
}

// Returns the loader's own close result, but the context is freed whatever that is and must not be
// used again. Closing null succeeds.
int TSRN_STORE_close(TSRN_STORE_CTX *ctx)
{
    if (ctx == nullptr)
        return 1;
    // Has to come first: for a fetched loader, the close function belongs to the object that is
    // released further down.
    int ret = close_loader(ctx->loader, ctx->loader_ctx);
    tsrn_store_cache_free(ctx);
    TSRN_STORE_LOADER_free(ctx->fetched_loader);
    TSRN_free(ctx->properties);
    tsrn_pw_clear_passphrase_data(&ctx->pwdata);
    TSRN_free(ctx);
    return ret;
}

// ---- Search criteria ----

TSRN_STORE_SEARCH *TSRN_STORE_SEARCH_by_name(X509_NAME *name)
{
    // The search object stores just the pointer, so name must stay valid for as long as the search
    // is used; the other constructors borrow their arguments in the same way. Fields that are not
    // set remain zero.
    auto *s = static_cast<TSRN_STORE_SEARCH *>(TSRN_zalloc(sizeof(TSRN_STORE_SEARCH)));
    if (s == nullptr)
        return nullptr;
    s->search_type = TSRN_STORE_SEARCH_BY_NAME;
    s->name = name;
    return s;
}

TSRN_STORE_SEARCH *TSRN_STORE_SEARCH_by_issuer_serial(X509_NAME *name,
                                                      const ASN1_INTEGER *serial)
{
    auto *s = static_cast<TSRN_STORE_SEARCH *>(TSRN_zalloc(sizeof(TSRN_STORE_SEARCH)));
    if (s == nullptr)
        return nullptr;
    s->search_type = TSRN_STORE_SEARCH_BY_ISSUER_SERIAL;
    s->name = name;
    s->serial = serial;
    return s;
}

TSRN_STORE_SEARCH *TSRN_STORE_SEARCH_by_key_fingerprint(const EVP_MD *digest,
                                                        const unsigned char *bytes, size_t len)
{
    auto *s = static_cast<TSRN_STORE_SEARCH *>(TSRN_zalloc(sizeof(TSRN_STORE_SEARCH)));
    if (s == nullptr)
        return nullptr;
    s->search_type = TSRN_STORE_SEARCH_BY_KEY_FINGERPRINT;
    s->digest = digest;
    s->string = bytes;
    // The length is kept because a fingerprint is binary and may contain zero bytes.
    s->stringlength = len;
    return s;
}

TSRN_STORE_SEARCH *TSRN_STORE_SEARCH_by_alias(const char *alias)
{
    auto *s = static_cast<TSRN_STORE_SEARCH *>(TSRN_zalloc(sizeof(TSRN_STORE_SEARCH)));
    if (s == nullptr)
        return nullptr;
    s->search_type = TSRN_STORE_SEARCH_BY_ALIAS;
    s->string = reinterpret_cast<const unsigned char *>(alias);
    // Counts the characters without the terminator; a null alias is accepted here and gets length
    // 0.
    s->stringlength = alias != nullptr ? strlen(alias) : 0;
    return s;
}

// Frees only the search object itself. Names, serials, digests and strings remain with the caller
// who passed them in.
void TSRN_STORE_SEARCH_free(TSRN_STORE_SEARCH *search)
{
    TSRN_free(search);
}

int TSRN_STORE_SEARCH_get_type(const TSRN_STORE_SEARCH *search)
{
    return search->search_type;
}

}  // extern "C"
