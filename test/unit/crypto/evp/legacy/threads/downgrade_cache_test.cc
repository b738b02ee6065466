// The legacy copy of a provider key is made once: threads that ask for it
// at the same time all receive the same object.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/evp_pkey.h"
#include "tessarn/evp_pkey_legacy.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/rsa.h"
#include "tessarn/x509.h"

namespace {

std::vector<unsigned char> hex(const std::string &s)
{
    std::vector<unsigned char> out;
    // The bound i + 1 < size makes the loop take whole pairs only: "0aff" gives 0x0a and 0xff, an
    // odd last digit is dropped, and an empty string gives an empty vector.
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

// A provider key made from the first private key of the Wycheproof file.
EVP_PKEY *provider_rsa_key()
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/")
                    + "rsa_pkcs1_2048_sig_gen_test.json");
    const auto doc = nlohmann::json::parse(f);
    const auto der = hex(doc["testGroups"][0]["privateKeyPkcs8"].get<std::string>());
    const unsigned char *p = der.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
    EVP_PKEY *legacy = evp_pkcs82pkey_legacy(p8, nullptr, nullptr);
    PKCS8_PRIV_KEY_INFO_free(p8);
    if (legacy == nullptr)
        return nullptr;
    EVP_KEYMGMT *km = nullptr;
    // The export also reports through km which key manager the key data belongs to, and the
    // assignment below needs both.
    void *keydata = evp_pkey_export_to_keymgmt(legacy, nullptr, &km, nullptr);
    EVP_PKEY *prov = nullptr;
    if (keydata != nullptr) {
        prov = EVP_PKEY_new();
        // prov gets a duplicate of the key data because legacy is freed before the function
        // returns. If the assignment fails, prov is freed and the caller sees null.
        if (!evp_keymgmt_util_assign_pkey(prov, km, evp_keymgmt_dup_data(km, keydata, 0x87))) {
            EVP_PKEY_free(prov);
            prov = nullptr;
        }
    }
    EVP_PKEY_free(legacy);
    return prov;
}

}  // namespace

TEST(LegacyDowngradeCache, TwoThreadsGetOneObject)
{
    // Each round needs a new key: once a key has its legacy copy, later calls no longer compete to
    // make it.
    for (int round = 0; round < 20; round++) {
        EVP_PKEY *prov = provider_rsa_key();
        ASSERT_NE(prov, nullptr);
        ASSERT_NE(prov->keymgmt, nullptr);
        RSA *got[2] = {nullptr, nullptr};
        std::thread t0([&] { got[0] = EVP_PKEY_get1_RSA(prov); });
        std::thread t1([&] { got[1] = EVP_PKEY_get1_RSA(prov); });
        t0.join();
        t1.join();
        ASSERT_NE(got[0], nullptr);
        EXPECT_EQ(got[0], got[1]);
        EXPECT_EQ(got[0], prov->legacy_cache);
        // Both pointers are the same object, but each get1 call took its own reference, so it is
        // released twice.
        RSA_release(got[0]);
        RSA_release(got[1]);
        EVP_PKEY_free(prov);
    }
}
