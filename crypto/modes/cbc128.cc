// CBC over any 128-bit block function (SP 800-38A).

#include <cstddef>
#include <cstring>

#include <tessarn/crypto.h>

#include "block_io.h"
#include "crypto/modes.h"

using namespace tsrn_modes;

extern "C" {

void CRYPTO_cbc128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], block128_f block)
{
    if (len == 0)
        return;
    // prev follows the latest ciphertext block inside out, so chaining needs no copy until the
    // end.
    const unsigned char *prev = ivec;
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        xor_block(out, in, prev);
        block(out, out, key);
        prev = out;
    }
    if (len) {
        // A partial block goes out zero-padded as a whole block.
        for (size_t i = 0; i < len; i++)
            out[i] = (unsigned char)(in[i] ^ prev[i]);
        // Zero XOR prev is prev, so this copy pads the input with zeros; out needs room for the
        // length rounded up to 16.
        for (size_t i = len; i < 16; i++)
            out[i] = prev[i];
        block(out, out, key);
        prev = out;
    }
    // Leaves the last ciphertext block in ivec so that another call can continue the chain.
    if (prev != ivec)
        std::memcpy(ivec, prev, 16);
}

void CRYPTO_cbc128_decrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], block128_f block)
{
    if (len == 0)
        return;
    unsigned char tmp[16];
    // With separate buffers the previous ciphertext block stays readable through prev; in place it
    // would already be overwritten.
    if (in != out) {
        const unsigned char *prev = ivec;
        for (; len >= 16; len -= 16, in += 16, out += 16) {
            block(in, out, key);
            xor_block(out, out, prev);
            prev = in;
        }
        std::memcpy(ivec, prev, 16);
    } else {
        for (; len >= 16; len -= 16, in += 16, out += 16) {
            block(in, tmp, key);
            for (int h = 0; h < 16; h += 8) {
                // Read before the store below, which overwrites this ciphertext, the next chaining
                // value.
                const uint64_t c = ld64(in + h);
                st64(out + h, ld64(tmp + h) ^ ld64(ivec + h));
                st64(ivec + h, c);
            }
        }
    }
    if (len) {
        // A partial final block: a whole input block is decrypted.
        block(in, tmp, key);
        for (size_t i = 0; i < len; i++) {
            const unsigned char c = in[i];
            out[i] = (unsigned char)(tmp[i] ^ ivec[i]);
            ivec[i] = c;
        }
        // Completes the chaining value with the rest of the ciphertext block, which stays intact
        // in place because only len bytes of out were written.
        for (size_t i = len; i < 16; i++)
            ivec[i] = in[i];
    }
    TESSARN_wipe(tmp, sizeof(tmp));
}

} // extern "C"
