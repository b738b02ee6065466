// Blinding pairs for private-key operations: the factor A = r^e and the
// unblinding factor r^-1 modulo m, squared on every use and drawn anew
// every 32nd use.
#include "crypto/bn.h"
#include "internal/bn_ct.h"
#include <tessarn/crypto.h>
#include <tessarn/err.h>

using namespace tsrn_bnct;

namespace {

// Masks the operand of a private-key operation and takes the mask off the result: with d undoing
// e, (n * r^e)^d * r^-1 = n^d mod m. BN_BLINDING_create_param sets up the pair,
// BN_BLINDING_convert_ex moves it on through update and multiplies n by one half, and
// BN_BLINDING_invert_ex multiplies by the other. When the count runs out, update calls back into
// BN_BLINDING_create_param on the same object. Converting changes the pair and the counter without
// taking the lock here, so callers sharing an object must serialise those calls.
constexpr int kRedrawEvery = 32;
constexpr int kMaxDraws = 33;

// The caller's context, or one of our own for the duration of a call.
struct CtxOrOwn {
    BN_CTX *ctx;
    // Set only when the context was made here, so a caller's context is not released. ctx is still
    // null if creation failed, and each function using this struct tests for that.
    BN_CTX *own = nullptr;
    explicit CtxOrOwn(BN_CTX *given) : ctx(given)
    {
        if (ctx == nullptr)
            ctx = own = BN_CTX_create();
    }
    ~CtxOrOwn() { BN_CTX_release(own); }
    CtxOrOwn(const CtxOrOwn &) = delete;
    CtxOrOwn &operator=(const CtxOrOwn &) = delete;
};

// Named as its errors are recorded.
BN_BLINDING *BN_BLINDING_new(const BIGNUM *m)
{
    // The zeroed memory leaves both factors and the exponent null, which is how
    // BN_BLINDING_create_param tells what it still has to create.
    auto *ret = static_cast<BN_BLINDING *>(TSRN_zalloc(sizeof(BN_BLINDING)));
    if (ret == nullptr)
        return nullptr;
    ret->lock = CRYPTO_THREAD_lock_new();
    if (ret->lock == nullptr) {
        ERR_raise(ERR_LIB_BN, ERR_R_CRYPTO_LIB);
        TSRN_free(ret);
        return nullptr;
    }
    ret->thread_id = (uint32_t)CRYPTO_THREAD_get_current_id();
    ret->modulus = BN_clone(m);
    if (ret->modulus == nullptr) {
        BN_BLINDING_free(ret);
        return nullptr;
    }
    if (BN_query_flags(m, BN_FLAG_CONSTTIME))
        BN_add_flags(ret->modulus, BN_FLAG_CONSTTIME);
    ret->counter = -1;
    return ret;
}

// Draws r and its inverse, retrying while r is not invertible.
int draw_pair(BN_BLINDING *b, BN_CTX *ctx)
{
    for (int draws = 1;; draws++) {
        if (!BN_rand_private_below(b->blinding_factor, b->modulus, 0, ctx))
            return 0;
        // Separates a draw that has no inverse, which is worth another try, from a real failure,
        // which ends the loop at once.
        int no_inverse = 0;
        if (bn_mod_inverse_core(b->unblinding_factor, b->blinding_factor, b->modulus, ctx,
                                &no_inverse)
            != nullptr)
            return 1;
        if (!no_inverse)
            return 0;
        if (draws == kMaxDraws) {
            ERR_raise(ERR_LIB_BN, BN_R_TOO_MANY_ITERATIONS);
            return 0;
        }
    }
}

int update(BN_BLINDING *b, BN_CTX *ctx)
{
    // The first convert takes the fresh pair as drawn and sets the counter to 0. Converts 2 to 32
    // square it, and convert 33 brings the counter to 32, redraws and resets it, so a draw serves
    // 32 uses.
    if (b->counter == -1) {
        b->counter = 0;
        return 1;
    }
    int ok;
    if (++b->counter == kRedrawEvery && b->exponent != nullptr) {
        ok = BN_BLINDING_create_param(b, nullptr, nullptr, ctx, nullptr, nullptr) != nullptr;
    } else if (b->montgomery != nullptr) {
        // Squaring both halves keeps them matched, as (r^e)^2 = (r^2)^e and (r^-1)^2 = (r^2)^-1. A
        // Montgomery product of two values in Montgomery form stays in that form.
        ok = bn_montgomery_multiply_fixed_top(b->blinding_factor, b->blinding_factor,
                                              b->blinding_factor, b->montgomery, ctx)
             && bn_montgomery_multiply_fixed_top(b->unblinding_factor, b->unblinding_factor,
                                                 b->unblinding_factor, b->montgomery, ctx);
    } else {
        ok = BN_mod_multiply(b->blinding_factor, b->blinding_factor, b->blinding_factor,
                             b->modulus, ctx)
             && BN_mod_multiply(b->unblinding_factor, b->unblinding_factor, b->unblinding_factor,
                                b->modulus, ctx);
    }
    if (b->counter == kRedrawEvery)
        b->counter = 0;
    return ok;
}

} // namespace

extern "C" {

// With b given, m is ignored, and a null e, exp_function or mont keeps the stored one, which is
// how update redraws. mont is kept as a pointer and BN_BLINDING_free does not release it, so it
// must outlive the object.
BN_BLINDING *BN_BLINDING_create_param(BN_BLINDING *b, const BIGNUM *e, const BIGNUM *m,
                                      BN_CTX *in_ctx,
                                      BN_BLINDING_EXP_FN exp_function, BN_MONTGOMERY_CTX *mont)
{
    BN_BLINDING *ret = b;
    if (ret == nullptr) {
        if (m == nullptr) {
            ERR_raise(ERR_LIB_BN, ERR_R_PASSED_NULL_PARAMETER);
            return nullptr;
        }
        if ((ret = BN_BLINDING_new(m)) == nullptr)
            return nullptr;
    }
    CtxOrOwn c(in_ctx);
    BN_CTX *ctx = c.ctx;
    if (ctx == nullptr)
        goto err;
    if (ret->blinding_factor == nullptr && (ret->blinding_factor = BN_create()) == nullptr)
        goto err;
    if (ret->unblinding_factor == nullptr && (ret->unblinding_factor = BN_create()) == nullptr)
        goto err;
    if (e != nullptr) {
        BIGNUM *copy = BN_clone(e);
        if (copy == nullptr)
            goto err;
        BN_release(ret->exponent);
        ret->exponent = copy;
    }
    if (ret->exponent == nullptr)
        goto err;
    if (exp_function != nullptr)
        ret->exp_function = exp_function;
    if (mont != nullptr)
        ret->montgomery = mont;
    // r itself lies in blinding_factor and is overwritten by r^e below, so its inverse has to be
    // taken first.
    if (!draw_pair(ret, ctx))
        goto err;
    if (ret->exp_function != nullptr && ret->montgomery != nullptr) {
        if (!ret->exp_function(ret->blinding_factor, ret->blinding_factor, ret->exponent,
                               ret->modulus, ctx, ret->montgomery))
            goto err;
    } else if (!BN_mod_exp_any(ret->blinding_factor, ret->blinding_factor, ret->exponent,
                               ret->modulus, ctx)) {
        goto err;
    }
    // Only the factors enter Montgomery form. One Montgomery product with an ordinary n then gives
    // n * (A * R) * R^-1 = n * A, again an ordinary number.
    if (ret->montgomery != nullptr
        && (!bn_enter_montgomery_fixed_top(ret->blinding_factor, ret->blinding_factor,
                                           ret->montgomery, ctx)
            || !bn_enter_montgomery_fixed_top(ret->unblinding_factor, ret->unblinding_factor,
                                              ret->montgomery, ctx)))
        goto err;
    return ret;
err:
    // A caller's object stays the caller's to free, even on failure.
    if (b == nullptr)
        BN_BLINDING_free(ret);
    return nullptr;
}

void BN_BLINDING_free(BN_BLINDING *b)
{
    if (b == nullptr)
        return;
    BN_release_wiped(b->blinding_factor);
    BN_release_wiped(b->unblinding_factor);
    BN_release(b->exponent);
    BN_release(b->modulus);
    CRYPTO_THREAD_lock_free(b->lock);
    TSRN_free(b);
}

int BN_BLINDING_convert_ex(BIGNUM *n, BIGNUM *r, BN_BLINDING *b, BN_CTX *in_ctx)
{
    if (b->blinding_factor == nullptr || b->unblinding_factor == nullptr) {
        ERR_raise(ERR_LIB_BN, BN_R_NOT_INITIALIZED);
        return 0;
    }
    CtxOrOwn c(in_ctx);
    if (c.ctx == nullptr || !update(b, c.ctx))
        return 0;
    // Copied after update, so it matches the factor applied below. A caller holding r can still
    // unblind this n once later converts have moved b on.
    if (r != nullptr && BN_assign(r, b->unblinding_factor) == nullptr)
        return 0;
    if (b->montgomery != nullptr)
        return BN_mod_multiply_montgomery(n, n, b->blinding_factor, b->montgomery, c.ctx);
    return BN_mod_multiply(n, n, b->blinding_factor, b->modulus, c.ctx);
}

int BN_BLINDING_invert_ex(BIGNUM *n, const BIGNUM *r, BN_BLINDING *b, BN_CTX *in_ctx)
{
    const BIGNUM *v = r != nullptr ? r : b->unblinding_factor;
    if (v == nullptr) {
        ERR_raise(ERR_LIB_BN, BN_R_NOT_INITIALIZED);
        return 0;
    }
    CtxOrOwn c(in_ctx);
    if (c.ctx == nullptr)
        return 0;
    if (b->montgomery == nullptr)
        return BN_mod_multiply(n, n, v, b->modulus, c.ctx);

    /* Bring n to the factor's width without branching on n's own length,
     * so the product takes the fixed-width path whatever n's value is. */
    int width = v->top;
    if (bn_ensure_words(n, width) == nullptr)
        return 0;
    // With n of 2 words and a width of 4, words 2 and 3 are cleared and top becomes 4; an n
    // already wider than the factor keeps its top.
    BN_ULONG ntop = (BN_ULONG)n->top;
    for (int i = 0; i < width; i++)
        n->words[i] &= mask_lt((BN_ULONG)i, ntop);
    n->top = select_int(mask_lt(ntop, (BN_ULONG)width), width, n->top);
    if (!bn_montgomery_multiply_fixed_top(n, n, v, b->montgomery, c.ctx))
        return 0;
    bn_trim_top_consttime(n);
    return 1;
}

} // extern "C"
