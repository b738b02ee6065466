// Fixed-size field arithmetic for the Montgomery method on fields of 4, 6
// and 9 words (P-256, P-384 and P-521 among them): the field product and
// square slots and the ladder step run on word arrays of the field's size,
// fully inlined, with no big-number call inside. A portable variant and one
// built on MULX and ADX; the processor capability vector chooses at every
// call, so tests can force either. Other word counts take the generic path.
#include <immintrin.h>

#include <cstring>

#include "crypto/ec.h"
#include "internal/cpucap.h"
#include "tessarn/err.h"

namespace {

// The field: modulus p and n0 = -p^-1 mod 2^64.
template <int N> struct Fp {
    BN_ULONG p[N];
    BN_ULONG n0;
};

namespace portable {
#define FX_ATTR [[gnu::always_inline]] inline
#define FX_FUNC inline
#define FX_MULX 0
#include "ecp_fixed_kernel.h"
#undef FX_ATTR
#undef FX_FUNC
#undef FX_MULX
}  // namespace portable

namespace mulx {
#define FX_ATTR [[gnu::always_inline, gnu::target("bmi2,adx")]] inline
#define FX_FUNC [[gnu::target("bmi2,adx")]] inline
#define FX_MULX 1
#include "ecp_fixed_kernel.h"
#undef FX_ATTR
#undef FX_FUNC
#undef FX_MULX
}  // namespace mulx

using u64 = BN_ULONG;

// The entry points of each variant: the kernels inline into these.
template <int N, int Form> void mul_portable(u64 *r, const u64 *a, const u64 *b, const Fp<N> &f)
{
    portable::mul<N, Form>(r, a, b, f);
}

template <int N, int Form>
[[gnu::target("bmi2,adx")]] void mul_mulx(u64 *r, const u64 *a, const u64 *b, const Fp<N> &f)
{
    mulx::mul<N, Form>(r, a, b, f);
}

// Point addition and doubling, each variant.
template <int N, int Form>
int add_portable(u64 (*o)[N], const u64 (*a)[N], bool a_one, const u64 (*b)[N], bool b_one,
                 const Fp<N> &f)
{
    return portable::jacobian_add<N, Form>(o[0], o[1], o[2], a[0], a[1], a[2], a_one, b[0], b[1],
                                           b[2], b_one, f);
}

template <int N, int Form>
[[gnu::target("bmi2,adx")]] int add_mulx(u64 (*o)[N], const u64 (*a)[N], bool a_one,
                                         const u64 (*b)[N], bool b_one, const Fp<N> &f)
{
    return mulx::jacobian_add<N, Form>(o[0], o[1], o[2], a[0], a[1], a[2], a_one, b[0], b[1], b[2],
                                       b_one, f);
}

template <int N, int Form>
void dbl_portable(u64 (*o)[N], const u64 (*a)[N], bool a_one, bool minus3, const u64 *ca,
                  const Fp<N> &f)
{
    portable::jacobian_dbl<N, Form>(o[0], o[1], o[2], a[0], a[1], a[2], a_one, minus3, ca, f);
}

template <int N, int Form>
[[gnu::target("bmi2,adx")]] void dbl_mulx(u64 (*o)[N], const u64 (*a)[N], bool a_one, bool minus3,
                                          const u64 *ca, const Fp<N> &f)
{
    mulx::jacobian_dbl<N, Form>(o[0], o[1], o[2], a[0], a[1], a[2], a_one, minus3, ca, f);
}

// b4 comes in as b and is multiplied by 4 first.
template <int N, int Form>
void step_portable(u64 *rX, u64 *rZ, u64 *sX, u64 *sZ, const u64 *x, const u64 *a, u64 *b4,
                   const Fp<N> &f)
{
    portable::add<N>(b4, b4, b4, f);
    portable::add<N>(b4, b4, b4, f);
    portable::ladder_step<N, Form>(rX, rZ, sX, sZ, x, a, b4, f);
}

template <int N, int Form>
[[gnu::target("bmi2,adx")]] void step_mulx(u64 *rX, u64 *rZ, u64 *sX, u64 *sZ, const u64 *x,
                                           const u64 *a, u64 *b4, const Fp<N> &f)
{
    mulx::add<N>(b4, b4, b4, f);
    mulx::add<N>(b4, b4, b4, f);
    mulx::ladder_step<N, Form>(rX, rZ, sX, sZ, x, a, b4, f);
}

BN_MONTGOMERY_CTX *mont_of(const EC_GROUP *group)
{
    return static_cast<BN_MONTGOMERY_CTX *>(group->field_data1);
}

bool use_mulx()
{
    return tsrn_cap_bmi2() && tsrn_cap_adx();
}

// The fields this file serves: by word count, and P-384's and P-521's moduli
// on their own.
enum class Kind { None, W4, W6, P384, W9, M521 };

// 2^384 - 2^128 - 2^96 + 2^32 - 1
constexpr BN_ULONG kP384[6] = {0x00000000ffffffff, 0xffffffff00000000, 0xfffffffffffffffe,
                               ~(BN_ULONG)0,       ~(BN_ULONG)0,       ~(BN_ULONG)0};

Kind kind_of(const EC_GROUP *group)
{
    const BIGNUM *p = group->field;
    if (group->field_data1 == nullptr || p->negative)
        return Kind::None;
    switch (p->top) {
    case 4:
        return Kind::W4;
    case 6:
        return std::memcmp(p->words, kP384, sizeof(kP384)) == 0 ? Kind::P384 : Kind::W6;
    case 9: {
        bool m521 = p->words[8] == 0x1ff;
        for (int i = 0; i < 8; i++)
            m521 = m521 && p->words[i] == ~(BN_ULONG)0;
        return m521 ? Kind::M521 : Kind::W9;
    }
    default:
        return Kind::None;
    }
}

// Runs op.template operator()<N, Form>() for the group's field; -1 (not
// served here) for other fields.
template <class Op> int by_kind(const EC_GROUP *group, Op &&op)
{
    switch (kind_of(group)) {
    case Kind::W4:
        return op.template operator()<4, portable::kFormGeneric>();
    case Kind::W6:
        return op.template operator()<6, portable::kFormGeneric>();
    case Kind::P384:
        return op.template operator()<6, portable::kFormP384>();
    case Kind::W9:
        return op.template operator()<9, portable::kFormGeneric>();
    case Kind::M521:
        return op.template operator()<9, portable::kFormM521>();
    default:
        return -1;
    }
}

template <int N> Fp<N> field_of(const EC_GROUP *group)
{
    Fp<N> f;
    std::memcpy(f.p, group->field->words, sizeof(f.p));
    f.n0 = mont_of(group)->n_prime;
    return f;
}

// Copies a non-negative number of at most n words into n words, zero
// padded; false when it does not fit. The word count is public (the
// ladder keeps every coordinate at the field's full count).
bool load(u64 *out, const BIGNUM *a, int n)
{
    if (a->negative || a->top > n)
        return false;
    for (int i = 0; i < n; i++)
        out[i] = i < a->top ? a->words[i] : 0;
    return true;
}

// All ones when a (n words) is below p, computed without a branch.
u64 below_mask(const u64 *a, const u64 *p, int n)
{
    u64 borrow = 0, unused;
    for (int i = 0; i < n; i++)
        borrow = _subborrow_u64((unsigned char)borrow, a[i], p[i], (unsigned long long *)&unused);
    return 0 - borrow;
}

// Writes n words into r, which keeps exactly n words when fixed (the
// ladder's convention), else is trimmed.
bool store(BIGNUM *r, const u64 *v, int n, bool fixed)
{
    if (bn_ensure_words(r, n) == nullptr)
        return false;
    std::memcpy(r->words, v, sizeof(u64) * (size_t)n);
    r->top = n;
    r->negative = 0;
    if (!fixed)
        bn_trim_top(r);
    return true;
}

template <int N, int Form, bool SQR>
int field_mul_n(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b)
{
    const Fp<N> f = field_of<N>(group);
    u64 x[N], y[N], z[N];
    if (!load(x, a, N) || !load(y, SQR ? a : b, N))
        return -1;
    // Unreduced inputs are rare and public: they take the generic kernel.
    if ((below_mask(x, f.p, N) & below_mask(y, f.p, N)) == 0)
        return -1;
    if (use_mulx())
        mul_mulx<N, Form>(z, x, y, f);
    else
        mul_portable<N, Form>(z, x, y, f);
    return store(r, z, N, false) ? 1 : 0;
}

// 1 done, 0 failed, -1 not served here.
template <bool SQR>
int field_mul_fixed(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b)
{
    return by_kind(group,
                   [&]<int N, int Form>() { return field_mul_n<N, Form, SQR>(group, r, a, b); });
}

template <int N, int Form>
int ladder_step_n(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, const EC_POINT *p)
{
    const Fp<N> f = field_of<N>(group);
    u64 rX[N], rZ[N], sX[N], sZ[N], x[N], a[N], b4[N];
    if (!load(rX, r->X, N) || !load(rZ, r->Z, N) || !load(sX, s->X, N) || !load(sZ, s->Z, N) ||
        !load(x, p->X, N) || !load(a, group->a, N) || !load(b4, group->b, N))
        return -1;
    if (use_mulx())
        step_mulx<N, Form>(rX, rZ, sX, sZ, x, a, b4, f);
    else
        step_portable<N, Form>(rX, rZ, sX, sZ, x, a, b4, f);
    return store(r->X, rX, N, true) && store(r->Z, rZ, N, true) && store(s->X, sX, N, true) &&
           store(s->Z, sZ, N, true);
}

// A point's three coordinates as words; false when one does not fit.
template <int N> bool load_point(u64 (*v)[N], const EC_POINT *pt)
{
    return load(v[0], pt->X, N) && load(v[1], pt->Y, N) && load(v[2], pt->Z, N);
}

template <int N> bool store_point(EC_POINT *pt, const u64 (*v)[N])
{
    pt->Z_is_one = 0;
    return store(pt->X, v[0], N, false) && store(pt->Y, v[1], N, false) &&
           store(pt->Z, v[2], N, false);
}

// r = 2a for a point not at infinity: 1 done, 0 failed, -1 not served.
template <int N, int Form> int dbl_n(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a)
{
    const Fp<N> f = field_of<N>(group);
    u64 in[3][N], out[3][N], ca[N];
    if (!load_point<N>(in, a) || !load(ca, group->a, N))
        return -1;
    const bool minus3 = group->a_is_minus3 != 0;
    if (use_mulx())
        dbl_mulx<N, Form>(out, in, a->Z_is_one != 0, minus3, ca, f);
    else
        dbl_portable<N, Form>(out, in, a->Z_is_one != 0, minus3, ca, f);
    return store_point<N>(r, out) ? 1 : 0;
}

// r = a + b for points not at infinity and not the same record.
template <int N, int Form>
int add_n(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, const EC_POINT *b)
{
    const Fp<N> f = field_of<N>(group);
    u64 pa[3][N], pb[3][N], out[3][N];
    if (!load_point<N>(pa, a) || !load_point<N>(pb, b))
        return -1;
    const int how = use_mulx()
                        ? add_mulx<N, Form>(out, pa, a->Z_is_one != 0, pb, b->Z_is_one != 0, f)
                        : add_portable<N, Form>(out, pa, a->Z_is_one != 0, pb, b->Z_is_one != 0, f);
    if (how == 1)
        return dbl_n<N, Form>(group, r, a);
    if (how == 2) {
        // the sum is at infinity
        BN_set_zero(r->Z);
        r->Z_is_one = 0;
        return 1;
    }
    return store_point<N>(r, out) ? 1 : 0;
}

}  // namespace

int tsrn_ec_GFp_mont_add(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, const EC_POINT *b,
                         BN_CTX *ctx)
{
    if (a != b && !EC_POINT_is_at_infinity(group, a) && !EC_POINT_is_at_infinity(group, b)) {
        const int done =
            by_kind(group, [&]<int N, int Form>() { return add_n<N, Form>(group, r, a, b); });
        if (done >= 0)
            return done;
    }
    return tsrn_ec_GFp_simple_add(group, r, a, b, ctx);
}

int tsrn_ec_GFp_mont_dbl(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, BN_CTX *ctx)
{
    if (!EC_POINT_is_at_infinity(group, a)) {
        const int done =
            by_kind(group, [&]<int N, int Form>() { return dbl_n<N, Form>(group, r, a); });
        if (done >= 0)
            return done;
    }
    return tsrn_ec_GFp_simple_dbl(group, r, a, ctx);
}

int tsrn_ec_GFp_mont_field_mul(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b,
                               BN_CTX *ctx)
{
    if (group->field_data1 == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_NOT_INITIALIZED);
        return 0;
    }
    const int done = field_mul_fixed<false>(group, r, a, b);
    if (done >= 0)
        return done;
    return BN_mod_multiply_montgomery(r, a, b, mont_of(group), ctx);
}

int tsrn_ec_GFp_mont_field_sqr(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx)
{
    if (group->field_data1 == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_NOT_INITIALIZED);
        return 0;
    }
    const int done = field_mul_fixed<true>(group, r, a, a);
    if (done >= 0)
        return done;
    return BN_mod_multiply_montgomery(r, a, a, mont_of(group), ctx);
}

int tsrn_ec_GFp_mont_ladder_step(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p,
                                 BN_CTX *ctx)
{
    const int done =
        by_kind(group, [&]<int N, int Form>() { return ladder_step_n<N, Form>(group, r, s, p); });
    if (done >= 0)
        return done;
    return tsrn_ec_GFp_simple_ladder_step(group, r, s, p, ctx);
}
