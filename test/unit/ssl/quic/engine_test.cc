// The engine: creation, its one port, its tick over the ports, the inhibit
// switch and its clock, also when the engine clock is stepped.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_support.h"
#include "fd_limit.h"
#include "tessarn/err.h"

namespace {

using quic_test::EngineFixture;

TEST(QuicEngine, CreationCarriesContextMutexReactorAndClock)
{
    CRYPTO_MUTEX *m = tsrn_crypto_mutex_new();
    char propq[] = "provider=default";
    QUIC_ENGINE_ARGS args{};
    args.libctx = reinterpret_cast<TSRN_LIB_CTX *>(&args);  // only carried
    args.propq = propq;
    args.mutex = m;
    args.reactor_flags = QUIC_REACTOR_FLAG_USE_NOTIFIER;
    QUIC_ENGINE *qeng = tsrn_quic_engine_new(&args);
    ASSERT_NE(qeng, nullptr);
    propq[0] = 'X';  // the engine keeps its own copy
    EXPECT_STREQ(tsrn_quic_engine_get0_propq(qeng), "provider=default");
    EXPECT_EQ(tsrn_quic_engine_get0_libctx(qeng), args.libctx);
    EXPECT_EQ(tsrn_quic_engine_get0_mutex(qeng), m);
    QUIC_REACTOR *rtor = tsrn_quic_engine_get0_reactor(qeng);
    EXPECT_EQ(rtor->mutex, m);
    EXPECT_NE(tsrn_quic_reactor_get0_notifier(rtor), nullptr);
    EXPECT_EQ(tsrn_quic_reactor_get_tick_deadline(rtor), 0u);
    const TSRN_TIME wall = tsrn_time_now();
    EXPECT_LE(tsrn_time_abs_difference(tsrn_quic_engine_get_time(qeng), wall), TSRN_TIME_SECOND);

    // No port: a tick wants nothing and has no deadline.
    {
        TsrnMutexGuard g(m);
        tsrn_quic_reactor_tick(rtor, 0);
    }
    EXPECT_TRUE(tsrn_time_is_infinite(tsrn_quic_reactor_get_tick_deadline(rtor)));
    EXPECT_FALSE(tsrn_quic_reactor_net_read_desired(rtor));
    tsrn_quic_engine_free(qeng);
    tsrn_quic_engine_free(nullptr);
    tsrn_crypto_mutex_free(&m);
}

// Without descriptors for the notifier, neither a reactor nor an engine
// comes into being: one error each, nothing left open or allocated.
TEST(QuicEngine, NotifierFailureFailsReactorAndEngine)
{
    CRYPTO_MUTEX *m = tsrn_crypto_mutex_new();
    QUIC_ENGINE_ARGS args{};
    args.mutex = m;
    args.reactor_flags = QUIC_REACTOR_FLAG_USE_NOTIFIER;
    QUIC_REACTOR rtor;
    int rok = -1;
    QUIC_ENGINE *qeng = nullptr;
    unsigned long errs[2] = {0, 0}, extra = 0;
    ERR_clear_error();
    EXPECT_TRUE(tsrn_test::with_spare_fds(1, [&] {
        rok = tsrn_quic_reactor_init(&rtor, nullptr, nullptr, m, 0, QUIC_REACTOR_FLAG_USE_NOTIFIER);
        errs[0] = ERR_get_error();
        extra |= ERR_get_error();
        qeng = tsrn_quic_engine_new(&args);
        errs[1] = ERR_get_error();
        extra |= ERR_get_error();
    }));
    EXPECT_EQ(rok, 0);
    EXPECT_EQ(tsrn_quic_reactor_get0_notifier(&rtor), nullptr);
    tsrn_quic_reactor_cleanup(&rtor);
    EXPECT_EQ(qeng, nullptr);
    for (unsigned long e : errs) {
        EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_SYS);
        EXPECT_EQ(ERR_GET_REASON(e), EMFILE);
    }
    EXPECT_EQ(extra, 0u);
    tsrn_crypto_mutex_free(&m);
}

TEST(QuicEngine, OnePortOnly)
{
    EngineFixture f;
    ASSERT_NE(f.port, nullptr);
    EXPECT_EQ(f.qeng->num_ports, 1u);
    QUIC_PORT_ARGS again{};
    ERR_clear_error();
    EXPECT_EQ(tsrn_quic_engine_create_port(f.qeng, &again), nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), ERR_R_PASSED_INVALID_ARGUMENT);
    EXPECT_EQ(ERR_get_error(), 0u);

    // Arguments that already name an engine are refused, also by an engine
    // without a port.
    tsrn_quic_port_free(f.port);
    f.port = nullptr;
    EXPECT_EQ(f.qeng->num_ports, 0u);
    EXPECT_EQ(f.qeng->port_list_first, nullptr);
    QUIC_PORT_ARGS named{};
    named.engine = f.qeng;
    EXPECT_EQ(tsrn_quic_engine_create_port(f.qeng, &named), nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), ERR_R_PASSED_INVALID_ARGUMENT);
    QUIC_PORT_ARGS fresh{};
    f.port = tsrn_quic_engine_create_port(f.qeng, &fresh);
    ASSERT_NE(f.port, nullptr);
    EXPECT_EQ(fresh.engine, f.qeng);
    EXPECT_EQ(tsrn_quic_engine_update_poll_descriptors(f.qeng, 1), 1);
}

TEST(QuicEngine, TickReachesThePortUnlessInhibited)
{
    EngineFixture f;
    f.hook.extra = {5000, 1, 0, 1};
    TsrnMutexGuard g(f.m);
    tsrn_quic_reactor_tick(f.rtor(), QUIC_TICK_FLAG_CHANNEL_ONLY);
    EXPECT_EQ(f.hook.ticks, 1);
    EXPECT_EQ(f.hook.last_flags, QUIC_TICK_FLAG_CHANNEL_ONLY);  // passed down unchanged
    EXPECT_EQ(tsrn_quic_reactor_get_tick_deadline(f.rtor()), 5000u);
    EXPECT_TRUE(tsrn_quic_reactor_net_read_desired(f.rtor()));

    tsrn_quic_engine_set_inhibit_tick(f.qeng, 1);
    tsrn_quic_reactor_tick(f.rtor(), 0);
    EXPECT_EQ(f.hook.ticks, 1);
    EXPECT_TRUE(tsrn_time_is_infinite(tsrn_quic_reactor_get_tick_deadline(f.rtor())));
    EXPECT_FALSE(tsrn_quic_reactor_net_read_desired(f.rtor()));
    EXPECT_FALSE(tsrn_quic_reactor_net_write_desired(f.rtor()));

    tsrn_quic_engine_set_inhibit_tick(f.qeng, 0);
    tsrn_quic_reactor_tick(f.rtor(), 0);
    EXPECT_EQ(f.hook.ticks, 2);
}

TEST(QuicEngine, RealTimeIsTheMonotonicDeadline)
{
    EngineFixture f(true);
    for (int64_t offset : {int64_t{0}, int64_t{86400} * 1000000000, -int64_t{86400} * 1000000000}) {
        SCOPED_TRACE(offset);
        f.clock.offset_ns = offset;
        EXPECT_EQ(tsrn_quic_engine_make_real_time(f.qeng, 0), 0u);
        EXPECT_EQ(tsrn_quic_engine_make_real_time(f.qeng, TSRN_TIME_INFINITE), TSRN_TIME_INFINITE);
        const TSRN_TIME now = tsrn_quic_engine_get_time(f.qeng);
        const TSRN_TIME mono = tsrn_time_monotonic();
        // A time already past is now; one ahead is as far ahead.
        const TSRN_TIME past = tsrn_quic_engine_make_real_time(f.qeng, now - TSRN_TIME_SECOND);
        EXPECT_LE(tsrn_time_abs_difference(past, mono), 100 * TSRN_TIME_MS);
        const TSRN_TIME ahead = tsrn_quic_engine_make_real_time(f.qeng, now + 5 * TSRN_TIME_SECOND);
        EXPECT_LE(tsrn_time_abs_difference(ahead, mono + 5 * TSRN_TIME_SECOND), 100 * TSRN_TIME_MS);
    }
}

int two_ticks(void *arg)
{
    return static_cast<quic_test::PortHook *>(arg)->ticks >= 2;
}

// A deadline 40 ms ahead on an engine clock a day away from the wall clock
// (or stepped by a day while the thread waits) is served after 40 ms: it
// neither fires at once nor waits a day.
TEST(QuicEngine, BlockingDeadlinesFollowTheEngineClock)
{
    const int64_t day = int64_t{86400} * 1000000000;
    struct Case {
        int64_t offset, step;
    };
    for (const Case c : {Case{0, 0}, Case{day, 0}, Case{-day, 0}, Case{0, day}, Case{0, -day}}) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.step);
        EngineFixture f(true);
        f.clock.offset_ns = c.offset;
        f.hook.period = 40 * TSRN_TIME_MS;
        std::thread stepper;
        if (c.step != 0)
            stepper = std::thread([&] {
                usleep(10 * 1000);
                f.clock.offset_ns = c.offset + c.step;
            });
        const TSRN_TIME start = tsrn_time_monotonic();
        {
            TsrnMutexGuard g(f.m);
            EXPECT_EQ(tsrn_quic_reactor_block_until_pred(f.rtor(), two_ticks, &f.hook, 0), 1);
        }
        const TSRN_TIME took = tsrn_time_monotonic() - start;
        if (stepper.joinable())
            stepper.join();
        EXPECT_GE(took, 40 * TSRN_TIME_MS - quic_test::kClockSkew);
        EXPECT_LT(took, 20 * TSRN_TIME_SECOND);
    }
}

}  // namespace
