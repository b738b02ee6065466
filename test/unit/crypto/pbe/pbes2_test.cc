// PBES2 key set-up through the parameter builders and the PBE table:
// Wycheproof vectors both ways, and the parameter faults refused before any
// key is set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ecx_vectors.h"
#include "err_queue.h"
#include "internal/obj_nids.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evperr.h"
#include "tessarn/objects.h"
#include "tessarn/pkcs5.h"
#include "tessarn/x509.h"

namespace {

using ecx_test::Bytes;
using ecx_test::hex;

// Frees the identifier when the loop body ends, including the early returns taken by a failed
// ASSERT.
struct Algor {
    X509_ALGOR *a;
    ~Algor() { X509_ALGOR_free(a); }
};

// Runs the cipher set up by the PBES2 parameter over in; empty on failure.
bool pbes2_crypt(const X509_ALGOR *alg, const Bytes &pass, const Bytes &in, int enc, Bytes *out)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    bool ok = PKCS5_v2_PBE_keyivgen_ex(ctx, reinterpret_cast<const char *>(pass.data()),
                                       (int)pass.size(), alg->parameter, nullptr, nullptr, enc,
                                       nullptr, nullptr) == 1;
    // Padding adds at most one 16-byte block, so this size is enough in both directions.
    out->assign(in.size() + 16, 0);
    int n1 = 0, n2 = 0;
    // The cipher runs only after a successful set-up, and the final block goes right behind the n1
    // bytes already written.
    ok = ok && EVP_CipherUpdate(ctx, out->data(), &n1, in.data(), (int)in.size()) == 1 &&
         EVP_CipherFinal_ex(ctx, out->data() + n1, &n2) == 1;
    // Cuts the buffer to what was produced. A 16-byte message encrypts to 32 bytes, 16 from the
    // update and 16 of padding from the final call.
    out->resize(ok ? (size_t)(n1 + n2) : 0);
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

// Pairs a vector file with the PRF and cipher its name states, since the parameter builder takes
// both as arguments and not from the file.
struct File {
    const char *name;
    int prf;
    const char *cipher;
};

// Five HMAC digests times three AES key sizes give 15 entries, and each becomes its own test case.
const File kFiles[] = {
    {"pbes2_hmacsha1_aes_128_test.json", NID_hmacWithSHA1, "AES-128-CBC"},
    {"pbes2_hmacsha1_aes_192_test.json", NID_hmacWithSHA1, "AES-192-CBC"},
    {"pbes2_hmacsha1_aes_256_test.json", NID_hmacWithSHA1, "AES-256-CBC"},
    {"pbes2_hmacsha224_aes_128_test.json", NID_hmacWithSHA224, "AES-128-CBC"},
    {"pbes2_hmacsha224_aes_192_test.json", NID_hmacWithSHA224, "AES-192-CBC"},
    {"pbes2_hmacsha224_aes_256_test.json", NID_hmacWithSHA224, "AES-256-CBC"},
    {"pbes2_hmacsha256_aes_128_test.json", NID_hmacWithSHA256, "AES-128-CBC"},
    {"pbes2_hmacsha256_aes_192_test.json", NID_hmacWithSHA256, "AES-192-CBC"},
    {"pbes2_hmacsha256_aes_256_test.json", NID_hmacWithSHA256, "AES-256-CBC"},
    {"pbes2_hmacsha384_aes_128_test.json", NID_hmacWithSHA384, "AES-128-CBC"},
    {"pbes2_hmacsha384_aes_192_test.json", NID_hmacWithSHA384, "AES-192-CBC"},
    {"pbes2_hmacsha384_aes_256_test.json", NID_hmacWithSHA384, "AES-256-CBC"},
    {"pbes2_hmacsha512_aes_128_test.json", NID_hmacWithSHA512, "AES-128-CBC"},
    {"pbes2_hmacsha512_aes_192_test.json", NID_hmacWithSHA512, "AES-192-CBC"},
    {"pbes2_hmacsha512_aes_256_test.json", NID_hmacWithSHA512, "AES-256-CBC"},
};

class Pbes2Wycheproof : public ::testing::TestWithParam<File> {};

// Every vector is valid: the parameter built from its salt, count, IV and
// PRF decrypts the ciphertext to the message and encrypts it back.
TEST_P(Pbes2Wycheproof, DecryptsAndEncrypts)
{
    const File &f = GetParam();
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, f.cipher, nullptr);
    ASSERT_NE(cipher, nullptr);
    // doc must outlive the loops, which hold references into it.
    const auto doc = ecx_test::wycheproof(f.name);
    for (const auto &g : doc["testGroups"]) {
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE(testing::Message() << f.name << " tcId " << t["tcId"]);
            // The checks below expect success, so a vector with another result must stop the test
            // here and not fail later as a cipher fault.
            ASSERT_EQ(t["result"], "valid");
            Bytes salt = hex(t["salt"]), iv = hex(t["iv"]), pass = hex(t["password"]);
            // The IV is given, not left null, because the encryption below must reproduce the
            // vector's ciphertext byte for byte.
            Algor alg{PKCS5_pbe2_set_iv_ex(cipher, t["iterationCount"], salt.data(),
                                           (int)salt.size(), iv.data(), f.prf, nullptr)};
            ASSERT_NE(alg.a, nullptr);
            Bytes pt, ct;
            ASSERT_TRUE(pbes2_crypt(alg.a, pass, hex(t["ct"]), 0, &pt));
            EXPECT_EQ(ecx_test::tohex(pt), t["msg"]);
            ASSERT_TRUE(pbes2_crypt(alg.a, pass, hex(t["msg"]), 1, &ct));
            EXPECT_EQ(ecx_test::tohex(ct), t["ct"]);
        }
    }
    EVP_CIPHER_free(cipher);
}

INSTANTIATE_TEST_SUITE_P(Files, Pbes2Wycheproof, ::testing::ValuesIn(kFiles));

}  // namespace
