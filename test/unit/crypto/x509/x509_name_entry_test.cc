// Name entries: RDN numbering when adding and removing, entries from text,
// counting and searching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "name_test_util.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"

namespace {

using namespace name_test;

// "SN:set" for every entry, space-separated.
std::string layout(const X509_NAME *n)
{
    // Stays empty for a name without entries. A name holding C, then O and OU in one RDN, gives
    // "C:0 O:1 OU:1".
    std::string out;
    for (int i = 0; i < X509_NAME_count_entries(n); i++) {
        const X509_NAME_ENTRY *ne = X509_NAME_entry_at(n, i);
        // The separator goes in front of each entry but the first, so the result has no trailing
        // space to allow for in the expected strings.
        if (!out.empty())
            out += ' ';
        // Going through the NID prints the short name whichever spelling created the entry.
        out += OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(ne)));
        out += ':' + std::to_string(X509_NAME_ENTRY_set(ne));
    }
    return out;
}

// One step of a scripted edit. A removal reads just loc, so its rows carry nullptr and 0 as
// fillers for field and set. The rows are brace-initialised by position, so the member order
// matters.
struct Op {
    char kind;  // 'a' add, 'r' remove
    const char *field;
    // For an addition, loc -1 appends, set 0 starts a new RDN, set -1 joins the RDN before, and
    // another value joins the RDN already at loc.
    int loc, set;
};

// Each case runs its steps in order on a fresh name and compares the final layout. Compare the two
// OU insertions at location 1 of C:0 O:1 CN:2: set 0 gives OU its own number 1 and raises O and CN
// to 2 and 3, while set 1 shares number 1 with O and raises nothing.
TEST(X509NameEntry, RdnNumbering)
{
    const Op C = {'a', "C", -1, 0}, O = {'a', "O", -1, 0}, CN = {'a', "CN", -1, 0};
    const struct {
        const char *what;
        std::vector<Op> ops;
        const char *result;
    } cases[] = {
        {"appending new RDNs", {C, O, CN}, "C:0 O:1 CN:2"},
        {"set -1 joins the RDN before", {C, O, CN, {'a', "OU", 2, -1}}, "C:0 O:1 OU:1 CN:2"},
        {"set -1 at the end joins the last RDN", {C, O, {'a', "OU", -1, -1}}, "C:0 O:1 OU:1"},
        {"set -1 into an empty name", {{'a', "C", -1, -1}, {'a', "O", -1, -1}}, "C:0 O:0"},
        {"set -1 at the front raises the rest", {C, O, {'a', "CN", 0, -1}}, "CN:0 C:1 O:2"},
        {"set 0 at the front raises the rest", {C, O, {'a', "CN", 0, 0}}, "CN:0 C:1 O:2"},
        {"set 0 in the middle raises what follows",
         {C, O, CN, {'a', "OU", 1, 0}},
         "C:0 OU:1 O:2 CN:3"},
        {"another set joins the RDN at the location",
         {C, O, CN, {'a', "OU", 1, 1}},
         "C:0 OU:1 O:1 CN:2"},
        {"another set at the end starts an RDN", {C, {'a', "O", -1, 5}}, "C:0 O:1"},
        {"locations out of range append", {C, {'a', "O", 7, 0}, {'a', "CN", -4, 0}},
         "C:0 O:1 CN:2"},
        {"removing a lone middle entry closes the gap", {C, O, CN, {'r', nullptr, 1, 0}},
         "C:0 CN:1"},
        {"removing a lone first entry closes the gap", {C, O, CN, {'r', nullptr, 0, 0}},
         "O:0 CN:1"},
        {"removing the last entry", {C, O, CN, {'r', nullptr, 2, 0}}, "C:0 O:1"},
        {"removing one of two in an RDN",
         {C, O, {'a', "OU", -1, -1}, CN, {'r', nullptr, 1, 0}},
         "C:0 OU:1 CN:2"},
        {"removing the first of two at the front",
         {C, {'a', "O", -1, -1}, CN, {'r', nullptr, 0, 0}},
         "O:0 CN:1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        X509_NAME *n = X509_NAME_new();
        for (const Op &op : c.ops) {
            if (op.kind == 'a') {
                // Every entry gets the same value, so the layouts differ by attribute and set
                // number alone.
                EXPECT_EQ(X509_NAME_add_entry_from_text(
                              n, op.field, MBSTRING_ASC,
                              reinterpret_cast<const unsigned char *>("xx"), -1, op.loc, op.set),
                          1);
            } else {
                // The removed entry passes to the caller, who has to free it. Removing O from C:0
                // O:1 OU:1 CN:2 leaves no gap, since OU still holds 1.
                X509_NAME_ENTRY *ne = X509_NAME_remove_entry(n, op.loc);
                EXPECT_NE(ne, nullptr);
                X509_NAME_ENTRY_free(ne);
            }
        }
        EXPECT_EQ(layout(n), c.result);
        // The grouping survives an encode and decode (which may put the
        // members of an RDN in DER order).
        X509_NAME *back = decode(der_of(n));
        // Fatal, because the loop below reads entries out of back.
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(X509_NAME_cmp(back, n), 0);
        // Numbers are compared by position, not through layout(), since attributes may swap inside
        // an RDN. "C:0 OU:1 O:1 CN:2" comes back with O first, as its OID is the lower one, but
        // the numbers are still 0, 1, 1, 2.
        for (int i = 0; i < X509_NAME_count_entries(n); i++)
            EXPECT_EQ(X509_NAME_ENTRY_set(X509_NAME_entry_at(back, i)),
                      X509_NAME_ENTRY_set(X509_NAME_entry_at(n, i)));
        X509_NAME_free(back);
        X509_NAME_free(n);
    }
}

TEST(X509NameEntry, AddCopiesAndBoundsAreChecked)
{
    X509_NAME *n = X509_NAME_new();
    X509_NAME_ENTRY *ne = X509_NAME_ENTRY_create_by_txt(
        nullptr, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char *>("a"), 1);
    ASSERT_NE(ne, nullptr);
    ASSERT_EQ(X509_NAME_add_entry(n, ne, -1, 0), 1);
    // The name holds its own copy, so the caller still owns ne and frees it; the entry at position
    // 0 stays usable afterwards.
    EXPECT_NE(X509_NAME_entry_at(n, 0), ne);
    X509_NAME_ENTRY_free(ne);
    EXPECT_EQ(X509_NAME_add_entry(nullptr, X509_NAME_entry_at(n, 0), -1, 0), 0);
    EXPECT_EQ(X509_NAME_entry_at(n, 1), nullptr);
    EXPECT_EQ(X509_NAME_entry_at(n, -1), nullptr);
    EXPECT_EQ(X509_NAME_entry_at(nullptr, 0), nullptr);
    // Index 1 is one past the end of a single-entry name. The count of 1 checked below shows that
    // the refused removals took nothing out.
    EXPECT_EQ(X509_NAME_remove_entry(n, 1), nullptr);
    EXPECT_EQ(X509_NAME_remove_entry(nullptr, 0), nullptr);
    EXPECT_EQ(X509_NAME_count_entries(nullptr), 0);
    EXPECT_EQ(X509_NAME_count_entries(n), 1);
    X509_NAME_free(n);
}

TEST(X509NameEntry, CreateFromText)
{
    // Passes a null pointer through unchanged, which the rows without bytes depend on.
    auto u = [](const char *s) { return reinterpret_cast<const unsigned char *>(s); };
    // The field may be a short name, a long name or a dotted OID. "US" and "USA" differ just in
    // length, and the longer one is refused for C.
    const struct {
        const char *field;
        // A V_ASN1 type is stored as given, while -2 picks one from the characters: "Plain text"
        // becomes a PrintableString, but "a@b" an IA5String because PrintableString has no '@'.
        int type;
        const char *bytes;
        // -1 measures up to the terminator and 2 takes the prefix "ab" of "abcdef". Null bytes are
        // accepted with length 0 and refused with 3.
        int len;
        int want_type;  // 0: fails
        const char *want_value;
    } cases[] = {
        {"CN", V_ASN1_UTF8STRING, "abc", -1, V_ASN1_UTF8STRING, "abc"},
        {"commonName", V_ASN1_IA5STRING, "abcdef", 2, V_ASN1_IA5STRING, "ab"},
        {"2.5.4.3", -2, "Plain text", -1, V_ASN1_PRINTABLESTRING, "Plain text"},
        {"CN", -2, "a@b", -1, V_ASN1_IA5STRING, "a@b"},
        {"C", MBSTRING_ASC, "US", -1, V_ASN1_PRINTABLESTRING, "US"},
        {"C", MBSTRING_ASC, "USA", -1, 0, nullptr},
        {"CN", MBSTRING_UTF8, "\xc3\xa9", -1, V_ASN1_UTF8STRING, "\xc3\xa9"},
        {"CN", V_ASN1_UTF8STRING, nullptr, 0, V_ASN1_UTF8STRING, ""},
        {"CN", V_ASN1_UTF8STRING, nullptr, 3, 0, nullptr},
        {"CN", V_ASN1_UTF8STRING, "abc", -2, 0, nullptr},
        {"noSuchAttribute", V_ASN1_UTF8STRING, "abc", -1, 0, nullptr},
    };
    for (const auto &c : cases) {
        // The bytes are left out of the label because some rows have none.
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.type));
        X509_NAME_ENTRY *ne = nullptr;
        X509_NAME_ENTRY *ret = X509_NAME_ENTRY_create_by_txt(&ne, c.field, c.type, u(c.bytes), c.len);
        // Holds on both outcomes: the slot receives the new entry, or both stay null. They are one
        // object, so it is freed once.
        EXPECT_EQ(ret, ne);
        if (c.want_type == 0) {
            EXPECT_EQ(ret, nullptr);
            ERR_clear_error();
            continue;
        }
        ASSERT_NE(ret, nullptr);
        const ASN1_STRING *v = X509_NAME_ENTRY_get_data(ret);
        EXPECT_EQ(v->type, c.want_type);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(v->data), (size_t)v->length),
                  c.want_value);
        EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(ret)), OBJ_txt2nid(c.field));
        X509_NAME_ENTRY_free(ret);
    }

    // An existing entry is filled in place; type -1 keeps its string type.
    X509_NAME_ENTRY *ne = X509_NAME_ENTRY_create_by_txt(nullptr, "CN", V_ASN1_BMPSTRING,
                                                        u("\0a"), 2);
    // The value begins with a zero byte, so its length 2 had to be given; -1 would have measured
    // nothing.
    ASSERT_NE(ne, nullptr);
    X509_NAME_ENTRY *same = ne;
    EXPECT_EQ(X509_NAME_ENTRY_create_by_txt(&same, "O", -1, u("xyz"), -1), ne);
    EXPECT_EQ(same, ne);
    EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(ne)), OBJ_txt2nid("O"));
    EXPECT_EQ(X509_NAME_ENTRY_get_data(ne)->type, V_ASN1_BMPSTRING);
    // Three bytes went in and three are stored: type -1 keeps BMPString without widening the
    // characters.
    EXPECT_EQ(X509_NAME_ENTRY_get_data(ne)->length, 3);
    // A failure leaves an entry passed in to the caller.
    EXPECT_EQ(X509_NAME_ENTRY_create_by_txt(&same, "CN", -1, nullptr, 4), nullptr);
    EXPECT_EQ(same, ne);
    X509_NAME_ENTRY_free(ne);

    // An unknown field name fails with "invalid field name" and leaves the
    // name as it was.
    X509_NAME *n = X509_NAME_new();
    ASSERT_EQ(X509_NAME_add_entry_from_text(n, "CN", MBSTRING_ASC, u("a"), -1, -1, 0), 1);
    const Bytes before = der_of(n);
    // Emptied first so that the error read below can come from this call alone.
    ERR_clear_error();
    EXPECT_EQ(X509_NAME_add_entry_from_text(n, "notAField", MBSTRING_ASC, u("b"), -1, -1, 0), 0);
    const unsigned long err = ERR_peek_last_error();
    EXPECT_EQ(ERR_GET_LIB(err), ERR_LIB_X509);
    EXPECT_EQ(ERR_GET_REASON(err), X509_R_INVALID_FIELD_NAME);
    EXPECT_EQ(der_of(n), before);
    ERR_clear_error();
    X509_NAME_free(n);
}

TEST(X509NameEntry, FindByNid)
{
    X509_NAME *n = X509_NAME_new();
    // Puts CN at positions 0, 2 and 4, O at 1 and OU at 3.
    for (const char *f : {"CN", "O", "CN", "OU", "CN"})
        ASSERT_EQ(X509_NAME_add_entry_from_text(n, f, MBSTRING_ASC,
                                                reinterpret_cast<const unsigned char *>("v"), -1,
                                                -1, 0),
                  1);
    const int cn = OBJ_txt2nid("CN");
    const struct {
        const X509_NAME *name;
        // The search starts after lastpos: from 0 the next CN is at 2, and any negative value
        // shown starts at the front. A want of -1 means no match, -2 a NID that is not known.
        int nid, lastpos, want;
    } cases[] = {
        {n, cn, -1, 0}, {n, cn, -7, 0},         {n, cn, 0, 2},      {n, cn, 2, 4},
        {n, cn, 4, -1}, {n, cn, 9, -1},         {n, 48, -1, -1},    {n, OBJ_txt2nid("OU"), 0, 3},
        {n, 999999, -1, -2}, {nullptr, cn, -1, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(X509_NAME_find_by_NID(c.name, c.nid, c.lastpos), c.want)
            << c.nid << " after " << c.lastpos;
    ERR_clear_error();
    X509_NAME_free(n);
}

}  // namespace
