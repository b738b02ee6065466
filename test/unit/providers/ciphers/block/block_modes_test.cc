// ARIA, Camellia and SM4 block and stream modes through the EVP calls:
// the standards' examples, Wycheproof CBC with padding, libgcrypt and Botan
// on random messages in pieces, 1-bit CFB counts, and context copies.
#include <functional>

#include "../../../crypto/modes/mode_engine_test_util.h"
#include "block_test_util.h"

using namespace block_test;

namespace {

// Each example is a single 16-byte block. Padding is off (the last argument of crypt is 0), as
// otherwise encryption would add a second block and the output would not equal the published
// ciphertext.
TEST(BlockCipherModes, StandardExamplesThroughEcb)
{
    const struct {
        const char *name, *key, *pt, *ct;
    } cases[] = {
        // RFC 5794 appendix A
        {"ARIA-128-ECB", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "d718fbd6ab644c739da95f3be6451778"},
        {"ARIA-192-ECB", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
         "26449c1805dbe7aa25a468ce263a9e79"},
        {"ARIA-256-ECB", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "f92bd7c79fb72e2f2b8f80c1972d24fc"},
        // RFC 3713 appendix A
        {"CAMELLIA-128-ECB", "0123456789abcdeffedcba9876543210", "0123456789abcdeffedcba9876543210",
         "67673138549669730857065648eabe43"},
        {"CAMELLIA-192-ECB", "0123456789abcdeffedcba98765432100011223344556677",
         "0123456789abcdeffedcba9876543210", "b4993401b3e996f84ee5cee7d79b09b9"},
        {"CAMELLIA-256-ECB", "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
         "0123456789abcdeffedcba9876543210", "9acc237dff16d76c20ef7c919e3a7509"},
        // GB/T 32907 example 1
        {"SM4-ECB", "0123456789abcdeffedcba9876543210", "0123456789abcdeffedcba9876543210",
         "681edf34d206965e86b3e94f536e4246"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fetched f(c.name);
        const CipherRun enc = crypt(f.c, hex(c.key), {}, hex(c.pt), 1, {}, 0);
        ASSERT_TRUE(enc.ok);
        EXPECT_EQ(c.ct, to_hex(enc.out));
        // Decryption starts from the published ciphertext, not from enc.out, so each direction is
        // checked on its own.
        const CipherRun dec = crypt(f.c, hex(c.key), {}, hex(c.ct), 0, {}, 0);
        ASSERT_TRUE(dec.ok);
        EXPECT_EQ(c.pt, to_hex(dec.out));
    }
}

using Reference = std::function<Bytes(const Bytes &key, const Bytes &iv, const Bytes &in, bool enc)>;

// The lambda copies algo and mode because it is stored in the case table and called long after
// this function has returned.
Reference by_gcry(int algo, int mode)
{
    return [=](const Bytes &k, const Bytes &iv, const Bytes &in, bool enc) { return gcry(algo, mode, k, iv, in, enc); };
}

// The key size in the Botan name comes from the key at call time, so one mode string serves all
// three sizes: a 24-byte key with "CBC/NoPadding" gives "ARIA-192/CBC/NoPadding".
Reference by_botan(const std::string &mode)
{
    return [=](const Bytes &k, const Bytes &iv, const Bytes &in, bool enc) {
        return botan("ARIA-" + std::to_string(k.size() * 8) + "/" + mode, k, iv, in, enc);
    };
}

// Every mode of the three families, random messages in pieces that
// straddle block boundaries, both directions, against an independent
// library.
TEST(BlockCipherModes, MatchReferencesInPieces)
{
    // keylen and ivlen size the random inputs, with ivlen 0 for ECB. whole_blocks marks the modes
    // that cannot end in a partial block when padding is off.
    struct Case {
        std::string name;
        size_t keylen, ivlen;
        bool whole_blocks;
        Reference ref;
    };
    std::vector<Case> cases;
    const int camellia_algos[] = {GCRY_CIPHER_CAMELLIA128, GCRY_CIPHER_CAMELLIA192, GCRY_CIPHER_CAMELLIA256};
    for (int i = 0; i < 3; i++) {
        // Gives 16, 24 and 32 bytes, hence 128, 192 and 256 in the names. The order must stay that
        // of camellia_algos, which is indexed by the same i.
        const size_t kl = 16 + 8 * i;
        const std::string bits = std::to_string(kl * 8);
        const int a = camellia_algos[i];
        cases.push_back({"CAMELLIA-" + bits + "-ECB", kl, 0, true, by_gcry(a, GCRY_CIPHER_MODE_ECB)});
        cases.push_back({"CAMELLIA-" + bits + "-CBC", kl, 16, true, by_gcry(a, GCRY_CIPHER_MODE_CBC)});
        cases.push_back({"CAMELLIA-" + bits + "-OFB", kl, 16, false, by_gcry(a, GCRY_CIPHER_MODE_OFB)});
        cases.push_back({"CAMELLIA-" + bits + "-CFB", kl, 16, false, by_gcry(a, GCRY_CIPHER_MODE_CFB)});
        cases.push_back({"CAMELLIA-" + bits + "-CFB8", kl, 16, false, by_gcry(a, GCRY_CIPHER_MODE_CFB8)});
        cases.push_back({"CAMELLIA-" + bits + "-CTR", kl, 16, false, by_gcry(a, GCRY_CIPHER_MODE_CTR)});
        // The suffix "/ECB" is special to botan(), which then drives the bare block cipher; the
        // other ARIA strings name Botan cipher modes.
        cases.push_back({"ARIA-" + bits + "-ECB", kl, 0, true, by_botan("ECB")});
        cases.push_back({"ARIA-" + bits + "-CBC", kl, 16, true, by_botan("CBC/NoPadding")});
        cases.push_back({"ARIA-" + bits + "-OFB", kl, 16, false, by_botan("OFB")});
        cases.push_back({"ARIA-" + bits + "-CFB", kl, 16, false, by_botan("CFB")});
        cases.push_back({"ARIA-" + bits + "-CFB8", kl, 16, false, by_botan("CFB(8)")});
        cases.push_back({"ARIA-" + bits + "-CTR", kl, 16, false, by_botan("CTR")});
    }
    const int s = GCRY_CIPHER_SM4;
    cases.push_back({"SM4-ECB", 16, 0, true, by_gcry(s, GCRY_CIPHER_MODE_ECB)});
    cases.push_back({"SM4-CBC", 16, 16, true, by_gcry(s, GCRY_CIPHER_MODE_CBC)});
    cases.push_back({"SM4-OFB", 16, 16, false, by_gcry(s, GCRY_CIPHER_MODE_OFB)});
    cases.push_back({"SM4-CFB", 16, 16, false, by_gcry(s, GCRY_CIPHER_MODE_CFB)});
    cases.push_back({"SM4-CTR", 16, 16, false, by_gcry(s, GCRY_CIPHER_MODE_CTR)});

    // The fixed seed repeats the same engine sequence on every run, so a mismatch can be
    // reproduced.
    std::mt19937_64 rng(145);
    // Sizes are chosen around the 16-byte block: 15 stops one byte short and the next 17 bring the
    // total to 32, while 33 leaves one byte over and 31 more make 64.
    const std::vector<std::vector<size_t>> splits = {{}, {1}, {15, 17}, {33, 31}, {16, 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fetched f(c.name);
        for (const auto &pieces : splits) {
            const Bytes key = random_bytes(rng, c.keylen), iv = random_bytes(rng, c.ivlen);
            // 80 bytes are five full blocks, as ECB and CBC need without padding. The stream modes
            // get 77 to 79 bytes depending on the split, never a multiple of 16, so their last
            // block is partial.
            const Bytes msg = random_bytes(rng, c.whole_blocks ? 80 : 77 + pieces.size());
            // The reference sees the message whole while the provider gets it in pieces, so a
            // state error between updates shows up as a difference.
            const Bytes want = c.ref(key, iv, msg, true);
            const CipherRun enc = crypt(f.c, key, iv, msg, 1, pieces, 0);
            ASSERT_TRUE(enc.ok);
            EXPECT_EQ(to_hex(want), to_hex(enc.out));
            // Decrypts the reference ciphertext, so an encryption error that decryption happens to
            // undo cannot hide.
            const CipherRun dec = crypt(f.c, key, iv, want, 0, pieces, 0);
            ASSERT_TRUE(dec.ok);
            EXPECT_EQ(to_hex(msg), to_hex(dec.out));
        }
    }
}

// Valid cases encrypt and decrypt exactly (PKCS#7 padding through the
// framework); the invalid ones carry bad padding and fail to decrypt.
TEST(BlockCipherModes, WycheproofCbcPkcs5)
{
    for (const char *family : {"ARIA", "CAMELLIA"}) {
        const std::string file = std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") +
                                 (family[0] == 'A' ? "aria" : "camellia") + "_cbc_pkcs5_test.json";
        const auto cases = mode_test::read_wycheproof(file.c_str());
        // Guards against a short or empty vector list, with which the loop would pass without
        // testing much.
        ASSERT_GE(cases.size(), 200u);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(family) + " " + c.what());
            const Bytes key = c.bytes("key"), iv = c.bytes("iv"), msg = c.bytes("msg"), ct = c.bytes("ct");
            // The vectors mix key sizes, so the cipher is chosen per case from the key length: 32
            // bytes select the 256-bit cipher.
            Fetched f(std::string(family) + "-" + std::to_string(key.size() * 8) + "-CBC");
            // Decryption runs for valid and invalid cases alike and is judged below. No padding
            // argument is given, so the default applies, and 7-byte pieces do not line up with
            // 16-byte blocks.
            const CipherRun dec = crypt(f.c, key, iv, ct, 0, {7});
            if (c["result"] == "valid") {
                const CipherRun enc = crypt(f.c, key, iv, msg, 1, {7});
                ASSERT_TRUE(enc.ok);
                EXPECT_EQ(to_hex(ct), to_hex(enc.out));
                ASSERT_TRUE(dec.ok);
                EXPECT_EQ(to_hex(msg), to_hex(dec.out));
            } else {
                // Only the failure is checked; bytes released before the padding was examined are
                // not compared.
                EXPECT_FALSE(dec.ok);
            }
            // A refused decryption can leave errors queued, which must not carry over into the
            // next vector.
            ERR_clear_error();
        }
    }
}

// With "use-bits" the length counts bits: a 3-bit run gives the first 3
// bits of the run over the whole byte, and leaves the other bits alone.
TEST(BlockCipherModes, Cfb1CountsBits)
{
    for (const char *name : {"CAMELLIA-128-CFB1", "ARIA-128-CFB1"}) {
        SCOPED_TRACE(name);
        Fetched f(name);
        const Bytes key(16, 0x42), iv(16, 0x24), in = {0xb5};
        // Without the parameter the length counts bytes, so this run covers all 8 bits of 0xb5 and
        // serves as the reference for the 3-bit run.
        const CipherRun whole = crypt(f.c, key, iv, in, 1);
        ASSERT_TRUE(whole.ok);
        // The parameter array holds the address of this variable, so it must stay alive until the
        // init call has read it.
        unsigned int bits = 1;
        const TSRN_PARAM p[] = {TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_USE_BITS, &bits),
                                TSRN_PARAM_construct_end()};
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        ASSERT_EQ(1, EVP_CipherInit_with_params(ctx, f.c, key.data(), iv.data(), 1, p));
        unsigned char out = 0x00;
        int outl = 0;
        // The 3 is a number of bits: of 0xb5, binary 10110101, only the leading 101 is processed.
        ASSERT_EQ(1, EVP_CipherUpdate(ctx, &out, &outl, in.data(), 3));
        // CFB output bits depend on earlier bits only, so the short run must equal the start of
        // the full one. Mask 0xe0 selects the three most significant bits, which are processed
        // first.
        EXPECT_EQ(whole.out[0] & 0xe0, out & 0xe0);
        // out began as zero, so any bit set among the lower five would have been written beyond
        // the requested length.
        EXPECT_EQ(0, out & 0x1f);
        EVP_CIPHER_CTX_free(ctx);
    }
}

// A copy of a keyed context continues the chain on its own.
TEST(BlockCipherModes, CopiedContextContinuesIndependently)
{
    Fetched f("CAMELLIA-192-CBC");
    std::mt19937_64 rng(146);
    const Bytes key = random_bytes(rng, 24), iv = random_bytes(rng, 16), msg = random_bytes(rng, 64);
    EVP_CIPHER_CTX *a = EVP_CIPHER_CTX_new(), *b = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_EncryptInit_ex(a, f.c, nullptr, key.data(), iv.data()));
    Bytes out(64);
    int n = 0;
    // Stops after two of the four blocks, so the context now holds the second ciphertext block as
    // chaining value and no longer the IV.
    ASSERT_EQ(1, EVP_EncryptUpdate(a, out.data(), &n, msg.data(), 32));
    // The copy is taken in mid-message; it has to carry both the key schedule and the current
    // chaining value.
    ASSERT_EQ(1, EVP_CIPHER_CTX_copy(b, a));
    Bytes junk(32);
    ASSERT_EQ(1, EVP_EncryptUpdate(a, junk.data(), &n, junk.data(), 32)); // moves a's chain only
    // If the two contexts shared their chain, the extra update on a would have changed it and
    // these last 32 bytes would differ from the reference. There is no final call, so no padding
    // block is added to the 64 bytes.
    ASSERT_EQ(1, EVP_EncryptUpdate(b, out.data() + 32, &n, msg.data() + 32, 32));
    EXPECT_EQ(to_hex(gcry(GCRY_CIPHER_CAMELLIA192, GCRY_CIPHER_MODE_CBC, key, iv, msg, true)), to_hex(out));
    EVP_CIPHER_CTX_free(a);
    EVP_CIPHER_CTX_free(b);
}

} // namespace

namespace {

// CBC with ciphertext stealing, variant CS3, is libgcrypt's CBC-CTS; the
// output is as long as the input; only the CTS ciphers report "cts".
TEST(BlockCipherModes, CamelliaCbcCts)
{
    std::mt19937_64 rng(3962);
    char cs3[] = "CS3";
    const TSRN_PARAM p[] = {TSRN_PARAM_construct_utf8_string(TSRN_CIPHER_PARAM_CTS_MODE, cs3, 0),
                            TSRN_PARAM_construct_end()};
    const int algos[] = {GCRY_CIPHER_CAMELLIA128, GCRY_CIPHER_CAMELLIA192, GCRY_CIPHER_CAMELLIA256};
    for (int i = 0; i < 3; i++) {
        const std::string name = "CAMELLIA-" + std::to_string(128 + 64 * i) + "-CBC-CTS";
        SCOPED_TRACE(name);
        Fetched f(name);
        // Lengths start just above one block. 32 and 64 are whole blocks, where CS3 still swaps
        // the last two; 17, 31, 33 and 70 leave 1, 15, 1 and 6 bytes to steal for.
        for (size_t len : {17, 31, 32, 33, 64, 70}) {
            const Bytes key = random_bytes(rng, 16 + 8 * i), iv = random_bytes(rng, 16), msg = random_bytes(rng, len);
            const CipherRun enc = crypt(f.c, key, iv, msg, 1, {}, -1, p);
            ASSERT_TRUE(enc.ok) << len;
            gcry_cipher_hd_t h = nullptr;
            // The stealing is a flag on libgcrypt's ordinary CBC mode, not a mode of its own,
            // which is why the shared gcry() helper is not used here.
            ASSERT_EQ(0u, gcry_cipher_open(&h, algos[i], GCRY_CIPHER_MODE_CBC, GCRY_CIPHER_CBC_CTS));
            gcry_cipher_setkey(h, key.data(), key.size());
            gcry_cipher_setiv(h, iv.data(), iv.size());
            // Sized to the input without rounding up, since stealing adds no bytes.
            Bytes want(len);
            ASSERT_EQ(0u, gcry_cipher_encrypt(h, want.data(), len, msg.data(), len));
            gcry_cipher_close(h);
            EXPECT_EQ(to_hex(want), to_hex(enc.out)) << len;
            // The variant is passed again for decryption, because the order of the last two blocks
            // depends on it.
            const CipherRun dec = crypt(f.c, key, iv, enc.out, 0, {}, -1, p);
            ASSERT_TRUE(dec.ok);
            EXPECT_EQ(to_hex(msg), to_hex(dec.out));
        }
    }
    for (const auto &[name, cts] : {std::pair<const char *, int>{"CAMELLIA-256-CBC-CTS", 1}, {"CAMELLIA-256-CBC", 0}}) {
        Fetched f(name);
        // Starts at -1, which neither row expects, so a parameter left unanswered fails the
        // comparison.
        int v = -1;
        TSRN_PARAM q[] = {TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_CTS, &v), TSRN_PARAM_construct_end()};
        ASSERT_EQ(1, EVP_CIPHER_get_params(f.c, q));
        EXPECT_EQ(cts, v) << name;
    }
}

} // namespace
