// Wycheproof's keys written again: each group's publicKeyDer and
// privateKeyPkcs8, read by the key decoders, comes out byte for byte.
#include <nlohmann/json.hpp>

#include <fstream>

#include "enc_test_util.h"

namespace {

using namespace enctest;
using nlohmann::json;

json load(const std::string &name)
{
    std::ifstream in(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + name);
    EXPECT_TRUE(in.good()) << name;
    return json::parse(in);
}

Bytes unhex(const std::string &h)
{
    Bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(KeyEncodeWycheproof, PublicKeyDerComesOutTheSame)
{
    size_t n = 0;
    for (const char *file :
         {"rsa_signature_2048_sha256_test.json", "rsa_signature_3072_sha384_test.json",
          "rsa_signature_4096_sha512_test.json", "rsa_pss_2048_sha256_mgf1_32_params_test.json",
          "rsa_pss_misc_params_test.json", "dsa_2048_224_sha224_test.json",
          "dsa_3072_256_sha256_test.json", "ecdsa_secp224r1_sha224_test.json",
          "ecdsa_secp256r1_sha256_test.json", "ecdsa_secp384r1_sha384_test.json",
          "ecdsa_secp521r1_sha512_test.json", "ed25519_test.json", "ed448_test.json",
          "mldsa_44_verify_test.json", "mldsa_65_verify_test.json", "mldsa_87_verify_test.json"}) {
        SCOPED_TRACE(file);
        const json doc = load(file);
        for (const json &g : doc.at("testGroups")) {
            if (!g.contains("publicKeyDer"))
                continue;
            const Bytes der = unhex(g.at("publicKeyDer"));
            const unsigned char *p = der.data();
            Pkey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
            if (key == nullptr) {  // a group whose key the decoders refuse
                ERR_clear_error();
                continue;
            }
            Ask a;
            a.selection = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;
            a.structure = "SubjectPublicKeyInfo";
            Bytes out;
            ASSERT_TRUE(encode(key.get(), a, &out));
            EXPECT_EQ(out, der);
            n++;
        }
    }
    EXPECT_GT(n, 100u);
}

TEST(KeyEncodeWycheproof, PrivateKeyPkcs8ComesOutTheSame)
{
    size_t n = 0;
    for (const char *file : {"rsa_pkcs1_2048_test.json", "rsa_pkcs1_3072_test.json",
                             "rsa_pkcs1_4096_test.json",
                             "rsa_oaep_2048_sha256_mgf1sha256_test.json",
                             "rsa_oaep_misc_test.json"}) {
        SCOPED_TRACE(file);
        const json doc = load(file);
        for (const json &g : doc.at("testGroups")) {
            const Bytes p8 = unhex(g.at("privateKeyPkcs8"));
            Pkey key = private_from_der(p8);
            ASSERT_NE(key, nullptr);
            Ask a;
            a.selection = TSRN_KEYMGMT_SELECT_KEYPAIR;
            a.structure = "PrivateKeyInfo";
            Bytes der;
            ASSERT_TRUE(encode(key.get(), a, &der));
            EXPECT_EQ(der, p8);
            n++;
        }
    }
    EXPECT_GT(n, 0u);
}

}  // namespace
