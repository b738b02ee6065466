// The HMAC context: keying and restart rules, digests it refuses, copies,
// and the finished state. Published vectors run through EVP_MAC in the
// provider tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nettle/hmac.h>

#include "cap_override.h"

#include "crypto/hmac_core.h"
#include "odd_algorithms.h"
#include "tessarn/err.h"
#include "tessarn/hmac.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct CtxDel {
    void operator()(HMAC_CTX *c) const { HMAC_CTX_free(c); }
};
struct MdDel {
    void operator()(EVP_MD *m) const { EVP_MD_free(m); }
};
using Ctx = std::unique_ptr<HMAC_CTX, CtxDel>;
using Md = std::unique_ptr<EVP_MD, MdDel>;

class HmacCtx : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(libctx, nullptr);
        deflt = TSRN_PROVIDER_load(libctx, "default");
        odd = odd_algorithms_load(libctx);
        ASSERT_NE(deflt, nullptr);
        ASSERT_NE(odd, nullptr);
    }
    void TearDown() override
    {
        ERR_clear_error();
        TSRN_PROVIDER_unload(odd);
        TSRN_PROVIDER_unload(deflt);
        TSRN_LIB_CTX_free(libctx);
    }
    Md fetch(const char *name) { return Md(EVP_MD_fetch(libctx, name, nullptr)); }

    // Whole MAC of msg on ctx, which must be keyed; empty on failure.
    static Bytes finish(HMAC_CTX *ctx, const Bytes &msg)
    {
        Bytes out(HMAC_size(ctx));
        unsigned int len = 0;
        if (!HMAC_Update(ctx, msg.data(), msg.size()) || !HMAC_Final(ctx, out.data(), &len))
            return {};
        out.resize(len);
        return out;
    }
    Bytes mac(const EVP_MD *md, const Bytes &key, const Bytes &msg)
    {
        Ctx c(HMAC_CTX_new());
        if (!HMAC_Init_ex(c.get(), key.data(), (int)key.size(), md, nullptr))
            return {};
        return finish(c.get(), msg);
    }

    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *deflt = nullptr, *odd = nullptr;
    const Bytes key = Bytes(20, 0x0b), msg = {'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'};
};

// Outputs of 1 to 64 bytes and blocks of at most 144 bytes are accepted;
// the fixed inner-digest buffer would not hold a longer output.
TEST_F(HmacCtx, DigestShapes)
{
    for (const char *refused : {"WIDE-DIGEST", "NO-OUTPUT-DIGEST", "BIG-BLOCK-DIGEST", "SHAKE256"}) {
        Md md = fetch(refused);
        ASSERT_NE(md, nullptr) << refused;
        Ctx c(HMAC_CTX_new());
        EXPECT_EQ(HMAC_Init_ex(c.get(), key.data(), (int)key.size(), md.get(), nullptr), 0)
            << refused;
        // Nothing keyed: a restart fails too.
        EXPECT_EQ(HMAC_Init_ex(c.get(), nullptr, 0, nullptr, nullptr), 0) << refused;
    }
    Md edge = fetch("EDGE-DIGEST");
    EXPECT_EQ(mac(edge.get(), Bytes(200, 1), msg).size(), 64u);
}

TEST_F(HmacCtx, InitRules)
{
    Md sha256 = fetch("SHA2-256"), sha1 = fetch("SHA1");
    Ctx c(HMAC_CTX_new());
    EXPECT_EQ(HMAC_size(c.get()), 0u);
    // Fresh: neither a restart nor update nor final works.
    EXPECT_EQ(HMAC_Init_ex(c.get(), nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(HMAC_Update(c.get(), msg.data(), msg.size()), 0);
    unsigned char out[64];
    EXPECT_EQ(HMAC_Final(c.get(), out, nullptr), 0);
    // Negative key lengths and an implementation handle are refused.
    EXPECT_EQ(HMAC_Init_ex(c.get(), key.data(), -1, sha256.get(), nullptr), 0);
    int dummy = 0;
    EXPECT_EQ(HMAC_Init_ex(c.get(), key.data(), (int)key.size(), sha256.get(),
                           reinterpret_cast<ENGINE *>(&dummy)),
              0);

    ASSERT_EQ(HMAC_Init_ex(c.get(), key.data(), (int)key.size(), sha256.get(), nullptr), 1);
    EXPECT_EQ(HMAC_size(c.get()), 32u);
    const Bytes want = finish(c.get(), msg);
    ASSERT_EQ(want.size(), 32u);
    // Finished: update and final fail until a restart.
    EXPECT_EQ(HMAC_Update(c.get(), msg.data(), msg.size()), 0);
    EXPECT_EQ(HMAC_Final(c.get(), out, nullptr), 0);
    ERR_clear_error();
    // Another digest without a key is refused and the old pads stay.
    EXPECT_EQ(HMAC_Init_ex(c.get(), nullptr, 0, sha1.get(), nullptr), 0);
    ASSERT_EQ(HMAC_Init_ex(c.get(), nullptr, 0, sha256.get(), nullptr), 1);
    EXPECT_EQ(finish(c.get(), msg), want);
    ASSERT_EQ(HMAC_Init_ex(c.get(), nullptr, 0, nullptr, nullptr), 1);
    // Final without a length pointer.
    ASSERT_EQ(HMAC_Update(c.get(), msg.data(), msg.size()), 1);
    ASSERT_EQ(HMAC_Final(c.get(), out, nullptr), 1);
    EXPECT_EQ(Bytes(out, out + 32), want);
    HMAC_CTX_free(nullptr);
}

// A static descriptor runs the default provider's digest; the context
// still reports the descriptor it was given.
TEST_F(HmacCtx, StaticDescriptor)
{
    Md sha256 = fetch("SHA2-256");
    Ctx c(HMAC_CTX_new());
    ASSERT_EQ(HMAC_Init_ex(c.get(), key.data(), (int)key.size(), EVP_sha256(), nullptr), 1);
    EXPECT_EQ(HMAC_CTX_get_md(c.get()), EVP_sha256());
    EXPECT_EQ(HMAC_size(c.get()), 32u);
    const Bytes want = mac(sha256.get(), key, msg);
    ASSERT_EQ(want.size(), 32u);
    EXPECT_EQ(finish(c.get(), msg), want);
    // A long key is hashed with the same digest.
    const Bytes long_key(100, 0x5a);
    ASSERT_EQ(HMAC_Init_ex(c.get(), long_key.data(), (int)long_key.size(), EVP_sha256(), nullptr), 1);
    EXPECT_EQ(finish(c.get(), msg), mac(sha256.get(), long_key, msg));
}

TEST_F(HmacCtx, CopyCarriesTheMessage)
{
    Md sha256 = fetch("SHA2-256"), sha512 = fetch("SHA2-512");
    Ctx src(HMAC_CTX_new()), dst(HMAC_CTX_new());
    ASSERT_EQ(HMAC_Init_ex(dst.get(), key.data(), 5, sha512.get(), nullptr), 1);
    ASSERT_EQ(HMAC_Init_ex(src.get(), key.data(), (int)key.size(), sha256.get(), nullptr), 1);
    ASSERT_EQ(HMAC_Update(src.get(), msg.data(), 3), 1);
    // The copy replaces dst's digest and keys entirely.
    ASSERT_EQ(HMAC_CTX_copy(dst.get(), src.get()), 1);
    EXPECT_EQ(HMAC_size(dst.get()), 32u);
    const Bytes rest(msg.begin() + 3, msg.end());
    const Bytes want = mac(sha256.get(), key, msg);
    EXPECT_EQ(finish(src.get(), rest), want);
    EXPECT_EQ(finish(dst.get(), rest), want);
    // Restarting the copy uses the copied keyed state.
    ASSERT_EQ(HMAC_Init_ex(dst.get(), nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(finish(dst.get(), msg), want);
    // Reset forgets the key.
    ASSERT_EQ(HMAC_CTX_reset(dst.get()), 1);
    EXPECT_EQ(HMAC_size(dst.get()), 0u);
    EXPECT_EQ(HMAC_Init_ex(dst.get(), nullptr, 0, nullptr, nullptr), 0);
}

// Forgetting puts the states back to the digest's start: without the pads
// nothing runs until a new key (which reuses the states); with the pads
// kept only the finished message goes, and a restart gives the same MAC.
TEST_F(HmacCtx, ForgetClearsTheKeyOrOnlyTheMessage)
{
    Md sha256 = fetch("SHA2-256");
    const Bytes want = mac(sha256.get(), key, msg);
    ASSERT_EQ(want.size(), 32u);
    Ctx c(HMAC_CTX_new());
    ASSERT_EQ(HMAC_Init_ex(c.get(), key.data(), (int)key.size(), sha256.get(), nullptr), 1);
    ASSERT_EQ(HMAC_Update(c.get(), msg.data(), 3), 1);
    tsrn_hmac_ctx_forget(c.get(), 1);
    unsigned char out[64];
    EXPECT_EQ(HMAC_Final(c.get(), out, nullptr), 0);
    ASSERT_EQ(HMAC_Init_ex(c.get(), nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(finish(c.get(), msg), want);

    tsrn_hmac_ctx_forget(c.get(), 0);
    EXPECT_EQ(HMAC_Init_ex(c.get(), nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(HMAC_Update(c.get(), msg.data(), msg.size()), 0);
    EXPECT_EQ(HMAC_Final(c.get(), out, nullptr), 0);
    ASSERT_EQ(HMAC_Init_ex(c.get(), key.data(), (int)key.size(), sha256.get(), nullptr), 1);
    EXPECT_EQ(finish(c.get(), msg), want);
    // A copy of a forgotten context stays forgotten.
    tsrn_hmac_ctx_forget(c.get(), 0);
    Ctx d(HMAC_CTX_new());
    ASSERT_EQ(HMAC_CTX_copy(d.get(), c.get()), 1);
    EXPECT_EQ(HMAC_Init_ex(d.get(), nullptr, 0, nullptr, nullptr), 0);
}

// SHA-256 of the default provider runs keying, restart, update and final on
// its states directly: every message length around the padding boundaries,
// in two pieces, under keys shorter than, equal to and longer than a block,
// against Nettle, with the processor's paired and fused SHA routines, the
// vector routine alone and the portable one; a finished message takes no
// more data and no second final.
TEST_F(HmacCtx, Sha256MatchesNettleAcrossLengthsSplitsAndRestarts)
{
    Md sha256 = fetch("SHA2-256");
    Bytes data(200);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 7 + 3);
    for (int path = 0; path < 3; path++)
    for (size_t keylen : {0u, 20u, 64u, 65u, 131u}) {
        // The routines are chosen when the key is set.
        TsrnCapScope scope;
        if (path >= 1)
            scope.clear(2, 29); // no SHA extensions
        if (path == 2)
            scope.clear_all();
        Bytes k(keylen + 1);
        for (size_t i = 0; i < k.size(); i++)
            k[i] = (unsigned char)(i * 13 + keylen);
        Ctx c(HMAC_CTX_new());
        ASSERT_EQ(HMAC_Init_ex(c.get(), k.data(), (int)keylen, sha256.get(), nullptr), 1);
        for (size_t len = 0; len <= data.size(); len++) {
            hmac_sha256_ctx n;
            hmac_sha256_set_key(&n, keylen, k.data());
            hmac_sha256_update(&n, len, data.data());
            Bytes want(32), got(32);
            hmac_sha256_digest(&n, 32, want.data());
            ASSERT_EQ(HMAC_Init_ex(c.get(), nullptr, 0, nullptr, nullptr), 1);
            const size_t a = len / 3;
            unsigned int outl = 0;
            ASSERT_EQ(HMAC_Update(c.get(), data.data(), a), 1);
            ASSERT_EQ(HMAC_Update(c.get(), data.data() + a, len - a), 1);
            ASSERT_EQ(HMAC_Final(c.get(), got.data(), &outl), 1);
            EXPECT_EQ(outl, 32u);
            EXPECT_EQ(got, want) << "path " << path << ", key " << keylen << ", message " << len;
            EXPECT_EQ(HMAC_Update(c.get(), data.data(), 1), 0);
            EXPECT_EQ(HMAC_Final(c.get(), got.data(), &outl), 0);
        }
    }
}

}  // namespace
