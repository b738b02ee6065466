// TLS1-PRF, HKDF and scrypt behind the key-exchange interface: the same
// bytes as the KDFs called directly (RFC 5869, RFC 7914 with small N),
// sizes, duplicates and the forwarded parameter lists.
#include "exch_test_util.h"

namespace {

using namespace exchtest;

// Runs HKDF, TLS1-PRF and scrypt through the exchange interface and through EVP_KDF and requires
// equal bytes. via_exchange opens a context by algorithm name, with no key or peer, applies the
// settings at init and derives; via_kdf passes the same settings straight to the KDF. The
// requested length n is the buffer size in both, and via_exchange cuts its result to the length
// reported back, or to nothing on failure.
class KdfExchange : public ExchangeTest {
  protected:
    Bytes via_exchange(const char *name, const Params &p, size_t n, int *rc = nullptr)
    {
        ParamsPtr pp = p.build();
        CtxPtr ctx(EVP_PKEY_CTX_new_from_name(libctx, name, nullptr));
        Bytes out(n);
        size_t len = n;
        int r = ctx != nullptr && EVP_PKEY_derive_init_ex(ctx.get(), pp.get()) == 1
                    ? EVP_PKEY_derive(ctx.get(), out.data(), &len)
                    : 0;
        if (rc != nullptr)
            *rc = r;
        out.resize(r == 1 ? len : 0);
        return out;
    }
    Bytes via_kdf(const char *name, const Params &p, size_t n)
    {
        ParamsPtr pp = p.build();
        EVP_KDF *kdf = EVP_KDF_fetch(libctx, name, nullptr);
        EVP_KDF_CTX *kctx = EVP_KDF_CTX_new(kdf);
        EVP_KDF_free(kdf);
        Bytes out(n);
        EXPECT_EQ(EVP_KDF_derive(kctx, out.data(), n, pp.get()), 1) << name;
        EVP_KDF_CTX_free(kctx);
        return out;
    }
};

TEST_F(KdfExchange, SameBytesAsTheKdfs)
{
    const Bytes ikm(22, 0x0b), salt = unhex("000102030405060708090a0b0c"),
                info = unhex("f0f1f2f3f4f5f6f7f8f9");
    Params hkdf1, hkdf3, prf, scrypt;
    hkdf1.str("digest", "SHA256").oct("key", ikm).oct("salt", salt).oct("info", info);
    // Salt and info are left out. HKDF then uses a salt of 32 zero bytes for SHA256 and an empty
    // info, which is what RFC 5869 A.3 describes.
    hkdf3.str("digest", "SHA256").oct("key", ikm);
    prf.str("digest", "SHA256").oct("secret", unhex("9b63232436de25e783fae7d5b7c17e88"))
        .oct("seed", unhex("a0ba9f936cda311827a6f796ffd5198c"));
    // The main table takes 128 * r * n = 128 * 8 * 1024 bytes, 1 MiB, which keeps the run cheap.
    scrypt.oct("pass", Bytes{'p', 'a', 's', 's', 'w', 'o', 'r', 'd'})
        .oct("salt", Bytes{'N', 'a', 'C', 'l'})
        .u("n", 1024)
        .u("r", 8)
        .u("p", 16);
    // RFC 5869 A.1 and A.3.
    EXPECT_EQ(hex(via_exchange("HKDF", hkdf1, 42)),
              hex(unhex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
                        "34007208d5b887185865")));
    EXPECT_EQ(hex(via_exchange("HKDF", hkdf3, 42)),
              hex(unhex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                        "9d201395faa4b61a96c8")));
    // The lengths go past one SHA256 output where the algorithm expands: 42 bytes need two HKDF
    // blocks, and 100 bytes need four PRF blocks with the last one cut to 4.
    struct Case {
        const char *name;
        Params *p;
        size_t n;
    } cases[] = {{"HKDF", &hkdf1, 42}, {"TLS1-PRF", &prf, 100}, {"SCRYPT", &scrypt, 64}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(via_exchange(c.name, *c.p, c.n), via_kdf(c.name, *c.p, c.n));
    }
    // RFC 7914 section 12, N = 1024.
    EXPECT_EQ(hex(via_exchange("SCRYPT", scrypt, 64)),
              hex(unhex("fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
                        "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640")));
}

TEST_F(KdfExchange, SizesAndDuplicates)
{
    const Bytes ikm(22, 0x0b);
    // Extract-only HKDF has a fixed size: a short buffer is refused, a
    // larger one receives that many bytes.
    Params extract;
    extract.str("digest", "SHA256").oct("key", ikm).str("mode", "EXTRACT_ONLY");
    int rc = 0;
    // One byte less than the 32 that SHA256 extraction yields.
    EXPECT_TRUE(via_exchange("HKDF", extract, 31, &rc).empty());
    EXPECT_EQ(take_error().reason, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    // The vector starts at 64 bytes and is cut to the length that derive reported.
    EXPECT_EQ(via_exchange("HKDF", extract, 64).size(), 32u);

    Params p;
    p.str("digest", "SHA256").oct("key", ikm).oct("info", Bytes{1, 2, 3});
    ParamsPtr pp = p.build();
    CtxPtr ctx(EVP_PKEY_CTX_new_from_name(libctx, "HKDF", nullptr));
    ASSERT_EQ(EVP_PKEY_derive_init_ex(ctx.get(), pp.get()), 1);
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), nullptr, &len), 1);
    // Expanding HKDF has no fixed size, so the query answers SIZE_MAX. That value must not be used
    // to size a buffer; the caller picks the length, 20 bytes below.
    EXPECT_EQ(len, SIZE_MAX);
    // Copied after the settings are in place, so the copy has to bring digest, key and info with
    // it to give the same bytes.
    CtxPtr dup(EVP_PKEY_CTX_dup(ctx.get()));
    ASSERT_NE(dup, nullptr);
    Bytes a(20), b(20);
    size_t la = 20, lb = 20;
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), a.data(), &la), 1);
    ASSERT_EQ(EVP_PKEY_derive(dup.get(), b.data(), &lb), 1);
    EXPECT_EQ(a, b);
    // A change on the copy leaves the original alone.
    TSRN_PARAM info[] = {TSRN_PARAM_construct_octet_string("info", const_cast<char *>("zz"), 2),
                         TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_PKEY_CTX_set_params(dup.get(), info), 1);
    ASSERT_EQ(EVP_PKEY_derive(dup.get(), b.data(), &lb), 1);
    EXPECT_NE(a, b);
    // b held the changed copy's output and is overwritten by the original context. Equality with a
    // shows that its info is unchanged and that it can derive repeatedly.
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), b.data(), &lb), 1);
    EXPECT_EQ(a, b);

    // The exchange's settable list is the KDF's.
    EVP_KDF *kdf = EVP_KDF_fetch(libctx, "HKDF", nullptr);
    // Compares the key names of the two lists, so a setting that one interface offers and the
    // other lacks shows up here.
    EXPECT_EQ(kmtest::keys_of(EVP_PKEY_CTX_settable_params(ctx.get())),
              kmtest::keys_of(EVP_KDF_settable_ctx_params(kdf)));
    EVP_KDF_free(kdf);
}

}  // namespace
