// The message-digest filter BIO over memory and throttled BIOs: digests of
// data written and read in arbitrary chunks, gets, the digest controls and
// retry propagation.
#include <gtest/gtest.h>

#include "crypto/evp.h"
#include "evp_test_util.h"
#include "test_provider.h"
#include "tessarn/evp.h"

namespace {

// Feeds data through the digest filter BIO by writes and reads, and checks both what passes
// through and the SHA-256 read with BIO_gets. The constant is the SHA-256 of "abc", the answer for
// the short tests; longer data is compared with a reference digest. A test pushes the filter in
// front of a BIO, then selects the digest, moves the data and reads the result, which finishes the
// digest until a reset. The refusing BIO checks that just the bytes that really passed are hashed.
const char *kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Builds a bare filter for each test; chain() completes it with a next BIO and a digest. Freeing
// mdb takes the pushed BIOs with it, before the digest and the base fixture's context go.
class MdBio : public EvpProviderTest {
protected:
    void SetUp() override
    {
        EvpProviderTest::SetUp();
        md = EVP_MD_fetch(ctx, "SHA2-256", nullptr);
        ASSERT_NE(md, nullptr);
        mdb = BIO_new(BIO_f_md());
        ASSERT_NE(mdb, nullptr);
    }
    void TearDown() override
    {
        BIO_free_all(mdb);
        EVP_MD_free(md);
        EvpProviderTest::TearDown();
    }
    // Pushes the digest filter in front of next and selects SHA-256.
    void chain(BIO *next)
    {
        // The push must come first: setting a digest on a filter with no next BIO gives 0, as
        // NoNextBio expects.
        ASSERT_EQ(BIO_push(mdb, next), mdb);
        ASSERT_EQ(BIO_set_md(mdb, md), 1);
    }
    std::string digest_hex()
    {
        char buf[64];
        // BIO_gets gives the raw digest bytes here, not a text line, and ends the digest. A
        // failure becomes text such as <0>, which no hex digest can equal.
        int n = BIO_gets(mdb, buf, sizeof(buf));
        if (n <= 0)
            return "<" + std::to_string(n) + ">";
        return to_hex(reinterpret_cast<unsigned char *>(buf), (size_t)n);
    }

    EVP_MD *md = nullptr;
    BIO *mdb = nullptr;
};

TEST_F(MdBio, ThreeBytesAndGetsBufferSize)
{
    BIO *mem = BIO_new(BIO_s_mem());
    chain(mem);
    ASSERT_EQ(BIO_write(mdb, "abc", 3), 3);
    char small[31];
    // One byte short of the 32 needed. The refusal must not finish the digest, or the next read
    // would fail.
    EXPECT_EQ(BIO_gets(mdb, small, sizeof(small)), 0);
    EXPECT_EQ(digest_hex(), kAbc);
    EXPECT_EQ(mem_contents(mem), Bytes({'a', 'b', 'c'}));
}

TEST_F(MdBio, WriteInChunks)
{
    const Bytes data = random_bytes(5000, 1);
    for (size_t chunk : {1, 7, 64, 1000, 5000}) {
        SCOPED_TRACE(chunk);
        BIO *mem = BIO_new(BIO_s_mem());
        // A digest that has been read takes no more data, so each round needs a new filter; this
        // also frees the previous memory BIO.
        BIO_free_all(mdb);
        mdb = BIO_new(BIO_f_md());
        chain(mem);
        for (size_t pos = 0; pos < data.size(); pos += chunk) {
            int n = (int)std::min(chunk, data.size() - pos);
            ASSERT_EQ(BIO_write(mdb, data.data() + pos, n), n);
        }
        EXPECT_EQ(digest_hex(), to_hex(oracle_sha256(data)));
        EXPECT_EQ(mem_contents(mem), data);
    }
}

TEST_F(MdBio, ReadInChunks)
{
    const Bytes data = random_bytes(3000, 2);
    for (size_t chunk : {1, 13, 512, 4096}) {
        SCOPED_TRACE(chunk);
        BIO_free_all(mdb);
        mdb = BIO_new(BIO_f_md());
        chain(BIO_new_mem_buf(data.data(), (int)data.size()));
        Bytes got;
        std::vector<unsigned char> buf(chunk);
        int n;
        while ((n = BIO_read(mdb, buf.data(), (int)chunk)) > 0)
            got.insert(got.end(), buf.begin(), buf.begin() + n);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(got, data);
        EXPECT_EQ(BIO_eof(mdb), 1);
        // The digest covers the bytes handed to the reader, so a chunk larger than the data must
        // not hash the unused part of buf.
        EXPECT_EQ(digest_hex(), to_hex(oracle_sha256(data)));
    }
}

TEST_F(MdBio, ContextControlsAndReset)
{
    BIO *mem = BIO_new(BIO_s_mem());
    const EVP_MD *got = nullptr;
    ASSERT_EQ(BIO_push(mdb, mem), mdb);
    EXPECT_EQ(BIO_get_md(mdb, &got), 1);  // initialised at creation, no digest yet
    EXPECT_EQ(got, nullptr);
    ASSERT_EQ(BIO_set_md(mdb, md), 1);
    EXPECT_EQ(BIO_get_md(mdb, &got), 1);
    EXPECT_EQ(got, md);

    // These bytes would spoil the digest of "abc" below if the reset left them in.
    ASSERT_EQ(BIO_write(mdb, "xyz", 3), 3);
    // Reset restarts the digest and resets the memory BIO after it.
    ASSERT_EQ(BIO_reset(mdb), 1);
    EXPECT_EQ(BIO_ctrl_pending(mem), 0U);
    ASSERT_EQ(BIO_write(mdb, "abc", 3), 3);

    // The context handed out is the live one.
    EVP_MD_CTX *mctx = nullptr;
    ASSERT_EQ(BIO_get_md_ctx(mdb, &mctx), 1);
    ASSERT_NE(mctx, nullptr);
    EVP_MD_CTX *peek = EVP_MD_CTX_new();
    // Finishing the live context would end the filter's digest, so a copy is finished instead.
    ASSERT_EQ(EVP_MD_CTX_copy_ex(peek, mctx), 1);
    unsigned char out[32];
    ASSERT_EQ(EVP_DigestFinal_ex(peek, out, nullptr), 1);
    EXPECT_EQ(to_hex(out, 32), kAbc);
    EVP_MD_CTX_free(peek);

    // A duplicate filter continues from the same state.
    BIO *dup = BIO_new(BIO_f_md());
    // Carries over the "abc" already hashed: the duplicate gives the same digest without a write
    // of its own, and both are read independently.
    ASSERT_EQ(BIO_ctrl(mdb, BIO_CTRL_DUP, 0, dup), 1);
    BIO_push(dup, BIO_new(BIO_s_null()));
    EXPECT_EQ(digest_hex(), kAbc);
    char buf[32];
    ASSERT_EQ(BIO_gets(dup, buf, sizeof(buf)), 32);
    EXPECT_EQ(to_hex(reinterpret_cast<unsigned char *>(buf), 32), kAbc);
    BIO_free_all(dup);

    // Once read, the digest is finished until the next reset.
    EXPECT_EQ(BIO_write(mdb, "d", 1), 0);
    ASSERT_EQ(BIO_reset(mdb), 1);
    ASSERT_EQ(BIO_write(mdb, "abc", 3), 3);
    EXPECT_EQ(digest_hex(), kAbc);
}

TEST_F(MdBio, SetMdCtxReplacesTheOwnedContext)
{
    chain(BIO_new(BIO_s_mem()));
    EVP_MD_CTX *mine = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestInit_ex(mine, md, nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(mine, "ab", 2), 1);
    ASSERT_EQ(BIO_set_md_ctx(mdb, mine), 1);
    // The context came with "ab" already hashed, so one more byte completes "abc".
    ASSERT_EQ(BIO_write(mdb, "c", 1), 1);
    EXPECT_EQ(digest_hex(), kAbc);
    // mine now belongs to the BIO and goes with it (checked under ASan).
}

TEST_F(MdBio, NoNextBio)
{
    EXPECT_EQ(BIO_write(mdb, "abc", 3), 0);
    EXPECT_EQ(BIO_eof(mdb), 1);
    EXPECT_EQ(BIO_set_md(mdb, md), 0);
}

TEST_F(MdBio, RetryFlagsPropagate)
{
    const Bytes data = random_bytes(200, 3);
    Throttle t;
    t.in = data;
    chain(throttle_bio_new(&t));

    // Reading: every other call is refused with a retry.
    Bytes got;
    int retries = 0;
    for (;;) {
        unsigned char buf[64];
        int n = BIO_read(mdb, buf, sizeof(buf));
        if (n > 0) {
            EXPECT_EQ(BIO_should_retry(mdb), 0);
            got.insert(got.end(), buf, buf + n);
            continue;
        }
        if (BIO_should_retry(mdb)) {
            EXPECT_TRUE(BIO_should_read(mdb));
            retries++;
            continue;
        }
        break;
    }
    EXPECT_EQ(got, data);
    EXPECT_GT(retries, 0);
    EXPECT_EQ(digest_hex(), to_hex(oracle_sha256(data)));

    // Writing: refused calls accept nothing and are not hashed.
    ASSERT_EQ(BIO_reset(mdb), 1);
    size_t pos = 0;
    retries = 0;
    while (pos < data.size()) {
        // The rest is offered again from pos after a refusal; hashing it at the refused call too
        // would change the final digest.
        int n = BIO_write(mdb, data.data() + pos, (int)(data.size() - pos));
        if (n > 0) {
            pos += (size_t)n;
            continue;
        }
        ASSERT_TRUE(BIO_should_retry(mdb));
        EXPECT_TRUE(BIO_should_write(mdb));
        retries++;
    }
    EXPECT_GT(retries, 0);
    EXPECT_EQ(t.out, data);
    EXPECT_EQ(digest_hex(), to_hex(oracle_sha256(data)));
}

}  // namespace
