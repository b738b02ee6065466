// SLH-DSA under failing allocations (each allocation of an entry point
// failed in turn): key and context creation return NULL, key generation
// leaves the key empty, signing leaves the buffer as it was or wiped,
// verification fails; a run that succeeds gives the same result as without
// failures, and no run leaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "alloc_hooks.h"
#include "slh_dsa_test_util.h"
#include "tessarn/rand.h"

using namespace slhdsa_test;

namespace {

// Runs fn with each of its allocations failing in turn, each run on a new
// thread (so that what the thread keeps for itself is released before the
// blocks are counted); no run may leave a block behind.
template <typename Fn> void sweep(const char *what, Fn fn)
{
    SCOPED_TRACE(what);
    uint8_t r[32];
    ASSERT_EQ(RAND_bytes_ex(nullptr, r, sizeof(r), 256), 1);
    // One run without failures first: the library's shared caches (fetched
    // methods, parsed property queries) exist before the first count.
    std::thread(fn).join();
    const tsrn_test::AllocSweep sweep = tsrn_test::alloc_fail_sweep_threads(fn, 1000);
    for (const std::string &leak : sweep.leaks)
        ADD_FAILURE() << leak;
    EXPECT_GT(sweep.failed_runs, 0);
}

bool all_of(const Bytes &b, uint8_t v)
{
    return std::all_of(b.begin(), b.end(), [v](uint8_t x) { return x == v; });
}

TEST(SlhDsaAlloc, EveryEntryPoint)
{
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    for (const char *set : {"SLH-DSA-SHA2-192f", "SLH-DSA-SHAKE-128f"}) {
        SCOPED_TRACE(set);
        Key ref = gen_key(set);
        const size_t n = tsrn_slh_dsa_key_get_n(ref.get());
        const Bytes msg(1500, 0x61), ctx = {'c'};
        const Bytes ref_sig = sign(ref.get(), msg, ctx);
        const Bytes seeds(ref->priv, ref->priv + 3 * n);

        sweep("key and context creation", [&] {
            SLH_DSA_KEY *k = tsrn_slh_dsa_key_new(nullptr, "provider=default", set);
            if (k == nullptr)
                return;
            SLH_DSA_HASH_CTX *c = tsrn_slh_dsa_hash_ctx_new(ref.get());
            SLH_DSA_HASH_CTX *d = c != nullptr ? tsrn_slh_dsa_hash_ctx_dup(c) : nullptr;
            SLH_DSA_KEY *e = tsrn_slh_dsa_key_dup(k, 0x87);
            tsrn_slh_dsa_key_free(e);
            tsrn_slh_dsa_hash_ctx_free(d);
            tsrn_slh_dsa_hash_ctx_free(c);
            tsrn_slh_dsa_key_free(k);
        });
        sweep("key generation", [&] {
            Key k(tsrn_slh_dsa_key_new(nullptr, nullptr, set));
            Ctx c(k != nullptr ? tsrn_slh_dsa_hash_ctx_new(k.get()) : nullptr);
            if (c == nullptr)
                return; // creation is swept above
            if (tsrn_slh_dsa_generate_key(c.get(), k.get(), nullptr, seeds.data(), seeds.size())) {
                EXPECT_EQ(tsrn_slh_dsa_key_equal(k.get(), ref.get(), 0x87), 1);
            } else {
                EXPECT_EQ(tsrn_slh_dsa_key_has(k.get(), SLH_DSA_SELECT_PUBLIC), 0);
                EXPECT_TRUE(all_of(Bytes(k->priv, k->priv + sizeof(k->priv)), 0));
            }
        });
        sweep("signing", [&] {
            Ctx c(tsrn_slh_dsa_hash_ctx_new(ref.get()));
            if (c == nullptr)
                return;
            Bytes sig(ref_sig.size(), 0xee);
            size_t len = 0;
            if (tsrn_slh_dsa_sign(c.get(), msg.data(), msg.size(), ctx.data(), ctx.size(),
                                  nullptr, 1, sig.data(), &len, sig.size()))
                EXPECT_EQ(sig, ref_sig);
            else
                EXPECT_TRUE(all_of(sig, 0xee) || all_of(sig, 0));
        });
        sweep("verification", [&] {
            Ctx c(tsrn_slh_dsa_hash_ctx_new(ref.get()));
            if (c == nullptr)
                return;
            const int r = tsrn_slh_dsa_verify(c.get(), msg.data(), msg.size(), ctx.data(),
                                              ctx.size(), 1, ref_sig.data(), ref_sig.size());
            EXPECT_TRUE(r == 0 || r == 1);
        });
    }
}

} // namespace
