// The AES ciphers of the default provider in the modes ECB, CBC, CBC with
// ciphertext stealing, OFB, CFB (128-, 1- and 8-bit feedback) and CTR, for
// 128-, 192- and 256-bit keys.
#include "cipher_aes.h"
#include "cipher_aes_tables.h"

// Builds one dispatch table per AES mode and key length by expanding framework macros; no cipher
// logic is written here. In the generic macro the arguments after the context type are the mode
// table, mode, flags, then key, block and IV size in bits, and block or stream handling. The key
// length appears in the name, in the getter call and as a size, and the three must agree.
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes256ecb, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_ecb(256), PROV_CIPHER_MODE_ECB, 0, 256, 128, 0, block);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes192ecb, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_ecb(192), PROV_CIPHER_MODE_ECB, 0, 192, 128, 0, block);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes128ecb, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_ecb(128), PROV_CIPHER_MODE_ECB, 0, 128, 128, 0, block);

// CBC works on whole 128-bit blocks as ECB does, but takes a 128-bit IV where ECB has 0.
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes256cbc, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cbc(256), PROV_CIPHER_MODE_CBC, 0, 256, 128, 128, block);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes192cbc, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cbc(192), PROV_CIPHER_MODE_CBC, 0, 192, 128, 128, block);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes128cbc, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cbc(128), PROV_CIPHER_MODE_CBC, 0, 128, 128, 128, block);

// The stream modes give a block size of 8 bits, one byte, because input need not fill a cipher
// block. The IV is still a full 128-bit AES block.
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes256ofb, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_ofb128(256), PROV_CIPHER_MODE_OFB, 0, 256, 8, 128, stream);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes192ofb, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_ofb128(192), PROV_CIPHER_MODE_OFB, 0, 192, 8, 128, stream);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes128ofb, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_ofb128(128), PROV_CIPHER_MODE_OFB, 0, 128, 8, 128, stream);

TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes256cfb, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cfb128(256), PROV_CIPHER_MODE_CFB, 0, 256, 8, 128, stream);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes192cfb, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cfb128(192), PROV_CIPHER_MODE_CFB, 0, 192, 8, 128, stream);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes128cfb, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cfb128(128), PROV_CIPHER_MODE_CFB, 0, 128, 8, 128, stream);

// All CFB widths report the same mode constant and sizes; only the mode table tells 1-bit, 8-bit
// and 128-bit feedback apart, so a wrong getter here would go unnoticed by the compiler.
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes256cfb1, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cfb1(256), PROV_CIPHER_MODE_CFB, 0, 256, 8, 128, stream);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes192cfb1, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cfb1(192), PROV_CIPHER_MODE_CFB, 0, 192, 8, 128, stream);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes128cfb1, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cfb1(128), PROV_CIPHER_MODE_CFB, 0, 128, 8, 128, stream);

TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes256cfb8, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cfb8(256), PROV_CIPHER_MODE_CFB, 0, 256, 8, 128, stream);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes192cfb8, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cfb8(192), PROV_CIPHER_MODE_CFB, 0, 192, 8, 128, stream);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes128cfb8, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cfb8(128), PROV_CIPHER_MODE_CFB, 0, 128, 8, 128, stream);

// In counter mode the 128-bit IV is the starting counter block.
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes256ctr, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_ctr(256), PROV_CIPHER_MODE_CTR, 0, 256, 8, 128, stream);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes192ctr, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_ctr(192), PROV_CIPHER_MODE_CTR, 0, 192, 8, 128, stream);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aes128ctr, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_ctr(128), PROV_CIPHER_MODE_CTR, 0, 128, 8, 128, stream);

// Ciphertext stealing reuses the plain CBC mode tables; the difference lies in the functions that
// this macro installs. It takes no mode or flags, just the key, block and IV sizes.
TSRN_CIPHER_CTS_FUNCTIONS(tsrn_aes128cbc_cts, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cbc(128), 128, 128, 128);
TSRN_CIPHER_CTS_FUNCTIONS(tsrn_aes192cbc_cts, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cbc(192), 192, 128, 128);
TSRN_CIPHER_CTS_FUNCTIONS(tsrn_aes256cbc_cts, PROV_AES_CTX, tsrn_prov_cipher_hw_aes_cbc(256), 256, 128, 128);
