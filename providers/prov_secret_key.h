// The opaque secret key of the symmetric-key managers ("GENERIC-SECRET",
// "AES"). Ciphers initialised with a key object read data and length.
#ifndef TESSARN_PROVIDERS_PROV_SECRET_KEY_H
#define TESSARN_PROVIDERS_PROV_SECRET_KEY_H

#include <cstddef>

#include "tessarn/types.h"

typedef struct prov_secret_key_st {
    TSRN_LIB_CTX *libctx;
    int key_type;  // 1 generic, 2 AES
    unsigned char *data;
    size_t length;
    char *alias;
    unsigned char *local_keyid;
    size_t local_keyid_len;
    unsigned char *algorithm_oid;
    size_t algorithm_oid_len;
    unsigned char *algorithm_params;
    size_t algorithm_params_len;
} PROV_SECRET_KEY;

#endif
