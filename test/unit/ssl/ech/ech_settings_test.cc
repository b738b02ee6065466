// The ECH settings of a connection: its state when made from a context,
// a client sending no outer server name, the HPKE suite of GREASE ECH, and
// a server acting as the back end of a split deployment (a front end
// decrypts the client's hello and hands the inner hello on unchanged).
#include <gtest/gtest.h>

#include <string>

#include "ech_pair.h"

namespace {

using namespace ech_pair;

class EchSettings : public EchPairTest {};

TEST_F(EchSettings, NewConnectionState)
{
    EchStores st;
    ASSERT_TRUE(st.ok());
    EchPair p("ech-inner-leaf");
    ASSERT_TRUE(p.ready());
    // A context's GREASE option reaches the connections made from it.
    SSL_CTX_set_options(p.cctx, SSL_OP_ECH_SEND_GREASE);
    SSL *c = SSL_new(p.cctx);
    ASSERT_NE(c, nullptr);
    SSL_CONNECTION *sc = ssl_connection_of(c);
    EXPECT_EQ(sc->exts.ech.attempted_type, 0xFFFF);
    EXPECT_EQ(sc->exts.ech.attempted_cid, -1);
    EXPECT_NE(SSL_get_options(c) & SSL_OP_ECH_SEND_GREASE, 0u);
    EXPECT_EQ(sc->ech_attempted, 0);
    BIO *out = BIO_new(BIO_s_mem());
    ASSERT_EQ(ech_status_print(out, sc, -2), 1);
    char *data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    const std::string text(data, static_cast<size_t>(n));
    BIO_free(out);
    EXPECT_NE(text.find("ech_attempted_type=0xffff\nech_atttempted_cid is unset\n"), std::string::npos)
        << text;
    SSL_free(c);
    // The defaults hold again for the next handshake of a connection.
    SSL_CTX_clear_options(p.cctx, SSL_OP_ECH_SEND_GREASE);
    ASSERT_TRUE(p.attach(st));
    ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1);
    EXPECT_EQ(p.cc()->exts.ech.attempted_type, TLSEXT_TYPE_ech);
    ASSERT_EQ(SSL_clear(p.client), 1);
    EXPECT_EQ(p.cc()->exts.ech.attempted_type, 0xFFFF);
    EXPECT_EQ(p.cc()->exts.ech.attempted_cid, -1);
}

TEST_F(EchSettings, NoOuterServerName)
{
    EchStores st;
    ASSERT_TRUE(st.ok());
    EchPair p("ech-inner-leaf");
    ASSERT_TRUE(p.ready());
    ASSERT_TRUE(p.attach(st));
    p.cc()->ech_no_outer = 1;
    ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1)
        << ERR_reason_error_string(ERR_peek_error());
    EXPECT_EQ(p.sc()->exts.ech.success, 1);
    EXPECT_STREQ(p.sc()->hostname, "inner.example");
    EXPECT_EQ(p.sc()->exts.ech.outer_hostname, nullptr);
    ASSERT_EQ(p.log.hellos.size(), 1u);
    bool found = true;
    (void)hello_ext(p.log.hellos[0], TLSEXT_TYPE_server_name, &found);
    EXPECT_FALSE(found);
    const std::string wire(p.log.hellos[0].begin(), p.log.hellos[0].end());
    EXPECT_EQ(wire.find("public.example"), std::string::npos);
    EXPECT_EQ(wire.find("inner.example"), std::string::npos);
}

struct GreaseSuiteCase {
    const char *name;
    const char *suite;  // the setting, nullptr for none
    bool ok;
    unsigned kdf, aead;
    size_t enclen;
    unsigned char enc_first;  // 0: any
};

class EchGreaseSuite : public EchSettings, public ::testing::WithParamInterface<GreaseSuiteCase> {};

TEST_P(EchGreaseSuite, ShapesTheGreaseExtension)
{
    const GreaseSuiteCase &c = GetParam();
    EchPair p("ech-inner-leaf");
    ASSERT_TRUE(p.ready());
    SSL_set_options(p.client, SSL_OP_ECH_SEND_GREASE);
    if (c.suite != nullptr)
        p.cc()->ech_grease_suite = TSRN_strdup(c.suite);
    ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), c.ok ? 1 : 0);
    if (!c.ok) {
        EXPECT_EQ(p.cc()->statem.fatal_alert, SSL_AD_INTERNAL_ERROR);
        ERR_clear_error();
        return;
    }
    ASSERT_EQ(p.log.hellos.size(), 1u);
    bool found = false;
    const EchHsBytes v = hello_ext(p.log.hellos[0], TLSEXT_TYPE_ech, &found);
    ASSERT_TRUE(found);
    ASSERT_GE(v.size(), 8u);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(unsigned((v[1] << 8) | v[2]), c.kdf);
    EXPECT_EQ(unsigned((v[3] << 8) | v[4]), c.aead);
    const size_t enclen = (v[6] << 8) | v[7];
    EXPECT_EQ(enclen, c.enclen);
    if (c.enc_first != 0) {
        EXPECT_EQ(v[8], c.enc_first);
    }
    ASSERT_GE(v.size(), 8 + enclen + 2);
    const size_t plen = (v[8 + enclen] << 8) | v[9 + enclen];
    EXPECT_EQ(v.size(), 10 + enclen + plen);
    EXPECT_TRUE(plen == 144 || plen == 176 || plen == 208 || plen == 240) << plen;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EchGreaseSuite,
    ::testing::Values(GreaseSuiteCase{"default", nullptr, true, 1, 1, 32, 0},
                      GreaseSuiteCase{"p256_sha384_aes256", "p-256,hkdf-sha384,aes-256-gcm", true, 2, 2,
                                      65, 0x04},
                      GreaseSuiteCase{"x25519_chacha", "x25519,hkdf-sha256,chacha20-poly1305", true, 1,
                                      3, 32, 0},
                      GreaseSuiteCase{"not_a_suite", "x25519,nothing", false, 0, 0, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A front end (a connection holding the keys) decrypts the client's outer
// hello; the back end receives the inner hello as a record of its own and
// answers the client, which must find the confirmation in the random.
struct BackendCase {
    const char *name;
    bool backend;
    const char *leaf;
    int result;  // of the handshake
};

class EchBackend : public EchSettings, public ::testing::WithParamInterface<BackendCase> {};

TEST_P(EchBackend, InnerHelloFromAFrontEnd)
{
    const BackendCase &c = GetParam();
    EchStores st;
    ASSERT_TRUE(st.ok());
    EchPair p(c.leaf);
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(SSL_set1_echstore(p.client, st.client), 1);
    p.sc()->ech_backend = c.backend ? 1 : 0;
    // The client's first flight: one record with the outer hello.
    ASSERT_EQ(SSL_connect(p.client), -1);
    ASSERT_EQ(SSL_get_error(p.client, -1), SSL_ERROR_WANT_READ);
    BIO *c2s = SSL_get_wbio(p.client);
    EchHsBytes rec(8192);
    const int got = BIO_read(c2s, rec.data(), static_cast<int>(rec.size()));
    ASSERT_GT(got, 9);
    rec.resize(static_cast<size_t>(got));
    ASSERT_EQ(rec[0], SSL3_RT_HANDSHAKE);
    ASSERT_EQ(size_t((rec[3] << 8) | rec[4]) + 5, rec.size());
    ASSERT_EQ(rec[5], SSL3_MT_CLIENT_HELLO);
    // The front end decrypts it.
    SSL *fe = SSL_new(p.sctx);
    ASSERT_NE(fe, nullptr);
    ASSERT_EQ(SSL_set1_echstore(fe, st.server), 1);
    SSL_CONNECTION *fc = ssl_connection_of(fe);
    PACKET outer, inner;
    ASSERT_TRUE(PACKET_buf_init(&outer, rec.data() + 9, rec.size() - 9));
    PACKET_null_init(&inner);
    ASSERT_EQ(tsrn_ech_early_decrypt(fc, &outer, &inner), 1);
    ASSERT_EQ(fc->exts.ech.success, 1);
    const EchHsBytes innerch(fc->exts.ech.innerch, fc->exts.ech.innerch + fc->exts.ech.innerch_len);
    SSL_free(fe);
    // The inner hello is what the client built.
    ASSERT_NE(p.cc()->exts.ech.innerch, nullptr);
    EXPECT_EQ(innerch, EchHsBytes(p.cc()->exts.ech.innerch,
                                  p.cc()->exts.ech.innerch + p.cc()->exts.ech.innerch_len));
    EchHsBytes fwd = {SSL3_RT_HANDSHAKE, 3, 1, static_cast<unsigned char>(innerch.size() >> 8),
                      static_cast<unsigned char>(innerch.size())};
    fwd.insert(fwd.end(), innerch.begin(), innerch.end());
    ASSERT_EQ(BIO_write(c2s, fwd.data(), static_cast<int>(fwd.size())), static_cast<int>(fwd.size()));
    EXPECT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), c.result)
        << ERR_reason_error_string(ERR_peek_error());
    EXPECT_EQ(p.sc()->exts.ech.backend, c.backend ? 1 : 0);
    EXPECT_EQ(p.cc()->exts.ech.success, c.backend ? 1 : 0);
    EXPECT_STREQ(p.sc()->hostname, "inner.example");
    if (c.result == 1) {
        EXPECT_TRUE(exchange_data(p.client, p.server));
    } else {
        // Without the confirmation the client goes on over its outer hello,
        // which the server never saw: the keys differ.
        EXPECT_EQ(p.cc()->statem.fatal_alert, SSL_AD_BAD_RECORD_MAC);
        EXPECT_EQ(p.sc()->rlayer.fatal_alert, SSL_AD_BAD_RECORD_MAC);
    }
    ERR_clear_error();
}

INSTANTIATE_TEST_SUITE_P(Cases, EchBackend,
                         ::testing::Values(BackendCase{"backend", true, "ech-inner-leaf", 1},
                                           BackendCase{"not_a_backend", false, "ech-inner-leaf", 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// A server that is no back end and holds no keys ignores an inner ECH
// extension; one with keys that receives it outside a decrypted hello
// refuses it.
TEST_F(EchSettings, InnerExtensionOutsideADecryptedHello)
{
    EchStores st;
    ASSERT_TRUE(st.ok());
    for (const bool with_keys : {false, true}) {
        SCOPED_TRACE(with_keys ? "with keys" : "without keys");
        EchPair p("ech-inner-leaf");
        ASSERT_TRUE(p.ready());
        if (with_keys) {
            ASSERT_EQ(SSL_set1_echstore(p.server, st.server), 1);
        }
        const unsigned char one = 1;
        PACKET v;
        ASSERT_TRUE(PACKET_buf_init(&v, &one, 1));
        EXPECT_EQ(tls_parse_ctos_ech(p.sc(), &v, SSL_EXT_CLIENT_HELLO, nullptr, 0), with_keys ? 0 : 1);
        EXPECT_EQ(p.sc()->exts.ech.inner_ext_seen, 0);
        if (with_keys) {
            EXPECT_EQ(p.sc()->statem.fatal_alert, SSL_AD_ILLEGAL_PARAMETER);
        }
        ERR_clear_error();
    }
}

}  // namespace
