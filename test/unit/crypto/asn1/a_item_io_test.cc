// Items on BIOs: reading one element of unknown length, with memory growing
// only as bytes arrive, and writing an encoding out whole.
#include <gtest/gtest.h>

#include <string>

#include "asn1_test_items.h"
#include "asn1_test_util.h"
#include "crypto/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/buffer.h"
#include "tessarn/err.h"

namespace {

// A source that hands out at most `step` bytes per read and records the
// largest request, and a sink that takes at most 3 bytes per write.
struct Stream {
    Bytes data;
    size_t pos = 0;
    int step = 1 << 30;
    int largest_request = 0;
    std::string sunk;
};
Stream g_stream;

// Returns the smallest of the request, the step and what is left, so 0 means the data is used up.
// The request is recorded before it is cut down, since the size the reader asked for is what gets
// checked.
int trickle_read(BIO *, char *out, int len)
{
    if (len > g_stream.largest_request)
        g_stream.largest_request = len;
    size_t n = std::min<size_t>({(size_t)len, (size_t)g_stream.step,
                                 g_stream.data.size() - g_stream.pos});
    if (n > 0)
        memcpy(out, g_stream.data.data() + g_stream.pos, n);
    g_stream.pos += n;
    return (int)n;
}

int narrow_write(BIO *, const char *in, int len)
{
    int n = std::min(len, 3);
    g_stream.sunk.append(in, (size_t)n);
    return n;
}

// Answers the end-of-data query from the read position; other commands get 0.
long stream_ctrl(BIO *, int cmd, long, void *)
{
    return cmd == BIO_CTRL_EOF ? g_stream.pos == g_stream.data.size() : 0;
}

// The callbacks reach their state through the single g_stream, which the constructor resets, so
// only one of these can be in use at a time.
struct StreamBio {
    BIO_METHOD *meth;
    BIO *bio;
    StreamBio(const std::string &hexdata, int step)
    {
        g_stream = Stream();
        g_stream.data = hex(hexdata);
        g_stream.step = step;
        meth = BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0x70, "test stream");
        BIO_meth_set_read(meth, trickle_read);
        BIO_meth_set_write(meth, narrow_write);
        BIO_meth_set_ctrl(meth, stream_ctrl);
        bio = BIO_new(meth);
        BIO_set_init(bio, 1);
    }
    ~StreamBio()
    {
        // The BIO goes first because it was built on the method table.
        BIO_free(bio);
        BIO_meth_free(meth);
    }
};

struct ReadCase {
    std::string in;
    int step;
    int result;    // length read, or -1
    int reason;    // expected ASN.1 reason on failure, 0 for none
    size_t taken;  // bytes taken from the stream
};

TEST(Asn1ReadBio, OneElementAtATime)
{
    // 20000 content bytes, each spelled AB plus a space; 4E 20 is 20000, and four header bytes
    // bring the element to 20004.
    std::string big(20000 * 3, ' ');
    for (size_t i = 0; i < big.size(); i += 3)
        big.replace(i, 3, "AB ");
    // A trailing FF or second element must stay in the stream. Indefinite lengths end at the
    // matching 00 00: the nested case takes 2 + 2 + 3 + 2 + 2 = 11 bytes. A header claiming
    // 100000000 bytes (05 F5 E1 00) fails only after the six that exist were taken, while a
    // five-byte length is refused after two.
    const ReadCase cases[] = {
        {"30 03 02 01 05 30 00", 100, 5, 0, 5},
        {"30 03 02 01 05 30 00", 1, 5, 0, 5},
        {"30 80 04 01 41 00 00 FF", 100, 7, 0, 7},
        {"30 80 24 80 04 01 41 00 00 00 00 FF", 1, 11, 0, 11},
        {"5F 81 01 01 00 FF", 1, 5, 0, 5},           // high tag number
        {"04 82 4E 20 " + big + "FF", 1000, 20004, 0, 20004},
        {"", 100, -1, 0, 0},                          // clean end: no error
        {"30", 100, -1, ASN1_R_NOT_ENOUGH_DATA, 1},
        {"30 80 02 01 05", 100, -1, ASN1_R_NOT_ENOUGH_DATA, 5},
        {"04 84 05 F5 E1 00 00 01 02 03 04 05", 100, -1, ASN1_R_NOT_ENOUGH_DATA, 12},
        {"04 85 01 00 00 00 00", 100, -1, ASN1_R_TOO_LONG, 2},
        {"5F 81 81 81 81 81 81 01", 100, -1, ASN1_R_HEADER_TOO_LONG, 8},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.in.substr(0, 40));
        StreamBio s(c.in, c.step);
        // Leftover errors would spoil the check below that a clean end leaves the queue empty.
        ERR_clear_error();
        BUF_MEM *b = nullptr;
        int n = asn1_d2i_read_bio(s.bio, &b);
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(g_stream.pos, c.taken);
        if (n >= 0) {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(tohex(reinterpret_cast<unsigned char *>(b->data), (size_t)n),
                      tohex(hex(c.in).data(), (size_t)n));
            BUF_MEM_free(b);
        }
        unsigned long e = ERR_peek_last_error();
        if (c.reason == 0)
            EXPECT_EQ(ERR_peek_error(), 0u);
        else
            EXPECT_EQ(ERR_GET_REASON(e), c.reason);
        // Content is read in bounded chunks, whatever the header claims.
        EXPECT_LE(g_stream.largest_request, 16384);
    }
    ERR_clear_error();
}

TEST(Asn1ItemBio, DecodeAndWriteWhole)
{
    using namespace asn1_test_items;
    // Two items back to back, the first of indefinite length; the second decode works only if the
    // first stopped exactly at its end.
    StreamBio s("30 80 02 01 05 04 01 41 00 00 30 03 02 01 07", 2);
    Simple *v = static_cast<Simple *>(ASN1_item_d2i_bio(Simple_it(), s.bio, nullptr));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(v->num), 5);
    Simple *w = static_cast<Simple *>(ASN1_item_d2i_bio(Simple_it(), s.bio, nullptr));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(w->num), 7);
    EXPECT_EQ(ASN1_item_d2i_bio(Simple_it(), s.bio, nullptr), nullptr);
    EXPECT_EQ(ASN1_item_d2i_bio(Simple_it(), nullptr, nullptr), nullptr);

    // The value came from an indefinite form but is written as DER: 6 content bytes under 30 06,
    // taken by the sink as 3, 3 and 2.
    EXPECT_EQ(ASN1_item_i2d_bio(Simple_it(), s.bio, v), 1);
    EXPECT_EQ(tohex(reinterpret_cast<const unsigned char *>(g_stream.sunk.data()),
                    g_stream.sunk.size()),
              "30 06 02 01 05 04 01 41");
    ERR_clear_error();
    // Frees the number and clears the pointer in one step; without the clearing, the final free
    // would release it twice. With the field missing, encoding fails.
    v->num = (ASN1_INTEGER_free(v->num), nullptr);
    EXPECT_EQ(ASN1_item_i2d_bio(Simple_it(), s.bio, v), 0);
    ERR_clear_error();
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(v), Simple_it());
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(w), Simple_it());
}

}  // namespace
