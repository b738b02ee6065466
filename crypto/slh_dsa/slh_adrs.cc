// SLH-DSA hash addresses: the full 32-byte form of the SHAKE sets and the
// 22-byte compressed form of the SHA-2 sets. Callers keep either in a
// 32-byte buffer and change it only through these tables.
//
// Full form: layer 0..3, tree 4..15 (the 64-bit value in 8..15), type
// 16..19, key pair 20..23, chain address / tree height 24..27, hash address
// / tree index 28..31. Compressed form: layer 0, tree 1..8, type 9, key
// pair 10..13, chain / tree height 14..17, hash / tree index 18..21. All
// fields are big-endian.

#include <cstring>

#include "slh_dsa_local.h"

namespace {

template <size_t kWidth> inline void put_be(uint8_t *p, uint64_t v)
{
    for (size_t i = 0; i < kWidth; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * (kWidth - 1 - i)));
}

template <size_t kLayerWidth, size_t kTree, size_t kType, size_t kTypeWidth, size_t kSize>
struct Form {
    static constexpr size_t kKeypair = kType + kTypeWidth;
    static constexpr size_t kChain = kKeypair + 4;
    static constexpr size_t kHash = kChain + 4;
    static_assert(kHash + 4 == kSize, "address layout");

    static void set_layer(uint8_t *a, uint32_t v) { put_be<kLayerWidth>(a, v); }
    static void set_tree(uint8_t *a, uint64_t v) { put_be<8>(a + kTree, v); }
    static void set_type_and_clear(uint8_t *a, uint32_t v)
    {
        put_be<kTypeWidth>(a + kType, v);
        std::memset(a + kKeypair, 0, kSize - kKeypair);
    }
    static void set_keypair(uint8_t *a, uint32_t v) { put_be<4>(a + kKeypair, v); }
    static void copy_keypair(uint8_t *dst, const uint8_t *src)
    {
        std::memcpy(dst + kKeypair, src + kKeypair, 4);
    }
    static void set_chain(uint8_t *a, uint32_t v) { put_be<4>(a + kChain, v); }
    static void set_hash(uint8_t *a, uint32_t v) { put_be<4>(a + kHash, v); }
    static void zero(uint8_t *a) { std::memset(a, 0, kSize); }
    static void copy(uint8_t *dst, const uint8_t *src) { std::memcpy(dst, src, kSize); }

    // The chain-address and tree-height slots share one routine (same
    // bytes), and so do the hash-address and tree-index slots.
    static constexpr SLH_ADRS_FUNC table = {
        set_layer, set_tree, set_type_and_clear, set_keypair, copy_keypair, set_chain,
        set_chain, set_hash, set_hash,           zero,        copy,
    };
};

using Full = Form<4, 8, 16, 4, SLH_ADRS_SIZE_FULL>;
using Compressed = Form<1, 1, 9, 1, SLH_ADRS_SIZE_COMPR>;

} // namespace

const SLH_ADRS_FUNC *tsrn_slh_get_adrs_func(int is_shake)
{
    return is_shake ? &Full::table : &Compressed::table;
}
