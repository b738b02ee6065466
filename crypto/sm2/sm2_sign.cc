// SM2 signatures: the user digest Z, signing and verification over a
// message digest e, and the private-key range check.
#include <string.h>

#include <initializer_list>

#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/sm2.h>

#include "crypto/bn.h"
#include "crypto/ec.h"
#include "crypto/ecdsa.h"

namespace {

// The default user identity of the SM2 standard, "1234567812345678".
constexpr uint8_t kDefaultId[16] = {'1', '2', '3', '4', '5', '6', '7', '8',
                                    '1', '2', '3', '4', '5', '6', '7', '8'};

// The bytes of a BIGNUM left-padded to len; false when it does not fit.
bool put_fixed(const BIGNUM *b, unsigned char *buf, size_t len)
{
    // A short value gets leading zeros, so 0x0102 at len 4 becomes 00 00 01 02. A negative return
    // or any length other than len counts as failure.
    return BN_to_bytes_be_padded(b, buf, (int)len) == (int)len;
}

// A new number holding e, the digest as one unsigned integer.
BIGNUM *message_number(const unsigned char *dgst, int dgstlen)
{
    // The caller owns the result and releases it. The digest is read big-endian and is not reduced
    // here; the modular additions that take e do that.
    BIGNUM *e = BN_from_bytes_be(dgst, dgstlen, nullptr);
    if (e == nullptr)
        ERR_raise(ERR_LIB_SM2, ERR_R_BN_LIB);
    return e;
}

}  // namespace

extern "C" {

// Accepts d only in 1..n-2, where n is the group order. Signing inverts 1 + d mod n, and d = n-1
// would make that sum zero, which has no inverse. Returns 1 for a valid key and 0 for a bad range,
// a missing part or a failed allocation.
int tsrn_sm2_key_private_check(const EC_KEY *key)
{
    const EC_GROUP *group = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
    const BIGNUM *d = key != nullptr ? EC_KEY_get0_private_key(key) : nullptr;
    const BIGNUM *order = group != nullptr ? EC_GROUP_get0_order(group) : nullptr;
    if (d == nullptr || order == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The order belongs to the group, so the subtraction works on a copy.
    BIGNUM *max = BN_clone(order);
    if (max == nullptr || !BN_decrease_by_word(max, 1)) {
        BN_release(max);
        return 0;
    }
    // max is n-1 and the comparison is strict, so the largest accepted d is n-2. With n = 13, d =
    // 11 passes and d = 12 fails.
    const int ok = BN_compare(d, BN_const_one()) >= 0 && BN_compare(d, max) < 0;
    BN_release(max);
    if (!ok)
        ERR_raise(ERR_LIB_SM2, SM2_R_INVALID_PRIVATE_KEY);
    return ok;
}

// Computes Z = H(ENTL || ID || a || b || xG || yG || xA || yA), which ties a signature to the
// signer's identity, curve and public key. out must have room for the whole digest, since its
// length is not reported. Returns 1 on success and 0 on failure.
int tsrn_sm2_compute_z_digest(uint8_t *out, const EVP_MD *digest, const uint8_t *id,
                              size_t id_len, const EC_KEY *key)
{
    const EC_GROUP *group = EC_KEY_get0_group(key);
    const EC_POINT *pub = EC_KEY_get0_public_key(key);
    if (group == nullptr || pub == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    int ok = 0;
    size_t plen = 0;
    unsigned char *buf = nullptr, entl[2];
    // All of these start as null so that the cleanup at done can run from whichever step fails.
    BIGNUM *p = nullptr, *a = nullptr, *b = nullptr, *xG = nullptr, *yG = nullptr,
           *xA = nullptr, *yA = nullptr;
    EVP_MD_CTX *hash = EVP_MD_CTX_new();
    BN_CTX *ctx = BN_CTX_create_in_libctx(tsrn_ec_key_get_libctx(key));
    if (hash == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_EVP_LIB);
        goto done;
    }
    if (ctx == nullptr || (p = BN_create()) == nullptr || (a = BN_create()) == nullptr ||
        (b = BN_create()) == nullptr || (xG = BN_create()) == nullptr ||
        (yG = BN_create()) == nullptr || (xA = BN_create()) == nullptr ||
        (yA = BN_create()) == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_BN_LIB);
        goto done;
    }
    if (!EVP_DigestInit_ex(hash, digest, nullptr)) {
        ERR_raise(ERR_LIB_SM2, ERR_R_EVP_LIB);
        goto done;
    }
    // Only a null id selects the default. A non-null id with id_len 0 is hashed as an empty
    // identity with ENTL 00 00.
    if (id == nullptr) {
        id = kDefaultId;
        id_len = sizeof(kDefaultId);
    }
    if (id_len > SM2_MAX_ID_LENGTH) {
        ERR_raise(ERR_LIB_SM2, SM2_R_ID_TOO_LARGE);
        goto done;
    }
    // ENTL is the identity length in bits as two big-endian bytes. The 16-byte default gives 128
    // bits, stored as 00 80.
    entl[0] = (unsigned char)((8 * id_len) >> 8);
    entl[1] = (unsigned char)(8 * id_len);
    if (!EVP_DigestUpdate(hash, entl, 2) ||
        (id_len > 0 && !EVP_DigestUpdate(hash, id, id_len))) {
        ERR_raise(ERR_LIB_SM2, ERR_R_EVP_LIB);
        goto done;
    }
    if (!EC_GROUP_get_curve(group, p, a, b, ctx)) {
        ERR_raise(ERR_LIB_SM2, ERR_R_EC_LIB);
        goto done;
    }
    // p is not hashed itself; it only sets the field width in bytes. A 256-bit p gives (256 + 7) /
    // 8 = 32.
    plen = (size_t)(BN_bit_length(p) + 7) / 8;
    if ((buf = static_cast<unsigned char *>(TSRN_zalloc(plen))) == nullptr)
        goto done;
    if (!EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), xG, yG, ctx) ||
        !EC_POINT_get_affine_coordinates(group, pub, xA, yA, ctx)) {
        ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    // The order of this list is part of the definition of Z, and each value takes exactly plen
    // bytes. A coordinate with a zero top byte must keep it, or signer and verifier could hash
    // different strings.
    for (const BIGNUM *v : {a, b, xG, yG, xA, yA}) {
        if (!put_fixed(v, buf, plen) || !EVP_DigestUpdate(hash, buf, plen)) {
            ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
            goto done;
        }
    }
    if (!EVP_DigestFinal_ex(hash, out, nullptr)) {
        ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    ok = 1;
done:
    TSRN_free(buf);
    for (BIGNUM *v : {p, a, b, xG, yG, xA, yA})
        BN_release(v);
    BN_CTX_release(ctx);
    EVP_MD_CTX_free(hash);
    return ok;
}

// Picks a fresh k, sets r = (e + x1) mod n with x1 from kG, and s = (1 + dA)^-1 (k - r dA) mod n,
// retrying on the degenerate results. The caller owns the returned signature; null means failure,
// with an error raised.
ECDSA_SIG *sm2_sig_gen(const EC_KEY *key, const BIGNUM *e)
{
    const BIGNUM *dA = EC_KEY_get0_private_key(key);
    const EC_GROUP *group = EC_KEY_get0_group(key);
    if (dA == nullptr) {
        ERR_raise(ERR_LIB_SM2, SM2_R_INVALID_PRIVATE_KEY);
        return nullptr;
    }
    BN_MONTGOMERY_CTX *mont = tsrn_ec_group_get_mont_data(group);
    const BIGNUM *order = EC_GROUP_get0_order(group);
    if (mont == nullptr || order == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_EC_LIB);
        return nullptr;
    }
    ECDSA_SIG *sig = nullptr;
    EC_POINT *kG = EC_POINT_new(group);
    BN_CTX *ctx = nullptr;
    BIGNUM *k, *x1, *t, *r = nullptr, *s = nullptr;
    // The word count of n is the common width for k and n - r, so the comparison below can index
    // both arrays up to nwords.
    const int nwords = order->top;
    if (kG == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_EC_LIB);
        goto done;
    }
    if ((ctx = BN_CTX_create_secure_in_libctx(tsrn_ec_key_get_libctx(key))) == nullptr)
        goto bnerr;
    BN_CTX_start(ctx);
    k = BN_CTX_get(ctx);
    x1 = BN_CTX_get(ctx);
    t = BN_CTX_get(ctx);
    // t is taken last from the frame, so this one test stands for k and x1 too. r and s come from
    // the heap instead because they must outlive ctx inside the signature.
    if (t == nullptr || (r = BN_create()) == nullptr || (s = BN_create()) == nullptr)
        goto bnerr;
    for (;;) {
        if (!tsrn_bn_priv_rand_range_fixed_top(k, order, 0, ctx)) {
            ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
            goto fail;
        }
        // k is as secret as the private key: from k, r and s one can solve for dA. The flag and
        // the fixed width keep its real length from steering the arithmetic.
        BN_add_flags(k, BN_FLAG_CONSTTIME);
        if (!bn_set_top_fixed(k, nwords))
            goto bnerr;
        if (!EC_POINT_mul(group, kG, k, nullptr, nullptr, ctx) ||
            !EC_POINT_get_affine_coordinates(group, kG, x1, nullptr, ctx) ||
            !BN_mod_add_general(r, e, x1, order, ctx)) {
            ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
            goto fail;
        }
        // With r = 0 the private key would drop out of s, so a new k is drawn.
        if (BN_test_zero(r))
            continue;
        // r + k = n: compare k with n - r over the full width, no early exit.
        if (!BN_signed_sub(t, order, r) || !bn_set_top_fixed(t, nwords))
            goto bnerr;
        {
            // If k = n - r, then s becomes -r mod n, and r + s = 0 is a value sm2_sig_verify
            // rejects. The differences of all words are gathered before the single test.
            BN_ULONG diff = 0;
            for (int i = 0; i < nwords; i++)
                diff |= k->words[i] ^ t->words[i];
            if (diff == 0)
                continue;
        }
        // s = (1 + dA)^-1 (k - r dA) mod n, at the order's fixed width.
        BN_add_flags(s, BN_FLAG_CONSTTIME);
        // The Montgomery factors R cancel in pairs. t becomes rR, multiplying by dA gives plain r
        // dA, then k - r dA is lifted to (k - r dA)R, and the last multiplication by the inverse
        // in s gives a plain result. For n = 13, dA = 3, k = 7, r = 4: k - r dA = 8 mod 13, the
        // inverse of 4 is 10, and s = 80 mod 13 = 2.
        if (!bn_mod_plus_fixed_top(s, dA, BN_const_one(), order) ||
            !tsrn_ec_group_invert_mod_order(group, s, s, ctx) ||
            !bn_enter_montgomery_fixed_top(t, r, mont, ctx) ||
            !bn_montgomery_multiply_fixed_top(t, t, dA, mont, ctx) ||
            !bn_mod_minus_fixed_top(t, k, t, order) ||
            !bn_enter_montgomery_fixed_top(t, t, mont, ctx) ||
            !BN_mod_multiply_montgomery(s, t, s, mont, ctx))
            goto bnerr;
        // A zero s is outside the range the verifier accepts, so the loop starts over with another
        // k.
        if (!BN_test_zero(s))
            break;
    }
    if ((sig = ECDSA_SIG_new()) == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_ECDSA_LIB);
        goto fail;
    }
    // The signature now owns r and s. Clearing the local pointers stops the cleanup below from
    // freeing them a second time.
    ECDSA_SIG_set0(sig, r, s);
    r = s = nullptr;
    goto done;
bnerr:
    ERR_raise(ERR_LIB_SM2, ERR_R_BN_LIB);
fail:
done:
    BN_release(r);
    // On a failure path s may still hold the inverse of 1 + dA, which gives away the key, so it is
    // wiped; r needs only a plain release.
    BN_release_wiped(s);
    if (ctx != nullptr)
        BN_CTX_close_frame(ctx);
    BN_CTX_release(ctx);
    EC_POINT_free(kG);
    return sig;
}

// Recomputes the point as sG + (r + s)P and accepts when (e + x1) mod n equals r. This works
// because s(1 + d) = k - rd, so s + (r + s)d = k. With n = 13, d = 3, r = 4, s = 2 that is 2 + 6 *
// 3 = 20, or 7 mod 13, the k used for signing. Returns 1 on a match, and 0 for a mismatch as well
// as for internal errors.
int sm2_sig_verify(const EC_KEY *key, const ECDSA_SIG *sig, const BIGNUM *e)
{
    const EC_GROUP *group = EC_KEY_get0_group(key);
    const BIGNUM *order = EC_GROUP_get0_order(group);
    int ret = 0;
    BIGNUM *t = nullptr, *x1 = nullptr;
    EC_POINT *pt = nullptr;
    const BIGNUM *r, *s;
    BN_CTX *ctx = BN_CTX_create_in_libctx(tsrn_ec_key_get_libctx(key));
    if (ctx == nullptr || (t = BN_create()) == nullptr || (x1 = BN_create()) == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_BN_LIB);
        goto done;
    }
    if ((pt = EC_POINT_new(group)) == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_EC_LIB);
        goto done;
    }
    ECDSA_SIG_get0(sig, &r, &s);
    // Both numbers must lie in 1..n-1. Without the upper bound, s and s + n would verify alike.
    if (r == nullptr || s == nullptr || BN_compare(r, BN_const_one()) < 0 ||
        BN_compare(s, BN_const_one()) < 0 || BN_compare(order, r) <= 0 ||
        BN_compare(order, s) <= 0) {
        ERR_raise(ERR_LIB_SM2, SM2_R_BAD_SIGNATURE);
        goto done;
    }
    if (!BN_mod_add_general(t, r, s, order, ctx)) {
        ERR_raise(ERR_LIB_SM2, ERR_R_BN_LIB);
        goto done;
    }
    // t = 0 would remove the public key from the point computed next.
    if (BN_test_zero(t)) {
        ERR_raise(ERR_LIB_SM2, SM2_R_BAD_SIGNATURE);
        goto done;
    }
    if (!EC_POINT_mul(group, pt, s, EC_KEY_get0_public_key(key), t, ctx) ||
        !EC_POINT_get_affine_coordinates(group, pt, x1, nullptr, ctx)) {
        ERR_raise(ERR_LIB_SM2, ERR_R_EC_LIB);
        goto done;
    }
    if (!BN_mod_add_general(t, e, x1, order, ctx)) {
        ERR_raise(ERR_LIB_SM2, ERR_R_BN_LIB);
        goto done;
    }
    ret = BN_compare(r, t) == 0;
done:
    EC_POINT_free(pt);
    BN_release(t);
    BN_release(x1);
    BN_CTX_release(ctx);
    return ret;
}

// Signs a finished digest and writes DER to sig, which must already have room for the encoding.
// Returns 1 on success and -1 on any failure; *siglen is set only on success.
int tsrn_sm2_internal_sign(const unsigned char *dgst, int dgstlen, unsigned char *sig,
                           unsigned int *siglen, EC_KEY *key)
{
    if (sig == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    BIGNUM *e = message_number(dgst, dgstlen);
    if (e == nullptr)
        return -1;
    int ret = -1;
    ECDSA_SIG *s = sm2_sig_gen(key, e);
    if (s == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
    } else {
        // The encoder advances the pointer it is given. That is the local parameter, so the
        // caller's own pointer stays at the start of the signature.
        const int n = i2d_ECDSA_SIG(s, &sig);
        if (n < 0) {
            ERR_raise(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR);
        } else {
            *siglen = (unsigned int)n;
            ret = 1;
        }
    }
    ECDSA_SIG_free(s);
    BN_release(e);
    return ret;
}

// Returns 1 for a valid signature, 0 when sm2_sig_verify does not accept it, and -1 when setup or
// decoding fails. Callers must therefore compare with 1 and not just test for non-zero.
int tsrn_sm2_internal_verify(const unsigned char *dgst, int dgstlen, const unsigned char *sig,
                             int sig_len, EC_KEY *key)
{
    ECDSA_SIG *s = ECDSA_SIG_new();
    if (s == nullptr) {
        ERR_raise(ERR_LIB_SM2, ERR_R_ECDSA_LIB);
        return -1;
    }
    int ret = -1;
    BIGNUM *e = nullptr;
    // Only the canonical DER form is taken, so one pair (r, s) has a single accepted encoding. e
    // stays null on this path, and the shared cleanup still runs.
    if (!tsrn_ecdsa_sig_from_canonical_der(s, sig, sig_len))
        ERR_raise(ERR_LIB_SM2, SM2_R_INVALID_ENCODING);
    else if ((e = message_number(dgst, dgstlen)) != nullptr)
        ret = sm2_sig_verify(key, s, e);
    BN_release(e);
    ECDSA_SIG_free(s);
    return ret;
}

}  // extern "C"
