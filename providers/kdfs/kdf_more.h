// Small helpers shared by the counter-based key-derivation functions.
#ifndef TESSARN_PROVIDERS_KDFS_KDF_MORE_H
#define TESSARN_PROVIDERS_KDFS_KDF_MORE_H

#include <cstddef>
#include <cstdint>

#include "tessarn/evp.h"

namespace tsrn_kdf {

inline void store_be32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// The digest's output size when it fits a scratch buffer of EVP_MAX_MD_SIZE
// bytes, else 0: digests are fetched by name from any provider.
inline size_t scratch_md_size(const EVP_MD *md)
{
    const int h = md == nullptr ? 0 : EVP_MD_get_size(md);
    return h > 0 && h <= EVP_MAX_MD_SIZE ? (size_t)h : 0;
}

}  // namespace tsrn_kdf

#endif
