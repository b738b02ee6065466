// Certificate transparency on a connection: where the peer's SCTs come
// from and in which order, the validation callback over them, and how the
// callback reaches a connection. The SCTs are the two of the certtool
// certificate under test/vectors/ct/ (timestamps from its README).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "hs_fixtures.h"
#include "internal/obj_nids.h"
#include "tessarn/ct.h"
#include "tessarn/err.h"
#include "tessarn/ocsp.h"
#include "tessarn/x509_vfy.h"

namespace ct_hooks_t {

using hs_test::Bytes;
using hs_test::Conn;

constexpr uint64_t kFirstStamp = 1700000000123ULL;
constexpr uint64_t kSecondStamp = 1700000014536ULL;
constexpr int kStatusOcsp = 1;  // OCSP stapling requested

Bytes read_vector(const char *name)
{
    std::ifstream f(std::string(HS_TEST_CT_DIR "/") + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

X509 *read_der_cert(const char *name)
{
    Bytes der = read_vector(name);
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, (long)der.size());
}

// The certificate's SCT extension value: an OCTET STRING around the TLS
// encoding of the list.
Bytes sct_ext_value()
{
    Bytes hex = read_vector("final_sct_ext.hex");
    return hs_test::unhex(std::string(hex.begin(), hex.end()));
}

// The TLS encoding alone, as the SCT extension of a ServerHello carries it.
Bytes tls_sct_list()
{
    Bytes v = sct_ext_value();
    EXPECT_EQ(v[0], 0x04);
    EXPECT_EQ(v[1], v.size() - 2);
    return Bytes(v.begin() + 2, v.end());
}

// A response of the status; a successful one has one single response for
// leaf, which with_scts gives the SCT-list extension (OID
// 1.3.6.1.4.1.11129.2.4.5).
OCSP_RESPONSE *ocsp_response(X509 *leaf, X509 *ca, bool with_scts, int status)
{
    if (status != OCSP_RESPONSE_STATUS_SUCCESSFUL)
        return OCSP_response_create(status, nullptr);
    OCSP_BASICRESP *br = OCSP_BASICRESP_new();
    OCSP_CERTID *cid = OCSP_cert_to_id(nullptr, leaf, ca);
    ASN1_TIME *now = X509_gmtime_adj(nullptr, 0);
    OCSP_SINGLERESP *single =
        OCSP_basic_add1_status(br, cid, V_OCSP_CERTSTATUS_GOOD, -1, nullptr, now, nullptr);
    EXPECT_NE(single, nullptr);
    if (with_scts) {
        Bytes value = sct_ext_value();
        Bytes der = {0x06, 0x0a, 0x2b, 0x06, 0x01, 0x04, 0x01, 0xd6, 0x79, 0x02, 0x04, 0x05,
                     0x04, 0x81, (unsigned char)value.size()};
        der.insert(der.end(), value.begin(), value.end());
        der.insert(der.begin(), {0x30, 0x81, (unsigned char)der.size()});
        const unsigned char *p = der.data();
        X509_EXTENSION *ext = d2i_X509_EXTENSION(nullptr, &p, (long)der.size());
        EXPECT_NE(ext, nullptr);
        EXPECT_NE(X509v3_add_ext(&single->singleExtensions, ext, -1), nullptr);
        X509_EXTENSION_free(ext);
    }
    // A basic response needs a signature to encode; nothing here checks it,
    // so a throwaway key signs in the CA's name.
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    EXPECT_EQ(OCSP_basic_sign(br, ca, key, nullptr, nullptr, OCSP_NOCERTS), 1);
    EVP_PKEY_free(key);
    OCSP_RESPONSE *rsp = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, br);
    ASN1_TIME_free(now);
    OCSP_CERTID_free(cid);
    OCSP_BASICRESP_free(br);
    return rsp;
}

// A connection that received the certtool chain: leaf and CA verified, the
// leaf in the session.
struct Peer {
    Peer() : c(TLS_client_method(), false, nullptr)
    {
        leaf = read_der_cert("final.der");
        ca = read_der_cert("ca.der");
        EXPECT_NE(leaf, nullptr);
        EXPECT_NE(ca, nullptr);
        X509_up_ref(leaf);
        c.sc->session->peer = leaf;
        c.sc->verify_result = X509_V_OK;
    }
    ~Peer()
    {
        X509_free(leaf);
        X509_free(ca);
    }
    void set_chain(std::initializer_list<X509 *> certs)
    {
        TESSARN_STACK *chain = TESSARN_sk_new_null();
        for (X509 *x : certs) {
            X509_up_ref(x);
            TESSARN_sk_push(chain, x);
        }
        c.sc->verified_chain = chain;
    }
    void staple(std::initializer_list<std::pair<bool, int>> responses)
    {
        TESSARN_STACK *sk = TESSARN_sk_new_null();
        for (auto [with_scts, status] : responses)
            TESSARN_sk_push(sk, ocsp_response(leaf, ca, with_scts, status));
        ASSERT_EQ(SSL_ctrl(SSL_CONNECTION_GET_SSL(c.sc), SSL_CTRL_SET0_STAPLED_RESPONSES, 0, sk), 1);
    }
    Conn c;
    X509 *leaf = nullptr;
    X509 *ca = nullptr;
};

// (source, timestamp) of every collected SCT, in list order.
std::vector<std::pair<int, uint64_t>> collected(const TESSARN_STACK *scts)
{
    std::vector<std::pair<int, uint64_t>> out;
    for (int i = 0; i < TESSARN_sk_num(scts); i++) {
        auto *sct = static_cast<const SCT *>(TESSARN_sk_value(scts, i));
        out.emplace_back(SCT_get_source(sct), SCT_get_timestamp(sct));
    }
    return out;
}

// Each source's SCTs arrive reversed: extension, then OCSP, then the
// certificate. A stapled response whose single response has no SCT
// extension adds nothing; one that is not a basic response ends the scan.
TEST(CtHooks, PeerSctsBySourceInReverseOrder)
{
    using Row = std::pair<int, uint64_t>;
    const Row ext2{SCT_FROM_TLS_EXTENSION, kSecondStamp}, ext1{SCT_FROM_TLS_EXTENSION, kFirstStamp};
    const Row ocsp2{SCT_FROM_OCSP_RESPONSE, kSecondStamp}, ocsp1{SCT_FROM_OCSP_RESPONSE, kFirstStamp};
    const Row crt2{SCT_FROM_CERTIFICATE, kSecondStamp}, crt1{SCT_FROM_CERTIFICATE, kFirstStamp};
    constexpr int kOk = OCSP_RESPONSE_STATUS_SUCCESSFUL;
    const struct {
        const char *name;
        bool extension;
        std::initializer_list<std::pair<bool, int>> stapled;
        std::vector<Row> want;
    } cases[] = {
        {"all three", true, {{true, kOk}}, {ext2, ext1, ocsp2, ocsp1, crt2, crt1}},
        {"certificate only", false, {}, {crt2, crt1}},
        {"response without SCTs first", false, {{false, kOk}, {true, kOk}}, {ocsp2, ocsp1, crt2, crt1}},
        {"non-basic response ends the scan",
         true,
         {{false, OCSP_RESPONSE_STATUS_TRYLATER}, {true, kOk}},
         {ext2, ext1, crt2, crt1}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        Peer p;
        if (tc.extension) {
            Bytes list = tls_sct_list();
            ASSERT_EQ(tsrn_ct_set_ext_scts(p.c.sc, list.data(), list.size()), 1);
        }
        if (tc.stapled.size() != 0)
            p.staple(tc.stapled);
        SSL *ssl = SSL_CONNECTION_GET_SSL(p.c.sc);
        const TESSARN_STACK *scts = SSL_get0_peer_scts(ssl);
        ASSERT_NE(scts, nullptr);
        EXPECT_EQ(collected(scts), tc.want);
        // Collected once: a second call hands out the same list.
        EXPECT_EQ(SSL_get0_peer_scts(ssl), scts);
    }
}

TEST(CtHooks, MoveCreatesTheListAndEmptiesTheSource)
{
    Bytes list = tls_sct_list();
    const unsigned char *q = list.data();
    TESSARN_STACK *src = o2i_SCT_LIST(nullptr, &q, list.size());
    ASSERT_NE(src, nullptr);
    TESSARN_STACK *dst = nullptr;
    EXPECT_EQ(ct_move_scts(&dst, src, SCT_FROM_OCSP_RESPONSE), 2);
    EXPECT_EQ(TESSARN_sk_num(src), 0);
    EXPECT_EQ(ct_move_scts(&dst, nullptr, SCT_FROM_TLS_EXTENSION), 0);
    EXPECT_EQ(collected(dst), (std::vector<std::pair<int, uint64_t>>{
                                  {SCT_FROM_OCSP_RESPONSE, kSecondStamp},
                                  {SCT_FROM_OCSP_RESPONSE, kFirstStamp}}));
    SCT_LIST_free(src);
    SCT_LIST_free(dst);
}

struct CallbackSeen {
    int calls = 0;
    int answer = 1;
    int scts = -1;
    X509 *cert = nullptr;
    X509 *issuer = nullptr;
    uint64_t time_ms = 0;
};

int record_callback(const CT_POLICY_CTX *ctx, const TESSARN_STACK *scts, void *arg)
{
    auto *seen = static_cast<CallbackSeen *>(arg);
    seen->calls++;
    seen->scts = TESSARN_sk_num(scts);
    seen->cert = CT_POLICY_CTX_get0_cert(ctx);
    seen->issuer = CT_POLICY_CTX_get0_issuer(ctx);
    seen->time_ms = CT_POLICY_CTX_get_time(ctx);
    return seen->answer;
}

// The callback runs only over a verified chain that reaches an issuer; a
// refusal (0 or negative) fails the handshake with verify result 71.
TEST(CtHooks, ValidateRunsTheCallback)
{
    enum Setup { kFull, kNoCallback, kNoPeer, kVerifyFailed, kChainOfOne, kNoChain };
    const struct {
        const char *name;
        Setup setup;
        int answer;
        int want_ret, want_calls;
        long want_verify;
    } cases[] = {
        {"accepted", kFull, 1, 1, 1, X509_V_OK},
        {"accepted with 5", kFull, 5, 5, 1, X509_V_OK},
        {"refused", kFull, 0, 0, 1, X509_V_ERR_NO_VALID_SCTS},
        {"negative", kFull, -1, 0, 1, X509_V_ERR_NO_VALID_SCTS},
        {"no callback", kNoCallback, 0, 1, 0, X509_V_OK},
        {"no peer certificate", kNoPeer, 0, 1, 0, X509_V_OK},
        {"verification failed", kVerifyFailed, 0, 1, 0, X509_V_ERR_CERT_HAS_EXPIRED},
        {"chain of one", kChainOfOne, 0, 1, 0, X509_V_OK},
        {"no verified chain", kNoChain, 0, 1, 0, X509_V_OK},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        Peer p;
        CallbackSeen seen;
        seen.answer = tc.answer;
        SSL *ssl = SSL_CONNECTION_GET_SSL(p.c.sc);
        if (tc.setup != kNoCallback) {
            ASSERT_EQ(SSL_set_ct_validation_callback(ssl, record_callback, &seen), 1);
        }
        if (tc.setup == kNoPeer) {
            X509_free(p.c.sc->session->peer);
            p.c.sc->session->peer = nullptr;
        }
        if (tc.setup == kVerifyFailed)
            p.c.sc->verify_result = X509_V_ERR_CERT_HAS_EXPIRED;
        if (tc.setup == kChainOfOne)
            p.set_chain({p.leaf});
        else if (tc.setup != kNoChain)
            p.set_chain({p.leaf, p.ca});
        p.c.sc->session->time = tsrn_ticks2time(1700000100ULL * TSRN_TIME_SECOND);
        ERR_clear_error();
        EXPECT_EQ(ssl_validate_ct(p.c.sc), tc.want_ret);
        EXPECT_EQ(seen.calls, tc.want_calls);
        EXPECT_EQ(p.c.sc->verify_result, tc.want_verify);
        if (tc.want_calls == 1) {
            EXPECT_EQ(seen.scts, 2);
            EXPECT_EQ(seen.cert, p.leaf);
            EXPECT_EQ(seen.issuer, p.ca);
            EXPECT_EQ(seen.time_ms, 1700000100000ULL);
        }
        if (tc.want_ret == 0) {
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), SSL_R_CALLBACK_FAILED);
            EXPECT_EQ(p.c.sc->statem.flow, 1);
            EXPECT_EQ(p.c.sc->statem.fatal_alert, SSL_AD_HANDSHAKE_FAILURE);
        } else {
            EXPECT_EQ(ERR_peek_error(), 0u);
        }
    }
}

int accept_all(const CT_POLICY_CTX *, const TESSARN_STACK *, void *) { return 1; }

int no_parse(SSL *, unsigned int, unsigned int, const unsigned char *, size_t, X509 *, size_t,
             int *, void *)
{
    return 1;
}

// A context's callback reaches each new connection, which then asks for
// OCSP stapling; a custom handler for the SCT extension makes that fail.
TEST(CtHooks, ContextCallbackReachesNewConnections)
{
    int arg = 0;
    {
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(SSL_CTX_set_ct_validation_callback(ctx, nullptr, &arg), 1);
        SSL *s = SSL_new(ctx);
        ASSERT_NE(s, nullptr);
        auto *sc = reinterpret_cast<SSL_CONNECTION *>(s);
        EXPECT_EQ(sc->ct_validation_callback, nullptr);
        EXPECT_EQ(sc->ct_validation_callback_arg, &arg);
        EXPECT_NE(sc->tlsext_status_type, kStatusOcsp);
        SSL_free(s);
        ASSERT_EQ(SSL_CTX_set_ct_validation_callback(ctx, accept_all, &arg), 1);
        EXPECT_EQ(SSL_CTX_ct_is_enabled(ctx), 1);
        s = SSL_new(ctx);
        ASSERT_NE(s, nullptr);
        sc = reinterpret_cast<SSL_CONNECTION *>(s);
        EXPECT_EQ(sc->ct_validation_callback, accept_all);
        EXPECT_EQ(sc->tlsext_status_type, kStatusOcsp);
        SSL_free(s);
        SSL_CTX_free(ctx);
    }
    // The handler registered first, then the callback: SSL_new fails.
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(SSL_CTX_add_custom_ext(ctx, 18, SSL_EXT_CLIENT_HELLO, nullptr, nullptr, nullptr,
                                     no_parse, nullptr),
              1);
    SSL *plain = SSL_new(ctx);
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(SSL_CTX_set_ct_validation_callback(ctx, accept_all, nullptr), 1);
    ERR_clear_error();
    EXPECT_EQ(SSL_new(ctx), nullptr);
    bool saw_reason = false;
    for (unsigned long e; (e = ERR_get_error()) != 0;)
        saw_reason |= ERR_GET_REASON(e) == SSL_R_CUSTOM_EXT_HANDLER_ALREADY_INSTALLED;
    EXPECT_TRUE(saw_reason);
    // The same refusal on a connection made before the callback.
    EXPECT_EQ(SSL_set_ct_validation_callback(plain, accept_all, nullptr), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), SSL_R_CUSTOM_EXT_HANDLER_ALREADY_INSTALLED);
    EXPECT_EQ(SSL_set_ct_validation_callback(plain, nullptr, nullptr), 1);
    SSL_free(plain);
    SSL_CTX_free(ctx);
}

// Registration: reserved types, a free callback without an add callback,
// duplicates, and the SCT extension while transparency checks are on.
TEST(CtHooks, CustomExtensionRegistration)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(ctx, nullptr);
    auto add = [](SSL *, unsigned int, unsigned int, const unsigned char **, size_t *, X509 *,
                  size_t, int *, void *) { return 1; };
    auto release = [](SSL *, unsigned int, unsigned int, const unsigned char *, void *) {};
    const struct {
        unsigned int type, context;
        bool with_add, with_free, ct_on;
        int want;
    } cases[] = {
        {1000, SSL_EXT_CLIENT_HELLO, true, true, false, 1},
        {1000, SSL_EXT_CLIENT_HELLO, true, true, false, 0},  // duplicate
        {1001, SSL_EXT_CLIENT_HELLO, false, true, false, 0},
        {0, SSL_EXT_CLIENT_HELLO, true, false, false, 0},
        {43, SSL_EXT_CLIENT_HELLO, true, false, false, 0},
        {0xFF01, SSL_EXT_CLIENT_HELLO, true, false, false, 0},
        {0x10000, SSL_EXT_CLIENT_HELLO, true, false, false, 0},
        {18, SSL_EXT_CLIENT_HELLO, true, false, true, 0},
        {18, 0x100, true, false, true, 1},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.type);
        SSL_CTX_set_ct_validation_callback(ctx, tc.ct_on ? accept_all : nullptr, nullptr);
        EXPECT_EQ(SSL_CTX_add_custom_ext(ctx, tc.type, tc.context,
                                         tc.with_add ? +add : nullptr,
                                         tc.with_free ? +release : nullptr, nullptr, no_parse,
                                         nullptr),
                  tc.want);
    }
    EXPECT_EQ(SSL_CTX_has_client_custom_ext(ctx, 1000), 1);
    EXPECT_EQ(SSL_CTX_has_client_custom_ext(ctx, 18), 1);
    EXPECT_EQ(SSL_CTX_has_client_custom_ext(ctx, 1001), 0);
    SSL_CTX_free(ctx);
}

}  // namespace ct_hooks_t
