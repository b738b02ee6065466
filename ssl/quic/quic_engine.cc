// The engine: creation, its tick over the ports, its clock and its port
// list.
#include "quic_engine.h"

#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// The reactor's tick callback: ticks every port and merges what they
// report. The flags go down unchanged.
void engine_tick(QUIC_TICK_RESULT *res, void *arg, uint32_t flags)
{
    QUIC_ENGINE *qeng = static_cast<QUIC_ENGINE *>(arg);
    // The merge takes the earlier deadline, so infinite is the neutral start: with no ports, the
    // reactor is told of no deadline and no wants.
    res->tick_deadline = TSRN_TIME_INFINITE;
    res->net_read_desired = res->net_write_desired = res->notify_other_threads = 0;
    // An inhibited tick still overwrites the reactor's stored deadline and network wants with
    // these neutral values, so a blocking call whose predicate is not met then returns 0 instead
    // of waiting.
    if (qeng->inhibit_tick)
        return;
    for (QUIC_PORT *p = qeng->port_list_first; p != nullptr;
         p = tsrn_quic_port_get0_engine_link(p)->next) {
        // A sub-tick that leaves the preset deadline of 0 pulls the merged deadline down to 0, so
        // a port with no timer has to write the infinite time itself.
        QUIC_TICK_RESULT sub = {0, 0, 0, 0};
        tsrn_quic_port_subtick(p, &sub, flags);
        tsrn_quic_tick_result_merge(res, &sub);
    }
}

TSRN_TIME engine_now(void *arg)
{
    return tsrn_quic_engine_get_time(static_cast<QUIC_ENGINE *>(arg));
}

}  // namespace

extern "C" {

// The property query is copied and owned by the engine, while the mutex stays the caller's and
// must outlive it. Zeroed memory supplies the empty port list and an uninhibited tick.
QUIC_ENGINE *tsrn_quic_engine_new(const QUIC_ENGINE_ARGS *args)
{
    QUIC_ENGINE *qeng = static_cast<QUIC_ENGINE *>(TSRN_zalloc(sizeof(*qeng)));
    if (qeng == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    qeng->libctx = args->libctx;
    qeng->mutex = args->mutex;
    qeng->now_cb = args->now_cb;
    qeng->now_cb_arg = args->now_cb_arg;
    if (args->propq != nullptr) {
        qeng->propq = TSRN_strdup(args->propq);
        if (qeng->propq == nullptr) {
            ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
            TSRN_free(qeng);
            return nullptr;
        }
    }
    if (!tsrn_quic_reactor_init(&qeng->rtor, engine_tick, qeng, qeng->mutex, 0,
                                args->reactor_flags)) {
        TSRN_free(qeng->propq);
        TSRN_free(qeng);
        return nullptr;
    }
    // Must follow the init, which resets the reactor's clock callback. Going through engine_now
    // keeps the deadlines and the waits on the engine's clock.
    tsrn_quic_reactor_set_now_cb(&qeng->rtor, engine_now, qeng);
    return qeng;
}

// Does not walk the port list. A port freed later would still unlink itself through its engine
// pointer, hence the ports go first.
void tsrn_quic_engine_free(QUIC_ENGINE *qeng)
{
    if (qeng == nullptr)
        return;
    tsrn_quic_reactor_cleanup(&qeng->rtor);
    TSRN_free(qeng->propq);
    TSRN_free(qeng);
}

QUIC_PORT *tsrn_quic_engine_create_port(QUIC_ENGINE *qeng, QUIC_PORT_ARGS *args)
{
    // An engine serves exactly one port.
    if (qeng->num_ports > 0 || args->engine != nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    // Written into the caller's struct, so the same arguments are refused if passed again. The
    // port count rises in tsrn_quic_engine_add_port, reached from the port's constructor, not
    // here.
    args->engine = qeng;
    return tsrn_quic_port_new(args);
}

CRYPTO_MUTEX *tsrn_quic_engine_get0_mutex(QUIC_ENGINE *qeng)
{
    return qeng->mutex;
}

QUIC_REACTOR *tsrn_quic_engine_get0_reactor(QUIC_ENGINE *qeng)
{
    return &qeng->rtor;
}

TSRN_LIB_CTX *tsrn_quic_engine_get0_libctx(QUIC_ENGINE *qeng)
{
    return qeng->libctx;
}

const char *tsrn_quic_engine_get0_propq(QUIC_ENGINE *qeng)
{
    return qeng->propq;
}

TSRN_TIME tsrn_quic_engine_get_time(QUIC_ENGINE *qeng)
{
    return qeng->now_cb != nullptr ? qeng->now_cb(qeng->now_cb_arg) : tsrn_time_now();
}

TSRN_TIME tsrn_quic_engine_make_real_time(QUIC_ENGINE *qeng, TSRN_TIME t)
{
    if (tsrn_time_is_zero(t) || tsrn_time_is_infinite(t))
        return t;
    // Only the distance carries over between the clocks: with the engine at 1000, t at 1500 and
    // the monotonic clock at 90000, the result is 90500.
    const TSRN_TIME left = tsrn_time_subtract(t, tsrn_quic_engine_get_time(qeng));
    return tsrn_time_add(tsrn_time_monotonic(), left);
}

void tsrn_quic_engine_set_inhibit_tick(QUIC_ENGINE *qeng, int inhibit)
{
    qeng->inhibit_tick = inhibit != 0;
}

int tsrn_quic_engine_update_poll_descriptors(QUIC_ENGINE *qeng, int force)
{
    // One failing port does not stop the loop, so the rest are still updated; an empty list gives
    // 1.
    int ok = 1;
    for (QUIC_PORT *p = qeng->port_list_first; p != nullptr;
         p = tsrn_quic_port_get0_engine_link(p)->next)
        if (!tsrn_quic_port_update_poll_descriptors(p, force))
            ok = 0;
    return ok;
}

void tsrn_quic_engine_add_port(QUIC_ENGINE *qeng, QUIC_PORT *port)
{
    QUIC_PORT_LIST_LINK *l = tsrn_quic_port_get0_engine_link(port);
    l->prev = qeng->port_list_last;
    l->next = nullptr;
    if (qeng->port_list_last != nullptr)
        tsrn_quic_port_get0_engine_link(qeng->port_list_last)->next = port;
    else
        qeng->port_list_first = port;
    qeng->port_list_last = port;
    qeng->num_ports++;
}

void tsrn_quic_engine_remove_port(QUIC_ENGINE *qeng, QUIC_PORT *port)
{
    // The port must be linked in this engine, as the count drops unconditionally. For a sole port
    // both neighbours are null, so first and last both become null.
    QUIC_PORT_LIST_LINK *l = tsrn_quic_port_get0_engine_link(port);
    if (l->prev != nullptr)
        tsrn_quic_port_get0_engine_link(l->prev)->next = l->next;
    else
        qeng->port_list_first = l->next;
    if (l->next != nullptr)
        tsrn_quic_port_get0_engine_link(l->next)->prev = l->prev;
    else
        qeng->port_list_last = l->prev;
    l->prev = l->next = nullptr;
    qeng->num_ports--;
}

}  // extern "C"
