// Modular exponentiation: the dispatcher, sliding-window Montgomery
// exponentiation for public exponents, the constant-time fixed-window
// method (interleaved power table, masked gathers, 5-bit window kernels),
// the one-word base, the reciprocal method for even moduli, the pair of
// CRT halves and the two-base product.
#include <string.h>

#include "crypto/bn.h"
#include "internal/bn_ct.h"
#include "internal/cpucap.h"
#include "bn_local.h"
#include <tessarn/crypto.h>
#include <tessarn/err.h>

using namespace tsrn_bnct;

namespace {

// Moduli above this many words take the sliding window even for secrets.
constexpr int kConsttimeMaxWords = 0xFFFFF;
// Moduli up to this many words use the word kernels and the 5-bit window.
constexpr int kKernelMaxWords = 512;
// Table buffers below this size live on the stack.
constexpr size_t kStackTableBytes = 3072;

bool is_secret(const BIGNUM *x)
{
    return BN_query_flags(x, BN_FLAG_CONSTTIME) != 0;
}

// Sliding-window size by the exponent's bit length.
int sliding_window_bits(int b)
{
    return b >= 672 ? 6 : b >= 240 ? 5 : b >= 80 ? 4 : b >= 24 ? 3 : 1;
}

// Fixed-window size by 64 x the exponent's word count.
int consttime_window_bits(int b)
{
    return b > 937 ? 6 : b > 306 ? 5 : b > 89 ? 4 : b > 22 ? 3 : 1;
}

// r = 1, or 0 when |m| = 1: the result of any base to the exponent 0.
int exponent_zero(BIGNUM *r, const BIGNUM *m)
{
    if (BN_magnitude_equals_word(m, 1)) {
        BN_set_zero(r);
        return 1;
    }
    return BN_assign_word(r, 1);
}

// Montgomery context: the caller's, or a new one set up for m (owned).
class MontScope {
  public:
    MontScope(BN_MONTGOMERY_CTX *given, const BIGNUM *m, BN_CTX *ctx) : mont_(given)
    {
        if (mont_ != nullptr)
            return;
        owned_ = BN_MONTGOMERY_CTX_create();
        if (owned_ != nullptr && BN_MONTGOMERY_CTX_setup(owned_, m, ctx))
            mont_ = owned_;
    }
    ~MontScope() { BN_MONTGOMERY_CTX_release(owned_); }
    MontScope(const MontScope &) = delete;
    MontScope &operator=(const MontScope &) = delete;
    BN_MONTGOMERY_CTX *get() const { return mont_; }

  private:
    BN_MONTGOMERY_CTX *mont_ = nullptr;
    BN_MONTGOMERY_CTX *owned_ = nullptr;
};

// r = R mod m at m's width: R - m formed directly when m's top bit is set
// (then R - m < m), else 1 taken into Montgomery form.
int montgomery_one(BIGNUM *r, const BIGNUM *m, BN_MONTGOMERY_CTX *mont, BN_CTX *ctx)
{
    int top = m->top;
    if (m->words[top - 1] & ((BN_ULONG)1 << (BN_BITS2 - 1))) {
        if (bn_ensure_words(r, top) == nullptr)
            return 0;
        r->words[0] = (BN_ULONG)0 - m->words[0];
        for (int i = 1; i < top; i++)
            r->words[i] = ~m->words[i];
        r->top = top;
        r->negative = 0;
        return 1;
    }
    return bn_enter_montgomery_fixed_top(r, BN_const_one(), mont, ctx);
}

// The base of the constant-time exponentiation, as an operand of the
// Montgomery product (below R = 2^(64 * m->top)): a itself when it has fewer
// words than m; with as many words, a - m when that does not borrow, chosen
// with a mask (below m when m's top bit is set, as the fixed-size drivers
// ask); a full reduction only for a negative or longer base, both public.
// No comparison of the base with a secret modulus is branched on.
const BIGNUM *consttime_base(BIGNUM *reduced, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx)
{
    const int top = m->top;
    if (a->negative || a->top > top)
        return BN_nnmod(reduced, a, m, ctx) ? reduced : nullptr;
    if (a->top < top)
        return a;
    if (bn_ensure_words(reduced, top) == nullptr)
        return nullptr;
    BN_ULONG *d = reduced->words;
    const BN_ULONG keep = (BN_ULONG)0 - bn_words_sub(d, a->words, m->words, top);
    for (int i = 0; i < top; i++)
        d[i] = select(keep, a->words[i], d[i]);
    reduced->top = top;
    reduced->negative = 0;
    return reduced;
}

// The sliding-window scan over p's bits from the top, shared by every
// public-exponent method: square(r) squares the accumulator, multiply(r,
// k) multiplies it by the odd power a^(2k+1). The first squarings of 1
// are skipped.
// Bit i of a public number below its bit length.
inline bool exponent_bit(const BIGNUM *p, int i)
{
    return (p->words[i / BN_BITS2] >> (i % BN_BITS2)) & 1;
}

template <typename Square, typename Multiply>
bool sliding_window(const BIGNUM *p, int bits, int window, Square square, Multiply multiply)
{
    bool start = true;
    int i = bits - 1;
    for (;;) {
        if (!exponent_bit(p, i)) {
            if (!start && !square())
                return false;
            if (i == 0)
                return true;
            i--;
            continue;
        }
        int value = 1, end = 0;
        for (int k = 1; k < window && i - k >= 0; k++) {
            if (exponent_bit(p, i - k)) {
                value = (value << (k - end)) | 1;
                end = k;
            }
        }
        if (!start) {
            for (int k = 0; k <= end; k++) {
                if (!square())
                    return false;
            }
        }
        if (!multiply(value >> 1))
            return false;
        i -= end + 1;
        start = false;
        if (i < 0)
            return true;
    }
}

// Writes the low `top` words of b (zero above its top) as entry idx of an
// interleaved table of `width` entries.
void table_store(const BIGNUM *b, int top, BN_ULONG *table, int idx, int width)
{
    for (int j = 0; j < top; j++)
        table[(size_t)j * width + idx] = j < b->top ? b->words[j] : 0;
}

// Aligned, zeroed scratch taken from the stack below a size, else the heap;
// wiped when released.
class TableBuffer {
  public:
    explicit TableBuffer(size_t words) : bytes_(words * sizeof(BN_ULONG))
    {
        if (bytes_ + 64 <= kStackTableBytes) {
            base_ = (unsigned char *)(((uintptr_t)stack_ + 63) & ~(uintptr_t)63);
        } else {
            heap_ = (unsigned char *)TSRN_malloc(bytes_ + 64);
            if (heap_ == nullptr)
                return;
            base_ = (unsigned char *)(((uintptr_t)heap_ + 63) & ~(uintptr_t)63);
        }
        memset(base_, 0, bytes_);
    }
    ~TableBuffer()
    {
        if (base_ != nullptr)
            TESSARN_wipe(base_, bytes_);
        TSRN_free(heap_);
    }
    TableBuffer(const TableBuffer &) = delete;
    TableBuffer &operator=(const TableBuffer &) = delete;
    BN_ULONG *words() const { return (BN_ULONG *)base_; }

  private:
    size_t bytes_;
    unsigned char *base_ = nullptr;
    unsigned char *heap_ = nullptr;
    alignas(64) unsigned char stack_[kStackTableBytes];
};

// Copies x's words into top words, zero above its top.
void words_of(BN_ULONG *out, const BIGNUM *x, int top)
{
    for (int j = 0; j < top; j++)
        out[j] = j < x->top ? x->words[j] : 0;
}

// The sliding window of a public exponent straight on the word kernels:
// the odd powers of am (Montgomery form) in one buffer, the accumulator
// beside them, no number record per product. Leaves the Montgomery-form
// result in rr, which enters holding R mod m.
bool sliding_window_words(BIGNUM *rr, const BIGNUM *am, const BIGNUM *p, int bits, int window,
                          const BN_MONTGOMERY_CTX *mont, int top)
{
    const int count = 1 << (window - 1);
    TableBuffer buffer((size_t)top * (count + 2));
    BN_ULONG *powers = buffer.words();
    if (powers == nullptr || bn_ensure_words(rr, top) == nullptr)
        return false;
    BN_ULONG *acc = powers + (size_t)top * count, *square = acc + top;
    const BN_ULONG *np = mont->modulus.words, *n0 = &mont->n_prime;
    words_of(powers, am, top);
    if (window > 1) {
        bn_mont_mul_words(square, powers, powers, np, n0, top);
        for (int k = 1; k < count; k++)
            bn_mont_mul_words(powers + (size_t)top * k, powers + (size_t)top * (k - 1), square,
                              np, n0, top);
    }
    words_of(acc, rr, top);
    sliding_window(
        p, bits, window, [&] { return bn_mont_mul_words(acc, acc, acc, np, n0, top) != 0; },
        [&](int k) {
            return bn_mont_mul_words(acc, acc, powers + (size_t)top * k, np, n0, top) != 0;
        });
    memcpy(rr->words, acc, (size_t)top * sizeof(BN_ULONG));
    rr->top = top;
    rr->negative = 0;
    return true;
}

// A short public exponent (window 1) bit by bit on the word kernels, for
// the public-key operations (e = 65537: sixteen squarings and one product).
// The accumulator starts at am = a R, which spends no product on R mod m;
// the last step multiplies by a itself in ordinary form (or by 1 when p is
// even), which leaves Montgomery form in the same product. base is a
// reduced below m, am its Montgomery form; the result goes to r.
bool binary_public_words(BIGNUM *r, const BIGNUM *base, const BIGNUM *am, const BIGNUM *p,
                         int bits, const BN_MONTGOMERY_CTX *mont, int top)
{
    TableBuffer buffer((size_t)top * 3);
    BN_ULONG *acc = buffer.words();
    if (acc == nullptr || bn_ensure_words(r, top) == nullptr)
        return false;
    BN_ULONG *power = acc + top, *plain = power + top;
    const BN_ULONG *np = mont->modulus.words, *n0 = &mont->n_prime;
    words_of(acc, am, top);
    words_of(power, am, top);
    for (int i = bits - 2; i > 0; i--) {
        bn_mont_mul_words(acc, acc, acc, np, n0, top);
        if (exponent_bit(p, i))
            bn_mont_mul_words(acc, acc, power, np, n0, top);
    }
    if (bits > 1)
        bn_mont_mul_words(acc, acc, acc, np, n0, top);
    if (bits > 1 && exponent_bit(p, 0))
        words_of(plain, base, top);
    else
        plain[0] = 1; /* the buffer starts zeroed */
    bn_mont_mul_words(r->words, acc, plain, np, n0, top);
    r->top = top;
    r->negative = 0;
    bn_trim_top(r);
    return true;
}

// A number record over part of a table buffer.
void borrow_words(BIGNUM *b, BN_ULONG *words, int count)
{
    BN_init_empty(b);
    b->words = words;
    b->allocated = count;
    b->flags = BN_FLAG_STATIC_DATA;
}

// The window-5 path on the word kernels: builds the 32-entry table from
// am (entry 1) and tmp (entry 0), then runs the exponent from bit B down.
void window5_exponentiation(BIGNUM *tmp, BIGNUM *am, BN_ULONG *table, const BIGNUM *p, int bits,
                            const BN_ULONG *np, const BN_ULONG *n0, int top)
{
    BN_ULONG *t = tmp->words, *a = am->words;
    bn_table_scatter5(t, top, table, 0);
    bn_table_scatter5(a, top, table, 1);
    bn_mont_mul_words(t, a, a, np, n0, top);
    bn_table_scatter5(t, top, table, 2);
    for (int i = 4; i < 32; i *= 2) {
        bn_mont_mul_words(t, t, t, np, n0, top);
        bn_table_scatter5(t, top, table, i);
    }
    for (int i = 3; i <= 7; i += 2) {
        bn_mont_mul_gather5(t, a, table, np, n0, top, i - 1);
        bn_table_scatter5(t, top, table, i);
        for (int j = 2 * i; j < 32; j *= 2) {
            bn_mont_mul_words(t, t, t, np, n0, top);
            bn_table_scatter5(t, top, table, j);
        }
    }
    for (int i = 9; i <= 15; i += 2) {
        bn_mont_mul_gather5(t, a, table, np, n0, top, i - 1);
        bn_table_scatter5(t, top, table, i);
        bn_mont_mul_words(t, t, t, np, n0, top);
        bn_table_scatter5(t, top, table, 2 * i);
    }
    for (int i = 17; i < 32; i += 2) {
        bn_mont_mul_gather5(t, a, table, np, n0, top, i - 1);
        bn_table_scatter5(t, top, table, i);
    }

    int k = (bits - 1) % 5 + 1;
    bits -= k;
    int first = (int)(bn_window_bits_at(p, bits) & (((BN_ULONG)1 << k) - 1));
    bn_table_gather5(t, top, table, first);
    while (bits > 0) {
        bits -= 5;
        int wvalue = bn_table_get_bits5(p->words, bits);
        if (top % 8 == 0) {
            bn_mont_power5(t, t, table, np, n0, top, wvalue);
        } else {
            for (int s = 0; s < 5; s++)
                bn_mont_mul_words(t, t, t, np, n0, top);
            bn_mont_mul_gather5(t, t, table, np, n0, top, wvalue);
        }
    }
    tmp->top = top;
}

// The general fixed-window path over an interleaved table of 2^window
// entries of top words.
bool generic_exponentiation(BIGNUM *tmp, BIGNUM *am, BN_ULONG *table, const BIGNUM *p, int bits,
                            int window, BN_MONTGOMERY_CTX *mont, BN_CTX *ctx, int top)
{
    const int width = 1 << window;
    table_store(tmp, top, table, 0, width);
    table_store(am, top, table, 1, width);
    if (window > 1) {
        if (!bn_montgomery_multiply_fixed_top(tmp, am, am, mont, ctx))
            return false;
        for (int k = 2; k < width; k++) {
            table_store(tmp, top, table, k, width);
            if (k + 1 < width && !bn_montgomery_multiply_fixed_top(tmp, am, tmp, mont, ctx))
                return false;
        }
    }
    int k = (bits - 1) % window + 1;
    bits -= k;
    int first = (int)(bn_window_bits_at(p, bits) & (((BN_ULONG)1 << k) - 1));
    if (!bn_gather_window_consttime(tmp, top, table, first, window))
        return false;
    const BN_ULONG mask = ((BN_ULONG)1 << window) - 1;
    while (bits > 0) {
        for (int s = 0; s < window; s++) {
            if (!bn_montgomery_multiply_fixed_top(tmp, tmp, tmp, mont, ctx))
                return false;
        }
        bits -= window;
        int wvalue = (int)(bn_window_bits_at(p, bits) & mask);
        if (!bn_gather_window_consttime(am, top, table, wvalue, window) ||
            !bn_montgomery_multiply_fixed_top(tmp, tmp, am, mont, ctx))
            return false;
    }
    return true;
}

// The 52-bit IFMA pair kernels where they beat two exponentiations on the
// MULX/ADX rows: on Intel processors, or without BMI2/ADX. On AMD
// processors with IFMA the rows are faster at every pair size (1024 to
// 2048 bits).
bool pair_takes_ifma()
{
    if (!rsaz52_ifma_eligible() && !rsaz52_avxifma_eligible())
        return false;
    return tsrn_cap_intel() || !tsrn_bn_mulx_usable();
}

}  // namespace

extern "C" {

BN_ULONG bn_window_bits_at(const BIGNUM *a, int position)
{
    if (position < 0)
        return 0;
    int wi = position / BN_BITS2, s = position % BN_BITS2;
    if (wi >= a->top)
        return 0;
    BN_ULONG lo = a->words[wi] >> s;
    if (s != 0 && wi + 1 < a->top)
        lo |= a->words[wi + 1] << (BN_BITS2 - s);
    return lo;
}

int bn_gather_window_consttime(BIGNUM *b, int top, const BN_ULONG *table, int index, int w)
{
    if (bn_ensure_words(b, top) == nullptr)
        return 0;
    const int width = 1 << w;
    BN_ULONG *out = b->words;
    if (w <= 3) {
        BN_ULONG masks[8];
        for (int k = 0; k < width; k++)
            masks[k] = mask_eq((BN_ULONG)k, (BN_ULONG)index);
        for (int j = 0; j < top; j++) {
            const BN_ULONG *row = table + (size_t)j * width;
            BN_ULONG acc = 0;
            for (int k = 0; k < width; k++)
                acc |= row[k] & masks[k];
            out[j] = acc;
        }
    } else {
        const int s = 1 << (w - 2);
        const BN_ULONG y = (BN_ULONG)index >> (w - 2);
        const BN_ULONG x = (BN_ULONG)index & (BN_ULONG)(s - 1);
        const BN_ULONG y0 = mask_eq(y, 0), y1 = mask_eq(y, 1), y2 = mask_eq(y, 2),
                       y3 = mask_eq(y, 3);
        for (int j = 0; j < top; j++) {
            const BN_ULONG *row = table + (size_t)j * width;
            BN_ULONG acc = 0;
            for (int i = 0; i < s; i++) {
                BN_ULONG v = (row[i] & y0) | (row[s + i] & y1) | (row[2 * s + i] & y2) |
                             (row[3 * s + i] & y3);
                acc |= v & mask_eq(x, (BN_ULONG)i);
            }
            out[j] = acc;
        }
    }
    b->top = top;
    return 1;
}

int BN_mod_exp_any(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx)
{
    if (BN_test_odd(m)) {
        if (a->top == 1 && !a->negative && !is_secret(p) && !is_secret(a) && !is_secret(m))
            return BN_mod_exp_mont_word(r, a->words[0], p, m, ctx, nullptr);
        return BN_mod_exp_mont(r, a, p, m, ctx, nullptr);
    }
    return BN_mod_exp_recp(r, a, p, m, ctx);
}

int BN_mod_exp_mont(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                    BN_MONTGOMERY_CTX *in_mont)
{
    if (m->top <= kConsttimeMaxWords && (is_secret(a) || is_secret(p) || is_secret(m))) {
        int ret = bn_mod_exp_mont_fixed_top(r, a, p, m, ctx, in_mont);
        bn_trim_top_consttime(r);
        return ret;
    }
    if (!BN_test_odd(m)) {
        ERR_raise(ERR_LIB_BN, BN_R_CALLED_WITH_EVEN_MODULUS);
        return 0;
    }
    int bits = BN_bit_length(p);
    if (bits == 0)
        return exponent_zero(r, m);

    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *d = BN_CTX_get(ctx), *rr = BN_CTX_get(ctx);
    BIGNUM *val[32];
    val[0] = BN_CTX_get(ctx);
    MontScope mont(in_mont, m, ctx);
    if (val[0] == nullptr || mont.get() == nullptr)
        goto err;
    {
        const BIGNUM *aa = a;
        if (a->negative || BN_compare_magnitude(a, m) >= 0) {
            if (!BN_nnmod(d, a, m, ctx))
                goto err;
            aa = d; /* kept beside its Montgomery form for the short path */
        }
        if (!bn_enter_montgomery_fixed_top(val[0], aa, mont.get(), ctx))
            goto err;

        int window = sliding_window_bits(bits);
        BN_MONTGOMERY_CTX *mc = mont.get();
        const int top = mc->modulus.top;
        if (top >= 2 && top <= kKernelMaxWords && window == 1) {
            ret = binary_public_words(r, aa, val[0], p, bits, mc, top) ? 1 : 0;
            goto err;
        }
        if (top >= 2 && top <= kKernelMaxWords) {
            if (!montgomery_one(rr, m, mc, ctx) ||
                !sliding_window_words(rr, val[0], p, bits, window, mc, top) ||
                !BN_from_montgomery_form(r, rr, mc, ctx))
                goto err;
            ret = 1;
            goto err;
        }
        if (window > 1) {
            if (!bn_montgomery_multiply_fixed_top(d, val[0], val[0], mont.get(), ctx))
                goto err;
            for (int i = 1; i < 1 << (window - 1); i++) {
                val[i] = BN_CTX_get(ctx);
                if (val[i] == nullptr ||
                    !bn_montgomery_multiply_fixed_top(val[i], val[i - 1], d, mont.get(), ctx))
                    goto err;
            }
        }
        if (!montgomery_one(rr, m, mont.get(), ctx))
            goto err;
        bool ok = sliding_window(
            p, bits, window,
            [&] { return bn_montgomery_multiply_fixed_top(rr, rr, rr, mc, ctx) != 0; },
            [&](int k) { return bn_montgomery_multiply_fixed_top(rr, rr, val[k], mc, ctx) != 0; });
        if (!ok || !BN_from_montgomery_form(r, rr, mc, ctx))
            goto err;
    }
    ret = 1;
err:
    BN_CTX_close_frame(ctx);
    return ret;
}

int bn_mod_exp_mont_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                              BN_CTX *ctx, BN_MONTGOMERY_CTX *in_mont)
{
    /* a given context was set up for m, and setup refuses an even modulus:
     * a secret modulus is then not tested again */
    if (in_mont == nullptr && !BN_test_odd(m)) {
        ERR_raise(ERR_LIB_BN, BN_R_CALLED_WITH_EVEN_MODULUS);
        return 0;
    }
    if (m->top > kConsttimeMaxWords)
        return BN_mod_exp_mont(r, a, p, m, ctx, in_mont);
    int bits = BN_BITS2 * p->top;
    if (bits == 0)
        return exponent_zero(r, m);

    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *reduced = BN_CTX_get(ctx);
    MontScope mont(in_mont, m, ctx);
    if (reduced == nullptr || mont.get() == nullptr) {
        BN_CTX_close_frame(ctx);
        return 0;
    }
    const BIGNUM *aa = consttime_base(reduced, a, m, ctx);
    if (aa == nullptr) {
        BN_CTX_close_frame(ctx);
        return 0;
    }
    BN_MONTGOMERY_CTX *mc = mont.get();

    /* fixed-size drivers where a processor qualifies */
    {
        int size = 0;
        if (aa->top == 16 && p->top == 16 && BN_bit_length(m) == 1024 && rsaz1024_avx2_eligible())
            size = 16;
        else if (aa->top == 8 && p->top == 8 && BN_bit_length(m) == 512)
            size = 8;
        if (size != 0) {
            if (bn_ensure_words(r, size) != nullptr) {
                if (size == 16)
                    bn_rsaz_1024_mod_exp_avx2(r->words, aa->words, p->words, m->words,
                                              mc->r_squared.words, mc->n_prime);
                else
                    bn_rsaz_512_mod_exp(r->words, aa->words, p->words, m->words, mc->n_prime,
                                        mc->r_squared.words);
                r->top = size; /* fixed top: callers trim */
                r->negative = 0;
                ret = 1;
            }
            BN_CTX_close_frame(ctx);
            return ret;
        }
    }

    {
        const int top = m->top;
        int window = consttime_window_bits(bits);
        if (window >= 5 && top <= kKernelMaxWords)
            window = 5;
        const bool kernels = window == 5 && top > 1 && top <= kKernelMaxWords;
        const int width = 1 << window;
        size_t words = (size_t)top * width + (size_t)(2 * top > width ? 2 * top : width);
        if (kernels)
            words += (size_t)top;
        TableBuffer buffer(words);
        BN_ULONG *table = buffer.words();
        if (table == nullptr)
            goto err;
        BIGNUM tmp, am;
        borrow_words(&tmp, table + (size_t)top * width, top);
        borrow_words(&am, table + (size_t)top * width + top, top);

        if (!montgomery_one(&tmp, m, mc, ctx) || !bn_enter_montgomery_fixed_top(&am, aa, mc, ctx))
            goto err;

        if (kernels) {
            bn_set_top_fixed(&am, top);
            bn_set_top_fixed(&tmp, top);
            BN_ULONG *np = am.words + top;
            memcpy(np, mc->modulus.words, (size_t)top * sizeof(BN_ULONG));
            window5_exponentiation(&tmp, &am, table, p, bits, np, &mc->n_prime, top);
        } else if (!generic_exponentiation(&tmp, &am, table, p, bits, window, mc, ctx, top)) {
            goto err;
        }
        if (!bn_from_montgomery_fixed_top(r, &tmp, mc, ctx))
            goto err;
    }
    ret = 1;
err:
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_mod_exp_mont_word(BIGNUM *r, BN_ULONG a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                         BN_MONTGOMERY_CTX *in_mont)
{
    if (is_secret(p) || is_secret(m)) {
        ERR_raise(ERR_LIB_BN, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (!BN_test_odd(m)) {
        ERR_raise(ERR_LIB_BN, BN_R_CALLED_WITH_EVEN_MODULUS);
        return 0;
    }
    if (m->top == 1)
        a %= m->words[0];
    int bits = BN_bit_length(p);
    if (bits == 0)
        return exponent_zero(r, m);
    if (a == 0) {
        BN_set_zero(r);
        return 1;
    }

    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *rr = BN_CTX_get(ctx);
    MontScope mont(in_mont, m, ctx);
    if (rr == nullptr || mont.get() == nullptr)
        goto err;
    {
        BN_MONTGOMERY_CTX *mc = mont.get();
        bool r_is_one = true;
        /* multiplies the plain word w into the Montgomery-form accumulator */
        auto fold = [&](BN_ULONG w) {
            if (r_is_one) {
                r_is_one = false;
                return BN_assign_word(rr, w) && BN_to_montgomery_form(rr, rr, mc, ctx);
            }
            return BN_scale_by_word(rr, w) && BN_div(nullptr, rr, rr, m, ctx);
        };
        BN_ULONG w = a;
        for (int b = bits - 2; b >= 0; b--) {
            BN_ULONG next = w * w;
            if (next / w != w) {
                if (!fold(w))
                    goto err;
                next = 1;
            }
            w = next;
            if (!r_is_one && !BN_mod_multiply_montgomery(rr, rr, rr, mc, ctx))
                goto err;
            if (BN_test_bit(p, b)) {
                next = w * a;
                if (next / a != w) {
                    if (!fold(w))
                        goto err;
                    next = a;
                }
                w = next;
            }
        }
        if (w != 1 && !fold(w))
            goto err;
        if (r_is_one) {
            if (!BN_assign_word(r, 1))
                goto err;
        } else if (!BN_from_montgomery_form(r, rr, mc, ctx)) {
            goto err;
        }
    }
    ret = 1;
err:
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_mod_exp_recp(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx)
{
    if (is_secret(a) || is_secret(p) || is_secret(m)) {
        ERR_raise(ERR_LIB_BN, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    int bits = BN_bit_length(p);
    if (bits == 0)
        return exponent_zero(r, m);

    int ret = 0;
    BN_RECIPROCAL_CTX recp;
    BN_RECIPROCAL_CTX_init(&recp);
    BN_CTX_start(ctx);
    BIGNUM *aa = BN_CTX_get(ctx);
    BIGNUM *val[32];
    val[0] = BN_CTX_get(ctx);
    if (val[0] == nullptr)
        goto err;
    if (m->negative) {
        if (BN_assign(aa, m) == nullptr)
            goto err;
        aa->negative = 0;
        if (!BN_RECIPROCAL_CTX_set(&recp, aa, ctx))
            goto err;
    } else if (!BN_RECIPROCAL_CTX_set(&recp, m, ctx)) {
        goto err;
    }
    if (!BN_nnmod(val[0], a, m, ctx))
        goto err;
    if (BN_test_zero(val[0])) {
        BN_set_zero(r);
        ret = 1;
        goto err;
    }
    {
        int window = sliding_window_bits(bits);
        if (window > 1) {
            if (!BN_mod_mul_reciprocal(aa, val[0], val[0], &recp, ctx))
                goto err;
            for (int i = 1; i < 1 << (window - 1); i++) {
                val[i] = BN_CTX_get(ctx);
                if (val[i] == nullptr || !BN_mod_mul_reciprocal(val[i], val[i - 1], aa, &recp, ctx))
                    goto err;
            }
        }
        const BIGNUM *pp = p;
        if (r == p) {
            BIGNUM *copy = BN_CTX_get(ctx);
            if (copy == nullptr || BN_assign(copy, p) == nullptr)
                goto err;
            pp = copy;
        }
        if (!BN_assign_word(r, 1))
            goto err;
        bool ok = sliding_window(
            pp, bits, window, [&] { return BN_mod_mul_reciprocal(r, r, r, &recp, ctx) != 0; },
            [&](int k) { return BN_mod_mul_reciprocal(r, r, val[k], &recp, ctx) != 0; });
        if (!ok)
            goto err;
    }
    ret = 1;
err:
    BN_CTX_close_frame(ctx);
    BN_RECIPROCAL_CTX_release(&recp);
    return ret;
}

int BN_mod_exp_mont_pair(BIGNUM *r1, const BIGNUM *a1, const BIGNUM *p1, const BIGNUM *m1,
                         BN_MONTGOMERY_CTX *mont1, BIGNUM *r2, const BIGNUM *a2, const BIGNUM *p2,
                         const BIGNUM *m2, BN_MONTGOMERY_CTX *mont2, BN_CTX *ctx)
{
    if (pair_takes_ifma()) {
        static const int kSizes[][2] = {{16, 1024}, {24, 1536}, {32, 2048}};
        for (const auto &size : kSizes) {
            int words = size[0], bits = size[1];
            if (a1->top != words || a2->top != words || p1->top != words || p2->top != words ||
                BN_bit_length(m1) != bits || BN_bit_length(m2) != bits)
                continue;
            if (bn_ensure_words(r1, words) == nullptr || bn_ensure_words(r2, words) == nullptr)
                return 0;
            MontScope c1(mont1, m1, ctx), c2(mont2, m2, ctx);
            if (c1.get() == nullptr || c2.get() == nullptr)
                return 0;
            int ret = bn_rsaz_mod_exp_dual(r1->words, a1->words, p1->words, m1->words,
                                           c1.get()->r_squared.words, c1.get()->n_prime, r2->words,
                                           a2->words, p2->words, m2->words,
                                           c2.get()->r_squared.words, c2.get()->n_prime, bits);
            r1->top = r2->top = words;
            r1->negative = r2->negative = 0;
            bn_trim_top_consttime(r1);
            bn_trim_top_consttime(r2);
            return ret;
        }
    }
    int ret1 = bn_mod_exp_mont_fixed_top(r1, a1, p1, m1, ctx, mont1);
    bn_trim_top_consttime(r1);
    int ret2 = bn_mod_exp_mont_fixed_top(r2, a2, p2, m2, ctx, mont2);
    bn_trim_top_consttime(r2);
    return ret1 && ret2;
}

int BN_mod_exp2_mont(BIGNUM *r, const BIGNUM *a1, const BIGNUM *p1, const BIGNUM *a2,
                     const BIGNUM *p2, const BIGNUM *m, BN_CTX *ctx, BN_MONTGOMERY_CTX *in_mont)
{
    if (!BN_test_odd(m)) {
        ERR_raise(ERR_LIB_BN, BN_R_CALLED_WITH_EVEN_MODULUS);
        return 0;
    }
    int bits1 = BN_bit_length(p1), bits2 = BN_bit_length(p2);
    if (bits1 == 0 && bits2 == 0)
        return exponent_zero(r, m);
    int bits = bits1 > bits2 ? bits1 : bits2;
    const int w1 = sliding_window_bits(bits1), w2 = sliding_window_bits(bits2);

    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *d = BN_CTX_get(ctx), *rr = BN_CTX_get(ctx);
    BIGNUM *val1[32], *val2[32];
    val1[0] = BN_CTX_get(ctx);
    val2[0] = BN_CTX_get(ctx);
    MontScope mont(in_mont, m, ctx);
    if (val2[0] == nullptr || mont.get() == nullptr)
        goto err;
    {
        BN_MONTGOMERY_CTX *mc = mont.get();
        /* the odd powers of one base in Montgomery form; false on failure,
         * *zero set when the base is 0 mod m */
        auto powers = [&](BIGNUM **val, const BIGNUM *base, int window, bool *zero) {
            const BIGNUM *b = base;
            if (base->negative || BN_compare_magnitude(base, m) >= 0) {
                if (!BN_nnmod(val[0], base, m, ctx))
                    return false;
                b = val[0];
            }
            if (BN_test_zero(b)) {
                *zero = true;
                return true;
            }
            if (!BN_to_montgomery_form(val[0], b, mc, ctx))
                return false;
            if (window > 1) {
                if (!BN_mod_multiply_montgomery(d, val[0], val[0], mc, ctx))
                    return false;
                for (int i = 1; i < 1 << (window - 1); i++) {
                    val[i] = BN_CTX_get(ctx);
                    if (val[i] == nullptr ||
                        !BN_mod_multiply_montgomery(val[i], val[i - 1], d, mc, ctx))
                        return false;
                }
            }
            return true;
        };
        bool zero = false;
        if (!powers(val1, a1, w1, &zero) || (!zero && !powers(val2, a2, w2, &zero)))
            goto err;
        if (zero) {
            BN_set_zero(r);
            ret = 1;
            goto err;
        }
        if (!BN_to_montgomery_form(rr, BN_const_one(), mc, ctx))
            goto err;
        bool r_is_one = true;
        int window1 = 0, window2 = 0, pos1 = 0, pos2 = 0;
        /* the window of p starting at bit i: its lowest set bit and value */
        auto open_window = [](const BIGNUM *p, int i, int w, int *pos) {
            int j = i - w + 1;
            if (j < 0)
                j = 0;
            while (!BN_test_bit(p, j))
                j++;
            *pos = j;
            int value = 0;
            for (int k = i; k >= j; k--)
                value = (value << 1) | BN_test_bit(p, k);
            return value;
        };
        for (int i = bits - 1; i >= 0; i--) {
            if (!r_is_one && !BN_mod_multiply_montgomery(rr, rr, rr, mc, ctx))
                goto err;
            if (window1 == 0 && BN_test_bit(p1, i))
                window1 = open_window(p1, i, w1, &pos1);
            if (window2 == 0 && BN_test_bit(p2, i))
                window2 = open_window(p2, i, w2, &pos2);
            if (window1 != 0 && i == pos1) {
                if (!BN_mod_multiply_montgomery(rr, rr, val1[window1 >> 1], mc, ctx))
                    goto err;
                window1 = 0;
                r_is_one = false;
            }
            if (window2 != 0 && i == pos2) {
                if (!BN_mod_multiply_montgomery(rr, rr, val2[window2 >> 1], mc, ctx))
                    goto err;
                window2 = 0;
                r_is_one = false;
            }
        }
        if (!BN_from_montgomery_form(r, rr, mc, ctx))
            goto err;
    }
    ret = 1;
err:
    BN_CTX_close_frame(ctx);
    return ret;
}

}  // extern "C"
