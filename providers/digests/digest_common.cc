#include "digest_common.h"

#include <cstring>

#include "tessarn/core_names.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

// Keys are short and mostly differ in their first letter: an inline loop
// beats a library call here, on every parameter call of every operation.
inline bool same_key(const char *a, const char *b)
{
    for (; *a == *b; a++, b++)
        if (*a == '\0')
            return true;
    return false;
}

}  // namespace

bool tsrn_digest_decode_params(TSRN_PARAM params[], const TsrnParamKey *keys, size_t nkeys,
                               TSRN_PARAM **slots, size_t nslots)
{
    for (size_t i = 0; i < nslots; i++)
        slots[i] = nullptr;
    if (params == nullptr)
        return true;
    for (TSRN_PARAM *p = params; p->key != nullptr; p++) {
        for (size_t k = 0; k < nkeys; k++) {
            if (!same_key(p->key, keys[k].key))
                continue;
            TSRN_PARAM **slot = &slots[keys[k].slot];
            if (*slot != nullptr) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER, "param %s is repeated",
                               p->key);
                return false;
            }
            *slot = p;
            break;
        }
    }
    return true;
}

namespace {

const TSRN_PARAM digest_default_gettable[] = {
    {TSRN_DIGEST_PARAM_BLOCK_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_DIGEST_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {TSRN_DIGEST_PARAM_XOF, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {TSRN_DIGEST_PARAM_ALGID_ABSENT, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {nullptr, 0, nullptr, 0, 0},
};

}  // namespace

const TSRN_PARAM *tsrn_digest_default_gettable_params(void *)
{
    return digest_default_gettable;
}

int tsrn_digest_default_get_params(TSRN_PARAM params[], size_t blksz, size_t size,
                                   unsigned long flags)
{
    enum { ALGID, BLOCK, SIZE, XOF, NSLOTS };
    static const TsrnParamKey keys[] = {
        {TSRN_DIGEST_PARAM_ALGID_ABSENT, ALGID},
        {TSRN_DIGEST_PARAM_BLOCK_SIZE, BLOCK},
        {TSRN_DIGEST_PARAM_SIZE, SIZE},
        {TSRN_DIGEST_PARAM_XOF, XOF},
    };
    TSRN_PARAM *p[NSLOTS];
    if (!tsrn_digest_decode_params(params, keys, NSLOTS, p, NSLOTS))
        return 0;
    if ((p[BLOCK] != nullptr && !TSRN_PARAM_set_size_t(p[BLOCK], blksz))
        || (p[SIZE] != nullptr && !TSRN_PARAM_set_size_t(p[SIZE], size))
        || (p[XOF] != nullptr && !TSRN_PARAM_set_int(p[XOF], (flags & PROV_DIGEST_FLAG_XOF) != 0))
        || (p[ALGID] != nullptr
            && !TSRN_PARAM_set_int(p[ALGID], (flags & PROV_DIGEST_FLAG_ALGID_ABSENT) != 0))) {
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}
