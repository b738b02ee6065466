// Stand-in for the QUIC port until the port and its channels are built: it
// joins its engine's port list and its sub-tick reports what a hook says
// (nothing wanted and no deadline without one).
#include "quic_engine.h"
#include "quic_port.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

struct QUIC_PORT {
    QUIC_ENGINE *engine;
    QUIC_PORT_LIST_LINK link;
    QUIC_PORT_STUB_SUBTICK subtick;
    void *subtick_arg;
};

extern "C" {

QUIC_PORT *tsrn_quic_port_new(const QUIC_PORT_ARGS *args)
{
    if (args == nullptr || args->engine == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    QUIC_PORT *port = static_cast<QUIC_PORT *>(TSRN_zalloc(sizeof(*port)));
    if (port == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    port->engine = args->engine;
    tsrn_quic_engine_add_port(port->engine, port);
    return port;
}

void tsrn_quic_port_free(QUIC_PORT *port)
{
    if (port == nullptr)
        return;
    tsrn_quic_engine_remove_port(port->engine, port);
    TSRN_free(port);
}

QUIC_PORT_LIST_LINK *tsrn_quic_port_get0_engine_link(QUIC_PORT *port)
{
    return &port->link;
}

void tsrn_quic_port_subtick(QUIC_PORT *port, QUIC_TICK_RESULT *res, uint32_t flags)
{
    if (port->subtick != nullptr) {
        port->subtick(port, res, flags, port->subtick_arg);
    } else {
        res->tick_deadline = TSRN_TIME_INFINITE;
    }
}

int tsrn_quic_port_update_poll_descriptors(QUIC_PORT *, int)
{
    return 1;
}

void tsrn_quic_port_stub_set_subtick(QUIC_PORT *port, QUIC_PORT_STUB_SUBTICK cb, void *arg)
{
    port->subtick = cb;
    port->subtick_arg = arg;
}

}  // extern "C"
