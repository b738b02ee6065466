// Constant-time check of ML-KEM decapsulation and encapsulation: the
// private vector, the implicit-rejection secret and the encapsulation
// entropy are marked undefined for the memory checker, which reports any
// branch or memory address derived from them. Valid and modified
// ciphertexts, every set, the portable and the AVX2 kernels.
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include <cstdio>
#include <vector>

#include "cap_override.h"
#include "crypto/ml_kem.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct KeyFree {
    void operator()(ML_KEM_KEY *k) const { tsrn_ml_kem_key_free(k); }
};
using Key = std::unique_ptr<ML_KEM_KEY, KeyFree>;

Key make_key(int type)
{
    Key k(tsrn_ml_kem_key_new(nullptr, nullptr, type));
    const Bytes seed(64, 0x3c);
    EXPECT_NE(tsrn_ml_kem_set_seed(seed.data(), seed.size(), k.get()), nullptr);
    EXPECT_EQ(tsrn_ml_kem_genkey(nullptr, 0, k.get()), 1);
    return k;
}

void mark_private(const ML_KEM_KEY *k)
{
    VALGRIND_MAKE_MEM_UNDEFINED(k->s, k->vinfo->prv_alloc);
}

void unmark_private(const ML_KEM_KEY *k)
{
    VALGRIND_MAKE_MEM_DEFINED(k->s, k->vinfo->prv_alloc);
}

void run_all_sets()
{
    for (int type : {ML_KEM_512_TYPE, ML_KEM_768_TYPE, ML_KEM_1024_TYPE}) {
        Key k = make_key(type);
        const ML_KEM_VINFO *v = k->vinfo;
        Bytes m(32, 0x21), ct(v->ctext_len), secret(32), out(32);
        VALGRIND_MAKE_MEM_UNDEFINED(m.data(), m.size());
        ASSERT_EQ(
            tsrn_ml_kem_encap_seed(ct.data(), ct.size(), secret.data(), 32, m.data(), 32, k.get()),
            1);
        VALGRIND_MAKE_MEM_DEFINED(ct.data(), ct.size());
        VALGRIND_MAKE_MEM_DEFINED(secret.data(), secret.size());
        for (bool modified : {false, true}) {
            Bytes c = ct;
            if (modified)
                c[c.size() / 3] ^= 4;
            mark_private(k.get());
            const int ok = tsrn_ml_kem_decap(out.data(), 32, c.data(), c.size(), k.get());
            unmark_private(k.get());
            VALGRIND_MAKE_MEM_DEFINED(out.data(), out.size());
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(out == secret, !modified) << v->name;
        }
    }
}

TEST(MlKemConstantTime, PortableKernels)
{
    TsrnCapScope scope;
    scope.clear_all();
    run_all_sets();
}

TEST(MlKemConstantTime, SelectedKernels)
{
    std::printf("kernels: %s\n", tsrn_ml_kem_select_kernels()->name);
    run_all_sets();
}

// The marked private key reaches the shared secret: a branch on it is
// reported (the harness would otherwise pass vacuously).
TEST(HarnessControl, BranchOnDecapsulatedSecretIsFlagged)
{
    Key k = make_key(ML_KEM_768_TYPE);
    Bytes m(32, 0x21), ct(k->vinfo->ctext_len), secret(32), out(32);
    ASSERT_EQ(
        tsrn_ml_kem_encap_seed(ct.data(), ct.size(), secret.data(), 32, m.data(), 32, k.get()), 1);
    mark_private(k.get());
    ASSERT_EQ(tsrn_ml_kem_decap(out.data(), 32, ct.data(), ct.size(), k.get()), 1);
    unmark_private(k.get());
    const unsigned before = VALGRIND_COUNT_ERRORS;
    volatile int sink = 0;
    if (out[0] & 1)
        sink = sink + 1;
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before);
}

}  // namespace
