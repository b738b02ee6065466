// The reactor: tick results and their merging, blocking until a predicate
// holds, and the wake-up protocol between blocked and ticking threads.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "internal/event_wait.h"
#include "internal/sockets.h"
#include "quic/quic_reactor.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"

namespace {

// What the reactor's tick callback reports, under the test's mutex.
struct TickScript {
    QUIC_TICK_RESULT next{TSRN_TIME_INFINITE, 0, 0, 0};
    QUIC_TICK_RESULT after_first{TSRN_TIME_INFINITE, 0, 0, 0};
    bool use_after_first = false;
    int ticks = 0;
    uint32_t last_flags = 0xFFFFFFFF;
    int notify_pending = 0;  // consumed by the next tick
    int (*on_tick)(TickScript *) = nullptr;
    void *user = nullptr;
};

void script_tick(QUIC_TICK_RESULT *res, void *arg, uint32_t flags)
{
    TickScript *s = static_cast<TickScript *>(arg);
    *res = (s->use_after_first && s->ticks > 0) ? s->after_first : s->next;
    res->notify_other_threads = (uint8_t)s->notify_pending;
    s->notify_pending = 0;
    s->ticks++;
    s->last_flags = flags;
    if (s->on_tick != nullptr)
        s->on_tick(s);
}

struct ReactorFixture {
    CRYPTO_MUTEX *m = tsrn_crypto_mutex_new();
    TickScript script;
    QUIC_REACTOR rtor;
    int idle[2] = {-1, -1};  // a socket pair nothing is ever written to

    explicit ReactorFixture(uint64_t flags = QUIC_REACTOR_FLAG_USE_NOTIFIER)
    {
        EXPECT_EQ(tsrn_quic_reactor_init(&rtor, script_tick, &script, m, 0, flags), 1);
        EXPECT_EQ(tsrn_sock_pair_open(idle), 0);
    }
    ~ReactorFixture()
    {
        tsrn_quic_reactor_cleanup(&rtor);
        tsrn_crypto_mutex_free(&m);
        close(idle[0]);
        close(idle[1]);
    }
    // Waits on the idle socket for reading, with no deadline.
    void read_idle_socket()
    {
        BIO_POLL_DESCRIPTOR d;
        d.type = BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD;
        d.value.fd = idle[0];
        tsrn_quic_reactor_set_poll_r(&rtor, &d);
        script.next = {TSRN_TIME_INFINITE, 1, 0, 0};
    }
    size_t waiters()
    {
        TsrnMutexGuard g(m);
        return rtor.cur_blocking_waiters;
    }
};

bool fd_readable(int fd)
{
    TSRN_POLL_ITEM it{fd, TSRN_POLL_IN, 0};
    return tsrn_poll_wait(&it, 1, 0) == 1 && (it.ready & TSRN_POLL_IN) != 0;
}

struct MergeCase {
    QUIC_TICK_RESULT a, b, want;
};

TEST(QuicReactor, TickResultsMergeToEarliestDeadlineAndUnionOfFlags)
{
    const TSRN_TIME inf = TSRN_TIME_INFINITE;
    const MergeCase cases[] = {
        {{inf, 0, 0, 0}, {inf, 0, 0, 0}, {inf, 0, 0, 0}},
        {{inf, 1, 0, 0}, {500, 0, 1, 0}, {500, 1, 1, 0}},
        {{300, 0, 0, 1}, {900, 0, 0, 0}, {300, 0, 0, 1}},
        {{0, 0, 0, 0}, {700, 1, 1, 1}, {0, 1, 1, 1}},
    };
    for (const MergeCase &c : cases) {
        for (int order = 0; order < 2; order++) {
            QUIC_TICK_RESULT r = order == 0 ? c.a : c.b;
            tsrn_quic_tick_result_merge(&r, order == 0 ? &c.b : &c.a);
            EXPECT_EQ(r.tick_deadline, c.want.tick_deadline);
            EXPECT_EQ(r.net_read_desired, c.want.net_read_desired);
            EXPECT_EQ(r.net_write_desired, c.want.net_write_desired);
            EXPECT_EQ(r.notify_other_threads, c.want.notify_other_threads);
        }
    }
}

TEST(QuicReactor, InitDescriptorsAndTickState)
{
    {
        ReactorFixture f(0);
        EXPECT_EQ(tsrn_quic_reactor_get0_notifier(&f.rtor), nullptr);
        EXPECT_EQ(tsrn_quic_reactor_get_tick_deadline(&f.rtor), 0u);
    }
    ReactorFixture f;
    RIO_NOTIFIER *n = tsrn_quic_reactor_get0_notifier(&f.rtor);
    ASSERT_NE(n, nullptr);
    EXPECT_GE(tsrn_rio_notifier_as_fd(n), 0);
    EXPECT_FALSE(tsrn_quic_reactor_can_poll_r(&f.rtor));

    BIO_POLL_DESCRIPTOR d;
    d.type = BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD;
    d.value.fd = f.idle[0];
    EXPECT_EQ(tsrn_quic_reactor_set_poll_r(&f.rtor, &d), 1);
    EXPECT_EQ(tsrn_quic_reactor_set_poll_w(&f.rtor, &d), 1);
    EXPECT_EQ(tsrn_quic_reactor_get_poll_w(&f.rtor)->value.fd, f.idle[0]);
    EXPECT_EQ(tsrn_quic_reactor_set_poll_r(&f.rtor, nullptr), 0);
    EXPECT_EQ(tsrn_quic_reactor_get_poll_r(&f.rtor)->type, (uint32_t)BIO_POLL_DESCRIPTOR_TYPE_NONE);
    EXPECT_TRUE(tsrn_quic_reactor_can_poll_w(&f.rtor));

    // A tick takes over the deadline and both network flags; a tick that
    // asks to notify with nobody blocked returns at once and signals nothing.
    TsrnMutexGuard g(f.m);
    f.script.next = {12345, 1, 0, 0};
    f.script.notify_pending = 1;
    EXPECT_EQ(tsrn_quic_reactor_tick(&f.rtor, 7), 1);
    EXPECT_EQ(f.script.last_flags, 7u);
    EXPECT_EQ(tsrn_quic_reactor_get_tick_deadline(&f.rtor), 12345u);
    EXPECT_TRUE(tsrn_quic_reactor_net_read_desired(&f.rtor));
    EXPECT_FALSE(tsrn_quic_reactor_net_write_desired(&f.rtor));
    EXPECT_FALSE(fd_readable(tsrn_rio_notifier_as_fd(n)));
    f.script.next = {99, 0, 1, 0};
    tsrn_quic_reactor_tick(&f.rtor, 0);
    EXPECT_FALSE(tsrn_quic_reactor_net_read_desired(&f.rtor));
    EXPECT_TRUE(tsrn_quic_reactor_net_write_desired(&f.rtor));
}

int ticks_at_least(void *arg)
{
    const TickScript *s = static_cast<const TickScript *>(arg);
    return s->ticks >= *static_cast<const int *>(s->user) ? 1 : 0;
}

struct BlockCase {
    const char *name;
    QUIC_TICK_RESULT first;  // what the first tick reports
    QUIC_TICK_RESULT later;  // what later ticks report
    bool bad_read_desc;      // a socket descriptor with handle -1
    uint32_t block_flags;
    int pred_ticks;  // the predicate holds once this many ticks ran
    int want_ret;
    int want_ticks;
    TSRN_TIME min_wait;  // the call lasts at least this long
};

TEST(QuicReactor, BlockUntilPredicateEdgeCases)
{
    const TSRN_TIME inf = TSRN_TIME_INFINITE;
    const TSRN_TIME ms = TSRN_TIME_MS;
    const TSRN_TIME later = tsrn_time_now() + 3600 * TSRN_TIME_SECOND;
    const BlockCase cases[] = {
        // The predicate holds at once: one tick, or none when skipped.
        {"holds at once", {inf, 0, 0, 0}, {inf, 0, 0, 0}, false, 0, 0, 1, 1, 0},
        {"skip first tick",
         {inf, 0, 0, 0},
         {inf, 0, 0, 0},
         false,
         QUIC_REACTOR_BLOCK_SKIP_FIRST_TICK,
         0,
         1,
         0,
         0},
        // Nothing wanted and no deadline: nothing could wake the thread.
        {"nothing to wait for", {inf, 0, 0, 0}, {inf, 0, 0, 0}, false, 0, 9, 0, 1, 0},
        // A deadline already past polls without waiting and ticks again.
        {"deadline passed", {1, 0, 0, 0}, {1, 0, 0, 0}, false, 0, 3, 1, 3, 0},
        // A deadline ahead is waited for.
        {"deadline ahead", {0, 0, 0, 0}, {0, 0, 0, 0}, false, 0, 2, 1, 2, 25 * ms},
        // A socket descriptor without a socket cannot be waited on.
        {"unpollable", {later, 1, 0, 0}, {later, 1, 0, 0}, true, 0, 9, 0, 1, 0},
    };
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.name);
        ReactorFixture f;
        f.script.next = c.first;
        f.script.after_first = c.later;
        f.script.use_after_first = true;
        const TSRN_TIME start = tsrn_time_monotonic();
        if (c.min_wait != 0) {
            f.script.next.tick_deadline = f.script.after_first.tick_deadline =
                tsrn_time_now() + c.min_wait;
        }
        if (c.bad_read_desc) {
            BIO_POLL_DESCRIPTOR d;
            d.type = BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD;
            d.value.fd = -1;
            tsrn_quic_reactor_set_poll_r(&f.rtor, &d);
        }
        int need = c.pred_ticks;
        f.script.user = &need;
        ERR_clear_error();
        int ret;
        {
            TsrnMutexGuard g(f.m);
            ret = tsrn_quic_reactor_block_until_pred(&f.rtor, ticks_at_least, &f.script,
                                                     c.block_flags);
        }
        EXPECT_EQ(ret, c.want_ret);
        EXPECT_EQ(f.script.ticks, c.want_ticks);
        // The deadline is a wall-clock time: allow for the two clocks'
        // rates differing while the wall clock is slewed.
        EXPECT_GE(tsrn_time_monotonic() - start + TSRN_TIME_MS, c.min_wait);
        EXPECT_EQ(f.rtor.cur_blocking_waiters, 0u);
        const unsigned long e = ERR_get_error();
        if (c.bad_read_desc) {
            EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_SSL);
            EXPECT_EQ(ERR_GET_REASON(e), ERR_R_PASSED_INVALID_ARGUMENT);
        }
        EXPECT_EQ(ERR_get_error(), 0u);
    }
}

int negative(void *)
{
    return -3;
}

TEST(QuicReactor, PredicateResultIsReturnedAsItIs)
{
    ReactorFixture f;
    TsrnMutexGuard g(f.m);
    EXPECT_EQ(tsrn_quic_reactor_block_until_pred(&f.rtor, negative, nullptr, 0), -3);
}

// Data arriving on the read socket wakes the blocked thread, and its tick
// consumes it; the mutex is free while the thread waits.
struct ReadState {
    int fd;
    int got = 0;
};

int drain_on_tick(TickScript *s)
{
    ReadState *rs = static_cast<ReadState *>(s->user);
    char buf[8];
    if (read(rs->fd, buf, sizeof(buf)) > 0)
        rs->got = 1;
    return 0;
}

int read_got(void *arg)
{
    return static_cast<ReadState *>(arg)->got;
}

TEST(QuicReactor, ReadableSocketWakesTheBlockedThreadWithTheMutexFree)
{
    ReactorFixture f;
    f.read_idle_socket();
    ReadState rs{f.idle[0]};
    f.script.user = &rs;
    f.script.on_tick = drain_on_tick;
    std::thread writer([&] {
        while (f.waiters() == 0)
            usleep(1000);
        // The blocked thread holds no mutex: taking it here succeeds.
        tsrn_crypto_mutex_lock(f.m);
        tsrn_crypto_mutex_unlock(f.m);
        ASSERT_EQ(write(f.idle[1], "x", 1), 1);
    });
    {
        TsrnMutexGuard g(f.m);
        EXPECT_EQ(tsrn_quic_reactor_block_until_pred(&f.rtor, read_got, &rs, 0), 1);
    }
    writer.join();
    EXPECT_EQ(f.script.ticks, 2);
}

// Two threads blocked on one reactor both wake when a third thread's tick
// asks to notify; that tick returns only after both have left, and the
// notifier was reset exactly once.
struct Flags2 {
    int a = 0, b = 0;
};

int flag_a(void *arg)
{
    return static_cast<Flags2 *>(arg)->a;
}

int flag_b(void *arg)
{
    return static_cast<Flags2 *>(arg)->b;
}

TEST(QuicReactor, NotifyingTickWakesEveryBlockedThreadOnce)
{
    ReactorFixture f;
    f.read_idle_socket();
    Flags2 fl;
    int ra = -1, rb = -1;
    std::thread ta([&] {
        TsrnMutexGuard g(f.m);
        ra = tsrn_quic_reactor_block_until_pred(&f.rtor, flag_a, &fl, 0);
    });
    std::thread tb([&] {
        TsrnMutexGuard g(f.m);
        rb = tsrn_quic_reactor_block_until_pred(&f.rtor, flag_b, &fl, 0);
    });
    while (f.waiters() < 2)
        usleep(1000);
    {
        TsrnMutexGuard g(f.m);
        const uint64_t epoch = f.rtor.signal_epoch;
        fl.a = fl.b = 1;
        f.script.notify_pending = 1;
        EXPECT_EQ(tsrn_quic_reactor_tick(&f.rtor, 0), 1);
        // Both have left their blocking sections and cannot re-enter while
        // the mutex is held here.
        EXPECT_EQ(f.rtor.cur_blocking_waiters, 0u);
        EXPECT_EQ(f.rtor.signal_epoch, epoch + 1);
        EXPECT_EQ(f.rtor.flags & QUIC_REACTOR_SIGNALLED_NOTIFIER, 0u);
        EXPECT_FALSE(fd_readable(tsrn_rio_notifier_as_fd(&f.rtor.notifier)));
    }
    ta.join();
    tb.join();
    EXPECT_EQ(ra, 1);
    EXPECT_EQ(rb, 1);
}

// A connected datagram socket whose peer port is closed gets the refusal
// on its next read; the reactor-driven read treats it as a retry and later
// data still arrives.
struct DgramState {
    BIO *bio;
    int got = 0;
    int fatal = 0;
};

int dgram_read_on_tick(TickScript *s)
{
    DgramState *ds = static_cast<DgramState *>(s->user);
    char buf[64];
    const int n = BIO_read(ds->bio, buf, sizeof(buf));
    if (n > 0)
        ds->got = 1;
    else if (!BIO_should_retry(ds->bio))
        ds->fatal = 1;
    return 0;
}

int dgram_done(void *arg)
{
    const DgramState *ds = static_cast<const DgramState *>(arg);
    return ds->got || ds->fatal;
}

TEST(QuicReactor, ReadSurvivesPortUnreachableOnConnectedDatagramSocket)
{
    sockaddr_in lo{};
    lo.sin_family = AF_INET;
    lo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(lo);
    // A port that is free: bind, read it back, close.
    int gone = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(bind(gone, (sockaddr *)&lo, sizeof(lo)), 0);
    sockaddr_in peer{};
    ASSERT_EQ(getsockname(gone, (sockaddr *)&peer, &len), 0);
    close(gone);

    int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    ASSERT_EQ(bind(s, (sockaddr *)&lo, sizeof(lo)), 0);
    ASSERT_EQ(connect(s, (sockaddr *)&peer, sizeof(peer)), 0);
    ASSERT_EQ(send(s, "ping", 4, 0), 4);
    // Wait for the refusal to be queued on the socket.
    TSRN_POLL_ITEM it{s, 0, 0};
    ASSERT_EQ(tsrn_poll_wait(&it, 1, tsrn_time_monotonic() + 5 * TSRN_TIME_SECOND), 1);
    ASSERT_NE(it.ready & TSRN_POLL_ERR, 0);

    // The peer comes back and sends.
    int back = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(bind(back, (sockaddr *)&peer, sizeof(peer)), 0);
    sockaddr_in mine{};
    len = sizeof(mine);
    ASSERT_EQ(getsockname(s, (sockaddr *)&mine, &len), 0);
    ASSERT_EQ(sendto(back, "pong", 4, 0, (sockaddr *)&mine, sizeof(mine)), 4);

    ReactorFixture f;
    DgramState ds{BIO_new_dgram(s, BIO_NOCLOSE)};
    ASSERT_NE(ds.bio, nullptr);
    BIO_POLL_DESCRIPTOR d;
    d.type = BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD;
    d.value.fd = s;
    tsrn_quic_reactor_set_poll_r(&f.rtor, &d);
    f.script.next = {TSRN_TIME_INFINITE, 1, 0, 0};
    f.script.user = &ds;
    f.script.on_tick = dgram_read_on_tick;
    {
        TsrnMutexGuard g(f.m);
        EXPECT_EQ(tsrn_quic_reactor_block_until_pred(&f.rtor, dgram_done, &ds, 0), 1);
    }
    EXPECT_EQ(ds.fatal, 0);
    EXPECT_EQ(ds.got, 1);
    EXPECT_GE(f.script.ticks, 2);  // the first read met the refusal
    BIO_free(ds.bio);
    close(back);
    close(s);
}

}  // namespace

namespace {

// A wait context holds one blocking section per reactor however often it
// enters; a section left while the notifier is still signalled for others
// makes the context wait until the last of them leaves.
TEST(QuicReactorWaitCtx, SectionsPerReactorAndWaitForTheEpoch)
{
    ReactorFixture r1, r2;
    QUIC_REACTOR_WAIT_CTX ctx1, ctx2;
    tsrn_quic_reactor_wait_ctx_init(&ctx1);
    tsrn_quic_reactor_wait_ctx_init(&ctx2);
    {
        TsrnMutexGuard g(r1.m);
        ASSERT_EQ(tsrn_quic_reactor_wait_ctx_enter(&ctx1, &r1.rtor), 1);
        ASSERT_EQ(tsrn_quic_reactor_wait_ctx_enter(&ctx1, &r1.rtor), 1);
        ASSERT_EQ(tsrn_quic_reactor_wait_ctx_enter(&ctx2, &r1.rtor), 1);
        EXPECT_EQ(r1.rtor.cur_blocking_waiters, 2u);
    }
    {
        TsrnMutexGuard g(r2.m);
        ASSERT_EQ(tsrn_quic_reactor_wait_ctx_enter(&ctx1, &r2.rtor), 1);
        EXPECT_EQ(r2.rtor.cur_blocking_waiters, 1u);
    }
    EXPECT_EQ(ctx1.count, 2u);
    const uint64_t epoch = r1.rtor.signal_epoch;

    std::atomic<bool> tick_done{false}, wait_done{false};
    std::thread ticker([&] {
        TsrnMutexGuard g(r1.m);
        r1.script.notify_pending = 1;
        tsrn_quic_reactor_tick(&r1.rtor, 0);
        tick_done = true;
    });
    TSRN_POLL_ITEM it{tsrn_rio_notifier_as_fd(&r1.rtor.notifier), TSRN_POLL_IN, 0};
    ASSERT_EQ(tsrn_poll_wait(&it, 1, tsrn_time_monotonic() + 10 * TSRN_TIME_SECOND), 1);

    {
        TsrnMutexGuard g(r1.m);
        tsrn_quic_reactor_wait_ctx_leave(&ctx1, &r1.rtor);
        EXPECT_EQ(r1.rtor.cur_blocking_waiters, 2u);  // entered twice, left once
        tsrn_quic_reactor_wait_ctx_leave(&ctx1, &r1.rtor);
        EXPECT_EQ(r1.rtor.cur_blocking_waiters, 1u);
    }
    {
        TsrnMutexGuard g(r2.m);
        tsrn_quic_reactor_wait_ctx_leave(&ctx1, &r2.rtor);
        EXPECT_EQ(r2.rtor.cur_blocking_waiters, 0u);
    }
    EXPECT_TRUE(ctx1.first->blocking);
    EXPECT_FALSE(ctx1.last->blocking);
    std::thread waiter([&] {
        tsrn_quic_reactor_wait_ctx_wait_notifier(&ctx1);
        wait_done = true;
    });
    usleep(50 * 1000);
    EXPECT_FALSE(wait_done);
    EXPECT_FALSE(tick_done);
    {
        TsrnMutexGuard g(r1.m);
        tsrn_quic_reactor_wait_ctx_leave(&ctx2, &r1.rtor);
        EXPECT_EQ(r1.rtor.cur_blocking_waiters, 0u);
        EXPECT_EQ(r1.rtor.signal_epoch, epoch + 1);
    }
    waiter.join();
    ticker.join();
    EXPECT_FALSE(ctx1.first->blocking);
    EXPECT_FALSE(ctx2.first->blocking);
    EXPECT_FALSE(fd_readable(it.fd));
    tsrn_quic_reactor_wait_ctx_cleanup(&ctx1);
    tsrn_quic_reactor_wait_ctx_cleanup(&ctx2);
    EXPECT_EQ(ctx1.first, nullptr);
}

}  // namespace
