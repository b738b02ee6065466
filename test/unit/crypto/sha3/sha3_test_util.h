// Helpers of the Keccak tests: contexts set up as the digests use them, and
// the independent SHAKE of libgcrypt.
#pragma once

#include <gcrypt.h>

#include <cstdint>
#include <vector>

#include "crypto/sha3.h"

namespace sha3test {

using Bytes = std::vector<uint8_t>;

// The context starts zeroed, is set up by the initialiser and then gets the generic method. A
// failed init is only recorded; the context is still returned.
inline KECCAK1600_CTX sha3_ctx(unsigned char pad, size_t bits)
{
    KECCAK1600_CTX c{};
    EXPECT_EQ(tsrn_sha3_init(&c, pad, bits), 1);
    c.method = keccak1600_generic_method;
    return c;
}

// The initialiser gets a digest size of 0, and digest_len is then set to the marker for no fixed
// length, so the caller chooses how much to squeeze.
inline KECCAK1600_CTX shake_ctx(size_t bits, unsigned char pad = KECCAK_PAD_SHAKE)
{
    KECCAK1600_CTX c{};
    EXPECT_EQ(tsrn_keccak_init(&c, pad, bits, 0), 1);
    c.digest_len = KECCAK1600_NO_FIXED_LENGTH;
    c.method = keccak1600_generic_method;
    return c;
}

inline Bytes shake(size_t bits, const uint8_t *in, size_t len, size_t outlen)
{
    KECCAK1600_CTX c = shake_ctx(bits);
    Bytes out(outlen);
    tsrn_sha3_update(&c, in, len);
    tsrn_sha3_squeeze(&c, out.data(), outlen);
    return out;
}

// SHAKE128/256 from libgcrypt.
inline Bytes peer_shake(size_t bits, const uint8_t *in, size_t len, size_t outlen)
{
    // Libgcrypt wants its version check before other calls; the static runs it once.
    static const bool ready = gcry_check_version(nullptr) != nullptr;
    (void)ready;
    const int algo = bits == 128 ? GCRY_MD_SHAKE128 : GCRY_MD_SHAKE256;
    gcry_md_hd_t h;
    Bytes out(outlen);
    // An empty result differs from any non-empty output, so a failed open fails the caller's
    // comparison.
    if (gcry_md_open(&h, algo, 0) != 0)
        return {};
    gcry_md_write(h, in, len);
    if (outlen > 0)
        gcry_md_extract(h, algo, out.data(), outlen);
    gcry_md_close(h);
    return out;
}

} // namespace sha3test
