// The ML-KEM ring arithmetic shared by the scheme (ml_kem.cc) and the
// kernel, hashing and sampling routines (ml_kem_poly.cc): branch-free
// reductions and rounding, polynomial sums and the bit encodings, inline
// where the scheme runs them, and the routines of ml_kem_poly.cc it calls.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstring>

#include "crypto/ml_kem.h"
#include "ml_kem_local.h"
#include "tessarn/evp.h"

namespace tsrn_ml_kem {

inline constexpr size_t kPolyBytes = kN * sizeof(uint16_t);

// ---- Reduction and modular helpers (branch-free) ----

// x mod q for x below 2^25 (two products of reduced values plus one).
inline uint16_t reduce(uint32_t x)
{
    const uint32_t qt = (uint32_t)(((uint64_t)x * 5039) >> 24);
    int32_t r = (int32_t)(x - qt * kQ) - (int32_t)kQ;
    r += (r >> 31) & (int32_t)kQ;
    return (uint16_t)r;
}

inline uint16_t add_mod(uint32_t a, uint32_t b)
{
    int32_t s = (int32_t)(a + b) - (int32_t)kQ;
    s += (s >> 31) & (int32_t)kQ;
    return (uint16_t)s;
}

inline uint16_t sub_mod(uint32_t a, uint32_t b)
{
    int32_t d = (int32_t)a - (int32_t)b;
    d += (d >> 31) & (int32_t)kQ;
    return (uint16_t)d;
}

inline uint16_t compress(uint32_t x, int d)
{
    const uint32_t num = x << d;
    const uint32_t est = (uint32_t)(((uint64_t)num * 5039) >> 24);
    const uint32_t r = num - est * kQ;
    const uint32_t res = est + ((1664 - r) >> 31) + ((4993 - r) >> 31);
    return (uint16_t)(res & ((1u << d) - 1));
}

inline uint16_t decompress(uint32_t y, int d)
{
    const uint32_t yq = y * kQ;
    return (uint16_t)((yq >> d) + ((yq >> (d - 1)) & 1));
}

// Update ctx (started on md) with in, then finish with exactly out_len
// bytes; 1/0.
int digest_fixed_output(uint8_t *out, size_t out_len, const uint8_t *in, size_t in_len,
                        EVP_MD_CTX *ctx, const EVP_MD *md, bool xof);

inline void poly_add_mod(uint16_t *a, const uint16_t *b)
{
    for (int i = 0; i < kN; i++)
        a[i] = add_mod(a[i], b[i]);
}

inline void poly_add_message(uint16_t *v, const uint8_t msg[32])
{
    for (int i = 0; i < 32; i++)
        for (int b = 0; b < 8; b++) {
            const uint32_t mask = 0u - (uint32_t)((msg[i] >> b) & 1);
            v[8 * i + b] = add_mod(v[8 * i + b], 1665 & mask);
        }
}

inline void poly_compress(uint16_t *p, int d)
{
    for (int i = 0; i < kN; i++)
        p[i] = compress(p[i], d);
}

// ByteEncode_d of one polynomial: 32 d bytes, least significant bit first.
inline void poly_pack_bits(uint8_t *out, const uint16_t *p, int d)
{
    uint64_t acc = 0;
    int bits = 0;
    for (int i = 0; i < kN; i++) {
        acc |= (uint64_t)p[i] << bits;
        bits += d;
        while (bits >= 8) {
            *out++ = (uint8_t)acc;
            acc >>= 8;
            bits -= 8;
        }
    }
}

inline void vector_pack_bits(uint8_t *out, const uint16_t *vec, int d, int k)
{
    for (int i = 0; i < k; i++)
        poly_pack_bits(out + i * 32 * d, vec + i * kN, d);
}

inline void poly_unpack_bits(uint16_t *p, const uint8_t *in, int d)
{
    uint64_t acc = 0;
    int bits = 0;
    const uint32_t mask = (1u << d) - 1;
    for (int i = 0; i < kN; i++) {
        while (bits < d) {
            acc |= (uint64_t)*in++ << bits;
            bits += 8;
        }
        p[i] = (uint16_t)(acc & mask);
        acc >>= d;
        bits -= d;
    }
}

// ByteDecode_12 of k polynomials with the modulus check; 0 when a
// coefficient is q or above.
inline int vector_unpack_12_checked(uint16_t *vec, const uint8_t *in, int k)
{
    uint32_t bad = 0;
    for (int i = 0; i < k * kN / 2; i++) {
        const uint32_t b0 = in[3 * i], b1 = in[3 * i + 1], b2 = in[3 * i + 2];
        const uint32_t c0 = b0 | ((b1 & 15) << 8), c1 = (b1 >> 4) | (b2 << 4);
        bad |= ((kQ - 1 - c0) | (kQ - 1 - c1)) >> 31;
        vec[2 * i] = (uint16_t)c0;
        vec[2 * i + 1] = (uint16_t)c1;
    }
    return bad == 0;
}

inline void vector_unpack_decompress_ntt(uint16_t *vec, const uint8_t *in, int d, int k,
                                         const TSRN_ML_KEM_KERNELS *kr)
{
    for (int i = 0; i < k; i++) {
        uint16_t *p = vec + i * kN;
        poly_unpack_bits(p, in + i * 32 * d, d);
        for (int j = 0; j < kN; j++)
            p[j] = decompress(p[j], d);
        kr->ntt(p);
    }
}

// k noise polynomials from sigma with counters *counter, *counter + 1, ...
// (the counter continues across calls), each transformed when ntt is set.
int noise_vector(uint16_t *vec, int eta, uint8_t *counter, const uint8_t sigma[32], int k, bool ntt,
                 EVP_MD_CTX *ctx, const ML_KEM_KEY *key, const TSRN_ML_KEM_KERNELS *kr);

// Fills the key's matrix (stored transposed) from its rho; 1/0.
int sample_matrix_transposed(EVP_MD_CTX *ctx, ML_KEM_KEY *key);

// out[i] = NTT^-1(sum_j m[i][j] o r[j]) on the stored (transposed) matrix.
inline void mul_transposed_matrix_vector(uint16_t *out, const uint16_t *m, const uint16_t *r, int k,
                                         const TSRN_ML_KEM_KERNELS *kr)
{
    for (int i = 0; i < k; i++) {
        kr->dot(out + i * kN, m + i * k * kN, kN, r, k, 0);
        kr->intt(out + i * kN);
    }
}

// t[i] += sum_j m[j][i] o s[j].
inline void mul_matrix_vector_acc(uint16_t *t, const uint16_t *m, const uint16_t *s, int k,
                                  const TSRN_ML_KEM_KERNELS *kr)
{
    for (int i = 0; i < k; i++)
        kr->dot(t + i * kN, m + i * kN, (size_t)k * kN, s, k, 1);
}

}  // namespace tsrn_ml_kem
