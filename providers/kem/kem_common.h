// Buffer and length rules shared by the ML-KEM and hybrid ML-KEM KEMs.
#ifndef TESSARN_PROVIDERS_KEM_KEM_COMMON_H
#define TESSARN_PROVIDERS_KEM_KEM_COMMON_H

#include <cstddef>

#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace tsrn_kem {

enum Op { kNone, kEncapsulate, kDecapsulate };

// The size query of an encapsulation (no ciphertext buffer): each length
// pointer that is given receives its size; 0 when neither is given.
inline int size_query(size_t *ctlen, size_t ct_need, size_t *secretlen, size_t secret_need)
{
    if (ctlen == nullptr && secretlen == nullptr)
        return 0;
    if (ctlen != nullptr)
        *ctlen = ct_need;
    if (secretlen != nullptr)
        *secretlen = secret_need;
    return 1;
}

// The checks of a real encapsulation, in their fixed order; on success both
// lengths are set to the sizes written.
inline bool check_encap_buffers(size_t *ctlen, size_t ct_need, const unsigned char *secret,
                                size_t *secretlen, size_t secret_need)
{
    if (secret == nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_NULL_OUTPUT_BUFFER,
                       "null shared secret output buffer");
        return false;
    }
    if (ctlen == nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_NULL_LENGTH_POINTER,
                       "null ciphertext input/output length pointer");
        return false;
    }
    if (*ctlen < ct_need) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL, "ciphertext buffer too small");
        return false;
    }
    *ctlen = ct_need;
    if (secretlen == nullptr) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_NULL_LENGTH_POINTER,
                       "null shared secret input/output length pointer");
        return false;
    }
    if (*secretlen < secret_need) {
        ERR_raise_data(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL,
                       "shared secret buffer too small");
        return false;
    }
    *secretlen = secret_need;
    return true;
}

// The secret-buffer rules of a decapsulation: a null buffer is a size
// query (true with the size written, false without a length pointer); a
// given length must be large enough and is set to the size written.
inline bool check_decap_buffer(const unsigned char *secret, size_t *secretlen, size_t need)
{
    if (secret == nullptr) {
        if (secretlen == nullptr)
            return false;
        *secretlen = need;
        return true;
    }
    if (secretlen != nullptr) {
        if (*secretlen < need) {
            ERR_raise_data(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL,
                           "shared secret buffer too small");
            return false;
        }
        *secretlen = need;
    }
    return true;
}

}  // namespace tsrn_kem

#endif
