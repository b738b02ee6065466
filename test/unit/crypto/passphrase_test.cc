// Pass-phrase records: one prompt per operation through the cache, cutting
// to the caller's buffer, verification when encoding, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "err_queue.h"
#include "internal/passphrase.h"
#include "tessarn/err.h"
#include "tessarn/params.h"

namespace {

// Passed to pem_cb as its user pointer: a test sets answer, and the callback counts its calls and
// keeps the last rwflag. The start value -1 lies outside the 0 and 1 the tests expect, so a match
// also proves that the callback ran.
struct PemArgs {
    std::string answer;
    int calls = 0;
    int rwflag = -1;
};

// Copies no more than size bytes, adds no terminator and returns the count, so a short buffer
// gives a cut phrase and not a failure.
int pem_cb(char *buf, int size, int rwflag, void *u)
{
    auto *a = static_cast<PemArgs *>(u);
    a->calls++;
    a->rwflag = rwflag;
    int n = static_cast<int>(a->answer.size());
    n = n < size ? n : size;
    memcpy(buf, a->answer.data(), static_cast<size_t>(n));
    return n;
}

// size must not exceed the 256 bytes of buf. A refused read comes back as "<fail>", which no test
// expects as a phrase, and the raw result goes to ok when the caller wants it.
std::string get(tsrn_passphrase_data *pw, size_t size, int verify, int *ok = nullptr)
{
    char buf[256];
    size_t len = 0;
    int r = tsrn_pw_get_passphrase(buf, size, &len, nullptr, verify, pw);
    if (ok != nullptr)
        *ok = r;
    return r ? std::string(buf, len) : std::string("<fail>");
}

TEST(Passphrase, CacheServesOneOperation)
{
    tsrn_passphrase_data pw;
    memset(&pw, 0, sizeof(pw));
    PemArgs a;
    a.answer = "correct horse";
    ASSERT_TRUE(tsrn_pw_set_pem_password_cb(&pw, pem_cb, &a));
    // Must precede the first read: only then does the second one leave a.calls at 1.
    tsrn_pw_enable_passphrase_caching(&pw);
    EXPECT_EQ(get(&pw, 100, 0), "correct horse");
    EXPECT_EQ(get(&pw, 100, 0), "correct horse");
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(get(&pw, 7, 0), "correct");  // the cache is cut to the buffer too
    // Drops the remembered phrase but keeps the callback as the source, so the next read asks
    // again and a.calls becomes 2.
    tsrn_pw_clear_passphrase_cache(&pw);
    EXPECT_EQ(get(&pw, 100, 0), "correct horse");
    EXPECT_EQ(a.calls, 2);
    tsrn_pw_clear_passphrase_data(&pw);
    EXPECT_EQ(pw.type, 0);
    EXPECT_EQ(pw.cached_passphrase, nullptr);
}

TEST(Passphrase, SourcesAndVerification)
{
    tsrn_passphrase_data pw;
    memset(&pw, 0, sizeof(pw));
    const unsigned char expl[] = "explicit phrase";
    // sizeof counts the literal's terminator; taking one off passes the 15 characters.
    ASSERT_TRUE(tsrn_pw_set_passphrase(&pw, expl, sizeof(expl) - 1));
    EXPECT_EQ(get(&pw, 8, 0), "explicit");

    // A later setter replaces the explicit phrase.
    PemArgs a;
    a.answer = "pem";
    ASSERT_TRUE(tsrn_pw_set_pem_password_cb(&pw, pem_cb, &a));
    EXPECT_EQ(pw.type, static_cast<int>(is_pem_password));
    // The callback is asked once and told whether to verify (it asks twice
    // itself when it prompts).
    for (int verify : {0, 1}) {
        a.calls = 0;
        EXPECT_EQ(get(&pw, 100, verify), "pem");
        EXPECT_EQ(a.calls, 1);
        EXPECT_EQ(a.rwflag, verify);
    }
    char buf[16];
    EXPECT_EQ(tsrn_pw_pem_password(buf, sizeof(buf), 1, &pw), 3);
    EXPECT_EQ(a.rwflag, 1);

    // A lambda without captures converts to the plain function pointer the setter takes. It writes
    // four bytes whatever size it is offered, which the 100 passed below covers.
    TSRN_PASSPHRASE_CALLBACK *cb = [](char *p, size_t, size_t *len, const TSRN_PARAM *,
                                      void *) {
        memcpy(p, "prov", 4);
        *len = 4;
        return 1;
    };
    ASSERT_TRUE(tsrn_pw_set_tsrn_passphrase_cb(&pw, cb, nullptr));
    EXPECT_EQ(get(&pw, 100, 1), "prov");
    tsrn_pw_clear_passphrase_data(&pw);
}

TEST(Passphrase, Refusals)
{
    tsrn_passphrase_data pw;
    memset(&pw, 0, sizeof(pw));
    ERR_clear_error();
    // The refused setter must leave the record without a source, since the next read expects to
    // find none.
    EXPECT_FALSE(tsrn_pw_set_pem_password_cb(&pw, nullptr, nullptr));
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_CRYPTO, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)));

    int ok = 1;
    get(&pw, 10, 0, &ok);  // no source at all
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_CRYPTO, ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT)));

    // The user cancels: a prompt method that cannot read.
    UI_METHOD *cancel = UI_create_method("cancel");
    UI_method_set_reader(cancel, [](UI *, UI_STRING *) { return -1; });
    ASSERT_TRUE(tsrn_pw_set_ui_method(&pw, cancel, nullptr));
    get(&pw, 10, 0, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(
        tsrn_test::has_error(ERR_LIB_CRYPTO, ERR_GET_REASON(ERR_R_INTERRUPTED_OR_CANCELLED)));

    // Prompt information that is not text.
    int number = 5;
    TSRN_PARAM params[] = {TSRN_PARAM_construct_int(TSRN_PASSPHRASE_PARAM_INFO, &number),
                           TSRN_PARAM_construct_end()};
    char buf[10];
    size_t len;
    EXPECT_EQ(tsrn_pw_get_passphrase(buf, sizeof(buf), &len, params, 0, &pw), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_CRYPTO, ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT)));
    tsrn_pw_clear_passphrase_data(&pw);
    // Destroyed only after the record is cleared, so the record never refers to a method that is
    // gone.
    UI_destroy_method(cancel);
}

}  // namespace
