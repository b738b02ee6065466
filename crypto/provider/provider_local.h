// Records shared by the provider core, the public provider functions and
// child providers.
#ifndef TESSARN_CRYPTO_PROVIDER_LOCAL_H
#define TESSARN_CRYPTO_PROVIDER_LOCAL_H

#include "internal/dso.h"
#include "internal/provider.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

// Holds the state of one provider and the state a child context keeps about its parent, and
// declares the services that the core table and activation call. A provider travels through the
// upcalls as an opaque TSRN_CORE_HANDLE, which is the record's own address under another type, so
// the two inline casts below are the whole mapping. Flags, counters and operation bits each have
// their own lock field, apart from the lock of the store that lists the provider. The function
// pointers sit beside the provctx and dispatch table that belong to the same provider.
struct tsrn_provider_st {
    // Flags, guarded by flag_lock.
    unsigned int flag_initialized : 1;
    // Shares one memory location with flag_initialized, as adjacent bit-fields do, so writing
    // either bit rewrites both. That is why one lock has to cover the pair.
    unsigned int flag_activated : 1;
    CRYPTO_RWLOCK *flag_lock;

    int refcnt;                      // atomic
    CRYPTO_RWLOCK *activatecnt_lock; // handed to the atomic add
    int activatecnt;                 // atomic

    char *name;
    char *path;
    // Null for a built-in provider, so check it before reading the filename.
    DSO *module;
    TSRN_provider_init_fn *init_function;
    TESSARN_STACK *parameters; // of TSRN_INFOPAIR
    TSRN_LIB_CTX *libctx;
    TSRN_PROVIDER_STORE *store;

    // Library number that core_vset_error() files an error under when the provider passes a bare
    // reason code.
    int error_lib;
    ERR_STRING_DATA *error_strings;

    TSRN_provider_teardown_fn *teardown;
    TSRN_provider_gettable_params_fn *gettable_params;
    TSRN_provider_get_params_fn *get_params;
    TSRN_provider_get_capabilities_fn *get_capabilities;
    TSRN_provider_self_test_fn *self_test;
    TSRN_provider_random_bytes_fn *random_bytes;
    TSRN_provider_query_operation_fn *query_operation;
    TSRN_provider_unquery_operation_fn *unquery_operation;

    unsigned char *operation_bits;
    size_t operation_bits_sz;
    CRYPTO_RWLOCK *opbits_lock;

    const TSRN_CORE_HANDLE *handle; // a child's parent provider
    unsigned int ischild : 1;

    void *provctx;
    const TSRN_DISPATCH_ENTRY *dispatch;
};

// Child-provider globals (library-context slot 18).
struct tsrn_child_prov_globals_st {
    const TSRN_CORE_HANDLE *handle;
    const TSRN_CORE_HANDLE *curr_prov;
    int registered; // with the parent store's child callbacks
    CRYPTO_RWLOCK *lock;
    // From here on these are entry points of the parent's core table, with the same function types
    // that core_dispatch uses for its entries. They take parent handles, not providers of the
    // child context.
    TSRN_core_get_libctx_fn *c_get_libctx;
    TSRN_core_provider_register_child_cb_fn *c_provider_register_child_cb;
    TSRN_core_provider_deregister_child_cb_fn *c_provider_deregister_child_cb;
    TSRN_core_provider_name_fn *c_prov_name;
    TSRN_core_provider_get0_provider_ctx_fn *c_prov_get0_provider_ctx;
    TSRN_core_provider_get0_dispatch_fn *c_prov_get0_dispatch;
    TSRN_core_provider_up_ref_fn *c_prov_up_ref;
    TSRN_core_provider_free_fn *c_prov_free;
};

// No look-up and no check takes place: the result is valid only while the provider record is
// alive. The const is cast away because upcalls change counts and flags through it.
inline TSRN_PROVIDER *tsrn_prov_of_handle(const TSRN_CORE_HANDLE *h)
{
    return reinterpret_cast<TSRN_PROVIDER *>(const_cast<TSRN_CORE_HANDLE *>(h));
}

inline const TSRN_CORE_HANDLE *tsrn_handle_of_prov(const TSRN_PROVIDER *p)
{
    return reinterpret_cast<const TSRN_CORE_HANDLE *>(p);
}

extern "C" {

// Random generator services used by the core table and by activation.
int tsrn_rand_note_provider_loaded(TSRN_LIB_CTX *ctx, TSRN_PROVIDER *prov);
int tsrn_rand_note_provider_unloaded(TSRN_LIB_CTX *ctx, TSRN_PROVIDER *prov);
// The core table releases this buffer with TSRN_secure_clear_free(), so it has to come from the
// matching secure allocator.
size_t tsrn_rand_get_entropy(TSRN_LIB_CTX *ctx, unsigned char **pout, int entropy,
                             size_t min_len, size_t max_len);
size_t tsrn_rand_get_user_entropy(TSRN_LIB_CTX *ctx, unsigned char **pout, int entropy,
                                  size_t min_len, size_t max_len);
// Unlike entropy, a nonce buffer is released with TSRN_clear_free(), so it must come from the
// ordinary heap.
size_t tsrn_rand_get_nonce(TSRN_LIB_CTX *ctx, unsigned char **pout, size_t min_len,
                           size_t max_len, const void *salt, size_t salt_len);
size_t tsrn_rand_get_user_nonce(TSRN_LIB_CTX *ctx, unsigned char **pout, size_t min_len,
                                size_t max_len, const void *salt, size_t salt_len);

// Object-table services behind core ids 11 and 12.
int tsrn_provider_obj_add_sigid(const char *sign_name, const char *digest_name,
                                const char *pkey_name);
int tsrn_provider_obj_create(const char *oid, const char *sn, const char *ln);

// Built-in provider init functions.
int tsrn_default_provider_init(const TSRN_CORE_HANDLE *handle, const TSRN_DISPATCH_ENTRY *in,
                               const TSRN_DISPATCH_ENTRY **out, void **provctx);
int tsrn_base_provider_init(const TSRN_CORE_HANDLE *handle, const TSRN_DISPATCH_ENTRY *in,
                            const TSRN_DISPATCH_ENTRY **out, void **provctx);
int tsrn_null_provider_init(const TSRN_CORE_HANDLE *handle, const TSRN_DISPATCH_ENTRY *in,
                            const TSRN_DISPATCH_ENTRY **out, void **provctx);

// The part of activation shared with the core upcalls: returns the new
// activation count or -1.
int tsrn_provider_activate_locked(TSRN_PROVIDER *prov, int lock, int upcalls);
int tsrn_provider_deactivate_counted(TSRN_PROVIDER *prov, int upcalls, int removechildren);
int tsrn_provider_flush_method_caches(TSRN_PROVIDER *prov);
int tsrn_provider_remove_store_methods(TSRN_PROVIDER *prov);

}  // extern "C"

#endif
