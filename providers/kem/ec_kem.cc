// The DHKEM of RFC 9180 over the NIST curves P-256, P-384 and P-521.
#include <cstring>

#include "crypto/ec.h"
#include "dhkem_common.h"
#include "tessarn/crypto.h"
#include "tessarn/ec.h"

using namespace tsrn_dhkem;

namespace {

using Ctx = tsrn_dhkem::Ctx<EC_KEY>;

// A key the KEM may use: a public point, and a usable private scalar when
// one is needed (a present one must be non-zero modulo the order).
bool eckey_check(const EC_KEY *key, bool requires_private)
{
    // The public point is required even when only the private key will be used, because the
    // recipient's and the sender's encodings both enter the KEM context.
    if (EC_KEY_get0_public_key(key) == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY);
        return false;
    }
    const BIGNUM *priv = EC_KEY_get0_private_key(key);
    // A missing private key is acceptable only where the role does not need one, as for the
    // recipient of an encapsulation.
    if (priv == nullptr)
        return !requires_private;
    BN_CTX *bn = BN_CTX_create_in_libctx(tsrn_ec_key_get_libctx(key));
    if (bn == nullptr)
        return false;
    BN_CTX_start(bn);
    BIGNUM *r = BN_CTX_get(bn);
    const BIGNUM *order = EC_GROUP_get0_order(EC_KEY_get0_group(key));
    // Reducing first also catches multiples of the order: a scalar equal to the order gives r = 0
    // and is refused, while order + 1 gives 1 and passes. A zero scalar would send every point to
    // infinity.
    const bool ok = r != nullptr && order != nullptr && BN_nnmod(r, priv, order, bn) &&
                    !BN_test_zero(r);
    BN_CTX_close_frame(bn);
    BN_CTX_release(bn);
    return ok;
}

// EC_KEY side of the engine. The buffer sizes are those of P-521, the largest curve served, and
// the group of the recipient key decides the curve for the keys created here.
struct EcOps {
    // Two agreements of 66 bytes each, the P-521 field size.
    static constexpr size_t kDhRoom = 132;
    // Three uncompressed P-521 points of 133 bytes: enc, recipient and sender.
    static constexpr size_t kContextRoom = 399;

    static bool up_ref(EC_KEY *k) { return EC_KEY_up_ref(k) == 1; }
    static void free(EC_KEY *k) { EC_KEY_free(k); }

    static int bind_info(const EC_KEY *key, const TSRN_HPKE_KEM_INFO **info)
    {
        bool missing = false;
        const EC_GROUP *group = EC_KEY_get0_group(key);
        if (group == nullptr)
            return 0;
        *info = tsrn_ec_dhkem_info(group, &missing);
        // A curve without a KEM record gives -2 rather than 0, so a caller can tell an unsupported
        // curve from a failure.
        return *info != nullptr ? 1 : -2;
    }

    static int check_init(const EC_KEY *recipient, const EC_KEY *sender, bool encap)
    {
        // The side that acts needs the private key: the recipient when decapsulating, the sender
        // when encapsulating. The other party may be given by its public key alone.
        if (!eckey_check(recipient, !encap))
            return 0;
        if (sender == nullptr)
            return 1;
        // Both keys must lie on the same curve, since the second agreement multiplies a point of
        // one by the scalar of the other.
        if (!tsrn_ec_match_params(recipient, sender))
            return 0;
        return eckey_check(sender, encap);
    }

    static bool tsrn_ec_match_params(const EC_KEY *a, const EC_KEY *b)
    {
        BN_CTX *bn = BN_CTX_create_in_libctx(tsrn_ec_key_get_libctx(a));
        if (bn == nullptr)
            return false;
        const EC_GROUP *ga = EC_KEY_get0_group(a), *gb = EC_KEY_get0_group(b);
        // EC_GROUP_cmp returns 0 for equal groups, 1 for different ones and -1 on error, so the
        // comparison with 0 also treats an error as a mismatch.
        const bool ok = ga != nullptr && gb != nullptr && EC_GROUP_cmp(ga, gb, bn) == 0;
        BN_CTX_release(bn);
        if (!ok)
            ERR_raise(ERR_LIB_PROV, PROV_R_MISMATCHING_DOMAIN_PARAMETERS);
        return ok;
    }

    // Derives the key pair from ikm, so equal ikm on the same curve gives the same key. The group
    // has to be set first because the derivation depends on the curve. The caller owns the result;
    // null means failure.
    static EC_KEY *ephemeral(const Ctx &c, const unsigned char *ikm, size_t len)
    {
        EC_KEY *k = EC_KEY_new_ex(c.libctx, nullptr);
        if (k == nullptr || !EC_KEY_set_group(k, EC_KEY_get0_group(c.recipient)) ||
            tsrn_ec_generate_key_dhkem(k, ikm, len) != 1) {
            EC_KEY_free(k);
            return nullptr;
        }
        return k;
    }

    // Turns the received bytes into a public-only key on the recipient's curve, owned by the
    // caller. Bytes that do not decode to a point there give null, which ends the decapsulation.
    static EC_KEY *decode_enc(const Ctx &c, const unsigned char *enc, size_t len)
    {
        EC_KEY *k = EC_KEY_new_ex(tsrn_ec_key_get_libctx(c.recipient),
                                  tsrn_ec_key_get0_propq(c.recipient));
        if (k == nullptr || !EC_KEY_set_group(k, EC_KEY_get0_group(c.recipient)) ||
            !EC_KEY_oct2key(k, enc, len, nullptr)) {
            EC_KEY_free(k);
            return nullptr;
        }
        return k;
    }

    static bool encode(const EC_KEY *k, unsigned char *out, const char *role)
    {
        const EC_GROUP *group = EC_KEY_get0_group(k);
        const EC_POINT *pub = EC_KEY_get0_public_key(k);
        const size_t npk = kem_npk(group);
        // The uncompressed form is the one the KEM uses; for P-256 it is 1 + 2 * 32 = 65 bytes. A
        // missing public key counts as length 0 and joins the error path below.
        const size_t n = pub == nullptr ? 0
                                        : EC_POINT_point2oct(group, pub, EC_FORM_UNCOMPRESSED,
                                                             out, tsrn_dhkem::kMaxNpk, nullptr);
        // The separate test for 0 matters because kem_npk also returns 0 when the curve has no
        // record, and two zeros would otherwise compare as equal.
        if (n == 0 || n != npk) {
            const char *what = std::strcmp(role, "enc") == 0         ? "Invalid public key"
                               : std::strcmp(role, "recipient") == 0 ? "Invalid recipient public key"
                                                                     : "Invalid sender auth public key";
            ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_KEY, "%s", what);
            return false;
        }
        return true;
    }

    // The shared x-coordinate is as long as the private key on these curves, for example 32 bytes
    // on P-256, while Npk would count the whole encoded point.
    static size_t dh_len(const TSRN_HPKE_KEM_INFO *info) { return info->Nsk; }

    // The x-coordinate of priv * pub at the field's size, after the peer's
    // point passed the full public-key check.
    static bool dh(const Ctx &c, const EC_KEY *priv, const EC_KEY *pub, unsigned char *out)
    {
        // Field size in bytes, rounded up: 521 bits give (521 + 7) / 8 = 66.
        const size_t n = ((size_t)EC_GROUP_get_degree(EC_KEY_get0_group(priv)) + 7) / 8;
        // The length must agree with the record, which derive_secret uses to place the second
        // agreement, and may fill at most half of the shared buffer.
        if (n != c.info->Nsk || n > kDhRoom / 2) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_BAD_LENGTH, "secretsz invalid");
            return false;
        }
        BN_CTX *bn = BN_CTX_create_in_libctx(tsrn_ec_key_get_libctx(pub));
        const bool checked = bn != nullptr && tsrn_ec_key_public_check(pub, bn) == 1;
        BN_CTX_release(bn);
        // With no KDF callback, ECDH_compute_key returns the raw x-coordinate. Requiring the full
        // length rejects errors as well as short results.
        return checked &&
               ECDH_compute_key(out, n, EC_KEY_get0_public_key(pub), priv, nullptr) == (int)n;
    }

  private:
    static size_t kem_npk(const EC_GROUP *group)
    {
        bool missing = false;
        const TSRN_HPKE_KEM_INFO *info = tsrn_ec_dhkem_info(group, &missing);
        return info == nullptr ? 0 : info->Npk;
    }
};

using EcKem = tsrn_dhkem::Engine<EcOps, EC_KEY>;

// The table stores one generic function pointer type, so the cast drops the signature; each
// function must have the signature its id stands for, as the compiler no longer checks it.
#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

}  // namespace

// A const object at namespace scope has internal linkage in C++, so extern is needed for other
// units to link to the table. The zero entry ends the list.
extern const TSRN_DISPATCH_ENTRY tsrn_ec_asym_kem_functions[] = {
    {TSRN_FUNC_KEM_NEWCTX, FN(EcKem::newctx)},
    {TSRN_FUNC_KEM_ENCAPSULATE_INIT, FN(EcKem::encapsulate_init)},
    {TSRN_FUNC_KEM_ENCAPSULATE, FN(EcKem::encapsulate)},
    {TSRN_FUNC_KEM_DECAPSULATE_INIT, FN(EcKem::decapsulate_init)},
    {TSRN_FUNC_KEM_DECAPSULATE, FN(EcKem::decapsulate)},
    {TSRN_FUNC_KEM_FREECTX, FN(EcKem::freectx)},
    {TSRN_FUNC_KEM_SET_CTX_PARAMS, FN(EcKem::set_ctx_params)},
    {TSRN_FUNC_KEM_SETTABLE_CTX_PARAMS, FN(EcKem::settable_ctx_params)},
    {TSRN_FUNC_KEM_AUTH_ENCAPSULATE_INIT, FN(EcKem::auth_encapsulate_init)},
    {TSRN_FUNC_KEM_AUTH_DECAPSULATE_INIT, FN(EcKem::auth_decapsulate_init)},
    {0, nullptr},
};
