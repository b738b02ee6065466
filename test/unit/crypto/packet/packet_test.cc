// Read cursor: every reader on every truncation of its input, with the input
// ending at an inaccessible page, and the values read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "guard_page.h"
#include "internal/packet.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One table row pairs a reader call with the exact bytes it needs. The truncation test runs read
// on every prefix of input, and runs check only after the full-length read has succeeded, so check
// can rely on the globals that read has just filled.
struct Reader {
    const char *name;
    // A spare trailing byte here would break the row, because the test expects a failure at every
    // length below input.size().
    Bytes input;      // shortest input on which the reader succeeds
    // Zero for the peek rows, which must leave the cursor where it was; the other rows use up
    // their whole input.
    size_t consumed;  // bytes a successful read consumes
    std::function<int(PACKET *)> read;
    std::function<void()> check;  // checks the values read on success
};

// Values read by the readers (checked after the successful run).
unsigned int u;
// Receives the 3- and 4-byte reads. An unsigned long has at least 32 bits, so 0xFEDCBA98 fits.
unsigned long ul;
uint64_t u64;
size_t sz;
const unsigned char *ptr;
// The largest copy in the table is 4 bytes; a row that copies more than 16 needs a larger array.
unsigned char copy[16];
PACKET sub;

// Builds the table by value. The lambdas capture nothing and pass results through the globals
// above, so the rows share state and must run one after another, each check directly after its own
// read.
std::vector<Reader> readers()
{
    // Most multi-byte rows use differing bytes, so a wrong byte order changes the result. In the
    // QUIC rows the top two bits of the first byte select the length: 0x7B 0xBD starts with 01,
    // meaning two bytes, and the other 14 bits are 0x3BBD = 15293.
    return {
        {"get_1", {0xAB}, 1, [](PACKET *p) { return PACKET_get_1(p, &u); },
         [] { EXPECT_EQ(u, 0xABu); }},
        {"peek_1", {0xAB}, 0, [](PACKET *p) { return PACKET_peek_1(p, &u); },
         [] { EXPECT_EQ(u, 0xABu); }},
        {"get_1_len", {0x7F}, 1, [](PACKET *p) { return PACKET_get_1_len(p, &sz); },
         [] { EXPECT_EQ(sz, 0x7Fu); }},
        {"get_net_2", {0x12, 0x34}, 2, [](PACKET *p) { return PACKET_get_net_2(p, &u); },
         [] { EXPECT_EQ(u, 0x1234u); }},
        {"peek_net_2", {0x12, 0x34}, 0, [](PACKET *p) { return PACKET_peek_net_2(p, &u); },
         [] { EXPECT_EQ(u, 0x1234u); }},
        {"get_net_2_len", {0xFF, 0xFE}, 2, [](PACKET *p) { return PACKET_get_net_2_len(p, &sz); },
         [] { EXPECT_EQ(sz, 0xFFFEu); }},
        {"get_net_3", {0x12, 0x34, 0x56}, 3, [](PACKET *p) { return PACKET_get_net_3(p, &ul); },
         [] { EXPECT_EQ(ul, 0x123456u); }},
        {"peek_net_3", {0x12, 0x34, 0x56}, 0,
         [](PACKET *p) { return PACKET_peek_net_3(p, &ul); }, [] { EXPECT_EQ(ul, 0x123456u); }},
        {"get_net_3_len", {0xFF, 0x00, 0x01}, 3,
         [](PACKET *p) { return PACKET_get_net_3_len(p, &sz); },
         [] { EXPECT_EQ(sz, 0xFF0001u); }},
        {"get_net_4", {0xFE, 0xDC, 0xBA, 0x98}, 4,
         [](PACKET *p) { return PACKET_get_net_4(p, &ul); }, [] { EXPECT_EQ(ul, 0xFEDCBA98u); }},
        {"peek_net_4", {0xFE, 0xDC, 0xBA, 0x98}, 0,
         [](PACKET *p) { return PACKET_peek_net_4(p, &ul); }, [] { EXPECT_EQ(ul, 0xFEDCBA98u); }},
        {"get_net_4_len", {0x80, 0, 0, 1}, 4,
         [](PACKET *p) { return PACKET_get_net_4_len(p, &sz); },
         [] { EXPECT_EQ(sz, 0x80000001u); }},
        {"get_net_8", {0xF1, 0xE2, 0xD3, 0xC4, 0xB5, 0xA6, 0x97, 0x88}, 8,
         [](PACKET *p) { return PACKET_get_net_8(p, &u64); },
         [] { EXPECT_EQ(u64, 0xF1E2D3C4B5A69788ULL); }},
        {"peek_net_8", {1, 2, 3, 4, 5, 6, 7, 8}, 0,
         [](PACKET *p) { return PACKET_peek_net_8(p, &u64); },
         [] { EXPECT_EQ(u64, 0x0102030405060708ULL); }},
        // RFC 9000 A.1 examples.
        {"get_quic_vlint 8", {0xC2, 0x19, 0x7C, 0x5E, 0xFF, 0x14, 0xE8, 0x8C}, 8,
         [](PACKET *p) { return PACKET_get_quic_vlint(p, &u64); },
         [] { EXPECT_EQ(u64, 151288809941952652ULL); }},
        {"get_quic_vlint 4", {0x9D, 0x7F, 0x3E, 0x7D}, 4,
         [](PACKET *p) { return PACKET_get_quic_vlint(p, &u64); },
         [] { EXPECT_EQ(u64, 494878333u); }},
        {"get_quic_vlint 2", {0x7B, 0xBD}, 2,
         [](PACKET *p) { return PACKET_get_quic_vlint(p, &u64); },
         [] { EXPECT_EQ(u64, 15293u); }},
        {"get_quic_vlint 1", {0x25}, 1, [](PACKET *p) { return PACKET_get_quic_vlint(p, &u64); },
         [] { EXPECT_EQ(u64, 37u); }},
        {"get_quic_vlint 2 non-minimal", {0x40, 0x25}, 2,
         [](PACKET *p) { return PACKET_get_quic_vlint(p, &u64); },
         [] { EXPECT_EQ(u64, 37u); }},
        {"peek_quic_vlint", {0x7B, 0xBD}, 0,
         [](PACKET *p) { return PACKET_peek_quic_vlint(p, &u64); },
         [] { EXPECT_EQ(u64, 15293u); }},
        {"skip_quic_vlint", {0x9D, 0x7F, 0x3E, 0x7D}, 4,
         [](PACKET *p) { return PACKET_skip_quic_vlint(p); }, [] {}},
        {"get_bytes", {'a', 'b', 'c'}, 3, [](PACKET *p) { return PACKET_get_bytes(p, &ptr, 3); },
         [] { EXPECT_EQ(memcmp(ptr, "abc", 3), 0); }},
        {"peek_bytes", {'a', 'b', 'c'}, 0,
         [](PACKET *p) { return PACKET_peek_bytes(p, &ptr, 3); },
         [] { EXPECT_EQ(memcmp(ptr, "abc", 3), 0); }},
        {"copy_bytes", {'x', 'y', 'z', 'w'}, 4,
         [](PACKET *p) { return PACKET_copy_bytes(p, copy, 4); },
         [] { EXPECT_EQ(memcmp(copy, "xyzw", 4), 0); }},
        {"peek_copy_bytes", {'x', 'y'}, 0,
         [](PACKET *p) { return PACKET_peek_copy_bytes(p, copy, 2); },
         [] { EXPECT_EQ(memcmp(copy, "xy", 2), 0); }},
        {"forward", {1, 2, 3, 4, 5}, 5, [](PACKET *p) { return PACKET_forward(p, 5); }, [] {}},
        {"get_sub_packet", {1, 2, 3}, 3, [](PACKET *p) { return PACKET_get_sub_packet(p, &sub, 3); },
         [] { EXPECT_EQ(PACKET_remaining(&sub), 3u); }},
        {"peek_sub_packet", {1, 2, 3}, 0,
         [](PACKET *p) { return PACKET_peek_sub_packet(p, &sub, 3); },
         [] { EXPECT_EQ(PACKET_remaining(&sub), 3u); }},
        {"get_length_prefixed_1", {3, 'a', 'b', 'c'}, 4,
         [](PACKET *p) { return PACKET_get_length_prefixed_1(p, &sub); },
         [] { EXPECT_TRUE(PACKET_equal(&sub, "abc", 3)); }},
        {"get_length_prefixed_2", {0, 2, 'a', 'b'}, 4,
         [](PACKET *p) { return PACKET_get_length_prefixed_2(p, &sub); },
         [] { EXPECT_TRUE(PACKET_equal(&sub, "ab", 2)); }},
        {"get_length_prefixed_3", {0, 0, 1, 'q'}, 4,
         [](PACKET *p) { return PACKET_get_length_prefixed_3(p, &sub); },
         [] { EXPECT_TRUE(PACKET_equal(&sub, "q", 1)); }},
        {"as_length_prefixed_1", {2, 'a', 'b'}, 3,
         [](PACKET *p) { return PACKET_as_length_prefixed_1(p, &sub); },
         [] { EXPECT_TRUE(PACKET_equal(&sub, "ab", 2)); }},
        {"as_length_prefixed_2", {0, 1, 'a'}, 3,
         [](PACKET *p) { return PACKET_as_length_prefixed_2(p, &sub); },
         [] { EXPECT_TRUE(PACKET_equal(&sub, "a", 1)); }},
        {"get_quic_length_prefixed", {0x02, 'h', 'i'}, 3,
         [](PACKET *p) { return PACKET_get_quic_length_prefixed(p, &sub); },
         [] { EXPECT_TRUE(PACKET_equal(&sub, "hi", 2)); }},
        {"get_quic_length_prefixed 2-byte length", {0x40, 0x01, 'z'}, 3,
         [](PACKET *p) { return PACKET_get_quic_length_prefixed(p, &sub); },
         [] { EXPECT_TRUE(PACKET_equal(&sub, "z", 1)); }},
    };
}

}  // namespace

// Each reader fails on every proper prefix of its input (the bytes end right
// before an inaccessible page), leaving the cursor as it was, and succeeds on
// the whole input, consuming the stated number of bytes.
TEST(Packet, ReadersOnTruncatedInput)
{
    // 64 bytes are ample, since the longest input in the table has 8.
    GuardedBuffer gb(64);
    // The temporary vector lives until the loop ends, so r stays valid throughout.
    for (const Reader &r : readers()) {
        // Starts at the empty input and includes the full one: for get_net_2, k = 0 and k = 1 must
        // fail and k = 2 must succeed.
        for (size_t k = 0; k <= r.input.size(); k++) {
            // Aligns the data to the end of the buffer, so reading even one byte beyond the k
            // given faults at once. With a size of 64 and k = 3 the data starts at offset 61.
            unsigned char *at = gb.data() + gb.size() - k;
            memcpy(at, r.input.data(), k);
            PACKET pkt;
            ASSERT_TRUE(PACKET_buf_init(&pkt, at, k));
            int ok = r.read(&pkt);
            if (k < r.input.size()) {
                EXPECT_FALSE(ok) << r.name << " on " << k << " bytes";
                // Position and remaining count are both compared, which catches a reader that
                // takes a prefix and then finds the body short. For get_length_prefixed_1 at k = 2
                // the length byte 3 is readable but only one of its three bytes follows, so the
                // length byte must be given back.
                EXPECT_EQ(PACKET_data(&pkt), at) << r.name;
                EXPECT_EQ(PACKET_remaining(&pkt), k) << r.name;
            } else {
                // Stops the test on failure, because check would otherwise look at values left by
                // an earlier row.
                ASSERT_TRUE(ok) << r.name;
                EXPECT_EQ(PACKET_remaining(&pkt), k - r.consumed) << r.name;
                EXPECT_EQ(PACKET_data(&pkt), at + r.consumed) << r.name;
                r.check();
            }
        }
    }
}

TEST(Packet, LengthPrefixedExample)
{
    // The prefix 0x0005 promises five bytes, but only two follow it.
    const unsigned char in[] = {0x00, 0x05, 0x01, 0x02};
    PACKET pkt, s;
    ASSERT_TRUE(PACKET_buf_init(&pkt, in, sizeof(in)));
    EXPECT_FALSE(PACKET_get_length_prefixed_2(&pkt, &s));
    // The prefix itself could be read, so an unmoved cursor shows that the failed call undid that
    // step.
    EXPECT_EQ(PACKET_data(&pkt), in);
    EXPECT_EQ(PACKET_remaining(&pkt), 4u);
}

TEST(Packet, SubCursorStaysInsideParent)
{
    const unsigned char in[] = {0x03, 'a', 'b', 'c', 0x09, 'x'};
    PACKET pkt, s, inner;
    ASSERT_TRUE(PACKET_buf_init(&pkt, in, sizeof(in)));
    ASSERT_TRUE(PACKET_get_length_prefixed_1(&pkt, &s));
    // The parent has two more bytes after these three, so the refusal must come from the limit of
    // s and not from the end of the array.
    EXPECT_FALSE(PACKET_forward(&s, 4));
    EXPECT_FALSE(PACKET_get_sub_packet(&s, &inner, 4));
    // Still succeeds with all three bytes, so neither refused call moved s.
    ASSERT_TRUE(PACKET_get_sub_packet(&s, &inner, 3));
    EXPECT_EQ(PACKET_remaining(&s), 0u);
    // The rest claims 9 bytes but only one follows.
    EXPECT_FALSE(PACKET_get_length_prefixed_1(&pkt, &s));
    // The 0x09 and the 'x' are both still unread.
    EXPECT_EQ(PACKET_remaining(&pkt), 2u);
    // as_ forms need the prefixed data to be everything left.
    const unsigned char extra[] = {0x01, 'a', 'b'};
    ASSERT_TRUE(PACKET_buf_init(&pkt, extra, sizeof(extra)));
    // The prefix covers 'a' only and leaves 'b' over, which is enough to make this form fail.
    EXPECT_FALSE(PACKET_as_length_prefixed_1(&pkt, &s));
    EXPECT_EQ(PACKET_remaining(&pkt), 3u);
}

TEST(Packet, BufInitLimit)
{
    const unsigned char b[1] = {0};
    PACKET pkt;
    // The array has a single byte, so the length alone must cause the refusal. The cast comes
    // before the addition to keep it unsigned, as PTRDIFF_MAX + 1 would overflow in the signed
    // type.
    EXPECT_FALSE(PACKET_buf_init(&pkt, b, (size_t)PTRDIFF_MAX + 1));
    // pkt had no value before the call, so the failing init must itself have set an empty cursor.
    EXPECT_EQ(PACKET_remaining(&pkt), 0u);
    EXPECT_FALSE(PACKET_buf_init(&pkt, b, SIZE_MAX));
    EXPECT_EQ(PACKET_remaining(&pkt), 0u);
    // Gives the cursor one byte, so that the zero expected after null_init is a real change.
    EXPECT_TRUE(PACKET_buf_init(&pkt, b, 1));
    PACKET_null_init(&pkt);
    EXPECT_EQ(PACKET_remaining(&pkt), 0u);
    unsigned int v;
    EXPECT_FALSE(PACKET_get_1(&pkt, &v));
}

TEST(Packet, Helpers)
{
    const unsigned char in[] = {'a', 'b', 0, 'c'};
    PACKET pkt;
    ASSERT_TRUE(PACKET_buf_init(&pkt, in, sizeof(in)));
    EXPECT_TRUE(PACKET_equal(&pkt, in, 4));
    EXPECT_FALSE(PACKET_equal(&pkt, in, 3));
    // Differs only in the last byte, behind a zero byte, so a comparison that stopped at the zero
    // would wrongly report a match.
    EXPECT_FALSE(PACKET_equal(&pkt, "ab\0d", 4));
    EXPECT_TRUE(PACKET_contains_zero_byte(&pkt));
    EXPECT_EQ(PACKET_end(&pkt), in + 4);

    unsigned char dest[4];
    // Starts at a value that no call here should produce, so the 4 checked below must have been
    // stored by the call.
    size_t len = 99;
    // A destination one byte too small is refused.
    EXPECT_FALSE(PACKET_copy_all(&pkt, dest, 3, &len));
    EXPECT_TRUE(PACKET_copy_all(&pkt, dest, 4, &len));
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(memcmp(dest, in, 4), 0);

    // Must be null or an earlier copy on entry, since memdup frees what it finds here.
    unsigned char *dup = nullptr;
    ASSERT_TRUE(PACKET_memdup(&pkt, &dup, &len));
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(memcmp(dup, in, 4), 0);
    char *str = nullptr;
    // Stops at the zero byte, so four bytes of input give a two-character string.
    ASSERT_TRUE(PACKET_strndup(&pkt, &str));
    EXPECT_STREQ(str, "ab");
    EXPECT_EQ(PACKET_remaining(&pkt), 4u);  // neither consumes

    PACKET empty;
    ASSERT_TRUE(PACKET_buf_init(&empty, in, 0));
    EXPECT_FALSE(PACKET_contains_zero_byte(&empty));
    // Success with a null result: for an empty cursor null means no data, so callers must judge
    // failure by the return value.
    ASSERT_TRUE(PACKET_memdup(&empty, &dup, &len));  // frees the old copy
    EXPECT_EQ(dup, nullptr);
    EXPECT_EQ(len, 0u);
    // Unlike memdup, this yields a real empty string for an empty cursor, never null.
    ASSERT_TRUE(PACKET_strndup(&empty, &str));
    EXPECT_STREQ(str, "");
    PACKET_null_init(&empty);
    ASSERT_TRUE(PACKET_strndup(&empty, &str));
    EXPECT_STREQ(str, "");
    // Only str needs freeing here, as dup became null in the empty case above.
    TSRN_free(str);
}

// What a write packet produces, the read cursor reads back.
TEST(Packet, RoundTripWithWritePacket)
{
    unsigned char buf[256];
    WPACKET w;
    // No outermost length field is asked for, so buf starts directly with the first value.
    ASSERT_TRUE(WPACKET_init_static_len(&w, buf, sizeof(buf), 0));
    ASSERT_TRUE(WPACKET_put_bytes_u8(&w, 7));
    ASSERT_TRUE(WPACKET_put_bytes_u24(&w, 0xABCDEF));
    ASSERT_TRUE(WPACKET_put_bytes_u64(&w, 0x1122334455667788ULL));
    // This is 2^30, the smallest value that needs the 8-byte form, as the 4-byte form holds 30
    // bits.
    ASSERT_TRUE(WPACKET_put_quic_vlint(&w, 1073741824));
    ASSERT_TRUE(WPACKET_put_prefixed_bytes(&w, "hello", 5, 2));
    // Zero bytes of content still produce a length byte of 0, which the last read below picks up.
    ASSERT_TRUE(WPACKET_quic_sub_allocate_bytes(&w, 0, nullptr));
    ASSERT_TRUE(WPACKET_finish(&w));
    size_t n;
    ASSERT_TRUE(WPACKET_get_total_written(&w, &n));

    PACKET p, s;
    unsigned int b;
    unsigned long v3;
    uint64_t v8, q;
    // Bounded by the n bytes written and not by sizeof(buf), so the final check for zero remaining
    // proves that everything was read. Here n is 1 + 3 + 8 + 8 + 7 + 1 = 28.
    ASSERT_TRUE(PACKET_buf_init(&p, buf, n));
    // The output carries no type marks, so the reads must follow the order and widths of the
    // writes.
    ASSERT_TRUE(PACKET_get_1(&p, &b));
    ASSERT_TRUE(PACKET_get_net_3(&p, &v3));
    ASSERT_TRUE(PACKET_get_net_8(&p, &v8));
    ASSERT_TRUE(PACKET_get_quic_vlint(&p, &q));
    ASSERT_TRUE(PACKET_get_length_prefixed_2(&p, &s));
    EXPECT_EQ(b, 7u);
    EXPECT_EQ(v3, 0xABCDEFu);
    EXPECT_EQ(v8, 0x1122334455667788ULL);
    EXPECT_EQ(q, 1073741824u);
    EXPECT_TRUE(PACKET_equal(&s, "hello", 5));
    // Reuses s, so the comparison with "hello" has to come first.
    ASSERT_TRUE(PACKET_get_quic_length_prefixed(&p, &s));
    EXPECT_EQ(PACKET_remaining(&s), 0u);
    EXPECT_EQ(PACKET_remaining(&p), 0u);
}
