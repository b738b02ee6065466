// The suite's effective PRF flags, the PSK suites' master-secret input,
// and hello randoms with their downgrade sentinels and time prefix.
#include <cstring>
#include <ctime>

#include "alloc_hooks.h"
#include "hs_fixtures.h"

namespace {

using hs_test::Bytes;
using hs_test::Conn;

// Each test builds a fresh connection, writes the suite, key material or mode bits straight into
// its state, and calls the library function directly with no handshake around it. The PRF flags
// and hello randoms are held against constants or the clock. The master-secret test instead
// recomputes its 48 bytes with the library's own tls1_PRF over an input built by hand, so it pins
// the layout of that input and not the PRF.
TEST(KexSecret, EffectivePrfFlags)
{
    struct Row {
        const char *name;
        const SSL_METHOD *(*method)(void);
        uint32_t code;  // 0: no suite
        // The flags depend on the version as well as the suite: 0x002F gives 0x404 in TLS 1.2 but
        // 0x909 in TLS 1.0, and 0x00AF also gives 0x909 there. With no suite set the result is -1,
        // which no real suite in the table yields.
        long flags;
    } rows[] = {
        {"AES128-SHA in TLS 1.2", tls12_method, 0x002F, 0x404},
        {"AES128-SHA in TLS 1.0", tls10_method, 0x002F, 0x909},
        {"PSK-AES256-CBC-SHA384 in TLS 1.0", tls10_method, 0x00AF, 0x909},
        {"ECDHE-RSA-AES256-SHA384 in TLS 1.2", tls12_method, 0xC028, 0x505},
        {"no suite yet", tls12_method, 0, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Conn c(r.method(), true, nullptr);
        // The table holds the two-byte wire code; the id adds 0x03000000, so 0x002F is looked up
        // as 0x0300002F.
        c.sc->new_cipher = r.code != 0 ? ssl3_cipher_by_id(0x03000000U | r.code) : nullptr;
        EXPECT_EQ(ssl_effective_prf_flags(c.sc), r.flags);
    }
}

// Plain PSK: 0x00 0x10, sixteen zeros, 0x00 0x10, the PSK; the PSK is gone
// afterwards, wiped.
TEST(KexSecret, PlainPskMasterSecretInput)
{
    Conn c(tls12_method(), true, nullptr);
    c.sc->new_cipher = ssl3_cipher_by_id(0x030000AE);  // PSK-AES128-CBC-SHA256
    ASSERT_NE(c.sc->new_cipher, nullptr);
    tsrn_hs_keys &h = c.hs();
    memset(h.client_random, 0x11, 32);
    memset(h.server_random, 0x22, 32);
    const Bytes psk(16, 0xAB);
    // Only the PSK's block is tracked.
    tsrn_test::alloc_track(true);
    // The PSK needs its own heap block, since the call below releases it and clears the pointer.
    h.psk = static_cast<unsigned char *>(TSRN_memdup(psk.data(), psk.size()));
    tsrn_test::alloc_track(false);
    h.psklen = psk.size();
    ASSERT_EQ(ssl_generate_master_secret(c.sc, nullptr, 0, 0), 1);
    EXPECT_EQ(h.psk, nullptr);
    EXPECT_EQ(h.psklen, 0u);
    Bytes input = {0x00, 0x10};
    // Plain PSK has no other secret, so zeros of the PSK's length take that place: 2 + 16 + 2 + 16
    // = 36 bytes.
    input.insert(input.end(), 16, 0);
    input.insert(input.end(), {0x00, 0x10});
    input.insert(input.end(), psk.begin(), psk.end());
    ASSERT_EQ(input.size(), 36u);
    unsigned char want[48];
    ASSERT_EQ(tls1_PRF(c.sc, "master secret", 13, h.client_random, 32, h.server_random, 32, nullptr,
                       0, nullptr, 0, input.data(), input.size(), want, 48, 1),
              1);
    EXPECT_EQ(c.sc->session->master_key_length, 48u);
    EXPECT_EQ(Bytes(c.sc->session->master_key, c.sc->session->master_key + 48), Bytes(want, want + 48));
    int wiped = 0;
    for (const auto &b : tsrn_test::alloc_released_take())
        if (b.size == 16) {
            wiped++;
            EXPECT_TRUE(b.zero) << b.size;
        }
    // Without this count the test would pass when no 16-byte block was released at all.
    EXPECT_EQ(wiped, 1);
}

TEST(KexSecret, HelloRandomSentinelsAndTimePrefix)
{
    Conn c(TLS_method(), true, nullptr);
    struct Row {
        size_t len;
        int downgrade;
        int ok;
        const char *tail;  // the last 8 bytes, or none
    } rows[] = {
        {32, 0, 1, nullptr},
        {32, 1, 1, "DOWNGRD\x01"},
        {32, 2, 1, "DOWNGRD\x00"},
        {8, 0, 0, nullptr},
        {8, 1, 0, nullptr},
        {3, 1, 0, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.len) + " bytes, downgrade " + std::to_string(r.downgrade));
        unsigned char buf[32];
        memset(buf, 0xEE, sizeof(buf));
        EXPECT_EQ(ssl_make_hello_random(c.sc, 1, buf, r.len, r.downgrade), r.ok);
        if (r.len < 4) {
            EXPECT_EQ(Bytes(buf, buf + 32), Bytes(32, 0xEE));  // nothing drawn
        }
        if (r.tail != nullptr) {
            // Both tails are eight bytes, the last being 1 or 0, so memcmp is needed: a string
            // comparison would stop at the zero. In a 32-byte random they sit at offset 24.
            EXPECT_EQ(memcmp(buf + r.len - 8, r.tail, 8), 0);
        }
    }
    // Mode 0x40 stamps the server random with the time; a client random
    // stays all random unless 0x20 is set too.
    c.sc->mode |= 0x40;
    unsigned char sr[32], cr[32];
    const uint32_t before = (uint32_t)time(nullptr);
    ASSERT_EQ(ssl_make_hello_random(c.sc, 1, sr, 32, 0), 1);
    const uint32_t after = (uint32_t)time(nullptr);
    const uint32_t stamp = ((uint32_t)sr[0] << 24) | ((uint32_t)sr[1] << 16) | ((uint32_t)sr[2] << 8) | sr[3];
    // The clock is read on both sides of the call, and one second of slack is allowed each way.
    EXPECT_GE(stamp + 1, before);
    EXPECT_LE(stamp, after + 1);
    ASSERT_EQ(ssl_make_hello_random(c.sc, 0, cr, 32, 0), 1);
    const uint32_t cstamp = ((uint32_t)cr[0] << 24) | ((uint32_t)cr[1] << 16) | ((uint32_t)cr[2] << 8) | cr[3];
    // Four random bytes land in this window by chance in only about 5 of 2^32 runs.
    EXPECT_FALSE(cstamp + 2 >= before && cstamp <= after + 2);
    c.sc->mode |= 0x20;
    ASSERT_EQ(ssl_make_hello_random(c.sc, 0, cr, 32, 0), 1);
    const uint32_t cstamp2 = ((uint32_t)cr[0] << 24) | ((uint32_t)cr[1] << 16) | ((uint32_t)cr[2] << 8) | cr[3];
    EXPECT_GE(cstamp2 + 1, before);
}

}  // namespace
