// Constant-time check of the P-256 method: the scalar's words (and, for the
// inversions, the operand's) are marked undefined for the memory checker,
// which reports any branch or memory index derived from them. Results,
// marked defined again, are compared with GMP affine arithmetic. Every
// processor path of the kernels and the selections.
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include "../../ec_test_util.h"
#include "../p256_ref.h"

namespace {

using namespace ec_test;
using p256_ref::Pt;
using p256_ref::Z;

void secret(const BIGNUM *b)
{
    VALGRIND_MAKE_MEM_UNDEFINED(b->words, sizeof(BN_ULONG) * (size_t)b->top);
}

void reveal(const BIGNUM *b)
{
    VALGRIND_MAKE_MEM_DEFINED(b, sizeof(*b));
    VALGRIND_MAKE_MEM_DEFINED(b->words, sizeof(BN_ULONG) * (size_t)b->allocated);
}

void reveal(EC_POINT *p)
{
    for (BIGNUM *b : {p->X, p->Y, p->Z})
        reveal(b);
    VALGRIND_MAKE_MEM_DEFINED(&p->Z_is_one, sizeof(p->Z_is_one));
}

Bn bn_of(const Z &z)
{
    return hex(z.hex());
}

std::string show(const EC_GROUP *g, EC_POINT *p)
{
    return affine(g, p);
}

std::string show(const Pt &a)
{
    if (a.inf)
        return "inf";
    return to_hex(bn_of(a.x).get()) + "," + to_hex(bn_of(a.y).get());
}

// Forces a path under the checker, which hides ADX from the processor
// description: the MULX variant's carry intrinsics compile to plain ADC (no
// ADCX or ADOX is emitted), so with BMI2 present the ADX bit is set for it.
bool force_checked(TsrnCapScope &scope, const p256_ref::Path &path)
{
    if (path.mulx && tsrn_cap_bmi2() && !tsrn_cap_adx()) {
        auto v = scope.saved();
        v[2] |= 1u << 19;
        scope.set(v);
    }
    const bool ok = p256_ref::force(scope, path);
    EXPECT_TRUE(ok) << path.name << " cannot run here";
    return ok;
}

// Four-word secret scalars: random ones and a few with runs of zero and
// one bits (zero digits, the largest digits and every sign).
std::vector<Z> secret_scalars()
{
    std::mt19937_64 rng(0xc7);
    std::vector<Z> v = {
        Z("8000000000000000000000000000000000000000000000000000000000000003"),
        Z("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632550"),
        Z("c0000000000000007fffffffffffffff0000000000000000ffffffffffffffff"),
    };
    for (int i = 0; i < 2; i++) {
        Z k = p256_ref::below(rng, p256_ref::N());
        mpz_setbit(k.v, 255);
        v.push_back(k);
    }
    return v;
}

TEST(EcP256ConstantTime, ScalarDoesNotSteerTheProducts)
{
    Ctx ctx(BN_CTX_create());
    Group g = make_group(kP256, true, ec_p256_method());
    const Pt G = p256_ref::generator();
    const Pt Q = p256_ref::mul(Z(7ul), G);
    Point q = new_point(g.get());
    {
        Bn x = bn_of(Q.x), y = bn_of(Q.y);
        ASSERT_TRUE(EC_POINT_set_affine_coordinates(g.get(), q.get(), x.get(), y.get(), nullptr));
    }
    for (const p256_ref::Path &path : p256_ref::kPaths) {
        TsrnCapScope scope;
        if (!force_checked(scope, path))
            continue;
        SCOPED_TRACE(path.name);
        for (const Z &k : secret_scalars()) {
            Bn bk = bn_of(k);
            ASSERT_EQ(bk->top, 4);
            struct {
                bool gen, point;
            } const shapes[] = {{true, false}, {false, true}, {true, true}};
            for (const auto &s : shapes) {
                Point r = new_point(g.get());
                secret(bk.get());
                const int ok = EC_POINT_mul(g.get(), r.get(), s.gen ? bk.get() : nullptr,
                                            s.point ? q.get() : nullptr,
                                            s.point ? bk.get() : nullptr, ctx.get());
                reveal(bk.get());
                reveal(r.get());
                ASSERT_EQ(ok, 1);
                Pt want{Z(), Z(), true};
                if (s.gen)
                    want = p256_ref::add(want, p256_ref::mul(k, G));
                if (s.point)
                    want = p256_ref::add(want, p256_ref::mul(k, Q));
                EXPECT_EQ(show(g.get(), r.get()), show(want));
            }
        }
    }
}

// The inverse modulo the order (signing's nonce inverse) and the affine
// conversion of a secret point (a shared secret's x).
TEST(EcP256ConstantTime, InversionsDoNotBranchOnTheOperand)
{
    Ctx ctx(BN_CTX_create());
    Group g = make_group(kP256, true, ec_p256_method());
    for (const p256_ref::Path &path : p256_ref::kPaths) {
        TsrnCapScope scope;
        if (!force_checked(scope, path))
            continue;
        SCOPED_TRACE(path.name);
        for (const Z &k : secret_scalars()) {
            Bn bk = bn_of(k), out(BN_create());
            secret(bk.get());
            const int ok = tsrn_ec_group_invert_mod_order(g.get(), out.get(), bk.get(), ctx.get());
            reveal(bk.get());
            reveal(out.get());
            ASSERT_EQ(ok, 1);
            EXPECT_EQ(to_hex(out.get()), to_hex(bn_of(p256_ref::inv(k, p256_ref::N())).get()));

            // A Jacobian point with secret X and Y (Z public here: whether a
            // point is at infinity is checked first).
            Point r = new_point(g.get());
            const Pt want = p256_ref::mul(k, p256_ref::generator());
            ASSERT_TRUE(EC_POINT_mul(g.get(), r.get(), bk.get(), nullptr, nullptr, ctx.get()));
            Bn x(BN_create()), y(BN_create());
            secret(r->X);
            secret(r->Y);
            const int ok2 = ec_p256_get_affine(g.get(), r.get(), x.get(), y.get(), ctx.get());
            reveal(r.get());
            reveal(x.get());
            reveal(y.get());
            ASSERT_EQ(ok2, 1);
            EXPECT_EQ(to_hex(x.get()) + "," + to_hex(y.get()), show(want));
        }
    }
}

// The harness sees what it must: a table read at a secret index, and the
// full addition's same-point branch (suppressed in the run above by name).
TEST(HarnessControl, SecretIndexAndSamePointBranchAreFlagged)
{
    alignas(64) EC_P256_POINT table[16] = {};
    unsigned digit = 5;
    VALGRIND_MAKE_MEM_UNDEFINED(&digit, sizeof(digit));
    unsigned before = VALGRIND_COUNT_ERRORS;
    EC_P256_POINT out = table[digit & 15];
    VALGRIND_MAKE_MEM_DEFINED(&out, sizeof(out));
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before);

    const EC_P256_POINT a = p256_ref::jacobian(p256_ref::generator(), Z(3ul));
    EC_P256_POINT b = a, r;
    VALGRIND_MAKE_MEM_UNDEFINED(&b, sizeof(b));
    before = VALGRIND_COUNT_ERRORS;
    ec_p256_jacobian_add(&r, &a, &b);
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before);
}

}  // namespace
