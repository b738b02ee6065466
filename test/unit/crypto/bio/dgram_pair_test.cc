// The datagram pair and datagram memory BIOs.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net_test_util.h"

namespace {

// Checks the paired datagram BIOs, where what one end writes the other reads, and the memory
// variant, which reads back its own writes. Much of the arithmetic rests on one rule: a queued
// datagram costs 64 bytes plus its payload. datagram builds payloads that can be rebuilt from a
// seed, so tests compare content and order without keeping copies elsewhere. Pair creates both
// ends and frees them on scope exit. Tests that provoke failures clear the error queue around
// them, since leftover entries would confuse later checks.
struct Pair {
    BIO *a = nullptr, *b = nullptr;
    // wa sizes the ring that a writes into, wb the one for b. Zero selects the default, 13824
    // bytes.
    explicit Pair(size_t wa = 0, size_t wb = 0) { EXPECT_EQ(BIO_new_bio_dgram_pair(&a, wa, &b, wb), 1); }
    ~Pair()
    {
        BIO_free(a);
        BIO_free(b);
    }
};

// Byte i is seed * 31 + i * 7 cut to eight bits, so seed 1 starts 31, 38, 45. Neighbouring seeds
// differ from the first byte on, which exposes swapped datagrams; seeds 256 apart give the same
// bytes.
std::string datagram(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(seed * 31 + i * 7);
    return s;
}

// ip must be a well-formed dotted address. The port is given in host order and converted here. The
// caller owns the result until it frees it or hands it over.
BIO_ADDR *v4addr(const char *ip, int port)
{
    BIO_ADDR *a = BIO_ADDR_new();
    in_addr in;
    inet_pton(AF_INET, ip, &in);
    BIO_ADDR_rawmake(a, AF_INET, &in, 4, htons((unsigned short)port));
    return a;
}

TEST(BioDgramPair, DefaultRingHoldsTwelveKilobyteDatagrams)
{
    Pair p;
    EXPECT_EQ(BIO_get_write_buf_size(p.a, 0), 13824u);
    // The guarantee is the free space less one 64-byte header: 13824 - 64 = 13760.
    EXPECT_EQ(BIO_get_write_guarantee(p.a), 13760);
    const std::string d = datagram(1000, 1);
    for (int i = 0; i < 12; i++)
        ASSERT_EQ(BIO_write(p.a, d.data(), 1000), 1000) << i;
    EXPECT_EQ(BIO_get_write_guarantee(p.a), 0);  // 992 bytes left, below the MTU
    ERR_clear_error();
    // Twelve writes used 12 * 1064 = 12768 bytes and left 1056, which is 8 short of the 1064 this
    // one needs. A full ring is a temporary state, so the failure carries both the retry flags and
    // a non-fatal error.
    EXPECT_EQ(BIO_write(p.a, d.data(), 1000), -1);
    EXPECT_TRUE(BIO_should_retry(p.a));
    EXPECT_TRUE(BIO_should_write(p.a));
    unsigned long e = ERR_peek_last_error();
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_BIO);
    EXPECT_EQ(ERR_GET_REASON(e), BIO_R_NON_FATAL);
    EXPECT_TRUE(BIO_error_is_non_fatal(e));
    ERR_clear_error();

    // Pending gives the size of the next datagram, not the 12000 bytes queued in total.
    EXPECT_EQ(BIO_pending(p.b), 1000);
    char buf[1000];
    ASSERT_EQ(BIO_read(p.b, buf, sizeof(buf)), 1000);
    EXPECT_EQ(std::string(buf, 1000), d);
    // The read gave back 1064 bytes, so the same write now fits, and its success clears the retry
    // flags.
    EXPECT_EQ(BIO_write(p.a, d.data(), 1000), 1000);
    EXPECT_FALSE(BIO_should_retry(p.a));
}

TEST(BioDgramPair, EmptyReadAsksForRetryQuietly)
{
    Pair p;
    char buf[8];
    ERR_clear_error();
    // Unlike a write to a full ring, a read from an empty one leaves nothing in the error queue;
    // the flags alone tell the caller to retry.
    EXPECT_EQ(BIO_read(p.b, buf, sizeof(buf)), -1);
    EXPECT_TRUE(BIO_should_retry(p.b));
    EXPECT_TRUE(BIO_should_read(p.b));
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(BIO_pending(p.b), 0);
    // Empty is not end of file while the other end is still attached.
    EXPECT_EQ(BIO_eof(p.b), 0);
}

TEST(BioDgramPair, TruncationAndNoTrunc)
{
    Pair p;
    const std::string d = datagram(100, 2);
    char buf[100];
    ASSERT_EQ(BIO_write(p.a, d.data(), 100), 100);
    EXPECT_EQ(BIO_read(p.b, buf, 40), 40);
    EXPECT_EQ(std::string(buf, 40), d.substr(0, 40));
    EXPECT_EQ(BIO_read(p.b, buf, 100), -1);  // the rest was discarded

    // With this mode on, a buffer that is too small makes the read fail and leaves the datagram
    // queued, so its full size can be asked for and the read repeated.
    EXPECT_EQ(BIO_dgram_set_no_trunc(p.b, 1), 1);
    EXPECT_EQ(BIO_dgram_get_no_trunc(p.b), 1u);
    ASSERT_EQ(BIO_write(p.a, d.data(), 100), 100);
    EXPECT_EQ(BIO_read(p.b, buf, 40), -1);
    EXPECT_EQ(BIO_pending(p.b), 100);
    EXPECT_EQ(BIO_read(p.b, buf, 100), 100);
    EXPECT_EQ(std::string(buf, 100), d);
    ERR_clear_error();
}

// Random writes and reads against a model of the ring: a write fits exactly
// when 64 + its length bytes are free, and reads return datagrams in order.
TEST(BioDgramPair, RingMatchesItsArithmetic)
{
    // Only a's ring is sized, since traffic runs from a to b. The fixed generator seed below makes
    // a failing operation number reproducible.
    Pair p(4096, 0);
    std::mt19937 rng(7);
    std::deque<std::string> queued;
    // Bytes the ring should hold now: 64 plus the length for each entry in queued. Both must
    // change together.
    size_t used = 0;
    std::vector<char> buf(5000);
    for (int op = 0; op < 3000; op++) {
        // About two writes for every read, so the ring keeps filling up and the refusal path is
        // reached often.
        if (rng() % 3 != 0) {
            // Lengths run from 1 to 1500. Two datagrams of 1500 take 3128 bytes; a third would
            // need 4692 and must be refused.
            const size_t n = 1 + rng() % 1500;
            const std::string d = datagram(n, (unsigned)op);
            const bool fits = used + 64 + n <= 4096;
            int r = BIO_write(p.a, d.data(), (int)n);
            ASSERT_EQ(r, fits ? (int)n : -1) << "op " << op;
            if (fits) {
                queued.push_back(d);
                used += 64 + n;
            }
        } else {
            int r = BIO_read(p.b, buf.data(), (int)buf.size());
            if (queued.empty()) {
                ASSERT_EQ(r, -1);
                // Nothing changed in the ring, so the guarantee check below is skipped.
                continue;
            }
            ASSERT_EQ(r, (int)queued.front().size()) << "op " << op;
            ASSERT_EQ(std::string(buf.data(), (size_t)r), queued.front());
            used -= 64 + queued.front().size();
            queued.pop_front();
        }
        const long guarantee = BIO_get_write_guarantee(p.a);
        const long free_bytes = 4096 - (long)used;
        // Below 64 free bytes nothing is subtracted, which avoids a negative value, and the result
        // ends as 0 anyway. With 2560 bytes used, 1536 are free and the guarantee is exactly 1472;
        // one more byte used drops it to 0.
        const long expect = free_bytes >= 64 ? free_bytes - 64 : free_bytes;
        ASSERT_EQ(guarantee, expect >= 1472 ? expect : 0);
    }
    ERR_clear_error();
}

TEST(BioDgramMem, GrowsOnWriteAndKeepsOrder)
{
    BIO *m = BIO_new(BIO_s_dgram_mem());
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 100; i++) {
        const std::string d = datagram(1000, (unsigned)i);
        ASSERT_EQ(BIO_write(m, d.data(), 1000), 1000) << i;
    }
    const size_t grown = BIO_get_write_buf_size(m, 0);
    // 100 datagrams at 1064 bytes need 106400, far above the default size, so the ring had to grow
    // several times.
    EXPECT_GE(grown, 100u * 1064);
    // Every growth is a product of 8/5 steps from the default size.
    size_t s = 13824;
    // Integer division truncates at every step: 22118, 35388, 56620, 90592, 144947. The loop stops
    // at the first step not below the reported size, so equality proves the size lies on this
    // sequence.
    while (s < grown)
        s = s * 8 / 5;
    EXPECT_EQ(s, grown);

    // Interleaved reads and writes wrap the ring while it keeps growing.
    std::deque<std::string> queued;
    // The datagrams from the first loop are still unread, so the model starts with the same
    // hundred.
    for (int i = 0; i < 100; i++)
        queued.push_back(datagram(1000, (unsigned)i));
    std::mt19937 rng(11);
    std::vector<char> buf(4000);
    for (int op = 0; op < 4000; op++) {
        if (rng() % 2 == 0) {
            // The length may be 0. An empty datagram is still queued and later read as 0, which
            // differs from the -1 of an empty ring.
            const std::string d = datagram(rng() % 3000, (unsigned)(op + 1000));
            ASSERT_EQ(BIO_write(m, d.data(), (int)d.size()), (int)d.size());
            queued.push_back(d);
        } else if (!queued.empty()) {
            int r = BIO_read(m, buf.data(), (int)buf.size());
            ASSERT_EQ(r, (int)queued.front().size()) << "op " << op;
            ASSERT_EQ(std::string(buf.data(), (size_t)r), queued.front());
            queued.pop_front();
        }
    }
    // A fixed size switches growth off.
    EXPECT_EQ(BIO_reset(m), 1);
    EXPECT_EQ(BIO_set_write_buf_size(m, 2048), 1);
    const std::string big = datagram(2000, 3);
    // 2000 + 64 = 2064 is 16 bytes more than the fixed 2048, and without growth the write is
    // refused.
    EXPECT_EQ(BIO_write(m, big.data(), 2000), -1);
    ERR_clear_error();
    BIO_free(m);
}

TEST(BioDgramPair, WriteBufferSizeAndPairing)
{
    BIO *x = BIO_new(BIO_s_dgram_pair());
    BIO *y = BIO_new(BIO_s_dgram_pair());
    EXPECT_EQ(BIO_eof(x), 1);
    // Sizes below the minimum are raised to it, so 100 becomes 1024 instead of failing.
    EXPECT_EQ(BIO_set_write_buf_size(x, 100), 1);
    EXPECT_EQ(BIO_get_write_buf_size(x, 0), 1024u);
    EXPECT_EQ(BIO_get_write_guarantee(x), 0);

    ERR_clear_error();
    BIO *mem = BIO_new(BIO_s_mem());
    // A partner must be a datagram pair BIO too; a null partner is refused below for the same
    // reason. Neither attempt changes x, which is paired successfully afterwards.
    EXPECT_EQ(BIO_make_bio_pair(x, mem), 0);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_INVALID_ARGUMENT);
    EXPECT_EQ(BIO_ctrl(x, BIO_C_MAKE_BIO_PAIR, 0, nullptr), 0);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_INVALID_ARGUMENT);
    BIO_free(mem);

    ASSERT_EQ(BIO_make_bio_pair(x, y), 1);
    EXPECT_EQ(BIO_eof(x), 0);
    EXPECT_EQ(BIO_get_write_buf_size(x, 0), 1024u);
    // The ring size is fixed while the ends are paired.
    EXPECT_EQ(BIO_set_write_buf_size(x, 4096), 0);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_IN_USE);
    BIO *z = BIO_new(BIO_s_dgram_pair());
    // y already has a partner. z is left unpaired by the refusal and is used again further down.
    EXPECT_EQ(BIO_make_bio_pair(z, y), 0);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_IN_USE);

    // The MTU is shared by both ends.
    EXPECT_EQ(BIO_dgram_set_mtu(x, 900), 1);
    EXPECT_EQ(BIO_dgram_get_mtu(y), 900u);

    // Destroying the pair unlinks both ends; the next free releases the rest.
    ASSERT_EQ(BIO_write(x, "abc", 3), 3);
    // The queued "abc" is dropped with the link: y reports end of file and its read fails. Both
    // ends are then free again, so y can be paired with z.
    EXPECT_EQ(BIO_destroy_bio_pair(x), 1);
    EXPECT_EQ(BIO_eof(y), 1);
    char buf[4];
    EXPECT_EQ(BIO_read(y, buf, 4), -1);
    ERR_clear_error();
    EXPECT_EQ(BIO_make_bio_pair(y, z), 1);
    BIO_free(x);
    BIO_free(y);
    BIO_free(z);

    // The pointers start as junk so that the null checks show the failing call overwrote them. The
    // cast comes before the + 1, which keeps the sum out of signed overflow.
    BIO *p1 = reinterpret_cast<BIO *>(1), *p2 = reinterpret_cast<BIO *>(1);
    EXPECT_EQ(BIO_new_bio_dgram_pair(&p1, (size_t)INT_MAX + 1, &p2, 0), 0);
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(p2, nullptr);
}

TEST(BioDgramPair, AddressesAndCapabilities)
{
    Pair p;
    BIO_ADDR *dst = v4addr("192.0.2.1", 443);
    std::string d = "addressed";
    // The message starts with flags 5 and done with 9, so the zeros expected later must have been
    // written by the calls.
    BIO_MSG m{d.data(), d.size(), dst, nullptr, 5};
    size_t done = 9;
    ERR_clear_error();
    EXPECT_EQ(BIO_sendmmsg(p.a, &m, sizeof(m), 1, 0, &done), 0);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_PEER_ADDR_NOT_AVAILABLE);

    // The receiving end declares that it handles destination addresses.
    EXPECT_EQ(BIO_dgram_set_caps(p.b, BIO_DGRAM_CAP_HANDLES_DST_ADDR), 1);
    // What a may send depends on what b declared, so the capability set on b shows up here at a.
    EXPECT_EQ(BIO_dgram_get_effective_caps(p.a), BIO_DGRAM_CAP_HANDLES_DST_ADDR);
    BIO_ADDR *src = v4addr("198.51.100.2", 5000);
    // The pair owns src from now on. It is therefore missing from the frees at the end, yet stays
    // readable for the comparison while p lives.
    EXPECT_EQ(BIO_dgram_set0_local_addr(p.a, src), 1);  // taken over
    ASSERT_EQ(BIO_sendmmsg(p.a, &m, sizeof(m), 1, 0, &done), 1);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(m.flags, 0u);

    // Local addressing at b needs the capabilities 0x1 and 0x8 at a.
    int en = -1;
    EXPECT_EQ(BIO_dgram_get_local_addr_cap(p.b), 0);
    EXPECT_EQ(BIO_dgram_set_local_addr_enable(p.b, 1), 0);
    BIO_dgram_set_caps(p.a, BIO_DGRAM_CAP_HANDLES_SRC_ADDR | BIO_DGRAM_CAP_PROVIDES_DST_ADDR);
    EXPECT_EQ(BIO_dgram_get_local_addr_cap(p.b), 1);
    EXPECT_EQ(BIO_dgram_set_local_addr_enable(p.b, 1), 1);
    EXPECT_EQ(BIO_dgram_get_local_addr_enable(p.b, &en), 1);
    EXPECT_EQ(en, 1);

    char buf[32];
    BIO_ADDR *from = BIO_ADDR_new(), *to = BIO_ADDR_new();
    // from receives the source and to the destination. The sent message named no local address, so
    // the source is the one set on a.
    BIO_MSG r{buf, sizeof(buf), from, to, 7};
    ASSERT_EQ(BIO_recvmmsg(p.b, &r, sizeof(r), 1, 0, &done), 1);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(std::string(buf, r.data_len), d);
    EXPECT_EQ(r.flags, 0u);
    // 16 bytes is the size of an IPv4 socket address.
    EXPECT_EQ(memcmp(from, src, 16), 0);
    EXPECT_EQ(memcmp(to, dst, 16), 0);

    // Local addresses cannot be carried in the ring.
    BIO_ADDR *unix_addr = BIO_ADDR_new();
    BIO_ADDR_rawmake(unix_addr, AF_UNIX, "/tmp/x", 6, 0);
    BIO_MSG u{d.data(), d.size(), unix_addr, nullptr, 0};
    EXPECT_EQ(BIO_sendmmsg(p.a, &u, sizeof(u), 1, 0, &done), 0);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_INVALID_ARGUMENT);

    // Asking for the local address without enabling it.
    BIO_MSG back{buf, sizeof(buf), nullptr, to, 0};
    // The ring towards a is empty, yet the reason is the missing local address support and not an
    // empty queue: the request itself is checked first.
    EXPECT_EQ(BIO_recvmmsg(p.a, &back, sizeof(back), 1, 0, &done), 0);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_LOCAL_ADDR_NOT_AVAILABLE);
    for (BIO_ADDR *a : {dst, from, to, unix_addr})
        BIO_ADDR_free(a);
}

TEST(BioDgramPair, MultiMessageCounts)
{
    Pair p;
    std::string d[3] = {"a", "bb", "ccc"};
    BIO_MSG out[3];
    for (int i = 0; i < 3; i++)
        out[i] = BIO_MSG{d[i].data(), d[i].size(), nullptr, nullptr, 1};
    size_t done = 0;
    ASSERT_EQ(BIO_sendmmsg(p.a, out, sizeof(BIO_MSG), 3, 0, &done), 1);
    EXPECT_EQ(done, 3u);

    char bufs[5][8];
    BIO_MSG in[5];
    for (int i = 0; i < 5; i++)
        in[i] = BIO_MSG{bufs[i], sizeof(bufs[i]), nullptr, nullptr, 1};
    // Five slots are offered and three datagrams wait. A partly filled batch counts as success and
    // done holds the real number; only a batch that moves nothing returns 0, as the next call
    // shows.
    ASSERT_EQ(BIO_recvmmsg(p.b, in, sizeof(BIO_MSG), 5, 0, &done), 1);
    EXPECT_EQ(done, 3u);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(std::string(bufs[i], in[i].data_len), d[i]);
    ERR_clear_error();
    EXPECT_EQ(BIO_recvmmsg(p.b, in, sizeof(BIO_MSG), 5, 0, &done), 0);
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(BIO_error_is_non_fatal(ERR_peek_last_error()));
    ERR_clear_error();

    // A full ring stops a batch part-way: the ones that fit are counted.
    Pair small(1024, 0);
    std::string big(400, 'x');
    BIO_MSG many[4];
    for (auto &mm : many)
        mm = BIO_MSG{big.data(), big.size(), nullptr, nullptr, 0};
    // Each message costs 400 + 64 = 464 bytes. Two take 928 of the 1024, and the 96 left cannot
    // hold a third.
    ASSERT_EQ(BIO_sendmmsg(small.a, many, sizeof(BIO_MSG), 4, 0, &done), 1);
    EXPECT_EQ(done, 2u);
}

TEST(BioDgramPair, TwoThreadsExchangeInOrder)
{
    Pair p(8192, 8192);
    constexpr int kCount = 3000;
    // Bounds both loops, so a lost datagram ends in a reported time-out and not in a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::atomic<bool> timed_out{false};

    // Each side sends numbered datagrams and checks the other side's order.
    auto run = [&](BIO *self, unsigned seed, unsigned peer_seed, std::string *fail) {
        // Every round makes one write attempt and one read attempt, so a side facing a full ring
        // keeps draining its own. A refused write leaves sent unchanged, and the next round builds
        // the same datagram again.
        int sent = 0, got = 0;
        std::vector<char> buf(2048);
        while (sent < kCount || got < kCount) {
            if (std::chrono::steady_clock::now() > deadline) {
                timed_out = true;
                return;
            }
            if (sent < kCount) {
                // Sizes step by 37 from 1 and stay within 1 to 1400. The receiver works out the
                // same size and seed from its own count, so a lost, repeated or reordered datagram
                // shows as a mismatch.
                const std::string d = datagram(1 + (sent * 37) % 1400, seed + (unsigned)sent);
                if (BIO_write(self, d.data(), (int)d.size()) == (int)d.size())
                    sent++;
            }
            int r = BIO_read(self, buf.data(), (int)buf.size());
            if (r >= 0) {
                const std::string want = datagram(1 + (got * 37) % 1400, peer_seed + (unsigned)got);
                // Only the first mismatch is kept, because later ones usually follow from it.
                if (std::string(buf.data(), (size_t)r) != want && fail->empty())
                    *fail = "datagram " + std::to_string(got) + " differs";
                got++;
            }
        }
    };
    // One string per thread, read only after both joins, so they need no lock.
    std::string fail_a, fail_b;
    // The seeds are crossed: a sends from 100 and expects 900, b does the opposite.
    std::thread ta(run, p.a, 100u, 900u, &fail_a);
    std::thread tb(run, p.b, 900u, 100u, &fail_b);
    ta.join();
    tb.join();
    ERR_clear_error();
    EXPECT_FALSE(timed_out);
    EXPECT_EQ(fail_a, "");
    EXPECT_EQ(fail_b, "");
}

}  // namespace
