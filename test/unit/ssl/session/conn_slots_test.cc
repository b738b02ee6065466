// The connection slots of the TLS method records: the version a reset
// leaves, and release without a secret left in freed memory.
#include <gtest/gtest.h>

#include "alloc_hooks.h"
#include "session_fixtures.h"

namespace {

TEST(ConnSlots, ClearSetsTheMethodsVersion)
{
    struct Row {
        const SSL_METHOD *(*method)(void);
        int version;
    } rows[] = {
        {TLS_method, TLS1_3_VERSION},
        {tls12_method, TLS1_2_VERSION},
        {tls10_server_method, TLS1_VERSION},
    };
    for (const Row &r : rows) {
        SSL_CTX *ctx = SSL_CTX_new(r.method());
        ASSERT_NE(ctx, nullptr);
        SSL *ssl = SSL_new(ctx);
        ASSERT_NE(ssl, nullptr);
        auto *sc = reinterpret_cast<SSL_CONNECTION *>(ssl);
        sc->version = 0x0300;
        sc->s3.alert_pending = 1;
        EXPECT_EQ(tls1_connection_clear(ssl), 1);
        EXPECT_EQ(sc->version, r.version);
        EXPECT_EQ(sc->s3.alert_pending, 0);
        EXPECT_EQ(tls1_connection_init(ssl), 1);
        EXPECT_EQ(sc->version, r.version);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    EXPECT_EQ(tls1_connection_init(nullptr), 0);
    EXPECT_EQ(tls1_connection_clear(nullptr), 0);
    tls1_connection_deinit(nullptr);
}

// A connection that holds a handshake secret, a session with its master
// secret and the application's ticket extension data: after release every
// block that held one of them is zero.
TEST(ConnSlots, ReleaseLeavesNoSecretBehind)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    ASSERT_NE(ctx, nullptr);
    const sess_test::Bytes premaster(48, 0xA5), master(48, 0x5A), ext(100, 0x77);
    // Only the blocks made for the secrets are tracked: the connection's
    // own tables hold nothing secret and may share their sizes.
    SSL *ssl = SSL_new(ctx);
    ASSERT_NE(ssl, nullptr);
    tsrn_test::alloc_track(true);
    auto *sc = reinterpret_cast<SSL_CONNECTION *>(ssl);
    sc->s3.premaster = static_cast<unsigned char *>(TSRN_memdup(premaster.data(), 48));
    sc->s3.premaster_len = 48;
    sc->session_ticket_ext = static_cast<unsigned char *>(TSRN_memdup(ext.data(), ext.size()));
    sc->session_ticket_ext_len = ext.size();
    SSL_SESSION *s = SSL_SESSION_new();
    SSL_SESSION_set1_master_key(s, master.data(), master.size());
    SSL_set_session(ssl, s);
    SSL_SESSION_free(s);
    SSL_free(ssl);
    tsrn_test::alloc_track(false);
    int secrets = 0;
    for (const auto &b : tsrn_test::alloc_released_take()) {
        if (b.size == 48 || b.size == ext.size() || b.size == sizeof(SSL_SESSION)) {
            secrets++;
            EXPECT_TRUE(b.zero) << "a block of " << b.size << " bytes kept its contents";
        }
    }
    EXPECT_GE(secrets, 3);
    SSL_CTX_free(ctx);
}

}  // namespace
