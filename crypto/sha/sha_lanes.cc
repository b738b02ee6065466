// Multi-lane SHA-1 and SHA-256 compression: several independent chaining
// values, each advanced by its own number of whole blocks, side by side in
// vector registers (four or eight lanes) or two at a time with the SHA
// extensions.
#include <immintrin.h>
#include <stdint.h>
#include <string.h>

#include "crypto/md32_common.h"
#include "crypto/sha.h"
#include "internal/cpucap.h"

namespace {

// Advances many independent SHA-1 or SHA-256 states at once, each by the block count in its own
// descriptor. The two entries at the end choose a body by processor capability: SHA extensions
// first, then 256-bit vectors for two or more groups of four lanes, then 128-bit vectors, then the
// scalar block function. The vector bodies come from one include, built three times against the LV
// macros set up before it. The chaining state is stored as one array per word, indexed by lane,
// and lanes that run out of blocks must leave their state unchanged while their neighbours go on.
struct LanesK {
    uint32_t v[64 * 8];
};

// Spreads the 64 constants over 512 words at compile time: constant i fills words 8 * i to 8 * i +
// 7, so one vector load from there has it in each lane. Constant 1, 0x71374491, sits in words 8 to
// 15. A four-lane load at the same offset gets half a row, so both widths can share the table.
constexpr LanesK make_lanes_k()
{
    constexpr uint32_t k[64] = {
        0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u,
        0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu,
        0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu,
        0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
        0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
        0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
        0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,
        0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
        0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u,
        0xc67178f2u};
    // The braces matter: before C++20 a constexpr function may not define an uninitialised local.
    LanesK t{};
    for (int i = 0; i < 64; i++)
        for (int l = 0; l < 8; l++)
            t.v[8 * i + l] = k[i];
    return t;
}

// The SHA-256 round constants, each stored once per lane.
alignas(64) constexpr LanesK kLanesK = make_lanes_k();

} // namespace

static const uint32_t *const tsrn_sha256_lanes_k = kLanesK.v;
// Input of idle and finished lanes: any 64 readable bytes.
static const unsigned char *const tsrn_lanes_idle_block =
    reinterpret_cast<const unsigned char *>(kLanesK.v);

// Loads the 16-byte chunk ch of four blocks and transposes it, so that W[4 * ch + j] holds word j
// of the chunk for lanes 0 to 3. The 32-bit unpacks interleave lanes 0 with 1 and 2 with 3, and
// the 64-bit unpacks join those halves. With ch = 2 the reads start at byte 32 and fill W[8] to
// W[11]. The inputs need no alignment; the shuffle pattern in sha1_block_table does.
#define LV_GATHER4(W, cur, ch, LOADBSWAP)                                                          \
    do {                                                                                           \
        __m128i r0_ = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur[0] + 16 * (ch)));      \
        __m128i r1_ = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur[1] + 16 * (ch)));      \
        __m128i r2_ = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur[2] + 16 * (ch)));      \
        __m128i r3_ = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur[3] + 16 * (ch)));      \
        __m128i t0_ = _mm_unpacklo_epi32(r0_, r1_), t1_ = _mm_unpackhi_epi32(r0_, r1_);            \
        __m128i t2_ = _mm_unpacklo_epi32(r2_, r3_), t3_ = _mm_unpackhi_epi32(r2_, r3_);            \
        const __m128i bs_ =                                                                        \
            _mm_load_si128(reinterpret_cast<const __m128i *>(sha1_block_table + 32));              \
        W[4 * (ch) + 0] = _mm_shuffle_epi8(_mm_unpacklo_epi64(t0_, t2_), bs_);                     \
        W[4 * (ch) + 1] = _mm_shuffle_epi8(_mm_unpackhi_epi64(t0_, t2_), bs_);                     \
        W[4 * (ch) + 2] = _mm_shuffle_epi8(_mm_unpacklo_epi64(t1_, t3_), bs_);                     \
        W[4 * (ch) + 3] = _mm_shuffle_epi8(_mm_unpackhi_epi64(t1_, t3_), bs_);                     \
    } while (0)

// Vector operations for the included bodies, here with four 32-bit lanes. They stay defined across
// the next two includes, which differ only in target attribute and function names, and must be
// undefined before the eight-lane set reuses the names.
#define LV __m128i
#define LV_LANES 4
#define LV_ADD(a, b) _mm_add_epi32(a, b)
#define LV_XOR(a, b) _mm_xor_si128(a, b)
#define LV_AND(a, b) _mm_and_si128(a, b)
#define LV_OR(a, b) _mm_or_si128(a, b)
// Computes ~a & b. The first operand is the inverted one, so the arguments can't be swapped.
#define LV_ANDNOT(a, b) _mm_andnot_si128(a, b)
#define LV_SLL(a, n) _mm_slli_epi32(a, n)
#define LV_SRL(a, n) _mm_srli_epi32(a, n)
#define LV_LOADU(p) _mm_loadu_si128(reinterpret_cast<const __m128i *>(p))
#define LV_STOREU(p, v) _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v)
#define LV_LOADA(p) _mm_load_si128(reinterpret_cast<const __m128i *>(p))
// Signed compare: an element above zero becomes all ones, zero or a negative one becomes all
// zeros, ready for use as an AND mask.
#define LV_CMPGT0(v) _mm_cmpgt_epi32(v, _mm_setzero_si128())
#define LV_GATHER(W, cur, ch) LV_GATHER4(W, cur, ch, 0)
#define LV_GROUPS(n) (n)

// The entries' own four-lane body (SSSE3 byte shuffles).
#define TSRN_SHA_TARGET __attribute__((target("ssse3")))
// Gives each inclusion its own helper names; without the suffix the second include would define
// the same functions again.
#define LV_NS(x) x##_ssse3
#define SHA1_LANES_NAME sha1_lanes_compress_ssse3
#define SHA256_LANES_NAME sha256_lanes_compress_ssse3
extern "C" void sha1_lanes_compress_ssse3(SHA1_LANES_CTX *, const HASH_LANE_DESC *, int);
extern "C" void sha256_lanes_compress_ssse3(SHA256_LANES_CTX *, const HASH_LANE_DESC *, int);
#include "sha_lanes_vec.inc"
#undef SHA256_LANES_NAME
#undef SHA1_LANES_NAME
#undef LV_NS
#undef TSRN_SHA_TARGET

// Same 128-bit operations as before, but under this target they are encoded in the three-operand
// AVX form, which spares register copies.
#define TSRN_SHA_TARGET __attribute__((target("avx")))
#define LV_NS(x) x##_avx
#define SHA1_LANES_NAME sha1_lanes_compress_avx
#define SHA256_LANES_NAME sha256_lanes_compress_avx
#include "sha_lanes_vec.inc"
#undef SHA256_LANES_NAME
#undef SHA1_LANES_NAME
#undef LV_NS
#undef TSRN_SHA_TARGET

#undef LV
#undef LV_LANES
#undef LV_ADD
#undef LV_XOR
#undef LV_AND
#undef LV_OR
#undef LV_ANDNOT
#undef LV_SLL
#undef LV_SRL
#undef LV_LOADU
#undef LV_STOREU
#undef LV_LOADA
#undef LV_CMPGT0
#undef LV_GATHER
#undef LV_GROUPS

// ---- Eight lanes in 256-bit vectors ----
#define LV __m256i
#define LV_LANES 8
#define LV_ADD(a, b) _mm256_add_epi32(a, b)
#define LV_XOR(a, b) _mm256_xor_si256(a, b)
#define LV_AND(a, b) _mm256_and_si256(a, b)
#define LV_OR(a, b) _mm256_or_si256(a, b)
#define LV_ANDNOT(a, b) _mm256_andnot_si256(a, b)
#define LV_SLL(a, n) _mm256_slli_epi32(a, n)
#define LV_SRL(a, n) _mm256_srli_epi32(a, n)
#define LV_LOADU(p) _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))
#define LV_STOREU(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v)
#define LV_LOADA(p) _mm256_load_si256(reinterpret_cast<const __m256i *>(p))
#define LV_CMPGT0(v) _mm256_cmpgt_epi32(v, _mm256_setzero_si256())
// One vector already spans two groups of four lanes, so n is evaluated and dropped and the result
// is 1. The entries take this body only when n is at least 2.
#define LV_GROUPS(n) ((void)(n), 1)
// Places lane l in the low 128 bits and lane l + 4 in the high 128 bits. AVX2 unpacks and byte
// shuffles stay within each half, so this placement lets the four-lane transpose run twice side by
// side and still deliver lanes 0 to 7 in order.
#define LV_PAIR(cur, l, ch)                                                                        \
    _mm256_inserti128_si256(                                                                       \
        _mm256_castsi128_si256(                                                                    \
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur[l] + 16 * (ch)))),               \
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur[(l) + 4] + 16 * (ch))), 1)
// Eight-lane form of the transpose. The byte shuffle works per half, so the pattern is loaded as
// 32 bytes, words 32 to 39 of sha1_block_table, and that address has to be 32-byte aligned.
#define LV_GATHER(W, cur, ch)                                                                      \
    do {                                                                                           \
        __m256i r0_ = LV_PAIR(cur, 0, ch), r1_ = LV_PAIR(cur, 1, ch);                              \
        __m256i r2_ = LV_PAIR(cur, 2, ch), r3_ = LV_PAIR(cur, 3, ch);                              \
        __m256i t0_ = _mm256_unpacklo_epi32(r0_, r1_), t1_ = _mm256_unpackhi_epi32(r0_, r1_);      \
        __m256i t2_ = _mm256_unpacklo_epi32(r2_, r3_), t3_ = _mm256_unpackhi_epi32(r2_, r3_);      \
        const __m256i bs_ =                                                                        \
            _mm256_load_si256(reinterpret_cast<const __m256i *>(sha1_block_table + 32));           \
        W[4 * (ch) + 0] = _mm256_shuffle_epi8(_mm256_unpacklo_epi64(t0_, t2_), bs_);               \
        W[4 * (ch) + 1] = _mm256_shuffle_epi8(_mm256_unpackhi_epi64(t0_, t2_), bs_);               \
        W[4 * (ch) + 2] = _mm256_shuffle_epi8(_mm256_unpacklo_epi64(t1_, t3_), bs_);               \
        W[4 * (ch) + 3] = _mm256_shuffle_epi8(_mm256_unpackhi_epi64(t1_, t3_), bs_);               \
    } while (0)

#define TSRN_SHA_TARGET __attribute__((target("avx2")))
#define LV_NS(x) x##_avx2
#define SHA1_LANES_NAME sha1_lanes_compress_avx2
#define SHA256_LANES_NAME sha256_lanes_compress_avx2
#include "sha_lanes_vec.inc"
#undef SHA256_LANES_NAME
#undef SHA1_LANES_NAME
#undef LV_NS
#undef TSRN_SHA_TARGET

// ---- Lane pairs with the SHA extensions ----
#define TSRN_SHA_TARGET __attribute__((target("sha,ssse3")))

namespace {

// Counts and cursors of one pair; returns the larger count.
TSRN_SHA_TARGET int32_t prepare_pair(const HASH_LANE_DESC *d, const unsigned char **cur, int32_t *cnt,
                     const unsigned char *scratch)
{
    // Starting from zero makes a negative count act like an idle lane: it can't lower the result
    // below 0.
    int32_t maxc = 0;
    for (int l = 0; l < 2; l++) {
        cnt[l] = d[l].blocks;
        // An idle lane reads the scratch block, so its descriptor's input pointer is not used.
        cur[l] = cnt[l] > 0 ? d[l].input : scratch;
        if (cnt[l] > maxc)
            maxc = cnt[l];
    }
    return maxc;
}

// Redirects finished cursors, returns the lane masks and counts down.
TSRN_SHA_TARGET void step_pair(const unsigned char **cur, int32_t *cnt, const unsigned char *scratch,
               __m128i *mask)
{
    for (int l = 0; l < 2; l++) {
        // cnt still includes the block just compressed. With 2 the cursor moves to the last block;
        // with 1 or 0 it goes to scratch, so the next loads never run past the lane's input.
        cur[l] = cnt[l] > 1 ? cur[l] + 64 : scratch;
        // Looks one block beyond the new cursor only if that block exists: with cnt = 3, two
        // blocks remain and the second of them is fetched. Otherwise the hint names the cursor's
        // own block.
        _mm_prefetch(reinterpret_cast<const char *>(cur[l] + (cnt[l] > 2 ? 64 : 0)),
                     _MM_HINT_T0);
        // Has to be taken before the decrement: it says whether the block just compressed belonged
        // to the lane. A lane with cnt = 1 still gets all ones here and zeros on the next call.
        mask[l] = _mm_set1_epi32(cnt[l] > 0 ? -1 : 0);
        if (cnt[l] > 0)
            cnt[l]--;
    }
}

} // namespace

extern "C" TSRN_SHA_TARGET void sha1_lanes_compress_sha_pairs(SHA1_LANES_CTX *ctx, const HASH_LANE_DESC *desc,
                                              int n)
{
    // The contents don't matter, because results computed from this block are masked away, but all
    // 64 bytes must be readable.
    alignas(64) static const unsigned char scratch[64] = {0};
    const __m128i rev = _mm_load_si128(reinterpret_cast<const __m128i *>(sha1_block_table + 40));

    // A group of four lanes makes two pairs, so n groups take up to 2 * n passes. Pair p covers
    // lanes 2 * p and 2 * p + 1, for example lanes 6 and 7 for p = 3.
    for (int p = 0; p < 2 * n; p++) {
        const int l0 = 2 * p;
        const unsigned char *cur[2];
        int32_t cnt[2];
        int32_t maxc = prepare_pair(desc + l0, cur, cnt, scratch);
        if (maxc <= 0)
            return;

        __m128i abcd[2], e0[2];
        for (int l = 0; l < 2; l++) {
            const int i = l0 + l;
            // The SHA-1 instructions expect A in the most significant element, and _mm_set_epi32
            // takes its arguments from the top down.
            abcd[l] = _mm_set_epi32(static_cast<int>(ctx->A[i]), static_cast<int>(ctx->B[i]),
                                    static_cast<int>(ctx->C[i]), static_cast<int>(ctx->D[i]));
            // E sits alone in the top element with zeros below, so adding it to the first four
            // message words changes only the word of round 0.
            e0[l] = _mm_set_epi32(static_cast<int>(ctx->E[i]), 0, 0, 0);
        }
        // Both lanes run for the larger of the two counts. With counts 3 and 1, the second lane's
        // last two passes work on scratch and are discarded.
        for (int32_t it = 0; it < maxc; it++) {
            // Needed twice: added back after the rounds, and the value that a finished lane keeps.
            const __m128i abcd_save[2] = {abcd[0], abcd[1]};
            const __m128i e_save[2] = {e0[0], e0[1]};
            __m128i W[2][4], e[2], eprev[2];
            const unsigned char *in[2] = {cur[0], cur[1]};
#pragma GCC unroll 20
            // Twenty steps of four rounds each. The lanes alternate within a step, so one lane's
            // work can overlap the latency of the other's round instruction.
            for (int i = 0; i < 20; i++) {
#pragma GCC unroll 2
                for (int l = 0; l < 2; l++) {
                    // W is a ring of the last 16 message words. From step 4 on, slot i & 3 holds
                    // the oldest four and is replaced: at i = 4, slot 0 is combined with slots 1,
                    // 2 and 3 to give words 16 to 19.
                    if (i < 4)
                        W[l][i] = _mm_shuffle_epi8(
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(in[l] + 16 * i)),
                            rev);
                    else
                        W[l][i & 3] = _mm_sha1msg2_epu32(
                            _mm_xor_si128(_mm_sha1msg1_epu32(W[l][i & 3], W[l][(i - 3) & 3]),
                                          W[l][(i - 2) & 3]),
                            W[l][(i - 1) & 3]);
                    // Step 0 adds the stored E as it is. Later steps get E from the state before
                    // the previous four rounds, whose top word sha1nexte rotates left by 30 and
                    // adds to the message.
                    e[l] = i == 0 ? _mm_add_epi32(e0[l], W[l][0])
                                  : _mm_sha1nexte_epu32(eprev[l], W[l][i & 3]);
                    // Must be saved before the rounds replace abcd; the next step and the final E
                    // both depend on it.
                    eprev[l] = abcd[l];
                    // The round function selector has to be a compile-time immediate, hence the
                    // switch. Steps 0 to 4 are rounds 0 to 19, and steps 15 to 19 are rounds 60 to
                    // 79.
                    switch (i / 5) {
                    case 0:
                        abcd[l] = _mm_sha1rnds4_epu32(abcd[l], e[l], 0);
                        break;
                    case 1:
                        abcd[l] = _mm_sha1rnds4_epu32(abcd[l], e[l], 1);
                        break;
                    case 2:
                        abcd[l] = _mm_sha1rnds4_epu32(abcd[l], e[l], 2);
                        break;
                    default:
                        abcd[l] = _mm_sha1rnds4_epu32(abcd[l], e[l], 3);
                        break;
                    }
                }
            }
            __m128i mask[2];
            step_pair(cur, cnt, scratch, mask);
            for (int l = 0; l < 2; l++) {
                // For an active lane this rotates the last pending word into E and adds the old E
                // in one instruction. For a finished lane the mask turns eprev into zero, so
                // e_save comes back unchanged.
                e0[l] = _mm_sha1nexte_epu32(_mm_and_si128(eprev[l], mask[l]), e_save[l]);
                abcd[l] = _mm_add_epi32(abcd_save[l], _mm_and_si128(abcd[l], mask[l]));
            }
        }
        for (int l = 0; l < 2; l++) {
            const int i = l0 + l;
            alignas(16) uint32_t w[4];
            // The store puts the least significant element first, so A ends up in w[3] and D in
            // w[0].
            _mm_store_si128(reinterpret_cast<__m128i *>(w), abcd[l]);
            ctx->A[i] = w[3];
            ctx->B[i] = w[2];
            ctx->C[i] = w[1];
            ctx->D[i] = w[0];
            ctx->E[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(e0[l], 12)));
        }
    }
}

// Follows the same plan as the SHA-1 pair body, with the eight state words split over two
// registers per lane and no separately tracked E.
extern "C" TSRN_SHA_TARGET void sha256_lanes_compress_sha_pairs(SHA256_LANES_CTX *ctx,
                                                const HASH_LANE_DESC *desc, int n)
{
    alignas(64) static const unsigned char scratch[64] = {0};
    const __m128i bswap =
        _mm_load_si128(reinterpret_cast<const __m128i *>(sha256_block_table + 128));

    for (int p = 0; p < 2 * n; p++) {
        const int l0 = 2 * p;
        const unsigned char *cur[2];
        int32_t cnt[2];
        int32_t maxc = prepare_pair(desc + l0, cur, cnt, scratch);
        if (maxc <= 0)
            return;

        // (a,b,e,f) and (c,d,g,h), a and c in the most significant lane.
        __m128i st0[2], st1[2];
        for (int l = 0; l < 2; l++) {
            const int i = l0 + l;
            st0[l] = _mm_set_epi32(static_cast<int>(ctx->A[i]), static_cast<int>(ctx->B[i]),
                                   static_cast<int>(ctx->E[i]), static_cast<int>(ctx->F[i]));
            st1[l] = _mm_set_epi32(static_cast<int>(ctx->C[i]), static_cast<int>(ctx->D[i]),
                                   static_cast<int>(ctx->G[i]), static_cast<int>(ctx->H[i]));
        }
        for (int32_t it = 0; it < maxc; it++) {
            const __m128i save0[2] = {st0[0], st0[1]}, save1[2] = {st1[0], st1[1]};
            const unsigned char *in[2] = {cur[0], cur[1]};
            __m128i W[2][4];
#pragma GCC unroll 16
            for (int i = 0; i < 16; i++) {
                // Each step uses four constants, but the table rows are eight words apart. Sixteen
                // rows end at word 127, and the byte-swap pattern loaded above starts at word 128.
                const __m128i k =
                    _mm_load_si128(reinterpret_cast<const __m128i *>(sha256_block_table + 8 * i));
#pragma GCC unroll 2
                for (int l = 0; l < 2; l++) {
                    // Same ring as for SHA-1. The alignr supplies the words seven places back: at
                    // i = 4 it takes words 9 to 12 out of slots 2 and 3, to help form words 16 to
                    // 19.
                    if (i < 4)
                        W[l][i] = _mm_shuffle_epi8(
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(in[l] + 16 * i)),
                            bswap);
                    else
                        W[l][i & 3] = _mm_sha256msg2_epu32(
                            _mm_add_epi32(_mm_sha256msg1_epu32(W[l][i & 3], W[l][(i - 3) & 3]),
                                          _mm_alignr_epi8(W[l][(i - 1) & 3], W[l][(i - 2) & 3], 4)),
                            W[l][(i - 1) & 3]);
                    __m128i msg = _mm_add_epi32(W[l][i & 3], k);
                    // Each instruction does two rounds and returns the new (a,b,e,f), while the
                    // old (a,b,e,f) serves as the new (c,d,g,h) without a move. After the second
                    // one st0 and st1 have their stated roles again. The shuffle brings the upper
                    // two message words down, because only the lower two are used.
                    st1[l] = _mm_sha256rnds2_epu32(st1[l], st0[l], msg);
                    st0[l] = _mm_sha256rnds2_epu32(st0[l], st1[l], _mm_shuffle_epi32(msg, 0x0e));
                }
            }
            __m128i mask[2];
            step_pair(cur, cnt, scratch, mask);
            for (int l = 0; l < 2; l++) {
                // A zero mask adds nothing to the saved state, so a finished lane keeps its
                // chaining value.
                st0[l] = _mm_add_epi32(save0[l], _mm_and_si128(st0[l], mask[l]));
                st1[l] = _mm_add_epi32(save1[l], _mm_and_si128(st1[l], mask[l]));
            }
        }
        for (int l = 0; l < 2; l++) {
            const int i = l0 + l;
            alignas(16) uint32_t w0[4], w1[4];
            _mm_store_si128(reinterpret_cast<__m128i *>(w0), st0[l]);
            _mm_store_si128(reinterpret_cast<__m128i *>(w1), st1[l]);
            ctx->A[i] = w0[3];
            ctx->B[i] = w0[2];
            ctx->E[i] = w0[1];
            ctx->F[i] = w0[0];
            ctx->C[i] = w1[3];
            ctx->D[i] = w1[2];
            ctx->G[i] = w1[1];
            ctx->H[i] = w1[0];
        }
    }
}

#undef TSRN_SHA_TARGET

// ---- Entries ----
namespace {

// Processors without SSSE3: each lane through the portable block function,
// with the same group and idle-lane rules as the vector bodies.
template <class Ctx, class One>
void lanes_portable(Ctx *ctx, const HASH_LANE_DESC *desc, int n, One one)
{
    for (int g = 0; g < n; g++) {
        int32_t maxc = 0;
        for (int l = 0; l < 4; l++)
            if (desc[4 * g + l].blocks > maxc)
                maxc = desc[4 * g + l].blocks;
        // The first group without any block ends the call; groups after it are not looked at.
        if (maxc <= 0)
            return;
        // A lane's blocks all go through in one call, so no masking is needed. The test also keeps
        // a negative count from turning into a huge size_t.
        for (int l = 4 * g; l < 4 * g + 4; l++)
            if (desc[l].blocks > 0)
                one(ctx, l, desc[l].input, static_cast<size_t>(desc[l].blocks));
    }
}

} // namespace

// The order of the tests sets the preference: the SHA extensions win even where AVX2 is present,
// and a single group goes to a 128-bit body because the AVX2 one handles eight lanes at a time.
extern "C" void sha1_lanes_compress(SHA1_LANES_CTX *ctx, const HASH_LANE_DESC *desc, int n)
{
    if (tsrn_cap_sha()) {
        sha1_lanes_compress_sha_pairs(ctx, desc, n);
    } else if (tsrn_cap_avx() && n >= 2 && tsrn_cap_avx2()) {
        sha1_lanes_compress_avx2(ctx, desc, n);
    } else if (tsrn_cap_avx()) {
        sha1_lanes_compress_avx(ctx, desc, n);
    } else if (tsrn_cap_ssse3()) {
        sha1_lanes_compress_ssse3(ctx, desc, n);
    } else {
        lanes_portable(ctx, desc, n,
                          [](SHA1_LANES_CTX *c, int l, const unsigned char *in, size_t blocks) {
                              // The scalar function works on one contiguous state, so the lane's
                              // column is copied out of the per-word arrays and written back
                              // afterwards.
                              SHA_CTX one;
                              one.h[0] = c->A[l];
                              one.h[1] = c->B[l];
                              one.h[2] = c->C[l];
                              one.h[3] = c->D[l];
                              one.h[4] = c->E[l];
                              sha1_blocks_scalar(&one, in, blocks);
                              c->A[l] = one.h[0];
                              c->B[l] = one.h[1];
                              c->C[l] = one.h[2];
                              c->D[l] = one.h[3];
                              c->E[l] = one.h[4];
                          });
    }
}

extern "C" void sha256_lanes_compress(SHA256_LANES_CTX *ctx, const HASH_LANE_DESC *desc, int n)
{
    if (tsrn_cap_sha()) {
        sha256_lanes_compress_sha_pairs(ctx, desc, n);
    } else if (tsrn_cap_avx() && n >= 2 && tsrn_cap_avx2()) {
        sha256_lanes_compress_avx2(ctx, desc, n);
    } else if (tsrn_cap_avx()) {
        sha256_lanes_compress_avx(ctx, desc, n);
    } else if (tsrn_cap_ssse3()) {
        sha256_lanes_compress_ssse3(ctx, desc, n);
    } else {
        lanes_portable(ctx, desc, n,
                          [](SHA256_LANES_CTX *c, int l, const unsigned char *in, size_t blocks) {
                              SHA256_CTX one;
                              // Lists the arrays in the order of h[0] to h[7], so one index w
                              // selects the matching word on both sides.
                              uint32_t *rows[8] = {c->A, c->B, c->C, c->D,
                                                   c->E, c->F, c->G, c->H};
                              for (int w = 0; w < 8; w++)
                                  one.h[w] = rows[w][l];
                              sha256_blocks_scalar(&one, in, blocks);
                              for (int w = 0; w < 8; w++)
                                  rows[w][l] = one.h[w];
                          });
    }
}
