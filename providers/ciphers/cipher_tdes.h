// Triple DES on the generic cipher framework: its own context (three key
// schedules), creation, initialisation, parameters (with random odd-parity
// keys) and mode operations; the triple-DES key wrap runs on the same
// context and operations.
#ifndef TESSARN_PROVIDERS_CIPHERS_CIPHER_TDES_H
#define TESSARN_PROVIDERS_CIPHERS_CIPHER_TDES_H

#include "cipher_common.h"
#include "crypto/des.h"

typedef void (*tsrn_tdes_cbc_f)(const unsigned char *in, unsigned char *out, size_t len,
                                const DES_KEY_SCHEDULE *ks, unsigned char *iv);

typedef struct prov_tdes_ctx_st {
    PROV_CIPHER_GENERIC_CTX base; // ks points at ks1 (in copies too)
    DES_KEY_SCHEDULE ks1, ks2, ks3;
    tsrn_tdes_cbc_f tstream;      // optional bulk CBC routine; key setup clears it
} PROV_TDES_CTX;

#define TDES_FLAGS PROV_CIPHER_FLAG_RAND_KEY

void *tsrn_tdes_newctx(void *provctx, unsigned int mode, size_t kbits, size_t blkbits, size_t ivbits,
                       uint64_t flags, const PROV_CIPHER_HW *hw);
void tsrn_tdes_freectx(void *vctx);
void *tsrn_tdes_dupctx(void *vctx);
int tsrn_tdes_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                    size_t ivlen, const TSRN_PARAM params[]);
int tsrn_tdes_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                    size_t ivlen, const TSRN_PARAM params[]);
int tsrn_tdes_get_params(TSRN_PARAM params[], unsigned int mode, uint64_t flags, size_t kbits,
                         size_t blkbits, size_t ivbits);
const TSRN_PARAM *tsrn_tdes_gettable_params(void *provctx);
int tsrn_tdes_get_ctx_params(void *vctx, TSRN_PARAM params[]);
const TSRN_PARAM *tsrn_tdes_gettable_ctx_params(void *cctx, void *provctx);
int tsrn_tdes_set_ctx_params(void *vctx, const TSRN_PARAM params[]);
const TSRN_PARAM *tsrn_tdes_settable_ctx_params(void *cctx, void *provctx);

// Mode tables (no argument: triple DES has one implementation).
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_tdes_ede3_ecb(void);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_tdes_ede3_cbc(void);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_tdes_ede3_ofb(void);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_tdes_ede3_cfb(void);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_tdes_ede3_cfb1(void);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_tdes_ede3_cfb8(void);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_tdes_ede2_ecb(void);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_tdes_ede2_cbc(void);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_tdes_ede2_ofb(void);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_tdes_ede2_cfb(void);
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_tdes_wrap_cbc(void);

#endif
