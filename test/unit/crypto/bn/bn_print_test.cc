// Hexadecimal printing to a BIO.
#include <gtest/gtest.h>

#include <string>

#include "tessarn/bio.h"
#include "tessarn/bn.h"

namespace {

// Checks hexadecimal printing by parsing a string, printing the number to a memory BIO and
// comparing the text, with a second case whose BIO cannot be written. The text must be copied
// before BIO_free, because the data pointer refers to memory the BIO owns.
std::string print(const char *hex)
{
    BIGNUM *bn = nullptr;
    EXPECT_GT(BN_hex2bn(&bn, hex), 0);
    BIO *mem = BIO_new(BIO_s_mem());
    EXPECT_EQ(BN_print_hex(mem, bn), 1);
    char *data = nullptr;
    long n = BIO_get_mem_data(mem, &data);
    std::string out(data, (size_t)n);
    BIO_free(mem);
    BN_release(bn);
    return out;
}

}  // namespace

TEST(BnPrint, HexToBio)
{
    EXPECT_EQ(print("A"), "A");
    EXPECT_EQ(print("0"), "0");
    EXPECT_EQ(print("-10"), "-10");
    EXPECT_EQ(print("000123456789abcdef0123456789ABCDEF"), "123456789ABCDEF0123456789ABCDEF");
}

TEST(BnPrint, FailedWriteStops)
{
    BIGNUM *bn = nullptr;
    ASSERT_GT(BN_hex2bn(&bn, "FF"), 0);
    // A read-only memory BIO refuses every write.
    BIO *ro = BIO_new_mem_buf("x", 1);
    EXPECT_EQ(BN_print_hex(ro, bn), 0);
    BIO_free(ro);
    BN_release(bn);
}
