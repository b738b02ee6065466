// Name map: one small number per set of equivalent algorithm names.
//
// Names are looked up through a lock-free hash table keyed by the folded
// name: the first 64 bytes of the name with bit 5 of every byte cleared
// (which makes ASCII letters compare without case), zero-padded.  The table
// never grows, never loses an entry and never replaces one, so lookups need
// no lock.  The names of each number are kept, as spelled when added, in a
// stack of stacks guarded by the map's lock.
#include <string.h>

#include <atomic>

#include "internal/hashtable.h"
#include "internal/namemap.h"
#include "../property/ctx_slots.h"
#include "tessarn/crypto.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"
#include "tessarn/stack.h"

struct tsrn_namemap_st {
    TSRN_HASHTABLE *namenum;  // folded name -> number (the value word itself)
    CRYPTO_RWLOCK *lock;      // every change and every read of numnames
    TESSARN_STACK *numnames;  // entry n - 1: stack of the names of number n
    int32_t max_number;       // the number most recently given a name
    uint32_t names_added;     // names added so far (atomic access only)
    // Legacy fill bookkeeping: the fill runs once, under fill_lock, and
    // callers arriving meanwhile wait for it (the filling thread itself
    // re-enters the recursive lock and sees `filling`).
    CRYPTO_RWLOCK *fill_lock;
    int filled;
    int filling;
};

namespace {

constexpr size_t kInitialNeighborhoods = 512;  // 4 slots each: 2048 names

struct FoldedKey {
    uint8_t buf[TSRN_NAMEMAP_KEY_MAX];
    TSRN_HT_KEY key;
};

void fold_name(FoldedKey *k, const char *name, size_t name_len)
{
    const size_t len = name_len < TSRN_NAMEMAP_KEY_MAX ? name_len : TSRN_NAMEMAP_KEY_MAX;
    memset(k->buf, 0, sizeof(k->buf));
    for (size_t i = 0; i < len && name[i] != '\0'; i++)
        k->buf[i] = static_cast<uint8_t>(name[i] & ~0x20);
    tsrn_ht_key_set(&k->key, k->buf, len);
}

int lookup(TSRN_NAMEMAP *map, const char *name, size_t name_len)
{
    FoldedKey k;
    fold_name(&k, name, name_len);
    TSRN_HT_RECORD *rec = tsrn_hashtable_get(map->namenum, &k.key);
    return rec == nullptr ? 0 : static_cast<int>(reinterpret_cast<uintptr_t>(rec->value));
}

void free_names(TESSARN_STACK *names)
{
    for (int i = 0; i < TESSARN_sk_num(names); i++)
        TSRN_free(TESSARN_sk_value(names, i));
    TESSARN_sk_free(names);
}

TESSARN_STACK *names_of(TSRN_NAMEMAP *map, int number)
{
    if (number < 1 || number > TESSARN_sk_num(map->numnames))
        return nullptr;
    return static_cast<TESSARN_STACK *>(TESSARN_sk_value(map->numnames, number - 1));
}

int32_t last_number(TSRN_NAMEMAP *map)
{
    return std::atomic_ref<int32_t>(map->max_number).load(std::memory_order_acquire);
}

// Adds name to number (number < 1: a new number); the caller holds the lock.
int namemap_add_name(TSRN_NAMEMAP *map, int number, const char *name)
{
    int existing = lookup(map, name, strlen(name));
    if (existing != 0)
        return existing;

    TESSARN_STACK *names;
    const bool created = number < 1;
    if (created) {
        names = TESSARN_sk_new_null();
        if (names == nullptr)
            return 0;
    } else {
        names = names_of(map, number);
        if (names == nullptr)
            return 0;
    }

    char *copy = TSRN_strdup(name);
    if (copy == nullptr || !TESSARN_sk_push(names, copy)) {
        TSRN_free(copy);
        if (created)
            free_names(names);
        return 0;
    }
    if (created) {
        if (!TESSARN_sk_push(map->numnames, names)) {
            free_names(names);
            return 0;
        }
        number = TESSARN_sk_num(map->numnames);
    }
    std::atomic_ref<int32_t>(map->max_number).store(number, std::memory_order_release);

    FoldedKey k;
    fold_name(&k, name, strlen(name));
    TSRN_HT_VALUE v{reinterpret_cast<void *>(static_cast<uintptr_t>(number)), 0};
    int rc = tsrn_hashtable_insert(map->namenum, &k.key, &v, nullptr);
    if (rc == 1) {
        std::atomic_ref<uint32_t>(map->names_added).fetch_add(1, std::memory_order_release);
        return number;
    }
    if (rc < 0)
        ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_NAMES);
    else
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
    return 0;
}

TSRN_NAMEMAP *default_map_if_null(TSRN_NAMEMAP *map)
{
    return map != nullptr ? map : tsrn_namemap_for_ctx(nullptr);
}

void fill_namemap(TSRN_NAMEMAP *map)
{
    // Registers the built-in cipher and digest names in the global
    // object-name table that the legacy fill walks.
    TESSARN_init_crypto(TESSARN_INIT_CIPHER_NAMES | TESSARN_INIT_DIGEST_NAMES, nullptr);

    tsrn_namemap_fill_legacy_algorithms(map);

    // The PSS signature scheme is known under names that no legacy table
    // links together.
    int num = tsrn_namemap_add_name(map, 0, "RSA-PSS");
    if (num != 0) {
        tsrn_namemap_add_name(map, num, "rsassaPss");
        tsrn_namemap_add_name(map, num, "RSASSA-PSS");
        tsrn_namemap_add_name(map, num, "1.2.840.113549.1.1.10");
    }

    tsrn_namemap_fill_legacy_key_types(map);
}

}  // namespace

extern "C" {

TSRN_NAMEMAP *tsrn_namemap_ctx_new(TSRN_LIB_CTX *libctx)
{
    auto *map = static_cast<TSRN_NAMEMAP *>(TSRN_zalloc(sizeof(TSRN_NAMEMAP)));
    if (map == nullptr)
        return nullptr;
    TSRN_HT_CONFIG conf{};
    conf.ctx = libctx;
    conf.ht_free_fn = nullptr;
    conf.ht_hash_fn = nullptr;
    conf.init_neighborhoods = kInitialNeighborhoods;
    conf.collision_check = 1;
    conf.lockless_reads = 1;
    conf.no_rcu = 0;
    map->lock = CRYPTO_THREAD_lock_new();
    map->fill_lock = CRYPTO_THREAD_lock_new();
    if (map->lock == nullptr || map->fill_lock == nullptr)
        goto err;
    map->namenum = tsrn_hashtable_new(&conf);
    if (map->namenum == nullptr)
        goto err;
    map->numnames = TESSARN_sk_new_null();
    if (map->numnames == nullptr)
        goto err;
    return map;

err:
    tsrn_namemap_ctx_free(map);
    return nullptr;
}

void tsrn_namemap_ctx_free(TSRN_NAMEMAP *map)
{
    if (map == nullptr)
        return;
    if (map->numnames != nullptr) {
        for (int i = 0; i < TESSARN_sk_num(map->numnames); i++)
            free_names(static_cast<TESSARN_STACK *>(TESSARN_sk_value(map->numnames, i)));
        TESSARN_sk_free(map->numnames);
    }
    tsrn_hashtable_free(map->namenum);
    CRYPTO_THREAD_lock_free(map->lock);
    CRYPTO_THREAD_lock_free(map->fill_lock);
    TSRN_free(map);
}

TSRN_NAMEMAP *tsrn_namemap_for_ctx(TSRN_LIB_CTX *libctx)
{
    auto *map = static_cast<TSRN_NAMEMAP *>(tsrn_prop_slots::get(libctx, tsrn_prop_slots::kNamemap));
    if (map == nullptr)
        return nullptr;
    if (std::atomic_ref<int>(map->filled).load(std::memory_order_acquire))
        return map;
    if (!CRYPTO_THREAD_write_lock(map->fill_lock))
        return map;
    if (!map->filling && !std::atomic_ref<int>(map->filled).load(std::memory_order_relaxed)) {
        if (last_number(map) == 0) {
            map->filling = 1;
            fill_namemap(map);
            map->filling = 0;
        }
        std::atomic_ref<int>(map->filled).store(1, std::memory_order_release);
    }
    CRYPTO_THREAD_unlock(map->fill_lock);
    return map;
}

int tsrn_namemap_name_to_number(TSRN_NAMEMAP *map, const char *name)
{
    if (name == nullptr)
        return 0;
    return tsrn_namemap_name_to_number_n(map, name, strlen(name));
}

int tsrn_namemap_name_to_number_n(TSRN_NAMEMAP *map, const char *name, size_t name_len)
{
    if (name == nullptr)
        return 0;
    map = default_map_if_null(map);
    if (map == nullptr)
        return 0;
    return lookup(map, name, name_len);
}

uint32_t tsrn_namemap_names_added(TSRN_NAMEMAP *map)
{
    map = default_map_if_null(map);
    return map == nullptr ? 0
                          : std::atomic_ref<uint32_t>(map->names_added).load(std::memory_order_acquire);
}

int tsrn_namemap_add_name(TSRN_NAMEMAP *map, int number, const char *name)
{
    if (name == nullptr || *name == '\0')
        return 0;
    map = default_map_if_null(map);
    if (map == nullptr)
        return 0;
    if (!CRYPTO_THREAD_write_lock(map->lock))
        return 0;
    int ret = namemap_add_name(map, number, name);
    CRYPTO_THREAD_unlock(map->lock);
    return ret;
}

int tsrn_namemap_add_names(TSRN_NAMEMAP *map, int number, const char *names,
                           const char separator)
{
    if (map == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (names == nullptr)
        return 0;
    char *copy = TSRN_strdup(names);
    if (copy == nullptr)
        return 0;
    if (!CRYPTO_THREAD_write_lock(map->lock)) {
        TSRN_free(copy);
        return 0;
    }

    char *end = copy + strlen(copy);
    // Cut the copy into pieces.
    for (char *p = copy; p < end; p++)
        if (*p == separator)
            *p = '\0';

    // Check pass: no empty names, and no two different existing numbers.
    for (char *p = copy; p < end; p += strlen(p) + 1) {
        if (*p == '\0') {
            ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_BAD_ALGORITHM_NAME);
            number = 0;
            goto done;
        }
        int this_number = lookup(map, p, strlen(p));
        if (number == 0) {
            number = this_number;
        } else if (this_number != 0 && this_number != number) {
            ERR_raise_data(ERR_LIB_CRYPTO, CRYPTO_R_CONFLICTING_NAMES,
                           "\"%s\" has an existing different identity %d (from \"%s\")", p,
                           this_number, names);
            number = 0;
            goto done;
        }
    }

    // Add pass.
    for (char *p = copy; p < end; p += strlen(p) + 1) {
        int this_number = namemap_add_name(map, number, p);
        if (this_number == 0) {
            number = 0;
            goto done;
        }
        if (number == 0) {
            number = this_number;
        } else if (this_number != number) {
            ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR, "Got number %d when expecting %d",
                           this_number, number);
            number = 0;
            goto done;
        }
    }

done:
    CRYPTO_THREAD_unlock(map->lock);
    TSRN_free(copy);
    return number;
}

int tsrn_namemap_for_each_name(TSRN_NAMEMAP *map, int number,
                               void (*fn)(const char *name, void *data), void *data)
{
    if (map == nullptr || number <= 0 || fn == nullptr)
        return 0;
    if (!CRYPTO_THREAD_read_lock(map->lock))
        return 0;
    TESSARN_STACK *names = names_of(map, number);
    TESSARN_STACK *copy = names != nullptr ? TESSARN_sk_dup(names) : nullptr;
    CRYPTO_THREAD_unlock(map->lock);
    if (copy == nullptr)
        return 0;
    const int n = TESSARN_sk_num(copy);
    for (int i = 0; i < n; i++)
        fn(static_cast<const char *>(TESSARN_sk_value(copy, i)), data);
    TESSARN_sk_free(copy);
    return n > 0;
}

const char *tsrn_namemap_name_at(TSRN_NAMEMAP *map, int number, size_t idx)
{
    if (map == nullptr || number < 1)
        return nullptr;
    if (!CRYPTO_THREAD_read_lock(map->lock))
        return nullptr;
    const char *ret = nullptr;
    TESSARN_STACK *names = names_of(map, number);
    if (names != nullptr && idx < static_cast<size_t>(TESSARN_sk_num(names)))
        ret = static_cast<const char *>(TESSARN_sk_value(names, static_cast<int>(idx)));
    CRYPTO_THREAD_unlock(map->lock);
    return ret;
}

}  // extern "C"
