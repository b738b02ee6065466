// What every MAC of the default provider does out of order: a final before
// any init fails, and a second final without a restart either fails or
// repeats the same MAC; none reports a MAC it did not compute.
#include "mac_test_util.h"

using namespace mactest;

namespace {

struct MacSetup {
    const char *name;
    size_t keylen;
    const char *subkey, *sub;
};

const MacSetup all_macs[] = {
    {"HMAC", 20, TSRN_MAC_PARAM_DIGEST, "SHA2-256"},
    {"CMAC", 16, TSRN_MAC_PARAM_CIPHER, "AES-128-CBC"},
    {"GMAC", 16, TSRN_MAC_PARAM_CIPHER, "AES-128-GCM"},
    {"KMAC-128", 16, nullptr, nullptr},
    {"KMAC-256", 16, nullptr, nullptr},
    {"BLAKE2BMAC", 32, nullptr, nullptr},
    {"BLAKE2SMAC", 32, nullptr, nullptr},
    {"SIPHASH", 16, nullptr, nullptr},
    {"POLY1305", 32, nullptr, nullptr},
};

TEST(ProvMacs, OutOfOrderCalls)
{
    const Bytes msg = str("message"), iv(12, 7);
    for (const auto &m : all_macs) {
        SCOPED_TRACE(m.name);
        MacCtxPtr ctx = new_ctx(m.name);
        ASSERT_NE(ctx, nullptr);
        Bytes out(64, 0);
        size_t outl = 0;
        EXPECT_EQ(EVP_MAC_final(ctx.get(), out.data(), &outl, out.size()), 0);
        ERR_clear_error();

        Params p;
        if (m.subkey != nullptr)
            p.utf8(m.subkey, m.sub);
        if (std::strcmp(m.name, "GMAC") == 0)
            p.octets(TSRN_MAC_PARAM_IV, iv);
        const Bytes key(m.keylen, 0x61);
        ASSERT_EQ(EVP_MAC_init(ctx.get(), key.data(), key.size(), p.get()), 1);
        const Bytes first = run(ctx.get(), msg);
        ASSERT_FALSE(first.empty());
        Bytes again(64, 0);
        if (EVP_MAC_final(ctx.get(), again.data(), &outl, again.size()) == 1) {
            again.resize(outl);
            EXPECT_EQ(again, first);
        }
        ERR_clear_error();
    }
}

}  // namespace
