// Punycode labels (RFC 3492 section 7.1 samples and the decoder's limits)
// and A-label domains into UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessarn/x509v3.h"

namespace {

std::vector<unsigned> decode(const std::string &in, unsigned cap = 512, int *ok = nullptr)
{
    std::vector<unsigned> out(cap + 1, 0xDEAD);
    unsigned count = cap;
    const int r = tsrn_puny_decode_label(in.data(), in.size(), out.data(), &count);
    if (ok != nullptr)
        *ok = r;
    if (r != 1) {
        EXPECT_EQ(count, cap) << "count changed on failure";
        return {0xFFFFFFFFu};
    }
    out.resize(count);
    return out;
}

TEST(Punycode, Rfc3492Samples)
{
    struct Sample {
        const char *puny;
        std::vector<unsigned> cps;
    };
    const std::vector<Sample> samples = {
        // (A) Arabic (Egyptian)
        {"egbpdaj6bu4bxfgehfvwxn",
         {0x0644, 0x064A, 0x0647, 0x0645, 0x0627, 0x0628, 0x062A, 0x0643, 0x0644, 0x0645, 0x0648,
          0x0634, 0x0639, 0x0631, 0x0628, 0x064A, 0x061F}},
        // (B) Chinese (simplified)
        {"ihqwcrb4cv8a8dqg056pqjye",
         {0x4ED6, 0x4EEC, 0x4E3A, 0x4EC0, 0x4E48, 0x4E0D, 0x8BF4, 0x4E2D, 0x6587}},
        // (K) Russian, written with mixed case
        {"b1abfaaepdrnnbgefbaDotcwatmq2g4l",
         {0x043F, 0x043E, 0x0447, 0x0435, 0x043C, 0x0443, 0x0436, 0x0435, 0x043E, 0x043D,
          0x0438, 0x043D, 0x0435, 0x0433, 0x043E, 0x0432, 0x043E, 0x0440, 0x044F, 0x0442,
          0x043F, 0x043E, 0x0440, 0x0443, 0x0441, 0x0441, 0x043A, 0x0438}},
        // (L) 3<nen>B<gumi><kinpachi><sensei>
        {"3B-ww4c5e180e575a65lsy2b",
         {0x0033, 0x5E74, 0x0042, 0x7D44, 0x91D1, 0x516B, 0x5148, 0x751F}},
        // (R) <sono><supiido><de>
        {"d9juau41awczczp", {0x305D, 0x306E, 0x30B9, 0x30D4, 0x30FC, 0x30C9, 0x3067}},
        // (S) -> $1.00 <-
        {"-> $1.00 <--",
         {0x2D, 0x3E, 0x20, 0x24, 0x31, 0x2E, 0x30, 0x30, 0x20, 0x3C, 0x2D}},
        {"bcher-kva", {'b', 0xFC, 'c', 'h', 'e', 'r'}},
    };
    for (const Sample &s : samples)
        EXPECT_EQ(decode(s.puny), s.cps) << s.puny;
}

TEST(Punycode, Limits)
{
    const std::vector<unsigned> fail = {0xFFFFFFFFu};
    // A delimiter in front with nothing valid after it: '-' is no digit.
    EXPECT_EQ(decode("-"), fail);
    // Digits decode alike in either case.
    EXPECT_EQ(decode("bcher-KVA"), decode("bcher-kva"));
    EXPECT_EQ(decode("BCHER-kva"),
              (std::vector<unsigned>{'B', 0xFC, 'C', 'H', 'E', 'R'}));
    // Basic code points must be ASCII.
    EXPECT_EQ(decode("b\xC3\xBC-kva"), fail);
    // Running out of input in the middle of a number.
    EXPECT_EQ(decode("bcher-kv"), fail);
    EXPECT_EQ(decode("abc-9"), fail);
    // 32-bit overflow of the running index.
    EXPECT_EQ(decode("99999999999a"), fail);
    EXPECT_EQ(decode("zzzzzzzzzzzzzzzzzz"), fail);
    // Capacity: exactly as many basic code points as fit, one more, and an
    // insertion into a full output.
    EXPECT_EQ(decode(std::string(512, 'a') + "-").size(), 512u);
    EXPECT_EQ(decode(std::string(513, 'a') + "-"), fail);
    EXPECT_EQ(decode(std::string(512, 'a') + "-kva"), fail);
    EXPECT_EQ(decode("bcher-kva", 5), fail);
    EXPECT_EQ(decode("bcher-kva", 6).size(), 6u);
    // Empty input decodes to nothing.
    EXPECT_EQ(decode("").size(), 0u);
}

std::string ulabel(const std::string &in, size_t size, int *ret)
{
    std::vector<char> out(size + 1, '#');
    *ret = tsrn_alabel_to_ulabel(in.c_str(), out.data(), size);
    return std::string(out.data(), size);
}

TEST(Punycode, ALabelDomains)
{
    struct Row {
        const char *in;
        size_t size;
        int ret;
        const char *out;  // checked when ret is 1
    } rows[] = {
        {"xn--bcher-kva.example", 64, 1, "b\xC3\xBC" "cher.example"},
        {"www.xn--bcher-kva.xn--ihqwcrb4cv8a8dqg056pqjye", 64, 1,
         "www.b\xC3\xBC" "cher.\xE4\xBB\x96\xE4\xBB\xAC\xE4\xB8\xBA\xE4\xBB\x80\xE4\xB9\x88\xE4\xB8"
         "\x8D\xE8\xAF\xB4\xE4\xB8\xAD\xE6\x96\x87"},
        {"plain.example", 14, 1, "plain.example"},
        {"plain.example", 13, 0, nullptr},  // no room for the NUL
        {"XN--bcher-kva.example", 64, 1, "XN--bcher-kva.example"},
        {"xn--bcher-kva", 7, 0, nullptr},
        {"xn--abc-9.example", 64, -1, nullptr},
        // a late decoding error wins over an earlier overflow
        {"toolong.xn--abc-9", 4, -1, nullptr},
        {"", 1, 1, ""},
    };
    for (const Row &r : rows) {
        int ret = 2;
        const std::string out = ulabel(r.in, r.size, &ret);
        EXPECT_EQ(ret, r.ret) << r.in;
        if (ret == 1 && r.out != nullptr) {
            EXPECT_EQ(std::string(out.c_str()), r.out) << r.in;
        }
    }
    // More than 512 code points in one label.
    const std::string big = "xn--" + std::string(513, 'a') + "-";
    std::vector<char> out(2048);
    EXPECT_EQ(tsrn_alabel_to_ulabel(big.c_str(), out.data(), out.size()), -1);
    EXPECT_EQ(tsrn_alabel_to_ulabel("a.example", nullptr, 10), -1);
}

}  // namespace
