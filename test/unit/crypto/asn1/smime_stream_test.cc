// S/MIME text and the ASN.1 streaming filter: header parsing cases of
// SMIME_text, element framing of written data, prefix and suffix
// callbacks, and the refusal of a value that cannot stream.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tessarn/asn1.h"
#include "tessarn/asn1_stream.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Copies what the memory BIO holds without consuming it, so a test may look more than once. The
// length comes from the BIO and not from a terminator, which keeps the zero octets of a suffix.
std::string contents(BIO *b)
{
    char *p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    return std::string(p, static_cast<size_t>(n));
}

TEST(SmimeText, HeaderCases)
{
    // reason counts only when ok is false. A null data skips the check of the error data and suits
    // refused cases alone, since an accepted case compares it with the copied body.
    struct Case {
        const char *what;
        std::string entity;
        bool ok;
        int reason;
        const char *data;  // error data, or the body copied
    };
    const Case cases[] = {
        {"plain", "Content-Type: text/plain\r\n\r\nhello", true, 0, "hello"},
        {"case and parameters", "Content-Type: TEXT/PLAIN; charset=us-ascii\n\nbody\n", true, 0,
         "body\n"},
        {"continued parameters",
         "Content-Type: text/plain;\n charset=\"a;b\"; format=flowed\nX-Other: y\n\nz", true, 0,
         "z"},
        {"other headers first", "MIME-Version: 1.0\nContent-Type: text/plain\n\nq", true, 0, "q"},
        {"html", "Content-Type: text/html\n\n<p>", false, ASN1_R_INVALID_MIME_TYPE,
         "type: text/html"},
        {"comment stays in the value", "Content-Type: text/plain (comment)\n\nx", false,
         ASN1_R_INVALID_MIME_TYPE, "type: text/plain (comment)"},
        {"no content type", "Subject: hi\n\nx", false, ASN1_R_MIME_NO_CONTENT_TYPE, nullptr},
        {"empty value", "Content-Type:\n\nx", false, ASN1_R_MIME_NO_CONTENT_TYPE, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_error();
        BIO *in = BIO_new_mem_buf(c.entity.data(), static_cast<int>(c.entity.size()));
        BIO *out = BIO_new(BIO_s_mem());
        EXPECT_EQ(SMIME_text(in, out) == 1, c.ok);
        if (c.ok) {
            EXPECT_EQ(contents(out), c.data);
            EXPECT_EQ(ERR_peek_error(), 0UL);
        } else {
            const char *data = nullptr;
            int flags = 0;
            // Takes the oldest entry off the queue, so the ERR_get_error below returning 0 proves
            // that a refusal records exactly one error.
            unsigned long e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
            EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_ASN1);
            EXPECT_EQ(ERR_GET_REASON(e), c.reason);
            if (c.data != nullptr) {
                EXPECT_STREQ(data, c.data);
            }
            EXPECT_EQ(ERR_get_error(), 0UL);
            EXPECT_EQ(contents(out), "");
        }
        BIO_free(in);
        BIO_free(out);
    }
    // The body may be dropped.
    const char entity[] = "Content-Type: text/plain\n\nbody";
    BIO *in = BIO_new_mem_buf(entity, -1);
    EXPECT_EQ(SMIME_text(in, nullptr), 1);
    BIO_free(in);
}

// 30 80 opens a SEQUENCE of indefinite length, which the 00 00 of suffix_cb closes. The array is
// static, so it stays valid after the return and free_cb has nothing to release.
int prefix_cb(BIO *, unsigned char **pbuf, int *plen, void *)
{
    static unsigned char p[] = {0x30, 0x80};
    *pbuf = p;
    *plen = 2;
    return 1;
}

int suffix_cb(BIO *, unsigned char **pbuf, int *plen, void *)
{
    static unsigned char s[] = {0x00, 0x00};
    *pbuf = s;
    *plen = 2;
    return 1;
}

// parg is the address of the filter's argument slot, not the argument itself: the first
// dereference yields the stored &frees, the second the counter.
int free_cb(BIO *, unsigned char **pbuf, int *plen, void *parg)
{
    ++*static_cast<int *>(*static_cast<void **>(parg));
    *pbuf = nullptr;
    *plen = 0;
    return 1;
}

TEST(Asn1Filter, FramesWritesAsOctetStrings)
{
    BIO *mem = BIO_new(BIO_s_mem());
    BIO *f = BIO_new(BIO_f_asn1());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(BIO_method_type(f), 0x216);
    EXPECT_STREQ(BIO_method_name(f), "asn1");
    BIO *chain = BIO_push(f, mem);
    // The result counts the caller's octets only: 5, although 7 reach mem with the tag and length
    // in front.
    EXPECT_EQ(BIO_write(chain, "12345", 5), 5);
    EXPECT_EQ(BIO_write(chain, "abc", 3), 3);
    EXPECT_EQ(BIO_flush(chain), 1);
    // The literals are split because a hex escape swallows the hex digits after it: \x05 directly
    // before 12345 would be one escape. The length 12 is 2 + 5 + 2 + 3.
    EXPECT_EQ(contents(mem), std::string("\x04\x05" "12345" "\x04\x03" "abc", 12));
    // A long write gets a long-form length.
    std::string big(300, 'z');
    BIO_reset(mem);
    BIO *f2 = BIO_new(BIO_f_asn1());
    BIO *chain2 = BIO_push(f2, BIO_new(BIO_s_mem()));
    EXPECT_EQ(BIO_write(chain2, big.data(), 300), 300);
    // 300 is 0x012C and exceeds the 127 that a single length octet can hold, so 82 announces two
    // length octets, 01 2C.
    EXPECT_EQ(contents(BIO_get_next(chain2)), std::string("\x04\x82\x01\x2c", 4) + big);
    BIO_free_all(chain2);
    BIO_free_all(chain);
}

TEST(Asn1Filter, PrefixAndSuffix)
{
    BIO *mem = BIO_new(BIO_s_mem());
    BIO *f = BIO_new(BIO_f_asn1());
    // The filter keeps the address of this counter and calls free_cb again when it is destroyed,
    // so the counter must outlive f.
    int frees = 0;
    ASSERT_EQ(BIO_asn1_set_prefix(f, prefix_cb, free_cb), 1);
    ASSERT_EQ(BIO_asn1_set_suffix(f, suffix_cb, free_cb), 1);
    ASSERT_EQ(BIO_ctrl(f, BIO_C_SET_EX_ARG, 0, &frees), 1);
    void *arg = nullptr;
    ASSERT_EQ(BIO_ctrl(f, BIO_C_GET_EX_ARG, 0, &arg), 1);
    EXPECT_EQ(arg, &frees);
    asn1_ps_func *p = nullptr, *pf = nullptr;
    ASSERT_EQ(BIO_asn1_get_prefix(f, &p, &pf), 1);
    EXPECT_EQ(p, prefix_cb);
    EXPECT_EQ(pf, free_cb);
    BIO *chain = BIO_push(f, mem);
    EXPECT_EQ(BIO_write(chain, "ab", 2), 2);
    EXPECT_EQ(BIO_flush(chain), 1);
    // The prefix takes 2 octets, the element 04 02 61 62 takes 4 and the suffix 2, which makes the
    // 8 given here.
    EXPECT_EQ(contents(mem), std::string("\x30\x80\x04\x02" "ab" "\x00\x00", 8));
    EXPECT_EQ(frees, 2);
    // After the suffix nothing more is written.
    EXPECT_EQ(BIO_write(chain, "x", 1), 0);
    // Unlinks f first, so that it can be destroyed alone and its callbacks counted while mem waits
    // for its own release.
    BIO_pop(f);
    BIO_free(f);
    EXPECT_EQ(frees, 4);  // the free callbacks run again on destruction
    BIO_free(mem);
}

TEST(Asn1Filter, NdefNeedsAStreamingItem)
{
    BIO *mem = BIO_new(BIO_s_mem());
    X509_ALGOR *alg = X509_ALGOR_new();
    ERR_clear_error();
    EXPECT_EQ(BIO_new_NDEF(mem, reinterpret_cast<ASN1_VALUE *>(alg), ASN1_ITEM_rptr(X509_ALGOR)),
              nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), ASN1_R_STREAMING_NOT_SUPPORTED);
    EXPECT_EQ(BIO_get_next(mem), nullptr);  // nothing left pushed
    X509_ALGOR_free(alg);
    BIO_free(mem);
}

// A value whose streaming callback pushes a content BIO but marks no place
// for the content and names no content string when asked on the first
// write: the set-up succeeds, writing through fails and nothing arrives.
struct Holder {
    ASN1_OCTET_STRING *os;
};

// Before streaming it stacks a buffer on sarg->out and reports the new top through ndef_bio. It
// returns 1 for other operations too, so creating and freeing a Holder go on as usual.
int no_boundary_cb(int operation, ASN1_VALUE **, const ASN1_ITEM *, void *exarg)
{
    if (operation == ASN1_OP_STREAM_PRE) {
        auto *sarg = static_cast<ASN1_STREAM_ARG *>(exarg);
        sarg->ndef_bio = BIO_push(BIO_new(BIO_f_buffer()), sarg->out);
    }
    return 1;
}

// One required field without a tag of its own. Its offset must follow the struct, as the codec
// allocates and frees os through it.
const ASN1_TEMPLATE kHolderTt[] = {
    {0, 0, offsetof(Holder, os), "os", ASN1_OCTET_STRING_it},
};
const ASN1_AUX kHolderAux = {nullptr, 0, 0, 0, no_boundary_cb, 0, nullptr};

const ASN1_ITEM *Holder_it()
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kHolderTt, 1, &kHolderAux,
                                 sizeof(Holder), "Holder"};
    return &it;
}

TEST(Asn1Filter, NdefNeedsAPlaceForTheContent)
{
    BIO *mem = BIO_new(BIO_s_mem());
    ASN1_VALUE *val = ASN1_item_new(Holder_it());
    ASSERT_NE(val, nullptr);
    BIO *chain = BIO_new_NDEF(mem, val, Holder_it());
    ASSERT_NE(chain, nullptr);
    ERR_clear_error();
    // The callback's buffer takes the byte; handing it on fails.
    BIO_write(chain, "x", 1);
    // Flushing makes the buffer hand its byte down to the filter, which then has to find the
    // content's place. Both 0 and a negative result count as failure.
    EXPECT_LE(BIO_flush(chain), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), ASN1_R_STREAMING_NOT_SUPPORTED);
    // Frees the chain from the top but stops at mem, which is still checked below. BIO_pop must
    // come before BIO_free because it returns the next link.
    while (chain != mem) {
        BIO *next = BIO_pop(chain);
        BIO_free(chain);
        chain = next;
    }
    EXPECT_EQ(BIO_ctrl(mem, BIO_CTRL_PENDING, 0, nullptr), 0);
    EXPECT_EQ(BIO_write(mem, "x", 1), 1);  // still usable on its own
    ASN1_item_free(val, Holder_it());
    BIO_free(mem);
}

}  // namespace
