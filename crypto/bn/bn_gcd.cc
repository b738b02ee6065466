// Modular inverse (binary method, Euclid with small-quotient shortcuts, and
// a division-only form for secret operands), constant-time greatest common
// divisor, coprimality test and the Kronecker symbol.
#include "crypto/bn.h"
#include "internal/bn_ct.h"
#include <tessarn/err.h>

using namespace tsrn_bnct;

namespace {

// Prepares the result number: the caller's, or a new one (owned = true).
BIGNUM *result_number(BIGNUM *in, bool *owned)
{
    *owned = in == nullptr;
    return in != nullptr ? in : BN_create();
}

// Halves x modulo the odd n once for every trailing zero bit of v, and
// shifts those bits out of v.
int strip_twos(BIGNUM *v, BIGNUM *x, const BIGNUM *n)
{
    int shift = 0;
    while (!BN_test_bit(v, shift)) {
        shift++;
        // n is odd, so adding it to an odd x makes an even number of the same residue, and the
        // halving is exact. With n = 7 and x = 3, (3 + 7) / 2 = 5, and 2 * 5 is 3 modulo 7.
        if (BN_test_odd(x) && !BN_magnitude_add(x, x, n))
            return 0;
        if (!BN_shift_right_one(x, x))
            return 0;
    }
    return shift == 0 || BN_rshift(v, v, shift);
}

// Final step shared by every method: A holds gcd(a, n), Y the candidate.
BIGNUM *finish_inverse(BIGNUM *R, const BIGNUM *A, BIGNUM *Y, const BIGNUM *n, BN_CTX *ctx,
                       int *no_inverse)
{
    // An inverse exists only when the gcd is 1. The flag lets callers tell this outcome from a
    // failed operation, which also returns null but leaves the flag at 0.
    if (!BN_test_one(A)) {
        *no_inverse = 1;
        return nullptr;
    }
    // Y may be negative or too large here, so the full reduction is skipped only when Y already
    // lies in [0, |n|).
    if (!Y->negative && BN_compare_magnitude(Y, n) < 0) {
        if (BN_assign(R, Y) == nullptr)
            return nullptr;
    } else if (!BN_nnmod(R, Y, n, ctx)) {
        return nullptr;
    }
    return R;
}

// The Euclidean loop from (A, B, X, Y) with sign -1, either with quotient
// shortcuts or with full divisions of a constant-time view of A.
bool euclid(BIGNUM *&A, BIGNUM *&B, BIGNUM *&X, BIGNUM *&Y, BIGNUM *D, BIGNUM *&M, BIGNUM *&T,
            const BIGNUM *n, BN_CTX *ctx, bool divisions_only)
{
    // Holds before each round: -sign*X*a = B and sign*Y*a = A (mod |n|), with 0 <= B < A. Keeping
    // the sign apart leaves X and Y non-negative, so the update of T is a plain addition.
    int sign = -1;
    while (!BN_test_zero(B)) {
        if (divisions_only) {
            BIGNUM view;
            BN_init_empty(&view);
            // The flag goes on the alias, so A itself is not marked and later rounds can reuse it
            // as ordinary scratch.
            BN_alias_with_flags(&view, A, BN_FLAG_CONSTTIME);
            if (!BN_div(D, M, &view, B, ctx))
                return false;
            if (!BN_multiply(T, D, X, ctx))
                return false;
        } else {
            int abits = BN_bit_length(A), bbits = BN_bit_length(B);
            // A > B with equal bit lengths means A < 2B, so the quotient is 1 and a subtraction
            // gives the remainder.
            if (abits == bbits) {
                if (!BN_assign_word(D, 1) || !BN_signed_sub(M, A, B))
                    return false;
            } else if (abits == bbits + 1) {
                /* quotient 1, 2 or 3; D holds 3B while testing */
                if (!BN_shift_left_one(T, B))
                    return false;
                if (BN_compare_magnitude(A, T) < 0) {
                    if (!BN_assign_word(D, 1) || !BN_signed_sub(M, A, B))
                        return false;
                } else {
                    // M = A - 2B is already the remainder for quotient 2; quotient 3 takes off one
                    // more B below. For A = 7, B = 3: T = 6, M = 1, D = 9, and 7 < 9 selects 2.
                    if (!BN_signed_sub(M, A, T) || !BN_signed_add(D, T, B))
                        return false;
                    if (BN_compare_magnitude(A, D) < 0) {
                        if (!BN_assign_word(D, 2))
                            return false;
                    } else {
                        if (!BN_assign_word(D, 3) || !BN_signed_sub(M, M, B))
                            return false;
                    }
                }
            } else if (!BN_div(D, M, A, B, ctx)) {
                return false;
            }
            /* T = D * X */
            if (BN_test_one(D)) {
                if (BN_assign(T, X) == nullptr)
                    return false;
            } else if (BN_equals_word(D, 2)) {
                if (!BN_shift_left_one(T, X))
                    return false;
            } else if (BN_equals_word(D, 4)) {
                if (!BN_lshift(T, X, 2))
                    return false;
            } else if (D->top == 1) {
                if (BN_assign(T, X) == nullptr || !BN_scale_by_word(T, D->words[0]))
                    return false;
            } else if (!BN_multiply(T, D, X, ctx)) {
                return false;
            }
        }
        if (!BN_signed_add(T, T, Y))
            return false;
        sign = -sign;
        // The parameters are references, so this rotation also changes which numbers the caller's
        // A, B, X, Y, M and T name; on return its A is the gcd and its Y the matching coefficient.
        BIGNUM *t = A; /* A <- B <- M, Y <- X <- T; the old A and Y are reused */
        A = B;
        B = M;
        M = t;
        t = Y;
        Y = X;
        X = T;
        T = t;
    }
    // With sign -1, -Y*a = A, so n - Y is the coefficient wanted. For a = 3, n = 7 the loop ends
    // with A = 1, Y = 2, giving 5, and 3 * 5 = 15 is 1 modulo 7.
    if (sign < 0 && !BN_signed_sub(Y, n, Y))
        return false;
    return true;
}

// Auto takes the binary method for odd n of up to 2048 bits and Euclid with shortcuts otherwise;
// DivisionsOnly keeps to full divisions.
enum class Method { Auto, DivisionsOnly };

// Expects |n| > 1, which both callers check first. The result is written only in finish_inverse,
// after the work on copies, so `in` may be the same number as a.
BIGNUM *mod_inverse(BIGNUM *in, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx, int *no_inverse,
                    Method method)
{
    bool owned = false;
    BIGNUM *ret = nullptr, *R = nullptr;

    BN_CTX_start(ctx);
    BIGNUM *A = BN_CTX_get(ctx), *B = BN_CTX_get(ctx), *X = BN_CTX_get(ctx);
    BIGNUM *D = BN_CTX_get(ctx), *M = BN_CTX_get(ctx), *Y = BN_CTX_get(ctx);
    BIGNUM *T = BN_CTX_get(ctx);
    // Once BN_CTX_get fails, later calls fail too, so testing the last number covers them all.
    if (T == nullptr)
        goto err;
    R = result_number(in, &owned);
    if (R == nullptr)
        goto err;

    if (!BN_assign_word(X, 1))
        goto err;
    BN_set_zero(Y);
    if (BN_assign(B, a) == nullptr || BN_assign(A, n) == nullptr)
        goto err;
    A->negative = 0;
    // The loops below need 0 <= B < A, so a negative or oversized a is reduced first.
    if (B->negative || BN_compare_magnitude(B, A) >= 0) {
        if (method == Method::DivisionsOnly) {
            BIGNUM view;
            BN_init_empty(&view);
            BN_alias_with_flags(&view, B, BN_FLAG_CONSTTIME);
            if (!BN_nnmod(M, &view, A, ctx))
                goto err;
            // The remainder went to M because the view shares B's words; swapping the pointers
            // puts it in place without a copy.
            BIGNUM *t = B;
            B = M;
            M = t;
        } else if (!BN_nnmod(B, B, A, ctx)) {
            goto err;
        }
    }

    if (method == Method::DivisionsOnly) {
        if (BN_test_zero(B)) {
            *no_inverse = 1; /* gcd(a, n) = n > 1 */
            goto err;
        }
        if (!euclid(A, B, X, Y, D, M, T, n, ctx, true))
            goto err;
    } else if (BN_test_odd(n) && BN_bit_length(n) <= 2048) {
        /* binary method: X*a = B and -Y*a = A (mod n) */
        while (!BN_test_zero(B)) {
            // Both numbers are odd after this, so the subtraction below gives an even one and the
            // next round can strip again.
            if (!strip_twos(B, X, n) || !strip_twos(A, Y, n))
                goto err;
            // Subtracting the smaller from the larger keeps A above zero; equal values make B zero
            // and end the loop with the gcd in A. The coefficients are added because X and Y carry
            // opposite signs.
            if (BN_compare_magnitude(B, A) >= 0) {
                if (!BN_magnitude_add(X, X, Y) || !BN_usub(B, B, A))
                    goto err;
            } else {
                if (!BN_magnitude_add(Y, Y, X) || !BN_usub(A, A, B))
                    goto err;
            }
        }
        // The loop ends with -Y*a = A, so the candidate is n - Y.
        if (!BN_signed_sub(Y, n, Y))
            goto err;
    } else {
        if (!euclid(A, B, X, Y, D, M, T, n, ctx, false))
            goto err;
    }
    ret = finish_inverse(R, A, Y, n, ctx, no_inverse);
err:
    // Only a number created here is released on failure; the caller's own stays with the caller.
    if (ret == nullptr && owned)
        BN_release(R);
    BN_CTX_close_frame(ctx);
    return ret;
}

}  // namespace

extern "C" {

BIGNUM *bn_mod_inverse_core(BIGNUM *in, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx,
                            int *no_inverse)
{
    // No inverse is reported for a modulus of 0, 1 or -1, before any scratch number is taken.
    if (BN_test_zero(n) || BN_magnitude_equals_word(n, 1)) {
        *no_inverse = 1;
        return nullptr;
    }
    *no_inverse = 0;
    // One flagged operand, value or modulus, is enough to select the division-only form.
    if (BN_query_flags(a, BN_FLAG_CONSTTIME) || BN_query_flags(n, BN_FLAG_CONSTTIME))
        return bn_mod_inverse_divisions(in, a, n, ctx, no_inverse);
    return mod_inverse(in, a, n, ctx, no_inverse, Method::Auto);
}

BIGNUM *bn_mod_inverse_divisions(BIGNUM *in, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx,
                                 int *no_inverse)
{
    *no_inverse = 0;
    if (BN_test_zero(n) || BN_magnitude_equals_word(n, 1)) {
        *no_inverse = 1;
        return nullptr;
    }
    return mod_inverse(in, a, n, ctx, no_inverse, Method::DivisionsOnly);
}

BIGNUM *BN_mod_inverse(BIGNUM *in, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx)
{
    // Stays null when the caller supplies a context, so only a context created here is released at
    // the end.
    BN_CTX *own = nullptr;
    if (ctx == nullptr) {
        ctx = own = BN_CTX_create_in_libctx(nullptr);
        if (ctx == nullptr) {
            ERR_raise(ERR_LIB_BN, ERR_R_BN_LIB);
            return nullptr;
        }
    }
    int no_inverse = 0;
    BIGNUM *rv = bn_mod_inverse_core(in, a, n, ctx, &no_inverse);
    if (no_inverse)
        ERR_raise(ERR_LIB_BN, BN_R_NO_INVERSE);
    BN_CTX_release(own);
    return rv;
}

int BN_greatest_common_divisor(BIGNUM *r, const BIGNUM *in_a, const BIGNUM *in_b, BN_CTX *ctx)
{
    // gcd(a, 0) is |a|, and two zeros give 0. Handling zeros here also guarantees the bit count
    // below two nonzero numbers.
    if (BN_test_zero(in_b)) {
        if (BN_assign(r, in_a) == nullptr)
            return 0;
        r->negative = 0;
        return 1;
    }
    if (BN_test_zero(in_a)) {
        if (BN_assign(r, in_b) == nullptr)
            return 0;
        r->negative = 0;
        return 1;
    }

    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *temp = BN_CTX_get(ctx), *g = BN_CTX_get(ctx);
    // The later locals sit in an inner block because C++ does not let a goto jump over
    // initialisations into their scope.
    if (g == nullptr)
        goto err;
    /* g first: r may be the same number as b */
    if (!BN_shift_left_one(g, in_b) || !BN_shift_left_one(r, in_a))
        goto err;

    {
        /* common power of two (at least 1), counted without branches */
        int limit = r->allocated < g->allocated ? r->allocated : g->allocated;
        BN_ULONG searching = 1;
        int shifts = 0;
        for (int i = 0; i < limit; i++) {
            // The loop covers allocated words, yet stale ones above top cannot affect the count:
            // the shorter number is nonzero, so a set bit turns up within its used words first.
            BN_ULONG w = r->words[i] | g->words[i];
            for (int j = 0; j < BN_BITS2; j++) {
                // Stays 1 until the first set bit, then 0 for good. Inputs 12 and 18 are doubled
                // to 24 and 36, which share two zero bits, so shifts = 2 and 6 and 9 remain.
                searching &= ~(w >> j) & 1;
                shifts += (int)searching;
            }
        }
        if (!BN_rshift(r, r, shifts) || !BN_rshift(g, g, shifts))
            goto err;

        // The extra word leaves room for the carry of g + r, and the swaps work on this fixed
        // width.
        int top = 1 + (r->top > g->top ? r->top : g->top);
        if (bn_ensure_words(r, top) == nullptr || bn_ensure_words(g, top) == nullptr ||
            bn_ensure_words(temp, top) == nullptr)
            goto err;
        /* unused words must not turn into value words through the swaps */
        bn_clear_words_above_top(r);
        bn_clear_words_above_top(g);

        // At least one number is odd after the shift; this puts an odd one in r, which the rounds
        // below rely on.
        BN_cond_swap_consttime((~r->words[0]) & 1, r, g, top);

        int rbits = BN_bit_length(r), gbits = BN_bit_length(g);
        // The round count depends on the bit lengths alone; once g is zero, further rounds leave r
        // as it is.
        int rounds = 3 * (rbits > gbits ? rbits : gbits) + 4;
        int delta = 1;
        for (int i = 0; i < rounds; i++) {
            // 1 if g is nonzero, else 0. It masks out words[0], which need not be zero when top is
            // 0.
            BN_ULONG gnz = (BN_ULONG)(~((unsigned)(g->top - 1) >> 31) & 1u);
            BN_ULONG cond = ((unsigned)(-delta) >> 31) & g->words[0] & 1 & gnz;
            cond = barrier(cond);
            // When delta > 0 and g is odd, r is negated and swapped with g, so the sum below is
            // old g minus old r. From r = 9, g = 6, delta = 1, the rounds give (9, 3), (3, -3),
            // (3, 0).
            r->negative ^= (int)cond;
            BN_cond_swap_consttime(cond, r, g, top);
            if (!BN_signed_add(temp, g, r))
                goto err;
            // Takes the sum only if g is odd. Odd plus odd is even, so the halving loses no bit.
            BN_cond_swap_consttime(g->words[0] & 1 & gnz, g, temp, top);
            if (!BN_shift_right_one(g, g))
                goto err;
            // cm is all ones or zero, which picks -delta after a swap and delta otherwise without
            // a branch.
            int cm = -(int)cond;
            delta = ((cm & -delta) | (~cm & delta)) + 1;
        }
        r->negative = 0;
        // Puts back the common power of two, then undoes the initial doubling: 3 becomes 12, then
        // 6 = gcd(12, 18).
        if (!BN_lshift(r, r, shifts) || !BN_shift_right_one(r, r))
            goto err;
    }
    ret = 1;
err:
    BN_CTX_close_frame(ctx);
    return ret;
}

// Coprime means that a has an inverse modulo b. Any failure of the inversion also gives 0, and the
// mark drops the errors it raised.
int BN_test_coprime(BIGNUM *a, const BIGNUM *b, BN_CTX *ctx)
{
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *tmp = BN_CTX_get(ctx);
    if (tmp != nullptr) {
        ERR_set_mark();
        // Forces the division-only inversion. The flag remains set on the caller's a afterwards.
        BN_add_flags(a, BN_FLAG_CONSTTIME);
        ret = BN_mod_inverse(tmp, a, b, ctx) != nullptr;
        ERR_pop_to_mark();
    }
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_kronecker_symbol(const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx)
{
    /* (2/x) by x mod 8 */
    static const int tab[8] = {0, 1, 0, -1, 0, -1, 0, 1};
    // -2 reports a failure; valid results are -1, 0 and 1.
    int ret = -2, k;

    BN_CTX_start(ctx);
    BIGNUM *A = BN_CTX_get(ctx), *B = BN_CTX_get(ctx);
    if (B == nullptr || BN_assign(A, a) == nullptr || BN_assign(B, b) == nullptr)
        goto end;

    if (BN_test_zero(B)) {
        // With b = 0 the symbol is 1 for a = 1 or -1, and 0 otherwise.
        ret = BN_magnitude_equals_word(A, 1);
        goto end;
    }
    if (!BN_test_odd(A) && !BN_test_odd(B)) {
        ret = 0;
        goto end;
    }
    {
        int i = 0;
        while (!BN_test_bit(B, i))
            i++;
        if (!BN_rshift(B, B, i))
            goto end;
        // Only an odd power of two in B contributes a factor. The magnitude of A suffices because
        // tab gives x and 8 - x the same value.
        k = (i & 1) ? tab[A->top > 0 ? (A->words[0] & 7) : 0] : 1;
        if (B->negative) {
            B->negative = 0;
            if (A->negative)
                k = -k;
        }
    }
    for (;;) {
        // B now holds the gcd of the odd part of b with a, so anything but 1 makes the symbol 0.
        if (BN_test_zero(A)) {
            ret = BN_test_one(B) ? k : 0;
            goto end;
        }
        int i = 0;
        while (!BN_test_bit(A, i))
            i++;
        if (!BN_rshift(A, A, i))
            goto end;
        if (i & 1)
            k *= tab[B->words[0] & 7];
        // Reciprocity flips the sign when A and B are both 3 modulo 4, that is, when bit 1 is set
        // in both odd numbers. For a negative odd A the complement has the same bit 1 as the two's
        // complement value.
        BN_ULONG alow = A->negative ? ~A->words[0] : A->words[0];
        if (alow & B->words[0] & 2)
            k = -k;
        // For (5/7): 7 mod 5 = 2 leads to (2/5), where tab[5] makes k = -1; the next round reaches
        // A = 0, B = 1 and returns -1.
        if (!BN_nnmod(B, B, A, ctx))
            goto end;
        A->negative = 0;
        BIGNUM *t = A;
        A = B;
        B = t;
    }
end:
    BN_CTX_close_frame(ctx);
    return ret;
}

}  // extern "C"
