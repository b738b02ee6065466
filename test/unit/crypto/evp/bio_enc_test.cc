// The cipher filter BIO: encryption on write and decryption on read in
// arbitrary chunks against Nettle and SP 800-38A, the held-back final
// block, bad padding through the cipher status, retries, flush and reset.
#include <gtest/gtest.h>

#include "crypto/evp.h"
#include "evp_test_util.h"
#include "test_provider.h"
#include "tessarn/evp.h"

namespace {

using namespace sp800_38a_cbc_aes128;

// Drives the cipher filter BIO with AES-128-CBC in both directions and compares the results with
// published vectors or a separately computed ciphertext. A test calls chain() to put a fresh
// filter in front of a BIO, with key and IV set in the filter's own context; data then moves by
// writes and a closing flush, or by reads to the end. The filter holds back a partial block when
// writing, the last block when decrypting, and output the next BIO refused. The cipher status
// tells bad padding from a clean end.
class EncBio : public EvpProviderTest {
protected:
    void SetUp() override
    {
        EvpProviderTest::SetUp();
        cipher = EVP_CIPHER_fetch(ctx, "AES-128-CBC", nullptr);
        ASSERT_NE(cipher, nullptr);
    }
    void TearDown() override
    {
        BIO_free_all(eb);
        EVP_CIPHER_free(cipher);
        EvpProviderTest::TearDown();
    }
    // A cipher filter in front of next, set up for one direction.
    void chain(BIO *next, int enc, const Bytes &key = kKey, bool pad = true)
    {
        // This frees the BIO behind the old filter too, so a test must be done with an earlier mem
        // before calling chain() again.
        BIO_free_all(eb);
        eb = BIO_new(BIO_f_cipher());
        ASSERT_NE(eb, nullptr);
        ASSERT_EQ(BIO_push(eb, next), eb);
        EVP_CIPHER_CTX *c = nullptr;
        // Asked for only after the push: a filter standing alone answers 0 here, as
        // MissingStateOrNextBio expects. Initialising the returned context keys the filter itself.
        ASSERT_EQ(BIO_get_cipher_ctx(eb, &c), 1);
        ASSERT_EQ(EVP_CipherInit_ex(c, cipher, nullptr, key.data(), kIv.data(), enc), 1);
        if (!pad) {
            ASSERT_EQ(EVP_CIPHER_CTX_set_padding(c, 0), 1);
        }
    }
    void write_all(const Bytes &data, size_t chunk)
    {
        // Demands full acceptance of each piece, so it suits memory BIOs, not a throttled one.
        // Empty data makes no write at all, and chunk must not be 0 or the loop stands still.
        for (size_t pos = 0; pos < data.size(); pos += chunk) {
            int n = (int)std::min(chunk, data.size() - pos);
            ASSERT_EQ(BIO_write(eb, data.data() + pos, n), n);
        }
    }
    // Reads until a read returns 0 or less; returns that last result.
    int read_all(Bytes *got, size_t chunk)
    {
        std::vector<unsigned char> buf(chunk);
        int n;
        while ((n = BIO_read(eb, buf.data(), (int)chunk)) > 0)
            got->insert(got->end(), buf.begin(), buf.begin() + n);
        return n;
    }

    EVP_CIPHER *cipher = nullptr;
    BIO *eb = nullptr;
};

TEST_F(EncBio, Sp80038aBothDirections)
{
    BIO *mem = BIO_new(BIO_s_mem());
    chain(mem, 1, kKey, false);
    write_all(kPlain, 64);
    ASSERT_EQ(BIO_flush(eb), 1);
    EXPECT_EQ(to_hex(mem_contents(mem)), to_hex(kCipher));

    chain(BIO_new_mem_buf(kCipher.data(), (int)kCipher.size()), 0, kKey, false);
    Bytes got;
    EXPECT_EQ(read_all(&got, 7), 0);
    EXPECT_EQ(to_hex(got), to_hex(kPlain));
    EXPECT_EQ(BIO_get_cipher_status(eb), 1);
}

TEST_F(EncBio, RoundTripInChunks)
{
    // Sizes lie around one block and around 8192. Length 0 still encrypts to a full block of
    // padding, sent by the flush alone.
    const size_t lengths[] = {0, 1, 15, 16, 17, 300, 8192, 8193, 20000};
    const size_t chunks[] = {1, 7, 16, 255, 256, 257, 300, 5000, 20000};
    for (size_t len : lengths) {
        const Bytes msg = random_bytes(len, (unsigned)len);
        const Bytes want = oracle_cbc_encrypt(kKey, kIv, msg);
        for (size_t chunk : chunks) {
            if (len > 1000 && chunk < 16)
                continue;  // keep the run short
            SCOPED_TRACE(testing::Message() << "len " << len << " chunk " << chunk);
            BIO *mem = BIO_new(BIO_s_mem());
            chain(mem, 1);
            write_all(msg, chunk);
            ASSERT_EQ(BIO_flush(eb), 1);
            ASSERT_EQ(mem_contents(mem), want);

            chain(BIO_new_mem_buf(want.data(), (int)want.size()), 0);
            Bytes got;
            EXPECT_EQ(read_all(&got, chunk), 0);
            EXPECT_EQ(got, msg);
            EXPECT_EQ(BIO_get_cipher_status(eb), 1);
            EXPECT_EQ(BIO_eof(eb), 1);
        }
    }
}

TEST_F(EncBio, WriterHoldsTheFinalBlockUntilFlush)
{
    BIO *mem = BIO_new(BIO_s_mem());
    chain(mem, 1);
    ASSERT_EQ(BIO_write(eb, kPlain.data(), 20), 20);
    // 20 bytes are one full block, sent at once, and 4 held bytes. The flush pads these with 12
    // more, giving the 32 bytes checked below.
    EXPECT_EQ(BIO_ctrl_pending(mem), 16U);
    ASSERT_EQ(BIO_flush(eb), 1);
    EXPECT_EQ(mem_contents(mem),
              oracle_cbc_encrypt(kKey, kIv, Bytes(kPlain.begin(), kPlain.begin() + 20)));
    // Finished: a second flush adds nothing.
    ASSERT_EQ(BIO_flush(eb), 1);
    EXPECT_EQ(BIO_ctrl_pending(mem), 32U);
}

TEST_F(EncBio, ReaderHoldsBackTheLastBlockUntilEndOfInput)
{
    const Bytes msg(kPlain.begin(), kPlain.begin() + 40);
    const Bytes ct = oracle_cbc_encrypt(kKey, kIv, msg);  // 48 bytes
    BIO *mem = BIO_new(BIO_s_mem());  // empty memory BIO: asks for a retry
    ASSERT_EQ(BIO_write(mem, ct.data(), (int)ct.size()), (int)ct.size());
    chain(mem, 0);

    unsigned char buf[100];
    // The last block may carry the padding: only 32 bytes come out.
    ASSERT_EQ(BIO_read(eb, buf, sizeof(buf)), 32);
    EXPECT_EQ(BIO_read(eb, buf + 32, sizeof(buf) - 32), -1);
    EXPECT_TRUE(BIO_should_retry(eb));
    EXPECT_TRUE(BIO_should_read(eb));

    BIO_set_mem_eof_return(mem, 0);
    // End of input settles that the withheld block is the last: its 16 bytes lose 8 of padding and
    // leave 8, so 32 + 8 = 40.
    ASSERT_EQ(BIO_read(eb, buf + 32, sizeof(buf) - 32), 8);
    EXPECT_EQ(BIO_should_retry(eb), 0);
    EXPECT_EQ(Bytes(buf, buf + 40), msg);
    EXPECT_EQ(BIO_read(eb, buf, sizeof(buf)), 0);
    EXPECT_EQ(BIO_eof(eb), 1);
    EXPECT_EQ(BIO_get_cipher_status(eb), 1);
}

TEST_F(EncBio, BadPaddingShowsInTheStatus)
{
    const Bytes msg = random_bytes(100, 9);
    const Bytes ct = oracle_cbc_encrypt(kKey, kIv, msg);
    // A wrong key could still give valid padding by chance, so a change of message or key needs
    // the expected status rechecked.
    Bytes wrong_key = kKey;
    wrong_key[0] ^= 1;
    Bytes tampered = ct;
    // 100 bytes pad to 112, so this is byte 95, the last of the block before the final one. CBC
    // XORs it into byte 111: the pad value 0x0C turns into 0x59, more than a block. Bytes 80 to 95
    // decrypt to noise but keep their length.
    tampered[tampered.size() - 17] ^= 0x55;  // flips the last pad byte

    for (const auto &[ctext, key] : {std::make_pair(ct, wrong_key), std::make_pair(tampered, kKey)}) {
        chain(BIO_new_mem_buf(ctext.data(), (int)ctext.size()), 0, key);
        Bytes got;
        // Bad padding looks like an ordinary end of data to the reader; the cipher status below
        // tells them apart.
        EXPECT_EQ(read_all(&got, 33), 0);
        EXPECT_EQ(got.size(), 96U);  // everything but the bad last block
        EXPECT_EQ(BIO_get_cipher_status(eb), 0);
    }

    // On the write side the flush reports it.
    BIO *mem = BIO_new(BIO_s_mem());
    chain(mem, 0);
    write_all(tampered, 10);
    EXPECT_EQ(BIO_flush(eb), 0);
    EXPECT_EQ(BIO_get_cipher_status(eb), 0);
}

TEST_F(EncBio, RetryFlagsPropagateThroughReads)
{
    const Bytes msg = random_bytes(1000, 4);
    Throttle t;
    t.in = oracle_cbc_encrypt(kKey, kIv, msg);
    // 37 is no multiple of 16, so blocks arrive split across reads: 1008 bytes of ciphertext take
    // at least 28 of them.
    t.max_chunk = 37;
    chain(throttle_bio_new(&t), 0);

    Bytes got;
    int retries = 0;
    for (;;) {
        unsigned char buf[300];
        int n = BIO_read(eb, buf, sizeof(buf));
        if (n > 0) {
            got.insert(got.end(), buf, buf + n);
            continue;
        }
        if (BIO_should_retry(eb)) {
            EXPECT_TRUE(BIO_should_read(eb));
            EXPECT_LT(n, 0);
            retries++;
            continue;
        }
        EXPECT_EQ(n, 0);
        break;
    }
    EXPECT_GT(retries, 0);
    EXPECT_EQ(got, msg);
    EXPECT_EQ(BIO_get_cipher_status(eb), 1);
}

TEST_F(EncBio, RefusedWritesStayPending)
{
    const Bytes msg = random_bytes(5000, 6);
    Throttle t;
    t.max_chunk = 700;
    chain(throttle_bio_new(&t), 1);

    // The next BIO refuses everything: the first chunk is consumed and its
    // output waits in the filter.
    t.refuse_writes = true;
    // The result is positive although the retry flag is set: all 5000 bytes are consumed, so
    // sending them again would encrypt them twice.
    EXPECT_EQ(BIO_write(eb, msg.data(), (int)msg.size()), 5000);
    EXPECT_TRUE(BIO_should_retry(eb));
    EXPECT_TRUE(BIO_should_write(eb));
    // 5000 bytes hold 312 whole blocks, 4992 bytes; the other 8 wait for padding.
    EXPECT_EQ(BIO_wpending(eb), 4992);
    // Refused output blocks new input, and -1 means this byte was not taken; the final comparison
    // would show it otherwise.
    EXPECT_EQ(BIO_write(eb, msg.data(), 1), -1);
    EXPECT_TRUE(BIO_should_retry(eb));
    EXPECT_EQ(BIO_flush(eb), -1);
    EXPECT_TRUE(BIO_should_retry(eb));
    EXPECT_TRUE(t.out.empty());

    // Accepting again (every other call, 700 bytes at most): flushing until
    // done delivers everything in order.
    t.refuse_writes = false;
    int retries = 0;
    long r;
    while ((r = BIO_flush(eb)) <= 0) {
        ASSERT_TRUE(BIO_should_retry(eb));
        ASSERT_LT(++retries, 1000);
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(t.out, oracle_cbc_encrypt(kKey, kIv, msg));
}

TEST_F(EncBio, PartialWritesReportConsumedInput)
{
    const Bytes msg = random_bytes(20000, 7);
    Throttle t;
    t.max_chunk = 3000;
    chain(throttle_bio_new(&t), 1);

    size_t pos = 0;
    int guard = 0;
    while (pos < msg.size()) {
        ASSERT_LT(++guard, 1000);
        // A write may take less than offered; advancing by n alone keeps bytes from being lost or
        // sent twice.
        int n = BIO_write(eb, msg.data() + pos, (int)(msg.size() - pos));
        if (n > 0)
            pos += (size_t)n;
        else
            ASSERT_TRUE(BIO_should_retry(eb));
    }
    while (BIO_flush(eb) <= 0)
        ASSERT_TRUE(BIO_should_retry(eb));
    EXPECT_EQ(t.out, oracle_cbc_encrypt(kKey, kIv, msg));
}

TEST_F(EncBio, ResetStartsOver)
{
    BIO *mem = BIO_new(BIO_s_mem());
    chain(mem, 1);
    write_all(kPlain, 64);
    ASSERT_EQ(BIO_flush(eb), 1);
    const Bytes first = mem_contents(mem);
    ASSERT_EQ(BIO_reset(eb), 1);  // also empties the memory BIO
    EXPECT_EQ(BIO_ctrl_pending(mem), 0U);
    write_all(kPlain, 64);
    ASSERT_EQ(BIO_flush(eb), 1);
    // Equal output shows that the IV is back in place; chaining on from the last block would give
    // different text.
    EXPECT_EQ(mem_contents(mem), first);
    EXPECT_EQ(first, oracle_cbc_encrypt(kKey, kIv, kPlain));
}

TEST_F(EncBio, DuplicateCarriesTheCipherState)
{
    BIO *mem = BIO_new(BIO_s_mem());
    chain(mem, 1);
    ASSERT_EQ(BIO_write(eb, kPlain.data(), 20), 20);
    BIO *dup = BIO_new(BIO_f_cipher());
    // Copies the chaining value and the 4 held bytes, not the 16 already sent, so mem2 later lacks
    // the first block: 64 bytes against 80.
    ASSERT_EQ(BIO_ctrl(eb, BIO_CTRL_DUP, 0, dup), 1);
    BIO *mem2 = BIO_new(BIO_s_mem());
    BIO_push(dup, mem2);
    for (BIO *b : {eb, dup}) {
        ASSERT_EQ(BIO_write(b, kPlain.data() + 20, 44), 44);
        ASSERT_EQ(BIO_flush(b), 1);
    }
    Bytes second = mem_contents(mem);
    Bytes tail(second.begin() + 16, second.end());
    EXPECT_EQ(mem_contents(mem2), tail);
    EXPECT_EQ(second, oracle_cbc_encrypt(kKey, kIv, kPlain));
    BIO_free_all(dup);
}

TEST_F(EncBio, MissingStateOrNextBio)
{
    // No chain() here: neither a key nor a BIO behind the filter.
    eb = BIO_new(BIO_f_cipher());
    unsigned char buf[16];
    EXPECT_EQ(BIO_write(eb, buf, 16), 0);
    EXPECT_EQ(BIO_read(eb, buf, 16), 0);
    EXPECT_EQ(BIO_eof(eb), 1);
    EVP_CIPHER_CTX *c = nullptr;
    EXPECT_EQ(BIO_get_cipher_ctx(eb, &c), 0);
    EXPECT_EQ(BIO_method_type(eb), BIO_TYPE_CIPHER);
    EXPECT_STREQ(BIO_method_name(eb), "cipher");
}

}  // namespace
