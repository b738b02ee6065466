// Column-wise (comba) products and squares of fixed sizes: each result
// column is accumulated in three words, straight-line code without branches.
// With BMI2 and ADX the MULX forms of bn_mulx.cc (row-wise, equally
// branch-free) take their place.
#include "crypto/bn.h"
#include "bn_local.h"

// Multiplies or squares fixed-size numbers into a result of twice the length, least significant
// word first. On the portable path, result word k is the low word of a column that sums the
// products a[i] * b[j] with i + j = k, plus what the column before carried over. The accumulators
// c0, c1 and c2 change roles from column to column, so carries move on without being copied. Words
// of r are stored while the inputs are still being read, so on this path r must not overlap them.
typedef unsigned __int128 bn_dword;

// (c2:c1:c0) += a * b
#define mul_add_c(a, b, c0, c1, c2)                                                                \
    do {                                                                                           \
        bn_dword t_ = (bn_dword)(a) * (b);                                                         \
        bn_dword s_ = (bn_dword)(c0) + (BN_ULONG)t_;                                               \
        (c0) = (BN_ULONG)s_;                                                                       \
        s_ = (bn_dword)(c1) + (BN_ULONG)(t_ >> 64) + (BN_ULONG)(s_ >> 64);                         \
        (c1) = (BN_ULONG)s_;                                                                       \
        (c2) += (BN_ULONG)(s_ >> 64);                                                              \
    } while (0)

// (c2:c1:c0) += 2 * a * b
#define mul_add_c2(a, b, c0, c1, c2)                                                               \
    do {                                                                                           \
        bn_dword t_ = (bn_dword)(a) * (b);                                                         \
        BN_ULONG hi_ = (BN_ULONG)(t_ >> 64), lo_ = (BN_ULONG)t_;                                   \
        (c2) += hi_ >> 63;                                                                         \
        hi_ = (hi_ << 1) | (lo_ >> 63);                                                            \
        lo_ <<= 1;                                                                                 \
        bn_dword s_ = (bn_dword)(c0) + lo_;                                                        \
        (c0) = (BN_ULONG)s_;                                                                       \
        s_ = (bn_dword)(c1) + hi_ + (BN_ULONG)(s_ >> 64);                                          \
        (c1) = (BN_ULONG)s_;                                                                       \
        (c2) += (BN_ULONG)(s_ >> 64);                                                              \
    } while (0)

// A diagonal term a[i] * a[i] occurs once in its column, so it goes through the plain macro, not
// the doubling one. The argument is evaluated twice and must have no side effects.
#define sqr_add_c(a, c0, c1, c2) mul_add_c((a), (a), c0, c1, c2)

extern "C" {

// Forms 16 products in seven columns. A column adds at most four products below 2^128, so even
// with the incoming carry three words cannot overflow.
void bn_comba_mul4(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b)
{
    // The test takes no operand, so the choice of path does not depend on a or b.
    if (tsrn_bn_mulx_usable()) {
        tsrn_bn_comba_mul4_mulx(r, a, b);
        return;
    }
    BN_ULONG c0 = 0, c1 = 0, c2 = 0;
    mul_add_c(a[0], b[0], c0, c1, c2);
    r[0] = c0;
    // Column 1 takes c1 as its low word, c2 as middle and c0 as high, so c0 must be empty again
    // while c1 and c2 bring in the carry. With a[0] = b[0] = 2^64 - 1 and the other words zero,
    // column 0 stores 1 and leaves 2^64 - 2 in c1, which becomes r[1].
    c0 = 0;
    mul_add_c(a[0], b[1], c1, c2, c0);
    mul_add_c(a[1], b[0], c1, c2, c0);
    r[1] = c1;
    c1 = 0;
    mul_add_c(a[0], b[2], c2, c0, c1);
    mul_add_c(a[1], b[1], c2, c0, c1);
    mul_add_c(a[2], b[0], c2, c0, c1);
    r[2] = c2;
    c2 = 0;
    mul_add_c(a[0], b[3], c0, c1, c2);
    mul_add_c(a[1], b[2], c0, c1, c2);
    mul_add_c(a[2], b[1], c0, c1, c2);
    mul_add_c(a[3], b[0], c0, c1, c2);
    r[3] = c0;
    c0 = 0;
    // From here the columns shrink: a[0] would need b[4], which is past the end, so column 4
    // starts at a[1].
    mul_add_c(a[1], b[3], c1, c2, c0);
    mul_add_c(a[2], b[2], c1, c2, c0);
    mul_add_c(a[3], b[1], c1, c2, c0);
    r[4] = c1;
    c1 = 0;
    mul_add_c(a[2], b[3], c2, c0, c1);
    mul_add_c(a[3], b[2], c2, c0, c1);
    r[5] = c2;
    c2 = 0;
    mul_add_c(a[3], b[3], c0, c1, c2);
    r[6] = c0;
    c0 = 0;
    // The middle word of the last column is the top of the result. The product fits in eight
    // words, so nothing remains above it.
    r[7] = c1;
}

void bn_comba_mul8(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b)
{
    if (tsrn_bn_mulx_usable()) {
        tsrn_bn_comba_mul8_mulx(r, a, b);
        return;
    }
    BN_ULONG c0 = 0, c1 = 0, c2 = 0;
    mul_add_c(a[0], b[0], c0, c1, c2);
    r[0] = c0;
    c0 = 0;
    mul_add_c(a[0], b[1], c1, c2, c0);
    mul_add_c(a[1], b[0], c1, c2, c0);
    r[1] = c1;
    c1 = 0;
    mul_add_c(a[0], b[2], c2, c0, c1);
    mul_add_c(a[1], b[1], c2, c0, c1);
    mul_add_c(a[2], b[0], c2, c0, c1);
    r[2] = c2;
    c2 = 0;
    mul_add_c(a[0], b[3], c0, c1, c2);
    mul_add_c(a[1], b[2], c0, c1, c2);
    mul_add_c(a[2], b[1], c0, c1, c2);
    mul_add_c(a[3], b[0], c0, c1, c2);
    r[3] = c0;
    c0 = 0;
    mul_add_c(a[0], b[4], c1, c2, c0);
    mul_add_c(a[1], b[3], c1, c2, c0);
    mul_add_c(a[2], b[2], c1, c2, c0);
    mul_add_c(a[3], b[1], c1, c2, c0);
    mul_add_c(a[4], b[0], c1, c2, c0);
    r[4] = c1;
    c1 = 0;
    mul_add_c(a[0], b[5], c2, c0, c1);
    mul_add_c(a[1], b[4], c2, c0, c1);
    mul_add_c(a[2], b[3], c2, c0, c1);
    mul_add_c(a[3], b[2], c2, c0, c1);
    mul_add_c(a[4], b[1], c2, c0, c1);
    mul_add_c(a[5], b[0], c2, c0, c1);
    r[5] = c2;
    c2 = 0;
    mul_add_c(a[0], b[6], c0, c1, c2);
    mul_add_c(a[1], b[5], c0, c1, c2);
    mul_add_c(a[2], b[4], c0, c1, c2);
    mul_add_c(a[3], b[3], c0, c1, c2);
    mul_add_c(a[4], b[2], c0, c1, c2);
    mul_add_c(a[5], b[1], c0, c1, c2);
    mul_add_c(a[6], b[0], c0, c1, c2);
    r[6] = c0;
    c0 = 0;
    // Column 7 is the widest, with eight products totalling less than 2^131, so the high word
    // stays small. In any column the two indices of a line must add up to the column number.
    mul_add_c(a[0], b[7], c1, c2, c0);
    mul_add_c(a[1], b[6], c1, c2, c0);
    mul_add_c(a[2], b[5], c1, c2, c0);
    mul_add_c(a[3], b[4], c1, c2, c0);
    mul_add_c(a[4], b[3], c1, c2, c0);
    mul_add_c(a[5], b[2], c1, c2, c0);
    mul_add_c(a[6], b[1], c1, c2, c0);
    mul_add_c(a[7], b[0], c1, c2, c0);
    r[7] = c1;
    c1 = 0;
    mul_add_c(a[1], b[7], c2, c0, c1);
    mul_add_c(a[2], b[6], c2, c0, c1);
    mul_add_c(a[3], b[5], c2, c0, c1);
    mul_add_c(a[4], b[4], c2, c0, c1);
    mul_add_c(a[5], b[3], c2, c0, c1);
    mul_add_c(a[6], b[2], c2, c0, c1);
    mul_add_c(a[7], b[1], c2, c0, c1);
    r[8] = c2;
    c2 = 0;
    mul_add_c(a[2], b[7], c0, c1, c2);
    mul_add_c(a[3], b[6], c0, c1, c2);
    mul_add_c(a[4], b[5], c0, c1, c2);
    mul_add_c(a[5], b[4], c0, c1, c2);
    mul_add_c(a[6], b[3], c0, c1, c2);
    mul_add_c(a[7], b[2], c0, c1, c2);
    r[9] = c0;
    c0 = 0;
    mul_add_c(a[3], b[7], c1, c2, c0);
    mul_add_c(a[4], b[6], c1, c2, c0);
    mul_add_c(a[5], b[5], c1, c2, c0);
    mul_add_c(a[6], b[4], c1, c2, c0);
    mul_add_c(a[7], b[3], c1, c2, c0);
    r[10] = c1;
    c1 = 0;
    mul_add_c(a[4], b[7], c2, c0, c1);
    mul_add_c(a[5], b[6], c2, c0, c1);
    mul_add_c(a[6], b[5], c2, c0, c1);
    mul_add_c(a[7], b[4], c2, c0, c1);
    r[11] = c2;
    c2 = 0;
    mul_add_c(a[5], b[7], c0, c1, c2);
    mul_add_c(a[6], b[6], c0, c1, c2);
    mul_add_c(a[7], b[5], c0, c1, c2);
    r[12] = c0;
    c0 = 0;
    mul_add_c(a[6], b[7], c1, c2, c0);
    mul_add_c(a[7], b[6], c1, c2, c0);
    r[13] = c1;
    c1 = 0;
    mul_add_c(a[7], b[7], c2, c0, c1);
    r[14] = c2;
    c2 = 0;
    // Column 14 had c2 as its low word, so the top result word is in c0, not in c1 as in the
    // four-word form.
    r[15] = c0;
}

// Since a[i] * a[j] equals a[j] * a[i], six doubled cross products and four squares replace 16
// multiplications. For a = {1, 2, 3, 0}, column 2 is 2 * 1 * 3 + 2 * 2 = 10, the same as the 3 + 4
// + 3 of the general product.
void bn_comba_sqr4(BN_ULONG *r, const BN_ULONG *a)
{
    if (tsrn_bn_mulx_usable()) {
        tsrn_bn_comba_sqr4_mulx(r, a);
        return;
    }
    BN_ULONG c0 = 0, c1 = 0, c2 = 0;
    sqr_add_c(a[0], c0, c1, c2);
    r[0] = c0;
    c0 = 0;
    // A doubled product can need 129 bits, so the macro adds the bit shifted out directly to the
    // high accumulator, here c0. With both words 2^64 - 1 the parts added are 2 to the low word,
    // 2^64 - 4 to the middle one and 1 to c0.
    mul_add_c2(a[0], a[1], c1, c2, c0);
    r[1] = c1;
    c1 = 0;
    mul_add_c2(a[0], a[2], c2, c0, c1);
    sqr_add_c(a[1], c2, c0, c1);
    r[2] = c2;
    c2 = 0;
    // An odd column has no diagonal term, as i + i is even.
    mul_add_c2(a[0], a[3], c0, c1, c2);
    mul_add_c2(a[1], a[2], c0, c1, c2);
    r[3] = c0;
    c0 = 0;
    mul_add_c2(a[1], a[3], c1, c2, c0);
    sqr_add_c(a[2], c1, c2, c0);
    r[4] = c1;
    c1 = 0;
    mul_add_c2(a[2], a[3], c2, c0, c1);
    r[5] = c2;
    c2 = 0;
    sqr_add_c(a[3], c0, c1, c2);
    r[6] = c0;
    c0 = 0;
    r[7] = c1;
}

// Here 28 doubled cross products and 8 squares replace 64 multiplications. The accumulators rotate
// exactly as in bn_comba_mul8.
void bn_comba_sqr8(BN_ULONG *r, const BN_ULONG *a)
{
    if (tsrn_bn_mulx_usable()) {
        tsrn_bn_comba_sqr8_mulx(r, a);
        return;
    }
    BN_ULONG c0 = 0, c1 = 0, c2 = 0;
    sqr_add_c(a[0], c0, c1, c2);
    r[0] = c0;
    c0 = 0;
    mul_add_c2(a[0], a[1], c1, c2, c0);
    r[1] = c1;
    c1 = 0;
    mul_add_c2(a[0], a[2], c2, c0, c1);
    sqr_add_c(a[1], c2, c0, c1);
    r[2] = c2;
    c2 = 0;
    mul_add_c2(a[0], a[3], c0, c1, c2);
    mul_add_c2(a[1], a[2], c0, c1, c2);
    r[3] = c0;
    c0 = 0;
    mul_add_c2(a[0], a[4], c1, c2, c0);
    mul_add_c2(a[1], a[3], c1, c2, c0);
    sqr_add_c(a[2], c1, c2, c0);
    r[4] = c1;
    c1 = 0;
    mul_add_c2(a[0], a[5], c2, c0, c1);
    mul_add_c2(a[1], a[4], c2, c0, c1);
    mul_add_c2(a[2], a[3], c2, c0, c1);
    r[5] = c2;
    c2 = 0;
    mul_add_c2(a[0], a[6], c0, c1, c2);
    mul_add_c2(a[1], a[5], c0, c1, c2);
    mul_add_c2(a[2], a[4], c0, c1, c2);
    sqr_add_c(a[3], c0, c1, c2);
    r[6] = c0;
    c0 = 0;
    // Four doubled pairs weigh as much as eight plain products, so the bound for column 7 of
    // bn_comba_mul8 holds here too.
    mul_add_c2(a[0], a[7], c1, c2, c0);
    mul_add_c2(a[1], a[6], c1, c2, c0);
    mul_add_c2(a[2], a[5], c1, c2, c0);
    mul_add_c2(a[3], a[4], c1, c2, c0);
    r[7] = c1;
    c1 = 0;
    mul_add_c2(a[1], a[7], c2, c0, c1);
    mul_add_c2(a[2], a[6], c2, c0, c1);
    mul_add_c2(a[3], a[5], c2, c0, c1);
    sqr_add_c(a[4], c2, c0, c1);
    r[8] = c2;
    c2 = 0;
    mul_add_c2(a[2], a[7], c0, c1, c2);
    mul_add_c2(a[3], a[6], c0, c1, c2);
    mul_add_c2(a[4], a[5], c0, c1, c2);
    r[9] = c0;
    c0 = 0;
    mul_add_c2(a[3], a[7], c1, c2, c0);
    mul_add_c2(a[4], a[6], c1, c2, c0);
    sqr_add_c(a[5], c1, c2, c0);
    r[10] = c1;
    c1 = 0;
    mul_add_c2(a[4], a[7], c2, c0, c1);
    mul_add_c2(a[5], a[6], c2, c0, c1);
    r[11] = c2;
    c2 = 0;
    mul_add_c2(a[5], a[7], c0, c1, c2);
    sqr_add_c(a[6], c0, c1, c2);
    r[12] = c0;
    c0 = 0;
    mul_add_c2(a[6], a[7], c1, c2, c0);
    r[13] = c1;
    c1 = 0;
    // The last column holds only this square and the carry; its low word goes to r[14] and its
    // middle word to r[15].
    sqr_add_c(a[7], c2, c0, c1);
    r[14] = c2;
    c2 = 0;
    r[15] = c0;
}

} // extern "C"
