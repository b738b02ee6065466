// The pre_shared_key and early_data offers of a resuming client (RFC 8446
// 4.2.10, 4.2.11, 4.6.1): which tickets are still offered, the obfuscated
// age, and early data only with a session that allows it.
#include "clnt_fixtures.h"
#include "internal/time.h"
#include "session/ssl_sess_local.h"

namespace {

using clnt_test::Bytes;
using clnt_test::Client;

// A TLS 1.3 session with a ticket, issued age_s seconds ago.
void resumable(Client &c, uint32_t hint, uint64_t age_s, uint32_t age_add)
{
    ASSERT_EQ(ssl_get_new_session(c.sc, 0), 1);
    SSL_SESSION *s = c.sc->session;
    s->ssl_version = TLS1_3_VERSION;
    s->cipher = ssl3_cipher_by_standard_name("TLS_AES_128_GCM_SHA256");
    ASSERT_NE(s->cipher, nullptr);
    const Bytes tick(40, 0x7E);
    s->tick = static_cast<unsigned char *>(TSRN_memdup(tick.data(), tick.size()));
    s->ticklen = tick.size();
    s->tick_lifetime_hint = hint;
    s->tick_age_add = age_add;
    s->master_key_length = 32;
    s->time = tsrn_time_subtract(tsrn_time_now(), tsrn_seconds2time(age_s));
}

TEST(ClientPsk, TicketFreshnessTable)
{
    struct Row {
        const char *name;
        uint32_t hint;
        uint64_t age_s;
        bool offered;
    } rows[] = {
        {"fresh ticket", 7200, 0, true},
        {"lifetime hint of 0 never resumes", 0, 0, false},
        {"older than its lifetime hint", 10, 20, false},
        {"hint above a week is capped", 1000000, 700000, false},
        {"within a capped hint", 1000000, 600000, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Client c;
        resumable(c, r.hint, r.age_s, 0x01020304);
        Bytes got;
        const EXT_RETURN ret = c.run(tls_construct_ctos_psk, &got);
        EXPECT_EQ(ret, r.offered ? EXT_RETURN_SENT : EXT_RETURN_NOT_SENT);
        EXPECT_EQ(c.sc->clnt.psk_identities, r.offered ? 1u : 0u);
        if (!r.offered)
            continue;
        // type, length, identities length, ticket length, ticket, age.
        ASSERT_GE(got.size(), 8u + 40u + 4u);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + 2), (Bytes{0x00, 0x29}));
        const size_t at = 8 + 40;
        const uint32_t age = (uint32_t)got[at] << 24 | (uint32_t)got[at + 1] << 16
                             | (uint32_t)got[at + 2] << 8 | got[at + 3];
        // Obfuscated: the age in milliseconds (one second is taken off) plus
        // the session's age-add.
        const uint32_t want_ms = (uint32_t)((r.age_s > 0 ? r.age_s - 1 : 0) * 1000);
        EXPECT_EQ(age - 0x01020304u, want_ms);
        // One binder of the SHA-256 size.
        EXPECT_EQ(Bytes(got.begin() + (long)at + 4, got.begin() + (long)at + 7),
                  (Bytes{0x00, 0x21, 0x20}));
    }
}

// Early data needs a connecting state and a session allowing it; otherwise
// the offer is given up and the status says rejected.
TEST(ClientPsk, EarlyDataOffer)
{
    Client c;
    resumable(c, 7200, 0, 0);
    Bytes got;
    EXPECT_EQ(c.run(tls_construct_ctos_early_data, &got), EXT_RETURN_NOT_SENT);
    c.sc->rlayer.early_data_state = SSL_EARLY_DATA_CONNECTING;
    EXPECT_EQ(c.run(tls_construct_ctos_early_data, &got), EXT_RETURN_NOT_SENT);
    EXPECT_EQ(c.sc->early_data_status, SSL_EARLY_DATA_REJECTED);
    EXPECT_EQ(c.sc->rlayer.early_data_state, SSL_EARLY_DATA_NONE);

    Client d;
    resumable(d, 7200, 0, 0);
    d.sc->session->max_early_data = 16384;
    d.sc->rlayer.early_data_state = SSL_EARLY_DATA_CONNECTING;
    ASSERT_EQ(d.run(tls_construct_ctos_early_data, &got), EXT_RETURN_SENT);
    EXPECT_EQ(got, clnt_test::unhex("002a0000"));
    EXPECT_EQ(d.sc->max_early_data, 16384u);
    EXPECT_EQ(d.sc->clnt.early_data_offered, 1);

    // A session whose protocol is not in the offered list: reason 222.
    Client e;
    resumable(e, 7200, 0, 0);
    e.sc->session->max_early_data = 16384;
    e.sc->session->alpn_selected = static_cast<unsigned char *>(TSRN_memdup("h2", 2));
    e.sc->session->alpn_selected_len = 2;
    e.set_bytes(&e.sc->clnt.alpn, &e.sc->clnt.alpn_len, clnt_test::unhex("08687474702f312e31"));
    e.sc->rlayer.early_data_state = SSL_EARLY_DATA_CONNECTING;
    EXPECT_EQ(e.run(tls_construct_ctos_early_data, &got), EXT_RETURN_FAIL);
    EXPECT_EQ(e.sc->statem.fatal_reason, SSL_R_INCONSISTENT_EARLY_DATA_ALPN);
}

}  // namespace
