// DHKEM (RFC 9180) key derivation: the private value of an EC, X25519 or
// X448 key from input keying material, as DeriveKeyPair defines it, and
// the suite of a key's curve. Key generation of both families calls it;
// the KEM implementations share its labelled steps.
#include <cstring>

#include "crypto/dhkem.h"
#include "crypto/ec.h"
#include "crypto/ecx.h"
#include "tessarn/crypto.h"

using namespace tsrn_dhkem;

// Derives DHKEM private keys from input keying material. The suite row of the key's curve is
// looked up first, an HKDF context is made for the row's digest, and a labelled extract yields a
// prk that a labelled expand turns into key bytes. The EC path repeats the expand with a counter
// until the number is in range, while the X25519 and X448 path takes the first output as it is.
// Both wipe the prk and free the context before they return.
const TSRN_HPKE_KEM_INFO *tsrn_ec_dhkem_info(const EC_GROUP *group, bool *missing)
{
    const char *name = EC_curve_nid2nist(EC_GROUP_get_curve_name(group));
    *missing = true;
    if (name == nullptr)
        return nullptr;
    // A NIST curve without a suite is refused by the look-up.
    const TSRN_HPKE_KEM_INFO *info = tsrn_HPKE_KEM_INFO_find_curve(name);
    if (info == nullptr)
        return nullptr;
    if (std::strcmp(info->keytype, "EC") != 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_CURVE);
        return nullptr;
    }
    *missing = false;
    return info;
}

// Returns 1 with the key in priv, -2 when the curve has no suite, and 0 for other failures. After
// a 0, priv may hold a refused candidate, so callers must go by the result.
int tsrn_ec_dhkem_derive_private(const EC_KEY *key, BIGNUM *priv, const unsigned char *ikm,
                                 size_t ikmlen)
{
    const EC_GROUP *group = EC_KEY_get0_group(key);
    if (group == nullptr || priv == nullptr)
        return 0;
    bool missing = false;
    const TSRN_HPKE_KEM_INFO *info = tsrn_ec_dhkem_info(group, &missing);
    if (info == nullptr)
        return -2;
    EVP_KDF_CTX *kctx = tsrn_kdf_ctx_create("HKDF", info->mdname, tsrn_ec_key_get_libctx(key),
                                            tsrn_ec_key_get0_propq(key));
    if (kctx == nullptr)
        return 0;
    unsigned char prk[kMaxPrk];
    unsigned char candidate[66];
    const BIGNUM *order = EC_GROUP_get0_order(group);
    int ok = 0;
    if (ikm_long_enough(info, ikmlen) && order != nullptr &&
        extract(kctx, info, prk, kLabelDkpPrk, ikm, ikmlen)) {
        // RFC 9180 allows counters up to 255; this derivation tries 0 to 254.
        for (unsigned int counter = 0;; counter++) {
            if (counter == 255) {
                ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_GENERATE_KEY);
                break;
            }
            const unsigned char c = (unsigned char)counter;
            if (!expand(kctx, info, candidate, info->Nsk, prk, kLabelCandidate, &c, 1))
                break;
            // The mask trims the top byte to the bit length of the order: P-521 has Nsk 66, so 528
            // bits less the 7 cleared by 0x01 leave 521.
            candidate[0] &= info->Nskmask;
            if (BN_from_bytes_be(candidate, (int)info->Nsk, priv) == nullptr)
                break;
            // The key must lie in 1 to order - 1. A candidate outside is not reduced, which would
            // bias the key; the next counter gives a fresh one.
            if (!BN_test_zero(priv) && BN_compare(priv, order) < 0) {
                ok = 1;
                break;
            }
        }
    }
    TESSARN_wipe(prk, sizeof(prk));
    TESSARN_wipe(candidate, sizeof(candidate));
    EVP_KDF_CTX_free(kctx);
    return ok;
}

const TSRN_HPKE_KEM_INFO *tsrn_ecx_dhkem_info(const ECX_KEY *key)
{
    return tsrn_HPKE_KEM_INFO_find_curve(key->kind == ECX_KIND_X448 ? "X448" : "X25519");
}

// privout must have room for Nsk bytes, 32 for X25519 and 56 for X448.
int tsrn_ecx_dhkem_derive_private(const ECX_KEY *key, unsigned char *privout,
                                  const unsigned char *ikm, size_t ikmlen)
{
    const TSRN_HPKE_KEM_INFO *info = tsrn_ecx_dhkem_info(key);
    if (info == nullptr || !ikm_long_enough(info, ikmlen))
        return 0;
    EVP_KDF_CTX *kctx = tsrn_kdf_ctx_create("HKDF", info->mdname, key->libctx, key->propq);
    if (kctx == nullptr)
        return 0;
    unsigned char prk[kMaxPrk];
    const int ok = extract(kctx, info, prk, kLabelDkpPrk, ikm, ikmlen) &&
                   expand(kctx, info, privout, info->Nsk, prk, kLabelSk, nullptr, 0);
    TESSARN_wipe(prk, sizeof(prk));
    EVP_KDF_CTX_free(kctx);
    return ok;
}
