// The ML-KEM ring arithmetic shared by the scheme (ml_kem.cc) and the
// polynomial, encoding and sampling routines (ml_kem_poly.cc): branch-free
// reductions and rounding, and the routines over whole polynomials and
// vectors of them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "crypto/ml_kem.h"
#include "ml_kem_local.h"
#include "tessarn/evp.h"

namespace tsrn::ml_kem {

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

void poly_add_mod(uint16_t *a, const uint16_t *b);

void poly_add_message(uint16_t *v, const uint8_t msg[32]);

void poly_compress(uint16_t *p, int d);

// ByteEncode_d of one polynomial: 32 d bytes, least significant bit first.
void poly_pack_bits(uint8_t *out, const uint16_t *p, int d);

void vector_pack_bits(uint8_t *out, const uint16_t *vec, int d, int k);

void poly_unpack_bits(uint16_t *p, const uint8_t *in, int d);

// ByteDecode_12 of k polynomials with the modulus check; 0 when a
// coefficient is q or above.
int vector_unpack_12_checked(uint16_t *vec, const uint8_t *in, int k);

void vector_unpack_decompress_ntt(uint16_t *vec, const uint8_t *in, int d, int k,
                                  const TSRN_ML_KEM_KERNELS *kr);

// k noise polynomials from sigma with counters *counter, *counter + 1, ...
// (the counter continues across calls), each transformed when ntt is set.
int noise_vector(uint16_t *vec, int eta, uint8_t *counter, const uint8_t sigma[32], int k, bool ntt,
                 EVP_MD_CTX *ctx, const ML_KEM_KEY *key, const TSRN_ML_KEM_KERNELS *kr);

// Fills the key's matrix (stored transposed) from its rho; 1/0.
int sample_matrix_transposed(EVP_MD_CTX *ctx, ML_KEM_KEY *key);

// out[i] = NTT^-1(sum_j m[i][j] o r[j]) on the stored (transposed) matrix.
void mul_transposed_matrix_vector(uint16_t *out, const uint16_t *m, const uint16_t *r, int k,
                                  const TSRN_ML_KEM_KERNELS *kr);

// t[i] += sum_j m[j][i] o s[j].
void mul_matrix_vector_acc(uint16_t *t, const uint16_t *m, const uint16_t *s, int k,
                           const TSRN_ML_KEM_KERNELS *kr);

}  // namespace tsrn::ml_kem
