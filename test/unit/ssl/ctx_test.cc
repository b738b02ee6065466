// The context: defaults after creation, the control table, validating
// setters, domain flags, block padding and the version-3 context controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "err_queue.h"
#include "ssl_local.h"

namespace {

using tsrn_test::has_error;

// Creates SSL contexts, drives them through public setters and control commands, and compares both
// the return values and the fields behind them, which ssl_local.h makes visible. CtxHolder ties
// one context to a scope, so a fatal assertion that leaves a test early still frees it. Most
// single-value settings are rows of kSettings, which SettingEdgeCases runs one by one; controls
// that need pointers, buffers or several steps have tests of their own. The error queue outlives
// each context, so tests clear it before the calls whose errors they look for.
struct CtxHolder {
    SSL_CTX *ctx;
    // A failed creation leaves ctx null. The constructor does not report this, so a test checks
    // the pointer itself before relying on it.
    explicit CtxHolder(const SSL_METHOD *m) : ctx(SSL_CTX_new(m)) {}
    ~CtxHolder() { SSL_CTX_free(ctx); }
};

TEST(Context, NullMethodIsRefused)
{
    // Errors left by earlier tests would otherwise satisfy the has_error check below.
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
    // The mask covers two bits, 0x100000 and 0x20000. Comparing the masked value with the whole
    // mask requires both to be set and ignores the other options.
    EXPECT_EQ(SSL_CTX_get_options(ctx) & 0x120000, 0x120000u);
    EXPECT_EQ(SSL_CTX_get_options(ctx) & SSL_OP_NO_TICKET, 0u);
    EXPECT_EQ(ctx->tlsext_status_type, -1);
    EXPECT_EQ(ctx->recv_max_early_data, 16384u);
    EXPECT_EQ(ctx->max_early_data, 0u);
    // The product is 7,200,000,000,000, which does not fit in 32 bits; the ULL factors keep the
    // multiplication in 64 bits.
    EXPECT_EQ(ctx->session_timeout, 7200ULL * 1000000000ULL);
    EXPECT_EQ(ctx->srp_ctx.strength, 1024);
    // The creator holds the only reference, so the single free in CtxHolder is enough to release
    // the context.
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
    // The count is checked as a relation because the number of provider schemes depends on what is
    // loaded: with 3 schemes the context would need 12 slots.
    EXPECT_EQ(ctx->ssl_pkey_num, 9u + ctx->sigalg_list_len) << "one slot per provider scheme";
    // The cookie key and the ticket secrets were drawn, not left zero.
    // (Compared as booleans: a failure must not print key bytes.)
    auto all_zero = [](const unsigned char *p, size_t n) {
        return std::all_of(p, p + n, [](unsigned char b) { return b == 0; });
    };
    // A random 32-byte key is all zero with a chance of 1 in 2^256, so a failure here means that
    // the key was not filled.
    EXPECT_FALSE(all_zero(ctx->cookie_hmac_key, 32));
    EXPECT_FALSE(all_zero(ctx->secure_keys, 64));
}

// The validating settings of a context, one row per case: each runs on a
// fresh context of its method and checks the result and what was stored.
struct SettingRow {
    const char *what;
    const SSL_METHOD *(*method)(void);
    // Returns long so that one row can fold two calls into one number. A plain sum counts the
    // accepted calls; "left * 10 + right" keeps the two results apart, so 10 means that the left
    // call returned 1 and the right one 0.
    std::function<long(SSL_CTX *)> act;
    long result;
    // Checked even when the call is refused: a row with result 0 usually expects the creation
    // default here, which shows that the bad value was not stored.
    std::function<bool(const SSL_CTX *)> stored;
    // Null skips the check of the error text; it does not mean that the call records no error.
    const char *text;  // the data of the error recorded, if fixed
};

// Passes a null pointer argument, so it suits only commands that take their value from larg.
long ctrl(SSL_CTX *c, int cmd, long larg)
{
    return SSL_CTX_ctrl(c, cmd, larg, nullptr);
}

// Rows sit on the edges of the ranges: 511 and 16385 fail for the send fragment, 33 fails and 32
// passes for pipelines. Some setters change more than the value given: a send fragment of 1024
// pulls the split fragment down from 16384, and a padding of 1 is stored as 0. A refusal is not
// always free of effect either: padding (32, 16385) returns 0 but keeps 32, because the first size
// is stored although the second is rejected. Setters that return the old value give 20480 or 2 on
// success, so their result is not a plain success flag.
const SettingRow kSettings[] = {
    {"send fragment 511", TLS_method, [](SSL_CTX *c) { return ctrl(c, 52, 511); }, 0,
     [](const SSL_CTX *c) { return c->max_send_fragment == 16384; }, nullptr},
    {"send fragment 16385", TLS_method, [](SSL_CTX *c) { return ctrl(c, 52, 16385); }, 0,
     [](const SSL_CTX *c) { return c->max_send_fragment == 16384; }, nullptr},
    {"send fragment 1024 lowers the split fragment", TLS_method,
     [](SSL_CTX *c) { return ctrl(c, 52, 1024); }, 1,
     [](const SSL_CTX *c) { return c->max_send_fragment == 1024 && c->split_send_fragment == 1024; },
     nullptr},
    {"split fragment 0", TLS_method, [](SSL_CTX *c) { return ctrl(c, 125, 0); }, 0,
     [](const SSL_CTX *c) { return c->split_send_fragment == 16384; }, nullptr},
    {"split above the send fragment", TLS_method,
     [](SSL_CTX *c) { return ctrl(c, 52, 1024) + ctrl(c, 125, 1025); }, 1,
     [](const SSL_CTX *c) { return c->split_send_fragment == 1024; }, nullptr},
    {"split fragment 512", TLS_method, [](SSL_CTX *c) { return ctrl(c, 125, 512); }, 1,
     [](const SSL_CTX *c) { return c->split_send_fragment == 512; }, nullptr},
    {"pipelines 0", TLS_method, [](SSL_CTX *c) { return ctrl(c, 126, 0); }, 0,
     [](const SSL_CTX *c) { return c->max_pipelines == 0; }, nullptr},
    {"pipelines 33", TLS_method, [](SSL_CTX *c) { return ctrl(c, 126, 33); }, 0,
     [](const SSL_CTX *c) { return c->max_pipelines == 0; }, nullptr},
    {"pipelines 32", TLS_method, [](SSL_CTX *c) { return ctrl(c, 126, 32); }, 1,
     [](const SSL_CTX *c) { return c->max_pipelines == 32; }, nullptr},
    {"minimum TLS 1.1", TLS_method, [](SSL_CTX *c) { return ctrl(c, 123, TLS1_1_VERSION); }, 1,
     [](const SSL_CTX *c) { return c->min_proto_version == TLS1_1_VERSION; }, nullptr},
    {"DTLS minimum beside a TLS maximum", TLS_method,
     [](SSL_CTX *c) { return ctrl(c, 124, TLS1_2_VERSION) * 10 + ctrl(c, 123, DTLS1_2_VERSION); },
     10, [](const SSL_CTX *c) { return c->min_proto_version == 0; }, nullptr},
    {"DTLS maximum beside a TLS minimum", TLS_method,
     [](SSL_CTX *c) { return ctrl(c, 123, TLS1_VERSION) * 10 + ctrl(c, 124, DTLS1_VERSION); }, 10,
     [](const SSL_CTX *c) { return c->max_proto_version == 0; }, nullptr},
    {"DTLS bound on a TLS context alone: accepted, not stored", TLS_method,
     [](SSL_CTX *c) { return ctrl(c, 123, DTLS1_2_VERSION); }, 1,
     [](const SSL_CTX *c) { return c->min_proto_version == 0; }, nullptr},
    {"unknown version", TLS_method, [](SSL_CTX *c) { return ctrl(c, 124, 0x0399); }, 0,
     [](const SSL_CTX *c) { return c->max_proto_version == 0; }, nullptr},
    {"DTLS bounds on a DTLS context", DTLS_method,
     [](SSL_CTX *c) { return ctrl(c, 123, DTLS1_VERSION) + ctrl(c, 124, DTLS1_2_VERSION); }, 2,
     [](const SSL_CTX *c) {
         // DTLS version numbers fall as the protocol gets newer: DTLS 1.0 is 0xFEFF and DTLS 1.2
         // is 0xFEFD. The minimum stored here is therefore numerically above the maximum, and a
         // plain integer comparison of the two bounds would wrongly reject the pair.
         return c->min_proto_version == DTLS1_VERSION && c->max_proto_version == DTLS1_2_VERSION;
     },
     nullptr},
    {"TLS maximum beside a DTLS minimum", DTLS_method,
     [](SSL_CTX *c) { return ctrl(c, 123, DTLS1_VERSION) * 10 + ctrl(c, 124, TLS1_2_VERSION); }, 10,
     [](const SSL_CTX *c) { return c->max_proto_version == 0; }, nullptr},
    {"cache size below 0", TLS_method, [](SSL_CTX *c) { return ctrl(c, 42, -1); }, 0,
     [](const SSL_CTX *c) { return c->session_cache_size == 20480; }, nullptr},
    {"cache size returns the old one", TLS_method, [](SSL_CTX *c) { return ctrl(c, 42, 10); },
     20480, [](const SSL_CTX *c) { return c->session_cache_size == 10; }, nullptr},
    {"certificate list below 0", TLS_method, [](SSL_CTX *c) { return ctrl(c, 51, -5); }, 0,
     [](const SSL_CTX *c) { return c->max_cert_list == 102400; }, nullptr},
    {"cache mode returns the old one", TLS_method, [](SSL_CTX *c) { return ctrl(c, 44, 3); }, 2,
     [](const SSL_CTX *c) { return c->session_cache_mode == 3; }, nullptr},
    {"read ahead returns the old one", TLS_method, [](SSL_CTX *c) { return ctrl(c, 41, 1); }, 0,
     [](const SSL_CTX *c) { return c->read_ahead == 1; }, nullptr},
    {"mode bits or", TLS_method, [](SSL_CTX *c) { return ctrl(c, 33, 0x10); }, 0x14,
     [](const SSL_CTX *c) { return c->mode == 0x14; }, nullptr},
    {"mode bits and-not", TLS_method, [](SSL_CTX *c) { return ctrl(c, 78, 0x4); }, 0,
     [](const SSL_CTX *c) { return c->mode == 0; }, nullptr},
    {"sessions and statistics", TLS_method, [](SSL_CTX *c) { return ctrl(c, 20, 0) + ctrl(c, 31, 0); },
     0, [](const SSL_CTX *) { return true; }, nullptr},
    {"unknown command", TLS_method, [](SSL_CTX *c) { return ctrl(c, 9999, 0); }, 0,
     [](const SSL_CTX *) { return true; }, nullptr},
    {"padding (1, 1) is none", TLS_method,
     [](SSL_CTX *c) { return (long)SSL_CTX_set_block_padding_ex(c, 1, 1); }, 1,
     [](const SSL_CTX *c) { return c->block_padding == 0 && c->hs_padding == 0; }, nullptr},
    {"padding (16, 512)", TLS_method,
     [](SSL_CTX *c) { return (long)SSL_CTX_set_block_padding_ex(c, 16, 512); }, 1,
     [](const SSL_CTX *c) { return c->block_padding == 16 && c->hs_padding == 512; }, nullptr},
    {"padding 16385 first", TLS_method,
     [](SSL_CTX *c) { return (long)SSL_CTX_set_block_padding_ex(c, 16385, 4); }, 0,
     [](const SSL_CTX *c) { return c->block_padding == 0 && c->hs_padding == 0; }, nullptr},
    {"padding 16385 second keeps the first size", TLS_method,
     [](SSL_CTX *c) { return (long)SSL_CTX_set_block_padding_ex(c, 32, 16385); }, 0,
     [](const SSL_CTX *c) { return c->block_padding == 32 && c->hs_padding == 0; }, nullptr},
    {"padding (2, 0) on QUIC", TSRN_QUIC_client_method,
     [](SSL_CTX *c) { return (long)SSL_CTX_set_block_padding_ex(c, 2, 0); }, 0,
     [](const SSL_CTX *c) { return c->block_padding == 0; }, nullptr},
    {"padding (1, 1) on QUIC", TSRN_QUIC_client_method,
     [](SSL_CTX *c) { return (long)SSL_CTX_set_block_padding_ex(c, 1, 1); }, 1,
     [](const SSL_CTX *c) { return c->block_padding == 0; }, nullptr},
    {"domain flags 4 become 6", TSRN_QUIC_server_method,
     [](SSL_CTX *c) { return (long)SSL_CTX_set_domain_flags(c, 4); }, 1,
     [](const SSL_CTX *c) { return c->domain_flags == 6; }, nullptr},
    {"domain flags 0 become 2", TSRN_QUIC_server_method,
     [](SSL_CTX *c) { return (long)SSL_CTX_set_domain_flags(c, 0); }, 1,
     [](const SSL_CTX *c) { return c->domain_flags == 2; }, nullptr},
    {"domain flags 9 stay", TSRN_QUIC_server_method,
     [](SSL_CTX *c) { return (long)SSL_CTX_set_domain_flags(c, 9); }, 1,
     [](const SSL_CTX *c) { return c->domain_flags == 9; }, nullptr},
    {"domain flags 3", TSRN_QUIC_server_method,
     [](SSL_CTX *c) { return (long)SSL_CTX_set_domain_flags(c, 3); }, 0,
     [](const SSL_CTX *c) { return c->domain_flags == 18; }, "mutually exclusive domain flags specified"},
    {"domain flags 5", TSRN_QUIC_server_method,
     [](SSL_CTX *c) { return (long)SSL_CTX_set_domain_flags(c, 5); }, 0,
     [](const SSL_CTX *c) { return c->domain_flags == 18; }, "mutually exclusive domain flags specified"},
    {"domain flags 32", TSRN_QUIC_server_method,
     [](SSL_CTX *c) { return (long)SSL_CTX_set_domain_flags(c, 32); }, 0,
     [](const SSL_CTX *c) { return c->domain_flags == 18; }, "unsupported domain flag requested"},
    {"domain flags on a TLS context", TLS_method,
     [](SSL_CTX *c) { return (long)SSL_CTX_set_domain_flags(c, 2); }, 0,
     [](const SSL_CTX *c) { return c->domain_flags == 0; },
     "domain flags unsupported on this kind of SSL_CTX"},
};

TEST(Context, SettingEdgeCases)
{
    for (const SettingRow &r : kSettings) {
        SCOPED_TRACE(r.what);
        // The holder lives for one pass of the loop, so no row sees a setting made by another and
        // rows can be added or reordered freely.
        CtxHolder h(r.method());
        // A fatal failure returns from the whole test and skips the remaining rows, while the
        // EXPECT checks below let the loop go on.
        ASSERT_NE(h.ctx, nullptr);
        // Cleared after the creation and just before the action, so that the last error read below
        // can only come from the row's own call.
        ERR_clear_error();
        EXPECT_EQ(r.act(h.ctx), r.result);
        EXPECT_TRUE(r.stored(h.ctx));
        if (r.text != nullptr) {
            // Points into the error queue once filled, so it is not freed here and must be used
            // before the queue changes. If no error was recorded it does not match the text, and
            // EXPECT_STREQ accepts a null pointer and reports a mismatch.
            const char *data = nullptr;
            ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, nullptr);
            EXPECT_STREQ(data, r.text);
        }
    }
    // Every other command with no context returns 0.
    EXPECT_EQ(SSL_CTX_ctrl(nullptr, SSL_CTRL_MODE, 1, nullptr), 0);
}

TEST(Context, QuicDomainFlagsAtCreation)
{
    CtxHolder q(TSRN_QUIC_server_method());
    // 18 is 16 + 2, and the 14 of the thread method below is 8 + 4 + 2. The refused rows of
    // kSettings expect this same 18, the value from creation. Those rows also show how the bits
    // combine: 1 conflicts with 2 (3 is refused) and with 4 (5 is refused), and where 1 is absent
    // 2 is added, so 4 becomes 6 and 0 becomes 2, while 9, which is 8 + 1, stays.
    EXPECT_EQ(q.ctx->domain_flags, 18u);
    CtxHolder qt(TSRN_QUIC_client_thread_method());
    EXPECT_EQ(qt.ctx->domain_flags, 14u);
    CtxHolder qb(TSRN_QUIC_client_method_b());
    EXPECT_EQ(qb.ctx->domain_flags, 18u);
}

TEST(Context, TicketKeyControls)
{
    CtxHolder h(TLS_method());
    SSL_CTX *ctx = h.ctx;
    // With a null buffer the call reports the length needed instead of copying, so 80 here is a
    // size, whereas the copying calls below return 1 for success.
    EXPECT_EQ(SSL_CTX_get_tlsext_ticket_keys(ctx, nullptr, 0), 80);
    std::vector<unsigned char> keys(80), back(80);
    // Steps of 7 modulo 256 give 80 different bytes (1, 8, 15 and so on; index 37 wraps from 260
    // to 4), so parts that were swapped or shifted on the way in or out would not compare equal.
    for (size_t i = 0; i < keys.size(); i++)
        keys[i] = (unsigned char)(i * 7 + 1);
    std::vector<unsigned char> drawn(80), after(80);
    // The snapshot has to be taken before the refused set, as it is the only record of the keys
    // the context started with.
    ASSERT_EQ(SSL_CTX_get_tlsext_ticket_keys(ctx, drawn.data(), 80), 1);
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_set_tlsext_ticket_keys(ctx, keys.data(), 79), 0);
    ASSERT_EQ(SSL_CTX_get_tlsext_ticket_keys(ctx, after.data(), 80), 1);
    EXPECT_TRUE(drawn == after) << "a refused set changes nothing";
    EXPECT_FALSE(drawn == std::vector<unsigned char>(80, 0)) << "the keys were drawn";
    EXPECT_TRUE(has_error(ERR_LIB_SSL, SSL_R_INVALID_TICKET_KEYS_LENGTH));
    // The buffer holds 80 bytes, so the length must be rejected before anything is copied into it.
    EXPECT_EQ(SSL_CTX_get_tlsext_ticket_keys(ctx, back.data(), 81), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, SSL_R_INVALID_TICKET_KEYS_LENGTH));
    EXPECT_EQ(SSL_CTX_set_tlsext_ticket_keys(ctx, keys.data(), 80), 1);
    EXPECT_EQ(SSL_CTX_get_tlsext_ticket_keys(ctx, back.data(), 80), 1);
    EXPECT_TRUE(keys == back) << "the keys read back are the keys set";
    // Without an initialised secure heap the secure allocator falls back to ordinary memory, so
    // the placement is required only when that heap exists.
    EXPECT_TRUE(CRYPTO_secure_allocated(ctx->secure_keys) || !CRYPTO_secure_malloc_initialized());
}

TEST(Context, VersionThreeContextControls)
{
    CtxHolder h(TLS_method());
    SSL_CTX *ctx = h.ctx;
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TMP_DH, 0, nullptr), 0);
    // ERR_GET_REASON brings the generic code to the form of a bare reason, since has_error takes
    // library and reason separately.
    EXPECT_TRUE(has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)));
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TMP_ECDH, 0, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)));
    // A function pointer does not travel through the void pointer of this call; callbacks have
    // their own control entry point, so this command is refused whatever the argument.
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TMP_DH_CB, 0, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED)));

    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLSEXT_STATUS_REQ_TYPE, 1, nullptr), 1);
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_GET_TLSEXT_STATUS_REQ_TYPE, 0, nullptr), 1);
    // Only its address is used, as a unique pointer to recognise on the way back, so it needs no
    // value.
    int marker;
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB_ARG, 0, &marker), 1);
    void *arg = nullptr;
    // The getter writes through its pointer argument, so it is given the address of arg and not
    // arg itself.
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_GET_TLSEXT_STATUS_REQ_CB_ARG, 0, &arg), 1);
    EXPECT_EQ(arg, &marker);

    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_USERNAME, 0, (void *)""), 0);
    EXPECT_TRUE(has_error(ERR_LIB_SSL, SSL_R_INVALID_SRP_USERNAME));
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // during the call. 256 characters are too long, and the null login checked next shows that a
    // refused name leaves nothing behind.
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_USERNAME, 0,
                           (void *)std::string(256, 'u').c_str()),
              0);
    EXPECT_EQ(ctx->srp_ctx.login, nullptr);
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_USERNAME, 0, (void *)"user"), 1);
    EXPECT_STREQ(ctx->srp_ctx.login, "user");
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_STRENGTH, 2048, nullptr), 1);
    EXPECT_EQ(ctx->srp_ctx.strength, 2048);

    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_PASSWORD, 0, (void *)"secret"), 1);
    // The null test comes first because strcmp on a null pointer is undefined.
    EXPECT_TRUE(ctx->srp_ctx.info != nullptr && strcmp(ctx->srp_ctx.info, "secret") == 0);
    // Null is a valid argument here and removes the stored password, unlike the temporary DH
    // commands above, which treat null as an error.
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_PASSWORD, 0, nullptr), 1);
    EXPECT_EQ(ctx->srp_ctx.info, nullptr);
    // This password stays set until the end of the test, so the holder frees a context that still
    // owns one.
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_PASSWORD, 0, (void *)"again"), 1);
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_DH_AUTO, 1, nullptr), 1);
    EXPECT_EQ(ctx->cert->dh_tmp_auto, 1);

    // Both flag commands return the flags that result: 0x30000 sets 0x10000 and 0x20000, and
    // clearing 0x10000 leaves 0x20000.
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_CERT_FLAGS, 0x30000, nullptr), 0x30000);
    EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_CLEAR_CERT_FLAGS, 0x10000, nullptr), 0x20000);
}

TEST(Context, ReferencesAndFree)
{
    // Held by a raw pointer because the test gives up both references by hand; a CtxHolder would
    // free a third time.
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(SSL_CTX_up_ref(ctx), 1);
    EXPECT_EQ(ctx->references, 2);
    SSL_CTX_free(ctx);
    // Reading the field is still valid, as the first free only dropped the count from 2 to 1.
    // After the next free the pointer must not be used again.
    EXPECT_EQ(ctx->references, 1);
    SSL_CTX_free(ctx);
    SSL_CTX_free(nullptr);
}

}  // namespace
