// Records of the store front end, its loaders and its results.
#ifndef TESSARN_CRYPTO_STORE_LOCAL_H
#define TESSARN_CRYPTO_STORE_LOCAL_H

#include "internal/passphrase.h"
#include "tessarn/stack.h"
#include "tessarn/store.h"

// Functions of a loader registered in the process-wide scheme registry.
typedef TSRN_STORE_LOADER_CTX *(*TSRN_STORE_open_fn)(const TSRN_STORE_LOADER *loader,
                                                     const char *uri, const UI_METHOD *ui_method,
                                                     void *ui_data);
typedef TSRN_STORE_LOADER_CTX *(*TSRN_STORE_open_ex_fn)(const TSRN_STORE_LOADER *loader,
                                                        const char *uri, TSRN_LIB_CTX *libctx,
                                                        const char *propq,
                                                        const UI_METHOD *ui_method,
                                                        void *ui_data);
typedef int (*TSRN_STORE_find_fn)(TSRN_STORE_LOADER_CTX *ctx, const TSRN_STORE_SEARCH *search);
typedef TSRN_STORE_INFO *(*TSRN_STORE_load_fn)(TSRN_STORE_LOADER_CTX *ctx,
                                               const UI_METHOD *ui_method, void *ui_data);
typedef int (*TSRN_STORE_eof_fn)(TSRN_STORE_LOADER_CTX *ctx);
typedef int (*TSRN_STORE_error_fn)(TSRN_STORE_LOADER_CTX *ctx);
typedef int (*TSRN_STORE_close_fn)(TSRN_STORE_LOADER_CTX *ctx);

struct tsrn_store_loader_st {
    // Legacy registry loaders.
    const char *scheme;
    TSRN_STORE_open_fn open;
    TSRN_STORE_find_fn find;
    TSRN_STORE_load_fn load;
    TSRN_STORE_eof_fn eof;
    TSRN_STORE_error_fn error;
    TSRN_STORE_close_fn closefn;
    TSRN_STORE_open_ex_fn open_ex;
    // Provider loaders.
    TSRN_PROVIDER *prov;
    int scheme_id;
    const char *propdef;
    const char *description;
    int no_store;
    int refcnt;  // atomic access only
    TSRN_store_open_fn *p_open;
    TSRN_store_attach_fn *p_attach;
    TSRN_store_settable_ctx_params_fn *p_settable_ctx_params;
    TSRN_store_set_ctx_params_fn *p_set_ctx_params;
    TSRN_store_load_fn *p_load;
    TSRN_store_eof_fn *p_eof;
    TSRN_store_close_fn *p_close;
    TSRN_store_export_object_fn *p_export_object;
    TSRN_store_delete_fn *p_delete;
    TSRN_store_open_ex_fn *p_open_ex;
};

struct tsrn_store_info_st {
    int type;
    union {
        struct {
            char *name;
            char *desc;
        } name;
        void *data;
    } _;
};

struct tsrn_store_search_st {
    int search_type;
    X509_NAME *name;
    const ASN1_INTEGER *serial;
    const EVP_MD *digest;
    const unsigned char *string;
    size_t stringlength;
};

struct tsrn_store_ctx_st {
    const TSRN_STORE_LOADER *loader;
    TSRN_STORE_LOADER *fetched_loader;
    TSRN_STORE_LOADER_CTX *loader_ctx;
    TSRN_STORE_post_process_info_fn post_process;
    void *post_process_data;
    char *properties;
    int loading;
    int error_flag;
    TESSARN_STACK *cached_info;  // of TSRN_STORE_INFO
    tsrn_passphrase_data pwdata;
};

// The argument of the load-result callback.
struct tsrn_load_result_data_st {
    TSRN_STORE_INFO *v;
    TSRN_STORE_CTX *ctx;
};

// The load-result callback handed to provider loaders.
int tsrn_store_handle_load_result(const TSRN_PARAM params[], void *arg);
// A registered legacy loader for scheme, or NULL ("unregistered scheme").
const TSRN_STORE_LOADER *tsrn_store_get0_loader_int(const char *scheme);
// Registers a legacy loader (replacing one of the same scheme); 1 or 0.
int tsrn_store_register_loader_int(TSRN_STORE_LOADER *loader);
TSRN_STORE_LOADER *tsrn_store_unregister_loader_int(const char *scheme);
// Frees every cached result and the stack.
void tsrn_store_cache_free(TSRN_STORE_CTX *ctx);

#endif
