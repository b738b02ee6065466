// HASH-DRBG and HMAC-DRBG on the DRBG engine (NIST's known answers through
// a scripted parent), their digest parameters, and HMAC-DRBG-KDF.
#include <fstream>

#include <nlohmann/json.hpp>

#include "rands_test_util.h"
#include "tessarn/proverr.h"

namespace {

using namespace rands_test;

// Checks two digest-based generators against recorded answers, the digests they accept with the
// limits that follow, and a KDF that must give the same bytes as the HMAC generator. The
// generators take entropy and nonce from a scripted TEST-RAND parent, so their output depends on
// the test's inputs alone. drbg() creates and instantiates a child, set_entropy() rescripts the
// parent, and known_answers() drives both from a vector file. Order matters: the parent must hold
// the right script before the child draws from it. The KDF fixture derives from this one so that a
// test can run both sides on the same material.
class DigestDrbg : public RandsTest {
protected:
    RandCtxPtr drbg(const char *mech, EVP_RAND_CTX *parent, const std::string &digest,
                    const Bytes &pers)
    {
        RandCtxPtr c = make(mech, parent);
        if (!c)
            return c;
        std::string d = digest;
        TSRN_PARAM p[2] = {TSRN_PARAM_construct_utf8_string("digest", d.data(), 0),
                           TSRN_PARAM_construct_end()};
        // data() of an empty vector may be null. The static byte keeps the pointer non-null with
        // length 0, so an empty personalisation string is still passed as a string.
        static const unsigned char empty = 0;
        // EXPECT_ rather than ASSERT_, which needs a void function. After a failure the context is
        // still returned, and the caller's next step runs on it.
        EXPECT_EQ(EVP_RAND_instantiate(c.get(), 0, 0, pers.empty() ? &empty : pers.data(),
                                       pers.size(), p),
                  1);
        return c;
    }
    // Sets what the parent hands out at the child's next draw. A failed ASSERT_ leaves only this
    // helper, so the caller carries on with its next call.
    void set_entropy(EVP_RAND_CTX *t, const Bytes &e)
    {
        TSRN_PARAM p[2] = {TSRN_PARAM_construct_octet_string(
                               "test_entropy", const_cast<unsigned char *>(e.data()), e.size()),
                           TSRN_PARAM_construct_end()};
        ASSERT_EQ(EVP_RAND_CTX_set_params(t, p), 1);
    }
    // Gives each test case a fresh parent and child, plays its otherInput steps in file order, and
    // compares the output once at the end. A failed ASSERT_ ends the whole file, while a wrong
    // output is recorded and the loop goes on.
    void known_answers(const char *file, const char *mech)
    {
        std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/acvp/") + file);
        ASSERT_TRUE(f.good());
        nlohmann::json doc = nlohmann::json::parse(f);
        int run = 0;
        for (const auto &g : doc["testGroups"]) {
            // Only SHA-1 is respelled. Any other mode string goes to the digest parameter exactly
            // as the file has it.
            std::string mode = g["mode"];
            if (mode == "SHA-1")
                mode = "SHA1";
            const bool pr = g["predResistance"];
            // The file counts bits and the generate call counts bytes: 640 bits become 80 bytes.
            const size_t outlen = (size_t)g["returnedBitsLen"] / 8;
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(testing::Message() << file << " tgId " << g["tgId"] << " tcId "
                                                << t["tcId"]);
                // The script covers instantiation only; later steps install their own entropy. The
                // parent is declared before the child, so the child is destroyed first.
                RandCtxPtr parent = test_rand(unhex(t["entropyInput"]), unhex(t["nonce"]));
                RandCtxPtr d = drbg(mech, parent.get(), mode, unhex(t["persoString"]));
                ASSERT_TRUE(d);
                Bytes out(outlen);
                for (const auto &o : t["otherInput"]) {
                    Bytes adin = unhex(o["additionalInput"]);
                    // Absent additional input is passed as null with length 0, whatever data() of
                    // an empty vector returns.
                    const unsigned char *a = adin.empty() ? nullptr : adin.data();
                    // A step with any other intendedUse is treated as a generate.
                    if (o["intendedUse"] == "reSeed") {
                        set_entropy(parent.get(), unhex(o["entropyInput"]));
                        ASSERT_EQ(EVP_RAND_reseed(d.get(), 0, nullptr, 0, a, adin.size()), 1);
                    } else {
                        // With prediction resistance the generate call draws fresh entropy from
                        // the parent before producing output, so the script must be in place
                        // first. Without it, the step's entropyInput is not used.
                        if (pr)
                            set_entropy(parent.get(), unhex(o["entropyInput"]));
                        ASSERT_EQ(EVP_RAND_generate(d.get(), out.data(), outlen, 0, pr, a,
                                                    adin.size()),
                                  1);
                    }
                }
                // Each generate overwrites out, so this compares the output of the last one.
                // Earlier outputs matter only through the state they leave behind.
                EXPECT_EQ(out, unhex(t["returnedBits"]));
                run++;
            }
        }
        // Without this, a file with no groups or no tests would pass with nothing compared.
        EXPECT_GT(run, 0);
    }
};

TEST_F(DigestDrbg, HashNistKnownAnswers)
{
    known_answers("hashDRBG-1.0.json", "HASH-DRBG");
}

TEST_F(DigestDrbg, HmacNistKnownAnswers)
{
    known_answers("hmacDRBG-1.0.json", "HMAC-DRBG");
}

TEST_F(DigestDrbg, DigestSelectionAndLimits)
{
    // The expected strength follows the digest and not the mechanism. It stops at 256: SHA512
    // reports the same as SHA256.
    struct Case {
        const char *mech, *digest;
        unsigned strength;
    } const cases[] = {
        {"HASH-DRBG", "SHA256", 256}, {"HASH-DRBG", "SHA512", 256}, {"HASH-DRBG", "SHA1", 128},
        {"HMAC-DRBG", "SHA512", 256}, {"HMAC-DRBG", "SHA1", 128},   {"HMAC-DRBG", "SHA2-224", 192},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.mech) + " " + k.digest);
        RandCtxPtr parent = test_rand();
        RandCtxPtr d = make(k.mech, parent.get());
        std::string dg = k.digest;
        TSRN_PARAM p[2] = {TSRN_PARAM_construct_utf8_string("digest", dg.data(), 0),
                           TSRN_PARAM_construct_end()};
        ASSERT_EQ(EVP_RAND_CTX_set_params(d.get(), p), 1);
        EXPECT_EQ(get_uint(d.get(), "strength"), k.strength);
        // Both minimums are in bytes and derive from the strength in bits. Strength 192 gives 192
        // / 8 = 24 bytes of entropy and 192 / 16 = 12 of nonce; strength 128 gives 16 and 8.
        EXPECT_EQ(get_size(d.get(), "min_entropylen"), k.strength / 8);
        EXPECT_EQ(get_size(d.get(), "min_noncelen"), k.strength / 16);
        EXPECT_EQ(get_size(d.get(), "max_request"), 65536u);
        unsigned char b[100];
        // Nothing has instantiated d explicitly. The expected success relies on generate doing so
        // from the parent, using the digest set above.
        ASSERT_EQ(EVP_RAND_generate(d.get(), b, sizeof(b), 0, 0, nullptr, 0), 1);
        ASSERT_EQ(EVP_RAND_uninstantiate(d.get()), 1);
    }
    for (const char *mech : {"HASH-DRBG", "HMAC-DRBG"}) {
        RandCtxPtr parent = test_rand();
        RandCtxPtr d = make(mech, parent.get());
        char name[32];
        TSRN_PARAM q[2] = {TSRN_PARAM_construct_utf8_string("digest", name, sizeof(name)),
                           TSRN_PARAM_construct_end()};
        // No digest has been chosen yet, so the query fails instead of returning an empty name.
        // The same q is used again below once a choice has been made.
        EXPECT_EQ(EVP_RAND_CTX_get_params(d.get(), q), 0);
        // Without a digest instantiation fails.
        EXPECT_EQ(EVP_RAND_instantiate(d.get(), 0, 0, nullptr, 0, nullptr), 0);
        std::string x = "SHAKE256";
        TSRN_PARAM p[2] = {TSRN_PARAM_construct_utf8_string("digest", x.data(), 0),
                           TSRN_PARAM_construct_end()};
        // The failed calls above may have queued errors. Clearing them ties the next check to the
        // refused digest.
        ERR_clear_error();
        EXPECT_EQ(EVP_RAND_CTX_set_params(d.get(), p), 0);
        EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED));
        // A caller's property query replaces the default one; a successful
        // selection leaves no error behind.
        std::string s = "SHA2-256", props = "";
        TSRN_PARAM r[3] = {TSRN_PARAM_construct_utf8_string("digest", s.data(), 0),
                           TSRN_PARAM_construct_utf8_string("properties", props.data(), 0),
                           TSRN_PARAM_construct_end()};
        ERR_clear_error();
        ASSERT_EQ(EVP_RAND_CTX_set_params(d.get(), r), 1);
        EXPECT_EQ(ERR_peek_error(), 0u);
        ASSERT_EQ(EVP_RAND_CTX_get_params(d.get(), q), 1);
        EXPECT_STREQ(name, "SHA2-256");
    }
}

// ---- HMAC-DRBG-KDF ----

class HmacDrbgKdf : public DigestDrbg {
protected:
    struct KdfDel {
        void operator()(EVP_KDF_CTX *c) const { EVP_KDF_CTX_free(c); }
    };
    using KdfPtr = std::unique_ptr<EVP_KDF_CTX, KdfDel>;
    // An empty entropy or nonce is left out of the parameters altogether, which is how a test
    // builds a context with an input missing. The array points into d and the arguments, so all of
    // them must stay alive until the set_params call has read it.
    KdfPtr kdf(const Bytes &ent, const Bytes &nonce, const char *digest = "SHA256")
    {
        EVP_KDF *k = EVP_KDF_fetch(libctx, "HMAC-DRBG-KDF", nullptr);
        EXPECT_NE(k, nullptr);
        KdfPtr c(EVP_KDF_CTX_new(k));
        EVP_KDF_free(k);
        std::string d = digest;
        std::vector<TSRN_PARAM> p;
        p.push_back(TSRN_PARAM_construct_utf8_string("digest", d.data(), 0));
        if (!ent.empty())
            p.push_back(TSRN_PARAM_construct_octet_string(
                "entropy", const_cast<unsigned char *>(ent.data()), ent.size()));
        if (!nonce.empty())
            p.push_back(TSRN_PARAM_construct_octet_string(
                "nonce", const_cast<unsigned char *>(nonce.data()), nonce.size()));
        p.push_back(TSRN_PARAM_construct_end());
        EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), p.data()), 1);
        return c;
    }
};

TEST_F(HmacDrbgKdf, SameStreamAsTheGenerator)
{
    // These sizes match a 256-bit strength: 256 / 8 = 32 bytes of entropy and 256 / 16 = 16 of
    // nonce.
    const Bytes ent = pattern(32, 1), nonce = pattern(16, 0x80);
    // The generator, instantiated from the same material with an empty
    // personalisation string, gives what the KDF derives.
    RandCtxPtr parent = test_rand(ent, nonce);
    RandCtxPtr d = drbg("HMAC-DRBG", parent.get(), "SHA256", {});
    // 40 is not a multiple of SHA256's 32-byte output. Each request takes two blocks and drops the
    // last 24 bytes, so g2 does not start with the unused rest of the first request.
    Bytes g1(40), g2(40);
    ASSERT_EQ(EVP_RAND_generate(d.get(), g1.data(), g1.size(), 0, 0, nullptr, 0), 1);
    ASSERT_EQ(EVP_RAND_generate(d.get(), g2.data(), g2.size(), 0, 0, nullptr, 0), 1);

    KdfPtr k = kdf(ent, nonce);
    Bytes k1(40), k2(40);
    ASSERT_EQ(EVP_KDF_derive(k.get(), k1.data(), k1.size(), nullptr), 1);
    // Duplicated between the two derives, so the copy holds the state after k1 and must produce k2
    // next, independently of k.
    KdfPtr copy(EVP_KDF_CTX_dup(k.get()));
    ASSERT_EQ(EVP_KDF_derive(k.get(), k2.data(), k2.size(), nullptr), 1);
    EXPECT_EQ(k1, g1);
    EXPECT_EQ(k2, g2);
    // The copy continues the same stream.
    Bytes c2(40);
    ASSERT_EQ(EVP_KDF_derive(copy.get(), c2.data(), c2.size(), nullptr), 1);
    EXPECT_EQ(c2, k2);

    // Each derive ends with its own update: 32 + 32 is not one 64.
    KdfPtr a = kdf(ent, nonce), b = kdf(ent, nonce);
    Bytes one(64), half1(32), half2(32);
    ASSERT_EQ(EVP_KDF_derive(a.get(), one.data(), 64, nullptr), 1);
    ASSERT_EQ(EVP_KDF_derive(b.get(), half1.data(), 32, nullptr), 1);
    ASSERT_EQ(EVP_KDF_derive(b.get(), half2.data(), 32, nullptr), 1);
    // The first 32 bytes agree because both contexts start from the same state. After them b has
    // updated its key and value, while a went straight on to its second block, so the second
    // halves differ.
    EXPECT_EQ(half1, Bytes(one.begin(), one.begin() + 32));
    EXPECT_NE(half2, Bytes(one.begin() + 32, one.end()));

    // New entropy restarts the stream.
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_octet_string(
                           "entropy", const_cast<unsigned char *>(ent.data()), ent.size()),
                       TSRN_PARAM_construct_end()};
    Bytes again(40);
    // The entropy has the same value as before, so it is the act of setting it that restarts the
    // stream. The nonce is not given again; the one from kdf() must still be in place for the
    // result to equal g1.
    ASSERT_EQ(EVP_KDF_derive(k.get(), again.data(), again.size(), p), 1);
    EXPECT_EQ(again, g1);
}

TEST_F(HmacDrbgKdf, ParametersAndMissingInputs)
{
    KdfPtr k = kdf(pattern(32, 1), {}, "SHA512");
    unsigned char out[16];
    // Digest and entropy are set but the nonce is not, and the derive is refused.
    EXPECT_EQ(EVP_KDF_derive(k.get(), out, sizeof(out), nullptr), 0);
    char mac[16], dig[16];
    TSRN_PARAM q[3] = {TSRN_PARAM_construct_utf8_string("mac", mac, sizeof(mac)),
                       TSRN_PARAM_construct_utf8_string("digest", dig, sizeof(dig)),
                       TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_KDF_CTX_get_params(k.get(), q), 1);
    EXPECT_STREQ(mac, "HMAC");
    // The context was given "SHA512" but reports the provider's own name for it.
    EXPECT_STREQ(dig, "SHA2-512");
    // Asks for "mac" twice in one array, which must be rejected even though each request is valid
    // alone.
    TSRN_PARAM rep[3] = {q[0], q[0], TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_KDF_CTX_get_params(k.get(), rep), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER));
    std::string x = "SHAKE128";
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_utf8_string("digest", x.data(), 0),
                       TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_KDF_CTX_set_params(k.get(), p), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED));
    EVP_KDF_CTX_reset(k.get());
    // The query that succeeded before the reset now fails, since the reset drops the chosen
    // digest.
    EXPECT_EQ(EVP_KDF_CTX_get_params(k.get(), q), 0);
}

}  // namespace
