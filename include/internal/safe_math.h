/*
 * Overflow-checked integer arithmetic.
 *
 * For every integer type T with suffix N the header defines
 *
 *   T safe_add_N(T a, T b, int *err)         a + b
 *   T safe_sub_N(T a, T b, int *err)         a - b
 *   T safe_mul_N(T a, T b, int *err)         a * b
 *   T safe_div_N(T a, T b, int *err)         a / b (truncated)
 *   T safe_mod_N(T a, T b, int *err)         a % b
 *   T safe_div_round_up_N(T a, T b, int *err) a / b, plus 1 when a % b != 0
 *   T safe_neg_N(T a, int *err)              -a
 *   T safe_abs_N(T a, int *err)              |a|
 *   T safe_muldiv_N(T a, T b, T c, int *err) a * b / c, exact even when a * b
 *                                            does not fit in T
 *
 * A failing operation ORs 1 into *err (other bits are kept) and returns a
 * saturated value: the type's maximum or minimum in the direction of the
 * true result, 0 for an unsigned result below zero and for a remainder that
 * cannot be formed. A succeeding operation returns the exact result and
 * leaves *err alone, so one error word can collect a whole computation.
 *
 * Failures: overflow of the result type; a zero divisor; MIN / -1 and
 * MIN % -1; -MIN and |MIN|; the negation of any non-zero unsigned value.
 * safe_muldiv_N with c == 0 returns 0 when a or b is 0 and the maximum
 * otherwise.
 *
 * safe_div_round_up_N adds 1 to the truncated quotient whenever the
 * remainder is non-zero. That is the ceiling only when the quotient is not
 * negative: for operands of different signs it is one above it (-3 / 2
 * gives 0, -1 / 3 gives 1). It is meant for sizes, which are never
 * negative.
 *
 * Suffixes: schar, uchar, short, ushort, int, uint, long, ulong, int64_t,
 * uint64_t, size_t.
 *
 * Two implementations behave identically: one on the compiler's overflow
 * built-ins, and a portable one (comparisons against the limits, long
 * multiplication and shift-and-subtract division). Define
 * TSRN_SAFE_MATH_PORTABLE before including this header to force the
 * portable one. Further types can be added with TSRN_SAFE_MATH_SIGNED and
 * TSRN_SAFE_MATH_UNSIGNED.
 */
#ifndef TESSARN_INTERNAL_SAFE_MATH_H
#define TESSARN_INTERNAL_SAFE_MATH_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#if !defined(TSRN_SAFE_MATH_PORTABLE) && defined(__GNUC__)
/* Only addition, subtraction and multiplication have two versions, chosen by this switch.
   Division, remainder, rounding, negation, absolute value and muldiv are written once below and
   call whichever add and mul were generated, so a change to one version of those three must keep
   the same results and the same *err behaviour in the other. */
#define TSRN_SAFE_MATH_BUILTINS 1
#endif

/* Limits of a type, computed from the type itself. */
#define TSRN_SAFE_MATH_MAXU(type) ((type)~(type)0)
/* Builds the signed maximum without shifting a 1 into the sign bit, which would overflow a signed
   type. With 8 bits: 1 << 6 is 64, minus 1 is 63, doubled is 126, plus 1 is 127. Each step stays
   inside the type. It works for signed types only; for an unsigned type it would give half the
   range, so TSRN_SAFE_MATH_MAXU exists beside it. */
#define TSRN_SAFE_MATH_MAXS(type) \
    ((type)((((((type)1 << (sizeof(type) * CHAR_BIT - 2)) - 1) << 1) + 1)))
/* Written as -MAX - 1 because the magnitude of the minimum has no positive counterpart in the
   type: with 8 bits, -127 - 1 reaches -128, while +128 cannot be held. This assumes two's
   complement, as do the signed multiplication and muldiv below, which take the negative limit to
   be MAX + 1 in magnitude. */
#define TSRN_SAFE_MATH_MINS(type) ((type)(-TSRN_SAFE_MATH_MAXS(type) - 1))

#ifdef TSRN_SAFE_MATH_BUILTINS
/* The built-in returns true on overflow, so the callers negate it to take the success path first.
   It evaluates the sum as if in unlimited precision and then tests it against the type r points
   to. That matters for types narrower than int: for unsigned char, 200 + 100 is 300, which fits
   the promoted int but is still reported because r is one byte wide. */
#define TSRN_SAFE_MATH_ADD_OVF(a, b, r) __builtin_add_overflow(a, b, r)
/* The type behind r decides what counts as overflow here too. For an unsigned r, 3 - 5 is reported
   since -2 cannot be stored, while the same operands with a signed r succeed. On a report, r holds
   the wrapped value, which the callers discard in favour of a saturated one. */
#define TSRN_SAFE_MATH_SUB_OVF(a, b, r) __builtin_sub_overflow(a, b, r)
/* Besides backing the plain multiplication, this decides, through safe_mul_N, whether
   safe_muldiv_N may take its short path or has to form the double-width product. */
#define TSRN_SAFE_MATH_MUL_OVF(a, b, r) __builtin_mul_overflow(a, b, r)
#endif

/* ---- Unsigned types ---- */

#ifdef TSRN_SAFE_MATH_BUILTINS
#define TSRN_SAFE_MATH_ADDU(name, type)                                          \
    static inline type safe_add_##name(type a, type b, int *err)                \
    {                                                                            \
        type r;                                                                  \
        if (!TSRN_SAFE_MATH_ADD_OVF(a, b, &r))                                   \
            return r;                                                            \
        *err |= 1;                                                               \
        return TSRN_SAFE_MATH_MAXU(type);                                        \
    }
/* An unsigned difference can leave the range only downwards, so the saturated value is 0 and no
   direction has to be worked out. 5 - 7 and 5 - 5 both return 0, and only the error bit tells them
   apart, so a caller that cares must look at *err and not at the result. */
#define TSRN_SAFE_MATH_SUBU(name, type)                                          \
    static inline type safe_sub_##name(type a, type b, int *err)                \
    {                                                                            \
        type r;                                                                  \
        if (!TSRN_SAFE_MATH_SUB_OVF(a, b, &r))                                   \
            return r;                                                            \
        *err |= 1;                                                               \
        return 0;                                                                \
    }
/* For unsigned char, 16 * 16 is 256 and gives 255 with the error bit set, while 15 * 17 is exactly
   255 and leaves *err alone. The returned maximum is therefore not in itself a sign of failure. */
#define TSRN_SAFE_MATH_MULU(name, type)                                          \
    static inline type safe_mul_##name(type a, type b, int *err)                \
    {                                                                            \
        type r;                                                                  \
        if (!TSRN_SAFE_MATH_MUL_OVF(a, b, &r))                                   \
            return r;                                                            \
        *err |= 1;                                                               \
        return TSRN_SAFE_MATH_MAXU(type);                                        \
    }
#else
/* Tests the room left above a before adding, so the check itself cannot wrap. For unsigned char
   with a = 200 the room is 55: b = 55 passes and gives 255 exactly, b = 100 fails. The casts bring
   values back to the type after the promotion to int that narrow operands undergo. */
#define TSRN_SAFE_MATH_ADDU(name, type)                                          \
    static inline type safe_add_##name(type a, type b, int *err)                \
    {                                                                            \
        if (b > (type)(TSRN_SAFE_MATH_MAXU(type) - a)) {                         \
            *err |= 1;                                                           \
            return TSRN_SAFE_MATH_MAXU(type);                                    \
        }                                                                        \
        return (type)(a + b);                                                    \
    }
/* The comparison has to come before the subtraction, since an unsigned difference below zero would
   wrap to a large value. Equal operands pass the test and give an exact 0 without an error. */
#define TSRN_SAFE_MATH_SUBU(name, type)                                          \
    static inline type safe_sub_##name(type a, type b, int *err)                \
    {                                                                            \
        if (b > a) {                                                             \
            *err |= 1;                                                           \
            return 0;                                                            \
        }                                                                        \
        return (type)(a - b);                                                    \
    }
/* Divides the maximum by a to find the largest b that still fits, so no product is formed before
   it is known to be in range. For unsigned char and a = 16 the bound is 255 / 16 = 15: b = 15
   gives 240, b = 16 fails. The test a != 0 comes first because it protects the division; with a =
   0 the product is 0 for any b. */
#define TSRN_SAFE_MATH_MULU(name, type)                                          \
    static inline type safe_mul_##name(type a, type b, int *err)                \
    {                                                                            \
        if (a != 0 && b > (type)(TSRN_SAFE_MATH_MAXU(type) / a)) {               \
            *err |= 1;                                                           \
            return TSRN_SAFE_MATH_MAXU(type);                                    \
        }                                                                        \
        return (type)(a * b);                                                    \
    }
#endif

/* From here to TSRN_SAFE_MATH_MULDIVU the unsigned code is shared by both implementations. A zero
   divisor is the only way an unsigned division can fail. 0 / 0 returns 0 and 7 / 0 returns the
   maximum, but both set the error bit, so a zero numerator does not excuse the zero divisor. */
#define TSRN_SAFE_MATH_DIVU(name, type)                                          \
    static inline type safe_div_##name(type a, type b, int *err)                \
    {                                                                            \
        if (b == 0) {                                                            \
            *err |= 1;                                                           \
            return a == 0 ? (type)0 : TSRN_SAFE_MATH_MAXU(type);                 \
        }                                                                        \
        return (type)(a / b);                                                    \
    }
/* The zero test must precede the % operator, which is undefined for a zero divisor. The 0 returned
   on failure looks the same as an exact division such as 6 % 3, so again the error bit is what
   distinguishes them. */
#define TSRN_SAFE_MATH_MODU(name, type)                                          \
    static inline type safe_mod_##name(type a, type b, int *err)                \
    {                                                                            \
        if (b == 0) {                                                            \
            *err |= 1;                                                           \
            return 0;                                                            \
        }                                                                        \
        return (type)(a % b);                                                    \
    }
/* Uses quotient plus remainder test instead of the common (a + b - 1) / b, whose sum can wrap when
   a is close to the maximum. 10 / 4 gives 2 with remainder 2, hence 3; 8 / 4 gives 2 with no
   remainder and stays 2. Adding 1 cannot overflow: a non-zero remainder needs b of at least 2, so
   the quotient is then at most half the maximum. */
#define TSRN_SAFE_MATH_DIV_ROUND_UPU(name, type)                                 \
    static inline type safe_div_round_up_##name(type a, type b, int *err)       \
    {                                                                            \
        if (b == 0) {                                                            \
            *err |= 1;                                                           \
            return a == 0 ? (type)0 : TSRN_SAFE_MATH_MAXU(type);                 \
        }                                                                        \
        return (type)(a / b + (a % b != 0));                                     \
    }
/* Zero is the only unsigned value whose negation is representable, and it is also the saturated
   answer for all the others, so both paths share one return. This differs from the unary minus of
   C, which would wrap: for unsigned int, 1 gives 0 and an error here, not the maximum. */
#define TSRN_SAFE_MATH_NEGU(name, type)                                          \
    static inline type safe_neg_##name(type a, int *err)                         \
    {                                                                            \
        if (a != 0)                                                              \
            *err |= 1;                                                           \
        return 0;                                                                \
    }
/* Cannot fail, as an unsigned value is its own magnitude. The err parameter is there so that the
   function has the same signature as the signed form and the whole family can be called alike; the
   cast to void keeps the compiler from warning that it is unused. */
#define TSRN_SAFE_MATH_ABSU(name, type)                                          \
    static inline type safe_abs_##name(type a, int *err)                         \
    {                                                                            \
        (void)err;                                                               \
        return a;                                                                \
    }

/*
 * Unsigned a * b / c without losing the high half of the product: a long
 * multiplication into two words (hi:lo) from half-word pieces, then a
 * bitwise long division of hi:lo by c. Sets *ovf when c is 0 or the
 * quotient does not fit.
 */
#define TSRN_SAFE_MATH_UMULDIV_WIDE(name, type)                                  \
    static inline type safe_umuldiv_wide_##name(type a, type b, type c, int *ovf) \
    {                                                                            \
        const unsigned int bits = (unsigned int)(sizeof(type) * CHAR_BIT);       \
        const unsigned int h = bits / 2;                                         \
        const type lmask = (type)(((type)1 << h) - 1);                           \
        type a0 = (type)(a & lmask), a1 = (type)(a >> h);                        \
        type b0 = (type)(b & lmask), b1 = (type)(b >> h);                        \
        type p0 = (type)(a0 * b0), p1 = (type)(a0 * b1);                         \
        type p2 = (type)(a1 * b0), p3 = (type)(a1 * b1);                         \
        type mid = (type)((type)(p0 >> h) + (type)(p1 & lmask) + (type)(p2 & lmask)); \
        type lo = (type)((type)(p0 & lmask) | (type)(mid << h));                 \
        type hi = (type)(p3 + (type)(p1 >> h) + (type)(p2 >> h) + (type)(mid >> h)); \
        type q = 0, r;                                                           \
        unsigned int i;                                                          \
        if (c == 0 || hi >= c) {                                                 \
            *ovf = 1;                                                            \
            return TSRN_SAFE_MATH_MAXU(type);                                    \
        }                                                                        \
        r = hi;                                                                  \
        for (i = bits; i-- > 0;) {                                               \
            type top = (type)(r >> (bits - 1));                                  \
            r = (type)((type)(r << 1) | (type)((lo >> i) & 1));                  \
            q = (type)(q << 1);                                                  \
            if (top != 0 || r >= c) {                                            \
                r = (type)(r - c);                                               \
                q = (type)(q | 1);                                               \
            }                                                                    \
        }                                                                        \
        return q;                                                                \
    }

/* Tries the single-width product first and turns to the slower wide helper only when that
   overflows. The overflow goes into a local flag, because an oversized product is no error if the
   quotient fits. For unsigned char, 200 * 100 / 100: the product 20000 splits into hi = 78 and lo
   = 32, and since 78 < 100 the division yields 200. With c = 50, hi is not below c, the true
   quotient 400 does not fit, and the result is 255 with the error bit set. */
#define TSRN_SAFE_MATH_MULDIVU(name, type)                                       \
    TSRN_SAFE_MATH_UMULDIV_WIDE(name, type)                                      \
    static inline type safe_muldiv_##name(type a, type b, type c, int *err)     \
    {                                                                            \
        int ovf = 0;                                                             \
        type r;                                                                  \
        if (c == 0) {                                                            \
            *err |= 1;                                                           \
            return (a == 0 || b == 0) ? (type)0 : TSRN_SAFE_MATH_MAXU(type);     \
        }                                                                        \
        r = safe_mul_##name(a, b, &ovf);                                         \
        if (ovf == 0)                                                            \
            return (type)(r / c);                                                \
        ovf = 0;                                                                 \
        r = safe_umuldiv_wide_##name(a, b, c, &ovf);                             \
        if (ovf != 0)                                                            \
            *err |= 1;                                                           \
        return r;                                                                \
    }

/* Generates the whole unsigned family for one type. name is pasted onto the function names and
   type is used in the code, so name must be a single identifier, as uchar is for unsigned char.
   MULDIVU has to come after MULU because its body calls safe_mul_N. It also emits the wide helper
   that the signed twin needs. */
#define TSRN_SAFE_MATH_UNSIGNED(name, type)                                      \
    TSRN_SAFE_MATH_ADDU(name, type)                                              \
    TSRN_SAFE_MATH_SUBU(name, type)                                              \
    TSRN_SAFE_MATH_MULU(name, type)                                              \
    TSRN_SAFE_MATH_DIVU(name, type)                                              \
    TSRN_SAFE_MATH_MODU(name, type)                                              \
    TSRN_SAFE_MATH_DIV_ROUND_UPU(name, type)                                     \
    TSRN_SAFE_MATH_NEGU(name, type)                                              \
    TSRN_SAFE_MATH_ABSU(name, type)                                              \
    TSRN_SAFE_MATH_MULDIVU(name, type)

/* ---- Signed types (utype is the unsigned type of the same width) ---- */

#ifdef TSRN_SAFE_MATH_BUILTINS
#define TSRN_SAFE_MATH_ADDS(name, type)                                          \
    static inline type safe_add_##name(type a, type b, int *err)                \
    {                                                                            \
        type r;                                                                  \
        if (!TSRN_SAFE_MATH_ADD_OVF(a, b, &r))                                   \
            return r;                                                            \
        *err |= 1;                                                               \
        return b < 0 ? TSRN_SAFE_MATH_MINS(type) : TSRN_SAFE_MATH_MAXS(type);    \
    }
/* The sign of b alone gives the direction. Subtracting a negative value can only overflow upwards
   and subtracting a positive one only downwards; b = 0 never overflows. For signed char, 100 -
   (-100) is 200 and becomes 127, while -100 - 100 is -200 and becomes -128. Note that the choice
   is the reverse of the one in the addition. */
#define TSRN_SAFE_MATH_SUBS(name, type)                                          \
    static inline type safe_sub_##name(type a, type b, int *err)                \
    {                                                                            \
        type r;                                                                  \
        if (!TSRN_SAFE_MATH_SUB_OVF(a, b, &r))                                   \
            return r;                                                            \
        *err |= 1;                                                               \
        return b < 0 ? TSRN_SAFE_MATH_MAXS(type) : TSRN_SAFE_MATH_MINS(type);    \
    }
/* An overflowing product has two non-zero factors, so comparing their signs gives the sign of the
   true result. For signed char, -128 * -1 is 128 and saturates to 127, while 100 * -2 saturates to
   -128. utype is not used in this version; it is in the parameter list because the portable
   version needs it and TSRN_SAFE_MATH_SIGNED passes it to either. */
#define TSRN_SAFE_MATH_MULS(name, type, utype)                                   \
    static inline type safe_mul_##name(type a, type b, int *err)                \
    {                                                                            \
        type r;                                                                  \
        if (!TSRN_SAFE_MATH_MUL_OVF(a, b, &r))                                   \
            return r;                                                            \
        *err |= 1;                                                               \
        return (a < 0) != (b < 0) ? TSRN_SAFE_MATH_MINS(type) : TSRN_SAFE_MATH_MAXS(type); \
    }
#else
/* Signed overflow is undefined in C, so the range must be tested before the addition and never by
   inspecting the sum. Each limit is only moved towards zero: b > 0 is subtracted from the maximum,
   b < 0 from the minimum, so the tests cannot overflow either. For signed char, 100 + 50 compares
   100 with 127 - 50 = 77 and fails. The sign tests on b must stay in front of the comparisons for
   that reason. */
#define TSRN_SAFE_MATH_ADDS(name, type)                                          \
    static inline type safe_add_##name(type a, type b, int *err)                \
    {                                                                            \
        if (b > 0 && a > (type)(TSRN_SAFE_MATH_MAXS(type) - b)) {                \
            *err |= 1;                                                           \
            return TSRN_SAFE_MATH_MAXS(type);                                    \
        }                                                                        \
        if (b < 0 && a < (type)(TSRN_SAFE_MATH_MINS(type) - b)) {                \
            *err |= 1;                                                           \
            return TSRN_SAFE_MATH_MINS(type);                                    \
        }                                                                        \
        return (type)(a + b);                                                    \
    }
/* Mirrors the addition without ever negating b, since -b would not be representable for the
   minimum. With b negative the bound is MAX + b, with b positive it is MIN + b, and both stay in
   range. For signed char and b = -128 the bound is 127 - 128 = -1, so a = 0 is rejected (0 + 128
   does not fit) and a = -1 passes with exactly 127. */
#define TSRN_SAFE_MATH_SUBS(name, type)                                          \
    static inline type safe_sub_##name(type a, type b, int *err)                \
    {                                                                            \
        if (b < 0 && a > (type)(TSRN_SAFE_MATH_MAXS(type) + b)) {                \
            *err |= 1;                                                           \
            return TSRN_SAFE_MATH_MAXS(type);                                    \
        }                                                                        \
        if (b > 0 && a < (type)(TSRN_SAFE_MATH_MINS(type) + b)) {                \
            *err |= 1;                                                           \
            return TSRN_SAFE_MATH_MINS(type);                                    \
        }                                                                        \
        return (type)(a - b);                                                    \
    }
/* Works on unsigned magnitudes, obtained as 0 - a in utype so that even the minimum has one (128
   for signed char). The limit is one larger for a negative result: 128 against 127. Thus -64 * 2
   has magnitude 128, passes the test 2 > 128 / 64, and is returned as the minimum directly,
   because 128 could not first be converted to the signed type and then negated. 64 * 2 has the
   limit 127 and fails. A zero factor beside a negative one takes the negative path and still
   yields 0. */
#define TSRN_SAFE_MATH_MULS(name, type, utype)                                   \
    static inline type safe_mul_##name(type a, type b, int *err)                \
    {                                                                            \
        int neg = (a < 0) != (b < 0);                                            \
        utype ua = a < 0 ? (utype)((utype)0 - (utype)a) : (utype)a;              \
        utype ub = b < 0 ? (utype)((utype)0 - (utype)b) : (utype)b;              \
        utype lim = neg ? (utype)((utype)TSRN_SAFE_MATH_MAXS(type) + 1)          \
                        : (utype)TSRN_SAFE_MATH_MAXS(type);                      \
        utype m;                                                                 \
        if (ua != 0 && ub > (utype)(lim / ua)) {                                 \
            *err |= 1;                                                           \
            return neg ? TSRN_SAFE_MATH_MINS(type) : TSRN_SAFE_MATH_MAXS(type);  \
        }                                                                        \
        m = (utype)(ua * ub);                                                    \
        if (!neg)                                                                \
            return (type)m;                                                      \
        if (m == (utype)((utype)TSRN_SAFE_MATH_MAXS(type) + 1))                  \
            return TSRN_SAFE_MATH_MINS(type);                                    \
        return (type)(-(type)m);                                                 \
    }
#endif

/* Two cases are caught before the / operator, which is undefined for both: a zero divisor, and the
   minimum divided by -1, whose quotient is one above the maximum. With b = 0 the sign of a picks
   the limit, so -5 / 0 gives the minimum. The short path of the signed muldiv depends on the
   second check: for signed char, -128 * 1 / -1 has a product that fits and a quotient that does
   not. */
#define TSRN_SAFE_MATH_DIVS(name, type)                                          \
    static inline type safe_div_##name(type a, type b, int *err)                \
    {                                                                            \
        if (b == 0) {                                                            \
            *err |= 1;                                                           \
            return a < 0 ? TSRN_SAFE_MATH_MINS(type)                             \
                         : (a == 0 ? (type)0 : TSRN_SAFE_MATH_MAXS(type));       \
        }                                                                        \
        if (b == -1 && a == TSRN_SAFE_MATH_MINS(type)) {                         \
            *err |= 1;                                                           \
            return TSRN_SAFE_MATH_MAXS(type);                                    \
        }                                                                        \
        return (type)(a / b);                                                    \
    }
/* MIN % -1 is refused although its mathematical remainder is 0, because C leaves the % undefined
   when the matching quotient does not fit, and some processors trap on it. For operands that pass,
   the remainder takes the sign of a: -7 % 3 is -1 and 7 % -3 is 1. */
#define TSRN_SAFE_MATH_MODS(name, type)                                          \
    static inline type safe_mod_##name(type a, type b, int *err)                \
    {                                                                            \
        if (b == 0 || (b == -1 && a == TSRN_SAFE_MATH_MINS(type))) {             \
            *err |= 1;                                                           \
            return 0;                                                            \
        }                                                                        \
        return (type)(a % b);                                                    \
    }
/* The division reports into a fresh local flag, since *err may already carry a bit from an earlier
   step and could not show whether this one failed. Returning at once on failure also keeps a % b
   from being evaluated with operands for which it is undefined. 7 / 2 gives 3 with remainder 1,
   hence 4; -7 / -2 gives 3 with remainder -1, hence 4 as well. The added 1 never overflows, as a
   non-zero remainder means a divisor of magnitude 2 or more. */
#define TSRN_SAFE_MATH_DIV_ROUND_UPS(name, type)                                 \
    static inline type safe_div_round_up_##name(type a, type b, int *err)       \
    {                                                                            \
        int e = 0;                                                               \
        type q = safe_div_##name(a, b, &e);                                      \
        if (e != 0) {                                                            \
            *err |= 1;                                                           \
            return q;                                                            \
        }                                                                        \
        if (a % b != 0)                                                          \
            q = safe_add_##name(q, 1, err);                                      \
        return q;                                                                \
    }
/* The minimum is the one signed value without a positive counterpart: for signed char, -(-128)
   would be 128, so 127 is returned with the error bit set, while -127 gives 127 without an error.
   The check must come first, as negating the minimum of int or a wider type is undefined. */
#define TSRN_SAFE_MATH_NEGS(name, type)                                          \
    static inline type safe_neg_##name(type a, int *err)                         \
    {                                                                            \
        if (a == TSRN_SAFE_MATH_MINS(type)) {                                    \
            *err |= 1;                                                           \
            return TSRN_SAFE_MATH_MAXS(type);                                    \
        }                                                                        \
        return (type)-a;                                                         \
    }
/* Fails for the same single value as the negation, and the minimum has to be sorted out before -a
   is evaluated. Code that needs the exact magnitude of the minimum cannot get it from here, which
   is why multiplication and muldiv compute theirs in the unsigned type. */
#define TSRN_SAFE_MATH_ABSS(name, type)                                          \
    static inline type safe_abs_##name(type a, int *err)                         \
    {                                                                            \
        if (a == TSRN_SAFE_MATH_MINS(type)) {                                    \
            *err |= 1;                                                           \
            return TSRN_SAFE_MATH_MAXS(type);                                    \
        }                                                                        \
        return a < 0 ? (type)-a : a;                                             \
    }

/*
 * Signed a * b / c: the fast path when the product fits, else the unsigned
 * wide form on the magnitudes with the sign put back afterwards.
 */
#define TSRN_SAFE_MATH_MULDIVS(name, type, utype, uname)                         \
    static inline type safe_muldiv_##name(type a, type b, type c, int *err)     \
    {                                                                            \
        int ovf = 0, neg;                                                        \
        type r;                                                                  \
        utype ua, ub, uc, q;                                                     \
        if (c == 0) {                                                            \
            *err |= 1;                                                           \
            return (a == 0 || b == 0) ? (type)0 : TSRN_SAFE_MATH_MAXS(type);     \
        }                                                                        \
        r = safe_mul_##name(a, b, &ovf);                                         \
        if (ovf == 0)                                                            \
            return safe_div_##name(r, c, err);                                   \
        neg = ((a < 0) != (b < 0)) != (c < 0);                                   \
        ua = a < 0 ? (utype)((utype)0 - (utype)a) : (utype)a;                    \
        ub = b < 0 ? (utype)((utype)0 - (utype)b) : (utype)b;                    \
        uc = c < 0 ? (utype)((utype)0 - (utype)c) : (utype)c;                    \
        ovf = 0;                                                                 \
        q = safe_umuldiv_wide_##uname(ua, ub, uc, &ovf);                         \
        if (!neg) {                                                              \
            if (ovf != 0 || q > (utype)TSRN_SAFE_MATH_MAXS(type)) {              \
                *err |= 1;                                                       \
                return TSRN_SAFE_MATH_MAXS(type);                                \
            }                                                                    \
            return (type)q;                                                      \
        }                                                                        \
        if (ovf != 0 || q > (utype)((utype)TSRN_SAFE_MATH_MAXS(type) + 1)) {     \
            *err |= 1;                                                           \
            return TSRN_SAFE_MATH_MINS(type);                                    \
        }                                                                        \
        if (q == (utype)((utype)TSRN_SAFE_MATH_MAXS(type) + 1))                  \
            return TSRN_SAFE_MATH_MINS(type);                                    \
        return (type)(-(type)q);                                                 \
    }

/* The unsigned twin (uname, utype) must have been generated first. */
#define TSRN_SAFE_MATH_SIGNED(name, type, utype, uname)                          \
    TSRN_SAFE_MATH_ADDS(name, type)                                              \
    TSRN_SAFE_MATH_SUBS(name, type)                                              \
    TSRN_SAFE_MATH_MULS(name, type, utype)                                       \
    TSRN_SAFE_MATH_DIVS(name, type)                                              \
    TSRN_SAFE_MATH_MODS(name, type)                                              \
    TSRN_SAFE_MATH_DIV_ROUND_UPS(name, type)                                     \
    TSRN_SAFE_MATH_NEGS(name, type)                                              \
    TSRN_SAFE_MATH_ABSS(name, type)                                              \
    TSRN_SAFE_MATH_MULDIVS(name, type, utype, uname)

/* The unsigned families come first because each signed muldiv calls the wide helper of its
   unsigned twin, named by the last argument: int uses safe_umuldiv_wide_uint. Some of these types
   may be the same underlying type on a platform, such as size_t and unsigned long, but the
   suffixes differ, so the functions do not clash. As static inline functions they can be included
   in many source files without duplicate symbols. A new signed type needs an unsigned twin of the
   same width above it. */
TSRN_SAFE_MATH_UNSIGNED(uchar, unsigned char)
TSRN_SAFE_MATH_UNSIGNED(ushort, unsigned short)
TSRN_SAFE_MATH_UNSIGNED(uint, unsigned int)
TSRN_SAFE_MATH_UNSIGNED(ulong, unsigned long)
TSRN_SAFE_MATH_UNSIGNED(uint64_t, uint64_t)
TSRN_SAFE_MATH_UNSIGNED(size_t, size_t)

TSRN_SAFE_MATH_SIGNED(schar, signed char, unsigned char, uchar)
TSRN_SAFE_MATH_SIGNED(short, short, unsigned short, ushort)
TSRN_SAFE_MATH_SIGNED(int, int, unsigned int, uint)
TSRN_SAFE_MATH_SIGNED(long, long, unsigned long, ulong)
TSRN_SAFE_MATH_SIGNED(int64_t, int64_t, uint64_t, uint64_t)

#endif
