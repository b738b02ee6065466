// Certificate lists (TLS 1.2 and TLS 1.3 with per-entry extension blocks)
// from an explicit chain, the context's extra certificates or a store;
// raw public keys written and read; CA-name lists; and the alert for each
// certificate verification result. The certificates are certtool's and
// the bytes they must appear as are GnuTLS's decoding of them.
#include "ext_fixtures.h"
#include "tessarn/ssl_config.h"
#include "tessarn/x509_cert.h"
#include "tessarn/x509_vfy.h"

namespace {

using ext_test::Bytes;
using ext_test::Conn;
using ext_test::peer_cert;
using ext_test::read_cert;

// Three big-endian bytes, the form of the certificate and list lengths here: 300 gives 00 01 2C.
// Bits above the lowest 24 are dropped without an error, so n must stay below 2^24.
Bytes u24(size_t n) { return {(unsigned char)(n >> 16), (unsigned char)(n >> 8), (unsigned char)n}; }

// The list of certificates by file name, with empty extension blocks in
// TLS 1.3.
Bytes expected_list(std::initializer_list<const char *> names, bool tls13)
{
    // The entries are gathered first because the outer length stands in front of them and is known
    // only at the end.
    Bytes body;
    for (const char *n : names) {
        const Bytes der = peer_cert(n).der;
        EXPECT_FALSE(der.empty()) << n;
        const Bytes len = u24(der.size());
        body.insert(body.end(), len.begin(), len.end());
        body.insert(body.end(), der.begin(), der.end());
        // The extension block counts toward the outer length but not toward the certificate's own
        // length. One 700-byte certificate gives an outer length of 703 in TLS 1.2 and 705 in TLS
        // 1.3.
        if (tls13)
            body.insert(body.end(), {0, 0});
    }
    Bytes out = u24(body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// After a failed write ok is 0 and bytes stays empty, so comparing bytes with a non-empty
// expectation also catches the failure.
struct Written {
    int ok = 0;
    Bytes bytes;
};

// Runs fn on a fresh packet over a growing buffer and returns a copy of what it wrote, so callers
// own no packet or buffer themselves.
template <typename F>
Written write_with(F &&fn)
{
    Written w;
    BUF_MEM *buf = BUF_MEM_new();
    WPACKET pkt;
    size_t n = 0;
    // The chain stops at the first step that fails. The total is read while the packet is still
    // open, before WPACKET_finish closes it.
    w.ok = WPACKET_init(&pkt, buf) && fn(&pkt) && WPACKET_get_total_written(&pkt, &n)
           && WPACKET_finish(&pkt);
    if (w.ok)
        w.bytes.assign(buf->data, buf->data + n);
    else
        WPACKET_drop_subs(&pkt);
    BUF_MEM_free(buf);
    return w;
}

// The fixture owns the three certificates. Tests put the bare pointers into stacks and CERT_PKEY
// structures without taking references, so they free such a stack with TESSARN_sk_free and leave
// its elements alone.
class CertLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        leaf = read_cert("rsa-leaf.pem");
        inter = read_cert("int-ca.pem");
        root = read_cert("root-ca.pem");
        // A failure here skips the test body, but TearDown still runs. The members start as null,
        // so it can free whatever was loaded.
        ASSERT_TRUE(leaf && inter && root);
    }
    void TearDown() override
    {
        X509_free(leaf);
        X509_free(inter);
        X509_free(root);
    }
    Written output(Conn &c, CERT_PKEY *cpk)
    {
        return write_with([&](WPACKET *p) { return ssl3_output_cert_chain(c.sc, p, cpk, 0); });
    }
    X509 *leaf = nullptr, *inter = nullptr, *root = nullptr;
};

TEST_F(CertLists, ExplicitChainAndExtraCertificates)
{
    for (bool tls13 : {false, true}) {
        SCOPED_TRACE(tls13 ? "TLS 1.3" : "TLS 1.2");
        Conn c(tls13 ? tls13_method() : tls12_method(), true);
        TESSARN_STACK *chain = TESSARN_sk_new_null();
        TESSARN_sk_push(chain, inter);
        // Filled by position: the certificate comes first and the explicit chain third. Both are
        // borrowed, and the structure needs no cleanup of its own.
        CERT_PKEY cpk = {leaf, nullptr, chain, nullptr, 0};
        const Bytes want = expected_list({"rsa-leaf.pem", "int-ca.pem"}, tls13);
        Written w = output(c, &cpk);
        EXPECT_EQ(w.ok, 1);
        EXPECT_EQ(w.bytes, want);

        // Without an explicit chain the context's extra certificates follow.
        cpk.chain = nullptr;
        SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(c.sc);
        ctx->extra_certs = chain;
        w = output(c, &cpk);
        // The chain was only lent to the context. It is detached before the stack is freed below,
        // so the context is not left with a dangling pointer.
        ctx->extra_certs = nullptr;
        EXPECT_EQ(w.bytes, want);
        TESSARN_sk_free(chain);
    }
}

TEST_F(CertLists, ChainBuiltFromTheStoreEvenWhenVerificationFails)
{
    Conn c(tls12_method(), true);
    SSL_CTX *ctx = SSL_CONNECTION_GET_CTX(c.sc);
    X509_STORE *store = X509_STORE_new();
    X509_STORE_add_cert(store, inter);
    // The context's previous store is released before its pointer is overwritten. The new store is
    // handed over to the context, which is why this test does not free it.
    X509_STORE_free(ctx->cert_store);
    ctx->cert_store = store;
    CERT_PKEY cpk = {leaf, nullptr, nullptr, nullptr, 0};
    // No root in the store: verification fails, the chain found is sent.
    Written w = output(c, &cpk);
    EXPECT_EQ(w.ok, 1);
    EXPECT_EQ(w.bytes, expected_list({"rsa-leaf.pem", "int-ca.pem"}, false));
    // With the root present the chain can be completed, and the root itself is then part of what
    // is sent.
    X509_STORE_add_cert(store, root);
    w = output(c, &cpk);
    EXPECT_EQ(w.bytes, expected_list({"rsa-leaf.pem", "int-ca.pem", "root-ca.pem"}, false));
    // A configured chain, even an empty one, is not extended from the store.
    cpk.chain = TESSARN_sk_new_null();
    w = output(c, &cpk);
    EXPECT_EQ(w.bytes, expected_list({"rsa-leaf.pem"}, false));
    TESSARN_sk_free(cpk.chain);
    // Back to no configured chain. With the empty one still in place, the next check would pass
    // whether or not the mode had any effect.
    cpk.chain = nullptr;
    // The no-auto-chain mode sends the certificate alone.
    c.sc->mode |= 0x8;
    w = output(c, &cpk);
    EXPECT_EQ(w.bytes, expected_list({"rsa-leaf.pem"}, false));
    // No certificate at all: an empty list.
    w = output(c, nullptr);
    EXPECT_EQ(w.bytes, u24(0));
}

TEST_F(CertLists, RawPublicKeysWritten)
{
    X509 *p256 = read_cert("p256-leaf.pem");
    ASSERT_NE(p256, nullptr);
    const Bytes spki = peer_cert("p256-leaf.pem").spki;
    ASSERT_FALSE(spki.empty());
    CERT_PKEY cpk = {p256, nullptr, nullptr, nullptr, 0};
    Bytes entry = u24(spki.size());
    entry.insert(entry.end(), spki.begin(), spki.end());

    Conn c12(tls12_method(), false);
    Written w = write_with([&](WPACKET *p) { return tls_output_rpk(c12.sc, p, &cpk); });
    EXPECT_EQ(w.bytes, entry);

    Conn c13(tls13_method(), false);
    w = write_with([&](WPACKET *p) { return tls_output_rpk(c13.sc, p, &cpk); });
    Bytes list = entry;
    list.insert(list.end(), {0, 0});
    // TLS 1.3 wraps the entry in a list: a 91-byte key makes an entry of 94 bytes, 96 with its
    // extension block, and 99 with the list length in front. TLS 1.2 sends the 94 bytes alone.
    Bytes want = u24(list.size());
    want.insert(want.end(), list.begin(), list.end());
    EXPECT_EQ(w.bytes, want);

    // No key: a client sends an empty certificate, a server fails.
    for (bool tls13 : {false, true}) {
        Conn c(tls13 ? tls13_method() : tls12_method(), false);
        w = write_with([&](WPACKET *p) { return tls_output_rpk(c.sc, p, nullptr); });
        EXPECT_EQ(w.bytes, u24(0));
    }
    Conn s(tls13_method(), true);
    w = write_with([&](WPACKET *p) { return tls_output_rpk(s.sc, p, nullptr); });
    EXPECT_EQ(w.ok, 0);
    EXPECT_EQ(s.alert(), SSL_AD_INTERNAL_ERROR);
    X509_free(p256);
}

TEST_F(CertLists, RawPublicKeysRead)
{
    // A DSA SubjectPublicKeyInfo whose algorithm carries no p, q and g.
    const Bytes kDsaNoParams = {0x30, 0x11, 0x30, 0x09, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE,
                                0x38, 0x04, 0x01, 0x03, 0x04, 0x00, 0x02, 0x01, 0x05};
    const Bytes spki = peer_cert("p256-leaf.pem").spki;
    ASSERT_FALSE(spki.empty());
    auto cat = ext_test::cat;
    const Bytes entry = cat({u24(spki.size()), spki, Bytes{0, 0}});
    // TLS 1.3 bodies start with the length byte of the request context: {0} is an empty context,
    // {1, 9} a context of one byte. TLS 1.2 bodies start directly with the key length.
    struct {
        const char *name;
        bool tls13;
        Bytes body;
        int reason;  // 0: accepted
        bool key;
        // Compared only in rows with a non-zero reason; a row that names no alert expects
        // decode_error.
        int alert = SSL_AD_DECODE_ERROR;
    } cases[] = {
        {"TLS 1.2", false, cat({u24(spki.size()), spki}), 0, true},
        {"DSA key without domain parameters", false, cat({u24(kDsaNoParams.size()), kDsaNoParams}),
         SSL_R_UNABLE_TO_FIND_PUBLIC_KEY_PARAMETERS, false, SSL_AD_INTERNAL_ERROR},
        {"TLS 1.2 empty", false, u24(0), 0, false},
        {"TLS 1.3", true, cat({Bytes{0}, u24(entry.size()), entry}), 0, true},
        {"TLS 1.3 empty list", true, cat({Bytes{0}, u24(0)}), 0, false},
        {"TLS 1.3 two entries", true, cat({Bytes{0}, u24(2 * entry.size()), entry, entry}),
         SSL_R_BAD_LENGTH, false},
        {"TLS 1.3 empty entry", true, cat({Bytes{0}, u24(5), u24(0), Bytes{0, 0}}),
         SSL_R_EMPTY_RAW_PUBLIC_KEY, false},
        {"TLS 1.3 request context where none was sent", true,
         cat({Bytes{1, 9}, u24(entry.size()), entry}), SSL_R_INVALID_CONTEXT, false},
        {"list length beyond the message", true, cat({Bytes{0}, u24(entry.size() + 1), entry}),
         SSL_R_LENGTH_MISMATCH, false},
        {"key with trailing bytes", false, cat({u24(spki.size() + 1), spki, Bytes{0}}),
         SSL_R_LENGTH_MISMATCH, false},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        Conn c(t.tls13 ? tls13_method() : tls12_method(), false);
        PACKET p;
        PACKET_buf_init(&p, t.body.data(), t.body.size());
        EVP_PKEY *key = nullptr;
        EXPECT_EQ(tls_process_rpk(c.sc, &p, &key), t.reason == 0 ? 1 : 0);
        // Checked apart from the return value, because an empty message is accepted and still
        // yields no key.
        EXPECT_EQ(key != nullptr, t.key);
        if (t.reason != 0) {
            EXPECT_EQ(c.alert(), t.alert);
            EXPECT_EQ(c.reason(), t.reason);
        }
        if (key != nullptr) {
            // Starting from null makes i2d_PUBKEY allocate the buffer, which is freed below.
            // Encoding the key again must give back the exact bytes that GnuTLS decoded.
            unsigned char *der = nullptr;
            const int n = i2d_PUBKEY(key, &der);
            // A negative result from i2d_PUBKEY becomes an empty range, so the comparison fails
            // cleanly.
            EXPECT_EQ(Bytes(der, der + (n > 0 ? n : 0)), spki);
            TSRN_free(der);
        }
        EVP_PKEY_free(key);
    }
}

TEST_F(CertLists, CaNames)
{
    const Bytes dn = peer_cert("root-ca.pem").subject;
    ASSERT_FALSE(dn.empty());
    auto cat = ext_test::cat;
    auto u16 = [](size_t n) { return Bytes{(unsigned char)(n >> 8), (unsigned char)n}; };
    // An alert of -1 marks a list that must be accepted; only then is names compared. In the row
    // with an extra byte both lengths agree with the data, so the surplus shows only when the name
    // itself is decoded.
    struct {
        const char *name;
        Bytes list;
        int alert, reason;
        int names;
    } cases[] = {
        {"one name", cat({u16(dn.size() + 2), u16(dn.size()), dn}), -1, 0, 1},
        {"empty list", u16(0), -1, 0, 0},
        {"a byte after the name inside its length",
         cat({u16(dn.size() + 3), u16(dn.size() + 1), dn, Bytes{0}}), 50,
         SSL_R_CA_DN_LENGTH_MISMATCH, -1},
        {"list longer than the data", cat({u16(dn.size() + 9), u16(dn.size()), dn}), 50,
         SSL_R_LENGTH_MISMATCH, -1},
        {"not a name", cat({u16(4), u16(2), Bytes{5, 0}}), 50, ERR_R_ASN1_LIB, -1},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        Conn c(tls13_method(), false);
        PACKET p;
        PACKET_buf_init(&p, t.list.data(), t.list.size());
        EXPECT_EQ(parse_ca_names(c.sc, &p), t.alert == -1 ? 1 : 0);
        EXPECT_EQ(c.alert(), t.alert);
        if (t.alert != -1) {
            EXPECT_EQ(c.reason(), t.reason);
            EXPECT_EQ(c.sc->peer_ca_names, nullptr);
        } else {
            // An accepted empty list still leaves a stack, with no elements, whereas a refused
            // list leaves the pointer null.
            ASSERT_NE(c.sc->peer_ca_names, nullptr);
            EXPECT_EQ(TESSARN_sk_num(c.sc->peer_ca_names), t.names);
        }
    }

    // Writing: the names, or only the zero length under the no-CA-names
    // option.
    Conn s(tls13_method(), true);
    TESSARN_STACK *names = TESSARN_sk_new_null();
    // The stack gets its own duplicate, since root belongs to the fixture; the names are therefore
    // freed together with the stack at the end.
    TESSARN_sk_push(names, X509_NAME_dup(X509_get_subject_name(root)));
    Written w = write_with([&](WPACKET *p) { return construct_ca_names(s.sc, names, p); });
    EXPECT_EQ(w.bytes, cat({u16(dn.size() + 2), u16(dn.size()), dn}));
    s.sc->options |= SSL_OP_DISABLE_TLSEXT_CA_NAMES;
    w = write_with([&](WPACKET *p) { return construct_ca_names(s.sc, names, p); });
    EXPECT_EQ(w.bytes, u16(0));
    TESSARN_sk_pop_free(names, [](void *n) { X509_NAME_free(static_cast<X509_NAME *>(n)); });
}

// The 40 verification results with their alerts; anything else is
// certificate_unknown.
TEST(VerifyResultAlert, Table)
{
    // Each row is a verification result and the alert it must give: for {10, 45},
    // ssl_verify_result_to_alert(10) has to return 45.
    const int rows[][2] = {
        {50, 40}, {67, 42}, {94, 42}, {68, 42}, {22, 48}, {10, 45}, {9, 42},  {28, 42},
        {23, 44}, {7, 51},  {27, 42}, {12, 45}, {11, 42}, {8, 51},  {65, 42}, {18, 48},
        {66, 42}, {63, 42}, {14, 42}, {13, 42}, {15, 42}, {16, 42}, {62, 42}, {79, 48},
        {69, 80}, {26, 43}, {64, 42}, {17, 80}, {25, 48}, {19, 48}, {70, 80}, {6, 42},
        {4, 42},  {5, 42},  {3, 48},  {33, 48}, {2, 48},  {20, 48}, {21, 48}, {1, 80},
    };
    // Adding or dropping a row stops compilation until the count is changed too.
    static_assert(std::size(rows) == 40);
    for (const auto &r : rows)
        EXPECT_EQ(ssl_verify_result_to_alert(r[0]), r[1]) << r[0];
    // None of these values is in the table: 24 and 71 sit right beside listed results, 0 and -1
    // lie below them, and 1000 lies far above.
    for (long other : {0L, 24L, 71L, 1000L, -1L})
        EXPECT_EQ(ssl_verify_result_to_alert(other), SSL_AD_CERTIFICATE_UNKNOWN) << other;
}

}  // namespace
