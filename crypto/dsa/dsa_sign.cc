// DSA signing and verification: the built-in operations table, the sign
// setup with its three nonce sources, blinded signing with bounded retries,
// verification and the DER-level entry points.
#include <string.h>

#include <tessarn/err.h>

#include "crypto/bn.h"
#include "crypto/deterministic_nonce.h"
#include "crypto/dsa.h"

namespace {

constexpr int kMaxSignAttempts = 10;

int dsa_default_init(DSA *dsa)
{
    dsa->flags |= DSA_FLAG_CACHE_MONT_P;
    dsa->dirty_cnt++;
    return 1;
}

int dsa_default_finish(DSA *dsa)
{
    BN_MONTGOMERY_CTX_release(dsa->mont_p);
    dsa->mont_p = nullptr;
    return 1;
}

// The cached Montgomery context of p when the key keeps one; *ok is 0
// when it could not be made.
BN_MONTGOMERY_CTX *mont_of(DSA *dsa, BN_CTX *ctx, int *ok)
{
    *ok = 1;
    if ((dsa->flags & DSA_FLAG_CACHE_MONT_P) == 0)
        return nullptr;
    BN_MONTGOMERY_CTX *mont =
        BN_MONTGOMERY_CTX_setup_shared(&dsa->mont_p, dsa->lock, dsa->params.p, ctx);
    if (mont == nullptr)
        *ok = 0;
    return mont;
}

bool domain_missing(const DSA *dsa)
{
    return dsa->params.p == nullptr || dsa->params.q == nullptr || dsa->params.g == nullptr;
}

bool not_positive(const BIGNUM *a)
{
    return BN_test_zero(a) || BN_test_negative(a);
}

// m: the digest cut to the byte length of q.
int digest_number(BIGNUM *m, const unsigned char *dgst, int dlen, const BIGNUM *q)
{
    const int qbytes = (BN_bit_length(q) + 7) / 8;
    return BN_from_bytes_be(dgst, dlen > qbytes ? qbytes : dlen, m) != nullptr;
}

// A nonce k in [1, q) from the source the caller chose. Whether a draw is
// refused (k == 0) tells nothing about the k finally used, so that test is
// a plain branch; it is kept out of line so a checker's report names it.
[[gnu::noinline]] int draw_nonce(BIGNUM *k, const DSA *dsa, BN_CTX *ctx,
                                 const unsigned char *dgst, int dlen, unsigned int nonce_type,
                                 const char *digestname, TSRN_LIB_CTX *libctx, const char *propq)
{
    const BIGNUM *q = dsa->params.q;
    do {
        if (dgst != nullptr && nonce_type == DSA_NONCE_DETERMINISTIC) {
            if (!tsrn_rfc6979_generate_nonce(k, q, dsa->priv_key, dgst, (size_t)dlen, digestname,
                                             libctx, propq))
                return 0;
        } else if (dgst != nullptr) {
            if (!tsrn_bn_gen_dsa_nonce_fixed_top(k, q, dsa->priv_key, dgst, (size_t)dlen, ctx))
                return 0;
        } else if (!tsrn_bn_priv_rand_range_fixed_top(k, q, 0, ctx)) {
            return 0;
        }
    } while (BN_test_zero(k) || tsrn_bn_equals_word_fixed_top(k, 0));
    return 1;
}

// k' = k + q or k + 2q, whichever has exactly qbits + 1 bits, so the
// exponent length does not depend on k: both sums are formed word by word
// at q's width plus a carry word and one is kept by a masked swap. k has
// q's width (fixed top); spare receives the sum not kept.
int widen_nonce(BIGNUM *kp, BIGNUM *spare, BIGNUM *k, const BIGNUM *q)
{
    const int w = q->top, qbits = BN_bit_length(q), kwords = qbits / BN_BITS2 + 1;
    if (k->top > w || bn_ensure_words(k, w) == nullptr || bn_ensure_words(kp, w + 2) == nullptr ||
        bn_ensure_words(spare, w + 2) == nullptr)
        return 0;
    for (int i = k->top; i < w; i++)
        k->words[i] = 0;
    k->top = w;
    BN_ULONG *once = spare->words, *twice = kp->words;
    once[w] = bn_words_add(once, k->words, q->words, w);
    once[w + 1] = 0;
    twice[w] = once[w] + bn_words_add(twice, once, q->words, w);
    twice[w + 1] = 0;
    const BN_ULONG once_wide = (once[qbits / BN_BITS2] >> (qbits % BN_BITS2)) & 1;
    spare->top = kp->top = kwords;
    spare->negative = kp->negative = 0;
    BN_add_flags(spare, BN_FLAG_CONSTTIME);
    BN_cond_swap_consttime(once_wide, kp, spare, w + 2);
    return 1;
}

DSA_SIGNATURE *dsa_default_sign(const unsigned char *dgst, int dlen, DSA *dsa)
{
    return tsrn_dsa_do_sign_int(dgst, dlen, dsa, DSA_NONCE_HEDGED, nullptr, nullptr, nullptr);
}

// Callers outside get k^-1 trimmed (without reading its value).
int dsa_default_sign_setup(DSA *dsa, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp)
{
    if (!dsa_sign_setup(dsa, ctx_in, kinvp, rp, nullptr, 0, DSA_NONCE_HEDGED, nullptr, nullptr,
                        nullptr))
        return 0;
    bn_trim_top_consttime(*kinvp);
    return 1;
}

int dsa_do_verify(const unsigned char *dgst, int dgst_len, const DSA_SIGNATURE *sig, DSA *dsa)
{
    if (domain_missing(dsa)) {
        ERR_raise(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS);
        return -1;
    }
    const int qbits = BN_bit_length(dsa->params.q);
    if (qbits != 160 && qbits != 224 && qbits != 256) {
        ERR_raise(ERR_LIB_DSA, DSA_R_BAD_Q_VALUE);
        return -1;
    }
    if (BN_bit_length(dsa->params.p) > DSA_MAX_MODULUS_BITS) {
        ERR_raise(ERR_LIB_DSA, DSA_R_MODULUS_TOO_LARGE);
        return -1;
    }
    int ret = -1, ok;
    BN_MONTGOMERY_CTX *mont;
    BIGNUM *u1 = BN_create(), *u2 = BN_create(), *t1 = BN_create();
    BN_CTX *ctx = BN_CTX_create();
    const BIGNUM *r = sig->r, *s = sig->s;
    if (u1 == nullptr || u2 == nullptr || t1 == nullptr || ctx == nullptr)
        goto err;
    if (r == nullptr || s == nullptr || not_positive(r) || not_positive(s) ||
        BN_compare_magnitude(r, dsa->params.q) >= 0 ||
        BN_compare_magnitude(s, dsa->params.q) >= 0) {
        ret = 0;
        goto done;
    }
    if (BN_mod_inverse(u2, s, dsa->params.q, ctx) == nullptr)
        goto err;
    if (!digest_number(u1, dgst, dgst_len, dsa->params.q) ||
        !BN_mod_multiply(u1, u1, u2, dsa->params.q, ctx) ||
        !BN_mod_multiply(u2, r, u2, dsa->params.q, ctx))
        goto err;
    mont = mont_of(dsa, ctx, &ok);
    if (!ok)
        goto err;
    if (dsa->meth->mod_exp2 != nullptr) {
        if (!dsa->meth->mod_exp2(dsa, t1, dsa->params.g, u1, dsa->pub_key, u2, dsa->params.p, ctx,
                                 mont))
            goto err;
    } else if (!BN_mod_exp2_mont(t1, dsa->params.g, u1, dsa->pub_key, u2, dsa->params.p, ctx,
                                 mont)) {
        goto err;
    }
    if (!BN_nnmod(u1, t1, dsa->params.q, ctx))
        goto err;
    ret = BN_compare(u1, r) == 0;
    goto done;
err:
    ERR_raise(ERR_LIB_DSA, ERR_R_BN_LIB);
done:
    BN_CTX_release(ctx);
    BN_release(u1);
    BN_release(u2);
    BN_release(t1);
    return ret;
}

const DSA_OPERATIONS kBuiltin = {
    "Tessarn DSA method",
    dsa_default_sign,
    dsa_default_sign_setup,
    dsa_do_verify,
    nullptr,
    nullptr,
    dsa_default_init,
    dsa_default_finish,
    DSA_FLAG_TABLE_ONLY,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

extern "C" {

const DSA_OPERATIONS *DSA_builtin_method(void)
{
    return &kBuiltin;
}

int dsa_sign_setup(DSA *dsa, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp,
                   const unsigned char *dgst, int dlen, unsigned int nonce_type,
                   const char *digestname, TSRN_LIB_CTX *libctx, const char *propq)
{
    if (domain_missing(dsa)) {
        ERR_raise(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS);
        return 0;
    }
    if (not_positive(dsa->params.p) || not_positive(dsa->params.q) ||
        not_positive(dsa->params.g)) {
        ERR_raise(ERR_LIB_DSA, DSA_R_INVALID_PARAMETERS);
        return 0;
    }
    if (dsa->priv_key == nullptr) {
        ERR_raise(ERR_LIB_DSA, DSA_R_MISSING_PRIVATE_KEY);
        return 0;
    }
    int ret = 0, ok;
    BN_MONTGOMERY_CTX *mont;
    BIGNUM *k = BN_create(), *l = BN_create(), *kp = BN_create(), *kinv = nullptr, *qm2 = nullptr;
    BN_CTX *ctx = ctx_in != nullptr ? ctx_in : BN_CTX_create();
    const BIGNUM *q = dsa->params.q;
    const int qbits = BN_bit_length(q), qwords = q->top;
    if (k == nullptr || l == nullptr || kp == nullptr || ctx == nullptr || qbits < 128)
        goto err;
    if (bn_ensure_words(k, qwords + 2) == nullptr || bn_ensure_words(l, qwords + 2) == nullptr ||
        bn_ensure_words(kp, qwords + 2) == nullptr)
        goto err;
    if (!draw_nonce(k, dsa, ctx, dgst, dlen, nonce_type, digestname, libctx, propq))
        goto err;
    BN_add_flags(k, BN_FLAG_CONSTTIME);
    BN_add_flags(kp, BN_FLAG_CONSTTIME);
    mont = mont_of(dsa, ctx, &ok);
    if (!ok || !widen_nonce(kp, l, k, q))
        goto err;
    if (dsa->meth->mod_exp != nullptr) {
        if (!dsa->meth->mod_exp(dsa, *rp, dsa->params.g, kp, dsa->params.p, ctx, mont))
            goto err;
    } else if (!BN_mod_exp_mont(*rp, dsa->params.g, kp, dsa->params.p, ctx, mont)) {
        goto err;
    }
    if (!BN_nnmod(*rp, *rp, q, ctx))
        goto err;
    // k^-1 = k^(q-2) mod q (Fermat), with the constant-time exponentiation;
    // k has q's width, so the base needs no division, and k^-1 keeps it.
    if ((kinv = BN_create()) == nullptr || (qm2 = BN_clone(q)) == nullptr ||
        !BN_decrease_by_word(qm2, 2) ||
        !bn_mod_exp_mont_fixed_top(kinv, k, qm2, q, ctx, nullptr))
        goto err;
    BN_release_wiped(*kinvp);
    *kinvp = kinv;
    kinv = nullptr;
    ret = 1;
err:
    if (!ret)
        ERR_raise(ERR_LIB_DSA, ERR_R_BN_LIB);
    if (ctx != ctx_in)
        BN_CTX_release(ctx);
    BN_release_wiped(k);
    BN_release_wiped(l);
    BN_release_wiped(kp);
    BN_release_wiped(kinv);
    BN_release(qm2);
    return ret;
}

DSA_SIGNATURE *tsrn_dsa_do_sign_int(const unsigned char *dgst, int dlen, DSA *dsa,
                                    unsigned int nonce_type, const char *digestname,
                                    TSRN_LIB_CTX *libctx, const char *propq)
{
    if (domain_missing(dsa)) {
        ERR_raise(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS);
        return nullptr;
    }
    if (dsa->priv_key == nullptr) {
        ERR_raise(ERR_LIB_DSA, DSA_R_MISSING_PRIVATE_KEY);
        return nullptr;
    }
    int attempts = 0, reason = ERR_R_BN_LIB;
    const BIGNUM *q = dsa->params.q;
    BIGNUM *kinv = nullptr, *m = nullptr, *blind = nullptr, *blindm = nullptr, *tmp = nullptr,
           *qm2 = nullptr;
    BN_MONTGOMERY_CTX *mq = nullptr;
    BN_CTX *ctx = nullptr;
    DSA_SIGNATURE *ret = DSA_SIGNATURE_create();
    if (ret == nullptr || (ret->r = BN_create()) == nullptr || (ret->s = BN_create()) == nullptr)
        goto err;
    if ((ctx = BN_CTX_create_in_libctx(dsa->libctx)) == nullptr ||
        (m = BN_create()) == nullptr || (blind = BN_create_secure()) == nullptr ||
        (blindm = BN_create_secure()) == nullptr || (tmp = BN_create_secure()) == nullptr ||
        (qm2 = BN_clone(q)) == nullptr || !BN_decrease_by_word(qm2, 2) ||
        (mq = BN_MONTGOMERY_CTX_create()) == nullptr || !BN_MONTGOMERY_CTX_setup(mq, q, ctx))
        goto err;
    // The digest is public: reduced once, the usual way.
    if (!digest_number(m, dgst, dlen, q) || !BN_nnmod(m, m, q, ctx))
        goto err;
    for (;;) {
        if (!dsa_sign_setup(dsa, ctx, &kinv, &ret->r, dgst, dlen, nonce_type, digestname, libctx,
                            propq)) {
            reason = 0;
            goto err;
        }
        if (!tsrn_bn_priv_rand_range_fixed_top(blind, q, 0, ctx))
            goto err;
        BN_add_flags(blind, BN_FLAG_CONSTTIME);
        BN_add_flags(blindm, BN_FLAG_CONSTTIME);
        BN_add_flags(tmp, BN_FLAG_CONSTTIME);
        // s = k^-1 (m + x r) mod q, computed as blind^-1 (blind x r + blind m) k^-1
        // with Montgomery products at q's width; blind^-1 = blind^(q-2) by the
        // constant-time exponentiation. A zero blind is harmless here: s comes
        // out zero and the attempt is repeated.
        if (!bn_enter_montgomery_fixed_top(blindm, blind, mq, ctx) ||
            !bn_enter_montgomery_fixed_top(tmp, ret->r, mq, ctx) ||
            !bn_montgomery_multiply_fixed_top(tmp, tmp, dsa->priv_key, mq, ctx) ||
            !bn_montgomery_multiply_fixed_top(tmp, tmp, blindm, mq, ctx) ||
            !bn_montgomery_multiply_fixed_top(blindm, blindm, m, mq, ctx) ||
            !bn_mod_plus_fixed_top(ret->s, tmp, blindm, q) ||
            !bn_enter_montgomery_fixed_top(ret->s, ret->s, mq, ctx) ||
            !bn_montgomery_multiply_fixed_top(ret->s, ret->s, kinv, mq, ctx) ||
            !bn_mod_exp_mont_fixed_top(tmp, blind, qm2, q, ctx, mq) ||
            !bn_enter_montgomery_fixed_top(tmp, tmp, mq, ctx) ||
            !bn_montgomery_multiply_fixed_top(ret->s, ret->s, tmp, mq, ctx))
            goto err;
        // s is public from here on.
        bn_trim_top(ret->s);
        if (!BN_test_zero(ret->r) && !BN_test_zero(ret->s))
            break;
        if (++attempts >= kMaxSignAttempts) {
            reason = DSA_R_TOO_MANY_RETRIES;
            goto err;
        }
    }
    goto done;
err:
    if (reason != 0)
        ERR_raise(ERR_LIB_DSA, reason);
    DSA_SIGNATURE_release(ret);
    ret = nullptr;
done:
    BN_CTX_release(ctx);
    BN_MONTGOMERY_CTX_release(mq);
    BN_release(m);
    BN_release(qm2);
    BN_release_wiped(blind);
    BN_release_wiped(blindm);
    BN_release_wiped(tmp);
    BN_release_wiped(kinv);
    return ret;
}

int DSA_check_signature(const unsigned char *dgst, int dgst_len, const DSA_SIGNATURE *sig,
                        DSA *dsa)
{
    return dsa->meth->verify(dgst, dgst_len, sig, dsa);
}

}  // extern "C"
