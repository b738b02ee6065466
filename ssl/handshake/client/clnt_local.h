// Shared pieces of the TLS client: the extension constructors' common
// steps, the ClientHello constructor and the key-share helper.
#pragma once

#include "../../config/config_local.h"
#include "../ext/ext_local.h"
#include "../statem.h"

// Fails the handshake with internal_error and answers EXT_RETURN_FAIL.
EXT_RETURN tsrn_clnt_ext_internal(SSL_CONNECTION *s);

// The step most constructors take before writing: with an encrypted
// ClientHello configured the outer hello may repeat the inner value. True
// lets the constructor write its own value; false leaves its result in
// *ret (repeated, or failed). With min_version set it also reads the
// enabled version range (a refusal is a fatal internal_error).
bool tsrn_clnt_ext_begin(SSL_CONNECTION *s, WPACKET *pkt, unsigned int context, EXT_RETURN *ret,
                         int *min_version = nullptr, int *max_version = nullptr);

// Writes one key share (group id and public value) for group into slot;
// a slot below the count reuses its key (only after a HelloRetryRequest or
// HelloVerifyRequest). 1, or 0 after a fatal error.
int add_key_share(SSL_CONNECTION *s, WPACKET *pkt, uint16_t group_id, size_t slot);

// Finite-field groups are worth offering (*ok): 1, or 0 after a fatal error.
int use_ffdhe_groups(SSL_CONNECTION *s, int min_version, int max_version, int *ok);

// ClientHello.
CON_FUNC_RETURN tls_construct_client_hello(SSL_CONNECTION *s, WPACKET *pkt);
int tls_construct_client_hello_aux(SSL_CONNECTION *s, WPACKET *pkt);

#ifndef TLSEXT_STATUSTYPE_ocsp
#define TLSEXT_STATUSTYPE_ocsp 1
#endif

// The body of a CertificateStatus (TLS 1.2, index 0) or of the
// status_request extension of a TLS 1.3 certificate entry: the OCSP
// response for that chain position. 1, or 0 after a fatal error.
int tls_process_cert_status_body(SSL_CONNECTION *s, size_t chainidx, PACKET *pkt);

// Alerts the client sends that the shared headers do not name.
#ifndef SSL_AD_UNEXPECTED_MESSAGE
#define SSL_AD_UNEXPECTED_MESSAGE 10
#endif
#ifndef SSL_AD_BAD_CERTIFICATE
#define SSL_AD_BAD_CERTIFICATE 42
#endif
#ifndef SSL_AD_UNSUPPORTED_CERTIFICATE
#define SSL_AD_UNSUPPORTED_CERTIFICATE 43
#endif
#ifndef SSL_AD_PROTOCOL_VERSION
#define SSL_AD_PROTOCOL_VERSION 70
#endif
#ifndef SSL_AD_BAD_CERTIFICATE_STATUS_RESPONSE
#define SSL_AD_BAD_CERTIFICATE_STATUS_RESPONSE 113
#endif

// ServerHello, HelloRetryRequest (msg is the whole body, for the
// transcript) and EncryptedExtensions.
int set_client_ciphersuite(SSL_CONNECTION *s, const unsigned char *cipherchars);
MSG_PROCESS_RETURN tls_process_server_hello(SSL_CONNECTION *s, PACKET *pkt);
MSG_PROCESS_RETURN tls_process_as_hello_retry_request(SSL_CONNECTION *s, TSRN_RAW_EXT *exts,
                                                      const PACKET *msg);
MSG_PROCESS_RETURN tls_process_encrypted_extensions(SSL_CONNECTION *s, PACKET *pkt);

// The server's Certificate and what ends its first flight.
MSG_PROCESS_RETURN tls_process_server_certificate(SSL_CONNECTION *s, PACKET *pkt);
WORK_STATE tls_post_process_server_certificate(SSL_CONNECTION *s, WORK_STATE wst);
WORK_STATE tls_post_process_server_rpk(SSL_CONNECTION *s, WORK_STATE wst);
int ssl3_check_cert_and_algorithm(SSL_CONNECTION *s);

// CertificateRequest, ServerHelloDone, the client's certificate answer,
// NewSessionTicket and EndOfEarlyData.
MSG_PROCESS_RETURN tls_process_certificate_request(SSL_CONNECTION *s, PACKET *pkt);
MSG_PROCESS_RETURN tls_process_server_done(SSL_CONNECTION *s, PACKET *pkt);
int client_cert_usable(SSL_CONNECTION *s);
WORK_STATE tls_prepare_client_certificate(SSL_CONNECTION *s, WORK_STATE wst);
CON_FUNC_RETURN tls_construct_client_certificate(SSL_CONNECTION *s, WPACKET *pkt);
MSG_PROCESS_RETURN tls_process_new_session_ticket(SSL_CONNECTION *s, PACKET *pkt);
CON_FUNC_RETURN tls_construct_end_of_early_data(SSL_CONNECTION *s, WPACKET *pkt);
CON_FUNC_RETURN tls_construct_next_proto(SSL_CONNECTION *s, WPACKET *pkt);

#ifndef SSL_AD_NO_RENEGOTIATION
#define SSL_AD_NO_RENEGOTIATION 100
#endif

// Early-data states of the record glue that the client steps on.
#ifndef SSL_EARLY_DATA_NONE
#define SSL_EARLY_DATA_NONE 0
#endif
#ifndef SSL_EARLY_DATA_WRITE_RETRY
#define SSL_EARLY_DATA_WRITE_RETRY 3
#endif
#ifndef SSL_EARLY_DATA_FINISHED_WRITING
#define SSL_EARLY_DATA_FINISHED_WRITING 7
#endif

// The TLS 1.2 ServerKeyExchange and its parts (*pkey: the key that signs
// the parameters, none for an unsigned exchange).
MSG_PROCESS_RETURN tls_process_key_exchange(SSL_CONNECTION *s, PACKET *pkt);
int tls_process_ske_psk_preamble(SSL_CONNECTION *s, PACKET *pkt);
int tls_process_ske_ecdhe(SSL_CONNECTION *s, PACKET *pkt, EVP_PKEY **pkey);
int tls_process_ske_dhe(SSL_CONNECTION *s, PACKET *pkt, EVP_PKEY **pkey);
int tls_process_ske_srp(SSL_CONNECTION *s, PACKET *pkt, EVP_PKEY **pkey);

// DTLS: the cookie of a HelloVerifyRequest, sent in the next ClientHello.
MSG_PROCESS_RETURN dtls_process_hello_verify(SSL_CONNECTION *s, PACKET *pkt);
