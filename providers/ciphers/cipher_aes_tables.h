// Dispatch tables of the AES block and stream-mode ciphers.
#ifndef TESSARN_PROVIDERS_CIPHER_AES_TABLES_H
#define TESSARN_PROVIDERS_CIPHER_AES_TABLES_H

#include "tessarn/core.h"

extern const TSRN_DISPATCH_ENTRY tsrn_aes256ecb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192ecb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128ecb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256cbc_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192cbc_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128cbc_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256cbc_cts_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192cbc_cts_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128cbc_cts_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256ofb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192ofb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128ofb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256cfb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192cfb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128cfb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256cfb1_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192cfb1_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128cfb1_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256cfb8_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192cfb8_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128cfb8_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256ctr_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192ctr_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128ctr_functions[];

#endif
