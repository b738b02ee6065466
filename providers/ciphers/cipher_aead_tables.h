// Dispatch tables of the default provider's AEAD ciphers and ChaCha20.
#ifndef TESSARN_PROVIDERS_CIPHERS_CIPHER_AEAD_TABLES_H
#define TESSARN_PROVIDERS_CIPHERS_CIPHER_AEAD_TABLES_H

#include "tessarn/core.h"

// Declares the dispatch tables for AES-GCM and AES-CCM at three key sizes and for ChaCha20 with
// and without Poly1305; the array bounds are left open, so sizeof cannot be used on them here.
extern const TSRN_DISPATCH_ENTRY tsrn_aes128gcm_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192gcm_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256gcm_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128ccm_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192ccm_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256ccm_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_chacha20_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_chacha20_poly1305_functions[];

#endif
