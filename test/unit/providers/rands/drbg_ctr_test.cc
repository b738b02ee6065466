// CTR-DRBG and the DRBG engine around it: NIST's known answers through a
// scripted parent, parameters and limits, reseed policy, personalisation
// and the 32-bit counter wrap.
#include <nettle/aes.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "rands_test_util.h"
#include "tessarn/proverr.h"

namespace {

using namespace rands_test;

// Runs CTR-DRBGs whose entropy comes from a scripted parent, so that their output can be predicted
// and compared with published answers or with AES computed separately. The fixture creates a child
// under a given parent and can replace the parent's entropy before the child draws on it. The
// policy tests do not look at output but watch the reseed counter, comparing it with an earlier
// reading. In each test a parent is declared before its child and so is destroyed after it.
class CtrDrbg : public RandsTest {
protected:
    // A CTR-DRBG under parent, instantiated with cipher and df choice.
    RandCtxPtr ctr(EVP_RAND_CTX *parent, const char *cipher = "AES-256-CTR", int df = 1,
                   const Bytes *pers = nullptr)
    {
        RandCtxPtr c = make("CTR-DRBG", parent);
        if (!c)
            return c;
        CtrParams p(cipher, df);
        // An empty vector may return a null data pointer, and null selects the default
        // personalisation text. The address of this byte keeps an empty string distinct from none.
        static const unsigned char empty = 0;
        const unsigned char *ps = pers == nullptr ? nullptr : pers->empty() ? &empty : pers->data();
        // EXPECT because a gtest ASSERT needs a function returning void. The context is returned
        // even when this fails, with the failure on record.
        EXPECT_EQ(EVP_RAND_instantiate(c.get(), 0, 0, ps, pers == nullptr ? 0 : pers->size(), p.p),
                  1);
        return c;
    }
    // Must be called before the reseed or generate that is to use the bytes, as the child fetches
    // them from the parent during that call.
    void set_entropy(EVP_RAND_CTX *t, const Bytes &e)
    {
        TSRN_PARAM p[2] = {TSRN_PARAM_construct_octet_string(
                               "test_entropy", const_cast<unsigned char *>(e.data()), e.size()),
                           TSRN_PARAM_construct_end()};
        // A failure here returns from this helper but not from the test that called it.
        ASSERT_EQ(EVP_RAND_CTX_set_params(t, p), 1);
    }
};

TEST_F(CtrDrbg, NistKnownAnswers)
{
    std::ifstream f(TESSARN_TEST_VECTORS_DIR "/acvp/ctrDRBG-1.0.json");
    ASSERT_TRUE(f.good());
    nlohmann::json doc = nlohmann::json::parse(f);
    int run = 0;
    for (const auto &g : doc["testGroups"]) {
        std::string mode = g["mode"];
        if (mode.rfind("AES-", 0) != 0)
            continue;  // triple-DES has no counter-mode DRBG here
        std::string cipher = mode + "-CTR";
        bool df = g["derFunc"], pr = g["predResistance"];
        size_t outlen = (size_t)g["returnedBitsLen"] / 8;
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE(testing::Message() << "tgId " << g["tgId"] << " tcId " << t["tcId"]);
            RandCtxPtr parent = test_rand(unhex(t["entropyInput"]), unhex(t["nonce"]));
            Bytes pers = unhex(t["persoString"]);
            // The address is passed even when the string is empty; a null pointer would mix in the
            // default text and change the output.
            RandCtxPtr d = ctr(parent.get(), cipher.c_str(), df ? 1 : 0, &pers);
            ASSERT_TRUE(d);
            Bytes out(outlen);
            // The steps run in file order and each generate overwrites out, so the comparison
            // after the loop sees the last request's bytes.
            for (const auto &o : t["otherInput"]) {
                Bytes adin = unhex(o["additionalInput"]);
                Bytes ent = unhex(o["entropyInput"]);
                const unsigned char *a = adin.empty() ? nullptr : adin.data();
                if (o["intendedUse"] == "reSeed") {
                    set_entropy(parent.get(), ent);
                    ASSERT_EQ(EVP_RAND_reseed(d.get(), 0, nullptr, 0, a, adin.size()), 1);
                } else {
                    // With prediction resistance the generate call reseeds first, so the fresh
                    // entropy has to be in place beforehand. Without it the request draws no new
                    // entropy.
                    if (pr)
                        set_entropy(parent.get(), ent);
                    ASSERT_EQ(EVP_RAND_generate(d.get(), out.data(), outlen, 0, pr, a, adin.size()),
                              1);
                }
            }
            EXPECT_EQ(out, unhex(t["returnedBits"]));
            run++;
        }
    }
    // Guards against groups being skipped unnoticed, for instance if the mode names in the file
    // changed.
    EXPECT_EQ(run, 48);
}

TEST_F(CtrDrbg, CipherParametersAndLimits)
{
    RandCtxPtr parent = test_rand();
    RandCtxPtr d = make("CTR-DRBG", parent.get());
    ASSERT_TRUE(d);
    // No cipher yet: asking for it fails.
    char name[32];
    TSRN_PARAM q[2] = {TSRN_PARAM_construct_utf8_string("cipher", name, sizeof(name)),
                       TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_RAND_CTX_get_params(d.get(), q), 0);
    {
        // A valid AES cipher in the wrong mode, so the refusal is about the mode and not about an
        // unknown name.
        CtrParams p("AES-256-CBC", 1);
        EXPECT_EQ(EVP_RAND_CTX_set_params(d.get(), p.p), 0);
        EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_REQUIRE_CTR_MODE_CIPHER));
    }
    {
        CtrParams p("aes-128-ctr", 1);
        ASSERT_EQ(EVP_RAND_CTX_set_params(d.get(), p.p), 1);
    }
    EXPECT_EQ(get_uint(d.get(), "strength"), 128u);
    // A strength of 128 bits asks for 16 bytes of entropy and half as many, 8, of nonce.
    EXPECT_EQ(get_size(d.get(), "min_entropylen"), 16u);
    EXPECT_EQ(get_size(d.get(), "min_noncelen"), 8u);
    EXPECT_EQ(get_size(d.get(), "max_request"), 65536u);
    ASSERT_EQ(EVP_RAND_CTX_get_params(d.get(), q), 1);
    // Set in lower case, reported under the cipher's own spelling.
    EXPECT_STREQ(name, "AES-128-CTR");

    // Without the derivation function: exactly seedlen bytes, no nonce.
    {
        CtrParams p("AES-256-CTR", 0);
        ASSERT_EQ(EVP_RAND_CTX_set_params(d.get(), p.p), 1);
    }
    // The seed length is key plus block: 32 + 16 = 48 bytes for AES-256. The entropy is used as it
    // stands, so minimum and maximum coincide.
    for (const char *k : {"min_entropylen", "max_entropylen", "max_perslen", "max_adinlen"})
        EXPECT_EQ(get_size(d.get(), k), 48u) << k;
    EXPECT_EQ(get_size(d.get(), "max_noncelen"), 0u);

    // A repeated key fails the whole request.
    CtrParams p("AES-256-CTR", 1);
    // The two entries are identical, which shows that the repeat is refused even when the values
    // agree.
    TSRN_PARAM rep[3] = {p.p[0], p.p[0], TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_RAND_CTX_set_params(d.get(), rep), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER));
}

TEST_F(CtrDrbg, InstantiationErrors)
{
    // (Without the derivation function no nonce is asked for first.)
    RandCtxPtr weak = test_rand(pattern(48, 1), {}, 128);
    RandCtxPtr d = make("CTR-DRBG", weak.get());
    CtrParams p("AES-256-CTR", 0);
    EXPECT_EQ(EVP_RAND_instantiate(d.get(), 0, 0, nullptr, 0, p.p), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_PARENT_STRENGTH_TOO_WEAK));

    RandCtxPtr parent = test_rand();
    RandCtxPtr e = ctr(parent.get());
    EXPECT_EQ(EVP_RAND_instantiate(e.get(), 0, 0, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_ALREADY_INSTANTIATED));
    unsigned char b[16];
    // One bit more than the 256 that AES-256 offers.
    EXPECT_EQ(EVP_RAND_generate(e.get(), b, sizeof(b), 257, 0, nullptr, 0), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INSUFFICIENT_DRBG_STRENGTH));
    // After uninstantiation the next request instantiates again.
    ASSERT_EQ(EVP_RAND_uninstantiate(e.get()), 1);
    EXPECT_EQ(EVP_RAND_get_state(e.get()), EVP_RAND_STATE_UNINITIALISED);
    // No parameters are given again, so the cipher chosen earlier must have survived the
    // uninstantiation.
    EXPECT_EQ(EVP_RAND_generate(e.get(), b, sizeof(b), 0, 0, nullptr, 0), 1);
    EXPECT_EQ(EVP_RAND_get_state(e.get()), EVP_RAND_STATE_READY);
}

TEST_F(CtrDrbg, DefaultPersonalisationString)
{
    // Same seed material; only a null string selects the default text.
    static const char text[] = "Tessarn NIST SP 800-90A DRBG";
    // sizeof counts the terminating zero, so that byte is part of the default string; without it
    // the first two outputs would not match.
    const Bytes dflt(text, text + sizeof(text));
    const Bytes empty;
    Bytes outs[3];
    int i = 0;
    // The cast gives the list a single element type, which a bare nullptr would prevent.
    for (const Bytes *pers : {static_cast<const Bytes *>(nullptr), &dflt, &empty}) {
        // A new parent per round delivers the same seed material again, leaving the
        // personalisation as the one difference.
        RandCtxPtr parent = test_rand();
        RandCtxPtr d = ctr(parent.get(), "AES-256-CTR", 1, pers);
        outs[i].resize(32);
        ASSERT_EQ(EVP_RAND_generate(d.get(), outs[i].data(), 32, 0, 0, nullptr, 0), 1);
        i++;
    }
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_NE(outs[0], outs[2]);
}

TEST_F(CtrDrbg, ReseedPolicy)
{
    RandCtxPtr parent = test_rand();
    RandCtxPtr d = make("CTR-DRBG", parent.get());
    CtrParams cp("AES-256-CTR", 1);
    unsigned int requests = 3;
    time_t interval = 0;
    // The entries point at requests and interval, so both variables must outlive the array, and a
    // change to them takes effect when the array is passed again.
    TSRN_PARAM p[4] = {cp.p[0], TSRN_PARAM_construct_uint("reseed_requests", &requests),
                       TSRN_PARAM_construct_time_t("reseed_time_interval", &interval),
                       TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_RAND_instantiate(d.get(), 0, 0, nullptr, 0, p), 1);
    unsigned char b[16];
    // By count: the third request after a (re)seed reseeds first.
    unsigned int c0 = get_uint(d.get(), "reseed_counter");
    for (int i = 0; i < 2; i++)
        ASSERT_EQ(EVP_RAND_generate(d.get(), b, sizeof(b), 0, 0, nullptr, 0), 1);
    EXPECT_EQ(get_uint(d.get(), "reseed_counter"), c0);
    ASSERT_EQ(EVP_RAND_generate(d.get(), b, sizeof(b), 0, 0, nullptr, 0), 1);
    EXPECT_EQ(get_uint(d.get(), "reseed_counter"), c0 + 1);
    // Prediction resistance always reseeds.
    ASSERT_EQ(EVP_RAND_generate(d.get(), b, sizeof(b), 0, 1, nullptr, 0), 1);
    EXPECT_EQ(get_uint(d.get(), "reseed_counter"), c0 + 2);

    // By time: a one-second interval.
    requests = 0;
    interval = 1;
    // p + 1 skips the cipher entry and sends the two limits with their new values.
    ASSERT_EQ(EVP_RAND_CTX_set_params(d.get(), p + 1), 1);
    ASSERT_EQ(EVP_RAND_generate(d.get(), b, sizeof(b), 0, 0, nullptr, 0), 1);
    // Read after a request, so that a reseed caused by that request is already counted.
    unsigned int c1 = get_uint(d.get(), "reseed_counter");
    // A little over one second, so a clock that counts whole seconds has moved on by at least one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(EVP_RAND_generate(d.get(), b, sizeof(b), 0, 0, nullptr, 0), 1);
    EXPECT_EQ(get_uint(d.get(), "reseed_counter"), c1 + 1);
}

TEST_F(CtrDrbg, ChildFollowsParentReseeds)
{
    RandCtxPtr seed = make("SEED-SRC");
    ASSERT_EQ(EVP_RAND_instantiate(seed.get(), 0, 0, nullptr, 0, nullptr), 1);
    RandCtxPtr primary = ctr(seed.get());
    ASSERT_EQ(EVP_RAND_enable_locking(primary.get()), 1);
    RandCtxPtr child = ctr(primary.get());
    unsigned char b[16];
    // The first request reseeds: the parent's counter was never seen.
    unsigned int c0 = get_uint(child.get(), "reseed_counter");
    ASSERT_EQ(EVP_RAND_generate(child.get(), b, sizeof(b), 0, 0, nullptr, 0), 1);
    EXPECT_EQ(get_uint(child.get(), "reseed_counter"), c0 + 1);
    ASSERT_EQ(EVP_RAND_generate(child.get(), b, sizeof(b), 0, 0, nullptr, 0), 1);
    // The child now knows the parent's counter, which has not changed, so this request does not
    // reseed. After the parent's own reseed the next one does, giving c0 + 2.
    EXPECT_EQ(get_uint(child.get(), "reseed_counter"), c0 + 1);
    ASSERT_EQ(EVP_RAND_reseed(primary.get(), 0, nullptr, 0, nullptr, 0), 1);
    ASSERT_EQ(EVP_RAND_generate(child.get(), b, sizeof(b), 0, 0, nullptr, 0), 1);
    EXPECT_EQ(get_uint(child.get(), "reseed_counter"), c0 + 2);
}

TEST_F(CtrDrbg, CounterWrapsIntoTheTop96Bits)
{
    // Without the derivation function the entropy is XORed straight into
    // K || V, so a chosen state can be set up: V = top || 0xfffffffe,
    // whose first output block is top || 0xffffffff, the next (top + 1) || 0.
    unsigned char K[32], V[16];
    for (int i = 0; i < 32; i++)
        K[i] = (unsigned char)(0x40 + i);
    // The last byte is 0xff so that the carry has to travel on: ... aa ff plus one is ... ab 00.
    const unsigned char top[12] = {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xff};
    memcpy(V, top, 12);
    memset(V + 12, 0xff, 4);
    V[15] = 0xfe;

    // Update from K = 0, V = 0: E(0, 1) || E(0, 2) || E(0, 3).
    aes256_ctx zero;
    unsigned char zkey[32] = {0};
    aes256_set_encrypt_key(&zero, zkey);
    unsigned char ctrs[48] = {0}, temp[48];
    // Three big-endian counter blocks side by side, each with its value in its last byte. The call
    // below encrypts them as independent blocks.
    ctrs[15] = 1;
    ctrs[31] = 2;
    ctrs[47] = 3;
    aes256_encrypt(&zero, 48, temp, ctrs);
    Bytes ent(48);
    for (int i = 0; i < 32; i++)
        ent[i] = temp[i] ^ K[i];
    for (int i = 0; i < 16; i++)
        ent[32 + i] = temp[32 + i] ^ V[i];

    RandCtxPtr parent = test_rand(ent, pattern(16, 0x80));
    // Empty rather than null: the default text would be XORed into the seed as well and spoil the
    // chosen K and V.
    const Bytes empty;
    RandCtxPtr d = ctr(parent.get(), "AES-256-CTR", 0, &empty);
    ASSERT_TRUE(d);
    // Five blocks: the first uses the low word 0xffffffff, the other four use 0 to 3 under top +
    // 1, so the wrap falls inside a single request.
    Bytes out(80);
    ASSERT_EQ(EVP_RAND_generate(d.get(), out.data(), out.size(), 0, 0, nullptr, 0), 1);

    // Expected: AES-256 under K over a full 128-bit counter from V + 1.
    aes256_ctx k;
    aes256_set_encrypt_key(&k, K);
    Bytes expect(80);
    unsigned char c[16];
    memcpy(c, V, 16);
    for (size_t off = 0; off < expect.size(); off += 16) {
        // Adds one to a big-endian number: the loop moves left as long as a byte has wrapped to
        // zero. For the second block, bytes 15 to 11 go from 0xff to 0 and byte 10 goes from 0xaa
        // to 0xab, where it stops.
        for (int i = 15; i >= 0 && ++c[i] == 0; i--) {
        }
        aes256_encrypt(&k, 16, expect.data() + off, c);
    }
    // A counter that wrapped in its low 32 bits without carrying would match in the first block
    // and differ from the second on.
    EXPECT_EQ(out, expect);
}

}  // namespace
