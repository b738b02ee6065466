// The four-lane SHAKE-128 and SHAKE-256 routines on their AVX-512 kernel,
// lane by lane against the one-lane Keccak sponge: one-shot, incremental,
// absorbing in two pieces and squeezing in two pieces, for input lengths
// around both rates and output lengths on and across block boundaries.
// Without AVX-512 F, DQ, BW and VL the program skips (the portable and AVX2
// kernels are compared the same way by the hash unit tests).
#include <cstring>

#include "crypto/sha3.h"
#include "testutil.h"

namespace {

constexpr size_t MSG_BUF_SIZE = 1024;
constexpr int NUM_LANES = 4;
// Neighbouring lanes overlap: each is a window into msg_buf starting 64 bytes after the last. The
// longest input needs 400 + 3 * 64 = 592 bytes of the 1024.
constexpr size_t LANE_STRIDE = 64;
// Has to hold the longest two-part squeeze, 512 + 64 = 576 bytes, not just the largest entry of
// out_lens.
constexpr size_t MAX_OUT = 640;

unsigned char msg_buf[MSG_BUF_SIZE];
// The rate is 168 bytes for SHAKE-128 and 136 for SHAKE-256. 135 leaves one free byte in a
// SHAKE-256 block, so all the padding falls into it; 136 and 168 fill a block, so the padding
// needs another one.
const size_t in_lens[] = {0, 1, 17, 100, 135, 136, 137, 168, 169, 200, 400};
const size_t out_lens[] = {16, 32, 64, 136, 168, 256, 512};
constexpr int NUM_IN = static_cast<int>(sizeof(in_lens) / sizeof(in_lens[0]));
constexpr int NUM_OUT = static_cast<int>(sizeof(out_lens) / sizeof(out_lens[0]));

const unsigned char *lane_in(int lane)
{
    return msg_buf + LANE_STRIDE * static_cast<size_t>(lane);
}

struct lane_outputs {
    unsigned char b[NUM_LANES][MAX_OUT];
};

// Returns 0 as soon as a step fails, and out may then be unwritten.
int scalar_shake(unsigned int bits, const unsigned char *in, size_t inlen, unsigned char *out,
                 size_t outlen)
{
    KECCAK1600_CTX ctx;
    if (!TEST_true(tsrn_keccak_init(&ctx, KECCAK_PAD_SHAKE, bits, 0)))
        return 0;
    // Set after init, so that the reference runs on the generic method whatever init selected.
    ctx.method = keccak1600_generic_method;
    return TEST_true(tsrn_sha3_update(&ctx, in, inlen))
           && TEST_true(tsrn_sha3_squeeze(&ctx, out, outlen));
}

// Any value of bits other than 128 selects SHAKE-256, here and in the two helpers below.
void x4_init(unsigned int bits, KECCAK1600_X4_CTX *ctx)
{
    (bits == 128 ? tsrn_shake128_x4_init : tsrn_shake256_x4_init)(ctx);
}

void x4_absorb(unsigned int bits, KECCAK1600_X4_CTX *ctx, size_t off, size_t len)
{
    (bits == 128 ? tsrn_shake128_x4_absorb : tsrn_shake256_x4_absorb)(
        ctx, lane_in(0) + off, lane_in(1) + off, lane_in(2) + off, lane_in(3) + off, len);
}

// Writes from the start of each lane's buffer, so a second squeeze into the same lane_outputs
// would overwrite the first.
void x4_squeeze(unsigned int bits, KECCAK1600_X4_CTX *ctx, lane_outputs &o, size_t len)
{
    (bits == 128 ? tsrn_shake128_x4_squeeze : tsrn_shake256_x4_squeeze)(o.b[0], o.b[1], o.b[2],
                                                                         o.b[3], len, ctx);
}

// The references of all four lanes over inlen bytes, outlen bytes each.
int references(unsigned int bits, size_t inlen, lane_outputs &ref, size_t outlen)
{
    // Stops at the first failing lane and leaves the later ones uninitialised, so callers must not
    // compare after a 0. They chain the two calls with && for that reason.
    for (int k = 0; k < NUM_LANES; k++)
        if (!scalar_shake(bits, lane_in(k), inlen, ref.b[k], outlen))
            return 0;
    return 1;
}

// Lane k of got (from got_off) against the reference (from ref_off); the
// first mismatching lane is reported with the caller's text.
template <typename Report>
int compare_lanes(const lane_outputs &got, size_t got_off, const lane_outputs &ref,
                  size_t ref_off, size_t len, Report report)
{
    for (int k = 0; k < NUM_LANES; k++)
        if (!TEST_mem_eq(got.b[k] + got_off, len, ref.b[k] + ref_off, len)) {
            report(k);
            return 0;
        }
    return 1;
}

int oneshot(unsigned int bits, int r)
{
    // r walks the table of length pairs with the output length changing fastest. For r = 38, 38 /
    // 7 = 5 picks inlen 136 and 38 % 7 = 3 picks outlen 136.
    const size_t inlen = in_lens[r / NUM_OUT], outlen = out_lens[r % NUM_OUT];
    // Checked before any lane is read or written, so a longer table entry fails the test instead
    // of running past a buffer.
    if (!TEST_size_t_le(inlen + (NUM_LANES - 1) * LANE_STRIDE, MSG_BUF_SIZE)
        || !TEST_size_t_le(outlen, MAX_OUT))
        return 0;
    // Left uninitialised: only the first outlen bytes of each lane are compared, and both sides
    // have written those by then.
    lane_outputs got, ref;
    (bits == 128 ? tsrn_shake128_x4 : tsrn_shake256_x4)(got.b[0], got.b[1], got.b[2], got.b[3],
                                                         outlen, lane_in(0), lane_in(1),
                                                         lane_in(2), lane_in(3), inlen);
    return references(bits, inlen, ref, outlen)
           && compare_lanes(got, 0, ref, 0, outlen, [&](int k) {
                  TEST_info("SHAKE-%u x4 oneshot lane %d: inlen=%zu outlen=%zu", bits, k, inlen,
                            outlen);
              });
}

// Uses the same numbering of r as oneshot and the same references, but drives init, absorb and
// squeeze as separate calls on one context.
int incremental(unsigned int bits, int r)
{
    const size_t inlen = in_lens[r / NUM_OUT], outlen = out_lens[r % NUM_OUT];
    if (!TEST_size_t_le(inlen + (NUM_LANES - 1) * LANE_STRIDE, MSG_BUF_SIZE))
        return 0;
    lane_outputs got, ref;
    KECCAK1600_X4_CTX ctx;
    x4_init(bits, &ctx);
    x4_absorb(bits, &ctx, 0, inlen);
    x4_squeeze(bits, &ctx, got, outlen);
    return references(bits, inlen, ref, outlen)
           && compare_lanes(got, 0, ref, 0, outlen, [&](int k) {
                  TEST_info("SHAKE-%u x4 incremental lane %d: inlen=%zu outlen=%zu", bits, k,
                            inlen, outlen);
              });
}

int multi_absorb(unsigned int bits, int r)
{
    // The message length is fixed and only the cut moves. A split of 0 makes the first absorb
    // empty, 400 makes the second empty, and 136 ends the first exactly on a SHAKE-256 block.
    const size_t total = 400, split = in_lens[r];
    // Without this, total - split would wrap around to a huge length. Such a split counts as
    // passed, not failed.
    if (split > total)
        return 1;
    if (!TEST_size_t_le(total + (NUM_LANES - 1) * LANE_STRIDE, MSG_BUF_SIZE))
        return 0;
    lane_outputs got, ref;
    KECCAK1600_X4_CTX ctx;
    x4_init(bits, &ctx);
    x4_absorb(bits, &ctx, 0, split);
    x4_absorb(bits, &ctx, split, total - split);
    // 64 bytes come out of a single block at either rate, so the result depends on the absorbing
    // alone.
    x4_squeeze(bits, &ctx, got, 64);
    return references(bits, total, ref, 64) && compare_lanes(got, 0, ref, 0, 64, [&](int k) {
               TEST_info("SHAKE-%u x4 multi-absorb lane %d: total=%zu split=%zu", bits, k, total,
                         split);
           });
}

int multi_squeeze(unsigned int bits, int r)
{
    // With chunk1 = 16 the second squeeze continues inside the first block; with chunk1 = 136
    // SHAKE-256 has used up its block and must permute before giving more.
    const size_t inlen = 200, chunk1 = out_lens[r], chunk2 = 64, total = chunk1 + chunk2;
    if (!TEST_size_t_le(total, MAX_OUT)
        || !TEST_size_t_le(inlen + (NUM_LANES - 1) * LANE_STRIDE, MSG_BUF_SIZE))
        return 0;
    lane_outputs first, second, ref;
    KECCAK1600_X4_CTX ctx;
    x4_init(bits, &ctx);
    x4_absorb(bits, &ctx, 0, inlen);
    x4_squeeze(bits, &ctx, first, chunk1);
    x4_squeeze(bits, &ctx, second, chunk2);
    // Builds a reporter for one chunk. The inner lambda captures by value because it outlives the
    // parameter which.
    const auto report = [&](const char *which) {
        return [=](int k) {
            TEST_info("SHAKE-%u x4 multi-squeeze lane %d %s: inlen=%zu chunk1=%zu chunk2=%zu",
                      bits, k, which, inlen, chunk1, chunk2);
        };
    };
    // The reference is one squeeze of total bytes, so the second chunk is compared from offset
    // chunk1: for chunk1 = 16, bytes 16 to 79.
    return references(bits, inlen, ref, total)
           && compare_lanes(first, 0, ref, 0, chunk1, report("chunk1"))
           && compare_lanes(second, 0, ref, chunk1, chunk2, report("chunk2"));
}

int test_shake128_x4_oneshot(int r) { return oneshot(128, r); }
int test_shake256_x4_oneshot(int r) { return oneshot(256, r); }
int test_shake128_x4_incremental(int r) { return incremental(128, r); }
int test_shake256_x4_incremental(int r) { return incremental(256, r); }
int test_shake128_x4_multi_absorb(int r) { return multi_absorb(128, r); }
int test_shake256_x4_multi_absorb(int r) { return multi_absorb(256, r); }
int test_shake128_x4_multi_squeeze(int r) { return multi_squeeze(128, r); }
int test_shake256_x4_multi_squeeze(int r) { return multi_squeeze(256, r); }

}  // namespace

int setup_tests(void)
{
    // The unsigned wraparound is harmless, as only the low byte is kept. The pattern repeats every
    // 256 bytes, so the 64-byte stride keeps the lanes different: they start with 17, 209, 145 and
    // 81. Swapped lanes therefore show up for any non-empty input.
    for (size_t i = 0; i < MSG_BUF_SIZE; i++)
        msg_buf[i] = static_cast<unsigned char>(17 - 5 * i);
    if (keccak1600_avx512vl_capable() == 0)
        return TEST_skip("AVX-512VL not available; skipping SHAKE x4 tests");
    // 11 * 7 = 77 runs, one for each pair of input and output length.
    ADD_ALL_TESTS(test_shake128_x4_oneshot, NUM_IN * NUM_OUT);
    ADD_ALL_TESTS(test_shake256_x4_oneshot, NUM_IN * NUM_OUT);
    ADD_ALL_TESTS(test_shake128_x4_incremental, NUM_IN * NUM_OUT);
    ADD_ALL_TESTS(test_shake256_x4_incremental, NUM_IN * NUM_OUT);
    // Here r indexes in_lens directly, and out_lens in the multi-squeeze tests below, so each
    // count must match its own table.
    ADD_ALL_TESTS(test_shake128_x4_multi_absorb, NUM_IN);
    ADD_ALL_TESTS(test_shake256_x4_multi_absorb, NUM_IN);
    ADD_ALL_TESTS(test_shake128_x4_multi_squeeze, NUM_OUT);
    ADD_ALL_TESTS(test_shake256_x4_multi_squeeze, NUM_OUT);
    return 1;
}
