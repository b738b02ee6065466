// CBC, CTR, OFB and CFB: the SP 800-38A Appendix F examples, libgcrypt on
// random data split at every boundary, counter carries, a bit-level model
// of the n-bit CFB step, and the refusals.
#include <gcrypt.h>

#include "modes_test_util.h"

using namespace modes_test;

namespace {

const char *kKey = "2b7e151628aed2a6abf7158809cf4f3c";
// Four 16-byte blocks; tests that need less take a prefix.
const char *kPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char *kIv = "000102030405060708090a0b0c0d0e0f";

// Both key schedules of one AES key. Only CBC decryption uses dec; CTR, OFB and CFB run the block
// cipher forwards in both directions, so they take enc even to decrypt.
struct Keys {
    AES_KEY enc, dec;
    explicit Keys(const Bytes &k)
    {
        // The key length is passed in bits: 16 bytes give 128, 32 bytes give 256.
        AES_set_encrypt_key(k.data(), (int)k.size() * 8, &enc);
        AES_set_decrypt_key(k.data(), (int)k.size() * 8, &dec);
    }
};

// Counter mode one block at a time as a bulk routine; it checks that no run
// carries out of the low 32 bits.
void ctr32_checked(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                   const unsigned char ivec[16])
{
    // The bulk caller has to keep back empty runs, as a call with zero blocks fails the test.
    EXPECT_GT(blocks, 0u);
    unsigned char c[16], ks[16];
    std::memcpy(c, ivec, 16);
    // The cast widens the top byte before the shift, so a value of 0x80 or more does not run into
    // the sign bit of an int.
    const uint64_t low = (uint64_t)c[12] << 24 | c[13] << 16 | c[14] << 8 | c[15];
    // The last counter used is low + blocks - 1, so the sum may reach 2^32 but not pass it. With
    // low = 0xffffffff exactly one block is allowed.
    EXPECT_LE(low + blocks, (uint64_t)1 << 32);
    for (size_t i = 0; i < blocks; i++) {
        // Only bytes 12 to 15 change, and only in the local copy. ivec is const, so moving the
        // counter on and carrying into byte 11 is left to the caller.
        const uint32_t v = (uint32_t)(low + i);
        c[12] = (uint8_t)(v >> 24), c[13] = (uint8_t)(v >> 16), c[14] = (uint8_t)(v >> 8), c[15] = (uint8_t)v;
        aes_enc(c, ks, key);
        for (int j = 0; j < 16; j++)
            out[16 * i + j] = in[16 * i + j] ^ ks[j];
    }
}

// The reference: libgcrypt AES in one mode over one message.
Bytes gcry(int mode, const Bytes &key, const Bytes &iv, const Bytes &in, bool dec)
{
    // A static local is initialised once, on the first call, so the library is set up a single
    // time however many tests use it. The version check has to come before other libgcrypt calls.
    static const bool init = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)init;
    gcry_cipher_hd_t h;
    // Any key that is not 16 bytes long is taken as AES-256, so callers pass 16 or 32 bytes.
    const int algo = key.size() == 16 ? GCRY_CIPHER_AES128 : GCRY_CIPHER_AES256;
    EXPECT_EQ(0u, gcry_cipher_open(&h, algo, mode, 0));
    gcry_cipher_setkey(h, key.data(), key.size());
    // libgcrypt takes the starting counter block through its own call, separate from the IV of the
    // chained modes.
    if (mode == GCRY_CIPHER_MODE_CTR)
        gcry_cipher_setctr(h, iv.data(), 16);
    else
        gcry_cipher_setiv(h, iv.data(), 16);
    Bytes out(in.size());
    EXPECT_EQ(0u, dec ? gcry_cipher_decrypt(h, out.data(), out.size(), in.data(), in.size())
                      : gcry_cipher_encrypt(h, out.data(), out.size(), in.data(), in.size()));
    gcry_cipher_close(h);
    return out;
}

// A streaming mode under test: output of one call with the state carried in
// iv, key-stream buffer and position.
struct Stream {
    const char *name;
    int gcry_mode;
    // Tells gcry which direction to run; the run function has its own direction built in.
    bool dec;
    // A message may be cut into several calls if iv, ks and num are handed on untouched from one
    // to the next. num starts at 0 for a new message. The entries without captures convert to this
    // plain function pointer.
    void (*run)(const Keys &k, const uint8_t *in, uint8_t *out, size_t len, uint8_t iv[16], uint8_t ks[16], int *num);
};

// Tests pick entries by index, so the order matters: 0 and 1 are the two CTR routines, 2 is OFB, 3
// and 4 are CFB128 encryption and decryption, 5 and 6 the same for CFB8. A new entry belongs at
// the end.
const Stream kStreams[] = {
    {"ctr", GCRY_CIPHER_MODE_CTR, false,
     [](const Keys &k, const uint8_t *in, uint8_t *out, size_t len, uint8_t iv[16], uint8_t ks[16], int *num) {
         // The CTR functions keep the position as unsigned, the other modes as int, so it is
         // copied in and back out to fit the common signature.
         unsigned n = (unsigned)*num;
         CRYPTO_ctr128_encrypt(in, out, len, &k.enc, iv, ks, &n, aes_enc);
         *num = (int)n;
     }},
    {"ctr_bulk", GCRY_CIPHER_MODE_CTR, false,
     [](const Keys &k, const uint8_t *in, uint8_t *out, size_t len, uint8_t iv[16], uint8_t ks[16], int *num) {
         unsigned n = (unsigned)*num;
         CRYPTO_ctr128_encrypt_bulk(in, out, len, &k.enc, iv, ks, &n, ctr32_checked);
         *num = (int)n;
     }},
    {"ofb", GCRY_CIPHER_MODE_OFB, false,
     [](const Keys &k, const uint8_t *in, uint8_t *out, size_t len, uint8_t iv[16], uint8_t *, int *num) {
         // OFB needs no separate key-stream buffer, as iv itself holds the last cipher output; the
         // ks argument is ignored here and in the CFB entries.
         CRYPTO_ofb128_encrypt(in, out, len, &k.enc, iv, num, aes_enc);
     }},
    {"cfb_enc", GCRY_CIPHER_MODE_CFB, false,
     [](const Keys &k, const uint8_t *in, uint8_t *out, size_t len, uint8_t iv[16], uint8_t *, int *num) {
         CRYPTO_cfb128_encrypt(in, out, len, &k.enc, iv, num, 1, aes_enc);
     }},
    {"cfb_dec", GCRY_CIPHER_MODE_CFB, true,
     [](const Keys &k, const uint8_t *in, uint8_t *out, size_t len, uint8_t iv[16], uint8_t *, int *num) {
         // CFB decryption also encrypts the register to get the key stream, hence k.enc and
         // aes_enc with only the direction flag set to 0.
         CRYPTO_cfb128_encrypt(in, out, len, &k.enc, iv, num, 0, aes_enc);
     }},
    {"cfb8_enc", GCRY_CIPHER_MODE_CFB8, false,
     [](const Keys &k, const uint8_t *in, uint8_t *out, size_t len, uint8_t iv[16], uint8_t *, int *num) {
         CRYPTO_cfb128_8bit_encrypt(in, out, len, &k.enc, iv, num, 1, aes_enc);
     }},
    {"cfb8_dec", GCRY_CIPHER_MODE_CFB8, true,
     [](const Keys &k, const uint8_t *in, uint8_t *out, size_t len, uint8_t iv[16], uint8_t *, int *num) {
         CRYPTO_cfb128_8bit_encrypt(in, out, len, &k.enc, iv, num, 0, aes_enc);
     }},
};

// SP 800-38A F.1 to F.5 (AES-128): CBC, CFB1, CFB8, CFB128, OFB and CTR.
TEST(Modes, Sp800_38aExamples)
{
    const Bytes key = hex(kKey), pt = hex(kPlain), iv = hex(kIv);
    const Keys k(key);
    const std::string cbc = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                            "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
    const std::string cfb = "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
                            "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6";
    const std::string ofb = "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
                            "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e";
    const std::string ctr = "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
                            "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee";
    const std::string cfb8 = "3b79424c9c0dd436bace9e0ed4586a4f32b9";
    // The CTR example starts from its own counter block instead of kIv.
    const Bytes ctr0 = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");

    // CBC, out of place and in place, both directions; the IV ends as the
    // last ciphertext block.
    for (bool in_place : {false, true}) {
        Bytes v = iv, out = pt;
        CRYPTO_cbc128_encrypt(pt.data(), in_place ? out.data() : out.data(), 64, &k.enc, v.data(), aes_enc);
        EXPECT_EQ(cbc, to_hex(out));
        // 64 bytes are 128 hex digits, so the digits from 96 on are the last 16-byte block.
        EXPECT_EQ(cbc.substr(96), to_hex(v));
        Bytes back = in_place ? out : Bytes(64);
        // Encryption has moved v on to the last ciphertext block, so the IV is set again before
        // decrypting.
        v = iv;
        CRYPTO_cbc128_decrypt(out.data(), back.data(), 64, &k.dec, v.data(), aes_dec);
        EXPECT_EQ(pt, back);
        EXPECT_EQ(cbc.substr(96), to_hex(v));
    }

    // ct is a reference to the strings above, which outlive this array. len counts bytes; the CFB8
    // example is 18 bytes long.
    const struct {
        const Stream *s;
        Bytes iv;
        const std::string &ct;
        size_t len;
    } runs[] = {
        {&kStreams[0], ctr0, ctr, 64}, {&kStreams[1], ctr0, ctr, 64}, {&kStreams[2], iv, ofb, 64},
        {&kStreams[3], iv, cfb, 64},   {&kStreams[5], iv, cfb8, 18},
    };
    for (const auto &r : runs) {
        SCOPED_TRACE(r.s->name);
        Bytes v = r.iv, ks(16), out(r.len);
        int num = 0;
        r.s->run(k, pt.data(), out.data(), r.len, v.data(), ks.data(), &num);
        EXPECT_EQ(r.ct, to_hex(out));
    }
    // Decryption of CFB128 and CFB8.
    for (const auto &r : {std::make_pair(&kStreams[4], &cfb), std::make_pair(&kStreams[6], &cfb8)}) {
        SCOPED_TRACE(r.first->name);
        const Bytes ct = hex(*r.second);
        Bytes v = iv, out(ct.size());
        int num = 0;
        // A null key-stream buffer is fine for entries 4 and 6, since their functions ignore it.
        r.first->run(k, ct.data(), out.data(), ct.size(), v.data(), nullptr, &num);
        EXPECT_EQ(Bytes(pt.begin(), pt.begin() + (long)ct.size()), out);
    }

    // CFB1: 16 bits 0110101111000001 give 0110100010110011.
    Bytes v = iv, out(2);
    int num = 0;
    // The length here counts bits, not bytes: 16 bits fill the two bytes of out.
    CRYPTO_cfb128_1bit_encrypt(pt.data(), out.data(), 16, &k.enc, v.data(), &num, 1, aes_enc);
    EXPECT_EQ("68b3", to_hex(out));
    v = iv;
    Bytes back(2);
    CRYPTO_cfb128_1bit_encrypt(out.data(), back.data(), 16, &k.enc, v.data(), &num, 0, aes_enc);
    EXPECT_EQ("6bc1", to_hex(back));
}

// Every split into three pieces gives libgcrypt's output; the position after
// 20 bytes is 4.
TEST(Modes, StreamingSplitsMatchLibgcrypt)
{
    // A fixed seed makes each run use the same data, so a failing split can be repeated.
    std::mt19937_64 rng(0x38a);
    for (const Stream &s : kStreams) {
        SCOPED_TRACE(s.name);
        // 77 bytes are four whole blocks and 13 bytes, so the message ends inside a block.
        const Bytes key = random_bytes(rng, 16), iv = random_bytes(rng, 16), in = random_bytes(rng, 77);
        const Keys k(key);
        const Bytes want = gcry(s.gcry_mode, key, iv, in, s.dec);
        // The first cut a takes each value from 0 to 77, and the second moves on from a in steps
        // of 7. With a = 0 the first piece is empty, with b = a the middle one, and with b = 77
        // the last, so calls of length 0 in mid-stream are covered too.
        for (size_t a = 0; a <= in.size(); a++)
            for (size_t b = a; b <= in.size(); b += 7) {
                Bytes v = iv, ks(16), out(in.size());
                int num = 0;
                s.run(k, in.data(), out.data(), a, v.data(), ks.data(), &num);
                s.run(k, in.data() + a, out.data() + a, b - a, v.data(), ks.data(), &num);
                s.run(k, in.data() + b, out.data() + b, in.size() - b, v.data(), ks.data(), &num);
                ASSERT_EQ(to_hex(want), to_hex(out)) << a << " " << b;
            }
        // In place, and the position.
        Bytes v = iv, ks(16), buf = in;
        int num = 0;
        s.run(k, buf.data(), buf.data(), 20, v.data(), ks.data(), &num);
        // 20 bytes are one block and 4 bytes of the next. CFB8 feeds back single bytes, so the
        // position within a block is not checked for it.
        if (std::string(s.name).find("cfb8") == std::string::npos) {
            EXPECT_EQ(4, num);
        }
        // This call starts inside a block and gives the right output only if the first one left
        // its state correct.
        s.run(k, buf.data() + 20, buf.data() + 20, in.size() - 20, v.data(), ks.data(), &num);
        EXPECT_EQ(want, buf);
    }
}

// CBC in several calls, in place and out of place, against libgcrypt; the
// chaining value carries over.
TEST(Modes, CbcAgainstLibgcrypt)
{
    std::mt19937_64 rng(0xcbc);
    for (size_t blocks : {1, 2, 7, 64}) {
        const Bytes key = random_bytes(rng, 32), iv = random_bytes(rng, 16), pt = random_bytes(rng, 16 * blocks);
        const Keys k(key);
        const Bytes want = gcry(GCRY_CIPHER_MODE_CBC, key, iv, pt, false);
        Bytes v = iv, ct(pt.size());
        // Rounds down to whole blocks: 7 blocks split into 48 and 64 bytes, and 1 block into 0 and
        // 16, so the first call is then empty.
        const size_t half = 16 * (blocks / 2);
        CRYPTO_cbc128_encrypt(pt.data(), ct.data(), half, &k.enc, v.data(), aes_enc);
        CRYPTO_cbc128_encrypt(pt.data() + half, ct.data() + half, pt.size() - half, &k.enc, v.data(), aes_enc);
        EXPECT_EQ(want, ct);
        for (bool in_place : {false, true}) {
            Bytes v2 = iv, out = in_place ? ct : Bytes(ct.size());
            // In place, source and output are one buffer that starts as a copy of the ciphertext.
            // Each ciphertext block is still needed to chain into the next after plaintext has
            // overwritten it.
            const uint8_t *src = in_place ? out.data() : ct.data();
            CRYPTO_cbc128_decrypt(src, out.data(), half, &k.dec, v2.data(), aes_dec);
            CRYPTO_cbc128_decrypt(src + half, out.data() + half, ct.size() - half, &k.dec, v2.data(), aes_dec);
            EXPECT_EQ(pt, out);
            // The expected value is read from ct, which stays intact, because out holds plaintext
            // by now.
            EXPECT_EQ(Bytes(ct.end() - 16, ct.end()), v2);
        }
    }
    // Length 0 leaves the IV alone.
    const Keys k(Bytes(16, 1));
    Bytes v(16, 9), b(16);
    CRYPTO_cbc128_encrypt(b.data(), b.data(), 0, &k.enc, v.data(), aes_enc);
    CRYPTO_cbc128_decrypt(b.data(), b.data(), 0, &k.dec, v.data(), aes_dec);
    EXPECT_EQ(Bytes(16, 9), v);
}

// A partial final CBC block is written as a whole zero-padded block, and
// decrypting it gives back the partial plaintext.
TEST(Modes, CbcPartialFinalBlock)
{
    const Keys k(hex(kKey));
    const Bytes pt = hex(kPlain), iv = hex(kIv);
    // The 0xee filling would show up in the comparison if the 12 bytes after the partial data were
    // left unwritten.
    Bytes v = iv, ct(32, 0xee);
    CRYPTO_cbc128_encrypt(pt.data(), ct.data(), 20, &k.enc, v.data(), aes_enc);
    Bytes padded(pt.begin(), pt.begin() + 20);
    padded.resize(32, 0);
    Bytes v2 = iv, want(32);
    CRYPTO_cbc128_encrypt(padded.data(), want.data(), 32, &k.enc, v2.data(), aes_enc);
    EXPECT_EQ(want, ct);
    // The chaining value must match as well, so a partial block leaves the same state as its
    // padded form.
    EXPECT_EQ(v2, v);
    // Exactly 20 bytes of room: the second ciphertext block is needed whole to recover its 4
    // bytes, but only those 4 may be written.
    Bytes v3 = iv, back(20);
    CRYPTO_cbc128_decrypt(ct.data(), back.data(), 20, &k.dec, v3.data(), aes_dec);
    EXPECT_EQ(Bytes(pt.begin(), pt.begin() + 20), back);
}

// Counter blocks that carry: out of the low 32 bits into byte 11, and from
// all-ones to zero; the bulk routine never sees a carry.
TEST(Modes, CtrCarries)
{
    std::mt19937_64 rng(11);
    const Bytes key = random_bytes(rng, 16);
    const Keys k(key);
    // The first three starts wrap their low 32 bits after one block, the last after two. In the
    // third the carry runs on through bytes 11 and 10 into byte 9.
    for (const char *c0 : {"000000000000000000000000ffffffff", "ffffffffffffffffffffffffffffffff",
                           "00000000000000000000ffffffffffff", "0000000000000000000000fffffffffe"}) {
        // 48 and 40 bytes both take three counter blocks, enough to cross each wrap; 4803 bytes
        // take 301 and run far beyond it.
        for (size_t len : {48, 40, 16 * 300 + 3}) {
            SCOPED_TRACE(testing::Message() << c0 << " " << len);
            const Bytes iv = hex(c0), in = random_bytes(rng, len);
            const Bytes want = gcry(GCRY_CIPHER_MODE_CTR, key, iv, in, false);
            // bulk is the index into kStreams: 0 goes block by block, 1 goes through
            // ctr32_checked, which fails if a run is not cut at the wrap.
            for (int bulk = 0; bulk < 2; bulk++) {
                Bytes v = iv, ks(16), out(len);
                int num = 0;
                kStreams[bulk].run(k, in.data(), out.data(), len, v.data(), ks.data(), &num);
                EXPECT_EQ(to_hex(want), to_hex(out));
                // The counter block has moved on by the blocks used.
                Bytes next = iv;
                // Rounds up, since a partly used block has used its counter too: 40 bytes give 55
                // / 16 = 3.
                for (size_t i = 0; i < (len + 15) / 16; i++)
                    ctr128_increment(next.data());
                EXPECT_EQ(to_hex(next), to_hex(v));
            }
        }
    }
    Bytes c = hex("ffffffffffffffffffffffffffffffff");
    // Adds one to the first 12 bytes only: they wrap to zero while the last four stay as they
    // were.
    ctr96_increment(c.data());
    EXPECT_EQ("000000000000000000000000ffffffff", to_hex(c));
}

// A negative position makes OFB and CFB-128 produce nothing.
TEST(Modes, NegativePositionIsRefused)
{
    const Keys k(Bytes(16, 3));
    // Mode 0 is OFB, 1 is CFB encryption and 2 is CFB decryption; mode == 1 doubles as the
    // direction flag.
    for (int mode = 0; mode < 3; mode++) {
        Bytes iv(16, 1), in(32, 2), out(32, 0xee);
        // Starting from -5 rather than -1 shows that the -1 found afterwards was written by the
        // call.
        int num = -5;
        if (mode == 0)
            CRYPTO_ofb128_encrypt(in.data(), out.data(), 32, &k.enc, iv.data(), &num, aes_enc);
        else
            CRYPTO_cfb128_encrypt(in.data(), out.data(), 32, &k.enc, iv.data(), &num, mode == 1, aes_enc);
        EXPECT_EQ(-1, num);
        EXPECT_EQ(Bytes(32, 0xee), out);
        EXPECT_EQ(Bytes(16, 1), iv);
    }
}

// The n-bit CFB step against a model that keeps the register as a bit
// string (SP 800-38A, 6.3), for every width, both directions; widths outside
// 1 to 128 change nothing.
TEST(Modes, CfbStepOfEveryWidth)
{
    std::mt19937_64 rng(0xcfb);
    const Keys k(random_bytes(rng, 16));
    // Unpacks bits with the highest bit of each byte first, the order CFB shifts them in: 0x6b
    // becomes 0 1 1 0 1 0 1 1.
    auto bits_of = [](const Bytes &b, size_t n) {
        std::vector<int> v(n);
        for (size_t i = 0; i < n; i++)
            v[i] = (b[i / 8] >> (7 - i % 8)) & 1;
        return v;
    };
    for (int n = 1; n <= 128; n++) {
        for (int enc = 0; enc < 2; enc++) {
            SCOPED_TRACE(testing::Message() << n << (enc ? " encrypt" : " decrypt"));
            const Bytes iv = random_bytes(rng, 16), in = random_bytes(rng, 16);
            Bytes o(16);
            // The key stream is the encrypted register; a step of width n uses its first n bits.
            aes_enc(iv.data(), o.data(), &k.enc);
            const auto ob = bits_of(o, 128), ib = bits_of(in, 128);
            std::vector<int> reg = bits_of(iv, 128), outb(n);
            for (int i = 0; i < n; i++) {
                outb[i] = ib[i] ^ ob[i];
                // The ciphertext bit enters the register in both directions: it is the output when
                // encrypting and the input when decrypting.
                reg.push_back(enc ? outb[i] : ib[i]);
            }
            // Dropping the n oldest bits brings the register back to 128. For n = 8, the old bits
            // 8 to 127 are followed by the 8 ciphertext bits.
            reg.erase(reg.begin(), reg.begin() + n);
            Bytes v = iv, out(16, 0);
            cfb_nbit_step(in.data(), out.data(), n, &k.enc, v.data(), enc, aes_enc);
            EXPECT_EQ(reg, bits_of(v, 128));
            const auto got = bits_of(out, 128);
            // Only the first n bits are compared; what the step leaves in the rest of out is not
            // tested here.
            EXPECT_EQ(outb, std::vector<int>(got.begin(), got.begin() + n));
        }
    }
    for (int n : {0, -1, 129}) {
        // 17 bytes, because 129 bits would reach into a seventeenth byte.
        Bytes v(16, 4), in(17, 5), out(17, 6);
        cfb_nbit_step(in.data(), out.data(), n, &k.enc, v.data(), 1, aes_enc);
        EXPECT_EQ(Bytes(16, 4), v);
        EXPECT_EQ(Bytes(17, 6), out);
    }
}

// CFB1 over 3 bits touches only the top three bits of the output byte.
TEST(Modes, Cfb1PartialByte)
{
    const Keys k(hex(kKey));
    const Bytes pt = hex(kPlain);
    Bytes v = hex(kIv), out = {0x15};
    int num = 0;
    // The length is 3 bits. 0x15 is 00010101, so its top three bits are clear and the OR below
    // gives 0x75.
    CRYPTO_cfb128_1bit_encrypt(pt.data(), out.data(), 3, &k.enc, v.data(), &num, 1, aes_enc);
    EXPECT_EQ(0x60 | 0x15, out[0]); // 011 from the full example, low five bits kept
}

} // namespace
