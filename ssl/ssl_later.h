// Entry points that the handshake, record and DTLS parts of the TLS
// library provide to the objects and calls of ssl/. The QUIC entries are
// answered by quic_stub.cc until QUIC arrives.
#pragma once

#include "ssl_local.h"
#include "handshake/statem_local.h"

// Handshake state machine.
uint16_t tsrn_grease_value(SSL_CONNECTION *s, int slot);
// What the record-layer glue asks the state machine: whether both Finished
// messages have gone by.
int tsrn_statem_finished_both(const SSL_CONNECTION *s);
// Whether a server's verification settings call for a certificate request.
int tls_server_should_request_cert(SSL_CONNECTION *s);

// Key schedules of TLS 1.0-1.2 and TLS 1.3 (ssl/handshake/).
int tls1_setup_key_block(SSL_CONNECTION *s);
int tls1_derive_master_secret(SSL_CONNECTION *s, unsigned char *out, unsigned char *p, size_t len,
                              size_t *secret_size);
int tls1_change_cipher_state(SSL_CONNECTION *s, int which);
size_t tls1_finished_verify_data(SSL_CONNECTION *s, const char *str, size_t slen,
                                 unsigned char *p);
int tls1_map_alert(int code);
int tls1_export_keying_material(SSL_CONNECTION *s, unsigned char *out, size_t olen,
                                const char *label, size_t llen, const unsigned char *ctx,
                                size_t ctxlen, int use_context);
int tls13_prepare_cipher_state(SSL_CONNECTION *s);
int tls13_generate_master_secret(SSL_CONNECTION *s, unsigned char *out, unsigned char *p,
                                 size_t len, size_t *secret_size);
int tls13_change_cipher_state(SSL_CONNECTION *s, int which);
size_t tls13_final_finish_mac(SSL_CONNECTION *s, const char *str, size_t slen, unsigned char *p);
int tls13_map_alert(int code);
int tls13_export_material(SSL_CONNECTION *s, unsigned char *out, size_t olen, const char *label,
                          size_t llen, const unsigned char *ctx, size_t ctxlen, int use_context);

// DTLS record layers and the DTLS connection state (the TLS record layers
// and their glue: ssl/record/rec_glue.h).
int dtls1_read_bytes(SSL *s, uint8_t type, uint8_t *recvd_type, unsigned char *buf, size_t len,
                     int peek, size_t *readbytes);
int dtls1_write_app_data_bytes(SSL *s, uint8_t type, const void *buf, size_t len,
                               size_t *written);
int dtls1_send_pending_alert(SSL *s);
long dtls1_control(SSL *s, int cmd, long larg, void *parg);
int dtls1_shutdown(SSL *s);
int dtls1_connection_init(SSL *s);
int dtls1_connection_clear(SSL *s);
void dtls1_connection_deinit(SSL *s);
int dtls_write_handshake_header(SSL_CONNECTION *s, WPACKET *pkt, int type);
int dtls_close_handshake_message(SSL_CONNECTION *s, WPACKET *pkt, int type);
int dtls1_write_handshake_data(SSL_CONNECTION *s);

// Session (ssl/session/ssl_sess.cc): the negotiated maximum-fragment-length mode (0 none) and
// whether the extended master secret was used (-1 without a session).
int ssl_session_max_fragment_mode(const SSL_CONNECTION *s);
int ssl_session_used_extms(const SSL_CONNECTION *s);

// ECH store.
void tsrn_ech_ctx_state_free(SSL_CTX *ctx);
int tsrn_ech_conn_state_init(SSL_CONNECTION *s, const SSL_CTX *ctx);
// Releases the connection's ECH store (ssl/ech).
void ssl_connection_ech_free(SSL_CONNECTION *s);

// QUIC objects.
SSL *tsrn_quic_new(SSL_CTX *ctx);
SSL_CONNECTION *tsrn_quic_get0_tls_connection(SSL *s);
int tsrn_quic_token_store_new(SSL_CTX *ctx);
void tsrn_quic_token_store_free(SSL_CTX *ctx);
int tsrn_quic_do_handshake(SSL *s);
int tsrn_quic_set_connect_state(SSL *s, int connect);
uint64_t tsrn_quic_get_options(const SSL *s);
uint64_t tsrn_quic_set_options(SSL *s, uint64_t op);
BIO *tsrn_quic_conn_get_rbio(const SSL *s);
BIO *tsrn_quic_conn_get_wbio(const SSL *s);
void tsrn_quic_conn_set0_rbio(SSL *s, BIO *b);
void tsrn_quic_conn_set0_wbio(SSL *s, BIO *b);
// The QUIC sides of the listener and domain calls.
SSL *tsrn_quic_new_listener(SSL_CTX *ctx, uint64_t flags);
SSL *tsrn_quic_new_listener_from(SSL *ssl, uint64_t flags);
SSL *tsrn_quic_accept_connection(SSL *ssl, uint64_t flags);
size_t tsrn_quic_get_accept_connection_queue_len(SSL *ssl);
int tsrn_quic_listen(SSL *ssl);
int tsrn_quic_peeloff_conn(SSL *listener, SSL *new_conn);
int tsrn_quic_is_listener(SSL *ssl);
int tsrn_quic_get_blocking_mode(SSL *ssl);
int tsrn_quic_conn_set_blocking_mode(SSL *ssl, int blocking);
int tsrn_quic_get_peer_addr(SSL *ssl, BIO_ADDR *addr);
int tsrn_quic_conn_set_initial_peer_addr(SSL *ssl, const BIO_ADDR *addr);
int tsrn_quic_get_value_uint(SSL *ssl, uint32_t cls, uint32_t id, uint64_t *value);
int tsrn_quic_set_value_uint(SSL *ssl, uint32_t cls, uint32_t id, uint64_t value);
