// The per-context cache of key-encoder set-ups. For each key manager and
// selection it keeps a frozen template context holding the encoders the
// set-up found, in the order it added them; a key encoder request then
// costs one look-up and a copy of those instances (each copy gets its own
// encoder contexts). A context's cache is emptied whenever its providers or
// its default property query change.
//
// The caches live in a process-wide registry keyed by the context's encoder
// method store: the context has no slot of its own for them, and the
// store's release (at context teardown, before the providers go) drops the
// context's cache with the references it holds.
#include <stdint.h>

#include "codec_local.h"
#include "crypto/evp_pkey.h"
#include "internal/core.h"
#include "internal/libctx.h"
#include "internal/provider.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/lhash.h"
#include "tessarn/libctx.h"
#include "tessarn/stack.h"

namespace {

struct EncoderCacheEntry {
    EVP_KEYMGMT *keymgmt;  // counted: its address stays unique while cached
    int selection;
    TSRN_ENCODER_CTX *template_ctx;
};

struct EncoderCache {
    const void *store;  // the registry key
    CRYPTO_RWLOCK *lock;
    TESSARN_LHASH *hashtable;
    uint64_t generation;  // under the lock: one more at each flush
};

void cache_free(EncoderCache *cache);

void entry_free(void *p)
{
    auto *e = static_cast<EncoderCacheEntry *>(p);
    if (e == nullptr)
        return;
    TSRN_ENCODER_CTX_free(e->template_ctx);
    EVP_KEYMGMT_free(e->keymgmt);
    TSRN_free(e);
}

uint32_t entry_hash(const void *p)
{
    auto *e = static_cast<const EncoderCacheEntry *>(p);
    auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(e->keymgmt));
    a = (a >> 4) * 0x9e3779b97f4a7c15ULL;
    return static_cast<uint32_t>(a >> 32) ^ static_cast<uint32_t>(e->selection);
}

int entry_cmp(const void *pa, const void *pb)
{
    auto *a = static_cast<const EncoderCacheEntry *>(pa);
    auto *b = static_cast<const EncoderCacheEntry *>(pb);
    if (a->keymgmt != b->keymgmt)
        return reinterpret_cast<uintptr_t>(a->keymgmt) < reinterpret_cast<uintptr_t>(b->keymgmt)
                   ? -1
                   : 1;
    return a->selection == b->selection ? 0 : (a->selection < b->selection ? -1 : 1);
}

// A failed insertion leaves an error count that the next look-up resets;
// done here, under the write lock, look-ups under a read lock write nothing.
void clear_table_error(TESSARN_LHASH *table)
{
    // A zeroed probe stands for a record of either table.
    alignas(EncoderCache) alignas(EncoderCacheEntry) unsigned char
        probe[sizeof(EncoderCache) + sizeof(EncoderCacheEntry)] = {};
    (void)TESSARN_LH_retrieve(table, probe);
}

uint32_t cache_hash(const void *p)
{
    auto a = static_cast<uint64_t>(
        reinterpret_cast<uintptr_t>(static_cast<const EncoderCache *>(p)->store));
    return static_cast<uint32_t>(((a >> 4) * 0x9e3779b97f4a7c15ULL) >> 32);
}

int cache_cmp(const void *pa, const void *pb)
{
    auto a = reinterpret_cast<uintptr_t>(static_cast<const EncoderCache *>(pa)->store);
    auto b = reinterpret_cast<uintptr_t>(static_cast<const EncoderCache *>(pb)->store);
    return a == b ? 0 : (a < b ? -1 : 1);
}

// The registry: made once, never released (it is empty once every context
// is gone).
CRYPTO_ONCE registry_once = CRYPTO_ONCE_STATIC_INIT;
CRYPTO_RWLOCK *registry_lock = nullptr;
TESSARN_LHASH *registry = nullptr;  // of EncoderCache

void registry_init()
{
    CRYPTO_RWLOCK *lock = CRYPTO_THREAD_lock_new();
    TESSARN_LHASH *table = TESSARN_LH_new(cache_hash, cache_cmp);
    if (lock == nullptr || table == nullptr) {
        CRYPTO_THREAD_lock_free(lock);
        TESSARN_LH_free(table);
        return;
    }
    registry_lock = lock;
    registry = table;
}

bool registry_ready()
{
    return CRYPTO_THREAD_run_once(&registry_once, registry_init) && registry != nullptr;
}

EncoderCache *registry_find(const void *store)
{
    EncoderCache request{};
    request.store = store;
    if (!CRYPTO_THREAD_read_lock(registry_lock))
        return nullptr;
    auto *found = static_cast<EncoderCache *>(TESSARN_LH_retrieve(registry, &request));
    CRYPTO_THREAD_unlock(registry_lock);
    return found;
}

// The cache of a context, made on first use when make is set; NULL when the
// context has no encoder store or caching is not available.
EncoderCache *cache_of(TSRN_LIB_CTX *libctx, bool make)
{
    const void *store = tsrn_lib_ctx_get_data(libctx, TSRN_LIB_CTX_ENCODER_STORE_INDEX);
    if (store == nullptr || !registry_ready())
        return nullptr;
    EncoderCache *cache = registry_find(store);
    if (cache != nullptr || !make)
        return cache;
    if ((cache = static_cast<EncoderCache *>(TSRN_zalloc(sizeof(EncoderCache)))) == nullptr)
        return nullptr;
    cache->store = store;
    cache->lock = CRYPTO_THREAD_lock_new();
    cache->hashtable = TESSARN_LH_new(entry_hash, entry_cmp);
    if (cache->lock == nullptr || cache->hashtable == nullptr
        || !CRYPTO_THREAD_write_lock(registry_lock)) {
        cache_free(cache);
        return nullptr;
    }
    EncoderCache *found = static_cast<EncoderCache *>(TESSARN_LH_retrieve(registry, cache));
    if (found == nullptr) {
        (void)TESSARN_LH_insert(registry, cache);
        if (!TESSARN_LH_error(registry))
            found = cache;
        else
            clear_table_error(registry);
    }
    CRYPTO_THREAD_unlock(registry_lock);
    if (found != cache)
        cache_free(cache);
    return found;
}

void cache_free(EncoderCache *cache)
{
    if (cache == nullptr)
        return;
    // Detached first: releasing an entry may flush this cache again.
    TESSARN_LHASH *table = cache->hashtable;
    cache->hashtable = nullptr;
    if (table != nullptr) {
        TESSARN_LH_doall(table, entry_free);
        TESSARN_LH_free(table);
    }
    CRYPTO_THREAD_lock_free(cache->lock);
    TSRN_free(cache);
}

// Copies the template's instances into ctx (fresh encoder contexts). Every
// encoder of the template made its context once already, so a copy that
// fails is out of memory: the set-up fails rather than go on with a part of
// the encoders.
int copy_instances(TSRN_ENCODER_CTX *ctx, const TSRN_ENCODER_CTX *templ)
{
    const int n = templ->encoder_insts == nullptr ? 0 : TESSARN_sk_num(templ->encoder_insts);
    for (int i = 0; i < n; i++) {
        auto *src =
            static_cast<const TSRN_ENCODER_INSTANCE *>(TESSARN_sk_value(templ->encoder_insts, i));
        if (!tsrn_encoder_ctx_add_instance_like(ctx, src, n))
            return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

int tsrn_encoder_ctx_add_cached_setup(TSRN_ENCODER_CTX *ctx, EVP_KEYMGMT *keymgmt, int selection)
{
    TSRN_LIB_CTX *libctx = tsrn_provider_get0_libctx(EVP_KEYMGMT_get0_provider(keymgmt));
    EncoderCache *cache = cache_of(libctx, true);
    if (cache == nullptr)  // no cache: the set-up is made for this request
        return tsrn_encoder_ctx_collect_for_keymgmt(ctx, keymgmt);
    EncoderCacheEntry request{keymgmt, selection, nullptr};
    if (!CRYPTO_THREAD_read_lock(cache->lock)) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_CRYPTO_LIB);
        return 0;
    }
    auto *found = static_cast<EncoderCacheEntry *>(TESSARN_LH_retrieve(cache->hashtable, &request));
    if (found != nullptr) {
        const int ok = copy_instances(ctx, found->template_ctx);
        CRYPTO_THREAD_unlock(cache->lock);
        return ok;
    }
    const uint64_t generation = cache->generation;
    CRYPTO_THREAD_unlock(cache->lock);

    // Built outside the lock: the walk over the providers may load them.
    auto *entry = static_cast<EncoderCacheEntry *>(TSRN_zalloc(sizeof(EncoderCacheEntry)));
    if (entry == nullptr)
        return 0;
    if ((entry->template_ctx = TSRN_ENCODER_CTX_new()) == nullptr
        || !EVP_KEYMGMT_up_ref(keymgmt)) {
        entry_free(entry);
        return 0;
    }
    entry->keymgmt = keymgmt;
    entry->selection = selection;
    entry->template_ctx->selection = selection;
    if (!tsrn_encoder_ctx_collect_for_keymgmt(entry->template_ctx, keymgmt)) {
        entry_free(entry);
        return 0;
    }
    tsrn_encoder_ctx_number_output_types(entry->template_ctx);
    tsrn_encoder_ctx_freeze(entry->template_ctx);

    if (!CRYPTO_THREAD_write_lock(cache->lock)) {
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_CRYPTO_LIB);
        entry_free(entry);
        return 0;
    }
    EncoderCacheEntry *use = entry;
    EncoderCacheEntry *drop = nullptr;
    if ((found = static_cast<EncoderCacheEntry *>(TESSARN_LH_retrieve(cache->hashtable, entry)))
        != nullptr) {
        // Another thread stored the same request meanwhile: its entry wins.
        use = found;
        drop = entry;
    } else if (cache->generation != generation) {
        // The providers changed while this was built: use it this once.
        drop = entry;
    } else {
        (void)TESSARN_LH_insert(cache->hashtable, entry);
        if (TESSARN_LH_error(cache->hashtable)) {
            drop = entry;  // not stored; still good for this request
            clear_table_error(cache->hashtable);
        }
    }
    const int ok = copy_instances(ctx, use->template_ctx);
    CRYPTO_THREAD_unlock(cache->lock);
    entry_free(drop);
    return ok;
}

int tsrn_encoder_cache_flush(TSRN_LIB_CTX *libctx)
{
    EncoderCache *cache = cache_of(libctx, false);
    if (cache == nullptr)
        return 1;
    // The entries are released outside the lock: dropping the last
    // reference of an encoder may release a provider, which flushes again.
    TESSARN_LHASH *fresh = TESSARN_LH_new(entry_hash, entry_cmp);
    if (!CRYPTO_THREAD_write_lock(cache->lock)) {
        TESSARN_LH_free(fresh);
        ERR_raise(ERR_LIB_TSRN_ENCODER, ERR_R_CRYPTO_LIB);
        return 0;
    }
    cache->generation++;
    TESSARN_LHASH *old = nullptr;
    if (cache->hashtable == nullptr) {
        // The context is being freed.
    } else if (fresh != nullptr) {
        old = cache->hashtable;
        cache->hashtable = fresh;
        fresh = nullptr;
    } else {
        TESSARN_LH_doall(cache->hashtable, entry_free);
        TESSARN_LH_flush(cache->hashtable);
    }
    CRYPTO_THREAD_unlock(cache->lock);
    TESSARN_LH_free(fresh);
    if (old != nullptr) {
        TESSARN_LH_doall(old, entry_free);
        TESSARN_LH_free(old);
    }
    return 1;
}

void tsrn_encoder_cache_drop(const void *store)
{
    if (store == nullptr || !registry_ready())
        return;
    EncoderCache request{};
    request.store = store;
    if (!CRYPTO_THREAD_write_lock(registry_lock))
        return;
    auto *cache = static_cast<EncoderCache *>(TESSARN_LH_delete(registry, &request));
    CRYPTO_THREAD_unlock(registry_lock);
    cache_free(cache);
}

}  // extern "C"
