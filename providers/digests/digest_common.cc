/*
 * Answers the fixed-parameter queries that digests share: block size, output size and two flags.
 * The caller passes in its constants, the shared decoder finds the requested entries, and each one
 * found is filled in. The gettable table lists the same four keys with their types, so the two
 * must change together.
 */
#include "digest_common.h"

#include <cstring>

#include "tessarn/core_names.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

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
    // A slot is null when its key was not asked for, and that is no error. With flags 0x2, xof is
    // set to 0 and algid-absent to 1.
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
