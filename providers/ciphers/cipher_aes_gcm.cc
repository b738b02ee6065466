// AES-128/192/256-GCM: the GCM framework bound to AES. The key setup takes
// the AES-GCM routine set (crypto/aes_platform.h) and keys the GCM engine
// with it; the engine runs the set's routines itself.
#include "../digests/digest_common.h"
#include "cipher_aead_tables.h"
#include "cipher_block_aead.h"
#include "crypto/aes_platform.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

struct PROV_AES_GCM_CTX {
    PROV_GCM_CTX base;
    alignas(16) AES_KEY ks;
};

int aes_gcm_initkey(PROV_GCM_CTX *ctx, const unsigned char *key, size_t keylen)
{
    auto *actx = reinterpret_cast<PROV_AES_GCM_CTX *>(ctx);
    const TSRN_AES_GCM_IMPL *impl = tsrn_aes_gcm_select();
    if (impl->set_encrypt_key(key, (int)(keylen * 8), &actx->ks) < 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
        return 0;
    }
    tsrn_gcm_bind_kernels(ctx, &actx->ks, &impl->kernels);
    return 1;
}

const PROV_GCM_HW aes_gcm_hw = {aes_gcm_initkey};

}  // namespace

TSRN_BLOCK_GCM_FUNCTIONS(tsrn_aes128gcm, PROV_AES_GCM_CTX, &aes_gcm_hw, 128);
TSRN_BLOCK_GCM_FUNCTIONS(tsrn_aes192gcm, PROV_AES_GCM_CTX, &aes_gcm_hw, 192);
TSRN_BLOCK_GCM_FUNCTIONS(tsrn_aes256gcm, PROV_AES_GCM_CTX, &aes_gcm_hw, 256);
