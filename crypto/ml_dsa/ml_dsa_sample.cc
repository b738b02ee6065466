// ML-DSA samplers: ExpandA, ExpandS and ExpandMask over one SHAKE state at a
// time or four side by side, and SampleInBall.
#include <string.h>

#include "crypto/sha3.h"
#include "internal/cpucap.h"
#include "ml_dsa_local.h"

namespace tsrn_ml_dsa {

// Initialising resets the state, so one context can serve many calls in turn.
int shake_once(EVP_MD_CTX *ctx, const EVP_MD *md, const uint8_t *in, size_t in_len, uint8_t *out,
               size_t out_len)
{
    return EVP_DigestInit_ex(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, in, in_len) == 1
           && EVP_DigestSqueeze(ctx, out, out_len) == 1;
}

// Takes 23-bit candidates below q from a SHAKE128 block, from byte `start`
// on; returns the new count. Every candidate is written at the next free
// slot (done < N holds) and kept only when below q, which avoids a branch
// per candidate.
size_t rej_ntt_scalar(Poly *p, size_t done, const uint8_t *buf, size_t start)
{
    uint32_t *c = p->c;
    // The 168-byte block holds exactly 56 three-byte candidates, so start must be a multiple of 3
    // or the last read would run past the block.
    for (size_t i = start; i < SHAKE128_RATE && done < N; i += 3) {
        // Little-endian, with the top bit dropped. Bytes FF FF FF give 8388607, which is not below
        // q, so done stays put and the next candidate overwrites the slot.
        const uint32_t v = buf[i] | ((uint32_t)buf[i + 1] << 8) | ((uint32_t)(buf[i + 2] & 0x7F) << 16);
        c[done] = v;
        done += v < Q;
    }
    return done;
}

namespace {

// Portable parse of a SHAKE128 block: rej_ntt_scalar from byte 0.
size_t rej_ntt_block(Poly *p, size_t done, const uint8_t *buf) { return rej_ntt_scalar(p, done, buf, 0); }

// eta = 2: nibbles below 15 give 2 - (n mod 5); eta = 4: below 9 give 4 - n.
// The rejection itself depends only on the nibble, which the count of
// squeezed blocks reveals anyway; the value is formed without branches.
int coeff_from_nibble_eta2(uint32_t n, uint32_t *out)
{
    // The multiply and shift give n / 5 for every nibble without a division. For n = 14 the
    // quotient is 2 and the remainder 4, so the coefficient is 2 - 4, stored as q - 2.
    const uint32_t mod5 = n - ((n * 13109) >> 16) * 5;
    *out = mod_sub(2, mod5);
    return n < 15;
}

// Nibbles 0 to 8 map to 4 down to -4, negatives being stored as q minus their size. A value is
// written for rejected nibbles too, so the caller must check the result first.
int coeff_from_nibble_eta4(uint32_t n, uint32_t *out)
{
    *out = mod_sub(4, n);
    return n < 9;
}

using CoeffFn = int (*)(uint32_t, uint32_t *);

// The low nibble is taken before the high one; this order is part of the output, as swapping it
// would yield different polynomials.
size_t rej_bounded_block(Poly *p, size_t done, const uint8_t *buf, CoeffFn fn)
{
    for (size_t i = 0; i < SHAKE256_RATE && done < N; i++) {
        uint32_t v;
        if (fn(buf[i] & 0x0F, &v))
            p->c[done++] = v;
        // The low nibble may just have filled the last slot, so the count is checked again before
        // the high one is stored.
        if (done < N && fn(buf[i] >> 4, &v))
            p->c[done++] = v;
    }
    return done;
}

// The 66 input bytes are a 64-byte seed and a two-byte counter. Blocks are squeezed from the one
// stream until all N coefficients are accepted. If a digest call fails, p is left partly filled
// and 0 is returned.
int rej_bounded_poly(EVP_MD_CTX *ctx, const EVP_MD *md, CoeffFn fn, const uint8_t in[66], Poly *p)
{
    uint8_t buf[SHAKE256_RATE];
    int ok = EVP_DigestInit_ex(ctx, md, nullptr) == 1 && EVP_DigestUpdate(ctx, in, 66) == 1;
    size_t done = 0;
    while (ok && done < N) {
        ok = EVP_DigestSqueeze(ctx, buf, sizeof(buf)) == 1;
        if (ok)
            done = rej_bounded_block(p, done, buf, fn);
    }
    TESSARN_wipe(buf, sizeof(buf));
    return ok;
}

// Any eta other than 4 is handled as 2.
CoeffFn coeff_fn(int eta) { return eta == 4 ? coeff_from_nibble_eta4 : coeff_from_nibble_eta2; }

int expand_a_portable(EVP_MD_CTX *ctx, const EVP_MD *shake128, const uint8_t rho[32], Poly *a,
                      const ML_DSA_PARAMS *params)
{
    uint8_t in[34], buf[SHAKE128_RATE];
    memcpy(in, rho, 32);
    for (size_t r = 0; r < params->k; r++) {
        for (size_t s = 0; s < params->l; s++) {
            // The column index goes in before the row index, though the matrix is stored row by
            // row. Swapping them would produce the transposed matrix.
            in[32] = (uint8_t)s;
            in[33] = (uint8_t)r;
            if (EVP_DigestInit_ex(ctx, shake128, nullptr) != 1 || EVP_DigestUpdate(ctx, in, 34) != 1)
                return 0;
            Poly *p = &a[r * params->l + s];
            // A block yields at most 56 coefficients, so each entry needs at least five squeezes,
            // and more when many candidates are rejected.
            for (size_t done = 0; done < N;) {
                if (EVP_DigestSqueeze(ctx, buf, sizeof(buf)) != 1)
                    return 0;
                done = rej_ntt_block(p, done, buf);
            }
        }
    }
    return 1;
}

int expand_s_portable(EVP_MD_CTX *ctx, const EVP_MD *shake256, int eta, const uint8_t rho_prime[64],
                      Vec s1, Vec s2)
{
    uint8_t in[66];
    memcpy(in, rho_prime, 64);
    int ok = 1;
    // One counter runs through both vectors: with four polynomials in s1, s2 starts at counter 4.
    // A failure ends the loop but still reaches the wipe.
    for (size_t i = 0; ok && i < s1.n + s2.n; i++) {
        in[64] = (uint8_t)i;
        in[65] = (uint8_t)(i >> 8);
        Poly *p = i < s1.n ? &s1.p[i] : &s2.p[i - s1.n];
        ok = rej_bounded_poly(ctx, shake256, coeff_fn(eta), in, p);
    }
    TESSARN_wipe(in, sizeof(in));
    return ok;
}

// The counter is stored low byte first, and only its low 16 bits are used: 0x0102 becomes 02 01.
void mask_input(uint8_t in[66], const uint8_t rho_pp[64], uint32_t counter)
{
    memcpy(in, rho_pp, 64);
    in[64] = (uint8_t)counter;
    in[65] = (uint8_t)(counter >> 8);
}

int expand_mask_portable(Vec y, const uint8_t rho_pp[64], uint32_t kappa, uint32_t gamma1,
                         EVP_MD_CTX *ctx, const EVP_MD *shake256)
{
    // 640 bytes hold 256 coefficients of 20 bits; len says how much of that the given gamma1 uses.
    uint8_t in[66], out[640];
    const size_t len = z_poly_bytes(gamma1);
    int ok = 1;
    for (size_t r = 0; ok && r < y.n; r++) {
        // Polynomial r depends only on rho_pp and kappa + r, so a caller that wants fresh masks
        // must move kappa on by at least y.n.
        mask_input(in, rho_pp, (kappa + (uint32_t)r) & 0xFFFF);
        ok = shake_once(ctx, shake256, in, sizeof(in), out, len);
        if (ok)
            poly_unpack_z(&y.p[r], out, gamma1);
    }
    TESSARN_wipe(in, sizeof(in));
    TESSARN_wipe(out, sizeof(out));
    return ok;
}

// ---- Four lanes ----

// Fills up to four polynomials by rejection sampling from four SHAKE128
// (Shake256 false) or SHAKE256 states, one block per lane per round; parse
// takes what it can from a block and returns the new count. Lanes beyond
// `lanes` are finished from the start.
template <bool Shake256, typename Parse>
void rej_poly_x4(const uint8_t *const in[4], size_t in_len, Poly *const out[4], size_t lanes,
                 Parse parse)
{
    constexpr size_t rate = Shake256 ? SHAKE256_RATE : SHAKE128_RATE;
    KECCAK1600_X4_CTX ctx;
    uint8_t buf[4][rate];
    size_t done[4];
    // Unused lanes count as full, so their out polynomial is never written. Their input is still
    // absorbed, so all four in pointers must be valid.
    for (size_t k = 0; k < 4; k++)
        done[k] = k < lanes ? 0 : N;
    if (Shake256) {
        tsrn_shake256_x4_init(&ctx);
        tsrn_shake256_x4_absorb(&ctx, in[0], in[1], in[2], in[3], in_len);
    } else {
        tsrn_shake128_x4_init(&ctx);
        tsrn_shake128_x4_absorb(&ctx, in[0], in[1], in[2], in[3], in_len);
    }
    // Every round squeezes all four states, and blocks of lanes already full are ignored. Each
    // lane therefore reads its own stream just as a single state would.
    while (done[0] < N || done[1] < N || done[2] < N || done[3] < N) {
        if (Shake256)
            tsrn_shake256_x4_squeeze(buf[0], buf[1], buf[2], buf[3], rate, &ctx);
        else
            tsrn_shake128_x4_squeeze(buf[0], buf[1], buf[2], buf[3], rate, &ctx);
        for (size_t k = 0; k < 4; k++)
            if (done[k] < N)
                done[k] = parse(out[k], done[k], buf[k]);
    }
    tsrn_shake_x4_cleanse(&ctx);
    TESSARN_wipe(buf, sizeof(buf));
}

// The parser is chosen apart from the sampler, because the four-lane sampler can also be selected
// on AVX-512VL alone. Both parsers accept the same candidates in the same order.
void rej_ntt_poly_x4(const uint8_t *const in[4], size_t in_len, Poly *const out[4], size_t lanes)
{
    if (tsrn_cap_avx2())
        rej_poly_x4<false>(in, in_len, out, lanes, rej_ntt_block_avx2);
    else
        rej_poly_x4<false>(in, in_len, out, lanes, rej_ntt_block);
}

void rej_bounded_poly_x4(CoeffFn fn, const uint8_t *const in[4], size_t in_len, Poly *const out[4],
                         size_t lanes)
{
    rej_poly_x4<true>(in, in_len, out, lanes, [fn](Poly *p, size_t done, const uint8_t *block) {
        return rej_bounded_block(p, done, block, fn);
    });
}

// The unnamed digest arguments are there to match the portable signature. There is no failure
// path, so the result is always 1.
int expand_a_x4(EVP_MD_CTX *, const EVP_MD *, const uint8_t rho[32], Poly *a,
                const ML_DSA_PARAMS *params)
{
    uint8_t in[4][34];
    Poly spare;
    const size_t total = params->k * params->l;
    for (size_t base = 0; base < total; base += 4) {
        const size_t lanes = total - base < 4 ? total - base : 4;
        Poly *out[4];
        const uint8_t *inp[4];
        for (size_t k = 0; k < 4; k++) {
            // Spare lanes in the last batch repeat the batch's first position to have valid input.
            // With 30 entries the last batch starts at 28 and has two real lanes.
            const size_t pos = base + (k < lanes ? k : 0);
            memcpy(in[k], rho, 32);
            // With l = 5, position 7 is column 2 of row 1.
            in[k][32] = (uint8_t)(pos % params->l);
            in[k][33] = (uint8_t)(pos / params->l);
            out[k] = k < lanes ? &a[pos] : &spare;
            inp[k] = in[k];
        }
        rej_ntt_poly_x4(inp, 34, out, lanes);
    }
    return 1;
}

int expand_s_x4(EVP_MD_CTX *, const EVP_MD *, int eta, const uint8_t rho_prime[64], Vec s1, Vec s2)
{
    uint8_t in[4][66];
    Poly spare;
    const size_t total = s1.n + s2.n;
    for (size_t base = 0; base < total; base += 4) {
        const size_t lanes = total - base < 4 ? total - base : 4;
        Poly *out[4];
        const uint8_t *inp[4];
        for (size_t k = 0; k < 4; k++) {
            const size_t i = base + (k < lanes ? k : 0);
            memcpy(in[k], rho_prime, 64);
            in[k][64] = (uint8_t)i;
            in[k][65] = (uint8_t)(i >> 8);
            // The spare test must come first, because a padding lane's i repeats a real index and
            // would otherwise share that polynomial.
            out[k] = k >= lanes ? &spare : i < s1.n ? &s1.p[i] : &s2.p[i - s1.n];
            inp[k] = in[k];
        }
        rej_bounded_poly_x4(coeff_fn(eta), inp, 66, out, lanes);
    }
    TESSARN_wipe(in, sizeof(in));
    TESSARN_wipe(&spare, sizeof(spare));
    return 1;
}

int expand_mask_x4(Vec y, const uint8_t rho_pp[64], uint32_t kappa, uint32_t gamma1, EVP_MD_CTX *,
                   const EVP_MD *)
{
    uint8_t in[4][66], out[4][640];
    const size_t len = z_poly_bytes(gamma1);
    for (size_t base = 0; base < y.n; base += 4) {
        const size_t lanes = y.n - base < 4 ? y.n - base : 4;
        for (size_t k = 0; k < lanes; k++)
            mask_input(in[k], rho_pp, (kappa + (uint32_t)(base + k)) & 0xFFFF);
        // Padding lanes copy lane 0, and their output is never unpacked.
        for (size_t k = lanes; k < 4; k++)
            memcpy(in[k], in[0], sizeof(in[k]));
        // Masks need no rejection, so one fixed-length call per batch is enough.
        tsrn_shake256_x4(out[0], out[1], out[2], out[3], len, in[0], in[1], in[2], in[3], 66);
        for (size_t k = 0; k < lanes; k++)
            poly_unpack_z(&y.p[base + k], out[k], gamma1);
    }
    TESSARN_wipe(in, sizeof(in));
    TESSARN_wipe(out, sizeof(out));
    return 1;
}

} // namespace

const SamplerImpl sampler_portable = {"portable", expand_a_portable, expand_s_portable,
                                      expand_mask_portable};
// Yields the same polynomials as the portable table for the same seeds, so choosing between them
// affects speed only.
const SamplerImpl sampler_x4 = {"x4", expand_a_x4, expand_s_x4, expand_mask_x4};

const SamplerImpl &sampler_select()
{
    // The four-lane SHAKE runs its AVX-512VL or AVX2 kernel; without either
    // one state at a time is faster.
    if (keccak1600_avx512vl_capable() != 0 || tsrn_cap_avx2())
        return sampler_x4;
    return sampler_portable;
}

// Builds a polynomial with exactly tau coefficients of 1 or -1 and the rest zero, by a shuffle
// over the last tau positions. tau must not exceed 64, as there are only 64 sign bits.
int sample_in_ball(Poly *c, const uint8_t *c_tilde, size_t c_tilde_len, EVP_MD_CTX *ctx,
                   const EVP_MD *shake256, int tau)
{
    uint8_t buf[SHAKE256_RATE];
    if (EVP_DigestInit_ex(ctx, shake256, nullptr) != 1
        || EVP_DigestUpdate(ctx, c_tilde, c_tilde_len) != 1
        || EVP_DigestSqueeze(ctx, buf, sizeof(buf)) != 1)
        return 0;
    uint64_t signs = 0;
    // The first eight bytes of the stream are the sign bits, lowest byte first; positions are read
    // from byte 8 on.
    for (size_t i = 0; i < 8; i++)
        signs |= (uint64_t)buf[i] << (8 * i);
    size_t pos = 8;
    memset(c, 0, sizeof(*c));
    int ok = 1;
    for (size_t i = N - (size_t)tau; ok && i < N; i++) {
        size_t j;
        for (;;) {
            // Later blocks continue the stream and hold positions only, so reading restarts at 0,
            // not 8.
            if (pos == sizeof(buf)) {
                if (EVP_DigestSqueeze(ctx, buf, sizeof(buf)) != 1) {
                    ok = 0;
                    break;
                }
                pos = 0;
            }
            j = buf[pos++];
            // Bytes above i are discarded, not reduced, which keeps j uniform over 0 to i. With
            // tau = 39, i starts at 217 and a byte of 230 is skipped.
            if (j <= i)
                break;
        }
        if (!ok)
            break;
        // The old c[j] must move to slot i before the new sign overwrites it. Slot i is still zero
        // here, so each round adds exactly one nonzero coefficient, also when j equals i.
        c->c[i] = c->c[j];
        c->c[j] = (signs & 1) ? Q - 1 : 1;
        signs >>= 1;
    }
    TESSARN_wipe(buf, sizeof(buf));
    return ok;
}

} // namespace tsrn_ml_dsa
