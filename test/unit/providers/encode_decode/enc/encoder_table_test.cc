// The 241 encoder rows of the default and base providers: names, property
// definitions and, for the DER and PEM rows, the dispatch entries, position
// by position; and what a fetch by properties finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../../../providers/encode_decode/codec_tables.h"
#include "tessarn/encoder.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"

namespace {

// One expected table row. props starts with a comma so that it can be appended to the provider
// part: "provider=base" and ",fips=no,output=blob" give the full definition of the SM2 blob row.
struct Expected {
    std::string name, props;  // props without the leading "provider=..."
    bool der_pem;             // a row of the DER and PEM family
};

// A run of rows that stand next to each other in the table. check_table treats a family as present
// or missing as a whole, judged by its first row, so rows must not be empty.
struct Family {
    const char *what;
    std::vector<Expected> rows;
    bool may_be_empty;  // filled by another part of the tree
};

// The order is part of the expectation: rows are generated from these lists and then compared
// position by position. Sorting or regrouping a list breaks the test.
const char *const kTypes[] = {"RSA", "RSA-PSS", "DH", "DHX", "DSA", "EC", "SM2",
                              "X25519", "X448", "ED25519", "ED448"};
const char *const kSlh[] = {"SHA2-128s",  "SHA2-128f",  "SHA2-192s",  "SHA2-192f",
                            "SHA2-256s",  "SHA2-256f",  "SHAKE-128s", "SHAKE-128f",
                            "SHAKE-192s", "SHAKE-192f", "SHAKE-256s", "SHAKE-256f"};
const char *const kStructs[] = {"EncryptedPrivateKeyInfo", "PrivateKeyInfo",
                                "SubjectPublicKeyInfo"};

// SM2 is the one name here whose rows are marked fips=no, whatever their output form.
std::string fips(const std::string &name)
{
    return name == "SM2" ? ",fips=no" : ",fips=yes";
}

// Builds the property string in the table's order: fips, output, structure. row("DH", "der",
// "pkcs3") gives ",fips=yes,output=der,structure=pkcs3". Having a structure is also what marks a
// row as DER or PEM, so text and blob rows get der_pem false and skip the dispatch check.
Expected row(const std::string &name, const char *output, const char *structure = nullptr)
{
    std::string props = fips(name) + ",output=" + output;
    if (structure != nullptr)
        props += std::string(",structure=") + structure;
    return {name, props, structure != nullptr};
}

// DER comes before PEM in the table for each structure.
void der_pem(std::vector<Expected> &v, const std::string &name, const char *structure)
{
    v.push_back(row(name, "der", structure));
    v.push_back(row(name, "pem", structure));
}

// Three structures with two outputs each, kept together for one key type.
void six(std::vector<Expected> &v, const std::string &name)
{
    for (const char *s : kStructs)
        der_pem(v, name, s);
}

// Lists the families in table order. Their sizes are 29 text, 10 type-specific, 1 EC blob, 2 SM2
// type-specific, 1 SM2 blob, 4 key blob and PVK, 174 PKCS#8 and SPKI, and 20 named structures,
// which add up to 241.
std::vector<Family> expected_families()
{
    std::vector<Family> f;
    // The order of names differs from kTypes, with SM2 after the X curves, so this list is written
    // out separately.
    Family text{"text", {}, true};
    for (const char *n : {"RSA", "RSA-PSS", "DH", "DHX", "DSA", "EC", "ED25519", "ED448",
                          "X25519", "X448", "SM2", "ML-KEM-512", "ML-KEM-768", "ML-KEM-1024",
                          "ML-DSA-44", "ML-DSA-65", "ML-DSA-87"})
        text.rows.push_back(row(n, "text"));
    for (const char *v : kSlh)
        text.rows.push_back(row(std::string("SLH-DSA-") + v, "text"));
    f.push_back(text);

    Family ts{"type-specific", {}, false};
    for (const char *n : {"RSA", "DH", "DHX", "DSA", "EC"})
        der_pem(ts.rows, n, "type-specific");
    f.push_back(ts);
    f.push_back({"EC blob", {row("EC", "blob")}, true});
    Family sm2{"SM2 type-specific", {}, false};
    der_pem(sm2.rows, "SM2", "type-specific");
    f.push_back(sm2);
    f.push_back({"SM2 blob", {row("SM2", "blob")}, true});
    f.push_back({"key blob and PVK",
                 {row("RSA", "msblob"), row("RSA", "pvk"), row("DSA", "msblob"), row("DSA", "pvk")},
                 true});

    // 11 types with 6 rows make 66, the 12 SLH-DSA variants with 6 make 72, and the 6 ML-KEM and
    // ML-DSA names with 6 make 36.
    Family st{"PKCS#8 and SubjectPublicKeyInfo", {}, false};
    for (const char *n : kTypes)
        six(st.rows, n);
    // The SLH-DSA rows are nested the other way round: for one structure, all twelve variants in
    // DER and then all twelve in PEM. six() would give the same rows in the wrong order.
    for (const char *s : kStructs)
        for (const char *out : {"der", "pem"})
            for (const char *v : kSlh)
                st.rows.push_back(row(std::string("SLH-DSA-") + v, out, s));
    for (const char *n : {"ML-KEM-512", "ML-KEM-768", "ML-KEM-1024", "ML-DSA-44", "ML-DSA-65",
                          "ML-DSA-87"})
        six(st.rows, n);
    f.push_back(st);

    Family legacy{"named structures", {}, false};
    // Here the structure carries the name of the key type or of its standard. A type can occur
    // twice, as RSA does with "rsa" and "pkcs1", and the pairs are not sorted by type.
    const char *const named[][2] = {{"RSA", "rsa"},     {"DH", "dh"},       {"DHX", "dhx"},
                                    {"DSA", "dsa"},     {"EC", "ec"},       {"RSA", "pkcs1"},
                                    {"RSA-PSS", "pkcs1"}, {"DH", "pkcs3"},  {"DHX", "X9.42"},
                                    {"EC", "X9.62"}};
    for (const auto &n : named)
        der_pem(legacy.rows, n[0], n[1]);
    f.push_back(legacy);
    return f;
}

// Checks every position; a family that another part of the tree fills and
// that has no rows yet is passed over and named in the answer.
std::string check_table(const TSRN_ALGORITHM_ROW *table, const std::string &provider)
{
    std::vector<Family> families = expected_families();
    size_t total = 0;
    for (const Family &f : families)
        total += f.rows.size();
    // Guards the expectation itself: an edit to the lists above that adds or loses a row is
    // reported before the table is blamed.
    EXPECT_EQ(total, 241u);

    // at is the index into the real table and position the 1-based place in the full list. They
    // drift apart when a family is passed over: with the text family missing, at stays 0 while
    // position moves from 1 to 30.
    size_t at = 0, position = 1;
    std::string skipped;
    for (const Family &f : families) {
        const Expected &first = f.rows.front();
        // The name alone cannot decide this: the text family and the type-specific family both
        // start with "RSA", and the properties tell them apart. The null test comes first because
        // the table ends with a null name.
        bool present = table[at].algorithm_names != nullptr && first.name == table[at].algorithm_names
                       && provider + first.props == table[at].property_definition;
        if (!present && f.may_be_empty) {
            skipped += std::string(" ") + f.what + " (positions " + std::to_string(position) + "-"
                       + std::to_string(position + f.rows.size() - 1) + ")";
            position += f.rows.size();
            continue;
        }
        // A family that is missing but may not be empty also gets here, and its rows are then
        // reported as mismatches.
        for (const Expected &e : f.rows) {
            SCOPED_TRACE("position " + std::to_string(position));
            // Must stop here, since going on would read past the terminating entry.
            if (table[at].algorithm_names == nullptr) {
                ADD_FAILURE() << "table ends early";
                return skipped;
            }
            EXPECT_EQ(table[at].algorithm_names, e.name);
            EXPECT_EQ(table[at].property_definition, provider + e.props);
            EXPECT_EQ(table[at].algorithm_description, nullptr);
            // A row without a dispatch table is not examined further; its name and properties have
            // been checked above.
            if (e.der_pem && table[at].implementation != nullptr) {
                // The function ids expected in this exact order. The closing 0 is the terminator,
                // the one entry whose function must be null; the others must have one.
                const int ids[] = {1, 2, 6, 5, 10, 20, 21, 11, 0};
                for (size_t i = 0; i < std::size(ids); i++) {
                    EXPECT_EQ(table[at].implementation[i].function_id, ids[i]);
                    EXPECT_EQ(table[at].implementation[i].function == nullptr, ids[i] == 0);
                }
            }
            at++;
            position++;
        }
    }
    // After the last family the table must be at its null entry, so extra rows at the end are
    // caught as well.
    EXPECT_EQ(table[at].algorithm_names, nullptr) << "rows beyond the expected ones";
    // Empty means that nothing was passed over, which is what the caller tests for.
    return skipped.empty() ? skipped : provider + " table, no rows yet:" + skipped;
}

// Checks both tables against the same list with just the provider name changed, then compares the
// implementation pointers row by row, so the two providers must point at the very same dispatch
// tables and not at equal copies.
TEST(EncoderTable, DefaultAndBaseRowsInOrder)
{
    std::string skipped = check_table(tsrn_deflt_encoder, "provider=default");
    check_table(tsrn_base_encoder, "provider=base");
    // Both providers share the dispatch tables.
    for (size_t i = 0; tsrn_deflt_encoder[i].algorithm_names != nullptr; i++)
        EXPECT_EQ(tsrn_deflt_encoder[i].implementation, tsrn_base_encoder[i].implementation);
    // Every family is built: one without its rows is a failure.
    EXPECT_TRUE(skipped.empty()) << skipped;
}

// Exercises the rows through a real fetch, in a library context of its own with the default
// provider loaded into it.
TEST(EncoderTable, FetchByProperties)
{
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(libctx, "default");
    ASSERT_NE(prov, nullptr);
    // found follows from the rows above: SM2 is refused under fips=yes because its rows say
    // fips=no, and ED25519 and ML-DSA-65 have no type-specific rows. The others each ask for a
    // combination that is listed.
    struct Case {
        const char *name, *props;
        bool found;
    } cases[] = {
        {"SM2", "fips=yes,output=der", false},
        {"SM2", "output=der,structure=PrivateKeyInfo", true},
        {"EC", "fips=yes,output=pem,structure=X9.62", true},
        {"ED25519", "output=der,structure=type-specific", false},
        {"ML-DSA-65", "output=der,structure=type-specific", false},
        {"DH", "output=der,structure=pkcs3", true},
        {"RSA-PSS", "output=pem,structure=pkcs1", true},
        {"SLH-DSA-SHAKE-256f", "output=pem,structure=SubjectPublicKeyInfo", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.props);
        TSRN_ENCODER *e = TSRN_ENCODER_fetch(libctx, c.name, c.props);
        // A null result is the expected answer for the cases marked false, so the fetch is
        // compared with found instead of being asserted.
        EXPECT_EQ(e != nullptr, c.found);
        TSRN_ENCODER_free(e);
    }
    // The provider is released before the context it was loaded into.
    TSRN_PROVIDER_unload(prov);
    TSRN_LIB_CTX_free(libctx);
}

}  // namespace
