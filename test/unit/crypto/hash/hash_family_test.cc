// What every digest of the hash families must do, over one table: agree with
// an independent implementation for every length up to a few blocks (both
// padding thresholds included), whole, in random pieces and from unaligned
// input; and leave an empty, wiped buffer after the final step.
#include <gtest/gtest.h>
#include <nettle/md5.h>
#include <nettle/ripemd160.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <nettle/sm3.h>

#include <functional>
#include <string>
#include <vector>

#include "../sha/hash_test_util.h"
#include "crypto/md5.h"
#include "crypto/ripemd.h"
#include "crypto/sha.h"
#include "crypto/sm3.h"

namespace {

using namespace hashtest;

// Runs one set of checks over a table of digests, with Nettle as the independent side. Each entry
// pairs a Digest, which hides the typed init, update and final calls, with a function that
// inspects the finished context. families() builds the table, and the parameterized tests run once
// for each entry. The wiped check reads raw context memory, so both halves of an entry must be
// made for the same context type.
struct Family {
    Digest d;
    // Whether a context's buffer is all zero and empty.
    std::function<bool(const void *)> wiped;
};

// Takes a void pointer so that one function type fits every context. It needs only the buf and
// fill members.
template <class Ctx> bool wiped(const void *c)
{
    const Ctx *x = static_cast<const Ctx *>(c);
    for (auto b : x->buf)
        if (b != 0)
            return false;
    return x->fill == 0;
}

template <class Ctx, class Init, class Update, class Final>
Family family(const char *name, size_t dlen, size_t blen, Init init, Update update, Final fin,
              const nettle_hash *peer)
{
    return Family{make_digest<Ctx>(name, dlen, blen, init, update, fin, peer), wiped<Ctx>};
}

std::vector<Family> families()
{
    // SHA512_224 and SHA512_256 share update and final with SHA512. Only their init and digest
    // length differ.
    return {
        family<MD5_CTX>("MD5", 16, 64, MD5_Init, MD5_Update, MD5_Final, &nettle_md5),
        family<RIPEMD160_CTX>("RIPEMD160", 20, 64, RIPEMD160_Init, RIPEMD160_Update,
                              RIPEMD160_Final, &nettle_ripemd160),
        family<SM3_CTX>("SM3", 32, 64, tsrn_sm3_init, tsrn_sm3_update, tsrn_sm3_final,
                        &nettle_sm3),
        family<SHA_CTX>("SHA1", 20, 64, SHA1_Init, SHA1_Update, SHA1_Final, &nettle_sha1),
        family<SHA256_CTX>("SHA224", 28, 64, SHA224_Init, tsrn_sha256_update, SHA224_Final,
                           &nettle_sha224),
        family<SHA256_CTX>("SHA256", 32, 64, SHA256_Init, SHA256_Update, SHA256_Final,
                           &nettle_sha256),
        family<SHA512_CTX>("SHA384", 48, 128, SHA384_Init, tsrn_sha512_update, SHA384_Final,
                           &nettle_sha384),
        family<SHA512_CTX>("SHA512", 64, 128, SHA512_Init, SHA512_Update, SHA512_Final,
                           &nettle_sha512),
        family<SHA512_CTX>("SHA512_224", 28, 128, tsrn_sha512_224_init, SHA512_Update,
                           SHA512_Final, &nettle_sha512_224),
        family<SHA512_CTX>("SHA512_256", 32, 128, tsrn_sha512_256_init, SHA512_Update,
                           SHA512_Final, &nettle_sha512_256),
    };
}

class HashFamily : public ::testing::TestWithParam<Family> {};

TEST_P(HashFamily, AgreesWithIndependentImplementation)
{
    const Digest &d = GetParam().d;
    // A fixed seed gives the same messages and splits on each run.
    std::mt19937_64 rng(1);
    // For 64-byte blocks this goes up to 259. It passes 55, where the padding byte and 8 length
    // bytes just fit (55 + 1 + 8 = 64), and 56, which needs another block.
    for (size_t len = 0; len <= 4 * d.block_size + 3; len++) {
        Bytes msg = random_bytes(rng, len);
        Bytes want = peer_digest(d.peer, msg.data(), msg.size());
        ASSERT_EQ(d.run(msg), want) << "len " << len;
        ASSERT_EQ(run_split(d, msg, rng), want) << "split, len " << len;
        Bytes shifted(len + 1);
        // An empty vector may give a null pointer, which memcpy does not allow even for length 0.
        if (len != 0)
            memcpy(shifted.data() + 1, msg.data(), len);
        ASSERT_EQ(d.run(shifted.data() + 1, len), want) << "unaligned, len " << len;
    }
}

TEST_P(HashFamily, FinalLeavesAnEmptyWipedBuffer)
{
    const Family &f = GetParam();
    // Data left in the buffer, and a whole block processed plus a tail.
    for (size_t len : {f.d.block_size - 3, f.d.block_size + 5}) {
        // For 64-byte blocks the lengths are 61, too long for the padding to fit in the same
        // block, and 69, which leaves a tail of 5.
        std::vector<uint8_t> ctx(f.d.ctx_size);
        // The filler is nonzero, so message bytes left in the buffer would show.
        Bytes msg(len, 0x77), out(f.d.digest_len);
        f.d.init(ctx.data());
        f.d.update(ctx.data(), msg.data(), msg.size());
        ASSERT_EQ(f.d.final(ctx.data(), out.data()), 1);
        EXPECT_TRUE(f.wiped(ctx.data())) << "len " << len;
    }
}

INSTANTIATE_TEST_SUITE_P(Digests, HashFamily, ::testing::ValuesIn(families()),
                         [](const ::testing::TestParamInfo<Family> &i) {
                             // Becomes part of the test name, where GoogleTest accepts only
                             // letters, digits and underscores.
                             return std::string(i.param.d.name);
                         });

}  // namespace
