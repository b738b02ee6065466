/*
 * The generic fetch of the high-level API: method ids, the query cache in
 * front of the context's method store, method construction on a miss, and
 * the context's default property query.
 */
#ifndef TESSARN_INTERNAL_EVP_FETCH_H
#define TESSARN_INTERNAL_EVP_FETCH_H

#include <tessarn/core.h>
#include <tessarn/types.h>
#include "internal/property.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Method id: ((name number & 0x7FFFFF) << 8) | (operation id & 0xFF); 0 when
 * either is out of range. */
#define TSRN_METHOD_ID_NAME_MAX 0x7FFFFF
/* The operation id fills exactly the low 8 bits below the shifted name number. Widening this limit
   without widening the shift would let the two fields overlap. With both at their maximum the id
   is 0x7FFFFFFF, so bit 31 stays clear. */
#define TSRN_METHOD_ID_OPERATION_MAX 0xFF
/* Name number 5 with operation 2 gives 0x502. Operation 0x100 gives 0 because masking alone would
   yield 0x500, the id of operation 0. Callers must test for 0 before using the result as a key. */
uint32_t evp_method_id(int name_id, unsigned int operation_id);

/* Methods travel as void pointers so that one fetch routine serves different method types. The
   compiler therefore cannot catch a constructor paired with another type's reference or free
   function. */
typedef void *(*evp_method_from_algorithm_fn)(int name_id, const TSRN_ALGORITHM_ROW *algodef,
                                              TSRN_PROVIDER *prov, int no_store);
typedef int (*evp_method_up_ref_fn)(void *method);
typedef void (*evp_method_free_fn)(void *method);

/* The caller converts the result to the type that new_method builds, so all three callbacks must
   agree on that type. */
void *evp_generic_fetch(TSRN_LIB_CTX *ctx, int operation_id, const char *name,
                        const char *properties, evp_method_from_algorithm_fn new_method,
                        evp_method_up_ref_fn up_ref_method, evp_method_free_fn free_method);
void *evp_generic_fetch_from_provider(TSRN_PROVIDER *prov, int operation_id, const char *name,
                                      const char *properties,
                                      evp_method_from_algorithm_fn new_method,
                                      evp_method_up_ref_fn up_ref_method,
                                      evp_method_free_fn free_method);
/* user_arg reaches user_fn as its second argument. */
void evp_generic_do_all(TSRN_LIB_CTX *ctx, int operation_id,
                        void (*user_fn)(void *method, void *arg), void *user_arg,
                        evp_method_from_algorithm_fn new_method,
                        evp_method_up_ref_fn up_ref_method, evp_method_free_fn free_method);

int evp_is_a_number(TSRN_PROVIDER *prov, int number, const char *legacy_name, const char *name);
int evp_for_each_name(TSRN_PROVIDER *prov, int number, void (*fn)(const char *name, void *data),
                      void *data);
int evp_method_store_cache_flush(TSRN_LIB_CTX *ctx);
int evp_method_store_drop_provider(TSRN_PROVIDER *prov);

int evp_set_default_properties_int(TSRN_LIB_CTX *ctx, const char *propq, int loadconfig,
                                   int mirrored);
int evp_set_parsed_default_properties(TSRN_LIB_CTX *ctx, TSRN_PROPERTY_LIST *def_prop,
                                      int loadconfig, int mirrored);
int evp_default_properties_set_fips(TSRN_LIB_CTX *ctx, int enable, int loadconfig);
char *evp_get_global_properties_str(TSRN_LIB_CTX *ctx, int loadconfig);

#ifdef __cplusplus
}
#endif
#endif
