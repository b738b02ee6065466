// ECDSA signing: the front ends over the key's method, the built-in key
// method's hooks over the group method's slots, and the generic setup and
// signature shared by every curve method.
#include <tessarn/crypto.h>
#include <tessarn/err.h>

#include "crypto/bn.h"
#include "crypto/deterministic_nonce.h"
#include "crypto/ec.h"
#include "crypto/ecdsa.h"
#include "ec_local.h"

namespace {

// Bounds the retries after s comes out as zero. With a proper order one such event is already
// wildly unlikely, so a run of them points to bad parameters.
constexpr int kMaxSignAttempts = 10;

// A missing order and a zero order both become null, giving callers one test before they reduce by
// it.
const BIGNUM *order_of(const EC_GROUP *group)
{
    const BIGNUM *order = EC_GROUP_get0_order(group);
    return order != nullptr && !BN_test_zero(order) ? order : nullptr;
}

// The length of a DER element with content octets of the given length.
int der_length(int content)
{
    // A content of 70 octets has a two-octet header, 72 in total. A content of 136 exceeds 0x7f
    // and needs one further length octet, so the total is 139.
    int header = 2;  // the tag and a short length
    if (content > 0x7f)
        for (int left = content; left > 0; left >>= 8)
            header++;  // the octets of a long length
    return header + content;
}

}  // namespace

extern "C" {

// Turns the leftmost bits of the digest, at most as many as the order has, into m. For a 163-bit
// order and a 32-octet digest, len becomes 21 octets or 168 bits, and the shift by 8 - 3 = 5
// leaves 163. A digest no longer than the order is used whole. The result is not reduced, so m can
// still be at or above the order.
int tsrn_ecdsa_digest_number(BIGNUM *m, const unsigned char *dgst, int dlen, const BIGNUM *order,
                             int *cut_len)
{
    const int nbits = BN_bit_length(order);
    int len = dlen;
    if (8 * dlen > nbits)
        len = (nbits + 7) / 8;
    if (cut_len != nullptr)
        *cut_len = len;
    if (BN_from_bytes_be(dgst, len, m) == nullptr)
        return 0;
    if (8 * len > nbits && !BN_rshift(m, m, 8 - (nbits & 7)))
        return 0;
    return 1;
}

// Makes one nonce k and returns its inverse together with r, the x coordinate of k times the
// generator modulo the order. On entry *kinvp and *rp must be null or hold numbers that may be
// released, since success replaces them; failure leaves them alone. A pair must serve one
// signature only, because two digests signed with the same nonce reveal the private key.
int ecdsa_sign_setup(EC_KEY *key, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp,
                     const unsigned char *dgst, int dlen, unsigned int nonce_type,
                     const char *digestname, TSRN_LIB_CTX *libctx, const char *propq)
{
    if (key == nullptr || key->group == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (key->priv_key == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_MISSING_PRIVATE_KEY);
        return 0;
    }
    if (!tsrn_ec_key_signing_allowed(key)) {
        ERR_raise(ERR_LIB_EC, EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING);
        return 0;
    }
    const EC_GROUP *group = key->group;
    int ret = 0, nbits;
    BN_CTX *ctx = ctx_in;
    BIGNUM *k = nullptr, *r = nullptr, *x = nullptr;
    EC_POINT *tmp = nullptr;
    const BIGNUM *order;
    if (ctx == nullptr && (ctx = BN_CTX_create_secure_in_libctx(key->libctx)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return 0;
    }
    // The nonce is as sensitive as the private key, so k comes from secure memory, while r is
    // published in the signature.
    if ((k = BN_create_secure()) == nullptr || (r = BN_create()) == nullptr ||
        (x = BN_create()) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto err;
    }
    if ((tmp = EC_POINT_new(group)) == nullptr || (order = order_of(group)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto err;
    }
    nbits = BN_bit_length(order);
    // An order below 64 bits is refused, as a nonce that short could be found by search.
    if (nbits <= 63)
        goto err;
    // Room is reserved from the order's size, not from the values: with 64-bit words a 256-bit
    // order gives 256 / 64 + 1 = 5 words. Later steps then need not grow a number depending on how
    // large the secret nonce happens to be.
    if (bn_ensure_words(k, nbits / BN_BITS2 + 1) == nullptr ||
        bn_ensure_words(r, nbits / BN_BITS2 + 1) == nullptr ||
        bn_ensure_words(x, nbits / BN_BITS2 + 1) == nullptr)
        goto err;
    for (;;) {
        int ok;
        // Without a digest the nonce is purely random. With one, type 1 derives it by RFC 6979
        // from the key and digest, so equal inputs give equal signatures; other types use the
        // generator that takes the key and digest along with the context.
        if (dgst == nullptr)
            ok = tsrn_bn_priv_rand_range_fixed_top(k, order, 0, ctx);
        else if (nonce_type == 1)
            ok = tsrn_rfc6979_generate_nonce(k, order, key->priv_key, dgst, (size_t)dlen,
                                             digestname, libctx, propq);
        else
            ok = tsrn_bn_gen_dsa_nonce_fixed_top(k, order, key->priv_key, dgst, (size_t)dlen,
                                                 ctx);
        if (!ok) {
            ERR_raise(ERR_LIB_EC, EC_R_RANDOM_NUMBER_GENERATION_FAILED);
            goto err;
        }
        // A fixed-width number may keep its leading zero words, so a zero can escape the plain
        // test; the second test looks at the words themselves.
        if (BN_test_zero(k) || tsrn_bn_equals_word_fixed_top(k, 0))
            continue;
        if (!EC_POINT_mul(group, tmp, k, nullptr, nullptr, ctx) ||
            !EC_POINT_get_affine_coordinates(group, tmp, x, nullptr, ctx)) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            goto err;
        }
        // The coordinate is a field element and can be larger than the order, hence the reduction.
        if (!BN_nnmod(r, x, order, ctx)) {
            ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
            goto err;
        }
        // With r at zero the private key would drop out of s, and verification refuses such a
        // signature, so another nonce is drawn.
        if (BN_test_zero(r))
            continue;
        // The inverse overwrites k, so this has to come after the point multiplication that needs
        // the nonce itself.
        if (!tsrn_ec_group_invert_mod_order(group, k, k, ctx)) {
            ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
            goto err;
        }
        break;
    }
    BN_release_wiped(*rp);
    BN_release_wiped(*kinvp);
    *rp = r;
    *kinvp = k;
    // Both numbers now belong to the caller; nulling the locals keeps the shared cleanup from
    // releasing them.
    r = k = nullptr;
    ret = 1;
err:
    BN_release_wiped(k);
    BN_release_wiped(r);
    BN_release_wiped(x);
    EC_POINT_free(tmp);
    // Only a context created here is released; the caller's own stays open.
    if (ctx != ctx_in)
        BN_CTX_release(ctx);
    return ret;
}

// A null digest selects the random nonce, since setup ahead of time does not yet know what will be
// signed.
int tsrn_ecdsa_simple_sign_setup(EC_KEY *key, BN_CTX *ctx, BIGNUM **kinvp, BIGNUM **rp)
{
    return ecdsa_sign_setup(key, ctx, kinvp, rp, nullptr, 0, 0, nullptr, nullptr, nullptr);
}

ECDSA_SIG *tsrn_ecdsa_simple_sign_sig(const unsigned char *dgst, int dlen, const BIGNUM *in_kinv,
                                      const BIGNUM *in_r, EC_KEY *key)
{
    if (key->group == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (key->priv_key == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_MISSING_PRIVATE_KEY);
        return nullptr;
    }
    if (!tsrn_ec_key_signing_allowed(key)) {
        ERR_raise(ERR_LIB_EC, EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING);
        return nullptr;
    }
    const EC_GROUP *group = key->group;
    // The precomputed values count only as a pair; if one is missing, the other is ignored and a
    // fresh pair is made.
    const bool given = in_kinv != nullptr && in_r != nullptr;
    int attempts = 0, cut = 0;
    BIGNUM *kinv = nullptr, *m = nullptr, *s;
    BN_CTX *ctx = nullptr;
    const BIGNUM *order = order_of(group), *ckinv;
    BN_MONTGOMERY_CTX *mont = tsrn_ec_group_get_mont_data(group);
    ECDSA_SIG *ret = ECDSA_SIG_new();
    if (ret == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_ECDSA_LIB);
        return nullptr;
    }
    if ((ret->r = BN_create()) == nullptr || (ret->s = BN_create()) == nullptr ||
        (ctx = BN_CTX_create_secure_in_libctx(key->libctx)) == nullptr ||
        (m = BN_create()) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto err;
    }
    if (order == nullptr || mont == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto err;
    }
    // The digest does not change between attempts, so m is computed once. The shortened length is
    // kept in cut for the nonce derivation.
    if (!tsrn_ecdsa_digest_number(m, dgst, dlen, order, &cut)) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto err;
    }
    // With R as the Montgomery factor, r enters as r*R and multiplying by the plain private key
    // divides R out again, leaving r*priv. After m is added, the sum takes the same route with the
    // plain inverse, so neither the key nor kinv needs converting.
    s = ret->s;
    for (;;) {
        if (given) {
            if (BN_assign(ret->r, in_r) == nullptr) {
                ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
                goto err;
            }
            ckinv = in_kinv;
        } else {
            // The nonce is derived from the same cut digest that m was read from. On a retry this
            // call releases the previous kinv and r before storing new ones.
            if (!ecdsa_sign_setup(key, ctx, &kinv, &ret->r, dgst, cut, 0, nullptr, nullptr,
                                  nullptr)) {
                ERR_raise(ERR_LIB_EC, ERR_R_ECDSA_LIB);
                goto err;
            }
            ckinv = kinv;
        }
        // s = (m + r * priv) * kinv mod n, at the order's fixed width: the
        // products leave Montgomery form as they are formed.
        if (!bn_enter_montgomery_fixed_top(s, ret->r, mont, ctx) ||
            !bn_montgomery_multiply_fixed_top(s, s, key->priv_key, mont, ctx) ||
            !bn_mod_plus_fixed_top(s, s, m, order) ||
            !bn_enter_montgomery_fixed_top(s, s, mont, ctx) ||
            !BN_mod_multiply_montgomery(s, s, ckinv, mont, ctx)) {
            ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
            goto err;
        }
        // A zero s has no inverse, so no verifier could use it.
        if (!BN_test_zero(s))
            break;
        // Repeating the sum with the same supplied pair would give zero again, so the caller has
        // to bring a new pair.
        if (given) {
            ERR_raise(ERR_LIB_EC, EC_R_NEED_NEW_SETUP_VALUES);
            goto err;
        }
        if (++attempts >= kMaxSignAttempts) {
            ERR_raise(ERR_LIB_EC, EC_R_TOO_MANY_RETRIES);
            goto err;
        }
    }
    goto done;
err:
    // Freeing the partial signature also releases its r and s, and the null result then runs
    // through the common cleanup.
    ECDSA_SIG_free(ret);
    ret = nullptr;
done:
    BN_CTX_release(ctx);
    BN_release_wiped(m);
    BN_release_wiped(kinv);
    return ret;
}

// ---- Hooks of the built-in key method ----

int tsrn_ecdsa_sign_setup(EC_KEY *key, BN_CTX *ctx, BIGNUM **kinvp, BIGNUM **rp)
{
    if (key->group->meth->ecdsa_sign_setup == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_CURVE_DOES_NOT_SUPPORT_ECDSA);
        return 0;
    }
    return key->group->meth->ecdsa_sign_setup(key, ctx, kinvp, rp);
}

ECDSA_SIG *tsrn_ecdsa_sign_sig(const unsigned char *dgst, int dlen, const BIGNUM *kinv,
                               const BIGNUM *r, EC_KEY *key)
{
    if (key->group->meth->ecdsa_sign_sig == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_CURVE_DOES_NOT_SUPPORT_ECDSA);
        return nullptr;
    }
    return key->group->meth->ecdsa_sign_sig(dgst, dlen, kinv, r, key);
}

int tsrn_ecdsa_sign(int type, const unsigned char *dgst, int dlen, unsigned char *sig,
                    unsigned int *siglen, const BIGNUM *kinv, const BIGNUM *r, EC_KEY *key)
{
    (void)type;
    // A null buffer without a full precomputed pair is a size query: it reports the upper bound
    // from ECDSA_size and signs nothing. With a full pair and a null buffer, the signature is
    // computed and its exact length reported.
    if (sig == nullptr && (kinv == nullptr || r == nullptr)) {
        *siglen = (unsigned int)ECDSA_size(key);
        return 1;
    }
    ECDSA_SIG *s = ECDSA_do_sign_ex(dgst, dlen, kinv, r, key);
    if (s == nullptr) {
        *siglen = 0;
        return 0;
    }
    // The encoder moves only this function's copy of sig, and the buffer must hold ECDSA_size(key)
    // octets, as no capacity is passed. DER drops leading zeros, so the length written can be
    // below that bound.
    const int n = i2d_ECDSA_SIG(s, sig != nullptr ? &sig : nullptr);
    ECDSA_SIG_free(s);
    *siglen = n < 0 ? 0 : (unsigned int)n;
    return n >= 0;
}

int tsrn_ecdsa_deterministic_sign(const unsigned char *dgst, int dlen, unsigned char *sig,
                                  unsigned int *siglen, EC_KEY *key, unsigned int nonce_type,
                                  const char *digestname, TSRN_LIB_CTX *libctx,
                                  const char *propq)
{
    if (sig == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (digestname == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_DIGEST);
        return 0;
    }
    int ret = 0;
    BIGNUM *kinv = nullptr, *r = nullptr;
    *siglen = 0;
    // The nonce is made here because the ordinary signing path has no parameter for the nonce type
    // or digest name. The finished pair then travels through ECDSA_do_sign_ex, so the key's method
    // still makes the signature.
    if (ecdsa_sign_setup(key, nullptr, &kinv, &r, dgst, dlen, nonce_type, digestname, libctx,
                         propq)) {
        ECDSA_SIG *s = ECDSA_do_sign_ex(dgst, dlen, kinv, r, key);
        if (s != nullptr) {
            const int n = i2d_ECDSA_SIG(s, &sig);
            ECDSA_SIG_free(s);
            if (n > 0) {
                *siglen = (unsigned int)n;
                ret = 1;
            }
        }
    }
    BN_release_wiped(kinv);
    BN_release_wiped(r);
    return ret;
}

// ---- Front ends ----

ECDSA_SIG *ECDSA_do_sign(const unsigned char *dgst, int dlen, EC_KEY *key)
{
    return ECDSA_do_sign_ex(dgst, dlen, nullptr, nullptr, key);
}

ECDSA_SIG *ECDSA_do_sign_ex(const unsigned char *dgst, int dlen, const BIGNUM *kinv,
                            const BIGNUM *r, EC_KEY *key)
{
    // The key's method is asked first; the built-in hook then forwards to the curve's method, so a
    // replaced key method can take over before any curve code runs.
    if (key->meth->sign_sig == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED);
        return nullptr;
    }
    return key->meth->sign_sig(dgst, dlen, kinv, r, key);
}

int ECDSA_sign_ex(int type, const unsigned char *dgst, int dlen, unsigned char *sig,
                  unsigned int *siglen, const BIGNUM *kinv, const BIGNUM *r, EC_KEY *key)
{
    if (key->meth->sign == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED);
        return 0;
    }
    return key->meth->sign(type, dgst, dlen, sig, siglen, kinv, r, key);
}

int ECDSA_sign(int type, const unsigned char *dgst, int dlen, unsigned char *sig,
               unsigned int *siglen, EC_KEY *key)
{
    return ECDSA_sign_ex(type, dgst, dlen, sig, siglen, nullptr, nullptr, key);
}

int ECDSA_size(const EC_KEY *key)
{
    const BIGNUM *order;
    // Zero doubles as the failure result, so callers must not take it for a usable buffer size.
    if (key == nullptr || key->group == nullptr || (order = order_of(key->group)) == nullptr)
        return 0;
    if (!BN_test_negative(order)) {
        // SEQUENCE { INTEGER r, INTEGER s } with both as wide as the order,
        // each with the leading zero octet a set top bit needs.
        const int integer = der_length(BN_bit_length(order) / 8 + 1);
        return der_length(2 * integer);
    }
    // For a negative order the formula is not used; the order stands in for both numbers and is
    // measured by the encoder. The struct only borrows it and must not go to ECDSA_SIG_free.
    ECDSA_SIG sig = {const_cast<BIGNUM *>(order), const_cast<BIGNUM *>(order)};
    const int n = i2d_ECDSA_SIG(&sig, nullptr);
    return n < 0 ? 0 : n;
}

}  // extern "C"
