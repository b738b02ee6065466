// CMAC and GMAC through EVP_MAC: Wycheproof, modes and key checks.
#include "mac_test_util.h"
#include "tessarn/proverr.h"

using namespace mactest;

namespace {

// Maps a key length in bytes to a cipher name, so 32 and "GCM" give "AES-256-GCM". The pointer
// leads into one static string that the next call overwrites, so use it before calling again.
const char *aes_name(size_t keylen, const char *mode)
{
    static std::string name;
    name = "AES-" + std::to_string(keylen * 8) + "-" + mode;
    return name.c_str();
}

// Every key size of the file is run; sizes AES does not have must fail.
TEST(ProvCmac, Wycheproof)
{
    const size_t n = for_each_test("wycheproof/aes_cmac_test.json", [](const Json &g,
                                                                          const Json &t) {
        // keySize is in bits: 128 becomes 16 bytes.
        const size_t key_bytes = g.at("keySize").get<size_t>() / 8;
        const bool aes_key = key_bytes == 16 || key_bytes == 24 || key_bytes == 32;
        Params p;
        // A size AES lacks is paired with AES-128, a cipher that exists, so the failure comes from
        // the key. A 40-byte key, for instance, is offered to AES-128-CBC.
        p.utf8(TSRN_MAC_PARAM_CIPHER, aes_name(aes_key ? key_bytes : 16, "CBC"));
        // Pieces of 5 bytes never line up with the 16-byte block early on, so partial blocks have
        // to be carried between updates.
        const Bytes m = mac("CMAC", p, field(t, "key"), field(t, "msg"), 5);
        if (aes_key) {
            expect_tag(m, g, t);
        } else {
            // A failed computation shows up as an empty result; the file must not call such a case
            // valid.
            EXPECT_TRUE(m.empty() && t.at("result") != "valid") << "tcId " << t.at("tcId");
            ERR_clear_error();
        }
    });
    // Guards against a pass in which few or no cases were run.
    EXPECT_GT(n, 200u);
}

TEST(ProvCmac, ModesSizesAndUnkeyed)
{
    MacCtxPtr ctx = new_ctx("CMAC");
    Params ecb;
    ecb.utf8(TSRN_MAC_PARAM_CIPHER, "AES-128-ECB");
    EXPECT_EQ(EVP_MAC_CTX_set_params(ctx.get(), ecb.get()), 0);
    EXPECT_EQ(last_reason(), PROV_R_INVALID_MODE);

    Params cbc;
    cbc.utf8(TSRN_MAC_PARAM_CIPHER, "AES-128-CBC");
    ASSERT_EQ(EVP_MAC_CTX_set_params(ctx.get(), cbc.get()), 1);
    // A cipher but no key: no duplicate, no restart.
    EXPECT_EQ(MacCtxPtr(EVP_MAC_CTX_dup(ctx.get())), nullptr);
    EXPECT_EQ(EVP_MAC_init(ctx.get(), nullptr, 0, nullptr), 0);
    ERR_clear_error();

    // RFC 4493 example 2 (16-byte message).
    const Bytes key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes msg = unhex("6bc1bee22e409f96e93d7e117393172a");
    ASSERT_EQ(EVP_MAC_init(ctx.get(), key.data(), key.size(), nullptr), 1);
    size_t size = 0, block = 0;
    TSRN_PARAM get[] = {TSRN_PARAM_construct_size_t(TSRN_MAC_PARAM_SIZE, &size),
                        TSRN_PARAM_construct_size_t(TSRN_MAC_PARAM_BLOCK_SIZE, &block),
                        TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_MAC_CTX_get_params(ctx.get(), get), 1);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(block, 16u);
    // Stops 7 bytes into the 16-byte block, so the duplicate has to take over buffered input as
    // well as the key.
    ASSERT_EQ(EVP_MAC_update(ctx.get(), msg.data(), 7), 1);
    MacCtxPtr dup(EVP_MAC_CTX_dup(ctx.get()));
    ASSERT_NE(dup, nullptr);
    const Bytes rest(msg.begin() + 7, msg.end());
    EXPECT_EQ(hex(run(ctx.get(), rest)), "070a16b46b4d4144f79bdd9dd04a287c");
    // The source has already been finished here, so a matching tag shows that the duplicate keeps
    // its own state.
    EXPECT_EQ(hex(run(dup.get(), rest)), "070a16b46b4d4144f79bdd9dd04a287c");
    // Restart with the same key; the final checks the output buffer.
    ASSERT_EQ(EVP_MAC_init(ctx.get(), nullptr, 0, nullptr), 1);
    ASSERT_EQ(EVP_MAC_update(ctx.get(), msg.data(), msg.size()), 1);
    Bytes out(16);
    size_t outl = 0;
    // One byte short of the tag. The refusal must leave the computation intact, as the next final
    // finishes it without a new init or update.
    EXPECT_EQ(EVP_MAC_final(ctx.get(), out.data(), &outl, 15), 0);
    ERR_clear_error();
    ASSERT_EQ(EVP_MAC_final(ctx.get(), out.data(), &outl, 16), 1);
    EXPECT_EQ(hex(out), "070a16b46b4d4144f79bdd9dd04a287c");
}

// Computes a tag in a fresh run, with the IV passed beside the cipher name. keylen alone picks the
// cipher and is not checked against key.size(); the result is empty on failure.
Bytes gmac(size_t keylen, const Bytes &key, const Bytes &iv, const Bytes &msg,
           size_t piece = SIZE_MAX)
{
    Params p;
    p.utf8(TSRN_MAC_PARAM_CIPHER, aes_name(keylen, "GCM")).octets(TSRN_MAC_PARAM_IV, iv);
    return mac("GMAC", p, key, msg, piece);
}

TEST(ProvGmac, Wycheproof)
{
    const size_t n = for_each_test("wycheproof/aes_gmac_test.json", [](const Json &g,
                                                                          const Json &t) {
        const Bytes iv = field(t, "iv");
        const Bytes m =
            gmac(g.at("keySize").get<size_t>() / 8, field(t, "key"), iv, field(t, "msg"), 13);
        if (m.empty()) {
            // Only an empty IV may be refused.
            EXPECT_TRUE(iv.empty() && t.at("result") != "valid") << "tcId " << t.at("tcId");
            ERR_clear_error();
        } else {
            // An empty IV that is accepted also lands here and must then give the expected tag.
            expect_tag(m, g, t);
        }
    });
    EXPECT_GT(n, 300u);
}

TEST(ProvGmac, ParametersAndRestart)
{
    const Bytes key(32, 0x11), iv(12, 0x22), msg = str("additional data only");
    // The wrong mode, the wrong key length, a key before any cipher.
    {
        MacCtxPtr ctx = new_ctx("GMAC");
        Params cbc;
        cbc.utf8(TSRN_MAC_PARAM_CIPHER, "AES-256-CBC");
        EXPECT_EQ(EVP_MAC_CTX_set_params(ctx.get(), cbc.get()), 0);
        EXPECT_EQ(last_reason(), PROV_R_INVALID_MODE);
        // The 32-byte key would fit AES-256-CBC, so this failure also shows that the refused
        // cipher was not kept.
        EXPECT_EQ(EVP_MAC_init(ctx.get(), key.data(), key.size(), nullptr), 0);
        EXPECT_EQ(last_reason(), PROV_R_INVALID_KEY_LENGTH);
        Params gcm;
        gcm.utf8(TSRN_MAC_PARAM_CIPHER, "AES-256-GCM");
        // The buffer holds 32 bytes but only 16 are declared, too few for AES-256.
        EXPECT_EQ(EVP_MAC_init(ctx.get(), key.data(), 16, gcm.get()), 0);
        EXPECT_EQ(last_reason(), PROV_R_INVALID_KEY_LENGTH);
        // Fetching works by dotted object identifier as well as by name.
        MacPtr m(EVP_MAC_fetch(nullptr, "1.0.9797.3.4", nullptr));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(EVP_MAC_CTX_get_mac_size(ctx.get()), 16u);
    }
    // The tag over data fed in pieces equals the tag over the whole; an
    // empty update changes nothing.
    MacCtxPtr ctx = new_ctx("GMAC");
    Params p;
    p.utf8(TSRN_MAC_PARAM_CIPHER, "AES-256-GCM").octets(TSRN_MAC_PARAM_IV, iv);
    ASSERT_EQ(EVP_MAC_init(ctx.get(), key.data(), key.size(), p.get()), 1);
    ASSERT_EQ(EVP_MAC_update(ctx.get(), msg.data(), 0), 1);
    const Bytes first = run(ctx.get(), msg);
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(gmac(32, key, iv, msg, 1), first);
    // A GCM IV serves one message: a restart under the same key needs the
    // IV set again.
    ASSERT_EQ(EVP_MAC_init(ctx.get(), nullptr, 0, nullptr), 1);
    // The keyless init itself succeeds; the missing IV is reported only once data arrives.
    EXPECT_EQ(EVP_MAC_update(ctx.get(), msg.data(), msg.size()), 0);
    ERR_clear_error();
    const Bytes iv2(12, 0x33);
    Params again;
    again.octets(TSRN_MAC_PARAM_IV, iv2);
    // Only the IV is given, so key and cipher must carry over from the first init. The fresh
    // computation below confirms both.
    ASSERT_EQ(EVP_MAC_init(ctx.get(), nullptr, 0, again.get()), 1);
    EXPECT_EQ(run(ctx.get(), msg), gmac(32, key, iv2, msg));
    ASSERT_EQ(EVP_MAC_init(ctx.get(), nullptr, 0, again.get()), 1);
    Bytes out(16);
    size_t outl = 0;
    // No data was fed after this restart, so the refusal rests on the 15-byte size alone.
    EXPECT_EQ(EVP_MAC_final(ctx.get(), out.data(), &outl, 15), 0);
    ERR_clear_error();
}

}  // namespace
