// Shared pieces of the default provider's MAC implementations.
#ifndef TESSARN_PROVIDERS_MAC_COMMON_H
#define TESSARN_PROVIDERS_MAC_COMMON_H

#include <cstddef>

#include "../digests/digest_common.h"
#include "../prov_ctx.h"
#include "tessarn/core_names.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

// The library context the provider was loaded into.
inline TSRN_LIB_CTX *tsrn_mac_libctx(void *provctx)
{
    return reinterpret_cast<TSRN_LIB_CTX *>(static_cast<TsrnProvCtx *>(provctx)->libctx);
}

// A final refuses an output buffer smaller than the MAC.
inline bool tsrn_mac_out_fits(size_t outsize, size_t need)
{
    if (outsize < need) {
        ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return false;
    }
    return true;
}

// Writes "size" and "block-size" where the array asks for them.
int tsrn_mac_get_sizes(TSRN_PARAM params[], size_t size, size_t block_size);

// The "size"/"block-size" gettable list shared by most MACs.
const TSRN_PARAM *tsrn_mac_size_gettable(void *ctx, void *provctx);

extern const TSRN_ALGORITHM_ROW tsrn_deflt_macs[];

#endif
