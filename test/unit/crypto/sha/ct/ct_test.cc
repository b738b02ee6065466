// Constant-time check of the hash block functions: message bytes and
// chaining words are marked undefined for the memory checker, which then
// reports any branch or memory address that depends on them. Run under
// the checker with an error exit code; outside it the marks do nothing.
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "crypto/md5.h"
#include "crypto/ripemd.h"
#include "crypto/sha.h"
#include "crypto/sm3.h"
#include "internal/cpucap.h"

namespace {

struct Impl {
    const char *name;
    bool runnable;
    size_t block;
    size_t ctx_size;
    std::function<void(void *, const uint8_t *, size_t)> fn;
};

template <class Ctx>
std::function<void(void *, const uint8_t *, size_t)> wrap(void (*f)(Ctx *, const void *, size_t))
{
    return [f](void *c, const uint8_t *in, size_t n) { f(static_cast<Ctx *>(c), in, n); };
}

std::vector<Impl> impls()
{
    const bool ssse3 = tsrn_cap_ssse3(), avx = tsrn_cap_avx(), sha = tsrn_cap_sha() && ssse3;
    const bool avx2 = tsrn_cap_avx2() && tsrn_cap_bmi1() && tsrn_cap_bmi2();
    return {
        {"sha1_scalar", true, 64, sizeof(SHA_CTX), wrap(sha1_blocks_scalar)},
        {"sha1_ssse3", ssse3, 64, sizeof(SHA_CTX), wrap(sha1_blocks_ssse3)},
        {"sha1_avx", ssse3 && avx, 64, sizeof(SHA_CTX), wrap(sha1_blocks_avx)},
        {"sha1_avx2", avx2, 64, sizeof(SHA_CTX), wrap(sha1_blocks_avx2)},
        {"sha1_shani", sha, 64, sizeof(SHA_CTX), wrap(sha1_blocks_shani)},
        {"sha256_scalar", true, 64, sizeof(SHA256_CTX), wrap(sha256_blocks_scalar)},
        {"sha256_ssse3", ssse3, 64, sizeof(SHA256_CTX), wrap(sha256_blocks_ssse3)},
        {"sha256_avx", ssse3 && avx, 64, sizeof(SHA256_CTX), wrap(sha256_blocks_avx)},
        {"sha256_avx2", avx2, 64, sizeof(SHA256_CTX), wrap(sha256_blocks_avx2)},
        {"sha256_shani", sha, 64, sizeof(SHA256_CTX), wrap(sha256_blocks_shani)},
        {"sha512_scalar", true, 128, sizeof(SHA512_CTX), wrap(sha512_blocks_scalar)},
        {"sha512_avx", ssse3 && avx, 128, sizeof(SHA512_CTX), wrap(sha512_blocks_avx)},
        {"sha512_avx_bmi2", ssse3 && avx && avx2, 128, sizeof(SHA512_CTX), wrap(sha512_blocks_avx_bmi2)},
        {"sha512_avx2", avx2, 128, sizeof(SHA512_CTX), wrap(sha512_blocks_avx2)},
        {"sha512_xop", tsrn_cap_xop() != 0, 128, sizeof(SHA512_CTX), wrap(sha512_blocks_xop)},
        {"md5", true, 64, sizeof(MD5_CTX), wrap(md5_blocks)},
        {"sm3", true, 64, sizeof(SM3_CTX), wrap(sm3_blocks)},
        {"ripemd160", true, 64, sizeof(RIPEMD160_CTX), wrap(ripemd160_blocks)},
    };
}

} // namespace

TEST(ConstantTime, BlockFunctionsDoNotBranchOnSecrets)
{
    for (const auto &im : impls()) {
        if (!im.runnable)
            continue;
        SCOPED_TRACE(im.name);
        for (size_t n : {1, 2, 3}) {
            std::vector<uint8_t> ctx(im.ctx_size, 0x5a), msg(n * im.block, 0xc3);
            // The chaining words come first in every record; mark the whole
            // record and the message as secret.
            VALGRIND_MAKE_MEM_UNDEFINED(ctx.data(), ctx.size());
            VALGRIND_MAKE_MEM_UNDEFINED(msg.data(), msg.size());
            im.fn(ctx.data(), msg.data(), n);
            VALGRIND_MAKE_MEM_DEFINED(ctx.data(), ctx.size());
        }
    }
}

// The record operations over secret data: only lengths steer them.
TEST(ConstantTime, DigestOfSecretData)
{
    std::vector<uint8_t> msg(300, 0x3c);
    VALGRIND_MAKE_MEM_UNDEFINED(msg.data(), msg.size());
    unsigned char out[64];

    SHA256_CTX c2;
    SHA256_Init(&c2);
    SHA256_Update(&c2, msg.data(), 17);
    SHA256_Update(&c2, msg.data() + 17, msg.size() - 17);
    EXPECT_EQ(SHA256_Final(out, &c2), 1);

    SHA512_CTX c5;
    SHA512_Init(&c5);
    SHA512_Update(&c5, msg.data(), 17);
    SHA512_Update(&c5, msg.data() + 17, msg.size() - 17);
    EXPECT_EQ(SHA512_Final(out, &c5), 1);

    SHA_CTX c1;
    SHA1_Init(&c1);
    SHA1_Update(&c1, msg.data(), msg.size());
    SHA1_Final(out, &c1);
    VALGRIND_MAKE_MEM_DEFINED(out, sizeof(out));
}
