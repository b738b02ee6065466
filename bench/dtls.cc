// DTLS handshakes per second and record throughput beside GnuTLS in the
// same run, client and server in this process.
//   ours: a client and a server context, one connection pair per handshake
//     over a datagram pair (BIO_new_bio_dgram_pair), SSL_connect and
//     SSL_accept in turns until both have finished;
//   GnuTLS: a client and a server session (GNUTLS_DATAGRAM, non-blocking)
//     per handshake over push/pull memory queues of whole datagrams, with a
//     pull-timeout function that reports whether a datagram waits.
// Choices on both sides: DTLS 1.2, ECDHE-ECDSA with AES-128-GCM, the P-256
// group, the P-256 leaf and intermediate of test/certs checked by the client
// against the test root, no cookie exchange, no tickets, a 1500-byte MTU
// (so that a 1400-byte payload is one record in one datagram). The record
// rows send one payload of 1 KiB or 1400 bytes from the client and read it
// at the server per iteration. The DTLS 1.3 rows (TLS_AES_128_GCM_SHA256,
// same key and group) have no peer to compare with.
// Run pinned to one core, e.g. taskset -c 12 ./bench/dtls
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>

#include "ssl_local.h"
#include "tessarn/bio.h"
#include "tessarn/pem.h"
#include "tessarn/ssl.h"
#include "tessarn/ssl_listener.h"
#include "tessarn/x509_vfy.h"

#ifdef HAVE_BENCH_GNUTLS
#include <gnutls/dtls.h>
#include <gnutls/gnutls.h>
#endif

namespace {

constexpr long kMtu = 1500;

std::string cert_path(const std::string &name)
{
    return std::string(TESSARN_BENCH_CERTS_DIR "/") + name;
}

const std::string &payload()
{
    static const std::string p = [] {
        std::string s(1400, '\0');
        for (size_t i = 0; i < s.size(); i++)
            s[i] = (char)(i * 131 + 7);
        return s;
    }();
    return p;
}

// ---- Ours ----

// The application's cookie of the cookie-exchange rows (a fixed value: the
// rows count the exchange, not the cookie's MAC).
int bench_cookie_gen(SSL *, unsigned char *cookie, unsigned int *len)
{
    memset(cookie, 0x6B, 32);
    *len = 32;
    return 1;
}
int bench_cookie_verify(SSL *, const unsigned char *cookie, unsigned int len)
{
    return len == 32 && cookie[0] == 0x6B && cookie[31] == 0x6B;
}

struct OurDtls {
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    std::string error;

    explicit OurDtls(int version)
    {
        sctx = SSL_CTX_new(DTLS_server_method());
        cctx = SSL_CTX_new(DTLS_client_method());
        BIO *ib = BIO_new_file(cert_path("int-ca.pem").c_str(), "r");
        X509 *inter = ib != nullptr ? PEM_read_bio_X509(ib, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(ib);
        bool ok = sctx != nullptr && cctx != nullptr && inter != nullptr;
        for (SSL_CTX *c : {sctx, cctx}) {
            ok = ok && SSL_CTX_set_min_proto_version(c, version) == 1
                 && SSL_CTX_set_max_proto_version(c, version) == 1
                 && SSL_CTX_set_cipher_list(c, "ECDHE-ECDSA-AES128-GCM-SHA256") == 1
                 && SSL_CTX_set_ciphersuites(c, "TLS_AES_128_GCM_SHA256") == 1
                 && SSL_CTX_set1_groups_list(c, "P-256") > 0
                 && SSL_CTX_set1_sigalgs_list(c, "ecdsa_secp256r1_sha256") > 0;
            if (c != nullptr) {
                SSL_CTX_set_options(c, SSL_OP_NO_TICKET | SSL_OP_NO_QUERY_MTU);
                SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_OFF);
            }
        }
        ok = ok
             && SSL_CTX_use_certificate_file(sctx, cert_path("p256-leaf.pem").c_str(), SSL_FILETYPE_PEM) == 1
             && SSL_CTX_use_PrivateKey_file(sctx, cert_path("p256-leaf.key").c_str(), SSL_FILETYPE_PEM) == 1
             && SSL_CTX_add0_chain_cert(sctx, inter) == 1
             && X509_STORE_load_file(cctx->cert_store, cert_path("root-ca.pem").c_str()) == 1;
        if (!ok) {
            error = "context set-up failed";
            return;
        }
        SSL_CTX_set_verify(cctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_num_tickets(sctx, 0);
    }
    ~OurDtls()
    {
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }

    struct Pair {
        SSL *client = nullptr;
        SSL *server = nullptr;
        ~Pair()
        {
            SSL_free(client);
            SSL_free(server);
        }
    };

    // A connected pair; false when the handshake does not end. With
    // `listen` the server starts with DTLSv1_listen (the cookie exchange).
    bool connect(Pair &p, bool listen = false)
    {
        BIO *cb = nullptr, *sb = nullptr;
        if (BIO_new_bio_dgram_pair(&cb, 0, &sb, 0) != 1)
            return false;
        p.client = SSL_new(cctx);
        p.server = SSL_new(sctx);
        SSL_set_bio(p.client, cb, cb);
        SSL_set_bio(p.server, sb, sb);
        SSL_set_mtu(p.client, kMtu);
        SSL_set_mtu(p.server, kMtu);
        int rc = -1, rs = -1;
        bool listening = listen;
        if (listen) {
            SSL_CTX_set_cookie_generate_cb(sctx, bench_cookie_gen);
            SSL_CTX_set_cookie_verify_cb(sctx, bench_cookie_verify);
        }
        for (int i = 0; i < 16 && (rc != 1 || rs != 1); i++) {
            if (rc != 1)
                rc = SSL_connect(p.client);
            if (listening) {
                const int r = DTLSv1_listen(p.server, nullptr);
                if (r < 0)
                    return false;
                listening = r == 0;
                if (listening)
                    continue;
            }
            if (rs != 1)
                rs = SSL_accept(p.server);
            if ((rc != 1 && SSL_get_error(p.client, rc) != SSL_ERROR_WANT_READ)
                || (rs != 1 && SSL_get_error(p.server, rs) != SSL_ERROR_WANT_READ))
                return false;
        }
        // DTLS 1.3: the client reads the server's ACK of its Finished.
        char b[1];
        SSL_read(p.client, b, 0);
        return rc == 1 && rs == 1;
    }
};

void BM_OursHandshake(benchmark::State &st, int version, bool listen = false)
{
    OurDtls ctx(version);
    if (!ctx.error.empty()) {
        st.SkipWithError(ctx.error.c_str());
        return;
    }
    for (auto _ : st) {
        OurDtls::Pair p;
        if (!ctx.connect(p, listen)) {
            st.SkipWithError("handshake failed");
            return;
        }
    }
    st.counters["handshakes/s"] = benchmark::Counter((double)st.iterations(), benchmark::Counter::kIsRate);
}

void BM_OursRecord(benchmark::State &st, int version)
{
    const int n = (int)st.range(0);
    OurDtls ctx(version);
    OurDtls::Pair p;
    if (!ctx.error.empty() || !ctx.connect(p)) {
        st.SkipWithError("set-up failed");
        return;
    }
    char buf[2048];
    for (auto _ : st) {
        if (SSL_write(p.client, payload().data(), n) != n || SSL_read(p.server, buf, sizeof(buf)) != n) {
            st.SkipWithError("record failed");
            return;
        }
    }
    st.SetBytesProcessed((int64_t)st.iterations() * n);
}

#ifdef HAVE_BENCH_GNUTLS
// ---- GnuTLS ----

struct GnuQueue {
    std::deque<std::string> dgs;
};

struct GnuEnd {
    gnutls_session_t s = nullptr;
    GnuQueue *in = nullptr;
    GnuQueue *out = nullptr;
};

ssize_t gnu_push(gnutls_transport_ptr_t t, const void *data, size_t len)
{
    auto *e = static_cast<GnuEnd *>(t);
    e->out->dgs.emplace_back(static_cast<const char *>(data), len);
    return (ssize_t)len;
}

ssize_t gnu_pull(gnutls_transport_ptr_t t, void *data, size_t len)
{
    auto *e = static_cast<GnuEnd *>(t);
    if (e->in->dgs.empty()) {
        gnutls_transport_set_errno(e->s, EAGAIN);
        return -1;
    }
    std::string d = std::move(e->in->dgs.front());
    e->in->dgs.pop_front();
    const size_t n = d.size() < len ? d.size() : len;
    memcpy(data, d.data(), n);
    return (ssize_t)n;
}

// Whether a datagram waits; the pair never waits for time to pass.
int gnu_pull_timeout(gnutls_transport_ptr_t t, unsigned int)
{
    return static_cast<GnuEnd *>(t)->in->dgs.empty() ? 0 : 1;
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

struct GnuDtls {
    gnutls_certificate_credentials_t scred = nullptr, ccred = nullptr;
    gnutls_priority_t prio = nullptr;
    gnutls_datum_t cookie_key = {nullptr, 0};
    std::string error;

    GnuDtls()
    {
        if (gnutls_key_generate(&cookie_key, GNUTLS_COOKIE_KEY_SIZE) < 0)
            error = "GnuTLS cookie key";
        const std::string chain = read_file(cert_path("p256-leaf.pem")) + read_file(cert_path("int-ca.pem"));
        const std::string keypem = read_file(cert_path("p256-leaf.key"));
        const gnutls_datum_t cd = {(unsigned char *)chain.data(), (unsigned)chain.size()};
        const gnutls_datum_t kd = {(unsigned char *)keypem.data(), (unsigned)keypem.size()};
        const char *err = nullptr;
        if (gnutls_certificate_allocate_credentials(&scred) < 0
            || gnutls_certificate_allocate_credentials(&ccred) < 0
            || gnutls_certificate_set_x509_key_mem2(scred, &cd, &kd, GNUTLS_X509_FMT_PEM, nullptr, 0) < 0
            || gnutls_certificate_set_x509_trust_file(ccred, cert_path("root-ca.pem").c_str(),
                                                      GNUTLS_X509_FMT_PEM)
                   != 1
            || gnutls_priority_init(&prio,
                                    "NONE:+VERS-DTLS1.2:+ECDHE-ECDSA:+AES-128-GCM:+AEAD:"
                                    "+SIGN-ECDSA-SECP256R1-SHA256:+SIGN-ECDSA-SHA256:"
                                    "+GROUP-SECP256R1:+CTYPE-X509:+COMP-NULL",
                                    &err)
                   < 0)
            error = "GnuTLS set-up failed";
    }
    ~GnuDtls()
    {
        gnutls_free(cookie_key.data);
        if (prio != nullptr)
            gnutls_priority_deinit(prio);
        if (scred != nullptr)
            gnutls_certificate_free_credentials(scred);
        if (ccred != nullptr)
            gnutls_certificate_free_credentials(ccred);
    }

    struct Pair;
    bool cookie_exchange(Pair &p, gnutls_dtls_prestate_st *prestate);

    struct Pair {
        GnuQueue c2s, s2c;
        GnuEnd client, server;
        ~Pair()
        {
            if (client.s != nullptr)
                gnutls_deinit(client.s);
            if (server.s != nullptr)
                gnutls_deinit(server.s);
        }
    };

    // With `cookie` the server answers the first ClientHello statelessly
    // (gnutls_dtls_cookie_send) and its session starts from the second,
    // whose cookie gnutls_dtls_cookie_verify accepted.
    bool connect(Pair &p, bool cookie = false)
    {
        gnutls_init(&p.client.s, GNUTLS_CLIENT | GNUTLS_DATAGRAM | GNUTLS_NONBLOCK | GNUTLS_NO_TICKETS);
        gnutls_init(&p.server.s, GNUTLS_SERVER | GNUTLS_DATAGRAM | GNUTLS_NONBLOCK | GNUTLS_NO_TICKETS);
        p.client.in = &p.s2c;
        p.client.out = &p.c2s;
        p.server.in = &p.c2s;
        p.server.out = &p.s2c;
        for (GnuEnd *e : {&p.client, &p.server}) {
            gnutls_priority_set(e->s, prio);
            gnutls_transport_set_ptr(e->s, e);
            gnutls_transport_set_push_function(e->s, gnu_push);
            gnutls_transport_set_pull_function(e->s, gnu_pull);
            gnutls_transport_set_pull_timeout_function(e->s, gnu_pull_timeout);
            gnutls_dtls_set_mtu(e->s, kMtu);
        }
        gnutls_credentials_set(p.client.s, GNUTLS_CRD_CERTIFICATE, ccred);
        gnutls_credentials_set(p.server.s, GNUTLS_CRD_CERTIFICATE, scred);
        gnutls_session_set_verify_cert(p.client.s, nullptr, 0);
        if (cookie) {
            gnutls_dtls_prestate_st prestate;
            memset(&prestate, 0, sizeof(prestate));
            if (!cookie_exchange(p, &prestate))
                return false;
            gnutls_dtls_prestate_set(p.server.s, &prestate);
        }
        int rc = GNUTLS_E_AGAIN, rs = GNUTLS_E_AGAIN;
        for (int i = 0; i < 16 && (rc != 0 || rs != 0); i++) {
            if (rc != 0)
                rc = gnutls_handshake(p.client.s);
            if (rs != 0)
                rs = gnutls_handshake(p.server.s);
            if ((rc < 0 && gnutls_error_is_fatal(rc)) || (rs < 0 && gnutls_error_is_fatal(rs)))
                return false;
        }
        return rc == 0 && rs == 0;
    }
};

// The client's hellos until one brings a cookie the server made: each one
// without is answered by a HelloVerifyRequest; the good one stays queued
// for the server's session.
bool GnuDtls::cookie_exchange(Pair &p, gnutls_dtls_prestate_st *prestate)
{
    static const char kClientAddr[] = "client 1";
    for (int i = 0; i < 4; i++) {
        const int rc = gnutls_handshake(p.client.s);
        if (rc < 0 && gnutls_error_is_fatal(rc))
            return false;
        if (p.c2s.dgs.empty())
            return false;
        std::string &d = p.c2s.dgs.front();
        if (gnutls_dtls_cookie_verify(&cookie_key, (void *)kClientAddr, sizeof(kClientAddr), d.data(),
                                      d.size(), prestate)
            == 0)
            return true;
        p.c2s.dgs.pop_front();
        if (gnutls_dtls_cookie_send(&cookie_key, (void *)kClientAddr, sizeof(kClientAddr), prestate,
                                    &p.server, gnu_push)
            < 0)
            return false;
    }
    return false;
}

void BM_GnutlsHandshake(benchmark::State &st, bool cookie = false)
{
    GnuDtls ctx;
    if (!ctx.error.empty()) {
        st.SkipWithError(ctx.error.c_str());
        return;
    }
    for (auto _ : st) {
        GnuDtls::Pair p;
        if (!ctx.connect(p, cookie)) {
            st.SkipWithError("handshake failed");
            return;
        }
    }
    st.counters["handshakes/s"] = benchmark::Counter((double)st.iterations(), benchmark::Counter::kIsRate);
}

void BM_GnutlsRecord(benchmark::State &st)
{
    const int n = (int)st.range(0);
    GnuDtls ctx;
    GnuDtls::Pair p;
    if (!ctx.error.empty() || !ctx.connect(p)) {
        st.SkipWithError("set-up failed");
        return;
    }
    char buf[2048];
    for (auto _ : st) {
        if (gnutls_record_send(p.client.s, payload().data(), (size_t)n) != n
            || gnutls_record_recv(p.server.s, buf, sizeof(buf)) != n) {
            st.SkipWithError("record failed");
            return;
        }
    }
    st.SetBytesProcessed((int64_t)st.iterations() * n);
}
#endif

}  // namespace

BENCHMARK_CAPTURE(BM_OursHandshake, dtls12_ecdhe_ecdsa_p256_aes128gcm, DTLS1_2_VERSION);
BENCHMARK_CAPTURE(BM_OursRecord, dtls12_aes128gcm, DTLS1_2_VERSION)->Arg(1024)->Arg(1400);
#ifdef HAVE_BENCH_GNUTLS
BENCHMARK_CAPTURE(BM_GnutlsHandshake, dtls12_ecdhe_ecdsa_p256_aes128gcm, false);
BENCHMARK(BM_GnutlsRecord)->Name("BM_GnutlsRecord/dtls12_aes128gcm")->Arg(1024)->Arg(1400);
#endif
BENCHMARK_CAPTURE(BM_OursHandshake, dtls13_ecdsa_p256_aes128gcm, DTLS1_3_VERSION);
// The cookie exchange first: DTLSv1_listen beside GnuTLS's stateless
// cookie calls.
BENCHMARK_CAPTURE(BM_OursHandshake, dtls12_cookie_ecdhe_ecdsa_p256_aes128gcm, DTLS1_2_VERSION, true);
#ifdef HAVE_BENCH_GNUTLS
BENCHMARK_CAPTURE(BM_GnutlsHandshake, dtls12_cookie_ecdhe_ecdsa_p256_aes128gcm, true);
#endif
BENCHMARK_CAPTURE(BM_OursRecord, dtls13_aes128gcm, DTLS1_3_VERSION)->Arg(1024)->Arg(1400);

BENCHMARK_MAIN();
