// Argon2d, Argon2i and Argon2id through the KDF API: RFC 9106 section 5,
// libsodium for single-lane hashes, the threaded fill and the parameter
// rules.
#include <sodium.h>

#include "../kdf_test_util.h"
#include "cap_override.h"
#include "tessarn/libctx.h"

namespace {

using namespace kdf_test;

// Derives Argon2 tags and compares them with RFC 9106 vectors, with libsodium and with a second
// run after processor capabilities are cleared, then checks which parameters are refused and with
// which error. Most tests fill a Params list and pass it to derive(), where an empty result means
// the derive failed. Tests about state kept between calls hold one context from make() and call it
// directly. A derive with more than one thread succeeds only after the thread limit on libctx has
// been raised, so the order of calls matters in those tests.
class Argon2 : public KdfTest {
protected:
    // The RFC 9106 section 5 inputs.
    void rfc_inputs(Params &p, uint64_t memcost = 32, uint64_t lanes = 4)
    {
        p.oct("pass", Bytes(32, 0x01)).oct("salt", Bytes(16, 0x02)).oct("secret", Bytes(8, 0x03));
        p.oct("ad", Bytes(12, 0x04)).u64("iter", 3).u64("memcost", memcost).u64("lanes", lanes);
    }
};

TEST_F(Argon2, Rfc9106SingleAndFourThreads)
{
    struct Case {
        const char *name, *tag;
    } const cases[] = {
        {"ARGON2D", "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"},
        {"ARGON2I", "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8"},
        {"ARGON2ID", "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"},
    };
    // This has to come before the loop: without a raised limit the derives with 2 and 4 threads
    // are refused.
    ASSERT_EQ(TSRN_set_max_threads(libctx, 4), 1);
    for (const Case &cs : cases)
        for (uint64_t threads : {1, 2, 4}) {
            SCOPED_TRACE(std::string(cs.name) + " threads " + std::to_string(threads));
            Params p;
            rfc_inputs(p);
            // The thread count is not an input of the hash, only the lane count is, so 1, 2 and 4
            // threads must all give the same tag.
            p.u64("threads", threads).u64("size", 32);
            EXPECT_EQ(derive(cs.name, p, 32), unhex(cs.tag));
        }
}

// One lane, no secret or associated data: libsodium computes the same hash.
TEST_F(Argon2, MatchesLibsodium)
{
    // sodium_init() returns 1 when the library was already initialised, so only a negative result
    // is a failure.
    ASSERT_GE(sodium_init(), 0);
    const Bytes pass = bytes("correct horse battery staple");
    const Bytes salt = unhex("000102030405060708090a0b0c0d0e0f");
    // libsodium's Argon2i takes no fewer than 3 passes. With 520 KiB, each of the four segments of
    // the lane has 130 blocks, more than the 128 addresses that one address block supplies, so a
    // second address block is needed. The 100-byte output is longer than one BLAKE2b result.
    struct Case {
        const char *name;
        int alg;
        uint32_t t, m_kib;
        size_t outlen;
    } const cases[] = {
        {"ARGON2ID", crypto_pwhash_ALG_ARGON2ID13, 1, 64, 16},
        {"ARGON2ID", crypto_pwhash_ALG_ARGON2ID13, 2, 1000, 100},
        {"ARGON2I", crypto_pwhash_ALG_ARGON2I13, 3, 256, 64},
        {"ARGON2I", crypto_pwhash_ALG_ARGON2I13, 4, 520, 31},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(std::string(cs.name) + " m " + std::to_string(cs.m_kib));
        Bytes want(cs.outlen);
        // libsodium takes the memory in bytes and memcost is in KiB, so 1000 becomes 1024000 here.
        ASSERT_EQ(crypto_pwhash(want.data(), want.size(), reinterpret_cast<const char *>(pass.data()),
                                pass.size(), salt.data(), cs.t, (size_t)cs.m_kib * 1024, cs.alg),
                  0);
        Params p;
        p.oct("pass", pass).oct("salt", salt).u64("iter", cs.t).u64("memcost", cs.m_kib);
        EXPECT_EQ(derive(cs.name, p, cs.outlen), want);
    }
}

// The vector form of the compression function against the portable one,
// over both versions, all types and several passes and lanes.
TEST_F(Argon2, PortablePathMatches)
{
    struct Case {
        const char *name;
        uint64_t version, iter, memcost, lanes;
    } const cases[] = {{"ARGON2D", 19, 3, 64, 2}, {"ARGON2I", 16, 2, 96, 3},
                       {"ARGON2ID", 19, 4, 300, 1}, {"ARGON2ID", 16, 1, 128, 4}};
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        Params p;
        p.oct("pass", bytes("password")).oct("salt", bytes("saltsalt")).u64("version", cs.version);
        p.u64("iter", cs.iter).u64("memcost", cs.memcost).u64("lanes", cs.lanes);
        // The first derive runs before the capabilities are cleared. The scope object belongs to
        // the loop body, so its override ends with the row and the next row starts with the
        // processor's own routines again.
        const Bytes fast = derive(cs.name, p, 48);
        // A failed derive is empty, and two empty results would compare equal below.
        ASSERT_EQ(fast.size(), 48u);
        TsrnCapScope scope;
        scope.clear_all();
        EXPECT_EQ(derive(cs.name, p, 48), fast);
    }
}

TEST_F(Argon2, VersionsAndSizes)
{
    Params v16, v19;
    rfc_inputs(v16);
    rfc_inputs(v19);
    v16.u64("version", 16);
    v19.u64("version", 19);
    const Bytes a = derive("ARGON2ID", v16, 32), b = derive("ARGON2ID", v19, 32);
    ASSERT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    // Only the version is set, and 17 lies between the two accepted values 16 and 19.
    Params v17;
    v17.u64("version", 17);
    EXPECT_TRUE(derive("ARGON2ID", v17, 32).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_MODE));

    // "size" given with the derive must match the buffer; without it the
    // buffer decides.
    Params size64, nosize;
    rfc_inputs(size64);
    size64.u64("size", 64);
    EXPECT_TRUE(derive("ARGON2ID", size64, 32).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL));
    rfc_inputs(nosize);
    // No version is set either, so the RFC tag also shows that version 19 is the default.
    EXPECT_EQ(derive("ARGON2ID", nosize, 32),
              unhex("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
    // Three bytes is one less than the shortest Argon2 tag.
    EXPECT_EQ(derive("ARGON2ID", nosize, 3).size(), 0u);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_OUTPUT_LENGTH));
    // Longer tags run H' over several BLAKE2b blocks.
    EXPECT_EQ(derive("ARGON2ID", nosize, 200).size(), 200u);
}

TEST_F(Argon2, ParameterErrors)
{
    // Each row holds one value just outside its range. 0x1000000 is 2^24, one more than the
    // largest accepted count of lanes or threads, and a memcost of 7 is below the minimum for a
    // single lane.
    struct Case {
        const char *key;
        uint64_t value;
        int reason;
    } const cases[] = {
        {"iter", 0, PROV_R_INVALID_ITERATION_COUNT},
        {"threads", 0, PROV_R_INVALID_THREAD_POOL_SIZE},
        {"threads", 0x1000000, PROV_R_INVALID_THREAD_POOL_SIZE},
        {"lanes", 0, PROV_R_FAILED_TO_SET_PARAMETER},
        {"lanes", 0x1000000, PROV_R_FAILED_TO_SET_PARAMETER},
        {"memcost", 7, PROV_R_INVALID_MEMORY_SIZE},
        {"size", 3, PROV_R_INVALID_OUTPUT_LENGTH},
    };
    // One context serves all rows, so a refused value must not get in the way of the next call.
    KdfCtxPtr c = make("ARGON2I");
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.key);
        Params p;
        p.u64(cs.key, cs.value);
        EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), p), 0);
        EXPECT_TRUE(has_error(ERR_LIB_PROV, cs.reason));
    }
    Params salt7;
    salt7.oct("salt", Bytes(7, 1));
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), salt7), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_SALT_LENGTH));
    // The refused 7-byte salt was not stored, and no password was set either; the missing salt is
    // what gets reported.
    Bytes out(32);
    EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_SALT));

    Params mem31;
    // The memory minimum grows with the lanes: 31 is enough for one lane but below 8 * 4 = 32.
    rfc_inputs(mem31, 31);
    EXPECT_TRUE(derive("ARGON2D", mem31, 32).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_MEMORY_SIZE));

    // Without a pool no worker threads are available.
    Params two;
    rfc_inputs(two);
    two.u64("threads", 2);
    EXPECT_TRUE(derive("ARGON2D", two, 32).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_THREAD_POOL_SIZE));
    ASSERT_EQ(TSRN_set_max_threads(libctx, 8), 1);
    Params more_threads;
    // The pool now allows 8 threads, but 4 threads are more than the 2 lanes can use.
    rfc_inputs(more_threads, 32, 2);
    more_threads.u64("threads", 4);
    EXPECT_TRUE(derive("ARGON2D", more_threads, 32).empty());
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_THREAD_POOL_SIZE));
}

TEST_F(Argon2, EarlyCleanNeedsANewPassword)
{
    KdfCtxPtr c = make("ARGON2ID");
    Params p;
    rfc_inputs(p);
    // With this set, the derive wipes the password and the secret from the context once they have
    // been used.
    p.u64("early_clean", 1);
    Bytes out(32);
    ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), p), 1);
    EXPECT_EQ(out, unhex("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
    // The wiped password and secret are not replaced by empty ones.
    EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_PASS));
    // Salt, associated data and costs are still in the context, so giving back the two wiped
    // values is enough to get the same tag.
    Params again;
    again.oct("pass", Bytes(32, 0x01)).oct("secret", Bytes(8, 0x03));
    ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), again), 1);
    EXPECT_EQ(out, unhex("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
}

TEST_F(Argon2, GetParamsAndReset)
{
    KdfCtxPtr c = make("ARGON2D");
    // No size has been set, so the context reports no fixed output length.
    EXPECT_EQ(get_size(c.get()), SIZE_MAX);
    size_t v = 0;
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_size_t("size", &v), TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_KDF_CTX_get_params(c.get(), p), 1);
    // No duplication for Argon2 contexts.
    EXPECT_EQ(EVP_KDF_CTX_dup(c.get()), nullptr);
    // The inputs are kept in a list of their own so that they can be given again after the reset.
    Params in;
    rfc_inputs(in);
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), in), 1);
    EVP_KDF_CTX_reset(c.get());
    Bytes out(32);
    EXPECT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_SALT));
    // The type survives the reset.
    ASSERT_EQ(EVP_KDF_derive(c.get(), out.data(), out.size(), in), 1);
    EXPECT_EQ(out, unhex("512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"));
}

}  // namespace
