// Constant-time check of TLS record decryption in the AES-CBC-HMAC-SHA
// ciphers: the ciphertext is marked undefined for the memory checker, so
// the plaintext, its padding length and the MAC position are too, and any
// branch or memory address that depends on them is reported. Valid records,
// bad MACs, bad padding bytes and out-of-range length bytes all run.
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../../../../providers/ciphers/cipher_aes_cbc_hmac_sha.h"
#include "crypto/aes_platform.h"
#include "internal/cpucap.h"

namespace {

using Bytes = std::vector<unsigned char>;

// One AES-CBC-HMAC context driven straight through the hardware method table. The constructor
// fills in the direction, lengths and IV that the table's functions read from the context. Full is
// the SHA-1 or SHA-256 context type, and ctx() and generic() give the two inner views of it that
// those functions take.
template <class Full>
struct Rig {
    Full full{};
    const PROV_CIPHER_HW_AES_HMAC_SHA *hw;
    PROV_AES_HMAC_SHA_CTX &ctx() { return full.base_ctx; }
    PROV_CIPHER_GENERIC_CTX *generic() { return &full.base_ctx.base; }

    Rig(const PROV_CIPHER_HW_AES_HMAC_SHA *h, int enc, const Bytes &key, const Bytes &mac_key, const Bytes &iv)
        : hw(h)
    {
        // The direction goes in before the key setup, because init is passed no direction argument
        // of its own.
        ctx().base.enc = enc;
        ctx().base.ivlen = 16;
        ctx().base.keylen = key.size();
        EXPECT_EQ(hw->base.init(generic(), key.data(), key.size()), 1);
        hw->init_mac_key(&ctx(), mac_key.data(), mac_key.size());
        std::memcpy(ctx().base.iv, iv.data(), 16);
    }
};

// Builds the 13-byte TLS pseudo-header: an 8-byte sequence number (9), the record type, then
// version and length, high byte first. Version 0x0303 with len 316 ends in 03 03 01 3c.
Bytes hdr(unsigned int version, size_t len)
{
    Bytes h = {0, 0, 0, 0, 0, 0, 0, 9, 23, (unsigned char)(version >> 8), (unsigned char)version,
               (unsigned char)(len >> 8), (unsigned char)len};
    return h;
}

template <class Full>
void check(const PROV_CIPHER_HW_AES_HMAC_SHA *hw, size_t key_len, size_t mac_len)
{
    const Bytes key(key_len, 0x3c), mac_key(mac_len, 0x5a), iv(16, 0x11);
    AES_KEY ek, dk;
    // Plain AES key schedules, separate from the cipher under test, so that altered() can open and
    // reseal a record without the MAC code.
    ASSERT_EQ(aesni_set_encrypt_key(key.data(), (int)(8 * key_len), &ek), 0);
    ASSERT_EQ(aesni_expand_decrypt_key(key.data(), (int)(8 * key_len), &dk), 0);
    for (unsigned int version : {0x0301u, 0x0303u}) {
        // From TLS 1.1 (0x0302) on, a CBC record starts with a 16-byte explicit IV.
        const size_t ivlen = version >= 0x0302 ? 16 : 0;
        for (size_t len : {0, 40, 300, 700}) {
            // A valid record from the encrypting side.
            Rig<Full> enc(hw, 1, key, mac_key, iv);
            // When encrypting, the header length counts the explicit IV and payload but not the
            // MAC and padding. set_tls1_aad leaves the growth in tls_aad_pad.
            Bytes aad = hdr(version, ivlen + len);
            ASSERT_EQ(enc.hw->set_tls1_aad(&enc.ctx(), aad.data(), aad.size()), 1);
            Bytes rec(ivlen + len, 0x77);
            rec.resize(ivlen + len + enc.ctx().tls_aad_pad);
            ASSERT_EQ(enc.hw->base.cipher(enc.generic(), rec.data(), rec.data(), rec.size()), 1);

            // Plaintext edits, re-encrypted: MAC byte, padding byte, a
            // length byte beyond the record.
            auto altered = [&](size_t pos, unsigned char v) {
                Bytes plain(rec.size());
                unsigned char c[16];
                // The CBC call advances the IV it is given, so c is reloaded before the second
                // pass.
                std::memcpy(c, iv.data(), 16);
                aesni_cbc_encrypt(rec.data(), plain.data(), rec.size(), &dk, c, 0);
                plain[pos] = v;
                Bytes out(rec.size());
                std::memcpy(c, iv.data(), 16);
                aesni_cbc_encrypt(plain.data(), out.data(), plain.size(), &ek, c, 1);
                return out;
            };
            struct Case {
                const char *what;
                Bytes rec;
                int want;
            };
            // The offsets hit the fourth MAC byte, the padding byte before the length byte, and
            // the length byte itself. With these payload lengths and MAC sizes the padding takes
            // at least 4 bytes, so size - 2 cannot land in the MAC.
            const Case cases[] = {
                {"valid", rec, 1},
                {"bad MAC", altered(ivlen + len + 3, 0), 0},
                {"bad padding", altered(rec.size() - 2, 0xfe), 0},
                {"length byte 255", altered(rec.size() - 1, 0xff), 0},
            };
            for (const Case &cs : cases) {
                SCOPED_TRACE(std::string(cs.what) + " version " + std::to_string(version) + " len " +
                             std::to_string(len));
                Rig<Full> dec(hw, 0, key, mac_key, iv);
                // When decrypting, the header carries the full record length, MAC and padding
                // included.
                Bytes a = hdr(version, cs.rec.size());
                ASSERT_EQ(dec.hw->set_tls1_aad(&dec.ctx(), a.data(), a.size()), 1);
                Bytes buf = cs.rec;
                VALGRIND_MAKE_MEM_UNDEFINED(buf.data(), buf.size());
                int r = dec.hw->base.cipher(dec.generic(), buf.data(), buf.data(), buf.size());
                // The result, the output and the context all derive from undefined bytes. They are
                // marked defined again so that the test's own comparison is not reported as a
                // leak.
                VALGRIND_MAKE_MEM_DEFINED(&r, sizeof(r));
                VALGRIND_MAKE_MEM_DEFINED(buf.data(), buf.size());
                VALGRIND_MAKE_MEM_DEFINED(&dec.full, sizeof(dec.full));
                EXPECT_EQ(r, cs.want);
            }
        }
    }
}

TEST(ConstantTime, RecordDecryptionSha1)
{
    const PROV_CIPHER_HW_AES_HMAC_SHA *hw = tsrn_prov_cipher_hw_aes_cbc_hmac_sha1();
    if (hw == nullptr)
        GTEST_SKIP() << "no AES instructions";
    check<PROV_AES_HMAC_SHA1_CTX>(hw, 16, 20);
}

TEST(ConstantTime, RecordDecryptionSha256)
{
    const PROV_CIPHER_HW_AES_HMAC_SHA *hw = tsrn_prov_cipher_hw_aes_cbc_hmac_sha256();
    if (hw == nullptr)
        GTEST_SKIP() << "no AES instructions";
    check<PROV_AES_HMAC_SHA256_CTX>(hw, 32, 32);
}

} // namespace
