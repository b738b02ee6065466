// Identifier and length headers, ASN1_STRING and ASN1_TYPE records, and the
// DER/BER round trips of the primitive types through their items.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include "asn1_test_util.h"
#include "crypto/asn1.h"
#include "tessarn/asn1.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/objects.h"

namespace {

// Checks ASN.1 header parsing and writing, string and any-type records, and the primitive item
// codecs against exact bytes, return values and error reasons. Table-driven tests turn spaced hex
// into bytes with hex(), run one call per row and compare the outcome; the others walk a few
// objects through successive states, so the order of their statements matters. Round trips go
// through ASN1_item_d2i() and ASN1_item_i2d(), while native integers and omitted defaults are
// reached through the item's ASN1_PRIMITIVE_FUNCS table. The error queue is shared state:
// last_reason() reports the newest entry and empties the queue.
struct HeaderCase {
    const char *in;
    long avail;  // -1: the whole input
    // Bit flags: 0x20 for constructed, 0x01 for indefinite length, 0x80 for an error. The header
    // 30 80 therefore gives 0x21.
    int ret;
    long len;
    int tag;
    int xclass;
    long consumed;  // -1: the cursor must not move
    int reason;
};

TEST(Asn1Header, GetObject)
{
    // In the first row the header 04 81 05 is complete but promises five bytes that are absent, so
    // the fields are filled and the cursor moves 3 bytes although 0x80 is returned. Tag octets 81
    // 80 01 carry seven bits each: 1 * 16384 + 0 * 128 + 1 = 0x4001. Leading zeros in a long-form
    // length are accepted: 84 00 00 00 05 is 5.
    const HeaderCase cases[] = {
        {"04 81 05", -1, 0x80, 5, 4, 0, 3, ASN1_R_TOO_LONG},
        {"30 80", -1, 0x21, 0, 16, 0, 2, 0},
        {"04 80", -1, 0x80, 0, 0, 0, -1, ASN1_R_HEADER_TOO_LONG},
        {"1F 81 80 01 00", -1, 0, 0, 0x4001, 0, 5, 0},
        {"1F 81 80 01", -1, 0x80, 0, 0, 0, -1, ASN1_R_HEADER_TOO_LONG},
        {"1F 81 80 81 80 80 01 00", -1, 0x80, 0, 0, 0, -1, ASN1_R_HEADER_TOO_LONG},
        {"1F 81", -1, 0x80, 0, 0, 0, -1, ASN1_R_HEADER_TOO_LONG},
        {"04 84 00 00 00 05 01 02 03 04 05", -1, 0, 5, 4, 0, 6, 0},
        {"04 85 01 00 00 00 00", -1, 0x80, 0, 0, 0, -1, ASN1_R_HEADER_TOO_LONG},
        {"04 84 80 00 00 00", -1, 0x80, 0, 0, 0, -1, ASN1_R_HEADER_TOO_LONG},
        {"04 82 01", -1, 0x80, 0, 0, 0, -1, ASN1_R_HEADER_TOO_LONG},
        {"A3 03 02 01 05", -1, 0x20, 3, 3, 0x80, 2, 0},
        {"04", -1, 0x80, 0, 0, 0, -1, ASN1_R_HEADER_TOO_LONG},
        {"04 00", 0, 0x80, 0, 0, 0, -1, ASN1_R_TOO_SMALL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        Bytes in = hex(c.in);
        const unsigned char *p = in.data();
        // No row expects -7, so an output left unset shows up as a mismatch.
        long len = -7;
        int tag = -7, xclass = -7;
        int r = ASN1_get_object(&p, &len, &tag, &xclass, c.avail < 0 ? (long)in.size() : c.avail);
        EXPECT_EQ(r, c.ret);
        // Rows that succeed expect 0, which last_reason() returns for an empty queue; it also
        // drains the queue for the next row.
        EXPECT_EQ(last_reason(), c.reason);
        if (c.consumed >= 0) {
            EXPECT_EQ(p - in.data(), c.consumed);
            EXPECT_EQ(len, c.len);
            EXPECT_EQ(tag, c.tag);
            EXPECT_EQ(xclass, c.xclass);
        } else {
            // When the header itself is refused, only the cursor is checked; the other outputs
            // have no promised value.
            EXPECT_EQ(p, in.data());
        }
    }
}

TEST(Asn1Header, PutObjectAndSize)
{
    unsigned char buf[16];
    unsigned char *p = buf;
    // Tag 100 needs the multi-octet form: BF is 0x80 (context) + 0x20 (constructed) + 0x1F,
    // followed by 0x64. The length 300 is 0x012C, hence 82 01 2C. The call advances p, so p - buf
    // is the number of bytes written.
    ASN1_put_object(&p, 1, 300, 100, V_ASN1_CONTEXT_SPECIFIC);
    EXPECT_EQ(tohex(buf, (size_t)(p - buf)), "BF 64 82 01 2C");
    p = buf;
    // A constructed argument of 2 selects the indefinite form: the length octet is 80 whatever
    // length is passed, and two zero octets must close the element.
    ASN1_put_object(&p, 2, 0, 16, 0);
    EXPECT_EQ(ASN1_put_end_of_contents(&p), 2);
    EXPECT_EQ(tohex(buf, (size_t)(p - buf)), "30 80 00 00");
    p = buf;
    ASN1_put_object(&p, 0, 0x10000, 4, 0);
    EXPECT_EQ(tohex(buf, (size_t)(p - buf)), "04 83 01 00 00");

    // One tag octet, two length octets (81 C8) and 200 content bytes make 203.
    EXPECT_EQ(ASN1_object_size(0, 200, 4), 203);
    // The indefinite form counts its closing octets too: 30 80 00 00 is 4 bytes.
    EXPECT_EQ(ASN1_object_size(2, 0, 16), 4);
    EXPECT_EQ(ASN1_object_size(0, -1, 4), -1);
    EXPECT_EQ(ASN1_object_size(0, 127, 4), 129);
    // Tag 0x4001 takes 1F plus three octets, and the zero length takes one more: 5 in all.
    EXPECT_EQ(ASN1_object_size(1, 0, 0x4001), 5);
    // A length this large needs five length octets, so with the tag the total would be INT_MAX - 5
    // + 6, one more than an int holds; the result is -1 instead of a wrapped number.
    EXPECT_EQ(ASN1_object_size(0, INT_MAX - 5, 4), -1);
}

TEST(Asn1String, SetAndOwnership)
{
    ASN1_STRING *bits = ASN1_STRING_type_new(V_ASN1_BIT_STRING);
    // A BIT STRING refuses this setter, and the refused call must leave the new string empty.
    EXPECT_EQ(ASN1_STRING_set1_data(bits, "ab", 2), 0);
    EXPECT_EQ(last_reason(), ASN1_R_ILLEGAL_BITSTRING_FORMAT);
    EXPECT_EQ(bits->length, 0);
    EXPECT_EQ(bits->data, nullptr);
    ASN1_STRING_free(bits);

    // Borrowed bytes are never written, replaced by a copy on set and not
    // wiped on release.
    unsigned char borrowed[] = {'x', 'y', 'z'};
    // Three refusals: a BIT STRING type, null data with a length, and a zero length.
    EXPECT_EQ(ASN1_STRING_new_not_owned(V_ASN1_BIT_STRING, borrowed, 3), nullptr);
    EXPECT_EQ(ASN1_STRING_new_not_owned(V_ASN1_OCTET_STRING, nullptr, 3), nullptr);
    EXPECT_EQ(ASN1_STRING_new_not_owned(V_ASN1_OCTET_STRING, borrowed, 0), nullptr);
    ASN1_STRING *s = ASN1_STRING_new_not_owned(V_ASN1_UTF8STRING, borrowed, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ASN1_STRING_get0_data(s), borrowed);
    // Setting a value swaps the borrowed pointer for an allocated copy and drops the flag. Both
    // must change together: with the flag left on, the copy would not be released; with the
    // pointer left, the release would hit the local array.
    ASSERT_EQ(ASN1_STRING_set1_string(s, "hello"), 1);
    EXPECT_NE(s->data, borrowed);
    EXPECT_EQ(memcmp(borrowed, "xyz", 3), 0);
    EXPECT_EQ(s->flags & ASN1_STRING_FLAG_NOT_OWNED, 0);
    // Reading through a plain char pointer works only if a zero byte follows the five characters,
    // so this also checks the terminator.
    EXPECT_EQ(std::string((char *)s->data), "hello");
    ASN1_STRING_clear_free(s);
    // This time the string still borrows when it is released, so the array itself is at stake.
    s = ASN1_STRING_new_not_owned(V_ASN1_UTF8STRING, borrowed, 3);
    ASN1_STRING_clear_free(s);
    EXPECT_EQ(memcmp(borrowed, "xyz", 3), 0);

    s = ASN1_STRING_new();
    EXPECT_EQ(ASN1_STRING_type(s), V_ASN1_OCTET_STRING);
    // The length is taken up to the first zero byte: 4 of the 8 characters.
    ASSERT_EQ(ASN1_STRING_set1_string(s, "abcd\0efg"), 1);
    EXPECT_EQ(ASN1_STRING_get_length(s), 4u);
    // Null data with a length sets the length without supplying content, so the ten bytes must not
    // be read as meaningful.
    ASSERT_EQ(ASN1_STRING_set1_data(s, nullptr, 10), 1);
    EXPECT_EQ(s->length, 10);
    // 2^31 is one more than the int length field can hold. The refusal keeps the previous length
    // of 10.
    EXPECT_EQ(ASN1_STRING_set1_data(s, nullptr, (size_t)1 << 31), 0);
    EXPECT_EQ(last_reason(), ASN1_R_TOO_LARGE);
    EXPECT_EQ(s->length, 10);
    EXPECT_EQ(tsrn_asn1_string_set_internal(s, "a", -2, 1), 0);
    EXPECT_EQ(last_reason(), ASN1_R_TOO_SMALL);
    void *mem = TSRN_malloc(8);
    // The string takes over mem, so ASN1_STRING_free() below releases it and the test must not.
    // The negative length is stored as 0.
    ASN1_STRING_set0(s, mem, -1);
    EXPECT_EQ(s->length, 0);
    EXPECT_EQ(s->data, mem);
    ASN1_STRING_free(s);
    ASN1_STRING_free(nullptr);
}

TEST(Asn1String, CompareCopyDup)
{
    ASN1_STRING *a = ASN1_STRING_type_new(V_ASN1_OCTET_STRING);
    ASN1_STRING *b = ASN1_STRING_type_new(V_ASN1_UTF8STRING);
    ASN1_STRING_set1_data(a, "hi", 2);
    ASN1_STRING_set1_data(b, "hi", 2);
    // With equal bytes and equal lengths the result is the type difference: 4 (OCTET STRING) - 12
    // (UTF8String) = -8.
    EXPECT_EQ(ASN1_STRING_cmp(a, b), 4 - 12);
    ASN1_STRING_set1_data(b, "hi!", 3);
    EXPECT_LT(ASN1_STRING_cmp(a, b), 0);
    // The content outranks the type: 'i' is greater than 'a', so the result is positive although
    // the type difference is still -8.
    ASN1_STRING_set1_data(b, "ha", 2);
    EXPECT_GT(ASN1_STRING_cmp(a, b), 0);

    ASN1_STRING *d = ASN1_STRING_dup(b);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ASN1_STRING_cmp(d, b), 0);
    EXPECT_EQ(d->data[2], 0);  // copies keep a terminator
    EXPECT_EQ(ASN1_STRING_dup(nullptr), nullptr);
    EXPECT_EQ(ASN1_STRING_copy(d, nullptr), 0);

    // A copy of a borrowing string owns its bytes.
    unsigned char borrowed[] = {1, 2, 3};
    ASN1_STRING *nb = ASN1_STRING_new_not_owned(V_ASN1_OCTET_STRING, borrowed, 3);
    // d already holds the bytes "ha"; the copy replaces them. Because d then has its own storage,
    // nb can be released first.
    ASSERT_EQ(ASN1_STRING_copy(d, nb), 1);
    EXPECT_NE(d->data, borrowed);
    EXPECT_EQ(d->flags & ASN1_STRING_FLAG_NOT_OWNED, 0);
    ASN1_STRING_free(nb);
    ASN1_STRING_free(d);
    ASN1_STRING_free(a);
    ASN1_STRING_free(b);
}

TEST(Asn1Type, SetGetCompare)
{
    ASN1_TYPE *t = ASN1_TYPE_new();
    ASSERT_NE(t, nullptr);
    // A fresh record has type -1, which ASN1_TYPE_get() reports as 0.
    EXPECT_EQ(t->type, -1);
    EXPECT_EQ(ASN1_TYPE_get(t), 0);
    // For BOOLEAN the pointer serves as a truth value and is not kept: any non-null pointer, here
    // t itself, stores 0xff.
    ASN1_TYPE_set(t, V_ASN1_BOOLEAN, t);
    EXPECT_EQ(ASN1_TYPE_get(t), V_ASN1_BOOLEAN);
    EXPECT_EQ(t->value.boolean, 0xff);
    ASN1_STRING *s = ASN1_STRING_type_new(V_ASN1_IA5STRING);
    ASN1_STRING_set1_string(s, "x");
    // t now owns s and will release it. That is why u is given a duplicate below; sharing s would
    // release it twice.
    ASN1_TYPE_set(t, V_ASN1_IA5STRING, s);
    EXPECT_EQ(ASN1_TYPE_get(t), V_ASN1_IA5STRING);

    ASN1_TYPE *u = ASN1_TYPE_new();
    ASN1_TYPE_set(u, V_ASN1_IA5STRING, ASN1_STRING_dup(s));
    EXPECT_EQ(ASN1_TYPE_cmp(t, u), 0);
    ASN1_TYPE_set(u, V_ASN1_NULL, nullptr);  // releases the old string
    // Records of different types compare as -1, the same result as for a null argument, so it says
    // "not equal" and gives no ordering.
    EXPECT_EQ(ASN1_TYPE_cmp(t, u), -1);
    EXPECT_EQ(ASN1_TYPE_cmp(t, nullptr), -1);
    // This replaces the string in t and releases it, so s must not be used from here on.
    ASN1_TYPE_set(t, V_ASN1_OBJECT, OBJ_nid2obj(6));
    ASN1_TYPE_set(u, V_ASN1_OBJECT, OBJ_nid2obj(6));
    EXPECT_EQ(ASN1_TYPE_cmp(t, u), 0);
    ASN1_TYPE_free(t);
    ASN1_TYPE_free(u);
}

TEST(Asn1Items, TagMaskBits)
{
    // The bit is not simply 1 << tag. Tag 16 does give bit 16, but tag 12 gives bit 13, tag 7
    // gives bit 12 and tag 30 gives bit 11, so callers have to go through the function.
    EXPECT_EQ(ASN1_tag_mask_bit(16), 0x10000u);
    // Zero means that no mask bit belongs to the tag; numbers outside the range, such as 31 and
    // -1, get the same answer.
    EXPECT_EQ(ASN1_tag_mask_bit(17), 0u);
    EXPECT_EQ(ASN1_tag_mask_bit(12), 0x2000u);
    EXPECT_EQ(ASN1_tag_mask_bit(7), 0x1000u);
    EXPECT_EQ(ASN1_tag_mask_bit(30), 0x800u);
    EXPECT_EQ(ASN1_tag_mask_bit(31), 0u);
    EXPECT_EQ(ASN1_tag_mask_bit(-1), 0u);
    // In this item utype is a set of mask bits and not a tag: 0x13D17 includes 0x2000, the bit of
    // tag 12.
    EXPECT_EQ(ASN1_ITEM_rptr(ASN1_PRINTABLE)->utype, 0x13D17);
    EXPECT_EQ(ASN1_ITEM_rptr(DIRECTORYSTRING)->itype, ASN1_ITYPE_MSTRING);
    EXPECT_STREQ(ASN1_ITEM_rptr(ASN1_SEQUENCE_ANY)->templates->item()->sname, "ASN1_ANY");
}

// Decodes DER with an item, re-encodes the value and frees it.
struct ItemRoundTrip {
    const ASN1_ITEM *it;
    const char *der;
};

TEST(Asn1Items, DerRoundTrips)
{
    // The integer rows sit where the encoded size changes: 128 needs a leading zero (00 80), -128
    // fits in 80 and -129 needs FF 7F. Each row must be the exact DER form, because the output is
    // compared with the input byte by byte.
    const ItemRoundTrip cases[] = {
        {ASN1_INTEGER_it(), "02 01 00"},
        {ASN1_INTEGER_it(), "02 01 7F"},
        {ASN1_INTEGER_it(), "02 02 00 80"},
        {ASN1_INTEGER_it(), "02 01 80"},
        {ASN1_INTEGER_it(), "02 02 FF 7F"},
        {ASN1_ENUMERATED_it(), "0A 01 03"},
        {ASN1_OCTET_STRING_it(), "04 03 01 02 03"},
        {ASN1_OCTET_STRING_it(), "04 00"},
        {ASN1_BIT_STRING_it(), "03 07 04 0A 3B 5F 29 1C D0"},  // X.690 8.6.4.2
        {ASN1_BIT_STRING_it(), "03 01 00"},
        {ASN1_NULL_it(), "05 00"},
        {ASN1_OBJECT_it(), "06 03 88 37 03"},  // X.690 8.19.5: {2 999 3}
        {ASN1_UTF8STRING_it(), "0C 02 C3 A9"},
        {ASN1_IA5STRING_it(), "16 05 73 6D 69 74 68"},
        {ASN1_PRINTABLESTRING_it(), "13 02 55 53"},
        {ASN1_T61STRING_it(), "14 01 E9"},
        {ASN1_VISIBLESTRING_it(), "1A 05 4A 6F 6E 65 73"},  // X.690 8.23.6 "Jones"
        {ASN1_GENERALSTRING_it(), "1B 01 41"},
        {ASN1_BMPSTRING_it(), "1E 02 00 E9"},
        {ASN1_UNIVERSALSTRING_it(), "1C 04 00 01 F6 00"},
        {ASN1_UTCTIME_it(), "17 0D 34 39 31 32 33 31 32 33 35 39 35 39 5A"},
        {ASN1_GENERALIZEDTIME_it(),
         "18 0F 32 30 35 30 30 31 30 31 30 30 30 30 30 30 5A"},
        {ASN1_TIME_it(), "17 0D 34 39 31 32 33 31 32 33 35 39 35 39 5A"},
        {DIRECTORYSTRING_it(), "13 02 55 53"},
        {ASN1_ANY_it(), "01 01 FF"},
        {ASN1_ANY_it(), "05 00"},
        {ASN1_ANY_it(), "30 03 02 01 05"},
        {ASN1_ANY_it(), "A0 03 02 01 05"},
        {ASN1_ANY_it(), "06 06 2A 86 48 86 F7 0D"},
        {INT32_it(), "02 04 80 00 00 00"},
        {UINT32_it(), "02 05 00 FF FF FF FF"},
        {INT64_it(), "02 08 80 00 00 00 00 00 00 00"},
        {UINT64_it(), "02 09 00 FF FF FF FF FF FF FF FF"},
        {INT32_it(), "02 01 00"},
        {BIGNUM_it(), "02 02 00 80"},
        {BIGNUM_it(), "02 01 00"},
        {BIGNUM_it(), "02 01 7F"},
        {CBIGNUM_it(), "02 03 01 00 01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.it->sname) + " " + c.der);
        Bytes der = hex(c.der);
        const unsigned char *p = der.data();
        // With no existing value to fill, the call allocates one. It moves p past what it read,
        // which must be the whole row.
        ASN1_VALUE *v = ASN1_item_d2i(nullptr, &p, (long)der.size(), c.it);
        ASSERT_NE(v, nullptr) << last_reason();
        EXPECT_EQ(p, der.data() + der.size());
        unsigned char *out = nullptr;
        // A null out makes the encoder allocate the buffer, to be released with TSRN_free().
        int n = ASN1_item_i2d(v, &out, c.it);
        ASSERT_GT(n, 0);
        EXPECT_EQ(tohex(out, (size_t)n), tohex(der));
        // Without an output pointer the encoder only measures; the size must match what was really
        // written.
        EXPECT_EQ(ASN1_item_i2d(v, nullptr, c.it), n);
        TSRN_free(out);
        // Items with their own function table may use a storage layout that only this table knows,
        // such as a bare int64_t or a BIGNUM, so they are released through it.
        const ASN1_PRIMITIVE_FUNCS *pf = static_cast<const ASN1_PRIMITIVE_FUNCS *>(c.it->funcs);
        if (pf != nullptr)
            pf->prim_free(&v, c.it);
        else
            ASN1_item_free(v, c.it);
    }
}

struct BadDecode {
    const ASN1_ITEM *it;
    const char *der;
    int reason;
};

TEST(Asn1Items, DecodeFailures)
{
    // The range rows lie one step outside the type: FF 7F FF FF FF is -2^31 - 1 for INT32, and 01
    // 00 00 00 00 is 2^32 for UINT32. A single FF is -1, which UINT64 refuses by sign and not by
    // size.
    const BadDecode cases[] = {
        {INT64_it(), "02 09 FF 7F FF FF FF FF FF FF FF", ASN1_R_TOO_SMALL},
        {UINT32_it(), "02 05 01 00 00 00 00", ASN1_R_TOO_LARGE},
        {INT32_it(), "02 05 FF 7F FF FF FF", ASN1_R_TOO_SMALL},
        {UINT64_it(), "02 01 FF", ASN1_R_ILLEGAL_NEGATIVE_VALUE},
        {BIGNUM_it(), "02 01 80", ASN1_R_INVALID_VALUE},
        {BIGNUM_it(), "02 00", ASN1_R_INVALID_VALUE},
        {ASN1_INTEGER_it(), "02 00", ASN1_R_ILLEGAL_ZERO_CONTENT},
        {ASN1_INTEGER_it(), "02 02 00 7F", ASN1_R_ILLEGAL_PADDING},
        {ASN1_INTEGER_it(), "04 01 00", ASN1_R_WRONG_TAG},
        {ASN1_NULL_it(), "05 01 00", ASN1_R_NULL_IS_WRONG_LENGTH},
        {ASN1_BMPSTRING_it(), "1E 01 00", ASN1_R_BMPSTRING_IS_WRONG_LENGTH},
        {ASN1_UNIVERSALSTRING_it(), "1C 03 00 00 41", ASN1_R_UNIVERSALSTRING_IS_WRONG_LENGTH},
        {ASN1_BIT_STRING_it(), "03 00", ASN1_R_STRING_TOO_SHORT},
        {ASN1_BIT_STRING_it(), "03 02 08 00", ASN1_R_INVALID_BIT_STRING_BITS_LEFT},
        {ASN1_OBJECT_it(), "06 03 80 01 02", ASN1_R_INVALID_OBJECT_ENCODING},
        {DIRECTORYSTRING_it(), "16 01 41", ASN1_R_MSTRING_WRONG_TAG},
        {ASN1_OCTET_STRING_it(), "04 05 01", ASN1_R_TOO_LONG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.it->sname) + " " + c.der);
        Bytes der = hex(c.der);
        const unsigned char *p = der.data();
        ASN1_VALUE *v = ASN1_item_d2i(nullptr, &p, (long)der.size(), c.it);
        EXPECT_EQ(v, nullptr);
        // A failed decode leaves the cursor at the start, so a caller can try another item on the
        // same bytes.
        EXPECT_EQ(p, der.data());
        // The oldest entry is compared, not the newest as in last_reason(), since outer decoding
        // layers can queue further errors after the cause. The loop reads to the end so that the
        // next row starts with an empty queue.
        unsigned long e, first = 0;
        while ((e = ERR_get_error()) != 0)
            if (first == 0)
                first = e;
        EXPECT_EQ(ERR_GET_REASON(first), c.reason);
    }
}

TEST(Asn1Items, NativeValuesAndDefaults)
{
    Bytes der = hex("02 08 80 00 00 00 00 00 00 00");
    const unsigned char *p = der.data();
    ASN1_VALUE *v = ASN1_item_d2i(nullptr, &p, (long)der.size(), INT64_it());
    ASSERT_NE(v, nullptr);
    int64_t i64;
    // v points at the integer's own storage; copying the bytes reads it without casting the opaque
    // type.
    memcpy(&i64, v, sizeof(i64));
    EXPECT_EQ(i64, INT64_MIN);
    const ASN1_ITEM *it64 = INT64_it();
    static_cast<const ASN1_PRIMITIVE_FUNCS *>(it64->funcs)->prim_free(&v, it64);

    der = hex("02 05 00 FF FF FF FF");
    p = der.data();
    v = ASN1_item_d2i(nullptr, &p, (long)der.size(), UINT32_it());
    ASSERT_NE(v, nullptr);
    uint32_t u32;
    memcpy(&u32, v, sizeof(u32));
    EXPECT_EQ(u32, 4294967295u);

    // Zero is the default of the Z items: not encoded; the plain items
    // write 02 01 00.
    const ASN1_ITEM *zit = ZUINT32_it();
    const ASN1_PRIMITIVE_FUNCS *pf = static_cast<const ASN1_PRIMITIVE_FUNCS *>(zit->funcs);
    // Reuses the four bytes decoded above as a zero value. The 32-bit items used below share this
    // width, so one slot serves them all.
    memset(v, 0, sizeof(u32));
    int32_t utype = V_ASN1_INTEGER;
    const ASN1_VALUE *cv = v;
    // A result of -1 tells the caller to leave the element out, as distinct from 0, an element
    // with empty content.
    EXPECT_EQ(pf->prim_i2c(&cv, nullptr, &utype, ZINT32_it()), -1);
    unsigned char c[4];
    // prim_i2c writes content only, without tag and length, so zero is the single octet 00.
    EXPECT_EQ(pf->prim_i2c(&cv, c, &utype, INT32_it()), 1);
    EXPECT_EQ(c[0], 0);
    // The release also clears the caller's pointer, which is why it takes the address of v.
    pf->prim_free(&v, zit);
    EXPECT_EQ(v, nullptr);

    // BOOLEAN values live in the slot itself.
    int b = -1;
    der = hex("01 01 FF");
    p = der.data();
    EXPECT_EQ(d2i_ASN1_BOOLEAN_value(&b, &p, 3), 0xFF);
    EXPECT_EQ(b, 0xFF);
    unsigned char *out = nullptr;
    // Any true C value is written as FF: the argument 1 gives 01 01 FF, three bytes with tag and
    // length.
    EXPECT_EQ(i2d_ASN1_BOOLEAN_value(1, &out), 3);
    EXPECT_EQ(tohex(out, 3), "01 01 FF");
    TSRN_free(out);
    der = hex("01 02 FF FF");
    p = der.data();
    // The decoder returns the value itself, so failure needs a number outside 0 to 0xFF: -1.
    EXPECT_EQ(d2i_ASN1_BOOLEAN_value(&b, &p, 4), -1);
    EXPECT_EQ(last_reason(), ASN1_R_BOOLEAN_IS_WRONG_LENGTH);
    // DEFAULT TRUE / FALSE items omit their default value.
    int32_t slot = 0xff;
    utype = V_ASN1_BOOLEAN;
    // The encoder reads the BOOLEAN from the slot and does not follow it as a pointer, so the
    // integer's own address is passed.
    const ASN1_VALUE **bslot = reinterpret_cast<const ASN1_VALUE **>(&slot);
    EXPECT_EQ(tsrn_asn1_prim_i2c(bslot, nullptr, &utype, ASN1_TBOOLEAN_it()), -1);
    EXPECT_EQ(tsrn_asn1_prim_i2c(bslot, nullptr, &utype, ASN1_FBOOLEAN_it()), 1);
    slot = 0;
    EXPECT_EQ(tsrn_asn1_prim_i2c(bslot, nullptr, &utype, ASN1_FBOOLEAN_it()), -1);
    // The plain BOOLEAN item has no default, so false is written as 00 where the DEFAULT FALSE
    // item leaves it out.
    EXPECT_EQ(tsrn_asn1_prim_i2c(bslot, c, &utype, ASN1_BOOLEAN_it()), 1);
    EXPECT_EQ(c[0], 0);
}

TEST(Asn1Items, BignumContent)
{
    // The magnitudes are unsigned. A set top bit gets a 00 in front so that 80 does not read as
    // -128, and zero still takes one octet.
    struct {
        const char *hexnum;
        const char *content;
    } cases[] = {{"80", "00 80"}, {"00", "00"}, {"7F", "7F"}, {"010000", "01 00 00"},
                 {"FFFF", "00 FF FF"}};
    const ASN1_ITEM *it = BIGNUM_it();
    const ASN1_PRIMITIVE_FUNCS *pf = static_cast<const ASN1_PRIMITIVE_FUNCS *>(it->funcs);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hexnum);
        Bytes mag = hex(c.hexnum);
        BIGNUM *bn = BN_from_bytes_be(mag.data(), (int)mag.size(), nullptr);
        // v is only another view of bn; BN_release() below ends both.
        const ASN1_VALUE *v = reinterpret_cast<const ASN1_VALUE *>(bn);
        int32_t utype = V_ASN1_INTEGER;
        unsigned char buf[8];
        int n = pf->prim_i2c(&v, buf, &utype, it);
        EXPECT_EQ(tohex(buf, (size_t)n), c.content);
        BN_release(bn);
    }
    const ASN1_VALUE *none = nullptr;
    int32_t utype = V_ASN1_INTEGER;
    // A null BIGNUM counts as absent and gives -1, unlike the number zero, which is encoded.
    EXPECT_EQ(pf->prim_i2c(&none, nullptr, &utype, it), -1);
}

}  // namespace
