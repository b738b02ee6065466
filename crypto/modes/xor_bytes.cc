#include "crypto/xor_bytes.h"

#include <cstdint>

#include "block16.h"

using tsrn_block16::load64;
using tsrn_block16::store64;

namespace {

// True when [p, p+len) and [q, q+len) share bytes without being the same
// buffer: then a wide load could read what an earlier store just changed.
bool partial_overlap(const unsigned char *p, const unsigned char *q, size_t len)
{
    const uintptr_t a = reinterpret_cast<uintptr_t>(p), b = reinterpret_cast<uintptr_t>(q);
    if (a == b)
        return false;
    return a < b ? b - a < len : a - b < len;
}

} // namespace

extern "C" void tsrn_cipher_xor_bytes(const unsigned char *a, const unsigned char *b, size_t len,
                                      unsigned char *out)
{
    if (len == 0)
        return;
    if (partial_overlap(out, a, len) || partial_overlap(out, b, len)) {
        for (size_t i = 0; i < len; i++)
            out[i] = a[i] ^ b[i];
        return;
    }
    size_t i = 0;
    for (; i + 64 <= len; i += 64) {
        uint64_t w[8];
        for (int k = 0; k < 8; k++)
            w[k] = load64(a + i + 8 * k) ^ load64(b + i + 8 * k);
        for (int k = 0; k < 8; k++)
            store64(out + i + 8 * k, w[k]);
    }
    for (; i + 8 <= len; i += 8)
        store64(out + i, load64(a + i) ^ load64(b + i));
    for (; i < len; i++)
        out[i] = a[i] ^ b[i];
}
