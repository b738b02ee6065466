// The record-number mask against the header-protection samples of RFC 9001
// appendix A: QUIC and DTLS 1.3 build the mask the same way (AES-ECB of the
// sample, or ChaCha20 keyed by the sample), so the function given the
// appendix's `hp` key and sample must produce the mask bytes listed there.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "record/record.h"
#include "tessarn/evp.h"

namespace {

std::vector<unsigned char> rfc_mask_hex(const std::string &h)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(h.substr(i, 2), nullptr, 16)));
    return out;
}

struct RfcMaskCase {
    const char *section;  // object of the vector file holding the sample
    const char *key_from; // object holding the `hp` key
    const char *cipher;
};

const RfcMaskCase kRfcMaskCases[] = {
    {"client_initial", "client", "AES-128-ECB"},
    {"server_initial", "server", "AES-128-ECB"},
    {"chacha20_poly1305_short_header", "chacha20_poly1305_short_header", "ChaCha20"},
};

TEST(DtlsRecordNumbers, MaskMatchesRfc9001Samples)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/quic/rfc9001-appendix-a.json"));
    ASSERT_TRUE(f.good());
    const nlohmann::json v = nlohmann::json::parse(f);
    for (const RfcMaskCase &c : kRfcMaskCases) {
        SCOPED_TRACE(c.section);
        const auto key = rfc_mask_hex(v.at(c.key_from).at("hp").get<std::string>());
        const auto sample = rfc_mask_hex(v.at(c.section).at("sample").get<std::string>());
        const auto mask = rfc_mask_hex(v.at(c.section).at("mask").get<std::string>());
        ASSERT_EQ(sample.size(), 16u);
        ASSERT_EQ(mask.size(), 5u);
        EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, c.cipher, nullptr);
        ASSERT_NE(cipher, nullptr);
        ASSERT_EQ(static_cast<size_t>(EVP_CIPHER_get_key_length(cipher)), key.size());
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        ASSERT_NE(ctx, nullptr);
        EXPECT_GT(EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), nullptr, 1), 0);
        // Zero bytes in: what comes out is the mask itself. Both the two
        // bytes a DTLS header masks and the five QUIC uses are checked.
        for (size_t n : {size_t{2}, mask.size()}) {
            std::vector<unsigned char> got(n, 0);
            EXPECT_TRUE(dtls_crypt_sequence_number(ctx, got.data(), n, sample.data()));
            EXPECT_EQ(got, std::vector<unsigned char>(mask.begin(), mask.begin() + n)) << n;
        }
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
    }
}

}  // namespace
