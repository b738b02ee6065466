// The CMAC context over the default provider's AES-CBC: the SP 800-38B
// examples, split feeding across the burst boundary, restart, copy and the
// unkeyed states.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../sha/hash_test_util.h"
#include "odd_algorithms.h"
#include "tessarn/cmac.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"

namespace {

using hashtest::Bytes;
using hashtest::unhex;

struct CtxDel {
    void operator()(CMAC_CTX *c) const { CMAC_CTX_free(c); }
};
struct CipherDel {
    void operator()(EVP_CIPHER *c) const { EVP_CIPHER_free(c); }
};
using Ctx = std::unique_ptr<CMAC_CTX, CtxDel>;
using Cipher = std::unique_ptr<EVP_CIPHER, CipherDel>;

Cipher fetch(const char *name)
{
    return Cipher(EVP_CIPHER_fetch(nullptr, name, nullptr));
}

// The tag of msg fed in pieces of `piece` bytes; empty on failure.
Bytes tag(CMAC_CTX *c, const Bytes &msg, size_t piece = SIZE_MAX)
{
    for (size_t off = 0; off < msg.size();) {
        const size_t n = std::min(piece, msg.size() - off);
        if (!CMAC_Update(c, msg.data() + off, n))
            return {};
        off += n;
    }
    Bytes out(32);
    size_t len = 0;
    if (!CMAC_Final(c, out.data(), &len))
        return {};
    out.resize(len);
    return out;
}

Bytes cmac(const EVP_CIPHER *cipher, const Bytes &key, const Bytes &msg, size_t piece = SIZE_MAX)
{
    Ctx c(CMAC_CTX_new());
    if (!CMAC_Init(c.get(), key.data(), key.size(), cipher, nullptr))
        return {};
    return tag(c.get(), msg, piece);
}

const Bytes sp800_38b_msg = unhex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

// SP 800-38B Appendix D (D.1 to D.3; the AES-128 examples are also those
// of RFC 4493): messages of 0, 16, 40 and 64 bytes, fed whole, byte by byte
// and in 7-byte pieces.
TEST(CmacCtx, Sp800_38bExamples)
{
    const struct {
        const char *cipher, *key, *tags[4];
    } cases[] = {
        {"AES-128-CBC",
         "2b7e151628aed2a6abf7158809cf4f3c",
         {"bb1d6929e95937287fa37d129b756746", "070a16b46b4d4144f79bdd9dd04a287c",
          "dfa66747de9ae63030ca32611497c827", "51f0bebf7e3b9d92fc49741779363cfe"}},
        {"AES-192-CBC",
         "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         {"d17ddf46adaacde531cac483de7a9367", "9e99a7bf31e710900662f65e617c5184",
          "8a1de5be2eb31aad089a82e6ee908b0e", "a1d5df0eed790f794d77589659f39a11"}},
        {"AES-256-CBC",
         "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         {"028962f61b7bf89efc6b551f4667d983", "28a7023f452e8f82bd4bf28d8c37c35c",
          "aaf3d8f1de5640c232f5b169b9c911e6", "e1992190549f6ed5696a2c056c315410"}},
    };
    const size_t lens[4] = {0, 16, 40, 64};
    for (const auto &c : cases) {
        Cipher cipher = fetch(c.cipher);
        ASSERT_NE(cipher, nullptr) << c.cipher;
        for (int i = 0; i < 4; i++) {
            const Bytes msg(sp800_38b_msg.begin(), sp800_38b_msg.begin() + lens[i]);
            for (size_t piece : {SIZE_MAX, size_t{1}, size_t{7}})
                EXPECT_EQ(cmac(cipher.get(), unhex(c.key), msg, piece), unhex(c.tags[i]))
                    << c.cipher << " " << lens[i] << " bytes, pieces of " << piece;
        }
    }
}

// Inputs around the 2048-byte burst of the bulk path give the same tag in
// any split.
TEST(CmacCtx, SplitsAcrossBursts)
{
    Cipher aes = fetch("AES-128-CBC");
    const Bytes key(16, 0x42);
    for (size_t len : {2047u, 2048u, 2049u, 4096u, 4111u}) {
        Bytes msg(len);
        for (size_t i = 0; i < len; i++)
            msg[i] = static_cast<unsigned char>(i * 7 + 3);
        const Bytes whole = cmac(aes.get(), key, msg);
        ASSERT_EQ(whole.size(), 16u);
        for (size_t piece : {size_t{1}, size_t{16}, size_t{17}, size_t{2048}, size_t{2050}})
            EXPECT_EQ(cmac(aes.get(), key, msg, piece), whole) << len << " / " << piece;
    }
}

TEST(CmacCtx, RestartCopyAndUnkeyedStates)
{
    Cipher aes = fetch("AES-128-CBC");
    const Bytes key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes msg(sp800_38b_msg.begin(), sp800_38b_msg.begin() + 40);
    const Bytes want = unhex("dfa66747de9ae63030ca32611497c827");

    Ctx fresh(CMAC_CTX_new()), other(CMAC_CTX_new());
    // Unkeyed: restart, update (even of nothing), final and copy fail.
    EXPECT_EQ(CMAC_Init(fresh.get(), nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(CMAC_Update(fresh.get(), msg.data(), 0), 0);
    EXPECT_EQ(CMAC_Final(fresh.get(), nullptr, nullptr), 0);
    EXPECT_EQ(CMAC_CTX_copy(other.get(), fresh.get()), 0);
    // Null key and cipher with a length: nothing happens.
    EXPECT_EQ(CMAC_Init(fresh.get(), nullptr, 5, nullptr, nullptr), 1);
    // A cipher alone leaves it unkeyed; an implementation handle is refused.
    ASSERT_EQ(CMAC_Init(fresh.get(), nullptr, 0, aes.get(), nullptr), 1);
    EXPECT_EQ(CMAC_Update(fresh.get(), msg.data(), 0), 0);
    int dummy = 0;
    EXPECT_EQ(CMAC_Init(fresh.get(), key.data(), key.size(), nullptr,
                        reinterpret_cast<ENGINE *>(&dummy)),
              0);
    // A key of the wrong length leaves it unusable until a good keying.
    EXPECT_EQ(CMAC_Init(fresh.get(), key.data(), 15, nullptr, nullptr), 0);
    EXPECT_EQ(CMAC_Update(fresh.get(), msg.data(), 0), 0);
    ERR_clear_error();
    ASSERT_EQ(CMAC_Init(fresh.get(), key.data(), key.size(), nullptr, nullptr), 1);

    // The length alone, without changing the state.
    size_t len = 0;
    ASSERT_EQ(CMAC_Final(fresh.get(), nullptr, &len), 1);
    EXPECT_EQ(len, 16u);
    ASSERT_EQ(CMAC_Update(fresh.get(), msg.data(), 21), 1);
    ASSERT_EQ(CMAC_CTX_copy(other.get(), fresh.get()), 1);
    const Bytes rest(msg.begin() + 21, msg.end());
    EXPECT_EQ(tag(fresh.get(), rest), want);
    EXPECT_EQ(tag(other.get(), rest), want);
    // The chain has moved on: no more data or tags until a restart.
    EXPECT_EQ(CMAC_Update(fresh.get(), msg.data(), 1), 0);
    Bytes again(16);
    EXPECT_EQ(CMAC_Final(fresh.get(), again.data(), &len), 0);
    // Restart under the same key.
    ASSERT_EQ(CMAC_Init(fresh.get(), nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(tag(fresh.get(), msg), want);
    CMAC_CTX_free(nullptr);
}

}  // namespace

namespace {

// The context holds blocks of at most 32 bytes: a cipher with a wider
// block is refused at keying; 32- and 8-byte blocks work, in any split.
TEST(CmacCtx, BlockSizeLimits)
{
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *odd = odd_algorithms_load(libctx);
    ASSERT_NE(odd, nullptr);
    const Bytes key(16, 0x3c);
    Bytes msg(100);
    for (size_t i = 0; i < msg.size(); i++)
        msg[i] = static_cast<unsigned char>(i);
    {
        Cipher wide(EVP_CIPHER_fetch(libctx, "WIDE-BLOCK-CBC", nullptr));
        ASSERT_NE(wide, nullptr);
        ASSERT_EQ(EVP_CIPHER_get_block_size(wide.get()), 33);
        Ctx c(CMAC_CTX_new());
        EXPECT_EQ(CMAC_Init(c.get(), key.data(), key.size(), wide.get(), nullptr), 0);
        EXPECT_EQ(CMAC_Init(c.get(), nullptr, 0, nullptr, nullptr), 0);
        EXPECT_EQ(CMAC_Update(c.get(), msg.data(), msg.size()), 0);
        EXPECT_EQ(CMAC_Final(c.get(), nullptr, nullptr), 0);
    }
    for (const char *name : {"EDGE-BLOCK-CBC", "EIGHT-BLOCK-CBC"}) {
        Cipher cipher(EVP_CIPHER_fetch(libctx, name, nullptr));
        ASSERT_NE(cipher, nullptr) << name;
        const Bytes whole = cmac(cipher.get(), key, msg);
        EXPECT_EQ(whole.size(), (size_t)EVP_CIPHER_get_block_size(cipher.get())) << name;
        EXPECT_EQ(cmac(cipher.get(), key, msg, 3), whole) << name;
        // A complete last block (K1) and a padded one (K2) differ.
        const Bytes aligned(msg.begin(), msg.begin() + 64);
        Bytes padded = aligned;
        padded.pop_back();
        EXPECT_NE(cmac(cipher.get(), key, aligned), cmac(cipher.get(), key, padded)) << name;
    }
    ERR_clear_error();
    TSRN_PROVIDER_unload(odd);
    TSRN_LIB_CTX_free(libctx);
}

}  // namespace
