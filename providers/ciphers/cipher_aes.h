// AES in the block and stream modes of the generic cipher framework: the
// context (generic part first, then the key schedule) and the mode tables
// chosen by processor capability.
#ifndef TESSARN_PROVIDERS_CIPHER_AES_H
#define TESSARN_PROVIDERS_CIPHER_AES_H

#include "cipher_common.h"
#include "tessarn/aes.h"

typedef struct prov_aes_ctx_st {
    PROV_CIPHER_GENERIC_CTX base;
    alignas(16) AES_KEY ks;
} PROV_AES_CTX;

// Mode tables, one getter per mode; the key length is not used. Each asks
// the AES-NI selector first and falls back to the portable table.
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_ecb(size_t keybits);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_cbc(size_t keybits);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_ofb128(size_t keybits);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_cfb128(size_t keybits);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_cfb1(size_t keybits);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_cfb8(size_t keybits);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_ctr(size_t keybits);

// Mode kinds of the AES-NI selector.
enum {
    TSRN_AES_MODE_KIND_ECB = 1,
    TSRN_AES_MODE_KIND_CBC = 2,
    TSRN_AES_MODE_KIND_CFB128 = 3,
    TSRN_AES_MODE_KIND_CFB8 = 4,
    TSRN_AES_MODE_KIND_CFB1 = 5,
    TSRN_AES_MODE_KIND_OFB = 6,
    TSRN_AES_MODE_KIND_CTR = 7,
};
// The AES-NI (or wide-vector) table of a mode kind, or null without AES-NI.
const PROV_CIPHER_HW *tsrn_cipher_hw_aesni_select(int kind);

// Key setup shared by the AES tables: runs setkey on the context's schedule
// (a negative result records "key setup failed"), points ks at it, installs
// the block routine and the bulk routine of the context's mode (ECB, CBC or
// CTR; any may be null).
typedef int (*tsrn_aes_set_key_f)(const unsigned char *key, int bits, AES_KEY *ks);
int tsrn_cipher_set_aes_initkey(PROV_CIPHER_GENERIC_CTX *ctx, const unsigned char *key,
                                size_t keylen, tsrn_aes_set_key_f setkey, block128_f block,
                                tsrn_ecb128_f ecb, tsrn_cbc128_f cbc, ctr128_f ctr);

#endif
