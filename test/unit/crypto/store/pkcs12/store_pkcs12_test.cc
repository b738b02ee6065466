// PKCS#12 files read through the store with the default provider's "file"
// loader: the key, its certificate and the chain delivered over successive
// loads, the MAC passphrase rules and their refusals, and a store closed
// with results still queued.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../../providers/default_provider_fixture.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/store.h"
#include "tessarn/storeerr.h"
#include "tessarn/ui.h"
#include "tessarn/x509.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string vector_path(const std::string &name)
{
    return std::string(TESSARN_TEST_VECTORS_DIR "/store_pkcs12/") + name;
}

Bytes read_vector(const std::string &name)
{
    std::ifstream f(vector_path(name), std::ios::binary);
    EXPECT_TRUE(f.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

Bytes cert_der(const X509 *x)
{
    unsigned char *der = nullptr;
    const int n = i2d_X509(x, &der);
    Bytes out;
    if (n > 0)
        out.assign(der, der + n);
    TSRN_free(der);
    return out;
}

// A passphrase source answering with a fixed text; records its prompts.
struct Answer {
    std::string text;
    std::vector<std::string> prompts;
};

int answer_read(UI *ui, UI_STRING *uis)
{
    auto *a = static_cast<Answer *>(UI_get0_user_data(ui));
    a->prompts.push_back(UI_get0_output_string(uis));
    return UI_set_result(ui, uis, a->text.c_str()) >= 0 ? 1 : 0;
}

class StorePkcs12Test : public DefaultProviderTest {
protected:
    void SetUp() override
    {
        DefaultProviderTest::SetUp();
        ui_ = UI_create_method("answer");
        ASSERT_NE(ui_, nullptr);
        ASSERT_EQ(UI_method_set_reader(ui_, answer_read), 0);
        ERR_clear_error();
    }
    void TearDown() override
    {
        UI_destroy_method(ui_);
        DefaultProviderTest::TearDown();
    }

    // Opens a fixture, with the answering source when answer is given.
    TSRN_STORE_CTX *open(const std::string &name, Answer *answer)
    {
        TSRN_STORE_CTX *ctx =
            TSRN_STORE_open_ex(vector_path(name).c_str(), libctx, nullptr,
                               answer != nullptr ? ui_ : nullptr, answer, nullptr, nullptr,
                               nullptr);
        EXPECT_NE(ctx, nullptr) << name;
        return ctx;
    }

    // Loads everything and checks it is the key, its certificate, then the
    // intermediate and root certificates, followed by end of data.
    void expect_key_cert_chain(TSRN_STORE_CTX *ctx)
    {
        const Bytes want[] = {read_vector("ee.der"), read_vector("inter.der"),
                              read_vector("root.der")};
        TSRN_STORE_INFO *info = TSRN_STORE_load(ctx);
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(TSRN_STORE_INFO_get_type(info), TSRN_STORE_INFO_PKEY);
        EVP_PKEY *key = TSRN_STORE_INFO_get0_PKEY(info);
        EXPECT_TRUE(EVP_PKEY_is_a(key, "EC"));
        X509 *ee = nullptr;
        for (const Bytes &der : want) {
            EXPECT_FALSE(TSRN_STORE_eof(ctx));
            TSRN_STORE_INFO *c = TSRN_STORE_load(ctx);
            ASSERT_NE(c, nullptr);
            ASSERT_EQ(TSRN_STORE_INFO_get_type(c), TSRN_STORE_INFO_CERT);
            EXPECT_EQ(cert_der(TSRN_STORE_INFO_get0_CERT(c)), der);
            if (ee == nullptr) {
                ee = TSRN_STORE_INFO_get0_CERT(c);
                X509_up_ref(ee);
            }
            TSRN_STORE_INFO_free(c);
        }
        // The key is the certificate's.
        ASSERT_NE(ee, nullptr);
        EXPECT_EQ(X509_check_private_key(ee, key), 1);
        X509_free(ee);
        TSRN_STORE_INFO_free(info);
        // The queue is empty: the next load asks the loader, which finds
        // the end of the file (a DER file's end shows on the read after
        // its one object) and reports nothing.
        EXPECT_EQ(TSRN_STORE_load(ctx), nullptr);
        EXPECT_TRUE(TSRN_STORE_eof(ctx));
        EXPECT_EQ(ERR_peek_error(), 0UL);
    }

    UI_METHOD *ui_ = nullptr;
};

TEST_F(StorePkcs12Test, DeliversKeyCertificateAndChainOverLoads)
{
    struct Case {
        const char *file;
        const char *answer;  // nullptr: no passphrase source
        bool asked;
    } cases[] = {
        {"nomac.p12", nullptr, false},
        {"nomac.p12", "unused", false},
        {"empty.p12", nullptr, false},  // MAC under the empty password
        {"password.p12", "store-pass", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.answer != nullptr ? " with source" : ""));
        Answer answer{c.answer != nullptr ? c.answer : "", {}};
        TSRN_STORE_CTX *ctx = open(c.file, c.answer != nullptr ? &answer : nullptr);
        ASSERT_NE(ctx, nullptr);
        expect_key_cert_chain(ctx);
        EXPECT_EQ(TSRN_STORE_close(ctx), 1);
        if (c.asked) {
            ASSERT_EQ(answer.prompts.size(), 1u);
            EXPECT_NE(answer.prompts[0].find("PKCS12 import pass phrase"), std::string::npos)
                << answer.prompts[0];
        } else {
            EXPECT_TRUE(answer.prompts.empty());
        }
    }
}

TEST_F(StorePkcs12Test, MacRefusals)
{
    struct Case {
        const char *answer;  // nullptr: no passphrase source
        int reason;
        const char *data;
    } cases[] = {
        {nullptr, TSRN_STORE_R_PASSPHRASE_CALLBACK_ERROR, ""},
        {"wrong", TSRN_STORE_R_ERROR_VERIFYING_PKCS12_MAC, "maybe wrong password"},
        {"", TSRN_STORE_R_ERROR_VERIFYING_PKCS12_MAC, "empty password"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer != nullptr ? c.answer : "no source");
        Answer answer{c.answer != nullptr ? c.answer : "", {}};
        TSRN_STORE_CTX *ctx = open("password.p12", c.answer != nullptr ? &answer : nullptr);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(TSRN_STORE_load(ctx), nullptr);
        EXPECT_TRUE(TSRN_STORE_error(ctx));
        const char *data = nullptr;
        int flags = 0;
        unsigned long e = ERR_peek_error_all(nullptr, nullptr, nullptr, &data, &flags);
        // The step's reason comes first; the loader adds its own after it.
        while (e != 0 && ERR_GET_LIB(e) != ERR_LIB_TSRN_STORE) {
            ERR_get_error();
            e = ERR_peek_error_all(nullptr, nullptr, nullptr, &data, &flags);
        }
        ASSERT_NE(e, 0UL);
        EXPECT_EQ(ERR_GET_REASON(e), c.reason);
        EXPECT_STREQ((flags & ERR_TXT_STRING) != 0 ? data : "", c.data);
        EXPECT_STRNE(ERR_reason_error_string(e), nullptr);
        ERR_clear_error();
        TSRN_STORE_close(ctx);
    }
}

// A store closed before its queued results were loaded frees them (the
// sanitizer build checks that nothing leaks).
TEST_F(StorePkcs12Test, CloseFreesQueuedResults)
{
    for (int loads = 0; loads <= 2; loads++) {
        SCOPED_TRACE(loads);
        TSRN_STORE_CTX *ctx = open("nomac.p12", nullptr);
        ASSERT_NE(ctx, nullptr);
        for (int i = 0; i < loads; i++) {
            TSRN_STORE_INFO *info = TSRN_STORE_load(ctx);
            ASSERT_NE(info, nullptr);
            TSRN_STORE_INFO_free(info);
        }
        if (loads > 0) {
            EXPECT_FALSE(TSRN_STORE_eof(ctx));
        }
        EXPECT_EQ(TSRN_STORE_close(ctx), 1);
    }
}

}  // namespace
