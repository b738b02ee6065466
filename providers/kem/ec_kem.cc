// The DHKEM of RFC 9180 over the NIST curves P-256, P-384 and P-521.
#include <cstring>

#include "crypto/ec.h"
#include "dhkem_common.h"
#include "tessarn/crypto.h"
#include "tessarn/ec.h"

using namespace tsrn_dhkem;

namespace {

// The KEM record of a key's curve: null with *missing set when the curve
// has no NIST name (no error), null with an error for a NIST curve without
// a suite.
const TSRN_HPKE_KEM_INFO *kem_info_of(const EC_GROUP *group, bool *missing)
{
    const char *name = EC_curve_nid2nist(EC_GROUP_get_curve_name(group));
    *missing = true;
    if (name == nullptr)
        return nullptr;
    const TSRN_HPKE_KEM_INFO *info = tsrn_HPKE_KEM_INFO_find_curve(name);
    if (info == nullptr || std::strcmp(info->keytype, "EC") != 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_CURVE);
        return nullptr;
    }
    *missing = false;
    return info;
}

}  // namespace

int tsrn_ec_dhkem_derive_private(const EC_KEY *key, BIGNUM *priv, const unsigned char *ikm,
                                 size_t ikmlen)
{
    const EC_GROUP *group = EC_KEY_get0_group(key);
    if (group == nullptr || priv == nullptr)
        return 0;
    bool missing = false;
    const TSRN_HPKE_KEM_INFO *info = kem_info_of(group, &missing);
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
            candidate[0] &= info->Nskmask;
            if (BN_from_bytes_be(candidate, (int)info->Nsk, priv) == nullptr)
                break;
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
