// SLH-DSA through the provider: ACVP key generation from given entropy,
// verification and internal signing (message encoding off), and the
// context settings. Signing with the slow "s" sets runs as SLOW_ cases.
#include "crypto/slh_dsa.h"
#include "pq_sig_test_util.h"

namespace {

using namespace pqtest;

// Runs SLH-DSA keys, signatures and verdicts against ACVP vectors and then checks the settings of
// a signing context. The vector tests join a prompt file with a separate answer file through the
// pair of group and case number, import the key octets under the group's set name and compare the
// outcome byte for byte or as a verdict. Signing is split by set size through one shared routine,
// so the slow half can be selected by its test name.
class SlhDsaSigTest : public PqSigTest {
  protected:
    // Signs every sigGen case whose set matches want_small ("s" sets).
    void run_siggen(bool small_sets)
    {
        std::map<std::pair<int, int>, std::string> sigs;
        auto er = load_json("acvp/SLH-DSA-sigGen-FIPS205.expectedResults.json");
        for (const auto &g : er["testGroups"])
            for (const auto &t : g["tests"])
                sigs[{g["tgId"].get<int>(), t["tcId"].get<int>()}] = t["signature"];
        auto j = load_json("acvp/SLH-DSA-sigGen-FIPS205.prompt.json");
        int n = 0;
        for (const auto &g : j["testGroups"]) {
            const std::string set = g["parameterSet"];
            // The last letter of the set name tells the two kinds apart: "SLH-DSA-SHA2-128f" ends
            // in 'f', so it is skipped when small_sets is true and run when it is false.
            if ((set.back() == 's') != small_sets)
                continue;
            // One message per slow set is enough.
            const size_t limit = small_sets ? 1 : g["tests"].size();
            for (size_t i = 0; i < limit; i++) {
                const auto &t = g["tests"][i];
                Pkey k = import(set, EVP_PKEY_KEYPAIR, "priv", hex(t["sk"]));
                ASSERT_NE(k, nullptr) << t["tcId"];
                Params p;
                p.i("message-encoding", 0);
                // The comparison below is on exact bytes, so the randomness has to be pinned:
                // either none is used, or the vector's own value is fed in as test entropy.
                if (g["deterministic"].get<bool>()) {
                    p.i("deterministic", 1);
                } else {
                    p.oct("test-entropy", hex(t["additionalRandomness"]));
                }
                const int tg = g["tgId"], tc = t["tcId"];
                EXPECT_EQ(sign(k.get(), hex(t["message"]), p), hex(sigs.at({tg, tc}))) << tc;
                n++;
            }
        }
        // Without this count a prompt file with no matching group would pass without signing
        // anything.
        EXPECT_GT(n, 0);
    }
};

TEST_F(SlhDsaSigTest, AcvpKeyGenFromEntropy)
{
    auto j = load_json("acvp/SLH-DSA-keyGen-FIPS205.json");
    for (const auto &g : j["testGroups"]) {
        for (const auto &t : g["tests"]) {
            // The key generator takes its three n-byte inputs as one string in the order skSeed,
            // skPrf, pkSeed; with n = 16 that makes 48 bytes. Another order would give a different
            // key.
            Bytes seed = hex(t["skSeed"]), prf = hex(t["skPrf"]), pk = hex(t["pkSeed"]);
            seed.insert(seed.end(), prf.begin(), prf.end());
            seed.insert(seed.end(), pk.begin(), pk.end());
            const std::string set = g["parameterSet"];
            ParamsPtr p = Params().oct("seed", seed).build();
            Pkey k = keygen(libctx, set.c_str(), p.get());
            ASSERT_NE(k, nullptr) << t["tcId"];
            EXPECT_EQ(octets(k.get(), "priv"), hex(t["sk"])) << t["tcId"];
            EXPECT_EQ(octets(k.get(), "pub"), hex(t["pk"])) << t["tcId"];
        }
    }
}

TEST_F(SlhDsaSigTest, AcvpVerificationWithoutEncoding)
{
    auto answers = expected("acvp/SLH-DSA-sigVer-FIPS205.expectedResults.json");
    auto j = load_json("acvp/SLH-DSA-sigVer-FIPS205.prompt.json");
    for (const auto &g : j["testGroups"]) {
        for (const auto &t : g["tests"]) {
            const int tg = g["tgId"], tc = t["tcId"];
            Pkey k = import(g["parameterSet"], EVP_PKEY_PUBLIC_KEY, "pub", hex(t["pk"]));
            ASSERT_NE(k, nullptr) << tc;
            // Comparing with 1 folds both a refusal and an error into false, which is how the
            // answer file records a failed case.
            EXPECT_EQ(verify(k.get(), hex(t["signature"]), hex(t["message"]),
                             Params().i("message-encoding", 0)) == 1,
                      answers.at({tg, tc}))
                << tc;
            // Vectors that must fail can leave errors behind; they are dropped before the next
            // case.
            ERR_clear_error();
        }
    }
}

TEST_F(SlhDsaSigTest, AcvpSigningFastSets)
{
    run_siggen(false);
}

TEST_F(SlhDsaSigTest, SLOW_AcvpSigningSmallSets)
{
    run_siggen(true);
}

TEST_F(SlhDsaSigTest, ContextSettings)
{
    Pkey k = keygen(libctx, "SLH-DSA-SHA2-128f");
    ASSERT_NE(k, nullptr);
    const Bytes msg = {'m', 's', 'g'}, context = {'c'};
    // Any non-zero "deterministic" signs deterministically.
    Bytes a = sign(k.get(), msg, Params().i("deterministic", 2).oct("context-string", context));
    // 17088 bytes is the fixed signature size of the 128f sets in FIPS 205.
    ASSERT_EQ(a.size(), 17088u);
    EXPECT_EQ(a, sign(k.get(), msg, Params().i("deterministic", 1).oct("context-string", context)));
    EXPECT_EQ(verify(k.get(), a, msg, Params().oct("context-string", context)), 1);
    // The context string is bound into the signed message, so leaving out {'c'} makes the same
    // signature invalid.
    EXPECT_EQ(verify(k.get(), a, msg), 0);
    // n = 16: a 32-byte test entropy is refused.
    EXPECT_TRUE(sign(k.get(), msg, Params().oct("test-entropy", Bytes(32, 1))).empty());
    ERR_clear_error();
    EXPECT_EQ(sign(k.get(), msg, Params().oct("test-entropy", Bytes(16, 1))),
              sign(k.get(), msg, Params().oct("test-entropy", Bytes(16, 1))));
    // FIPS 205 stores the context length in one byte, so 255 is the longest allowed and 256 must
    // be refused.
    EXPECT_TRUE(sign(k.get(), msg, Params().oct("context-string", Bytes(256, 1))).empty());
    ERR_clear_error();

    Ctx ctx = msg_ctx(k.get(), true, Params());
    Bytes aid(64);
    TSRN_PARAM p[] = {TSRN_PARAM_construct_octet_string("algorithm-id", aid.data(), aid.size()),
                      TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_PKEY_CTX_get_params(ctx.get(), p), 1);
    // The buffer has 64 bytes but the identifier takes 13, so it is cut to the reported size
    // before comparing.
    aid.resize(p[0].return_size);
    EXPECT_EQ(aid, hex("300b0609608648016503040315"));
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    // SLH-DSA signs the message itself here, so naming a digest must fail at init with the
    // provider's own reason.
    EXPECT_NE(EVP_DigestSignInit_ex(md, nullptr, "SHA256", libctx, nullptr, k.get(), nullptr), 1);
    EXPECT_TRUE(queue_has(PROV_R_INVALID_DIGEST));
    EVP_MD_CTX_free(md);
}

}  // namespace
