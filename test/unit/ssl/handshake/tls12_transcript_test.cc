// The TLS 1.0-1.2 key block split and record-layer hand-over, Finished
// lengths, the exporter's seed rules, the transcript buffer and the DTLS
// 1.3 transcript rule, and that no secret outlives its buffer.
#include <nettle/sha2.h>

#include <cstring>

#include "alloc_hooks.h"
#include "err_queue.h"
#include "hs_fixtures.h"

namespace {

using hs_test::Bytes;
using hs_test::Conn;

// A TLS 1.2 connection with a session on the suite of that code and a
// master secret of 0x4D bytes.
void use_tls12_suite(Conn &c, uint32_t code)
{
    // The suite table is keyed by 0x03000000 plus the two-byte code, so 0x002F is looked up as
    // 0x0300002F. A failed ASSERT here returns from this helper alone; the calling test goes on
    // with a connection that is only partly set up.
    const SSL_CIPHER *suite = ssl3_cipher_by_id(0x03000000U | code);
    ASSERT_NE(suite, nullptr);
    c.sc->new_cipher = suite;
    c.sc->session->cipher = suite;
    const Bytes ms(48, 0x4D);
    ASSERT_EQ(SSL_SESSION_set1_master_key(c.sc->session, ms.data(), ms.size()), 1);
    // The two randoms get different fill, so a key derivation or exporter seed that swapped client
    // and server would give other bytes.
    memset(c.hs().client_random, 0xC1, 32);
    memset(c.hs().server_random, 0x5E, 32);
}

TEST(Tls12Keys, KeyBlockSplitPerSuite)
{
    // Sizes are per direction. The CBC suite has a 20-byte MAC key and a full 16-byte IV; the AEAD
    // suites have no MAC key, and GCM and CCM take only the 4-byte fixed part of the nonce from
    // the block. For AES128-SHA the tag column holds the MAC length.
    struct Row {
        const char *name;
        uint32_t code;
        size_t mac, key, iv, tag;
    } rows[] = {
        {"AES128-SHA", 0x002F, 20, 16, 16, 20},
        {"ECDHE-RSA-AES128-GCM-SHA256", 0xC02F, 0, 16, 4, 16},
        {"ECDHE-ECDSA-AES128-CCM8", 0xC0AE, 0, 16, 4, 8},
        {"ECDHE-RSA-CHACHA20-POLY1305", 0xCCA8, 0, 32, 12, 16},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Conn c(tls12_method(), false, nullptr);
        use_tls12_suite(c, r.code);
        ASSERT_EQ(tls1_setup_key_block(c.sc), 1);
        const tsrn_hs_keys &h = c.hs();
        // Both directions share one block: AES128-SHA needs 2 * (20 + 16 + 16) = 104 bytes, the
        // GCM suite 2 * (0 + 16 + 4) = 40.
        ASSERT_EQ(h.key_block_length, 2 * (r.mac + r.key + r.iv));
        // A copy is taken because h refers to the live state; the slices below are compared with
        // the block as it was first derived.
        const Bytes kb(h.key_block, h.key_block + h.key_block_length);
        // A second call keeps the block.
        const unsigned char *first = h.key_block;
        ASSERT_EQ(tls1_setup_key_block(c.sc), 1);
        EXPECT_EQ(h.key_block, first);
        // With n = 0 the slice is empty, which is what the AEAD rows expect as their MAC key.
        auto part = [&](size_t at, size_t n) { return Bytes(kb.begin() + (long)at, kb.begin() + (long)(at + n)); };
        // These are client write (0x12), server write (0x22), server read (0x21) and client read
        // (0x11). What the client writes is what the server reads, so 0x12 and 0x21 must select
        // the same half of the block, and 0x22 and 0x11 the other.
        for (int which : {SSL3_CHANGE_CIPHER_CLIENT_WRITE, 0x22, SSL3_CHANGE_CIPHER_SERVER_READ, 0x11}) {
            SCOPED_TRACE(which);
            const bool client = which == 0x12 || which == 0x21;
            ASSERT_EQ(tls1_change_cipher_state(c.sc, which), 1);
            const hs_test::Layer &l = c.layers.back();
            EXPECT_EQ(l.direction, (which & 1) ? 0 : 1);
            EXPECT_EQ(l.level, RL_LEVEL_APPLICATION);
            // The block holds client MAC, server MAC, client key, server key, client IV, server
            // IV. For AES128-SHA these start at 0, 20, 40, 56, 72 and 88, and the last ends at
            // 104.
            EXPECT_EQ(l.mackey, part(client ? 0 : r.mac, r.mac));
            EXPECT_EQ(l.key, part(2 * r.mac + (client ? 0 : r.key), r.key));
            EXPECT_EQ(l.iv, part(2 * (r.mac + r.key) + (client ? 0 : r.iv), r.iv));
            EXPECT_EQ(l.taglen, r.tag);
        }
    }
    // A block shorter than the suite needs is refused.
    Conn c(tls12_method(), false, nullptr);
    use_tls12_suite(c, 0x002F);
    ASSERT_EQ(tls1_setup_key_block(c.sc), 1);
    // At 103 bytes the client-write parts, which end at byte 88, would still fit. The call must
    // fail all the same, so the length is checked against the whole suite and not against the
    // parts in use.
    c.hs().key_block_length -= 1;
    EXPECT_EQ(tls1_change_cipher_state(c.sc, 0x12), 0);
    // The true length is put back before the connection is destroyed, so that cleanup sees the
    // size that was allocated.
    c.hs().key_block_length += 1;
}

TEST(Tls12Keys, FinishedLengthAndExporterSeed)
{
    Conn c(tls12_method(), false, nullptr);
    use_tls12_suite(c, 0x002F);
    const Bytes msg = {20, 0, 0, 1, 0xAB};
    ASSERT_EQ(ssl3_init_finished_mac(c.sc), 1);
    ASSERT_EQ(ssl3_finish_mac(c.sc, msg.data(), msg.size()), 1);
    unsigned char out[64];
    EXPECT_EQ(tls1_finished_verify_data(c.sc, "client finished", 15, out), 12u);
    // The suite entry is const and shared, so the key exchange is changed in a local copy. Only
    // that field differs, and it alone moves the Finished length from 12 to 32.
    SSL_CIPHER gost = *c.sc->new_cipher;
    gost.algorithm_mkey = SSL_kGOST18;
    c.sc->new_cipher = &gost;
    EXPECT_EQ(tls1_finished_verify_data(c.sc, "client finished", 15, out), 32u);
    // Needed before the test ends as well: gost is destroyed before c, whose destructor would
    // otherwise find a pointer to a dead object.
    c.sc->new_cipher = c.sc->session->cipher;

    // Reserved labels, also as the start of a longer label.
    for (const char *label : {"key expansion", "key expansionX", "client finished", "server finished",
                              "master secret", "extended master secret"}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(tls1_export_keying_material(c.sc, out, 20, label, strlen(label), nullptr, 0, 0), 0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, SSL_R_TLS_ILLEGAL_EXPORTER_LABEL));
    }
    // An empty context still adds its two length bytes to the seed.
    const char *label = "EXPERIMENTAL-x";
    // The expected seed is label, client random, server random: 14 + 32 + 32 = 78 bytes. It goes
    // to the PRF as one piece, with the other four seed arguments empty.
    Bytes seed(label, label + 14);
    seed.insert(seed.end(), c.hs().client_random, c.hs().client_random + 32);
    seed.insert(seed.end(), c.hs().server_random, c.hs().server_random + 32);
    unsigned char want[20], with_ctx[20], without[20];
    ASSERT_EQ(tls1_export_keying_material(c.sc, without, 20, label, 14, nullptr, 0, 0), 1);
    ASSERT_EQ(tls1_PRF(c.sc, seed.data(), seed.size(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                       c.sc->session->master_key, 48, want, 20, 0), 1);
    EXPECT_EQ(Bytes(without, without + 20), Bytes(want, want + 20));
    seed.push_back(0);
    seed.push_back(0);
    ASSERT_EQ(tls1_export_keying_material(c.sc, with_ctx, 20, label, 14, nullptr, 0, 1), 1);
    ASSERT_EQ(tls1_PRF(c.sc, seed.data(), seed.size(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                       c.sc->session->master_key, 48, want, 20, 0), 1);
    EXPECT_EQ(Bytes(with_ctx, with_ctx + 20), Bytes(want, want + 20));
    // 0x10000 is one more than the two-byte context length can express.
    const Bytes big(0x10000, 1);
    EXPECT_EQ(tls1_export_keying_material(c.sc, out, 20, label, 14, big.data(), big.size(), 1), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT));
}

Bytes nettle_sha256(const Bytes &b)
{
    // Nettle computes the expected digests, so an error in the library's own SHA-256 can't cancel
    // out.
    sha256_ctx c;
    sha256_init(&c);
    sha256_update(&c, b.size(), b.data());
    Bytes out(32);
    sha256_digest(&c, 32, out.data());
    return out;
}

TEST(Transcript, BufferThenDigestAndTheDtls13Rule)
{
    // Buffered bytes and later bytes make one digest; the buffer goes
    // unless kept; an empty buffer cannot become a digest.
    Conn c(TLS_method(), true, "TLS_AES_128_GCM_SHA256");
    ASSERT_EQ(ssl3_init_finished_mac(c.sc), 1);
    EXPECT_EQ(ssl3_digest_cached_records(c.sc, 0), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, SSL_R_BAD_HANDSHAKE_LENGTH));
    const Bytes a = {1, 0, 0, 2, 0xAA, 0xBB}, b = {2, 0, 0, 1, 0xCC};
    ASSERT_EQ(ssl3_finish_mac(c.sc, a.data(), a.size()), 1);
    ASSERT_EQ(ssl3_digest_cached_records(c.sc, 0), 1);
    EXPECT_EQ(c.hs().buf_on, 0);
    // The buffer is gone by now, so these 5 bytes must go straight into the running digest, after
    // the 6 it already holds.
    ASSERT_EQ(ssl3_finish_mac(c.sc, b.data(), b.size()), 1);
    unsigned char hash[TSRN_MAX_HANDSHAKE_HASH];
    size_t hl = 0;
    ASSERT_EQ(ssl_handshake_hash(c.sc, hash, sizeof(hash), &hl), 1);
    Bytes ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    EXPECT_EQ(Bytes(hash, hash + hl), nettle_sha256(ab));

    // DTLS 1.3: a 12-byte header hashes as 4 bytes plus the body; a
    // message_hash message keeps its 4-byte header; a partial message fails.
    const Bytes dtls_msg = {1, 0, 0, 2, 0, 7, 0, 0, 0, 0, 0, 2, 0xAA, 0xBB};
    const Bytes mh = {254, 0, 0, 1, 0x77};
    struct Row {
        const char *name;
        Bytes input;
        bool ok;
        Bytes hashed;
    } rows[] = {
        {"DTLS header", dtls_msg, true, a},
        {"message_hash then DTLS", [&] { Bytes x = mh; x.insert(x.end(), dtls_msg.begin(), dtls_msg.end()); return x; }(),
         true, [&] { Bytes x = mh; x.insert(x.end(), a.begin(), a.end()); return x; }()},
        {"trailing 3 bytes", [&] { Bytes x = dtls_msg; x.insert(x.end(), {1, 0, 0}); return x; }(), false, {}},
        {"body cut short", Bytes(dtls_msg.begin(), dtls_msg.end() - 1), false, {}},
        {"header cut short", Bytes(dtls_msg.begin(), dtls_msg.begin() + 8), false, {}},
    };
    const EVP_MD *md = c.md();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EVP_MD_CTX *m = EVP_MD_CTX_new();
        ASSERT_EQ(EVP_DigestInit_ex(m, md, nullptr), 1);
        // A refused input may already have fed part of itself to the digest, so the hash is
        // compared for accepted rows only.
        EXPECT_EQ(dtls13_hash_handshake_messages(m, r.input.data(), r.input.size()), r.ok ? 1 : 0);
        unsigned int n = 0;
        ASSERT_EQ(EVP_DigestFinal_ex(m, hash, &n), 1);
        if (r.ok) {
            EXPECT_EQ(Bytes(hash, hash + n), nettle_sha256(r.hashed));
        }
        EVP_MD_CTX_free(m);
    }
}

// The key block, the exporter's seed and an integrity-only IV are wiped
// before they are freed.
TEST(HandshakeSecrets, FreedBuffersAreZero)
{
    // The connections are made first: only the blocks made for secrets are
    // tracked.
    Conn *c = new Conn(tls12_method(), false, nullptr);
    // This suite makes the key block 40 bytes, one of the three sizes searched for below.
    use_tls12_suite(*c, 0xC02F);
    // The integrity-only SHA-384 suite has a 48-byte IV, too long for the usual stack buffer, so
    // it gets a heap block of its own.
    Conn t(TLS_method(), true, "TLS_SHA384_SHA384");
    ASSERT_EQ(t.prepare(), 1);
    memset(t.hs().server_app_traffic_secret, 0x33, 48);
    tsrn_test::alloc_track(true);
    ASSERT_EQ(tls1_setup_key_block(c->sc), 1);
    unsigned char out[20];
    ASSERT_EQ(tls1_export_keying_material(c->sc, out, 20, "EXPERIMENTAL-abc", 16, nullptr, 0, 1), 1);
    // The key block lives as long as its connection, so the connection must be deleted while
    // tracking is still on.
    delete c;
    ASSERT_EQ(tls13_update_key(t.sc, 1), 1);
    tsrn_test::alloc_track(false);
    int secrets = 0;
    for (const auto &b : tsrn_test::alloc_released_take()) {
        // Blocks are recognised by size alone: 40 for the key block, 82 for the exporter seed
        // (16-byte label, two randoms, two context length bytes) and 48 for the IV.
        if (b.size == 40 || b.size == 16 + 64 + 2 || b.size == 48) {
            secrets++;
            EXPECT_TRUE(b.zero) << "a block of " << b.size << " bytes kept its contents";
        }
    }
    // Without this the test would pass when nothing was tracked. It is a lower bound because other
    // blocks may share one of the sizes.
    EXPECT_GE(secrets, 3);
}

}  // namespace
