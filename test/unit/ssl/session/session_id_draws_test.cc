// The default session-id generator's draws, served by a scripted random
// provider: the first draw not in the cache is taken, ten taken draws or a
// failed draw fail the generation.
#include <gtest/gtest.h>

#include "../../crypto/rand/rand_test_util.h"
#include "session_fixtures.h"

namespace {

using sess_test::Bytes;

class SessionIdDraws : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib = TSRN_LIB_CTX_new();
        ASSERT_NE(lib, nullptr);
        rand_test::g_script = {};
        ASSERT_EQ(TSRN_PROVIDER_add_builtin(lib, "scripted", rand_test::scripted_init), 1);
        ASSERT_EQ(rand_test::load_random_section(lib, "random_provider = scripted\n"), 1);
        deflt = TSRN_PROVIDER_load(lib, "default");
        scripted = TSRN_PROVIDER_load(lib, "scripted");
        ASSERT_NE(deflt, nullptr);
        ASSERT_NE(scripted, nullptr);
        // The context draws its ticket key name and keys and its cookie key.
        for (size_t n : {16, 32, 32, 32})
            rand_test::g_script.answers.push_back(Bytes(n, 0x99));
        ctx = SSL_CTX_new_ex(lib, nullptr, TLS_server_method());
        ASSERT_NE(ctx, nullptr);
        ssl = SSL_new(ctx);
        ASSERT_NE(ssl, nullptr);
        sc = reinterpret_cast<SSL_CONNECTION *>(ssl);
        sc->version = TLS1_2_VERSION;
        taken = sess_test::session_with(TLS1_2_VERSION, Bytes(32, 0xAB));
        ASSERT_EQ(SSL_CTX_add_session(ctx, taken), 1);
    }
    void TearDown() override
    {
        SSL_SESSION_free(taken);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        TSRN_PROVIDER_unload(scripted);
        TSRN_PROVIDER_unload(deflt);
        CONF_modules_unload(0);
        TSRN_LIB_CTX_free(lib);
        ERR_clear_error();
    }
    TSRN_LIB_CTX *lib = nullptr;
    TSRN_PROVIDER *deflt = nullptr, *scripted = nullptr;
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    SSL_CONNECTION *sc = nullptr;
    SSL_SESSION *taken = nullptr;
};

TEST_F(SessionIdDraws, FirstFreeDrawOfTen)
{
    struct Row {
        int taken_draws;
        bool free_draw;  // a free draw follows the taken ones
        int result;
        int calls;
    } rows[] = {
        {0, true, 1, 1},
        {9, true, 1, 10},
        {10, true, 0, 10},
        {3, false, 0, 4},  // the fourth draw fails
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.taken_draws);
        rand_test::g_script = {};
        for (int i = 0; i < r.taken_draws; i++)
            rand_test::g_script.answers.push_back(Bytes(32, 0xAB));
        if (r.free_draw)
            rand_test::g_script.answers.push_back(Bytes(32, 0xCD));
        SSL_SESSION *s = SSL_SESSION_new();
        ERR_clear_error();
        EXPECT_EQ(ssl_generate_session_id(sc, s), r.result);
        EXPECT_EQ(rand_test::g_script.calls, r.calls);
        if (r.result == 1) {
            EXPECT_EQ(Bytes(s->session_id, s->session_id + s->session_id_length), Bytes(32, 0xCD));
        } else {
            EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, SSL_R_SSL_SESSION_ID_CALLBACK_FAILED));
        }
        SSL_SESSION_free(s);
    }
}

}  // namespace
