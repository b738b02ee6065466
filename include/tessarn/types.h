/* Opaque types shared by the public headers. */
#ifndef TESSARN_TYPES_H
#define TESSARN_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Only struct tags are declared, so headers can pass pointers to these types without including
   each other's definitions. */
typedef struct tsrn_lib_ctx_st TSRN_LIB_CTX;
typedef struct tsrn_provider_st TSRN_PROVIDER;
typedef struct tsrn_param_st TSRN_PARAM;
typedef struct tsrn_dispatch_entry_st TSRN_DISPATCH_ENTRY;
typedef struct tsrn_core_handle_st TSRN_CORE_HANDLE;
typedef struct tsrn_algorithm_row_st TSRN_ALGORITHM_ROW;
typedef struct err_state_st ERR_STATE;
typedef struct tessarn_stack_st TESSARN_STACK;
typedef struct tsrn_sparse_array_st TSRN_SPARSE_ARRAY;
typedef struct tessarn_init_settings_st TESSARN_INIT_SETTINGS;
/* An alias of void: any object pointer converts to it silently, so the compiler cannot catch a
   wrong pointer passed as a lock. */
typedef void CRYPTO_RWLOCK;
typedef struct bio_st BIO;
typedef struct bignum_st BIGNUM;
typedef struct bignum_ctx BN_CTX;
typedef struct evp_rand_ctx_st EVP_RAND_CTX;

#ifdef __cplusplus
}
#endif
#endif
