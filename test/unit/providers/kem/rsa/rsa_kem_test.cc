// RSASVE through the default provider: sizes, secrets that are always as
// long as the modulus and lie in [2, n - 2] (checked with GMP), the range
// checks of decapsulation, the "operation" parameter and the key checks.
#include "../../signature/rsa/rsa_prov_test_util.h"
#include "internal/provider.h"
#include "tessarn/rsaerr.h"

namespace {

using namespace rsaprov;

// The key is made once and shared by the tests, which take copies or import it. Its 2048-bit
// modulus is the source of the 256-byte lengths they expect.
const rsatest::KeyParts &key2048()
{
    static const rsatest::KeyParts k = rsatest::gmp_key(2048, 2, 71);
    return k;
}

class RsaKem : public DefaultProviderTest {
  protected:
    // Initialisation is checked with EXPECT, so a failure is recorded but the context is still
    // returned. Without parameters an empty array is passed rather than null.
    Pctx init(EVP_PKEY *pkey, bool decap, const Params &p = Params())
    {
        Pctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey, nullptr));
        ParamsPtr arr = p.build();
        EXPECT_EQ(decap ? EVP_PKEY_decapsulate_init(ctx.get(), arr.get())
                        : EVP_PKEY_encapsulate_init(ctx.get(), arr.get()),
                  1);
        return ctx;
    }
};

TEST_F(RsaKem, EncapsulateDecapsulate)
{
    Pkey pkey = import_key(libctx, "RSA", to_parts(key2048()));
    Pctx e = init(pkey.get(), false);
    size_t clen = 0, slen = 0;
    // Null buffers ask for the lengths only. Both are the modulus length, 2048 / 8 = 256.
    ASSERT_EQ(EVP_PKEY_encapsulate(e.get(), nullptr, &clen, nullptr, &slen), 1);
    EXPECT_EQ(clen, 256u);
    EXPECT_EQ(slen, 256u);
    Pctx d = init(pkey.get(), true);
    size_t dlen = 0;
    Bytes ct(256);
    // With a null output the ciphertext is not judged: these 256 zero bytes would be refused as
    // too small in a real decapsulation.
    ASSERT_EQ(EVP_PKEY_decapsulate(d.get(), nullptr, &dlen, ct.data(), ct.size()), 1);
    EXPECT_EQ(dlen, 256u);

    rsatest::Mpz n(key2048().n), z, two, nm2;
    mpz_set_ui(two.v, 2);
    mpz_sub_ui(nm2.v, n.v, 2);
    // The secrets are random, so 64 rounds on the same two contexts sample the range and also show
    // that a context can be used again.
    for (int i = 0; i < 64; i++) {
        Bytes secret(256), wrapped(256);
        // The lengths go in as buffer sizes and come back as written sizes, so they are set anew
        // in each round.
        clen = slen = 256;
        ASSERT_EQ(EVP_PKEY_encapsulate(e.get(), wrapped.data(), &clen, secret.data(), &slen), 1);
        ASSERT_EQ(clen, 256u);
        ASSERT_EQ(slen, 256u);
        mpz_import(z.v, secret.size(), 1, 1, 1, 0, secret.data());
        EXPECT_GE(mpz_cmp(z.v, two.v), 0);
        EXPECT_LE(mpz_cmp(z.v, nm2.v), 0);
        Bytes back(256);
        dlen = back.size();
        ASSERT_EQ(EVP_PKEY_decapsulate(d.get(), back.data(), &dlen, wrapped.data(), wrapped.size()),
                  1);
        EXPECT_EQ(dlen, 256u);
        EXPECT_EQ(back, secret);
    }

    // Output buffers below the modulus length are refused.
    Bytes secret(256), wrapped(256);
    // Only the ciphertext buffer is one byte short; the secret buffer has its full size.
    clen = 255;
    slen = 256;
    EXPECT_EQ(EVP_PKEY_encapsulate(e.get(), wrapped.data(), &clen, secret.data(), &slen), 0);
    EXPECT_TRUE(had_prov_error(PROV_R_INVALID_OUTPUT_LENGTH));
}

// The encapsulation must be as long as the modulus and lie in [2, n - 2].
TEST_F(RsaKem, DecapsulationRange)
{
    Pkey pkey = import_key(libctx, "RSA", to_parts(key2048()));
    Pctx d = init(pkey.get(), true);
    rsatest::Mpz n(key2048().n);
    // A delta of zero or more stands for itself and a negative one counts down from n, so value(2)
    // is 2 and value(-2) is n - 2.
    auto value = [&](long delta) {
        rsatest::Mpz v;
        if (delta >= 0)
            mpz_set_ui(v.v, (unsigned long)delta);
        else
            mpz_sub_ui(v.v, n.v, (unsigned long)-delta);
        Bytes out(256, 0);
        size_t count = 0;
        // The number is placed at the right end of a zeroed buffer. The value 2 has two bits, (2 +
        // 7) / 8 = 1 byte, and lands in out[255]. For 0 GMP reports one digit but writes nothing,
        // so the buffer stays all zero.
        mpz_export(out.data() + 256 - (mpz_sizeinbase(v.v, 2) + 7) / 8, &count, 1, 1, 1, 0, v.v);
        return out;
    };
    struct Case {
        const char *what;
        Bytes enc;
        int lib, reason;  // 0: accepted
    } cases[] = {
        {"0", value(0), ERR_LIB_RSA, RSA_R_DATA_TOO_SMALL},
        {"1", value(1), ERR_LIB_RSA, RSA_R_DATA_TOO_SMALL},
        {"2", value(2), 0, 0},
        {"n - 2", value(-2), 0, 0},
        {"n - 1", value(-1), ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_MODULUS},
        {"n", value(-0) /* replaced below */, ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_MODULUS},
        {"255 bytes", Bytes(255, 7), ERR_LIB_PROV, PROV_R_BAD_LENGTH},
    };
    // n itself.
    {
        Bytes nb(256);
        size_t count = 0;
        mpz_export(nb.data(), &count, 1, 1, 1, 0, n.v);
        // The index is the position of the "n" row, so it must change with any row added or
        // removed above it.
        cases[5].enc = nb;
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(256);
        size_t len = out.size();
        // ERR_peek_error returns the oldest entry, so leftovers would be mistaken for the error of
        // this case.
        ERR_clear_error();
        const int r = EVP_PKEY_decapsulate(d.get(), out.data(), &len, c.enc.data(), c.enc.size());
        if (c.reason == 0) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(len, 256u);
        } else {
            EXPECT_NE(r, 1);
            const unsigned long e = ERR_peek_error();
            EXPECT_EQ(ERR_GET_LIB(e), c.lib);
            EXPECT_EQ(ERR_GET_REASON(e), c.reason);
        }
        ERR_clear_error();
    }
}

TEST_F(RsaKem, OperationParameterAndKeyChecks)
{
    Pkey pkey = import_key(libctx, "RSA", to_parts(key2048()));
    // The lower-case spelling is accepted, so the operation name is compared without regard to
    // case.
    Pctx ok = init(pkey.get(), false, Params().str("operation", "rsasve"));
    Params other, repeated;
    other.str("operation", "RSASVE-X");
    // The name is valid both times, so the repetition itself causes the refusal.
    repeated.str("operation", "RSASVE").str("operation", "RSASVE");
    for (const Params *p : {&other, &repeated}) {
        Pctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey.get(), nullptr));
        ParamsPtr arr = p->build();
        EXPECT_LE(EVP_PKEY_encapsulate_init(ctx.get(), arr.get()), 0);
        ERR_clear_error();
    }

    // RSA-PSS keys do not encapsulate.
    Pkey pss = import_key(libctx, "RSA-PSS", to_parts(key2048()));
    Pctx c(EVP_PKEY_CTX_new_from_pkey(libctx, pss.get(), nullptr));
    EXPECT_LE(EVP_PKEY_encapsulate_init(c.get(), nullptr), 0);
    ERR_clear_error();

    // A public exponent of 1 is refused at initialisation (straight through
    // the dispatch table: such a key cannot be imported).
    EVP_KEM *kem = EVP_KEM_fetch(libctx, "RSA", nullptr);
    ASSERT_NE(kem, nullptr);
    // With e = d = 1 the pair is consistent, but raising to the power 1 changes nothing, so the
    // encapsulation would be the secret itself.
    rsatest::KeyParts weak = key2048();
    weak.e = "1";
    weak.d = "1";
    weak.p.clear();
    rsatest::Rsa rsa = rsatest::make_key(weak);
    // A context made through the function table belongs to the test and must go back through
    // freectx, before the EVP_KEM that holds the table is freed.
    void *ctx = kem->newctx(tsrn_provider_get0_provctx(kem->prov));
    ERR_clear_error();
    EXPECT_EQ(kem->encapsulate_init(ctx, rsa.get(), nullptr), 0);
    EXPECT_TRUE(had_prov_error(PROV_R_INVALID_KEY));
    // Without any key the initialisation fails too.
    EXPECT_EQ(kem->decapsulate_init(ctx, nullptr, nullptr), 0);
    // Both initialisations failed, yet the context can still be duplicated, and the copy is freed
    // separately.
    void *dup = kem->dupctx(ctx);
    ASSERT_NE(dup, nullptr);
    kem->freectx(dup);
    kem->freectx(ctx);
    EVP_KEM_free(kem);
}

}  // namespace
