// Digest methods fetched from the test provider and the digest context:
// construction rules, reference counting, FIPS 180-4 values, the finalised
// state, copies and parameters.
#include <gtest/gtest.h>

#include <limits.h>

#include <string>
#include <vector>

#include "crypto/evp.h"
#include "evp_test_util.h"
#include "test_provider.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/params.h"

namespace {

// Each test starts with a fetched method in md and an empty context in mctx, built on the library
// context ctx and the provider prov that come from the base fixture. Tests feed mctx, or contexts
// of their own, and compare what final_hex returns with known digests, or read the error queue
// after a call that must fail.
class Digest : public EvpProviderTest {
protected:
    void SetUp() override
    {
        // The base runs first because the fetch below needs ctx. TearDown goes the opposite way,
        // so the context and the method are released before the base takes its own state down.
        EvpProviderTest::SetUp();
        md = EVP_MD_fetch(ctx, "SHA2-256", nullptr);
        ASSERT_NE(md, nullptr);
        mctx = EVP_MD_CTX_new();
        ASSERT_NE(mctx, nullptr);
    }
    void TearDown() override
    {
        EVP_MD_CTX_free(mctx);
        EVP_MD_free(md);
        EvpProviderTest::TearDown();
    }
    // Finalises c and returns the digest in hex. A failed final gives "<fail>", which no hex
    // string can equal, so callers need no separate status check and a test can also expect the
    // failure.
    std::string final_hex(EVP_MD_CTX *c)
    {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (EVP_DigestFinal_ex(c, out, &n) != 1)
            return "<fail>";
        return to_hex(out, n);
    }

    // TearDown runs even if an ASSERT in SetUp stops early, so both pointers must start as null
    // and not indeterminate.
    EVP_MD *md = nullptr;
    EVP_MD_CTX *mctx = nullptr;
};

TEST_F(Digest, MethodFromProvider)
{
    EXPECT_STREQ(EVP_MD_get0_name(md), "SHA2-256");
    EXPECT_STREQ(EVP_MD_get0_description(md), "test SHA-256");
    EXPECT_EQ(EVP_MD_get0_provider(md), prov);
    EXPECT_EQ(EVP_MD_get_size(md), 32);
    EXPECT_EQ(EVP_MD_get_block_size(md), 64);
    EXPECT_EQ(EVP_MD_get_flags(md), (unsigned long)EVP_MD_FLAG_DIGALGID_ABSENT);
    EXPECT_EQ(EVP_MD_is_xof(md), 0);
    EXPECT_EQ(EVP_MD_get_type(md), OBJ_sn2nid("SHA256"));
    // Names match without regard to case and through aliases: the method fetched as "SHA2-256"
    // also answers to "sha256" and "SHA-256".
    EXPECT_EQ(EVP_MD_is_a(md, "sha256"), 1);
    EXPECT_EQ(EVP_MD_is_a(md, "SHA-256"), 1);
    EXPECT_EQ(EVP_MD_is_a(md, "AES-128-CBC"), 0);
    EXPECT_EQ(EVP_MD_is_a(nullptr, "SHA256"), 0);

    // A stored method is shared and belongs to the store: the public
    // reference functions leave its count alone.
    EVP_MD *again = EVP_MD_fetch(ctx, "SHA256", nullptr);
    EXPECT_EQ(again, md);
    // One up-reference and two frees follow. If they were counted, the result would be refs - 1,
    // so an unchanged count shows that they had no effect.
    int refs = evp_md_refcount(md);
    EXPECT_EQ(EVP_MD_up_ref(md), 1);
    EVP_MD_free(again);
    EVP_MD_free(again);
    EXPECT_EQ(evp_md_refcount(md), refs);
}

TEST_F(Digest, NullDigestSize)
{
    EXPECT_EQ(EVP_MD_get_size(nullptr), -1);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_MESSAGE_DIGEST_IS_NULL));
}

TEST_F(Digest, UncachedMethodsAreCountedByTheirHolders)
{
    // The property query picks this provider's method although md has the same name, which is why
    // u must differ from md.
    TSRN_PROVIDER *ns = TSRN_PROVIDER_load(ctx, "evp-test-nostore");
    ASSERT_NE(ns, nullptr);
    EVP_MD *u = EVP_MD_fetch(ctx, "SHA2-256", "provider=evp-test-nostore");
    ASSERT_NE(u, nullptr);
    EXPECT_NE(u, md);
    EXPECT_EQ(evp_md_refcount(u), 1);
    EXPECT_EQ(EVP_MD_up_ref(u), 1);
    EXPECT_EQ(evp_md_refcount(u), 2);
    EVP_MD_free(u);
    EXPECT_EQ(evp_md_refcount(u), 1);

    // The context takes its own reference and outlives the caller's.
    ASSERT_EQ(EVP_DigestInit_ex(mctx, u, nullptr), 1);
    EXPECT_EQ(evp_md_refcount(u), 2);
    // The count goes from 2 to 1 here, leaving mctx as the sole holder, and the digest must still
    // complete. After the reset below, u must not be used again.
    EVP_MD_free(u);
    ASSERT_EQ(EVP_DigestUpdate(mctx, "abc", 3), 1);
    EXPECT_EQ(final_hex(mctx),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(EVP_MD_CTX_reset(mctx), 1);  // drops the last reference
    EXPECT_EQ(TSRN_PROVIDER_unload(ns), 1);
}

TEST_F(Digest, RefusedDispatchTable)
{
    EXPECT_EQ(EVP_MD_fetch(ctx, "BROKEN-DIGEST", nullptr), nullptr);
    EXPECT_TRUE(drain_has(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS));
}

// Reports a size of 20 when asked for it. A request without "size" still succeeds, as a parameter
// that was not asked for is no error.
int digest_get_params(TSRN_PARAM params[])
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, "size");
    return p == nullptr || TSRN_PARAM_set_size_t(p, 20);
}
// The cast comes before the addition, so the sum is done in size_t and does not overflow an int.
// Setting the value succeeds, which leaves the refusal to the code that caches it.
int huge_size_get_params(TSRN_PARAM params[])
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, "size");
    return p == nullptr || TSRN_PARAM_set_size_t(p, (size_t)INT_MAX + 1);
}

TEST_F(Digest, DispatchTableRules)
{
    // Ids 1, 2, 3, 4, 6 and 14 form the streaming set. A table passes with at least five different
    // ones, including 1 and 6, or with one-shot 5 and none of them. So {1, 2, 3, 3, 3, 8} has
    // three, not five, and in {1, 5, 8} the one-shot function does not make up for an incomplete
    // set.
    const TableCase cases[] = {
        {{1, 2, 3, 4, 6, 8}, true},
        {{1, 2, 3, 4, 6, 14, 8}, true},  // with squeeze
        {{1, 2, 3, 14, 6, 8}, true},     // any five of the six
        {{5, 8}, true},                  // one-shot only
        {{1, 2, 3, 4, 6, 5, 8}, true},
        {{1, 2, 3, 4, 4, 4, 6, 8}, true},
        {{1, 2, 3, 8}, false},
        {{1, 2, 3, 4, 8}, false},
        {{1, 5, 8}, false},
        {{1, 2, 3, 3, 3, 8}, false},  // repeats are not counted
        {{2, 3, 4, 14, 6, 8}, false}, // five, but no context constructor
        {{1, 2, 3, 4, 14, 8}, false}, // five, but no context destructor
        {{8}, false},
    };
    for (const TableCase &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ids));
        std::vector<TSRN_DISPATCH_ENTRY> table;
        for (int id : c.ids) {
            // The size check below expects 20, so this id needs a working callback. The other ids
            // just have to be present in the table.
            TSRN_FUNC_PTR f = id == TSRN_FUNC_DIGEST_GET_PARAMS
                                  ? reinterpret_cast<TSRN_FUNC_PTR>(digest_get_params)
                                  : dummy;
            table.push_back({id, f});
        }
        // A zero id ends the table. It goes in before table.data() is taken, since a later
        // push_back could move the storage.
        table.push_back({0, nullptr});
        TSRN_ALGORITHM_ROW row = {"TEST-MD", "x=1", table.data(), nullptr};
        // Without this, the error left by an earlier refused row could satisfy the check for this
        // one.
        ERR_clear_error();
        auto *m = static_cast<EVP_MD *>(evp_md_from_algorithm(7, &row, prov, 1));
        EXPECT_EQ(m != nullptr, c.accepted);
        if (m != nullptr) {
            EXPECT_STREQ(EVP_MD_get0_name(m), "TEST-MD");
            EXPECT_EQ(EVP_MD_get_size(m), 20);
            EXPECT_NE(EVP_MD_get_flags(m) & EVP_MD_FLAG_UNCACHED, 0UL);
            EVP_MD_free(m);  // uncached: the public free releases it
        } else {
            EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS));
        }
    }

    // Sizes beyond an int are refused when the constants are cached.
    TSRN_DISPATCH_ENTRY big[] = {{5, dummy},
                                 {8, reinterpret_cast<TSRN_FUNC_PTR>(huge_size_get_params)},
                                 {0, nullptr}};
    TSRN_ALGORITHM_ROW row = {"BIG-MD", "x=1", big, nullptr};
    EXPECT_EQ(evp_md_from_algorithm(8, &row, prov, 0), nullptr);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_CACHE_CONSTANTS_FAILED));
}

// FIPS 180-4 SHA-256 example values.
struct Fips {
    std::string msg;
    size_t repeat;
    const char *hex;
};
const Fips kFips[] = {
    {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000, 'a'), 1000,
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST_F(Digest, Fips180Values)
{
    for (const Fips &f : kFips) {
        SCOPED_TRACE(f.hex);
        // The same context serves all rows, so this also checks that a new init discards the
        // finalised state of the previous row.
        ASSERT_EQ(EVP_DigestInit_ex(mctx, md, nullptr), 1);
        for (size_t i = 0; i < f.repeat; i++)
            ASSERT_EQ(EVP_DigestUpdate(mctx, f.msg.data(), f.msg.size()), 1);
        EXPECT_EQ(final_hex(mctx), f.hex);

        // The one-shot calls take the message as a single buffer, so rows built from repeated
        // updates are left out.
        if (f.repeat == 1) {
            unsigned char out[32];
            unsigned int n = 0;
            ASSERT_EQ(EVP_Digest_oneshot(f.msg.data(), f.msg.size(), out, &n, md, nullptr), 1);
            EXPECT_EQ(to_hex(out, n), f.hex);
            size_t sz = 0;
            ASSERT_EQ(EVP_Q_digest(ctx, "SHA-256", nullptr, f.msg.data(), f.msg.size(), out, &sz),
                      1);
            EXPECT_EQ(to_hex(out, sz), f.hex);
        }
    }
}

TEST_F(Digest, EngineArgumentRefused)
{
    // This is just a non-null pointer of the right type. It does not point to an engine, so the
    // calls must refuse it without looking inside.
    ENGINE *e = reinterpret_cast<ENGINE *>(mctx);
    EXPECT_EQ(EVP_DigestInit_ex(mctx, md, e), 0);
    unsigned char out[32] = {0};
    // A value that is neither 0 nor 32 reveals any write to the length. The digest of "abc" begins
    // with byte 0xba, so a zero out[0] likewise shows that no digest was written.
    unsigned int n = 7;
    EXPECT_EQ(EVP_Digest_oneshot("abc", 3, out, &n, md, e), 0);
    EXPECT_EQ(n, 7U);
    EXPECT_EQ(out[0], 0);
}

TEST_F(Digest, FinalisedStateAndReinit)
{
    EXPECT_EQ(EVP_DigestInit_ex(mctx, nullptr, nullptr), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_NO_DIGEST_SET));
    EXPECT_EQ(EVP_MD_CTX_get_size(mctx), -1);

    ASSERT_EQ(EVP_DigestInit_ex(mctx, md, nullptr), 1);
    EXPECT_EQ(EVP_MD_CTX_get0_md(mctx), md);
    EXPECT_EQ(EVP_MD_CTX_get_size(mctx), 32);
    ASSERT_EQ(EVP_DigestUpdate(mctx, "abc", 3), 1);
    // Kept to prove later that a restart reuses this algorithm context instead of allocating
    // another.
    void *algctx = mctx->algctx;
    EXPECT_EQ(final_hex(mctx),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    EXPECT_EQ(final_hex(mctx), "<fail>");
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_FINAL_ERROR));
    // After the final, an update of zero bytes still succeeds, while a single byte is refused.
    EXPECT_EQ(EVP_DigestUpdate(mctx, "x", 0), 1);
    EXPECT_EQ(EVP_DigestUpdate(mctx, "x", 1), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_UPDATE_ERROR));

    // Init without a digest restarts the same algorithm context.
    ASSERT_EQ(EVP_DigestInit_ex(mctx, nullptr, nullptr), 1);
    EXPECT_EQ(mctx->algctx, algctx);
    // No update follows the restart, so the result is the digest of the empty message. Any trace
    // of "abc" would change it.
    EXPECT_EQ(final_hex(mctx),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // EVP_DigestFinal resets the context.
    ASSERT_EQ(EVP_DigestInit(mctx, md), 1);
    unsigned char out[32];
    // The length pointer may be null. Unlike EVP_DigestFinal_ex, after which the context could be
    // restarted above, this call leaves neither digest nor algorithm context behind.
    ASSERT_EQ(EVP_DigestFinal(mctx, out, nullptr), 1);
    EXPECT_EQ(mctx->digest, nullptr);
    EXPECT_EQ(mctx->algctx, nullptr);
}

TEST_F(Digest, CopyDuplicatesOrCopiesState)
{
    // The 56-byte message is cut after 32 bytes, half a block, so a correct copy must carry
    // buffered input as well as the hash state.
    const std::string part1 = "abcdbcdecdefdefgefghfghighijhijk";
    const std::string part2 = "ijkljklmklmnlmnomnopnopq";
    const char *want = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
    ASSERT_EQ(EVP_DigestInit_ex(mctx, md, nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(mctx, part1.data(), part1.size()), 1);

    // Into an empty context: the algorithm context is duplicated.
    EVP_MD_CTX *dup = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_MD_CTX_copy_ex(dup, mctx), 1);
    EXPECT_NE(dup->algctx, nullptr);
    EXPECT_NE(dup->algctx, mctx->algctx);

    // Into a context using the same digest: state copied into its own.
    EVP_MD_CTX *same = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestInit_ex(same, md, nullptr), 1);
    // The copy must replace this input. If any of it survived, the digest of same would not match
    // want.
    ASSERT_EQ(EVP_DigestUpdate(same, "garbage", 7), 1);
    void *own = same->algctx;
    ASSERT_EQ(EVP_MD_CTX_copy_ex(same, mctx), 1);
    EXPECT_EQ(same->algctx, own);

    EVP_MD_CTX *viadup = EVP_MD_CTX_dup(mctx);
    ASSERT_NE(viadup, nullptr);

    // The source is finished along with its copies. If two contexts shared state, the second would
    // see part2 twice or find the state already finalised.
    for (EVP_MD_CTX *c : {mctx, dup, same, viadup}) {
        ASSERT_EQ(EVP_DigestUpdate(c, part2.data(), part2.size()), 1);
        EXPECT_EQ(final_hex(c), want);
    }
    EVP_MD_CTX_free(dup);
    EVP_MD_CTX_free(same);
    EVP_MD_CTX_free(viadup);

    EXPECT_EQ(EVP_MD_CTX_copy_ex(mctx, nullptr), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, (int)ERR_R_PASSED_NULL_PARAMETER));

    // Copying a context that was never started leaves an empty context.
    EVP_MD_CTX *empty = EVP_MD_CTX_new();
    // mctx was initialised with md earlier, so a null digest afterwards shows that the copy
    // cleared the destination.
    ASSERT_EQ(EVP_MD_CTX_copy(mctx, empty), 1);
    EXPECT_EQ(mctx->digest, nullptr);
    EVP_MD_CTX_free(empty);
}

TEST_F(Digest, ContextFlags)
{
    EVP_MD_CTX_set_flags(mctx, EVP_MD_CTX_FLAG_FINALISE | EVP_MD_CTX_FLAG_ONESHOT);
    // The test returns the matching bits themselves, not 0 or 1.
    EXPECT_EQ(EVP_MD_CTX_test_flags(mctx, EVP_MD_CTX_FLAG_FINALISE), EVP_MD_CTX_FLAG_FINALISE);
    EVP_MD_CTX_clear_flags(mctx, EVP_MD_CTX_FLAG_FINALISE);
    // The wide mask shows that clearing one flag left the other set and that no other low bit
    // appeared.
    EXPECT_EQ(EVP_MD_CTX_test_flags(mctx, 0xFFFF), EVP_MD_CTX_FLAG_ONESHOT);
}

}  // namespace
