// The public listener and domain calls: each decides only which
// implementation serves the object. QUIC objects go to the QUIC layer,
// objects of a DTLS method to the DTLS listener, everything else is
// refused.
#include "dtls/dtls_listener.h"
#include "ssl_later.h"
#include "ssl_local.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

// Routes listener, blocking-mode, peer-address and value calls by two marks on the object: the
// QUIC bit in its type, then whether its method is DTLS. The QUIC test comes first, so the DTLS
// checks see only non-QUIC objects. Most calls just forward and hand back the chosen layer's
// result. The DTLS peer-address calls do their own work here, on the address kept in the
// connection's d1 state, and setting it also updates the record layers. Refusal values differ
// between calls: null, 0 or -1.
bool is_dtls_object(const SSL *s) { return s != nullptr && ssl_method_is_dtls(s->method); }

}  // namespace

extern "C" {

SSL *SSL_new_listener(SSL_CTX *ctx, uint64_t flags)
{
    // Must precede the method tests, which read through ctx.
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_SSL, SSL_R_NULL_SSL_CTX);
        return nullptr;
    }
    if (ssl_method_is_quic(ctx->method))
        return tsrn_quic_new_listener(ctx, flags);
    if (ssl_method_is_dtls(ctx->method))
        return tsrn_dtls_new_listener(ctx, flags);
    return nullptr;
}

SSL *SSL_new_listener_from(SSL *ssl, uint64_t flags)
{
    // Needs an existing QUIC object; a DTLS listener can only be made from a context.
    if (ssl == nullptr || !SSL_TYPE_IS_QUIC(ssl->type))
        return nullptr;
    return tsrn_quic_new_listener_from(ssl, flags);
}

SSL *SSL_accept_connection(SSL *ssl, uint64_t flags)
{
    if (ssl == nullptr)
        return nullptr;
    // The test looks at bit 0x80 alone: a QUIC listener (0x82) passes, a DTLS listener (1) does
    // not.
    if (SSL_TYPE_IS_QUIC(ssl->type))
        return tsrn_quic_accept_connection(ssl, flags);
    if (is_dtls_object(ssl))
        return tsrn_dtls_accept_connection(ssl, flags);
    return nullptr;
}

size_t SSL_get_accept_connection_queue_len(SSL *ssl)
{
    if (ssl == nullptr)
        return 0;
    if (SSL_TYPE_IS_QUIC(ssl->type))
        return tsrn_quic_get_accept_connection_queue_len(ssl);
    if (is_dtls_object(ssl))
        return tsrn_dtls_get_accept_queue_len(ssl);
    // A refused object gives the same 0 as an empty queue.
    return 0;
}

int SSL_listen(SSL *ssl)
{
    if (ssl == nullptr)
        return 0;
    if (SSL_TYPE_IS_QUIC(ssl->type))
        return tsrn_quic_listen(ssl);
    if (is_dtls_object(ssl))
        return tsrn_dtls_listen(ssl);
    return 0;
}

int SSL_listen_ex(SSL *listener, SSL *new_conn)
{
    // Both objects must be QUIC; a null or a mixed pair gets the error and -1, not 0.
    if (listener != nullptr && new_conn != nullptr && SSL_TYPE_IS_QUIC(listener->type)
        && SSL_TYPE_IS_QUIC(new_conn->type))
        return tsrn_quic_peeloff_conn(listener, new_conn);
    ERR_raise_data(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT,
                   "SSL_listen_ex only operates on QUIC SSL objects");
    return -1;
}

int SSL_is_listener(SSL *ssl)
{
    // A null object is not a listener.
    if (ssl == nullptr)
        return 0;
    if (SSL_TYPE_IS_QUIC(ssl->type))
        return tsrn_quic_is_listener(ssl);
    if (is_dtls_object(ssl))
        return tsrn_dtls_get0_listener(ssl) != nullptr;
    return 0;
}

int SSL_get_blocking_mode(SSL *ssl)
{
    if (ssl == nullptr)
        return -1;
    if (SSL_TYPE_IS_QUIC(ssl->type))
        return tsrn_quic_get_blocking_mode(ssl);
    // Refusal is -1 here, so it stays distinct from a mode of 0.
    if (!is_dtls_object(ssl))
        return -1;
    // A listener matches by type alone, so the lookup runs only for other DTLS objects. A
    // connection tied to no listener has no mode to report and gets -1.
    if (ssl->type == SSL_TYPE_DTLS_LISTENER
        || tsrn_dtls_conn_listener(ssl_plain_connection(ssl)) != nullptr)
        return dtls_listener_should_block(ssl);
    return -1;
}

int SSL_set_blocking_mode(SSL *ssl, int blocking)
{
    if (ssl == nullptr)
        return 0;
    if (SSL_TYPE_IS_QUIC(ssl->type))
        return tsrn_quic_conn_set_blocking_mode(ssl, blocking);
    if (is_dtls_object(ssl))
        return tsrn_dtls_set_blocking_mode(ssl, blocking);
    return 0;
}

int SSL_get_peer_addr(SSL *ssl, BIO_ADDR *peer_addr)
{
    if (ssl == nullptr)
        return 0;
    if (SSL_TYPE_IS_QUIC(ssl->type))
        return tsrn_quic_get_peer_addr(ssl, peer_addr);
    // Yields a connection for type 0 only, so a DTLS listener ends up null here and is refused
    // below.
    SSL_CONNECTION *sc = ssl_plain_connection(ssl);
    if (!is_dtls_object(ssl) || sc == nullptr || sc->d1 == nullptr || peer_addr == nullptr)
        return 0;
    const BIO_ADDR *a = sc->d1->peer_addr;
    // Family 0 is an unspecified address, treated like having none; the caller's buffer is then
    // left untouched.
    if (a == nullptr || BIO_ADDR_family(a) == 0)
        return 0;
    return BIO_ADDR_copy(peer_addr, a);
}

int SSL_set1_initial_peer_addr(SSL *ssl, const BIO_ADDR *peer_addr)
{
    if (ssl == nullptr)
        return 0;
    if (SSL_TYPE_IS_QUIC(ssl->type))
        return tsrn_quic_conn_set_initial_peer_addr(ssl, peer_addr);
    SSL_CONNECTION *sc = ssl_plain_connection(ssl);
    if (!is_dtls_object(ssl) || sc == nullptr || sc->d1 == nullptr)
        return 0;
    // Null clears the stored address. Resetting the pointer prevents a second free and lets a
    // later call allocate again.
    if (peer_addr == nullptr) {
        BIO_ADDR_free(sc->d1->peer_addr);
        sc->d1->peer_addr = nullptr;
    } else {
        // Allocated on first use, then overwritten in place by later calls.
        if (sc->d1->peer_addr == nullptr && (sc->d1->peer_addr = BIO_ADDR_new()) == nullptr)
            return 0;
        if (!BIO_ADDR_copy(sc->d1->peer_addr, peer_addr))
            return 0;
    }
    RECORD_LAYER *r = &sc->rlayer;
    // Read after the update, so the layers get the current pointer, or null once the address was
    // cleared.
    void *a = sc->d1->peer_addr;
    // Either layer may be absent, and a record method may lack this entry; both cases are skipped
    // and the call still returns 1.
    if (r->wrl != nullptr && r->wrlmethod->set_peer_address != nullptr)
        r->wrlmethod->set_peer_address(r->wrl, a);
    if (r->rrl != nullptr && r->rrlmethod->set_peer_address != nullptr)
        r->rrlmethod->set_peer_address(r->rrl, a);
    return 1;
}

int SSL_get_value_uint(SSL *ssl, uint32_t class_, uint32_t id, uint64_t *value)
{
    if (ssl != nullptr && SSL_TYPE_IS_QUIC(ssl->type))
        return tsrn_quic_get_value_uint(ssl, class_, id, value);
    // Only the listener has values on the DTLS side; a DTLS connection falls through to the error,
    // as does a null object.
    if (ssl != nullptr && ssl->type == SSL_TYPE_DTLS_LISTENER && is_dtls_object(ssl))
        return tsrn_dtls_get_value_uint(ssl, class_, id, value);
    ERR_raise(ERR_LIB_SSL, SSL_R_UNSUPPORTED_PROTOCOL);
    return 0;
}

int SSL_set_value_uint(SSL *ssl, uint32_t class_, uint32_t id, uint64_t value)
{
    if (ssl != nullptr && SSL_TYPE_IS_QUIC(ssl->type))
        return tsrn_quic_set_value_uint(ssl, class_, id, value);
    if (ssl != nullptr && ssl->type == SSL_TYPE_DTLS_LISTENER && is_dtls_object(ssl))
        return tsrn_dtls_set_value_uint(ssl, class_, id, value);
    ERR_raise(ERR_LIB_SSL, SSL_R_UNSUPPORTED_PROTOCOL);
    return 0;
}

}  // extern "C"
