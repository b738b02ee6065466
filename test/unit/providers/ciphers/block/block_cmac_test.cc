// CMAC over ARIA and Camellia through EVP_MAC: Wycheproof. Key sizes the
// ciphers do not have must fail.
#include "../../macs/mac_test_util.h"

using namespace mactest;

namespace {

// The parameter is the family name, used both to pick the vector file and as the prefix of the CBC
// cipher name handed to CMAC.
class BlockCmac : public ::testing::TestWithParam<const char *> {};

TEST_P(BlockCmac, Wycheproof)
{
    const std::string family = GetParam();
    const std::string file = "wycheproof/" + std::string(family == "ARIA" ? "aria" : "camellia") + "_cmac_test.json";
    const size_t n = for_each_test(file.c_str(), [&](const Json &g, const Json &t) {
        const size_t key_bytes = g.at("keySize").get<size_t>() / 8;
        // An unusable size, say 320 bits or 40 bytes, falls back to the 128-bit cipher below, so
        // the MAC call gets a key that does not fit.
        const bool usable = key_bytes == 16 || key_bytes == 24 || key_bytes == 32;
        const std::string cipher = family + "-" + std::to_string((usable ? key_bytes : 16) * 8) + "-CBC";
        Params p;
        p.utf8(TSRN_MAC_PARAM_CIPHER, cipher.c_str());
        const Bytes m = mac("CMAC", p, field(t, "key"), field(t, "msg"), 7);
        if (usable) {
            expect_tag(m, g, t);
        } else {
            EXPECT_TRUE(m.empty() && t.at("result") != "valid") << "tcId " << t.at("tcId");
            // The expected failure may leave errors queued; clearing them keeps them out of the
            // next case.
            ERR_clear_error();
        }
    });
    EXPECT_GT(n, 300u);
}

INSTANTIATE_TEST_SUITE_P(Families, BlockCmac, ::testing::Values("ARIA", "CAMELLIA"));

} // namespace
