// Wycheproof key-wrap and CCM files run through the mode engines over any
// 128-bit block cipher: a cipher is described by a key type that sets up
// its forward and inverse block functions.
//
//   struct K {
//       explicit K(const Bytes &key);      // both directions
//       const void *ek, *dk;               // key schedules
//       static void enc(const unsigned char *, unsigned char *, const void *);
//       static void dec(const unsigned char *, unsigned char *, const void *);
//   };
#pragma once

#include "block_cipher_test_util.h"
#include "modes/mode_engine_test_util.h"

namespace bc_test {

using mode_test::read_wycheproof;

// Valid cases wrap and unwrap exactly; everything else is refused, an
// unwrap of acceptable length leaving only zeros behind and a refused
// length leaving the output untouched.
template <class K> void wycheproof_wrap(const char *path, bool padded)
{
    const auto cases = read_wycheproof(path);
    ASSERT_GE(cases.size(), 150u);
    const auto wrap = padded ? CRYPTO_kwp128_wrap : CRYPTO_kw128_wrap;
    const auto unwrap = padded ? CRYPTO_kwp128_unwrap : CRYPTO_kw128_unwrap;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what());
        const Bytes msg = c.bytes("msg"), ct = c.bytes("ct");
        const K k(c.bytes("key"));
        if (c["result"] == "valid") {
            Bytes out(msg.size() + 16);
            out.resize(wrap(k.ek, nullptr, out.data(), msg.data(), msg.size(), K::enc));
            EXPECT_EQ(to_hex(ct), to_hex(out));
            Bytes back(ct.size());
            EXPECT_EQ(msg.size(), unwrap(k.dk, nullptr, back.data(), ct.data(), ct.size(), K::dec));
            back.resize(msg.size());
            EXPECT_EQ(to_hex(msg), to_hex(back));
            continue;
        }
        if (!ct.empty()) {
            Bytes out(ct.size() >= 8 ? ct.size() - 8 : ct.size(), 0xee);
            EXPECT_EQ(0u, unwrap(k.dk, nullptr, out.data(), ct.data(), ct.size(), K::dec));
            const bool length_ok = ct.size() % 8 == 0 && ct.size() >= (padded ? 16u : 24u);
            EXPECT_EQ(Bytes(out.size(), length_ok ? 0 : 0xee), out);
        }
        if (!msg.empty() && (ct.empty() || (!padded && msg.size() < 16))) {
            Bytes out(msg.size() + 16);
            EXPECT_EQ(0u, wrap(k.ek, nullptr, out.data(), msg.data(), msg.size(), K::enc));
        }
    }
}

// CCM through the provider's adapter operations: tag lengths other than
// 4, 6, ..., 16 and nonces outside 7 to 13 bytes are refused before the
// engine; the rest seal to the listed output when valid and fail to open,
// leaving zeros, when not.
template <class K> void wycheproof_ccm(const char *path)
{
    const auto cases = read_wycheproof(path);
    ASSERT_GE(cases.size(), 150u);
    size_t ran = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what());
        const Bytes iv = c.bytes("iv"), aad = c.bytes("aad"), msg = c.bytes("msg"), ct = c.bytes("ct"),
                    tag = c.bytes("tag");
        const bool valid = c["result"] == "valid";
        const size_t M = tag.size();
        if (iv.size() < 7 || iv.size() > 13 || M < 4 || M > 16 || M % 2 != 0) {
            EXPECT_FALSE(valid);
            continue;
        }
        ran++;
        const K k(c.bytes("key"));
        CCM128_CONTEXT ccm;
        CRYPTO_ccm128_init(&ccm, (unsigned)M, (unsigned)(15 - iv.size()), k.ek, K::enc);
        if (valid) {
            Bytes out(msg.size()), t(M);
            ASSERT_EQ(1, ccm_adapter_set_iv(&ccm, iv.data(), iv.size(), msg.size()));
            if (!aad.empty())
                ccm_adapter_set_aad(&ccm, aad.data(), aad.size());
            ASSERT_EQ(1, ccm_adapter_auth_encrypt(&ccm, nullptr, msg.data(), out.data(), out.size(), t.data(), M));
            EXPECT_EQ(to_hex(ct) + to_hex(tag), to_hex(out) + to_hex(t));
        }
        Bytes out(ct.size(), 0xee);
        ASSERT_EQ(1, ccm_adapter_set_iv(&ccm, iv.data(), iv.size(), ct.size()));
        if (!aad.empty())
            ccm_adapter_set_aad(&ccm, aad.data(), aad.size());
        EXPECT_EQ(valid ? 1 : 0,
                  ccm_adapter_auth_decrypt(&ccm, nullptr, ct.data(), out.data(), out.size(), tag.data(), M));
        EXPECT_EQ(to_hex(valid ? msg : Bytes(ct.size(), 0)), to_hex(out));
    }
    EXPECT_GE(ran, 300u);
}

} // namespace bc_test
