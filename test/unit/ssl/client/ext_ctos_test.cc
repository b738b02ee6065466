// The client's extension constructors, checked on their bytes against the
// wire formats of RFC 8446 (TLS 1.3), RFC 6066 (server_name,
// max_fragment_length, status_request), RFC 7301 (ALPN), RFC 5764
// (use_srtp), RFC 5746 (renegotiation_info), RFC 7250 (certificate types),
// RFC 7366/7627 (encrypt_then_mac, extended_master_secret), RFC 5077
// (session_ticket) and RFC 8701 (GREASE).
#include <cstring>
#include <functional>

#include "clnt_fixtures.h"
#include "session/ssl_sess_local.h"

namespace {

using clnt_test::Bytes;
using clnt_test::Client;
using clnt_test::unhex;

// Runs the client's extension constructors one at a time through Client::run and compares the
// complete extension, header included, with expected hex. The table covers results that depend on
// a small setup, and gives each row its own Client so that no state passes between rows. The later
// tests keep one Client over their calls, because they check what a constructor leaves on the
// connection or session: offer flags, the key exchange modes, a used cookie, a preset ticket.
struct CtosRow {
    const char *name;
    // A null entry becomes an empty function and means the client is used as the fixture made it.
    std::function<void(Client &)> setup;
    tsrn_ext_construct_fn fn;
    // The hex starts with two bytes of type and two of length. In the server_name row, 0010 is 16
    // body bytes, 000e a list of 14, 00 the entry type and 000b the 11 letters of server.test.
    const char *want;  // hex of the whole extension; null: not sent
    // Position in the certificate chain, 0 being the leaf. It comes last with a default, so only
    // the row for a later certificate has to give it.
    size_t chainidx = 0;
};

TEST(ClientExtensions, SimpleConstructorsTable)
{
    // One row's lambda captures this array by reference, so it has to outlive the loop that calls
    // the lambdas.
    const unsigned char fin[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const CtosRow rows[] = {
        {"renegotiation_info: minimum TLS 1.3", [](Client &c) { c.versions(TLS1_3_VERSION, 0); },
         tls_construct_ctos_renegotiate, nullptr},
        {"renegotiation_info: minimum TLS 1.2", [](Client &c) { c.versions(TLS1_2_VERSION, 0); },
         tls_construct_ctos_renegotiate, "ff01000100"},
        {"renegotiation_info: TLS 1.0 accepted (the SCSV stands in)",
         [](Client &c) {
             c.versions(TLS1_VERSION, 0);
             // Level 0 lets TLS 1.0 count as usable, and then the extension is left out. The next
             // row sets the same minimum without this call and expects the empty extension.
             SSL_set_security_level(c.ssl, 0);
         },
         tls_construct_ctos_renegotiate, nullptr},
        {"renegotiation_info: TLS 1.0 refused by the security level",
         [](Client &c) { c.versions(TLS1_VERSION, 0); }, tls_construct_ctos_renegotiate,
         "ff01000100"},
        {"renegotiation_info: renegotiation carries the client Finished",
         [&](Client &c) {
             // No handshake has run, so the renegotiation state is set by hand. The body is one
             // length byte (0c) and the 12 Finished bytes, which gives the extension length 000d.
             c.sc->s3.renegotiate = 1;
             memcpy(c.sc->previous_client_finished, fin, sizeof(fin));
             c.sc->previous_client_finished_len = sizeof(fin);
         },
         tls_construct_ctos_renegotiate, "ff01000d0c0102030405060708090a0b0c"},
        {"server_name: host_name entry", nullptr, tls_construct_ctos_server_name,
         "00000010000e00000b7365727665722e74657374"},
        {"server_name: no name", [](Client &c) { SSL_set_tlsext_host_name(c.ssl, nullptr); },
         tls_construct_ctos_server_name, nullptr},
        {"max_fragment_length: off", nullptr, tls_construct_ctos_maxfragmentlen, nullptr},
        {"max_fragment_length: 2^10", [](Client &c) { c.sc->clnt.max_fragment_len_mode = 2; },
         tls_construct_ctos_maxfragmentlen, "0001000102"},
        {"encrypt_then_mac", nullptr, tls_construct_ctos_etm, "00160000"},
        {"encrypt_then_mac: option off",
         [](Client &c) { SSL_set_options(c.ssl, SSL_OP_NO_ENCRYPT_THEN_MAC); },
         tls_construct_ctos_etm, nullptr},
        {"extended_master_secret", nullptr, tls_construct_ctos_ems, "00170000"},
        {"extended_master_secret: option off",
         [](Client &c) { SSL_set_options(c.ssl, SSL_OP_NO_EXTENDED_MASTER_SECRET); },
         tls_construct_ctos_ems, nullptr},
        {"signed_certificate_timestamp: no validation callback", nullptr, tls_construct_ctos_sct,
         nullptr},
        {"psk_key_exchange_modes: psk_dhe_ke", nullptr, tls_construct_ctos_psk_kex_modes,
         "002d00020101"},
        {"psk_key_exchange_modes: with psk_ke",
         [](Client &c) { SSL_set_options(c.ssl, SSL_OP_ALLOW_NO_DHE_KEX); },
         tls_construct_ctos_psk_kex_modes, "002d0003020100"},
        {"ALPN: two names",
         [](Client &c) {
             // Each name has its own length byte: 02 for h2 and 08 for http/1.1. That makes 12
             // bytes, written as list length 000c, and 14 (000e) with the length field itself.
             const Bytes l = unhex("02683208687474702f312e31");
             // The connection needs an allocated copy, since l ends with the lambda.
             c.sc->clnt.alpn = static_cast<unsigned char *>(TSRN_memdup(l.data(), l.size()));
             c.sc->clnt.alpn_len = l.size();
         },
         tls_construct_ctos_alpn, "0010000e000c02683208687474702f312e31"},
        {"ALPN: not in a renegotiation",
         [](Client &c) {
             const Bytes l = unhex("026832");
             c.sc->clnt.alpn = static_cast<unsigned char *>(TSRN_memdup(l.data(), l.size()));
             c.sc->clnt.alpn_len = l.size();
             // The name list is valid, so this flag alone is what keeps the extension out.
             c.sc->s3.renegotiate = 1;
         },
         tls_construct_ctos_alpn, nullptr},
        {"next_protocol_negotiation: no selector", nullptr, tls_construct_ctos_npn, nullptr},
        {"use_srtp: two profiles, empty MKI",
         [](Client &c) {
             c.sc->clnt.srtp_profiles = static_cast<uint16_t *>(TSRN_malloc(2 * sizeof(uint16_t)));
             c.sc->clnt.srtp_profiles[0] = 1;
             c.sc->clnt.srtp_profiles[1] = 7;
             // The count is in profiles, not bytes. Two of them give list length 0004, and with
             // the length field and the zero byte for the empty MKI the body is 7 bytes.
             c.sc->clnt.srtp_profiles_len = 2;
         },
         tls_construct_ctos_use_srtp, "000e000700040001000700"},
        {"status_request: OCSP, no ids or extensions",
         [](Client &c) { c.sc->tlsext_status_type = TLSEXT_STATUSTYPE_ocsp; },
         tls_construct_ctos_status_request, "000500050100000000"},
        {"status_request: only for the leaf",
         [](Client &c) { c.sc->tlsext_status_type = TLSEXT_STATUSTYPE_ocsp; },
         tls_construct_ctos_status_request, nullptr, 1},
        {"status_request: not asked", nullptr, tls_construct_ctos_status_request, nullptr},
        {"client_certificate_type: raw public key",
         [](Client &c) {
             c.sc->clnt.client_cert_types = static_cast<unsigned char *>(TSRN_malloc(2));
             // 2 is a raw public key and 0 an X.509 certificate. The constructor keeps this order
             // and puts the count byte 02 in front.
             c.sc->clnt.client_cert_types[0] = 2;
             c.sc->clnt.client_cert_types[1] = 0;
             c.sc->clnt.client_cert_types_len = 2;
         },
         tls_construct_ctos_client_cert_type, "00130003020200"},
        {"server_certificate_type: none configured", nullptr, tls_construct_ctos_server_cert_type,
         nullptr},
        {"session_ticket: asks for a ticket", nullptr, tls_construct_ctos_session_ticket,
         "00230000"},
        {"session_ticket: tickets off", [](Client &c) { SSL_set_options(c.ssl, SSL_OP_NO_TICKET); },
         tls_construct_ctos_session_ticket, nullptr},
        {"grease extensions: off", nullptr, tls_construct_ctos_grease1, nullptr},
        {"supported_versions: highest TLS 1.2", [](Client &c) { c.versions(0, TLS1_2_VERSION); },
         tls_construct_ctos_supported_versions, nullptr},
        {"supported_versions: TLS 1.3 to 1.2",
         [](Client &c) { c.versions(TLS1_2_VERSION, TLS1_3_VERSION); },
         tls_construct_ctos_supported_versions, "002b00050403040303"},
        {"signature_algorithms: not below TLS 1.2",
         [](Client &c) { c.sc->client_version = TLS1_1_VERSION; }, tls_construct_ctos_sig_algs,
         nullptr},
    };
    for (const CtosRow &r : rows) {
        SCOPED_TRACE(r.name);
        Client c;
        // Calling an empty std::function would throw, so rows without a setup skip it.
        if (r.setup)
            r.setup(c);
        // The constructors run without a ClientHello being built, so the version may still be 0.
        // This comes after the setup so that a row's own value, such as TLS 1.1 for
        // signature_algorithms, stays in place.
        if (c.sc->client_version == 0)
            c.sc->client_version = TLS1_2_VERSION;
        Bytes got;
        const EXT_RETURN ret = c.run(r.fn, &got, r.chainidx);
        if (r.want == nullptr) {
            // Leaving an extension out is a different result from EXT_RETURN_FAIL, so a
            // constructor that breaks cannot pass as one that had nothing to send.
            EXPECT_EQ(ret, EXT_RETURN_NOT_SENT);
            EXPECT_TRUE(got.empty());
        } else {
            EXPECT_EQ(ret, EXT_RETURN_SENT);
            EXPECT_EQ(got, unhex(r.want));
        }
        // Leaving an extension out must not queue an error either. The queue belongs to the thread
        // and not to the Client, so a leftover entry would also fail the rows after it.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// What the constructors record for the parsers of the server's answer.
TEST(ClientExtensions, OffersAreRecorded)
{
    Client c;
    Bytes got;
    c.sc->pha_enabled = 1;
    ASSERT_EQ(c.run(tls_construct_ctos_post_handshake_auth, &got), EXT_RETURN_SENT);
    EXPECT_EQ(got, unhex("00310000"));
    // The state has to show that the offer went out, beyond pha_enabled, which only permits it.
    EXPECT_EQ(c.sc->post_handshake_auth, SSL_PHA_EXT_SENT);

    SSL_set_options(c.ssl, SSL_OP_ALLOW_NO_DHE_KEX);
    ASSERT_EQ(c.run(tls_construct_ctos_psk_kex_modes, &got), EXT_RETURN_SENT);
    // The option adds psk_ke to psk_dhe_ke, so the recorded mask must hold both flags, matching
    // the two modes written.
    EXPECT_EQ(c.sc->exts.psk_kex_mode, TLSEXT_KEX_MODE_FLAG_KE | TLSEXT_KEX_MODE_FLAG_KE_DHE);

    // The offered flags are cleared when nothing is offered.
    c.sc->clnt.server_cert_type_offered = 1;
    // The flag was set by hand just before, so reading 0 afterwards proves that the constructor
    // reset it. No type list is configured yet, hence nothing is sent.
    ASSERT_EQ(c.run(tls_construct_ctos_server_cert_type, &got), EXT_RETURN_NOT_SENT);
    EXPECT_EQ(c.sc->clnt.server_cert_type_offered, 0);
    c.sc->clnt.server_cert_types = static_cast<unsigned char *>(TSRN_malloc(1));
    c.sc->clnt.server_cert_types[0] = 2;
    c.sc->clnt.server_cert_types_len = 1;
    ASSERT_EQ(c.run(tls_construct_ctos_server_cert_type, &got), EXT_RETURN_SENT);
    EXPECT_EQ(c.sc->clnt.server_cert_type_offered, 1);

    // This stands for a flag left by an earlier hello. With no ALPN list on the client, the
    // constructor must send nothing and also take the flag back.
    c.sc->clnt.alpn_sent = 1;
    ASSERT_EQ(c.run(tls_construct_ctos_alpn, &got), EXT_RETURN_NOT_SENT);
    EXPECT_EQ(c.sc->clnt.alpn_sent, 0);
}

// A cookie of a HelloRetryRequest goes out once and is then gone.
TEST(ClientExtensions, CookieIsSentOnce)
{
    Client c;
    const Bytes cookie = unhex("c0ffee0102");
    c.sc->clnt.cookie = static_cast<unsigned char *>(TSRN_memdup(cookie.data(), cookie.size()));
    c.sc->clnt.cookie_len = cookie.size();
    Bytes got;
    ASSERT_EQ(c.run(tls_construct_ctos_cookie, &got), EXT_RETURN_SENT);
    // Length 0007 covers the cookie's own two-byte length, 0005, and its five bytes.
    EXPECT_EQ(got, unhex("002c00070005c0ffee0102"));
    EXPECT_EQ(c.sc->clnt.cookie, nullptr);
    // With the pointer now null, a second call sends nothing at all, rather than an extension with
    // an empty cookie.
    EXPECT_EQ(c.run(tls_construct_ctos_cookie, &got), EXT_RETURN_NOT_SENT);
}

// A ticket preset by the application is sent and becomes the session's.
TEST(ClientExtensions, PresetTicketBecomesTheSessions)
{
    Client c;
    // The session must exist before the constructor runs, because the preset ticket is stored in
    // it.
    ASSERT_EQ(ssl_get_new_session(c.sc, 0), 1);
    const Bytes tick = unhex("0102030405");
    c.sc->session_ticket_ext = static_cast<unsigned char *>(TSRN_memdup(tick.data(), tick.size()));
    c.sc->session_ticket_ext_len = tick.size();
    Bytes got;
    ASSERT_EQ(c.run(tls_construct_ctos_session_ticket, &got), EXT_RETURN_SENT);
    // The ticket is the whole body with no inner length field, so the extension length equals the
    // ticket's five bytes.
    EXPECT_EQ(got, unhex("002300050102030405"));
    const SSL_SESSION *s = c.sc->session;
    ASSERT_NE(s, nullptr);
    // The bytes are compared, not the pointers, so the test holds whether the session takes over
    // the buffer or copies it.
    EXPECT_EQ(Bytes(s->tick, s->tick + s->ticklen), tick);
}

}  // namespace
