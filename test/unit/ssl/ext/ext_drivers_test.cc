// The collect, parse and construct drivers: the malformed and misplaced
// blocks of the framework as one table, answers to extensions never sent,
// the pre_shared_key-last rule, TLS-1.3-only rows at a TLS 1.2 server, and
// the blocks that vanish when empty.
#include "ext_fixtures.h"
#include "tessarn/ech.h"

namespace {

using ext_test::Bytes;
using ext_test::cat;
using ext_test::Conn;
using ext_test::ext;

struct CollectCase {
    const char *name;
    const SSL_METHOD *(*method)();
    bool server;
    unsigned int context;
    Bytes block;
    int alert;  // -1: collected
    int reason;
};

const unsigned int kCh = SSL_EXT_CLIENT_HELLO;
const unsigned int kSh = SSL_EXT_TLS1_2_SERVER_HELLO | SSL_EXT_TLS1_3_SERVER_HELLO;

TEST(ExtensionDrivers, CollectCases)
{
    const CollectCase cases[] = {
        {"answer to an extension never offered", tls12_method, false, kSh, ext(22), 110,
         SSL_R_UNSOLICITED_EXTENSION},
        {"the legacy GOST answer needs no offer", tls12_method, false, kSh, ext(65000, Bytes(36)),
         -1, 0},
        {"renegotiate, cookie and SCT need no offer", tls12_method, false, kSh,
         cat({ext(0xFF01, {0}), ext(18)}), -1, 0},
        {"the same type twice", tls13_method, true, kCh, cat({ext(23), ext(23)}), 47,
         SSL_R_BAD_EXTENSION},
        {"an unknown type twice is skipped", tls13_method, true, kCh,
         cat({ext(0x5A5A), ext(0x5A5A)}), -1, 0},
        {"pre_shared_key not last", tls13_method, true, kCh, cat({ext(41, {0}), ext(23)}), 47,
         SSL_R_BAD_EXTENSION},
        {"pre_shared_key last", tls13_method, true, kCh, cat({ext(23), ext(41, {0})}), -1, 0},
        {"3 stray bytes", tls13_method, true, kCh, cat({ext(23), Bytes{0, 23, 0}}), 50,
         SSL_R_BAD_EXTENSION},
        {"data shorter than announced", tls13_method, true, kCh, Bytes{0, 23, 0, 2, 0}, 50,
         SSL_R_BAD_EXTENSION},
        {"use_srtp over TLS", tls12_method, true, kCh, ext(14, {0, 2, 0, 1, 0}), 47,
         SSL_R_BAD_EXTENSION},
        {"use_srtp over DTLS", dtls12_method, true, kCh, ext(14, {0, 2, 0, 1, 0}), -1, 0},
        {"a ClientHello-only row in EncryptedExtensions", tls13_method, false,
         SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS, ext(13, {0, 2, 4, 3}), 47, SSL_R_BAD_EXTENSION},
    };
    for (const CollectCase &t : cases) {
        SCOPED_TRACE(t.name);
        Conn c(t.method(), t.server);
        const int r = c.collect(t.block, t.context);
        EXPECT_EQ(r, t.alert == -1 ? 1 : 0);
        EXPECT_EQ(c.alert(), t.alert);
        EXPECT_EQ(c.reason(), t.reason);
        if (r == 1) {
            EXPECT_EQ(c.count, size_t{TLSEXT_IDX_num_builtins});
        } else {
            EXPECT_EQ(c.raw, nullptr);
        }
    }
}

TEST(ExtensionDrivers, EntriesKeepTheirOrderAndData)
{
    Conn c(tls13_method(), true);
    ASSERT_EQ(c.collect(cat({ext(43, {2, 3, 4}), ext(0x7A7A), ext(11, {1, 0})}), kCh), 1);
    const TSRN_RAW_EXT &v = c.raw[TLSEXT_IDX_supported_versions];
    const TSRN_RAW_EXT &pf = c.raw[TLSEXT_IDX_ec_point_formats];
    EXPECT_EQ(v.received_order, 0u);
    EXPECT_EQ(pf.received_order, 2u);
    EXPECT_EQ(Bytes(PACKET_data(&v.data), PACKET_end(&v.data)), (Bytes{2, 3, 4}));
    EXPECT_FALSE(c.raw[TLSEXT_IDX_key_share].present);
}

// A TLS 1.2 server neither parses TLS-1.3-only rows nor lets their finals
// see them: a key share and a pre_shared_key without
// psk_key_exchange_modes pass there, while a TLS 1.3 server judges the
// same block.
TEST(ExtensionDrivers, Tls13OnlyRowsIgnoredByTls12Server)
{
    const Bytes block = cat({ext(13, {0, 2, 4, 3}), ext(51, {0, 0}), ext(41, {0, 0})});
    Conn s12(tls12_method(), true);
    EXPECT_EQ(s12.receive(block, kCh), 1);
    EXPECT_TRUE(s12.raw[TLSEXT_IDX_psk].present);
    EXPECT_EQ(s12.alert(), -1);
    Conn s13(tls13_method(), true);
    s13.sc->hit = 1;
    EXPECT_EQ(s13.receive(block, kCh), 0);
    EXPECT_EQ(s13.alert(), SSL_AD_HANDSHAKE_FAILURE);
    EXPECT_EQ(s13.reason(), SSL_R_NO_SUITABLE_KEY_SHARE);
}

// No extension of a refused block takes effect: a collect failure parses
// nothing, and a parser's failure ends the parse before the later entries
// (custom extensions come after every built-in row).
int g_custom_parsed = 0;
int count_parse(SSL *, unsigned int, unsigned int, const unsigned char *, size_t, X509 *, size_t,
                int *, void *)
{
    g_custom_parsed++;
    return 1;
}

TEST(ExtensionDrivers, RefusedBlockTakesNoEffect)
{
    const Bytes empty_names = ext(47, {0, 0});
    Conn a(tls13_method(), true);
    EXPECT_EQ(a.receive(cat({empty_names, ext(23), ext(23)}), kCh), 0);
    EXPECT_EQ(a.alert(), SSL_AD_ILLEGAL_PARAMETER);
    EXPECT_EQ(a.sc->peer_ca_names, nullptr);

    Conn b(tls13_method(), true);
    ASSERT_EQ(custom_ext_register(nullptr, &b.sc->cert->custext, 2, 65280, kCh, nullptr, nullptr,
                                  nullptr, count_parse, nullptr),
              1);
    g_custom_parsed = 0;
    EXPECT_EQ(b.receive(cat({ext(65280), ext(47, {0, 5, 0})}), kCh), 0);
    EXPECT_EQ(b.alert(), SSL_AD_DECODE_ERROR);
    EXPECT_EQ(b.reason(), SSL_R_LENGTH_MISMATCH);
    EXPECT_EQ(g_custom_parsed, 0);
}

// Unknown types in a block that must hold only known ones.
TEST(ExtensionDrivers, ValidateNoUnknown)
{
    Conn c(tls13_method(), false);
    PACKET p;
    const Bytes good = cat({ext(43, {3, 4}), ext(51)});
    PACKET_buf_init(&p, good.data(), good.size());
    EXPECT_EQ(tls_validate_no_unknown_extensions(c.sc, &p, SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST), 1);
    const Bytes bad = cat({ext(43, {3, 4}), ext(0x1234)});
    PACKET_buf_init(&p, bad.data(), bad.size());
    EXPECT_EQ(tls_validate_no_unknown_extensions(c.sc, &p, SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST), 0);
    EXPECT_EQ(c.alert(), SSL_AD_UNSUPPORTED_EXTENSION);
    EXPECT_EQ(c.reason(), SSL_R_UNSOLICITED_EXTENSION);
}

// A HelloRetryRequest collected as a ServerHello must hold only rows that
// may appear in it.
TEST(ExtensionDrivers, ValidateAllContexts)
{
    Conn c(tls13_method(), false);
    memset(c.sc->exts.flags, SSL_EXT_FLAG_SENT, sizeof(c.sc->exts.flags));
    ASSERT_EQ(c.collect(cat({ext(43, {3, 4}), ext(51, {0, 23})}), kSh, 0), 1);
    EXPECT_EQ(tls_validate_all_contexts(c.sc, SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST, c.raw), 1);
    ASSERT_EQ(c.collect(cat({ext(43, {3, 4}), ext(41, {0, 0})}), kSh, 0), 1);
    EXPECT_EQ(tls_validate_all_contexts(c.sc, SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST, c.raw), 0);
}

// No extension: a ClientHello or TLS 1.2 ServerHello carries no length
// bytes, a TLS 1.3 message an empty block; a sent certificate_authorities
// extension is marked sent in a CertificateRequest.
TEST(ExtensionDrivers, EmptyBlocks)
{
    Conn c(tls13_method(), false);
    int ok = 0;
    EXPECT_EQ(ext_test::without_builtin_rows(c.construct(SSL_EXT_CLIENT_HELLO, &ok)), Bytes{});
    EXPECT_EQ(ok, 1);
    Conn e(tls13_method(), true);  // EncryptedExtensions are the server's
    EXPECT_EQ(e.construct(SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS, &ok), (Bytes{0, 0}));
    EXPECT_EQ(ok, 1);
    Conn s(tls12_method(), true);
    EXPECT_EQ(s.construct(SSL_EXT_TLS1_2_SERVER_HELLO, &ok), Bytes{});
    EXPECT_EQ(ok, 1);

    Conn r(tls13_method(), true);
    X509 *root = ext_test::read_cert("root-ca.pem");
    ASSERT_NE(root, nullptr);
    TESSARN_STACK *names = TESSARN_sk_new_null();
    TESSARN_sk_push(names, X509_NAME_dup(X509_get_subject_name(root)));
    X509_free(root);
    SSL_set_ca_names(r.ssl, names);
    // The request's signature_algorithms row left aside.
    const Bytes block =
        ext_test::without_builtin_rows(r.construct(SSL_EXT_TLS1_3_CERTIFICATE_REQUEST, &ok), true);
    EXPECT_EQ(ok, 1);
    // Block length, type 47, its length, the list length, one name.
    const Bytes dn = ext_test::peer_cert("root-ca.pem").subject;
    ASSERT_FALSE(dn.empty());
    const size_t n = dn.size();
    Bytes list = {(unsigned char)((n + 2) >> 8), (unsigned char)(n + 2), (unsigned char)(n >> 8),
                  (unsigned char)n};
    list.insert(list.end(), dn.begin(), dn.end());
    Bytes want = ext(47, list);
    want.insert(want.begin(), {(unsigned char)(want.size() >> 8), (unsigned char)want.size()});
    EXPECT_EQ(block, want);
    EXPECT_NE(r.sc->exts.flags[TLSEXT_IDX_certificate_authorities] & SSL_EXT_FLAG_SENT, 0);
}

}  // namespace

namespace {

// The outer ClientHello of an ECH attempt leaves its block open for the
// ClientHello constructor; every other ClientHello closes it.
TEST(ExtensionDrivers, OuterEchClientHelloStaysOpen)
{
    for (bool outer : {false, true}) {
        SCOPED_TRACE(outer ? "outer hello" : "plain hello");
        Conn c(tls13_method(), false);
        if (outer) {
            tsrn_ext_ech_state &e = c.sc->exts.ech;
            e.has_config = e.attempted = 1;
            // The outer hello repeats the parsed inner hello's extensions.
            e.inner_exts = static_cast<TSRN_RAW_EXT *>(
                TSRN_zalloc(TLSEXT_IDX_num_builtins * sizeof(TSRN_RAW_EXT)));
            e.inner_exts_count = TLSEXT_IDX_num_builtins;
            // Its ECH extension needs a configuration and an inner hello to
            // encode (here one without extensions).
            const TSRN_HPKE_CIPHERSUITE suite = {TSRN_HPKE_KEM_ID_X25519,
                                                 TSRN_HPKE_KDF_ID_HKDF_SHA256,
                                                 TSRN_HPKE_AEAD_ID_AES_GCM_128};
            TSRN_ECHSTORE *es = TSRN_ECHSTORE_new(nullptr, nullptr);
            ASSERT_EQ(TSRN_ECHSTORE_new_config(es, TSRN_ECH_VERSION, 0, "public.example", suite), 1);
            ASSERT_EQ(SSL_set1_echstore(c.ssl, es), 1);
            TSRN_ECHSTORE_free(es);
            e.suite = suite;
            e.attempted_type = TLSEXT_TYPE_ech;
            Bytes inner = {1, 0, 0, 43, 3, 3};
            inner.insert(inner.end(), 32, 0);
            inner.insert(inner.end(), {0, 0, 2, 0x13, 0x01, 1, 0, 0, 0});
            e.innerch = static_cast<unsigned char *>(TSRN_memdup(inner.data(), inner.size()));
            e.innerch_len = inner.size();
        }
        BUF_MEM *buf = BUF_MEM_new();
        WPACKET pkt;
        ASSERT_TRUE(WPACKET_init(&pkt, buf));
        ASSERT_EQ(tls_construct_extensions(c.sc, &pkt, SSL_EXT_CLIENT_HELLO, nullptr, 0), 1);
        // Only an open block can be closed here (the top level cannot).
        EXPECT_EQ(WPACKET_close(&pkt), outer ? 1 : 0);
        EXPECT_EQ(WPACKET_finish(&pkt), 1);
        BUF_MEM_free(buf);
    }
}

}  // namespace

namespace {

// The extension blocks of RFC 8448's messages and of GnuTLS's ClientHellos
// and ServerHellos are collected whole by the receiver of that message.
TEST(ExtensionDrivers, RealBlocksCollect)
{
    struct {
        const char *file;
        const SSL_METHOD *(*method)();
        bool server;
        unsigned int context;
        std::vector<unsigned int> types;
    } cases[] = {
        {"rfc8448_s3_01_client_hello", tls13_method, true, kCh, {0, 10, 13, 43, 45, 51, 0xFF01}},
        {"rfc8448_s4_01_client_hello", tls13_method, true, kCh, {41, 42, 45, 51}},
        {"rfc8448_s3_02_server_hello", tls13_method, false, kSh, {43, 51}},
        {"rfc8448_s5_02_hello_retry", tls13_method, false, SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST,
         {43, 44, 51}},
        {"rfc8448_s3_03_encrypted_extensions", tls13_method, false,
         SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS, {0, 10}},
        {"rfc8448_s6_04_certificate_request", tls13_method, false,
         SSL_EXT_TLS1_3_CERTIFICATE_REQUEST, {13}},
        {"gnutls_client_hello_tls13", tls13_method, true, kCh, {10, 13, 43, 51}},
        {"gnutls_client_hello_tls12", tls12_method, true, kCh, {10, 11, 13}},
        {"gnutls_client_hello_dtls12", dtls12_method, true, kCh, {10, 13}},
        {"gnutls_server_hello_tls13", tls13_method, false, kSh, {43, 51}},
        {"gnutls_server_hello_tls12", tls12_method, false, kSh, {0xFF01}},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.file);
        std::ifstream f(std::string(EXT_TEST_SEEDS_DIR "/") + t.file, std::ios::binary);
        ASSERT_TRUE(f.good());
        const Bytes seed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_GT(seed.size(), 1u);
        Conn c(t.method(), t.server);
        memset(c.sc->exts.flags, SSL_EXT_FLAG_SENT, sizeof(c.sc->exts.flags));
        ASSERT_EQ(c.collect(Bytes(seed.begin() + 1, seed.end()), t.context), 1);
        for (unsigned int type : t.types) {
            bool found = false;
            for (size_t i = 0; i < TLSEXT_IDX_num_builtins; i++)
                found = found || (c.raw[i].present && c.raw[i].type == type);
            EXPECT_TRUE(found) << type;
        }
    }
}

}  // namespace
