// The server's side of an encrypted ClientHello, fed hand-built outer
// ClientHellos (the inner encoding written here field by field, sealed to
// the server's configuration): each malformed field ends with its alert,
// a configuration that does not decrypt leaves the handshake on the outer
// hello with the error queue untouched, and the try-all-keys option finds
// the key under another config_id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ech/ech_hs.h"
#include "ech/ech_local.h"
#include "ssl_local.h"
#include "ssltestlib.h"
#include "tessarn/bio.h"
#include "tessarn/ech.h"
#include "tessarn/err.h"
#include "tessarn/hpke.h"
#include "tessarn/ssl.h"
#include "testutil.h"

namespace {

using DecBytes = std::vector<unsigned char>;

// Writes the low 16 bits of v high byte first, so 0xfe0d becomes fe 0d. Anything above 16 bits is
// dropped silently, which dec_outer_hello relies on when it writes the top byte of a 24-bit length
// itself.
void dec_put16(DecBytes &b, size_t v)
{
    b.push_back(static_cast<unsigned char>(v >> 8));
    b.push_back(static_cast<unsigned char>(v));
}

// Frames val as a TLS extension: type, two-byte length, value. Both the inner encoding and the
// outer hello are built from it.
void dec_ext(DecBytes &b, unsigned type, const DecBytes &val)
{
    dec_put16(b, type);
    dec_put16(b, val.size());
    b.insert(b.end(), val.begin(), val.end());
}

// The list length counts the name type byte and the two-byte name length besides the name: the 13
// characters of inner.example give a list length of 16 and a value of 18 bytes.
DecBytes dec_sni(const std::string &name)
{
    DecBytes v;
    dec_put16(v, name.size() + 3);
    v.push_back(0);
    dec_put16(v, name.size());
    v.insert(v.end(), name.begin(), name.end());
    return v;
}

// RFC 7748 section 6.1: Bob's X25519 public key, the client's share.
const DecBytes kDecShare = {0xde, 0x9e, 0xdb, 0x7d, 0x7b, 0x7d, 0xc1, 0xb4, 0xd3, 0x5b, 0x61,
                            0xc2, 0xec, 0xe4, 0x35, 0x37, 0x3f, 0x83, 0x43, 0xc8, 0x5b, 0x78,
                            0x67, 0x4d, 0xad, 0xfc, 0x7e, 0x14, 0x6f, 0x88, 0x2b, 0x4f};

// What a case changes from a well-formed hello.
struct DecCase {
    // Also becomes the gtest parameter name, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    // The default order matches dec_outer_hello, where extension 10 comes before 51.
    std::vector<uint16_t> outers = {10, 51};  // the outer-extensions list
    int list_len = -1;                        // its length byte, -1: the list's
    bool bad_padding = false;
    bool inner_marker = true;
    int comp_method = 0;      // the encoding's compression method
    int ech_type = 0;         // the outer extension's type byte
    int cid_delta = 0;        // added to the configuration's config_id
    bool empty_enc = false;
    bool long_enc = false;
    size_t payload_override = 0;  // a junk payload of this length instead
    bool truncated = false;       // the extension ends after kdf_id
    bool try_all = false;
    int alert;  // -1: the server answers with its flight
    // Expected ech.success, checked whatever the alert: the two are independent, and a hello can
    // decrypt (1) and still end in an alert.
    int success;
};

// The EncodedClientHelloInner of a case, padded to 256 bytes.
DecBytes dec_encoded_inner(const DecCase &c)
{
    DecBytes e = {3, 3};
    e.insert(e.end(), 32, 0x11);
    e.push_back(0);
    e.insert(e.end(), {0, 2, 0x13, 0x01});
    e.insert(e.end(), {1, static_cast<unsigned char>(c.comp_method)});
    DecBytes exts;
    DecBytes list;
    // An override changes only this byte. With list_len 3 the two default types still occupy four
    // bytes, so the length byte and the extension length disagree.
    list.push_back(static_cast<unsigned char>(c.list_len >= 0 ? c.list_len : 2 * c.outers.size()));
    for (const uint16_t t : c.outers)
        dec_put16(list, t);
    dec_ext(exts, 0xfd00, list);
    dec_ext(exts, 0, dec_sni("inner.example"));
    dec_ext(exts, 13, {0, 2, 0x08, 0x07});
    dec_ext(exts, 43, {2, 3, 4});
    if (c.inner_marker)
        dec_ext(exts, 0xfe0d, {1});
    dec_put16(e, exts.size());
    e.insert(e.end(), exts.begin(), exts.end());
    // The default content takes 94 bytes and the longest case (21 listed types) 132, so nothing is
    // cut off and byte 250 falls in the padding in every case.
    e.resize(256, 0);
    if (c.bad_padding)
        e[250] = 1;
    return e;
}

// The outer ClientHello message of a case, sealed to entry.
DecBytes dec_outer_hello(const DecCase &c, const TSRN_ECHSTORE_ENTRY *ee)
{
    // The suite comes from the entry, so the sender's context and the ids written into the
    // extension agree with the server's configuration.
    const TSRN_HPKE_CIPHERSUITE suite = ee->suites[0];
    TSRN_HPKE_CTX *ctx = TSRN_HPKE_CTX_new(TSRN_HPKE_MODE_BASE, suite, TSRN_HPKE_ROLE_SENDER,
                                           nullptr, nullptr);
    unsigned char info[TSRN_ECH_INFO_BUFLEN];
    size_t infolen = sizeof(info);
    unsigned char enc[256];
    size_t enclen = sizeof(enc);
    // The info is bound into the key schedule, so the server must derive the same bytes from its
    // configuration or the payload will not open.
    EXPECT_EQ(tsrn_ech_build_hpke_info(ee->encoded, ee->encoded_len, info, &infolen), 1);
    EXPECT_EQ(TSRN_HPKE_encap(ctx, enc, &enclen, ee->pub, ee->pub_len, info, infolen), 1);
    const DecBytes clear = dec_encoded_inner(c);
    // The ciphertext length has to be known before sealing, because the length fields are part of
    // the AAD. For 256 bytes under AES-128-GCM it is 272, the plaintext and a 16-byte tag.
    const size_t ctlen = c.payload_override != 0 ? c.payload_override
                                                 : TSRN_HPKE_get_ciphertext_size(suite, clear.size());
    DecBytes ech = {static_cast<unsigned char>(c.ech_type)};
    dec_put16(ech, suite.kdf_id);
    if (!c.truncated) {
        dec_put16(ech, suite.aead_id);
        // Changed before sealing, so the AAD covers the altered id and the right key still opens
        // the payload. The cast wraps 255 + 1 to 0.
        ech.push_back(static_cast<unsigned char>(ee->config_id + c.cid_delta));
        // The oversized form is the real enc followed by zeros up to 257 bytes, with a length
        // field that matches; only the size is wrong.
        const size_t elen = c.empty_enc ? 0 : c.long_enc ? 257 : enclen;
        dec_put16(ech, elen);
        for (size_t i = 0; i < elen; i++)
            ech.push_back(i < enclen ? enc[i] : 0);
        dec_put16(ech, ctlen);
    }
    // With a 32-byte enc this is 42: type 1, suite 4, config_id 1, enc 2 + 32, payload length 2.
    const size_t payload_at_ech = ech.size();
    if (!c.truncated)
        ech.insert(ech.end(), ctlen, 0);
    DecBytes body = {3, 3};
    body.insert(body.end(), 32, 0x22);
    body.push_back(0);
    body.insert(body.end(), {0, 2, 0x13, 0x01, 1, 0});
    DecBytes exts;
    dec_ext(exts, 0, dec_sni("public.example"));
    dec_ext(exts, 10, {0, 2, 0, 0x1d});
    dec_ext(exts, 13, {0, 2, 0x08, 0x07});
    dec_ext(exts, 43, {2, 3, 4});
    DecBytes ks = {0, 36, 0, 0x1d, 0, 32};
    ks.insert(ks.end(), kDecShare.begin(), kDecShare.end());
    dec_ext(exts, 51, ks);
    // The 4 skips the type and length that dec_ext writes before the value, so this must be taken
    // before the ECH extension is appended.
    const size_t ech_value_at = exts.size() + 4;
    dec_ext(exts, 0xfe0d, ech);
    dec_put16(body, exts.size());
    const size_t exts_at = body.size();
    body.insert(body.end(), exts.begin(), exts.end());
    // A junk or truncated case is not sealed; a junk payload stays all zeros.
    if (!c.truncated && c.payload_override == 0) {
        // The AAD is the body with the payload still zero.
        DecBytes ct(ctlen);
        size_t outlen = ct.size();
        EXPECT_EQ(TSRN_HPKE_seal(ctx, ct.data(), &outlen, body.data(), body.size(), clear.data(),
                                 clear.size()),
                  1);
        // The ciphertext replaces the zeros in place at the same length, so no length field
        // changes after sealing. By default the payload starts at 43 + 92 + 42 = 177 in the body.
        std::copy(ct.begin(), ct.end(), body.begin() + static_cast<long>(exts_at + ech_value_at + payload_at_ech));
    }
    TSRN_HPKE_CTX_free(ctx);
    // The four-byte handshake header goes on last because the AAD is the body alone.
    DecBytes msg = {1};
    msg.push_back(static_cast<unsigned char>(body.size() >> 16));
    dec_put16(msg, body.size());
    msg.insert(msg.end(), body.begin(), body.end());
    return msg;
}

class EchDecode : public ::testing::TestWithParam<DecCase> {
protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
};

// Feeds one hello to a fresh server in a single handshake call with no client behind it, then
// judges the first record the server wrote.
TEST_P(EchDecode, ServerAnswer)
{
    const DecCase &c = GetParam();
    SSL_CTX *sctx = nullptr;
    const std::string cert = std::string(ECH_TEST_CERTS_DIR "/ech-inner-leaf");
    ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), nullptr, TLS1_3_VERSION,
                                  TLS1_3_VERSION, &sctx, nullptr, (cert + ".pem").c_str(),
                                  (cert + ".key").c_str()),
              1);
    TSRN_ECHSTORE *es = TSRN_ECHSTORE_new(nullptr, nullptr);
    const TSRN_HPKE_CIPHERSUITE suite = {TSRN_HPKE_KEM_ID_X25519, TSRN_HPKE_KDF_ID_HKDF_SHA256,
                                         TSRN_HPKE_AEAD_ID_AES_GCM_128};
    ASSERT_EQ(TSRN_ECHSTORE_new_config(es, TSRN_ECH_VERSION, 0, "public.example", suite), 1);
    // The configuration's key is generated anew for each case, so the hello can only be sealed
    // once the entry exists.
    const DecBytes hello = dec_outer_hello(c, es->entries[0]);
    SSL *server = SSL_new(sctx);
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(SSL_set1_echstore(server, es), 1);
    if (c.try_all)
        SSL_set_options(server, SSL_OP_ECH_TRY_ALL_KEYS);
    BIO *in = BIO_new(BIO_s_mem());
    BIO *out = BIO_new(BIO_s_mem());
    // One plaintext handshake record carries the whole hello; even the 1501-byte payload stays
    // well below the 16384-byte record limit.
    DecBytes rec = {0x16, 3, 1};
    dec_put16(rec, hello.size());
    rec.insert(rec.end(), hello.begin(), hello.end());
    ASSERT_EQ(BIO_write(in, rec.data(), static_cast<int>(rec.size())), static_cast<int>(rec.size()));
    SSL_set_bio(server, in, out);
    SSL_set_accept_state(server);
    ERR_clear_error();
    (void)SSL_do_handshake(server);
    // A record header and the two bytes of an alert: level at index 5, description at index 6.
    // Zero filling keeps a bare header from matching an expected description.
    unsigned char reply[5 + 2] = {};
    ASSERT_GE(BIO_read(out, reply, sizeof(reply)), 5);
    if (c.alert >= 0) {
        EXPECT_EQ(reply[0], 21);
        EXPECT_EQ(reply[6], c.alert);
    } else {
        EXPECT_EQ(reply[0], 22);
        // Nothing of a failed trial is left in the queue.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    EXPECT_EQ(ssl_connection_of(server)->exts.ech.success, c.success);
    if (c.success == 1) {
        EXPECT_STREQ(ssl_connection_of(server)->hostname, "inner.example");
    }
    // Alert cases leave errors queued; they are dropped here so they do not reach the next test.
    ERR_clear_error();
    SSL_free(server);
    TSRN_ECHSTORE_free(es);
    SSL_CTX_free(sctx);
}

DecCase dec_case(const char *name, int alert, int success)
{
    DecCase c;
    c.name = name;
    c.alert = alert;
    c.success = success;
    return c;
}

// Each case starts from a new dec_case assigned over c, which resets every field, so one case's
// change does not carry into the next. Alert 47 is illegal_parameter and 50 is decode_error.
std::vector<DecCase> dec_cases()
{
    std::vector<DecCase> v;
    v.push_back(dec_case("well_formed", -1, 1));
    DecCase c = dec_case("padding_not_zero", 47, 0);
    c.bad_padding = true;
    v.push_back(c);
    c = dec_case("outers_in_other_order", 47, 0);
    c.outers = {51, 10};
    v.push_back(c);
    c = dec_case("outers_list_42_bytes", 47, 0);
    c.outers.assign(21, 10);
    v.push_back(c);
    c = dec_case("outers_list_odd", 47, 0);
    c.list_len = 3;
    v.push_back(c);
    c = dec_case("outers_names_ech", 47, 0);
    // The ECH extension does follow 10 in the outer hello, so the order is right and only the name
    // is at fault.
    c.outers = {10, 0xfe0d};
    v.push_back(c);
    c = dec_case("encoding_compression_not_null", 50, 0);
    c.comp_method = 1;
    v.push_back(c);
    c = dec_case("inner_type_in_outer", 47, 0);
    c.ech_type = 1;
    v.push_back(c);
    c = dec_case("payload_1501", 47, 0);
    c.payload_override = 1501;
    v.push_back(c);
    c = dec_case("empty_enc_first_hello", 47, 0);
    c.empty_enc = true;
    v.push_back(c);
    c = dec_case("enc_257", 47, 0);
    c.long_enc = true;
    v.push_back(c);
    c = dec_case("truncated_extension", 50, 0);
    c.truncated = true;
    v.push_back(c);
    // The payload decrypts, hence success 1, and the handshake fails afterwards because the inner
    // hello lacks its marker.
    c = dec_case("no_inner_marker", 47, 1);
    c.inner_marker = false;
    v.push_back(c);
    c = dec_case("unknown_config_id_is_grease", -1, 0);
    c.cid_delta = 1;
    v.push_back(c);
    c = dec_case("unknown_config_id_try_all", -1, 1);
    c.cid_delta = 1;
    c.try_all = true;
    v.push_back(c);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Cases, EchDecode, ::testing::ValuesIn(dec_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EchScan, OffsetsOfAHello)
{
    // version, random, empty session id, one suite, null compression, then
    // server_name and an inner ECH marker.
    DecBytes b = {3, 3};
    b.insert(b.end(), 32, 0);
    b.insert(b.end(), {0, 0, 2, 0x13, 0x01, 1, 0});
    DecBytes exts;
    dec_ext(exts, 0, dec_sni("a.example"));
    dec_ext(exts, 0xfe0d, {1});
    dec_put16(b, exts.size());
    b.insert(b.end(), exts.begin(), exts.end());
    size_t sid = 0, ext = 0, ech = 0, sni = 0;
    uint16_t type = 0;
    int inner = 0;
    ASSERT_EQ(tsrn_ech_scan_ch_offsets(b.data(), b.size(), &sid, &ext, &ech, &type, &inner, &sni), 1);
    // 2 bytes of version and 32 of random precede the session id's length byte.
    EXPECT_EQ(sid, 34u);
    // This is the extensions length field: 34 + 1 for the empty session id, 4 for the suites and 2
    // for compression. The first extension follows at 43.
    EXPECT_EQ(ext, 41u);
    EXPECT_EQ(sni, 43u);
    // The offset points at the extension's type field, here 43 + 4 + 14 = 61.
    EXPECT_EQ(ech, 43u + 4 + dec_sni("a.example").size());
    EXPECT_EQ(type, 0xfe0d);
    EXPECT_EQ(inner, 1);
    // A zero-length ECH extension fails the scan; another version finds
    // nothing; one byte is too short.
    DecBytes z = b;
    // Cuts the hello just before its ECH extension so that an empty one can take its place.
    z.resize(ech);
    dec_ext(z, 0xfe0d, {});
    // The extensions length must be rewritten, or the scan could fail for that mismatch instead:
    // 65 - 41 - 2 = 22.
    z[ext] = static_cast<unsigned char>((z.size() - ext - 2) >> 8);
    z[ext + 1] = static_cast<unsigned char>(z.size() - ext - 2);
    EXPECT_EQ(tsrn_ech_scan_ch_offsets(z.data(), z.size(), &sid, &ext, &ech, &type, &inner, &sni), 0);
    DecBytes v = b;
    v[1] = 4;
    EXPECT_EQ(tsrn_ech_scan_ch_offsets(v.data(), v.size(), &sid, &ext, &ech, &type, &inner, &sni), 1);
    // Offset 0 is where the version sits, so it can stand for an absent extension.
    EXPECT_EQ(ech, 0u);
    EXPECT_EQ(type, 0xFFFF);
    EXPECT_EQ(tsrn_ech_scan_ch_offsets(b.data(), 1, &sid, &ext, &ech, &type, &inner, &sni), 0);
}

TEST(EchInfo, LabelZeroAndConfig)
{
    const unsigned char cfg[3] = {0xfe, 0x0d, 0x00};
    unsigned char buf[16];
    // Capacity on the way in, bytes written on the way out.
    size_t len = sizeof(buf);
    ASSERT_EQ(tsrn_ech_build_hpke_info(cfg, sizeof(cfg), buf, &len), 1);
    EXPECT_EQ(DecBytes(buf, buf + len), (DecBytes{'t', 'l', 's', ' ', 'e', 'c', 'h', 0, 0xfe, 0x0d, 0}));
    // One byte less than the 11 needed: 7 of label, the zero and 3 of configuration.
    len = 10;
    EXPECT_EQ(tsrn_ech_build_hpke_info(cfg, sizeof(cfg), buf, &len), 0);
}

}  // namespace
