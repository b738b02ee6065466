// Allocation front end: clearing, overflow-checked and aligned forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tessarn/crypto.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"

// Pins down what the allocation calls return, and what they leave in the error queue, at the edges
// of their input: zero sizes, overflowing products, refused alignments and null pointers. Tests
// that inspect the queue clear it first, so that an older entry cannot be mistaken for their own.
// A zero-size request gives null without an error, whereas a refused size or alignment gives null
// and queues a reason.
TEST(Mem, ReallocEdgeCases)
{
    ERR_clear_error();
    void *p = CRYPTO_realloc(nullptr, 8, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    // Size 0 counts as a release: null is the expected success here, and p must not be used or
    // freed again.
    EXPECT_EQ(CRYPTO_realloc(p, 0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0UL);
    EXPECT_EQ(CRYPTO_malloc(0, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0UL);
}

TEST(Mem, ClearReallocShrinksInPlaceAndWipesTail)
{
    auto *p = static_cast<unsigned char *>(CRYPTO_malloc(10, __FILE__, __LINE__));
    ASSERT_NE(p, nullptr);
    memset(p, 0xAB, 10);
    auto *q = static_cast<unsigned char *>(CRYPTO_clear_realloc(p, 10, 4, __FILE__, __LINE__));
    // Because the address is unchanged, bytes 4 to 9 still lie in the original 10-byte block and
    // can be read to check the wipe.
    ASSERT_EQ(q, p);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(q[i], 0xAB);
    for (int i = 4; i < 10; i++)
        EXPECT_EQ(q[i], 0);
    // Equal sizes move to a fresh block with the contents.
    auto *r = static_cast<unsigned char *>(CRYPTO_clear_realloc(q, 4, 4, __FILE__, __LINE__));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(memcmp(r, "\xAB\xAB\xAB\xAB", 4), 0);
    EXPECT_EQ(CRYPTO_clear_realloc(r, 4, 0, __FILE__, __LINE__), nullptr);
}

TEST(Mem, ArrayFormsRefuseOverflow)
{
    // With a 64-bit size_t this is 2^63, and doubling it wraps to 0. An unchecked product would
    // look like a harmless zero-size request.
    const size_t half_plus_one = SIZE_MAX / 2 + 1;
    struct {
        const char *name;
        void *(*fn)(size_t, size_t, const char *, int);
    } forms[] = {
        {"malloc_n", CRYPTO_malloc_n},
        {"zalloc_n", CRYPTO_zalloc_n},
        {"secure_malloc_n", CRYPTO_secure_malloc_n},
        {"secure_zalloc_n", CRYPTO_secure_zalloc_n},
    };
    for (auto &f : forms) {
        SCOPED_TRACE(f.name);
        ERR_clear_error();
        EXPECT_EQ(f.fn(half_plus_one, 2, "site.c", 7), nullptr);
        // Taking the entry off the queue leaves it empty, so the peek after the silent call can
        // prove that nothing was added.
        unsigned long e = ERR_get_error();
        EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_CRYPTO);
        EXPECT_EQ(ERR_GET_REASON(e), CRYPTO_R_INTEGER_OVERFLOW);
        // Without file and line the failure is silent.
        EXPECT_EQ(f.fn(half_plus_one, 2, nullptr, 0), nullptr);
        EXPECT_EQ(ERR_peek_error(), 0UL);
    }
    ERR_clear_error();
    EXPECT_EQ(CRYPTO_realloc_n(nullptr, half_plus_one, 2, "site.c", 7), nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), CRYPTO_R_INTEGER_OVERFLOW);
    // A non-null dummy shows that the failing call itself resets freeptr; it is never
    // dereferenced.
    void *freeptr = reinterpret_cast<void *>(1);
    EXPECT_EQ(CRYPTO_malloc_aligned_n(half_plus_one, 2, 16, &freeptr, "site.c", 7), nullptr);
    EXPECT_EQ(freeptr, nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), CRYPTO_R_INTEGER_OVERFLOW);
    // A zero element size never overflows.
    void *z = CRYPTO_zalloc_n(half_plus_one, 0, __FILE__, __LINE__);
    EXPECT_EQ(z, nullptr);
    EXPECT_EQ(ERR_peek_error(), 0UL);
}

TEST(Mem, AlignedAllocation)
{
    // 0 and 3 are not powers of two; 131072 is one, but it exceeds 65536, the largest alignment
    // accepted below.
    for (size_t bad : {size_t{0}, size_t{3}, size_t{131072}}) {
        SCOPED_TRACE(bad);
        ERR_clear_error();
        void *freeptr = reinterpret_cast<void *>(1);
        EXPECT_EQ(CRYPTO_malloc_aligned(32, bad, &freeptr, "site.c", 1), nullptr);
        EXPECT_EQ(freeptr, nullptr);
        EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), ERR_R_PASSED_INVALID_ARGUMENT);
    }
    for (size_t good : {size_t{1}, size_t{64}, size_t{4096}, size_t{65536}}) {
        void *freeptr = nullptr;
        void *p = CRYPTO_malloc_aligned(100, good, &freeptr, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % good, 0u);
        memset(p, 0x5A, 100);
        // Release goes through freeptr, because p may have been moved up inside the block to reach
        // its alignment.
        CRYPTO_free(freeptr, __FILE__, __LINE__);
    }
    ERR_clear_error();
    void *freeptr = nullptr;
    // No multiplication is involved: more than 8 extra bytes for alignment already pass SIZE_MAX.
    EXPECT_EQ(CRYPTO_malloc_aligned(SIZE_MAX - 8, 16, &freeptr, "site.c", 1), nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), CRYPTO_R_INTEGER_OVERFLOW);
}

TEST(Mem, DupHelpers)
{
    char *s = CRYPTO_strdup("tessarn", __FILE__, __LINE__);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "tessarn");
    CRYPTO_free(s, __FILE__, __LINE__);
    s = CRYPTO_strndup("tessarn", 4, __FILE__, __LINE__);
    EXPECT_STREQ(s, "tess");
    CRYPTO_free(s, __FILE__, __LINE__);
    EXPECT_EQ(CRYPTO_strdup(nullptr, __FILE__, __LINE__), nullptr);
    void *d = CRYPTO_memdup("\x01\x02\x03", 3, __FILE__, __LINE__);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(memcmp(d, "\x01\x02\x03", 3), 0);
    CRYPTO_clear_free(d, 3, __FILE__, __LINE__);
    // A null pointer with a nonzero length must be ignored, not wiped.
    CRYPTO_clear_free(nullptr, 3, __FILE__, __LINE__);
}
