// Stand-ins for the entry points of parts of the TLS library that are not
// built yet. Each answers with the default its callers expect (or refuses
// with "called a function you should not call" where there is no default);
// the part that provides the real entry removes it from here.
#include "ssl_later.h"
#include "tessarn/err.h"

// ---- Handshake state machine ----
int tls_server_should_request_cert(SSL_CONNECTION *) { return 0; }

