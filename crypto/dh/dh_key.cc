// DH key generation, the shared secret with its front ends and the
// fixed-length byte form of public keys.
#include <string.h>

#include <tessarn/err.h>
#include <tessarn/rsa.h>

#include "crypto/bn.h"
#include "crypto/dh.h"
#include "dh_local.h"
#include "internal/constant_time.h"

namespace {

// Here p is the exponent and m the modulus; callers pass the private value as p and the DH prime
// as m.
int dh_default_mod_exp(const DH *, BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                       BN_CTX *ctx, BN_MONTGOMERY_CTX *mont)
{
    return BN_mod_exp_mont(r, a, p, m, ctx, mont);
}

int dh_default_init(DH *dh)
{
    // With this flag set, mont_of builds the Montgomery context once and keeps it in mont_p.
    dh->flags |= DH_FLAG_CACHE_MONT_P;
    dh->dirty_cnt++;
    return 1;
}

int dh_default_finish(DH *dh)
{
    BN_MONTGOMERY_CTX_release(dh->mont_p);
    // Cleared so that no pointer to the freed context stays in the key.
    dh->mont_p = nullptr;
    return 1;
}

// The size limits of key generation and of the shared secret; 0 when they
// hold, else the reason recorded.
int size_refusal(const DH *dh)
{
    if (BN_bit_length(dh->params.p) > DH_MAX_MODULUS_BITS)
        return DH_R_MODULUS_TOO_LARGE;
    if (dh->params.q != nullptr && BN_bit_length(dh->params.q) > DH_MAX_MODULUS_BITS)
        return DH_R_Q_TOO_LARGE;
    if (BN_bit_length(dh->params.p) < DH_MIN_MODULUS_BITS)
        return DH_R_MODULUS_TOO_SMALL;
    return 0;
}

// The cached Montgomery context of p when the key keeps one; *ok is 0
// when it could not be made.
BN_MONTGOMERY_CTX *mont_of(DH *dh, BN_CTX *ctx, int *ok)
{
    *ok = 1;
    if ((dh->flags & DH_FLAG_CACHE_MONT_P) == 0)
        return nullptr;
    // The context is stored in the key under its lock and shared by later calls, so callers must
    // not free it. A null result with *ok at 1 just means that this key keeps no context.
    BN_MONTGOMERY_CTX *mont =
        BN_MONTGOMERY_CTX_setup_shared(&dh->mont_p, dh->lock, dh->params.p, ctx);
    if (mont == nullptr)
        *ok = 0;
    return mont;
}

int public_from_private(BN_CTX *ctx, DH *dh, const BIGNUM *priv, BIGNUM *pub)
{
    int ok;
    BN_MONTGOMERY_CTX *mont = mont_of(dh, ctx, &ok);
    if (!ok)
        return 0;
    // The view shares the digits of priv and adds the constant-time flag without touching the
    // caller's number. It owns nothing, so it is not released and must not outlive priv.
    BIGNUM view;
    BN_init_empty(&view);
    BN_alias_with_flags(&view, priv, BN_FLAG_CONSTTIME);
    return dh->meth->mod_exp(dh, pub, dh->params.g, &view, dh->params.p, ctx, mont);
}

// Exact bit length of a private value drawn for parameters without q: the
// requested length when it is usable, else bits(p) - 2. The private-key
// check applies the same rule.
int bare_private_bits(const DH *dh)
{
    const int pbits = BN_bit_length(dh->params.p);
    // For a 2048-bit p, length 225 stays 225, while 0 and 2047 both become 2046.
    return dh->length != 0 && dh->length < pbits - 2 ? dh->length : pbits - 2;
}

// Creates whichever halves are missing. An existing private value is kept and only its public
// value is computed, which is how tsrn_dh_key_from_pkcs8 completes a key.
int generate_key(DH *dh)
{
    if (dh->params.p == nullptr || dh->params.g == nullptr) {
        ERR_raise(ERR_LIB_DH, DH_R_NO_PARAMETERS_SET);
        return 0;
    }
    if (int reason = size_refusal(dh)) {
        ERR_raise(ERR_LIB_DH, reason);
        return 0;
    }
    int ok = 0;
    BIGNUM *priv = dh->priv_key, *pub = dh->pub_key;
    const bool fresh = priv == nullptr;
    BN_CTX *ctx = BN_CTX_create_secure_in_libctx(dh->libctx);
    if (ctx == nullptr)
        goto err;
    if (priv == nullptr && (priv = BN_create_secure()) == nullptr)
        goto err;
    if (pub == nullptr && (pub = BN_create()) == nullptr)
        goto err;
    if (fresh) {
        const int pbits = BN_bit_length(dh->params.p);
        if (dh->params.group_uid != 0) {
            const int s = tsrn_modulus_security_bits(pbits);
            // In a named group the private value is drawn below a bound tied to q, so a missing q,
            // or a length beyond the bits of q, is refused.
            if (dh->params.q == nullptr || dh->length > BN_bit_length(dh->params.q) ||
                !tsrn_ffc_make_private_key(ctx, &dh->params, dh->length, s, priv))
                goto err;
        } else if (dh->params.q != nullptr) {
            // These parameters match no known group, so they are validated before a secret is
            // drawn from them. The bit length of q is used here, not dh->length.
            if (!tsrn_ffc_params_simple_validate(dh->libctx, &dh->params, FFC_PARAM_TYPE_DH,
                                                 nullptr) ||
                !tsrn_ffc_make_private_key(ctx, &dh->params, BN_bit_length(dh->params.q), 80,
                                           priv))
                goto err;
        } else {
            // A length as large as p itself is an error, whereas bits(p) - 2 and bits(p) - 1 pass
            // and are clamped by bare_private_bits.
            if (dh->length >= pbits)
                goto err;
            if (!BN_rand_private_bits(priv, bare_private_bits(dh), BN_RAND_TOP_ONE,
                                      BN_RAND_BOTTOM_ANY, 0, ctx))
                goto err;
            // With g = 2 and p = 3 (mod 8) the even exponents are the ones
            // that keep y in the subgroup of quadratic residues.
            if (BN_equals_word(dh->params.g, 2) && !BN_test_bit(dh->params.p, 2) &&
                !BN_turn_bit_off(priv, 0))
                goto err;
        }
    }
    if (!public_from_private(ctx, dh, priv, pub))
        goto err;
    // The halves are stored only after the exponentiation has succeeded, so a failure does not
    // leave the key with a new private value and no matching public one.
    dh->pub_key = pub;
    dh->priv_key = priv;
    dh->dirty_cnt++;
    ok = 1;
err:
    if (!ok) {
        ERR_raise(ERR_LIB_DH, ERR_R_BN_LIB);
        // Only numbers created in this call are freed. One that came from dh still belongs to the
        // key.
        if (pub != dh->pub_key)
            BN_release(pub);
        if (priv != dh->priv_key)
            BN_release_wiped(priv);
    }
    BN_CTX_release(ctx);
    return ok;
}

// The peer value must lie in [2, p - 2] and, in a group whose p is not a
// known safe prime, in the subgroup of order q: checked before the private
// exponent is used.
bool peer_acceptable(DH *dh, const BIGNUM *peer, BN_CTX *ctx, BN_MONTGOMERY_CTX *mont)
{
    int res = 0;
    if (!tsrn_ffc_public_quick_check(&dh->params, peer, &res) || res != 0)
        return false;
    // Without q there is no order to test against. For a known safe prime p = 2q + 1, the range
    // check already excludes 0, 1 and p - 1, and with them the subgroup of order 2.
    if (dh->params.q == nullptr || tsrn_dh_named_group_is_safe_prime(dh))
        return true;
    BN_CTX_start(ctx);
    BIGNUM *t = BN_CTX_get(ctx);
    // A value lies in the subgroup of order q when its q-th power is 1. With p = 23 and q = 11, 2
    // passes and 5 gives 22. A failed allocation or exponentiation also counts as a refusal.
    const bool ok = t != nullptr && BN_mod_exp_mont(t, peer, dh->params.q, dh->params.p, ctx, mont) &&
                    BN_test_one(t);
    BN_CTX_close_frame(ctx);
    return ok;
}

}  // namespace

extern "C" {

static const DH_OPERATIONS kBuiltin = {
    "Tessarn DH Method",
    generate_key,
    tsrn_dh_compute_key,
    dh_default_mod_exp,
    dh_default_init,
    dh_default_finish,
    DH_FLAG_TABLE_ONLY,
    nullptr,
    nullptr,
};

const DH_OPERATIONS *DH_builtin_method(void)
{
    return &kBuiltin;
}

// Writes the secret as a big-endian number padded to the length of p, so key must have room for
// DH_prime_bytes(dh) bytes. Returns that length, or 0 or less on failure.
int tsrn_dh_compute_key(unsigned char *key, const BIGNUM *pub_key, DH *dh)
{
    if (dh->params.p == nullptr || dh->params.g == nullptr) {
        ERR_raise(ERR_LIB_DH, DH_R_NO_PARAMETERS_SET);
        return -1;
    }
    if (int reason = size_refusal(dh)) {
        ERR_raise(ERR_LIB_DH, reason);
        // Too small a modulus yields 0 and the other refusals -1, so callers have to test for ret
        // <= 0, as both front ends below do.
        return reason == DH_R_MODULUS_TOO_SMALL ? 0 : -1;
    }
    int ret = -1, ok;
    BN_MONTGOMERY_CTX *mont;
    BIGNUM *z = nullptr, *pminus1 = nullptr;
    BN_CTX *ctx = BN_CTX_create_secure_in_libctx(dh->libctx);
    if (ctx == nullptr)
        return -1;
    BN_CTX_start(ctx);
    z = BN_CTX_get(ctx);
    pminus1 = BN_CTX_get(ctx);
    if (pminus1 == nullptr)
        goto end;
    if (dh->priv_key == nullptr) {
        ERR_raise(ERR_LIB_DH, DH_R_NO_PRIVATE_VALUE);
        goto end;
    }
    mont = mont_of(dh, ctx, &ok);
    if (!ok)
        goto end;
    if (!peer_acceptable(dh, pub_key, ctx, mont)) {
        ERR_raise(ERR_LIB_DH, DH_R_INVALID_PUBLIC_KEY);
        goto end;
    }
    if ((dh->flags & DH_FLAG_CACHE_MONT_P) != 0)
        BN_add_flags(dh->priv_key, BN_FLAG_CONSTTIME);
    if (!dh->meth->mod_exp(dh, z, pub_key, dh->priv_key, dh->params.p, ctx, mont)) {
        ERR_raise(ERR_LIB_DH, ERR_R_BN_LIB);
        goto end;
    }
    if (!BN_assign(pminus1, dh->params.p) || !BN_decrease_by_word(pminus1, 1))
        goto end;
    {
        // z <= 1 or z = p - 1 is decided over the padded bytes with masks;
        // only the verdict, which says the peer value was degenerate, is
        // branched on.
        const int n = DH_prime_bytes(dh);
        unsigned char *pm1 = static_cast<unsigned char *>(TSRN_malloc((size_t)n));
        if (pm1 == nullptr)
            goto end;
        // Both numbers are written at the full length n, so equal positions carry equal weight in
        // the loop that follows.
        if (BN_to_bytes_be_padded(z, key, n) != n ||
            BN_to_bytes_be_padded(pminus1, pm1, n) != n) {
            TSRN_free(pm1);
            goto end;
        }
        // high collects every byte except the last, and diff every difference from p - 1. With n =
        // 2, the bytes 00 01 give high = 0 and a last byte below 2, so z <= 1; diff = 0 means z =
        // p - 1.
        unsigned int high = 0, diff = 0;
        for (int i = 0; i < n; i++) {
            diff |= (unsigned int)(key[i] ^ pm1[i]);
            high |= i + 1 < n ? key[i] : 0u;
        }
        TSRN_free(pm1);
        const unsigned int small =
            constant_time_is_zero(high) & constant_time_lt((unsigned int)key[n - 1], 2);
        const unsigned int degenerate = small | constant_time_is_zero(diff);
        if (constant_time_declassify_uint(degenerate) != 0) {
            // The secret is already in the caller's buffer at this point, so it is erased before
            // the error is returned.
            TESSARN_wipe(key, (size_t)n);
            ERR_raise(ERR_LIB_DH, DH_R_INVALID_SECRET);
            goto end;
        }
        ret = n;
    }
end:
    // z came from the context, so it is wiped before its frame is closed.
    if (z != nullptr)
        BN_wipe(z);
    BN_CTX_close_frame(ctx);
    BN_CTX_release(ctx);
    return ret;
}

int DH_make_key(DH *dh)
{
    return dh->meth->keygen(dh);
}

// Returns the secret without its leading zero bytes, so the length can vary between calls with the
// same parameters. The buffer must still hold the full length of p, because the method writes
// there first.
int DH_derive_secret(unsigned char *key, const BIGNUM *pub_key, DH *dh)
{
    int ret = dh->meth->compute_secret(key, pub_key, dh);
    if (ret <= 0)
        return ret;
    // Count the leading zero bytes reading every byte; only the final move
    // depends on the count.
    unsigned int zeros = 0, seen = 0;
    for (int i = 0; i < ret; i++) {
        // seen turns to all ones at the first nonzero byte and stays so, which stops the count.
        // For 00 00 05 00, zeros ends at 2, the result is 05 00, and the two bytes behind it are
        // cleared.
        seen |= ~constant_time_is_zero(key[i]);
        zeros += 1 & ~seen;
    }
    const int len = ret - (int)zeros;
    memmove(key, key + zeros, (size_t)len);
    memset(key + len, 0, zeros);
    return len;
}

int DH_derive_secret_padded(unsigned char *key, const BIGNUM *pub_key, DH *dh)
{
    int ret = dh->meth->compute_secret(key, pub_key, dh);
    if (ret <= 0)
        return ret;
    const int n = DH_prime_bytes(dh);
    // The built-in method already returns n bytes. A method returning fewer has its result moved
    // to the end: with n = 256 and ret = 254, it shifts by 2 and the first two bytes become zero.
    if (ret < n) {
        memmove(key + (n - ret), key, (size_t)ret);
        memset(key, 0, (size_t)(n - ret));
    }
    return n;
}

int tsrn_dh_public_from_private(BN_CTX *ctx, const DH *dh, const BIGNUM *priv_key,
                                BIGNUM *pub_key)
{
    if (dh == nullptr || dh->params.p == nullptr || dh->params.g == nullptr || priv_key == nullptr)
        return 0;
    // The cast is needed because the Montgomery context may be built and stored in dh; its
    // parameters and keys are not changed here.
    return public_from_private(ctx, const_cast<DH *>(dh), priv_key, pub_key);
}

// A null pbuf, or a null *pbuf without alloc, just asks for the length. With alloc the size
// argument is ignored and the caller receives the new buffer in *pbuf; otherwise size must be at
// least the length of p.
size_t tsrn_dh_key2buf(const DH *dh, unsigned char **pbuf, size_t size, int alloc)
{
    if (dh->params.p == nullptr || dh->pub_key == nullptr || BN_bit_length(dh->params.p) == 0 ||
        BN_bit_length(dh->pub_key) == 0) {
        ERR_raise(ERR_LIB_DH, DH_R_INVALID_PUBLIC_KEY);
        return 0;
    }
    const size_t n = (size_t)DH_prime_bytes(dh);
    if (pbuf == nullptr)
        return n;
    unsigned char *buf;
    if (alloc) {
        if ((buf = static_cast<unsigned char *>(TSRN_malloc(n))) == nullptr)
            return 0;
    } else {
        buf = *pbuf;
        if (buf == nullptr)
            return n;
        if (size < n) {
            ERR_raise(ERR_LIB_DH, DH_R_INVALID_SIZE);
            return 0;
        }
    }
    // Padding to the length of p gives every public key of a group the same size. On failure the
    // new buffer is freed and *pbuf keeps its old value.
    if (BN_to_bytes_be_padded(dh->pub_key, buf, (int)n) != (int)n) {
        if (alloc)
            TSRN_free(buf);
        ERR_raise(ERR_LIB_DH, DH_R_BN_ERROR);
        return 0;
    }
    *pbuf = buf;
    return n;
}

int tsrn_dh_buf2key(DH *dh, const unsigned char *buf, size_t len)
{
    BIGNUM *pub = nullptr;
    int res = 0;
    // The conversion takes an int length, so a larger len is refused before the cast could change
    // it.
    if (len > 0x7fffffff || (pub = BN_from_bytes_be(buf, (int)len, nullptr)) == nullptr) {
        ERR_raise(ERR_LIB_DH, DH_R_BN_ERROR);
        return 0;
    }
    // The range check below compares with p, so the parameters must be in place before a public
    // key is loaded.
    if (dh->params.p == nullptr || BN_bit_length(dh->params.p) == 0) {
        ERR_raise(ERR_LIB_DH, DH_R_NO_PARAMETERS_SET);
        goto fail;
    }
    if (!tsrn_dh_public_quick_check(dh, pub, &res) || res != 0) {
        ERR_raise(ERR_LIB_DH, DH_R_INVALID_PUBLIC_KEY);
        goto fail;
    }
    // pub is passed on to the key here, so this path goes around the release below.
    return DH_adopt_keys(dh, pub, nullptr);
fail:
    BN_release(pub);
    return 0;
}

}  // extern "C"
