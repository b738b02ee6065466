// Extension and attribute lists: positions, lookups by type, duplicates,
// the empty key-identifier rule, decoding through the method table and
// methods added from several threads.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "crypto/x509_cert.h"
#include "err_queue.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/stack.h"
#include "tessarn/x509.h"
#include "x509_corpus.h"

namespace {

using x509_corpus::Bytes;
using x509_corpus::unhex;

// These numbers have to match the library's object table, since the helpers turn them into objects
// and the lookups search by them.
constexpr int kNidSubjectKeyId = 82;
constexpr int kNidKeyUsage = 83;
constexpr int kNidBasicConstraints = 87;
constexpr int kNidAuthorityKeyId = 90;

// The value is the DER inside the extension's OCTET STRING, without that wrapper. For example
// 03020780 is a BIT STRING with 7 unused bits and the byte 80, so only bit 0 is set. The extension
// keeps its own copy of the string, which is why os is freed here; the caller frees the result.
X509_EXTENSION *make_ext(int nid, bool critical, const std::string &value_hex)
{
    const Bytes v = unhex(value_hex);
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(os, v.data(), static_cast<int>(v.size()));
    X509_EXTENSION *ex = X509_EXTENSION_create_by_OBJ(nullptr, OBJ_nid2obj(nid), critical, os);
    ASN1_OCTET_STRING_free(os);
    return ex;
}

// Owns a list that starts as null and is created by the first add. The destructor frees whatever
// is left, also when a failed ASSERT ends a test early.
struct ExtList {
    X509_EXTENSIONS *sk = nullptr;
    ~ExtList() { tsrn_x509_extensions_free(sk); }
    // The list stores a copy, so the extension made here is freed right after the add. A failed
    // ASSERT leaves only this function, not the test that called it.
    void add(int nid, bool critical, const std::string &value_hex, int loc = -1)
    {
        X509_EXTENSION *ex = make_ext(nid, critical, value_hex);
        ASSERT_NE(X509v3_add_ext(&sk, ex, loc), nullptr);
        X509_EXTENSION_free(ex);
    }
    std::vector<int> nids() const
    {
        std::vector<int> out;
        for (int i = 0; i < X509v3_get_ext_count(sk); i++)
            out.push_back(OBJ_obj2nid(X509_EXTENSION_get_object(X509v3_get_ext(sk, i))));
        return out;
    }
};

TEST(X509Extensions, PositionsLookupsAndDeletion)
{
    ExtList l;
    // The list grows as follows: key usage; then the key identifier in front of it at 0; then
    // basic constraints between them at 1; then the second key usage, whose position 99 is past
    // the end and so means append.
    l.add(kNidKeyUsage, true, "03020780");
    l.add(kNidSubjectKeyId, false, "0403010203", 0);
    l.add(kNidBasicConstraints, true, "3000", 1);
    l.add(kNidKeyUsage, false, "03020204", 99);
    EXPECT_EQ(l.nids(), (std::vector<int>{kNidSubjectKeyId, kNidBasicConstraints, kNidKeyUsage,
                                          kNidKeyUsage}));
    // The critical flags tell the two key usages apart: the one at position 3 is the non-critical
    // one added last.
    EXPECT_EQ(X509_EXTENSION_get_critical(X509v3_get_ext(l.sk, 1)), 1);
    EXPECT_EQ(X509_EXTENSION_get_critical(X509v3_get_ext(l.sk, 3)), 0);
    EXPECT_EQ(X509_EXTENSION_get_critical(nullptr), 0);
    EXPECT_EQ(X509v3_get_ext(l.sk, 4), nullptr);
    EXPECT_EQ(X509v3_get_ext(l.sk, -1), nullptr);

    // Lookups by type: from the start, after a position, and past the end.
    EXPECT_EQ(X509v3_get_ext_by_NID(l.sk, kNidKeyUsage, -1), 2);
    EXPECT_EQ(X509v3_get_ext_by_NID(l.sk, kNidKeyUsage, -7), 2);
    EXPECT_EQ(X509v3_get_ext_by_NID(l.sk, kNidKeyUsage, 2), 3);
    EXPECT_EQ(X509v3_get_ext_by_NID(l.sk, kNidKeyUsage, 3), -1);
    // An unknown type gives -2 and a known type that is absent gives -1, so callers can tell them
    // apart.
    EXPECT_EQ(X509v3_get_ext_by_NID(l.sk, 999999, -1), -2);  // no such object
    EXPECT_EQ(X509v3_get_ext_by_NID(nullptr, kNidKeyUsage, -1), -1);

    // Deleting down to nothing frees the list.
    EXPECT_EQ(X509v3_delete_ext(&l.sk, 4), nullptr);
    // Position 4 was out of range and removed nothing, so four deletions remain. The call takes
    // the address of the list pointer and sets it to null with the last one, so the destructor has
    // nothing to free a second time.
    for (int left = 4; left > 0; left--) {
        X509_EXTENSION *ex = X509v3_delete_ext(&l.sk, 0);
        ASSERT_NE(ex, nullptr);
        X509_EXTENSION_free(ex);
    }
    EXPECT_EQ(l.sk, nullptr);
    EXPECT_EQ(X509v3_get_ext_count(l.sk), 0);
}

TEST(X509Extensions, EmptyKeyIdentifiersAreLeftOut)
{
    // The rule looks at the type and at whether the value is empty. 0400 and 3000 are both empty,
    // and the subject key identifier is left out with either. One byte of content is enough to
    // keep it, and an empty value is kept for other types: empty basic constraints are valid and
    // mean no CA.
    struct Case {
        int nid;
        const char *value;
        bool ignored;
    } cases[] = {
        {kNidSubjectKeyId, "0400", true},      {kNidAuthorityKeyId, "3000", true},
        {kNidSubjectKeyId, "3000", true},      {kNidSubjectKeyId, "040101", false},
        {kNidAuthorityKeyId, "30038001aa", false}, {kNidKeyUsage, "0400", false},
        {kNidBasicConstraints, "3000", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.nid) + " " + c.value);
        X509_EXTENSION *ex = make_ext(c.nid, false, c.value);
        ERR_clear_error();
        EXPECT_EQ(tsrn_ignored_x509_extension(ex, TSRN_IGNORED_EXT_SILENT), c.ignored);
        EXPECT_EQ(ERR_peek_error(), 0UL);

        ExtList l;
        // A non-null return does not mean that the extension was stored: an ignored one also
        // counts as success, and only the count tells.
        ASSERT_NE(X509v3_add_ext(&l.sk, ex, -1), nullptr);
        EXPECT_EQ(X509v3_get_ext_count(l.sk), c.ignored ? 0 : 1);
        EXPECT_EQ(ERR_peek_error(), 0UL);

        // Asked without the silent flag, the rule says why.
        EXPECT_EQ(tsrn_ignored_x509_extension(ex, 0), c.ignored);
        if (c.ignored) {
            const char *data = nullptr;
            int flags = 0;
            // Peeking leaves the entry in the queue, and data points into that entry, so the text
            // has to be read before the queue is cleared at the next round.
            unsigned long e =
                ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
            EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_X509);
            EXPECT_EQ(ERR_GET_REASON(e), X509_R_INVALID_EXTENSION);
            EXPECT_EQ(std::string(data), std::string("Invalid empty X.509 ")
                                             + OBJ_nid2sn(c.nid) + " extension");
        }
        X509_EXTENSION_free(ex);
    }
}

TEST(X509Extensions, DecodedValuesAndDuplicates)
{
    ExtList l;
    // The two key usages carry different bits so that they can be told apart when decoded.
    // 03020780 sets bit 0; 03020204 has the byte 04, binary 00000100, which is bit 5 counted from
    // the top.
    l.add(kNidKeyUsage, true, "03020780");
    l.add(kNidSubjectKeyId, false, "0403010203");
    l.add(kNidKeyUsage, false, "03020204");

    // Without an index the type must occur once.
    int crit = 5;
    EXPECT_EQ(X509V3_get_d2i(l.sk, kNidKeyUsage, &crit, nullptr), nullptr);
    // Besides 0 and 1 for the critical flag, crit gives the reason for a null result: -2 when the
    // type occurs more than once, -1 when it does not occur.
    EXPECT_EQ(crit, -2);
    auto *skid = static_cast<ASN1_OCTET_STRING *>(
        X509V3_get_d2i(l.sk, kNidSubjectKeyId, &crit, nullptr));
    ASSERT_NE(skid, nullptr);
    EXPECT_EQ(crit, 0);
    // The method removes the inner OCTET STRING header: the stored value 0403010203 becomes the
    // three bytes 010203.
    EXPECT_EQ(Bytes(skid->data, skid->data + skid->length), unhex("010203"));
    ASN1_OCTET_STRING_free(skid);

    // With an index: one after the other, then none.
    int idx = -1;
    struct Step {
        int idx, crit, bit0, bit5;
    } steps[] = {{0, 1, 1, 0}, {2, 0, 0, 1}};
    for (const Step &s : steps) {
        auto *bits = static_cast<ASN1_BIT_STRING *>(X509V3_get_d2i(l.sk, kNidKeyUsage, &crit, &idx));
        ASSERT_NE(bits, nullptr);
        EXPECT_EQ(idx, s.idx);
        EXPECT_EQ(crit, s.crit);
        EXPECT_EQ(ASN1_BIT_STRING_get_bit(bits, 0), s.bit0);
        EXPECT_EQ(ASN1_BIT_STRING_get_bit(bits, 5), s.bit5);
        ASN1_BIT_STRING_free(bits);
    }
    EXPECT_EQ(X509V3_get_d2i(l.sk, kNidKeyUsage, &crit, &idx), nullptr);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(crit, -1);

    // No list, and a type without a method.
    idx = 3;
    EXPECT_EQ(X509V3_get_d2i(nullptr, kNidKeyUsage, &crit, &idx), nullptr);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(crit, -1);
    constexpr int kNidNsCertSequence = 79;
    l.add(kNidNsCertSequence, true, "3000");
    // The result is null for want of a method, but crit is 1 and not -1, so the caller can still
    // see that a critical extension is present.
    EXPECT_EQ(X509V3_get_d2i(l.sk, kNidNsCertSequence, &crit, nullptr), nullptr);
    EXPECT_EQ(crit, 1);
    // A value that does not decode as the method's type.
    l.add(kNidSubjectKeyId, false, "0501");
    // The new entry is at position 4, after the four added before. Its value has tag 05 where an
    // OCTET STRING is needed.
    EXPECT_EQ(X509V3_EXT_d2i(X509v3_get_ext(l.sk, 4)), nullptr);
    ERR_clear_error();
}

TEST(X509Extensions, ListDerRoundTrip)
{
    // The outer length 1c is 28: 16 bytes for the first extension and 12 for the second. The first
    // has 0101ff, critical TRUE. The second leaves the flag out because FALSE is the default, and
    // the encoder must leave it out too for the bytes to match.
    const Bytes der = unhex("301c300e0603551d0f0101ff040403020780300a0603551d0e040304010a");
    const unsigned char *p = der.data();
    X509_EXTENSIONS *sk = d2i_X509_EXTENSIONS(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(sk, nullptr);
    EXPECT_EQ(X509v3_get_ext_count(sk), 2);
    EXPECT_EQ(X509_EXTENSION_get_critical(X509v3_get_ext(sk, 0)), 1);
    unsigned char *out = nullptr;
    const int n = i2d_X509_EXTENSIONS(sk, &out);
    ASSERT_GT(n, 0);
    EXPECT_EQ(Bytes(out, out + n), der);
    TSRN_free(out);

    // The getter returns the string inside the extension, not a copy, so it is not freed here.
    ASN1_OCTET_STRING *data = X509_EXTENSION_get_data(X509v3_get_ext(sk, 1));
    EXPECT_EQ(Bytes(data->data, data->data + data->length), unhex("04010a"));
    ASN1_OCTET_STRING *repl = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(repl, unhex("0402beef").data(), 4);
    // The new value is copied in: repl is freed below, and the extension must still give the same
    // bytes afterwards.
    EXPECT_EQ(X509_EXTENSION_set_data(X509v3_get_ext(sk, 1), repl), 1);
    EXPECT_EQ(X509_EXTENSION_set_data(nullptr, repl), 0);
    EXPECT_EQ(X509_EXTENSION_get_data(nullptr), nullptr);
    ASN1_OCTET_STRING_free(repl);
    data = X509_EXTENSION_get_data(X509v3_get_ext(sk, 1));
    EXPECT_EQ(Bytes(data->data, data->data + data->length), unhex("0402beef"));
    tsrn_x509_extensions_free(sk);
}

// Methods added from several threads while others look them up: every
// method is found afterwards, and a lookup never sees a half-sorted list.
TEST(X509ExtensionMethods, AddedFromManyThreads)
{
    EXPECT_NE(X509V3_EXT_get_nid(kNidKeyUsage), nullptr);
    EXPECT_EQ(X509V3_EXT_get_nid(-1), nullptr);
    EXPECT_EQ(X509V3_EXT_add(X509V3_EXT_get_nid(kNidKeyUsage)), 0);  // built in already

    constexpr int kThreads = 4, kPerThread = 32, kBase = 2000;
    // The table keeps pointers to these elements and not copies, as the lookups below show by
    // comparing addresses. The vector therefore has its full size from the start, and the cleanup
    // call comes before it goes out of scope.
    std::vector<X509V3_EXT_METHOD> methods(kThreads * kPerThread);
    for (size_t i = 0; i < methods.size(); i++) {
        memset(&methods[i], 0, sizeof(methods[i]));
        // Interleaved NIDs, so every thread inserts into the middle.
        methods[i].ext_nid = kBase + static_cast<int>((i % kThreads) * kPerThread + i / kThreads);
        methods[i].it = ASN1_OCTET_STRING_it;
    }
    std::vector<std::thread> threads;
    std::vector<int> missed(kThreads, 0);
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kPerThread; k++) {
                const X509V3_EXT_METHOD *m = &methods[static_cast<size_t>(k * kThreads + t)];
                EXPECT_EQ(X509V3_EXT_add(m), 1);
                // Everything this thread added so far stays findable.
                for (int j = 0; j <= k; j++) {
                    const X509V3_EXT_METHOD *mine = &methods[static_cast<size_t>(j * kThreads + t)];
                    // Comparing addresses also catches a lookup that lands on a neighbour. Misses
                    // are counted per thread, each in its own element, and checked after the
                    // joins.
                    if (X509V3_EXT_get_nid(mine->ext_nid) != mine)
                        missed[static_cast<size_t>(t)]++;
                }
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(missed, std::vector<int>(kThreads, 0));
    for (const X509V3_EXT_METHOD &m : methods)
        EXPECT_EQ(X509V3_EXT_get_nid(m.ext_nid), &m);
    EXPECT_EQ(X509V3_EXT_add(&methods[0]), 0);  // once per type
    X509V3_EXT_cleanup();
    // The cleanup must drop the added methods, or the table would go on pointing into a vector
    // that is about to be destroyed.
    EXPECT_EQ(X509V3_EXT_get_nid(methods[0].ext_nid), nullptr);
}

// The attribute takes the string over as its value and releases it with itself, so it is not freed
// here, unlike the copied value in make_ext.
X509_ATTRIBUTE *utf8_attr(int nid, const char *text)
{
    ASN1_UTF8STRING *s = ASN1_UTF8STRING_new();
    ASN1_STRING_set1_string(s, text);
    return X509_ATTRIBUTE_create(nid, V_ASN1_UTF8STRING, s);
}

TEST(X509Attributes, AddFindCopyAndTheDuplicateCheck)
{
    constexpr int kNidChallenge = 54;   // challengePassword
    constexpr int kNidFriendly = 156;   // friendlyName
    X509_ATTRIBUTE *a = utf8_attr(kNidChallenge, "one");
    X509_ATTRIBUTE *b = utf8_attr(kNidFriendly, "two");
    X509_ATTRIBUTE *a2 = utf8_attr(kNidChallenge, "three");
    ASSERT_TRUE(a && b && a2);
    EXPECT_EQ(X509_ATTRIBUTE_count(a), 1);
    EXPECT_EQ(X509_ATTRIBUTE_count(nullptr), 0);
    EXPECT_EQ(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(a)), kNidChallenge);
    EXPECT_EQ(ASN1_TYPE_get(X509_ATTRIBUTE_get0_type(a, 0)), V_ASN1_UTF8STRING);
    EXPECT_EQ(X509_ATTRIBUTE_get0_type(a, 1), nullptr);
    EXPECT_EQ(X509_ATTRIBUTE_create(999999, V_ASN1_NULL, nullptr), nullptr);

    X509_ATTRIBUTES *list = nullptr;
    // The list gets copies, so a, b and a2 remain with the test and are freed at the end in
    // addition to the list.
    ASSERT_NE(X509at_add1_attr(&list, a), nullptr);
    ASSERT_NE(X509at_add1_attr(&list, b), nullptr);
    ERR_clear_error();
    // The new attribute has the type of the first but another value, so the duplicate check goes
    // by type alone.
    EXPECT_EQ(X509at_add1_attr(&list, a2), nullptr);
    const char *data = nullptr;
    int flags = 0;
    unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_X509);
    EXPECT_EQ(ERR_GET_REASON(e), X509_R_DUPLICATE_ATTRIBUTE);
    EXPECT_STREQ(data, "name=challengePassword");
    ERR_clear_error();
    EXPECT_EQ(X509at_get_attr_count(list), 2);

    // The plain append takes the duplicate; the copy then refuses it.
    ASSERT_NE(tsrn_x509at_add1_attr(&list, a2), nullptr);
    EXPECT_EQ(X509at_get_attr_count(list), 3);
    // The order is now challenge, friendly, challenge. A search that starts after position 0
    // therefore finds position 2.
    EXPECT_EQ(X509at_get_attr_by_NID(list, kNidChallenge, -1), 0);
    EXPECT_EQ(X509at_get_attr_by_NID(list, kNidChallenge, 0), 2);
    EXPECT_EQ(X509at_get_attr_by_NID(list, kNidFriendly, -1), 1);
    EXPECT_EQ(X509at_get_attr_by_NID(list, 999999, -1), -2);
    EXPECT_EQ(tsrn_x509at_copy(list), nullptr);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_X509, X509_R_DUPLICATE_ATTRIBUTE));
    // Popping the duplicate hands it to the caller to free and leaves two different types, which
    // the copy then accepts.
    X509_ATTRIBUTE *last = static_cast<X509_ATTRIBUTE *>(TESSARN_sk_pop(list));
    X509_ATTRIBUTE_free(last);
    X509_ATTRIBUTES *copy = tsrn_x509at_copy(list);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(X509at_get_attr_count(copy), 2);
    // Different addresses show that the attributes themselves were copied, so the two lists can be
    // freed independently.
    EXPECT_NE(X509at_get_attr(copy, 0), X509at_get_attr(list, 0));
    EXPECT_EQ(tsrn_x509at_copy(nullptr), nullptr);

    // Bad arguments say so.
    struct Bad {
        X509_ATTRIBUTES *list;
        int loc;
        int reason;
    } bad[] = {
        {nullptr, 0, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)},
        {list, -1, ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT)},
        {list, 2, ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT)},
    };
    // The pop left two attributes, so index 2 is the first one past the end.
    for (const Bad &c : bad) {
        EXPECT_EQ(X509at_get_attr(c.list, c.loc), nullptr);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_X509, c.reason));
    }
    EXPECT_EQ(X509at_add1_attr(&list, nullptr), nullptr);
    EXPECT_EQ(tsrn_x509at_add1_attr(nullptr, a), nullptr);
    EXPECT_EQ(X509_ATTRIBUTE_get0_object(nullptr), nullptr);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_X509, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)));

    tsrn_x509_attributes_free(copy);
    tsrn_x509_attributes_free(list);
    X509_ATTRIBUTE_free(a);
    X509_ATTRIBUTE_free(b);
    X509_ATTRIBUTE_free(a2);
}

}  // namespace

namespace {

// Decodes one value of whatever type and prints it with an indent of 2, which is why most expected
// texts begin with two spaces. The printer's return code goes out through result because the text
// is the return value.
std::string print_value(int nid, const std::string &der_hex, int *result)
{
    const Bytes der = unhex(der_hex);
    const unsigned char *p = der.data();
    ASN1_TYPE *t = d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_NE(t, nullptr) << der_hex;
    // An EXPECT does not stop the function, and ASSERT cannot be used where a value is returned,
    // so the null case leaves by hand. result then keeps the caller's -1, which matches no
    // expected code.
    if (t == nullptr)
        return "";
    BIO *mem = BIO_new(BIO_s_mem());
    *result = x509_print_attribute_value(mem, nid, t, 2);
    char *out = nullptr;
    // The pointer refers to the BIO's own memory, so the text is copied into a string before the
    // BIO is freed.
    const long n = BIO_get_mem_data(mem, &out);
    std::string s(out, static_cast<size_t>(n));
    BIO_free(mem);
    ASN1_TYPE_free(t);
    return s;
}

TEST(X509Attributes, ValuesPrintByType)
{
    constexpr int kNidChallenge = 54, kNidManager = 467;
    struct Case {
        int nid;
        const char *der;
        const char *text;
        int result;
    } cases[] = {
        {kNidChallenge, "0101ff", "  TRUE", 1},
        {kNidChallenge, "010100", "  FALSE", 1},
        {kNidChallenge, "0202012c", "  300", 1},
        {kNidChallenge, "0201ff", "  -1", 1},
        {kNidChallenge, "0a0102", "  2", 1},
        {kNidChallenge, "0209010000000000000000", "  01:00:00:00:00:00:00:00:00", 1},
        {kNidChallenge, "0403aabbcc", "  AA:BB:CC", 1},
        {kNidChallenge, "0400", "  ", 1},
        {kNidChallenge, "030200f0", "  F0", 1},
        {kNidChallenge, "0500", "  NULL", 1},
        {kNidChallenge, "0603550403", "  2.5.4.3 (commonName)", 1},
        {kNidChallenge, "06032a0304", "  1.2.3.4", 1},
        {kNidChallenge, "0c03616263", "  abc", 1},
        {kNidChallenge, "1603612e62", "  a.b", 1},
        {kNidChallenge, "170d3236313231373030303030305a", "  261217000000Z", 1},
        {kNidChallenge, "0900", "  REAL", 1},
        {kNidChallenge, "1e020041", "  <Unsupported tag 30>", 1},
        {kNidManager, "300f310d300b06035504030c0474657374", "  CN=test", 1},
        {kNidManager, "3003020101", "(COULD NOT DECODE DISTINGUISHED NAME)\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.der);
        int result = -1;
        EXPECT_EQ(print_value(c.nid, c.der, &result), c.text);
        EXPECT_EQ(result, c.result);
    }
    // Other SEQUENCE and SET values are dumped as structures.
    for (const char *der : {"3003020101", "3103020101"}) {
        // The type decides the treatment: 3003020101 failed above as a manager name, but under
        // another type it is dumped and succeeds. Both inputs hold the integer 1, once in a
        // SEQUENCE and once in a SET, and only the word INTEGER is looked for, not the exact
        // layout.
        int result = -1;
        const std::string text = print_value(kNidChallenge, der, &result);
        EXPECT_EQ(result, 1);
        EXPECT_NE(text.find("INTEGER"), std::string::npos) << text;
    }
    ERR_clear_error();
}

}  // namespace
