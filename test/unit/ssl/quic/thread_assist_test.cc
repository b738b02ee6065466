// The assist thread: ticks at each deadline, sleeps while there is none,
// and the stop and cleanup rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine_support.h"
#include "quic/quic_thread_assist.h"
#include "tessarn/err.h"

namespace {

using quic_test::EngineFixture;

// Waits (mutex free) until the hook has ticked n times or 20 s passed.
bool wait_for_ticks(EngineFixture &f, int n)
{
    for (int i = 0; i < 20000 && f.hook.ticks < n; i++)
        usleep(1000);
    return f.hook.ticks >= n;
}

TEST(QuicThreadAssist, RefusedWithoutEngineMutex)
{
    EngineFixture f(false, false);
    QUIC_THREAD_ASSIST qta{};
    ERR_clear_error();
    EXPECT_EQ(tsrn_quic_thread_assist_init_start(&qta, f.qeng), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), ERR_R_PASSED_INVALID_ARGUMENT);
    EXPECT_EQ(ERR_get_error(), 0u);
    EXPECT_EQ(qta.t, nullptr);
}

// Ticks come one period apart on the monotonic clock whatever the engine
// clock does: a clock a day away, or one stepped by a day between ticks,
// neither makes them come early nor stops them.
TEST(QuicThreadAssist, TicksAtEachDeadline)
{
    const int64_t day = int64_t{86400} * 1000000000;
    const TSRN_TIME period = 20 * TSRN_TIME_MS;
    struct Case {
        int64_t offset, step;
    };
    for (const Case c : {Case{0, 0}, Case{-day, 0}, Case{day, 0}, Case{0, day}, Case{0, -day}}) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.step);
        EngineFixture f(true);
        f.clock.offset_ns = c.offset;
        f.hook.period = period;
        QUIC_THREAD_ASSIST qta{};
        ASSERT_EQ(tsrn_quic_thread_assist_init_start(&qta, f.qeng), 1);
        ASSERT_TRUE(wait_for_ticks(f, 2));
        f.clock.offset_ns = c.offset + c.step;
        ASSERT_TRUE(wait_for_ticks(f, 5));
        {
            TsrnMutexGuard g(f.m);
            EXPECT_EQ(tsrn_quic_thread_assist_stop_wait(&qta), 1);
            EXPECT_EQ(qta.joined, 1);
            // A second stop returns at once.
            EXPECT_EQ(tsrn_quic_thread_assist_stop_wait(&qta), 1);
        }
        EXPECT_EQ(f.hook.last_flags, QUIC_TICK_FLAG_CHANNEL_ONLY);
        // The first tick serves the engine's initial deadline at once; each
        // later one waits a full period.
        for (size_t i = 2; i < f.hook.tick_times.size(); i++)
            EXPECT_GE(f.hook.tick_times[i] - f.hook.tick_times[i - 1],
                      period - quic_test::kClockSkew)
                << i;
        EXPECT_EQ(tsrn_quic_thread_assist_cleanup(&qta), 1);
        EXPECT_EQ(qta.t, nullptr);
    }
}

TEST(QuicThreadAssist, SleepsWithoutDeadlineUntilStopped)
{
    EngineFixture f;
    QUIC_THREAD_ASSIST qta{};
    ASSERT_EQ(tsrn_quic_thread_assist_init_start(&qta, f.qeng), 1);
    ASSERT_TRUE(wait_for_ticks(f, 1));  // the initial deadline
    usleep(200 * 1000);
    EXPECT_EQ(f.hook.ticks, 1);
    // Cleanup before a successful stop is refused and changes nothing.
    EXPECT_EQ(tsrn_quic_thread_assist_cleanup(&qta), 0);
    EXPECT_NE(qta.t, nullptr);
    {
        TsrnMutexGuard g(f.m);
        EXPECT_EQ(tsrn_quic_thread_assist_stop_wait(&qta), 1);
    }
    EXPECT_EQ(f.hook.ticks, 1);
    EXPECT_EQ(tsrn_quic_thread_assist_cleanup(&qta), 1);
}

}  // namespace
