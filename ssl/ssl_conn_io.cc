// BIO plumbing of a connection, the role calls and the connection control
// entry points.
#include "dtls/dtls_listener.h"
#include "ssl_later.h"
#include "ssl_local.h"
#include "tessarn/err.h"

extern "C" {

// Hands read and write BIOs to whatever kind of object an SSL is, and reads them back. The setters
// branch on s->type: QUIC, then the DTLS listener, then an ordinary connection, where they take
// over the caller's reference, free the old BIO and tell the record layer. SSL_set_bio sits on top
// of the getters and setters and settles how many references the caller has given.
void SSL_set0_rbio(SSL *s, BIO *rbio)
{
    if (SSL_TYPE_IS_QUIC(s->type)) {
        tsrn_quic_conn_set0_rbio(s, rbio);
        return;
    }
    if (s->type == SSL_TYPE_DTLS_LISTENER) {
        tsrn_dtls_listener_set0_rbio(s, rbio);
        return;
    }
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr) {
        // Ownership passed with the call, so with no connection to keep it the BIO is freed here;
        // otherwise it would leak.
        BIO_free_all(rbio);
        return;
    }
    BIO_free_all(sc->rbio);
    sc->rbio = rbio;
    ssl_record_layer_set_rbio(sc, rbio);
}

void SSL_set0_wbio(SSL *s, BIO *wbio)
{
    if (SSL_TYPE_IS_QUIC(s->type)) {
        tsrn_quic_conn_set0_wbio(s, wbio);
        return;
    }
    if (s->type == SSL_TYPE_DTLS_LISTENER) {
        tsrn_dtls_listener_set0_wbio(s, wbio);
        return;
    }
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr) {
        BIO_free_all(wbio);
        return;
    }
    // The handshake's buffering BIO sits in front of the write BIO. It is unhooked first, because
    // BIO_free_all on the whole chain would free bbio too, and is pushed in front of the new BIO
    // afterwards.
    if (sc->bbio != nullptr)
        sc->wbio = BIO_pop(sc->bbio);
    BIO_free_all(sc->wbio);
    sc->wbio = wbio;
    if (sc->bbio != nullptr)
        sc->wbio = BIO_push(sc->bbio, sc->wbio);
    ssl_record_layer_set_wbio(sc, sc->wbio);
}

BIO *SSL_get_rbio(const SSL *s)
{
    if (SSL_TYPE_IS_QUIC(s->type))
        return tsrn_quic_conn_get_rbio(s);
    if (s->type == SSL_TYPE_DTLS_LISTENER)
        return tsrn_dtls_listener_of(const_cast<SSL *>(s))->rbio;
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_CONST_SSL(s);
    return sc != nullptr ? sc->rbio : nullptr;
}

BIO *SSL_get_wbio(const SSL *s)
{
    if (SSL_TYPE_IS_QUIC(s->type))
        return tsrn_quic_conn_get_wbio(s);
    if (s->type == SSL_TYPE_DTLS_LISTENER)
        return tsrn_dtls_listener_of(const_cast<SSL *>(s))->wbio;
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_CONST_SSL(s);
    if (sc == nullptr)
        return nullptr;
    // The buffering BIO of a handshake is ours, not the application's.
    return sc->bbio != nullptr ? BIO_get_next(sc->bbio) : sc->wbio;
}

void SSL_set_bio(SSL *s, BIO *rbio, BIO *wbio)
{
    BIO *oldrbio = SSL_get_rbio(s);
    BIO *oldwbio = SSL_get_wbio(s);
    if (rbio == oldrbio && wbio == oldwbio)
        return;
    // The caller gives one reference for a BIO used both ways, but the two setters consume one
    // each, so another is taken.
    if (rbio != nullptr && rbio == wbio && !BIO_up_ref(rbio))
        return;
    if (rbio == oldrbio) {
        SSL_set0_wbio(s, wbio);
        return;
    }
    // Replacing the read side alone consumes one reference, and only when the old BIOs differed.
    // If one BIO served both ways, both setters run.
    if (wbio == oldwbio && oldrbio != oldwbio) {
        SSL_set0_rbio(s, rbio);
        return;
    }
    SSL_set0_rbio(s, rbio);
    SSL_set0_wbio(s, wbio);
}

int SSL_free_buffers(SSL *s)
{
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    return sc != nullptr && ssl_record_layer_free_buffers(sc);
}

long SSL_callback_ctrl(SSL *s, int cmd, void (*fp)(void))
{
    if (ssl_connection_of(s) == nullptr)
        return 0;
    return s->method->callback_ctrl(s, cmd, fp);
}

}  // extern "C"
