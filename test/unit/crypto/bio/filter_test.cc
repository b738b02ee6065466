// Buffer, read-buffer and prefix filters, and retry propagation through them.
#include <gtest/gtest.h>

#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "bio_test_util.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"

namespace {

// A sink that records each write and can be told to refuse (retry) or to
// accept at most a few bytes per call.
struct Sink {
    std::string data;
    // Gets one entry per accepted write or datagram and none for a refused one, so its size tells
    // how many separate transfers the filter made.
    std::vector<size_t> writes;
    std::vector<std::string> datagram_peers;
    // Applies to reads and writes alike; sink_sendmmsg looks at neither this nor max_chunk.
    bool refuse = false;
    int max_chunk = 1 << 30;
    std::string source;  // what reads return
    // Counts refused and empty reads too, which lets a test show that bytes came out of the
    // filter's own memory.
    int reads = 0;
};

// The pointer is the fixture's sink member, stored by SetUp; the BIO does not own it.
Sink *sink_of(BIO *b)
{
    return static_cast<Sink *>(BIO_get_data(b));
}

// Takes at most max_chunk bytes, so with a limit of 4 a 10-byte buffer drains as 4, 4 and 2. A
// refusal stores nothing and returns -1 with the write-retry flag set.
int sink_write(BIO *b, const char *in, int inl)
{
    Sink *s = sink_of(b);
    // Without this, a flag left by an earlier refusal would still be set after a successful write.
    BIO_clear_retry_flags(b);
    if (s->refuse) {
        BIO_set_retry_write(b);
        return -1;
    }
    int n = inl < s->max_chunk ? inl : s->max_chunk;
    s->data.append(in, (size_t)n);
    s->writes.push_back((size_t)n);
    return n;
}

// An empty source gives 0 with no retry flag, which means end of data, while refuse gives -1 with
// the flag. Bytes handed out are erased, so the sink can't supply them twice.
int sink_read(BIO *b, char *out, int outl)
{
    Sink *s = sink_of(b);
    BIO_clear_retry_flags(b);
    s->reads++;
    if (s->refuse) {
        BIO_set_retry_read(b);
        return -1;
    }
    int n = (int)std::min<size_t>((size_t)outl, s->source.size());
    n = std::min(n, s->max_chunk);
    memcpy(out, s->source.data(), (size_t)n);
    s->source.erase(0, (size_t)n);
    return n;
}

long sink_ctrl(BIO *b, int cmd, long, void *)
{
    switch (cmd) {
    case BIO_CTRL_EOF:
        return sink_of(b)->source.empty();
    // Writes land in data at once, so nothing is held back and a flush can simply succeed.
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        return 0;
    }
}

// Takes only the first message, whatever num says, and reports the count through processed; the
// return value is just success or failure. The peer is copied as raw sockaddr_in bytes, so it has
// to be a non-null IPv4 address.
int sink_sendmmsg(BIO *b, BIO_MSG *msg, size_t, size_t num, uint64_t, size_t *processed)
{
    Sink *s = sink_of(b);
    *processed = 0;
    if (num == 0)
        return 0;
    s->data.append(static_cast<const char *>(msg->data), msg->data_len);
    s->writes.push_back(msg->data_len);
    s->datagram_peers.emplace_back(reinterpret_cast<const char *>(msg->peer),
                                   sizeof(struct sockaddr_in));
    *processed = 1;
    return 1;
}

// A test builds its chain with over_sink, and freeing the head then releases filter and sink BIO
// together. Without that call sinkbio would belong to no chain and stay unfreed. The Sink is a
// fixture member, so it outlives the BIOs that point to it.
class Filters : public ::testing::Test {
protected:
    void SetUp() override
    {
        meth = BIO_meth_new(0x0480, "test sink");
        BIO_meth_set_write(meth, sink_write);
        BIO_meth_set_read(meth, sink_read);
        BIO_meth_set_ctrl(meth, sink_ctrl);
        BIO_meth_set_sendmmsg(meth, sink_sendmmsg);
        sinkbio = BIO_new(meth);
        BIO_set_data(sinkbio, &sink);
    }
    void TearDown() override
    {
        // The BIOs still refer to meth, so they have to go first.
        BIO_free_all(chain);
        BIO_meth_free(meth);
    }
    BIO *over_sink(const BIO_METHOD *filter)
    {
        chain = BIO_push(BIO_new(filter), sinkbio);
        return chain;
    }
    Sink sink;
    BIO_METHOD *meth = nullptr;
    BIO *sinkbio = nullptr;
    BIO *chain = nullptr;
};

// Ten writes of 100 bytes stay below the 4096-byte buffer, so the sink sees nothing until the
// flush sends all 1000 in one write.
TEST_F(Filters, BufferCoalescesSmallWrites)
{
    BIO *b = over_sink(BIO_f_buffer());
    std::string block(100, 'a');
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(BIO_write(b, block.data(), 100), 100);
    EXPECT_TRUE(sink.writes.empty());
    EXPECT_EQ(BIO_wpending(b), 1000);
    EXPECT_EQ(BIO_flush(b), 1);
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0], 1000u);
}

TEST_F(Filters, BufferLargeWriteFillsFlushesThenBuffersTheRest)
{
    BIO *b = over_sink(BIO_f_buffer());
    std::string ten(10, 'x'), big(5000, 'y');
    BIO_write(b, ten.data(), 10);
    EXPECT_EQ(BIO_write(b, big.data(), 5000), 5000);
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0], 4096u);
    // With 10 bytes already held, 4086 of the 5000 complete the block that goes out, and 5000 -
    // 4086 = 914 stay behind.
    EXPECT_EQ(BIO_wpending(b), 914);

    // 9000 more: fills to 4096, flushes, then one direct write of 4818 (>= 4096).
    std::string more(9000, 'z');
    EXPECT_EQ(BIO_write(b, more.data(), 9000), 9000);
    ASSERT_EQ(sink.writes.size(), 3u);
    EXPECT_EQ(sink.writes[1], 4096u);
    // The 914 held bytes leave room for 3182, so 9000 - 3182 = 5818 bytes remain for the direct
    // write.
    EXPECT_EQ(sink.writes[2], 9000u - (4096u - 914u));
    EXPECT_EQ(BIO_flush(b), 1);
    EXPECT_EQ(sink.data, ten + big + more);
}

TEST_F(Filters, BufferFlushRetryKeepsBytesAndResumes)
{
    BIO *b = over_sink(BIO_f_buffer());
    BIO_puts(b, "0123456789");
    sink.refuse = true;
    EXPECT_LE(BIO_flush(b), 0);
    EXPECT_TRUE(BIO_should_retry(b));
    EXPECT_TRUE(BIO_should_write(b));
    // A refused flush drops nothing: all ten bytes are still pending for the next attempt.
    EXPECT_EQ(BIO_wpending(b), 10);

    sink.refuse = false;
    sink.max_chunk = 4;  // partial writes advance the offset
    // A single flush has to keep writing until the buffer is empty, here as 4, 4 and 2 bytes.
    EXPECT_EQ(BIO_flush(b), 1);
    EXPECT_FALSE(BIO_should_retry(b));
    EXPECT_EQ(sink.data, "0123456789");
}

TEST_F(Filters, BufferReadRetryPropagates)
{
    BIO *b = over_sink(BIO_f_buffer());
    char buf[8];
    sink.refuse = true;
    EXPECT_EQ(BIO_read(b, buf, 8), -1);
    EXPECT_TRUE(BIO_should_retry(b));
    EXPECT_TRUE(BIO_should_read(b));
    sink.refuse = false;
    sink.source = "abc";
    // The request for 8 ends short at 3. The source then being empty is not a refusal, so no retry
    // flag is left.
    EXPECT_EQ(BIO_read(b, buf, 8), 3);
    EXPECT_FALSE(BIO_should_retry(b));
}

TEST_F(Filters, BufferPeekLinesAndGets)
{
    BIO *b = over_sink(BIO_f_buffer());
    sink.source = "a\nb\nc";
    char buf[16];
    EXPECT_EQ(BIO_peek(b, buf, 10), 5);
    EXPECT_EQ(std::string(buf, 5), "a\nb\nc");
    // Only newlines count, so the unterminated "c" is not a line. The peek consumed nothing, hence
    // all 5 bytes are still pending.
    EXPECT_EQ(BIO_get_buffer_num_lines(b), 2);
    EXPECT_EQ(BIO_ctrl_pending(b), 5u);
    EXPECT_EQ(BIO_gets(b, buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "a\n");
    EXPECT_EQ(BIO_read(b, buf, 16), 3);
    EXPECT_EQ(std::string(buf, 3), "b\nc");
    // The peek did the fill and the gets was served from the buffer. The 16-byte read found 3
    // bytes there and went back to the sink, which had none left.
    EXPECT_EQ(sink.reads, 2);  // one fill, one empty read at the end
}

TEST_F(Filters, BufferSizeCommands)
{
    BIO *b = over_sink(BIO_f_buffer());
    std::string block(5000, 'q');

    EXPECT_EQ(BIO_set_buffer_size(b, 2048), 1);  // small sizes are ignored
    BIO_write(b, block.data(), 3000);
    EXPECT_TRUE(sink.writes.empty());            // still 4096 bytes of room

    // The 3000 bytes pending from the write above are discarded by the resize, so a caller who
    // needs them must flush first.
    EXPECT_EQ(BIO_set_write_buffer_size(b, 8192), 1);
    EXPECT_EQ(BIO_wpending(b), 0);               // a new buffer starts empty
    BIO_write(b, block.data(), 5000);
    // 5000 bytes would overflow a 4096-byte buffer, so holding them all shows that the new size
    // took effect.
    EXPECT_TRUE(sink.writes.empty());
    EXPECT_EQ(BIO_wpending(b), 5000);
}

TEST_F(Filters, BufferReadDataRejectsBadArguments)
{
    BIO *b = over_sink(BIO_f_buffer());
    ERR_clear_error();
    EXPECT_EQ(BIO_set_buffer_read_data(b, nullptr, 5), 0);
    EXPECT_EQ(BIO_set_buffer_read_data(b, (void *)"abc", -1), 0);
    EXPECT_EQ(BIO_ctrl_pending(b), 0u);

    std::string big(6000, 'r');
    // The data is larger than the default 4096 bytes, so the read buffer has to grow to take it.
    // The sink's source is empty, which means the read below can only return these bytes.
    EXPECT_EQ(BIO_set_buffer_read_data(b, (void *)big.data(), 6000), 1);
    std::string got(6000, '\0');
    EXPECT_EQ(BIO_read(b, got.data(), 6000), 6000);
    EXPECT_EQ(got, big);
}

// Two messages are joined into one 11-byte datagram sent to the peer of the first; the second
// needs no peer of its own.
TEST_F(Filters, BufferDatagramsGoToTheFirstPeer)
{
    BIO *b = over_sink(BIO_f_buffer());
    struct sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(4433);
    peer.sin_addr.s_addr = htonl(0x7F000001);
    char d1[] = "hello ", d2[] = "world";
    BIO_MSG msgs[2] = {
        {d1, 6, reinterpret_cast<BIO_ADDR *>(&peer), nullptr, 0},
        {d2, 5, nullptr, nullptr, 0},
    };
    size_t processed = 0;
    EXPECT_EQ(BIO_sendmmsg(b, msgs, sizeof(BIO_MSG), 2, 0, &processed), 1);
    EXPECT_EQ(processed, 2u);
    EXPECT_TRUE(sink.writes.empty());
    peer.sin_port = 0;  // the filter keeps its own copy
    EXPECT_EQ(BIO_flush(b), 1);
    EXPECT_EQ(sink.data, "hello world");
    ASSERT_EQ(sink.datagram_peers.size(), 1u);
    struct sockaddr_in got;
    memcpy(&got, sink.datagram_peers[0].data(), sizeof got);
    EXPECT_EQ(got.sin_port, htons(4433));

    // Without a peer on the first message nothing is taken.
    BIO_MSG bare = {d1, 6, nullptr, nullptr, 0};
    // The peer used for the flushed datagram isn't carried over to this new one.
    EXPECT_EQ(BIO_sendmmsg(b, &bare, sizeof(BIO_MSG), 1, 0, &processed), 0);
    EXPECT_EQ(processed, 0u);
}

TEST_F(Filters, ReadBufferRewindsWithoutRereading)
{
    BIO *b = over_sink(BIO_f_readbuffer());
    sink.source = "hello world\nsecond line\n";
    sink.max_chunk = 3;  // a slow source
    char buf[32];
    EXPECT_EQ(BIO_read(b, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Snapshot taken before the rewind; an unchanged count afterwards shows the bytes were
    // replayed from memory.
    int reads = sink.reads;
    EXPECT_EQ(BIO_seek(b, 0), 1);
    EXPECT_EQ(BIO_read(b, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(sink.reads, reads);
    EXPECT_EQ(BIO_tell(b), 5);
    // At 3 bytes a read, two reads are enough for "hello", so position 7 was never reached. The
    // failed seek leaves the position at 5, where the next gets starts.
    EXPECT_EQ(BIO_seek(b, 7), 0);  // beyond what was read

    EXPECT_EQ(BIO_gets(b, buf, sizeof buf), 7);
    EXPECT_STREQ(buf, " world\n");
    EXPECT_EQ(BIO_gets(b, buf, sizeof buf), 12);
    EXPECT_STREQ(buf, "second line\n");
    // The sink has already erased these lines from its source, so after the reset they can only
    // come from the filter.
    EXPECT_EQ(BIO_reset(b), 1);
    EXPECT_EQ(BIO_gets(b, buf, sizeof buf), 12);
    EXPECT_STREQ(buf, "hello world\n");
    EXPECT_EQ(BIO_write(b, "x", 1), 0);
}

// The repeating alphabet makes a lost or misplaced byte show up in the comparison. After the full
// read the sink is empty, so the seek to 9990 and the last ten bytes depend on the filter having
// kept everything.
TEST_F(Filters, ReadBufferGrowsPastItsFirstBlock)
{
    BIO *b = over_sink(BIO_f_readbuffer());
    std::string data;
    for (int i = 0; i < 10000; i++)
        data.push_back((char)('a' + i % 26));
    sink.source = data;
    std::string got(10000, '\0');
    EXPECT_EQ(BIO_read(b, got.data(), 10000), 10000);
    EXPECT_EQ(got, data);
    EXPECT_EQ(BIO_seek(b, 9990), 1);
    char tail[10];
    EXPECT_EQ(BIO_read(b, tail, 10), 10);
    EXPECT_EQ(std::string(tail, 10), data.substr(9990));
}

TEST_F(Filters, PrefixPassesRetryUp)
{
    BIO *b = over_sink(BIO_f_prefix());
    BIO_set_prefix(b, "> ");
    sink.refuse = true;
    EXPECT_LE(BIO_write(b, "x\n", 2), 0);
    EXPECT_TRUE(BIO_should_retry(b));
    EXPECT_TRUE(BIO_should_write(b));
    sink.refuse = false;
    // The result counts the caller's 2 bytes and not the prefix. The refused attempt left nothing
    // in the sink, so the prefix appears once.
    EXPECT_EQ(BIO_write(b, "x\n", 2), 2);
    EXPECT_FALSE(BIO_should_retry(b));
    EXPECT_EQ(sink.data, "> x\n");
}

TEST(PrefixFilter, PrefixAndIndentAtLineStarts)
{
    BIO *mem = BIO_new(BIO_s_mem());
    BIO *p = BIO_push(BIO_new(BIO_f_prefix()), mem);
    EXPECT_EQ(BIO_set_prefix(p, "> "), 1);
    EXPECT_EQ(BIO_set_indent(p, 2), 1);
    EXPECT_EQ(BIO_get_indent(p), 2);
    // A negative indent is rejected and the earlier value of 2 stays, as the output below shows.
    EXPECT_EQ(BIO_set_indent(p, -1), 0);
    EXPECT_EQ(BIO_write(p, "a\nb", 3), 3);
    EXPECT_EQ(BIO_puts(p, "c\n"), 2);
    BIO_printf(p, "%s\n\n", "d");
    // After "b" the line is still open, so "c" joins it without a new prefix. The empty line made
    // by the second newline still gets prefix and indent.
    EXPECT_EQ(mem_contents(mem), ">   a\n>   bc\n>   d\n>   \n");
    BIO_free_all(p);
}

TEST(PrefixFilter, TransparentWithoutPrefixButTracksLineStart)
{
    BIO *mem = BIO_new(BIO_s_mem());
    BIO *p = BIO_push(BIO_new(BIO_f_prefix()), mem);
    BIO_puts(p, "abc");
    BIO_set_prefix(p, "# ");
    // The prefix was set in the middle of a line, so "d" goes out bare and only "e", after the
    // newline, is marked.
    BIO_puts(p, "d\ne");
    EXPECT_EQ(mem_contents(mem), "abcd\n# e");
    BIO_set_prefix(p, nullptr);
    // This newline passes through with no prefix set, yet it must still be noted as a line end for
    // "+" to appear before "f".
    BIO_puts(p, "\n");
    BIO_set_prefix(p, "+");
    BIO_puts(p, "f");
    EXPECT_EQ(mem_contents(mem), "abcd\n# e\n+f");
    BIO_free_all(p);
}

}  // namespace
