// Wycheproof AES-CBC with PKCS#5 padding through the default provider:
// valid cases encrypt to the expected ciphertext and decrypt back; invalid
// ones (bad padding) fail to decrypt.
#include <nlohmann/json.hpp>

#include <fstream>

#include "cipher_test_util.h"

using namespace cipher_test;

namespace {

// Reads a JSON vector file, fetches one AES-CBC cipher for each group's key size, runs its cases
// through padded decryption and counts them.
class AesCbcWycheproof : public DefaultProviderTest {};

TEST_F(AesCbcWycheproof, Pkcs5)
{
    std::ifstream f(TESSARN_TEST_VECTORS_DIR "/wycheproof/aes_cbc_pkcs5_test.json");
    ASSERT_TRUE(f.good());
    nlohmann::json j;
    f >> j;
    size_t seen = 0;
    for (const auto &g : j["testGroups"]) {
        const std::string name = "AES-" + std::to_string(g["keySize"].get<int>()) + "-CBC";
        EVP_CIPHER *c = EVP_CIPHER_fetch(libctx, name.c_str(), nullptr);
        ASSERT_NE(c, nullptr) << name;
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE("tcId " + std::to_string(t["tcId"].get<int>()));
            const Bytes key = hex(t["key"]), iv = hex(t["iv"]), msg = hex(t["msg"]), ct = hex(t["ct"]);
            // Pieces of 7 and 16 bytes end at 7 and 23, off the block boundaries, so the cipher
            // has to buffer partial blocks.
            CipherRun d = crypt(c, key, iv, ct, 0, {7, 16});
            if (t["result"] == "valid") {
                CipherRun e = crypt(c, key, iv, msg, 1, {5});
                ASSERT_TRUE(e.ok);
                EXPECT_EQ(e.out, ct);
                ASSERT_TRUE(d.ok);
                EXPECT_EQ(d.out, msg);
            } else {
                EXPECT_FALSE(d.ok);
                // The expected padding failure leaves errors queued, which must not carry over
                // into the next case.
                ERR_clear_error();
            }
            seen++;
        }
        EVP_CIPHER_free(c);
    }
    // Checks the count against the file's own total, so skipped cases cannot pass unnoticed.
    EXPECT_EQ(seen, j["numberOfTests"].get<size_t>());
}

}  // namespace
