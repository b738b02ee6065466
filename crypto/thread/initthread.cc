// Per-thread stop handlers and the per-thread slots keyed by library
// context. A thread's handlers run when it exits (through the destructors of
// the two thread-local keys), when a library context is freed (for the
// handlers of that context), or on request.
#include <string.h>

#include "tessarn/crypto.h"
#include "internal/libctx.h"
#include "internal/sparse_array.h"
#include "internal/threads.h"

namespace {

struct StopHandler {
    const void *owner;
    void *arg;
    TSRN_thread_stop_fn fn;
    StopHandler *next;
};

// One per thread; all of them are linked into the global registry so that a
// provider being released can drop the handlers it registered anywhere.
struct StopList {
    StopHandler *head;
    StopList *reg_prev, *reg_next;
};

// The registry lock is a static mutex: it must exist before anything can be
// allocated (a failed allocation records an error, and the error queue lives
// in the per-thread slots).
CRYPTO_MUTEX *registry_lock()
{
    return tsrn_crypto_mutex_static(TSRN_STATIC_MUTEX_THREAD_STOP);
}
StopList *registry = nullptr;

CRYPTO_THREAD_LOCAL stop_key;
CRYPTO_THREAD_LOCAL table_key;
CRYPTO_ONCE keys_once = CRYPTO_ONCE_STATIC_INIT;
int keys_ok = 0;

struct CtxTable {
    TSRN_SPARSE_ARRAY *slot[CRYPTO_THREAD_LOCAL_KEY_MAX];
};

void run_list(StopList *list);
void table_free(CtxTable *t);
int set_ctx_local(int index, TSRN_LIB_CTX *ctx, void *val);

void stop_key_dtor(void *v)
{
    run_list(static_cast<StopList *>(v));
}

void table_key_dtor(void *v)
{
    // The handlers may still need the thread's slots (the error queue lives
    // there): put the table back while they run.
    CRYPTO_THREAD_set_local(&table_key, v);
    tsrn_thread_stop_current();
    CRYPTO_THREAD_set_local(&table_key, nullptr);
    table_free(static_cast<CtxTable *>(v));
}

void make_keys()
{
    if (!CRYPTO_THREAD_init_local(&stop_key, stop_key_dtor))
        return;
    if (!CRYPTO_THREAD_init_local(&table_key, table_key_dtor)) {
        CRYPTO_THREAD_cleanup_local(&stop_key);
        return;
    }
    keys_ok = 1;
}

bool keys_ready()
{
    return CRYPTO_THREAD_run_once(&keys_once, make_keys) && keys_ok != 0;
}

void registry_add(StopList *l)
{
    tsrn_crypto_mutex_lock(registry_lock());
    l->reg_prev = nullptr;
    l->reg_next = registry;
    if (registry != nullptr)
        registry->reg_prev = l;
    registry = l;
    tsrn_crypto_mutex_unlock(registry_lock());
}

void registry_remove(StopList *l)
{
    tsrn_crypto_mutex_lock(registry_lock());
    if (l->reg_prev != nullptr)
        l->reg_prev->reg_next = l->reg_next;
    else if (registry == l)
        registry = l->reg_next;
    if (l->reg_next != nullptr)
        l->reg_next->reg_prev = l->reg_prev;
    l->reg_prev = l->reg_next = nullptr;
    tsrn_crypto_mutex_unlock(registry_lock());
}

StopList *list_get(bool create)
{
    if (!keys_ready())
        return nullptr;
    StopList *l = static_cast<StopList *>(CRYPTO_THREAD_get_local(&stop_key));
    if (l != nullptr || !create)
        return l;
    l = static_cast<StopList *>(TSRN_zalloc(sizeof(*l)));
    if (l == nullptr)
        return nullptr;
    if (!CRYPTO_THREAD_set_local(&stop_key, l)) {
        TSRN_free(l);
        return nullptr;
    }
    registry_add(l);
    return l;
}

// Takes one handler off the list under the registry lock (which also guards
// against a concurrent drop by owner).
StopHandler *pop_handler(StopList *l)
{
    tsrn_crypto_mutex_lock(registry_lock());
    StopHandler *h = l->head;
    if (h != nullptr)
        l->head = h->next;
    tsrn_crypto_mutex_unlock(registry_lock());
    return h;
}

void run_list(StopList *l)
{
    if (l == nullptr)
        return;
    StopHandler *h;
    while ((h = pop_handler(l)) != nullptr) {
        h->fn(h->arg);
        TSRN_free(h);
    }
    registry_remove(l);
    TSRN_free(l);
}

void table_free(CtxTable *t)
{
    if (t == nullptr)
        return;
    for (auto *sa : t->slot)
        tsrn_sparse_array_free(sa);
    TSRN_free(t);
}

uint64_t ctx_key_of(TSRN_LIB_CTX *ctx)
{
    if (ctx == CRYPTO_THREAD_NO_CONTEXT)
        return 0;
    return (uint64_t)(uintptr_t)tsrn_lib_ctx_resolve(ctx);
}

}  // namespace

extern "C" {

int tsrn_thread_stop_key_init(void)
{
    return keys_ready() ? 1 : 0;
}

int tsrn_thread_stop_handler_add(const void *owner, void *arg, TSRN_thread_stop_fn fn)
{
    StopList *l = list_get(true);
    if (l == nullptr)
        return 0;
    StopHandler *h = static_cast<StopHandler *>(TSRN_malloc(sizeof(*h)));
    if (h == nullptr)
        return 0;
    h->owner = owner;
    h->arg = arg;
    h->fn = fn;
    tsrn_crypto_mutex_lock(registry_lock());
    h->next = l->head;
    l->head = h;
    tsrn_crypto_mutex_unlock(registry_lock());
    return 1;
}

void tsrn_thread_stop_for(void *arg)
{
    StopList *l = list_get(false);
    if (l == nullptr)
        return;
    for (;;) {
        // Unlink the first matching handler, then call it outside the lock:
        // the handler may itself add or run handlers.
        StopHandler *found = nullptr;
        tsrn_crypto_mutex_lock(registry_lock());
        for (StopHandler **pp = &l->head; *pp != nullptr; pp = &(*pp)->next) {
            if (arg == nullptr || (*pp)->arg == arg) {
                found = *pp;
                *pp = found->next;
                break;
            }
        }
        tsrn_crypto_mutex_unlock(registry_lock());
        if (found == nullptr)
            break;
        found->fn(found->arg);
        TSRN_free(found);
    }
}

void tsrn_thread_stop_current(void)
{
    if (!keys_ready())
        return;
    StopList *l = static_cast<StopList *>(CRYPTO_THREAD_get_local(&stop_key));
    if (l == nullptr)
        return;
    CRYPTO_THREAD_set_local(&stop_key, nullptr);
    run_list(l);
}

int tsrn_thread_stop_handlers_drop(const void *owner)
{
    tsrn_crypto_mutex_lock(registry_lock());
    for (StopList *l = registry; l != nullptr; l = l->reg_next) {
        StopHandler **pp = &l->head;
        while (*pp != nullptr) {
            if ((*pp)->owner == owner) {
                StopHandler *h = *pp;
                *pp = h->next;
                TSRN_free(h);
            } else {
                pp = &(*pp)->next;
            }
        }
    }
    tsrn_crypto_mutex_unlock(registry_lock());
    return 1;
}

void *CRYPTO_THREAD_get_ctx_local(int index, TSRN_LIB_CTX *ctx)
{
    if (index < 0 || index >= CRYPTO_THREAD_LOCAL_KEY_MAX || !keys_ready())
        return nullptr;
    CtxTable *t = static_cast<CtxTable *>(CRYPTO_THREAD_get_local(&table_key));
    if (t == nullptr)
        return nullptr;
    return tsrn_sparse_array_get(t->slot[index], ctx_key_of(ctx));
}

int CRYPTO_THREAD_set_ctx_local(int index, TSRN_LIB_CTX *ctx, void *val)
{
    if (index < 0 || index >= CRYPTO_THREAD_LOCAL_KEY_MAX || !keys_ready())
        return 0;
    // A failed allocation below records an error, and recording an error
    // may set the error queue's own slot: that nested call would change the
    // table under this one (and its slot be overwritten, leaking the queue).
    // The nested call fails instead; the queue is then simply not created.
    static thread_local bool busy = false;
    if (busy)
        return 0;
    busy = true;
    int ret = set_ctx_local(index, ctx, val);
    busy = false;
    return ret;
}

}  // extern "C"

namespace {

int set_ctx_local(int index, TSRN_LIB_CTX *ctx, void *val)
{
    CtxTable *t = static_cast<CtxTable *>(CRYPTO_THREAD_get_local(&table_key));
    if (t == nullptr) {
        if (val == nullptr)
            return 1;
        t = static_cast<CtxTable *>(TSRN_zalloc(sizeof(*t)));
        if (t == nullptr)
            return 0;
        if (!CRYPTO_THREAD_set_local(&table_key, t)) {
            TSRN_free(t);
            return 0;
        }
    }
    if (t->slot[index] == nullptr) {
        if (val == nullptr)
            return 1;
        t->slot[index] = tsrn_sparse_array_new();
        if (t->slot[index] == nullptr)
            return 0;
    }
    return tsrn_sparse_array_set(t->slot[index], ctx_key_of(ctx), val);
}

}  // namespace
