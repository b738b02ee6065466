// One ML-DSA key serves signing and verification on several threads at once:
// every thread gets the signature a single thread gets.
#include <gtest/gtest.h>

#include <thread>

#include "../ml_dsa_test_util.h"

using namespace mldsa_test;

namespace {

TEST(MlDsaThreads, SharedKeySignsAndVerifies)
{
    Key k = key_from_seed(1458, Bytes(32, 0x33));
    ASSERT_TRUE(k);
    const Bytes rnd(32, 0);
    std::vector<Bytes> msgs, want;
    for (unsigned char i = 0; i < 4; i++) {
        msgs.push_back(Bytes(100, i));
        want.push_back(sign(k.get(), msgs.back(), rnd));
    }
    std::vector<int> ok(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; t++)
        threads.emplace_back([&, t] {
            int good = 1;
            for (int round = 0; round < 3; round++) {
                const Bytes sig = sign(k.get(), msgs[t], rnd);
                good &= sig == want[t] && verify(k.get(), msgs[t], sig) == 1;
            }
            ok[t] = good;
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(ok, std::vector<int>(4, 1));
}

} // namespace
