// TLS CBC record checks: padding removal with MAC extraction, and the
// record HMAC against Nettle's HMAC for every data length a padded length
// allows.
#include <gtest/gtest.h>
#include <nettle/hmac.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "crypto/tls_cbc.h"
#include "tessarn/crypto.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A decrypted record: data, MAC, then pad + 1 bytes of value pad.
Bytes record(size_t data, const Bytes &mac, size_t pad)
{
    Bytes r(data);
    // The bytes run 1, 8, 15 and so on, unlike the constant MACs used by the tests, so a MAC taken
    // from the wrong offset shows up.
    for (size_t i = 0; i < data; i++)
        r[i] = (unsigned char)(i * 7 + 1);
    r.insert(r.end(), mac.begin(), mac.end());
    r.insert(r.end(), pad + 1, (unsigned char)pad);
    return r;
}

// Everything one call gave back. The MAC stays empty if the call failed or supplied none, and
// owned tells whether it came in its own allocation.
struct Unpadded {
    int ok;
    size_t len;
    Bytes mac;
    bool owned;
};

// The record is taken by value, so the call works on a private copy and the caller's bytes stay as
// they were.
Unpadded unpad(Bytes r, size_t block, size_t mac_size, int aead = 0)
{
    Unpadded u{};
    size_t len = r.size();
    unsigned char *mac = nullptr;
    int alloced = 0;
    u.ok = cbc_unpad_and_extract_mac(&len, r.size(), r.data(), &mac, &alloced, block, mac_size,
                                     aead, nullptr);
    u.len = len;
    u.owned = alloced != 0;
    // Copied before returning, because without an allocation the pointer may lead into r, which
    // ends with this function.
    if (u.ok && mac != nullptr)
        u.mac.assign(mac, mac + mac_size);
    if (alloced)
        TSRN_free(mac);
    return u;
}

TEST(TlsCbcUnpad, GoodPaddingGivesDataLengthAndMac)
{
    const Bytes mac(20, 0xa5);
    for (size_t pad : {size_t{0}, size_t{1}, size_t{15}, size_t{255}}) {
        for (size_t data : {size_t{0}, size_t{3}, size_t{300}}) {
            Unpadded u = unpad(record(data, mac, pad), 16, mac.size());
            ASSERT_EQ(u.ok, 1) << pad << " " << data;
            // For data 3 and pad 15 the record has 3 + 20 + 16 = 39 bytes, and the 36 of MAC and
            // padding must come off.
            EXPECT_EQ(u.len, data);
            EXPECT_EQ(u.mac, mac);
            EXPECT_TRUE(u.owned);
        }
    }
}

TEST(TlsCbcUnpad, BadPaddingByteYieldsRandomMacNotAFailure)
{
    const Bytes mac(32, 0x3c);
    const size_t pad = 9, data = 40;
    // Runs up to and including pad, so all ten bytes are tried. At i = 0 the length byte itself
    // turns from 9 to 8, and the padding bytes of value 9 no longer match it.
    for (size_t i = 0; i <= pad; i++) {
        Bytes r = record(data, mac, pad);
        r[r.size() - 1 - i] ^= 0x01;
        Unpadded u = unpad(r, 16, mac.size());
        // The call still reports success. Bad padding shows only in the MAC, which the caller's
        // later comparison then rejects, so the two kinds of failure look alike.
        ASSERT_EQ(u.ok, 1) << i;
        EXPECT_NE(u.mac, mac) << i;
    }
}

TEST(TlsCbcUnpad, PaddingLongerThanTheRecordIsBad)
{
    // A length byte of 255 in a record too short to hold 256 padding bytes.
    const Bytes mac(20, 0x11);
    Bytes r(100, 255);
    Unpadded u = unpad(r, 16, mac.size());
    ASSERT_EQ(u.ok, 1);
    EXPECT_EQ(u.len, r.size() - mac.size());  // nothing removed but the MAC
    // The last 20 bytes are where the MAC would lie if no padding were removed, and they must not
    // be handed out as if genuine.
    EXPECT_NE(u.mac, Bytes(r.end() - 20, r.end()));
}

TEST(TlsCbcUnpad, LengthsAndSpecialModes)
{
    const Bytes mac(20, 0x77);
    // Shorter than MAC plus the length byte.
    EXPECT_EQ(unpad(Bytes(20, 0), 16, 20).ok, 0);
    // An empty record is refused even without a MAC, since there is no length byte to read.
    EXPECT_EQ(unpad(Bytes(), 16, 0).ok, 0);
    // A MAC above 64 bytes.
    EXPECT_EQ(unpad(Bytes(200, 0), 16, 65).ok, 0);
    // No MAC: the result is the verdict.
    EXPECT_EQ(unpad(record(5, {}, 3), 16, 0).ok, 1);
    Bytes bad = record(5, {}, 3);
    // The record is nine bytes long, so this is index 7: a padding byte, not the length byte at
    // index 8.
    bad[bad.size() - 2] = 0;
    EXPECT_EQ(unpad(bad, 16, 0).ok, 0);
    // A stream cipher's MAC stays in the record.
    Bytes s = record(7, mac, 0);
    // A pad of 0 still adds one byte. Removing it leaves 7 + 20 bytes, as a block size of 1 means
    // there is no padding at all.
    s.pop_back();
    Unpadded u = unpad(s, 1, mac.size());
    ASSERT_EQ(u.ok, 1);
    EXPECT_EQ(u.len, 7u);
    EXPECT_EQ(u.mac, mac);
    EXPECT_FALSE(u.owned);
    // Ciphers that checked the record themselves: lengths only, and a length
    // byte that does not fit is refused rather than wrapping.
    Unpadded a = unpad(record(10, mac, 4), 16, mac.size(), 1);
    ASSERT_EQ(a.ok, 1);
    // The record has 10 + 20 + 5 = 35 bytes, and both MAC and padding are taken off the length.
    EXPECT_EQ(a.len, 10u);
    // A length byte of 200 asks for 201 bytes of padding plus the MAC, more than the 30 present.
    EXPECT_EQ(unpad(Bytes(30, 200), 16, mac.size(), 1).ok, 0);
}

// ---- HMAC ----

struct NettleHmac {
    const char *name;
    size_t size, block;
    std::function<Bytes(const Bytes &key, const Bytes &msg)> mac;
};

// Wraps the three typed Nettle functions of one digest, with N its output size, in a common
// signature, so the test can loop over a table. A new context is set up for each message.
template <typename Ctx, size_t N>
std::function<Bytes(const Bytes &, const Bytes &)> nettle_hmac(
    void (*set_key)(Ctx *, size_t, const uint8_t *), void (*update)(Ctx *, size_t, const uint8_t *),
    void (*digest)(Ctx *, size_t, uint8_t *))
{
    return [=](const Bytes &key, const Bytes &msg) {
        Ctx ctx;
        set_key(&ctx, key.size(), key.data());
        update(&ctx, msg.size(), msg.data());
        Bytes out(N);
        digest(&ctx, N, out.data());
        return out;
    };
}

std::vector<NettleHmac> digests()
{
    return {
        {"MD5", 16, 64, nettle_hmac<hmac_md5_ctx, 16>(hmac_md5_set_key, hmac_md5_update, hmac_md5_digest)},
        {"SHA1", 20, 64, nettle_hmac<hmac_sha1_ctx, 20>(hmac_sha1_set_key, hmac_sha1_update, hmac_sha1_digest)},
        {"SHA2-224", 28, 64,
         nettle_hmac<hmac_sha224_ctx, 28>(hmac_sha224_set_key, hmac_sha224_update, hmac_sha224_digest)},
        {"SHA2-256", 32, 64,
         nettle_hmac<hmac_sha256_ctx, 32>(hmac_sha256_set_key, hmac_sha256_update, hmac_sha256_digest)},
        {"SHA2-384", 48, 128,
         nettle_hmac<hmac_sha384_ctx, 48>(hmac_sha384_set_key, hmac_sha384_update, hmac_sha384_digest)},
        {"SHA2-512", 64, 128,
         nettle_hmac<hmac_sha512_ctx, 64>(hmac_sha512_set_key, hmac_sha512_update, hmac_sha512_digest)},
    };
}

TEST(TlsCbcHmac, EqualsHmacForEveryDataLength)
{
    // The fixed seed gives the same keys and records in each run, so a failing length can be
    // reproduced.
    std::mt19937 rng(7);
    for (const NettleHmac &d : digests()) {
        SCOPED_TRACE(d.name);
        // Empty, digest-sized and block-sized keys, the last being the longest that the function
        // accepts. The data length modulo 3 picks one, so neighbouring lengths use different
        // sizes.
        const Bytes key_lengths[] = {Bytes(0), Bytes(d.size), Bytes(d.block)};
        for (size_t padded : {d.size + 1, size_t{160}, size_t{700}}) {
            Bytes header(13), record(padded);
            for (auto &b : header)
                b = (unsigned char)rng();
            for (auto &b : record)
                b = (unsigned char)rng();
            // Every data length a record of this size can carry: padding
            // (length byte included) takes 1 to 256 bytes.
            const size_t lowest = padded > d.size + 256 ? padded - d.size - 256 : 0;
            // For SHA2-256 and 700 padded bytes this runs from 412 to 667, which is 256 lengths.
            // With the smallest size, one byte more than the digest, only an empty data part fits.
            for (size_t data = lowest; data + d.size + 1 <= padded; data++) {
                Bytes key = key_lengths[data % 3];
                for (auto &b : key)
                    b = (unsigned char)rng();
                // The reference HMAC covers the 13 header bytes followed by the data alone. The
                // rest of the record must not influence the result.
                Bytes msg(header);
                msg.insert(msg.end(), record.begin(), record.begin() + (long)data);
                unsigned char out[64];
                size_t outlen = 0;
                ASSERT_EQ(cbc_const_time_hmac(d.name, out, &outlen, header.data(), record.data(), data,
                                              padded, key.data(), key.size()),
                          1)
                    << padded << " " << data;
                ASSERT_EQ(outlen, d.size);
                ASSERT_EQ(Bytes(out, out + outlen), d.mac(key, msg)) << padded << " " << data;
            }
        }
    }
}

TEST(TlsCbcHmac, Refusals)
{
    unsigned char out[64], header[13] = {0};
    std::vector<unsigned char> data(1048576 + 64), key(129);
    // Starts at a value that no digest here has, so the 0 checked after the refusal must have been
    // written by the call.
    size_t outlen = 99;
    EXPECT_EQ(cbc_const_time_hmac("SHA3-256", out, &outlen, header, data.data(), 0, 100, key.data(), 16), 0);
    EXPECT_EQ(outlen, 0u);
    EXPECT_EQ(cbc_const_time_hmac("SHA2-256", out, &outlen, header, data.data(), 0, 1048576, key.data(), 16),
              0);
    // One byte less than the refused size above, which places the limit exactly: 1048575 is
    // accepted and 1048576 is not.
    EXPECT_EQ(cbc_const_time_hmac("SHA2-256", out, &outlen, header, data.data(), 0, 1048575, key.data(), 16),
              1);
    // A key longer than the digest's block cannot be used unhashed.
    EXPECT_EQ(cbc_const_time_hmac("SHA2-256", out, &outlen, header, data.data(), 0, 100, key.data(), 65), 0);
    // The limit follows the digest's block size: 129 is one more than the 128 of SHA2-512, as 65
    // is one more than the 64 of SHA2-256.
    EXPECT_EQ(cbc_const_time_hmac("SHA2-512", out, &outlen, header, data.data(), 0, 100, key.data(), 129), 0);
}

}  // namespace
