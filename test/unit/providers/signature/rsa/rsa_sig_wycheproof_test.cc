// Wycheproof signature vectors through the default provider, one runner per
// schema: PKCS#1 v1.5 verification (plain "RSA" digest-verify and the
// sigalg rows), PKCS#1 v1.5 generation (byte-identical signatures), PSS
// verification with the parameters as context settings, and PSS with the
// parameters as the restriction of an RSA-PSS key. Keys come from the
// groups' raw fields.
#include "../../../crypto/rsa/wycheproof_json.h"
#include "rsa_prov_test_util.h"

namespace {

using namespace rsaprov;
using nlohmann::json;

// Supplies only the modulus and public exponent. The third slot, where Pkcs1Generate puts the
// private exponent, stays empty, so a key imported from these parts serves verification only.
Parts public_parts(const json &k)
{
    return Parts{k["modulus"], k["publicExponent"], "", "", "", "", "", "", {}};
}

// Digest-verification with the plain table: 1 valid, 0 refused, -1 when
// the initialisation failed.
int digest_verify(TSRN_LIB_CTX *libctx, EVP_PKEY *pkey, const char *mdname,
                  const TSRN_PARAM *params, const Bytes &msg, const Bytes &sig)
{
    // The context is new for each call, so no state carries over from one vector to the next. A
    // null mdname is allowed: PssWithKeyParameters passes it so that the digest comes from the
    // key.
    Mdctx md(EVP_MD_CTX_new());
    if (EVP_DigestVerifyInit_ex(md.get(), nullptr, mdname, libctx, nullptr, pkey, params) != 1)
        return -1;
    // Only an exact 1 counts as valid. A negative return from EVP_DigestVerify is folded into 0,
    // which keeps -1 reserved for a failed initialisation; ShakeRefused relies on that difference.
    return EVP_DigestVerify(md.get(), sig.data(), sig.size(), msg.data(), msg.size()) == 1 ? 1 : 0;
}

Bytes digest_of(TSRN_LIB_CTX *libctx, const std::string &mdname, const Bytes &msg)
{
    EVP_MD *md = EVP_MD_fetch(libctx, mdname.c_str(), nullptr);
    // EXPECT rather than ASSERT, since a fatal gtest assertion expands to a plain return and can't
    // be used in a function that returns a value.
    EXPECT_NE(md, nullptr) << mdname;
    // 64 bytes is the longest digest among the vectors that come here, that of SHA-512 and
    // SHA3-512. The buffer is cut to the reported length afterwards, so a SHA-256 digest leaves 32
    // bytes; the verify call takes its length from size().
    Bytes out(64);
    unsigned int len = 0;
    Mdctx c(EVP_MD_CTX_new());
    EXPECT_TRUE(EVP_DigestInit_ex(c.get(), md, nullptr) &&
                EVP_DigestUpdate(c.get(), msg.data(), msg.size()) &&
                EVP_DigestFinal_ex(c.get(), out.data(), &len));
    // The fetched digest carries a reference that the caller has to release, unlike the contexts,
    // which their wrappers free.
    EVP_MD_free(md);
    out.resize(len);
    return out;
}

// Checks a verdict against the expected result; a refusal leaves an error.
void expect_verdict(const json &t, int r)
{
    // Any r other than 1 is a refusal, so 0 and -1 are treated alike here. A result that is
    // neither "valid" nor "invalid", such as "acceptable", may go either way, but a refusal still
    // has to leave an error behind.
    const std::string result = t["result"];
    if (result == "valid") {
        EXPECT_EQ(r, 1);
    } else if (result == "invalid") {
        EXPECT_NE(r, 1);
    }
    if (r != 1) {
        // Peeking reads the oldest entry without removing it, so this check means something only
        // if the queue was empty before the operation.
        EXPECT_NE(ERR_peek_error(), 0u);
    }
    // Emptying the queue after each verdict keeps an error from one vector from satisfying the
    // check for the next one.
    ERR_clear_error();
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class RsaSigWycheproof : public DefaultProviderTest {};

TEST_F(RsaSigWycheproof, Pkcs1Verify)
{
    for (const char *file :
         {"rsa_signature_2048_sha224_test.json",     "rsa_signature_2048_sha256_test.json",
          "rsa_signature_2048_sha384_test.json",     "rsa_signature_2048_sha3_224_test.json",
          "rsa_signature_2048_sha3_256_test.json",   "rsa_signature_2048_sha3_384_test.json",
          "rsa_signature_2048_sha3_512_test.json",   "rsa_signature_2048_sha512_224_test.json",
          "rsa_signature_2048_sha512_256_test.json", "rsa_signature_2048_sha512_test.json",
          "rsa_signature_3072_sha256_test.json",     "rsa_signature_3072_sha384_test.json",
          "rsa_signature_3072_sha3_256_test.json",   "rsa_signature_3072_sha3_384_test.json",
          "rsa_signature_3072_sha3_512_test.json",   "rsa_signature_3072_sha512_256_test.json",
          "rsa_signature_3072_sha512_test.json",     "rsa_signature_4096_sha256_test.json",
          "rsa_signature_4096_sha384_test.json",     "rsa_signature_4096_sha512_256_test.json",
          "rsa_signature_4096_sha512_test.json",     "rsa_signature_8192_sha256_test.json",
          "rsa_signature_8192_sha384_test.json",     "rsa_signature_8192_sha512_test.json"}) {
        SCOPED_TRACE(file);
        // Held in a named local because the group and test references below point into it and must
        // stay valid through both loops.
        const json doc = rsatest::load_wycheproof(file);
        int checked = 0;
        for (const auto &g : doc["testGroups"]) {
            Pkey pkey = import_key(libctx, "RSA", public_parts(g["publicKey"]));
            ASSERT_NE(pkey, nullptr);
            // One translated name serves three uses: the digest-verify call, the "RSA-" signature
            // fetch and the separate hashing in digest_of. Both verification routes therefore work
            // with the same hash.
            const std::string md = md_name(g["sha"]);
            // The sigalg row of the digest checks the prehashed value.
            EVP_SIGNATURE *sigalg = EVP_SIGNATURE_fetch(libctx, ("RSA-" + md).c_str(), nullptr);
            ASSERT_NE(sigalg, nullptr) << md;
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(t["tcId"].get<int>());
                const Bytes msg = unhex(t["msg"]), sig = unhex(t["sig"]);
                // First route: the library hashes the message itself. The second route below hands
                // over a digest computed beforehand, and both must match the vector's verdict.
                expect_verdict(t, digest_verify(libctx, pkey.get(), md.c_str(), nullptr, msg, sig));

                Pctx pctx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey.get(), nullptr));
                // The fetched algorithm already fixes the digest and padding, so no parameters are
                // passed.
                ASSERT_EQ(EVP_PKEY_verify_init_ex2(pctx.get(), sigalg, nullptr), 1);
                const Bytes dgst = digest_of(libctx, md, msg);
                expect_verdict(t, EVP_PKEY_verify(pctx.get(), sig.data(), sig.size(), dgst.data(),
                                                  dgst.size()));
                checked++;
            }
            EVP_SIGNATURE_free(sigalg);
        }
        // Without this count, a file with no groups or no tests would pass without having verified
        // anything.
        EXPECT_GT(checked, 0);
    }
}

// Deterministic signatures: ours are the vectors' bytes, and verify.
TEST_F(RsaSigWycheproof, Pkcs1Generate)
{
    for (const char *file : {"rsa_pkcs1_1024_sig_gen_test.json", "rsa_pkcs1_1536_sig_gen_test.json",
                             "rsa_pkcs1_2048_sig_gen_test.json", "rsa_pkcs1_3072_sig_gen_test.json",
                             "rsa_pkcs1_4096_sig_gen_test.json"}) {
        SCOPED_TRACE(file);
        const json doc = rsatest::load_wycheproof(file);
        int checked = 0;
        for (const auto &g : doc["testGroups"]) {
            const json &k = g["privateKey"];
            // Imports the modulus and both exponents alone; the remaining number fields are left
            // empty, so signing has to work without them.
            Pkey pkey = import_key(libctx, "RSA",
                                   Parts{k["modulus"],
                                         k["publicExponent"],
                                         k["privateExponent"],
                                         "",
                                         "",
                                         "",
                                         "",
                                         "",
                                         {}});
            ASSERT_NE(pkey, nullptr);
            const std::string md = md_name(g["sha"]);
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(t["tcId"].get<int>());
                const Bytes msg = unhex(t["msg"]), want = unhex(t["sig"]);
                Mdctx mctx(EVP_MD_CTX_new());
                ASSERT_EQ(EVP_DigestSignInit_ex(mctx.get(), nullptr, md.c_str(), libctx, nullptr,
                                                pkey.get(), nullptr),
                          1);
                size_t len = 0;
                // With a null buffer the call only reports the size needed, 256 bytes for a
                // 2048-bit modulus. The second call takes len as the buffer's capacity and
                // overwrites it with the length written.
                ASSERT_EQ(EVP_DigestSign(mctx.get(), nullptr, &len, msg.data(), msg.size()), 1);
                Bytes sig(len);
                // The result is kept rather than asserted, because a vector marked "invalid" may
                // legitimately make signing fail.
                const int r = EVP_DigestSign(mctx.get(), sig.data(), &len, msg.data(), msg.size());
                // "acceptable" cases (weak digests, short signatures) are
                // still signatures the key makes: the same bytes.
                if (t["result"] != "invalid") {
                    ASSERT_EQ(r, 1);
                    sig.resize(len);
                    EXPECT_EQ(hex(sig.data(), sig.size()), hex(want.data(), want.size()));
                } else {
                    // A failed signing is compared as zero bytes, which differs from any non-empty
                    // expected signature. So an "invalid" case passes if signing is refused or if
                    // it yields other bytes.
                    EXPECT_NE(hex(sig.data(), r == 1 ? len : 0), hex(want.data(), want.size()));
                }
                ERR_clear_error();
                checked++;
            }
        }
        EXPECT_GT(checked, 0);
    }
}

const char *const kPssFiles[] = {"rsa_pss_2048_sha1_mgf1_20_test.json",
                                 "rsa_pss_2048_sha256_mgf1_0_test.json",
                                 "rsa_pss_2048_sha256_mgf1_32_test.json",
                                 "rsa_pss_2048_sha256_mgf1sha1_20_test.json",
                                 "rsa_pss_2048_sha384_mgf1_48_test.json",
                                 "rsa_pss_2048_sha512_224_mgf1_28_test.json",
                                 "rsa_pss_2048_sha512_256_mgf1_32_test.json",
                                 "rsa_pss_3072_sha256_mgf1_32_test.json",
                                 "rsa_pss_4096_sha256_mgf1_32_test.json",
                                 "rsa_pss_4096_sha384_mgf1_48_test.json",
                                 "rsa_pss_4096_sha512_mgf1_32_test.json",
                                 "rsa_pss_4096_sha512_mgf1_64_test.json",
                                 "rsa_pss_misc_test.json"};

const char *const kPssParamsFiles[] = {"rsa_pss_2048_sha1_mgf1_20_params_test.json",
                                       "rsa_pss_2048_sha256_mgf1_0_params_test.json",
                                       "rsa_pss_2048_sha256_mgf1_32_params_test.json",
                                       "rsa_pss_2048_sha512_mgf1sha256_32_params_test.json",
                                       "rsa_pss_3072_sha256_mgf1_32_params_test.json",
                                       "rsa_pss_4096_sha512_mgf1_32_params_test.json",
                                       "rsa_pss_4096_sha512_mgf1_64_params_test.json",
                                       "rsa_pss_misc_params_test.json"};

// PSS with an RSA key: padding, digests and salt length as context
// parameters of the digest-verify initialisation.
TEST_F(RsaSigWycheproof, PssVerify)
{
    for (const char *file : kPssFiles) {
        SCOPED_TRACE(file);
        const json doc = rsatest::load_wycheproof(file);
        int checked = 0;
        for (const auto &g : doc["testGroups"]) {
            // Only the MGF1 digest is handed to the library, never a mask function name, so a
            // group using another mask function could not be expressed here.
            ASSERT_EQ(g["mgf"], "MGF1");
            Pkey pkey = import_key(libctx, "RSA", public_parts(g["publicKey"]));
            const std::string md = md_name(g["sha"]);
            Params p;
            // The MGF1 digest is set separately because it can differ from the message digest: one
            // file pairs SHA-256 with MGF1 over SHA-1 and a 20-byte salt. The salt length is the
            // group's own number, which may be 0.
            p.str("pad-mode", "pss")
                .str("mgf1-digest", md_name(g["mgfSha"]))
                .i("saltlen", g["sLen"]);
            // Built once per group and lent to digest_verify as a raw pointer, so it has to
            // outlive the test loop.
            ParamsPtr params = p.build();
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(t["tcId"].get<int>());
                expect_verdict(t, digest_verify(libctx, pkey.get(), md.c_str(), params.get(),
                                                unhex(t["msg"]), unhex(t["sig"])));
                checked++;
            }
        }
        EXPECT_GT(checked, 0);
    }
}

// PSS with an RSA-PSS key whose restriction carries the group's parameters:
// the context takes digest, MGF1 digest and minimum salt length from it.
TEST_F(RsaSigWycheproof, PssWithKeyParameters)
{
    for (const char *file : kPssParamsFiles) {
        SCOPED_TRACE(file);
        const json doc = rsatest::load_wycheproof(file);
        int checked = 0;
        for (const auto &g : doc["testGroups"]) {
            // These settings go into the key at import, not into the verification context as in
            // PssVerify.
            Params r;
            r.str("digest", md_name(g["sha"])).str("mgf1-digest", md_name(g["mgfSha"]));
            r.i("saltlen", g["sLen"]);
            Pkey pkey = import_key(libctx, "RSA-PSS", public_parts(g["publicKey"]), &r);
            ASSERT_NE(pkey, nullptr);
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(t["tcId"].get<int>());
                // Both the digest name and the parameters are null, so the key is the only source
                // of the PSS settings. Nothing in the call could make up for a restriction lost
                // during import.
                expect_verdict(t, digest_verify(libctx, pkey.get(), nullptr, nullptr,
                                                unhex(t["msg"]), unhex(t["sig"])));
                checked++;
            }
        }
        EXPECT_GT(checked, 0);
    }
}

// SHAKE digests are extendable-output functions: not RSA signature digests
// here, so every case is refused at initialisation with a provider reason.
TEST_F(RsaSigWycheproof, ShakeRefused)
{
    for (const char *file : {"rsa_pss_2048_shake128_test.json", "rsa_pss_2048_shake256_test.json",
                             "rsa_pss_3072_shake128_test.json", "rsa_pss_3072_shake256_test.json",
                             "rsa_pss_4096_shake256_test.json"}) {
        SCOPED_TRACE(file);
        const json doc = rsatest::load_wycheproof(file);
        for (const auto &g : doc["testGroups"]) {
            Pkey pkey = import_key(libctx, "RSA", public_parts(g["publicKey"]));
            Params p;
            p.str("pad-mode", "pss");
            ParamsPtr params = p.build();
            // The vector file's own digest name is used here, without the md_name translation the
            // other tests apply.
            const std::string md = g["sha"];
            // One vector per group is enough: digest_verify returns -1 before the message or
            // signature is looked at, so further tests would repeat the same refusal.
            const auto &t = g["tests"][0];
            EXPECT_EQ(digest_verify(libctx, pkey.get(), md.c_str(), params.get(), unhex(t["msg"]),
                                    unhex(t["sig"])),
                      -1);
            bool refused = false;
            unsigned long e;
            // Each call removes the oldest entry, so the loop searches the whole queue for either
            // accepted reason, wherever it sits, and leaves the queue empty for the next group.
            while ((e = ERR_get_error()) != 0)
                refused = refused || (ERR_GET_LIB(e) == ERR_LIB_PROV &&
                                      (ERR_GET_REASON(e) == PROV_R_DIGEST_NOT_ALLOWED ||
                                       ERR_GET_REASON(e) == PROV_R_XOF_DIGESTS_NOT_ALLOWED));
            EXPECT_TRUE(refused);
        }
    }
}

}  // namespace
