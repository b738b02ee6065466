// Protocol version negotiation: ordering, the enabled range as the lowest
// contiguous run, the server's choice with and without supported_versions
// (GREASE skipped, downgrade indication), the client's acceptance with the
// RFC 8446 downgrade sentinels, and the version-bound check.
#include <cstring>

#include "dtls/d1_state.h"
#include "statem_fixtures.h"

namespace {

using statem_test::Bytes;

// Calls the version-selection functions directly, with no handshake run and no BIOs attached. The
// tests that need a connection build a fresh VConn, write its options, bounds, random or DTLS
// state by hand, make one selection call and then compare the return value with the fields it
// changed. Return conventions differ: the range and server functions give 0 for success and a
// reason code otherwise, while the client choice and the bound check give 1 for success. This
// callback is never meant to find a key; the server test installs it so that a connection without
// a certificate counts as able to serve TLS 1.3.
unsigned int psk_cb(SSL *, const char *, unsigned char *, unsigned int) { return 0; }

// Owns the context and the SSL; s is only a view of the connection behind ssl, so it is not freed
// on its own. The role is set by writing the server flag, which is enough because no handshake
// starts.
struct VConn {
    SSL_CTX *ctx;
    SSL *ssl;
    SSL_CONNECTION *s;
    explicit VConn(bool server, const SSL_METHOD *m = TLS_method())
    {
        ctx = SSL_CTX_new(m);
        ssl = SSL_new(ctx);
        s = SSL_CONNECTION_FROM_SSL(ssl);
        s->server = server ? 1 : 0;
        SSL_set_security_level(ssl, 0);  // the old versions stay usable
    }
    ~VConn()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    // A copy would hold the same two pointers, and both destructors would free them.
    VConn(const VConn &) = delete;
    VConn &operator=(const VConn &) = delete;
};

TEST(StatemVersions, OrderingOverBothFamilies)
{
    VConn t(false), d(false, DTLS_method());
    EXPECT_EQ(ssl_version_compare(t.s, 0x0304, 0x0303), 1);
    EXPECT_EQ(ssl_version_compare(t.s, 0x0301, 0x0302), -1);
    // DTLS wire numbers count downwards, so 0xFEFC is newer than 0xFEFD although it is smaller.
    EXPECT_EQ(ssl_version_compare(d.s, 0xFEFC, 0xFEFD), 1);
    // 0x0100 must rank as the oldest DTLS version. A plain reversed comparison would make it the
    // newest, being the smallest number.
    EXPECT_EQ(ssl_version_compare(d.s, 0x0100, 0xFEFF), -1);
    EXPECT_EQ(ssl_version_compare(d.s, 0xFEFD, 0xFEFD), 0);
}

// The range starts at the lowest enabled version and stops at the first gap. With TLS 1.1 off it
// is 0x0301 to 0x0301, although 1.2 and 1.3 are still enabled; real still reports 0x0304, the
// highest enabled version beyond the gap.
TEST(StatemVersions, EnabledRangeIsTheLowestContiguousRun)
{
    struct Case {
        const char *name;
        uint64_t options;
        int lo, hi, reason;
    } const cases[] = {
        {"all", 0, 0x0301, 0x0304, 0},
        {"TLS 1.1 off", SSL_OP_NO_TLSv1_1, 0x0301, 0x0301, 0},
        {"TLS 1.0 off", SSL_OP_NO_TLSv1, 0x0302, 0x0304, 0},
        {"all off", SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TLSv1_2 | SSL_OP_NO_TLSv1_3, 0, 0,
         SSL_R_NO_PROTOCOLS_AVAILABLE},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        VConn c(false);
        c.s->options |= tc.options;
        // The -1 presets show that lo and hi are written even when everything is off: that row
        // expects 0 for both along with the reason code.
        int lo = -1, hi = -1, real = -1;
        EXPECT_EQ(ssl_get_enabled_version_range(c.s, &lo, &hi, &real), tc.reason);
        EXPECT_EQ(lo, tc.lo);
        EXPECT_EQ(hi, tc.hi);
        if (tc.reason == 0) {
            EXPECT_EQ(real, 0x0304);
        }
    }
}

// A supported_versions body: one length byte, then the versions.
Bytes versions_body(std::initializer_list<int> vs)
{
    // Each version takes two bytes, so three versions give a length byte of 6, followed by 7A 7A
    // 03 04 03 03 for the GREASE list used below.
    Bytes b = {(unsigned char)(2 * vs.size())};
    for (int v : vs) {
        b.push_back((unsigned char)(v >> 8));
        b.push_back((unsigned char)v);
    }
    return b;
}

// A downgrade is flagged only when the server itself could have gone higher: choosing 1.2 gives
// DOWNGRADE_NONE with the maximum at 1.2, but DOWNGRADE_TO_1_2 with 1.3 enabled. Without a list, a
// legacy version of 0x0304 still yields 1.2, since 1.3 can be negotiated only through
// supported_versions. The two malformed bodies differ: one has a matching length byte but an odd
// count of 3, the other claims 4 bytes and carries 2.
TEST(StatemVersions, ServerChoice)
{
    struct Case {
        const char *name;
        int max;  // 0: no bound
        bool can_serve_13;
        int legacy;
        bool with_list;
        Bytes list;
        int reason, version, dgrd;
    } const cases[] = {
        {"GREASE skipped, 1.3 chosen", 0, true, 0x0303, true, versions_body({0x7A7A, 0x0304, 0x0303}),
         0, 0x0304, DOWNGRADE_NONE},
        {"only 1.2 enabled", 0x0303, true, 0x0303, true, versions_body({0x7A7A, 0x0304, 0x0303}), 0,
         0x0303, DOWNGRADE_NONE},
        {"1.3 enabled, not offered", 0, true, 0x0303, true, versions_body({0x0303}), 0, 0x0303,
         DOWNGRADE_TO_1_2},
        {"odd version bytes", 0, true, 0x0303, true, {3, 0x03, 0x04, 0x03}, SSL_R_LENGTH_MISMATCH, 0, 0},
        {"length byte wrong", 0, true, 0x0303, true, {4, 0x03, 0x04}, SSL_R_LENGTH_MISMATCH, 0, 0},
        {"SSL 3.0 legacy version", 0, true, 0x0300, true, versions_body({0x0304}),
         SSL_R_BAD_LEGACY_VERSION, 0, 0},
        {"no list, legacy 1.3", 0, true, 0x0304, false, {}, 0, 0x0303, DOWNGRADE_TO_1_2},
        {"1.3 only, nothing to serve it with", 0, false, 0x0303, true, versions_body({0x0304}),
         SSL_R_UNSUPPORTED_PROTOCOL, 0, 0},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        VConn c(true);
        c.s->max_proto_version = tc.max;
        if (tc.can_serve_13)
            c.s->psk_server_callback = psk_cb;
        // The minimum is keyed on the row's name, so renaming the last row would silently drop its
        // 1.3-only bound.
        if (std::string(tc.name).find("1.3 only") == 0)
            c.s->min_proto_version = 0x0304;
        int dgrd = -1;
        // A null list stands for an absent extension, which is a different case from a list that
        // is present but malformed.
        const int r = ssl_choose_server_version_from(c.s, tc.legacy, tc.with_list ? tc.list.data() : nullptr,
                                                     tc.list.size(), 0, &dgrd);
        EXPECT_EQ(r, tc.reason);
        if (tc.reason == 0) {
            EXPECT_EQ(c.s->version, tc.version);
            EXPECT_EQ(SSL_CONNECTION_GET_SSL(c.s)->method->version, tc.version);
            EXPECT_EQ(dgrd, tc.dgrd);
            // client_version keeps the legacy field as sent, not the outcome: the last successful
            // row ends with version 0x0303 and client_version 0x0304.
            EXPECT_EQ(c.s->client_version, tc.legacy);
        }
    }
}

// A fixed-version DTLS server answers the ClientHello that follows its
// HelloVerifyRequest with the downgrade indication of the first one.
TEST(StatemVersions, DtlsReusesTheDowngradeAfterHelloVerify)
{
    for (const bool after_hvr : {false, true}) {
        SCOPED_TRACE(after_hvr ? "after HelloVerifyRequest" : "first ClientHello");
        VConn c(true, dtls12_server_method());
        ASSERT_NE(c.s->d1, nullptr);
        // The indication is stored in both passes, so hello_verify_request alone decides whether
        // it comes back or DOWNGRADE_NONE is reported.
        tsrn_dtls_note_downgrade(c.s, DOWNGRADE_TO_1_2);
        c.s->d1->hello_verify_request = after_hvr ? 2 : 0;
        int dgrd = -1;
        EXPECT_EQ(ssl_choose_server_version_from(c.s, DTLS1_2_VERSION, nullptr, 0, 0, &dgrd), 0);
        EXPECT_EQ(dgrd, after_hvr ? DOWNGRADE_TO_1_2 : DOWNGRADE_NONE);
    }
}

TEST(StatemVersions, ClientAcceptsTheServerChoice)
{
    // The sentinels are the ASCII letters DOWNGRD plus a final byte, 1 for a server that fell back
    // to TLS 1.2 and 0 for TLS 1.1 or below.
    const unsigned char tail12[8] = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 1};
    const unsigned char tail11[8] = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 0};
    struct Case {
        const char *name;
        const unsigned char *tail;
        // selected is the version from the supported_versions extension, with 0 for none; when
        // set, it takes precedence over legacy.
        int legacy, selected;
        int alert, reason;
    } const cases[] = {
        {"1.2 with the 1.2 sentinel", tail12, 0x0303, 0, SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_INAPPROPRIATE_FALLBACK},
        {"1.3 with the 1.2 sentinel", tail12, 0x0303, 0x0304, 0, 0},
        {"1.1 with the 1.1 sentinel", tail11, 0x0302, 0, SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_INAPPROPRIATE_FALLBACK},
        {"1.2 without a sentinel", nullptr, 0x0303, 0, 0, 0},
        {"version not enabled", nullptr, 0x0301, 0, SSL_AD_PROTOCOL_VERSION, SSL_R_UNSUPPORTED_PROTOCOL},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        VConn c(false);
        if (tc.legacy == 0x0301)
            c.s->options |= SSL_OP_NO_TLSv1;
        // The 0x55 filler cannot match a sentinel, so a row without a tail tests a plain random.
        // The sentinel occupies bytes 24 to 31, the last 8 of 32.
        memset(c.s->s3.hs.server_random, 0x55, 32);
        if (tc.tail != nullptr)
            memcpy(c.s->s3.hs.server_random + 24, tc.tail, 8);
        const int before = c.s->version;
        // ERR_peek_error returns the oldest entry, so an error left by an earlier row would
        // otherwise be read as this one's.
        ERR_clear_error();
        const int ok = ssl_choose_client_version_from(c.s, tc.legacy, tc.selected);
        EXPECT_EQ(ok, tc.alert == 0 ? 1 : 0);
        if (tc.alert == 0) {
            const int want = tc.selected != 0 ? tc.selected : tc.legacy;
            EXPECT_EQ(c.s->version, want);
            EXPECT_EQ(SSL_CONNECTION_GET_SSL(c.s)->method->version, want);
        } else {
            // A rejected choice must leave the connection at the version it had before the call.
            EXPECT_EQ(c.s->version, before) << "restored";
            EXPECT_EQ(c.s->statem.fatal_alert, tc.alert);
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), tc.reason);
        }
    }
}

TEST(StatemVersions, BoundCheck)
{
    // 7 is a marker that shows whether the call wrote the bound. A refused version leaves it
    // alone, and so does a DTLS version given to the TLS family, although that call returns 1.
    int bound = 7;
    EXPECT_EQ(ssl_check_version_bound(TLS_ANY_VERSION, 0x0300, &bound), 0);
    EXPECT_EQ(bound, 7);
    EXPECT_EQ(ssl_check_version_bound(TLS_ANY_VERSION, 0xFEFC, &bound), 1);
    EXPECT_EQ(bound, 7);
    EXPECT_EQ(ssl_check_version_bound(DTLS_ANY_VERSION, 0xFEFE, &bound), 1);
    EXPECT_EQ(bound, 0xFEFE);
    // Zero is accepted and stored, which clears the bound set by the call before.
    EXPECT_EQ(ssl_check_version_bound(TLS_ANY_VERSION, 0, &bound), 1);
    EXPECT_EQ(bound, 0);
}

}  // namespace
