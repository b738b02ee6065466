// The AES-CBC-HMAC-SHA1/SHA256 TLS record ciphers through the EVP calls:
// records interoperate with Nettle's HMAC and AES-CBC in both directions,
// on every processor path; tampered records fail alike; plain updates are
// AES-CBC; multi-record encryption writes records Nettle can open.
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>

#include <algorithm>
#include <functional>
#include <random>

#include "cap_override.h"
#include "cipher_test_util.h"
#include "tessarn/proverr.h"

using namespace cipher_test;

namespace {

// One cipher under test. key_len is the AES key size and mac_len the HMAC output size, both in
// bytes; mac_len also selects the hash in nettle_hmac.
struct Kind {
    const char *name;
    size_t key_len, mac_len;
};

// Some tests pick entries by index: 0 where they use fixed 16-byte keys and 20-byte MAC keys, and
// 2 where they need a cipher whose key is not 24 bytes. Keep those positions when adding rows.
const Kind kKinds[] = {
    {"AES-128-CBC-HMAC-SHA1", 16, 20},
    {"AES-256-CBC-HMAC-SHA1", 32, 20},
    {"AES-128-CBC-HMAC-SHA256", 16, 32},
    {"AES-256-CBC-HMAC-SHA256", 32, 32},
};

// Uses one generator draw per byte and keeps its low 8 bits. The tests seed the generator with
// constants, so a failing run repeats with the same data.
Bytes random_bytes(std::mt19937_64 &rng, size_t n)
{
    Bytes b(n);
    for (auto &x : b)
        x = (uint8_t)rng();
    return b;
}

// A mac_len of 32 selects SHA-256 and any other value SHA-1, so the result has the right size just
// for 20 and 32.
Bytes nettle_hmac(size_t mac_len, const Bytes &key, const Bytes &msg)
{
    Bytes mac(mac_len);
    if (mac_len == 32) {
        hmac_sha256_ctx h;
        hmac_sha256_set_key(&h, key.size(), key.data());
        hmac_sha256_update(&h, msg.size(), msg.data());
        hmac_sha256_digest(&h, mac.size(), mac.data());
    } else {
        hmac_sha1_ctx h;
        hmac_sha1_set_key(&h, key.size(), key.data());
        hmac_sha1_update(&h, msg.size(), msg.data());
        hmac_sha1_digest(&h, mac.size(), mac.data());
    }
    return mac;
}

// One-shot AES-CBC without padding; the input must be whole 16-byte blocks. A 16-byte key selects
// AES-128, anything else is taken as a 32-byte AES-256 key.
Bytes nettle_cbc(const Bytes &key, const uint8_t *iv0, const Bytes &in, bool enc)
{
    // Nettle writes the last ciphertext block back into the IV it is given, so it works on a copy
    // and the caller's IV stays as it was.
    Bytes out(in.size()), iv(iv0, iv0 + 16);
    if (key.size() == 16) {
        aes128_ctx c;
        if (enc) {
            aes128_set_encrypt_key(&c, key.data());
            cbc_encrypt(&c, (nettle_cipher_func *)aes128_encrypt, 16, iv.data(), in.size(), out.data(), in.data());
        } else {
            aes128_set_decrypt_key(&c, key.data());
            cbc_decrypt(&c, (nettle_cipher_func *)aes128_decrypt, 16, iv.data(), in.size(), out.data(), in.data());
        }
    } else {
        aes256_ctx c;
        if (enc) {
            aes256_set_encrypt_key(&c, key.data());
            cbc_encrypt(&c, (nettle_cipher_func *)aes256_encrypt, 16, iv.data(), in.size(), out.data(), in.data());
        } else {
            aes256_set_decrypt_key(&c, key.data());
            cbc_decrypt(&c, (nettle_cipher_func *)aes256_decrypt, 16, iv.data(), in.size(), out.data(), in.data());
        }
    }
    return out;
}

// The 13-byte MAC header: sequence number, type, version, payload length.
Bytes header(uint64_t seq, unsigned int version, size_t len)
{
    Bytes h(13);
    // The sequence number goes in most significant byte first: 77 puts 77 in h[7] and zeros before
    // it.
    for (int i = 0; i < 8; i++)
        h[i] = (uint8_t)(seq >> (56 - 8 * i));
    h[8] = 23;
    h[9] = (uint8_t)(version >> 8);
    h[10] = (uint8_t)version;
    // The length is 16 bits, high byte first: 300 becomes 0x01 0x2C.
    h[11] = (uint8_t)(len >> 8);
    h[12] = (uint8_t)len;
    return h;
}

// MAC-then-encrypt with Nettle: (explicit IV) payload, MAC, pad_len + 1
// bytes of padding (pad_len 0..255, making the whole a multiple of 16).
Bytes reference_record(const Kind &k, const Bytes &key, const Bytes &mac_key, const uint8_t iv[16],
                       const Bytes &hdr, const Bytes &explicit_iv, const Bytes &payload, size_t pad_len)
{
    // The MAC covers the header and the payload but not the explicit IV, and the header must carry
    // the bare payload length.
    Bytes m(hdr);
    m.insert(m.end(), payload.begin(), payload.end());
    const Bytes mac = nettle_hmac(k.mac_len, mac_key, m);
    // The explicit IV is encrypted as the first plaintext block, chained from iv. The receiver can
    // therefore decrypt the whole record and drop its first 16 bytes.
    Bytes plain(explicit_iv);
    plain.insert(plain.end(), payload.begin(), payload.end());
    plain.insert(plain.end(), mac.begin(), mac.end());
    // Each of the pad_len + 1 bytes holds pad_len, the last one serving as the length byte. A
    // pad_len of 0 still adds one zero byte.
    plain.insert(plain.end(), pad_len + 1, (uint8_t)pad_len);
    return nettle_cbc(key, iv, plain, true);
}

// The smallest pad_len that fills the last block. With a 16-byte IV, 100 bytes of payload and a
// 20-byte MAC the sum is 136, which leaves 8 over, so pad_len is 7 and the record 144 bytes. A sum
// that is already a multiple of 16 gives 15, a full block of padding.
size_t min_pad(const Kind &k, size_t ivlen, size_t len)
{
    return 15 - (ivlen + len + k.mac_len) % 16;
}

// Fixture for single records. A test fetches a cipher, makes a keyed context, and then for each
// record sets the header before the update call.
class Record : public DefaultProviderTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, since fetch needs its library context. A skip raised in SetUp
        // keeps the test body from running.
        DefaultProviderTest::SetUp();
        if (!tsrn_cap_aesni())
            GTEST_SKIP() << "the record ciphers need the AES instructions";
    }

    // The caller owns the returned cipher and frees it. A null is reported here but still
    // returned, so callers assert on it before use.
    EVP_CIPHER *fetch(const Kind &k)
    {
        EVP_CIPHER *c = EVP_CIPHER_fetch(libctx, k.name, nullptr);
        EXPECT_NE(c, nullptr) << k.name;
        return c;
    }

    // A context keyed for one direction with the MAC key and TLS version.
    EVP_CIPHER_CTX *context(EVP_CIPHER *c, const Bytes &key, const uint8_t *iv, const Bytes &mac_key,
                            unsigned int version, int enc)
    {
        // The caller frees this context. The AES key, IV and direction go in first, then the MAC
        // key and version as parameters.
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        EXPECT_EQ(EVP_CipherInit_with_params(ctx, c, key.data(), iv, enc, nullptr), 1);
        TSRN_PARAM p[] = {
            TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_AEAD_MAC_KEY, const_cast<uint8_t *>(mac_key.data()),
                                              mac_key.size()),
            TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS_VERSION, &version),
            TSRN_PARAM_construct_end(),
        };
        EXPECT_EQ(EVP_CIPHER_CTX_set_params(ctx, p), 1);
        return ctx;
    }

    // The header is taken by non-const reference because setting it for encryption can rewrite its
    // length field, as AadPadAndRecordLength checks. Build a new header for each record.
    static int set_aad(EVP_CIPHER_CTX *ctx, Bytes &aad)
    {
        TSRN_PARAM p[] = {
            TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_AEAD_TLS1_AAD, aad.data(), aad.size()),
            TSRN_PARAM_construct_end(),
        };
        return EVP_CIPHER_CTX_set_params(ctx, p);
    }

    // Reads one size_t parameter. A failed read is reported and leaves the answer 0 unless the
    // call wrote something.
    static size_t get_size(EVP_CIPHER_CTX *ctx, const char *key)
    {
        size_t v = 0;
        TSRN_PARAM p[] = {TSRN_PARAM_construct_size_t(key, &v), TSRN_PARAM_construct_end()};
        EXPECT_EQ(EVP_CIPHER_CTX_get_params(ctx, p), 1) << key;
        return v;
    }

    // One record through the decrypting context; the payload on success.
    static bool open(EVP_CIPHER_CTX *ctx, Bytes rec, uint64_t seq, unsigned int version, Bytes &payload)
    {
        // The header announces the full record size, with IV, MAC and padding, because the payload
        // length is unknown until the padding has been decrypted. The record is a by-value copy,
        // so decrypting in place leaves the caller's bytes intact.
        Bytes aad = header(seq, version, rec.size());
        if (set_aad(ctx, aad) != 1)
            return false;
        int outl = 0;
        if (EVP_CipherUpdate(ctx, rec.data(), &outl, rec.data(), (int)rec.size()) != 1)
            return false;
        // From version 0x0302 on, the payload starts behind the 16-byte explicit IV. outl counts
        // payload bytes alone, so it is applied after the skip.
        const size_t skip = version >= 0x0302 ? 16 : 0;
        payload.assign(rec.begin() + skip, rec.begin() + skip + outl);
        return true;
    }
};

// A capability setting of the record tests.
struct Path {
    // The label goes into the failure trace. The function edits a scope owned by the caller, which
    // must stay alive while the setting is meant to hold.
    const char *label;
    std::function<void(TsrnCapScope &)> apply;
};

const Path kPaths[] = {
    {"native", [](TsrnCapScope &) {}},
    // Without the SHA extensions the SHA-256 pair hashes and encrypts
    // separately unless the processor is marked as Intel.
    {"no_sha_ext", [](TsrnCapScope &s) { s.clear(2, 29); }},
    {"no_sha_ext_intel",
     [](TsrnCapScope &s) {
         s.clear(2, 29);
         // This list of words starts from the saved ones and not from the cleared state, so bit 29
         // of word 2 is cleared in it again before it is set as a whole.
         auto w = s.saved();
         w[2] &= ~(1u << 29);
         w[0] |= 1u << 30;
         s.set(w);
     }},
    {"ssse3_only",
     [](TsrnCapScope &s) {
         s.clear(2, 29);
         s.clear(2, 5);
         s.clear(1, 28);
         s.clear(0, 30);
     }},
};

// Records of every length around the hash-block and cipher-block
// boundaries and a few long ones, TLS 1.0 and 1.2, chained on one context
// each way: ours equals Nettle's HMAC then AES-CBC byte for byte, and the
// decrypting context returns the payload.
TEST_F(Record, RecordsEqualHmacThenCbcOnEveryPath)
{
    std::mt19937_64 rng(21);
    std::vector<size_t> lengths;
    // 0 to 200 spans three 64-byte hash blocks and more than twelve 16-byte cipher blocks, so each
    // remainder of both sizes occurs several times.
    for (size_t l = 0; l <= 200; l++)
        lengths.push_back(l);
    // 16384 is the largest payload of a TLS record.
    for (size_t l : {255, 256, 257, 1000, 1024, 4096, 16384})
        lengths.push_back(l);
    for (const Path &path : kPaths) {
        // Each path has its own scope, and the cipher is fetched and keyed after the setting has
        // been applied.
        TsrnCapScope scope;
        path.apply(scope);
        for (const Kind &k : kKinds) {
            EVP_CIPHER *c = fetch(k);
            ASSERT_NE(c, nullptr);
            for (unsigned int version : {0x0301u, 0x0303u}) {
                SCOPED_TRACE(std::string(path.label) + " " + k.name + " version " + std::to_string(version));
                const Bytes key = random_bytes(rng, k.key_len), mac_key = random_bytes(rng, k.mac_len);
                // The IV of the next record. Both contexts start from this value, and the loop
                // keeps it in step with them.
                Bytes chain = random_bytes(rng, 16);
                EVP_CIPHER_CTX *enc = context(c, key, chain.data(), mac_key, version, 1);
                EVP_CIPHER_CTX *dec = context(c, key, chain.data(), mac_key, version, 0);
                const size_t ivlen = version >= 0x0302 ? 16 : 0;
                uint64_t seq = rng();
                for (size_t len : lengths) {
                    const Bytes payload = random_bytes(rng, len), explicit_iv = random_bytes(rng, ivlen);
                    // The reference MAC header holds the payload length alone, while the header
                    // given to the cipher below also counts the explicit IV. The cipher has to
                    // subtract those 16 bytes before it computes the MAC.
                    const Bytes want = reference_record(k, key, mac_key, chain.data(), header(seq, version, len),
                                                        explicit_iv, payload, min_pad(k, ivlen, len));
                    Bytes aad = header(seq, version, ivlen + len);
                    ASSERT_EQ(set_aad(enc, aad), 1);
                    // The answer is the number of bytes added behind the payload, MAC plus
                    // padding, without the explicit IV the caller has already put in.
                    ASSERT_EQ(get_size(enc, TSRN_CIPHER_PARAM_AEAD_TLS1_AAD_PAD), want.size() - ivlen - len);
                    // The update works in place on a buffer of the final record size: explicit IV,
                    // payload, then room for the MAC and padding.
                    Bytes buf(explicit_iv);
                    buf.insert(buf.end(), payload.begin(), payload.end());
                    buf.resize(want.size());
                    int outl = 0;
                    ASSERT_EQ(EVP_CipherUpdate(enc, buf.data(), &outl, buf.data(), (int)buf.size()), 1);
                    // Fatal, because a wrong record would put the chain out of step and make the
                    // later lengths fail for no reason of their own.
                    ASSERT_EQ(buf, want) << "length " << len;

                    Bytes got;
                    ASSERT_TRUE(open(dec, want, seq, version, got)) << "length " << len;
                    ASSERT_EQ(got, payload) << "length " << len;
                    // CBC continues across records: the last ciphertext block is the IV of the
                    // next one. Both contexts do this internally, so the reference has to follow.
                    chain.assign(want.end() - 16, want.end());
                    seq++;
                }
                EVP_CIPHER_CTX_free(enc);
                EVP_CIPHER_CTX_free(dec);
            }
            EVP_CIPHER_free(c);
        }
    }
}

// Longer valid paddings, bad paddings, bad MACs, out-of-range length
// bytes and short or ragged records: valid ones open, every bad one fails
// with the same reason.
TEST_F(Record, TamperedRecordsFailAlike)
{
    std::mt19937_64 rng(33);
    for (const Kind &k : kKinds) {
        EVP_CIPHER *c = fetch(k);
        ASSERT_NE(c, nullptr);
        for (unsigned int version : {0x0301u, 0x0302u}) {
            SCOPED_TRACE(std::string(k.name) + " version " + std::to_string(version));
            // The MAC key is 20 bytes for the SHA-256 ciphers too, so here they also run with a
            // key shorter than their 32-byte output.
            const Bytes key = random_bytes(rng, k.key_len), mac_key = random_bytes(rng, 20);
            const size_t ivlen = version >= 0x0302 ? 16 : 0;
            for (size_t len : {0, 1, 13, 100, 300, 700}) {
                const Bytes payload = random_bytes(rng, len), eiv = random_bytes(rng, ivlen);
                const Bytes iv = random_bytes(rng, 16);
                const size_t base_pad = min_pad(k, ivlen, len);
                const Bytes hdr = header(7, version, len);
                // Each attempt uses a new context, so a rejected record cannot disturb the chain
                // of the next one. The error queue is emptied just before opening, so the reason
                // read afterwards belongs to this record.
                auto try_open = [&](const Bytes &rec, Bytes &got) {
                    EVP_CIPHER_CTX *dec = context(c, key, iv.data(), mac_key, version, 0);
                    ERR_clear_error();
                    const bool ok = open(dec, rec, 7, version, got);
                    EVP_CIPHER_CTX_free(dec);
                    return ok;
                };
                // Valid paddings up to 255 bytes.
                for (size_t pad = base_pad; pad <= 255; pad += 16 * 5) {
                    // Steps of 80 keep the record at whole blocks. An empty payload with SHA-1 and
                    // no explicit IV starts at 11 and tries 91, 171 and 251.
                    Bytes got;
                    EXPECT_TRUE(try_open(reference_record(k, key, mac_key, iv.data(), hdr, eiv, payload, pad), got))
                        << "len " << len << " pad " << pad;
                    EXPECT_EQ(got, payload);
                }
                const Bytes good = reference_record(k, key, mac_key, iv.data(), hdr, eiv, payload, base_pad);
                // Decrypt, change one plaintext byte, re-encrypt.
                auto altered = [&](size_t pos, uint8_t value) {
                    Bytes plain = nettle_cbc(key, iv.data(), good, false);
                    // Encrypting again from the same IV leaves the other plaintext bytes as they
                    // were, so the rejection can be traced to this one position.
                    plain[pos] = value;
                    return nettle_cbc(key, iv.data(), plain, true);
                };
                const size_t n = good.size();
                // The MAC starts at ivlen + len and the padding length byte is the last one. A
                // length byte of 255 claims more than the record holds up to payloads of 100; at
                // 300 and 700 it would fit, and the padding bytes disagree instead.
                std::vector<std::pair<const char *, Bytes>> bad = {
                    {"MAC byte", altered(ivlen + len, (uint8_t)(nettle_cbc(key, iv.data(), good, false)[ivlen + len] ^ 1))},
                    {"length byte above the record", altered(n - 1, 255)},
                    {"length byte one too big", altered(n - 1, (uint8_t)(base_pad + 1))},
                    {"ciphertext bit", [&] {
                         Bytes b = good;
                         // Byte n - 17 ends the second to last block. Flipping a bit there garbles
                         // that block's plaintext and flips the same bit in the last plaintext
                         // byte, the padding length.
                         b[n - 17] ^= 0x40;
                         return b;
                     }()},
                };
                // With base_pad 0 the length byte is the whole padding, and position n - 2 would
                // belong to the MAC.
                if (base_pad > 0)
                    bad.push_back({"padding byte", altered(n - 2, (uint8_t)(base_pad ^ 0x80))});
                // An empty payload has no first byte to change.
                if (len > 0)
                    bad.push_back({"payload byte", altered(ivlen, (uint8_t)~payload[0])});
                for (const auto &[what, rec] : bad) {
                    Bytes got;
                    EXPECT_FALSE(try_open(rec, got)) << what << " len " << len;
                    // The reason must be the same whichever part was wrong, so that a caller
                    // cannot tell a padding error from a MAC error.
                    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PROV_R_CIPHER_OPERATION_FAILED) << what;
                }
            }
            // Too short for explicit IV, MAC and one padding byte, or not
            // whole blocks.
            const size_t shortest = ((ivlen + k.mac_len + 1 + 15) / 16) * 16;
            // SHA-1 without an explicit IV needs 21 bytes, rounded up to 32, so the sizes tried
            // are 16, a whole block but too short, and 39, long enough but ragged.
            for (size_t size : {shortest - 16, shortest + 7}) {
                // The first 16 key bytes double as the IV. These records are refused for their
                // size, so the IV plays no part in the result.
                EVP_CIPHER_CTX *dec = context(c, key, key.data(), mac_key, version, 0);
                Bytes got;
                EXPECT_FALSE(open(dec, Bytes(size, 0x11), 1, version, got)) << size;
                EVP_CIPHER_CTX_free(dec);
            }
        }
        EVP_CIPHER_free(c);
    }
}

TEST_F(Record, AadPadAndRecordLength)
{
    EVP_CIPHER *c = fetch(kKinds[0]);
    ASSERT_NE(c, nullptr);
    const Bytes key(16, 1), mac_key(20, 2), iv(16, 3);
    EVP_CIPHER_CTX *enc = context(c, key, iv.data(), mac_key, 0x0303, 1);
    // The 100 bytes are 16 of explicit IV and 84 of payload. With the 20-byte MAC that makes 120,
    // padded to 128, so the cipher reports 28 added bytes.
    Bytes aad = header(0, 0x0303, 100);
    ASSERT_EQ(set_aad(enc, aad), 1);
    EXPECT_EQ(get_size(enc, TSRN_CIPHER_PARAM_AEAD_TLS1_AAD_PAD), 28u);
    EXPECT_EQ(aad[12], 84) << "the explicit IV is taken out of the header's length";
    // One block more than the record needs. The update must hold the caller to the size that
    // follows from the header.
    Bytes buf(144);
    int outl = 0;
    EXPECT_NE(EVP_CipherUpdate(enc, buf.data(), &outl, buf.data(), 144), 1) << "the record is 128 bytes";
    // The header is built again because the first call lowered its length to 84; reusing it would
    // describe a shorter record.
    ASSERT_EQ(set_aad(enc, aad = header(0, 0x0303, 100)), 1);
    EXPECT_EQ(EVP_CipherUpdate(enc, buf.data(), &outl, buf.data(), 128), 1);
    // A header shorter than the explicit IV, or not 13 bytes, is refused.
    aad = header(0, 0x0303, 15);
    EXPECT_NE(set_aad(enc, aad), 1);
    aad.push_back(0);
    EXPECT_NE(set_aad(enc, aad), 1);
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_free(c);
}

// A copied context carries the CBC chain and MAC keys on; setting the TLS
// version again does not change what is stripped; a key length other than
// the cipher's is refused.
TEST_F(Record, CopiesVersionsAndKeyLength)
{
    std::mt19937_64 rng(9);
    const Kind &k = kKinds[2];
    EVP_CIPHER *c = fetch(k);
    ASSERT_NE(c, nullptr);
    const Bytes key = random_bytes(rng, k.key_len), mac_key = random_bytes(rng, k.mac_len);
    const Bytes iv = random_bytes(rng, 16), payload = random_bytes(rng, 300);
    // Version 0x0301 has no explicit IV, so the second record decrypts correctly just when the
    // chain from the first has been kept.
    EVP_CIPHER_CTX *enc = context(c, key, iv.data(), mac_key, 0x0301, 1);
    Bytes records[2];
    for (int r = 0; r < 2; r++) {
        Bytes aad = header((uint64_t)r, 0x0301, payload.size());
        ASSERT_EQ(set_aad(enc, aad), 1);
        records[r] = payload;
        // The added size is known once the header is set. Here 300 bytes of payload and a 32-byte
        // MAC make 332, padded to 336, so the answer is 36.
        records[r].resize(payload.size() + get_size(enc, TSRN_CIPHER_PARAM_AEAD_TLS1_AAD_PAD));
        int outl = 0;
        ASSERT_EQ(EVP_CipherUpdate(enc, records[r].data(), &outl, records[r].data(), (int)records[r].size()), 1);
    }
    EVP_CIPHER_CTX *dec = context(c, key, iv.data(), mac_key, 0x0301, 0);
    unsigned int v = 0x0301;
    TSRN_PARAM again[] = {TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS_VERSION, &v), TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_CIPHER_CTX_set_params(dec, again), 1);
    Bytes got;
    ASSERT_TRUE(open(dec, records[0], 0, 0x0301, got));
    EXPECT_EQ(got, payload);
    // The copy is taken between the two records and the source freed before the second is opened.
    // It must therefore hold the chain and the MAC keys on its own.
    EVP_CIPHER_CTX *copy = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_CIPHER_CTX_copy(copy, dec), 1);
    EVP_CIPHER_CTX_free(dec);
    ASSERT_TRUE(open(copy, records[1], 1, 0x0301, got));
    EXPECT_EQ(got, payload);

    // 24 is a valid AES key size but not the 16 bytes of this cipher.
    size_t bad = 24;
    TSRN_PARAM kl[] = {TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_KEYLEN, &bad), TSRN_PARAM_construct_end()};
    ERR_clear_error();
    EXPECT_NE(EVP_CIPHER_CTX_set_params(copy, kl), 1);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PROV_R_INVALID_KEY_LENGTH);
    EVP_CIPHER_CTX_free(copy);
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_free(c);
}

// Outside TLS records the ciphers are AES-CBC without padding both ways.
TEST_F(Record, PlainUpdatesAreAesCbc)
{
    std::mt19937_64 rng(4);
    for (const Kind &k : kKinds) {
        EVP_CIPHER *c = fetch(k);
        ASSERT_NE(c, nullptr);
        const Bytes key = random_bytes(rng, k.key_len), iv = random_bytes(rng, 16);
        // 1120 bytes, exactly 70 blocks, as there is no padding to complete a partial one. The
        // ciphertext must have the same length as the message to equal the reference.
        const Bytes msg = random_bytes(rng, 16 * 70);
        const Bytes ct = nettle_cbc(key, iv.data(), msg, true);
        const CipherRun e = crypt(c, key, iv, msg, 1, {16 * 9, 16 * 33});
        EXPECT_TRUE(e.ok);
        EXPECT_EQ(e.out, ct) << k.name;
        const CipherRun d = crypt(c, key, iv, ct, 0, {16 * 5});
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.out, msg) << k.name;
        EVP_CIPHER_free(c);
    }
}

// The ciphers report CBC as their mode and still set the AEAD flag, so code that goes by the mode
// alone would not see that they handle the MAC as well.
TEST_F(Record, AlgorithmParameters)
{
    for (const Kind &k : kKinds) {
        EVP_CIPHER *c = fetch(k);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(EVP_CIPHER_get_key_length(c), (int)k.key_len);
        EXPECT_EQ(EVP_CIPHER_get_iv_length(c), 16);
        EXPECT_EQ(EVP_CIPHER_get_block_size(c), 16);
        EXPECT_EQ(EVP_CIPHER_get_mode(c), EVP_CIPH_CBC_MODE);
        int aead = 0, multi = 0;
        TSRN_PARAM p[] = {TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_AEAD, &aead),
                          TSRN_PARAM_construct_int(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK, &multi),
                          TSRN_PARAM_construct_end()};
        EXPECT_EQ(EVP_CIPHER_get_params(c, p), 1);
        EXPECT_EQ(aead, 1);
        EXPECT_EQ(multi, 1);
        EVP_CIPHER_free(c);
    }
}

TEST_F(Record, NotOfferedWithoutAesInstructions)
{
    // The rows are chosen once per process; a provider table filled on a
    // processor without AES-NI would lack them. The hardware tables answer
    // the same question at any time.
    TsrnCapScope scope;
    scope.clear(1, 25);
    // SetUp has already looked for the AES instructions with the real settings, so the test gets
    // here before the bit is cleared. Two of the four ciphers are asked, one for each hash and key
    // size.
    EXPECT_EQ(EVP_aes_128_cbc_hmac_sha1(), nullptr);
    EXPECT_EQ(EVP_aes_256_cbc_hmac_sha256(), nullptr);
}

/* ---- multi-record encryption ---- */

class MultiRecord : public Record {
protected:
    // What one multi-record call left behind. interleave and packlen are the cipher's answers to
    // the preparation, written its count after encryption, and out holds 64 guard bytes past the
    // size offered.
    struct Result {
        bool aad_ok = false, enc_ok = false;
        unsigned int interleave = 0, packlen = 0;
        size_t written = 0;
        Bytes out;
    };

    // The maximum fragment has to be set before the maximum buffer size can be read;
    // RefusedRequests checks that the read fails without it.
    static bool set_frag(EVP_CIPHER_CTX *ctx, size_t frag)
    {
        TSRN_PARAM p[] = {TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_MAX_SEND_FRAGMENT, &frag),
                          TSRN_PARAM_construct_end()};
        return EVP_CIPHER_CTX_set_params(ctx, p) == 1;
    }

    // Prepares with a header announcing announced bytes (0: declared_len
    // counts), then encrypts payload into an output of out_size bytes
    // (0: the prepared size).
    Result run(EVP_CIPHER_CTX *ctx, uint64_t seq, size_t announced, size_t declared_len, unsigned int interleave,
               const Bytes &payload, size_t out_size = 0)
    {
        Result r;
        Bytes aad = header(seq, 0x0303, announced);
        // The storage is as large as the declared length, and at least the 13 bytes of the header,
        // so the size put in the parameter never exceeds the real buffer. The extra bytes are
        // zero.
        aad.resize(declared_len < 13 ? 13 : declared_len);
        TSRN_PARAM prep[] = {
            TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_AAD, aad.data(), declared_len),
            TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_INTERLEAVE, &interleave),
            TSRN_PARAM_construct_end()};
        r.aad_ok = EVP_CIPHER_CTX_set_params(ctx, prep) == 1;
        // A refused preparation leaves enc_ok false and out empty, so callers check aad_ok first.
        if (!r.aad_ok)
            return r;
        // The cipher may settle on fewer records than asked for, so the count is read back
        // together with the total output size.
        TSRN_PARAM back[] = {
            TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_INTERLEAVE, &r.interleave),
            TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_AAD_PACKLEN, &r.packlen),
            TSRN_PARAM_construct_end()};
        EXPECT_EQ(EVP_CIPHER_CTX_get_params(ctx, back), 1);
        // The fill value 0xee shows later whether anything was written past the records, or at all
        // after a refusal.
        r.out.assign((out_size ? out_size : r.packlen) + 64, 0xee);
        Bytes in(payload);
        // Encryption gets the record count the cipher answered, not the one requested, and an
        // output size without the guard bytes.
        TSRN_PARAM enc[] = {
            TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_ENC, r.out.data(),
                                              out_size ? out_size : r.packlen),
            TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_ENC_IN, in.data(), in.size()),
            TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_INTERLEAVE, &r.interleave),
            TSRN_PARAM_construct_end()};
        r.enc_ok = EVP_CIPHER_CTX_set_params(ctx, enc) == 1;
        if (r.enc_ok)
            r.written = get_size(ctx, TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_ENC_LEN);
        return r;
    }

    // Opens the records of one call with Nettle (explicit IV in clear) and
    // checks headers, MACs and padding; returns the payloads joined.
    static Bytes open_all(const Kind &k, const Bytes &key, const Bytes &mac_key, uint64_t seq, const Result &r)
    {
        Bytes joined;
        size_t off = 0;
        // The records lie end to end, each with a 5-byte header, 16 bytes of explicit IV in clear,
        // and the ciphertext.
        for (unsigned int i = 0; i < r.interleave; i++) {
            EXPECT_LE(off + 21, r.written);
            const uint8_t *rec = r.out.data() + off;
            EXPECT_EQ(rec[0], 23);
            EXPECT_EQ(rec[1], 3);
            EXPECT_EQ(rec[2], 3);
            // The length field counts the IV and the ciphertext but not the 5 header bytes, hence
            // the 5 added when moving on to the next record.
            const size_t body = (size_t)rec[3] << 8 | rec[4];
            EXPECT_EQ((body - 16) % 16, 0u);
            const Bytes ct(rec + 21, rec + 5 + body);
            // The explicit IV directly serves as the CBC IV here, whereas the single-record path
            // encrypts it as the first block.
            const Bytes plain = nettle_cbc(key, rec + 5, ct, false);
            const size_t pad = plain.back();
            // The padding must be the minimal one, below a full block.
            EXPECT_LT(pad, 16u) << "record " << i;
            // Undoes the layout from the end. A 1024-byte payload with a SHA-1 MAC has pad 11 and
            // 1056 bytes of plaintext, and 1056 - 11 - 1 - 20 gives 1024 again.
            const size_t plen = plain.size() - pad - 1 - k.mac_len;
            for (size_t j = plain.size() - pad - 1; j < plain.size(); j++)
                EXPECT_EQ(plain[j], pad);
            const Bytes payload(plain.begin(), plain.begin() + plen);
            // Each record is authenticated under its own sequence number, counting up from that of
            // the call.
            Bytes m = header(seq + i, 0x0303, plen);
            m.insert(m.end(), payload.begin(), payload.end());
            EXPECT_EQ(Bytes(plain.begin() + plen, plain.begin() + plen + k.mac_len),
                      nettle_hmac(k.mac_len, mac_key, m))
                << "record " << i;
            joined.insert(joined.end(), payload.begin(), payload.end());
            off += 5 + body;
        }
        // The headers must add up to the reported bytes, which in turn must match the size
        // promised by the preparation.
        EXPECT_EQ(off, r.written);
        EXPECT_EQ(r.written, r.packlen);
        for (size_t j = r.written; j < r.out.size(); j++)
            EXPECT_EQ(r.out[j], 0xee) << "written past the records";
        return joined;
    }
};

// The settings for the multi-record tests. The lane count expected for 16384 announced bytes
// depends on them.
const Path kMultiPaths[] = {
    {"native", [](TsrnCapScope &) {}},
    {"four_lanes", [](TsrnCapScope &s) {
         s.clear(1, 28);
         s.clear(2, 5);
     }},
    {"no_sha_ext", [](TsrnCapScope &s) { s.clear(2, 29); }},
};

// Four and eight records from one buffer, prepared from a header that
// announces the total or from the declared size, on each lane path.
TEST_F(MultiRecord, RecordsOpenWithNettle)
{
    std::mt19937_64 rng(8);
    for (const Path &path : kMultiPaths) {
        TsrnCapScope scope;
        path.apply(scope);
        for (const Kind &k : kKinds) {
            EVP_CIPHER *c = fetch(k);
            ASSERT_NE(c, nullptr);
            const Bytes key = random_bytes(rng, k.key_len), mac_key = random_bytes(rng, k.mac_len);
            // The key bytes fill the IV argument. open_all takes each record's IV from the output,
            // so this value is not needed to check the result.
            EVP_CIPHER_CTX *ctx = context(c, key, key.data(), mac_key, 0x0303, 1);
            ASSERT_TRUE(set_frag(ctx, 16384));
            // Header, IV, then payload, MAC and padding in whole blocks. For SHA-1 that is 16420
            // rounded down to 16416, plus 21, giving 16437. Adding 16 before rounding down leaves
            // room for at least one padding byte.
            EXPECT_EQ(get_size(ctx, TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_MAX_BUFSIZE),
                      5 + 16 + ((16384 + k.mac_len + 16) & ~(size_t)15));
            // interleave is the number of records requested and lanes the number the cipher is
            // expected to answer.
            struct Case {
                size_t announced, declared, total;
                unsigned int interleave, lanes;
            };
            // Read after the path has been applied, since the override changes the answer.
            const bool eight = tsrn_cap_avx2() != 0;
            // With an announced total the cipher picks the count: 5000 bytes get four records
            // although eight are asked for. With a declared size the requested count stands. The
            // last total is not a multiple of 8, so the records cannot all have the same length.
            const Case cases[] = {
                {4096, 13, 4096, 4, 4},
                {5000, 13, 5000, 8, 4},
                {16384, 13, 16384, 8, eight ? 8u : 4u},
                {0, 4 * 16384, 4 * 16384, 4, 4},
                {0, 8 * 16384, 8 * 16384, 8, 8},
                {0, 1000, 1000, 8, 8},
                {0, 8 * 1021 + 5, 8 * 1021 + 5, 8, 8},
            };
            for (const Case &cs : cases) {
                SCOPED_TRACE(std::string(path.label) + " " + k.name + " total " + std::to_string(cs.total) +
                             " interleave " + std::to_string(cs.interleave));
                const Bytes payload = random_bytes(rng, cs.total);
                // Dropping the low 8 bits leaves the top byte zero, so adding the record index
                // cannot wrap around.
                const uint64_t seq = rng() >> 8;
                const Result r = run(ctx, seq, cs.announced, cs.declared, cs.interleave, payload);
                ASSERT_TRUE(r.aad_ok);
                ASSERT_TRUE(r.enc_ok);
                EXPECT_EQ(r.interleave, cs.lanes);
                // The joined payloads must equal the input in order, which also shows that no byte
                // was lost or doubled between records.
                EXPECT_EQ(open_all(k, key, mac_key, seq, r), payload);
            }
            EVP_CIPHER_CTX_free(ctx);
            EVP_CIPHER_free(c);
        }
    }
}

// The record layer's control calls: the MAC key, the record header (which
// answers the bytes the cipher adds), the maximum buffer, and the two
// multi-record steps (which answer the output size and the bytes written).
TEST_F(MultiRecord, ControlCalls)
{
    std::mt19937_64 rng(12);
    const Kind &k = kKinds[0];
    EVP_CIPHER *c = fetch(k);
    ASSERT_NE(c, nullptr);
    const Bytes key = random_bytes(rng, k.key_len), mac_key = random_bytes(rng, k.mac_len);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_CipherInit_with_params(ctx, c, key.data(), key.data(), 1, nullptr), 1);
    ASSERT_GT(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_MAC_KEY, (int)mac_key.size(),
                                  const_cast<uint8_t *>(mac_key.data())), 0);
    Bytes aad = header(0, 0x0303, 100);
    // The same sum as in AadPadAndRecordLength: 16 + 84 + 20 padded to 128, less the 100
    // announced. The header may be rewritten by this call, so it is built anew further down.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_TLS1_AAD, 13, aad.data()), 28);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_TLS1_1_MULTIBLOCK_MAX_BUFSIZE, 16384, nullptr),
              (int)(5 + 16 + ((16384 + k.mac_len + 16) & ~(size_t)15)));

    const Bytes payload = random_bytes(rng, 4 * 4096);
    const uint64_t seq = 77;
    // A length of 0 in the header leaves the total to the length member of the parameter block.
    aad = header(seq, 0x0303, 0);
    // In the preparation step the input pointer holds the header and the output is null. For the
    // encryption the same structure is filled again with the real buffers.
    EVP_CTRL_TLS1_1_MULTIBLOCK_PARAM mb{nullptr, aad.data(), payload.size(), 4};
    const int packlen = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_TLS1_1_MULTIBLOCK_AAD, sizeof(mb), &mb);
    ASSERT_GT(packlen, (int)payload.size());
    // Filled in by hand so that open_all can check the control calls the same way as the parameter
    // calls.
    Result r;
    r.out.assign((size_t)packlen + 64, 0xee);
    mb = EVP_CTRL_TLS1_1_MULTIBLOCK_PARAM{r.out.data(), payload.data(), payload.size(), 4};
    const int written = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_TLS1_1_MULTIBLOCK_ENCRYPT, sizeof(mb), &mb);
    // Fatal, because open_all walks the output by these sizes.
    ASSERT_EQ(written, packlen);
    r.interleave = 4;
    r.packlen = (unsigned int)packlen;
    r.written = (size_t)written;
    EXPECT_EQ(open_all(k, key, mac_key, seq, r), payload);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
}

TEST_F(MultiRecord, RefusedRequests)
{
    const Kind &k = kKinds[0];
    EVP_CIPHER *c = fetch(k);
    ASSERT_NE(c, nullptr);
    const Bytes key(16, 5), mac_key(20, 6);
    EVP_CIPHER_CTX *ctx = context(c, key, key.data(), mac_key, 0x0303, 1);
    // No maximum fragment yet: no buffer size.
    size_t v = 0;
    // The size depends on the fragment limit, so without one the read has to fail instead of
    // answering a number.
    TSRN_PARAM p[] = {TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_MAX_BUFSIZE, &v),
                      TSRN_PARAM_construct_end()};
    EXPECT_NE(EVP_CIPHER_CTX_get_params(ctx, p), 1);
    ASSERT_TRUE(set_frag(ctx, 16384));

    const Bytes payload(8192, 0x42);
    ERR_clear_error();
    // The other tests use counts of 4 and 8; 6 is neither. The error queue was emptied just above,
    // so the reason checked next comes from this request.
    EXPECT_FALSE(run(ctx, 1, 8192, 13, 6, payload).aad_ok) << "interleave 6";
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PROV_R_FAILED_TO_GET_PARAMETER);
    EXPECT_FALSE(run(ctx, 1, 2000, 13, 4, payload).aad_ok) << "too short";
    EXPECT_FALSE(run(ctx, 1, 16385, 13, 4, payload).aad_ok) << "above one record";
    // Four records carry at most 4 * 16384 bytes, and this is one more. RecordsOpenWithNettle
    // covers the exact limit, which is accepted.
    EXPECT_FALSE(run(ctx, 1, 0, 4 * 16384 + 1, 4, payload).aad_ok) << "above four records";

    // An output entry smaller than the records (here: the payload size)
    // is refused before anything is written.
    Result r = run(ctx, 1, 8192, 13, 8, payload, payload.size());
    // The preparation does not see the output buffer, so it succeeds and the refusal comes from
    // the encryption step.
    EXPECT_TRUE(r.aad_ok);
    EXPECT_FALSE(r.enc_ok);
    for (uint8_t b : r.out)
        ASSERT_EQ(b, 0xee);
    // One byte less than the prepared size is already too small. The argument is evaluated before
    // r is assigned, so it uses the size from the run above.
    r = run(ctx, 1, 8192, 13, 8, payload, r.packlen - 1);
    EXPECT_FALSE(r.enc_ok);

    // TLS 1.0 has no explicit IVs; decrypting contexts have no multi-record mode.
    Bytes aad = header(1, 0x0301, 8192);
    unsigned int il = 4;
    TSRN_PARAM prep[] = {
        TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_AAD, aad.data(), aad.size()),
        TSRN_PARAM_construct_uint(TSRN_CIPHER_PARAM_TLS1_MULTIBLOCK_INTERLEAVE, &il), TSRN_PARAM_construct_end()};
    // The context was set up for 0x0303, so the refusal follows from the version in the header.
    EXPECT_NE(EVP_CIPHER_CTX_set_params(ctx, prep), 1);
    EVP_CIPHER_CTX *dec = context(c, key, key.data(), mac_key, 0x0303, 0);
    const Bytes aad12 = header(1, 0x0303, 8192);
    // The parameter list still points at aad's storage. Copying into it changes what the list
    // describes, while assigning another vector could move the storage and leave the pointer
    // stale.
    std::copy(aad12.begin(), aad12.end(), aad.begin());
    // The header is now one for TLS 1.2, so the direction of the context is what remains to be
    // refused.
    EXPECT_NE(EVP_CIPHER_CTX_set_params(dec, prep), 1);
    EVP_CIPHER_CTX_free(dec);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
}

} // namespace
