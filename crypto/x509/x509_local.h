// Layouts of the certificate store, its objects and lookups and the
// verification parameters, shared by the store, the lookup methods and
// verification (the store context is in x509_vfy_local.h).
#ifndef TESSARN_CRYPTO_X509_LOCAL_H
#define TESSARN_CRYPTO_X509_LOCAL_H

#include <stdint.h>

#include <tessarn/buffer.h>
#include <tessarn/crypto.h>
#include <tessarn/libctx.h>
#include <tessarn/x509.h>
#include <tessarn/x509_vfy.h>

#include "internal/hashtable.h"
#include "x509_vfy_local.h"

struct x509_object_st {
    int32_t type;  // X509_LU_*
    union {
        void *ptr;
        X509 *x509;
        X509_CRL *crl;
    } data;
};

struct x509_lookup_st {
    int32_t init;
    int32_t skip;  // passed over by queries
    const X509_LOOKUP_METHOD *method;
    void *method_data;
    X509_STORE *store_ctx;  // the owning store, borrowed
};

// A list entry of the verification parameters: an owned buffer and its
// length (text entries also carry a terminator beyond the length).
struct tsrn_vpm_bytes {
    unsigned char *data;
    size_t len;
};

struct X509_VERIFY_PARAM_st {
    char *name;
    int64_t check_time;
    uint32_t inh_flags;
    unsigned long flags;
    int32_t purpose;
    int32_t trust;
    int32_t depth;
    int32_t auth_level;
    TESSARN_STACK *policies;  // ASN1_OBJECTs
    TESSARN_STACK *hosts;     // tsrn_vpm_bytes
    X509_VERIFY_PARAM_host_validator host_validator;
    TESSARN_STACK *ips;
    void *ip_hook;
    TESSARN_STACK *emails;
    void *email_hook;
    TESSARN_STACK *smtputf8_mailboxes;
    void *mailbox_hook;
    unsigned int host_flags;
    char *peername;
};

struct x509_store_st {
    int32_t cache;
    TSRN_HASHTABLE *name_index;
    STACK_OF(X509_OBJECT) *objects;  // used when there is no name index
    STACK_OF(X509_LOOKUP) *get_cert_methods;
    X509_VERIFY_PARAM *param;
    // The verification steps a store context takes over when set (NULL:
    // the context's default).
    X509_STORE_CTX_verify_fn verify_fn;
    X509_STORE_CTX_verify_cb callback;
    X509_STORE_CTX_get_issuer_fn get_issuer_fn;
    X509_STORE_CTX_issued_by_fn issued_by_fn;
    X509_STORE_CTX_revocation_fn revocation_fn;
    X509_STORE_CTX_fetch_crl_fn fetch_crl_fn;
    X509_STORE_CTX_validate_crl_fn validate_crl_fn;
    X509_STORE_CTX_crl_entry_fn crl_entry_fn;
    X509_STORE_CTX_policy_fn policy_fn;
    X509_STORE_CTX_lookup_certs_fn lookup_certs_fn;
    X509_STORE_CTX_lookup_crls_fn lookup_crls_fn;
    X509_STORE_CTX_cleanup_fn cleanup_fn;
    CRYPTO_EX_DATA ex_data;
    int32_t references;
    CRYPTO_RWLOCK *lock;
};

extern "C" {

// The per-name object list of a store (the flat list without an index),
// or NULL. Call with the store lock held.
STACK_OF(X509_OBJECT) *tsrn_x509_store_list(X509_STORE *store, const X509_NAME *name);
// Under the store lock: the first object of type and name, or NULL.
X509_OBJECT *tsrn_x509_store_find_locked(X509_STORE *store, int type, const X509_NAME *name);

// Fills the derived data X509_cmp reads; 1 when it is there.
int tsrn_x509_store_fill_cache(X509 *x);

}  // extern "C"

#endif
