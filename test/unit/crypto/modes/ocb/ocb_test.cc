// OCB over every AES routine set, with and without a bulk routine: the
// RFC 7253 samples and iterated check, random nonces, tags and call splits
// against libgcrypt, table growth, copies, allocation failures and buffers
// at a guard page.
#include <gtest/gtest.h>

#include <gcrypt.h>

#include <atomic>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <random>

#include <tessarn/crypto.h>
#include <tessarn/err.h>

#include "../mode_engine_test_util.h"
#include "guard_page.h"
#include "mode_vectors.h"

using namespace mode_test;

namespace {

// Allocation hooks that can be told to refuse every request.
std::atomic<bool> g_refuse{false};

// Refusing means returning null without touching the heap. Otherwise the C allocator serves the
// request, so hook_free can release a block whatever the flag says by then.
void *hook_malloc(size_t n, const char *, int) { return g_refuse ? nullptr : malloc(n); }
// A refused request leaves p allocated and unchanged, as a failing realloc does, so the caller
// still owns its old block.
void *hook_realloc(void *p, size_t n, const char *, int) { return g_refuse ? nullptr : realloc(p, n); }
void hook_free(void *p, const char *, int) { free(p); }
// The initializer runs before main starts the tests, so blocks the tests obtain and release go
// through the same functions. AllocationFailures asserts the result, because without the hooks
// Refuse has no effect.
const bool g_hooks = CRYPTO_set_mem_functions(hook_malloc, hook_realloc, hook_free) != 0;

// The thread's error queue is set up first: the allocators record their
// failures on it.
struct Refuse {
    Refuse()
    {
        ERR_clear_error();
        g_refuse = true;
    }
    // The flag is one global, not a counter: the end of an inner Refuse would lift an outer one
    // too, so scopes must not be nested. Errors recorded inside the scope are dropped here.
    ~Refuse()
    {
        g_refuse = false;
        ERR_clear_error();
    }
};

// A portable bulk routine over the test's block functions, so the bulk path
// of the engine (table sizing, block numbering) is checked against the
// block-at-a-time one.
block128_f g_enc, g_dec;

// The offset and checksum are updated in place, so a later call continues where this one stopped,
// provided start is the number of its first block. The checksum covers the plaintext in both
// directions.
void bulk(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
          size_t start, unsigned char offset[16], const unsigned char l_table[][16],
          unsigned char checksum[16], bool enc)
{
    for (size_t b = 0; b < blocks; b++, in += 16, out += 16) {
        // Block i uses the L entry whose index is the number of trailing zero bits of i: blocks 1,
        // 2, 3, 4 take entries 0, 1, 0, 2. Numbering must start at 1, since __builtin_ctzll is
        // undefined for 0, and the table must reach the highest index in the run.
        const unsigned char *l = l_table[__builtin_ctzll(start + b)];
        unsigned char t[16];
        for (int i = 0; i < 16; i++)
            offset[i] ^= l[i];
        // When encrypting, the plaintext is the input and has to be read before out is written, as
        // both may be the same buffer.
        if (enc) {
            for (int i = 0; i < 16; i++)
                checksum[i] ^= in[i];
        }
        for (int i = 0; i < 16; i++)
            t[i] = in[i] ^ offset[i];
        (enc ? g_enc : g_dec)(t, t, key);
        for (int i = 0; i < 16; i++)
            out[i] = t[i] ^ offset[i];
        // When decrypting, the plaintext exists only once out has been written, so the checksum is
        // taken last.
        if (!enc) {
            for (int i = 0; i < 16; i++)
                checksum[i] ^= out[i];
        }
    }
}

// The bulk function type carries no direction, so each direction needs its own function with the
// flag fixed.
void bulk_enc(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
              size_t start, unsigned char offset[16], const unsigned char l_table[][16],
              unsigned char checksum[16])
{
    bulk(in, out, blocks, key, start, offset, l_table, checksum, true);
}

void bulk_dec(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
              size_t start, unsigned char offset[16], const unsigned char l_table[][16],
              unsigned char checksum[16])
{
    bulk(in, out, blocks, key, start, offset, l_table, checksum, false);
}

// The bulk routines the tests hand the engine: the set's own or the
// portable ones above.
ocb128_f g_stream_enc, g_stream_dec;

// Byte i holds i modulo 256, the pattern of the RFC samples' associated data and messages.
Bytes counting(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)i;
    return b;
}

// Feeds data in pieces whose lengths are multiples of 16 but for the last.
template <typename F> bool feed(const Bytes &data, const std::vector<size_t> &cuts, F f)
{
    // Cuts count blocks, not bytes. With 40 bytes and cuts 1, 0, 3 the calls are (0, 16), (16, 0)
    // and (16, 24). The final call is made even for empty data, with length 0.
    size_t at = 0;
    for (size_t c : cuts) {
        const size_t n = std::min(c * 16, data.size() - at);
        // A cut that reaches the end is left to the final call, so a partial block is only ever
        // passed last.
        if (n == data.size() - at)
            break;
        if (!f(at, n))
            return false;
        at += n;
    }
    return f(at, data.size() - at);
}

// Fixture run once per AES set. A test calls key() to set up a context, then seal_open() or the
// engine directly, and releases the context itself with CRYPTO_ocb128_cleanup.
class Ocb : public AesSetTest {
protected:
    void SetUp() override
    {
        // A skip in the base returns only from the base's SetUp, so the assignments below still
        // run. They just store pointers, and GoogleTest does not run the body of a skipped test.
        AesSetTest::SetUp();
        // The bulk functions receive a key but no block function, so the portable ones find theirs
        // in these globals, which must be set again for each set.
        g_enc = GetParam().enc;
        g_dec = GetParam().dec;
        g_stream_enc = GetParam().ocb_enc != nullptr ? GetParam().ocb_enc : bulk_enc;
        g_stream_dec = GetParam().ocb_dec != nullptr ? GetParam().ocb_dec : bulk_dec;
    }

    // Replacing key_ destroys the previous schedules, so a context set up by an earlier call must
    // be finished with first. Null bulk routines select the block-at-a-time path. A failed
    // assertion here returns from this helper only, not from the calling test.
    void key(const Bytes &k, bool with_bulk, OCB128_CONTEXT &ctx)
    {
        key_ = std::make_unique<AesKey>(GetParam(), k);
        ASSERT_EQ(1, CRYPTO_ocb128_init_bulk(&ctx, &key_->ek, &key_->dk, GetParam().enc,
                                             GetParam().dec, with_bulk ? g_stream_enc : nullptr,
                                             with_bulk ? g_stream_dec : nullptr));
    }

    // Encrypts (aad and message cut as given), returns ciphertext || tag;
    // then decrypts in place and checks plaintext and tag.
    Bytes seal_open(OCB128_CONTEXT &ctx, const Bytes &nonce, const Bytes &aad, const Bytes &pt,
                    size_t taglen, const std::vector<size_t> &cuts = {})
    {
        Bytes ct(pt.size()), tag(taglen);
        // The tag length is given with the nonce because OCB encodes it into the nonce block: a
        // 12-byte tag is not a cut-down 16-byte one.
        EXPECT_EQ(1, CRYPTO_ocb128_set_iv(&ctx, nonce.data(), nonce.size(), taglen));
        EXPECT_TRUE(feed(aad, cuts, [&](size_t at, size_t n) {
            return CRYPTO_ocb128_aad(&ctx, aad.data() + at, n) == 1;
        }));
        EXPECT_TRUE(feed(pt, cuts, [&](size_t at, size_t n) {
            return CRYPTO_ocb128_encrypt(&ctx, pt.data() + at, ct.data() + at, n) == 1;
        }));
        EXPECT_EQ(1, CRYPTO_ocb128_get_tag(&ctx, tag.data(), taglen));

        // Decryption works on a copy, as ct is still needed for the return value.
        Bytes buf = ct;
        EXPECT_EQ(1, CRYPTO_ocb128_set_iv(&ctx, nonce.data(), nonce.size(), taglen));
        // The associated data goes in whole here although it was cut when sealing, so the tag
        // check also shows that the cuts do not affect the result.
        EXPECT_EQ(1, CRYPTO_ocb128_aad(&ctx, aad.data(), aad.size()));
        EXPECT_TRUE(feed(buf, cuts, [&](size_t at, size_t n) {
            return CRYPTO_ocb128_decrypt(&ctx, buf.data() + at, buf.data() + at, n) == 1;
        }));
        EXPECT_EQ(pt, buf);
        EXPECT_EQ(0, CRYPTO_ocb128_check_tag(&ctx, tag.data(), taglen));

        ct.insert(ct.end(), tag.begin(), tag.end());
        return ct;
    }

    std::unique_ptr<AesKey> key_;
};

TEST_P(Ocb, Rfc7253Samples)
{
    for (int with_bulk = 0; with_bulk < 2; with_bulk++) {
        OCB128_CONTEXT ctx;
        key(hex(rfc7253::kKey), with_bulk, ctx);
        // One context serves all samples, so this also checks that setting a nonce starts a fresh
        // message.
        for (const rfc7253::Sample &sample : rfc7253::kSamples) {
            SCOPED_TRACE(testing::Message() << "nonce " << (int)sample.nonce_last << " bulk " << with_bulk);
            Bytes nonce = hex(rfc7253::kNonce);
            nonce[11] = sample.nonce_last;
            EXPECT_EQ(sample.out, to_hex(seal_open(ctx, nonce, counting(sample.aad), counting(sample.msg), 16)));
        }
        CRYPTO_ocb128_cleanup(&ctx);

        // The sample with a 96-bit tag.
        key(hex(rfc7253::kKey96), with_bulk, ctx);
        EXPECT_EQ(rfc7253::kOut96, to_hex(seal_open(ctx, hex(rfc7253::kNonce96), counting(40), counting(40), 12)));
        CRYPTO_ocb128_cleanup(&ctx);
    }
}

// The all-lengths check of RFC 7253 for each key size and tag length.
TEST_P(Ocb, Rfc7253IteratedCheck)
{
    struct Case {
        size_t keylen, taglen;
        const char *out;
    } cases[] = {
        {16, 16, "67e944d23256c5e0b6c61fa22fdf1ea2"}, {24, 16, "f673f2c3e7174aae7bae986ca9f29e17"},
        {32, 16, "d90eb8e9c977c88b79dd793d7ffa161c"}, {16, 12, "77a3d8e73589158d25d01209"},
        {24, 12, "05d56ead2752c86be6932c5e"},         {32, 12, "5458359ac23b0cba9e6330dd"},
        {16, 8, "192c9b7bd90ba06a"},                  {24, 8, "0066bc6e0ef34e24"},
        {32, 8, "7d4ea5d445501cbe"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.keylen << " tag " << c.taglen);
        Bytes k(c.keylen, 0);
        // The last key byte is the tag length in bits, for example 16 bytes gives 128, or 0x80.
        k.back() = (uint8_t)(c.taglen * 8);
        OCB128_CONTEXT ctx;
        // Only the 24-byte keys take the bulk path; the other two sizes run block at a time.
        key(k, c.keylen == 24, ctx);
        auto ocb = [&](uint32_t n, const Bytes &a, const Bytes &p) {
            Bytes nonce(12, 0);
            // The number is stored big-endian in the last four bytes: 385 becomes 00 00 01 81.
            for (int i = 0; i < 4; i++)
                nonce[8 + i] = (uint8_t)(n >> (24 - 8 * i));
            Bytes out(p.size()), tag(c.taglen);
            EXPECT_EQ(1, CRYPTO_ocb128_set_iv(&ctx, nonce.data(), 12, c.taglen));
            EXPECT_EQ(1, CRYPTO_ocb128_aad(&ctx, a.data(), a.size()));
            EXPECT_EQ(1, CRYPTO_ocb128_encrypt(&ctx, p.data(), out.data(), p.size()));
            EXPECT_EQ(1, CRYPTO_ocb128_get_tag(&ctx, tag.data(), c.taglen));
            out.insert(out.end(), tag.begin(), tag.end());
            return out;
        };
        Bytes all;
        for (uint32_t i = 0; i < 128; i++) {
            const Bytes s(i, 0);
            // Each length uses three nonces: both parts, message only, associated data only. The
            // last round, i = 127, uses 382 to 384, which leaves 385 for the final call. With
            // 16-byte tags the pieces add up to 22400 bytes.
            for (const Bytes &piece : {ocb(3 * i + 1, s, s), ocb(3 * i + 2, {}, s), ocb(3 * i + 3, s, {})})
                all.insert(all.end(), piece.begin(), piece.end());
        }
        // The message is empty, so the output is just the tag over everything collected.
        EXPECT_EQ(c.out, to_hex(ocb(385, all, {})));
        CRYPTO_ocb128_cleanup(&ctx);
    }
}

// Returns ciphertext followed by tag, the same layout as seal_open, so the two compare directly.
Bytes gcrypt_ocb(const Bytes &key, const Bytes &nonce, const Bytes &aad, const Bytes &pt, size_t taglen)
{
    gcry_cipher_hd_t h;
    const int algo = key.size() == 16 ? GCRY_CIPHER_AES128 : key.size() == 24 ? GCRY_CIPHER_AES192 : GCRY_CIPHER_AES256;
    EXPECT_EQ(0u, gcry_cipher_open(&h, algo, GCRY_CIPHER_MODE_OCB, 0));
    // The control call reads an int through the pointer, so the size_t cannot be passed as it is.
    // It precedes setiv because the tag length enters the nonce block.
    int tl = (int)taglen;
    EXPECT_EQ(0u, gcry_cipher_setkey(h, key.data(), key.size()));
    EXPECT_EQ(0u, gcry_cipher_ctl(h, GCRYCTL_SET_TAGLEN, &tl, sizeof(tl)));
    EXPECT_EQ(0u, gcry_cipher_setiv(h, nonce.data(), nonce.size()));
    EXPECT_EQ(0u, gcry_cipher_authenticate(h, aad.data(), aad.size()));
    // Marks the next encrypt call as the last one, which libgcrypt needs in order to accept a
    // length that is not a multiple of 16.
    gcry_cipher_final(h);
    Bytes out(pt.size() + taglen);
    EXPECT_EQ(0u, gcry_cipher_encrypt(h, out.data(), pt.size(), pt.data(), pt.size()));
    EXPECT_EQ(0u, gcry_cipher_gettag(h, out.data() + pt.size(), taglen));
    gcry_cipher_close(h);
    return out;
}

// Random nonce lengths (8 to 15 bytes, what libgcrypt takes), tags, key sizes, lengths and cuts.
TEST_P(Ocb, MatchesLibgcrypt)
{
    ASSERT_NE(nullptr, gcry_check_version(nullptr));
    std::mt19937_64 rng(0x0cb);
    const size_t taglens[] = {8, 12, 16};
    for (int iter = 0; iter < 200; iter++) {
        // Key size and tag length both follow iter % 3, so they come in fixed pairs: 16 with 8, 24
        // with 12, 32 with 16 bytes. Message lengths 0 to 139 each occur once before the random
        // ones.
        const Bytes k = aes_test::random_bytes(rng, 16 + 8 * (iter % 3));
        const Bytes nonce = aes_test::random_bytes(rng, 8 + iter % 8);
        const Bytes aad = aes_test::random_bytes(rng, rng() % 100);
        const Bytes pt = aes_test::random_bytes(rng, iter < 140 ? (size_t)iter : rng() % 2000);
        const size_t taglen = taglens[iter % 3];
        std::vector<size_t> cuts;
        // Each cut is 0 to 3 blocks, so empty calls occur too, and at most 192 bytes go out before
        // the final call.
        for (int i = 0; i < 4; i++)
            cuts.push_back(rng() % 4);
        SCOPED_TRACE(testing::Message() << "nonce " << nonce.size() << " aad " << aad.size()
                                        << " msg " << pt.size() << " tag " << taglen);
        const Bytes want = gcrypt_ocb(k, nonce, aad, pt, taglen);
        for (int with_bulk = 0; with_bulk < 2; with_bulk++) {
            OCB128_CONTEXT ctx;
            key(k, with_bulk, ctx);
            EXPECT_EQ(to_hex(want), to_hex(seal_open(ctx, nonce, aad, pt, taglen, cuts)));
            CRYPTO_ocb128_cleanup(&ctx);
        }
    }
}

// Block 32 needs L_5 and block 2^16 needs L_16: the table grows from five
// entries in steps of four, on both paths; checked over a 1 MiB message.
TEST_P(Ocb, TableGrowth)
{
    std::mt19937_64 rng(3);
    const Bytes k = aes_test::random_bytes(rng, 16), nonce = aes_test::random_bytes(rng, 12);
    // 2^20 bytes are exactly 65536 blocks, so block 2^16 is reached; the 5 extra bytes add a
    // partial block.
    const Bytes pt = aes_test::random_bytes(rng, (size_t(1) << 20) + 5);
    const Bytes want = gcrypt_ocb(k, nonce, {}, pt, 16);
    for (int with_bulk = 0; with_bulk < 2; with_bulk++) {
        OCB128_CONTEXT ctx;
        key(k, with_bulk, ctx);
        EXPECT_EQ(5u, ctx.l_capacity);
        Bytes ct(32 * 16);
        ASSERT_EQ(1, CRYPTO_ocb128_set_iv(&ctx, nonce.data(), 12, 16));
        // Blocks 1 to 31 have at most four trailing zero bits (block 16), so entries 0 to 4
        // suffice and nothing grows.
        ASSERT_EQ(1, CRYPTO_ocb128_encrypt(&ctx, pt.data(), ct.data(), 31 * 16));
        EXPECT_EQ(5u, ctx.l_capacity);
        ASSERT_EQ(1, CRYPTO_ocb128_encrypt(&ctx, pt.data() + 31 * 16, ct.data() + 31 * 16, 16));
        EXPECT_EQ(9u, ctx.l_capacity);
        EXPECT_EQ(5u, ctx.l_index);
        // 32 blocks are 512 bytes or 1024 hex digits. Comparing with a prefix of the longer
        // message works because full ciphertext blocks do not depend on what follows them.
        EXPECT_EQ(to_hex(want).substr(0, 32 * 32), to_hex(ct));

        EXPECT_EQ(to_hex(want), to_hex(seal_open(ctx, nonce, {}, pt, 16)));
        EXPECT_EQ(16u, ctx.l_index);
        // Growth goes 5, 9, 13, 17: block 512 needs entry 9, block 8192 entry 13, and entry 16 is
        // the last that fits in 17.
        EXPECT_EQ(17u, ctx.l_capacity);
        // Far lookups jump straight to a table that fits.
        ASSERT_NE(nullptr, ocb_lookup_l(&ctx, 40));
        // Steps of four from 17 reach 41, the first capacity that holds index 40.
        EXPECT_EQ(41u, ctx.l_capacity);
        CRYPTO_ocb128_cleanup(&ctx);
    }
}

TEST_P(Ocb, LengthChecks)
{
    OCB128_CONTEXT ctx;
    key(hex("000102030405060708090a0b0c0d0e0f"), false, ctx);
    // Sixteen bytes, so that even the over-long nonce length stays within the buffer.
    const Bytes n16(16, 1);
    unsigned char tag[17] = {0};
    for (auto [nlen, tlen] : {std::pair<size_t, size_t>{0, 16}, {16, 16}, {12, 0}, {12, 17}})
        EXPECT_EQ(-1, CRYPTO_ocb128_set_iv(&ctx, n16.data(), nlen, tlen)) << nlen << " " << tlen;
    EXPECT_EQ(1, CRYPTO_ocb128_set_iv(&ctx, n16.data(), 15, 1));
    for (size_t len : {0u, 17u}) {
        EXPECT_EQ(-1, CRYPTO_ocb128_get_tag(&ctx, tag, len));
        EXPECT_EQ(-1, CRYPTO_ocb128_check_tag(&ctx, tag, len));
    }
    // The length asked for here is checked against 1 to 16, not against the 1 given with the nonce
    // above.
    ASSERT_EQ(1, CRYPTO_ocb128_get_tag(&ctx, tag, 16));
    EXPECT_EQ(0, CRYPTO_ocb128_check_tag(&ctx, tag, 16));
    // Flipping the last byte tells the results apart: 1 for a mismatch over 16 bytes, 0 when only
    // the first 15 are compared, and -1 above for a bad length.
    tag[15] ^= 1;
    EXPECT_EQ(1, CRYPTO_ocb128_check_tag(&ctx, tag, 16));
    EXPECT_EQ(0, CRYPTO_ocb128_check_tag(&ctx, tag, 15));
    CRYPTO_ocb128_cleanup(&ctx);
    CRYPTO_ocb128_cleanup(nullptr);
}

// A copy with its own keys encrypts like its source and outlives it.
TEST_P(Ocb, CopyIsIndependent)
{
    std::mt19937_64 rng(5);
    const Bytes k = aes_test::random_bytes(rng, 32), nonce = aes_test::random_bytes(rng, 7);
    const Bytes pt = aes_test::random_bytes(rng, 40 * 16 + 3), aad = aes_test::random_bytes(rng, 33);
    OCB128_CONTEXT src, dst;
    key(k, false, src);
    const Bytes want = seal_open(src, nonce, aad, pt, 16); // grows the source table
    AesKey own(GetParam(), k);
    ASSERT_EQ(1, CRYPTO_ocb128_copy(&dst, &src, &own.ek, &own.dk));
    EXPECT_NE(src.l_table, dst.l_table);
    EXPECT_EQ(&own.ek, dst.key_enc);
    CRYPTO_ocb128_cleanup(&src);
    // With the source's table and key schedules both gone, the copy can only work from its own
    // table and the keys in own.
    key_.reset();
    EXPECT_EQ(to_hex(want), to_hex(seal_open(dst, nonce, aad, pt, 16)));
    CRYPTO_ocb128_cleanup(&dst);
}

// Refused allocations: init and copy fail cleanly and a message that needs a
// bigger table stops with 0; cleanup stays safe, and the context works again
// once memory is back.
TEST_P(Ocb, AllocationFailures)
{
    ASSERT_TRUE(g_hooks) << "allocation hooks were not installed";
    std::mt19937_64 rng(9);
    const Bytes k = aes_test::random_bytes(rng, 16), nonce = aes_test::random_bytes(rng, 12);
    const Bytes pt = aes_test::random_bytes(rng, 64 * 16);
    AesKey ak(GetParam(), k);
    OCB128_CONTEXT ctx, copy;
    {
        Refuse r;
        // Init is called directly because key() asserts success. The cleanup after this scope
        // requires a failed init to leave a context that can still be released.
        EXPECT_EQ(0, CRYPTO_ocb128_init(&ctx, &ak.ek, &ak.dk, GetParam().enc, GetParam().dec, nullptr));
        EXPECT_NE(0u, ERR_peek_last_error());
    }
    CRYPTO_ocb128_cleanup(&ctx);
    const Bytes want = gcrypt_ocb(k, nonce, {}, pt, 16);
    for (int with_bulk = 0; with_bulk < 2; with_bulk++) {
        key(k, with_bulk, ctx);
        Bytes ct(pt.size());
        ASSERT_EQ(1, CRYPTO_ocb128_set_iv(&ctx, nonce.data(), 12, 16));
        {
            Refuse r;
            // Block 64 needs entry 6, beyond the initial five, so encryption must ask for memory
            // and fail.
            EXPECT_EQ(0, CRYPTO_ocb128_encrypt(&ctx, pt.data(), ct.data(), pt.size()));
            EXPECT_EQ(0, CRYPTO_ocb128_copy(&copy, &ctx, nullptr, nullptr));
            // A null table shows that the failed copy does not share the source's, which cleaning
            // up both contexts would otherwise free twice.
            EXPECT_EQ(nullptr, copy.l_table);
        }
        CRYPTO_ocb128_cleanup(&copy);
        EXPECT_EQ(5u, ctx.l_capacity);
        // The failed growth kept the old table, and the new nonce set in seal_open discards the
        // half-processed message.
        EXPECT_EQ(to_hex(want), to_hex(seal_open(ctx, nonce, {}, pt, 16)));
        CRYPTO_ocb128_cleanup(&ctx);
    }
}

// Inputs and outputs that end at an inaccessible page, for every tail length.
TEST_P(Ocb, GuardPage)
{
    std::mt19937_64 rng(13);
    const Bytes k = aes_test::random_bytes(rng, 16);
    for (int with_bulk = 0; with_bulk < 2; with_bulk++) {
        OCB128_CONTEXT ctx;
        key(k, with_bulk, ctx);
        // Lengths up to 80 cover every tail from 0 to 15 bytes after zero to four full blocks,
        // plus five full blocks.
        for (size_t len = 0; len <= 80; len++) {
            SCOPED_TRACE(len);
            const Bytes pt = aes_test::random_bytes(rng, len), aad = aes_test::random_bytes(rng, len % 37);
            // The expected result comes from ordinary buffers; its nonce of twelve 7 bytes must
            // match the guarded one filled below.
            const Bytes want = seal_open(ctx, Bytes(12, 7), aad, pt, 16);
            GuardedBuffer in(len), out(len), a(aad.size()), nonce(12), tag(16);
            std::copy(pt.begin(), pt.end(), in.data());
            std::copy(aad.begin(), aad.end(), a.data());
            memset(nonce.data(), 7, 12);
            ASSERT_EQ(1, CRYPTO_ocb128_set_iv(&ctx, nonce.data(), 12, 16));
            ASSERT_EQ(1, CRYPTO_ocb128_aad(&ctx, a.data(), aad.size()));
            ASSERT_EQ(1, CRYPTO_ocb128_encrypt(&ctx, in.data(), out.data(), len));
            ASSERT_EQ(1, CRYPTO_ocb128_get_tag(&ctx, tag.data(), 16));
            EXPECT_EQ(to_hex(want), to_hex(out.data(), len) + to_hex(tag.data(), 16));
            ASSERT_EQ(1, CRYPTO_ocb128_set_iv(&ctx, nonce.data(), 12, 16));
            ASSERT_EQ(1, CRYPTO_ocb128_aad(&ctx, a.data(), aad.size()));
            ASSERT_EQ(1, CRYPTO_ocb128_decrypt(&ctx, out.data(), out.data(), len));
            EXPECT_EQ(0, CRYPTO_ocb128_check_tag(&ctx, tag.data(), 16));
            EXPECT_EQ(pt, Bytes(out.data(), out.data() + len));
        }
        CRYPTO_ocb128_cleanup(&ctx);
    }
}

// Test names come from set_name and must be unique. Two entries share the AES-NI implementation,
// and the label on one of them keeps their names apart.
INSTANTIATE_TEST_SUITE_P(AesSets, Ocb, ::testing::ValuesIn(aes_sets()), set_name);

} // namespace
