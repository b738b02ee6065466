/* The TLS library: methods, contexts, connections, cipher suites and texts. */
#ifndef TESSARN_SSL_H
#define TESSARN_SSL_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <tessarn/macros.h>
#include <tessarn/types.h>
#include <tessarn/bio.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/x509_vfy.h>
#include <tessarn/tls1.h>
#include <tessarn/dtls1.h>
#include <tessarn/sslerr.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_method_st SSL_METHOD;
typedef struct ssl_cipher_st SSL_CIPHER;
typedef struct ssl_session_st SSL_SESSION;

/* ---- Method records ---- */
TSRN_EXPORT const SSL_METHOD *TLS_method(void);
TSRN_EXPORT const SSL_METHOD *TLS_server_method(void);
TSRN_EXPORT const SSL_METHOD *TLS_client_method(void);
TSRN_EXPORT const SSL_METHOD *tls13_method(void);
TSRN_EXPORT const SSL_METHOD *tls13_server_method(void);
TSRN_EXPORT const SSL_METHOD *tls13_client_method(void);
TSRN_EXPORT const SSL_METHOD *tls12_method(void);
TSRN_EXPORT const SSL_METHOD *tls12_server_method(void);
TSRN_EXPORT const SSL_METHOD *tls12_client_method(void);
TSRN_EXPORT const SSL_METHOD *tls11_method(void);
TSRN_EXPORT const SSL_METHOD *tls11_server_method(void);
TSRN_EXPORT const SSL_METHOD *tls11_client_method(void);
TSRN_EXPORT const SSL_METHOD *tls10_method(void);
TSRN_EXPORT const SSL_METHOD *tls10_server_method(void);
TSRN_EXPORT const SSL_METHOD *tls10_client_method(void);
TSRN_EXPORT const SSL_METHOD *DTLS_method(void);
TSRN_EXPORT const SSL_METHOD *DTLS_server_method(void);
TSRN_EXPORT const SSL_METHOD *DTLS_client_method(void);
TSRN_EXPORT const SSL_METHOD *dtls13_method(void);
TSRN_EXPORT const SSL_METHOD *dtls13_server_method(void);
TSRN_EXPORT const SSL_METHOD *dtls13_client_method(void);
TSRN_EXPORT const SSL_METHOD *dtls12_method(void);
TSRN_EXPORT const SSL_METHOD *dtls12_server_method(void);
TSRN_EXPORT const SSL_METHOD *dtls12_client_method(void);
TSRN_EXPORT const SSL_METHOD *dtls10_method(void);
TSRN_EXPORT const SSL_METHOD *dtls10_server_method(void);
TSRN_EXPORT const SSL_METHOD *dtls10_client_method(void);
TSRN_EXPORT const SSL_METHOD *dtls_bad_client_method(void);
/* QUIC records: the QUIC connection layer gives them their operations. */
TSRN_EXPORT const SSL_METHOD *TSRN_QUIC_client_method(void);
TSRN_EXPORT const SSL_METHOD *TSRN_QUIC_client_thread_method(void);
TSRN_EXPORT const SSL_METHOD *TSRN_QUIC_client_method_b(void);
TSRN_EXPORT const SSL_METHOD *TSRN_QUIC_server_method(void);

/* ---- Option bits (64-bit word) ---- */
#define SSL_OP_NO_TICKET 0x00004000ULL
#define SSL_OP_NO_TLSv1 0x04000000ULL
#define SSL_OP_NO_TLSv1_2 0x08000000ULL
#define SSL_OP_NO_TLSv1_1 0x10000000ULL
#define SSL_OP_NO_TLSv1_3 0x20000000ULL
#define SSL_OP_NO_DTLSv1 SSL_OP_NO_TLSv1
#define SSL_OP_NO_DTLSv1_2 SSL_OP_NO_TLSv1_2
#define SSL_OP_NO_DTLSv1_3 SSL_OP_NO_TLSv1_3
#define SSL_OP_GREASE (1ULL << 41)

/* Mode bits. */
#define SSL_MODE_AUTO_RETRY 0x00000004U
#define SSL_MODE_SEND_FALLBACK_SCSV 0x00000080U

/* Session cache mode bits. */
#define SSL_SESS_CACHE_SERVER 0x0002

/* Shutdown flags. */
#define SSL_SENT_SHUTDOWN 1
#define SSL_RECEIVED_SHUTDOWN 2

/* Domain flags of QUIC contexts. */
#define SSL_DOMAIN_FLAG_SINGLE_THREAD 0x1
#define SSL_DOMAIN_FLAG_MULTI_THREAD 0x2
#define SSL_DOMAIN_FLAG_THREAD_ASSISTED 0x4
#define SSL_DOMAIN_FLAG_BLOCKING 0x8
#define SSL_DOMAIN_FLAG_LEGACY_BLOCKING 0x10

/* ---- Control codes ---- */
#define SSL_CTRL_SET_TMP_DH 3
#define SSL_CTRL_SET_TMP_ECDH 4
#define SSL_CTRL_SET_TMP_DH_CB 6
#define SSL_CTRL_GET_CLIENT_CERT_REQUEST 9
#define SSL_CTRL_GET_NUM_RENEGOTIATIONS 10
#define SSL_CTRL_CLEAR_NUM_RENEGOTIATIONS 11
#define SSL_CTRL_GET_TOTAL_RENEGOTIATIONS 12
#define SSL_CTRL_GET_FLAGS 13
#define SSL_CTRL_EXTRA_CHAIN_CERT 14
#define SSL_CTRL_SET_MSG_CALLBACK 15
#define SSL_CTRL_SET_MSG_CALLBACK_ARG 16
#define SSL_CTRL_SESS_NUMBER 20
#define SSL_CTRL_SESS_CONNECT 21
#define SSL_CTRL_SESS_CONNECT_GOOD 22
#define SSL_CTRL_SESS_CONNECT_RENEGOTIATE 23
#define SSL_CTRL_SESS_ACCEPT 24
#define SSL_CTRL_SESS_ACCEPT_GOOD 25
#define SSL_CTRL_SESS_ACCEPT_RENEGOTIATE 26
#define SSL_CTRL_SESS_HIT 27
#define SSL_CTRL_SESS_CB_HIT 28
#define SSL_CTRL_SESS_MISSES 29
#define SSL_CTRL_SESS_TIMEOUTS 30
#define SSL_CTRL_SESS_CACHE_FULL 31
#define SSL_CTRL_MODE 33
#define SSL_CTRL_GET_READ_AHEAD 40
#define SSL_CTRL_SET_READ_AHEAD 41
#define SSL_CTRL_SET_SESS_CACHE_SIZE 42
#define SSL_CTRL_GET_SESS_CACHE_SIZE 43
#define SSL_CTRL_SET_SESS_CACHE_MODE 44
#define SSL_CTRL_GET_SESS_CACHE_MODE 45
#define SSL_CTRL_GET_MAX_CERT_LIST 50
#define SSL_CTRL_SET_MAX_CERT_LIST 51
#define SSL_CTRL_SET_MAX_SEND_FRAGMENT 52
#define SSL_CTRL_SET_TLSEXT_SERVERNAME_CB 53
#define SSL_CTRL_SET_TLSEXT_SERVERNAME_ARG 54
#define SSL_CTRL_SET_TLSEXT_HOSTNAME 55
#define SSL_CTRL_SET_TLSEXT_DEBUG_CB 56
#define SSL_CTRL_SET_TLSEXT_DEBUG_ARG 57
#define SSL_CTRL_GET_TLSEXT_TICKET_KEYS 58
#define SSL_CTRL_SET_TLSEXT_TICKET_KEYS 59
#define SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB 63
#define SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB_ARG 64
#define SSL_CTRL_SET_TLSEXT_STATUS_REQ_TYPE 65
#define SSL_CTRL_GET_TLSEXT_STATUS_REQ_EXTS 66
#define SSL_CTRL_SET_TLSEXT_STATUS_REQ_EXTS 67
#define SSL_CTRL_GET_TLSEXT_STATUS_REQ_IDS 68
#define SSL_CTRL_SET_TLSEXT_STATUS_REQ_IDS 69
#define SSL_CTRL_GET_TLSEXT_STATUS_REQ_OCSP_RESP 70
#define SSL_CTRL_SET_TLSEXT_STATUS_REQ_OCSP_RESP 71
#define SSL_CTRL_SET_SRP_ARG 78
#define SSL_CTRL_SET_TLS_EXT_SRP_USERNAME 79
#define SSL_CTRL_SET_TLS_EXT_SRP_STRENGTH 80
#define SSL_CTRL_SET_TLS_EXT_SRP_PASSWORD 81
#define SSL_CTRL_CLEAR_MODE 78
#define SSL_CTRL_SET_GROUPS_LIST 92
#define SSL_CTRL_SET_SIGALGS_LIST 98
#define SSL_CTRL_SET_CERT_FLAGS 99
#define SSL_CTRL_CLEAR_CERT_FLAGS 100
#define SSL_CTRL_SET_CLIENT_SIGALGS_LIST 102
#define SSL_CTRL_SET_MIN_PROTO_VERSION 123
#define SSL_CTRL_SET_MAX_PROTO_VERSION 124
#define SSL_CTRL_SET_SPLIT_SEND_FRAGMENT 125
#define SSL_CTRL_SET_MAX_PIPELINES 126
#define SSL_CTRL_GET_TLSEXT_STATUS_REQ_TYPE 127
#define SSL_CTRL_GET_TLSEXT_STATUS_REQ_CB 128
#define SSL_CTRL_GET_TLSEXT_STATUS_REQ_CB_ARG 129
#define SSL_CTRL_GET_MIN_PROTO_VERSION 130
#define SSL_CTRL_GET_MAX_PROTO_VERSION 131
#define SSL_CTRL_SET_DH_AUTO 118
#define SSL_CTRL_GET0_STAPLED_RESPONSES 142
#define SSL_CTRL_SET0_STAPLED_RESPONSES 143

/* ---- Library ---- */
TSRN_EXPORT int TESSARN_init_ssl(uint64_t opts, const TESSARN_INIT_SETTINGS *settings);
TSRN_EXPORT const char *TESSARN_default_cipher_rules(void);
TSRN_EXPORT const char *TESSARN_default_tls13_suites(void);

/* ---- Contexts ---- */
TSRN_EXPORT SSL_CTX *SSL_CTX_new_ex(TSRN_LIB_CTX *libctx, const char *propq,
                                    const SSL_METHOD *method);
TSRN_EXPORT SSL_CTX *SSL_CTX_new(const SSL_METHOD *method);
TSRN_EXPORT int SSL_CTX_up_ref(SSL_CTX *ctx);
TSRN_EXPORT void SSL_CTX_free(SSL_CTX *ctx);
TSRN_EXPORT long SSL_CTX_ctrl(SSL_CTX *ctx, int cmd, long larg, void *parg);
TSRN_EXPORT long SSL_CTX_callback_ctrl(SSL_CTX *ctx, int cmd, void (*fp)(void));
TSRN_EXPORT const SSL_METHOD *SSL_CTX_get_ssl_method(const SSL_CTX *ctx);
TSRN_EXPORT uint64_t SSL_CTX_set_options(SSL_CTX *ctx, uint64_t op);
TSRN_EXPORT uint64_t SSL_CTX_clear_options(SSL_CTX *ctx, uint64_t op);
TSRN_EXPORT uint64_t SSL_CTX_get_options(const SSL_CTX *ctx);
TSRN_EXPORT int SSL_CTX_set_num_tickets(SSL_CTX *ctx, size_t num_tickets);
TSRN_EXPORT size_t SSL_CTX_get_num_tickets(const SSL_CTX *ctx);
TSRN_EXPORT int SSL_CTX_set_block_padding_ex(SSL_CTX *ctx, size_t app_block_size,
                                             size_t hs_block_size);
TSRN_EXPORT int SSL_CTX_set_cipher_list(SSL_CTX *ctx, const char *str);
TSRN_EXPORT int SSL_CTX_set_ciphersuites(SSL_CTX *ctx, const char *str);
TSRN_EXPORT TESSARN_STACK *SSL_CTX_get_ciphers(const SSL_CTX *ctx);
TSRN_EXPORT int SSL_CTX_set_domain_flags(SSL_CTX *ctx, uint64_t flags);
TSRN_EXPORT int SSL_CTX_get_domain_flags(const SSL_CTX *ctx, uint64_t *flags);
TSRN_EXPORT int SSL_CTX_get_security_level(const SSL_CTX *ctx);
TSRN_EXPORT int SSL_CTX_ct_is_enabled(const SSL_CTX *ctx);
TSRN_EXPORT int SSL_CTX_check_private_key(const SSL_CTX *ctx);
TSRN_EXPORT int SSL_CTX_set0_tmp_dh_pkey(SSL_CTX *ctx, EVP_PKEY *dhpkey);

typedef int (*SSL_verify_cb)(int preverify_ok, X509_STORE_CTX *x509_ctx);
typedef void (*SSL_msg_cb)(int write_p, int version, int content_type, const void *buf,
                           size_t len, SSL *ssl, void *arg);
typedef void (*SSL_info_cb)(const SSL *ssl, int type, int val);
typedef int (*SSL_new_pending_conn_cb)(SSL_CTX *ctx, SSL *new_ssl, void *arg);
typedef unsigned int (*SSL_psk_server_cb)(SSL *ssl, const char *identity, unsigned char *psk,
                                          unsigned int max_psk_len);
typedef int (*SSL_cert_cb)(SSL *ssl, void *arg);
typedef int (*SSL_cookie_generate_cb)(SSL *ssl, unsigned char *cookie, unsigned int *cookie_len);
typedef int (*SSL_cookie_verify_cb)(SSL *ssl, const unsigned char *cookie,
                                    unsigned int cookie_len);
typedef int (*SSL_ticket_generate_cb)(SSL *s, void *arg);
typedef int (*SSL_ticket_decrypt_cb)(SSL *s, void *session, const unsigned char *keyname,
                                     size_t keyname_length, int status, void *arg);

typedef int (*SSL_sess_new_cb)(SSL *ssl, SSL_SESSION *sess);
typedef SSL_SESSION *(*SSL_sess_get_cb)(SSL *ssl, const unsigned char *data, int len, int *copy);

TSRN_EXPORT void SSL_CTX_sess_set_new_cb(SSL_CTX *ctx, SSL_sess_new_cb cb);
TSRN_EXPORT void SSL_CTX_sess_set_get_cb(SSL_CTX *ctx, SSL_sess_get_cb cb);
TSRN_EXPORT void SSL_CTX_set_verify(SSL_CTX *ctx, int mode, SSL_verify_cb cb);
TSRN_EXPORT void SSL_CTX_set_post_handshake_auth(SSL_CTX *ctx, int val);
TSRN_EXPORT void SSL_CTX_set_cert_cb(SSL_CTX *ctx, SSL_cert_cb cb, void *arg);
TSRN_EXPORT void SSL_CTX_set_msg_callback(SSL_CTX *ctx, SSL_msg_cb cb);
TSRN_EXPORT void SSL_CTX_set_info_callback(SSL_CTX *ctx, SSL_info_cb cb);
/* Key log: the callback receives each secret of a connection as one line
 * of the key-log format (no newline); nothing is logged without it. */
typedef void (*SSL_CTX_keylog_cb_func)(const SSL *ssl, const char *line);
TSRN_EXPORT void SSL_CTX_set_keylog_callback(SSL_CTX *ctx, SSL_CTX_keylog_cb_func cb);
TSRN_EXPORT SSL_CTX_keylog_cb_func SSL_CTX_get_keylog_callback(const SSL_CTX *ctx);

/* ---- Certificate transparency and custom extensions ---- */
/* The validation callback: positive accepts the peer's SCTs, 0 or a
 * negative value fails the handshake. */
struct ct_policy_ctx_st;
typedef int (*ssl_ct_validation_cb)(const struct ct_policy_ctx_st *ctx, const TESSARN_STACK *scts,
                                    void *arg);
/* Every new connection of the context gets the callback. 1. */
TSRN_EXPORT int SSL_CTX_set_ct_validation_callback(SSL_CTX *ctx, ssl_ct_validation_cb callback,
                                                   void *arg);
/* Also asks for stapled OCSP responses; 0 when a custom handler for the
 * SCT extension is registered on the context. */
TSRN_EXPORT int SSL_set_ct_validation_callback(SSL *s, ssl_ct_validation_cb callback, void *arg);
/* The peer's SCTs from the TLS extension, stapled OCSP responses and the
 * certificate, collected on first use; NULL on failure. */
TSRN_EXPORT const TESSARN_STACK *SSL_get0_peer_scts(SSL *s);

typedef int (*SSL_custom_ext_add_cb_ex)(SSL *s, unsigned int ext_type, unsigned int context,
                                        const unsigned char **out, size_t *outlen, X509 *x,
                                        size_t chainidx, int *al, void *add_arg);
typedef void (*SSL_custom_ext_free_cb_ex)(SSL *s, unsigned int ext_type, unsigned int context,
                                          const unsigned char *out, void *add_arg);
typedef int (*SSL_custom_ext_parse_cb_ex)(SSL *s, unsigned int ext_type, unsigned int context,
                                          const unsigned char *in, size_t inlen, X509 *x,
                                          size_t chainidx, int *al, void *parse_arg);
/* Message contexts of an extension, and the protocol restrictions. */
#define SSL_EXT_TLS_ONLY 0x00001
#define SSL_EXT_DTLS_ONLY 0x00002
#define SSL_EXT_TLS_IMPLEMENTATION_ONLY 0x00004
#define SSL_EXT_SSL3_ALLOWED 0x00008
#define SSL_EXT_TLS1_2_AND_BELOW_ONLY 0x00010
#define SSL_EXT_TLS1_3_ONLY 0x00020
#define SSL_EXT_IGNORE_ON_RESUMPTION 0x00040
#define SSL_EXT_CLIENT_HELLO 0x00080
#define SSL_EXT_TLS1_2_SERVER_HELLO 0x00100
#define SSL_EXT_TLS1_3_SERVER_HELLO 0x00200
#define SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS 0x00400
#define SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST 0x00800
#define SSL_EXT_TLS1_3_CERTIFICATE 0x01000
#define SSL_EXT_TLS1_3_NEW_SESSION_TICKET 0x02000
#define SSL_EXT_TLS1_3_CERTIFICATE_REQUEST 0x04000
#define SSL_EXT_TLS1_3_CERTIFICATE_COMPRESSION 0x08000
#define SSL_EXT_TLS1_3_RAW_PUBLIC_KEY 0x10000
/* Registers an extension for both roles in the given message contexts. 1/0. */
TSRN_EXPORT int SSL_CTX_add_custom_ext(SSL_CTX *ctx, unsigned int ext_type, unsigned int context,
                                       SSL_custom_ext_add_cb_ex add_cb,
                                       SSL_custom_ext_free_cb_ex free_cb, void *add_arg,
                                       SSL_custom_ext_parse_cb_ex parse_cb, void *parse_arg);
TSRN_EXPORT int SSL_CTX_has_client_custom_ext(const SSL_CTX *ctx, unsigned int ext_type);
/* Old-form callbacks (no message context, certificate or chain index) and
 * the server registration that uses them: ClientHello and TLS 1.2
 * ServerHello, TLS 1.2 and below, ignored on resumption. 1/0. */
typedef int (*custom_ext_add_cb)(SSL *s, unsigned int ext_type, const unsigned char **out,
                                 size_t *outlen, int *al, void *add_arg);
typedef void (*custom_ext_free_cb)(SSL *s, unsigned int ext_type, const unsigned char *out,
                                   void *add_arg);
typedef int (*custom_ext_parse_cb)(SSL *s, unsigned int ext_type, const unsigned char *in,
                                   size_t inlen, int *al, void *parse_arg);
TSRN_EXPORT int SSL_CTX_add_server_custom_ext(SSL_CTX *ctx, unsigned int ext_type,
                                              custom_ext_add_cb add_cb, custom_ext_free_cb free_cb,
                                              void *add_arg, custom_ext_parse_cb parse_cb,
                                              void *parse_arg);
TSRN_EXPORT void SSL_CTX_set_new_pending_conn_cb(SSL_CTX *ctx, SSL_new_pending_conn_cb cb,
                                                 void *arg);
TSRN_EXPORT void SSL_CTX_set_psk_server_callback(SSL_CTX *ctx, SSL_psk_server_cb cb);
TSRN_EXPORT void SSL_CTX_set_cookie_generate_cb(SSL_CTX *ctx, SSL_cookie_generate_cb cb);
TSRN_EXPORT void SSL_CTX_set_cookie_verify_cb(SSL_CTX *ctx, SSL_cookie_verify_cb cb);
TSRN_EXPORT int SSL_CTX_set_session_ticket_cb(SSL_CTX *ctx, SSL_ticket_generate_cb gen_cb,
                                              SSL_ticket_decrypt_cb dec_cb, void *arg);
/* TLS 1.3 server: the application's part of a stateless HelloRetryRequest
 * cookie (at most 255 bytes), made and checked by these callbacks. */
typedef int (*SSL_CTX_generate_stateless_cookie_cb)(SSL *ssl, unsigned char *cookie,
                                                    size_t *cookie_len);
typedef int (*SSL_CTX_verify_stateless_cookie_cb)(SSL *ssl, const unsigned char *cookie,
                                                  size_t cookie_len);
TSRN_EXPORT void SSL_CTX_set_stateless_cookie_generate_cb(SSL_CTX *ctx,
                                                          SSL_CTX_generate_stateless_cookie_cb cb);
TSRN_EXPORT void SSL_CTX_set_stateless_cookie_verify_cb(SSL_CTX *ctx,
                                                        SSL_CTX_verify_stateless_cookie_cb cb);
/* Server: chooses the application protocol from the client's ALPN list
 * (in, inlen: the protocols with their 1-byte lengths). Returns
 * SSL_TLSEXT_ERR_OK (0) with *out, *outlen set, SSL_TLSEXT_ERR_NOACK (3) to
 * send none, anything else to refuse the handshake. */
typedef int (*SSL_CTX_alpn_select_cb_func)(SSL *ssl, const unsigned char **out,
                                           unsigned char *outlen, const unsigned char *in,
                                           unsigned int inlen, void *arg);
TSRN_EXPORT void SSL_CTX_set_alpn_select_cb(SSL_CTX *ctx, SSL_CTX_alpn_select_cb_func cb,
                                            void *arg);

/* Next-protocol negotiation (TLS 1.2 and earlier; ALPN wins when both are
 * offered). Server: the callback gives the announced list (protocols with
 * their 1-byte lengths) in *out, *outlen and returns SSL_TLSEXT_ERR_OK (0);
 * anything else announces nothing. Client: an offer is made only when a
 * select callback is set; it chooses from the server's list (in, inlen) and
 * returns SSL_TLSEXT_ERR_OK with a non-empty choice, anything else ends the
 * handshake. SSL_get0_next_proto_negotiated gives the protocol agreed in
 * this handshake (length 0 when none). */
typedef int (*SSL_CTX_npn_advertised_cb_func)(SSL *ssl, const unsigned char **out,
                                              unsigned int *outlen, void *arg);
typedef int (*SSL_CTX_npn_select_cb_func)(SSL *ssl, unsigned char **out, unsigned char *outlen,
                                          const unsigned char *in, unsigned int inlen, void *arg);
TSRN_EXPORT void SSL_CTX_set_next_protos_advertised_cb(SSL_CTX *ctx,
                                                       SSL_CTX_npn_advertised_cb_func cb,
                                                       void *arg);
TSRN_EXPORT void SSL_CTX_set_next_proto_select_cb(SSL_CTX *ctx, SSL_CTX_npn_select_cb_func cb,
                                                  void *arg);
TSRN_EXPORT void SSL_get0_next_proto_negotiated(const SSL *ssl, const unsigned char **data,
                                                unsigned int *len);

/* Server: called first when a ClientHello has been parsed, before any
 * decision is made from it. Returns 1 to go on, -1 to suspend the handshake
 * (SSL_get_error gives SSL_ERROR_WANT_CLIENT_HELLO_CB; the next handshake
 * call runs the callback again), anything else to refuse the handshake with
 * the alert left in *al (internal_error when untouched). The accessors below
 * read the ClientHello only while the callback runs. */
typedef int (*SSL_client_hello_cb_fn)(SSL *s, int *al, void *arg);
TSRN_EXPORT void SSL_CTX_set_client_hello_cb(SSL_CTX *ctx, SSL_client_hello_cb_fn cb, void *arg);
TSRN_EXPORT unsigned int SSL_client_hello_get0_legacy_version(SSL *s);
TSRN_EXPORT size_t SSL_client_hello_get0_random(SSL *s, const unsigned char **out);
TSRN_EXPORT size_t SSL_client_hello_get0_session_id(SSL *s, const unsigned char **out);
TSRN_EXPORT size_t SSL_client_hello_get0_ciphers(SSL *s, const unsigned char **out);
TSRN_EXPORT size_t SSL_client_hello_get0_compression_methods(SSL *s, const unsigned char **out);
/* 1 with the body of extension |type| when the ClientHello carries it. */
TSRN_EXPORT int SSL_client_hello_get0_ext(SSL *s, unsigned int type, const unsigned char **out,
                                          size_t *outlen);

#define SSL_CTX_set_mode(ctx, op) SSL_CTX_ctrl((ctx), SSL_CTRL_MODE, (long)(op), NULL)
#define SSL_CTX_clear_mode(ctx, op) SSL_CTX_ctrl((ctx), SSL_CTRL_CLEAR_MODE, (long)(op), NULL)
#define SSL_CTX_get_mode(ctx) SSL_CTX_ctrl((ctx), SSL_CTRL_MODE, 0, NULL)
#define SSL_CTX_sess_set_cache_size(ctx, t) SSL_CTX_ctrl(ctx, SSL_CTRL_SET_SESS_CACHE_SIZE, t, NULL)
#define SSL_CTX_sess_get_cache_size(ctx) SSL_CTX_ctrl(ctx, SSL_CTRL_GET_SESS_CACHE_SIZE, 0, NULL)
#define SSL_CTX_set_session_cache_mode(ctx, m) \
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_SESS_CACHE_MODE, m, NULL)
#define SSL_CTX_get_session_cache_mode(ctx) SSL_CTX_ctrl(ctx, SSL_CTRL_GET_SESS_CACHE_MODE, 0, NULL)
#define SSL_CTX_get_max_cert_list(ctx) SSL_CTX_ctrl(ctx, SSL_CTRL_GET_MAX_CERT_LIST, 0, NULL)
#define SSL_CTX_set_max_cert_list(ctx, m) SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_CERT_LIST, m, NULL)
#define SSL_CTX_set_max_send_fragment(ctx, m) \
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_SEND_FRAGMENT, m, NULL)
#define SSL_CTX_set_split_send_fragment(ctx, m) \
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_SPLIT_SEND_FRAGMENT, m, NULL)
#define SSL_CTX_set_max_pipelines(ctx, m) SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_PIPELINES, m, NULL)
#define SSL_CTX_set_min_proto_version(ctx, v) \
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, v, NULL)
#define SSL_CTX_set_max_proto_version(ctx, v) \
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, v, NULL)
#define SSL_CTX_get_min_proto_version(ctx) SSL_CTX_ctrl(ctx, SSL_CTRL_GET_MIN_PROTO_VERSION, 0, NULL)
#define SSL_CTX_get_max_proto_version(ctx) SSL_CTX_ctrl(ctx, SSL_CTRL_GET_MAX_PROTO_VERSION, 0, NULL)
#define SSL_CTX_get_tlsext_ticket_keys(ctx, keys, len) \
    SSL_CTX_ctrl(ctx, SSL_CTRL_GET_TLSEXT_TICKET_KEYS, len, keys)
#define SSL_CTX_set_tlsext_ticket_keys(ctx, keys, len) \
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLSEXT_TICKET_KEYS, len, keys)

/* ---- Connections ---- */
TSRN_EXPORT SSL *SSL_new(SSL_CTX *ctx);
TSRN_EXPORT int SSL_up_ref(SSL *s);
TSRN_EXPORT void SSL_free(SSL *s);
TSRN_EXPORT int SSL_clear(SSL *s);
TSRN_EXPORT SSL_CTX *SSL_get_SSL_CTX(const SSL *s);
TSRN_EXPORT long SSL_ctrl(SSL *s, int cmd, long larg, void *parg);
TSRN_EXPORT long SSL_callback_ctrl(SSL *s, int cmd, void (*fp)(void));
TSRN_EXPORT void SSL_set_bio(SSL *s, BIO *rbio, BIO *wbio);
TSRN_EXPORT void SSL_set0_rbio(SSL *s, BIO *rbio);
TSRN_EXPORT void SSL_set0_wbio(SSL *s, BIO *wbio);
TSRN_EXPORT BIO *SSL_get_rbio(const SSL *s);
TSRN_EXPORT BIO *SSL_get_wbio(const SSL *s);
TSRN_EXPORT int SSL_free_buffers(SSL *s);
TSRN_EXPORT int SSL_set_ssl_method(SSL *s, const SSL_METHOD *method);
TSRN_EXPORT const SSL_METHOD *SSL_get_ssl_method(const SSL *s);
TSRN_EXPORT int SSL_version(const SSL *s);
TSRN_EXPORT int SSL_client_version(const SSL *s);
TSRN_EXPORT int SSL_is_dtls(const SSL *s);
TSRN_EXPORT int SSL_is_server(const SSL *s);
TSRN_EXPORT void SSL_set_connect_state(SSL *s);
TSRN_EXPORT void SSL_set_accept_state(SSL *s);
TSRN_EXPORT int SSL_connect(SSL *s);
TSRN_EXPORT int SSL_accept(SSL *s);
TSRN_EXPORT int SSL_do_handshake(SSL *s);
TSRN_EXPORT int SSL_renegotiate(SSL *s);
/* ---- Reading, writing, shutting down and why a call did not complete ---- */
#define SSL_ERROR_NONE 0
#define SSL_ERROR_SSL 1
#define SSL_ERROR_WANT_READ 2
#define SSL_ERROR_WANT_WRITE 3
#define SSL_ERROR_WANT_X509_LOOKUP 4
#define SSL_ERROR_SYSCALL 5
#define SSL_ERROR_ZERO_RETURN 6
#define SSL_ERROR_WANT_CONNECT 7
#define SSL_ERROR_WANT_ACCEPT 8
#define SSL_ERROR_WANT_ASYNC 9
#define SSL_ERROR_WANT_ASYNC_JOB 10
#define SSL_ERROR_WANT_CLIENT_HELLO_CB 11
#define SSL_ERROR_WANT_RETRY_VERIFY 12
/* Want-states (SSL_want). */
#define SSL_NOTHING 1
#define SSL_WRITING 2
#define SSL_READING 3
#define SSL_X509_LOOKUP 4
#define SSL_ASYNC_PAUSED 5
#define SSL_ASYNC_NO_JOBS 6
#define SSL_CLIENT_HELLO_CB 7
#define SSL_RETRY_VERIFY 8
#define SSL_KEY_UPDATE_NONE -1
#define SSL_KEY_UPDATE_NOT_REQUESTED 0
#define SSL_KEY_UPDATE_REQUESTED 1
#define SSL_MODE_ASYNC 0x00000100U
struct timeval;
TSRN_EXPORT int SSL_read(SSL *s, void *buf, int num);
TSRN_EXPORT int SSL_read_ex(SSL *s, void *buf, size_t num, size_t *readbytes);
TSRN_EXPORT int SSL_peek(SSL *s, void *buf, int num);
TSRN_EXPORT int SSL_peek_ex(SSL *s, void *buf, size_t num, size_t *readbytes);
TSRN_EXPORT int SSL_write(SSL *s, const void *buf, int num);
TSRN_EXPORT int SSL_write_ex(SSL *s, const void *buf, size_t num, size_t *written);
TSRN_EXPORT int SSL_shutdown(SSL *s);
TSRN_EXPORT int SSL_get_error(const SSL *s, int ret);
TSRN_EXPORT int SSL_pending(const SSL *s);
TSRN_EXPORT int SSL_has_pending(const SSL *s);
TSRN_EXPORT int SSL_want(const SSL *s);
TSRN_EXPORT int SSL_net_read_desired(SSL *s);
TSRN_EXPORT int SSL_net_write_desired(SSL *s);
TSRN_EXPORT int SSL_get_shutdown(const SSL *s);
TSRN_EXPORT void SSL_set_shutdown(SSL *s, int mode);
TSRN_EXPORT int SSL_get_event_timeout(SSL *s, struct timeval *tv, int *is_infinite);
TSRN_EXPORT int SSL_handle_events(SSL *s);
TSRN_EXPORT int SSL_key_update(SSL *s, int updatetype);
TSRN_EXPORT int SSL_get_key_update_type(const SSL *s);
TSRN_EXPORT int SSL_new_session_ticket(SSL *s);
TSRN_EXPORT int SSL_verify_client_post_handshake(SSL *s);
TSRN_EXPORT int SSL_renegotiate_abbreviated(SSL *s);
/* 1 while a renegotiation is asked for or running, else 0. */
TSRN_EXPORT int SSL_renegotiate_pending(const SSL *s);
TSRN_EXPORT int SSL_set_ciphersuites(SSL *s, const char *str);
TSRN_EXPORT TESSARN_STACK *SSL_get_ciphers(const SSL *s);
TSRN_EXPORT uint64_t SSL_get_options(const SSL *s);
TSRN_EXPORT uint64_t SSL_set_options(SSL *s, uint64_t op);

#define SSL_set_tlsext_host_name(s, name) \
    SSL_ctrl(s, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, (void *)(name))

/* ---- Cipher suites ---- */
TSRN_EXPORT const char *SSL_CIPHER_get_name(const SSL_CIPHER *c);
TSRN_EXPORT const char *SSL_CIPHER_standard_name(const SSL_CIPHER *c);
TSRN_EXPORT const char *SSL_CIPHER_short_name(const SSL_CIPHER *c);
TSRN_EXPORT uint32_t SSL_CIPHER_id(const SSL_CIPHER *c);
TSRN_EXPORT uint32_t SSL_CIPHER_get_id(const SSL_CIPHER *c);
TSRN_EXPORT int SSL_CIPHER_get_bits(const SSL_CIPHER *c, int *alg_bits);
TSRN_EXPORT const SSL_CIPHER *SSL_CIPHER_find_by_bytes(SSL *s, const unsigned char *ptr);
/* One line of at most 127 characters and a newline into buf (size at least
 * 128), or into a new buffer when buf is NULL; NULL on failure. */
TSRN_EXPORT char *SSL_CIPHER_description(const SSL_CIPHER *c, char *buf, int size);
/* The compression methods of the default library context (may be NULL). */
TSRN_EXPORT TESSARN_STACK *SSL_COMP_methods(void);

/* ---- Texts ---- */
TSRN_EXPORT const char *SSL_alert_level_text(int value);
TSRN_EXPORT const char *SSL_alert_description_text(int value);
TSRN_EXPORT const char *SSL_state_string_long(const SSL *s);

/* ---- Sessions ---- */
struct evp_cipher_ctx_st;
struct evp_mac_ctx_st;
typedef int (*GEN_SESSION_CB)(SSL *ssl, unsigned char *id, unsigned int *id_len);
typedef void (*SSL_sess_remove_cb)(SSL_CTX *ctx, SSL_SESSION *sess);
typedef int (*SSL_ticket_key_evp_cb)(SSL *s, unsigned char *key_name, unsigned char *iv,
                                     struct evp_cipher_ctx_st *ctx,
                                     struct evp_mac_ctx_st *hctx, int enc);

#define SSL_SESS_CACHE_OFF 0x0000
#define SSL_SESS_CACHE_CLIENT 0x0001
#define SSL_SESS_CACHE_BOTH (SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_SERVER)
#define SSL_SESS_CACHE_NO_AUTO_CLEAR 0x0080
#define SSL_SESS_CACHE_NO_INTERNAL_LOOKUP 0x0100
#define SSL_SESS_CACHE_NO_INTERNAL_STORE 0x0200
#define SSL_SESS_CACHE_NO_INTERNAL (SSL_SESS_CACHE_NO_INTERNAL_LOOKUP | SSL_SESS_CACHE_NO_INTERNAL_STORE)
#define SSL_SESS_CACHE_UPDATE_TIME 0x0400

TSRN_EXPORT SSL_SESSION *SSL_SESSION_new(void);
TSRN_EXPORT int SSL_SESSION_up_ref(SSL_SESSION *s);
TSRN_EXPORT void SSL_SESSION_free(SSL_SESSION *s);
TSRN_EXPORT SSL_SESSION *SSL_SESSION_dup(const SSL_SESSION *src);
TSRN_EXPORT const unsigned char *SSL_SESSION_get_id(const SSL_SESSION *s, unsigned int *len);
TSRN_EXPORT int SSL_SESSION_set1_id(SSL_SESSION *s, const unsigned char *sid, unsigned int sid_len);
TSRN_EXPORT int SSL_SESSION_has_ticket(const SSL_SESSION *s);
TSRN_EXPORT const SSL_CIPHER *SSL_SESSION_get0_cipher(const SSL_SESSION *s);
TSRN_EXPORT int SSL_SESSION_set_cipher(SSL_SESSION *s, const SSL_CIPHER *cipher);
TSRN_EXPORT int SSL_SESSION_set_protocol_version(SSL_SESSION *s, int version);
TSRN_EXPORT long SSL_SESSION_get_time(const SSL_SESSION *s);
TSRN_EXPORT int SSL_SESSION_is_resumable(const SSL_SESSION *s);
TSRN_EXPORT int SSL_SESSION_set1_master_key(SSL_SESSION *s, const unsigned char *in, size_t len);
TSRN_EXPORT int SSL_SESSION_set1_ticket_appdata(SSL_SESSION *s, const void *data, size_t len);
TSRN_EXPORT int i2d_SSL_SESSION(const SSL_SESSION *in, unsigned char **pp);
TSRN_EXPORT SSL_SESSION *d2i_SSL_SESSION(SSL_SESSION **a, const unsigned char **pp, long length);
TSRN_EXPORT SSL_SESSION *d2i_SSL_SESSION_ex(SSL_SESSION **a, const unsigned char **pp,
                                            long length, TSRN_LIB_CTX *libctx,
                                            const char *propq);
TSRN_EXPORT SSL_SESSION *SSL_get0_session(const SSL *s);
TSRN_EXPORT SSL_SESSION *SSL_get1_session(SSL *s);
TSRN_EXPORT int SSL_set_session(SSL *s, SSL_SESSION *session);
TSRN_EXPORT int SSL_CTX_add_session(SSL_CTX *ctx, SSL_SESSION *s);
TSRN_EXPORT int SSL_CTX_remove_session(SSL_CTX *ctx, SSL_SESSION *s);
TSRN_EXPORT void SSL_CTX_flush_sessions_ex(SSL_CTX *ctx, time_t t);
TSRN_EXPORT void SSL_CTX_sess_set_remove_cb(SSL_CTX *ctx, SSL_sess_remove_cb cb);
TSRN_EXPORT int SSL_CTX_set_generate_session_id(SSL_CTX *ctx, GEN_SESSION_CB cb);
TSRN_EXPORT int SSL_set_generate_session_id(SSL *s, GEN_SESSION_CB cb);
TSRN_EXPORT int SSL_has_matching_session_id(const SSL *s, const unsigned char *id,
                                            unsigned int id_len);
TSRN_EXPORT int SSL_CTX_set_tlsext_ticket_key_evp_cb(SSL_CTX *ctx, SSL_ticket_key_evp_cb cb);

/* Peer-verification modes (SSL_set_verify). */
#ifndef SSL_VERIFY_NONE
#define SSL_VERIFY_NONE 0x00
#define SSL_VERIFY_PEER 0x01
#define SSL_VERIFY_FAIL_IF_NO_PEER_CERT 0x02
#define SSL_VERIFY_CLIENT_ONCE 0x04
#define SSL_VERIFY_POST_HANDSHAKE 0x08
#endif
/* DTLS connections: MTU, retransmission timer, application-data room. */
#define SSL_OP_NO_QUERY_MTU 0x00001000ULL
#define SSL_OP_COOKIE_EXCHANGE 0x00002000ULL
#define SSL_OP_CISCO_ANYCONNECT 0x00008000ULL
#define SSL_CTRL_SET_MTU 17
#define DTLS_CTRL_GET_TIMEOUT 73
#define DTLS_CTRL_HANDLE_TIMEOUT 74
#define DTLS_CTRL_SET_LINK_MTU 120
#define DTLS_CTRL_GET_LINK_MIN_MTU 121
#define SSL_set_mtu(s, mtu) SSL_ctrl((s), SSL_CTRL_SET_MTU, (mtu), NULL)
#define DTLSv1_get_timeout(s, tv) SSL_ctrl((s), DTLS_CTRL_GET_TIMEOUT, 0, (void *)(tv))
#define DTLSv1_handle_timeout(s) SSL_ctrl((s), DTLS_CTRL_HANDLE_TIMEOUT, 0, NULL)
#define DTLS_set_link_mtu(s, mtu) SSL_ctrl((s), DTLS_CTRL_SET_LINK_MTU, (mtu), NULL)
#define DTLS_get_link_min_mtu(s) SSL_ctrl((s), DTLS_CTRL_GET_LINK_MIN_MTU, 0, NULL)
/* Chooses the next retransmission interval (microseconds) from the current
 * one (0 when the timer starts). */
typedef unsigned int (*DTLS_timer_cb)(SSL *s, unsigned int timer_us);
TSRN_EXPORT void DTLS_set_timer_cb(SSL *s, DTLS_timer_cb cb);
TSRN_EXPORT size_t DTLS_app_data_mtu(SSL *s);

/* ---- Early data ---- */
/* What the server made of the client's early data. */
#define SSL_EARLY_DATA_NOT_SENT 0
#define SSL_EARLY_DATA_REJECTED 1
#define SSL_EARLY_DATA_ACCEPTED 2
/* Results of SSL_read_early_data. */
#define SSL_READ_EARLY_DATA_ERROR 0
#define SSL_READ_EARLY_DATA_SUCCESS 1
#define SSL_READ_EARLY_DATA_FINISH 2
/* The limit a server announces in its tickets (0: no early data) and the
 * most it reads before deciding; a client's limit comes from its session. */
TSRN_EXPORT int SSL_CTX_set_max_early_data(SSL_CTX *ctx, uint32_t max_early_data);
TSRN_EXPORT uint32_t SSL_CTX_get_max_early_data(const SSL_CTX *ctx);
TSRN_EXPORT int SSL_CTX_set_recv_max_early_data(SSL_CTX *ctx, uint32_t recv_max_early_data);
TSRN_EXPORT uint32_t SSL_CTX_get_recv_max_early_data(const SSL_CTX *ctx);
TSRN_EXPORT int SSL_set_max_early_data(SSL *s, uint32_t max_early_data);
TSRN_EXPORT uint32_t SSL_get_max_early_data(const SSL *s);
TSRN_EXPORT int SSL_set_recv_max_early_data(SSL *s, uint32_t recv_max_early_data);
TSRN_EXPORT uint32_t SSL_get_recv_max_early_data(const SSL *s);
TSRN_EXPORT uint32_t SSL_SESSION_get_max_early_data(const SSL_SESSION *sess);
/* A client writes before its handshake completes (1 with *written, else 0
 * and SSL_get_error); a server reads that data, then FINISH. */
TSRN_EXPORT int SSL_write_early_data(SSL *s, const void *buf, size_t num, size_t *written);
TSRN_EXPORT int SSL_read_early_data(SSL *s, void *buf, size_t num, size_t *readbytes);
TSRN_EXPORT int SSL_get_early_data_status(const SSL *s);

/* SRP at the server. The user-name callback (SSL_CTX_callback_ctrl with
 * SSL_CTRL_SET_SRP_USERNAME_CB, argument set with SSL_CTX_set_srp_cb_arg) is
 * called as int cb(SSL *, int *alert, void *arg) once the suite is known:
 * 0 go on (after installing the user's values), a negative value to be
 * called again, SSL3_AL_FATAL (2) to fail with *alert. The callbacks of
 * 76 (int cb(SSL *, void *arg): the client's check of the server's group)
 * and 77 (char *cb(SSL *, void *arg): a copy of the password the client
 * uses, freed by the library) are the client's. */
#define SSL_CTRL_SET_SRP_USERNAME_CB 75
#define SSL_CTRL_SET_SRP_VERIFY_PARAM_CB 76
#define SSL_CTRL_SET_SRP_GIVE_CLIENT_PWD_CB 77
/* The group (N, g), salt and verifier of the user the client named, copied
 * into the connection; 1 on success, 0 when a value is missing. */
TSRN_EXPORT int SSL_set_srp_server_param(SSL *s, const BIGNUM *N, const BIGNUM *g,
                                         const BIGNUM *salt, const BIGNUM *verifier);
/* The argument of the SRP callbacks (also turns SRP on for the context);
 * 1 on success. SSL_CTX_ctrl cannot carry it: its number is also that of
 * SSL_CTRL_CLEAR_MODE. */
TSRN_EXPORT int SSL_CTX_set_srp_cb_arg(SSL_CTX *ctx, void *arg);
/* The SRP user name the client sent (server) or the one set (client), or
 * NULL. */
TSRN_EXPORT const char *SSL_get_srp_username(SSL *s);

#ifdef __cplusplus
}
#endif
#include <tessarn/ssl_config.h>
/* Handshake states and their queries. */
#include <tessarn/hs_state.h>

#endif
/* Listeners and the DTLS cookie exchange. */
#include <tessarn/ssl_listener.h>
