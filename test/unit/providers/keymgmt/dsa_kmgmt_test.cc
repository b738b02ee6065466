// The "DSA" key manager: FIPS 186-4 and 186-2 generation checked with GMP,
// selection-driven import and export, the generation settings, Wycheproof
// public keys, and signatures made here verified by Botan 2 and libgcrypt.
#include <botan/bigint.h>
#include <botan/dl_group.h>
#include <botan/dsa.h>
#include <botan/pubkey.h>
#include <gcrypt.h>
#include <gmp.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "../../crypto/rsa/rsa_test_util.h"
#include "keymgmt_test_util.h"
#include "tessarn/dsa.h"

namespace {

using namespace kmtest;
using rsatest::Mpz;

// p and q prime, q | p − 1, g^q ≡ 1 (mod p), 1 < g < p and, with a key
// pair, pub = g^priv (mod p) with 0 < priv < q.
void check_dsa_with_gmp(const Exported &e, int pbits, int qbits)
{
    Mpz p(e.at("p")), q(e.at("q")), g(e.at("g")), t, pm1;
    // In base 2 mpz_sizeinbase gives the exact bit length, so a prime whose top bit is clear fails
    // here even when it fits the requested size.
    EXPECT_EQ((int)mpz_sizeinbase(p.v, 2), pbits);
    EXPECT_EQ((int)mpz_sizeinbase(q.v, 2), qbits);
    // mpz_probab_prime_p returns 0 for a composite, 1 for a probable prime and 2 for a proven one,
    // so anything above 0 counts as prime.
    EXPECT_GT(mpz_probab_prime_p(p.v, 30), 0);
    EXPECT_GT(mpz_probab_prime_p(q.v, 30), 0);
    mpz_sub_ui(pm1.v, p.v, 1);
    EXPECT_TRUE(mpz_divisible_p(pm1.v, q.v));
    // Since q is prime, g^q ≡ 1 together with g > 1 means that g has order exactly q, not merely a
    // divisor of it.
    mpz_powm(t.v, g.v, q.v, p.v);
    EXPECT_EQ(mpz_cmp_ui(t.v, 1), 0);
    EXPECT_GT(mpz_cmp_ui(g.v, 1), 0);
    // An export without the private half has no "priv" entry, and the pair check is then left out.
    if (e.count("priv") != 0) {
        Mpz x(e.at("priv")), y(e.at("pub"));
        EXPECT_GT(mpz_cmp_ui(x.v, 0), 0);
        EXPECT_LT(mpz_cmp(x.v, q.v), 0);
        mpz_powm(t.v, g.v, x.v, p.v);
        EXPECT_EQ(mpz_cmp(t.v, y.v), 0);
    }
}

class DsaKeymgmt : public KeymgmtTest {};

TEST_F(DsaKeymgmt, GeneratedKeysPassGmpChecks)
{
    EVP_KEYMGMT *km = fetch("DSA");
    // One generation request per row; legacy is the value that "validate-legacy" must show in the
    // export afterwards.
    struct Case {
        const char *type;  // null: the default
        unsigned pbits, qbits;
        int legacy;
    } cases[] = {
        {nullptr, 2048, 224, 0},      // default: FIPS 186-4
        {"default", 1024, 160, 1},    // default below 2048 bits: FIPS 186-2
        {"FIPS186_4", 1024, 160, 0},  // names compare without regard to case
        {"fips186_2", 1024, 160, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type ? c.type : "(none)") + " " + std::to_string(c.pbits));
        Params p;
        // A null type leaves the parameter out altogether, so the key manager's own choice is
        // tested rather than the name "default".
        if (c.type != nullptr)
            p.str("type", c.type);
        // The 2048-bit row passes no sizes either, so it also proves that the defaults are 2048
        // and 224 bits.
        if (c.pbits != 2048)
            p.u("pbits", c.pbits).u("qbits", c.qbits);
        // 0x07 joins the private (0x01), public (0x02) and domain (0x04) bits. The array made by
        // build() is a temporary that lives until gen returns.
        void *key = gen(km, 0x07, p.build().get());
        ASSERT_NE(key, nullptr);
        const Exported e = export_kd(km, key, TSRN_KEYMGMT_SELECT_ALL);
        check_dsa_with_gmp(e, (int)c.pbits, (int)c.qbits);
        EXPECT_EQ(e.at("validate-legacy"), std::to_string(c.legacy));
        // The whole key is validated with check type 0 and then the parameters alone with type 1;
        // both must hold for 186-4 and 186-2 keys alike.
        EXPECT_EQ(evp_keymgmt_validate(km, key, 0x07, 0), 1);
        EXPECT_EQ(evp_keymgmt_validate(km, key, 0x04, 1), 1);
        evp_keymgmt_free_data(km, key);
    }
}

TEST_F(DsaKeymgmt, SelectionTableAndSettings)
{
    EVP_KEYMGMT *km = fetch("DSA");
    Params small;
    small.u("pbits", 1024).u("qbits", 160);
    void *key = gen(km, 0x07, small.build().get());
    ASSERT_NE(key, nullptr);
    const Exported all = export_kd(km, key, TSRN_KEYMGMT_SELECT_ALL);
    Params ip;
    // Turns the captured text back into typed parameters: big numbers, the seed as octets and the
    // rest as integers. std::stoi throws on other text, so a new textual export needs its own
    // branch here.
    for (const auto &kv : all) {
        if (kv.first == "p" || kv.first == "q" || kv.first == "g" || kv.first == "pub" ||
            kv.first == "priv")
            ip.bn(kv.first.c_str(), kv.second);
        else if (kv.first == "seed")
            ip.oct("seed", rsatest::unhex(kv.second));
        else
            ip.i(kv.first.c_str(), std::stoi(kv.second));
    }
    // Each row is used twice, for an export of key and for an import from the full array, and ok
    // is the result expected of both.
    struct Case {
        int selection;
        int ok;
        std::vector<std::string> present, absent;
    } cases[] = {
        {0x01, 1, {"pub", "priv"}, {"p"}},
        {0x02, 1, {"pub"}, {"priv", "p"}},
        {0x04, 1, {"p", "q", "g", "gindex", "pcounter", "validate-legacy"}, {"pub"}},
        {0x80, 1, {"p", "q", "g"}, {"pub"}},
        {0x87, 1, {"p", "pub", "priv"}, {}},
        {0x00, 0, {}, {}},
    };
    const ParamsPtr arr = ip.build();
    for (const Case &c : cases) {
        SCOPED_TRACE("selection " + std::to_string(c.selection));
        ExportCapture got;
        // The private bit alone also brings "pub" along but no parameters; 0x80 alone selects p, q
        // and g just as 0x04 does.
        EXPECT_EQ(evp_keymgmt_export_data(km, key, c.selection, capture_cb, &got), c.ok);
        for (const std::string &k : c.present)
            EXPECT_EQ(got.values.count(k), 1u) << k;
        for (const std::string &k : c.absent)
            EXPECT_EQ(got.values.count(k), 0u) << k;
        void *fresh = evp_keymgmt_new_data(km, nullptr);
        // The array holds the complete key in each round, so whatever is missing from fresh
        // afterwards was left out by the selection.
        EXPECT_EQ(evp_keymgmt_import_data(km, fresh, c.selection, arr.get()), c.ok);
        if (c.ok) {
            // The domain parameters arrive with each accepted import, even for 0x01 or 0x02, where
            // their bit is not set.
            EXPECT_EQ(evp_keymgmt_has(km, fresh, 0x04), 1);
            EXPECT_EQ(evp_keymgmt_has(km, fresh, 0x01), (c.selection & 0x01) != 0 ? 1 : 0);
            // Adding 0x04 compares the parameters too: 0x01 becomes 0x05 and 0x80 becomes 0x84.
            EXPECT_EQ(evp_keymgmt_match(km, key, fresh, c.selection | 0x04), 1);
        }
        // A refused import leaves fresh with the caller, so it is freed in both cases.
        evp_keymgmt_free_data(km, fresh);
    }

    // A key without its private half exports only "pub" for 0x01.
    void *pub_only = evp_keymgmt_dup_data(km, key, 0x06);
    ASSERT_NE(pub_only, nullptr);
    EXPECT_EQ(keys_of(export_kd(km, pub_only, 0x01)), (std::vector<std::string>{"pub"}));
    evp_keymgmt_free_data(km, pub_only);

    // Settings: "group" is no generation type; key pairs need parameters.
    Params bad;
    bad.str("type", "group");
    // The bad name is refused at init already, so there is no context to clean up.
    EXPECT_EQ(evp_keymgmt_gen_init(km, 0x07, bad.build().get()), nullptr);
    EXPECT_EQ(take_error().reason,
              ERR_GET_REASON(ERR_PACK(ERR_LIB_PROV, 0, ERR_R_PASSED_INVALID_ARGUMENT)));
    // A key pair without the domain bit passes init, as a template may still follow; with none
    // set, it is the generation itself that fails.
    void *g = evp_keymgmt_gen_init(km, 0x03, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(evp_keymgmt_gen_get_params(km, g, nullptr), 1);
    EXPECT_EQ(evp_keymgmt_gen(km, g, nullptr, nullptr), nullptr);
    ERR_clear_error();
    evp_keymgmt_gen_cleanup(km, g);
    // 0x80 alone cannot start a generation, although import and export accept it.
    EXPECT_EQ(evp_keymgmt_gen_init(km, 0x80, nullptr), nullptr);
    // A null key ends a parameter array, so a null in the first entry means an empty list.
    EXPECT_EQ(km->gen_gettable_params(nullptr, nullptr)[0].key, nullptr);

    // Keys on a template's parameters.
    g = evp_keymgmt_gen_init(km, 0x03, nullptr);
    // The template has to be set between init and generation; it supplies p, q and g, which a 0x03
    // selection does not generate.
    ASSERT_EQ(evp_keymgmt_gen_set_template(km, g, key), 1);
    void *sibling = evp_keymgmt_gen(km, g, nullptr, nullptr);
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(evp_keymgmt_match(km, key, sibling, 0x04), 1);
    // Same parameters but a fresh private value, so the public values must differ.
    EXPECT_EQ(evp_keymgmt_match(km, key, sibling, 0x02), 0);
    EXPECT_EQ(evp_keymgmt_validate(km, sibling, 0x03, 0), 1);
    evp_keymgmt_free_data(km, sibling);
    evp_keymgmt_gen_cleanup(km, g);

    int bits = 0, maxsize = 0;
    char digest[16] = "";
    TSRN_PARAM q[] = {TSRN_PARAM_construct_int("bits", &bits),
                      TSRN_PARAM_construct_int("max-size", &maxsize),
                      TSRN_PARAM_construct_utf8_string("default-digest", digest, sizeof(digest)),
                      TSRN_PARAM_construct_end()};
    EXPECT_EQ(evp_keymgmt_get_params(km, key, q), 1);
    EXPECT_EQ(bits, 1024);
    // With a 160-bit q, a 20-byte value plus a sign byte makes 21, tag and length make 23, two of
    // them 46, and the SEQUENCE header 48.
    EXPECT_EQ(maxsize, 48);  // SEQUENCE of two 21-byte INTEGERs
    EXPECT_STREQ(digest, "SHA256");
    evp_keymgmt_free_data(km, key);
}

TEST_F(DsaKeymgmt, WycheproofPublicKeys)
{
    EVP_KEYMGMT *km = fetch("DSA");
    // Counts the imported keys, since a file with no test groups would otherwise pass without
    // checking anything.
    size_t keys = 0;
    for (const char *file : {"dsa_2048_224_sha224_test.json", "dsa_2048_224_sha256_test.json",
                             "dsa_2048_256_sha256_test.json", "dsa_3072_256_sha256_test.json"}) {
        std::ifstream in(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + file);
        ASSERT_TRUE(in.good()) << file;
        const nlohmann::json doc = nlohmann::json::parse(in);
        for (const auto &group : doc.at("testGroups")) {
            const auto &pk = group.at("publicKey");
            SCOPED_TRACE(std::string(file));
            Params p;
            p.bn("p", pk.at("p")).bn("q", pk.at("q")).bn("g", pk.at("g")).bn("pub", pk.at("y"));
            void *kd = evp_keymgmt_new_data(km, nullptr);
            // 0x06 is the public and domain bits; the vectors give no private value to import.
            ASSERT_EQ(evp_keymgmt_import_data(km, kd, 0x06, p.build().get()), 1);
            EXPECT_EQ(evp_keymgmt_validate(km, kd, 0x06, 1), 1);
            const Exported e = export_kd(km, kd, 0x06);
            // Pairs the exported name with the JSON field, which differ for the public value
            // ("pub" and "y"). Comparing as numbers ignores leading zeros in the hex text.
            for (auto [name, field] : {std::pair<const char *, const char *>{"p", "p"},
                                       {"q", "q"},
                                       {"g", "g"},
                                       {"pub", "y"}})
                EXPECT_EQ(mpz_cmp(Mpz(e.at(name)).v, Mpz(pk.at(field)).v), 0) << name;
            evp_keymgmt_free_data(km, kd);
            keys++;
        }
    }
    EXPECT_EQ(keys, 76u);
}

// Keys generated here sign (DER signatures over SHA-224); Botan 2 and
// libgcrypt verify with the exported public key.
TEST_F(DsaKeymgmt, GeneratedKeysSignForPeers)
{
    // libgcrypt wants the version check before its other calls, and the secure memory setting
    // before initialization is declared finished.
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    EVP_KEYMGMT *km = fetch("DSA");
    void *key = gen(km, 0x07, nullptr);  // 2048/224
    ASSERT_NE(key, nullptr);
    // The export leaves the private bit out, so the peers work from public data alone.
    const Exported e = export_kd(km, key, 0x06);
    const std::string msg = "DSA key management cross-check";
    unsigned char digest[28];
    gcry_md_hash_buffer(GCRY_MD_SHA224, digest, msg.data(), msg.size());
    // For a 224-bit q each INTEGER takes at most 2 + 29 bytes, so a signature is at most 2 + 62 =
    // 64 bytes and 80 is enough.
    std::vector<unsigned char> sig(80);
    unsigned int siglen = 0;
    ASSERT_EQ(tsrn_dsa_sign_der(0, digest, sizeof(digest), sig.data(), &siglen,
                                static_cast<DSA *>(key), DSA_NONCE_HEDGED, nullptr, libctx,
                                nullptr),
              1);
    // The DER length varies with r and s, and the verifiers must not see the unused tail.
    sig.resize(siglen);

    auto big = [](const std::string &h) { return Botan::BigInt("0x" + h); };
    const Botan::DL_Group group(big(e.at("p")), big(e.at("q")), big(e.at("g")));
    const Botan::DSA_PublicKey bpub(group, big(e.at("pub")));
    // Botan hashes the message itself under this scheme, so it is given msg and not digest.
    Botan::PK_Verifier verifier(bpub, "EMSA1(SHA-224)", Botan::DER_SEQUENCE);
    EXPECT_TRUE(verifier.verify_message(reinterpret_cast<const uint8_t *>(msg.data()), msg.size(),
                                        sig.data(), sig.size()));

    const unsigned char *der = sig.data();
    DSA_SIGNATURE *ds = DSA_SIGNATURE_from_der(nullptr, &der, (long)sig.size());
    ASSERT_NE(ds, nullptr);
    // r and s belong to ds, which therefore stays alive until their text has been built.
    const BIGNUM *r = nullptr, *s = nullptr;
    DSA_SIGNATURE_peek(ds, &r, &s);
    // libgcrypt reads #...# as whole bytes, so an odd count of hex digits gets a leading zero:
    // "abc" becomes "0abc".
    auto even = [](const std::string &h) { return (h.size() % 2 ? "0" : "") + h; };
    const std::string keytext = "(public-key(dsa(p #" + even(e.at("p")) + "#)(q #" +
                                even(e.at("q")) + "#)(g #" + even(e.at("g")) + "#)(y #" +
                                even(e.at("pub")) + "#)))";
    const std::string sigtext =
        "(sig-val(dsa(r #" + even(bn_hex(r)) + "#)(s #" + even(bn_hex(s)) + "#)))";
    gcry_sexp_t gkey = nullptr, gsig = nullptr, gdata = nullptr;
    ASSERT_EQ(gcry_sexp_new(&gkey, keytext.c_str(), 0, 1), 0);
    ASSERT_EQ(gcry_sexp_new(&gsig, sigtext.c_str(), 0, 1), 0);
    // "flags raw" hands over the finished digest unhashed; %b takes its length, 28, and then the
    // pointer.
    ASSERT_EQ(gcry_sexp_build(&gdata, nullptr, "(data(flags raw)(value %b))", 28, digest), 0);
    EXPECT_EQ(gcry_pk_verify(gsig, gdata, gkey), 0);
    gcry_sexp_release(gkey);
    gcry_sexp_release(gsig);
    gcry_sexp_release(gdata);
    DSA_SIGNATURE_release(ds);
    evp_keymgmt_free_data(km, key);
}

}  // namespace
