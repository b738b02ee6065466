// Finite-field DH through EVP_PKEY_derive on RFC 7919 groups: padded and
// unpadded secrets equal to GMP's modular power, the X9.42 KDF against the
// KDF run directly, sizes and refusals.
#include <gmp.h>

#include "exch_test_util.h"

namespace {

using namespace exchtest;

// Owns one GMP integer for its lifetime: both constructors initialise v and the destructor clears
// it. Copying is deleted because two objects sharing the same limbs would clear them twice. The
// tests pass v straight to mpz_ functions, so a default-constructed object, which holds zero, also
// serves as an output.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(const std::string &hex) { mpz_init_set_str(v, hex.c_str(), 16); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz &) = delete;
    Mpz &operator=(const Mpz &) = delete;
    std::string hex() const
    {
        // With a null buffer GMP allocates the string itself, through malloc by default, so it is
        // copied and then released with free.
        char *s = mpz_get_str(nullptr, 16, v);
        std::string out(s);
        free(s);
        return out;
    }
    // Big-endian bytes, left-padded to n.
    Bytes bytes(size_t n) const
    {
        Bytes out(n);
        size_t count = 0;
        // mpz_export writes no leading zeros, so the start is moved right by the bytes the value
        // lacks: a 2040-bit value with n = 256 takes 255 bytes and starts at offset 1. The value
        // must fit in n bytes, or the offset wraps below zero. For zero nothing is written and the
        // buffer stays all zeros.
        mpz_export(out.data() + n - (mpz_sizeinbase(v, 2) + 7) / 8, &count, 1, 1, 1, 0, v);
        return out;
    }
};

class DhExchange : public ExchangeTest {};

// Random key pairs on each group: both directions agree with GMP, padded
// to the prime's size or with the leading zero bytes dropped.
TEST_F(DhExchange, SharedValuesMatchGmp)
{
    // The second member is the size of the prime in bytes, 2048 / 8 = 256 and 3072 / 8 = 384,
    // which is the length of a padded secret.
    struct Group {
        const char *name;
        size_t bytes;
    } groups[] = {{"ffdhe2048", 256}, {"ffdhe3072", 384}};
    for (const Group &g : groups) {
        SCOPED_TRACE(g.name);
        for (int round = 0; round < 3; round++) {
            PkeyPtr a = generate("DH", std::move(Params().str("group", g.name)));
            PkeyPtr b = generate("DH", std::move(Params().str("group", g.name)));
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            Exported ea = export_pkey(a.get(), kAll), eb = export_pkey(b.get(), kAll);
            Mpz p(ea["p"]), x(ea["priv"]), y(eb["pub"]), s;
            // One reference value covers both directions, since b's public value raised to a's
            // private one equals the reverse.
            mpz_powm(s.v, y.v, x.v, p.v);
            const Bytes padded = s.bytes(g.bytes);
            // Random keys give a leading zero byte only about once in 256 runs, so here the two
            // forms mostly coincide; LeadingZeroByte forces the case where they differ.
            Bytes unpadded = padded;
            while (!unpadded.empty() && unpadded[0] == 0)
                unpadded.erase(unpadded.begin());
            unsigned int one = 1;
            TSRN_PARAM pad[] = {TSRN_PARAM_construct_uint("pad", &one), TSRN_PARAM_construct_end()};
            EXPECT_EQ(derive(a.get(), b.get()), unpadded);
            EXPECT_EQ(derive(b.get(), a.get()), unpadded);
            EXPECT_EQ(derive(a.get(), b.get(), pad), padded);
            EXPECT_EQ(derive(b.get(), a.get(), pad), padded);
        }
    }
}

// A shared value whose first byte is zero: one byte shorter unpadded.
TEST_F(DhExchange, LeadingZeroByte)
{
    PkeyPtr b = generate("DH", std::move(Params().str("group", "ffdhe2048")));
    Exported eb = export_pkey(b.get(), kAll);
    Mpz p(eb["p"]), y(eb["pub"]), g(eb["g"]), x, s, limit;
    // 2^2040 is the smallest number that needs all 256 bytes (255 * 8 = 2040), so a shared value
    // below it has a zero first byte.
    mpz_ui_pow_ui(limit.v, 2, 2040);
    // Private values from 2^200 upwards until the shared value is short.
    mpz_ui_pow_ui(x.v, 2, 200);
    // About one value in 256 falls below the limit, so 5000 tries practically always find one. On
    // the break, x and s still hold the matching pair used below.
    for (int i = 0; i < 5000; i++) {
        mpz_add_ui(x.v, x.v, 1);
        mpz_powm(s.v, y.v, x.v, p.v);
        if (mpz_cmp(s.v, limit.v) < 0)
            break;
    }
    // Tells a hit from a loop that ran out of tries.
    ASSERT_LT(mpz_cmp(s.v, limit.v), 0);
    Mpz pub;
    // The public half must belong to the x just found, because b derives nothing here and a is
    // imported as a complete pair.
    mpz_powm(pub.v, g.v, x.v, p.v);
    PkeyPtr a = fromdata("DH", kAll,
                         std::move(Params().str("group", "ffdhe2048").bn("priv", x.hex()).bn("pub", pub.hex())));
    ASSERT_NE(a, nullptr);
    unsigned int one = 1;
    TSRN_PARAM pad[] = {TSRN_PARAM_construct_uint("pad", &one), TSRN_PARAM_construct_end()};
    const Bytes padded = derive(a.get(), b.get(), pad);
    const Bytes unpadded = derive(a.get(), b.get());
    ASSERT_EQ(padded.size(), 256u);
    EXPECT_EQ(padded[0], 0);
    EXPECT_EQ(padded, s.bytes(256));
    // Normally 255, but 254 if the second byte happens to be zero too, since stripping removes
    // every leading zero.
    EXPECT_EQ(unpadded.size(), 255u - (padded[1] == 0 ? 1 : 0));
    EXPECT_EQ(Bytes(padded.end() - unpadded.size(), padded.end()), unpadded);
}

// With "X942KDF-ASN1" the secret is that KDF over the padded shared value.
TEST_F(DhExchange, X942KdfMatchesTheKdf)
{
    PkeyPtr a = generate("DH", std::move(Params().str("group", "ffdhe2048")));
    PkeyPtr b = generate("DH", std::move(Params().str("group", "ffdhe2048")));
    unsigned int one = 1;
    TSRN_PARAM pad[] = {TSRN_PARAM_construct_uint("pad", &one), TSRN_PARAM_construct_end()};
    // The KDF input is the full 256-byte value, so padding is requested explicitly; an unpadded z
    // would give a different KDF result whenever its first byte was zero.
    const Bytes z = derive(a.get(), b.get(), pad);
    ASSERT_EQ(z.size(), 256u);
    const Bytes ukm = unhex("0102030405060708");
    size_t outlen = 24;
    Params p;
    p.str("kdf-type", "X942KDF-ASN1").str("kdf-digest", "SHA256").str("cekalg", "id-aes192-wrap")
        .oct("kdf-ukm", ukm);
    ParamsPtr pp = p.build();
    CtxPtr ctx = derive_ctx(a.get(), b.get(), pp.get());
    ASSERT_NE(ctx, nullptr);
    TSRN_PARAM lp[] = {TSRN_PARAM_construct_size_t("kdf-outlen", &outlen), TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_PKEY_CTX_set_params(ctx.get(), lp), 1);
    size_t len = 0;
    // With a KDF selected, the size query reports the configured 24 bytes rather than the 256 of
    // the prime. The same len then serves as the buffer size for the real call.
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), nullptr, &len), 1);
    EXPECT_EQ(len, 24u);
    Bytes got(24);
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), got.data(), &len), 1);

    EVP_KDF *kdf = EVP_KDF_fetch(libctx, "X942KDF-ASN1", nullptr);
    ASSERT_NE(kdf, nullptr);
    EVP_KDF_CTX *kctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    // The same inputs as the exchange got, under the KDF's own parameter names, with z as the key.
    // The output length comes from want.size(), which has to equal kdf-outlen for the results to
    // match.
    TSRN_PARAM kp[] = {
        TSRN_PARAM_construct_utf8_string("digest", const_cast<char *>("SHA256"), 0),
        TSRN_PARAM_construct_octet_string("key", const_cast<unsigned char *>(z.data()), z.size()),
        TSRN_PARAM_construct_octet_string("ukm", const_cast<unsigned char *>(ukm.data()), ukm.size()),
        TSRN_PARAM_construct_utf8_string("cekalg", const_cast<char *>("id-aes192-wrap"), 0),
        TSRN_PARAM_construct_end()};
    Bytes want(24);
    ASSERT_EQ(EVP_KDF_derive(kctx, want.data(), want.size(), kp), 1);
    EVP_KDF_CTX_free(kctx);
    EXPECT_EQ(got, want);

    char cek[32], type[32];
    TSRN_PARAM gp[] = {TSRN_PARAM_construct_utf8_string("cekalg", cek, sizeof(cek)),
                       TSRN_PARAM_construct_utf8_string("kdf-type", type, sizeof(type)),
                       TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_PKEY_CTX_get_params(ctx.get(), gp), 1);
    EXPECT_STREQ(cek, "id-aes192-wrap");
    EXPECT_STREQ(type, "X942KDF-ASN1");
}

TEST_F(DhExchange, SizesAndRefusals)
{
    PkeyPtr a = generate("DH", std::move(Params().str("group", "ffdhe2048")));
    PkeyPtr b = generate("DH", std::move(Params().str("group", "ffdhe2048")));
    PkeyPtr c = generate("DH", std::move(Params().str("group", "ffdhe3072")));
    CtxPtr ctx = derive_ctx(a.get(), nullptr);
    ASSERT_NE(ctx, nullptr);
    size_t len = 0;
    // Starts non-empty so that the later comparison with "" proves the getter wrote to it.
    char cek[8] = "x";
    TSRN_PARAM gp[] = {TSRN_PARAM_construct_utf8_string("cekalg", cek, sizeof(cek)),
                       TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_PKEY_CTX_get_params(ctx.get(), gp), 1);
    EXPECT_STREQ(cek, "");
    Bytes buf(256);
    len = buf.size();
    // The buffer is large enough, so the absent peer is the only reason left to refuse.
    EXPECT_LE(EVP_PKEY_derive(ctx.get(), buf.data(), &len), 0);
    EXPECT_EQ(take_error().reason, PROV_R_MISSING_KEY);
    // The last argument turns off validation of the peer key, yet a peer from another group is
    // still refused. The context stays usable, as b is accepted next.
    EXPECT_LE(EVP_PKEY_derive_set_peer_ex(ctx.get(), c.get(), 0), 0);
    EXPECT_EQ(take_error().reason, PROV_R_MISMATCHING_DOMAIN_PARAMETERS);
    ASSERT_EQ(EVP_PKEY_derive_set_peer(ctx.get(), b.get()), 1);
    ASSERT_EQ(EVP_PKEY_derive(ctx.get(), nullptr, &len), 1);
    EXPECT_EQ(len, 256u);
    // One byte below the prime's size is refused even though padding is off and the secret itself
    // might fit: the check goes by the maximum length.
    len = 255;
    EXPECT_LE(EVP_PKEY_derive(ctx.get(), buf.data(), &len), 0);
    EXPECT_EQ(take_error().reason, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    TSRN_PARAM bad[] = {TSRN_PARAM_construct_utf8_string("kdf-type", const_cast<char *>("X963KDF"), 0),
                        TSRN_PARAM_construct_end()};
    EXPECT_LE(EVP_PKEY_CTX_set_params(ctx.get(), bad), 0);
    // This refusal is reported by the return value alone, with nothing put on the error queue.
    EXPECT_EQ(ERR_peek_last_error(), 0u);
}

}  // namespace
