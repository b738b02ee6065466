// Condition variables with deadlines on the monotonic clock.
//
// One pthread condition (timed on CLOCK_MONOTONIC) and a wake count, both
// under a private lock. A waiter reads the count under that lock before it
// releases the caller's mutex and sleeps until the count moves on, so a
// broadcast given after the release always reaches it. Lock order: the
// caller's mutex before the private lock; the caller's mutex is never taken
// while the private lock is held.
#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <cstdint>

#include "internal/event_wait.h"
#include "tessarn/crypto.h"

struct tsrn_mono_condvar_st {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    uint64_t wakes;  // under lock
};

extern "C" {

TSRN_MONO_CONDVAR *tsrn_mono_condvar_new(void)
{
    TSRN_MONO_CONDVAR *cv = static_cast<TSRN_MONO_CONDVAR *>(TSRN_zalloc(sizeof(*cv)));
    if (cv == nullptr)
        return nullptr;
    pthread_condattr_t attr;
    if (pthread_condattr_init(&attr) != 0) {
        TSRN_free(cv);
        return nullptr;
    }
    const bool ok = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
                    pthread_cond_init(&cv->cond, &attr) == 0;
    pthread_condattr_destroy(&attr);
    if (!ok) {
        TSRN_free(cv);
        return nullptr;
    }
    if (pthread_mutex_init(&cv->lock, nullptr) != 0) {
        pthread_cond_destroy(&cv->cond);
        TSRN_free(cv);
        return nullptr;
    }
    return cv;
}

void tsrn_mono_condvar_wait(TSRN_MONO_CONDVAR *cv, CRYPTO_MUTEX *m, TSRN_TIME deadline)
{
    const bool infinite = tsrn_time_is_infinite(deadline);
    const struct timespec abstime = tsrn_time_to_timespec(deadline);

    pthread_mutex_lock(&cv->lock);
    const uint64_t seen = cv->wakes;
    tsrn_crypto_mutex_unlock(m);
    while (cv->wakes == seen) {
        int rc = infinite ? pthread_cond_wait(&cv->cond, &cv->lock)
                          : pthread_cond_timedwait(&cv->cond, &cv->lock, &abstime);
        if (rc != 0 && rc != EINTR)
            break;  // timed out
    }
    pthread_mutex_unlock(&cv->lock);
    tsrn_crypto_mutex_lock(m);
}

void tsrn_mono_condvar_broadcast(TSRN_MONO_CONDVAR *cv)
{
    pthread_mutex_lock(&cv->lock);
    cv->wakes++;
    pthread_mutex_unlock(&cv->lock);
    // Woken after the lock is free, so that the woken threads do not
    // block on it at once. A waiter checks the count under the lock before
    // it sleeps, so none misses this wake.
    pthread_cond_broadcast(&cv->cond);
}

void tsrn_mono_condvar_free(TSRN_MONO_CONDVAR **cv)
{
    if (cv == nullptr)
        return;
    if (*cv != nullptr) {
        pthread_cond_destroy(&(*cv)->cond);
        pthread_mutex_destroy(&(*cv)->lock);
        TSRN_free(*cv);
    }
    *cv = nullptr;
}

}  // extern "C"
