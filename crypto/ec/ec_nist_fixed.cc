// The constant-time P-384 and P-521 method: the Montgomery prime-field
// method with scalar multiplication and affine conversion replaced by
// fixed-size code. Every product runs on signed fixed windows: 5-bit
// windows with a table of sixteen multiples per point and shared doublings,
// and, for the standard generator, a comb over the built-in table of
// ec_nist_fixed_table.cc. Digits are applied by full table scans and masked
// negation, so no branch and no memory index depends on a scalar. Groups
// that are not the standard curves take the generic routines.
#include <immintrin.h>

#include <cstring>

#include "crypto/ec_nist_fixed.h"
#include "ec_local.h"
#include "internal/constant_time.h"
#include "internal/cpucap.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

template <int N> struct Fp {
    BN_ULONG p[N];
    BN_ULONG n0;
};

// A Jacobian point.
template <int N> struct Jac {
    BN_ULONG X[N], Y[N], Z[N];
};

// Table selection: out = entry index-1 of entries, zeros for index 0, by a
// full scan; for Jacobian and for affine entries.
template <int N> struct Selectors {
    void (*jac)(BN_ULONG *out, const BN_ULONG *table, unsigned entries, unsigned index);
    void (*aff)(BN_ULONG *out, const BN_ULONG *table, unsigned entries, unsigned index);
};

namespace portable {
#define FX_ATTR [[gnu::always_inline]] inline
#define FX_FUNC inline
#define FX_MULX 0
#include "ecp_fixed_kernel.h"
#include "ec_nist_fixed_kernel.h"
#undef FX_ATTR
#undef FX_FUNC
#undef FX_MULX
}  // namespace portable

namespace mulx {
#define FX_ATTR [[gnu::always_inline, gnu::target("bmi2,adx")]] inline
#define FX_FUNC [[gnu::target("bmi2,adx")]] inline
#define FX_MULX 1
#include "ecp_fixed_kernel.h"
#include "ec_nist_fixed_kernel.h"
#undef FX_ATTR
#undef FX_FUNC
#undef FX_MULX
}  // namespace mulx

using u64 = BN_ULONG;
using tsrn_ec::CtxGuard;
using tsrn_ec::Frame;

// ---- Table selection: a plain scan and one built for AVX2 ----

template <unsigned W>
void select_plain(u64 *out, const u64 *table, unsigned entries, unsigned index)
{
    u64 acc[W] = {};
    for (unsigned i = 0; i < entries; i++) {
        const u64 mask = constant_time_eq_64((u64)(i + 1), index);
        for (unsigned k = 0; k < W; k++)
            acc[k] |= table[(size_t)i * W + k] & mask;
    }
    std::memcpy(out, acc, sizeof(acc));
}

template <unsigned W>
[[gnu::target("avx2")]] void select_avx2(u64 *out, const u64 *table, unsigned entries,
                                         unsigned index)
{
    constexpr unsigned V = (W + 3) / 4;
    __m256i acc[V] = {};
    const __m256i idx = _mm256_set1_epi64x((long long)index);
    const __m256i step = _mm256_set1_epi64x(1);
    __m256i ctr = step;
    for (unsigned i = 0; i < entries; i++) {
        const __m256i mask = _mm256_cmpeq_epi64(ctr, idx);
        ctr = _mm256_add_epi64(ctr, step);
        const u64 *e = table + (size_t)i * W;
        for (unsigned v = 0; v < W / 4; v++)
            acc[v] = _mm256_or_si256(
                acc[v],
                _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(e + 4 * v)),
                                 mask));
        if constexpr (W % 4 != 0) {
            // the tail words, through a 128-bit or single-word load
            __m256i tail = _mm256_setzero_si256();
            if constexpr (W % 4 >= 2)
                tail = _mm256_castsi128_si256(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(e + W - W % 4)));
            if constexpr (W % 4 == 1 || W % 4 == 3)
                tail = _mm256_insert_epi64(tail, (long long)e[W - 1], W % 4 == 1 ? 0 : 2);
            acc[V - 1] = _mm256_or_si256(acc[V - 1], _mm256_and_si256(tail, mask));
        }
    }
    u64 buf[4 * V];
    for (unsigned v = 0; v < V; v++)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(buf + 4 * v), acc[v]);
    std::memcpy(out, buf, W * sizeof(u64));
    TESSARN_wipe(buf, sizeof(buf));
}

template <int N> Selectors<N> selectors()
{
    if (tsrn_cap_avx2())
        return {select_avx2<3 * N>, select_avx2<2 * N>};
    return {select_plain<3 * N>, select_plain<2 * N>};
}

// ---- The two curves ----

template <int N> struct Curve;

template <> struct Curve<6> {
    static constexpr int kForm = portable::kFormP384;
    static constexpr int kOrderBits = 384;
    static constexpr int kRows = EC_P384_COMB_ROWS;
    static const EC_NIST_FIXED_CONSTS &consts() { return ec_p384_consts; }
    static const u64 *table() { return ec_p384_precomputed[0][0].X; }
};

template <> struct Curve<9> {
    static constexpr int kForm = portable::kFormM521;
    static constexpr int kOrderBits = 521;
    static constexpr int kRows = EC_P521_COMB_ROWS;
    static const EC_NIST_FIXED_CONSTS &consts() { return ec_p521_consts; }
    static const u64 *table() { return ec_p521_precomputed[0][0].X; }
};

constexpr int kWindow = 5;

template <int N> constexpr int windows()
{
    return Curve<N>::kOrderBits / kWindow + 1;
}

// Scalar bytes: little-endian with two zero bytes above the words.
template <int N> constexpr size_t kScalarBytes = 8 * N + 2;

// a equals the n words w (public values only).
bool words_equal(const BIGNUM *a, const u64 *w, int n)
{
    if (a->negative || a->top > n)
        return false;
    for (int i = 0; i < n; i++)
        if ((i < a->top ? a->words[i] : 0) != w[i])
            return false;
    return true;
}

// The group is the standard curve of this size: same modulus, a = -3 and
// the same order.
template <int N> bool served(const EC_GROUP *group)
{
    const EC_NIST_FIXED_CONSTS &c = Curve<N>::consts();
    return group->field_data1 != nullptr && group->a_is_minus3 && group->order != nullptr &&
           words_equal(group->field, c.p, N) && words_equal(group->order, c.n, N);
}

template <int N> Fp<N> field()
{
    Fp<N> f;
    std::memcpy(f.p, Curve<N>::consts().p, sizeof(f.p));
    // n0 = -p^-1 mod 2^64: 2^32 + 1 for P-384, 1 for P-521
    f.n0 = N == 6 ? 0x100000001 : 1;
    return f;
}

bool load(u64 *out, const BIGNUM *a, int n)
{
    if (a->negative || a->top > n)
        return false;
    for (int i = 0; i < n; i++)
        out[i] = i < a->top ? a->words[i] : 0;
    return true;
}

bool store(BIGNUM *r, const u64 *v, int n)
{
    if (bn_ensure_words(r, n) == nullptr)
        return false;
    std::memcpy(r->words, v, sizeof(u64) * (size_t)n);
    r->top = n;
    r->negative = 0;
    bn_trim_top_consttime(r);
    return true;
}

// All ones when a equals b (n words), without a branch.
u64 equal_mask(const u64 *a, const u64 *b, int n)
{
    u64 d = 0;
    for (int i = 0; i < n; i++)
        d |= a[i] ^ b[i];
    return constant_time_is_zero_64(d);
}

// The scalar as bytes, reduced below the order: by division when it is
// negative or longer than the order's words (public properties), else by
// the constant-time reduction.
template <int N>
bool scalar_intake(unsigned char *out, const BIGNUM *k, const EC_GROUP *group, BN_CTX *ctx)
{
    const BIGNUM *v = k;
    Frame frame(ctx);
    if (k->negative || k->top > N) {
        BIGNUM *t = frame.get();
        if (t == nullptr || !BN_nnmod(t, k, group->order, ctx)) {
            ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
            return false;
        }
        v = t;
    }
    u64 w[N];
    load(w, v, N);
    tsrn_ec_scalar_reduce_consttime(w, Curve<N>::consts().n, N, Curve<N>::kOrderBits);
    for (size_t i = 0; i < 8 * N; i++)
        out[i] = (unsigned char)(w[i / 8] >> (8 * (i % 8)));
    out[8 * N] = 0;
    out[8 * N + 1] = 0;
    TESSARN_wipe(w, sizeof(w));
    return true;
}

// The window of bits bits at bit start (bits <= 8).
unsigned window_at(const unsigned char *s, unsigned start, unsigned bits)
{
    const unsigned at = start / 8;
    const unsigned v = s[at] | ((unsigned)s[at + 1] << 8);
    return (v >> (start % 8)) & ((1u << bits) - 1);
}

// Signed recoding of count windows of width w (each read with the bit below
// it): digit magnitude | sign << 7 per window, by masks.
void recode(unsigned char *out, const unsigned char *s, unsigned w, int count)
{
    for (int i = 0; i < count; i++) {
        const unsigned v = i == 0 ? (s[0] << 1) & ((1u << (w + 1)) - 1)
                                  : window_at(s, w * (unsigned)i - 1, w + 1);
        const unsigned neg = ~((v >> w) - 1);  // all ones when the top bit is set
        unsigned d = (1u << (w + 1)) - 1 - v;
        d = (d & neg) | (v & ~neg);
        out[i] = (unsigned char)(((d >> 1) + (d & 1)) | ((neg & 1) << 7));
    }
}

bool is_std_generator_n(const EC_POINT *g, const u64 *gx, const u64 *gy, const u64 *one, int n)
{
    return words_equal(g->X, gx, n) && words_equal(g->Y, gy, n) && words_equal(g->Z, one, n);
}

template <int N> bool is_std_generator(const EC_GROUP *group)
{
    const EC_POINT *g = group->generator;
    const u64 *t = Curve<N>::table();
    return g != nullptr && is_std_generator_n(g, t, t + N, Curve<N>::consts().one, N);
}

// Scratch of one product, wiped and freed on every path.
struct Scratch {
    void *storage = nullptr;
    unsigned char *bytes = nullptr;
    size_t len = 0;
    ~Scratch()
    {
        if (bytes != nullptr)
            TESSARN_wipe(bytes, len);
        TSRN_free(storage);
    }
};

template <int N>
int points_mul_n(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                 const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx)
{
    constexpr int W = windows<N>();
    constexpr size_t SB = kScalarBytes<N>;
    const bool comb = scalar != nullptr && is_std_generator<N>(group);
    // The terms of the windowed part: the given points (those at infinity
    // add nothing) and the generator when no table serves it.
    size_t terms = 0;
    for (size_t i = 0; i < num; i++)
        if (!EC_POINT_is_at_infinity(group, points[i]))
            terms++;
    if (scalar != nullptr && !comb) {
        if (group->generator == nullptr) {
            ERR_raise(ERR_LIB_EC, EC_R_UNDEFINED_GENERATOR);
            return 0;
        }
        terms++;
    }
    if (terms > ((size_t)1 << 20)) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // Layout: tables (16 points per term), the points, the digits, one
    // scalar's bytes.
    Scratch s;
    const size_t table_bytes = 16 * terms * sizeof(Jac<N>), pts_bytes = terms * sizeof(Jac<N>);
    const size_t digit_bytes = terms * W + Curve<N>::kRows;
    s.len = table_bytes + pts_bytes + digit_bytes + SB;
    s.bytes = static_cast<unsigned char *>(TSRN_malloc_aligned(s.len, 64, &s.storage));
    if (s.bytes == nullptr)
        return 0;
    auto *tables = reinterpret_cast<Jac<N> *>(s.bytes);
    auto *pts = reinterpret_cast<Jac<N> *>(s.bytes + table_bytes);
    unsigned char *digits = s.bytes + table_bytes + pts_bytes;
    unsigned char *comb_digits = digits + terms * W;
    unsigned char *sb = comb_digits + Curve<N>::kRows;

    size_t t = 0;
    auto add_term = [&](const EC_POINT *P, const BIGNUM *k) {
        if (!load(pts[t].X, P->X, N) || !load(pts[t].Y, P->Y, N) || !load(pts[t].Z, P->Z, N)) {
            ERR_raise(ERR_LIB_EC, EC_R_COORDINATES_OUT_OF_RANGE);
            return false;
        }
        if (!scalar_intake<N>(sb, k, group, ctx))
            return false;
        recode(digits + t * W, sb, kWindow, W);
        t++;
        return true;
    };
    for (size_t i = 0; i < num; i++)
        if (!EC_POINT_is_at_infinity(group, points[i]) && !add_term(points[i], scalars[i]))
            return 0;
    if (scalar != nullptr) {
        if (!comb) {
            if (!add_term(group->generator, scalar))
                return 0;
        } else {
            if (!scalar_intake<N>(sb, scalar, group, ctx))
                return 0;
            recode(comb_digits, sb, EC_NIST_COMB_WIDTH, Curve<N>::kRows);
        }
    }
    const Fp<N> f = field<N>();
    const Selectors<N> sel = selectors<N>();
    const u64 *one = Curve<N>::consts().one;
    Jac<N> out;
    constexpr int M = Curve<N>::kForm;
    if (tsrn_cap_bmi2() && tsrn_cap_adx())
        mulx::product<N, M>(&out, tables, pts, terms, digits, W, comb ? comb_digits : nullptr,
                            Curve<N>::table(), Curve<N>::kRows, one, sel, f);
    else
        portable::product<N, M>(&out, tables, pts, terms, digits, W, comb ? comb_digits : nullptr,
                                Curve<N>::table(), Curve<N>::kRows, one, sel, f);
    const bool ok = store(r->X, out.X, N) && store(r->Y, out.Y, N) && store(r->Z, out.Z, N);
    r->Z_is_one = (int)(equal_mask(out.Z, one, N) & 1);
    TESSARN_wipe(&out, sizeof(out));
    return ok ? 1 : 0;
}

template <int N>
int get_affine_n(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x, BIGNUM *y)
{
    u64 X[N], Y[N], Z[N];
    if (!load(X, point->X, N) || !load(Y, point->Y, N) || !load(Z, point->Z, N)) {
        ERR_raise(ERR_LIB_EC, EC_R_COORDINATES_OUT_OF_RANGE);
        return 0;
    }
    (void)group;
    const Fp<N> f = field<N>();
    constexpr int M = Curve<N>::kForm;
    const u64 plain_one[N] = {1};
    u64 zi[N], zi2[N], t[N];
    const bool fast = tsrn_cap_bmi2() && tsrn_cap_adx();
    auto inv = fast ? mulx::field_inverse<N, M> : portable::field_inverse<N, M>;
    auto mul = fast ? mulx::mul<N, M> : portable::mul<N, M>;
    inv(zi, Z, f);
    mul(zi2, zi, zi, f);
    bool ok = true;
    if (x != nullptr) {
        mul(t, X, zi2, f);
        mul(t, t, plain_one, f);
        ok = store(x, t, N);
    }
    if (ok && y != nullptr) {
        mul(zi2, zi2, zi, f);
        mul(t, Y, zi2, f);
        mul(t, t, plain_one, f);
        ok = store(y, t, N);
    }
    TESSARN_wipe(zi, sizeof(zi));
    TESSARN_wipe(zi2, sizeof(zi2));
    TESSARN_wipe(t, sizeof(t));
    return ok ? 1 : 0;
}

template <int N>
int points_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
               const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx_in)
{
    if (!served<N>(group))
        return tsrn_ec_wNAF_mul(group, r, scalar, num, points, scalars, ctx_in);
    CtxGuard guard(ctx_in, group->libctx, true);
    if (guard.get() == nullptr)
        return 0;
    return points_mul_n<N>(group, r, scalar, num, points, scalars, guard.get());
}

template <int N>
int get_affine(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x, BIGNUM *y, BN_CTX *ctx)
{
    if (!served<N>(group))
        return tsrn_ec_GFp_simple_point_get_affine_coordinates(group, point, x, y, ctx);
    if (EC_POINT_is_at_infinity(group, point)) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_AT_INFINITY);
        return 0;
    }
    return get_affine_n<N>(group, point, x, y);
}

// The built-in table serves the standard generator: nothing to compute.
template <int N> int precompute(EC_GROUP *group, BN_CTX *ctx)
{
    if (!served<N>(group) || !is_std_generator<N>(group))
        return tsrn_ec_wNAF_precompute_mult(group, ctx);
    tsrn_ec_group_clear_precomp(group);
    return 1;
}

template <int N> int have_precompute(const EC_GROUP *group)
{
    if (served<N>(group) && is_std_generator<N>(group))
        return 1;
    return tsrn_ec_wNAF_have_precompute_mult(group);
}

template <int N> EC_METHOD make_method()
{
    EC_METHOD m = *tsrn_ec_GFp_mont_method_table();
    m.kind = TSRN_EC_KIND_NIST_FIXED;
    m.mul = points_mul<N>;
    m.point_get_affine_coordinates = get_affine<N>;
    m.precompute_mult = precompute<N>;
    m.have_precompute_mult = have_precompute<N>;
    return m;
}

}  // namespace

const EC_METHOD *ec_p384_method(void)
{
    static const EC_METHOD method = make_method<6>();
    return &method;
}

const EC_METHOD *ec_p521_method(void)
{
    static const EC_METHOD method = make_method<9>();
    return &method;
}
