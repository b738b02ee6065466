// A server's resumption decision for a ClientHello: the candidate from the
// cache or a ticket and the checks it must pass (version, session-id
// context, the verify-peer rule, expiry, extended master secret).
#include <gtest/gtest.h>

#include <string>

#include "err_queue.h"
#include "session_fixtures.h"

namespace {

using sess_test::Bytes;
using sess_test::Endpoint;

struct ResumeRow {
    const char *what;
    void (*setup)(Endpoint &e, SSL_SESSION *cached);
    int result;
    int reason;  // recorded with a fatal result
};

const Bytes kResumeId(32, 0x3D);

// Every row starts from a TLS 1.2 server whose cache holds one fresh
// session with the ClientHello's id and the connection's context "srv".
TEST(SessionResume, CacheCandidateChecks)
{
    const ResumeRow rows[] = {
        {"hit", [](Endpoint &, SSL_SESSION *) {}, 1, 0},
        {"other version", [](Endpoint &e, SSL_SESSION *) { e.sc->version = TLS1_1_VERSION; }, 0, 0},
        {"other context", [](Endpoint &e, SSL_SESSION *) { e.sc->sid_ctx[0] = 'x'; }, 0, 0},
        {"verify peer without a context",
         [](Endpoint &e, SSL_SESSION *s) {
             e.sc->verify_mode = 1;
             e.sc->sid_ctx_length = 0;
             s->sid_ctx_length = 0;
         },
         -1, SSL_R_SESSION_ID_CONTEXT_UNINITIALIZED},
        {"verify peer without a context, external PSK",
         [](Endpoint &e, SSL_SESSION *s) {
             e.sc->verify_mode = 1;
             e.sc->sid_ctx_length = 0;
             s->sid_ctx_length = 0;
             s->ext_psk = 1;
         },
         1, 0},
        {"expired",
         [](Endpoint &, SSL_SESSION *s) {
             s->time = TSRN_TIME_SECOND;
             ssl_session_calculate_timeout(s);
         },
         0, 0},
        {"extended master secret dropped",
         [](Endpoint &, SSL_SESSION *s) { s->flags |= SSL_SESS_FLAG_EXTMS; }, -1,
         SSL_R_INCONSISTENT_EXTMS},
        {"extended master secret added",
         [](Endpoint &e, SSL_SESSION *) { e.sc->s3.flags |= TLS1_FLAGS_RECEIVED_EXTMS; }, 0, 0},
    };
    for (const ResumeRow &r : rows) {
        SCOPED_TRACE(r.what);
        Endpoint e(TLS_server_method(), TLS1_2_VERSION);
        ASSERT_NE(e.sc, nullptr);
        e.sc->server = 1;
        e.sc->sid_ctx_length = 3;
        memcpy(e.sc->sid_ctx, "srv", 3);
        SSL_SESSION *s = sess_test::session_with(TLS1_2_VERSION, kResumeId, 100);
        s->time = tsrn_time_now();
        ssl_session_calculate_timeout(s);
        s->sid_ctx_length = 3;
        memcpy(s->sid_ctx, "srv", 3);
        s->verify_result = 7;
        r.setup(e, s);
        ASSERT_EQ(SSL_CTX_add_session(e.ctx, s), 1);
        const ssl_hello_ticket_view hello = {kResumeId.data(), kResumeId.size(), 0, nullptr, 0};
        ERR_clear_error();
        EXPECT_EQ(ssl_get_prev_session(e.sc, &hello), r.result);
        if (r.result == 1) {
            EXPECT_EQ(e.sc->session, s);
            EXPECT_EQ(e.sc->verify_result, 7);
            EXPECT_EQ(e.ctx->stats[SSL_CTRL_SESS_HIT - SSL_CTRL_SESS_CONNECT], 1u);
        } else {
            EXPECT_EQ(e.sc->session, nullptr);
        }
        if (r.reason != 0) {
            EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, r.reason));
        }
        // Only the test's and the cache's references remain, except where
        // the session was resumed (the connection holds one) or, having
        // expired, left the cache.
        const bool expired = std::string(r.what) == "expired";
        EXPECT_EQ(s->references, 2 + (r.result == 1) - expired);
        if (expired) {
            EXPECT_EQ(e.ctx->stats[SSL_CTRL_SESS_TIMEOUTS - SSL_CTRL_SESS_CONNECT], 1u);
        }
        EXPECT_EQ(e.sc->ticket_expected, 0);
        SSL_SESSION_free(s);
    }
}

TEST(SessionResume, TicketCandidates)
{
    Bytes keys = sess_test::ticket_keys();
    SSL_SESSION *src = sess_test::session_with(TLS1_2_VERSION, {}, 4000000000ULL);
    src->cipher = ssl3_cipher_by_id(0x0300C02F);
    src->time = tsrn_time_now();
    ssl_session_calculate_timeout(src);
    const Bytes good = sess_test::seal_ticket(keys, sess_test::encode(src));
    SSL_SESSION_free(src);
    Bytes bad = good;
    bad[40] ^= 1;
    struct Row {
        const char *what;
        const Bytes *ticket;
        bool with_id;
        int result;
        int expected;
    } rows[] = {
        {"ticket with the hello's id", &good, true, 1, 0},
        {"ticket without an id", &good, false, 1, 0},
        {"undecryptable ticket", &bad, true, 0, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Endpoint e(TLS_server_method(), TLS1_2_VERSION);
        ASSERT_NE(e.sc, nullptr);
        e.sc->server = 1;
        SSL_CTX_set_tlsext_ticket_keys(e.ctx, keys.data(), (long)keys.size());
        const ssl_hello_ticket_view hello = {r.with_id ? kResumeId.data() : nullptr,
                                             r.with_id ? kResumeId.size() : 0, 1,
                                             r.ticket->data(), r.ticket->size()};
        EXPECT_EQ(ssl_get_prev_session(e.sc, &hello), r.result);
        EXPECT_EQ(e.sc->ticket_expected, r.expected);
        EXPECT_EQ(e.sc->session != nullptr, r.result == 1);
        if (r.result == 1 && r.with_id) {
            EXPECT_EQ(Bytes(e.sc->session->session_id,
                            e.sc->session->session_id + e.sc->session->session_id_length),
                      kResumeId);
        }
        // The cache is not consulted for a ticket.
        EXPECT_EQ(e.ctx->stats[SSL_CTRL_SESS_MISSES - SSL_CTRL_SESS_CONNECT], 0u);
    }

    // TLS 1.3 without a pre-shared key offered: a full handshake with a new
    // ticket to come.
    Endpoint e(TLS_server_method(), TLS1_3_VERSION);
    e.sc->server = 1;
    const ssl_hello_ticket_view hello = {kResumeId.data(), kResumeId.size(), 0, nullptr, 0};
    EXPECT_EQ(ssl_get_prev_session(e.sc, &hello), 0);
    EXPECT_EQ(e.sc->ticket_expected, 1);
}

}  // namespace
