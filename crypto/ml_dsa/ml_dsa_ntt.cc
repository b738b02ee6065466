// ML-DSA arithmetic over q = 8380417: the transform and pointwise product
// (portable, and the AVX2 set chosen from the capability vector), vector
// helpers and the rounding functions. Every value is kept in [0, q).
#include <string.h>

#include "internal/cpucap.h"
#include "ml_dsa_local.h"

namespace tsrn_ml_dsa {

namespace {

// Square-and-multiply. Both r and b stay below q, under 2^23, so no product overflows 64 bits. For
// e = 5 (binary 101) r picks up b and then b^4.
constexpr uint32_t pow_mod(uint64_t b, unsigned e)
{
    uint64_t r = 1;
    b %= Q;
    while (e != 0) {
        if (e & 1)
            r = r * b % Q;
        b = b * b % Q;
        e >>= 1;
    }
    return (uint32_t)r;
}

// Mirrors the low eight bits: 1 becomes 128 and 3 becomes 192.
constexpr unsigned bitrev8(unsigned i)
{
    unsigned r = 0;
    for (int b = 0; b < 8; b++)
        r |= ((i >> b) & 1u) << (7 - b);
    return r;
}

struct ZetaTable {
    uint32_t v[256];
};

// Entry i = 1753^BitRev8(i) * 2^32 mod q.
constexpr ZetaTable make_zetas()
{
    ZetaTable t{};
    for (unsigned i = 0; i < 256; i++)
        t.v[i] = (uint32_t)(((uint64_t)pow_mod(1753, bitrev8(i)) << 32) % Q);
    return t;
}

constexpr ZetaTable kZetas = make_zetas();
static_assert(kZetas.v[1] == (uint32_t)(((uint64_t)pow_mod(1753, 128) << 32) % Q));

void ntt_c(Poly *p)
{
    uint32_t *w = p->c;
    size_t m = 0;
    for (size_t len = 128; len >= 1; len >>= 1) {
        for (size_t start = 0; start < N; start += 2 * len) {
            // The pre-increment skips entry 0. The layers have 1, 2, 4 up to 128 groups, so
            // entries 1 to 255 are used once each, in order.
            const uint32_t z = kZetas.v[++m];
            for (size_t j = start; j < start + len; j++) {
                const uint32_t t = mont_mul(z, w[j + len]);
                // The upper half is written first because both results need the old w[j].
                w[j + len] = mod_sub(w[j], t);
                w[j] = mod_add(w[j], t);
            }
        }
    }
}

void ntt_inverse_c(Poly *p)
{
    uint32_t *w = p->c;
    size_t m = 256;
    for (size_t len = 1; len < N; len <<= 1) {
        for (size_t start = 0; start < N; start += 2 * len) {
            // Undoes the forward layers in reverse, so the roots are read from entry 255 down to
            // 1, negated as q - zeta.
            const uint32_t z = Q - kZetas.v[--m];
            for (size_t j = start; j < start + len; j++) {
                const uint32_t a = w[j], b = w[j + len];
                w[j] = mod_add(a, b);
                // Adding Q keeps the difference positive, between 1 and 2q - 1. It goes in
                // unreduced, as the Montgomery product brings it back below q.
                w[j + len] = mont_mul(z, a - b + Q);
            }
        }
    }
    // No layer halves its sums, so the coefficients carry an extra factor of 256 until this
    // scaling pass.
    for (size_t j = 0; j < N; j++)
        w[j] = mont_mul(w[j], INV_FACTOR);
}

// Each product comes out with a factor of 2^-32 from the Montgomery reduction. Coefficients are
// independent, so out may be the same polynomial as a or b.
void mul_c(const Poly *a, const Poly *b, Poly *out)
{
    for (size_t j = 0; j < N; j++)
        out->c[j] = mont_mul(a->c[j], b->c[j]);
}

} // namespace

// Copy of kZetas with a name other source files can use; the AVX2 code builds its own root tables
// from it. The macros only spell out the 256 indices.
const uint32_t zetas[256] = {
#define Z(i) kZetas.v[i]
#define Z8(i) Z(i), Z(i + 1), Z(i + 2), Z(i + 3), Z(i + 4), Z(i + 5), Z(i + 6), Z(i + 7)
#define Z64(i) Z8(i), Z8(i + 8), Z8(i + 16), Z8(i + 24), Z8(i + 32), Z8(i + 40), Z8(i + 48), Z8(i + 56)
    Z64(0), Z64(64), Z64(128), Z64(192)
#undef Z64
#undef Z8
#undef Z
};

const NttImpl ntt_portable = {"portable", ntt_c, ntt_inverse_c, mul_c};

const NttImpl &ntt_select()
{
    if (tsrn_cap_avx2())
        return ntt_avx2;
    return ntt_portable;
}

// These single-polynomial calls select an implementation each time, whereas the vector helpers
// take the table from the caller, so one selection serves a whole vector.
void poly_ntt(Poly *p) { ntt_select().ntt(p); }
void poly_ntt_inverse(Poly *p) { ntt_select().ntt_inverse(p); }
void poly_mul_montgomery(const Poly *a, const Poly *b, Poly *out) { ntt_select().mul(a, b, out); }

void vector_ntt(const NttImpl &t, Vec v)
{
    for (size_t i = 0; i < v.n; i++)
        t.ntt(&v.p[i]);
}

void vector_ntt_inverse(const NttImpl &t, Vec v)
{
    for (size_t i = 0; i < v.n; i++)
        t.ntt_inverse(&v.p[i]);
}

// out[i] = sum_j A[i][j] o v[j]; A is out.n rows by v.n columns, row by row.
void matrix_mul_ntt(const NttImpl &t, const Poly *a, Vec v, Vec out)
{
    Poly tmp;
    for (size_t i = 0; i < out.n; i++) {
        // The row is cleared before v is read, so out must not overlap v.
        memset(&out.p[i], 0, sizeof(Poly));
        for (size_t j = 0; j < v.n; j++) {
            t.mul(&a[i * v.n + j], &v.p[j], &tmp);
            for (size_t c = 0; c < N; c++)
                out.p[i].c[c] = mod_add(out.p[i].c[c], tmp.c[c]);
        }
    }
    TESSARN_wipe(&tmp, sizeof(tmp));
}

// out.n sets the loop count, so a and b need at least that many polynomials. Adding in place
// works.
void vector_add_mod(Vec a, Vec b, Vec out)
{
    for (size_t i = 0; i < out.n; i++)
        for (size_t c = 0; c < N; c++)
            out.p[i].c[c] = mod_add(a.p[i].c[c], b.p[i].c[c]);
}

void vector_sub_mod(Vec a, Vec b, Vec out)
{
    for (size_t i = 0; i < out.n; i++)
        for (size_t c = 0; c < N; c++)
            out.p[i].c[c] = mod_sub(a.p[i].c[c], b.p[i].c[c]);
}

// Largest distance from zero modulo q, found with masks instead of branches on the coefficients.
// For a = q - 3 the mask neg is all ones and abs is 3. An empty vector gives 0.
uint32_t vector_max_norm(Vec v)
{
    uint32_t max = 0;
    for (size_t i = 0; i < v.n; i++) {
        for (size_t c = 0; c < N; c++) {
            const uint32_t a = v.p[i].c[c];
            // |a| is a below (q - 1) / 2, else q - a.
            const uint32_t neg = (uint32_t)((int32_t)((Q - 1) / 2 - 1 - a) >> 31);
            const uint32_t abs = (a & ~neg) | ((Q - a) & neg);
            // Both values are below 2^31, so the sign bit of the difference shows whether max <
            // abs.
            const uint32_t bigger = (uint32_t)((int32_t)(max - abs) >> 31);
            max = (abs & bigger) | (max & ~bigger);
        }
    }
    return max;
}

// Differences are ORed together, so a mismatch does not end the loop early; only unequal lengths
// return at once.
int vector_equal_ct(Vec a, Vec b)
{
    if (a.n != b.n)
        return 0;
    uint32_t diff = 0;
    for (size_t i = 0; i < a.n; i++)
        diff |= (uint32_t)CRYPTO_memcmp(&a.p[i], &b.p[i], sizeof(Poly));
    return diff == 0;
}

} // namespace tsrn_ml_dsa
