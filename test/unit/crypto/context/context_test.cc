// Library contexts: slot construction and teardown order, unwinding of a
// failed build, the default and per-thread override machinery, descriptors,
// slot look-ups and the TLS configuration attachment.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "tessarn/comp.h"
#include "tessarn/crypto.h"
#include "tessarn/libctx.h"
#include "tessarn/stack.h"
#include "internal/libctx.h"
#include "internal/libctx_slots.h"
#include "internal/threads.h"

namespace {

// Tests library contexts by what callers can observe: slot events logged by an observer, what a
// null context resolves to, and what the default and attach calls return. ObservedTest cases
// install a Recorder once the global default exists and compare its two lists with the orders
// given here; LibCtxTest cases run without it. One order of calls recurs: a context set as the
// thread's default must be replaced by the previous one before it is freed, because free leaves a
// current default alone. The last test repeats that cycle on several threads at once.
const std::vector<int> kBuild = {0, 16, 5, 11, 20, 10, 15, 1, 3, 4, 2, 14, 17, 6, 12, 22, 19, 18, 21};
// Holds the same 19 slots as kBuild but is not its reverse. Slot 0, built first, is released
// eighth, after slot 1, and the neighbours 16 and 5, 11 and 20, and 12 and 22 change places.
const std::vector<int> kTeardown = {5, 16, 20, 11, 10, 15, 1, 0, 3, 4,
                                    2, 14, 17, 6,  22, 12, 19, 18, 21};

// Records the slot events of every context; optionally refuses one slot.
struct Recorder {
    // Guards the two lists inside cb, which runs on whichever thread builds or frees a context.
    // The tests read the lists without it, after their own calls have returned.
    std::mutex m;
    std::vector<int> built, torn;
    // No slot in kBuild is -1, so nothing is refused until a test sets this.
    int refuse = -1;
    // Stores the address of this object, so a Recorder has to stay where it was constructed. The
    // mutex member rules out copying it.
    TSRN_LIB_CTX_SLOT_OBSERVER obs{&Recorder::cb, this};

    static int cb(void *arg, TSRN_LIB_CTX *, int slot, int building)
    {
        auto *self = static_cast<Recorder *>(arg);
        std::lock_guard<std::mutex> g(self->m);
        // A refused slot returns before the push, so built lists only slots that were accepted.
        // Teardown events skip this test and are recorded even for the slot named in refuse.
        if (building && slot == self->refuse)
            return 0;
        (building ? self->built : self->torn).push_back(slot);
        return 1;
    }
};

class ObservedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The global default is built before observation starts.
        ASSERT_NE(TSRN_LIB_CTX_get0_global_default(), nullptr);
        tsrn_lib_ctx_set_slot_observer(&rec.obs);
    }
    // Detaches the observer while rec still exists; otherwise later tests would call into a
    // destroyed fixture.
    void TearDown() override { tsrn_lib_ctx_set_slot_observer(nullptr); }
    Recorder rec;
};

TEST_F(ObservedTest, SlotsAreBuiltAndTornDownInOrder)
{
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(rec.built, kBuild);
    EXPECT_TRUE(rec.torn.empty());
    TSRN_LIB_CTX_free(ctx);
    EXPECT_EQ(rec.torn, kTeardown);
}

// A constructor failure anywhere releases exactly what was built, in
// teardown order, and gives no context.
TEST_F(ObservedTest, FailedBuildUnwindsEverySlotMadeSoFar)
{
    // Refuses 18 slots in turn. With k = 3 the refused slot is 11, so 0, 16 and 5 were built, and
    // the expected release order is 5, 16, 0.
    for (size_t k = 0; k + 1 < kBuild.size(); k++) {  // the last one, 21, may fail
        SCOPED_TRACE("refused slot " + std::to_string(kBuild[k]));
        // One Recorder serves all rounds, so events of the previous round have to go first.
        rec.built.clear();
        rec.torn.clear();
        rec.refuse = kBuild[k];
        EXPECT_EQ(TSRN_LIB_CTX_new(), nullptr);
        std::vector<int> made(kBuild.begin(), kBuild.begin() + (long)k);
        EXPECT_EQ(rec.built, made);
        std::vector<int> expect;
        // Filtering kTeardown, rather than reversing made, keeps the release order that a complete
        // context would show. With k = 0 nothing was built and the result is empty.
        for (int s : kTeardown)
            if (std::find(made.begin(), made.end(), s) != made.end())
                expect.push_back(s);
        EXPECT_EQ(rec.torn, expect);
    }
}

// Slot 21 is the one slot whose refusal still yields a context. The look-up returns the address of
// the list pointer, so it is non-null while the list itself is null, and callers must check both
// levels.
TEST_F(ObservedTest, MissingCompressionListIsNotAFailure)
{
    rec.refuse = TSRN_LIB_CTX_COMP_METHODS;
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    auto **list = static_cast<STACK_OF(SSL_COMP) **>(TSRN_LIB_CTX_get_data(ctx, 21));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list, nullptr);
    TSRN_LIB_CTX_free(ctx);
    // A list that was not built must not produce a teardown event either.
    EXPECT_EQ(std::count(rec.torn.begin(), rec.torn.end(), 21), 0);
}

TEST_F(ObservedTest, DefaultsAndNullAreNeverFreed)
{
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    rec.torn.clear();
    TSRN_LIB_CTX_free(nullptr);
    TSRN_LIB_CTX_free(TSRN_LIB_CTX_get0_global_default());
    // Makes ctx the override of this thread, which turns the next free into a no-op. prev receives
    // the default that was in force before.
    TSRN_LIB_CTX *prev = TSRN_LIB_CTX_set0_default(ctx);
    TSRN_LIB_CTX_free(ctx);  // the caller's override: left alone
    EXPECT_TRUE(rec.torn.empty());
    // A look-up that still succeeds shows that ctx survived the call, beyond the absence of
    // teardown events.
    EXPECT_NE(TSRN_LIB_CTX_get_data(ctx, TSRN_LIB_CTX_THREAD_INDEX), nullptr);
    // With the override gone, the same free call now releases the context and reports the full
    // teardown.
    TSRN_LIB_CTX_set0_default(prev);
    TSRN_LIB_CTX_free(ctx);
    EXPECT_EQ(rec.torn, kTeardown);
}

TEST(LibCtxTest, SlotLookups)
{
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    // These indices give null in a fresh context. Slot 23 is among them because it stays empty
    // until a TLS configuration is attached.
    for (int idx : {7, 8, 9, 13, 23, 24, -1, 1000})
        EXPECT_EQ(TSRN_LIB_CTX_get_data(ctx, idx), nullptr) << idx;
    for (int idx : {12, 19, 22})
        EXPECT_NE(tsrn_lib_ctx_get_data(ctx, idx), nullptr) << idx;
    auto **list = static_cast<STACK_OF(SSL_COMP) **>(TSRN_LIB_CTX_get_data(ctx, 21));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(*list, nullptr);
    // A normal build makes an empty list, in contrast to the null list left when slot 21 is
    // refused.
    EXPECT_EQ(sk_SSL_COMP_num(*list), 0);
    // NULL means the current default, which has its own slots.
    EXPECT_NE(TSRN_LIB_CTX_get_data(nullptr, 21), nullptr);
    EXPECT_NE(TSRN_LIB_CTX_get_data(nullptr, 19), TSRN_LIB_CTX_get_data(ctx, 19));
    TSRN_LIB_CTX_free(ctx);
}

// Each call returns the default that was in force before it. A null argument changes nothing, a
// context becomes the override, and the global default as argument removes the override.
TEST(LibCtxTest, SetDefaultReportsAndSwitchesTheThreadOverride)
{
    TSRN_LIB_CTX *global = TSRN_LIB_CTX_get0_global_default();
    ASSERT_NE(global, nullptr);
    TSRN_LIB_CTX *a = TSRN_LIB_CTX_new();
    TSRN_LIB_CTX *b = TSRN_LIB_CTX_new();
    ASSERT_TRUE(a != nullptr && b != nullptr);

    EXPECT_EQ(TSRN_LIB_CTX_set0_default(nullptr), global);  // reports only
    EXPECT_EQ(tsrn_lib_ctx_resolve(nullptr), global);
    EXPECT_EQ(TSRN_LIB_CTX_set0_default(a), global);
    EXPECT_EQ(tsrn_lib_ctx_resolve(nullptr), a);
    EXPECT_EQ(TSRN_LIB_CTX_set0_default(nullptr), a);
    // Getting a back here proves that the null call before it left the override in place.
    EXPECT_EQ(TSRN_LIB_CTX_set0_default(b), a);
    EXPECT_TRUE(tsrn_lib_ctx_is_default(b));
    EXPECT_FALSE(tsrn_lib_ctx_is_default(a));
    EXPECT_TRUE(tsrn_lib_ctx_is_default(nullptr));

    // The override belongs to this thread only.
    TSRN_LIB_CTX *seen = nullptr;
    // The join comes before seen is read, so the write on the other thread is complete by then.
    std::thread([&] { seen = tsrn_lib_ctx_resolve(nullptr); }).join();
    EXPECT_EQ(seen, global);

    // This has to precede the frees, since b would be left alone while it is still the default.
    EXPECT_EQ(TSRN_LIB_CTX_set0_default(global), b);  // clears the override
    EXPECT_EQ(tsrn_lib_ctx_resolve(nullptr), global);
    TSRN_LIB_CTX_free(a);
    TSRN_LIB_CTX_free(b);
}

// The text depends on the calling thread as well as on the context: the same ctx reads as
// thread-local here and as non-default on a thread that has not overridden its default.
TEST(LibCtxTest, Descriptors)
{
    TSRN_LIB_CTX *global = TSRN_LIB_CTX_get0_global_default();
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_STREQ(tsrn_lib_ctx_get_descriptor(nullptr), "Global default library context");
    EXPECT_STREQ(tsrn_lib_ctx_get_descriptor(global), "Global default library context");
    EXPECT_STREQ(tsrn_lib_ctx_get_descriptor(ctx), "Non-default library context");

    TSRN_LIB_CTX *prev = TSRN_LIB_CTX_set0_default(ctx);
    EXPECT_STREQ(tsrn_lib_ctx_get_descriptor(nullptr), "Thread-local default library context");
    EXPECT_STREQ(tsrn_lib_ctx_get_descriptor(ctx), "Thread-local default library context");
    EXPECT_STREQ(tsrn_lib_ctx_get_descriptor(global), "Global default library context");
    std::string other;
    std::thread([&] { other = tsrn_lib_ctx_get_descriptor(ctx); }).join();
    EXPECT_EQ(other, "Non-default library context");
    TSRN_LIB_CTX_set0_default(prev);
    TSRN_LIB_CTX_free(ctx);
}

TEST(LibCtxTest, ConfDiagnosticsAndLockFollowTheDefault)
{
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(TSRN_LIB_CTX_get_conf_diagnostics(ctx), 0);
    TSRN_LIB_CTX_set_conf_diagnostics(ctx, 1);
    EXPECT_EQ(TSRN_LIB_CTX_get_conf_diagnostics(ctx), 1);
    // Null refers to the global default here, whose own flag is untouched by the change to ctx.
    EXPECT_EQ(TSRN_LIB_CTX_get_conf_diagnostics(nullptr), 0);

    TSRN_LIB_CTX *prev = TSRN_LIB_CTX_set0_default(ctx);
    EXPECT_EQ(TSRN_LIB_CTX_get_conf_diagnostics(nullptr), 1);
    // While ctx is the override, writing through null changes ctx itself, as the next line
    // confirms.
    TSRN_LIB_CTX_set_conf_diagnostics(nullptr, 0);
    EXPECT_EQ(TSRN_LIB_CTX_get_conf_diagnostics(ctx), 0);
    EXPECT_EQ(tsrn_lib_ctx_write_lock(nullptr), 1);
    // Releases the lock taken through null while the override still stands, so both calls reach
    // the same context, and ctx is unlocked before it is freed.
    EXPECT_EQ(tsrn_lib_ctx_unlock(nullptr), 1);
    TSRN_LIB_CTX_set0_default(prev);
    TSRN_LIB_CTX_free(ctx);
}

// Layout of the configuration instance as far as the context needs it.
struct FakeInstance {
    // Keeps libctx in second place, where attach writes the back-pointer; the test gives it no
    // value of its own.
    void *pmod;
    TSRN_LIB_CTX *libctx;
};

TEST(LibCtxTest, TlsConfAttachAndDetach)
{
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    FakeInstance one{nullptr, nullptr}, two{nullptr, nullptr};

    EXPECT_EQ(tsrn_lib_ctx_attach_tls_conf(nullptr, &one), 0);
    EXPECT_EQ(tsrn_lib_ctx_attach_tls_conf(ctx, nullptr), 0);
    ASSERT_EQ(tsrn_lib_ctx_attach_tls_conf(ctx, &one), 1);
    EXPECT_EQ(one.libctx, ctx);
    EXPECT_EQ(TSRN_LIB_CTX_get_data(ctx, 23), &one);
    // A refused attach must leave the new instance unmarked, or it would point to a context that
    // does not hold it.
    EXPECT_EQ(tsrn_lib_ctx_attach_tls_conf(ctx, &two), 0);  // occupied
    EXPECT_EQ(two.libctx, nullptr);

    // Detach accepts either the context or the instance, and refuses when it gets both.
    EXPECT_EQ(tsrn_lib_ctx_detach_tls_conf(ctx, &one), 0);  // both given
    // With only the instance given, the owning context has to come from its back-pointer; the
    // emptied slot 23 of ctx shows that it was found.
    EXPECT_EQ(tsrn_lib_ctx_detach_tls_conf(nullptr, &one), 1);
    EXPECT_EQ(one.libctx, nullptr);
    EXPECT_EQ(TSRN_LIB_CTX_get_data(ctx, 23), nullptr);

    ASSERT_EQ(tsrn_lib_ctx_attach_tls_conf(ctx, &two), 1);
    EXPECT_EQ(tsrn_lib_ctx_detach_tls_conf(ctx, nullptr), 1);
    EXPECT_EQ(two.libctx, nullptr);

    // Freeing the context clears the back-pointer of attached data.
    ASSERT_EQ(tsrn_lib_ctx_attach_tls_conf(ctx, &one), 1);
    // The instance lives on the stack and outlives ctx, so free may clear the link but must not
    // release the instance.
    TSRN_LIB_CTX_free(ctx);
    EXPECT_EQ(one.libctx, nullptr);
}

// A global, because the handler receives a single argument and that is taken by the context
// pointer.
std::vector<void *> stopped;
void record_stop(void *arg)
{
    stopped.push_back(arg);
}

TEST(LibCtxTest, FreeRunsTheCallersStopHandlersOfThatContext)
{
    TSRN_LIB_CTX *a = TSRN_LIB_CTX_new();
    TSRN_LIB_CTX *b = TSRN_LIB_CTX_new();
    ASSERT_TRUE(a != nullptr && b != nullptr);
    stopped.clear();
    ASSERT_EQ(tsrn_thread_stop_handler_add(nullptr, a, record_stop), 1);
    ASSERT_EQ(tsrn_thread_stop_handler_add(nullptr, b, record_stop), 1);
    // Both handlers were registered on this thread, yet only the one for a may run now; b's waits
    // for its own free.
    TSRN_LIB_CTX_free(a);
    EXPECT_EQ(stopped, std::vector<void *>{a});
    TSRN_LIB_CTX_free(b);
    EXPECT_EQ(stopped, (std::vector<void *>{a, b}));
}

TEST(LibCtxTest, ContextsKeepSeparateState)
{
    TSRN_LIB_CTX *a = TSRN_LIB_CTX_new();
    TSRN_LIB_CTX *b = TSRN_LIB_CTX_new();
    ASSERT_TRUE(a != nullptr && b != nullptr);
    for (int idx : {TSRN_LIB_CTX_NAMEMAP_INDEX, TSRN_LIB_CTX_PROPERTY_STRING_INDEX,
                    TSRN_LIB_CTX_SELF_TEST_CB_INDEX, TSRN_LIB_CTX_THREAD_INDEX,
                    TSRN_LIB_CTX_INDICATOR_CB_INDEX, TSRN_LIB_CTX_COMP_METHODS})
        EXPECT_NE(TSRN_LIB_CTX_get_data(a, idx), TSRN_LIB_CTX_get_data(b, idx)) << idx;
    EXPECT_NE(tsrn_lib_ctx_get_ex_data_global(a), tsrn_lib_ctx_get_ex_data_global(b));
    // Each context numbers its extra-data indices on its own.
    EXPECT_EQ(tsrn_crypto_get_ex_new_index_ex(a, CRYPTO_EX_INDEX_BIO, 0, nullptr, nullptr,
                                              nullptr, nullptr, 0),
              1);
    EXPECT_EQ(tsrn_crypto_get_ex_new_index_ex(a, CRYPTO_EX_INDEX_BIO, 0, nullptr, nullptr,
                                              nullptr, nullptr, 0),
              2);
    EXPECT_EQ(tsrn_crypto_get_ex_new_index_ex(b, CRYPTO_EX_INDEX_BIO, 0, nullptr, nullptr,
                                              nullptr, nullptr, 0),
              1);
    TSRN_LIB_CTX_free(a);
    TSRN_LIB_CTX_free(b);
}

// Contexts come and go on some threads while others work in the default
// context (and in their own overrides).
TEST(LibCtxTest, FreeingContextsWhileOthersUseTheDefault)
{
    std::atomic<bool> stop{false};
    // Workers count failures here rather than using test macros, and the main thread checks the
    // total after all joins.
    std::atomic<int> failures{0};
    int cls = CRYPTO_EX_INDEX_RESERVED_16;
    int idx = CRYPTO_get_ex_new_index(cls, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(idx, 1);

    std::vector<std::thread> users;
    for (int t = 0; t < 2; t++) {
        users.emplace_back([&] {
            // These threads set no override, so null must keep meaning the global default however
            // often the churners switch theirs.
            while (!stop.load()) {
                if (TSRN_LIB_CTX_get_data(nullptr, TSRN_LIB_CTX_THREAD_INDEX) == nullptr)
                    failures++;
                CRYPTO_EX_DATA ad{};
                int v = 7;
                if (!CRYPTO_init_ex_data(cls, nullptr, &ad) || !CRYPTO_set_ex_data(&ad, idx, &v)
                    || CRYPTO_get_ex_data(&ad, idx) != &v)
                    failures++;
                CRYPTO_release_ex_data(cls, nullptr, &ad);
                if (strcmp(tsrn_lib_ctx_get_descriptor(nullptr), "Global default library context"))
                    failures++;
            }
        });
    }
    std::vector<std::thread> churners;
    for (int t = 0; t < 2; t++) {
        churners.emplace_back([&] {
            // Two threads with 60 rounds each build and free 120 contexts.
            for (int i = 0; i < 60; i++) {
                TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
                if (ctx == nullptr) {
                    failures++;
                    continue;
                }
                CRYPTO_EX_DATA ad{};
                if (!tsrn_crypto_init_ex_data_ctx(ctx, cls, nullptr, &ad))
                    failures++;
                // Releases the extra data while ctx still exists, since it was initialised for
                // that context.
                CRYPTO_release_ex_data(cls, nullptr, &ad);
                TSRN_LIB_CTX *prev = TSRN_LIB_CTX_set0_default(ctx);
                if (tsrn_lib_ctx_resolve(nullptr) != ctx)
                    failures++;
                // Without this step the free below would do nothing, leaking the context and
                // leaving it as the override.
                TSRN_LIB_CTX_set0_default(prev);
                TSRN_LIB_CTX_free(ctx);
            }
        });
    }
    // The churners finish first and only then is stop set, so the users keep running during the
    // whole churn.
    for (auto &t : churners)
        t.join();
    stop = true;
    for (auto &t : users)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
