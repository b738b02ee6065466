// The temporary-number pool: frames, reuse, the error state, secure pools.
#include <tessarn/crypto.h>

#include "alloc_hooks.h"
#include "bn_test_util.h"

using namespace bntest;

namespace {

// Counts the blocks of numbers in the pool by walking the chain from its head.
int items_of(const BN_CTX *ctx)
{
    int n = 0;
    for (const BN_POOL_ITEM *it = ctx->pool_head; it != nullptr; it = it->next)
        n++;
    return n;
}

TEST(BnCtx, NestedGetsReuseThePool)
{
    Ctx ctx(BN_CTX_create());
    ASSERT_TRUE(ctx);
    BN_CTX_start(ctx.get());
    BIGNUM *first[40];
    for (auto &b : first) {
        b = BN_CTX_get(ctx.get());
        ASSERT_NE(b, nullptr);
        // Storing 7 gives each number a word buffer and a non-zero value, so the second round can
        // tell that the buffer was kept and the value cleared.
        ASSERT_TRUE(BN_assign_word(b, 7));
    }
    // Each block holds 16 numbers, so 40 gets need three blocks, with room for 48.
    EXPECT_EQ(items_of(ctx.get()), 3);
    EXPECT_EQ(ctx->pool_size, 48u);
    BN_CTX_close_frame(ctx.get());
    EXPECT_EQ(ctx->used, 0u);

    BN_CTX_start(ctx.get());
    for (int i = 0; i < 40; i++) {
        BIGNUM *b = BN_CTX_get(ctx.get());
        EXPECT_EQ(b, first[i]); /* same records, handed out in the same order */
        EXPECT_TRUE(BN_test_zero(b));
        EXPECT_NE(b->words, nullptr); /* words kept for reuse */
    }
    EXPECT_EQ(ctx->pool_size, 48u);
    BN_CTX_close_frame(ctx.get());
}

TEST(BnCtx, FramesHandBackInReverseOrder)
{
    Ctx ctx(BN_CTX_create());
    BN_CTX_start(ctx.get());
    BIGNUM *outer[20];
    for (auto &b : outer)
        b = BN_CTX_get(ctx.get());
    BN_CTX_start(ctx.get());
    BIGNUM *inner[13];
    for (auto &b : inner)
        b = BN_CTX_get(ctx.get());
    // A failed get makes the later ones in the frame fail too, so checking the last number covers
    // them all.
    ASSERT_NE(inner[12], nullptr);
    // 20 + 13 = 33 is the first number of the third block, so closing the inner frame has to step
    // back over a block boundary to reach 20.
    EXPECT_EQ(ctx->used, 33u);
    BN_CTX_close_frame(ctx.get());
    EXPECT_EQ(ctx->used, 20u);
    EXPECT_EQ(ctx->pool_used, 20u);
    /* the next get continues right after the outer frame's numbers */
    BN_CTX_start(ctx.get());
    EXPECT_EQ(BN_CTX_get(ctx.get()), inner[0]);
    BN_CTX_close_frame(ctx.get());
    BN_CTX_close_frame(ctx.get());
    EXPECT_EQ(ctx->used, 0u);
    BN_CTX_start(ctx.get());
    EXPECT_EQ(BN_CTX_get(ctx.get()), outer[0]);
    BN_CTX_close_frame(ctx.get());
}

TEST(BnCtx, MarkArrayGrowth)
{
    Ctx ctx(BN_CTX_create());
    // No numbers are taken from these frames, so only the array of frame marks has to grow, not
    // the pool.
    for (int i = 0; i < 33; i++)
        BN_CTX_start(ctx.get());
    EXPECT_EQ(ctx->frame_capacity, 48u);
    EXPECT_EQ(ctx->frame_depth, 33u);
    for (int i = 0; i < 33; i++)
        BN_CTX_close_frame(ctx.get());
    EXPECT_EQ(ctx->frame_depth, 0u);
}

// A failing allocation puts the context into its error state until the
// frame that saw the failure is closed.
TEST(BnCtx, ErrorStateAfterFailedGet)
{
    // Without the replaced allocator the failures below could not be forced, and the expectations
    // would not hold.
    if (!tsrn_test::alloc_hooks_installed())
        GTEST_SKIP() << "allocator could not be replaced";
    Ctx ctx(BN_CTX_create());
    BN_CTX_start(ctx.get());
    // Sixteen gets use up the first block exactly, so the seventeenth has to allocate.
    for (int i = 0; i < 16; i++)
        ASSERT_NE(BN_CTX_get(ctx.get()), nullptr);

    /* the next get needs a new item: make the allocator refuse it */
    ERR_clear_error();
    tsrn_test::alloc_fail_nth(0, true);
    EXPECT_EQ(BN_CTX_get(ctx.get()), nullptr);
    // The allocator works again from here on, so the next null comes from the context's error
    // state and not from a second failed allocation.
    tsrn_test::alloc_fail_off();
    EXPECT_EQ(last_bn_reason(), BN_R_TOO_MANY_TEMPORARY_VARIABLES);
    EXPECT_EQ(BN_CTX_get(ctx.get()), nullptr); /* still failing in this frame */
    BN_CTX_start(ctx.get());                   /* counted, not opened */
    EXPECT_EQ(ctx->error_depth, 1);
    EXPECT_EQ(BN_CTX_get(ctx.get()), nullptr);
    // The first close only takes back the counted start. The second closes the frame that saw the
    // failure and clears too_many with it.
    BN_CTX_close_frame(ctx.get());
    BN_CTX_close_frame(ctx.get());
    EXPECT_EQ(ctx->too_many, 0);
    EXPECT_EQ(ctx->used, 0u);
    BN_CTX_start(ctx.get());
    EXPECT_NE(BN_CTX_get(ctx.get()), nullptr);
    BN_CTX_close_frame(ctx.get());
}

// A mark array that cannot grow leaves a counted error frame.
TEST(BnCtx, ErrorStateAfterFailedStart)
{
    if (!tsrn_test::alloc_hooks_installed())
        GTEST_SKIP() << "allocator could not be replaced";
    Ctx ctx(BN_CTX_create());
    ERR_clear_error();
    tsrn_test::alloc_fail_nth(0, true);
    // Start returns no status, so the failure shows only in the error queue, in error_depth and in
    // the null from the next get.
    BN_CTX_start(ctx.get());
    tsrn_test::alloc_fail_off();
    EXPECT_EQ(last_bn_reason(), BN_R_TOO_MANY_TEMPORARY_VARIABLES);
    EXPECT_EQ(ctx->error_depth, 1);
    EXPECT_EQ(BN_CTX_get(ctx.get()), nullptr);
    // A start that failed still has to be paired with a close; that brings the context back to a
    // usable state.
    BN_CTX_close_frame(ctx.get());
    BN_CTX_start(ctx.get());
    EXPECT_NE(BN_CTX_get(ctx.get()), nullptr);
    BN_CTX_close_frame(ctx.get());
}

TEST(BnCtx, SecureAndFlagsAndNull)
{
    Ctx ctx(BN_CTX_create_secure());
    BN_CTX_start(ctx.get());
    BIGNUM *b = BN_CTX_get(ctx.get());
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(BN_query_flags(b, BN_FLAG_SECURE));
    // The number is part of the pool and is not a separate allocation, so it must not carry the
    // flag that marks it as one.
    EXPECT_FALSE(BN_query_flags(b, BN_FLAG_MALLOCED));
    ASSERT_TRUE(BN_assign_word(b, 3));
    // A flag set by one user must be gone when the same number is handed out again, or it would
    // change how the next user's operations run.
    BN_add_flags(b, BN_FLAG_CONSTTIME);
    BN_CTX_close_frame(ctx.get());
    BN_CTX_start(ctx.get());
    BIGNUM *again = BN_CTX_get(ctx.get());
    EXPECT_EQ(again, b);
    EXPECT_FALSE(BN_query_flags(again, BN_FLAG_CONSTTIME));
    EXPECT_TRUE(BN_test_zero(again));
    BN_CTX_close_frame(ctx.get());

    EXPECT_EQ(tsrn_bn_ctx_libctx(nullptr), nullptr);
    // Only the identity of this pointer matters: the bound context has to return the very address
    // it was given.
    TSRN_LIB_CTX *fake = reinterpret_cast<TSRN_LIB_CTX *>(ctx.get());
    Ctx bound(BN_CTX_create_in_libctx(fake));
    EXPECT_EQ(tsrn_bn_ctx_libctx(bound.get()), fake);
    BN_CTX_close_frame(nullptr);
    BN_CTX_release(nullptr);
}

} // namespace
