// ML-DSA against the NIST ACVP sets (key generation, the internal signing
// function, verification in every interface) and the Wycheproof verification
// files, each on the selected processor paths and on the portable ones.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "ml_dsa_test_util.h"

using namespace mldsa_test;

namespace {

// Both encodings are compared byte for byte with the vectors, so an error in seed expansion, in
// the arithmetic or in the packing shows up here on the path that has it.
TEST(MlDsaAcvp, KeyGenFromSeed)
{
    const auto doc = load("acvp/ML-DSA-keyGen-FIPS204.json");
    for (const Path &path : kPaths) {
        // Declared inside the loop, so each path is forced on a scope of its own.
        TsrnCapScope scope;
        force(scope, path);
        size_t n = 0;
        for (const auto &g : doc["testGroups"]) {
            const int type = type_of(g["parameterSet"]);
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(std::string(path.name) + " tcId " + std::to_string(t["tcId"].get<int>()));
                Key k = key_from_seed(type, unhex(t["seed"]));
                // ASSERT rather than EXPECT, because the lines below use the key and must not run
                // on a null one.
                ASSERT_TRUE(k);
                EXPECT_EQ(pub(k.get()), unhex(t["pk"]));
                EXPECT_EQ(priv(k.get()), unhex(t["sk"]));
                EXPECT_EQ(tsrn_ml_dsa_key_pairwise_check(k.get()), 1);
                n++;
            }
        }
        // Guards against a vector file whose groups are empty: loops that never run would
        // otherwise pass. The count restarts for each path, so each must get through 12 tests.
        EXPECT_EQ(n, 12u);
    }
}

// The older sigGen layout: Sign_internal on the message itself (no context
// encoding); deterministic groups sign with 32 zero bytes of rnd.
TEST(MlDsaAcvp, SigGenInternal)
{
    const auto doc = load("acvp/ML-DSA-sigGen-FIPS204.json");
    for (const Path &path : kPaths) {
        TsrnCapScope scope;
        force(scope, path);
        for (const auto &g : doc["testGroups"]) {
            const int type = type_of(g["parameterSet"]);
            const bool det = g["deterministic"];
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(std::string(path.name) + " tcId " + std::to_string(t["tcId"].get<int>()));
                Key k = key_from_sk(type, unhex(t["sk"]));
                ASSERT_TRUE(k);
                // The conditional reads "rnd" only for groups that are not deterministic, so a
                // deterministic test needs no such field.
                const Bytes rnd = det ? Bytes(32, 0) : unhex(t["rnd"]);
                const Bytes sig = sign(k.get(), unhex(t["message"]), rnd, 0);
                EXPECT_EQ(sig, unhex(t["signature"]));
                // Checking its own signature also exercises the public half, which key_from_sk had
                // to rebuild from the private encoding alone.
                EXPECT_EQ(verify(k.get(), unhex(t["message"]), sig, 0), 1);
            }
        }
    }
}

// mu of HashML-DSA: tr, (1, |ctx|, ctx), the digest's identifier, PH(M).
bool prehash_mu(const Bytes &pk, const Bytes &ctx, const std::string &acvp_hash, const Bytes &msg,
                Bytes &mu)
{
    // ACVP writes SHA2-256 where the identifier table says SHA-256.
    std::string name = acvp_hash;
    // Matches only at position 0: "SHA2-512/224" becomes "SHA-512/224", while a name such as
    // "SHAKE-128" passes through unchanged.
    if (name.rfind("SHA2-", 0) == 0)
        name = "SHA-" + name.substr(5);
    const unsigned char *oid;
    size_t oid_len, digest_len;
    // Looked up before anything is fetched or allocated, so this early return has nothing to free.
    // The caller takes false as a digest to skip.
    if (!tsrn_ml_dsa_prehash_oid(name.c_str(), &oid, &oid_len, &digest_len))
        return false;
    // Fetched under the ACVP spelling; the rewritten name serves only the identifier table.
    EVP_MD *md = EVP_MD_fetch(nullptr, acvp_hash.c_str(), nullptr);
    EVP_MD *shake = EVP_MD_fetch(nullptr, "SHAKE-256", nullptr);
    EVP_MD_CTX *c = EVP_MD_CTX_new();
    Bytes ph(digest_len), tr(64);
    // One context does two hashes in turn: PH(M) into ph, then SHAKE-256 of the public key into
    // tr. The chain stops at the first failure. An XOF is told how much to write by ph.size(),
    // whereas EVP_DigestFinal_ex writes the digest's own length, so for fixed digests digest_len
    // must be at least that.
    bool ok = md != nullptr && shake != nullptr && c != nullptr
              && EVP_DigestInit_ex(c, md, nullptr) && EVP_DigestUpdate(c, msg.data(), msg.size())
              && ((EVP_MD_get_flags(md) & EVP_MD_FLAG_XOF) ? EVP_DigestFinalXOF(c, ph.data(), ph.size())
                                 : EVP_DigestFinal_ex(c, ph.data(), nullptr))
              && EVP_DigestInit_ex(c, shake, nullptr) && EVP_DigestUpdate(c, pk.data(), pk.size())
              && EVP_DigestFinalXOF(c, tr.data(), tr.size());
    // The SHAKE object stays alive longer than these two because the mu context below is set up
    // with it.
    EVP_MD_CTX_free(c);
    EVP_MD_free(md);
    EVP_MD_CTX *m = ok ? tsrn_ml_dsa_mu_init_tr(shake, tr.data(), tr.size(), 1, 1, ctx.data(),
                                                ctx.size())
                       : nullptr;
    mu.assign(64, 0);
    // The order is part of what was signed: identifier first, then digest. A null m, left by any
    // earlier failure, ends the chain before the first update.
    ok = m != nullptr && tsrn_ml_dsa_mu_update(m, oid, oid_len)
         && tsrn_ml_dsa_mu_update(m, ph.data(), ph.size())
         && tsrn_ml_dsa_mu_finalize(m, mu.data(), mu.size());
    EVP_MD_CTX_free(m);
    EVP_MD_free(shake);
    return ok;
}

TEST(MlDsaAcvp, SigVerAllInterfaces)
{
    // Questions and answers come in separate files and are joined on the pair of group and test
    // number.
    const auto prompt = load("acvp/ML-DSA-sigVer-FIPS204.prompt.json");
    const auto answers = load("acvp/ML-DSA-sigVer-FIPS204.expectedResults.json");
    std::map<std::pair<int, int>, bool> expected;
    for (const auto &g : answers["testGroups"])
        for (const auto &t : g["tests"])
            expected[{g["tgId"].get<int>(), t["tcId"].get<int>()}] = t["testPassed"];
    // Lives outside the path loop; a digest skipped on several paths is still one entry in the
    // set.
    std::set<std::string> skipped;
    for (const Path &path : kPaths) {
        TsrnCapScope scope;
        force(scope, path);
        size_t run = 0, passed = 0;
        for (const auto &g : prompt["testGroups"]) {
            const int type = type_of(g["parameterSet"]);
            const int tg = g["tgId"];
            const bool internal = g["signatureInterface"] == "internal";
            // Short-circuiting keeps each field to the groups that use it: "externalMu" is read
            // only for the internal interface, "preHash" only for the external one. So external_mu
            // and prehash are never both true.
            const bool external_mu = internal && g["externalMu"].get<bool>();
            const bool prehash = !internal && g["preHash"] == "preHash";
            for (const auto &t : g["tests"]) {
                const int tc = t["tcId"];
                SCOPED_TRACE(std::string(path.name) + " tgId " + std::to_string(tg) + " tcId "
                             + std::to_string(tc));
                const Bytes pk = unhex(t["pk"]), sig = unhex(t["signature"]);
                Key k = key_from_pk(type, pk);
                ASSERT_TRUE(k);
                int got;
                if (external_mu) {
                    // The closing 1 says that the bytes passed are already mu, so context encoding
                    // is off and nothing more is put in front of them.
                    got = verify(k.get(), unhex(t["mu"]), sig, 0, {}, 1);
                } else if (internal) {
                    got = verify(k.get(), unhex(t["message"]), sig, 0);
                } else if (prehash) {
                    Bytes mu;
                    // A skipped test reaches neither the comparison nor the counters; the set
                    // checked at the end keeps such skips from going unnoticed.
                    if (!prehash_mu(pk, unhex(t["context"]), t["hashAlg"], unhex(t["message"]), mu)) {
                        skipped.insert(t["hashAlg"]);
                        continue;
                    }
                    got = verify(k.get(), mu, sig, 0, {}, 1);
                } else {
                    got = verify(k.get(), unhex(t["message"]), sig, 1, unhex(t["context"]));
                }
                // Many vectors are meant to fail, and errors they leave on the queue must not
                // reach a later test.
                ERR_clear_error();
                // at() throws if a prompt has no answer, where operator[] would quietly insert
                // false and let a rejected signature pass.
                EXPECT_EQ(got == 1, expected.at({tg, tc}));
                run++;
                passed += got == 1;
            }
        }
        EXPECT_GT(run, 40u);
        // Together with the next line this demands both outcomes, so a set of only good or only
        // bad signatures would not count as coverage.
        EXPECT_GT(passed, 0u);
        EXPECT_LT(passed, run);
    }
    // HashML-DSA's identifier table has no entry for SHA-512/224.
    EXPECT_EQ(skipped, std::set<std::string>{"SHA2-512/224"});
}

TEST(MlDsaWycheproof, Verify)
{
    for (const char *file : {"wycheproof/mldsa_44_verify_test.json", "wycheproof/mldsa_65_verify_test.json",
                             "wycheproof/mldsa_87_verify_test.json"}) {
        const auto doc = load(file);
        const int type = type_of(doc["algorithm"]);
        for (const Path &path : kPaths) {
            TsrnCapScope scope;
            force(scope, path);
            for (const auto &g : doc["testGroups"]) {
                const Bytes pk = unhex(g["publicKey"]);
                Key k = key_from_pk(type, pk);
                for (const auto &t : g["tests"]) {
                    SCOPED_TRACE(std::string(file) + " " + path.name + " tcId "
                                 + std::to_string(t["tcId"].get<int>()));
                    const bool valid = t["result"] == "valid";
                    // A refused key is handled inside the test loop, not by skipping the group, so
                    // each of its tests is still checked to be one that must fail.
                    if (!k) {
                        // Only a public key of the wrong length is refused.
                        EXPECT_NE(pk.size(), tsrn_ml_dsa_params_by_type(type)->pk_len);
                        EXPECT_FALSE(valid);
                        continue;
                    }
                    // A missing "ctx" means an empty context, not a switch to the internal
                    // interface: encoding stays on below.
                    const Bytes ctx = t.contains("ctx") ? unhex(t["ctx"]) : Bytes{};
                    const int got = verify(k.get(), unhex(t["msg"]), unhex(t["sig"]), 1, ctx);
                    ERR_clear_error();
                    // Any result other than "valid" counts as a required refusal.
                    EXPECT_EQ(got == 1, valid) << t["comment"];
                }
            }
        }
    }
}

} // namespace
