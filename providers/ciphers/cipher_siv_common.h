// What AES-SIV and AES-GCM-SIV share: their readable context parameters
// ("keylen", "taglen", "tag") and the writing of the two lengths.
#ifndef TESSARN_PROVIDERS_CIPHERS_CIPHER_SIV_COMMON_H
#define TESSARN_PROVIDERS_CIPHERS_CIPHER_SIV_COMMON_H

#include "cipher_common.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

const TSRN_PARAM *tsrn_siv_gettable_ctx_params(void *cctx, void *provctx);

// Stores the tag and key lengths into the entries that were asked for;
// a failed store records "failed to set parameter".
inline int tsrn_siv_get_lengths(TSRN_PARAM *taglen, size_t tag_bytes, TSRN_PARAM *keylen,
                                size_t key_bytes)
{
    if ((taglen != nullptr && !TSRN_PARAM_set_size_t(taglen, tag_bytes))
        || (keylen != nullptr && !TSRN_PARAM_set_size_t(keylen, key_bytes))) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

#endif
