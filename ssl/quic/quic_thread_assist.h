// The assist thread: ticks an engine's reactor whenever its next deadline
// passes, so that timers are served while the application makes no calls.
#ifndef TESSARN_SSL_QUIC_THREAD_ASSIST_H
#define TESSARN_SSL_QUIC_THREAD_ASSIST_H

#include "internal/event_wait.h"
#include "internal/threads.h"
#include "quic_engine.h"

struct QUIC_THREAD_ASSIST {
    QUIC_ENGINE *qeng;  // the engine served
    TSRN_MONO_CONDVAR *cv;
    CRYPTO_NATIVE_THREAD *t;
    int teardown;
    int joined;
};

extern "C" {

// Starts the thread; refused when the engine has no mutex.
int tsrn_quic_thread_assist_init_start(QUIC_THREAD_ASSIST *qta, QUIC_ENGINE *qeng);
// Called with the engine mutex held: asks the thread to end and joins it,
// with the mutex released meanwhile. Returns 1 at once once joined.
int tsrn_quic_thread_assist_stop_wait(QUIC_THREAD_ASSIST *qta);
// Releases the thread record; refused until the thread was joined.
int tsrn_quic_thread_assist_cleanup(QUIC_THREAD_ASSIST *qta);

}  // extern "C"

#endif
