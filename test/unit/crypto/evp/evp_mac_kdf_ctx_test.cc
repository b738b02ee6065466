// MAC and KDF contexts over the test provider's toy algorithms.
#include <string.h>

#include <string>
#include <vector>

#include "test_provider.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"
#include "tessarn/evperr.h"
#include "tessarn/params.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The literal holds 16 key bytes plus the terminating NUL. The tests pass a length of 16 rather
// than sizeof, which would make the NUL a 17th key byte.
const unsigned char kMacKey[] = "0123456789abcdef";
const unsigned char kMsg[] = "the quick brown fox jumps over the lazy dog";
// sizeof counts the terminating NUL, so one is taken off: the message is 43 bytes.
const size_t kMsgLen = sizeof(kMsg) - 1;

// Holds one reference to TOY-MAC for the whole test. The tests create and free their own contexts
// from it, and fetch other MACs by name where they need different capabilities.
class MacCtxTest : public EvpProviderTest {
protected:
    void SetUp() override
    {
        // The base fixture must be set up first, because the fetch needs its library context.
        EvpProviderTest::SetUp();
        mac = EVP_MAC_fetch(ctx, "TOY-MAC", nullptr);
        ASSERT_NE(mac, nullptr);
    }
    void TearDown() override
    {
        // The method is released while the library context it was fetched from is still up. The
        // base tear-down therefore comes last.
        EVP_MAC_free(mac);
        EvpProviderTest::TearDown();
    }

    // Runs init, update and final on a context and returns the 8-byte MAC. It starts with a full
    // init, so a context that has already finished a message can be passed again. The checks are
    // EXPECT because a gtest ASSERT returns without a value and cannot be used in a function that
    // returns one.
    Bytes one_shot(EVP_MAC_CTX *c, const unsigned char *msg, size_t len)
    {
        Bytes out(8);
        size_t outl = 0;
        EXPECT_EQ(EVP_MAC_init(c, kMacKey, 16, nullptr), 1);
        EXPECT_EQ(EVP_MAC_update(c, msg, len), 1);
        EXPECT_EQ(EVP_MAC_final(c, out.data(), &outl, out.size()), 1);
        EXPECT_EQ(outl, 8u);
        return out;
    }

    EVP_MAC *mac = nullptr;
};

// The MAC of the whole message in one update is the reference. The same context is then restarted,
// duplicated in mid-message, and both copies must arrive at that reference value.
TEST_F(MacCtxTest, SplitUpdatesAndDuplicateAgreeWithOneUpdate)
{
    EVP_MAC_CTX *c = EVP_MAC_CTX_new(mac);
    ASSERT_NE(c, nullptr);
    // get0 hands back the method without a new reference, so nothing is freed for it here.
    EXPECT_EQ(EVP_MAC_CTX_get0_mac(c), mac);
    const Bytes whole = one_shot(c, kMsg, kMsgLen);

    // The same message in pieces, duplicated half way: both copies finish
    // to the same MAC and the copy does not disturb the original.
    ASSERT_EQ(EVP_MAC_init(c, kMacKey, 16, nullptr), 1);
    ASSERT_EQ(EVP_MAC_update(c, kMsg, 10), 1);
    // The duplicate is taken after 10 bytes and must carry both the key and the partial state,
    // since it is never initialised itself. The original then takes the other 33 bytes at once,
    // while the copy takes 5 and then 28: 10 + 5 + 28 = 43.
    EVP_MAC_CTX *d = EVP_MAC_CTX_dup(c);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(EVP_MAC_update(c, kMsg + 10, kMsgLen - 10), 1);
    ASSERT_EQ(EVP_MAC_update(d, kMsg + 10, 5), 1);
    ASSERT_EQ(EVP_MAC_update(d, kMsg + 15, kMsgLen - 15), 1);
    Bytes a(8), b(8);
    size_t al = 0, bl = 0;
    // The original finishes first. If the two shared state, the copy's final would no longer give
    // the reference MAC.
    ASSERT_EQ(EVP_MAC_final(c, a.data(), &al, a.size()), 1);
    ASSERT_EQ(EVP_MAC_final(d, b.data(), &bl, b.size()), 1);
    EXPECT_EQ(a, whole);
    EXPECT_EQ(b, whole);
    // A different message gives a different MAC (the data is really used).
    EXPECT_NE(one_shot(c, kMsg, kMsgLen - 1), whole);
    EVP_MAC_CTX_free(d);
    EVP_MAC_CTX_free(c);
    // Freeing a NULL context is allowed and does nothing.
    EVP_MAC_CTX_free(nullptr);
}

// The order of the calls matters here: one init and one update serve every final below, so each
// refused or size-only final must leave the running MAC untouched.
TEST_F(MacCtxTest, FinalSizeQueryAndShortBuffer)
{
    EVP_MAC_CTX *c = EVP_MAC_CTX_new(mac);
    ASSERT_NE(c, nullptr);
    // The size depends on the key: the provider reports 0 before init.
    EXPECT_EQ(EVP_MAC_CTX_get_mac_size(c), 0u);
    ASSERT_EQ(EVP_MAC_init(c, kMacKey, 16, nullptr), 1);
    EXPECT_EQ(EVP_MAC_CTX_get_mac_size(c), 8u);
    ASSERT_EQ(EVP_MAC_update(c, kMsg, kMsgLen), 1);

    size_t outl = 0;
    // A NULL output buffer turns final into a size query: it succeeds and writes 8 to outl. With
    // outl NULL as well there is nowhere to put an answer, so the next call must fail.
    EXPECT_EQ(EVP_MAC_final(c, nullptr, &outl, 0), 1);
    EXPECT_EQ(outl, 8u);
    EXPECT_EQ(EVP_MAC_final(c, nullptr, nullptr, 0), 0);
    // Both sides go through ERR_GET_REASON so that the constant is reduced to the same form as the
    // reason taken from the record.
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER));
    ERR_clear_error();

    unsigned char out[8];
    // One byte short of the 8-byte MAC: final must refuse rather than write a truncated tag.
    EXPECT_EQ(EVP_MAC_final(c, out, &outl, 7), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_BUFFER_TOO_SMALL));
    ERR_clear_error();
    // The size query computed nothing: the real final still works.
    EXPECT_EQ(EVP_MAC_final(c, out, &outl, sizeof(out)), 1);
    EXPECT_EQ(outl, 8u);

    // With a NULL context, final and update report different reasons: an invalid null algorithm
    // for final, a null parameter for update. Callers can see the difference, so the test fixes
    // both.
    EXPECT_EQ(EVP_MAC_final(nullptr, out, &outl, sizeof(out)), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_NULL_ALGORITHM));
    ERR_clear_error();
    EXPECT_EQ(EVP_MAC_update(nullptr, kMsg, kMsgLen), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER));
    EVP_MAC_CTX_free(c);
}

// Writes a parameter through the context and reads it back, which shows that set and get reach the
// same algorithm context.
TEST_F(MacCtxTest, ParametersReachTheAlgorithmContext)
{
    EVP_MAC_CTX *c = EVP_MAC_CTX_new(mac);
    ASSERT_NE(c, nullptr);
    char name[] = "SHA256";
    // The size is given as 0, yet the full name is expected back below, so the length comes from
    // the terminated string.
    TSRN_PARAM set[] = {TSRN_PARAM_construct_utf8_string("digest", name, 0),
                        TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_MAC_CTX_set_params(c, set), 1);
    // Zero-filled and larger than the name, so the six characters read back are followed by a NUL
    // for the string comparison.
    char got[32] = {0};
    TSRN_PARAM get[] = {TSRN_PARAM_construct_utf8_string("digest", got, sizeof(got)),
                        TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_MAC_CTX_get_params(c, get), 1);
    EXPECT_STREQ(got, "SHA256");
    EVP_MAC_CTX_free(c);
}

// This MAC cannot be initialised from raw key bytes and cannot be duplicated. Both calls must fail
// cleanly and leave a context that can still be queried and freed.
TEST_F(MacCtxTest, MacWithoutPlainInitOrDupctx)
{
    EVP_MAC *skeyonly = EVP_MAC_fetch(ctx, "TOY-MAC-SKEYONLY", nullptr);
    ASSERT_NE(skeyonly, nullptr);
    EVP_MAC_CTX *c = EVP_MAC_CTX_new(skeyonly);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(EVP_MAC_init(c, kMacKey, 16, nullptr), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), ERR_GET_REASON(ERR_R_UNSUPPORTED));
    EXPECT_EQ(EVP_MAC_CTX_dup(c), nullptr);
    // No get_ctx_params nor get_params: the size is unknown.
    EXPECT_EQ(EVP_MAC_CTX_get_mac_size(c), 0u);
    EVP_MAC_CTX_free(c);
    EVP_MAC_free(skeyonly);
}

// Compares the one-call function with the init, update, final sequence, first with a caller's
// buffer and then with a buffer the function allocates.
TEST_F(MacCtxTest, OneCallMac)
{
    EVP_MAC_CTX *c = EVP_MAC_CTX_new(mac);
    ASSERT_NE(c, nullptr);
    const Bytes expected = one_shot(c, kMsg, kMsgLen);
    EVP_MAC_CTX_free(c);

    // Into the caller's buffer, with the digest sub-algorithm and a query.
    unsigned char out[16];
    // Starts at a value no MAC here has, so a call that forgets to write the length is noticed.
    size_t outl = 99;
    // On success the return value is the caller's own buffer. The tag equals the one made without
    // a sub-algorithm, so naming SHA256 does not change this MAC's result.
    EXPECT_EQ(EVP_Q_mac(ctx, "TOY-MAC", "provider=evp-test", "SHA256", nullptr, kMacKey, 16, kMsg,
                        kMsgLen, out, sizeof(out), &outl),
              out);
    EXPECT_EQ(outl, 8u);
    EXPECT_EQ(Bytes(out, out + 8), expected);

    // Allocated: exactly the MAC size.
    unsigned char *res = EVP_Q_mac(ctx, "TOY-MAC", nullptr, nullptr, nullptr, kMacKey, 16, kMsg,
                                   kMsgLen, nullptr, 0, &outl);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(outl, 8u);
    EXPECT_EQ(Bytes(res, res + 8), expected);
    // A result allocated by the call belongs to the caller, who releases it with TSRN_free.
    TSRN_free(res);

    // A MAC that takes a cipher instead; its size comes from get_params.
    res = EVP_Q_mac(ctx, "TOY-MAC-CIPHER", nullptr, "AES-128-CBC", nullptr, kMacKey, 16, kMsg,
                    kMsgLen, nullptr, 0, &outl);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(outl, 8u);
    EXPECT_EQ(Bytes(res, res + 8), expected);
    TSRN_free(res);

    // With no key, the data pointer stands in for the key pointer.
    EXPECT_NE(EVP_Q_mac(ctx, "TOY-MAC", nullptr, nullptr, nullptr, nullptr, 0, kMsg, kMsgLen, out,
                        sizeof(out), &outl),
              nullptr);
}

// Every failure must return NULL. The first two also check that the length is set to 0, so that a
// caller who looks only at the length does not use stale output.
TEST_F(MacCtxTest, OneCallMacFailures)
{
    unsigned char out[16];
    size_t outl = 99;
    // Neither "digest" nor "cipher" settable: any sub-algorithm is refused.
    EXPECT_EQ(EVP_Q_mac(ctx, "TOY-MAC-SKEYONLY", nullptr, "SHA256", nullptr, kMacKey, 16, kMsg,
                        kMsgLen, out, sizeof(out), &outl),
              nullptr);
    EXPECT_EQ(outl, 0u);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    ERR_clear_error();
    // Put back to a non-zero value; otherwise the 0 left by the previous failure would satisfy the
    // next check.
    outl = 99;
    EXPECT_EQ(EVP_Q_mac(ctx, "NO-SUCH-MAC", nullptr, nullptr, nullptr, kMacKey, 16, kMsg, kMsgLen,
                        out, sizeof(out), &outl),
              nullptr);
    EXPECT_EQ(outl, 0u);
    ERR_clear_error();
    // Too small a caller buffer.
    EXPECT_EQ(EVP_Q_mac(ctx, "TOY-MAC", nullptr, nullptr, nullptr, kMacKey, 16, kMsg, kMsgLen, out,
                        7, &outl),
              nullptr);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_BUFFER_TOO_SMALL));
}

// Adds nothing to the provider fixture. Each test fetches the KDF it needs.
class KdfCtxTest : public EvpProviderTest {};

// Covers the life of a KDF context: NULL handling, size, parameters, duplication, and parameters
// passed with the derive call itself.
TEST_F(KdfCtxTest, DeriveDuplicateAndParameters)
{
    // NULL arguments fail with a reason (the table of such calls is in
    // evp_null_args_test.cc).
    EXPECT_EQ(EVP_KDF_CTX_new(nullptr), nullptr);
    EXPECT_EQ(EVP_KDF_derive(nullptr, nullptr, 0, nullptr), 0);
    ERR_clear_error();
    EXPECT_EQ(EVP_KDF_CTX_get_kdf_size(nullptr), 0u);
    EXPECT_EQ(EVP_KDF_CTX_dup(nullptr), nullptr);

    EVP_KDF *kdf = EVP_KDF_fetch(ctx, "TOY-KDF", nullptr);
    ASSERT_NE(kdf, nullptr);
    EVP_KDF_CTX *k = EVP_KDF_CTX_new(kdf);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(EVP_KDF_CTX_kdf(k), kdf);
    // get_ctx_params exists but fails: get_params answers.
    EXPECT_EQ(EVP_KDF_CTX_get_kdf_size(k), 32u);

    unsigned char secret[] = {0xA0, 0xB1, 0xC2};
    TSRN_PARAM set[] = {TSRN_PARAM_construct_octet_string("secret", secret, sizeof(secret)),
                        TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_KDF_CTX_set_params(k, set), 1);
    // Duplicated after the secret is set, so the copy must derive the same bytes without being
    // given the secret again.
    EVP_KDF_CTX *d = EVP_KDF_CTX_dup(k);
    ASSERT_NE(d, nullptr);
    unsigned char a[5], b[5];
    ASSERT_EQ(EVP_KDF_derive(k, a, sizeof(a), nullptr), 1);
    ASSERT_EQ(EVP_KDF_derive(d, b, sizeof(b), nullptr), 1);
    // The toy KDF repeats the secret and XORs each byte with its position: A0^0=A0, B1^1=B0,
    // C2^2=C0, then from the start again A0^3=A3 and B1^4=B5. Five bytes from a three-byte secret
    // make the wrap-around visible.
    const unsigned char expected[5] = {0xA0, 0xB0, 0xC0, 0xA3, 0xB5};
    EXPECT_EQ(Bytes(a, a + 5), Bytes(expected, expected + 5));
    EXPECT_EQ(Bytes(b, b + 5), Bytes(expected, expected + 5));
    // Parameters given to derive reach the provider too.
    unsigned char other[] = {0x01};
    TSRN_PARAM with[] = {TSRN_PARAM_construct_octet_string("secret", other, 1),
                         TSRN_PARAM_construct_end()};
    // The new secret replaces the duplicated one for this call: 01^0=01 and 01^1=00.
    ASSERT_EQ(EVP_KDF_derive(d, b, 2, with), 1);
    EXPECT_EQ(b[0], 0x01);
    EXPECT_EQ(b[1], 0x00);
    EVP_KDF_CTX_free(d);
    EVP_KDF_CTX_free(k);
    EVP_KDF_CTX_free(nullptr);
    EVP_KDF_free(kdf);
}

TEST_F(KdfCtxTest, KdfWithoutOptionalFunctions)
{
    // TEST-KDF has no dupctx and no parameter functions.
    EVP_KDF *kdf = EVP_KDF_fetch(ctx, "TEST-KDF", nullptr);
    ASSERT_NE(kdf, nullptr);
    EVP_KDF_CTX *k = EVP_KDF_CTX_new(kdf);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(EVP_KDF_CTX_dup(k), nullptr);
    // A missing dupctx gives a plain NULL with no error record, so callers cannot count on finding
    // a reason in the queue.
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(EVP_KDF_CTX_get_kdf_size(k), 0u);
    // Without parameter functions, set and get still succeed when there is nothing to set or get:
    // a NULL array here, an array holding just its end marker below.
    EXPECT_EQ(EVP_KDF_CTX_set_params(k, nullptr), 1);
    TSRN_PARAM none[] = {TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_KDF_CTX_get_params(k, none), 1);
    EVP_KDF_CTX_reset(k);
    EVP_KDF_CTX_free(k);
    EVP_KDF_free(kdf);
}

// Contexts of uncached methods hold a reference of their own.
TEST_F(KdfCtxTest, ContextsCountUncachedMethods)
{
    TSRN_PROVIDER *ns = TSRN_PROVIDER_load(ctx, "evp-test-nostore");
    ASSERT_NE(ns, nullptr);
    // The query names the provider, so the fetch cannot settle on the same algorithm from the
    // fixture's provider.
    EVP_MAC *mac = EVP_MAC_fetch(ctx, "TOY-MAC", "provider=evp-test-nostore");
    EVP_KDF *kdf = EVP_KDF_fetch(ctx, "TOY-KDF", "provider=evp-test-nostore");
    ASSERT_NE(mac, nullptr);
    ASSERT_NE(kdf, nullptr);
    EVP_MAC_CTX *m = EVP_MAC_CTX_new(mac);
    EVP_KDF_CTX *k = EVP_KDF_CTX_new(kdf);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(EVP_MAC_init(m, kMacKey, 16, nullptr), 1);
    // The copy takes its own reference to the method as well as the key set by init, so it can go
    // straight to update after the caller's references are gone.
    EVP_MAC_CTX *m2 = EVP_MAC_CTX_dup(m);
    ASSERT_NE(m2, nullptr);
    // The caller's references go first; the contexts keep the methods alive.
    EVP_MAC_free(mac);
    EVP_KDF_free(kdf);
    unsigned char out[8];
    size_t outl = 0;
    EXPECT_EQ(EVP_MAC_update(m2, kMsg, kMsgLen), 1);
    EXPECT_EQ(EVP_MAC_final(m2, out, &outl, sizeof(out)), 1);
    EXPECT_EQ(EVP_KDF_CTX_get_kdf_size(k), 32u);
    EVP_MAC_CTX_free(m);
    EVP_MAC_CTX_free(m2);
    EVP_KDF_CTX_free(k);
    // Unloading comes last, after the contexts have dropped the references that kept the
    // provider's methods in use.
    EXPECT_EQ(TSRN_PROVIDER_unload(ns), 1);
}

}  // namespace
