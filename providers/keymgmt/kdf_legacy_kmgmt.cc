// The key managers of the KDF-based key exchange ("TLS1-PRF", "HKDF",
// "SCRYPT"): a key that only carries a reference count.
#include "keymgmt_common.h"
#include "mac_legacy_kmgmt.h"
#include "internal/refcount.h"

int tsrn_kdf_key_up_ref(PROV_KDF_KEY *key)
{
    if (!tsrn_prov_is_running())
        return 0;
    tsrn_ref_up(&key->refcount);
    return 1;
}

void tsrn_kdf_key_free(PROV_KDF_KEY *key)
{
    if (key == nullptr)
        return;
    if (tsrn_ref_down(&key->refcount) > 0)
        return;
    TSRN_free(key);
}

namespace {

void *kdf_newdata(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *key = static_cast<PROV_KDF_KEY *>(TSRN_zalloc(sizeof(PROV_KDF_KEY)));
    if (key == nullptr)
        return nullptr;
    key->refcount = 1;
    key->libctx = tsrn_km::libctx_of(provctx);
    return key;
}

void kdf_freedata(void *keydata)
{
    tsrn_kdf_key_free(static_cast<PROV_KDF_KEY *>(keydata));
}

// A KDF key has no parts, so it holds everything any selection asks for.
int kdf_has(const void *, int)
{
    return 1;
}

}  // namespace

extern const TSRN_DISPATCH_ENTRY tsrn_kdf_keymgmt_functions[] = {
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, kdf_newdata),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_FREE, kdf_freedata),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_HAS, kdf_has),
    {0, nullptr},
};
