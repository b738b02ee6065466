// Engines for the tests: a clock that can run apart from the wall clock and
// a port whose sub-tick reports a deadline a fixed time ahead.
#ifndef TESSARN_TEST_QUIC_ENGINE_SUPPORT_H
#define TESSARN_TEST_QUIC_ENGINE_SUPPORT_H

#include <atomic>
#include <vector>

#include "internal/time.h"
#include "quic/quic_engine.h"

namespace quic_test {

// The wall clock moved by offset_ns (positive or negative), which the test
// may change at any time to step the clock.
struct SteppedClock {
    std::atomic<int64_t> offset_ns{0};
    static TSRN_TIME now(void *arg)
    {
        const SteppedClock *c = static_cast<const SteppedClock *>(arg);
        return (TSRN_TIME)((int64_t)tsrn_time_now() + c->offset_ns.load());
    }
};

// Counts its sub-ticks (under the engine mutex) and asks to be ticked again
// `period` after each, or never when period is infinite.
struct PortHook {
    QUIC_ENGINE *qeng = nullptr;
    TSRN_TIME period = TSRN_TIME_INFINITE;
    QUIC_TICK_RESULT extra{TSRN_TIME_INFINITE, 0, 0, 0};
    std::atomic<int> ticks{0};
    uint32_t last_flags = 0xFFFFFFFF;
    std::vector<TSRN_TIME> tick_times;  // monotonic

    static void subtick(QUIC_PORT *, QUIC_TICK_RESULT *res, uint32_t flags, void *arg)
    {
        PortHook *h = static_cast<PortHook *>(arg);
        h->tick_times.push_back(tsrn_time_monotonic());
        *res = h->extra;
        if (!tsrn_time_is_infinite(h->period))
            res->tick_deadline = tsrn_time_add(tsrn_quic_engine_get_time(h->qeng), h->period);
        h->last_flags = flags;
        h->ticks++;
    }
};

// How far a wait may end before its deadline when measured across the wall
// and monotonic clocks (their rates differ while the wall clock is slewed).
constexpr TSRN_TIME kClockSkew = TSRN_TIME_MS;

// An engine with its own mutex, notifier and one hooked port.
struct EngineFixture {
    CRYPTO_MUTEX *m = tsrn_crypto_mutex_new();
    SteppedClock clock;
    PortHook hook;
    QUIC_ENGINE *qeng = nullptr;
    QUIC_PORT *port = nullptr;

    explicit EngineFixture(bool stepped_clock = false, bool with_mutex = true)
    {
        QUIC_ENGINE_ARGS args{};
        args.mutex = with_mutex ? m : nullptr;
        args.reactor_flags = QUIC_REACTOR_FLAG_USE_NOTIFIER;
        if (stepped_clock) {
            args.now_cb = SteppedClock::now;
            args.now_cb_arg = &clock;
        }
        qeng = tsrn_quic_engine_new(&args);
        hook.qeng = qeng;
        QUIC_PORT_ARGS pargs{};
        port = tsrn_quic_engine_create_port(qeng, &pargs);
        tsrn_quic_port_stub_set_subtick(port, PortHook::subtick, &hook);
    }
    ~EngineFixture()
    {
        tsrn_quic_port_free(port);
        tsrn_quic_engine_free(qeng);
        tsrn_crypto_mutex_free(&m);
    }
    QUIC_REACTOR *rtor() { return tsrn_quic_engine_get0_reactor(qeng); }
};

}  // namespace quic_test

#endif
