// Microsoft key blobs and PVK files: the sizes of a 1024-bit RSA key, round
// trips at every encryption level (the KDF and RC4 come from a test
// provider over Nettle), the weak-key report, and refusals of bad input.
#include <gtest/gtest.h>

#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/rsa.h>
#include <nettle/arcfour.h>
#include <nettle/sha1.h>

#include <cstring>
#include <string>
#include <vector>

#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/pem.h"
#include "tessarn/provider.h"
#include "tessarn/rsa.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ---- "pvk-test": PVKKDF = SHA-1(salt || pass), and RC4 with 16-byte keys ----

struct Kdf {
    Bytes salt, pass;
};

void *kdf_newctx(void *)
{
    return new Kdf;
}

void kdf_freectx(void *c)
{
    delete static_cast<Kdf *>(c);
}

int kdf_set_params(void *c, const TSRN_PARAM params[])
{
    auto *k = static_cast<Kdf *>(c);
    for (const char *key : {"salt", "pass"}) {
        const TSRN_PARAM *p = TSRN_PARAM_locate_const(params, key);
        if (p == nullptr)
            continue;
        if (p->data_type != TSRN_PARAM_OCTET_STRING)
            return 0;
        auto *d = static_cast<const unsigned char *>(p->data);
        (strcmp(key, "salt") == 0 ? k->salt : k->pass).assign(d, d + p->data_bytes);
    }
    return 1;
}

int kdf_derive(void *c, unsigned char *out, size_t outlen, const TSRN_PARAM params[])
{
    auto *k = static_cast<Kdf *>(c);
    if (!kdf_set_params(c, params) || outlen > SHA1_DIGEST_SIZE)
        return 0;
    sha1_ctx s;
    sha1_init(&s);
    sha1_update(&s, k->salt.size(), k->salt.data());
    sha1_update(&s, k->pass.size(), k->pass.data());
    sha1_digest(&s, outlen, out);
    return 1;
}

int set_size(TSRN_PARAM params[], const char *key, size_t v)
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, key);
    return p == nullptr || TSRN_PARAM_set_size_t(p, v);
}

int kdf_get_params(TSRN_PARAM params[])
{
    return set_size(params, "size", SHA1_DIGEST_SIZE);
}

void *rc4_newctx(void *)
{
    return new arcfour_ctx;
}

void rc4_freectx(void *c)
{
    delete static_cast<arcfour_ctx *>(c);
}

int rc4_init(void *c, const unsigned char *key, size_t keylen, const unsigned char *, size_t,
             const TSRN_PARAM[])
{
    if (key != nullptr)
        arcfour_set_key(static_cast<arcfour_ctx *>(c), keylen, key);
    return 1;
}

int rc4_update(void *c, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
               size_t inl)
{
    if (outsize < inl)
        return 0;
    arcfour_crypt(static_cast<arcfour_ctx *>(c), inl, out, in);
    *outl = inl;
    return 1;
}

int rc4_final(void *, unsigned char *, size_t *outl, size_t)
{
    *outl = 0;
    return 1;
}

int rc4_get_params(TSRN_PARAM params[])
{
    TSRN_PARAM *p = TSRN_PARAM_locate(params, "mode");
    if (p != nullptr && !TSRN_PARAM_set_uint(p, 0x5))
        return 0;
    return set_size(params, "blocksize", 1) && set_size(params, "ivlen", 0)
           && set_size(params, "keylen", 16);
}

int rc4_get_ctx_params(void *, TSRN_PARAM params[])
{
    return rc4_get_params(params);
}

#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)
const TSRN_DISPATCH_ENTRY kdf_fns[] = {{TSRN_FUNC_KDF_NEWCTX, FN(kdf_newctx)},
                                       {TSRN_FUNC_KDF_FREECTX, FN(kdf_freectx)},
                                       {TSRN_FUNC_KDF_DERIVE, FN(kdf_derive)},
                                       {TSRN_FUNC_KDF_SET_CTX_PARAMS, FN(kdf_set_params)},
                                       {TSRN_FUNC_KDF_GET_PARAMS, FN(kdf_get_params)},
                                       {0, nullptr}};
const TSRN_DISPATCH_ENTRY rc4_fns[] = {{TSRN_FUNC_CIPHER_NEWCTX, FN(rc4_newctx)},
                                       {TSRN_FUNC_CIPHER_ENCRYPT_INIT, FN(rc4_init)},
                                       {TSRN_FUNC_CIPHER_DECRYPT_INIT, FN(rc4_init)},
                                       {TSRN_FUNC_CIPHER_UPDATE, FN(rc4_update)},
                                       {TSRN_FUNC_CIPHER_FINAL, FN(rc4_final)},
                                       {TSRN_FUNC_CIPHER_FREECTX, FN(rc4_freectx)},
                                       {TSRN_FUNC_CIPHER_GET_PARAMS, FN(rc4_get_params)},
                                       {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, FN(rc4_get_ctx_params)},
                                       {0, nullptr}};
const TSRN_ALGORITHM_ROW kdfs[] = {{"PVKKDF", "provider=pvk-test", kdf_fns, nullptr},
                                   {nullptr, nullptr, nullptr, nullptr}};
const TSRN_ALGORITHM_ROW ciphers[] = {{"RC4", "provider=pvk-test", rc4_fns, nullptr},
                                      {nullptr, nullptr, nullptr, nullptr}};

const TSRN_ALGORITHM_ROW *query(void *, int op, int *no_cache)
{
    *no_cache = 0;
    return op == TSRN_OP_KDF ? kdfs : op == TSRN_OP_CIPHER ? ciphers : nullptr;
}

const TSRN_DISPATCH_ENTRY provider_table[] = {{TSRN_FUNC_PROVIDER_QUERY_OPERATION, FN(query)},
                                              {0, nullptr}};

int provider_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
                  const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    *out = provider_table;
    *provctx = nullptr;
    return 1;
}

// ---- Keys ----

BIGNUM *bn_of(const Botan::BigInt &v)
{
    std::vector<uint8_t> be = Botan::BigInt::encode(v);
    return BN_from_bytes_be(be.data(), static_cast<int>(be.size()), nullptr);
}

Bytes bytes_of(const BIGNUM *bn)
{
    Bytes out(static_cast<size_t>(BN_bit_length(bn) + 7) / 8);
    BN_to_bytes_be_padded(bn, out.data(), static_cast<int>(out.size()));
    return out;
}

// Every component of a key, for comparisons.
std::vector<Bytes> components(const RSA *rsa)
{
    const BIGNUM *v[8] = {};
    RSA_peek_key(rsa, &v[0], &v[1], &v[2]);
    RSA_peek_factors(rsa, &v[3], &v[4]);
    RSA_peek_crt_params(rsa, &v[5], &v[6], &v[7]);
    std::vector<Bytes> out;
    for (const BIGNUM *b : v)
        out.push_back(b != nullptr ? bytes_of(b) : Bytes{});
    return out;
}

struct Pass {
    std::string phrase;
    int calls = 0;
    static int cb(char *buf, int size, int, void *u)
    {
        auto *p = static_cast<Pass *>(u);
        ++p->calls;
        int n = static_cast<int>(p->phrase.size());
        if (n > size)
            return -1;
        memcpy(buf, p->phrase.data(), static_cast<size_t>(n));
        return n;
    }
};

class PvkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Botan::AutoSeeded_RNG rng;
        Botan::RSA_PrivateKey k(rng, 1024);
        rsa_ = RSA_create();
        ASSERT_EQ(RSA_put_key(rsa_, bn_of(k.get_n()), bn_of(k.get_e()), bn_of(k.get_d())), 1);
        ASSERT_EQ(RSA_put_factors(rsa_, bn_of(k.get_p()), bn_of(k.get_q())), 1);
        ASSERT_EQ(RSA_put_crt_params(rsa_, bn_of(k.get_d1()), bn_of(k.get_d2()),
                                     bn_of(k.get_c())),
                  1);
    }
    static void TearDownTestSuite()
    {
        RSA_release(rsa_);
    }
    void SetUp() override
    {
        libctx_ = TSRN_LIB_CTX_new();
        ASSERT_EQ(TSRN_PROVIDER_add_builtin(libctx_, "pvk-test", provider_init), 1);
        prov_ = TSRN_PROVIDER_load(libctx_, "pvk-test");
        ASSERT_NE(prov_, nullptr);
        deflt_ = TSRN_PROVIDER_load(libctx_, "default");  // random salts
        ASSERT_NE(deflt_, nullptr);
        ERR_clear_error();
    }
    void TearDown() override
    {
        TSRN_PROVIDER_unload(prov_);
        TSRN_PROVIDER_unload(deflt_);
        TSRN_LIB_CTX_free(libctx_);
        ERR_clear_error();
    }
    Bytes pvk(int level, Pass *pass)
    {
        unsigned char *buf = nullptr;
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
    EXPECT_EQ(tsrn_blob_length(1024, 0, 0), 580u);
    EXPECT_EQ(tsrn_blob_length(1024, 0, 1), 132u);
    EXPECT_EQ(tsrn_blob_length(1024, 1, 1), 3 * 128u + 44);
    EXPECT_EQ(tsrn_blob_length(1024, 1, 0), 2 * 128u + 64);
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
        const unsigned char *p = blob;
        RSA *back = ispub ? b2i_RSA_PublicKey(&p, n) : b2i_RSA_PrivateKey(&p, n);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(p, blob + n);
        std::vector<Bytes> got = components(back);
        EXPECT_EQ(got[0], want[0]);
        EXPECT_EQ(got[1], want[1]);
        if (!ispub) {
            EXPECT_EQ(got, want);
        }
        RSA_release(back);
        // The wrong kind is refused.
        p = blob;
        EXPECT_EQ(ispub ? b2i_RSA_PrivateKey(&p, n) : b2i_RSA_PublicKey(&p, n), nullptr);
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
    for (const Case &c : {Case{0, 620, 0}, Case{1, 636, 1}, Case{2, 636, 0}}) {
        SCOPED_TRACE(c.level);
        Pass wpass{"pvk pass phrase"};
        Bytes file = pvk(c.level, &wpass);
        ASSERT_EQ(file.size(), c.size);
        EXPECT_EQ(wpass.calls, c.level != 0 ? 1 : 0);
        EXPECT_EQ(file[12], c.level != 0 ? 1 : 0);  // encrypted flag
        Pass rpass{"pvk pass phrase"};
        int weak = -1;
        RSA *back = read_pvk(file, &rpass, &weak);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(weak, c.weak);
        EXPECT_EQ(components(back), want);
        RSA_release(back);
        if (c.level == 0)
            continue;
        // Everything after the blob's first 8 bytes is encrypted.
        unsigned char *plain = nullptr;
        tsrn_do_i2b_RSA(&plain, rsa_, 0);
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
    auto with = [&](size_t at, std::initializer_list<unsigned char> v) {
        Bytes b = good;
        std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(at));
        return b;
    };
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
        int isdss = c.reason == PEM_R_EXPECTING_DSS_KEY_BLOB ? 0 : 2, ispub = 0;
        EXPECT_EQ(tsrn_do_b2i_key(&p, c.data.size(), &isdss, &ispub), nullptr);
        EXPECT_EQ(p, copy.get());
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
    auto pwith = [&](size_t at, std::initializer_list<unsigned char> v) {
        Bytes b = file;
        std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(at));
        return b;
    };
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

}  // namespace
