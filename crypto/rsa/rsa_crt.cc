// The CRT exponentiation of the built-in table: the two-prime path on primes
// of one size (a paired exponentiation) and the general path (more primes,
// primes of unequal size, a caller's exponentiation). Both work at the
// primes' fixed widths with masked arithmetic: no branch or memory index
// follows a secret value or the sign of a secret intermediate. The result is
// checked with the public exponent and recomputed with d on a mismatch.
#include <algorithm>
#include <cstring>

#include "crypto/bn.h"
#include "crypto/rsa.h"
#include "internal/constant_time.h"
#include "tessarn/err.h"

namespace {

// Bit length of a prime from its top word: a prime's size is public (the
// choice of the CRT path follows it), its lower words are not read.
int public_bit_length(const BIGNUM *b)
{
    return b->top == 0 ? 0 : (b->top - 1) * BN_BITS2 + bn_word_bit_length(b->words[b->top - 1]);
}

// r = a * b at the full width of both, by schoolbook multiplication (the
// recursive multiplication branches on the operands' halves).
bool multiply_fixed(BIGNUM *r, const BIGNUM *a, const BIGNUM *b)
{
    if (a->top == 0 || b->top == 0) {
        BN_set_zero(r);
        return true;
    }
    if (bn_ensure_words(r, a->top + b->top) == nullptr)
        return false;
    bn_multiply_schoolbook(r->words, a->words, a->top, b->words, b->top);
    r->top = a->top + b->top;
    r->negative = 0;
    return true;
}

// Gives b exactly `width` words. Its top may have followed its value (a
// trimmed result): the words from the top up are cleared under a mask.
bool widen(BIGNUM *b, int width)
{
    const uint64_t top = (uint64_t)b->top;
    if (bn_ensure_words(b, width) == nullptr)
        return false;
    for (int i = 0; i < width; i++)
        b->words[i] &= constant_time_lt_bn((uint64_t)i, top);
    b->top = width;
    b->negative = 0;
    return true;
}

// r = a + b at `width` words, for a and b below 2^(64 width) whose sum is
// too; r may be a, not b.
bool add_fixed(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, int width)
{
    if ((r != a && BN_assign(r, a) == nullptr) || !widen(r, width))
        return false;
    BN_ULONG carry = bn_words_add(r->words, r->words, b->words, b->top);
    for (int i = b->top; i < width; i++) {
        r->words[i] += carry;
        carry = (BN_ULONG)(r->words[i] < carry);
    }
    return true;
}

// r = a mod N at N's width, for an a of any (public) width. The words of a
// are taken N's width at a time from the top: with y the part read so far
// mod N, y * R + the next words is below N * R, so one reduction out of
// Montgomery form and one entry back in give the longer part mod N.
bool reduce_fixed(BIGNUM *r, const BIGNUM *a, BN_MONTGOMERY_CTX *mont, BN_CTX *ctx)
{
    const int w = mont->modulus.top;
    const int steps = std::max(1, (a->top + w - 1) / w);
    BN_CTX_start(ctx);
    BIGNUM *t = BN_CTX_get(ctx), *y = BN_CTX_get(ctx);
    bool ok = y != nullptr && bn_ensure_words(t, 2 * w) != nullptr;
    for (int s = steps - 1; ok && s >= 0; s--) {
        std::memset(t->words, 0, 2 * (size_t)w * sizeof(BN_ULONG));
        const int lo = s * w, n = std::min(a->top, lo + w) - lo;
        if (n > 0)
            std::memcpy(t->words, a->words + lo, (size_t)n * sizeof(BN_ULONG));
        if (s != steps - 1)
            std::memcpy(t->words + w, y->words, (size_t)w * sizeof(BN_ULONG));
        t->top = 2 * w;
        t->negative = 0;
        ok = bn_from_montgomery_fixed_top(y, t, mont, ctx) &&
             bn_enter_montgomery_fixed_top(y, y, mont, ctx);
    }
    ok = ok && BN_assign(r, y) != nullptr;
    BN_CTX_close_frame(ctx);
    return ok;
}

// One prime of the key as the CRT paths use it: the prime, its exponent,
// its Montgomery context and the coefficient that joins it to the primes
// before it.
struct CrtPrime {
    BIGNUM r, d;
    const BIGNUM *coeff;
    const BIGNUM *before; // product of the primes before it (unused for p, q)
    BN_MONTGOMERY_CTX *mont;
};

// x = c^d mod r at r's width. The library's exponentiation runs at fixed
// width; a table's own receives trimmed numbers, as it always did.
bool prime_exp(RSA *rsa, BIGNUM *x, const BIGNUM *c, CrtPrime &pr, bool own_exp, BN_CTX *ctx)
{
    BN_CTX_start(ctx);
    BIGNUM *base = BN_CTX_get(ctx);
    bool ok = base != nullptr && reduce_fixed(base, c, pr.mont, ctx);
    if (own_exp) {
        ok = ok && bn_mod_exp_mont_fixed_top(x, base, &pr.d, &pr.r, ctx, pr.mont);
    } else {
        if (ok)
            bn_trim_top(base);
        ok = ok && tsrn_rsa_mod_exp(rsa)(x, base, &pr.d, &pr.r, ctx, pr.mont);
    }
    ok = ok && widen(x, pr.mont->modulus.top);
    BN_CTX_close_frame(ctx);
    return ok;
}

// h = (a - b mod r) * coeff mod r at r's width (a below r, b of any width).
bool garner_step(BIGNUM *h, const BIGNUM *a, const BIGNUM *b, const CrtPrime &pr, BN_CTX *ctx)
{
    BN_CTX_start(ctx);
    BIGNUM *t = BN_CTX_get(ctx), *k = BN_CTX_get(ctx);
    const int w = pr.mont->modulus.top;
    bool ok = k != nullptr && reduce_fixed(t, b, pr.mont, ctx) &&
              bn_mod_minus_fixed_top(h, a, t, &pr.r) &&
              bn_enter_montgomery_fixed_top(h, h, pr.mont, ctx) &&
              BN_assign(k, pr.coeff) != nullptr && widen(k, w) &&
              bn_montgomery_multiply_fixed_top(h, h, k, pr.mont, ctx);
    BN_CTX_close_frame(ctx);
    return ok;
}

// The general path: r0 = m_q + q * ((m_p - m_q) * iqmp mod p), then each
// further prime r_i adds before_i * ((m_i - r0) * t_i mod r_i). Every
// intermediate keeps the width its bound gives.
bool crt_general(BIGNUM *r0, const BIGNUM *I, RSA *rsa, CrtPrime *pr, int count, bool own_exp,
                 BN_CTX *ctx)
{
    BN_CTX_start(ctx);
    BIGNUM *mp = BN_CTX_get(ctx), *mq = BN_CTX_get(ctx), *mi = BN_CTX_get(ctx);
    BIGNUM *h = BN_CTX_get(ctx), *t = BN_CTX_get(ctx);
    bool ok = t != nullptr && prime_exp(rsa, mp, I, pr[0], own_exp, ctx) &&
              prime_exp(rsa, mq, I, pr[1], own_exp, ctx) && garner_step(h, mp, mq, pr[0], ctx) &&
              multiply_fixed(t, h, &pr[1].r) && add_fixed(r0, t, mq, t->top);
    for (int i = 2; ok && i < count; i++) {
        const int width = r0->top + pr[i].mont->modulus.top;
        ok = prime_exp(rsa, mi, I, pr[i], own_exp, ctx) && garner_step(h, mi, r0, pr[i], ctx) &&
             multiply_fixed(t, h, pr[i].before) && add_fixed(r0, r0, t, width);
    }
    BN_CTX_close_frame(ctx);
    return ok;
}

// The two-prime path on primes of one size. I < n < q * R, so one
// reduction out of Montgomery form and one back in gives I mod q (and I mod
// p) at the primes' fixed width.
bool crt_two_prime(BIGNUM *r0, const BIGNUM *I, RSA *rsa, CrtPrime *pr, BN_CTX *ctx)
{
    BN_CTX_start(ctx);
    BIGNUM *r1 = BN_CTX_get(ctx), *r2 = BN_CTX_get(ctx), *m1 = BN_CTX_get(ctx);
    BIGNUM *mp = BN_CTX_get(ctx);
    CrtPrime &p = pr[0], &q = pr[1];
    bool ok = mp != nullptr && bn_from_montgomery_fixed_top(m1, I, q.mont, ctx) &&
              bn_enter_montgomery_fixed_top(m1, m1, q.mont, ctx) &&
              bn_from_montgomery_fixed_top(r1, I, p.mont, ctx) &&
              bn_enter_montgomery_fixed_top(r1, r1, p.mont, ctx) &&
              BN_mod_exp_mont_pair(r2, m1, &q.d, &q.r, q.mont, mp, r1, &p.d, &p.r, p.mont, ctx) &&
              // h = (m_p - m_q) * iqmp mod p; the subtraction tolerates m_q >= p.
              bn_mod_minus_fixed_top(r1, mp, r2, &p.r) &&
              bn_enter_montgomery_fixed_top(r1, r1, p.mont, ctx) &&
              bn_montgomery_multiply_fixed_top(r1, r1, rsa->iqmp, p.mont, ctx) &&
              multiply_fixed(r0, r1, &q.r) && bn_mod_plus_fixed_top(r0, r0, r2, rsa->n);
    BN_CTX_close_frame(ctx);
    return ok;
}

// The general path with the library's exponentiation or the table's.
template <bool OwnExp>
bool crt_general_with(BIGNUM *r0, const BIGNUM *I, RSA *rsa, CrtPrime *pr, int count, BN_CTX *ctx)
{
    return crt_general(r0, I, rsa, pr, count, OwnExp, ctx);
}

bool crt_two_prime_set(BIGNUM *r0, const BIGNUM *I, RSA *rsa, CrtPrime *pr, int, BN_CTX *ctx)
{
    return crt_two_prime(r0, I, rsa, pr, ctx);
}

}  // namespace

struct tsrn_rsa_crt_kernels_st {
    const char *name;
    bool (*crt)(BIGNUM *r0, const BIGNUM *I, RSA *rsa, CrtPrime *pr, int count, BN_CTX *ctx);
    bool own_exp; /* the library's exponentiation checks the result, else the table's */
};

namespace {

const TSRN_RSA_CRT_KERNELS kTwoPrime = {"two-prime constant-time CRT", crt_two_prime_set, true};
const TSRN_RSA_CRT_KERNELS kGeneral = {"general CRT", crt_general_with<true>, true};
const TSRN_RSA_CRT_KERNELS kGeneralTableExp = {"general CRT, table's mod_exp",
                                               crt_general_with<false>, false};

// The Montgomery context of a prime: the key's cached one, or one of this
// call's own (released by the caller) when the key keeps none.
BN_MONTGOMERY_CTX *prime_mont(RSA *rsa, BN_MONTGOMERY_CTX **cached, BN_MONTGOMERY_CTX **own,
                              const BIGNUM *prime, BN_CTX *ctx)
{
    BN_MONTGOMERY_CTX **slot = (rsa->flags & RSA_KEEP_PRIVATE_MONT) ? cached : own;
    return BN_MONTGOMERY_CTX_setup_shared(slot, rsa->lock, prime, ctx);
}

// r0 = I^d mod n checked with e; a mismatch (a fault) recomputes with d.
bool check_result(BIGNUM *r0, const BIGNUM *I, RSA *rsa, const TSRN_RSA_CRT_KERNELS *kernels,
                  BN_MONTGOMERY_CTX *mont_n, BN_CTX *ctx)
{
    BN_CTX_start(ctx);
    BIGNUM *vrfy = BN_CTX_get(ctx);
    bool ok = vrfy != nullptr;
    if (ok && kernels->own_exp) {
        ok = BN_mod_exp_mont(vrfy, r0, rsa->e, rsa->n, ctx, mont_n);
    } else if (ok) {
        bn_trim_top(r0);
        ok = tsrn_rsa_mod_exp(rsa)(vrfy, r0, rsa->e, rsa->n, ctx, mont_n);
    }
    ok = ok && BN_signed_sub(vrfy, vrfy, I);
    if (ok && !BN_test_zero(vrfy)) {
        ok = BN_nnmod(vrfy, vrfy, rsa->n, ctx);
        if (ok && !BN_test_zero(vrfy)) {
            if (rsa->d == nullptr) {
                ERR_raise(ERR_LIB_RSA, RSA_R_MISSING_PRIVATE_KEY);
                ok = false;
            } else {
                BIGNUM d;
                BN_alias_with_flags(&d, rsa->d, BN_FLAG_CONSTTIME);
                ok = tsrn_rsa_mod_exp(rsa)(r0, I, &d, rsa->n, ctx, mont_n);
            }
        }
    }
    BN_CTX_close_frame(ctx);
    return ok;
}

}  // namespace

extern "C" {

const TSRN_RSA_CRT_KERNELS *tsrn_rsa_crt_select(const RSA *rsa)
{
    if (rsa->meth->mod_exp != nullptr)
        return &kGeneralTableExp;
    const bool two = rsa->version != 1 || RSA_extra_prime_count(rsa) == 0;
    if (two && rsa->n != nullptr && public_bit_length(rsa->p) == public_bit_length(rsa->q))
        return &kTwoPrime;
    return &kGeneral;
}

const char *tsrn_rsa_crt_kernels_name(const TSRN_RSA_CRT_KERNELS *kernels)
{
    return kernels->name;
}

RSA_EXP_FN tsrn_rsa_mod_exp(const RSA *rsa)
{
    return rsa->meth->mod_exp != nullptr ? rsa->meth->mod_exp : BN_mod_exp_mont;
}

int rsa_tsrn_crt_exp(BIGNUM *r0, const BIGNUM *I, RSA *rsa, BN_CTX *ctx)
{
    const int extra = RSA_extra_prime_count(rsa);
    if (rsa->version == 1 && (extra < 1 || extra > RSA_MAX_PRIME_COUNT - 2)) {
        ERR_raise(ERR_LIB_RSA, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (rsa->p == nullptr || rsa->q == nullptr || rsa->dmp1 == nullptr ||
        rsa->dmq1 == nullptr || rsa->iqmp == nullptr) {
        ERR_raise(ERR_LIB_RSA, RSA_R_MISSING_PRIVATE_KEY);
        return 0;
    }
    const int count = 2 + (rsa->version == 1 ? extra : 0);
    CrtPrime pr[RSA_MAX_PRIME_COUNT];
    BN_MONTGOMERY_CTX *own[RSA_MAX_PRIME_COUNT] = {};
    BN_MONTGOMERY_CTX *mont_n = nullptr;
    BN_alias_with_flags(&pr[0].r, rsa->p, BN_FLAG_CONSTTIME);
    BN_alias_with_flags(&pr[0].d, rsa->dmp1, BN_FLAG_CONSTTIME);
    pr[0].coeff = rsa->iqmp;
    BN_alias_with_flags(&pr[1].r, rsa->q, BN_FLAG_CONSTTIME);
    BN_alias_with_flags(&pr[1].d, rsa->dmq1, BN_FLAG_CONSTTIME);
    pr[1].coeff = nullptr;
    pr[0].before = pr[1].before = nullptr;
    bool ok = (pr[0].mont = prime_mont(rsa, &rsa->mont_p, &own[0], &pr[0].r, ctx)) != nullptr &&
              (pr[1].mont = prime_mont(rsa, &rsa->mont_q, &own[1], &pr[1].r, ctx)) != nullptr;
    for (int i = 2; ok && i < count; i++) {
        auto *pinfo = static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(rsa->prime_infos, i - 2));
        BN_alias_with_flags(&pr[i].r, pinfo->r, BN_FLAG_CONSTTIME);
        BN_alias_with_flags(&pr[i].d, pinfo->d, BN_FLAG_CONSTTIME);
        pr[i].coeff = pinfo->t;
        pr[i].before = pinfo->pp;
        ok = (pr[i].mont = prime_mont(rsa, &pinfo->m, &own[i], &pr[i].r, ctx)) != nullptr;
    }
    if (ok && (rsa->flags & RSA_KEEP_PUBLIC_MONT) && rsa->n != nullptr)
        ok = (mont_n = BN_MONTGOMERY_CTX_setup_shared(&rsa->mont_n, rsa->lock, rsa->n, ctx)) !=
             nullptr;

    const TSRN_RSA_CRT_KERNELS *kernels = __atomic_load_n(&rsa->crt_kernels, __ATOMIC_ACQUIRE);
    if (kernels == nullptr) {
        kernels = tsrn_rsa_crt_select(rsa);
        if (rsa->flags & RSA_KEEP_PRIVATE_MONT)
            __atomic_store_n(&rsa->crt_kernels, kernels, __ATOMIC_RELEASE);
    }
    ok = ok && kernels->crt(r0, I, rsa, pr, count, ctx);
    // r0 < n: the words above n's width are zero.
    if (ok && rsa->n != nullptr)
        r0->top = std::min(r0->top, rsa->n->top);
    if (ok && rsa->e != nullptr && rsa->n != nullptr)
        ok = check_result(r0, I, rsa, kernels, mont_n, ctx);
    if (ok)
        bn_trim_top_consttime(r0);
    for (BN_MONTGOMERY_CTX *m : own)
        BN_MONTGOMERY_CTX_release(m);
    return ok ? 1 : 0;
}

}  // extern "C"
