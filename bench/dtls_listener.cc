// The DTLS listener's datagram routing over loopback UDP: 1, 64 and 256
// accepted peers, each sending from its own socket, 32 datagrams of 1,200
// bytes per round; one listener tick reads them with one multi-message
// call and queues each for its peer's connection (the queues are drained
// after each round). Items are datagrams routed. A second case reports the
// heap taken by one pending connection (a new peer's first datagram).
//
// Handshake rates: complete handshakes of our client with a connection the
// listener accepts (DTLS 1.2 and 1.3, with the listener's cookie exchange
// and with SSL_LISTENER_FLAG_NO_VALIDATE), with a server that starts with
// DTLSv1_listen (DTLS 1.2, the application's cookie callbacks), and with a
// plain server connection (no listener, no cookie) as the base the
// listener's cost is measured against. All of them run over datagram
// memory BIOs: the client's datagrams are injected into the listener under
// a peer address of their own (a new one per handshake), so the rows count
// the handshake with the listener's routing, queues, tick and accept, and
// no socket calls. Same choices on every row: ECDHE-ECDSA with
// AES-128-GCM (TLS_AES_128_GCM_SHA256 from 1.3 on), P-256, the P-256 leaf
// and intermediate of test/certs verified by the client against the root,
// no tickets, MTU 1500.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dtls_listener.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"
#include "tessarn/ssl.h"
#include "tessarn/ssl_listener.h"
#include "tessarn/x509.h"

namespace {

constexpr size_t kDgram = 1200;
constexpr int kBatch = 32;

int bound_udp(sockaddr_in *out)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof(a);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), l) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l) != 0) {
        perror("loopback socket");
        abort();
    }
    *out = a;
    return fd;
}

void BM_ListenerRouting(benchmark::State &state)
{
    const int npeers = (int)state.range(0);
    sockaddr_in srv{};
    const int sfd = bound_udp(&srv);
    int big = 8 << 20;
    setsockopt(sfd, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
    SSL_CTX *ctx = SSL_CTX_new(DTLS_server_method());
    SSL *ls = SSL_new_listener(ctx, SSL_LISTENER_FLAG_NO_VALIDATE | SSL_LISTENER_FLAG_SINGLE_THREAD);
    BIO *sock = BIO_new_dgram(sfd, BIO_CLOSE);
    BIO_up_ref(sock);
    SSL_set0_rbio(ls, sock);
    SSL_set0_wbio(ls, sock);
    SSL_set_generic_value_uint(ls, SSL_VALUE_DTLS_LISTENER_MAX_PENDING_CONNS, 1024);

    std::vector<int> peers(npeers);
    std::vector<SSL *> conns;
    std::vector<unsigned char> payload(kDgram, 0x17);
    for (int i = 0; i < npeers; ++i) {
        sockaddr_in a{};
        peers[i] = bound_udp(&a);
        sendto(peers[i], payload.data(), 1, 0, reinterpret_cast<sockaddr *>(&srv), sizeof(srv));
    }
    while ((int)conns.size() < npeers) {
        tsrn_dtls_tick(ls);
        while (SSL *c = SSL_accept_connection(ls, SSL_ACCEPT_CONNECTION_NO_BLOCK))
            conns.push_back(c);
    }
    std::vector<DTLS_RECORD_RX *> queues;
    for (SSL *c : conns)
        queues.push_back(tsrn_dtls_conn_link(SSL_CONNECTION_FROM_SSL(c))->rx);
    auto drain = [&] {
        for (DTLS_RECORD_RX *q : queues)
            while (DGRAM_ELEM *e = tsrn_dtls_record_rx_dequeue(q))
                tsrn_dtls_record_rx_release(q, e);
    };
    drain();

    DTLS_LISTENER *l = tsrn_dtls_listener_of(ls);
    int next = 0;
    int64_t routed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            sendto(peers[next], payload.data(), kDgram, 0, reinterpret_cast<sockaddr *>(&srv),
                   sizeof(srv));
            next = (next + 1) % npeers;
        }
        int got = 0;
        while (got < kBatch) {
            size_t before = 0;
            for (DTLS_RECORD_RX *q : queues)
                before += tsrn_dtls_record_rx_count(q);
            if (tsrn_dgram_demux_pump(l->demux) != 1)
                continue;
            size_t after = 0;
            for (DTLS_RECORD_RX *q : queues)
                after += tsrn_dtls_record_rx_count(q);
            got += (int)(after - before);
        }
        routed += got;
        state.PauseTiming();
        drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(routed);
    for (SSL *c : conns)
        SSL_free(c);
    for (int fd : peers)
        close(fd);
    SSL_free(ls);
    SSL_CTX_free(ctx);
}
BENCHMARK(BM_ListenerRouting)->Arg(1)->Arg(64)->Arg(256)->UseRealTime();

void BM_PendingConnectionMemory(benchmark::State &state)
{
    constexpr int kPeers = 256;
    SSL_CTX *ctx = SSL_CTX_new(DTLS_server_method());
    double per_conn = 0;
    for (auto _ : state) {
        SSL *ls = SSL_new_listener(ctx, SSL_LISTENER_FLAG_SINGLE_THREAD);
        SSL_set0_rbio(ls, BIO_new(BIO_s_dgram_mem()));
        SSL_set0_wbio(ls, BIO_new(BIO_s_dgram_mem()));
        DTLS_LISTENER *l = tsrn_dtls_listener_of(ls);
        BIO_ADDR *a = BIO_ADDR_new();
        const unsigned char ip[4] = {127, 0, 0, 1};
        const unsigned char one = 0;
        BIO_ADDR_rawmake(a, AF_INET, ip, 4, htons(1));
        tsrn_dgram_demux_inject(l->demux, &one, 1, a, nullptr);  // pool and tables warm
        const size_t before = mallinfo2().uordblks;
        for (int i = 0; i < kPeers; ++i) {
            BIO_ADDR_rawmake(a, AF_INET, ip, 4, htons((uint16_t)(2 + i)));
            tsrn_dgram_demux_inject(l->demux, &one, 1, a, nullptr);
        }
        const size_t after = mallinfo2().uordblks;
        per_conn = (double)(after - before) / kPeers;
        BIO_ADDR_free(a);
        SSL_free(ls);
    }
    state.counters["bytes_per_pending_conn"] = per_conn;
    SSL_CTX_free(ctx);
}
BENCHMARK(BM_PendingConnectionMemory)->Iterations(3);

// ---- Handshake rates ----

constexpr long kHsMtu = 1500;

std::string hs_cert(const char *name)
{
    return std::string(TESSARN_BENCH_CERTS_DIR "/") + name;
}

struct HsContexts {
    SSL_CTX *sctx = SSL_CTX_new(DTLS_server_method());
    SSL_CTX *cctx = SSL_CTX_new(DTLS_client_method());
    bool ok = false;

    explicit HsContexts(int version)
    {
        BIO *ib = BIO_new_file(hs_cert("int-ca.pem").c_str(), "r");
        X509 *inter = ib != nullptr ? PEM_read_bio_X509(ib, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(ib);
        ok = sctx != nullptr && cctx != nullptr && inter != nullptr;
        for (SSL_CTX *c : {sctx, cctx}) {
            ok = ok && SSL_CTX_set_min_proto_version(c, version) == 1
                 && SSL_CTX_set_max_proto_version(c, version) == 1
                 && SSL_CTX_set_cipher_list(c, "ECDHE-ECDSA-AES128-GCM-SHA256") == 1
                 && SSL_CTX_set_ciphersuites(c, "TLS_AES_128_GCM_SHA256") == 1
                 && SSL_CTX_set1_groups_list(c, "P-256") > 0;
            if (c != nullptr) {
                SSL_CTX_set_options(c, SSL_OP_NO_TICKET);
                SSL_CTX_set_session_cache_mode(c, SSL_SESS_CACHE_OFF);
            }
        }
        ok = ok
             && SSL_CTX_use_certificate_file(sctx, hs_cert("p256-leaf.pem").c_str(), SSL_FILETYPE_PEM) == 1
             && SSL_CTX_use_PrivateKey_file(sctx, hs_cert("p256-leaf.key").c_str(), SSL_FILETYPE_PEM) == 1
             && SSL_CTX_add0_chain_cert(sctx, inter) == 1
             && X509_STORE_load_file(cctx->cert_store, hs_cert("root-ca.pem").c_str()) == 1;
        SSL_CTX_set_verify(cctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_num_tickets(sctx, 0);
    }
    ~HsContexts()
    {
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }
};

// Our client over two datagram memory BIOs.
struct HsClient {
    SSL *c;
    BIO *in = BIO_new(BIO_s_dgram_mem());
    BIO *out = BIO_new(BIO_s_dgram_mem());
    explicit HsClient(SSL_CTX *cctx) : c(SSL_new(cctx))
    {
        SSL_set_bio(c, in, out);
        SSL_set_mtu(c, kHsMtu);
    }
    ~HsClient() { SSL_free(c); }
    // 1 done, 0 waiting, -1 failed.
    int step()
    {
        const int r = SSL_connect(c);
        if (r == 1)
            return 1;
        return SSL_get_error(c, r) == SSL_ERROR_WANT_READ ? 0 : -1;
    }
};

int hs_server_step(SSL *s)
{
    const int r = SSL_accept(s);
    if (r == 1)
        return 1;
    return SSL_get_error(s, r) == SSL_ERROR_WANT_READ ? 0 : -1;
}

// Moves every datagram from one datagram memory BIO to another.
void hs_move(BIO *from, BIO *to)
{
    unsigned char buf[16384];
    int n;
    while ((n = BIO_read(from, buf, sizeof(buf))) > 0)
        BIO_write(to, buf, n);
}

// Runs the client and one server turn (which takes the client's datagrams,
// answers into the client's input and says 1 finished, 0 waiting, -1
// failed) in turns; true when both have finished.
template <class ServerTurn>
bool hs_run(benchmark::State &state, HsClient &cl, ServerTurn server)
{
    int rc = 0, rs = 0;
    for (int i = 0; i < 32 && (rc != 1 || rs != 1); ++i) {
        if (rc != 1)
            rc = cl.step();
        rs = server();
        if (rc < 0 || rs < 0)
            break;
    }
    char b[1];
    SSL_read(cl.c, b, 0);  // DTLS 1.3: the ACK of the client's Finished
    if (rc == 1 && rs == 1)
        return true;
    ERR_print_errors_fp(stderr);  // why, next to the benchmark's error
    state.SkipWithError("handshake failed");
    return false;
}

void hs_rate(benchmark::State &state)
{
    state.counters["handshakes/s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

// One listener, kept across the handshakes; state.range(1) 1: validation.
void BM_ListenerHandshake(benchmark::State &state)
{
    HsContexts ctx((int)state.range(0));
    if (!ctx.ok) {
        state.SkipWithError("context set-up failed");
        return;
    }
    const bool validate = state.range(1) != 0;
    SSL *ls = SSL_new_listener(ctx.sctx, (validate ? 0 : SSL_LISTENER_FLAG_NO_VALIDATE)
                                             | SSL_LISTENER_FLAG_SINGLE_THREAD);
    SSL_set0_rbio(ls, BIO_new(BIO_s_dgram_mem()));
    BIO *lout = BIO_new(BIO_s_dgram_mem());
    BIO_dgram_set_caps(lout, BIO_DGRAM_CAP_HANDLES_DST_ADDR);
    SSL_set0_wbio(ls, lout);
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ls);
    BIO_ADDR *peer = BIO_ADDR_new();
    const unsigned char ip[4] = {127, 0, 0, 1};
    unsigned int port = 0;
    for (auto _ : state) {
        BIO_ADDR_rawmake(peer, AF_INET, ip, 4, htons((uint16_t)(1 + port++ % 60000)));
        HsClient cl(ctx.cctx);
        SSL *s = nullptr;
        int rs = 0;
        const bool ok = hs_run(state, cl, [&] {
            unsigned char buf[16384];
            int n;
            while ((n = BIO_read(cl.out, buf, sizeof(buf))) > 0)
                tsrn_dgram_demux_inject(l->demux, buf, (size_t)n, peer, nullptr);
            if (s == nullptr) {
                tsrn_dtls_tick(ls);
                s = SSL_accept_connection(ls, SSL_ACCEPT_CONNECTION_NO_BLOCK);
            }
            if (s != nullptr && rs != 1)
                rs = hs_server_step(s);
            hs_move(lout, cl.in);
            return rs;
        });
        SSL_free(s);
        if (!ok)
            break;
    }
    hs_rate(state);
    BIO_ADDR_free(peer);
    SSL_free(ls);
}
BENCHMARK(BM_ListenerHandshake)
    ->ArgNames({"version", "validate"})
    ->Args({DTLS1_2_VERSION, 1})
    ->Args({DTLS1_2_VERSION, 0})
    ->Args({DTLS1_3_VERSION, 1})
    ->Args({DTLS1_3_VERSION, 0})
    ->UseRealTime();

int hs_cookie_gen(SSL *, unsigned char *cookie, unsigned int *len)
{
    memset(cookie, 0x6B, 32);
    *len = 32;
    return 1;
}
int hs_cookie_verify(SSL *, const unsigned char *cookie, unsigned int len)
{
    return len == 32 && cookie[0] == 0x6B && cookie[31] == 0x6B;
}

// A plain server connection (state.range(1) 0), or one that starts with
// DTLSv1_listen (1, DTLS 1.2 only), over the same memory BIOs.
void BM_PlainHandshake(benchmark::State &state)
{
    HsContexts ctx((int)state.range(0));
    if (!ctx.ok) {
        state.SkipWithError("context set-up failed");
        return;
    }
    const bool listen = state.range(1) != 0;
    SSL_CTX_set_cookie_generate_cb(ctx.sctx, hs_cookie_gen);
    SSL_CTX_set_cookie_verify_cb(ctx.sctx, hs_cookie_verify);
    BIO_ADDR *client = BIO_ADDR_new();
    for (auto _ : state) {
        HsClient cl(ctx.cctx);
        SSL *s = SSL_new(ctx.sctx);
        BIO *sin = BIO_new(BIO_s_dgram_mem()), *sout = BIO_new(BIO_s_dgram_mem());
        SSL_set_bio(s, sin, sout);
        SSL_set_mtu(s, kHsMtu);
        bool listening = listen;
        int rs = 0;
        const bool ok = hs_run(state, cl, [&] {
            hs_move(cl.out, sin);
            if (listening) {
                const int r = DTLSv1_listen(s, client);
                listening = r == 0;
                rs = r < 0 ? -1 : 0;
            }
            if (!listening && rs == 0)
                rs = hs_server_step(s);
            hs_move(sout, cl.in);
            return rs;
        });
        SSL_free(s);
        if (!ok)
            break;
    }
    hs_rate(state);
    BIO_ADDR_free(client);
}
BENCHMARK(BM_PlainHandshake)
    ->ArgNames({"version", "listen"})
    ->Args({DTLS1_2_VERSION, 0})
    ->Args({DTLS1_2_VERSION, 1})
    ->Args({DTLS1_3_VERSION, 0})
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
