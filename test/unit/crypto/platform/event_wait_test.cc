// Waits on the monotonic clock: readiness waits that resume after signals
// and round up, and condition variables woken by broadcasts or deadlines.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "internal/event_wait.h"

namespace {

void ignore_signal(int) {}

// A wait interrupted by signals still lasts until its deadline.
TEST(EventWait, PollWaitResumesAfterSignals)
{
    struct sigaction sa {
    }, old{};
    sa.sa_handler = ignore_signal;  // no SA_RESTART: the wait sees EINTR
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    int pair[2];
    ASSERT_EQ(tsrn_sock_pair_open(pair), 0);

    for (size_t n : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(n);
        std::atomic<bool> done{false};
        TSRN_TIME took = 0;
        int rc = -2;
        std::thread waiter([&] {
            TSRN_POLL_ITEM it{pair[0], TSRN_POLL_IN, 0};
            const TSRN_TIME start = tsrn_time_monotonic();
            rc = tsrn_poll_wait(&it, n, start + 80 * TSRN_TIME_MS);
            took = tsrn_time_monotonic() - start;
            done = true;
        });
        const pthread_t h = waiter.native_handle();
        for (int i = 0; i < 20 && !done; i++) {
            pthread_kill(h, SIGUSR1);
            usleep(2000);
        }
        waiter.join();
        EXPECT_EQ(rc, 0);
        EXPECT_GE(took, 80 * TSRN_TIME_MS);
    }
    // A deadline already passed only looks.
    const char b = 0;
    ASSERT_EQ(write(pair[1], &b, 1), 1);
    TSRN_POLL_ITEM it{pair[0], TSRN_POLL_IN, 0};
    EXPECT_EQ(tsrn_poll_wait(&it, 1, 0), 1);
    EXPECT_EQ(it.ready, TSRN_POLL_IN);
    close(pair[0]);
    close(pair[1]);
    sigaction(SIGUSR1, &old, nullptr);
}

TEST(EventWait, MonoCondvarBroadcastAndDeadline)
{
    CRYPTO_MUTEX *m = tsrn_crypto_mutex_new();
    TSRN_MONO_CONDVAR *cv = tsrn_mono_condvar_new();
    ASSERT_NE(cv, nullptr);

    // A deadline ends the wait, not before it.
    tsrn_crypto_mutex_lock(m);
    const TSRN_TIME start = tsrn_time_monotonic();
    tsrn_mono_condvar_wait(cv, m, start + 30 * TSRN_TIME_MS);
    EXPECT_GE(tsrn_time_monotonic() - start, 30 * TSRN_TIME_MS);

    // A broadcast given after the waiter released the mutex reaches it.
    bool flag = false;
    std::thread waker([&] {
        tsrn_crypto_mutex_lock(m);
        flag = true;
        tsrn_mono_condvar_broadcast(cv);
        tsrn_crypto_mutex_unlock(m);
    });
    while (!flag)
        tsrn_mono_condvar_wait(cv, m, TSRN_TIME_INFINITE);
    tsrn_crypto_mutex_unlock(m);
    waker.join();
    tsrn_mono_condvar_free(&cv);
    EXPECT_EQ(cv, nullptr);
    tsrn_crypto_mutex_free(&m);
}

}  // namespace
