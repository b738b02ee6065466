// The server's extension constructors, one table: when each extension
// goes out, its exact bytes, and what a constructor clears when it stays
// silent.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "session/ssl_sess_local.h"
#include "srv_test_util.h"
#include "ssl_local.h"
#include "tessarn/err.h"

namespace {

// One call of a constructor, with the state it starts from and everything it must leave behind.
// The connection is new for each row, so a row sets up whatever differs from the defaults.
struct ConstructCase {
    const char *name;
    tsrn_ext_construct_fn fn;
    // The message being built can change the body. For a ticket, tls_construct_stoc_early_data
    // writes the limit 16384 in four bytes as 00004000; for EncryptedExtensions it sends an empty
    // body.
    unsigned int context;
    std::function<void(SSL *, SSL_CONNECTION *)> setup;
    EXT_RETURN want;
    // Two bytes of type, two of length, then the body. "0001000102" is type 1, length 1 and the
    // mode 2.
    std::string want_hex;  // the whole extension when sent
    // Runs after the constructor and looks at its side effects, such as a flag it had to clear.
    std::function<void(const SSL_CONNECTION *)> check;
    int want_alert;  // with EXT_RETURN_FAIL
};

// A suite by its two identifier bytes.
const SSL_CIPHER *suite(SSL *ssl, unsigned char hi, unsigned char lo)
{
    // High byte first, as on the wire: 0xC0, 0x2B finds suite C02B.
    const unsigned char id[2] = {hi, lo};
    const SSL_CIPHER *c = SSL_CIPHER_find_by_bytes(ssl, id);
    // An ASSERT macro returns without a value, so it cannot be used in a function that returns
    // one. A failed lookup is reported here and the null goes on to the caller.
    EXPECT_NE(c, nullptr);
    return c;
}

void set_formats(SSL_CONNECTION *s, const std::vector<unsigned char> &f)
{
    // A heap copy is needed because the callers pass a temporary vector, which is gone before the
    // constructor reads the list.
    s->exts.peer_ecpointformats = static_cast<unsigned char *>(TSRN_memdup(f.data(), f.size()));
    s->exts.peer_ecpointformats_len = f.size();
}

std::vector<ConstructCase> construct_cases()
{
    const unsigned int sh12 = SSL_EXT_TLS1_2_SERVER_HELLO;
    const unsigned int ee = SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS;
    const unsigned int nst = SSL_EXT_TLS1_3_NEW_SESSION_TICKET;
    const auto none = [](SSL *, SSL_CONNECTION *) {};
    const auto no_check = [](const SSL_CONNECTION *) {};
    // Builds a setup for a TLS 1.3 connection with the given group list and chosen group. With
    // 0x001d, the first in the list, nothing is sent. With 0x0017 the whole list goes out:
    // extension length 8, list length 6, then 001d, 0017 and 0018. The list is captured as a
    // pointer, so it has to outlive the rows, as a string literal does.
    const auto tls13_groups = [](const char *list, uint16_t chosen) {
        return [list, chosen](SSL *ssl, SSL_CONNECTION *s) {
            s->version = TLS1_3_VERSION;
            EXPECT_GT(SSL_set1_groups_list(ssl, list), 0);
            s->group_id = chosen;
        };
    };
    return {
        {"renegotiate_first", tls_construct_stoc_renegotiate, sh12,
         [](SSL *, SSL_CONNECTION *s) { s->peer_secure_renegotiation = 1; }, EXT_RETURN_SENT,
         "ff01000100", no_check, -1},
        {"renegotiate_again", tls_construct_stoc_renegotiate, sh12,
         [](SSL *, SSL_CONNECTION *s) {
             // With no finished values stored, the row above expects one zero length byte as the
             // body. Here the body holds 12 + 12 = 24 bytes, 0x18, after that length byte, which
             // makes the extension length 25, 0x19.
             s->peer_secure_renegotiation = 1;
             // The two fill bytes differ so that the expected bytes also prove the order, client
             // before server.
             memset(s->previous_client_finished, 0xc1, 12);
             memset(s->previous_server_finished, 0x5e, 12);
             s->previous_client_finished_len = s->previous_server_finished_len = 12;
         },
         EXT_RETURN_SENT, "ff01001918c1c1c1c1c1c1c1c1c1c1c1c15e5e5e5e5e5e5e5e5e5e5e5e",
         no_check, -1},
        {"renegotiate_not_secure", tls_construct_stoc_renegotiate, sh12, none, EXT_RETURN_NOT_SENT,
         "", no_check, -1},
        {"server_name_ack", tls_construct_stoc_server_name, ee,
         [](SSL *, SSL_CONNECTION *s) { s->exts.servername_done = 1; }, EXT_RETURN_SENT,
         "00000000", no_check, -1},
        {"server_name_tls12_resumed", tls_construct_stoc_server_name, sh12,
         [](SSL *, SSL_CONNECTION *s) {
             s->version = TLS1_2_VERSION;
             s->exts.servername_done = 1;
             // The name was accepted, as in the row before, but a resumed TLS 1.2 session must not
             // acknowledge it again.
             s->hit = 1;
         },
         EXT_RETURN_NOT_SENT, "", no_check, -1},
        {"maxfragmentlen", tls_construct_stoc_maxfragmentlen, ee,
         [](SSL *, SSL_CONNECTION *s) { s->session->max_fragment_len_mode = 2; }, EXT_RETURN_SENT,
         "0001000102", no_check, -1},
        {"maxfragmentlen_unset", tls_construct_stoc_maxfragmentlen, ee, none, EXT_RETURN_NOT_SENT,
         "", no_check, -1},
        {"point_formats", tls_construct_stoc_ec_pt_formats, sh12,
         [](SSL *ssl, SSL_CONNECTION *s) {
             s->new_cipher = suite(ssl, 0xC0, 0x2B);
             // The client's list contains 0, the uncompressed format, so an answer is allowed.
             // That answer, "0100", is one format, 0, and not an echo of the client's two.
             set_formats(s, {1, 0});
         },
         EXT_RETURN_SENT, "000b00020100", no_check, -1},
        {"point_formats_without_uncompressed", tls_construct_stoc_ec_pt_formats, sh12,
         [](SSL *ssl, SSL_CONNECTION *s) {
             s->new_cipher = suite(ssl, 0xC0, 0x2B);
             // This list lacks format 0, which makes the constructor fail with an alert instead of
             // staying silent.
             set_formats(s, {1, 2});
         },
         EXT_RETURN_FAIL, "", no_check, SSL_AD_ILLEGAL_PARAMETER},
        {"point_formats_no_client_list", tls_construct_stoc_ec_pt_formats, sh12,
         [](SSL *ssl, SSL_CONNECTION *s) { s->new_cipher = suite(ssl, 0xC0, 0x2B); },
         EXT_RETURN_NOT_SENT, "", no_check, -1},
        // The client's share used the server's first choice: nothing to say.
        {"groups_first_choice", tls_construct_stoc_supported_groups, ee,
         tls13_groups("X25519:P-256:P-384", 0x001d), EXT_RETURN_NOT_SENT, "", no_check, -1},
        {"groups_listed", tls_construct_stoc_supported_groups, ee,
         tls13_groups("X25519:P-256:P-384", 0x0017), EXT_RETURN_SENT, "000a00080006001d00170018",
         no_check, -1},
        // No group passes the security level: no extension rather than an
        // empty list.
        {"groups_none_qualify", tls_construct_stoc_supported_groups, ee,
         [](SSL *ssl, SSL_CONNECTION *s) {
             s->version = TLS1_3_VERSION;
             EXPECT_GT(SSL_set1_groups_list(ssl, "P-256"), 0);
             // Level 5 asks for 256 bits of security and P-256 offers about 128, so the one
             // configured group is filtered out.
             SSL_set_security_level(ssl, 5);
             s->group_id = 0x0017;
         },
         EXT_RETURN_NOT_SENT, "", no_check, -1},
        {"ticket", tls_construct_stoc_session_ticket, sh12,
         [](SSL *, SSL_CONNECTION *s) { s->ticket_expected = 1; }, EXT_RETURN_SENT, "00230000",
         no_check, -1},
        {"ticket_verify_without_sid_ctx", tls_construct_stoc_session_ticket, sh12,
         [](SSL *, SSL_CONNECTION *s) {
             s->ticket_expected = 1;
             // Asks for peer verification while no session id context is set. The check wants
             // ticket_expected cleared as well: a TLS 1.2 server that leaves out this extension
             // must not send a ticket later.
             s->verify_mode = 1;
         },
         EXT_RETURN_NOT_SENT, "", [](const SSL_CONNECTION *s) { EXPECT_EQ(s->ticket_expected, 0); },
         -1},
        {"ticket_option_off", tls_construct_stoc_session_ticket, sh12,
         [](SSL *, SSL_CONNECTION *s) {
             s->ticket_expected = 1;
             // The option overrides a ticket that is already expected, and the flag must again
             // drop together with the extension.
             s->options |= SSL_OP_NO_TICKET;
         },
         EXT_RETURN_NOT_SENT, "", [](const SSL_CONNECTION *s) { EXPECT_EQ(s->ticket_expected, 0); },
         -1},
        {"npn_without_advertiser", tls_construct_stoc_next_proto_neg, sh12,
         [](SSL *, SSL_CONNECTION *s) { s->exts.npn_seen = 1; }, EXT_RETURN_NOT_SENT, "",
         [](const SSL_CONNECTION *s) { EXPECT_EQ(s->exts.npn_seen, 0); }, -1},
        {"alpn", tls_construct_stoc_alpn, ee,
         [](SSL *, SSL_CONNECTION *s) {
             // The three lengths in the expected bytes nest: 2 for the name "h2", 3 for the list
             // with the name's length byte, and 5 for the body with the list's two length bytes.
             s->exts.alpn_selected = static_cast<unsigned char *>(TSRN_memdup("h2", 2));
             s->exts.alpn_selected_len = 2;
         },
         EXT_RETURN_SENT, "001000050003026832", no_check, -1},
        {"etm_cbc", tls_construct_stoc_etm, sh12,
         [](SSL *ssl, SSL_CONNECTION *s) {
             // C013 is a CBC suite with a separate MAC, so encrypt-then-MAC has a meaning and is
             // confirmed.
             s->new_cipher = suite(ssl, 0xC0, 0x13);
             s->s3.hs.use_etm = 1;
         },
         EXT_RETURN_SENT, "00160000", no_check, -1},
        {"etm_aead", tls_construct_stoc_etm, sh12,
         [](SSL *ssl, SSL_CONNECTION *s) {
             // C02B is an AEAD suite without a separate MAC. The flag has to be cleared too, or
             // the server would hold to a mode it never confirmed to the client.
             s->new_cipher = suite(ssl, 0xC0, 0x2B);
             s->s3.hs.use_etm = 1;
         },
         EXT_RETURN_NOT_SENT, "", [](const SSL_CONNECTION *s) { EXPECT_EQ(s->s3.hs.use_etm, 0); },
         -1},
        {"ems", tls_construct_stoc_ems, sh12,
         [](SSL *, SSL_CONNECTION *s) { s->s3.flags |= TLS1_FLAGS_RECEIVED_EXTMS; },
         EXT_RETURN_SENT, "00170000", no_check, -1},
        {"versions_tls13", tls_construct_stoc_supported_versions, SSL_EXT_TLS1_3_SERVER_HELLO,
         [](SSL *, SSL_CONNECTION *s) { s->version = TLS1_3_VERSION; }, EXT_RETURN_SENT,
         "002b00020304", no_check, -1},
        {"versions_tls12", tls_construct_stoc_supported_versions, SSL_EXT_TLS1_3_SERVER_HELLO,
         [](SSL *, SSL_CONNECTION *s) { s->version = TLS1_2_VERSION; }, EXT_RETURN_FAIL, "",
         no_check, SSL_AD_INTERNAL_ERROR},
        {"early_data_in_ticket", tls_construct_stoc_early_data, nst,
         [](SSL *, SSL_CONNECTION *s) { s->max_early_data = 16384; }, EXT_RETURN_SENT,
         "002a000400004000", no_check, -1},
        {"early_data_ticket_limit_0", tls_construct_stoc_early_data, nst, none,
         EXT_RETURN_NOT_SENT, "", no_check, -1},
        {"early_data_accepted", tls_construct_stoc_early_data, ee,
         [](SSL *, SSL_CONNECTION *s) { s->early_data_status = SSL_EARLY_DATA_ACCEPTED; },
         EXT_RETURN_SENT, "002a0000", no_check, -1},
        {"early_data_rejected", tls_construct_stoc_early_data, ee,
         [](SSL *, SSL_CONNECTION *s) { s->early_data_status = SSL_EARLY_DATA_REJECTED; },
         EXT_RETURN_NOT_SENT, "", no_check, -1},
    };
}

TEST(ServerExtConstructors, SendOrStaySilent)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(ctx, nullptr);
    // The rows share the context but not the connection, so setups must change the connection and
    // leave the context alone.
    for (const ConstructCase &c : construct_cases()) {
        SCOPED_TRACE(c.name);
        SSL_CONNECTION *s = nullptr;
        SSL *ssl = srv_new_connection(ctx, &s);
        ASSERT_NE(ssl, nullptr);
        c.setup(ssl, s);
        // Starting from a failure, a result that was never written cannot pass for sent or not
        // sent.
        EXT_RETURN r = EXT_RETURN_FAIL;
        const std::vector<unsigned char> got = srv_construct(c.fn, s, c.context, &r);
        EXPECT_EQ(r, c.want);
        // After a failure the alert is compared and the bytes are left unchecked. A silent
        // constructor is still held to its bytes: it must have written none.
        if (c.want == EXT_RETURN_FAIL) {
            EXPECT_EQ(s->statem.fatal_alert, c.want_alert);
        } else {
            EXPECT_EQ(got, srv_hex(c.want_hex));
        }
        c.check(s);
        ERR_clear_error();
        SSL_free(ssl);
    }
    SSL_CTX_free(ctx);
}

TEST(ServerExtConstructors, LegacyGostAnswerIsTheFixedBytes)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    SSL *ssl = SSL_new(ctx);
    SSL_CONNECTION *s = ssl_connection_of(ssl);
    // A suite record with the identifier of a legacy GOST suite.
    SSL_CIPHER gost = *suite(ssl, 0xC0, 0x13);
    gost.id = 0x03000081;
    s->new_cipher = &gost;
    EXT_RETURN r = EXT_RETURN_FAIL;
    EXPECT_TRUE(srv_construct(tls_construct_stoc_gost_legacy_oids, s, SSL_EXT_TLS1_2_SERVER_HELLO, &r)
                    .empty());
    EXPECT_EQ(r, EXT_RETURN_NOT_SENT);
    // The suite alone was not enough for the first call. This option bit is the sole change before
    // the second, so it is what makes the answer go out.
    s->options |= 0x80000000ULL;
    EXPECT_EQ(srv_construct(tls_construct_stoc_gost_legacy_oids, s, SSL_EXT_TLS1_2_SERVER_HELLO, &r),
              srv_hex("fde80020301e300806062a8503020209300806062a8503020216300806062a8503020217"));
    EXPECT_EQ(r, EXT_RETURN_SENT);
    // The connection must not keep a pointer to a local record while it is being freed.
    s->new_cipher = nullptr;
    SSL_free(ssl);
    SSL_CTX_free(ctx);
}

}  // namespace
