// Public entry points given a NULL object, or a NULL buffer with a non-zero
// length, fail with "passed a null parameter" instead of crashing; and the
// failures that once left the error queue empty now say why.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "internal/evp_fetch.h"
#include "tessarn/core_names.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evperr.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/rand.h"
#include "tessarn/randerr.h"

namespace {

// One call with a NULL argument. Every result is turned into a long so that one table can hold
// calls returning int, size_t or a pointer. Pointers are reduced to "not NULL", so a failure reads
// as 0.
struct Case {
    const char *call;
    std::function<long()> run;
    // Usually 0, but EVP_RAND_get_state returns a state, so its failure is EVP_RAND_STATE_ERROR.
    long failure; // the documented failure value
};

// One of each context the cases need, set up far enough that only the NULL
// argument can be at fault.
class NullArgs : public ::testing::Test {
protected:
    // Works in the default library context. The asserts on the fetched methods come before the
    // contexts are made and initialised, so a missing algorithm stops the test there.
    void SetUp() override
    {
        md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
        cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
        mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        ASSERT_NE(md, nullptr);
        ASSERT_NE(cipher, nullptr);
        ASSERT_NE(mac, nullptr);
        mdctx = EVP_MD_CTX_new();
        cctx = EVP_CIPHER_CTX_new();
        mctx = EVP_MAC_CTX_new(mac);
        ASSERT_EQ(EVP_DigestInit_ex(mdctx, md, nullptr), 1);
        // The same 16 bytes serve as key and IV, as AES-128-CBC takes 16 of each.
        ASSERT_EQ(EVP_EncryptInit_ex(cctx, cipher, nullptr, key, key), 1);
        char digest[] = "SHA2-256";
        const TSRN_PARAM params[] = {
            TSRN_PARAM_construct_utf8_string(TSRN_MAC_PARAM_DIGEST, digest, 0),
            TSRN_PARAM_construct_end()};
        // HMAC needs its digest before it can start, so it is passed along with the key. Without
        // it init fails, as FailuresLeaveAReason checks.
        ASSERT_EQ(EVP_MAC_init(mctx, key, sizeof(key), params), 1);
        ERR_clear_error();
    }
    // gtest calls this even when an assert in SetUp failed, so some members may still be NULL.
    // Contexts are released before the methods they were made from.
    void TearDown() override
    {
        EVP_MD_CTX_free(mdctx);
        EVP_CIPHER_CTX_free(cctx);
        EVP_MAC_CTX_free(mctx);
        EVP_MD_free(md);
        EVP_CIPHER_free(cipher);
        EVP_MAC_free(mac);
        ERR_clear_error();
    }

    EVP_MD *md = nullptr;
    EVP_CIPHER *cipher = nullptr;
    EVP_MAC *mac = nullptr;
    EVP_MD_CTX *mdctx = nullptr;
    EVP_CIPHER_CTX *cctx = nullptr;
    EVP_MAC_CTX *mctx = nullptr;
    unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Large enough for each output the cases ask for, so that the buffer size is never the reason
    // for a failure.
    unsigned char out[64] = {};
    unsigned int uilen = 0;
    int ilen = 0;
    size_t slen = 0;
};

// Accepts the reason from whichever library raised it, since the cases span several. The common
// flag must be set as well, so that a library's own reason code is not mistaken for it.
bool is_null_parameter(unsigned long e)
{
    return ERR_GET_REASON(e) == ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)
           && (e & ERR_RFLAG_COMMON) != 0;
}

// Runs each call from an empty queue and checks both its return value and the newest error record.
// The contexts are shared by all cases, so a refused call must not damage them: the successful
// updates at the end depend on it.
TEST_F(NullArgs, FailWithPassedANullParameter)
{
    // Passed together with a non-zero length, which is what makes it an error.
    const unsigned char *no_data = nullptr;
    // Contains just the end marker, a valid array, so the NULL object is the one thing wrong with
    // the call.
    TSRN_PARAM empty[] = {TSRN_PARAM_construct_end()};
    // The lambdas capture by reference and run later, in the loop below, so the locals and fixture
    // members they use must still be alive then.
    const std::vector<Case> cases = {
        // Digests.
        {"EVP_DigestInit", [&] { return (long)EVP_DigestInit(nullptr, md); }, 0},
        {"EVP_DigestInit_ex", [&] { return (long)EVP_DigestInit_ex(nullptr, md, nullptr); }, 0},
        {"EVP_DigestUpdate ctx", [&] { return (long)EVP_DigestUpdate(nullptr, key, 5); }, 0},
        {"EVP_DigestUpdate data", [&] { return (long)EVP_DigestUpdate(mdctx, no_data, 5); }, 0},
        {"EVP_DigestFinal_ex ctx",
         [&] { return (long)EVP_DigestFinal_ex(nullptr, out, &uilen); }, 0},
        {"EVP_DigestFinal_ex out",
         [&] { return (long)EVP_DigestFinal_ex(mdctx, nullptr, &uilen); }, 0},
        {"EVP_DigestFinalXOF ctx", [&] { return (long)EVP_DigestFinalXOF(nullptr, out, 16); }, 0},
        {"EVP_Q_digest data",
         [&] { return (long)EVP_Q_digest(nullptr, "SHA2-256", nullptr, no_data, 5, out, &slen); },
         0},
        {"EVP_Q_digest name",
         [&] { return (long)EVP_Q_digest(nullptr, nullptr, nullptr, key, 5, out, &slen); }, 0},
        {"EVP_Digest_oneshot data",
         [&] { return (long)EVP_Digest_oneshot(no_data, 5, out, &uilen, md, nullptr); }, 0},
        {"EVP_MD_CTX_set_params", [&] { return (long)EVP_MD_CTX_set_params(nullptr, empty); }, 0},
        {"EVP_MD_CTX_get_params", [&] { return (long)EVP_MD_CTX_get_params(nullptr, empty); }, 0},
        {"EVP_MD_fetch name", [&] { return (long)(EVP_MD_fetch(nullptr, nullptr, nullptr) != nullptr); },
         0},
        // Ciphers.
        {"EVP_EncryptInit_ex",
         [&] { return (long)EVP_EncryptInit_ex(nullptr, cipher, nullptr, key, key); }, 0},
        {"EVP_DecryptInit_ex",
         [&] { return (long)EVP_DecryptInit_ex(nullptr, cipher, nullptr, key, key); }, 0},
        {"EVP_EncryptUpdate ctx",
         [&] { return (long)EVP_EncryptUpdate(nullptr, out, &ilen, key, 16); }, 0},
        {"EVP_EncryptUpdate in",
         [&] { return (long)EVP_EncryptUpdate(cctx, out, &ilen, no_data, 16); }, 0},
        {"EVP_DecryptUpdate", [&] { return (long)EVP_DecryptUpdate(nullptr, out, &ilen, key, 16); },
         0},
        {"EVP_CipherUpdate", [&] { return (long)EVP_CipherUpdate(nullptr, out, &ilen, key, 16); },
         0},
        {"EVP_EncryptFinal_ex", [&] { return (long)EVP_EncryptFinal_ex(nullptr, out, &ilen); }, 0},
        {"EVP_DecryptFinal_ex", [&] { return (long)EVP_DecryptFinal_ex(nullptr, out, &ilen); }, 0},
        {"EVP_CipherFinal_ex", [&] { return (long)EVP_CipherFinal_ex(nullptr, out, &ilen); }, 0},
        {"EVP_CIPHER_CTX_set_key_length",
         [&] { return (long)EVP_CIPHER_CTX_set_key_length(nullptr, 16); }, 0},
        {"EVP_CIPHER_CTX_get_key_length",
         [&] { return (long)EVP_CIPHER_CTX_get_key_length(nullptr); }, 0},
        {"EVP_CIPHER_CTX_get_iv_length", [&] { return (long)EVP_CIPHER_CTX_get_iv_length(nullptr); },
         0},
        {"EVP_CIPHER_CTX_set_padding", [&] { return (long)EVP_CIPHER_CTX_set_padding(nullptr, 0); },
         0},
        {"EVP_CIPHER_CTX_set_params",
         [&] { return (long)EVP_CIPHER_CTX_set_params(nullptr, empty); }, 0},
        {"EVP_CIPHER_CTX_get_params",
         [&] { return (long)EVP_CIPHER_CTX_get_params(nullptr, empty); }, 0},
        {"EVP_CIPHER_CTX_get_tag_length",
         [&] { return (long)EVP_CIPHER_CTX_get_tag_length(nullptr); }, 0},
        // MACs.
        {"EVP_MAC_CTX_new", [&] { return (long)(EVP_MAC_CTX_new(nullptr) != nullptr); }, 0},
        {"EVP_MAC_init ctx", [&] { return (long)EVP_MAC_init(nullptr, key, 16, nullptr); }, 0},
        {"EVP_MAC_init key", [&] { return (long)EVP_MAC_init(mctx, no_data, 16, nullptr); }, 0},
        {"EVP_MAC_update ctx", [&] { return (long)EVP_MAC_update(nullptr, key, 16); }, 0},
        {"EVP_MAC_update data", [&] { return (long)EVP_MAC_update(mctx, no_data, 16); }, 0},
        {"EVP_MAC_CTX_get_mac_size", [&] { return (long)EVP_MAC_CTX_get_mac_size(nullptr); }, 0},
        {"EVP_MAC_CTX_set_params", [&] { return (long)EVP_MAC_CTX_set_params(nullptr, empty); }, 0},
        {"EVP_Q_mac data",
         [&] {
             // On success this would return the caller's buffer, so the result is compared with
             // NULL before the cast to long.
             return (long)(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA2-256", nullptr, key, 16,
                                     no_data, 5, out, sizeof(out), &slen)
                           != nullptr);
         },
         0},
        // KDFs.
        {"EVP_KDF_CTX_new", [&] { return (long)(EVP_KDF_CTX_new(nullptr) != nullptr); }, 0},
        {"EVP_KDF_derive ctx", [&] { return (long)EVP_KDF_derive(nullptr, out, 16, nullptr); }, 0},
        {"EVP_KDF_CTX_set_params", [&] { return (long)EVP_KDF_CTX_set_params(nullptr, empty); }, 0},
        // Random generation.
        {"RAND_bytes", [&] { return (long)RAND_bytes(nullptr, 16); }, 0},
        {"RAND_priv_bytes", [&] { return (long)RAND_priv_bytes(nullptr, 16); }, 0},
        {"RAND_bytes_ex", [&] { return (long)RAND_bytes_ex(nullptr, nullptr, 16, 0); }, 0},
        {"EVP_RAND_generate",
         [&] { return (long)EVP_RAND_generate(nullptr, out, 16, 0, 0, nullptr, 0); }, 0},
        {"EVP_RAND_instantiate",
         [&] { return (long)EVP_RAND_instantiate(nullptr, 0, 0, nullptr, 0, nullptr); }, 0},
        {"EVP_RAND_CTX_set_params",
         [&] { return (long)EVP_RAND_CTX_set_params(nullptr, empty); }, 0},
        {"EVP_RAND_CTX_settable_params",
         [&] { return (long)(EVP_RAND_CTX_settable_params(nullptr) != nullptr); }, 0},
        {"EVP_RAND_get_state", [&] { return (long)EVP_RAND_get_state(nullptr); },
         EVP_RAND_STATE_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        ERR_clear_error();
        // The call has to come before the look at the queue. Peeking at the last error finds the
        // record nearest the caller, even if lower layers added some first.
        EXPECT_EQ(c.run(), c.failure);
        EXPECT_TRUE(is_null_parameter(ERR_peek_last_error()))
            << ERR_reason_error_string(ERR_peek_last_error());
    }

    // A NULL buffer of length 0 is no mistake.
    ERR_clear_error();
    // With length 0 the pointer is never needed, so the call succeeds and adds no error. Callers
    // can pass an empty buffer without a special case.
    EXPECT_EQ(EVP_DigestUpdate(mdctx, nullptr, 0), 1);
    EXPECT_EQ(EVP_MAC_update(mctx, nullptr, 0), 1);
    EXPECT_EQ(RAND_bytes(nullptr, 0), 1);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// Every text on the queue, oldest first, as "reason" or "reason (data)".
std::vector<std::string> queue_texts()
{
    // Reading a record removes it, so the queue is empty when this returns. A test that needs the
    // texts twice must keep the vector.
    std::vector<std::string> texts;
    const char *data = nullptr;
    int flags = 0;
    unsigned long e;
    while ((e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0) {
        const char *r = ERR_reason_error_string(e);
        // A code may have no text, and building a std::string from NULL is undefined, so a
        // placeholder is used.
        std::string t = r != nullptr ? r : "<no text>";
        // The data is used only if its flag marks it as text and it is not empty; otherwise the
        // reason stands alone.
        if (data != nullptr && (flags & ERR_TXT_STRING) != 0 && *data != '\0')
            t += std::string(" (") + data + ")";
        texts.push_back(t);
    }
    return texts;
}

// Puts the texts on one line, as in "[a] [b] ", for failure messages and for searching them all at
// once.
std::string joined(const std::vector<std::string> &texts)
{
    std::string all;
    for (const std::string &t : texts)
        all += "[" + t + "] ";
    return all;
}

// Each case must fail and also leave the expected reason somewhere on the queue. Unlike the NULL
// cases, the reason need not be in the newest record.
TEST_F(NullArgs, FailuresLeaveAReason)
{
    // The fixture's MAC context already has a key and a digest, so contexts lacking one or the
    // other have to be made here.
    EVP_MAC_CTX *fresh = EVP_MAC_CTX_new(mac);
    ASSERT_NE(fresh, nullptr);
    EVP_MAC_CTX *no_digest = EVP_MAC_CTX_new(mac);
    ASSERT_NE(no_digest, nullptr);
    EVP_MD_CTX *never_started = EVP_MD_CTX_new();
    ASSERT_NE(never_started, nullptr);
    EVP_CIPHER_CTX *keyless = EVP_CIPHER_CTX_new();
    ASSERT_NE(keyless, nullptr);
    // Choosing a cipher without a key is allowed and succeeds. The update that follows in the
    // cases is what must fail.
    ASSERT_EQ(EVP_EncryptInit_ex(keyless, cipher, nullptr, nullptr, nullptr), 1);
    unsigned char buf[16] = {};

    const struct {
        const char *call;
        std::function<bool()> fails;
        // Compared with the start of each text, because data in brackets may follow the reason.
        const char *text; // a reason the queue must hold
    } cases[] = {
        {"EVP_MAC_init without a key", [&] { return !EVP_MAC_init(fresh, nullptr, 0, nullptr); },
         "initialization error"},
        {"EVP_MAC_init without a digest",
         [&] { return !EVP_MAC_init(no_digest, key, sizeof(key), nullptr); },
         "initialization error"},
        {"EVP_KDF_CTX_new(NULL)", [&] { return EVP_KDF_CTX_new(nullptr) == nullptr; },
         "passed a null parameter"},
        {"EVP_KDF_derive(NULL)", [&] { return !EVP_KDF_derive(nullptr, out, 16, nullptr); },
         "passed a null parameter"},
        {"EVP_Q_digest name NULL",
         [&] { return !EVP_Q_digest(nullptr, nullptr, nullptr, key, 5, out, &slen); },
         "passed a null parameter"},
        {"EVP_Q_digest XOF",
         [&] { return !EVP_Q_digest(nullptr, "SHAKE128", nullptr, key, 5, out, &slen); },
         "final error"},
        {"EVP_MD_fetch(NULL, NULL, NULL)",
         [&] { return EVP_MD_fetch(nullptr, nullptr, nullptr) == nullptr; },
         "passed a null parameter"},
        {"RAND_bytes(buf, -1)", [&] { return !RAND_bytes(buf, -1); }, "argument out of range"},
        {"RAND_priv_bytes(buf, -1)", [&] { return !RAND_priv_bytes(buf, -1); },
         "argument out of range"},
        {"EVP_DigestFinal_ex never initialised",
         [&] { return !EVP_DigestFinal_ex(never_started, out, &uilen); }, "no digest set"},
        {"EVP_EncryptUpdate before a key",
         [&] { return !EVP_EncryptUpdate(keyless, out, &ilen, buf, 16); }, "no key set"},
        {"EVP_MD_fetch unknown", [&] { return EVP_MD_fetch(nullptr, "NO-SUCH-MD", nullptr) == nullptr; },
         "unsupported"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        // Without this, a record left by an earlier case could satisfy the search.
        ERR_clear_error();
        EXPECT_TRUE(c.fails());
        const std::vector<std::string> texts = queue_texts();
        bool found = false;
        // rfind with position 0 can only match at the start, so "unsupported" matches "unsupported
        // (...)" but not a text that has the word further on.
        for (const std::string &t : texts)
            found |= t.rfind(c.text, 0) == 0;
        EXPECT_TRUE(found) << "expected [" << c.text << "] in " << joined(texts);
    }
    EVP_MAC_CTX_free(fresh);
    EVP_MAC_CTX_free(no_digest);
    EVP_MD_CTX_free(never_started);
    EVP_CIPHER_CTX_free(keyless);
}

// Error records name source files from the project root, however the
// compiler was handed them.
TEST(ErrorRecords, NameSourceFilesFromTheProjectRoot)
{
    // The queue is emptied first because the read below takes the oldest record, which must be the
    // one from this call.
    ERR_clear_error();
    EXPECT_EQ(EVP_KDF_CTX_new(nullptr), nullptr);
    const char *file = nullptr;
    ASSERT_NE(ERR_get_error_all(&file, nullptr, nullptr, nullptr, nullptr), 0u);
    ASSERT_NE(file, nullptr);
    // The path is compared exactly, so this line has to change if EVP_KDF_CTX_new moves to another
    // source file. An absolute path, or one relative to a build directory, fails the test.
    EXPECT_STREQ(file, "crypto/evp/kdf_lib.cc");
}

// A fetch that fails because of the context's default query shows the
// query it really ran with.
TEST(FetchErrors, ShowTheEffectiveQuery)
{
    // A context of its own, so that the default query set here does not affect tests that use the
    // default context.
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    // Every fetch in this context now also requires fips=yes, which makes even a fetch without a
    // query fail.
    ASSERT_EQ(evp_set_default_properties_int(ctx, "fips=yes", 0, 0), 1);
    // Pairs the caller's query with the text expected in the error. A NULL or empty query shows
    // the default alone, and one that can be merged follows the default after a comma.
    const struct {
        const char *query;
        const char *shown;
    } cases[] = {
        {nullptr, "Properties (fips=yes)"},
        {"", "Properties (fips=yes)"},
        {"provider=default", "Properties (fips=yes,provider=default)"},
        // A value no implementation has cannot be written back: the
        // caller's text is shown.
        {"provider=nosuch", "Properties (provider=nosuch)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query != nullptr ? c.query : "NULL");
        ERR_clear_error();
        EXPECT_EQ(EVP_MD_fetch(ctx, "SHA2-256", c.query), nullptr);
        const std::string all = joined(queue_texts());
        // A substring search, as the record holds more than the query. The whole queue is printed
        // if the text is not found.
        EXPECT_NE(all.find(c.shown), std::string::npos) << all;
    }
    TSRN_LIB_CTX_free(ctx);
}

}  // namespace
