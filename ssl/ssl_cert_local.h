// The certificate set a context and a connection carry: its custom
// extensions, its keys and certificates, and the group lists.
#pragma once

#include "ssl_method_local.h"

// ---- Certificate set (the part this library core reads) ----
// ---- Custom extensions of a certificate set: type, role (0 client,
// 1 server, 2 both), message contexts, flags (0x1 received, 0x2 sent,
// 0x4 registered without a context) and the callbacks ----
struct tsrn_custom_ext {
    unsigned short ext_type;
    int role;
    unsigned int context;
    uint32_t ext_flags;
    SSL_custom_ext_add_cb_ex add_cb;
    SSL_custom_ext_free_cb_ex free_cb;
    void *add_arg;
    SSL_custom_ext_parse_cb_ex parse_cb;
    void *parse_arg;
};
struct tsrn_custom_ext_list {
    struct tsrn_custom_ext *meths;
    size_t meths_count;
};
int custom_ext_list_copy(struct tsrn_custom_ext_list *dst, const struct tsrn_custom_ext_list *src);
void custom_ext_list_free(struct tsrn_custom_ext_list *list);
// Registers the server extension of one server-information block (context
// bits, type; v1 selects the version-1 callbacks). 1 on success.
int ssl_ctx_add_serverinfo_ext(SSL_CTX *ctx, unsigned int context, unsigned int ext_type, int v1);
int custom_ext_add_server_legacy(SSL_CTX *ctx, unsigned int ext_type, custom_ext_add_cb add_cb,
                                 custom_ext_free_cb free_cb, void *add_arg,
                                 custom_ext_parse_cb parse_cb, void *parse_arg);

struct cert_st {
    uint32_t cert_flags;
    int sec_level;
    size_t ssl_pkey_num;
    EVP_PKEY *dh_tmp;
    int dh_tmp_auto;
    void (*dh_tmp_cb)(void);
    SSL_cert_cb cert_cb;
    void *cert_cb_arg;
    int has_cert;
    int has_key;

    // Configuration: key slots, scheme lists, stores and the security
    // callback.
    struct cert_pkey_st *key;  // current slot
    struct cert_pkey_st *pkeys;
    unsigned char *ctype;
    size_t ctype_len;
    uint16_t *conf_sigalgs;
    size_t conf_sigalgslen;
    uint16_t *client_sigalgs;
    size_t client_sigalgslen;
    X509_STORE *chain_store;
    X509_STORE *verify_store;
    int (*sec_cb)(const SSL *s, const SSL_CTX *ctx, int op, int bits, int nid, void *other,
                  void *ex);
    void *sec_ex;
    char *psk_identity_hint;
    int references;  // changed atomically
    struct tsrn_custom_ext_list custext;  // custom extensions (ssl/handshake/custom_ext_reg.cc)
};

// One key slot of a certificate set.
struct cert_pkey_st {
    X509 *x509;
    EVP_PKEY *privatekey;
    TESSARN_STACK *chain;
    unsigned char *serverinfo;
    size_t serverinfo_length;
};
typedef struct cert_pkey_st CERT_PKEY;

// The three group lists of a context or connection.
struct tsrn_group_lists {
    uint16_t *groups;
    size_t groups_len;
    uint16_t *keyshares;
    size_t keyshares_len;
    size_t *tuples;
    size_t tuples_len;
};
#define SSL_CERT_FLAG_SUITEB_128_LOS_ONLY 0x10000U
#define SSL_CERT_FLAG_SUITEB_192_LOS 0x20000U
#define SSL_CERT_FLAG_SUITEB_128_LOS 0x30000U

