// Dispatch tables of the AES block and stream-mode ciphers.
#ifndef TESSARN_PROVIDERS_CIPHER_AES_TABLES_H
#define TESSARN_PROVIDERS_CIPHER_AES_TABLES_H

#include "tessarn/core.h"

// Declares the arrays through which the AES ciphers are reached, one for each pairing of mode and
// key size, so that other code can refer to them without seeing the definitions. The extern
// matters to the defining side too: a const array at namespace scope has internal linkage in C++,
// and a source file such as cipher_aes_wrap.cc gets external linkage by including this header
// first. The bounds are left open, so sizeof cannot be applied here; the wrap tables, for
// instance, end with a {0, nullptr} entry.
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

// XTS has no 192-bit row because the standard defines it for AES-128 and AES-256.
extern const TSRN_DISPATCH_ENTRY tsrn_aes256xts_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128xts_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256ocb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192ocb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128ocb_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128siv_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192siv_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256siv_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128gcm_siv_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192gcm_siv_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256gcm_siv_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256wrap_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192wrap_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128wrap_functions[];
// The wrappad tables have a 32-bit IV where the wrap ones have 64 bits, and that length is what
// turns padding on in aes_wrap_newctx.
extern const TSRN_DISPATCH_ENTRY tsrn_aes256wrappad_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192wrappad_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128wrappad_functions[];
// Here wrapping runs the AES decryption transform and unwrapping the encryption one, so a key
// wrapped through these tables does not unwrap through the plain ones.
extern const TSRN_DISPATCH_ENTRY tsrn_aes256wrapinv_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192wrapinv_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128wrapinv_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes256wrappadinv_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes192wrappadinv_functions[];
extern const TSRN_DISPATCH_ENTRY tsrn_aes128wrappadinv_functions[];

#endif
