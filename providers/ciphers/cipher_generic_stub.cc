// Stand-in for the generic cipher framework's algorithm getter.
#include "cipher_generic_stub.h"

#include "tessarn/core_names.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

// Answers queries about a cipher's fixed properties from constants its caller passes in, and
// publishes the table of names that can be asked for. Each name is looked up in the caller's array
// and written only if present, so an array holding none of them still succeeds. The types in the
// table match the setters used here, so the two must change together.
int tsrn_cipher_generic_get_params(TSRN_PARAM params[], unsigned int md, uint64_t flags,
                                   size_t kbits, size_t blkbits, size_t ivbits)
{
    TSRN_PARAM *p;
    bool ok = true;
    if ((p = TSRN_PARAM_locate(params, TSRN_CIPHER_PARAM_MODE)) != nullptr)
        ok = ok && TSRN_PARAM_set_uint(p, md);
    if ((p = TSRN_PARAM_locate(params, TSRN_CIPHER_PARAM_AEAD)) != nullptr)
        ok = ok && TSRN_PARAM_set_int(p, (flags & PROV_CIPHER_FLAG_AEAD) != 0);
    if ((p = TSRN_PARAM_locate(params, TSRN_CIPHER_PARAM_CUSTOM_IV)) != nullptr)
        ok = ok && TSRN_PARAM_set_int(p, (flags & PROV_CIPHER_FLAG_CUSTOM_IV) != 0);
    // Sizes arrive in bits and are reported in bytes: kbits 256 gives 32.
    if ((p = TSRN_PARAM_locate(params, TSRN_CIPHER_PARAM_KEYLEN)) != nullptr)
        ok = ok && TSRN_PARAM_set_size_t(p, kbits / 8);
    if ((p = TSRN_PARAM_locate(params, TSRN_CIPHER_PARAM_BLOCK_SIZE)) != nullptr)
        ok = ok && TSRN_PARAM_set_size_t(p, blkbits / 8);
    if ((p = TSRN_PARAM_locate(params, TSRN_CIPHER_PARAM_IVLEN)) != nullptr)
        ok = ok && TSRN_PARAM_set_size_t(p, ivbits / 8);
    // The first failure latches ok to false, so later setters are skipped, while values already
    // written stay in the array.
    if (!ok)
        ERR_raise(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
    return ok ? 1 : 0;
}

const TSRN_PARAM *tsrn_cipher_generic_gettable_params(void *)
{
    static const TSRN_PARAM list[] = {
        {TSRN_CIPHER_PARAM_MODE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
        {TSRN_CIPHER_PARAM_KEYLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {TSRN_CIPHER_PARAM_IVLEN, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {TSRN_CIPHER_PARAM_BLOCK_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
        {TSRN_CIPHER_PARAM_AEAD, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
        {TSRN_CIPHER_PARAM_CUSTOM_IV, TSRN_PARAM_INTEGER, nullptr, sizeof(int), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return list;
}
