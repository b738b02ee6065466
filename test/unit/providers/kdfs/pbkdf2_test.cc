// PBKDF2 through the KDF API: Wycheproof, RFC 6070, NIST and the
// password-based encryption sets (PBKDF2 then AES-CBC), the SP 800-132
// lower bounds, the shared parameter rules and the library one-shot.
#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>
#include <nettle/sha3.h>

#include <functional>

#include "crypto/evp.h"
#include "kdf_test_util.h"

namespace {

using namespace kdf_test;

class Pbkdf2 : public KdfTest {
protected:
    Bytes pbkdf2(const std::string &md, const Bytes &pass, const Bytes &salt, uint64_t iter,
                 size_t n)
    {
        // "pkcs5" is left unset, so the lower bounds stay off and vectors with short salts or few
        // iterations can run. A failed derive comes back as an empty vector, which no non-empty
        // expected key equals.
        Params p;
        p.str("digest", md).oct("pass", pass).oct("salt", salt).u64("iter", iter);
        return derive("PBKDF2", p, n);
    }
};

TEST_F(Pbkdf2, Wycheproof)
{
    for (const char *md : {"SHA1", "SHA224", "SHA256", "SHA384", "SHA512"}) {
        std::string file = std::string("wycheproof/pbkdf2_hmac") + md + "_test.json";
        // Only the file name is lowered: "SHA256" opens wycheproof/pbkdf2_hmacsha256_test.json,
        // while md keeps its capitals for the fetch.
        for (auto &c : file)
            c = (char)std::tolower((unsigned char)c);
        nlohmann::json doc = load_json(file);
        int n = 0;
        for (const auto &g : doc["testGroups"])
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(file + " tcId " + std::to_string((int)t["tcId"]));
                EXPECT_EQ(pbkdf2(md, unhex(t["password"]), unhex(t["salt"]),
                                 (uint64_t)t["iterationCount"], (size_t)t["dkLen"]),
                          unhex(t["dk"]));
                n++;
            }
        // Without this count, a file with no groups or no tests would pass without comparing
        // anything.
        EXPECT_GT(n, 0);
    }
}

TEST_F(Pbkdf2, Rfc6070WithDefaultDigest)
{
    // SHA-1 is the default: no "digest" is set.
    struct Case {
        const char *pass;
        // Lengths are given explicitly because the last case has zero bytes inside its strings:
        // "pass\0word" is 9 bytes, but strlen would stop at 4.
        size_t passlen;
        const char *salt;
        size_t saltlen;
        uint64_t iter;
        const char *dk;
    } const cases[] = {
        {"password", 8, "salt", 4, 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", 8, "salt", 4, 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", 8, "salt", 4, 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", 24, "saltSALTsaltSALTsaltSALTsaltSALTsalt", 36, 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {"pass\0word", 9, "sa\0lt", 5, 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case &c : cases) {
        Params p;
        p.oct("pass", Bytes(c.pass, c.pass + c.passlen))
            .oct("salt", Bytes(c.salt, c.salt + c.saltlen))
            .u64("iter", c.iter);
        // The expected value sets the output length. 50 hex digits ask for 25 bytes, which is one
        // full 20-byte SHA-1 block and 5 bytes of a second, and 32 digits ask for 16, a cut first
        // block.
        Bytes want = unhex(c.dk);
        EXPECT_EQ(derive("PBKDF2", p, want.size()), want) << c.pass << " " << c.iter;
    }
}

TEST_F(Pbkdf2, Rfc7914Section11)
{
    // 64 bytes are two SHA-256 blocks, so both vectors also cover the second block index.
    EXPECT_EQ(pbkdf2("SHA256", bytes("passwd"), bytes("salt"), 1, 64),
              unhex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                    "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
    EXPECT_EQ(pbkdf2("SHA256", bytes("Password"), bytes("NaCl"), 80000, 64),
              unhex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                    "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"));
}

TEST_F(Pbkdf2, NistKnownAnswers)
{
    nlohmann::json doc = load_json("acvp/PBKDF-1.0.json");
    int n = 0;
    for (const auto &g : doc["testGroups"])
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string((int)t["tcId"]));
            // In these files the password is plain text while the salt is hex, and keyLen counts
            // bits: 256 there means 32 bytes here.
            EXPECT_EQ(pbkdf2(nist_digest(g["hmacAlg"]), bytes(t["password"]), unhex(t["salt"]),
                             (uint64_t)t["iterationCount"], (size_t)t["keyLen"] / 8),
                      unhex(t["derivedKey"]));
            n++;
        }
    EXPECT_GT(n, 0);
}

// PBES2: the key from PBKDF2, then AES-CBC with PKCS#7 padding.
TEST_F(Pbkdf2, PasswordBasedEncryption)
{
    for (const char *md : {"sha1", "sha224", "sha256", "sha384", "sha512"})
        for (int bits : {128, 192, 256}) {
            // The digest names are lower case to fit the file names, and the same strings go to
            // the digest fetch, so this loop also needs that lookup to ignore case.
            std::string file = std::string("wycheproof/pbes2_hmac") + md + "_aes_"
                               + std::to_string(bits) + "_test.json";
            std::string cname = "AES-" + std::to_string(bits) + "-CBC";
            EVP_CIPHER *cipher = EVP_CIPHER_fetch(libctx, cname.c_str(), nullptr);
            ASSERT_NE(cipher, nullptr);
            nlohmann::json doc = load_json(file);
            for (const auto &g : doc["testGroups"])
                for (const auto &t : g["tests"]) {
                    SCOPED_TRACE(file + " tcId " + std::to_string((int)t["tcId"]));
                    Bytes key = pbkdf2(md, unhex(t["password"]), unhex(t["salt"]),
                                       (uint64_t)t["iterationCount"], (size_t)bits / 8);
                    // A failed derivation gives an empty key. Stopping here keeps the cipher from
                    // reading key bytes that don't exist.
                    ASSERT_EQ(key.size(), (size_t)bits / 8);
                    Bytes ct = unhex(t["ct"]), iv = unhex(t["iv"]);
                    // One AES block of slack beyond the ciphertext length, so neither decrypt call
                    // runs short of room.
                    Bytes pt(ct.size() + 16);
                    int l1 = 0, l2 = 0;
                    EVP_CIPHER_CTX *cc = EVP_CIPHER_CTX_new();
                    // The steps stop at the first failure. Bad padding shows up only in the final
                    // call, so the verdict must cover all three, and the context is freed before
                    // any assertion can leave the function.
                    const bool ok =
                        EVP_DecryptInit_ex(cc, cipher, nullptr, key.data(), iv.data()) == 1
                        && EVP_DecryptUpdate(cc, pt.data(), &l1, ct.data(), (int)ct.size()) == 1
                        && EVP_DecryptFinal_ex(cc, pt.data() + l1, &l2) == 1;
                    EVP_CIPHER_CTX_free(cc);
                    ASSERT_EQ(ok, t["result"] == "valid");
                    // The update and final calls write back to back, so their lengths add up to
                    // the plaintext without its padding.
                    pt.resize((size_t)(l1 + l2));
                    EXPECT_EQ(pt, unhex(t["msg"]));
                }
            EVP_CIPHER_free(cipher);
        }
}

TEST_F(Pbkdf2, LowerBoundChecks)
{
    // The values in this test sit on or just under each bound: a salt of 16 bytes passes and 15
    // fails, 1000 iterations pass and 999 fail, a key of 14 bytes passes and 13 fails.
    const Bytes pass = bytes("password"), salt16(16, 0x5a);
    // Refused at set time with the checks on.
    std::vector<std::pair<std::function<void(Params &)>, int>> refused = {
        {[&](Params &p) { p.i32("pkcs5", 0).oct("salt", Bytes(15, 1)); },
         PROV_R_INVALID_SALT_LENGTH},
        {[&](Params &p) { p.i32("pkcs5", 0).u64("iter", 999); }, PROV_R_INVALID_ITERATION_COUNT},
        {[&](Params &p) { p.i32("pkcs5", 0).oct("pass", {}); }, PROV_R_PASSWORD_STRENGTH_TOO_WEAK},
        {[&](Params &p) { p.u64("iter", 0); }, PROV_R_INVALID_ITERATION_COUNT},
    };
    // Note the sense of "pkcs5": 0 turns the checks on. The last case leaves it unset, which shows
    // that zero iterations are refused even with the checks off. Each case gets a new context, so
    // no refusal depends on an earlier one.
    for (auto &[fill, reason] : refused) {
        KdfCtxPtr c = make("PBKDF2");
        Params p;
        fill(p);
        // Cleared just before the call, so the reason found afterwards comes from this case. Two
        // of the four cases share one reason and would otherwise hide each other.
        ERR_clear_error();
        EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), p), 0);
        EXPECT_TRUE(has_error(ERR_LIB_PROV, reason)) << reason;
    }
    // With the checks off, one iteration and an empty password derive.
    Params off;
    off.oct("pass", {}).oct("salt", bytes("salt")).u64("iter", 1);
    EXPECT_EQ(derive("PBKDF2", off, 20).size(), 20u);

    // The key-length bound is checked at derive time.
    KdfCtxPtr c = make("PBKDF2");
    Params on;
    on.i32("pkcs5", 0).oct("pass", pass).oct("salt", salt16).u64("iter", 1000);
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), on), 1);
    unsigned char out[14];
    // A null array makes the derive use what set_params stored. Both derives share this context,
    // so the length alone decides between success at 14 bytes (112 bits) and refusal at 13.
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 14, nullptr), 1);
    ERR_clear_error();
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 13, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_KEY_SIZE_TOO_SMALL));
}

TEST_F(Pbkdf2, ParameterRules)
{
    KdfCtxPtr c = make("PBKDF2");
    unsigned char out[20];
    // Missing inputs, in order.
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, sizeof(out), nullptr), 0);
    // Both inputs are missing at this point; the password is the one reported.
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_PASS));
    Params pass;
    pass.oct("pass", bytes("password"));
    // This derive fails for want of a salt, yet the password it carried stays in the context. The
    // later successful derive relies on that, as nothing sets the password again.
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, sizeof(out), pass), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_SALT));

    // An extendable-output digest is refused; an unknown key is ignored.
    Params xof;
    xof.str("digest", "SHAKE-128");
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), xof), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED));
    Params ok;
    ok.str("digest", "SHA1").oct("salt", bytes("salt")).u64("iter", 2).str("no-such-key", "x");
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), ok), 1);

    // A repeated key changes nothing, not even the keys before it.
    Params rep;
    // Had either entry been applied, the derive below would run 4096 iterations. It must instead
    // give the RFC 6070 value for 2 iterations, the count set before.
    rep.u64("iter", 4096).u64("iter", 4096);
    ERR_clear_error();
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), rep), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER));
    ASSERT_EQ(EVP_KDF_derive(c.get(), out, sizeof(out), nullptr), 1);
    EXPECT_EQ(Bytes(out, out + 20), unhex("ea600e44311f192490414fa62d3027f05da0c066"));

    // The copy derives alike and outlives the original; size is unbounded.
    KdfCtxPtr d(EVP_KDF_CTX_dup(c.get()));
    ASSERT_TRUE(d);
    // The original is freed before the copy is used, so a copy that merely shared its buffers
    // would not pass as independent.
    c.reset();
    unsigned char out2[20];
    ASSERT_EQ(EVP_KDF_derive(d.get(), out2, sizeof(out2), nullptr), 1);
    EXPECT_EQ(Bytes(out2, out2 + 20), Bytes(out, out + 20));
    EXPECT_EQ(get_size(d.get()), SIZE_MAX);
    // Null is an accepted empty request in both directions, not an error.
    EXPECT_EQ(EVP_KDF_CTX_set_params(d.get(), nullptr), 1);
    EXPECT_EQ(EVP_KDF_CTX_get_params(d.get(), nullptr), 1);

    // Reset forgets password and salt and restores the defaults.
    EVP_KDF_CTX_reset(d.get());
    ERR_clear_error();
    EXPECT_EQ(EVP_KDF_derive(d.get(), out, sizeof(out), nullptr), 0);
    // The salt is gone too, but the password is checked first, so its absence is what gets
    // reported.
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_PASS));
}

// PBKDF2-HMAC-SHA3-256 from Nettle's generic PBKDF2: SHA-3 takes the
// generic HMAC road rather than the SHA-1/SHA-2 compression loop.
struct NettleSha3Hmac {
    // outer and inner hold the hash states after the two key pads and don't change once the key is
    // set. state takes the message and is restarted from inner by each hmac_digest, so one key
    // setup serves all iterations.
    sha3_256_ctx outer, inner, state;
};

Bytes nettle_pbkdf2_sha3(const Bytes &pass, const Bytes &salt, unsigned iter, size_t n)
{
    NettleSha3Hmac m;
    hmac_set_key(&m.outer, &m.inner, &m.state, &nettle_sha3_256, pass.size(), pass.data());
    // Nettle takes plain function pointers. Lambdas convert to those only without captures, so the
    // HMAC state travels through the void pointer instead.
    auto update = [](void *c, size_t len, const uint8_t *d) {
        hmac_update(&static_cast<NettleSha3Hmac *>(c)->state, &nettle_sha3_256, len, d);
    };
    auto digest = [](void *c, size_t len, uint8_t *d) {
        auto *h = static_cast<NettleSha3Hmac *>(c);
        hmac_digest(&h->outer, &h->inner, &h->state, &nettle_sha3_256, len, d);
    };
    Bytes out(n);
    // Outside the fixture this name is Nettle's function. Inside a TEST_F body the same name finds
    // the fixture's method, which is why the reference lives in a free function.
    pbkdf2(&m, update, digest, SHA3_256_DIGEST_SIZE, iter, salt.size(), salt.data(), n,
           out.data());
    return out;
}

TEST_F(Pbkdf2, GenericHmacRoad)
{
    const Bytes salt = bytes("NaCl-salt");
    // The passwords fall on either side of SHA3-256's 136-byte HMAC block: 2 bytes are padded with
    // zeros, 200 are hashed down first. The lengths cover a cut block, an exact one, and two and
    // three blocks (70 = 32 + 32 + 6).
    for (const Bytes &pass : {bytes("pw"), Bytes(200, 0x41)})
        for (size_t n : {1u, 32u, 33u, 70u})
            EXPECT_EQ(pbkdf2("SHA3-256", pass, salt, 5, n), nettle_pbkdf2_sha3(pass, salt, 5, n))
                << pass.size() << " " << n;
}

// Lengths that do and do not fill whole blocks (a long password is hashed
// to the key block first), and the library's one-shot over the KDF.
TEST_F(Pbkdf2, OutputLengthsAndLibraryOneShot)
{
    const Bytes pass = bytes("pass"), salt = bytes("NaCl-salt");
    // 100 bytes are three full SHA-256 blocks and 4 bytes of a fourth, enough to hold each shorter
    // length tried below.
    Bytes full = pbkdf2("SHA256", pass, salt, 3, 100);
    ASSERT_EQ(full.size(), 100u);
    // PBKDF2 computes each block from its index alone, never from the total length, so a shorter
    // key is a prefix of a longer one. At 33 the result is block one and the first byte of block
    // two.
    for (size_t n : {1u, 31u, 32u, 33u, 64u, 99u})
        EXPECT_EQ(pbkdf2("SHA256", pass, salt, 3, n), Bytes(full.begin(), full.begin() + n)) << n;

    EVP_MD *md = EVP_MD_fetch(libctx, "SHA256", nullptr);
    ASSERT_NE(md, nullptr);
    Bytes out(100);
    // A password length of -1 leaves the function to measure the string, and the result must equal
    // the one made from the four explicit bytes. The digest is passed in already fetched, so the
    // test still owns it and frees it below.
    ASSERT_EQ(tsrn_pbkdf2_hmac("pass", -1, salt.data(), (int)salt.size(), 3, md, out.size(),
                               out.data(), libctx, nullptr),
              1);
    EXPECT_EQ(out, full);
    EVP_MD_free(md);
}

}  // namespace
