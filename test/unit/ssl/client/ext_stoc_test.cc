// The client's parsers of the server's extensions: each crafted answer is
// accepted or refused with its alert and reason, once.
#include <cstring>
#include <functional>

#include "clnt_fixtures.h"
#include "session/ssl_sess_local.h"

namespace {

using clnt_test::Bytes;
using clnt_test::Client;
using clnt_test::unhex;

// Feeds crafted extension bodies straight to the client's parsers, without a handshake, and checks
// the return value, the alert and the reason. A parser judges an answer against what the client
// offered, so small setup functions write that offer into the connection state before the parse.
// The table tests build a new Client and session for each row and empty the error queue after it,
// which keeps rows independent of their order. One further test runs several accepted answers on a
// single connection and reads back what they stored there and in its session.
constexpr unsigned kSH = SSL_EXT_TLS1_2_SERVER_HELLO | SSL_EXT_TLS1_3_SERVER_HELLO;
constexpr unsigned kEE = SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS;
constexpr unsigned kHRR = SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST;
constexpr unsigned kNST = SSL_EXT_TLS1_3_NEW_SESSION_TICKET;

// One parser call and its expected outcome. setup may be nullptr when a fresh connection is
// already in the right state, and body is hex for the extension's contents alone, without the
// extension type and outer length.
struct StocRow {
    const char *name;
    std::function<void(Client &)> setup;
    tsrn_ext_parse_fn fn;
    unsigned context;
    const char *body;
    // The same -1 is what statem.fatal_alert is expected to hold when no alert was raised. In
    // accepted rows the reason is not compared.
    int alert;  // -1: accepted
    int reason;
};

void offer_alpn(Client &c)
{
    // Two length-prefixed names: 02 then h2, and 08 then http/1.1, 12 bytes in all. That is why
    // the row that echoes the whole list starts with the list length 000c.
    c.set_bytes(&c.sc->clnt.alpn, &c.sc->clnt.alpn_len, unhex("02683208687474702f312e31"));
    c.sc->clnt.alpn_sent = 1;
}

void offer_srtp(Client &c)
{
    // Heap memory from the library's allocator, because the connection keeps the pointer after
    // this function returns.
    c.sc->clnt.srtp_profiles = static_cast<uint16_t *>(TSRN_malloc(sizeof(uint16_t)));
    c.sc->clnt.srtp_profiles[0] = 1;
    c.sc->clnt.srtp_profiles_len = 1;
}

void offer_rpk(Client &c)
{
    // A list of the single type 02, so an answer of 02 matches and the row that answers 00 is
    // refused as not in the list.
    c.set_bytes(&c.sc->clnt.server_cert_types, &c.sc->clnt.server_cert_types_len, unhex("02"));
    c.sc->clnt.server_cert_type_offered = 1;
}

void renegotiating(Client &c)
{
    // Different fill bytes tell the two halves apart. The accepted answer is 0x18 = 24 bytes, the
    // client's 12 followed by the server's 12, and the mismatch row changes just the last byte of
    // the server's half.
    memset(c.sc->previous_client_finished, 0x11, 12);
    memset(c.sc->previous_server_finished, 0x22, 12);
    // Both lengths must be set along with the bytes: on a connection without this setup the
    // expected answer is the empty one, a single 00 length byte.
    c.sc->previous_client_finished_len = c.sc->previous_server_finished_len = 12;
}

// With two identities sent the valid indexes are 0 and 1, so the row answering 0002 sits exactly
// on the first refused value.
void two_identities(Client &c) { c.sc->clnt.psk_identities = 2; }

TEST(ClientParsers, CraftedAnswersTable)
{
    const int DE = SSL_AD_DECODE_ERROR, IP = SSL_AD_ILLEGAL_PARAMETER,
              UE = SSL_AD_UNSUPPORTED_EXTENSION;
    // Inner lengths are part of the bodies. In 0003026832 the list length 3 covers the name length
    // 2 and h2; in 0002000100 the list length 2 covers profile 0001, and the final 00 is the MKI
    // length. The two MKI rows differ in whether the announced byte follows: with it the alert is
    // decode_error, without it illegal_parameter.
    const StocRow rows[] = {
        // renegotiation_info
        {"renegotiation_info: empty on a first handshake", nullptr, tls_parse_stoc_renegotiate, kSH,
         "00", -1, 0},
        {"renegotiation_info: length byte disagrees", nullptr, tls_parse_stoc_renegotiate, kSH,
         "0200", DE, SSL_R_RENEGOTIATION_ENCODING_ERR},
        {"renegotiation_info: both Finished echoed", renegotiating, tls_parse_stoc_renegotiate, kSH,
         "18111111111111111111111111222222222222222222222222", -1, 0},
        {"renegotiation_info: mismatch", renegotiating, tls_parse_stoc_renegotiate, kSH,
         "18111111111111111111111111222222222222222222222223", IP, SSL_R_RENEGOTIATION_MISMATCH},
        // server_name
        {"server_name: empty ack", nullptr, tls_parse_stoc_server_name, kEE, "", -1, 0},
        {"server_name: with a body", nullptr, tls_parse_stoc_server_name, kEE, "00", DE,
         SSL_R_BAD_EXTENSION},
        // max_fragment_length
        {"max_fragment_length: the offered mode",
         [](Client &c) { c.sc->clnt.max_fragment_len_mode = 2; }, tls_parse_stoc_maxfragmentlen,
         kEE, "02", -1, 0},
        {"max_fragment_length: another mode",
         [](Client &c) { c.sc->clnt.max_fragment_len_mode = 2; }, tls_parse_stoc_maxfragmentlen,
         kEE, "03", IP, SSL_R_TLS_EXT_INVALID_MAX_FRAGMENT_LENGTH},
        {"max_fragment_length: two bytes", nullptr, tls_parse_stoc_maxfragmentlen, kEE, "0202", DE,
         SSL_R_BAD_EXTENSION},
        // session_ticket
        {"session_ticket: tickets off",
         [](Client &c) { SSL_set_options(c.ssl, SSL_OP_NO_TICKET); },
         tls_parse_stoc_session_ticket, kSH, "", UE, SSL_R_BAD_EXTENSION},
        {"session_ticket: not empty", nullptr, tls_parse_stoc_session_ticket, kSH, "00", DE,
         SSL_R_BAD_EXTENSION},
        // status_request
        {"status_request: not asked", nullptr, tls_parse_stoc_status_request, kSH, "", UE,
         SSL_R_BAD_EXTENSION},
        {"status_request: ignored in a CertificateRequest", nullptr, tls_parse_stoc_status_request,
         SSL_EXT_TLS1_3_CERTIFICATE_REQUEST, "", -1, 0},
        // ALPN
        {"ALPN: not offered", nullptr, tls_parse_stoc_alpn, kEE, "0003026832", UE,
         SSL_R_BAD_EXTENSION},
        {"ALPN: one offered name", offer_alpn, tls_parse_stoc_alpn, kEE, "0003026832", -1, 0},
        {"ALPN: two names", offer_alpn, tls_parse_stoc_alpn, kEE, "000c02683208687474702f312e31",
         DE, SSL_R_BAD_EXTENSION},
        {"ALPN: a name not offered", offer_alpn, tls_parse_stoc_alpn, kEE, "0003026833", DE,
         SSL_R_BAD_EXTENSION},
        {"ALPN: empty name", offer_alpn, tls_parse_stoc_alpn, kEE, "000100", DE,
         SSL_R_BAD_EXTENSION},
        // use_srtp
        {"use_srtp: offered profile", offer_srtp, tls_parse_stoc_use_srtp, kEE, "0002000100", -1,
         0},
        {"use_srtp: with an MKI", offer_srtp, tls_parse_stoc_use_srtp, kEE, "000200010101", DE,
         SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST},
        {"use_srtp: MKI length without MKI", offer_srtp, tls_parse_stoc_use_srtp, kEE, "0002000101",
         IP, SSL_R_BAD_SRTP_MKI_VALUE},
        {"use_srtp: profile not offered", offer_srtp, tls_parse_stoc_use_srtp, kEE, "0002000700",
         IP, SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST},
        {"use_srtp: nothing offered", nullptr, tls_parse_stoc_use_srtp, kEE, "0002000100", IP,
         SSL_R_NO_SRTP_PROFILES},
        // certificate types
        {"server_certificate_type: offered type", offer_rpk, tls_parse_stoc_server_cert_type, kEE,
         "02", -1, 0},
        {"server_certificate_type: not offered", nullptr, tls_parse_stoc_server_cert_type, kEE, "02",
         DE, SSL_R_BAD_EXTENSION},
        {"server_certificate_type: type not in the list", offer_rpk, tls_parse_stoc_server_cert_type,
         kEE, "00", DE, SSL_R_BAD_VALUE},
        // supported_versions
        {"supported_versions: TLS 1.3", nullptr, tls_parse_stoc_supported_versions, kSH, "0304",
         -1, 0},
        {"supported_versions: TLS 1.2", nullptr, tls_parse_stoc_supported_versions, kSH, "0303", IP,
         SSL_R_BAD_PROTOCOL_VERSION_NUMBER},
        {"supported_versions: three bytes", nullptr, tls_parse_stoc_supported_versions, kSH,
         "030400", DE, SSL_R_LENGTH_MISMATCH},
        // cookie
        {"cookie: empty", nullptr, tls_parse_stoc_cookie, kHRR, "0000", DE, SSL_R_LENGTH_MISMATCH},
        {"cookie: length past the end", nullptr, tls_parse_stoc_cookie, kHRR, "000301", DE,
         SSL_R_LENGTH_MISMATCH},
        {"cookie: kept", nullptr, tls_parse_stoc_cookie, kHRR, "0002abcd", -1, 0},
        // early_data
        {"early_data: in EncryptedExtensions, not offered", nullptr, tls_parse_stoc_early_data, kEE,
         "", IP, SSL_R_BAD_EXTENSION},
        {"early_data: ticket limit", nullptr, tls_parse_stoc_early_data, kNST, "00004000", -1, 0},
        {"early_data: ticket limit of three bytes", nullptr, tls_parse_stoc_early_data, kNST,
         "000040", DE, SSL_R_INVALID_MAX_EARLY_DATA},
        // pre_shared_key
        {"pre_shared_key: index equal to the identities sent", two_identities, tls_parse_stoc_psk,
         kSH, "0002", IP, SSL_R_BAD_PSK_IDENTITY},
        {"pre_shared_key: the ticket chosen", two_identities, tls_parse_stoc_psk, kSH, "0000", -1,
         0},
        {"pre_shared_key: three bytes", two_identities, tls_parse_stoc_psk, kSH, "000000", DE,
         SSL_R_LENGTH_MISMATCH},
    };
    for (const StocRow &r : rows) {
        SCOPED_TRACE(r.name);
        // A new connection per row, since a recorded alert or offer would otherwise still be there
        // for the next row.
        Client c;
        // Parsers store results in the session, such as the ALPN name or the early data limit, so
        // one has to exist before the call.
        ASSERT_EQ(ssl_get_new_session(c.sc, 0), 1);
        if (r.setup)
            r.setup(c);
        const int ok = c.parse(r.fn, unhex(r.body), r.context);
        if (r.alert < 0) {
            EXPECT_EQ(ok, 1);
            // A return of 1 is not enough: an accepted answer must also leave no alert and nothing
            // in the error queue.
            EXPECT_EQ(c.sc->statem.fatal_alert, -1);
            EXPECT_EQ(ERR_peek_error(), 0u);
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(c.sc->statem.fatal_alert, r.alert);
            EXPECT_EQ(c.sc->statem.fatal_reason, r.reason);
            // The reason is checked in two places, the one recorded with the alert and the first
            // one in the error queue, so an earlier and different error cannot hide behind the
            // right alert.
            EXPECT_EQ(clnt_test::first_reason(), r.reason);
        }
        // The error queue outlives the Client. Without this, the entry of a refused row would fail
        // the empty-queue check of the next accepted one.
        ERR_clear_error();
    }
}

// What accepted answers leave behind.
TEST(ClientParsers, AcceptedAnswersAreRecorded)
{
    Client c;
    ASSERT_EQ(ssl_get_new_session(c.sc, 0), 1);
    offer_alpn(c);
    // The list length 9 is the name length byte plus the 8 bytes of http/1.1. This is the second
    // name offered, so the match has to search past the first.
    ASSERT_EQ(c.parse(tls_parse_stoc_alpn, unhex("0009" "08687474702f312e31"), kEE), 1);
    // Borrowed, with no reference taken. The later checks read through it as well, so they rely on
    // the parsers updating this session and not replacing it.
    const SSL_SESSION *sess = c.sc->session;
    EXPECT_EQ(Bytes(sess->alpn_selected, sess->alpn_selected + sess->alpn_selected_len),
              clnt_test::str_bytes("http/1.1"));
    ASSERT_EQ(c.parse(tls_parse_stoc_server_name, Bytes(), kEE), 1);
    ASSERT_NE(sess->hostname, nullptr);
    // The answer was empty, so the name can only come from the client's own side; the
    // acknowledgement is what moves it into the session.
    EXPECT_STREQ(sess->hostname, "server.test");
    ASSERT_EQ(c.parse(tls_parse_stoc_cookie, unhex("0003010203"), kHRR), 1);
    // The two-byte length prefix is stripped, and just the three cookie bytes are kept.
    EXPECT_EQ(Bytes(c.sc->clnt.cookie, c.sc->clnt.cookie + c.sc->clnt.cookie_len), unhex("010203"));
    ASSERT_EQ(c.parse(tls_parse_stoc_session_ticket, Bytes(), kSH), 1);
    EXPECT_EQ(c.sc->ticket_expected, 1);
    ASSERT_EQ(c.parse(tls_parse_stoc_ems, Bytes(), kSH), 1);
    // Extended master secret is recorded twice, on the connection for this handshake and in the
    // session.
    EXPECT_NE(c.sc->s3.flags & TLS1_FLAGS_RECEIVED_EXTMS, 0u);
    EXPECT_NE(sess->flags & SSL_SESS_FLAG_EXTMS, 0u);
    ASSERT_EQ(c.parse(tls_parse_stoc_early_data, unhex("00001000"), kNST), 1);
    // The four-byte limit is read in network order: 00001000 is 0x1000, or 4096 bytes.
    EXPECT_EQ(sess->max_early_data, 0x1000u);
}

// The key_share answers: the server's choice against the offer, and the
// HelloRetryRequest's request for another group.
TEST(ClientParsers, KeyShareAnswers)
{
    // A ServerHello body is group, two-byte key length and key; a HelloRetryRequest body is the
    // group alone. The first row announces 0x0041 = 65 key bytes but carries one, and still
    // expects the bad-share reason, so the group has to be judged before the key length.
    struct Row {
        const char *name;
        unsigned context;
        const char *body;
        int reason;  // 0: accepted
    } rows[] = {
        {"ServerHello: a group not offered", kSH, "0017" "0041" "04", SSL_R_BAD_KEY_SHARE},
        {"ServerHello: a GREASE group", kSH, "2a2a" "0001" "00", SSL_R_BAD_KEY_SHARE},
        {"ServerHello: empty key", kSH, "001d" "0000", SSL_R_LENGTH_MISMATCH},
        {"HelloRetryRequest: the group already offered", kHRR, "001d", SSL_R_BAD_KEY_SHARE},
        {"HelloRetryRequest: a GREASE group", kHRR, "3a3a", SSL_R_BAD_KEY_SHARE},
        {"HelloRetryRequest: a group not in our list", kHRR, "0018", SSL_R_BAD_KEY_SHARE},
        {"HelloRetryRequest: a key after the group", kHRR, "001700", SSL_R_LENGTH_MISMATCH},
        {"HelloRetryRequest: another group of ours", kHRR, "0017", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Client c;
        ASSERT_EQ(ssl_get_new_session(c.sc, 0), 1);
        // X25519 is 001d and P-256 is 0017. Only the first gets a share in the offer, which makes
        // 0017 a valid request in a HelloRetryRequest and 001d a refused one.
        ASSERT_EQ(SSL_set1_groups_list(c.ssl, "X25519:P-256"), 1);
        Bytes offer;
        // Runs the real constructor so the connection holds a key and its group. It must come
        // before the parse, which compares the answer with them.
        ASSERT_EQ(c.run(tls_construct_ctos_key_share, &offer), EXT_RETURN_SENT);
        const int ok = c.parse(tls_parse_stoc_key_share, unhex(r.body), r.context);
        EXPECT_EQ(ok, r.reason == 0 ? 1 : 0);
        EXPECT_EQ(c.sc->statem.fatal_reason, r.reason);
        if (r.reason == 0) {
            EXPECT_EQ(c.sc->clnt.hrr_group, 0x0017);
            // Accepting the request drops the old X25519 share: the key pointer is cleared and the
            // share count returns to zero, leaving just the requested group for the next
            // ClientHello.
            EXPECT_EQ(c.sc->clnt.tmp_pkey, nullptr);
            EXPECT_EQ(c.sc->clnt.ks_num, 0u);
        }
        ERR_clear_error();
    }
}

}  // namespace
