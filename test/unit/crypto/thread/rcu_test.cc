// Read-copy-update lock: readers against writers that retire old versions,
// nesting, deferred callbacks, the per-thread reader table limit and its
// release at thread exit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tessarn/crypto.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"
#include "internal/threads.h"
#include "alloc_hooks.h"
#include "thread_test_util.h"

using thread_test::eventually;
using thread_test::wait_until_sleeping;

namespace {


// A published object; readers check that what they see is whole.
constexpr uint64_t kLive = 0x4c495645u;
struct Obj {
    uint64_t magic;
    uint64_t gen;
    uint64_t check[6];
};

Obj *make_obj(uint64_t gen)
{
    Obj *o = new Obj;
    o->magic = kLive;
    o->gen = gen;
    for (int i = 0; i < 6; i++)
        o->check[i] = gen * 0x9e3779b97f4a7c15ull + (uint64_t)i;
    return o;
}

bool obj_intact(const Obj *o)
{
    if (o->magic != kLive)
        return false;
    for (int i = 0; i < 6; i++)
        if (o->check[i] != o->gen * 0x9e3779b97f4a7c15ull + (uint64_t)i)
            return false;
    return true;
}

// Deferred release: poison first, so a reader still holding the object
// sees garbage even where the freed memory is not checked.
void free_obj(void *p)
{
    Obj *o = static_cast<Obj *>(p);
    memset(o, 0xdd, sizeof(*o));
    delete o;
}

struct LockGuard {
    TSRN_RCU_LOCK *lock;
    explicit LockGuard(TSRN_RCU_LOCK *l) : lock(l) {}
    ~LockGuard() { tsrn_rcu_lock_free(lock); }
};

TEST(RcuTest, ReadersNeverSeeRetiredObjects)
{
    TSRN_RCU_LOCK *lock = tsrn_rcu_lock_new(3, nullptr);
    ASSERT_NE(lock, nullptr);
    LockGuard guard(lock);

    Obj *shared = make_obj(0);
    std::atomic<int> writers_left{2};
    std::atomic<long> bad{0}, reads{0};

    auto reader = [&](int id) {
        long n = 0;
        while (writers_left.load() > 0 || n < 100) {
            if (!tsrn_rcu_enter_read(lock)) {
                bad++;
                return;
            }
            bool nest = (n + id) % 7 == 0;
            if (nest && !tsrn_rcu_enter_read(lock))
                bad++;
            const Obj *o = static_cast<const Obj *>(tsrn_rcu_deref(&shared));
            if (!obj_intact(o))
                bad++;
            if (nest)
                tsrn_rcu_leave_read(lock);
            // Give writers a chance to run while the object is held; it
            // must stay whole until the outer section ends.
            std::this_thread::yield();
            if (!obj_intact(o))
                bad++;
            tsrn_rcu_leave_read(lock);
            n++;
        }
        reads += n;
    };
    auto writer = [&](uint64_t base) {
        for (uint64_t i = 1; i <= 300; i++) {
            Obj *fresh = make_obj(base + i);
            TSRN_RCU_CB_ITEM *cb = tsrn_rcu_cb_new();
            ASSERT_NE(cb, nullptr);
            tsrn_rcu_enter_write(lock);
            void *old = tsrn_rcu_swap_ptr(reinterpret_cast<void **>(&shared),
                                          reinterpret_cast<void **>(&fresh));
            tsrn_rcu_defer(lock, cb, free_obj, old);
            tsrn_rcu_leave_write(lock);
            tsrn_rcu_synchronize(lock);
        }
        writers_left--;
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++)
        threads.emplace_back(reader, i);
    threads.emplace_back(writer, 1000000);
    threads.emplace_back(writer, 2000000);
    for (auto &t : threads)
        t.join();

    EXPECT_EQ(bad.load(), 0);
    EXPECT_GE(reads.load(), 400);
    free_obj(shared);
}

// A writer waiting for a grace period sleeps (it does not spin), is held
// back by a nested reader until the outermost leave, and does not stop new
// readers from entering.
TEST(RcuTest, SynchronizeSleepsUntilOutermostReaderLeaves)
{
    TSRN_RCU_LOCK *lock = tsrn_rcu_lock_new(1, nullptr);
    ASSERT_NE(lock, nullptr);
    LockGuard guard(lock);

    std::atomic<int> stage{0};
    std::atomic<bool> cb_ran{false}, sync_done{false};
    std::atomic<pid_t> writer_tid{0};

    std::thread reader([&] {
        ASSERT_EQ(tsrn_rcu_enter_read(lock), 1);
        ASSERT_EQ(tsrn_rcu_enter_read(lock), 1);
        stage = 1;
        eventually([&] { return stage.load() == 2; });
        tsrn_rcu_leave_read(lock);
        stage = 3;
        eventually([&] { return stage.load() == 4; });
        tsrn_rcu_leave_read(lock);
    });
    ASSERT_TRUE(eventually([&] { return stage.load() == 1; }));

    std::thread writer([&] {
        writer_tid = gettid();
        TSRN_RCU_CB_ITEM *cb = tsrn_rcu_cb_new();
        tsrn_rcu_enter_write(lock);
        tsrn_rcu_defer(
            lock, cb, [](void *arg) { static_cast<std::atomic<bool> *>(arg)->store(true); },
            &cb_ran);
        tsrn_rcu_leave_write(lock);
        tsrn_rcu_synchronize(lock);
        sync_done = true;
    });
    ASSERT_TRUE(eventually([&] { return writer_tid.load() != 0; }));
    EXPECT_TRUE(wait_until_sleeping(writer_tid.load()));
    EXPECT_FALSE(sync_done.load());
    EXPECT_FALSE(cb_ran.load());

    // New readers get in while the writer waits.
    ASSERT_EQ(tsrn_rcu_enter_read(lock), 1);
    tsrn_rcu_leave_read(lock);

    stage = 2;  // inner leave: the reader still holds its section
    ASSERT_TRUE(eventually([&] { return stage.load() == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(sync_done.load());
    EXPECT_FALSE(cb_ran.load());

    stage = 4;  // outermost leave
    reader.join();
    writer.join();
    EXPECT_TRUE(sync_done.load());
    EXPECT_TRUE(cb_ran.load());
}

TEST(RcuTest, CallbacksRunNewestFirstAfterSynchronize)
{
    TSRN_RCU_LOCK *lock = tsrn_rcu_lock_new(2, nullptr);
    ASSERT_NE(lock, nullptr);
    LockGuard guard(lock);

    struct Rec {
        std::vector<int> *order;
        int id;
    };
    std::vector<int> order;
    Rec recs[3] = {{&order, 1}, {&order, 2}, {&order, 3}};
    tsrn_rcu_enter_write(lock);
    for (Rec &r : recs) {
        TSRN_RCU_CB_ITEM *cb = tsrn_rcu_cb_new();
        ASSERT_NE(cb, nullptr);
        tsrn_rcu_defer(
            lock, cb,
            [](void *arg) {
                Rec *r = static_cast<Rec *>(arg);
                r->order->push_back(r->id);
            },
            &r);
    }
    tsrn_rcu_leave_write(lock);
    EXPECT_TRUE(order.empty());

    tsrn_rcu_synchronize(lock);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    tsrn_rcu_synchronize(lock);  // nothing left to run
    EXPECT_EQ(order.size(), 3u);

    // Pending callbacks are dropped (not run) when the lock is freed; an
    // unused item is released on its own.
    TSRN_RCU_LOCK *other = tsrn_rcu_lock_new(2, nullptr);
    ASSERT_NE(other, nullptr);
    TSRN_RCU_CB_ITEM *cb = tsrn_rcu_cb_new();
    tsrn_rcu_enter_write(other);
    tsrn_rcu_defer(other, cb, [](void *) { ADD_FAILURE() << "dropped callback ran"; }, nullptr);
    tsrn_rcu_leave_write(other);
    tsrn_rcu_lock_free(other);
    tsrn_rcu_cb_free(tsrn_rcu_cb_new());
}

TEST(RcuTest, EleventhLockIsRefused)
{
    TSRN_RCU_LOCK *locks[11];
    for (auto &l : locks) {
        l = tsrn_rcu_lock_new(2, nullptr);
        ASSERT_NE(l, nullptr);
    }
    ERR_clear_error();
    for (int i = 0; i < 10; i++)
        ASSERT_EQ(tsrn_rcu_enter_read(locks[i]), 1) << i;
    // Re-entering a lock already held needs no new entry.
    EXPECT_EQ(tsrn_rcu_enter_read(locks[3]), 1);
    tsrn_rcu_leave_read(locks[3]);

    EXPECT_EQ(tsrn_rcu_enter_read(locks[10]), 0);
    unsigned long err = ERR_peek_last_error();
    EXPECT_EQ(ERR_GET_LIB(err), ERR_LIB_CRYPTO);
    EXPECT_EQ(ERR_GET_REASON(err), CRYPTO_R_TOO_MANY_RECORDS);
    ERR_clear_error();
    // The refused entry left no reader behind: a grace period completes.
    tsrn_rcu_synchronize(locks[10]);

    tsrn_rcu_leave_read(locks[0]);
    EXPECT_EQ(tsrn_rcu_enter_read(locks[10]), 1);
    for (int i = 1; i < 11; i++)
        tsrn_rcu_leave_read(locks[i]);
    // Leaving a lock not held is harmless.
    tsrn_rcu_leave_read(locks[0]);
    for (auto &l : locks) {
        tsrn_rcu_synchronize(l);
        tsrn_rcu_lock_free(l);
    }
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(RcuTest, ReaderTableFreedWhenThreadExits)
{
    if (!tsrn_test::alloc_hooks_installed())
        GTEST_SKIP() << "allocation hooks could not be installed";
    TSRN_RCU_LOCK *lock = tsrn_rcu_lock_new(2, nullptr);
    ASSERT_NE(lock, nullptr);
    LockGuard guard(lock);

    long inside = 0;
    auto run_reader_thread = [&] {
        std::thread t([&] {
            ASSERT_EQ(tsrn_rcu_enter_read(lock), 1);
            inside = tsrn_test::alloc_live();
            tsrn_rcu_leave_read(lock);
        });
        t.join();
    };
    run_reader_thread();  // any one-time state is made here
    long before = tsrn_test::alloc_live();
    run_reader_thread();
    EXPECT_GT(inside, before);  // the thread did allocate its table
    EXPECT_EQ(tsrn_test::alloc_live(), before);
}

}  // namespace
