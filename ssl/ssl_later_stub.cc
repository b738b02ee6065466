// Stand-ins for the entry points of parts of the TLS library that are not
// built yet. Each answers with the default its callers expect (or refuses
// with "called a function you should not call" where there is no default);
// the part that provides the real entry removes it from here.
#include "ssl_later.h"
#include "tessarn/err.h"

// ---- Record layers and DTLS state ----
int dtls1_read_bytes(SSL *s, uint8_t type, uint8_t *recvd, unsigned char *buf, size_t len, int peek,
                     size_t *readbytes)
{
    return ssl3_read_bytes(s, type, recvd, buf, len, peek, readbytes);
}
int dtls1_write_app_data_bytes(SSL *s, uint8_t type, const void *buf, size_t len, size_t *written)
{
    return ssl3_write_bytes(s, type, buf, len, written);
}
int dtls1_send_pending_alert(SSL *s) { return tls_dispatch_alert(s); }
int dtls_write_handshake_header(SSL_CONNECTION *, WPACKET *, int)
{
    return ssl_undefined_void_function();
}
int dtls_close_handshake_message(SSL_CONNECTION *, WPACKET *, int)
{
    return ssl_undefined_void_function();
}
int dtls1_write_handshake_data(SSL_CONNECTION *) { return ssl_undefined_void_function(); }

// ---- Session ----

