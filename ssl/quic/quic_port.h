// The QUIC port: one UDP endpoint of an engine. Until the port itself is
// built, quic_port_stub.cc supplies a port that only links itself into its
// engine and reports a tick result given by a hook.
#ifndef TESSARN_SSL_QUIC_PORT_H
#define TESSARN_SSL_QUIC_PORT_H

#include "quic_reactor.h"
#include "tessarn/ssl.h"

struct QUIC_ENGINE;
struct QUIC_PORT;
struct QUIC_CHANNEL;

// The links of a port in its engine's list.
struct QUIC_PORT_LIST_LINK {
    QUIC_PORT *prev, *next;
};

struct QUIC_PORT_ARGS {
    QUIC_ENGINE *engine;  // filled in by the engine
    SSL *(*get_conn_user_ssl)(QUIC_CHANNEL *ch, void *arg);
    void *user_ssl_arg;
    SSL_CTX *channel_ctx;
    int is_multi_conn;
    int do_addr_validation;
};

typedef void (*QUIC_PORT_STUB_SUBTICK)(QUIC_PORT *port, QUIC_TICK_RESULT *res, uint32_t flags,
                                       void *arg);

extern "C" {

// Creates a port on args->engine and links it at the tail of the engine's
// port list.
QUIC_PORT *tsrn_quic_port_new(const QUIC_PORT_ARGS *args);
// Unlinks the port from its engine and frees it (NULL-safe).
void tsrn_quic_port_free(QUIC_PORT *port);
QUIC_PORT_LIST_LINK *tsrn_quic_port_get0_engine_link(QUIC_PORT *port);
// One tick of the port and its channels; res comes preset to deadline 0 and
// no flags.
void tsrn_quic_port_subtick(QUIC_PORT *port, QUIC_TICK_RESULT *res, uint32_t flags);
int tsrn_quic_port_update_poll_descriptors(QUIC_PORT *port, int force);

// Stub only: what the port's sub-tick reports.
void tsrn_quic_port_stub_set_subtick(QUIC_PORT *port, QUIC_PORT_STUB_SUBTICK cb, void *arg);

}  // extern "C"

#endif
