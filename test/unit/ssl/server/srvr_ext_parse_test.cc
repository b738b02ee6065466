// The server's ClientHello extension parsers, one table of crafted
// extension bodies: what each records and how each refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "handshake/ext/ext_local.h"
#include "session/ssl_sess_local.h"
#include "srv_test_util.h"
#include "ssl_local.h"
#include "tessarn/err.h"

namespace {

// A server_name list of `names` host-name entries of n bytes of 'a'.
std::string server_name_list(size_t n, int names = 1)
{
    // An entry is the name type 00, a two-byte length and the name. server_name_list(3, 2) makes
    // two entries of 6 bytes, so the list length in front is 000c.
    std::string one = "00" + srv_hex_u16(n);
    for (size_t i = 0; i < n; i++)
        one += "61";
    std::string list;
    for (int i = 0; i < names; i++)
        list += one;
    return srv_hex_u16(list.size() / 2) + list;
}

using ParseFn = int (*)(SSL_CONNECTION *, PACKET *, unsigned int, X509 *, size_t);

// One row: a parser, the body it reads, a setup for the connection and the expected outcome.
struct ParseCase {
    const char *name;
    ParseFn parse;
    std::string body;
    int want_alert;  // -1: accepted
    // Compared with the reason kept in the connection and with the one in the error queue.
    // Accepted rows do not read it.
    int want_reason;
    // Runs on the new connection before the parser and brings it into the state the row needs,
    // such as options or a resumed session.
    std::function<void(SSL_CONNECTION *)> setup;
    // Runs after refusals too, so a row can also show that a refused body left nothing behind, as
    // server_name_256 does with the host name.
    std::function<void(const SSL_CONNECTION *)> check;
};

std::vector<ParseCase> parse_cases()
{
    const auto nothing = [](SSL_CONNECTION *) {};
    const auto no_check = [](const SSL_CONNECTION *) {};
    // A resumption with a name already in the session. The old name is freed before it is
    // replaced, because the session owns that string.
    const auto resumed_tls12 = [](SSL_CONNECTION *s) {
        s->hit = 1;
        TSRN_free(s->session->hostname);
        s->session->hostname = TSRN_strdup("old.example");
    };
    // The bodies start after the extension's type and length. In the row alpn, 000c counts 12
    // bytes: 02 and "h2", then 08 and "http/1.1"; the length kept is that of the list without its
    // own two-byte prefix. Many refusals are one byte away from a valid body: groups_odd has a
    // list of 3 bytes, where a group takes 2, groups_trailing has a byte after a complete list,
    // and alpn_name_overruns announces a name of 3 bytes with 2 left.
    return {
        {"renegotiate_initial", tls_parse_ctos_renegotiate, "00", -1, 0, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->peer_secure_renegotiation, 1); }},
        {"renegotiate_short", tls_parse_ctos_renegotiate, "0c0102", SSL_AD_DECODE_ERROR,
         SSL_R_RENEGOTIATION_ENCODING_ERR, nothing, no_check},
        {"renegotiate_mismatch", tls_parse_ctos_renegotiate, "0c000000000000000000000000",
         SSL_AD_HANDSHAKE_FAILURE, SSL_R_RENEGOTIATION_MISMATCH,
         [](SSL_CONNECTION *s) {
             // The body carries 12 zero bytes, and the stored Finished value differs from them in
             // its last byte alone. A comparison that stopped early would accept it. The length
             // matches, so the refusal is a mismatch and not an encoding error.
             memset(s->previous_client_finished, 0, 12);
             s->previous_client_finished[11] = 1;
             s->previous_client_finished_len = 12;
         },
         no_check},
        {"server_name", tls_parse_ctos_server_name, "000e00000b6578616d706c652e636f6d", -1, 0,
         nothing,
         [](const SSL_CONNECTION *s) {
             // The body's list length 000e is 14: one byte of type, two of length and the 11 of
             // the name. The comparison as a C string also shows that the stored copy ends in a
             // zero byte.
             EXPECT_STREQ(s->hostname, "example.com");
             EXPECT_EQ(s->exts.servername_done, 1);
         }},
        {"server_name_255", tls_parse_ctos_server_name, server_name_list(255), -1, 0, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(strlen(s->hostname), 255u); }},
        {"server_name_256", tls_parse_ctos_server_name, server_name_list(256),
         SSL_AD_UNRECOGNIZED_NAME, SSL_R_BAD_EXTENSION, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->hostname, nullptr); }},
        {"server_name_two_names", tls_parse_ctos_server_name, server_name_list(3, 2),
         SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION, nothing, no_check},
        {"server_name_zero_byte", tls_parse_ctos_server_name, "0006000003610062",
         SSL_AD_UNRECOGNIZED_NAME, SSL_R_BAD_EXTENSION, nothing, no_check},
        {"server_name_not_host", tls_parse_ctos_server_name, "0006010003616263",
         SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION, nothing, no_check},
        // TLS 1.2 resumption: the session's name stays, another is not
        // acknowledged, the same one is.
        {"server_name_resumed_other", tls_parse_ctos_server_name, server_name_list(3), -1, 0,
         resumed_tls12,
         [](const SSL_CONNECTION *s) {
             // The client sent "aaa" here. The parse succeeds all the same, since a different name
             // is no error on resumption: it is simply not recorded, and servername_done stays 0.
             EXPECT_STREQ(s->session->hostname, "old.example");
             EXPECT_EQ(s->hostname, nullptr);
             EXPECT_EQ(s->exts.servername_done, 0);
         }},
        {"server_name_resumed_same", tls_parse_ctos_server_name,
         "000e00000b6f6c642e6578616d706c65", -1, 0, resumed_tls12,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->exts.servername_done, 1); }},
        {"maxfragmentlen", tls_parse_ctos_maxfragmentlen, "03", -1, 0, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->session->max_fragment_len_mode, 3); }},
        {"maxfragmentlen_kept_by_session", tls_parse_ctos_maxfragmentlen, "03", -1, 0,
         [](SSL_CONNECTION *s) { s->session->max_fragment_len_mode = 1; },
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->session->max_fragment_len_mode, 1); }},
        {"maxfragmentlen_5", tls_parse_ctos_maxfragmentlen, "05", SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_TLS_EXT_INVALID_MAX_FRAGMENT_LENGTH, nothing, no_check},
        {"maxfragmentlen_two_bytes", tls_parse_ctos_maxfragmentlen, "0101", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_EXTENSION, nothing, no_check},
        {"srp_login", tls_parse_ctos_srp, "03757365", -1, 0, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_STREQ(s->exts.srp_login, "use"); }},
        {"srp_zero_byte", tls_parse_ctos_srp, "03750065", SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION,
         nothing, no_check},
        {"groups", tls_parse_ctos_supported_groups, "0004001d0017", -1, 0, nothing,
         [](const SSL_CONNECTION *s) {
             // Fatal, so that the two reads below cannot run past a shorter list. In a lambda it
             // ends the lambda alone, and the row still reaches its clean-up.
             ASSERT_EQ(s->peer_groups_len, 2u);
             EXPECT_EQ(s->peer_groups[0], 0x1d);
             EXPECT_EQ(s->peer_groups[1], 0x17);
         }},
        {"groups_odd", tls_parse_ctos_supported_groups, "0003001d00", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_EXTENSION, nothing, no_check},
        {"groups_empty", tls_parse_ctos_supported_groups, "0000", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_EXTENSION, nothing, no_check},
        {"groups_trailing", tls_parse_ctos_supported_groups, "0002001d00", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_EXTENSION, nothing, no_check},
        {"alpn", tls_parse_ctos_alpn, "000c02683208687474702f312e31", -1, 0, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->exts.alpn_proposed_len, 12u); }},
        {"alpn_empty_name", tls_parse_ctos_alpn, "0004026832" "00", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_EXTENSION, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->exts.alpn_proposed, nullptr); }},
        {"alpn_name_overruns", tls_parse_ctos_alpn, "0003036832", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_EXTENSION, nothing, no_check},
        {"etm", tls_parse_ctos_etm, "", -1, 0, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->s3.hs.use_etm, 1); }},
        {"etm_refused_by_option", tls_parse_ctos_etm, "", -1, 0,
         [](SSL_CONNECTION *s) { s->options |= SSL_OP_NO_ENCRYPT_THEN_MAC; },
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->s3.hs.use_etm, 0); }},
        {"ems", tls_parse_ctos_ems, "", -1, 0, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_NE(s->s3.flags & TLS1_FLAGS_RECEIVED_EXTMS, 0u); }},
        {"ems_not_empty", tls_parse_ctos_ems, "00", SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION,
         nothing, no_check},
        {"sig_algs", tls_parse_ctos_sig_algs, "000408040403", -1, 0, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->peer_sigalgslen, 2u); }},
        {"sig_algs_empty", tls_parse_ctos_sig_algs, "0000", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_EXTENSION, nothing, no_check},
        {"sig_algs_cert", tls_parse_ctos_sig_algs_cert, "00020807", -1, 0, nothing,
         [](const SSL_CONNECTION *s) {
             // The two signature algorithm extensions have separate lists. The one scheme in this
             // body must land in the certificate list and leave the other empty.
             EXPECT_EQ(s->peer_cert_sigalgslen, 1u);
             EXPECT_EQ(s->peer_sigalgslen, 0u);
         }},
        {"pha", tls_parse_ctos_post_handshake_auth, "", -1, 0, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->post_handshake_auth, 2); }},
        {"pha_not_empty", tls_parse_ctos_post_handshake_auth, "00", SSL_AD_DECODE_ERROR,
         SSL_R_POST_HANDSHAKE_AUTH_ENCODING_ERR, nothing, no_check},
        {"psk_modes_dhe", tls_parse_ctos_psk_kex_modes, "0101", -1, 0, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->exts.psk_kex_mode, TLSEXT_KEX_MODE_FLAG_KE_DHE); }},
        // Mode 0 alone without the option leaves no mode: a pre_shared_key
        // extension is then ignored.
        {"psk_modes_ke_only", tls_parse_ctos_psk_kex_modes, "0100", -1, 0, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->exts.psk_kex_mode, 0); }},
        {"psk_modes_ke_allowed", tls_parse_ctos_psk_kex_modes, "020001", -1, 0,
         [](SSL_CONNECTION *s) { s->options |= SSL_OP_ALLOW_NO_DHE_KEX; },
         [](const SSL_CONNECTION *s) {
             // The body lists two modes, 0 and 1, and the option lets mode 0 count, so both flags
             // are set. The next row adds the preference for mode 0, which leaves that flag alone.
             EXPECT_EQ(s->exts.psk_kex_mode, TLSEXT_KEX_MODE_FLAG_KE | TLSEXT_KEX_MODE_FLAG_KE_DHE);
         }},
        {"psk_modes_ke_preferred", tls_parse_ctos_psk_kex_modes, "020001", -1, 0,
         [](SSL_CONNECTION *s) { s->options |= SSL_OP_ALLOW_NO_DHE_KEX | SSL_OP_PREFER_NO_DHE_KEX; },
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->exts.psk_kex_mode, TLSEXT_KEX_MODE_FLAG_KE); }},
        {"psk_modes_empty", tls_parse_ctos_psk_kex_modes, "00", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_EXTENSION, nothing, no_check},
        {"early_data", tls_parse_ctos_early_data, "", -1, 0, nothing, no_check},
        {"early_data_after_hrr", tls_parse_ctos_early_data, "", SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_BAD_EXTENSION, [](SSL_CONNECTION *s) { s->hello_retry_request = SSL_HRR_PENDING; },
         no_check},
        {"early_data_not_empty", tls_parse_ctos_early_data, "00", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_EXTENSION, nothing, no_check},
    };
}

// Sends each row through setup, parser, comparison and check on a connection of its own. The
// context is shared, which works because the setups in this table change only the connection or
// its session.
TEST(ServerExtParsers, RecordOrRefuse)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(ctx, nullptr);
    for (const ParseCase &c : parse_cases()) {
        SCOPED_TRACE(c.name);
        SSL_CONNECTION *s = nullptr;
        SSL *ssl = srv_new_connection(ctx, &s);
        ASSERT_NE(ssl, nullptr);
        c.setup(s);
        // The vector must stay alive until the parser is done, since the packet reads from it.
        const std::vector<unsigned char> body = srv_hex(c.body);
        PACKET pkt;
        ASSERT_TRUE(PACKET_buf_init(&pkt, body.data(), body.size()));
        const int ret = c.parse(s, &pkt, SSL_EXT_CLIENT_HELLO, nullptr, 0);
        // The parsers return 1 for an accepted body and 0 for a refused one; the alert is kept in
        // the connection and not returned.
        EXPECT_EQ(ret, c.want_alert < 0 ? 1 : 0);
        if (c.want_alert >= 0) {
            EXPECT_EQ(s->statem.fatal_alert, c.want_alert);
            EXPECT_EQ(s->statem.fatal_reason, c.want_reason);
            // Peeking gives the oldest error in the queue, so the expected reason has to be the
            // first one raised. This depends on the queue being empty when the row starts.
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), c.want_reason);
        } else {
            // Success has to be silent as well: an error queued on the way to an accepted result
            // fails the row.
            EXPECT_EQ(ERR_peek_error(), 0u);
        }
        c.check(s);
        // Comes after the checks that read the queue and before the next row, whose first error
        // would otherwise be this one's.
        ERR_clear_error();
        // Freed last, because the check above still reads the connection.
        SSL_free(ssl);
    }
    SSL_CTX_free(ctx);
}

}  // namespace
