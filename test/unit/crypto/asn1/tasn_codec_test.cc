// The template codec: construction, release, decoding and encoding over the
// test items, with the decoder's limits and error reasons.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "asn1_test_items.h"
#include "asn1_test_util.h"
#include "crypto/asn1.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/stack.h"
#include "tessarn/x509.h"

using namespace asn1_test_items;

namespace {

// Returns the encoding as hex, "" when the item encodes to nothing, and "ERROR" on failure, which
// no hex string can equal. The error queue is left alone, so a test can read the reason
// afterwards.
std::string encode(const void *val, const ASN1_ITEM *it)
{
    unsigned char *out = nullptr;
    int n = ASN1_item_i2d(static_cast<const ASN1_VALUE *>(val), &out, it);
    if (n < 0)
        return "ERROR";
    std::string s = tohex(out, (size_t)n);
    TSRN_free(out);
    return s;
}

// Decodes one value from the front of in and returns it as T, or null on failure. T must be the
// structure that it describes, as the cast checks nothing. consumed receives the octets used, or
// -1 on failure; octets left over are no error here. The caller frees the value with the same
// item.
template <typename T = ASN1_VALUE>
T *decode(const Bytes &in, const ASN1_ITEM *it, long *consumed = nullptr)
{
    const unsigned char *p = in.data();
    ASN1_VALUE *v = ASN1_item_d2i(nullptr, &p, (long)in.size(), it);
    if (consumed != nullptr)
        *consumed = v != nullptr ? (long)(p - in.data()) : -1;
    return reinterpret_cast<T *>(v);
}

// The new INTEGER belongs to the caller. The tests below either store it in a field, which is then
// released with its structure, or free it by hand.
ASN1_INTEGER *make_int(long v)
{
    ASN1_INTEGER *a = ASN1_INTEGER_new();
    ASN1_INTEGER_set(a, v);
    return a;
}

// Builds a stack element from hex. The result is null if der does not decode, and otherwise
// belongs to the stack it is pushed on.
ASN1_TYPE *make_any(const std::string &der)
{
    Bytes b = hex(der);
    const unsigned char *p = b.data();
    return d2i_ASN1_TYPE(nullptr, &p, (long)b.size());
}

TEST(Asn1TemplateNew, FieldsStartInTheirConstructorState)
{
    Simple *s = reinterpret_cast<Simple *>(ASN1_item_new(Simple_it()));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->num, nullptr);
    // A required field is allocated at once but holds no content yet, while the optional one below
    // stays null until it is set or decoded.
    EXPECT_EQ(s->num->length, 0);
    EXPECT_EQ(s->opt, nullptr);
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(s), Simple_it());

    Tagged *t = reinterpret_cast<Tagged *>(ASN1_item_new(Tagged_it()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->fb, 0);
    // The two BOOLEANs with a DEFAULT start at that default, FALSE for fb and TRUE for tb. b has
    // none and starts at -1, which stands for absent.
    EXPECT_EQ(t->tb, 1);
    EXPECT_EQ(t->b, -1);
    EXPECT_EQ(t->set, nullptr);
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(t), Tagged_it());

    Choice *c = reinterpret_cast<Choice *>(ASN1_item_new(Choice_it()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type, -1);
    EXPECT_EQ(encode(c, Choice_it()), "");  // nothing selected: encodes to nothing
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(c), Choice_it());
}

TEST(Asn1TemplateEncode, FieldsTagsAndDefaults)
{
    Simple *s = reinterpret_cast<Simple *>(ASN1_item_new(Simple_it()));
    ASN1_INTEGER_set(s->num, 5);
    EXPECT_EQ(encode(s, Simple_it()), "30 03 02 01 05");
    // A null output pointer asks for the length alone: 2 header octets and 3 for the INTEGER.
    EXPECT_EQ(ASN1_item_i2d(reinterpret_cast<ASN1_VALUE *>(s), nullptr, Simple_it()), 5);
    ASN1_INTEGER_free(s->num);
    // The null also keeps the release of s below from freeing num a second time.
    s->num = nullptr;  // a required field that is absent
    ERR_clear_error();
    EXPECT_EQ(encode(s, Simple_it()), "ERROR");
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), ASN1_R_ILLEGAL_ZERO_CONTENT);
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(s), Simple_it());

    Tagged *t = reinterpret_cast<Tagged *>(ASN1_item_new(Tagged_it()));
    EXPECT_EQ(encode(t, Tagged_it()), "30 00");
    t->exp = make_int(5);
    // An explicit tag wraps the whole INTEGER: A0 03 stands in front of 02 01 05. The implicit tag
    // of imp below replaces the 02 instead and gives 81 01 05.
    EXPECT_EQ(encode(t, Tagged_it()), "30 05 A0 03 02 01 05");
    ASN1_INTEGER_free(t->exp);
    t->exp = nullptr;
    t->imp = make_int(5);
    EXPECT_EQ(encode(t, Tagged_it()), "30 03 81 01 05");
    ASN1_INTEGER_free(t->imp);
    t->imp = nullptr;
    // Values equal to their DEFAULT are left out; a plain BOOLEAN is written.
    t->fb = 0;
    // The constructor left 1 here and now it is 0xff. Both are omitted, so the comparison with the
    // default goes by truth and not by the exact number.
    t->tb = 0xff;
    t->b = 0xff;
    EXPECT_EQ(encode(t, Tagged_it()), "30 03 84 01 FF");
    t->fb = 0xff;
    t->tb = 0;
    // -1 takes b out of the encoding; 0 would be written as FALSE.
    t->b = -1;
    EXPECT_EQ(encode(t, Tagged_it()), "30 06 01 01 FF 83 01 00");
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(t), Tagged_it());
}

TEST(Asn1TemplateEncode, SetOfIsSortedSequenceOfIsNot)
{
    const char *elems[] = {"02 01 05", "02 01 03", "04 00"};
    TESSARN_STACK *sk = TESSARN_sk_new_null();
    for (const char *e : elems)
        TESSARN_sk_push(sk, make_any(e));
    // Sorted as encodings: 02 01 03 comes before 02 01 05 by its third octet, and 04 00 comes last
    // by its first, although it is the shortest. The content is 3 + 3 + 2 = 8 octets.
    EXPECT_EQ(encode(sk, ASN1_SET_ANY_it()), "31 08 02 01 03 02 01 05 04 00");
    // Plain SET OF leaves the stack as it was.
    EXPECT_EQ(encode(TESSARN_sk_value(sk, 0), ASN1_ANY_it()), "02 01 05");
    EXPECT_EQ(encode(sk, ASN1_SEQUENCE_ANY_it()), "30 08 02 01 05 02 01 03 04 00");
    // This item gives the same octets but also stores the sorted order back into the stack, so
    // element 0 is 3 afterwards, where it was 5 after the plain SET OF. Code that keeps indexes
    // into such a stack must not rely on them across an encode.
    EXPECT_EQ(encode(sk, SetOrder_it()), "31 08 02 01 03 02 01 05 04 00");
    EXPECT_EQ(encode(TESSARN_sk_value(sk, 0), ASN1_ANY_it()), "02 01 03");
    EXPECT_EQ(encode(TESSARN_sk_value(sk, 2), ASN1_ANY_it()), "04 00");
    // Releases the elements together with the stack, so the values from make_any need no separate
    // free.
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(sk), ASN1_SET_ANY_it());

    // Byte order decides, then the shorter encoding (X.690 11.6).
    sk = TESSARN_sk_new_null();
    for (const char *e : {"04 02 00 00", "04 01 00", "04 03 00 00 00", "04 02 00 00"})
        TESSARN_sk_push(sk, make_any(e));
    // The length octet is compared before any content, which puts 04 01 00 first. The two equal
    // elements are both kept: 3 + 4 + 4 + 5 = 16, or 0x10.
    EXPECT_EQ(encode(sk, ASN1_SET_ANY_it()), "31 10 04 01 00 04 02 00 00 04 02 00 00 04 03 00 00 00");
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(sk), ASN1_SET_ANY_it());
    sk = TESSARN_sk_new_null();
    for (const char *e : {"30 03 02 01 01", "30 02 02 00"})
        TESSARN_sk_push(sk, make_any(e));
    // The second octet decides again, 02 before 03, so the element pushed last is written first.
    EXPECT_EQ(encode(sk, ASN1_SET_ANY_it()), "31 09 30 02 02 00 30 03 02 01 01");
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(sk), ASN1_SET_ANY_it());
}

TEST(Asn1TemplateEncode, IndefiniteLengthOnRequest)
{
    Ndef *n = reinterpret_cast<Ndef *>(ASN1_item_new(Ndef_it()));
    ASN1_INTEGER_set(n->num, 5);
    ASN1_OCTET_STRING_set(n->content, reinterpret_cast<const unsigned char *>("A"), 1);
    EXPECT_EQ(encode(n, Ndef_it()), "30 08 02 01 05 A0 03 04 01 41");
    unsigned char *out = nullptr;
    int len = ASN1_item_ndef_i2d(reinterpret_cast<ASN1_VALUE *>(n), &out, Ndef_it());
    ASSERT_GT(len, 0);
    // Both the SEQUENCE and its A0 wrapper become indefinite, and each is closed by 00 00, the
    // inner one first. The string keeps its definite form 04 01 41 because its own NDEF flag is
    // not set.
    EXPECT_EQ(tohex(out, (size_t)len), "30 80 02 01 05 A0 80 04 01 41 00 00 00 00");
    // The indefinite form reads back to the same value.
    Ndef *back = decode<Ndef>(Bytes(out, out + len), Ndef_it());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(encode(back, Ndef_it()), "30 08 02 01 05 A0 03 04 01 41");
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(back), Ndef_it());
    TSRN_free(out);
    // A streamed string leaves its content to the writer: only the frame.
    ASN1_OCTET_STRING_free(n->content);
    n->content = ASN1_OCTET_STRING_new();
    // The flag turns the string itself into an open frame, 24 80, with no content between it and
    // its end. Three levels are then open, hence the six zero octets at the end of the expected
    // output.
    n->content->flags |= ASN1_STRING_FLAG_NDEF;
    out = nullptr;
    len = ASN1_item_ndef_i2d(reinterpret_cast<ASN1_VALUE *>(n), &out, Ndef_it());
    ASSERT_GT(len, 0);
    EXPECT_EQ(tohex(out, (size_t)len), "30 80 02 01 05 A0 80 24 80 00 00 00 00 00 00");
    TSRN_free(out);
    // The encoder left data pointing into out, which has just been freed. Flag and pointer are
    // reset before the release, so that freeing n does not touch that memory.
    n->content->flags &= ~ASN1_STRING_FLAG_NDEF;
    n->content->data = nullptr;  // the writer's position, not owned
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(n), Ndef_it());
}

// consumed counts the octets of in that the decoder uses. It includes the 00 00 that ends an
// indefinite length and leaves out what follows the value: five for 30 03 02 01 05 FF FF.
struct RoundTrip {
    const char *item;
    const char *in;
    const char *out;  // nullptr: the input itself
    long consumed;
};

// Looks a table name up among the test items first and then among two string types that kAllItems
// is not asked for. An unknown name gives null, which the callers assert against, so a misspelt
// case stops the test.
const ASN1_ITEM *find_item(const char *name)
{
    for (const NamedItem &ni : kAllItems)
        if (strcmp(ni.name, name) == 0)
            return ni.item();
    if (strcmp(name, "OctetString") == 0)
        return ASN1_OCTET_STRING_it();
    if (strcmp(name, "UtcTime") == 0)
        return ASN1_UTCTIME_it();
    return nullptr;
}

TEST(Asn1TemplateDecode, RoundTripsOverEveryFeature)
{
    // The expected output shows what the codec normalises. Indefinite and overlong lengths become
    // short ones, as 30 81 05 becomes 30 05; SET OF elements are sorted; string segments 41 and 42
    // 43 are joined to 04 03 41 42 43. A value held by an ANY keeps its received octets, so 30 80
    // 02 01 05 00 00 comes back unchanged.
    const RoundTrip cases[] = {
        {"Simple", "30 03 02 01 05", nullptr, 5},
        {"Simple", "30 05 02 01 05 04 00", nullptr, 7},
        {"Simple", "30 80 02 01 05 00 00", "30 03 02 01 05", 7},
        {"Simple", "30 03 02 01 05 FF FF", "30 03 02 01 05", 5},  // trailing bytes untouched
        {"Tagged", "30 05 A0 03 02 01 05", nullptr, 7},
        {"Tagged", "30 07 A0 80 02 01 05 00 00", "30 05 A0 03 02 01 05", 9},
        {"Tagged", "30 03 81 01 05", nullptr, 5},
        {"Tagged", "30 06 01 01 FF 83 01 00", nullptr, 8},
        {"Tagged", "30 03 84 01 00", nullptr, 5},
        {"Tagged", "30 03 01 01 00", "30 00", 5},  // FALSE read into fb: its default
        {"Tagged", "30 08 A2 06 02 01 05 02 01 03", "30 08 A2 06 02 01 03 02 01 05", 10},
        {"Tagged", "30 06 30 04 04 00 04 00", nullptr, 8},
        {"Choice", "02 01 07", nullptr, 3},
        {"Choice", "04 02 41 42", nullptr, 4},
        {"Choice", "A0 03 02 01 05", nullptr, 5},
        {"Adb", "30 0E 06 09 60 86 48 01 65 03 04 02 01 02 01 09", nullptr, 16},
        {"Adb", "30 09 06 05 2B 0E 03 02 1A 04 00", nullptr, 11},
        {"WithExtern", "30 07 02 01 2A 04 02 41 42", nullptr, 9},
        {"Node", "30 04 A0 02 30 00", nullptr, 6},
        {"Mstring", "13 02 41 42", nullptr, 4},
        {"Mstring", "0C 02 41 42", nullptr, 4},
        {"OctetString", "24 80 04 01 41 04 02 42 43 00 00", "04 03 41 42 43", 11},
        {"OctetString", "24 09 04 01 41 24 04 04 02 42 43", "04 03 41 42 43", 11},
        {"UtcTime", "17 0D 32 35 30 31 30 31 30 30 30 30 30 30 5A", nullptr, 15},
        {"Any", "A5 03 02 01 05", nullptr, 5},
        {"Any", "30 80 02 01 05 00 00", nullptr, 7},
        {"Any", "01 01 FF", nullptr, 3},
        {"Any", "05 00", nullptr, 2},
        {"SequenceAny", "30 81 05 05 00 02 01 05", "30 05 05 00 02 01 05", 8},
    };
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(std::string(c.item) + ": " + c.in);
        const ASN1_ITEM *it = find_item(c.item);
        ASSERT_NE(it, nullptr);
        long consumed;
        ASN1_VALUE *v = decode(hex(c.in), it, &consumed);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(consumed, c.consumed);
        // Passing the input through hex and tohex gives both sides the same spelling.
        EXPECT_EQ(encode(v, it), c.out != nullptr ? c.out : tohex(hex(c.in)));
        ASN1_item_free(v, it);
    }
}

TEST(Asn1TemplateDecode, ValuesLandInTheirFields)
{
    Tagged *t = decode<Tagged>(hex("30 0B 01 01 FF 83 01 00 A2 03 02 01 07"), Tagged_it());
    ASSERT_NE(t, nullptr);
    // Decoding stores TRUE as 0xff, whereas a fresh value has 1 in tb. Compare these fields with
    // zero rather than with one particular number.
    EXPECT_EQ(t->fb, 0xff);
    EXPECT_EQ(t->tb, 0);
    EXPECT_EQ(t->b, -1);
    ASSERT_NE(t->set, nullptr);
    ASSERT_EQ(TESSARN_sk_num(t->set), 1);
    EXPECT_EQ(ASN1_INTEGER_get(static_cast<ASN1_INTEGER *>(TESSARN_sk_value(t->set, 0))), 7);
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(t), Tagged_it());

    Choice *c = decode<Choice>(hex("A0 03 02 01 05"), Choice_it());
    ASSERT_NE(c, nullptr);
    // type is the zero-based index of the alternative: A0 selects 2, and the OCTET STRING decoded
    // next selects 1. It tells which member of the union d is valid and has to be checked before d
    // is read.
    EXPECT_EQ(c->type, 2);
    EXPECT_EQ(ASN1_INTEGER_get(c->d.s->num), 5);
    // Decoding into an existing value replaces the selected alternative.
    const Bytes other = hex("04 01 41");
    const unsigned char *p = other.data();
    ASN1_VALUE *cv = reinterpret_cast<ASN1_VALUE *>(c);
    // The decoder reuses the outer structure, so c and cv still name the same object and c may be
    // read below. The old INTEGER alternative is no longer reachable through it.
    ASSERT_EQ(ASN1_item_d2i(&cv, &p, (long)other.size(), Choice_it()), cv);
    EXPECT_EQ(c->type, 1);
    EXPECT_EQ(str_hex(c->d.o), "41");
    ASN1_item_free(cv, Choice_it());

    // The test items choose the type of value by this constant. Checking it against the object
    // table first makes a mismatch show here instead of as a puzzling decode failure.
    ASSERT_EQ(OBJ_sn2nid("SHA256"), kNidSha256);
    Adb *a = decode<Adb>(hex("30 0E 06 09 60 86 48 01 65 03 04 02 01 02 01 09"), Adb_it());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(reinterpret_cast<ASN1_INTEGER *>(a->value)), 9);
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(a), Adb_it());

    WithExtern *w = decode<WithExtern>(hex("30 07 02 01 2A 04 02 41 42"), WithExtern_it());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(w->ext), 42);
    EXPECT_EQ(str_hex(&w->emb), "41 42");
    // emb lies inside the structure and is not a separate allocation. The flag tells the string
    // code not to free the string header itself.
    EXPECT_TRUE(w->emb.flags & ASN1_STRING_FLAG_EMBED);
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(w), WithExtern_it());

    // SET OF elements keep their input order on decoding.
    TESSARN_STACK *sk = decode<TESSARN_STACK>(hex("31 06 02 01 05 02 01 03"), ASN1_SET_ANY_it());
    ASSERT_NE(sk, nullptr);
    // Only encoding sorts. A caller that decodes sees 5 before 3, as received, even though writing
    // the value again would swap them.
    EXPECT_EQ(encode(TESSARN_sk_value(sk, 0), ASN1_ANY_it()), "02 01 05");
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(sk), ASN1_SET_ANY_it());
}

// Builds depth nested nodes from the inside out, starting at 30 00 for depth 1. Each turn puts a
// SEQUENCE header and an A0 header of four octets each in front. The outer length is n + 4 because
// it covers the A0 header too: depth 2 gives 30 82 00 06 A0 82 00 02 30 00. The lengths have two
// octets, so n + 4 must stay below 65536.
std::string node_chain(int depth)
{
    Bytes b = hex("30 00");
    for (int i = 1; i < depth; i++) {
        Bytes outer = {0x30, 0x82, 0, 0, 0xA0, 0x82, 0, 0};
        size_t n = b.size();
        outer[2] = (unsigned char)((n + 4) >> 8);
        outer[3] = (unsigned char)(n + 4);
        outer[6] = (unsigned char)(n >> 8);
        outer[7] = (unsigned char)n;
        outer.insert(outer.end(), b.begin(), b.end());
        b = outer;
    }
    return tohex(b);
}

// Drains the error queue, reporting whether it held the ASN.1 reason.
bool queue_has(int reason)
{
    bool found = false;
    unsigned long e;
    // Runs to the end even after a match, so the next case starts with an empty queue. The library
    // is compared as well because reason numbers are only meaningful within their library.
    while ((e = ERR_get_error()) != 0)
        if (ERR_GET_LIB(e) == ERR_LIB_ASN1 && ERR_GET_REASON(e) == reason)
            found = true;
    return found;
}

// reason may sit anywhere in the error queue, as outer levels add entries of their own.
struct BadInput {
    const char *item;
    std::string in;
    int reason;
};

TEST(Asn1TemplateDecode, RefusesMalformedInputWithItsReason)
{
    // Each input breaks one rule. 30 04 02 01 promises four octets and has two. In A0 04 02 01 05
    // 00 the INTEGER uses three of the four octets inside the explicit tag. 1E 03 has an odd
    // length although BMPString characters take two octets, and 1C 02 is no multiple of four. The
    // nested string case has seven constructed levels around an empty string.
    const BadInput cases[] = {
        {"Simple", "30 80 02 01 05", ASN1_R_MISSING_EOC},
        {"Simple", "30 06 02 01 05 01 01 FF", ASN1_R_WRONG_TAG},
        {"Simple", "30 07 02 01 05 04 00 05 00", ASN1_R_SEQUENCE_LENGTH_MISMATCH},
        {"Simple", "30 00", ASN1_R_FIELD_MISSING},
        {"Simple", "31 03 02 01 05", ASN1_R_WRONG_TAG},
        {"Simple", "10 03 02 01 05", ASN1_R_SEQUENCE_NOT_CONSTRUCTED},
        {"Simple", "30 04 02 01", ASN1_R_TOO_LONG},
        {"Simple", "30 05 00 00 02 01 05", ASN1_R_UNEXPECTED_EOC},
        {"Simple", "30 03 22 01 05", ASN1_R_TYPE_NOT_PRIMITIVE},
        {"Simple", "30", ASN1_R_BAD_OBJECT_HEADER},
        {"Simple", "30 85 01 00 00 00 00", ASN1_R_BAD_OBJECT_HEADER},
        {"Tagged", "30 05 80 03 02 01 05", ASN1_R_EXPLICIT_TAG_NOT_CONSTRUCTED},
        {"Tagged", "30 06 A0 04 02 01 05 00", ASN1_R_EXPLICIT_LENGTH_MISMATCH},
        {"Tagged", "30 07 A0 80 02 01 05 00 01", ASN1_R_MISSING_EOC},
        {"Tagged", "30 03 01 02 FF", ASN1_R_TOO_LONG},
        {"Tagged", "30 04 01 02 FF FF", ASN1_R_BOOLEAN_IS_WRONG_LENGTH},
        {"Tagged", "30 04 A2 02 00 00", ASN1_R_UNEXPECTED_EOC},
        {"Choice", "01 01 FF", ASN1_R_NO_MATCHING_CHOICE_TYPE},
        {"Adb", "30 0A 06 03 55 04 03 02 03 01 00 01", ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE},
        {"Adb", "30 0D 06 09 60 86 48 01 65 03 04 02 01 04 00", ASN1_R_WRONG_TAG},
        {"Mstring", "04 02 41 42", ASN1_R_MSTRING_WRONG_TAG},
        {"Mstring", "80 02 41 42", ASN1_R_MSTRING_NOT_UNIVERSAL},
        {"Any", "05 01 00", ASN1_R_NULL_IS_WRONG_LENGTH},
        {"Any", "30 80 02 01 05", ASN1_R_MISSING_EOC},
        {"Any", "1E 03 00 41 42", ASN1_R_BMPSTRING_IS_WRONG_LENGTH},
        {"Any", "1C 02 00 41", ASN1_R_UNIVERSALSTRING_IS_WRONG_LENGTH},
        {"Any", "18 0E 32 30 32 35 30 31 30 31 30 30 30 30 30 30", ASN1_R_GENERALIZEDTIME_IS_TOO_SHORT},
        {"UtcTime", "17 0B 32 35 30 31 30 31 30 30 30 30 5A", ASN1_R_UTCTIME_IS_TOO_SHORT},
        {"OctetString", "24 05 04 01 41 00 00", ASN1_R_UNEXPECTED_EOC},
        {"OctetString", "24 80 04 01 41", ASN1_R_MISSING_EOC},
        {"OctetString", "24 0E 24 0C 24 0A 24 08 24 06 24 04 24 02 04 00",
         ASN1_R_NESTED_ASN1_STRING},
    };
    for (const BadInput &c : cases) {
        SCOPED_TRACE(std::string(c.item) + ": " + c.in.substr(0, 60));
        const ASN1_ITEM *it = find_item(c.item);
        ASSERT_NE(it, nullptr);
        ERR_clear_error();
        EXPECT_EQ(decode(hex(c.in), it), nullptr);
        EXPECT_TRUE(queue_has(c.reason));
    }
    // Thirty nested items are fine, thirty-one are refused.  (The limit's
    // own reason is pushed out of the error queue by the thirty levels of
    // "nested asn1 error" above it.)
    ASN1_VALUE *v = decode(hex(node_chain(30)), Node_it());
    ASSERT_NE(v, nullptr);
    ASN1_item_free(v, Node_it());
    EXPECT_EQ(decode(hex(node_chain(31)), Node_it()), nullptr);
    ERR_clear_error();
}

TEST(Asn1TemplateDecode, FailureReleasesTheCallersValueAndNamesTheField)
{
    ASN1_VALUE *v = ASN1_item_new(Simple_it());
    // num decodes and then opt fails, because 04 80 gives a primitive string an indefinite length.
    // The failure thus comes when part of the value is already filled.
    const Bytes bad = hex("30 06 02 01 05 04 80 00");
    const unsigned char *p = bad.data();
    ERR_clear_error();
    EXPECT_EQ(ASN1_item_d2i(&v, &p, (long)bad.size(), Simple_it()), nullptr);
    // The item decoder frees the value it was given and nulls the pointer, so a caller must not
    // keep a second pointer to it across a failing call. The cursor, in contrast, does not move.
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(p, bad.data());
    bool named = false;
    const char *data;
    int flags;
    // The field name is attached to just one of several entries, and an entry may have no data,
    // hence the null check before the string is built.
    while (ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags) != 0)
        if (data != nullptr && std::string(data) == "Field=opt, Type=SIMPLE")
            named = true;
    EXPECT_TRUE(named);

    // Optional CHOICE through the hook entry point: -1 and nothing left.
    ASN1_VALUE *cv = nullptr;
    const Bytes in = hex("01 01 FF");
    p = in.data();
    // The arguments after the item are no tag override (-1), class 0, and 1 for optional. An
    // optional value that is not there gives -1, which a caller must keep apart from 0 for a real
    // error.
    EXPECT_EQ(ASN1_item_ex_d2i(&cv, &p, (long)in.size(), Choice_it(), -1, 0, 1, nullptr), -1);
    EXPECT_EQ(cv, nullptr);
    ERR_clear_error();
    p = in.data();
    EXPECT_EQ(ASN1_item_d2i(nullptr, &p, 3, nullptr), nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER));
    ERR_clear_error();
}

// Inputs the fuzz target turned up.
TEST(Asn1TemplateDecode, FuzzRegressions)
{
    // A primitive SET header whose elements include an ANY with universal
    // tag 0 (long-form zero length): refused, as tag 0 of the universal
    // class is reserved for end-of-contents (X.690 8.1.5).
    EXPECT_EQ(decode(hex("11 11 0C 00 81 00 00 81 00 00 02 00 FD FF FF FF 00 01 00 FF 00 00 00"),
                     SetOrder_it()),
              nullptr);
    ERR_clear_error();
    // The same for an ANY of its own and for algorithm parameters, in
    // either form, with content or without (once written back as 00 00,
    // the content dropped).
    for (const char *any : {"20 02 05 00", "20 00", "00 01 05", "00 81 00"}) {
        SCOPED_TRACE(any);
        EXPECT_EQ(decode(hex(any), ASN1_ANY_it()), nullptr);
        const Bytes alg = hex(std::string("06 03 2B 65 70 ") + any);
        // One length octet is enough because alg has at most 9 octets. For 20 00 the record is 30
        // 07 06 03 2B 65 70 20 00.
        Bytes der = {0x30, static_cast<unsigned char>(alg.size())};
        der.insert(der.end(), alg.begin(), alg.end());
        const unsigned char *p = der.data();
        EXPECT_EQ(d2i_X509_ALGOR(nullptr, &p, static_cast<long>(der.size())), nullptr);
        EXPECT_EQ(p, der.data());
        ERR_clear_error();
    }
}

TEST(Asn1TemplateCache, ReceivedEncodingIsKeptUntilModified)
{
    // Differs from DER in two places, the indefinite outer length and the long-form 81 01, so
    // output taken from the stored octets cannot be confused with a fresh encoding.
    const Bytes ber = hex("30 80 02 01 05 04 81 01 41 00 00");
    Cached *c = decode<Cached>(ber, Cached_it());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(encode(c, Cached_it()), tohex(ber));
    Cached *dup = static_cast<Cached *>(ASN1_item_dup(Cached_it(), c));
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(encode(dup, Cached_it()), tohex(ber));
    // Code that changes a field has to set this flag, or the old octets are written again. With it
    // set the fields are encoded anew and both odd lengths disappear.
    c->enc.modified = 1;
    EXPECT_EQ(encode(c, Cached_it()), "30 06 02 01 05 04 01 41");
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(dup), Cached_it());

    // A second reference keeps the value alive through one release.
    ASN1_VALUE *cv = reinterpret_cast<ASN1_VALUE *>(c);
    EXPECT_EQ(c->references, 1);
    // The operation 1 adds a reference and returns the new count.
    EXPECT_EQ(tsrn_asn1_do_lock(&cv, 1, Cached_it()), 2);
    // The release nulls the pointer it is given even when the object lives on, so it gets a copy
    // and cv stays usable for the last release.
    ASN1_VALUE *slot = cv;
    ASN1_item_ex_free(&slot, Cached_it());
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(c->references, 1);
    EXPECT_EQ(ASN1_INTEGER_get(c->num), 5);
    ASN1_item_free(cv, Cached_it());

    // A fresh value has no cache: it is walked.
    Cached *n = reinterpret_cast<Cached *>(ASN1_item_new(Cached_it()));
    ASN1_INTEGER_set(n->num, 1);
    EXPECT_EQ(encode(n, Cached_it()), "30 03 02 01 01");
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(n), Cached_it());
}

TEST(Asn1TemplateWhole, DupPackAndUnpack)
{
    Simple *s = reinterpret_cast<Simple *>(ASN1_item_new(Simple_it()));
    ASN1_INTEGER_set(s->num, 300);
    // An empty string is present and encodes as 04 00; a null opt would be left out.
    s->opt = ASN1_OCTET_STRING_new();
    Simple *d = static_cast<Simple *>(ASN1_item_dup(Simple_it(), s));
    ASSERT_NE(d, nullptr);
    // The copy owns separate fields, which is why d and s are both released at the end.
    EXPECT_NE(d->num, s->num);
    EXPECT_EQ(encode(d, Simple_it()), "30 06 02 02 01 2C 04 00");
    EXPECT_EQ(ASN1_item_dup(Simple_it(), nullptr), nullptr);

    ASN1_STRING *packed = nullptr;
    // With packed null the function allocates the string and stores it there. The test keeps it
    // for the failing calls below and frees it once, at the end.
    ASSERT_NE(ASN1_item_pack(s, Simple_it(), &packed), nullptr);
    EXPECT_EQ(str_hex(packed), "30 06 02 02 01 2C 04 00");
    Simple *u = static_cast<Simple *>(ASN1_item_unpack(packed, Simple_it()));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(u->num), 300);
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(u), Simple_it());

    // The same encoding carried by an ANY, and a SEQUENCE OF ANY around it.
    ASN1_TYPE *t = ASN1_TYPE_pack_sequence(Simple_it(), s, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(encode(t, ASN1_ANY_it()), "30 06 02 02 01 2C 04 00");
    u = static_cast<Simple *>(ASN1_TYPE_unpack_sequence(Simple_it(), t));
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(u->num), 300);
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(u), Simple_it());
    ASN1_SEQUENCE_ANY *seq = TESSARN_sk_new_null();
    // From here on the stack owns t, which is freed with seq.
    TESSARN_sk_push(seq, t);
    TESSARN_sk_push(seq, make_any("05 00"));
    unsigned char *der = nullptr;
    int derlen = i2d_ASN1_SEQUENCE_ANY(seq, &der);
    ASSERT_EQ(tohex(der, (size_t)derlen), "30 0A 30 06 02 02 01 2C 04 00 05 00");
    TSRN_free(der);
    // A null pointer makes the next call allocate. A non-null one would be taken as a buffer to
    // write into, and this one has been freed.
    der = nullptr;
    derlen = i2d_ASN1_SET_ANY(seq, &der);
    // As a SET the NULL moves to the front, 05 before 30. The length stays 8 + 2 = 10, or 0A.
    ASSERT_EQ(tohex(der, (size_t)derlen), "31 0A 05 00 30 06 02 02 01 2C 04 00");
    // Decoding advances its cursor, so a copy is passed and der keeps the address to free.
    const unsigned char *dp = der;
    ASN1_SEQUENCE_ANY *back = d2i_ASN1_SET_ANY(nullptr, &dp, derlen);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(TESSARN_sk_num(back), 2);
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(back), ASN1_SET_ANY_it());
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(seq), ASN1_SEQUENCE_ANY_it());
    TSRN_free(der);

    // Nothing to encode: "encode error", the caller's string left empty.
    Choice *c = reinterpret_cast<Choice *>(ASN1_item_new(Choice_it()));
    ERR_clear_error();
    EXPECT_EQ(ASN1_item_pack(c, Choice_it(), &packed), nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), ASN1_R_ENCODE_ERROR);
    // The failed call drops the eight octets packed held before but keeps the string object, which
    // is filled again below.
    EXPECT_EQ(packed->length, 0);
    ERR_clear_error();
    ASN1_OCTET_STRING_set(packed, reinterpret_cast<const unsigned char *>("\x04\x01"), 2);
    EXPECT_EQ(ASN1_item_unpack(packed, Simple_it()), nullptr);
    // The decoder records its own errors first and the unpacking adds this one on top, so the
    // newest entry is read here, not the oldest.
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), ASN1_R_DECODE_ERROR);
    ERR_clear_error();

    ASN1_STRING_free(packed);
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(c), Choice_it());
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(d), Simple_it());
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(s), Simple_it());
}

}  // namespace
