// Library contexts: the record with its per-context data slots, the global
// default context, the per-thread override and the small services around
// them.
#include <array>
#include <atomic>
#include <string.h>

#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/libctx.h"
#include "internal/bio.h"
#include "internal/libctx.h"
#include "internal/libctx_slots.h"
#include "internal/threads.h"
#include "internal/provider.h"

// Builds, finds and releases library contexts. context_init makes the lock, the extra-data
// registry and then the slots in a fixed order, and teardown_slots undoes the slots both after a
// failed build and in TSRN_LIB_CTX_free. Accessors that accept null go through
// tsrn_lib_ctx_resolve, which picks the calling thread's override or else the global default,
// built on first use under a run-once. That lookup yields null if the default could not be built,
// so its callers check for it.
struct tsrn_lib_ctx_st {
    CRYPTO_RWLOCK *lock;
    TSRN_EX_DATA_GLOBAL global;
    void *data[TSRN_LIB_CTX_MAX_INDEXES];  // [21] unused: see comp_methods
    TESSARN_STACK *comp_methods;             // slot 21, held in the record
    int is_child;
    int conf_diagnostics;
};

namespace {

// An empty pair marks an index that kBuildOrder must not contain, because context_init calls make
// without a null check. A new slot needs an entry in kSlotOps and its index in both order tables.
struct SlotOps {
    tsrn_lib_ctx_slot_new_fn make;
    tsrn_lib_ctx_slot_free_fn drop;
};

// Constructor and destructor of each slot, by index. Slots 7, 8, 9 and 13
// are unused; 21 is built separately (it may stay empty) and 23 is attached
// later by the TLS configuration module.
constexpr std::array<SlotOps, TSRN_LIB_CTX_MAX_INDEXES> kSlotOps = [] {
    std::array<SlotOps, TSRN_LIB_CTX_MAX_INDEXES> t{};
    t[0] = {tsrn_ctx_slot_method_store_new, tsrn_ctx_slot_method_store_free};
    t[1] = {tsrn_ctx_slot_provider_store_new, tsrn_ctx_slot_provider_store_free};
    t[2] = {tsrn_ctx_slot_property_defns_new, tsrn_ctx_slot_property_defns_free};
    t[3] = {tsrn_ctx_slot_property_strings_new, tsrn_ctx_slot_property_strings_free};
    t[4] = {tsrn_ctx_slot_namemap_new, tsrn_ctx_slot_namemap_free};
    t[5] = {tsrn_ctx_slot_rand_new, tsrn_ctx_slot_rand_free};
    t[6] = {tsrn_ctx_slot_drbg_nonce_new, tsrn_ctx_slot_drbg_nonce_free};
    t[10] = {tsrn_ctx_slot_encoder_store_new, tsrn_ctx_slot_encoder_store_free};
    t[11] = {tsrn_ctx_slot_decoder_store_new, tsrn_ctx_slot_decoder_store_free};
    t[12] = {tsrn_self_test_ctx_new, tsrn_self_test_ctx_free};
    t[14] = {tsrn_ctx_slot_global_properties_new, tsrn_ctx_slot_global_properties_free};
    t[15] = {tsrn_ctx_slot_store_loader_store_new, tsrn_ctx_slot_store_loader_store_free};
    t[16] = {tsrn_ctx_slot_provider_conf_new, tsrn_ctx_slot_provider_conf_free};
    t[17] = {tsrn_ctx_slot_bio_core_new, tsrn_ctx_slot_bio_core_free};
    t[18] = {tsrn_ctx_slot_child_prov_new, tsrn_ctx_slot_child_prov_free};
    t[19] = {tsrn_threads_ctx_new, tsrn_threads_ctx_free};
    t[20] = {tsrn_ctx_slot_decoder_cache_new, tsrn_ctx_slot_decoder_cache_free};
    t[22] = {tsrn_indicator_ctx_new, tsrn_indicator_ctx_free};
    return t;
}();

// Slots made with every context, in construction order (slot 21 follows
// after the property strings are seeded).
constexpr std::array<int, 18> kBuildOrder = {0,  16, 5, 11, 20, 10, 15, 1,  3,
                                             4,  2,  14, 17, 6, 12, 22, 19, 18};
// Teardown order (context free and unwinding of a failed build).
constexpr std::array<int, 19> kTeardownOrder = {5, 16, 20, 11, 10, 15, 1,  0,  3, 4,
                                                2, 14, 17, 6,  22, 12, 19, 18, 21};

// Evaluated at compile time: a slot in the build order that is missing from the teardown order
// would leak. Only this direction is tested, as slot 21 is torn down without being in the build
// order.
constexpr bool every_built_slot_is_torn_down()
{
    for (int b : kBuildOrder) {
        bool found = false;
        for (int t : kTeardownOrder)
            found = found || t == b;
        if (!found)
            return false;
    }
    return true;
}
static_assert(every_built_slot_is_torn_down(), "slot tables out of step");

std::atomic<const TSRN_LIB_CTX_SLOT_OBSERVER *> slot_observer{nullptr};

// With no observer installed every step goes ahead. While building, a zero answer fails the
// context, or for slot 21 just leaves the compression list out; while tearing down, the answer is
// ignored.
bool observe(TSRN_LIB_CTX *ctx, int slot, int building)
{
    const TSRN_LIB_CTX_SLOT_OBSERVER *obs = slot_observer.load(std::memory_order_acquire);
    if (obs == nullptr || obs->fn == nullptr)
        return true;
    return obs->fn(obs->arg, ctx, slot, building) != 0;
}

// Copes with a record built only in part: a null slot is skipped, and each released one is set to
// null.
void teardown_slots(TSRN_LIB_CTX *ctx)
{
    for (int i : kTeardownOrder) {
        if (i == TSRN_LIB_CTX_COMP_METHODS) {
            if (ctx->comp_methods != nullptr) {
                observe(ctx, i, 0);
                tsrn_comp_methods_free(ctx->comp_methods);
                ctx->comp_methods = nullptr;
            }
            continue;
        }
        if (ctx->data[i] != nullptr) {
            observe(ctx, i, 0);
            kSlotOps[i].drop(ctx->data[i]);
            ctx->data[i] = nullptr;
        }
    }
}

// Builds a zeroed record; on failure everything made is released and the
// record is zeroed again.
bool context_init(TSRN_LIB_CTX *ctx)
{
    bool ex_data_ready = false;
    ctx->lock = CRYPTO_THREAD_lock_new();
    if (ctx->lock == nullptr)
        goto fail;
    if (!tsrn_ex_data_registry_init(ctx))
        goto fail;
    ex_data_ready = true;
    for (int i : kBuildOrder) {
        if (!observe(ctx, i, 1))
            goto fail;
        // The constructor gets a record whose earlier slots are filled and whose later ones are
        // still null, so moving an entry in kBuildOrder changes what it can look up.
        ctx->data[i] = kSlotOps[i].make(ctx);
        if (ctx->data[i] == nullptr)
            goto fail;
    }
    if (!tsrn_property_strings_seed(ctx))
        goto fail;
    // An empty or missing compression list is not a failure.
    if (observe(ctx, TSRN_LIB_CTX_COMP_METHODS, 1))
        ctx->comp_methods = tsrn_comp_methods_new();
    return true;

fail:
    teardown_slots(ctx);
    if (ex_data_ready)
        tsrn_ex_data_registry_free(ctx);
    CRYPTO_THREAD_lock_free(ctx->lock);
    // Leaves no stale pointers behind, which matters for the static default_context, since that
    // record itself is never freed.
    memset(ctx, 0, sizeof(*ctx));
    return false;
}

// ---- The global default and the per-thread override ----

tsrn_lib_ctx_st default_context;  // zero until initialised
int default_context_inited = 0;
CRYPTO_ONCE default_context_init_once = CRYPTO_ONCE_STATIC_INIT;
CRYPTO_ONCE default_thread_key_once = CRYPTO_ONCE_STATIC_INIT;
CRYPTO_THREAD_LOCAL default_thread_key;
int default_thread_key_made = 0;
// Set on the thread that builds the global default: a slot constructor that
// asks for the current default gets the context under construction instead
// of waiting for its own run-once.
thread_local bool building_default = false;

void make_default_thread_key()
{
    if (CRYPTO_THREAD_init_local(&default_thread_key, nullptr))
        default_thread_key_made = 1;
}

// Runs once per process, so a failed build is not tried again: default_context_inited stays 0 and
// later lookups of the default yield null.
void init_default_context()
{
    building_default = true;
    bool ok = context_init(&default_context);
    building_default = false;
    if (ok)
        __atomic_store_n(&default_context_inited, 1, __ATOMIC_RELEASE);
}

bool default_context_ready()
{
    if (building_default)
        return true;
    // The key comes first, because thread_override reads it as soon as the default is reported
    // ready.
    if (!CRYPTO_THREAD_run_once(&default_thread_key_once, make_default_thread_key)
        || __atomic_load_n(&default_thread_key_made, __ATOMIC_ACQUIRE) == 0)
        return false;
    if (!CRYPTO_THREAD_run_once(&default_context_init_once, init_default_context))
        return false;
    return __atomic_load_n(&default_context_inited, __ATOMIC_ACQUIRE) != 0;
}

TSRN_LIB_CTX *thread_override()
{
    if (building_default)
        return nullptr;
    return static_cast<TSRN_LIB_CTX *>(CRYPTO_THREAD_get_local(&default_thread_key));
}

}  // namespace

extern "C" {

void tsrn_lib_ctx_set_slot_observer(const TSRN_LIB_CTX_SLOT_OBSERVER *obs)
{
    slot_observer.store(obs, std::memory_order_release);
}

TSRN_LIB_CTX *tsrn_lib_ctx_get_current_default(void)
{
    if (building_default)
        return &default_context;
    if (!default_context_ready())
        return nullptr;
    TSRN_LIB_CTX *ctx = thread_override();
    return ctx != nullptr ? ctx : &default_context;
}

TSRN_LIB_CTX *tsrn_lib_ctx_resolve(TSRN_LIB_CTX *ctx)
{
    return ctx != nullptr ? ctx : tsrn_lib_ctx_get_current_default();
}

// Depends on the calling thread: a context set as this thread's override counts as default here
// but not on a thread without that override, and the global default stops counting while an
// override is set.
int tsrn_lib_ctx_is_default(TSRN_LIB_CTX *ctx)
{
    return ctx == nullptr || ctx == tsrn_lib_ctx_get_current_default();
}

int tsrn_lib_ctx_is_global_default(TSRN_LIB_CTX *ctx)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    return ctx != nullptr && ctx == &default_context;
}

int tsrn_lib_ctx_is_child(TSRN_LIB_CTX *ctx)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    return ctx != nullptr && ctx->is_child != 0;
}

TSRN_LIB_CTX *TSRN_LIB_CTX_new(void)
{
    // context_init relies on a zeroed record: its fail path treats any slot that is not null as
    // built.
    TSRN_LIB_CTX *ctx = static_cast<TSRN_LIB_CTX *>(TSRN_zalloc(sizeof(*ctx)));
    if (ctx == nullptr)
        return nullptr;
    if (!context_init(ctx)) {
        TSRN_free(ctx);
        return nullptr;
    }
    return ctx;
}

namespace {

// The BIO functions of the core's table: bridge BIOs made in the child
// (BIO_new_from_core_bio) read and write through them.
bool take_core_bio_functions(TSRN_LIB_CTX *ctx, const TSRN_DISPATCH_ENTRY *in)
{
    // A zero function_id ends the table and a null table counts as empty. Ids not listed here are
    // skipped, so the core may pass more functions than the bridge uses.
    for (; in != nullptr && in->function_id != 0; in++) {
        switch (in->function_id) {
        case TSRN_FUNC_BIO_READ_EX:
        case TSRN_FUNC_BIO_WRITE_EX:
        case TSRN_FUNC_BIO_UP_REF:
        case TSRN_FUNC_BIO_FREE:
        case TSRN_FUNC_BIO_PUTS:
        case TSRN_FUNC_BIO_GETS:
        case TSRN_FUNC_BIO_CTRL:
            if (!tsrn_bio_core_set_function(ctx, in->function_id, in->function))
                return false;
            break;
        default:
            break;
        }
    }
    return true;
}

}  // namespace

TSRN_LIB_CTX *TSRN_LIB_CTX_new_child(const TSRN_CORE_HANDLE *handle, const TSRN_DISPATCH_ENTRY *in)
{
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    if (ctx == nullptr)
        return nullptr;
    // Set before the provider setup, so that TSRN_LIB_CTX_free also calls
    // tsrn_provider_deinit_child when that setup or the BIO step fails.
    ctx->is_child = 1;
    if (!tsrn_provider_init_as_child(ctx, handle, in) || !take_core_bio_functions(ctx, in)) {
        TSRN_LIB_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

void TSRN_LIB_CTX_free(TSRN_LIB_CTX *ctx)
{
    // Refuses the global default and whatever this thread uses as its default; the override has to
    // be moved elsewhere first with TSRN_LIB_CTX_set0_default.
    if (ctx == nullptr || ctx == &default_context || tsrn_lib_ctx_is_default(ctx))
        return;
    if (ctx->is_child)
        tsrn_provider_deinit_child(ctx);
    // This slot is not in the teardown order, because the module instance belongs to the
    // configuration code. Clearing its back-pointer keeps a later tsrn_lib_ctx_detach_tls_conf
    // from writing into the freed context.
    if (void *conf = ctx->data[TSRN_LIB_CTX_SSL_CONF_IMODULE]; conf != nullptr) {
        *tsrn_ctx_tls_conf_backptr(conf) = nullptr;
        ctx->data[TSRN_LIB_CTX_SSL_CONF_IMODULE] = nullptr;
    }
    // Per-thread state of this context on the calling thread goes first.
    tsrn_thread_stop_for(ctx);
    teardown_slots(ctx);
    tsrn_ex_data_registry_free(ctx);
    CRYPTO_THREAD_lock_free(ctx->lock);
    TSRN_free(ctx);
}

TSRN_LIB_CTX *TSRN_LIB_CTX_get0_global_default(void)
{
    if (building_default)
        return &default_context;
    return default_context_ready() ? &default_context : nullptr;
}

// Returns the previous default, which the caller can pass back to restore it; null only asks.
// Starting from no override, setting a context returns the global default, and passing that
// pointer back stores null, so the thread follows the global default again.
TSRN_LIB_CTX *TSRN_LIB_CTX_set0_default(TSRN_LIB_CTX *ctx)
{
    TSRN_LIB_CTX *current = tsrn_lib_ctx_get_current_default();
    if (current != nullptr && ctx != nullptr && !building_default)
        CRYPTO_THREAD_set_local(&default_thread_key, ctx == &default_context ? nullptr : ctx);
    return current;
}

void *tsrn_lib_ctx_get_data(TSRN_LIB_CTX *ctx, int index)
{
    if (index < 0 || index >= TSRN_LIB_CTX_MAX_INDEXES)
        return nullptr;
    ctx = tsrn_lib_ctx_resolve(ctx);
    if (ctx == nullptr)
        return nullptr;
    // Gives the address of the list pointer, so the result is not null even when the list is.
    if (index == TSRN_LIB_CTX_COMP_METHODS)
        return &ctx->comp_methods;
    return ctx->data[index];  // unused slots stay NULL
}

void *TSRN_LIB_CTX_get_data(TSRN_LIB_CTX *ctx, int index)
{
    return tsrn_lib_ctx_get_data(ctx, index);
}

int TSRN_LIB_CTX_get_conf_diagnostics(TSRN_LIB_CTX *ctx)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    return ctx != nullptr ? ctx->conf_diagnostics : 0;
}

void TSRN_LIB_CTX_set_conf_diagnostics(TSRN_LIB_CTX *ctx, int value)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    if (ctx != nullptr)
        ctx->conf_diagnostics = value;
}

const char *tsrn_lib_ctx_get_descriptor(TSRN_LIB_CTX *ctx)
{
    TSRN_LIB_CTX *current = tsrn_lib_ctx_get_current_default();
    TSRN_LIB_CTX *which = ctx != nullptr ? ctx : current;
    if (which == &default_context)
        return "Global default library context";
    if (ctx != nullptr && ctx != current)
        return "Non-default library context";
    return "Thread-local default library context";
}

TSRN_EX_DATA_GLOBAL *tsrn_lib_ctx_get_ex_data_global(TSRN_LIB_CTX *ctx)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    return ctx != nullptr ? &ctx->global : nullptr;
}

// Returns 0 when no lock was taken, and then tsrn_lib_ctx_unlock must not be called. With null,
// the thread's default must not change between the two calls, or the unlock would hit another
// context.
int tsrn_lib_ctx_write_lock(TSRN_LIB_CTX *ctx)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    return ctx != nullptr ? CRYPTO_THREAD_write_lock(ctx->lock) : 0;
}

int tsrn_lib_ctx_unlock(TSRN_LIB_CTX *ctx)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    return ctx != nullptr ? CRYPTO_THREAD_unlock(ctx->lock) : 0;
}

int tsrn_lib_ctx_attach_tls_conf(TSRN_LIB_CTX *ctx, void *data)
{
    // The first instance attached stays until it is detached; a second gets 0 and neither link is
    // touched. Null is not resolved to the default here.
    if (ctx == nullptr || data == nullptr || ctx->data[TSRN_LIB_CTX_SSL_CONF_IMODULE] != nullptr)
        return 0;
    ctx->data[TSRN_LIB_CTX_SSL_CONF_IMODULE] = data;
    *tsrn_ctx_tls_conf_backptr(data) = ctx;
    return 1;
}

int tsrn_lib_ctx_detach_tls_conf(TSRN_LIB_CTX *ctx, void *data)
{
    // Exactly one argument must be given: a context to drop whatever it holds, or an instance to
    // drop it from its holder. Both or neither gives 0.
    if ((ctx == nullptr) == (data == nullptr))
        return 0;
    if (ctx != nullptr) {
        void *held = ctx->data[TSRN_LIB_CTX_SSL_CONF_IMODULE];
        if (held != nullptr)
            *tsrn_ctx_tls_conf_backptr(held) = nullptr;
        ctx->data[TSRN_LIB_CTX_SSL_CONF_IMODULE] = nullptr;
        return 1;
    }
    TSRN_LIB_CTX **back = tsrn_ctx_tls_conf_backptr(data);
    // The slot is cleared only if it still holds this instance; the null check covers an instance
    // whose context has already let go of it.
    if (*back != nullptr && (*back)->data[TSRN_LIB_CTX_SSL_CONF_IMODULE] == data)
        (*back)->data[TSRN_LIB_CTX_SSL_CONF_IMODULE] = nullptr;
    *back = nullptr;
    return 1;
}

}  // extern "C"
