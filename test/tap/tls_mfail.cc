// Allocation failures in the TLS library's constructors: each allocation
// point of context and connection creation fails in turn. A run either
// gives a complete object or fails with nothing built; ASan checks that
// nothing leaks and nothing is freed twice.
#include "mfail.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "testutil.h"

namespace {

int verdict(bool ok)
{
    if (ok)
        return 1;
    return mfail_was_triggered() ? 0 : -1;
}

// A context with the default rules, through every step of its creation.
int test_ctx_new(void)
{
    mfail_arm();
    SSL_CTX *ctx = SSL_CTX_new_ex(nullptr, nullptr, TLS_method());
    mfail_disarm();
    const bool ok = ctx != nullptr && SSL_CTX_get_ciphers(ctx) != nullptr;
    SSL_CTX_free(ctx);
    return verdict(ok);
}

int test_dtls_ctx_new(void)
{
    mfail_arm();
    SSL_CTX *ctx = SSL_CTX_new_ex(nullptr, "", DTLS_method());
    mfail_disarm();
    const bool ok = ctx != nullptr;
    SSL_CTX_free(ctx);
    return verdict(ok);
}

// A connection from a ready context, with a memory BIO pair and a clear.
int test_ssl_new(void)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    if (!TEST_ptr(ctx))
        return -1;
    mfail_arm();
    SSL *s = SSL_new(ctx);
    bool ok = s != nullptr;
    if (ok) {
        BIO *b = BIO_new(BIO_s_mem());
        ok = b != nullptr;
        SSL_set_bio(s, b, b);
        ok = ok && SSL_set_ciphersuites(s, "TLS_AES_128_GCM_SHA256") == 1
             && SSL_clear(s) == 1;
    }
    mfail_disarm();
    SSL_free(s);
    SSL_CTX_free(ctx);
    return verdict(ok);
}

// Rule strings and TLS 1.3 lists: a failure leaves the old lists in place.
int test_cipher_lists(void)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    if (!TEST_ptr(ctx))
        return -1;
    mfail_arm();
    bool ok = SSL_CTX_set_cipher_list(ctx, "DEFAULT:!kRSA:@STRENGTH") == 1
              && SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256") == 1;
    mfail_disarm();
    const bool intact = TEST_ptr(SSL_CTX_get_ciphers(ctx))
                        && TEST_int_gt(TESSARN_sk_num(SSL_CTX_get_ciphers(ctx)), 0);
    SSL_CTX_free(ctx);
    if (!intact)
        return -1;
    return verdict(ok);
}

}  // namespace

int setup_tests(void)
{
    ADD_MFAIL_TEST(test_ctx_new, MFAIL_TEST_LENIENT, 0);
    ADD_MFAIL_TEST(test_dtls_ctx_new, MFAIL_TEST_LENIENT, 0);
    ADD_MFAIL_TEST(test_ssl_new, MFAIL_TEST_LENIENT, 0);
    ADD_MFAIL_TEST(test_cipher_lists, MFAIL_TEST_LENIENT, 0);
    return 1;
}
