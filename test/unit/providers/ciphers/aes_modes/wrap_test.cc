// AES key wrap with and without padding, and the inverse-cipher forms,
// through the EVP calls: RFC 3394 section 4, RFC 5649 section 6 and
// Wycheproof; the length rules, the single update per init, size queries,
// and the output bound of the provider's update (a wrap writes 8 to 15
// bytes more than its input).
#include "modes_test_util.h"

using namespace modes_test;

namespace {

std::string wrap_name(size_t keylen, bool pad, bool inv = false)
{
    return "AES-" + std::to_string(keylen * 8) + "-WRAP" + (pad ? "-PAD" : "") + (inv ? "-INV" : "");
}

// One wrap or unwrap through EVP; ok is false when any call fails.
CipherRun1 wrap(const std::string &name, const Bytes &key, const Bytes &in, int enc, const Bytes &iv = {})
{
    CipherRun1 r;
    CipherPtr c = fetch(name);
    CtxPtr ctx = new_ctx();
    r.out.assign(in.size() + 16, 0);
    int n = 0, f = 0;
    r.ok = EVP_CipherInit_ex(ctx.get(), c.get(), nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc) == 1
           && EVP_CipherUpdate(ctx.get(), r.out.data(), &n, in.data(), (int)in.size()) == 1
           && EVP_CipherFinal_ex(ctx.get(), r.out.data() + n, &f) == 1;
    r.out.resize(r.ok ? (size_t)n : 0);
    return r;
}

TEST(AesWrap, Rfc3394AndRfc5649)
{
    const Bytes kek = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const Bytes data = unhex("00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f");
    auto K = [&](size_t n) { return Bytes(kek.begin(), kek.begin() + n); };
    auto D = [&](size_t n) { return Bytes(data.begin(), data.begin() + n); };
    const struct {
        Bytes key, data;
        bool pad;
        const char *wrapped;
    } cases[] = {
        // RFC 3394 section 4.
        {K(16), D(16), false, "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"},
        {K(24), D(16), false, "96778b25ae6ca435f92b5b97c050aed2468ab8a17ad84e5d"},
        {K(32), D(16), false, "64e8c3f9ce0f5ba263e9777905818a2a93c8191e7d6e8ae7"},
        {K(24), D(24), false, "031d33264e15d33268f24ec260743edce1c6c7ddee725a936ba814915c6762d2"},
        {K(32), D(24), false, "a8f9bc1612c68b3ff6e6f4fbe30e71e4769c8b80a32cb8958cd5d17d6b254da1"},
        {K(32), D(32), false, "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21"},
        // RFC 5649 section 6.
        {unhex("5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8"), unhex("c37b7e6492584340bed12207808941155068f738"),
         true, "138bdeaa9b8fa7fc61f97742e72248ee5ae6ae5360d1ae6a5f54f373fa543b6a"},
        {unhex("5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8"), unhex("466f7250617369"), true,
         "afbeb0f07dfbf5419200f2ccb50bb24f"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wrapped);
        const std::string name = wrap_name(c.key.size(), c.pad);
        const CipherRun1 w = wrap(name, c.key, c.data, 1);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(c.wrapped, hex(w.out));
        const CipherRun1 u = wrap(name, c.key, w.out, 0);
        ASSERT_TRUE(u.ok);
        EXPECT_EQ(hex(c.data), hex(u.out));
    }
}

TEST(AesWrap, Wycheproof)
{
    for (const auto &[file, pad] : {std::pair{"aes_wrap_test.json", false}, std::pair{"aes_kwp_test.json", true}}) {
        const auto cases = wycheproof_cases(file);
        ASSERT_GT(cases.size(), 100u) << file;
        for (const auto &t : cases) {
            SCOPED_TRACE(testing::Message() << file << " tcId " << t["tcId"]);
            const Bytes key = unhex(t["key"]), msg = unhex(t["msg"]), ct = unhex(t["ct"]);
            const std::string name = wrap_name(key.size(), pad);
            const CipherRun1 u = wrap(name, key, ct, 0);
            if (t["result"] == "valid") {
                ASSERT_TRUE(u.ok);
                EXPECT_EQ(hex(msg), hex(u.out));
                const CipherRun1 w = wrap(name, key, msg, 1);
                ASSERT_TRUE(w.ok);
                EXPECT_EQ(hex(ct), hex(w.out));
            } else if (!ct.empty()) {
                // (An empty update does nothing and succeeds, as for every
                // cipher; it is not an unwrap.)
                EXPECT_FALSE(u.ok);
            }
            ERR_clear_error();
        }
    }
}

// The output must hold everything the routine writes: outsize equal to
// the input length used to be accepted for a wrap.
TEST(AesWrap, OutputBound)
{
    const Bytes key(16, 0x42);
    const struct {
        bool pad;
        size_t inl, wrapped;
    } cases[] = {{false, 16, 24}, {false, 40, 48}, {true, 1, 16}, {true, 9, 24}, {true, 20, 32}, {true, 24, 32}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pad << " " << c.inl);
        CipherPtr cipher = fetch(wrap_name(16, c.pad));
        const Bytes data(c.inl, 0x17);
        Bytes out(c.wrapped + 1, 0xee);
        size_t outl = 0;
        CtxPtr ctx = new_ctx();
        ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), cipher.get(), nullptr, key.data(), nullptr));
        Direct d{ctx.get()};
        for (size_t small : {c.inl, c.wrapped - 1}) {
            EXPECT_EQ(0, d.update(out.data(), &outl, small, data.data(), c.inl));
            EXPECT_EQ(PROV_R_OUTPUT_BUFFER_TOO_SMALL, last_reason());
            EXPECT_EQ(Bytes(out.size(), 0xee), out);
        }
        // A size query, then the wrap with exactly enough room.
        ASSERT_EQ(1, d.update(nullptr, &outl, 0, data.data(), c.inl));
        EXPECT_EQ(c.wrapped, outl);
        ASSERT_EQ(1, d.update(out.data(), &outl, c.wrapped, data.data(), c.inl));
        EXPECT_EQ(c.wrapped, outl);
        EXPECT_EQ(0xee, out[c.wrapped]);

        // Unwrapping writes inl - 8 bytes, for KWP too.
        const Bytes wrapped(out.begin(), out.begin() + c.wrapped);
        ASSERT_EQ(1, EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nullptr));
        Bytes back(c.wrapped, 0xee);
        EXPECT_EQ(0, d.update(back.data(), &outl, c.wrapped - 9, wrapped.data(), c.wrapped));
        EXPECT_EQ(PROV_R_OUTPUT_BUFFER_TOO_SMALL, last_reason());
        ASSERT_EQ(1, d.update(back.data(), &outl, c.wrapped - 8, wrapped.data(), c.wrapped));
        EXPECT_EQ(c.inl, outl);
        EXPECT_EQ(hex(data), hex(Bytes(back.begin(), back.begin() + c.inl)));
    }
}

TEST(AesWrap, LengthsAndCalls)
{
    const Bytes key(16, 0x42), data(16, 0x33);
    // Unwrapping 16 bytes reaches the routine, which needs 24; 15 and 20
    // bytes are not whole semiblocks; KW wraps whole semiblocks only.
    const struct {
        bool pad;
        int enc;
        size_t len;
        int reason;
    } refused[] = {
        {false, 0, 16, PROV_R_CIPHER_OPERATION_FAILED}, {false, 0, 15, PROV_R_INVALID_INPUT_LENGTH},
        {false, 0, 20, PROV_R_INVALID_INPUT_LENGTH},    {false, 1, 12, PROV_R_INVALID_INPUT_LENGTH},
        {true, 0, 12, PROV_R_INVALID_INPUT_LENGTH},     {false, 1, 8, PROV_R_CIPHER_OPERATION_FAILED},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(testing::Message() << r.pad << r.enc << " " << r.len);
        EXPECT_FALSE(wrap(wrap_name(16, r.pad), key, Bytes(r.len, 1), r.enc).ok);
        EXPECT_EQ(r.reason, last_reason());
    }

    // One update per init; a new init (without key) arms one more.
    CipherPtr c = fetch("AES-128-WRAP");
    CtxPtr ctx = new_ctx();
    Bytes out(40);
    int n = 0;
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), c.get(), nullptr, key.data(), nullptr));
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data(), &n, data.data(), 16));
    EXPECT_EQ(0, EVP_EncryptUpdate(ctx.get(), out.data(), &n, data.data(), 16));
    EXPECT_EQ(PROV_R_UPDATE_CALL_OUT_OF_ORDER, last_reason());
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, EVP_EncryptUpdate(ctx.get(), out.data(), &n, data.data(), 16));
    // Without a key nothing is wrapped.
    CtxPtr nokey = new_ctx();
    ASSERT_EQ(1, EVP_EncryptInit_ex(nokey.get(), c.get(), nullptr, nullptr, nullptr));
    EXPECT_EQ(0, EVP_EncryptUpdate(nokey.get(), out.data(), &n, data.data(), 16));
    EXPECT_EQ(PROV_R_NO_KEY_SET, last_reason());

    // A tampered wrapped key fails and leaves nothing behind.
    CipherRun1 w = wrap("AES-128-WRAP", key, data, 1);
    ASSERT_TRUE(w.ok);
    w.out[5] ^= 0x10;
    EXPECT_FALSE(wrap("AES-128-WRAP", key, w.out, 0).ok);
    EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, last_reason());

    // An explicit integrity value must be given to both sides.
    const Bytes icv = unhex("0123456789abcdef");
    const CipherRun1 wi = wrap("AES-128-WRAP", key, data, 1, icv);
    ASSERT_TRUE(wi.ok);
    EXPECT_FALSE(wrap("AES-128-WRAP", key, wi.out, 0).ok);
    ERR_clear_error();
    EXPECT_TRUE(wrap("AES-128-WRAP", key, wi.out, 0, icv).ok);
}

// The inverse forms run the AES transforms the other way round: different
// output, own round trip, for every key size, with and without padding.
TEST(AesWrap, InverseForms)
{
    std::mt19937 rng(3394);
    for (size_t keylen : {16, 24, 32})
        for (bool pad : {false, true}) {
            SCOPED_TRACE(wrap_name(keylen, pad, true));
            const Bytes key = random_bytes(rng, keylen), data = random_bytes(rng, pad ? 21 : 24);
            const CipherRun1 fwd = wrap(wrap_name(keylen, pad), key, data, 1);
            const CipherRun1 inv = wrap(wrap_name(keylen, pad, true), key, data, 1);
            ASSERT_TRUE(fwd.ok && inv.ok);
            EXPECT_EQ(fwd.out.size(), inv.out.size());
            EXPECT_NE(hex(fwd.out), hex(inv.out));
            const CipherRun1 back = wrap(wrap_name(keylen, pad, true), key, inv.out, 0);
            ASSERT_TRUE(back.ok);
            EXPECT_EQ(hex(data), hex(back.out));
            EXPECT_FALSE(wrap(wrap_name(keylen, pad), key, inv.out, 0).ok);
            ERR_clear_error();
        }
}

} // namespace
