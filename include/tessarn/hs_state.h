/* Handshake states of a TLS or DTLS connection, the information-callback
 * events of the handshake, and the state queries. */
#ifndef TESSARN_HS_STATE_H
#define TESSARN_HS_STATE_H

#include <tessarn/macros.h>
#include <tessarn/types.h>

struct ssl_st;

#ifdef __cplusplus
extern "C" {
#endif

/* The 58 handshake states. CR/CW: client reads/writes; SR/SW: server
 * reads/writes. The numbers are part of the interface. */
typedef enum {
    TLS_ST_BEFORE = 0,
    TLS_ST_OK = 1,
    DTLS_ST_CR_HELLO_VERIFY_REQUEST = 2,
    TLS_ST_CR_SRVR_HELLO = 3,
    TLS_ST_CR_CERT = 4,
    TLS_ST_CR_COMP_CERT = 5,
    TLS_ST_CR_CERT_STATUS = 6,
    TLS_ST_CR_KEY_EXCH = 7,
    TLS_ST_CR_CERT_REQ = 8,
    TLS_ST_CR_SRVR_DONE = 9,
    TLS_ST_CR_SESSION_TICKET = 10,
    TLS_ST_CR_CHANGE = 11,
    TLS_ST_CR_FINISHED = 12,
    TLS_ST_CW_CLNT_HELLO = 13,
    TLS_ST_CW_CERT = 14,
    TLS_ST_CW_COMP_CERT = 15,
    TLS_ST_CW_KEY_EXCH = 16,
    TLS_ST_CW_CERT_VRFY = 17,
    TLS_ST_CW_CHANGE = 18,
    TLS_ST_CW_NEXT_PROTO = 19,
    TLS_ST_CW_FINISHED = 20,
    TLS_ST_SW_HELLO_REQ = 21,
    TLS_ST_SR_CLNT_HELLO = 22,
    DTLS_ST_SW_HELLO_VERIFY_REQUEST = 23,
    TLS_ST_SW_SRVR_HELLO = 24,
    TLS_ST_SW_CERT = 25,
    TLS_ST_SW_COMP_CERT = 26,
    TLS_ST_SW_KEY_EXCH = 27,
    TLS_ST_SW_CERT_REQ = 28,
    TLS_ST_SW_SRVR_DONE = 29,
    TLS_ST_SR_CERT = 30,
    TLS_ST_SR_COMP_CERT = 31,
    TLS_ST_SR_KEY_EXCH = 32,
    TLS_ST_SR_CERT_VRFY = 33,
    TLS_ST_SR_NEXT_PROTO = 34,
    TLS_ST_SR_CHANGE = 35,
    TLS_ST_SR_FINISHED = 36,
    TLS_ST_SW_SESSION_TICKET = 37,
    TLS_ST_SW_CERT_STATUS = 38,
    TLS_ST_SW_CHANGE = 39,
    TLS_ST_SW_FINISHED = 40,
    TLS_ST_SW_ENCRYPTED_EXTENSIONS = 41,
    TLS_ST_CR_ENCRYPTED_EXTENSIONS = 42,
    TLS_ST_CR_CERT_VRFY = 43,
    TLS_ST_SW_CERT_VRFY = 44,
    TLS_ST_CR_HELLO_REQ = 45,
    TLS_ST_SW_KEY_UPDATE = 46,
    TLS_ST_CW_KEY_UPDATE = 47,
    TLS_ST_SR_KEY_UPDATE = 48,
    TLS_ST_CR_KEY_UPDATE = 49,
    TLS_ST_EARLY_DATA = 50,
    TLS_ST_PENDING_EARLY_DATA_END = 51,
    TLS_ST_CW_END_OF_EARLY_DATA = 52,
    TLS_ST_SR_END_OF_EARLY_DATA = 53,
    TLS_ST_CR_ACK = 54,
    TLS_ST_CW_ACK = 55,
    TLS_ST_SR_ACK = 56,
    TLS_ST_SW_ACK = 57
} TSRN_HS_STATE;

/* Information-callback events. */
#define SSL_ST_CONNECT 0x1000
#define SSL_ST_ACCEPT 0x2000
#define SSL_CB_LOOP 0x01
#define SSL_CB_EXIT 0x02
#define SSL_CB_READ 0x04
#define SSL_CB_WRITE 0x08
#define SSL_CB_ALERT 0x4000
#define SSL_CB_READ_ALERT 0x4004
#define SSL_CB_WRITE_ALERT 0x4008
#define SSL_CB_ACCEPT_LOOP (SSL_ST_ACCEPT | SSL_CB_LOOP)
#define SSL_CB_ACCEPT_EXIT (SSL_ST_ACCEPT | SSL_CB_EXIT)
#define SSL_CB_CONNECT_LOOP (SSL_ST_CONNECT | SSL_CB_LOOP)
#define SSL_CB_CONNECT_EXIT (SSL_ST_CONNECT | SSL_CB_EXIT)
#define SSL_CB_HANDSHAKE_START 0x10
#define SSL_CB_HANDSHAKE_DONE 0x20

/* State queries: a TLS or DTLS connection is asked directly, a QUIC
 * connection through its TLS connection; any other handle, or none, gives
 * TLS_ST_BEFORE or 0. */
TSRN_EXPORT TSRN_HS_STATE SSL_get_state(const struct ssl_st *ssl);
TSRN_EXPORT int SSL_in_init(const struct ssl_st *s);
TSRN_EXPORT int SSL_in_before(const struct ssl_st *s);
TSRN_EXPORT int SSL_is_init_finished(const struct ssl_st *s);

#ifdef __cplusplus
}
#endif

#endif
