// SLH-DSA hash addresses: the full 32-byte form of the SHAKE sets and the
// 22-byte compressed form of the SHA-2 sets. Callers keep either in a
// 32-byte buffer and change it only through these tables.

#include <cstring>

#include "slh_dsa_local.h"

namespace {

inline void put32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline void put64(uint8_t *p, uint64_t v)
{
    put32(p, static_cast<uint32_t>(v >> 32));
    put32(p + 4, static_cast<uint32_t>(v));
}

// Full form: layer 0..3, tree 4..15 (value in 8..15), type 16..19,
// key pair 20..23, chain / tree height 24..27, hash / tree index 28..31.
void full_set_layer(uint8_t *a, uint32_t v)
{
    put32(a, v);
}
void full_set_tree(uint8_t *a, uint64_t v)
{
    std::memset(a + 4, 0, 4);
    put64(a + 8, v);
}
void full_set_type_and_clear(uint8_t *a, uint32_t v)
{
    put32(a + 16, v);
    std::memset(a + 20, 0, 12);
}
void full_set_keypair(uint8_t *a, uint32_t v)
{
    put32(a + 20, v);
}
void full_copy_keypair(uint8_t *dst, const uint8_t *src)
{
    std::memcpy(dst + 20, src + 20, 4);
}
void full_set_chain(uint8_t *a, uint32_t v)
{
    put32(a + 24, v);
}
void full_set_hash(uint8_t *a, uint32_t v)
{
    put32(a + 28, v);
}
void full_zero(uint8_t *a)
{
    std::memset(a, 0, SLH_ADRS_SIZE_FULL);
}
void full_copy(uint8_t *dst, const uint8_t *src)
{
    std::memcpy(dst, src, SLH_ADRS_SIZE_FULL);
}

// Compressed form: layer 0, tree 1..8, type 9, key pair 10..13,
// chain / tree height 14..17, hash / tree index 18..21.
void compr_set_layer(uint8_t *a, uint32_t v)
{
    a[0] = static_cast<uint8_t>(v);
}
void compr_set_tree(uint8_t *a, uint64_t v)
{
    put64(a + 1, v);
}
void compr_set_type_and_clear(uint8_t *a, uint32_t v)
{
    a[9] = static_cast<uint8_t>(v);
    std::memset(a + 10, 0, 12);
}
void compr_set_keypair(uint8_t *a, uint32_t v)
{
    put32(a + 10, v);
}
void compr_copy_keypair(uint8_t *dst, const uint8_t *src)
{
    std::memcpy(dst + 10, src + 10, 4);
}
void compr_set_chain(uint8_t *a, uint32_t v)
{
    put32(a + 14, v);
}
void compr_set_hash(uint8_t *a, uint32_t v)
{
    put32(a + 18, v);
}
void compr_zero(uint8_t *a)
{
    std::memset(a, 0, SLH_ADRS_SIZE_COMPR);
}
void compr_copy(uint8_t *dst, const uint8_t *src)
{
    std::memcpy(dst, src, SLH_ADRS_SIZE_COMPR);
}

constexpr SLH_ADRS_FUNC full_func = {
    full_set_layer,  full_set_tree,  full_set_type_and_clear,
    full_set_keypair, full_copy_keypair, full_set_chain,
    full_set_chain,  full_set_hash,  full_set_hash,
    full_zero,       full_copy,
};

constexpr SLH_ADRS_FUNC compr_func = {
    compr_set_layer,  compr_set_tree,  compr_set_type_and_clear,
    compr_set_keypair, compr_copy_keypair, compr_set_chain,
    compr_set_chain,  compr_set_hash,  compr_set_hash,
    compr_zero,       compr_copy,
};

} // namespace

const SLH_ADRS_FUNC *tsrn_slh_get_adrs_func(int is_shake)
{
    return is_shake ? &full_func : &compr_func;
}
