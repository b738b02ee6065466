// The key printers on post-quantum keys: their text comes from the text
// encoder (whose output the encoder tests hold against the published key
// values), indented as asked. (A key that nothing prints makes the printer
// fail: the key tests show it with a provider that has no text encoder.)
#include <gtest/gtest.h>

#include <string>

#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/encoder.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"

namespace {

using Printer = int (*)(BIO *, const EVP_PKEY *, int, const ASN1_PCTX *);

std::string printed(Printer fn, const EVP_PKEY *k, int indent, int *ret)
{
    BIO *mem = BIO_new(BIO_s_mem());
    *ret = fn(mem, k, indent, nullptr);
    char *p = nullptr;
    const long n = BIO_get_mem_data(mem, &p);
    std::string s(p, p + (n > 0 ? n : 0));
    BIO_free(mem);
    return s;
}

std::string encoder_text(EVP_PKEY *k, int selection)
{
    TSRN_ENCODER_CTX *ectx = TSRN_ENCODER_CTX_new_for_pkey(k, selection, "TEXT", nullptr, nullptr);
    unsigned char *out = nullptr;
    size_t len = 0;
    std::string s;
    if (ectx != nullptr && TSRN_ENCODER_to_data(ectx, &out, &len) == 1)
        s.assign(reinterpret_cast<char *>(out), len);
    TSRN_free(out);
    TSRN_ENCODER_CTX_free(ectx);
    return s;
}

// Every line of text with indent spaces before it.
std::string indented(const std::string &text, int indent)
{
    std::string out, pad(static_cast<size_t>(indent), ' ');
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        out += pad + text.substr(at, end - at);
        at = end;
    }
    return out;
}

TEST(PkeyPrint, PostQuantumKeysPrintThroughTheTextEncoder)
{
    for (const char *type : {"ML-KEM-768", "ML-DSA-44", "SLH-DSA-SHA2-128f"}) {
        SCOPED_TRACE(type);
        EVP_PKEY *k = EVP_PKEY_Q_keygen(nullptr, nullptr, type);
        ASSERT_NE(k, nullptr);
        struct {
            Printer fn;
            int selection;
            const char *head;
        } const parts[] = {
            {EVP_PKEY_print_public, EVP_PKEY_PUBLIC_KEY, " Public-Key:\n"},
            {EVP_PKEY_print_private, EVP_PKEY_KEYPAIR, " Private-Key:\n"},
        };
        for (const auto &part : parts) {
            const std::string want = encoder_text(k, part.selection);
            ASSERT_EQ(want.rfind(std::string(type) + part.head, 0), 0u) << want;
            int ret = 0;
            EXPECT_EQ(printed(part.fn, k, 0, &ret), want);
            EXPECT_EQ(ret, 1);
            EXPECT_EQ(printed(part.fn, k, 3, &ret), indented(want, 3));
            EXPECT_EQ(ret, 1);
        }
        EVP_PKEY_free(k);
    }
}

}  // namespace
