// Elliptic-curve key generation: through the key's method or the built-in
// generation with its pairwise test, the public point from the private
// scalar, and DHKEM key derivation from keying material.
#include "crypto/ec.h"
#include "ec_key_local.h"
#include "ec_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

using namespace tsrn_ec_key;

int EC_KEY_generate_key(EC_KEY *key)
{
    if (key == nullptr || key->group == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (key->meth->keygen == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED);
        return 0;
    }
    const int ok = key->meth->keygen(key);
    if (ok == 1)
        key->dirty_cnt++;
    return ok;
}

int tsrn_ec_key_method_keygen(EC_KEY *key)
{
    const int ok = key->group->meth->keygen(key);
    if (ok == 1)
        key->dirty_cnt++;
    return ok;
}

int tsrn_ec_key_simple_generate_key(EC_KEY *key)
{
    return ec_generate_key(key, 0);
}

int ec_generate_key(EC_KEY *key, int pairwise_test)
{
    tsrn_ec::CtxGuard guard(nullptr, key->libctx, true);
    BN_CTX *ctx = guard.get();
    if (ctx == nullptr)
        return 0;
    BIGNUM *priv = key->priv_key;
    EC_POINT *pub = key->pub_key;
    bool ok = false;
    const BIGNUM *order = EC_GROUP_get0_order(key->group);
    if (order == nullptr)
        return 0;
    {
        tsrn_ec::Frame frame(ctx);
        BIGNUM *range = frame.get();
        if (priv == nullptr && (priv = new_private_number(key->group)) == nullptr)
            goto done;
        if (range == nullptr || BN_assign(range, order) == nullptr)
            goto done;
        if ((key->flags & EC_KEY_FLAG_SM2_RANGE) && !BN_decrease_by_word(range, 1))
            goto done;
        if (BN_compare(range, BN_const_one()) <= 0) {
            ERR_raise(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER);
            goto done;
        }
        do {
            if (!BN_rand_private_below(priv, range, 0, ctx))
                goto done;
        } while (BN_test_zero(priv));
        if (pub == nullptr && (pub = EC_POINT_new(key->group)) == nullptr)
            goto done;
        if (!EC_POINT_mul(key->group, pub, priv, nullptr, nullptr, ctx))
            goto done;
        key->priv_key = priv;
        key->pub_key = pub;
        keep_public_affine(key, ctx);
        key->dirty_cnt++;
        ok = !pairwise_test || tsrn_ec_key_pairwise_check(key, ctx);
    }
done:
    if (!ok) {
        // Never leave a half-made key: zero private value, public point at
        // infinity; what was made here and not stored is freed.
        if (priv != nullptr)
            BN_set_zero(priv);
        if (pub != nullptr)
            EC_POINT_set_to_infinity(key->group, pub);
        if (priv != key->priv_key)
            BN_release_wiped(priv);
        if (pub != key->pub_key)
            EC_POINT_free(pub);
        return 0;
    }
    return 1;
}

int tsrn_ec_key_simple_generate_public_key(EC_KEY *key)
{
    tsrn_ec::CtxGuard guard(nullptr, key->libctx);
    if (guard.get() == nullptr || key->pub_key == nullptr || key->priv_key == nullptr)
        return 0;
    if (!EC_POINT_mul(key->group, key->pub_key, key->priv_key, nullptr, nullptr, guard.get()))
        return 0;
    keep_public_affine(key, guard.get());
    key->dirty_cnt++;
    return 1;
}

int tsrn_ec_generate_key_dhkem(EC_KEY *key, const unsigned char *ikm, size_t ikm_len)
{
    // RFC 9180 DeriveKeyPair: the private value comes from the keying
    // material, the public point from the private value. On failure the key
    // is left without a private value and with its public point at infinity.
    if (key == nullptr || key->group == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    BIGNUM *priv = new_private_number(key->group);
    EC_POINT *pub = key->pub_key != nullptr ? key->pub_key : EC_POINT_new(key->group);
    bool ok = priv != nullptr && pub != nullptr &&
              tsrn_ec_dhkem_derive_private(key, priv, ikm, ikm_len) == 1;
    if (ok) {
        tsrn_ec::CtxGuard guard(nullptr, key->libctx, true);
        ok = guard.get() != nullptr &&
             EC_POINT_mul(key->group, pub, priv, nullptr, nullptr, guard.get()) == 1;
    }
    BN_release_wiped(key->priv_key);
    key->priv_key = nullptr;
    if (!ok) {
        BN_release_wiped(priv);
        if (pub != nullptr)
            EC_POINT_set_to_infinity(key->group, pub);
        if (pub != key->pub_key)
            EC_POINT_free(pub);
        return 0;
    }
    key->priv_key = priv;
    key->pub_key = pub;
    keep_public_affine(key, nullptr);
    key->dirty_cnt++;
    return 1;
}
