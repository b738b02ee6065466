// ML-DSA internals: polynomials and vectors, the transform and sampler
// routine sets, rounding, packing and the key record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <tessarn/crypto.h>
#include <tessarn/evp.h>

#include "crypto/ml_dsa.h"
#include "internal/constant_time.h"

namespace tsrn_ml_dsa {

constexpr uint32_t Q = ML_DSA_Q;
constexpr uint32_t QINV_NEG = 4236238847u; // -q^-1 mod 2^32
constexpr uint32_t INV_FACTOR = 41978;     // 2^64 / 256 mod q
constexpr int D = 13;
constexpr size_t N = ML_DSA_N;
constexpr size_t POLY_BYTES = sizeof(uint32_t) * N;
constexpr uint32_t GAMMA2_88 = (Q - 1) / 88;
constexpr uint32_t GAMMA2_32 = (Q - 1) / 32;
constexpr size_t SHAKE128_RATE = 168;
constexpr size_t SHAKE256_RATE = 136;

struct alignas(32) Poly {
    uint32_t c[N];
};

struct Vec {
    Poly *p;
    size_t n;
};

// Branch-free: x - q when x >= q (x < 2q).
inline uint32_t reduce_once(uint32_t x)
{
    const uint32_t t = x - Q;
    return t + ((uint32_t)((int32_t)t >> 31) & Q);
}

inline uint32_t mod_add(uint32_t a, uint32_t b) { return reduce_once(a + b); }
inline uint32_t mod_sub(uint32_t a, uint32_t b) { return reduce_once(a - b + Q); }

inline uint32_t mont_mul(uint32_t a, uint32_t b)
{
    const uint64_t p = (uint64_t)a * b;
    const uint32_t m = (uint32_t)p * QINV_NEG;
    return reduce_once((uint32_t)((p + (uint64_t)m * Q) >> 32));
}

// ---- Transform routine sets ----
struct NttImpl {
    const char *name;
    void (*ntt)(Poly *p);
    void (*ntt_inverse)(Poly *p);
    void (*mul)(const Poly *a, const Poly *b, Poly *out);
};
extern const NttImpl ntt_portable;
extern const NttImpl ntt_avx2;
// The set this processor runs (AVX2 when word 2 bit 5 is set).
const NttImpl &ntt_select();

extern const uint32_t zetas[256];

void poly_ntt(Poly *p);
void poly_ntt_inverse(Poly *p);
void poly_mul_montgomery(const Poly *a, const Poly *b, Poly *out);

void vector_ntt(const NttImpl &t, Vec v);
void vector_ntt_inverse(const NttImpl &t, Vec v);
void matrix_mul_ntt(const NttImpl &t, const Poly *a, Vec v, Vec out);
void vector_add_mod(Vec a, Vec b, Vec out);
void vector_sub_mod(Vec a, Vec b, Vec out);
uint32_t vector_max_norm(Vec v);
int vector_equal_ct(Vec a, Vec b);

// Rounding (FIPS 204 Power2Round, HighBits, LowBits, MakeHint, UseHint) on
// single coefficients in [0, q); branch-free in the coefficient.
inline void power2round(uint32_t a, uint32_t *t1, uint32_t *t0)
{
    const uint32_t lo = a & ((1u << D) - 1);
    const uint32_t hi = a >> D;
    // Above 4096 the low part is taken negative: lo - 8192 (mod q), hi + 1.
    const uint32_t up = (uint32_t)((int32_t)(4096 - lo) >> 31);
    *t0 = lo + (up & (Q - (1u << D)));
    *t1 = hi + (up & 1u);
}

inline uint32_t high_bits(uint32_t a, uint32_t gamma2)
{
    const uint32_t a1 = (a + 127) >> 7;
    if (gamma2 == GAMMA2_32)
        return ((a1 * 1025 + (1u << 21)) >> 22) & 15;
    uint32_t r1 = (a1 * 11275 + (1u << 23)) >> 24;
    r1 ^= (uint32_t)((int32_t)(43 - r1) >> 31) & r1; // 44 -> 0
    return r1;
}

inline int32_t low_bits(uint32_t a, uint32_t gamma2)
{
    const uint32_t r1 = high_bits(a, gamma2);
    int32_t r0 = (int32_t)a - (int32_t)(2 * gamma2 * r1);
    r0 -= (int32_t)((((int32_t)((Q - 1) / 2) - r0) >> 31) & (int32_t)Q);
    return r0;
}

inline uint32_t make_hint(uint32_t ct0, uint32_t cs2, uint32_t gamma2, uint32_t w)
{
    const uint32_t r = mod_sub(w, cs2);
    const uint32_t d = high_bits(r, gamma2) ^ high_bits(mod_add(r, ct0), gamma2);
    return ~constant_time_is_zero_32(d) & 1u;
}

inline uint32_t use_hint(uint32_t h, uint32_t a, uint32_t gamma2)
{
    const uint32_t r1 = high_bits(a, gamma2);
    const int32_t r0 = low_bits(a, gamma2);
    const uint32_t m = gamma2 == GAMMA2_32 ? 16 : 44;
    const uint32_t hmask = 0u - (h & 1u);
    const uint32_t pos = (uint32_t)((int32_t)(-r0) >> 31); // r0 > 0
    const uint32_t up = r1 + 1 == m ? 0 : r1 + 1;
    const uint32_t down = r1 == 0 ? m - 1 : r1 - 1;
    const uint32_t adj = (up & pos) | (down & ~pos);
    return (adj & hmask) | (r1 & ~hmask);
}


// ---- Samplers ----
// ExpandMask reports failure too: a failing digest step must stop signing.
struct SamplerImpl {
    const char *name;
    int (*expand_a)(EVP_MD_CTX *ctx, const EVP_MD *shake128, const uint8_t rho[32], Poly *a,
                    const ML_DSA_PARAMS *params);
    int (*expand_s)(EVP_MD_CTX *ctx, const EVP_MD *shake256, int eta, const uint8_t rho_prime[64],
                    Vec s1, Vec s2);
    int (*expand_mask)(Vec y, const uint8_t rho_pp[64], uint32_t kappa, uint32_t gamma1,
                       EVP_MD_CTX *ctx, const EVP_MD *shake256);
};
extern const SamplerImpl sampler_portable;
extern const SamplerImpl sampler_x4;
// Four lanes when the four-lane SHAKE has a vector kernel here.
const SamplerImpl &sampler_select();

// Rejection parse of one SHAKE128 block for ExpandA (public data): the
// portable loop from byte `start`, and an AVX2 one (eight candidates a step).
size_t rej_ntt_scalar(Poly *p, size_t done, const uint8_t *buf, size_t start);
size_t rej_ntt_block_avx2(Poly *p, size_t done, const uint8_t *buf);

int sample_in_ball(Poly *c, const uint8_t *c_tilde, size_t c_tilde_len, EVP_MD_CTX *ctx,
                   const EVP_MD *shake256, int tau);
int shake_once(EVP_MD_CTX *ctx, const EVP_MD *md, const uint8_t *in, size_t in_len, uint8_t *out,
               size_t out_len);

// ---- Packing ----
struct Sig {
    Vec z;
    Vec h;
    const uint8_t *c_tilde;
    size_t c_tilde_len;
};

void poly_unpack_z(Poly *p, const uint8_t *in, uint32_t gamma1);
int sig_encode(const Sig *sig, const ML_DSA_PARAMS *params, uint8_t *out);
int sig_decode(Sig *sig, uint8_t *c_tilde_out, const uint8_t *in, size_t in_len,
               const ML_DSA_PARAMS *params);
int w1_encode(Vec w1, uint32_t gamma2, uint8_t *out, size_t out_len);
int unpack_eta_vec(Vec v, int eta, const uint8_t *in);
void unpack_t0_vec(Vec v, const uint8_t *in);
size_t eta_poly_bytes(int eta);
constexpr size_t T1_POLY_BYTES = 320;
constexpr size_t T0_POLY_BYTES = 416;
inline size_t z_poly_bytes(uint32_t gamma1) { return gamma1 == (1u << 19) ? 640 : 576; }
inline size_t w1_poly_bytes(uint32_t gamma2) { return gamma2 == GAMMA2_88 ? 192 : 128; }

// ---- Signing ----
// The vectors of a signing attempt (all in the caller's scratch). Inputs:
// the transformed private vectors, y and w = A y; outputs: z, cs2, ct0, h.
struct AttemptVectors {
    Vec s1_hat, s2_hat, t0_hat, y, z, w, cs2, ct0, h;
};
// The secret-dependent part of an attempt (from c^ on): an all-ones mask
// when all four bounds hold.
uint32_t attempt_core(const NttImpl &ntt, const ML_DSA_PARAMS *params, const Poly *c_hat,
                      const AttemptVectors &v);

// Sign_internal over mu with the given samplers; 0 with sig wiped when any
// step fails.
int sign_internal(const ML_DSA_KEY *key, const SamplerImpl &sampler, const uint8_t *mu,
                  size_t mu_len, const uint8_t *rnd, size_t rnd_len, uint8_t *sig);

// Plain-heap, zeroed polynomial blocks with an overflow-checked size.
Poly *polys_alloc(size_t count);
void polys_free(Poly *p, size_t count);

} // namespace tsrn_ml_dsa

struct ml_dsa_key_st {
    TSRN_LIB_CTX *libctx;
    const ML_DSA_PARAMS *params;
    EVP_MD *shake128_md;
    EVP_MD *shake256_md;
    uint8_t rho[ML_DSA_RHO_BYTES];
    uint8_t tr[ML_DSA_TR_BYTES];
    uint8_t K[ML_DSA_K_BYTES];
    uint8_t *pub_encoding;
    uint8_t *priv_encoding;
    uint8_t *seed;
    int key_flags;
    tsrn_ml_dsa::Vec t1, t0, s2, s1;
};
