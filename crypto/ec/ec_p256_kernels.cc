// The P-256 kernels: field and order arithmetic, the three point formulas
// and the constant-time table routines. Each arithmetic entry point runs the
// MULX/ADX variant when the capability vector has both BMI2 and ADX, else the
// plain one; the selections run the AVX2 variant when it has AVX2, else
// SSE2. The choice is made at every call, so tests can force either.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "crypto/ec_p256.h"
#include "internal/cpucap.h"

namespace {

// The constant block: p, R^2 mod p, the lane counters, R mod p, n and
// -n^-1 mod 2^64.
struct alignas(64) Constants {
    uint64_t p[4];
    uint64_t rr[4];
    uint32_t one[8], two[8], three[8];
    uint64_t one_mont[4];
    uint64_t n[4];
    uint64_t n0;
};

constexpr Constants kConst = {
    {0xffffffffffffffff, 0x00000000ffffffff, 0x0000000000000000, 0xffffffff00000001},
    {0x0000000000000003, 0xfffffffbffffffff, 0xfffffffffffffffe, 0x00000004fffffffd},
    {1, 1, 1, 1, 1, 1, 1, 1},
    {2, 2, 2, 2, 2, 2, 2, 2},
    {3, 3, 3, 3, 3, 3, 3, 3},
    {0x0000000000000001, 0xffffffff00000000, 0xffffffffffffffff, 0x00000000fffffffe},
    {0xf3b9cac2fc632551, 0xbce6faada7179e84, 0xffffffffffffffff, 0xffffffff00000000},
    0xccd1c8aaee00bc4f,
};

constexpr const uint64_t *kP = kConst.p;
constexpr const uint64_t *kN = kConst.n;
constexpr uint64_t kN0 = kConst.n0;
constexpr const uint64_t *kOneMont = kConst.one_mont;

namespace plain {
#define K_ATTR [[gnu::always_inline]] inline
#define K_FUNC
#define K_MULX 0
#include "ec_p256_kernel.h"
#undef K_ATTR
#undef K_FUNC
#undef K_MULX
}  // namespace plain

namespace mulx {
#define K_ATTR [[gnu::always_inline, gnu::target("bmi2,adx")]] inline
#define K_FUNC [[gnu::target("bmi2,adx")]]
#define K_MULX 1
#include "ec_p256_kernel.h"
#undef K_ATTR
#undef K_FUNC
#undef K_MULX
}  // namespace mulx

// BMI2 (bit 8) and ADX (bit 19) of the extended-feature word.
bool use_mulx()
{
    return (tsrn_cpucap()[2] & 0x80100u) == 0x80100u;
}

bool use_avx2()
{
    return tsrn_cap_avx2() != 0;
}

// ---- Table selection ----

void select_w5_sse2(EC_P256_POINT *out, const EC_P256_POINT table[16], int index)
{
    const __m128i idx = _mm_set1_epi32(index);
    const __m128i one = _mm_load_si128(reinterpret_cast<const __m128i *>(kConst.one));
    __m128i ctr = one;
    __m128i acc[6] = {};
    for (int i = 0; i < 16; i++) {
        const __m128i mask = _mm_cmpeq_epi32(ctr, idx);
        ctr = _mm_add_epi32(ctr, one);
        const __m128i *slot = reinterpret_cast<const __m128i *>(&table[i]);
        for (int k = 0; k < 6; k++)
            acc[k] = _mm_or_si128(acc[k], _mm_and_si128(_mm_loadu_si128(slot + k), mask));
    }
    __m128i *o = reinterpret_cast<__m128i *>(out);
    for (int k = 0; k < 6; k++)
        _mm_storeu_si128(o + k, acc[k]);
}

[[gnu::target("avx2")]] void select_w5_avx2(EC_P256_POINT *out, const EC_P256_POINT table[16],
                                            int index)
{
    const __m256i idx = _mm256_set1_epi32(index);
    const __m256i two = _mm256_load_si256(reinterpret_cast<const __m256i *>(kConst.two));
    __m256i c1 = _mm256_load_si256(reinterpret_cast<const __m256i *>(kConst.one));
    __m256i c2 = two;
    __m256i acc[3] = {};
    for (int i = 0; i < 16; i += 2) {
        const __m256i m1 = _mm256_cmpeq_epi32(c1, idx), m2 = _mm256_cmpeq_epi32(c2, idx);
        c1 = _mm256_add_epi32(c1, two);
        c2 = _mm256_add_epi32(c2, two);
        const __m256i *s1 = reinterpret_cast<const __m256i *>(&table[i]);
        const __m256i *s2 = reinterpret_cast<const __m256i *>(&table[i + 1]);
        for (int k = 0; k < 3; k++) {
            acc[k] = _mm256_xor_si256(acc[k], _mm256_and_si256(_mm256_loadu_si256(s1 + k), m1));
            acc[k] = _mm256_xor_si256(acc[k], _mm256_and_si256(_mm256_loadu_si256(s2 + k), m2));
        }
    }
    __m256i *o = reinterpret_cast<__m256i *>(out);
    for (int k = 0; k < 3; k++)
        _mm256_storeu_si256(o + k, acc[k]);
}

void select_w7_sse2(EC_P256_POINT_AFFINE *out, const EC_P256_POINT_AFFINE row[64], int index)
{
    const __m128i idx = _mm_set1_epi32(index);
    const __m128i one = _mm_load_si128(reinterpret_cast<const __m128i *>(kConst.one));
    __m128i ctr = one;
    __m128i acc[4] = {};
    for (int i = 0; i < 64; i++) {
        const __m128i mask = _mm_cmpeq_epi32(ctr, idx);
        ctr = _mm_add_epi32(ctr, one);
        const __m128i *slot = reinterpret_cast<const __m128i *>(&row[i]);
        _mm_prefetch(reinterpret_cast<const char *>(slot) + 64 + 255, _MM_HINT_T0);
        for (int k = 0; k < 4; k++)
            acc[k] = _mm_or_si128(acc[k], _mm_and_si128(_mm_loadu_si128(slot + k), mask));
    }
    __m128i *o = reinterpret_cast<__m128i *>(out);
    for (int k = 0; k < 4; k++)
        _mm_storeu_si128(o + k, acc[k]);
}

// acc ^= slot & mask (one 64-byte affine point)
[[gnu::target("avx2"), gnu::always_inline]] inline void
take_w7(__m256i acc[2], const EC_P256_POINT_AFFINE *slot, __m256i mask)
{
    const __m256i *s = reinterpret_cast<const __m256i *>(slot);
    acc[0] = _mm256_xor_si256(acc[0], _mm256_and_si256(_mm256_loadu_si256(s), mask));
    acc[1] = _mm256_xor_si256(acc[1], _mm256_and_si256(_mm256_loadu_si256(s + 1), mask));
}

[[gnu::target("avx2")]] void select_w7_avx2(EC_P256_POINT_AFFINE *out,
                                            const EC_P256_POINT_AFFINE row[64], int index)
{
    const __m256i idx = _mm256_set1_epi32(index);
    const __m256i three = _mm256_load_si256(reinterpret_cast<const __m256i *>(kConst.three));
    __m256i c1 = _mm256_load_si256(reinterpret_cast<const __m256i *>(kConst.one));
    __m256i c2 = _mm256_load_si256(reinterpret_cast<const __m256i *>(kConst.two));
    __m256i c3 = three;
    __m256i acc[2] = {};
    for (int i = 0; i < 63; i += 3) {
        take_w7(acc, &row[i], _mm256_cmpeq_epi32(c1, idx));
        take_w7(acc, &row[i + 1], _mm256_cmpeq_epi32(c2, idx));
        take_w7(acc, &row[i + 2], _mm256_cmpeq_epi32(c3, idx));
        c1 = _mm256_add_epi32(c1, three);
        c2 = _mm256_add_epi32(c2, three);
        c3 = _mm256_add_epi32(c3, three);
    }
    take_w7(acc, &row[63], _mm256_cmpeq_epi32(c1, idx));
    __m256i *o = reinterpret_cast<__m256i *>(out);
    _mm256_storeu_si256(o, acc[0]);
    _mm256_storeu_si256(o + 1, acc[1]);
}

}  // namespace

void ec_p256_field_add(BN_ULONG r[4], const BN_ULONG a[4], const BN_ULONG b[4])
{
    plain::fadd(r, a, b);
}

void ec_p256_field_sub(BN_ULONG r[4], const BN_ULONG a[4], const BN_ULONG b[4])
{
    plain::fsub(r, a, b);
}

void ec_p256_field_neg(BN_ULONG r[4], const BN_ULONG a[4])
{
    static const uint64_t zero[4] = {};
    plain::fsub(r, zero, a);
}

void ec_p256_field_double(BN_ULONG r[4], const BN_ULONG a[4])
{
    plain::fadd(r, a, a);
}

void ec_p256_field_triple(BN_ULONG r[4], const BN_ULONG a[4])
{
    uint64_t t[4];
    plain::fadd(t, a, a);
    plain::fadd(r, t, a);
}

void ec_p256_field_halve(BN_ULONG r[4], const BN_ULONG a[4])
{
    plain::fhalve(r, a);
}

void ec_p256_field_from_mont(BN_ULONG r[4], const BN_ULONG a[4])
{
    plain::ffrom_mont(r, a);
}

// ---- Two variants: MULX/ADX or plain ----

void ec_p256_field_mul(BN_ULONG r[4], const BN_ULONG a[4], const BN_ULONG b[4])
{
    if (use_mulx())
        mulx::field_mul(r, a, b);
    else
        plain::field_mul(r, a, b);
}

void ec_p256_field_sqr(BN_ULONG r[4], const BN_ULONG a[4])
{
    if (use_mulx())
        mulx::field_sqr(r, a);
    else
        plain::field_sqr(r, a);
}

void ec_p256_field_to_mont(BN_ULONG r[4], const BN_ULONG a[4])
{
    ec_p256_field_mul(r, a, kConst.rr);
}

void ec_p256_order_mul(BN_ULONG r[4], const BN_ULONG a[4], const BN_ULONG b[4])
{
    if (use_mulx())
        mulx::order_mul(r, a, b);
    else
        plain::order_mul(r, a, b);
}

void ec_p256_order_sqr(BN_ULONG r[4], const BN_ULONG a[4], uint64_t rep)
{
    if (use_mulx())
        mulx::order_sqr(r, a, rep);
    else
        plain::order_sqr(r, a, rep);
}

void ec_p256_jacobian_double(EC_P256_POINT *r, const EC_P256_POINT *a)
{
    if (use_mulx())
        mulx::jacobian_double(r, a);
    else
        plain::jacobian_double(r, a);
}

void ec_p256_jacobian_add(EC_P256_POINT *r, const EC_P256_POINT *a, const EC_P256_POINT *b)
{
    if (use_mulx())
        mulx::jacobian_add(r, a, b);
    else
        plain::jacobian_add(r, a, b);
}

void ec_p256_jacobian_add_affine(EC_P256_POINT *r, const EC_P256_POINT *a,
                                 const EC_P256_POINT_AFFINE *b)
{
    if (use_mulx())
        mulx::jacobian_add_affine(r, a, b);
    else
        plain::jacobian_add_affine(r, a, b);
}

void ec_p256_field_inverse(BN_ULONG r[4], const BN_ULONG a[4])
{
    if (use_mulx())
        mulx::field_inverse(r, a);
    else
        plain::field_inverse(r, a);
}

// ---- Tables ----

void ec_p256_table_put_w5(EC_P256_POINT table[16], const EC_P256_POINT *point, int index)
{
    std::memcpy(&table[index - 1], point, sizeof(*point));
}

void ec_p256_table_put_w7(EC_P256_POINT_AFFINE row[64], const EC_P256_POINT_AFFINE *point, int slot)
{
    std::memcpy(&row[slot], point, sizeof(*point));
}

void ec_p256_table_select_w5(EC_P256_POINT *out, const EC_P256_POINT table[16], int index)
{
    if (use_avx2())
        select_w5_avx2(out, table, index);
    else
        select_w5_sse2(out, table, index);
}

void ec_p256_table_select_w7(EC_P256_POINT_AFFINE *out, const EC_P256_POINT_AFFINE row[64],
                             int index)
{
    if (use_avx2())
        select_w7_avx2(out, row, index);
    else
        select_w7_sse2(out, row, index);
}
