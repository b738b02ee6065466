// Error texts: built-in library names and shared reasons, per-library
// tables, dynamic library numbers and the exact printed line formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tessarn/crypto.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"
#include "../../../../crypto/err/err_local.h"

namespace {

// Returns the line for code as a string, telling the formatter that the buffer holds len bytes.
// The buffer starts full of '#' and is read up to its first NUL, so len must be at least 1: with
// size 0 nothing is written and no terminator would be found.
std::string fmt(unsigned long code, const char *func = "", size_t len = 512)
{
    std::vector<char> buf(len + 1, '#');
    ERR_format_error_line(code, func, buf.data(), len);
    return std::string(buf.data());
}

// Loads the built-in texts and empties this thread's queue before each test. Loading is repeated
// for every test in the process, so it has to return 1 on later calls too. The queue is emptied
// again afterwards so that errors left by one test cannot show up in another.
class ErrStr : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ERR_load_crypto_strings(), 1);
        ERR_clear_error();
    }
    void TearDown() override { ERR_clear_error(); }
};

}  // namespace

TEST_F(ErrStr, LineFormatExamples)
{
    // A code holds the library above bit 23 and the reason below it: 15 << 23 is 0x07800000, and
    // adding reason 0xC0100 gives 0x078C0100. The empty field between library and reason is the
    // function name.
    EXPECT_EQ(fmt(0x078C0100), "error:078C0100:common tesscore routines::malloc failure");
    // The full line does not fit in 32 bytes, so the short form is used: the code, then library,
    // function and reason as plain hex numbers, here f for library 15.
    EXPECT_EQ(fmt(0x078C0100, "", 32), "err:78c0100:f:0:c0100");
    EXPECT_EQ(fmt(0x31800005), "error:31800005:lib(99)::reason(5)");
    EXPECT_EQ(fmt(ERR_PACK(15, 0, 111), "CRYPTO_secure_malloc"),
              "error:0780006F:common tesscore routines:CRYPTO_secure_malloc:secure malloc failure");
    // Flag bits are dropped from a reason printed by number.
    EXPECT_EQ(fmt(ERR_PACK(99, 0, 0xC0000 | 7)), "error:318C0007:lib(99)::reason(7)");
    // The property parser's library has a name; "DSO lib" is a shared reason.
    EXPECT_EQ(fmt(ERR_PACK(55, 0, 0x80106)),
              "error:1B880106:property routines::passed invalid argument");
    EXPECT_EQ(fmt(ERR_PACK(55, 0, 110)), "error:1B80006E:property routines::trailing characters");
    EXPECT_EQ(fmt(ERR_PACK(15, 0, 0x80025)), "error:07880025:common tesscore routines::DSO lib");
    char buf[512];
    // This call takes no function name and gives the same line as an empty one.
    ERR_error_string_n(0x078C0100, buf, sizeof(buf));
    EXPECT_STREQ(buf, "error:078C0100:common tesscore routines::malloc failure");
}

TEST_F(ErrStr, SystemError)
{
    // System errors are marked by a flag bit and carry an errno value. They have no entry in the
    // reason tables, so the formatter takes the text from strerror.
    unsigned long code = ERR_SYSTEM_FLAG | 2;
    EXPECT_EQ(ERR_reason_text(code), nullptr);
    EXPECT_EQ(fmt(code, "open"), std::string("error:80000002:system library:open:") + strerror(2));
}

TEST_F(ErrStr, SmallBuffers)
{
    char buf[8];
    memset(buf, '#', sizeof(buf));
    ERR_format_error_line(0x078C0100, "", buf, 0);
    EXPECT_EQ(buf[0], '#');  // size 0 writes nothing
    // Five bytes hold four characters and the NUL, so even the short form is cut. The '#' at index
    // 5 shows that nothing is written past the given size.
    ERR_format_error_line(0x078C0100, "", buf, 5);
    EXPECT_STREQ(buf, "err:");
    EXPECT_EQ(buf[5], '#');
}

TEST_F(ErrStr, LibraryNames)
{
    // Only the library part of the code selects the name, so the reason 1 packed in below is
    // arbitrary. The order of the rows does not matter.
    static const struct {
        int lib;
        const char *text;
    } kNames[] = {
        {1, "unknown library"}, {2, "system library"}, {3, "bignum routines"},
        {4, "rsa routines"}, {5, "Diffie-Hellman routines"}, {6, "digital envelope routines"},
        {7, "memory buffer routines"}, {8, "object identifier routines"}, {9, "PEM routines"},
        {10, "dsa routines"}, {11, "x509 certificate routines"}, {13, "asn1 encoding routines"},
        {14, "configuration file routines"}, {15, "common tesscore routines"},
        {16, "elliptic curve routines"}, {20, "SSL routines"}, {32, "BIO routines"},
        {33, "PKCS7 routines"}, {34, "X509 V3 routines"}, {35, "PKCS12 routines"},
        {36, "random number generator"}, {37, "DSO support routines"}, {38, "engine routines"},
        {39, "OCSP routines"}, {40, "UI routines"}, {42, "ECDSA routines"},
        {43, "ECDH routines"}, {44, "STORE routines"}, {45, "FIPS routines"},
        {46, "CMS routines"}, {47, "time stamp routines"}, {48, "HMAC routines"},
        {50, "CT routines"}, {51, "ASYNC routines"}, {52, "KDF routines"},
        {53, "SM2 routines"}, {54, "ESS routines"}, {56, "CRMF routines"},
        {57, "Provider routines"}, {58, "CMP routines"}, {59, "ENCODER routines"},
        {60, "DECODER routines"}, {61, "HTTP routines"}, {55, "property routines"},
    };
    for (const auto &n : kNames) {
        const char *t = ERR_lib_error_string(ERR_PACK(n.lib, 0, 1));
        ASSERT_NE(t, nullptr) << n.lib;
        EXPECT_STREQ(t, n.text) << n.lib;
    }
    // Numbers in the gaps of the table and beyond its end have no name; the formatter then falls
    // back to the lib(99) style.
    for (int lib : {0, 12, 41, 62, 99, 127})
        EXPECT_EQ(ERR_lib_error_string(ERR_PACK(lib, 0, 1)), nullptr) << lib;
}

TEST_F(ErrStr, SharedReasons)
{
    // Reasons that belong to no single library. Those named after a library are 0x80000 plus its
    // number, so 0x8000F is library 15. The fatal ones also have bit 0x40000 set, as in 0xC0100.
    static const struct {
        unsigned long reason;
        const char *text;
    } kShared[] = {
        {0x80002, "system lib"}, {0x80003, "BN lib"}, {0x80004, "RSA lib"},
        {0x80005, "DH lib"}, {0x80006, "EVP lib"}, {0x80007, "BUF lib"},
        {0x80008, "OBJ lib"}, {0x80009, "PEM lib"}, {0x8000A, "DSA lib"},
        {0x8000B, "X509 lib"}, {0x8000D, "ASN1 lib"}, {0x8000F, "CRYPTO lib"},
        {0x80010, "EC lib"}, {0x80020, "BIO lib"}, {0x80021, "PKCS7 lib"},
        {0x80022, "X509V3 lib"}, {0x80026, "ENGINE lib"}, {0x80028, "UI lib"},
        {0x8002A, "ECDSA lib"}, {0x8002C, "TSRN_STORE lib"}, {0x8003C, "TSRN_DECODER lib"},
        {0xC0000, "fatal"}, {0xC0100, "malloc failure"},
        {0xC0101, "called a function you should not call"},
        {0xC0102, "passed a null parameter"}, {0xC0103, "internal error"},
        {0xC0104, "called a function that was disabled at compile-time"},
        {0xC0105, "init fail"}, {0x80106, "passed invalid argument"},
        {0xC0107, "operation fail"}, {0xC0108, "invalid provider functions"},
        {0x80109, "interrupted or cancelled"}, {0x8010A, "nested asn1 error"},
        {0x8010B, "missing asn1 eos"}, {0x8010C, "unsupported"}, {0x8010D, "fetch failed"},
        {0x8010E, "invalid property definition"}, {0xC010F, "unable to get read lock"},
        {0xC0110, "unable to get write lock"},
    };
    for (const auto &r : kShared) {
        // Found under the bare reason, and through any library.
        ASSERT_NE(ERR_reason_text(r.reason), nullptr) << std::hex << r.reason;
        EXPECT_STREQ(ERR_reason_text(r.reason), r.text);
        // PEM stands in for any library here: its code has no row for these reasons, so the lookup
        // must fall back to the bare reason.
        EXPECT_STREQ(ERR_reason_text(ERR_PACK(ERR_LIB_PEM, 0, r.reason)), r.text);
    }
}

TEST_F(ErrStr, LibraryReasonTexts)
{
    // The same reason number means different things in different libraries: 101 is "failed to set
    // pool" in 51 and "error parsing url" in 61. The lookup therefore has to use both parts.
    static const struct {
        int lib, reason;
        const char *text;
    } kCases[] = {
        {15, 102, "illegal hex digit"},
        {15, 110, "invalid tsrn param type"},
        {15, 125, "param unsigned integer negative value unsupported"},
        {15, 132, "too many names"},
        {51, 101, "failed to set pool"},
        {51, 102, "failed to swap context"},
        {51, 103, "invalid pool size"},
        {51, 105, "init failed"},
        {3, 108, "no inverse"},
        {3, 114, "bignum too long"},
        {6, 159, "message digest is null"},
        {61, 101, "error parsing url"},
        {61, 123, "invalid port number"},
    };
    for (const auto &c : kCases) {
        const char *t = ERR_reason_text(ERR_PACK(c.lib, 0, c.reason));
        ASSERT_NE(t, nullptr) << c.lib << "/" << c.reason;
        EXPECT_STREQ(t, c.text) << c.lib << "/" << c.reason;
    }
    // A reason of one library is not found under another.
    EXPECT_EQ(ERR_reason_text(ERR_PACK(60, 0, 102)), nullptr);
    EXPECT_EQ(fmt(ERR_PACK(ERR_LIB_CRYPTO, 0, CRYPTO_R_ILLEGAL_HEX_DIGIT), "f"),
              "error:07800066:common tesscore routines:f:illegal hex digit");
}

// Every row of the built-in tables carries its table's library, appears once
// and resolves to its own text after loading.
TEST_F(ErrStr, TablesAreConsistent)
{
    // One built-in table: its name for failure messages, the library its codes must carry, and its
    // rows, which end at a row with error 0.
    struct T {
        const char *name;
        int lib;
        const ERR_STRING_DATA *rows;
    };
    std::vector<T> tables;
// TSRN_ERR_LIBRARY_TABLES applies this macro to each library in its list, turning a name such as
// BUF into the array tsrn_err_BUF_rows. A library added to that list is checked here without
// further edits, apart from the expected table count.
#define ADD_TABLE(name, lib) tables.push_back({#name, lib, tsrn_err_##name##_rows});
    TSRN_ERR_LIBRARY_TABLES(ADD_TABLE)
#undef ADD_TABLE
    EXPECT_EQ(tables.size(), 34u);
    std::vector<unsigned long> all;
    for (const auto &t : tables) {
        for (const ERR_STRING_DATA *r = t.rows; r->error != 0; r++) {
            EXPECT_EQ(ERR_GET_LIB(r->error), t.lib) << t.name;
            ASSERT_NE(r->string, nullptr) << t.name;
            EXPECT_STREQ(ERR_reason_text(r->error), r->string) << t.name << std::hex << r->error;
            all.push_back(r->error);
        }
    }
    // Sorting puts equal codes side by side, so adjacent_find reports a duplicate even when the
    // two rows are in different tables.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    // The memory-buffer library has no reasons of its own.
    EXPECT_EQ(tsrn_err_BUF_rows[0].error, 0u);
}

TEST_F(ErrStr, LoaderAddsItsTableOnce)
{
    // The loader decides by the first code of its table, so this is the row to override and later
    // remove.
    unsigned long first = tsrn_err_CRYPTO_rows[0].error;
    ERR_STRING_DATA over[] = {{first, "overridden"}, {0, nullptr}};
    ASSERT_EQ(ERR_add_packed_strings(over), 1);
    EXPECT_STREQ(ERR_reason_text(first), "overridden");
    // The first code has a text, so the loader adds nothing.
    EXPECT_EQ(tsrn_err_load_CRYPTO_strings(), 1);
    EXPECT_STREQ(ERR_reason_text(first), "overridden");
    // Removing the row makes the loader add its table again.
    ASSERT_EQ(ERR_remove_packed_strings(over), 1);
    // Removing the override does not bring the earlier text back; the code has no text until the
    // loader runs again.
    EXPECT_EQ(ERR_reason_text(first), nullptr);
    EXPECT_EQ(tsrn_err_load_CRYPTO_strings(), 1);
    EXPECT_STREQ(ERR_reason_text(first), tsrn_err_CRYPTO_rows[0].string);
    // A table without rows still counts as loaded successfully.
    EXPECT_EQ(tsrn_err_load_BUF_strings(), 1);
}

TEST_F(ErrStr, ProviderLibraries)
{
    int a = ERR_next_library_number();
    int b = ERR_next_library_number();
    // Numbers below 128 are left to built-in libraries. Only a lower bound is checked for the
    // first number, since others may have been handed out earlier in the process; the second must
    // follow directly.
    EXPECT_GE(a, 128);
    EXPECT_EQ(b, a + 1);

    // The rows hold bare reasons. ERR_add_library_strings writes the library into them in place,
    // so the array cannot be const: 130 << 23 is 0x41000000, and reason 101 (0x65) becomes
    // 0x41000065.
    ERR_STRING_DATA rows[] = {{101, "provider reason one"}, {102, "provider reason two"},
                              {0, nullptr}};
    ASSERT_EQ(ERR_add_library_strings(130, rows), 1);
    EXPECT_EQ(rows[0].error, 0x41000065u);
    EXPECT_EQ(rows[1].error, 0x41000066u);
    EXPECT_STREQ(ERR_reason_text(0x41000065), "provider reason one");
    EXPECT_EQ(fmt(0x41000066, "p"), "error:41000066:lib(130):p:provider reason two");
    // The rows now hold packed codes, which is the form this call works with. Afterwards the
    // reason is printed by number, in decimal: 0x66 becomes reason(102).
    ERR_remove_packed_strings(rows);
    EXPECT_EQ(ERR_reason_text(0x41000065), nullptr);
    EXPECT_EQ(fmt(0x41000066), "error:41000066:lib(130)::reason(102)");
}

namespace {

// Builds the thread prefix expected at the start of a printed line: the first four bytes of the
// thread ID in memory order, as eight hex digits. On a little-endian machine an ID of 0x12345678
// gives 78563412. The ID type must be at least four bytes long.
std::string thread_id_hex()
{
    CRYPTO_THREAD_ID tid = CRYPTO_THREAD_get_current_id();
    unsigned char b[sizeof(tid)];
    memcpy(b, &tid, sizeof(tid));
    char out[9];
    snprintf(out, sizeof(out), "%02X%02X%02X%02X", b[0], b[1], b[2], b[3]);
    return out;
}

// Gathers printed lines; ret is what the callback returns, where 0 asks the printer to stop.
struct Collect {
    std::vector<std::string> lines;
    int ret = 1;
};

// Callback for ERR_print_errors_cb; u must point to a Collect. It checks that len is the exact
// length of the text without its NUL.
int collect_cb(const char *str, size_t len, void *u)
{
    auto *c = static_cast<Collect *>(u);
    EXPECT_EQ(strlen(str), len);
    c->lines.emplace_back(str, len);
    return c->ret;
}

}  // namespace

TEST_F(ErrStr, PrintErrorsCallback)
{
    Collect none;
    ERR_print_errors_cb(collect_cb, &none);
    EXPECT_TRUE(none.lines.empty());

    ERR_new();
    ERR_set_debug("crypto/x.cc", 42, "do_thing");
    ERR_set_error(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER, "need %d", 16);
    ERR_new();
    // Null file and function print as empty fields while the line number is kept, which gives
    // "::7:" in the second line.
    ERR_set_debug(nullptr, 7, nullptr);
    ERR_set_error(ERR_LIB_BN, 0xC0100, nullptr);

    Collect c;
    ERR_print_errors_cb(collect_cb, &c);
    ASSERT_EQ(c.lines.size(), 2u);
    std::string tid = thread_id_hex();
    EXPECT_EQ(c.lines[0], tid + ":error:07800074:common tesscore routines:do_thing:too small "
                                "buffer:crypto/x.cc:42:need 16\n");
    EXPECT_EQ(c.lines[1], tid + ":error:018C0100:bignum routines::malloc failure::7:\n");
    // Printing takes the errors off the queue.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(ErrStr, PrintErrorsStopsWhenCallbackDeclines)
{
    ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_BYTES);
    ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_RECORDS);
    Collect c;
    // With 0 returned, the first error has been printed and removed, but the second must still be
    // in the queue for the caller.
    c.ret = 0;
    ERR_print_errors_cb(collect_cb, &c);
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_NE(c.lines[0].find(":too many bytes:"), std::string::npos);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), CRYPTO_R_TOO_MANY_RECORDS);
}

TEST_F(ErrStr, LongLinesAreCut)
{
    std::string big(3000, 'x');
    ERR_raise_data(ERR_LIB_CRYPTO, CRYPTO_R_STRING_TOO_LONG, "%s", big.c_str());
    ERR_STRING_DATA rows[] = {{ERR_PACK(200, 0, 1), nullptr}, {0, nullptr}};
    std::string longtext(2000, 'r');
    // The reason text alone is 2000 characters, so this line is long even after its attached data
    // is limited.
    rows[0].string = longtext.c_str();
    ERR_add_packed_strings(rows);
    ERR_raise_data(200, 1, "%s", big.c_str());
    Collect c;
    ERR_print_errors_cb(collect_cb, &c);
    // Done after printing, because the long text is looked up when the line is built.
    ERR_remove_packed_strings(rows);
    ASSERT_EQ(c.lines.size(), 2u);
    for (const auto &l : c.lines)
        EXPECT_LE(l.size(), 4095u);
    EXPECT_EQ(c.lines[0].back(), '\n');
}

TEST_F(ErrStr, PrintErrorsToFile)
{
    ERR_raise(ERR_LIB_CRYPTO, CRYPTO_R_ZERO_LENGTH_NUMBER);
    char *mem = nullptr;
    size_t memlen = 0;
    FILE *fp = open_memstream(&mem, &memlen);
    ASSERT_NE(fp, nullptr);
    ERR_print_errors_fp(fp);
    fclose(fp);
    // open_memstream sets mem and memlen reliably only after a flush or close, so they are read
    // after fclose. The buffer then belongs to the caller and is released with free.
    std::string out(mem, memlen);
    free(mem);
    // rfind with position 0 matches only at the start of the text, so this is a prefix check.
    EXPECT_EQ(out.rfind(thread_id_hex() + ":error:07800073:common tesscore routines:", 0), 0u)
        << out;
    EXPECT_NE(out.find(":zero length number:"), std::string::npos);
}

// Dynamic library numbers stop at 255 instead of wrapping onto built-in
// libraries; checked in a fresh process since it uses them all up.
static void exhaust_library_numbers()
{
    // last keeps the highest number handed out before the first 0. The cap of 1000 ends the loop
    // even if the numbers wrapped and never reached 0. The exit status is 0 only if the last
    // number was 255 and a further call still returns 0.
    int last = 0;
    int n = 0;
    for (int count = 0; count < 1000; count++) {
        n = ERR_next_library_number();
        if (n == 0)
            break;
        last = n;
    }
    exit(last == 255 && n == 0 && ERR_next_library_number() == 0 ? 0 : 1);
}

TEST(ErrStrDeathTest, LibraryNumbersNeverWrap)
{
    // In this style the child runs the test binary afresh instead of continuing from a fork, so it
    // starts with its own counter and the parent's numbers are not used up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exhaust_library_numbers(), ::testing::ExitedWithCode(0), "");
}
