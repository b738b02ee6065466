// The key objects of the MAC-based signatures (PROV_MAC_KEY) and of the
// KDF-based key exchange (PROV_KDF_KEY), shared with those implementations.
#ifndef TESSARN_PROVIDERS_KEYMGMT_MAC_LEGACY_KMGMT_H
#define TESSARN_PROVIDERS_KEYMGMT_MAC_LEGACY_KMGMT_H

#include <cstddef>

#include "crypto/prov_util.h"
#include "tessarn/types.h"

struct PROV_MAC_KEY {
    TSRN_LIB_CTX *libctx;
    int refcount;             // changed atomically
    unsigned char *priv_key;  // secure memory, may be null
    size_t priv_key_len;
    PROV_CIPHER_HOLDER cipher;  // CMAC keys only
    char *properties;
    int is_cmac;
};

struct PROV_KDF_KEY {
    TSRN_LIB_CTX *libctx;
    int refcount;  // changed atomically
};

PROV_MAC_KEY *tsrn_mac_key_new(TSRN_LIB_CTX *libctx, int is_cmac);
int tsrn_mac_key_up_ref(PROV_MAC_KEY *key);
void tsrn_mac_key_free(PROV_MAC_KEY *key);
int tsrn_kdf_key_up_ref(PROV_KDF_KEY *key);
void tsrn_kdf_key_free(PROV_KDF_KEY *key);

#endif
