// ML-KEM polynomials: the portable transform kernels and the choice of
// kernel set, hashing to fixed lengths, and the sampling of noise and of the
// matrix (one or four SHAKE128 lanes at a time).
#include <cstring>

#include "crypto/ml_kem.h"
#include "crypto/sha3.h"
#include "internal/cpucap.h"
#include "ml_kem_local.h"
#include "ml_kem_ring.h"
#include "tessarn/crypto.h"

namespace tsrn_ml_kem {

namespace {

// Seven layers of butterflies turn the 256 coefficients into 128 residues of degree one, which is
// why the lengths stop at 2 and dot_portable works on pairs. k runs through fwd[1] to fwd[127],
// one twiddle per block, so the loop order is tied to the table's bit-reversed order. Inputs must
// be below q, and outputs are too.
void ntt_portable(uint16_t *p)
{
    int k = 1;
    for (int len = 128; len >= 2; len >>= 1) {
        for (int start = 0; start < kN; start += 2 * len) {
            const uint32_t z = kTables.fwd[k++];
            for (int j = start; j < start + len; j++) {
                const uint16_t t = reduce(z * p[j + len]);
                // Both outputs need the old p[j], so the upper half is written first.
                p[j + len] = sub_mod(p[j], t);
                p[j] = add_mod(p[j], t);
            }
        }
    }
}

// Undoes the forward layers in reverse order. Each inv[k] is the inverse of the matching forward
// twiddle: the first block was split with fwd[64] = 17, and inv[1] = q - 17^127 is 17^-1 because
// 17^128 = -1 mod q.
void intt_portable(uint16_t *p)
{
    int k = 1;
    for (int len = 2; len <= 128; len <<= 1) {
        for (int start = 0; start < kN; start += 2 * len) {
            const uint32_t z = kTables.inv[k++];
            for (int j = start; j < start + len; j++) {
                const uint32_t a = p[j], b = p[j + len];
                p[j] = add_mod(a, b);
                // Adding q keeps the difference between 1 and 2q - 1 = 6657, so the product is at
                // most 3328 * 6657 = 22154496, below the 2^25 limit of reduce.
                p[j + len] = reduce(z * (a - b + kQ));
            }
        }
    }
    // Each of the seven layers doubles the values, a factor of 128 in total; 128 * 3303 = 127 *
    // 3329 + 1, so this multiplication cancels it.
    for (int i = 0; i < kN; i++)
        p[i] = reduce(p[i] * kInvN);
}

// Treats coefficient pairs as a0 + a1 X, multiplies them modulo X^2 - base[i] and sums over k
// polynomials. a_stride counts coefficients, not bytes: kN walks along a stored row, k * kN down a
// column. With acc zero, out is cleared before the inputs are read, so it must not overlap them.
void dot_portable(uint16_t *out, const uint16_t *a, size_t a_stride, const uint16_t *b, int k,
                  int acc)
{
    if (!acc)
        std::memset(out, 0, kPolyBytes);
    for (int j = 0; j < k; j++) {
        const uint16_t *x = a + j * a_stride, *y = b + j * kN;
        for (int i = 0; i < kN / 2; i++) {
            const uint32_t a0 = x[2 * i], a1 = x[2 * i + 1], b0 = y[2 * i], b1 = y[2 * i + 1];
            // The inner reduce is needed because three factors below q can exceed 32 bits. With it
            // the sum is at most 2 * 3328^2 + 3328 = 22154496, provided out is already reduced.
            out[2 * i] = reduce(a0 * b0 + reduce(a1 * b1) * (uint32_t)kTables.base[i] + out[2 * i]);
            out[2 * i + 1] = reduce(a0 * b1 + a1 * b0 + out[2 * i + 1]);
        }
    }
}

void cbd_eta2(uint16_t *p, const uint8_t buf[128])
{
    for (int i = 0; i < 128; i++) {
        const uint32_t b = buf[i];
        // Each nibble gives a coefficient from -2 to 2: two low bits added, two high bits
        // subtracted. The sign mask then adds q to negatives without a branch. Byte 0x3C gives c0
        // = -2, stored as 3327, and c1 = 2.
        const int32_t c0 =
            (int32_t)((b & 1) + ((b >> 1) & 1)) - (int32_t)(((b >> 2) & 1) + ((b >> 3) & 1));
        const int32_t c1 =
            (int32_t)(((b >> 4) & 1) + ((b >> 5) & 1)) - (int32_t)(((b >> 6) & 1) + ((b >> 7) & 1));
        p[2 * i] = (uint16_t)(c0 + ((c0 >> 31) & (int32_t)kQ));
        p[2 * i + 1] = (uint16_t)(c1 + ((c1 >> 31) & (int32_t)kQ));
    }
}

void cbd_eta3(uint16_t *p, const uint8_t buf[192])
{
    for (int i = 0; i < 64; i++) {
        // Three bytes hold four 6-bit groups, so 192 bytes give 256 coefficients from -3 to 3; the
        // group 0b111000 gives -3, stored as 3326.
        const uint32_t w =
            buf[3 * i] | ((uint32_t)buf[3 * i + 1] << 8) | ((uint32_t)buf[3 * i + 2] << 16);
        for (int j = 0; j < 4; j++) {
            const uint32_t g = w >> (6 * j);
            const int32_t c = (int32_t)((g & 1) + ((g >> 1) & 1) + ((g >> 2) & 1)) -
                              (int32_t)(((g >> 3) & 1) + ((g >> 4) & 1) + ((g >> 5) & 1));
            p[4 * i + j] = (uint16_t)(c + ((c >> 31) & (int32_t)kQ));
        }
    }
}

// One noise polynomial from PRF(prf_in) with the given eta; 1/0.
int noise_cbd(uint16_t *p, int eta, const uint8_t prf_in[33], EVP_MD_CTX *ctx,
              const ML_KEM_KEY *key)
{
    uint8_t buf[192];
    // 128 bytes for eta 2 and 192 for eta 3, which fills buf exactly.
    const size_t len = 64 * (size_t)eta;
    const int ok = digest_fixed_output(buf, len, prf_in, 33, ctx, key->shake256_md, true);
    if (ok) {
        if (eta == 2)
            cbd_eta2(p, buf);
        else
            cbd_eta3(p, buf);
    }
    // Runs after a failed digest too, since buf may hold bytes that determine the noise.
    TESSARN_wipe(buf, sizeof(buf));
    return ok;
}

// Takes candidates below q from buf (3 bytes give two) into p[*taken..);
// stops at 256.
void rejection_parse(uint16_t *p, int *taken, const uint8_t *buf, size_t len)
{
    int n = *taken;
    for (size_t i = 0; i + 3 <= len && n < kN; i += 3) {
        // Bytes 01 2D 03 give d1 = 0xD01 = 3329, rejected because it equals q, and d2 = 0x032 =
        // 50, accepted.
        const uint32_t d1 = buf[i] | ((uint32_t)(buf[i + 1] & 15) << 8);
        const uint32_t d2 = (buf[i + 1] >> 4) | ((uint32_t)buf[i + 2] << 4);
        if (d1 < kQ)
            p[n++] = (uint16_t)d1;
        // d1 may just have filled the last slot, so the count is checked again before this write.
        if (d2 < kQ && n < kN)
            p[n++] = (uint16_t)d2;
    }
    *taken = n;
}

// SampleNTT of every matrix entry, one SHAKE128 at a time.
int sample_matrix_one_lane(uint16_t *m, const uint8_t rho[32], int k, EVP_MD_CTX *ctx,
                           const ML_KEM_KEY *key)
{
    // 168 bytes is one SHAKE128 output block and a multiple of 3, so no candidate spans two
    // squeezes. It yields at most 112 coefficients, so an entry takes at least three.
    uint8_t buf[168];
    for (int i = 0; i < k; i++)
        for (int j = 0; j < k; j++) {
            const uint8_t ij[2] = {(uint8_t)i, (uint8_t)j};
            if (EVP_DigestInit_ex(ctx, key->shake128_md, nullptr) != 1 ||
                EVP_DigestUpdate(ctx, rho, 32) != 1 || EVP_DigestUpdate(ctx, ij, 2) != 1)
                return 0;
            uint16_t *p = m + (i * k + j) * kN;
            int taken = 0;
            while (taken < kN) {
                if (EVP_DigestSqueeze(ctx, buf, sizeof(buf)) != 1)
                    return 0;
                rejection_parse(p, &taken, buf, sizeof(buf));
            }
        }
    return 1;
}

// The same, four entries at a time on the four-lane SHAKE128; the last
// group repeats its final entry in the unused lanes.
void sample_matrix_four_lane(uint16_t *m, const uint8_t rho[32], int k)
{
    const int total = k * k;
    uint8_t in[4][34];
    uint8_t buf[4][3 * 168];
    for (int first = 0; first < total; first += 4) {
        int idx[4];
        for (int l = 0; l < 4; l++) {
            // Rank 3 has 9 entries, so its third group is entry 8 in all four lanes; equal inputs
            // make them write identical values to the same place.
            idx[l] = first + l < total ? first + l : total - 1;
            std::memcpy(in[l], rho, 32);
            in[l][32] = (uint8_t)(idx[l] / k);
            in[l][33] = (uint8_t)(idx[l] % k);
        }
        KECCAK1600_X4_CTX x4;
        tsrn_shake128_x4_init(&x4);
        tsrn_shake128_x4_absorb(&x4, in[0], in[1], in[2], in[3], 34);
        // 504 bytes give 336 candidates, of which about 273 are expected to pass, so the loop
        // below is usually skipped.
        tsrn_shake128_x4_squeeze(buf[0], buf[1], buf[2], buf[3], sizeof(buf[0]), &x4);
        int taken[4] = {0, 0, 0, 0};
        for (int l = 0; l < 4; l++)
            rejection_parse(m + idx[l] * kN, &taken[l], buf[l], sizeof(buf[l]));
        // The lanes advance together; a full one ignores further bytes because rejection_parse
        // stops at 256.
        while (taken[0] < kN || taken[1] < kN || taken[2] < kN || taken[3] < kN) {
            tsrn_shake128_x4_squeeze(buf[0], buf[1], buf[2], buf[3], 168, &x4);
            for (int l = 0; l < 4; l++)
                rejection_parse(m + idx[l] * kN, &taken[l], buf[l], 168);
        }
    }
}

}  // namespace

// Update ctx (started on md) with in, then finish with exactly out_len
// bytes; 1/0.
int digest_fixed_output(uint8_t *out, size_t out_len, const uint8_t *in, size_t in_len,
                        EVP_MD_CTX *ctx, const EVP_MD *md, bool xof)
{
    if (EVP_DigestInit_ex(ctx, md, nullptr) != 1 || EVP_DigestUpdate(ctx, in, in_len) != 1)
        return 0;
    if (xof)
        return EVP_DigestFinalXOF(ctx, out, out_len) == 1;
    // A fixed-length digest writes its own full size, so out must hold that much; the comparison
    // comes only after the write.
    unsigned int n = 0;
    return EVP_DigestFinal_ex(ctx, out, &n) == 1 && n == out_len;
}

// k noise polynomials from sigma with counters *counter, *counter + 1, ...
// (the counter continues across calls), each transformed when ntt is set.
int noise_vector(uint16_t *vec, int eta, uint8_t *counter, const uint8_t sigma[32], int k, bool ntt,
                 EVP_MD_CTX *ctx, const ML_KEM_KEY *key, const TSRN_ML_KEM_KERNELS *kr)
{
    uint8_t in[33];
    std::memcpy(in, sigma, 32);
    int ok = 1;
    for (int i = 0; i < k && ok; i++) {
        // Only this byte differs between the PRF inputs of one sigma. Rank 3 starting at 0 uses 0,
        // 1 and 2 and leaves 3 for the next call.
        in[32] = (*counter)++;
        ok = noise_cbd(vec + i * kN, eta, in, ctx, key);
        if (ok && ntt)
            kr->ntt(vec + i * kN);
    }
    TESSARN_wipe(in, sizeof(in));
    return ok;
}

// Fills the key's matrix (stored transposed) from its rho; 1/0.
int sample_matrix_transposed(EVP_MD_CTX *ctx, ML_KEM_KEY *key)
{
    const int k = key->vinfo->rank;
    // The four-lane path leaves ctx untouched and has no failure to report.
    if (tsrn_ml_kem_four_lane_sampling()) {
        sample_matrix_four_lane(key->m, key->rho, k);
        return 1;
    }
    return sample_matrix_one_lane(key->m, key->rho, k, ctx, key);
}

}  // namespace tsrn_ml_kem

using namespace tsrn_ml_kem;

extern "C" {

const TSRN_ML_KEM_KERNELS tsrn_ml_kem_kernels_portable = {"portable", ntt_portable, intt_portable,
                                                          dot_portable};

const TSRN_ML_KEM_KERNELS *tsrn_ml_kem_select_kernels(void)
{
    if (tsrn_cap_avx2())
        return &tsrn_ml_kem_kernels_avx2;
    return &tsrn_ml_kem_kernels_portable;
}

int tsrn_ml_kem_four_lane_sampling(void)
{
    return tsrn_cap_avx2();
}

}  // extern "C"
