// The HMAC_DRBG core of SP 800-90A section 10.1.2 on a plain record, shared
// by the HMAC-DRBG generator and the HMAC-DRBG-KDF.
#ifndef TESSARN_PROVIDERS_RANDS_DRBG_HMAC_CORE_H
#define TESSARN_PROVIDERS_RANDS_DRBG_HMAC_CORE_H

#include <cstddef>

#include "crypto/prov_util.h"
#include "tessarn/evp.h"

struct DRBG_HMAC_DATA {
    EVP_MAC_CTX *ctx;  // HMAC, keyed afresh for every computation
    PROV_DIGEST_HOLDER digest;
    size_t blocklen;
    unsigned char K[64];
    unsigned char V[64];
};

// K = 0..0, V = 1..1, then update with entropy, nonce and personalisation.
int tsrn_drbg_hmac_init(DRBG_HMAC_DATA *h, const unsigned char *ent, size_t ent_len,
                        const unsigned char *nonce, size_t nonce_len, const unsigned char *pstr,
                        size_t pstr_len);
// The update function over up to three inputs (absent ones skipped).
int tsrn_drbg_hmac_refresh(DRBG_HMAC_DATA *h, const unsigned char *in1, size_t in1len,
                           const unsigned char *in2, size_t in2len, const unsigned char *in3,
                           size_t in3len);
int tsrn_drbg_hmac_output(DRBG_HMAC_DATA *h, unsigned char *out, size_t outlen,
                          const unsigned char *adin, size_t adin_len);

#endif
