// NewSessionTicket processing (RFC 8446 4.6.1, RFC 5077 3.3): the lifetime
// cap, a fresh session per TLS 1.3 ticket, and the empty TLS 1.2 ticket.
#include "clnt_fixtures.h"
#include "session/ssl_sess_local.h"

namespace {

using clnt_test::Bytes;
using clnt_test::Client;
using clnt_test::unhex;

MSG_PROCESS_RETURN process_ticket(Client &c, const Bytes &body)
{
    PACKET pkt;
    EXPECT_EQ(PACKET_buf_init(&pkt, body.data(), body.size()), 1);
    return tls_process_new_session_ticket(c.sc, &pkt);
}

TEST(ClientTickets, Tls13TicketsMakeSessions)
{
    Client c(tls13_method());
    ASSERT_EQ(ssl_get_new_session(c.sc, 0), 1);
    c.sc->new_cipher = ssl3_cipher_by_standard_name("TLS_AES_128_GCM_SHA256");
    c.sc->session->cipher = c.sc->new_cipher;
    memset(c.sc->s3.hs.resumption_master_secret, 0x33, 32);
    SSL_SESSION *before = c.sc->session;
    SSL_SESSION_up_ref(before);
    // Lifetime 604801 s, age-add, nonce 00, ticket abcd, no extensions.
    ASSERT_EQ(process_ticket(c, unhex("00093a81" "01020304" "0100" "0002abcd" "0000")),
              MSG_PROCESS_FINISHED_READING);
    SSL_SESSION *first = c.sc->session;
    EXPECT_NE(first, before);  // the application's session is left alone
    EXPECT_EQ(first->tick_lifetime_hint, 604800u);
    EXPECT_EQ(first->tick_age_add, 0x01020304u);
    EXPECT_EQ(Bytes(first->tick, first->tick + first->ticklen), unhex("abcd"));
    EXPECT_EQ(first->session_id_length, 32u);
    ASSERT_EQ(first->master_key_length, 32u);
    const Bytes psk1(first->master_key, first->master_key + 32);
    SSL_SESSION_up_ref(first);
    // A second ticket with another nonce: another session and PSK.
    ASSERT_EQ(process_ticket(c, unhex("00000e10" "00000000" "0101" "0002abce" "0000")),
              MSG_PROCESS_FINISHED_READING);
    EXPECT_NE(c.sc->session, first);
    EXPECT_NE(Bytes(c.sc->session->master_key, c.sc->session->master_key + 32), psk1);
    EXPECT_EQ(c.sc->session->tick_lifetime_hint, 3600u);
    SSL_SESSION_free(first);
    SSL_SESSION_free(before);
    // An empty TLS 1.3 ticket is malformed.
    EXPECT_EQ(process_ticket(c, unhex("00000e10" "00000000" "0100" "0000" "0000")),
              MSG_PROCESS_ERROR);
    EXPECT_EQ(c.sc->statem.fatal_reason, SSL_R_LENGTH_MISMATCH);
}

TEST(ClientTickets, EmptyTls12TicketChangesNothing)
{
    Client c(tls12_method());
    ASSERT_EQ(ssl_get_new_session(c.sc, 0), 1);
    SSL_SESSION *before = c.sc->session;
    EXPECT_EQ(process_ticket(c, unhex("00000000" "0000")), MSG_PROCESS_CONTINUE_READING);
    EXPECT_EQ(c.sc->session, before);
    EXPECT_EQ(before->tick, nullptr);
    EXPECT_EQ(process_ticket(c, unhex("00000000" "0002ab")), MSG_PROCESS_ERROR);
    EXPECT_EQ(c.sc->statem.fatal_reason, SSL_R_LENGTH_MISMATCH);
}

}  // namespace
