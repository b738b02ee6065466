// Key-manager utilities that tie key data to key objects: new keys from key
// data, import, generation, copies, comparison, the default digest, and the
// transfer of a key to another key manager with its per-key cache.
#include <string.h>

#include "crypto/evp_pkey.h"
#include "internal/provider.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/core_names.h"

namespace {

// An entry serves (keymgmt, selection) when it holds every bit asked for
// and belongs to the same key manager or one of the same name and provider.
bool entry_matches(const TSRN_OP_CACHE_ENTRY *e, const EVP_KEYMGMT *keymgmt, int selection)
{
    // All requested bits must be present. An entry with selection 3 serves a request for 1, since
    // 3 & 1 is 1, but not one for 5, since 3 & 5 is 1 and not 5.
    if ((e->selection & selection) != selection)
        return false;
    // Distinct objects can describe the same algorithm, so pointer equality alone would miss
    // usable entries. The provider is compared as well because two providers can offer the same
    // name with unrelated key data layouts.
    return e->keymgmt == keymgmt
           || (e->keymgmt->name_id == keymgmt->name_id && e->keymgmt->prov == keymgmt->prov);
}

// Applies the identity rule of entry_matches without the selection test. Pointers that differ are
// both dereferenced, so a null on one side is not allowed.
bool same_keymgmt(const EVP_KEYMGMT *a, const EVP_KEYMGMT *b)
{
    return a == b || (a->name_id == b->name_id && a->prov == b->prov);
}

// The legacy export trampoline's import side: the target key data is a
// TSRN_IMPORT_TARGET wrapped by evp_keymgmt_util_try_import.
int legacy_import_into(void *keydata, int selection, const TSRN_PARAM params[])
{
    (void)selection;
    // The selection that counts is the one stored in the target, which try_import reads for
    // itself.
    return evp_keymgmt_util_try_import(params, keydata);
}

}  // namespace

extern "C" {

// Export callback that receives key parameters and imports them into the target in arg. Key data
// is created on first use and left in the target, where the caller picks it up and becomes
// responsible for it. If the target already held key data, that data stays with its owner even
// when the import fails.
int evp_keymgmt_util_try_import(const TSRN_PARAM params[], void *arg)
{
    auto *data = static_cast<TSRN_IMPORT_TARGET *>(arg);
    bool created = false;
    if (data->keydata == nullptr) {
        data->keydata = evp_keymgmt_new_data(data->keymgmt, params);
        if (data->keydata == nullptr) {
            ERR_raise(ERR_LIB_EVP, ERR_R_EVP_LIB);
            return 0;
        }
        // Remembers that this call made the key data, since just that case may be undone on
        // failure.
        created = true;
    }
    // An empty parameter list is a success, and the target then keeps key data with nothing
    // imported into it.
    if (params == nullptr || params[0].key == nullptr)
        return 1;
    if (evp_keymgmt_import_data(data->keymgmt, data->keydata, data->selection, params))
        return 1;
    if (created) {
        evp_keymgmt_free_data(data->keymgmt, data->keydata);
        // Resetting the pointer keeps the caller from using or freeing the released data a second
        // time.
        data->keydata = nullptr;
    }
    return 0;
}

// Makes keydata the key data of pkey. The type is set first, and ownership passes to pkey on
// success alone; after a return of 0 the caller still has to free keydata. The cached sizes are
// refreshed at the end because they are read from the new key data.
int evp_keymgmt_util_assign_pkey(EVP_PKEY *pkey, EVP_KEYMGMT *keymgmt, void *keydata)
{
    if (pkey == nullptr || keymgmt == nullptr || keydata == nullptr
        || !EVP_PKEY_set_type_by_keymgmt(pkey, keymgmt)) {
        ERR_raise(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    pkey->keydata = keydata;
    evp_keymgmt_util_refresh_keyinfo(pkey);
    return 1;
}

// Wraps keydata in a new key object. On failure the new object is freed but keydata is not,
// because it was never attached and remains the caller's.
EVP_PKEY *evp_keymgmt_util_new_pkey(EVP_KEYMGMT *keymgmt, void *keydata)
{
    EVP_PKEY *pkey = EVP_PKEY_new();
    if (pkey == nullptr || !evp_keymgmt_util_assign_pkey(pkey, keymgmt, keydata)) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    return pkey;
}

// Builds key data from params and attaches it to target. The returned pointer is owned by target,
// so the caller must not free it; on failure the key data is released here and null is returned.
void *evp_keymgmt_util_import_into(EVP_PKEY *target, EVP_KEYMGMT *keymgmt, int selection,
                                   const TSRN_PARAM params[])
{
    void *keydata = evp_keymgmt_new_data(keymgmt, params);
    if (keydata == nullptr)
        return nullptr;
    if (!evp_keymgmt_import_data(keymgmt, keydata, selection, params)
        || !evp_keymgmt_util_assign_pkey(target, keymgmt, keydata)) {
        evp_keymgmt_free_data(keymgmt, keydata);
        return nullptr;
    }
    return keydata;
}

// Generates key data from genctx and attaches it to target, which then owns the returned pointer.
// The generation context is not cleaned up here and stays with the caller.
void *evp_keymgmt_util_gen_pkey(EVP_PKEY *target, EVP_KEYMGMT *keymgmt, void *genctx,
                                TSRN_CALLBACK *cb, void *cbarg)
{
    void *keydata = evp_keymgmt_gen(keymgmt, genctx, cb, cbarg);
    if (keydata == nullptr || !evp_keymgmt_util_assign_pkey(target, keymgmt, keydata)) {
        evp_keymgmt_free_data(keymgmt, keydata);
        return nullptr;
    }
    return keydata;
}

int evp_keymgmt_util_export_key(const EVP_PKEY *pk, int selection, TSRN_CALLBACK *export_cb,
                                void *export_cbarg)
{
    if (pk == nullptr || export_cb == nullptr)
        return 0;
    // Without a key manager there is no export function to call, so such a key reports failure.
    if (pk->keymgmt == nullptr)
        return 0;
    return evp_keymgmt_export_data(pk->keymgmt, pk->keydata, selection, export_cb, export_cbarg);
}

int evp_keymgmt_util_has(EVP_PKEY *pk, int selection)
{
    if (pk->keymgmt == nullptr)
        return 0;
    return evp_keymgmt_has(pk->keymgmt, pk->keydata, selection);
}

// Copies bit length, security strength, security category and maximum output size from the
// provider into the key object. It has to run again whenever key data is attached, as assign_pkey
// and copy do, or the cached values would describe the former key.
void evp_keymgmt_util_refresh_keyinfo(EVP_PKEY *pk)
{
    if (pk == nullptr || pk->keymgmt == nullptr || pk->keydata == nullptr)
        return;
    // These defaults are stored when the query succeeds without filling a value; -1 then marks the
    // security category as unreported, since 0 could be a real answer.
    int bits = 0, security_bits = 0, security_category = -1, size = 0;
    TSRN_PARAM params[5] = {
        TSRN_PARAM_construct_int(TSRN_PKEY_PARAM_BITS, &bits),
        TSRN_PARAM_construct_int(TSRN_PKEY_PARAM_SECURITY_BITS, &security_bits),
        TSRN_PARAM_construct_int(TSRN_PKEY_PARAM_SECURITY_CATEGORY, &security_category),
        TSRN_PARAM_construct_int(TSRN_PKEY_PARAM_MAX_SIZE, &size), TSRN_PARAM_construct_end()};
    // A failed query leaves the earlier cached values in place.
    if (evp_keymgmt_get_params(pk->keymgmt, pk->keydata, params)) {
        pk->cache.bits = bits;
        pk->cache.security_bits = security_bits;
        pk->cache.security_category = security_category;
        pk->cache.size = size;
    }
}

// Asks the key manager for its digest and returns 2 when that digest is mandatory, 1 when it is a
// mere default, and -2 when the query succeeded but reported neither. A query result of zero or
// less is passed on unchanged, and mdname is written just for the results 1 and 2.
int evp_keymgmt_util_default_digest_name(EVP_KEYMGMT *keymgmt, void *keydata, char *mdname,
                                         size_t mdname_sz)
{
    char mddefault[100] = "";
    char mdmandatory[100] = "";
    TSRN_PARAM params[3] = {TSRN_PARAM_construct_utf8_string(TSRN_PKEY_PARAM_DEFAULT_DIGEST,
                                                             mddefault, sizeof(mddefault)),
                            TSRN_PARAM_construct_utf8_string(TSRN_PKEY_PARAM_MANDATORY_DIGEST,
                                                             mdmandatory, sizeof(mdmandatory)),
                            TSRN_PARAM_construct_end()};
    int rv = evp_keymgmt_get_params(keymgmt, keydata, params);
    if (rv <= 0)
        return rv;
    const char *result = nullptr;
    // The mandatory digest is tested first, so it wins when the provider sets both. A reported
    // length of 0 means that no digest applies, which callers see as the name UNDEF.
    if (TSRN_PARAM_was_set(&params[1])) {
        result = params[1].return_size < 1 ? "UNDEF" : mdmandatory;
        rv = 2;
    } else if (TSRN_PARAM_was_set(&params[0])) {
        result = params[0].return_size < 1 ? "UNDEF" : mddefault;
        rv = 1;
    } else {
        return -2;
    }
    if (mdname_sz > 0) {
        size_t n = strlen(result);
        // Longer names are cut to leave room for the terminator: with mdname_sz 4, SHA256 is
        // copied as SHA. The enclosing test keeps mdname_sz - 1 from wrapping around when the size
        // is 0.
        if (n >= mdname_sz)
            n = mdname_sz - 1;
        memcpy(mdname, result, n);
        mdname[n] = '\0';
    }
    return rv;
}

// Finds the algorithm name to fetch for an operation with this key type. A key manager can answer
// differently per operation; without an answer its own type name is used. The string is not the
// caller's to free.
const char *evp_keymgmt_util_query_operation_name(EVP_KEYMGMT *keymgmt, int op_id)
{
    if (keymgmt == nullptr)
        return nullptr;
    if (keymgmt->query_operation_name != nullptr) {
        const char *name = keymgmt->query_operation_name(op_id);
        if (name != nullptr)
            return name;
    }
    return keymgmt->type_name;
}

// Copies the selected parts of from into to. With the same key manager and an empty destination
// the data is duplicated directly; otherwise it is exported and imported again, which also allows
// merging into key data that to already has. Returns 0 on failure and 1 on success.
int evp_keymgmt_util_copy(EVP_PKEY *to, EVP_PKEY *from, int selection)
{
    if (from == nullptr || from->keydata == nullptr)
        return 0;
    // A destination without a key manager adopts that of the source.
    EVP_KEYMGMT *to_keymgmt = to->keymgmt != nullptr ? to->keymgmt : from->keymgmt;
    void *to_keydata = to->keydata;
    void *alloc_keydata = nullptr;
    // dup creates new key data, so it cannot serve a destination that already holds some; that
    // case goes through export and import.
    if (to_keymgmt == from->keymgmt && to_keymgmt->dup != nullptr && to_keydata == nullptr) {
        to_keydata = alloc_keydata = evp_keymgmt_dup_data(to_keymgmt, from->keydata, selection);
        if (to_keydata == nullptr)
            return 0;
    } else {
        if (!EVP_KEYMGMT_is_a(to_keymgmt, EVP_KEYMGMT_get0_name(from->keymgmt))) {
            ERR_raise(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES);
            return 0;
        }
        // Passing the existing key data in the target makes try_import fill it in place; a null
        // there makes try_import create new data.
        TSRN_IMPORT_TARGET target{to_keymgmt, to_keydata, selection};
        if (!evp_keymgmt_export_data(from->keymgmt, from->keydata, selection,
                                     &evp_keymgmt_util_try_import, &target))
            return 0;
        // Records ownership: data created during this call must be freed if a later step fails,
        // while data that was already in the destination must not be.
        if (to_keydata == nullptr)
            alloc_keydata = target.keydata;
        to_keydata = target.keydata;
    }
    // The type is set only after the key data exists, so a failed transfer leaves an untyped
    // destination untyped.
    if (to->keymgmt == nullptr && !EVP_PKEY_set_type_by_keymgmt(to, to_keymgmt)) {
        evp_keymgmt_free_data(to_keymgmt, alloc_keydata);
        return 0;
    }
    to->keydata = to_keydata;
    evp_keymgmt_util_refresh_keyinfo(to);
    return 1;
}

// Compares the selected parts of two keys. Returns 1 for a match, 0 for a difference, -1 for
// different key types and -2 when the comparison cannot be done. Keys of different key managers
// are first brought under one of them, since a match function understands just its own key data.
int evp_keymgmt_util_match(EVP_PKEY *pk1, EVP_PKEY *pk2, int selection)
{
    // Two null keys count as equal, and one null key differs from a real one.
    if (pk1 == nullptr || pk2 == nullptr)
        return pk1 == nullptr && pk2 == nullptr;
    EVP_KEYMGMT *keymgmt1 = pk1->keymgmt, *keymgmt2 = pk2->keymgmt;
    void *keydata1 = pk1->keydata, *keydata2 = pk2->keydata;
    if (keymgmt1 != keymgmt2) {
        if (keymgmt1 != nullptr && keymgmt2 != nullptr
            && !EVP_KEYMGMT_is_a(keymgmt1, EVP_KEYMGMT_get0_name(keymgmt2))) {
            ERR_raise(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES);
            return -1;
        }
        if (keymgmt1 == nullptr && keymgmt2 == nullptr)
            return -2;
        bool ok = false;
        if (keymgmt2 != nullptr && keymgmt2->match != nullptr && keydata1 != nullptr) {
            // The first attempt moves pk1 to the key manager of pk2. The result belongs to pk1 or
            // its cache, so it is not freed here.
            void *tmp = evp_keymgmt_util_export_to_keymgmt(pk1, keymgmt2, selection);
            if (tmp != nullptr) {
                keymgmt1 = keymgmt2;
                keydata1 = tmp;
                ok = true;
            }
        }
        // If that did not work, the opposite direction is tried, moving pk2 to the key manager of
        // pk1. Both failing gives -2 and not 0, because nothing was compared.
        if (!ok) {
            if (keymgmt1 == nullptr) {
                if (keymgmt2 == nullptr || keymgmt2->match == nullptr)
                    return -2;
                keymgmt1 = keymgmt2;
            } else {
                if (keymgmt1->match == nullptr)
                    return -2;
                if (keydata2 != nullptr) {
                    void *tmp = evp_keymgmt_util_export_to_keymgmt(pk2, keymgmt1, selection);
                    if (tmp == nullptr)
                        return -2;
                    keydata2 = tmp;
                }
            }
        }
    }
    // Empty keys are settled here, before the provider is called: two empty keys match, and an
    // empty one differs from a filled one.
    if (keydata1 == nullptr)
        return keydata2 == nullptr;
    if (keydata2 == nullptr)
        return 0;
    return evp_keymgmt_match(keymgmt1, keydata1, keydata2, selection);
}

// Searches from the newest entry to the oldest. Entries are appended with the current dirty count,
// so after a key change the newest match is found ahead of stale ones. The caller must hold the
// key's lock and compare dirty_cnt itself, as this search ignores it.
TSRN_OP_CACHE_ENTRY *evp_keymgmt_util_cache_find(EVP_PKEY *pk, EVP_KEYMGMT *keymgmt,
                                                 int selection)
{
    for (size_t i = pk->operation_cache_n; i > 0; i--) {
        TSRN_OP_CACHE_ENTRY *e = &pk->operation_cache[i - 1];
        if (entry_matches(e, keymgmt, selection))
            return e;
    }
    return nullptr;
}

// Appends an entry and takes its own reference on the key manager. On success the cache owns
// keydata; on a return of 0 the caller still does. A null keydata is accepted without adding an
// entry. Growing may move the array, so entry pointers from an earlier search are invalid
// afterwards.
int evp_keymgmt_util_cache_add(EVP_PKEY *pk, EVP_KEYMGMT *keymgmt, void *keydata, int selection)
{
    if (keydata == nullptr)
        return 1;
    if (pk->operation_cache_n == pk->operation_cache_cap) {
        // Capacity grows from 0 to 4 and then doubles, to 8, 16 and so on.
        size_t cap = pk->operation_cache_cap == 0 ? 4 : pk->operation_cache_cap * 2;
        auto *grown = static_cast<TSRN_OP_CACHE_ENTRY *>(
            TSRN_realloc(pk->operation_cache, cap * sizeof(TSRN_OP_CACHE_ENTRY)));
        // The old array is still valid and still attached to pk when the reallocation fails.
        if (grown == nullptr)
            return 0;
        pk->operation_cache = grown;
        pk->operation_cache_cap = cap;
    }
    if (!EVP_KEYMGMT_up_ref(keymgmt))
        return 0;
    TSRN_OP_CACHE_ENTRY *e = &pk->operation_cache[pk->operation_cache_n++];
    e->keymgmt = keymgmt;
    e->keydata = keydata;
    e->dirty_cnt = pk->dirty_cnt;
    e->selection = selection;
    return 1;
}

void evp_keymgmt_util_cache_entry_free(TSRN_OP_CACHE_ENTRY *entry)
{
    if (entry == nullptr)
        return;
    // The key data goes first, because freeing it calls a function of the key manager whose
    // reference is dropped next.
    evp_keymgmt_free_data(entry->keymgmt, entry->keydata);
    EVP_KEYMGMT_free(entry->keymgmt);
    entry->keymgmt = nullptr;
    entry->keydata = nullptr;
}

// Frees the cached entries and the array, and leaves an empty cache that can be filled again. Key
// data pointers handed out from this cache become invalid, so nobody may still be using them.
void evp_keymgmt_util_clear_cache(EVP_PKEY *pk)
{
    for (size_t i = 0; i < pk->operation_cache_n; i++)
        evp_keymgmt_util_cache_entry_free(&pk->operation_cache[i]);
    TSRN_free(pk->operation_cache);
    pk->operation_cache = nullptr;
    pk->operation_cache_n = 0;
    pk->operation_cache_cap = 0;
}

size_t evp_keymgmt_util_cache_count(const EVP_PKEY *pk)
{
    return pk->operation_cache_n;
}

// Returns the data of pk in a form that keymgmt understands: the key's own data, a cached copy, or
// a fresh export that is then cached. The pointer stays owned by pk, so the caller must not free
// it. The lock is released during the export, and the dirty count tells afterwards whether the
// result is still current.
void *evp_keymgmt_util_export_to_keymgmt(EVP_PKEY *pk, EVP_KEYMGMT *keymgmt, int selection)
{
    if (keymgmt == nullptr || pk->keydata == nullptr)
        return nullptr;
    if (same_keymgmt(pk->keymgmt, keymgmt))
        return pk->keydata;
    for (;;) {
        if (!CRYPTO_THREAD_write_lock(pk->lock))
            return nullptr;
        TSRN_OP_CACHE_ENTRY *e = evp_keymgmt_util_cache_find(pk, keymgmt, selection);
        if (e != nullptr && e->dirty_cnt == pk->dirty_cnt) {
            void *ret = e->keydata;
            CRYPTO_THREAD_unlock(pk->lock);
            return ret;
        }
        // Taken under the lock before the export, so a change made meanwhile shows up as a
        // different count.
        uint64_t dirty = pk->dirty_cnt;
        CRYPTO_THREAD_unlock(pk->lock);

        // A transfer makes sense just between key managers of the same key type, even if their
        // providers differ.
        if (pk->keymgmt->export_fn == nullptr
            || !EVP_KEYMGMT_is_a(keymgmt, EVP_KEYMGMT_get0_name(pk->keymgmt)))
            return nullptr;
        TSRN_IMPORT_TARGET target{keymgmt, nullptr, selection};
        if (!evp_keymgmt_export_data(pk->keymgmt, pk->keydata, selection,
                                     &evp_keymgmt_util_try_import, &target))
            return nullptr;

        if (!CRYPTO_THREAD_write_lock(pk->lock)) {
            evp_keymgmt_free_data(keymgmt, target.keydata);
            return nullptr;
        }
        // The search is repeated because the lock was open during the export; without this, two
        // threads could each add an entry for the same transfer.
        e = evp_keymgmt_util_cache_find(pk, keymgmt, selection);
        if (e != nullptr && e->dirty_cnt == pk->dirty_cnt) {
            // Another thread finished the same transfer first.
            void *ret = e->keydata;
            CRYPTO_THREAD_unlock(pk->lock);
            evp_keymgmt_free_data(keymgmt, target.keydata);
            return ret;
        }
        if (pk->dirty_cnt != dirty) {
            // The key changed while it was exported: start again.
            CRYPTO_THREAD_unlock(pk->lock);
            evp_keymgmt_free_data(keymgmt, target.keydata);
            continue;
        }
        // The entry records the dirty count the export started from.
        uint64_t now = pk->dirty_cnt;
        pk->dirty_cnt = dirty;
        int added = evp_keymgmt_util_cache_add(pk, keymgmt, target.keydata, selection);
        pk->dirty_cnt = now;
        CRYPTO_THREAD_unlock(pk->lock);
        if (!added) {
            evp_keymgmt_free_data(keymgmt, target.keydata);
            return nullptr;
        }
        return target.keydata;
    }
}

// Finds key data for pk usable with the key manager in *keymgmt, or with one looked up through
// libctx and propquery when none is given. On success *keymgmt names the key manager used, and on
// failure it is null. Provider keys go through export_to_keymgmt, and legacy keys are exported by
// their own method and cached here.
void *evp_pkey_export_to_keymgmt(const EVP_PKEY *cpk, TSRN_LIB_CTX *libctx,
                                 EVP_KEYMGMT **keymgmt, const char *propquery)
{
    auto *pk = const_cast<EVP_PKEY *>(cpk);
    if (pk == nullptr)
        return nullptr;
    if (evp_pkey_is_legacy(pk)) {
        if (pk->ameth == nullptr || pk->ameth->dirty_cnt == nullptr
            || pk->ameth->export_to == nullptr)
            return nullptr;
    } else if (pk->keydata == nullptr) {
        return nullptr;
    }

    EVP_KEYMGMT *allocated_keymgmt = nullptr;
    EVP_KEYMGMT *tmp_keymgmt = nullptr;
    if (keymgmt != nullptr) {
        tmp_keymgmt = *keymgmt;
        *keymgmt = nullptr;
    }
    if (tmp_keymgmt == nullptr) {
        // The operation context serves as a lookup: it selects a key manager that fits the key and
        // the property query.
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(libctx, pk, propquery);
        if (ctx == nullptr)
            return nullptr;
        allocated_keymgmt = tmp_keymgmt = ctx->keymgmt;
        // Takes the reference out of the context, so that freeing the context does not release the
        // key manager.
        ctx->keymgmt = nullptr;
        EVP_PKEY_CTX_free(ctx);
        if (tmp_keymgmt == nullptr)
            return nullptr;
    }

    void *keydata = nullptr;
    if (pk->keymgmt != nullptr) {
        keydata = evp_keymgmt_util_export_to_keymgmt(pk, tmp_keymgmt, TSRN_KEYMGMT_SELECT_ALL);
    } else {
        // A legacy key.
        bool cache_valid = pk->ameth->dirty_cnt(pk) == pk->dirty_cnt_copy;
        // The cache is consulted just while the legacy key has the dirty count recorded with it;
        // after a change its entries would describe the old key.
        if (cache_valid && CRYPTO_THREAD_write_lock(pk->lock)) {
            TSRN_OP_CACHE_ENTRY *e =
                evp_keymgmt_util_cache_find(pk, tmp_keymgmt, TSRN_KEYMGMT_SELECT_ALL);
            if (e != nullptr)
                keydata = e->keydata;
            CRYPTO_THREAD_unlock(pk->lock);
        }
        if (keydata == nullptr
            && EVP_KEYMGMT_is_a(tmp_keymgmt, OBJ_nid2sn(pk->type))) {
            TSRN_PARAM params[2] = {TSRN_PARAM_construct_end(), TSRN_PARAM_construct_end()};
            const TSRN_PARAM *pp = nullptr;
            // Only the built-in default provider can take over the legacy
            // object itself; it is recognised by identity, never by name.
            if (tsrn_provider_is_builtin_default(tmp_keymgmt->prov)) {
                params[0] = TSRN_PARAM_construct_octet_ptr(
                    TSRN_PKEY_PARAM_LEGACY_OBJECT, &pk->legacy_data, sizeof(pk->legacy_data));
                pp = params;
            } else if (propquery != nullptr) {
                params[0] = TSRN_PARAM_construct_utf8_string(TSRN_PKEY_PARAM_PROPERTIES,
                                                             const_cast<char *>(propquery), 0);
                pp = params;
            }
            void *fresh = evp_keymgmt_new_data(tmp_keymgmt, pp);
            bool ok = fresh != nullptr;
            // If the provider took over the legacy object itself, the key data is already complete
            // and the export is skipped.
            if (ok && fresh != pk->legacy_data) {
                TSRN_IMPORT_TARGET target{tmp_keymgmt, fresh, TSRN_KEYMGMT_SELECT_ALL};
                ok = pk->ameth->export_to(pk, &target, legacy_import_into, libctx, propquery);
            }
            if (!ok) {
                if (fresh != nullptr)
                    evp_keymgmt_free_data(tmp_keymgmt, fresh);
            } else if (CRYPTO_THREAD_write_lock(pk->lock)) {
                size_t dirty = pk->ameth->dirty_cnt(pk);
                // Outdated entries must be dropped before the search below, or it could return
                // data of the key as it was before the change.
                if (dirty != pk->dirty_cnt_copy)
                    evp_keymgmt_util_clear_cache(pk);
                TSRN_OP_CACHE_ENTRY *e =
                    evp_keymgmt_util_cache_find(pk, tmp_keymgmt, TSRN_KEYMGMT_SELECT_ALL);
                // Another thread may have added an entry since the first search; its data is used
                // and the new copy is freed.
                if (e != nullptr) {
                    evp_keymgmt_free_data(tmp_keymgmt, fresh);
                    keydata = e->keydata;
                } else if (evp_keymgmt_util_cache_add(pk, tmp_keymgmt, fresh,
                                                      TSRN_KEYMGMT_SELECT_ALL)) {
                    pk->dirty_cnt_copy = dirty;
                    keydata = fresh;
                } else {
                    evp_keymgmt_free_data(tmp_keymgmt, fresh);
                }
                CRYPTO_THREAD_unlock(pk->lock);
            } else {
                keydata = fresh;  // handed back uncached
            }
        }
    }

    if (keydata != nullptr && keymgmt != nullptr) {
        *keymgmt = tmp_keymgmt;
        // The reference obtained by the lookup now passes to the caller. In the other cases it is
        // dropped below, and a key manager supplied by the caller is never released here.
        allocated_keymgmt = nullptr;
    }
    EVP_KEYMGMT_free(allocated_keymgmt);
    return keydata;
}

}  // extern "C"
