// Objects of the TLS library shared by its sources: the context, the
// common object header and the TLS/DTLS connection. The method and family
// records with the suite rows are in ssl_method_local.h, the certificate
// set in ssl_cert_local.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal/packet.h"
#include "internal/refcount.h"
#include "internal/time.h"
#include "handshake/ext/ext_state.h"
#include "handshake/client/clnt_state.h"
#include "record/rec_glue.h"
#include "tessarn/async.h"
#include "tessarn/comp.h"
#include "tessarn/ct.h"
#include "tessarn/evp.h"
#include "tessarn/lhash.h"
#include "tessarn/libctx.h"
#include "tessarn/ssl.h"
#include "tessarn/stack.h"
#include "tessarn/pem.h"
#include "tessarn/x509_vfy.h"

#include "ssl_cert_local.h"
#include "ssl_method_local.h"

// ---- Common header of every SSL object ----
#define SSL_TYPE_SSL_CONNECTION 0
#define SSL_TYPE_DTLS_LISTENER 1
#define SSL_TYPE_QUIC_CONNECTION 0x80
#define SSL_TYPE_QUIC_XSO 0x81
#define SSL_TYPE_QUIC_LISTENER 0x82
#define SSL_TYPE_QUIC_DOMAIN 0x83  // reserved: nothing here creates it
#define SSL_TYPE_IS_QUIC(t) (((t) & 0x80) != 0)

struct ssl_st {
    int type;
    SSL_CTX *ctx;
    const SSL_METHOD *defltmeth;
    const SSL_METHOD *method;
    int references;  // changed atomically
    CRYPTO_RWLOCK *lock;
    CRYPTO_EX_DATA ex_data;
};

// ---- SRP state (ssl/tls_srp.cc): held by a context, copied into each
// connection. Numbers are released wiped; the password (info) lives in the
// secure heap. ----
typedef int (*tsrn_srp_username_cb)(SSL *s, int *alert, void *arg);
typedef int (*tsrn_srp_verify_param_cb)(SSL *s, void *arg);
typedef char *(*tsrn_srp_password_cb)(SSL *s, void *arg);
struct TLS_SRP_STATE {
    void *cb_arg;
    tsrn_srp_username_cb username_cb;
    tsrn_srp_verify_param_cb verify_param_cb;
    tsrn_srp_password_cb password_cb;
    char *login;
    BIGNUM *N, *g, *s, *B, *A, *a, *b, *v;
    char *info;
    int32_t strength;
    int32_t mask;
};

// ---- Context ----
struct ssl_ctx_st {
    TSRN_LIB_CTX *libctx;
    char *propq;
    const SSL_METHOD *method;
    int references;  // changed atomically
    CRYPTO_RWLOCK *lock;
    CRYPTO_EX_DATA ex_data;

    EVP_MAC *hmac;
    EVP_MD *sha256;
    EVP_CIPHER *aes256cbc;
    EVP_KDF *tls1prf;
    EVP_KDF *tls13kdf;  // the TLS 1.3 key schedule's KDF, fetched once
    SSL_CTX_keylog_cb_func keylog_callback;  // key log (ssl/handshake/keylog.cc)
    const EVP_CIPHER *ssl_cipher_methods[SSL_ENC_NUM_IDX];
    const EVP_MD *ssl_digest_methods[SSL_MD_NUM_IDX];
    size_t ssl_mac_secret_size[SSL_MD_NUM_IDX];
    int ssl_mac_pkey_id[SSL_MD_NUM_IDX];
    uint32_t disabled_enc_mask;
    uint32_t disabled_mac_mask;
    uint32_t disabled_mkey_mask;
    uint32_t disabled_auth_mask;

    TESSARN_STACK *cipher_list;
    TESSARN_STACK *cipher_list_by_id;
    TESSARN_STACK *tls13_ciphersuites;

    X509_STORE *cert_store;
    CTLOG_STORE *ctlog_store;
    X509_VERIFY_PARAM *param;
    CERT *cert;
    TESSARN_STACK *ca_names;
    TESSARN_STACK *client_ca_names;
    TESSARN_STACK *extra_certs;

    TESSARN_LHASH *sessions;
    size_t session_cache_size;
    uint32_t session_cache_mode;
    TSRN_TIME session_timeout;
    uint32_t stats[11];

    uint64_t options;
    uint32_t mode;
    int min_proto_version;
    int max_proto_version;
    size_t max_cert_list;
    int read_ahead;
    SSL_msg_cb msg_callback;
    void *msg_callback_arg;
    int verify_mode;
    SSL_verify_cb default_verify_callback;
    int quiet_shutdown;
    size_t max_send_fragment;
    size_t split_send_fragment;
    size_t max_pipelines;
    size_t block_padding;
    size_t hs_padding;
    size_t num_tickets;
    uint32_t max_early_data;
    uint32_t recv_max_early_data;
    int pha_enabled;
    SSL_psk_server_cb psk_server_callback;
    int tlsext_status_type;
    long tlsext_status_arg_set;

    SSL_ticket_generate_cb ticket_gen_cb;
    SSL_ticket_decrypt_cb ticket_dec_cb;
    void *ticket_cb_arg;
    SSL_info_cb info_callback;
    SSL_new_pending_conn_cb new_pending_conn_cb;
    void *new_pending_conn_arg;
    SSL_cookie_generate_cb app_gen_cookie_cb;
    SSL_cookie_verify_cb app_verify_cookie_cb;
    // ---- TLS 1.3 server (ssl/handshake/server/srvr_ext_cookie.cc): the
    // application's part of a stateless HelloRetryRequest cookie ----
    SSL_CTX_generate_stateless_cookie_cb gen_stateless_cookie_cb;
    SSL_CTX_verify_stateless_cookie_cb verify_stateless_cookie_cb;
    // The application's look at a ClientHello (ssl/handshake/srvr_hello_cb.cc).
    SSL_client_hello_cb_fn client_hello_cb;
    void *client_hello_cb_arg;
    // The server's ALPN choice (ssl/handshake/srvr_alpn.cc).
    SSL_CTX_alpn_select_cb_func alpn_select_cb;
    void *alpn_select_cb_arg;
    // Next-protocol negotiation: the client's choice among the server's
    // list, and the list a server announces (ssl/handshake/next_proto.cc).
    SSL_CTX_npn_select_cb_func npn_select_cb;
    void *npn_select_cb_arg;
    SSL_CTX_npn_advertised_cb_func npn_advertised_cb;
    void *npn_advertised_cb_arg;
    // Certificate transparency (ssl/handshake/ct_hooks.cc).
    ssl_ct_validation_cb ct_validation_callback;
    void *ct_validation_callback_arg;
    // ECH: the configuration store copied into each new connection
    // (ssl/ech).
    struct tsrn_echstore_st *ech_store;
    // ECH: the report callback and the outer ALPN list given to each new
    // connection (ssl/ech).
    int (*ech_cb)(SSL *s, const char *status);
    unsigned char *ech_alpn_outer;
    size_t ech_alpn_outer_len;
    void *servername_arg;
    void *status_arg;
    TLS_SRP_STATE srp_ctx;
    void (*servername_cb)(void);
    void (*status_cb)(void);
    void (*ticket_key_cb)(void);
    void (*not_resumable_cb)(void);
    SSL_sess_new_cb sess_new_cb;
    SSL_sess_get_cb sess_get_cb;

    unsigned char tick_key_name[16];
    unsigned char *secure_keys;  // 64 bytes: HMAC key, then AES key
    unsigned char cookie_hmac_key[32];

    size_t ssl_pkey_num;
    uint64_t domain_flags;
    TESSARN_STACK *comp_methods;  // shared, not owned; none for DTLS

    // Sessions: the cache's expiry list (head: latest expiry) and the
    // session callbacks.
    SSL_SESSION *session_cache_head;
    SSL_SESSION *session_cache_tail;
    SSL_sess_remove_cb remove_session_cb;
    GEN_SESSION_CB generate_session_id;
    SSL_ticket_key_evp_cb ticket_key_evp_cb;
    // Configuration: groups and signature schemes learned from the
    // providers, the lookup table and default order, and the group lists.
    TLS_GROUP_RECORD *group_list;
    size_t group_list_len;
    size_t group_list_max_len;
    TLS_PROVIDER_SIGALG *sigalg_list;
    size_t sigalg_list_len;
    size_t sigalg_list_max_len;
    TLS_SIGALG_RECORD *sigalg_lookup_cache;
    size_t sigalg_lookup_cache_len;
    uint16_t *tls12_sigalgs;
    size_t tls12_sigalgs_len;
    SSL_CERT_LOOKUP *sigalg_cert_info;
    size_t sigalg_cert_info_len;
    struct tsrn_group_lists ext;
    pem_password_cb *default_passwd_callback;
    void *default_passwd_callback_userdata;
};

// ---- TLS/DTLS connection ----
// ---- Handshake state record (ssl/handshake/statem.h holds the values) ----
struct tsrn_statem_handlers;
struct ssl_statem_st {
    int flow;        // MSG_FLOW_*
    int write_step;  // WRITE_STATE_*
    int write_work;  // last WORK_* result of the write side
    int read_step;   // READ_STATE_*
    int read_work;   // last WORK_* result of the read side
    int hand_state;  // TSRN_HS_STATE
    int request_state;  // TLS_ST_SW_HELLO_REQ after a renegotiation request
    int ack_write_resume_state;     // DTLS 1.3: state after an ACK was written
    int ack_read_resume_state;      // DTLS 1.3: state after an ACK was read
    int deferred_key_update_state;  // DTLS 1.3: postponed state, 0 none
    int shutdown_error;  // 0 none, 1 library error queued, 2 system error
    int in_init;       // a handshake is due or running
    int first_read_pending;  // the next read is the first of a handshake
    int in_handshake;  // nesting count of running handshake functions
    int needs_cleanup;  // a real handshake needs the finishing clean-up
    int no_cert_verify;  // server: no CertificateVerify expected
    int use_timer;       // DTLS: the retransmission timer is in use
    // Rewrites an outgoing handshake message once before it is written: the
    // hook returns the replacement (owned by the hook) and its length, the
    // done hook is called when the replacement was copied.
    int (*rewrite_hook)(SSL *s, void *arg, const unsigned char *msg, size_t len,
                        const unsigned char **out, size_t *outlen);
    void (*rewrite_done_hook)(SSL *s, void *arg);
    void *rewrite_arg;
    uint32_t flags;  // TSRN_STATEM_FLAG_*
    // DTLS 1.3: a record number was queued for acknowledgement out of turn;
    // the next write transition sends the ACK first and comes back.
    unsigned int ack_send_pending : 1;
    // The handler set run in place of the role's (none: the role's own).
    const struct tsrn_statem_handlers *handlers;
    // The first fatal error: its alert (-1 none) and reason.
    int fatal_alert;
    int fatal_reason;
};
typedef struct ssl_statem_st TSRN_HANDSHAKE_RECORD;

// ---- Handshake keys (ssl/handshake/) ----
// The hello randoms, the transcript (a buffer of raw handshake messages
// until the suite fixes the digest, then a running digest), the TLS 1.2 key
// block with the pending cipher state, and the TLS 1.3 secrets (each 64
// bytes, the first hash-size bytes in use).
#define TSRN_HS_SECRET_MAX 64
struct tsrn_hs_keys {
    unsigned char client_random[32];
    unsigned char server_random[32];
    unsigned char *buf;  // transcript buffer, live while buf_on
    size_t buf_len;
    size_t buf_cap;
    int buf_on;
    EVP_MD_CTX *dgst;
    unsigned char *key_block;
    size_t key_block_length;
    const EVP_CIPHER *new_sym_enc;  // pending cipher state, owned references
    const EVP_CIPHER *new_sn_enc;
    const EVP_MD *new_hash;
    int new_mac_pkey_type;
    size_t new_mac_secret_size;
    int use_etm;           // the negotiated encrypt-then-MAC choice
    int exporter_ready;    // the exporter master secret is derived
    unsigned char grease[6];  // GREASE draws of the ClientHello, once drawn
    int grease_filled;
    unsigned char *psk;    // a PSK suite's pre-shared key until the master secret
    size_t psklen;
    EVP_KDF_CTX *expand_ctx;  // HKDF-Expand-Label context, kept for its digest
    const EVP_MD *expand_md;
    EVP_KDF_CTX *extract_ctx;  // extraction after a previous secret, likewise
    const EVP_MD *extract_md;
    EVP_MAC_CTX *finish_mac;  // the Finished HMAC, likewise
    const EVP_MD *finish_md;
    struct tsrn_tls13_direct *direct;  // the schedule's own HMAC core (tls13_hkdf_direct.cc)
    uint32_t proto_flags;  // read/write encrypt-then-MAC 0x100/0x400
    uint32_t mac_flags;    // read/write stream MAC 1/2, read/write TLSTREE 4/8
    unsigned char early_secret[TSRN_HS_SECRET_MAX];
    unsigned char handshake_secret[TSRN_HS_SECRET_MAX];
    unsigned char master_secret[TSRN_HS_SECRET_MAX];
    unsigned char resumption_master_secret[TSRN_HS_SECRET_MAX];
    unsigned char client_finished_secret[TSRN_HS_SECRET_MAX];
    unsigned char server_finished_secret[TSRN_HS_SECRET_MAX];
    unsigned char server_finished_hash[TSRN_HS_SECRET_MAX];
    unsigned char handshake_traffic_hash[TSRN_HS_SECRET_MAX];
    unsigned char client_app_traffic_secret[TSRN_HS_SECRET_MAX];
    unsigned char server_app_traffic_secret[TSRN_HS_SECRET_MAX];
    unsigned char exporter_master_secret[TSRN_HS_SECRET_MAX];
    unsigned char early_exporter_master_secret[TSRN_HS_SECRET_MAX];
};
// Wipes and frees everything above (connection state release).
void tsrn_hs_keys_release(SSL_CONNECTION *s);

struct ssl_connection_st {
    struct ssl_st ssl;
    SSL *user_ssl;

    int version;
    int client_version;
    int server;
    int (*handshake_func)(SSL *s);
    int new_session;
    int key_update;
    int quiet_shutdown;
    int shutdown;
    int rwstate;
    int error_kind;  // 0 none, 1 library error, 2 system error
    // SRP: the context's state copied at set-up (ssl/tls_srp.cc).
    TLS_SRP_STATE srp_ctx;
    // Server, TLS 1.2 and below: its ephemeral key of the ServerKeyExchange,
    // freed once the ClientKeyExchange used it (handshake/kex_cke_server.cc).
    EVP_PKEY *kex_tmp_pkey;
    struct ssl_statem_st statem;
    int hit;
    int hello_retry_request;
    size_t sent_tickets;

    BIO *rbio;
    BIO *wbio;
    BIO *bbio;

    TESSARN_STACK *cipher_list;
    TESSARN_STACK *cipher_list_by_id;
    TESSARN_STACK *tls13_ciphersuites;
    CERT *cert;
    size_t ssl_pkey_num;

    SSL_CTX *session_ctx;
    unsigned char sid_ctx[32];
    size_t sid_ctx_length;

    int verify_mode;
    SSL_verify_cb verify_callback;
    X509_VERIFY_PARAM *param;
    long verify_result;

    char *hostname;
    // Certificate-status request and stapled responses.
    TESSARN_STACK *ocsp_exts;
    TESSARN_STACK *ocsp_ids;
    TESSARN_STACK *ocsp_stapled;
    unsigned char *ocsp_resp;
    size_t ocsp_resp_len;
    void *msg_callback_arg;
    void *debug_arg;
    void (*debug_cb)(void);
    void (*not_resumable_cb)(void);
    SSL_msg_cb msg_callback;

    uint64_t options;
    uint32_t mode;
    int min_proto_version;
    int max_proto_version;
    size_t max_cert_list;
    int read_ahead;
    size_t num_tickets;
    int pha_enabled;
    size_t block_padding;
    size_t hs_padding;
    size_t max_send_fragment;
    size_t split_send_fragment;
    size_t max_pipelines;
    uint32_t max_early_data;
    uint32_t recv_max_early_data;
    int tlsext_status_type;
    SSL_psk_server_cb psk_server_callback;
    SSL_info_cb info_callback;

    // Sessions: the current session, the session-id generator, the
    // new-ticket flag, the application's session-ticket extension data and
    // the session-secret callback (the application computes the master
    // secret when it is set).
    SSL_SESSION *session;
    GEN_SESSION_CB generate_session_id;
    int ticket_expected;
    unsigned char *session_ticket_ext;
    size_t session_ticket_ext_len;
    void (*session_secret_cb)(void);
    void *session_secret_cb_arg;
    // Configuration: group lists in force, the peer's groups and schemes,
    // the shared schemes and the choices made from them.
    struct tsrn_group_lists ext;
    uint16_t *peer_groups;
    size_t peer_groups_len;
    uint16_t *peer_sigalgs;
    size_t peer_sigalgslen;
    uint16_t *peer_cert_sigalgs;
    size_t peer_cert_sigalgslen;
    const TLS_SIGALG_RECORD **shared_sigalgs;
    size_t shared_sigalgslen;
    uint32_t *valid_flags;
    const TLS_SIGALG_RECORD *sigalg;
    const TLS_SIGALG_RECORD *peer_sigalg;
    CERT_PKEY *chosen_cert;
    const SSL_CIPHER *new_cipher;
    uint32_t mask_k;
    uint32_t mask_a;
    int mask_min_version;
    int mask_max_version;
    uint16_t group_id;
    TESSARN_STACK *ca_names;
    TESSARN_STACK *client_ca_names;
    TESSARN_STACK *peer_ca_names;
    TESSARN_STACK *verified_chain;
    // DANE: the peer's TLSA records and what matched them; null until DANE
    // is enabled on the connection (crypto/dane.h).
    struct ssl_dane_st *dane;
    // Set by ClientHello processing for a client whose extension block has
    // the fingerprint of one that mishandles ECDHE-ECDSA suites (option
    // 0x40): the server's suite choice then keeps those suites as a last
    // resort.
    int ecdhe_ecdsa_fallback;
    SSL_psk_client_cb psk_client_callback;
    int peer_secure_renegotiation;
    unsigned char *raw_cipher_list;  // the peer's suites as received
    size_t raw_cipher_list_len;
    unsigned char *peer_ctype;  // certificate types of a received CertificateRequest
    size_t peer_ctype_len;
    pem_password_cb *default_passwd_callback;
    void *default_passwd_callback_userdata;

    // Version-3 state.
    struct {
        uint32_t flags;
        // A renegotiation is under way: set when one is asked for or
        // accepted, cleared when its handshake ends.
        int renegotiate;
        // Asked for and not yet started (the record layer was busy).
        int renegotiate_requested;
        int num_renegotiations;
        int total_renegotiations;
        int in_read_app_data;
        int alert_pending;
        unsigned char *premaster;
        size_t premaster_len;
        struct tsrn_hs_keys hs;  // handshake keys (ssl/handshake/)
    } s3;

    // ---- Record-layer glue: the connection's read and write layers ----
    RECORD_LAYER rlayer;
    // ---- Public I/O calls: asynchronous jobs and post-handshake requests ----
    ASYNC_JOB *job;
    ASYNC_WAIT_CTX *waitctx;
    size_t asyncrw;  // bytes a job's read or write produced
    size_t extra_tickets_expected;
    int post_handshake_auth;  // 0 none, 2 possible, 3 requested, 4 sent
    // ---- Certificate transparency (ssl/handshake/ct_hooks.cc): the
    // validation callback, the SCT bytes of the TLS extension and the SCTs
    // collected from every source ----
    ssl_ct_validation_cb ct_validation_callback;
    void *ct_validation_callback_arg;
    // ECH: the connection's own copy of the configuration store, and
    // whether ECH is to be attempted with it (ssl/ech).
    struct tsrn_echstore_st *ech_store;
    int ech_attempted;
    // The application's report of the ECH outcome: the connection and the
    // status text; a result other than 1 fails the handshake.
    int (*ech_cb)(SSL *s, const char *status);
    // ECH settings kept across handshakes (ssl/ech): a client sending no
    // outer server name, the HPKE suite of a client's GREASE ECH
    // ("kem,kdf,aead", none: X25519, HKDF-SHA256, AES-128-GCM), and a
    // server acting as the back end of a split deployment (it receives
    // inner hellos as they are and confirms them).
    int ech_no_outer;
    char *ech_grease_suite;
    int ech_backend;
    unsigned char *ext_scts;
    uint16_t ext_scts_len;
    TESSARN_STACK *scts;
    int scts_parsed;
    // ---- Handshake state machine (ssl/handshake/statem*.cc, msg_*.cc):
    // the handshake buffer with the message being read or written, the
    // Finished values, the pending alert and the post-handshake digest ----
    BUF_MEM *init_buf;
    unsigned char *init_msg;  // body of the current message in init_buf
    size_t init_num;          // read: bytes read so far; write: bytes still to write
    size_t init_off;          // write: first byte not yet written
    int hs_message_type;
    size_t hs_message_size;
    int change_cipher_spec;  // a ChangeCipherSpec was received
    int first_packet;        // the record layer is reading the first record of a handshake
    int cert_request;        // 1 when a certificate was requested
    int certreqs_sent;       // server: CertificateRequests sent on the connection
    unsigned char finish_md[64];
    size_t finish_md_len;
    unsigned char peer_finish_md[64];
    size_t peer_finish_md_len;
    unsigned char previous_client_finished[64];
    size_t previous_client_finished_len;
    unsigned char previous_server_finished[64];
    size_t previous_server_finished_len;
    unsigned char send_alert[2];  // level, description
    unsigned char cert_verify_hash[64];
    size_t cert_verify_hash_len;
    EVP_MD_CTX *pha_dgst;
    int early_data_status;     // server: 0 not received, 1 rejected, 2 accepted
    int early_data_given_up;   // client: early data given up for lack of a session
    // ---- Handshake extensions (ssl/handshake/ext/): raw-entry flags, ECH
    // bookkeeping and the state the extension table's operations keep ----
    struct tsrn_ext_state exts;
    // ---- Server (ssl/handshake/server/): the client's
    // legacy session id, echoed in a ServerHello or HelloRetryRequest ----
    unsigned char tmp_session_id[32];
    size_t tmp_session_id_len;
    // The server's own key-share key of TLS 1.3 and whether the key
    // exchange is done (released with the handshake state).
    EVP_PKEY *srv_kex_key;
    int srv_kex_done;
    // The index of the client's PSK identity the server accepted.
    unsigned int srv_psk_identity;
    // The ClientHello being processed (ssl/handshake/server/srvr_local.h) and the
    // client's known suites from it.
    struct tsrn_client_hello *clienthello;
    TESSARN_STACK *srv_peer_ciphers;
    // The client's certificate chain or raw key as received, until its
    // verification moves it into the session.
    TESSARN_STACK *srv_peer_chain;
    EVP_PKEY *srv_peer_rpk;
    // The nonce of the next TLS 1.3 ticket.
    uint64_t srv_next_ticket_nonce;
    // A stapled OCSP response goes with the server's certificate (set by
    // the status callback step of ClientHello processing).
    int srv_status_expected;
    // The application's reader of the client's session_ticket extension
    // body: (connection, bytes, length, argument) -> 0 fails the handshake.
    int (*srv_ticket_ext_cb)(SSL *s, const unsigned char *data, int len, void *arg);
    void *srv_ticket_ext_cb_arg;
    // ---- TLS client (ssl/handshake/client/): the offers of the hello the
    // server's answer is checked against, key shares, cookie ----
    struct tsrn_client_state clnt;
    // ---- DTLS connection state (ssl/dtls/d1_state.h), DTLS methods only ----
    struct dtls1_state_st *d1;
};

#define SSL_CONNECTION_FROM_SSL(s) \
    ((s) != nullptr && (s)->type == SSL_TYPE_SSL_CONNECTION ? reinterpret_cast<SSL_CONNECTION *>(s) \
                                                            : ssl_connection_of(s))
#define SSL_CONNECTION_FROM_CONST_SSL(s) SSL_CONNECTION_FROM_SSL(const_cast<SSL *>(s))
#define SSL_CONNECTION_GET_CTX(sc) ((sc)->ssl.ctx)
#define SSL_CONNECTION_GET_SSL(sc) (&(sc)->ssl)

// The connection rule: the object itself for kind 0, the inner connection
// of a QUIC connection, else none.
SSL_CONNECTION *ssl_connection_of(SSL *s);
// The plain rule: kind 0 only.
SSL_CONNECTION *ssl_plain_connection(SSL *s);
#define SSL_CONNECTION_FROM_SSL_ONLY(s) ssl_plain_connection(s)
// Whether the connection runs DTLS 1.3 (ssl/dtls/d1_rlayer.cc).
int dtls1_is_dtls13(const SSL_CONNECTION *s);
#define SSL_CONNECTION_IS_DTLS13(sc) (dtls1_is_dtls13(sc) != 0)

SSL *tsrn_ssl_connection_new(SSL_CTX *ctx);
SSL *tsrn_ssl_connection_new_int(SSL_CTX *ctx, SSL *user_ssl, const SSL_METHOD *method);
void tsrn_ssl_connection_free(SSL *s);
int tsrn_ssl_connection_reset(SSL *s);
int tsrn_ssl_object_init(SSL *ssl, SSL_CTX *ctx, const SSL_METHOD *method, int type);
int ssl_init_wbio_buffer(SSL_CONNECTION *s);
int ssl_free_wbio_buffer(SSL_CONNECTION *s);
int ssl_ctx_is_quic(const SSL_CTX *ctx);
int ssl_x509_store_ctx_idx(void);

// Version-3 slots.
int ssl3_read(SSL *s, void *buf, size_t len, size_t *readbytes);
int ssl3_peek(SSL *s, void *buf, size_t len, size_t *readbytes);
int ssl3_write(SSL *s, const void *buf, size_t len, size_t *written);
int ssl3_shutdown(SSL *s);
int ssl3_renegotiate(SSL *s);
int ssl3_renegotiate_check(SSL *s, int initok);
// 1 when a requested renegotiation was started now (see
// ssl3_renegotiate_check), else 0.
int ssl3_start_pending_renegotiation(SSL_CONNECTION *s, int initok);
// A renegotiation asked for from inside the library: full (a new session)
// or abbreviated (the session may be resumed); 1 when it was recorded.
int ssl_request_full_renegotiation(SSL_CONNECTION *s);
int ssl_request_abbreviated_renegotiation(SSL_CONNECTION *s);
int ssl3_init_state(SSL_CONNECTION *s);
int ssl3_clear_state(SSL_CONNECTION *s);
void ssl3_free_state(SSL_CONNECTION *s);
long ssl3_ctrl(SSL *s, int cmd, long larg, void *parg);
long ssl3_ctx_ctrl(SSL_CTX *ctx, int cmd, long larg, void *parg);
long ssl3_callback_ctrl(SSL *s, int cmd, void (*fp)(void));
long ssl3_ctx_callback_ctrl(SSL_CTX *ctx, int cmd, void (*fp)(void));
int tls_write_handshake_header(SSL_CONNECTION *s, WPACKET *pkt, int type);
int ssl3_handshake_write(SSL_CONNECTION *s);
TSRN_TIME dtls1_default_session_timeout(void);

// TLS family init/clear/deinit.
int tls1_connection_init(SSL *s);
int tls1_connection_clear(SSL *s);
void tls1_connection_deinit(SSL *s);

// Cipher lists.
int ssl_load_suite_algorithms(SSL_CTX *ctx);
void ssl_free_suite_algorithms(SSL_CTX *ctx);
TESSARN_STACK *ssl_build_cipher_list(SSL_CTX *ctx, TESSARN_STACK *tls13,
                                     TESSARN_STACK **cipher_list,
                                     TESSARN_STACK **cipher_list_by_id, const char *rule_str,
                                     CERT *c);
int set_ciphersuites(TESSARN_STACK **currciphers, const char *str);
int cipher_list_replace_tls13(SSL_CTX *ctx, TESSARN_STACK **cipher_list,
                              TESSARN_STACK **cipher_list_by_id, TESSARN_STACK *tls13);
int ssl_cipher_list_to_bytes(SSL_CONNECTION *s, TESSARN_STACK *sk, WPACKET *pkt);
TESSARN_STACK *ssl_get_ciphers_by_conn(const SSL_CONNECTION *s);
// Whether a preference list holds a suite usable below (D)TLS 1.3.
int ssl_list_has_pre13_cipher(int dtls, const TESSARN_STACK *list);

// Texts.
int ssl_load_reason_strings(void);
int ssl_tls13_suite_disabled(const SSL_CTX *ctx, const SSL_CIPHER *c);
TESSARN_STACK *ssl_sorted_by_id(const TESSARN_STACK *list);
// The lowest contiguous run of usable versions (real_max, when asked for:
// the newest version with a client method). 0, or an SSL reason.
int ssl_get_enabled_version_range(const SSL_CONNECTION *s, int *min_version, int *max_version,
                                  int *real_max);
size_t ssl_reason_count(void);

// The algorithm objects of a suite.
const char *ssl_digest_short_name(int idx);
uint32_t ssl_digest_mac_bit(int idx);
const char *ssl_suite_cipher_name(uint32_t enc_bit);
int ssl_digest_index_of_nid(int nid);
const EVP_MD *ssl_digest_by_index(const SSL_CTX *ctx, int idx);
int ssl_suite_cipher_object(const SSL_CTX *ctx, const SSL_CIPHER *c, const EVP_CIPHER **enc);
int ssl_suite_record_number_cipher(const SSL_CTX *ctx, const SSL_CIPHER *c,
                                   const EVP_CIPHER **enc);
int ssl_suite_digest_object(const SSL_CTX *ctx, const SSL_CIPHER *c, const EVP_MD **md,
                            int *mac_pkey_type, size_t *mac_secret_size);
int ssl_suite_record_overhead(const SSL_CIPHER *c, int version, size_t *mac_size,
                              size_t *pad_byte, size_t *block_size, size_t *ext_overhead);
const SSL_COMP *ssl_comp_find_by_id(const TESSARN_STACK *list, int id);
const SSL_CIPHER *ssl_cipher_from_bytes_checked(SSL_CONNECTION *s, const unsigned char *ptr,
                                                int all);

// ---- Configuration (ssl/config/) ----
// The certificate set, security levels, groups and signature schemes.
CERT *ssl_cert_new(size_t ssl_pkey_num);
CERT *ssl_cert_dup(const CERT *cert);
void ssl_cert_free(CERT *c);
int ssl_security_version(const SSL_CONNECTION *s, int version);
int ssl_ctx_security_dh(const SSL_CTX *ctx, const EVP_PKEY *pkey);
int ssl_cipher_disabled(const SSL_CONNECTION *s, const SSL_CIPHER *c);
// The authentication and key-exchange methods the connection must leave
// out; computed before suites are written or checked.
int ssl_compute_disabled_masks(SSL_CONNECTION *s);

int ssl_load_groups(SSL_CTX *ctx);
int ssl_load_sigalgs(SSL_CTX *ctx);
size_t ssl_ctx_provider_sigalg_count(const SSL_CTX *ctx);
void ssl_ctx_free_provider_tables(SSL_CTX *ctx);
// Configuration commands: a named section (the context's system default
// when name is null and system is set).
int ssl_ctx_system_config(SSL_CTX *ctx);
int ssl_do_config(SSL *s, SSL_CTX *ctx, const char *name, int system);
// Controls of the certificate set, groups and signature schemes.
long ssl3_ctrl_later(SSL_CONNECTION *s, int cmd, long larg, void *parg);
long ssl3_ctx_ctrl_later(SSL_CTX *ctx, int cmd, long larg, void *parg);
// Configuration state of a connection: copied from its context when it is
// made, released with it.
int ssl_connection_config_copy(SSL_CONNECTION *s, const SSL_CTX *ctx);
void ssl_connection_config_free(SSL_CONNECTION *s);

// Release of the certificate-status state of a connection.
void ssl_free_status_state(SSL_CONNECTION *s);

// ---- SRP (ssl/tls_srp.cc, ssl/tls_srp_kex.cc) ----
int ssl_ctx_srp_reset(SSL_CTX *ctx);
int ssl_ctx_srp_release(SSL_CTX *ctx);
int ssl_srp_ctx_init_intern(SSL_CONNECTION *s);
int ssl_srp_release(SSL_CONNECTION *s);
// The password control: a secure-heap copy (or none), with the built-in
// password callback that hands out a copy of it.
int ssl_ctx_srp_set_password(SSL_CTX *ctx, const char *password);
int srp_server_make_B(SSL_CONNECTION *s, int *alert);
int srp_client_make_A(SSL_CONNECTION *s);
int srp_verify_server_param(SSL_CONNECTION *s);
int srp_generate_client_master_secret(SSL_CONNECTION *s);
int srp_generate_server_master_secret(SSL_CONNECTION *s);
