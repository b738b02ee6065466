/* Global name table: digest and cipher names and their aliases. */
#include <string.h>

#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/lhash.h>
#include <tessarn/objects.h>
#include <tessarn/str.h>

namespace {

/* An alias chain longer than this is refused. */
constexpr int kMaxAliasHops = 10;

// Entries belong to this table, but the strings they point to do not. Both pointers stay null
// until o_names_init succeeds.
TESSARN_LHASH *names_lh = nullptr;
CRYPTO_RWLOCK *obj_lock = nullptr;
CRYPTO_ONCE init = CRYPTO_ONCE_STATIC_INIT;

// Folding case here has to match the case-blind comparison in obj_name_cmp, or two spellings of
// one name could land in different buckets. The type is mixed in because one name may be present
// once per type.
uint32_t obj_name_hash(const void *item)
{
    const OBJ_NAME *a = static_cast<const OBJ_NAME *>(item);
    return tsrn_lh_string_hash_nocase(a->name) ^ (uint32_t)a->type;
}

int obj_name_cmp(const void *stored, const void *key)
{
    const OBJ_NAME *a = static_cast<const OBJ_NAME *>(stored);
    const OBJ_NAME *b = static_cast<const OBJ_NAME *>(key);
    int ret = a->type - b->type;
    if (ret != 0)
        return ret;
    return TESSARN_ascii_casecmp(a->name, b->name);
}

void o_names_init()
{
    // The lock doubles as the success flag: if the table cannot be made, the lock is freed and set
    // back to null. The once control does not run this again, so obj_name_init then keeps
    // returning false.
    obj_lock = CRYPTO_THREAD_lock_new();
    if (obj_lock == nullptr)
        return;
    names_lh = TESSARN_LH_new(obj_name_hash, obj_name_cmp);
    if (names_lh == nullptr) {
        CRYPTO_THREAD_lock_free(obj_lock);
        obj_lock = nullptr;
    }
}

bool obj_name_init()
{
    return CRYPTO_THREAD_run_once(&init, o_names_init) && obj_lock != nullptr;
}

struct CopyArg {
    int type;
    OBJ_NAME *out;
    size_t n;
};

// First of two passes made under one hold of the lock. copy_fn then fills an array of exactly this
// size, reusing n as its write index.
void count_fn(void *item, void *arg)
{
    CopyArg *c = static_cast<CopyArg *>(arg);
    if (static_cast<OBJ_NAME *>(item)->type == c->type)
        c->n++;
}

void copy_fn(void *item, void *arg)
{
    CopyArg *c = static_cast<CopyArg *>(arg);
    const OBJ_NAME *on = static_cast<OBJ_NAME *>(item);
    if (on->type == c->type)
        c->out[c->n++] = *on;
}

}  // namespace

extern "C" {

const char *OBJ_NAME_get(const char *name, int type)
{
    if (name == nullptr)
        return nullptr;
    if (!obj_name_init() || !CRYPTO_THREAD_read_lock(obj_lock))
        return nullptr;
    // With the alias bit set, the caller gets an alias entry's own data, which is the name it
    // points to, instead of having the chain followed.
    int alias = type & OBJ_NAME_ALIAS;
    type &= ~OBJ_NAME_ALIAS;
    OBJ_NAME on;
    on.name = name;
    on.type = type;
    const char *value = nullptr;
    int num = 0;
    for (;;) {
        const OBJ_NAME *ret = static_cast<const OBJ_NAME *>(TESSARN_LH_retrieve(names_lh, &on));
        if (ret == nullptr)
            break;
        if (ret->alias && !alias) {
            // Ten aliases are followed and an eleventh ends the search with null, so a loop such
            // as a to b to a cannot spin forever while holding the lock.
            if (++num > kMaxAliasHops)
                break;
            on.name = ret->data;
        } else {
            value = ret->data;
            break;
        }
    }
    CRYPTO_THREAD_unlock(obj_lock);
    return value;
}

int OBJ_NAME_add(const char *name, int type, const char *data)
{
    if (!obj_name_init())
        return 0;
    OBJ_NAME *onp = static_cast<OBJ_NAME *>(TSRN_malloc(sizeof(*onp)));
    if (onp == nullptr)
        return 0;
    int alias = type & OBJ_NAME_ALIAS;
    type &= ~OBJ_NAME_ALIAS;
    // The pointers are stored as given, so name and data must stay valid for as long as the entry
    // does.
    onp->name = name;
    onp->alias = alias;
    onp->type = type;
    onp->data = data;
    if (!CRYPTO_THREAD_write_lock(obj_lock)) {
        TSRN_free(onp);
        return 0;
    }
    int ok = 1;
    OBJ_NAME *ret = static_cast<OBJ_NAME *>(TESSARN_LH_insert(names_lh, onp));
    if (ret != nullptr) {
        /* The entry replaced an older one with the same type and name. */
        TSRN_free(ret);
    } else if (TESSARN_LH_error(names_lh)) {
        TSRN_free(onp);
        ok = 0;
    }
    CRYPTO_THREAD_unlock(obj_lock);
    return ok;
}

int OBJ_NAME_remove(const char *name, int type)
{
    if (name == nullptr || !obj_name_init() || !CRYPTO_THREAD_write_lock(obj_lock))
        return 0;
    OBJ_NAME on;
    on.name = name;
    // Entries are stored with the alias bit stripped, so one call removes either an alias or a
    // real entry.
    on.type = type & ~OBJ_NAME_ALIAS;
    OBJ_NAME *ret = static_cast<OBJ_NAME *>(TESSARN_LH_delete(names_lh, &on));
    CRYPTO_THREAD_unlock(obj_lock);
    TSRN_free(ret);
    return ret != nullptr;
}

/*
 * Calls fn for every entry of the given type.  The entries are copied under
 * the lock and the callbacks run on the copies, so concurrent additions
 * (which may grow the table) cannot pull entries from under the walk and a
 * callback may itself add or look up names.
 */
void OBJ_NAME_do_all(int type, void (*fn)(const OBJ_NAME *, void *arg), void *arg)
{
    if (!obj_name_init() || !CRYPTO_THREAD_read_lock(obj_lock))
        return;
    CopyArg c{type, nullptr, 0};
    TESSARN_LH_doall_arg_stored(names_lh, count_fn, &c);
    if (c.n != 0) {
        c.out = static_cast<OBJ_NAME *>(TSRN_malloc_array(c.n, sizeof(OBJ_NAME)));
        // If the allocation failed, n stays zero and the callback loop below does nothing.
        c.n = 0;
        if (c.out != nullptr)
            TESSARN_LH_doall_arg_stored(names_lh, copy_fn, &c);
    }
    CRYPTO_THREAD_unlock(obj_lock);
    for (size_t i = 0; i < c.n; i++)
        fn(&c.out[i], arg);
    TSRN_free(c.out);
}

}  // extern "C"
