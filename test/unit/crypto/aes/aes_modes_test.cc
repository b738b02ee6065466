// Partial-block and length contracts of the CBC, ECB and CTR routines.
#include <gtest/gtest.h>

#include <cstring>

#include "aes_test_util.h"

using namespace aes_test;

namespace {

// Checks what the AES mode routines do with lengths that are not multiples of 16, and with a
// 32-bit counter about to wrap. The tests derive expected bytes from the table-driven
// AES_encrypt_block or AES_cbc_crypt under one fixed 128-bit key, then compare output and chaining
// value. Output whose tail matters is pre-filled with 0xee, so a stray write shows. CBC calls
// overwrite the iv they are given, so each run starts from a copy. Routines that need processor
// features run only after the matching tsrn_cap check.
const Bytes kKey = hex("2b7e151628aed2a6abf7158809cf4f3c");

// The key setups and the cbc function in a row must belong together, because the records written
// by setenc and setdec go straight into cbc.
struct CbcRoutine {
    const char *name;
    tsrn_aes_setkey_fn setenc, setdec;
    tsrn_aes_cbc_fn cbc;
    bool (*available)();
};

// Routines that handle a partial final block as a whole zero-padded block.
std::vector<CbcRoutine> padding_cbc()
{
    std::vector<CbcRoutine> v = {{"table", AES_set_encrypt_key, AES_set_decrypt_key, AES_cbc_crypt, always}};
    // Checked at run time, since AES-NI instructions fault on a processor that lacks them.
    if (tsrn_cap_aesni())
        v.push_back({"aesni", aesni_set_encrypt_key, aesni_expand_decrypt_key, aesni_cbc_encrypt, always});
    return v;
}

TEST(AesCbcPartial, EncryptPadsAndDecryptWritesOnlyLength)
{
    for (const auto &r : padding_cbc()) {
        SCOPED_TRACE(r.name);
        AES_KEY ek, dk, ref;
        r.setenc(kKey.data(), 128, &ek);
        r.setdec(kKey.data(), 128, &dk);
        // The expected block comes from AES_encrypt_block, so it needs its own table-driven record
        // whichever routine is being tested.
        AES_set_encrypt_key(kKey.data(), 128, &ref);
        Bytes pt = hex("000102030405060708090a0b0c0d0e0f10111213");
        Bytes iv(16, 0x42), ivc = iv, out(32, 0xee);
        // 20 bytes round up to two blocks, so encryption writes 32 bytes and out has to be that
        // large.
        r.cbc(pt.data(), out.data(), 20, &ek, ivc.data(), 1);
        // Second block: E((4 remaining bytes, 12 zeros) xor first ciphertext block).
        uint8_t b[16] = {0x10, 0x11, 0x12, 0x13};
        for (int i = 0; i < 16; i++)
            b[i] ^= out[i];
        AES_encrypt_block(b, b, &ref);
        EXPECT_EQ(to_hex(b, 16), to_hex(out.data() + 16, 16));
        // The padded block is the last ciphertext block, so it is also the chaining value left in
        // ivc.
        EXPECT_EQ(to_hex(b, 16), to_hex(ivc));

        // Length 0: nothing changes.
        Bytes iv0 = iv, o0(16, 0xee);
        // Both directions share iv0 and o0, so a change made by either call fails the checks
        // below.
        r.cbc(pt.data(), o0.data(), 0, &ek, iv0.data(), 1);
        r.cbc(pt.data(), o0.data(), 0, &dk, iv0.data(), 0);
        EXPECT_EQ(iv, iv0);
        EXPECT_EQ(Bytes(16, 0xee), o0);

        // Decrypting 40 bytes of a 48-byte ciphertext: 40 bytes written, iv
        // is the whole block at offset 32.
        Bytes p48(48), c48(48), d48(48, 0xee);
        for (int i = 0; i < 48; i++)
            p48[i] = (uint8_t)i;
        ivc = iv;
        r.cbc(p48.data(), c48.data(), 48, &ek, ivc.data(), 1);
        ivc = iv;
        // 40 is two whole blocks plus 8 bytes. The third block can only be decrypted from all 16
        // of its ciphertext bytes, so the input must extend to 48 even though the length says 40.
        r.cbc(c48.data(), d48.data(), 40, &dk, ivc.data(), 0);
        EXPECT_EQ(Bytes(p48.begin(), p48.begin() + 40), Bytes(d48.begin(), d48.begin() + 40));
        EXPECT_EQ(Bytes(8, 0xee), Bytes(d48.begin() + 40, d48.end()));
        EXPECT_EQ(Bytes(c48.begin() + 32, c48.end()), ivc);
    }
}

// Routines that only take whole blocks ignore trailing bytes.
TEST(AesWholeBlockRoutines, TrailingBytesIgnored)
{
    Bytes pt(48), iv(16, 7);
    for (int i = 0; i < 48; i++)
        pt[i] = (uint8_t)(3 * i);
    AES_KEY ref;
    AES_set_encrypt_key(kKey.data(), 128, &ref);
    Bytes want(32), ivr = iv;
    // The reference covers 32 bytes because the 40-byte calls below hold 40 / 16 = 2 whole blocks.
    AES_cbc_crypt(pt.data(), want.data(), 32, &ref, ivr.data(), 1);

    if (tsrn_cap_ssse3()) {
        AES_KEY ek;
        vperm_aes_set_encrypt_key(kKey.data(), 128, &ek);
        Bytes out(48, 0xee), ivc = iv;
        // 15 bytes hold no whole block, so neither output nor iv may change. The next call relies
        // on that, as it reuses ivc as the starting iv.
        vperm_aes_cbc_encrypt(pt.data(), out.data(), 15, &ek, ivc.data(), 1);
        EXPECT_EQ(iv, ivc);
        EXPECT_EQ(Bytes(48, 0xee), out);
        vperm_aes_cbc_encrypt(pt.data(), out.data(), 40, &ek, ivc.data(), 1);
        EXPECT_EQ(want, Bytes(out.begin(), out.begin() + 32));
        EXPECT_EQ(Bytes(16, 0xee), Bytes(out.begin() + 32, out.end()));
        EXPECT_EQ(Bytes(want.begin() + 16, want.end()), ivc);
    }
    if (tsrn_cap_aesni()) {
        AES_KEY ek;
        aesni_set_encrypt_key(kKey.data(), 128, &ek);
        Bytes out(48, 0xee);
        aesni_ecb_crypt(pt.data(), out.data(), 15, &ek, 1);
        EXPECT_EQ(Bytes(48, 0xee), out);
        aesni_ecb_crypt(pt.data(), out.data(), 40, &ek, 1);
        uint8_t b[16];
        // ECB blocks do not depend on each other, so the second output block can be checked alone
        // against the encryption of the input at offset 16.
        AES_encrypt_block(pt.data() + 16, b, &ref);
        EXPECT_EQ(to_hex(b, 16), to_hex(out.data() + 16, 16));
        EXPECT_EQ(Bytes(16, 0xee), Bytes(out.begin() + 32, out.end()));
    }
}

TEST(AesBitsliced, CbcLengthsAndEncryptDelegation)
{
    if (!tsrn_cap_ssse3())
        GTEST_SKIP();
    std::mt19937_64 rng(3);
    AES_KEY ek, dk;
    AES_set_encrypt_key(kKey.data(), 128, &ek);
    AES_set_decrypt_key(kKey.data(), 128, &dk);
    // In blocks these are 7, 8, 8 with 8 bytes left over, and 64.
    for (size_t len : {112, 128, 136, 1024}) {
        // Random bytes serve as ciphertext: CBC decryption is defined for any input, and both
        // routines only have to agree.
        Bytes ct = random_bytes(rng, len), iv = random_bytes(rng, 16);
        const size_t whole = len / 16 * 16;
        Bytes want(whole), ivw = iv;
        AES_cbc_crypt(ct.data(), want.data(), whole, &dk, ivw.data(), 0);
        Bytes out(len, 0xee), ivc = iv;
        bitsliced_aes_cbc_encrypt(ct.data(), out.data(), len, &dk, ivc.data(), 0);
        EXPECT_EQ(want, Bytes(out.begin(), out.begin() + whole)) << len;
        // After decryption the chaining value is the last whole ciphertext block; for 136 bytes
        // that is bytes 112 to 127, not the trailing 8.
        EXPECT_EQ(Bytes(ct.begin() + whole - 16, ct.begin() + whole), ivc) << len;
        if (len == 136) {
            EXPECT_EQ(Bytes(8, 0xee), Bytes(out.begin() + 128, out.end()));
        }
    }
    // Encryption is the table-driven routine, zero padding included.
    Bytes pt = random_bytes(rng, 20), iv = random_bytes(rng, 16);
    Bytes a(32), b(32), iva = iv, ivb = iv;
    AES_cbc_crypt(pt.data(), a.data(), 20, &ek, iva.data(), 1);
    bitsliced_aes_cbc_encrypt(pt.data(), b.data(), 20, &ek, ivb.data(), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(iva, ivb);
}

// The 32-bit counter wraps without carrying into byte 11.
TEST(AesCtr32, CounterWrapsWithoutCarry)
{
    // Each key record is stored by value beside its function, so k can be refilled for the next
    // routine without disturbing earlier entries.
    std::vector<std::pair<tsrn_aes_ctr32_fn, AES_KEY>> routines;
    AES_KEY k;
    if (tsrn_cap_aesni()) {
        aesni_set_encrypt_key(kKey.data(), 128, &k);
        routines.push_back({aesni_ctr32_crypt, k});
    }
    if (tsrn_cap_ssse3()) {
        AES_set_encrypt_key(kKey.data(), 128, &k);
        routines.push_back({bitsliced_aes_ctr32_encrypt, k});
    }
    AES_KEY ref;
    AES_set_encrypt_key(kKey.data(), 128, &ref);
    for (auto &[fn, key] : routines) {
        // The counter starts three blocks before the wrap, so even the shortest run of 4 blocks
        // crosses it.
        for (uint64_t blocks : {4, 7, 8, 9, 17}) {
            Bytes iv = hex("00112233445566778899aabbfffffffd");
            // Encrypting zeros leaves the bare keystream in out, which can be compared directly
            // with encrypted counter blocks.
            Bytes zeros(16 * blocks, 0), out(16 * blocks);
            Bytes ivc = iv;
            fn(zeros.data(), out.data(), blocks, &key, ivc.data());
            // The iv is input only; a caller that splits a message has to advance the counter
            // itself.
            EXPECT_EQ(iv, ivc);
            for (uint64_t i = 0; i < blocks; i++) {
                uint8_t c[16];
                std::memcpy(c, iv.data(), 12);
                // Unsigned addition wraps modulo 2^32: i = 2 gives 0xffffffff and i = 3 gives 0.
                // Bytes 0 to 11 are copied from iv, so byte 11 stays 0xbb.
                uint32_t n = 0xfffffffdu + (uint32_t)i;
                c[12] = (uint8_t)(n >> 24);
                c[13] = (uint8_t)(n >> 16);
                c[14] = (uint8_t)(n >> 8);
                c[15] = (uint8_t)n;
                AES_encrypt_block(c, c, &ref);
                ASSERT_EQ(to_hex(c, 16), to_hex(out.data() + 16 * i, 16)) << blocks << " " << i;
            }
        }
    }
}

} // namespace
