// The number object: life cycle, growth, flags, bits, comparison and the
// fixed-top helpers.
#include <string.h>

#include "crypto/bn.h"
#include "internal/bn_ct.h"
#include <tessarn/crypto.h>
#include <tessarn/err.h>

using namespace tsrn_bnct;

namespace {

// A number is a little-endian word array of which the low top words count, plus a sign and flags
// that say who owns the memory and which heap it uses. Writers grow it through bn_ensure_words,
// fill the words, set top and then trim. Most readers rely on that trim: zero is top 0, and
// otherwise the highest counted word is non-zero. The fixed-top helpers leave leading zero words
// in place so that the length does not reveal the value, and such a number must be trimmed before
// ordinary use. Release follows the flags, freeing words and object separately.
void free_words(BIGNUM *bn)
{
    if (bn->words == nullptr)
        return;
    size_t len = (size_t)bn->allocated * sizeof(BN_ULONG);
    if (bn->flags & BN_FLAG_SECURE)
        TSRN_secure_clear_free(bn->words, len);
    else
        TSRN_clear_free(bn->words, len);
}

} // namespace

extern "C" {

BIGNUM *BN_create(void)
{
    BIGNUM *bn = (BIGNUM *)TSRN_zalloc(sizeof(*bn));
    if (bn == nullptr)
        return nullptr;
    // The zeroed object already reads as the number 0 with no words; the flag tells the release
    // functions to free the object itself.
    bn->flags = BN_FLAG_MALLOCED;
    return bn;
}

// Only the flag is set here. The words come from the secure heap when the number first grows,
// while the object itself stays on the ordinary heap.
BIGNUM *BN_create_secure(void)
{
    BIGNUM *bn = BN_create();
    if (bn != nullptr)
        bn->flags |= BN_FLAG_SECURE;
    return bn;
}

// For an object the caller owns. With no BN_FLAG_MALLOCED set, release frees the words but not the
// object. Existing words would be lost, so this is for objects that hold none.
void BN_init_empty(BIGNUM *bn)
{
    memset(bn, 0, sizeof(*bn));
}

// Ordinary words are freed without being wiped; BN_release_wiped is the one for secret values.
// Words marked static belong to someone else and are left alone.
void BN_release(BIGNUM *bn)
{
    if (bn == nullptr)
        return;
    if (!(bn->flags & BN_FLAG_STATIC_DATA) && bn->words != nullptr) {
        if (bn->flags & BN_FLAG_SECURE)
            TSRN_secure_clear_free(bn->words, (size_t)bn->allocated * sizeof(BN_ULONG));
        else
            TSRN_free(bn->words);
    }
    if (bn->flags & BN_FLAG_MALLOCED)
        TSRN_free(bn);
}

void BN_release_wiped(BIGNUM *bn)
{
    if (bn == nullptr)
        return;
    if (!(bn->flags & BN_FLAG_STATIC_DATA))
        free_words(bn);
    if (bn->flags & BN_FLAG_MALLOCED)
        TSRN_clear_free(bn, sizeof(*bn));
}

// Wipes the whole allocation, since words above top may hold old values, and keeps the buffer for
// reuse.
void BN_wipe(BIGNUM *bn)
{
    if (bn == nullptr)
        return;
    if (bn->words != nullptr)
        TESSARN_wipe(bn->words, (size_t)bn->allocated * sizeof(BN_ULONG));
    bn->top = 0;
    bn->negative = 0;
}

void BN_set_zero(BIGNUM *bn)
{
    // The words keep their old contents, so code that raises top later must write or clear them
    // itself.
    bn->top = 0;
    bn->negative = 0;
}

// On failure bn is unchanged, because the old words are let go only after the new ones are ready.
// On success pointers into the old words are invalid.
BIGNUM *bn_expand_internal(BIGNUM *bn, int n)
{
    if (bn->allocated >= n)
        return bn;
    if (n >= BN_MAX_WORDS) {
        ERR_raise(ERR_LIB_BN, BN_R_BIGNUM_TOO_LONG);
        return nullptr;
    }
    // Shared or constant words cannot be replaced, because this object does not own them.
    if (bn->flags & BN_FLAG_STATIC_DATA) {
        ERR_raise(ERR_LIB_BN, BN_R_EXPAND_ON_STATIC_BIGNUM_DATA);
        return nullptr;
    }
    BN_ULONG *w;
    if (bn->flags & BN_FLAG_SECURE)
        w = (BN_ULONG *)CRYPTO_secure_zalloc_n((size_t)n, sizeof(BN_ULONG), TSRN_FILE, TSRN_LINE);
    else
        w = (BN_ULONG *)TSRN_zalloc_array((size_t)n, sizeof(BN_ULONG));
    if (w == nullptr)
        return nullptr;
    // The new array is zeroed, so copying the counted words leaves zeros above them.
    if (bn->top > 0)
        memcpy(w, bn->words, (size_t)bn->top * sizeof(BN_ULONG));
    // Must run before allocated changes, as it wipes and frees by the old size.
    free_words(bn);
    bn->words = w;
    bn->allocated = n;
    return bn;
}

BIGNUM *bn_ensure_words(BIGNUM *bn, int n)
{
    if (bn->allocated >= n)
        return bn;
    return bn_expand_internal(bn, n);
}

BIGNUM *BN_assign(BIGNUM *dst, const BIGNUM *src)
{
    if (dst == src)
        return dst;
    // For a constant-time number the whole allocation is copied, so the amount of work does not
    // show how many words count.
    int count = (src->flags & BN_FLAG_CONSTTIME) ? src->allocated : src->top;
    if (bn_ensure_words(dst, count) == nullptr)
        return nullptr;
    if (src->top > 0)
        memcpy(dst->words, src->words, (size_t)count * sizeof(BN_ULONG));
    // The flags of dst stay as they were: the constant-time and secure marks are not carried over.
    dst->top = src->top;
    dst->negative = src->negative;
    return dst;
}

BIGNUM *BN_clone(const BIGNUM *src)
{
    if (src == nullptr)
        return nullptr;
    // A secure source gets a secure copy, so its words do not move to the ordinary heap.
    BIGNUM *bn = (src->flags & BN_FLAG_SECURE) ? BN_create_secure() : BN_create();
    if (bn == nullptr)
        return nullptr;
    if (BN_assign(bn, src) == nullptr) {
        BN_release(bn);
        return nullptr;
    }
    return bn;
}

// dst shares the words of src, so src must outlive it and must not grow meanwhile. Words that dst
// held before are not freed.
void BN_alias_with_flags(BIGNUM *dst, const BIGNUM *src, int extra)
{
    dst->words = src->words;
    dst->top = src->top;
    dst->allocated = src->allocated;
    dst->negative = src->negative;
    // dst keeps its own malloc mark, as that describes the object and not the words. The static
    // mark stops dst from freeing or growing the shared words.
    dst->flags = (dst->flags & BN_FLAG_MALLOCED) | (src->flags & ~BN_FLAG_MALLOCED)
                 | BN_FLAG_STATIC_DATA | extra;
}

// Swaps contents and not pointers, with the same steps for either condition. Both numbers need at
// least nwords allocated, and nwords must cover both tops.
void BN_cond_swap_consttime(BN_ULONG condition, BIGNUM *a, BIGNUM *b, int nwords)
{
    // Being volatile, the mask is loaded again for each swap, which keeps the compiler from
    // turning the masking into a branch on the condition.
    volatile BN_ULONG mask_slot = mask_nonzero(condition);
#define TSRN_CSWAP(x, y)                                                                           \
    do {                                                                                           \
        BN_ULONG m_ = mask_slot;                                                                   \
        BN_ULONG t_ = ((BN_ULONG)(x) ^ (BN_ULONG)(y)) & m_;                                        \
        (x) ^= (decltype(x))t_;                                                                    \
        (y) ^= (decltype(y))t_;                                                                    \
    } while (0)
    TSRN_CSWAP(a->top, b->top);
    TSRN_CSWAP(a->negative, b->negative);
    {
        // Only the constant-time mark travels with the value. The ownership flags describe
        // buffers, which stay where they are.
        BN_ULONG m_ = mask_slot & BN_FLAG_CONSTTIME;
        int t_ = (int)(((BN_ULONG)(a->flags ^ b->flags)) & m_);
        a->flags ^= t_;
        b->flags ^= t_;
    }
    for (int i = 0; i < nwords; i++)
        TSRN_CSWAP(a->words[i], b->words[i]);
#undef TSRN_CSWAP
}

int BN_assign_word(BIGNUM *bn, BN_ULONG w)
{
    if (bn_ensure_words(bn, 1) == nullptr)
        return 0;
    bn->words[0] = w;
    // Zero must be stored as top 0, or BN_test_zero would not recognise it.
    bn->top = w != 0 ? 1 : 0;
    bn->negative = 0;
    return 1;
}

BN_ULONG BN_word_value(const BIGNUM *bn)
{
    // A value too large for one word yields all ones, the same result as a one-word number of that
    // value.
    if (bn->top > 1)
        return BN_MASK2;
    if (bn->top == 1)
        return bn->words[0];
    return 0;
}

int BN_magnitude_equals_word(const BIGNUM *bn, BN_ULONG w)
{
    return (bn->top == 1 && bn->words[0] == w) || (w == 0 && bn->top == 0);
}

int BN_equals_word(const BIGNUM *bn, BN_ULONG w)
{
    return BN_magnitude_equals_word(bn, w) && (w == 0 || !bn->negative);
}

int BN_test_zero(const BIGNUM *bn)
{
    return bn->top == 0;
}

int BN_test_one(const BIGNUM *bn)
{
    return bn->top == 1 && bn->words[0] == 1 && !bn->negative;
}

int BN_test_odd(const BIGNUM *bn)
{
    return bn->top > 0 && (bn->words[0] & 1);
}

int BN_test_negative(const BIGNUM *bn)
{
    return bn->negative != 0;
}

void BN_set_sign(BIGNUM *bn, int want)
{
    // Zero never becomes negative, so comparisons need not deal with a second zero.
    bn->negative = (want != 0 && bn->top != 0) ? 1 : 0;
}

void BN_add_flags(BIGNUM *bn, int bits)
{
    bn->flags |= bits;
}

int BN_query_flags(const BIGNUM *bn, int bits)
{
    // Returns the matching bits themselves and not 0 or 1.
    return bn->flags & bits;
}

// Binary search for the highest set bit without branches. Where the upper half is non-zero, its
// width is added and w is replaced by that half. For 0x500 the count starts at 1, gains 8 (w
// becomes 5), then 2 (w becomes 1), and ends at 11.
int bn_word_bit_length(BN_ULONG w)
{
    BN_ULONG x, mask;
    int bits = (int)((w | (0 - w)) >> 63); /* 1 when w != 0 */

    x = w >> 32;
    // x | -x has its top bit set exactly when x is non-zero, so the mask is all ones or zero.
    mask = barrier((BN_ULONG)0 - ((x | (0 - x)) >> 63));
    bits += 32 & (int)mask;
    w ^= (x ^ w) & mask;

    x = w >> 16;
    mask = barrier((BN_ULONG)0 - ((x | (0 - x)) >> 63));
    bits += 16 & (int)mask;
    w ^= (x ^ w) & mask;

    x = w >> 8;
    mask = barrier((BN_ULONG)0 - ((x | (0 - x)) >> 63));
    bits += 8 & (int)mask;
    w ^= (x ^ w) & mask;

    x = w >> 4;
    mask = barrier((BN_ULONG)0 - ((x | (0 - x)) >> 63));
    bits += 4 & (int)mask;
    w ^= (x ^ w) & mask;

    x = w >> 2;
    mask = barrier((BN_ULONG)0 - ((x | (0 - x)) >> 63));
    bits += 2 & (int)mask;
    w ^= (x ^ w) & mask;

    x = w >> 1;
    mask = barrier((BN_ULONG)0 - ((x | (0 - x)) >> 63));
    bits += 1 & (int)mask;

    return bits;
}

int BN_bit_length(const BIGNUM *bn)
{
    int top = bn->top;
    if (top == 0)
        return 0;
    if (bn->flags & BN_FLAG_CONSTTIME) {
        int ret = 0;
        // Visits every allocated word so that the time does not depend on top: words below the top
        // one add 64 each, and the top one adds its own length.
        for (int i = 0; i < bn->allocated; i++) {
            BN_ULONG below = mask_lt((BN_ULONG)(i + 1), (BN_ULONG)top);
            BN_ULONG at = mask_eq((BN_ULONG)(i + 1), (BN_ULONG)top);
            ret += 64 & (int)below;
            ret += bn_word_bit_length(bn->words[i]) & (int)at;
        }
        return ret;
    }
    return (top - 1) * BN_BITS2 + bn_word_bit_length(bn->words[top - 1]);
}

int BN_test_bit(const BIGNUM *bn, int n)
{
    if (n < 0)
        return 0;
    int i = n / BN_BITS2;
    // Bits above the counted words read as 0.
    if (i >= bn->top)
        return 0;
    return (int)((bn->words[i] >> (n % BN_BITS2)) & 1);
}

int BN_turn_bit_on(BIGNUM *bn, int n)
{
    if (n < 0)
        return 0;
    int i = n / BN_BITS2;
    if (i >= bn->top) {
        if (bn_ensure_words(bn, i + 1) == nullptr)
            return 0;
        // Words between the old top and the new one may hold stale data and would otherwise become
        // part of the value.
        for (int k = bn->top; k <= i; k++)
            bn->words[k] = 0;
        bn->top = i + 1;
    }
    bn->words[i] |= (BN_ULONG)1 << (n % BN_BITS2);
    return 1;
}

int BN_turn_bit_off(BIGNUM *bn, int n)
{
    if (n < 0)
        return 0;
    int i = n / BN_BITS2;
    // Also returns 0 when the bit lies beyond the number and is already clear.
    if (i >= bn->top)
        return 0;
    bn->words[i] &= ~((BN_ULONG)1 << (n % BN_BITS2));
    // Clearing the highest set bit can leave leading zero words.
    bn_trim_top(bn);
    return 1;
}

// Reduces modulo 2^n without trimming. With three words and n = 70, w = 1 and b = 6: word 0 stays,
// word 1 keeps its low 6 bits and top becomes 2.
int bn_keep_low_bits_fixed_top(BIGNUM *bn, int n)
{
    if (n < 0)
        return 0;
    int w = n / BN_BITS2, b = n % BN_BITS2;
    // Word w does not exist, so there is nothing to cut: the number stays as it is and the result
    // is 0.
    if (w >= bn->top)
        return 0;
    if (b == 0) {
        bn->top = w;
    } else {
        bn->top = w + 1;
        bn->words[w] &= ~(BN_MASK2 << b);
    }
    return 1;
}

int BN_keep_low_bits(BIGNUM *bn, int n)
{
    if (!bn_keep_low_bits_fixed_top(bn, n))
        return 0;
    bn_trim_top(bn);
    return 1;
}

void bn_trim_top(BIGNUM *bn)
{
    int top = bn->top;
    while (top > 0 && bn->words[top - 1] == 0)
        top--;
    bn->top = top;
    // A negative number that shrank to nothing must lose its sign.
    if (top == 0)
        bn->negative = 0;
}

void bn_trim_top_consttime(BIGNUM *bn)
{
    int top = 0;
    const volatile BN_ULONG *w = bn->words;
    BN_ULONG seen = 0; /* stays all ones once a non-zero word below top was found (from the top) */
    // Walks the whole allocation from the top whatever the value. With top = 4 and words 7, 0, 9,
    // 0, index 2 is the first non-zero and sets top to 3; index 0 is non-zero too, but seen blocks
    // it.
    for (int i = bn->allocated - 1; i >= 0; i--) {
        BN_ULONG below = mask_lt((BN_ULONG)i, (BN_ULONG)bn->top);
        BN_ULONG nz = mask_nonzero(w[i]) & below;
        BN_ULONG first = nz & ~seen;
        top = select_int(first, i + 1, top);
        seen |= nz;
    }
    bn->top = top;
    // Clears the sign of a zero result without a branch.
    bn->negative &= (int)(mask_nonzero((BN_ULONG)top) & 1);
}

int BN_compare(const BIGNUM *a, const BIGNUM *b)
{
    // A null pointer ranks above any number here, while BN_compare_magnitude ranks it below.
    if (a == nullptr || b == nullptr) {
        if (a != nullptr)
            return -1;
        if (b != nullptr)
            return 1;
        return 0;
    }
    int gt = 1, lt = -1;
    if (a->negative != b->negative)
        return a->negative ? -1 : 1;
    if (a->negative) {
        gt = -1;
        lt = 1;
    }
    // More words mean a larger magnitude only for trimmed numbers. For two negatives gt and lt are
    // exchanged.
    if (a->top > b->top)
        return gt;
    if (a->top < b->top)
        return lt;
    for (int i = a->top - 1; i >= 0; i--) {
        if (a->words[i] > b->words[i])
            return gt;
        if (a->words[i] < b->words[i])
            return lt;
    }
    return 0;
}

int BN_compare_magnitude(const BIGNUM *a, const BIGNUM *b)
{
    if (a == nullptr || b == nullptr) {
        if (a != nullptr)
            return 1;
        if (b != nullptr)
            return -1;
        return 0;
    }
    if ((a->flags | b->flags) & BN_FLAG_CONSTTIME) {
        int common = a->top < b->top ? a->top : b->top;
        int res = 0;
        // Scans from the low end without stopping, so the last difference seen, the most
        // significant, decides. For {5, 1} against {9, 1} word 0 gives -1 and word 1 leaves it.
        for (int i = 0; i < common; i++) {
            BN_ULONG x = a->words[i], y = b->words[i];
            res = select_int(mask_lt(y, x), 1, res);
            res = select_int(mask_lt(x, y), -1, res);
        }
        // A non-zero word beyond the common length outweighs all below it; leading zeros change
        // nothing, so untrimmed numbers compare correctly.
        for (int i = common; i < a->top; i++)
            res = select_int(mask_nonzero(a->words[i]), 1, res);
        for (int i = common; i < b->top; i++)
            res = select_int(mask_nonzero(b->words[i]), -1, res);
        return res;
    }
    if (a->top != b->top)
        return a->top - b->top;
    for (int i = a->top - 1; i >= 0; i--) {
        if (a->words[i] != b->words[i])
            return a->words[i] > b->words[i] ? 1 : -1;
    }
    return 0;
}

int bn_set_top_fixed(BIGNUM *bn, int n)
{
    if (n < bn->top)
        return 0;
    if (bn_ensure_words(bn, n) == nullptr) {
        ERR_raise(ERR_LIB_BN, ERR_R_BN_LIB);
        return 0;
    }
    // Words from the old top upward are cleared by mask, so stale data does not enter the value.
    // The old top is needed here and is replaced afterwards.
    for (int i = 0; i < n; i++)
        bn->words[i] &= mask_lt((BN_ULONG)i, (BN_ULONG)bn->top);
    bn->top = n;
    return 1;
}

int bn_set_words(BIGNUM *bn, const BN_ULONG *source, int n)
{
    if (bn_ensure_words(bn, n) == nullptr) {
        ERR_raise(ERR_LIB_BN, ERR_R_BN_LIB);
        return 0;
    }
    if (n > 0)
        memcpy(bn->words, source, (size_t)n * sizeof(BN_ULONG));
    // The sign is kept from before, unless the trimmed value is zero.
    bn->top = n;
    bn_trim_top(bn);
    return 1;
}

int bn_export_words_padded(BN_ULONG *out, const BIGNUM *bn, int n)
{
    // Fails when the counted words do not fit, even if the excess ones are zero.
    if (n < bn->top)
        return 0;
    if (bn->top > 0)
        memcpy(out, bn->words, (size_t)bn->top * sizeof(BN_ULONG));
    if (n > bn->top)
        memset(out + bn->top, 0, (size_t)(n - bn->top) * sizeof(BN_ULONG));
    return 1;
}

void bn_clear_words_above_top(BIGNUM *bn)
{
    for (int i = bn->top; i < bn->allocated; i++)
        bn->words[i] = 0;
}

int tsrn_bn_equals_word_fixed_top(const BIGNUM *bn, BN_ULONG w)
{
    if (bn->negative || bn->top == 0)
        return 0;
    BN_ULONG acc = bn->words[0] ^ w;
    // Collects all differences before testing once, so the time depends on top and not on where a
    // difference lies. Leading zero words are accepted.
    for (int i = 1; i < bn->top; i++)
        acc |= bn->words[i];
    return (int)(mask_zero(acc) & 1);
}

int BN_security_strength(int L, int N)
{
    int secbits;
    if (L >= 15360)
        secbits = 256;
    else if (L >= 7680)
        secbits = 192;
    else if (L >= 3072)
        secbits = 128;
    else if (L >= 2048)
        secbits = 112;
    else if (L >= 1024)
        secbits = 80;
    else
        return 0;
    if (N == -1)
        return secbits;
    // Half of N caps the level from L, and below 80 the result is 0. L = 3072 with N = 224 gives
    // min(128, 112) = 112.
    int h = N / 2;
    if (h < 80)
        return 0;
    return h < secbits ? h : secbits;
}

BN_PROGRESS_CB *BN_PROGRESS_CB_create(void)
{
    // The memory is not initialised, so a callback must be set before the object is used.
    return (BN_PROGRESS_CB *)TSRN_malloc(sizeof(BN_PROGRESS_CB));
}

void BN_PROGRESS_CB_release(BN_PROGRESS_CB *cb)
{
    TSRN_free(cb);
}

void BN_PROGRESS_CB_set_int_callback(BN_PROGRESS_CB *cb, BN_PROGRESS_INT_FN callback,
                                     void *argument)
{
    // The form number is set together with the matching function pointer. The argument is stored
    // as a pointer, and releasing the object does not free it.
    cb->form = 2;
    cb->arg = argument;
    cb->callback.int_fn = callback;
}

} // extern "C"
