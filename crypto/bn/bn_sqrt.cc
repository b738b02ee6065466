// Square roots modulo an odd prime: one exponentiation for p = 3 (mod 4),
// Atkin's formula for p = 5 (mod 8), Tonelli-Shanks otherwise, and a final
// check that the root squares back to the input.
#include "crypto/bn.h"
#include <tessarn/err.h>

namespace {

// Finds x with x^2 = a modulo p by reducing a, counting the factors of two in p - 1 and choosing a
// formula by that count e. The general case needs a non-residue, for which find_non_residue tests
// small numbers and then random ones, and tonelli_shanks uses it to correct a first guess.
// BN_mod_sqrt squares a nonzero candidate from these formulas again before returning it, because
// the formulas also yield a value for inputs that have no root.
constexpr int kSmallCandidates = 22; /* 2 .. 21 are tried as they are */
constexpr int kCandidateLimit = 82;

// y = a quadratic non-residue modulo p (positive, odd), or 0 with an error.
int find_non_residue(BIGNUM *y, const BIGNUM *p, BN_CTX *ctx)
{
    for (int i = 2; i < kCandidateLimit; i++) {
        if (i < kSmallCandidates) {
            if (!BN_assign_word(y, (BN_ULONG)i))
                return 0;
        } else {
            // The random value has as many bits as p, so subtracting p leaves a magnitude below p;
            // the result may be negative.
            if (!BN_rand_private_bits(y, BN_bit_length(p), BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY, 0,
                                      ctx)
                || !BN_signed_sub(y, y, p))
                return 0;
            if (BN_test_zero(y) && !BN_assign_word(y, (BN_ULONG)i))
                return 0;
        }
        int k = BN_kronecker_symbol(y, p, ctx);
        if (k < -1)
            return 0;
        // A symbol of 0 means that y and p share a factor.
        if (k == 0) {
            ERR_raise(ERR_LIB_BN, BN_R_P_IS_NOT_PRIME);
            return 0;
        }
        if (k == -1)
            return 1;
    }
    ERR_raise(ERR_LIB_BN, BN_R_TOO_MANY_ITERATIONS);
    return 0;
}

// Tonelli-Shanks for p - 1 = 2^e * q, e >= 3. Sets *zero when the root is 0.
int tonelli_shanks(BIGNUM *x, const BIGNUM *A, const BIGNUM *p, int e, BN_CTX *ctx, bool *zero)
{
    int ok = 0;
    BN_CTX_start(ctx);
    BIGNUM *y = BN_CTX_get(ctx), *q = BN_CTX_get(ctx), *t = BN_CTX_get(ctx);
    BIGNUM *b = BN_CTX_get(ctx);
    if (b == nullptr || !find_non_residue(y, p, ctx))
        goto end;
    // As p = 2^e * q + 1, the shift yields q exactly. The non-residue may be negative, so it is
    // reduced before being raised to q, which for prime p gives an element of order 2^e.
    if (!BN_rshift(q, p, e) || !BN_nnmod(y, y, p, ctx) || !BN_mod_exp_any(y, y, q, p, ctx))
        goto end;
    if (BN_test_one(y)) {
        ERR_raise(ERR_LIB_BN, BN_R_P_IS_NOT_PRIME);
        goto end;
    }
    /* x = A^((q+1)/2) and b = A^q, by way of A^((q-1)/2) */
    if (!BN_rshift(t, q, 1))
        goto end;
    // Here q = 1, as for p = 17, and A^0 would hide a zero input, so A itself is tested.
    if (BN_test_zero(t)) {
        if (!BN_nnmod(t, A, p, ctx))
            goto end;
        if (BN_test_zero(t)) {
            *zero = true;
            ok = 1;
            goto end;
        }
        if (!BN_assign_word(x, 1))
            goto end;
    } else {
        if (!BN_mod_exp_any(x, A, t, p, ctx))
            goto end;
        if (BN_test_zero(x)) {
            *zero = true;
            ok = 1;
            goto end;
        }
    }
    // From here on x^2 = A * b modulo p, so x is a root once b is 1.
    if (!BN_mod_square(b, x, p, ctx) || !BN_mod_multiply(b, b, A, p, ctx)
        || !BN_mod_multiply(x, x, A, p, ctx))
        goto end;
    while (!BN_test_one(b)) {
        /* the least i with b^(2^i) = 1; the order of b shrinks every round */
        int i = 1;
        if (!BN_mod_square(t, b, p, ctx))
            goto end;
        while (!BN_test_one(t)) {
            if (++i == e) {
                ERR_raise(ERR_LIB_BN, BN_R_NOT_A_SQUARE);
                goto end;
            }
            if (!BN_mod_square(t, t, p, ctx))
                goto end;
        }
        if (BN_assign(t, y) == nullptr)
            goto end;
        // Squaring y e - i - 1 times gives the t whose square cancels the highest part of the
        // order of b. For p = 17 and A = 2: y = 3, x = 2, b = 2 and i = 3, so t stays 3, x becomes
        // 6 and b becomes 18 = 1; indeed 36 = 2 modulo 17.
        for (int j = e - i - 1; j > 0; j--)
            if (!BN_mod_square(t, t, p, ctx))
                goto end;
        if (!BN_mod_square(y, t, p, ctx) || !BN_mod_multiply(x, x, t, p, ctx)
            || !BN_mod_multiply(b, b, y, p, ctx))
            goto end;
        e = i;
    }
    ok = 1;
end:
    BN_CTX_close_frame(ctx);
    return ok;
}

} // namespace

extern "C" {

// Returns in, or a new number owned by the caller when in is null; on failure the result is null
// and only a number created here is released.
BIGNUM *BN_mod_sqrt(BIGNUM *in, const BIGNUM *a, const BIGNUM *p_in, BN_CTX *ctx)
{
    BIGNUM *ret = in;
    bool owned = false;
    auto result = [&]() -> BIGNUM * {
        if (ret == nullptr) {
            ret = BN_create();
            owned = ret != nullptr;
        }
        return ret;
    };
    // The only even modulus accepted is 2, where the root is the low bit of a.
    if (!BN_test_odd(p_in) || BN_magnitude_equals_word(p_in, 1)) {
        if (BN_magnitude_equals_word(p_in, 2)) {
            if (result() == nullptr || !BN_assign_word(ret, (BN_ULONG)BN_test_bit(a, 0)))
                goto fail;
            return ret;
        }
        ERR_raise(ERR_LIB_BN, BN_R_P_IS_NOT_PRIME);
        return nullptr;
    }
    if (BN_test_zero(a) || BN_test_one(a)) {
        if (result() == nullptr || BN_assign(ret, a) == nullptr)
            goto fail;
        return ret;
    }
    {
        int ok = 0;
        BN_CTX_start(ctx);
        // Working on copies of p and a lets the result share storage with either input.
        BIGNUM *p = BN_CTX_get(ctx), *A = BN_CTX_get(ctx), *q = BN_CTX_get(ctx);
        BIGNUM *t = BN_CTX_get(ctx), *b = BN_CTX_get(ctx), *y = BN_CTX_get(ctx);
        bool zero = false;
        int e = 1;
        if (y == nullptr || result() == nullptr || BN_assign(p, p_in) == nullptr)
            goto end;
        BN_set_sign(p, 0);
        if (!BN_nnmod(A, a, p, ctx))
            goto end;
        // Counts the zero bits above bit 0, which are the factors of two in p - 1: 17 is 10001 in
        // binary, so e = 4.
        while (!BN_test_bit(p, e))
            e++;
        // For p = 7 the exponent is (7 >> 2) + 1 = 2. In the e = 2 case, p = 13 and A = 3 give b =
        // 6, i = 8 and the root 3 * 6 * 7 = 9, and 81 = 3 modulo 13.
        if (e == 1) {
            /* p = 3 (mod 4): A^((p+1)/4) */
            if (!BN_rshift(q, p, 2) || !BN_increase_by_word(q, 1)
                || !BN_mod_exp_any(ret, A, q, p, ctx))
                goto end;
        } else if (e == 2) {
            /* p = 5 (mod 8): b = (2A)^((p-5)/8), i = 2A b^2, root A b (i - 1) */
            if (!BN_mod_double_prereduced(t, A, p) || !BN_rshift(q, p, 3)
                || !BN_mod_exp_any(b, t, q, p, ctx) || !BN_mod_square(y, b, p, ctx)
                || !BN_mod_multiply(t, t, y, p, ctx) || !BN_decrease_by_word(t, 1)
                || !BN_mod_multiply(ret, A, b, p, ctx) || !BN_mod_multiply(ret, ret, t, p, ctx))
                goto end;
        } else {
            if (!tonelli_shanks(ret, A, p, e, ctx, &zero))
                goto end;
            if (zero) {
                BN_set_zero(ret);
                ok = 1;
                goto end;
            }
        }
        // Rejects non-residues: for p = 7 and A = 3 the formula gives 2, whose square is 4.
        if (!BN_mod_square(t, ret, p, ctx))
            goto end;
        if (BN_compare(t, A) != 0) {
            ERR_raise(ERR_LIB_BN, BN_R_NOT_A_SQUARE);
            goto end;
        }
        ok = 1;
    end:
        BN_CTX_close_frame(ctx);
        if (ok)
            return ret;
    }
fail:
    if (owned)
        BN_release_wiped(ret);
    return nullptr;
}

} // extern "C"
