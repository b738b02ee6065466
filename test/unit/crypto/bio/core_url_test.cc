// The core BIO bridge and the URL parser.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/bio.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/httperr.h"

namespace {

// Tests the reference-counted handle around a BIO, the bridge BIO that reaches such a handle
// through functions registered per library context, and the URL splitter. Bridge tests need the
// functions installed under a context before a bridge is made for it; install_all does that for
// everything but gets. The URL tests go through parse, which turns the parser's C strings into a
// Url and releases them, so the tables can compare plain strings. The destroy counter below links
// the first test to the callback it installs.
int g_destroyed = 0;
// Runs when the last reference to a BIO of the "tracked" method goes, so the counter tells apart a
// dropped reference and a real destruction. Returning 1 reports success.
int note_destroy(BIO *)
{
    g_destroyed++;
    return 1;
}

TEST(CoreBio, WrapperKeepsTheBioAliveUntilItsLastReference)
{
    BIO_METHOD *m = BIO_meth_new(BIO_TYPE_SOURCE_SINK, "tracked");
    BIO_meth_set_destroy(m, note_destroy);
    BIO *b = BIO_new(m);
    TSRN_CORE_BIO *cb = tsrn_core_bio_new_from_bio(b);
    ASSERT_NE(cb, nullptr);
    g_destroyed = 0;
    // The handle took a reference of its own when it was made, so b outlives this call and the
    // counter stays at 0.
    BIO_free(b);  // the caller's reference
    EXPECT_EQ(g_destroyed, 0);

    // The handle now has two references. The first free only takes one off; the second ends the
    // handle and with it the last reference to b, so the counter reads 0 and then 1.
    tsrn_core_bio_up_ref(cb);
    EXPECT_EQ(tsrn_core_bio_free(cb), 1);
    EXPECT_EQ(g_destroyed, 0);
    EXPECT_EQ(tsrn_core_bio_free(cb), 1);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(tsrn_core_bio_free(nullptr), 1);
    // The method goes last because destroying b calls note_destroy through it.
    BIO_meth_free(m);
}

// Turns functions of different signatures into the one pointer type that the registration call
// accepts. A pointer stored this way must be cast back to its real signature before it is called.
template <typename F>
tsrn_bio_core_fn as_fn(F f)
{
    return reinterpret_cast<tsrn_bio_core_fn>(f);
}

// Registers six functions and leaves gets out. The bridge test adds gets for its first context and
// relies on its absence in the second.
void install_all(TSRN_LIB_CTX *ctx)
{
    tsrn_bio_core_set_function(ctx, TSRN_FUNC_BIO_READ_EX, as_fn(tsrn_core_bio_read_ex));
    tsrn_bio_core_set_function(ctx, TSRN_FUNC_BIO_WRITE_EX, as_fn(tsrn_core_bio_write_ex));
    tsrn_bio_core_set_function(ctx, TSRN_FUNC_BIO_PUTS, as_fn(tsrn_core_bio_puts));
    tsrn_bio_core_set_function(ctx, TSRN_FUNC_BIO_CTRL, as_fn(tsrn_core_bio_ctrl));
    tsrn_bio_core_set_function(ctx, TSRN_FUNC_BIO_UP_REF, as_fn(tsrn_core_bio_up_ref));
    tsrn_bio_core_set_function(ctx, TSRN_FUNC_BIO_FREE, as_fn(tsrn_core_bio_free));
}

TEST(CoreBio, BridgeBioDrivesTheWrappedBio)
{
    // Any distinct pointer serves as a context key here.
    static char ctx_a_storage, ctx_b_storage;
    TSRN_LIB_CTX *ctx = reinterpret_cast<TSRN_LIB_CTX *>(&ctx_a_storage);
    install_all(ctx);
    tsrn_bio_core_set_function(ctx, TSRN_FUNC_BIO_GETS, as_fn(tsrn_core_bio_gets));

    BIO *mem = BIO_new(BIO_s_mem());
    TSRN_CORE_BIO *cb = tsrn_core_bio_new_from_bio(mem);
    BIO *bridge = BIO_new_from_core_bio(ctx, cb);
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(BIO_method_type(bridge), BIO_TYPE_CORE_TO_PROV);
    // Five bytes up to and including the newline plus four for "more" make 9; the "!" below brings
    // the pending count to 10.
    EXPECT_EQ(BIO_puts(bridge, "line\nmore"), 9);
    EXPECT_EQ(BIO_write(bridge, "!", 1), 1);
    EXPECT_EQ(BIO_ctrl_pending(bridge), 10u);
    char buf[16];
    EXPECT_EQ(BIO_gets(bridge, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "line\n");
    // gets stopped after the newline, so the five bytes "more!" remain. A plain read adds no
    // terminator, hence the explicit length in the next check.
    EXPECT_EQ(BIO_read(bridge, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "more!");
    BIO_free(bridge);  // drops the bridge's reference on the handle
    EXPECT_EQ(tsrn_core_bio_get0_bio(cb), mem);
    // The handle and the test hold separate references to mem, so both this free and the one after
    // it are needed.
    tsrn_core_bio_free(cb);
    BIO_free(mem);

    // A context whose record lacks gets.
    TSRN_LIB_CTX *ctx_b = reinterpret_cast<TSRN_LIB_CTX *>(&ctx_b_storage);
    install_all(ctx_b);
    TSRN_CORE_BIO *cb2 = tsrn_core_bio_new_mem_buf("abc", 3);
    BIO *bridge2 = BIO_new_from_core_bio(ctx_b, cb2);
    ASSERT_NE(bridge2, nullptr);
    // The missing function makes gets fail without consuming input: the read that follows still
    // gets all three bytes.
    EXPECT_EQ(BIO_gets(bridge2, buf, sizeof buf), -1);
    EXPECT_EQ(BIO_read(bridge2, buf, sizeof buf), 3);
    BIO_free(bridge2);
    tsrn_core_bio_free(cb2);

    // No record at all: no bridge.
    static char ctx_c_storage;
    EXPECT_EQ(BIO_new_from_core_bio(reinterpret_cast<TSRN_LIB_CTX *>(&ctx_c_storage), cb2),
              nullptr);
    tsrn_bio_core_ctx_free(ctx);
    tsrn_bio_core_ctx_free(ctx_b);
}

// ---- URL parser ----

struct Url {
    // Order matters here: parse and the case tables fill this struct by position. The port is kept
    // twice, as text here and as a number below.
    std::string scheme, user, host, port, path, query, frag;
    // No expected row uses -1, so a Url that was never filled in cannot match one.
    int port_num = -1;
};

// On success copies the parts into *u and frees the parser's strings. On failure leaves *u alone
// and checks that the outputs were reset to null and 0.
bool parse(const char *url, Url *u, bool want_query = true)
{
    // Only q needs a starting value: without want_query the parser gets no address for it, yet it
    // is read and freed below.
    char *s, *us, *h, *p, *pa, *q = nullptr, *f;
    int n;
    int ok = TSRN_parse_url(url, &s, &us, &h, &p, &n, &pa, want_query ? &q : nullptr, &f);
    if (!ok) {
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(pa, nullptr);
        EXPECT_EQ(n, 0);
        return false;
    }
    *u = Url{s, us, h, p, pa, q != nullptr ? q : "", f, n};
    for (char *x : {s, us, h, p, pa, q, f})
        TSRN_free(x);
    return true;
}

TEST(ParseUrl, SplitsEveryPart)
{
    // Expected parts follow Url's field order. A missing port gives "0" and 0, a missing path
    // gives "/". The split at "?" comes before the one at "#", so "host/a#b?c" has path "/a#b" and
    // query "c". When no query is wanted its text stays in the path: "host/a?b#c" gives "/a?b" and
    // still yields fragment "c".
    struct Case {
        const char *url;
        bool want_query;
        Url want;
    } cases[] = {
        {"https://alice:pw@example.com:8080/a/b?x=1&y=2#frag", true,
         {"https", "alice:pw", "example.com", "8080", "/a/b", "x=1&y=2", "frag", 8080}},
        {"http://example.com/index.html", true,
         {"http", "", "example.com", "0", "/index.html", "", "", 0}},
        {"example.com", true, {"", "", "example.com", "0", "/", "", "", 0}},
        {"http://[::1]:443/", true, {"http", "", "[::1]", "443", "/", "", "", 443}},
        {"http://[2001:db8::7]", true, {"http", "", "[2001:db8::7]", "0", "/", "", "", 0}},
        {"host?q", true, {"", "", "host", "0", "/", "q", "", 0}},
        {"host#f", true, {"", "", "host", "0", "/", "", "f", 0}},
        {"host/a?b", false, {"", "", "host", "0", "/a?b", "", "", 0}},
        {"host/a?b#c", false, {"", "", "host", "0", "/a?b", "", "c", 0}},
        {"host/a#b?c", true, {"", "", "host", "0", "/a#b", "c", "", 0}},
        {"host?q", false, {"", "", "host", "0", "/?q", "", "", 0}},
        {"svn+ssh://h:22", true, {"svn+ssh", "", "h", "22", "/", "", "", 22}},
        {"1abc/x", true, {"", "", "1abc", "0", "/x", "", "", 0}},
        {"h:65535", true, {"", "", "h", "65535", "/", "", "", 65535}},
        {"u@h", true, {"", "u", "h", "0", "/", "", "", 0}},
    };
    for (const auto &c : cases) {
        Url u;
        ASSERT_TRUE(parse(c.url, &u, c.want_query)) << c.url;
        EXPECT_EQ(u.scheme, c.want.scheme) << c.url;
        EXPECT_EQ(u.user, c.want.user) << c.url;
        EXPECT_EQ(u.host, c.want.host) << c.url;
        EXPECT_EQ(u.port, c.want.port) << c.url;
        EXPECT_EQ(u.port_num, c.want.port_num) << c.url;
        EXPECT_EQ(u.path, c.want.path) << c.url;
        EXPECT_EQ(u.query, c.want.query) << c.url;
        EXPECT_EQ(u.frag, c.want.frag) << c.url;
    }
}

TEST(ParseUrl, RejectsBadPortsHostsAndPaths)
{
    struct Case {
        const char *url;
        int reason;
        const char *data;
    } cases[] = {
        {"http://h:65536/", HTTP_R_INVALID_PORT_NUMBER, "65536/"},
        {"http://h:4294967376/", HTTP_R_INVALID_PORT_NUMBER, "4294967376/"},
        {"http://h:/", HTTP_R_INVALID_PORT_NUMBER, "/"},
        {"http://h:x", HTTP_R_INVALID_PORT_NUMBER, "x"},
        {"1abc://h", HTTP_R_INVALID_PORT_NUMBER, "//h"},  // not a scheme
        {"http://[::1/", HTTP_R_ERROR_PARSING_URL, nullptr},
        {"http://[::1]x/", HTTP_R_ERROR_PARSING_URL, nullptr},
        {"http://h:80x", HTTP_R_ERROR_PARSING_URL, nullptr},
    };
    for (const auto &c : cases) {
        // Empties the queue so that the error peeked at below comes from this row.
        ERR_clear_error();
        Url u;
        EXPECT_FALSE(parse(c.url, &u)) << c.url;
        const char *data = nullptr;
        int flags = 0;
        unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
        EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_HTTP) << c.url;
        EXPECT_EQ(ERR_GET_REASON(e), c.reason) << c.url;
        if (c.data != nullptr) {
            ASSERT_NE(data, nullptr);
            EXPECT_STREQ(data, c.data) << c.url;
        }
    }
    // A junk character after the authority records both reasons.
    ERR_clear_error();
    Url u;
    EXPECT_FALSE(parse("http://[::1]x/", &u));
    // ERR_get_error removes the oldest entry first, so the specific reason comes out before the
    // general one. The loop above looked at the newest entry and saw only the general one.
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), HTTP_R_INVALID_URL_PATH);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), HTTP_R_ERROR_PARSING_URL);

    EXPECT_EQ(TSRN_parse_url(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              0);
    // Every output is optional.
    EXPECT_EQ(TSRN_parse_url("http://h/", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
              1);
}

}  // namespace
