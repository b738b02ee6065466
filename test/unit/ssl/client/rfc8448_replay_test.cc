// The client against the server flights of RFC 8448. A test hook fixes
// the client random and X25519 key share and puts the RFC's ClientHello
// into the transcript (our extension set differs from the RFC's client);
// the client must accept the RFC's server records and write the RFC's
// records byte for byte.
#include <fstream>
#include <nlohmann/json.hpp>

#include "alloc_hooks.h"
#include "clnt_fixtures.h"
#include "pkey_from_params.h"
#include "session/ssl_sess_local.h"
#include "tessarn/bio.h"
#include "tessarn/params.h"

namespace {

using clnt_test::Bytes;
using clnt_test::unhex;

struct TraceStep {
    std::string who, step;
    std::map<std::string, Bytes> values;
};

std::vector<TraceStep> load_trace(const std::string &file)
{
    std::vector<TraceStep> out;
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/rfc8448/") + file);
    EXPECT_TRUE(f.good()) << file;
    if (!f.good())
        return out;
    const nlohmann::json doc = nlohmann::json::parse(f);
    for (const auto &st : doc["steps"]) {
        TraceStep t{st["who"].get<std::string>(), st["step"].get<std::string>(), {}};
        for (const auto &v : st["values"])
            if (v.contains("hex"))
                t.values[v["label"].get<std::string>()] = unhex(v["hex"].get<std::string>());
        out.push_back(t);
    }
    return out;
}

// The nth value of that label among the steps of one side.
Bytes nth_value(const std::vector<TraceStep> &t, const std::string &who, const std::string &step,
                const std::string &label, int n = 0)
{
    for (const TraceStep &s : t)
        if (s.who == who && s.step.rfind(step, 0) == 0 && s.values.count(label) != 0 && n-- == 0)
            return s.values.at(label);
    ADD_FAILURE() << "no " << who << " " << step << " " << label;
    return {};
}

EVP_PKEY *x25519_from_private(const Bytes &priv)
{
    Bytes copy = priv;
    TSRN_PARAM params[] = {TSRN_PARAM_construct_octet_string("priv", copy.data(), copy.size()),
                           TSRN_PARAM_construct_end()};
    return tsrn_test::pkey_from_params("X25519", params);
}

// A P-256 key pair from the RFC's private scalar and public point.
EVP_PKEY *p256_from(const Bytes &priv, const Bytes &pub)
{
    Bytes le(priv.rbegin(), priv.rend());  // big numbers in parameters are native-endian
    Bytes point = pub;
    char group[] = "P-256";
    TSRN_PARAM params[] = {TSRN_PARAM_construct_utf8_string("group", group, 0),
                           TSRN_PARAM_construct_BN("priv", le.data(), le.size()),
                           TSRN_PARAM_construct_octet_string("pub", point.data(), point.size()),
                           TSRN_PARAM_construct_end()};
    return tsrn_test::pkey_from_params("EC", params);
}

// Rewrites each outgoing ClientHello to the RFC's and installs the RFC's
// client random and key share in place of ours.
struct HelloHook {
    std::vector<Bytes> hellos;  // in sending order
    size_t next = 0;
    Bytes random, x25519_priv, p256_priv, p256_pub;
    SSL_CONNECTION *sc = nullptr;

    static int rewrite(SSL *, void *arg, const unsigned char *msg, size_t len,
                       const unsigned char **out, size_t *outlen)
    {
        auto *h = static_cast<HelloHook *>(arg);
        *out = msg;
        *outlen = len;
        if (len < 1 || msg[0] != SSL3_MT_CLIENT_HELLO || h->next >= h->hellos.size())
            return 1;
        const Bytes &m = h->hellos[h->next++];
        *out = m.data();
        *outlen = m.size();
        memcpy(h->sc->s3.hs.client_random, h->random.data(), 32);
        tsrn_client_state &c = h->sc->clnt;
        EVP_PKEY *k = nullptr;
        if (c.ks_num > 0 && c.ks_group[0] == 0x001D && !h->x25519_priv.empty())
            k = x25519_from_private(h->x25519_priv);
        else if (c.ks_num > 0 && c.ks_group[0] == 0x0017 && !h->p256_priv.empty())
            k = p256_from(h->p256_priv, h->p256_pub);
        else
            return 1;
        if (k == nullptr)
            return 0;
        EVP_PKEY_free(c.ks_pkey[0]);
        c.ks_pkey[0] = c.tmp_pkey = k;
        return 1;
    }
};

// The RFC's client offered record_size_limit (RFC 8449), which the server
// answers: the client offers it too, as a custom extension.
int rsl_add(SSL *, unsigned int, unsigned int, const unsigned char **out, size_t *outlen, X509 *,
            size_t, int *, void *)
{
    static const unsigned char limit[2] = {0x40, 0x01};
    *out = limit;
    *outlen = sizeof(limit);
    return 1;
}
int rsl_parse(SSL *, unsigned int, unsigned int, const unsigned char *, size_t, X509 *, size_t,
              int *, void *)
{
    return 1;
}

// A client over memory BIOs with the server's records queued.
struct Replay {
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL *ssl = nullptr;
    SSL_CONNECTION *sc = nullptr;
    BIO *in = BIO_new(BIO_s_mem());
    BIO *out = BIO_new(BIO_s_mem());
    HelloHook hook;

    Replay()
    {
        EXPECT_EQ(SSL_CTX_add_custom_ext(ctx, 28,
                                         SSL_EXT_CLIENT_HELLO | SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS,
                                         rsl_add, nullptr, nullptr, rsl_parse, nullptr),
                  1);
        ssl = SSL_new(ctx);
        sc = reinterpret_cast<SSL_CONNECTION *>(ssl);
        EXPECT_EQ(SSL_set_tlsext_host_name(ssl, "server"), 1);
        SSL_set_bio(ssl, in, out);
        SSL_clear_options(ssl, SSL_OP_ENABLE_MIDDLEBOX_COMPAT);
        // The RFC's server certificate does not verify against any store:
        // verification is off here, its result stays queryable.
        SSL_set_verify(ssl, SSL_VERIFY_NONE, nullptr);
        hook.sc = sc;
        sc->statem.rewrite_hook = HelloHook::rewrite;
        sc->statem.rewrite_arg = &hook;
    }
    ~Replay()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    void feed(const Bytes &b) { ASSERT_EQ(BIO_write(in, b.data(), (int)b.size()), (int)b.size()); }
    Bytes written()
    {
        Bytes b(65536);
        const int n = BIO_read(out, b.data(), (int)b.size());
        b.resize(n > 0 ? (size_t)n : 0);
        return b;
    }
};

TEST(ClientRfc8448, SimpleOneRttHandshake)
{
    const auto t = load_trace("rfc8448-s3-simple-1-rtt-handshake.json");
    Replay r;
    ASSERT_EQ(SSL_set1_groups_list(r.ssl, "X25519"), 1);
    const Bytes ch = nth_value(t, "client", "construct a ClientHello", "ClientHello");
    r.hook.hellos = {ch};
    r.hook.random.assign(ch.begin() + 6, ch.begin() + 38);
    r.hook.x25519_priv = nth_value(t, "client", "create an ephemeral x25519", "private key");
    r.feed(nth_value(t, "server", "send handshake record", "complete record", 0));
    r.feed(nth_value(t, "server", "send handshake record", "complete record", 1));
    const int rc = SSL_connect(r.ssl);
    EXPECT_EQ(rc, 1) << clnt_test::first_reason() << " alert " << r.sc->statem.fatal_alert
                     << " state " << r.sc->statem.hand_state;
    Bytes want = nth_value(t, "client", "send handshake record", "complete record", 0);
    const Bytes fin = nth_value(t, "client", "send handshake record", "complete record", 1);
    want.insert(want.end(), fin.begin(), fin.end());
    EXPECT_EQ(r.written(), want);
    // The ticket, then application data both ways.
    r.feed(nth_value(t, "server", "send handshake record", "complete record", 2));
    const Bytes app = nth_value(t, "client", "send application_data record", "payload");
    ASSERT_EQ(SSL_write(r.ssl, app.data(), (int)app.size()), (int)app.size());
    EXPECT_EQ(r.written(), nth_value(t, "client", "send application_data record", "complete record"));
    r.feed(nth_value(t, "server", "send application_data record", "complete record"));
    Bytes got(256);
    const int n = SSL_read(r.ssl, got.data(), (int)got.size());
    ASSERT_GT(n, 0);
    got.resize((size_t)n);
    EXPECT_EQ(got, nth_value(t, "server", "send application_data record", "payload"));
    const SSL_SESSION *sess = r.sc->session;
    ASSERT_NE(sess, nullptr);
    const Bytes nst = nth_value(t, "server", "construct a NewSessionTicket", "NewSessionTicket");
    ASSERT_GT(nst.size(), 20u);
    // The ticket body follows type, length, lifetime, age-add and the
    // one-byte nonce of length 2 (RFC 8448 section 3).
    const Bytes ticket(nst.begin() + 17, nst.begin() + 17 + ((nst[15] << 8) | nst[16]));
    EXPECT_EQ(Bytes(sess->tick, sess->tick + sess->ticklen), ticket);
    EXPECT_EQ(sess->tick_lifetime_hint, 30u);
    EXPECT_EQ(Bytes(sess->master_key, sess->master_key + sess->master_key_length),
              nth_value(t, "server", "generate resumption secret", "expanded"));
    // The failed chain left its result behind.
    EXPECT_NE(r.sc->verify_result, X509_V_OK);
    ASSERT_NE(r.sc->session, nullptr);
    EXPECT_NE(r.sc->session->peer, nullptr);
    EXPECT_EQ(r.sc->session->verify_result, r.sc->verify_result);
}

// Section 5: the server asks for P-256 with a cookie; the client's second
// hello, then its Finished, are the RFC's.
TEST(ClientRfc8448, HelloRetryRequest)
{
    const auto t = load_trace("rfc8448-s5-helloretryrequest.json");
    Replay r;
    ASSERT_EQ(SSL_set1_groups_list(r.ssl, "X25519:P-256"), 1);
    const Bytes ch1 = nth_value(t, "client", "construct a ClientHello", "ClientHello", 0);
    r.hook.hellos = {ch1, nth_value(t, "client", "construct a ClientHello", "ClientHello", 1)};
    r.hook.random.assign(ch1.begin() + 6, ch1.begin() + 38);
    r.hook.x25519_priv = nth_value(t, "client", "create an ephemeral x25519", "private key");
    r.hook.p256_priv = nth_value(t, "client", "create an ephemeral P-256", "private key");
    r.hook.p256_pub = nth_value(t, "client", "create an ephemeral P-256", "public key");
    for (int i = 0; i < 3; i++)
        r.feed(nth_value(t, "server", "send handshake record", "complete record", i));
    const int rc = SSL_connect(r.ssl);
    EXPECT_EQ(rc, 1) << clnt_test::first_reason() << " alert " << r.sc->statem.fatal_alert
                     << " state " << r.sc->statem.hand_state;
    Bytes want;
    for (int i = 0; i < 3; i++) {
        const Bytes rec = nth_value(t, "client", "send handshake record", "complete record", i);
        want.insert(want.end(), rec.begin(), rec.end());
    }
    EXPECT_EQ(r.written(), want);
    EXPECT_EQ(r.sc->group_id, 0x0017);
}

// Section 4: the session of section 3's ticket resumed with early data.
// The client's ClientHello (with its binder), its early application data,
// EndOfEarlyData and Finished are the RFC's records.
TEST(ClientRfc8448, ResumedWithEarlyData)
{
    SSL_SESSION *sess = nullptr;
    {
        const auto t3 = load_trace("rfc8448-s3-simple-1-rtt-handshake.json");
        Replay r;
        ASSERT_EQ(SSL_set1_groups_list(r.ssl, "X25519"), 1);
        const Bytes ch = nth_value(t3, "client", "construct a ClientHello", "ClientHello");
        r.hook.hellos = {ch};
        r.hook.random.assign(ch.begin() + 6, ch.begin() + 38);
        r.hook.x25519_priv = nth_value(t3, "client", "create an ephemeral x25519", "private key");
        for (int i = 0; i < 3; i++)
            r.feed(nth_value(t3, "server", "send handshake record", "complete record", i));
        ASSERT_EQ(SSL_connect(r.ssl), 1);
        Bytes b(16);
        EXPECT_LE(SSL_read(r.ssl, b.data(), (int)b.size()), 0);  // takes the ticket
        ERR_clear_error();
        sess = SSL_get1_session(r.ssl);
        ASSERT_NE(sess, nullptr);
        ASSERT_NE(sess->ticklen, 0u);
        EXPECT_EQ(SSL_SESSION_get_max_early_data(sess), 1024u);
        // A connection left without its close_notify would spoil the session.
        EXPECT_GE(SSL_shutdown(r.ssl), 0);
    }
    const auto t = load_trace("rfc8448-s4-resumed-0-rtt-handshake.json");
    Replay r;
    ASSERT_EQ(SSL_set1_groups_list(r.ssl, "X25519"), 1);
    ASSERT_EQ(SSL_set_session(r.ssl, sess), 1);
    SSL_SESSION_free(sess);
    // The trace's ClientHello value stops before the binders; the record
    // carries the whole message.
    const Bytes ch = nth_value(t, "client", "send handshake record", "payload", 0);
    r.hook.hellos = {ch};
    r.hook.random.assign(ch.begin() + 6, ch.begin() + 38);
    r.hook.x25519_priv = nth_value(t, "client", "create an ephemeral x25519", "private key");
    const Bytes early = nth_value(t, "client", "send application_data record", "payload", 0);
    size_t written = 0;
    ASSERT_EQ(SSL_write_early_data(r.ssl, early.data(), early.size(), &written), 1)
        << clnt_test::first_reason() << " error " << SSL_get_error(r.ssl, 0) << " alert "
        << r.sc->statem.fatal_alert << " state " << r.sc->statem.hand_state;
    EXPECT_EQ(written, early.size());
    Bytes want = nth_value(t, "client", "send handshake record", "complete record", 0);
    const Bytes early_rec = nth_value(t, "client", "send application_data record", "complete record", 0);
    want.insert(want.end(), early_rec.begin(), early_rec.end());
    EXPECT_EQ(r.written(), want);
    for (int i = 0; i < 2; i++)
        r.feed(nth_value(t, "server", "send handshake record", "complete record", i));
    const int rc = SSL_connect(r.ssl);
    ASSERT_EQ(rc, 1) << clnt_test::first_reason() << " alert " << r.sc->statem.fatal_alert
                     << " state " << r.sc->statem.hand_state;
    EXPECT_EQ(r.sc->hit, 1);
    EXPECT_EQ(SSL_get_early_data_status(r.ssl), SSL_EARLY_DATA_ACCEPTED);
    want = nth_value(t, "client", "send handshake record", "complete record", 1);
    const Bytes fin = nth_value(t, "client", "send handshake record", "complete record", 2);
    want.insert(want.end(), fin.begin(), fin.end());
    EXPECT_EQ(r.written(), want);
    // Application data both ways under the new keys.
    const Bytes app = nth_value(t, "client", "send application_data record", "payload", 1);
    ASSERT_EQ(SSL_write(r.ssl, app.data(), (int)app.size()), (int)app.size());
    EXPECT_EQ(r.written(),
              nth_value(t, "client", "send application_data record", "complete record", 1));
    r.feed(nth_value(t, "server", "send application_data record", "complete record"));
    Bytes got(256);
    const int n = SSL_read(r.ssl, got.data(), (int)got.size());
    ASSERT_GT(n, 0);
    got.resize((size_t)n);
    EXPECT_EQ(got, nth_value(t, "server", "send application_data record", "payload"));
}

// The key-share private keys, the shared secret and the session's
// resumption secret are wiped on release: after a completed handshake,
// after one that fails once the keys exist (a damaged server flight, a
// ServerHello naming a share the client did not send), and for the share a
// HelloRetryRequest makes useless.
TEST(ClientKeyWipe, SecretsGoneOnEveryPath)
{
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    // The watch itself: a secret left in a freed block is found.
    tsrn_test::alloc_track(true);
    const Bytes probe(32, 0x5A);
    tsrn_test::alloc_watch(probe);
    TSRN_free(TSRN_memdup(probe.data(), probe.size()));
    tsrn_test::alloc_track(false);
    EXPECT_EQ(tsrn_test::alloc_watch_take().size(), 1u);

    const auto t = load_trace("rfc8448-s3-simple-1-rtt-handshake.json");
    const Bytes ch = nth_value(t, "client", "construct a ClientHello", "ClientHello");
    const Bytes priv = nth_value(t, "client", "create an ephemeral x25519", "private key");
    const Bytes shared = nth_value(t, "server", "extract secret \"handshake\"", "IKM");
    const Bytes resumption = nth_value(t, "server", "generate resumption secret", "expanded");
    const Bytes rec0 = nth_value(t, "server", "send handshake record", "complete record", 0);
    const Bytes rec1 = nth_value(t, "server", "send handshake record", "complete record", 1);
    const Bytes rec2 = nth_value(t, "server", "send handshake record", "complete record", 2);
    // A ServerHello whose share names P-256 (0x0017) instead of X25519.
    Bytes other_group = rec0;
    for (size_t i = 0; i + 4 < other_group.size(); i++)
        if (other_group[i] == 0x00 && other_group[i + 1] == 0x33 && other_group[i + 4] == 0x00
            && other_group[i + 5] == 0x1D) {
            other_group[i + 5] = 0x17;
            break;
        }
    ASSERT_NE(other_group, rec0);
    Bytes damaged = rec1;
    damaged[damaged.size() / 2] ^= 0x01;
    struct Row {
        const char *name;
        std::vector<const Bytes *> records;
        int rc;
    } rows[] = {
        {"completed, with a ticket", {&rec0, &rec1, &rec2}, 1},
        {"damaged encrypted flight", {&rec0, &damaged}, -1},
        {"share of another group", {&other_group, &rec1}, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        clnt_test::expect_secrets_wiped({priv, shared, resumption}, [&] {
            Replay rp;
            ASSERT_EQ(SSL_set1_groups_list(rp.ssl, "X25519:P-256"), 1);
            rp.hook.hellos = {ch};
            rp.hook.random.assign(ch.begin() + 6, ch.begin() + 38);
            rp.hook.x25519_priv = priv;
            for (const Bytes *rec : r.records)
                rp.feed(*rec);
            EXPECT_EQ(SSL_connect(rp.ssl), r.rc);
            if (r.rc == 1) {
                Bytes b(16);
                EXPECT_LE(SSL_read(rp.ssl, b.data(), (int)b.size()), 0);  // takes the ticket
                EXPECT_NE(rp.sc->session->ticklen, 0u);
            }
            ERR_clear_error();
        });
    }

    // After the HelloRetryRequest of section 5 the X25519 share is gone.
    const auto t5 = load_trace("rfc8448-s5-helloretryrequest.json");
    const Bytes x_priv5 = nth_value(t5, "client", "create an ephemeral x25519", "private key");
    const Bytes p_priv5 = nth_value(t5, "client", "create an ephemeral P-256", "private key");
    clnt_test::expect_secrets_wiped({x_priv5, p_priv5}, [&] {
        Replay rp;
        ASSERT_EQ(SSL_set1_groups_list(rp.ssl, "X25519:P-256"), 1);
        const Bytes ch1 = nth_value(t5, "client", "construct a ClientHello", "ClientHello", 0);
        rp.hook.hellos = {ch1, nth_value(t5, "client", "construct a ClientHello", "ClientHello", 1)};
        rp.hook.random.assign(ch1.begin() + 6, ch1.begin() + 38);
        rp.hook.x25519_priv = x_priv5;
        rp.hook.p256_priv = p_priv5;
        rp.hook.p256_pub = nth_value(t5, "client", "create an ephemeral P-256", "public key");
        for (int i = 0; i < 3; i++)
            rp.feed(nth_value(t5, "server", "send handshake record", "complete record", i));
        EXPECT_EQ(SSL_connect(rp.ssl), 1);
    });
}

}  // namespace
