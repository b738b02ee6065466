// The "RSA" and "RSA-PSS" key managers: generation checked with GMP,
// selection-driven import and export, the PSS restriction, the generation
// settings' checks, load by reference, adoption, Wycheproof keys and
// signatures made here verified by Botan 2 and libgcrypt.
#include <botan/bigint.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#include <gcrypt.h>

#include <fstream>
#include <vector>
#include <nlohmann/json.hpp>

#include "../../crypto/rsa/rsa_test_util.h"
#include "keymgmt_test_util.h"
#include "tessarn/objects.h"
#include "tessarn/sha.h"
#include "wycheproof_rsa.h"

namespace {

using namespace kmtest;
using rsatest::Mpz;

// Factors, exponents and coefficients as exported, in order.
std::vector<std::string> numbered(const Exported &e, const char *prefix)
{
    // The scan stops at the first number that has no entry, so a gap hides whatever follows it and
    // the size checks in check_rsa_with_gmp then fail. For a two-prime key, "rsa-factor" yields
    // entries 1 and 2, and the missing third one ends the loop.
    std::vector<std::string> out;
    for (int i = 1; i <= 10; i++) {
        auto it = e.find(prefix + std::to_string(i));
        if (it == e.end())
            break;
        out.push_back(it->second);
    }
    return out;
}

// Checks an exported private key with GMP: n is the product of the primes,
// each prime is probably prime, e·d ≡ 1 mod λ(n), the CRT exponents are
// d mod (r − 1) and the coefficients are the inverses of the running
// products.
void check_rsa_with_gmp(const Exported &e, int bits, size_t nprimes)
{
    const std::vector<std::string> f = numbered(e, "rsa-factor");
    const std::vector<std::string> x = numbered(e, "rsa-exponent");
    const std::vector<std::string> c = numbered(e, "rsa-coefficient");
    // There is one coefficient fewer than primes, because the first prime has none. These fatal
    // checks keep the indexing below in range, but they return only from this helper; the calling
    // test goes on.
    ASSERT_EQ(f.size(), nprimes);
    ASSERT_EQ(x.size(), nprimes);
    ASSERT_EQ(c.size(), nprimes - 1);
    Mpz n(e.at("n")), pe(e.at("e")), d(e.at("d")), prod, lam, t, r1;
    EXPECT_EQ((int)mpz_sizeinbase(n.v, 2), bits);
    // Both accumulators start at 1, the neutral value for a product and for a least common
    // multiple.
    mpz_set_ui(prod.v, 1);
    mpz_set_ui(lam.v, 1);
    for (size_t i = 0; i < nprimes; i++) {
        Mpz r(f[i]), xi(x[i]);
        // GMP answers 0 for a composite, 1 for a probable prime and 2 for a proven one, so a
        // result above 0 is a pass.
        EXPECT_GT(mpz_probab_prime_p(r.v, 30), 0) << "factor " << i + 1;
        mpz_sub_ui(r1.v, r.v, 1);
        mpz_mod(t.v, d.v, r1.v);
        EXPECT_EQ(mpz_cmp(t.v, xi.v), 0) << "exponent " << i + 1;
        if (i > 0) {
            // q^-1 mod p for the second prime, the inverse of the product of
            // the earlier primes modulo each further one.
            Mpz ci(c[i - 1]), p1(f[0]);
            // The second prime is the odd case: its coefficient is an inverse modulo the first
            // prime, not modulo itself. With primes 11, 7 and 13, the first coefficient is 8,
            // since 8·7 = 56 ≡ 1 mod 11, and the second is 12, since 12·77 = 924 ≡ 1 mod 13.
            mpz_mul(t.v, ci.v, i == 1 ? r.v : prod.v);
            mpz_mod(t.v, t.v, i == 1 ? p1.v : r.v);
            EXPECT_EQ(mpz_cmp_ui(t.v, 1), 0) << "coefficient " << i;
        }
        // The product may grow only after the coefficient check, which needs the product of the
        // earlier primes without the current one.
        mpz_mul(prod.v, prod.v, r.v);
        mpz_lcm(lam.v, lam.v, r1.v);
    }
    EXPECT_EQ(mpz_cmp(prod.v, n.v), 0);
    // Testing against λ(n) accepts a d reduced modulo λ(n) or modulo φ(n), as λ(n) divides φ(n).
    // For primes 11 and 7, λ is 30: with e = 7, both d = 13 (91 ≡ 1) and d = 43 (301 ≡ 1) pass.
    mpz_mul(t.v, pe.v, d.v);
    mpz_mod(t.v, t.v, lam.v);
    EXPECT_EQ(mpz_cmp_ui(t.v, 1), 0);
}

class RsaKeymgmt : public KeymgmtTest {
  protected:
    // A key of this type imported from parts made by GMP.
    EVP_PKEY *import_parts(const char *type, const rsatest::KeyParts &k, int selection)
    {
        // All eight two-prime values are offered whatever the selection is; the selection alone
        // decides what the import takes from them.
        Params p;
        p.bn("n", k.n).bn("e", k.e).bn("d", k.d).bn("rsa-factor1", k.p).bn("rsa-factor2", k.q);
        p.bn("rsa-exponent1", k.dp).bn("rsa-exponent2", k.dq).bn("rsa-coefficient1", k.qinv);
        ParamsPtr arr = p.build();
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, type, nullptr);
        // The result starts as null so that an import which creates nothing returns null. The
        // caller owns a returned key, which outlives the context freed here.
        EVP_PKEY *pkey = nullptr;
        EXPECT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
        EXPECT_EQ(EVP_PKEY_fromdata(ctx, &pkey, selection, arr.get()), 1);
        EVP_PKEY_CTX_free(ctx);
        return pkey;
    }
};

// Each key is made through the high-level API, exported in full and then judged by GMP, so the
// arithmetic is checked independently of the library that produced it.
TEST_F(RsaKeymgmt, GeneratedKeysPassGmpChecks)
{
    struct Case {
        const char *type;
        unsigned bits, primes, rsa_a, rsa_b;
    } cases[] = {
        {"RSA", 2048, 2, 0, 0},  // FIPS 186-5 path, default settings
        {"RSA", 2048, 2, 3, 5},  // with the residues of p and q modulo 8
        {"RSA", 1024, 3, 0, 0},  // classic multi-prime path
        {"RSA-PSS", 2048, 2, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.bits) + "/" +
                     std::to_string(c.primes));
        Params p;
        // Rows without residues still send "rsa-a" and "rsa-b" as 0, which the generator has to
        // accept as not set.
        p.u("bits", c.bits).u("primes", c.primes).u("rsa-a", c.rsa_a).u("rsa-b", c.rsa_b);
        ParamsPtr arr = p.build();
        EVP_PKEY *pkey = keygen(c.type, arr.get());
        ASSERT_NE(pkey, nullptr);
        const Exported e = export_pkey(pkey, TSRN_KEYMGMT_SELECT_ALL);
        check_rsa_with_gmp(e, (int)c.bits, c.primes);
        // No row sets a public exponent, so this pins the default, 65537. The text comparison also
        // fixes the exported form: whole bytes, with the leading zero digit.
        EXPECT_EQ(e.at("e"), "010001");
        if (c.rsa_a != 0) {
            Mpz f1(e.at("rsa-factor1")), f2(e.at("rsa-factor2"));
            const unsigned r1 = (unsigned)mpz_fdiv_ui(f1.v, 8), r2 = (unsigned)mpz_fdiv_ui(f2.v, 8);
            // The key may hold its two primes in either order, so the residues are compared as a
            // sorted pair. For settings 3 and 5, factors with residues 5 and 3 pass, while 3 and 3
            // fail.
            EXPECT_EQ(std::min(r1, r2), std::min(c.rsa_a, c.rsa_b));
            EXPECT_EQ(std::max(r1, r2), std::max(c.rsa_a, c.rsa_b));
        }
        EXPECT_TRUE(EVP_PKEY_is_a(pkey, c.type));
        EXPECT_EQ(EVP_PKEY_get_bits(pkey), (int)c.bits);
        EVP_PKEY_free(pkey);
    }
}

// What export hands over and what an import of the full array leaves in a
// fresh key, per selection.
TEST_F(RsaKeymgmt, SelectionTable)
{
    const rsatest::KeyParts k = rsatest::gmp_key(2048, 2, 7);
    EVP_PKEY *full = import_parts("RSA", k, TSRN_KEYMGMT_SELECT_ALL);
    ASSERT_NE(full, nullptr);
    EVP_KEYMGMT *km = fetch("RSA");
    // This pointer is borrowed from full and is not freed on its own, so full has to stay alive
    // until the last row has used it.
    void *kd = keydata(full);
    ExportCapture all;
    ASSERT_EQ(evp_keymgmt_export_data(km, kd, TSRN_KEYMGMT_SELECT_ALL, capture_cb, &all), 1);
    EXPECT_EQ(mpz_cmp(Mpz(all.values.at("n")).v, Mpz(k.n).v), 0);
    EXPECT_EQ(mpz_cmp(Mpz(all.values.at("d")).v, Mpz(k.d).v), 0);
    Params p;
    // The complete export becomes the input of every import below. Each row therefore sees the
    // same array, and differences in the result come from the selection only.
    for (const auto &kv : all.values)
        p.bn(kv.first.c_str(), kv.second);
    ParamsPtr arr = p.build();

    // The names are listed in sorted order because the comparison below is between whole vectors,
    // where position matters.
    const std::vector<std::string> pub = {"e", "n"};
    const std::vector<std::string> priv = {
        "d",           "e",          "n", "rsa-coefficient1", "rsa-exponent1", "rsa-exponent2",
        "rsa-factor1", "rsa-factor2"};
    // Bit 0x01 is the private half, 0x02 the public half and 0x80 the other parameters; 0x04
    // selects nothing this type has. A private selection brings the public numbers along. One
    // known bit is enough for success, so 0x84 works while 0x04 and 0x00 fail. Asking whether a
    // key has nothing in particular is still answered with 1.
    struct Case {
        int selection;
        int export_ok;
        std::vector<std::string> exported;
        int import_ok;
        int has_after_import;  // has(selection) on the imported key
    } cases[] = {
        {0x01, 1, priv, 1, 1}, {0x02, 1, pub, 1, 1}, {0x03, 1, priv, 1, 1}, {0x80, 1, {}, 1, 1},
        {0x84, 1, {}, 1, 1},   {0x04, 0, {}, 0, 1},  {0x87, 1, priv, 1, 1}, {0x00, 0, {}, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("selection " + std::to_string(c.selection));
        ExportCapture got;
        EXPECT_EQ(evp_keymgmt_export_data(km, kd, c.selection, capture_cb, &got), c.export_ok);
        // The callback runs exactly once on success, even when there is nothing to hand over as
        // with 0x80 on this unrestricted key, and not at all on failure.
        EXPECT_EQ(got.calls, c.export_ok);
        EXPECT_EQ(keys_of(got.values), c.exported);
        // 0x83 is the union of the bits this type knows. With none of them set there is no type
        // list; 0x84 & 0x83 leaves 0x80, so that row does get one. Only a lower bound on its
        // length is checked, as the list may name more than this key holds.
        if ((c.selection & 0x83) == 0)
            EXPECT_EQ(km->export_types(c.selection), nullptr);
        else
            EXPECT_GE(keys_of(km->export_types(c.selection)).size(), c.exported.size());
        // Every row imports into a new key, so values from an earlier row cannot make a later
        // check pass.
        void *fresh = evp_keymgmt_new_data(km, nullptr);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(evp_keymgmt_has(km, fresh, 0x04), 1);  // nothing of the type selected
        EXPECT_EQ(evp_keymgmt_import_data(km, fresh, c.selection, arr.get()), c.import_ok);
        EXPECT_EQ(evp_keymgmt_has(km, fresh, c.selection), c.has_after_import);
        // Matching and validation need key numbers, which are absent after a failed import or
        // after one of the other parameters alone.
        if (c.import_ok && (c.selection & 0x03) != 0) {
            EXPECT_EQ(evp_keymgmt_match(km, kd, fresh, c.selection), 1);
            EXPECT_EQ(evp_keymgmt_validate(km, fresh, c.selection, 0), 1);
            // A private import holds d; a public one does not.
            EXPECT_EQ(evp_keymgmt_has(km, fresh, 0x01), (c.selection & 0x01) != 0 ? 1 : 0);
        }
        evp_keymgmt_free_data(km, fresh);
    }
    EVP_PKEY_free(full);
}

// The generation settings are checked before they are stored: a refused
// "rsa-b" leaves the earlier value in place, and generation uses it.
TEST_F(RsaKeymgmt, GenerationSettings)
{
    EVP_KEYMGMT *rsa = fetch("RSA"), *pss = fetch("RSA-PSS");
    // Generation needs a key half in the selection, so 0x04 and 0x80 on their own are refused
    // here; the contexts below use 0x03.
    EXPECT_EQ(evp_keymgmt_gen_init(rsa, 0x04, nullptr), nullptr);
    EXPECT_EQ(evp_keymgmt_gen_init(pss, 0x80, nullptr), nullptr);
    // A positive reason is compared with the queued error. Both 0 and -1 skip that comparison; -1
    // marks refusals whose exact reason is left open. The rows put the lower size limit at 512
    // bits, and refuse residues that are even (2) or above 7 (9), while 0 clears the setting.
    struct Case {
        bool pss;
        const char *key;
        unsigned value;
        const char *text;  // UTF-8 value when set
        int ok;
        int reason;
    } cases[] = {
        {false, "bits", 511, nullptr, 0, PROV_R_KEY_SIZE_TOO_SMALL},
        {false, "bits", 512, nullptr, 1, 0},
        {false, "rsa-a", 2, nullptr, 0, PROV_R_INVALID_DATA},
        {false, "rsa-b", 9, nullptr, 0, PROV_R_INVALID_DATA},
        {false, "rsa-a", 7, nullptr, 1, 0},
        {false, "rsa-b", 1, nullptr, 1, 0},
        {false, "rsa-a", 0, nullptr, 1, 0},
        {false, "mgf", 0, "SHA1", 1, 0},  // an RSA context ignores the PSS keys
        {true, "mgf", 0, "mgf1", 1, 0},
        {true, "mgf", 0, "SHA1", 0, -1},
        {true, "digest", 0, "NO-SUCH-DIGEST", 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.pss ? " (PSS)" : ""));
        void *g = evp_keymgmt_gen_init(c.pss ? pss : rsa, 0x03, nullptr);
        ASSERT_NE(g, nullptr);
        Params p;
        if (c.text != nullptr)
            p.str(c.key, c.text);
        else
            p.u(c.key, c.value);
        ParamsPtr arr = p.build();
        // The queue is emptied first so that take_error reports what this call raised and not a
        // leftover from an earlier row.
        ERR_clear_error();
        EXPECT_EQ(evp_keymgmt_gen_set_params(c.pss ? pss : rsa, g, arr.get()), c.ok);
        const LastError e = take_error();
        if (c.reason > 0) {
            EXPECT_EQ(e.lib, ERR_LIB_PROV);
            EXPECT_EQ(e.reason, c.reason);
        }
        evp_keymgmt_gen_cleanup(c.pss ? pss : rsa, g);
    }

    // A repeated known key names itself; gen_init with it fails.
    Params rep;
    // Neither 1024 nor 2048 wins here: a known key given twice makes the whole array invalid.
    rep.u("bits", 1024).u("bits", 2048);
    ParamsPtr reparr = rep.build();
    EXPECT_EQ(evp_keymgmt_gen_init(rsa, 0x03, reparr.get()), nullptr);
    const LastError e = take_error();
    EXPECT_EQ(e.reason, PROV_R_REPEATED_PARAMETER);
    EXPECT_EQ(e.data, "param bits is repeated");

    Params good, bad;
    good.u("bits", 2048).u("rsa-b", 3);  // residues apply on the FIPS 186-5 path
    bad.u("rsa-b", 9);
    ParamsPtr goodarr = good.build(), badarr = bad.build();
    void *g = evp_keymgmt_gen_init(rsa, 0x03, goodarr.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(evp_keymgmt_gen_set_params(rsa, g, badarr.get()), 0);
    // The refused setting has queued an error, which is dropped before generation starts from the
    // settings that were kept.
    ERR_clear_error();
    RSA *key = static_cast<RSA *>(evp_keymgmt_gen(rsa, g, nullptr, nullptr));
    ASSERT_NE(key, nullptr);
    const BIGNUM *p = nullptr, *q = nullptr;
    // The two factors are borrowed from key, so their digits are copied out before the key is
    // freed.
    RSA_peek_factors(key, &p, &q);
    Mpz mp(bn_hex(p)), mq(bn_hex(q));
    // Either factor may carry the residue, since the primes can change places in the finished key.
    EXPECT_TRUE(mpz_fdiv_ui(mp.v, 8) == 3 || mpz_fdiv_ui(mq.v, 8) == 3);
    evp_keymgmt_free_data(rsa, key);
    evp_keymgmt_gen_cleanup(rsa, g);
}

// The argument points to two ints: the first counts the calls, the second is the value to return.
// Only the presence of both parameters and their readability as int are checked, not the numbers
// they report.
int count_progress(const TSRN_PARAM params[], void *arg)
{
    int potential = -1, iteration = -1;
    const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, "potential");
    const TSRN_PARAM *i = TSRN_PARAM_locate_const(params, "iteration");
    EXPECT_TRUE(p != nullptr && TSRN_PARAM_get_int(p, &potential));
    EXPECT_TRUE(i != nullptr && TSRN_PARAM_get_int(i, &iteration));
    auto *count = static_cast<int *>(arg);
    ++*count;
    return count[1];  // the answer the test wants
}

// The same generation runs twice, once with a callback that lets it continue and once with one
// that stops it at the first report.
TEST_F(RsaKeymgmt, ProgressReportsAndStops)
{
    EVP_KEYMGMT *km = fetch("RSA");
    for (int answer : {1, 0}) {
        SCOPED_TRACE(answer);
        Params p;
        p.u("bits", 1024);
        ParamsPtr arr = p.build();
        void *g = evp_keymgmt_gen_init(km, 0x03, arr.get());
        ASSERT_NE(g, nullptr);
        int state[2] = {0, answer};
        void *key = evp_keymgmt_gen(km, g, count_progress, state);
        EXPECT_GT(state[0], 0);
        if (answer == 1) {
            EXPECT_NE(key, nullptr);
        } else {
            EXPECT_EQ(key, nullptr);
            EXPECT_EQ(state[0], 1);  // the first 0 stops the search
        }
        evp_keymgmt_free_data(km, key);
        evp_keymgmt_gen_cleanup(km, g);
        // A stopped generation may leave errors queued; they are cleared so that nothing carries
        // over into later checks.
        ERR_clear_error();
    }
}

TEST_F(RsaKeymgmt, PssRestriction)
{
    Params p;
    // Setting just the salt length is enough to make the key restricted. The remaining fields take
    // their defaults, which the record checks below spell out: SHA-1, MGF1 with SHA-1 and trailer
    // field 1.
    p.u("bits", 1024).i("saltlen", 32);
    ParamsPtr arr = p.build();
    EVP_PKEY *restricted = keygen("RSA-PSS", arr.get());
    ASSERT_NE(restricted, nullptr);
    EXPECT_EQ(export_pkey(restricted, 0x80), (Exported{{"saltlen", "32"}}));
    // The "unset" text is a marker. A restricted key answers "mandatory-digest" and leaves the
    // "default-digest" buffer untouched, yet the call as a whole still succeeds.
    char mandatory[32] = "", deflt[32] = "unset";
    TSRN_PARAM q[] = {
        TSRN_PARAM_construct_utf8_string("mandatory-digest", mandatory, sizeof(mandatory)),
        TSRN_PARAM_construct_utf8_string("default-digest", deflt, sizeof(deflt)),
        TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_PKEY_get_params(restricted, q), 1);
    EXPECT_STREQ(mandatory, "SHA1");
    EXPECT_STREQ(deflt, "unset");
    const RSA_PSS_RESTRICTION *rec =
        tsrn_rsa_pss_restriction_of_key(static_cast<RSA *>(keydata(restricted)));
    EXPECT_EQ(rec->hash_nid, TSRN_NID_SHA1);
    EXPECT_EQ(rec->mgf_nid, TSRN_NID_MGF1);
    EXPECT_EQ(rec->mgf1_hash_nid, TSRN_NID_SHA1);
    EXPECT_EQ(rec->salt_len, 32);
    EXPECT_EQ(rec->trailer_field, 1);

    // Other parameters only: the restriction is replaced, the numbers stay.
    EVP_KEYMGMT *pss = fetch("RSA-PSS"), *rsa = fetch("RSA");
    Params r;
    r.str("digest", "SHA2-256");
    ParamsPtr rarr = r.build();
    void *kd = keydata(restricted);
    EXPECT_EQ(evp_keymgmt_import_data(pss, kd, 0x80, rarr.get()), 1);
    ExportCapture c;
    EXPECT_EQ(evp_keymgmt_export_data(pss, kd, 0x80, capture_cb, &c), 1);
    // Replacement is complete, not a merge: the earlier salt length 32 is gone and the default 20
    // is back. The salt length is exported even at its default, whereas the default digest was
    // left out of the first export.
    EXPECT_EQ(c.values, (Exported{{"digest", "SHA2-256"}, {"saltlen", "20"}}));
    EXPECT_EQ(evp_keymgmt_has(pss, kd, 0x03), 1);

    // An RSA key never takes a restriction.
    void *plain = evp_keymgmt_new_data(rsa, nullptr);
    // The import succeeds because the unknown key is ignored rather than refused, so the stored
    // restriction has to be checked separately.
    EXPECT_EQ(evp_keymgmt_import_data(rsa, plain, 0x80, rarr.get()), 1);  // key not known
    EXPECT_TRUE(tsrn_rsa_pss_restriction_is_unset(
        tsrn_rsa_pss_restriction_of_key(static_cast<RSA *>(plain))));
    evp_keymgmt_free_data(rsa, plain);

    Params b;
    b.u("bits", 1024);
    // The built array is a temporary that lives until the end of this full expression, which is
    // long enough for keygen but no longer.
    EVP_PKEY *unrestricted = keygen("RSA-PSS", b.build().get());
    ASSERT_NE(unrestricted, nullptr);
    EXPECT_TRUE(export_pkey(unrestricted, 0x80).empty());
    TSRN_PARAM q2[] = {TSRN_PARAM_construct_utf8_string("default-digest", deflt, sizeof(deflt)),
                       TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_PKEY_get_params(unrestricted, q2), 1);
    // Without a restriction the roles are reversed: the key suggests a default digest, and the
    // marker left from the first query is overwritten.
    EXPECT_STREQ(deflt, "SHA256");
    EVP_PKEY_free(unrestricted);
    EVP_PKEY_free(restricted);
}

TEST_F(RsaKeymgmt, MatchDupLoadAdopt)
{
    EVP_KEYMGMT *rsa = fetch("RSA"), *pss = fetch("RSA-PSS");
    const rsatest::KeyParts k = rsatest::gmp_key(1024, 2, 11);
    auto public_key = [&](const char *e) {
        Params p;
        // Every key made here shares one modulus and differs at most in e. The caller owns the
        // result.
        p.bn("n", k.n).bn("e", e);
        void *kd = evp_keymgmt_new_data(rsa, nullptr);
        EXPECT_EQ(evp_keymgmt_import_data(rsa, kd, 0x02, p.build().get()), 1);
        return kd;
    };
    // The first and third keys are equal in value but are separate objects, so a match between
    // them cannot rest on pointer equality.
    void *a = public_key("10001"), *b = public_key("3"), *a2 = public_key("10001");
    for (int sel : {0x00, 0x01, 0x02, 0x03, 0x80, 0x87})
        EXPECT_EQ(evp_keymgmt_match(rsa, a, b, sel), 0) << sel;
    EXPECT_EQ(evp_keymgmt_match(rsa, a, a2, 0x02), 1);
    EXPECT_EQ(evp_keymgmt_match(rsa, a, a2, 0x01), 0);  // no private values to compare
    EXPECT_EQ(evp_keymgmt_match(rsa, a, a2, 0x80), 1);
    // Missing key data has nothing even for an empty selection, unlike a fresh empty key, which
    // answers 1 to the same question in SelectionTable.
    EXPECT_EQ(evp_keymgmt_has(rsa, nullptr, 0x00), 0);
    // A copy of the other parameters alone is refused, while the public half below can be copied.
    EXPECT_EQ(evp_keymgmt_dup_data(rsa, a, 0x80), nullptr);
    void *d = evp_keymgmt_dup_data(rsa, a, 0x02);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(evp_keymgmt_match(rsa, a, d, 0x02), 1);
    evp_keymgmt_free_data(rsa, d);

    // Load: only a pointer-sized reference to a key of the manager's type.
    void *psskey = evp_keymgmt_new_data(pss, nullptr);
    // Loading works on a separate variable because success takes the pointer out of it and sets it
    // to null. A refused load must leave it as it was. The key is freed once, at the end, through
    // psskey.
    void *ref = psskey;
    EXPECT_EQ(evp_keymgmt_load(rsa, &ref, sizeof(ref)), nullptr);
    EXPECT_EQ(ref, psskey);
    EXPECT_EQ(evp_keymgmt_load(pss, &ref, sizeof(ref) - 1), nullptr);
    EXPECT_EQ(ref, psskey);
    EXPECT_EQ(evp_keymgmt_load(pss, &ref, sizeof(ref)), psskey);
    EXPECT_EQ(ref, nullptr);

    // Adoption: the same object for a key of this type and library
    // context, a new one otherwise (another type included).
    auto adopt = [&](EVP_KEYMGMT *km, void *obj) {
        // The parameter carries the address of the lambda's own obj, so it is valid only until
        // this call returns.
        TSRN_PARAM p[] = {TSRN_PARAM_construct_octet_ptr("legacy-object", &obj, sizeof(obj)),
                          TSRN_PARAM_construct_end()};
        return evp_keymgmt_new_data(km, p);
    };
    void *same = adopt(rsa, a);
    EXPECT_EQ(same, a);
    evp_keymgmt_free_data(rsa, same);  // drops the added reference
    void *other_type = adopt(rsa, psskey);
    EXPECT_NE(other_type, psskey);
    evp_keymgmt_free_data(rsa, other_type);
    // The foreign key has the right type but belongs to another library context, which is enough
    // to prevent adoption. It is released before the context it was created in.
    TSRN_LIB_CTX *other = TSRN_LIB_CTX_new();
    RSA *foreign = tsrn_rsa_create_in_libctx(other);
    void *fresh = adopt(rsa, foreign);
    EXPECT_NE(fresh, foreign);
    evp_keymgmt_free_data(rsa, fresh);
    RSA_release(foreign);
    TSRN_LIB_CTX_free(other);

    // The PSS manager directs signature operations to the algorithm name "RSA"; the plain manager
    // supplies no such callback.
    EXPECT_STREQ(pss->query_operation_name(TSRN_OP_SIGNATURE), "RSA");
    EXPECT_EQ(rsa->query_operation_name, nullptr);
    evp_keymgmt_free_data(pss, psskey);
    for (void *kd : {a, b, a2})
        evp_keymgmt_free_data(rsa, kd);
}

// Wycheproof private keys import, validate and export unchanged.
TEST_F(RsaKeymgmt, SLOW_WycheproofPrivateKeys)
{
    std::vector<const char *> files(wycheproof_rsa::kOaepFiles.begin(),
                                    wycheproof_rsa::kOaepFiles.end());
    for (const char *more : {
        "rsa_pkcs1_2048_test.json",
        "rsa_pkcs1_3072_test.json",
        "rsa_pkcs1_4096_test.json",
         })
        files.push_back(more);
    EVP_KEYMGMT *km = fetch("RSA");
    size_t keys = 0;
    for (const char *file : files) {
        std::ifstream in(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + file);
        ASSERT_TRUE(in.good()) << file;
        const nlohmann::json doc = nlohmann::json::parse(in);
        for (const auto &group : doc.at("testGroups")) {
            const auto &pk = group.at("privateKey");
            std::vector<std::pair<std::string, std::string>> want = {
                {"n", pk.at("modulus")},
                {"e", pk.at("publicExponent")},
                {"d", pk.at("privateExponent")},
                {"rsa-factor1", pk.at("prime1")},
                {"rsa-factor2", pk.at("prime2")},
                {"rsa-exponent1", pk.at("exponent1")},
                {"rsa-exponent2", pk.at("exponent2")},
                {"rsa-coefficient1", pk.at("coefficient")}};
            // Further primes come as triples of prime, exponent and coefficient. Coefficient
            // numbers lag by one because the first two primes share coefficient 1: the third prime
            // gives "rsa-factor3", "rsa-exponent3" and "rsa-coefficient2".
            if (pk.contains("otherPrimeInfos")) {
                int i = 3;
                for (const auto &o : pk.at("otherPrimeInfos")) {
                    want.push_back({"rsa-factor" + std::to_string(i), o.at(0)});
                    want.push_back({"rsa-exponent" + std::to_string(i), o.at(1)});
                    want.push_back({"rsa-coefficient" + std::to_string(i - 1), o.at(2)});
                    i++;
                }
            }
            SCOPED_TRACE(std::string(file) + " n=" + want[0].second.substr(0, 16));
            Params p;
            for (const auto &kv : want)
                p.bn(kv.first.c_str(), kv.second);
            ParamsPtr arr = p.build();
            void *kd = evp_keymgmt_new_data(km, nullptr);
            ASSERT_EQ(evp_keymgmt_import_data(km, kd, TSRN_KEYMGMT_SELECT_ALL, arr.get()), 1);
            EXPECT_EQ(evp_keymgmt_validate(km, kd, 0x03, 0), 1);
            EXPECT_EQ(evp_keymgmt_validate(km, kd, 0x01, 0), 1);
            EXPECT_EQ(evp_keymgmt_validate(km, kd, 0x02, 0), 1);
            ExportCapture c;
            ASSERT_EQ(evp_keymgmt_export_data(km, kd, TSRN_KEYMGMT_SELECT_ALL, capture_cb, &c), 1);
            // With equal sizes and every wanted name found below, the export can hold nothing
            // extra. A two-prime key has 8 values, and each further prime adds 3.
            EXPECT_EQ(c.values.size(), want.size());
            for (const auto &kv : want) {
                auto it = c.values.find(kv.first);
                ASSERT_NE(it, c.values.end()) << kv.first;
                // Values are compared as numbers because leading zeros may differ in the text:
                // "00c1" and "c1" are both 193.
                EXPECT_EQ(mpz_cmp(Mpz(it->second).v, Mpz(kv.second).v), 0) << kv.first;
            }
            evp_keymgmt_free_data(km, kd);
            keys++;
        }
    }
    // This guards against vector files that parse but hold few or no groups, in which case the
    // loops would pass without testing much.
    EXPECT_GT(keys, 28u);
}

// Keys generated here sign with our RSA code; Botan 2 and libgcrypt verify
// the PKCS#1 v1.5 signatures from the exported public halves.
TEST_F(RsaKeymgmt, GeneratedKeysSignForPeers)
{
    // libgcrypt wants the version check before other calls, and secure memory has to be configured
    // before initialization is declared finished.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    const std::string msg = "key management cross-check";
    unsigned char digest[32];
    gcry_md_hash_buffer(GCRY_MD_SHA256, digest, msg.data(), msg.size());
    struct Case {
        const char *type;
        unsigned bits, primes;
    } cases[] = {{"RSA", 2048, 2}, {"RSA", 3072, 3}, {"RSA-PSS", 2048, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.bits));
        Params p;
        p.u("bits", c.bits).u("primes", c.primes);
        EVP_PKEY *pkey = keygen(c.type, p.build().get());
        ASSERT_NE(pkey, nullptr);
        RSA *rsa = static_cast<RSA *>(keydata(pkey));
        // The buffer has the size of the modulus, 256 bytes for 2048 bits and 384 for 3072, and is
        // cut to the length actually written.
        std::vector<unsigned char> sig(c.bits / 8);
        unsigned int siglen = 0;
        // Signing works directly on the key object, so the RSA-PSS key also makes a PKCS#1 v1.5
        // signature here.
        ASSERT_EQ(RSA_sign(TSRN_NID_SHA256, digest, sizeof(digest), sig.data(), &siglen, rsa), 1);
        sig.resize(siglen);
        const Exported pub = export_pkey(pkey, TSRN_KEYMGMT_SELECT_PUBLIC_KEY);

        // The "0x" prefix makes Botan read the digits as hexadecimal; without it they would be
        // taken as decimal.
        const Botan::RSA_PublicKey bpub(Botan::BigInt("0x" + pub.at("n")),
                                        Botan::BigInt("0x" + pub.at("e")));
        // EMSA3 is Botan's name for PKCS#1 v1.5 signature padding. Botan hashes the message
        // itself, whereas libgcrypt below is given the finished digest.
        Botan::PK_Verifier verifier(bpub, "EMSA3(SHA-256)");
        EXPECT_TRUE(verifier.verify_message(reinterpret_cast<const uint8_t *>(msg.data()),
                                            msg.size(), sig.data(), sig.size()));

        gcry_sexp_t key = nullptr, data = nullptr, s = nullptr;
        // Hex between # signs in an S-expression must form whole bytes, so an odd count gets a
        // leading zero: "10001" becomes "010001".
        auto even = [](const std::string &h) { return (h.size() % 2 ? "0" : "") + h; };
        const std::string keytext =
            "(public-key(rsa(n #" + even(pub.at("n")) + "#)(e #" + even(pub.at("e")) + "#)))";
        ASSERT_EQ(gcry_sexp_new(&key, keytext.c_str(), 0, 1), 0);
        ASSERT_EQ(
            gcry_sexp_build(&data, nullptr, "(data(flags pkcs1)(hash sha256 %b))", 32, digest), 0);
        // The %b format reads an int length and then a pointer from the variable arguments, so the
        // size_t has to be cast.
        ASSERT_EQ(gcry_sexp_build(&s, nullptr, "(sig-val(rsa(s %b)))", (int)sig.size(), sig.data()),
                  0);
        EXPECT_EQ(gcry_pk_verify(s, data, key), 0);
        // One flipped bit in the middle must make verification fail, which shows that the earlier
        // success depended on the signature.
        sig[sig.size() / 2] ^= 1;
        EXPECT_FALSE(verifier.verify_message(reinterpret_cast<const uint8_t *>(msg.data()),
                                             msg.size(), sig.data(), sig.size()));
        gcry_sexp_release(key);
        gcry_sexp_release(data);
        gcry_sexp_release(s);
        EVP_PKEY_free(pkey);
    }
}

}  // namespace
