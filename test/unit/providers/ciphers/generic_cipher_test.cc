// The generic cipher framework through AES: padding and the held-back
// block, final-block errors, re-initialisation, context copies, parameters,
// and the per-record TLS path of the CBC ciphers.
#include <algorithm>
#include <cstring>

#include "cipher_test_util.h"
#include "crypto/evp.h"
#include "internal/provider.h"
#include "tessarn/proverr.h"

using namespace cipher_test;

namespace {

// The AES-128 key and the IV of the SP 800-38A examples, so results can be compared with the
// published ciphertexts.
const Bytes kKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kIv = hex("000102030405060708090a0b0c0d0e0f");

// Keeps a list of each cipher and context it hands out and frees them in TearDown, so a test may
// stop at a failed assertion without leaking. A test that frees one itself must take it off the
// list.
class GenericCipher : public DefaultProviderTest {
protected:
    EVP_CIPHER *fetch(const char *name)
    {
        EVP_CIPHER *c = EVP_CIPHER_fetch(libctx, name, nullptr);
        EXPECT_NE(c, nullptr) << name;
        fetched.push_back(c);
        return c;
    }
    EVP_CIPHER_CTX *init(const char *name, int enc, const Bytes &key = kKey, const Bytes &iv = kIv)
    {
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        contexts.push_back(ctx);
        // An empty iv is passed as null, for modes such as ECB that take none.
        EXPECT_EQ(EVP_CipherInit_with_params(ctx, fetch(name), key.data(),
                                             iv.empty() ? nullptr : iv.data(), enc, nullptr),
                  1);
        return ctx;
    }
    void TearDown() override
    {
        // Contexts go first, then the fetched ciphers. The base class comes last, because it
        // unloads the provider and frees the library context they came from.
        for (EVP_CIPHER_CTX *c : contexts)
            EVP_CIPHER_CTX_free(c);
        for (EVP_CIPHER *c : fetched)
            EVP_CIPHER_free(c);
        DefaultProviderTest::TearDown();
    }
    std::vector<EVP_CIPHER *> fetched;
    std::vector<EVP_CIPHER_CTX *> contexts;
};

// Returns the number of bytes written, or -1 on failure, so that a successful call with no output
// (0) can be told from an error.
int update(EVP_CIPHER_CTX *ctx, unsigned char *out, const Bytes &in)
{
    int outl = -1;
    if (EVP_CipherUpdate(ctx, out, &outl, in.data(), (int)in.size()) != 1)
        return -1;
    return outl;
}

int final(EVP_CIPHER_CTX *ctx, unsigned char *out)
{
    int outl = -1;
    if (EVP_CipherFinal_ex(ctx, out, &outl) != 1)
        return -1;
    return outl;
}

TEST_F(GenericCipher, DecryptHoldsBackTheLastBlockUntilFinal)
{
    EVP_CIPHER *c = fetch("AES-128-CBC");
    const Bytes pt(16, 0x42);
    CipherRun e = crypt(c, kKey, kIv, pt, 1);
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(e.out.size(), 32u);  // a whole block of padding
    EVP_CIPHER_CTX *d = init("AES-128-CBC", 0);
    unsigned char out[64];
    // All 32 bytes go in but 16 come out: the second block may hold padding, so it waits for
    // final. There it proves to be sixteen bytes of 0x10, and nothing is left to return.
    EXPECT_EQ(update(d, out, e.out), 16);
    EXPECT_EQ(Bytes(out, out + 16), pt);
    EXPECT_EQ(final(d, out), 0);
}

TEST_F(GenericCipher, FinalBlockPaddingChecks)
{
    EVP_CIPHER *c = fetch("AES-128-CBC");
    // The last byte n must lie in 1 to 16 and the last n bytes must all equal n; 16 - n bytes are
    // then kept. An ending of 03 03 03 keeps 13, while 03 02 03 fails. Adjacent string literals
    // join into one 32-digit block.
    struct Case {
        const char *last_block;
        int kept;  // -1: bad decrypt
    } cases[] = {
        {"101010101010101010101010101010ff", -1},  // above the block size
        {"00000000000000000000000000000000", -1},  // zero
        {"000000000000000000000000000302" "03", -1},  // unequal bytes
        {"000000000000000000000000000303" "03", 13},
        {"00000000000000000000000000000001", 15},
        {"10101010101010101010101010101010", 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.last_block);
        // Encrypting with padding off puts the chosen block into the ciphertext unchanged, so the
        // padded decryption below meets exactly these bytes as its final block.
        CipherRun e = crypt(c, kKey, kIv, hex(k.last_block), 1, {}, 0);
        ASSERT_TRUE(e.ok);
        EVP_CIPHER_CTX *d = init("AES-128-CBC", 0);
        unsigned char out[32];
        // A lone block is also the last one, so update returns nothing yet.
        EXPECT_EQ(update(d, out, e.out), 0);
        // The queue is emptied here so that the reason read below can come only from final.
        ERR_clear_error();
        EXPECT_EQ(final(d, out), k.kept);
        if (k.kept < 0) {
            EXPECT_EQ(last_reason(), PROV_R_BAD_DECRYPT);
        }
    }
}

TEST_F(GenericCipher, UnpaddedFinalNeedsWholeBlocks)
{
    EVP_CIPHER *c = fetch("AES-128-ECB");
    // Of 20 bytes, 16 form a block and 4 stay buffered. With padding off nothing can complete
    // them, so final refuses in both directions.
    EXPECT_FALSE(crypt(c, kKey, {}, Bytes(20, 1), 1, {}, 0).ok);
    EXPECT_EQ(last_reason(), PROV_R_WRONG_FINAL_BLOCK_LENGTH);
    EXPECT_FALSE(crypt(c, kKey, {}, Bytes(20, 1), 0, {}, 0).ok);
    EXPECT_EQ(last_reason(), PROV_R_WRONG_FINAL_BLOCK_LENGTH);
    // A padded decryption ending inside a block.
    EXPECT_FALSE(crypt(c, kKey, {}, Bytes(33, 1), 0).ok);
    EXPECT_EQ(last_reason(), PROV_R_WRONG_FINAL_BLOCK_LENGTH);
    // Zero bytes count as a whole number of blocks: final succeeds and adds nothing. 32 bytes come
    // back as 32, with no padding block.
    for (int enc : {0, 1}) {
        CipherRun r = crypt(c, kKey, {}, Bytes(), enc, {}, 0);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(crypt(c, kKey, {}, Bytes(32, 7), enc, {}, 0).out.size(), 32u);
    }
}

TEST_F(GenericCipher, ReinitRestoresCbcIvAndKeepsTheCounter)
{
    unsigned char a[64], b[64];
    const Bytes pt(32, 0x5c);
    EVP_CIPHER_CTX *cbc = init("AES-128-CBC", 1);
    EVP_CIPHER_CTX_set_padding(cbc, 0);
    ASSERT_EQ(update(cbc, a, pt), 32);
    // With null cipher, key and IV the context keeps what it has and goes back to its starting IV.
    // The same plaintext therefore encrypts to the same bytes again.
    ASSERT_EQ(EVP_CipherInit_with_params(cbc, nullptr, nullptr, nullptr, 1, nullptr), 1);
    ASSERT_EQ(update(cbc, b, pt), 32);
    EXPECT_EQ(Bytes(a, a + 32), Bytes(b, b + 32));

    EVP_CIPHER_CTX *ctr = init("AES-128-CTR", 1);
    ASSERT_EQ(update(ctr, a, Bytes(pt.begin(), pt.begin() + 16)), 16);
    // For CTR the same call does not rewind the counter. The second 16 bytes use the next counter
    // block, and the two halves together equal one 32-byte run.
    ASSERT_EQ(EVP_CipherInit_with_params(ctr, nullptr, nullptr, nullptr, 1, nullptr), 1);
    ASSERT_EQ(update(ctr, a + 16, Bytes(pt.begin() + 16, pt.end())), 16);
    CipherRun whole = crypt(fetch("AES-128-CTR"), kKey, kIv, pt, 1);
    EXPECT_EQ(Bytes(a, a + 32), whole.out);
}

TEST_F(GenericCipher, CopiedContextContinuesIndependently)
{
    const Bytes pt(48, 0x21);
    for (const char *name : {"AES-256-CBC", "AES-192-CFB8", "AES-128-CTR", "AES-256-OFB"}) {
        SCOPED_TRACE(name);
        // The key length comes from the cipher, since the names in the list mix 128, 192 and
        // 256-bit keys.
        EVP_CIPHER_CTX *src = init(name, 1, Bytes(EVP_CIPHER_get_key_length(fetch(name)), 3));
        unsigned char a[96], b[96];
        // 21 bytes stop inside a block. CBC has 5 bytes buffered and CTR and OFB are 5 bytes into
        // a keystream block, so the copy has to carry that partial state too.
        ASSERT_GE(update(src, a, Bytes(pt.begin(), pt.begin() + 21)), 0);
        EVP_CIPHER_CTX *dup = EVP_CIPHER_CTX_new();
        contexts.push_back(dup);
        ASSERT_EQ(EVP_CIPHER_CTX_copy(dup, src), 1);
        const Bytes rest(pt.begin() + 21, pt.end());
        // Both outputs start again at the front of their arrays, so the comparison covers what
        // each context produced after the copy. For CBC that is 5 + 27 = 32 bytes.
        const int na = update(src, a, rest), nb = update(dup, b, rest);
        ASSERT_EQ(na, nb);
        EXPECT_EQ(Bytes(a, a + na), Bytes(b, b + nb));
        // The source is freed before the duplicate finishes, which would expose state shared
        // between them. It also leaves the list, or TearDown would free it a second time.
        EVP_CIPHER_CTX_free(src);
        contexts.erase(std::find(contexts.begin(), contexts.end(), src));
        // The 48 bytes are three whole blocks, so CBC adds a full block of padding. The other
        // modes report a block size of 1 and have nothing left to write.
        EXPECT_EQ(final(dup, b), EVP_CIPHER_get_block_size(fetch(name)) == 1 ? 0 : 16);
    }
}

TEST_F(GenericCipher, AlgorithmParameters)
{
    // Stream-like modes report a block size of 1 although AES works on 16 bytes. The
    // AES-256-CBC-CTS row differs from plain AES-256-CBC in the cts flag alone.
    struct Row {
        const char *name;
        unsigned int mode;
        size_t keylen, blocksize, ivlen;
        int cts;
    } rows[] = {
        {"AES-128-ECB", 1, 16, 16, 0, 0},  {"AES-192-CBC", 2, 24, 16, 16, 0},
        {"AES-256-CBC-CTS", 2, 32, 16, 16, 1}, {"AES-256-CBC", 2, 32, 16, 16, 0},
        {"AES-128-CFB", 3, 16, 1, 16, 0},  {"AES-128-CFB1", 3, 16, 1, 16, 0},
        {"AES-128-CFB8", 3, 16, 1, 16, 0}, {"AES-192-OFB", 4, 24, 1, 16, 0},
        {"AES-256-CTR", 5, 32, 1, 16, 0},  {"NULL", 0, 0, 1, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // 99 appears in no row, so a parameter that the provider leaves unset shows up as a
        // mismatch.
        unsigned int mode = 99;
        size_t keylen = 99, blocksize = 99, ivlen = 99;
        int cts = 99, aead = 99;
        TSRN_PARAM p[] = {
            TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_MODE, &mode),
            TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_KEYLEN, &keylen),
            TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_BLOCK_SIZE, &blocksize),
            TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_IVLEN, &ivlen),
            TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_CTS, &cts),
            TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_AEAD, &aead),
            TSRN_PARAM_construct_end(),
        };
        ASSERT_EQ(EVP_CIPHER_get_params(fetch(r.name), p), 1);
        EXPECT_EQ(mode, r.mode);
        EXPECT_EQ(keylen, r.keylen);
        EXPECT_EQ(blocksize, r.blocksize);
        EXPECT_EQ(ivlen, r.ivlen);
        EXPECT_EQ(cts, r.cts);
        EXPECT_EQ(aead, 0);
    }
}

TEST_F(GenericCipher, ContextParameters)
{
    EVP_CIPHER_CTX *ctx = init("AES-128-CBC", 1);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    unsigned char out[32];
    // The first plaintext block of the SP 800-38A examples.
    ASSERT_EQ(update(ctx, out, hex("6bc1bee22e409f96e93d7e117393172a")), 16);
    unsigned char iv[16], updated[16];
    unsigned int padding = 9, num = 9;
    TSRN_PARAM g[] = {
        TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_IV, iv, sizeof(iv)),
        TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_UPDATED_IV, updated, sizeof(updated)),
        TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_PADDING, &padding),
        TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_NUM, &num),
        TSRN_PARAM_construct_end(),
    };
    ASSERT_EQ(EVP_CIPHER_CTX_get_params(ctx, g), 1);
    // The IV parameter still gives the starting value after an update. The updated IV is the
    // chaining value, which for CBC is the last ciphertext block, here the published 7649....
    EXPECT_EQ(Bytes(iv, iv + 16), kIv);
    EXPECT_EQ(to_hex(Bytes(updated, updated + 16)), "7649abac8119b246cee98e9b12e9197d");
    EXPECT_EQ(padding, 0u);
    EXPECT_EQ(num, 0u);

    // "num" must stay below the block size: 1 on a stream mode is refused.
    EVP_CIPHER_CTX *ctr = init("AES-128-CTR", 1);
    // The refused value is tried first. Setting 0 afterwards must still work and leaves the
    // context at the start of a keystream block for the update below.
    for (unsigned int v : {1u, 0u}) {
        TSRN_PARAM s[] = {TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_NUM, &v),
                          TSRN_PARAM_construct_end()};
        EXPECT_EQ(EVP_CIPHER_CTX_set_params(ctr, s), v == 0 ? 1 : 0);
        if (v != 0) {
            EXPECT_EQ(last_reason(), PROV_R_FAILED_TO_GET_PARAMETER);
        }
    }
    ASSERT_EQ(update(ctr, out, Bytes(5, 0)), 5);
    TSRN_PARAM n[] = {TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_NUM, &num), TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_CIPHER_CTX_get_params(ctr, n), 1);
    // Five bytes of the first keystream block are used up, and num reports that position.
    EXPECT_EQ(num, 5u);

    unsigned int one = 1;
    // Both entries hold the same value, so it is the repetition itself that is refused and not a
    // conflict.
    TSRN_PARAM twice[] = {TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_PADDING, &one),
                          TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_PADDING, &one),
                          TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_CIPHER_CTX_set_params(ctx, twice), 0);
    EXPECT_EQ(last_reason(), PROV_R_REPEATED_PARAMETER);
}

TEST_F(GenericCipher, KeyAndIvLengthsAreChecked)
{
    // Straight through the dispatch table: the EVP layer always passes the
    // cipher's own lengths.
    EVP_CIPHER *c = fetch("AES-128-ECB");
    // The fixture knows nothing of this raw provider context, so the test releases it through
    // freectx of the same cipher.
    void *algctx = c->newctx(tsrn_provider_get0_provctx(c->prov));
    ASSERT_NE(algctx, nullptr);
    const Bytes key24(24, 1);
    // 24 bytes is a valid AES key length, but not for this 128-bit cipher.
    EXPECT_EQ(c->einit(algctx, key24.data(), 24, nullptr, 0, nullptr), 0);
    EXPECT_EQ(last_reason(), PROV_R_INVALID_KEY_LENGTH);
    size_t outl;
    unsigned char out[16];
    // The failed init must leave the context without a key, so even a whole block with enough
    // output space is refused.
    EXPECT_EQ(c->cupdate(algctx, out, &outl, 16, kIv.data(), 16), 0);
    EXPECT_EQ(last_reason(), PROV_R_NO_KEY_SET);
    c->freectx(algctx);

    EVP_CIPHER *cbc = fetch("AES-128-CBC");
    algctx = cbc->newctx(tsrn_provider_get0_provctx(cbc->prov));
    // The key is right here, which leaves the 12-byte IV as the one cause of failure.
    EXPECT_EQ(cbc->einit(algctx, kKey.data(), 16, kIv.data(), 12, nullptr), 0);
    EXPECT_EQ(last_reason(), PROV_R_INVALID_IV_LENGTH);
    cbc->freectx(algctx);
}

TEST_F(GenericCipher, Cfb1CountsBitsOrBytes)
{
    // SP 800-38A F.3.1: the first 16 segments of CFB1-AES128.
    EVP_CIPHER *c = fetch("AES-128-CFB1");
    const Bytes pt = hex("6bc1");
    // Without the bit flag the length counts bytes: 2 bytes are 16 one-bit segments.
    EXPECT_EQ(to_hex(crypt(c, kKey, kIv, pt, 1).out), "68b3");
    unsigned int bits = 1;
    // The flag is given at init, before any data. From then on the length passed to update counts
    // bits.
    TSRN_PARAM p[] = {TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_USE_BITS, &bits),
                      TSRN_PARAM_construct_end()};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    contexts.push_back(ctx);
    ASSERT_EQ(EVP_CipherInit_with_params(ctx, c, kKey.data(), kIv.data(), 1, p), 1);
    // 3 bits of 0x6b (011) encrypt to the first 3 bits of 0x68 (011).
    unsigned char out[2] = {0, 0};
    int outl = 0;
    ASSERT_EQ(EVP_CipherUpdate(ctx, out, &outl, pt.data(), 3), 1);
    // The mask 0xe0 keeps the three bits that were encrypted; the lower five are not part of the
    // result.
    EXPECT_EQ(out[0] & 0xe0, 0x68 & 0xe0);
}

// ---- TLS records ----

class TlsRecords : public GenericCipher {
protected:
    // Setting a TLS version puts a CBC context into record mode, in which one update call handles
    // one complete record in place. The MAC size tells decryption how much to split off the end.
    EVP_CIPHER_CTX *tls(int enc, unsigned int version, size_t macsize)
    {
        EVP_CIPHER_CTX *ctx = init("AES-128-CBC", enc);
        TSRN_PARAM p[] = {TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS_VERSION, &version),
                          TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_TLS_MAC_SIZE, &macsize),
                          TSRN_PARAM_construct_end()};
        EXPECT_EQ(EVP_CIPHER_CTX_set_params(ctx, p), 1);
        return ctx;
    }
};

TEST_F(TlsRecords, EncryptionAppendsTlsPadding)
{
    EVP_CIPHER_CTX *ctx = tls(1, 0x0301, 0);
    unsigned char rec[64] = {0};
    std::memset(rec, 0x33, 30);
    int outl = 0;
    // 30 bytes need 2 more to fill a block. TLS padding bytes hold the padding length without the
    // length byte itself, so both are 0x01, where ordinary block padding would write 0x02. The
    // buffer must have room for them.
    ASSERT_EQ(EVP_CipherUpdate(ctx, rec, &outl, rec, 30), 1);
    ASSERT_EQ(outl, 32);
    // Decrypting outside record mode with padding off leaves the padding bytes in view.
    CipherRun d = crypt(fetch("AES-128-CBC"), kKey, kIv, Bytes(rec, rec + 32), 0, {}, 0);
    EXPECT_EQ(d.out[30], 0x01);
    EXPECT_EQ(d.out[31], 0x01);
    // Record mode has no final.
    EXPECT_EQ(final(ctx, rec), -1);
}

TEST_F(TlsRecords, DecryptionStripsIvPaddingAndMac)
{
    for (unsigned int version : {0x0301u, 0x0302u, 0x0303u, 0xFEFFu, 0xFEFDu, 0x0100u}) {
        SCOPED_TRACE(version);
        // TLS 1.0 chains from the context's IV; each other version in the list puts a 16-byte IV
        // block in front of the data.
        const bool explicit_iv = version != 0x0301;
        Bytes plain(explicit_iv ? 16 : 0, 0xee);  // explicit IV block
        const Bytes data(10, 0xda), mac(20, 0x3a);
        plain.insert(plain.end(), data.begin(), data.end());
        plain.insert(plain.end(), mac.begin(), mac.end());
        unsigned char rec[128];
        std::memcpy(rec, plain.data(), plain.size());
        int outl = 0;
        // The plaintext already contains the MAC, so encryption adds padding alone: 30 bytes
        // become 32, or 46 become 48 with the explicit IV.
        ASSERT_EQ(EVP_CipherUpdate(tls(1, version, 20), rec, &outl, rec, (int)plain.size()), 1);

        EVP_CIPHER_CTX *d = tls(0, version, 20);
        int plainl = 0;
        ASSERT_EQ(EVP_CipherUpdate(d, rec, &plainl, rec, outl), 1);
        // The length counts payload only: 48 - 16 - 20 - 2 = 10. The data is not moved, so it
        // still starts behind the explicit IV.
        EXPECT_EQ(plainl, 10);
        EXPECT_EQ(Bytes(rec + (explicit_iv ? 16 : 0), rec + (explicit_iv ? 16 : 0) + 10), data);
        void *got = nullptr;
        // The MAC comes back as a pointer with its length in return_size. The test copies the
        // bytes while the context is alive and does not free the pointer.
        TSRN_PARAM p[] = {TSRN_PARAM_construct_octet_ptr(TSRN_CIPHER_PARAM_TLS_MAC, &got, 0),
                          TSRN_PARAM_construct_end()};
        ASSERT_EQ(EVP_CIPHER_CTX_get_params(d, p), 1);
        ASSERT_EQ(p[0].return_size, 20u);
        EXPECT_EQ(Bytes(static_cast<unsigned char *>(got), static_cast<unsigned char *>(got) + 20), mac);
    }
}

TEST_F(TlsRecords, UnusableRecordsFail)
{
    unsigned char rec[64] = {0};
    int outl = 0;
    // SSL 3.0 records are not decrypted.
    EXPECT_EQ(EVP_CipherUpdate(tls(0, 0x0300, 20), rec, &outl, rec, 48), 0);
    // Records too short for the explicit IV, or for the MAC after it, fail
    // without reading outside them (checked under the address sanitizer).
    for (int len : {16, 32}) {
        // The buffer is exactly as long as the record, so the sanitizer sees a read beyond either
        // end. With 32 bytes, 16 remain after the IV, fewer than the 20-byte MAC.
        std::vector<unsigned char> r(len, 0x10);
        EXPECT_EQ(EVP_CipherUpdate(tls(0, 0x0303, 20), r.data(), &outl, r.data(), len), 0) << len;
    }
    // Not a whole number of blocks, or not in place.
    EXPECT_EQ(EVP_CipherUpdate(tls(0, 0x0301, 20), rec, &outl, rec, 40), 0);
    // 48 bytes is an acceptable length, so the separate output buffer is what makes this call
    // fail.
    unsigned char other[64];
    EXPECT_EQ(EVP_CipherUpdate(tls(0, 0x0301, 20), other, &outl, rec, 48), 0);
    EXPECT_EQ(last_reason(), PROV_R_CIPHER_OPERATION_FAILED);
}

}  // namespace
