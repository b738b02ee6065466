// The ML-DSA arithmetic and samplers: the AVX2 transform set and the
// four-lane samplers against the portable routines (directly and forced
// through the capability vector), the transform against a schoolbook
// negacyclic product, and the rounding rules at their edges.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "../../../../crypto/ml_dsa/ml_dsa_local.h"
#include "internal/cpucap.h"
#include "ml_dsa_test_util.h"

using namespace mldsa_test;
using namespace tsrn_ml_dsa;

namespace {

std::mt19937_64 rng(20261217);

Poly random_poly()
{
    Poly p;
    for (auto &c : p.c)
        c = (uint32_t)(rng() % Q);
    return p;
}

// a * b mod (X^256 + 1, q), the textbook way.
Poly schoolbook(const Poly &a, const Poly &b)
{
    int64_t acc[2 * N] = {};
    for (size_t i = 0; i < N; i++)
        for (size_t j = 0; j < N; j++)
            acc[i + j] = (acc[i + j] + (int64_t)a.c[i] * b.c[j]) % Q;
    Poly r;
    for (size_t i = 0; i < N; i++)
        r.c[i] = (uint32_t)(((acc[i] - acc[i + N]) % Q + Q) % Q);
    return r;
}

bool same(const Poly &a, const Poly &b) { return memcmp(&a, &b, sizeof(Poly)) == 0; }

std::vector<const NttImpl *> transform_sets()
{
    std::vector<const NttImpl *> sets{&ntt_portable};
    if (tsrn_cap_avx2())
        sets.push_back(&ntt_avx2);
    return sets;
}

TEST(MlDsaTransform, ProductIsNegacyclicProduct)
{
    // Edge inputs (zero, q - 1 everywhere, a single coefficient) and random ones.
    std::vector<Poly> inputs;
    Poly zero{}, top, one{};
    for (auto &c : top.c)
        c = Q - 1;
    one.c[255] = 1;
    inputs.insert(inputs.end(), {zero, top, one});
    for (int i = 0; i < 6; i++)
        inputs.push_back(random_poly());
    for (const NttImpl *t : transform_sets()) {
        SCOPED_TRACE(t->name);
        for (size_t i = 0; i + 1 < inputs.size(); i++) {
            Poly a = inputs[i], b = inputs[i + 1], prod;
            t->ntt(&a);
            t->ntt(&b);
            t->mul(&a, &b, &prod);
            t->ntt_inverse(&prod);
            EXPECT_TRUE(same(prod, schoolbook(inputs[i], inputs[i + 1]))) << i;
        }
        // On its own the inverse leaves the factor 2^32 of the domain convention.
        Poly a = inputs[4], back = a;
        t->ntt(&back);
        t->ntt_inverse(&back);
        for (size_t j = 0; j < N; j++)
            ASSERT_EQ(back.c[j], (uint32_t)(((uint64_t)a.c[j] << 32) % Q)) << j;
    }
}

TEST(MlDsaTransform, Avx2EqualsPortable)
{
    if (!tsrn_cap_avx2())
        GTEST_SKIP() << "no AVX2 here";
    for (int i = 0; i < 200; i++) {
        const Poly a = random_poly(), b = random_poly();
        Poly p = a, v = a, mp, mv;
        ntt_portable.ntt(&p);
        ntt_avx2.ntt(&v);
        ASSERT_TRUE(same(p, v)) << "forward " << i;
        p = v = a;
        ntt_portable.ntt_inverse(&p);
        ntt_avx2.ntt_inverse(&v);
        ASSERT_TRUE(same(p, v)) << "inverse " << i;
        ntt_portable.mul(&a, &b, &mp);
        ntt_avx2.mul(&a, &b, &mv);
        ASSERT_TRUE(same(mp, mv)) << "product " << i;
    }
    // The capability vector chooses the set.
    EXPECT_STREQ(ntt_select().name, "avx2");
    TsrnCapScope scope;
    scope.clear(2, 5);
    EXPECT_STREQ(ntt_select().name, "portable");
}

struct Seeds {
    uint8_t rho[32], rho_prime[64], rho_pp[64];
};

Seeds random_seeds()
{
    Seeds s;
    for (auto &b : s.rho)
        b = (uint8_t)rng();
    for (auto &b : s.rho_prime)
        b = (uint8_t)rng();
    for (auto &b : s.rho_pp)
        b = (uint8_t)rng();
    return s;
}

// Both sampler rows give the same matrix, private vectors and masks, for
// every parameter set (l = 5 and 7 leave a partial last group of lanes).
TEST(MlDsaSamplers, FourLanesEqualOneLane)
{
    EVP_MD *shake128 = EVP_MD_fetch(nullptr, "SHAKE-128", nullptr);
    EVP_MD *shake256 = EVP_MD_fetch(nullptr, "SHAKE-256", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ASSERT_TRUE(shake128 && shake256 && ctx);
    for (int type : kTypes) {
        const ML_DSA_PARAMS *p = tsrn_ml_dsa_params_by_type(type);
        SCOPED_TRACE(p->name);
        const size_t k = p->k, l = p->l;
        for (int round = 0; round < 3; round++) {
            const Seeds s = random_seeds();
            std::vector<Poly> a1(k * l), a4(k * l), s1(l + k), s4(l + k), y1(l), y4(l);
            ASSERT_EQ(sampler_portable.expand_a(ctx, shake128, s.rho, a1.data(), p), 1);
            ASSERT_EQ(sampler_x4.expand_a(ctx, shake128, s.rho, a4.data(), p), 1);
            EXPECT_EQ(memcmp(a1.data(), a4.data(), a1.size() * sizeof(Poly)), 0);
            ASSERT_EQ(sampler_portable.expand_s(ctx, shake256, p->eta, s.rho_prime, Vec{s1.data(), l},
                                                Vec{s1.data() + l, k}),
                      1);
            ASSERT_EQ(sampler_x4.expand_s(ctx, shake256, p->eta, s.rho_prime, Vec{s4.data(), l},
                                          Vec{s4.data() + l, k}),
                      1);
            EXPECT_EQ(memcmp(s1.data(), s4.data(), s1.size() * sizeof(Poly)), 0);
            for (const Poly &q : s1)
                for (uint32_t c : q.c)
                    ASSERT_TRUE(c <= (uint32_t)p->eta || c >= Q - (uint32_t)p->eta) << c;
            // kappa near 2^16: the counter wraps (65535 + 1 uses 0).
            for (uint32_t kappa : {0u, 65535u - (uint32_t)l + 3, 65535u}) {
                ASSERT_EQ(sampler_portable.expand_mask(Vec{y1.data(), l}, s.rho_pp, kappa,
                                                       (uint32_t)p->gamma1, ctx, shake256),
                          1);
                ASSERT_EQ(sampler_x4.expand_mask(Vec{y4.data(), l}, s.rho_pp, kappa,
                                                 (uint32_t)p->gamma1, ctx, shake256),
                          1);
                EXPECT_EQ(memcmp(y1.data(), y4.data(), y1.size() * sizeof(Poly)), 0) << kappa;
            }
            // Counter 65535 + 1 is counter 0.
            std::vector<Poly> y0(l);
            ASSERT_EQ(sampler_portable.expand_mask(Vec{y0.data(), l}, s.rho_pp, 0, (uint32_t)p->gamma1,
                                                   ctx, shake256),
                      1);
            EXPECT_EQ(memcmp(&y1[1], &y0[0], sizeof(Poly)), 0);
        }
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(shake128);
    EVP_MD_free(shake256);
}

// Whole operations on every processor configuration give the same bytes:
// everything on, AVX-512 off (four lanes on the AVX2 Keccak), AVX2 off
// (portable transform and block parse, four lanes where AVX-512 is), all
// portable.
TEST(MlDsaSamplers, OperationsEqualOnEveryPath)
{
    const std::vector<std::function<void(TsrnCapScope &)>> configs = {
        [](TsrnCapScope &) {},
        [](TsrnCapScope &s) { s.clear(2, 5); },
        [](TsrnCapScope &s) {
            for (int bit : {16, 17, 30, 31})
                s.clear(2, bit);
        },
        [](TsrnCapScope &s) { s.clear_all(); },
    };
    const Bytes msg = {'p', 'a', 't', 'h', 's'};
    for (int type : kTypes) {
        Bytes seed(32);
        for (auto &b : seed)
            b = (unsigned char)rng();
        std::vector<Bytes> results;
        for (const auto &config : configs) {
            TsrnCapScope scope;
            config(scope);
            Key k = key_from_seed(type, seed);
            ASSERT_TRUE(k);
            Bytes out = priv(k.get());
            const Bytes sig = sign(k.get(), msg, Bytes(32, 7));
            EXPECT_EQ(verify(k.get(), msg, sig), 1);
            out.insert(out.end(), sig.begin(), sig.end());
            results.push_back(out);
        }
        for (size_t i = 1; i < results.size(); i++)
            EXPECT_EQ(results[0], results[i]) << type << " configuration " << i;
    }
    TsrnCapScope scope;
    scope.clear_all();
    EXPECT_STREQ(sampler_select().name, "portable");
}

TEST(MlDsaSamplers, SampleInBallWeight)
{
    EVP_MD *shake256 = EVP_MD_fetch(nullptr, "SHAKE-256", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    for (int type : kTypes) {
        const ML_DSA_PARAMS *p = tsrn_ml_dsa_params_by_type(type);
        for (int i = 0; i < 20; i++) {
            uint8_t ct[64];
            for (auto &b : ct)
                b = (uint8_t)rng();
            Poly c;
            ASSERT_EQ(sample_in_ball(&c, ct, (size_t)p->lambda / 4, ctx, shake256, p->tau), 1);
            int nonzero = 0;
            for (uint32_t v : c.c) {
                ASSERT_TRUE(v == 0 || v == 1 || v == Q - 1) << v;
                nonzero += v != 0;
            }
            EXPECT_EQ(nonzero, p->tau);
        }
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(shake256);
}

TEST(MlDsaRounding, Edges)
{
    uint32_t t1, t0;
    power2round(4096, &t1, &t0);
    EXPECT_EQ(t1, 0u);
    EXPECT_EQ(t0, 4096u);
    power2round(4097, &t1, &t0);
    EXPECT_EQ(t1, 1u);
    EXPECT_EQ(t0, Q - 4095);
    // (q-1)/88: high part 43 with a positive low part wraps to 0, high part 0
    // with a non-positive low part to 43.
    const uint32_t g = GAMMA2_88;
    const uint32_t a43 = 43 * 2 * g + 5;
    ASSERT_EQ(high_bits(a43, g), 43u);
    EXPECT_EQ(use_hint(1, a43, g), 0u);
    EXPECT_EQ(use_hint(1, 0, g), 43u);
    EXPECT_EQ(use_hint(0, a43, g), 43u);
}

// HighBits/LowBits decompose every a in [0, q): a = r1 * 2 gamma2 + r0 (mod q)
// with r0 in (-gamma2, gamma2], except the top range, where r1 = 0 and
// r0 = a - q (FIPS 204 Decompose).
TEST(MlDsaRounding, DecomposeEveryValue)
{
    for (uint32_t g : {GAMMA2_88, GAMMA2_32}) {
        const uint32_t m = (Q - 1) / (2 * g);
        for (uint32_t a = 0; a < Q; a++) {
            int64_t r0 = a % (2 * g);
            if (r0 > (int64_t)g)
                r0 -= 2 * g;
            int64_t r1 = ((int64_t)a - r0) / (2 * g);
            if ((int64_t)a - r0 == Q - 1) {
                r1 = 0;
                r0 -= 1;
            }
            if (high_bits(a, g) != (uint32_t)r1 || low_bits(a, g) != (int32_t)r0)
                FAIL() << "a " << a << " gamma2 " << g;
            ASSERT_LT(high_bits(a, g), m);
        }
    }
}

} // namespace
