// Arithmetic in GF(2^m) = GF(2)[x]/(p(x)) on numbers read as binary
// polynomials (bit i is the coefficient of x^i). The modulus is given as a
// number or as the list of exponents of its terms, highest first, ending
// with 0 (and -1 when there is room).
#include "crypto/bn.h"
#include "internal/bn_ct.h"
#include "internal/cpucap.h"
#include <tessarn/crypto.h>
#include <tessarn/err.h>

#include <immintrin.h>

using namespace tsrn_bnct;

namespace {

// Elements are held as little-endian word arrays, addition is XOR, and a multiply or square first
// builds the full double-length product in a temporary and then reduces it by the modulus's
// exponent list. The functions taking a modulus as a number turn it into such a list with
// BN_GF2m_poly_to_exponents before they reduce. Exponentiation, square root and the quadratic
// solver are built from that multiply, square and reduce. Inversion takes a different path: the
// input is multiplied by a random factor, inverted with a binary Euclid loop on raw words, and
// multiplied by the factor again. Temporaries come from a BN_CTX frame that is closed on success
// and failure alike.
constexpr int kMaxDegree = 661;
// Five exponents plus the closing -1.
constexpr int kEuclidTerms = 6;
constexpr int kQuadAttempts = 50;
constexpr int kInverseDraws = 100;

using Mul2x2Fn = void (*)(BN_ULONG *, BN_ULONG, BN_ULONG, BN_ULONG, BN_ULONG);

// 64 x 64 -> 128-bit carry-less product without branches or table indexes
// that depend on the operands.
void clmul64_portable(BN_ULONG *hi, BN_ULONG *lo, BN_ULONG a, BN_ULONG b)
{
    // Each mask is all ones when its bit of a (63, 62, 61) is set and zero otherwise, so the
    // corrections at the end need no branch.
    BN_ULONG top1 = (BN_ULONG)0 - (a >> 63), top2 = (BN_ULONG)0 - ((a >> 62) & 1),
             top3 = (BN_ULONG)0 - ((a >> 61) & 1);
    // Dropping the three top bits leaves 61, so the largest shift in the table, a1 << 3, still
    // fits in one word.
    BN_ULONG a1 = a & ((BN_ULONG)-1 >> 3);
    BN_ULONG tab[16];
    // tab[i] is the carry-less product of a1 and the 4-bit polynomial i; for example tab[5] = (a1
    // << 2) ^ a1.
    tab[0] = 0;
    tab[1] = a1;
    tab[2] = a1 << 1;
    tab[3] = tab[1] ^ tab[2];
    tab[4] = a1 << 2;
    tab[5] = tab[4] ^ tab[1];
    tab[6] = tab[4] ^ tab[2];
    tab[7] = tab[4] ^ tab[3];
    tab[8] = a1 << 3;
    for (int i = 9; i < 16; i++)
        tab[i] = tab[8] ^ tab[i - 8];

    BN_ULONG l = 0, h = 0;
    // Takes b four bits at a time. All 16 table entries are read for each nibble and the wanted
    // one is kept by mask, so the memory access pattern does not follow b.
    for (int k = 0; k < 16; k++) {
        BN_ULONG nibble = (b >> (4 * k)) & 15;
        BN_ULONG s = 0;
        for (BN_ULONG i = 0; i < 16; i++)
            s |= tab[i] & mask_eq(nibble, i);
        l ^= s << (4 * k);
        // For k = 0 the shift would be by 64, which is undefined for a 64-bit word, and nothing
        // spills into the high word anyway.
        if (k != 0)
            h ^= s >> (64 - 4 * k);
    }
    /* the three top bits of a, left out of the table */
    l ^= (b << 61) & top3;
    // Bit 61 of a stands for x^61, so its share is b shifted left by 61 across two words: b << 61
    // in the low word and b >> 3 in the high one. Bits 62 and 63 follow the same pattern.
    h ^= (b >> 3) & top3;
    l ^= (b << 62) & top2;
    h ^= (b >> 2) & top2;
    l ^= (b << 63) & top1;
    h ^= (b >> 1) & top1;
    *hi = h;
    *lo = l;
}

// Karatsuba over GF(2): three 64 x 64 products.
void mul_2x2_portable(BN_ULONG *r, BN_ULONG a1, BN_ULONG a0, BN_ULONG b1, BN_ULONG b0)
{
    BN_ULONG h1, h0, l1, l0, m1, m0;
    clmul64_portable(&h1, &h0, a1, b1);
    clmul64_portable(&l1, &l0, a0, b0);
    // (a0 + a1)(b0 + b1) holds the two cross products plus both outer products; XORing the outer
    // ones back out leaves a1*b0 + a0*b1.
    clmul64_portable(&m1, &m0, a0 ^ a1, b0 ^ b1);
    m1 ^= l1 ^ h1;
    m0 ^= l0 ^ h0;
    r[0] = l0;
    // The middle product has weight x^64, so its low word lands in r[1] and its high word in r[2].
    // r is least significant word first.
    r[1] = l1 ^ m0;
    r[2] = h0 ^ m1;
    r[3] = h1;
}

// Gives the same result as mul_2x2_portable, but is compiled for instructions the processor may
// lack, so it must be reached through select_mul_2x2.
__attribute__((target("pclmul,sse2"))) void mul_2x2_pclmul(BN_ULONG *r, BN_ULONG a1,
                                                           BN_ULONG a0, BN_ULONG b1,
                                                           BN_ULONG b0)
{
    __m128i a = _mm_set_epi64x((long long)a1, (long long)a0);
    __m128i b = _mm_set_epi64x((long long)b1, (long long)b0);
    // The selector 0x00 multiplies the two low halves, and 0x11 the two high halves.
    __m128i lo = _mm_clmulepi64_si128(a, b, 0x00);
    __m128i hi = _mm_clmulepi64_si128(a, b, 0x11);
    // unpackhi copies the high half into the low lane, so after the XOR the low lanes hold a0 ^ a1
    // and b0 ^ b1, the Karatsuba middle factors.
    __m128i mid = _mm_clmulepi64_si128(_mm_xor_si128(a, _mm_unpackhi_epi64(a, a)),
                                       _mm_xor_si128(b, _mm_unpackhi_epi64(b, b)), 0x00);
    mid = _mm_xor_si128(mid, _mm_xor_si128(lo, hi));
    /* r = lo + mid * x^64 + hi * x^128 */
    __m128i r0 = _mm_xor_si128(lo, _mm_slli_si128(mid, 8));
    // The byte shifts by 8 split the middle product over the word boundary: its low half joins the
    // top of r0, its high half the bottom of r1.
    __m128i r1 = _mm_xor_si128(hi, _mm_srli_si128(mid, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r), r0);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r + 2), r1);
}

Mul2x2Fn select_mul_2x2()
{
    return tsrn_cap_pclmul() ? mul_2x2_pclmul : mul_2x2_portable;
}

// Spreads the 32 bits of x over the even bit positions of a word.
BN_ULONG spread32(BN_ULONG x)
{
    // Each step halves the group size and moves the upper half of each group up, masking off the
    // duplicates. For example 1011 in binary (11) ends as 1000101 (69): bits 0, 1 and 3 move to 0,
    // 2 and 6.
    x &= 0xffffffffu;
    x = (x | (x << 16)) & UINT64_C(0x0000FFFF0000FFFF);
    x = (x | (x << 8)) & UINT64_C(0x00FF00FF00FF00FF);
    x = (x | (x << 4)) & UINT64_C(0x0F0F0F0F0F0F0F0F);
    x = (x | (x << 2)) & UINT64_C(0x3333333333333333);
    x = (x | (x << 1)) & UINT64_C(0x5555555555555555);
    return x;
}

// s = a zeroed temporary of n words.
int zeroed_words(BIGNUM *s, int n)
{
    // Growing may replace s->words, so this comes before any write. The result has top = n with
    // leading zero words, which callers must trim before using s as an ordinary number.
    if (bn_ensure_words(s, n) == nullptr)
        return 0;
    for (int i = 0; i < n; i++)
        s->words[i] = 0;
    s->top = n;
    s->negative = 0;
    return 1;
}

// r = a mod p for a p of at most five terms (named as its errors are
// recorded).
int BN_GF2m_mod(BIGNUM *r, const BIGNUM *a, const BIGNUM *p)
{
    int arr[kEuclidTerms];
    int terms = BN_GF2m_poly_to_exponents(p, arr, kEuclidTerms);
    // The converter reports how many slots it needed, even beyond the array, so a count above
    // kEuclidTerms means arr is incomplete and must not be used.
    if (terms == 0 || terms > kEuclidTerms) {
        ERR_raise(ERR_LIB_BN, BN_R_INVALID_LENGTH);
        return 0;
    }
    return BN_GF2m_reduce_by_exponents(r, a, arr);
}

} // namespace

extern "C" {

void bn_GF2m_mul_2x2_words(BN_ULONG *r, BN_ULONG a1, BN_ULONG a0, BN_ULONG b1, BN_ULONG b0)
{
    select_mul_2x2()(r, a1, a0, b1, b0);
}

int BN_GF2m_sum(BIGNUM *r, const BIGNUM *a, const BIGNUM *b)
{
    // at is the longer operand. Both point to the number objects and not to their words, so r may
    // be a or b even if growing r moves its words.
    const BIGNUM *at = a->top < b->top ? b : a, *bt = a->top < b->top ? a : b;
    if (bn_ensure_words(r, at->top) == nullptr)
        return 0;
    int i = 0;
    for (; i < bt->top; i++)
        r->words[i] = at->words[i] ^ bt->words[i];
    for (; i < at->top; i++)
        r->words[i] = at->words[i];
    r->top = at->top;
    // Every element is its own negative here, so the sum carries no sign and the same call also
    // subtracts.
    r->negative = 0;
    bn_trim_top(r);
    return 1;
}

// Returns the number of slots needed including the closing -1, or 0 when p has no constant term or
// its degree exceeds kMaxDegree. A result above max means the list was cut short. For x^3 + x + 1
// (11) arr becomes 3, 1, 0, -1 and the result is 4.
int BN_GF2m_poly_to_exponents(const BIGNUM *p, int *arr, int max)
{
    if (!BN_test_odd(p))
        return 0;
    int k = 0;
    for (int i = p->top - 1; i >= 0; i--) {
        BN_ULONG w = p->words[i];
        for (int j = 63; j >= 0 && w != 0; j--) {
            if ((w >> j) & 1) {
                if (k < max)
                    arr[k] = 64 * i + j;
                k++;
            }
        }
    }
    if (BN_bit_length(p) - 1 > kMaxDegree)
        return 0;
    if (k < max)
        arr[k] = -1;
    return k + 1;
}

// Uses x^m = the sum of the lower terms to move high bits down until the degree is below m = p[0].
// It works in place in r, and a may be r. The list must descend and end in 0, since 0 is what
// stops the inner loops.
int BN_GF2m_reduce_by_exponents(BIGNUM *r, const BIGNUM *a, const int *p)
{
    // The modulus is the constant 1, and everything is congruent to 0.
    if (p[0] == 0) {
        BN_set_zero(r);
        return 1;
    }
    if (a != r) {
        if (bn_ensure_words(r, a->top) == nullptr)
            return 0;
        for (int i = 0; i < a->top; i++)
            r->words[i] = a->words[i];
        r->top = a->top;
    }
    r->negative = 0;
    BN_ULONG *z = r->words;
    int dN = p[0] / BN_BITS2;

    /* fold every word above the one holding x^m down onto the lower terms */
    for (int j = r->top - 1; j > dN;) {
        BN_ULONG zz = z[j];
        if (zz == 0) {
            j--;
            continue;
        }
        z[j] = 0;
        for (int k = 1;; k++) {
            // x^(64j) equals the sum of x^(64j - (m - p[k])), so zz is shifted down by m - p[k]
            // bits. With m = 163, p[k] = 7 and j = 4 the distance is 156 = 2*64 + 28: zz >> 28
            // goes to z[2] and zz << 36 to z[1].
            int n = p[0] - p[k];
            int d0 = n % BN_BITS2, d1 = BN_BITS2 - d0;
            n /= BN_BITS2;
            // Since j > dN and n <= dN, the lowest index touched, j - n - 1, is never negative.
            z[j - n] ^= zz >> d0;
            if (d0 != 0)
                z[j - n - 1] ^= zz << d1;
            if (p[k] == 0)
                break;
        }
    }

    /* then the bits of the top word at and above x^m */
    if (r->top > dN) {
        int d0 = p[0] % BN_BITS2;
        // Folding can set bits at or above x^m again when a lower exponent is close to m, so this
        // repeats until nothing is left there.
        for (;;) {
            BN_ULONG zz = z[dN] >> d0;
            if (zz == 0)
                break;
            // Keeps the bits below x^m. With d0 = 0 the whole word is above it, and the shift pair
            // would be by 64.
            z[dN] = d0 != 0 ? (z[dN] << (BN_BITS2 - d0)) >> (BN_BITS2 - d0) : 0;
            // The constant term is handled here, which is why the loop below can stop at p[k] = 0.
            z[0] ^= zz;
            for (int k = 1; p[k] != 0; k++) {
                int n = p[k] / BN_BITS2, e0 = p[k] % BN_BITS2;
                z[n] ^= zz << e0;
                if (e0 != 0) {
                    BN_ULONG spill = zz >> (BN_BITS2 - e0);
                    // A term can lie in word dN itself, where n + 1 would be past the last word
                    // that holds the result. Its spill is zero there because p[k] < m, and the
                    // test avoids the access.
                    if (spill != 0)
                        z[n + 1] ^= spill;
                }
            }
        }
    }
    bn_trim_top(r);
    return 1;
}

int BN_GF2m_mod_mul_by_exponents(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const int *p,
                                 BN_CTX *ctx)
{
    // Same object on both sides: squaring is linear and needs no word products.
    if (a == b)
        return BN_GF2m_mod_sqr_by_exponents(r, a, p, ctx);
    int ret = 0;
    Mul2x2Fn mul = select_mul_2x2();
    BN_CTX_start(ctx);
    BIGNUM *s = BN_CTX_get(ctx);
    // The products are XORed in, so s must start at zero. The extra words cover the four-word
    // blocks written at the last indexes, and using s lets r be a or b.
    if (s == nullptr || !zeroed_words(s, a->top + b->top + 4))
        goto end;
    for (int j = 0; j < b->top; j += 2) {
        // An operand with an odd number of words is padded with a zero high word.
        BN_ULONG y0 = b->words[j], y1 = j + 1 == b->top ? 0 : b->words[j + 1];
        for (int i = 0; i < a->top; i += 2) {
            BN_ULONG x0 = a->words[i], x1 = i + 1 == a->top ? 0 : a->words[i + 1];
            BN_ULONG zz[4];
            mul(zz, x1, x0, y1, y0);
            for (int k = 0; k < 4; k++)
                s->words[i + j + k] ^= zz[k];
        }
    }
    bn_trim_top(s);
    ret = BN_GF2m_reduce_by_exponents(r, s, p);
end:
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_GF2m_mod_sqr_by_exponents(BIGNUM *r, const BIGNUM *a, const int *p, BN_CTX *ctx)
{
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *s = BN_CTX_get(ctx);
    if (s == nullptr || !zeroed_words(s, 2 * a->top))
        goto end;
    // Squaring in GF(2)[x] has no cross terms: the coefficient of x^i moves to x^(2i). Each word
    // therefore spreads into exactly two.
    for (int i = a->top - 1; i >= 0; i--) {
        s->words[2 * i + 1] = spread32(a->words[i] >> 32);
        s->words[2 * i] = spread32(a->words[i]);
    }
    bn_trim_top(s);
    ret = BN_GF2m_reduce_by_exponents(r, s, p);
end:
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_GF2m_mod_exp_by_exponents(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const int *p,
                                 BN_CTX *ctx)
{
    // Handled first because the loop below assumes that b has a top bit.
    if (BN_test_zero(b))
        return BN_assign_word(r, 1);
    if (BN_magnitude_equals_word(b, 1))
        return BN_assign(r, a) != nullptr;
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *u = BN_CTX_get(ctx);
    if (u == nullptr || !BN_GF2m_reduce_by_exponents(u, a, p))
        goto end;
    // Left-to-right square and multiply. u already stands for the top bit of b, so the scan starts
    // one below it. For b = 5 it squares to a^2, squares to a^4, then multiplies to a^5.
    for (int i = BN_bit_length(b) - 2; i >= 0; i--) {
        if (!BN_GF2m_mod_sqr_by_exponents(u, u, p, ctx))
            goto end;
        if (BN_test_bit(b, i) && !BN_GF2m_mod_mul_by_exponents(u, u, a, p, ctx))
            goto end;
    }
    // r is written at the end because a is still a factor in every round and may be the same
    // object.
    ret = BN_assign(r, u) != nullptr;
end:
    BN_CTX_close_frame(ctx);
    return ret;
}

// Squaring m times is the identity in a field of 2^m elements, so squaring m - 1 times, that is
// a^(2^(m-1)), gives the square root.
int BN_GF2m_mod_sqrt_by_exponents(BIGNUM *r, const BIGNUM *a, const int *p, BN_CTX *ctx)
{
    if (p[0] == 0) {
        BN_set_zero(r);
        return 1;
    }
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *u = BN_CTX_get(ctx);
    if (u != nullptr) {
        BN_set_zero(u);
        ret = BN_turn_bit_on(u, p[0] - 1) && BN_GF2m_mod_exp_by_exponents(r, a, u, p, ctx);
    }
    BN_CTX_close_frame(ctx);
    return ret;
}

// Finds z with z^2 + z = a. z + 1 is then the other solution. Half of the field elements have no
// solution, which is reported as BN_R_NO_SOLUTION.
int BN_GF2m_mod_solve_quad_arr(BIGNUM *r, const BIGNUM *a_in, const int *p, BN_CTX *ctx)
{
    if (p[0] == 0) {
        BN_set_zero(r);
        return 1;
    }
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *a = BN_CTX_get(ctx), *z = BN_CTX_get(ctx), *w = BN_CTX_get(ctx);
    if (w == nullptr || !BN_GF2m_reduce_by_exponents(a, a_in, p))
        goto end;
    if (BN_test_zero(a)) {
        BN_set_zero(r);
        ret = 1;
        goto end;
    }
    if (p[0] & 1) {
        /* odd m: the half-trace is a solution when one exists */
        if (BN_assign(z, a) == nullptr)
            goto end;
        // Each round sets z = z^4 + a, which sums a^(4^i) for i from 0 to (m-1)/2.
        for (int i = 1; i <= (p[0] - 1) / 2; i++) {
            if (!BN_GF2m_mod_sqr_by_exponents(z, z, p, ctx)
                || !BN_GF2m_mod_sqr_by_exponents(z, z, p, ctx) || !BN_GF2m_sum(z, z, a))
                goto end;
        }
    } else {
        BIGNUM *rho = BN_CTX_get(ctx), *t1 = BN_CTX_get(ctx), *t2 = BN_CTX_get(ctx);
        if (t2 == nullptr)
            goto end;
        int count = 0;
        // For even m, a random rho is run through two linked recurrences. w ends as the trace of
        // rho, which in a field is 0 or 1; only trace 1 makes z a candidate, so a zero w leads to
        // another draw.
        do {
            if (!BN_rand_private_bits(rho, p[0], BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY, 0, ctx)
                || !BN_GF2m_reduce_by_exponents(rho, rho, p))
                goto end;
            BN_set_zero(z);
            if (BN_assign(w, rho) == nullptr)
                goto end;
            for (int j = 1; j <= p[0] - 1; j++) {
                // The order matters: t1 = w^2 is needed both for z = z^2 + w^2 a and for the new w
                // = w^2 + rho.
                if (!BN_GF2m_mod_sqr_by_exponents(z, z, p, ctx)
                    || !BN_GF2m_mod_sqr_by_exponents(t1, w, p, ctx)
                    || !BN_GF2m_mod_mul_by_exponents(t2, t1, a, p, ctx)
                    || !BN_GF2m_sum(z, z, t2) || !BN_GF2m_sum(w, t1, rho))
                    goto end;
            }
        } while (BN_test_zero(w) && ++count < kQuadAttempts);
        if (BN_test_zero(w)) {
            ERR_raise(ERR_LIB_BN, BN_R_TOO_MANY_ITERATIONS);
            goto end;
        }
    }
    // Neither branch proves that a solution exists, so the candidate is put back into the equation
    // and compared with the reduced a.
    if (!BN_GF2m_mod_sqr_by_exponents(w, z, p, ctx) || !BN_GF2m_sum(w, z, w))
        goto end;
    if (BN_compare(w, a) != 0) {
        ERR_raise(ERR_LIB_BN, BN_R_NO_SOLUTION);
        goto end;
    }
    ret = BN_assign(r, z) != nullptr;
end:
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_GF2m_mod_mul(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *p, BN_CTX *ctx)
{
    // A polynomial of this bit length has at most that many terms, and one more slot holds the
    // closing -1.
    int max = BN_bit_length(p) + 1;
    auto *arr = static_cast<int *>(TSRN_malloc_array((size_t)max, sizeof(int)));
    if (arr == nullptr)
        return 0;
    int ret = BN_GF2m_poly_to_exponents(p, arr, max);
    if (ret == 0 || ret > max) {
        ERR_raise(ERR_LIB_BN, BN_R_INVALID_LENGTH);
        ret = 0;
    } else {
        ret = BN_GF2m_mod_mul_by_exponents(r, a, b, arr, ctx);
    }
    TSRN_free(arr);
    return ret;
}

// Binary extended Euclid, with time that depends on the values. It keeps s*a = u and t*a = v
// modulo p, so s is the inverse once u is 1. A zero a fails without recording an error here.
int BN_GF2m_mod_inverse_euclid(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx)
{
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *s = BN_CTX_get(ctx), *t = BN_CTX_get(ctx), *u = BN_CTX_get(ctx);
    BIGNUM *v = BN_CTX_get(ctx);
    if (v == nullptr || !BN_GF2m_mod(u, a, p) || BN_test_zero(u)
        || BN_assign(v, p) == nullptr)
        goto end;
    {
        // All four numbers are held at n words so that the loops can run over raw words without
        // checking lengths. ubits and vbits track the real sizes of u and v.
        int ubits = BN_bit_length(u), vbits = BN_bit_length(v);
        int n = p->top;
        if (bn_ensure_words(u, n) == nullptr || !zeroed_words(s, n) || !zeroed_words(t, n))
            goto end;
        for (int i = u->top; i < n; i++)
            u->words[i] = 0;
        u->top = n;
        s->words[0] = 1;
        const BN_ULONG *pw = p->words;
        for (;;) {
            /* divide u by x while it can, and s by x modulo p alongside */
            while (ubits != 0 && !(u->words[0] & 1)) {
                BN_ULONG *uw = u->words, *sw = s->words;
                // If s is odd, adding p clears its constant term (p is odd), which makes the
                // division by x exact. With p = 11 and a = 2: u = 2, s = 1, so s becomes (1 ^ 11)
                // >> 1 = 5 and u becomes 1; 5 is the inverse.
                BN_ULONG mask = (BN_ULONG)0 - (sw[0] & 1);
                BN_ULONG u0 = uw[0], s0 = sw[0] ^ (pw[0] & mask);
                int i = 0;
                for (; i < n - 1; i++) {
                    BN_ULONG u1 = uw[i + 1], s1 = sw[i + 1] ^ (pw[i + 1] & mask);
                    uw[i] = (u0 >> 1) | (u1 << 63);
                    sw[i] = (s0 >> 1) | (s1 << 63);
                    u0 = u1;
                    s0 = s1;
                }
                uw[i] = u0 >> 1;
                sw[i] = s0 >> 1;
                ubits--;
            }
            if (ubits <= BN_BITS2) {
                if (u->words[0] == 0) /* a and p share a factor: no inverse */
                    goto end;
                if (u->words[0] == 1)
                    break;
            }
            // Swapping pointers keeps u the longer one, so the XOR below cannot lengthen it. s and
            // t swap too, to stay paired with u and v.
            if (ubits < vbits) {
                BIGNUM *x = u;
                u = v;
                v = x;
                x = s;
                s = t;
                t = x;
                int xb = ubits;
                ubits = vbits;
                vbits = xb;
            }
            // u and v are both odd at this point, so their sum is even and the next round divides
            // by x at least once.
            for (int i = 0; i < n; i++) {
                u->words[i] ^= v->words[i];
                s->words[i] ^= t->words[i];
            }
            // With equal lengths the top bits cancel and the length must be found again. Otherwise
            // the top bit of u survives and ubits stays right.
            if (ubits == vbits) {
                int utop = (ubits - 1) / BN_BITS2;
                while (utop > 0 && u->words[utop] == 0)
                    utop--;
                ubits = utop * BN_BITS2 + bn_word_bit_length(u->words[utop]);
            }
        }
        bn_trim_top(s);
        ret = BN_assign(r, s) != nullptr;
    }
end:
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_GF2m_mod_inverse(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx)
{
    // The moduli 0 and 1 define no field.
    if (BN_bit_length(p) <= 1)
        return 0;
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *b = BN_CTX_get(ctx);
    if (b == nullptr)
        goto end;
    /* blind a by a random non-zero b so the variable-time inverse never
     * sees it: a^-1 = (a b)^-1 b */
    for (int draws = 0; BN_test_zero(b); draws++) {
        if (draws == kInverseDraws) {
            ERR_raise(ERR_LIB_BN, BN_R_TOO_MANY_ITERATIONS);
            goto end;
        }
        if (!BN_rand_private_bits(b, BN_bit_length(p) - 1, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY,
                                  0, ctx))
            goto end;
    }
    // b has at most m bits and is already reduced. If a is zero modulo p the product is zero and
    // the Euclid step fails.
    ret = BN_GF2m_mod_mul(r, a, b, p, ctx) && BN_GF2m_mod_inverse_euclid(r, r, p, ctx)
          && BN_GF2m_mod_mul(r, r, b, p, ctx);
end:
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_GF2m_mod_divide(BIGNUM *r, const BIGNUM *y, const BIGNUM *x, const BIGNUM *p, BN_CTX *ctx)
{
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *xinv = BN_CTX_get(ctx);
    // The inverse goes to a temporary, so r may be the same object as y.
    if (xinv != nullptr && BN_GF2m_mod_inverse(xinv, x, p, ctx))
        ret = BN_GF2m_mod_mul(r, y, xinv, p, ctx);
    BN_CTX_close_frame(ctx);
    return ret;
}

} // extern "C"
