// 1,200-byte UDP datagrams over the loopback interface in batches of 1, 8
// and 32: BIO_sendmmsg/BIO_recvmmsg on datagram socket BIOs beside plain
// sendmmsg/recvmmsg on the same sockets. Items are datagrams (sent and
// received once each).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tessarn/bio.h"

namespace {

constexpr size_t kSize = 1200;
constexpr int kMaxBatch = 32;

struct Sockets {
    int tx = -1, rx = -1;
    sockaddr_in rx_addr{};
    BIO *tx_bio = nullptr, *rx_bio = nullptr;
    BIO_ADDR *to = nullptr;
    BIO_ADDR *from[kMaxBatch] = {};

    Sockets()
    {
        tx = socket(AF_INET, SOCK_DGRAM, 0);
        rx = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (tx < 0 || rx < 0 || bind(rx, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0
            || bind(tx, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
            perror("loopback sockets");
            abort();
        }
        socklen_t l = sizeof(rx_addr);
        getsockname(rx, reinterpret_cast<sockaddr *>(&rx_addr), &l);
        int big = 4 << 20;
        setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
        setsockopt(tx, SOL_SOCKET, SO_SNDBUF, &big, sizeof(big));
        // A lost datagram ends the run instead of hanging it.
        timeval tv{2, 0};
        setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        tx_bio = BIO_new_dgram(tx, BIO_NOCLOSE);
        rx_bio = BIO_new_dgram(rx, BIO_NOCLOSE);
        to = BIO_ADDR_new();
        BIO_ADDR_make(to, reinterpret_cast<sockaddr *>(&rx_addr));
        for (auto &f : from)
            f = BIO_ADDR_new();
    }
};

Sockets &sockets()
{
    static Sockets s;
    return s;
}

struct Buffers {
    std::vector<char> out = std::vector<char>(kSize * kMaxBatch, 'd');
    std::vector<char> in = std::vector<char>(kSize * kMaxBatch);
};

// One batch of n datagrams out and back in through the BIOs; false when a
// call failed.
bool bio_round(Sockets &s, Buffers &b, int n)
{
    BIO_MSG tx[kMaxBatch], rx[kMaxBatch];
    for (int i = 0; i < n; i++)
        tx[i] = BIO_MSG{&b.out[i * kSize], kSize, s.to, nullptr, 0};
    size_t sent = 0;
    while (sent < (size_t)n) {
        size_t done = 0;
        if (!BIO_sendmmsg(s.tx_bio, tx + sent, sizeof(BIO_MSG), n - sent, 0, &done))
            return false;
        sent += done;
    }
    size_t got = 0;
    while (got < (size_t)n) {
        for (size_t i = got; i < (size_t)n; i++)
            rx[i] = BIO_MSG{&b.in[i * kSize], kSize, s.from[i], nullptr, 0};
        size_t done = 0;
        if (!BIO_recvmmsg(s.rx_bio, rx + got, sizeof(BIO_MSG), n - got, 0, &done))
            return false;
        got += done;
    }
    benchmark::DoNotOptimize(rx[0].data_len);
    return true;
}

// The same with plain sendmmsg/recvmmsg on the same sockets.
bool plain_round(Sockets &s, Buffers &b, int n)
{
    mmsghdr tx[kMaxBatch], rx[kMaxBatch];
    iovec txv[kMaxBatch], rxv[kMaxBatch];
    sockaddr_storage from[kMaxBatch];
    memset(tx, 0, sizeof(mmsghdr) * n);
    for (int i = 0; i < n; i++) {
        txv[i] = iovec{&b.out[i * kSize], kSize};
        tx[i].msg_hdr.msg_iov = &txv[i];
        tx[i].msg_hdr.msg_iovlen = 1;
        tx[i].msg_hdr.msg_name = &s.rx_addr;
        tx[i].msg_hdr.msg_namelen = sizeof(s.rx_addr);
    }
    int sent = 0;
    while (sent < n) {
        int r = sendmmsg(s.tx, tx + sent, (unsigned)(n - sent), 0);
        if (r <= 0)
            return false;
        sent += r;
    }
    int got = 0;
    while (got < n) {
        memset(rx + got, 0, sizeof(mmsghdr) * (n - got));
        for (int i = got; i < n; i++) {
            rxv[i] = iovec{&b.in[i * kSize], kSize};
            rx[i].msg_hdr.msg_iov = &rxv[i];
            rx[i].msg_hdr.msg_iovlen = 1;
            rx[i].msg_hdr.msg_name = &from[i];
            rx[i].msg_hdr.msg_namelen = sizeof(from[i]);
        }
        int r = recvmmsg(s.rx, rx + got, (unsigned)(n - got), MSG_WAITFORONE, nullptr);
        if (r <= 0)
            return false;
        got += r;
    }
    benchmark::DoNotOptimize(rx[0].msg_len);
    return true;
}

void BM_BioMmsg(benchmark::State &state)
{
    Sockets &s = sockets();
    Buffers b;
    const int n = (int)state.range(0);
    for (auto _ : state) {
        if (!bio_round(s, b, n)) {
            state.SkipWithError("transfer failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_PlainMmsg(benchmark::State &state)
{
    Sockets &s = sockets();
    Buffers b;
    const int n = (int)state.range(0);
    for (auto _ : state) {
        if (!plain_round(s, b, n)) {
            state.SkipWithError("transfer failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// On a busy machine the two benchmarks above drift apart by more than the
// BIO layer costs. Here each iteration times a short run of plain batches
// and one of BIO batches back to back (in alternating order) and the
// counter bio_overhead_pct is the median of the paired ratios.
void BM_PairedOverhead(benchmark::State &state)
{
    Sockets &s = sockets();
    Buffers b;
    const int n = (int)state.range(0);
    const int reps = 2000 / n + 10;
    std::vector<double> ratios;
    bool plain_first = true;
    for (auto _ : state) {
        double t[2] = {0, 0};
        for (int k = 0; k < 2; k++) {
            const bool plain = (k == 0) == plain_first;
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < reps; i++) {
                if (!(plain ? plain_round(s, b, n) : bio_round(s, b, n))) {
                    state.SkipWithError("transfer failed");
                    return;
                }
            }
            t[plain ? 0 : 1] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        plain_first = !plain_first;
        ratios.push_back(t[1] / t[0]);
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["bio_overhead_pct"] = (ratios[ratios.size() / 2] - 1) * 100;
    state.SetItemsProcessed(state.iterations() * 2 * reps * n);
}

BENCHMARK(BM_PlainMmsg)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_BioMmsg)->Arg(1)->Arg(8)->Arg(32);
BENCHMARK(BM_PairedOverhead)->Arg(1)->Arg(8)->Arg(32)->Iterations(150);

}  // namespace

BENCHMARK_MAIN();
