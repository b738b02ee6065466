// DES and triple DES: FIPS 46-3 / SP 800-20 and SP 800-67 known answers,
// parity and weak keys, the mode routines' partial-block and position
// rules, and libgcrypt on random data.
#include <gtest/gtest.h>

#include "../block_cipher_test_util.h"
#include "crypto/des.h"

using namespace bc_test;

namespace {

// Checks the DES block, key-schedule, CBC, CFB and OFB routines against fixed vectors, libgcrypt
// and a bit-level model written here. The tests build this struct from raw key bytes, use its
// block-by-block ecb for ECB checks, and pass its three schedules straight to the mode routines.
// Those routines keep their chaining state in the caller's iv, and the 64-bit stream modes also in
// num. A test therefore resets iv from iv0 before each independent run and leaves it alone between
// calls that continue one stream.
struct Ede3 {
    DES_KEY_SCHEDULE k1, k2, k3;
    explicit Ede3(const Bytes &key) // 8, 16 or 24 bytes
    {
        tsrn_des_set_key(key.data(), &k1);
        // Shorter keys reuse earlier bytes. With 8 bytes all three offsets are 0; with 16 they are
        // 0, 8 and 0, so K3 equals K1; with 24 they are 0, 8 and 16.
        tsrn_des_set_key(key.data() + (key.size() > 8 ? 8 : 0), &k2);
        tsrn_des_set_key(key.data() + (key.size() > 16 ? 16 : 0), &k3);
    }
    Bytes ecb(const Bytes &in, bool enc) const
    {
        Bytes out(in.size());
        // Only whole blocks are processed. A 12-byte input would give one encrypted block followed
        // by four zero bytes, because out starts zeroed.
        for (size_t i = 0; i + 8 <= in.size(); i += 8)
            tsrn_des_ecb3_encrypt(in.data() + i, out.data() + i, &k1, &k2, &k3, enc);
        return out;
    }
};

TEST(Des, SingleDesKnownAnswers)
{
    // FIPS 46-3 worked example, SP 800-20 variable plaintext, variable key
    // and substitution-table cases; triple DES with one key is single DES.
    const struct {
        const char *key, *pt, *ct;
    } cases[] = {
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
        {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
        {"0101010101010101", "4000000000000000", "dd7f121ca5015619"},
        {"0101010101010101", "0000000000000001", "166b40b44aba4bd6"},
        {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},
        {"4001010101010101", "0000000000000000", "0eec1487dd8c26d5"},
        {"7ca110454a1a6e57", "01a1d6d039776742", "690f5b0d9a26939b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // An 8-byte key makes all three schedules equal, so the middle decryption cancels the
        // first encryption and one DES encryption remains. That lets single DES vectors run
        // through the triple DES entry point.
        const Ede3 k(hex(c.key));
        EXPECT_EQ(c.ct, to_hex(k.ecb(hex(c.pt), true)));
        EXPECT_EQ(c.pt, to_hex(k.ecb(hex(c.ct), false)));
    }
}

TEST(Des, TripleDesKnownAnswer)
{
    // SP 800-67 example, three keys, ECB.
    const Ede3 k(hex("0123456789abcdef23456789abcdef01456789abcdef0123"));
    const Bytes pt = hex("5468652071756663"
                         "6b2062726f776e20"
                         "666f78206a756d70");
    const Bytes ct = k.ecb(pt, true);
    EXPECT_EQ("a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900", to_hex(ct));
    EXPECT_EQ(pt, k.ecb(ct, false));
    // The words interface: encrypt3 and decrypt3 invert each other.
    uint32_t w[2] = {0x01234567, 0x89abcdef};
    tsrn_des_encrypt3(w, &k.k1, &k.k2, &k.k3);
    tsrn_des_decrypt3(w, &k.k1, &k.k2, &k.k3);
    EXPECT_EQ(0x01234567u, w[0]);
    EXPECT_EQ(0x89abcdefu, w[1]);
}

TEST(Des, ParityAndWeakKeys)
{
    // The low bit of each byte is set so that the byte has an odd number of ones: 00 becomes 01
    // and f0, with four ones, becomes f1. 01 and fe are odd already and must stay as they are.
    Bytes p = hex("0001fefff0e1c3a5");
    DES_set_odd_parity(p.data());
    EXPECT_EQ("0101fefef1e0c2a4", to_hex(p));
    // Keys differing only in their parity bits schedule alike.
    DES_KEY_SCHEDULE a, b;
    const Bytes key = hex("0123456789abcdef");
    Bytes flipped = key;
    for (auto &x : flipped)
        x ^= 1;
    tsrn_des_set_key(key.data(), &a);
    tsrn_des_set_key(flipped.data(), &b);
    EXPECT_EQ(0, memcmp(&a, &b, sizeof a));
    // Weak keys are accepted: encryption is its own inverse under them.
    for (const char *weak : {"0101010101010101", "fefefefefefefefe", "e0e0e0e0f1f1f1f1", "1f1f1f1f0e0e0e0e"}) {
        const Ede3 k(hex(weak));
        const Bytes pt = hex("0123456789abcdef");
        // A weak key yields sixteen identical round keys, so running them in reverse order for
        // decryption changes nothing and encrypting twice returns the plaintext.
        EXPECT_EQ(pt, k.ecb(k.ecb(pt, true), true)) << weak;
    }
}

TEST(Des, CbcPartialBlock)
{
    const Bytes key = hex("0123456789abcdeffedcba987654321089abcdef01234567"), iv0 = hex("1234567890abcdef");
    const Ede3 k(key);
    const Bytes msg = hex("000102030405060708090a0b");
    // The output has four bytes more than the two blocks that 12 input bytes produce. Their 0xee
    // filling shows any write past byte 16.
    Bytes iv = iv0, out(20, 0xee);
    tsrn_des_ede3_cbc_encrypt(msg.data(), out.data(), 12, &k.k1, &k.k2, &k.k3, iv.data(), 1);
    Bytes padded = msg;
    padded.resize(16, 0);
    // The short last block is expected to be encrypted as if filled up with zeros, so the
    // reference gets the message extended from 12 to 16 bytes.
    const Bytes want = gcry(GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CBC, key, iv0, padded, true);
    EXPECT_EQ(to_hex(want), to_hex(Bytes(out.begin(), out.begin() + 16)));
    EXPECT_EQ(Bytes(4, 0xee), Bytes(out.begin() + 16, out.end()));
    // After the call iv holds the last ciphertext block, ready for chaining a further call.
    EXPECT_EQ(Bytes(want.begin() + 8, want.end()), iv);

    Bytes back(16, 0xee);
    iv = iv0;
    // The length counts plaintext bytes here. The second ciphertext block is needed whole to
    // recover its four message bytes, but only those four may be written, which the 0xee tail of
    // back confirms.
    tsrn_des_ede3_cbc_encrypt(want.data(), back.data(), 12, &k.k1, &k.k2, &k.k3, iv.data(), 0);
    EXPECT_EQ(msg, Bytes(back.begin(), back.begin() + 12));
    EXPECT_EQ(Bytes(4, 0xee), Bytes(back.begin() + 12, back.end()));
    EXPECT_EQ(Bytes(want.begin() + 8, want.end()), iv);
}

// CFB64 (both directions) and OFB64 split at every byte boundary give the
// one-call result, with the position carried between calls.
TEST(Des, StreamModesSplitAnywhere)
{
    std::mt19937_64 rng(67);
    // 37 bytes are four blocks and five bytes, so the stream ends inside a block and the final
    // position is not zero.
    const Bytes key = random_bytes(rng, 24), iv0 = random_bytes(rng, 8), msg = random_bytes(rng, 37);
    const Ede3 k(key);
    const Bytes cfb = gcry(GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CFB, key, iv0, msg, true);
    const Bytes ofb = gcry(GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_OFB, key, iv0, msg, true);
    enum { CfbEnc, CfbDec, Ofb };
    // Cuts 0 and 37 are included, so one of the two calls then has length zero and must leave the
    // state usable.
    for (size_t cut = 0; cut <= msg.size(); cut++) {
        SCOPED_TRACE(cut);
        for (int mode : {CfbEnc, CfbDec, Ofb}) {
            Bytes iv = iv0, buf = mode == CfbDec ? cfb : msg;
            int num = 0;
            // Both pieces share iv and num. With a cut at 11 the first call stops with num at 3,
            // and the second has to go on from byte 3 of the same keystream block instead of
            // encrypting a new one.
            for (auto [off, len] : {std::pair<size_t, size_t>{0, cut}, {cut, msg.size() - cut}}) {
                unsigned char *p = buf.data() + off;
                if (mode == Ofb)
                    tsrn_des_ede3_ofb64_encrypt(p, p, len, &k.k1, &k.k2, &k.k3, iv.data(), &num);
                else
                    tsrn_des_ede3_cfb64_encrypt(p, p, len, &k.k1, &k.k2, &k.k3, iv.data(), &num, mode == CfbEnc);
            }
            EXPECT_EQ((int)(msg.size() % 8), num);
            EXPECT_EQ(to_hex(mode == CfbEnc ? cfb : mode == Ofb ? ofb : msg), to_hex(buf)) << mode;
        }
    }
}

TEST(Des, OfbLeavesIvWithoutNewBlock)
{
    const Ede3 k(hex("0123456789abcdef23456789abcdef01456789abcdef0123"));
    const Bytes iv0 = hex("0011223344556677");
    Bytes iv = iv0, buf(8);
    int num = 0;
    // A zero-length call needs no keystream, so neither iv nor num may move.
    tsrn_des_ede3_ofb64_encrypt(buf.data(), buf.data(), 0, &k.k1, &k.k2, &k.k3, iv.data(), &num);
    EXPECT_EQ(iv0, iv);
    EXPECT_EQ(0, num);
    // The first byte forces one block encryption, which replaces iv with the keystream block;
    // three of its bytes are used.
    tsrn_des_ede3_ofb64_encrypt(buf.data(), buf.data(), 3, &k.k1, &k.k2, &k.k3, iv.data(), &num);
    const Bytes after_first = iv;
    EXPECT_NE(iv0, iv);
    // Five more bytes use up that block. The position wraps from 8 to 0, but the next block is not
    // computed until another byte needs it, so iv stays the same.
    tsrn_des_ede3_ofb64_encrypt(buf.data(), buf.data(), 5, &k.k1, &k.k2, &k.k3, iv.data(), &num);
    EXPECT_EQ(after_first, iv);
    EXPECT_EQ(0, num);
}

// n-bit CFB as the feedback register is defined, bit by bit.
Bytes cfb_model(const Ede3 &k, int bits, const Bytes &in, Bytes &iv, bool enc)
{
    const size_t n = (bits + 7) / 8;
    std::vector<int> reg(64);
    for (int i = 0; i < 64; i++)
        reg[i] = (iv[i / 8] >> (7 - i % 8)) & 1;
    Bytes out(in.size(), 0);
    for (size_t off = 0; off + n <= in.size(); off += n) {
        Bytes r(8, 0);
        for (int i = 0; i < 64; i++)
            r[i / 8] |= (uint8_t)(reg[i] << (7 - i % 8));
        const Bytes ks = k.ecb(r, true);
        for (size_t i = 0; i < n; i++)
            out[off + i] = in[off + i] ^ ks[i];
        // Feedback is ciphertext in both directions: the bytes just produced when encrypting, the
        // bytes just read when decrypting.
        const Bytes &c = enc ? out : in;
        for (int i = 0; i < bits; i++) {
            // Dropping the front element and appending at the back shifts the register left by one
            // bit, as index 0 is its most significant bit.
            reg.erase(reg.begin());
            reg.push_back((c[off + i / 8] >> (7 - i % 8)) & 1);
        }
        // Ciphertext bits past `bits` are zero-filled, so a shift that is not
        // a multiple of 8 takes nothing more from them.
    }
    iv.assign(8, 0);
    for (int i = 0; i < 64; i++)
        iv[i / 8] |= (uint8_t)(reg[i] << (7 - i % 8));
    return out;
}

TEST(Des, NbitCfb)
{
    std::mt19937_64 rng(20);
    const Bytes key = random_bytes(rng, 24), iv0 = random_bytes(rng, 8);
    const Ede3 k(key);
    // Width 8 over 5 bytes is libgcrypt's CFB8.
    Bytes msg = random_bytes(rng, 5), iv = iv0, out(5);
    tsrn_des_ede3_cfb_encrypt(msg.data(), out.data(), 8, 5, &k.k1, &k.k2, &k.k3, iv.data(), 1);
    EXPECT_EQ(to_hex(gcry(GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CFB8, key, iv0, msg, true)), to_hex(out));
    // Width 16 over 5 bytes: two steps, the last byte untouched.
    out.assign(5, 0xee);
    iv = iv0;
    // A step takes two bytes at this width, so the fifth byte has no full step and must keep its
    // 0xee.
    tsrn_des_ede3_cfb_encrypt(msg.data(), out.data(), 16, 5, &k.k1, &k.k2, &k.k3, iv.data(), 1);
    Bytes miv = iv0;
    const Bytes m = cfb_model(k, 16, msg, miv, true);
    EXPECT_EQ(to_hex(Bytes(m.begin(), m.begin() + 4)), to_hex(Bytes(out.begin(), out.begin() + 4)));
    EXPECT_EQ(0xee, out[4]);
    EXPECT_EQ(miv, iv);
    // Widths 0 and 65 do nothing.
    for (int bad : {0, 65}) {
        iv = iv0;
        out.assign(5, 0xee);
        tsrn_des_ede3_cfb_encrypt(msg.data(), out.data(), bad, 5, &k.k1, &k.k2, &k.k3, iv.data(), 1);
        EXPECT_EQ(iv0, iv);
        EXPECT_EQ(Bytes(5, 0xee), out);
    }
    // Every width against the model, both directions, in place; 1-bit
    // steps carry the data bit in the top bit of each byte.
    for (int bits = 1; bits <= 64; bits++) {
        SCOPED_TRACE(bits);
        const Bytes data = random_bytes(rng, 19);
        // Only whole steps are processed: at width 12 step is 2 and done is 18 of the 19 bytes; at
        // width 64 they are 8 and 16.
        const size_t step = (bits + 7) / 8, done = data.size() / step * step;
        Bytes v1 = iv0, v2 = iv0, buf = data;
        const Bytes want = cfb_model(k, bits, data, v2, true);
        tsrn_des_ede3_cfb_encrypt(buf.data(), buf.data(), bits, buf.size(), &k.k1, &k.k2, &k.k3, v1.data(), 1);
        EXPECT_EQ(to_hex(Bytes(want.begin(), want.begin() + done)), to_hex(Bytes(buf.begin(), buf.begin() + done)));
        EXPECT_EQ(to_hex(Bytes(data.begin() + done, data.end())), to_hex(Bytes(buf.begin() + done, buf.end())));
        EXPECT_EQ(v2, v1);
        v1 = iv0;
        // Only the first done bytes were encrypted, so only they are decrypted; the tail is still
        // plaintext and the whole buffer can be compared. Both directions feed back the same
        // ciphertext, hence the same final iv.
        tsrn_des_ede3_cfb_encrypt(buf.data(), buf.data(), bits, done, &k.k1, &k.k2, &k.k3, v1.data(), 0);
        EXPECT_EQ(to_hex(data), to_hex(buf));
        EXPECT_EQ(v2, v1);
    }
}

TEST(Des, MatchesLibgcrypt)
{
    std::mt19937_64 rng(800);
    for (int i = 0; i < 100; i++) {
        // Two-key triple DES is the three-key form with K3 = K1.
        Bytes key = random_bytes(rng, 24);
        // Odd rounds copy K1 over K3, and even rounds keep three independent keys.
        if (i % 2)
            std::copy(key.begin(), key.begin() + 8, key.begin() + 16);
        const Bytes iv = random_bytes(rng, 8), pt = random_bytes(rng, 8 * (1 + rng() % 10));
        const Ede3 k(key);
        ASSERT_EQ(to_hex(gcry(GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_ECB, key, {}, pt, true)), to_hex(k.ecb(pt, true)));
        ASSERT_EQ(pt, k.ecb(k.ecb(pt, true), false));
        Bytes v = iv, buf = pt;
        tsrn_des_ede3_cbc_encrypt(buf.data(), buf.data(), buf.size(), &k.k1, &k.k2, &k.k3, v.data(), 1);
        ASSERT_EQ(to_hex(gcry(GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CBC, key, iv, pt, true)), to_hex(buf));
        // Encryption moved v on to the last ciphertext block, so it must be set back before the
        // same data is decrypted.
        v = iv;
        tsrn_des_ede3_cbc_encrypt(buf.data(), buf.data(), buf.size(), &k.k1, &k.k2, &k.k3, v.data(), 0);
        ASSERT_EQ(pt, buf);
    }
}

} // namespace
