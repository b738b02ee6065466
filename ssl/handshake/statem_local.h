// Internal entry points of the handshake state machine: the version-family
// tests, message framing, the messages both roles share, version
// negotiation and the alert dispatch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "statem.h"

// ---- Version families (tested on the method in use) ----
int tsrn_is_dtls(const SSL_CONNECTION *s);
// TLS 1.3 or DTLS 1.3 (the version-flexible methods are not).
int tsrn_is_tls13(const SSL_CONNECTION *s);
// Neither Finished of this connection recorded yet.
int tsrn_is_first_handshake(const SSL_CONNECTION *s);

// ---- Framing (msg_framing.cc) ----
int tls_get_message_header(SSL_CONNECTION *s, int *mt);
int tls_get_message_body(SSL_CONNECTION *s, size_t *len);
int tls_close_handshake_message(SSL_CONNECTION *s, WPACKET *pkt, int type);
// 1 written completely, 0 partly written (call again), -1 error.
int tls_write_handshake_buffer(SSL_CONNECTION *s, uint8_t type);
int tls_take_peer_finished_mac(SSL_CONNECTION *s);
int tls_add_received_to_transcript(SSL_CONNECTION *s);
// Largest body the current read state accepts, for both roles.
size_t tsrn_max_message_size(const SSL_CONNECTION *s);
// The fixed random of a HelloRetryRequest.
extern const unsigned char tsrn_hello_retry_random[32];

// ---- DTLS message layer (the DTLS record work provides these) ----
int dtls_get_message(SSL_CONNECTION *s, int *mt);
int dtls_get_message_body(SSL_CONNECTION *s, size_t *len);
int dtls1_do_write(SSL_CONNECTION *s, uint8_t type);
void dtls1_start_timer(SSL_CONNECTION *s);
int dtls1_after_message(SSL_CONNECTION *s);
// The current read epoch, the next handshake read sequence (pre-standard
// ChangeCipherSpec), the end of a handshake (drops buffered messages;
// resets the sequence counters when asked) and the downgrade note kept for
// a second ClientHello.
int tsrn_dtls_read_epoch(const SSL_CONNECTION *s);
void tsrn_dtls_next_read_seq(SSL_CONNECTION *s);
void tsrn_dtls_handshake_done(SSL_CONNECTION *s, int reset_seqs);
void tsrn_dtls_note_downgrade(SSL_CONNECTION *s, int dgrd);
// After a HelloVerifyRequest exchange: 1 with the downgrade indication
// stored for the first ClientHello in *dgrd, else 0.
int tsrn_dtls_hvr_downgrade(const SSL_CONNECTION *s, int *dgrd);

// ---- Client flight end (the client handlers provide it) ----
int tls_process_initial_server_flight(SSL_CONNECTION *s);

// ---- Shared messages (msg_*.cc) ----
CON_FUNC_RETURN tls_construct_finished(SSL_CONNECTION *s, WPACKET *pkt);
MSG_PROCESS_RETURN tls_process_finished(SSL_CONNECTION *s, PACKET *pkt);
CON_FUNC_RETURN tls_construct_cert_verify(SSL_CONNECTION *s, WPACKET *pkt);
MSG_PROCESS_RETURN tls_process_cert_verify(SSL_CONNECTION *s, PACKET *pkt);
int get_cert_verify_tbs_data(SSL_CONNECTION *s, unsigned char *tls13tbs, void **hdata,
                             size_t *hdatalen);
CON_FUNC_RETURN tls_construct_key_update(SSL_CONNECTION *s, WPACKET *pkt);
MSG_PROCESS_RETURN tls_process_key_update(SSL_CONNECTION *s, PACKET *pkt);
CON_FUNC_RETURN tls_construct_change_cipher_spec(SSL_CONNECTION *s, WPACKET *pkt);
CON_FUNC_RETURN dtls_construct_change_cipher_spec(SSL_CONNECTION *s, WPACKET *pkt);
MSG_PROCESS_RETURN tls_process_change_cipher_spec(SSL_CONNECTION *s, PACKET *pkt);
int create_synthetic_message_hash(SSL_CONNECTION *s, const unsigned char *hashval,
                                  size_t hashlen, const unsigned char *hrr, size_t hrrlen);
size_t construct_key_exchange_tbs(SSL_CONNECTION *s, unsigned char **ptbs,
                                  const void *param, size_t paramlen);
int tls13_save_handshake_digest_for_pha(SSL_CONNECTION *s);
int tls13_restore_handshake_digest_for_pha(SSL_CONNECTION *s);
EVP_PKEY *get_peer_public_key(const SSL_CONNECTION *s);
int tls_setup_handshake(SSL_CONNECTION *s);
WORK_STATE tls_finish_handshake(SSL_CONNECTION *s, WORK_STATE wst, int clearbufs, int stop);
// Releases what the state machine holds in a connection (reset and free).
void tsrn_statem_release(SSL_CONNECTION *s);

// ---- Alerts (statem_alert.cc) ----
int tls_queue_alert(SSL_CONNECTION *s, int level, int desc);
int tls_dispatch_alert(SSL *s);
int ssl3_do_change_cipher_spec(SSL_CONNECTION *s);
#ifndef SSL3_CHANGE_CIPHER_CLIENT_READ
#define SSL3_CHANGE_CIPHER_CLIENT_READ 0x11
#endif
// Alert dispatch states (s3.alert_pending).
#define SSL_ALERT_DISPATCH_NONE 0
#define SSL_ALERT_DISPATCH_PENDING 1
#define SSL_ALERT_DISPATCH_RETRY 2

// ---- Version negotiation (version_neg.cc) ----
#define DOWNGRADE_NONE 0
#define DOWNGRADE_TO_1_2 1
#define DOWNGRADE_TO_1_1 2
int ssl_version_compare(const SSL_CONNECTION *s, int a, int b);
int ssl_method_check(const SSL_CONNECTION *s, const SSL_METHOD *m);
int ssl_version_allowed(const SSL_CONNECTION *s, int version, const SSL_METHOD **meth);
int ssl_prepare_client_hello_version(SSL_CONNECTION *s);
void ssl_note_downgrade(SSL_CONNECTION *s, int version, int *dgrd);
int ssl_check_fallback_version(const SSL_CONNECTION *s);
int ssl_compression_permitted(const SSL_CONNECTION *s);
// The server's choice from a ClientHello's legacy version and its
// supported_versions body (null when absent): 0, or an SSL reason.
int ssl_choose_server_version_from(SSL_CONNECTION *s, int legacy_version,
                                   const unsigned char *sv, size_t svlen, int ech_inner,
                                   int *dgrd);
// The client's acceptance of a ServerHello version; selected is the
// supported_versions choice (0 when absent). 1, or 0 after the alert.
int ssl_choose_client_version_from(SSL_CONNECTION *s, int version, int selected);

// ---- Next-protocol negotiation (next_proto.cc) ----
// A list of protocol names, each with a 1-byte length; empty passes, an
// empty name or one running past the end does not.
int tsrn_next_proto_list_valid(const unsigned char *list, size_t len);
// Server: the client's NextProtocol message.
MSG_PROCESS_RETURN tls_process_next_proto(SSL_CONNECTION *s, PACKET *pkt);

// ---- The method's framing of one outgoing message ----
// Opens the handshake header of a message of the given type in pkt.
inline int ssl_set_handshake_header(SSL_CONNECTION *s, WPACKET *pkt, int type)
{
    return SSL_CONNECTION_GET_SSL(s)->method->enc->handshake_header_open(s, pkt, type);
}
// Closes the message that ssl_set_handshake_header opened (lengths filled in).
inline int ssl_close_construct_packet(SSL_CONNECTION *s, WPACKET *pkt, int type)
{
    return SSL_CONNECTION_GET_SSL(s)->method->enc->handshake_close(s, pkt, type);
}
