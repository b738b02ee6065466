// Application extra data on BIOs: slots, and the new/free callbacks of an
// index run when BIOs are made and released (also through BIO_free_all and
// for BIOs of another library context).
#include <gtest/gtest.h>

#include <vector>

#include "internal/bio.h"
#include "tessarn/bio.h"
#include "tessarn/libctx.h"

namespace {

struct Seen {
    std::vector<void *> created;
    std::vector<std::pair<void *, void *>> freed;  // (BIO, value)
};
Seen g_seen;

void on_new(void *parent, void *, CRYPTO_EX_DATA *, int, long, void *)
{
    g_seen.created.push_back(parent);
}

void on_free(void *parent, void *ptr, CRYPTO_EX_DATA *, int, long, void *)
{
    g_seen.freed.push_back({parent, ptr});
}

TEST(BioExData, SlotsAndCallbacks)
{
    g_seen = Seen();
    int plain = BIO_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    int watched = BIO_get_ex_new_index(7, nullptr, on_new, nullptr, on_free);
    ASSERT_GT(plain, 0);
    ASSERT_GT(watched, plain);

    BIO *a = BIO_new(BIO_s_mem());
    BIO *b = BIO_new(BIO_s_null());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_seen.created, (std::vector<void *>{a, b}));

    EXPECT_EQ(BIO_get_ex_data(a, plain), nullptr);
    int x = 1, y = 2;
    ASSERT_EQ(BIO_set_ex_data(a, plain, &x), 1);
    ASSERT_EQ(BIO_set_ex_data(a, watched, &y), 1);
    ASSERT_EQ(BIO_set_ex_data(b, watched, &x), 1);
    EXPECT_EQ(BIO_get_ex_data(a, plain), &x);
    EXPECT_EQ(BIO_get_ex_data(a, watched), &y);
    EXPECT_EQ(BIO_get_ex_data(b, plain), nullptr);
    EXPECT_EQ(BIO_get_ex_data(b, watched), &x);
    EXPECT_EQ(BIO_get_ex_data(a, watched + 100), nullptr);
    EXPECT_EQ(BIO_set_ex_data(a, -1, &x), 0);

    // A shared BIO keeps its data until the last reference goes.
    ASSERT_EQ(BIO_up_ref(a), 1);
    EXPECT_EQ(BIO_free(a), 1);
    EXPECT_TRUE(g_seen.freed.empty());
    BIO_push(a, b);
    BIO_free_all(a);
    ASSERT_EQ(g_seen.freed.size(), 2U);
    EXPECT_EQ(g_seen.freed[0], std::make_pair((void *)a, (void *)&y));
    EXPECT_EQ(g_seen.freed[1], std::make_pair((void *)b, (void *)&x));
    CRYPTO_free_ex_index(CRYPTO_EX_INDEX_BIO, watched);
}

// Indices have no context, so their callbacks reach BIOs of any context.
TEST(BioExData, BioOfAnotherLibraryContext)
{
    g_seen = Seen();
    int idx = BIO_get_ex_new_index(0, nullptr, on_new, nullptr, on_free);
    ASSERT_GT(idx, 0);
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    BIO *b = BIO_new_ex(ctx, BIO_s_mem());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_seen.created, (std::vector<void *>{b}));
    int v = 3;
    ASSERT_EQ(BIO_set_ex_data(b, idx, &v), 1);
    EXPECT_EQ(BIO_get_ex_data(b, idx), &v);
    EXPECT_EQ(BIO_free(b), 1);
    ASSERT_EQ(g_seen.freed.size(), 1U);
    EXPECT_EQ(g_seen.freed[0], std::make_pair((void *)b, (void *)&v));
    TSRN_LIB_CTX_free(ctx);
    CRYPTO_free_ex_index(CRYPTO_EX_INDEX_BIO, idx);
}

}  // namespace
