// Constant-time check of the Montgomery ladder on the prime-field
// Montgomery method: the scalar's words are marked undefined for the memory
// checker, which reports any branch or memory index derived from them. The
// result is compared, once marked defined again, with the same product
// computed on defined data.
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include "../ec_test_util.h"
#include "cap_override.h"

namespace {

using namespace ec_test;

void mark_point_defined(EC_POINT *p)
{
    for (BIGNUM *b : {p->X, p->Y, p->Z}) {
        VALGRIND_MAKE_MEM_DEFINED(b, sizeof(*b));
        VALGRIND_MAKE_MEM_DEFINED(b->words, sizeof(BN_ULONG) * (size_t)b->allocated);
    }
    VALGRIND_MAKE_MEM_DEFINED(&p->Z_is_one, sizeof(p->Z_is_one));
}

// Secret scalars below 2^(bits of the order): the words the order fills
// are secret (all of them on P-256, P-384 and secp256k1; on P-521 the top
// word, which the ladder looks at to reduce oversize scalars, stays
// defined and is zero for the scalars below). Both processor paths of the
// fixed-size field code.
TEST(EcLadderConstantTime, ScalarDoesNotSteerTheLadder)
{
    Ctx ctx(BN_CTX_create());
    for (bool portable : {false, true}) {
        for (const CurveParams *c : {&kP256, &kP384, &kP521, &kSecp256k1}) {
            SCOPED_TRACE(std::string(c->name) + (portable ? " portable" : ""));
            TsrnCapScope scope;
            if (portable)
                scope.clear_all();
            Group g = make_group(*c);
            Bn seven = word(7);
            Point P = naive_mul(g.get(), seven.get(), EC_GROUP_get0_generator(g.get()));
            for (const char *k_hex :
                 {"1", "8000000000000000000000000000000000000000000000000000000000000003",
                  "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a"}) {
                Bn k = hex(k_hex);
                bn_set_top_fixed(k.get(), EC_GROUP_get0_order(g.get())->top);
                const size_t secret =
                    sizeof(BN_ULONG) * (size_t)(BN_bit_length(EC_GROUP_get0_order(g.get())) / 64);
                Point want = naive_mul(g.get(), k.get(), P.get());
                for (bool generator : {false, true}) {
                    Point r = new_point(g.get());
                    VALGRIND_MAKE_MEM_UNDEFINED(k->words, secret);
                    const int ok = tsrn_ec_scalar_mul_ladder(
                        g.get(), r.get(), k.get(), generator ? nullptr : P.get(), ctx.get());
                    VALGRIND_MAKE_MEM_DEFINED(k->words, sizeof(BN_ULONG) * (size_t)k->top);
                    mark_point_defined(r.get());
                    ASSERT_EQ(ok, 1);
                    if (generator) {
                        Point w2 = naive_mul(g.get(), k.get(), EC_GROUP_get0_generator(g.get()));
                        EXPECT_EQ(affine(g.get(), r.get()), affine(g.get(), w2.get()));
                    } else {
                        EXPECT_EQ(affine(g.get(), r.get()), affine(g.get(), want.get()));
                    }
                }
            }
        }
    }
}

// The harness sees a variable-time path: the wNAF sum walks the scalar's
// digits with branches and table indexes.
TEST(HarnessControl, WnafOnASecretScalarIsFlagged)
{
    Ctx ctx(BN_CTX_create());
    Group g = make_group(kP256);
    Bn k = hex("5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a"), one = word(1);
    Point r = new_point(g.get());
    const EC_POINT *pts[2] = {EC_GROUP_get0_generator(g.get()), EC_GROUP_get0_generator(g.get())};
    const BIGNUM *ks[2] = {k.get(), one.get()};
    VALGRIND_MAKE_MEM_UNDEFINED(k->words, sizeof(BN_ULONG) * (size_t)k->top);
    const unsigned before = VALGRIND_COUNT_ERRORS;
    tsrn_ec_wNAF_mul(g.get(), r.get(), nullptr, 2, pts, ks, ctx.get());
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before);
    VALGRIND_MAKE_MEM_DEFINED(k->words, sizeof(BN_ULONG) * (size_t)k->top);
}

}  // namespace
