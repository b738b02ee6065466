// Purposes 1 to 10 and trust ids 0 to 8 over certificates made by certtool
// for each rule (test/vectors/x509/cache/), the purpose and trust tables,
// and rows added at run time.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "cache_util.h"
#include "internal/obj_nids.h"

namespace {

using namespace cache_test;

// The Netscape-type intermediates without basic constraints, which certtool
// always writes.
X509Ptr load_without_bcons(const std::string &name)
{
    X509Ptr x = load(name);
    return x ? edit(x.get(), {NID_basicConstraints}, {}) : nullptr;
}

TEST(Purpose, EndEntityRules)
{
    struct Row {
        const char *cert;
        std::array<int, 10> expect;  // purposes 1 to 10
    };
    // Extensions (as usage.txt records them) and why:
    const Row rows[] = {
        // KU digitalSignature, EKU clientAuth.
        {"client", {1, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
        // KU digitalSignature (critical), EKU codeSigning.
        {"codesign", {0, 0, 0, 0, 0, 0, 1, 1, 0, 1}},
        // The same with a non-critical key usage.
        {"codesign_ku_noncritical", {0, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
        // KU cRLSign only.
        {"crlsigner", {0, 0, 0, 0, 0, 1, 1, 1, 0, 0}},
        // Netscape type S/MIME CA or SSL CA only, no KU, no EKU.
        {"nsca_smime", {0, 0, 0, 0, 0, 1, 1, 1, 0, 0}},
        {"nsca_ssl", {0, 0, 0, 0, 0, 1, 1, 1, 0, 0}},
        // KU keyCertSign and cRLSign.
        {"root", {0, 0, 0, 0, 0, 1, 1, 1, 0, 0}},
        // EKU serverAuth with KU cRLSign alone.
        {"server_crlsign", {0, 0, 0, 0, 0, 1, 1, 1, 0, 0}},
        // EKU serverAuth, no KU.
        {"server_noku", {0, 1, 1, 0, 0, 1, 1, 1, 0, 0}},
        // EKU msSGC only: a server, not a client.
        {"sgc", {0, 1, 1, 0, 0, 1, 1, 1, 0, 0}},
        // KU digitalSignature and keyEncipherment, EKU emailProtection.
        {"smime", {0, 0, 0, 1, 1, 0, 1, 1, 0, 0}},
        // KU digitalSignature, Netscape type SSL client without S/MIME.
        {"smime_nsclient", {1, 0, 0, 2, 0, 0, 1, 1, 0, 0}},
        // KU digitalSignature, critical EKU timeStamping.
        {"tsa", {0, 0, 0, 0, 0, 0, 1, 1, 1, 0}},
        // Critical EKU timeStamping and clientAuth.
        {"tsa_client", {1, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
        // EKU timeStamping, not critical.
        {"tsa_noncritical", {0, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
        // Version 1, no extensions.
        {"v1", {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}},
    };
    for (const Row &r : rows) {
        X509Ptr x = load(r.cert);
        ASSERT_TRUE(x) << r.cert;
        for (int id = 1; id <= 10; id++)
            EXPECT_EQ(X509_check_purpose(x.get(), id, 0), r.expect[id - 1])
                << r.cert << " purpose " << id;
    }
}

TEST(Purpose, CaRules)
{
    struct Row {
        const char *cert;
        bool drop_bcons;
        int status;
        std::array<int, 10> expect;
    };
    const Row rows[] = {
        // Basic constraints cA with keyCertSign.
        {"root", false, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        // Self-signed version 1 certificate.
        {"v1", false, 3, {1, 1, 1, 3, 3, 3, 1, 3, 3, 3}},
        // Not a CA, and EKU clientAuth gates the TLS and S/MIME rows.
        {"client", false, 0, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
        // Netscape SSL CA: a TLS CA, not an S/MIME one.
        {"nsca_ssl", true, 5, {1, 1, 1, 0, 0, 5, 1, 5, 5, 5}},
        // Netscape S/MIME CA: the other way round.
        {"nsca_smime", true, 5, {0, 0, 0, 5, 5, 5, 1, 5, 5, 5}},
    };
    for (const Row &r : rows) {
        X509Ptr x = r.drop_bcons ? load_without_bcons(r.cert) : load(r.cert);
        ASSERT_TRUE(x) << r.cert;
        EXPECT_EQ(X509_ca_status(x.get()), r.status) << r.cert;
        for (int id = 1; id <= 10; id++)
            EXPECT_EQ(X509_check_purpose(x.get(), id, 1), r.expect[id - 1])
                << r.cert << " purpose " << id;
    }
}

TEST(Purpose, TableAndLookups)
{
    struct Row {
        int trust;
        const char *name, *sname;
    };
    const Row rows[] = {
        {2, "SSL client", "sslclient"},         {3, "SSL server", "sslserver"},
        {3, "Netscape SSL server", "nssslserver"}, {4, "S/MIME signing", "smimesign"},
        {4, "S/MIME encryption", "smimeencrypt"}, {1, "CRL signing", "crlsign"},
        {0, "Any Purpose", "any"},              {1, "OCSP helper", "ocsphelper"},
        {8, "Time Stamp signing", "timestampsign"}, {5, "Code signing", "codesign"},
    };
    for (int i = 0; i < 10; i++) {
        const X509_PURPOSE_DEF *p = X509_PURPOSE_by_index(i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(X509_PURPOSE_get_id(p), i + 1);
        EXPECT_EQ(X509_PURPOSE_trust_of(p), rows[i].trust);
        EXPECT_STREQ(X509_PURPOSE_get0_name(p), rows[i].name);
        EXPECT_STREQ(X509_PURPOSE_get0_sname(p), rows[i].sname);
        EXPECT_EQ(X509_PURPOSE_index_of_id(i + 1), i);
        EXPECT_EQ(X509_PURPOSE_get_by_sname(rows[i].sname), i);
    }
    EXPECT_EQ(X509_PURPOSE_by_index(-1), nullptr);
    EXPECT_EQ(X509_PURPOSE_by_index(10), nullptr);
    EXPECT_EQ(X509_PURPOSE_index_of_id(11), -1);
    X509Ptr x = load("client");
    EXPECT_EQ(X509_check_purpose(x.get(), 11, 0), -1);
    EXPECT_EQ(X509_check_purpose(x.get(), 0, 0), -1);
}

int always_three(const X509_PURPOSE_DEF *, const X509 *, int)
{
    return 3;
}

// Added purposes are kept sorted by id whatever the order of insertion,
// also when threads add and look up at once.
TEST(Purpose, AddedRowsStaySorted)
{
    const int ids[] = {17, 12, 15, 11, 13};
    std::vector<std::thread> threads;
    for (int id : ids)
        threads.emplace_back([id] {
            const std::string s = "p" + std::to_string(id);
            EXPECT_EQ(X509_PURPOSE_add(id, 1, 0, always_three, s.c_str(), s.c_str(), nullptr), 1);
            for (int k = 0; k < 200; k++)
                EXPECT_LT(X509_PURPOSE_index_of_id(7), 10);
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(X509_PURPOSE_get_count(), 15);
    const int sorted[] = {11, 12, 13, 15, 17};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(X509_PURPOSE_index_of_id(sorted[i]), 10 + i);
        EXPECT_EQ(X509_PURPOSE_get_id(X509_PURPOSE_by_index(10 + i)), sorted[i]);
    }
    X509Ptr x = load("client");
    EXPECT_EQ(X509_check_purpose(x.get(), 15, 0), 3);
    // Replacing keeps one row per id; built-in ids are refused.
    EXPECT_EQ(X509_PURPOSE_add(15, 2, 0, always_three, "again", "again", nullptr), 1);
    EXPECT_EQ(X509_PURPOSE_get_count(), 15);
    EXPECT_STREQ(X509_PURPOSE_get0_sname(X509_PURPOSE_by_index(13)), "again");
    EXPECT_EQ(X509_PURPOSE_add(2, 2, 0, always_three, "x", "x", nullptr), 0);
    X509_PURPOSE_cleanup();
    EXPECT_EQ(X509_PURPOSE_get_count(), 10);
    EXPECT_EQ(X509_check_purpose(x.get(), 15, 0), -1);
}

// ---- Trust ----

// A certificate followed by its auxiliary trust record (DER hex).
X509Ptr with_aux(const std::string &name, const std::string &aux_hex)
{
    Bytes der = read_vector("x509/cache/" + name + ".der");
    const Bytes aux = unhex(aux_hex);
    der.insert(der.end(), aux.begin(), aux.end());
    const unsigned char *p = der.data();
    return with_key(X509Ptr(d2i_X509_AUX(nullptr, &p, static_cast<long>(der.size()))));
}

// OBJECT IDENTIFIERs of the lists.
const std::string kEmail = "06082b06010505070304";
const std::string kServer = "06082b06010505070301";
const std::string kAnyEku = "0604551d2500";

TEST(Trust, Table)
{
    struct Row {
        const char *cert;
        const char *aux;  // "" for none
        int flags;
        std::array<int, 9> expect;  // ids 0 to 8
    };
    const std::string trust_email = "300c300a" + kEmail;
    const std::string reject_and_trust_server = "3018300a" + kServer + "a00a" + kServer;
    const std::string trust_any = "30083006" + kAnyEku;
    const std::string empty_trust = "30023000";
    const Row rows[] = {
        // Self-signed without settings: trusted where self-signed counts.
        {"root", "", 0, {1, 1, 1, 1, 1, 1, 3, 3, 1}},
        {"root", "", X509_TRUST_NO_SS_COMPAT, {3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {"v1", "", 0, {1, 1, 1, 1, 1, 1, 3, 3, 1}},
        // Not self-signed: nothing decides.
        {"client", "", 0, {3, 3, 3, 3, 3, 3, 3, 3, 3}},
        // A trust list decides: listed purposes trusted, the rest rejected.
        {"root", trust_email.c_str(), 0, {2, 1, 2, 2, 1, 2, 2, 2, 2}},
        {"client", trust_email.c_str(), 0, {2, 3, 2, 2, 1, 2, 2, 2, 2}},
        // The reject list wins over the trust list.
        {"root", reject_and_trust_server.c_str(), 0, {2, 1, 2, 2, 2, 2, 2, 2, 2}},
        // anyExtendedKeyUsage covers every id that accepts it.
        {"client", trust_any.c_str(), 0, {1, 3, 1, 1, 1, 1, 2, 2, 1}},
        // An empty trust list still decides.
        {"client", empty_trust.c_str(), 0, {2, 3, 2, 2, 2, 2, 2, 2, 2}},
    };
    for (const Row &r : rows) {
        X509Ptr x = *r.aux ? with_aux(r.cert, r.aux) : load(r.cert);
        ASSERT_TRUE(x) << r.cert << " " << r.aux;
        for (int id = 0; id <= 8; id++)
            EXPECT_EQ(X509_check_trust(x.get(), id, r.flags), r.expect[id])
                << r.cert << " aux " << r.aux << " flags " << r.flags << " id " << id;
    }
}

int trust_seen_id = 0;

int note_default(int id, X509 *, int)
{
    trust_seen_id = id;
    return 2;
}

int always_trusted(const X509_TRUST *, X509 *, int)
{
    return 1;
}

TEST(Trust, DefaultCheckAndAddedRows)
{
    X509Ptr root = load("root");
    X509Ptr email = with_aux("client", "300c300a" + kEmail);
    // An id in no row goes to the default check with itself as the NID.
    EXPECT_EQ(X509_check_trust(root.get(), 9, 0), 3);
    EXPECT_EQ(X509_check_trust(email.get(), NID_emailProtection, 0), 1);
    auto old = X509_TRUST_set_default(note_default);
    EXPECT_EQ(X509_check_trust(root.get(), 42, 0), 2);
    EXPECT_EQ(trust_seen_id, 42);
    EXPECT_EQ(X509_TRUST_set_default(old), note_default);

    for (int id = 1; id <= 8; id++)
        EXPECT_EQ(X509_TRUST_get_trust(X509_TRUST_get0(X509_TRUST_get_by_id(id))), id);
    EXPECT_STREQ(X509_TRUST_get0_name(X509_TRUST_get0(6)), "OCSP request");
    EXPECT_EQ(X509_TRUST_get_by_id(0), -1);

    // Rows added out of order are found at sorted places; look-ups never
    // change the list.
    const int ids[] = {30, 10, 20};
    std::vector<std::thread> threads;
    for (int id : ids)
        threads.emplace_back([id] {
            EXPECT_EQ(X509_TRUST_add(id, 0, always_trusted, "added", id, nullptr), 1);
            for (int k = 0; k < 200; k++)
                EXPECT_EQ(X509_TRUST_get_by_id(3), 2);
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(X509_TRUST_get_count(), 11);
    EXPECT_EQ(X509_TRUST_get_by_id(10), 8);
    EXPECT_EQ(X509_TRUST_get_by_id(20), 9);
    EXPECT_EQ(X509_TRUST_get_by_id(30), 10);
    EXPECT_EQ(X509_check_trust(root.get(), 20, X509_TRUST_NO_SS_COMPAT), 1);
    EXPECT_EQ(X509_TRUST_add(3, 0, always_trusted, "builtin", 0, nullptr), 0);
    X509_TRUST_cleanup();
    EXPECT_EQ(X509_TRUST_get_count(), 8);
    EXPECT_EQ(X509_TRUST_get_by_id(20), -1);
}

}  // namespace
