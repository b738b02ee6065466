// Allocator hooks can be replaced only before the first default-path
// allocation; this binary makes no allocation through the library before
// the test runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

int malloc_calls = 0, free_calls = 0;
bool fail_next = false;

void *counting_malloc(size_t n, const char *, int)
{
    malloc_calls++;
    if (fail_next) {
        fail_next = false;
        return nullptr;
    }
    return malloc(n);
}
void *counting_realloc(void *p, size_t n, const char *, int)
{
    return realloc(p, n);
}
void counting_free(void *p, const char *, int)
{
    free_calls++;
    free(p);
}

}  // namespace

// Death tests run first and in a fresh process, so this allocation is the
// first one the library makes there: the base initialisation step's own.
TEST(MemHooksDeathTest, RefusedFirstAllocationFailsInitialisationWithoutHanging)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(10);  // a hang would otherwise stall the suite
            if (CRYPTO_set_mem_functions([](size_t, const char *, int) -> void * { return nullptr; },
                                         nullptr, nullptr) != 1)
                exit(2);
            int r = TESSARN_init_crypto(TESSARN_INIT_BASE, nullptr);
            ERR_raise(ERR_LIB_BN, 100);  // no error queue: a no-op
            exit(r == 0 && ERR_peek_error() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MemHooks, ReplaceableUntilFirstDefaultAllocation)
{
    // A zero-size default allocation does not lock the hooks.
    EXPECT_EQ(CRYPTO_malloc(0, __FILE__, __LINE__), nullptr);

    ASSERT_EQ(CRYPTO_set_mem_functions(counting_malloc, nullptr, counting_free), 1);
    CRYPTO_malloc_fn m;
    CRYPTO_realloc_fn r;
    CRYPTO_free_fn f;
    CRYPTO_get_alloc_hooks(&m, &r, &f);
    EXPECT_EQ(m, counting_malloc);
    EXPECT_EQ(r, CRYPTO_realloc);  // NULL kept the old hook
    EXPECT_EQ(f, counting_free);

    void *p = CRYPTO_malloc(16, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(malloc_calls, 1);
    CRYPTO_free(p, __FILE__, __LINE__);
    EXPECT_GE(free_calls, 1);

    // A failing hook records exactly one "malloc failure" with the caller's
    // file and line. Create the error queue first so that its own
    // allocations are not the ones that fail.
    ERR_clear_error();
    fail_next = true;
    EXPECT_EQ(CRYPTO_malloc(16, "alloc_site.c", 42), nullptr);
    const char *file = nullptr;
    int line = 0;
    unsigned long e = ERR_get_error_all(&file, &line, nullptr, nullptr, nullptr);
    EXPECT_EQ(e, 0x078C0100UL);
    EXPECT_STREQ(file, "alloc_site.c");
    EXPECT_EQ(line, 42);
    EXPECT_EQ(ERR_get_error(), 0UL);

    // Custom allocations do not lock the hooks: swap back to the defaults.
    ASSERT_EQ(CRYPTO_set_mem_functions(CRYPTO_malloc, CRYPTO_realloc, CRYPTO_free), 1);
    ERR_clear_error();
    // The first default-path allocation locks them for good.
    p = CRYPTO_malloc(1, __FILE__, __LINE__);
    ASSERT_NE(p, nullptr);
    CRYPTO_free(p, __FILE__, __LINE__);
    EXPECT_EQ(CRYPTO_set_mem_functions(counting_malloc, counting_realloc, counting_free), 0);
    CRYPTO_get_alloc_hooks(&m, nullptr, nullptr);
    EXPECT_EQ(m, CRYPTO_malloc);
}
