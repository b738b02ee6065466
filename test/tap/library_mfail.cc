// Allocation failures in library calls: each test runs once per allocation
// point of its guarded section with that allocation failing. A run must
// either give the right result or fail in the handled way: the call reports
// failure with an error queued, nothing leaks (ASan checks) and nothing
// crashes.
#include <cstring>
#include <string>

#include "mfail.h"
#include "test_provider.h"
#include "tessarn/bio.h"
#include "tessarn/buffer.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"
#include "tessarn/stack.h"
#include "testutil.h"

namespace {

// The verdict of a guarded section that did not succeed: handled when the
// injected failure was hit and the library said why.
int failed_run()
{
    if (!mfail_was_triggered())
        return -1;
    return ERR_peek_error() != 0 ? 0 : -1;
}

int test_stack(void)
{
    static int items[300];
    mfail_arm();
    TESSARN_STACK *st = TESSARN_sk_new_null();
    TESSARN_STACK *copy = nullptr;
    bool ok = st != nullptr;
    for (int i = 0; ok && i < 300; i++)
        ok = TESSARN_sk_push(st, &items[i]) == i + 1;
    ok = ok && TESSARN_sk_insert(st, &items[0], 150) == 301;
    ok = ok && (copy = TESSARN_sk_dup(st)) != nullptr;
    mfail_disarm();
    const bool right = !ok
                       || (TEST_int_eq(TESSARN_sk_num(copy), 301)
                           && TEST_ptr_eq(TESSARN_sk_value(copy, 150), &items[0])
                           && TEST_ptr_eq(TESSARN_sk_value(copy, 300), &items[299]));
    TESSARN_sk_free(copy);
    TESSARN_sk_free(st);
    if (!right)
        return -1;
    return ok ? 1 : failed_run();
}

int test_buffer(void)
{
    mfail_arm();
    BUF_MEM *b = BUF_MEM_new();
    bool ok = b != nullptr && BUF_MEM_grow(b, 10) == 10 && BUF_MEM_grow_clean(b, 5000) == 5000
              && BUF_MEM_grow(b, 100000) == 100000;
    mfail_disarm();
    BUF_MEM_free(b);
    return ok ? 1 : failed_run();
}

// A prefix filter over a buffering filter over a memory BIO, with a line
// long enough to be formatted on the heap.
int test_bio_chain(void)
{
    const std::string line(700, 'x');
    mfail_arm();
    BIO *mem = BIO_new(BIO_s_mem());
    BIO *buf = BIO_new(BIO_f_buffer());
    BIO *prefix = BIO_new(BIO_f_prefix());
    BIO *chain = nullptr;
    bool ok = mem != nullptr && buf != nullptr && prefix != nullptr;
    if (ok) {
        chain = BIO_push(prefix, BIO_push(buf, mem));
        ok = BIO_set_prefix(chain, "> ") == 1 && BIO_printf(chain, "%s\n", line.c_str()) == 701
             && BIO_flush(chain) == 1;
    }
    mfail_disarm();
    bool right = true;
    if (ok) {
        char *data = nullptr;
        long n = BIO_get_mem_data(mem, &data);
        right = TEST_long_eq(n, 703) && TEST_mem_eq(data, 2, "> ", 2);
    }
    if (chain != nullptr) {
        BIO_free_all(chain);
    } else {
        BIO_free(prefix);
        BIO_free(buf);
        BIO_free(mem);
    }
    if (!right)
        return -1;
    return ok ? 1 : failed_run();
}

// SHA-256("abc"), FIPS 180-4 example.
const unsigned char kAbc256[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                   0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                   0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};

// A library context with the test provider, made inside the guarded section.
struct Provided {
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *prov = nullptr;
    Provided()
    {
        if (ctx != nullptr && evp_test_provider_register(ctx))
            prov = TSRN_PROVIDER_load(ctx, "evp-test");
    }
    ~Provided()
    {
        if (prov != nullptr)
            TSRN_PROVIDER_unload(prov);
        TSRN_LIB_CTX_free(ctx);
    }
};

int test_fetch_digest(void)
{
    unsigned char out[32];
    unsigned int n = 0;
    bool ok;
    mfail_arm();
    {
        Provided p;
        EVP_MD *md = p.prov != nullptr ? EVP_MD_fetch(p.ctx, "SHA-256", nullptr) : nullptr;
        EVP_MD_CTX *mctx = md != nullptr ? EVP_MD_CTX_new() : nullptr;
        ok = mctx != nullptr && EVP_DigestInit_ex(mctx, md, nullptr) == 1
             && EVP_DigestUpdate(mctx, "abc", 3) == 1 && EVP_DigestFinal_ex(mctx, out, &n) == 1;
        EVP_MD_CTX_free(mctx);
        EVP_MD_free(md);
    }
    mfail_disarm();
    if (ok)
        return TEST_mem_eq(out, n, kAbc256, sizeof(kAbc256)) ? 1 : -1;
    return failed_run();
}

// NIST SP 800-38A F.2.1, CBC-AES128.Encrypt, first block.
const unsigned char kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const unsigned char kIv[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                               0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
const unsigned char kPlain[16] = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96,
                                  0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
const unsigned char kCipher[16] = {0x76, 0x49, 0xab, 0xac, 0x81, 0x19, 0xb2, 0x46,
                                   0xce, 0xe9, 0x8e, 0x9b, 0x12, 0xe9, 0x19, 0x7d};

int test_fetch_cipher(void)
{
    unsigned char out[32];
    int n1 = 0, n2 = 0;
    bool ok;
    mfail_arm();
    {
        Provided p;
        EVP_CIPHER *c = p.prov != nullptr ? EVP_CIPHER_fetch(p.ctx, "AES-128-CBC", nullptr)
                                          : nullptr;
        EVP_CIPHER_CTX *cctx = c != nullptr ? EVP_CIPHER_CTX_new() : nullptr;
        ok = cctx != nullptr && EVP_EncryptInit_ex(cctx, c, nullptr, kKey, kIv) == 1
             && EVP_CIPHER_CTX_set_padding(cctx, 0) == 1
             && EVP_EncryptUpdate(cctx, out, &n1, kPlain, sizeof(kPlain)) == 1
             && EVP_EncryptFinal_ex(cctx, out + n1, &n2) == 1;
        EVP_CIPHER_CTX_free(cctx);
        EVP_CIPHER_free(c);
    }
    mfail_disarm();
    if (ok)
        return TEST_mem_eq(out, static_cast<size_t>(n1 + n2), kCipher, sizeof(kCipher)) ? 1 : -1;
    return failed_run();
}

// A digest filter over a base64 filter over a memory BIO: the digest of what
// went through, and its base64 text (RFC 4648: "abc" is "YWJj"; lines of 64
// characters).
int test_filter_chain(void)
{
    unsigned char digest[32];
    int dlen = 0;
    std::string text;
    bool ok;
    mfail_arm();
    {
        Provided p;
        EVP_MD *md = p.prov != nullptr ? EVP_MD_fetch(p.ctx, "SHA-256", nullptr) : nullptr;
        BIO *mem = BIO_new(BIO_s_mem());
        BIO *b64 = BIO_new(BIO_f_base64());
        BIO *mdb = BIO_new(BIO_f_md());
        BIO *chain = nullptr;
        if (mem != nullptr && b64 != nullptr && mdb != nullptr)
            chain = BIO_push(mdb, BIO_push(b64, mem));
        // The digest filter takes its digest once it has a next BIO.
        ok = md != nullptr && chain != nullptr && BIO_set_md(mdb, md) == 1;
        for (int i = 0; ok && i < 1000; i++)
            ok = BIO_write(chain, "abc", 3) == 3;
        ok = ok && BIO_flush(chain) == 1;
        ok = ok && (dlen = BIO_gets(mdb, reinterpret_cast<char *>(digest), sizeof(digest))) == 32;
        if (ok) {
            char *data = nullptr;
            long n = BIO_get_mem_data(mem, &data);
            text.assign(data, static_cast<size_t>(n));
        }
        if (chain != nullptr) {
            BIO_free_all(chain);
        } else {
            BIO_free(mdb);
            BIO_free(b64);
            BIO_free(mem);
        }
        EVP_MD_free(md);
    }
    mfail_disarm();
    if (!ok)
        return failed_run();
    std::string line;
    for (int i = 0; i < 16; i++)
        line += "YWJj";
    if (!TEST_size_t_eq(text.size(), 4063) || !TEST_str_eq(text.substr(0, 65).c_str(),
                                                           (line + "\n").c_str()))
        return -1;
    // SHA-256 of 1000 times "abc" is not a published value; the digest of
    // the same bytes through a digest context must match.
    unsigned char want[32];
    unsigned int wlen = 0;
    Provided p;
    EVP_MD *md = EVP_MD_fetch(p.ctx, "SHA-256", nullptr);
    EVP_MD_CTX *mctx = EVP_MD_CTX_new();
    bool same = md != nullptr && mctx != nullptr && EVP_DigestInit_ex(mctx, md, nullptr) == 1;
    for (int i = 0; same && i < 1000; i++)
        same = EVP_DigestUpdate(mctx, "abc", 3) == 1;
    same = same && EVP_DigestFinal_ex(mctx, want, &wlen) == 1;
    EVP_MD_CTX_free(mctx);
    EVP_MD_free(md);
    return same && TEST_mem_eq(digest, static_cast<size_t>(dlen), want, wlen) ? 1 : -1;
}

int count_lines(const char *, size_t, void *u)
{
    ++*static_cast<int *>(u);
    return 1;
}

// Errors with text attached, marks, and printing the queue: whatever the
// allocations do, printing must see every error recorded and leave the
// queue empty.
int test_error_queue(void)
{
    const std::string detail(300, 'd');
    ERR_clear_error();
    mfail_arm();
    ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT, "detail %s", detail.c_str());
    ERR_set_mark();
    ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
    ERR_add_error_data(2, "more ", "text");
    ERR_pop_to_mark();
    int lines = 0;
    ERR_print_errors_cb(count_lines, &lines);
    mfail_disarm();
    if (!TEST_int_eq(static_cast<int>(ERR_peek_error()), 0))
        return -1;
    // The first error survives the mark; without its error record the
    // thread has no queue at all.
    if (lines == 1)
        return 1;
    return mfail_was_triggered() && lines == 0 ? 0 : -1;
}

}  // namespace

int setup_tests(void)
{
    ADD_MFAIL_TEST(test_stack, MFAIL_TEST_LENIENT, 0);
    ADD_MFAIL_TEST(test_buffer, MFAIL_TEST_LENIENT, 0);
    ADD_MFAIL_TEST(test_bio_chain, MFAIL_TEST_LENIENT, 0);
    ADD_MFAIL_TEST(test_fetch_digest, MFAIL_TEST_LENIENT, 0);
    ADD_MFAIL_TEST(test_fetch_cipher, MFAIL_TEST_LENIENT, 0);
    ADD_MFAIL_TEST(test_filter_chain, MFAIL_TEST_LENIENT, 0);
    ADD_MFAIL_TEST(test_error_queue, MFAIL_TEST_LENIENT, 0);
    return 1;
}
