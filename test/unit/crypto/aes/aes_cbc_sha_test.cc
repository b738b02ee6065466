// AES-CBC run together with SHA-1/SHA-256 compression, and multi-buffer
// AES-CBC: every processor path (forced through the capability vector)
// against Nettle's AES-CBC and HMAC and the portable SHA block functions.
#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/hmac.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "aes_test_util.h"
#include "cap_override.h"
#include "crypto/aes_cbc_sha.h"
#include "crypto/aes_platform.h"
#include "crypto/sha.h"
#include "guard_page.h"

using aes_test::Bytes;
using aes_test::random_bytes;
using aes_test::set_bit;

namespace {

// Nettle AES-CBC for any key size.
struct NettleCbc {
    // Both directions are scheduled up front, so one object serves enc and dec. Sizes other than
    // 16 and 24 bytes fall into the 256-bit branch, which reads 32 bytes, so a key must be exactly
    // 16, 24 or 32 bytes long.
    explicit NettleCbc(const Bytes &key) : bits(8 * key.size())
    {
        if (bits == 128) {
            aes128_set_encrypt_key(&e128, key.data());
            aes128_set_decrypt_key(&d128, key.data());
        } else if (bits == 192) {
            aes192_set_encrypt_key(&e192, key.data());
            aes192_set_decrypt_key(&d192, key.data());
        } else {
            aes256_set_encrypt_key(&e256, key.data());
            aes256_set_decrypt_key(&d256, key.data());
        }
    }
    Bytes enc(const Bytes &in, const uint8_t *iv0) const { return run(in, iv0, true); }
    Bytes dec(const Bytes &in, const uint8_t *iv0) const { return run(in, iv0, false); }
    // Nettle's CBC functions advance the IV they are given, so the work is done on a local copy
    // and the caller's iv0 can be used again for another call. The input must be a whole number of
    // 16-byte blocks; empty input gives empty output.
    Bytes run(const Bytes &in, const uint8_t *iv0, bool encrypt) const
    {
        Bytes out(in.size()), iv(iv0, iv0 + 16);
        // The context picked here and the function picked below must agree in key size and
        // direction. The casts erase the context type, so the compiler cannot catch a mismatched
        // pair.
        const void *c = bits == 128   ? (encrypt ? (const void *)&e128 : (const void *)&d128)
                        : bits == 192 ? (encrypt ? (const void *)&e192 : (const void *)&d192)
                                      : (encrypt ? (const void *)&e256 : (const void *)&d256);
        nettle_cipher_func *f = bits == 128   ? (nettle_cipher_func *)(encrypt ? aes128_encrypt : aes128_decrypt)
                                : bits == 192 ? (nettle_cipher_func *)(encrypt ? aes192_encrypt : aes192_decrypt)
                                              : (nettle_cipher_func *)(encrypt ? aes256_encrypt : aes256_decrypt);
        (encrypt ? cbc_encrypt : cbc_decrypt)(c, f, 16, iv.data(), in.size(), out.data(), in.data());
        return out;
    }
    size_t bits;
    aes128_ctx e128{}, d128{};
    aes192_ctx e192{}, d192{};
    aes256_ctx e256{}, d256{};
};

// A capability setting and the routine names it must select.
struct Path {
    // Becomes the suffix of the generated test name, so it must be unique in the list and made of
    // letters, digits and underscores only.
    const char *label;
    std::function<void(TsrnCapScope &)> apply;
    const char *sha1_body;   // nullptr: SHA-1 not checked on this path
    const char *sha256_body; // nullptr: SHA-256 not checked on this path
};

// Entries two to six clear (2, 29) so that the sha_ext routines are not chosen again. The avx2
// entry also clears the two bits that avx_intel and xop set, and no_aes clears a single bit and
// still expects "separate" for both hashes. Each entry builds on the vector as the processor
// reports it, not on the entry before it.
std::vector<Path> paths()
{
    return {
        {"sha_ext", [](TsrnCapScope &) {}, "sha1_shani", "sha256_shani"},
        {"avx_intel",
         [](TsrnCapScope &s) {
             s.clear(2, 29);
             set_bit(s, 0, 30);
         },
         "sha1_avx", nullptr},
        {"xop",
         [](TsrnCapScope &s) {
             s.clear(2, 29);
             set_bit(s, 1, 11);
         },
         nullptr, "sha256_xop_avx"},
        {"avx2",
         [](TsrnCapScope &s) {
             s.clear(2, 29);
             s.clear(0, 30);
             s.clear(1, 11);
         },
         "sha1_ssse3", "sha256_avx2"},
        {"avx",
         [](TsrnCapScope &s) {
             s.clear(2, 29);
             s.clear(1, 11);
             s.clear(2, 5);
         },
         nullptr, "sha256_avx"},
        {"no_vector",
         [](TsrnCapScope &s) {
             s.clear(2, 29);
             s.clear(1, 11);
             s.clear(2, 5);
             s.clear(1, 28);
             s.clear(1, 9);
         },
         "separate", "separate"},
        {"no_aes",
         [](TsrnCapScope &s) { s.clear(1, 25); }, "separate", "separate"},
    };
}

// Applies a path; false (with the reason) when this processor cannot reach it.
bool enter(TsrnCapScope &s, const Path &p, std::string &why)
{
    // The setting is applied even when the result is false, so a caller that gets false should
    // drop the scope and skip. A different routine name leads to a skipped test, not a failed one;
    // after a change to the routine selection, look at the skip reasons as well as the failures.
    p.apply(s);
    if (p.sha1_body && std::string(tsrn_aesni_cbc_sha1_body_name()) != p.sha1_body) {
        why = std::string("SHA-1 routine is ") + tsrn_aesni_cbc_sha1_body_name();
        return false;
    }
    if (p.sha256_body && std::string(tsrn_aesni_cbc_sha256_body_name()) != p.sha256_body) {
        why = std::string("SHA-256 routine is ") + tsrn_aesni_cbc_sha256_body_name();
        return false;
    }
    return true;
}

// The digest length doubles as the length of the random HMAC key in the record test.
struct Sha {
    const char *name;
    bool sha256;
    size_t dlen;
};

const Sha kSha1{"sha1", false, 20};
const Sha kSha256{"sha256", true, 32};

// One hash state of either kind.
struct HashState {
    // Both contexts exist in every object, but only the one chosen by kind is initialised and
    // used; the other keeps its zeroes. Every method has to branch on kind in the same way.
    explicit HashState(const Sha &s) : kind(s)
    {
        if (s.sha256)
            SHA256_Init(&c256);
        else
            SHA1_Init(&c1);
    }
    void update(const uint8_t *p, size_t n)
    {
        if (kind.sha256)
            SHA256_Update(&c256, p, n);
        else
            SHA1_Update(&c1, p, n);
    }
    Bytes final()
    {
        Bytes d(kind.dlen);
        if (kind.sha256)
            SHA256_Final(d.data(), &c256);
        else
            SHA1_Final(d.data(), &c1);
        return d;
    }
    // Bytes waiting in the unfinished hash block. After 64 + 13 bytes it is 13, which leaves 51
    // bytes to the next block boundary.
    uint32_t fill() const { return kind.sha256 ? c256.fill : c1.fill; }
    // Counts bytes hashed outside update.
    void add_bytes(uint64_t n)
    {
        // The stitched routine changes the hash words but not the length count, so its bytes must
        // be added here before final, which puts the length into the padding. The halves are
        // joined to let the carry through: with lo at 0xFFFFFE00, adding 64 bytes (512 bits) gives
        // lo 0 and raises hi by one. The fill is left alone, so n should be whole 64-byte blocks.
        uint32_t &lo = kind.sha256 ? c256.bits_lo : c1.bits_lo;
        uint32_t &hi = kind.sha256 ? c256.bits_hi : c1.bits_hi;
        uint64_t bits = ((uint64_t)hi << 32 | lo) + 8 * n;
        lo = (uint32_t)bits;
        hi = (uint32_t)(bits >> 32);
    }
    // Encrypts 64 * blocks bytes from in and compresses as many from sha_in, which may lie further
    // on in the same buffer. On return iv holds the last ciphertext block, ready for the next CBC
    // call. Whatever is buffered in the hash state is ignored, so for a correct running hash the
    // fill must be 0 on entry.
    void stitch(const uint8_t *in, uint8_t *out, size_t blocks, const AES_KEY *k, uint8_t *iv,
                const uint8_t *sha_in)
    {
        if (kind.sha256)
            aesni_cbc_sha256_enc(in, out, blocks, k, iv, &c256, sha_in);
        else
            aesni_cbc_sha1_stitch(in, out, blocks, k, iv, &c1, sha_in);
    }
    // Here n counts 64-byte blocks, unlike the byte count that update takes.
    void blocks_portable(const uint8_t *p, size_t n)
    {
        if (kind.sha256)
            sha256_blocks_scalar(&c256, p, n);
        else
            sha1_blocks_scalar(&c1, p, n);
    }
    // Gives the chaining words as they lie in memory, without padding or byte-order conversion.
    // They can be compared with those of another HashState, but not with a digest from final.
    Bytes words() const
    {
        const uint8_t *p = kind.sha256 ? (const uint8_t *)c256.h : (const uint8_t *)c1.h;
        return Bytes(p, p + (kind.sha256 ? 32 : 20));
    }
    Sha kind;
    SHA_CTX c1{};
    SHA256_CTX c256{};
};

// MAC-then-encrypt of one TLS record (RFC 5246 section 6.2.3.2) the way the
// record cipher does it: HMAC over header and payload with the stitched
// routine covering whole hash blocks, then MAC and padding, then CBC over
// what is left, all in place. explicit_iv is 16 bytes (TLS 1.1 and later)
// or empty.
Bytes stitched_record(const Sha &sha, const Bytes &key, const Bytes &mac_key, const uint8_t iv[16],
                      const uint8_t hdr[13], const Bytes &explicit_iv, const Bytes &payload)
{
    AES_KEY ks;
    // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns Bytes.
    EXPECT_EQ(aesni_set_encrypt_key(key.data(), (int)(8 * key.size()), &ks), 0);
    Bytes k(mac_key);
    // HMAC pads a short key with zeroes to the hash block size. A key over 64 bytes would be cut
    // here where HMAC hashes it first, so callers must stay within 64; the tests pass 20 or 32.
    k.resize(64, 0);
    Bytes ipad(k), opad(k);
    for (auto &b : ipad)
        b ^= 0x36;
    for (auto &b : opad)
        b ^= 0x5c;

    Bytes buf(explicit_iv);
    buf.insert(buf.end(), payload.begin(), payload.end());
    const size_t ivlen = explicit_iv.size(), len = buf.size();
    // Rounds up so that 1 to 16 padding bytes always fit. With SHA-1 and 300 bytes, (300 + 20 +
    // 16) & ~15 is 336, which leaves 16 bytes of padding; with 0 bytes the total is 32 and the
    // padding 12.
    const size_t total = (len + sha.dlen + 16) & ~(size_t)15;
    buf.resize(total);

    HashState md(sha);
    md.update(ipad.data(), 64);
    md.update(hdr, 13);
    // The ipad block is compressed whole and the 13 header bytes stay buffered, so this is 51: the
    // payload bytes needed to complete that block.
    const size_t sha_off = 64 - md.fill();
    uint8_t chain[16];
    std::memcpy(chain, iv, 16);
    size_t aes_done = 0, hashed = ivlen;
    // Stitching needs those 51 bytes plus at least one full block, so it starts at a payload of
    // 115 bytes. Shorter records skip this branch, and the plain hash and CBC calls below do
    // everything.
    if (len - ivlen >= sha_off + 64) {
        // These bytes must be hashed before the stitched call, which encrypts in place from the
        // start of the buffer and would overwrite them. Hashing them also brings the fill to 0, so
        // the stitched blocks start on a block boundary.
        md.update(buf.data() + ivlen, sha_off);
        // For 300 payload bytes this is (300 - 51) / 64 = 3. The stitched call then encrypts 192
        // bytes and hashes payload bytes 51 to 242, leaving 57 to hash and, without an explicit
        // IV, 144 of the 336 to encrypt.
        const size_t blocks = (len - ivlen - sha_off) / 64;
        md.stitch(buf.data(), buf.data(), blocks, &ks, chain, buf.data() + ivlen + sha_off);
        md.add_bytes(64 * blocks);
        aes_done = 64 * blocks;
        hashed = ivlen + sha_off + 64 * blocks;
    }
    // The hashing position is ahead of the encryption position by ivlen + 51 bytes, so what is
    // read here is still plaintext.
    md.update(buf.data() + hashed, len - hashed);
    Bytes inner = md.final();
    HashState outer(sha);
    outer.update(opad.data(), 64);
    outer.update(inner.data(), inner.size());
    Bytes mac = outer.final();
    std::memcpy(buf.data() + len, mac.data(), sha.dlen);
    const size_t padlen = total - len - sha.dlen;
    // TLS sets every padding byte, the final length byte included, to the padding size less one:
    // 16 bytes of padding are sixteen bytes of value 15.
    std::memset(buf.data() + len + sha.dlen, (int)(padlen - 1), padlen);
    // chain is the last ciphertext block of the stitched part, or the record's IV if nothing was
    // stitched, so the two parts form one CBC chain.
    aesni_cbc_encrypt(buf.data() + aes_done, buf.data() + aes_done, total - aes_done, &ks, chain, 1);
    return buf;
}

// The same record with Nettle: HMAC, then AES-CBC.
Bytes reference_record(const Sha &sha, const Bytes &key, const Bytes &mac_key, const uint8_t iv[16],
                       const uint8_t hdr[13], const Bytes &explicit_iv, const Bytes &payload)
{
    // The MAC covers the header and payload only. The explicit IV is encrypted as the first
    // plaintext block but not authenticated, which matches the hashing start at ivlen in
    // stitched_record.
    Bytes mac(sha.dlen);
    if (sha.sha256) {
        hmac_sha256_ctx h;
        hmac_sha256_set_key(&h, mac_key.size(), mac_key.data());
        hmac_sha256_update(&h, 13, hdr);
        hmac_sha256_update(&h, payload.size(), payload.data());
        hmac_sha256_digest(&h, mac.size(), mac.data());
    } else {
        hmac_sha1_ctx h;
        hmac_sha1_set_key(&h, mac_key.size(), mac_key.data());
        hmac_sha1_update(&h, 13, hdr);
        hmac_sha1_update(&h, payload.size(), payload.data());
        hmac_sha1_digest(&h, mac.size(), mac.data());
    }
    Bytes plain(explicit_iv);
    plain.insert(plain.end(), payload.begin(), payload.end());
    plain.insert(plain.end(), mac.begin(), mac.end());
    // Gives 16, not 0, when the data already ends on a block boundary, since at least the length
    // byte must be present.
    const size_t padlen = 16 - plain.size() % 16;
    plain.insert(plain.end(), padlen, (uint8_t)(padlen - 1));
    return NettleCbc(key).enc(plain, iv);
}

class StitchPath : public ::testing::TestWithParam<Path> {};

// Routine level: out, ivec and the hash words equal CBC plus compression of
// the hash input, for every key size and layout; the bit count and fill
// stay as they were, and nothing past sha_in + 64 * blocks is read.
TEST_P(StitchPath, EqualsCbcPlusCompression)
{
    TsrnCapScope scope;
    std::string why;
    if (!enter(scope, GetParam(), why))
        GTEST_SKIP() << why;
    std::mt19937_64 rng(7);
    for (const Sha &sha : {kSha1, kSha256}) {
        for (size_t kbytes : {16, 24, 32}) {
            const Bytes key = random_bytes(rng, kbytes);
            NettleCbc ref(key);
            AES_KEY ks;
            ASSERT_EQ(aesni_set_encrypt_key(key.data(), (int)(8 * kbytes), &ks), 0);
            for (size_t blocks : {1, 2, 3, 4, 5, 9}) {
                // sha_offset < 0: hash input in a separate buffer ending at a
                // guard page; otherwise in place with the hash input that far
                // ahead of the cipher input.
                for (int sha_offset : {-1, 1, 17, 64, 80}) {
                    SCOPED_TRACE(std::string(sha.name) + " key " + std::to_string(kbytes) + " blocks " +
                                 std::to_string(blocks) + " offset " + std::to_string(sha_offset));
                    const size_t n = 64 * blocks;
                    // The hash input may start up to 80 bytes in and runs for n bytes, so the
                    // extra 96 bytes keep every in-place layout inside the buffer.
                    Bytes buf = random_bytes(rng, n + 96);
                    const Bytes plain(buf.begin(), buf.begin() + n);
                    const Bytes iv = random_bytes(rng, 16);
                    GuardedBuffer side(n);
                    const uint8_t *sha_in;
                    if (sha_offset < 0) {
                        Bytes h = random_bytes(rng, n);
                        std::memcpy(side.data(), h.data(), n);
                        sha_in = side.data();
                    } else {
                        // With offset 1 the first hash block is bytes 1 to 64 while the first four
                        // cipher blocks are written to bytes 0 to 63. The routine must therefore
                        // load its hash input before it stores the ciphertext over it.
                        sha_in = buf.data() + sha_offset;
                    }
                    // Copied before the call, because in-place encryption overwrites part of the
                    // hash input and the expected words are those of the plaintext.
                    const Bytes sha_data(sha_in, sha_in + n);

                    HashState want(sha), got(sha);
                    // A prefix of 0 to 63 bytes does not complete a block, so it stays buffered.
                    // This gives the later checks on the bit count, fill and buffer something
                    // other than the initial state to compare.
                    const Bytes prefix = random_bytes(rng, rng() % 64);
                    want.update(prefix.data(), prefix.size());
                    got.update(prefix.data(), prefix.size());
                    want.blocks_portable(sha_data.data(), blocks);
                    // Taken after the prefix and before the stitched call, so that any difference
                    // comes from that call alone.
                    const SHA_CTX c1_before = got.c1;
                    const SHA256_CTX c256_before = got.c256;

                    uint8_t chain[16];
                    std::memcpy(chain, iv.data(), 16);
                    got.stitch(buf.data(), buf.data(), blocks, &ks, chain, sha_in);

                    const Bytes want_ct = ref.enc(plain, iv.data());
                    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n), want_ct);
                    EXPECT_EQ(Bytes(chain, chain + 16), Bytes(want_ct.end() - 16, want_ct.end()));
                    EXPECT_EQ(got.words(), want.words());
                    if (sha.sha256) {
                        EXPECT_EQ(got.c256.bits_lo, c256_before.bits_lo);
                        EXPECT_EQ(got.c256.fill, c256_before.fill);
                        EXPECT_EQ(0, std::memcmp(got.c256.buf, c256_before.buf, 64));
                    } else {
                        EXPECT_EQ(got.c1.bits_lo, c1_before.bits_lo);
                        EXPECT_EQ(got.c1.fill, c1_before.fill);
                        EXPECT_EQ(0, std::memcmp(got.c1.buf, c1_before.buf, 64));
                    }
                }
            }
        }
    }
}

// Record level: MAC-then-encrypt records built with the stitched routine
// equal Nettle's HMAC followed by AES-CBC, for every payload length around
// the hash-block boundaries and a few long records, with and without an
// explicit IV.
TEST_P(StitchPath, TlsRecordsEqualHmacThenCbc)
{
    TsrnCapScope scope;
    std::string why;
    if (!enter(scope, GetParam(), why))
        GTEST_SKIP() << why;
    std::mt19937_64 rng(11);
    std::vector<size_t> lengths;
    // The range crosses the points where the number of stitched blocks changes: 115 bytes give the
    // first block, 179 the second and 243 the third.
    for (size_t l = 0; l <= 300; l++)
        lengths.push_back(l);
    for (size_t l : {511, 1024, 1500, 4095, 16384})
        lengths.push_back(l);
    for (const Sha &sha : {kSha1, kSha256}) {
        for (size_t kbytes : {16, 32}) {
            const Bytes key = random_bytes(rng, kbytes), mac_key = random_bytes(rng, sha.dlen);
            for (size_t ivlen : {0, 16}) {
                for (size_t len : lengths) {
                    const Bytes payload = random_bytes(rng, len), explicit_iv = random_bytes(rng, ivlen);
                    const Bytes iv = random_bytes(rng, 16);
                    uint8_t hdr[13];
                    for (auto &b : hdr)
                        b = (uint8_t)rng();
                    // The last two header bytes are the payload length, high byte first and
                    // without the explicit IV: 1500 is stored as 0x05, 0xDC. The other eleven
                    // bytes stay random, as both builders merely hash them.
                    hdr[11] = (uint8_t)(len >> 8);
                    hdr[12] = (uint8_t)len;
                    // A mismatch ends the test at once, as a broken path could otherwise report a
                    // failure for each of several thousand records.
                    ASSERT_EQ(stitched_record(sha, key, mac_key, iv.data(), hdr, explicit_iv, payload),
                              reference_record(sha, key, mac_key, iv.data(), hdr, explicit_iv, payload))
                        << sha.name << " key " << kbytes << " iv " << ivlen << " len " << len;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, StitchPath, ::testing::ValuesIn(paths()),
                         [](const ::testing::TestParamInfo<Path> &i) { return std::string(i.param.label); });

TEST(StitchSha256, NullInputIsAProbe)
{
    TsrnCapScope scope;
    // With a null input the routine must answer 1 without touching the other pointers, which are
    // null too. The second call expects the same answer with every capability cleared, so the
    // result must not depend on the processor path.
    EXPECT_EQ(aesni_cbc_sha256_enc(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 1);
    scope.clear_all();
    EXPECT_EQ(aesni_cbc_sha256_enc(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr), 1);
}

// ---- multi-buffer CBC ----

struct MultiPath {
    const char *label;
    std::function<void(TsrnCapScope &)> apply;
    const char *lanes; // what a call with num = 2 must run
};

// Uses the processor's own setting for eight lanes and clears one bit for each of the others. A
// processor that does not run eight lanes by itself skips the first entry.
std::vector<MultiPath> multi_paths()
{
    return {{"eight", [](TsrnCapScope &) {}, "8"},
            {"four", [](TsrnCapScope &s) { s.clear(1, 28); }, "4"},
            {"portable", [](TsrnCapScope &s) { s.clear(1, 25); }, "1"}};
}

class MultiCbc : public ::testing::TestWithParam<MultiPath> {
protected:
    void SetUp() override
    {
        GetParam().apply(scope_);
        // A skip raised in SetUp also keeps the test body from running. The name is asked for with
        // num = 2 only, so it says nothing about which routine serves a call with num = 1.
        if (std::string(tsrn_aesni_multi_cbc_body_name(2)) != GetParam().lanes)
            GTEST_SKIP() << "runs " << tsrn_aesni_multi_cbc_body_name(2) << " lanes here";
    }
    // A member and not a local of SetUp, so that the scope is still alive while the test body
    // runs.
    TsrnCapScope scope_;
};

// Each lane's buffers end at a guard page, so any access past a lane's
// count faults; lanes of length 0 or below get buffers of no size at all.
struct Lanes {
    Lanes(std::mt19937_64 &rng, const std::vector<int> &counts, bool in_place)
    {
        for (int c : counts) {
            const size_t n = c > 0 ? 16 * (size_t)c : 0;
            in.push_back(std::make_unique<GuardedBuffer>(n));
            // The null entry keeps out at the same index as in and desc when a lane works in
            // place.
            out.push_back(in_place ? nullptr : std::make_unique<GuardedBuffer>(n));
            Bytes data = random_bytes(rng, n);
            // An empty vector may return a null data pointer, which must not be handed to memcpy
            // even for zero bytes.
            if (n)
                std::memcpy(in.back()->data(), data.data(), n);
            plain.push_back(data);
            CIPH_LANE_DESC d{};
            // The descriptors hold bare pointers into the guarded buffers owned by in and out, so
            // they are valid only as long as this object. Copying desc copies the pointers, not
            // the data.
            d.input = in.back()->data();
            d.output = in_place ? in.back()->data() : out.back()->data();
            // Zero and negative counts are passed on unchanged, because the routines under test
            // have to cope with them.
            d.blocks = c;
            Bytes iv = random_bytes(rng, 16);
            std::memcpy(d.iv, iv.data(), 16);
            desc.push_back(d);
        }
    }
    Bytes output(size_t i) const
    {
        const size_t n = desc[i].blocks > 0 ? 16 * (size_t)desc[i].blocks : 0;
        return Bytes(desc[i].output, desc[i].output + n);
    }
    std::vector<std::unique_ptr<GuardedBuffer>> in, out;
    std::vector<Bytes> plain;
    std::vector<CIPH_LANE_DESC> desc;
};

TEST_P(MultiCbc, LanesEqualSingleCbc)
{
    std::mt19937_64 rng(3);
    // Each row has 4 or 8 lanes. Zero and negative counts must yield no output, and the last row
    // sets a lane of 130 blocks beside lanes of one or none, so the lanes finish far apart.
    const std::vector<std::vector<int>> shapes = {
        {3, 1, 0, 5}, {-2, 4, 4, 1}, {7, 7, 7, 7, 7, 7, 7, 6}, {0, 0, 0, 0, 2, 9, 1, 3}, {1, 0, -1, 0, 0, 0, 0, 130}};
    for (size_t kbytes : {16, 24, 32}) {
        const Bytes key = random_bytes(rng, kbytes);
        NettleCbc ref(key);
        AES_KEY ek, dk;
        ASSERT_EQ(aesni_set_encrypt_key(key.data(), (int)(8 * kbytes), &ek), 0);
        ASSERT_EQ(aesni_expand_decrypt_key(key.data(), (int)(8 * kbytes), &dk), 0);
        for (const auto &shape : shapes) {
            for (bool in_place : {false, true}) {
                for (bool enc : {true, false}) {
                    SCOPED_TRACE("key " + std::to_string(kbytes) + " lanes " + std::to_string(shape.size()) +
                                 (in_place ? " in place" : "") + (enc ? " enc" : " dec"));
                    Lanes l(rng, shape, in_place);
                    const auto before = l.desc;
                    // num counts groups of four descriptors: 4 lanes give 1 and 8 lanes give 2. A
                    // new row must therefore have a multiple of four lanes, or the last ones would
                    // not be processed.
                    const int num = (int)shape.size() / 4;
                    if (enc)
                        aesni_multi_cbc_encrypt(l.desc.data(), &ek, num);
                    else
                        aesni_multi_cbc_decrypt(l.desc.data(), &dk, num);
                    for (size_t i = 0; i < shape.size(); i++) {
                        const uint8_t *iv = reinterpret_cast<const uint8_t *>(before[i].iv);
                        // For decryption the random input is simply treated as ciphertext, so
                        // plain means the input of the call in both directions.
                        EXPECT_EQ(l.output(i), enc ? ref.enc(l.plain[i], iv) : ref.dec(l.plain[i], iv))
                            << "lane " << i;
                        // The routine must leave the whole descriptor as it was: pointers, count
                        // and IV. A caller that wants to go on with a lane has to advance these
                        // itself.
                        EXPECT_EQ(0, std::memcmp(&l.desc[i], &before[i], sizeof(CIPH_LANE_DESC)));
                    }
                }
            }
        }
    }
}

// Continuing each lane from its last ciphertext block gives the output of
// one longer call (the way the record layer walks long records in chunks).
TEST_P(MultiCbc, ChunkedChainsEqualOneCall)
{
    std::mt19937_64 rng(5);
    const Bytes key = random_bytes(rng, 16);
    NettleCbc ref(key);
    AES_KEY ek;
    ASSERT_EQ(aesni_set_encrypt_key(key.data(), 128, &ek), 0);
    const std::vector<int> counts = {10, 10, 10, 10, 10, 10, 10, 7};
    Lanes l(rng, counts, false);
    // A second set of descriptors over the same buffers. The ones in l keep the full counts and
    // first IVs, which the final comparison needs.
    auto desc = l.desc;
    for (auto &d : desc)
        d.blocks = 4;
    aesni_multi_cbc_encrypt(desc.data(), &ek, 2);
    for (size_t i = 0; i < desc.size(); i++) {
        // Four blocks of 16 bytes were done, so each lane moves on by 64 and has 6 blocks left, or
        // 3 in the last lane.
        desc[i].input += 64;
        desc[i].output += 64;
        desc[i].blocks = counts[i] - 4;
        // output has already been advanced, so the 16 bytes before it are the last ciphertext
        // block of the first call, which CBC needs as the next IV.
        std::memcpy(desc[i].iv, desc[i].output - 16, 16);
    }
    aesni_multi_cbc_encrypt(desc.data(), &ek, 2);
    for (size_t i = 0; i < counts.size(); i++)
        EXPECT_EQ(l.output(i), ref.enc(l.plain[i], reinterpret_cast<const uint8_t *>(l.desc[i].iv))) << i;
}

INSTANTIATE_TEST_SUITE_P(Paths, MultiCbc, ::testing::ValuesIn(multi_paths()),
                         [](const ::testing::TestParamInfo<MultiPath> &i) { return std::string(i.param.label); });

} // namespace
