// Custom extensions: what may be registered, the add and parse callbacks
// and their results in built and received blocks, a server answering only
// what it received, a client refusing answers it did not ask for, and
// per-connection flags after the context's list is copied.
#include "ext_fixtures.h"

namespace {

using ext_test::Bytes;
using ext_test::cat;
using ext_test::Conn;
using ext_test::ext;

constexpr unsigned int kCustCh = SSL_EXT_CLIENT_HELLO;
constexpr unsigned int kCustChEe = SSL_EXT_CLIENT_HELLO | SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS;

struct CbLog {
    int add_result = 1;
    int add_alert = 0;
    int parse_result = 1;
    int adds = 0, frees = 0, parses = 0;
    Bytes payload = {0xAB, 0xCD};
    Bytes seen;
};

int log_add(SSL *, unsigned int, unsigned int, const unsigned char **out, size_t *outlen, X509 *,
            size_t, int *al, void *arg)
{
    auto *log = static_cast<CbLog *>(arg);
    log->adds++;
    if (log->add_alert != 0)
        *al = log->add_alert;
    *out = log->payload.data();
    *outlen = log->payload.size();
    return log->add_result;
}

void log_free(SSL *, unsigned int, unsigned int, const unsigned char *, void *arg)
{
    static_cast<CbLog *>(arg)->frees++;
}

int log_parse(SSL *, unsigned int, unsigned int, const unsigned char *in, size_t inlen, X509 *,
              size_t, int *al, void *arg)
{
    auto *log = static_cast<CbLog *>(arg);
    log->parses++;
    log->seen.assign(in, in + inlen);
    *al = SSL_AD_ILLEGAL_PARAMETER;
    return log->parse_result;
}

bool add(SSL_CTX *ctx, unsigned int type, unsigned int context, CbLog *log)
{
    return SSL_CTX_add_custom_ext(ctx, type, context, log_add, log_free, log, log_parse, log) == 1;
}

Bytes with_len(const Bytes &block)
{
    Bytes b = {(unsigned char)(block.size() >> 8), (unsigned char)block.size()};
    b.insert(b.end(), block.begin(), block.end());
    return b;
}

TEST(CustomExtensions, RegistrationLimits)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    ASSERT_NE(ctx, nullptr);
    CbLog log;
    struct {
        unsigned int type;
        bool ok;
    } cases[] = {
        {0xFF01, false}, {0x10000, false}, {0, false},     {41, false}, {0xFE0D, false},
        {65280, true},   {65280, false},   {18, true},     {65284, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(add(ctx, c.type, kCustCh, &log), c.ok);
    }
    // A free callback without an add callback.
    EXPECT_EQ(SSL_CTX_add_custom_ext(ctx, 65282, kCustCh, nullptr, log_free, nullptr, nullptr,
                                     nullptr),
              0);
    // The old server form conflicts with a both-roles record of the type.
    EXPECT_EQ(SSL_CTX_add_server_custom_ext(ctx, 65284, nullptr, nullptr, nullptr, nullptr,
                                            nullptr),
              0);
    EXPECT_EQ(SSL_CTX_add_server_custom_ext(ctx, 65283, nullptr, nullptr, nullptr, nullptr,
                                            nullptr),
              1);
    EXPECT_EQ(SSL_CTX_has_client_custom_ext(ctx, 65280), 1);
    EXPECT_EQ(SSL_CTX_has_client_custom_ext(ctx, 65283), 0);
    SSL_CTX_free(ctx);
}

// The add callback: positive sends its data (first in the block), 0
// leaves no trace, negative fails with its alert and "callback failed".
TEST(CustomExtensions, AddResults)
{
    struct {
        const char *name;
        int result;
        int alert;
        bool ok;
        Bytes block;
    } cases[] = {
        {"sent", 1, 0, true, with_len(ext(65280, {0xAB, 0xCD}))},
        {"not sent", 0, 0, true, {}},
        {"failed", -1, 42, false, {}},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        SSL_CTX *ctx = SSL_CTX_new(tls13_method());
        CbLog log;
        log.add_result = t.result;
        log.add_alert = t.alert;
        ASSERT_TRUE(add(ctx, 65280, kCustCh, &log));
        Conn c(ctx, false);
        SSL_CTX_free(ctx);
        int ok = 0;
        EXPECT_EQ(ext_test::without_builtin_rows(c.construct(kCustCh, &ok)), t.block);
        EXPECT_EQ(ok, t.ok ? 1 : 0);
        EXPECT_EQ(log.adds, 1);
        EXPECT_EQ(log.frees, t.result > 0 ? 1 : 0);
        if (!t.ok) {
            EXPECT_EQ(c.alert(), t.alert);
            EXPECT_EQ(c.reason(), SSL_R_CALLBACK_FAILED);
        }
    }
}

// A server parses what came, marks it received and answers it; another
// registered extension that did not come is not answered. A failing parse
// callback ends the block with its alert.
TEST(CustomExtensions, ServerAnswersOnlyWhatItReceived)
{
    SSL_CTX *ctx = SSL_CTX_new(tls13_method());
    CbLog came, absent;
    ASSERT_TRUE(add(ctx, 65280, kCustChEe, &came));
    ASSERT_TRUE(add(ctx, 65285, kCustChEe, &absent));
    Conn s(ctx, true);
    Conn other(ctx, true);
    SSL_CTX_free(ctx);
    // A ClientHello that carries what TLS 1.3 demands (signature schemes,
    // a key share) and the custom extension.
    s.sc->exts.peer_tmp = nullptr;
    s.sc->hit = 1;
    s.sc->exts.psk_kex_mode = TLSEXT_KEX_MODE_FLAG_KE;
    ASSERT_EQ(s.collect(cat({ext(13, {0, 2, 4, 3}), ext(65280, {7})}), kCustCh), 1);
    s.sc->exts.psk_kex_mode = TLSEXT_KEX_MODE_FLAG_KE;
    ASSERT_EQ(tls_parse_all_extensions(s.sc, kCustCh, s.raw, nullptr, 0, 1), 1);
    EXPECT_EQ(came.parses, 1);
    EXPECT_EQ(came.seen, Bytes{7});
    EXPECT_EQ(absent.parses, 0);
    int ok = 0;
    EXPECT_EQ(s.construct(SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS, &ok),
              with_len(ext(65280, {0xAB, 0xCD})));
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(absent.adds, 0);
    // The second connection of the context keeps its own flags.
    EXPECT_EQ(other.construct(SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS, &ok), (Bytes{0, 0}));
    EXPECT_EQ(came.adds, 1);

    came.parse_result = 0;
    Conn f(tls13_method(), true);
    ASSERT_EQ(custom_ext_register(nullptr, &f.sc->cert->custext, 2, 65280, kCustCh, nullptr,
                                  nullptr, nullptr, log_parse, &came),
              1);
    EXPECT_EQ(f.receive(ext(65280), kCustCh), 0);
    EXPECT_EQ(f.alert(), SSL_AD_ILLEGAL_PARAMETER);
    EXPECT_EQ(f.reason(), SSL_R_BAD_EXTENSION);
}

// Custom extensions come before every built-in row in a built block, and
// are parsed after them in a received one.
bool g_names_seen_first = false;
int names_parse(SSL *s, unsigned int, unsigned int, const unsigned char *, size_t, X509 *, size_t,
                int *, void *)
{
    g_names_seen_first = SSL_CONNECTION_FROM_SSL(s)->peer_ca_names != nullptr;
    return 1;
}

TEST(CustomExtensions, FirstWhenBuiltLastWhenParsed)
{
    const unsigned int cr = SSL_EXT_TLS1_3_CERTIFICATE_REQUEST;
    SSL_CTX *ctx = SSL_CTX_new(tls13_method());
    CbLog log;
    log.payload = {9};
    ASSERT_TRUE(add(ctx, 65300, cr, &log));
    X509 *root = ext_test::read_cert("root-ca.pem");
    ASSERT_NE(root, nullptr);
    TESSARN_STACK *names = TESSARN_sk_new_null();
    TESSARN_sk_push(names, X509_NAME_dup(X509_get_subject_name(root)));
    X509_free(root);
    SSL_CTX_set_ca_names(ctx, names);
    Conn s(ctx, true);
    SSL_CTX_free(ctx);
    // The request's own signature_algorithms row left aside.
    const Bytes block = ext_test::without_builtin_rows(s.construct(cr), true);
    ASSERT_GE(block.size(), 11u);
    EXPECT_EQ(Bytes(block.begin() + 2, block.begin() + 7), ext(65300, {9}));
    EXPECT_EQ(block[7], 0);
    EXPECT_EQ(block[8], 47);

    Conn c(tls13_method(), false);
    ASSERT_EQ(custom_ext_register(nullptr, &c.sc->cert->custext, 2, 65300, cr, nullptr, nullptr,
                                  nullptr, names_parse, nullptr),
              1);
    g_names_seen_first = false;
    const Bytes received(block.begin() + 2, block.end());
    EXPECT_EQ(c.collect(received, cr), 1);
    EXPECT_EQ(tls_parse_all_extensions(c.sc, cr, c.raw, nullptr, 0, 0), 1);
    EXPECT_TRUE(g_names_seen_first);
}

// A client takes answers only to what it sent.
TEST(CustomExtensions, ClientRefusesUnrequestedAnswer)
{
    SSL_CTX *ctx = SSL_CTX_new(tls12_method());
    CbLog log;
    ASSERT_TRUE(add(ctx, 65280, kCustCh | SSL_EXT_TLS1_2_SERVER_HELLO, &log));
    Conn c(ctx, false);
    Conn asked(ctx, false);
    SSL_CTX_free(ctx);
    const Bytes answer = ext(65280, {1});
    const unsigned int sh = SSL_EXT_TLS1_2_SERVER_HELLO | SSL_EXT_TLS1_3_SERVER_HELLO;
    EXPECT_EQ(c.receive(answer, sh), 0);
    EXPECT_EQ(c.alert(), SSL_AD_UNSUPPORTED_EXTENSION);
    EXPECT_EQ(c.reason(), SSL_R_BAD_EXTENSION);
    EXPECT_EQ(log.parses, 0);

    // After offering it in a ClientHello the answer is parsed (beside the
    // renegotiation_info a TLS 1.2 server must send).
    asked.construct(kCustCh);
    EXPECT_EQ(asked.receive(cat({ext(0xFF01, {0}), answer}), sh), 1);
    EXPECT_EQ(log.parses, 1);
}

// Old-form registrations keep their own wrapper records per connection:
// the callbacks still reach the old arguments through each copy.
int old_add(SSL *, unsigned int, const unsigned char **out, size_t *outlen, int *, void *arg)
{
    ++*static_cast<int *>(arg);
    static const unsigned char data[] = {5};
    *out = data;
    *outlen = 1;
    return 1;
}

TEST(CustomExtensions, OldFormCopiedPerConnection)
{
    SSL_CTX *ctx = SSL_CTX_new(tls12_method());
    int calls = 0;
    ASSERT_EQ(SSL_CTX_add_server_custom_ext(ctx, 65290, old_add, nullptr, &calls, nullptr,
                                            nullptr),
              1);
    Conn a(ctx, true);
    Conn b(ctx, true);
    SSL_CTX_free(ctx);
    ASSERT_EQ(a.sc->cert->custext.meths_count, 1u);
    EXPECT_NE(a.sc->cert->custext.meths[0].add_arg, b.sc->cert->custext.meths[0].add_arg);
    ASSERT_EQ(a.collect(ext(65290), kCustCh), 1);
    ASSERT_EQ(tls_parse_all_extensions(a.sc, kCustCh, a.raw, nullptr, 0, 0), 1);
    EXPECT_EQ(a.construct(SSL_EXT_TLS1_2_SERVER_HELLO), with_len(ext(65290, {5})));
    EXPECT_EQ(b.construct(SSL_EXT_TLS1_2_SERVER_HELLO), Bytes{});
    EXPECT_EQ(calls, 1);
}

// A server-information block registers its extension.
TEST(CustomExtensions, ServerInfoRegistersItsExtension)
{
    SSL_CTX *ctx = SSL_CTX_new(tls12_method());
    const unsigned char v2[] = {0, 0, 0x01, 0x80, 0xFF, 0x10, 0, 1, 9};
    ASSERT_EQ(SSL_CTX_use_serverinfo_ex(ctx, 2, v2, sizeof(v2)), 1);
    EXPECT_NE(custom_ext_find(&ctx->cert->custext, 1, 0xFF10, nullptr), nullptr);
    SSL_CTX_free(ctx);
}

}  // namespace
