// A key pair of one type built from its parameters (test and fuzz support).
#pragma once

#include "tessarn/evp_pkey.h"
#include "tessarn/params.h"

namespace tsrn_test {

inline EVP_PKEY *pkey_from_params(const char *type, TSRN_PARAM *params)
{
    EVP_PKEY_CTX *pc = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *k = nullptr;
    if (pc == nullptr || EVP_PKEY_fromdata_init(pc) != 1
        || EVP_PKEY_fromdata(pc, &k, EVP_PKEY_KEYPAIR, params) != 1)
        k = nullptr;
    EVP_PKEY_CTX_free(pc);
    return k;
}

}  // namespace tsrn_test
