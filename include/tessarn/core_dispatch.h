/*
 * Function ids of the core table (handed to every provider at
 * initialisation) and of the provider table (returned by it), the operation
 * ids of operation queries, and the signatures of the functions behind the
 * ids. These numbers bind separately built provider modules.
 */
#ifndef TESSARN_CORE_DISPATCH_H
#define TESSARN_CORE_DISPATCH_H

#include <stdarg.h>
#include <tessarn/core.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Core table ---- */
#define TSRN_FUNC_CORE_GETTABLE_PARAMS 1
/* Ids are looked up by number, so a listed value must keep its meaning once separately built
   modules rely on it. Core ids run from 1 to 120 with gaps, and the provider table starts at 1024,
   so no number stands for two functions across these two tables. */
#define TSRN_FUNC_CORE_GET_PARAMS 2
#define TSRN_FUNC_CORE_THREAD_START 3
#define TSRN_FUNC_CORE_GET_LIBCTX 4
#define TSRN_FUNC_CORE_NEW_ERROR 5
#define TSRN_FUNC_CORE_SET_ERROR_DEBUG 6
#define TSRN_FUNC_CORE_VSET_ERROR 7
#define TSRN_FUNC_CORE_SET_ERROR_MARK 8
#define TSRN_FUNC_CORE_CLEAR_LAST_ERROR_MARK 9
#define TSRN_FUNC_CORE_POP_ERROR_TO_MARK 10
#define TSRN_FUNC_CORE_OBJ_ADD_SIGID 11
#define TSRN_FUNC_CORE_OBJ_CREATE 12
/* Belongs with the error-mark functions by purpose but is numbered 120, above the other core ids,
   which end at 111. Position in this list means nothing; renumbering it to 13 to close the gap
   would break modules built with 120. */
#define TSRN_FUNC_CORE_COUNT_TO_MARK 120

#define TSRN_FUNC_CRYPTO_MALLOC 20
#define TSRN_FUNC_CRYPTO_ZALLOC 21
#define TSRN_FUNC_CRYPTO_FREE 22
#define TSRN_FUNC_CRYPTO_CLEAR_FREE 23
#define TSRN_FUNC_CRYPTO_REALLOC 24
#define TSRN_FUNC_CRYPTO_CLEAR_REALLOC 25
/* Ids 26 to 29 take the same arguments as ids 20, 21, 22 and 23 in that order, so the malloc,
   zalloc, free and clear_free signatures below also fit these entries. */
#define TSRN_FUNC_CRYPTO_SECURE_MALLOC 26
#define TSRN_FUNC_CRYPTO_SECURE_ZALLOC 27
#define TSRN_FUNC_CRYPTO_SECURE_FREE 28
#define TSRN_FUNC_CRYPTO_SECURE_CLEAR_FREE 29
#define TSRN_FUNC_CRYPTO_SECURE_ALLOCATED 30
#define TSRN_FUNC_TESSARN_WIPE 31

#define TSRN_FUNC_BIO_NEW_FILE 40
#define TSRN_FUNC_BIO_NEW_MEMBUF 41
#define TSRN_FUNC_BIO_READ_EX 42
#define TSRN_FUNC_BIO_WRITE_EX 43
#define TSRN_FUNC_BIO_UP_REF 44
#define TSRN_FUNC_BIO_FREE 45
#define TSRN_FUNC_BIO_VPRINTF 46
#define TSRN_FUNC_BIO_VSNPRINTF 47
#define TSRN_FUNC_BIO_PUTS 48
#define TSRN_FUNC_BIO_GETS 49
#define TSRN_FUNC_BIO_CTRL 50

#define TSRN_FUNC_INDICATOR_CB 95
/* The user pair has its cleanup ids first (96, 97) and its get ids after them (98, 99), while 101
   to 104 alternate get and cleanup. The id of one half therefore cannot be worked out from the
   other by a fixed offset. */
#define TSRN_FUNC_CLEANUP_USER_ENTROPY 96
#define TSRN_FUNC_CLEANUP_USER_NONCE 97
#define TSRN_FUNC_GET_USER_ENTROPY 98
#define TSRN_FUNC_GET_USER_NONCE 99
#define TSRN_FUNC_SELF_TEST_CB 100
#define TSRN_FUNC_GET_ENTROPY 101
#define TSRN_FUNC_CLEANUP_ENTROPY 102
#define TSRN_FUNC_GET_NONCE 103
#define TSRN_FUNC_CLEANUP_NONCE 104

#define TSRN_FUNC_PROVIDER_REGISTER_CHILD_CB 105
#define TSRN_FUNC_PROVIDER_DEREGISTER_CHILD_CB 106
#define TSRN_FUNC_PROVIDER_NAME 107
#define TSRN_FUNC_PROVIDER_GET0_PROVIDER_CTX 108
#define TSRN_FUNC_PROVIDER_GET0_DISPATCH 109
#define TSRN_FUNC_PROVIDER_UP_REF 110
#define TSRN_FUNC_PROVIDER_FREE 111

/* Parameters answered by core id 2. */
#define TSRN_PROV_PARAM_CORE_VERSION "tessarn-version"
#define TSRN_PROV_PARAM_CORE_PROV_NAME "provider-name"
#define TSRN_PROV_PARAM_CORE_MODULE_FILENAME "module-filename"

/* ---- Provider table ---- */
#define TSRN_FUNC_PROVIDER_TEARDOWN 1024
/* Ids from 1024 up are functions the provider implements and the core calls, the reverse of the
   ids above. Their first argument is the provider's own provctx instead of a core handle. */
#define TSRN_FUNC_PROVIDER_GETTABLE_PARAMS 1025
#define TSRN_FUNC_PROVIDER_GET_PARAMS 1026
#define TSRN_FUNC_PROVIDER_QUERY_OPERATION 1027
#define TSRN_FUNC_PROVIDER_UNQUERY_OPERATION 1028
#define TSRN_FUNC_PROVIDER_GET_REASON_STRINGS 1029
#define TSRN_FUNC_PROVIDER_GET_CAPABILITIES 1030
#define TSRN_FUNC_PROVIDER_SELF_TEST 1031
#define TSRN_FUNC_PROVIDER_RANDOM_BYTES 1032

/* ---- Operations ---- */
#define TSRN_OP_DIGEST 1
#define TSRN_OP_CIPHER 2
#define TSRN_OP_MAC 3
#define TSRN_OP_KDF 4
#define TSRN_OP_RAND 5
/* Ids 6 to 9 are unassigned, so code that walks the operations from 1 to the highest id must cope
   with numbers that name no operation. */
#define TSRN_OP_KEYMGMT 10
#define TSRN_OP_KEYEXCH 11
#define TSRN_OP_SIGNATURE 12
#define TSRN_OP_ASYM_CIPHER 13
#define TSRN_OP_KEM 14
#define TSRN_OP_SKEYMGMT 15
#define TSRN_OP_ENCODER 20
#define TSRN_OP_DECODER 21
#define TSRN_OP_STORE 22
/* Equals the largest operation id and has to rise with it. An array indexed directly by operation
   id needs this value plus one, 23 slots, because ids start at 1 and slot 0 stays unused. */
#define TSRN_OP__HIGHEST 22

/* ---- Signatures of the core functions ---- */
typedef const TSRN_PARAM *(TSRN_core_gettable_params_fn)(const TSRN_CORE_HANDLE *prov);
/* These typedefs name function types, not pointers, so a variable needs its own star:
   TSRN_core_get_params_fn *fn. The array is passed without const because the answers are written
   through it. */
typedef int(TSRN_core_get_params_fn)(const TSRN_CORE_HANDLE *prov, TSRN_PARAM *params);
typedef int(TSRN_core_thread_start_fn)(const TSRN_CORE_HANDLE *prov,
                                       TSRN_thread_stop_handler_fn *handfn, void *arg);
typedef TSRN_CORE_LIBCTX *(TSRN_core_get_libctx_fn)(const TSRN_CORE_HANDLE *prov);
/* An error is handed over in three parts: this call carries only the handle, the next one the
   source position, and the vset call the reason and message. All three return void, so the caller
   gets no sign of whether the error was recorded. */
typedef void(TSRN_core_new_error_fn)(const TSRN_CORE_HANDLE *prov);
typedef void(TSRN_core_set_error_debug_fn)(const TSRN_CORE_HANDLE *prov, const char *file,
                                           int line, const char *func);
/* Takes a va_list so that a variadic wrapper in the provider can forward its arguments, which C
   does not allow with an ellipsis. After the call the wrapper must not read args again, only end
   it with va_end. */
typedef void(TSRN_core_vset_error_fn)(const TSRN_CORE_HANDLE *prov, uint32_t reason,
                                      const char *fmt, va_list args);
typedef int(TSRN_core_set_error_mark_fn)(const TSRN_CORE_HANDLE *prov);
typedef int(TSRN_core_clear_last_error_mark_fn)(const TSRN_CORE_HANDLE *prov);
typedef int(TSRN_core_pop_error_to_mark_fn)(const TSRN_CORE_HANDLE *prov);
typedef int(TSRN_core_count_to_mark_fn)(const TSRN_CORE_HANDLE *prov);
typedef int(TSRN_core_obj_add_sigid_fn)(const TSRN_CORE_HANDLE *prov, const char *sign_name,
                                        const char *digest_name, const char *pkey_name);
/* The three strings have the same type, so the compiler will not notice if oid, sn and ln are
   passed in the wrong order. */
typedef int(TSRN_core_obj_create_fn)(const TSRN_CORE_HANDLE *prov, const char *oid,
                                     const char *sn, const char *ln);

/* A function type, unlike CRYPTO_malloc_fn in crypto.h, which is already a pointer. The file and
   line arguments are part of the signature, so plain malloc cannot be put in its place. */
typedef void *(TSRN_CRYPTO_malloc_fn)(size_t num, const char *file, int line);
typedef void *(TSRN_CRYPTO_zalloc_fn)(size_t num, const char *file, int line);
typedef void(TSRN_CRYPTO_free_fn)(void *ptr, const char *file, int line);
typedef void(TSRN_CRYPTO_clear_free_fn)(void *ptr, size_t num, const char *file, int line);
typedef void *(TSRN_CRYPTO_realloc_fn)(void *addr, size_t num, const char *file, int line);
/* The old size comes before the new one: growing a block from 16 to 32 bytes passes 16, then 32.
   The old size is needed because a bare pointer does not tell how many bytes hold data. */
typedef void *(TSRN_CRYPTO_clear_realloc_fn)(void *addr, size_t old_num, size_t num,
                                             const char *file, int line);
typedef int(TSRN_CRYPTO_secure_allocated_fn)(const void *ptr);
typedef void(TSRN_TESSARN_wipe_fn)(void *ptr, size_t len);

/* The buffer comes back through pout and its length as the result. Keep both, since the cleanup
   function needs the pointer and the length. The result is unsigned, so a test for a negative
   value can never catch a failure. */
typedef size_t(TSRN_get_entropy_fn)(const TSRN_CORE_HANDLE *handle, unsigned char **pout,
                                    int entropy, size_t min_len, size_t max_len);
typedef void(TSRN_cleanup_entropy_fn)(const TSRN_CORE_HANDLE *handle, unsigned char *buf,
                                      size_t len);
typedef size_t(TSRN_get_nonce_fn)(const TSRN_CORE_HANDLE *handle, unsigned char **pout,
                                  size_t min_len, size_t max_len, const void *salt,
                                  size_t salt_len);
/* Has the same type as the entropy cleanup, so the compiler accepts either one in place of the
   other; the pairing with the get function rests on the id alone. */
typedef void(TSRN_cleanup_nonce_fn)(const TSRN_CORE_HANDLE *handle, unsigned char *buf,
                                    size_t len);

typedef int(TSRN_provider_create_child_cb)(const TSRN_CORE_HANDLE *provider, void *cbdata);
typedef int(TSRN_provider_remove_child_cb)(const TSRN_CORE_HANDLE *provider, void *cbdata);
typedef int(TSRN_provider_global_props_cb)(const char *props, void *cbdata);
/* One cbdata pointer serves all three callbacks. The create and remove callbacks have identical
   types, so swapping them compiles without a warning. */
typedef int(TSRN_core_provider_register_child_cb_fn)(const TSRN_CORE_HANDLE *handle,
                                                     TSRN_provider_create_child_cb *create_cb,
                                                     TSRN_provider_remove_child_cb *remove_cb,
                                                     TSRN_provider_global_props_cb *global_cb,
                                                     void *cbdata);
/* Receives only the handle, so a registration is identified by the handle and not by its callbacks
   or cbdata. */
typedef void(TSRN_core_provider_deregister_child_cb_fn)(const TSRN_CORE_HANDLE *handle);
typedef const char *(TSRN_core_provider_name_fn)(const TSRN_CORE_HANDLE *prov);
typedef void *(TSRN_core_provider_get0_provider_ctx_fn)(const TSRN_CORE_HANDLE *prov);
typedef const TSRN_DISPATCH_ENTRY *(TSRN_core_provider_get0_dispatch_fn)(
    const TSRN_CORE_HANDLE *prov);
/* The activate flag here and the deactivate flag of the free function are counterparts. A
   reference taken with activation should be given back with deactivation, or the two counts drift
   apart. */
typedef int(TSRN_core_provider_up_ref_fn)(const TSRN_CORE_HANDLE *prov, int activate);
typedef int(TSRN_core_provider_free_fn)(const TSRN_CORE_HANDLE *prov, int deactivate);

/* ---- Signatures of the provider functions ---- */
typedef void(TSRN_provider_teardown_fn)(void *provctx);
typedef const TSRN_PARAM *(TSRN_provider_gettable_params_fn)(void *provctx);
typedef int(TSRN_provider_get_params_fn)(void *provctx, TSRN_PARAM *params);
/* Gives back a pointer but no row count, so the end of the rows has to be recognisable in the
   array itself. The no_store flag is a second result, written through the pointer. */
typedef const TSRN_ALGORITHM_ROW *(TSRN_provider_query_operation_fn)(void *provctx,
                                                                     int operation_id,
                                                                     int *no_store);
/* Takes the operation id and the row pointer of the earlier query, so the caller has to keep both
   until it is done with the rows. */
typedef void(TSRN_provider_unquery_operation_fn)(void *provctx, int operation_id,
                                                 const TSRN_ALGORITHM_ROW *rows);
typedef const TSRN_REASON_STRING *(TSRN_provider_get_reason_strings_fn)(void *provctx);
typedef int(TSRN_provider_get_capabilities_fn)(void *provctx, const char *capability,
                                               TSRN_CALLBACK_CAPS *cb, void *arg);
typedef int(TSRN_provider_self_test_fn)(void *provctx);
typedef int(TSRN_provider_random_bytes_fn)(void *provctx, int which, void *buf, size_t n,
                                           unsigned int strength);

/*
 * Reads the function of a dispatch entry as the given signature, e.g.
 * TSRN_DISPATCH_FN(TSRN_core_get_params_fn, entry).
 */
#define TSRN_DISPATCH_FN(type, entry) ((type *)(entry)->function)

/* ---- Digest dispatch ids (operation 1) ---- */
#define TSRN_FUNC_DIGEST_NEWCTX 1
/* Numbering restarts at 1 for each operation, so an id means something only together with its
   operation: 2 is init here, encrypt-init for ciphers and dupctx for MACs. */
#define TSRN_FUNC_DIGEST_INIT 2
#define TSRN_FUNC_DIGEST_UPDATE 3
#define TSRN_FUNC_DIGEST_FINAL 4
#define TSRN_FUNC_DIGEST_DIGEST 5
#define TSRN_FUNC_DIGEST_FREECTX 6
#define TSRN_FUNC_DIGEST_DUPCTX 7
#define TSRN_FUNC_DIGEST_GET_PARAMS 8
/* Here the set id comes before the get id, and settable before gettable; the cipher and MAC lists
   have them the other way round. Id 9 sets context parameters for a digest but gets algorithm
   parameters for a cipher. */
#define TSRN_FUNC_DIGEST_SET_CTX_PARAMS 9
#define TSRN_FUNC_DIGEST_GET_CTX_PARAMS 10
#define TSRN_FUNC_DIGEST_GETTABLE_PARAMS 11
#define TSRN_FUNC_DIGEST_SETTABLE_CTX_PARAMS 12
#define TSRN_FUNC_DIGEST_GETTABLE_CTX_PARAMS 13
#define TSRN_FUNC_DIGEST_SQUEEZE 14
#define TSRN_FUNC_DIGEST_COPYCTX 15
#define TSRN_FUNC_DIGEST_SERIALIZE 16
#define TSRN_FUNC_DIGEST_DESERIALIZE 17

/* ---- Cipher dispatch ids (operation 2) ---- */
#define TSRN_FUNC_CIPHER_NEWCTX 1
/* Direction is chosen by which init function is called. Update and final have a single id each and
   serve both directions. */
#define TSRN_FUNC_CIPHER_ENCRYPT_INIT 2
#define TSRN_FUNC_CIPHER_DECRYPT_INIT 3
#define TSRN_FUNC_CIPHER_UPDATE 4
#define TSRN_FUNC_CIPHER_FINAL 5
#define TSRN_FUNC_CIPHER_CIPHER 6
#define TSRN_FUNC_CIPHER_FREECTX 7
#define TSRN_FUNC_CIPHER_DUPCTX 8
#define TSRN_FUNC_CIPHER_GET_PARAMS 9
#define TSRN_FUNC_CIPHER_GET_CTX_PARAMS 10
#define TSRN_FUNC_CIPHER_SET_CTX_PARAMS 11
#define TSRN_FUNC_CIPHER_GETTABLE_PARAMS 12
#define TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS 13
#define TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS 14
/* Pipelined work has its own init, update and final ids, separate from ids 2 to 5. */
#define TSRN_FUNC_CIPHER_PIPELINE_ENCRYPT_INIT 15
#define TSRN_FUNC_CIPHER_PIPELINE_DECRYPT_INIT 16
#define TSRN_FUNC_CIPHER_PIPELINE_UPDATE 17
#define TSRN_FUNC_CIPHER_PIPELINE_FINAL 18
#define TSRN_FUNC_CIPHER_ENCRYPT_SKEY_INIT 19
#define TSRN_FUNC_CIPHER_DECRYPT_SKEY_INIT 20

/* ---- MAC dispatch ids (operation 3) ---- */
#define TSRN_FUNC_MAC_NEWCTX 1
#define TSRN_FUNC_MAC_DUPCTX 2
#define TSRN_FUNC_MAC_FREECTX 3
#define TSRN_FUNC_MAC_INIT 4
#define TSRN_FUNC_MAC_UPDATE 5
#define TSRN_FUNC_MAC_FINAL 6
#define TSRN_FUNC_MAC_GET_PARAMS 7
#define TSRN_FUNC_MAC_GET_CTX_PARAMS 8
#define TSRN_FUNC_MAC_SET_CTX_PARAMS 9
#define TSRN_FUNC_MAC_GETTABLE_PARAMS 10
#define TSRN_FUNC_MAC_GETTABLE_CTX_PARAMS 11
#define TSRN_FUNC_MAC_SETTABLE_CTX_PARAMS 12
#define TSRN_FUNC_MAC_INIT_SKEY 13

/* ---- KDF dispatch ids (operation 4) ---- */
#define TSRN_FUNC_KDF_NEWCTX 1
#define TSRN_FUNC_KDF_DUPCTX 2
#define TSRN_FUNC_KDF_FREECTX 3
#define TSRN_FUNC_KDF_RESET 4
#define TSRN_FUNC_KDF_DERIVE 5
/* The gettable and settable lists (6 to 8) precede the get and set functions (9 to 11), the
   opposite of the MAC order. Id 9 sets context parameters for a MAC but gets algorithm parameters
   here. */
#define TSRN_FUNC_KDF_GETTABLE_PARAMS 6
#define TSRN_FUNC_KDF_GETTABLE_CTX_PARAMS 7
#define TSRN_FUNC_KDF_SETTABLE_CTX_PARAMS 8
#define TSRN_FUNC_KDF_GET_PARAMS 9
#define TSRN_FUNC_KDF_GET_CTX_PARAMS 10
#define TSRN_FUNC_KDF_SET_CTX_PARAMS 11
#define TSRN_FUNC_KDF_SET_SKEY 12
#define TSRN_FUNC_KDF_DERIVE_SKEY 13

/* ---- Random-generator dispatch ids (operation 5) ---- */
#define TSRN_FUNC_RAND_NEWCTX 1
#define TSRN_FUNC_RAND_FREECTX 2
/* Creating a context and instantiating the generator are separate steps, with matching ends:
   newctx, instantiate, generate or reseed, uninstantiate, freectx. */
#define TSRN_FUNC_RAND_INSTANTIATE 3
#define TSRN_FUNC_RAND_UNINSTANTIATE 4
#define TSRN_FUNC_RAND_GENERATE 5
#define TSRN_FUNC_RAND_RESEED 6
#define TSRN_FUNC_RAND_NONCE 7
#define TSRN_FUNC_RAND_ENABLE_LOCKING 8
#define TSRN_FUNC_RAND_LOCK 9
#define TSRN_FUNC_RAND_UNLOCK 10
#define TSRN_FUNC_RAND_GETTABLE_PARAMS 11
#define TSRN_FUNC_RAND_GETTABLE_CTX_PARAMS 12
#define TSRN_FUNC_RAND_SETTABLE_CTX_PARAMS 13
#define TSRN_FUNC_RAND_GET_PARAMS 14
#define TSRN_FUNC_RAND_GET_CTX_PARAMS 15
#define TSRN_FUNC_RAND_SET_CTX_PARAMS 16
#define TSRN_FUNC_RAND_VERIFY_ZEROIZATION 17
#define TSRN_FUNC_RAND_GET_SEED 18
#define TSRN_FUNC_RAND_CLEAR_SEED 19

/* ---- Symmetric key manager dispatch ids (operation 15) ---- */
#define TSRN_FUNC_SKEYMGMT_FREE 1
#define TSRN_FUNC_SKEYMGMT_IMPORT 2
#define TSRN_FUNC_SKEYMGMT_EXPORT 3
#define TSRN_FUNC_SKEYMGMT_GENERATE 4
#define TSRN_FUNC_SKEYMGMT_GET_KEY_ID 5
#define TSRN_FUNC_SKEYMGMT_IMP_SETTABLE_PARAMS 6
#define TSRN_FUNC_SKEYMGMT_GEN_SETTABLE_PARAMS 7
#define TSRN_FUNC_SKEYMGMT_GET_LOCAL_KEY_ID 8
#define TSRN_FUNC_SKEYMGMT_GET_ALGORITHM_ID 9
/* Selection bits of symmetric-key import and export. */
#define TSRN_SKEYMGMT_SELECT_PARAMETERS 0x01
/* The selections are single bits and may be combined: 0x01 | 0x02 gives 0x03, which asks for
   parameters and secret key together. A further selection needs the next free bit, 0x04. */
#define TSRN_SKEYMGMT_SELECT_SECRET_KEY 0x02

#ifdef __cplusplus
}
#endif
#endif
