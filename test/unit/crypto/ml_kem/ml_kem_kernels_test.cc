// The AVX2 transform kernels and the four-lane matrix sampling against the
// portable code: the kernels directly on random and extreme polynomials,
// and whole key generation, encapsulation and decapsulation of every
// parameter set with the paths forced through the capability vector.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "cap_override.h"
#include "ml_kem_test_util.h"

using namespace mlkem_test;

namespace {

constexpr uint16_t kQ = 3329;
using Poly = std::array<uint16_t, 256>;

bool have_avx2()
{
    return tsrn_cap_avx2() != 0;
}

// Random polynomials plus the edges: all zero, all q - 1, alternating.
std::vector<Poly> sample_polys(size_t n)
{
    std::mt19937 rng(1234);
    std::vector<Poly> out;
    Poly p;
    p.fill(0);
    out.push_back(p);
    p.fill(kQ - 1);
    out.push_back(p);
    for (size_t i = 0; i < p.size(); i++)
        p[i] = (i & 1) ? kQ - 1 : 0;
    out.push_back(p);
    while (out.size() < n) {
        for (auto &c : p)
            c = (uint16_t)(rng() % kQ);
        out.push_back(p);
    }
    return out;
}

TEST(MlKemKernels, PortableInverseUndoesForward)
{
    for (Poly p : sample_polys(20)) {
        const Poly orig = p;
        tsrn_ml_kem_kernels_portable.ntt(p.data());
        for (uint16_t c : p)
            ASSERT_LT(c, kQ);
        tsrn_ml_kem_kernels_portable.intt(p.data());
        EXPECT_EQ(p, orig);
    }
}

TEST(MlKemKernels, Avx2EqualsPortable)
{
    if (!have_avx2())
        GTEST_SKIP() << "AVX2 not available";
    const TSRN_ML_KEM_KERNELS &po = tsrn_ml_kem_kernels_portable, &vx = tsrn_ml_kem_kernels_avx2;
    const auto polys = sample_polys(64);
    for (const Poly &in : polys) {
        Poly a = in, b = in;
        po.ntt(a.data());
        vx.ntt(b.data());
        ASSERT_EQ(a, b);
        a = in, b = in;
        po.intt(a.data());
        vx.intt(b.data());
        ASSERT_EQ(a, b);
    }
    // Products of k-vectors (k up to 4; strided as the matrix rows are),
    // plain and accumulating.
    for (int k = 1; k <= 4; k++) {
        for (size_t s = 0; s + 2 * k <= polys.size(); s += 2 * k) {
            std::vector<uint16_t> a(2 * k * 256), b(k * 256);
            for (int j = 0; j < k; j++) {
                std::memcpy(&a[2 * j * 256], polys[s + j].data(), 512);
                std::memcpy(&b[j * 256], polys[s + k + j].data(), 512);
            }
            for (int acc : {0, 1}) {
                Poly o1 = polys[(s + 5) % polys.size()], o2 = o1;
                po.dot(o1.data(), a.data(), 512, b.data(), k, acc);
                vx.dot(o2.data(), a.data(), 512, b.data(), k, acc);
                ASSERT_EQ(o1, o2) << "k " << k << " acc " << acc;
            }
        }
    }
}

struct Outputs {
    Bytes ek, dk, ct, secret, bad_secret;
    std::vector<uint16_t> matrix;
};

Outputs run_all(int type, uint8_t fill)
{
    Outputs r;
    Key k = key_from_seed(type, fill);
    const ML_KEM_VINFO *v = k->vinfo;
    r.ek = encoded_public(k.get());
    r.dk = encoded_private(k.get());
    r.matrix.assign(k->m, k->m + v->rank * v->rank * 256);
    const Bytes m(32, (uint8_t)(fill ^ 0x5a));
    r.ct.resize(v->ctext_len);
    r.secret.resize(32);
    EXPECT_EQ(tsrn_ml_kem_encap_seed(r.ct.data(), r.ct.size(), r.secret.data(), 32, m.data(), 32,
                                     k.get()),
              1);
    Bytes dec(32);
    EXPECT_EQ(tsrn_ml_kem_decap(dec.data(), 32, r.ct.data(), r.ct.size(), k.get()), 1);
    EXPECT_EQ(dec, r.secret);
    Bytes bad = r.ct;
    bad[fill % bad.size()] ^= 1;
    r.bad_secret.resize(32);
    EXPECT_EQ(tsrn_ml_kem_decap(r.bad_secret.data(), 32, bad.data(), bad.size(), k.get()), 1);
    return r;
}

// Everything a key produces is the same on the portable path (one-lane
// sampling, portable kernels) and on the AVX2 path (four-lane sampling,
// vector kernels), for every set and a few seeds.
TEST(MlKemKernels, ForcedPathsAgreeForEverySet)
{
    if (!have_avx2())
        GTEST_SKIP() << "AVX2 not available";
    for (int type : kTypes) {
        for (uint8_t fill : {0x00, 0x42, 0xff}) {
            SCOPED_TRACE(std::string(tsrn_ml_kem_get_vinfo(type)->name) + " seed " +
                         std::to_string(fill));
            Outputs fast, slow;
            {
                TsrnCapScope scope;
                ASSERT_NE(tsrn_ml_kem_select_kernels(), &tsrn_ml_kem_kernels_portable);
                ASSERT_TRUE(tsrn_ml_kem_four_lane_sampling());
                fast = run_all(type, fill);
            }
            {
                TsrnCapScope scope;
                scope.clear_all();
                ASSERT_EQ(tsrn_ml_kem_select_kernels(), &tsrn_ml_kem_kernels_portable);
                ASSERT_FALSE(tsrn_ml_kem_four_lane_sampling());
                slow = run_all(type, fill);
            }
            EXPECT_EQ(fast.matrix, slow.matrix);
            EXPECT_EQ(fast.ek, slow.ek);
            EXPECT_EQ(fast.dk, slow.dk);
            EXPECT_EQ(fast.ct, slow.ct);
            EXPECT_EQ(fast.secret, slow.secret);
            EXPECT_EQ(fast.bad_secret, slow.bad_secret);
            EXPECT_NE(fast.bad_secret, fast.secret);
        }
    }
}

}  // namespace
