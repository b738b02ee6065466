// Pieces the EC and X-curve DHKEM implementations share: the KEM suite id
// and the labelled steps of RFC 9180 with their HKDF instance.
#ifndef TESSARN_PROVIDERS_KEM_DHKEM_COMMON_H
#define TESSARN_PROVIDERS_KEM_DHKEM_COMMON_H

#include <cstddef>
#include <cstdint>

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

#endif
