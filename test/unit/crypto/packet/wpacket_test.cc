// Write packet: fixed, growable, measuring and end-first packets, length
// fields, flags and QUIC variable-length integers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "internal/packet.h"
#include "internal/quic_vlint.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Takes ints so that numbers and character literals can be mixed in one list; each value is cut to
// its low 8 bits.
Bytes bytes(std::initializer_list<int> l)
{
    Bytes b;
    for (int v : l)
        b.push_back((unsigned char)v);
    return b;
}

// Fixed-buffer packet that cleans up its sub-packet records.
struct StaticPacket {
    // Zeroed first, so the destructor passes a defined struct to drop_subs even when init refuses.
    WPACKET pkt{};
    unsigned char buf[1024];
    // Holds the init result for the test to check, because gtest's ASSERT macros cannot be used in
    // a constructor.
    bool ok;
    // size may be smaller than buf, which leaves bytes behind the limit for a test to inspect.
    // lenbytes is the width of the outermost length field, with 0 for none.
    explicit StaticPacket(size_t size = sizeof(buf), size_t lenbytes = 0)
    {
        // The filler shows whether a byte was touched: a test with a limit of 10 expects buf[10]
        // to be 0xEE still.
        memset(buf, 0xEE, sizeof(buf));
        ok = WPACKET_init_static_len(&pkt, buf, size, lenbytes) == 1;
    }
    // Also runs when an ASSERT leaves a test early with sub-packets open, and again after a test
    // has dropped them itself.
    ~StaticPacket() { WPACKET_drop_subs(&pkt); }
    // Uses EXPECT because ASSERT cannot return from a function with a result; on failure the count
    // stays 0 and out() is empty.
    size_t written()
    {
        size_t w = 0;
        EXPECT_TRUE(WPACKET_get_total_written(&pkt, &w));
        return w;
    }
    // Counts length fields too, but their bytes hold the right values only once they have been
    // filled in, by closing, finishing or fill_lengths.
    Bytes out() { return Bytes(buf, buf + written()); }
};

// Counterpart of StaticPacket for end-first writing, where each write lands in front of the one
// before it. Content is therefore written first, then its length, then its tag, and the result
// reads correctly from front to back.
struct DerPacket {
    WPACKET pkt{};
    unsigned char buf[1024];
    bool ok;
    DerPacket()
    {
        memset(buf, 0xEE, sizeof(buf));
        // The whole buffer is given to the packet, so the end of the output is always the end of
        // buf.
        ok = WPACKET_init_der(&pkt, buf, sizeof(buf)) == 1;
    }
    ~DerPacket() { WPACKET_drop_subs(&pkt); }
    size_t written()
    {
        size_t w = 0;
        EXPECT_TRUE(WPACKET_get_total_written(&pkt, &w));
        return w;
    }
    // End-first output sits at the end of the buffer.
    Bytes out() { return Bytes(buf + sizeof(buf) - written(), buf + sizeof(buf)); }
};

}  // namespace

// Every init form refuses null storage, and the fixed and end-first forms also refuse a size of 0.
TEST(WPacket, InitRefusesMissingStorage)
{
    WPACKET pkt;
    unsigned char b[4];
    EXPECT_FALSE(WPACKET_init(&pkt, nullptr));
    EXPECT_FALSE(WPACKET_init_len(&pkt, nullptr, 2));
    EXPECT_FALSE(WPACKET_init_static_len(&pkt, nullptr, 4, 0));
    EXPECT_FALSE(WPACKET_init_static_len(&pkt, b, 0, 0));
    EXPECT_FALSE(WPACKET_init_der(&pkt, nullptr, 4));
    EXPECT_FALSE(WPACKET_init_der(&pkt, b, 0));
}

TEST(WPacket, StaticBufferBounds)
{
    StaticPacket p(10);
    ASSERT_TRUE(p.ok);
    // Fills the buffer to its last byte, so the next single byte has to be refused.
    EXPECT_TRUE(WPACKET_fill_bytes(&p.pkt, 0x11, 10));
    EXPECT_FALSE(WPACKET_put_bytes_u8(&p.pkt, 0x22));
    // The byte just behind the limit keeps its filler, so the refused write did not store anything
    // there.
    EXPECT_EQ(p.buf[10], 0xEE);
    EXPECT_TRUE(WPACKET_finish(&p.pkt));
    EXPECT_EQ(p.written(), 10u);

    // A 1-byte outermost length on 300 bytes leaves room for 255 content bytes.
    StaticPacket q(300, 1);
    ASSERT_TRUE(q.ok);
    EXPECT_TRUE(WPACKET_fill_bytes(&q.pkt, 0x33, 255));
    // The buffer still has 300 - 256 = 44 free bytes; the refusal comes from the length field,
    // whose largest value is 255.
    EXPECT_FALSE(WPACKET_put_bytes_u8(&q.pkt, 0));
    EXPECT_TRUE(WPACKET_finish(&q.pkt));
    // 255 content bytes plus the length byte.
    EXPECT_EQ(q.written(), 256u);
    EXPECT_EQ(q.buf[0], 0xFF);
    EXPECT_EQ(q.buf[255], 0x33);
    EXPECT_EQ(q.buf[256], 0xEE);
}

// Takes a growable packet to the limit of its 2-byte outermost length, where only the field can
// stop it, and then checks that a finished packet refuses further use.
TEST(WPacket, GrowableWithOutermostLength)
{
    BUF_MEM *buf = BUF_MEM_new();
    ASSERT_NE(buf, nullptr);
    WPACKET pkt;
    ASSERT_TRUE(WPACKET_init_len(&pkt, buf, 2));
    // 65535 content bytes fit a 2-byte length; one more does not.
    EXPECT_TRUE(WPACKET_fill_bytes(&pkt, 0xAB, 65535));
    EXPECT_FALSE(WPACKET_put_bytes_u8(&pkt, 0));
    ASSERT_TRUE(WPACKET_finish(&pkt));
    size_t w;
    ASSERT_TRUE(WPACKET_get_total_written(&pkt, &w));
    EXPECT_EQ(w, 65537u);
    // The buffer may be longer than the output, so the written count, not buf->length, tells how
    // much is valid.
    ASSERT_GE(buf->length, w);
    // The cast is needed because data is read as plain char, where 0xFF may compare as -1.
    EXPECT_EQ((unsigned char)buf->data[0], 0xFF);
    EXPECT_EQ((unsigned char)buf->data[1], 0xFF);
    // The last content byte: two length bytes followed by indexes 2 to 65536.
    EXPECT_EQ((unsigned char)buf->data[65536], 0xAB);
    // Writing after finish fails.
    EXPECT_FALSE(WPACKET_put_bytes_u8(&pkt, 0));
    EXPECT_FALSE(WPACKET_close(&pkt));
    EXPECT_FALSE(WPACKET_finish(&pkt));
    BUF_MEM_free(buf);
}

TEST(WPacket, GrowableBufferGrowth)
{
    BUF_MEM *buf = BUF_MEM_new();
    WPACKET pkt;
    ASSERT_TRUE(WPACKET_init(&pkt, buf));
    ASSERT_TRUE(WPACKET_put_bytes_u8(&pkt, 1));
    EXPECT_EQ(buf->length, 256u);  // first growth: at least 256 bytes
    // Needs more than the 256 bytes present. The larger of length 256 and request 300 is 300, so
    // the new length is 600.
    ASSERT_TRUE(WPACKET_fill_bytes(&pkt, 2, 300));
    EXPECT_EQ(buf->length, 600u);  // twice the larger of length and request
    Bytes data(2000);
    // The factor 7 is odd, so the pattern repeats only after 256 bytes, and data that is shifted
    // or lost during growth shows up in the comparison.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 7);
    ASSERT_TRUE(WPACKET_put_prefixed_bytes(&pkt, data.data(), data.size(), 3));
    ASSERT_TRUE(WPACKET_finish(&pkt));
    size_t w;
    ASSERT_TRUE(WPACKET_get_total_written(&pkt, &w));
    ASSERT_EQ(w, 1u + 300 + 3 + 2000);
    // Fetched only after the last write, because growing may move the memory.
    const unsigned char *d = (const unsigned char *)buf->data;
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[300], 2);
    // The prefix follows 1 + 300 bytes, and 2000 is 0x07D0.
    EXPECT_EQ(Bytes(d + 301, d + 304), bytes({0x00, 0x07, 0xD0}));
    EXPECT_EQ(memcmp(d + 304, data.data(), data.size()), 0);
    BUF_MEM_free(buf);
}

TEST(WPacket, PutBytesWidths)
{
    // expect lists the bytes counted as written, also for calls that fail. A value too large for
    // its width leaves its low bytes behind, whereas a width of 9 is refused before anything is
    // written.
    struct Case {
        uint64_t value;
        size_t width;
        bool ok;
        Bytes expect;
    } cases[] = {
        {255, 1, true, bytes({0xFF})},
        {256, 1, false, bytes({0x00})},  // counted and written before the fit check
        {0x1234, 2, true, bytes({0x12, 0x34})},
        {0x10000, 2, false, bytes({0x00, 0x00})},
        {0xABCDEF, 3, true, bytes({0xAB, 0xCD, 0xEF})},
        {0xDEADBEEF, 4, true, bytes({0xDE, 0xAD, 0xBE, 0xEF})},
        {0x0102030405060708ULL, 8, true, bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {0, 8, true, bytes({0, 0, 0, 0, 0, 0, 0, 0})},
        {1, 9, false, Bytes()},
    };
    // Uses a new packet for each case, since a failed put may leave bytes that would shift the
    // next result.
    for (const auto &c : cases) {
        StaticPacket p;
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(WPACKET_put_bytes_n(&p.pkt, c.value, c.width) == 1, c.ok) << c.value;
        EXPECT_EQ(p.out(), c.expect) << c.value;
    }
    // The values run on from 1 to 18 over widths 1, 2, 3, 4 and 8, so a lost or swapped byte
    // breaks the sequence.
    StaticPacket p;
    EXPECT_TRUE(WPACKET_put_bytes_u8(&p.pkt, 0x01));
    EXPECT_TRUE(WPACKET_put_bytes_u16(&p.pkt, 0x0203));
    EXPECT_TRUE(WPACKET_put_bytes_u24(&p.pkt, 0x040506));
    EXPECT_TRUE(WPACKET_put_bytes_u32(&p.pkt, 0x0708090A));
    EXPECT_TRUE(WPACKET_put_bytes_u64(&p.pkt, 0x0B0C0D0E0F101112ULL));
    EXPECT_EQ(p.out(), bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
}

// Checks how lengths add up over three levels. The middle content is 3 bytes for "ab" with its
// prefix, 5 for "xyz" with its prefix and 1 for the empty entry, giving 9. The outermost is 1 + 3
// + 9 = 13, or 0x0D.
TEST(WPacket, NestedLengthPrefixes)
{
    StaticPacket p(sizeof(StaticPacket::buf), 2);
    ASSERT_TRUE(p.ok);
    ASSERT_TRUE(WPACKET_put_bytes_u8(&p.pkt, 0x16));
    ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 3));
    ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 1));
    ASSERT_TRUE(WPACKET_copy_bytes(&p.pkt, "ab", 2));
    size_t len;
    // Reports the innermost open sub-packet, so only "ab" counts here.
    ASSERT_TRUE(WPACKET_get_sub_length(&p.pkt, &len));
    EXPECT_EQ(len, 2u);
    ASSERT_TRUE(WPACKET_close(&p.pkt));
    ASSERT_TRUE(WPACKET_put_prefixed_bytes(&p.pkt, "xyz", 3, 2));
    ASSERT_TRUE(WPACKET_put_prefixed_bytes(&p.pkt, nullptr, 0, 1));
    // The 3-byte level is innermost again. Its length includes the prefixes of its children but
    // not its own field.
    ASSERT_TRUE(WPACKET_get_sub_length(&p.pkt, &len));
    EXPECT_EQ(len, 3u + 5 + 1);
    ASSERT_TRUE(WPACKET_close(&p.pkt));
    // The outermost level can only be ended by finish.
    EXPECT_FALSE(WPACKET_close(&p.pkt));  // top level
    ASSERT_TRUE(WPACKET_finish(&p.pkt));
    EXPECT_EQ(p.out(), bytes({0x00, 0x0D, 0x16, 0x00, 0x00, 0x09, 0x02, 'a', 'b', 0x00, 0x03,
                              'x', 'y', 'z', 0x00}));
    size_t tmp;
    // After finish no sub-packet is left to measure, while the total can still be read, as out()
    // has just done.
    EXPECT_FALSE(WPACKET_get_sub_length(&p.pkt, &tmp));
    EXPECT_FALSE(WPACKET_get_sub_length(&p.pkt, nullptr));
    EXPECT_FALSE(WPACKET_get_total_written(&p.pkt, nullptr));
}

TEST(WPacket, PrefixedBytesExample)
{
    StaticPacket p;
    ASSERT_TRUE(WPACKET_put_prefixed_bytes(&p.pkt, "\x01\x02\x03", 3, 2));
    ASSERT_TRUE(WPACKET_finish(&p.pkt));
    EXPECT_EQ(p.out(), bytes({0x00, 0x03, 0x01, 0x02, 0x03}));

    StaticPacket q;
    unsigned char *pos = nullptr;
    // The returned position lies behind the length byte. The four bytes already count as written,
    // and the caller fills them in afterwards.
    ASSERT_TRUE(WPACKET_allocate_prefixed_bytes(&q.pkt, 4, &pos, 1));
    // Guards the memcpy, which would otherwise write through a wrong pointer.
    ASSERT_EQ(pos, q.buf + 1);
    memcpy(pos, "WXYZ", 4);
    ASSERT_TRUE(WPACKET_finish(&q.pkt));
    EXPECT_EQ(q.out(), bytes({0x04, 'W', 'X', 'Y', 'Z'}));
}

// A sub-packet's length field does not limit writing the way the outermost one does. All 256 bytes
// are accepted, and the overflow of the 1-byte field is reported only by close.
TEST(WPacket, ContentTooLongForLengthField)
{
    StaticPacket p;
    ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 1));
    ASSERT_TRUE(WPACKET_fill_bytes(&p.pkt, 0, 256));
    EXPECT_FALSE(WPACKET_close(&p.pkt));
    EXPECT_FALSE(WPACKET_finish(&p.pkt));  // still open
}

TEST(WPacket, EmptySubPacketFlags)
{
    // Abandon: an empty sub-packet leaves no trace.
    {
        StaticPacket p;
        ASSERT_TRUE(WPACKET_put_bytes_u8(&p.pkt, 0xAA));
        ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 2));
        // Flags apply to the innermost open level, so they have to be set between open and close.
        ASSERT_TRUE(WPACKET_set_sub_flags(&p.pkt, WPACKET_FLAGS_ABANDON_ON_ZERO_LENGTH));
        ASSERT_TRUE(WPACKET_close(&p.pkt));
        ASSERT_TRUE(WPACKET_put_bytes_u8(&p.pkt, 0xBB));
        ASSERT_TRUE(WPACKET_finish(&p.pkt));
        // The two length bytes reserved by the open call are given back, so 0xBB directly follows
        // 0xAA.
        EXPECT_EQ(p.out(), bytes({0xAA, 0xBB}));
    }
    // Abandon on a non-empty sub-packet: written as usual.
    {
        StaticPacket p;
        ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 2));
        ASSERT_TRUE(WPACKET_set_sub_flags(&p.pkt, WPACKET_FLAGS_ABANDON_ON_ZERO_LENGTH));
        ASSERT_TRUE(WPACKET_put_bytes_u8(&p.pkt, 0x01));
        ASSERT_TRUE(WPACKET_close(&p.pkt));
        ASSERT_TRUE(WPACKET_finish(&p.pkt));
        EXPECT_EQ(p.out(), bytes({0x00, 0x01, 0x01}));
    }
    // Non-zero length: closing an empty sub-packet fails, also at the top level.
    {
        StaticPacket p;
        ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 2));
        ASSERT_TRUE(WPACKET_set_sub_flags(&p.pkt, WPACKET_FLAGS_NON_ZERO_LENGTH));
        EXPECT_FALSE(WPACKET_close(&p.pkt));
        EXPECT_FALSE(WPACKET_finish(&p.pkt));
    }
    {
        StaticPacket p;
        // With no sub-packet open, the flag lands on the outermost level and is checked by finish.
        ASSERT_TRUE(WPACKET_set_sub_flags(&p.pkt, WPACKET_FLAGS_NON_ZERO_LENGTH));
        EXPECT_FALSE(WPACKET_finish(&p.pkt));
    }
    // Without flags an empty sub-packet writes a zero length.
    {
        StaticPacket p;
        ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 2));
        ASSERT_TRUE(WPACKET_close(&p.pkt));
        ASSERT_TRUE(WPACKET_finish(&p.pkt));
        EXPECT_EQ(p.out(), bytes({0x00, 0x00}));
    }
    // An abandoned empty sub-packet whose length field is followed by skipped
    // bytes cannot be removed; its field then holds zero, never stale bytes.
    {
        StaticPacket p;
        // Lays out a 2-byte length field followed by one skipped byte.
        ASSERT_TRUE(WPACKET_open_sub_len_skip(&p.pkt, 2, 1));
        ASSERT_TRUE(WPACKET_set_sub_flags(&p.pkt, WPACKET_FLAGS_ABANDON_ON_ZERO_LENGTH));
        ASSERT_TRUE(WPACKET_close(&p.pkt));
        ASSERT_TRUE(WPACKET_finish(&p.pkt));
        // Two length bytes plus the skipped byte stay in the output. The buffer started as 0xEE,
        // so the zeros below must have been written.
        ASSERT_EQ(p.written(), 3u);
        EXPECT_EQ(p.buf[0], 0x00);
        EXPECT_EQ(p.buf[1], 0x00);
    }
}

TEST(WPacket, SkipBytesAreNotCounted)
{
    StaticPacket p;
    // The layout is 2 length bytes, 3 skipped bytes, then the content, so "hello" starts at offset
    // 5 and the total is 10.
    ASSERT_TRUE(WPACKET_open_sub_len_skip(&p.pkt, 2, 3));
    size_t len;
    ASSERT_TRUE(WPACKET_get_sub_length(&p.pkt, &len));
    EXPECT_EQ(len, 0u);
    ASSERT_TRUE(WPACKET_copy_bytes(&p.pkt, "hello", 5));
    ASSERT_TRUE(WPACKET_close(&p.pkt));
    ASSERT_TRUE(WPACKET_finish(&p.pkt));
    ASSERT_EQ(p.written(), 10u);
    // The length is 5, not 8, because the skipped bytes lie outside the content.
    EXPECT_EQ(Bytes(p.buf, p.buf + 2), bytes({0x00, 0x05}));
    EXPECT_EQ(memcmp(p.buf + 5, "hello", 5), 0);
}

TEST(WPacket, FinishAndCloseLevels)
{
    StaticPacket p;
    EXPECT_FALSE(WPACKET_close(&p.pkt));
    // A sub-packet without a length field is still a level of its own, so finish is refused until
    // it is closed.
    ASSERT_TRUE(WPACKET_open_sub(&p.pkt));
    EXPECT_FALSE(WPACKET_finish(&p.pkt));
    ASSERT_TRUE(WPACKET_close(&p.pkt));
    ASSERT_TRUE(WPACKET_finish(&p.pkt));
    // Finish removes the outermost level, so calls that work on the current level fail from here
    // on.
    EXPECT_FALSE(WPACKET_open_sub(&p.pkt));
    EXPECT_FALSE(WPACKET_set_sub_flags(&p.pkt, 0));
    EXPECT_FALSE(WPACKET_fill_lengths(&p.pkt));
    EXPECT_FALSE(WPACKET_set_max_size(&p.pkt, 100));
}

TEST(WPacket, DropSubsAfterFailure)
{
    // The two length fields take 3 of the 4 bytes, so a fill of 2 cannot fit in the one left.
    StaticPacket p(4);
    ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 2));
    ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 1));
    EXPECT_FALSE(WPACKET_fill_bytes(&p.pkt, 0, 2));
    // Releases the open levels without closing them, which is the way out when a write has failed.
    // The packet takes no more data afterwards, and the fixture's destructor may drop again.
    WPACKET_drop_subs(&p.pkt);
    EXPECT_EQ(p.pkt.subs, nullptr);
    EXPECT_FALSE(WPACKET_put_bytes_u8(&p.pkt, 0));
}

// Covers both sides of each change in header size. Up to 127 the length is a single byte; above
// that the first byte is 0x80 plus the number of length bytes. 300 is 0x012C, so it becomes 82 01
// 2C.
TEST(WPacket, DerLengths)
{
    struct Case {
        size_t content;
        Bytes header;
    } cases[] = {
        {0, bytes({0x00})},
        {5, bytes({0x05})},
        {127, bytes({0x7F})},
        {128, bytes({0x81, 0x80})},
        {200, bytes({0x81, 0xC8})},
        {255, bytes({0x81, 0xFF})},
        {256, bytes({0x82, 0x01, 0x00})},
        {300, bytes({0x82, 0x01, 0x2C})},
    };
    for (const auto &c : cases) {
        DerPacket p;
        ASSERT_TRUE(p.ok);
        // No width is given: close chooses the header size once the content is known, which works
        // because the header is placed in front of content already written.
        ASSERT_TRUE(WPACKET_open_sub(&p.pkt));
        ASSERT_TRUE(WPACKET_fill_bytes(&p.pkt, 0x5A, c.content));
        ASSERT_TRUE(WPACKET_close(&p.pkt));
        ASSERT_TRUE(WPACKET_finish(&p.pkt));
        Bytes expect = c.header;
        expect.insert(expect.end(), c.content, 0x5A);
        EXPECT_EQ(p.out(), expect) << c.content;
    }
}

// SEQUENCE { INTEGER 5, OCTET STRING "ab" } written back to front, and the
// same sequence of calls on a measuring end-first packet.
static int write_der_example(WPACKET *pkt)
{
    // Children are written last to first, and each tag follows the close that adds its length. The
    // octet string gives 04 02 'a' 'b', then the integer puts 02 01 05 in front. These 7 bytes get
    // length 07 and tag 30. The chain stops at the first call that fails.
    return WPACKET_open_sub(pkt)                                    // SEQUENCE
           && WPACKET_open_sub(pkt)                                 // OCTET STRING
           && WPACKET_copy_bytes(pkt, "ab", 2) && WPACKET_close(pkt)
           && WPACKET_put_bytes_u8(pkt, 0x04)
           && WPACKET_open_sub(pkt)                                 // INTEGER
           && WPACKET_put_bytes_u8(pkt, 5) && WPACKET_close(pkt)
           && WPACKET_put_bytes_u8(pkt, 0x02)
           && WPACKET_close(pkt) && WPACKET_put_bytes_u8(pkt, 0x30)
           && WPACKET_finish(pkt);
}

TEST(WPacket, DerStructureAndMeasure)
{
    DerPacket p;
    ASSERT_TRUE(write_der_example(&p.pkt));
    Bytes expect = bytes({0x30, 0x07, 0x02, 0x01, 0x05, 0x04, 0x02, 'a', 'b'});
    EXPECT_EQ(p.out(), expect);
    // The byte in front of the output is still filler, so nothing was written beyond the counted
    // bytes.
    EXPECT_EQ(p.buf[sizeof(p.buf) - expect.size() - 1], 0xEE);

    WPACKET m;
    // Running the same calls without a buffer must give the same size, here 9, so a caller can
    // measure first and then provide storage.
    ASSERT_TRUE(WPACKET_init_measure_der(&m));
    EXPECT_TRUE(WPACKET_is_measuring(&m));
    ASSERT_TRUE(write_der_example(&m));
    size_t w;
    ASSERT_TRUE(WPACKET_get_total_written(&m, &w));
    EXPECT_EQ(w, expect.size());
}

TEST(WPacket, DerPositionsAndLimits)
{
    unsigned char buf[4];
    WPACKET pkt;
    ASSERT_TRUE(WPACKET_init_der(&pkt, buf, sizeof(buf)));
    EXPECT_FALSE(WPACKET_open_sub_len(&pkt, 1));  // no length fields end-first
    unsigned char *pos;
    EXPECT_FALSE(WPACKET_sub_reserve_bytes(&pkt, 1, &pos, 1));
    // Three bytes taken from the end of a 4-byte buffer occupy offsets 1 to 3.
    ASSERT_TRUE(WPACKET_allocate_bytes(&pkt, 3, &pos));
    EXPECT_EQ(pos, buf + 1);
    EXPECT_EQ(WPACKET_current_ptr(&pkt), buf + 1);  // last byte written, first in memory
    // Takes the last free byte, at the front of the buffer, so the next put fails.
    ASSERT_TRUE(WPACKET_put_bytes_u8(&pkt, 9));
    EXPECT_EQ(buf[0], 9);
    EXPECT_FALSE(WPACKET_put_bytes_u8(&pkt, 9));
    // This packet is never finished and has no fixture, so its outermost level must be dropped by
    // hand.
    WPACKET_drop_subs(&pkt);
}

TEST(WPacket, Measuring)
{
    WPACKET m;
    ASSERT_TRUE(WPACKET_init_measure(&m, 0));
    EXPECT_TRUE(WPACKET_is_measuring(&m));
    EXPECT_EQ(WPACKET_current_ptr(&m), nullptr);
    // Starts as some non-null address, so the null seen afterwards must have been stored by the
    // call.
    unsigned char *pos = (unsigned char *)&m;
    ASSERT_TRUE(WPACKET_allocate_bytes(&m, 10, &pos));
    EXPECT_EQ(pos, nullptr);
    ASSERT_TRUE(WPACKET_open_sub_len(&m, 2));
    ASSERT_TRUE(WPACKET_copy_bytes(&m, "abc", 3));
    ASSERT_TRUE(WPACKET_put_bytes_u8(&m, 256));  // fit not checked when measuring
    // 16384 is the first value that needs the 4-byte form, which accounts for the 4 in the sum
    // below.
    ASSERT_TRUE(WPACKET_put_quic_vlint(&m, 16384));
    ASSERT_TRUE(WPACKET_close(&m));
    ASSERT_TRUE(WPACKET_finish(&m));
    size_t w;
    ASSERT_TRUE(WPACKET_get_total_written(&m, &w));
    EXPECT_EQ(w, 10u + 2 + 3 + 1 + 4);

    // The width only limits the size; no length field is counted.
    ASSERT_TRUE(WPACKET_init_measure(&m, 1));
    // The limit for a 1-byte field is 255 + 1 = 256, its own byte included. As measuring counts no
    // field here, all 256 can be content.
    EXPECT_TRUE(WPACKET_fill_bytes(&m, 0, 256));
    EXPECT_FALSE(WPACKET_fill_bytes(&m, 0, 1));
    WPACKET_drop_subs(&m);
}

TEST(WPacket, ReserveDoesNotCount)
{
    StaticPacket p(8);
    unsigned char *pos;
    // Only checks for room and returns the position; the count stays 0 until something is written,
    // so a later write starts at the same place.
    ASSERT_TRUE(WPACKET_reserve_bytes(&p.pkt, 8, &pos));
    EXPECT_EQ(pos, p.buf);
    EXPECT_EQ(p.written(), 0u);
    EXPECT_FALSE(WPACKET_reserve_bytes(&p.pkt, 9, &pos));
    EXPECT_FALSE(WPACKET_reserve_bytes(&p.pkt, 0, &pos));
    // Leaves room for a 2-byte length in front, so the position is where the content of a later
    // prefixed write would go.
    ASSERT_TRUE(WPACKET_sub_reserve_bytes(&p.pkt, 4, &pos, 2));
    EXPECT_EQ(pos, p.buf + 2);
    // 2 + 7 = 9 bytes would not fit in the 8 available.
    EXPECT_FALSE(WPACKET_sub_reserve_bytes(&p.pkt, 7, &pos, 2));
    ASSERT_TRUE(WPACKET_put_bytes_u8(&p.pkt, 1));
    EXPECT_EQ(WPACKET_current_ptr(&p.pkt), p.buf + 1);
    // Reserving or allocating zero bytes is an error, whereas copying or filling zero bytes
    // succeeds and does nothing.
    EXPECT_FALSE(WPACKET_allocate_bytes(&p.pkt, 0, &pos));
    EXPECT_TRUE(WPACKET_copy_bytes(&p.pkt, nullptr, 0));
    EXPECT_TRUE(WPACKET_fill_bytes(&p.pkt, 0, 0));
}

TEST(WPacket, SetMaxSize)
{
    StaticPacket p(sizeof(StaticPacket::buf), 1);
    // Together with the length byte, 11 bytes are now in use.
    ASSERT_TRUE(WPACKET_fill_bytes(&p.pkt, 0, 10));
    // A 1-byte field allows at most 255 + 1 = 256 bytes in total.
    EXPECT_FALSE(WPACKET_set_max_size(&p.pkt, 257));  // above a 1-byte field's limit
    EXPECT_FALSE(WPACKET_set_max_size(&p.pkt, 10));   // below total written (11)
    ASSERT_TRUE(WPACKET_set_max_size(&p.pkt, 12));
    // Opens a level without a length field, to show that the limit does not depend on the
    // innermost level.
    ASSERT_TRUE(WPACKET_open_sub(&p.pkt));
    // Equal to the total already written, which is allowed but leaves no room for the next byte.
    EXPECT_TRUE(WPACKET_set_max_size(&p.pkt, 11));  // the outermost field decides
    EXPECT_FALSE(WPACKET_put_bytes_u8(&p.pkt, 0));
    // The limit can also be raised again, up to what the outermost field allows.
    EXPECT_TRUE(WPACKET_set_max_size(&p.pkt, 256));
    EXPECT_TRUE(WPACKET_put_bytes_u8(&p.pkt, 0));
}

TEST(WPacket, SetMaxSizeStaysInsideTheFixedBuffer)
{
    // Without a length field only the buffer bounds the packet; raising the
    // limit past it would let later writes run off its end.
    StaticPacket p(16);
    EXPECT_FALSE(WPACKET_set_max_size(&p.pkt, 17));
    EXPECT_TRUE(WPACKET_set_max_size(&p.pkt, 16));
    EXPECT_TRUE(WPACKET_fill_bytes(&p.pkt, 1, 16));
    EXPECT_FALSE(WPACKET_put_bytes_u8(&p.pkt, 0));
    // The byte behind the 16 allowed is untouched.
    EXPECT_EQ(p.buf[16], 0xEE);

    // The same bound holds for end-first packets, here the full 1024 bytes.
    DerPacket d;
    EXPECT_FALSE(WPACKET_set_max_size(&d.pkt, sizeof(d.buf) + 1));
    EXPECT_TRUE(WPACKET_set_max_size(&d.pkt, sizeof(d.buf)));
}

TEST(WPacket, FillLengthsWithoutClosing)
{
    StaticPacket p(sizeof(StaticPacket::buf), 2);
    ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 3));
    ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 1));
    ASSERT_TRUE(WPACKET_copy_bytes(&p.pkt, "xy", 2));
    // Writes the current lengths into all open fields. Innermost is 2, the middle is 1 + 2 = 3,
    // and the outermost is 3 + 3 = 6, each including the fields nested in it.
    ASSERT_TRUE(WPACKET_fill_lengths(&p.pkt));
    EXPECT_EQ(Bytes(p.buf, p.buf + 8), bytes({0x00, 0x06, 0x00, 0x00, 0x03, 0x02, 'x', 'y'}));
    // Still open: more content and the final lengths.
    ASSERT_TRUE(WPACKET_put_bytes_u8(&p.pkt, 'z'));
    ASSERT_TRUE(WPACKET_close(&p.pkt));
    ASSERT_TRUE(WPACKET_close(&p.pkt));
    ASSERT_TRUE(WPACKET_finish(&p.pkt));
    // The added 'z' raises every level by one, and the closing calls overwrite the values filled
    // in earlier.
    EXPECT_EQ(p.out(), bytes({0x00, 0x07, 0x00, 0x00, 0x04, 0x03, 'x', 'y', 'z'}));

    StaticPacket q;
    ASSERT_TRUE(WPACKET_open_sub_len(&q.pkt, 2));
    ASSERT_TRUE(WPACKET_set_sub_flags(&q.pkt, WPACKET_FLAGS_ABANDON_ON_ZERO_LENGTH));
    // An empty sub-packet marked for removal makes the call fail, since its field may not remain
    // in the output.
    EXPECT_FALSE(WPACKET_fill_lengths(&q.pkt));
}

TEST(WPacket, QuicVlintValues)
{
    // RFC 9000 A.1 examples and the boundaries of each length.
    struct Case {
        uint64_t v;
        Bytes enc;
    } cases[] = {
        {37, bytes({0x25})},
        {15293, bytes({0x7B, 0xBD})},
        {494878333, bytes({0x9D, 0x7F, 0x3E, 0x7D})},
        {151288809941952652ULL, bytes({0xC2, 0x19, 0x7C, 0x5E, 0xFF, 0x14, 0xE8, 0x8C})},
        {0, bytes({0x00})},
        {63, bytes({0x3F})},
        {64, bytes({0x40, 0x40})},
        {16383, bytes({0x7F, 0xFF})},
        {16384, bytes({0x80, 0x00, 0x40, 0x00})},
        {1073741823, bytes({0xBF, 0xFF, 0xFF, 0xFF})},
        {1073741824, bytes({0xC0, 0, 0, 0, 0x40, 0, 0, 0})},
        {4611686018427387903ULL, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
    };
    // Each value goes through the packet writer, the length function and both decoders, so all of
    // them have to agree on the same bytes.
    for (const auto &c : cases) {
        StaticPacket p;
        ASSERT_TRUE(WPACKET_put_quic_vlint(&p.pkt, c.v)) << c.v;
        EXPECT_EQ(p.out(), c.enc) << c.v;
        EXPECT_EQ(tsrn_quic_vlint_encode_len(c.v), c.enc.size());
        // Takes no length argument, so the caller must make sure that the whole encoding is
        // present.
        EXPECT_EQ(tsrn_quic_vlint_decode_raw(c.enc.data()), c.v);
        uint64_t v = 0;
        // Returns the number of bytes used.
        EXPECT_EQ(tsrn_quic_vlint_decode(c.enc.data(), c.enc.size(), &v), c.enc.size());
        EXPECT_EQ(v, c.v);
        // One byte short gives 0, meaning failure; for the 1-byte encodings this is the empty
        // input.
        EXPECT_EQ(tsrn_quic_vlint_decode(c.enc.data(), c.enc.size() - 1, &v), 0u);
    }
    StaticPacket p;
    // This is 2^62, one above the largest value that fits in the 62 bits left beside the length
    // bits.
    EXPECT_FALSE(WPACKET_put_quic_vlint(&p.pkt, 4611686018427387904ULL));
    EXPECT_FALSE(WPACKET_put_quic_vlint(&p.pkt, UINT64_MAX));
    // The value is refused before any byte is counted, unlike an oversized value in put_bytes_n.
    EXPECT_EQ(p.written(), 0u);
    // A length of 0 marks a value that cannot be encoded.
    EXPECT_EQ(tsrn_quic_vlint_encode_len(4611686018427387904ULL), 0u);
}

// Encodes small values in wider forms than they need. For 100 in two bytes the first byte holds
// only the length bits, 0x40, and the second is 0x64; decoding must still return 100.
TEST(WPacket, QuicVlintForcedWidth)
{
    struct Case {
        uint64_t v;
        int n;
        Bytes enc;
    } cases[] = {
        {37, 2, bytes({0x40, 0x25})},  // RFC 9000 A.1 non-minimal form
        {37, 4, bytes({0x80, 0, 0, 0x25})},
        {37, 8, bytes({0xC0, 0, 0, 0, 0, 0, 0, 0x25})},
        {100, 2, bytes({0x40, 0x64})},
        {5, 1, bytes({0x05})},
    };
    for (const auto &c : cases) {
        // Eight bytes hold the widest form.
        unsigned char out[8];
        tsrn_quic_vlint_encode_n(out, c.v, c.n);
        EXPECT_EQ(Bytes(out, out + c.n), c.enc);
        EXPECT_EQ(tsrn_quic_vlint_decode_raw(out), c.v);
    }
}

TEST(WPacket, QuicLengthFields)
{
    {
        StaticPacket p;
        ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 2));
        // Turns the 2-byte field already opened into a QUIC integer of the same width, so 100 is
        // stored as 0x40 0x64.
        ASSERT_TRUE(WPACKET_set_sub_flags(&p.pkt, WPACKET_FLAGS_QUIC_VLINT));
        ASSERT_TRUE(WPACKET_fill_bytes(&p.pkt, 0x77, 100));
        ASSERT_TRUE(WPACKET_close(&p.pkt));
        ASSERT_TRUE(WPACKET_finish(&p.pkt));
        EXPECT_EQ(p.buf[0], 0x40);
        EXPECT_EQ(p.buf[1], 0x64);
        EXPECT_EQ(p.written(), 102u);
    }
    {
        StaticPacket p;
        ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 1));
        ASSERT_TRUE(WPACKET_set_sub_flags(&p.pkt, WPACKET_FLAGS_QUIC_VLINT));
        ASSERT_TRUE(WPACKET_fill_bytes(&p.pkt, 0x77, 100));
        // A 1-byte QUIC field has only 6 value bits, so 63 is its limit and 100 cannot be stored;
        // a plain 1-byte length would have held it.
        EXPECT_FALSE(WPACKET_close(&p.pkt));
    }
    {
        StaticPacket p;
        ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 1));
        ASSERT_TRUE(WPACKET_set_sub_flags(&p.pkt, WPACKET_FLAGS_QUIC_VLINT));
        ASSERT_TRUE(WPACKET_fill_bytes(&p.pkt, 0x77, 63));
        EXPECT_TRUE(WPACKET_close(&p.pkt));
        EXPECT_EQ(p.buf[0], 63);
    }
    {
        // Widths the encoding does not have are refused.
        StaticPacket p;
        ASSERT_TRUE(WPACKET_open_sub_len(&p.pkt, 3));
        EXPECT_FALSE(WPACKET_set_sub_flags(&p.pkt, WPACKET_FLAGS_QUIC_VLINT));
    }
    {
        StaticPacket p;
        // The content size is unknown at this point, so a 4-byte field is used whatever the final
        // size: the two content bytes give 80 00 00 02.
        ASSERT_TRUE(WPACKET_start_quic_length_prefixed(&p.pkt));
        ASSERT_TRUE(WPACKET_put_quic_vlint(&p.pkt, 300));
        ASSERT_TRUE(WPACKET_end_quic_length_prefixed(&p.pkt));
        unsigned char *pos = nullptr;
        // Here the size is known in advance, so the length takes its shortest form: 70 is above 63
        // and needs two bytes, 0x40 0x46.
        ASSERT_TRUE(WPACKET_quic_sub_allocate_bytes(&p.pkt, 70, &pos));
        // The first part takes 4 length bytes and 2 for the value 300, and this part's own length
        // takes 2 more.
        ASSERT_EQ(pos, p.buf + 6 + 2);
        memset(pos, 0x11, 70);
        // An empty allocation succeeds and adds just the length byte 0x00, the last byte expected
        // below.
        ASSERT_TRUE(WPACKET_quic_sub_allocate_bytes(&p.pkt, 0, &pos));
        ASSERT_TRUE(WPACKET_finish(&p.pkt));
        Bytes expect = bytes({0x80, 0x00, 0x00, 0x02, 0x41, 0x2C, 0x40, 0x46});
        expect.insert(expect.end(), 70, 0x11);
        expect.push_back(0x00);
        EXPECT_EQ(p.out(), expect);
    }
}
