// The server's key_share extension: the group taken from the client's
// shares tuple by tuple, the group asked for in a HelloRetryRequest, the
// refusals, and the server's share whose secret must agree with the one
// Nettle computes from the client's private key of RFC 8448.
#include <gtest/gtest.h>
#include <nettle/curve25519.h>
#include <nettle/hmac.h>

#include <functional>
#include <string>
#include <vector>

#include "handshake/server/srvr_ext_local.h"
#include "srv_test_util.h"
#include "ssl_local.h"
#include "tessarn/buffer.h"
#include "tessarn/err.h"

namespace {

using ShareBytes = std::vector<unsigned char>;

// RFC 8448 section 3: the client's X25519 key pair; section 5: a P-256
// public key of the client.
const char kClientX25519Priv[] = "49af42ba7f7994852d713ef2784bcbcaa7911de26adc5642cb634540e7ea5005";
// The server is handed this public half as the client's share. The private half above is used
// once, in the agreement test, where Nettle multiplies it with the server's share.
const char kClientX25519Pub[] = "99381de560e4bd43d23d8e435a7dbafeb3c06e51c13cae4d5413691e529aaf2c";
// An uncompressed point: 04, then X and Y of 32 bytes each. The row ec_point_compressed takes the
// 64 digits after 04 as X and puts 02 in front, which makes a 33-byte compressed point.
const char kClientP256Pub[] =
    "04a6da7392ec591e17abfd535964b99894d13befb221b3def2ebe3830eac8f0151812677c4d6d2237e85cf01d6"
    "910cfb83954e76ba7352830534159897e8065780";
// RFC 8448 section 3: Derive-Secret(early secret, "derived", ""), the salt
// of the handshake secret.
const char kDerivedSalt[] = "6f2615a108c702c5678f54fc9dbab69716c076189c48250cebeac3576c3611ba";

// One share entry as hex: the group, the length of the value in bytes, the value. Two digits make
// a byte, hence the halved size: share(0x001e, "01") gives 001e000101.
std::string share(uint16_t group, const std::string &value_hex)
{
    return srv_hex_u16(group) + srv_hex_u16(value_hex.size() / 2) + value_hex;
}

// Puts the byte length of all entries in front of them, as the ClientHello form of the extension
// has it. No entries give 0000, the body of after_hrr_empty.
std::string share_list(const std::vector<std::string> &shares)
{
    std::string all;
    for (const auto &s : shares)
        all += s;
    return srv_hex_u16(all.size() / 2) + all;
}

// One row: how the server is set up, the extension body it reads, and the outcome. The last two
// numbers are checked when the body is accepted, the reason when it is refused.
struct KeyShareCase {
    const char *name;
    const char *server_groups;  // nullptr: the default list
    std::vector<uint16_t> client_groups;
    std::string body;
    int want_alert;  // -1: accepted
    int want_reason;
    // 0 means that no share was taken: peer_tmp must then be null, and group_id is not compared.
    uint16_t want_group;      // chosen, with the client's key
    // Compared in the accepted rows, also where a share was taken; there it equals want_group. 0
    // means that there is no group to ask for either.
    uint16_t want_candidate;  // for a HelloRetryRequest
    std::function<void(SSL_CONNECTION *)> setup;
};

std::vector<KeyShareCase> keyshare_cases()
{
    const auto none = [](SSL_CONNECTION *) {};
    // A group_id set before the parse stands for the group named in an earlier HelloRetryRequest,
    // here P-256. The rows using it expect exactly one share, of that group, or a refusal.
    const auto after_hrr = [](SSL_CONNECTION *s) { s->group_id = 0x0017; };
    const std::string x25519 = share(0x001d, kClientX25519Pub);
    const std::string p256 = share(0x0017, kClientP256Pub);
    // X25519, P-256, P-384, P-521 and the five ffdhe groups from 2048 to 8192 bits: no hybrid
    // among them, so the default list has to fall through to a later tuple.
    const std::vector<uint16_t> rfc_groups = {0x001d, 0x0017, 0x0018, 0x0019, 0x0100,
                                              0x0101, 0x0102, 0x0103, 0x0104};
    // One byte is no valid X448 key, but the server of that row has X25519 alone, so these entries
    // are passed over without a refusal. The usable share comes seventeenth, and the outcome is a
    // candidate without a key.
    std::vector<std::string> sixteen_x448(16, share(0x001e, "01"));
    sixteen_x448.push_back(x25519);
    // In a group list "/" separates tuples and ":" the groups within one. With P-256:X25519 and
    // both shares sent, the client's order 001d, 0017 picks X25519, and the server preference
    // option turns that into P-256. Among the refusals, dh_share_short sends 255 bytes where a
    // 2048-bit group needs 256, and list_length_mismatch appends one byte that the list length
    // does not cover.
    return {
        // The default list's first tuple holds hybrids this client lacks.
        {"rfc8448_default_groups", nullptr, rfc_groups, share_list({x25519}), -1, 0, 0x001d,
         0x001d, none},
        {"client_order_in_tuple", "P-256:X25519", {0x001d, 0x0017}, share_list({x25519, p256}),
         -1, 0, 0x001d, 0x001d, none},
        {"server_preference_in_tuple", "P-256:X25519", {0x001d, 0x0017},
         share_list({x25519, p256}), -1, 0, 0x0017, 0x0017,
         [](SSL_CONNECTION *s) { s->options |= SSL_OP_SERVER_PREFERENCE; }},
        // A group of the first tuple is supported but has no share: it is
        // asked for, though a later tuple has a share.
        {"hrr_before_later_tuple", "P-256 / X25519", {0x001d, 0x0017}, share_list({x25519}), -1,
         0, 0, 0x0017, none},
        {"nothing_usable", "P-256", {0x001d}, share_list({x25519}), -1, 0, 0, 0, none},
        // Only 16 shares are read: the X25519 one after them is not seen.
        {"seventeenth_share_unread", "X25519", {0x001e, 0x001d}, share_list(sixteen_x448), -1,
         0, 0, 0x001d, none},
        {"after_hrr_requested_share", "P-256", {0x0017}, share_list({p256}), -1, 0, 0x0017,
         0x0017, after_hrr},
        {"after_hrr_two_shares", nullptr, {0x0017, 0x001d}, share_list({p256, x25519}),
         SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE, 0, 0, after_hrr},
        {"after_hrr_other_group", nullptr, {0x0017, 0x001d}, share_list({x25519}),
         SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE, 0, 0, after_hrr},
        {"after_hrr_empty", nullptr, {0x0017}, share_list({}), SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_BAD_KEY_SHARE, 0, 0, after_hrr},
        {"no_supported_groups", nullptr, {}, share_list({x25519}), SSL_AD_MISSING_EXTENSION,
         SSL_R_MISSING_SUPPORTED_GROUPS_EXTENSION, 0, 0, none},
        {"share_not_supported", nullptr, {0x0017}, share_list({x25519}),
         SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE, 0, 0, none},
        {"ec_point_compressed", "P-256", {0x0017},
         share_list({share(0x0017, std::string("02") + std::string(kClientP256Pub).substr(2, 64))}),
         SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE, 0, 0, none},
        {"dh_share_short", "ffdhe2048", {0x0100},
         share_list({share(0x0100, std::string(255 * 2, '5'))}), SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_BAD_KEY_SHARE, 0, 0, none},
        {"empty_value", nullptr, {0x001d}, share_list({"001d0000"}), SSL_AD_DECODE_ERROR,
         SSL_R_LENGTH_MISMATCH, 0, 0, none},
        {"list_length_mismatch", nullptr, {0x001d}, share_list({x25519}) + "00",
         SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH, 0, 0, none},
        // Resumption with PSK-only key exchange: the extension is ignored.
        {"psk_only_resumption", nullptr, {0x001d}, share_list({x25519}), -1, 0, 0, 0,
         [](SSL_CONNECTION *s) {
             // A resumed session whose allowed mode is PSK without (EC)DHE needs no key exchange,
             // so the valid X25519 share must leave neither a peer key nor a candidate group
             // behind.
             s->hit = 1;
             s->exts.psk_kex_mode = TLSEXT_KEX_MODE_FLAG_KE;
         }},
    };
}

// Holds one context for a whole test and one connection at a time; server() replaces the
// connection, TearDown frees the last one.
class ServerKeyShare : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = SSL_CTX_new(TLS_server_method());
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        // The loop over the rows skips its own clearing when a row is refused, so errors can still
        // be queued here and would leak into the next test.
        ERR_clear_error();
    }
    // Gives a connection in the state the parser expects in mid-handshake, without running a
    // handshake. The fixture keeps ownership, and the next call frees the connection, so a pointer
    // from an earlier call must not be used again.
    SSL_CONNECTION *server(const char *groups, const std::vector<uint16_t> &client_groups)
    {
        SSL_free(ssl);
        ssl = SSL_new(ctx);
        SSL_set_accept_state(ssl);
        SSL_CONNECTION *s = ssl_connection_of(ssl);
        // Version and cipher are set by hand because no ClientHello has been processed. The cipher
        // also fixes the hash of the key schedule: SHA-256, so the handshake secret compared later
        // has 32 bytes.
        s->version = TLS1_3_VERSION;
        s->new_cipher = ssl3_cipher_by_standard_name("TLS_AES_128_GCM_SHA256");
        if (groups != nullptr) {
            // EXPECT and not ASSERT, since an ASSERT needs a function that returns void.
            EXPECT_GT(SSL_set1_groups_list(ssl, groups), 0) << groups;
        }
        // An empty vector leaves peer_groups unset, as when the client sent no supported_groups;
        // the row no_supported_groups depends on it. Otherwise the array comes from the library's
        // allocator, because it is handed over to the connection.
        if (!client_groups.empty()) {
            s->peer_groups = static_cast<uint16_t *>(TSRN_malloc(2 * client_groups.size()));
            std::copy(client_groups.begin(), client_groups.end(), s->peer_groups);
            s->peer_groups_len = client_groups.size();
        }
        return s;
    }
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
};

TEST_F(ServerKeyShare, GroupChoiceAndRefusals)
{
    for (const KeyShareCase &c : keyshare_cases()) {
        SCOPED_TRACE(c.name);
        // A new connection for each row: the setup and the parser both write to it, and a group_id
        // left over would look like an earlier HelloRetryRequest.
        SSL_CONNECTION *s = server(c.server_groups, c.client_groups);
        c.setup(s);
        // Kept in a local so that the bytes outlive the packet that reads them.
        const ShareBytes body = srv_hex(c.body);
        PACKET pkt;
        ASSERT_TRUE(PACKET_buf_init(&pkt, body.data(), body.size()));
        const int ret = tls_parse_ctos_key_share(s, &pkt, SSL_EXT_CLIENT_HELLO, nullptr, 0);
        EXPECT_EQ(ret, c.want_alert < 0 ? 1 : 0);
        // A refusal is judged by its alert and reason alone. What the parser had stored by then is
        // not checked.
        if (c.want_alert >= 0) {
            EXPECT_EQ(s->statem.fatal_alert, c.want_alert);
            EXPECT_EQ(s->statem.fatal_reason, c.want_reason);
            continue;
        }
        EXPECT_EQ(s->statem.fatal_alert, -1);
        // The client's key must be present exactly when the row expects a share to be taken, so a
        // candidate for a HelloRetryRequest may not come with a key.
        EXPECT_EQ(s->exts.peer_tmp != nullptr, c.want_group != 0);
        if (c.want_group != 0) {
            EXPECT_EQ(s->group_id, c.want_group);
        }
        EXPECT_EQ(s->exts.hrr_candidate_group, c.want_candidate);
        ERR_clear_error();
    }
}

// Runs parser and constructor on the same connection, in that order, because the constructor
// answers with the group and peer key the parser stored. The secret is then computed a second time
// from the client's side.
TEST_F(ServerKeyShare, ServerShareAgreesWithTheClientKey)
{
    SSL_CONNECTION *s = server(nullptr, {0x001d, 0x0017});
    const ShareBytes body = srv_hex(share_list({share(0x001d, kClientX25519Pub)}));
    PACKET pkt;
    ASSERT_TRUE(PACKET_buf_init(&pkt, body.data(), body.size()));
    ASSERT_EQ(tls_parse_ctos_key_share(s, &pkt, SSL_EXT_CLIENT_HELLO, nullptr, 0), 1);
    ASSERT_EQ(s->group_id, 0x001d);

    // Starts as a failure, so the test passes only if the constructor's result is really written
    // here.
    EXT_RETURN r = EXT_RETURN_FAIL;
    const ShareBytes ext =
        srv_construct(tls_construct_stoc_key_share, s, SSL_EXT_TLS1_3_SERVER_HELLO, &r);
    ASSERT_EQ(r, EXT_RETURN_SENT);
    // type 51, length 36, group X25519, 32-byte key
    ASSERT_EQ(ext.size(), 40u);
    // The eight bytes are type 0033, length 0024, group 001d and key length 0020. The length 36 is
    // 2 + 2 + 32, and the 4 bytes of type and length in front make 40 in all.
    EXPECT_EQ(ShareBytes(ext.begin(), ext.begin() + 8), srv_hex("00330024001d0020"));
    // Building the share also completes the server's side of the key exchange, which is why the
    // handshake secret can be read below without another call.
    EXPECT_EQ(s->srv_kex_done, 1);
    EXPECT_NE(s->srv_kex_key, nullptr);

    // Nettle: the X25519 secret from the client's private key and our
    // share, then HKDF-Extract with the RFC's salt.
    const ShareBytes priv = srv_hex(kClientX25519Priv);
    unsigned char shared[CURVE25519_SIZE];
    // The server's public key starts after the 8 bytes checked above. Client private key times
    // server public key gives the same secret as the server's private key times the client's
    // share.
    curve25519_mul(shared, priv.data(), ext.data() + 8);
    const ShareBytes salt = srv_hex(kDerivedSalt);
    hmac_sha256_ctx h;
    // HKDF-Extract is HMAC with the salt as key and the input secret as message. The fixed salt
    // holds only for a handshake without a PSK, so this connection must not be set up as resumed.
    hmac_sha256_set_key(&h, salt.size(), salt.data());
    hmac_sha256_update(&h, sizeof(shared), shared);
    unsigned char want[SHA256_DIGEST_SIZE];
    hmac_sha256_digest(&h, sizeof(want), want);
    EXPECT_EQ(ShareBytes(s->s3.hs.handshake_secret, s->s3.hs.handshake_secret + sizeof(want)),
              ShareBytes(want, want + sizeof(want)));
}

// The answer in a HelloRetryRequest is the group alone: type 0033, length 2, group 0017, with no
// key. The group is put in group_id directly, so no parser runs first.
TEST_F(ServerKeyShare, HelloRetryRequestNamesTheGroup)
{
    SSL_CONNECTION *s = server(nullptr, {0x0017});
    s->hello_retry_request = SSL_HRR_PENDING;
    s->group_id = 0x0017;
    EXT_RETURN r = EXT_RETURN_FAIL;
    EXPECT_EQ(srv_construct(tls_construct_stoc_key_share, s, SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST, &r),
              srv_hex("003300020017"));
    EXPECT_EQ(r, EXT_RETURN_SENT);
}

}  // namespace
