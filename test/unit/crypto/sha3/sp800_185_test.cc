// The SP 800-185 encoders, and cSHAKE and KMAC assembled from
// them and the sponge, against the published examples and Wycheproof.
#include <gtest/gtest.h>

#include <tessarn/err.h>
#include <tessarn/proverr.h>

#include <cstring>
#include <string>

#include "../sha/hash_test_util.h"
#include "sha3_test_util.h"

using namespace hashtest;
using namespace sha3test;

namespace {

// Encodes s as a present string, also when it is empty.
Bytes encode_string(const Bytes &s)
{
    // A null pointer means an absent string, which encodes to nothing, and data() of an empty
    // vector may be null. Pointing at this byte makes an empty string count as present, encoded as
    // 01 00.
    static const uint8_t none = 0;
    // The prefix takes at most 9 bytes: one count byte and up to 8 bytes for the length in bits.
    Bytes out(s.size() + 9);
    size_t n = 0;
    EXPECT_EQ(tsrn_sp800_185_encode_string(out.data(), out.size(), &n, s.empty() ? &none : s.data(),
                                           s.size()),
              1);
    out.resize(n);
    return out;
}

// Called twice: with a null buffer it only reports the padded size, and the second call writes
// into a buffer of exactly that size.
Bytes bytepad(const Bytes &a, const Bytes &b, size_t w)
{
    size_t n = 0;
    EXPECT_EQ(tsrn_sp800_185_bytepad(nullptr, 0, &n, a.data(), a.size(), b.data(), b.size(), w), 1);
    Bytes out(n);
    EXPECT_EQ(tsrn_sp800_185_bytepad(out.data(), out.size(), &n, a.data(), a.size(), b.data(),
                                     b.size(), w),
              1);
    return out;
}

// 9 bytes hold the longest result, 8 value bytes followed by their count.
Bytes right_encode(size_t v)
{
    Bytes out(9);
    size_t n = 0;
    EXPECT_EQ(tsrn_sp800_185_right_encode(out.data(), out.size(), &n, v), 1);
    out.resize(n);
    return out;
}

Bytes str(const char *s) { return Bytes(s, s + strlen(s)); }

// Consecutive byte values, wrapping at 256; seq(0x40, 32) runs from 0x40 to 0x5f.
Bytes seq(size_t from, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(from + i);
    return b;
}

// cSHAKE with a non-empty function name or customisation string.
Bytes cshake(size_t bits, const Bytes &x, size_t outlen, const Bytes &name, const Bytes &custom)
{
    KECCAK1600_CTX c = shake_ctx(bits, KECCAK_PAD_CSHAKE);
    // The padding to a multiple of the rate makes the prefix fill whole blocks, so x always starts
    // on a fresh block.
    const Bytes prefix = bytepad(encode_string(name), encode_string(custom), c.rate);
    tsrn_sha3_update(&c, prefix.data(), prefix.size());
    tsrn_sha3_update(&c, x.data(), x.size());
    Bytes out(outlen);
    tsrn_sha3_squeeze(&c, out.data(), outlen);
    return out;
}

// KMAC is cSHAKE under the function name KMAC over the padded key, the message and the output
// length. That length is in bits, so 32 bytes append right_encode(256), which is 01 00 02, and
// tags of different lengths are unrelated.
Bytes kmac(size_t bits, const Bytes &key, const Bytes &x, size_t outlen, const Bytes &custom)
{
    const size_t rate = bits == 128 ? 168 : 136;
    Bytes newx = bytepad(encode_string(key), {}, rate);
    newx.insert(newx.end(), x.begin(), x.end());
    const Bytes l = right_encode(outlen * 8);
    newx.insert(newx.end(), l.begin(), l.end());
    return cshake(bits, newx, outlen, str("KMAC"), custom);
}

// Takes the oldest error off the queue and then expects the queue to be empty, so exactly one
// error must have been recorded. Callers clear the queue first, or an older entry would be read.
void expect_error(int lib, int reason)
{
    unsigned long e = ERR_get_error();
    EXPECT_EQ(ERR_GET_LIB(e), lib);
    EXPECT_EQ(ERR_GET_REASON(e), reason);
    EXPECT_EQ(ERR_get_error(), 0u);
}

} // namespace

TEST(Sp800185, EncodeString)
{
    uint8_t out[16];
    // Starts at 99 to show that the call itself stores the 0 for an absent string.
    size_t n = 99;
    ASSERT_EQ(tsrn_sp800_185_encode_string(out, sizeof(out), &n, nullptr, 0), 1);
    EXPECT_EQ(n, 0u);
    // The prefix counts bits: 3 bytes are 24, or 0x18, in one byte, while 32 bytes are 256 and
    // need two, hence 02 01 00.
    EXPECT_EQ(hex(encode_string({})), "0100");
    EXPECT_EQ(hex(encode_string(str("abc"))), "0118616263");
    EXPECT_EQ(hex(encode_string(Bytes(32, 0xaa))).substr(0, 6), "020100");

    ERR_clear_error();
    memset(out, 0x5a, sizeof(out));
    const uint8_t abc[3] = {'a', 'b', 'c'};
    // The encoding of abc takes 5 bytes, one more than offered. The call must refuse before it
    // writes, which the fill value in out[0] shows.
    EXPECT_EQ(tsrn_sp800_185_encode_string(out, 4, &n, abc, 3), 0);
    expect_error(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE);
    EXPECT_EQ(out[0], 0x5a);
}

TEST(Sp800185, RightEncode)
{
    EXPECT_EQ(hex(right_encode(0)), "0001");
    EXPECT_EQ(hex(right_encode(256)), "010002");
    // The expected text assumes a size_t of 64 bits.
    EXPECT_EQ(hex(right_encode(SIZE_MAX)), "ffffffffffffffff08");

    ERR_clear_error();
    uint8_t out[2] = {0x5a, 0x5a};
    size_t n = 0;
    // 256 needs two value bytes and the count, 3 in all, so a buffer of 2 is too small.
    EXPECT_EQ(tsrn_sp800_185_right_encode(out, 2, &n, 256), 0);
    expect_error(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE);
    EXPECT_EQ(out[0], 0x5a);
}

TEST(Sp800185, Bytepad)
{
    const Bytes in1 = {1, 2, 3, 4};
    // The width comes first in its own encoding, 01 a8 for 168. With the 4 data bytes that makes
    // 6, and zeros fill the rest up to 168.
    Bytes want = {0x01, 0xa8, 1, 2, 3, 4};
    want.resize(168, 0);
    size_t n = 0;
    ASSERT_EQ(tsrn_sp800_185_bytepad(nullptr, 0, &n, in1.data(), 4, nullptr, 0, 168), 1);
    EXPECT_EQ(n, 168u);
    Bytes out(200, 0x5a);
    ASSERT_EQ(tsrn_sp800_185_bytepad(out.data(), 200, &n, in1.data(), 4, nullptr, 0, 168), 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 168), want);
    EXPECT_EQ(out[168], 0x5a);
    // Exactly w bytes of content are not padded further.
    EXPECT_EQ(bytepad(Bytes(4, 7), Bytes(2, 9), 8).size(), 8u);

    // Empties the queue so that the later check sees only what the refused calls below record.
    ERR_clear_error();
    // Refused without recording anything: w of 0 or above 255, a result that
    // does not fit a non-zero bound.
    for (size_t w : {size_t{0}, size_t{256}})
        EXPECT_EQ(tsrn_sp800_185_bytepad(out.data(), 200, &n, in1.data(), 4, nullptr, 0, w), 0);
    // One byte short of the padded size of 168.
    EXPECT_EQ(tsrn_sp800_185_bytepad(out.data(), 167, &n, in1.data(), 4, nullptr, 0, 168), 0);
    EXPECT_EQ(ERR_get_error(), 0u);
    // A size query with nowhere to put the size.
    EXPECT_EQ(tsrn_sp800_185_bytepad(nullptr, 0, nullptr, in1.data(), 4, nullptr, 0, 168), 0);
    expect_error(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
}

// SP 800-185 cSHAKE and KMAC samples.
TEST(Sp800185, PublishedSamples)
{
    // The 200-byte message is longer than the rate of 168, so it reaches a second block after the
    // prefix.
    const Bytes d4 = seq(0, 4), d200 = seq(0, 200), key = seq(0x40, 32);
    EXPECT_EQ(hex(cshake(128, d4, 32, {}, str("Email Signature"))),
              "c1c36925b6409a04f1b504fcbca9d82b4017277cb5ed2b2065fc1d3814d5aaf5");
    EXPECT_EQ(hex(cshake(128, d200, 32, {}, str("Email Signature"))),
              "c5221d50e4f822d96a2e8881a961420f294b7b24fe3d2094baed2c6524cc166b");
    EXPECT_EQ(hex(cshake(256, d4, 64, {}, str("Email Signature"))),
              "d008828e2b80ac9d2218ffee1d070c48b8e4c87bff32c9699d5b6896eee0edd1"
              "64020e2be0560858d9c00c037e34a96937c561a74c412bb4c746469527281c8c");
    EXPECT_EQ(hex(kmac(128, key, d4, 32, {})),
              "e5780b0d3ea6f7d3a429c5706aa43a00fadbd7d49628839e3187243f456ee14e");
    EXPECT_EQ(hex(kmac(128, key, d4, 32, str("My Tagged Application"))),
              "3b1fba963cd8b0b59e8c1a6d71888b7143651af8ba0a7070c0979e2811324aa5");
    EXPECT_EQ(hex(kmac(256, key, d4, 64, str("My Tagged Application"))),
              "20c570c31346f703c9ac36c61c03cb64c3970d0cfc787e9b79599d273a68d2f7"
              "f69d4cc3de9d104a351689f27cf6f5951f0103f33f4f24871024d9c27773a8dd");
}

TEST(Sp800185, WycheproofKmac)
{
    for (size_t bits : {128u, 256u}) {
        const std::string file =
            "kmac" + std::to_string(bits) + "_no_customization_test.json";
        const auto cases = read_mac_file(vector_path(file.c_str()));
        // Guards against a vector file that yields few or no cases, with which the loop would pass
        // without testing much.
        ASSERT_GT(cases.size(), 100u) << file;
        for (const auto &c : cases) {
            const Bytes tag = kmac(bits, c.key, c.msg, c.tag_bits / 8, {});
            // Cases marked invalid must give a different tag, so the comparison is held against
            // the valid flag and works in both directions.
            EXPECT_EQ(tag == c.tag, c.valid) << file << " tcId " << c.id;
        }
    }
}

