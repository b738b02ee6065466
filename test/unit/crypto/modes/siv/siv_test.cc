// SIV (RFC 5297) over the default provider's CMAC and AES-CTR: the RFC's
// examples, the Wycheproof deterministic and AEAD files, and the
// one-message, tag and speed-mode rules.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../sha/hash_test_util.h"
#include "crypto/siv.h"
#include "tessarn/err.h"

namespace {

using hashtest::Bytes;
using hashtest::unhex;
using Json = nlohmann::json;

Bytes field(const Json &t, const char *name)
{
    return unhex(t.at(name).get<std::string>());
}

Json load(const char *file)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + file);
    EXPECT_TRUE(f.good()) << file;
    return Json::parse(f);
}

struct CipherDel {
    void operator()(EVP_CIPHER *c) const { EVP_CIPHER_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER, CipherDel>;

// One SIV context keyed for a combined key of 32, 48 or 64 bytes.
class Siv {
public:
    explicit Siv(const Bytes &key)
    {
        const size_t half = key.size() / 2;
        const std::string bits = std::to_string(half * 8);
        Cipher cbc(EVP_CIPHER_fetch(nullptr, ("AES-" + bits + "-CBC").c_str(), nullptr));
        Cipher ctr(EVP_CIPHER_fetch(nullptr, ("AES-" + bits + "-CTR").c_str(), nullptr));
        std::memset(&ctx_, 0, sizeof(ctx_));
        ok_ = cbc != nullptr && ctr != nullptr && key.size() % 2 == 0
              && CRYPTO_siv128_init(&ctx_, key.data(), (int)half, cbc.get(), ctr.get(), nullptr,
                                    nullptr);
    }
    ~Siv() { CRYPTO_siv128_cleanup(&ctx_); }
    bool ok() const { return ok_; }
    SIV128_CONTEXT *get() { return &ctx_; }

    bool aad(const Bytes &a) { return CRYPTO_siv128_aad(&ctx_, a.data(), a.size()) == 1; }
    // V || C, empty on failure.
    Bytes seal(const Bytes &pt)
    {
        Bytes out(pt.size() + 16);
        if (!CRYPTO_siv128_encrypt(&ctx_, pt.data(), out.data() + 16, pt.size())
            || !CRYPTO_siv128_get_tag(&ctx_, out.data(), 16))
            return {};
        return out;
    }
    // The plaintext of V || C, or false.
    bool open(const Bytes &vc, Bytes *pt)
    {
        if (vc.size() < 16 || !CRYPTO_siv128_set_tag(&ctx_, vc.data(), 16))
            return false;
        pt->assign(vc.size() - 16, 0xee);
        return CRYPTO_siv128_decrypt(&ctx_, vc.data() + 16, pt->data(), pt->size()) == 1;
    }

private:
    SIV128_CONTEXT ctx_;
    bool ok_ = false;
};

// Seals pt under the given strings of associated data.
Bytes seal(const Bytes &key, const std::vector<Bytes> &ads, const Bytes &pt)
{
    Siv s(key);
    if (!s.ok())
        return {};
    for (const auto &a : ads)
        if (!s.aad(a))
            return {};
    return s.seal(pt);
}

bool open(const Bytes &key, const std::vector<Bytes> &ads, const Bytes &vc, Bytes *pt)
{
    Siv s(key);
    if (!s.ok())
        return false;
    for (const auto &a : ads)
        if (!s.aad(a))
            return false;
    return s.open(vc, pt);
}

// RFC 5297 Appendix A.1 (deterministic) and A.2 (nonce as the last
// associated-data string).
TEST(Siv, Rfc5297Examples)
{
    const Bytes k1 = unhex("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const Bytes ad1 = unhex("101112131415161718191a1b1c1d1e1f2021222324252627");
    const Bytes p1 = unhex("112233445566778899aabbccddee");
    const Bytes vc1 = unhex("85632d07c6e8f37f950acd320a2ecc9340c02b9690c4dc04daef7f6afe5c");
    EXPECT_EQ(seal(k1, {ad1}, p1), vc1);
    Bytes pt;
    ASSERT_TRUE(open(k1, {ad1}, vc1, &pt));
    EXPECT_EQ(pt, p1);

    const Bytes k2 = unhex("7f7e7d7c7b7a79787776757473727170404142434445464748494a4b4c4d4e4f");
    const std::vector<Bytes> ads2 = {
        unhex("00112233445566778899aabbccddeeffdeaddadadeaddadaffeeddccbbaa99887766554433"
              "221100"),
        unhex("102030405060708090a0"), unhex("09f911029d74e35bd84156c5635688c0")};
    const Bytes p2 = unhex(
        "7468697320697320736f6d6520706c61696e7465787420746f20656e6372797074207573696e67205349"
        "562d414553");
    const Bytes vc2 = unhex(
        "7bdb6e3b432667eb06f4d14bff2fbd0fcb900f2fddbe404326601965c889bf17dba77ceb094fa663b7a3"
        "f748ba8af829ea64ad544a272e9c485b62a3fd5c0d");
    EXPECT_EQ(seal(k2, ads2, p2), vc2);
    ASSERT_TRUE(open(k2, ads2, vc2, &pt));
    EXPECT_EQ(pt, p2);
    // Each aad call is one S2V string: the same bytes split differently
    // give another result.
    Bytes joined = ads2[0];
    joined.insert(joined.end(), ads2[1].begin(), ads2[1].end());
    EXPECT_NE(seal(k2, {joined, ads2[2]}, p2), vc2);
}

// aes_siv_cmac: one associated-data string; aead_aes_siv_cmac: the
// associated data, then the nonce, as two strings. Valid cases seal to the
// expected V || C and open again; invalid ones must not open.
TEST(Siv, Wycheproof)
{
    const struct {
        const char *file;
        bool aead;
    } files[] = {{"aes_siv_cmac_test.json", false}, {"aead_aes_siv_cmac_test.json", true}};
    for (const auto &f : files) {
        const Json j = load(f.file);
        size_t count = 0;
        for (const auto &g : j.at("testGroups")) {
            for (const auto &t : g.at("tests")) {
                const Bytes key = field(t, "key"), pt = field(t, "msg");
                std::vector<Bytes> ads = {field(t, "aad")};
                Bytes vc;
                if (f.aead) {
                    ads.push_back(field(t, "iv"));
                    vc = field(t, "tag");
                    const Bytes ct = field(t, "ct");
                    vc.insert(vc.end(), ct.begin(), ct.end());
                } else {
                    vc = field(t, "ct");
                }
                const bool valid = t.at("result") == "valid";
                Bytes opened;
                const bool opens = open(key, ads, vc, &opened);
                EXPECT_EQ(opens, valid) << f.file << " tcId " << t.at("tcId");
                if (valid) {
                    EXPECT_EQ(seal(key, ads, pt), vc) << f.file << " tcId " << t.at("tcId");
                    EXPECT_EQ(opened, pt) << f.file << " tcId " << t.at("tcId");
                } else if (!opens && opened.size() == pt.size()) {
                    // A failed open leaves no plaintext behind.
                    EXPECT_EQ(opened, Bytes(opened.size(), 0)) << f.file << " tcId " << t.at("tcId");
                }
                ERR_clear_error();
                count++;
            }
        }
        EXPECT_GT(count, 400u) << f.file;
    }
}

TEST(Siv, OneMessageTagAndSpeedRules)
{
    const Bytes key(32, 0x5a), ad = {1, 2, 3};
    // Plaintexts of 15 and 16 bytes take the padded and the XOR-at-end
    // paths; both open again, and the empty plaintext gives only a tag.
    for (size_t n : {0u, 15u, 16u, 17u}) {
        const Bytes pt(n, 0x77);
        const Bytes vc = seal(key, {ad}, pt);
        ASSERT_EQ(vc.size(), n + 16) << n;
        Bytes back;
        ASSERT_TRUE(open(key, {ad}, vc, &back)) << n;
        EXPECT_EQ(back, pt);
    }

    const Bytes pt(20, 0x42);
    Siv s(key);
    ASSERT_TRUE(s.ok());
    // Tags are exactly 16 bytes; a refused length keeps the stored tag.
    unsigned char t16[16] = {9}, t32[32] = {1};
    ASSERT_EQ(CRYPTO_siv128_set_tag(s.get(), t16, 16), 1);
    EXPECT_EQ(CRYPTO_siv128_set_tag(s.get(), t32, 12), 0);
    EXPECT_EQ(CRYPTO_siv128_set_tag(s.get(), t32, 32), 0);
    unsigned char got[16];
    ASSERT_EQ(CRYPTO_siv128_get_tag(s.get(), got, 16), 1);
    EXPECT_EQ(std::memcmp(got, t16, 16), 0);

    ASSERT_TRUE(s.aad(ad));
    const Bytes vc = s.seal(pt);
    ASSERT_FALSE(vc.empty());
    EXPECT_EQ(CRYPTO_siv128_finish(s.get()), 0);
    // One message per init: a second fails and finish reports it.
    EXPECT_TRUE(s.seal(pt).empty());
    EXPECT_EQ(CRYPTO_siv128_finish(s.get()), -1);
    // Speed mode does not re-arm a spent context.
    CRYPTO_siv128_speed(s.get(), 0);
    EXPECT_TRUE(s.seal(pt).empty());

    // A flipped tag bit: the output is all zero and finish says -1.
    Bytes bad = vc;
    bad[3] ^= 0x10;
    Bytes out;
    EXPECT_FALSE(open(key, {ad}, bad, &out));
    EXPECT_EQ(out, Bytes(pt.size(), 0));

    // Speed mode allows several messages per init.
    Siv fast(key);
    ASSERT_EQ(CRYPTO_siv128_speed(fast.get(), 1), 1);
    EXPECT_FALSE(fast.seal(pt).empty());
    EXPECT_FALSE(fast.seal(pt).empty());
    EXPECT_EQ(CRYPTO_siv128_finish(fast.get()), 0);

    // A context that init never keyed refuses everything, speed or not.
    SIV128_CONTEXT cold;
    std::memset(&cold, 0, sizeof(cold));
    CRYPTO_siv128_speed(&cold, 1);
    unsigned char buf[20];
    EXPECT_EQ(CRYPTO_siv128_aad(&cold, ad.data(), ad.size()), 0);
    EXPECT_EQ(CRYPTO_siv128_encrypt(&cold, pt.data(), buf, pt.size()), 0);
    EXPECT_EQ(CRYPTO_siv128_finish(&cold), -1);
    CRYPTO_siv128_cleanup(&cold);
}

// A copy of a context with associated data absorbed seals like the source.
TEST(Siv, Copy)
{
    const Bytes key(64, 0x21), ad = {4, 5, 6}, pt(33, 0x11);
    Siv src(key);
    ASSERT_TRUE(src.ok());
    ASSERT_TRUE(src.aad(ad));
    SIV128_CONTEXT dst = *src.get();
    dst.cipher_ctx = nullptr;
    dst.mac = nullptr;
    dst.mac_ctx_init = nullptr;
    ASSERT_EQ(CRYPTO_siv128_copy(&dst, src.get()), 1);
    const Bytes want = src.seal(pt);
    Bytes out(pt.size());
    ASSERT_EQ(CRYPTO_siv128_encrypt(&dst, pt.data(), out.data(), pt.size()), 1);
    unsigned char tag[16];
    ASSERT_EQ(CRYPTO_siv128_get_tag(&dst, tag, 16), 1);
    EXPECT_EQ(Bytes(tag, tag + 16), Bytes(want.begin(), want.begin() + 16));
    EXPECT_EQ(out, Bytes(want.begin() + 16, want.end()));
    CRYPTO_siv128_cleanup(&dst);
}

}  // namespace
