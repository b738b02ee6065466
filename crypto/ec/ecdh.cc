// Elliptic-curve Diffie-Hellman: the x coordinate of the private scalar
// (times the cofactor in cofactor mode) times a validated peer point, and
// the ANSI X9.63 key derivation over it.
#include <cstring>

#include "crypto/ec.h"
#include "ec_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "tessarn/core_names.h"

namespace {

// The peer point must lie on the key's curve, not at infinity, and - unless
// cofactor mode folds the cofactor into the scalar - in the subgroup of the
// generator's order.
bool peer_is_usable(const EC_KEY *key, const EC_POINT *peer, bool cofactor_mode, BN_CTX *ctx)
{
    const EC_GROUP *group = key->group;
    // Infinity is refused first because it would pass the order test below, being its own
    // multiple, and no scalar times it has an x coordinate to share.
    if (EC_POINT_is_at_infinity(group, peer)) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_AT_INFINITY);
        return false;
    }
    // Zero means the point is off the curve and a negative result means the check itself failed;
    // both refuse the peer.
    if (EC_POINT_is_on_curve(group, peer, ctx) <= 0) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_IS_NOT_ON_CURVE);
        return false;
    }
    const BIGNUM *cofactor = EC_GROUP_get0_cofactor(group);
    // Two cases skip the multiplication below. With cofactor 1 the whole curve is the generator's
    // subgroup, so the on-curve test was enough. In cofactor mode the caller folds the cofactor
    // into the scalar, which cancels any small-order part. A null cofactor falls through to the
    // full test.
    if (cofactor_mode || (cofactor != nullptr && BN_test_one(cofactor)))
        return true;
    // The order times the peer is infinity exactly when the peer's own order divides the group
    // order. A failed allocation or multiplication also ends in a refusal.
    EC_POINT *t = EC_POINT_new(group);
    bool ok = t != nullptr &&
              EC_POINT_mul(group, t, nullptr, peer, EC_GROUP_get0_order(group), ctx) &&
              EC_POINT_is_at_infinity(group, t);
    EC_POINT_free(t);
    if (!ok)
        ERR_raise(ERR_LIB_EC, EC_R_WRONG_ORDER);
    return ok;
}

}  // namespace

// On success the caller owns *out, a buffer of the field's width; on failure *out and *outlen keep
// their old values. The key must have a group, which tsrn_ecdh_compute_key tests before it
// dispatches.
int tsrn_ecdh_simple_compute_key(unsigned char **out, size_t *outlen, const EC_POINT *peer,
                                 const EC_KEY *key)
{
    tsrn_ec::CtxGuard guard(nullptr, key->libctx, true);
    BN_CTX *ctx = guard.get();
    if (ctx == nullptr)
        return 0;
    tsrn_ec::Frame frame(ctx);
    BIGNUM *x = frame.get();
    if (x == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return 0;
    }
    const EC_GROUP *group = key->group;
    const BIGNUM *scalar = key->priv_key;
    if (scalar == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_MISSING_PRIVATE_KEY);
        return 0;
    }
    const bool cofactor_mode = (key->flags & EC_KEY_FLAG_COFACTOR_ECDH) != 0;
    // The check runs before the private scalar meets the point, since a product with a point of
    // small order would reveal the scalar modulo that order.
    if (!peer_is_usable(key, peer, cofactor_mode, ctx))
        return 0;
    if (cofactor_mode) {
        if (!EC_GROUP_get_cofactor(group, x) || BN_test_zero(x)) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            BN_wipe(x);
            return 0;
        }
        // The product is not reduced modulo the order: it has to stay a true multiple of the
        // cofactor to cancel a small-order part of the peer.
        if (!BN_multiply(x, x, scalar, ctx)) {
            ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
            BN_wipe(x);
            return 0;
        }
        scalar = x;
    }
    int ok = 0;
    unsigned char *buf = nullptr;
    // Field bits are rounded up to whole octets: 256 bits give 32, and 521 bits give (521 + 7) / 8
    // = 66.
    const size_t len = size_t(EC_GROUP_get_degree(group) + 7) / 8;
    EC_POINT *point = EC_POINT_new(group);
    if (point == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    // In cofactor mode scalar points at x, so the multiplication has to finish before x is
    // overwritten with the coordinate. The y coordinate plays no part in the secret and is not
    // asked for.
    if (!EC_POINT_mul(group, point, nullptr, peer, scalar, ctx) ||
        !EC_POINT_get_affine_coordinates(group, point, x, nullptr, ctx)) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_ARITHMETIC_FAILURE);
        goto done;
    }
    if (size_t(BN_bit_length(x) + 7) / 8 > len) {
        ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    if ((buf = static_cast<unsigned char *>(TSRN_malloc(len))) == nullptr)
        goto done;
    // Left padding keeps the length fixed, so a coordinate with leading zero octets still fills
    // len octets and both parties hold the same string.
    if (BN_to_bytes_be_padded(x, buf, int(len)) != int(len)) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto done;
    }
    *out = buf;
    *outlen = len;
    // The buffer now belongs to the caller; clearing buf keeps the cleanup below from wiping and
    // freeing it.
    buf = nullptr;
    ok = 1;
done:
    BN_wipe(x);
    EC_POINT_clear_free(point);
    TSRN_clear_free(buf, len);
    return ok;
}

int tsrn_ecdh_compute_key(unsigned char **out, size_t *outlen, const EC_POINT *peer,
                          const EC_KEY *key)
{
    if (key->group == nullptr || key->group->meth->ecdh_compute_key == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_CURVE_DOES_NOT_SUPPORT_ECDH);
        return 0;
    }
    return key->group->meth->ecdh_compute_key(out, outlen, peer, key);
}

int ECDH_compute_key(void *out, size_t outlen, const EC_POINT *peer, const EC_KEY *key,
                     ECDH_KDF kdf)
{
    if (key->meth->compute_key == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED);
        return 0;
    }
    // The count of octets is returned as an int, which cannot hold 2^31 or more.
    if (outlen >= (size_t(1) << 31)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_OUTPUT_LENGTH);
        return 0;
    }
    unsigned char *secret = nullptr;
    size_t secret_len = 0;
    if (!key->meth->compute_key(&secret, &secret_len, peer, key))
        return 0;
    int ret;
    if (kdf != nullptr) {
        // The derivation receives outlen by address and may change it, so the requested size is
        // kept for wiping the whole output on failure.
        const size_t asked = outlen;
        // A failing derivation leaves no partial output behind.
        if (kdf(secret, secret_len, out, &outlen) == nullptr) {
            TESSARN_wipe(out, asked);
            ret = 0;
        } else {
            ret = int(outlen);
        }
    } else {
        // Without a derivation the raw secret is cut to fit: a 32-octet secret gives its first 20
        // octets to a 20-octet request. A 64-octet request gets 32, the rest of out stays
        // untouched, and the return value tells the caller so.
        if (outlen > secret_len)
            outlen = secret_len;
        std::memcpy(out, secret, outlen);
        ret = int(outlen);
    }
    TSRN_clear_free(secret, secret_len);
    return ret;
}

int tsrn_ecdh_x963_kdf(unsigned char *out, size_t outlen, const unsigned char *z, size_t z_len,
                       const unsigned char *sinfo, size_t sinfo_len, const EVP_MD *md,
                       TSRN_LIB_CTX *libctx, const char *propq)
{
    EVP_KDF *kdf = EVP_KDF_fetch(libctx, "X963KDF", propq);
    if (kdf == nullptr)
        return 0;
    EVP_KDF_CTX *kctx = EVP_KDF_CTX_new(kdf);
    int ret = 0;
    if (kctx != nullptr) {
        TSRN_PARAM params[4];
        params[0] = TSRN_PARAM_construct_utf8_string(TSRN_KDF_PARAM_DIGEST,
                                                     const_cast<char *>(EVP_MD_get0_name(md)), 0);
        params[1] = TSRN_PARAM_construct_octet_string(TSRN_KDF_PARAM_KEY, const_cast<unsigned char *>(z),
                                                      z_len);
        params[2] = TSRN_PARAM_construct_octet_string(
            "info", const_cast<unsigned char *>(sinfo), sinfo_len);
        params[3] = TSRN_PARAM_construct_end();
        // Zero and negative results both become 0, so callers see plain success or failure.
        ret = EVP_KDF_derive(kctx, out, outlen, params) > 0;
    }
    EVP_KDF_CTX_free(kctx);
    EVP_KDF_free(kdf);
    return ret;
}
