// The session record and the internal entry points of sessions: the
// object, its encoding, the context's cache, ticket decryption and the TLS
// connection slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../ssl_local.h"
#include "tessarn/hmac.h"
#include "tessarn/x509.h"

// Session flag bits.
#define SSL_SESS_FLAG_EXTMS 0x1U
// Connection s3 flag: the peer sent the extended-master-secret extension.
#ifndef TLS1_FLAGS_RECEIVED_EXTMS
#define TLS1_FLAGS_RECEIVED_EXTMS 0x0200U
#endif

#define SSL_MAX_MASTER_KEY_LENGTH 512
#define SSL_MAX_SSL_SESSION_ID_LENGTH 32
#define SSL_MAX_SID_CTX_LENGTH 32

struct ssl_session_st {
    int ssl_version;
    size_t master_key_length;
    unsigned char master_key[SSL_MAX_MASTER_KEY_LENGTH];
    size_t session_id_length;
    unsigned char session_id[SSL_MAX_SSL_SESSION_ID_LENGTH];
    size_t sid_ctx_length;
    unsigned char sid_ctx[SSL_MAX_SID_CTX_LENGTH];
    char *psk_identity_hint;
    char *psk_identity;
    int not_resumable;
    int ext_psk;
    EVP_PKEY *peer_rpk;
    X509 *peer;
    STACK_OF(X509) *peer_chain;  // without the peer certificate
    long verify_result;
    TSRN_TIME timeout;
    TSRN_TIME time;
    TSRN_TIME calc_timeout;  // expiry: time + timeout, saturating
    unsigned int compress_meth;
    const SSL_CIPHER *cipher;
    uint32_t cipher_id;
    uint32_t kex_group;
    CRYPTO_EX_DATA ex_data;
    char *hostname;
    unsigned char *tick;
    size_t ticklen;
    uint32_t tick_lifetime_hint;
    uint32_t tick_age_add;
    uint32_t max_early_data;
    unsigned char *alpn_selected;
    size_t alpn_selected_len;
    uint8_t max_fragment_len_mode;
    char *srp_username;
    unsigned char *ticket_appdata;
    size_t ticket_appdata_len;
    uint32_t flags;
    // The early secret of an external PSK a client offers without early
    // data (the binder derives it; wiped with the session).
    unsigned char early_secret[64];
    // Cache links (guarded by the owner's lock). A session is in the
    // context's expiry list exactly when owner is set.
    SSL_CTX *owner;
    struct ssl_session_st *prev;
    struct ssl_session_st *next;
    int references;  // changed atomically
};

// ---- Object ----
// Whether the connection runs TLS 1.3 or DTLS 1.3.
int ssl_session_is_tls13(const SSL_CONNECTION *sc);
SSL_SESSION *ssl_session_dup_intern(const SSL_SESSION *src, int ticket);
SSL_SESSION *ssl_session_dup(const SSL_SESSION *src, int ticket);
void ssl_session_calculate_timeout(SSL_SESSION *s);
int ssl_session_set_peer(SSL_SESSION *s, STACK_OF(X509) *chain, EVP_PKEY *rpk, long result);
int ssl_get_new_session(SSL_CONNECTION *sc, int session);

// ---- Encoding ----
int ssl_session_strndup(char **dst, const ASN1_OCTET_STRING *src);

// ---- Cache ----
TESSARN_LHASH *ssl_session_table_new(void);
void ssl_session_table_flush(SSL_CTX *ctx);
int ssl_clear_bad_session(SSL_CONNECTION *sc);
SSL_SESSION *ssl_lookup_session_in_cache(SSL_CONNECTION *sc, const unsigned char *id,
                                         size_t id_len);
void ssl_update_cache(SSL_CONNECTION *sc, int mode);
int ssl_generate_session_id(SSL_CONNECTION *sc, SSL_SESSION *s);
struct ssl_hello_ticket_view;
// A server's decision on resumption for a ClientHello: 1 resume, 0 full
// handshake, -1 fatal error.
int ssl_get_prev_session(SSL_CONNECTION *sc, const struct ssl_hello_ticket_view *hello);
// The handshake's reader of the TLS 1.3 psk_key_exchange_modes and
// pre_shared_key extensions: installs the offered session (if any) on the
// connection; 0 after a fatal error.
int tls_parse_hello_psk(SSL_CONNECTION *sc, const struct ssl_hello_ticket_view *hello);

// ---- Tickets ----
enum ssl_ticket_status {
    SSL_TICKET_FATAL_ERR_MALLOC = 0,
    SSL_TICKET_FATAL_ERR_OTHER = 1,
    SSL_TICKET_NONE = 2,
    SSL_TICKET_EMPTY = 3,
    SSL_TICKET_NO_DECRYPT = 4,
    SSL_TICKET_SUCCESS = 5,
    SSL_TICKET_SUCCESS_RENEW = 6,
};

// What the session code needs of a parsed ClientHello.
struct ssl_hello_ticket_view {
    const unsigned char *session_id;
    size_t session_id_len;
    int has_ticket_ext;  // the session_ticket extension was present
    const unsigned char *ticket;
    size_t ticket_len;
};

struct tls_ticket_mac_st {
    EVP_MAC_CTX *ctx;
    HMAC_CTX *hctx;
    // Where the deprecated path finds its digest by name.
    TSRN_LIB_CTX *libctx;
    const char *propq;
    EVP_MD *md;  // the digest the HMAC context uses, held while it does
};
typedef struct tls_ticket_mac_st TLS_TICKET_MAC;

// The deprecated ticket-key callback, stored in the context as a plain
// function pointer.
typedef int (*SSL_ticket_key_hmac_cb)(SSL *s, unsigned char *key_name, unsigned char *iv,
                                      EVP_CIPHER_CTX *ctx, HMAC_CTX *hctx, int enc);

int ssl_ticket_from_client_hello(SSL_CONNECTION *sc, const ssl_hello_ticket_view *hello,
                                 SSL_SESSION **ret);
int ssl_ticket_decrypt(SSL_CONNECTION *sc, const unsigned char *etick, size_t eticklen,
                       const unsigned char *sess_id, size_t sesslen, SSL_SESSION **psess);
int tls1_tickets_allowed(SSL_CONNECTION *sc);
TLS_TICKET_MAC *ssl_ticket_mac_new(SSL_CTX *ctx);
void ssl_ticket_mac_free(TLS_TICKET_MAC *mac);
int ssl_ticket_mac_init(TLS_TICKET_MAC *mac, const unsigned char *key, size_t keylen,
                        const char *md);
int ssl_ticket_mac_update(TLS_TICKET_MAC *mac, const unsigned char *data, size_t len);
int ssl_ticket_mac_final(TLS_TICKET_MAC *mac, unsigned char *out, size_t *outl, size_t outsize);
size_t ssl_ticket_mac_size(TLS_TICKET_MAC *mac);
EVP_MAC_CTX *ssl_ticket_mac_get0_provider_ctx(TLS_TICKET_MAC *mac);
HMAC_CTX *ssl_ticket_mac_get0_hmac_ctx(TLS_TICKET_MAC *mac);
