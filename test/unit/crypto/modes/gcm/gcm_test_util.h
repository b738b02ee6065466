// Helpers of the GCM and GHASH tests: AES block and counter-mode functions
// in the mode engine's shapes, the GHASH families with the capability
// settings that select them, and an independent GCM from Nettle.
#pragma once

#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/gcm.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <tessarn/aes.h>

#include "../../aes/aes_test_util.h"
#include "../basic/modes_test_util.h"
#include "cap_override.h"
#include "crypto/aes_platform.h"
#include "crypto/modes.h"
#include "internal/cpucap.h"

namespace gcm_test {

using aes_test::Bytes;
using aes_test::hex;
using aes_test::random_bytes;
using aes_test::to_hex;

// AES in the mode engine's block-function shape, on table-driven records.
constexpr block128_f aes_block = modes_test::aes_enc;

// Counter mode one block at a time (32-bit counter), as a bulk routine.
inline void aes_ctr32(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                      const unsigned char ivec[16])
{
    unsigned char ctr[16], ks[16];
    std::memcpy(ctr, ivec, 16);
    uint32_t c = (uint32_t)ctr[12] << 24 | (uint32_t)ctr[13] << 16 | (uint32_t)ctr[14] << 8 | ctr[15];
    for (size_t i = 0; i < blocks; i++, c++) {
        ctr[12] = (uint8_t)(c >> 24);
        ctr[13] = (uint8_t)(c >> 16);
        ctr[14] = (uint8_t)(c >> 8);
        ctr[15] = (uint8_t)c;
        AES_encrypt_block(ctr, ks, static_cast<const AES_KEY *>(key));
        for (int j = 0; j < 16; j++)
            out[16 * i + j] = in[16 * i + j] ^ ks[j];
    }
}

// The GHASH family a capability setting selects.
struct Family {
    const char *name;
    bool (*runnable)();
    std::function<void(TsrnCapScope &)> force;
    GCM128_FUNCS funcs;
};

inline bool always() { return true; }
inline bool has_clmul() { return tsrn_cap_pclmul() != 0; }
inline bool has_avx() { return has_clmul() && tsrn_cap_avx() && tsrn_cap_movbe(); }

inline std::vector<Family> families()
{
    return {
        {"four_bit", always, [](TsrnCapScope &s) { s.clear(1, 1); },
         {gcm_init_4bit, ghash_blocks_4bit, ghash_mul_4bit}},
        {"clmul", has_clmul, [](TsrnCapScope &s) { s.clear(1, 28); },
         {ghash_init_clmul, ghash_blocks_clmul, ghash_mul_clmul}},
        // MOVBE without XSAVE: the carry-less family without its four-block pass.
        {"clmul_two_block", [] { return has_clmul() && tsrn_cap_movbe() != 0; },
         [](TsrnCapScope &s) { s.clear(1, 28); s.clear(1, 26); },
         {ghash_init_clmul, ghash_blocks_clmul, ghash_mul_clmul}},
        {"avx", has_avx, [](TsrnCapScope &) {}, {ghash_init_avx, ghash_blocks_avx, ghash_mul_avx}},
        // The eight-block pass on 128-bit registers only.
        {"avx_128", has_avx, [](TsrnCapScope &s) { s.clear(3, 10); },
         {ghash_init_avx, ghash_blocks_avx, ghash_mul_avx}},
    };
}

inline std::string family_name(const ::testing::TestParamInfo<Family> &i) { return i.param.name; }

// One AES-GCM message through Nettle (any key size, IV of at least 1 byte).
inline Bytes nettle_gcm(const Bytes &key, const Bytes &iv, const Bytes &aad, const Bytes &msg, bool dec,
                        Bytes *tag)
{
    struct gcm_key gk;
    struct gcm_ctx gc;
    Bytes out(msg.size());
    tag->assign(16, 0);
    auto run = [&](const void *cipher, nettle_cipher_func *f) {
        gcm_set_key(&gk, cipher, f);
        gcm_set_iv(&gc, &gk, iv.size(), iv.data());
        gcm_update(&gc, &gk, aad.size(), aad.data());
        if (dec)
            gcm_decrypt(&gc, &gk, cipher, f, msg.size(), out.data(), msg.data());
        else
            gcm_encrypt(&gc, &gk, cipher, f, msg.size(), out.data(), msg.data());
        gcm_digest(&gc, &gk, cipher, f, 16, tag->data());
    };
    if (key.size() == 16) {
        aes128_ctx c;
        aes128_set_encrypt_key(&c, key.data());
        run(&c, (nettle_cipher_func *)aes128_encrypt);
    } else if (key.size() == 24) {
        aes192_ctx c;
        aes192_set_encrypt_key(&c, key.data());
        run(&c, (nettle_cipher_func *)aes192_encrypt);
    } else {
        aes256_ctx c;
        aes256_set_encrypt_key(&c, key.data());
        run(&c, (nettle_cipher_func *)aes256_encrypt);
    }
    return out;
}

} // namespace gcm_test
