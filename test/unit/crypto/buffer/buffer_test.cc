// Byte buffer: growth arithmetic, limits, clearing variants, wiping on release
// and on growth of secure buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <tessarn/buffer.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>

#include "alloc_hooks.h"

namespace {

// Tracks released blocks (and optional allocation refusals) for the scope of
// a test; the buffer record itself is not secret, only data blocks count.
struct TrackScope {
    explicit TrackScope(size_t fail_above = SIZE_MAX)
    {
        tsrn_test::alloc_released_take();
        tsrn_test::alloc_max_request_reset();
        tsrn_test::alloc_fail_above(fail_above);
        tsrn_test::alloc_track(true);
    }
    ~TrackScope()
    {
        tsrn_test::alloc_track(false);
        tsrn_test::alloc_fail_off();
    }
    void collect()
    {
        for (const auto &r : tsrn_test::alloc_released_take()) {
            if (r.size == sizeof(BUF_MEM))
                continue;
            checked_++;
            dirty_ += r.zero ? 0 : 1;
        }
    }
    int dirty()
    {
        collect();
        return dirty_;
    }
    int checked()
    {
        collect();
        return checked_;
    }

private:
    int dirty_ = 0, checked_ = 0;
};

struct BufDeleter {
    void operator()(BUF_MEM *b) const { BUF_MEM_free(b); }
};
using BufPtr = std::unique_ptr<BUF_MEM, BufDeleter>;

bool all_zero(const char *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (p[i] != 0)
            return false;
    return true;
}

}  // namespace

TEST(BufMem, NewIsEmpty)
{
    BufPtr b(BUF_MEM_new());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->length, 0u);
    EXPECT_EQ(b->data, nullptr);
    EXPECT_EQ(b->max, 0u);
    EXPECT_EQ(b->flags, 0u);
    BufPtr s(BUF_MEM_new_ex(BUF_MEM_FLAG_SECURE));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags, (uint32_t)BUF_MEM_FLAG_SECURE);
    BUF_MEM_free(nullptr);
}

TEST(BufMem, GrowthArithmetic)
{
    struct Case {
        size_t n, max;
    } cases[] = {{1, 4}, {2, 4}, {3, 8}, {10, 16}, {255, 344}, {1000, 1336}};
    for (const auto &c : cases) {
        for (auto grow : {BUF_MEM_grow, BUF_MEM_grow_clean}) {
            for (uint32_t flags : {0u, (uint32_t)BUF_MEM_FLAG_SECURE}) {
                BufPtr b(BUF_MEM_new_ex(flags));
                ASSERT_EQ(grow(b.get(), c.n), c.n);
                EXPECT_EQ(b->length, c.n);
                EXPECT_EQ(b->max, c.max) << c.n;
                EXPECT_TRUE(all_zero(b->data, c.n));
            }
        }
    }
}

TEST(BufMem, GrowWithinAllocationZeroesNewBytes)
{
    BufPtr b(BUF_MEM_new());
    ASSERT_EQ(BUF_MEM_grow(b.get(), 10), 10u);
    char *data = b->data;
    memset(b->data, 0x5A, 10);
    ASSERT_EQ(BUF_MEM_grow(b.get(), 4), 4u);   // shrink: old bytes stay
    EXPECT_EQ(memcmp(b->data + 4, "\x5A\x5A\x5A\x5A\x5A\x5A", 6), 0);
    ASSERT_EQ(BUF_MEM_grow(b.get(), 16), 16u); // within max: exposes zeros
    EXPECT_EQ(b->data, data);
    EXPECT_TRUE(all_zero(b->data + 4, 12));
    EXPECT_EQ(memcmp(b->data, "\x5A\x5A\x5A\x5A", 4), 0);
}

TEST(BufMem, CleanShrinkZeroes)
{
    BufPtr b(BUF_MEM_new());
    ASSERT_EQ(BUF_MEM_grow_clean(b.get(), 10), 10u);
    memset(b->data, 0x5A, 10);
    ASSERT_EQ(BUF_MEM_grow_clean(b.get(), 4), 4u);
    EXPECT_TRUE(all_zero(b->data + 4, 6));
    ASSERT_EQ(BUF_MEM_grow_clean(b.get(), 10), 10u);
    EXPECT_TRUE(all_zero(b->data + 4, 6));
    // Growing past the allocation keeps the used bytes.
    ASSERT_EQ(BUF_MEM_grow_clean(b.get(), 1000), 1000u);
    EXPECT_EQ(memcmp(b->data, "\x5A\x5A\x5A\x5A", 4), 0);
    EXPECT_TRUE(all_zero(b->data + 4, 996));
}

TEST(BufMem, SizeLimit)
{
    for (auto grow : {BUF_MEM_grow, BUF_MEM_grow_clean}) {
        ERR_clear_error();
        BufPtr b(BUF_MEM_new());
        ASSERT_EQ(grow(b.get(), 5), 5u);
        char *data = b->data;
        EXPECT_EQ(grow(b.get(), BUF_MEM_MAX_LENGTH + 1), 0u);
        unsigned long e = ERR_get_error();
        EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_BUF);
        EXPECT_EQ(ERR_GET_REASON(e), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
        EXPECT_EQ(b->length, 5u);
        EXPECT_EQ(b->data, data);
        EXPECT_EQ(grow(b.get(), SIZE_MAX), 0u);
        EXPECT_NE(ERR_get_error(), 0u);
    }
}

// The largest allowed length is accepted and asks for 2147483644 bytes. The
// hooks refuse the request, which also shows that a failed allocation leaves
// the buffer as it was.
TEST(BufMem, LargestLengthAndAllocationFailure)
{
    if (!tsrn_test::alloc_hooks_installed())
        GTEST_SKIP() << "allocation hooks could not be installed";
    for (auto grow : {BUF_MEM_grow, BUF_MEM_grow_clean}) {
        for (uint32_t flags : {0u, (uint32_t)BUF_MEM_FLAG_SECURE}) {
            BufPtr b(BUF_MEM_new_ex(flags));
            ASSERT_EQ(grow(b.get(), 7), 7u);
            memcpy(b->data, "abcdefg", 7);
            char *data = b->data;
            ERR_clear_error();
            {
                TrackScope scope(1u << 30);
                EXPECT_EQ(grow(b.get(), BUF_MEM_MAX_LENGTH), 0u);
                EXPECT_EQ(tsrn_test::alloc_max_request(), (size_t)2147483644u);
            }
            unsigned long e = ERR_get_error();
            EXPECT_EQ(ERR_GET_REASON(e), ERR_GET_REASON(ERR_R_MALLOC_FAILURE));
            EXPECT_EQ(b->data, data);
            EXPECT_EQ(b->length, 7u);
            EXPECT_EQ(b->max, 12u);
            EXPECT_EQ(memcmp(b->data, "abcdefg", 7), 0);
        }
    }
}

// Every block released by a buffer holds only zeros when it is freed: on
// BUF_MEM_free, on moves of a secure buffer (also after a shrink that kept old
// bytes beyond the length) and on moves made by the clean variant.
TEST(BufMem, ReleasedBlocksAreWiped)
{
    if (!tsrn_test::alloc_hooks_installed())
        GTEST_SKIP() << "allocation hooks could not be installed";
    if (CRYPTO_secure_malloc_initialized())
        GTEST_SKIP() << "secure arena active: its blocks bypass the hooks";
    struct Case {
        uint32_t flags;
        size_t (*grow)(BUF_MEM *, size_t);
        int expected_moves; // blocks released by growth
    } cases[] = {
        {BUF_MEM_FLAG_SECURE, BUF_MEM_grow, 2},
        {BUF_MEM_FLAG_SECURE, BUF_MEM_grow_clean, 2},
        {0, BUF_MEM_grow_clean, 2},
    };
    for (const auto &c : cases) {
        TrackScope scope;
        BUF_MEM *b = BUF_MEM_new_ex(c.flags);
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(c.grow(b, 30), 30u);
        memset(b->data, 0xA5, 30);
        // A plain shrink leaves the secret bytes between length and max.
        ASSERT_EQ(BUF_MEM_grow(b, 3), 3u);
        ASSERT_EQ(c.grow(b, 100), 100u);
        EXPECT_EQ(memcmp(b->data, "\xA5\xA5\xA5", 3), 0);
        memset(b->data, 0xA5, 100);
        ASSERT_EQ(c.grow(b, 1000), 1000u);
        memset(b->data, 0xA5, 1000);
        BUF_MEM_free(b);
        EXPECT_EQ(scope.dirty(), 0) << "flags " << c.flags;
        // The moved blocks and the last block were checked.
        EXPECT_EQ(scope.checked(), c.expected_moves + 1);
    }
}

TEST(BufMem, ReverseBytes)
{
    unsigned char buf[5] = {1, 2, 3, 4, 5};
    BUF_reverse_bytes(buf, nullptr, 5);
    EXPECT_EQ(memcmp(buf, "\5\4\3\2\1", 5), 0);
    BUF_reverse_bytes(buf, nullptr, 0);
    EXPECT_EQ(memcmp(buf, "\5\4\3\2\1", 5), 0);
    unsigned char even[4] = {1, 2, 3, 4};
    BUF_reverse_bytes(even, nullptr, 4);
    EXPECT_EQ(memcmp(even, "\4\3\2\1", 4), 0);
    unsigned char out[6] = {9, 9, 9, 9, 9, 9};
    const unsigned char in[5] = {1, 2, 3, 4, 5};
    BUF_reverse_bytes(out, in, 5);
    EXPECT_EQ(memcmp(out, "\5\4\3\2\1\x09", 6), 0);
    BUF_reverse_bytes(out, in, 0);
    EXPECT_EQ(out[0], 5);
}
