// The entropy pool: sizes, growth, appends, reservations, additional input
// and the operating-system fill.
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "crypto/rand_pool.h"
#include "rand_test_util.h"
#include "tessarn/crypto.h"
#include "tessarn/randerr.h"

namespace {

using rand_test::Bytes;
using rand_test::has_error;

// Lets unique_ptr release a pool through its own destroy function, so a test that stops at a
// failed ASSERT still frees it.
struct PoolDeleter {
    void operator()(RAND_ENTROPY_POOL *p) const { tsrn_rand_pool_destroy(p); }
};
using PoolPtr = std::unique_ptr<RAND_ENTROPY_POOL, PoolDeleter>;

TEST(RandPool, CreationLimits)
{
    PoolPtr big(tsrn_rand_pool_create(256, 0, 0, 100000));
    ASSERT_TRUE(big);
    // The requested maximum of 100000 is cut to the upper limit of 12288.
    EXPECT_EQ(big->max_len, 12288u);
    EXPECT_EQ(big->alloc_len, 48u);
    PoolPtr sec(tsrn_rand_pool_create(256, 1, 0, 100));
    ASSERT_TRUE(sec);
    // A secure pool starts with a smaller allocation, 16 bytes instead of 48.
    EXPECT_EQ(sec->alloc_len, 16u);
    PoolPtr small(tsrn_rand_pool_create(0, 0, 40, 20));
    ASSERT_TRUE(small);
    // The first allocation never exceeds max_len: 20 wins here even over the minimum length of 40.
    EXPECT_EQ(small->alloc_len, 20u);
}

TEST(RandPool, BytesNeeded)
{
    PoolPtr p(tsrn_rand_pool_create(256, 0, 0, 1000));
    // 256 bits at 8 bits per byte are 32 bytes; an entropy factor of 2 doubles that to 64.
    EXPECT_EQ(tsrn_rand_pool_bytes_needed(p.get(), 1), 32u);
    EXPECT_EQ(tsrn_rand_pool_bytes_needed(p.get(), 2), 64u);
    PoolPtr q(tsrn_rand_pool_create(256, 0, 48, 1000));
    // The 32 bytes needed for entropy are raised to the minimum length of 48.
    EXPECT_EQ(tsrn_rand_pool_bytes_needed(q.get(), 1), 48u);

    ERR_clear_error();
    EXPECT_EQ(tsrn_rand_pool_bytes_needed(p.get(), 0), 0u);
    EXPECT_TRUE(has_error(ERR_LIB_RAND, RAND_R_ARGUMENT_OUT_OF_RANGE));
    // 32 bytes are needed but only 16 can ever fit, so the result is 0 with an overflow error.
    PoolPtr tight(tsrn_rand_pool_create(256, 0, 0, 16));
    EXPECT_EQ(tsrn_rand_pool_bytes_needed(tight.get(), 1), 0u);
    EXPECT_TRUE(has_error(ERR_LIB_RAND, RAND_R_RANDOM_POOL_OVERFLOW));
}

TEST(RandPool, AppendGrowsAndCountsEntropy)
{
    PoolPtr p(tsrn_rand_pool_create(256, 0, 0, 4096));
    Bytes data(1000);
    // The pattern repeats only every 256 bytes, so none of the ten 100-byte pieces equals another
    // and a misplaced one would show.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 7);
    // Appends far beyond the first allocation keep everything in order.
    for (size_t off = 0; off < data.size(); off += 100)
        ASSERT_EQ(tsrn_rand_pool_add(p.get(), data.data() + off, 100, 10), 1);
    EXPECT_EQ(tsrn_rand_pool_size(p.get()), 1000u);
    EXPECT_EQ(0, memcmp(tsrn_rand_pool_data(p.get()), data.data(), 1000));
    EXPECT_EQ(p->entropy, 100u);
    EXPECT_EQ(tsrn_rand_pool_entropy_ready(p.get()), 0u);  // 100 < 256 bits
    ASSERT_EQ(tsrn_rand_pool_add(p.get(), data.data(), 10, 200), 1);
    // 100 + 200 = 300 passes the 256 requested, and the full tally is returned, not the request.
    EXPECT_EQ(tsrn_rand_pool_entropy_ready(p.get()), 300u);

    // An empty append changes nothing; one beyond max_len is refused.
    ASSERT_EQ(tsrn_rand_pool_add(p.get(), data.data(), 0, 0), 1);
    EXPECT_EQ(tsrn_rand_pool_size(p.get()), 1010u);
    Bytes huge(4096);
    ERR_clear_error();
    // 4096 bytes alone would fit, but 1010 are already used: the check is against the space left.
    EXPECT_EQ(tsrn_rand_pool_add(p.get(), huge.data(), huge.size(), 0), 0);
    EXPECT_TRUE(has_error(ERR_LIB_RAND, RAND_R_ENTROPY_INPUT_TOO_LONG));
}

TEST(RandPool, MinLengthGatesEntropy)
{
    PoolPtr p(tsrn_rand_pool_create(8, 0, 32, 64));
    unsigned char b[16] = {0};
    ASSERT_EQ(tsrn_rand_pool_add(p.get(), b, 16, 128), 1);
    // 128 bits exceed the 8 requested, yet 16 bytes are short of the minimum 32, so nothing is
    // reported. The next 16 bytes add length without entropy and open the gate.
    EXPECT_EQ(tsrn_rand_pool_entropy_ready(p.get()), 0u);
    ASSERT_EQ(tsrn_rand_pool_add(p.get(), b, 16, 0), 1);
    EXPECT_EQ(tsrn_rand_pool_entropy_ready(p.get()), 128u);
}

TEST(RandPool, ReserveAndCommit)
{
    PoolPtr p(tsrn_rand_pool_create(0, 1, 0, 64));
    ERR_clear_error();
    // A reservation of zero bytes gives null without raising an error, so null alone does not
    // prove a failure.
    EXPECT_EQ(tsrn_rand_pool_add_begin(p.get(), 0), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);
    // 40 bytes exceed the 16 a secure pool starts with, so the buffer must grow before the pointer
    // is handed out.
    unsigned char *w = tsrn_rand_pool_add_begin(p.get(), 40);
    ASSERT_NE(w, nullptr);
    // Space handed out must be committed, not appended from itself.
    EXPECT_EQ(tsrn_rand_pool_add(p.get(), w, 40, 0), 0);
    memset(w, 0xab, 40);
    EXPECT_EQ(tsrn_rand_pool_add_end(p.get(), 40, 320), 1);
    EXPECT_EQ(tsrn_rand_pool_size(p.get()), 40u);
    // 40 + 25 = 65, one byte over the maximum of 64.
    EXPECT_EQ(tsrn_rand_pool_add_begin(p.get(), 25), nullptr);
    // With 40 bytes in use, less than alloc_len remains, so committing that much must fail.
    EXPECT_EQ(tsrn_rand_pool_add_end(p.get(), p->alloc_len, 0), 0);
    EXPECT_TRUE(has_error(ERR_LIB_RAND, RAND_R_RANDOM_POOL_OVERFLOW));
}

TEST(RandPool, AdditionalInputWrapsAround)
{
    PoolPtr p(tsrn_rand_pool_create(0, 0, 0, 64));
    const unsigned char base[2] = {0x00, 0xff};
    ASSERT_EQ(tsrn_rand_pool_add(p.get(), base, 2, 0), 1);
    const unsigned char adin[5] = {0x01, 0x02, 0x04, 0x08, 0x10};
    // Input byte i is XORed into pool byte i mod 2: bytes 0, 2 and 4 reach d[0], giving 0x15, and
    // bytes 1 and 3 reach d[1], giving 0xf5. Length and entropy tally stay as they were.
    ASSERT_EQ(tsrn_rand_pool_adin_mix_in(p.get(), adin, 5), 1);
    const unsigned char *d = tsrn_rand_pool_data(p.get());
    EXPECT_EQ(d[0], 0x01 ^ 0x04 ^ 0x10);
    EXPECT_EQ(d[1], 0xff ^ 0x02 ^ 0x08);
    EXPECT_EQ(p->entropy, 0u);

    PoolPtr empty(tsrn_rand_pool_create(0, 0, 0, 64));
    // Null input means nothing to mix and succeeds even on an empty pool; real input needs pool
    // bytes to be mixed into.
    EXPECT_EQ(tsrn_rand_pool_adin_mix_in(empty.get(), nullptr, 5), 1);
    ERR_clear_error();
    EXPECT_EQ(tsrn_rand_pool_adin_mix_in(empty.get(), adin, 5), 0);
    EXPECT_TRUE(has_error(ERR_LIB_RAND, RAND_R_RANDOM_POOL_IS_EMPTY));
}

TEST(RandPool, SystemFillAndHandOver)
{
    PoolPtr p(tsrn_rand_pool_create(384, 1, 48, 12288));
    // 48 bytes are credited with 8 bits each: 48 * 8 = 384.
    EXPECT_EQ(tsrn_pool_fill_from_system(p.get()), 384u);
    EXPECT_EQ(tsrn_rand_pool_size(p.get()), 48u);
    PoolPtr q(tsrn_rand_pool_create(384, 1, 48, 12288));
    ASSERT_EQ(tsrn_pool_fill_from_system(q.get()), 384u);
    EXPECT_NE(0, memcmp(tsrn_rand_pool_data(p.get()), tsrn_rand_pool_data(q.get()), 48));
    // The buffer now belongs to the caller. It came from a secure pool, so it must go back through
    // the secure free; the pool itself is still destroyed by its PoolPtr.
    unsigned char *buf = tsrn_rand_pool_take_buffer(p.get());
    EXPECT_EQ(p->entropy, 0u);
    EXPECT_EQ(tsrn_rand_pool_data(p.get()), nullptr);
    TSRN_secure_clear_free(buf, 48);
}

TEST(RandPool, ProcessNonceLayout)
{
    PoolPtr p(tsrn_rand_pool_create(0, 0, 0, 64));
    ASSERT_EQ(tsrn_pool_add_process_nonce(p.get()), 1);
    ASSERT_EQ(tsrn_rand_pool_size(p.get()), 16u);
    // Process id and time can be guessed, so they make the nonce distinct but earn no entropy.
    EXPECT_EQ(p->entropy, 0u);
    uint32_t pid;
    uint64_t ticks;
    memcpy(&pid, tsrn_rand_pool_data(p.get()), 4);
    memcpy(&ticks, tsrn_rand_pool_data(p.get()) + 8, 8);
    EXPECT_EQ(pid, (uint32_t)getpid());
    // 100 ns units since 1601: the Unix epoch is 116444736000000000.
    uint64_t now = (uint64_t)time(nullptr);
    // Dividing by 10000000 turns ticks into seconds, and 11644473600 is the epoch offset in
    // seconds. The tolerance of 5 covers the time between the two clock readings.
    EXPECT_NEAR((double)(ticks / 10000000ULL - 11644473600ULL), (double)now, 5.0);
}

}  // namespace
