// The "tessarn.winstore" loader over the system root store, pointed at a
// fixture bundle: subject search with several, one and no matches, restarts,
// and what it refuses.
#include "../../../../../providers/encode_decode/winstore.h"
#include "err_queue.h"
#include "internal/sysroots.h"
#include "store_test_util.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"
#include "tessarn/x509.h"

namespace {

using namespace store_test;

// The subject of a DER certificate as its own DER bytes.
Bytes subject_der(const Bytes &cert)
{
    // The parser moves the pointer it is given past what it read, so it gets a copy and the
    // vector's own start is untouched.
    const unsigned char *p = cert.data();
    X509 *x = d2i_X509(nullptr, &p, static_cast<long>(cert.size()));
    EXPECT_NE(x, nullptr);
    unsigned char *der = nullptr;
    // A certificate that does not parse leaves n at 0 and der null. The failure is already
    // recorded, and the function returns an empty vector instead of using a null x.
    const int n = x != nullptr ? i2d_X509_NAME(X509_get_subject_name(x), &der) : 0;
    Bytes out;
    if (n > 0)
        out.assign(der, der + n);
    TSRN_free(der);
    X509_free(x);
    return out;
}

// The certificate stays owned by info: it is read here but not freed. find_all therefore calls
// this before it frees the info object.
Bytes cert_der(const TSRN_STORE_INFO *info)
{
    X509 *x = TSRN_STORE_INFO_get0_CERT(info);
    EXPECT_NE(x, nullptr);
    unsigned char *der = nullptr;
    const int n = x != nullptr ? i2d_X509(x, &der) : 0;
    Bytes out;
    if (n > 0)
        out.assign(der, der + n);
    TSRN_free(der);
    return out;
}

class WinStoreTest : public DefaultProviderTest {
protected:
    void SetUp() override
    {
        DefaultProviderTest::SetUp();
        ASSERT_EQ(tsrn_sysroots_set_location(TESSARN_TEST_VECTORS_DIR "/stores/sysroots_bundle.pem"),
                  1);
    }
    void TearDown() override
    {
        // The setter takes no context, so the location would outlive this fixture. Null puts the
        // default back for the tests that run later.
        tsrn_sysroots_set_location(nullptr);
        DefaultProviderTest::TearDown();
    }

    TSRN_STORE_CTX *open(const char *uri = "tessarn.winstore:")
    {
        return TSRN_STORE_open_ex(uri, libctx, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr);
    }

    // Every certificate the store hands out for the subject (DER).
    std::vector<Bytes> find_all(TSRN_STORE_CTX *ctx, const Bytes &subject)
    {
        // Counts loads, so a store that never reports its end stops the loop after ten
        // certificates instead of hanging the test.
        int n = 0;
        const unsigned char *p = subject.data();
        X509_NAME *name = d2i_X509_NAME(nullptr, &p, static_cast<long>(subject.size()));
        EXPECT_NE(name, nullptr);
        TSRN_STORE_SEARCH *search = TSRN_STORE_SEARCH_by_name(name);
        EXPECT_EQ(TSRN_STORE_find(ctx, search), 1);
        // Search and name are both released before the first load, so the certificates handed out
        // below must not depend on either object.
        TSRN_STORE_SEARCH_free(search);
        X509_NAME_free(name);
        std::vector<Bytes> out;
        // The end is asked for before each load. With two matches the answers run: not at end,
        // load, not at end, load, at end.
        while (!TSRN_STORE_eof(ctx) && n++ < 10) {
            TSRN_STORE_INFO *info = TSRN_STORE_load(ctx);
            EXPECT_NE(info, nullptr);
            // EXPECT_NE lets the test go on, so the loop has to stop here before the null is used
            // below.
            if (info == nullptr)
                break;
            EXPECT_EQ(TSRN_STORE_INFO_get_type(info), TSRN_STORE_INFO_CERT);
            out.push_back(cert_der(info));
            TSRN_STORE_INFO_free(info);
        }
        return out;
    }

    // The test framework builds a new fixture object for each test, so the three files are read
    // again each time. a1 and a2 share one subject; b has its own.
    const Bytes a1 = read_vector("root_a1.der");
    const Bytes a2 = read_vector("root_a2.der");
    const Bytes b = read_vector("root_b.der");
};

TEST_F(WinStoreTest, SubjectSearch)
{
    // A name that differs from the twins' subject in one byte of its text.
    Bytes no_match = subject_der(a1);
    // The last byte of an encoded name belongs to the value of its last attribute. Flipping its
    // low bit, say 0x31 to 0x30, leaves the tags and lengths in front intact, so find_all can
    // still parse the name.
    no_match.back() ^= 0x01;
    struct Case {
        const char *what;
        Bytes subject;
        std::vector<Bytes> certs;
    } cases[] = {
        {"twins, in bundle order", subject_der(a1), {a1, a2}},
        {"one match", subject_der(b), {b}},
        {"no match", no_match, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens its own store, so neither the subject nor the read position carries
        // over.
        TSRN_STORE_CTX *ctx = open();
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(find_all(ctx, c.subject), c.certs);
        // Asked again because find_all may also have stopped at its limit of ten loads. In the
        // last case the store is at its end right after a successful find.
        EXPECT_TRUE(TSRN_STORE_eof(ctx));
        EXPECT_EQ(TSRN_STORE_load(ctx), nullptr);
        TSRN_STORE_close(ctx);
    }
}

TEST_F(WinStoreTest, SchemeAndLocation)
{
    // Any text after the scheme, in any case.
    for (const char *uri : {"tessarn.winstore:", "TESSARN.WINSTORE:ROOT", "Tessarn.WinStore:x/y"}) {
        SCOPED_TRACE(uri);
        TSRN_STORE_CTX *ctx = open(uri);
        ASSERT_NE(ctx, nullptr);
        // Nothing to hand out before a subject is given.
        EXPECT_TRUE(TSRN_STORE_eof(ctx));
        TSRN_STORE_close(ctx);
    }

    // A directory of PEM files serves as the root store too.
    TempDir dir;
    const Bytes bundle = read_vector("sysroots_bundle.pem");
    // The hidden file below has the same content. If it were read too, the search would return a1,
    // a2, a1, a2 instead of one pair.
    write_file(dir.path() / "bundle.pem", bundle);
    // Neither a file without any PEM block nor a directory whose name ends in .pem may make the
    // store fail to open.
    write_file(dir.path() / "not-pem.txt", {'h', 'i', '\n'});
    write_file(dir.path() / ".hidden.pem", bundle);  // left out
    fs::create_directory(dir.path() / "sub.pem");
    ASSERT_EQ(tsrn_sysroots_set_location(dir.path().c_str()), 1);
    TSRN_STORE_CTX *ctx = open();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(find_all(ctx, subject_der(a1)), (std::vector<Bytes>{a1, a2}));
    TSRN_STORE_close(ctx);

    // A location that cannot be read: the store does not open.
    ASSERT_EQ(tsrn_sysroots_set_location((dir.path() / "missing.pem").c_str()), 1);
    // The setter has just accepted a path with no file behind it; the failure shows up at open.
    // The queue is emptied first so that the error found afterwards comes from that call.
    ERR_clear_error();
    EXPECT_EQ(open(), nullptr);
    EXPECT_NE(ERR_peek_error(), 0u);
    ERR_clear_error();

    // The default is the distribution's bundle; a too long path is refused.
    ASSERT_EQ(tsrn_sysroots_set_location(nullptr), 1);
    // The default path has 34 characters and needs 35 bytes with its terminator: it fits in 64,
    // while the size of 10 given below is refused.
    char loc[64];
    ASSERT_EQ(tsrn_sysroots_get_location(loc, sizeof(loc)), 1);
    EXPECT_STREQ(loc, "/etc/ssl/certs/ca-certificates.crt");
    EXPECT_EQ(tsrn_sysroots_get_location(loc, 10), 0);
    EXPECT_EQ(tsrn_sysroots_set_location(std::string(5000, 'a').c_str()), 0);
}

// The loader's own entries: restarts, malformed subjects and attach.
TEST_F(WinStoreTest, LoaderEntries)
{
    void *provctx = TSRN_PROVIDER_get0_provider_ctx(prov);
    // dispatch_fn casts to whatever type it is told, so the compiler cannot notice a function type
    // paired with the wrong id.
    auto open_fn = dispatch_fn<TSRN_store_open_fn>(tsrn_winstore_functions, TSRN_FUNC_STORE_OPEN);
    auto set = dispatch_fn<TSRN_store_set_ctx_params_fn>(tsrn_winstore_functions,
                                                         TSRN_FUNC_STORE_SET_CTX_PARAMS);
    auto load = dispatch_fn<TSRN_store_load_fn>(tsrn_winstore_functions, TSRN_FUNC_STORE_LOAD);
    auto eof = dispatch_fn<TSRN_store_eof_fn>(tsrn_winstore_functions, TSRN_FUNC_STORE_EOF);
    auto close = dispatch_fn<TSRN_store_close_fn>(tsrn_winstore_functions, TSRN_FUNC_STORE_CLOSE);
    auto attach =
        dispatch_fn<TSRN_store_attach_fn>(tsrn_winstore_functions, TSRN_FUNC_STORE_ATTACH);

    EXPECT_EQ(attach(provctx, nullptr), nullptr);
    // Drops whatever the refused attach may have queued, since the check after the next open
    // expects an empty queue.
    ERR_clear_error();
    EXPECT_EQ(open_fn(provctx, "file:/etc/ssl"), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);  // another scheme: no error

    void *ctx = open_fn(provctx, "tessarn.winstore:");
    ASSERT_NE(ctx, nullptr);
    Bytes subject = subject_der(a1);
    // An empty vector may return a null data pointer. The one-byte buffer keeps the pointer valid,
    // so the loader sees a subject that is present with length 0.
    auto set_subject = [&](const Bytes &s) {
        static unsigned char none[1];
        TSRN_PARAM p[] = {TSRN_PARAM_construct_octet_string(
                              "subject", s.empty() ? none : const_cast<unsigned char *>(s.data()),
                              s.size()),
                          TSRN_PARAM_construct_end()};
        return set(ctx, p);
    };
    ASSERT_EQ(set_subject(subject), 1);
    Recorder rec;
    ASSERT_EQ(load(ctx, Recorder::callback, &rec, nullptr, nullptr), 1);
    ASSERT_EQ(rec.objects.size(), 1u);
    EXPECT_EQ(rec.objects[0].data, a1);
    EXPECT_EQ(rec.objects[0].data_structure, "Certificate");
    // One load hands out one certificate: a1 has been delivered and a2 is still waiting.
    EXPECT_EQ(eof(ctx), 0);

    // Setting the subject again starts from the beginning of the store.
    ASSERT_EQ(set_subject(subject), 1);
    // rec still holds the object of the first load, so two more make three and the restarted pair
    // sits at indexes 1 and 2.
    ASSERT_EQ(load(ctx, Recorder::callback, &rec, nullptr, nullptr), 1);
    ASSERT_EQ(load(ctx, Recorder::callback, &rec, nullptr, nullptr), 1);
    ASSERT_EQ(rec.objects.size(), 3u);
    EXPECT_EQ(rec.objects[1].data, a1);
    EXPECT_EQ(rec.objects[2].data, a2);
    EXPECT_EQ(eof(ctx), 1);
    EXPECT_EQ(load(ctx, Recorder::callback, &rec, nullptr, nullptr), 0);

    // A callback that refuses: the same certificate is offered again.
    ASSERT_EQ(set_subject(subject), 1);
    // This recorder still stores the object but answers 0, which load must pass on as its own
    // failure without moving forward.
    Recorder refusing;
    refusing.answer = 0;
    EXPECT_EQ(load(ctx, Recorder::callback, &refusing, nullptr, nullptr), 0);
    ERR_clear_error();
    EXPECT_EQ(eof(ctx), 0);
    Recorder again;
    ASSERT_EQ(load(ctx, Recorder::callback, &again, nullptr, nullptr), 1);
    ASSERT_FALSE(again.objects.empty());
    EXPECT_EQ(again.objects[0].data, a1);

    // Malformed or empty subjects match nothing; neither key: no effect.
    for (const Bytes &bad : {Bytes{0x30, 0x03, 0x01}, Bytes{0xff}, Bytes{}}) {
        // The first value announces three content bytes but has one. Setting such a subject still
        // succeeds; the store is simply at its end at once.
        ASSERT_EQ(set_subject(bad), 1);
        EXPECT_EQ(eof(ctx), 1);
        EXPECT_EQ(load(ctx, Recorder::callback, &rec, nullptr, nullptr), 0);
    }
    // The loop above left the store at its end. With a matching subject back in place, eof
    // returning 0 below shows that the unknown key changed nothing.
    ASSERT_EQ(set_subject(subject), 1);
    char props[] = "provider=default";
    TSRN_PARAM only_other[] = {TSRN_PARAM_construct_utf8_string("other", props, 0),
                               TSRN_PARAM_construct_end()};
    EXPECT_EQ(set(ctx, only_other), 1);
    EXPECT_EQ(eof(ctx), 0);
    TSRN_PARAM twice[] = {TSRN_PARAM_construct_utf8_string("properties", props, 0),
                          TSRN_PARAM_construct_utf8_string("properties", props, 0),
                          TSRN_PARAM_construct_end()};
    ERR_clear_error();
    EXPECT_EQ(set(ctx, twice), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER));
    EXPECT_EQ(set(nullptr, only_other), 0);
    EXPECT_EQ(close(ctx), 1);
}

}  // namespace
