// The "file" store loader: URI rules, files with several objects, directory
// listings with and without the hashed-name filter, its parameters, and
// refusals of bad input.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "../../../../../providers/encode_decode/file_store.h"
#include "err_queue.h"
#include "internal/bio.h"
#include "store_test_util.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/decoder.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/proverr.h"
#include "tessarn/storeerr.h"
#include "tessarn/x509.h"

namespace {

using namespace store_test;

// Covers the string handling alone: no file is touched, so none of the paths has to exist.
TEST(FileUriPath, StringRules)
{
    // The slash before a drive is dropped only for a letter, a colon and a further "/", so
    // "/C:/certs" becomes "C:/certs" but "/c:ca.pem" stays whole. Scheme and "localhost" are
    // matched without regard to case. The host must match in full: "localhostx" counts as a
    // foreign authority. Result -1 means the string is not a file URI, which includes plain paths.
    struct Case {
        const char *uri;
        int result;
        const char *path;  // the path, or the authority for result 0
    } cases[] = {
        {"file:///C:/certs/ca.pem", 1, "C:/certs/ca.pem"},
        {"file://C:/certs/ca.pem", 1, "C:/certs/ca.pem"},
        {"file://localhost/C:/certs/ca.pem", 1, "C:/certs/ca.pem"},
        {"file:/C:/certs/ca.pem", 1, "C:/certs/ca.pem"},
        {"FILE://LocalHost/etc/ssl/ca.pem", 1, "/etc/ssl/ca.pem"},
        {"file:///etc/ssl/ca.pem", 1, "/etc/ssl/ca.pem"},
        {"file:/etc/ssl/ca.pem", 1, "/etc/ssl/ca.pem"},
        {"file:ca.pem", 1, "ca.pem"},
        {"File:sub/ca.pem", 1, "sub/ca.pem"},
        {"file:///c:ca.pem", 1, "/c:ca.pem"},  // no "/" after the colon: no drive
        {"file:///1:/x", 1, "/1:/x"},          // not a letter
        {"file://server/share/ca.pem", 0, "server"},
        {"file://server", 0, "server"},
        {"file://localhostx/ca.pem", 0, "localhostx"},
        {"C:/certs/ca.pem", -1, nullptr},
        {"/etc/ssl/ca.pem", -1, nullptr},
        {"fil:ca.pem", -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        const char *path = nullptr;
        size_t auth_len = 0;
        ASSERT_EQ(tsrn_file_uri_path(c.uri, &path, &auth_len), c.result);
        if (c.result == 1) {
            EXPECT_STREQ(path, c.path);
        } else if (c.result == 0) {
            // Here path points into the URI at the authority, which is not NUL-terminated where it
            // ends. The length has to bound it: 6 for "server" in "server/share/ca.pem".
            EXPECT_EQ(std::string(path, auth_len), c.path);
        }
    }
}

// The DER bytes of a result's certificate or CRL.
Bytes der_of(const TSRN_STORE_INFO *info)
{
    // With a null pointer to start from, i2d allocates the buffer itself, and it is released below
    // once copied.
    unsigned char *der = nullptr;
    // Stays -1 for names and keys, which then give empty bytes, as a failed encoding does.
    int n = -1;
    if (X509 *x = TSRN_STORE_INFO_get0_CERT(info))
        n = i2d_X509(x, &der);
    else if (X509_CRL *crl = TSRN_STORE_INFO_get0_CRL(info))
        n = i2d_X509_CRL(crl, &der);
    Bytes out;
    if (n > 0)
        out.assign(der, der + n);
    TSRN_free(der);
    return out;
}

// Holds copies, so an entry stays valid after its store result and the store itself are gone.
struct Loaded {
    int type;
    Bytes der;       // certificates and CRLs
    std::string name;  // names
};

// Every result of a store, until end of file or a failed load.
std::vector<Loaded> load_all(TSRN_STORE_CTX *ctx)
{
    std::vector<Loaded> out;
    // A null result ends the loop whether the input ran out or a load failed. Callers that need to
    // tell the two apart ask for end of file afterwards.
    while (!TSRN_STORE_eof(ctx)) {
        TSRN_STORE_INFO *info = TSRN_STORE_load(ctx);
        if (info == nullptr)
            break;
        const char *name = TSRN_STORE_INFO_get0_NAME(info);
        // The name belongs to info, so it is copied into the entry before info is freed. Results
        // without a name get an empty string.
        out.push_back({TSRN_STORE_INFO_get_type(info), der_of(info), name ? name : ""});
        TSRN_STORE_INFO_free(info);
    }
    return out;
}

class FileStoreTest : public DefaultProviderTest {
protected:
    // Opens through the public store calls in the fixture's library context. The caller owns the
    // result and closes it.
    TSRN_STORE_CTX *open(const std::string &uri, const TSRN_PARAM *params = nullptr)
    {
        return TSRN_STORE_open_ex(uri.c_str(), libctx, nullptr, nullptr, nullptr, params,
                                  nullptr, nullptr);
    }

    std::vector<Loaded> load_uri(const std::string &uri, const TSRN_PARAM *params = nullptr)
    {
        TSRN_STORE_CTX *ctx = open(uri, params);
        // The fatal ASSERT macros need a function returning void, so a failed open is recorded
        // here and answered with an empty list.
        EXPECT_NE(ctx, nullptr) << uri;
        if (ctx == nullptr)
            return {};
        std::vector<Loaded> out = load_all(ctx);
        // Without this check a load that failed halfway would look like a shorter but complete
        // list.
        EXPECT_TRUE(TSRN_STORE_eof(ctx)) << uri;
        TSRN_STORE_close(ctx);
        return out;
    }

    TempDir dir;
    // The expected encodings. Results are encoded again by der_of and compared with these byte for
    // byte.
    const Bytes a1 = read_vector("root_a1.der");
    const Bytes b = read_vector("root_b.der");
    const Bytes crl = read_vector("root_b_crl.der");
};

// A file holding several DER objects yields them in order, whichever way
// the file is named.
TEST_F(FileStoreTest, SeveralDerObjectsPerFile)
{
    const fs::path file = dir.path() / "objects.der";
    // Nothing separates the objects, so the loader must find the start of each from the DER length
    // of the one before.
    write_file(file, concat({a1, crl, b}));
    const std::vector<std::pair<int, Bytes>> want = {
        {TSRN_STORE_INFO_CERT, a1}, {TSRN_STORE_INFO_CRL, crl}, {TSRN_STORE_INFO_CERT, b}};

    const fs::path cwd = fs::current_path();
    // The two relative names, "file:objects.der" and "objects.der", resolve only while this is the
    // working directory. That setting belongs to the whole process, so it is put back after the
    // loop.
    fs::current_path(dir.path());
    const std::string uris[] = {file.string(), "file:" + file.string(), "file://" + file.string(),
                                "file://localhost" + file.string(), "file:objects.der",
                                "objects.der"};
    for (const std::string &uri : uris) {
        SCOPED_TRACE(uri);
        std::vector<Loaded> got = load_uri(uri);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); i++) {
            EXPECT_EQ(got[i].type, want[i].first);
            EXPECT_EQ(got[i].der, want[i].second);
        }
    }
    fs::current_path(cwd);
}

TEST_F(FileStoreTest, PemBundleWithCertificatesAndCrl)
{
    // Asked for first, so that a missing decoder fails with its own message and not as a puzzling
    // count of results further down.
    TSRN_DECODER *pem = TSRN_DECODER_fetch(libctx, "DER", "input=pem");
    ERR_clear_error();
    ASSERT_NE(pem, nullptr) << "no PEM-to-DER decoder in the default provider";
    TSRN_DECODER_free(pem);
    const fs::path file = dir.path() / "bundle.pem";
    write_file(file, read_vector("certs_and_crl.pem"));
    std::vector<Loaded> got = load_uri(file.string());
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, TSRN_STORE_INFO_CERT);
    EXPECT_EQ(got[0].der, a1);
    EXPECT_EQ(got[1].type, TSRN_STORE_INFO_CERT);
    EXPECT_EQ(got[1].der, b);
    EXPECT_EQ(got[2].type, TSRN_STORE_INFO_CRL);
    EXPECT_EQ(got[2].der, crl);
}

// Keys: a PKCS#8 private key (DER, and PEM when a PEM reader is there) and
// a SubjectPublicKeyInfo, each giving the fixture's public point.
TEST_F(FileStoreTest, PrivateAndPublicKeyFiles)
{
    const Bytes spki = read_vector("p256_spki.der");
    // PEM input needs the PEM-to-DER decoder, which may be absent.
    TSRN_DECODER *pem = TSRN_DECODER_fetch(libctx, "DER", "input=pem");
    // A fetch that finds nothing may leave an error, which is expected here and must not linger.
    ERR_clear_error();
    struct Case {
        const char *file;
        int type;
        bool decodable;
    } cases[] = {
        {"p256_pkcs8.der", TSRN_STORE_INFO_PKEY, true},
        {"p256_spki.der", TSRN_STORE_INFO_PUBKEY, true},
        {"p256_pkcs8.pem", TSRN_STORE_INFO_PKEY, pem != nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        if (!c.decodable)
            continue;
        const fs::path file = dir.path() / c.file;
        write_file(file, read_vector(c.file));
        TSRN_STORE_CTX *ctx = open(file.string());
        ASSERT_NE(ctx, nullptr);
        TSRN_STORE_INFO *info = TSRN_STORE_load(ctx);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(TSRN_STORE_INFO_get_type(info), c.type);
        // The getter has to agree with the type of the result: a private key and a public key are
        // held under different kinds. Either way the key is borrowed from info, so info is freed
        // only after the point has been taken from it.
        EVP_PKEY *key = c.type == TSRN_STORE_INFO_PKEY ? TSRN_STORE_INFO_get0_PKEY(info)
                                                       : TSRN_STORE_INFO_get0_PUBKEY(info);
        ASSERT_NE(key, nullptr);
        // The SubjectPublicKeyInfo ends in the 65-byte uncompressed point.
        unsigned char *point = nullptr;
        // The call allocates the point and returns its length; the caller frees it.
        const size_t n = EVP_PKEY_get_encoded_public_key(key, &point);
        // The 65 bytes are the 0x04 marker and two 32-byte coordinates. All files hold the same
        // key, so one expected point serves every case.
        EXPECT_EQ(Bytes(point, point + n), Bytes(spki.end() - 65, spki.end()));
        TSRN_free(point);
        TSRN_STORE_INFO_free(info);
        // With one object per file, the second load has nothing to give and must leave the store
        // at end of file.
        EXPECT_EQ(TSRN_STORE_load(ctx), nullptr);
        EXPECT_TRUE(TSRN_STORE_eof(ctx));
        TSRN_STORE_close(ctx);
    }
    TSRN_DECODER_free(pem);
}

TEST_F(FileStoreTest, UnusableUris)
{
    ERR_clear_error();
    // The foreign host is refused at open time, before any load.
    EXPECT_EQ(open("file://server/share/ca.pem"), nullptr);
    const char *data = nullptr;
    unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, nullptr);
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_TSRN_STORE);
    EXPECT_EQ(ERR_GET_REASON(e), TSRN_STORE_R_URI_AUTHORITY_UNSUPPORTED);
    // The data is the authority alone, without the "/share/ca.pem" that follows it. The pointer
    // belongs to the error queue, so it is read before the queue is cleared.
    EXPECT_STREQ(data, "server");
    ERR_clear_error();

    const std::string missing = (dir.path() / "missing.pem").string();
    EXPECT_EQ(open(missing), nullptr);
    e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, nullptr);
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_SYS);
    // For system errors the reason code is the errno value itself.
    EXPECT_EQ(ERR_GET_REASON(e), ENOENT);
    EXPECT_EQ(std::string(data), "calling stat(" + missing + ")");
    ERR_clear_error();

    // A path that passes through a regular file.
    const fs::path file = dir.path() / "plain.der";
    write_file(file, a1);
    // The parent, plain.der, exists but is no directory, so the system answers ENOTDIR and not
    // ENOENT.
    EXPECT_EQ(open("file:" + (file / "inner.der").string()), nullptr);
    e = ERR_peek_last_error();
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_SYS);
    EXPECT_EQ(ERR_GET_REASON(e), ENOTDIR);
    ERR_clear_error();
}

// Names a hashed directory gives to one subject, and others beside them.
TEST_F(FileStoreTest, HashedDirectoryFilter)
{
    // d2i_X509 moves the pointer it is given past what it has read, hence the separate variable.
    const unsigned char *p = a1.data();
    X509 *cert = d2i_X509(nullptr, &p, static_cast<long>(a1.size()));
    ASSERT_NE(cert, nullptr);
    // The name is part of cert, which therefore lives until the last case has searched with it.
    X509_NAME *subject = X509_get_subject_name(cert);
    int ok = 0;
    // Eight hex digits and the terminating NUL. Leading zeros are kept, so the hash part of a file
    // name has a fixed width.
    char hash[9];
    snprintf(hash, sizeof(hash), "%08lx", X509_NAME_hash_ex(subject, libctx, nullptr, &ok));
    ASSERT_EQ(ok, 1);
    std::string upper = hash;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    const std::string h = hash;
    // A certificate entry is the hash in either case, a dot and digits; a CRL entry has an "r"
    // before the digits. The others each miss the pattern: a letter after the number, no number,
    // no dot, a second dot, a leading dot, or another name in place of the hash.
    const std::vector<std::string> entries = {h + ".0",  h + ".r0", upper + ".10", h + ".0x",
                                              h + ".",   h + ".r",  h + "0",       h + ".1.2",
                                              ".hidden", "other.0", h + ".r12"};
    // Empty files are enough, since the results are names and the contents play no part.
    for (const std::string &e : entries)
        write_file(dir.path() / e, {});
    const std::string uri = "file://" + dir.path().string();

    // The expected type narrows the match further: 5 keeps the certificate names, 6 the CRL names
    // and 0 both. With 3 or 4 no hashed name qualifies, and the listing is empty rather than an
    // error.
    struct Case {
        int expect;
        std::set<std::string> names;
    } cases[] = {
        {5, {h + ".0", upper + ".10"}},
        {6, {h + ".r0", h + ".r12"}},
        {0, {h + ".0", upper + ".10", h + ".r0", h + ".r12"}},
        {4, {}},
        {3, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expect);
        int expect = c.expect;
        TSRN_PARAM params[] = {TSRN_PARAM_construct_int("expect", &expect),
                               TSRN_PARAM_construct_end()};
        TSRN_STORE_CTX *ctx = open(uri, params);
        ASSERT_NE(ctx, nullptr);
        TSRN_STORE_SEARCH *search = TSRN_STORE_SEARCH_by_name(subject);
        // The search is set before the first load, so it applies to the listing from its first
        // entry.
        ASSERT_EQ(TSRN_STORE_find(ctx, search), 1);
        TSRN_STORE_SEARCH_free(search);
        // Drops whatever opening and searching left behind; the check after the listing then
        // speaks for the listing alone.
        ERR_clear_error();
        // The order in which a directory gives its entries is not defined, so the names are
        // compared as a set.
        std::set<std::string> got;
        for (const Loaded &l : load_all(ctx)) {
            EXPECT_EQ(l.type, TSRN_STORE_INFO_NAME);
            // A result is the URI as it was opened, then "/" and the entry name. rfind with
            // position 0 tests for a prefix.
            EXPECT_EQ(l.name.rfind(uri + "/", 0), 0u) << l.name;
            got.insert(l.name.substr(uri.size() + 1));
        }
        EXPECT_EQ(got, c.names);
        // The listing ran to its end normally.
        EXPECT_TRUE(TSRN_STORE_eof(ctx));
        EXPECT_EQ(ERR_peek_error(), 0u);
        TSRN_STORE_close(ctx);
    }
    X509_free(cert);
}

TEST_F(FileStoreTest, DirectoryListingWithoutSubject)
{
    // Without a subject every entry is listed, subdirectories included, except those whose names
    // begin with a dot.
    const std::set<std::string> names = {"a.pem", "b.der", "c", "sub"};
    for (const char *n : {"a.pem", "b.der", "c", ".hidden"})
        write_file(dir.path() / n, {});
    fs::create_directory(dir.path() / "sub");
    // A plain path ending in "/" gets no second separator.
    for (const std::string &uri : {dir.path().string(), dir.path().string() + "/"}) {
        SCOPED_TRACE(uri);
        const std::string prefix = uri.back() == '/' ? uri : uri + "/";
        std::set<std::string> got;
        for (const Loaded &l : load_uri(uri)) {
            EXPECT_EQ(l.type, TSRN_STORE_INFO_NAME);
            // Must stop the test on a mismatch: substr throws when the name is shorter than the
            // prefix.
            ASSERT_EQ(l.name.rfind(prefix, 0), 0u) << l.name;
            got.insert(l.name.substr(prefix.size()));
        }
        EXPECT_EQ(got, names);
    }
}

TEST_F(FileStoreTest, DirectoryWithOnlyHiddenEntries)
{
    write_file(dir.path() / ".a", {});
    write_file(dir.path() / ".b", {});
    ERR_clear_error();
    TSRN_STORE_CTX *ctx = open(dir.path().string());
    ASSERT_NE(ctx, nullptr);
    // "." and ".." are read ahead one at a time: end of file may still be
    // 0 until a load has run through them.
    TSRN_STORE_INFO *info = TSRN_STORE_load(ctx);
    // Null with an empty error queue and end of file set is how a listing without results ends. A
    // failure would show in the queue.
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_TRUE(TSRN_STORE_eof(ctx));
    TSRN_STORE_close(ctx);
}

TEST_F(FileStoreTest, SubjectSearchOnAFileIsRefused)
{
    const fs::path file = dir.path() / "one.der";
    write_file(file, a1);
    TSRN_STORE_CTX *ctx = open(file.string());
    ASSERT_NE(ctx, nullptr);
    const unsigned char *p = a1.data();
    X509 *cert = d2i_X509(nullptr, &p, static_cast<long>(a1.size()));
    ASSERT_NE(cert, nullptr);
    TSRN_STORE_SEARCH *search = TSRN_STORE_SEARCH_by_name(X509_get_subject_name(cert));
    ERR_clear_error();
    // The store itself opened normally; it is the search that is refused, because a single file
    // has no entry names to match.
    EXPECT_EQ(TSRN_STORE_find(ctx, search), 0);
    const char *data = nullptr;
    unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, nullptr);
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_PROV);
    EXPECT_EQ(ERR_GET_REASON(e), PROV_R_SEARCH_ONLY_SUPPORTED_FOR_DIRECTORIES);
    // The data repeats the path as given and then the subject. Just the beginning is compared, so
    // the test does not depend on how the rest of the name is printed.
    EXPECT_EQ(std::string(data).rfind("uri=" + file.string() + ":subject=/", 0), 0u) << data;
    ERR_clear_error();
    TSRN_STORE_SEARCH_free(search);
    X509_free(cert);
    TSRN_STORE_close(ctx);
}

// Garbage, empty and unreadable inputs: no result, no crash, and an error
// only where something was left unread.
TEST_F(FileStoreTest, BadFiles)
{
    Bytes garbage(600);
    // Repeats the 18-character phrase through all 600 bytes, 33 full copies and 6 characters of
    // another.
    for (size_t i = 0; i < garbage.size(); i++)
        garbage[i] = static_cast<unsigned char>("not a certificate "[i % 18]);
    write_file(dir.path() / "garbage", garbage);
    write_file(dir.path() / "empty", {});

    ERR_clear_error();
    TSRN_STORE_CTX *ctx = open((dir.path() / "garbage").string());
    ASSERT_NE(ctx, nullptr);
    // Bounds the loop: a loader that never reached end of file would fail the check below instead
    // of hanging the test.
    size_t loads = 0;
    while (!TSRN_STORE_eof(ctx) && loads < 1000) {
        EXPECT_EQ(TSRN_STORE_load(ctx), nullptr);
        loads++;
    }
    EXPECT_TRUE(TSRN_STORE_eof(ctx));
    // Unlike the empty file further down, this one had input that nothing could decode, so the
    // store must report an error.
    EXPECT_TRUE(TSRN_STORE_error(ctx));
    EXPECT_NE(ERR_peek_error(), 0u);
    ERR_clear_error();
    TSRN_STORE_close(ctx);

    // An empty file: one load that finds nothing, without an error.
    ctx = open((dir.path() / "empty").string());
    ASSERT_NE(ctx, nullptr);
    // Finding nothing in an empty file is a normal end, so the queue stays empty and end of file
    // is set.
    EXPECT_EQ(TSRN_STORE_load(ctx), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_TRUE(TSRN_STORE_eof(ctx));
    TSRN_STORE_close(ctx);
}

TEST_F(FileStoreTest, UnreadableFileAndDirectory)
{
    // Root can open files and directories whatever their mode, so both refusals would fail to
    // appear.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    const fs::path file = dir.path() / "locked.der";
    write_file(file, a1);
    chmod(file.c_str(), 0);
    const fs::path sub = dir.path() / "locked";
    fs::create_directory(sub);
    chmod(sub.c_str(), 0);
    // With mode 0 both entries still exist and can be examined with stat. Opening them is what
    // fails, and it must show already when the store is opened and not at the first load.
    for (const fs::path &p : {file, sub}) {
        SCOPED_TRACE(p);
        ERR_clear_error();
        EXPECT_EQ(open(p.string()), nullptr);
        EXPECT_EQ(ERR_GET_LIB(ERR_peek_last_error()), ERR_LIB_SYS);
        ERR_clear_error();
    }
    // Clearing away the temporary directory means reading this one, which needs its permissions
    // back. The file needs none of its own to be deleted.
    chmod(sub.c_str(), 0700);
}

// The default and base providers both offer the two loaders.
TEST(StoreRows, DefaultAndBaseProviders)
{
    // A private library context keeps the two providers loaded here apart from other tests.
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    ASSERT_NE(libctx, nullptr);
    TSRN_PROVIDER *deflt = TSRN_PROVIDER_load(libctx, "default");
    TSRN_PROVIDER *base = TSRN_PROVIDER_load(libctx, "base");
    ASSERT_NE(deflt, nullptr);
    ASSERT_NE(base, nullptr);
    for (const char *prov : {"default", "base"}) {
        for (const char *scheme : {"file", "tessarn.winstore"}) {
            SCOPED_TRACE(std::string(prov) + " " + scheme);
            // Both providers offer the same schemes, so the query names one of them. Otherwise
            // either could answer and the loop would not prove that each has the loader.
            const std::string props = std::string("provider=") + prov;
            TSRN_STORE_LOADER *l = TSRN_STORE_LOADER_fetch(libctx, scheme, props.c_str());
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(std::string(TSRN_STORE_LOADER_get0_properties(l)), props + ",fips=yes");
            EXPECT_EQ(TSRN_STORE_LOADER_get0_description(l), nullptr);
            TSRN_STORE_LOADER_free(l);
        }
    }
    // Both providers were loaded into libctx, so they are unloaded before it is freed.
    TSRN_PROVIDER_unload(base);
    TSRN_PROVIDER_unload(deflt);
    TSRN_LIB_CTX_free(libctx);
}

// ---- The loader's own entries, over an attached input ----

class FileLoaderTest : public DefaultProviderTest {
protected:
    // Nothing ties the type Fn to the number id; each call has to name a matching pair.
    template <typename Fn> Fn *fn(int id)
    {
        return dispatch_fn<Fn>(tsrn_file_store_functions, id);
    }

    // Attaches to input, applies params, runs one load into rec.
    int attach_and_load(const Bytes &input, const TSRN_PARAM *params, Recorder *rec,
                        int *eof = nullptr)
    {
        BIO *mem = BIO_new_mem_buf(input.data(), static_cast<int>(input.size()));
        TSRN_CORE_BIO *cin = tsrn_core_bio_new_from_bio(mem);
        void *ctx = fn<TSRN_store_attach_fn>(TSRN_FUNC_STORE_ATTACH)(
            TSRN_PROVIDER_get0_provider_ctx(prov), cin);
        // The handle is released before the load that reads from it, so the loader has to keep its
        // own hold on the input after attaching.
        tsrn_core_bio_free(cin);
        EXPECT_NE(ctx, nullptr);
        // Stays -1 when attaching failed, which no expected result of 0 or 1 can match.
        int r = -1;
        if (ctx != nullptr) {
            if (params != nullptr) {
                // Parameters go in before the load because they decide which decoders take part in
                // it.
                EXPECT_EQ(fn<TSRN_store_set_ctx_params_fn>(TSRN_FUNC_STORE_SET_CTX_PARAMS)(ctx, params),
                          1);
            }
            r = fn<TSRN_store_load_fn>(TSRN_FUNC_STORE_LOAD)(ctx, Recorder::callback, rec, nullptr,
                                                             nullptr);
            // End of file is asked for while the context still exists; closing it comes last.
            if (eof != nullptr)
                *eof = fn<TSRN_store_eof_fn>(TSRN_FUNC_STORE_EOF)(ctx);
            fn<TSRN_store_close_fn>(TSRN_FUNC_STORE_CLOSE)(ctx);
        }
        BIO_free(mem);
        return r;
    }
};

// Which object decoders a chain starts with follows "input-type" and
// "expect"; "expect" also names the structure the objects carry.
TEST_F(FileLoaderTest, InputTypeAndExpectChooseTheObjectDecoders)
{
    const Bytes cert = read_vector("root_a1.der");
    // Longer than the 2048 bytes a raw read takes, so the size expected in the symmetric key row
    // shows that limit.
    const Bytes raw(3000, 0xff);  // no DER element
    // A type of -1 marks rows where no object comes. The structure is a label taken from "expect"
    // and is not checked against the bytes: the certificate passes unchanged under
    // "SubjectPublicKeyInfo". Naming MSBLOB or PVK leaves out the DER decoder, so the same
    // certificate is not recognised. The 0xff bytes become an object with expect 7, but with
    // expect 0 they are not taken as raw input.
    struct Case {
        const char *what;
        const Bytes &input;
        const char *input_type;
        int expect;
        int result;
        int type;  // of the object, when one comes
        size_t size;
        const char *structure;
    } cases[] = {
        {"any", cert, nullptr, 0, 1, 0, cert.size(), ""},
        {"DER", cert, "DER", 0, 1, 0, cert.size(), ""},
        {"der in any case", cert, "der", 0, 1, 0, cert.size(), ""},
        {"certificates", cert, nullptr, 5, 1, 0, cert.size(), "Certificate"},
        {"CRLs", cert, nullptr, 6, 1, 0, cert.size(), "CertificateList"},
        {"public keys", cert, nullptr, 3, 1, 0, cert.size(), "SubjectPublicKeyInfo"},
        {"MSBLOB only", cert, "MSBLOB", 0, 0, -1, 0, ""},
        {"PVK only", cert, "PVK", 0, 0, -1, 0, ""},
        {"symmetric key", raw, nullptr, 7, 1, 5, 2048, ""},
        {"raw bytes without expect", raw, nullptr, 0, 0, -1, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int expect = c.expect;
        // Room for "expect", an optional "input-type" and the end marker.
        TSRN_PARAM params[3];
        TSRN_PARAM *p = params;
        *p++ = TSRN_PARAM_construct_int("expect", &expect);
        if (c.input_type != nullptr)
            *p++ = TSRN_PARAM_construct_utf8_string("input-type", const_cast<char *>(c.input_type),
                                                    0);
        *p = TSRN_PARAM_construct_end();
        Recorder rec;
        ERR_clear_error();
        EXPECT_EQ(attach_and_load(c.input, params, &rec), c.result);
        // Nothing decoded with input left: the chain says so.
        if (c.result == 0) {
            EXPECT_EQ(tsrn_test::last_error(),
                      std::make_pair(ERR_LIB_TSRN_DECODER, int(ERR_R_UNSUPPORTED)));
        }
        ERR_clear_error();
        if (c.type < 0) {
            EXPECT_TRUE(rec.objects.empty());
            continue;
        }
        ASSERT_EQ(rec.objects.size(), 1u);
        EXPECT_EQ(rec.objects[0].type, c.type);
        EXPECT_EQ(rec.objects[0].data.size(), c.size);
        EXPECT_EQ(rec.objects[0].data_structure, c.structure);
    }
}

TEST_F(FileLoaderTest, ParameterRules)
{
    void *provctx = TSRN_PROVIDER_get0_provider_ctx(prov);
    const TSRN_PARAM *settable =
        fn<TSRN_store_settable_ctx_params_fn>(TSRN_FUNC_STORE_SETTABLE_CTX_PARAMS)(provctx);
    // Collected as a set, so the order of the list is left open while a missing or extra key still
    // fails.
    std::set<std::string> keys;
    for (const TSRN_PARAM *p = settable; p->key != nullptr; p++)
        keys.insert(p->key);
    EXPECT_EQ(keys, (std::set<std::string>{"properties", "expect", "subject", "input-type"}));

    auto set = fn<TSRN_store_set_ctx_params_fn>(TSRN_FUNC_STORE_SET_CTX_PARAMS);
    // The missing context decides: it is refused even though there is nothing to set.
    EXPECT_EQ(set(nullptr, nullptr), 0);
    const Bytes cert = read_vector("root_a1.der");
    BIO *mem = BIO_new_mem_buf(cert.data(), static_cast<int>(cert.size()));
    TSRN_CORE_BIO *cin = tsrn_core_bio_new_from_bio(mem);
    void *ctx = fn<TSRN_store_attach_fn>(TSRN_FUNC_STORE_ATTACH)(provctx, cin);
    tsrn_core_bio_free(cin);
    ASSERT_NE(ctx, nullptr);
    int one = 1;
    char text[] = "PEM";
    // Two equal values are still a repeated parameter, as in the object decoders.
    TSRN_PARAM twice[] = {TSRN_PARAM_construct_int("expect", &one),
                          TSRN_PARAM_construct_int("expect", &one), TSRN_PARAM_construct_end()};
    ERR_clear_error();
    EXPECT_EQ(set(ctx, twice), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER));
    // "expect" is a number, so text is refused for its type whatever it says.
    TSRN_PARAM wrong_type[] = {TSRN_PARAM_construct_utf8_string("expect", text, 0),
                               TSRN_PARAM_construct_end()};
    EXPECT_EQ(set(ctx, wrong_type), 0);
    // The sequence declares 3 content bytes and only 2 follow, so it cannot be read as a name.
    unsigned char junk[] = {0x30, 0x03, 0x01, 0x01};
    TSRN_PARAM bad_name[] = {TSRN_PARAM_construct_octet_string("subject", junk, sizeof(junk)),
                             TSRN_PARAM_construct_end()};
    EXPECT_EQ(set(ctx, bad_name), 0);
    ERR_clear_error();
    TSRN_PARAM unknown[] = {TSRN_PARAM_construct_int("unknown", &one), TSRN_PARAM_construct_end()};
    // An unknown key is passed over and the call succeeds, which also shows that the refusals
    // above left the context usable.
    EXPECT_EQ(set(ctx, unknown), 1);
    fn<TSRN_store_close_fn>(TSRN_FUNC_STORE_CLOSE)(ctx);
    BIO_free(mem);
}

}  // namespace
