// Stand-in for the handshake's reader of the TLS 1.3 pre-shared-key
// extensions, which arrives with the handshake messages: until then no
// session is ever offered.
#include "ssl_sess_local.h"

int tls_parse_hello_psk(SSL_CONNECTION *, const ssl_hello_ticket_view *) { return 1; }
