// The per-context cache of frozen key-decoder templates (library-context
// slot 20): a lock and a hash table of entries, emptied whenever the
// providers or the default property query change. A key decoder request
// builds its template once and afterwards costs one look-up and one copy.
#include <string.h>

#include "codec_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/lhash.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/str.h"
#include "internal/libctx.h"

namespace {

// One request and its template. All fields but template_ctx form the key that entry_hash and
// entry_cmp read. A stored entry owns its strings and its template; a look-up key on the stack
// only borrows the strings and leaves template_ctx NULL.
struct DecoderCacheEntry {
    char *input_type;
    char *input_structure;
    char *keytype;
    int selection;
    char *propquery;
    TSRN_DECODER_CTX *template_ctx;
};

// The lock guards the table and the entries in it: look-ups, template copies, inserts and the
// flush run under it.
struct DecoderCache {
    CRYPTO_RWLOCK *lock;
    TESSARN_LHASH *hashtable;
};

// Takes void * so that the table can call it for each entry. It also releases an entry whose
// strings were only partly copied, the rest being NULL.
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

// Case is ignored because entry_cmp ignores it for the type names, and keys that compare equal
// must have the same hash.
uint32_t nocase_hash(const char *s)
{
    return s == nullptr ? 0 : tsrn_lh_string_hash_nocase(s);
}

// 17, then * 23 + each field's hash (NULL counts 0), then XOR selection.
uint32_t entry_hash(const void *p)
{
    auto *e = static_cast<const DecoderCacheEntry *>(p);
    uint32_t h = 17;
    // The property query is hashed without case although entry_cmp compares it exactly: queries
    // that differ only in case share a hash but stay separate entries.
    h = h * 23 + nocase_hash(e->propquery);
    h = h * 23 + nocase_hash(e->input_structure);
    h = h * 23 + nocase_hash(e->input_type);
    h = h * 23 + nocase_hash(e->keytype);
    return h ^ static_cast<uint32_t>(e->selection);
}

// A present value orders before a NULL one.
int nullable_cmp(const char *a, const char *b, bool nocase)
{
    // Two NULLs are equal, so requests that both leave a field out can match; the strings are read
    // only when both are present.
    if (a == nullptr || b == nullptr)
        return a == nullptr ? (b == nullptr ? 0 : 1) : -1;
    return nocase ? TESSARN_ascii_casecmp(a, b) : strcmp(a, b);
}

// Zero means the same request, so every key field takes part: requests that differ in selection
// alone get separate templates.
int entry_cmp(const void *pa, const void *pb)
{
    auto *a = static_cast<const DecoderCacheEntry *>(pa);
    auto *b = static_cast<const DecoderCacheEntry *>(pb);
    // Compared rather than subtracted, as the difference of two ints may overflow.
    if (a->selection != b->selection)
        return a->selection < b->selection ? -1 : 1;
    int r;
    if ((r = nullable_cmp(a->keytype, b->keytype, true)) != 0
        || (r = nullable_cmp(a->input_type, b->input_type, true)) != 0
        || (r = nullable_cmp(a->input_structure, b->input_structure, true)) != 0)
        return r;
    return nullable_cmp(a->propquery, b->propquery, false);
}

// The result stays the library context's property; callers must handle NULL.
DecoderCache *cache_of(TSRN_LIB_CTX *libctx)
{
    return static_cast<DecoderCache *>(
        tsrn_lib_ctx_get_data(libctx, TSRN_LIB_CTX_DECODER_CACHE_INDEX));
}

// A copy of s, or NULL for NULL; false when the copy failed.
bool dup_opt(const char *s, char **out)
{
    *out = nullptr;
    return s == nullptr || (*out = TSRN_strdup(s)) != nullptr;
}

// Builds the frozen template of a request, outside the cache lock.
TSRN_DECODER_CTX *build_template(const char *input_type, const char *input_structure,
                                 const char *keytype, int selection, TSRN_LIB_CTX *libctx,
                                 const char *propquery)
{
    // Room for the two optional parameters and the end marker.
    TSRN_PARAM params[3];
    TSRN_PARAM *p = params;
    if (input_structure != nullptr)
        *p++ = TSRN_PARAM_construct_utf8_string(TSRN_OBJECT_PARAM_DATA_STRUCTURE,
                                                const_cast<char *>(input_structure), 0);
    if (propquery != nullptr)
        *p++ = TSRN_PARAM_construct_utf8_string(TSRN_DECODER_PARAM_PROPERTIES,
                                                const_cast<char *>(propquery), 0);
    *p = TSRN_PARAM_construct_end();

    TSRN_DECODER_CTX *ctx = TSRN_DECODER_CTX_new();
    // The order counts: TSRN_DECODER_CTX_add_extra extends the instances already present and does
    // nothing without them, so it follows the key set-up, and the parameters go last so that they
    // reach the added instances too.
    if (ctx == nullptr || !TSRN_DECODER_CTX_set_input_type(ctx, input_type)
        || !TSRN_DECODER_CTX_set_input_structure(ctx, input_structure)
        || !TSRN_DECODER_CTX_set_selection(ctx, selection)
        || !tsrn_decoder_ctx_setup_for_pkey(ctx, keytype, libctx, propquery)
        || !TSRN_DECODER_CTX_add_extra(ctx, libctx, propquery)
        || (propquery != nullptr && !TSRN_DECODER_CTX_set_params(ctx, params))) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_TSRN_DECODER_LIB);
        TSRN_DECODER_CTX_free(ctx);
        return nullptr;
    }
    // Frozen last, because the setters and TSRN_DECODER_CTX_add_extra refuse a frozen context.
    tsrn_decoder_ctx_freeze(ctx);
    return ctx;
}

}  // namespace

extern "C" {

// Looks the request up under the lock, builds a template without it on a miss, then locks again to
// insert that template or to use one added in between. The caller gets a copy made for pkey, while
// the template stays in the cache. Returns NULL on failure.
TSRN_DECODER_CTX *TSRN_DECODER_CTX_new_for_pkey(EVP_PKEY **pkey, const char *input_type,
                                                const char *input_structure, const char *keytype,
                                                int selection, TSRN_LIB_CTX *libctx,
                                                const char *propquery)
{
    if (pkey == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    DecoderCache *cache = cache_of(libctx);
    if (cache == nullptr) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_TSRN_DECODER_LIB);
        return nullptr;
    }
    // The request as a look-up key: borrowed strings, nothing to free.
    DecoderCacheEntry request{const_cast<char *>(input_type), const_cast<char *>(input_structure),
                              const_cast<char *>(keytype),   selection,
                              const_cast<char *>(propquery), nullptr};
    // Held until the template has been copied, since tsrn_decoder_cache_flush could otherwise free
    // it in between.
    if (!CRYPTO_THREAD_write_lock(cache->lock)) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    auto *found = static_cast<DecoderCacheEntry *>(TESSARN_LH_retrieve(cache->hashtable, &request));
    if (found != nullptr) {
        TSRN_DECODER_CTX *copy =
            tsrn_decoder_ctx_for_pkey_dup(found->template_ctx, pkey, input_type, input_structure);
        CRYPTO_THREAD_unlock(cache->lock);
        return copy;
    }
    // Released for the build, so that other threads can use the cache meanwhile; the second
    // look-up below makes up for the gap.
    CRYPTO_THREAD_unlock(cache->lock);

    TSRN_DECODER_CTX *templ =
        build_template(input_type, input_structure, keytype, selection, libctx, propquery);
    if (templ == nullptr)
        return nullptr;
    auto *entry = static_cast<DecoderCacheEntry *>(TSRN_zalloc(sizeof(DecoderCacheEntry)));
    if (entry == nullptr) {
        TSRN_DECODER_CTX_free(templ);
        return nullptr;
    }
    // From here on entry_free(entry) releases the template too, so the later failure paths do not
    // free templ themselves.
    entry->template_ctx = templ;
    entry->selection = selection;
    if (!dup_opt(input_type, &entry->input_type)
        || !dup_opt(input_structure, &entry->input_structure)
        || !dup_opt(keytype, &entry->keytype) || !dup_opt(propquery, &entry->propquery)) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_CRYPTO_LIB);
        entry_free(entry);
        return nullptr;
    }
    // The template refers to its entry's strings, which live as long.
    templ->start_input_type = entry->input_type;
    // Both fields are assigned directly since the setters refuse a frozen context. Until now they
    // held the caller's pointers, which need not outlive this call.
    templ->input_structure = entry->input_structure;

    if (!CRYPTO_THREAD_write_lock(cache->lock)) {
        ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_CRYPTO_LIB);
        entry_free(entry);
        return nullptr;
    }
    // Another thread may have built the same request meanwhile: the first
    // one inserted is kept.
    found = static_cast<DecoderCacheEntry *>(TESSARN_LH_retrieve(cache->hashtable, entry));
    if (found != nullptr) {
        // This entry never entered the table, so freeing it is up to this thread; the copy below
        // is made from the one found.
        entry_free(entry);
    } else {
        (void)TESSARN_LH_insert(cache->hashtable, entry);
        // A refused entry is not in the table and must be freed here, after the lock is released.
        if (TESSARN_LH_error(cache->hashtable)) {
            CRYPTO_THREAD_unlock(cache->lock);
            ERR_raise(ERR_LIB_TSRN_DECODER, ERR_R_CRYPTO_LIB);
            entry_free(entry);
            return nullptr;
        }
        found = entry;
    }
    // If the copy fails the caller gets NULL, but the entry stays cached for the next request.
    TSRN_DECODER_CTX *copy =
        tsrn_decoder_ctx_for_pkey_dup(found->template_ctx, pkey, input_type, input_structure);
    CRYPTO_THREAD_unlock(cache->lock);
    return copy;
}

void *tsrn_decoder_cache_new(TSRN_LIB_CTX *)
{
    auto *cache = static_cast<DecoderCache *>(TSRN_zalloc(sizeof(DecoderCache)));
    if (cache == nullptr)
        return nullptr;
    cache->lock = CRYPTO_THREAD_lock_new();
    cache->hashtable = TESSARN_LH_new(entry_hash, entry_cmp);
    // Checked together, as tsrn_decoder_cache_free copes with a half-built cache whose table is
    // missing.
    if (cache->lock == nullptr || cache->hashtable == nullptr) {
        tsrn_decoder_cache_free(cache);
        return nullptr;
    }
    return cache;
}

// Takes no lock, so no other thread may still be using the cache.
void tsrn_decoder_cache_free(void *vcache)
{
    auto *cache = static_cast<DecoderCache *>(vcache);
    if (cache == nullptr)
        return;
    if (cache->hashtable != nullptr) {
        // Freeing the table does not free what it points to, so the entries go first.
        TESSARN_LH_doall(cache->hashtable, entry_free);
        TESSARN_LH_free(cache->hashtable);
    }
    CRYPTO_THREAD_lock_free(cache->lock);
    TSRN_free(cache);
}

// Empties the table but keeps it for further requests. Returns 0, with the entries untouched, when
// there is no cache or the lock cannot be taken.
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
    // Freeing the entries and dropping them from the table happen under one hold of the lock, so
    // no look-up can meet a freed entry.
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
