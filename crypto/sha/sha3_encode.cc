// The SP 800-185 string encodings used to build cSHAKE and KMAC inputs.
#include <stdint.h>
#include <string.h>

#include <tessarn/err.h>
#include <tessarn/proverr.h>

#include "crypto/sha3.h"

namespace {

// Bytes needed for v, at least one.
size_t byte_length(uint64_t v)
{
    size_t n = 1;
    while (n < 8 && (v >> (8 * n)) != 0)
        n++;
    return n;
}

void store_be(unsigned char *out, uint64_t v, size_t n)
{
    for (size_t i = 0; i < n; i++)
        out[i] = static_cast<unsigned char>(v >> (8 * (n - 1 - i)));
}

} // namespace

extern "C" {

// encode_string(in): left_encode(bit length) followed by in. An absent
// string encodes to nothing; a present empty one to 01 00.
int tsrn_sp800_185_encode_string(unsigned char *out, size_t out_max, size_t *out_len,
                                 const unsigned char *in, size_t in_len)
{
    if (in == nullptr) {
        *out_len = 0;
        return 1;
    }
    if (in_len > SIZE_MAX / 8 - 16) {
        ERR_raise(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE);
        return 0;
    }
    const uint64_t bits = static_cast<uint64_t>(in_len) * 8;
    const size_t n = byte_length(bits);
    const size_t total = 1 + n + in_len;
    if (total > out_max) {
        ERR_raise(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE);
        return 0;
    }
    out[0] = static_cast<unsigned char>(n);
    store_be(out + 1, bits, n);
    if (in_len > 0)
        memcpy(out + 1 + n, in, in_len);
    *out_len = total;
    return 1;
}

// right_encode(value): value big-endian in as few bytes as hold it, then
// the number of those bytes.
int tsrn_sp800_185_right_encode(unsigned char *out, size_t out_max, size_t *out_len,
                                size_t value)
{
    const size_t n = byte_length(value);
    if (n >= out_max) {
        ERR_raise(ERR_LIB_PROV, PROV_R_LENGTH_TOO_LARGE);
        return 0;
    }
    store_be(out, value, n);
    out[n] = static_cast<unsigned char>(n);
    *out_len = n + 1;
    return 1;
}

// bytepad(in1 || in2, w) for 1 <= w <= 255: 01 w in1 in2, then zeros up to a
// multiple of w. in1 and in2 are already encoded strings; in2 may be absent.
// out NULL asks for the size only. out_max 0 means no bound.
int tsrn_sp800_185_bytepad(unsigned char *out, size_t out_max, size_t *out_len,
                           const unsigned char *in1, size_t in1_len, const unsigned char *in2,
                           size_t in2_len, size_t w)
{
    if (w == 0 || w > 255)
        return 0;
    if (in2 == nullptr)
        in2_len = 0;
    if (in1_len > SIZE_MAX / 4 || in2_len > SIZE_MAX / 4)
        return 0;
    size_t total = 2 + in1_len + in2_len;
    total = (total + w - 1) / w * w;
    if (out_max != 0 && total > out_max)
        return 0;
    if (out == nullptr) {
        if (out_len == nullptr) {
            ERR_raise(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
            return 0;
        }
        *out_len = total;
        return 1;
    }
    out[0] = 0x01;
    out[1] = static_cast<unsigned char>(w);
    size_t pos = 2;
    if (in1_len > 0) {
        memcpy(out + pos, in1, in1_len);
        pos += in1_len;
    }
    if (in2_len > 0) {
        memcpy(out + pos, in2, in2_len);
        pos += in2_len;
    }
    memset(out + pos, 0, total - pos);
    if (out_len != nullptr)
        *out_len = total;
    return 1;
}

} // extern "C"
