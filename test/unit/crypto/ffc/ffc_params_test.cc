// The parameter record (copy, comparison, text, parameter arrays), FIPS 186
// generation and verification (checked against the NIST CAVP validation
// answers), and the private- and public-key checks.
#include <tessarn/bio.h>
#include <tessarn/param_build.h>
#include <tessarn/params_util.h>

#include "ffc_test_util.h"
#include "internal/param_build_set.h"

namespace {

using namespace ffctest;

// Drives the finite-field parameter record through copying, text, import and export, then through
// generation, validation and key checks. Params prepares a record on construction and clears it on
// destruction, so tests may put owned numbers straight into its fields or borrow a named group's
// static ones. Generated records are validated, then damaged one field at a time to see which
// result bit comes back. run_cavp does the same kind of check on published vectors, split between
// a quick and a slow test.
struct Params {
    FFC_PARAMETERS v;
    Params() { tsrn_ffc_params_prepare(&v); }
    ~Params() { tsrn_ffc_params_clear(&v); }
};

std::string text_of(const FFC_PARAMETERS *p, int indent)
{
    BIO *bio = BIO_new(BIO_s_mem());
    EXPECT_EQ(tsrn_ffc_params_write_text(bio, p, indent), 1);
    char *data = nullptr;
    // The bytes still belong to the BIO, so they are copied by length before it is freed.
    long n = BIO_get_mem_data(bio, &data);
    std::string s(data, (size_t)n);
    BIO_free(bio);
    return s;
}

TEST(FfcParams, RecordLifecycleCopyAndCompare)
{
    Params a;
    // -1 stands for "not set" in both fields, since 0 is a value a counter or an index can have.
    EXPECT_EQ(a.v.pcounter, -1);
    EXPECT_EQ(a.v.gindex, -1);
    EXPECT_EQ(a.v.flags, 0x03u);
    // An empty record prints nothing at all, not even headings.
    EXPECT_EQ(text_of(&a.v, 0), "");

    const FFC_NAMED_GROUP *g = tsrn_ffc_named_group_by_name("ffdhe2048");
    ASSERT_TRUE(tsrn_ffc_named_group_apply(&a.v, g));
    ASSERT_TRUE(tsrn_ffc_params_put_digest(&a.v, "SHA-256", "provider=default"));
    {
        // b is cleared at the end of this block. The length check on g->p after it shows that
        // clearing a copy leaves the static number alone.
        Params b;
        ASSERT_TRUE(tsrn_ffc_params_copy_from(&b.v, &a.v));
        EXPECT_EQ(b.v.p, g->p); // static numbers are shared
        EXPECT_NE(b.v.digest, a.v.digest); // strings are the copy's own
        EXPECT_STREQ(b.v.digest, "SHA-256");
        EXPECT_TRUE(tsrn_ffc_params_equal(&a.v, &b.v, 0));
        // With q on one side only they differ unless q is ignored.
        tsrn_ffc_params_adopt_pqg(&b.v, BN_clone(g->p), nullptr, nullptr);
        // This pointer led to the group's static q, so it is dropped without a release.
        b.v.q = nullptr;
        EXPECT_FALSE(tsrn_ffc_params_equal(&a.v, &b.v, 0));
        // p is now a clone on one side and the static number on the other, so equality here is by
        // value and not by pointer.
        EXPECT_TRUE(tsrn_ffc_params_equal(&a.v, &b.v, 1));
    }
    EXPECT_EQ(BN_bit_length(g->p), 2048);

    // Seeds: the same pointer changes nothing, length 0 removes it; 17
    // bytes print as 16 and 1 without a trailing colon.
    Params s;
    s.v.p = BN_create();
    ASSERT_TRUE(BN_assign_word(s.v.p, 0x17));
    // One byte more than a printed row holds, so the line break and the missing last colon both
    // show.
    Bytes seed(17);
    for (size_t i = 0; i < seed.size(); i++)
        seed[i] = (unsigned char)i;
    ASSERT_TRUE(tsrn_ffc_params_put_seed_and_counter(&s.v, seed.data(), seed.size(), 5));
    unsigned char *stored = s.v.seed;
    // Passing the record's own buffer must not free it and then read from it. The call succeeds,
    // and the length stays 17 in spite of the 3.
    ASSERT_TRUE(tsrn_ffc_params_put_seed(&s.v, stored, 3));
    EXPECT_EQ(s.v.seed_length, 17u);
    // With indent 2 the headings start at column 2 and the seed bytes at 2 + 4 = 6. The unset
    // indexes are left out.
    EXPECT_EQ(text_of(&s.v, 2),
              "  prime P: 23 (0x17)\n"
              "  seed:\n      00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:\n      10\n"
              "  counter: 5\n");
    // The length decides here, as the pointer is not null.
    ASSERT_TRUE(tsrn_ffc_params_put_seed(&s.v, seed.data(), 0));
    EXPECT_EQ(s.v.seed, nullptr);
    EXPECT_EQ(s.v.seed_length, 0u);
}

TEST(FfcParams, ImportAndExport)
{
    char group[] = "FFDHE2048";
    TSRN_PARAM in[] = {TSRN_PARAM_construct_utf8_string("group", group, 0),
                       TSRN_PARAM_construct_end()};
    Params a;
    ASSERT_TRUE(tsrn_ffc_params_import(&a.v, in));
    // Import finds the group whatever the case of its name and borrows the static p.
    EXPECT_EQ(a.v.p, tsrn_ffc_named_group_by_uid(1126)->p);
    EXPECT_EQ(a.v.private_bits, 225);
    EXPECT_EQ(a.v.group_uid, 0);

    // Refused arrays leave the record exactly as it was.
    char sha[] = "SHA-256";
    unsigned char bytes[4] = {1, 2, 3, 4};
    int seven = 7;
    // Each array puts a valid entry before a bad one: a seed given as text, a digest given as
    // bytes, an unknown group name, a p given as text. An import that stored values as it read
    // them would leave the first entry behind.
    const std::vector<std::vector<TSRN_PARAM>> refused = {
        {TSRN_PARAM_construct_int("gindex", &seven),
         TSRN_PARAM_construct_utf8_string("seed", sha, 0), TSRN_PARAM_construct_end()},
        {TSRN_PARAM_construct_int("pcounter", &seven),
         TSRN_PARAM_construct_octet_string("digest", bytes, sizeof(bytes)),
         TSRN_PARAM_construct_end()},
        {TSRN_PARAM_construct_octet_string("seed", bytes, sizeof(bytes)),
         TSRN_PARAM_construct_utf8_string("group", sha, 0), TSRN_PARAM_construct_end()},
        {TSRN_PARAM_construct_int("hindex", &seven),
         TSRN_PARAM_construct_utf8_string("p", sha, 0), TSRN_PARAM_construct_end()},
    };
    for (const auto &arr : refused) {
        EXPECT_FALSE(tsrn_ffc_params_import(&a.v, arr.data()));
        EXPECT_EQ(a.v.gindex, -1);
        EXPECT_EQ(a.v.pcounter, -1);
        // Unlike the counter and the generator index, hindex starts at 0.
        EXPECT_EQ(a.v.hindex, 0);
        EXPECT_EQ(a.v.seed, nullptr);
        EXPECT_EQ(a.v.digest, nullptr);
        EXPECT_EQ(a.v.p, tsrn_ffc_named_group_by_uid(1126)->p);
    }

    // The digest names are copies: the caller's array may go away.
    {
        std::string d = "SHA-224", props = "fips=yes";
        TSRN_PARAM arr[] = {TSRN_PARAM_construct_utf8_string("digest", d.data(), 0),
                            TSRN_PARAM_construct_utf8_string("properties", props.data(), 0),
                            TSRN_PARAM_construct_octet_string("seed", bytes, sizeof(bytes)),
                            TSRN_PARAM_construct_int("validate-legacy", &seven),
                            TSRN_PARAM_construct_end()};
        ASSERT_TRUE(tsrn_ffc_params_import(&a.v, arr));
        // The new text is as long as the old, so it lands in the same storage. A record that had
        // kept the caller's pointers would now read X's.
        d.assign("XXXXXXX");
        props.assign("XXXXXXXX");
    }
    EXPECT_STREQ(a.v.digest, "SHA-224");
    EXPECT_STREQ(a.v.properties, "fips=yes");
    // The default flags 0x03 plus the legacy bit 0x04, which any nonzero value such as this 7
    // turns on.
    EXPECT_EQ(a.v.flags, 0x07u);

    // Export through a builder and back gives equal numbers and fields.
    a.v.group_uid = 1126;
    // Import had left group_uid at 0. It is set by hand above, and the name read back below comes
    // from the export.
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    ASSERT_TRUE(tsrn_ffc_params_export(&a.v, bld, nullptr));
    TSRN_PARAM *out = TSRN_PARAM_BLD_to_param(bld);
    // The array does not depend on the builder, which can go first. The array has its own free
    // call further down.
    TSRN_PARAM_BLD_free(bld);
    ASSERT_NE(out, nullptr);
    const char *name = nullptr;
    ASSERT_TRUE(TSRN_PARAM_get_utf8_string_ptr(TSRN_PARAM_locate(out, "group"), &name));
    EXPECT_STREQ(name, "ffdhe2048");
    int v = -1;
    ASSERT_TRUE(TSRN_PARAM_get_int(TSRN_PARAM_locate(out, "validate-legacy"), &v));
    // The 7 that was imported survives only as a flag bit, so it comes out as 1.
    EXPECT_EQ(v, 1);
    Params b;
    ASSERT_TRUE(tsrn_ffc_params_import(&b.v, out));
    EXPECT_TRUE(tsrn_ffc_params_equal(&a.v, &b.v, 0));
    EXPECT_EQ(b.v.seed_length, sizeof(bytes));
    EXPECT_STREQ(b.v.digest, "SHA-224");
    TSRN_PARAM_free(out);

    // Export into the caller's entries: only the wanted values.
    unsigned char pbuf[256];
    // Starts at a value the record does not hold, so that the -1 below proves the entry was
    // written.
    int gindex = 99;
    TSRN_PARAM req[] = {TSRN_PARAM_construct_BN("p", pbuf, sizeof(pbuf)),
                        TSRN_PARAM_construct_int("gindex", &gindex), TSRN_PARAM_construct_end()};
    // Zeroed, so every entry not set below is a null pointer and counts as not wanted.
    FFC_PARAM_ENTRIES entries = {};
    entries.p = &req[0];
    entries.gindex = &req[1];
    ASSERT_TRUE(tsrn_ffc_params_export(&a.v, nullptr, &entries));
    EXPECT_EQ(gindex, -1);
    Bn p;
    BIGNUM *pp = nullptr;
    ASSERT_TRUE(TSRN_PARAM_get_BN(&req[0], &pp));
    p.reset(pp);
    EXPECT_EQ(BN_compare(p.get(), a.v.p), 0);
}

TEST(FfcParams, PutBignumSetsOrPushes)
{
    Bn n(bn_hex("0102030405"));
    unsigned char buf[8];
    TSRN_PARAM arr[] = {TSRN_PARAM_construct_BN("n", buf, sizeof(buf)), TSRN_PARAM_construct_end()};
    // Having nowhere to put the number is no error, whether the key is absent or there is no array
    // at all.
    EXPECT_TRUE(tsrn_param_build_put_bignum(nullptr, arr, "absent", n.get()));
    EXPECT_TRUE(tsrn_param_build_put_bignum(nullptr, nullptr, "n", n.get()));
    ASSERT_TRUE(tsrn_param_build_put_bignum(nullptr, arr, "n", n.get()));
    BIGNUM *got = nullptr;
    ASSERT_TRUE(TSRN_PARAM_get_BN(&arr[0], &got));
    EXPECT_EQ(BN_compare(got, n.get()), 0);
    BN_release(got);
    unsigned char tiny[2];
    TSRN_PARAM small[] = {TSRN_PARAM_construct_BN("n", tiny, sizeof(tiny)),
                          TSRN_PARAM_construct_end()};
    // The value takes five bytes and the entry has room for two, so the call has to fail instead
    // of cutting the number short.
    EXPECT_FALSE(tsrn_param_build_put_bignum(nullptr, small, "n", n.get()));
    ERR_clear_error();
}

// ---- Generation and verification ----

TEST(FfcGenerate, Fips186_4GenerateThenVerify)
{
    Params a;
    int res = -1;
    // N = 0 leaves the size of q to the generator, which settles on 160 bits for this L.
    ASSERT_EQ(tsrn_ffc_params_generate_186_4(nullptr, &a.v, FFC_PARAM_TYPE_DSA, 1024, 0, &res,
                                             nullptr),
              1);
    EXPECT_EQ(res, 0);
    EXPECT_EQ(BN_bit_length(a.v.p), 1024);
    EXPECT_EQ(BN_bit_length(a.v.q), 160); // N = 160 with SHA1 for L = 1024
    EXPECT_EQ(a.v.seed_length, 20u);
    // g is h^((p-1)/q) mod p, and h = 1 would only give g = 1, so the search starts at 2.
    EXPECT_GE(a.v.hindex, 2);
    Mpz p(a.v.p), q(a.v.q), g(a.v.g), t;
    EXPECT_NE(mpz_probab_prime_p(p.v, 10), 0);
    EXPECT_NE(mpz_probab_prime_p(q.v, 10), 0);
    mpz_powm(t.v, g.v, q.v, p.v);
    EXPECT_EQ(mpz_cmp_ui(t.v, 1), 0);

    // Verification from seed and counter, with the result bits.
    a.v.flags = FFC_PARAM_FLAG_VALIDATE_PQ;
    EXPECT_EQ(tsrn_ffc_params_validate_186_4(nullptr, &a.v, FFC_PARAM_TYPE_DSA, &res, nullptr), 1);
    a.v.flags = FFC_PARAM_FLAG_VALIDATE_PQG;
    // The result is 2 and not 1 because g was made without an index: its order can be tested, but
    // not how it was derived. The same call gives 1 further down, once g has index 1.
    EXPECT_EQ(tsrn_ffc_params_validate_186_4(nullptr, &a.v, FFC_PARAM_TYPE_DSA, &res, nullptr), 2);
    EXPECT_EQ(tsrn_ffc_params_full_validate(nullptr, &a.v, FFC_PARAM_TYPE_DSA, &res), 2);

    const int counter = a.v.pcounter;
    // Counters run from 0 to 4L - 1, so for L = 1024 the value 4096 is the first one out of range.
    a.v.pcounter = 4 * 1024;
    EXPECT_EQ(tsrn_ffc_params_validate_186_4(nullptr, &a.v, FFC_PARAM_TYPE_DSA, &res, nullptr), 0);
    EXPECT_EQ(res, FFC_CHECK_INVALID_COUNTER);
    a.v.pcounter = counter;
    // One changed seed bit hashes to another candidate for q. That candidate is either composite
    // or a different prime, hence the two accepted results. The second XOR puts the seed back.
    a.v.seed[a.v.seed_length - 1] ^= 1;
    EXPECT_EQ(tsrn_ffc_params_validate_186_4(nullptr, &a.v, FFC_PARAM_TYPE_DSA, &res, nullptr), 0);
    EXPECT_TRUE(res == FFC_CHECK_Q_MISMATCH || res == FFC_CHECK_Q_NOT_PRIME) << res;
    a.v.seed[a.v.seed_length - 1] ^= 1;

    // A canonical generator for the same p and q, verified with its index.
    a.v.gindex = 1;
    // p and q are already in the record and gindex is now 1, so this call keeps them and derives
    // only g from the seed and the index.
    ASSERT_EQ(tsrn_ffc_params_generate_186_4(nullptr, &a.v, FFC_PARAM_TYPE_DSA, 1024, 160, &res,
                                             nullptr),
              1);
    EXPECT_EQ(a.v.pcounter, 0); // only g was made
    // Generation reset the counter to 0, and checking p against the seed needs the real one.
    a.v.pcounter = counter;
    a.v.flags = FFC_PARAM_FLAG_VALIDATE_PQG;
    EXPECT_EQ(tsrn_ffc_params_validate_186_4(nullptr, &a.v, FFC_PARAM_TYPE_DSA, &res, nullptr), 1);
    ASSERT_TRUE(BN_increase_by_word(a.v.g, 1));
    EXPECT_EQ(tsrn_ffc_params_validate_186_4(nullptr, &a.v, FFC_PARAM_TYPE_DSA, &res, nullptr), 0);
    // The wrong g may be caught by the order test or by comparison with the derived value, so
    // either bit will do.
    EXPECT_NE(res & (FFC_CHECK_G_MISMATCH | FFC_CHECK_NOT_SUITABLE_GENERATOR), 0);
}

TEST(FfcGenerate, SizeAndConsistencyRefusals)
{
    // The digest can change the answer: 2048/2047 is reported as a bad q when no digest is set and
    // as a bad pair with SHA-256. The last row shows that DH refuses 3072/256.
    const struct {
        int type;
        size_t L, N;
        const char *digest;
        int res;
    } cases[] = {
        {FFC_PARAM_TYPE_DSA, 2048, 192, nullptr, FFC_CHECK_INVALID_Q_VALUE},
        {FFC_PARAM_TYPE_DH, 2048, 2047, nullptr, FFC_CHECK_INVALID_Q_VALUE},
        {FFC_PARAM_TYPE_DH, 2048, 2047, "SHA-256", FFC_CHECK_BAD_LN_PAIR},
        {FFC_PARAM_TYPE_DSA, 1024, 128, "SHA-256", FFC_CHECK_BAD_LN_PAIR},
        {FFC_PARAM_TYPE_DSA, 4096, 520, "SHA-256", FFC_CHECK_BAD_LN_PAIR},
        {FFC_PARAM_TYPE_DH, 3072, 256, nullptr, FFC_CHECK_BAD_LN_PAIR},
    };
    for (const auto &c : cases) {
        Params a;
        if (c.digest != nullptr) {
            ASSERT_TRUE(tsrn_ffc_params_put_digest(&a.v, c.digest, nullptr));
        }
        int res = 0;
        ERR_clear_error();
        EXPECT_EQ(tsrn_ffc_params_generate_186_4(nullptr, &a.v, c.type, c.L, c.N, &res, nullptr),
                  0);
        EXPECT_EQ(res, c.res) << c.L << "/" << c.N;
        // A refused size leaves the record empty.
        EXPECT_EQ(a.v.p, nullptr);
    }
    ERR_clear_error();
    // Only p given: inconsistent.
    Params a;
    // The record owns this number and releases it when the test ends.
    a.v.p = bn_hex("FFFF");
    int res = 0;
    EXPECT_EQ(tsrn_ffc_params_generate_186_4(nullptr, &a.v, FFC_PARAM_TYPE_DSA, 1024, 160, &res,
                                             nullptr),
              0);
    EXPECT_EQ(res, FFC_CHECK_INVALID_PQ);
    // FIPS 186-2 below 512 bits.
    Params b;
    EXPECT_EQ(tsrn_ffc_params_generate_186_2(nullptr, &b.v, FFC_PARAM_TYPE_DSA, 500, 160, &res,
                                             nullptr),
              0);
    EXPECT_EQ(res, FFC_CHECK_BAD_LN_PAIR);
}

TEST(FfcGenerate, Fips186_2GenerateThenVerify)
{
    Params a;
    int res = -1;
    ASSERT_EQ(tsrn_ffc_params_generate_186_2(nullptr, &a.v, FFC_PARAM_TYPE_DSA, 1000, 160, &res,
                                             nullptr),
              1);
    // 1000 / 64 is 15.6, so the size becomes 16 * 64 = 1024.
    EXPECT_EQ(BN_bit_length(a.v.p), 1024); // rounded up to a multiple of 64
    EXPECT_EQ(a.v.flags & FFC_PARAM_FLAG_VALIDATE_LEGACY, FFC_PARAM_FLAG_VALIDATE_LEGACY);
    // Added with |= so that the legacy mark set by the generator stays in place.
    a.v.flags |= FFC_PARAM_FLAG_VALIDATE_PQG;
    EXPECT_EQ(tsrn_ffc_params_full_validate(nullptr, &a.v, FFC_PARAM_TYPE_DSA, &res), 2);

    // Verification compares q and never searches with fresh seeds: a
    // record whose q is not the seed's, or whose seed gives no p at the
    // counter, fails at once.
    Params b;
    ASSERT_TRUE(tsrn_ffc_params_copy_from(&b.v, &a.v));
    Mpz q(b.v.q);
    // The next prime is used so that a primality test cannot reject it. Only the comparison with
    // the seed's q can, which is why one exact result is expected.
    mpz_nextprime(q.v, q.v);
    // The copy has its own q here, which must be released before the pointer is replaced.
    BN_release(b.v.q);
    b.v.q = q.to_bn();
    EXPECT_EQ(tsrn_ffc_params_full_validate(nullptr, &b.v, FFC_PARAM_TYPE_DSA, &res), 0);
    EXPECT_EQ(res, FFC_CHECK_Q_MISMATCH);
    Params c;
    ASSERT_TRUE(tsrn_ffc_params_copy_from(&c.v, &a.v));
    c.v.pcounter = c.v.pcounter > 0 ? c.v.pcounter - 1 : 0;
    EXPECT_EQ(tsrn_ffc_params_full_validate(nullptr, &c.v, FFC_PARAM_TYPE_DSA, &res), 0);
    EXPECT_NE(res & (FFC_CHECK_P_NOT_PRIME | FFC_CHECK_COUNTER_MISMATCH), 0);
    for (size_t i = 0; i < 4; i++) {
        // A fresh copy for each pass, so exactly one seed bit differs from the generated record.
        Params d;
        ASSERT_TRUE(tsrn_ffc_params_copy_from(&d.v, &a.v));
        d.v.seed[i] ^= 0x40;
        EXPECT_EQ(tsrn_ffc_params_full_validate(nullptr, &d.v, FFC_PARAM_TYPE_DSA, &res), 0);
        EXPECT_NE(res & (FFC_CHECK_Q_NOT_PRIME | FFC_CHECK_Q_MISMATCH), 0);
    }
}

TEST(FfcGenerate, FullValidationWithoutSeed)
{
    const FFC_NAMED_GROUP *g = tsrn_ffc_named_group_by_name("dh_2048_256");
    Params a;
    // Clones, because q is changed below and the group's numbers are static. With no seed in the
    // record, p and q cannot be derived again and are tested as plain numbers.
    a.v.p = BN_clone(g->p);
    a.v.q = BN_clone(g->q);
    a.v.g = BN_clone(g->g);
    int res = 0;
    EXPECT_EQ(tsrn_ffc_params_full_validate(nullptr, &a.v, FFC_PARAM_TYPE_DH, &res), 1);
    // A composite q of the right size (its g test fails first).
    ASSERT_TRUE(BN_increase_by_word(a.v.q, 2));
    ERR_clear_error();
    EXPECT_EQ(tsrn_ffc_params_full_validate(nullptr, &a.v, FFC_PARAM_TYPE_DH, &res), 0);
    // g still has the old order q, so g^(q+2) = g^2, which is not 1.
    EXPECT_EQ(last_reason(), DH_R_NOT_SUITABLE_GENERATOR);
}

// FIPS 186-4 verification against the NIST answers: p and q from their
// seed and counter (A.1.1.3), and the canonical generator (A.2.4).
void run_cavp(bool large)
{
    // Counts the records that were really run. Without the final check, an unreadable file or a
    // filter that drops everything would pass.
    int checked = 0;
    std::map<std::string, int> per_mod;
    for (const Record &r : read_records("cavp/dsa/PQGVer.rsp")) {
        if (r.count("Result") == 0)
            continue;
        // Two kinds of record are used: p and q with their seed and counter but no G, and
        // generators that carry an index. Others are skipped.
        const bool pq = r.count("c") != 0 && r.count("Seed") != 0 && r.count("G") == 0;
        const bool canon = r.count("index") != 0;
        if (!pq && !canon)
            continue;
        Params a;
        a.v.p = bn_hex(r.at("P"));
        a.v.q = bn_hex(r.at("Q"));
        const size_t L = (size_t)BN_bit_length(a.v.p);
        // Re-deriving p walks up to c candidates: the 1024-bit ones of that
        // kind always run; of the larger ones the slow run takes the first
        // two of each size and digest whose counter is below 600.
        if (((pq && L > 1024) || L > 2048) != large)
            continue;
        // The counter test comes first, and || stops there, so a record dropped for its counter
        // does not use up one of the two places of its section and size.
        if (large && ((pq && std::stoi(r.at("c")) >= 600) ||
                      ++per_mod[r.at("section") + r.at("mod")] > 2))
            continue;
        // "[mod = L=1024, N=160, SHA-1]" names the digest last.
        const std::string &mod = r.at("mod");
        // In the example the last space is at 21 and the size is 28, so 28 - 21 - 2 = 5 characters
        // are taken from 22: "SHA-1", without the bracket.
        const std::string digest = mod.substr(mod.rfind(' ') + 1, mod.size() - mod.rfind(' ') - 2);
        ASSERT_TRUE(tsrn_ffc_params_put_digest(&a.v, digest.c_str(), nullptr));
        Bytes seed = unhex(pq ? r.at("Seed") : r.at("domain_parameter_seed"));
        ASSERT_TRUE(tsrn_ffc_params_put_seed(&a.v, seed.data(), seed.size()));
        if (pq) {
            a.v.pcounter = std::stoi(r.at("c"));
            a.v.flags = FFC_PARAM_FLAG_VALIDATE_PQ;
        } else {
            a.v.g = bn_hex(r.at("G"));
            // The index is written in hex, so "10" would mean 16.
            a.v.gindex = std::stoi(r.at("index"), nullptr, 16);
            a.v.flags = FFC_PARAM_FLAG_VALIDATE_G;
        }
        int res = 0;
        // Any nonzero status counts as accepted below, because validation can return 1 or 2.
        const int st = tsrn_ffc_params_run_186_4(nullptr, &a.v, FFC_PARAM_MODE_VERIFY,
                                                 FFC_PARAM_TYPE_DSA, L,
                                                 (size_t)BN_bit_length(a.v.q), &res, nullptr);
        const bool expect = r.at("Result")[0] == 'P';
        EXPECT_EQ(st != 0, expect) << r.at("Result") << " " << digest << " L=" << L;
        checked++;
        // Records that are meant to fail leave errors in the queue, which must not reach the next
        // one.
        ERR_clear_error();
    }
    EXPECT_GT(checked, 0);
}

TEST(FfcGenerate, CavpValidation)
{
    // Covers p and q of 1024 bits, and generators for p up to 2048 bits.
    run_cavp(false);
}

TEST(FfcGenerate, SLOW_CavpValidationLarge)
{
    // Covers p and q above 1024 bits and generators above 2048, with the limits on count and
    // counter.
    run_cavp(true);
}

// ---- Private keys and key checks ----

TEST(FfcKeys, PrivateKeyGenerationBounds)
{
    BN_CTX *ctx = BN_CTX_create();
    Params a;
    // Only q is set, as key generation here works from the bound alone and p stays null.
    a.v.q = bn_hex(std::string(40, 'F')); // 160-bit bound
    Bn x(BN_create());
    EXPECT_FALSE(tsrn_ffc_make_private_key(ctx, &a.v, 0, 112, x.get())); // N = 224 > 160
    EXPECT_FALSE(tsrn_ffc_make_private_key(ctx, &a.v, 0, 0, x.get()));
    EXPECT_FALSE(tsrn_ffc_make_private_key(ctx, &a.v, 150, 80, x.get())); // N < 2s
    for (int i = 0; i < 32; i++) {
        // N = 160 is exactly twice the strength of 80 and equals the length of q, so it meets both
        // limits with nothing to spare.
        ASSERT_TRUE(tsrn_ffc_make_private_key(ctx, &a.v, 160, 80, x.get()));
        EXPECT_GT(BN_bit_length(x.get()), 0);
        EXPECT_LT(BN_compare(x.get(), a.v.q), 0);
        ASSERT_TRUE(tsrn_ffc_make_private_key(ctx, &a.v, 161 - 1, 80, x.get()));
    }
    a.v.private_bits = 170;
    // With N = 0 the length comes from the record's private_bits.
    EXPECT_FALSE(tsrn_ffc_make_private_key(ctx, &a.v, 0, 80, x.get())); // 170 > bits(q)
    BN_CTX_release(ctx);
}

TEST(FfcKeys, RangeAndPublicChecks)
{
    const FFC_NAMED_GROUP *g = tsrn_ffc_named_group_by_name("ffdhe2048");
    Params a;
    tsrn_ffc_named_group_apply(&a.v, g);
    Bn pm1(BN_clone(g->p)), pm2(BN_clone(g->p)), one(bn_hex("1")), four(bn_hex("4")),
        zero(bn_hex("0"));
    BN_decrease_by_word(pm1.get(), 1);
    BN_decrease_by_word(pm2.get(), 2);
    int res = -1;
    // Valid private keys run from 1 to q - 1, so q itself is the smallest one that is too large.
    EXPECT_FALSE(tsrn_ffc_private_in_range(g->q, g->q, &res));
    EXPECT_EQ(res, FFC_ERROR_PRIVKEY_TOO_LARGE);
    EXPECT_FALSE(tsrn_ffc_private_in_range(g->q, zero.get(), &res));
    EXPECT_EQ(res, FFC_ERROR_PRIVKEY_TOO_SMALL);
    EXPECT_FALSE(tsrn_ffc_private_in_range(g->q, nullptr, &res));
    EXPECT_EQ(res, FFC_ERROR_PASSED_NULL_PARAM);
    EXPECT_TRUE(tsrn_ffc_private_in_range(g->q, one.get(), &res));

    // Public keys from 2 to p - 2 pass the quick check. The full check also wants y^q = 1 mod p.
    // With p = 23 and q = 11, 4^11 = 1 but 21^11 = 22, so p - 2 fails only the full one.
    const struct {
        const BIGNUM *y;
        int quick, full;
    } cases[] = {{one.get(), FFC_ERROR_PUBKEY_TOO_SMALL, FFC_ERROR_PUBKEY_TOO_SMALL},
                 {pm1.get(), FFC_ERROR_PUBKEY_TOO_LARGE, FFC_ERROR_PUBKEY_TOO_LARGE},
                 {pm2.get(), 0, FFC_ERROR_PUBKEY_INVALID},
                 {four.get(), 0, 0}};
    for (const auto &c : cases) {
        // The return value says that the check ran. The verdict on the key is in res, so both have
        // to be looked at.
        EXPECT_TRUE(tsrn_ffc_public_quick_check(&a.v, c.y, &res));
        EXPECT_EQ(res, c.quick);
        EXPECT_TRUE(tsrn_ffc_public_full_check(&a.v, c.y, &res));
        EXPECT_EQ(res, c.full);
    }
    // Without q only the range is checked; without p the input is missing.
    a.v.q = nullptr;
    // The p - 2 refused above now passes, since there is no q to raise it to.
    EXPECT_TRUE(tsrn_ffc_public_full_check(&a.v, pm2.get(), &res));
    EXPECT_EQ(res, 0);
    Params empty;
    // A missing p still returns true and is reported only through res.
    EXPECT_TRUE(tsrn_ffc_public_full_check(&empty.v, four.get(), &res));
    EXPECT_EQ(res, FFC_ERROR_PASSED_NULL_PARAM);
}

}  // namespace
