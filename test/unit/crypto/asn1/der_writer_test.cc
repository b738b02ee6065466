// The end-first DER writer and the (r, s) signature-value codec, the latter
// over the signature fields of Wycheproof's DSA and ECDSA files.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "asn1_test_util.h"
#include "internal/der.h"
#include "tessarn/bn.h"

namespace {

using Writer = std::function<int(WPACKET *)>;

// Runs the writer on an end-first packet and on a measuring one; both must
// agree on the length.
std::string der_out(const Writer &w)
{
    // The packet fills this buffer from its end towards its start, so a short result sits in the
    // last bytes and the front stays unwritten.
    unsigned char buf[64];
    WPACKET pkt;
    if (!WPACKET_init_der(&pkt, buf, sizeof(buf)))
        return "INIT";
    size_t n = 0;
    // The total is read while the packet is still open, before WPACKET_finish() closes it.
    if (!w(&pkt) || !WPACKET_get_total_written(&pkt, &n) || !WPACKET_finish(&pkt)) {
        // After a failure, sub-packets may still be open; they are released here because
        // WPACKET_finish() did not complete.
        WPACKET_drop_subs(&pkt);
        return "FAIL";
    }
    // This packet has no buffer and only counts, so a writer that behaves differently without
    // memory is caught by m != n.
    WPACKET measure;
    size_t m = 0;
    if (!WPACKET_init_measure_der(&measure) || !w(&measure)
        || !WPACKET_get_total_written(&measure, &m) || !WPACKET_finish(&measure) || m != n) {
        WPACKET_drop_subs(&measure);
        return "MEASURE";
    }
    // For n = 4 the result starts at buf + 60.
    return tohex(buf + sizeof(buf) - n, n);
}

TEST(DerWriter, ElementsAndContextTags)
{
    struct Case {
        const char *name;
        Writer w;
        const char *out;
    } cases[] = {
        {"uint32 0x80", [](WPACKET *p) { return tsrn_der_put_uint32(p, -1, 0x80); }, "02 02 00 80"},
        {"uint32 0", [](WPACKET *p) { return tsrn_der_put_uint32(p, -1, 0); }, "02 01 00"},
        {"uint32 max", [](WPACKET *p) { return tsrn_der_put_uint32(p, -1, 0xffffffff); },
         "02 05 00 FF FF FF FF"},
        {"[1] uint32 5", [](WPACKET *p) { return tsrn_der_put_uint32(p, 1, 5); },
         "A1 03 02 01 05"},
        {"octets uint32", [](WPACKET *p) { return tsrn_der_put_octet_string_uint32(p, -1, 1); },
         "04 04 00 00 00 01"},
        {"null [30]", [](WPACKET *p) { return tsrn_der_put_null(p, 30); }, "BE 02 05 00"},
        {"octets", [](WPACKET *p) {
             static const unsigned char d[] = {0x41, 0x42};
             return tsrn_der_put_octet_string(p, -1, d, 2);
         }, "04 02 41 42"},
        {"precompiled [0]", [](WPACKET *p) {
             static const unsigned char d[] = {0x06, 0x01, 0x2A};
             return tsrn_der_put_precompiled(p, 0, d, 3);
         }, "A0 03 06 01 2A"},
        {"empty [0] SEQUENCE", [](WPACKET *p) {
             return tsrn_der_begin_sequence(p, 0) && tsrn_der_end_sequence(p, 0);
         }, "A0 02 30 00"},
        {"abandoned empty [0] SEQUENCE", [](WPACKET *p) {
             // The flag acts on the innermost open sub-packet, so it has to be set between begin
             // and end. With nothing inside, both the SEQUENCE header and the [0] wrapper
             // disappear.
             return tsrn_der_begin_sequence(p, 0)
                    && WPACKET_set_sub_flags(p, WPACKET_FLAGS_ABANDON_ON_ZERO_LENGTH)
                    && tsrn_der_end_sequence(p, 0);
         }, ""},
        {"SEQUENCE { NULL, INTEGER 5 }", [](WPACKET *p) {
             // Each element goes in front of what is already there, so the calls run in reverse:
             // the integer is written first and ends up last, after the NULL.
             return tsrn_der_begin_sequence(p, -1) && tsrn_der_put_uint32(p, -1, 5)
                    && tsrn_der_put_null(p, -1) && tsrn_der_end_sequence(p, -1);
         }, "30 05 05 00 02 01 05"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(der_out(c.w), c.out);
    }
    // Context tags must fit in the identifier octet's low five bits, where 31 is reserved to
    // announce a longer tag. 30 is the largest usable one: 0xA0 + 30 = 0xBE.
    EXPECT_EQ(der_out([](WPACKET *p) { return tsrn_der_put_null(p, 31); }), "FAIL");
}

BIGNUM *bn_of(const Bytes &b)
{
    // The caller owns the result and has to release it.
    return BN_from_bytes_be(b.data(), (int)b.size(), nullptr);
}

std::string encode_sig(const BIGNUM *r, const BIGNUM *s)
{
    // Unlike in der_out(), this packet writes front to back into a growing buffer, so the encoding
    // starts at buf->data.
    BUF_MEM *buf = BUF_MEM_new();
    WPACKET pkt;
    std::string out = "FAIL";
    size_t n;
    if (WPACKET_init(&pkt, buf) && tsrn_encode_der_dsa_sig(&pkt, r, s)
        && WPACKET_get_total_written(&pkt, &n) && WPACKET_finish(&pkt))
        out = tohex(reinterpret_cast<unsigned char *>(buf->data), n);
    // out already holds the bytes as text, so the buffer can go.
    BUF_MEM_free(buf);
    // A counting packet agrees on the size.
    WPACKET m;
    size_t mn;
    // The sizes are compared only if the first encoding succeeded; hex(out) turns the text back
    // into bytes to count them.
    if (!WPACKET_init_measure(&m, 0) || !tsrn_encode_der_dsa_sig(&m, r, s)
        || !WPACKET_get_total_written(&m, &mn) || !WPACKET_finish(&m)
        || (out != "FAIL" && mn != hex(out).size()))
        return "MEASURE";
    return out;
}

TEST(DerSignature, EncodeDecodeAndRefusals)
{
    BIGNUM *r = bn_of(hex("01")), *s = bn_of(hex("80"));
    // s = 0x80 needs a leading zero to stay positive, so the integers take 3 + 4 = 7 bytes.
    EXPECT_EQ(encode_sig(r, s), "30 07 02 01 01 02 02 00 80");
    BN_set_zero(r);
    EXPECT_EQ(encode_sig(r, s), "30 07 02 01 00 02 02 00 80");
    BN_set_sign(r, 0);

    // The trailing FF lies outside the SEQUENCE. The decoder accepts it, returns 8 of the 9 bytes
    // and leaves the cursor on it, so callers that need an exact fit must compare the size.
    const Bytes ok = hex("30 06 02 01 01 02 01 02 FF");
    const unsigned char *p = ok.data();
    EXPECT_EQ(tsrn_decode_der_dsa_sig(r, s, &p, ok.size()), 8u);
    EXPECT_EQ(p, ok.data() + 8);
    EXPECT_TRUE(BN_equals_word(r, 1));
    EXPECT_TRUE(BN_equals_word(s, 2));
    // In order: a negative r, a padded r, a three-octet length, a cut-off s, an extra byte inside
    // the SEQUENCE, an empty r, a wrong outer tag and a lone tag byte. Each returns 0 and leaves
    // the cursor in place.
    for (const char *bad : {"30 06 02 01 81 02 01 02", "30 07 02 02 00 01 02 01 02",
                            "30 83 00 00 06 02 01 01 02 01 02", "30 06 02 01 01 02 01",
                            "30 07 02 01 01 02 01 02 00", "30 06 02 00 02 02 01 02",
                            "31 06 02 01 01 02 01 02", "30"}) {
        SCOPED_TRACE(bad);
        const Bytes b = hex(bad);
        p = b.data();
        EXPECT_EQ(tsrn_decode_der_dsa_sig(r, s, &p, b.size()), 0u);
        EXPECT_EQ(p, b.data());
    }
    // Lengths up to two octets.
    BUF_MEM *buf = BUF_MEM_new();
    WPACKET pkt;
    ASSERT_TRUE(WPACKET_init(&pkt, buf));
    EXPECT_TRUE(tsrn_encode_der_length(&pkt, 0x7f));
    EXPECT_TRUE(tsrn_encode_der_length(&pkt, 0x80));
    EXPECT_TRUE(tsrn_encode_der_length(&pkt, 0x100));
    // Needs three length octets and is refused. The packet stays usable, and the output below
    // shows only the three accepted lengths, joined together.
    EXPECT_FALSE(tsrn_encode_der_length(&pkt, 0x10000));
    size_t n;
    ASSERT_TRUE(WPACKET_get_total_written(&pkt, &n));
    ASSERT_TRUE(WPACKET_finish(&pkt));
    EXPECT_EQ(tohex(reinterpret_cast<unsigned char *>(buf->data), n), "7F 81 80 82 01 00");
    BUF_MEM_free(buf);
    BN_release(r);
    BN_release(s);
}

TEST(DerSignature, WycheproofSignatureFields)
{
    for (const char *file : {"ecdsa_secp256r1_sha256_test.json", "dsa_2048_224_sha224_test.json"}) {
        SCOPED_TRACE(file);
        std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + file);
        ASSERT_TRUE(f.good());
        nlohmann::json j = nlohmann::json::parse(f);
        // Counts the cases that were really checked; the test ends by requiring both to be
        // positive, so a file without matching entries cannot pass unnoticed.
        int valid = 0, ber = 0;
        for (const auto &g : j["testGroups"]) {
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(t["tcId"].get<int>());
                const Bytes sig = hex(t["sig"].get<std::string>());
                BIGNUM *r = BN_create(), *s = BN_create();
                const unsigned char *p = sig.data();
                // An empty signature is not handed to the decoder and counts as not decoded.
                size_t n = sig.empty() ? 0 : tsrn_decode_der_dsa_sig(r, s, &p, sig.size());
                // Decoded over the whole input and written back identically:
                // the input was DER.
                const bool canonical =
                    n != 0 && n == sig.size() && encode_sig(r, s) == tohex(sig);
                // Set when the case carries a flag for a non-DER encoding.
                bool is_ber = false;
                for (const auto &fl : t["flags"])
                    if (fl == "BerEncodedSignature" || fl == "InvalidEncoding")
                        is_ber = true;
                // Only valid and encoding-flagged cases are checked. A signature can be proper DER
                // and still fail verification, so an invalid result alone says nothing about the
                // codec.
                if (t["result"] == "valid") {
                    EXPECT_TRUE(canonical);
                    valid++;
                }
                if (is_ber) {
                    EXPECT_FALSE(canonical);
                    ber++;
                }
                // The EXPECT checks above do not leave the function, so both numbers are released
                // even after a mismatch.
                BN_release(r);
                BN_release(s);
            }
        }
        EXPECT_GT(valid, 0);
        EXPECT_GT(ber, 0);
    }
}

}  // namespace
