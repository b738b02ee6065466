// Locks, run-once, thread-local keys, per-context slots and stop handlers.
#include <gtest/gtest.h>

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tessarn/crypto.h"
#include "internal/libctx.h"
#include "internal/threads.h"
#include "thread_test_util.h"

namespace {
// Counts entries to slow_once, while once_finished turns true only at its very end, so a caller
// let through too early can still read false there. Nothing resets these or race_once, so within
// one process the function runs a single time.
std::atomic<int> once_runs{0};
std::atomic<bool> once_finished{false};
CRYPTO_ONCE race_once = CRYPTO_ONCE_STATIC_INIT;
void slow_once()
{
    once_runs++;
    // The pause keeps the first caller inside long enough for the other threads to arrive while
    // the work is unfinished. Without it, early returns from run_once would hardly ever be seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    once_finished = true;
}
}  // namespace

TEST(Threads, RunOnceRunsOnceAndWaitersBlockUntilDone)
{
    std::vector<std::thread> ts;
    std::atomic<int> saw_unfinished{0};
    for (int i = 0; i < 8; i++)
        ts.emplace_back([&] {
            EXPECT_EQ(CRYPTO_THREAD_run_once(&race_once, slow_once), 1);
            // Read straight after run_once returns: having waited for the function to finish is
            // what makes this true in the seven threads that did not run it.
            if (!once_finished)
                saw_unfinished++;
        });
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(once_runs.load(), 1);
    EXPECT_EQ(saw_unfinished.load(), 0);
}

TEST(Threads, LockIsRecursiveForItsOwnerAndExclusive)
{
    CRYPTO_RWLOCK *lock = CRYPTO_THREAD_lock_new();
    ASSERT_NE(lock, nullptr);
    // A plain int on purpose: only the write lock keeps the increments from being lost, so 4
    // threads times 10000 rounds must give exactly 40000.
    int counter = 0;
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; i++)
        ts.emplace_back([&] {
            for (int k = 0; k < 10000; k++) {
                ASSERT_EQ(CRYPTO_THREAD_write_lock(lock), 1);
                ASSERT_EQ(CRYPTO_THREAD_read_lock(lock), 1);  // re-entered by its owner
                counter++;
                // One unlock for each acquisition: the first undoes the nested read and the second
                // lets another thread in.
                CRYPTO_THREAD_unlock(lock);
                CRYPTO_THREAD_unlock(lock);
            }
        });
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(counter, 40000);
    CRYPTO_THREAD_lock_free(lock);
    CRYPTO_THREAD_lock_free(nullptr);
}

// Eight readers inside at once; a writer that arrives meanwhile waits for
// them all, and keeps fresh readers out while it waits, but not a reader
// that already holds the lock and takes it again.
TEST(Threads, ReadersShareTheLockAndAWaitingWriterGoesFirst)
{
    constexpr int kReaders = 8;
    CRYPTO_RWLOCK *lock = CRYPTO_THREAD_lock_new();
    ASSERT_NE(lock, nullptr);
    // The main thread moves stage forward: 1 once the writer and the late reader are both asleep,
    // 2 once all eight nested reads are done, 3 once the late reader has been seen still waiting
    // behind the writer.
    std::atomic<int> inside{0}, nested{0}, stage{0};
    std::atomic<bool> all_met{true}, writer_in{false}, late_in{false};
    // Zero means not started yet. Each thread stores its id just before it asks for the lock, so
    // the main thread can then watch it fall asleep there.
    std::atomic<pid_t> writer_tid{0}, late_tid{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; i++)
        readers.emplace_back([&] {
            CRYPTO_THREAD_read_lock(lock);
            inside++;
            // Each reader waits here with the lock held, so the count reaches eight only if all
            // can hold it together. With an exclusive lock the first would time out and clear
            // all_met.
            if (!thread_test::eventually([&] { return inside.load() == kReaders; }))
                all_met = false;
            thread_test::eventually([&] { return stage.load() >= 1; });
            // A writer now waits: taking the lock again must not block.
            CRYPTO_THREAD_read_lock(lock);
            nested++;
            CRYPTO_THREAD_unlock(lock);
            thread_test::eventually([&] { return stage.load() >= 2; });
            EXPECT_FALSE(writer_in.load());
            // Lowered before the unlock, because the last reader's unlock may admit the writer at
            // once, and the writer expects to read 0.
            inside--;
            CRYPTO_THREAD_unlock(lock);
        });
    ASSERT_TRUE(thread_test::eventually([&] { return inside.load() == kReaders; }));
    std::thread writer([&] {
        writer_tid = gettid();
        CRYPTO_THREAD_write_lock(lock);
        writer_in = true;
        EXPECT_EQ(inside.load(), 0);
        thread_test::eventually([&] { return stage.load() >= 3; });
        // Cleared while the lock is still held, so the late reader, which can enter only after the
        // unlock, reads false.
        writer_in = false;
        CRYPTO_THREAD_unlock(lock);
    });
    ASSERT_TRUE(thread_test::eventually([&] { return writer_tid.load() != 0; }));
    // Being asleep is taken as the sign that the writer is queued on the lock. The late reader is
    // created only after this, which fixes the order of arrival.
    EXPECT_TRUE(thread_test::wait_until_sleeping(writer_tid.load()));
    std::thread late([&] {
        late_tid = gettid();
        CRYPTO_THREAD_read_lock(lock);
        late_in = true;
        EXPECT_FALSE(writer_in.load());
        CRYPTO_THREAD_unlock(lock);
    });
    ASSERT_TRUE(thread_test::eventually([&] { return late_tid.load() != 0; }));
    EXPECT_TRUE(thread_test::wait_until_sleeping(late_tid.load()));
    EXPECT_FALSE(late_in.load());
    stage = 1;
    EXPECT_TRUE(thread_test::eventually([&] { return nested.load() == kReaders; }));
    stage = 2;
    for (auto &t : readers)
        t.join();
    EXPECT_TRUE(thread_test::eventually([&] { return writer_in.load(); }));
    // The writer keeps the lock until stage 3, so this reading cannot race with the late reader
    // getting in.
    EXPECT_FALSE(late_in.load());
    stage = 3;
    writer.join();
    late.join();
    EXPECT_TRUE(late_in.load());
    EXPECT_TRUE(all_met.load());
    CRYPTO_THREAD_lock_free(lock);
}

// Writers keep a pair equal; readers running together must never see it
// torn. A lone reader may also take the lock for writing.
TEST(Threads, ReadersNeverSeeAHalfDoneWrite)
{
    CRYPTO_RWLOCK *lock = CRYPTO_THREAD_lock_new();
    ASSERT_NE(lock, nullptr);
    // Neither value is atomic, so the lock alone protects them. Between the two increments they
    // differ by one, which is the state a reader must not see.
    long first = 0, second = 0;
    std::atomic<int> torn{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 2; i++)
        ts.emplace_back([&] {
            for (int k = 0; k < 5000; k++) {
                CRYPTO_THREAD_write_lock(lock);
                first++;
                second++;
                CRYPTO_THREAD_unlock(lock);
            }
        });
    for (int i = 0; i < 6; i++)
        ts.emplace_back([&] {
            for (int k = 0; k < 5000; k++) {
                CRYPTO_THREAD_read_lock(lock);
                if (first != second)
                    torn++;
                CRYPTO_THREAD_unlock(lock);
            }
        });
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(torn.load(), 0);
    // Two writers of 5000 rounds each, so a lower total would mean that increments were lost
    // between writers.
    EXPECT_EQ(first, 10000);

    ASSERT_EQ(CRYPTO_THREAD_read_lock(lock), 1);
    ASSERT_EQ(CRYPTO_THREAD_write_lock(lock), 1);  // the only reader upgrades
    // Leaves the pair at 0 and 10000 for now. The thread below sets second to 0, so the final
    // comparison holds only if that thread really got the lock.
    first = 0;
    CRYPTO_THREAD_unlock(lock);
    CRYPTO_THREAD_unlock(lock);
    EXPECT_EQ(CRYPTO_THREAD_unlock(lock), 0);  // holds nothing: no effect
    // Another thread has to try this, since the lock can be re-entered by its owner and would
    // admit the current thread even if a hold were left over.
    std::thread([&] {
        ASSERT_EQ(CRYPTO_THREAD_write_lock(lock), 1);  // fully released
        second = 0;
        CRYPTO_THREAD_unlock(lock);
    }).join();
    EXPECT_EQ(first, second);
    CRYPTO_THREAD_lock_free(lock);
}

TEST(Threads, ThreadLocalKeysKeepErrno)
{
    CRYPTO_THREAD_LOCAL key;
    ASSERT_EQ(CRYPTO_THREAD_init_local(&key, nullptr), 1);
    int x = 0;
    ASSERT_EQ(CRYPTO_THREAD_set_local(&key, &x), 1);
    // Set after the key has been stored, so the lookup is the only key call that could disturb
    // errno before it is checked.
    errno = EPIPE;
    EXPECT_EQ(CRYPTO_THREAD_get_local(&key), &x);
    EXPECT_EQ(errno, EPIPE);
    // A thread that has stored nothing under the key reads null, not the value of the thread that
    // created it.
    std::thread([&] { EXPECT_EQ(CRYPTO_THREAD_get_local(&key), nullptr); }).join();
    CRYPTO_THREAD_cleanup_local(&key);
}

TEST(Threads, PerContextSlots)
{
    int a = 1, b = 2, c = 3;
    // Only a distinct address: no context object lives there, so the slot calls may use it as a
    // key but not look inside.
    auto *ctx_a = reinterpret_cast<TSRN_LIB_CTX *>(&a);
    EXPECT_EQ(CRYPTO_THREAD_get_ctx_local(10, nullptr), nullptr);
    // Number 10 is refused when storing and reads as null, whereas 8 is accepted below.
    EXPECT_EQ(CRYPTO_THREAD_set_ctx_local(10, nullptr, &a), 0);
    EXPECT_EQ(CRYPTO_THREAD_set_ctx_local(8, ctx_a, &a), 1);
    EXPECT_EQ(CRYPTO_THREAD_set_ctx_local(8, nullptr, &b), 1);
    // A null context and CRYPTO_THREAD_NO_CONTEXT are different keys: the three values stored
    // under number 8 must all be readable side by side.
    EXPECT_EQ(CRYPTO_THREAD_set_ctx_local(8, CRYPTO_THREAD_NO_CONTEXT, &c), 1);
    EXPECT_EQ(CRYPTO_THREAD_get_ctx_local(8, ctx_a), &a);
    EXPECT_EQ(CRYPTO_THREAD_get_ctx_local(8, nullptr), &b);
    EXPECT_EQ(CRYPTO_THREAD_get_ctx_local(8, CRYPTO_THREAD_NO_CONTEXT), &c);
    std::thread([&] { EXPECT_EQ(CRYPTO_THREAD_get_ctx_local(8, ctx_a), nullptr); }).join();
    // The slots belong to the running thread, which outlives this test, so they are emptied before
    // the locals they point to go away.
    for (TSRN_LIB_CTX *ctx : {ctx_a, static_cast<TSRN_LIB_CTX *>(nullptr), CRYPTO_THREAD_NO_CONTEXT})
        CRYPTO_THREAD_set_ctx_local(8, ctx, nullptr);
}

namespace {
std::vector<int> calls;
// Stores the number its argument points to, so the vector shows both which handlers ran and in
// what order.
void record(void *arg) { calls.push_back(*static_cast<int *>(arg)); }
}  // namespace

TEST(Threads, StopHandlersForOneArgumentKeepTheOthersInOrder)
{
    int one = 1, two = 2, three = 3;
    calls.clear();
    ASSERT_EQ(tsrn_thread_stop_handler_add(nullptr, &one, record), 1);
    ASSERT_EQ(tsrn_thread_stop_handler_add(nullptr, &two, record), 1);
    ASSERT_EQ(tsrn_thread_stop_handler_add(nullptr, &three, record), 1);
    ASSERT_EQ(tsrn_thread_stop_handler_add(nullptr, &two, record), 1);
    // The handler for two was added twice and so runs twice, although the one for three was added
    // between them. The handlers for one and three stay registered.
    tsrn_thread_stop_for(&two);
    EXPECT_EQ(calls, (std::vector<int>{2, 2}));
    calls.clear();
    tsrn_thread_stop_for(&one);
    tsrn_thread_stop_for(&three);
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(Threads, HandlersRunAtThreadExitUnlessDropped)
{
    // The handlers are lambdas without captures, as a plain function pointer needs, so what they
    // change must be static. The count is set back to 0 below in case the test runs again in the
    // same process.
    static std::atomic<int> ran{0};
    static int owner_a, owner_b;
    ran = 0;
    std::atomic<bool> registered{false}, release{false};
    std::thread t([&] {
        // The amounts tell the handlers apart: a total of 1 means only this one ran, 10 only the
        // other, and 11 both.
        tsrn_thread_stop_handler_add(&owner_a, nullptr, [](void *) { ran += 1; });
        tsrn_thread_stop_handler_add(&owner_b, nullptr, [](void *) { ran += 10; });
        registered = true;
        while (!release)
            std::this_thread::yield();
    });
    while (!registered)
        std::this_thread::yield();
    // Called from another thread while the registering thread is alive, which the two flags
    // ensure: both handlers are registered by now and the thread cannot exit before release is
    // set.
    EXPECT_EQ(tsrn_thread_stop_handlers_drop(&owner_b), 1);
    release = true;
    // Handlers run as the thread exits, so the count is final only after the join.
    t.join();
    EXPECT_EQ(ran.load(), 1);
}
