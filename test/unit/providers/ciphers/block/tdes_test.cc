// The triple-DES ciphers and DES3-WRAP through the EVP calls: SP 800-67,
// libgcrypt on random messages, the two-key form, parity, keys that
// collapse to single DES, random keys, parameters, and the RFC 3217 wrap
// checked by an unwrap built on libgcrypt and SHA-1 from Nettle.
#include <nettle/sha1.h>

#include <algorithm>

#include "block_test_util.h"
#include "crypto/des.h"
#include "crypto/evp.h"
#include "tessarn/proverr.h"

using namespace block_test;

namespace {

// Three different 8-byte DES keys with odd parity in every byte, so the check against keys that
// collapse to single DES accepts it. Several tests below share it.
const Bytes kKey3 = hex("0123456789abcdef23456789abcdef01456789abcdef0123");

// The plaintext is three 8-byte blocks and is fed with a piece size of 5, so blocks must be
// assembled across updates. Padding is off, or a fourth block would follow.
TEST(TripleDes, Sp800_67Example)
{
    Fetched f("DES-EDE3-ECB");
    const Bytes pt = hex("5468652071756663" "6b2062726f776e20" "666f78206a756d70");
    const CipherRun enc = crypt(f.c, kKey3, {}, pt, 1, {5}, 0);
    ASSERT_TRUE(enc.ok);
    EXPECT_EQ("a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900", to_hex(enc.out));
    const CipherRun dec = crypt(f.c, kKey3, {}, enc.out, 0, {}, 0);
    ASSERT_TRUE(dec.ok);
    EXPECT_EQ(pt, dec.out);
}

// Every mode, three-key and two-key (libgcrypt takes K1 K2 K1), random
// messages in pieces, both directions.
TEST(TripleDes, MatchesLibgcryptInPieces)
{
    // two_key selects a 16-byte provider key. whole_blocks marks ECB and CBC, which cannot end in
    // a partial block without padding.
    const struct {
        const char *name;
        int mode;
        bool two_key, whole_blocks;
    } cases[] = {
        {"DES-EDE3-ECB", GCRY_CIPHER_MODE_ECB, false, true}, {"DES-EDE3-CBC", GCRY_CIPHER_MODE_CBC, false, true},
        {"DES-EDE3-OFB", GCRY_CIPHER_MODE_OFB, false, false}, {"DES-EDE3-CFB", GCRY_CIPHER_MODE_CFB, false, false},
        {"DES-EDE3-CFB8", GCRY_CIPHER_MODE_CFB8, false, false}, {"DES-EDE-ECB", GCRY_CIPHER_MODE_ECB, true, true},
        {"DES-EDE-CBC", GCRY_CIPHER_MODE_CBC, true, true},    {"DES-EDE-OFB", GCRY_CIPHER_MODE_OFB, true, false},
        {"DES-EDE-CFB", GCRY_CIPHER_MODE_CFB, true, false},
    };
    std::mt19937_64 rng(148);
    // Sizes sit around the 8-byte DES block: 7 stops one byte short and 9 more make 16, while 13
    // ends in the middle of the second block.
    const std::vector<std::vector<size_t>> splits = {{}, {1}, {7, 9}, {13}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fetched f(c.name);
        for (const auto &pieces : splits) {
            Bytes key = random_bytes(rng, c.two_key ? 16 : 24);
            const Bytes iv = c.mode == GCRY_CIPHER_MODE_ECB ? Bytes{} : random_bytes(rng, 8);
            // 48 bytes are six full blocks; the stream modes get 45 to 47, never a multiple of 8,
            // so they end in a partial block.
            const Bytes msg = random_bytes(rng, c.whole_blocks ? 48 : 45 + pieces.size());
            Bytes gkey = key;
            // Extends the reference key only, from K1 K2 to K1 K2 K1, while the provider still
            // gets 16 bytes. The bytes come from key because inserting a vector's own range into
            // itself is not allowed.
            if (c.two_key)
                gkey.insert(gkey.end(), key.begin(), key.begin() + 8);
            const Bytes want = gcry(GCRY_CIPHER_3DES, c.mode, gkey, iv, msg, true);
            const CipherRun enc = crypt(f.c, key, iv, msg, 1, pieces, 0);
            ASSERT_TRUE(enc.ok);
            EXPECT_EQ(to_hex(want), to_hex(enc.out));
            // Works from the reference ciphertext, so decryption is checked independently of the
            // encryption above.
            const CipherRun dec = crypt(f.c, key, iv, want, 0, pieces, 0);
            ASSERT_TRUE(dec.ok);
            EXPECT_EQ(to_hex(msg), to_hex(dec.out));
        }
    }
}

// Parity bits are ignored: a key with even-parity bytes gives the result
// of the same key with corrected parity.
TEST(TripleDes, ParityIgnored)
{
    Fetched f("DES-EDE3-CBC");
    Bytes odd = kKey3, even = kKey3;
    // The function handles one 8-byte DES key, hence three calls for the 24 bytes.
    DES_set_odd_parity(odd.data());
    DES_set_odd_parity(odd.data() + 8);
    DES_set_odd_parity(odd.data() + 16);
    // Flipping the lowest bit, which DES uses as the parity bit, turns each odd-parity byte into
    // an even one (0x01 becomes 0x00) and leaves the 56 effective key bits as they were.
    for (size_t i = 0; i < 24; i++)
        even[i] = odd[i] ^ 1;
    const Bytes iv(8, 3), msg(32, 0x5c);
    const CipherRun a = crypt(f.c, odd, iv, msg, 1, {}, 0), b = crypt(f.c, even, iv, msg, 1, {}, 0);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.out, b.out);
}

// Keys under which EDE is single DES (K1 = K2 or K2 = K3, parity bits
// aside) are refused; K1 = K3 is two-key triple DES and is fine.
TEST(TripleDes, KeysCollapsingToSingleDesRefused)
{
    const Bytes k1 = hex("0123456789abcdef"), k2 = hex("fedcba9876543210"), k3 = hex("89abcdef01234567");
    // Differs from k1 in every byte yet is the same DES key, so a plain byte comparison of the key
    // parts would not notice that K1 equals K2.
    Bytes k1_parity = k1;
    for (auto &b : k1_parity)
        b ^= 1;
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const auto &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // EDE encrypts with K1, decrypts with K2 and encrypts with K3. With K1 = K2 the first two
    // steps cancel and leave K3; with K2 = K3 the last two cancel and leave K1. With K1 = K3
    // nothing cancels.
    const struct {
        const char *name;
        Bytes key;
        bool ok;
    } cases[] = {
        {"DES-EDE3-CBC", cat({k1, k1, k1}), false}, {"DES-EDE3-CBC", cat({k1, k1_parity, k3}), false},
        {"DES-EDE3-CBC", cat({k1, k2, k2}), false}, {"DES-EDE3-CBC", cat({k1, k2, k1}), true},
        {"DES-EDE-ECB", cat({k1, k1}), false},      {"DES-EDE-ECB", cat({k1, k2}), true},
        {"DES3-WRAP", cat({k2, k2, k2}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + to_hex(c.key));
        Fetched f(c.name);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        const Bytes iv(8, 0);
        // Empties the queue so that the reason read below comes from this init.
        ERR_clear_error();
        // The key is checked at init, before any data is processed.
        EXPECT_EQ(c.ok ? 1 : 0, EVP_EncryptInit_ex(ctx, f.c, nullptr, c.key.data(), iv.data()));
        if (!c.ok) {
            EXPECT_EQ(PROV_R_INVALID_KEY, cipher_test::last_reason());
        }
        EVP_CIPHER_CTX_free(ctx);
    }
}

// "randkey" gives odd-parity bytes of the key length; a short buffer
// fails.
TEST(TripleDes, RandomKeys)
{
    for (const auto &[name, len] : {std::pair<const char *, size_t>{"DES-EDE3-CBC", 24}, {"DES-EDE-CBC", 16},
                                    {"DES3-WRAP", 24}}) {
        SCOPED_TRACE(name);
        Fetched f(name);
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        // Sets the cipher without a key or IV, which is enough to ask the context for a random
        // key.
        ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, f.c, nullptr, nullptr, nullptr));
        // Larger than the longest key, so the bytes after len can show a write past the end.
        Bytes key(32, 0);
        TSRN_PARAM p[] = {TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_RANDOM_KEY, key.data(), len),
                          TSRN_PARAM_construct_end()};
        ASSERT_EQ(1, EVP_CIPHER_CTX_get_params(ctx, p));
        EXPECT_EQ(len, p[0].return_size);
        // An odd number of set bits in a byte is odd parity.
        for (size_t i = 0; i < len; i++)
            EXPECT_EQ(1, __builtin_popcount(key[i]) % 2) << i;
        // The remaining 8 or 16 bytes must still hold their initial zeros.
        EXPECT_EQ(Bytes(32 - len, 0), Bytes(key.begin() + len, key.end()));
        // One byte less than the key, 23 or 15, must be refused and not filled with a shortened
        // key. Rebuilding the entry also resets its return size.
        p[0] = TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_RANDOM_KEY, key.data(), len - 1);
        EXPECT_EQ(0, EVP_CIPHER_CTX_get_params(ctx, p));
        EXPECT_EQ(PROV_R_FAILED_TO_GENERATE_KEY, cipher_test::last_reason());
        EVP_CIPHER_CTX_free(ctx);
    }
}

TEST(TripleDes, Parameters)
{
    Fetched f("DES-EDE3-CBC");
    // Both start at -1, which is neither expected answer, so an unanswered parameter is noticed.
    int dec_only = -1, randkey = -1;
    TSRN_PARAM p[] = {TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_DECRYPT_ONLY, &dec_only),
                      TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_HAS_RAND_KEY, &randkey), TSRN_PARAM_construct_end()};
    ASSERT_EQ(1, EVP_CIPHER_get_params(f.c, p));
    EXPECT_EQ(0, dec_only);
    EXPECT_EQ(1, randkey);
    // A repeated key is refused.
    TSRN_PARAM twice[] = {TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_DECRYPT_ONLY, &dec_only),
                          TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_DECRYPT_ONLY, &dec_only),
                          TSRN_PARAM_construct_end()};
    EXPECT_EQ(0, EVP_CIPHER_get_params(f.c, twice));
    ERR_clear_error();
    // The key length cannot be set.
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, f.c, nullptr, nullptr, nullptr));
    size_t keylen = 16;
    TSRN_PARAM set[] = {TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_KEYLEN, &keylen), TSRN_PARAM_construct_end()};
    // The result is ignored on purpose: whether the call refuses or skips the value, what counts
    // is the length read back below. Any error it queues is cleared at the end.
    EVP_CIPHER_CTX_set_params(ctx, set);
    // The same variable backs both arrays, so it is reset to make sure that 24 comes from the
    // context.
    keylen = 0;
    TSRN_PARAM get[] = {TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_KEYLEN, &keylen), TSRN_PARAM_construct_end()};
    ASSERT_EQ(1, EVP_CIPHER_CTX_get_params(ctx, get));
    EXPECT_EQ(24u, keylen);
    EVP_CIPHER_CTX_free(ctx);
    ERR_clear_error();
    // 12 bytes of ECB without padding leave a partial block at final.
    Fetched ecb("DES-EDE3-ECB");
    // 12 bytes are one block of 8 and 4 left over, which only padding could complete.
    EXPECT_FALSE(crypt(ecb.c, kKey3, {}, Bytes(12, 1), 1, {}, 0).ok);
    EXPECT_EQ(PROV_R_WRONG_FINAL_BLOCK_LENGTH, cipher_test::last_reason());
}

// "use-bits" 1 with length 3 processes three bits, the rest of the byte
// untouched; otherwise the length counts bytes. Decryption inverts.
TEST(TripleDes, Cfb1Bits)
{
    Fetched f("DES-EDE3-CFB1");
    const Bytes iv = hex("0011223344556677"), msg = hex("b5e13c");
    // No parameter is given here, so the length counts bytes and all 24 bits are processed; this
    // is the reference for the short run.
    const CipherRun whole = crypt(f.c, kKey3, iv, msg, 1);
    ASSERT_TRUE(whole.ok);
    ASSERT_EQ(3u, whole.out.size());
    EXPECT_EQ(msg, crypt(f.c, kKey3, iv, whole.out, 0).out);
    unsigned int bits = 1;
    const TSRN_PARAM p[] = {TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_USE_BITS, &bits), TSRN_PARAM_construct_end()};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_CipherInit_with_params(ctx, f.c, kKey3.data(), iv.data(), 1, p));
    unsigned char out = 0;
    int outl = 0;
    // The 3 is a number of bits, so a single output byte is enough. The first three bits of 0xb5
    // (101) are encrypted.
    ASSERT_EQ(1, EVP_CipherUpdate(ctx, &out, &outl, msg.data(), 3));
    // CFB1 works from the most significant bit down, so the three bits under 0xe0 must agree with
    // the full run; the other five keep the zeros that out started with.
    EXPECT_EQ(whole.out[0] & 0xe0, out & 0xe0);
    EXPECT_EQ(0, out & 0x1f);
    EVP_CIPHER_CTX_free(ctx);
}

// ---- DES3-WRAP ----

struct WrapRun {
    // Stays 0 with an empty out when init already fails, so a refused key looks like a failed
    // call.
    int ok = 0;
    Bytes out;
};

// Wraps or unwraps in one init and one update; the whole result comes from that update and no
// final call is made. The output is returned even after a failure, so that callers can see what
// was left in the buffer.
WrapRun wrap_call(const Bytes &kek, const Bytes &in, bool enc, bool in_place = false)
{
    Fetched f("DES3-WRAP");
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    WrapRun r;
    if (EVP_CipherInit_ex(ctx, f.c, nullptr, kek.data(), nullptr, enc) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return r;
    }
    // A wrap grows the data by 16 bytes, so that much is added. The 0xee fill makes untouched
    // bytes recognisable: zeros found later were written by the cipher.
    r.out.assign(in.size() + 16, 0xee);
    // In-place calls read from the start of the output buffer, so the input has to be there before
    // the update.
    if (in_place)
        std::copy(in.begin(), in.end(), r.out.begin());
    int outl = 0;
    r.ok = EVP_CipherUpdate(ctx, r.out.data(), &outl, in_place ? r.out.data() : in.data(), (int)in.size());
    // After a failed unwrap, keeps the area where the key would have been: 24 bytes for a 40-byte
    // input. Inputs under 16 bytes give an empty result, since the unsigned subtraction would wrap
    // around.
    r.out.resize(r.ok ? (size_t)outl : in.size() >= 16 ? in.size() - 16 : 0);
    EVP_CIPHER_CTX_free(ctx);
    return r;
}

// RFC 3217 unwrap from libgcrypt's triple-DES CBC and Nettle's SHA-1.
Bytes reference_unwrap(const Bytes &kek, const Bytes &wrapped)
{
    // Peels off the outer CBC layer, which uses this fixed IV. For a 24-byte key, 40 wrapped bytes
    // come out as 40 bytes here.
    const Bytes temp3 = gcry(GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CBC, kek, hex("4adda22c79e82105"), wrapped, false);
    // Reversing the byte order brings the random IV to the front: 8 bytes of IV, then the inner
    // ciphertext, 32 bytes in the same example.
    Bytes temp2(temp3.rbegin(), temp3.rend());
    const Bytes iv(temp2.begin(), temp2.begin() + 8), c1(temp2.begin() + 8, temp2.end());
    const Bytes temp1 = gcry(GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CBC, kek, iv, c1, false);
    // The inner plaintext is the key followed by an 8-byte checksum, so 32 bytes split into 24 and
    // 8.
    const Bytes key(temp1.begin(), temp1.end() - 8);
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_ctx sc;
    sha1_init(&sc);
    sha1_update(&sc, key.size(), key.data());
    sha1_digest(&sc, sizeof digest, digest);
    // The checksum is the first 8 bytes of the key's SHA-1. A mismatch is recorded as a failure,
    // but the key is still returned for the caller to compare.
    EXPECT_EQ(to_hex(Bytes(digest, digest + 8)), to_hex(Bytes(temp1.end() - 8, temp1.end())));
    return key;
}

TEST(TripleDesWrap, WrapsAndUnwraps)
{
    std::mt19937_64 rng(3217);
    const Bytes kek = random_bytes(rng, 24);
    // Lengths are multiples of the 8-byte block, as the wrap adds no padding.
    for (size_t len : {8, 16, 24, 32, 256}) {
        SCOPED_TRACE(len);
        const Bytes key = random_bytes(rng, len);
        // The same key is wrapped twice, once into a separate buffer and once over its own input.
        const WrapRun w1 = wrap_call(kek, key, true), w2 = wrap_call(kek, key, true, true);
        ASSERT_EQ(1, w1.ok);
        ASSERT_EQ(1, w2.ok);
        EXPECT_EQ(len + 16, w1.out.size());
        EXPECT_NE(w1.out, w2.out); // random IVs
        // The random IV rules out a fixed expected ciphertext, so correctness is shown by
        // unwrapping with independent code.
        EXPECT_EQ(to_hex(key), to_hex(reference_unwrap(kek, w1.out)));
        EXPECT_EQ(to_hex(key), to_hex(reference_unwrap(kek, w2.out)));
        for (bool in_place : {false, true}) {
            const WrapRun u = wrap_call(kek, w1.out, false, in_place);
            ASSERT_EQ(1, u.ok);
            EXPECT_EQ(to_hex(key), to_hex(u.out));
        }
    }
}

// Wrong lengths fail; a flipped bit anywhere fails and leaves zeros.
TEST(TripleDesWrap, RefusedInput)
{
    std::mt19937_64 rng(3218);
    const Bytes kek = random_bytes(rng, 24), key = random_bytes(rng, 24);
    // 16 bytes hold just the IV and the checksum, with no key between them.
    EXPECT_EQ(0, wrap_call(kek, Bytes(16, 1), false).ok);
    // 41 is not a multiple of the 8-byte block, nor is the 20 used for wrapping below.
    EXPECT_EQ(0, wrap_call(kek, Bytes(41, 1), false).ok);
    EXPECT_EQ(0, wrap_call(kek, Bytes(20, 1), true).ok);
    ERR_clear_error();
    const WrapRun w = wrap_call(kek, key, true);
    ASSERT_EQ(1, w.ok);
    // 40 bytes are 320 bits, so a step of 5 makes 64 trials. The step is below 8 and shares no
    // factor with it, so every byte is hit and all eight bit positions occur.
    for (size_t bit = 0; bit < w.out.size() * 8; bit += 5) {
        Bytes bad = w.out;
        bad[bit / 8] ^= (uint8_t)(1u << (bit % 8));
        const WrapRun u = wrap_call(kek, bad, false);
        EXPECT_EQ(0, u.ok) << bit;
        // The buffer was filled with 0xee, so zeros prove that the cipher wiped the key area after
        // the failure.
        EXPECT_EQ(Bytes(24, 0), Bytes(u.out.begin(), u.out.begin() + 24)) << bit;
        EXPECT_EQ(PROV_R_CIPHER_OPERATION_FAILED, cipher_test::last_reason());
    }
}

// The provider's own calls: size queries, the output bound of a wrap (the
// 16 extra bytes), no duplicate, and the reported parameters.
TEST(TripleDesWrap, ProviderCalls)
{
    Fetched f("DES3-WRAP");
    const Bytes kek = kKey3, key(24, 0x33);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, f.c, nullptr, kek.data(), nullptr));
    // Takes the provider context and update function directly, so the test can choose the output
    // size argument itself.
    void *algctx = ctx->algctx;
    tsrn_cipher_update_fn *update = f.c->cupdate;
    ASSERT_NE(nullptr, update);
    Bytes out(40, 0xee);
    // Starts nonzero so that the 0 expected after the refusal must have been written.
    size_t outl = 99;
    // One byte short of the 24 + 16 = 40 needed. The call has to fail before it writes, which the
    // 0xee comparison confirms.
    EXPECT_EQ(0, update(algctx, out.data(), &outl, 39, key.data(), 24));
    EXPECT_EQ(0u, outl);
    EXPECT_EQ(PROV_R_OUTPUT_BUFFER_TOO_SMALL, cipher_test::last_reason());
    EXPECT_EQ(Bytes(40, 0xee), out);
    // A null output asks for the size only and reports 40, even with an output size of 0.
    EXPECT_EQ(1, update(algctx, nullptr, &outl, 0, key.data(), 24));
    EXPECT_EQ(40u, outl);
    // Exactly 40 bytes suffice, and the refused call and the size query before it have not spoiled
    // the context.
    EXPECT_EQ(1, update(algctx, out.data(), &outl, 40, key.data(), 24));
    EXPECT_EQ(40u, outl);
    // No duplicate operation.
    EVP_CIPHER_CTX *copy = EVP_CIPHER_CTX_new();
    EXPECT_EQ(0, EVP_CIPHER_CTX_copy(copy, ctx));
    ERR_clear_error();
    EVP_CIPHER_CTX_free(copy);
    EVP_CIPHER_CTX_free(ctx);

    unsigned int mode = 0;
    int custom_iv = -1;
    // The starting values, like the two above, differ from the expected answers; ivlen starts at 9
    // because 0 is the correct result.
    size_t ivlen = 9, blocksize = 0;
    TSRN_PARAM p[] = {TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_MODE, &mode),
                      TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_CUSTOM_IV, &custom_iv),
                      TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_IVLEN, &ivlen),
                      TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_BLOCK_SIZE, &blocksize), TSRN_PARAM_construct_end()};
    ASSERT_EQ(1, EVP_CIPHER_get_params(f.c, p));
    EXPECT_EQ(0x10002u, mode);
    EXPECT_EQ(1, custom_iv);
    EXPECT_EQ(0u, ivlen);
    EXPECT_EQ(8u, blocksize);
}

} // namespace
