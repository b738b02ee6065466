// The extensions of the certificate corpus: every one prints through its
// method without error, and a subject key identifier built as "hash" is
// the SHA-1 of the key bits (Nettle).
#include <gtest/gtest.h>

#include <string>

#include "../cert/x509_corpus.h"
#include "ext_util.h"

namespace {

using namespace ext_test;

// Decodes each certificate and prints it along two paths: extension by extension, then the whole
// list under a heading. Both must return 1 and leave the error queue empty.
TEST(ExtCorpus, EveryExtensionPrints)
{
    const auto &certs = x509_corpus::all();
    ASSERT_GT(certs.size(), 20u);
    size_t printed_count = 0;
    for (const auto &c : certs) {
        const unsigned char *p = c.der.data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(c.der.size()));
        ASSERT_NE(x, nullptr) << c.file;
        for (int i = 0; i < X509_get_ext_count(x); i++) {
            X509_EXTENSION *ext = X509_get_ext(x, i);
            // An extension type without a method is passed over and not counted; the list print
            // below still meets it.
            if (X509V3_EXT_get(ext) == nullptr)
                continue;
            BIO *b = BIO_new(BIO_s_mem());
            EXPECT_EQ(X509V3_EXT_print(b, ext, 0, 4), 1)
                << c.file << " extension " << i;
            printed_count++;
            BIO_free(b);
        }
        BIO *b = BIO_new(BIO_s_mem());
        EXPECT_EQ(X509V3_extensions_print(b, "X509v3 extensions", X509_get0_extensions(x), 0, 8), 1);
        BIO_free(b);
        X509_free(x);
        // Catches an error queued by a call that still reported success. Clearing afterwards keeps
        // one certificate's failure from being blamed on the next.
        EXPECT_EQ(ERR_peek_last_error(), 0u) << c.file;
        ERR_clear_error();
    }
    // Keeps the test from passing when the loop skipped nearly everything.
    EXPECT_GT(printed_count, 100u);
}

TEST(ExtCorpus, SubjectKeyIdHashIsSha1OfKeyBits)
{
    Conf conf("");
    for (const auto &c : x509_corpus::all()) {
        const unsigned char *p = c.der.data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(c.der.size()));
        ASSERT_NE(x, nullptr) << c.file;
        X509V3_CTX ctx;
        // The certificate goes in as subject, because "hash" digests the subject's public key; no
        // issuer is needed.
        X509V3_ctx_setup(&ctx, nullptr, x, nullptr, nullptr, 0);
        X509_EXTENSION *ext = X509V3_EXT_nconf(conf.get(), &ctx, "subjectKeyIdentifier", "hash");
        ASSERT_NE(ext, nullptr) << c.file;
        EXPECT_EQ(value_hex(ext), nettle_keyid(x)) << c.file;
        X509_EXTENSION_free(ext);
        X509_free(x);
    }
}

}  // namespace
