// Shared pieces of the default provider's digest implementations: the
// common fixed-parameter answer, the parameter decoder that refuses a key
// given twice, and the running check.
#ifndef TESSARN_PROVIDERS_DIGEST_COMMON_H
#define TESSARN_PROVIDERS_DIGEST_COMMON_H

#include <cstddef>

#include "tessarn/core.h"
#include "tessarn/params.h"

#define PROV_DIGEST_FLAG_XOF 0x1
#define PROV_DIGEST_FLAG_ALGID_ABSENT 0x2

// The built-in providers are always running once loaded.
inline int tsrn_prov_is_running(void)
{
    return 1;
}

// Fills "blocksize", "size", "xof" and "algid-absent" where present.
int tsrn_digest_default_get_params(TSRN_PARAM params[], size_t blksz, size_t size,
                                   unsigned long flags);
const TSRN_PARAM *tsrn_digest_default_gettable_params(void *provctx);

// One known key of a decoder and the slot it fills; several keys may share
// a slot, and then any two of them count as a repeat.
struct TsrnParamKey {
    const char *key;
    int slot;
};

// Walks params once and remembers, per slot, the entry whose key matches
// exactly. A second entry for a slot records "repeated parameter" and
// fails. A null array succeeds with every slot empty.
bool tsrn_digest_decode_params(TSRN_PARAM params[], const TsrnParamKey *keys, size_t nkeys,
                               TSRN_PARAM **slots, size_t nslots);

extern const TSRN_ALGORITHM_ROW tsrn_deflt_digests[];

#endif
