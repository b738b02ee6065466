// Dispatch tables and availability checks of the AES-CBC-HMAC-SHA TLS
// record ciphers.
#ifndef TESSARN_PROVIDERS_CIPHER_AES_CBC_HMAC_SHA_TABLES_H
#define TESSARN_PROVIDERS_CIPHER_AES_CBC_HMAC_SHA_TABLES_H

#include "tessarn/core.h"

extern const TSRN_DISPATCH_ENTRY tsrn_aes128cbc_hmac_sha1_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256cbc_hmac_sha1_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128cbc_hmac_sha256_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256cbc_hmac_sha256_functions[];

// Non-zero when the processor runs the SHA-1 or SHA-256 pair.
int tsrn_cipher_capable_aes_cbc_hmac_sha1(void);
int tsrn_cipher_capable_aes_cbc_hmac_sha256(void);

#endif
