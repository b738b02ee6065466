// The labelled steps of the DHKEM of RFC 9180: the KEM suite id, the
// extract and expand steps over an HKDF instance, and the keying-material
// length check. Shared by the key derivation of the EC and X-curve
// families and by the KEM implementations of the providers.
#ifndef TESSARN_CRYPTO_DHKEM_H
#define TESSARN_CRYPTO_DHKEM_H

#include <cstddef>

#include "crypto/ecx.h"
#include "tessarn/ec.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/hpke.h"
#include "tessarn/proverr.h"

namespace tsrn_dhkem {

constexpr size_t kSuiteIdLen = 5;
constexpr char kLabelEaePrk[] = "eae_prk";
constexpr char kLabelSharedSecret[] = "shared_secret";
constexpr char kLabelDkpPrk[] = "dkp_prk";
constexpr char kLabelCandidate[] = "candidate";
constexpr char kLabelSk[] = "sk";
constexpr size_t kMaxPrk = 64;

// "KEM" followed by the KEM id, big-endian.
inline void suite_id(const TSRN_HPKE_KEM_INFO *info, unsigned char out[kSuiteIdLen])
{
    out[0] = 'K';
    out[1] = 'E';
    out[2] = 'M';
    out[3] = (unsigned char)(info->kem_id >> 8);
    out[4] = (unsigned char)info->kem_id;
}

inline int extract(EVP_KDF_CTX *kctx, const TSRN_HPKE_KEM_INFO *info, unsigned char *prk,
                   const char *label, const unsigned char *ikm, size_t ikmlen)
{
    unsigned char sid[kSuiteIdLen];
    suite_id(info, sid);
    return tsrn_hpke_labeled_extract(kctx, prk, info->Nsecret, nullptr, 0, "", sid, kSuiteIdLen,
                                     label, ikm, ikmlen);
}

inline int expand(EVP_KDF_CTX *kctx, const TSRN_HPKE_KEM_INFO *info, unsigned char *out,
                  size_t outlen, const unsigned char *prk, const char *label,
                  const unsigned char *ctx, size_t ctxlen)
{
    unsigned char sid[kSuiteIdLen];
    suite_id(info, sid);
    return tsrn_hpke_labeled_expand(kctx, out, outlen, prk, info->Nsecret, "", sid, kSuiteIdLen,
                                    label, ctx, ctxlen);
}

// Refuses keying material shorter than the private key, with the lengths
// in the error's detail.
inline bool ikm_long_enough(const TSRN_HPKE_KEM_INFO *info, size_t ikmlen)
{
    if (ikmlen >= info->Nsk)
        return true;
    ERR_raise_data(ERR_LIB_PROV, PROV_R_INVALID_INPUT_LENGTH,
                   "ikm length is :%zu, should be at least %zu", ikmlen, info->Nsk);
    return false;
}

}  // namespace tsrn_dhkem

// The suite of an EC key's curve: NULL with *missing set when the curve
// has no NIST name (no error), NULL with an error for a NIST curve without
// a suite.
const TSRN_HPKE_KEM_INFO *tsrn_ec_dhkem_info(const EC_GROUP *group, bool *missing);
// The suite of an X25519 or X448 key.
const TSRN_HPKE_KEM_INFO *tsrn_ecx_dhkem_info(const ECX_KEY *key);

#endif
