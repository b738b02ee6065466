// The certificate store and its lookups: adding and querying by name, the
// hashed directory built here, bundle files, the environment variables and
// default locations, store URIs through a test loader, and eight threads
// querying one store.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../cert/x509_corpus.h"
#include "codec_provider.h"
#include "tessarn/bio.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/params.h"
#include "tessarn/pem.h"
#include "tessarn/provider.h"
#include "tessarn/store.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"

namespace {

namespace fs = std::filesystem;
using x509_corpus::Bytes;

// The path is built by joining string literals, so TESSARN_TEST_VECTORS_DIR has to expand to a
// literal. The argument is relative to that folder, as in "x509/certtool_p256_ca.der".
Bytes vector_bytes(const std::string &rel)
{
    return x509_corpus::read_file(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel);
}

// Decodes one DER vector into a certificate that the caller must free. Decoding goes through the
// separate pointer p because d2i functions advance the pointer they are given. The bytes
// themselves are gone once this returns.
X509 *cert(const std::string &rel)
{
    const Bytes der = vector_bytes(rel);
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

X509_CRL *crl(const std::string &rel)
{
    const Bytes der = vector_bytes(rel);
    const unsigned char *p = der.data();
    return d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
}

// Encodes through a memory BIO and returns the text as an ordinary string, so callers have no BIO
// to release.
std::string pem_of(X509 *x)
{
    BIO *b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, x);
    char *data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    // The data pointer refers to the BIO's own buffer, so the text is copied out before BIO_free.
    // The length comes from the BIO and does not rely on a terminating zero.
    std::string s(data, static_cast<size_t>(n));
    BIO_free(b);
    return s;
}

std::string pem_of(X509_CRL *c)
{
    BIO *b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509_CRL(b, c);
    char *data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    std::string s(data, static_cast<size_t>(n));
    BIO_free(b);
    return s;
}

// The corpus holds DER, while the directory and bundle tests need PEM files, so the vector is
// decoded and written out again as PEM.
std::string cert_pem(const std::string &rel)
{
    X509 *x = cert(rel);
    std::string s = pem_of(x);
    X509_free(x);
    return s;
}

std::string crl_pem(const std::string &rel)
{
    X509_CRL *c = crl(rel);
    std::string s = pem_of(c);
    X509_CRL_free(c);
    return s;
}

// Truncation makes a second write replace the file, which HashedDirectory uses to swap the
// contents of its first CRL file. Binary mode keeps DER bytes unchanged. The stream closes on
// return, so the store can read the file straight away.
void write_file(const fs::path &p, const std::string &text)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

// The corpus CAs made by certtool share one subject name.
const char *const kSameName[] = {"x509/certtool_p256_ca.der", "x509/certtool_rsa2048_ca.der",
                                 "x509/certtool_ed25519_ca.der"};

// A folder of the test's own below the working folder, removed at the end.
class TempDir {
public:
    // The process id separates test processes that run side by side, and the counter separates
    // several folders within one process. For process 4711 the first two are x509_store_4711_0 and
    // x509_store_4711_1. Anything left under the same name by an earlier process is deleted first,
    // so the folder starts empty.
    TempDir()
    {
        path_ = fs::current_path() / ("x509_store_" + std::to_string(getpid()) + "_" +
                                      std::to_string(counter_++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path &path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    fs::path path_;
    static inline int counter_ = 0;
};

// Gives each test a fresh store and a context bound to it. The two counting helpers query through
// that context, so what they return reflects both what was added and what the store's lookups can
// find.
class Store : public ::testing::Test {
protected:
    void SetUp() override
    {
        store_ = X509_STORE_new();
        ctx_ = X509_STORE_CTX_new();
        ASSERT_TRUE(store_ && ctx_);
        // No certificate to verify and no chain are given, because these tests use the context
        // only for lookups.
        ASSERT_EQ(X509_STORE_CTX_init(ctx_, store_, nullptr, nullptr), 1);
        // Many tests inspect the error queue, so each one starts with nothing left over from the
        // setup.
        ERR_clear_error();
    }
    // GoogleTest runs this even when an assertion in SetUp or in the test body stopped early, so
    // the fixture's store and context are released in that case too.
    void TearDown() override
    {
        X509_STORE_CTX_free(ctx_);
        X509_STORE_free(store_);
        ERR_clear_error();
    }
    // Returns the number of certificates found under the name, or -1 when the query gives no stack
    // at all. That keeps a failed query apart from an empty answer, which is 0. The returned stack
    // holds references of its own, so the elements are freed together with it.
    int count_certs(const X509_NAME *name)
    {
        STACK_OF(X509) *sk = X509_STORE_CTX_get1_certs(ctx_, name);
        if (sk == nullptr)
            return -1;
        const int n = sk_X509_num(sk);
        TSRN_STACK_OF_X509_free(sk);
        return n;
    }
    // Works like count_certs for CRLs, which are looked up by the name of their issuer. Here the
    // elements are released by passing X509_CRL_free to the pop_free call.
    int count_crls(const X509_NAME *name)
    {
        STACK_OF(X509_CRL) *sk = X509_STORE_CTX_get1_crls(ctx_, name);
        if (sk == nullptr)
            return -1;
        const int n = sk_X509_CRL_num(sk);
        sk_X509_CRL_pop_free(sk, X509_CRL_free);
        return n;
    }
    X509_STORE *store_ = nullptr;
    X509_STORE_CTX *ctx_ = nullptr;
};

TEST_F(Store, AddAndQueryByName)
{
    X509 *a = cert(kSameName[0]);
    // Decoded separately from the same file, so it is a different object with equal contents. It
    // shows that duplicates are recognised by content and not by pointer.
    X509 *a2 = cert(kSameName[0]);
    X509 *b = cert(kSameName[1]);
    X509 *ee = cert("x509/certtool_p256_ee.der");
    ASSERT_TRUE(a && a2 && b && ee);
    // The name belongs to certificate a, so a has to stay alive until the last query that uses it.
    const X509_NAME *name = X509_get_subject_name(a);
    // The answer for an unknown name is an empty stack, hence 0 and not -1.
    EXPECT_EQ(count_certs(name), 0);
    // The same certificate twice (also as a separate copy) is held once.
    EXPECT_EQ(X509_STORE_add_cert(store_, a), 1);
    EXPECT_EQ(X509_STORE_add_cert(store_, a), 1);
    EXPECT_EQ(X509_STORE_add_cert(store_, a2), 1);
    EXPECT_EQ(count_certs(name), 1);
    // Another certificate of the same name joins its list.
    EXPECT_EQ(X509_STORE_add_cert(store_, b), 1);
    EXPECT_EQ(X509_STORE_add_cert(store_, ee), 1);
    // Certificates a and b share a subject and count together, while ee has another subject and
    // stays outside this list.
    EXPECT_EQ(count_certs(name), 2);
    EXPECT_EQ(count_certs(X509_get_subject_name(ee)), 1);
    STACK_OF(X509) *sk = X509_STORE_CTX_get1_certs(ctx_, name);
    ASSERT_EQ(sk_X509_num(sk), 2);
    // Either order is accepted, since the test does not rely on how the store sorts certificates
    // of one name.
    for (int i = 0; i < 2; i++)
        EXPECT_TRUE(X509_cmp(sk_X509_value(sk, i), a) == 0 || X509_cmp(sk_X509_value(sk, i), b) == 0);
    TSRN_STACK_OF_X509_free(sk);

    // A certificate and a CRL of one name share the list but not the type.
    X509_CRL *c = crl("crl/certtool_p256.der");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(X509_STORE_add_crl(store_, c), 1);
    EXPECT_EQ(X509_STORE_add_crl(store_, c), 1);
    // The list for this name now holds three entries, two certificates and one CRL, and each query
    // returns just its own type.
    EXPECT_EQ(count_certs(name), 2);
    EXPECT_EQ(count_crls(name), 1);

    // With out NULL a hit takes no reference; with out it does.
    EXPECT_EQ(X509_STORE_CTX_get_by_subject(ctx_, X509_LU_X509, name, nullptr), 1);
    // The caller supplies the object that receives the hit. Freeing it afterwards also gives back
    // the reference the lookup placed in it.
    X509_OBJECT *obj = X509_OBJECT_new();
    EXPECT_EQ(X509_STORE_CTX_get_by_subject(ctx_, X509_LU_X509, name, obj), 1);
    EXPECT_EQ(X509_OBJECT_get_type(obj), X509_LU_X509);
    EXPECT_EQ(X509_subject_name_cmp(X509_OBJECT_get0_X509(obj), a), 0);
    X509_OBJECT_free(obj);
    X509_NAME *unknown = X509_NAME_new();
    X509_NAME_add_entry_from_text(unknown, "CN", MBSTRING_ASC,
                                  reinterpret_cast<const unsigned char *>("nobody"), -1, -1, 0);
    EXPECT_EQ(X509_STORE_CTX_get_by_subject(ctx_, X509_LU_X509, unknown, nullptr), 0);
    X509_NAME_free(unknown);

    // The queue is emptied first because ERR_peek_error returns the oldest entry, which must come
    // from the refused NULL certificate.
    ERR_clear_error();
    EXPECT_EQ(X509_STORE_add_cert(store_, nullptr), 0);
    EXPECT_EQ(ERR_GET_LIB(ERR_peek_error()), ERR_LIB_X509);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), ERR_GET_REASON(ERR_R_X509_LIB));
    ERR_clear_error();
    EXPECT_EQ(X509_STORE_add_crl(store_, nullptr), 0);
    ERR_clear_error();

    // A context without a store finds nothing.
    X509_STORE_CTX *bare = X509_STORE_CTX_new();
    EXPECT_EQ(X509_STORE_CTX_get_by_subject(bare, X509_LU_X509, name, nullptr), 0);
    // Even without a store the result is an empty stack and not NULL, so callers can tell "nothing
    // found" from a failure.
    STACK_OF(X509) *none = X509_STORE_CTX_get1_certs(bare, name);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(sk_X509_num(none), 0);
    // The stack was just checked to be empty, so freeing the container alone is enough.
    sk_X509_free(none);
    X509_STORE_CTX_free(bare);
    for (X509 *x : {a, a2, b, ee})
        X509_free(x);
    X509_CRL_free(c);
}

// A name without any entries must still work as a key in the index: the certificate is stored
// under it and found again. Replacing the subject leaves the old signature no longer matching,
// which does not matter here because adding does not verify it.
TEST_F(Store, EmptySubjectName)
{
    X509 *x = cert("x509/certtool_p256_ee.der");
    X509_NAME *empty = X509_NAME_new();
    ASSERT_TRUE(x && empty);
    ASSERT_EQ(X509_set_subject_name(x, empty), 1);
    EXPECT_EQ(X509_STORE_add_cert(store_, x), 1);
    EXPECT_EQ(count_certs(empty), 1);
    X509_NAME_free(empty);
    X509_free(x);
}

// A lookup that counts how often it is asked and finds nothing.
std::atomic<int> g_asked{0};
// Returning 0 reports that nothing was found, so a query's result depends on what the store
// already holds, while the counter shows whether the lookup was consulted.
int counting_get(X509_LOOKUP *, int, const X509_NAME *, X509_OBJECT *)
{
    g_asked++;
    return 0;
}
// Only the name and the query callback are set. The remaining callbacks are null, so this also
// covers how the store treats a method that lacks them.
const X509_LOOKUP_METHOD kCounting = {"counting", nullptr, nullptr, nullptr, nullptr, nullptr,
                                      counting_get, nullptr, nullptr, nullptr, nullptr, nullptr};

// Follows the counter through a series of queries. A missing certificate raises it to 1, a
// certificate already held leaves it at 1, and two CRL queries raise it to 2 and then 3 although
// the CRL is already held.
TEST_F(Store, LookupsAreAskedForMissingCertsAndAlwaysForCrls)
{
    X509_LOOKUP *lu = X509_STORE_add_lookup(store_, &kCounting);
    ASSERT_NE(lu, nullptr);
    // Adding the same method again returns the lookup that is already registered, so it will not
    // be asked twice per query.
    EXPECT_EQ(X509_STORE_add_lookup(store_, &kCounting), lu);
    // The method has no control callback, and a control call on it then gives 1 whatever the
    // command.
    EXPECT_EQ(X509_LOOKUP_ctrl(lu, 99, nullptr, 0, nullptr), 1);
    X509 *a = cert(kSameName[0]);
    X509_CRL *c = crl("crl/certtool_p256.der");
    const X509_NAME *name = X509_get_subject_name(a);
    g_asked = 0;
    EXPECT_EQ(count_certs(name), 0);
    EXPECT_EQ(g_asked.load(), 1);
    ASSERT_EQ(X509_STORE_add_cert(store_, a), 1);
    EXPECT_EQ(count_certs(name), 1);
    // The certificate was found in the store itself, so the lookup was not asked and the counter
    // has not moved.
    EXPECT_EQ(g_asked.load(), 1);
    ASSERT_EQ(X509_STORE_add_crl(store_, c), 1);
    EXPECT_EQ(X509_STORE_CTX_get_by_subject(ctx_, X509_LU_CRL, name, nullptr), 1);
    EXPECT_EQ(g_asked.load(), 2);
    EXPECT_EQ(count_crls(name), 1);
    EXPECT_EQ(g_asked.load(), 3);
    X509_free(a);
    X509_CRL_free(c);
}

// Success is reported through ok because a hash value cannot signal an error by itself. The check
// is an EXPECT because the ASSERT macros return without a value and cannot be used in a function
// that returns one.
unsigned long name_hash(const X509_NAME *name)
{
    int ok = 0;
    const unsigned long h = X509_NAME_hash_ex(name, nullptr, nullptr, &ok);
    EXPECT_EQ(ok, 1);
    return h;
}

// Builds the file name the directory lookup searches for: the hash as at least eight lowercase hex
// digits with leading zeros, a dot and the suffix. A hash of 0x12abcd with suffix "r0" gives
// "0012abcd.r0".
std::string hashed(unsigned long h, const char *suffix)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%08lx.%s", h, suffix);
    return buf;
}

// Certificates of one name are numbered 0, 1, 2 and so on after the hash, and CRLs are numbered
// separately with an r in front. The test checks where the scan stops, what it skips, and what a
// repeated query reads again.
TEST_F(Store, HashedDirectory)
{
    TempDir d1, d2;
    X509 *a = cert(kSameName[0]);
    ASSERT_NE(a, nullptr);
    const X509_NAME *name = X509_get_subject_name(a);
    const unsigned long h = name_hash(name);
    // Three issuers of one name, a file that does not parse in between.
    write_file(d1.path() / hashed(h, "0"), cert_pem(kSameName[0]));
    // This file exists but yields no certificate. The scan has to carry on past it, because the
    // files numbered 2 and 3 are needed to reach the expected count of three.
    write_file(d1.path() / hashed(h, "1"), "not a certificate\n");
    write_file(d1.path() / hashed(h, "2"), cert_pem(kSameName[1]));
    write_file(d1.path() / hashed(h, "3"), cert_pem(kSameName[2]));
    // One past a gap is never read.
    write_file(d1.path() / hashed(h, "5"), cert_pem("x509/certtool_p384_ca.der"));
    write_file(d1.path() / hashed(h, "r0"), crl_pem("crl/certtool_p256.der"));
    // A name found only in the second directory.
    X509 *other = cert("x509/botan_p256_ca.der");
    ASSERT_NE(other, nullptr);
    const unsigned long h2 = name_hash(X509_get_subject_name(other));
    // The hashes must differ, otherwise the files in the first directory would also be candidates
    // for the second name.
    ASSERT_NE(h, h2);
    write_file(d2.path() / hashed(h2, "0"), cert_pem("x509/botan_p256_ca.der"));

    X509_LOOKUP *lu = X509_STORE_add_lookup(store_, X509_LOOKUP_hash_dir());
    ASSERT_NE(lu, nullptr);
    // Empty entries and a repeated folder are registered once.
    const std::string list = d1.str() + ";;" + d2.str() + ";" + d1.str() + ";";
    ASSERT_EQ(X509_LOOKUP_add_dir(lu, list.c_str(), X509_FILETYPE_PEM), 1);
    ERR_clear_error();
    ERR_raise(ERR_LIB_X509, X509_R_UNKNOWN_NID);  // a success clears the queue
    // Files 0, 2 and 3 each supply one certificate. File 1 does not parse, and file 5 lies behind
    // the missing number 4.
    EXPECT_EQ(count_certs(name), 3);
    // Neither the error raised above nor the one from the unparsable file may remain after a query
    // that succeeded.
    EXPECT_EQ(ERR_peek_error(), 0UL);
    EXPECT_EQ(count_certs(X509_get_subject_name(other)), 1);

    // CRLs: a later query loads only the files not seen yet.
    EXPECT_EQ(count_crls(name), 1);
    // The file already read now holds a different CRL, and a new one follows it. Only r1 is
    // loaded, which takes the count from 1 to 2. Reading r0 again would bring in a third.
    write_file(d1.path() / hashed(h, "r0"), crl_pem("crl/certtool_ed25519.der"));
    write_file(d1.path() / hashed(h, "r1"), crl_pem("crl/certtool_rsa2048.der"));
    EXPECT_EQ(count_crls(name), 2);
    // With no new file present, repeating the query changes nothing.
    EXPECT_EQ(count_crls(name), 2);

    ERR_clear_error();
    EXPECT_EQ(X509_LOOKUP_add_dir(lu, "", X509_FILETYPE_PEM), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), X509_R_INVALID_DIRECTORY);
    ERR_clear_error();
    X509_OBJECT *obj = X509_OBJECT_new();
    // The callback is called directly so that a type that is neither certificate nor CRL reaches
    // the directory lookup itself.
    EXPECT_EQ(X509_LOOKUP_hash_dir()->get_by_subject(lu, 7, name, obj), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), X509_R_WRONG_LOOKUP_TYPE);
    X509_OBJECT_free(obj);
    X509_free(a);
    X509_free(other);
}

// A directory name long enough that the formatted file name must be
// bounded by the buffer, and the largest indices it can name.
TEST_F(Store, HashedDirectoryLongPath)
{
    TempDir d;
    fs::path deep = d.path();
    // Each pass adds a separator and 32 characters until the path has at least 300. The length is
    // spread over many components because file systems commonly limit a single name to 255 bytes.
    while (deep.string().size() < 300)
        deep /= "0123456789abcdef0123456789abcdef";
    fs::create_directories(deep);
    X509 *a = cert(kSameName[0]);
    const unsigned long h = name_hash(X509_get_subject_name(a));
    write_file(deep / hashed(h, "0"), cert_pem(kSameName[0]));
    ASSERT_EQ(X509_STORE_load_path(store_, deep.string().c_str()), 1);
    // The certificate can only be found if the whole long path and the hashed name after it were
    // put together without being cut short.
    EXPECT_EQ(count_certs(X509_get_subject_name(a)), 1);
    X509_free(a);
}

// Checks the file loaders in PEM and DER form: what their return values count, which reason each
// one reports when a file holds nothing suitable, and that loading the same objects again is no
// error.
TEST_F(Store, BundleFiles)
{
    TempDir d;
    const fs::path two = d.path() / "two.pem";
    // Text before the first block is skipped, and the unfinished block at the end adds no object,
    // so the expected count is the two certificates in between.
    write_file(two, "leading text\n" + cert_pem(kSameName[0]) + cert_pem("x509/certtool_p256_ee.der") +
                        "trailing garbage\n-----BEGIN nothing\n");
    const fs::path none = d.path() / "none.pem";
    write_file(none, "no objects at all\n");
    const fs::path only_crl = d.path() / "crl.pem";
    write_file(only_crl, crl_pem("crl/certtool_p256.der"));
    const fs::path der = d.path() / "one.der";
    const Bytes raw = vector_bytes("x509/certtool_p384_ca.der");
    // Built from a pair of iterators, so zero bytes inside the DER data do not end the string.
    write_file(der, std::string(raw.begin(), raw.end()));

    X509_LOOKUP *lu = X509_STORE_add_lookup(store_, X509_LOOKUP_file());
    ASSERT_NE(lu, nullptr);
    EXPECT_EQ(X509_load_cert_file_ex(lu, two.c_str(), X509_FILETYPE_PEM, nullptr, nullptr), 2);
    // Reaching the end of the PEM file is how loading normally finishes, so it must not leave an
    // error behind.
    EXPECT_EQ(ERR_peek_error(), 0UL);
    X509 *a = cert(kSameName[0]);
    EXPECT_EQ(count_certs(X509_get_subject_name(a)), 1);

    // One file without objects is tried three ways: as PEM, as DER, and with a type number that
    // the loader does not know. The first two report that no certificate was found, the third a
    // bad file type.
    struct Refusal {
        const fs::path *file;
        int type, reason;
    } refusals[] = {
        {&none, X509_FILETYPE_PEM, X509_R_NO_CERTIFICATE_FOUND},
        {&none, X509_FILETYPE_ASN1, X509_R_NO_CERTIFICATE_FOUND},
        {&none, 9, X509_R_BAD_X509_FILETYPE},
    };
    for (const Refusal &r : refusals) {
        // Each case starts with an empty queue, so the reason checked below belongs to this load.
        ERR_clear_error();
        EXPECT_EQ(X509_load_cert_file_ex(lu, r.file->c_str(), r.type, nullptr, nullptr), 0);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), r.reason);
    }
    ERR_clear_error();
    EXPECT_EQ(X509_load_cert_file(lu, nullptr, X509_FILETYPE_PEM), 0);
    EXPECT_EQ(X509_load_cert_file(lu, (d.str() + "/missing").c_str(), X509_FILETYPE_PEM), 0);
    EXPECT_EQ(X509_load_crl_file(lu, none.c_str(), X509_FILETYPE_PEM), 0);
    // The CRL loader and the combined loader each have a reason of their own for a file without
    // matching objects.
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), X509_R_NO_CRL_FOUND);
    ERR_clear_error();
    EXPECT_EQ(X509_load_cert_crl_file(lu, none.c_str(), X509_FILETYPE_PEM), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), X509_R_NO_CERTIFICATE_OR_CRL_FOUND);
    ERR_clear_error();

    EXPECT_EQ(X509_load_cert_crl_file(lu, only_crl.c_str(), X509_FILETYPE_PEM), 1);
    EXPECT_EQ(count_crls(X509_get_subject_name(a)), 1);
    // This CRL is already in the store, yet the result is still 1: the loader counts the objects
    // it read, not those that were new.
    EXPECT_EQ(X509_load_crl_file(lu, only_crl.c_str(), X509_FILETYPE_PEM), 1);
    EXPECT_EQ(ERR_peek_error(), 0UL);
    EXPECT_EQ(X509_load_cert_file(lu, der.c_str(), X509_FILETYPE_ASN1), 1);
    EXPECT_EQ(X509_LOOKUP_load_file(lu, der.c_str(), X509_FILETYPE_ASN1), 1);
    // The store's file loader reads certificates and CRLs.
    EXPECT_EQ(X509_STORE_load_file(store_, two.c_str()), 1);
    // A NULL file or directory is refused with 0 and is not taken as a request for the default
    // locations.
    EXPECT_EQ(X509_STORE_load_file(store_, nullptr), 0);
    EXPECT_EQ(X509_STORE_load_path(store_, nullptr), 0);
    ERR_clear_error();
    X509_free(a);
}

// Changes one environment variable for the length of a scope and restores it in the destructor,
// also when an assertion leaves the scope early. A null value unsets the variable. The environment
// belongs to the whole process, so this must not run while other threads read it.
class EnvVar {
public:
    EnvVar(const char *name, const char *value) : name_(name)
    {
        // The old value is copied before the change, because the pointer from getenv may become
        // invalid once setenv or unsetenv runs.
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    // Records whether the variable existed at all, so that one set to an empty value is restored
    // as empty and not removed.
    bool had_ = false;
};

TEST_F(Store, EnvironmentAndDefaultLocations)
{
    const std::string area = X509_get_default_cert_area();
    EXPECT_EQ(std::string(X509_get_default_cert_dir()), area + "/certs");
    EXPECT_EQ(std::string(X509_get_default_cert_file()), area + "/cert.pem");
    // Comparing the pointers, not the text, checks that repeated calls return the same string.
    EXPECT_EQ(X509_get_default_cert_dir(), X509_get_default_cert_dir());
    EXPECT_STREQ(X509_get_default_cert_dir_env(), "SSL_CERT_DIR");
    EXPECT_STREQ(X509_get_default_cert_file_env(), "SSL_CERT_FILE");

    TempDir d, d2;
    X509 *a = cert(kSameName[0]);
    X509 *other = cert("x509/botan_p256_ca.der");
    const fs::path bundle = d.path() / "bundle.pem";
    write_file(bundle, cert_pem(kSameName[0]));
    // This certificate sits only in the second folder, so finding it shows that the directory list
    // was split at the colon and searched beyond its first entry.
    write_file(d2.path() / hashed(name_hash(X509_get_subject_name(other)), "0"),
               cert_pem("x509/botan_p256_ca.der"));
    {
        // Both variables; the directory list in the POSIX form.
        EnvVar file("SSL_CERT_FILE", bundle.c_str());
        const std::string dirs = d.str() + ":" + d2.str();
        EnvVar dir("SSL_CERT_DIR", dirs.c_str());
        ASSERT_EQ(X509_STORE_set_default_paths(store_), 1);
        EXPECT_EQ(count_certs(X509_get_subject_name(a)), 1);
        EXPECT_EQ(count_certs(X509_get_subject_name(other)), 1);
    }
    {
        // Unset: the default locations, which this build does not populate.
        EnvVar file("SSL_CERT_FILE", nullptr);
        EnvVar dir("SSL_CERT_DIR", nullptr);
        // A machine may have a file at the default location, in which case loading it could
        // succeed. The failure is therefore checked only when the file is absent.
        if (!fs::exists(X509_get_default_cert_file())) {
            X509_LOOKUP *lu = X509_STORE_add_lookup(store_, X509_LOOKUP_file());
            ERR_clear_error();
            EXPECT_EQ(X509_LOOKUP_load_file(lu, nullptr, X509_FILETYPE_DEFAULT), 0);
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), X509_R_LOADING_DEFAULTS);
            ERR_clear_error();
        }
        X509_LOOKUP *lu = X509_STORE_add_lookup(store_, X509_LOOKUP_hash_dir());
        // Adding the default directory succeeds without a condition on whether it exists, unlike
        // the default file above, which has to be read at once.
        EXPECT_EQ(X509_LOOKUP_add_dir(lu, nullptr, X509_FILETYPE_DEFAULT), 1);
    }
    X509_free(a);
    X509_free(other);
}

// ---- Store URIs, through a "file" loader of a test provider ----

struct Served {
    // Passed on as the object type, and decides which other field is used: a name item sends name,
    // any other kind sends der.
    int kind;
    Bytes der;         // a certificate or CRL
    std::string name;  // a name item (a container to follow)
};
// Maps each URI to the items it serves, in order. A URI that is not in the map cannot be opened.
std::map<std::string, std::vector<Served>> g_served;
// Records every URI passed to loader_open, including those that then fail. StoreUris uses its size
// to tell how often and how deep the store went.
std::vector<std::string> g_opened;

// State of one open URI: its own copy of the items and the position of the next one. Each open
// starts at the beginning, and next never goes beyond the number of items.
struct LoaderCtx {
    std::vector<Served> items;
    size_t next = 0;
};

// The returned state belongs to the caller until loader_close deletes it. Null tells the store
// layer that the URI could not be opened.
void *loader_open(void *, const char *uri)
{
    g_opened.push_back(uri);
    auto it = g_served.find(uri);
    if (it == g_served.end())
        return nullptr;
    auto *c = new LoaderCtx;
    c->items = it->second;
    return c;
}

// Hands over one item per call by describing it in a parameter list and passing that to the
// callback, whose result becomes the result of the load. A call after the last item returns 0.
int loader_load(void *vctx, TSRN_CALLBACK *cb, void *cbarg, TSRN_PASSPHRASE_CALLBACK *, void *)
{
    auto *c = static_cast<LoaderCtx *>(vctx);
    if (c->next >= c->items.size())
        return 0;
    // The position moves on before the callback runs, so an item the callback rejects is not
    // offered again.
    Served &s = c->items[c->next++];
    // Room for exactly the type, the data and the end marker. The entries point into the item held
    // by the context, which stays in place while the callback runs.
    TSRN_PARAM params[3];
    size_t n = 0;
    params[n++] = TSRN_PARAM_construct_int(TSRN_STORE_OBJECT_PARAM_TYPE, &s.kind);
    if (s.kind == TSRN_STORE_OBJECT_NAME)
        params[n++] = TSRN_PARAM_construct_utf8_string(TSRN_STORE_OBJECT_PARAM_DATA,
                                                       s.name.data(), 0);
    else
        params[n++] = TSRN_PARAM_construct_octet_string(TSRN_STORE_OBJECT_PARAM_DATA,
                                                        s.der.data(), s.der.size());
    params[n] = TSRN_PARAM_construct_end();
    return cb(params, cbarg);
}

// The property query the loader is opened with is accepted and ignored.
int loader_set_ctx_params(void *, const TSRN_PARAM *)
{
    return 1;
}

// Uses the same test as loader_load, so the end is reported exactly when another load would have
// nothing to give.
int loader_eof(void *vctx)
{
    auto *c = static_cast<LoaderCtx *>(vctx);
    return c->next >= c->items.size();
}

int loader_close(void *vctx)
{
    delete static_cast<LoaderCtx *>(vctx);
    return 1;
}

// Dispatch tables store every function under one generic pointer type. The id next to each entry
// tells the receiver which real signature to cast back to before calling.
#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)
const TSRN_DISPATCH_ENTRY kLoader[] = {{TSRN_FUNC_STORE_OPEN, FN(loader_open)},
                                       {TSRN_FUNC_STORE_SET_CTX_PARAMS, FN(loader_set_ctx_params)},
                                       {TSRN_FUNC_STORE_LOAD, FN(loader_load)},
                                       {TSRN_FUNC_STORE_EOF, FN(loader_eof)},
                                       {TSRN_FUNC_STORE_CLOSE, FN(loader_close)},
                                       {0, nullptr}};
// The first field is the URI scheme this loader serves. The second is the property that the query
// string in StoreUris selects by, which keeps it apart from the default provider's loader for the
// same scheme.
const TSRN_ALGORITHM_ROW kLoaders[] = {{"file", "provider=x509-store-test", kLoader, "test"},
                                       {nullptr, nullptr, nullptr, nullptr}};

const TSRN_ALGORITHM_ROW *provider_query(void *, int operation_id, int *no_cache)
{
    *no_cache = 0;
    // The provider offers store loaders and nothing else, so any other operation gets a null
    // table.
    return operation_id == TSRN_OP_STORE ? kLoaders : nullptr;
}

const TSRN_DISPATCH_ENTRY kProvider[] = {{TSRN_FUNC_PROVIDER_QUERY_OPERATION, FN(provider_query)},
                                         {0, nullptr}};

int provider_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
                  const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    *out = kProvider;
    *provctx = nullptr;
    return 1;
}

// Serves a small tree of URIs from g_served and checks when the store opens them, how far it
// follows names, and how registering a URI differs from loading it at once.
TEST_F(Store, StoreUris)
{
    // A separate library context keeps the test provider away from the other tests, which use the
    // default one.
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    ASSERT_NE(libctx, nullptr);
    ASSERT_EQ(TSRN_PROVIDER_add_builtin(libctx, "x509-store-test", provider_init), 1);
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(libctx, "x509-store-test");
    TSRN_PROVIDER *deflt = TSRN_PROVIDER_load(libctx, "default");
    TSRN_PROVIDER *codec = codec_provider_load(libctx, 0);
    ASSERT_TRUE(prov && deflt && codec);
    X509_STORE_CTX *ctx = X509_STORE_CTX_new_ex(libctx, nullptr);
    // The default provider has a "file" loader of its own: the scripted one
    // is asked for by name.
    const char *const scripted = "?provider=x509-store-test";
    X509_STORE_CTX_init(ctx, store_, nullptr, nullptr);

    X509 *a = cert(kSameName[0]);
    X509 *deep = cert("x509/botan_p256_ca.der");
    X509 *nested = cert("x509/certtool_p384_ee.der");
    g_served.clear();
    // The tree has three levels. The top holds a certificate, a CRL and a name leading to the
    // second level, which holds another certificate and a name leading to the third, where the
    // last certificate sits.
    g_served["file:/certs"] = {{TSRN_STORE_OBJECT_UNKNOWN, vector_bytes(kSameName[0]), ""},
                               {TSRN_STORE_OBJECT_UNKNOWN, vector_bytes("crl/certtool_p256.der"), ""},
                               {TSRN_STORE_OBJECT_NAME, {}, "file:/certs/sub"}};
    g_served["file:/certs/sub"] = {
        {TSRN_STORE_OBJECT_UNKNOWN, vector_bytes("x509/certtool_p384_ee.der"), ""},
        {TSRN_STORE_OBJECT_NAME, {}, "file:/certs/sub/deeper"}};
    g_served["file:/certs/sub/deeper"] = {
        {TSRN_STORE_OBJECT_UNKNOWN, vector_bytes("x509/botan_p256_ca.der"), ""}};

    X509_LOOKUP *lu = X509_STORE_add_lookup(store_, X509_LOOKUP_store());
    ASSERT_NE(lu, nullptr);
    // A URI that does not open is refused; a NULL one registers nothing.
    EXPECT_EQ(X509_LOOKUP_ctrl_ex(lu, X509_L_ADD_STORE, "file:/missing", 0, nullptr, libctx,
                                  scripted),
              0);
    ERR_clear_error();
    EXPECT_EQ(X509_LOOKUP_ctrl_ex(lu, X509_L_ADD_STORE, nullptr, 0, nullptr, libctx, scripted), 1);
    // The refused URI above was recorded as well, so the list is emptied to make the counts below
    // start from zero.
    g_opened.clear();
    ASSERT_EQ(X509_STORE_load_store_ex(store_, "file:/certs", libctx, scripted), 1);
    // Adding opens the URI once to check it and loads nothing.
    EXPECT_EQ(g_opened.size(), 1u);

    // A query loads the URI and follows names one level deep.
    STACK_OF(X509) *sk = X509_STORE_CTX_get1_certs(ctx, X509_get_subject_name(a));
    ASSERT_NE(sk, nullptr);
    EXPECT_EQ(sk_X509_num(sk), 1);
    TSRN_STACK_OF_X509_free(sk);
    // The URI and the name one level below it; not the one below that.
    EXPECT_EQ(g_opened.size(), 3u);
    // This certificate came in when the query for the other name loaded the second level, so it is
    // found through the fixture's own context too.
    EXPECT_EQ(count_certs(X509_get_subject_name(nested)), 1);
    EXPECT_EQ(count_crls(X509_get_subject_name(a)), 1);
    sk = X509_STORE_CTX_get1_certs(ctx, X509_get_subject_name(deep));
    ASSERT_NE(sk, nullptr);
    // The certificate lies two names below the registered URI, one level further than a query
    // follows.
    EXPECT_EQ(sk_X509_num(sk), 0);
    TSRN_STACK_OF_X509_free(sk);

    // Loading now adds at once; an unopenable URI gives 0.
    X509_STORE *now = X509_STORE_new();
    X509_LOOKUP *nlu = X509_STORE_add_lookup(now, X509_LOOKUP_store());
    EXPECT_EQ(X509_LOOKUP_ctrl_ex(nlu, X509_L_LOAD_STORE, "file:/certs/sub/deeper", 0, nullptr,
                                  libctx, scripted),
              1);
    EXPECT_EQ(X509_LOOKUP_ctrl_ex(nlu, X509_L_LOAD_STORE, "file:/missing", 0, nullptr, libctx,
                                  scripted),
              0);
    ERR_clear_error();
    // The same context is pointed at the new store, so the hit below can only come from what was
    // loaded there.
    X509_STORE_CTX_init(ctx, now, nullptr, nullptr);
    EXPECT_EQ(X509_STORE_CTX_get_by_subject(ctx, X509_LU_X509, X509_get_subject_name(deep),
                                            nullptr),
              1);
    X509_STORE_free(now);

    X509_STORE_CTX_free(ctx);
    for (X509 *x : {a, deep, nested})
        X509_free(x);
    // The certificates the URIs gave hold keys of this context's providers:
    // they go before the context.
    X509_STORE_free(store_);
    // TearDown frees store_ again, so it must point to a live store and not to the one just
    // released.
    store_ = X509_STORE_new();
    TSRN_PROVIDER_unload(codec);
    TSRN_PROVIDER_unload(deflt);
    TSRN_PROVIDER_unload(prov);
    TSRN_LIB_CTX_free(libctx);
    ERR_clear_error();
}

// Eight threads query one store (and one of them keeps adding) while the
// store lock serialises access to the index.
TEST_F(Store, EightThreadsQueryOneStore)
{
    // The index and the expected counts are built before any thread starts. Each thread then runs
    // 20 rounds over all added certificates and compares every answer with those counts.
    std::vector<X509 *> certs;
    for (const auto &c : x509_corpus::load("x509")) {
        const unsigned char *p = c.der.data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(c.der.size()));
        ASSERT_NE(x, nullptr);
        certs.push_back(x);
    }
    // Expected number of certificates for each subject, keyed by its one-line text. If two of the
    // added certificates share a subject, each query for it must return two.
    std::map<std::string, int> per_name;
    for (size_t i = 0; i < certs.size(); i += 2) {
        ASSERT_EQ(X509_STORE_add_cert(store_, certs[i]), 1);
        // With no buffer given, the function allocates the text, which has to be released with
        // TSRN_free.
        char *one = X509_NAME_oneline(X509_get_subject_name(certs[i]), nullptr, 0);
        per_name[one]++;
        TSRN_free(one);
    }
    // Threads record mismatches in an atomic counter, and the main thread checks the total once,
    // after they have all finished.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            // Each thread has its own context, so the store is the only library object they change
            // together.
            X509_STORE_CTX *ctx = X509_STORE_CTX_new();
            X509_STORE_CTX_init(ctx, store_, nullptr, nullptr);
            for (int round = 0; round < 20; round++)
                for (size_t i = 0; i < certs.size(); i += 2) {
                    // Thread 0 also adds certificates that are already held.
                    if (t == 0 && X509_STORE_add_cert(store_, certs[i]) != 1)
                        wrong++;
                    STACK_OF(X509) *sk =
                        X509_STORE_CTX_get1_certs(ctx, X509_get_subject_name(certs[i]));
                    char *one = X509_NAME_oneline(X509_get_subject_name(certs[i]), nullptr, 0);
                    // Adding held certificates again does not change the counts, so an exact
                    // comparison is valid even while thread 0 is adding. The map is read with
                    // at(), which never inserts, so the threads can share it without a lock.
                    if (sk == nullptr || sk_X509_num(sk) != per_name.at(one))
                        wrong++;
                    TSRN_free(one);
                    TSRN_STACK_OF_X509_free(sk);
                }
            X509_STORE_CTX_free(ctx);
        });
    // The threads use the certificates, the counts and the store by reference, so all of them must
    // end before anything is freed.
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    for (X509 *x : certs)
        X509_free(x);
}

}  // namespace

#undef FN
