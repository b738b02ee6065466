// Self-test events and the per-context self-test and indicator callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/self_test.h"

namespace {

// Checks that self-test calls are reported to a callback and that callbacks belong to a single
// context. The callback turns each parameter list into a "phase/type/desc" string in a Seen
// object, whose address travels as the callback argument. Its answer to the "Corrupt" phase, taken
// from corrupt_answer, decides whether the library alters the caller's byte; the other phases get
// 1.
struct Seen {
    std::vector<std::string> events;  // "phase/type/desc"
    int corrupt_answer = 1;
};

// Scans up to the entry with a null key. An absent key gives a marker text rather than a failure
// here, so it shows up when the event lists are compared.
std::string param_text(const TSRN_PARAM *p, const char *key)
{
    for (; p->key != nullptr; p++)
        if (strcmp(p->key, key) == 0) {
            EXPECT_EQ(p->data_type, (uint32_t)TSRN_PARAM_UTF8_STRING);
            // The length comes from data_bytes, so the text need not end in a zero byte.
            return std::string(static_cast<const char *>(p->data), p->data_bytes);
        }
    return "<missing>";
}

// Logs the event before answering, so a corruption request is recorded whichever answer it gets.
int callback(const TSRN_PARAM params[], void *arg)
{
    auto *seen = static_cast<Seen *>(arg);
    std::string phase = param_text(params, "st-phase");
    seen->events.push_back(phase + "/" + param_text(params, "st-type") + "/"
                           + param_text(params, "st-desc"));
    return phase == "Corrupt" ? seen->corrupt_answer : 1;
}

TEST(SelfTestTest, EventsReachTheCallback)
{
    Seen seen;
    TSRN_SELF_TEST *st = TSRN_SELF_TEST_new(callback, &seen);
    ASSERT_NE(st, nullptr);
    unsigned char bytes[2] = {0x10, 0x22};

    TSRN_SELF_TEST_begin(st, "KAT_Digest", "SHA2");
    EXPECT_EQ(TSRN_SELF_TEST_oncorrupt_byte(st, bytes), 0);  // callback says 1
    EXPECT_EQ(bytes[0], 0x10);
    seen.corrupt_answer = 0;
    // An answer of 0 asks for corruption: the lowest bit of the first byte flips, 0x10 to 0x11,
    // and the call returns 1. The second byte stays as it was.
    EXPECT_EQ(TSRN_SELF_TEST_oncorrupt_byte(st, bytes), 1);
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[1], 0x22);
    TSRN_SELF_TEST_end(st, 1);
    // A second test on the same object, ending in failure.
    TSRN_SELF_TEST_begin(st, "Conditional_PCT", "RSA");
    // The second argument selects the closing phase: 0 reports "Fail" where 1 reported "Pass".
    TSRN_SELF_TEST_end(st, 0);
    // After the end the record reads "None" until the next begin.
    seen.corrupt_answer = 1;
    EXPECT_EQ(TSRN_SELF_TEST_oncorrupt_byte(st, bytes), 0);

    // Seven events: the first test gives four, as both corruption requests count, the second gives
    // two, and the request after the end gives the last.
    std::vector<std::string> expect = {
        "Start/KAT_Digest/SHA2",   "Corrupt/KAT_Digest/SHA2", "Corrupt/KAT_Digest/SHA2",
        "Pass/KAT_Digest/SHA2",    "Start/Conditional_PCT/RSA", "Fail/Conditional_PCT/RSA", "Corrupt/None/None"};
    EXPECT_EQ(seen.events, expect);
    TSRN_SELF_TEST_free(st);
}

// Covers two cases: an object without a callback, where the byte keeps its value, and a null
// object, which all four calls must accept.
TEST(SelfTestTest, WithoutCallbackNothingHappens)
{
    TSRN_SELF_TEST *st = TSRN_SELF_TEST_new(nullptr, nullptr);
    ASSERT_NE(st, nullptr);
    unsigned char b = 0x80;
    TSRN_SELF_TEST_begin(st, "t", "d");
    EXPECT_EQ(TSRN_SELF_TEST_oncorrupt_byte(st, &b), 0);
    TSRN_SELF_TEST_end(st, 1);
    EXPECT_EQ(b, 0x80);
    TSRN_SELF_TEST_free(st);

    TSRN_SELF_TEST_begin(nullptr, "t", "d");
    EXPECT_EQ(TSRN_SELF_TEST_oncorrupt_byte(nullptr, &b), 0);
    TSRN_SELF_TEST_end(nullptr, 1);
    TSRN_SELF_TEST_free(nullptr);
}

TEST(SelfTestTest, CallbacksArePerContext)
{
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    TSRN_CALLBACK *cb = callback;
    // Both variables start non-null, so finding null afterwards proves that the getter wrote to
    // them.
    void *arg = &cb;
    TSRN_SELF_TEST_get_callback(ctx, &cb, &arg);
    EXPECT_EQ(cb, nullptr);
    EXPECT_EQ(arg, nullptr);

    Seen seen;
    TSRN_SELF_TEST_set_callback(ctx, callback, &seen);
    TSRN_SELF_TEST_get_callback(ctx, &cb, &arg);
    EXPECT_EQ(cb, callback);
    EXPECT_EQ(arg, &seen);
    TSRN_SELF_TEST_get_callback(ctx, nullptr, nullptr);  // outputs optional
    // Setting the callback on ctx must not show through in the default context.
    TSRN_SELF_TEST_get_callback(nullptr, &cb, &arg);      // the default has none
    EXPECT_EQ(cb, nullptr);

    TSRN_INDICATOR_CALLBACK *icb = nullptr;
    TSRN_INDICATOR_get_callback(ctx, &icb);
    EXPECT_EQ(icb, nullptr);
    // Captures nothing, so it converts to a plain function pointer; the unary plus in the
    // comparison below forces that conversion.
    auto indicator = [](const char *, const char *, const TSRN_PARAM *) { return 1; };
    TSRN_INDICATOR_set_callback(ctx, indicator);
    TSRN_INDICATOR_get_callback(ctx, &icb);
    EXPECT_EQ(icb, +indicator);
    TSRN_INDICATOR_get_callback(nullptr, &icb);
    EXPECT_EQ(icb, nullptr);
    TSRN_INDICATOR_get_callback(ctx, nullptr);
    TSRN_LIB_CTX_free(ctx);
}

}  // namespace
