// The built-in object table, its indexes, added objects and text forms.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crypto/asn1.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"

namespace {

// Checks an object registry from several sides: rows fetched by number, lookups by name, encoding
// and dotted text, and objects added at run time. The table tests walk the numbers below
// OBJ_BUILTIN_COUNT and feed a row's own fields back into the lookups, expecting its number again.
// The later tests register objects in process-wide state that nothing here removes, so their OIDs
// and names must be free when they start. Failure reasons come from a helper that empties the
// error queue and keeps the newest entry, so a check sees only what was queued since the last
// drain.
int last_reason()
{
    unsigned long e, last = 0;
    while ((e = ERR_get_error()) != 0)
        last = e;
    return last == 0 ? 0 : ERR_GET_REASON(last);
}

// Passes 1 as the last argument to ask for numbers even when the object has a name. An object
// without content gives an empty string, which KnownRows relies on for rows such as 181.
std::string dotted(const ASN1_OBJECT *o)
{
    char buf[128];
    OBJ_obj2txt(buf, sizeof(buf), o, 1);
    return buf;
}

TEST(ObjTable, Counts)
{
    // Gaps in the numbering. Each must give null and queue an error, and is left out of the
    // tallies: 1495 assigned rows plus these 9 gaps make 1504 numbers.
    const std::set<int> unassigned = {118, 124, 350, 511, 772, 774, 775, 1054, 1055};
    int assigned = 0, with_content = 0, empty = 0, same_names = 0;
    size_t longest_sn = 0, longest_ln = 0;
    int longest_content = 0;
    for (int n = 0; n < OBJ_BUILTIN_COUNT; n++) {
        const ASN1_OBJECT *o = OBJ_nid2obj(n);
        if (unassigned.count(n)) {
            EXPECT_EQ(o, nullptr) << n;
            EXPECT_EQ(last_reason(), OBJ_R_UNKNOWN_NID);
            continue;
        }
        ASSERT_NE(o, nullptr) << n;
        ASSERT_NE(o->sn, nullptr) << n;
        ASSERT_NE(o->ln, nullptr) << n;
        EXPECT_EQ(o->nid, n);
        EXPECT_EQ(o->flags, 0);
        assigned++;
        // Splits the assigned rows in two, so the totals below must add up: 1345 with content and
        // 150 without make 1495. Adding a row means updating several of these totals together.
        if (o->length > 0)
            with_content++;
        else
            empty++;
        if (strcmp(o->sn, o->ln) == 0)
            same_names++;
        longest_sn = std::max(longest_sn, strlen(o->sn));
        longest_ln = std::max(longest_ln, strlen(o->ln));
        longest_content = std::max(longest_content, o->length);
    }
    EXPECT_EQ(assigned, 1495);
    EXPECT_EQ(with_content, 1345);
    EXPECT_EQ(empty, 150);
    EXPECT_EQ(same_names, 759);
    EXPECT_EQ(longest_sn, 48u);
    EXPECT_EQ(longest_ln, 55u);
    EXPECT_EQ(longest_content, 13);
    // Numbers on both sides of the table fail too. The upper probe lies far past the end because
    // numbers just above OBJ_BUILTIN_COUNT are handed out to added objects.
    EXPECT_EQ(OBJ_nid2obj(-1), nullptr);
    EXPECT_EQ(OBJ_nid2obj(OBJ_BUILTIN_COUNT + 100000), nullptr);
    EXPECT_EQ(last_reason(), OBJ_R_UNKNOWN_NID);
}

// Every key of every row finds its own row through the sorted indexes,
// except where rows share a key: there the fixed ties hold.
TEST(ObjTable, IndexesAndTies)
{
    for (int n = 0; n < OBJ_BUILTIN_COUNT; n++) {
        const ASN1_OBJECT *o = OBJ_nid2obj(n);
        if (o == nullptr) {
            // A gap queues an error; drop it here so that it does not reach a later reason check.
            ERR_clear_error();
            continue;
        }
        SCOPED_TRACE(std::to_string(n) + " " + o->sn);
        // These three rows share the name NULL, and a name lookup can give only one number, so 404
        // stands for all three.
        const bool null_row = n == 393 || n == 404 || n == 1323;
        EXPECT_EQ(OBJ_sn2nid(o->sn), null_row ? 404 : n);
        EXPECT_EQ(OBJ_ln2nid(o->ln), null_row ? 404 : n);
        if (o->length > 0) {
            // Only the content is filled in and the number stays 0, so the answer has to come from
            // the encoding and cannot be read back from the probe.
            ASN1_OBJECT probe;
            memset(&probe, 0, sizeof(probe));
            probe.data = o->data;
            probe.length = o->length;
            // Rows 379 and 676 both encode 1.3, and the lookup settles on 379. The next check
            // takes the longer way, from content to dotted text and back to a number.
            EXPECT_EQ(OBJ_obj2nid(&probe), n == 676 ? 379 : n);
            EXPECT_EQ(OBJ_txt2nid(dotted(o).c_str()), n == 676 ? 379 : n);
        }
    }
    EXPECT_EQ(OBJ_sn2nid("NULL"), 404);
    EXPECT_EQ(OBJ_ln2nid("NULL"), 404);
    ASN1_OBJECT probe;
    memset(&probe, 0, sizeof(probe));
    // An empty encoding matches nothing, although 150 rows have no content. The result is 0, the
    // same as for an unknown name or a null argument.
    EXPECT_EQ(OBJ_obj2nid(&probe), 0);
    EXPECT_EQ(OBJ_sn2nid("no-such-name"), 0);
    EXPECT_EQ(OBJ_ln2nid(nullptr), 0);
    EXPECT_EQ(OBJ_obj2nid(nullptr), 0);
}

// Looking encodings up again (after other rows were looked up in between)
// gives the same rows, for copies of every row's encoding and for
// encodings one bit off, which mostly name no row.
TEST(ObjTable, EncodingLookupsRepeat)
{
    // Holds pairs: a row's own encoding at an even index and its altered copy at the following odd
    // index. The last loop steps by two and depends on this layout.
    std::vector<std::vector<unsigned char>> encodings;
    for (int n = 0; n < OBJ_BUILTIN_COUNT; n++) {
        const ASN1_OBJECT *o = OBJ_nid2obj(n);
        if (o == nullptr) {
            ERR_clear_error();
            continue;
        }
        // Rows without content have no last byte to alter, so they must be skipped before back()
        // is used.
        if (o->length <= 0)
            continue;
        std::vector<unsigned char> e(o->data, o->data + o->length);
        encodings.push_back(e);
        // The unaltered bytes were already copied into the list. Flipping the lowest bit can land
        // on another row: 1.2.840.113549.1.1.10 (row 912) becomes ...1.1.11, which is row 668.
        e.back() ^= 1;
        encodings.push_back(e);
    }
    // The probe borrows the vector's bytes for the length of one call, so the vector has to
    // outlive the lookup.
    auto lookup = [](const std::vector<unsigned char> &e) {
        ASN1_OBJECT probe;
        memset(&probe, 0, sizeof(probe));
        probe.data = e.data();
        probe.length = static_cast<int>(e.size());
        return OBJ_obj2nid(&probe);
    };
    // Answers of the first pass, index for index with the encodings; the two further passes are
    // compared with these, whether they were hits or misses.
    std::vector<int> first;
    for (const auto &e : encodings)
        first.push_back(lookup(e));
    for (int pass = 0; pass < 2; pass++)
        for (size_t i = 0; i < encodings.size(); i++)
            EXPECT_EQ(lookup(encodings[i]), first[i]) << i;
    // The first pass found every row's own encoding.
    for (size_t i = 0; i < encodings.size(); i += 2)
        EXPECT_NE(first[i], 0) << i;
}

TEST(ObjTable, KnownRows)
{
    // Expected fields by number. An empty oid marks a row without content. Rows 379 and 676 carry
    // the same OID but keep their own names, since fetching by number does not go through the
    // encoding index.
    struct {
        int nid;
        const char *sn;
        const char *ln;
        const char *oid;
    } rows[] = {
        {0, "UNDEF", "undefined", ""},
        {1, "rsadsi", "RSA Data Security, Inc.", "1.2.840.113549"},
        {6, "rsaEncryption", "rsaEncryption", "1.2.840.113549.1.1.1"},
        {11, "X500", "directory services (X.500)", "2.5"},
        {64, "SHA1", "sha1", "1.3.14.3.2.26"},
        {181, "ISO", "iso", ""},
        {379, "ORG", "org", "1.3"},
        {408, "id-ecPublicKey", "id-ecPublicKey", "1.2.840.10045.2.1"},
        {645, "ITU-T", "itu-t", ""},
        {646, "JOINT-ISO-ITU-T", "joint-iso-itu-t", ""},
        {672, "SHA256", "sha256", "2.16.840.1.101.3.4.2.1"},
        {676, "identified-organization", "identified-organization", "1.3"},
        {911, "MGF1", "mgf1", "1.2.840.113549.1.1.8"},
        {912, "RSASSA-PSS", "rsassaPss", "1.2.840.113549.1.1.10"},
        {1087, "ED25519", "ED25519", "1.3.101.112"},
        {1503, "id-alg-unsigned", "id-alg-unsigned", "1.3.6.1.5.5.7.6.36"},
        {1457, "id-ml-dsa-44", "ML-DSA-44", "2.16.840.1.101.3.4.3.17"},
        {1454, "id-alg-ml-kem-512", "ML-KEM-512", "2.16.840.1.101.3.4.4.1"},
        {1471, "id-slh-dsa-shake-256f", "SLH-DSA-SHAKE-256f", "2.16.840.1.101.3.4.3.31"},
        {13, "CN", "commonName", "2.5.4.3"},
        {715, "secp384r1", "secp384r1", "1.3.132.0.34"},
        {415, "prime256v1", "prime256v1", "1.2.840.10045.3.1.7"},
        {1034, "X25519", "X25519", "1.3.101.110"},
        {427, "AES-256-CBC", "aes-256-cbc", "2.16.840.1.101.3.4.1.42"},
        {901, "id-aes256-GCM", "aes-256-gcm", "2.16.840.1.101.3.4.1.46"},
        {668, "RSA-SHA256", "sha256WithRSAEncryption", "1.2.840.113549.1.1.11"},
        {794, "ecdsa-with-SHA256", "ecdsa-with-SHA256", "1.2.840.10045.4.3.2"},
        {85, "subjectAltName", "X509v3 Subject Alternative Name", "2.5.29.17"},
        {129, "serverAuth", "TLS Web Server Authentication", "1.3.6.1.5.5.7.3.1"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.nid);
        EXPECT_STREQ(OBJ_nid2sn(r.nid), r.sn);
        EXPECT_STREQ(OBJ_nid2ln(r.nid), r.ln);
        EXPECT_EQ(dotted(OBJ_nid2obj(r.nid)), r.oid);
    }
    // A gap has no name either, so the result is null and not an empty string.
    EXPECT_EQ(OBJ_nid2sn(118), nullptr);
    ERR_clear_error();
}

TEST(ObjTable, TextConversions)
{
    // With 0 as second argument both names and dotted text are accepted. Comparing pointers shows
    // that the table row itself comes back, not a copy.
    EXPECT_EQ(OBJ_txt2obj("1.2.840.113549", 0), OBJ_nid2obj(1));
    EXPECT_EQ(OBJ_txt2obj("rsaEncryption", 0), OBJ_nid2obj(6));
    EXPECT_EQ(OBJ_txt2obj("sha256WithRSAEncryption", 0), OBJ_nid2obj(668));
    EXPECT_EQ(OBJ_txt2obj("foo", 0), nullptr);
    EXPECT_EQ(last_reason(), OBJ_R_UNKNOWN_OBJECT_NAME);
    // With 1 the text must be numeric, so a name that was found a moment ago now fails in the
    // number parser with a different reason.
    EXPECT_EQ(OBJ_txt2obj("rsaEncryption", 1), nullptr);
    EXPECT_EQ(last_reason(), ASN1_R_FIRST_NUM_TOO_LARGE);
    EXPECT_EQ(OBJ_txt2nid("SHA256"), 672);
    EXPECT_EQ(OBJ_txt2nid("2.16.840.1.101.3.4.2.1"), 672);
    EXPECT_EQ(OBJ_txt2nid("1.2.3.4.5.6.7"), 0);
    EXPECT_EQ(OBJ_txt2nid("not an oid"), 0);
    ERR_clear_error();

    // Uses numbers too large for 32 bits. The first two are encoded as one value, 2 * 40 +
    // 999999999999 = 1000000000079, and 4294967296 is 2^32. The text must survive the trip
    // unchanged.
    ASN1_OBJECT *big = OBJ_txt2obj("2.999999999999.4294967296.1", 1);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->nid, 0);
    EXPECT_EQ(dotted(big), "2.999999999999.4294967296.1");
    char buf[64];
    // The returned length leaves out the terminator: 1 + 12 + 10 + 1 digits and 3 dots make 27.
    EXPECT_EQ(OBJ_obj2txt(buf, sizeof(buf), big, 0), 27);  // no name: dotted
    ASN1_OBJECT *copy = OBJ_dup(big);
    // Copying an object built from text gives a separate one that compares equal, and both have to
    // be freed. Copying a table row, checked below, returns the same pointer.
    ASSERT_NE(copy, big);
    EXPECT_EQ(OBJ_cmp(copy, big), 0);
    EXPECT_EQ(copy->flags, 0x0D);
    ASN1_OBJECT_free(copy);
    ASN1_OBJECT_free(big);
    EXPECT_EQ(OBJ_dup(OBJ_nid2obj(6)), OBJ_nid2obj(6));
    // One byte for 1.2, two for 840 and three for 113549 make 6.
    EXPECT_EQ(OBJ_get_length(OBJ_nid2obj(1)), 6u);
    EXPECT_EQ(OBJ_get_length(nullptr), 0u);
    EXPECT_EQ(OBJ_get0_content(nullptr), nullptr);
    // Length is compared before content: 1.3 is the single byte 0x2b, while row 1 has six bytes
    // starting with 0x2a. Comparing bytes first would give the opposite sign.
    EXPECT_LT(OBJ_cmp(OBJ_nid2obj(379), OBJ_nid2obj(1)), 0);
}

TEST(ObjTable, CreateAndAdded)
{
    int nid = OBJ_create("1.2.3.4", "a", "b");
    ASSERT_GE(nid, OBJ_BUILTIN_COUNT);
    EXPECT_EQ(OBJ_create("1.2.3.4", "a", "b"), 0);
    EXPECT_EQ(last_reason(), OBJ_R_OID_EXISTS);
    // Exactly nid + 1, so the refused call above used up no number.
    EXPECT_EQ(OBJ_create("1.2.3.4.5", "c", nullptr), nid + 1);
    // The OID alone is enough for a refusal, even when the short name is new.
    EXPECT_EQ(OBJ_create("1.2.3.4", "other", nullptr), 0);
    EXPECT_EQ(last_reason(), OBJ_R_OID_EXISTS);
    EXPECT_EQ(OBJ_create(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(last_reason(), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    EXPECT_EQ(OBJ_create("rsaEncryption", "d", "e"), 0);
    // The OID of built-in row 1 is refused as well. The reason read next belongs to this call,
    // because the helper returns the newest one.
    EXPECT_EQ(OBJ_create("1.2.840.113549", "d", "e"), 0);
    EXPECT_EQ(last_reason(), OBJ_R_OID_EXISTS);
    int nameonly = OBJ_create(nullptr, "nameOnlyObject", "name only object");
    ASSERT_GT(nameonly, nid);

    EXPECT_EQ(OBJ_sn2nid("a"), nid);
    EXPECT_EQ(OBJ_ln2nid("b"), nid);
    EXPECT_EQ(OBJ_txt2nid("1.2.3.4"), nid);
    EXPECT_EQ(OBJ_txt2nid("a"), nid);
    EXPECT_EQ(OBJ_txt2nid("name only object"), nameonly);
    ASN1_OBJECT *o = OBJ_nid2obj(nid);
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->sn, "a");
    EXPECT_EQ(o->flags, 0);
    // Pointer equality again: text that names registered content gives the registered object, as
    // it does for built-in rows.
    EXPECT_EQ(OBJ_txt2obj("1.2.3.4", 1), o);  // decoding known content shares
    EXPECT_EQ(dotted(o), "1.2.3.4");
    char buf[16];
    // When names are allowed the long name "b" is written, not the short name "a", and its length
    // of 1 is returned.
    EXPECT_EQ(OBJ_obj2txt(buf, sizeof(buf), o, 0), 1);
    EXPECT_STREQ(buf, "b");
    EXPECT_EQ(OBJ_nid2obj(nameonly)->length, 0);
    EXPECT_EQ(OBJ_nid2obj(nameonly + 1000), nullptr);
    EXPECT_EQ(last_reason(), OBJ_R_UNKNOWN_NID);

    // Registering a numbered object again is harmless; a clash is refused.
    ASN1_OBJECT *dup = OBJ_txt2obj("1.2.3.99", 1);
    ASSERT_NE(dup, nullptr);
    // The caller picks this number itself, well above those handed out so far, so it meets none of
    // them.
    dup->nid = nameonly + 500;
    EXPECT_EQ(OBJ_add_object(dup), nameonly + 500);
    EXPECT_EQ(OBJ_add_object(dup), nameonly + 500);
    // The same content under a second number is a clash. Below, 100 is a built-in number and the
    // content is already registered under another one.
    dup->nid = nameonly + 501;
    EXPECT_EQ(OBJ_add_object(dup), 0);
    dup->nid = 100;
    EXPECT_EQ(OBJ_add_object(dup), 0);
    ASN1_OBJECT_free(dup);
    // The registration outlives the caller's object, which was renumbered to 100 and then freed,
    // so the registry does not depend on it.
    EXPECT_EQ(OBJ_txt2nid("1.2.3.99"), nameonly + 500);
    ERR_clear_error();
}

// Threads creating the same objects end with one registration each.
TEST(ObjTable, ConcurrentCreate)
{
    constexpr int kThreads = 4, kObjects = 50;
    // One result list per thread, sized before the threads start, so that each thread appends to
    // its own list without a lock.
    std::vector<std::vector<int>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // The thread index is captured by value because the loop changes it while earlier threads
        // are running.
        threads.emplace_back([t, &got] {
            for (int i = 0; i < kObjects; i++) {
                std::string oid = "1.3.9999.77." + std::to_string(i);
                std::string sn = "concurrent" + std::to_string(i);
                got[t].push_back(OBJ_create(oid.c_str(), sn.c_str(), nullptr));
                ERR_clear_error();
            }
        });
    }
    // The result lists may be read only after the joins.
    for (auto &th : threads)
        th.join();
    for (int i = 0; i < kObjects; i++) {
        std::string sn = "concurrent" + std::to_string(i);
        int nid = OBJ_sn2nid(sn.c_str());
        ASSERT_GE(nid, OBJ_BUILTIN_COUNT);
        // Of the four calls for one object, exactly one returns the number and the other three
        // return 0, so 200 calls give 50 numbers.
        int winners = 0;
        for (int t = 0; t < kThreads; t++) {
            if (got[t][(size_t)i] != 0) {
                EXPECT_EQ(got[t][(size_t)i], nid);
                winners++;
            }
        }
        EXPECT_EQ(winners, 1) << sn;
        EXPECT_EQ(OBJ_txt2nid(("1.3.9999.77." + std::to_string(i)).c_str()), nid);
    }
}

}  // namespace
