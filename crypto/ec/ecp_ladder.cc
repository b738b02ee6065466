// The three step functions of the Montgomery ladder over GF(p): x-only
// projective pairs (X : Z), a differential addition and a doubling per
// step, and the recovery of the full point at the end.
//
// On the Montgomery method every value stays at the field's full word count
// (never trimmed), products go through the fixed-width Montgomery kernel and
// sums through the masked modular add and subtract, so that no branch and no
// memory index depends on the scalar. The simple method runs the same
// formulas through its field slots.
#include <cstring>

#include "crypto/ec.h"
#include "internal/constant_time.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

class Field {
  public:
    Field(const EC_GROUP *g, BN_CTX *ctx)
        : g_(g), ctx_(ctx), p_(g->field), w_(g->field->top),
          mont_(g->kernels->fixed_width_ladder ? static_cast<BN_MONTGOMERY_CTX *>(g->field_data1)
                                               : nullptr)
    {}

    int words() const { return w_; }
    bool fixed() const { return mont_ != nullptr; }

    // Brings a number to the full word count (no-op for the simple method).
    bool widen(BIGNUM *a) const { return bn_set_top_fixed(a, w_) != 0; }
    bool mul(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) const
    {
        if (mont_ != nullptr)
            return bn_montgomery_multiply_fixed_top(r, a, b, mont_, ctx_) != 0;
        return g_->meth->field_mul(g_, r, a, b, ctx_) != 0;
    }
    bool sqr(BIGNUM *r, const BIGNUM *a) const { return mul(r, a, a); }
    bool add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) const
    {
        if (!bn_mod_plus_fixed_top(r, a, b, p_))
            return false;
        if (mont_ == nullptr)
            bn_trim_top(r);
        return true;
    }
    bool sub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) const
    {
        if (!bn_mod_minus_fixed_top(r, a, b, p_))
            return false;
        if (mont_ == nullptr)
            bn_trim_top(r);
        return true;
    }
    bool dbl(BIGNUM *r, const BIGNUM *a, int times = 1) const
    {
        if (!add(r, a, a))
            return false;
        for (int i = 1; i < times; i++)
            if (!add(r, r, r))
                return false;
        return true;
    }
    // A copy of a group constant at the full word count.
    bool load(BIGNUM *r, const BIGNUM *a) const
    {
        if (BN_assign(r, a) == nullptr)
            return false;
        return mont_ == nullptr || widen(r);
    }
    // r = a^-1 by Fermat's little theorem over the public exponent p - 2,
    // with fixed-width products only.
    bool inv(BIGNUM *r, const BIGNUM *a, BIGNUM *acc, BIGNUM *e) const
    {
        if (mont_ == nullptr) {
            const auto *m = g_->meth;
            if (m->field_decode != nullptr && !m->field_decode(g_, r, a, ctx_))
                return false;
            if (!m->field_inv(g_, r, m->field_decode != nullptr ? r : a, ctx_))
                return false;
            return m->field_encode == nullptr || m->field_encode(g_, r, r, ctx_);
        }
        if (!BN_assign_word(e, 2) || !BN_signed_sub(e, p_, e))
            return false;
        if (!load(acc, static_cast<const BIGNUM *>(g_->field_data2)))
            return false;
        for (int i = BN_bit_length(e) - 1; i >= 0; i--) {
            if (!sqr(acc, acc))
                return false;
            if (BN_test_bit(e, i) && !mul(acc, acc, a))
                return false;
        }
        return BN_assign(r, acc) != nullptr;
    }
    bool one(BIGNUM *r) const
    {
        if (mont_ != nullptr)
            return load(r, static_cast<const BIGNUM *>(g_->field_data2));
        return BN_assign_word(r, 1) != 0;
    }

  private:
    const EC_GROUP *g_;
    BN_CTX *ctx_;
    const BIGNUM *p_;
    int w_;
    BN_MONTGOMERY_CTX *mont_;
};

// All ones when the first w words of a are zero.
BN_ULONG zero_mask(const BIGNUM *a, int w)
{
    BN_ULONG acc = 0;
    for (int i = 0; i < w && i < a->allocated; i++)
        acc |= a->words[i];
    return constant_time_is_zero_bn(acc);
}

// r = mask ? a : r over w words; r keeps its word count w.
void select_words(BIGNUM *r, const BIGNUM *a, BN_ULONG mask, int w)
{
    for (int i = 0; i < w; i++)
        r->words[i] = constant_time_select_bn(mask, a->words[i], r->words[i]);
}

// A random multiplier in [1, p-1], in the field's representation.
bool random_lambda(const EC_GROUP *group, BIGNUM *r, BN_CTX *ctx)
{
    do {
        if (!BN_rand_private_below(r, group->field, 0, ctx))
            return false;
    } while (BN_test_zero(r));
    return group->meth->field_encode == nullptr || group->meth->field_encode(group, r, r, ctx);
}

}  // namespace

int tsrn_ec_GFp_simple_ladder_pre(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p,
                                  BN_CTX *ctx)
{
    if (!p->Z_is_one)
        return 0;
    Field f(group, ctx);
    BN_CTX_start(ctx);
    BIGNUM *a = BN_CTX_get(ctx), *b = BN_CTX_get(ctx);
    bool ok = b != nullptr && f.load(a, group->a) && f.load(b, group->b);
    if (ok && f.fixed())
        ok = f.widen(p->X) && f.widen(p->Y);
    BIGNUM *x = p->X;
    // r = 2p: X = (x^2 - a)^2 - 8*b*x, Z = 4*(x*(x^2 + a) + b)
    ok = ok && f.sqr(s->X, x) && f.sub(r->Z, s->X, a) && f.sqr(r->Z, r->Z) && f.mul(s->Y, b, x) &&
         f.dbl(s->Y, s->Y, 3) && f.sub(r->X, r->Z, s->Y) && f.add(s->Z, s->X, a) &&
         f.mul(s->Z, s->Z, x) && f.add(s->Z, s->Z, b) && f.dbl(r->Z, s->Z, 2);
    // Random projective scaling of both: r by lambda_r, s = (x*lambda_s : lambda_s).
    ok = ok && random_lambda(group, r->Y, ctx) && random_lambda(group, s->Z, ctx);
    if (ok && f.fixed())
        ok = f.widen(r->Y) && f.widen(s->Z);
    ok = ok && f.mul(r->Z, r->Z, r->Y) && f.mul(r->X, r->X, r->Y) && f.mul(s->X, x, s->Z);
    r->Z_is_one = 0;
    s->Z_is_one = 0;
    if (ok && f.fixed())
        ok = f.widen(r->Y) && f.widen(s->Y);
    BN_CTX_close_frame(ctx);
    return ok;
}

int tsrn_ec_GFp_simple_ladder_step(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p,
                                   BN_CTX *ctx)
{
    Field f(group, ctx);
    BN_CTX_start(ctx);
    BIGNUM *t0 = BN_CTX_get(ctx), *t1 = BN_CTX_get(ctx), *t2 = BN_CTX_get(ctx),
           *t3 = BN_CTX_get(ctx), *t4 = BN_CTX_get(ctx), *t5 = BN_CTX_get(ctx),
           *t6 = BN_CTX_get(ctx);
    BIGNUM *a = r->Y, *b4 = s->Y;
    bool ok = t6 != nullptr && f.load(a, group->a) && f.load(t6, group->b) && f.dbl(b4, t6, 2);
    // s = r + s, difference p
    ok = ok && f.mul(t0, r->X, s->Z) && f.mul(t1, r->Z, s->X) && f.mul(t2, r->X, s->X) &&
         f.mul(t3, r->Z, s->Z) && f.mul(t4, a, t3) && f.add(t2, t2, t4) && f.add(t4, t0, t1) &&
         f.mul(t2, t2, t4) && f.dbl(t2, t2) && f.sqr(t3, t3) && f.mul(t3, t3, b4) &&
         f.add(t2, t2, t3) && f.sub(t0, t0, t1) && f.sqr(s->Z, t0) && f.mul(t4, p->X, s->Z) &&
         f.sub(s->X, t2, t4);
    // r = 2r
    ok = ok && f.sqr(t0, r->X) && f.sqr(t1, r->Z) && f.mul(t2, a, t1) && f.sub(t3, t0, t2) &&
         f.sqr(t3, t3) && f.mul(t4, r->X, r->Z) && f.mul(t5, t1, t4) && f.mul(t5, t5, b4) &&
         f.dbl(t5, t5) && f.add(t0, t0, t2) && f.mul(t0, t0, t4) && f.dbl(t0, t0, 2) &&
         f.sqr(t1, t1) && f.mul(t1, t1, b4) && f.sub(r->X, t3, t5) && f.add(r->Z, t0, t1);
    BN_CTX_close_frame(ctx);
    return ok;
}

int tsrn_ec_GFp_simple_ladder_post(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p,
                                   BN_CTX *ctx)
{
    Field f(group, ctx);
    const int w = f.words();
    BN_CTX_start(ctx);
    BIGNUM *t0 = BN_CTX_get(ctx), *t1 = BN_CTX_get(ctx), *t2 = BN_CTX_get(ctx),
           *t3 = BN_CTX_get(ctx), *t4 = BN_CTX_get(ctx), *t5 = BN_CTX_get(ctx),
           *X4 = BN_CTX_get(ctx), *Z4 = BN_CTX_get(ctx), *a = BN_CTX_get(ctx), *b = BN_CTX_get(ctx),
           *one = BN_CTX_get(ctx);
    bool ok = one != nullptr && f.load(a, group->a) && f.load(b, group->b) && f.one(one);
    const BIGNUM *x = p->X, *y = p->Y;
    BIGNUM *X2 = r->X, *Z2 = r->Z, *X3 = s->X, *Z3 = s->Z;
    // The zero tests of Z2 (k*p at infinity) and Z3 ((k+1)*p at infinity)
    // become masks; the general formula then yields zeros that are replaced.
    const BN_ULONG r_inf = zero_mask(Z2, w), s_inf = zero_mask(Z3, w);
    if (!f.fixed() && (r_inf | s_inf)) {
        BN_CTX_close_frame(ctx);
        if (r_inf)
            return EC_POINT_set_to_infinity(group, r);
        return EC_POINT_copy(r, p) && EC_POINT_invert(group, r, ctx);
    }
    ok = ok && f.mul(t0, Z3, Z2) && f.mul(t1, y, t0) && f.dbl(t1, t1) && f.mul(X4, t1, X2) &&
         f.mul(Z4, t1, Z2) && f.mul(t2, x, Z2) && f.add(t3, t2, X2) && f.sub(t2, t2, X2) &&
         f.sqr(t2, t2) && f.mul(t2, X3, t2) && f.mul(t4, a, Z2) && f.mul(t5, x, X2) &&
         f.add(t4, t4, t5) && f.mul(t4, t4, t3) && f.mul(t4, Z3, t4) && f.mul(t5, t0, Z2) &&
         f.mul(t5, t5, b) && f.dbl(t5, t5) && f.add(t5, t5, t4) && f.sub(t5, t5, t2);
    // t5 = Y4; invert Z4 once.
    ok = ok && f.inv(Z4, Z4, t0, t1) && f.mul(r->X, X4, Z4) && f.mul(r->Y, t5, Z4);
    if (ok && f.fixed()) {
        // s at infinity: r = -p = (x, -y)
        BN_set_zero(t2);
        ok = f.widen(t2) && f.sub(t2, t2, y) && f.widen(r->X) && f.widen(r->Y) && f.widen(r->Z) &&
             f.widen(one);
        if (ok) {
            select_words(r->X, p->X, s_inf, w);
            select_words(r->Y, t2, s_inf, w);
            BN_set_zero(t3);
            ok = f.widen(t3) && BN_assign(r->Z, one) != nullptr;
            if (ok) {
                select_words(r->Z, t3, r_inf, w);
                r->Z_is_one = (int)(~r_inf & 1);
                bn_trim_top_consttime(r->X);
                bn_trim_top_consttime(r->Y);
                bn_trim_top_consttime(r->Z);
            }
        }
    } else if (ok) {
        ok = f.one(r->Z);
        r->Z_is_one = 1;
    }
    BN_CTX_close_frame(ctx);
    if (ok) {
        bn_trim_top(p->X);
        bn_trim_top(p->Y);
    }
    return ok;
}
