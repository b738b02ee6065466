// The listener cookie: 8-byte big-endian seconds and an HMAC-SHA2-256 over
// them and the peer's address, under the context's cookie key. The
// handshake of a connection made by a validating listener uses it in its
// HelloVerifyRequest (below DTLS 1.3) and inside its HelloRetryRequest
// cookie (DTLS 1.3) when the application installed no cookie callback of
// its own. Its 40 bytes are within what DTLS 1.2 allows (255) but above the
// 32 bytes of DTLS 1.0, which some DTLS 1.2 clients still hold to: such
// clients are served with the application's cookie callbacks, which take
// precedence.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tessarn/types.h"

typedef struct ssl_connection_st SSL_CONNECTION;

#define DTLS_LISTENER_COOKIE_LEN 40
#define DTLS_LISTENER_COOKIE_LIFETIME 60

int dtls_listener_cookie_mac(SSL *ssl, uint64_t seconds, unsigned char mac[32]);
int dtls_listener_cookie_make(SSL *ssl, unsigned char *cookie, unsigned int *cookie_len);
int dtls_listener_cookie_make_ex(SSL *ssl, unsigned char *cookie, size_t *cookie_len);
int dtls_listener_cookie_check(SSL *ssl, const unsigned char *cookie, unsigned int cookie_len);
int dtls_listener_cookie_check_ex(SSL *ssl, const unsigned char *cookie, size_t cookie_len);

// 1 when the connection belongs to a listener that validates its peers
// with the HelloVerifyRequest cookie (below DTLS 1.3), resp. with the
// cookie of the HelloRetryRequest (DTLS 1.3).
int dtls_listener_validates_hvr(const SSL_CONNECTION *s);
int dtls_listener_validates_cookie_ext(const SSL_CONNECTION *s);
