// Stand-in for the generic cipher framework's algorithm getter, until the
// framework itself is in the tree.
#ifndef TESSARN_PROVIDERS_CIPHERS_CIPHER_GENERIC_STUB_H
#define TESSARN_PROVIDERS_CIPHERS_CIPHER_GENERIC_STUB_H

#include <cstddef>
#include <cstdint>

#include "tessarn/params.h"

#define PROV_CIPHER_FLAG_AEAD 0x1
#define PROV_CIPHER_FLAG_CUSTOM_IV 0x2

int tsrn_cipher_generic_get_params(TSRN_PARAM params[], unsigned int md, uint64_t flags,
                                   size_t kbits, size_t blkbits, size_t ivbits);
const TSRN_PARAM *tsrn_cipher_generic_gettable_params(void *provctx);

#endif
