// The server's session_ticket, status_request, use_srtp and certificate-type
// rows: one table of crafted ClientHello extension bodies (what each parser
// records, how it refuses) and one of the answers the constructors write.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "handshake/server/srvr_local.h"
#include "srv_test_util.h"
#include "ssl_local.h"
#include "ssltestlib.h"
#include "tessarn/err.h"
#include "testutil.h"

namespace {

constexpr uint16_t kRowsSrtpA = 0x0001;  // SRTP_AES128_CM_SHA1_80
constexpr uint16_t kRowsSrtpB = 0x0002;  // SRTP_AES128_CM_SHA1_32

// Gives the connection its own SRTP profiles, in order of preference. The earlier list is freed
// first, and the new one comes from the same allocator, so that it can be replaced in the same
// way. An srtp_profile that pointed into the old list is dangling afterwards.
void rows_set_srtp(SSL_CONNECTION *s, const std::vector<uint16_t> &ids)
{
    TSRN_free(s->clnt.srtp_profiles);
    s->clnt.srtp_profiles = static_cast<uint16_t *>(TSRN_malloc(ids.size() * sizeof(uint16_t)));
    memcpy(s->clnt.srtp_profiles, ids.data(), ids.size() * sizeof(uint16_t));
    s->clnt.srtp_profiles_len = ids.size();
}

// Takes the addresses of a list and its length, so one helper serves the client and the server
// certificate types, on either end of a connection.
void rows_set_types(unsigned char **list, size_t *len, const std::vector<unsigned char> &types)
{
    TSRN_free(*list);
    *list = static_cast<unsigned char *>(TSRN_memdup(types.data(), types.size()));
    *len = types.size();
}

// Registered just so that the parser reads status requests; without a callback it ignores them.
int rows_status_cb(SSL *, void *) { return 0; }

// A return of 0 makes the session ticket parser fail with internal_error, as
// ticket_ext_callback_refuses expects.
int rows_ticket_ext_refuses(SSL *, const unsigned char *, int, void *) { return 0; }

// The field is an untyped pointer to an entry of the profile list, hence the cast. Returns 0 if
// nothing was chosen, so the rows can compare plain numbers.
uint16_t rows_chosen_srtp(const SSL_CONNECTION *s)
{
    const auto *p = static_cast<const uint16_t *>(s->exts.srtp_profile);
    return p == nullptr ? 0 : *p;
}

// One parser row, with the body as hex in which spaces are allowed.
struct RowParseCase {
    const char *name;
    int (*parse)(SSL_CONNECTION *, PACKET *, unsigned int, X509 *, size_t);
    std::string body;
    int want_alert;  // -1: accepted
    int want_reason;
    std::function<void(SSL_CONNECTION *)> setup;
    // Runs after refusals as well: client_types_empty, for one, looks at the state the refusal
    // leaves.
    std::function<void(const SSL_CONNECTION *)> check;
};

std::vector<RowParseCase> row_parse_cases()
{
    const auto nothing = [](SSL_CONNECTION *) {};
    const auto no_check = [](const SSL_CONNECTION *) {};
    const auto srtp_ab = [](SSL_CONNECTION *s) { rows_set_srtp(s, {kRowsSrtpA, kRowsSrtpB}); };
    // Makes a setup function for a given list. The list is captured by value, because the
    // parameter is gone when the returned function runs.
    const auto client_types = [](std::vector<unsigned char> t) {
        return [t](SSL_CONNECTION *s) {
            rows_set_types(&s->clnt.client_cert_types, &s->clnt.client_cert_types_len, t);
        };
    };
    // The counterpart for server_cert_types. The two lists are separate fields, so a row that
    // fills one leaves the other unconfigured.
    const auto server_types = [](std::vector<unsigned char> t) {
        return [t](SSL_CONNECTION *s) {
            rows_set_types(&s->clnt.server_cert_types, &s->clnt.server_cert_types_len, t);
        };
    };
    // The callback goes into the context, which all rows share, and not into the connection. The
    // loop has to remove it before the next row.
    const auto with_status_cb = [](SSL_CONNECTION *s) {
        SSL_CTX_callback_ctrl(SSL_CONNECTION_GET_CTX(s), SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB,
                              reinterpret_cast<void (*)(void)>(&rows_status_cb));
    };
    // An SRTP body is a two-byte list length, the profiles, then a one-byte MKI length and the
    // MKI. In 00040002000100 the client lists 0002 and 0001 with an empty MKI, and the configured
    // order A, B picks 0001. In srtp_mki_short the MKI length says 3 with one byte left. A body
    // that would be refused but is accepted, such as ff without configured profiles, shows that
    // the parser does not read it at all.
    return {
        // The configured order decides, not the client's.
        {"srtp_client_b_a_configured_a_b", tls_parse_ctos_use_srtp, "00040002000100", -1, 0,
         srtp_ab, [](const SSL_CONNECTION *s) { EXPECT_EQ(rows_chosen_srtp(s), kRowsSrtpA); }},
        {"srtp_unknown_then_second", tls_parse_ctos_use_srtp, "00040007000200", -1, 0, srtp_ab,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(rows_chosen_srtp(s), kRowsSrtpB); }},
        {"srtp_none_common", tls_parse_ctos_use_srtp, "0002000700", -1, 0, srtp_ab,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(rows_chosen_srtp(s), 0); }},
        {"srtp_not_configured_ignores_garbage", tls_parse_ctos_use_srtp, "ff", -1, 0, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->exts.srtp_profile, nullptr); }},
        {"srtp_odd_list", tls_parse_ctos_use_srtp, "00030001000000", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST, srtp_ab, no_check},
        {"srtp_list_overruns", tls_parse_ctos_use_srtp, "0006000100", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST, srtp_ab, no_check},
        {"srtp_no_mki", tls_parse_ctos_use_srtp, "00020001", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST, srtp_ab, no_check},
        {"srtp_mki_trailing", tls_parse_ctos_use_srtp, "000200010000ff", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_SRTP_MKI_VALUE, srtp_ab, no_check},
        {"srtp_mki_short", tls_parse_ctos_use_srtp, "00020001 03aa", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_SRTP_MKI_VALUE, srtp_ab, no_check},

        // Client certificate types: the client's order against ours; no
        // common type is settled by the constructor.
        {"client_types_not_configured", tls_parse_ctos_client_cert_type, "020200", -1, 0, nothing,
         [](const SSL_CONNECTION *s) {
             // Without a configured list the client's offer is ignored: the type stays 0, and the
             // result stays 0, which means not negotiated.
             EXPECT_EQ(s->exts.client_cert_type, 0);
             EXPECT_EQ(s->exts.client_cert_type_ctos, 0);
         }},
        {"client_types_client_order", tls_parse_ctos_client_cert_type, "020200", -1, 0,
         client_types({0, 2}), [](const SSL_CONNECTION *s) {
             // The client lists 2 before 0 and we list 0 before 2, so a result of 2 shows that the
             // client's order won. In the ctos field 1 stands for an agreed type and 2 for an
             // offer without one.
             EXPECT_EQ(s->exts.client_cert_type, 2);
             EXPECT_EQ(s->exts.client_cert_type_ctos, 1);
         }},
        {"client_types_none_common", tls_parse_ctos_client_cert_type, "0102", -1, 0,
         client_types({0}),
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->exts.client_cert_type_ctos, 2); }},
        {"client_types_empty", tls_parse_ctos_client_cert_type, "00", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_EXTENSION, client_types({0}),
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->exts.client_cert_type_ctos, 2); }},
        {"client_types_length_mismatch", tls_parse_ctos_client_cert_type, "0300", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_EXTENSION, client_types({0}), no_check},

        // Server certificate types: our order against the client's; no
        // common type is refused at once.
        {"server_types_server_order", tls_parse_ctos_server_cert_type, "020002", -1, 0,
         server_types({2, 0}), [](const SSL_CONNECTION *s) {
             // The mirror of the client case: the client lists 0 before 2, we list 2 before 0, and
             // our order wins.
             EXPECT_EQ(s->exts.server_cert_type, 2);
             EXPECT_EQ(s->exts.server_cert_type_ctos, 1);
         }},
        {"server_types_none_common", tls_parse_ctos_server_cert_type, "0102", 43,
         SSL_R_BAD_EXTENSION, server_types({0}), no_check},
        {"server_types_trailing", tls_parse_ctos_server_cert_type, "010000", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_EXTENSION, server_types({0}), no_check},
        {"server_types_not_configured", tls_parse_ctos_server_cert_type, "", -1, 0, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->exts.server_cert_type_ctos, 0); }},

        // Certificate status requests reach the server only with a status
        // callback.
        {"status_without_callback_ignored", tls_parse_ctos_status_request, "", -1, 0, nothing,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->tlsext_status_type, -1); }},
        {"status_ocsp_plain", tls_parse_ctos_status_request, "0100000000", -1, 0, with_status_cb,
         [](const SSL_CONNECTION *s) {
             // The body is type 01, an empty list of responder ids and empty extensions. An empty
             // list is kept as a null pointer and not as a stack without entries.
             EXPECT_EQ(s->tlsext_status_type, 1);
             EXPECT_EQ(s->ocsp_ids, nullptr);
         }},
        {"status_other_type_rest_ignored", tls_parse_ctos_status_request, "02ffff", -1, 0,
         with_status_cb, [](const SSL_CONNECTION *s) { EXPECT_EQ(s->tlsext_status_type, -1); }},
        {"status_empty", tls_parse_ctos_status_request, "", SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION,
         with_status_cb, no_check},
        {"status_ids_overrun", tls_parse_ctos_status_request, "01000500", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_EXTENSION, with_status_cb, no_check},
        {"status_zero_length_id", tls_parse_ctos_status_request, "01000200000000", SSL_AD_DECODE_ERROR,
         SSL_R_BAD_EXTENSION, with_status_cb, no_check},
        {"status_id_not_der", tls_parse_ctos_status_request, "010003000104" "0000",
         SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION, with_status_cb, no_check},
        // A byKey responder id ([2] OCTET STRING of 20 bytes).
        {"status_id_by_key", tls_parse_ctos_status_request,
         "01" "0018" "0016" "a2140412" "0102030405060708090a0b0c0d0e0f101112" "0000", -1, 0,
         with_status_cb, [](const SSL_CONNECTION *s) { EXPECT_EQ(TESSARN_sk_num(s->ocsp_ids), 1); }},
        {"status_extensions_trailing", tls_parse_ctos_status_request, "0100000000ff",
         SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION, with_status_cb, no_check},
        {"status_extensions_not_der", tls_parse_ctos_status_request, "010000000230ff",
         SSL_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION, with_status_cb, no_check},
        {"status_resumed_ignored", tls_parse_ctos_status_request, "", -1, 0,
         [with_status_cb](SSL_CONNECTION *s) {
             // The callback is set and the body is the empty one that status_empty refuses. The
             // parse can succeed only because the resumed connection skips the extension.
             with_status_cb(s);
             s->hit = 1;
         },
         no_check},

        {"ticket_ext_callback_refuses", tls_parse_ctos_session_ticket, "abcd", SSL_AD_INTERNAL_ERROR,
         ERR_R_INTERNAL_ERROR,
         [](SSL_CONNECTION *s) { s->srv_ticket_ext_cb = rows_ticket_ext_refuses; }, no_check},
        {"ticket_ext_without_callback", tls_parse_ctos_session_ticket, "abcd", -1, 0, nothing,
         no_check},
    };
}

// Drops the spaces that some table strings have between their fields, so that the hex decoder gets
// digits only.
std::string rows_no_spaces(std::string h)
{
    std::string out;
    for (char ch : h)
        if (ch != ' ')
            out += ch;
    return out;
}

TEST(ServerExtRows, ParseRecordOrRefuse)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(ctx, nullptr);
    for (const RowParseCase &c : row_parse_cases()) {
        SCOPED_TRACE(c.name);
        // Undoes what with_status_cb did to the shared context in an earlier row. Without it
        // status_without_callback_ignored would depend on the order of the rows.
        SSL_CTX_callback_ctrl(ctx, SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB, nullptr);
        SSL_CONNECTION *s = nullptr;
        SSL *ssl = srv_new_connection(ctx, &s);
        ASSERT_NE(ssl, nullptr);
        // -1 stands for no status request. Set by hand, so that a row can tell a parser that
        // recorded nothing from one that stored a type.
        s->tlsext_status_type = -1;
        c.setup(s);
        // Decoded into a local that lives until the end of the row, as the packet does not outlast
        // its use there.
        const std::vector<unsigned char> body = srv_hex(rows_no_spaces(c.body));
        PACKET pkt;
        ASSERT_TRUE(PACKET_buf_init(&pkt, body.data(), body.size()));
        const int ret = c.parse(s, &pkt, SSL_EXT_CLIENT_HELLO, nullptr, 0);
        EXPECT_EQ(ret, c.want_alert < 0 ? 1 : 0);
        if (c.want_alert >= 0) {
            EXPECT_EQ(s->statem.fatal_alert, c.want_alert);
            EXPECT_EQ(s->statem.fatal_reason, c.want_reason);
        }
        // Has to come before the connection is freed, and runs whether the body was accepted or
        // refused.
        c.check(s);
        ERR_clear_error();
        SSL_free(ssl);
    }
    SSL_CTX_free(ctx);
}

// One constructor row: the state that earlier parsing would have left, and the answer or failure
// that must follow from it.
struct RowBuildCase {
    const char *name;
    tsrn_ext_construct_fn fn;
    std::function<void(SSL_CONNECTION *)> setup;
    EXT_RETURN want;
    // The whole extension with its type and length, unlike the bodies of the parser rows. Compared
    // only if want is EXT_RETURN_SENT.
    std::string want_hex;
    int want_alert;  // with EXT_RETURN_FAIL
    std::function<void(const SSL_CONNECTION *)> check;
};

std::vector<RowBuildCase> row_build_cases()
{
    const auto no_check = [](const SSL_CONNECTION *) {};
    // Makes a setup for the client certificate type: result is what the parser would have stored,
    // 1 for an agreed type and 2 for none in common, and request says whether the server will ask
    // for a client certificate.
    const auto negotiated_client_type = [](uint8_t result, bool request) {
        return [result, request](SSL_CONNECTION *s) {
            rows_set_types(&s->clnt.client_cert_types, &s->clnt.client_cert_types_len, {2, 0});
            // An agreed type is 2, the raw public key, so that it can be told from the default 0,
            // X.509.
            s->exts.client_cert_type = result == 1 ? 2 : 0;
            s->exts.client_cert_type_ctos = result;
            if (request) {
                // The two-byte code of ECDHE-RSA with AES-128-GCM. A certificate request needs
                // both the peer verification mode and a cipher suite that authenticates with
                // certificates, so the two are set together.
                static const unsigned char kEcdheRsaGcm[2] = {0xc0, 0x2f};
                s->verify_mode = SSL_VERIFY_PEER;
                s->new_cipher = SSL_CIPHER_find_by_bytes(SSL_CONNECTION_GET_SSL(s), kEcdheRsaGcm);
            }
        };
    };
    // When the answer is left out, both fields must go back to 0. Otherwise the server would go on
    // with a type the client was never told about.
    const auto cleared = [](const SSL_CONNECTION *s) {
        EXPECT_EQ(s->exts.client_cert_type, 0);
        EXPECT_EQ(s->exts.client_cert_type_ctos, 0);
    };
    // The same missing common type ends in two ways: with a certificate request ahead it is fatal,
    // alert 43 (unsupported_certificate); without one the type does not matter and the extension
    // is dropped. In the answer 0013000102 the type is 0013, the length 1 and the chosen
    // certificate type 02.
    return {
        {"srtp_chosen", tls_construct_stoc_use_srtp,
         [](SSL_CONNECTION *s) {
             // The chosen profile is the second entry, so the answer must follow the pointer and
             // not the head of the list: type 000e, length 5, list length 2, profile 0001, empty
             // MKI. The list has to be set first, since the pointer leads into it.
             rows_set_srtp(s, {kRowsSrtpB, kRowsSrtpA});
             s->exts.srtp_profile = &s->clnt.srtp_profiles[1];
         },
         EXT_RETURN_SENT, "000e0005000200010 0", -1, no_check},
        {"srtp_none", tls_construct_stoc_use_srtp, [](SSL_CONNECTION *) {}, EXT_RETURN_NOT_SENT, "",
         -1, no_check},
        {"client_type_sent_when_requesting", tls_construct_stoc_client_cert_type,
         negotiated_client_type(1, true), EXT_RETURN_SENT, "0013000102", -1, no_check},
        {"client_type_dropped_without_request", tls_construct_stoc_client_cert_type,
         negotiated_client_type(1, false), EXT_RETURN_NOT_SENT, "", -1, cleared},
        {"client_type_none_common_requesting", tls_construct_stoc_client_cert_type,
         negotiated_client_type(2, true), EXT_RETURN_FAIL, "", 43, no_check},
        {"client_type_none_common_silent", tls_construct_stoc_client_cert_type,
         negotiated_client_type(2, false), EXT_RETURN_NOT_SENT, "", -1, cleared},
        {"server_type_sent", tls_construct_stoc_server_cert_type,
         [](SSL_CONNECTION *s) {
             // Both the type and the result 1 are needed. The next row sets the type without the
             // result and expects no answer, with the type reset to 0.
             rows_set_types(&s->clnt.server_cert_types, &s->clnt.server_cert_types_len, {2});
             s->exts.server_cert_type = 2;
             s->exts.server_cert_type_ctos = 1;
         },
         EXT_RETURN_SENT, "0014000102", -1, no_check},
        {"server_type_not_negotiated", tls_construct_stoc_server_cert_type,
         [](SSL_CONNECTION *s) { s->exts.server_cert_type = 2; }, EXT_RETURN_NOT_SENT, "", -1,
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->exts.server_cert_type, 0); }},
        {"status_not_expected", tls_construct_stoc_status_request, [](SSL_CONNECTION *) {},
         EXT_RETURN_NOT_SENT, "", -1, no_check},
    };
}

// Calls each constructor on a new connection whose state the row sets by hand; no parser runs.
TEST(ServerExtRows, ConstructAnswers)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(ctx, nullptr);
    for (const RowBuildCase &c : row_build_cases()) {
        SCOPED_TRACE(c.name);
        SSL_CONNECTION *s = nullptr;
        SSL *ssl = srv_new_connection(ctx, &s);
        ASSERT_NE(ssl, nullptr);
        // Goes with the TLS 1.2 ServerHello context passed to the constructors below.
        s->version = TLS1_2_VERSION;
        c.setup(s);
        EXT_RETURN ret = EXT_RETURN_FAIL;
        const std::vector<unsigned char> out =
            srv_construct(c.fn, s, SSL_EXT_TLS1_2_SERVER_HELLO, &ret);
        EXPECT_EQ(ret, c.want);
        if (c.want == EXT_RETURN_SENT) {
            EXPECT_EQ(out, srv_hex(rows_no_spaces(c.want_hex)));
        }
        // The alert is compared for failures only; in the other rows want_alert is -1 and is not
        // read.
        if (c.want == EXT_RETURN_FAIL) {
            EXPECT_EQ(s->statem.fatal_alert, c.want_alert);
        }
        c.check(s);
        ERR_clear_error();
        SSL_free(ssl);
    }
    SSL_CTX_free(ctx);
}

// Our client and our server agreeing on the server's certificate type:
// a raw public key when both list it, alert 43 from the server when the
// client wants only a type the server does not have.
TEST(ServerExtRowsPair, ServerCertificateType)
{
    // Has a counterpart at the end of the test. A fatal assertion in between returns early and
    // skips it.
    test_streams_open();
    // server_types is what the server can present and client_types what the client accepts, each
    // in its own order. The last field tells whether the handshake has to succeed.
    struct Case {
        const char *name;
        std::vector<unsigned char> server_types;
        std::vector<unsigned char> client_types;
        int version;
        bool ok;
    } cases[] = {
        {"TLS 1.3 raw public key", {2, 0}, {2}, TLS1_3_VERSION, true},
        {"TLS 1.2 raw public key", {2}, {2, 0}, TLS1_2_VERSION, true},
        {"TLS 1.3 X.509 only at the server", {0}, {2}, TLS1_3_VERSION, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SSL_CTX *sctx = nullptr;
        SSL_CTX *cctx = nullptr;
        // The version is passed as both minimum and maximum, so the handshake cannot settle on
        // another one. The server's certificate and key are the same in all cases; only the type
        // lists differ.
        ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(), c.version,
                                      c.version, &sctx, &cctx, SRV_TEST_CERTS_DIR "/p256-leaf.pem",
                                      SRV_TEST_CERTS_DIR "/p256-leaf.key"),
                  1);
        SSL *server = nullptr;
        SSL *client = nullptr;
        ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
        SSL_CONNECTION *ss = ssl_connection_of(server);
        SSL_CONNECTION *cs = ssl_connection_of(client);
        // Both ends get their list in server_cert_types, since both talk about the server's
        // certificate. This has to happen before the handshake, in which the client offers its
        // list and the server picks from it.
        rows_set_types(&ss->clnt.server_cert_types, &ss->clnt.server_cert_types_len, c.server_types);
        rows_set_types(&cs->clnt.server_cert_types, &cs->clnt.server_cert_types_len, c.client_types);
        const int ok = create_ssl_connection(server, client, SSL_ERROR_NONE);
        // A failed handshake is the expected result of the last case, so the outcome is compared
        // with the row and not simply required.
        EXPECT_EQ(ok == 1, c.ok);
        if (c.ok) {
            // Both ends must have settled on type 2. In the TLS 1.3 case the server lists X.509 as
            // well, in the TLS 1.2 case the client does, and neither may fall back to it.
            EXPECT_EQ(ss->exts.server_cert_type, 2);
            EXPECT_EQ(cs->exts.server_cert_type, 2);
            // With a raw public key the client's session holds the bare key and no certificate,
            // although the server was loaded with a certificate file.
            EXPECT_NE(cs->session->peer_rpk, nullptr);
            EXPECT_EQ(cs->session->peer, nullptr);
            shutdown_ssl_pair(server, client);
        } else {
            // The server is the one that refuses: it has X.509 alone, the client wants type 2
            // alone, and the parser of the server certificate type finds nothing in common.
            EXPECT_EQ(ss->statem.fatal_alert, 43);
            // There is no established connection to shut down, so the two ends are freed directly.
            SSL_free(server);
            SSL_free(client);
        }
        // The refused handshake leaves errors in the queue that must not reach the next case.
        ERR_clear_error();
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }
    test_streams_close();
}

}  // namespace
