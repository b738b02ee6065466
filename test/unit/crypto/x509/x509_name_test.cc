// Distinguished names: DER round trips and the decode limit, the canonical
// form behind comparison and hashing, and the one-line renderings.
#include <gnutls/x509.h>
#include <gtest/gtest.h>
#include <nettle/sha1.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "crypto/x509_name.h"
#include "name_test_util.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"

namespace {

using namespace name_test;

constexpr int kC = 6, kO = 10, kOU = 11, kCN = 3;
constexpr int kUtf8 = V_ASN1_UTF8STRING, kPrintable = V_ASN1_PRINTABLESTRING;

// C=US, {O=Example + OU=Unit} (members not in DER order), CN=Test.
Bytes sample_der()
{
    // The member order in the second SET is deliberate. DER sorts members by their encoded bytes,
    // and the OU member, with 11 bytes of content, has a smaller length byte than the O member
    // with 14. A decoder that re-encoded instead of keeping the input would swap the two and be
    // noticed.
    return tlv(0x30, cat({tlv(0x31, atv(kC, kPrintable, bytes_of("US"))),
                          tlv(0x31, cat({atv(kO, kUtf8, bytes_of("Example")),
                                         atv(kOU, kUtf8, bytes_of("Unit"))})),
                          tlv(0x31, atv(kCN, kUtf8, bytes_of("Test")))}));
}

// One number per entry, so members of one RDN repeat theirs: sample_der() gives 0, 1, 1, 2.
std::vector<int> set_numbers(const X509_NAME *n)
{
    std::vector<int> out;
    for (int i = 0; i < X509_NAME_count_entries(n); i++)
        out.push_back(X509_NAME_ENTRY_set(X509_NAME_entry_at(n, i)));
    return out;
}

std::string oneline(const X509_NAME *n)
{
    // With no buffer the call allocates the text, which is copied into a string before being
    // released here.
    char *s = X509_NAME_oneline(n, nullptr, 0);
    // A failed call turns into a visible mismatch instead of building a string from a null
    // pointer.
    std::string out = s != nullptr ? s : "<null>";
    TSRN_free(s);
    return out;
}

// The return code is handed out through ret just when a caller asks for it; the text is returned
// either way.
std::string printed(const X509_NAME *n, int *ret = nullptr)
{
    BIO *b = BIO_new(BIO_s_mem());
    const int r = X509_NAME_print(b, n);
    if (ret != nullptr)
        *ret = r;
    char *data = nullptr;
    const long len = BIO_get_mem_data(b, &data);
    // data points into the BIO's own memory and is not a terminated string, so it is copied by
    // length before the BIO is freed.
    std::string out(data, (size_t)len);
    BIO_free(b);
    return out;
}

// A name from (attribute, string type, value, set) rows, appended in order.
// The entries are added as UTF8String and then given their type, so that
// types the codec does not decode in names (VisibleString, GeneralString)
// can be held too.
struct Row {
    const char *field;
    int type;
    // A std::string rather than a C string, because BMPString and UniversalString values contain
    // zero bytes.
    std::string value;
    // Passed on as the set argument: 0 starts a new RDN and -1 joins the one before.
    int set;
};

// The caller owns the returned name. Failures are reported with EXPECT because the ASSERT macros
// return without a value, which does not compile in a function that has to return one.
X509_NAME *build(std::initializer_list<Row> rows)
{
    X509_NAME *n = X509_NAME_new();
    for (const Row &r : rows) {
        EXPECT_EQ(X509_NAME_add_entry_from_text(
                      n, r.field, kUtf8, reinterpret_cast<const unsigned char *>(r.value.data()),
                      (int)r.value.size(), -1, r.set),
                  1)
            << r.field;
        // The entry was appended, so it is the last one. Its type is written straight into the
        // stored string, with no call that tells the name about it; keep this ahead of anything
        // that encodes or compares the name.
        X509_NAME_ENTRY_get_data(X509_NAME_entry_at(n, X509_NAME_count_entries(n) - 1))->type =
            r.type;
    }
    return n;
}

Bytes canon(const X509_NAME *n)
{
    // Encoding without an output pointer brings the cached canonical form up to date. Reading
    // canon_enc without this step could show the state before the last change.
    EXPECT_GE(i2d_X509_NAME(n, nullptr), 0);
    // A name without entries may have no canonical buffer, which counts as zero bytes. The result
    // is a copy and outlives the name.
    return n->canon_enc != nullptr ? Bytes(n->canon_enc, n->canon_enc + n->canon_enclen)
                                   : Bytes();
}

// The name is decoded, copied, changed and copied again. The untouched duplicate serves as the
// reference after the change: its encoding keeps the input order while the changed name is sorted.
TEST(X509Name, DecodeKeepsBytesAndRdnNumbers)
{
    const Bytes der = sample_der();
    X509_NAME *n = decode(der);
    ASSERT_NE(n, nullptr);
    // The input is not in DER order, so equality here means that the decoded bytes were kept, not
    // produced again.
    EXPECT_EQ(der_of(n), der);
    EXPECT_EQ(set_numbers(n), (std::vector<int>{0, 1, 1, 2}));
    EXPECT_EQ(oneline(n), "/C=US/O=Example+OU=Unit/CN=Test");
    EXPECT_EQ(printed(n), "C=US, O=Example+OU=Unit, CN=Test");
    // The template printer shows a name through its print hook.
    BIO *b = BIO_new(BIO_s_mem());
    ASSERT_EQ(ASN1_item_print(b, reinterpret_cast<const ASN1_VALUE *>(n), 0, X509_NAME_it(),
                              nullptr),
              1);
    char *data = nullptr;
    const long item_len = BIO_get_mem_data(b, &data);
    const std::string item_text(data, (size_t)item_len);
    // Searches for the line instead of comparing everything, so text that the template printer
    // puts around the name does not matter.
    EXPECT_NE(item_text.find("C=US, O=Example+OU=Unit, CN=Test\n"), std::string::npos)
        << item_text;
    BIO_free(b);

    X509_NAME *copy = X509_NAME_dup(n);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(der_of(copy), der);
    EXPECT_EQ(set_numbers(copy), set_numbers(n));
    EXPECT_EQ(X509_NAME_cmp(n, copy), 0);

    // A change re-encodes from the entries: the multi-valued RDN now comes
    // out in DER order (the shorter OU member first).
    X509_NAME_ENTRY *cn = X509_NAME_remove_entry(n, 3);
    // Position 3 is CN, after C, O and OU.
    ASSERT_NE(cn, nullptr);
    // Putting the same entry back leaves the content as it was but still counts as a change, which
    // is what makes the name encode anew.
    ASSERT_EQ(X509_NAME_add_entry(n, cn, -1, 0), 1);
    X509_NAME_ENTRY_free(cn);
    EXPECT_EQ(der_of(n),
              tlv(0x30, cat({tlv(0x31, atv(kC, kPrintable, bytes_of("US"))),
                             tlv(0x31, cat({atv(kOU, kUtf8, bytes_of("Unit")),
                                            atv(kO, kUtf8, bytes_of("Example"))})),
                             tlv(0x31, atv(kCN, kUtf8, bytes_of("Test")))})));
    // The two encodings now differ in member order, yet the names are equal because the canonical
    // form sorts the members of an RDN.
    EXPECT_EQ(X509_NAME_cmp(n, copy), 0);

    // X509_NAME_set copies, and keeps a slot that already holds the name.
    X509_NAME *slot = nullptr;
    EXPECT_EQ(X509_NAME_set(&slot, n), 1);
    ASSERT_NE(slot, nullptr);
    // The slot holds a separate object, so slot, copy and n are each freed below.
    EXPECT_NE(slot, n);
    EXPECT_EQ(X509_NAME_cmp(slot, n), 0);
    X509_NAME *same = slot;
    EXPECT_EQ(X509_NAME_set(&slot, same), 1);
    EXPECT_EQ(slot, same);
    X509_NAME *none = nullptr;
    EXPECT_EQ(X509_NAME_set(&none, nullptr), 0);
    X509_NAME_free(slot);
    X509_NAME_free(copy);
    X509_NAME_free(n);
}

// Relative names as lists of "oid=value", each list sorted.
using Rdns = std::vector<std::vector<std::string>>;

// Groups entries by set number: 0, 1, 1, 2 yields three lists, the middle one with two members.
Rdns our_rdns(const X509_NAME *n)
{
    Rdns out;
    int prev = -1;
    for (int i = 0; i < X509_NAME_count_entries(n); i++) {
        const X509_NAME_ENTRY *ne = X509_NAME_entry_at(n, i);
        // The emptiness test ensures that a list exists before back() is used for the first entry.
        if (out.empty() || X509_NAME_ENTRY_set(ne) != prev)
            out.emplace_back();
        prev = X509_NAME_ENTRY_set(ne);
        char oid[80];
        // The final 1 asks for the dotted OID instead of a name, the same form in which the GnuTLS
        // side reports attributes.
        OBJ_obj2txt(oid, sizeof(oid), X509_NAME_ENTRY_get_object(ne), 1);
        const ASN1_STRING *v = X509_NAME_ENTRY_get_data(ne);
        out.back().push_back(std::string(oid) + "="
                             + std::string(reinterpret_cast<const char *>(v->data),
                                           (size_t)v->length));
    }
    // Encoding may reorder the members of an RDN, so sorting both sides removes that difference.
    // The order of the RDNs themselves is kept.
    for (auto &rdn : out)
        std::sort(rdn.begin(), rdn.end());
    return out;
}

// The same read by GnuTLS from our DER.
Rdns gnutls_rdns(const Bytes &der)
{
    Rdns out;
    gnutls_x509_dn_t dn;
    // The datum has a non-const pointer field, hence the cast; the bytes serve as input.
    gnutls_datum_t d = {const_cast<unsigned char *>(der.data()), (unsigned int)der.size()};
    if (gnutls_x509_dn_init(&dn) < 0)
        return out;
    if (gnutls_x509_dn_import(dn, &d) >= 0) {
        // No count is asked for: asking for a member past the last one fails, and an RDN index
        // without a first member ends the outer loop.
        for (int r = 0;; r++) {
            std::vector<std::string> rdn;
            gnutls_x509_ava_st ava;
            for (int a = 0; gnutls_x509_dn_get_rdn_ava(dn, r, a, &ava) >= 0; a++) {
                std::string oid(reinterpret_cast<const char *>(ava.oid.data), ava.oid.size);
                // Cuts the OID at the first zero byte, in case the reported size includes a
                // terminator, which would break the comparison with our text.
                oid.erase(std::find(oid.begin(), oid.end(), '\0'), oid.end());
                rdn.push_back(oid + "="
                              + std::string(reinterpret_cast<const char *>(ava.value.data),
                                            ava.value.size));
            }
            if (rdn.empty())
                break;
            std::sort(rdn.begin(), rdn.end());
            out.push_back(rdn);
        }
    }
    gnutls_x509_dn_deinit(dn);
    return out;
}

// The second name puts three members in one RDN and has commas, '+' and '/' in its values; the
// third has a value of 200 bytes, which needs a long-form length; the last has no entries.
TEST(X509Name, EncodingReadsBackInGnuTLS)
{
    // Names built entry by entry, multi-valued RDNs included, encode to DER
    // that GnuTLS reads as the same relative names.
    const std::initializer_list<Row> names[] = {
        {{"C", kPrintable, "US", 0}, {"O", kUtf8, "Example", 0}, {"CN", kUtf8, "Test", 0}},
        {{"C", kPrintable, "US", 0},
         {"O", kUtf8, "Example, Inc.", 0},
         {"OU", kUtf8, "Unit", -1},
         {"OU", kUtf8, "Another unit", -1},
         {"CN", kUtf8, "a+b/c", 0}},
        {{"CN", kUtf8, std::string(200, 'x'), 0}, {"UID", kUtf8, "u", -1}},
        {},
    };
    for (const auto &rows : names) {
        X509_NAME *n = build(rows);
        const Bytes der = der_of(n);
        SCOPED_TRACE(tohex(der));
        // Holds for the empty name too, which still encodes as an empty SEQUENCE of two bytes.
        ASSERT_FALSE(der.empty());
        EXPECT_EQ(gnutls_rdns(der), our_rdns(n));
        // And our decoder reads the same DER back unchanged.
        X509_NAME *back = decode(der);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(der_of(back), der);
        EXPECT_EQ(our_rdns(back), our_rdns(n));
        X509_NAME_free(back);
        X509_NAME_free(n);
    }
}

// A slot that already holds a name is offered to each failing decode. Afterwards the input
// pointer, the slot pointer and the name's encoding all have to be what they were.
TEST(X509Name, BadInputLeavesSlotAlone)
{
    const Bytes good = sample_der();
    Bytes trailing_len = good;
    // Byte 1 is the whole outer length because the content is 59 bytes, below the 128 at which DER
    // needs more length bytes.
    trailing_len[1]++;  // outer length one past the data
    Bytes bad_inner = good;
    // Bytes 0 and 1 are the outer header, so byte 2 is the tag of the first RDN.
    bad_inner[2] = 0x30;  // an RDN that is not a SET
    // Exactly 1 MiB of DER decodes; one byte more does not.
    auto big = [](size_t total) {
        // Every length here takes three bytes: 4 headers of 5 bytes plus
        // the 5-byte OID.
        const Bytes value(total - 25, 'a');
        // For 1048576 bytes in total the value is 1048551 long: 20 bytes of headers and 5 of OID
        // make up the 25.
        return tlv(0x30, tlv(0x31, tlv(0x30, cat({tlv(0x06, {0x55, 0x04, 0x03}),
                                                  tlv(0x0C, value)}))));
    };
    const Bytes limit = big(1024 * 1024);
    // Checks that arithmetic first, since a size off by one would move the limit being tested.
    ASSERT_EQ(limit.size(), 1024u * 1024u);
    X509_NAME *n = decode(limit);
    EXPECT_NE(n, nullptr);
    X509_NAME_free(n);

    const struct {
        const char *what;
        Bytes der;
    } cases[] = {
        {"truncated", Bytes(good.begin(), good.end() - 1)},
        {"length past the end", trailing_len},
        {"RDN not a SET", bad_inner},
        {"empty input", {}},
        {"1 MiB plus one", big(1024 * 1024 + 1)},
    };
    X509_NAME *slot = decode(good);
    ASSERT_NE(slot, nullptr);
    // The oversized row is otherwise well formed, built by the same helper as the accepted one, so
    // its size is what gets it refused.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case, so the error expected below has to come from this decode, empty input
        // included.
        ERR_clear_error();
        const unsigned char *p = c.der.data();
        X509_NAME *before = slot;
        EXPECT_EQ(d2i_X509_NAME(&slot, &p, (long)c.der.size()), nullptr);
        EXPECT_EQ(p, c.der.data());
        EXPECT_EQ(slot, before);
        EXPECT_NE(ERR_peek_error(), 0u);
        // An unchanged pointer is not enough: a decoder that wrote into the existing name before
        // failing would show here.
        EXPECT_EQ(der_of(slot), good);
    }
    ERR_clear_error();
    X509_NAME_free(slot);
}

TEST(X509Name, CanonicalForm)
{
    // Text types fold to lower-case UTF-8 with single inner spaces; other
    // types keep their bytes and type; the outer SEQUENCE header is left out.
    X509_NAME *n = build({{"CN", kPrintable, " \tHello  \n World\r ", 0},
                          {"serialNumber", V_ASN1_PRINTABLESTRING, "AB 1", 0},
                          {"C", V_ASN1_NUMERICSTRING, "12  3", 0},
                          {"O", V_ASN1_IA5STRING, std::string(200, 'Q'), 0},
                          {"OU", kUtf8, "\xc3\x89T\xc3\xa9 ", 0}});
    // The first value, with tabs, a line feed and double spaces, becomes "hello world".
    // NumericString keeps its two spaces. In the last value T turns into t and the trailing space
    // goes, but the two-byte capital letter stays as it is.
    const Bytes expected =
        cat({tlv(0x31, atv(kCN, kUtf8, bytes_of("hello world"))),
             tlv(0x31, atv(5, kUtf8, bytes_of("ab 1"))),
             tlv(0x31, atv(kC, V_ASN1_NUMERICSTRING, bytes_of("12  3"))),
             tlv(0x31, atv(kO, kUtf8, bytes_of(std::string(200, 'q')))),
             tlv(0x31, atv(kOU, kUtf8, bytes_of("\xc3\x89t\xc3\xa9")))});
    // Compared as hex so that a failure shows readable bytes.
    EXPECT_EQ(tohex(canon(n)), tohex(expected));
    X509_NAME_free(n);

    // A multi-valued RDN is one SET in DER order.
    X509_NAME *mv = build({{"O", kUtf8, "Org", 0}, {"OU", kUtf8, "U", -1}});
    // OU sorts first because its folded member has 8 bytes of content against 10 for O.
    EXPECT_EQ(tohex(canon(mv)), tohex(tlv(0x31, cat({atv(kOU, kUtf8, bytes_of("u")),
                                                      atv(kO, kUtf8, bytes_of("org"))}))));
    X509_NAME_free(mv);

    X509_NAME *empty = X509_NAME_new();
    EXPECT_EQ(canon(empty), Bytes());
    EXPECT_EQ(empty->canon_enclen, 0);
    X509_NAME_free(empty);
}

TEST(X509Name, CompareAndHashFollowCanonicalForm)
{
    // Two bytes per character with the high byte first, in capitals; the Universal string below
    // uses four bytes and small letters. They are equal after both conversion and folding.
    const Bytes bmp_abc = {0, 'A', 0, 'B', 0, 'C'};
    const Bytes univ_abc = {0, 0, 0, 'a', 0, 0, 0, 'b', 0, 0, 0, 'c'};
    const std::string bmp(bmp_abc.begin(), bmp_abc.end());
    const std::string univ(univ_abc.begin(), univ_abc.end());
    // 7-bit text of one-byte types is folded directly, other text converted
    // first: both must give the same bytes, at short and long lengths.
    auto bmp_of = [](const std::string &ascii) {
        // Puts a zero high byte before each character, which is right for ASCII input and nothing
        // beyond it.
        std::string out;
        for (char c : ascii)
            out += std::string(1, '\0') + c;
        return out;
    };
    // Both texts come to 311 characters once folded, well past the 127 bytes that a one-byte
    // length can describe.
    const std::string long_text = "Long " + std::string(300, 'X') + "  Value";
    const std::string long_folded = "long " + std::string(300, 'x') + " value";
    const struct {
        const char *what;
        // Names to build and compare; an empty list is a name without entries.
        std::initializer_list<Row> a, b;
        bool equal;
    } cases[] = {
        {"case, inner and outer white space, string type",
         {{"CN", kPrintable, "Hello  World", 0}},
         {{"CN", kUtf8, "hello world ", 0}},
         true},
        {"tabs and line breaks are white space",
         {{"O", kUtf8, "\tA\r\nB\x0b", 0}},
         {{"O", V_ASN1_IA5STRING, "a b", 0}},
         true},
        {"BMP and Universal strings convert to UTF-8",
         {{"CN", V_ASN1_BMPSTRING, bmp, 0}},
         {{"CN", V_ASN1_UNIVERSALSTRING, univ, 0}},
         true},
        {"directly folded and converted text",
         {{"CN", kPrintable, "Hello World", 0}},
         {{"CN", V_ASN1_BMPSTRING, bmp_of(" hello  world"), 0}},
         true},
        {"long directly folded and converted text",
         {{"CN", kUtf8, long_text, 0}, {"O", kPrintable, "x", 0}},
         {{"CN", V_ASN1_BMPSTRING, bmp_of(long_folded), 0}, {"O", kUtf8, "X", 0}},
         true},
        {"T61 and Visible strings",
         {{"CN", V_ASN1_T61STRING, "X Y", 0}},
         {{"CN", V_ASN1_VISIBLESTRING, "x  y", 0}},
         true},
        {"numeric strings are not folded",
         {{"CN", V_ASN1_NUMERICSTRING, "1 2", 0}},
         {{"CN", V_ASN1_NUMERICSTRING, "1  2", 0}},
         false},
        {"type matters outside the text types",
         {{"CN", V_ASN1_NUMERICSTRING, "12", 0}},
         {{"CN", kUtf8, "12", 0}},
         false},
        {"bytes above 0x7F are not case-folded",
         {{"CN", kUtf8, "\xc3\x89", 0}},
         {{"CN", kUtf8, "\xc3\xa9", 0}},
         false},
        {"one RDN of two attributes is not two RDNs",
         {{"O", kUtf8, "a", 0}, {"OU", kUtf8, "b", -1}},
         {{"O", kUtf8, "a", 0}, {"OU", kUtf8, "b", 0}},
         false},
        {"members of one RDN in either order",
         {{"O", kUtf8, "a", 0}, {"OU", kUtf8, "b", -1}},
         {{"OU", kUtf8, "B", 0}, {"O", kUtf8, "A", -1}},
         true},
        {"order of RDNs matters",
         {{"O", kUtf8, "a", 0}, {"OU", kUtf8, "b", 0}},
         {{"OU", kUtf8, "b", 0}, {"O", kUtf8, "a", 0}},
         false},
        {"empty names", {}, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        X509_NAME *a = build(c.a);
        X509_NAME *b = build(c.b);
        const int ab = X509_NAME_cmp(a, b);
        const int ba = X509_NAME_cmp(b, a);
        // Started at -1, a value no check accepts, so a call that leaves ok unwritten is caught.
        int ok_a = -1, ok_b = -1;
        const unsigned long ha = X509_NAME_hash_ex(a, nullptr, nullptr, &ok_a);
        const unsigned long hb = X509_NAME_hash_ex(b, nullptr, nullptr, &ok_b);
        EXPECT_EQ(ok_a, 1);
        EXPECT_EQ(ok_b, 1);
        if (c.equal) {
            EXPECT_EQ(ab, 0);
            EXPECT_EQ(ba, 0);
            EXPECT_EQ(ha, hb);
        } else {
            EXPECT_TRUE(ab == 1 || ab == -1) << ab;
            // Swapping the arguments has to flip the sign, which anything that sorts names by this
            // function relies on.
            EXPECT_EQ(ba, -ab);
            // Different names may share a hash in general. These inputs are fixed, so the check is
            // repeatable, but a new row could collide without anything being wrong.
            EXPECT_NE(ha, hb);
        }
        X509_NAME_free(a);
        X509_NAME_free(b);
    }
}

// "zz" sorts before "aaa" because its canonical form is 13 bytes against 14; the letters are not
// looked at. "ab" and "zz" have equal lengths, so there the bytes decide. A null name sorts before
// every name here, even the empty one.
TEST(X509Name, CompareOrdersByLengthThenBytes)
{
    X509_NAME *shorter = build({{"CN", kUtf8, "zz", 0}});
    X509_NAME *longer = build({{"CN", kUtf8, "aaa", 0}});
    X509_NAME *empty = X509_NAME_new();
    EXPECT_EQ(X509_NAME_cmp(shorter, longer), -1);
    EXPECT_EQ(X509_NAME_cmp(longer, shorter), 1);
    EXPECT_EQ(X509_NAME_cmp(empty, shorter), -1);
    X509_NAME *lower = build({{"CN", kUtf8, "ab", 0}});
    EXPECT_EQ(X509_NAME_cmp(lower, shorter), -1);
    for (X509_NAME *n : {shorter, longer, empty}) {
        EXPECT_EQ(X509_NAME_cmp(n, nullptr), 1);
        EXPECT_EQ(X509_NAME_cmp(nullptr, n), -1);
    }
    EXPECT_EQ(X509_NAME_cmp(nullptr, nullptr), 0);
    X509_NAME_free(lower);
    X509_NAME_free(shorter);
    X509_NAME_free(longer);
    X509_NAME_free(empty);
}

TEST(X509Name, HashIsLittleEndianHeadOfSha1OfCanonicalForm)
{
    // The empty name hashes the empty string: SHA-1("") begins da 39 a3 ee
    // (FIPS 180-4 examples).
    X509_NAME *empty = X509_NAME_new();
    int ok = 0;
    // The first digest byte is the lowest: da 39 a3 ee read as little-endian is 0xeea339da.
    EXPECT_EQ(X509_NAME_hash_ex(empty, nullptr, nullptr, &ok), 0xeea339daUL);
    EXPECT_EQ(ok, 1);
    X509_NAME_free(empty);

    X509_NAME *n = decode(sample_der());
    ASSERT_NE(n, nullptr);
    const Bytes c = canon(n);
    // The expected digest comes from Nettle, so the library's own SHA-1 is not checked against
    // itself.
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, c.size(), c.data());
    unsigned char md[SHA1_DIGEST_SIZE];
    sha1_digest(&ctx, sizeof(md), md);
    // The cast on md[3] matters: a byte promotes to int, and shifting one of 0x80 or more by 24
    // would reach the sign bit. The last call also shows that the ok pointer may be null.
    const unsigned long want = md[0] | (md[1] << 8) | (md[2] << 16) | ((unsigned long)md[3] << 24);
    EXPECT_EQ(X509_NAME_hash_ex(n, nullptr, nullptr, nullptr), want);

    // An unknown digest property fails with ok 0.
    ok = 1;
    // ok starts at 1 so that the failure has to clear it. Callers need it, since 0 alone could
    // also be a real hash value.
    EXPECT_EQ(X509_NAME_hash_ex(n, nullptr, "provider=nowhere", &ok), 0UL);
    EXPECT_EQ(ok, 0);
    ok = 1;
    EXPECT_EQ(X509_NAME_hash_ex(nullptr, nullptr, nullptr, &ok), 0UL);
    EXPECT_EQ(ok, 0);
    ERR_clear_error();
    X509_NAME_free(n);
}

TEST(X509Name, SharedNamesCompareFromManyThreads)
{
    // Decoded names are complete: readers on several threads never rebuild
    // (and so never write) their caches, empty names included.
    const Bytes empty_der = {0x30, 0x00};
    // Two separately decoded copies of each name, so that comparisons between them work on
    // different objects.
    X509_NAME *names[] = {decode(sample_der()), decode(sample_der()), decode(empty_der),
                          decode(empty_der)};
    for (X509_NAME *n : names)
        ASSERT_NE(n, nullptr);
    std::vector<std::thread> threads;
    // One counter per thread, sized before any thread starts, so the threads share no element and
    // the vector does not move.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            // t is captured by value because the loop that starts the threads goes on changing it.
            // Mismatches are counted here and judged after the threads have ended.
            for (int i = 0; i < 200; i++) {
                failures[t] += X509_NAME_cmp(names[0], names[1]) != 0;
                failures[t] += X509_NAME_cmp(names[2], names[3]) != 0;
                // The sample name has the longer canonical form, so it compares as 1 against the
                // empty name.
                failures[t] += X509_NAME_cmp(names[0], names[2]) != 1;
                failures[t] += X509_NAME_hash_ex(names[2], nullptr, nullptr, nullptr)
                               != 0xeea339daUL;
            }
        });
    // All threads have to end before the counters are read and the names freed.
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
    for (X509_NAME *n : names)
        X509_NAME_free(n);
}

TEST(X509Name, OnelineEscapesAndTruncates)
{
    // A GeneralString whose length is a multiple of four, with zeros in the first three bytes of
    // each group, is shown as one character per group, here "a\/". The value below has a nonzero
    // third byte, so all its bytes are shown.
    const Bytes general_quad = {0, 0, 0, 'a', 0, 0, 0, '/'};
    const std::string quad(general_quad.begin(), general_quad.end());
    const Bytes general_odd = {0, 0, 1, 'a'};
    const std::string odd(general_odd.begin(), general_odd.end());
    // Bytes from space to '~' print as they are and others as \x with two capital hex digits. '/'
    // and '+' get a backslash because they separate entries. An attribute without a short name
    // appears as its dotted OID.
    const struct {
        std::initializer_list<Row> rows;
        const char *text;
    } cases[] = {
        {{{"CN", kUtf8, "a\nb", 0}}, "/CN=a\\x0Ab"},
        {{{"CN", kUtf8, "a/b+c", 0}}, "/CN=a\\/b\\+c"},
        {{{"CN", kUtf8, "\x7f\xc3\xa9~ ", 0}}, "/CN=\\x7F\\xC3\\xA9~ "},
        {{{"C", kPrintable, "US", 0}, {"O", kUtf8, "o", 0}, {"OU", kUtf8, "u", -1}},
         "/C=US/O=o+OU=u"},
        {{{"1.2.3.4", kUtf8, "x", 0}}, "/1.2.3.4=x"},
        {{{"CN", V_ASN1_GENERALSTRING, quad, 0}}, "/CN=a\\/"},
        {{{"CN", V_ASN1_GENERALSTRING, odd, 0}}, "/CN=\\x00\\x00\\x01a"},
        {{{"CN", kUtf8, "", 0}}, "/CN="},
        {{}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        X509_NAME *n = build(c.rows);
        EXPECT_EQ(oneline(n), c.text);
        X509_NAME_free(n);
    }
}

TEST(X509Name, OnelineWithCallerBuffer)
{
    X509_NAME *n = build({{"C", kPrintable, "US", 0}, {"CN", kUtf8, "abcdefghij", 0}});
    char buf[32];
    // Filled with a nonzero byte so that the strings compared below end just where the function
    // put a terminator.
    memset(buf, 'x', sizeof(buf));
    // "/C=US" fits in 9 bytes plus the terminator; the 14-byte CN entry not.
    EXPECT_EQ(X509_NAME_oneline(n, buf, 10), buf);
    EXPECT_STREQ(buf, "/C=US");
    EXPECT_EQ(X509_NAME_oneline(n, buf, 20), buf);
    // The two entries take 5 and 14 characters, so with the terminator they fill all 20 bytes.
    EXPECT_STREQ(buf, "/C=US/CN=abcdefghij");
    EXPECT_EQ(X509_NAME_oneline(n, buf, 0), nullptr);
    X509_NAME_free(n);

    X509_NAME *cn = build({{"CN", kUtf8, "abcdefghij", 0}});
    EXPECT_EQ(X509_NAME_oneline(cn, buf, 10), buf);
    // An entry that does not fit is dropped whole, not cut. With 9 usable bytes the 14-character
    // entry leaves an empty string, and the call still returns the buffer.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(oneline(cn), "/CN=abcdefghij");
    X509_NAME_free(cn);

    EXPECT_EQ(X509_NAME_oneline(nullptr, buf, 6), buf);
    // The placeholder for a null name, unlike an entry, is cut at the buffer size: five characters
    // and the terminator.
    EXPECT_STREQ(buf, "NO X5");
    EXPECT_EQ(oneline(nullptr), "NO X509_NAME");
}

TEST(X509Name, OnelineRefusesValuesOverOneMebibyte)
{
    const std::string mib(1024 * 1024, 'a');
    // "/CN=" adds four characters, which brings the text to exactly 1048576, the longest accepted.
    X509_NAME *ok = build({{"CN", kUtf8, std::string(1024 * 1024 - 4, 'a'), 0}});
    EXPECT_EQ(oneline(ok).size(), 1024u * 1024u);
    X509_NAME_free(ok);
    // One character more than above makes 1048577. In the last row the value has just 300000
    // bytes, but each line feed prints as four characters, so the text reaches 1200004.
    const struct {
        const char *what;
        std::initializer_list<Row> rows;
    } cases[] = {
        {"value over 1 MiB", {{"CN", kUtf8, mib + "a", 0}}},
        {"text over 1 MiB", {{"CN", kUtf8, std::string(1024 * 1024 - 3, 'a'), 0}}},
        {"escapes count", {{"CN", kUtf8, std::string(300000, '\n'), 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        X509_NAME *n = build(c.rows);
        ERR_clear_error();
        EXPECT_EQ(X509_NAME_oneline(n, nullptr, 0), nullptr);
        // The error is read as well as the null result, so that a failure for another reason does
        // not pass.
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), X509_R_NAME_TOO_LONG);
        X509_NAME_free(n);
    }
    ERR_clear_error();
}

TEST(X509Name, PrintJoinsAttributesWithCommas)
{
    // The leading slash is dropped, and a slash followed by one or two capital letters and '='
    // becomes ", ". For "a/B=c" the slash is replaced while its escaping backslash stays, which
    // gives "a\, B=c".
    const struct {
        std::initializer_list<Row> rows;
        const char *text;
    } cases[] = {
        {{{"C", kPrintable, "US", 0}, {"O", kUtf8, "Org", 0}, {"OU", kUtf8, "Unit", 0}},
         "C=US, O=Org, OU=Unit"},
        // An escaped slash inside a value is not followed by "X=" or "XY=".
        {{{"CN", kUtf8, "a/b", 0}, {"O", kUtf8, "x", 0}}, "CN=a\\/b, O=x"},
        // A slash that happens to be followed by one looks like a separator.
        {{{"CN", kUtf8, "a/B=c", 0}}, "CN=a\\, B=c"},
        // Attributes named in lower case are not split off.
        {{{"CN", kUtf8, "a", 0}, {"emailAddress", V_ASN1_IA5STRING, "e@x", 0}},
         "CN=a/emailAddress=e@x"},
        {{{"O", kUtf8, "a", 0}, {"OU", kUtf8, "b", -1}}, "O=a+OU=b"},
        {{}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        X509_NAME *n = build(c.rows);
        // Starts at 0 so that the 1 expected below has to come from the print call, also for the
        // empty name.
        int ret = 0;
        EXPECT_EQ(printed(n, &ret), c.text);
        EXPECT_EQ(ret, 1);
        X509_NAME_free(n);
    }
}

}  // namespace
