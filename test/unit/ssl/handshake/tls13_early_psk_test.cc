// The client's early-data keys: from the resumption session when it allows
// early data, else from the external PSK's session, whose suite protects
// the data and whose limit must be the connection's.
#include <gtest/gtest.h>

#include "hs_fixtures.h"

namespace {

struct EarlyPskCase {
    const char *name;
    uint32_t session_limit;  // the resumption session's early-data limit
    bool psk_session;        // an external PSK session (ChaCha20-Poly1305)
    uint32_t psk_limit;
    int ok;
    size_t keylen;  // of the early write key: 16 AES-128-GCM, 32 ChaCha20
};

TEST(Tls13EarlyPsk, SuiteAndLimitOfTheEarlySession)
{
    const EarlyPskCase cases[] = {
        {"resumption_session", 100, true, 100, 1, 16},
        {"external_psk_session", 0, true, 100, 1, 32},
        {"external_psk_other_limit", 0, true, 50, 0, 0},
        {"no_external_psk_session", 0, false, 0, 0, 0},
    };
    for (const EarlyPskCase &t : cases) {
        SCOPED_TRACE(t.name);
        hs_test::Conn c(TLS_method(), false, "TLS_AES_128_GCM_SHA256");
        SSL_CONNECTION *s = c.sc;
        s->session->max_early_data = t.session_limit;
        s->max_early_data = 100;
        s->rlayer.early_data_state = 2;  // sending the early-data hello
        if (t.psk_session) {
            SSL_SESSION *psk = SSL_SESSION_new();
            psk->cipher = ssl3_cipher_by_standard_name("TLS_CHACHA20_POLY1305_SHA256");
            psk->max_early_data = t.psk_limit;
            s->exts.psksession = psk;
        }
        ASSERT_EQ(c.prepare(), 1);
        const hs_test::Bytes ch = {1, 0, 0, 1, 0};
        ASSERT_EQ(ssl3_init_finished_mac(s), 1);
        ASSERT_EQ(tls13_generate_secret(s, c.md(), nullptr, nullptr, 0, c.hs().early_secret), 1);
        ASSERT_EQ(ssl3_finish_mac(s, ch.data(), ch.size()), 1);
        const size_t before = c.layers.size();
        EXPECT_EQ(tls13_change_cipher_state(s, SSL3_CC_EARLY | SSL3_CC_CLIENT | SSL3_CC_WRITE),
                  t.ok);
        if (t.ok) {
            ASSERT_EQ(c.layers.size(), before + 1);
            EXPECT_EQ(c.layers.back().key.size(), t.keylen);
        } else {
            EXPECT_EQ(s->statem.fatal_alert, SSL_AD_INTERNAL_ERROR);
        }
        ERR_clear_error();
    }
}

}  // namespace
