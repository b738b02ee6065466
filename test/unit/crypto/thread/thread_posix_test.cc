// Mutexes, condition variables with deadlines, and native threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tessarn/crypto.h"
#include "internal/threads.h"
#include "internal/time.h"
#include "thread_test_util.h"

using thread_test::eventually;

namespace {

struct Sync {
    CRYPTO_MUTEX *m = tsrn_crypto_mutex_new();
    CRYPTO_CONDVAR *cv = tsrn_crypto_condvar_new();
    ~Sync()
    {
        tsrn_crypto_condvar_free(&cv);
        tsrn_crypto_mutex_free(&m);
    }
};

// The mutex is held by someone (the caller, when it is the one that
// should hold it: the mutex is not recursive).
bool mutex_held(CRYPTO_MUTEX *m)
{
    if (tsrn_crypto_mutex_try_lock(m)) {
        tsrn_crypto_mutex_unlock(m);
        return false;
    }
    return true;
}

TEST(CondvarTest, DeadlineWaitReturnsHoldingMutex)
{
    Sync s;
    ASSERT_NE(s.m, nullptr);
    ASSERT_NE(s.cv, nullptr);
    const TSRN_TIME now = tsrn_time_now();
    const TSRN_TIME deadlines[] = {0, now - TSRN_TIME_SECOND, now, now + 30 * TSRN_TIME_MS};
    for (TSRN_TIME d : deadlines) {
        tsrn_crypto_mutex_lock(s.m);
        tsrn_crypto_condvar_wait_timeout(s.cv, s.m, d);
        // Not woken by anyone: returns only once the deadline has passed.
        EXPECT_GE(tsrn_time_now(), d);
        EXPECT_TRUE(mutex_held(s.m));
        tsrn_crypto_mutex_unlock(s.m);
    }
}

TEST(CondvarTest, SignalWithoutWaiterIsLost)
{
    Sync s;
    tsrn_crypto_condvar_signal(s.cv);
    tsrn_crypto_condvar_broadcast(s.cv);
    tsrn_crypto_mutex_lock(s.m);
    const TSRN_TIME deadline = tsrn_time_now() + 50 * TSRN_TIME_MS;
    tsrn_crypto_condvar_wait_timeout(s.cv, s.m, deadline);
    EXPECT_GE(tsrn_time_now(), deadline);
    tsrn_crypto_mutex_unlock(s.m);
}

// A broadcast wakes exactly the threads waiting when it is given: a thread
// that starts waiting right after it is not woken, and takes no wake from
// the earlier waiters (each of which returns well before its deadline).
TEST(CondvarTest, BroadcastWakesExactlyCurrentWaiters)
{
    Sync s;
    int waiting = 0;  // under s.m
    std::atomic<int> woken{0}, timed_out{0};
    const TSRN_TIME far = tsrn_time_now() + 20 * TSRN_TIME_SECOND;

    auto waiter = [&] {
        tsrn_crypto_mutex_lock(s.m);
        waiting++;
        tsrn_crypto_condvar_wait_timeout(s.cv, s.m, far);
        if (tsrn_time_now() < far)
            woken++;
        else
            timed_out++;
        tsrn_crypto_mutex_unlock(s.m);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; i++)
        threads.emplace_back(waiter);
    // A waiter counted under the mutex is queued before it releases it.
    ASSERT_TRUE(eventually([&] {
        tsrn_crypto_mutex_lock(s.m);
        int n = waiting;
        tsrn_crypto_mutex_unlock(s.m);
        return n == 3;
    }));

    tsrn_crypto_mutex_lock(s.m);
    tsrn_crypto_condvar_broadcast(s.cv);
    // A late waiter, before the woken ones could run.
    const TSRN_TIME late_deadline = tsrn_time_now() + 100 * TSRN_TIME_MS;
    tsrn_crypto_condvar_wait_timeout(s.cv, s.m, late_deadline);
    EXPECT_GE(tsrn_time_now(), late_deadline);
    tsrn_crypto_mutex_unlock(s.m);

    for (auto &t : threads)
        t.join();
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(timed_out.load(), 0);
}

TEST(CondvarTest, SignalWakesOneWaiterAtATime)
{
    Sync s;
    int ready = 0, done = 0;  // under s.m
    auto waiter = [&] {
        tsrn_crypto_mutex_lock(s.m);
        ready++;
        tsrn_crypto_condvar_wait(s.cv, s.m);
        done++;
        tsrn_crypto_mutex_unlock(s.m);
    };
    auto count = [&](int &v) {
        tsrn_crypto_mutex_lock(s.m);
        int n = v;
        tsrn_crypto_mutex_unlock(s.m);
        return n;
    };
    std::thread a(waiter), b(waiter);
    ASSERT_TRUE(eventually([&] { return count(ready) == 2; }));
    tsrn_crypto_condvar_signal(s.cv);
    ASSERT_TRUE(eventually([&] { return count(done) >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(count(done), 1);
    tsrn_crypto_condvar_signal(s.cv);
    a.join();
    b.join();
    EXPECT_EQ(count(done), 2);
}

TEST(CondvarTest, FreeClearsPointers)
{
    CRYPTO_MUTEX *m = tsrn_crypto_mutex_new();
    CRYPTO_CONDVAR *cv = tsrn_crypto_condvar_new();
    tsrn_crypto_mutex_free(&m);
    tsrn_crypto_condvar_free(&cv);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(cv, nullptr);
    tsrn_crypto_mutex_free(&m);  // NULL: only cleared
    tsrn_crypto_condvar_free(&cv);
}

CRYPTO_THREAD_RETVAL return_seven(void *)
{
    return 7;
}

TEST(NativeThreadTest, JoinGivesResultTwice)
{
    for (int joinable : {1, 0}) {
        CRYPTO_NATIVE_THREAD *t = tsrn_crypto_thread_native_start(return_seven, nullptr, joinable);
        ASSERT_NE(t, nullptr);
        CRYPTO_THREAD_RETVAL r1 = 0, r2 = 0;
        EXPECT_EQ(tsrn_crypto_thread_native_join(t, &r1), 1);
        EXPECT_EQ(tsrn_crypto_thread_native_join(t, &r2), 1);
        EXPECT_EQ(r1, 7u);
        EXPECT_EQ(r2, 7u);
        EXPECT_EQ(tsrn_crypto_thread_native_join(t, nullptr), 1);
        EXPECT_EQ(tsrn_crypto_thread_native_clean(t), 1);
    }
}

TEST(NativeThreadTest, ConcurrentJoinersAllGetResult)
{
    CRYPTO_NATIVE_THREAD *t = tsrn_crypto_thread_native_start(return_seven, nullptr, 1);
    ASSERT_NE(t, nullptr);
    std::atomic<int> ok{0};
    std::vector<std::thread> joiners;
    for (int i = 0; i < 4; i++)
        joiners.emplace_back([&] {
            CRYPTO_THREAD_RETVAL r = 0;
            if (tsrn_crypto_thread_native_join(t, &r) == 1 && r == 7)
                ok++;
        });
    for (auto &j : joiners)
        j.join();
    EXPECT_EQ(ok.load(), 4);
    EXPECT_EQ(tsrn_crypto_thread_native_clean(t), 1);
}

struct Gate {
    std::atomic<bool> open{false};
    std::atomic<bool> is_self{false};
    std::atomic<CRYPTO_NATIVE_THREAD *> self{nullptr};
};

CRYPTO_THREAD_RETVAL wait_for_gate(void *arg)
{
    Gate *g = static_cast<Gate *>(arg);
    while (!g->open.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 42;
}

TEST(NativeThreadTest, CleanRefusesRunningThread)
{
    Gate g;
    CRYPTO_NATIVE_THREAD *t = tsrn_crypto_thread_native_start(wait_for_gate, &g, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tsrn_crypto_thread_native_clean(t), 0);
    EXPECT_FALSE(tsrn_crypto_thread_native_is_self(t));
    g.open = true;
    CRYPTO_THREAD_RETVAL r = 0;
    EXPECT_EQ(tsrn_crypto_thread_native_join(t, &r), 1);
    EXPECT_EQ(r, 42u);
    EXPECT_EQ(tsrn_crypto_thread_native_clean(t), 1);
}

// A thread whose routine returned but that nobody joined is released by
// clean (its system thread is reaped first).
TEST(NativeThreadTest, CleanReleasesFinishedUnjoinedThread)
{
    struct Flag {
        std::atomic<bool> done{false};
    } flag;
    CRYPTO_NATIVE_THREAD *t = tsrn_crypto_thread_native_start(
        [](void *arg) -> CRYPTO_THREAD_RETVAL {
            static_cast<Flag *>(arg)->done = true;
            return 1;
        },
        &flag, 1);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(eventually([&] {
        // Finished: clean succeeds once the routine has returned.
        return flag.done.load() && tsrn_crypto_thread_native_clean(t) == 1;
    }));
}

TEST(NativeThreadTest, ExitAndSelf)
{
    Gate g;
    CRYPTO_NATIVE_THREAD *t = tsrn_crypto_thread_native_start(
        [](void *arg) -> CRYPTO_THREAD_RETVAL {
            Gate *gate = static_cast<Gate *>(arg);
            while (gate->self.load() == nullptr)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gate->is_self = tsrn_crypto_thread_native_is_self(gate->self.load()) == 1;
            tsrn_crypto_thread_native_exit();
            gate->open = true;  // not reached
            return 5;
        },
        &g, 1);
    ASSERT_NE(t, nullptr);
    g.self = t;
    CRYPTO_THREAD_RETVAL r = 99;
    EXPECT_EQ(tsrn_crypto_thread_native_join(t, &r), 1);
    EXPECT_EQ(r, 0u);
    EXPECT_FALSE(g.open.load());
    EXPECT_TRUE(g.is_self.load());
    EXPECT_FALSE(tsrn_crypto_thread_native_is_self(t));
    EXPECT_EQ(tsrn_crypto_thread_native_clean(t), 1);
    EXPECT_EQ(tsrn_crypto_thread_native_exit(), 0);  // not a native thread
}

// The process-wide mutexes exclude each other's holders and are distinct
// (holding one never blocks a taker of another).
TEST(StaticMutexTest, ExcludesAndIsPerName)
{
    CRYPTO_MUTEX *a = tsrn_crypto_mutex_static(TSRN_STATIC_MUTEX_THREAD_STOP);
    CRYPTO_MUTEX *b = tsrn_crypto_mutex_static(TSRN_STATIC_MUTEX_RAND_THREADS);
    ASSERT_NE(a, b);
    EXPECT_EQ(a, tsrn_crypto_mutex_static(TSRN_STATIC_MUTEX_THREAD_STOP));

    long counter = 0;  // plain: a race here is what the lock must prevent
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; i++) {
        ts.emplace_back([&] {
            for (int j = 0; j < 2000; j++) {
                TsrnMutexGuard g(a);
                counter++;
            }
        });
    }
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(counter, 8000);

    TsrnMutexGuard g(a);
    EXPECT_TRUE(tsrn_crypto_mutex_try_lock(b));
    tsrn_crypto_mutex_unlock(b);
    std::thread([&] { EXPECT_FALSE(tsrn_crypto_mutex_try_lock(a)); }).join();
}

TEST(NativeThreadTest, NullArguments)
{
    EXPECT_EQ(tsrn_crypto_thread_native_start(nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(tsrn_crypto_thread_native_join(nullptr, nullptr), 0);
    EXPECT_EQ(tsrn_crypto_thread_native_clean(nullptr), 0);
}

}  // namespace
