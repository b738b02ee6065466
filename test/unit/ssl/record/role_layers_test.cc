// Setting the role or clearing the connection keeps the initial record
// layers when nothing passed through them and they would be made from the
// same settings, and makes them anew otherwise.
#include <gtest/gtest.h>

#include <functional>

#include "record/record.h"
#include "ssl_local.h"
#include "tessarn/bio.h"
#include "tessarn/ssl.h"
#include "tessarn/ssl_config.h"

namespace {

void role_layers_msg_cb(int, int, int, const void *, size_t, SSL *, void *) {}

struct RoleLayersRow {
    const char *name;
    std::function<void(SSL *)> before;  // what happens between SSL_new and the role
    bool kept;
    std::function<void(const SSL_CONNECTION *)> check;  // of the layers after the role
};

TEST(RoleLayers, KeptOnlyWhenUnusedAndUnchanged)
{
    const RoleLayersRow rows[] = {
        {"nothing", [](SSL *) {}, true, nullptr},
        {"message callback", [](SSL *s) { SSL_set_message_callback(s, role_layers_msg_cb); }, false,
         [](const SSL_CONNECTION *sc) {
             EXPECT_NE(sc->rlayer.rrl->msg_callback, nullptr);
             EXPECT_NE(sc->rlayer.wrl->msg_callback, nullptr);
         }},
        {"send fragment", [](SSL *s) { ASSERT_EQ(SSL_ctrl(s, SSL_CTRL_SET_MAX_SEND_FRAGMENT, 512, nullptr), 1); }, false,
         [](const SSL_CONNECTION *sc) { EXPECT_EQ(sc->rlayer.wrl->max_frag_len, 512u); }},
        // A ClientHello went out through the write layer.
        {"used",
         [](SSL *s) {
             SSL_set_connect_state(s);
             EXPECT_EQ(SSL_connect(s), -1);
             EXPECT_EQ(SSL_get_error(s, -1), SSL_ERROR_WANT_READ);
         },
         false, nullptr},
    };
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    ASSERT_NE(ctx, nullptr);
    for (const RoleLayersRow &r : rows) {
        for (int server : {0, 1}) {
            SCOPED_TRACE(std::string(r.name) + (server ? " accept" : " connect"));
            SSL *s = SSL_new(ctx);
            ASSERT_NE(s, nullptr);
            SSL_set_bio(s, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
            r.before(s);
            const SSL_CONNECTION *sc = ssl_connection_of(s);
            const TSRN_RECORD_LAYER *rrl = sc->rlayer.rrl, *wrl = sc->rlayer.wrl;
            if (server)
                SSL_set_accept_state(s);
            else
                SSL_set_connect_state(s);
            ASSERT_NE(sc->rlayer.rrl, nullptr);
            ASSERT_NE(sc->rlayer.wrl, nullptr);
            EXPECT_EQ(sc->rlayer.rrl == rrl && sc->rlayer.wrl == wrl, r.kept);
            EXPECT_EQ(sc->rlayer.rrl->role, server);
            EXPECT_EQ(sc->rlayer.wrl->role, server);
            EXPECT_EQ(sc->rlayer.wrl->out_buf_count, 0u);
            if (r.check)
                r.check(sc);
            // So does clearing a connection that has not run (each
            // handshake starts with it).
            const TSRN_RECORD_LAYER *set_rrl = sc->rlayer.rrl, *set_wrl = sc->rlayer.wrl;
            ASSERT_EQ(SSL_clear(s), 1);
            EXPECT_TRUE(sc->rlayer.rrl == set_rrl && sc->rlayer.wrl == set_wrl);
            SSL_free(s);
        }
    }
    SSL_CTX_free(ctx);
}

}  // namespace
