// ML-KEM under failing allocations (every allocation of each entry point
// failed in turn): a failed call leaves the key empty or as it was, leaves
// the caller's buffer untouched or wiped, and leaks nothing; and every
// block that held private material is zero when it is released.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "alloc_hooks.h"
#include "ml_kem_test_util.h"
#include "tessarn/err.h"
#include "tessarn/rand.h"

using namespace mlkem_test;

namespace {

bool all_of(const Bytes &b, uint8_t v)
{
    return std::all_of(b.begin(), b.end(), [v](uint8_t x) { return x == v; });
}

// Runs fn with each of its allocations failing in turn; checks that no
// block is left behind by any run. Each run is on a new thread, so that
// what the thread keeps for itself (its error queue, its random
// generators) is released before the blocks are counted.
template <typename Fn> void sweep(const char *what, Fn fn)
{
    SCOPED_TRACE(what);
    // The shared random generator exists before the first count.
    uint8_t r[32];
    ASSERT_EQ(RAND_bytes_ex(nullptr, r, sizeof(r), 256), 1);
    const tsrn_test::AllocSweep sweep = tsrn_test::alloc_fail_sweep_threads(fn, 1000);
    for (const std::string &leak : sweep.leaks)
        ADD_FAILURE() << leak;
    EXPECT_GT(sweep.failed_runs, 0);
}

TEST(MlKemAlloc, FailedCallsLeaveNothingBehind)
{
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    const int type = ML_KEM_768_TYPE;
    Key src = key_from_seed(type);
    const ML_KEM_VINFO *v = src->vinfo;
    const Bytes dk = encoded_private(src.get()), seed(64, 0x42), m(32, 9);

    sweep("generation", [&] {
        Key k = new_key(type);
        if (k == nullptr || tsrn_ml_kem_set_seed(seed.data(), seed.size(), k.get()) == nullptr)
            return;
        Bytes ek(v->pubkey_len, 0xa5);
        if (tsrn_ml_kem_genkey(ek.data(), ek.size(), k.get()) == 1) {
            EXPECT_EQ(encoded_private(k.get()), dk);
            return;
        }
        EXPECT_FALSE(tsrn_ml_kem_have_pubkey(k.get()));
        EXPECT_TRUE(all_of(ek, 0xa5) || all_of(ek, 0));
    });
    sweep("private key import", [&] {
        Key k = new_key(type);
        if (k == nullptr)
            return;
        if (tsrn_ml_kem_parse_private_key(dk.data(), dk.size(), k.get()) == 1) {
            EXPECT_EQ(encoded_private(k.get()), dk);
        } else {
            EXPECT_FALSE(tsrn_ml_kem_have_pubkey(k.get()));
        }
    });
    sweep("duplication", [&] {
        Key d(tsrn_ml_kem_key_dup(src.get(), 1));
        if (d != nullptr) {
            EXPECT_EQ(encoded_private(d.get()), dk);
        }
    });
    Bytes ct_ok(v->ctext_len), secret_ok(32);
    ASSERT_EQ(tsrn_ml_kem_encap_seed(ct_ok.data(), ct_ok.size(), secret_ok.data(), 32, m.data(), 32,
                                     src.get()),
              1);
    sweep("encapsulation", [&] {
        Bytes ct(v->ctext_len, 0xa5), secret(32, 0xa5);
        if (tsrn_ml_kem_encap_seed(ct.data(), ct.size(), secret.data(), 32, m.data(), 32,
                                   src.get()) == 1) {
            EXPECT_EQ(ct, ct_ok);
            EXPECT_EQ(secret, secret_ok);
            return;
        }
        EXPECT_TRUE(all_of(ct, 0xa5) || all_of(ct, 0));
        EXPECT_TRUE(all_of(secret, 0xa5));
    });
    sweep("decapsulation", [&] {
        Bytes secret(32);
        if (tsrn_ml_kem_decap(secret.data(), 32, ct_ok.data(), ct_ok.size(), src.get()) == 1) {
            EXPECT_EQ(secret, secret_ok);
        } else {
            EXPECT_NE(secret, secret_ok);
        }
    });
}

// Blocks that held the seed, the private vector or z are zero when freed.
TEST(MlKemAlloc, PrivateMaterialIsWipedBeforeRelease)
{
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    tsrn_test::alloc_released_take();
    tsrn_test::alloc_track(true);
    {
        Key k = key_from_seed(ML_KEM_1024_TYPE, 0x33);
        Key d(tsrn_ml_kem_key_dup(k.get(), 1));
        ASSERT_NE(d, nullptr);
        Key p = new_key(ML_KEM_1024_TYPE);
        const Bytes dk = encoded_private(k.get());
        ASSERT_EQ(tsrn_ml_kem_parse_private_key(dk.data(), dk.size(), p.get()), 1);
    }
    tsrn_test::alloc_track(false);
    const ML_KEM_VINFO *v = tsrn_ml_kem_get_vinfo(ML_KEM_1024_TYPE);
    int private_blocks = 0;
    for (const auto &r : tsrn_test::alloc_released_take()) {
        if (r.size == v->prv_alloc || r.size == ML_KEM_SEED_BYTES) {
            private_blocks++;
            EXPECT_TRUE(r.zero) << r.size;
        }
    }
    // The seed store, and the private part of the three keys.
    EXPECT_GE(private_blocks, 4);
}

}  // namespace
