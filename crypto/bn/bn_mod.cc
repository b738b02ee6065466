// Modular operations built on division, and the fixed-width constant-time
// modular addition and subtraction.
#include <string.h>

#include "crypto/bn.h"
#include "internal/bn_ct.h"
#include <tessarn/crypto.h>
#include <tessarn/err.h>

using namespace tsrn_bnct;

namespace {

// All ones when i < limit. The index passes a barrier so the compiler cannot
// rewrite the loop's addresses relative to the limit, an operand's top that
// may be secret (after a constant-time trim).
inline BN_ULONG below(size_t i, size_t limit)
{
    // The difference wraps when i is below limit, so its top bit is 1: i = 2, limit = 3 gives all
    // ones, while i = 3 gives 0.
    return (BN_ULONG)0 - (BN_ULONG)((barrier(i) - limit) >> (8 * sizeof(i) - 1));
}

} // namespace

extern "C" {

// BN_div leaves a remainder with the sign of a, so a negative one is moved up by |m|: -7 mod 5
// leaves -2, and -2 + 5 = 3. r must not be m, which is still needed after the remainder is stored.
int BN_nnmod(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx)
{
    if (r == m) {
        ERR_raise(ERR_LIB_BN, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (!BN_div(nullptr, r, a, m, ctx))
        return 0;
    if (!r->negative)
        return 1;
    return (m->negative ? BN_signed_sub : BN_signed_add)(r, r, m);
}

// r must be distinct from m, because the sum is stored in r before the division reads m.
int BN_mod_add_general(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m, BN_CTX *ctx)
{
    if (!BN_signed_add(r, a, b))
        return 0;
    return BN_nnmod(r, r, m, ctx);
}

int BN_mod_sub_general(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m, BN_CTX *ctx)
{
    if (!BN_signed_sub(r, a, b))
        return 0;
    return BN_nnmod(r, r, m, ctx);
}

int BN_mod_multiply(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m, BN_CTX *ctx)
{
    int ret = 0;
    BN_CTX_start(ctx);
    // The product is built in a pool number, so a and b stay intact while they are read even when
    // r is one of them.
    BIGNUM *t = BN_CTX_get(ctx);
    if (t == nullptr)
        goto err;
    if (a == b) {
        if (!BN_square(t, a, ctx))
            goto err;
    } else {
        if (!BN_multiply(t, a, b, ctx))
            goto err;
    }
    if (!BN_nnmod(r, t, m, ctx))
        goto err;
    ret = 1;
err:
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_mod_square(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx)
{
    if (r != m) {
        if (!BN_square(r, a, ctx))
            return 0;
        // A square is not negative, so the plain remainder needs no sign correction.
        return BN_div(nullptr, r, r, m, ctx);
    }
    /* The square must not overwrite the modulus before the division. */
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *t = BN_CTX_get(ctx);
    if (t != nullptr && BN_square(t, a, ctx))
        ret = BN_div(nullptr, r, t, m, ctx);
    BN_CTX_close_frame(ctx);
    return ret;
}

// Forms a + b and a + b - m and picks one by mask. Both operands must be below m, which makes one
// subtraction enough. The result keeps m->top words, leading zeros included.
int bn_mod_plus_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m)
{
    size_t mtop = (size_t)m->top;
    BN_ULONG storage[16] = {0};
    BN_ULONG *tp = storage;

    if (bn_ensure_words(r, m->top) == nullptr)
        return 0;
    if (mtop > 16) {
        tp = (BN_ULONG *)TSRN_zalloc_array(mtop, sizeof(BN_ULONG));
        if (tp == nullptr)
            return 0;
    }
    // Taken after r has been grown, which may move the words of an operand that is r itself. An
    // operand without storage reads tp[0], and its top of 0 masks off what the loop has written
    // there.
    const BN_ULONG *ap = a->words != nullptr ? a->words : tp;
    const BN_ULONG *bp = b->words != nullptr ? b->words : tp;
    const size_t atop = (size_t)a->top, btop = (size_t)b->top;
    const size_t amax = (size_t)a->allocated, bmax = (size_t)b->allocated;

    BN_ULONG carry = 0;
    for (size_t i = 0, ai = 0, bi = 0; i < mtop;) {
        BN_ULONG t1 = (ap[ai] & below(i, atop)) + carry;
        carry = (BN_ULONG)(t1 < carry);
        BN_ULONG t2 = (bp[bi] & below(i, btop)) + t1;
        carry += (BN_ULONG)(t2 < t1);
        tp[i] = t2;
        i++;
        // The index rests on the last allocated word once i reaches the allocated size, so reads
        // stay inside the storage: with amax = 2 it runs 0, 1, 1, 1.
        ai += (i - amax) >> (8 * sizeof(i) - 1);
        bi += (i - bmax) >> (8 * sizeof(i) - 1);
    }
    BN_ULONG *rp = r->words;
    // Carry less borrow is the choice mask. With m = 7, the sum 5 borrows, giving all ones and
    // keeping 5; the sum 9 does not, giving 0 and the difference 2. A carry out of the top word
    // comes with a borrow and also gives 0.
    carry -= bn_words_sub(rp, tp, m->words, m->top);
    volatile BN_ULONG *vtp = tp;
    for (size_t i = 0; i < mtop; i++) {
        rp[i] = (carry & vtp[i]) | (~carry & rp[i]);
        vtp[i] = 0;
    }
    r->top = m->top;
    r->negative = 0;
    if (tp != storage)
        TSRN_free(tp);
    return 1;
}

int bn_mod_minus_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m)
{
    size_t mtop = (size_t)m->top;
    BN_ULONG zero = 0;

    if (bn_ensure_words(r, m->top) == nullptr)
        return 0;
    const BN_ULONG *ap = a->words != nullptr ? a->words : &zero;
    const BN_ULONG *bp = b->words != nullptr ? b->words : &zero;
    const size_t atop = (size_t)a->top, btop = (size_t)b->top;
    const size_t amax = (size_t)a->allocated, bmax = (size_t)b->allocated;
    BN_ULONG *rp = r->words;

    BN_ULONG borrow = 0;
    for (size_t i = 0, ai = 0, bi = 0; i < mtop;) {
        BN_ULONG ta = ap[ai] & below(i, atop);
        BN_ULONG tb = bp[bi] & below(i, btop);
        rp[i] = ta - tb - borrow;
        /* when ta != tb the borrow becomes (ta < tb), else it stays */
        borrow = select(mask_eq(ta, tb), borrow, mask_lt(ta, tb) & 1);
        i++;
        ai += (i - amax) >> (8 * sizeof(i) - 1);
        bi += (i - bmax) >> (8 * sizeof(i) - 1);
    }

    // m is first read here, after r has been written, so r must not be m.
    const BN_ULONG *mp = m->words;
    BN_ULONG mask = (BN_ULONG)0 - borrow, carry = 0;
    for (size_t i = 0; i < mtop; i++) {
        BN_ULONG ta = (mp[i] & mask) + carry;
        carry = (BN_ULONG)(ta < carry);
        rp[i] += ta;
        carry += (BN_ULONG)(rp[i] < ta);
    }
    // A borrow not cancelled by the carry means the value is still negative, and m is added again.
    // In 4-bit words with m = 9, 1 - 3 wraps to 14, and 14 + 9 carries, leaving 7; 1 - 15 wraps to
    // 2, 2 + 9 = 11 does not carry, and the second addition gives 4.
    mask = barrier(carry - borrow);
    carry = 0;
    for (size_t i = 0; i < mtop; i++) {
        BN_ULONG ta = (mp[i] & mask) + carry;
        carry = (BN_ULONG)(ta < carry);
        rp[i] += ta;
        carry += (BN_ULONG)(rp[i] < ta);
    }
    r->top = m->top;
    r->negative = 0;
    return 1;
}

int BN_mod_add_prereduced(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m)
{
    int ret = bn_mod_plus_fixed_top(r, a, b, m);
    if (ret)
        bn_trim_top(r);
    return ret;
}

// With a in [0, m) the double is below 2m, so one subtraction suffices. The comparison branches on
// the value, unlike the fixed-top routines.
int BN_mod_double_prereduced(BIGNUM *r, const BIGNUM *a, const BIGNUM *m)
{
    if (!BN_shift_left_one(r, a))
        return 0;
    if (BN_compare(r, m) >= 0)
        return BN_signed_sub(r, r, m);
    return 1;
}

int BN_mod_sub_quick(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m)
{
    if (r == m) {
        ERR_raise(ERR_LIB_BN, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (!BN_signed_sub(r, a, b))
        return 0;
    if (r->negative)
        return BN_signed_add(r, r, m);
    return 1;
}

// Shifts r up to the bit length of m, then one bit at a time, so r stays below 2m and one
// subtraction per round reduces it. With m = 13, a = 3, n = 3: shift by 2 to 12, then by 1 to 24,
// less 13 is 11. a must be below m; the length check catches just a longer r.
int BN_mod_lshift_quick(BIGNUM *r, const BIGNUM *a, int n, const BIGNUM *m)
{
    if (r != a && BN_assign(r, a) == nullptr)
        return 0;
    while (n > 0) {
        int max_shift = BN_bit_length(m) - BN_bit_length(r);
        if (max_shift < 0) {
            ERR_raise(ERR_LIB_BN, BN_R_INPUT_NOT_REDUCED);
            return 0;
        }
        if (max_shift > n)
            max_shift = n;
        if (max_shift) {
            if (!BN_lshift(r, r, max_shift))
                return 0;
            n -= max_shift;
        } else {
            if (!BN_shift_left_one(r, r))
                return 0;
            --n;
        }
        if (BN_compare(r, m) >= 0) {
            if (!BN_signed_sub(r, r, m))
                return 0;
        }
    }
    return 1;
}

} // extern "C"
