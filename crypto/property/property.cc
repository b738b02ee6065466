// Method store and query cache.
//
// A store keeps, per method id, the implementations that providers offered
// (provider, parsed property definition, opaque method) in four shards
// chosen by the low two bits of the id. In front of it sits a query cache:
// lock-free singly linked buckets of (id, provider, query text) -> method
// entries. Nothing that a reader can reach is freed before the store goes:
// dropping a provider only flags its implementations, deleting a cache
// entry only flags it, and unlinked entries wait on a retired list.
#include <string.h>

#include "internal/core.h"
#include "internal/libctx.h"
#include "internal/libctx_slots.h"
#include "internal/property.h"
#include "internal/sparse_array.h"
#include "tessarn/crypto.h"
#include "tessarn/stack.h"

namespace {

// Picks a method for an id by matching a property query against the definitions that providers
// registered, and remembers answers. tsrn_method_store_add fills a shard's algorithm list and
// tsrn_method_store_fetch scans it; fetch neither reads nor fills the query cache, so the caller
// joins the two. The algorithm lists are guarded by the shard lock, while cache lookups and
// inserts take no lock and rely on atomic links. Adding to a known id or dropping a provider flags
// the cached answers for that id, and flagged entries are then unlinked under the shard's write
// lock.
constexpr int kNumShards = 4;
constexpr int kNumBuckets = 8;

struct Implementation {
    int removed;
    const TSRN_PROVIDER *provider;
    const TSRN_PROPERTY_LIST *properties; // owned by the definition cache
    void *method;
    int (*up_ref)(void *);
    void (*destruct)(void *);
};

struct Shard;

struct QueryEntry {
    // Left unchanged when the entry is unlinked, so a reader standing on a retired entry can still
    // walk on to the rest of the bucket. That is why the retired list has a link of its own.
    QueryEntry *next;         // bucket link, atomic
    QueryEntry *retired_next; // retired-list link (written under the table lock)
    Shard *shard;
    uint32_t nid;
    int deleted; // atomic
    const TSRN_PROVIDER *provider;
    const char *query;
    void *method;
    int (*up_ref)(void *);
    void (*destruct)(void *);
    char body[1];
};

struct Algorithm {
    int nid;
    TESSARN_STACK *impls; // of Implementation, in the order added
};

struct Shard {
    TSRN_SPARSE_ARRAY *algs;
    QueryEntry *cache[kNumBuckets];
    // Unlinked entries, still allocated because a lock-free reader may be looking at them;
    // tsrn_method_store_free releases them.
    QueryEntry *retired;
    CRYPTO_RWLOCK *lock;
};

}  // namespace

struct tsrn_method_store_st {
    TSRN_LIB_CTX *ctx;
    Shard shards[kNumShards];
    CRYPTO_RWLOCK *biglock;
};

namespace {

inline Shard *shard_of(TSRN_METHOD_STORE *store, uint32_t nid)
{
    return &store->shards[nid & (kNumShards - 1)];
}

inline QueryEntry **bucket_of(Shard *sh, uint32_t nid)
{
    // The two lowest bits already chose the shard, so the next three choose the bucket. Id 22 goes
    // to shard 22 & 3 = 2 and bucket 5 & 7 = 5; id 54 lands in the same place (13 & 7 = 5), so
    // walkers must compare nid as well.
    return &sh->cache[(nid >> 2) & (kNumBuckets - 1)];
}

inline QueryEntry *load_link(QueryEntry *const *p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

inline bool is_deleted(const QueryEntry *e)
{
    return __atomic_load_n(&e->deleted, __ATOMIC_ACQUIRE) != 0;
}

inline void mark_deleted(QueryEntry *e)
{
    __atomic_store_n(&e->deleted, 1, __ATOMIC_RELEASE);
}

void impl_free(Implementation *impl)
{
    if (impl == nullptr)
        return;
    if (impl->destruct != nullptr)
        impl->destruct(impl->method);
    TSRN_free(impl);
}

void alg_free(Algorithm *alg)
{
    if (alg == nullptr)
        return;
    int n = TESSARN_sk_num(alg->impls);
    for (int i = 0; i < n; i++)
        impl_free(static_cast<Implementation *>(TESSARN_sk_value(alg->impls, i)));
    TESSARN_sk_free(alg->impls);
    TSRN_free(alg);
}

void entry_free(QueryEntry *e)
{
    if (e->destruct != nullptr)
        e->destruct(e->method);
    TSRN_free(e);
}

// Flags every live cache entry of nid in the shard deleted.
void flag_cache_nid(Shard *sh, uint32_t nid)
{
    for (int b = 0; b < kNumBuckets; b++)
        for (QueryEntry *e = load_link(&sh->cache[b]); e != nullptr; e = load_link(&e->next))
            if (e->nid == nid && !is_deleted(e))
                mark_deleted(e);
}

// Unlinks every flagged entry of the shard's buckets onto the retired list.
// Runs under the shard's table lock, so it is the only unlinker; inserters
// only change bucket heads, which is why a failed swap restarts the bucket.
void retire_deleted(Shard *sh)
{
    for (int b = 0; b < kNumBuckets; b++) {
        QueryEntry **pp = &sh->cache[b];
        QueryEntry *cur;
        while ((cur = load_link(pp)) != nullptr) {
            if (!is_deleted(cur)) {
                pp = &cur->next;
                continue;
            }
            // After a successful swap pp stays put, since the link now holds next, which may be
            // flagged too. For A, B, C with A and B flagged, the head goes to B and then to C, and
            // pp moves on only at C.
            QueryEntry *next = load_link(&cur->next);
            QueryEntry *expected = cur;
            if (__atomic_compare_exchange_n(pp, &expected, next, false, __ATOMIC_ACQ_REL,
                                            __ATOMIC_ACQUIRE)) {
                cur->retired_next = sh->retired;
                sh->retired = cur;
            } else {
                pp = &sh->cache[b];
            }
        }
    }
}

struct DropArg {
    const TSRN_PROVIDER *prov;
    Shard *shard;
};

void drop_provider_leaf(uint64_t, void *value, void *arg)
{
    auto *alg = static_cast<Algorithm *>(value);
    auto *da = static_cast<DropArg *>(arg);
    bool any = false;
    for (int i = TESSARN_sk_num(alg->impls) - 1; i >= 0; i--) {
        auto *impl = static_cast<Implementation *>(TESSARN_sk_value(alg->impls, i));
        if (impl->provider == da->prov && !impl->removed) {
            impl->removed = 1;
            any = true;
        }
    }
    // The whole id is flagged, not just this provider's entries, because the entry with a null
    // provider may hold one of its methods.
    if (any)
        flag_cache_nid(da->shard, static_cast<uint32_t>(alg->nid));
}

void free_alg_leaf(uint64_t, void *value, void *)
{
    alg_free(static_cast<Algorithm *>(value));
}

struct CopyArg {
    TESSARN_STACK *copies; // of Algorithm (shallow implementation lists)
    bool failed;
};

void copy_alg_leaf(uint64_t, void *value, void *arg)
{
    auto *alg = static_cast<Algorithm *>(value);
    auto *ca = static_cast<CopyArg *>(arg);
    if (ca->failed)
        return;
    auto *copy = static_cast<Algorithm *>(TSRN_zalloc(sizeof(Algorithm)));
    if (copy == nullptr) {
        ca->failed = true;
        return;
    }
    copy->nid = alg->nid;
    copy->impls = TESSARN_sk_new_null();
    // The copy joins the list before its implementations are added, so the caller frees it even if
    // a later push fails.
    if (copy->impls == nullptr || TESSARN_sk_push(ca->copies, copy) <= 0) {
        TESSARN_sk_free(copy->impls);
        TSRN_free(copy);
        ca->failed = true;
        return;
    }
    int n = TESSARN_sk_num(alg->impls);
    for (int i = 0; i < n; i++) {
        auto *impl = static_cast<Implementation *>(TESSARN_sk_value(alg->impls, i));
        if (!impl->removed && TESSARN_sk_push(copy->impls, impl) <= 0) {
            ca->failed = true;
            return;
        }
    }
}

}  // namespace

extern "C" {

TSRN_METHOD_STORE *tsrn_method_store_new(TSRN_LIB_CTX *ctx)
{
    // Zeroed memory lets tsrn_method_store_free run on a half-built store: shards not reached yet
    // have null tables and empty buckets.
    auto *store = static_cast<TSRN_METHOD_STORE *>(TSRN_zalloc(sizeof(TSRN_METHOD_STORE)));
    if (store == nullptr)
        return nullptr;
    store->ctx = ctx;
    for (Shard &sh : store->shards) {
        sh.algs = tsrn_sparse_array_new();
        sh.lock = CRYPTO_THREAD_lock_new();
        if (sh.algs == nullptr || sh.lock == nullptr) {
            tsrn_method_store_free(store);
            return nullptr;
        }
    }
    store->biglock = CRYPTO_THREAD_lock_new();
    if (store->biglock == nullptr) {
        tsrn_method_store_free(store);
        return nullptr;
    }
    return store;
}

// No lock is taken and links are read plainly, so no other thread may still be using the store. An
// entry sits either in a bucket or on the retired list, never both, so each is destroyed once.
void tsrn_method_store_free(TSRN_METHOD_STORE *store)
{
    if (store == nullptr)
        return;
    for (Shard &sh : store->shards) {
        if (sh.algs != nullptr) {
            tsrn_sparse_array_doall_arg(sh.algs, free_alg_leaf, nullptr);
            tsrn_sparse_array_free(sh.algs);
        }
        for (QueryEntry *&head : sh.cache) {
            QueryEntry *e = head;
            while (e != nullptr) {
                QueryEntry *next = e->next;
                entry_free(e);
                e = next;
            }
            head = nullptr;
        }
        QueryEntry *e = sh.retired;
        while (e != nullptr) {
            QueryEntry *next = e->retired_next;
            entry_free(e);
            e = next;
        }
        CRYPTO_THREAD_lock_free(sh.lock);
    }
    CRYPTO_THREAD_lock_free(store->biglock);
    TSRN_free(store);
}

int tsrn_method_store_lock(TSRN_METHOD_STORE *store)
{
    return store != nullptr ? CRYPTO_THREAD_write_lock(store->biglock) : 0;
}

int tsrn_method_store_unlock(TSRN_METHOD_STORE *store)
{
    return store != nullptr ? CRYPTO_THREAD_unlock(store->biglock) : 0;
}

// Registers one implementation for nid, holding its own reference on the method until the store is
// freed. A call that repeats a live provider and definition text returns 0 and drops that
// reference; after the provider is dropped, the same registration is no longer a duplicate.
int tsrn_method_store_add(TSRN_METHOD_STORE *store, const TSRN_PROVIDER *prov, int nid,
                          const char *properties, void *method, int (*method_up_ref)(void *),
                          void (*method_destruct)(void *))
{
    if (nid <= 0 || method == nullptr || store == nullptr || prov == nullptr)
        return 0;
    if (properties == nullptr)
        properties = "";

    auto *impl = static_cast<Implementation *>(TSRN_zalloc(sizeof(Implementation)));
    if (impl == nullptr)
        return 0;
    impl->provider = prov;
    impl->method = method;
    impl->up_ref = method_up_ref;
    impl->destruct = method_destruct;
    // The reference is taken before the shard lock. If it fails, only the wrapper is freed,
    // because impl_free would run destruct for a reference that was never obtained.
    if (method_up_ref == nullptr || !method_up_ref(method)) {
        TSRN_free(impl);
        return 0;
    }

    Shard *sh = shard_of(store, static_cast<uint32_t>(nid));
    if (!CRYPTO_THREAD_write_lock(sh->lock)) {
        impl_free(impl);
        return 0;
    }
    auto *alg = static_cast<Algorithm *>(tsrn_sparse_array_get(sh->algs, nid));
    if (alg != nullptr) {
        // The newcomer may win queries whose answers are cached, so those answers are dropped;
        // later lookups miss and have to fetch again.
        flag_cache_nid(sh, static_cast<uint32_t>(nid));
        retire_deleted(sh);
    }

    // This takes the context lock while the shard lock is held, so code holding the context lock
    // must not take a shard lock. tsrn_method_store_fetch releases the context lock before it
    // locks the shard.
    TSRN_PROPERTY_LIST *defn = tsrn_property_defn_lookup(store->ctx, properties);
    if (defn == nullptr) {
        defn = tsrn_parse_property(store->ctx, properties);
        if (defn == nullptr)
            goto err;
        if (!tsrn_property_defn_store(store->ctx, properties, &defn)) {
            tsrn_property_list_free(defn);
            goto err;
        }
    }
    impl->properties = defn;

    if (alg == nullptr) {
        alg = static_cast<Algorithm *>(TSRN_zalloc(sizeof(Algorithm)));
        if (alg == nullptr)
            goto err;
        alg->nid = nid;
        alg->impls = TESSARN_sk_new_null();
        if (alg->impls == nullptr || !tsrn_sparse_array_set(sh->algs, nid, alg)) {
            TESSARN_sk_free(alg->impls);
            TSRN_free(alg);
            goto err;
        }
    }
    for (int i = 0; i < TESSARN_sk_num(alg->impls); i++) {
        auto *other = static_cast<Implementation *>(TESSARN_sk_value(alg->impls, i));
        // The definition cache returns one list per exact text, so comparing pointers is enough.
        // Definitions that differ only in spelling count as different.
        if (!other->removed && other->provider == prov && other->properties == defn)
            goto err; // duplicate
    }
    if (TESSARN_sk_push(alg->impls, impl) <= 0)
        goto err;
    CRYPTO_THREAD_unlock(sh->lock);
    return 1;

err:
    CRYPTO_THREAD_unlock(sh->lock);
    impl_free(impl);
    return 0;
}

// Chooses a live implementation of nid and writes its method out without taking a reference; the
// store's reference keeps it valid until the store is freed. prov_rw is both input and output: a
// non-null *prov_rw restricts the search to that provider, and on success it receives the
// winner's. On failure neither output is written.
int tsrn_method_store_fetch(TSRN_METHOD_STORE *store, int nid, const char *prop_query,
                            const TSRN_PROVIDER **prov_rw, void **method)
{
    if (nid <= 0 || method == nullptr || store == nullptr)
        return 0;
    if (tsrn_lib_ctx_is_default(store->ctx)
        && !TESSARN_init_crypto(TESSARN_INIT_CONFIG, nullptr))
        return 0;

    const TSRN_PROVIDER *want = prov_rw != nullptr ? *prov_rw : nullptr;

    // The caller's query, merged in front of the context's global query.
    // A query that does not parse selects nothing: dropping it would hand
    // out implementations the caller meant to exclude.
    TSRN_PROPERTY_LIST *pq = nullptr;
    const TSRN_PROPERTY_LIST *query = nullptr;
    if (prop_query != nullptr && (pq = tsrn_parse_query(store->ctx, prop_query, 0)) == nullptr)
        return 0;
    // The global query is read under the context lock, which is also taken
    // when it is replaced: the fetch works on its own merged copy.
    TSRN_GLOBAL_PROPERTIES *glob = tsrn_global_properties_get(store->ctx, 0);
    if (glob != nullptr && tsrn_lib_ctx_write_lock(store->ctx)) {
        if (glob->list != nullptr) {
            // With no query from the caller, the global list is merged with itself, which still
            // gives a separate list that can be used after unlocking.
            const TSRN_PROPERTY_LIST *first = pq != nullptr ? pq : glob->list;
            TSRN_PROPERTY_LIST *merged = tsrn_property_list_merge(first, glob->list);
            tsrn_lib_ctx_unlock(store->ctx);
            tsrn_property_list_free(pq);
            pq = merged;
            if (pq == nullptr)
                return 0;
        } else {
            tsrn_lib_ctx_unlock(store->ctx);
        }
    }
    query = pq;

    Shard *sh = shard_of(store, static_cast<uint32_t>(nid));
    if (!CRYPTO_THREAD_read_lock(sh->lock)) {
        tsrn_property_list_free(pq);
        return 0;
    }
    const Implementation *best = nullptr;
    auto *alg = static_cast<Algorithm *>(tsrn_sparse_array_get(sh->algs, nid));
    int n = alg != nullptr ? TESSARN_sk_num(alg->impls) : 0;
    if (query == nullptr) {
        for (int i = 0; i < n && best == nullptr; i++) {
            auto *impl = static_cast<Implementation *>(TESSARN_sk_value(alg->impls, i));
            if (!impl->removed && (want == nullptr || impl->provider == want))
                best = impl;
        }
    } else {
        bool optional = tsrn_property_list_has_optional(query) != 0;
        // Starting at -1 lets a score of 0 win, while negative scores are skipped as non-matches.
        // The strict comparison keeps the earlier one on a tie: scores 1, 3, 3 pick the second.
        int best_score = -1;
        for (int i = 0; i < n; i++) {
            auto *impl = static_cast<Implementation *>(TESSARN_sk_value(alg->impls, i));
            if (impl->removed || (want != nullptr && impl->provider != want))
                continue;
            int score = tsrn_property_query_score(query, impl->properties);
            if (score < 0)
                continue;
            if (!optional) {
                best = impl;
                break;
            }
            if (score > best_score) {
                best_score = score;
                best = impl;
            }
        }
    }
    int ret = 0;
    if (best != nullptr) {
        *method = best->method;
        if (prov_rw != nullptr)
            *prov_rw = best->provider;
        ret = 1;
    }
    CRYPTO_THREAD_unlock(sh->lock);
    tsrn_property_list_free(pq);
    return ret;
}

// Walks the bucket without a lock. A null prov matches just the entries that
// tsrn_method_store_cache_set stored under a null provider, not those of every provider. The
// method is returned without a new reference, and stays valid because neither flagging nor
// retiring an entry runs its destruct.
int tsrn_method_store_cache_get(TSRN_METHOD_STORE *store, TSRN_PROVIDER *prov, int nid,
                                const char *prop_query, void **method)
{
    if (nid <= 0 || store == nullptr || prop_query == nullptr)
        return 0;
    Shard *sh = shard_of(store, static_cast<uint32_t>(nid));
    for (QueryEntry *e = load_link(bucket_of(sh, static_cast<uint32_t>(nid))); e != nullptr;
         e = load_link(&e->next)) {
        if (e->nid == static_cast<uint32_t>(nid) && e->provider == prov && !is_deleted(e)
            && strcmp(e->query, prop_query) == 0) {
            *method = e->method;
            return 1;
        }
    }
    return 0;
}

namespace {

QueryEntry *find_live(Shard *sh, uint32_t nid, const TSRN_PROVIDER *prov, const char *q)
{
    for (QueryEntry *e = load_link(bucket_of(sh, nid)); e != nullptr; e = load_link(&e->next))
        if (e->nid == nid && e->provider == prov && !is_deleted(e) && strcmp(e->query, q) == 0)
            return e;
    return nullptr;
}

bool push_entry(Shard *sh, uint32_t nid, const TSRN_PROVIDER *prov, const char *q,
                void *method, int (*up_ref)(void *), void (*destruct)(void *))
{
    size_t qlen = strlen(q);
    auto *e = static_cast<QueryEntry *>(TSRN_zalloc(sizeof(QueryEntry) + qlen));
    if (e == nullptr)
        return false;
    memcpy(e->body, q, qlen + 1);
    e->query = e->body;
    e->shard = sh;
    e->nid = nid;
    e->provider = prov;
    e->method = method;
    e->up_ref = up_ref;
    e->destruct = destruct;
    // The entry must own its reference before it is published, because another thread can find it
    // as soon as the swap below succeeds.
    if (up_ref == nullptr || !up_ref(method)) {
        TSRN_free(e);
        return false;
    }
    QueryEntry **head = bucket_of(sh, nid);
    QueryEntry *old = load_link(head);
    do {
        // A failed swap reloads old with the current head, so next is set again on each try. The
        // relaxed store is enough: the release swap makes all fields, next included, visible to
        // readers that load the head with acquire.
        __atomic_store_n(&e->next, old, __ATOMIC_RELAXED);
    } while (!__atomic_compare_exchange_n(head, &old, e, true, __ATOMIC_RELEASE,
                                          __ATOMIC_ACQUIRE));
    return true;
}

}  // namespace

// Caches method for the provider and query, replacing the live entry if there is one; a null
// method just removes it. No lock is taken: the old entry is flagged and stays linked until an
// add, flush or provider drop retires it.
int tsrn_method_store_cache_set(TSRN_METHOD_STORE *store, TSRN_PROVIDER *prov, int nid,
                                const char *prop_query, void *method,
                                int (*method_up_ref)(void *), void (*method_destruct)(void *))
{
    if (nid <= 0 || store == nullptr || prop_query == nullptr || prov == nullptr)
        return 0;
    uint32_t id = static_cast<uint32_t>(nid);
    Shard *sh = shard_of(store, id);
    QueryEntry *old = find_live(sh, id, prov, prop_query);
    if (old != nullptr)
        mark_deleted(old);
    if (method == nullptr)
        return 1;
    if (!push_entry(sh, id, prov, prop_query, method, method_up_ref, method_destruct))
        return 0;
    // A lookup naming no provider needs an entry of its own. It is added just when no live one
    // exists, so such lookups keep returning the method cached there first until it is flagged. If
    // this push fails, the call returns 0 but the provider's entry remains cached.
    if (find_live(sh, id, nullptr, prop_query) == nullptr
        && !push_entry(sh, id, nullptr, prop_query, method, method_up_ref, method_destruct))
        return 0;
    return 1;
}

int tsrn_method_store_cache_flush_all(TSRN_METHOD_STORE *store)
{
    if (store == nullptr)
        return 0;
    for (Shard &sh : store->shards) {
        if (!CRYPTO_THREAD_write_lock(sh.lock))
            return 0;
        for (QueryEntry *&head : sh.cache)
            for (QueryEntry *e = load_link(&head); e != nullptr; e = load_link(&e->next))
                mark_deleted(e);
        retire_deleted(&sh);
        CRYPTO_THREAD_unlock(sh.lock);
    }
    return 1;
}

// Flags the provider's implementations instead of removing them, since methods already handed out
// and copies made by tsrn_method_store_do_all still point to them. prov is compared by address
// alone.
int tsrn_method_store_drop_provider(TSRN_METHOD_STORE *store, const TSRN_PROVIDER *prov)
{
    if (store == nullptr)
        return 0;
    for (Shard &sh : store->shards) {
        if (!CRYPTO_THREAD_write_lock(sh.lock))
            return 0;
        DropArg da{prov, &sh};
        tsrn_sparse_array_doall_arg(sh.algs, drop_provider_leaf, &da);
        retire_deleted(&sh);
        CRYPTO_THREAD_unlock(sh.lock);
    }
    return 1;
}

// Calls fn for each live implementation, one shard at a time, on a snapshot taken under the read
// lock. fn runs with that lock released, so it may call functions that lock the shard, such as
// tsrn_method_store_add. An implementation dropped meanwhile can still be visited.
void tsrn_method_store_do_all(TSRN_METHOD_STORE *store,
                              void (*fn)(int id, void *method, void *fnarg), void *fnarg)
{
    if (store == nullptr || fn == nullptr)
        return;
    for (Shard &sh : store->shards) {
        TESSARN_STACK *copies = TESSARN_sk_new_null();
        if (copies == nullptr)
            return;
        if (!CRYPTO_THREAD_read_lock(sh.lock)) {
            TESSARN_sk_free(copies);
            return;
        }
        CopyArg ca{copies, false};
        tsrn_sparse_array_doall_arg(sh.algs, copy_alg_leaf, &ca);
        CRYPTO_THREAD_unlock(sh.lock);
        int n = TESSARN_sk_num(copies);
        for (int i = 0; i < n; i++) {
            auto *alg = static_cast<Algorithm *>(TESSARN_sk_value(copies, i));
            int m = TESSARN_sk_num(alg->impls);
            for (int j = 0; j < m; j++)
                fn(alg->nid, static_cast<Implementation *>(TESSARN_sk_value(alg->impls, j))->method,
                   fnarg);
            // Only the copied list and its Algorithm are freed; the implementations belong to the
            // store.
            TESSARN_sk_free(alg->impls);
            TSRN_free(alg);
        }
        TESSARN_sk_free(copies);
        if (ca.failed)
            return;
    }
}

}  // extern "C"

extern "C" {

// Slot 0 of every library context: the high-level API's method store.
void *tsrn_ctx_slot_method_store_new(TSRN_LIB_CTX *ctx)
{
    return tsrn_method_store_new(ctx);
}

void tsrn_ctx_slot_method_store_free(void *obj)
{
    tsrn_method_store_free(static_cast<TSRN_METHOD_STORE *>(obj));
}

}  // extern "C"
