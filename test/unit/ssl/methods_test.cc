// Method records, the version tables and the version test of the handshake.
#include <gtest/gtest.h>

#include "err_queue.h"
#include "ssl_later.h"
#include "ssl_local.h"

namespace {

// Checks the static method records and the version logic built on them. A table of expected values
// is compared with what each getter returns, and the version tables are walked to their end rows.
// The remaining tests call the comparison and bound functions directly, or create a connection
// through CtxConn, write its options, bounds or role straight into the connection and ask for the
// enabled range or a method check. Many checks build on state left by the ones before them, so
// their order matters.
enum Role { kBoth, kServer, kClient };

// Expected contents of one record. role decides which handshake entry must be the undefined
// function, and dtls picks the flexible record that the shared entries are compared with.
struct MethodRow {
    const char *name;
    const SSL_METHOD *(*getter)(void);
    int version;
    Role role;
    uint32_t flags, mask, family;
    bool dtls;
};

// The family flags: 0x2 signature algorithms, 0x4 SHA-256 PRF, 0x8 datagram,
// 0x10 TLS 1.2 suites.
const MethodRow kMethods[] = {
    {"TLS", TLS_method, 0x10000, kBoth, 0, 0, 0x16, false},
    {"TLS server", TLS_server_method, 0x10000, kServer, 0, 0, 0x16, false},
    {"TLS client", TLS_client_method, 0x10000, kClient, 0, 0, 0x16, false},
    {"TLS 1.3", tls13_method, 0x0304, kBoth, 0, 0x20000000, 0x06, false},
    {"TLS 1.3 server", tls13_server_method, 0x0304, kServer, 0, 0x20000000, 0x06, false},
    {"TLS 1.3 client", tls13_client_method, 0x0304, kClient, 0, 0x20000000, 0x06, false},
    {"TLS 1.2", tls12_method, 0x0303, kBoth, 0, 0x08000000, 0x16, false},
    {"TLS 1.2 server", tls12_server_method, 0x0303, kServer, 0, 0x08000000, 0x16, false},
    {"TLS 1.2 client", tls12_client_method, 0x0303, kClient, 0, 0x08000000, 0x16, false},
    {"TLS 1.1", tls11_method, 0x0302, kBoth, 2, 0x10000000, 0x00, false},
    {"TLS 1.1 server", tls11_server_method, 0x0302, kServer, 2, 0x10000000, 0x00, false},
    {"TLS 1.1 client", tls11_client_method, 0x0302, kClient, 2, 0x10000000, 0x00, false},
    {"TLS 1.0", tls10_method, 0x0301, kBoth, 2, 0x04000000, 0x00, false},
    {"TLS 1.0 server", tls10_server_method, 0x0301, kServer, 2, 0x04000000, 0x00, false},
    {"TLS 1.0 client", tls10_client_method, 0x0301, kClient, 2, 0x04000000, 0x00, false},
    {"DTLS", DTLS_method, 0x1FFFF, kBoth, 0, 0, 0x1E, true},
    {"DTLS server", DTLS_server_method, 0x1FFFF, kServer, 0, 0, 0x1E, true},
    {"DTLS client", DTLS_client_method, 0x1FFFF, kClient, 0, 0, 0x1E, true},
    {"DTLS 1.3", dtls13_method, 0xFEFC, kBoth, 0, 0x20000000, 0x0E, true},
    {"DTLS 1.3 server", dtls13_server_method, 0xFEFC, kServer, 0, 0x20000000, 0x0E, true},
    {"DTLS 1.3 client", dtls13_client_method, 0xFEFC, kClient, 0, 0x20000000, 0x0E, true},
    {"DTLS 1.2", dtls12_method, 0xFEFD, kBoth, 0, 0x08000000, 0x1E, true},
    {"DTLS 1.2 server", dtls12_server_method, 0xFEFD, kServer, 0, 0x08000000, 0x1E, true},
    {"DTLS 1.2 client", dtls12_client_method, 0xFEFD, kClient, 0, 0x08000000, 0x1E, true},
    {"DTLS 1.0", dtls10_method, 0xFEFF, kBoth, 2, 0x04000000, 0x08, true},
    {"DTLS 1.0 server", dtls10_server_method, 0xFEFF, kServer, 2, 0x04000000, 0x08, true},
    {"DTLS 1.0 client", dtls10_client_method, 0xFEFF, kClient, 2, 0x04000000, 0x08, true},
    {"pre-standard DTLS", dtls_bad_client_method, 0x0100, kClient, 2, 0x04000000, 0x08, true},
};

TEST(Methods, EveryRecordHasItsVersionFlagsMaskRoleAndFamily)
{
    // Fifteen TLS rows and thirteen DTLS rows; a row added or dropped must change this number too.
    ASSERT_EQ(std::size(kMethods), 28u);
    const SSL_METHOD *tls = TLS_method();
    const SSL_METHOD *dtls = DTLS_method();
    for (const MethodRow &r : kMethods) {
        SCOPED_TRACE(r.name);
        const SSL_METHOD *m = r.getter();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m, r.getter()) << "a getter returns one static record";
        EXPECT_EQ(m->version, r.version);
        EXPECT_EQ(m->flags, r.flags);
        EXPECT_EQ(m->mask, r.mask);
        // For example 0x16 is 0x2 + 0x4 + 0x10, and the DTLS value 0x1E adds the datagram flag
        // 0x8. The TLS 1.3 rows have 0x06, without the TLS 1.2 suites flag.
        EXPECT_EQ(m->enc->family_flags, r.family);
        // Comparing two truth values checks both directions: a client-only record must have the
        // undefined accept, and every other record must not.
        EXPECT_EQ(m->accept == ssl_undefined_function, r.role == kClient);
        EXPECT_EQ(m->connect == ssl_undefined_function, r.role == kServer);
        // Two hours in nanoseconds; the product needs 64 bits, hence the ULL suffixes.
        EXPECT_EQ(m->default_timeout(), 7200ULL * 1000000000ULL);
        EXPECT_EQ(m->num_ciphers(), 167);
        EXPECT_STREQ(m->enc->client_finished_label, "client finished");
        EXPECT_EQ(m->enc->server_finished_label_len, 15u);
        EXPECT_EQ(ssl_method_is_dtls(m), r.dtls ? 1 : 0);
        // Records of one family differ only in the role and family slots.
        const SSL_METHOD *base = r.dtls ? dtls : tls;
        EXPECT_EQ(m->read_bytes, base->read_bytes);
        EXPECT_EQ(m->ctrl, base->ctrl);
        EXPECT_EQ(m->conn_init, base->conn_init);
        EXPECT_EQ(m->shutdown, base->shutdown);
    }
    // The two families must really differ in these entries, while the cipher lookup below is one
    // function for both.
    EXPECT_NE(TLS_method()->ctrl, DTLS_method()->ctrl);
    EXPECT_NE(TLS_method()->read_bytes, DTLS_method()->read_bytes);
    EXPECT_EQ(TLS_method()->cipher_at, DTLS_method()->cipher_at);
}

TEST(Methods, QuicRecordsUseTheUndefinedFamily)
{
    const SSL_METHOD *q = TSRN_QUIC_client_method();
    EXPECT_EQ(q->version, 0xFFFFF);
    EXPECT_EQ(q->flags, 0u);
    EXPECT_EQ(q->mask, 0u);
    EXPECT_EQ(q->enc->client_finished_label, nullptr);
    EXPECT_EQ(q->enc->family_flags, 0u);
    // Empties the queue so that the error found below can only come from the call in between.
    ERR_clear_error();
    EXPECT_EQ(q->enc->key_block_setup(nullptr), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED)));
    EXPECT_TRUE(ssl_method_is_quic(TSRN_QUIC_server_method()));
    EXPECT_FALSE(ssl_method_is_quic(TLS_method()));
}

// The rows are compared by index, so both content and order are fixed: a new version at the top
// shifts all the others.
TEST(Methods, VersionTablesRunNewestFirst)
{
    const int tls[] = {0x0304, 0x0303, 0x0302, 0x0301};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(tls_version_table[i].version, tls[i]);
        EXPECT_EQ(tls_version_table[i].client()->version, tls[i]);
        EXPECT_EQ(tls_version_table[i].server()->version, tls[i]);
        // The getters in a row return single-role records: the server one cannot connect and the
        // client one cannot accept.
        EXPECT_EQ(tls_version_table[i].server()->connect, ssl_undefined_function);
        EXPECT_EQ(tls_version_table[i].client()->accept, ssl_undefined_function);
    }
    // A row with version 0 ends the table, so index 4 is still a valid entry.
    EXPECT_EQ(tls_version_table[4].version, 0);
    // DTLS numbers fall as versions get newer, from 0xFEFF for 1.0 to 0xFEFC for 1.3, so newest
    // first means rising numbers here; 0x0100 is the exception and comes last.
    const int dtls[] = {0xFEFC, 0xFEFD, 0xFEFF, 0x0100};
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(dtls_version_table[i].version, dtls[i]);
    // The pre-standard DTLS version negotiates only as a client.
    EXPECT_EQ(dtls_version_table[3].server, nullptr);
    EXPECT_EQ(dtls_version_table[3].client(), dtls_bad_client_method());
    EXPECT_EQ(dtls_version_table[4].version, 0);
}

// The first argument selects the DTLS ordering when it is 1, and a positive result means the first
// version is the newer one.
TEST(Methods, VersionComparison)
{
    EXPECT_LT(ssl_version_cmp(0, 0x0301, 0x0304), 0);
    EXPECT_EQ(ssl_version_cmp(0, 0x0303, 0x0303), 0);
    // 0xFEFC is the smaller number but the newer version, so the result is positive.
    EXPECT_GT(ssl_version_cmp(1, 0xFEFC, 0xFEFD), 0);
    // Simply reversing the numeric order would rank 0x0100 as the newest; it has to come out older
    // than DTLS 1.0.
    EXPECT_LT(ssl_version_cmp(1, 0x0100, 0xFEFF), 0);
    EXPECT_GT(ssl_version_cmp(1, 0xFEFF, 0x0100), 0);
}

// Owns a context and one connection made from it. ctx must stay declared before ssl, because
// members are initialised in declaration order and ssl is created from ctx.
struct CtxConn {
    SSL_CTX *ctx;
    SSL *ssl;
    // A failed context leaves ssl null too, so testing ssl alone covers both steps.
    explicit CtxConn(const SSL_METHOD *m) : ctx(SSL_CTX_new(m)), ssl(ctx ? SSL_new(ctx) : nullptr) {}
    ~CtxConn()
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    // Gives direct access to the connection's fields; used here only with objects made from TLS
    // and DTLS methods.
    SSL_CONNECTION *sc() const { return reinterpret_cast<SSL_CONNECTION *>(ssl); }
};

TEST(Methods, ServerRecordCannotConnect)
{
    CtxConn c(TLS_server_method());
    ASSERT_NE(c.ssl, nullptr);
    ERR_clear_error();
    EXPECT_LE(SSL_connect(c.ssl), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED)));
    EXPECT_EQ(c.sc()->error_kind, 1);
    CtxConn d(TLS_client_method());
    // Drops the error of the first half; otherwise the last check could pass on that old entry.
    ERR_clear_error();
    EXPECT_LE(SSL_accept(d.ssl), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED)));
}

TEST(Methods, VersionRefusalsInTheirOrder)
{
    CtxConn c(TLS_method());
    ASSERT_NE(c.ssl, nullptr);
    SSL_CONNECTION *s = c.sc();
    SSL_set_security_level(c.ssl, 0);  // level 2 would refuse the versions below TLS 1.2
    int lo = 0, hi = 0;
    // Returns 0 on success, like ssl_method_check below, which otherwise returns the reason code
    // of the refusal.
    ASSERT_EQ(ssl_get_enabled_version_range(s, &lo, &hi, nullptr), 0);
    EXPECT_EQ(lo, 0x0301);
    EXPECT_EQ(hi, 0x0304);

    // Option 0x20000000 keeps TLS 1.3 off the flexible record.
    s->options |= SSL_OP_NO_TLSv1_3;
    EXPECT_EQ(ssl_method_check(s, tls13_client_method()), SSL_R_UNSUPPORTED_PROTOCOL);
    ASSERT_EQ(ssl_get_enabled_version_range(s, &lo, &hi, nullptr), 0);
    EXPECT_EQ(hi, 0x0303);
    // Lifted again so that the next refusals come from the version bounds alone.
    s->options &= ~SSL_OP_NO_TLSv1_3;

    // With both bounds at 0x0303 only TLS 1.2 fits: 0x0302 lies below the range and 0x0304 above
    // it.
    s->min_proto_version = 0x0303;
    s->max_proto_version = 0x0303;
    EXPECT_EQ(ssl_method_check(s, tls11_client_method()), SSL_R_VERSION_TOO_LOW);
    EXPECT_EQ(ssl_method_check(s, tls13_client_method()), SSL_R_VERSION_TOO_HIGH);
    EXPECT_EQ(ssl_method_check(s, tls12_client_method()), 0);
    // 0 means no bound. If the bounds stayed, TLS 1.1 could be refused as too low and the Suite B
    // reason would not be seen.
    s->min_proto_version = s->max_proto_version = 0;

    // Suite B: TLS 1.1 refused, TLS 1.2 not.
    s->cert->cert_flags |= SSL_CERT_FLAG_SUITEB_128_LOS;
    EXPECT_EQ(ssl_method_check(s, tls11_client_method()),
              SSL_R_AT_LEAST_TLS_1_2_NEEDED_IN_SUITEB_MODE);
    EXPECT_EQ(ssl_method_check(s, tls12_client_method()), 0);
}

TEST(Methods, DtlsFlexibleRecordHonoursTheMask)
{
    CtxConn c(DTLS_method());
    ASSERT_NE(c.ssl, nullptr);
    SSL_set_security_level(c.ssl, 0);  // level 2 would refuse the versions below DTLS 1.2
    c.sc()->server = 0;
    int lo = 0, hi = 0;
    ASSERT_EQ(ssl_get_enabled_version_range(c.sc(), &lo, &hi, nullptr), 0);
    EXPECT_EQ(hi, 0xFEFC);
    // The lowest version comes from the pre-standard row, which has a client getter only.
    EXPECT_EQ(lo, 0x0100);
    // Without DTLS 1.3 the top drops from 0xFEFC to 0xFEFD. The option stays set for the last
    // check, which looks only at the lower end.
    c.sc()->options |= SSL_OP_NO_DTLSv1_3;
    ASSERT_EQ(ssl_get_enabled_version_range(c.sc(), &lo, &hi, nullptr), 0);
    EXPECT_EQ(hi, 0xFEFD);
    // The range follows the client rows whatever the role.
    c.sc()->server = 1;
    ASSERT_EQ(ssl_get_enabled_version_range(c.sc(), &lo, &hi, nullptr), 0);
    EXPECT_EQ(lo, 0x0100);
}

TEST(Methods, VersionBounds)
{
    // Starts at a value no call stores, so the first check proves that 0 was really written. The
    // same variable runs through the whole test, and the unchanged-value checks rely on what the
    // previous call left.
    int bound = 7;
    EXPECT_EQ(ssl_check_version_bound(0x10000, 0, &bound), 1);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(ssl_check_version_bound(0x10000, 0x0303, &bound), 1);
    EXPECT_EQ(bound, 0x0303);
    EXPECT_EQ(ssl_check_version_bound(0x10000, 0xFEFD, &bound), 1) << "other family: accepted";
    EXPECT_EQ(bound, 0x0303) << "...but not stored";
    EXPECT_EQ(ssl_check_version_bound(0x1FFFF, 0x0100, &bound), 1);
    EXPECT_EQ(bound, 0x0100);
    // The record is fixed at 0x0303, so even a different version of its own family returns 1 and
    // leaves bound alone.
    EXPECT_EQ(ssl_check_version_bound(0x0303, 0x0304, &bound), 1);
    EXPECT_EQ(bound, 0x0100) << "a fixed-version record stores nothing";
    // 0x0305 is one above TLS 1.3, the newest version in the TLS table, so it is refused.
    EXPECT_EQ(ssl_check_version_bound(0x10000, 0x0305, &bound), 0);
}

}  // namespace
