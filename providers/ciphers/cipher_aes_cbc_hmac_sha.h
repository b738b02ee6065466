// AES-CBC with HMAC-SHA1 / HMAC-SHA256 as MAC-then-encrypt TLS record
// ciphers: contexts and the method table of the two hash kinds.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <tessarn/aes.h>
#include <tessarn/sha.h>

#include "cipher_common.h"

// payload_length outside a TLS record.
#define TSRN_AES_HMAC_NO_PAYLOAD ((size_t)-1)

struct PROV_CIPHER_HW_AES_HMAC_SHA;

struct PROV_AES_HMAC_SHA_CTX {
    PROV_CIPHER_GENERIC_CTX base;
    AES_KEY ks;
    size_t payload_length;
    union {
        unsigned int tls_ver;
        unsigned char tls_aad[16];
    } aux;
    const PROV_CIPHER_HW_AES_HMAC_SHA *hw;
    uint32_t multiblock_interleave;
    uint32_t multiblock_aad_packlen;
    size_t multiblock_max_send_fragment;
    size_t multiblock_encrypt_len;
    size_t tls_aad_pad;
};

struct PROV_AES_HMAC_SHA1_CTX {
    PROV_AES_HMAC_SHA_CTX base_ctx;
    SHA_CTX head, tail, md;
};

struct PROV_AES_HMAC_SHA256_CTX {
    PROV_AES_HMAC_SHA_CTX base_ctx;
    SHA256_CTX head, tail, md;
};

// One multi-record call: out receives the records, inp holds the payload
// (or, for the preparation, the 13-byte header), len its size.
struct TSRN_TLS1_MB_PARAM {
    unsigned char *out;
    const unsigned char *inp;
    size_t len;
    unsigned int interleave;
    size_t outsize; // room at out (encryption only)
};

struct PROV_CIPHER_HW_AES_HMAC_SHA {
    PROV_CIPHER_HW base; // init, cipher, copyctx
    void (*init_mac_key)(PROV_AES_HMAC_SHA_CTX *ctx, const unsigned char *key, size_t len);
    int (*set_tls1_aad)(PROV_AES_HMAC_SHA_CTX *ctx, unsigned char *aad, size_t len);
    // 0 when the maximum fragment has not been set.
    size_t (*tls1_multiblock_max_bufsize)(PROV_AES_HMAC_SHA_CTX *ctx);
    // > 0 on success; stores the interleave and output size it prepared.
    int (*tls1_multiblock_aad)(PROV_AES_HMAC_SHA_CTX *ctx, TSRN_TLS1_MB_PARAM *param);
    int (*tls1_multiblock_encrypt)(PROV_AES_HMAC_SHA_CTX *ctx, TSRN_TLS1_MB_PARAM *param);
};

// Null when the processor lacks what the cipher needs (AES instructions;
// for SHA-256 also the combined AES-CBC/SHA-256 routine).
const PROV_CIPHER_HW_AES_HMAC_SHA *tsrn_prov_cipher_hw_aes_cbc_hmac_sha1(void);
const PROV_CIPHER_HW_AES_HMAC_SHA *tsrn_prov_cipher_hw_aes_cbc_hmac_sha256(void);
