// One key shared by several threads: the lazily built Montgomery contexts
// and the per-thread blinding pairs are created under the key's lock while
// private and public operations run at once. Results are checked against
// GMP; each thread ends up with a pair of its own.
#include <latch>
#include <thread>
#include <vector>

#include "../rsa_test_util.h"
#include "internal/sparse_array.h"

namespace {

using namespace rsatest;

TEST(RsaThreads, SharedKeyGivesEachThreadItsOwnBlinding)
{
    const KeyParts k = gmp_key(1024, 2, 313);
    Rsa rsa = make_key(k);
    const Mpz n(k.n), d(k.d);
    constexpr int kThreads = 4, kRounds = 6;
    std::vector<int> failures(kThreads, 0);
    // Every thread stays alive until all are done, so no thread id is
    // handed out twice.
    std::latch done(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; i++) {
                Bytes in(128, 0);
                in[127] = (unsigned char)(t * kRounds + i + 2);
                in[1] = (unsigned char)t;
                Bytes sig(128), back(128);
                Mpz m, want;
                mpz_import(m.v, in.size(), 1, 1, 1, 0, in.data());
                mpz_powm(want.v, m.v, d.v, n.v);
                Mpz got;
                if (RSA_encrypt_private(128, in.data(), sig.data(), rsa.get(), RSA_PAD_NONE) != 128)
                    failures[t]++;
                mpz_import(got.v, sig.size(), 1, 1, 1, 0, sig.data());
                if (mpz_cmp(got.v, want.v) != 0)
                    failures[t]++;
                if (RSA_decrypt_public(128, sig.data(), back.data(), rsa.get(), RSA_PAD_NONE) != 128 ||
                    back != in)
                    failures[t]++;
            }
            done.arrive_and_wait();
        });
    }
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(failures[t], 0) << t;
    EXPECT_EQ(tsrn_sparse_array_num(rsa->blindings), (size_t)kThreads);
}

}  // namespace
