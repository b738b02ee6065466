// Compression contexts over a caller-supplied method, and the empty
// per-context compression list.
#include <gtest/gtest.h>

#include <cstring>

#include "tessarn/comp.h"
#include "tessarn/libctx.h"

namespace {

// Runs a compression context over method tables built from the local callbacks, to see which calls
// reach the method and what the context adds on top. The init callback stores the address of the
// shared counters in ctx->data, finish checks that same pointer, and each bumps its count. The
// counters are global, so a test that reads them resets them before it creates its context.
struct Counters {
    int inits = 0, finishes = 0;
} counters;

int init_ok(COMP_CTX *ctx)
{
    counters.inits++;
    ctx->data = &counters;
    return 1;
}

int init_fails(COMP_CTX *)
{
    counters.inits++;
    return 0;
}

void finish(COMP_CTX *ctx)
{
    EXPECT_EQ(ctx->data, &counters);
    counters.finishes++;
}

// "Compresses" by keeping every second byte; refuses a too-small output.
int halve(COMP_CTX *, unsigned char *out, unsigned int olen, unsigned char *in, unsigned int ilen)
{
    unsigned int n = ilen / 2;
    if (n > olen)
        return -1;
    for (unsigned int i = 0; i < n; i++)
        out[i] = in[2 * i];
    return (int)n;
}

int nothing(COMP_CTX *, unsigned char *, unsigned int, unsigned char *, unsigned int)
{
    return 0;
}

TEST(CompTest, ContextCountsSuccessfulBlocks)
{
    COMP_METHOD m{1, "halve", init_ok, finish, halve, nothing};
    counters = {};
    COMP_CTX *ctx = COMP_CTX_new(&m);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(counters.inits, 1);
    EXPECT_EQ(COMP_CTX_get_method(ctx), &m);
    EXPECT_EQ(COMP_get_type(&m), 1);
    EXPECT_STREQ(COMP_get_name(&m), "halve");

    unsigned char in[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, out[8];
    EXPECT_EQ(COMP_compress_block(ctx, out, sizeof(out), in, sizeof(in)), 5);
    // Compared by length because the expected bytes start with a zero, which would end a C string;
    // \10 is octal for 8.
    EXPECT_EQ(0, memcmp(out, "\0\2\4\6\10", 5));
    EXPECT_EQ(COMP_compress_block(ctx, out, 2, in, sizeof(in)), -1);  // no count
    // Still the totals of the first call, 10 bytes in and 5 out: the refused second block changed
    // neither field.
    EXPECT_EQ(ctx->compress_in, 10u);
    EXPECT_EQ(ctx->compress_out, 5u);

    EXPECT_EQ(COMP_expand_block(ctx, out, sizeof(out), in, 4), 0);  // 0 is not counted
    EXPECT_EQ(ctx->expand_in, 0u);
    EXPECT_EQ(ctx->expand_out, 0u);
    COMP_CTX_free(ctx);
    EXPECT_EQ(counters.finishes, 1);
}

TEST(CompTest, MissingPartsOfAMethod)
{
    EXPECT_EQ(COMP_CTX_new(nullptr), nullptr);
    COMP_CTX_free(nullptr);

    counters = {};
    COMP_METHOD failing{2, "failing", init_fails, finish, nullptr, nullptr};
    // Creation returns null when init returns 0, and finish must not run for a context that never
    // came into being.
    EXPECT_EQ(COMP_CTX_new(&failing), nullptr);
    EXPECT_EQ(counters.inits, 1);
    EXPECT_EQ(counters.finishes, 0);

    // Init and finish are optional, but a missing compress or expand callback makes the block call
    // return -1.
    COMP_METHOD bare{3, "bare", nullptr, nullptr, nullptr, nullptr};
    COMP_CTX *ctx = COMP_CTX_new(&bare);
    ASSERT_NE(ctx, nullptr);
    unsigned char buf[4] = {};
    EXPECT_EQ(COMP_compress_block(ctx, buf, 4, buf, 4), -1);
    EXPECT_EQ(COMP_expand_block(ctx, buf, 4, buf, 4), -1);
    COMP_CTX_free(ctx);
}

TEST(CompTest, EveryContextHasAnEmptyList)
{
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    // The null context must yield a list as well, so both go through the same checks.
    for (TSRN_LIB_CTX *c : {ctx, static_cast<TSRN_LIB_CTX *>(nullptr)}) {
        auto **list =
            static_cast<STACK_OF(SSL_COMP) **>(TSRN_LIB_CTX_get_data(c, TSRN_LIB_CTX_COMP_METHODS));
        ASSERT_NE(list, nullptr);
        ASSERT_NE(*list, nullptr);
        EXPECT_EQ(sk_SSL_COMP_num(*list), 0);
    }
    TSRN_LIB_CTX_free(ctx);
}

}  // namespace
