// The TLS server's handshake code: the parsed ClientHello and the calls
// the server state machine makes into the ClientHello processing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../ext/ext_local.h"
#include "tessarn/ocsp.h"

#define TSRN_MAX_COMPRESSIONS 256
#define TSRN_MAX_DTLS_COOKIE 256

// One received ClientHello, from its parsing until the early processing
// has taken what it needs (owned by the connection meanwhile).
struct tsrn_client_hello {
    unsigned int legacy_version;
    unsigned char random[32];
    size_t session_id_len;
    unsigned char session_id[32];
    size_t dtls_cookie_len;
    unsigned char dtls_cookie[TSRN_MAX_DTLS_COOKIE];
    PACKET cipher_suites;
    size_t compression_methods_len;
    unsigned char compression_methods[TSRN_MAX_COMPRESSIONS];
    PACKET extensions;
    size_t raw_extensions_len;
    TSRN_RAW_EXT *raw_extensions;
};

// Parses a ClientHello body into the connection's ClientHello record.
MSG_PROCESS_RETURN tls_process_client_hello(SSL_CONNECTION *s, PACKET *pkt);
// The server's decisions from the parsed ClientHello: version, suite
// (TLS 1.3), session, compression, extensions, server random. 1 done, 0
// after the alert, -1 when the ClientHello callback suspended it (the
// record is kept); otherwise the record is freed.
int tls_early_post_process_client_hello(SSL_CONNECTION *s);
// The application's ClientHello callback: 1 go on (also without one), -1
// asked to be called again, 0 after the alert.
int tsrn_run_client_hello_cb(SSL_CONNECTION *s);
// Sets the connection's ECDHE-ECDSA fallback flag from the extension block
// (only with the fingerprint check option).
void tsrn_check_fingerprinted_client(SSL_CONNECTION *s, const tsrn_client_hello *ch);
// The server's CertificateRequest (TLS 1.3 with its context, or the TLS
// 1.2 form); counts the requests sent.
CON_FUNC_RETURN tls_construct_certificate_request(SSL_CONNECTION *s, WPACKET *pkt);
// The server's NewSessionTicket: CON_FUNC_SUCCESS, CON_FUNC_DONT_SEND (TLS
// 1.3, the ticket-key callback declined) or CON_FUNC_ERROR.
CON_FUNC_RETURN tls_construct_new_session_ticket(SSL_CONNECTION *s, WPACKET *pkt);
// The bodies of the server's first flight (the handshake header is the
// framing's): ServerHello or HelloRetryRequest, EncryptedExtensions,
// Certificate, ServerHelloDone.
CON_FUNC_RETURN tls_construct_server_hello(SSL_CONNECTION *s, WPACKET *pkt);
CON_FUNC_RETURN tls_construct_server_encrypted_extensions(SSL_CONNECTION *s, WPACKET *pkt);
CON_FUNC_RETURN tls_construct_server_certificate(SSL_CONNECTION *s, WPACKET *pkt);
CON_FUNC_RETURN tls_construct_server_hello_done(SSL_CONNECTION *s, WPACKET *pkt);
// Frees the connection's ClientHello record (and the client's suites).
void tsrn_client_hello_release(SSL_CONNECTION *s);

// Below TLS 1.3: the ServerKeyExchange body, and whether the flight has
// one and a CertificateRequest.
CON_FUNC_RETURN tls_construct_server_key_exchange(SSL_CONNECTION *s, WPACKET *pkt);
int server_sends_key_exchange(SSL_CONNECTION *s);
int server_requests_client_certificate(SSL_CONNECTION *s);
// The decisions of a ClientHello that follow the early ones: below TLS
// 1.3 the suite, then (new session) the certificate and scheme, the ALPN
// choice and the SRP user's parameters. WORK_FINISHED_STOP when done.
WORK_STATE tsrn_srvr_late_client_hello(SSL_CONNECTION *s, WORK_STATE wst);
// The certificate callback of a new session: 1 go on, 0 failed (alert
// raised), -1 the callback asked to be called again (X.509-lookup wait).
int tsrn_srvr_run_cert_cb(SSL_CONNECTION *s);
// The client's Certificate (both layouts) and its verification.
MSG_PROCESS_RETURN tls_process_client_certificate(SSL_CONNECTION *s, PACKET *pkt);
WORK_STATE tls_post_process_client_certificate(SSL_CONNECTION *s, WORK_STATE wst);
// Frees a received client chain and raw key not yet in the session.
void ssl_drop_received_peer_credentials(SSL_CONNECTION *s);
// The server handlers below TLS 1.3 (the ClientHello read included).
WRITE_TRAN tsrn_srvr12_write_transition(SSL_CONNECTION *s);
int tsrn_srvr12_read_transition(SSL_CONNECTION *s, int mt);
MSG_PROCESS_RETURN tsrn_srvr12_process_message(SSL_CONNECTION *s, PACKET *pkt);
WORK_STATE tsrn_srvr12_post_process_message(SSL_CONNECTION *s, WORK_STATE wst);
WORK_STATE tsrn_srvr12_pre_work(SSL_CONNECTION *s, WORK_STATE wst);
WORK_STATE tsrn_srvr12_post_work(SSL_CONNECTION *s, WORK_STATE wst);
int tsrn_srvr12_construct_message(SSL_CONNECTION *s, tsrn_confunc_f *confunc, int *mt);
// Whether the DTLS retransmission timer starts for the message just sent.
int tsrn_srvr12_use_timer(SSL_CONNECTION *s);
// The client's EndOfEarlyData: the read side moves to the handshake key.
MSG_PROCESS_RETURN tls_process_end_of_early_data(SSL_CONNECTION *s, PACKET *pkt);
// Stapled OCSP: the status callback step of ClientHello processing (1, or
// 0 after the alert), the response for chain position i (0 the server's
// certificate) or none, its encoding (status type and DER response), and
// the CertificateStatus message below TLS 1.3.
int tsrn_srvr_status_step(SSL_CONNECTION *s);
OCSP_RESPONSE *tls_select_ocsp_response(SSL_CONNECTION *s, size_t i);
int tls_construct_cert_status_body(SSL_CONNECTION *s, OCSP_RESPONSE *resp, WPACKET *pkt);
CON_FUNC_RETURN tls_construct_certificate_status(SSL_CONNECTION *s, WPACKET *pkt);
// The first type of the search list that the acceptable list holds: 1 with
// *out set, or 2 when they share none.
int tls_pick_cert_type(const unsigned char *search, size_t search_len, const unsigned char *accept,
                       size_t accept_len, uint8_t *out);
// Forgets what verifying the client's certificate left behind (verified
// chain, peer name, DANE match) and stores result as the verify result.
void ssl_reset_peer_verification(SSL_CONNECTION *s, long result);
// The DTLS cookie exchange below DTLS 1.3: whether a HelloVerifyRequest
// answers the ClientHello just read, the HelloVerifyRequest, and the check
// of a returned cookie (1 accepted or nothing to check, 0 after the alert).
int tsrn_dtls_hello_verify_due(SSL_CONNECTION *s);
int dtls_write_hello_verify_body(WPACKET *pkt, const unsigned char *cookie, size_t cookie_len);
CON_FUNC_RETURN dtls_construct_hello_verify_request(SSL_CONNECTION *s, WPACKET *pkt);
int tsrn_dtls_check_client_cookie(SSL_CONNECTION *s, const unsigned char *cookie, size_t len);
