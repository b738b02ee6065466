// SRP on a connection: the state copied from its context, the RFC 5054
// premaster through both sides, the client's check of the server's group,
// refusals of values reducing to 0, a premaster shorter than N, and the
// password kept in the secure heap and wiped.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "alloc_hooks.h"
#include "crypto/srp.h"
#include "handshake/hs_local.h"
#include "kex_fixture.h"
#include "ssl_local.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

const nlohmann::json &srpk_vectors()
{
    static const nlohmann::json j = [] {
        std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/srp/rfc5054-srp.json"));
        return f.good() ? nlohmann::json::parse(f) : nlohmann::json::object();
    }();
    return j;
}

BIGNUM *srpk_hex(const std::string &hex)
{
    BIGNUM *b = nullptr;
    EXPECT_GT(BN_hex2bn(&b, hex.c_str()), 0);
    return b;
}

BIGNUM *srpk_vec(const char *name)
{
    return srpk_hex(srpk_vectors()["test_vectors"][0][name].get<std::string>());
}

std::vector<unsigned char> srpk_bytes(const BIGNUM *b)
{
    std::vector<unsigned char> out((size_t)(BN_bit_length(b) + 7) / 8);
    BN_to_bytes_be(b, out.data());
    return out;
}

// A connection with an SRP suite, a session and a master-secret step that
// records the premaster.
struct SrpConn : kextest::HandConn {
    kextest::CapturedMethod capture;

    // A null password with set_none: the password control called with none.
    explicit SrpConn(const char *password = nullptr, bool set_none = false)
    {
        EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_USERNAME, 0, (void *)"alice"), 1);
        if (password != nullptr || set_none) {
            EXPECT_EQ(SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_PASSWORD, 0, (void *)password),
                      1);
        }
        open(0xC01D);  // SRP-AES-128-CBC-SHA
        capture.install(s);
    }
    TLS_SRP_STATE &st() { return s->srp_ctx; }
    static void put(BIGNUM *&slot, BIGNUM *value)
    {
        BN_release(slot);
        slot = value;
    }
    // The RFC 5054 group and salt, and what one side holds of the vector.
    void rfc_group()
    {
        const nlohmann::json &grp = srpk_vectors()["groups"][0];
        put(st().N, srpk_hex(grp["N"].get<std::string>()));
        BIGNUM *g = BN_create();
        BN_assign_word(g, grp["g"].get<BN_ULONG>());
        put(st().g, g);
        put(st().s, srpk_vec("s"));
    }
    void rfc_client()
    {
        rfc_group();
        put(st().a, srpk_vec("a"));
        put(st().A, srpk_vec("A"));
        put(st().B, srpk_vec("B"));
    }
    void rfc_server()
    {
        rfc_group();
        put(st().v, srpk_vec("v"));
        put(st().b, srpk_vec("b"));
        put(st().A, srpk_vec("A"));
        put(st().B, srpk_vec("B"));
    }
    bool failed() const { return s->statem.flow == MSG_FLOW_ERROR; }
};

TEST(SrpKex, Rfc5054PremasterOnBothSides)
{
    ASSERT_TRUE(srpk_vectors().contains("test_vectors")) << "srp/rfc5054-srp.json missing";
    BIGNUM *S = srpk_vec("S");
    const std::vector<unsigned char> want = srpk_bytes(S);
    BN_release(S);

    SrpConn client("password123");
    EXPECT_EQ(client.st().strength, 1024);
    EXPECT_EQ(client.st().mask & (int32_t)SSL_kSRP, (int32_t)SSL_kSRP);
    ASSERT_STREQ(client.st().info, "password123");
    client.rfc_client();
    ASSERT_EQ(srp_generate_client_master_secret(client.s), 1);
    EXPECT_EQ(kextest::captured_premaster(), want);
    // The password is gone from the connection once the premaster exists.
    EXPECT_EQ(client.st().info, nullptr);

    SrpConn server;
    server.rfc_server();
    ASSERT_EQ(srp_generate_server_master_secret(server.s), 1);
    EXPECT_EQ(kextest::captured_premaster(), want);
}

int srpk_accept(SSL *, void *) { return 1; }
int srpk_refuse(SSL *, void *) { return 0; }

TEST(SrpKex, ClientChecksTheServerGroup)
{
    enum Change { kNone, kUnknownN, kN1023, kBZero, kBIsN, kGIsN };
    struct {
        const char *name;
        Change change;
        tsrn_srp_verify_param_cb cb;
        int alert;  // 0: accepted
        int reason;
    } const cases[] = {
        {"known group", kNone, nullptr, 0, 0},
        {"unknown group", kUnknownN, nullptr, SSL_AD_INSUFFICIENT_SECURITY,
         SSL_R_INSUFFICIENT_SECURITY},
        {"unknown group, callback accepts", kUnknownN, srpk_accept, 0, 0},
        {"callback refuses", kNone, srpk_refuse, SSL_AD_INSUFFICIENT_SECURITY,
         SSL_R_CALLBACK_FAILED},
        {"1023-bit N", kN1023, srpk_accept, SSL_AD_INSUFFICIENT_SECURITY,
         SSL_R_INSUFFICIENT_SECURITY},
        {"B = 0", kBZero, nullptr, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_DATA},
        {"B = N", kBIsN, nullptr, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_DATA},
        {"g = N", kGIsN, nullptr, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_DATA},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SrpConn client("password123");
        client.rfc_client();
        TLS_SRP_STATE &st = client.st();
        st.verify_param_cb = c.cb;
        switch (c.change) {
        case kNone:
            break;
        case kUnknownN:
            ASSERT_TRUE(BN_turn_bit_off(st.N, 1));
            break;
        case kN1023:
            ASSERT_TRUE(BN_rshift(st.N, st.N, 1));
            BN_set_zero(st.B);
            ASSERT_TRUE(BN_assign_word(st.B, 7));
            break;
        case kBZero:
            BN_set_zero(st.B);
            break;
        case kBIsN:
            ASSERT_NE(BN_assign(st.B, st.N), nullptr);
            break;
        case kGIsN:
            ASSERT_NE(BN_assign(st.g, st.N), nullptr);
            break;
        }
        ERR_clear_error();
        EXPECT_EQ(srp_verify_server_param(client.s), c.alert == 0 ? 1 : 0);
        EXPECT_EQ(client.failed(), c.alert != 0);
        if (c.alert != 0) {
            EXPECT_EQ(client.alert(), c.alert);
            EXPECT_EQ(client.reason(), c.reason);
        }
    }
}

// A public value reducing to 0 stops the premaster on either side: the
// client with internal_error, the server without an alert of its own.
TEST(SrpKex, PremasterRefusesValuesReducingToZero)
{
    for (bool zero : {true, false}) {
        SCOPED_TRACE(zero ? "0" : "N");
        SrpConn client("password123");
        client.rfc_client();
        if (zero)
            BN_set_zero(client.st().B);
        else
            ASSERT_NE(BN_assign(client.st().B, client.st().N), nullptr);
        EXPECT_EQ(srp_generate_client_master_secret(client.s), 0);
        EXPECT_EQ(client.alert(), SSL_AD_INTERNAL_ERROR);
        EXPECT_TRUE(kextest::captured_premaster().empty());

        SrpConn server;
        server.rfc_server();
        if (zero)
            BN_set_zero(server.st().A);
        else
            ASSERT_NE(BN_assign(server.st().A, server.st().N), nullptr);
        EXPECT_EQ(srp_generate_server_master_secret(server.s), 0);
        EXPECT_FALSE(server.failed());
        EXPECT_TRUE(kextest::captured_premaster().empty());
    }
}

TEST(SrpKex, ClientWithoutPasswordFails)
{
    SrpConn client;
    client.rfc_client();
    EXPECT_EQ(srp_generate_client_master_secret(client.s), 0);
    EXPECT_EQ(client.alert(), SSL_AD_INTERNAL_ERROR);
    // The password control set to none keeps the callback, which then fails.
    SrpConn none(nullptr, true);
    ASSERT_NE(none.st().password_cb, nullptr);
    none.rfc_client();
    EXPECT_EQ(srp_generate_client_master_secret(none.s), 0);
    EXPECT_EQ(none.alert(), SSL_AD_INTERNAL_ERROR);
    EXPECT_EQ(none.reason(), SSL_R_CALLBACK_FAILED);
}

int srpk_unknown_user(SSL *, int *alert, void *arg)
{
    *alert = *static_cast<int *>(arg);
    return 2;
}

// The server's B: the username callback's answer passes through, missing
// parameters fail with internal_error, and with them B is a fresh value
// below N that a client with the password agrees on. A premaster whose top
// byte is 0 is shorter than N.
TEST(SrpKex, ServerValueAndShortPremaster)
{
    {
        SrpConn server;
        int want_alert = SSL_AD_HANDSHAKE_FAILURE;
        server.st().username_cb = srpk_unknown_user;
        server.st().cb_arg = &want_alert;
        int alert = 0;
        EXPECT_EQ(srp_server_make_B(server.s, &alert), 2);
        EXPECT_EQ(alert, SSL_AD_HANDSHAKE_FAILURE);
        server.st().username_cb = nullptr;
        EXPECT_EQ(srp_server_make_B(server.s, &alert), 2);  // no N, g, s, v
        EXPECT_EQ(alert, SSL_AD_INTERNAL_ERROR);
    }
    bool short_seen = false;
    for (int round = 0; round < 4000 && !short_seen; round++) {
        SrpConn server;
        server.rfc_server();
        int alert = 0;
        ASSERT_EQ(srp_server_make_B(server.s, &alert), 0);
        ASSERT_LT(BN_compare(server.st().B, server.st().N), 0);
        SrpConn client("password123");
        client.rfc_group();
        ASSERT_EQ(srp_client_make_A(client.s), 1);
        SrpConn::put(client.st().B, BN_clone(server.st().B));
        SrpConn::put(server.st().A, BN_clone(client.st().A));
        ASSERT_EQ(srp_generate_server_master_secret(server.s), 1);
        const std::vector<unsigned char> at_server = kextest::captured_premaster();
        ASSERT_EQ(srp_generate_client_master_secret(client.s), 1);
        ASSERT_EQ(kextest::captured_premaster(), at_server);
        ASSERT_FALSE(at_server.empty());
        ASSERT_NE(at_server[0], 0);
        short_seen = at_server.size() < 128;
    }
    EXPECT_TRUE(short_seen) << "no premaster with a leading zero byte in 4000 rounds";
}

// The password text and the premaster are wiped when freed; with a secure
// heap, the context's password and the connection's copy live there.
TEST(SrpKex, PasswordAndPremasterAreWiped)
{
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    {
        SrpConn client("password123");
        client.rfc_client();
        tsrn_test::alloc_track(true);
        ASSERT_EQ(srp_generate_client_master_secret(client.s), 1);
        tsrn_test::alloc_track(false);
        std::vector<tsrn_test::ReleasedBlock> blocks = tsrn_test::alloc_released_take();
        size_t password_blocks = 0, premaster_blocks = 0;
        for (const tsrn_test::ReleasedBlock &blk : blocks) {
            if (blk.size == sizeof("password123")) {
                password_blocks++;
                EXPECT_TRUE(blk.zero) << "a copy of the password was freed unwiped";
            }
            if (blk.size == kextest::captured_premaster().size() && blk.zero)
                premaster_blocks++;
        }
        EXPECT_EQ(password_blocks, 1U);  // the callback's copy
        EXPECT_GE(premaster_blocks, 1U);
        // The connection's own copy was allocated before tracking; it is gone.
        EXPECT_EQ(client.st().info, nullptr);
    }
    ASSERT_EQ(CRYPTO_secure_malloc_init(1 << 16, 16), 1);
    {
        SrpConn client("password123");
        EXPECT_TRUE(CRYPTO_secure_allocated(client.ctx->srp_ctx.info));
        EXPECT_TRUE(CRYPTO_secure_allocated(client.st().info));
        client.rfc_client();
        ASSERT_EQ(srp_generate_client_master_secret(client.s), 1);
    }
    EXPECT_EQ(CRYPTO_secure_malloc_done(), 1);
}

}  // namespace
