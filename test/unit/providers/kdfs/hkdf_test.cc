// HKDF in its three modes and the fixed-digest rows (RFC 5869, Wycheproof,
// NIST), and the TLS 1.3 key schedule (RFC 8448, NIST).
#include <nettle/hkdf.h>
#include <nettle/hmac.h>

#include "alloc_hooks.h"
#include "cap_override.h"
#include "kdf_test_util.h"

namespace {

using namespace kdf_test;

// Checks HKDF and the TLS 1.3 key schedule against published vectors and against Nettle, and
// checks what a context keeps from one derive to the next. Vector tests go through hkdf(), or
// through extract() and expand() for TLS, which pass a full set of parameters to derive(). State
// tests hold one context from make() and send only what changes, so each step builds on the ones
// before it and their order matters. In the helpers an empty result means that the derive failed.
// nettle_hkdf() supplies reference output for inputs made by pattern().
class Hkdf : public KdfTest {
protected:
    // A null salt leaves the parameter out, while an empty one is sent with length zero. The info
    // is sent in all modes, also where it has no effect.
    Bytes hkdf(const std::string &md, const Bytes &ikm, const Bytes *salt, const Bytes &info,
               size_t n, const char *mode = "EXTRACT_AND_EXPAND")
    {
        Params p;
        p.str("digest", md).str("mode", mode).oct("key", ikm).oct("info", info);
        if (salt != nullptr)
            p.oct("salt", *salt);
        return derive("HKDF", p, n);
    }
};

TEST_F(Hkdf, Rfc5869AppendixA)
{
    const Bytes ikm(22, 0x0b), salt = unhex("000102030405060708090a0b0c"),
                info = unhex("f0f1f2f3f4f5f6f7f8f9");
    const Bytes prk = unhex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
    // 42 bytes take two expand steps: all 32 bytes of the first block and 10 of the second.
    const Bytes okm = unhex(
        "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    EXPECT_EQ(hkdf("SHA256", ikm, &salt, info, 42), okm);
    // The info is passed here too but must not change the PRK, which depends on salt and key
    // alone.
    EXPECT_EQ(hkdf("SHA256", ikm, &salt, info, 32, "EXTRACT_ONLY"), prk);
    // The PRK goes in as the key, and the lower-case mode name shows that case is ignored.
    EXPECT_EQ(hkdf("SHA256", prk, nullptr, info, 42, "expand_only"), okm);
    // The fixed-digest row needs no digest.
    Params p;
    // No mode is given either, so this also shows that extract-and-expand is the default.
    p.oct("key", ikm).oct("salt", salt).oct("info", info);
    EXPECT_EQ(derive("HKDF-SHA256", p, 42), okm);
    // Test case 3: no salt and no info.
    EXPECT_EQ(hkdf("SHA256", ikm, nullptr, {}, 42),
              unhex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                    "9d201395faa4b61a96c8"));
    // Test case 4 (SHA-1).
    const Bytes ikm4(11, 0x0b);
    const Bytes salt4 = unhex("000102030405060708090a0b0c");
    EXPECT_EQ(hkdf("SHA1", ikm4, &salt4, info, 42),
              unhex("085a01ea1b10f36933068b56efa5ad81a4f14b822f5b091568a9cdd4f155fda2"
                    "c22e422478d305f3f896"));
}

// One context derived from again and again keeps its salt-keyed HMAC only
// while salt and digest stay, and its PRK-keyed HMAC only while key, salt,
// digest and mode stay: each change below must show in the output, which a
// fresh context gives as well.
TEST_F(Hkdf, ReusedContextFollowsKeySaltDigestModeAndInfoChanges)
{
    const Bytes ikm(22, 0x0b), salt = unhex("000102030405060708090a0b0c"),
                info = unhex("f0f1f2f3f4f5f6f7f8f9"), salt2 = unhex("606162636465666768"),
                prk = unhex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5"),
                okm = unhex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    KdfCtxPtr c = make("HKDF");
    // Sends only the given parameters and leaves the rest to the context. A failed derive comes
    // back empty and so cannot equal an expected output.
    auto run = [&](Params &p, size_t n) {
        Bytes out(n);
        return EVP_KDF_derive(c.get(), out.data(), n, p) == 1 ? out : Bytes();
    };
    Params first;
    first.str("digest", "SHA256").oct("key", ikm).oct("salt", salt).oct("info", info);
    EXPECT_EQ(run(first, 42), okm);
    // An empty list changes nothing, so both repeats must come from the values and HMAC states
    // already held.
    Params none;
    EXPECT_EQ(run(none, 42), okm);
    EXPECT_EQ(run(none, 42), okm);

    Params s2;
    // A new salt makes both keyed HMACs stale, since the PRK depends on the salt.
    s2.oct("salt", salt2);
    EXPECT_EQ(run(s2, 42), hkdf("SHA256", ikm, &salt2, info, 42));
    Params s1;
    // Going back to the first salt would show a state that was still tied to the second.
    s1.oct("salt", salt);
    EXPECT_EQ(run(s1, 42), okm);
    Params sha1;
    // SHA-1 blocks are 20 bytes, so 42 bytes now take three expand steps (20 + 20 + 2), and key
    // and salt must be hashed again under the new digest.
    sha1.str("digest", "SHA1");
    EXPECT_EQ(run(sha1, 42), hkdf("SHA1", ikm, &salt, info, 42));
    Params back;
    // Digest and mode change in one call. The 32 bytes asked for are exactly the digest size,
    // which extract-only requires.
    back.str("digest", "SHA256").str("mode", "EXTRACT_ONLY");
    EXPECT_EQ(run(back, 32), prk);
    // A new key under the same salt.
    Params k2;
    // The salt-keyed HMAC may stay, but the PRK must be computed again from the new key.
    k2.oct("key", Bytes(22, 0x0c)).str("mode", "EXTRACT_AND_EXPAND");
    EXPECT_EQ(run(k2, 42), hkdf("SHA256", Bytes(22, 0x0c), &salt, info, 42));
    // The key alone, then the info alone (expanded under the same PRK).
    Params k1;
    k1.oct("key", ikm);
    EXPECT_EQ(run(k1, 42), okm);
    const Bytes info2 = {1, 2, 3};
    Params i2;
    i2.oct("info", info2);
    EXPECT_EQ(run(i2, 42), hkdf("SHA256", ikm, &salt, info2, 42));
    // An output too long fails and leaves the next derive right.
    EXPECT_TRUE(run(none, 255 * 32 + 1).empty());
    // The refused request was for 255 * 32 + 1 = 8161 bytes. The short info was still set at that
    // time, so the original one is put back here.
    Params i1;
    i1.oct("info", info);
    EXPECT_EQ(run(i1, 42), okm);
    EXPECT_EQ(run(none, 42), okm);
    // Expand-only: the key is the PRK, and a new one shows.
    Params ex;
    // The salt is still in the context, and the output equals okm only if expand-only ignores it.
    ex.str("mode", "EXPAND_ONLY").oct("key", prk);
    EXPECT_EQ(run(ex, 42), okm);
    EXPECT_EQ(run(none, 42), okm);
    Params ex2;
    ex2.oct("key", Bytes(32, 0x0d));
    EXPECT_EQ(run(ex2, 42), hkdf("SHA256", Bytes(32, 0x0d), nullptr, info, 42, "EXPAND_ONLY"));
    Params both;
    // The salt set by s1 was kept through the expand-only calls, so key and mode are enough to get
    // the first output back.
    both.str("mode", "EXTRACT_AND_EXPAND").oct("key", ikm);
    EXPECT_EQ(run(both, 42), okm);
    // After a reset the salt is gone: test case 3's output without one.
    EVP_KDF_CTX_reset(c.get());
    // The reset dropped the digest, key and info as well, so digest and key are given again and
    // the info stays empty, as in test case 3.
    Params nosalt;
    nosalt.str("digest", "SHA256").oct("key", ikm);
    EXPECT_EQ(run(nosalt, 42), unhex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                                     "9d201395faa4b61a96c8"));
    // A copy derives the same as its source.
    KdfCtxPtr d(EVP_KDF_CTX_dup(c.get()));
    ASSERT_NE(d, nullptr);
    Bytes a(42), b(42);
    ASSERT_EQ(EVP_KDF_derive(c.get(), a.data(), 42, nullptr), 1);
    ASSERT_EQ(EVP_KDF_derive(d.get(), b.data(), 42, nullptr), 1);
    EXPECT_EQ(a, b);
}

// Nettle's HKDF-SHA256: extract with the salt, expand with the PRK.
Bytes nettle_hkdf(const Bytes &ikm, const Bytes &salt, const Bytes &info, size_t n)
{
    hmac_sha256_ctx h;
    unsigned char prk[32];
    // An empty salt gives the same result as a salt of 32 zero bytes, because HMAC pads a short
    // key with zeros to the block size.
    hmac_sha256_set_key(&h, salt.size(), salt.data());
    // The casts are needed because Nettle's HKDF takes hash functions with an untyped context
    // pointer.
    hkdf_extract(&h, (nettle_hash_update_func *)hmac_sha256_update,
                 (nettle_hash_digest_func *)hmac_sha256_digest, 32, ikm.size(), ikm.data(), prk);
    // hkdf_expand() expects a context already keyed with the PRK, so the salt-keyed one is keyed
    // again after the extract has filled prk.
    hmac_sha256_set_key(&h, sizeof(prk), prk);
    Bytes out(n);
    hkdf_expand(&h, (nettle_hash_update_func *)hmac_sha256_update,
                (nettle_hash_digest_func *)hmac_sha256_digest, 32, info.size(), info.data(), n, out.data());
    return out;
}

// Gives repeatable test bytes modulo 256: pattern(3, 2) is 15, 44, 73. Seeds below 256 differ in
// every byte at the same length, so a value left over from an earlier derive shows in the output.
Bytes pattern(size_t n, unsigned seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (unsigned char)(i * 29 + seed * 7 + 1);
    return b;
}

// SHA-256 runs HKDF straight on its block routines, with the pads of salt and
// PRK kept in the context: one context given new key, salt and info on
// every derive, across the lengths where the key block, the one-block
// messages and the output change shape, against Nettle, with the processor's
// paired and fused SHA routines, with the vector routine alone and with the
// portable one.
TEST_F(Hkdf, Sha256MatchesNettleOnEveryRoutineAcrossLengths)
{
    // SHA-256 padding takes at least 9 bytes, so a 55-byte tail still fits in one block and a
    // 56-byte one needs another. The values around 32 and 64 sit at the digest and block sizes.
    const std::vector<size_t> ikm_lens = {0, 1, 7, 8, 15, 16, 31, 32, 33, 54, 55, 56, 63, 64, 65, 100, 200};
    // An HMAC key of up to 64 bytes is padded with zeros, while 65 and 130 bytes are hashed down
    // to 32 first.
    const std::vector<size_t> salt_lens = {0, 13, 32, 64, 65, 130};
    // The first expand message is the info and a counter byte: 54 bytes of info make 55 and fit
    // one block, 55 make 56 and do not.
    const std::vector<size_t> info_lens = {0, 10, 53, 54, 55, 64, 100};
    // These lengths cover a cut first block, exactly one and two blocks, and 100 bytes, which take
    // three full blocks and 4 bytes of a fourth.
    const std::vector<size_t> out_lens = {1, 31, 32, 33, 64, 100};
    for (int path = 0; path < 3; path++) {
        // Each path has its own scope, so what one path clears does not carry over to the next.
        TsrnCapScope scope;
        if (path >= 1)
            scope.clear(2, 29); // no SHA extensions
        if (path == 2)
            scope.clear_all();
        SCOPED_TRACE("path " + std::to_string(path));
        KdfCtxPtr c = make("HKDF");
        // The digest is set once for each path; the derives in the loops below do not repeat it.
        Params d;
        d.str("digest", "SHA256");
        ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), d), 1);
        unsigned seed = 0;
        for (size_t il : ikm_lens)
            for (size_t sl : salt_lens) {
                seed++;
                const Bytes ikm = pattern(il, seed), salt = pattern(sl, seed + 1),
                            info = pattern(info_lens[seed % info_lens.size()], seed + 2);
                // The info index moves with each seed and the output index after every 7 seeds, so
                // the 102 runs cover all 42 pairs. Seed 10 takes info index 3 (54 bytes) and
                // output index 1 (31 bytes).
                const size_t n = out_lens[(seed / info_lens.size()) % out_lens.size()];
                Params p;
                p.oct("key", ikm).oct("salt", salt).oct("info", info);
                Bytes out(n);
                ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), n, p), 1);
                EXPECT_EQ(out, nettle_hkdf(ikm, salt, info, n))
                    << "ikm " << il << ", salt " << sl << ", info " << info.size() << ", out " << n;
            }
        // Every info length around one block under a kept PRK, and the PRK
        // given in expand-only mode.
        for (size_t il = 0; il <= 70; il++) {
            // Key and salt are the same in each round, but the round before ended in expand-only
            // mode with the PRK as key, so mode and key must be sent again. The 40-byte output
            // needs a second expand message of 32 + info + 1 bytes, which outgrows one block when
            // the info goes from 22 to 23 bytes.
            const Bytes info = pattern(il, 99), ikm = pattern(32, 5), salt = pattern(16, 6);
            Params p;
            p.str("mode", "EXTRACT_AND_EXPAND").oct("key", ikm).oct("salt", salt).oct("info", info);
            Bytes out(40);
            ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), p), 1);
            const Bytes want = nettle_hkdf(ikm, salt, info, 40);
            EXPECT_EQ(out, want) << "info " << il;
            // Only the mode changes, so the PRK comes from the key and salt just used.
            Params prk_only;
            prk_only.str("mode", "EXTRACT_ONLY");
            Bytes prk(32);
            ASSERT_EQ(EVP_KDF_derive(c.get(), prk.data(), prk.size(), prk_only), 1);
            // The PRK replaces the key while the info stays in the context, so the output must
            // equal that of the full derive.
            Params ex;
            ex.str("mode", "EXPAND_ONLY").oct("key", prk);
            ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), ex), 1);
            EXPECT_EQ(out, want) << "expand only, info " << il;
        }
    }
}

// New key material of the sizes held before is copied over the old: no
// allocation. A value that no longer fits and cannot be stored fails that
// call and leaves the context deriving right afterwards.
TEST_F(Hkdf, NewValuesOfTheSameSizesAllocateNothing)
{
    // Without the hooks the count would stay at zero whatever the library did, and the test would
    // prove nothing.
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    KdfCtxPtr c = make("HKDF");
    const Bytes info = pattern(10, 3);
    auto run = [&](const Bytes &ikm, const Bytes &salt) {
        Params p;
        p.str("digest", "SHA256").oct("key", ikm).oct("salt", salt).oct("info", info);
        Bytes out(32);
        return EVP_KDF_derive(c.get(), out.data(), out.size(), p) == 1 ? out : Bytes();
    };
    // This first derive makes the context store a 32-byte key, a 16-byte salt and a 10-byte info,
    // the sizes reused below.
    ASSERT_EQ(run(pattern(32, 1), pattern(16, 2)), nettle_hkdf(pattern(32, 1), pattern(16, 2), info, 32));
    Params fresh;
    // The list is built before the counter is reset, so that building it is not counted.
    fresh.oct("key", pattern(32, 7)).oct("salt", pattern(16, 8)).oct("info", info);
    tsrn_test::alloc_count_reset();
    for (int i = 0; i < 3; i++) {
        // This vector and Nettle's result are made inside the counted stretch, so the zero
        // expected below covers the library's allocations and not those of std::vector.
        Bytes out(32);
        ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), fresh), 1);
        EXPECT_EQ(out, nettle_hkdf(pattern(32, 7), pattern(16, 8), info, 32));
    }
    EXPECT_EQ(tsrn_test::alloc_count(), 0);

    // A longer key cannot be stored: the call fails and the key is gone.
    Bytes out(32);
    // 64 bytes do not fit the storage of the 32-byte key, so a new allocation is needed.
    Params longer_key;
    longer_key.oct("key", pattern(64, 9));
    // The index counts from zero: this fails the very first allocation. It is armed after the list
    // is built, so that the failure falls inside the derive.
    tsrn_test::alloc_fail_nth(0);
    EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), longer_key), 0);
    EXPECT_TRUE(tsrn_test::alloc_fail_hit());
    // The hook is switched off before the next derive, which must fail for the missing key and not
    // for lack of memory.
    tsrn_test::alloc_fail_off();
    // Falling back to the old 32-byte key would give output that looks valid but belongs to the
    // wrong key, so a missing key must be reported.
    EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_KEY));
    // The key is stored, a longer salt is not: the next derive has no salt.
    Params longer_salt;
    longer_salt.oct("key", pattern(64, 9)).oct("salt", pattern(80, 10));
    // Index 1 lets the allocation for the key pass and fails the one for the 80-byte salt.
    tsrn_test::alloc_fail_nth(1);
    EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), longer_salt), 0);
    EXPECT_TRUE(tsrn_test::alloc_fail_hit());
    tsrn_test::alloc_fail_off();
    ERR_clear_error();
    // Digest, info and the new key are in place, so the derive succeeds, and the expected value
    // uses an empty salt and not the earlier 16-byte one.
    ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), nullptr), 1);
    EXPECT_EQ(out, nettle_hkdf(pattern(64, 9), {}, info, 32));
    // Given again, both derive as on a fresh context.
    EXPECT_EQ(run(pattern(64, 9), pattern(80, 10)), nettle_hkdf(pattern(64, 9), pattern(80, 10), info, 32));
    // Both values are now shorter than those held before, so the lengths must shrink with them and
    // no old tail bytes may be used.
    EXPECT_EQ(run(pattern(20, 11), pattern(8, 12)), nettle_hkdf(pattern(20, 11), pattern(8, 12), info, 32));
}

// A derive's parameters are looked up by their first character and then
// compared whole: names that share a first character or a prefix with a known
// one are not taken for it, and unknown names are ignored.
TEST_F(Hkdf, ParameterNamesMatchWhole)
{
    const Bytes ikm = pattern(32, 1), salt = pattern(16, 2), info = pattern(10, 3);
    const Bytes want = nettle_hkdf(ikm, salt, info, 32);
    // The generic row and the fixed-digest row must match parameter names in the same way.
    for (const char *row : {"HKDF", "HKDF-SHA256"}) {
        SCOPED_TRACE(row);
        KdfCtxPtr c = make(row);
        Params p;
        // The fixed-digest row refuses a digest parameter, so only the generic row is given one.
        if (std::string(row) == "HKDF")
            p.str("digest", "SHA256");
        p.oct("key", ikm).oct("salt", salt).oct("info", info);
        Bytes out(32);
        ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), p), 1);
        ASSERT_EQ(out, want);
        // Each name carries 20 bytes that differ from the real values, so taking one of them for
        // the key, salt or info would change the output.
        Params near;
        for (const char *name : {"k", "ke", "keys", "kez", "Key", "s", "sal", "salty", "sbl", "i", "inf", "infos",
                                 "inFo", "m", "mod", "modes", "digests", "dig", "d", "propertiesx", "sizes", ""})
            near.oct(name, pattern(20, 4));
        // The queue is emptied so that the error check at the end of the round sees only errors
        // raised from here on.
        ERR_clear_error();
        ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), near), 1);
        EXPECT_EQ(out, want);
        // Exact names are still told apart.
        Params salt2;
        salt2.oct("salt", pattern(16, 5));
        ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), salt2), 1);
        EXPECT_EQ(out, nettle_hkdf(ikm, pattern(16, 5), info, 32));
        // A repeated one is refused.
        Params twice;
        // Even the same value given twice is refused. Info is the exception: its repeats are
        // joined as pieces.
        twice.oct("key", ikm).oct("key", ikm);
        EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), twice), 0);
        EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER));
    }
}

TEST_F(Hkdf, Wycheproof)
{
    // The same string serves as part of the file name and as the digest name, so the digest must
    // also be found in lower case.
    for (const char *md : {"sha1", "sha256", "sha384", "sha512"}) {
        const std::string file = std::string("wycheproof/hkdf_") + md + "_test.json";
        nlohmann::json doc = load_json(file);
        for (const auto &g : doc["testGroups"])
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(file + " tcId " + std::to_string((int)t["tcId"]));
                const Bytes salt = unhex(t["salt"]);
                // Vectors marked invalid must give no output at all, which the helper shows as an
                // empty result.
                Bytes out = hkdf(md, unhex(t["ikm"]), &salt, unhex(t["info"]), (size_t)t["size"]);
                if (t["result"] == "valid")
                    EXPECT_EQ(out, unhex(t["okm"]));
                else
                    EXPECT_TRUE(out.empty());
            }
    }
}

TEST_F(Hkdf, NistKnownAnswers)
{
    nlohmann::json doc = load_json("acvp/HKDF-1.0.json");
    for (const auto &g : doc["testGroups"])
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE("HKDF tcId " + std::to_string((int)t["tcId"]));
            // (This set gives keyLength in bytes.)
            const Bytes salt = unhex(t["salt"]), want = unhex(t["derivedKey"]);
            // Comparing with the length of the expected key confirms the unit; a length in bits
            // would be eight times too large.
            ASSERT_EQ(want.size(), (size_t)t["keyLength"]);
            // The digest may be named by the test or by its group, and the test's own entry wins.
            EXPECT_EQ(hkdf(nist_digest(t.contains("hmacAlg") ? t["hmacAlg"] : g["hmacAlg"]),
                           unhex(t["inputKeyingMaterial"]), &salt, unhex(t["otherInfo"]),
                           want.size()),
                      want);
        }
}

// SP 800-56C two-step with HKDF: the fixed info is built from the parties'
// data, t and L; several expansions may share one extraction.
TEST_F(Hkdf, NistKeyDerivationAgreement)
{
    nlohmann::json doc = load_json("acvp/KDA-HKDF-Sp800-56Cr2.json");
    // Joins a party's identifier and, where there is one, its ephemeral data, in that order. The
    // bytes go into the fixed info, so the order affects the derived key.
    auto party = [](const nlohmann::json &p) {
        Bytes b = unhex(p["partyId"]);
        if (p.contains("ephemeralData")) {
            Bytes e = unhex(p["ephemeralData"]);
            b.insert(b.end(), e.begin(), e.end());
        }
        return b;
    };
    int n = 0;
    for (const auto &g : doc["testGroups"])
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE("KDA tcId " + std::to_string((int)t["tcId"]));
            // Tests without a verdict must match. Where testPassed is false, the vector holds a
            // wrong key and the comparison must fail.
            const bool expect = !t.contains("testPassed") || (bool)t["testPassed"];
            bool match;
            if (t.contains("kdfMultiExpansionParameter")) {
                const auto &k = t["kdfMultiExpansionParameter"];
                const std::string md = nist_digest(k["hmacAlg"]);
                const Bytes salt = unhex(k["salt"]);
                // Extract-only accepts just the digest size as output length, so it is worked out
                // from the name. Names not listed, such as SHA2-512, take 64.
                const size_t h = md == "SHA2-224" || md == "SHA2-512/224" || md == "SHA3-224" ? 28
                                 : md == "SHA2-256" || md == "SHA2-512/256" || md == "SHA3-256"
                                     ? 32
                                 : md == "SHA2-384" || md == "SHA3-384" ? 48
                                                                        : 64;
                // The shared secret z is the input key, and the PRK it gives is used for all
                // expansions below.
                const Bytes prk = hkdf(md, unhex(k["z"]), &salt, {}, h, "EXTRACT_ONLY");
                ASSERT_EQ(prk.size(), h);
                match = true;
                size_t i = 0;
                // Expansion number i belongs to entry i of dkms. After a mismatch the comparison
                // and its i++ are skipped, which changes nothing because match cannot become true
                // again.
                for (const auto &it : k["iterationParameters"]) {
                    Bytes dkm = hkdf(md, prk, nullptr, unhex(it["fixedInfo"]),
                                     (size_t)it["l"] / 8, "EXPAND_ONLY");
                    match = match && dkm == unhex(t["dkms"][i++]);
                }
            } else {
                const auto &k = t["kdfParameter"];
                // The code below builds this one layout, so a vector with another one stops the
                // test here.
                ASSERT_EQ(k["fixedInfoPattern"], "uPartyInfo||vPartyInfo||t||l");
                Bytes info = party(t["fixedInfoPartyU"]), v = party(t["fixedInfoPartyV"]),
                      tt = unhex(k["t"]);
                const uint32_t l = k["l"];
                info.insert(info.end(), v.begin(), v.end());
                info.insert(info.end(), tt.begin(), tt.end());
                // Appends the length as four bytes, highest first, and in bits: l = 1024 gives 00
                // 00 04 00.
                for (int s = 24; s >= 0; s -= 8)
                    info.push_back((unsigned char)(l >> s));
                const Bytes salt = unhex(k["salt"]);
                // The info holds the length in bits, while the derive wants bytes, hence the
                // division by 8 here only.
                match = hkdf(nist_digest(k["hmacAlg"]), unhex(k["z"]), &salt, info, l / 8)
                        == unhex(t["dkm"]);
            }
            EXPECT_EQ(match, expect);
            n++;
        }
    // If the file held no tests, the loops would pass without having checked anything.
    EXPECT_GT(n, 0);
}

TEST_F(Hkdf, ModesSizesAndLimits)
{
    KdfCtxPtr c = make("HKDF");
    Params p;
    // The mode is given by number; 1 is EXTRACT_ONLY, as the read-back below shows.
    p.str("digest", "SHA256").i32("mode", 1).oct("key", bytes("ikm"));
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), p), 1);
    // Extract-only has one possible output length, the digest size; the expand mode further down
    // reports SIZE_MAX.
    EXPECT_EQ(get_size(c.get()), 32u);
    // One byte more than the 8160-byte limit, so that the oversized request below still has a real
    // buffer behind it.
    unsigned char out[255 * 32 + 1];
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 31, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_WRONG_OUTPUT_BUFFER_SIZE));
    // The mode is read back by name or number.
    char name[32];
    int num = -1;
    TSRN_PARAM q[3] = {TSRN_PARAM_construct_utf8_string("mode", name, sizeof(name)),
                       TSRN_PARAM_construct_end(), TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_KDF_CTX_get_params(c.get(), q), 1);
    EXPECT_STREQ(name, "EXTRACT_ONLY");
    // The request by name is replaced with one for an integer, so the same parameter is answered
    // in the type asked for.
    q[0] = TSRN_PARAM_construct_int("mode", &num);
    ASSERT_EQ(EVP_KDF_CTX_get_params(c.get(), q), 1);
    EXPECT_EQ(num, 1);

    // Bad modes fail; expand output is bounded by 255 blocks.
    for (int bad : {3, -1}) {
        Params b;
        b.i32("mode", bad);
        // Both values raise the same error, so the queue is emptied to keep the first one from
        // passing the check for the second.
        ERR_clear_error();
        EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), b), 0);
        EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_MODE));
    }
    Params e;
    e.str("mode", "Expand_Only");
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), e), 1);
    EXPECT_EQ(get_size(c.get()), SIZE_MAX);
    // Exactly 255 * 32 = 8160 bytes still works, because the block counter is a single byte that
    // runs from 1 to 255.
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 255 * 32, nullptr), 1);
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 255 * 32 + 1, nullptr), 0);
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 0, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH));

    // Missing inputs in order: digest, then key.
    KdfCtxPtr f = make("HKDF");
    EXPECT_EQ(EVP_KDF_derive(f.get(), out, 16, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST));
    Params d;
    d.str("digest", "SHA256");
    EXPECT_EQ(EVP_KDF_derive(f.get(), out, 16, d), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_KEY));
    Params x;
    // SHAKE-256 has no fixed output length and is refused when it is set, before any derive.
    x.str("digest", "SHAKE-256");
    EXPECT_EQ(EVP_KDF_CTX_set_params(f.get(), x), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED));
}

TEST_F(Hkdf, InfoPiecesAndFixedDigestRows)
{
    const Bytes ikm(22, 0x0b), salt = unhex("000102030405060708090a0b0c");
    const Bytes whole = unhex("f0f1f2f3f4f5f6f7f8f9");
    // The reference comes from the generic row with the info in one piece.
    const Bytes want = hkdf("SHA256", ikm, &salt, whole, 42);
    KdfCtxPtr c = make("HKDF-SHA256");
    ASSERT_TRUE(c);
    // Five pieces joined in order (one empty) give the joined info.
    Params p;
    p.oct("key", ikm).oct("salt", salt).oct("info", unhex("f0f1")).oct("info", {})
        .oct("info", unhex("f2f3f4")).oct("info", unhex("f5f6f7f8")).oct("info", unhex("f9"));
    Bytes out(42);
    ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), p), 1);
    EXPECT_EQ(out, want);
    // Five pieces were accepted above, so six is the first count over the limit.
    Params six;
    for (int i = 0; i < 6; i++)
        six.oct("info", unhex("00"));
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), six), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_TOO_MANY_RECORDS));
    // Info comes back joined.
    unsigned char info[16];
    TSRN_PARAM q[2] = {TSRN_PARAM_construct_octet_string("info", info, sizeof(info)),
                       TSRN_PARAM_construct_end()};
    // This reads after the refused six-piece call and still finds the earlier ten bytes, so the
    // refusal left the stored info alone.
    ASSERT_EQ(EVP_KDF_CTX_get_params(c.get(), q), 1);
    EXPECT_EQ(Bytes(info, info + q[0].return_size), whole);

    // The fixed row refuses a digest, keeps its own after reset.
    Params dig;
    // SHA1 differs from the row's own digest. It is refused both when set alone and when passed
    // with a derive.
    dig.str("digest", "SHA1");
    ERR_clear_error();
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), dig), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, ERR_R_UNSUPPORTED));
    EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), dig), 0);
    EVP_KDF_CTX_reset(c.get());
    char name[32];
    TSRN_PARAM n[2] = {TSRN_PARAM_construct_utf8_string("digest", name, sizeof(name)),
                       TSRN_PARAM_construct_end()};
    // The digest belongs to the row and not to the parameters, so it can be read back after the
    // reset, while the key is gone.
    ASSERT_EQ(EVP_KDF_CTX_get_params(c.get(), n), 1);
    EXPECT_STREQ(name, "SHA2-256");
    EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_KEY));

    // The rows can also be fetched by algorithm identifier name and by dotted object identifier.
    for (const char *row : {"HKDF-SHA384", "id-alg-hkdf-with-sha512", "1.2.840.113549.1.9.16.3.28"})
        EXPECT_TRUE(make(row)) << row;
}

// ---- TLS 1.3 ----

class Tls13Kdf : public KdfTest {
protected:
    // The extract step: prev is the previous secret (salt), ikm the new input.
    Bytes extract(const std::string &md, const Bytes *prev, const Bytes *ikm, size_t h)
    {
        // The previous secret is passed as it is. The TLS 1.3 schedule first expands it under the
        // label "derived" before using it as salt, and the KDF does this itself, which is why
        // prefix and label are given in an extract.
        Params p;
        p.str("digest", md).str("mode", "EXTRACT_ONLY").oct("prefix", bytes("tls13 "))
            .oct("label", bytes("derived"));
        // Both inputs may be absent: the first step has no previous secret and the last one has no
        // new key. Leaving a parameter out makes the KDF use zero bytes in its place.
        if (prev != nullptr)
            p.oct("salt", *prev);
        if (ikm != nullptr)
            p.oct("key", *ikm);
        return derive("TLS13-KDF", p, h);
    }
    // Derives one traffic or exporter secret from a stage secret. hash is the transcript hash, and
    // its size also sets the output length, as both equal the digest size.
    Bytes expand(const std::string &md, const Bytes &secret, const char *label, const Bytes &hash)
    {
        Params p;
        p.str("digest", md).str("mode", "EXPAND_ONLY").oct("key", secret)
            .oct("prefix", bytes("tls13 ")).oct("label", bytes(label)).oct("data", hash);
        return derive("TLS13-KDF", p, hash.size());
    }
    // Hashes a whole message with a digest fetched from the same library context as the KDF. The
    // buffer is sized from the digest before the final call writes into it.
    Bytes digest(const std::string &md, const Bytes &m)
    {
        EVP_MD *d = EVP_MD_fetch(libctx, md.c_str(), nullptr);
        Bytes out((size_t)EVP_MD_get_size(d));
        EVP_MD_CTX *c = EVP_MD_CTX_new();
        EXPECT_TRUE(EVP_DigestInit_ex(c, d, nullptr) && EVP_DigestUpdate(c, m.data(), m.size())
                    && EVP_DigestFinal_ex(c, out.data(), nullptr));
        EVP_MD_CTX_free(c);
        EVP_MD_free(d);
        return out;
    }
};

TEST_F(Tls13Kdf, Rfc8448SimpleHandshake)
{
    const Bytes zeros(32, 0);
    // With neither a PSK nor a previous secret, salt and key are both zeros, which gives the early
    // secret of a plain handshake.
    const Bytes early = extract("SHA256", nullptr, nullptr, 32);
    EXPECT_EQ(early, unhex("33ad0a1c607ec03b09e6cd9893680ce210adf300aa1f2660e1b22e10f170f92a"));
    // An absent key is the same as 32 zero bytes.
    EXPECT_EQ(extract("SHA256", nullptr, &zeros, 32), early);
    const Bytes ecdhe = unhex("8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d");
    // The early secret goes in directly, so a match also covers the "derived" step inside the KDF.
    const Bytes hs = extract("SHA256", &early, &ecdhe, 32);
    EXPECT_EQ(hs, unhex("1dc826e93606aa6fdc0aadc12f741b01046aa6b99f691ed221a9f0ca043fbeac"));
    // The hash of the handshake messages up to the server's hello; client and server secrets share
    // it and differ only in their label.
    const Bytes th1 = unhex("860c06edc07858ee8e78f0e7428c58edd6b43f2ca3e6e95f02ed063cf0e1cad8");
    EXPECT_EQ(expand("SHA256", hs, "c hs traffic", th1),
              unhex("b3eddb126e067f35a780b3abf45e2d8f3b1a950738f52e9600746a0e27a55a21"));
    EXPECT_EQ(expand("SHA256", hs, "s hs traffic", th1),
              unhex("b67b7d690cc16c4e75e54213cb2d37b4e9c912bcded9105d42befd59d391ad38"));
    // The master secret chains from the handshake secret and has no new key input.
    EXPECT_EQ(extract("SHA256", &hs, nullptr, 32),
              unhex("18df06843d13a08bf2a449844c5f8a478001bc4d4c627984d5a41da8d0402919"));
}

TEST_F(Tls13Kdf, NistKeySchedule)
{
    nlohmann::json doc = load_json("acvp/TLS-v1.3-KDF-RFC8446.json");
    int n = 0;
    for (const auto &g : doc["testGroups"])
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string((int)t["tcId"]));
            const std::string md = nist_digest(g["hmacAlg"]);
            // Extract needs the exact digest size: 48 for SHA-384, and 32 is taken for the other
            // digest in the set.
            const size_t h = md == "SHA2-384" ? 48 : 32;
            // These vectors give random values in place of real handshake messages, so a
            // transcript hash is the digest of those values joined in message order.
            auto cat = [&](std::initializer_list<const char *> keys) {
                Bytes b;
                for (const char *k : keys) {
                    Bytes x = unhex(t[k]);
                    b.insert(b.end(), x.begin(), x.end());
                }
                return digest(md, b);
            };
            const Bytes psk = unhex(t["psk"]), dhe = unhex(t["dhe"]);
            // Each transcript adds to the one before it, and each secret below must use the one
            // that ends at its own point in the handshake.
            const Bytes th_ch = cat({"helloClientRandom"});
            const Bytes th_sh = cat({"helloClientRandom", "helloServerRandom"});
            const Bytes th_sf = cat({"helloClientRandom", "helloServerRandom", "finishedServerRandom"});
            const Bytes th_cf = cat({"helloClientRandom", "helloServerRandom", "finishedServerRandom",
                                     "finishedClientRandom"});
            // The three extracts form a chain: PSK, then the Diffie-Hellman value, then no input.
            // Each result is the salt input of the next.
            const Bytes early = extract(md, nullptr, &psk, h);
            EXPECT_EQ(expand(md, early, "c e traffic", th_ch), unhex(t["clientEarlyTrafficSecret"]));
            EXPECT_EQ(expand(md, early, "e exp master", th_ch),
                      unhex(t["earlyExporterMasterSecret"]));
            const Bytes hs = extract(md, &early, &dhe, h);
            EXPECT_EQ(expand(md, hs, "c hs traffic", th_sh),
                      unhex(t["clientHandshakeTrafficSecret"]));
            EXPECT_EQ(expand(md, hs, "s hs traffic", th_sh),
                      unhex(t["serverHandshakeTrafficSecret"]));
            const Bytes ms = extract(md, &hs, nullptr, h);
            EXPECT_EQ(expand(md, ms, "c ap traffic", th_sf),
                      unhex(t["clientApplicationTrafficSecret"]));
            EXPECT_EQ(expand(md, ms, "s ap traffic", th_sf),
                      unhex(t["serverApplicationTrafficSecret"]));
            EXPECT_EQ(expand(md, ms, "exp master", th_sf), unhex(t["exporterMasterSecret"]));
            // The resumption secret also covers the client's last message, so it takes the longest
            // transcript, while the other master-stage secrets stop at the server's.
            EXPECT_EQ(expand(md, ms, "res master", th_cf), unhex(t["resumptionMasterSecret"]));
            n++;
        }
    EXPECT_GT(n, 0);
}

TEST_F(Tls13Kdf, ModeIsRequiredAndFieldsAreBounded)
{
    KdfCtxPtr c = make("TLS13-KDF");
    Params d;
    // This KDF has no default mode, so a digest alone is refused, as is the derive after it.
    d.str("digest", "SHA256");
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), d), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_MODE));
    unsigned char out[32];
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, sizeof(out), nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_MODE));
    // The digest of the refused call was applied; an expand without key fails.
    Params m;
    m.str("mode", "EXPAND_ONLY");
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), m), 1);
    // Digest and mode are set by now, so the absent key is what makes the expand fail.
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, sizeof(out), nullptr), 0);
    // A label of more than 255 bytes does not fit HkdfLabel.
    Params big;
    // The length limit applies to prefix and label together: 6 + 250 = 256, one more than a single
    // length byte can hold.
    big.oct("key", Bytes(32, 1)).oct("prefix", bytes("tls13 ")).oct("label", Bytes(250, 'a'));
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, sizeof(out), big), 0);
    Params fits;
    // 6 + 249 = 255 just fits. Only the label is sent, so key and prefix must have been kept from
    // the failed call.
    fits.oct("label", Bytes(249, 'a'));
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, sizeof(out), fits), 1);
    // Extract output must be the digest size; the copy derives alike.
    Params ex;
    // The change of mode keeps the key, prefix and label from above, and the salt stands for a
    // previous secret.
    ex.str("mode", "EXTRACT_ONLY").oct("salt", Bytes(32, 7));
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), ex), 1);
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 31, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_WRONG_OUTPUT_BUFFER_SIZE));
    KdfCtxPtr d2(EVP_KDF_CTX_dup(c.get()));
    unsigned char o1[32], o2[32];
    ASSERT_EQ(EVP_KDF_derive(c.get(), o1, 32, nullptr), 1);
    // Frees the source before the copy derives, so a copy that still pointed into the source's
    // memory would show up here.
    c.reset();
    ASSERT_EQ(EVP_KDF_derive(d2.get(), o2, 32, nullptr), 1);
    EXPECT_EQ(Bytes(o1, o1 + 32), Bytes(o2, o2 + 32));
}

}  // namespace
