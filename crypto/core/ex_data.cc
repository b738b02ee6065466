// Extra-data registry: per-class lists of registered indices with their
// callbacks (held by the library context), and the per-object value lists.
#include <array>
#include <atomic>

#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "tessarn/stack.h"
#include "internal/libctx.h"

namespace {

// Lets code attach values of its own to library objects through registered indices. Registering
// appends a callback record to the list of an object class in the library context, and the
// position in that list is the index. Setting up, copying or releasing an object copies the record
// pointers under the registry lock, drops the lock and then runs the callbacks; the values sit in
// the object's own list, which CRYPTO_set_ex_data grows on demand. Records stay allocated until
// tsrn_ex_data_registry_free, which is what keeps the copied pointers valid after unlocking.
struct TSRN_EX_CALLBACK {
    long argl;
    void *argp;
    // Only the release of an object looks at it; new_func and dup_func run in index order.
    int priority;
    CRYPTO_EX_new *new_func;
    CRYPTO_EX_free *free_func;
    CRYPTO_EX_dup *dup_func;
};

// Entries copied to the stack before the registry lock is dropped; more
// than this many are copied into an allocated array.
constexpr int kLocalEntries = 9;

// CRYPTO_free_ex_index puts the three dummies in place of the real callbacks, so the record and
// its index stay occupied.
void dummy_new(void *, void *, CRYPTO_EX_DATA *, int, long, void *)
{
}

void dummy_free(void *, void *, CRYPTO_EX_DATA *, int, long, void *)
{
}

// Leaving the pointer alone and returning 1 makes CRYPTO_copy_ex_data store the same value in both
// objects.
int dummy_dup(CRYPTO_EX_DATA *, const CRYPTO_EX_DATA *, void **, int, long, void *)
{
    return 1;
}

// Resolves the registry of ctx, checks the class and takes the registry
// lock. Returns NULL (with an error for a bad class) on failure.
TSRN_EX_DATA_GLOBAL *get_and_lock(TSRN_LIB_CTX *ctx, int class_index)
{
    // On success the lock is held, and the caller has to call unlock on each way out.
    TSRN_EX_DATA_GLOBAL *global = tsrn_lib_ctx_get_ex_data_global(ctx);
    if (global == nullptr)
        return nullptr;
    if (class_index < 0 || class_index >= CRYPTO_EX_INDEX__COUNT) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    if (global->ex_data_lock == nullptr || !CRYPTO_THREAD_write_lock(global->ex_data_lock))
        return nullptr;
    return global;
}

// The list of a class is made when its first index is registered and kept
// until the registry goes; it is published atomically so that objects of a
// class nobody registered an index for (most of them: every BIO, key and
// context) are set up and released without the registry lock.
std::atomic_ref<TESSARN_STACK *> list_ref(TSRN_EX_DATA_GLOBAL *global, int class_index)
{
    // Needed where the list is published or is read without the lock. Code holding the lock reads
    // the array entry directly, since registration changes it only under that lock.
    return std::atomic_ref<TESSARN_STACK *>(global->ex_data[class_index]);
}

// True when the class is valid and has never had an index registered.
bool class_unregistered(TSRN_LIB_CTX *ctx, int class_index)
{
    if (class_index < 0 || class_index >= CRYPTO_EX_INDEX__COUNT)
        return false;
    TSRN_EX_DATA_GLOBAL *global = tsrn_lib_ctx_get_ex_data_global(ctx);
    // Acquire pairs with the release store at registration, so a thread that sees the list also
    // sees its placeholder entry.
    return global != nullptr && global->ex_data_lock != nullptr
           && list_ref(global, class_index).load(std::memory_order_acquire) == nullptr;
}

void unlock(TSRN_EX_DATA_GLOBAL *global)
{
    CRYPTO_THREAD_unlock(global->ex_data_lock);
}

void callback_free(void *p)
{
    TSRN_free(p);
}

// A copy of some per-index data taken under the registry lock, kept in a
// fixed buffer for the common small case.
template <typename T>
class LocalCopy {
public:
    LocalCopy() = default;
    // items_ may point into the object's own buffer, so a copy would refer to the other object's
    // storage.
    LocalCopy(const LocalCopy &) = delete;
    LocalCopy &operator=(const LocalCopy &) = delete;
    ~LocalCopy()
    {
        if (items_ != fixed_.data())
            TSRN_free(items_);
    }
    // Call once, before any element is used; allocated elements start uninitialised. Index 0 is a
    // placeholder, so 8 registered indices make 9 entries and fit the buffer, while a ninth index
    // makes 10 and needs an allocation.
    bool reserve(int n)
    {
        if (n <= kLocalEntries)
            return true;
        items_ = static_cast<T *>(TSRN_malloc_array((size_t)n, sizeof(T)));
        return items_ != nullptr;
    }
    T &operator[](int i) { return items_[i]; }

private:
    std::array<T, kLocalEntries> fixed_{};
    T *items_ = fixed_.data();
};

// Release sorts the records by priority, so each has to carry the index its value is stored under.
struct IndexedCallback {
    TSRN_EX_CALLBACK *cb;
    int index;
};

}  // namespace

extern "C" {

int tsrn_ex_data_registry_init(TSRN_LIB_CTX *ctx)
{
    TSRN_EX_DATA_GLOBAL *global = tsrn_lib_ctx_get_ex_data_global(ctx);
    if (global == nullptr)
        return 0;
    global->ex_data_lock = CRYPTO_THREAD_lock_new();
    return global->ex_data_lock != nullptr;
}

void tsrn_ex_data_registry_free(TSRN_LIB_CTX *ctx)
{
    TSRN_EX_DATA_GLOBAL *global = tsrn_lib_ctx_get_ex_data_global(ctx);
    if (global == nullptr)
        return;
    // Runs without the lock, so no other thread may still be using the registry of this context.
    for (int i = 0; i < CRYPTO_EX_INDEX__COUNT; i++) {
        TESSARN_sk_pop_free(global->ex_data[i], callback_free);
        list_ref(global, i).store(nullptr, std::memory_order_release);
    }
    CRYPTO_THREAD_lock_free(global->ex_data_lock);
    global->ex_data_lock = nullptr;
}

int tsrn_crypto_get_ex_new_index_ex(TSRN_LIB_CTX *ctx, int class_index, long argl, void *argp,
                                    CRYPTO_EX_new *new_func, CRYPTO_EX_dup *dup_func,
                                    CRYPTO_EX_free *free_func, int priority)
{
    TSRN_EX_DATA_GLOBAL *global = get_and_lock(ctx, class_index);
    if (global == nullptr)
        return -1;

    TESSARN_STACK *list = global->ex_data[class_index];
    if (list == nullptr) {
        // Index 0 is a placeholder so that registered indices start at 1.
        list = TESSARN_sk_new_null();
        if (list == nullptr || !TESSARN_sk_push(list, nullptr)) {
            TESSARN_sk_free(list);
            ERR_raise(ERR_LIB_CRYPTO, ERR_R_CRYPTO_LIB);
            unlock(global);
            return -1;
        }
        // Published only once the placeholder is in. If a later step fails the list stays, and the
        // next registration still gets index 1.
        list_ref(global, class_index).store(list, std::memory_order_release);
    }

    auto *cb = static_cast<TSRN_EX_CALLBACK *>(TSRN_malloc(sizeof(TSRN_EX_CALLBACK)));
    if (cb == nullptr) {
        unlock(global);
        return -1;
    }
    cb->argl = argl;
    cb->argp = argp;
    cb->priority = priority;
    cb->new_func = new_func;
    cb->free_func = free_func;
    cb->dup_func = dup_func;

    // The entry is reserved with null and filled afterwards. For a new class the list grows from 1
    // entry to 2, so idx is 1.
    if (!TESSARN_sk_push(list, nullptr)) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_CRYPTO_LIB);
        TSRN_free(cb);
        unlock(global);
        return -1;
    }
    int idx = TESSARN_sk_num(list) - 1;
    TESSARN_sk_set(list, idx, cb);
    unlock(global);
    return idx;
}

int CRYPTO_get_ex_new_index(int class_index, long argl, void *argp, CRYPTO_EX_new *new_func,
                            CRYPTO_EX_dup *dup_func, CRYPTO_EX_free *free_func)
{
    // Null selects the current default context, and priority 0 for all such indices keeps their
    // release in index order.
    return tsrn_crypto_get_ex_new_index_ex(nullptr, class_index, argl, argp, new_func, dup_func,
                                           free_func, 0);
}

int CRYPTO_free_ex_index(int class_index, int idx)
{
    TSRN_EX_DATA_GLOBAL *global = get_and_lock(nullptr, class_index);
    if (global == nullptr)
        return 0;
    int ok = 0;
    TESSARN_STACK *list = global->ex_data[class_index];
    if (idx >= 0 && idx < TESSARN_sk_num(list)) {
        auto *cb = static_cast<TSRN_EX_CALLBACK *>(TESSARN_sk_value(list, idx));
        // Index 0 has no record, so it cannot be freed. The record is overwritten rather than
        // removed: later indices keep their positions, and objects that still hold a value for
        // this one get no real callback for it.
        if (cb != nullptr) {
            cb->new_func = dummy_new;
            cb->dup_func = dummy_dup;
            cb->free_func = dummy_free;
            ok = 1;
        }
    }
    unlock(global);
    return ok;
}

int tsrn_crypto_init_ex_data_ctx(TSRN_LIB_CTX *ctx, int class_index, void *obj,
                                 CRYPTO_EX_DATA *ad)
{
    if (class_unregistered(ctx, class_index)) {
        ad->ctx = ctx;
        ad->sk = nullptr;
        return 1;
    }
    TSRN_EX_DATA_GLOBAL *global = get_and_lock(ctx, class_index);
    if (global == nullptr)
        return 0;
    ad->ctx = ctx;
    ad->sk = nullptr;

    TESSARN_STACK *list = global->ex_data[class_index];
    int mx = TESSARN_sk_num(list);
    // An absent list can give a negative count, which is treated as having no callbacks.
    if (mx < 0)
        mx = 0;
    LocalCopy<TSRN_EX_CALLBACK *> storage;
    if (!storage.reserve(mx)) {
        unlock(global);
        return 0;
    }
    for (int i = 0; i < mx; i++)
        storage[i] = static_cast<TSRN_EX_CALLBACK *>(TESSARN_sk_value(list, i));
    unlock(global);

    // Callbacks run without the lock: they may register indices themselves.
    for (int i = 0; i < mx; i++) {
        TSRN_EX_CALLBACK *cb = storage[i];
        if (cb != nullptr && cb->new_func != nullptr)
            cb->new_func(obj, CRYPTO_get_ex_data(ad, i), ad, i, cb->argl, cb->argp);
    }
    return 1;
}

int CRYPTO_init_ex_data(int class_index, void *obj, CRYPTO_EX_DATA *ad)
{
    return tsrn_crypto_init_ex_data_ctx(nullptr, class_index, obj, ad);
}

int CRYPTO_copy_ex_data(int class_index, CRYPTO_EX_DATA *to, const CRYPTO_EX_DATA *from)
{
    if (to == nullptr || from == nullptr)
        return 0;
    to->ctx = from->ctx;
    if (from->sk == nullptr)
        return 1;  // nothing to copy

    TSRN_EX_DATA_GLOBAL *global = get_and_lock(from->ctx, class_index);
    if (global == nullptr)
        return 0;
    TESSARN_STACK *list = global->ex_data[class_index];
    int mx = TESSARN_sk_num(list);
    int j = TESSARN_sk_num(from->sk);
    // Only indices that the source holds and the class knows are copied: 5 list entries and 3
    // stored values give 3, so indices 0 to 2.
    if (j < mx)
        mx = j;
    if (mx <= 0) {
        unlock(global);
        return mx == 0 ? 1 : 0;
    }
    LocalCopy<TSRN_EX_CALLBACK *> storage;
    if (!storage.reserve(mx)) {
        unlock(global);
        return 0;
    }
    for (int i = 0; i < mx; i++)
        storage[i] = static_cast<TSRN_EX_CALLBACK *>(TESSARN_sk_value(list, i));
    unlock(global);

    // Make room for every index at once.
    if (!CRYPTO_set_ex_data(to, mx - 1, CRYPTO_get_ex_data(to, mx - 1)))
        return 0;

    for (int i = 0; i < mx; i++) {
        void *ptr = CRYPTO_get_ex_data(from, i);
        TSRN_EX_CALLBACK *cb = storage[i];
        // dup_func may replace the value through ptr. Zero stops the copy, leaving the indices
        // before i already set in the target.
        if (cb != nullptr && cb->dup_func != nullptr
            && !cb->dup_func(to, from, &ptr, i, cb->argl, cb->argp))
            return 0;
        CRYPTO_set_ex_data(to, i, ptr);
    }
    return 1;
}

void CRYPTO_release_ex_data(int class_index, void *obj, CRYPTO_EX_DATA *ad)
{
    if (ad == nullptr)
        return;
    // Both ways of getting null here skip only the callbacks; the value list is still freed below.
    TSRN_EX_DATA_GLOBAL *global =
        class_unregistered(ad->ctx, class_index) ? nullptr : get_and_lock(ad->ctx, class_index);
    if (global != nullptr) {
        TESSARN_STACK *list = global->ex_data[class_index];
        int mx = TESSARN_sk_num(list);
        if (mx < 0)
            mx = 0;
        LocalCopy<IndexedCallback> storage;
        bool have = storage.reserve(mx);
        if (have)
            for (int i = 0; i < mx; i++)
                storage[i] = {static_cast<TSRN_EX_CALLBACK *>(TESSARN_sk_value(list, i)), i};
        unlock(global);

        if (have) {
            // Highest priority first, indices without a record last; equal
            // priorities keep ascending index order.
            for (int i = 1; i < mx; i++) {
                // Insertion sort. With index 0 empty and priorities 0, 5 and 0 for indices 1 to 3,
                // the order becomes 2, 1, 3, 0: the strict comparison keeps 3 behind 1.
                IndexedCallback item = storage[i];
                int k = i;
                for (; k > 0; k--) {
                    const IndexedCallback &prev = storage[k - 1];
                    bool before = item.cb != nullptr
                                  && (prev.cb == nullptr || item.cb->priority > prev.cb->priority);
                    if (!before)
                        break;
                    storage[k] = storage[k - 1];
                }
                storage[k] = item;
            }
            for (int i = 0; i < mx; i++) {
                TSRN_EX_CALLBACK *cb = storage[i].cb;
                if (cb != nullptr && cb->free_func != nullptr) {
                    int idx = storage[i].index;
                    cb->free_func(obj, CRYPTO_get_ex_data(ad, idx), ad, idx, cb->argl, cb->argp);
                }
            }
        }
    }
    // Frees the list alone; the values it pointed to are left to the free callbacks.
    TESSARN_sk_free(ad->sk);
    ad->sk = nullptr;
    ad->ctx = nullptr;
}

int CRYPTO_set_ex_data(CRYPTO_EX_DATA *ad, int idx, void *val)
{
    if (ad == nullptr || idx < 0) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (ad->sk == nullptr) {
        ad->sk = TESSARN_sk_new_null();
        if (ad->sk == nullptr) {
            ERR_raise(ERR_LIB_CRYPTO, ERR_R_CRYPTO_LIB);
            return 0;
        }
    }
    // Fills the gap with nulls: with 2 entries and idx 4 it pushes for 2, 3 and 4, leaving 5
    // entries.
    for (int i = TESSARN_sk_num(ad->sk); i <= idx; ++i) {
        if (!TESSARN_sk_push(ad->sk, nullptr)) {
            ERR_raise(ERR_LIB_CRYPTO, ERR_R_CRYPTO_LIB);
            return 0;
        }
    }
    if (TESSARN_sk_set(ad->sk, idx, val) != val) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    return 1;
}

void *CRYPTO_get_ex_data(const CRYPTO_EX_DATA *ad, int idx)
{
    // An index never set, one past the end and a stored null all look the same to the caller.
    if (ad == nullptr || ad->sk == nullptr || idx < 0 || idx >= TESSARN_sk_num(ad->sk))
        return nullptr;
    return TESSARN_sk_value(ad->sk, idx);
}

}  // extern "C"
