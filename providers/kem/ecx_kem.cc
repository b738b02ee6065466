// The DHKEM of RFC 9180 over X25519 and X448.
#include <cstring>

#include "crypto/ecx.h"
#include "dhkem_common.h"
#include "tessarn/crypto.h"

using namespace tsrn_dhkem;

namespace {

const TSRN_HPKE_KEM_INFO *kem_info_of(const ECX_KEY *key)
{
    return tsrn_HPKE_KEM_INFO_find_curve(key->kind == ECX_KIND_X448 ? "X448" : "X25519");
}

}  // namespace

int tsrn_ecx_dhkem_derive_private(const ECX_KEY *key, unsigned char *privout,
                                  const unsigned char *ikm, size_t ikmlen)
{
    const TSRN_HPKE_KEM_INFO *info = kem_info_of(key);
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
