/*
 * Constructors and destructors of the per-context data slots.
 *
 * The context builds and tears down its slots through a fixed table
 * (crypto/context/context.cc). Each slot owner provides a pair with the uniform
 * shape below: the constructor returns the slot object (NULL = failure),
 * the destructor releases it (normally a one-line adapter around the
 * owner's own typed constructor and destructor).
 */
#ifndef TESSARN_INTERNAL_LIBCTX_SLOTS_H
#define TESSARN_INTERNAL_LIBCTX_SLOTS_H

#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *(*tsrn_lib_ctx_slot_new_fn)(TSRN_LIB_CTX *ctx);
typedef void (*tsrn_lib_ctx_slot_free_fn)(void *obj);

/* Slot 0: method store of the high-level API. */
void *tsrn_ctx_slot_method_store_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_method_store_free(void *obj);
/* Slot 1: provider store. */
void *tsrn_ctx_slot_provider_store_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_provider_store_free(void *obj);
/* Slot 2: property definition cache. */
void *tsrn_ctx_slot_property_defns_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_property_defns_free(void *obj);
/* Slot 3: interned property names and values. */
void *tsrn_ctx_slot_property_strings_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_property_strings_free(void *obj);
/* Slot 4: name map. */
void *tsrn_ctx_slot_namemap_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_namemap_free(void *obj);
/* Slot 5: random generator state. */
void *tsrn_ctx_slot_rand_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_rand_free(void *obj);
/* Slot 6: random nonce state. */
void *tsrn_ctx_slot_drbg_nonce_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_drbg_nonce_free(void *obj);
/* Slot 10: encoder method store. */
void *tsrn_ctx_slot_encoder_store_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_encoder_store_free(void *obj);
/* Slot 11: decoder method store. */
void *tsrn_ctx_slot_decoder_store_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_decoder_store_free(void *obj);
/* Slot 14: global default properties. */
void *tsrn_ctx_slot_global_properties_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_global_properties_free(void *obj);
/* Slot 15: store-loader method store. */
void *tsrn_ctx_slot_store_loader_store_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_store_loader_store_free(void *obj);
/* Slot 16: provider configuration state. */
void *tsrn_ctx_slot_provider_conf_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_provider_conf_free(void *obj);
/* Slot 17: core BIO globals. */
void *tsrn_ctx_slot_bio_core_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_bio_core_free(void *obj);
/* Slot 18: child-provider globals. */
void *tsrn_ctx_slot_child_prov_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_child_prov_free(void *obj);
/* Slot 20: decoder cache. */
void *tsrn_ctx_slot_decoder_cache_new(TSRN_LIB_CTX *ctx);
void tsrn_ctx_slot_decoder_cache_free(void *obj);

/* Other steps of building and freeing a context that later owners supply. */
/* Interns the predefined property names and values; 1 on success. */
int tsrn_property_strings_seed(TSRN_LIB_CTX *ctx);
/* Detaches a child context from its parent before its slots go. */
void tsrn_provider_deinit_child(TSRN_LIB_CTX *ctx);
/* Address of the back-pointer field of the TLS configuration data. */
TSRN_LIB_CTX **tsrn_ctx_tls_conf_backptr(void *data);

/* ---- Slots built by the runtime core itself ---- */
/* Slot 12: self-test callback record. */
void *tsrn_self_test_ctx_new(TSRN_LIB_CTX *ctx);
void tsrn_self_test_ctx_free(void *obj);
/* Slot 22: indicator callback record. */
void *tsrn_indicator_ctx_new(TSRN_LIB_CTX *ctx);
void tsrn_indicator_ctx_free(void *obj);
/* Slot 19: thread-pool record. */
void *tsrn_threads_ctx_new(TSRN_LIB_CTX *ctx);
void tsrn_threads_ctx_free(void *obj);
/* Slot 21: compression method list (a TESSARN_STACK of SSL_COMP, may be NULL). */
TESSARN_STACK *tsrn_comp_methods_new(void);
void tsrn_comp_methods_free(TESSARN_STACK *list);

/*
 * Observation of slot construction and teardown (diagnostics and tests).
 * fn is called before each slot constructor (building = 1) and before each
 * destructor of a present slot (building = 0). Returning 0 while building
 * makes that constructor count as failed without calling it.
 */
typedef struct tsrn_lib_ctx_slot_observer_st {
    int (*fn)(void *arg, TSRN_LIB_CTX *ctx, int slot, int building);
    void *arg;
} TSRN_LIB_CTX_SLOT_OBSERVER;
/* Installs obs (NULL removes); obs must outlive its installation. */
void tsrn_lib_ctx_set_slot_observer(const TSRN_LIB_CTX_SLOT_OBSERVER *obs);

#ifdef __cplusplus
}
#endif
#endif
