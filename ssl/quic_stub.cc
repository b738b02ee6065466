// The QUIC objects are not built yet: every QUIC entry point answers with
// its failure value.
#include "ssl_later.h"
#include "tessarn/err.h"

// Gives callers of the QUIC functions fixed answers and keeps no state between calls. Functions
// that return an object give null, while the integer ones differ in their failure value, 0 or -1,
// so a caller must test each in its own way. Only this constructor queues an error; the others
// fail without a reason on the error stack.
SSL *tsrn_quic_new(SSL_CTX *)
{
    ERR_raise(ERR_LIB_SSL, ERR_R_UNSUPPORTED);
    return nullptr;
}
SSL_CONNECTION *tsrn_quic_get0_tls_connection(SSL *) { return nullptr; }
// Reports success although nothing is allocated, so the matching free has nothing to undo.
int tsrn_quic_token_store_new(SSL_CTX *) { return 1; }
void tsrn_quic_token_store_free(SSL_CTX *) {}
int tsrn_quic_do_handshake(SSL *) { return -1; }
int tsrn_quic_set_connect_state(SSL *, int) { return 0; }
uint64_t tsrn_quic_get_options(const SSL *) { return 0; }
uint64_t tsrn_quic_set_options(SSL *, uint64_t) { return 0; }
BIO *tsrn_quic_conn_get_rbio(const SSL *) { return nullptr; }
BIO *tsrn_quic_conn_get_wbio(const SSL *) { return nullptr; }
// Ownership of the BIO passes in with the call; nothing here can hold it, so the whole chain is
// freed.
void tsrn_quic_conn_set0_rbio(SSL *, BIO *b) { BIO_free_all(b); }
void tsrn_quic_conn_set0_wbio(SSL *, BIO *b) { BIO_free_all(b); }

// The QUIC sides of the listener and domain calls.
SSL *tsrn_quic_new_listener(SSL_CTX *, uint64_t) { return nullptr; }
SSL *tsrn_quic_new_listener_from(SSL *, uint64_t) { return nullptr; }
SSL *tsrn_quic_accept_connection(SSL *, uint64_t) { return nullptr; }
size_t tsrn_quic_get_accept_connection_queue_len(SSL *) { return 0; }
int tsrn_quic_listen(SSL *) { return 0; }
int tsrn_quic_peeloff_conn(SSL *, SSL *) { return -1; }
int tsrn_quic_is_listener(SSL *) { return 0; }
int tsrn_quic_get_blocking_mode(SSL *) { return -1; }
int tsrn_quic_conn_set_blocking_mode(SSL *, int) { return 0; }
int tsrn_quic_get_peer_addr(SSL *, BIO_ADDR *) { return 0; }
int tsrn_quic_conn_set_initial_peer_addr(SSL *, const BIO_ADDR *) { return 0; }
int tsrn_quic_get_value_uint(SSL *, uint32_t, uint32_t, uint64_t *) { return 0; }
int tsrn_quic_set_value_uint(SSL *, uint32_t, uint32_t, uint64_t) { return 0; }
