// The store-URI lookup: certificates and CRLs from URIs opened through the
// store front end. Adding a URI only checks that it opens; queries load
// what each URI yields (asking the loader to restrict itself to the
// subject when it can), following container names one level deep.
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/store.h>
#include <tessarn/x509.h>
#include <tessarn/x509_vfy.h>

#include "x509_local.h"

namespace {

struct UriEntry {
    char *uri;
    TSRN_LIB_CTX *libctx;  // borrowed
    char *propq;
};

void uri_entry_free(void *p)
{
    auto *e = static_cast<UriEntry *>(p);
    if (e == nullptr)
        return;
    TSRN_free(e->uri);
    TSRN_free(e->propq);
    TSRN_free(e);
}

TSRN_STORE_CTX *open_entry(const UriEntry *e)
{
    return TSRN_STORE_open_ex(e->uri, e->libctx, e->propq, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
}

// Adds a loaded certificate or CRL to the lookup's store; other items are
// passed over. 1, or 0 when an add fails.
int add_item(X509_LOOKUP *lu, const TSRN_STORE_INFO *info)
{
    switch (TSRN_STORE_INFO_get_type(info)) {
    case TSRN_STORE_INFO_CERT:
        return X509_STORE_add_cert(lu->store_ctx, TSRN_STORE_INFO_get0_CERT(info));
    case TSRN_STORE_INFO_CRL:
        return X509_STORE_add_crl(lu->store_ctx, TSRN_STORE_INFO_get0_CRL(info));
    default:
        return 1;
    }
}

// Loads every item of an open store into the lookup's store, following
// name items (containers) depth levels down (none with depth below 0).
// 1, or 0 when an add fails.
int load_items(X509_LOOKUP *lu, TSRN_STORE_CTX *ctx, const UriEntry *e,
               const TSRN_STORE_SEARCH *criterion, int depth);

int cache_objects(X509_LOOKUP *lu, const UriEntry *e, const TSRN_STORE_SEARCH *criterion,
                  int depth)
{
    TSRN_STORE_CTX *ctx = open_entry(e);
    if (ctx == nullptr)
        return 0;
    // Loaders that cannot search still load everything.
    if (criterion != nullptr) {
        ERR_set_mark();
        TSRN_STORE_find(ctx, criterion);
        ERR_pop_to_mark();
    }
    const int ok = load_items(lu, ctx, e, criterion, depth);
    TSRN_STORE_close(ctx);
    return ok;
}

int load_items(X509_LOOKUP *lu, TSRN_STORE_CTX *ctx, const UriEntry *e,
               const TSRN_STORE_SEARCH *criterion, int depth)
{
    int ok = 1;
    for (;;) {
        TSRN_STORE_INFO *info = TSRN_STORE_load(ctx);
        if (info == nullptr)
            break;
        if (TSRN_STORE_INFO_get_type(info) == TSRN_STORE_INFO_NAME) {
            if (depth > 0) {
                UriEntry sub = {const_cast<char *>(TSRN_STORE_INFO_get0_NAME(info)), e->libctx,
                                e->propq};
                ok = cache_objects(lu, &sub, criterion, depth - 1);
            }
        } else {
            ok = add_item(lu, info);
        }
        TSRN_STORE_INFO_free(info);
        if (!ok)
            break;
    }
    return ok;
}

void by_store_free(X509_LOOKUP *lu)
{
    TESSARN_sk_pop_free(static_cast<TESSARN_STACK *>(lu->method_data), uri_entry_free);
    lu->method_data = nullptr;
}

int by_store_ctrl_ex(X509_LOOKUP *lu, int cmd, const char *argp, long, char **,
                     TSRN_LIB_CTX *libctx, const char *propq)
{
    switch (cmd) {
    case X509_L_ADD_STORE: {
        if (argp == nullptr)
            return 1;
        auto *e = static_cast<UriEntry *>(TSRN_zalloc(sizeof(UriEntry)));
        if (e == nullptr)
            return 0;
        e->uri = TSRN_strdup(argp);
        e->libctx = libctx;
        if (propq != nullptr)
            e->propq = TSRN_strdup(propq);
        TSRN_STORE_CTX *ctx = nullptr;
        if (e->uri == nullptr || (propq != nullptr && e->propq == nullptr)
            || (ctx = open_entry(e)) == nullptr) {
            uri_entry_free(e);
            return 0;
        }
        // Opening only checks the URI.
        TSRN_STORE_close(ctx);
        auto *uris = static_cast<TESSARN_STACK *>(lu->method_data);
        if (uris == nullptr) {
            if ((uris = TESSARN_sk_new_null()) == nullptr) {
                uri_entry_free(e);
                return 0;
            }
            lu->method_data = uris;
        }
        if (!TESSARN_sk_push(uris, e)) {
            uri_entry_free(e);
            return 0;
        }
        return 1;
    }
    case X509_L_LOAD_STORE: {
        UriEntry e = {const_cast<char *>(argp), libctx, const_cast<char *>(propq)};
        if (argp == nullptr)
            return 0;
        TSRN_STORE_CTX *ctx = open_entry(&e);
        if (ctx == nullptr)
            return 0;
        // Name items are passed over here.
        const int ok = load_items(lu, ctx, &e, nullptr, -1);
        TSRN_STORE_close(ctx);
        return ok;
    }
    default:
        return 0;
    }
}

int by_store_ctrl(X509_LOOKUP *lu, int cmd, const char *argp, long argl, char **retp)
{
    return by_store_ctrl_ex(lu, cmd, argp, argl, retp, nullptr, nullptr);
}

int by_store_subject(X509_LOOKUP *lu, int type, const X509_NAME *name, X509_OBJECT *ret)
{
    if (type != X509_LU_X509 && type != X509_LU_CRL)
        return 0;
    TSRN_STORE_SEARCH *criterion = TSRN_STORE_SEARCH_by_name(const_cast<X509_NAME *>(name));
    auto *uris = static_cast<TESSARN_STACK *>(lu->method_data);
    int ok = 0;
    for (int i = 0; !ok && i < TESSARN_sk_num(uris); i++)
        ok = cache_objects(lu, static_cast<const UriEntry *>(TESSARN_sk_value(uris, i)),
                           criterion, 1);
    TSRN_STORE_SEARCH_free(criterion);
    if (!ok)
        return 0;
    X509_STORE *store = lu->store_ctx;
    if (!CRYPTO_THREAD_read_lock(store->lock))
        return 0;
    X509_OBJECT *tmp = tsrn_x509_store_find_locked(store, type, name);
    X509_STORE_unlock(store);
    if (tmp == nullptr)
        return 0;
    // The store keeps the reference; the caller takes its own.
    ret->type = tmp->type;
    ret->data.ptr = tmp->data.ptr;
    return 1;
}

const X509_LOOKUP_METHOD kStoreMethod = {
    "Load certificates and CRLs from TSRN_STORE URIs",
    nullptr,  // new item
    by_store_free,
    nullptr,  // init
    nullptr,  // shutdown
    by_store_ctrl,
    by_store_subject,
    nullptr,  // get by issuer and serial
    nullptr,  // get by fingerprint
    nullptr,  // get by alias
    nullptr,  // get by subject with context
    by_store_ctrl_ex,
};

}  // namespace

extern "C" const X509_LOOKUP_METHOD *X509_LOOKUP_store(void)
{
    return &kStoreMethod;
}
