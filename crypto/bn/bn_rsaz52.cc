// Dual exponentiation on 52-bit limbs for 1024-, 1536- and 2048-bit moduli
// (the two halves of a CRT private-key operation side by side): the
// almost-Montgomery multiplications and the constant-time table read, and
// the drivers around them.
//
// The arithmetic is written once over a four-lane vector type. The AVX-512
// IFMA build uses 256-bit registers with the 52-bit multiply-add
// instructions; a scalar build of the same body (same lanes, same order of
// operations) serves as a reference where the instructions are missing.
#include <immintrin.h>
#include <stdint.h>
#include <string.h>

#include "bn_local.h"
#include "internal/cpucap.h"
#include <tessarn/crypto.h>

// Computes two independent modular exponentiations of equal size in step, keeping the operands of
// the second right behind those of the first in every buffer. The outer driver picks a set of
// kernels, splits 64-bit words into 52-bit limbs, adapts the Montgomery constant to the new radix
// and calls the inner driver, which builds a table of 32 powers and scans both exponents five bits
// at a time. Values inside stay below twice the modulus; the outer driver packs the results back
// and subtracts the modulus once at the end. A zero return means that nothing was computed.
#define TSRN_IFMA __attribute__((target("avx512f,avx512dq,avx512ifma,avx512vl,bmi2")))

/* The shared bodies below pass vectors by value only between functions
 * that are all inlined into the IFMA routines, so no call crosses the
 * vector ABI. */
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Stored limbs and the reduction digit are cut to this width. Accumulator lanes may grow past it
// until the final carry pass: a round adds less than 2^54 to a lane, so even 40 rounds stay below
// 2^60.
constexpr uint64_t kMask52 = ((uint64_t)1 << 52) - 1;
typedef unsigned __int128 u128;

/* ---- lane operations ---- */

struct ScalarLanes {
    // Plain array of four limbs, lane 0 the least significant, matching the memory order that load
    // and store use.
    struct V {
        uint64_t l[4];
    };
    static V zero() { return V{{0, 0, 0, 0}}; }
    static V load(const BN_ULONG *p) { return V{{p[0], p[1], p[2], p[3]}}; }
    static void store(BN_ULONG *p, V v) { memcpy(p, v.l, sizeof(v.l)); }
    static V bcast(uint64_t x) { return V{{x, x, x, x}}; }
    /* acc + low / high 52 bits of the 104-bit product of the low 52 bits */
    static V madd_lo(V acc, V a, V b)
    {
        // Both factors are masked first because the 52-bit multiply-add instructions ignore the
        // upper 12 bits of a lane. The sum is not masked, so carries collect in those bits.
        for (int i = 0; i < 4; i++)
            acc.l[i] += (uint64_t)((u128)(a.l[i] & kMask52) * (b.l[i] & kMask52)) & kMask52;
        return acc;
    }
    static V madd_hi(V acc, V a, V b)
    {
        for (int i = 0; i < 4; i++)
            acc.l[i] += (uint64_t)(((u128)(a.l[i] & kMask52) * (b.l[i] & kMask52)) >> 52);
        return acc;
    }
    static uint64_t lane0(V v) { return v.l[0]; }
    // Moves a number down one limb across a vector boundary: lanes 1 to 3 of cur, then lane 0 of
    // next as the new top lane.
    static V shift_down(V cur, V next) { return V{{cur.l[1], cur.l[2], cur.l[3], next.l[0]}}; }
    static V add_lane0(V v, uint64_t x)
    {
        v.l[0] += x;
        return v;
    }
};

// Offers the same names as ScalarLanes, so the shared body compiles against either one. An
// operation added to one struct has to be added to the other with the same lane results.
struct IfmaLanes {
    typedef __m256i V;
    TSRN_IFMA static V zero() { return _mm256_setzero_si256(); }
    // Unaligned loads and stores are needed: operands can start at any word, such as the second
    // half of a pair.
    TSRN_IFMA static V load(const BN_ULONG *p) { return _mm256_loadu_si256((const __m256i *)p); }
    TSRN_IFMA static void store(BN_ULONG *p, V v) { _mm256_storeu_si256((__m256i *)p, v); }
    TSRN_IFMA static V bcast(uint64_t x) { return _mm256_set1_epi64x((long long)x); }
    TSRN_IFMA static V madd_lo(V acc, V a, V b) { return _mm256_madd52lo_epu64(acc, a, b); }
    TSRN_IFMA static V madd_hi(V acc, V a, V b) { return _mm256_madd52hi_epu64(acc, a, b); }
    TSRN_IFMA static uint64_t lane0(V v)
    {
        return (uint64_t)_mm_cvtsi128_si64(_mm256_castsi256_si128(v));
    }
    // Treats next:cur as eight lanes and shifts right by one, which brings lane 0 of next into the
    // top lane of the result.
    TSRN_IFMA static V shift_down(V cur, V next) { return _mm256_alignr_epi64(next, cur, 1); }
    TSRN_IFMA static V add_lane0(V v, uint64_t x)
    {
        return _mm256_add_epi64(v, _mm256_set_epi64x(0, 0, 0, (long long)x));
    }
};

/* res = a * b * 2^(-52 N) mod m, almost reduced (below 2m for inputs below
 * 2m); NP stored limbs, a multiple of four. res may alias a or b. */
/* The steps of one multiplication, for each lane type: the vector lanes
 * need the whole function compiled for their instructions. */
#define TSRN_AMM_BODY \
{ \
    constexpr int V = NP / 4; \
    typename L::V A[V], M[V], acc[V]; \
    for (int j = 0; j < V; j++) { \
        A[j] = L::load(a + 4 * j); \
        M[j] = L::load(m + 4 * j); \
        acc[j] = L::zero(); \
    } \
    for (int i = 0; i < N; i++) { \
        const typename L::V bi = L::bcast(b[i]); \
        for (int j = 0; j < V; j++) \
            acc[j] = L::madd_lo(acc[j], A[j], bi); \
        const uint64_t y = (k0 * L::lane0(acc[0])) & kMask52; \
        const typename L::V yv = L::bcast(y); \
        for (int j = 0; j < V; j++) \
            acc[j] = L::madd_lo(acc[j], M[j], yv); \
        /* lane 0 now ends in 52 zero bits; its upper bits carry one limb up */ \
        const uint64_t carry = L::lane0(acc[0]) >> 52; \
        for (int j = 0; j < V - 1; j++) \
            acc[j] = L::shift_down(acc[j], acc[j + 1]); \
        acc[V - 1] = L::shift_down(acc[V - 1], L::zero()); \
        acc[0] = L::add_lane0(acc[0], carry); \
        /* high halves land one limb above their low halves */ \
        for (int j = 0; j < V; j++) { \
            acc[j] = L::madd_hi(acc[j], A[j], bi); \
            acc[j] = L::madd_hi(acc[j], M[j], yv); \
        } \
    } \
    /* every lane to 52 bits, carries rippled up without a branch; the carry \
     * out of the top lane is zero by the value bound */ \
    BN_ULONG out[NP]; \
    for (int j = 0; j < V; j++) \
        L::store(out + 4 * j, acc[j]); \
    uint64_t carry = 0; \
    for (int j = 0; j < NP; j++) { \
        const uint64_t v = out[j] + carry; \
        res[j] = v & kMask52; \
        carry = v >> 52; \
    } \
}

template <class L, int N, int NP>
inline __attribute__((always_inline)) void amm_body(BN_ULONG *res, const BN_ULONG *a,
                                                    const BN_ULONG *b, const BN_ULONG *m,
                                                    BN_ULONG k0)
TSRN_AMM_BODY

template <class L, int N, int NP>
TSRN_IFMA inline __attribute__((always_inline)) void amm_body_ifma(BN_ULONG *res, const BN_ULONG *a,
                                                    const BN_ULONG *b, const BN_ULONG *m,
                                                    BN_ULONG k0)
TSRN_AMM_BODY
#undef TSRN_AMM_BODY

template <int NP>
inline __attribute__((always_inline)) void extract_body(BN_ULONG *out, const BN_ULONG *table,
                                                        uint64_t idx1, uint64_t idx2)
{
    // One accumulator for each half of the pair, since the two exponents usually select different
    // entries.
    BN_ULONG lo[NP] = {0}, hi[NP] = {0};
    for (uint64_t e = 0; e < 32; e++) {
        // An entry is 2 * NP words: the power for the first modulus, then the same power for the
        // second.
        const BN_ULONG *entry = table + 2 * NP * e;
        const uint64_t d1 = e ^ idx1, d2 = e ^ idx2;
        // Each mask is all ones when e equals its index and zero otherwise. For e = 3 and idx1 =
        // 3, d1 is 0, the shift gives 0 and 0 - 1 wraps to all ones. All 32 entries are read for
        // any index, so the access pattern does not depend on the exponent.
        const BN_ULONG m1 = ((d1 | (0 - d1)) >> 63) - 1, m2 = ((d2 | (0 - d2)) >> 63) - 1;
        for (int j = 0; j < NP; j++) {
            lo[j] |= entry[j] & m1;
            hi[j] |= entry[NP + j] & m2;
        }
    }
    memcpy(out, lo, sizeof(lo));
    memcpy(out + NP, hi, sizeof(hi));
}

/* ---- the AVX-512 IFMA routines ---- */

#define TSRN_RSAZ52_IFMA(N, NP)                                                                 \
    TSRN_IFMA void amm##N##_x1_ifma(BN_ULONG *res, const BN_ULONG *a, const BN_ULONG *b,         \
                                    const BN_ULONG *m, BN_ULONG k0)                              \
    {                                                                                          \
        amm_body_ifma<IfmaLanes, N, NP>(res, a, b, m, k0);                                           \
    }                                                                                          \
    TSRN_IFMA void amm##N##_x2_ifma(BN_ULONG *res, const BN_ULONG *a, const BN_ULONG *b,         \
                                    const BN_ULONG *m, const BN_ULONG k0[2])                     \
    {                                                                                          \
        amm_body_ifma<IfmaLanes, N, NP>(res, a, b, m, k0[0]);                                        \
        amm_body_ifma<IfmaLanes, N, NP>(res + NP, a + NP, b + NP, m + NP, k0[1]);                    \
    }                                                                                          \
    TSRN_IFMA void extract##N##_x2_ifma(BN_ULONG *out, const BN_ULONG *table, uint64_t idx1,   \
                                        uint64_t idx2)                                         \
    {                                                                                          \
        extract_body<NP>(out, table, idx1, idx2);                                               \
    }                                                                                          \
    void amm##N##_x1_ref(BN_ULONG *res, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *m, \
                         BN_ULONG k0)                                                          \
    {                                                                                          \
        amm_body<ScalarLanes, N, NP>(res, a, b, m, k0);                                         \
    }                                                                                          \
    void amm##N##_x2_ref(BN_ULONG *res, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *m, \
                         const BN_ULONG k0[2])                                                 \
    {                                                                                          \
        amm_body<ScalarLanes, N, NP>(res, a, b, m, k0[0]);                                      \
        amm_body<ScalarLanes, N, NP>(res + NP, a + NP, b + NP, m + NP, k0[1]);                  \
    }                                                                                          \
    void extract##N##_x2_ref(BN_ULONG *out, const BN_ULONG *table, uint64_t idx1, uint64_t idx2) \
    {                                                                                          \
        extract_body<NP>(out, table, idx1, idx2);                                               \
    }

// The first argument is the number of limbs worked through, the second the number stored. 30 limbs
// do not fill whole four-lane vectors, so that size is stored as 32. The radixes are 2^1040,
// 2^1560 and 2^2080, which leave at least 16 spare bits above the modulus for values that are not
// fully reduced.
TSRN_RSAZ52_IFMA(20, 20)
TSRN_RSAZ52_IFMA(30, 32)
TSRN_RSAZ52_IFMA(40, 40)

}  // namespace

extern "C" {

/* order: AVX-IFMA 1024, AVX-512 IFMA 1024, ... 1536, ... 2048; the VEX
 * (AVX-IFMA) members are not built: g++ 12 has no intrinsics for them */
const rsaz52_amm_x1_fn rsaz52_amm_x1_table[6] = {nullptr, amm20_x1_ifma, nullptr,
                                                 amm30_x1_ifma, nullptr, amm40_x1_ifma};
// Same index as the other two tables: twice the size number, plus one for the AVX-512 build. The
// even slots stay null.
const rsaz52_amm_x2_fn rsaz52_amm_x2_table[6] = {nullptr, amm20_x2_ifma, nullptr,
                                                 amm30_x2_ifma, nullptr, amm40_x2_ifma};
const rsaz52_extract_fn rsaz52_extract_table[6] = {nullptr, extract20_x2_ifma, nullptr,
                                                   extract30_x2_ifma, nullptr, extract40_x2_ifma};

// Gives nonzero when all four feature bits are present. Bit 31 is among them, so the int comes out
// negative: test it against zero, not for being positive.
int rsaz52_ifma_eligible(void)
{
    /* AVX-512 F, DQ, IFMA and VL */
    const unsigned int want = (1u << 16) | (1u << 17) | (1u << 21) | (1u << 31);
    const unsigned int w = tsrn_cpucap()[2] & want;
    return w == want ? (int)w : 0;
}

int rsaz52_avxifma_eligible(void)
{
    /* the AVX-IFMA kernels are not built, so this path is never offered */
    return 0;
}

// Fills k for one modulus size and returns 1, or returns 0 when there is nothing to run. A nonzero
// reference selects the scalar kernels without looking at the processor. An unsupported size
// leaves k untouched.
int rsaz52_kernels_for(int bits, int reference, Rsaz52Kernels *k)
{
    static const Rsaz52Kernels kRef[3] = {{amm20_x1_ref, amm20_x2_ref, extract20_x2_ref},
                                          {amm30_x1_ref, amm30_x2_ref, extract30_x2_ref},
                                          {amm40_x1_ref, amm40_x2_ref, extract40_x2_ref}};
    if (bits != 1024 && bits != 1536 && bits != 2048)
        return 0;
    // Maps 1024, 1536 and 2048 to 0, 1 and 2.
    const int size = bits / 512 - 2;
    if (reference) {
        *k = kRef[size];
        return 1;
    }
    // For 1536 bits with IFMA this is 2 * 1 + 1 = 3, the amm30 entry; without IFMA it is 2, a null
    // slot.
    const int idx = 2 * size + (rsaz52_ifma_eligible() ? 1 : 0);
    k->amm_x1 = rsaz52_amm_x1_table[idx];
    k->amm_x2 = rsaz52_amm_x2_table[idx];
    k->extract = rsaz52_extract_table[idx];
    // The three tables have their nulls in the same slots, so testing one pointer covers all. When
    // this returns 0, k holds null pointers and must not be used.
    return k->amm_x1 != nullptr;
}

namespace {

struct Sizes {
    // limbs is the count that sets the Montgomery radix, words the stored length including
    // padding, exp_words the exponent length in 64-bit words.
    int limbs, words, exp_words;
};

bool sizes_for(int bits, Sizes *s)
{
    switch (bits) {
    case 1024: *s = {20, 20, 16}; return true;
    case 1536: *s = {30, 32, 24}; return true;
    case 2048: *s = {40, 40, 32}; return true;
    default: return false;
    }
}

/* the 5 bits of an exponent (followed by a zero word) starting at bit i */
inline uint64_t window5(const BN_ULONG *e, int i)
{
    const int w = i / 64, off = i % 64;
    uint64_t v = e[w] >> off;
    // A window starting at bit 60 takes four bits from word 0 and one from word 1. The test also
    // avoids a shift by 64 when off is 0. In the last word this reads e[w + 1], hence the zero
    // word required after the exponent.
    if (off > 59)
        v |= e[w + 1] << (64 - off);
    return v & 31;
}

}  // namespace

int bn_rsaz_mod_exp_dual_limbs52_with(BN_ULONG *res, const BN_ULONG *base,
                                      const BN_ULONG *exp[2], const BN_ULONG *m,
                                      const BN_ULONG *rr, const BN_ULONG k0[2], int bits,
                                      const Rsaz52Kernels *k)
{
    Sizes sz;
    if (!sizes_for(bits, &sz))
        return 0;
    const int s = sz.words, e = sz.exp_words;
    // In 64-bit words this is 68s + 2e + 10: two pairs of 2s, a table of 64s, two exponents of e +
    // 1, and eight spare.
    const size_t bytes = (size_t)(34 * s + e + 5) * 16;
    void *freeptr = nullptr;
    BN_ULONG *store =
        (BN_ULONG *)CRYPTO_malloc_aligned(bytes, 64, &freeptr, __FILE__, __LINE__);
    if (store == nullptr)
        return 0;
    // The zeros matter: they complete the number 1 set up in x and supply the word after each
    // exponent copy that window5 may read.
    memset(store, 0, bytes);
    BN_ULONG *y = store, *x = y + 2 * s, *table = x + 2 * s;
    BN_ULONG *e1 = table + 64 * (size_t)s, *e2 = e1 + e + 1;

    // A plain 1 in both halves; multiplied by rr it becomes the Montgomery form of 1, which is
    // entry 0. Entry 1 is the base converted the same way.
    x[0] = x[s] = 1;
    k->amm_x2(table, x, rr, m, k0);
    k->amm_x2(table + 2 * s, base, rr, m, k0);
    // Entry 2i is the square of entry i, and entry 2i + 1 is that times entry 1. Since i is below
    // 2i, the source is ready in time; i = 15 fills the last two, 30 and 31.
    for (int i = 1; i < 16; i++) {
        k->amm_x2(table + 2 * s * (2 * i), table + 2 * s * i, table + 2 * s * i, m, k0);
        k->amm_x2(table + 2 * s * (2 * i + 1), table + 2 * s * (2 * i), table + 2 * s, m, k0);
    }
    memcpy(e1, exp[0], (size_t)e * sizeof(BN_ULONG));
    memcpy(e2, exp[1], (size_t)e * sizeof(BN_ULONG));

    // The top window takes the leftover bits so that the rest divide evenly by five. For 1024 bits
    // rem is 4, i starts at 1020 and the mask is 15; 204 full windows follow.
    const int rem = bits % 5;
    int i = bits - rem;
    k->extract(y, table, window5(e1, i) & ((1u << rem) - 1), window5(e2, i) & ((1u << rem) - 1));
    // Five squarings and one multiplication run for every window, even a zero one, which
    // multiplies by entry 0. The sequence of operations therefore depends on bits alone.
    for (i -= 5; i >= 0; i -= 5) {
        k->extract(x, table, window5(e1, i), window5(e2, i));
        for (int j = 0; j < 5; j++)
            k->amm_x2(y, y, y, m, k0);
        k->amm_x2(y, y, x, m, k0);
    }
    // x still holds the last table entry and has to be cleared before it becomes 1 again.
    // Multiplying by 1 takes y out of Montgomery form and, for y below 2m, leaves at most m.
    memset(x, 0, 2 * (size_t)s * sizeof(BN_ULONG));
    x[0] = x[s] = 1;
    // res is first written here, after the last use of rr, so a caller may pass the same buffer
    // for both.
    k->amm_x2(res, y, x, m, k0);

    // The buffer holds the exponents and the powers, so it is cleared before release. The pointer
    // to free is freeptr, as store may have been moved up for alignment.
    TESSARN_wipe(store, bytes);
    CRYPTO_free(freeptr, __FILE__, __LINE__);
    return 1;
}

int bn_rsaz_mod_exp_dual_limbs52(BN_ULONG *res, const BN_ULONG *base, const BN_ULONG *exp[2],
                                 const BN_ULONG *m, const BN_ULONG *rr, const BN_ULONG k0[2],
                                 int bits)
{
    Rsaz52Kernels k;
    if (!rsaz52_kernels_for(bits, 0, &k))
        return 0;
    return bn_rsaz_mod_exp_dual_limbs52_with(res, base, exp, m, rr, k0, bits, &k);
}

int bn_rsaz_mod_exp_dual_with(BN_ULONG *result1, const BN_ULONG *base1, const BN_ULONG *exponent1,
                              const BN_ULONG *modulus1, const BN_ULONG *r_squared1,
                              BN_ULONG n_prime1, BN_ULONG *result2, const BN_ULONG *base2,
                              const BN_ULONG *exponent2, const BN_ULONG *modulus2,
                              const BN_ULONG *r_squared2, BN_ULONG n_prime2, int bits,
                              const Rsaz52Kernels *k)
{
    Sizes sz;
    if (!sizes_for(bits, &sz))
        return 0;
    const int l = sz.limbs, s = sz.words, words = bits / 64;
    // Seven arrays of s words, the pairs base, mod and rr and the single coeff, plus 64 bytes.
    const size_t bytes = 56 * (size_t)s + 64;
    void *freeptr = nullptr;
    BN_ULONG *store =
        (BN_ULONG *)CRYPTO_malloc_aligned(bytes, 64, &freeptr, __FILE__, __LINE__);
    if (store == nullptr)
        return 0;
    BN_ULONG *base = store, *mod = base + 2 * s, *rr = mod + 2 * s, *coeff = rr + 2 * s;
    bn_to_limbs52(base, s, (const unsigned char *)base1, bits);
    bn_to_limbs52(base + s, s, (const unsigned char *)base2, bits);
    bn_to_limbs52(mod, s, (const unsigned char *)modulus1, bits);
    bn_to_limbs52(mod + s, s, (const unsigned char *)modulus2, bits);
    bn_to_limbs52(rr, s, (const unsigned char *)r_squared1, bits);
    bn_to_limbs52(rr + s, s, (const unsigned char *)r_squared2, bits);

    /* 2^kk in limbs, kk = 4 (52 l - bits): R^2 of 2^(64 w) into R'^2 of 2^(52 l) */
    memset(coeff, 0, (size_t)s * sizeof(BN_ULONG));
    // For 1024 bits kk is 4 * (1040 - 1024) = 64, so the bit set is bit 12 of limb 1. For 2048
    // bits kk is 128, which is bit 24 of limb 2.
    const int kk = 4 * (52 * l - bits);
    coeff[kk / 52] = (BN_ULONG)1 << (kk % 52);
    // The 64-bit constants serve unchanged: the kernels keep the low 52 bits of the product with
    // k0, and an inverse modulo 2^64 is also one modulo 2^52.
    const BN_ULONG k0[2] = {n_prime1, n_prime2};
    // Traced for 1024 bits: rr starts as 2^2048, squaring gives 2^(4096 - 1040) = 2^3056, and
    // multiplying by 2^64 gives 2^(3120 - 1040) = 2^2080, the square of the new radix 2^1040.
    for (int h = 0; h < 2; h++) {
        k->amm_x1(rr + h * s, rr + h * s, rr + h * s, mod + h * s, k0[h]);
        k->amm_x1(rr + h * s, rr + h * s, coeff, mod + h * s, k0[h]);
    }
    const BN_ULONG *exps[2] = {exponent1, exponent2};
    // rr goes in as the constant and comes back as the pair of results.
    int ret = bn_rsaz_mod_exp_dual_limbs52_with(rr, base, exps, mod, rr, k0, bits, k);
    if (ret) {
        bn_from_limbs52(result1, bits, rr);
        bn_from_limbs52(result2, bits, rr + s);
        // The start of store, which held the converted bases, is free by now and serves as scratch
        // space. The inner driver leaves at most the modulus, so one subtraction completes the
        // reduction.
        bn_reduce_once_consttime(result1, 0, modulus1, store, words);
        bn_reduce_once_consttime(result2, 0, modulus2, store, words);
    }
    // Runs on failure as well; in that case neither result has been written.
    TESSARN_wipe(store, bytes);
    CRYPTO_free(freeptr, __FILE__, __LINE__);
    return ret;
}

int bn_rsaz_mod_exp_dual(BN_ULONG *result1, const BN_ULONG *base1, const BN_ULONG *exponent1,
                         const BN_ULONG *modulus1, const BN_ULONG *r_squared1, BN_ULONG n_prime1,
                         BN_ULONG *result2, const BN_ULONG *base2, const BN_ULONG *exponent2,
                         const BN_ULONG *modulus2, const BN_ULONG *r_squared2, BN_ULONG n_prime2,
                         int bits)
{
    // Without kernels for this size and processor the call returns 0 before touching the results,
    // and the caller has to compute the powers another way.
    Rsaz52Kernels k;
    if (!rsaz52_kernels_for(bits, 0, &k))
        return 0;
    return bn_rsaz_mod_exp_dual_with(result1, base1, exponent1, modulus1, r_squared1, n_prime1,
                                     result2, base2, exponent2, modulus2, r_squared2, n_prime2,
                                     bits, &k);
}

}  // extern "C"
