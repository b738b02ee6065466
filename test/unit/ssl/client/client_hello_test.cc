// The ClientHello body (RFC 8446 4.1.2): version, random, legacy session
// id, suites, compression and the extension set per version, GREASE
// (RFC 8701), and the second hello after a HelloRetryRequest.
#include <algorithm>
#include <set>

#include "clnt_fixtures.h"

namespace {

using clnt_test::Bytes;
using clnt_test::Client;
using clnt_test::Ext;

// Checks the ClientHello body by calling tls_construct_client_hello directly on a client that has
// no peer. build_hello lets the constructor write into a memory buffer and splits the result into
// a Hello, so that the tests can compare single fields. Each test sets options, versions or
// connection state first, builds, and then reads both the Hello and the fields the constructor
// left on the connection. The retry test builds twice on one Client, because the second hello has
// to reuse values stored by the first.
struct Hello {
    unsigned version = 0;
    Bytes random, session_id, suites, compression;
    std::vector<Ext> exts;
    bool has(unsigned type) const
    {
        return std::any_of(exts.begin(), exts.end(), [&](const Ext &e) { return e.type == type; });
    }
};

// Builds the ClientHello of the connection and splits its body.
bool build_hello(Client &c, Hello *h)
{
    BUF_MEM *buf = BUF_MEM_new();
    WPACKET pkt;
    EXPECT_EQ(WPACKET_init(&pkt, buf), 1);
    const CON_FUNC_RETURN r = tls_construct_client_hello(c.sc, &pkt);
    size_t n = 0;
    // The written length is taken before the packet is finished. A failure in any step ends in
    // WPACKET_drop_subs, which releases the packet's open sub-packets.
    bool ok = r == CON_FUNC_SUCCESS && WPACKET_get_total_written(&pkt, &n) && WPACKET_finish(&pkt);
    if (!ok)
        WPACKET_drop_subs(&pkt);
    // n may already be set when WPACKET_finish fails, so ok decides whether bytes are copied. The
    // copy must come before BUF_MEM_free, and every PACKET below points into b.
    const Bytes b(buf->data, buf->data + (ok ? n : 0));
    BUF_MEM_free(buf);
    if (!ok)
        return false;
    PACKET p, sid, suites, comp, exts;
    unsigned int v = 0;
    const unsigned char *rnd = nullptr;
    // The body starts at the version, with no handshake header before it. The last read requires
    // the extension block to fill the rest exactly, so trailing bytes or a missing block make the
    // build fail.
    if (!PACKET_buf_init(&p, b.data(), b.size()) || !PACKET_get_net_2(&p, &v)
        || !PACKET_get_bytes(&p, &rnd, 32) || !PACKET_get_length_prefixed_1(&p, &sid)
        || !PACKET_get_length_prefixed_2(&p, &suites) || !PACKET_get_length_prefixed_1(&p, &comp)
        || !PACKET_as_length_prefixed_2(&p, &exts))
        return false;
    auto bytes = [](const PACKET &q) { return Bytes(PACKET_data(&q), PACKET_data(&q) + PACKET_remaining(&q)); };
    h->version = v;
    h->random.assign(rnd, rnd + 32);
    h->session_id = bytes(sid);
    h->suites = bytes(suites);
    h->compression = bytes(comp);
    // split_exts appends, so without this a reused Hello would keep its old extensions.
    h->exts.clear();
    return clnt_test::split_exts(bytes(exts), &h->exts);
}

TEST(ClientHello, Tls13HelloWithMiddleboxCompatibility)
{
    Client c;
    SSL_set_options(c.ssl, SSL_OP_ENABLE_MIDDLEBOX_COMPAT);
    Hello h;
    ASSERT_TRUE(build_hello(c, &h));
    // TLS 1.3 keeps the TLS 1.2 number here and offers its real versions in extension 43.
    EXPECT_EQ(h.version, 0x0303u);
    EXPECT_EQ(h.session_id.size(), 32u);
    EXPECT_EQ(Bytes(c.sc->clnt.tmp_session_id, c.sc->clnt.tmp_session_id + 32), h.session_id);
    EXPECT_EQ(Bytes(c.sc->s3.hs.client_random, c.sc->s3.hs.client_random + 32), h.random);
    EXPECT_EQ(h.compression, Bytes{0});  // only the null method
    EXPECT_EQ(h.suites.size() % 2, 0u);
    // 0x1302 is TLS_AES_256_GCM_SHA384, so this depends on the default suite order.
    EXPECT_EQ(Bytes(h.suites.begin(), h.suites.begin() + 2), (Bytes{0x13, 0x02}));
    for (unsigned t : {0u, 10u, 13u, 43u, 45u, 51u})
        EXPECT_TRUE(h.has(t)) << t;
    // No extension twice; the pre_shared_key row sends nothing here.
    std::set<unsigned> seen;
    for (const Ext &e : h.exts)
        EXPECT_TRUE(seen.insert(e.type).second) << e.type;
    EXPECT_FALSE(h.has(41));
}

TEST(ClientHello, ExtensionSetPerVersion)
{
    struct Row {
        const char *name;
        int max_version;
        bool middlebox;
        // Both rows expect 0 for different reasons: the first clears the option, while the second
        // sets it but cannot offer TLS 1.3.
        size_t sid_len;
        std::vector<unsigned> present, absent;
    } rows[] = {
        {"TLS 1.3 without the middlebox option", TLS1_3_VERSION, false, 0, {43, 51, 45, 10, 13},
         {}},
        {"TLS 1.2 highest", TLS1_2_VERSION, true, 0, {10, 11, 13, 22, 23, 35, 0xFF01},
         {43, 51, 45}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Client c;
        c.versions(0, r.max_version);
        if (!r.middlebox)
            SSL_clear_options(c.ssl, SSL_OP_ENABLE_MIDDLEBOX_COMPAT);
        else
            SSL_set_options(c.ssl, SSL_OP_ENABLE_MIDDLEBOX_COMPAT);
        Hello h;
        ASSERT_TRUE(build_hello(c, &h));
        EXPECT_EQ(h.session_id.size(), r.sid_len);
        for (unsigned t : r.present)
            EXPECT_TRUE(h.has(t)) << t;
        for (unsigned t : r.absent)
            EXPECT_FALSE(h.has(t)) << t;
    }
}

// The second ClientHello after a HelloRetryRequest keeps random, session
// id and GREASE values, carries one share for the asked group and the
// cookie once.
TEST(ClientHello, SecondHelloAfterHelloRetryRequest)
{
    Client c;
    SSL_set_options(c.ssl, SSL_OP_ENABLE_MIDDLEBOX_COMPAT | SSL_OP_GREASE);
    // P-256 must be in the list, as the retry below asks for it.
    ASSERT_EQ(SSL_set1_groups_list(c.ssl, "X25519:P-256"), 1);
    Hello first;
    ASSERT_TRUE(build_hello(c, &first));
    ASSERT_GE(first.suites.size(), 2u);
    EXPECT_TRUE(clnt_test::is_grease((first.suites[0] << 8) | first.suites[1]));
    size_t grease_exts = 0;
    for (const Ext &e : first.exts)
        grease_exts += clnt_test::is_grease(e.type) ? 1 : 0;
    EXPECT_EQ(grease_exts, 2u);

    // What the HelloRetryRequest processing leaves: pending, the group
    // asked for with the old shares gone, a cookie.
    c.sc->hello_retry_request = SSL_HRR_PENDING;
    tsrn_client_free_key_shares(c.sc);
    c.sc->clnt.hrr_group = 0x0017;
    // set_bytes stores an allocated copy, which the constructor can release after sending it.
    c.set_bytes(&c.sc->clnt.cookie, &c.sc->clnt.cookie_len, clnt_test::unhex("0102030405"));
    Hello second;
    ASSERT_TRUE(build_hello(c, &second));
    EXPECT_EQ(second.random, first.random);
    EXPECT_EQ(second.session_id, first.session_id);
    EXPECT_EQ(second.suites, first.suites);
    auto body_of = [](const Hello &h, unsigned type) {
        for (const Ext &e : h.exts)
            if (e.type == type)
                return e.body;
        return Bytes();
    };
    EXPECT_EQ(body_of(second, 44), clnt_test::unhex("00050102030405"));
    const Bytes ks = body_of(second, 51);
    ASSERT_GE(ks.size(), 6u);
    // 0x45 is 69 list bytes: 2 for the group, 2 for the key length and 65 (0x41) for the
    // uncompressed P-256 point. The group follows the list length at once, so no GREASE share
    // comes first.
    EXPECT_EQ(Bytes(ks.begin(), ks.begin() + 6), clnt_test::unhex("004500170041"));
    EXPECT_EQ(ks.size(), 2u + 4u + 65u);
    for (const Ext &e : first.exts) {
        if (clnt_test::is_grease(e.type)) {
            EXPECT_TRUE(second.has(e.type)) << e.type;
        }
    }
    EXPECT_EQ(body_of(first, 43), body_of(second, 43));  // same GREASE version value
    // The cookie was sent once.
    EXPECT_EQ(c.sc->clnt.cookie, nullptr);
}

}  // namespace
