// The connection slots of the TLS method records: set-up, reset and
// release of a connection's per-family state.
#include "ssl_sess_local.h"
#include "tessarn/crypto.h"

int tls1_connection_init(SSL *s)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    return sc != nullptr && ssl3_init_state(sc);
}

int tls1_connection_clear(SSL *s)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr || !ssl3_clear_state(sc))
        return 0;
    // A flexible record starts from the newest version of its family.
    const int v = s->method->version;
    sc->version = v == TLS_ANY_VERSION ? TLS1_3_VERSION : v == DTLS_ANY_VERSION ? DTLS1_3_VERSION : v;
    return 1;
}

void tls1_connection_deinit(SSL *s)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr)
        return;
    TSRN_clear_free(sc->session_ticket_ext, sc->session_ticket_ext_len);
    sc->session_ticket_ext = nullptr;
    sc->session_ticket_ext_len = 0;
    ssl3_free_state(sc);
}
