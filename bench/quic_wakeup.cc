// Cross-thread wake-up latency: a thread blocked in the reactor's
// block_until_pred on an idle socket, woken by another thread's tick that
// asks to notify, beside the same pattern written with a plain eventfd and
// poll (the floor) and with a plain socket pair and poll. Each run times
// 10,000 wake-ups from the waker's first step to the woken thread's return
// and reports their median and 99th percentile.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "internal/event_wait.h"
#include "quic/quic_reactor.h"

namespace {

constexpr int kWakeups = 10000;
// The waker lets the waiter settle into its wait for this long first.
constexpr useconds_t kSettleUs = 50;

void report(benchmark::State &state, std::vector<TSRN_TIME> &lat)
{
    std::sort(lat.begin(), lat.end());
    state.counters["median_us"] = (double)lat[lat.size() / 2] / 1000.0;
    state.counters["p99_us"] = (double)lat[lat.size() * 99 / 100] / 1000.0;
}

// ---- The reactor ----

struct ReactorPair {
    CRYPTO_MUTEX *m = tsrn_crypto_mutex_new();
    QUIC_REACTOR rtor;
    int idle[2] = {-1, -1};
    int notify = 0;
    uint64_t gen = 0, seen = 0;  // under m
    bool stop = false;
};

void pair_tick(QUIC_TICK_RESULT *res, void *arg, uint32_t)
{
    ReactorPair *p = static_cast<ReactorPair *>(arg);
    res->tick_deadline = TSRN_TIME_INFINITE;
    res->net_read_desired = 1;
    res->notify_other_threads = (uint8_t)p->notify;
    p->notify = 0;
}

int pair_pred(void *arg)
{
    const ReactorPair *p = static_cast<const ReactorPair *>(arg);
    return p->stop || p->gen != p->seen;
}

void BM_ReactorWakeup(benchmark::State &state)
{
    ReactorPair p;
    tsrn_sock_pair_open(p.idle);
    tsrn_quic_reactor_init(&p.rtor, pair_tick, &p, p.m, 0, QUIC_REACTOR_FLAG_USE_NOTIFIER);
    BIO_POLL_DESCRIPTOR d;
    d.type = BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD;
    d.value.fd = p.idle[0];
    tsrn_quic_reactor_set_poll_r(&p.rtor, &d);

    std::vector<TSRN_TIME> t0(kWakeups), lat(kWakeups);
    for (auto _ : state) {
        std::thread waiter([&] {
            tsrn_crypto_mutex_lock(p.m);
            for (;;) {
                tsrn_quic_reactor_block_until_pred(&p.rtor, pair_pred, &p, 0);
                if (p.stop)
                    break;
                const TSRN_TIME now = tsrn_time_monotonic();
                lat[p.seen] = now - t0[p.seen];
                p.seen++;
            }
            tsrn_crypto_mutex_unlock(p.m);
        });
        for (int i = 0; i < kWakeups; i++) {
            for (;;) {
                tsrn_crypto_mutex_lock(p.m);
                const bool blocked = p.rtor.cur_blocking_waiters == 1 && p.seen == (uint64_t)i;
                tsrn_crypto_mutex_unlock(p.m);
                if (blocked)
                    break;
                usleep(1);
            }
            usleep(kSettleUs);
            t0[i] = tsrn_time_monotonic();
            tsrn_crypto_mutex_lock(p.m);
            p.gen++;
            p.notify = 1;
            tsrn_quic_reactor_tick(&p.rtor, 0);
            tsrn_crypto_mutex_unlock(p.m);
        }
        for (;;) {
            TsrnMutexGuard g(p.m);
            if (p.seen == (uint64_t)kWakeups && p.rtor.cur_blocking_waiters == 1) {
                p.stop = true;
                p.notify = 1;
                tsrn_quic_reactor_tick(&p.rtor, 0);
                break;
            }
        }
        waiter.join();
    }
    report(state, lat);
    tsrn_quic_reactor_cleanup(&p.rtor);
    tsrn_crypto_mutex_free(&p.m);
    close(p.idle[0]);
    close(p.idle[1]);
}

// ---- The floors: eventfd and poll, and a socket pair and poll ----
//
// The socket pair is the notifier's carrier: one byte sent, drained on
// wake-up.

void plain_wakeups(benchmark::State &state, bool socket_pair)
{
    int carrier[2] = {-1, -1};
    if (socket_pair) {
        tsrn_sock_pair_open(carrier);
    } else {
        carrier[0] = carrier[1] = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    int idle[2];
    tsrn_sock_pair_open(idle);
    std::vector<TSRN_TIME> t0(kWakeups), lat(kWakeups);
    for (auto _ : state) {
        std::atomic<int> ready{-1};
        std::thread waiter([&] {
            for (int i = 0; i < kWakeups; i++) {
                pollfd fds[2] = {{idle[0], POLLIN, 0}, {carrier[0], POLLIN, 0}};
                ready.store(i, std::memory_order_release);
                while (poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) == 0) {
                }
                uint64_t v;
                if (read(carrier[0], &v, sizeof(v)) <= 0)
                    abort();
                lat[i] = tsrn_time_monotonic() - t0[i];
            }
        });
        for (int i = 0; i < kWakeups; i++) {
            while (ready.load(std::memory_order_acquire) != i)
                usleep(1);
            usleep(kSettleUs);
            t0[i] = tsrn_time_monotonic();
            const uint64_t one = 1;
            if (write(carrier[1], &one, socket_pair ? 1 : sizeof(one)) <= 0)
                abort();
        }
        waiter.join();
    }
    report(state, lat);
    close(carrier[0]);
    if (socket_pair)
        close(carrier[1]);
    close(idle[0]);
    close(idle[1]);
}

void BM_EventfdPollWakeup(benchmark::State &state)
{
    plain_wakeups(state, false);
}

void BM_SocketPairPollWakeup(benchmark::State &state)
{
    plain_wakeups(state, true);
}

BENCHMARK(BM_ReactorWakeup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EventfdPollWakeup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SocketPairPollWakeup)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
