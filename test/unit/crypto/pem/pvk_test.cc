// Microsoft key blobs and PVK files: the sizes of 1024-bit RSA and DSA
// keys, round trips at every encryption level (the KDF and RC4 come from the
// "pvk-test" provider over Nettle), the weak-key report, and refusals of bad
// input.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pvk_provider.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/dsa.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/pem.h"
#include "tessarn/provider.h"
#include "tessarn/rsa.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ---- Keys ----

Bytes bytes_of(const BIGNUM *bn)
{
    // Rounds the bit length up to whole bytes: 1024 bits give 128, 1020 bits also 128, and 161
    // bits give 21. The result has no leading zero bytes, so equal numbers give equal vectors;
    // zero gives an empty one.
    Bytes out(static_cast<size_t>(BN_bit_length(bn) + 7) / 8);
    BN_to_bytes_be_padded(bn, out.data(), static_cast<int>(out.size()));
    return out;
}

// Every component of a key, for comparisons.
std::vector<Bytes> components(const RSA *rsa)
{
    // Starts as all nulls, so a component the key lacks becomes an empty entry. The entries keep a
    // fixed order, with the modulus and public exponent at 0 and 1, which is what a public blob
    // can be compared on. The pointers are borrowed from the key and not freed here.
    const BIGNUM *v[8] = {};
    RSA_peek_key(rsa, &v[0], &v[1], &v[2]);
    RSA_peek_factors(rsa, &v[3], &v[4]);
    RSA_peek_crt_params(rsa, &v[5], &v[6], &v[7]);
    std::vector<Bytes> out;
    for (const BIGNUM *b : v)
        out.push_back(b != nullptr ? bytes_of(b) : Bytes{});
    return out;
}

// A passphrase together with a count of how often it was asked for. The tests use the count to
// show that a plain file never asks and that writing an encrypted one asks exactly once.
struct Pass {
    std::string phrase;
    int calls = 0;
    static int cb(char *buf, int size, int, void *u)
    {
        auto *p = static_cast<Pass *>(u);
        ++p->calls;
        int n = static_cast<int>(p->phrase.size());
        // A phrase that does not fit is refused with -1 rather than cut, since a shortened phrase
        // would derive a different key. The copy has no terminating zero; the returned length
        // delimits it.
        if (n > size)
            return -1;
        memcpy(buf, p->phrase.data(), static_cast<size_t>(n));
        return n;
    }
};

// Holds one RSA key for the whole suite, because tests only read it, and gives each test its own
// library context with its own providers. The helpers pvk and read_pvk are the two halves of a
// round trip: one writes a file into bytes, the other parses such bytes back.
class PvkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        rsa_ = pvk_fixture_rsa_key(1024);
        ASSERT_NE(rsa_, nullptr);
    }
    static void TearDownTestSuite()
    {
        RSA_release(rsa_);
        // DssTest shares this static and loads it again in its own suite setup, so it is cleared
        // here and no released pointer remains between the two suites.
        rsa_ = nullptr;
    }
    void SetUp() override
    {
        libctx_ = TSRN_LIB_CTX_new();
        prov_ = pvk_fixture_load(libctx_);
        ASSERT_NE(prov_, nullptr);
        deflt_ = TSRN_PROVIDER_load(libctx_, "default");  // random salts
        ASSERT_NE(deflt_, nullptr);
        ERR_clear_error();
    }
    void TearDown() override
    {
        // Both providers were loaded into libctx_, so they are unloaded before the context is
        // freed.
        TSRN_PROVIDER_unload(prov_);
        TSRN_PROVIDER_unload(deflt_);
        TSRN_LIB_CTX_free(libctx_);
        ERR_clear_error();
    }
    Bytes pvk(int level, Pass *pass)
    {
        unsigned char *buf = nullptr;
        // With buf null the writer allocates the output and returns its length, and the caller
        // frees it. If the write fails, the expectation records it and the clamp to 0 gives an
        // empty vector instead of a negative range.
        int n = i2b_RSA_PVK(&buf, rsa_, level, Pass::cb, pass, libctx_, nullptr);
        EXPECT_GT(n, 0);
        Bytes out(buf, buf + (n > 0 ? n : 0));
        TSRN_free(buf);
        return out;
    }
    RSA *read_pvk(const Bytes &file, Pass *pass, int *weak)
    {
        BIO *b = BIO_new(BIO_s_mem());
        BIO_write(b, file.data(), static_cast<int>(file.size()));
        // isdss and ispub are requests as well as results: 0 and 0 ask for an RSA private key. A
        // DSA file is therefore refused, which is what makes the cast to RSA below valid. weak may
        // be null when the caller does not need the report.
        int isdss = 0, ispub = 0;
        void *k = tsrn_do_PVK_key_bio(b, Pass::cb, pass, &isdss, &ispub, libctx_, nullptr, weak);
        BIO_free(b);
        return static_cast<RSA *>(k);
    }
    static RSA *rsa_;
    TSRN_LIB_CTX *libctx_ = nullptr;
    TSRN_PROVIDER *prov_ = nullptr;
    TSRN_PROVIDER *deflt_ = nullptr;
};

RSA *PvkTest::rsa_;

TEST_F(PvkTest, SizesOfA1024BitKey)
{
    // For 1024 bits a full number takes 128 bytes and a half-size one 64. The private body is 4
    // for the exponent, 2 x 128 for modulus and private exponent, and 5 x 64 for the factors and
    // CRT values, 580 in all; the public body is 4 + 128 = 132.
    EXPECT_EQ(tsrn_blob_length(1024, 0, 0), 580u);
    EXPECT_EQ(tsrn_blob_length(1024, 0, 1), 132u);
    EXPECT_EQ(tsrn_blob_length(1024, 1, 1), 3 * 128u + 44);
    EXPECT_EQ(tsrn_blob_length(1024, 1, 0), 2 * 128u + 64);
    // A null output asks for the length alone. The blob adds 16 header bytes to the body, 580 + 16
    // = 596, and the PVK file adds 24 more for 620, plus a 16-byte salt when encrypted for 636. No
    // passphrase callback is needed to learn the length, even at level 2.
    EXPECT_EQ(tsrn_do_i2b_RSA(nullptr, rsa_, 0), 596);
    EXPECT_EQ(tsrn_do_i2b_RSA(nullptr, rsa_, 1), 148);
    EXPECT_EQ(i2b_RSA_PVK(nullptr, rsa_, 0, nullptr, nullptr, libctx_, nullptr), 620);
    EXPECT_EQ(i2b_RSA_PVK(nullptr, rsa_, 2, nullptr, nullptr, libctx_, nullptr), 636);
}

TEST_F(PvkTest, BlobRoundTrips)
{
    const std::vector<Bytes> want = components(rsa_);
    for (int ispub : {0, 1}) {
        SCOPED_TRACE(ispub);
        unsigned char *blob = nullptr;
        int n = tsrn_do_i2b_RSA(&blob, rsa_, ispub);
        ASSERT_EQ(n, ispub ? 148 : 596);
        EXPECT_EQ(blob[0], ispub ? 6 : 7);
        EXPECT_EQ(memcmp(blob + 8, ispub ? "RSA1" : "RSA2", 4), 0);
        // The readers advance the cursor they are given, so they work on p while blob keeps the
        // address that must be freed.
        const unsigned char *p = blob;
        RSA *back = ispub ? b2i_RSA_PublicKey(&p, n) : b2i_RSA_PrivateKey(&p, n);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(p, blob + n);
        std::vector<Bytes> got = components(back);
        // A public blob carries just the modulus and exponent, so the remaining components are
        // compared for the private kind alone.
        EXPECT_EQ(got[0], want[0]);
        EXPECT_EQ(got[1], want[1]);
        if (!ispub) {
            EXPECT_EQ(got, want);
        }
        RSA_release(back);
        // The wrong kind is refused.
        p = blob;
        EXPECT_EQ(ispub ? b2i_RSA_PrivateKey(&p, n) : b2i_RSA_PublicKey(&p, n), nullptr);
        // A refused read must leave the cursor where it was, so that a caller can try another
        // reader on the same bytes.
        EXPECT_EQ(p, blob);
        TSRN_free(blob);
    }
    ERR_clear_error();
}

TEST_F(PvkTest, PvkRoundTripsAtEachLevel)
{
    const std::vector<Bytes> want = components(rsa_);
    struct Case {
        int level;
        size_t size;
        int weak;
    };
    // Level 0 is plain and has no salt, hence 620 bytes. Levels 1 and 2 both add the 16-byte salt
    // and have equal sizes; they differ in the key strength, which the reader reports through
    // weak, 1 for level 1 and 0 for level 2.
    for (const Case &c : {Case{0, 620, 0}, Case{1, 636, 1}, Case{2, 636, 0}}) {
        SCOPED_TRACE(c.level);
        Pass wpass{"pvk pass phrase"};
        Bytes file = pvk(c.level, &wpass);
        ASSERT_EQ(file.size(), c.size);
        EXPECT_EQ(wpass.calls, c.level != 0 ? 1 : 0);
        EXPECT_EQ(file[12], c.level != 0 ? 1 : 0);  // encrypted flag
        Pass rpass{"pvk pass phrase"};
        // Starts at -1, a value the test never expects, so a reader that left it unset would fail
        // the comparison below.
        int weak = -1;
        RSA *back = read_pvk(file, &rpass, &weak);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(weak, c.weak);
        EXPECT_EQ(components(back), want);
        RSA_release(back);
        // A plain file has no ciphertext to inspect and takes no passphrase, so the rest of the
        // round does not apply to it.
        if (c.level == 0)
            continue;
        // Everything after the blob's first 8 bytes is encrypted.
        unsigned char *plain = nullptr;
        tsrn_do_i2b_RSA(&plain, rsa_, 0);
        // The blob begins at offset 40, after 24 header bytes and 16 salt bytes. Its own first 8
        // bytes match the plain blob, and from offset 48 on the contents must differ.
        EXPECT_EQ(memcmp(file.data() + 40, plain, 8), 0);
        EXPECT_NE(memcmp(file.data() + 48, plain + 8, 16), 0);
        TSRN_free(plain);
        // A wrong passphrase.
        Pass bad{"another phrase"};
        ERR_clear_error();
        EXPECT_EQ(read_pvk(file, &bad, nullptr), nullptr);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PEM_R_BAD_DECRYPT);
    }
    // The writer's default level is the full key.
    BIO *b = BIO_new(BIO_s_mem());
    Pass p{"pvk pass phrase"};
    // The size of 636 fits both encrypted levels and cannot tell them apart. Reading the file back
    // and finding weak equal to 0 is what shows that the default was the full-strength key.
    EXPECT_EQ(i2b_RSA_PVK_bio_ex(b, rsa_, TSRN_PVK_ENCLEVEL_DEFAULT, Pass::cb, &p, libctx_,
                                 nullptr),
              636);
    int isdss = 0, ispub = 0, weak = -1;
    RSA *back = static_cast<RSA *>(
        tsrn_do_PVK_key_bio(b, Pass::cb, &p, &isdss, &ispub, libctx_, nullptr, &weak));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(weak, 0);
    RSA_release(back);
    BIO_free(b);
    ERR_clear_error();
}

TEST_F(PvkTest, EncryptedPvkNeedsTheProvider)
{
    // A context with the default provider but without the test provider, so random salts are
    // available while the KDF and RC4 are not. Writing must then return -1, queue an error and
    // leave buf null, so there is nothing for the caller to free.
    TSRN_LIB_CTX *bare = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *d = TSRN_PROVIDER_load(bare, "default");
    Pass p{"pvk pass phrase"};
    unsigned char *buf = nullptr;
    EXPECT_EQ(i2b_RSA_PVK(&buf, rsa_, 2, Pass::cb, &p, bare, nullptr), -1);
    EXPECT_EQ(buf, nullptr);
    EXPECT_NE(ERR_peek_error(), 0UL);
    TSRN_PROVIDER_unload(d);
    TSRN_LIB_CTX_free(bare);
    ERR_clear_error();
}

TEST_F(PvkTest, BadBlobsAndFiles)
{
    unsigned char *blob = nullptr;
    const int n = tsrn_do_i2b_RSA(&blob, rsa_, 0);
    const Bytes good(blob, blob + n);
    TSRN_free(blob);
    struct Case {
        const char *what;
        Bytes data;
        int reason;  // of the earliest error; 0: none besides the parse error
    };
    // Overwrites bytes of a copy at a given offset, so each case differs from a valid blob in one
    // field: the type at 0, the version at 1, the magic at 8 and the little-endian bit length at
    // 12.
    auto with = [&](size_t at, std::initializer_list<unsigned char> v) {
        Bytes b = good;
        std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    // The bit length cases probe the size arithmetic. With 0xFFFFFFFF, adding 7 in 32 bits would
    // wrap to 6 and give a byte count of 0, so a short blob would seem long enough. The last case
    // claims 0x4000 = 16384 bits, whose body of 4 + 2 x 2048 + 5 x 1024 = 9220 bytes exceeds the
    // 580 present.
    const Case cases[] = {
        {"short header", Bytes(good.begin(), good.begin() + 15), PEM_R_KEYBLOB_HEADER_PARSE_ERROR},
        {"truncated body", Bytes(good.begin(), good.end() - 1), PEM_R_KEYBLOB_TOO_SHORT},
        {"bad version", with(1, {3}), PEM_R_BAD_VERSION_NUMBER},
        {"unknown blob type", with(0, {9}), PEM_R_KEYBLOB_HEADER_PARSE_ERROR},
        {"bad magic", with(8, {'X'}), PEM_R_BAD_MAGIC_NUMBER},
        {"public magic in private blob", with(8, {'R', 'S', 'A', '1'}),
         PEM_R_EXPECTING_PRIVATE_KEY_BLOB},
        {"DSA magic", with(8, {'D', 'S', 'S', '2'}), PEM_R_EXPECTING_DSS_KEY_BLOB},
        // Bit lengths whose body lengths wrap in 32 bits, and huge ones.
        {"huge bit length", with(12, {0xFF, 0xFF, 0xFF, 0xFF}),
         PEM_R_UNSUPPORTED_KEY_COMPONENTS},
        {"wrapping bit length", with(12, {0x00, 0x00, 0x00, 0x80}),
         PEM_R_UNSUPPORTED_KEY_COMPONENTS},
        {"bit length beyond the data", with(12, {0x00, 0x40, 0x00, 0x00}),
         PEM_R_KEYBLOB_TOO_SHORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_error();
        // An exact-size copy, so a read past the end is caught by the
        // address sanitizer.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[c.data.size()]);
        memcpy(copy.get(), c.data.data(), c.data.size());
        const unsigned char *p = copy.get();
        // 2 accepts either key type, while 0 insists on RSA. The DSA magic case needs 0, because
        // with 2 that magic would be recognised as a valid kind and the expected reason would not
        // arise.
        int isdss = c.reason == PEM_R_EXPECTING_DSS_KEY_BLOB ? 0 : 2, ispub = 0;
        EXPECT_EQ(tsrn_do_b2i_key(&p, c.data.size(), &isdss, &ispub), nullptr);
        EXPECT_EQ(p, copy.get());
        // Looks at the oldest queued error, which names the cause; callers further up may add more
        // general ones after it. The queue is cleared before each case so that this one's error is
        // the oldest.
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), c.reason);
    }

    // PVK headers.
    Pass pass{"x"};
    Bytes file = pvk(0, &pass);
    struct PvkCase {
        const char *what;
        Bytes data;
        int reason;
    };
    // The same patching for a PVK file, whose little-endian header fields are the magic at 0, the
    // key type at 8, the encrypted flag at 12, the salt length at 16 and the key length at 20.
    auto pwith = [&](size_t at, std::initializer_list<unsigned char> v) {
        Bytes b = file;
        std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    // The short header has 23 of the 24 header bytes. The case without salt sets the encrypted
    // flag while the salt length stays 0, a contradiction. For the two huge lengths the expected
    // reason is 0, which an empty error queue satisfies: the read fails without reporting a
    // reason.
    const PvkCase pcases[] = {
        {"short header", Bytes(file.begin(), file.begin() + 23), PEM_R_PVK_DATA_TOO_SHORT},
        {"short body", Bytes(file.begin(), file.end() - 1), PEM_R_PVK_DATA_TOO_SHORT},
        {"bad magic", pwith(0, {0}), PEM_R_BAD_MAGIC_NUMBER},
        {"DSA key type", pwith(8, {2}), PEM_R_EXPECTING_DSS_KEY_BLOB},
        {"unknown key type", pwith(8, {9}), PEM_R_UNSUPPORTED_PVK_KEY_TYPE},
        {"encrypted without salt", pwith(12, {1}), PEM_R_INCONSISTENT_HEADER},
        {"huge key length", pwith(20, {0xFF, 0xFF, 0xFF, 0x7F}), 0},
        {"huge salt length", pwith(16, {0xFF, 0xFF, 0xFF, 0xFF}), 0},
    };
    for (const PvkCase &c : pcases) {
        SCOPED_TRACE(c.what);
        ERR_clear_error();
        int weak = -1;
        EXPECT_EQ(read_pvk(c.data, &pass, &weak), nullptr);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), c.reason);
    }
    ERR_clear_error();
}

// ---- DSA keys ----

// A DSA key from big-endian p, q, g, y and x (x may be empty).
DSA *make_dsa(const Bytes &p, const Bytes &q, const Bytes &g, const Bytes &y, const Bytes &x)
{
    // Each call makes a new number that the key takes over in the adopt calls below, which is why
    // none is freed here.
    auto bn = [](const Bytes &b) {
        return BN_from_bytes_be(b.data(), static_cast<int>(b.size()), nullptr);
    };
    DSA *dsa = DSA_create();
    EXPECT_EQ(DSA_adopt_domain(dsa, bn(p), bn(q), bn(g)), 1);
    // An empty x becomes null and yields a key with only its public half, as the case without a
    // private key needs.
    EXPECT_EQ(DSA_adopt_keys(dsa, bn(y), x.empty() ? nullptr : bn(x)), 1);
    return dsa;
}

// p, q, g, y, x of a key (x empty when absent), big-endian.
std::vector<Bytes> components(const DSA *dsa)
{
    // Same scheme as for RSA: the pointers are borrowed and an absent private value becomes an
    // empty last entry, so a key read from a public blob compares equal to the full list with that
    // entry cleared.
    const BIGNUM *v[5] = {};
    DSA_peek_domain(dsa, &v[0], &v[1], &v[2]);
    DSA_peek_keys(dsa, &v[3], &v[4]);
    std::vector<Bytes> out;
    for (const BIGNUM *b : v)
        out.push_back(b != nullptr ? bytes_of(b) : Bytes{});
    return out;
}

BIO *mem_bio(const Bytes &data, size_t len)
{
    // Writes just the first len bytes of data, which lets the truncation tests present any prefix
    // of a file, including an empty one.
    BIO *b = BIO_new(BIO_s_mem());
    BIO_write(b, data.data(), static_cast<int>(len));
    return b;
}

// Little-endian, zero-padded to width.
Bytes le(const Bytes &be, size_t width)
{
    // Reversing puts the low byte first, so the padding zeros land at the high end: {0x01, 0x02}
    // with width 4 becomes 02 01 00 00. width must be at least the size of the number, since a
    // smaller one would cut off its high bytes.
    Bytes out(be.rbegin(), be.rend());
    out.resize(width, 0);
    return out;
}

// Adds a DSA key to the RSA fixture. The library context and providers come from the inherited
// per-test setup, and the RSA key stays available for checking that each type's readers refuse the
// other's blobs.
class DssTest : public PvkTest {
protected:
    static void SetUpTestSuite()
    {
        // These static functions hide the base class's versions, and the framework calls only the
        // derived ones, so the base must be called explicitly here and again in the teardown.
        PvkTest::SetUpTestSuite();  // the RSA key too
        dsa_ = pvk_fixture_dsa_key();
        ASSERT_NE(dsa_, nullptr);
        want_ = components(dsa_);
    }
    static void TearDownTestSuite()
    {
        DSA_release(dsa_);
        PvkTest::TearDownTestSuite();
    }
    Bytes dsa_pvk(int level, Pass *pass)
    {
        unsigned char *buf = nullptr;
        int n = i2b_DSA_PVK(&buf, dsa_, level, Pass::cb, pass, libctx_, nullptr);
        EXPECT_GT(n, 0);
        Bytes out(buf, buf + (n > 0 ? n : 0));
        TSRN_free(buf);
        return out;
    }
    Bytes dsa_blob(int ispub)
    {
        unsigned char *buf = nullptr;
        int n = tsrn_do_i2b_DSA(&buf, dsa_, ispub);
        EXPECT_GT(n, 0);
        Bytes out(buf, buf + (n > 0 ? n : 0));
        TSRN_free(buf);
        return out;
    }
    static DSA *dsa_;
    static std::vector<Bytes> want_;
};

DSA *DssTest::dsa_;
std::vector<Bytes> DssTest::want_;

// The layout of a 1024-bit key written out field by field: nbyte 128,
// public body 3 x 128 + 44 = 428 (blob 444), private body 2 x 128 + 64 =
// 320 (blob 336), PVK 336 + 24 = 360 plain and 376 with the salt.
TEST_F(DssTest, SizesAndLayoutOfA1024BitKey)
{
    // The public body holds p, g and y at 128 bytes each, q at 20 and a 24-byte seed record, which
    // gives the 44. The private body holds p and g at 128 each, then q and x at 20 each and the
    // same record, which gives the 64.
    EXPECT_EQ(tsrn_blob_length(1024, 1, 1), 428u);
    EXPECT_EQ(tsrn_blob_length(1024, 1, 0), 320u);
    EXPECT_EQ(tsrn_do_i2b_DSA(nullptr, dsa_, 1), 444);
    EXPECT_EQ(tsrn_do_i2b_DSA(nullptr, dsa_, 0), 336);
    EXPECT_EQ(i2b_DSA_PVK(nullptr, dsa_, 0, nullptr, nullptr, libctx_, nullptr), 360);
    EXPECT_EQ(i2b_DSA_PVK(nullptr, dsa_, 1, nullptr, nullptr, libctx_, nullptr), 376);
    EXPECT_EQ(i2b_DSA_PVK(nullptr, dsa_, 2, nullptr, nullptr, libctx_, nullptr), 376);

    for (int ispub : {1, 0}) {
        SCOPED_TRACE(ispub);
        // Builds the expected 16-byte header independently of the writer. The last four bytes are
        // the bit length 1024 = 0x0400, low byte first.
        Bytes want = {static_cast<unsigned char>(ispub ? 6 : 7), 2, 0, 0, 0x00, 0x22, 0, 0,
                      'D', 'S', 'S', static_cast<unsigned char>(ispub ? '1' : '2'),
                      0x00, 0x04, 0, 0};
        // The body order is p, q, g, then y for a public or x for a private blob, each padded to
        // its fixed width. The seed record comes last and is filled with 0xFF bytes.
        for (const Bytes &f : {le(want_[0], 128), le(want_[1], 20), le(want_[2], 128),
                               ispub ? le(want_[3], 128) : le(want_[4], 20), Bytes(24, 0xFF)})
            want.insert(want.end(), f.begin(), f.end());
        EXPECT_EQ(dsa_blob(ispub), want);
    }

    // PVK header: magic, reserved, key type 2, encrypted, salt and key lengths.
    Pass pass{"pvk pass phrase"};
    for (int level : {0, 2}) {
        Bytes file = dsa_pvk(level, &pass);
        // The key length field is 0x0150 = 336, the size of the private blob alone. The salt is
        // counted in its own field, so the key length is the same for plain and encrypted files.
        const Bytes head = {0x1E, 0xF1, 0xB5, 0xB0, 0, 0, 0, 0, 2, 0, 0, 0,
                            static_cast<unsigned char>(level != 0), 0, 0, 0,
                            static_cast<unsigned char>(level != 0 ? 16 : 0), 0, 0, 0,
                            0x50, 0x01, 0, 0};
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 24), head);
    }
}

TEST_F(DssTest, BlobRoundTrips)
{
    for (int ispub : {0, 1}) {
        SCOPED_TRACE(ispub);
        const Bytes blob = dsa_blob(ispub);
        const long n = static_cast<long>(blob.size());
        const unsigned char *p = blob.data();
        DSA *back = ispub ? b2i_DSA_PublicKey(&p, n) : b2i_DSA_PrivateKey(&p, n);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(p, blob.data() + n - 24);  // the seed record is left unread
        std::vector<Bytes> want = want_;
        // A public blob has no x, so its slot is expected to be empty.
        if (ispub)
            want[4].clear();
        EXPECT_EQ(components(back), want);  // y of a private blob is recomputed
        DSA_release(back);

        // Through the kind-neutral reader, and refusals of the wrong kind.
        p = blob.data();
        // 2 in either variable means no preference. The reader replaces both with what it found,
        // here 1 for DSA and the blob's visibility.
        int isdss = 2, pub = 2;
        back = static_cast<DSA *>(tsrn_do_b2i_key(&p, blob.size(), &isdss, &pub));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(isdss, 1);
        EXPECT_EQ(pub, ispub);
        DSA_release(back);
        ERR_clear_error();
        p = blob.data();
        EXPECT_EQ(ispub ? b2i_DSA_PrivateKey(&p, n) : b2i_DSA_PublicKey(&p, n), nullptr);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), ispub ? PEM_R_EXPECTING_PRIVATE_KEY_BLOB
                                                          : PEM_R_EXPECTING_PUBLIC_KEY_BLOB);
        // The checks read the oldest error, so the one from the previous refusal has to go first.
        // p needs no reset, because a refused read does not move it.
        ERR_clear_error();
        EXPECT_EQ(ispub ? b2i_RSA_PublicKey(&p, n) : b2i_RSA_PrivateKey(&p, n), nullptr);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), PEM_R_EXPECTING_DSS_KEY_BLOB);
        EXPECT_EQ(p, blob.data());
    }
    // An RSA blob read as DSA.
    unsigned char *rblob = nullptr;
    const int rn = tsrn_do_i2b_RSA(&rblob, rsa_, 0);
    const unsigned char *p = rblob;
    ERR_clear_error();
    // The reverse of the refusal above: the DSA reader must name RSA as the kind it met and leave
    // both the cursor and the blob alone.
    EXPECT_EQ(b2i_DSA_PrivateKey(&p, rn), nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), PEM_R_EXPECTING_RSA_KEY_BLOB);
    EXPECT_EQ(p, rblob);
    TSRN_free(rblob);

    // Through a BIO.
    BIO *b = BIO_new(BIO_s_mem());
    EXPECT_EQ(i2b_DSA_bio(b, dsa_, 1), 444);
    EXPECT_EQ(BIO_ctrl_pending(b), 444u);
    BIO_free(b);
    ERR_clear_error();
}

TEST_F(DssTest, PvkRoundTripsAtEachLevel)
{
    struct Case {
        int level;
        size_t size;
        int weak;
    };
    // The plain blob of 336 bytes plus the 24-byte header makes 360, and the salt raises it to 376
    // for both encrypted levels.
    for (const Case &c : {Case{0, 360, 0}, Case{1, 376, 1}, Case{2, 376, 0}}) {
        SCOPED_TRACE(c.level);
        Pass wpass{"dss pass phrase"};
        Bytes file = dsa_pvk(c.level, &wpass);
        ASSERT_EQ(file.size(), c.size);
        EXPECT_EQ(wpass.calls, c.level != 0 ? 1 : 0);
        Pass rpass{"dss pass phrase"};
        BIO *b = mem_bio(file, file.size());
        // Starting from 2 lets the reader detect the key type itself. It must then report 1, which
        // is what makes the cast to DSA correct.
        int isdss = 2, ispub = 0, weak = -1;
        DSA *back = static_cast<DSA *>(
            tsrn_do_PVK_key_bio(b, Pass::cb, &rpass, &isdss, &ispub, libctx_, nullptr, &weak));
        BIO_free(b);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(isdss, 1);
        EXPECT_EQ(weak, c.weak);
        EXPECT_EQ(components(back), want_);
        DSA_release(back);
        if (c.level != 0) {
            // Only the blob's first 8 bytes stay in clear.
            const Bytes plain = dsa_blob(0);
            EXPECT_EQ(memcmp(file.data() + 40, plain.data(), 8), 0);
            EXPECT_NE(memcmp(file.data() + 48, plain.data() + 8, 16), 0);
        }
        // The typed reader, and the RSA reader refusing the file.
        b = mem_bio(file, file.size());
        // Each reader consumes its BIO, so every attempt on the same file starts from a fresh one.
        back = b2i_DSA_PVK_bio_ex(b, Pass::cb, &rpass, libctx_, nullptr);
        EXPECT_NE(back, nullptr);
        DSA_release(back);
        BIO_free(b);
        b = mem_bio(file, file.size());
        ERR_clear_error();
        EXPECT_EQ(b2i_RSA_PVK_bio_ex(b, Pass::cb, &rpass, libctx_, nullptr), nullptr);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), PEM_R_EXPECTING_DSS_KEY_BLOB);
        BIO_free(b);
    }
    // The BIO writer at the default level.
    BIO *b = BIO_new(BIO_s_mem());
    Pass p{"dss pass phrase"};
    EXPECT_EQ(i2b_DSA_PVK_bio_ex(b, dsa_, TSRN_PVK_ENCLEVEL_DEFAULT, Pass::cb, &p, libctx_,
                                 nullptr),
              376);
    DSA *back = b2i_DSA_PVK_bio_ex(b, Pass::cb, &p, libctx_, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(components(back), want_);
    DSA_release(back);
    BIO_free(b);
    ERR_clear_error();
}

TEST_F(DssTest, BadBlobsAndFilesLeaveTheCallerAlone)
{
    const Bytes good = dsa_blob(0);
    // Takes the base as a parameter because this test patches both the bare blob and, further
    // down, the PVK file.
    auto with = [&](const Bytes &base, size_t at, std::initializer_list<unsigned char> v) {
        Bytes b = base;
        std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    struct Case {
        const char *what;
        Bytes data;
        int reason;  // of the earliest error
    };
    // Readers leave the seed record unread, yet a blob lacking it is still too short. In the last
    // case 0x0800 = 2048 bits ask for a body of 2 x 256 + 64 = 576 bytes where 320 are present.
    const Case cases[] = {
        {"short header", Bytes(good.begin(), good.begin() + 15), PEM_R_KEYBLOB_HEADER_PARSE_ERROR},
        {"no seed record", Bytes(good.begin(), good.end() - 24), PEM_R_KEYBLOB_TOO_SHORT},
        {"one byte short", Bytes(good.begin(), good.end() - 1), PEM_R_KEYBLOB_TOO_SHORT},
        {"public magic in private blob", with(good, 8, {'D', 'S', 'S', '1'}),
         PEM_R_EXPECTING_PRIVATE_KEY_BLOB},
        {"huge bit length", with(good, 12, {0xFF, 0xFF, 0xFF, 0xFF}),
         PEM_R_UNSUPPORTED_KEY_COMPONENTS},
        {"wrapping bit length", with(good, 12, {0x00, 0x00, 0x00, 0x80}),
         PEM_R_UNSUPPORTED_KEY_COMPONENTS},
        {"bit length beyond the data", with(good, 12, {0x00, 0x08, 0x00, 0x00}),
         PEM_R_KEYBLOB_TOO_SHORT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_error();
        // Exact-size copies: a read past the end is caught by the address sanitizer.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[c.data.size()]);
        memcpy(copy.get(), c.data.data(), c.data.size());
        const unsigned char *p = copy.get();
        int isdss = 2, ispub = 0;
        EXPECT_EQ(tsrn_do_b2i_key(&p, c.data.size(), &isdss, &ispub), nullptr);
        EXPECT_EQ(p, copy.get());
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), c.reason);
    }
    // Every truncation of a public blob and of a PVK file is refused.
    const Bytes pub = dsa_blob(1);
    // Covers every prefix from 0 to 443 bytes, so each field boundary and each cut inside a field
    // is tried. The assertions stop at the first length wrongly accepted and print it.
    for (size_t len = 0; len < pub.size(); ++len) {
        std::unique_ptr<unsigned char[]> copy(new unsigned char[len + 1]);
        memcpy(copy.get(), pub.data(), len);
        const unsigned char *p = copy.get();
        ASSERT_EQ(b2i_DSA_PublicKey(&p, static_cast<long>(len)), nullptr) << len;
        ASSERT_EQ(p, copy.get());
    }
    Pass pass{"x"};
    const Bytes file = dsa_pvk(0, &pass);
    for (size_t len = 0; len < file.size(); ++len) {
        BIO *b = mem_bio(file, len);
        ASSERT_EQ(b2i_DSA_PVK_bio_ex(b, Pass::cb, &pass, libctx_, nullptr), nullptr) << len;
        BIO_free(b);
    }
    // An oversize key length and an RSA key type in the PVK header.
    for (const Bytes &bad : {with(file, 20, {0x01, 0x90, 0x01, 0x00}), with(file, 8, {1})}) {
        // The first header claims a key length of 0x00019001 = 102401 bytes; the second changes
        // the key type from 2 to 1, which the DSA reader must not accept.
        BIO *b = mem_bio(bad, bad.size());
        EXPECT_EQ(b2i_DSA_PVK_bio_ex(b, Pass::cb, &pass, libctx_, nullptr), nullptr);
        BIO_free(b);
    }
    ERR_clear_error();

    // Keys the format cannot hold are not written; the caller's buffer and
    // cursor stay as they were.
    Bytes longer = want_[0];
    // A leading 0x01 byte makes a 129-byte number of 1025 bits, one more than the 128-byte field
    // can hold. The same step turns the 160-bit q into one of 161 bits.
    longer.insert(longer.begin(), 0x01);
    Bytes q161 = want_[1];
    q161.insert(q161.begin(), 0x01);
    Bytes p1020 = want_[0];
    // A top byte of 0x0F has 4 significant bits, so p shrinks to 127 x 8 + 4 = 1020 bits, not a
    // multiple of 8. Likewise 0x7F leaves q with 159 bits.
    p1020[0] = 0x0F;
    Bytes q159 = want_[1];
    q159[0] = 0x7F;
    struct KeyCase {
        const char *what;
        int ispub;
        std::vector<Bytes> parts;
    };
    // ispub picks the blob in which the altered number matters: y is stored only in the public one
    // and x only in the private one. The 159-bit case shows that q must have exactly 160 bits, not
    // merely fit in 20 bytes.
    const KeyCase keys[] = {
        {"p not whole bytes", 1, {p1020, want_[1], want_[2], want_[3], want_[4]}},
        {"q of 161 bits", 0, {want_[0], q161, want_[2], want_[3], want_[4]}},
        {"q of 159 bits", 0, {want_[0], q159, want_[2], want_[3], want_[4]}},
        {"g longer than p", 1, {want_[0], want_[1], longer, want_[3], want_[4]}},
        {"y longer than p", 1, {want_[0], want_[1], want_[2], longer, want_[4]}},
        {"x of 161 bits", 0, {want_[0], want_[1], want_[2], want_[3], q161}},
        {"no private key", 0, {want_[0], want_[1], want_[2], want_[3], {}}},
    };
    for (const KeyCase &k : keys) {
        SCOPED_TRACE(k.what);
        DSA *dsa = make_dsa(k.parts[0], k.parts[1], k.parts[2], k.parts[3], k.parts[4]);
        unsigned char buf[1024];
        // The fill value makes a stray write visible: the first byte must still be 0xA5 after the
        // refusal. As w is not null, the writer would put its output into buf and advance w, so an
        // unchanged w shows it stopped beforehand.
        memset(buf, 0xA5, sizeof(buf));
        unsigned char *w = buf;
        ERR_clear_error();
        EXPECT_EQ(tsrn_do_i2b_DSA(&w, dsa, k.ispub), -1);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), PEM_R_UNSUPPORTED_KEY_COMPONENTS);
        EXPECT_EQ(w, buf);
        EXPECT_EQ(buf[0], 0xA5);
        // A PVK file stores a private key, so only the private cases apply. With w null the writer
        // would allocate its output, and on refusal it must leave w null.
        if (!k.ispub) {
            w = nullptr;
            EXPECT_EQ(i2b_DSA_PVK(&w, dsa, 0, nullptr, nullptr, libctx_, nullptr), -1);
            EXPECT_EQ(w, nullptr);
        }
        DSA_release(dsa);
    }
    ERR_clear_error();
}

}  // namespace
