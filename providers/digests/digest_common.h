// Shared pieces of the default provider's digest implementations: the
// common fixed-parameter answer, the parameter decoder that refuses a key
// given twice, and the running check.
#ifndef TESSARN_PROVIDERS_DIGEST_COMMON_H
#define TESSARN_PROVIDERS_DIGEST_COMMON_H

#include <cstddef>
#include <cstdint>

#include "../common/param_reader.h"
#include "tessarn/core.h"
#include "tessarn/core_dispatch.h"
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

// One known key of a reader and the slot it fills (the providers' one
// parameter reader, common/param_reader.h); several keys may share a slot,
// and then any two of them count as a repeat.
using TsrnParamKey = tsrn_prov::Key;

// Walks params once and remembers, per slot, the entry whose key matches
// exactly. A second entry for a slot records "repeated parameter" and
// fails. A null array succeeds with every slot empty.
inline bool tsrn_digest_decode_params(TSRN_PARAM params[], const TsrnParamKey *keys, size_t nkeys,
                                      TSRN_PARAM **slots, size_t nslots)
{
    tsrn_prov::ParamSlots out = {const_cast<const TSRN_PARAM **>(slots), nslots, nullptr, 0, 0};
    return tsrn_prov::read_params(params, keys, nkeys, &out);
}

extern const TSRN_ALGORITHM_ROW tsrn_deflt_digests[];

namespace tsrn_prov {
// A dispatch-table entry's function pointer.
template <typename F>
inline TSRN_FUNC_PTR fn(F *f)
{
    return reinterpret_cast<TSRN_FUNC_PTR>(f);
}
}  // namespace tsrn_prov

// Little-endian fields of the portable state blobs.
inline void tsrn_blob_put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (unsigned char)(v >> (8 * i));
}

inline void tsrn_blob_put64(unsigned char *p, uint64_t v)
{
    for (int i = 0; i < 8; i++)
        p[i] = (unsigned char)(v >> (8 * i));
}

inline uint32_t tsrn_blob_get32(const unsigned char *p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}

inline uint64_t tsrn_blob_get64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}

#endif
