// The public names of KDF and random-generator parameters are the names the
// built-in implementations list: a misspelt macro would be ignored silently.
#include <gtest/gtest.h>

#include <time.h>

#include <string>
#include <vector>

#include "tessarn/core_names.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

namespace {

// Checks that the parameter name macros listed in the tables below appear in the settable lists
// reported by the fetched key derivation functions and random generators. A KDF's list is read
// from the fetched method itself, while a generator's list is read through a context created from
// it. Both go through the same lookup helper, which counts a null list as not containing the name,
// so an algorithm without a list fails its expectations instead of passing a null pointer on. The
// last part of the generator test works the other way round: it requests values from a CTR-DRBG
// context and checks that each one was filled in.
bool lists(const TSRN_PARAM *list, const char *name)
{
    return list != nullptr && TSRN_PARAM_locate_const(list, name) != nullptr;
}

TEST(ParamNames, KdfSettables)
{
    // The check runs one way: every name in a row must be in the KDF's list, but a parameter the
    // KDF lists and the row leaves out goes unnoticed.
    const struct {
        const char *kdf;
        std::vector<const char *> names;
    } cases[] = {
        {"PBKDF2",
         {TSRN_KDF_PARAM_PROPERTIES, TSRN_KDF_PARAM_DIGEST, TSRN_KDF_PARAM_PASSWORD,
          TSRN_KDF_PARAM_SALT, TSRN_KDF_PARAM_ITER, TSRN_KDF_PARAM_PKCS5}},
        {"SCRYPT",
         {TSRN_KDF_PARAM_PASSWORD, TSRN_KDF_PARAM_SALT, TSRN_KDF_PARAM_SCRYPT_N,
          TSRN_KDF_PARAM_SCRYPT_R, TSRN_KDF_PARAM_SCRYPT_P, TSRN_KDF_PARAM_SCRYPT_MAXMEM,
          TSRN_KDF_PARAM_PROPERTIES}},
        {"ARGON2ID",
         {TSRN_KDF_PARAM_PASSWORD, TSRN_KDF_PARAM_SALT, TSRN_KDF_PARAM_SECRET,
          TSRN_KDF_PARAM_ARGON2_AD, TSRN_KDF_PARAM_SIZE, TSRN_KDF_PARAM_ITER,
          TSRN_KDF_PARAM_THREADS, TSRN_KDF_PARAM_ARGON2_LANES, TSRN_KDF_PARAM_ARGON2_MEMCOST,
          TSRN_KDF_PARAM_EARLY_CLEAN, TSRN_KDF_PARAM_ARGON2_VERSION, TSRN_KDF_PARAM_PROPERTIES}},
        {"HKDF",
         {TSRN_KDF_PARAM_MODE, TSRN_KDF_PARAM_DIGEST, TSRN_KDF_PARAM_KEY, TSRN_KDF_PARAM_SALT,
          TSRN_KDF_PARAM_INFO, TSRN_KDF_PARAM_PROPERTIES}},
        {"TLS1-PRF", {TSRN_KDF_PARAM_DIGEST, TSRN_KDF_PARAM_SECRET, TSRN_KDF_PARAM_SEED}},
        {"KBKDF",
         {TSRN_KDF_PARAM_MODE, TSRN_KDF_PARAM_MAC, TSRN_KDF_PARAM_DIGEST, TSRN_KDF_PARAM_CIPHER,
          TSRN_KDF_PARAM_KEY, TSRN_KDF_PARAM_SALT, TSRN_KDF_PARAM_INFO, TSRN_KDF_PARAM_SEED}},
        {"SSKDF",
         {TSRN_KDF_PARAM_SECRET, TSRN_KDF_PARAM_INFO, TSRN_KDF_PARAM_MAC,
          TSRN_KDF_PARAM_MAC_SIZE, TSRN_KDF_PARAM_SALT}},
        {"SSHKDF",
         {TSRN_KDF_PARAM_KEY, TSRN_KDF_PARAM_SSHKDF_XCGHASH, TSRN_KDF_PARAM_SSHKDF_SESSION_ID,
          TSRN_KDF_PARAM_SSHKDF_TYPE}},
        {"KRB5KDF", {TSRN_KDF_PARAM_CIPHER, TSRN_KDF_PARAM_KEY, TSRN_KDF_PARAM_CONSTANT}},
        {"X942KDF-ASN1", {TSRN_KDF_PARAM_SECRET, TSRN_KDF_PARAM_UKM, TSRN_KDF_PARAM_CEK_ALG}},
        {"TLS13-KDF",
         {TSRN_KDF_PARAM_MODE, TSRN_KDF_PARAM_KEY, TSRN_KDF_PARAM_SALT, TSRN_KDF_PARAM_LABEL}},
    };
    for (const auto &c : cases) {
        // Many rows share macros such as the salt, so a failure that prints only the parameter
        // name would not tell which KDF lacks it.
        SCOPED_TRACE(c.kdf);
        EVP_KDF *kdf = EVP_KDF_fetch(nullptr, c.kdf, nullptr);
        // A fatal assertion returns from the whole test, so one KDF that cannot be fetched also
        // keeps the later rows from running.
        ASSERT_NE(kdf, nullptr);
        // The list is obtained from the method, so it is used only while kdf is still held.
        const TSRN_PARAM *settable = EVP_KDF_settable_ctx_params(kdf);
        for (const char *name : c.names)
            EXPECT_TRUE(lists(settable, name)) << name;
        EVP_KDF_free(kdf);
    }
}

TEST(ParamNames, RandomGenerators)
{
    const struct {
        const char *rand;
        std::vector<const char *> settable;
    } cases[] = {
        {"CTR-DRBG",
         {TSRN_DRBG_PARAM_PROPERTIES, TSRN_DRBG_PARAM_CIPHER, TSRN_DRBG_PARAM_USE_DF,
          TSRN_DRBG_PARAM_RESEED_REQUESTS, TSRN_DRBG_PARAM_RESEED_TIME_INTERVAL}},
        {"HASH-DRBG", {TSRN_DRBG_PARAM_PROPERTIES, TSRN_DRBG_PARAM_DIGEST}},
        {"HMAC-DRBG", {TSRN_DRBG_PARAM_PROPERTIES, TSRN_DRBG_PARAM_DIGEST}},
        {"TEST-RAND",
         {TSRN_RAND_PARAM_TEST_ENTROPY, TSRN_RAND_PARAM_TEST_NONCE, TSRN_RAND_PARAM_STRENGTH,
          TSRN_RAND_PARAM_MAX_REQUEST, TSRN_RAND_PARAM_GENERATE}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rand);
        EVP_RAND *rand = EVP_RAND_fetch(nullptr, c.rand, nullptr);
        ASSERT_NE(rand, nullptr);
        EVP_RAND_CTX *ctx = EVP_RAND_CTX_new(rand, nullptr);
        ASSERT_NE(ctx, nullptr);
        // This list is queried through a context, which is why each row creates one first; the
        // context is then freed before the method it was made from.
        const TSRN_PARAM *settable = EVP_RAND_CTX_settable_params(ctx);
        for (const char *name : c.settable)
            EXPECT_TRUE(lists(settable, name)) << name;
        EVP_RAND_CTX_free(ctx);
        EVP_RAND_free(rand);
    }

    // Every deterministic generator answers the common state and limits.
    EVP_RAND *rand = EVP_RAND_fetch(nullptr, "CTR-DRBG", nullptr);
    ASSERT_NE(rand, nullptr);
    EVP_RAND_CTX *ctx = EVP_RAND_CTX_new(rand, nullptr);
    ASSERT_NE(ctx, nullptr);
    // The start values are only storage: nothing below compares the results, only whether each
    // entry was written. The context has not been instantiated at this point.
    int state = -1;
    unsigned int strength = 0, counter = 0, requests = 0;
    size_t sizes[7] = {};
    time_t time_value = 0, interval = 0;
    // Each name is paired by index with the element of sizes that receives its value, so both
    // arrays and the loop bound of 7 have to change together.
    const char *size_names[7] = {TSRN_RAND_PARAM_MAX_REQUEST,   TSRN_DRBG_PARAM_MIN_ENTROPYLEN,
                                 TSRN_DRBG_PARAM_MAX_ENTROPYLEN, TSRN_DRBG_PARAM_MIN_NONCELEN,
                                 TSRN_DRBG_PARAM_MAX_NONCELEN,   TSRN_DRBG_PARAM_MAX_PERSLEN,
                                 TSRN_DRBG_PARAM_MAX_ADINLEN};
    // Each entry keeps a pointer to one of the locals above, and the constructor has to match that
    // variable's C type because the answer is written through the pointer.
    std::vector<TSRN_PARAM> params = {
        TSRN_PARAM_construct_int(TSRN_RAND_PARAM_STATE, &state),
        TSRN_PARAM_construct_uint(TSRN_RAND_PARAM_STRENGTH, &strength),
        TSRN_PARAM_construct_uint(TSRN_DRBG_PARAM_RESEED_COUNTER, &counter),
        TSRN_PARAM_construct_uint(TSRN_DRBG_PARAM_RESEED_REQUESTS, &requests),
        TSRN_PARAM_construct_time_t(TSRN_DRBG_PARAM_RESEED_TIME, &time_value),
        TSRN_PARAM_construct_time_t(TSRN_DRBG_PARAM_RESEED_TIME_INTERVAL, &interval),
    };
    for (int i = 0; i < 7; i++)
        params.push_back(TSRN_PARAM_construct_size_t(size_names[i], &sizes[i]));
    // The query receives a bare pointer without a length, so the end marker must be the last
    // element pushed.
    params.push_back(TSRN_PARAM_construct_end());
    ASSERT_EQ(EVP_RAND_CTX_get_params(ctx, params.data()), 1);
    // The bound leaves out the end marker: 6 entries from the initialiser plus 7 sizes make 13 to
    // check, out of 14 in the vector.
    for (size_t i = 0; i + 1 < params.size(); i++)
        EXPECT_TRUE(TSRN_PARAM_was_set(&params[i])) << params[i].key;
    EVP_RAND_CTX_free(ctx);
    EVP_RAND_free(rand);
}

}  // namespace
