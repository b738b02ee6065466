// Every AES cipher row on every processor path against modes written here
// over Nettle's AES block functions: random keys, IVs and messages of
// lengths around the bulk routines' thresholds, fed in random pieces, in
// both directions. The CBC-CTS rows are compared across paths.
#include <nettle/aes.h>

#include <functional>
#include <random>

#include "cap_override.h"
#include "cipher_test_util.h"
#include "crypto/aes_platform.h"

using namespace cipher_test;

namespace {

// Nettle's AES for one key, both directions.
class NettleAes {
public:
    // Only the pair of schedules for the given size is filled in; the others stay uninitialized,
    // so encrypt and decrypt must switch on the same bits_. Sizes other than 16 and 24 bytes are
    // taken as 256-bit keys.
    explicit NettleAes(const Bytes &key) : bits_(key.size() * 8)
    {
        switch (bits_) {
        case 128:
            aes128_set_encrypt_key(&e128_, key.data());
            aes128_set_decrypt_key(&d128_, key.data());
            break;
        case 192:
            aes192_set_encrypt_key(&e192_, key.data());
            aes192_set_decrypt_key(&d192_, key.data());
            break;
        default:
            aes256_set_encrypt_key(&e256_, key.data());
            aes256_set_decrypt_key(&d256_, key.data());
        }
    }
    void encrypt(const uint8_t *in, uint8_t *out) const
    {
        switch (bits_) {
        // Nettle takes the byte count first and the destination before the source, the reverse of
        // this wrapper's argument order.
        case 128: aes128_encrypt(&e128_, 16, out, in); break;
        case 192: aes192_encrypt(&e192_, 16, out, in); break;
        default: aes256_encrypt(&e256_, 16, out, in);
        }
    }
    void decrypt(const uint8_t *in, uint8_t *out) const
    {
        switch (bits_) {
        case 128: aes128_decrypt(&d128_, 16, out, in); break;
        case 192: aes192_decrypt(&d192_, 16, out, in); break;
        default: aes256_decrypt(&d256_, 16, out, in);
        }
    }

private:
    size_t bits_;
    aes128_ctx e128_, d128_;
    aes192_ctx e192_, d192_;
    aes256_ctx e256_, d256_;
};

// The reference encryption of pt (ECB and CBC with PKCS#7 padding).
Bytes reference(const std::string &mode, const Bytes &key, Bytes iv, const Bytes &pt)
{
    const NettleAes aes(key);
    Bytes out;
    uint8_t ks[16];
    if (mode == "ECB" || mode == "CBC") {
        Bytes p(pt);
        // Padding is always added: 17 bytes gain 15 bytes of 0x0f, while an empty or block-aligned
        // message gains a full block of 0x10.
        p.insert(p.end(), 16 - pt.size() % 16, (uint8_t)(16 - pt.size() % 16));
        for (size_t i = 0; i < p.size(); i += 16) {
            uint8_t b[16];
            for (int j = 0; j < 16; j++)
                b[j] = p[i + j] ^ (mode == "CBC" ? iv[j] : 0);
            aes.encrypt(b, ks);
            out.insert(out.end(), ks, ks + 16);
            // The ciphertext block becomes the next chaining value. ECB stores it too but never
            // reads it.
            iv.assign(ks, ks + 16);
        }
    } else if (mode == "CTR") {
        for (size_t i = 0; i < pt.size(); i++) {
            if (i % 16 == 0) {
                aes.encrypt(iv.data(), ks);
                // Adds one to the counter as a 128-bit big-endian number. The loop moves left only
                // while a byte wraps to zero, so an ending of 00ff becomes 0100 after two steps.
                for (int j = 15; j >= 0 && ++iv[j] == 0; j--) {
                }
            }
            out.push_back(pt[i] ^ ks[i % 16]);
        }
    } else if (mode == "OFB") {
        for (size_t i = 0; i < pt.size(); i++) {
            if (i % 16 == 0) {
                aes.encrypt(iv.data(), ks);
                // The keystream block itself is fed back, so OFB does not depend on the message.
                iv.assign(ks, ks + 16);
            }
            out.push_back(pt[i] ^ ks[i % 16]);
        }
    } else if (mode == "CFB") {
        for (size_t i = 0; i < pt.size(); i++) {
            if (i % 16 == 0)
                aes.encrypt(iv.data(), ks);
            out.push_back(pt[i] ^ ks[i % 16]);
            // Ciphertext replaces the register byte by byte. The keystream for this block is
            // already computed, and by the next block the register holds the full previous
            // ciphertext block.
            iv[i % 16] = out.back();
        }
    } else if (mode == "CFB8") {
        for (uint8_t b : pt) {
            aes.encrypt(iv.data(), ks);
            // Only the first keystream byte is used; the register then drops its oldest byte and
            // takes in the ciphertext byte.
            out.push_back(b ^ ks[0]);
            iv.erase(iv.begin());
            iv.push_back(out.back());
        }
    } else {  // CFB1, most significant bit first
        out.assign(pt.size(), 0);
        for (size_t bit = 0; bit < pt.size() * 8; bit++) {
            aes.encrypt(iv.data(), ks);
            // Bit 10, for example, is in byte 1 at shift 5. It is combined with the top bit of the
            // keystream.
            const int c = ((pt[bit / 8] >> (7 - bit % 8)) & 1) ^ (ks[0] >> 7);
            out[bit / 8] |= (uint8_t)(c << (7 - bit % 8));
            // Shifts the register left by one bit. Going upward matters: each byte needs the top
            // bit of its right neighbour before that neighbour is shifted.
            for (int j = 0; j < 15; j++)
                iv[j] = (uint8_t)(iv[j] << 1 | iv[j + 1] >> 7);
            iv[15] = (uint8_t)(iv[15] << 1 | c);
        }
    }
    return out;
}

struct CapPath {
    const char *name;
    std::vector<std::pair<int, int>> cleared;  // (word, bit)
};

// Each entry lists the capability bits to clear on top of what the processor reports, so the empty
// list runs the path the machine would pick itself.
const CapPath kCapPaths[] = {
    {"as probed", {}},
    {"aesni without vaes", {{3, 9}}},
    {"bit-sliced and vector-permute", {{1, 25}}},
    {"portable bit-sliced", {{1, 25}, {1, 9}}},
};

// Length 0 still gives one padding block in ECB and CBC. 1027 is 64 blocks plus 3 bytes, and 4101
// is 256 blocks plus 5.
const size_t kLengths[] = {0, 1, 15, 16, 17, 31, 48, 255, 256, 257, 400, 1027, 4096 + 5};

class AesPaths : public DefaultProviderTest {
protected:
    // Random messages of every length above through name, whole and in
    // pieces, checked against the reference in both directions.
    void check(const char *name, const std::string &mode, size_t keylen, std::mt19937 &rng)
    {
        EVP_CIPHER *c = EVP_CIPHER_fetch(libctx, name, nullptr);
        ASSERT_NE(c, nullptr) << name;
        for (size_t len : kLengths) {
            // The reference runs one block encryption per bit, so 400 bytes would already need
            // 3200 of them; CFB1 stops at 257 bytes.
            if (mode == "CFB1" && len > 300)
                continue;
            Bytes key(keylen), iv(16), pt(len);
            for (auto *b : {&key, &iv, &pt})
                for (auto &x : *b)
                    x = (uint8_t)rng();
            const Bytes ct = reference(mode, key, iv, pt);
            std::vector<size_t> cut;
            // Draws pieces of 1 to 300 bytes until they cover the message; their sum can go past
            // its end. For length 0 the list stays empty, so both passes below run it whole.
            for (size_t done = 0; done < len;) {
                cut.push_back(1 + rng() % 300);
                done += cut.back();
            }
            const Bytes civ = mode == "ECB" ? Bytes() : iv;
            for (const auto &pieces : {std::vector<size_t>{}, cut}) {
                CipherRun e = crypt(c, key, civ, pt, 1, pieces);
                ASSERT_TRUE(e.ok) << name << " " << len;
                ASSERT_EQ(to_hex(e.out), to_hex(ct)) << name << " " << len;
                CipherRun d = crypt(c, key, civ, ct, 0, pieces);
                ASSERT_TRUE(d.ok) << name << " " << len;
                ASSERT_EQ(d.out, pt) << name << " " << len;
            }
        }
        EVP_CIPHER_free(c);
    }

    void all_rows()
    {
        // The generator is seeded anew on each call, so every processor path sees the same keys,
        // IVs and messages.
        std::mt19937 rng(24);
        const char *modes[] = {"ECB", "CBC", "OFB", "CFB", "CFB1", "CFB8", "CTR"};
        for (size_t bits : {128, 192, 256}) {
            for (const char *m : modes) {
                const std::string name = "AES-" + std::to_string(bits) + "-" + m;
                check(name.c_str(), m, bits / 8, rng);
            }
        }
    }

    // CBC-CTS output of fixed inputs, for comparison across paths.
    Bytes cts_outputs()
    {
        Bytes all;
        for (const char *name : {"AES-128-CBC-CTS", "AES-192-CBC-CTS", "AES-256-CBC-CTS"}) {
            EVP_CIPHER *c = EVP_CIPHER_fetch(libctx, name, nullptr);
            // CTS needs at least one full block, so the lengths start at 16. The results are
            // joined in a fixed order, which lets the caller compare a single byte string.
            for (size_t len : {16, 17, 300, 1027}) {
                const Bytes key((size_t)EVP_CIPHER_get_key_length(c), 0x4b), iv(16, 0x1f),
                    pt(len, (uint8_t)len);
                CipherRun e = crypt(c, key, iv, pt, 1);
                CipherRun d = crypt(c, key, iv, e.out, 0);
                EXPECT_EQ(d.out, pt) << name << " " << len;
                all.insert(all.end(), e.out.begin(), e.out.end());
            }
            EVP_CIPHER_free(c);
        }
        return all;
    }
};

TEST_F(AesPaths, EveryRowOnEveryPathMatchesTheReference)
{
    Bytes cts_first;
    for (const CapPath &p : kCapPaths) {
        SCOPED_TRACE(p.name);
        // A new scope for each path keeps the bits cleared for one entry from adding up with those
        // of the next.
        TsrnCapScope scope;
        for (auto [word, bit] : p.cleared)
            scope.clear(word, bit);
        all_rows();
        const Bytes cts = cts_outputs();
        // The first path's output becomes the baseline, so its own comparison is trivial and the
        // later paths are held to it.
        if (cts_first.empty())
            cts_first = cts;
        EXPECT_EQ(cts, cts_first);
    }
}

TEST_F(AesPaths, CounterCarriesAcrossThe32BitAnd128BitBoundaries)
{
    // The first counter carries out of its low 32 bits at the third block, the second out of its
    // low 64 bits at the second block. The third wraps all 128 bits at the fifth block, which 80
    // bytes just reach. The last starts from zero.
    const char *ivs[] = {"000000000000000000000000fffffffe", "0000000000000001ffffffffffffffff",
                         "fffffffffffffffffffffffffffffffc", "00000000000000000000000000000000"};
    for (const CapPath &p : kCapPaths) {
        SCOPED_TRACE(p.name);
        TsrnCapScope scope;
        for (auto [word, bit] : p.cleared)
            scope.clear(word, bit);
        EVP_CIPHER *c = EVP_CIPHER_fetch(libctx, "AES-128-CTR", nullptr);
        ASSERT_NE(c, nullptr);
        const Bytes key(16, 0x2c);
        for (const char *ivhex : ivs) {
            const Bytes iv = hex(ivhex);
            for (size_t len : {size_t{80}, size_t{83}, size_t{16 * 40}}) {
                const Bytes pt(len, 0x99), ct = reference("CTR", key, iv, pt);
                // The pieces add up to 67 bytes, fewer than each length here, so the rest of the
                // message must still be processed for the outputs to match.
                for (const auto &pieces : {std::vector<size_t>{}, std::vector<size_t>{16, 16, 32, 3}}) {
                    CipherRun e = crypt(c, key, iv, pt, 1, pieces);
                    ASSERT_TRUE(e.ok);
                    EXPECT_EQ(to_hex(e.out), to_hex(ct)) << ivhex << " " << len;
                }
            }
        }
        EVP_CIPHER_free(c);
    }
}

TEST_F(AesPaths, WideVectorRoutines)
{
    // Both routines must be available, or the run would repeat paths already covered. No
    // capabilities are cleared here, so the provider makes its own choice.
    if (!aes_cbc_decrypt_vaes_capable() || !aes_cfb128_vaes_capable())
        GTEST_SKIP() << "no AVX-512 with VAES on this processor";
    all_rows();
}

}  // namespace
