// The pieces the key blob and PVK readers and writers share (pvkfmt.cc,
// pvkfmt_pvk.cc).
#ifndef TESSARN_CRYPTO_PEM_PVKFMT_LOCAL_H
#define TESSARN_CRYPTO_PEM_PVKFMT_LOCAL_H

#include <cstddef>
#include <cstdint>

namespace tsrn_pvk {

constexpr uint32_t kMagicRsa2 = 0x32415352;
constexpr uint32_t kMagicDss2 = 0x32535344;
constexpr size_t kHeader = 16;

inline uint32_t read_le32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8
           | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void write_le32(unsigned char **p, uint32_t v)
{
    (*p)[0] = static_cast<unsigned char>(v);
    (*p)[1] = static_cast<unsigned char>(v >> 8);
    (*p)[2] = static_cast<unsigned char>(v >> 16);
    (*p)[3] = static_cast<unsigned char>(v >> 24);
    *p += 4;
}

}  // namespace tsrn_pvk

#endif
