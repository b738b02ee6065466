// Montgomery context: set-up (plain, shared through a key's slot, from
// precomputed constants), multiplication, conversion into and out of
// Montgomery form, and the constant-time reduction.
#include <string.h>

#include "crypto/bn.h"
#include "internal/bn_ct.h"
#include <tessarn/crypto.h>
#include <tessarn/err.h>

using namespace tsrn_bnct;

namespace {

// Largest modulus (in words) served by the word kernels.
constexpr int kKernelMaxWords = 512;

// Leaves flags unset, so the creator of the record has to fill it in.
void init_record(BN_MONTGOMERY_CTX *mont)
{
    BN_init_empty(&mont->r_squared);
    BN_init_empty(&mont->modulus);
    mont->n_prime = 0;
    mont->r_bits = 0;
}

// -L^-1 mod 2^64 for an odd word L (Newton iteration, five doublings of the
// number of correct bits from 5).
BN_ULONG negated_word_inverse(BN_ULONG l)
{
    // For l = 3 this is 9 ^ 2 = 11, and 3 * 11 = 33 is 1 modulo 32. The four rounds below then
    // give 10, 20, 40 and 80 correct bits, more than a word holds.
    BN_ULONG inv = (l * 3) ^ 2; /* correct to 5 bits */
    for (int i = 0; i < 4; i++)
        inv *= 2 - l * inv;
    return (BN_ULONG)0 - inv;
}

}  // namespace

extern "C" {

BN_MONTGOMERY_CTX *BN_MONTGOMERY_CTX_create(void)
{
    BN_MONTGOMERY_CTX *mont = (BN_MONTGOMERY_CTX *)TSRN_malloc(sizeof(*mont));
    if (mont == nullptr)
        return nullptr;
    init_record(mont);
    // Bit 0 says that the record itself is on the heap; BN_MONTGOMERY_CTX_release frees the record
    // on that bit alone.
    mont->flags = 1;
    return mont;
}

void BN_MONTGOMERY_CTX_release(BN_MONTGOMERY_CTX *mont)
{
    if (mont == nullptr)
        return;
    BN_release_wiped(&mont->r_squared);
    BN_release_wiped(&mont->modulus);
    if (mont->flags & 1)
        TSRN_free(mont);
}

// The flags of dst are left as they are, since they tell how dst itself was allocated. After a
// failure dst may hold the new r_squared beside its old modulus and must not be used.
BN_MONTGOMERY_CTX *BN_MONTGOMERY_CTX_copy(BN_MONTGOMERY_CTX *dst, const BN_MONTGOMERY_CTX *src)
{
    if (dst == src)
        return dst;
    if (BN_assign(&dst->r_squared, &src->r_squared) == nullptr ||
        BN_assign(&dst->modulus, &src->modulus) == nullptr)
        return nullptr;
    dst->modulus.flags =
        (dst->modulus.flags & ~BN_FLAG_CONSTTIME) | (src->modulus.flags & BN_FLAG_CONSTTIME);
    dst->n_prime = src->n_prime;
    dst->r_bits = src->r_bits;
    return dst;
}

// Prepares R = 2^r_bits, R^2 mod N and the word inverse. A zero modulus fails without raising an
// error, an even one raises BN_R_NO_INVERSE.
int BN_MONTGOMERY_CTX_setup(BN_MONTGOMERY_CTX *mont, const BIGNUM *modulus, BN_CTX *ctx)
{
    if (BN_test_zero(modulus))
        return 0;
    if (!BN_test_odd(modulus)) {
        /* -N^-1 mod 2^64 does not exist */
        ERR_raise(ERR_LIB_BN, BN_R_NO_INVERSE);
        return 0;
    }
    int ret = 0;
    BN_CTX_start(ctx);
    if (BN_assign(&mont->modulus, modulus) == nullptr)
        goto err;
    mont->modulus.flags &= ~BN_FLAG_CONSTTIME;
    if (BN_query_flags(modulus, BN_FLAG_CONSTTIME))
        BN_add_flags(&mont->modulus, BN_FLAG_CONSTTIME);
    mont->modulus.negative = 0;
    // Rounds up to whole words: 1000 bits give 1063 / 64 = 16 words, so r_bits is 1024.
    mont->r_bits = (BN_bit_length(modulus) + (BN_BITS2 - 1)) / BN_BITS2 * BN_BITS2;
    mont->n_prime = negated_word_inverse(modulus->words[0]);

    BN_set_zero(&mont->r_squared);
    if (!BN_turn_bit_on(&mont->r_squared, 2 * mont->r_bits))
        goto err;
    if (!BN_div(nullptr, &mont->r_squared, &mont->r_squared, &mont->modulus, ctx))
        goto err;
    // Padded with zero words to the modulus width, because the kernel path of
    // bn_montgomery_multiply_fixed_top needs both factors at exactly that width.
    if (!bn_set_top_fixed(&mont->r_squared, mont->modulus.top))
        goto err;
    ret = 1;
err:
    BN_CTX_close_frame(ctx);
    return ret;
}

// The context is built without holding the lock, so threads may build it at the same time; the
// first to store wins and the others drop theirs. The slot owns the result, so callers must not
// release it.
BN_MONTGOMERY_CTX *BN_MONTGOMERY_CTX_setup_shared(BN_MONTGOMERY_CTX **slot, CRYPTO_RWLOCK *lock,
                                                  const BIGNUM *modulus, BN_CTX *ctx)
{
    if (!CRYPTO_THREAD_read_lock(lock))
        return nullptr;
    BN_MONTGOMERY_CTX *ret = *slot;
    CRYPTO_THREAD_unlock(lock);
    if (ret != nullptr)
        return ret;

    BN_MONTGOMERY_CTX *fresh = BN_MONTGOMERY_CTX_create();
    if (fresh == nullptr)
        return nullptr;
    if (!BN_MONTGOMERY_CTX_setup(fresh, modulus, ctx)) {
        BN_MONTGOMERY_CTX_release(fresh);
        return nullptr;
    }
    if (!CRYPTO_THREAD_write_lock(lock)) {
        BN_MONTGOMERY_CTX_release(fresh);
        return nullptr;
    }
    // Checked again because another thread may have filled the slot since the read lock was
    // dropped.
    if (*slot != nullptr) {
        BN_MONTGOMERY_CTX_release(fresh);
        ret = *slot;
    } else {
        *slot = ret = fresh;
    }
    CRYPTO_THREAD_unlock(lock);
    return ret;
}

// r_bits, rr and both halves of n_prime must have been computed for this same modulus; they are
// stored without being checked against it.
int BN_MONTGOMERY_CTX_setup_precomputed(BN_MONTGOMERY_CTX *mont, const BIGNUM *modulus, int r_bits,
                                        const unsigned char *rr, size_t rr_length,
                                        uint32_t n_prime_low, uint32_t n_prime_high)
{
    if (rr_length > (size_t)BN_MAX_WORDS * BN_BYTES)
        return 0;
    if (BN_assign(&mont->modulus, modulus) == nullptr)
        return 0;
    if (BN_from_bytes_be(rr, (int)rr_length, &mont->r_squared) == nullptr)
        return 0;
    /* at the modulus width, ready for the word kernels */
    if (mont->r_squared.top < mont->modulus.top &&
        !bn_set_top_fixed(&mont->r_squared, mont->modulus.top))
        return 0;
    mont->r_bits = r_bits;
    mont->n_prime = ((BN_ULONG)n_prime_high << 32) | n_prime_low;
    return 1;
}

// Sets r to t / R mod N, at the full width of N. t is used up as scratch and must be below N * R,
// so that one final subtraction is enough.
int bn_montgomery_reduce(BIGNUM *r, BIGNUM *t, BN_MONTGOMERY_CTX *mont)
{
    const BIGNUM *n = &mont->modulus;
    int w = n->top;
    if (w == 0) {
        r->top = 0;
        return 1;
    }
    int max = 2 * w;
    if (bn_ensure_words(t, max) == nullptr)
        return 0;
    t->negative ^= n->negative;
    BN_ULONG *tp = t->words;
    // Words above t->top may hold old data. They are cleared by mask over the full width, so the
    // loop does not depend on top.
    for (int i = 0; i < max; i++)
        tp[i] &= mask_lt((BN_ULONG)i, (BN_ULONG)t->top);
    t->top = max;

    const BN_ULONG *np = n->words;
    BN_ULONG n0 = mont->n_prime;
    BN_ULONG carry = 0;
    for (int i = 0; i < w; i++) {
        // The multiplier makes word i zero. In 4-bit words with N = 13, n0 is 11; for tp[i] = 7 it
        // is 77 mod 16 = 13, and 7 + 13 * 13 = 176 = 11 * 16.
        BN_ULONG v = bn_words_mul_add(tp + i, np, w, tp[i] * n0);
        BN_ULONG s = tp[i + w] + v;
        BN_ULONG c = (BN_ULONG)(s < v);
        BN_ULONG s2 = s + carry;
        // At most one of the two additions can overflow, so the carry stays 0 or 1.
        c |= (BN_ULONG)(s2 < carry);
        tp[i + w] = s2;
        carry = c;
    }

    if (bn_ensure_words(r, w) == nullptr)
        return 0;
    r->top = w;
    r->negative = t->negative;
    BN_ULONG *rp = r->words;
    BN_ULONG *ap = tp + w;
    // The mask is all ones when the subtraction borrowed with no carry to cover it, which keeps
    // the unsubtracted value.
    carry -= bn_words_sub(rp, ap, np, w);
    for (int i = 0; i < w; i++) {
        rp[i] = (carry & ap[i]) | (~carry & rp[i]);
        // The low half of t is already zero from the reduction, so this clears the rest.
        ap[i] = 0;
    }
    return 1;
}

int bn_montgomery_multiply_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b,
                                     BN_MONTGOMERY_CTX *mont, BN_CTX *ctx)
{
    int w = mont->modulus.top;
    // The upper bound matches the fixed stack scratch of the word kernels. One-word moduli and
    // operands of other widths take the general path below.
    if (w >= 2 && w <= kKernelMaxWords && a->top == w && b->top == w) {
        if (bn_ensure_words(r, w) == nullptr)
            return 0;
        bn_mont_mul_words(r->words, a->words, b->words, mont->modulus.words, &mont->n_prime, w);
        r->negative = a->negative ^ b->negative;
        r->top = w;
        return 1;
    }
    // bn_montgomery_reduce handles 2 * w words, so a longer product is refused.
    if (a->top + b->top > 2 * w)
        return 0;

    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *t = BN_CTX_get(ctx);
    if (t == nullptr)
        goto err;
    if (a == b) {
        if (!bn_square_fixed_top(t, a, ctx))
            goto err;
    } else if (!bn_multiply_fixed_top(t, a, b, ctx)) {
        goto err;
    }
    if (!bn_montgomery_reduce(r, t, mont))
        goto err;
    ret = 1;
err:
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_mod_multiply_montgomery(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_MONTGOMERY_CTX *mont,
                               BN_CTX *ctx)
{
    int ret = bn_montgomery_multiply_fixed_top(r, a, b, mont, ctx);
    bn_trim_top(r);
    return ret;
}

// Multiplying by R^2 and reducing once by R leaves a * R mod N.
int BN_to_montgomery_form(BIGNUM *r, const BIGNUM *a, BN_MONTGOMERY_CTX *mont, BN_CTX *ctx)
{
    return BN_mod_multiply_montgomery(r, a, &mont->r_squared, mont, ctx);
}

int bn_enter_montgomery_fixed_top(BIGNUM *r, const BIGNUM *a, BN_MONTGOMERY_CTX *mont, BN_CTX *ctx)
{
    return bn_montgomery_multiply_fixed_top(r, a, &mont->r_squared, mont, ctx);
}

int bn_from_montgomery_fixed_top(BIGNUM *r, const BIGNUM *a, BN_MONTGOMERY_CTX *mont, BN_CTX *ctx)
{
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *t = BN_CTX_get(ctx);
    // The reduction destroys its input, so it works on a copy of a.
    if (t != nullptr && BN_assign(t, a) != nullptr)
        ret = bn_montgomery_reduce(r, t, mont);
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_from_montgomery_form(BIGNUM *r, const BIGNUM *a, BN_MONTGOMERY_CTX *mont, BN_CTX *ctx)
{
    int ret = bn_from_montgomery_fixed_top(r, a, mont, ctx);
    // Dropping leading zero words makes top depend on the value; callers that need a fixed width
    // use bn_from_montgomery_fixed_top.
    bn_trim_top(r);
    return ret;
}

}  // extern "C"
