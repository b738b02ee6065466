// Unblinding and the GF(2^m) 2x2 multiplication kernel with secret
// operands marked undefined: under valgrind memcheck a branch or an address
// depending on them is reported.
#include <valgrind/memcheck.h>

#include <memory>
#include <random>

#include <gtest/gtest.h>

#include "cap_override.h"
#include "crypto/bn.h"
#include "ct_helpers.h"

namespace {

using namespace bnct_test;

TEST(BnConsttime, Gf2mKernel2x2)
{
    std::mt19937_64 rng(7);
    BN_ULONG v[4], r[4], sum = 0;
    for (int i = 0; i < 4; i++)
        v[i] = rng();
    v[1] |= (BN_ULONG)7 << 61; /* the top bits take the masked path */
    secret(v, sizeof(v));
    for (bool portable : {false, true}) {
        TsrnCapScope scope;
        if (portable)
            scope.clear(1, 1);
        bn_GF2m_mul_2x2_words(r, v[1], v[0], v[3], v[2]);
        sum ^= r[0] ^ r[1] ^ r[2] ^ r[3];
    }
    declassify(&sum, sizeof(sum));
    declassify(r, sizeof(r));
    EXPECT_EQ(sum, 0u) << "both kernels give the same product";
}

TEST(BnConsttime, BlindingInvert)
{
    BN_CTX *ctx = BN_CTX_create();
    ASSERT_NE(ctx, nullptr);
    /* a 1024-bit odd modulus, e = 3 */
    std::mt19937_64 rng(9);
    Bn m(BN_create()), e(BN_create());
    ASSERT_NE(bn_ensure_words(m.get(), 16), nullptr);
    for (int i = 0; i < 16; i++)
        m->words[i] = rng();
    m->words[0] |= 1;
    m->words[15] |= (BN_ULONG)1 << 63;
    m->top = 16;
    BN_assign_word(e.get(), 3);
    BN_MONTGOMERY_CTX *mont = BN_MONTGOMERY_CTX_create();
    ASSERT_EQ(BN_MONTGOMERY_CTX_setup(mont, m.get(), ctx), 1);
    BN_BLINDING *b = BN_BLINDING_create_param(nullptr, e.get(), m.get(), ctx, BN_mod_exp_mont, mont);
    ASSERT_NE(b, nullptr);

    /* the secret result of a private operation, shorter than the modulus */
    Bn n(BN_create());
    ASSERT_NE(bn_ensure_words(n.get(), 16), nullptr);
    for (int i = 0; i < 16; i++)
        n->words[i] = i < 9 ? rng() : 0;
    n->top = 9;
    Bn want(BN_create());
    ASSERT_EQ(BN_mod_multiply_montgomery(want.get(), n.get(), b->unblinding_factor, mont, ctx), 1);

    secret_words(n.get());
    secret_words(b->unblinding_factor);
    ASSERT_EQ(BN_BLINDING_invert_ex(n.get(), nullptr, b, ctx), 1);
    declassify_bn(n.get());
    declassify_bn(b->unblinding_factor);
    EXPECT_EQ(BN_compare(n.get(), want.get()), 0);

    BN_BLINDING_free(b);
    BN_MONTGOMERY_CTX_release(mont);
    BN_CTX_release(ctx);
}

} // namespace
