// The template printer: exact text for fields, lists, choices and flags.
#include <gtest/gtest.h>

#include <string>

#include "asn1_test_items.h"
#include "asn1_test_util.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/objects.h"
#include "tessarn/stack.h"

using namespace asn1_test_items;

namespace {

// Output goes to a memory BIO. ~0UL stands for "no context": the printer gets a null pctx and uses
// its own defaults. Passing 0 is different, since it builds a context with no flag set, so absent
// fields vanish.
std::string print(const void *v, const ASN1_ITEM *it, int indent = 0, unsigned long flags = ~0UL,
                  int *ret = nullptr)
{
    BIO *b = BIO_new(BIO_s_mem());
    ASN1_PCTX *pctx = nullptr;
    if (flags != ~0UL) {
        pctx = ASN1_PCTX_new();
        ASN1_PCTX_set_flags(pctx, flags);
    }
    int r = ASN1_item_print(b, static_cast<const ASN1_VALUE *>(v), indent, it, pctx);
    if (ret != nullptr)
        *ret = r;
    char *data = nullptr;
    long n = BIO_get_mem_data(b, &data);
    // The data pointer refers to the BIO's own buffer, so the text is copied out before BIO_free.
    std::string s = n > 0 ? std::string(data, (size_t)n) : "";
    BIO_free(b);
    ASN1_PCTX_free(pctx);
    return s;
}

// Returns a new value that the caller releases with ASN1_item_free and the same item, or nullptr
// when the input is refused.
ASN1_VALUE *decode(const std::string &in, const ASN1_ITEM *it)
{
    Bytes b = hex(in);
    const unsigned char *p = b.data();
    return ASN1_item_d2i(nullptr, &p, (long)b.size(), it);
}

TEST(Asn1ItemPrint, FieldsAbsentValuesAndFlags)
{
    // Three content octets hold just INTEGER 2, so the optional field is absent.
    ASN1_VALUE *s = decode("30 03 02 01 02", Simple_it());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(print(s, Simple_it()), "SIMPLE: \n  num: 2\n  opt: <ABSENT>\n");
    // Without SHOW_ABSENT the opt line is dropped, and the indent of 2 shifts the heading and the
    // field alike.
    EXPECT_EQ(print(s, Simple_it(), 2, 0), "  SIMPLE: \n    num: 2\n");
    EXPECT_EQ(print(s, Simple_it(), 0, ASN1_PCTX_FLAGS_SHOW_SEQUENCE | ASN1_PCTX_FLAGS_SHOW_TYPE),
              "SIMPLE:  {\n  num: INTEGER:2\n}\n");
    EXPECT_EQ(print(s, Simple_it(), 0,
                    ASN1_PCTX_FLAGS_NO_STRUCT_NAME | ASN1_PCTX_FLAGS_NO_FIELD_NAME),
              "  2\n");
    EXPECT_EQ(print(s, Simple_it(), 0, ASN1_PCTX_FLAGS_SHOW_FIELD_STRUCT_NAME),
              "SIMPLE: \n  num (ASN1_INTEGER): 2\n");
    ASN1_item_free(s, Simple_it());

    // Booleans with defaults, lists, explicit and implicit integers.
    Tagged *t = reinterpret_cast<Tagged *>(ASN1_item_new(Tagged_it()));
    // A stored -1 prints as FALSE in one boolean field and as BOOL ABSENT in another, so the text
    // depends on the field's template as well as on the int.
    t->fb = -1;
    t->tb = 0;
    t->b = -1;
    EXPECT_EQ(print(t, Tagged_it(), 0, ASN1_PCTX_FLAGS_SHOW_ABSENT),
              "TAGGED: \n  exp: <ABSENT>\n  imp: <ABSENT>\n  fb: FALSE\n  tb: FALSE\n"
              "  b: BOOL ABSENT\n  set:\n    <ABSENT>\n  seq:\n    <ABSENT>\n");
    // An allocated stack without elements prints <EMPTY>, whereas the unset field above printed
    // <ABSENT>. The stack now belongs to t, as do the integers pushed below, so the single
    // ASN1_item_free releases them too.
    t->set = TESSARN_sk_new_null();
    EXPECT_NE(print(t, Tagged_it()).find("  set:\n    <EMPTY>\n"), std::string::npos);
    ASN1_INTEGER *a = ASN1_INTEGER_new(), *b = ASN1_INTEGER_new();
    ASN1_INTEGER_set(a, -7);
    ASN1_INTEGER_set(b, 300);
    TESSARN_sk_push(t->set, a);
    TESSARN_sk_push(t->set, b);
    EXPECT_NE(print(t, Tagged_it(), 0, ASN1_PCTX_FLAGS_SHOW_SSOF | ASN1_PCTX_FLAGS_SHOW_SEQUENCE)
                  .find("  SET OF set {\n    -7\n\n    300\n  }\n"),
              std::string::npos);
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(t), Tagged_it());
}

TEST(Asn1ItemPrint, PrimitivesChoicesAndAny)
{
    ASN1_VALUE *c = ASN1_item_new(Choice_it());
    int ret;
    // A new choice has selector -1, meaning nothing chosen. The message is printed but the call
    // still returns 1, so the return value alone does not reveal it.
    EXPECT_EQ(print(c, Choice_it(), 0, ~0UL, &ret), "ERROR: selector [-1] invalid\n");
    EXPECT_EQ(ret, 1);
    ASN1_item_free(c, Choice_it());
    c = decode("04 02 41 42", Choice_it());
    // The expected dump comes from BIO_dump_indent itself, which ties the test to the octets and
    // the indent of 2 rather than to the dump's layout.
    EXPECT_EQ(print(c, Choice_it()), "o: \n" + [] {
        BIO *r = BIO_new(BIO_s_mem());
        BIO_dump_indent(r, "AB", 2, 2);
        char *d;
        long n = BIO_get_mem_data(r, &d);
        std::string s(d, (size_t)n);
        BIO_free(r);
        return s;
    }());
    ASN1_item_free(c, Choice_it());

    // The 14 content octets are an 11-octet object identifier and a 3-octet INTEGER 9. In the
    // dotted form, 0x60 is 96 = 2 * 40 + 16, giving 2.16.
    ASN1_VALUE *adb = decode("30 0E 06 09 60 86 48 01 65 03 04 02 01 02 01 09", Adb_it());
    EXPECT_EQ(print(adb, Adb_it()), "ADB: \n  type: sha256 (2.16.840.1.101.3.4.2.1)\n  value: 9\n");
    ASN1_item_free(adb, Adb_it());

    struct AnyCase {
        const char *in;
        unsigned long flags;
        const char *out;
    } anys[] = {
        {"05 00", 0, "NULL\n"},
        {"01 01 FF", 0, "BOOLEAN:TRUE\n"},
        {"01 01 00", ASN1_PCTX_FLAGS_NO_ANY_TYPE, "FALSE\n"},
        {"0C 02 41 2C", 0, "UTF8STRING:A,\n"},
        {"02 09 01 00 00 00 00 00 00 00 00", 0, "INTEGER:0x010000000000000000\n"},
        {"03 02 07 80", 0, "BIT STRING: (7 unused bits)\n"},
        {"30 03 02 01 05", 0,
         "SEQUENCE:\n    0:d=0  hl=2 l=   3 cons: SEQUENCE          \n"
         "    2:d=1  hl=2 l=   1 prim: INTEGER           :05\n"},
    };
    for (const AnyCase &a : anys) {
        SCOPED_TRACE(a.in);
        ASN1_VALUE *v = decode(a.in, ASN1_ANY_it());
        ASSERT_NE(v, nullptr);
        std::string out = print(v, ASN1_ANY_it(), 0, a.flags);
        // Matches inputs that start with the BIT STRING tag, not "30 03". Only their first line is
        // kept, so whatever follows the unused-bits note is not compared.
        if (std::string(a.in).rfind("03", 0) == 0)
            out = out.substr(0, out.find('\n') + 1);
        EXPECT_EQ(out, std::string("ASN1_ANY: ") + a.out);
        ASN1_item_free(v, ASN1_ANY_it());
    }

    // A hand-built item with a type the printer does not handle. Unlike the invalid selector
    // above, this makes the call return 0.
    static const ASN1_ITEM kind3 = {3, 0, nullptr, 0, nullptr, 8, "KIND3"};
    int dummy = 0;
    EXPECT_EQ(print(&dummy, &kind3, 0, ~0UL, &ret), "Unprocessed type 3\n");
    EXPECT_EQ(ret, 0);
}

}  // namespace
