/*
 * Listeners: one object that accepts many connections, each with its own
 * peer address, and the value calls of listeners and connections.
 *
 * A DTLS listener creates a server connection for each new source address
 * on its first datagram, before the cookie exchange has proved that the
 * source receives what is sent to it. Forged source addresses can therefore
 * fill the pending table: they are bounded by
 * SSL_VALUE_DTLS_LISTENER_MAX_PENDING_CONNS (default 256) and freed after
 * SSL_VALUE_DTLS_LISTENER_PENDING_TIMEOUT (default 30 s); accepted
 * connections keep working meanwhile. Keep validation on (do not pass
 * SSL_LISTENER_FLAG_NO_VALIDATE) and lower the time-out on exposed networks.
 */
#ifndef TESSARN_SSL_LISTENER_H
#define TESSARN_SSL_LISTENER_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/macros.h>
#include <tessarn/ssl.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SSL_LISTENER_FLAG_NO_VALIDATE 0x2U
#define SSL_LISTENER_FLAG_SINGLE_THREAD 0x8U
#define SSL_ACCEPT_CONNECTION_NO_BLOCK 0x1U

#define SSL_VALUE_CLASS_GENERIC 0
#define SSL_VALUE_CLASS_FEATURE_REQUEST 1
#define SSL_VALUE_CLASS_FEATURE_PEER_REQUEST 2
#define SSL_VALUE_CLASS_FEATURE_NEGOTIATED 3

#define SSL_VALUE_DTLS_LISTENER_MAX_PENDING_CONNS 17
#define SSL_VALUE_DTLS_LISTENER_PENDING_TIMEOUT 18
#define SSL_VALUE_DTLS_LISTENER_MAX_DGRAM_SIZE 19

TSRN_EXPORT SSL *SSL_new_listener(SSL_CTX *ctx, uint64_t flags);
TSRN_EXPORT SSL *SSL_new_listener_from(SSL *ssl, uint64_t flags);
TSRN_EXPORT SSL *SSL_accept_connection(SSL *ssl, uint64_t flags);
TSRN_EXPORT size_t SSL_get_accept_connection_queue_len(SSL *ssl);
TSRN_EXPORT int SSL_listen(SSL *ssl);
TSRN_EXPORT int SSL_listen_ex(SSL *listener, SSL *new_conn);
TSRN_EXPORT int SSL_is_listener(SSL *ssl);
TSRN_EXPORT int SSL_get_blocking_mode(SSL *ssl);
TSRN_EXPORT int SSL_set_blocking_mode(SSL *ssl, int blocking);
TSRN_EXPORT int SSL_get_peer_addr(SSL *ssl, BIO_ADDR *peer_addr);
TSRN_EXPORT int SSL_set1_initial_peer_addr(SSL *ssl, const BIO_ADDR *peer_addr);
TSRN_EXPORT int SSL_get_value_uint(SSL *ssl, uint32_t class_, uint32_t id, uint64_t *value);
TSRN_EXPORT int SSL_set_value_uint(SSL *ssl, uint32_t class_, uint32_t id, uint64_t value);
#define SSL_get_generic_value_uint(ssl, id, v) \
    SSL_get_value_uint((ssl), SSL_VALUE_CLASS_GENERIC, (id), (v))
#define SSL_set_generic_value_uint(ssl, id, v) \
    SSL_set_value_uint((ssl), SSL_VALUE_CLASS_GENERIC, (id), (v))

/* The classic cookie exchange on one fresh server connection: answers
 * ClientHellos without a valid cookie with a HelloVerifyRequest; 1 once a
 * ClientHello with a valid cookie arrived (SSL_accept continues with it), 0
 * when nothing more can be read or a datagram was malformed, -1 on
 * failure. */
TSRN_EXPORT int DTLSv1_listen(SSL *ssl, BIO_ADDR *client_addr);

#ifdef __cplusplus
}
#endif
#endif
