// Four threads block on one reactor and wake each other through ticks for
// seconds on end: no wake-up is lost (every waiter returns within 100 ms of
// its predicate becoming true) and, under the thread sanitizer, no race.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>
#include <thread>

#include "internal/event_wait.h"
#include "quic/quic_reactor.h"

namespace {

constexpr int kStressThreads = 4;

// Everything below is guarded by the reactor mutex.
struct StressState {
    CRYPTO_MUTEX *m = tsrn_crypto_mutex_new();
    QUIC_REACTOR rtor;
    int idle[2] = {-1, -1};
    int notify = 0;
    bool stop = false;
    std::array<uint64_t, kStressThreads> delivered{}, seen{};
    std::array<TSRN_TIME, kStressThreads> pending_since{};  // monotonic, 0: nothing pending
    std::array<uint64_t, kStressThreads> wakes{};
    TSRN_TIME worst = 0;
};

void stress_tick(QUIC_TICK_RESULT *res, void *arg, uint32_t)
{
    StressState *s = static_cast<StressState *>(arg);
    res->tick_deadline = TSRN_TIME_INFINITE;
    res->net_read_desired = 1;  // the idle socket: only the notifier wakes
    res->notify_other_threads = (uint8_t)s->notify;
    s->notify = 0;
}

struct StressWaiter {
    StressState *s;
    int id;
};

int stress_pred(void *arg)
{
    const StressWaiter *w = static_cast<const StressWaiter *>(arg);
    return w->s->stop || w->s->delivered[w->id] != w->s->seen[w->id];
}

void stress_thread(StressState *s, int id)
{
    std::minstd_rand rng(1000 + id);
    StressWaiter me{s, id};
    for (;;) {
        tsrn_crypto_mutex_lock(s->m);
        if (s->stop) {
            tsrn_crypto_mutex_unlock(s->m);
            return;
        }
        // Hand a token to another thread, wake the blocked ones, then wait
        // for a token of our own.
        int to = (id + 1 + (int)(rng() % (kStressThreads - 1))) % kStressThreads;
        if (s->delivered[to] == s->seen[to])
            s->pending_since[to] = tsrn_time_monotonic();
        s->delivered[to]++;
        s->notify = 1;
        tsrn_quic_reactor_tick(&s->rtor, 0);
        EXPECT_NE(tsrn_quic_reactor_block_until_pred(&s->rtor, stress_pred, &me, 0), 0);
        if (s->delivered[id] != s->seen[id]) {
            const TSRN_TIME late = tsrn_time_monotonic() - s->pending_since[id];
            s->worst = std::max(s->worst, late);
            s->seen[id] = s->delivered[id];
            s->wakes[id]++;
        }
        tsrn_crypto_mutex_unlock(s->m);
        usleep((useconds_t)(rng() % 200));
    }
}

void run_stress(int seconds)
{
    StressState s;
    ASSERT_EQ(tsrn_sock_pair_open(s.idle), 0);
    ASSERT_EQ(
        tsrn_quic_reactor_init(&s.rtor, stress_tick, &s, s.m, 0, QUIC_REACTOR_FLAG_USE_NOTIFIER),
        1);
    BIO_POLL_DESCRIPTOR d;
    d.type = BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD;
    d.value.fd = s.idle[0];
    tsrn_quic_reactor_set_poll_r(&s.rtor, &d);

    std::vector<std::thread> threads;
    for (int i = 0; i < kStressThreads; i++)
        threads.emplace_back(stress_thread, &s, i);
    sleep((unsigned)seconds);
    {
        TsrnMutexGuard g(s.m);
        s.stop = true;
        s.notify = 1;
        tsrn_quic_reactor_tick(&s.rtor, 0);
    }
    for (auto &t : threads)
        t.join();

    EXPECT_EQ(s.rtor.cur_blocking_waiters, 0u);
    EXPECT_LE(s.worst, 100 * TSRN_TIME_MS);
    for (int i = 0; i < kStressThreads; i++)
        EXPECT_GT(s.wakes[i], 10u) << i;
    uint64_t total = 0;
    for (uint64_t w : s.wakes)
        total += w;
    testing::Test::RecordProperty("worst_wake_us", (int)(s.worst / TSRN_TIME_US));
    testing::Test::RecordProperty("wakes", (int)total);
    tsrn_quic_reactor_cleanup(&s.rtor);
    tsrn_crypto_mutex_free(&s.m);
    close(s.idle[0]);
    close(s.idle[1]);
}

TEST(QuicReactorStress, FourThreadsTenSeconds)
{
    run_stress(10);
}

TEST(QuicReactorStress, FULL_FourThreadsOneMinute)
{
    run_stress(60);
}

}  // namespace
