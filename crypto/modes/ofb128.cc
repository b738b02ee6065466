// OFB over any 128-bit block function.

#include <cstddef>

#include "block_io.h"
#include "crypto/modes.h"

using namespace tsrn_modes;

extern "C" {

// XORs data with a keystream made by encrypting ivec over and over, the same way in both
// directions, keeping the current keystream block in ivec and the count of its used bytes in *num,
// so 20 bytes from *num = 0 leave 4 and the next call resumes at ivec[4].
void CRYPTO_ofb128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], int *num, block128_f block)
{
    int n = *num;
    if (n < 0) {
        *num = -1;
        return;
    }
    n %= 16;
    while (n && len) {
        *out++ = (unsigned char)(*in++ ^ ivec[n]);
        len--;
        n = (n + 1) % 16;
    }
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        block(ivec, ivec, key);
        xor_block(out, in, ivec);
    }
    if (len) {
        block(ivec, ivec, key);
        for (size_t i = 0; i < len; i++)
            out[i] = (unsigned char)(in[i] ^ ivec[i]);
        n = (int)len;
    }
    *num = n;
}

} // extern "C"
