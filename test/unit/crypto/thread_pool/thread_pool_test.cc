// Worker threads under a context's limit: starting, blocking while the pool
// is full, limit changes while starters wait, joining and releasing.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "tessarn/libctx.h"
#include "internal/thread_pool.h"

namespace {

// Holds workers until opened.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void wait()
    {
        std::unique_lock<std::mutex> l(m);
        // The condition is tested before sleeping and after every wakeup, so a worker that arrives
        // after release passes straight through. Nothing closes the gate again.
        cv.wait(l, [&] { return open; });
    }
    void release()
    {
        std::lock_guard<std::mutex> l(m);
        open = true;
        cv.notify_all();
    }
};

// A worker's only argument carries its return value, so it finds the gate through this pointer.
// The fixture sets it before a test starts workers and clears it after the context is freed.
Gate *current_gate = nullptr;

CRYPTO_THREAD_RETVAL worker(void *data)
{
    current_gate->wait();
    // Hands the argument back as the result, so a join shows which worker it got: one started with
    // 11 must return 11.
    return (CRYPTO_THREAD_RETVAL)(uintptr_t)data;
}

bool sleeping(pid_t tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(f, line))
        return false;
    // The thread's name stands in parentheses and may itself hold spaces or brackets, so the last
    // closing one is searched for. In "42 (a b) S 1" it is at index 7 and the state letter at
    // index 9.
    auto pos = line.rfind(')');
    return pos != std::string::npos && pos + 2 < line.size() && line[pos + 2] == 'S';
}

// A thread that starts one worker and records when the start returned.
class Starter {
public:
    Starter(TSRN_LIB_CTX *ctx, uintptr_t value)
        : thread_([this, ctx, value] {
              tid_ = (pid_t)syscall(SYS_gettid);
              result_ = tsrn_crypto_thread_start(ctx, worker, (void *)value);
              // Set after result_, so a true value means that the start call has returned.
              done_ = true;
          })
    {
    }
    ~Starter()
    {
        // Covers a test that ends early without calling finish: destroying a std::thread that is
        // still joinable would terminate the process.
        if (thread_.joinable())
            thread_.join();
    }
    // True when the starter is asleep (waiting) and has not returned.
    bool blocked()
    {
        for (int i = 0; i < 2000 && !done_; i++) {
            if (tid_ != 0 && sleeping(tid_)) {
                // A thread can also sleep briefly on its way through a call. Only a starter that
                // still has not returned after this pause counts as blocked.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return !done_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    CRYPTO_THREAD *finish()
    {
        // The join also makes result_, which is not atomic, safe to read here. It can be done
        // once, so finish may be called only once per starter.
        thread_.join();
        return result_;
    }

private:
    std::atomic<pid_t> tid_{0};
    std::atomic<bool> done_{false};
    CRYPTO_THREAD *result_ = nullptr;
    // Declared last because members are initialised in this order: the thread starts running at
    // once and uses the three above.
    std::thread thread_;
};

class ThreadPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = TSRN_LIB_CTX_new();
        ASSERT_NE(ctx, nullptr);
        current_gate = &gate;
    }
    void TearDown() override
    {
        // Opened before the context is freed, so that no worker is still held at the gate if a
        // test stopped early.
        gate.release();
        TSRN_LIB_CTX_free(ctx);
        current_gate = nullptr;
    }
    void finish(CRYPTO_THREAD *t, uintptr_t expect)
    {
        CRYPTO_THREAD_RETVAL ret = 0;
        ASSERT_EQ(tsrn_crypto_thread_join(t, &ret), 1);
        EXPECT_EQ(ret, (CRYPTO_THREAD_RETVAL)expect);
        EXPECT_EQ(tsrn_crypto_thread_clean(t), 1);
    }

    TSRN_LIB_CTX *ctx = nullptr;
    Gate gate;
};

TEST_F(ThreadPoolTest, NoWorkersWithoutALimit)
{
    EXPECT_EQ(TSRN_get_max_threads(ctx), 0u);
    EXPECT_EQ(tsrn_get_avail_threads(ctx), 0u);
    // With a limit of 0 the start returns null at once instead of waiting for a place that could
    // not come.
    EXPECT_EQ(tsrn_crypto_thread_start(ctx, worker, nullptr), nullptr);
    EXPECT_EQ(tsrn_crypto_thread_join(nullptr, nullptr), 0);
    EXPECT_EQ(tsrn_crypto_thread_clean(nullptr), 0);
}

TEST_F(ThreadPoolTest, ThirdStartWaitsForAJoin)
{
    ASSERT_EQ(TSRN_set_max_threads(ctx, 2), 1);
    EXPECT_EQ(tsrn_get_avail_threads(ctx), 2u);
    CRYPTO_THREAD *a = tsrn_crypto_thread_start(ctx, worker, (void *)11);
    CRYPTO_THREAD *b = tsrn_crypto_thread_start(ctx, worker, (void *)12);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    EXPECT_EQ(tsrn_get_avail_threads(ctx), 0u);

    Starter third(ctx, 13);
    EXPECT_TRUE(third.blocked());
    // Opening the gate lets the workers return, but it is the join inside finish that frees a
    // place for the third start.
    gate.release();
    finish(a, 11);
    CRYPTO_THREAD *c = third.finish();
    ASSERT_NE(c, nullptr);
    finish(b, 12);
    finish(c, 13);
    EXPECT_EQ(tsrn_get_avail_threads(ctx), 2u);
}

// Lowering the limit below the number of running workers: a starter waits
// until the pool is really below the new limit.
TEST_F(ThreadPoolTest, LoweredLimitIsNotOvershot)
{
    ASSERT_EQ(TSRN_set_max_threads(ctx, 3), 1);
    CRYPTO_THREAD *w[3];
    for (uintptr_t i = 0; i < 3; i++)
        ASSERT_NE(w[i] = tsrn_crypto_thread_start(ctx, worker, (void *)(20 + i)), nullptr);
    ASSERT_EQ(TSRN_set_max_threads(ctx, 1), 1);
    // Three workers against a limit of 1 gives 0 places, not a wrapped negative number.
    EXPECT_EQ(tsrn_get_avail_threads(ctx), 0u);

    Starter late(ctx, 30);
    EXPECT_TRUE(late.blocked());
    gate.release();
    finish(w[0], 20);  // 2 running, limit 1
    // The gate is open, so the remaining workers may already have returned, yet they still count
    // as running until joined.
    EXPECT_TRUE(late.blocked());
    finish(w[1], 21);  // 1 running, limit 1
    EXPECT_TRUE(late.blocked());
    // With the last old worker joined, 0 are running, which is below the limit of 1, so the
    // waiting start can go ahead.
    finish(w[2], 22);
    CRYPTO_THREAD *t = late.finish();
    ASSERT_NE(t, nullptr);
    finish(t, 30);
}

TEST_F(ThreadPoolTest, LimitChangesWakeWaitingStarters)
{
    ASSERT_EQ(TSRN_set_max_threads(ctx, 1), 1);
    CRYPTO_THREAD *first = tsrn_crypto_thread_start(ctx, worker, (void *)1);
    ASSERT_NE(first, nullptr);

    Starter raised(ctx, 2);
    ASSERT_TRUE(raised.blocked());
    ASSERT_EQ(TSRN_set_max_threads(ctx, 2), 1);
    CRYPTO_THREAD *second = raised.finish();
    ASSERT_NE(second, nullptr);

    Starter cancelled(ctx, 3);
    ASSERT_TRUE(cancelled.blocked());
    // A limit of 0 makes the waiting start give up with null, while the two workers already
    // running stay valid and are joined below.
    ASSERT_EQ(TSRN_set_max_threads(ctx, 0), 1);
    EXPECT_EQ(cancelled.finish(), nullptr);

    gate.release();
    finish(first, 1);
    finish(second, 2);
}

TEST_F(ThreadPoolTest, JoiningTwiceGivesThePlaceBackOnce)
{
    ASSERT_EQ(TSRN_set_max_threads(ctx, 2), 1);
    // Opened before the starts, so these workers return without being held.
    gate.release();
    CRYPTO_THREAD *a = tsrn_crypto_thread_start(ctx, worker, (void *)5);
    CRYPTO_THREAD *b = tsrn_crypto_thread_start(ctx, worker, (void *)6);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    CRYPTO_THREAD_RETVAL r = 0;
    ASSERT_EQ(tsrn_crypto_thread_join(a, &r), 1);
    ASSERT_EQ(tsrn_crypto_thread_join(a, &r), 1);
    EXPECT_EQ(r, 5u);
    // The second join succeeds and gives the same result but frees nothing more: b still holds one
    // of the 2 places, so 1 is left rather than 2.
    EXPECT_EQ(tsrn_get_avail_threads(ctx), 1u);
    EXPECT_EQ(tsrn_crypto_thread_clean(a), 1);
    finish(b, 6);
    EXPECT_EQ(tsrn_get_avail_threads(ctx), 2u);
}

}  // namespace
