// scrypt (RFC 7914 section 12, memory limits) and the PKCS#12 derivation
// (RFC 7292 appendix B.2, against a reference over Nettle's SHA-1).
#include <nettle/sha1.h>

#include "cap_override.h"
#include "kdf_test_util.h"

namespace {

using namespace kdf_test;

// Fixture for scrypt runs that need only the output bytes. Tests that look at parameter checks,
// limits or copies hold the context themselves through make().
class Scrypt : public KdfTest {
protected:
    Bytes scrypt(const Bytes &pass, const Bytes &salt, uint64_t N, uint64_t r, uint64_t p,
                 size_t n)
    {
        Params ps;
        ps.oct("pass", pass).oct("salt", salt).u64("n", N).u64("r", r).u64("p", p);
        return derive("SCRYPT", ps, n);
    }
};

TEST_F(Scrypt, Rfc7914Section12)
{
    // The empty password and salt are still set as octet strings, which differs from leaving them
    // out: a context with no pass fails with PROV_R_MISSING_PASS.
    EXPECT_EQ(scrypt({}, {}, 16, 1, 1, 64),
              unhex("77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
                    "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"));
    EXPECT_EQ(scrypt(bytes("password"), bytes("NaCl"), 1024, 8, 16, 64),
              unhex("fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
                    "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"));
    EXPECT_EQ(scrypt(bytes("pleaseletmein"), bytes("SodiumChloride"), 16384, 8, 1, 64),
              unhex("7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
                    "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887"));
}

// The vector mixing routines (AVX and SSE2 encodings) against the word
// routine, over block sizes, costs and parallel lanes.
TEST_F(Scrypt, ProcessorPathsAgree)
{
    // r = 5 adds a block size that is not a power of two, and p above 1 makes the mixing run once
    // per lane.
    struct Case {
        uint64_t N, r, p;
    } const cases[] = {{2, 1, 1}, {16, 1, 3}, {64, 2, 2}, {256, 8, 1}, {32, 5, 2}};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.N << " " << k.r << " " << k.p);
        const Bytes dflt = scrypt(bytes("pw"), bytes("salt"), k.N, k.r, k.p, 48);
        // derive gives an empty result on failure, so without this check three failed runs would
        // compare equal and the case would pass.
        ASSERT_EQ(dflt.size(), 48u);
        {
            // The inner braces end each capability scope before the next one starts, so the two
            // masks are not held at the same time.
            TsrnCapScope cap;
            cap.clear(1, 28);  // no AVX: SSE2
            EXPECT_EQ(scrypt(bytes("pw"), bytes("salt"), k.N, k.r, k.p, 48), dflt);
        }
        {
            TsrnCapScope cap;
            cap.clear_all();
            EXPECT_EQ(scrypt(bytes("pw"), bytes("salt"), k.N, k.r, k.p, 48), dflt);
        }
    }
}

TEST_F(Scrypt, ParametersAndMemoryLimit)
{
    KdfCtxPtr c = make("SCRYPT");
    // N must be a power of two above 1. 3 is no power of two, and 1 is one but still too small.
    for (uint64_t bad : {1u, 3u, 0u}) {
        Params p;
        p.u64("n", bad);
        EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), p), 0) << bad;
    }
    Params zero_r;
    zero_r.u64("r", 0);
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), zero_r), 0);
    // 2 is the smallest cost accepted. The pass and salt set here stay in the context, and the
    // limit cases below add only n, r and maxmem_bytes.
    Params two;
    two.u64("n", 2).oct("pass", bytes("p")).oct("salt", bytes("s"));
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), two), 1);

    // Limits are tested before anything is allocated; with no output the
    // parameters are only checked.
    struct Case {
        // The main table takes 128 * r * N bytes. For N = 2^20 and r = 8 that is exactly
        // 1073741824, so the working blocks beside it pass the limit. For r = 1 the table is only
        // 8 MiB at N = 2^16, but scrypt requires N < 2^(16 * r), which is 2^16 here. That breach
        // gives the same error, and 2^15 is the largest cost allowed.
        uint64_t N, r, maxmem;
        bool ok;
    } const cases[] = {
        {1u << 20, 8, 1073741824, false},
        {1u << 16, 1, 1u << 30, false},
        {1u << 15, 1, 1u << 30, true},
    };
    for (const Case &k : cases) {
        Params p;
        p.u64("n", k.N).u64("r", k.r).u64("maxmem_bytes", k.maxmem);
        // An entry left in the queue by the earlier failing case could otherwise satisfy has_error
        // for this one.
        ERR_clear_error();
        EXPECT_EQ(EVP_KDF_derive(c.get(), nullptr, 64, p), k.ok ? 1 : 0) << k.N;
        if (!k.ok) {
            EXPECT_TRUE(has_error(ERR_LIB_EVP, EVP_R_MEMORY_LIMIT_EXCEEDED));
        }
    }
    // The default cost fits the default limit (checked, not run).
    EVP_KDF_CTX_reset(c.get());
    // The reset dropped pass and salt along with the costs, so both are given again while n, r, p
    // and the limit stay at their defaults.
    Params pw;
    pw.oct("pass", bytes("p")).oct("salt", bytes("s"));
    EXPECT_EQ(EVP_KDF_derive(c.get(), nullptr, 64, pw), 1);
    EVP_KDF_CTX_reset(c.get());
    unsigned char out[16];
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, sizeof(out), nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_PASS));

    // The digest is fetched with the new property query while parameters are being set, so a query
    // that no provider meets fails here and not at the derive.
    Params props;
    props.str("properties", "provider=nowhere");
    EXPECT_EQ(EVP_KDF_CTX_set_params(c.get(), props), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_UNABLE_TO_LOAD_SHA256));
}

TEST_F(Scrypt, CopyDerivesAlike)
{
    KdfCtxPtr c = make("SCRYPT");
    Params p;
    p.oct("pass", bytes("password")).oct("salt", bytes("NaCl")).u64("n", 64).u64("r", 2).u64("p", 3);
    ASSERT_EQ(EVP_KDF_CTX_set_params(c.get(), p), 1);
    KdfCtxPtr d(EVP_KDF_CTX_dup(c.get()));
    ASSERT_TRUE(d);
    Bytes a(40), b(40);
    ASSERT_EQ(EVP_KDF_derive(c.get(), a.data(), a.size(), nullptr), 1);
    // Freeing the original first means the duplicate must hold its own pass and salt to derive the
    // same bytes.
    c.reset();
    ASSERT_EQ(EVP_KDF_derive(d.get(), b.data(), b.size(), nullptr), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(get_size(d.get()), SIZE_MAX);
}

// ---- PKCS#12 ----

// RFC 7292 B.2 written out over Nettle's SHA-1 (u = 20, v = 64).
Bytes reference_pkcs12(const Bytes &pass, const Bytes &salt, int id, unsigned iter, size_t n)
{
    const size_t u = 20, v = 64;
    Bytes I;
    // The salt is repeated up to the next multiple of v: 8 bytes become 64 and 70 become 128. An
    // empty input gives a bound of 0, so the modulo by its size is never reached. The password
    // follows the salt in I, and that order is part of the hashed input.
    for (size_t i = 0; i < v * ((salt.size() + v - 1) / v); i++)
        I.push_back(salt[i % salt.size()]);
    for (size_t i = 0; i < v * ((pass.size() + v - 1) / v); i++)
        I.push_back(pass[i % pass.size()]);
    Bytes out;
    while (out.size() < n) {
        sha1_ctx h;
        uint8_t A[u];
        sha1_init(&h);
        Bytes D(v, (unsigned char)id);
        sha1_update(&h, v, D.data());
        sha1_update(&h, I.size(), I.data());
        sha1_digest(&h, u, A);
        // The hash above was the first iteration, so iter - 1 remain. Counts of 0 and 1 both skip
        // this loop.
        for (unsigned j = 1; j < iter; j++) {
            sha1_init(&h);
            sha1_update(&h, u, A);
            sha1_digest(&h, u, A);
        }
        out.insert(out.end(), A, A + u);
        for (size_t j = 0; j < I.size(); j += v) {
            unsigned c = 1;
            for (size_t k = v; k-- > 0;) {
                // B is not stored: k % u finds its byte, so k = 63 reads A[3].
                c += I[j + k] + A[k % u];
                I[j + k] = (unsigned char)c;
                c >>= 8;
            }
        }
    }
    // Output grows by whole 20-byte hashes, so n = 41 produces 60 bytes and cuts 19.
    out.resize(n);
    return out;
}

class Pkcs12Kdf : public KdfTest {
protected:
    Bytes p12(const Bytes &pass, const Bytes &salt, int id, uint64_t iter, size_t n,
              const char *md = "SHA1")
    {
        Params p;
        p.str("digest", md).oct("pass", pass).oct("salt", salt).i32("id", id).u64("iter", iter);
        return derive("PKCS12KDF", p, n);
    }
};

TEST_F(Pkcs12Kdf, MatchesReference)
{
    // A BMPString password with its terminating zeros, and a long one.
    const Bytes bmp = {0, 's', 0, 'm', 0, 'e', 0, 'g', 0, 0};
    const Bytes salt = unhex("0a58cf64530d823f");
    const Bytes long_pass(130, 'x');
    for (int id : {1, 2, 3})
        for (unsigned iter : {1u, 2u, 1000u})
            for (size_t n : {8u, 20u, 24u, 40u, 41u}) {
                EXPECT_EQ(p12(bmp, salt, id, iter, n), reference_pkcs12(bmp, salt, id, iter, n))
                    << id << " " << iter << " " << n;
            }
    // The 70-byte salt pads to 128 and the 130-byte password to 192, so the carry addition runs
    // over five separate blocks.
    EXPECT_EQ(p12(long_pass, Bytes(70, 3), 1, 3, 60),
              reference_pkcs12(long_pass, Bytes(70, 3), 1, 3, 60));
    // The three IDs differ; a count of 0 works as 1.
    EXPECT_NE(p12(bmp, salt, 1, 1, 24), p12(bmp, salt, 2, 1, 24));
    EXPECT_NE(p12(bmp, salt, 2, 1, 24), p12(bmp, salt, 3, 1, 24));
    EXPECT_EQ(p12(bmp, salt, 1, 0, 24), p12(bmp, salt, 1, 1, 24));
    // An empty password leaves P empty.
    EXPECT_EQ(p12({}, salt, 1, 1, 30).size(), 30u);
    // The reference is fixed to SHA-1, so only the length is checked for SHA256.
    EXPECT_EQ(p12(bmp, salt, 1, 1, 32, "SHA256").size(), 32u);
}

TEST_F(Pkcs12Kdf, MissingInputs)
{
    KdfCtxPtr c = make("PKCS12KDF");
    unsigned char out[16];
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 16, nullptr), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_PASS));
    // Parameters passed to a failed derive stay set. The next call supplies only the salt and gets
    // past the pass check because of this one.
    Params p;
    p.oct("pass", bytes("pw"));
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 16, p), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_MISSING_SALT));
    // With pass and salt present the digest is the one input still unset, and it is reported as an
    // invalid digest size.
    Params s;
    s.oct("salt", bytes("salt"));
    EXPECT_EQ(EVP_KDF_derive(c.get(), out, 16, s), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INVALID_DIGEST_SIZE));
}

}  // namespace
