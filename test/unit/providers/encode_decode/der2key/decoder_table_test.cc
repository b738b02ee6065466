// The decoder tables of the default and base providers: names, properties
// and descriptions in table order. Rows of decoder families that are not in
// the tree yet are reported as a skip; every row that is there must sit in
// its place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_tables.h"

namespace {

struct Expected {
    std::string name, props, description;
    bool der2key;  // a row of the DER-to-key decoders
};

// Builds the rows in the order the table must have, so the order of the calls below is itself part
// of what is tested. The provider's name is the one thing that differs between the two tables.
std::vector<Expected> expected_rows(const std::string &provider)
{
    std::vector<Expected> rows;
    auto der = [&](const std::string &name, bool fips, const std::string &structure,
                   const std::string &description) {
        // For provider=default, SM2's first row becomes
        // "provider=default,fips=no,input=der,structure=PrivateKeyInfo".
        rows.push_back({name,
                        provider + ",fips=" + (fips ? "yes" : "no") +
                            ",input=der,structure=" + structure,
                        description, true});
    };
    auto other = [&](const std::string &name, const std::string &input,
                     const std::string &description) {
        rows.push_back({name, provider + ",fips=yes," + input, description, false});
    };
    // Adds four rows, or two when legacy is empty. DH gives PKItoDH-DER, SPKItoDH-DER, TStoDH-DER
    // and DERtoDH; ED25519 gives just the first two. ts is passed in because RSA's description
    // does not follow the pattern of the others.
    auto four = [&](const std::string &t, const std::string &legacy, const std::string &ts) {
        der(t, true, "PrivateKeyInfo", "PKIto" + t + "-DER");
        der(t, true, "SubjectPublicKeyInfo", "SPKIto" + t + "-DER");
        if (!legacy.empty()) {
            der(t, true, "type-specific", ts);
            der(t, true, legacy, "DERto" + t);
        }
    };
    four("DH", "dh", "TStoDH-DER");
    four("DHX", "dhx", "TStoDHX-DER");
    four("DSA", "dsa", "TStoDSA-DER");
    other("DSA", "input=msblob", "MSBLOBtoDSA");
    other("DSA", "input=pvk", "PVKtoDSA");
    four("EC", "ec", "TStoEC-DER");
    for (const char *t : {"ED25519", "ED448", "X25519", "X448"})
        four(t, "", "");
    // Spelled out because these rows are fips=no and SM2 has no row named after a legacy
    // structure, so four() does not fit.
    der("SM2", false, "PrivateKeyInfo", "PKItoSM2-DER");
    der("SM2", false, "SubjectPublicKeyInfo", "SPKItoSM2-DER");
    der("SM2", false, "type-specific", "TStoSM2-DER");
    for (const char *t : {"ML-KEM-512", "ML-KEM-768", "ML-KEM-1024"})
        four(t, "", "");
    // The nesting fixes the order: SLH-DSA-SHA2-128s, SLH-DSA-SHA2-128f, SLH-DSA-SHA2-192s and so
    // on to SLH-DSA-SHAKE-256f, twelve names.
    std::vector<std::string> slh;
    for (const char *h : {"SHA2", "SHAKE"})
        for (const char *s : {"128", "192", "256"})
            for (const char *v : {"s", "f"})
                slh.push_back(std::string("SLH-DSA-") + h + "-" + s + v);
    // All twelve private rows come before the public ones, unlike the families added by four(),
    // and their descriptions have no -DER ending.
    for (const auto &t : slh)
        der(t, true, "PrivateKeyInfo", "PKIto" + t);
    for (const auto &t : slh)
        der(t, true, "SubjectPublicKeyInfo", "SPKIto" + t);
    four("RSA", "rsa", "TStoKEYPAIRtoRSA-DER");
    four("RSA-PSS", "", "");
    other("RSA", "input=msblob", "MSBLOBtoRSA");
    other("RSA", "input=pvk", "PVKtoRSA");
    for (const char *t : {"ML-DSA-44", "ML-DSA-65", "ML-DSA-87"})
        der(t, true, "PrivateKeyInfo", std::string("PKIto") + t + "-DER");
    for (const char *t : {"ML-DSA-44", "ML-DSA-65", "ML-DSA-87"})
        der(t, true, "SubjectPublicKeyInfo", std::string("SPKIto") + t + "-DER");
    rows.push_back({"DER", provider + ",fips=yes,input=der,structure=SubjectPublicKeyInfo",
                    "SPKItoDER", false});
    other("DER", "input=pem", "PEMtoDER");
    rows.push_back({"DER", provider + ",fips=yes,input=der,structure=EncryptedPrivateKeyInfo",
                    "EPKItoDER", false});
    return rows;
}

// Walks both lists with a single cursor into the table. The fatal check on the count leaves this
// function only, so the caller still goes on to its next table.
void check_table(const TSRN_ALGORITHM_ROW *table, const std::string &provider,
                 std::vector<std::string> *missing)
{
    const std::vector<Expected> want = expected_rows(provider);
    // Up to EC there are 18 rows, then 8 for the four curve types, 3 for SM2, 6 for ML-KEM, 24 for
    // SLH-DSA, 8 for RSA and RSA-PSS, 6 for ML-DSA and 3 for DER: 76. A new row must change this
    // number too.
    ASSERT_EQ(want.size(), 76u);
    size_t at = 0;  // the next row of the table to match
    for (const Expected &e : want) {
        SCOPED_TRACE(e.description);
        // The null name marks the end of the table and is tested first, so the description of the
        // end row is not read.
        if (table[at].algorithm_names == nullptr
            || e.description != table[at].algorithm_description) {
            // Absent here: the row must not turn up later either.
            for (size_t j = at; table[j].algorithm_names != nullptr; j++)
                EXPECT_NE(e.description, table[j].algorithm_description) << "out of order";
            EXPECT_FALSE(e.der2key) << "missing";
            missing->push_back(e.description);
            // The cursor stays where it is, so the next expected row is compared with the same
            // table row.
            continue;
        }
        EXPECT_EQ(e.name, table[at].algorithm_names);
        EXPECT_EQ(e.props, table[at].property_definition);
        EXPECT_NE(table[at].implementation, nullptr);
        at++;
    }
    EXPECT_EQ(table[at].algorithm_names, nullptr) << "rows beyond the expected ones";
}

TEST(DecoderTable, DefaultAndBaseRowsInOrder)
{
    std::vector<std::string> missing_default, missing_base;
    check_table(tsrn_deflt_decoder, "provider=default", &missing_default);
    check_table(tsrn_base_decoder, "provider=base", &missing_base);
    EXPECT_EQ(missing_default, missing_base);
    // The base provider's rows share the default provider's dispatch tables.
    for (size_t i = 0; tsrn_deflt_decoder[i].algorithm_names != nullptr; i++)
        EXPECT_EQ(tsrn_deflt_decoder[i].implementation, tsrn_base_decoder[i].implementation);
    // Every family is built: a missing row is a failure.
    std::string list;
    for (const auto &d : missing_default)
        list += " " + d;
    // An absent row that is not a DER-to-key one gets through check_table and fails here.
    EXPECT_TRUE(missing_default.empty()) << missing_default.size() << " rows missing:" << list;
}

}  // namespace
