// The default provider's digests, driven through the high-level digest API.
#include <gtest/gtest.h>
#include <nettle/nettle-meta.h>
#include <nettle/sha3.h>

#include "../crypto/sha/hash_test_util.h"
#include "crypto/evp.h"
#include "tessarn/core_names.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"

using hashtest::Bytes;
using hashtest::hex;
using hashtest::unhex;

namespace {

// Lets std::unique_ptr give back a fetched digest, so the reference is returned even when a failed
// ASSERT leaves the test early.
struct MdDeleter {
    void operator()(EVP_MD *m) const { EVP_MD_free(m); }
};
struct CtxDeleter {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};
using MdPtr = std::unique_ptr<EVP_MD, MdDeleter>;
using CtxPtr = std::unique_ptr<EVP_MD_CTX, CtxDeleter>;

// The caller owns the returned reference. An unknown name gives an empty pointer, which is why the
// table-driven tests assert on the result before they use it.
MdPtr fetch(const char *name)
{
    return MdPtr(EVP_MD_fetch(nullptr, name, nullptr));
}

// Digest of data fed in the given pieces.
Bytes evp_digest(const EVP_MD *md, const Bytes &data, size_t piece = SIZE_MAX)
{
    // Checks in this helper are EXPECT, not ASSERT: gtest's ASSERT macros return without a value
    // and so do not compile in a function that returns Bytes.
    CtxPtr ctx(EVP_MD_CTX_new());
    EXPECT_EQ(EVP_DigestInit_ex(ctx.get(), md, nullptr), 1);
    // piece must not be 0, or off would never advance. With 137 bytes and a piece of 70 the
    // updates get 70 and then 67 bytes; the default SIZE_MAX gives one update. Empty data makes no
    // update at all, so final follows init directly.
    for (size_t off = 0; off < data.size();) {
        size_t n = std::min(piece, data.size() - off);
        EXPECT_EQ(EVP_DigestUpdate(ctx.get(), data.data() + off, n), 1);
        off += n;
    }
    // The buffer starts at the largest digest size and is cut to the length that final reports.
    // For the "NULL" digest that is 0, which hex() turns into the empty string the table expects.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EXPECT_EQ(EVP_DigestFinal_ex(ctx.get(), out.data(), &len), 1);
    out.resize(len);
    return out;
}

// Takes the output length from the caller, since a SHAKE digest has none of its own. Unlike
// evp_digest it makes one update even for empty data, so the zero-length update is covered as
// well.
Bytes xof(const char *name, const Bytes &data, size_t outlen)
{
    MdPtr md = fetch(name);
    CtxPtr ctx(EVP_MD_CTX_new());
    EXPECT_EQ(EVP_DigestInit_ex(ctx.get(), md.get(), nullptr), 1);
    EXPECT_EQ(EVP_DigestUpdate(ctx.get(), data.data(), data.size()), 1);
    Bytes out(outlen);
    EXPECT_EQ(EVP_DigestFinalXOF(ctx.get(), out.data(), outlen), 1);
    return out;
}

// The bytes of the string without its terminating NUL, which would otherwise be hashed too.
Bytes str(const char *s)
{
    return Bytes(s, s + strlen(s));
}

// Published examples: FIPS 180-4 and FIPS 202 ("abc"), RFC 1321, RFC 7693
// Appendix A, GB/T 32905 Example 1, the RIPEMD-160 reference page.
TEST(ProvDigests, KnownAnswers)
{
    // These two are named because the MD5-SHA1 row is their concatenation: 32 + 40 hex digits, or
    // 36 bytes, the size FixedParameters expects for that digest.
    const std::string md5 = "900150983cd24fb0d6963f7d28e17f72";
    const std::string sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
    // The names mix spellings on purpose of coverage: with and without hyphens, "SHA-" and
    // "SHA2-", and an object identifier for SHA-512. A row therefore checks the name lookup as
    // well as the hash.
    const struct {
        const char *name;
        std::string hex;
    } cases[] = {
        {"SHA1", sha1},
        {"SHA-224", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {"SHA256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"SHA2-384",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
         "34c825a7"},
        {"2.16.840.1.101.3.4.2.3",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
         "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"SHA512-224", "4634270f707b6a54daae7530460842e20e37ed265ceee9a43e8924aa"},
        {"SHA2-512/256", "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23"},
        {"SHA3-224", "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf"},
        {"SHA3-256", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {"SHA3-384",
         "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b298d88cea927ac7f539f1edf2"
         "28376d25"},
        {"SHA3-512",
         "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec576"
         "47e3934057340b4cf408d5a56592f8274eec53f0"},
        {"MD5", md5},
        {"MD5-SHA1", md5 + sha1},
        {"RIPEMD160", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"SM3", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
        {"BLAKE2s256", "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982"},
        {"BLAKE2B-512",
         "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de"
         "4533cc9518d38aa8dbf1925ab92386edd4009923"},
        {"NULL", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MdPtr md = fetch(c.name);
        ASSERT_NE(md, nullptr);
        EXPECT_EQ(hex(evp_digest(md.get(), str("abc"))), c.hex);
        // One byte per update sends the input through the partial-block buffer; the result must
        // not depend on how the message was split.
        EXPECT_EQ(hex(evp_digest(md.get(), str("abc"), 1)), c.hex);
    }
    // Keccak with the original padding, empty input.
    EXPECT_EQ(hex(evp_digest(fetch("KECCAK-256").get(), {})),
              "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
    // FIPS 202 SHAKE on the empty message.
    EXPECT_EQ(hex(xof("SHAKE128", {}, 32)),
              "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26");
    // 64 bytes are asked for here against 32 above; both fit in one output block (136 and 168
    // bytes), so longer output is left to the Nettle comparison below.
    EXPECT_EQ(hex(xof("SHAKE-256", {}, 64)),
              "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762fd75dc4ddd8c0f200cb05"
              "019d67b592f6fc821c49479ab48640292eacb3b7c4be");
}

// Random lengths across block boundaries, fed whole and in random pieces.
TEST(ProvDigests, MatchNettleOnRandomInputs)
{
    // Each digest is paired with Nettle's descriptor for the same function, so expected values
    // come from an independent implementation and no constants are needed.
    const struct {
        const char *name;
        const nettle_hash *peer;
    } cases[] = {
        {"SHA1", &nettle_sha1},           {"SHA2-224", &nettle_sha224},
        {"SHA2-256", &nettle_sha256},     {"SHA2-384", &nettle_sha384},
        {"SHA2-512", &nettle_sha512},     {"SHA2-512/224", &nettle_sha512_224},
        {"SHA2-512/256", &nettle_sha512_256}, {"SHA3-224", &nettle_sha3_224},
        {"SHA3-256", &nettle_sha3_256},   {"SHA3-384", &nettle_sha3_384},
        {"SHA3-512", &nettle_sha3_512},   {"MD5", &nettle_md5},
        {"RIPEMD-160", &nettle_ripemd160}, {"SM3", &nettle_sm3},
    };
    // The fixed seed makes a failure repeat. All cases draw from this one generator in turn, so
    // adding or moving a row changes the data of the rows after it.
    std::mt19937_64 rng(0x70726f76);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MdPtr md = fetch(c.name);
        ASSERT_NE(md, nullptr);
        // The lengths sit around padding and block edges. With 64-byte blocks, 55 bytes plus the
        // 0x80 byte and an 8-byte length fill one block exactly, while 56 needs a second. 111 and
        // 112 do the same for 128-byte blocks with a 16-byte length, and 135 to 137 surround the
        // SHA3-256 rate of 136.
        for (size_t len : {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 135, 136, 137, 1000,
                           4099}) {
            Bytes data = hashtest::random_bytes(rng, len);
            Bytes want = hashtest::peer_digest(c.peer, data.data(), data.size());
            EXPECT_EQ(evp_digest(md.get(), data), want) << len;
            // The piece size runs from 1 to 70. The added 1 keeps it from being zero, which would
            // hang evp_digest, and the range reaches past a 64-byte block so that updates both
            // fill and overrun the buffer.
            EXPECT_EQ(evp_digest(md.get(), data, 1 + rng() % 70), want) << len;
        }
    }
    // SHAKE256 has the same 136-byte rate as SHA3-256 and differs in its padding, so Nettle
    // absorbs with the SHA3-256 context and only the final call makes it SHAKE.
    for (size_t len : {0, 135, 136, 137, 3000}) {
        Bytes data = hashtest::random_bytes(rng, len);
        sha3_256_ctx p;
        sha3_256_init(&p);
        sha3_256_update(&p, data.size(), data.data());
        // 300 bytes of output is more than two blocks of 136 (272), so the sponge must be permuted
        // again twice while it is squeezed.
        Bytes want(300);
        sha3_256_shake(&p, want.size(), want.data());
        EXPECT_EQ(xof("SHAKE256", data, 300), want) << len;
    }
}

// Asks the implementation directly for four constants in one call. Each entry points at the
// caller's variable, with its size, so the provider writes straight into it; the entry with a null
// key ends the array.
int get_size_params(const EVP_MD *md, size_t *size, size_t *block, int *xof, int *absent)
{
    TSRN_PARAM p[] = {
        {TSRN_DIGEST_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, size, sizeof(*size), 0},
        {TSRN_DIGEST_PARAM_BLOCK_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, block, sizeof(*block), 0},
        {TSRN_DIGEST_PARAM_XOF, TSRN_PARAM_INTEGER, xof, sizeof(*xof), 0},
        {TSRN_DIGEST_PARAM_ALGID_ABSENT, TSRN_PARAM_INTEGER, absent, sizeof(*absent), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    return md->get_params(p);
}

TEST(ProvDigests, FixedParameters)
{
    // For the Keccak family the block is the sponge rate, 200 bytes less twice the security
    // strength: 200 - 2 * 48 = 104 for KECCAK-384 and 200 - 2 * 16 = 168 for CSHAKE-KECCAK-128.
    // SHAKE-256 reports size 0 because it has no default output length.
    const struct {
        const char *name;
        size_t size, block;
        int xof, absent;
    } cases[] = {
        {"SHA2-256", 32, 64, 0, 1},      {"SHA2-512/224", 28, 128, 0, 1},
        {"SHAKE-256", 0, 136, 1, 1},     {"CSHAKE-KECCAK-128", 32, 168, 1, 0},
        {"KECCAK-384", 48, 104, 0, 1},   {"BLAKE2B-512", 64, 128, 0, 0},
        {"MD5-SHA1", 36, 64, 0, 0},      {"NULL", 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MdPtr md = fetch(c.name);
        ASSERT_NE(md, nullptr);
        // Start values that occur in no row, so a parameter the provider fails to write shows up
        // as a mismatch, also where 0 is expected.
        size_t size = 99, block = 99;
        int xof = 9, absent = 9;
        ASSERT_EQ(get_size_params(md.get(), &size, &block, &xof, &absent), 1);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(block, c.block);
        EXPECT_EQ(xof, c.xof);
        EXPECT_EQ(absent, c.absent);
    }
    // A key given twice is refused.
    MdPtr md = fetch("SHA256");
    // Two separate targets under the same key: the call has to notice the repeat itself, not
    // merely overwrite one variable.
    size_t a = 0, b = 0;
    TSRN_PARAM twice[] = {
        {TSRN_DIGEST_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, &a, sizeof(a), 0},
        {TSRN_DIGEST_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, &b, sizeof(b), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    // The queue is emptied first so that the reason read below can only come from this call.
    ERR_clear_error();
    EXPECT_EQ(md->get_params(twice), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PROV_R_REPEATED_PARAMETER);
    ERR_clear_error();
}

// Direct calls on the implementation, for the contracts the high-level API
// hides (short output buffer, squeeze after final).
struct Impl {
    // The unique_ptr member makes this struct uncopyable, so the raw ctx has one owner and is
    // freed once.
    MdPtr md;
    void *ctx;
    explicit Impl(const char *name) : md(fetch(name))
    {
        // Contexts come straight from the method table with a null provider context, and are
        // initialised at once so that a test can start with dupdate, dfinal or dsqueeze.
        ctx = md->newctx(nullptr);
        EXPECT_EQ(md->dinit(ctx, nullptr), 1);
    }
    // The destructor body runs before the members are destroyed, so md is still valid when its
    // freectx is called.
    ~Impl() { md->freectx(ctx); }
};

TEST(ProvDigests, FinalCapacityAndCopy)
{
    Impl a("SHA2-256");
    ASSERT_EQ(a.md->dupdate(a.ctx, (const unsigned char *)"abc", 3), 1);
    // The copy is taken in mid-stream, after "abc" went in, so b can finish by itself whatever
    // happens to the original.
    void *b = a.md->dupctx(a.ctx);
    unsigned char out[32], out2[32];
    // A marker value: a refused final must leave the length untouched, as the check after the next
    // call shows.
    size_t outl = 777;
    // 31 is one byte short of a SHA-256 digest; the capacity is a hard limit and the output is not
    // truncated to it.
    EXPECT_EQ(a.md->dfinal(a.ctx, out, &outl, 31), 0);
    EXPECT_EQ(outl, 777u);
    EXPECT_EQ(a.md->dfinal(b, out, &outl, 32), 1);
    EXPECT_EQ(outl, 32u);
    a.md->copyctx(a.ctx, b);  // b is finished: the copy must be re-initialised
    ASSERT_EQ(a.md->dinit(a.ctx, nullptr), 1);
    ASSERT_EQ(a.md->dupdate(a.ctx, (const unsigned char *)"abc", 3), 1);
    // After the restart the same message must give the digest that b gave, so no trace of the
    // copied, finished state may remain.
    EXPECT_EQ(a.md->dfinal(a.ctx, out2, &outl, 32), 1);
    EXPECT_EQ(Bytes(out, out + 32), Bytes(out2, out2 + 32));
    // b came from dupctx and belongs to no Impl, so it is freed by hand while a's method table is
    // still held.
    a.md->freectx(b);
}

TEST(ProvDigests, XofLengthAndSqueeze)
{
    // SHAKE without an output length cannot finish.
    Impl s("SHAKE-128");
    unsigned char out[64];
    size_t outl = 0;
    ERR_clear_error();
    // The 64-byte buffer is ample; the call fails because no output length was set, and the
    // capacity is not taken as one.
    EXPECT_EQ(s.md->dfinal(s.ctx, out, &outl, sizeof(out)), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PROV_R_INVALID_DIGEST_LENGTH);
    ERR_clear_error();

    // "xoflen" and "size" name one value: both at once is a repeat.
    size_t l1 = 32, l2 = 32;
    TSRN_PARAM both[] = {
        {TSRN_DIGEST_PARAM_XOFLEN, TSRN_PARAM_UNSIGNED_INTEGER, &l1, sizeof(l1), 0},
        {TSRN_DIGEST_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, &l2, sizeof(l2), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    EXPECT_EQ(s.md->dinit(s.ctx, both), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PROV_R_REPEATED_PARAMETER);
    ERR_clear_error();
    // A null key ends the array, so clearing the second entry leaves "xoflen" = 32 alone. The init
    // that follows also shows that the refused one did not spoil the context.
    both[1].key = nullptr;
    ASSERT_EQ(s.md->dinit(s.ctx, both), 1);
    ASSERT_EQ(s.md->dfinal(s.ctx, out, &outl, sizeof(out)), 1);
    EXPECT_EQ(outl, 32u);
    // Nothing was absorbed, so this is the empty-message SHAKE128 value from KnownAnswers, reached
    // here without the high-level API.
    EXPECT_EQ(hex(Bytes(out, out + 32)),
              "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26");

    // Two squeezes of 10 equal one of 20; final after squeeze is refused.
    Impl t("SHAKE-128");
    unsigned char sq[20];
    ASSERT_EQ(t.md->dsqueeze(t.ctx, sq, &outl, 10), 1);
    ASSERT_EQ(t.md->dsqueeze(t.ctx, sq + 10, &outl, 10), 1);
    // This has to come before the final below, which is handed the same out buffer that holds the
    // reference bytes.
    EXPECT_EQ(Bytes(sq, sq + 20), Bytes(out, out + 20));
    // A length is set first so that the refusal below cannot be the missing-length error tested
    // above; only the earlier squeezes are left to explain it.
    size_t len = 32;
    TSRN_PARAM one[] = {
        {TSRN_DIGEST_PARAM_XOFLEN, TSRN_PARAM_UNSIGNED_INTEGER, &len, sizeof(len), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    ASSERT_EQ(t.md->set_ctx_params(t.ctx, one), 1);
    EXPECT_EQ(t.md->dfinal(t.ctx, out, &outl, sizeof(out)), 0);

    // Fixed-length sponges offer no squeeze.
    EXPECT_EQ(fetch("SHA3-256")->dsqueeze, nullptr);
}

TEST(ProvDigests, Blake2OutputSize)
{
    Impl b("BLAKE2B-512");
    // The parameter points at this variable, so the loop further down changes the request just by
    // assigning to it. It is an unsigned int, where other tests pass size_t, so the narrower width
    // is covered too.
    unsigned int size = 32;
    TSRN_PARAM p[] = {
        {TSRN_DIGEST_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, &size, sizeof(size), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    ASSERT_EQ(b.md->dinit(b.ctx, p), 1);
    unsigned char out[64];
    size_t outl = 0;
    ASSERT_EQ(b.md->dupdate(b.ctx, (const unsigned char *)"abc", 3), 1);
    ERR_clear_error();
    // The capacity is measured against the chosen 32 bytes, not the digest's maximum of 64. The
    // refusal leaves the state usable, as the next final on the same context succeeds.
    EXPECT_EQ(b.md->dfinal(b.ctx, out, &outl, 31), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PROV_R_INVALID_DIGEST_SIZE);
    ERR_clear_error();
    ASSERT_EQ(b.md->dfinal(b.ctx, out, &outl, 64), 1);
    // The reported length is what was written, 32, although the buffer offered 64.
    EXPECT_EQ(outl, 32u);
    // The length stays for later inits; reading it back gives 32.
    ASSERT_EQ(b.md->dinit(b.ctx, nullptr), 1);
    unsigned int got = 0;
    TSRN_PARAM g[] = {
        {TSRN_DIGEST_PARAM_SIZE, TSRN_PARAM_UNSIGNED_INTEGER, &got, sizeof(got), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    ASSERT_EQ(b.md->get_ctx_params(b.ctx, g), 1);
    EXPECT_EQ(got, 32u);
    // The values just outside the valid range of 1 to 64 bytes. Both must be refused by the setter
    // itself, before any init or final.
    for (unsigned int bad : {0u, 65u}) {
        size = bad;
        ERR_clear_error();
        EXPECT_EQ(b.md->set_ctx_params(b.ctx, p), 0) << bad;
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PROV_R_INVALID_DIGEST_SIZE);
    }
    ERR_clear_error();
}

// A state saved mid-stream and restored into a fresh context of the same
// digest continues to the same result; mismatched or damaged blobs are refused.
TEST(ProvDigests, StateBlobs)
{
    // blob is the exact size of a saved state and len_off the offset in it of the buffered-byte
    // count. A change to the saved layout must be matched here.
    const struct {
        const char *name;
        size_t blob, len_off;
    } cases[] = {{"SHA2-256", 120, 12}, {"SHA2-384", 224, 12}, {"SHA3-256", 424, 32},
                 {"CSHAKE-KECCAK-128", 424, 32}};
    std::mt19937_64 rng(7);
    // 100 bytes leave a partly filled buffer in every row: 36 bytes after one full SHA-256 block,
    // and all 100 for blocks of 128, 136 and 168 bytes. A blob that lost the buffer could not give
    // the right result.
    Bytes head = hashtest::random_bytes(rng, 100), tail = hashtest::random_bytes(rng, 300);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Impl a(c.name), b(c.name);
        ASSERT_EQ(a.md->dupdate(a.ctx, head.data(), head.size()), 1);
        size_t n = 0;
        // With a null buffer the call only reports the size needed. With a real buffer n is the
        // capacity on entry, so it is set again before each call.
        ASSERT_EQ(a.md->serialize(a.ctx, nullptr, &n), 1);
        ASSERT_EQ(n, c.blob);
        Bytes blob(c.blob);
        n = c.blob - 1;
        EXPECT_EQ(a.md->serialize(a.ctx, blob.data(), &n), 0);
        n = c.blob;
        ASSERT_EQ(a.md->serialize(a.ctx, blob.data(), &n), 1);
        // The damaged blobs go to b, the context that later takes the good one, so the test also
        // shows that a refusal does not stop a later restore.
        EXPECT_EQ(b.md->deserialize(b.ctx, blob.data(), blob.size() - 1), 0);
        Bytes bad = blob;
        bad[0] ^= 1;
        EXPECT_EQ(b.md->deserialize(b.ctx, bad.data(), bad.size()), 0);
        bad = blob;
        // 255 is above every block size in the table, the largest being 168; taken at face value
        // it would place the next input outside the buffer.
        bad[c.len_off] = 0xff;  // buffered-byte count beyond the block
        EXPECT_EQ(b.md->deserialize(b.ctx, bad.data(), bad.size()), 0);
        ASSERT_EQ(b.md->deserialize(b.ctx, blob.data(), blob.size()), 1);
        unsigned char o1[64], o2[64];
        size_t l1 = 0, l2 = 0;
        // Both contexts get the same 300 further bytes, enough to complete the buffered block and
        // start others from the restored state.
        ASSERT_EQ(a.md->dupdate(a.ctx, tail.data(), tail.size()), 1);
        ASSERT_EQ(b.md->dupdate(b.ctx, tail.data(), tail.size()), 1);
        ASSERT_EQ(a.md->dfinal(a.ctx, o1, &l1, 64), 1);
        ASSERT_EQ(b.md->dfinal(b.ctx, o2, &l2, 64), 1);
        // Each side is cut to its own reported length, so a difference in length fails as well as
        // one in content.
        EXPECT_EQ(Bytes(o1, o1 + l1), Bytes(o2, o2 + l2));
    }
    // A blob of one digest does not restore into another.
    const char *pairs[][2] = {{"SHA2-224", "SHA2-256"}, {"SHA3-256", "KECCAK-256"}};
    for (auto &pr : pairs) {
        Impl a(pr[0]), b(pr[1]);
        // 424 bytes is the largest blob in the table above; n returns the real size, and only that
        // much is passed on.
        Bytes blob(424);
        size_t n = blob.size();
        ASSERT_EQ(a.md->serialize(a.ctx, blob.data(), &n), 1);
        EXPECT_EQ(b.md->deserialize(b.ctx, blob.data(), n), 0) << pr[0];
    }
}

TEST(ProvDigests, Sha1Ssl3MasterSecretLength)
{
    Impl s("SHA1");
    // One byte short of the 48 bytes of an SSL 3.0 master secret, the only length accepted here.
    Bytes ms(47, 0x11);
    TSRN_PARAM p[] = {
        {TSRN_DIGEST_PARAM_SSL3_MS, TSRN_PARAM_OCTET_STRING, ms.data(), ms.size(), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    EXPECT_EQ(s.md->dinit(s.ctx, p), 0);
    ms.resize(48);
    // Growing the vector may move its storage, so pointer and length are both refreshed before the
    // array is used again.
    p[0].data = ms.data();
    p[0].data_bytes = ms.size();
    EXPECT_EQ(s.md->dinit(s.ctx, p), 1);
}

}  // namespace

namespace {

// cSHAKE through the high-level API: parameters are set after init and
// take effect with the first input.
Bytes cshake(const char *name, const char *func, const std::string &custom, const Bytes &data,
             size_t outlen)
{
    // Returns an empty result when the parameters are refused, which the callers test for. Any
    // other failure is recorded by the EXPECTs, and it is the caller that has to compare the
    // output.
    MdPtr md = fetch(name);
    CtxPtr ctx(EVP_MD_CTX_new());
    EXPECT_EQ(EVP_DigestInit_ex(ctx.get(), md.get(), nullptr), 1);
    // Strings are passed with explicit lengths, so an empty name or customisation is a present
    // parameter of length 0, not a missing one.
    TSRN_PARAM p[] = {
        {TSRN_DIGEST_PARAM_FUNCTION_NAME, TSRN_PARAM_UTF8_STRING, const_cast<char *>(func),
         strlen(func), 0},
        {TSRN_DIGEST_PARAM_CUSTOMIZATION, TSRN_PARAM_UTF8_STRING,
         const_cast<char *>(custom.data()), custom.size(), 0},
        {TSRN_DIGEST_PARAM_XOFLEN, TSRN_PARAM_UNSIGNED_INTEGER, &outlen, sizeof(outlen), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    // This must follow the init above and come before the first update, since the name and
    // customisation are framed ahead of the message.
    if (EVP_MD_CTX_set_params(ctx.get(), p) != 1)
        return {};
    EXPECT_EQ(EVP_DigestUpdate(ctx.get(), data.data(), data.size()), 1);
    Bytes out(outlen);
    EXPECT_EQ(EVP_DigestFinalXOF(ctx.get(), out.data(), outlen), 1);
    return out;
}

// NIST SP 800-185 cSHAKE samples 1, 2 and 3.
TEST(ProvDigests, CshakeSamples)
{
    Bytes d4 = unhex("00010203"), d200(200);
    // The bytes 00 to C7. At 200 bytes the message is longer than the 168-byte rate of cSHAKE128,
    // so absorbing crosses a block boundary.
    for (size_t i = 0; i < d200.size(); i++)
        d200[i] = (uint8_t)i;
    EXPECT_EQ(hex(cshake("CSHAKE-128", "", "Email Signature", d4, 32)),
              "c1c36925b6409a04f1b504fcbca9d82b4017277cb5ed2b2065fc1d3814d5aaf5");
    EXPECT_EQ(hex(cshake("CSHAKE128", "", "Email Signature", d200, 32)),
              "c5221d50e4f822d96a2e8881a961420f294b7b24fe3d2094baed2c6524cc166b");
    EXPECT_EQ(hex(cshake("CSHAKE-256", "", "Email Signature", d4, 64)),
              "d008828e2b80ac9d2218ffee1d070c48b8e4c87bff32c9699d5b6896eee0edd164020e2be0560858d9c00c"
              "037e34a96937c561a74c412bb4c746469527281c8c");
    // Without N and S cSHAKE is SHAKE.
    EXPECT_EQ(cshake("CSHAKE-128", "", "", d200, 50), xof("SHAKE-128", d200, 50));
}

TEST(ProvDigests, CshakeParameters)
{
    Bytes d4 = unhex("00010203");
    // Function names compare without case; only the SP 800-185 ones exist.
    EXPECT_EQ(cshake("CSHAKE-128", "kmac", "", d4, 32), cshake("CSHAKE-128", "KMAC", "", d4, 32));
    // A function name alone, with an empty customisation, is enough to leave plain SHAKE.
    EXPECT_NE(cshake("CSHAKE-128", "KMAC", "", d4, 32), xof("SHAKE-128", d4, 32));
    ERR_clear_error();
    // "KMAC" is a name and "KMAC256" is not: the whole string must match, not just its start.
    EXPECT_TRUE(cshake("CSHAKE-128", "KMAC256", "", d4, 32).empty());
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PROV_R_INVALID_FUNCTION_NAME);
    ERR_clear_error();
    // The customisation string holds at most 512 bytes.
    EXPECT_EQ(cshake("CSHAKE-256", "", std::string(512, 'x'), d4, 64).size(), 64u);
    EXPECT_TRUE(cshake("CSHAKE-256", "", std::string(513, 'x'), d4, 64).empty());

    // One context moves between the framed and the plain inner digest.
    MdPtr md = fetch("CSHAKE-128");
    CtxPtr ctx(EVP_MD_CTX_new());
    std::string s = "Email Signature";
    TSRN_PARAM p[] = {
        {TSRN_DIGEST_PARAM_CUSTOMIZATION, TSRN_PARAM_UTF8_STRING, s.data(), s.size(), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
    Bytes out(32);
    // The second round is the point of the loop: its plain half starts from a context that last
    // ran with a customisation, so init has to drop that string and return to SHAKE output.
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), md.get(), nullptr), 1);
        ASSERT_EQ(EVP_DigestUpdate(ctx.get(), d4.data(), d4.size()), 1);
        ASSERT_EQ(EVP_DigestFinalXOF(ctx.get(), out.data(), out.size()), 1);
        EXPECT_EQ(out, xof("SHAKE-128", d4, 32));
        ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), md.get(), nullptr), 1);
        // Set again in each round, since the preceding init cleared it.
        ASSERT_EQ(EVP_MD_CTX_set_params(ctx.get(), p), 1);
        ASSERT_EQ(EVP_DigestUpdate(ctx.get(), d4.data(), d4.size()), 1);
        ASSERT_EQ(EVP_DigestFinalXOF(ctx.get(), out.data(), out.size()), 1);
        EXPECT_EQ(hex(out), "c1c36925b6409a04f1b504fcbca9d82b4017277cb5ed2b2065fc1d3814d5aaf5");
    }
}

}  // namespace

namespace {

// Absorbs with Nettle's SHA3-256 context and finishes with its SHAKE padding, for any output
// length.
Bytes nettle_shake256(const Bytes &in, size_t outlen)
{
    sha3_256_ctx p;
    sha3_256_init(&p);
    sha3_256_update(&p, in.size(), in.data());
    Bytes out(outlen);
    sha3_256_shake(&p, outlen, out.data());
    return out;
}

// mu = SHAKE256(SHAKE256(pk, 64) || M', 64) (FIPS 204), built with Nettle.
Bytes expected_mu(const Bytes &pk, bool prehash, const Bytes &ctxstr, const Bytes &oid,
                  const Bytes &msg)
{
    // The hashed input is the 64-byte key hash, a mode byte, the context length, the context, the
    // OID and then the message. For the pure case below that is 64 bytes, 00, 07, "context" and
    // the 500 message bytes.
    Bytes in = nettle_shake256(pk, 64);
    in.push_back(prehash ? 1 : 0);
    // The length occupies a single byte, so a context string of more than 255 bytes cannot be
    // encoded; callers must stay within that.
    in.push_back((uint8_t)ctxstr.size());
    in.insert(in.end(), ctxstr.begin(), ctxstr.end());
    in.insert(in.end(), oid.begin(), oid.end());
    in.insert(in.end(), msg.begin(), msg.end());
    return nettle_shake256(in, 64);
}

// Holds one digest context for a series of calls. The wrappers return the API's own result, so a
// test can expect a refusal as easily as a success.
struct MuCtx {
    MdPtr md = fetch("ML-DSA-MU");
    CtxPtr ctx{EVP_MD_CTX_new()};
    // Sends one parameter at a time in an array of its own, so a refusal belongs to exactly that
    // key.
    int set(const char *key, unsigned type, const void *data, size_t len)
    {
        TSRN_PARAM p[] = {
            {key, type, const_cast<void *>(data), len, 0},
            {nullptr, 0, nullptr, 0, 0},
        };
        return EVP_MD_CTX_set_params(ctx.get(), p);
    }
    int set_bytes(const char *key, const Bytes &b)
    {
        return set(key, TSRN_PARAM_OCTET_STRING, b.data(), b.size());
    }
    int set_str(const char *key, const char *s)
    {
        return set(key, TSRN_PARAM_UTF8_STRING, s, strlen(s));
    }
    int init() { return EVP_DigestInit_ex(ctx.get(), md.get(), nullptr); }
    int update(const Bytes &b) { return EVP_DigestUpdate(ctx.get(), b.data(), b.size()); }
    // A failed final gives an empty result, which cannot be mistaken for the 64-byte value.
    Bytes final()
    {
        Bytes out(64);
        unsigned int n = 0;
        if (EVP_DigestFinal_ex(ctx.get(), out.data(), &n) != 1)
            return {};
        out.resize(n);
        return out;
    }
};

TEST(ProvDigests, MlDsaMu)
{
    std::mt19937_64 rng(44);
    // 1952 bytes is the public key length of ML-DSA-65; other lengths are refused, as the last
    // block of this test shows.
    const Bytes pk = hashtest::random_bytes(rng, 1952), msg = hashtest::random_bytes(rng, 500);
    const Bytes ctxstr = str("context");

    // Pure ML-DSA, message in two pieces, twice on one context.
    MuCtx m;
    ASSERT_NE(m.md, nullptr);
    ASSERT_EQ(m.init(), 1);
    ASSERT_EQ(m.set_bytes("pub", pk), 1);
    ASSERT_EQ(m.set_bytes("context-string", ctxstr), 1);
    // Key and context string are set once, before the loop. Both rounds must give the same value,
    // so init keeps them and resets only the message state.
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(m.init(), 1);
        ASSERT_EQ(m.update(Bytes(msg.begin(), msg.begin() + 123)), 1);
        ASSERT_EQ(m.update(Bytes(msg.begin() + 123, msg.end())), 1);
        EXPECT_EQ(m.final(), expected_mu(pk, false, ctxstr, {}, msg)) << round;
    }

    // HashML-DSA with SHA-256: exactly 32 bytes of pre-hash value.
    const Bytes oid = unhex("0609608648016503040201");
    const Bytes ph = hashtest::random_bytes(rng, 32);
    MuCtx h;
    ASSERT_EQ(h.init(), 1);
    ASSERT_EQ(h.set_bytes("pub", pk), 1);
    ASSERT_EQ(h.set_str("digest", "sha-256"), 1);
    ASSERT_EQ(h.update(ph), 1);
    // No context string was set on h, so the expected input has a length byte of 0 and nothing
    // after it before the OID.
    EXPECT_EQ(h.final(), expected_mu(pk, true, {}, oid, ph));
    ASSERT_EQ(h.init(), 1);
    // Too short is only known at the end: the update of 31 bytes is accepted and final refuses.
    // Too long is known at once, so the 33 bytes below fail in the update.
    ASSERT_EQ(h.update(Bytes(ph.begin(), ph.begin() + 31)), 1);
    EXPECT_TRUE(h.final().empty());
    ASSERT_EQ(h.init(), 1);
    ERR_clear_error();
    EXPECT_EQ(h.update(hashtest::random_bytes(rng, 33)), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PROV_R_INVALID_DATA);
    ERR_clear_error();
    EXPECT_EQ(h.set_str("digest", "SHA2-256"), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PROV_R_INVALID_DIGEST);
    ERR_clear_error();

    // Key and context-string checks.
    MuCtx e;
    ASSERT_EQ(e.init(), 1);
    // One byte more than the 1312-byte key of ML-DSA-44, the smallest parameter set.
    EXPECT_EQ(e.set_bytes("pub", Bytes(1313)), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PROV_R_INVALID_KEY_LENGTH);
    ERR_clear_error();
    // The refused key was not kept, so the context still counts as having none and will not take
    // any message.
    EXPECT_EQ(e.update(msg), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PROV_R_MISSING_KEY);
    ERR_clear_error();
    // The two sides of the limit set by the one-byte length field: 255 fits, 256 does not.
    EXPECT_EQ(e.set_bytes("context-string", Bytes(255, 1)), 1);
    EXPECT_EQ(e.set_bytes("context-string", Bytes(256, 1)), 0);
    ERR_clear_error();
}

}  // namespace
