// The DTLS listener's datagram routing over loopback UDP: 1, 64 and 256
// accepted peers, each sending from its own socket, 32 datagrams of 1,200
// bytes per round; one listener tick reads them with one multi-message
// call and queues each for its peer's connection (the queues are drained
// after each round). Items are datagrams routed. A second case reports the
// heap taken by one pending connection (a new peer's first datagram).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dtls_listener.h"
#include "tessarn/ssl.h"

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

}  // namespace

BENCHMARK_MAIN();
