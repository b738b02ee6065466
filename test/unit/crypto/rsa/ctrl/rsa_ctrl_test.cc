// The RSA controls of a key-operation context: which contexts they reach,
// the command, operation mask and arguments they issue, and the answers of
// the context layer for each kind of operation.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crypto/evp_pkey.h"
#include "fake_provider.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"
#include "tessarn/rsa.h"

namespace {

struct CtrlCall {
    EVP_PKEY_CTX *ctx;
    int keytype, optype, cmd, p1;
    void *p2;
};

std::vector<CtrlCall> g_calls;
// When set, the wrapped control answers this instead of the context layer.
std::optional<int> g_forced;

}  // namespace

extern "C" int __real_EVP_PKEY_CTX_ctrl(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1,
                                        void *p2);

extern "C" int __wrap_EVP_PKEY_CTX_ctrl(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1,
                                        void *p2)
{
    g_calls.push_back({ctx, keytype, optype, cmd, p1, p2});
    if (g_forced)
        return *g_forced;
    return __real_EVP_PKEY_CTX_ctrl(ctx, keytype, optype, cmd, p1, p2);
}

namespace {

constexpr int kSig = 0xC1F0;
constexpr int kSigCrypt = 0xC7F0;

class RsaCtrlTest : public ::testing::Test {
  protected:
    static inline TSRN_LIB_CTX *lib = nullptr;
    static inline TSRN_PROVIDER *fake = nullptr, *deflt = nullptr;
    static inline EVP_PKEY *key = nullptr;

    static void SetUpTestSuite()
    {
        lib = TSRN_LIB_CTX_new();
        ASSERT_NE(lib, nullptr);
        ASSERT_TRUE(TSRN_PROVIDER_add_builtin(lib, "fakepk-a", fake_provider_init));
        fake = TSRN_PROVIDER_load(lib, "fakepk-a");
        deflt = TSRN_PROVIDER_load(lib, "default");
        ASSERT_NE(fake, nullptr);
        ASSERT_NE(deflt, nullptr);
        // A key pair of the fake key manager (32 private bytes).
        EVP_PKEY_CTX *gen = EVP_PKEY_CTX_new_from_name(lib, "FAKE-KEY", "provider=fakepk-a");
        ASSERT_NE(gen, nullptr);
        ASSERT_EQ(EVP_PKEY_fromdata_init(gen), 1);
        unsigned char priv[32];
        for (size_t i = 0; i < sizeof(priv); i++)
            priv[i] = static_cast<unsigned char>(i + 1);
        TSRN_PARAM params[] = {TSRN_PARAM_construct_octet_string("priv", priv, sizeof(priv)),
                               TSRN_PARAM_construct_end()};
        ASSERT_EQ(EVP_PKEY_fromdata(gen, &key, EVP_PKEY_KEYPAIR, params), 1);
        EVP_PKEY_CTX_free(gen);
    }

    static void TearDownTestSuite()
    {
        EVP_PKEY_free(key);
        TSRN_PROVIDER_unload(fake);
        TSRN_PROVIDER_unload(deflt);
        TSRN_LIB_CTX_free(lib);
    }

    void SetUp() override
    {
        ERR_clear_error();
        g_calls.clear();
        g_forced.reset();
    }

    void TearDown() override
    {
        g_forced.reset();
        ERR_clear_error();
    }

    // A context of the fake key manager, set up for one operation
    // (0: none) and presented as a key of type nid (0: left as made).
    static EVP_PKEY_CTX *context(int op, int nid)
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(lib, key, nullptr);
        if (ctx == nullptr)
            return nullptr;
        int ok = 1;
        switch (op) {
        case EVP_PKEY_OP_SIGN:
            ok = EVP_PKEY_sign_init(ctx);
            break;
        case EVP_PKEY_OP_VERIFY:
            ok = EVP_PKEY_verify_init(ctx);
            break;
        case EVP_PKEY_OP_ENCRYPT:
            ok = EVP_PKEY_encrypt_init(ctx);
            break;
        case EVP_PKEY_OP_DECRYPT:
            ok = EVP_PKEY_decrypt_init(ctx);
            break;
        case EVP_PKEY_OP_DERIVE:
            ok = EVP_PKEY_derive_init(ctx);
            break;
        default:
            break;
        }
        if (ok != 1) {
            EVP_PKEY_CTX_free(ctx);
            return nullptr;
        }
        if (nid != 0)
            ctx->legacy_keytype = nid;
        return ctx;
    }

    static std::pair<int, int> last_error()
    {
        unsigned long e = ERR_peek_last_error();
        return {ERR_GET_LIB(e), ERR_GET_REASON(e)};
    }
};

int g_int_out = 0;
const EVP_MD *g_md_out = nullptr;
const EVP_MD *const g_md = EVP_sha1();

// One control with the arguments it is called with and what it must issue.
struct Control {
    const char *name;
    std::function<int(EVP_PKEY_CTX *)> call;
    int optype, cmd, p1;
    const void *p2;
};

const std::vector<Control> &controls()
{
    static const std::vector<Control> table = {
        {"choose padding", [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_choose_rsa_padding(c, 6); },
         -1, 0x1001, 6, nullptr},
        {"choose salt length",
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_choose_rsa_pss_saltlen(c, -3); }, kSig, 0x1002,
         -3, nullptr},
        {"choose MGF1 digest",
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_choose_rsa_mgf1_md(c, g_md); }, kSigCrypt,
         0x1005, 0, g_md},
        {"query padding",
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_query_rsa_padding(c, &g_int_out); }, -1, 0x1006,
         0, &g_int_out},
        {"query salt length",
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_query_rsa_pss_saltlen(c, &g_int_out); }, kSig,
         0x1007, 0, &g_int_out},
        {"query MGF1 digest",
         [](EVP_PKEY_CTX *c) { return EVP_PKEY_CTX_query_rsa_mgf1_md(c, &g_md_out); }, kSigCrypt,
         0x1008, 0, &g_md_out},
    };
    return table;
}

TEST_F(RsaCtrlTest, IssuesCommandMaskAndArgumentsAndReturnsTheAnswer)
{
    static_assert(
        EVP_PKEY_CTRL_RSA_PADDING == 0x1001 && EVP_PKEY_CTRL_RSA_PSS_SALTLEN == 0x1002 &&
        EVP_PKEY_CTRL_RSA_MGF1_MD == 0x1005 && EVP_PKEY_CTRL_QUERY_RSA_PADDING == 0x1006 &&
        EVP_PKEY_CTRL_QUERY_RSA_PSS_SALTLEN == 0x1007 && EVP_PKEY_CTRL_QUERY_RSA_MGF1_MD == 0x1008);
    for (int nid : {EVP_PKEY_RSA, EVP_PKEY_RSA_PSS}) {
        EVP_PKEY_CTX *ctx = context(EVP_PKEY_OP_SIGN, nid);
        ASSERT_NE(ctx, nullptr);
        for (const auto &c : controls()) {
            SCOPED_TRACE(std::string(c.name) + " nid " + std::to_string(nid));
            // Whatever the context answers comes back unchanged.
            for (int answer : {1, 0, -1, -2}) {
                g_calls.clear();
                g_forced = answer;
                EXPECT_EQ(c.call(ctx), answer);
                ASSERT_EQ(g_calls.size(), 1u);
                EXPECT_EQ(g_calls[0].ctx, ctx);
                EXPECT_EQ(g_calls[0].keytype, -1);
                EXPECT_EQ(g_calls[0].optype, c.optype);
                EXPECT_EQ(g_calls[0].cmd, c.cmd);
                EXPECT_EQ(g_calls[0].p1, c.p1);
                EXPECT_EQ(g_calls[0].p2, c.p2);
            }
        }
        EVP_PKEY_CTX_free(ctx);
    }
}

TEST_F(RsaCtrlTest, OtherKeyTypesAndNullContextGetMinusOneWithoutAControl)
{
    g_forced = 1;
    for (const auto &c : controls()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(nullptr), -1);
        // The fake key itself has no type number; then types near RSA's.
        for (int nid : {0, EVP_PKEY_RSA2, 5, 7, 911, 913, EVP_PKEY_EC, EVP_PKEY_ED25519}) {
            SCOPED_TRACE(nid);
            EVP_PKEY_CTX *ctx = context(EVP_PKEY_OP_SIGN, nid);
            ASSERT_NE(ctx, nullptr);
            EXPECT_EQ(c.call(ctx), -1);
            EVP_PKEY_CTX_free(ctx);
        }
    }
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// The context layer's answers through the real control path: -1 with
// "no operation set" before any operation, -1 with "invalid operation"
// when the operation is outside the control's mask, and -2 "command not
// supported" when the control reaches the operation (which takes no
// numbered RSA control yet). Nothing is written through an out pointer.
TEST_F(RsaCtrlTest, ContextAnswersFollowTheOperationMask)
{
    const int none = -100;  // marks "no operation set"
    const int bad = -101;   // marks "invalid operation"
    const int unsupported = -2;
    struct Row {
        int op;
        int padding, saltlen, mgf1;
    };
    const Row rows[] = {
        {0, none, none, none},
        {EVP_PKEY_OP_SIGN, unsupported, unsupported, unsupported},
        {EVP_PKEY_OP_VERIFY, unsupported, unsupported, unsupported},
        {EVP_PKEY_OP_ENCRYPT, unsupported, bad, unsupported},
        {EVP_PKEY_OP_DECRYPT, unsupported, bad, unsupported},
        {EVP_PKEY_OP_DERIVE, unsupported, bad, bad},
    };
    for (const Row &row : rows) {
        EVP_PKEY_CTX *ctx = context(row.op, EVP_PKEY_RSA);
        ASSERT_NE(ctx, nullptr) << row.op;
        for (const auto &c : controls()) {
            SCOPED_TRACE(std::string(c.name) + " op " + std::to_string(row.op));
            int want = c.optype == -1 ? row.padding : c.optype == kSig ? row.saltlen : row.mgf1;
            ERR_clear_error();
            g_int_out = 12345;
            g_md_out = g_md;
            int got = c.call(ctx);
            if (want == none) {
                EXPECT_EQ(got, -1);
                EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_NO_OPERATION_SET));
            } else if (want == bad) {
                EXPECT_EQ(got, -1);
                EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_OPERATION));
            } else {
                // The control is translated to a parameter the provider
                // does not list, which refuses it.
                EXPECT_EQ(got, -2);
            }
            EXPECT_EQ(g_int_out, 12345);
            EXPECT_EQ(g_md_out, g_md);
        }
        EVP_PKEY_CTX_free(ctx);
    }
}

}  // namespace
