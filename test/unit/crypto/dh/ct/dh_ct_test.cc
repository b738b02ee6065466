// Constant-time check of DH key generation and of the shared secret: the
// private exponent is marked undefined, so under valgrind memcheck any
// branch or memory address derived from it is reported; run natively the
// tests only check the results.
#include <valgrind/memcheck.h>

#include <gtest/gtest.h>

#include <vector>

#include "crypto/bn.h"
#include "crypto/dh.h"
#include "tessarn/err.h"

namespace {

void secret_bn(const BIGNUM *b)
{
    VALGRIND_MAKE_MEM_UNDEFINED(b->words, (size_t)b->allocated * sizeof(BN_ULONG));
}
void declassify(const void *p, size_t n)
{
    VALGRIND_MAKE_MEM_DEFINED(p, n);
}
void declassify_bn(const BIGNUM *b)
{
    declassify(b->words, (size_t)b->allocated * sizeof(BN_ULONG));
    declassify(&b->top, sizeof(b->top));
}

TEST(DhConstantTime, KeyGenerationAndSharedSecret)
{
    for (int uid : {1126, 3}) {
        DH *a = tsrn_dh_new_by_nid_ex(nullptr, uid);
        DH *b = tsrn_dh_new_by_nid_ex(nullptr, uid);
        ASSERT_TRUE(DH_make_key(a));
        ASSERT_TRUE(DH_make_key(b));
        const BIGNUM *ya, *xa, *yb;
        DH_peek_keys(a, &ya, &xa);
        DH_peek_keys(b, &yb, nullptr);

        // The public value from the private one (key generation's step).
        BN_CTX *ctx = BN_CTX_create();
        BIGNUM *y = BN_create();
        secret_bn(xa);
        ASSERT_TRUE(tsrn_dh_public_from_private(ctx, a, xa, y));
        declassify_bn(y);
        declassify_bn(xa);
        EXPECT_EQ(BN_compare(y, ya), 0);

        // The shared secret, padded.
        std::vector<unsigned char> s1((size_t)DH_prime_bytes(a)), s2(s1.size());
        secret_bn(xa);
        const int n1 = DH_derive_secret_padded(s1.data(), yb, a);
        declassify(&n1, sizeof(n1));
        declassify(s1.data(), s1.size());
        declassify_bn(xa);
        ASSERT_EQ(DH_derive_secret_padded(s2.data(), ya, b), n1);
        EXPECT_EQ(s1, s2);
        BN_release(y);
        BN_CTX_release(ctx);
        DH_release(a);
        DH_release(b);
    }
}

}  // namespace
