// Constant-time check of ML-DSA signing. The private vectors, the signing
// seed K, the mask seed and everything derived from them are marked
// undefined for the memory checker, which reports any branch or memory index
// derived from them. The signing steps run as the library runs them; what a
// signature publishes (c~, and z and h of an accepted attempt) and the accept
// decision are marked defined where signing branches on them.
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include <cstring>
#include <vector>

#include "../../../../../crypto/ml_dsa/ml_dsa_local.h"
#include "internal/cpucap.h"

using namespace tsrn_ml_dsa;

namespace {

void secret(const void *p, size_t n) { VALGRIND_MAKE_MEM_UNDEFINED(p, n); }
void declassify(const void *p, size_t n) { VALGRIND_MAKE_MEM_DEFINED(p, n); }

struct KeyFree {
    void operator()(ML_DSA_KEY *k) const { tsrn_ml_dsa_key_free(k); }
};

std::unique_ptr<ML_DSA_KEY, KeyFree> make_key(int type)
{
    std::unique_ptr<ML_DSA_KEY, KeyFree> k(tsrn_ml_dsa_key_new(nullptr, nullptr, type));
    const unsigned char seed[32] = {0x42};
    if (!tsrn_ml_dsa_set_prekey(k.get(), 0, 0, seed, 32, nullptr, 0) || !tsrn_ml_dsa_generate_key(k.get()))
        return nullptr;
    return k;
}

std::vector<const NttImpl *> transform_sets()
{
    std::vector<const NttImpl *> sets{&ntt_portable};
    if (tsrn_cap_avx2())
        sets.push_back(&ntt_avx2);
    return sets;
}

// Sign_internal, step by step, on the given transform and sampler sets.
void sign_steps(const ML_DSA_KEY *key, const NttImpl &ntt, const SamplerImpl &sampler)
{
    const ML_DSA_PARAMS *p = key->params;
    const size_t k = p->k, l = p->l;
    const uint32_t gamma2 = (uint32_t)p->gamma2;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    std::vector<Poly> a(k * l), buf(3 * l + 7 * k + 1);
    ASSERT_EQ(sampler.expand_a(ctx, key->shake128_md, key->rho, a.data(), p), 1);
    Poly *next = buf.data();
    auto take = [&next](size_t n) {
        Vec v{next, n};
        next += n;
        return v;
    };
    AttemptVectors v;
    v.s1_hat = take(l), v.s2_hat = take(k), v.t0_hat = take(k), v.y = take(l), v.z = take(l);
    v.w = take(k), v.cs2 = take(k), v.ct0 = take(k), v.h = take(k);
    Vec w1 = take(k);
    Poly *c = next;
    memcpy(v.s1_hat.p, key->s1.p, l * sizeof(Poly));
    memcpy(v.s2_hat.p, key->s2.p, k * sizeof(Poly));
    memcpy(v.t0_hat.p, key->t0.p, k * sizeof(Poly));
    vector_ntt(ntt, v.s1_hat);
    vector_ntt(ntt, v.s2_hat);
    vector_ntt(ntt, v.t0_hat);
    // rho'' = SHAKE256(K || rnd || mu) is secret.
    uint8_t rho_pp[64], mu[64] = {1}, rnd[32] = {0};
    ASSERT_EQ(EVP_DigestInit_ex(ctx, key->shake256_md, nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx, key->K, 32) && EVP_DigestUpdate(ctx, rnd, 32)
                  && EVP_DigestUpdate(ctx, mu, 64) && EVP_DigestSqueeze(ctx, rho_pp, 64),
              1);
    const size_t w1_len = k * w1_poly_bytes(gamma2);
    std::vector<uint8_t> w1_buf(w1_len), sig(p->sig_len);
    uint8_t c_tilde[64];
    const size_t ct_len = (size_t)p->lambda / 4;
    bool accepted = false;
    for (uint32_t kappa = 0; !accepted; kappa += (uint32_t)l) {
        ASSERT_EQ(sampler.expand_mask(v.y, rho_pp, kappa, (uint32_t)p->gamma1, ctx, key->shake256_md), 1);
        memcpy(v.z.p, v.y.p, l * sizeof(Poly));
        vector_ntt(ntt, v.z);
        matrix_mul_ntt(ntt, a.data(), v.z, v.w);
        vector_ntt_inverse(ntt, v.w);
        for (size_t i = 0; i < k; i++)
            for (size_t j = 0; j < N; j++)
                w1.p[i].c[j] = high_bits(v.w.p[i].c[j], gamma2);
        ASSERT_EQ(w1_encode(w1, gamma2, w1_buf.data(), w1_len), 1);
        ASSERT_EQ(EVP_DigestInit_ex(ctx, key->shake256_md, nullptr) && EVP_DigestUpdate(ctx, mu, 64)
                      && EVP_DigestUpdate(ctx, w1_buf.data(), w1_len)
                      && EVP_DigestSqueeze(ctx, c_tilde, ct_len),
                  1);
        declassify(c_tilde, ct_len); // published in the signature
        ASSERT_EQ(sample_in_ball(c, c_tilde, ct_len, ctx, key->shake256_md, p->tau), 1);
        ntt.ntt(c);
        uint32_t accept = attempt_core(ntt, p, c, v);
        declassify(&accept, sizeof(accept)); // the accept decision
        accepted = accept != 0;
    }
    declassify(v.z.p, l * sizeof(Poly));
    declassify(v.h.p, k * sizeof(Poly));
    const Sig out{v.z, v.h, c_tilde, ct_len};
    EXPECT_EQ(sig_encode(&out, p, sig.data()), 1);
    EVP_MD_CTX_free(ctx);
}

void mark_private(const ML_DSA_KEY *key)
{
    const ML_DSA_PARAMS *p = key->params;
    secret(key->K, sizeof(key->K));
    secret(key->s1.p, (p->l + 2 * p->k) * sizeof(Poly)); // s1, s2, t0
}

TEST(MlDsaConstantTime, SigningSteps)
{
    for (int type : {1457, 1458, 1459}) {
        auto key = make_key(type);
        ASSERT_TRUE(key);
        mark_private(key.get());
        for (const NttImpl *ntt : transform_sets())
            for (const SamplerImpl *s : {&sampler_portable, &sampler_x4}) {
                SCOPED_TRACE(std::string(ntt->name) + " " + s->name);
                sign_steps(key.get(), *ntt, *s);
            }
    }
}

// The private key's encodings and the rounding of key generation.
TEST(MlDsaConstantTime, PrivateKeyCodecAndRounding)
{
    auto key = make_key(1458);
    ASSERT_TRUE(key);
    mark_private(key.get());
    ASSERT_EQ(tsrn_ml_dsa_sk_encode(key.get()), 1);
    const ML_DSA_PARAMS *p = key->params;
    std::vector<uint8_t> sk(tsrn_ml_dsa_key_get_priv(key.get()),
                            tsrn_ml_dsa_key_get_priv(key.get()) + p->sk_len);
    std::vector<Poly> s(p->l);
    const int ok = unpack_eta_vec(Vec{s.data(), p->l}, p->eta, sk.data() + 128);
    declassify(&ok, sizeof(ok));
    EXPECT_EQ(ok, 1);
    unpack_t0_vec(Vec{s.data(), 1}, sk.data() + p->sk_len - T0_POLY_BYTES);
    uint32_t t1, t0;
    for (uint32_t j = 0; j < N; j++)
        power2round(key->t0.p[0].c[j] ^ (j << 12), &t1, &t0);
    const uint32_t norm = vector_max_norm(key->s1);
    declassify(&norm, sizeof(norm));
    EXPECT_LE(norm, (uint32_t)p->eta);
}

} // namespace

// The harness must catch a routine that is not constant time: SampleInBall
// (which signing runs only on the published c~) branches on its input.
TEST(HarnessControl, SecretDependentBranchIsFlagged)
{
    EVP_MD *shake = EVP_MD_fetch(nullptr, "SHAKE-256", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    uint8_t c_tilde[32] = {7};
    VALGRIND_MAKE_MEM_UNDEFINED(c_tilde, sizeof(c_tilde));
    const unsigned before = VALGRIND_COUNT_ERRORS;
    Poly c;
    (void)sample_in_ball(&c, c_tilde, sizeof(c_tilde), ctx, shake, 39);
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before);
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(shake);
}
