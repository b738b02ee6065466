/*
 * Raises two errors, prints the queue into a memory BIO and checks the text that arrives,
 * including the attached data, and that printing leaves the queue empty.
 */
#include <gtest/gtest.h>

#include <string>

#include "tessarn/bio.h"
#include "tessarn/err.h"

TEST(ErrPrintBio, LinesReachTheBio)
{
    ERR_clear_error();
    ERR_raise_data(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE, "n=%d", 5);
    ERR_raise(ERR_LIB_BN, 103);
    BIO *mem = BIO_new(BIO_s_mem());
    ASSERT_NE(mem, nullptr);
    ERR_print_errors(mem);
    char *data = nullptr;
    long n = BIO_get_mem_data(mem, &data);
    // Copied with its length before BIO_free, so data is not used afterwards.
    std::string out(data, (size_t)n);
    BIO_free(mem);
    EXPECT_NE(out.find(":error:078C0100:common tesscore routines:"), std::string::npos) << out;
    EXPECT_NE(out.find(":malloc failure:"), std::string::npos) << out;
    EXPECT_NE(out.find(":n=5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("bignum routines"), std::string::npos) << out;
    EXPECT_EQ(ERR_peek_error(), 0UL);
}
