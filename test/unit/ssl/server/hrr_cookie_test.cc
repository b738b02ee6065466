// The stateless HelloRetryRequest cookie: its layout and MAC against
// Nettle's HMAC-SHA256, the checks made when a client shows it again, and
// the HelloRetryRequest rebuilt from it against RFC 8448 section 5.
#include <gtest/gtest.h>
#include <nettle/hmac.h>

#include <map>
#include <string>
#include <vector>

#include "handshake/server/srvr_cookie.h"
#include "srv_test_util.h"

namespace {

using CookieBytes = std::vector<unsigned char>;

const unsigned char kCookieKey[TSRN_COOKIE_KEY_LEN] = {
    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,
    0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
constexpr uint64_t kMadeAt = 1798400000;  // seconds since 1970

void put(CookieBytes &b, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; i--)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The bytes followed by their HMAC-SHA256 under the cookie key, by Nettle.
CookieBytes with_nettle_mac(CookieBytes b)
{
    hmac_sha256_ctx h;
    hmac_sha256_set_key(&h, sizeof(kCookieKey), kCookieKey);
    hmac_sha256_update(&h, b.size(), b.data());
    unsigned char mac[SHA256_DIGEST_SIZE];
    hmac_sha256_digest(&h, sizeof(mac), mac);
    b.insert(b.end(), mac, mac + sizeof(mac));
    return b;
}

// The fields as the cookie's table lays them out, then the MAC by Nettle.
struct CookieFields {
    uint16_t format = 1;
    uint16_t version = 0x0304;
    uint16_t group = 0x0017;
    uint16_t cipher = 0x1301;
    uint8_t key_share = 1;
    uint64_t time = kMadeAt;
    CookieBytes hash = CookieBytes(32, 0xab);
    CookieBytes app = {0x01, 0x02, 0x03};
    CookieBytes trailer;  // bytes after the application cookie, before the MAC
};

CookieBytes sealed_by_nettle(const CookieFields &f)
{
    CookieBytes b;
    put(b, f.format, 2);
    put(b, f.version, 2);
    put(b, f.group, 2);
    put(b, f.cipher, 2);
    put(b, f.key_share, 1);
    put(b, f.time, 8);
    put(b, f.hash.size(), 2);
    b.insert(b.end(), f.hash.begin(), f.hash.end());
    put(b, f.app.size(), 1);
    b.insert(b.end(), f.app.begin(), f.app.end());
    b.insert(b.end(), f.trailer.begin(), f.trailer.end());
    return with_nettle_mac(b);
}

tsrn_hrr_cookie as_cookie(const CookieFields &f)
{
    tsrn_hrr_cookie c = {};
    c.format = f.format;
    c.version = f.version;
    c.group = f.group;
    c.cipher = f.cipher;
    c.key_share = f.key_share;
    c.time = f.time;
    c.hash = f.hash.data();
    c.hash_len = f.hash.size();
    c.app = f.app.data();
    c.app_len = f.app.size();
    return c;
}

CookieBytes seal(const tsrn_hrr_cookie &c)
{
    CookieBytes out(TSRN_COOKIE_MAX_LEN);
    size_t len = 0;
    if (!tsrn_hrr_cookie_seal(nullptr, nullptr, kCookieKey, &c, out.data(), out.size(), &len))
        return {};
    out.resize(len);
    return out;
}

TEST(HrrCookie, SealMatchesTheLayoutAndTheIndependentMac)
{
    CookieFields f;
    EXPECT_EQ(seal(as_cookie(f)), sealed_by_nettle(f));
    // The largest fields: a 64-byte hash and a 255-byte application cookie.
    f.hash.assign(TSRN_COOKIE_MAX_HASH, 0x5a);
    f.app.assign(TSRN_COOKIE_MAX_APP, 0xa5);
    f.version = 0xFEFC;
    f.key_share = 0;
    const CookieBytes big = seal(as_cookie(f));
    EXPECT_EQ(big, sealed_by_nettle(f));
    EXPECT_LE(big.size(), size_t{TSRN_COOKIE_MAX_LEN});
    // One byte more in either field is refused rather than cut.
    for (int which = 0; which < 2; which++) {
        CookieFields g = f;
        (which == 0 ? g.hash : g.app).push_back(0);
        EXPECT_TRUE(seal(as_cookie(g)).empty()) << which;
    }
}

struct OpenCase {
    const char *name;
    CookieBytes cookie;
    int dtls;
    uint64_t now;
    tsrn_cookie_status want;
};

std::vector<OpenCase> open_cases()
{
    std::vector<OpenCase> v;
    const CookieFields base;
    const CookieBytes good = sealed_by_nettle(base);
    v.push_back({"valid", good, 0, kMadeAt + 10, TSRN_COOKIE_VALID});
    v.push_back({"age_600", good, 0, kMadeAt + TSRN_COOKIE_LIFETIME, TSRN_COOKIE_VALID});
    v.push_back({"age_601", good, 0, kMadeAt + TSRN_COOKIE_LIFETIME + 1, TSRN_COOKIE_IGNORED});
    v.push_back({"made_in_future", good, 0, kMadeAt - 1, TSRN_COOKIE_IGNORED});
    for (size_t bit : std::vector<size_t>{0, 8 * 6 + 3, 8 * 20 + 7, 8 * good.size() - 1}) {
        CookieBytes b = good;
        b[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        v.push_back({"one_bit_changed", b, 0, kMadeAt, TSRN_COOKIE_MAC_MISMATCH});
    }
    CookieFields f = base;
    f.format = 2;
    v.push_back({"format_version_2", sealed_by_nettle(f), 0, kMadeAt, TSRN_COOKIE_IGNORED});
    f = base;
    f.version = 0xFEFC;
    const CookieBytes dtls = sealed_by_nettle(f);
    v.push_back({"dtls_cookie_on_tls", dtls, 0, kMadeAt, TSRN_COOKIE_BAD_VERSION});
    v.push_back({"dtls_cookie_on_dtls", dtls, 1, kMadeAt, TSRN_COOKIE_VALID});
    v.push_back({"tls_cookie_on_dtls", good, 1, kMadeAt, TSRN_COOKIE_BAD_VERSION});
    f = base;
    f.cipher = 0x1302;
    v.push_back({"other_suite", sealed_by_nettle(f), 0, kMadeAt, TSRN_COOKIE_BAD_CIPHER});
    f = base;
    f.trailer = {0x00};
    v.push_back({"byte_after_fields", sealed_by_nettle(f), 0, kMadeAt, TSRN_COOKIE_DECODE});
    f = base;
    f.hash.assign(TSRN_COOKIE_MAX_HASH + 1, 1);
    v.push_back({"hash_too_long", sealed_by_nettle(f), 0, kMadeAt, TSRN_COOKIE_DECODE});
    v.push_back({"shorter_than_mac", CookieBytes(31, 0), 0, kMadeAt, TSRN_COOKIE_DECODE});
    // A MAC over a cookie cut inside its fields: read only after the MAC.
    v.push_back({"cut_in_fields", with_nettle_mac(CookieBytes(good.begin(), good.begin() + 12)), 0,
                 kMadeAt, TSRN_COOKIE_DECODE});
    return v;
}

TEST(HrrCookie, OpenChecksInOrder)
{
    for (const OpenCase &c : open_cases()) {
        tsrn_hrr_cookie out = {};
        EXPECT_EQ(tsrn_hrr_cookie_open(nullptr, nullptr, kCookieKey, c.cookie.data(),
                                       c.cookie.size(), c.dtls, 0x1301, c.now, &out),
                  c.want)
            << c.name;
        if (c.want != TSRN_COOKIE_VALID)
            continue;
        const CookieFields base;
        EXPECT_EQ(out.group, base.group) << c.name;
        EXPECT_EQ(out.key_share, base.key_share) << c.name;
        EXPECT_EQ(out.time, kMadeAt) << c.name;
        EXPECT_EQ(CookieBytes(out.hash, out.hash + out.hash_len), base.hash) << c.name;
        EXPECT_EQ(CookieBytes(out.app, out.app + out.app_len), base.app) << c.name;
    }
}

// The extensions of a ServerHello-shaped message by type, and everything
// before them.
struct HelloParts {
    CookieBytes head;
    std::map<unsigned, CookieBytes> exts;
};

HelloParts split_hello(const CookieBytes &m, size_t header)
{
    HelloParts p;
    size_t at = header + 2 + 32;
    at += 1 + m.at(at);  // session id
    at += 3;             // suite and compression
    p.head.assign(m.begin(), m.begin() + static_cast<long>(at));
    const size_t end = at + 2 + ((size_t{m.at(at)} << 8) | m.at(at + 1));
    EXPECT_EQ(end, m.size());
    for (at += 2; at + 4 <= end;) {
        const unsigned type = (unsigned{m[at]} << 8) | m[at + 1];
        const size_t len = (size_t{m[at + 2]} << 8) | m[at + 3];
        p.exts[type].assign(m.begin() + static_cast<long>(at + 4),
                            m.begin() + static_cast<long>(at + 4 + len));
        at += 4 + len;
    }
    return p;
}

// RFC 8448 section 5: the server's HelloRetryRequest (it lists its
// extensions in another order; the transcript needs our own order, the
// contents are the same).
const char kRfc8448Hrr[] =
    "020000ac0303cf21ad74e59a6111be1d8c021e65b891c2a211167abb8c5e079e09e2c8a8339c00130100008400"
    "3300020017002c0074007271dcd04bb88bc3189119398a00000000eefafc76c146b823b096f8aacad365dd0030"
    "953f4edf625636e5f21bb2e23fcc654b1b5b40318d10d137abcbb87574e36e8a1f025f7dfa5d6e50781b5eda4a"
    "a15b0c8be778257d16aa3030e9e7841dd9e4c0342267e8ca0caf571fb2b7cff0f934b0002b00020304";

CookieBytes rebuild(int dtls, const tsrn_hrr_cookie &c, const CookieBytes &cookie,
                    const CookieBytes &sid = {})
{
    CookieBytes out(TSRN_HRR_REBUILD_MAX);
    size_t len = 0;
    if (!tsrn_hrr_rebuild(dtls, dtls ? 0xFEFC : 0x0304, sid.data(), sid.size(), &c, cookie.data(),
                          cookie.size(), out.data(), out.size(), &len))
        return {};
    out.resize(len);
    return out;
}

TEST(HrrCookie, RebuiltHelloRetryRequestMatchesRfc8448)
{
    const CookieBytes rfc = srv_hex(kRfc8448Hrr);
    const HelloParts want = split_hello(rfc, 4);
    // The RFC's cookie body without its own 2-byte length.
    const CookieBytes &ext = want.exts.at(44);
    const CookieBytes cookie(ext.begin() + 2, ext.end());
    tsrn_hrr_cookie c = {};
    c.group = 0x0017;
    c.cipher = 0x1301;
    c.key_share = 1;

    const CookieBytes tls = rebuild(0, c, cookie);
    ASSERT_EQ(tls.size(), rfc.size());
    const HelloParts got = split_hello(tls, 4);
    EXPECT_EQ(got.head, want.head);
    EXPECT_EQ(got.exts, want.exts);
    // Our extension order: supported_versions, key_share, cookie.
    EXPECT_EQ(CookieBytes(tls.begin() + 44, tls.begin() + 48), srv_hex("002b0002"));

    // DTLS: 8 reserved header bytes, the DTLS legacy version, the rest alike.
    const CookieBytes dtls = rebuild(1, c, cookie);
    ASSERT_EQ(dtls.size(), tls.size() + 8);
    // The length counts the body only, as in TLS.
    EXPECT_EQ(CookieBytes(dtls.begin(), dtls.begin() + 4),
              CookieBytes(tls.begin(), tls.begin() + 4));
    EXPECT_EQ(CookieBytes(dtls.begin() + 4, dtls.begin() + 12), CookieBytes(8, 0));
    EXPECT_EQ(CookieBytes(dtls.begin() + 12, dtls.begin() + 14), srv_hex("fefd"));
    HelloParts d = split_hello(dtls, 12);
    EXPECT_EQ(d.exts.at(43), srv_hex("fefc"));
    d.exts.erase(43);
    HelloParts t = got;
    t.exts.erase(43);
    EXPECT_EQ(d.exts, t.exts);

    // No key share asked for: no key_share extension; the client's session
    // id is echoed.
    c.key_share = 0;
    const CookieBytes sid(32, 0x42);
    const HelloParts nokey = split_hello(rebuild(0, c, cookie, sid), 4);
    EXPECT_EQ(nokey.exts.count(51), 0u);
    EXPECT_EQ(nokey.head.size(), want.head.size() + 32);
    EXPECT_TRUE(rebuild(0, c, cookie, CookieBytes(33, 0)).empty());
}

}  // namespace
