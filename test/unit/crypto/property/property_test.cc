// Property definitions and queries: parsing, scoring, merging and
// formatting (one table of cases), single-property look-ups, the string
// store and its predefined strings.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/property.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "tessarn/properr.h"

namespace {

// Lets a unique_ptr release the context through the library's own call; unique_ptr skips the
// deleter when it holds null, so a failed creation needs no special case.
struct CtxDeleter {
    void operator()(TSRN_LIB_CTX *c) const { TSRN_LIB_CTX_free(c); }
};
struct ListDeleter {
    void operator()(TSRN_PROPERTY_LIST *l) const { tsrn_property_list_free(l); }
};
using CtxPtr = std::unique_ptr<TSRN_LIB_CTX, CtxDeleter>;
using ListPtr = std::unique_ptr<TSRN_PROPERTY_LIST, ListDeleter>;

// One error, copied out of the queue. The strings are owned copies, so they stay valid whatever
// happens to the queue afterwards.
struct Recorded {
    int lib;
    int reason;
    std::string data;
    std::string func;
};

// Takes errors off the queue, oldest first, until it reports code 0. The queue is empty
// afterwards, so a second call returns nothing until something new is recorded.
std::vector<Recorded> drain_errors()
{
    std::vector<Recorded> out;
    const char *func = nullptr;
    const char *data = nullptr;
    int flags = 0;
    unsigned long e;
    while ((e = ERR_get_error_all(nullptr, nullptr, &func, &data, &flags)) != 0) {
        // A missing function name becomes an empty string, because building a std::string from a
        // null pointer is undefined.
        Recorded r{ERR_GET_LIB(e), ERR_GET_REASON(e), "", func != nullptr ? func : ""};
        // The data pointer is read as text just when the flags say that it is text; otherwise data
        // stays empty.
        if (data != nullptr && (flags & ERR_TXT_STRING) != 0)
            r.data = data;
        out.push_back(r);
    }
    return out;
}

// googletest builds a new fixture for each test, so each one starts with a fresh context that
// holds just the predefined strings. The tests that expect exact indices, such as 3 for the first
// new value, depend on this.
class PropertyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Errors left by earlier code would otherwise be counted by the tests that expect an empty
        // queue.
        ERR_clear_error();
        ctx_.reset(TSRN_LIB_CTX_new());
        // A fatal failure in SetUp makes googletest skip the test body, so the bodies can use
        // ctx() without checking it.
        ASSERT_NE(ctx_, nullptr);
    }
    void TearDown() override { ERR_clear_error(); }

    TSRN_LIB_CTX *ctx() { return ctx_.get(); }

    // Formats a list with two calls: the first, with no buffer, asks for the size, and the second
    // writes. The size counts the terminator, so "fips=yes" needs 9 bytes and an empty list needs
    // 1. A size of 0 therefore means failure and gives a marker text that no expected text equals.
    std::string format(const TSRN_PROPERTY_LIST *l)
    {
        const size_t need = tsrn_property_list_format(ctx(), l, nullptr, 0);
        if (need == 0)
            return "<format failed>";
        std::string s(need, '\0');
        // This is EXPECT and not ASSERT because the fatal assertions work solely in functions that
        // return void.
        EXPECT_EQ(tsrn_property_list_format(ctx(), l, s.data(), s.size()), need);
        // Drops the terminator. Left in, it would count as a character of the std::string and make
        // comparisons with the expected text fail.
        s.resize(need - 1);
        return s;
    }

private:
    // Destroyed with the fixture, after the test body has returned, so the context outlives the
    // lists that are local to a test.
    CtxPtr ctx_;
};

// Selects the calls made for a table row and thereby which fields of the row are read.
enum Kind {
    kDefn,  // parse a as a definition: text is its formatted form
    kQuery, // parse a as a query (values not created): text is its formatted form
    // The query is in a and the definition in b, but the loop parses b first.
    kScore, // score query a against definition b
    kMerge, // merge definition a with definition b: text is the result
};

// One row of the table. The trailing fields have defaults, so a row stops at the last one it
// needs. A score row still has to pass an empty text to reach the score that follows it.
struct Example {
    Kind kind;
    std::string a;
    std::string b;
    // kDefn / kQuery / kMerge: expected text, or an expected error below.
    std::string text;
    // In the table a score is -1 when a mandatory clause is not met, and otherwise the number of
    // clauses that matched. For example "provider=default,?output=pem" against
    // "provider=default,output=der" gives 1: the optional clause misses without failing the query.
    int score = 0;
    int reason = 0;       // expected error reason (library 55), 0 for success
    std::string data = "";  // expected error data ("" = not checked)
    std::string func = "";  // expected function ("" = not checked)
};

// Runs the whole table in one context, so strings interned by one row stay known to the rows after
// it. The rows with "bogus" need that name to be still unknown, so a new row placed before them
// must not create it.
TEST_F(PropertyTest, ParseScoreMergeAndFormatExamples)
{
    // The two names sit on either side of the length limit: 2 + 97 = 99 characters are accepted,
    // and 2 + 98 = 100 are refused.
    const std::string name99 = "x." + std::string(97, 'n');
    const std::string name100 = "x." + std::string(98, 'n');
    // At 1000 characters this value is refused; the rows that use substr(1) pass 999 characters
    // and succeed.
    const std::string long_value(1000, 'v');
    // This text has 108 characters, while the error is expected to echo just the first 48, here
    // "unknown=" and 40 times z, followed by "...".
    const std::string long_unknown = "unknown=" + std::string(100, 'z');
    // The expected texts show entries in falling order of name index, whatever order the input
    // had: "provider=default,fips=no" comes back with fips (3) before provider (1). An unknown
    // name without a dot, such as foo, is refused in a definition, whereas my.prop is created.
    // Input "x.v=08" has two rows because one failed parse records two errors, one from parse_oct
    // and one from tsrn_parse_property.
    const std::vector<Example> examples = {
        // Definitions.
        {kDefn, "fips", "", "fips=yes"},
        {kDefn, "fips=no,provider=default", "", "fips=no,provider=default"},
        {kDefn, "  provider = default , fips = no  ", "", "fips=no,provider=default"},
        {kDefn, "FIPS=No", "", "fips=no"},
        {kDefn, "", "", ""},
        {kDefn, "foo=bar", "", "", 0, PROP_R_PARSE_FAILED, "Unknown name HERE-->foo=bar",
         "tsrn_parse_property"},
        {kDefn, "my.prop=1", "", "my.prop=1"},
        {kDefn, "fips=yes,fips=no", "", "", 0, PROP_R_PARSE_FAILED, "Duplicated name `fips'"},
        {kDefn, "fips=yes,provider=x,fips", "", "", 0, PROP_R_PARSE_FAILED,
         "Duplicated name `fips'"},
        // Numbers.
        {kDefn, "x.v=0x1F", "", "x.v=31"},
        {kDefn, "x.v=0x1f", "", "x.v=31"},
        {kDefn, "x.v=017", "", "x.v=15"},
        {kDefn, "x.v=0", "", "x.v=0"},
        {kDefn, "x.v=-5", "", "x.v=-5"},
        {kDefn, "x.v=+42", "", "x.v=42"},
        {kDefn, "x.v=9223372036854775807", "", "x.v=9223372036854775807"},
        {kDefn, "x.v=-9223372036854775807", "", "x.v=-9223372036854775807"},
        {kDefn, "x.v=08", "", "", 0, PROP_R_NOT_AN_OCTAL_DIGIT, "HERE-->8", "parse_oct"},
        {kDefn, "x.v=017a", "", "", 0, PROP_R_NOT_AN_OCTAL_DIGIT, "HERE-->17a", "parse_oct"},
        {kDefn, "x.v=0xg", "", "", 0, PROP_R_NOT_AN_HEXADECIMAL_DIGIT, "g", "parse_hex"},
        {kDefn, "x.v=0x1fz", "", "", 0, PROP_R_NOT_AN_HEXADECIMAL_DIGIT, "HERE-->1fz",
         "parse_hex"},
        {kDefn, "x.v=12z", "", "", 0, PROP_R_NOT_A_DECIMAL_DIGIT, "HERE-->12z", "parse_number"},
        {kDefn, "x.v=-z", "", "", 0, PROP_R_NOT_A_DECIMAL_DIGIT, "HERE-->z", "parse_number"},
        {kDefn, "x.v=9223372036854775808", "", "", 0, PROP_R_PARSE_FAILED,
         "Property 9223372036854775808 overflows", "parse_number"},
        {kDefn, "x.v=0x8000000000000000,fips", "", "", 0, PROP_R_PARSE_FAILED,
         "Property 8000000000000000 overflows", "parse_hex"},
        {kDefn, "x.v=-9223372036854775808", "", "", 0, PROP_R_PARSE_FAILED,
         "Property 9223372036854775808 overflows"},
        {kDefn, "x.v=08", "", "", 0, PROP_R_NO_VALUE, "HERE-->x.v=08", "tsrn_parse_property"},
        // Strings.
        {kDefn, "x.s='Hello, World'", "", "x.s='Hello, World'"},
        {kDefn, "x.s=\"it's\"", "", "x.s=\"it's\""},
        {kDefn, "x.s=Hello", "", "x.s=hello"},
        {kDefn, "x.s='a b' , fips", "", "x.s='a b',fips=yes"},
        {kDefn, "x.s='abc", "", "", 0, PROP_R_NO_MATCHING_STRING_DELIMITER, "HERE-->'abc",
         "parse_string"},
        {kDefn, "x.s=ab\x01", "", "", 0, PROP_R_NOT_AN_ASCII_CHARACTER, "HERE-->\x01",
         "parse_unquoted"},
        {kDefn, "x.s='" + long_value + "'", "", "", 0, PROP_R_STRING_TOO_LONG,
         "HERE-->" + std::string(48, 'v') + "...", "parse_string"},
        {kDefn, "x.s='" + long_value.substr(1) + "'", "", "x.s=" + long_value.substr(1)},
        {kDefn, "x.s=" + long_value, "", "", 0, PROP_R_STRING_TOO_LONG, "", "parse_unquoted"},
        // Names and the text around definitions.
        {kDefn, "1fips", "", "", 0, PROP_R_NOT_AN_IDENTIFIER, "HERE-->1fips", "parse_name"},
        {kDefn, "my._x=1", "", "", 0, PROP_R_NOT_AN_IDENTIFIER, "HERE-->my._x=1"},
        {kDefn, name99 + "=1", "", name99 + "=1"},
        {kDefn, name100 + "=1", "", "", 0, PROP_R_NAME_TOO_LONG, "HERE-->" + name100.substr(0, 48) + "...",
         "parse_name"},
        {kDefn, "fips=yes x", "", "", 0, PROP_R_TRAILING_CHARACTERS, "HERE-->x"},
        {kDefn, "fips=yes,", "", "", 0, PROP_R_NOT_AN_IDENTIFIER, "HERE-->"},
        // Echoed input is cut short.
        {kDefn, long_unknown, "", "", 0, PROP_R_PARSE_FAILED,
         "Unknown name HERE-->" + long_unknown.substr(0, 48) + "..."},

        // Queries.
        {kQuery, "?fips=yes,-provider", "", "?fips=yes,-provider"},
        {kQuery, "fips!=no, ?output=yes", "", "?output=yes,fips!=no"},
        {kQuery, "fips=yes,bogus=1", "", "fips=yes"},  // unknown plain names stay, unprinted
        {kQuery, "fips=yes,fips!=no", "", "", 0, PROP_R_PARSE_FAILED, "Duplicated name `fips'"},
        {kQuery, "-fips,?fips", "", "", 0, PROP_R_PARSE_FAILED, "Duplicated name `fips'"},
        {kQuery, "fips=yes x", "", "", 0, PROP_R_TRAILING_CHARACTERS, "HERE-->x",
         "tsrn_parse_query"},
        // An unquoted value runs to "," or white space: "yes;x" is unknown.
        {kScore, "fips=yes;x", "fips=yes", "", -1},
        {kScore, "fips!=yes;x", "fips=yes", "", 1},
        {kQuery, "fips=08", "", "", 0, PROP_R_NOT_AN_OCTAL_DIGIT, "HERE-->8"},
        // A missing or malformed value fails the query rather than the entry.
        {kQuery, "fips=", "", "", 0, PROP_R_NO_VALUE, "HERE-->", "tsrn_parse_query"},
        {kQuery, "fips=,provider=default", "", "", 0, PROP_R_NO_VALUE,
         "HERE-->,provider=default"},
        {kQuery, "provider!=", "", "", 0, PROP_R_NO_VALUE, "HERE-->"},
        {kQuery, "x.v=08", "", "", 0, PROP_R_NO_VALUE, "HERE-->08"},
        {kQuery, "x.v!=\"a", "", "", 0, PROP_R_NO_MATCHING_STRING_DELIMITER, "HERE-->\"a"},
        {kQuery, ",,", "", "", 0, PROP_R_NOT_AN_IDENTIFIER, "HERE-->,,"},

        // Scores.
        {kScore, "fips=yes", "fips=yes", "", 1},
        {kScore, "fips=yes", "fips=no", "", -1},
        {kScore, "fips=yes", "provider=default", "", -1},
        {kScore, "?fips=yes", "provider=default", "", 0},
        {kScore, "?fips=yes", "fips=yes", "", 1},
        {kScore, "fips=no", "provider=default", "", 1},
        {kScore, "fips!=yes", "provider=default", "", 1},
        {kScore, "fips!=no", "provider=default", "", -1},
        {kScore, "fips", "fips", "", 1},
        {kScore, "-fips", "fips=yes", "", 0},
        {kScore, "-fips", "fips=no", "", 0},
        {kScore, "-fips", "", "", 0},
        {kScore, "provider=default", "provider=legacy", "", -1},
        {kScore, "provider=default,fips=yes", "provider=default,fips=yes,output=der", "", 2},
        {kScore, "provider=default,?output=pem", "provider=default,output=der", "", 1},
        {kScore, "?output=der,?structure=spki", "output=der,structure=spki", "", 2},
        {kScore, "x.v=5", "x.v=5", "", 1},
        {kScore, "x.v=5", "x.v=6", "", -1},
        {kScore, "x.v!=5", "x.v=6", "", 1},
        {kScore, "x.v=5", "fips", "", -1},   // absent number: never satisfied
        {kScore, "x.v!=5", "fips", "", -1},
        {kScore, "x.v='5'", "x.v=5", "", -1}, // a string is not a number
        // A value the store does not know is undefined.
        {kScore, "provider=nosuchprov", "provider=default", "", -1},
        {kScore, "provider=nosuchprov", "fips", "", -1},
        {kScore, "provider!=nosuchprov", "provider=default", "", 1},
        {kScore, "provider!=nosuchprov", "fips", "", 1},
        {kScore, "provider='NoSuchProv'", "provider=default", "", -1},
        {kScore, "provider!='NoSuchProv'", "fips", "", 1},
        {kScore, "bogus=1", "fips", "", -1},
        {kScore, "?bogus=1,fips", "fips", "", 1},

        // Merges: the first list wins on equal names.
        {kMerge, "fips=no", "fips=yes,provider=default", "fips=no,provider=default"},
        {kMerge, "", "fips=yes", "fips=yes"},
        {kMerge, "output=pem", "", "output=pem"},
    };

    for (const Example &ex : examples) {
        // Every row runs through the same few assertions, so without this trace a failure would
        // not tell which row caused it.
        SCOPED_TRACE("kind " + std::to_string(ex.kind) + ": [" + ex.a + "] [" + ex.b + "]");
        // Score and merge rows do not read the queue. Clearing it here keeps what they may leave
        // from failing a later row that expects no errors.
        ERR_clear_error();
        switch (ex.kind) {
        case kDefn:
        case kQuery: {
            ListPtr l(ex.kind == kDefn ? tsrn_parse_property(ctx(), ex.a.c_str())
                                       : tsrn_parse_query(ctx(), ex.a.c_str(), 0));
            if (ex.reason == 0) {
                // A fatal failure returns from the whole test, so the rows after this one are not
                // run.
                ASSERT_NE(l, nullptr);
                // Formatting comes before the queue is drained, so an error recorded while writing
                // the text fails the row too.
                EXPECT_EQ(format(l.get()), ex.text);
                EXPECT_TRUE(drain_errors().empty());
                break;
            }
            // Non-fatal, so that the recorded errors are still examined when a list is
            // unexpectedly returned.
            EXPECT_EQ(l, nullptr);
            bool found = false;
            // The match may be anywhere in the queue, since a single parse can record several
            // errors. Library and reason must agree, while an empty data or func in the row
            // matches whatever was recorded. The temporary vector lives until the loop ends.
            for (const Recorded &r : drain_errors())
                found |= r.lib == ERR_LIB_PROP && r.reason == ex.reason
                         && (ex.data.empty() || r.data == ex.data)
                         && (ex.func.empty() || r.func == ex.func);
            EXPECT_TRUE(found) << "no error " << ex.reason << " [" << ex.data << "] in "
                               << ex.func;
            break;
        }
        case kScore: {
            // The definition first: it interns the values a query may name.
            ListPtr d(tsrn_parse_property(ctx(), ex.b.c_str()));
            ListPtr q(tsrn_parse_query(ctx(), ex.a.c_str(), 0));
            ASSERT_NE(q, nullptr);
            ASSERT_NE(d, nullptr);
            // The query is the first argument and the definition the second. Swapping them would
            // change the meaning, as optional and negated clauses belong to the query.
            EXPECT_EQ(tsrn_property_query_score(q.get(), d.get()), ex.score);
            break;
        }
        case kMerge: {
            ListPtr a(tsrn_parse_property(ctx(), ex.a.c_str()));
            ListPtr b(tsrn_parse_property(ctx(), ex.b.c_str()));
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            // The merge result is a list of its own: a, b and m are each freed by their own
            // ListPtr.
            ListPtr m(tsrn_property_list_merge(a.get(), b.get()));
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(format(m.get()), ex.text);
            break;
        }
        }
    }
}

// Looks into the lists themselves. Entries are kept in rising order of name index, which the fixed
// positions used here rely on.
TEST_F(PropertyTest, ListShapeAndOptionalFlag)
{
    ListPtr d(tsrn_parse_property(ctx(), "provider=default,fips"));
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->num_properties, 2);
    EXPECT_EQ(d->properties[0].name_idx, TSRN_PROPERTY_NAME_PROVIDER);
    EXPECT_EQ(d->properties[1].name_idx, TSRN_PROPERTY_NAME_FIPS);
    EXPECT_EQ(d->properties[1].type, TSRN_PROPERTY_TYPE_STRING);
    // A bare name is shorthand for "=yes": it is stored as a string value with the predefined
    // index of "yes".
    EXPECT_EQ(d->properties[1].value, TSRN_PROPERTY_TRUE);
    EXPECT_FALSE(tsrn_property_list_has_optional(d.get()));

    ListPtr q(tsrn_parse_query(ctx(), "-output,?fips=no", 0));
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->num_properties, 2);
    EXPECT_TRUE(tsrn_property_list_has_optional(q.get()));
    // "-output" was written first but is the second entry, because output has name index 4 and
    // fips has 3. An override carries no value, so its type is undefined and its value 0.
    EXPECT_EQ(q->properties[1].oper, TSRN_PROPERTY_OVERRIDE);
    EXPECT_EQ(q->properties[1].type, TSRN_PROPERTY_TYPE_VALUE_UNDEFINED);
    EXPECT_EQ(q->properties[1].value, 0);

    ListPtr m(tsrn_property_list_merge(d.get(), q.get()));
    ASSERT_NE(m, nullptr);
    // Two entries from each list, with fips in both, give 2 + 2 - 1 = 3: provider, fips, output.
    // That puts fips at position 1.
    EXPECT_EQ(m->num_properties, 3);
    EXPECT_FALSE(m->properties[1].optional);  // the definition's fips won
    // The override of output is in the merged list but does not count as optional; the one
    // optional entry was the query's fips, which lost.
    EXPECT_FALSE(tsrn_property_list_has_optional(m.get()));
    // With the arguments swapped the query's "?fips=no" wins, and its optional flag comes along.
    ListPtr m2(tsrn_property_list_merge(q.get(), d.get()));
    ASSERT_NE(m2, nullptr);
    EXPECT_TRUE(m2->properties[1].optional);
    EXPECT_TRUE(tsrn_property_list_has_optional(m2.get()));
}

// Covers the size contract, then checks that formatting and parsing are inverses.
TEST_F(PropertyTest, FormatTruncatesAndReportsTheSizeNeeded)
{
    ListPtr l(tsrn_parse_query(ctx(), "?fips=yes,-provider", 0));
    ASSERT_NE(l, nullptr);
    const std::string full = "?fips=yes,-provider";
    char buf[8];
    // A known filler makes a stray write visible in the call with size 0.
    memset(buf, 'Z', sizeof(buf));
    // The text has 19 characters, so the answer is 20 even though no byte may be written.
    EXPECT_EQ(tsrn_property_list_format(ctx(), l.get(), buf, 0), full.size() + 1);
    EXPECT_EQ(buf[0], 'Z');
    // Eight bytes hold 7 characters and the terminator, giving "?fips=y". The return value is
    // still the full 20, so a caller detects truncation by comparing it with the buffer size.
    EXPECT_EQ(tsrn_property_list_format(ctx(), l.get(), buf, sizeof(buf)), full.size() + 1);
    EXPECT_STREQ(buf, full.substr(0, 7).c_str());
    // A null list is written like an empty one: just the terminator, size 1.
    EXPECT_EQ(tsrn_property_list_format(ctx(), nullptr, buf, sizeof(buf)), 1u);
    EXPECT_STREQ(buf, "");

    // A query entry whose value could not be resolved cannot be written.
    ListPtr u(tsrn_parse_query(ctx(), "provider=nosuchprov", 0));
    ASSERT_NE(u, nullptr);
    // 0 cannot be mistaken for a size, since even an empty text needs 1 byte.
    EXPECT_EQ(tsrn_property_list_format(ctx(), u.get(), buf, sizeof(buf)), 0u);

    // Written text parses back to the same list, whatever the string values.
    for (const char *text : {"x.s='ABC'", "x.s='1.0'", "x.s=''", "x.s='0x10'", "x.s=\"a'b\"",
                             "x.n=-17,fips=no"}) {
        ListPtr a(tsrn_parse_property(ctx(), text));
        ASSERT_NE(a, nullptr) << text;
        // These strings lose their meaning if the quotes are dropped: unquoted, ABC would be
        // folded to lower case and 0x10 would be read as the number 16. The text with an
        // apostrophe needs double quotes.
        const std::string once = format(a.get());
        ListPtr b(tsrn_parse_property(ctx(), once.c_str()));
        ASSERT_NE(b, nullptr) << once;
        // Fatal, because the loop uses a's count to index b's entries as well.
        ASSERT_EQ(a->num_properties, b->num_properties) << once;
        for (int i = 0; i < a->num_properties; i++) {
            EXPECT_EQ(a->properties[i].type, b->properties[i].type) << once;
            // For a string the value is its index in the store, so equal values mean the same
            // interned text; for a number it is the number itself.
            EXPECT_EQ(a->properties[i].value, b->properties[i].value) << once;
        }
    }
}

// Finds entries by name in a parsed definition. The entries found are not freed here; the list in
// d stays their owner.
TEST_F(PropertyTest, SinglePropertyLookups)
{
    ListPtr d(tsrn_parse_property(ctx(), "x.s='Mixed Case',output=der,version=3"));
    ASSERT_NE(d, nullptr);
    const TSRN_PROPERTY_DEFINITION *p = tsrn_property_list_find(d.get(), ctx(), "x.s");
    ASSERT_NE(p, nullptr);
    // Quoted values keep their case, unlike unquoted ones, which are folded to lower case.
    EXPECT_STREQ(tsrn_property_definition_text(ctx(), p), "Mixed Case");
    p = tsrn_property_list_find(d.get(), ctx(), "output");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(tsrn_property_definition_text(ctx(), p), "der");
    p = tsrn_property_list_find(d.get(), ctx(), "version");
    ASSERT_NE(p, nullptr);
    // A number has no text form in the store, so asking such an entry for its text gives null; its
    // value is read through the number accessor.
    EXPECT_EQ(tsrn_property_get_type(p), TSRN_PROPERTY_TYPE_NUMBER);
    EXPECT_EQ(tsrn_property_get_number_value(p), 3);
    EXPECT_EQ(tsrn_property_definition_text(ctx(), p), nullptr);

    // Absent, unknown and NULL names; look-ups intern nothing.
    EXPECT_EQ(tsrn_property_list_find(d.get(), ctx(), "fips"), nullptr);
    EXPECT_EQ(tsrn_property_list_find(d.get(), ctx(), "no.such.name"), nullptr);
    // With the last argument 0 an unknown name gives 0 and is not added. Getting 0 here shows that
    // the look-up just made did not create the name either.
    EXPECT_EQ(tsrn_property_name_index(ctx(), "no.such.name", 0), 0);
    EXPECT_EQ(tsrn_property_list_find(d.get(), ctx(), nullptr), nullptr);
    EXPECT_EQ(tsrn_property_list_find(nullptr, ctx(), "output"), nullptr);
    EXPECT_EQ(tsrn_property_definition_text(ctx(), nullptr), nullptr);
}

// Pins the numbering of the predefined strings, which the TSRN_PROPERTY_ constants must agree
// with.
TEST_F(PropertyTest, StringStoreAndPredefinedStrings)
{
    const char *names[] = {"provider", "version", "fips", "output", "input", "structure"};
    for (int i = 0; i < 6; i++) {
        // Indices start at 1, in the order of the array, which leaves 0 free to mean "not known".
        EXPECT_EQ(tsrn_property_name_index(ctx(), names[i], 0), i + 1);
        EXPECT_STREQ(tsrn_property_name_text(ctx(), i + 1), names[i]);
    }
    EXPECT_EQ(tsrn_property_value_index(ctx(), "yes", 0), TSRN_PROPERTY_TRUE);
    EXPECT_EQ(tsrn_property_value_index(ctx(), "no", 0), TSRN_PROPERTY_FALSE);

    // Names and values are numbered separately; case is significant.
    EXPECT_EQ(tsrn_property_value_index(ctx(), "Yes", 0), 0);
    const TSRN_PROPERTY_IDX v = tsrn_property_value_index(ctx(), "Yes", 1);
    // "yes" and "no" take the first two value indices, so the first new value gets 3. Asking again
    // with create set returns the same index instead of adding a second copy.
    EXPECT_EQ(v, 3);
    EXPECT_EQ(tsrn_property_value_index(ctx(), "Yes", 1), v);
    // Six names are predefined, so the next is 7. The value added just before did not advance this
    // counter.
    EXPECT_EQ(tsrn_property_name_index(ctx(), "new.name", 1), 7);
    EXPECT_STREQ(tsrn_property_value_text(ctx(), v), "Yes");
    EXPECT_EQ(tsrn_property_value_text(ctx(), 0), nullptr);
    // Indices outside the range that was handed out, too large or negative, give null instead of a
    // text.
    EXPECT_EQ(tsrn_property_value_text(ctx(), 99), nullptr);
    EXPECT_EQ(tsrn_property_name_text(ctx(), -1), nullptr);

    // Another context has its own store.
    CtxPtr other(TSRN_LIB_CTX_new());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(tsrn_property_name_index(other.get(), "new.name", 0), 0);
    EXPECT_EQ(tsrn_property_value_index(other.get(), "yes", 0), TSRN_PROPERTY_TRUE);
}

// Threads intern overlapping strings; each text must get one index.
TEST_F(PropertyTest, ConcurrentInterning)
{
    constexpr int kThreads = 4;
    constexpr int kStrings = 64;
    // The outer vector has its final size before the threads start, and a thread writes to its own
    // element alone, so the results need no lock.
    std::vector<std::vector<TSRN_PROPERTY_IDX>> got(kThreads);
    std::vector<std::thread> threads;
    // t is captured by value, as the loop changes it while the threads are already running.
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            got[t].resize(kStrings);
            for (int i = 0; i < kStrings; i++) {
                // Each thread visits all 64 strings but starts 13 further on than the one before
                // (0, 13, 26, 39), so a string may be met first by different threads. Results are
                // stored by string number k, not by step.
                const int k = (i + t * 13) % kStrings;
                const std::string s = "v" + std::to_string(k);
                got[t][k] = tsrn_property_value_index(ctx(), s.c_str(), 1);
            }
        });
    for (auto &th : threads)
        th.join();
    // Two values are predefined, so 64 new ones must occupy 3 to 66 and the vector needs 67
    // places.
    std::vector<bool> seen(kStrings + 3);
    for (int k = 0; k < kStrings; k++) {
        const TSRN_PROPERTY_IDX idx = got[0][k];
        // The range checks are fatal because idx is used as a subscript right after. Together with
        // the check for repeats they show that no index was skipped or wasted on a lost race.
        ASSERT_GE(idx, 3);
        ASSERT_LT(idx, kStrings + 3);
        EXPECT_FALSE(seen[idx]);
        seen[idx] = true;
        for (int t = 1; t < kThreads; t++)
            EXPECT_EQ(got[t][k], idx);
        EXPECT_EQ(tsrn_property_value_text(ctx(), idx), "v" + std::to_string(k));
    }
}

// Follows the ownership of a list as it passes to the context's cache.
TEST_F(PropertyTest, DefinitionCacheSharesOneListPerText)
{
    const char *text = "provider=default,fips=yes";
    EXPECT_EQ(tsrn_property_defn_lookup(ctx(), text), nullptr);

    // Held as a raw pointer because a successful store hands the list to the cache; a ListPtr
    // would free it a second time.
    TSRN_PROPERTY_LIST *first = tsrn_parse_property(ctx(), text);
    ASSERT_NE(first, nullptr);
    TSRN_PROPERTY_LIST *pl = first;
    // The list is passed by address so that the store can replace it. On the first store nothing
    // is cached under this text, and pl stays as it was.
    ASSERT_EQ(tsrn_property_defn_store(ctx(), text, &pl), 1);
    EXPECT_EQ(pl, first);
    EXPECT_EQ(tsrn_property_defn_lookup(ctx(), text), first);

    // A second parse of the same text is released in favour of the cached one.
    pl = tsrn_parse_property(ctx(), text);
    ASSERT_NE(pl, nullptr);
    ASSERT_EQ(tsrn_property_defn_store(ctx(), text, &pl), 1);
    // After a store the caller must go on with pl as it now stands; the list that was just parsed
    // no longer exists.
    EXPECT_EQ(pl, first);

    // Texts are matched exactly.
    const char *spaced = "provider = default, fips = yes";
    EXPECT_EQ(tsrn_property_defn_lookup(ctx(), spaced), nullptr);
    pl = tsrn_parse_property(ctx(), spaced);
    ASSERT_EQ(tsrn_property_defn_store(ctx(), spaced, &pl), 1);
    // Both texts mean the same, but the key is the text itself, so two separate lists are cached.
    EXPECT_NE(pl, first);
    EXPECT_EQ(tsrn_property_defn_lookup(ctx(), spaced), pl);

    // No text: nothing is cached and the caller keeps its list.
    ListPtr own(tsrn_parse_property(ctx(), "fips"));
    // own keeps the ownership and frees the list at the end, which is correct just because the
    // store without a text does not take it.
    TSRN_PROPERTY_LIST *raw = own.get();
    EXPECT_EQ(tsrn_property_defn_store(ctx(), nullptr, &raw), 1);
    EXPECT_EQ(raw, own.get());
    EXPECT_EQ(tsrn_property_defn_store(ctx(), "fips", nullptr), 0);
    EXPECT_EQ(tsrn_property_defn_lookup(ctx(), nullptr), nullptr);

    // Each context has its own cache; cached lists go with the context.
    CtxPtr other(TSRN_LIB_CTX_new());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(tsrn_property_defn_lookup(other.get(), text), nullptr);
}

TEST_F(PropertyTest, ConcurrentDefinitionCaching)
{
    constexpr int kThreads = 4;
    std::vector<TSRN_PROPERTY_LIST *> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 16; i++) {
                const std::string text = "x.n=" + std::to_string(i) + ",provider=p" + std::to_string(i);
                TSRN_PROPERTY_LIST *pl = tsrn_property_defn_lookup(ctx(), text.c_str());
                // Look-up, parse and store are separate steps, so several threads can miss on the
                // same text and parse it at once. The store settles this by changing pl to the
                // list that was cached first.
                if (pl == nullptr) {
                    pl = tsrn_parse_property(ctx(), text.c_str());
                    // A failed store leaves the list with the caller, who has to free it.
                    if (pl != nullptr && !tsrn_property_defn_store(ctx(), text.c_str(), &pl)) {
                        tsrn_property_list_free(pl);
                        pl = nullptr;
                    }
                }
                // Just the last text is compared across the threads. The pointers stay usable
                // after the threads end, because the cache owns the lists.
                if (i == 15)
                    got[t] = pl;
            }
        });
    for (auto &th : threads)
        th.join();
    // The vector starts out with null pointers, so without this check the comparison would also
    // pass if every thread had failed.
    ASSERT_NE(got[0], nullptr);
    for (int t = 1; t < kThreads; t++)
        EXPECT_EQ(got[t], got[0]);
}

TEST_F(PropertyTest, GlobalPropertiesRecord)
{
    TSRN_GLOBAL_PROPERTIES *gp = tsrn_global_properties_get(ctx(), 0);
    ASSERT_NE(gp, nullptr);
    EXPECT_EQ(gp->list, nullptr);
    EXPECT_EQ(tsrn_global_properties_unmirrored(ctx()), 0);
    // Setting the flag returns the same record that the getter gave, so the pointer obtained
    // earlier remains the right one.
    EXPECT_EQ(tsrn_global_properties_set_unmirrored(ctx()), gp);
    EXPECT_EQ(tsrn_global_properties_unmirrored(ctx()), 1);
    // The record owns its list; it goes with the context.
    gp->list = tsrn_parse_query(ctx(), "?fips=yes", 1);
    ASSERT_NE(gp->list, nullptr);

    CtxPtr other(TSRN_LIB_CTX_new());
    ASSERT_NE(other, nullptr);
    TSRN_GLOBAL_PROPERTIES *ogp = tsrn_global_properties_get(other.get(), 0);
    ASSERT_NE(ogp, nullptr);
    EXPECT_NE(ogp, gp);
    // The flag set in the first context must not show in the second: the record belongs to a
    // context, not to the process.
    EXPECT_EQ(tsrn_global_properties_unmirrored(other.get()), 0);
}

}  // namespace
