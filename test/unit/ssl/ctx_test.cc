// The context: defaults after creation, the control table, validating
// setters, domain flags, block padding and the version-3 context controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "err_queue.h"
#include "ssl_local.h"

namespace {

using tsrn_test::has_error;

struct CtxHolder {
    SSL_CTX *ctx;
    explicit CtxHolder(const SSL_METHOD *m) : ctx(SSL_CTX_new(m)) {}
    ~CtxHolder() { SSL_CTX_free(ctx); }
};

TEST(Context, NullMethodIsRefused)
{
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_new_ex(nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, SSL_R_NULL_SSL_METHOD_PASSED));
}

TEST(Context, NewContextHasTheDefaults)
{
    ERR_clear_error();
    CtxHolder h(TLS_method());
    SSL_CTX *ctx = h.ctx;
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u) << "a successful creation leaves no error";
    EXPECT_EQ(SSL_CTX_get_mode(ctx), 4);
    EXPECT_EQ(SSL_CTX_get_session_cache_mode(ctx), 2);
    EXPECT_EQ(SSL_CTX_sess_get_cache_size(ctx), 20480);
    EXPECT_EQ(SSL_CTX_get_max_cert_list(ctx), 102400);
    EXPECT_EQ(ctx->max_send_fragment, 16384u);
    EXPECT_EQ(ctx->split_send_fragment, 16384u);
    EXPECT_EQ(SSL_CTX_get_num_tickets(ctx), 2u);
    EXPECT_EQ(SSL_CTX_get_options(ctx) & 0x120000, 0x120000u);
    EXPECT_EQ(SSL_CTX_get_options(ctx) & SSL_OP_NO_TICKET, 0u);
    EXPECT_EQ(ctx->tlsext_status_type, -1);
    EXPECT_EQ(ctx->recv_max_early_data, 16384u);
    EXPECT_EQ(ctx->max_early_data, 0u);
    EXPECT_EQ(ctx->session_timeout, 7200ULL * 1000000000ULL);
    EXPECT_EQ(ctx->srp_strength, 1024);
    EXPECT_EQ(ctx->references, 1);
    EXPECT_EQ(SSL_CTX_get_security_level(ctx), 2);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx), 0);
    EXPECT_EQ(SSL_CTX_get_max_proto_version(ctx), 0);
    EXPECT_NE(ctx->hmac, nullptr);
    EXPECT_NE(ctx->sha256, nullptr);
    EXPECT_NE(ctx->aes256cbc, nullptr);
    EXPECT_NE(ctx->tls1prf, nullptr);
    EXPECT_NE(ctx->cert_store, nullptr);
    EXPECT_NE(ctx->ctlog_store, nullptr);
    EXPECT_NE(ctx->param, nullptr);
    EXPECT_EQ(ctx->domain_flags, 0u);
    EXPECT_EQ(SSL_CTX_ct_is_enabled(ctx), 0);
    EXPECT_EQ(ctx->ssl_pkey_num, 9u);
    // The cookie key and the ticket secrets were drawn, not left zero.
    EXPECT_NE(std::string(reinterpret_cast<char *>(ctx->cookie_hmac_key), 32), std::string(32, '\0'));
    EXPECT_NE(std::string(reinterpret_cast<char *>(ctx->secure_keys), 64), std::string(64, '\0'));
}

TEST(Context, ControlTable)
{
    CtxHolder h(TLS_method());
    SSL_CTX *ctx = h.ctx;
    ASSERT_NE(ctx, nullptr);
    struct Row {
        const char *what;
        int cmd;
        long larg;
        long result;
    } const rows[] = {
        {"send fragment too small", SSL_CTRL_SET_MAX_SEND_FRAGMENT, 511, 0},
        {"send fragment too large", SSL_CTRL_SET_MAX_SEND_FRAGMENT, 16385, 0},
        {"split fragment 0", SSL_CTRL_SET_SPLIT_SEND_FRAGMENT, 0, 0},
        {"split above the send fragment", SSL_CTRL_SET_SPLIT_SEND_FRAGMENT, 16385, 0},
        {"pipelines 0", SSL_CTRL_SET_MAX_PIPELINES, 0, 0},
        {"pipelines 33", SSL_CTRL_SET_MAX_PIPELINES, 33, 0},
        {"pipelines 32", SSL_CTRL_SET_MAX_PIPELINES, 32, 1},
        {"cache size below 0", SSL_CTRL_SET_SESS_CACHE_SIZE, -1, 0},
        {"cache size: the old value", SSL_CTRL_SET_SESS_CACHE_SIZE, 10, 20480},
        {"cache size now", SSL_CTRL_GET_SESS_CACHE_SIZE, 0, 10},
        {"cert list below 0", SSL_CTRL_SET_MAX_CERT_LIST, -5, 0},
        {"cache mode: the old value", SSL_CTRL_SET_SESS_CACHE_MODE, 3, 2},
        {"read ahead: the old value", SSL_CTRL_SET_READ_AHEAD, 1, 0},
        {"read ahead now", SSL_CTRL_GET_READ_AHEAD, 0, 1},
        {"mode or", SSL_CTRL_MODE, 0x10, 0x14},
        {"mode and-not", SSL_CTRL_CLEAR_MODE, 0x4, 0x10},
        {"sessions", SSL_CTRL_SESS_NUMBER, 0, 0},
        {"statistics", SSL_CTRL_SESS_CACHE_FULL, 0, 0},
        {"unknown command", 9999, 0, 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(SSL_CTX_ctrl(ctx, r.cmd, r.larg, nullptr), r.result) << r.what;
    EXPECT_EQ(ctx->max_send_fragment, 16384u) << "refused values change nothing";
    EXPECT_EQ(ctx->max_pipelines, 32u);

    // A smaller send fragment lowers the split fragment.
    EXPECT_EQ(SSL_CTX_set_max_send_fragment(ctx, 1024), 1);
    EXPECT_EQ(ctx->split_send_fragment, 1024u);
    EXPECT_EQ(SSL_CTX_set_split_send_fragment(ctx, 1025), 0);
    EXPECT_EQ(SSL_CTX_set_split_send_fragment(ctx, 512), 1);
    EXPECT_EQ(ctx->split_send_fragment, 512u);

    // Every other command with no context returns 0.
    EXPECT_EQ(SSL_CTX_ctrl(nullptr, SSL_CTRL_MODE, 1, nullptr), 0);
}

TEST(Context, VersionBounds)
{
    CtxHolder h(TLS_method());
    SSL_CTX *ctx = h.ctx;
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION), 1);
    EXPECT_EQ(SSL_CTX_set_min_proto_version(ctx, DTLS1_2_VERSION), 0)
        << "a DTLS bound next to a TLS bound";
    EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx), 0);
    EXPECT_EQ(SSL_CTX_set_min_proto_version(ctx, TLS1_1_VERSION), 1);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx), TLS1_1_VERSION);
    EXPECT_EQ(SSL_CTX_set_max_proto_version(ctx, 0x0399), 0) << "unknown version";
    EXPECT_EQ(SSL_CTX_get_max_proto_version(ctx), TLS1_2_VERSION);
    EXPECT_EQ(SSL_CTX_set_max_proto_version(ctx, 0), 1);
    EXPECT_EQ(SSL_CTX_get_max_proto_version(ctx), 0);

    CtxHolder d(DTLS_method());
    EXPECT_EQ(SSL_CTX_set_min_proto_version(d.ctx, DTLS1_VERSION), 1);
    EXPECT_EQ(SSL_CTX_set_max_proto_version(d.ctx, TLS1_2_VERSION), 0);
    EXPECT_EQ(SSL_CTX_get_max_proto_version(d.ctx), 0);
}

TEST(Context, DomainFlags)
{
    CtxHolder q(TSRN_QUIC_server_method());
    ASSERT_NE(q.ctx, nullptr);
    EXPECT_EQ(q.ctx->domain_flags, 18u);
    CtxHolder qt(TSRN_QUIC_client_thread_method());
    ASSERT_NE(qt.ctx, nullptr);
    EXPECT_EQ(qt.ctx->domain_flags, 14u);

    struct Row {
        uint64_t in;
        int ok;
        uint64_t stored;
        const char *text;
    } const rows[] = {
        {4, 1, 6, nullptr},
        {0, 1, 2, nullptr},
        {1, 1, 1, nullptr},
        {8, 1, 10, nullptr},
        {3, 0, 0, "mutually exclusive domain flags specified"},
        {5, 0, 0, "mutually exclusive domain flags specified"},
        {32, 0, 0, "unsupported domain flag requested"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.in);
        q.ctx->domain_flags = 99;
        ERR_clear_error();
        EXPECT_EQ(SSL_CTX_set_domain_flags(q.ctx, r.in), r.ok);
        uint64_t got = 0;
        SSL_CTX_get_domain_flags(q.ctx, &got);
        EXPECT_EQ(got, r.ok ? r.stored : 99u);
        if (r.text != nullptr) {
            const char *data = nullptr;
            int flags = 0;
            ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
            ASSERT_NE(data, nullptr);
            EXPECT_STREQ(data, r.text);
        }
    }
    CtxHolder t(TLS_method());
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_set_domain_flags(t.ctx, 2), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_UNSUPPORTED)));
}

TEST(Context, BlockPadding)
{
    CtxHolder h(TLS_method());
    SSL_CTX *ctx = h.ctx;
    EXPECT_EQ(SSL_CTX_set_block_padding_ex(ctx, 1, 1), 1);
    EXPECT_EQ(ctx->block_padding, 0u);
    EXPECT_EQ(ctx->hs_padding, 0u);
    EXPECT_EQ(SSL_CTX_set_block_padding_ex(ctx, 16, 512), 1);
    EXPECT_EQ(ctx->block_padding, 16u);
    EXPECT_EQ(ctx->hs_padding, 512u);
    EXPECT_EQ(SSL_CTX_set_block_padding_ex(ctx, 16385, 4), 0);
    EXPECT_EQ(ctx->block_padding, 16u);
    EXPECT_EQ(SSL_CTX_set_block_padding_ex(ctx, 32, 16385), 0);
    EXPECT_EQ(ctx->block_padding, 32u) << "the first size may already be stored";
    CtxHolder q(TSRN_QUIC_client_method());
    EXPECT_EQ(SSL_CTX_set_block_padding_ex(q.ctx, 2, 0), 0);
    EXPECT_EQ(SSL_CTX_set_block_padding_ex(q.ctx, 1, 1), 1);
}

TEST(Context, TicketKeyControls)
{
    CtxHolder h(TLS_method());
    SSL_CTX *ctx = h.ctx;
    EXPECT_EQ(SSL_CTX_get_tlsext_ticket_keys(ctx, nullptr, 0), 80);
    std::vector<unsigned char> keys(80), back(80);
    for (size_t i = 0; i < keys.size(); i++)
        keys[i] = (unsigned char)(i * 7 + 1);
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_set_tlsext_ticket_keys(ctx, keys.data(), 79), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, SSL_R_INVALID_TICKET_KEYS_LENGTH));
    EXPECT_EQ(SSL_CTX_get_tlsext_ticket_keys(ctx, back.data(), 81), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, SSL_R_INVALID_TICKET_KEYS_LENGTH));
    EXPECT_EQ(SSL_CTX_set_tlsext_ticket_keys(ctx, keys.data(), 80), 1);
    EXPECT_EQ(SSL_CTX_get_tlsext_ticket_keys(ctx, back.data(), 80), 1);
    EXPECT_TRUE(keys == back) << "the keys read back are the keys set";
    EXPECT_TRUE(CRYPTO_secure_allocated(ctx->secure_keys) || !CRYPTO_secure_malloc_initialized());
}

TEST(Context, VersionThreeContextControls)
{
    CtxHolder h(TLS_method());
    SSL_CTX *ctx = h.ctx;
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TMP_DH, 0, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)));
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TMP_ECDH, 0, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)));
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TMP_DH_CB, 0, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED)));

    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLSEXT_STATUS_REQ_TYPE, 1, nullptr), 1);
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_GET_TLSEXT_STATUS_REQ_TYPE, 0, nullptr), 1);
    int marker;
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB_ARG, 0, &marker), 1);
    void *arg = nullptr;
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_GET_TLSEXT_STATUS_REQ_CB_ARG, 0, &arg), 1);
    EXPECT_EQ(arg, &marker);

    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_USERNAME, 0, (void *)""), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, SSL_R_INVALID_SRP_USERNAME));
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_USERNAME, 0,
                           (void *)std::string(256, 'u').c_str()),
              0);
    EXPECT_EQ(ctx->srp_login, nullptr);
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_USERNAME, 0, (void *)"user"), 1);
    EXPECT_STREQ(ctx->srp_login, "user");
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_STRENGTH, 2048, nullptr), 1);
    EXPECT_EQ(ctx->srp_strength, 2048);

    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_PASSWORD, 0, (void *)"secret"), 1);
    EXPECT_STREQ(ctx->srp_password, "secret");
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_PASSWORD, 0, nullptr), 1);
    EXPECT_EQ(ctx->srp_password, nullptr);
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_PASSWORD, 0, (void *)"again"), 1);
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_DH_AUTO, 1, nullptr), 1);
    EXPECT_EQ(ctx->cert->dh_tmp_auto, 1);

    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_CERT_FLAGS, 0x30000, nullptr), 0x30000);
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_CLEAR_CERT_FLAGS, 0x10000, nullptr), 0x20000);
}

TEST(Context, ReferencesAndFree)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(SSL_CTX_up_ref(ctx), 1);
    EXPECT_EQ(ctx->references, 2);
    SSL_CTX_free(ctx);
    EXPECT_EQ(ctx->references, 1);
    SSL_CTX_free(ctx);
    SSL_CTX_free(nullptr);
}

}  // namespace
