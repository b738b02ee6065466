// Crafted ClientKeyExchange messages in whole handshakes: the client's
// message is replaced on its way out. RSA without an oracle (every bad
// block is taken, the client's protected Finished then fails, always with
// the same alert; only a
// length field that disagrees with the body fails first), and DHE values
// and invalid P-256 points refused at the key exchange.
#include <gmp.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "handshake/statem.h"
#include "s12_util.h"
#include "testutil.h"
#include "tessarn/rand.h"

namespace {

using S12Bytes = std::vector<unsigned char>;

S12Bytes s12_unhex(const std::string &h)
{
    S12Bytes out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// The whole ClientKeyExchange the client sends instead of its own.
struct S12Rewrite {
    S12Bytes msg;
    static int hook(SSL *, void *arg, const unsigned char *in, size_t len, const unsigned char **out,
                    size_t *outlen)
    {
        auto *self = static_cast<S12Rewrite *>(arg);
        if (in[0] == SSL3_MT_CLIENT_KEY_EXCHANGE) {
            *out = self->msg.data();
            *outlen = self->msg.size();
        } else {
            *out = in;
            *outlen = len;
        }
        return 1;
    }
    void set_body(const S12Bytes &body)
    {
        msg = {SSL3_MT_CLIENT_KEY_EXCHANGE, (unsigned char)(body.size() >> 16),
               (unsigned char)(body.size() >> 8), (unsigned char)body.size()};
        msg.insert(msg.end(), body.begin(), body.end());
    }
};

struct S12Outcome {
    int alert;
    int reason;
    int state;  // where the server stopped
};

// One handshake of the given suite whose ClientKeyExchange body is body.
S12Outcome s12_crafted(const char *suite, const char *groups, const S12Bytes &body)
{
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    S12Outcome o = {0, 0, 0};
    if (!s12_ctx_pair(TLS1_2_VERSION, "rsa", &sctx, &cctx))
        return o;
    SSL_CTX_set_cipher_list(sctx, suite);
    SSL_CTX_set_cipher_list(cctx, suite);
    if (groups != nullptr) {
        SSL_CTX_set1_groups_list(sctx, groups);
        SSL_CTX_set1_groups_list(cctx, groups);
    }
    SSL *server = nullptr;
    SSL *client = nullptr;
    S12Rewrite rw;
    rw.set_body(body);
    if (create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr)) {
        ssl_connection_of(client)->statem.rewrite_hook = S12Rewrite::hook;
        ssl_connection_of(client)->statem.rewrite_arg = &rw;
        EXPECT_EQ(create_ssl_connection(server, client, SSL_ERROR_NONE), 0);
        o = {s12_fatal_alert(server), s12_fatal_reason(server),
             ssl_connection_of(server)->statem.hand_state};
        SSL_free(server);
        SSL_free(client);
    }
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
    return o;
}

// RSA blocks wrapped by GMP with the public half of the server's key, read
// by GnuTLS from the certtool file.
struct S12Rsa {
    mpz_t n, e;
    size_t k = 0;
    S12Rsa()
    {
        mpz_inits(n, e, nullptr);
        std::ifstream f(s12_cert("rsa-leaf.key"), std::ios::binary);
        const std::string key((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        gnutls_x509_privkey_t pk;
        gnutls_x509_privkey_init(&pk);
        gnutls_datum_t kd = {(unsigned char *)key.data(), (unsigned int)key.size()};
        EXPECT_EQ(gnutls_x509_privkey_import(pk, &kd, GNUTLS_X509_FMT_PEM), 0);
        gnutls_datum_t dn, de;
        EXPECT_EQ(gnutls_x509_privkey_export_rsa_raw(pk, &dn, &de, nullptr, nullptr, nullptr, nullptr), 0);
        mpz_import(n, dn.size, 1, 1, 1, 0, dn.data);
        mpz_import(e, de.size, 1, 1, 1, 0, de.data);
        gnutls_free(dn.data);
        gnutls_free(de.data);
        gnutls_x509_privkey_deinit(pk);
        k = (mpz_sizeinbase(n, 2) + 7) / 8;
    }
    S12Rsa(const S12Rsa &) = delete;
    S12Rsa &operator=(const S12Rsa &) = delete;
    ~S12Rsa() { mpz_clears(n, e, nullptr); }
    // 00 type PS 00 message, PS of non-zero bytes, raised to e mod n.
    S12Bytes wrap(unsigned char type, const S12Bytes &msg) const
    {
        S12Bytes em(k, 0);
        em[1] = type;
        const size_t ps = k - 3 - msg.size();
        for (size_t i = 0; i < ps; i++)
            em[2 + i] = (unsigned char)(0x21 + i % 190);
        std::copy(msg.begin(), msg.end(), em.begin() + 3 + ps);
        mpz_t m;
        mpz_init(m);
        mpz_import(m, em.size(), 1, 1, 1, 0, em.data());
        mpz_powm(m, m, e, n);
        S12Bytes out(k, 0);
        size_t cnt = 0;
        mpz_export(out.data() + k - (mpz_sizeinbase(m, 2) + 7) / 8, &cnt, 1, 1, 1, 0, m);
        mpz_clear(m);
        return out;
    }
};

S12Bytes s12_len2(const S12Bytes &v, size_t len_field)
{
    S12Bytes b = {(unsigned char)(len_field >> 8), (unsigned char)len_field};
    b.insert(b.end(), v.begin(), v.end());
    return b;
}

class S12Crafted : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
};

TEST_F(S12Crafted, RsaKeyExchangeWithoutAnOracle)
{
    const S12Rsa rsa;
    S12Bytes pms(48);
    ASSERT_EQ(RAND_bytes(pms.data(), 48), 1);
    pms[0] = 0x03;
    pms[1] = 0x03;
    S12Bytes wrong_version = pms;
    wrong_version[1] = 0x01;
    const S12Bytes short_pms(pms.begin(), pms.begin() + 47);
    S12Bytes short_ct = rsa.wrap(2, pms);
    short_ct.pop_back();
    const struct {
        const char *name;
        S12Bytes body;
    } bad[] = {
        // Well formed, but not the client's premaster: the Finished differs.
        {"foreign premaster", s12_len2(rsa.wrap(2, pms), rsa.k)},
        {"bad padding type", s12_len2(rsa.wrap(1, pms), rsa.k)},
        {"wrong version bytes", s12_len2(rsa.wrap(2, wrong_version), rsa.k)},
        {"47-byte premaster", s12_len2(rsa.wrap(2, short_pms), rsa.k)},
        {"ciphertext one byte short", s12_len2(short_ct, short_ct.size())},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        // The client's Finished, protected under keys the server does not
        // share, is the first thing to fail.
        const S12Outcome o = s12_crafted("AES128-GCM-SHA256", nullptr, c.body);
        EXPECT_EQ(o.state, TLS_ST_SR_CHANGE);
        EXPECT_EQ(o.alert, SSL_AD_BAD_RECORD_MAC);
        EXPECT_EQ(o.reason, SSL_R_RECORD_LAYER_FAILURE);
    }
    // The length field disagreeing with the body fails at once.
    const S12Bytes good = rsa.wrap(2, pms);
    for (size_t len : {good.size() - 1, good.size() + 1}) {
        const S12Outcome o = s12_crafted("AES128-GCM-SHA256", nullptr, s12_len2(good, len));
        EXPECT_EQ(o.state, TLS_ST_SR_KEY_EXCH);
        EXPECT_EQ(o.alert, SSL_AD_DECODE_ERROR);
        EXPECT_EQ(o.reason, SSL_R_LENGTH_MISMATCH);
    }
}

TEST_F(S12Crafted, DheValuesOutsideTheGroup)
{
    ASSERT_EQ(gnutls_ffdhe_2048_group_prime.size, 256U);
    const S12Bytes p(gnutls_ffdhe_2048_group_prime.data, gnutls_ffdhe_2048_group_prime.data + 256);
    S12Bytes pm1(p);
    pm1[255] -= 1;  // p is odd
    const S12Bytes zero(256, 0);
    S12Bytes one(256, 0);
    one[255] = 1;
    for (const S12Bytes *v : std::vector<const S12Bytes *>{&zero, &one, &pm1, &p}) {
        const S12Outcome o = s12_crafted("DHE-RSA-AES128-GCM-SHA256", "ffdhe2048", s12_len2(*v, 256));
        EXPECT_EQ(o.state, TLS_ST_SR_KEY_EXCH);
        EXPECT_EQ(o.alert, SSL_AD_ILLEGAL_PARAMETER);
        EXPECT_EQ(o.reason, SSL_R_BAD_KEY_SHARE);
    }
}

TEST_F(S12Crafted, WycheproofInvalidP256Points)
{
    std::ifstream f(S12_VECTORS_DIR "/wycheproof/ecdh_secp256r1_ecpoint_test.json");
    ASSERT_TRUE(f.good());
    const nlohmann::json j = nlohmann::json::parse(f);
    size_t invalid = 0;
    for (const auto &g : j["testGroups"]) {
        for (const auto &t : g["tests"]) {
            if (t["result"] != "invalid")
                continue;
            invalid++;
            SCOPED_TRACE(t["tcId"].get<int>());
            const S12Bytes point = s12_unhex(t["public"].get<std::string>());
            S12Bytes body = {(unsigned char)point.size()};
            body.insert(body.end(), point.begin(), point.end());
            const S12Outcome o = s12_crafted("ECDHE-RSA-AES128-GCM-SHA256", "P-256", body);
            EXPECT_EQ(o.state, TLS_ST_SR_KEY_EXCH);
            EXPECT_EQ(o.alert, point.empty() ? SSL_AD_DECODE_ERROR : SSL_AD_ILLEGAL_PARAMETER);
            EXPECT_EQ(o.reason, point.empty() ? SSL_R_LENGTH_MISMATCH : SSL_R_BAD_KEY_SHARE);
        }
    }
    EXPECT_GT(invalid, 0U);
}

}  // namespace
