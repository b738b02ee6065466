// The assist thread and its loop.
#include "quic_thread_assist.h"

#include "tessarn/err.h"

namespace {

// Holds the engine mutex except while sleeping until the reactor's next
// deadline; the ticks serve timers and the network but leave the TLS
// handshake to the application's threads.
CRYPTO_THREAD_RETVAL assist_loop(void *arg)
{
    QUIC_THREAD_ASSIST *qta = static_cast<QUIC_THREAD_ASSIST *>(arg);
    CRYPTO_MUTEX *m = tsrn_quic_engine_get0_mutex(qta->qeng);
    QUIC_REACTOR *rtor = tsrn_quic_engine_get0_reactor(qta->qeng);

    tsrn_crypto_mutex_lock(m);
    // Tested under the mutex before the first wait too, so a stop requested before this thread
    // first got the lock is not slept through.
    while (!qta->teardown) {
        const TSRN_TIME deadline =
            tsrn_quic_engine_make_real_time(qta->qeng, tsrn_quic_reactor_get_tick_deadline(rtor));
        tsrn_mono_condvar_wait(qta->cv, m, deadline);
        // The broadcast from the stop call also ends the wait, and that must not lead to another
        // tick.
        if (qta->teardown)
            break;
        tsrn_quic_reactor_tick(rtor, QUIC_TICK_FLAG_CHANNEL_ONLY);
    }
    tsrn_crypto_mutex_unlock(m);
    return 1;
}

}  // namespace

extern "C" {

int tsrn_quic_thread_assist_init_start(QUIC_THREAD_ASSIST *qta, QUIC_ENGINE *qeng)
{
    if (qeng == nullptr || tsrn_quic_engine_get0_mutex(qeng) == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // Filled in before the thread starts, since assist_loop reads these fields as soon as it runs.
    qta->qeng = qeng;
    qta->teardown = 0;
    qta->joined = 0;
    qta->t = nullptr;
    qta->cv = tsrn_mono_condvar_new();
    if (qta->cv == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
        return 0;
    }
    qta->t = tsrn_crypto_thread_native_start(assist_loop, qta, 1);
    if (qta->t == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        tsrn_mono_condvar_free(&qta->cv);
        return 0;
    }
    return 1;
}

int tsrn_quic_thread_assist_stop_wait(QUIC_THREAD_ASSIST *qta)
{
    if (qta->joined)
        return 1;
    // After a failed join the flag is already set, and a further call goes straight to joining
    // again.
    if (!qta->teardown) {
        qta->teardown = 1;
        tsrn_mono_condvar_broadcast(qta->cv);
    }
    CRYPTO_MUTEX *m = tsrn_quic_engine_get0_mutex(qta->qeng);
    // The thread must take this mutex again to leave its wait and see the flag, so joining while
    // holding it would deadlock.
    tsrn_crypto_mutex_unlock(m);
    const int ok = tsrn_crypto_thread_native_join(qta->t, nullptr);
    if (ok)
        qta->joined = 1;
    // Taken again even when the join failed, so the caller still holds it on return.
    tsrn_crypto_mutex_lock(m);
    return ok;
}

int tsrn_quic_thread_assist_cleanup(QUIC_THREAD_ASSIST *qta)
{
    if (!qta->joined)
        return 0;
    tsrn_mono_condvar_free(&qta->cv);
    tsrn_crypto_thread_native_clean(qta->t);
    qta->qeng = nullptr;
    qta->t = nullptr;
    return 1;
}

}  // extern "C"
