// The TLS 1.0-1.2 PRF: NIST's master-secret and key-block answers for the
// MD5/SHA-1 split and P_hash (with and without the extended master
// secret), and the accumulation rules of the seed pieces.
#include "kdf_test_util.h"

namespace {

using namespace kdf_test;

// Fixture whose run_file chains two PRF calls per case, as TLS does: the first result is the
// secret of the second.
class Tls1Prf : public KdfTest {
protected:
    Bytes prf(const std::string &md, const Bytes &secret, const std::vector<Bytes> &seeds, size_t n)
    {
        Params p;
        p.str("digest", md).oct("secret", secret);
        // Each piece becomes its own seed parameter. Their order matters, because the PRF runs
        // over the pieces joined together.
        for (const Bytes &s : seeds)
            p.oct("seed", s);
        return derive("TLS1-PRF", p, n);
    }
    static Bytes cat(const Bytes &a, const Bytes &b)
    {
        Bytes r = a;
        r.insert(r.end(), b.begin(), b.end());
        return r;
    }
    // Master secret from the premaster (seed pieces: label, then the
    // remainder), then the key block.
    void run_file(const char *file, bool ems)
    {
        nlohmann::json doc = load_json(file);
        int n = 0;
        for (const auto &g : doc["testGroups"]) {
            const std::string v = g["tlsVersion"];
            // TLS 1.0 and 1.1 fix the digest pair, so hashAlg is read only for the later version.
            const std::string md = v == "v1.0/1.1" ? "MD5-SHA1" : nist_digest(g["hashAlg"]);
            const size_t kb = (size_t)g["keyBlockLength"] / 8;
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(std::string(file) + " tcId " + std::to_string((int)t["tcId"]));
                const Bytes pms = unhex(t["preMasterSecret"]);
                // The extended form replaces both hello randoms with the session hash and uses
                // another label. A master secret is 48 bytes in either form.
                const Bytes ms =
                    ems ? prf(md, pms, {bytes("extended master secret"), unhex(t["sessionHash"])},
                              48)
                        : prf(md, pms,
                              {bytes("master secret"), unhex(t["clientHelloRandom"]),
                               unhex(t["serverHelloRandom"])},
                              48);
                EXPECT_EQ(ms, unhex(t["masterSecret"]));
                // The server random comes first here, the reverse of the master secret's seed. The
                // secret is the ms just derived and not the file's value, so an error in the first
                // step shows in both checks.
                EXPECT_EQ(prf(md, ms,
                              {bytes("key expansion"), unhex(t["serverRandom"]),
                               unhex(t["clientRandom"])},
                              kb),
                          unhex(t["keyBlock"]));
                n++;
            }
        }
        EXPECT_GT(n, 0);
    }
};

TEST_F(Tls1Prf, NistComponentAnswers)
{
    run_file("acvp/kdf-components-tls-1.0.json", false);
}

TEST_F(Tls1Prf, NistExtendedMasterSecret)
{
    run_file("acvp/TLS-v1.2-KDF-RFC7627.json", true);
}

TEST_F(Tls1Prf, SeedPiecesAndSplitSecret)
{
    const Bytes secret = bytes("a secret of odd length"), label = bytes("label"),
                seed = bytes("seed material");
    // One joined piece equals two pieces; lengths on and off the block size.
    const Bytes joined = prf("SHA256", secret, {cat(label, seed)}, 100);
    ASSERT_EQ(joined.size(), 100u);
    EXPECT_EQ(prf("SHA256", secret, {label, seed}, 100), joined);
    // An empty piece between the others adds nothing. A shorter output is a prefix of a longer
    // one, so one 100-byte result serves for 64 bytes, exactly two SHA-256 blocks, and for 7, less
    // than one.
    EXPECT_EQ(prf("SHA256", secret, {label, {}, seed}, 64), Bytes(joined.begin(), joined.begin() + 64));
    EXPECT_EQ(prf("SHA256", secret, {label, seed}, 7), Bytes(joined.begin(), joined.begin() + 7));

    // MD5-SHA1 in any case: P_MD5 over the first half XOR P_SHA1 over the
    // second, the halves sharing the middle byte of an odd secret.
    const size_t half = (secret.size() + 1) / 2;
    const Bytes s1(secret.begin(), secret.begin() + half), s2(secret.end() - half, secret.end());
    // 50 bytes take four MD5 blocks but three SHA-1 blocks, so the two streams are combined by
    // byte position and not block by block.
    Bytes want = prf("MD5", s1, {label, seed}, 50), sha = prf("SHA1", s2, {label, seed}, 50);
    for (size_t i = 0; i < want.size(); i++)
        want[i] ^= sha[i];
    EXPECT_EQ(prf("md5-sha1", secret, {label, seed}, 50), want);

    // Two calls of three pieces accumulate six; seven in one call fail.
    KdfCtxPtr c = make("TLS1-PRF");
    Params a, b;
    a.str("digest", "SHA256").oct("secret", secret).oct("seed", label).oct("seed", {}).oct("seed", {});
    // The seed is cut after four bytes with an empty piece between, so the six pieces joined are
    // again label plus seed and must give the earlier output.
    b.oct("seed", Bytes(seed.begin(), seed.begin() + 4)).oct("seed", {})
        .oct("seed", Bytes(seed.begin() + 4, seed.end()));
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), a), 1);
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), b), 1);
    Bytes out(100);
    ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), nullptr), 1);
    EXPECT_EQ(out, joined);
    Params seven;
    for (int i = 0; i < 7; i++)
        seven.oct("seed", label);
    // The refused call must leave the six stored pieces as they were. The copy made afterwards
    // shows this by still giving the joined output.
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), seven), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_TOO_MANY_RECORDS));
    KdfCtxPtr d(EVP_KDF_CTX_dup(c.get()));
    // The original is freed before the copy derives, so the copy cannot lean on its secret or
    // seed.
    c.reset();
    ASSERT_EQ(EVP_KDF_derive(d.get(), out.data(), out.size(), nullptr), 1);
    EXPECT_EQ(out, joined);
    EXPECT_EQ(get_size(d.get()), SIZE_MAX);
}

TEST_F(Tls1Prf, MissingInputs)
{
    KdfCtxPtr c = make("TLS1-PRF");
    unsigned char out[16];
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 16, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST));
    // Each step adds one input to the same context and keeps the earlier ones, so the errors
    // appear in the order digest, secret, seed, length.
    Params d;
    d.str("digest", "SHA256");
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 16, d), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_SECRET));
    Params s;
    // An empty seed piece is accepted as a parameter but leaves the total seed empty, which counts
    // as missing.
    s.oct("secret", bytes("s")).oct("seed", {});
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 16, s), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_SEED));
    Params seed;
    seed.oct("seed", bytes("x"));
    // With this seed all inputs are present, so the zero length is the only cause left for the
    // failure.
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 0, seed), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH));
    Params x;
    x.str("digest", "SHAKE-128");
    // The digest is judged when it is set, so an extendable-output function fails here and never
    // reaches a derive.
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), x), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED));
    // Reset empties the seed.
    EVP_KDF_CTX_reset(c.get());
    // The digest and secret are given again but no seed. If the "x" from above had survived the
    // reset, this derive would succeed.
    Params again;
    again.str("digest", "SHA256").oct("secret", bytes("s"));
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 16, again), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_SEED));
}

}  // namespace
