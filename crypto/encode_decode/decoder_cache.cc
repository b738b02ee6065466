// The per-context cache of frozen key-decoder templates (library-context
// slot 20): a lock and a hash table of entries, emptied whenever the
// providers or the default property query change.
#include <string.h>
#include <strings.h>

#include "codec_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/lhash.h"
#include "tessarn/libctx.h"
#include "internal/libctx.h"

namespace {

struct DecoderCacheEntry {
    char *input_type;
    char *input_structure;
    char *keytype;
    int selection;
    char *propquery;
    TSRN_DECODER_CTX *template_ctx;
};

struct DecoderCache {
    CRYPTO_RWLOCK *lock;
    TESSARN_LHASH *hashtable;
};

void entry_free(void *p)
{
    auto *e = static_cast<DecoderCacheEntry *>(p);
    if (e == nullptr)
        return;
    TSRN_free(e->input_type);
    TSRN_free(e->input_structure);
    TSRN_free(e->keytype);
    TSRN_free(e->propquery);
    TSRN_DECODER_CTX_free(e->template_ctx);
    TSRN_free(e);
}

uint32_t nocase_hash(const char *s)
{
    return s == nullptr ? 0 : tsrn_lh_string_hash_nocase(s);
}

// 17, then * 23 + each field's hash (NULL counts 0), then XOR selection.
uint32_t entry_hash(const void *p)
{
    auto *e = static_cast<const DecoderCacheEntry *>(p);
    uint32_t h = 17;
    h = h * 23 + (e->propquery == nullptr ? 0 : TESSARN_LH_string_hash(e->propquery));
    h = h * 23 + nocase_hash(e->input_structure);
    h = h * 23 + nocase_hash(e->input_type);
    h = h * 23 + nocase_hash(e->keytype);
    return h ^ static_cast<uint32_t>(e->selection);
}

// A present value orders before a NULL one.
int nullable_cmp(const char *a, const char *b, bool nocase)
{
    if (a == nullptr || b == nullptr)
        return a == nullptr ? (b == nullptr ? 0 : 1) : -1;
    return nocase ? strcasecmp(a, b) : strcmp(a, b);
}

int entry_cmp(const void *pa, const void *pb)
{
    auto *a = static_cast<const DecoderCacheEntry *>(pa);
    auto *b = static_cast<const DecoderCacheEntry *>(pb);
    if (a->selection != b->selection)
        return a->selection < b->selection ? -1 : 1;
    int r;
    if ((r = nullable_cmp(a->keytype, b->keytype, true)) != 0
        || (r = nullable_cmp(a->input_type, b->input_type, true)) != 0
        || (r = nullable_cmp(a->input_structure, b->input_structure, true)) != 0)
        return r;
    return nullable_cmp(a->propquery, b->propquery, false);
}

}  // namespace

extern "C" {

void *tsrn_decoder_cache_new(TSRN_LIB_CTX *)
{
    auto *cache = static_cast<DecoderCache *>(TSRN_zalloc(sizeof(DecoderCache)));
    if (cache == nullptr)
        return nullptr;
    cache->lock = CRYPTO_THREAD_lock_new();
    cache->hashtable = TESSARN_LH_new(entry_hash, entry_cmp);
    if (cache->lock == nullptr || cache->hashtable == nullptr) {
        tsrn_decoder_cache_free(cache);
        return nullptr;
    }
    return cache;
}

void tsrn_decoder_cache_free(void *vcache)
{
    auto *cache = static_cast<DecoderCache *>(vcache);
    if (cache == nullptr)
        return;
    if (cache->hashtable != nullptr) {
        TESSARN_LH_doall(cache->hashtable, entry_free);
        TESSARN_LH_free(cache->hashtable);
    }
    CRYPTO_THREAD_lock_free(cache->lock);
    TSRN_free(cache);
}

int tsrn_decoder_cache_flush(TSRN_LIB_CTX *libctx)
{
    auto *cache = static_cast<DecoderCache *>(
        tsrn_lib_ctx_get_data(libctx, TSRN_LIB_CTX_DECODER_CACHE_INDEX));
    if (cache == nullptr)
        return 0;
    if (!CRYPTO_THREAD_write_lock(cache->lock)) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_TSRN_DECODER_LIB);
        return 0;
    }
    TESSARN_LH_doall(cache->hashtable, entry_free);
    TESSARN_LH_flush(cache->hashtable);
    CRYPTO_THREAD_unlock(cache->lock);
    return 1;
}

void *tsrn_ctx_slot_decoder_cache_new(TSRN_LIB_CTX *ctx)
{
    return tsrn_decoder_cache_new(ctx);
}

void tsrn_ctx_slot_decoder_cache_free(void *obj)
{
    tsrn_decoder_cache_free(obj);
}

}  // extern "C"
