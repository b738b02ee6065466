// Byte buffer: growth arithmetic, limits, clearing variants, wiping on release
// and on growth of secure buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <tessarn/buffer.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>

namespace {

// Allocation hooks installed before the library allocates anything. They pass
// through to the C allocator, remember block sizes, can refuse large
// requests, and check that tracked blocks are all zero when they are freed.
struct HookState {
    std::mutex mu;
    std::unordered_map<uintptr_t, size_t> sizes;
    bool track = false;
    size_t fail_above = SIZE_MAX;
    size_t max_request = 0;
    int dirty_frees = 0;
    int checked_frees = 0;
} hooks;

void *hook_malloc(size_t n, const char *, int)
{
    std::lock_guard<std::mutex> g(hooks.mu);
    hooks.max_request = std::max(hooks.max_request, n);
    if (n == 0 || n > hooks.fail_above)
        return nullptr;
    void *p = malloc(n);
    if (p != nullptr)
        hooks.sizes[reinterpret_cast<uintptr_t>(p)] = n;
    return p;
}

void *hook_realloc(void *p, size_t n, const char *, int)
{
    std::lock_guard<std::mutex> g(hooks.mu);
    hooks.max_request = std::max(hooks.max_request, n);
    if (n > hooks.fail_above)
        return nullptr;
    uintptr_t old = reinterpret_cast<uintptr_t>(p);
    void *q = realloc(p, n);
    if (q != nullptr) {
        hooks.sizes.erase(old);
        hooks.sizes[reinterpret_cast<uintptr_t>(q)] = n;
    }
    return q;
}

void hook_free(void *p, const char *, int)
{
    std::lock_guard<std::mutex> g(hooks.mu);
    auto it = hooks.sizes.find(reinterpret_cast<uintptr_t>(p));
    if (it != hooks.sizes.end()) {
        // The buffer record itself is not secret; only data blocks are checked.
        if (hooks.track && it->second != sizeof(BUF_MEM)) {
            const unsigned char *b = static_cast<const unsigned char *>(p);
            bool zero = true;
            for (size_t i = 0; i < it->second; i++)
                zero = zero && b[i] == 0;
            hooks.checked_frees++;
            if (!zero)
                hooks.dirty_frees++;
        }
        hooks.sizes.erase(it);
    }
    free(p);
}

const bool hooks_installed = CRYPTO_set_mem_functions(hook_malloc, hook_realloc, hook_free) != 0;

// Tracks frees (and optional allocation refusals) for the scope of a test.
struct TrackScope {
    explicit TrackScope(size_t fail_above = SIZE_MAX)
    {
        std::lock_guard<std::mutex> g(hooks.mu);
        hooks.track = true;
        hooks.fail_above = fail_above;
        hooks.dirty_frees = hooks.checked_frees = 0;
        hooks.max_request = 0;
    }
    ~TrackScope()
    {
        std::lock_guard<std::mutex> g(hooks.mu);
        hooks.track = false;
        hooks.fail_above = SIZE_MAX;
    }
    int dirty()
    {
        std::lock_guard<std::mutex> g(hooks.mu);
        return hooks.dirty_frees;
    }
    int checked()
    {
        std::lock_guard<std::mutex> g(hooks.mu);
        return hooks.checked_frees;
    }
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
    if (!hooks_installed)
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
                EXPECT_EQ(hooks.max_request, (size_t)2147483644u);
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
    if (!hooks_installed)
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
