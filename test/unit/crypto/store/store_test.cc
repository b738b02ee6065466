// The store front end over a test provider whose loader serves scripted
// object descriptions: scheme choice, loader fetch and its cache, results
// of each kind, post-processing, search parameters and refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codec_provider.h"
#include "internal/core.h"
#include "tessarn/bio.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"
#include "tessarn/store.h"
#include "tessarn/x509.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Reads a whole file below the test vector directory as raw bytes. A file that cannot be opened
// gives an empty result, since the stream iterator then starts at its end.
Bytes read_vector(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// One scripted object: kind, data (octets, or text when text is set),
// data-type and description.
struct Obj {
    int kind;
    // Sent only when text is empty: load() passes at most one data parameter, and text takes
    // precedence.
    Bytes data;
    std::string text;
    std::string data_type;
    std::string desc;
};

// What the loader serves, per URI; and what it saw.
std::map<std::string, std::vector<Obj>> g_objects;
std::vector<std::string> g_opened;       // scheme:uri of every open
std::vector<std::string> g_param_keys;   // keys given to set_ctx_params
int g_fail_load_at = -1;

// One open store. It holds its own copy of the scripted list, so a test that changes g_objects
// after opening does not affect loads in progress.
struct LoaderCtx {
    std::vector<Obj> objs;
    size_t next = 0;
};

// Shared by the open functions. The log entry is the loader's label, a colon and the unchanged
// URI, so label "file" with URI "test:obj" gives "file:test:obj". It is written before the lookup,
// so that refused opens are recorded too; SchemeChoice depends on that.
void *open_ex_common(const char *scheme, const char *uri)
{
    g_opened.push_back(std::string(scheme) + ":" + uri);
    auto it = g_objects.find(uri);
    // Only a missing entry refuses the open. A URI mapped to an empty list still opens and is at
    // its end at once.
    if (it == g_objects.end())
        return nullptr;
    auto *c = new LoaderCtx;
    c->objs = it->second;
    return c;
}

void *open_ex_test(void *, const char *uri, const TSRN_PARAM[], TSRN_PASSPHRASE_CALLBACK *, void *)
{
    return open_ex_common("test", uri);
}

// Also serves the "x" and "broken" rows of loaders, so opens through those rows are logged with
// the label "file" as well.
void *open_file(void *, const char *uri)
{
    return open_ex_common("file", uri);
}

// Records the keys in the order given, up to the terminating entry with a null key, and ignores
// the values. A null array counts as an empty one.
int set_ctx_params(void *, const TSRN_PARAM params[])
{
    for (const TSRN_PARAM *p = params; p != nullptr && p->key != nullptr; ++p)
        g_param_keys.push_back(p->key);
    return 1;
}

// Delivers one object per call by describing it in a parameter array and returning whatever the
// callback returns. At the end of the list it returns 0 without calling back. The parameters point
// into the LoaderCtx's own objects, which stay in place until close_ctx().
int load(void *vctx, TSRN_CALLBACK *cb, void *cbarg, TSRN_PASSPHRASE_CALLBACK *, void *)
{
    auto *c = static_cast<LoaderCtx *>(vctx);
    if (c->next >= c->objs.size())
        return 0;
    if (static_cast<int>(c->next) == g_fail_load_at) {
        c->next++;
        return 0;
    }
    // The position moves on before the callback runs, so eof() is already true once the last
    // object has been handed out, even if the callback refuses it.
    Obj &o = c->objs[c->next++];
    // Enough for the type, one form of data, the data-type, the description and the end marker,
    // which is five entries at most.
    TSRN_PARAM params[6];
    size_t n = 0;
    params[n++] = TSRN_PARAM_construct_int(TSRN_STORE_OBJECT_PARAM_TYPE, &o.kind);
    if (!o.text.empty())
        params[n++] = TSRN_PARAM_construct_utf8_string(TSRN_STORE_OBJECT_PARAM_DATA,
                                                       o.text.data(), 0);
    else if (!o.data.empty())
        params[n++] = TSRN_PARAM_construct_octet_string(TSRN_STORE_OBJECT_PARAM_DATA,
                                                        o.data.data(), o.data.size());
    if (!o.data_type.empty())
        params[n++] = TSRN_PARAM_construct_utf8_string(TSRN_STORE_OBJECT_PARAM_DATA_TYPE,
                                                       o.data_type.data(), 0);
    if (!o.desc.empty())
        params[n++] = TSRN_PARAM_construct_utf8_string(TSRN_STORE_OBJECT_PARAM_DESC,
                                                       o.desc.data(), 0);
    params[n] = TSRN_PARAM_construct_end();
    return cb(params, cbarg);
}

// True before any load when the list is empty. With four objects it turns true during the fourth
// load, not on a fifth one.
int eof(void *vctx)
{
    auto *c = static_cast<LoaderCtx *>(vctx);
    return c->next >= c->objs.size();
}

// Releases the LoaderCtx allocated in open_ex_common(); the copied objects go with it.
int close_ctx(void *vctx)
{
    delete static_cast<LoaderCtx *>(vctx);
    return 1;
}

// Dispatch tables hold one generic function pointer type, so the cast hides the real signature.
// The compiler cannot tell when a function does not fit the id next to it, so check each pair by
// hand.
#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)
void *open_test(void *, const char *uri)
{
    return open_ex_common("test", uri);
}

// Offers both ways of opening. Both log the label "test", so the expected entries in g_opened do
// not depend on which one the store calls.
const TSRN_DISPATCH_ENTRY test_loader[] = {{TSRN_FUNC_STORE_OPEN_EX, FN(open_ex_test)},
                                           {TSRN_FUNC_STORE_OPEN, FN(open_test)},
                                           {TSRN_FUNC_STORE_SET_CTX_PARAMS, FN(set_ctx_params)},
                                           {TSRN_FUNC_STORE_LOAD, FN(load)},
                                           {TSRN_FUNC_STORE_EOF, FN(eof)},
                                           {TSRN_FUNC_STORE_CLOSE, FN(close_ctx)},
                                           {0, nullptr}};
// A "file" loader with p_open only (parameters are set after opening).
const TSRN_DISPATCH_ENTRY file_loader[] = {{TSRN_FUNC_STORE_OPEN, FN(open_file)},
                                           {TSRN_FUNC_STORE_SET_CTX_PARAMS, FN(set_ctx_params)},
                                           {TSRN_FUNC_STORE_LOAD, FN(load)},
                                           {TSRN_FUNC_STORE_EOF, FN(eof)},
                                           {TSRN_FUNC_STORE_CLOSE, FN(close_ctx)},
                                           {0, nullptr}};
// Lacks its end-of-data function.
const TSRN_DISPATCH_ENTRY incomplete_loader[] = {{TSRN_FUNC_STORE_OPEN, FN(open_file)},
                                                 {TSRN_FUNC_STORE_LOAD, FN(load)},
                                                 {TSRN_FUNC_STORE_CLOSE, FN(close_ctx)},
                                                 {0, nullptr}};
// The property text in the second column is what queries such as "provider=store-test" select on.
// Rows "file" and "x" share one table and therefore behave alike; the row of null pointers ends
// the list.
const TSRN_ALGORITHM_ROW loaders[] = {
    {"test", "provider=store-test", test_loader, "scripted objects"},
    {"file", "provider=store-test", file_loader, "scripted objects"},
    {"x", "provider=store-test", file_loader, "one-letter scheme"},
    {"broken", "provider=store-test", incomplete_loader, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

// Answers for the store operation only; any other operation id gets null, meaning that this
// provider has nothing to offer there.
const TSRN_ALGORITHM_ROW *store_query(void *, int operation_id, int *no_cache)
{
    *no_cache = 0;
    return operation_id == TSRN_OP_STORE ? loaders : nullptr;
}

const TSRN_DISPATCH_ENTRY store_provider_table[] = {{TSRN_FUNC_PROVIDER_QUERY_OPERATION, FN(store_query)},
                                                    {0, nullptr}};
#undef FN

// Hands out the dispatch table and no provider context, which is why the functions here ignore
// their first argument unless it is a LoaderCtx.
int provider_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
                  const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    *out = store_provider_table;
    *provctx = nullptr;
    return 1;
}

// Gives each test a new library context with three providers loaded, and resets the global script
// and logs. Tests fill g_objects first and then call open(), because the loader copies the list at
// that moment.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        libctx_ = TSRN_LIB_CTX_new();
        ASSERT_NE(libctx_, nullptr);
        // Registers the init function under a name; the load below finds it by that name, so the
        // order matters.
        ASSERT_EQ(TSRN_PROVIDER_add_builtin(libctx_, "store-test", provider_init), 1);
        prov_ = TSRN_PROVIDER_load(libctx_, "store-test");
        ASSERT_NE(prov_, nullptr);
        deflt_ = TSRN_PROVIDER_load(libctx_, "default");
        codec_ = codec_provider_load(libctx_, 0);
        ASSERT_NE(codec_, nullptr);
        // These globals outlive the fixture, so entries left by an earlier test would otherwise
        // show up in this one.
        g_objects.clear();
        g_opened.clear();
        g_param_keys.clear();
        g_fail_load_at = -1;
        ERR_clear_error();
    }
    // The providers belong to the library context, so they are unloaded before it is freed.
    void TearDown() override
    {
        TSRN_PROVIDER_unload(prov_);
        TSRN_PROVIDER_unload(deflt_);
        TSRN_PROVIDER_unload(codec_);
        TSRN_LIB_CTX_free(libctx_);
        ERR_clear_error();
    }
    // Opens without a passphrase source or extra parameters. The caller closes the returned store;
    // null means that no candidate could open the URI.
    TSRN_STORE_CTX *open(const char *uri, TSRN_STORE_post_process_info_fn pp = nullptr,
                         void *ppdata = nullptr, const char *propq = nullptr)
    {
        return TSRN_STORE_open_ex(uri, libctx_, propq, nullptr, nullptr, nullptr, pp, ppdata);
    }
    TSRN_LIB_CTX *libctx_ = nullptr;
    TSRN_PROVIDER *prov_ = nullptr;
    TSRN_PROVIDER *deflt_ = nullptr;
    TSRN_PROVIDER *codec_ = nullptr;
};

TEST_F(StoreTest, SchemeChoice)
{
    struct Case {
        const char *uri;
        // The expected g_opened, in order of the attempts.
        std::vector<std::string> tried;
    };
    // 302 characters in all, so the URI is longer than the part searched for a scheme.
    std::string longpath = "x:" + std::string(300, 'p');
    // Without a scheme only "file" is tried, and a "file" scheme in either case is not tried
    // twice. Another scheme comes after a first attempt with "file", unless "//" follows the
    // colon: then "file" is left out. The drive path shows two equal entries because the "x" row
    // logs as "file" too.
    const Case cases[] = {
        {"plain/path", {"file:plain/path"}},
        {"file:/etc/thing", {"file:file:/etc/thing"}},
        {"FILE:/etc/thing", {"file:FILE:/etc/thing"}},
        {"x:\\drive\\path", {"file:x:\\drive\\path", "file:x:\\drive\\path"}},
        {"test://authority/obj", {"test:test://authority/obj"}},
        {"test:obj", {"file:test:obj", "test:test:obj"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        g_opened.clear();
        g_objects.clear();  // every open fails: all candidates are tried
        // The default provider has a "file" loader too: the scripted one is
        // preferred.
        EXPECT_EQ(open(c.uri, nullptr, nullptr, "?provider=store-test"), nullptr);
        EXPECT_EQ(g_opened, c.tried);
        ERR_clear_error();
    }
    // The second candidate wins: the failed "file" attempt leaves no error.
    g_objects["test:obj"] = {{TSRN_STORE_OBJECT_NAME, {}, "n", "", ""}};
    TSRN_STORE_CTX *ctx = open("test:obj");
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ERR_peek_error(), 0UL);
    EXPECT_EQ(TSRN_STORE_close(ctx), 1);
    // Long URIs: the scheme is looked for in the first 255 characters; the
    // loader gets the whole URI.
    g_opened.clear();
    g_objects[longpath] = {};
    ctx = open(longpath.c_str());
    ASSERT_NE(ctx, nullptr);
    // Only the last open is compared, and with the full text: a URI cut at 255 characters would
    // fail here.
    EXPECT_EQ(g_opened.back(), "file:" + longpath);
    TSRN_STORE_close(ctx);
}

// Loads one object of each kind from a single store. The certificate and the CRL are passed as
// unknown, so their types have to be found from the bytes alone.
TEST_F(StoreTest, ResultsOfEachKind)
{
    const Bytes cert = read_vector("x509/botan_rsa2048_ca.der");
    const Bytes crl = read_vector("crl/certtool_p256.der");
    g_objects["test:all"] = {
        {TSRN_STORE_OBJECT_NAME, {}, "test:all/entry", "", "an entry"},
        {TSRN_STORE_OBJECT_UNKNOWN, cert, "", "", ""},
        {TSRN_STORE_OBJECT_UNKNOWN, crl, "", "", ""},
        // PrivateKeyInfo of the test key type.
        {TSRN_STORE_OBJECT_PKEY,
         {0x30, 0x18, 0x02, 0x01, 0x00, 0x30, 0x0C, 0x06, 0x0A, 0x2B, 0x06, 0x01, 0x04,
          0x01, 0x83, 0xD4, 0x5F, 0x09, 0x01, 0x04, 0x05, 0x30, 0x03, 0x01, 0x02, 0x03},
         "", "", ""},
    };
    TSRN_STORE_CTX *ctx = open("test:all");
    ASSERT_NE(ctx, nullptr);
    std::vector<int> types;
    while (!TSRN_STORE_eof(ctx)) {
        TSRN_STORE_INFO *info = TSRN_STORE_load(ctx);
        ASSERT_NE(info, nullptr);
        EXPECT_FALSE(TSRN_STORE_error(ctx));
        types.push_back(TSRN_STORE_INFO_get_type(info));
        switch (TSRN_STORE_INFO_get_type(info)) {
        case TSRN_STORE_INFO_NAME:
            EXPECT_STREQ(TSRN_STORE_INFO_get0_NAME(info), "test:all/entry");
            EXPECT_STREQ(TSRN_STORE_INFO_get0_NAME_description(info), "an entry");
            // An accessor for another kind gives null instead of misreading the stored object.
            EXPECT_EQ(TSRN_STORE_INFO_get0_CERT(info), nullptr);
            break;
        case TSRN_STORE_INFO_CERT: {
            // A null pointer makes i2d_X509 allocate the buffer, which the test then frees.
            // Encoding the result again must reproduce the input file byte for byte.
            unsigned char *der = nullptr;
            int n = i2d_X509(TSRN_STORE_INFO_get0_CERT(info), &der);
            EXPECT_EQ(Bytes(der, der + n), cert);
            TSRN_free(der);
            break;
        }
        case TSRN_STORE_INFO_CRL:
            EXPECT_NE(TSRN_STORE_INFO_get0_CRL(info), nullptr);
            break;
        case TSRN_STORE_INFO_PKEY:
            EXPECT_TRUE(EVP_PKEY_is_a(TSRN_STORE_INFO_get0_PKEY(info), "TESTKEY"));
            break;
        default:
            break;
        }
        TSRN_STORE_INFO_free(info);
    }
    // The switch checks nothing in its default branch, so this comparison is what catches a
    // missing, additional or wrongly typed result.
    EXPECT_EQ(types, (std::vector<int>{TSRN_STORE_INFO_NAME, TSRN_STORE_INFO_CERT,
                                       TSRN_STORE_INFO_CRL, TSRN_STORE_INFO_PKEY}));
    // Loading past the end gives null just as a failure does; the empty error queue tells the two
    // apart.
    EXPECT_EQ(TSRN_STORE_load(ctx), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0UL);
    EXPECT_EQ(TSRN_STORE_close(ctx), 1);
}

// Symmetric keys come back as opaque keys held by the named manager, or by
// the generic one when the loader names no type or one without a manager.
TEST_F(StoreTest, SymmetricKeyResults)
{
    g_objects["test:skeys"] = {
        {TSRN_STORE_OBJECT_SKEY, Bytes(16, 0x11), "", "AES", ""},
        {TSRN_STORE_OBJECT_SKEY, Bytes(20, 0x5a), "", "", ""},
        {TSRN_STORE_OBJECT_SKEY, Bytes(9, 0x77), "", "NO-SUCH-KEY-TYPE", ""},
    };
    TSRN_STORE_CTX *ctx = open("test:skeys");
    ASSERT_NE(ctx, nullptr);
    std::vector<std::string> managers;
    while (!TSRN_STORE_eof(ctx)) {
        TSRN_STORE_INFO *info = TSRN_STORE_load(ctx);
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(TSRN_STORE_INFO_get_type(info), TSRN_STORE_INFO_SKEY);
        EVP_SKEY *key = TSRN_STORE_INFO_get0_SKEY(info);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(TSRN_STORE_INFO_get0_PKEY(info), nullptr);
        // Stored as a std::string, so the name remains usable after the info that holds the key is
        // freed.
        managers.push_back(EVP_SKEYMGMT_get0_name(EVP_SKEY_get0_skeymgmt(key)));
        TSRN_STORE_INFO_free(info);
    }
    EXPECT_EQ(managers, (std::vector<std::string>{"AES", "GENERIC-SECRET", "GENERIC-SECRET"}));
    // Falling back to the generic manager for the unknown type name must not leave the failed
    // lookup in the error queue.
    EXPECT_EQ(ERR_peek_error(), 0UL);
    EXPECT_EQ(TSRN_STORE_close(ctx), 1);

    // A key its manager refuses (AES takes 16, 24 or 32 bytes): nothing is
    // returned and the store reports the error.
    g_objects["test:badskey"] = {{TSRN_STORE_OBJECT_SKEY, Bytes(7, 1), "", "AES", ""}};
    ctx = open("test:badskey");
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(TSRN_STORE_load(ctx), nullptr);
    EXPECT_TRUE(TSRN_STORE_error(ctx));
    EXPECT_NE(ERR_peek_error(), 0UL);
    ERR_clear_error();
    TSRN_STORE_close(ctx);
}

// Serves each bad object alone from a newly opened store. In every case the load must return null
// and set the store's error state.
TEST_F(StoreTest, RefusedObjectsAndFailedLoads)
{
    struct Case {
        const char *what;
        Obj obj;
        // The expected reason of the last error, or 0 when only the failure itself is checked and
        // the queue is not examined.
        int reason;
    };
    const Case cases[] = {
        // The decoders take it, the key manager refuses it: a fatal error.
        {"refused key", {TSRN_STORE_OBJECT_PKEY, {0x30, 0x00}, "", "", ""}, 0},
        {"name without text", {TSRN_STORE_OBJECT_NAME, {1, 2}, "", "", ""}, 0},
        {"unrecognised bytes", {TSRN_STORE_OBJECT_UNKNOWN, {0x04, 0x01, 0x00}, "", "", ""},
         ERR_GET_REASON(ERR_R_UNSUPPORTED)},
        {"certificate kind, CRL bytes",
         {TSRN_STORE_OBJECT_CERT, read_vector("crl/certtool_p256.der"), "", "", ""},
         ERR_GET_REASON(ERR_R_UNSUPPORTED)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_objects["test:bad"] = {c.obj};
        TSRN_STORE_CTX *ctx = open("test:bad");
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(TSRN_STORE_load(ctx), nullptr);
        EXPECT_TRUE(TSRN_STORE_error(ctx));
        if (c.reason != 0) {
            const char *data = nullptr;
            int flags = 0;
            // Takes the newest entry, so errors queued earlier in the same load do not matter.
            unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
            EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_TSRN_STORE);
            EXPECT_EQ(ERR_GET_REASON(e), c.reason);
            // The same text as the property column of the scripted loader rows.
            EXPECT_STREQ(data, "provider=store-test");
        }
        ERR_clear_error();
        TSRN_STORE_close(ctx);
    }
}

// The callback sees every result before the caller does. Returning null drops that result and
// makes the same load go on to the next object, so two load calls are enough to use up three
// names.
TEST_F(StoreTest, PostProcessingSkipsResults)
{
    g_objects["test:names"] = {{TSRN_STORE_OBJECT_NAME, {}, "a", "", ""},
                               {TSRN_STORE_OBJECT_NAME, {}, "b", "", ""},
                               {TSRN_STORE_OBJECT_NAME, {}, "c", "", ""}};
    struct Seen {
        std::vector<std::string> names;
        // Static, so that it converts to a plain function pointer; the Seen object arrives through
        // arg and must outlive the store.
        static TSRN_STORE_INFO *keep_b(TSRN_STORE_INFO *info, void *arg)
        {
            static_cast<Seen *>(arg)->names.push_back(TSRN_STORE_INFO_get0_NAME(info));
            if (std::string(TSRN_STORE_INFO_get0_NAME(info)) == "b")
                return info;
            // A dropped result has no other owner, so the callback frees it before returning null.
            TSRN_STORE_INFO_free(info);
            return nullptr;
        }
    } seen;
    TSRN_STORE_CTX *ctx = open("test:names", Seen::keep_b, &seen);
    ASSERT_NE(ctx, nullptr);
    // Runs the callback twice: "a" is dropped, then "b" is kept and returned.
    TSRN_STORE_INFO *info = TSRN_STORE_load(ctx);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(TSRN_STORE_INFO_get0_NAME(info), "b");
    TSRN_STORE_INFO_free(info);
    EXPECT_EQ(TSRN_STORE_load(ctx), nullptr);  // "c" skipped, then end of data
    EXPECT_TRUE(TSRN_STORE_eof(ctx));
    EXPECT_FALSE(TSRN_STORE_error(ctx));
    EXPECT_EQ(seen.names, (std::vector<std::string>{"a", "b", "c"}));
    TSRN_STORE_close(ctx);
}

// Checks which parameter keys each kind of search passes to the loader, and in which order. The
// values are not compared, so an empty name will do.
TEST_F(StoreTest, SearchParameters)
{
    g_objects["test:s"] = {{TSRN_STORE_OBJECT_NAME, {}, "a", "", ""}};
    X509_NAME *name = X509_NAME_new();
    ASSERT_NE(name, nullptr);
    ASN1_INTEGER *serial = ASN1_INTEGER_new();
    ASN1_INTEGER_set(serial, 1234);
    // As many bytes as a SHA-1 digest has, to match the digest passed with it.
    const unsigned char fp[20] = {1};
    struct Case {
        TSRN_STORE_SEARCH *search;
        std::vector<std::string> keys;
    };
    Case cases[] = {
        {TSRN_STORE_SEARCH_by_name(name), {"subject"}},
        {TSRN_STORE_SEARCH_by_issuer_serial(name, serial), {"name", "serial"}},
        {TSRN_STORE_SEARCH_by_key_fingerprint(EVP_sha1(), fp, sizeof(fp)),
         {"digest", "fingerprint"}},
        {TSRN_STORE_SEARCH_by_alias("friendly"), {"alias"}},
    };
    for (Case &c : cases) {
        TSRN_STORE_CTX *ctx = open("test:s");
        ASSERT_NE(ctx, nullptr);
        // Cleared after opening, so that only keys set by the search itself are compared.
        g_param_keys.clear();
        EXPECT_EQ(TSRN_STORE_find(ctx, c.search), 1);
        EXPECT_EQ(g_param_keys, c.keys);
        // The result is of no interest; the load just moves the store past the point where a
        // search is accepted.
        TSRN_STORE_INFO_free(TSRN_STORE_load(ctx));
        // Searching after loading has started is refused.
        EXPECT_EQ(TSRN_STORE_find(ctx, c.search), 0);
        // Reads the oldest entry, so this also fails if the accepted search or the load left an
        // error behind.
        EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), TSRN_STORE_R_LOADING_STARTED);
        TSRN_STORE_close(ctx);
        TSRN_STORE_SEARCH_free(c.search);
    }
    // The serial and the name are kept until all the searches built from them have been freed.
    ASN1_INTEGER_free(serial);
    X509_NAME_free(name);
}

TEST_F(StoreTest, LoaderFetchAndRefusals)
{
    // A loader row without end-of-data function.
    EXPECT_EQ(TSRN_STORE_LOADER_fetch(libctx_, "broken", nullptr), nullptr);
    // Only peeks, so the loop below still sees the whole queue.
    EXPECT_TRUE(ERR_GET_REASON(ERR_peek_last_error()) == ERR_GET_REASON(ERR_R_FETCH_FAILED));
    bool incomplete = false;
    // The incomplete loader's reason may be anywhere in the queue. Looking for it also empties the
    // queue for the checks that follow.
    for (unsigned long e; (e = ERR_get_error()) != 0;)
        incomplete |= ERR_GET_REASON(e) == TSRN_STORE_R_LOADER_INCOMPLETE;
    EXPECT_TRUE(incomplete);

    TSRN_STORE_LOADER *a = TSRN_STORE_LOADER_fetch(libctx_, "test", nullptr);
    ASSERT_NE(a, nullptr);
    TSRN_STORE_LOADER *b = TSRN_STORE_LOADER_fetch(libctx_, "test", nullptr);
    EXPECT_EQ(a, b);  // answered by the query cache
    EXPECT_EQ(TSRN_STORE_LOADER_get0_provider(a), prov_);
    EXPECT_STREQ(TSRN_STORE_LOADER_get0_description(a), "scripted objects");
    // Both pointers are equal, but each fetch gave a reference of its own, so both are freed.
    TSRN_STORE_LOADER_free(a);
    TSRN_STORE_LOADER_free(b);

    // No provider offers the scheme.
    EXPECT_EQ(TSRN_STORE_LOADER_fetch(libctx_, "nowhere", "fips=yes"), nullptr);
    const char *data = nullptr;
    int flags = 0;
    unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_TSRN_STORE);
    EXPECT_EQ(ERR_GET_REASON(e), ERR_GET_REASON(ERR_R_UNSUPPORTED));
    // Null becomes an empty string, so a missing text fails the checks below instead of crashing
    // them.
    std::string d = data != nullptr ? data : "";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(d.rfind("No store loader found.", 0), 0u);
    EXPECT_NE(d.find("Scheme (nowhere : "), std::string::npos);
    EXPECT_NE(d.find("Properties (fips=yes)"), std::string::npos);
    ERR_clear_error();

    EXPECT_EQ(TSRN_STORE_open_ex(nullptr, libctx_, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr),
              nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER));
    EXPECT_EQ(TSRN_STORE_close(nullptr), 1);

    // Unloading the provider drops its loaders from the context's store.
    a = TSRN_STORE_LOADER_fetch(libctx_, "file", "provider=store-test");
    ASSERT_NE(a, nullptr);
    TSRN_STORE_LOADER_free(a);
    EXPECT_EQ(tsrn_store_loader_store_cache_flush(libctx_), 1);
    EXPECT_EQ(TSRN_PROVIDER_unload(prov_), 1);
    // TearDown unloads prov_ as well; clearing it keeps the same handle from being unloaded twice.
    prov_ = nullptr;
    EXPECT_EQ(TSRN_STORE_LOADER_fetch(libctx_, "file", "provider=store-test"), nullptr);
    ERR_clear_error();
}

// Needs no provider or library context, as the results are built directly. Each one takes over the
// object or string passed in, so freeing the info is the only cleanup.
TEST(StoreInfo, ConstructorsAndAccessors)
{
    TSRN_STORE_INFO *info = TSRN_STORE_INFO_new_NAME(TSRN_strdup("n"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(TSRN_STORE_INFO_set0_NAME_description(info, TSRN_strdup("d")), 1);
    EXPECT_STREQ(TSRN_STORE_INFO_get0_NAME_description(info), "d");
    TSRN_STORE_INFO_free(info);
    X509 *x = X509_new();
    info = TSRN_STORE_INFO_new_CERT(x);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(TSRN_STORE_INFO_get_type(info), TSRN_STORE_INFO_CERT);
    EXPECT_EQ(TSRN_STORE_INFO_get0_CERT(info), x);
    EXPECT_EQ(TSRN_STORE_INFO_get0_NAME(info), nullptr);
    // Makes sure that the error read below comes from the refused call.
    ERR_clear_error();
    // A description fits only a name result. Passing null means there is no string left to free
    // when the call is refused.
    EXPECT_EQ(TSRN_STORE_INFO_set0_NAME_description(info, nullptr), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    TSRN_STORE_INFO_free(info);
    EXPECT_EQ(TSRN_STORE_INFO_get_type(nullptr), 0);
    TSRN_STORE_INFO_free(nullptr);
}

}  // namespace
