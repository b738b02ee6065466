// The ECH configuration store: ECHConfigLists written here by hand from
// the wire format (base64 text by Nettle), decoded and checked, private
// keys matched to entries, configurations made by the store read back, the
// description of an entry, and stores given to connections.
#include <gtest/gtest.h>
#include <nettle/base64.h>

#include <string>
#include <vector>

#include "alloc_hooks.h"
#include "ech/ech_local.h"
#include "err_queue.h"
#include "ssl_local.h"
#include "tessarn/ech.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

using EchBytes = std::vector<unsigned char>;

EchBytes ech_unhex(const std::string &h)
{
    EchBytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back((unsigned char)std::stoi(h.substr(i, 2), nullptr, 16));
    return b;
}

// RFC 7748 section 6.1: Alice's X25519 key pair.
const std::string kAlicePubHex = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
const std::string kAlicePrivHex = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";

void put16(EchBytes &b, size_t v)
{
    b.push_back((unsigned char)(v >> 8));
    b.push_back((unsigned char)v);
}

struct EchExt {
    uint16_t type;
    size_t len;
};

// One ECHConfig, field by field.
struct EchConfigSpec {
    uint16_t version = 0xfe0d;
    uint8_t config_id = 7;
    uint16_t kem_id = 0x0020;
    EchBytes pub = ech_unhex(kAlicePubHex);
    EchBytes suites = {0, 1, 0, 1, 0, 1, 0, 3};  // HKDF-SHA256 with AES-128-GCM, ChaCha20
    uint8_t max_name = 0;
    std::string name = "example.com";
    std::vector<EchExt> exts;

    EchBytes encode() const
    {
        EchBytes c;
        c.push_back(config_id);
        put16(c, kem_id);
        put16(c, pub.size());
        c.insert(c.end(), pub.begin(), pub.end());
        put16(c, suites.size());
        c.insert(c.end(), suites.begin(), suites.end());
        c.push_back(max_name);
        c.push_back((unsigned char)name.size());
        c.insert(c.end(), name.begin(), name.end());
        EchBytes e;
        for (const EchExt &x : exts) {
            put16(e, x.type);
            put16(e, x.len);
            e.insert(e.end(), x.len, 0xab);
        }
        put16(c, e.size());
        c.insert(c.end(), e.begin(), e.end());
        EchBytes out;
        put16(out, version);
        put16(out, c.size());
        out.insert(out.end(), c.begin(), c.end());
        return out;
    }
};

EchBytes ech_list(const std::vector<EchBytes> &configs)
{
    EchBytes body;
    for (const auto &c : configs)
        body.insert(body.end(), c.begin(), c.end());
    EchBytes out;
    put16(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A list of exactly total bytes: one configuration padded with extensions.
EchBytes ech_list_of_size(size_t total)
{
    EchConfigSpec spec;
    size_t now = ech_list({spec.encode()}).size();
    while (now < total) {
        const size_t room = total - now;
        // Each extension costs 4 bytes beside its value (at most 511).
        size_t len = room - 4 > 511 ? 511 : room - 4;
        if (room - 4 - len != 0 && room - 4 - len < 4)
            len -= 4;
        spec.exts.push_back({0x0001, len});
        now += 4 + len;
    }
    return ech_list({spec.encode()});
}

std::string ech_base64(const EchBytes &b)
{
    std::string out(BASE64_ENCODE_RAW_LENGTH(b.size()), '\0');
    base64_encode_raw(out.data(), b.size(), b.data());
    return out;
}

struct StoreFree {
    void operator()(TSRN_ECHSTORE *es) const { TSRN_ECHSTORE_free(es); }
};
using Store = std::unique_ptr<TSRN_ECHSTORE, StoreFree>;

Store new_store() { return Store(TSRN_ECHSTORE_new(nullptr, nullptr)); }

// Reads text (binary or base64) into es through a memory BIO.
int read_into(TSRN_ECHSTORE *es, const std::string &text, EVP_PKEY *priv = nullptr,
              int for_retry = 0)
{
    BIO *in = BIO_new_mem_buf(text.data(), (int)text.size());
    const int rc = ech_read_priv_echconfiglist(es, in, priv, for_retry);
    BIO_free(in);
    return rc;
}

std::string as_text(const EchBytes &b) { return std::string(b.begin(), b.end()); }

std::string info_of(TSRN_ECHSTORE *es, int index, int *has_private = nullptr,
                    int *for_retry = nullptr)
{
    time_t age = 0;
    char *name = nullptr, *text = nullptr;
    int hp = 0, fr = 0;
    if (TSRN_ECHSTORE_get1_info(es, index, &age, &name, &text, &hp, &fr) != 1)
        return "";
    std::string s = text;
    TSRN_free(name);
    TSRN_free(text);
    if (has_private != nullptr)
        *has_private = hp;
    if (for_retry != nullptr)
        *for_retry = fr;
    return s;
}

// Decoding a hand-written list: every field lands in the entry, the kept
// encoding is the ECHConfig, and the description prints them.
TEST(EchStore, DecodesAListByHand)
{
    EchConfigSpec a, b;
    b.config_id = 0x42;
    b.name = "public.example";
    b.max_name = 0x20;
    b.exts = {{0x0a0a, 3}};
    const EchBytes one = a.encode(), two = b.encode();
    Store es = new_store();
    ASSERT_EQ(read_into(es.get(), as_text(ech_list({one, two}))), 1);
    ASSERT_EQ(es->nentries, 2u);
    const TSRN_ECHSTORE_ENTRY *e = es->entries[1];
    EXPECT_EQ(EchBytes(e->encoded, e->encoded + e->encoded_len), two);
    EXPECT_EQ(e->nexts, 1u);
    EXPECT_EQ(e->exts[0].type, 0x0a0a);
    EXPECT_EQ(e->keyshare, nullptr);
    EXPECT_EQ(info_of(es.get(), 0),
              "[fe0d,07,example.com,[0020,0001,0001,0020,0001,0003]," + kAlicePubHex + ",00,00]");
    EXPECT_EQ(info_of(es.get(), 1),
              "[fe0d,42,public.example,[0020,0001,0001,0020,0001,0003]," + kAlicePubHex +
                  ",20,01]");
    // The same list as base64 text gives the same entries.
    Store es64 = new_store();
    ASSERT_EQ(read_into(es64.get(), ech_base64(ech_list({one, two}))), 1);
    ASSERT_EQ(es64->nentries, 2u);
    EXPECT_EQ(info_of(es64.get(), 1), info_of(es.get(), 1));
    // Out of range.
    time_t age;
    char *n = nullptr, *t = nullptr;
    int hp, fr;
    EXPECT_EQ(TSRN_ECHSTORE_get1_info(es.get(), 2, &age, &n, &t, &hp, &fr), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT)));
}

// Private keys: the RFC 7748 key attaches to the entry with its public key
// and takes the retry flag; a key of no entry fails the load silently and
// the entries stay.
TEST(EchStore, PrivateKeysMatchEntries)
{
    const EchBytes priv_raw = ech_unhex(kAlicePrivHex);
    EVP_PKEY *alice =
        EVP_PKEY_new_raw_private(nullptr, "X25519", nullptr, priv_raw.data(), priv_raw.size());
    ASSERT_NE(alice, nullptr);
    EchConfigSpec other;
    other.pub = EchBytes(32, 9);
    const std::string text = as_text(ech_list({EchConfigSpec().encode(), other.encode()}));
    Store es = new_store();
    ASSERT_EQ(read_into(es.get(), text, alice, 1), 1);
    ASSERT_EQ(es->nentries, 2u);
    int hp = 0, fr = 0;
    info_of(es.get(), 0, &hp, &fr);
    EXPECT_EQ(hp, 1);
    EXPECT_EQ(fr, 1);
    info_of(es.get(), 1, &hp, &fr);
    EXPECT_EQ(hp, 0);
    EXPECT_EQ(fr, 0);

    EVP_PKEY *stranger = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    Store es2 = new_store();
    ERR_clear_error();
    EXPECT_EQ(read_into(es2.get(), text, stranger, 1), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(es2->nentries, 2u);
    EVP_PKEY_free(stranger);
    EVP_PKEY_free(alice);
}

// Configurations made by the store: the kept encoding, as a list, reads
// back into another store with the same description, and the private key
// made with it attaches to the entry read.
TEST(EchStore, NewConfigReadsBack)
{
    const TSRN_HPKE_CIPHERSUITE suites[] = {{0x20, 1, 1}, {0x10, 1, 3}, {0x12, 3, 2}};
    for (const auto &suite : suites) {
        SCOPED_TRACE(suite.kem_id);
        Store es = new_store();
        ASSERT_EQ(TSRN_ECHSTORE_new_config(es.get(), 0xfe0d, 0, "example.com", suite), 1);
        ASSERT_EQ(es->nentries, 1u);
        const TSRN_ECHSTORE_ENTRY *e = es->entries[0];
        int hp = 0, fr = 1;
        const std::string info = info_of(es.get(), 0, &hp, &fr);
        EXPECT_EQ(hp, 1);
        EXPECT_EQ(fr, 0);
        EXPECT_EQ(info.substr(info.size() - 7), ",00,00]");
        EchBytes list;
        put16(list, e->encoded_len);
        list.insert(list.end(), e->encoded, e->encoded + e->encoded_len);
        Store back = new_store();
        ASSERT_EQ(read_into(back.get(), as_text(list), e->keyshare, 0), 1);
        EXPECT_EQ(info_of(back.get(), 0), info);
        EXPECT_EQ(back->entries[0]->keyshare, e->keyshare);
    }
}

// The refusals and limits of reading and making configurations, one row
// each: the input, whether the load succeeds, the entries it adds, and an
// error that must be on the queue (0: the queue must stay empty).
TEST(EchStore, EdgeCases)
{
    auto cfg = [](auto change) {
        EchConfigSpec s;
        change(s);
        return ech_list({s.encode()});
    };
    EchConfigSpec old_version;
    old_version.version = 0xfe0c;
    const EchBytes fe0c = ech_list({old_version.encode()});
    EchBytes zero_list(32, 0);
    const int kInvalid = ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT);
    const int kInternal = ERR_GET_REASON(ERR_R_INTERNAL_ERROR);
    const EchBytes list1499 = ech_list_of_size(1499), list1500 = ech_list_of_size(1500);
    ASSERT_EQ(list1499.size(), 1499u);
    ASSERT_EQ(list1500.size(), 1500u);
    // Padded base64 comes in fours: 1122 bytes are the longest list whose
    // text stays below 1500 bytes (1496).
    const std::string text1496 = ech_base64(ech_list_of_size(1122));
    ASSERT_EQ(text1496.size(), 1496u);
    std::string broken = ech_base64(ech_list({EchConfigSpec().encode()}));
    broken.insert(20, "\n");
    struct Case {
        const char *name;
        std::string input;
        int want;
        size_t added;
        int reason;
    };
    const Case cases[] = {
        {"version fe0c in base64", ech_base64(fe0c), 1, 0, 0},
        {"version fe0c in binary", as_text(fe0c), 0, 0, kInvalid},
        {"base64 of 32 bytes, list length 0", ech_base64(zero_list), 1, 0, 0},
        {"base64 of 31 bytes", ech_base64(EchBytes(31, 0)), 0, 0, kInternal},
        {"binary list of 1499 bytes", as_text(list1499), 1, 1, 0},
        {"binary list of 1500 bytes", as_text(list1500), 0, 0, kInternal},
        {"base64 text of 1496 bytes", text1496, 1, 1, 0},
        {"base64 text of 1500 bytes", ech_base64(EchBytes(1125, 0)), 0, 0, kInternal},
        {"base64 broken over two lines", broken, 0, 0, kInvalid},
        {"empty input", "", 0, 0, kInternal},
        {"4 bytes", "abcd", 0, 0, kInvalid},
        {"3-character public name", as_text(cfg([](EchConfigSpec &s) { s.name = "a.b"; })), 0,
         0, SSL_R_ECH_DECODE_ERROR},
        {"public name 192.0.2.1",
         as_text(cfg([](EchConfigSpec &s) { s.name = "192.0.2.1"; })), 0, 0, 0},
        {"public name host.123", as_text(cfg([](EchConfigSpec &s) { s.name = "host.123"; })),
         0, 0, 0},
        {"public name host.0x1F",
         as_text(cfg([](EchConfigSpec &s) { s.name = "host.0x1F"; })), 0, 0, 0},
        {"public name .example",
         as_text(cfg([](EchConfigSpec &s) { s.name = ".example"; })), 0, 0, 0},
        {"public name host.0x", as_text(cfg([](EchConfigSpec &s) { s.name = "host.0x"; })), 1,
         1, 0},
        {"public name host.123a",
         as_text(cfg([](EchConfigSpec &s) { s.name = "host.123a"; })), 1, 1, 0},
        {"public name with a zero byte",
         as_text(cfg([](EchConfigSpec &s) { s.name = std::string("exa\0mple", 8); })), 0, 0,
         SSL_R_ECH_DECODE_ERROR},
        {"only suite export-only",
         as_text(cfg([](EchConfigSpec &s) { s.suites = {0, 1, 0xff, 0xff}; })), 0, 0, kInvalid},
        {"unknown KDF only", as_text(cfg([](EchConfigSpec &s) { s.suites = {0, 9, 0, 1}; })),
         0, 0, kInvalid},
        {"extension type FE00",
         as_text(cfg([](EchConfigSpec &s) { s.exts = {{0xfe00, 0}}; })), 0, 0, kInvalid},
        {"extension value of 511 bytes",
         as_text(cfg([](EchConfigSpec &s) { s.exts = {{0x0001, 511}}; })), 1, 1, 0},
        {"extension value of 512 bytes",
         as_text(cfg([](EchConfigSpec &s) { s.exts = {{0x0001, 512}}; })), 0, 0,
         SSL_R_BAD_ECHCONFIG_EXTENSION},
        {"suites block of 6 bytes",
         as_text(cfg([](EchConfigSpec &s) { s.suites = {0, 1, 0, 1, 0, 1}; })), 0, 0,
         SSL_R_ECH_DECODE_ERROR},
        {"empty suites block", as_text(cfg([](EchConfigSpec &s) { s.suites = {}; })), 0, 0,
         SSL_R_ECH_DECODE_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store es = new_store();
        ERR_clear_error();
        EXPECT_EQ(read_into(es.get(), c.input), c.want);
        EXPECT_EQ(es->nentries, c.added);
        if (c.reason == 0) {
            EXPECT_EQ(ERR_peek_error(), 0u);
        } else {
            EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, c.reason));
        }
        ERR_clear_error();
    }

    // Making configurations: a 3-character name passes the final checks; a
    // name of 256 characters, another version and an export-only suite do
    // not, and the store stays as it was.
    Store es = new_store();
    EXPECT_EQ(TSRN_ECHSTORE_new_config(es.get(), 0xfe0d, 0, "a.b", {0x20, 1, 1}), 1);
    EXPECT_EQ(TSRN_ECHSTORE_new_config(es.get(), 0xfe0d, 0, std::string(256, 'a').c_str(),
                                       {0x20, 1, 1}),
              0);
    EXPECT_EQ(TSRN_ECHSTORE_new_config(es.get(), 0xfe0c, 0, "example.com", {0x20, 1, 1}), 0);
    EXPECT_EQ(TSRN_ECHSTORE_new_config(es.get(), 0xfe0d, 0, "example.com", {0x20, 1, 0xffff}),
              0);
    EXPECT_EQ(TSRN_ECHSTORE_new_config(es.get(), 0xfe0d, 0, "10.0.0.1", {0x20, 1, 1}), 0);
    EXPECT_EQ(es->nentries, 1u);
    ERR_clear_error();
}

// A connection gets its own copy: the caller's store may go at once, NULL
// removes the copy, and a context's store reaches new connections.
TEST(EchStore, ConnectionsTakeCopies)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    ASSERT_NE(ctx, nullptr);
    SSL *ssl = SSL_new(ctx);
    ASSERT_NE(ssl, nullptr);
    SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
    TSRN_ECHSTORE *es = TSRN_ECHSTORE_new(nullptr, nullptr);
    ASSERT_EQ(TSRN_ECHSTORE_new_config(es, 0xfe0d, 0, "example.com", {0x20, 1, 1}), 1);
    ASSERT_EQ(SSL_set1_echstore(ssl, es), 1);
    const std::string info = info_of(es, 0);
    TSRN_ECHSTORE_free(es);
    ASSERT_NE(sc->ech_store, nullptr);
    EXPECT_EQ(sc->ech_attempted, 1);
    EXPECT_EQ(info_of(sc->ech_store, 0), info);
    EXPECT_EQ(SSL_set1_echstore(ssl, nullptr), 1);
    EXPECT_EQ(sc->ech_store, nullptr);
    EXPECT_EQ(sc->ech_attempted, 0);
    EXPECT_EQ(SSL_set1_echstore(nullptr, nullptr), 0);
    SSL_free(ssl);

    // A context's store is copied into each connection made from it, and
    // released with the context.
    ctx->ech_store = TSRN_ECHSTORE_new(nullptr, nullptr);
    ASSERT_EQ(TSRN_ECHSTORE_new_config(ctx->ech_store, 0xfe0d, 0, "example.org", {0x20, 1, 1}),
              1);
    ssl = SSL_new(ctx);
    ASSERT_NE(ssl, nullptr);
    sc = SSL_CONNECTION_FROM_SSL(ssl);
    ASSERT_NE(sc->ech_store, nullptr);
    EXPECT_NE(sc->ech_store, ctx->ech_store);
    EXPECT_EQ(sc->ech_attempted, 1);
    EXPECT_EQ(info_of(sc->ech_store, 0), info_of(ctx->ech_store, 0));
    SSL_free(ssl);
    SSL_CTX_free(ctx);
}

// Failed allocations anywhere in reading, making and copying leave no
// block behind.
TEST(EchStore, AllocationFailuresLeaveNoLeak)
{
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    EchConfigSpec b;
    b.exts = {{0x0a0a, 3}, {0x0b0b, 0}};
    const std::string text = ech_base64(ech_list({EchConfigSpec().encode(), b.encode()}));
    const auto sweep = tsrn_test::alloc_fail_sweep_threads(
        [&] {
            TSRN_ECHSTORE *es = TSRN_ECHSTORE_new(nullptr, nullptr);
            if (es == nullptr)
                return;
            read_into(es, text);
            TSRN_ECHSTORE_new_config(es, 0xfe0d, 0, "example.com", {0x20, 1, 1});
            TSRN_ECHSTORE_free(tsrn_echstore_dup(es));
            TSRN_ECHSTORE_free(es);
        },
        5000);
    EXPECT_GT(sweep.failed_runs, 10);
    for (const auto &l : sweep.leaks)
        ADD_FAILURE() << l;
}

}  // namespace
