// A counter-mode bulk routine (the ctr128_f contract) over a block cipher
// that can encrypt several blocks side by side: runs of `Lanes` counter
// blocks go through encrypt_n, the rest one at a time through encrypt_1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

#include "block_io.h"

namespace tsrn_modes {

template <int Lanes, typename EncryptN, typename Encrypt1>
void ctr32_lanes(const unsigned char *in, unsigned char *out, size_t blocks, const unsigned char ivec[16],
                 EncryptN encrypt_n, Encrypt1 encrypt_1)
{
    unsigned char ctr[16 * Lanes], stream[16 * Lanes];
    const uint32_t base = ld32_be(ivec + 12);
    uint32_t n = 0;
    while (blocks > 0) {
        const int lanes = blocks >= (size_t)Lanes ? Lanes : 1;
        for (int b = 0; b < lanes; b++) {
            std::memcpy(ctr + 16 * b, ivec, 12);
            st32_be(ctr + 16 * b + 12, base + n + (uint32_t)b);
        }
        if (lanes == Lanes)
            encrypt_n(ctr, stream);
        else
            encrypt_1(ctr, stream);
        for (int i = 0; i < 16 * lanes; i++)
            out[i] = in[i] ^ stream[i];
        in += 16 * lanes;
        out += 16 * lanes;
        blocks -= (size_t)lanes;
        n += (uint32_t)lanes;
    }
    TESSARN_wipe(stream, sizeof stream);
}

} // namespace tsrn_modes
