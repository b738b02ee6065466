// Cache of parsed property definitions, keyed by their exact text, so that
// each distinct definition of a provider is parsed once per context.
#include <string.h>

#include "ctx_slots.h"
#include "internal/property.h"
#include "tessarn/crypto.h"
#include "tessarn/lhash.h"

namespace {

// Stores each parsed property list in a hash table held by the library context and hands out the
// stored pointer, so equal text gives the same list pointer. Callers look up first, parse on a
// miss, then store. Lookup and store both search with a probe entry under the context lock.
// Entries stay until the whole table is freed, so a returned list lives as long as the table.
struct DefnEntry {
    const char *prop;
    TSRN_PROPERTY_LIST *defn;
    char body[];
};

uint32_t defn_hash(const void *a)
{
    return TESSARN_LH_string_hash(static_cast<const DefnEntry *>(a)->prop);
}

int defn_cmp(const void *a, const void *b)
{
    return strcmp(static_cast<const DefnEntry *>(a)->prop, static_cast<const DefnEntry *>(b)->prop);
}

void defn_entry_free(void *a)
{
    auto *e = static_cast<DefnEntry *>(a);
    tsrn_property_list_free(e->defn);
    TSRN_free(e);
}

}  // namespace

struct tsrn_property_defns_st {
    TESSARN_LHASH *lh;
};

namespace {

TSRN_PROPERTY_DEFNS *defns_of(TSRN_LIB_CTX *ctx)
{
    return static_cast<TSRN_PROPERTY_DEFNS *>(
        tsrn_prop_slots::get(ctx, tsrn_prop_slots::kPropertyDefns));
}

DefnEntry *find(TSRN_PROPERTY_DEFNS *defns, const char *prop)
{
    // The hash and compare callbacks read prop alone, so a stack entry with just that field set
    // works as a key.
    DefnEntry probe{};
    probe.prop = prop;
    return static_cast<DefnEntry *>(TESSARN_LH_retrieve(defns->lh, &probe));
}

}  // namespace

extern "C" {

TSRN_PROPERTY_DEFNS *tsrn_property_defns_new(void)
{
    auto *defns = static_cast<TSRN_PROPERTY_DEFNS *>(TSRN_zalloc(sizeof(TSRN_PROPERTY_DEFNS)));
    if (defns == nullptr)
        return nullptr;
    defns->lh = TESSARN_LH_new(defn_hash, defn_cmp);
    if (defns->lh == nullptr) {
        TSRN_free(defns);
        return nullptr;
    }
    return defns;
}

void tsrn_property_defns_free(TSRN_PROPERTY_DEFNS *defns)
{
    if (defns == nullptr)
        return;
    TESSARN_LH_doall(defns->lh, defn_entry_free);
    TESSARN_LH_free(defns->lh);
    TSRN_free(defns);
}

TSRN_PROPERTY_LIST *tsrn_property_defn_lookup(TSRN_LIB_CTX *ctx, const char *prop)
{
    TSRN_PROPERTY_DEFNS *defns = defns_of(ctx);
    if (defns == nullptr || prop == nullptr)
        return nullptr;
    if (!tsrn_prop_slots::write_lock(ctx))
        return nullptr;
    DefnEntry *e = find(defns, prop);
    tsrn_prop_slots::unlock(ctx);
    return e != nullptr ? e->defn : nullptr;
}

// On success with a non-null prop the cache owns *pl, which may now point at a different list from
// the one passed in. On failure the caller still owns its list and must free it, as
// tsrn_method_store_add does.
int tsrn_property_defn_store(TSRN_LIB_CTX *ctx, const char *prop, TSRN_PROPERTY_LIST **pl)
{
    TSRN_PROPERTY_DEFNS *defns = defns_of(ctx);
    if (defns == nullptr || pl == nullptr)
        return 0;
    if (prop == nullptr)
        return 1;
    if (!tsrn_prop_slots::write_lock(ctx))
        return 0;

    int res = 1;
    DefnEntry *old = find(defns, prop);
    if (old != nullptr) {
        // Another caller cached this text first: share its list.
        tsrn_property_list_free(*pl);
        *pl = old->defn;
    } else {
        const size_t len = strlen(prop);
        // The text is copied in behind the struct, so the key outlives the caller's string; "a=b"
        // needs 3 + 1 extra bytes for body.
        auto *e = static_cast<DefnEntry *>(TSRN_malloc(sizeof(DefnEntry) + len + 1));
        if (e == nullptr) {
            res = 0;
        } else {
            memcpy(e->body, prop, len + 1);
            e->prop = e->body;
            e->defn = *pl;
            TESSARN_LH_insert(defns->lh, e);
            if (TESSARN_LH_error(defns->lh) != 0) {
                // Free the entry alone: the list still belongs to the caller.
                TSRN_free(e);
                res = 0;
            }
        }
    }
    tsrn_prop_slots::unlock(ctx);
    return res;
}

}  // extern "C"
