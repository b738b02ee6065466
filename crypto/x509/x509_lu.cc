// The certificate store: objects indexed by name (a hash table from a
// name's canonical encoding to a sorted list of the objects bearing it),
// the registered lookup methods and the by-name queries. The store lock
// guards the index and the lists; it is released before lookups run,
// because they call back into the store to add what they load. Additions
// hold it exclusively and keep every list sorted, so that queries, which
// never change a list, take it only for reading.
#include <string.h>

#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/x509.h>
#include <tessarn/x509_vfy.h>

#include "crypto/x509_cert.h"
#include "crypto/x509_crl.h"
#include "crypto/x509_name.h"
#include "x509_local.h"
#include "internal/refcount.h"

namespace {

// The name is borrowed from the certificate or CRL. Objects of another type, such as a fresh
// X509_LU_NONE wrapper, give null, and store_add refuses them for that reason.
const X509_NAME *object_name(const X509_OBJECT *o)
{
    switch (o->type) {
    case X509_LU_X509:
        return X509_get_subject_name(o->data.x509);
    case X509_LU_CRL:
        return X509_CRL_get_issuer(o->data.crl);
    default:
        return nullptr;
    }
}

// Sorts by type first, then by name within a type. Zero means same type and equal under the name
// comparison, not same content: two different certificates for one subject compare equal, and
// X509_OBJECT_retrieve_match has to tell them apart. The store creates its object lists with this
// comparator, so the sort in store_add and the search in find_first follow one order.
int object_cmp(const X509_OBJECT *const *a, const X509_OBJECT *const *b)
{
    const int d = (*a)->type - (*b)->type;
    if (d != 0)
        return d;
    switch ((*a)->type) {
    case X509_LU_X509:
        return X509_subject_name_cmp((*a)->data.x509, (*b)->data.x509);
    case X509_LU_CRL:
        return X509_CRL_cmp((*a)->data.crl, (*b)->data.crl);
    default:
        return 0;
    }
}

// Drops the reference held on the certificate or CRL but leaves the wrapper allocated, so that the
// set1 functions and X509_STORE_CTX_get_by_subject can refill it.
void object_release(X509_OBJECT *o)
{
    if (o == nullptr)
        return;
    if (o->type == X509_LU_X509)
        X509_free(o->data.x509);
    else if (o->type == X509_LU_CRL)
        X509_CRL_free(o->data.crl);
    // Without this reset, a second release of the same wrapper would drop a reference it no longer
    // holds.
    o->type = X509_LU_NONE;
    o->data.ptr = nullptr;
}

// Installed as the table's free function in X509_STORE_new. An index entry owns its list, the list
// owns its wrappers, and each wrapper owns one reference to its certificate or CRL, so all three
// levels go here.
void name_list_free(TSRN_HT_RECORD *rec)
{
    sk_X509_OBJECT_pop_free(static_cast<STACK_OF(X509_OBJECT) *>(rec->value), X509_OBJECT_free);
}

// A non-null key pointer for the empty name: the table compares key bytes.
const unsigned char kEmptyKey[1] = {0};

// The index key of a name: its canonical encoding (current after refresh).
bool name_key(const X509_NAME *name, TSRN_HT_KEY *key)
{
    // On false the key has not been set, so callers must not pass it to the table.
    if (name == nullptr || !tsrn_x509_name_refresh(name))
        return false;
    if (name->canon_enc == nullptr || name->canon_enclen == 0)
        tsrn_ht_key_set(key, kEmptyKey, 0);
    else
        tsrn_ht_key_set(key, name->canon_enc, static_cast<size_t>(name->canon_enclen));
    return true;
}

// Index of the first object of type and name in a sorted list, with the
// number of equal ones; -1 when there is none.
int find_first(STACK_OF(X509_OBJECT) *h, int type, const X509_NAME *name, int *pnmatch)
{
    // The search needs an object to compare with, so a blank certificate or CRL is built on the
    // stack with nothing but the name filled in. That is enough because object_cmp looks at the
    // type and name, not at the content. The probe borrows the name and holds no reference, so it
    // must never go through object_release.
    X509 x509_probe{};
    X509_CRL crl_probe;
    X509_OBJECT probe;
    probe.type = type;
    switch (type) {
    case X509_LU_X509:
        x509_probe.cert_info.subject = const_cast<X509_NAME *>(name);
        probe.data.x509 = &x509_probe;
        break;
    case X509_LU_CRL:
        memset(&crl_probe, 0, sizeof(crl_probe));
        crl_probe.crl.issuer = const_cast<X509_NAME *>(name);
        probe.data.crl = &crl_probe;
        break;
    default:
        // This return leaves *pnmatch unwritten, which is one reason why callers start their count
        // at 0.
        return -1;
    }
    return sk_X509_OBJECT_find_all(h, &probe, pnmatch);
}

// Adds a wrapped object (its reference taken by the caller); frees the
// wrapper when it is not stored. 1 or 0.
int store_add(X509_STORE *store, X509_OBJECT *obj)
{
    // From here on the wrapper belongs to this function, whatever the result: it ends up in a list
    // or is freed. A caller must not touch it after the call.
    const X509_NAME *name = object_name(obj);
    if (name == nullptr || !CRYPTO_THREAD_write_lock(store->lock)) {
        X509_OBJECT_free(obj);
        return 0;
    }
    // Two results are tracked because a duplicate is a success that stores nothing. Adding the
    // same certificate twice leaves stored false and ok true the second time: the new wrapper is
    // freed, the store keeps its first one, and the result is 1.
    bool stored = false;
    bool ok = false;
    if (store->name_index != nullptr) {
        STACK_OF(X509_OBJECT) *list = tsrn_x509_store_list(store, name);
        if (list != nullptr) {
            // The check and the push happen under one exclusive lock, so two threads adding the
            // same certificate cannot both find it absent.
            if (X509_OBJECT_retrieve_match(list, obj) != nullptr) {
                ok = true;
            } else if (sk_X509_OBJECT_push(list, obj) > 0) {
                // Kept sorted, so that the objects of one type are adjacent.
                sk_X509_OBJECT_sort(list);
                stored = ok = true;
            }
        } else {
            // No list for this name yet: one is made holding just this object, which needs no
            // sorting, and the index takes it over on insertion. If the key could not be made for
            // the look-up above, it is tried again here, and another failure ends in the error
            // result.
            TSRN_HT_KEY key;
            STACK_OF(X509_OBJECT) *nl = nullptr;
            if (name_key(name, &key) && (nl = sk_X509_OBJECT_new(object_cmp)) != nullptr
                && sk_X509_OBJECT_push(nl, obj) > 0) {
                TSRN_HT_VALUE v = {nl, 0};
                if (tsrn_hashtable_insert(store->name_index, &key, &v, nullptr) == 1) {
                    stored = ok = true;
                } else {
                    // Frees the list but not its element. The wrapper is still released below
                    // because stored is false; freeing it here too would release it twice.
                    sk_X509_OBJECT_free(nl);
                }
            } else {
                sk_X509_OBJECT_free(nl);
            }
        }
    } else if (X509_OBJECT_retrieve_match(store->objects, obj) != nullptr) {
        ok = true;
    } else if (sk_X509_OBJECT_push(store->objects, obj) > 0) {
        // The flat list mixes names as well as types, so sorting is what brings the objects of one
        // name next to each other for find_first.
        sk_X509_OBJECT_sort(store->objects);
        stored = ok = true;
    }
    // Unlocking comes before the wrapper is freed, so dropping what may be the last reference to a
    // certificate does not happen inside the lock.
    CRYPTO_THREAD_unlock(store->lock);
    if (!stored)
        X509_OBJECT_free(obj);
    return ok ? 1 : 0;
}

// Wraps a certificate or CRL with a reference of its own and adds it.
template <typename T>
int add_wrapped(X509_STORE *store, T *x, int (*set1)(X509_OBJECT *, T *))
{
    // A null certificate or CRL takes the same error path as a failed allocation. The caller keeps
    // its own reference in all cases, since set1 takes a separate one for the wrapper.
    X509_OBJECT *obj = x != nullptr ? X509_OBJECT_new() : nullptr;
    if (obj == nullptr || !set1(obj, x)) {
        // If set1 failed, the wrapper is still of type X509_LU_NONE, so this frees the wrapper
        // alone and leaves the caller's object as it was.
        X509_OBJECT_free(obj);
        ERR_raise(ERR_LIB_X509, ERR_R_X509_LIB);
        return 0;
    }
    // store_add frees the wrapper (and its reference) when it is not kept.
    if (!store_add(store, obj)) {
        ERR_raise(ERR_LIB_X509, ERR_R_X509_LIB);
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

// ---- Objects ----

X509_OBJECT *X509_OBJECT_new(void)
{
    auto *o = static_cast<X509_OBJECT *>(TSRN_zalloc(sizeof(X509_OBJECT)));
    if (o != nullptr)
        o->type = X509_LU_NONE;
    return o;
}

void X509_OBJECT_free(X509_OBJECT *a)
{
    if (a == nullptr)
        return;
    object_release(a);
    TSRN_free(a);
}

// Unlike the two get0 functions below, this one needs a non-null object.
int X509_OBJECT_get_type(const X509_OBJECT *a)
{
    return a->type;
}

// Gives a borrowed pointer, or null for a null wrapper or one of another type. Take a reference
// before keeping the result longer than the wrapper.
X509 *X509_OBJECT_get0_X509(const X509_OBJECT *a)
{
    return a != nullptr && a->type == X509_LU_X509 ? a->data.x509 : nullptr;
}

X509_CRL *X509_OBJECT_get0_X509_CRL(const X509_OBJECT *a)
{
    return a != nullptr && a->type == X509_LU_CRL ? a->data.crl : nullptr;
}

int X509_OBJECT_set1_X509(X509_OBJECT *a, X509 *obj)
{
    // The new reference is taken before the old content is released. If the wrapper held the last
    // reference to this same certificate, the opposite order would destroy it before it could be
    // stored again. On failure the wrapper keeps what it had.
    if (a == nullptr || !X509_up_ref(obj))
        return 0;
    object_release(a);
    a->type = X509_LU_X509;
    a->data.x509 = obj;
    return 1;
}

int X509_OBJECT_set1_X509_CRL(X509_OBJECT *a, X509_CRL *obj)
{
    // Same order as for certificates: reference first, then release, so setting the CRL already
    // held works.
    if (a == nullptr || !X509_CRL_up_ref(obj))
        return 0;
    object_release(a);
    a->type = X509_LU_CRL;
    a->data.crl = obj;
    return 1;
}

// The result still belongs to the list. For a list of a store, hold the store lock during the
// call, as for tsrn_x509_store_list.
X509_OBJECT *X509_OBJECT_retrieve_by_subject(STACK_OF(X509_OBJECT) *h, int type,
                                             const X509_NAME *name)
{
    const int idx = find_first(h, type, name, nullptr);
    return idx < 0 ? nullptr : sk_X509_OBJECT_value(h, idx);
}

X509_OBJECT *X509_OBJECT_retrieve_match(STACK_OF(X509_OBJECT) *h, X509_OBJECT *x)
{
    // Finds an entry of the same type and name, then walks forward through its neighbours
    // comparing whole certificates or CRLs. With subjects A, B, B and a search for the second B,
    // the walk starts at index 1, fails the content comparison there and returns index 2.
    const int idx = sk_X509_OBJECT_find(h, x);
    if (idx < 0)
        return nullptr;
    // Other types carry no content to compare, so equality under object_cmp is enough.
    if (x->type != X509_LU_X509 && x->type != X509_LU_CRL)
        return sk_X509_OBJECT_value(h, idx);
    for (int i = idx; i < sk_X509_OBJECT_num(h); i++) {
        X509_OBJECT *o = sk_X509_OBJECT_value(h, i);
        // The list is sorted, so the first entry that differs in type or name ends the run of
        // candidates.
        if (object_cmp(const_cast<const X509_OBJECT *const *>(&o),
                       const_cast<const X509_OBJECT *const *>(&x))
            != 0)
            return nullptr;
        if (x->type == X509_LU_X509 ? X509_cmp(o->data.x509, x->data.x509) == 0
                                    : X509_CRL_match(o->data.crl, x->data.crl) == 0)
            return o;
    }
    return nullptr;
}

// ---- Lookups ----

int X509_LOOKUP_ctrl(X509_LOOKUP *ctx, int cmd, const char *argc, long argl, char **ret)
{
    return X509_LOOKUP_ctrl_ex(ctx, cmd, argc, argl, ret, nullptr, nullptr);
}

int X509_LOOKUP_ctrl_ex(X509_LOOKUP *ctx, int cmd, const char *argc, long argl, char **ret,
                        TSRN_LIB_CTX *libctx, const char *propq)
{
    // A lookup without a method gives -1, and a method with neither control hook gives 1, so an
    // unsupported command counts as done. The extended hook is preferred; the plain one cannot
    // receive the library context or property query, which are dropped for it.
    if (ctx->method == nullptr)
        return -1;
    if (ctx->method->ctrl_ex != nullptr)
        return ctx->method->ctrl_ex(ctx, cmd, argc, argl, ret, libctx, propq);
    if (ctx->method->ctrl != nullptr)
        return ctx->method->ctrl(ctx, cmd, argc, argl, ret);
    return 1;
}

int X509_LOOKUP_set_method_data(X509_LOOKUP *ctx, void *data)
{
    // Stores just the pointer. Nothing in the store frees this data, so a method that allocates it
    // must release it in its own free hook.
    ctx->method_data = data;
    return 1;
}

void *X509_LOOKUP_get_method_data(const X509_LOOKUP *ctx)
{
    return ctx->method_data;
}

// Null while the method's new_item hook runs, because X509_STORE_add_lookup sets the store after
// that hook has succeeded.
X509_STORE *X509_LOOKUP_get_store(const X509_LOOKUP *ctx)
{
    return ctx->store_ctx;
}

// ---- The store ----

X509_STORE *X509_STORE_new(void)
{
    // The zeroed memory matters for the error path, which may run with some members not yet
    // created and must then see null pointers.
    auto *s = static_cast<X509_STORE *>(TSRN_zalloc(sizeof(X509_STORE)));
    if (s == nullptr)
        return nullptr;
    TSRN_HT_CONFIG conf = {};
    conf.ht_free_fn = name_list_free;
    conf.init_neighborhoods = 8;
    conf.collision_check = 1;
    // The table's own lock-free reading is turned off because the store's lock already guards the
    // index.
    conf.lockless_reads = 0;
    conf.no_rcu = 1;
    // The flat list is created too, but store_add puts objects into the index whenever there is
    // one, so the list stays empty in a store built here.
    if ((s->name_index = tsrn_hashtable_new(&conf)) == nullptr
        || (s->objects = sk_X509_OBJECT_new(object_cmp)) == nullptr
        || (s->get_cert_methods = sk_X509_LOOKUP_new_null()) == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        goto err;
    }
    if ((s->param = X509_VERIFY_PARAM_new()) == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_X509_LIB);
        goto err;
    }
    s->cache = 1;
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_X509_STORE, s, &s->ex_data)) {
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        goto err;
    }
    if ((s->lock = CRYPTO_THREAD_lock_new()) == nullptr) {
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        // The ex_data is released at this point because the shared error path below does not cover
        // it. A new step that can fail after CRYPTO_init_ex_data must do the same.
        CRYPTO_release_ex_data(CRYPTO_EX_INDEX_X509_STORE, s, &s->ex_data);
        goto err;
    }
    s->references = 1;
    return s;
err:
    X509_VERIFY_PARAM_free(s->param);
    sk_X509_LOOKUP_free(s->get_cert_methods);
    sk_X509_OBJECT_free(s->objects);
    tsrn_hashtable_free(s->name_index);
    TSRN_free(s);
    return nullptr;
}

void X509_STORE_free(X509_STORE *store)
{
    if (store == nullptr)
        return;
    // Callers that are not the last owner stop here; the rest runs once, when the count reaches
    // zero.
    if (tsrn_ref_down(&store->references) > 0)
        return;
    // Lookups go first, while the index, parameters and lock still exist, since their hooks can
    // reach the store through the borrowed store_ctx. Shutdown comes before free, and the lookup's
    // own memory last.
    for (int i = 0; i < sk_X509_LOOKUP_num(store->get_cert_methods); i++) {
        X509_LOOKUP *lu = sk_X509_LOOKUP_value(store->get_cert_methods, i);
        if (lu->method != nullptr && lu->method->shutdown != nullptr)
            lu->method->shutdown(lu);
        if (lu->method != nullptr && lu->method->free != nullptr)
            lu->method->free(lu);
        TSRN_free(lu);
    }
    sk_X509_LOOKUP_free(store->get_cert_methods);
    sk_X509_OBJECT_pop_free(store->objects, X509_OBJECT_free);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_X509_STORE, store, &store->ex_data);
    X509_VERIFY_PARAM_free(store->param);
    CRYPTO_THREAD_lock_free(store->lock);
    tsrn_hashtable_free(store->name_index);
    TSRN_free(store);
}

int X509_STORE_up_ref(X509_STORE *store)
{
    // The caller must already own a reference, so the new count is at least 2. A count of 1 would
    // mean the store had no owner left, and is reported as failure.
    return tsrn_ref_up(&store->references) > 1;
}

// Takes the lock exclusively. Adding objects and the by-name queries take the same lock
// themselves, so do not call them while holding it.
int X509_STORE_lock(X509_STORE *store)
{
    return CRYPTO_THREAD_write_lock(store->lock);
}

// Also ends a shared hold: X509_STORE_CTX_get1_certs and X509_STORE_CTX_get1_crls use it after
// taking the lock for reading.
int X509_STORE_unlock(X509_STORE *store)
{
    return CRYPTO_THREAD_unlock(store->lock);
}

// The store takes its own reference and the caller keeps its one. Adding a certificate the store
// already holds returns 1.
int X509_STORE_add_cert(X509_STORE *store, X509 *x)
{
    return add_wrapped(store, x, X509_OBJECT_set1_X509);
}

int X509_STORE_add_crl(X509_STORE *store, X509_CRL *x)
{
    return add_wrapped(store, x, X509_OBJECT_set1_X509_CRL);
}

X509_LOOKUP *X509_STORE_add_lookup(X509_STORE *store, const X509_LOOKUP_METHOD *m)
{
    // A store has one lookup per method, matched by the method's address. Repeated calls return
    // the existing lookup, so loading several files or directories collects them in one place. The
    // store owns the result.
    for (int i = 0; i < sk_X509_LOOKUP_num(store->get_cert_methods); i++) {
        X509_LOOKUP *lu = sk_X509_LOOKUP_value(store->get_cert_methods, i);
        if (lu->method == m)
            return lu;
    }
    auto *lu = static_cast<X509_LOOKUP *>(TSRN_zalloc(sizeof(X509_LOOKUP)));
    if (lu == nullptr)
        return nullptr;
    lu->method = m;
    if (m->new_item != nullptr && !m->new_item(lu)) {
        // The method's free hook is not called here because its new_item failed; after a failed
        // push below, it is.
        TSRN_free(lu);
        ERR_raise(ERR_LIB_X509, ERR_R_X509_LIB);
        return nullptr;
    }
    lu->store_ctx = store;
    if (sk_X509_LOOKUP_push(store->get_cert_methods, lu) <= 0) {
        ERR_raise(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        if (m->free != nullptr)
            m->free(lu);
        TSRN_free(lu);
        return nullptr;
    }
    return lu;
}

// Borrowed: the parameters are freed together with the store.
X509_VERIFY_PARAM *X509_STORE_get0_param(const X509_STORE *store)
{
    return store->param;
}

int X509_STORE_set1_param(X509_STORE *store, const X509_VERIFY_PARAM *pm)
{
    return X509_VERIFY_PARAM_set1(store->param, pm);
}

int X509_STORE_set_flags(X509_STORE *store, unsigned long flags)
{
    return X509_VERIFY_PARAM_set_flags(store->param, flags);
}

int X509_STORE_set_depth(X509_STORE *store, int depth)
{
    X509_VERIFY_PARAM_set_depth(store->param, depth);
    return 1;
}

int X509_STORE_set_purpose(X509_STORE *store, int purpose)
{
    return X509_VERIFY_PARAM_set_purpose(store->param, purpose);
}

int X509_STORE_set_trust(X509_STORE *store, int trust)
{
    return X509_VERIFY_PARAM_set_trust(store->param, trust);
}

int X509_STORE_set_ex_data(X509_STORE *store, int idx, void *data)
{
    return CRYPTO_set_ex_data(&store->ex_data, idx, data);
}

void *X509_STORE_get_ex_data(const X509_STORE *store, int idx)
{
    return CRYPTO_get_ex_data(&store->ex_data, idx);
}

int X509_STORE_load_file_ex(X509_STORE *store, const char *file, TSRN_LIB_CTX *libctx,
                            const char *propq)
{
    if (file == nullptr)
        return 0;
    X509_LOOKUP *lu = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    // A control result of -1 counts as failure as well as 0, hence the comparison with zero.
    return lu != nullptr
           && X509_LOOKUP_ctrl_ex(lu, X509_L_FILE_LOAD, file, X509_FILETYPE_PEM, nullptr, libctx,
                                  propq)
                  > 0;
}

int X509_STORE_load_file(X509_STORE *store, const char *file)
{
    return X509_STORE_load_file_ex(store, file, nullptr, nullptr);
}

int X509_STORE_load_path(X509_STORE *store, const char *path)
{
    if (path == nullptr)
        return 0;
    X509_LOOKUP *lu = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    return lu != nullptr
           && X509_LOOKUP_ctrl(lu, X509_L_ADD_DIR, path, X509_FILETYPE_PEM, nullptr) > 0;
}

int X509_STORE_load_store_ex(X509_STORE *store, const char *uri, TSRN_LIB_CTX *libctx,
                             const char *propq)
{
    if (uri == nullptr)
        return 0;
    X509_LOOKUP *lu = X509_STORE_add_lookup(store, X509_LOOKUP_store());
    return lu != nullptr
           && X509_LOOKUP_ctrl_ex(lu, X509_L_ADD_STORE, uri, 0, nullptr, libctx, propq) != 0;
}

int X509_STORE_load_store(X509_STORE *store, const char *uri)
{
    return X509_STORE_load_store_ex(store, uri, nullptr, nullptr);
}

// The default bundle file and directory list; missing defaults are not an
// error (the errors of the attempt are dropped).
int X509_STORE_set_default_paths_ex(X509_STORE *store, TSRN_LIB_CTX *libctx, const char *propq)
{
    X509_LOOKUP *lu = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    if (lu == nullptr)
        return 0;
    ERR_set_mark();
    // The result is ignored on purpose, and the null name with the default file type leaves the
    // choice of file to the lookup method.
    X509_LOOKUP_ctrl_ex(lu, X509_L_FILE_LOAD, nullptr, X509_FILETYPE_DEFAULT, nullptr, libctx,
                        propq);
    lu = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    if (lu == nullptr) {
        // Removes the mark but keeps the errors, because this failure is reported to the caller.
        // The normal path below drops them with the mark instead.
        ERR_clear_last_mark();
        return 0;
    }
    X509_LOOKUP_ctrl(lu, X509_L_ADD_DIR, nullptr, X509_FILETYPE_DEFAULT, nullptr);
    ERR_pop_to_mark();
    return 1;
}

int X509_STORE_set_default_paths(X509_STORE *store)
{
    return X509_STORE_set_default_paths_ex(store, nullptr, nullptr);
}

// ---- Queries ----

STACK_OF(X509_OBJECT) *tsrn_x509_store_list(X509_STORE *store, const X509_NAME *name)
{
    // Without an index the flat list is returned for any name, so callers must still search it by
    // name. With an index, null means either that no object has this name or that the key could
    // not be made.
    if (store->name_index == nullptr)
        return store->objects;
    TSRN_HT_KEY key;
    if (!name_key(name, &key))
        return nullptr;
    TSRN_HT_RECORD *rec = tsrn_hashtable_get(store->name_index, &key);
    return rec != nullptr ? static_cast<STACK_OF(X509_OBJECT) *>(rec->value) : nullptr;
}

X509_OBJECT *tsrn_x509_store_find_locked(X509_STORE *store, int type, const X509_NAME *name)
{
    STACK_OF(X509_OBJECT) *list = tsrn_x509_store_list(store, name);
    return list != nullptr ? X509_OBJECT_retrieve_by_subject(list, type, name) : nullptr;
}

// Returns 1 when an object is found, 0 when there is none and -1 on error. What the store holds is
// tried first, then the registered lookups in order of registration.
int X509_STORE_CTX_get_by_subject(const X509_STORE_CTX *vs, int type, const X509_NAME *name,
                                  X509_OBJECT *ret)
{
    X509_STORE *store = vs->store;
    if (store == nullptr)
        return 0;
    if (!CRYPTO_THREAD_read_lock(store->lock))
        return 0;
    X509_OBJECT *tmp = tsrn_x509_store_find_locked(store, type, name);
    // The lock has to go before the lookups run, since they add to the store under its exclusive
    // lock. The found wrapper stays valid because additions and sorting move pointers within a
    // list, not the wrappers, and nothing here takes an object out of a live store.
    CRYPTO_THREAD_unlock(store->lock);

    // Receives a lookup's answer. It borrows the object, so it is not released on the way out.
    X509_OBJECT stmp;
    stmp.type = X509_LU_NONE;
    stmp.data.ptr = nullptr;
    // CRLs are always asked for, so that new ones reach the store.
    if (tmp == nullptr || type == X509_LU_CRL) {
        // For a CRL already held, the lookups are a chance to get another one; if none answers,
        // tmp still points to the held CRL and that is returned.
        for (int i = 0; i < sk_X509_LOOKUP_num(store->get_cert_methods); i++) {
            X509_LOOKUP *lu = sk_X509_LOOKUP_value(store->get_cert_methods, i);
            if (lu->skip)
                continue;
            if (lu->method == nullptr)
                return -1;
            int j;
            if (lu->method->get_by_subject_ex != nullptr)
                j = lu->method->get_by_subject_ex(lu, type, name, &stmp, vs->libctx, vs->propq);
            else if (lu->method->get_by_subject != nullptr)
                j = lu->method->get_by_subject(lu, type, name, &stmp);
            else
                continue;
            if (j != 0) {
                tmp = &stmp;
                break;
            }
        }
        if (tmp == nullptr)
            return 0;
    }
    // With no place for a result, the call serves to make the lookups load objects into the store.
    // X509_STORE_CTX_get1_certs and X509_STORE_CTX_get1_crls use it this way and then read the
    // store's list.
    if (ret == nullptr)
        return 1;
    // The lookups hand out their object without a reference of its own.
    if (tmp->type == X509_LU_X509 ? !X509_up_ref(tmp->data.x509)
                                  : !X509_CRL_up_ref(tmp->data.crl))
        return -1;
    // The old content is released after the new reference is taken, so ret may already hold the
    // same object. It must be initialised, with type X509_LU_NONE if empty. The caller then owns
    // the reference in it.
    object_release(ret);
    ret->type = tmp->type;
    ret->data.ptr = tmp->data.ptr;
    return 1;
}

STACK_OF(X509) *X509_STORE_CTX_get1_certs(X509_STORE_CTX *ctx, const X509_NAME *name)
{
    X509_STORE *store = ctx->store;
    // An empty stack means that no certificate was found, while null means failure; callers must
    // keep the two apart.
    if (store == nullptr)
        return sk_X509_new_null();
    if (!CRYPTO_THREAD_read_lock(store->lock))
        return nullptr;
    int cnt = 0;
    STACK_OF(X509_OBJECT) *list = tsrn_x509_store_list(store, name);
    int idx = list != nullptr ? find_first(list, X509_LU_X509, name, &cnt) : -1;
    if (idx < 0) {
        // Not held yet: let the lookups load matching certificates.
        X509_STORE_unlock(store);
        const int i = X509_STORE_CTX_get_by_subject(ctx, X509_LU_X509, name, nullptr);
        if (i <= 0)
            return i < 0 ? nullptr : sk_X509_new_null();
        if (!CRYPTO_THREAD_read_lock(store->lock))
            return nullptr;
        // The search starts afresh, because the first one may have found no list at all and other
        // threads may have added objects while the lock was free.
        list = tsrn_x509_store_list(store, name);
        idx = list != nullptr ? find_first(list, X509_LU_X509, name, &cnt) : -1;
        if (idx < 0) {
            X509_STORE_unlock(store);
            return nullptr;
        }
    }
    // The matches are adjacent, so with idx 2 and cnt 3 the loop visits entries 2, 3 and 4. The
    // lock stays held until the loop ends because an addition could reorder the list. If the stack
    // cannot be allocated, the loop is skipped and null is returned after unlocking.
    STACK_OF(X509) *sk = sk_X509_new_null();
    for (int i = 0; sk != nullptr && i < cnt; i++, idx++) {
        X509 *x = nullptr;
        X509_OBJECT *o = sk_X509_OBJECT_value(list, idx);
        if (o->type == X509_LU_X509)
            x = o->data.x509;
        if (x == nullptr || X509_NAME_cmp(X509_get_subject_name(x), name) != 0)
            continue;
        // The stack gets references of its own, so the certificates outlive the lock, and the
        // caller must free the stack together with its elements.
        if (!X509_add_cert(sk, x, X509_ADD_FLAG_UP_REF)) {
            X509_STORE_unlock(store);
            TSRN_STACK_OF_X509_free(sk);
            return nullptr;
        }
    }
    X509_STORE_unlock(store);
    return sk;
}

STACK_OF(X509_CRL) *X509_STORE_CTX_get1_crls(const X509_STORE_CTX *ctx, const X509_NAME *name)
{
    X509_STORE *store = ctx->store;
    // Runs before the list is read, even if CRLs of this issuer are already held, so that newly
    // loaded ones are in the store when it is searched below.
    const int i = X509_STORE_CTX_get_by_subject(ctx, X509_LU_CRL, name, nullptr);
    if (i < 0)
        return nullptr;
    STACK_OF(X509_CRL) *sk = sk_X509_CRL_new_null();
    // Without a store the query above gives 0, so this returns an empty stack before the lock is
    // used.
    if (sk == nullptr || i == 0 || store == nullptr)
        return sk;
    if (!CRYPTO_THREAD_read_lock(store->lock)) {
        sk_X509_CRL_free(sk);
        return nullptr;
    }
    int cnt = 0;
    STACK_OF(X509_OBJECT) *list = tsrn_x509_store_list(store, name);
    int idx = list != nullptr ? find_first(list, X509_LU_CRL, name, &cnt) : -1;
    // If the lookups answered but the store holds no CRL of this issuer, idx is -1 and the result
    // is an empty stack, where the certificate version returns null.
    for (int j = 0; idx >= 0 && j < cnt; j++, idx++) {
        X509_OBJECT *o = sk_X509_OBJECT_value(list, idx);
        if (o->type != X509_LU_CRL || X509_NAME_cmp(X509_CRL_get_issuer(o->data.crl), name) != 0)
            continue;
        if (!X509_CRL_up_ref(o->data.crl)) {
            X509_STORE_unlock(store);
            sk_X509_CRL_pop_free(sk, X509_CRL_free);
            return nullptr;
        }
        if (sk_X509_CRL_push(sk, o->data.crl) <= 0) {
            // The reference just taken is not in the stack yet, so it is dropped by itself;
            // freeing the stack then releases those pushed earlier.
            X509_CRL_free(o->data.crl);
            X509_STORE_unlock(store);
            sk_X509_CRL_pop_free(sk, X509_CRL_free);
            return nullptr;
        }
    }
    X509_STORE_unlock(store);
    return sk;
}

}  // extern "C"
