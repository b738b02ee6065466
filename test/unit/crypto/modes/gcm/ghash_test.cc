// The GHASH families against the bit-by-bit multiplication of SP 800-38D
// (Algorithm 1), against each other, through the selection rule, and with
// input that ends at an inaccessible page.
#include <cstring>

#include "gcm_test_util.h"
#include "guard_page.h"
#include "mode_vectors.h"

using namespace gcm_test;

namespace {

Bytes ref_ghash(const Bytes &h, Bytes acc, const Bytes &in)
{
    for (size_t off = 0; off < in.size(); off += 16) {
        for (int j = 0; j < 16; j++)
            acc[j] ^= in[off + j];
        gf128_mul_ref(acc.data(), h.data());
    }
    return acc;
}

void h_words(const Bytes &h, uint64_t H[2])
{
    H[0] = H[1] = 0;
    for (int i = 0; i < 8; i++) {
        H[0] = H[0] << 8 | h[i];
        H[1] = H[1] << 8 | h[8 + i];
    }
}

class Ghash : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override
    {
        if (!GetParam().runnable())
            GTEST_SKIP() << "processor lacks the instructions";
        GetParam().force(scope_);
    }

    const GCM128_FUNCS &f() const { return GetParam().funcs; }

    TsrnCapScope scope_;
};

// Whole runs and block-at-a-time calls over the lengths around every pass
// size, and the single multiply, against the reference; several keys,
// including ones with the top and bottom bits of H set.
TEST_P(Ghash, MatchesReference)
{
    std::mt19937_64 rng(0x6a5);
    std::vector<Bytes> keys = {hex("80000000000000000000000000000001"), hex("ffffffffffffffffffffffffffffffff")};
    for (int i = 0; i < 4; i++)
        keys.push_back(random_bytes(rng, 16));
    for (const Bytes &h : keys) {
        uint64_t H[2];
        h_words(h, H);
        gcm_u128 table[16];
        f().init(table, H);
        for (size_t len : {16, 32, 48, 64, 80, 112, 128, 144, 240, 256, 272, 4096}) {
            SCOPED_TRACE(testing::Message() << "H " << to_hex(h) << " length " << len);
            const Bytes acc0 = random_bytes(rng, 16), in = random_bytes(rng, len);
            const Bytes want = ref_ghash(h, acc0, in);
            Bytes acc = acc0;
            f().ghash(acc.data(), table, in.data(), len);
            EXPECT_EQ(to_hex(want), to_hex(acc));
            acc = acc0;
            for (size_t off = 0; off < len; off += 16)
                f().ghash(acc.data(), table, in.data() + off, 16);
            EXPECT_EQ(to_hex(want), to_hex(acc));
        }
        // The single multiply equals one block hashed into a zero accumulator.
        Bytes b = random_bytes(rng, 16), acc(16, 0), m = b;
        f().ghash(acc.data(), table, b.data(), 16);
        f().gmult(m.data(), table);
        gf128_mul_ref(b.data(), h.data());
        EXPECT_EQ(to_hex(b), to_hex(acc));
        EXPECT_EQ(to_hex(b), to_hex(m));
    }
}

// The selection and the dispatching entry points land on this family.
TEST_P(Ghash, SelectedForItsProcessor)
{
    GCM128_FUNCS sel;
    gcm_select_ghash(&sel);
    EXPECT_EQ(f().init, sel.init);
    EXPECT_EQ(f().ghash, sel.ghash);
    EXPECT_EQ(f().gmult, sel.gmult);

    std::mt19937_64 rng(5);
    const Bytes h = random_bytes(rng, 16), in = random_bytes(rng, 208);
    uint64_t H[2];
    h_words(h, H);
    gcm_u128 table[16];
    gcm_init_dispatch(table, H);
    Bytes acc(16, 0);
    gcm_ghash_dispatch(acc.data(), table, in.data(), in.size());
    EXPECT_EQ(to_hex(ref_ghash(h, Bytes(16, 0), in)), to_hex(acc));
}

// Input that ends right before an inaccessible page: nothing past the last
// block is read, whatever pass handles the end.
TEST_P(Ghash, NoReadPastInput)
{
    std::mt19937_64 rng(77);
    const Bytes h = random_bytes(rng, 16);
    uint64_t H[2];
    h_words(h, H);
    gcm_u128 table[16];
    f().init(table, H);
    for (size_t len = 16; len <= 400; len += 16) {
        GuardedBuffer buf(len);
        const Bytes in = random_bytes(rng, len);
        std::memcpy(buf.data(), in.data(), len);
        Bytes acc(16, 0);
        f().ghash(acc.data(), table, buf.data(), len);
        ASSERT_EQ(to_hex(ref_ghash(h, Bytes(16, 0), in)), to_hex(acc)) << len;
    }
}

INSTANTIATE_TEST_SUITE_P(All, Ghash, ::testing::ValuesIn(families()), family_name);

// The carry-less tables hold the powers of H in the shifted form the
// stitched AES-GCM routine reads: for H^k taken as the big-endian 128-bit
// number V, the little-endian value V << 1, XORed with C2000...0001 when a
// bit falls off the top; K entries pair the XORs of the halves.
TEST(GhashTables, CarryLessLayout)
{
    if (!has_clmul() || !tsrn_cap_avx())
        GTEST_SKIP() << "processor lacks the instructions";
    std::mt19937_64 rng(0x7ab);
    for (int round = 0; round < 4; round++) {
        const Bytes h = random_bytes(rng, 16);
        uint64_t H[2];
        h_words(h, H);
        struct Val {
            uint64_t lo, hi;
        } shifted[9];
        Bytes p = h;
        for (int k = 1; k <= 8; k++) {
            uint64_t hi = 0, lo = 0;
            for (int i = 0; i < 8; i++) {
                hi = hi << 8 | p[i];
                lo = lo << 8 | p[8 + i];
            }
            const uint64_t top = hi >> 63;
            shifted[k] = {(lo << 1) ^ top, ((hi << 1) | (lo >> 63)) ^ (top ? 0xc200000000000000ull : 0)};
            gf128_mul_ref(p.data(), h.data()); // next power
        }
        auto k_of = [&](int k) { return shifted[k].lo ^ shifted[k].hi; };
        const Val want[12] = {shifted[1], shifted[2], {k_of(1), k_of(2)}, shifted[3],  shifted[4], {k_of(3), k_of(4)},
                              shifted[5], shifted[6], {k_of(5), k_of(6)}, shifted[7], shifted[8], {k_of(8), k_of(7)}};
        gcm_u128 clmul[16], avx[16];
        std::memset(clmul, 0x5c, sizeof(clmul));
        ghash_init_clmul(clmul, H);
        ghash_init_avx(avx, H);
        for (int i = 0; i < 12; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(0, std::memcmp(&want[i], &avx[i], 16));
            if (i < 6) {
                EXPECT_EQ(0, std::memcmp(&want[i], &clmul[i], 16));
            }
        }
        // The carry-less family leaves the rest of the table alone.
        for (int i = 6; i < 16; i++)
            EXPECT_EQ(0x5c5c5c5c5c5c5c5cull, clmul[i].hi & clmul[i].lo) << i;
    }
}

} // namespace
