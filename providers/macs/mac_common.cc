/*
 * Answers size queries for MACs: a lone "size" entry is written straight away, while other arrays
 * are first sorted into slots and then filled, and a shared null-terminated list names the two
 * entries a caller may ask for.
 */
#include <cstring>

#include "mac_common.h"

int tsrn_mac_get_sizes(TSRN_PARAM params[], size_t size, size_t block_size)
{
    // SIZE is 0 and BLOCK is 1, so NSLOTS is 2, the length of both keys and p; a new key goes
    // before NSLOTS.
    enum { SIZE, BLOCK, NSLOTS };
    static const TsrnParamKey keys[] = {
        {TSRN_MAC_PARAM_SIZE, SIZE},
        {TSRN_MAC_PARAM_BLOCK_SIZE, BLOCK},
    };
    TSRN_PARAM *p[NSLOTS];
    // The size query of every final: one "size" entry alone.
    if (params != nullptr && params[0].key != nullptr && params[1].key == nullptr
        && std::strcmp(params[0].key, TSRN_MAC_PARAM_SIZE) == 0)
        return TSRN_PARAM_set_size_t(params, size);
    if (!tsrn_digest_decode_params(params, keys, NSLOTS, p, NSLOTS))
        return 0;
    if (p[SIZE] != nullptr && !TSRN_PARAM_set_size_t(p[SIZE], size))
        return 0;
    if (p[BLOCK] != nullptr && !TSRN_PARAM_set_size_t(p[BLOCK], block_size))
        return 0;
    return 1;
}

namespace {
const TSRN_PARAM size_gettable[] = {
    {TSRN_MAC_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_MAC_PARAM_BLOCK_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};
}  // namespace

const TSRN_PARAM *tsrn_mac_size_gettable(void *, void *)
{
    return size_gettable;
}
