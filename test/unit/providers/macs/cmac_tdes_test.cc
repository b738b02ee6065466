// CMAC over triple DES (64-bit block) through EVP_MAC, against libgcrypt's
// CMAC-3DES on random keys and messages of every length around the block
// and burst boundaries, fed whole and in pieces.
#include <gcrypt.h>

#include <random>

#include "mac_test_util.h"

using namespace mactest;

namespace {

Bytes gcry_cmac_3des(const Bytes &key, const Bytes &msg)
{
    gcry_mac_hd_t h = nullptr;
    EXPECT_EQ(gcry_mac_open(&h, GCRY_MAC_CMAC_3DES, 0, nullptr), 0u);
    EXPECT_EQ(gcry_mac_setkey(h, key.data(), key.size()), 0u);
    if (!msg.empty()) {
        EXPECT_EQ(gcry_mac_write(h, msg.data(), msg.size()), 0u);
    }
    Bytes tag(8);
    size_t len = tag.size();
    EXPECT_EQ(gcry_mac_read(h, tag.data(), &len), 0u);
    gcry_mac_close(h);
    tag.resize(len);
    return tag;
}

// Three independent 8-byte keys with odd parity (the cipher refuses keys
// that collapse to single DES).
Bytes random_key(std::mt19937_64 &rng)
{
    for (;;) {
        Bytes k(24);
        for (auto &b : k) {
            uint8_t v = (uint8_t)(rng() & 0xfe);
            v |= (uint8_t)(!(__builtin_popcount(v) & 1));
            b = v;
        }
        if (!std::equal(k.begin(), k.begin() + 8, k.begin() + 8)
            && !std::equal(k.begin() + 8, k.begin() + 16, k.begin() + 16))
            return k;
    }
}

TEST(ProvCmac, TripleDesMatchesLibgcrypt)
{
    ASSERT_NE(gcry_check_version(nullptr), nullptr);
    std::mt19937_64 rng(0x3de5);
    const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 2047, 2048, 2049, 5000};
    for (size_t len : lengths) {
        const Bytes key = random_key(rng);
        Bytes msg(len);
        for (auto &b : msg)
            b = (uint8_t)rng();
        const Bytes want = gcry_cmac_3des(key, msg);
        for (size_t piece : {SIZE_MAX, (size_t)1, (size_t)7, (size_t)9}) {
            Params p;
            p.utf8(TSRN_MAC_PARAM_CIPHER, "DES-EDE3-CBC");
            EXPECT_EQ(mac("CMAC", p, key, msg, piece), want) << "length " << len << " piece " << piece;
        }
    }
}

} // namespace
