// The base64 filter BIO: encoding on write, decoding on read, pending
// output, the start-of-data scan and retry propagation.
#include <gtest/gtest.h>

#include <nettle/base64.h>

#include <random>
#include <string>

#include "tessarn/bio.h"
#include "tessarn/err.h"

namespace {

// Runs the base64 filter BIO against two neighbours: a memory BIO, whose contents are compared
// after writes and flushes, and a scripted source/sink whose state lives in the fixture's Trickle.
// Text put into that state comes back through the filter decoded, and text the filter sends down
// collects there, in pieces or not at all while the script refuses. Retries start at the far end
// and must travel up through the filter. A test has one chain at a time and must free it before
// building the next; teardown frees the last.
std::string mem_text(BIO *b)
{
    char *p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    return n > 0 ? std::string(p, (size_t)n) : std::string();
}

// A source/sink that hands out at most `chunk` bytes per read, can refuse
// (asking for a retry) and reports end of data once drained.
struct Trickle {
    std::string source;
    std::string written;
    int chunk = 1 << 30;
    bool refuse = false;
    // Only reads look at this flag, and calls advances only while it is set and refuse is not. The
    // counter starts at 0, so the first read is refused, the second served, and so on.
    bool refuse_every_other = false;
    int calls = 0;
};

Trickle *tr(BIO *b)
{
    return static_cast<Trickle *>(BIO_get_data(b));
}

int trickle_read(BIO *b, char *out, int outl)
{
    Trickle *t = tr(b);
    // Flags left from an earlier refusal would make this call's result look like another retry, so
    // they go first.
    BIO_clear_retry_flags(b);
    if (t->refuse || (t->refuse_every_other && (t->calls++ % 2 == 0))) {
        BIO_set_retry_read(b);
        return -1;
    }
    // An empty source makes this 0, which a reader takes as end of data rather than as a reason to
    // retry.
    int n = std::min<int>({outl, t->chunk, (int)t->source.size()});
    memcpy(out, t->source.data(), (size_t)n);
    t->source.erase(0, (size_t)n);
    return n;
}

int trickle_write(BIO *b, const char *in, int inl)
{
    Trickle *t = tr(b);
    BIO_clear_retry_flags(b);
    if (t->refuse) {
        BIO_set_retry_write(b);
        return -1;
    }
    int n = std::min(inl, t->chunk);
    t->written.append(in, (size_t)n);
    return n;
}

long trickle_ctrl(BIO *b, int cmd, long, void *)
{
    if (cmd == BIO_CTRL_EOF)
        return tr(b)->source.empty();
    // Flush succeeds even while refuse is set, so a failing BIO_flush on the filter comes from its
    // own undelivered text.
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

class B64 : public ::testing::Test {
protected:
    void SetUp() override
    {
        meth = BIO_meth_new(0x0481, "trickle");
        BIO_meth_set_read(meth, trickle_read);
        BIO_meth_set_write(meth, trickle_write);
        BIO_meth_set_ctrl(meth, trickle_ctrl);
    }
    void TearDown() override
    {
        // The BIOs use the method table until they are gone, so the chain is freed first. Tests
        // that freed it themselves left nullptr here.
        BIO_free_all(chain);
        BIO_meth_free(meth);
    }
    BIO *over_trickle(bool no_nl = false)
    {
        BIO *sink = BIO_new(meth);
        BIO_set_data(sink, &t);
        // BIO_push returns its first argument, so chain is the filter, and freeing from there
        // takes the sink too. The Trickle is only borrowed.
        chain = BIO_push(BIO_new(BIO_f_base64()), sink);
        if (no_nl)
            BIO_set_flags(chain, BIO_FLAGS_BASE64_NO_NL);
        return chain;
    }
    BIO *over_mem(bool no_nl = false)
    {
        chain = BIO_push(BIO_new(BIO_f_base64()), BIO_new(BIO_s_mem()));
        if (no_nl)
            BIO_set_flags(chain, BIO_FLAGS_BASE64_NO_NL);
        return chain;
    }
    std::string read_all(BIO *b, int step, int *last = nullptr)
    {
        std::string out;
        std::string buf((size_t)step, '\0');
        int r;
        while ((r = BIO_read(b, buf.data(), step)) > 0)
            out.append(buf.data(), (size_t)r);
        if (last != nullptr)
            *last = r;
        return out;
    }
    Trickle t;
    BIO_METHOD *meth = nullptr;
    BIO *chain = nullptr;
};

TEST_F(B64, ShortInputWaitsForFlush)
{
    BIO *b = over_mem();
    EXPECT_EQ(BIO_write(b, "abc", 3), 3);
    EXPECT_EQ(mem_text(BIO_get_next(b)), "");
    // Pending counts as 1 for held input that is not encoded yet, not as its three bytes.
    EXPECT_EQ(BIO_wpending(b), 1);
    EXPECT_EQ(BIO_flush(b), 1);
    EXPECT_EQ(mem_text(BIO_get_next(b)), "YWJj\n");
}

TEST_F(B64, NoNewlineFlag)
{
    BIO *b = over_mem(true);
    BIO_write(b, "abc", 3);
    BIO_flush(b);
    EXPECT_EQ(mem_text(BIO_get_next(b)), "YWJj");
}

TEST_F(B64, FullLinesGoOutAtOnce)
{
    BIO *b = over_mem();
    std::string in(49, '\0');
    EXPECT_EQ(BIO_write(b, in.data(), 48), 48);
    EXPECT_EQ(mem_text(BIO_get_next(b)), std::string(64, 'A') + "\n");
    EXPECT_EQ(BIO_write(b, in.data(), 1), 1);
    BIO_flush(b);
    EXPECT_EQ(mem_text(BIO_get_next(b)), std::string(64, 'A') + "\nAA==\n");
}

TEST_F(B64, RefusedOutputStaysPending)
{
    BIO *b = over_trickle();
    t.refuse = true;
    std::string in(96, 'x');
    EXPECT_EQ(BIO_write(b, in.data(), 96), 96);  // consumed once encoded
    // 96 bytes make two lines of 48, each 64 characters and a line feed: 2 * 65 = 130.
    EXPECT_EQ(BIO_wpending(b), 130);
    EXPECT_LE(BIO_flush(b), 0);
    EXPECT_TRUE(BIO_should_retry(b));
    EXPECT_TRUE(BIO_should_write(b));

    t.refuse = false;
    t.chunk = 7;  // partial writes
    EXPECT_EQ(BIO_write(b, "!", 1), 1);  // sends the pending text first
    EXPECT_EQ(t.written.size(), 130u);
    EXPECT_EQ(BIO_flush(b), 1);
    EXPECT_EQ(BIO_wpending(b), 0);
    char enc[256];
    // 97 bytes encode to 33 groups, 132 characters, split below as 64 + 64 + 4. The raw encoder
    // adds no terminator, hence the explicit lengths.
    base64_encode_raw(enc, 97, reinterpret_cast<const uint8_t *>((in + "!").data()));
    EXPECT_EQ(t.written, std::string(enc, 64) + "\n" + std::string(enc + 64, 64) + "\n" +
                             std::string(enc + 128, 4) + "\n");
}

TEST_F(B64, ReadSkipsHeaderLinesAndOverlongFirstLine)
{
    BIO *b = over_trickle();
    // The x run uses valid base64 characters and 1500 is a multiple of four, so its length alone
    // rules it out.
    t.source = "Subject: not base64\n-----BEGIN DATA-----\n" + std::string(1500, 'x') +
               "\nQUJD\nREVG\n";
    // The over-long line comes in one read here; it is skipped to its end.
    EXPECT_EQ(read_all(b, 100), "ABCDEF");
}

TEST_F(B64, IncompleteGroupAtEndOfInput)
{
    {
        BIO *b = over_trickle();
        t.source = "QUJ\n";
        char buf[8];
        // The line end makes this count as base64, and three characters cannot form a group, so
        // the read fails instead of reporting end of data.
        EXPECT_EQ(BIO_read(b, buf, 8), -1);
        BIO_free_all(chain);
        chain = nullptr;
    }
    {
        // Without a line end it is never taken for base64.
        BIO *b = over_trickle();
        t.source = "QUJ";
        char buf[8];
        EXPECT_EQ(BIO_read(b, buf, 8), 0);
        EXPECT_EQ(BIO_eof(b), 1);
    }
}

TEST_F(B64, RoundTripSurvivesChunkingBothWays)
{
    std::mt19937 rng(7);
    for (bool no_nl : {false, true}) {
        // Sizes sit on both sides of one line (48 bytes) and of 16 lines (768 bytes, 1024
        // characters).
        for (int len : {1, 2, 3, 47, 48, 49, 767, 768, 769, 5000}) {
            std::string data((size_t)len, '\0');
            for (auto &c : data)
                c = (char)rng();

            // Encode with odd write sizes.
            BIO *enc = over_mem(no_nl);
            for (size_t pos = 0; pos < data.size();) {
                int n = std::min<int>(1 + (int)(rng() % 100), (int)(data.size() - pos));
                ASSERT_EQ(BIO_write(enc, data.data() + pos, n), n);
                pos += (size_t)n;
            }
            ASSERT_EQ(BIO_flush(enc), 1);
            const std::string text = mem_text(BIO_get_next(enc));
            BIO_free_all(chain);
            chain = nullptr;

            // Decode from a source that trickles, with odd read sizes.
            for (int chunk : {1, 5, 64, 1000}) {
                BIO *dec = over_trickle(no_nl);
                t.source = text;
                t.chunk = chunk;
                std::string got;
                char buf[300];
                int r;
                while ((r = BIO_read(dec, buf, 1 + (int)(rng() % 299))) > 0)
                    got.append(buf, (size_t)r);
                // The loop also ends on a negative result, so this separates a clean end from a
                // decoding error.
                EXPECT_EQ(r, 0) << len << " chunk " << chunk << " no_nl " << no_nl;
                EXPECT_EQ(got, data) << len << " chunk " << chunk << " no_nl " << no_nl;
                BIO_free_all(chain);
                chain = nullptr;
            }
        }
    }
}

TEST_F(B64, ReadRetryPropagatesFromTheSource)
{
    BIO *b = over_trickle();
    t.source = "QUJDREVG\nR0hJ\n";
    t.chunk = 4;
    t.refuse_every_other = true;
    std::string got;
    char buf[16];
    int retries = 0;
    // 14 characters in pieces of 4 need four served reads, each with a refusal before it; the
    // bound keeps a filter that retries forever from hanging the test.
    for (int i = 0; i < 100; i++) {
        int r = BIO_read(b, buf, sizeof buf);
        if (r > 0) {
            got.append(buf, (size_t)r);
        } else if (r < 0 && BIO_should_retry(b)) {
            EXPECT_TRUE(BIO_should_read(b));
            retries++;
        } else {
            EXPECT_EQ(r, 0);
            break;
        }
    }
    EXPECT_GT(retries, 0);
    EXPECT_EQ(got, "ABCDEFGHI");
}

TEST_F(B64, ResetReturnsToTheInitialState)
{
    BIO *b = over_mem();
    BIO_write(b, "ab", 2);
    EXPECT_EQ(BIO_reset(b), 1);  // drops the held input, resets the memory BIO
    EXPECT_EQ(BIO_wpending(b), 0);
    BIO_puts(BIO_get_next(b), "QUJD\n");
    char buf[8];
    // An empty memory BIO asks for a retry until told that nothing more comes.
    EXPECT_EQ(BIO_read(b, buf, 8), -1);
    EXPECT_TRUE(BIO_should_retry(b));
    // With 0 as its empty result the memory BIO signals end of data, and the decoded bytes can
    // come out.
    BIO_set_mem_eof_return(BIO_get_next(b), 0);
    EXPECT_EQ(BIO_read(b, buf, 8), 3);
    EXPECT_EQ(std::string(buf, 3), "ABC");
    EXPECT_EQ(BIO_find_type(b, BIO_TYPE_BASE64), b);
}

}  // namespace
