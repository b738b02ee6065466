// CTR over a block function (128-bit counter) or a counter-mode bulk routine
// (32-bit counter, with the carry into the upper 96 bits done here).

#include <cstddef>
#include <cstring>

#include "block_io.h"
#include "crypto/modes.h"

using namespace tsrn_modes;

namespace {

// Longest run handed to the bulk routine at once, in blocks.
constexpr size_t kMaxRun = (size_t)1 << 28;

// Uses the carried key stream from position *n on; returns the bytes taken.
size_t ctr_head(const unsigned char *&in, unsigned char *&out, size_t len, const unsigned char ks[16], unsigned &n)
{
    size_t used = 0;
    while (n && used < len) {
        out[used] = (unsigned char)(in[used] ^ ks[n]);
        used++;
        n = (n + 1) % 16;
    }
    in += used;
    out += used;
    return used;
}

void xor_tail(const unsigned char *in, unsigned char *out, size_t len, const unsigned char ks[16])
{
    for (size_t i = 0; i < len; i++)
        out[i] = (unsigned char)(in[i] ^ ks[i]);
}

// Adds one to the big-endian number in bytes [0, end).
inline void increment_be(unsigned char *c, int end)
{
    for (int i = end - 1; i >= 0; i--)
        if (++c[i] != 0)
            break;
}

} // namespace

extern "C" {

void ctr128_increment(unsigned char counter[16]) { increment_be(counter, 16); }

void ctr96_increment(unsigned char counter[16]) { increment_be(counter, 12); }

void CRYPTO_ctr128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], unsigned char ecount_buf[16], unsigned int *num,
                           block128_f block)
{
    unsigned n = *num % 16;
    len -= ctr_head(in, out, len, ecount_buf, n);
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        block(ivec, ecount_buf, key);
        ctr128_increment(ivec);
        xor_block(out, in, ecount_buf);
    }
    if (len) {
        block(ivec, ecount_buf, key);
        ctr128_increment(ivec);
        xor_tail(in, out, len, ecount_buf);
        n = (unsigned)len;
    }
    *num = n;
}

void CRYPTO_ctr128_encrypt_bulk(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                                unsigned char ivec[16], unsigned char ecount_buf[16], unsigned int *num,
                                ctr128_f ctr)
{
    unsigned n = *num % 16;
    len -= ctr_head(in, out, len, ecount_buf, n);
    uint32_t low = ld32_be(ivec + 12);
    while (len >= 16) {
        size_t run = len / 16 < kMaxRun ? len / 16 : kMaxRun;
        low += (uint32_t)run;
        // Cut the run where the low 32 bits wrap; the carry goes above them.
        if (low < run) {
            run -= low;
            low = 0;
        }
        ctr(in, out, run, key, ivec);
        st32_be(ivec + 12, low);
        if (low == 0)
            ctr96_increment(ivec);
        in += run * 16;
        out += run * 16;
        len -= run * 16;
    }
    if (len) {
        std::memset(ecount_buf, 0, 16);
        ctr(ecount_buf, ecount_buf, 1, key, ivec);
        st32_be(ivec + 12, ++low);
        if (low == 0)
            ctr96_increment(ivec);
        xor_tail(in, out, len, ecount_buf);
        n = (unsigned)len;
    }
    *num = n;
}

} // extern "C"
