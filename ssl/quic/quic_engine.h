// The engine: the root of a QUIC object tree. It carries the library
// context and property query, the mutex that guards every object of the
// tree, the clock, the reactor and the list of ports; its tick is the
// reactor's tick callback.
#ifndef TESSARN_SSL_QUIC_ENGINE_H
#define TESSARN_SSL_QUIC_ENGINE_H

#include "quic_port.h"
#include "quic_reactor.h"
#include "tessarn/types.h"

// An engine clock other than the wall clock (tests use it to step time).
typedef TSRN_TIME (*QUIC_ENGINE_NOW_CB)(void *arg);

struct QUIC_ENGINE_ARGS {
    TSRN_LIB_CTX *libctx;
    const char *propq;
    CRYPTO_MUTEX *mutex;  // not owned
    uint64_t reactor_flags;
    QUIC_ENGINE_NOW_CB now_cb;  // NULL: the wall clock
    void *now_cb_arg;
};

struct QUIC_ENGINE {
    TSRN_LIB_CTX *libctx;
    char *propq;
    CRYPTO_MUTEX *mutex;
    QUIC_REACTOR rtor;
    QUIC_PORT *port_list_first, *port_list_last;
    size_t num_ports;
    QUIC_ENGINE_NOW_CB now_cb;
    void *now_cb_arg;
    int inhibit_tick;
};

extern "C" {

QUIC_ENGINE *tsrn_quic_engine_new(const QUIC_ENGINE_ARGS *args);
// Frees the engine; its ports have been freed before (NULL-safe).
void tsrn_quic_engine_free(QUIC_ENGINE *qeng);
// Refused when the engine already has its port or the arguments already
// name an engine.
QUIC_PORT *tsrn_quic_engine_create_port(QUIC_ENGINE *qeng, QUIC_PORT_ARGS *args);

CRYPTO_MUTEX *tsrn_quic_engine_get0_mutex(QUIC_ENGINE *qeng);
QUIC_REACTOR *tsrn_quic_engine_get0_reactor(QUIC_ENGINE *qeng);
TSRN_LIB_CTX *tsrn_quic_engine_get0_libctx(QUIC_ENGINE *qeng);
const char *tsrn_quic_engine_get0_propq(QUIC_ENGINE *qeng);
// The engine clock: the wall clock unless the arguments gave another.
TSRN_TIME tsrn_quic_engine_get_time(QUIC_ENGINE *qeng);
// Turns an engine time into a deadline on the monotonic clock the waits
// use; 0 and the infinite time pass through unchanged, times already past
// become now.
TSRN_TIME tsrn_quic_engine_make_real_time(QUIC_ENGINE *qeng, TSRN_TIME t);
void tsrn_quic_engine_set_inhibit_tick(QUIC_ENGINE *qeng, int inhibit);
int tsrn_quic_engine_update_poll_descriptors(QUIC_ENGINE *qeng, int force);

// Port list upkeep, called by the port on creation and free.
void tsrn_quic_engine_add_port(QUIC_ENGINE *qeng, QUIC_PORT *port);
void tsrn_quic_engine_remove_port(QUIC_ENGINE *qeng, QUIC_PORT *port);

}  // extern "C"

#endif
