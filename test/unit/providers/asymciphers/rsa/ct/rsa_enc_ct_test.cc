// Constant-time check of PKCS#1 v1.5 decryption and the TLS pre-master
// unwrap through the provider. The ciphertext is public (the key operation
// checks its range in the clear); what must not steer a branch is what it
// decrypts to. The key's private exponentiation is wrapped so that its
// result, the decrypted block, is marked undefined where it is made; from
// there on the padding check, the implicit-rejection choice, the TLS
// version check and the provider's choice of length and result run under
// valgrind memcheck, which reports any branch or memory index derived from
// it. Run natively the tests only check results.
#include <valgrind/memcheck.h>

#include "../../../signature/rsa/rsa_prov_test_util.h"
#include "crypto/bn.h"
#include "crypto/evp.h"

namespace {

using rsaprov::Bytes;
using rsaprov::Params;
using rsaprov::ParamsPtr;
using rsaprov::Pctx;
using rsaprov::Pkey;

void secret(const void *p, size_t n)
{
    VALGRIND_MAKE_MEM_UNDEFINED(p, n);
}
void declassify(const void *p, size_t n)
{
    VALGRIND_MAKE_MEM_DEFINED(p, n);
}

// The built-in private exponentiation, then the result marked secret.
int secret_crt_exp(BIGNUM *r0, const BIGNUM *i, RSA *rsa, BN_CTX *ctx)
{
    const int ok = RSA_builtin_operations()->crt_exp(r0, i, rsa, ctx);
    secret(r0->words, (size_t)r0->allocated * sizeof(BN_ULONG));
    return ok;
}

// Gives the key the wrapped exponentiation. Blinding is turned off: its
// removal would run on the marked value, and it is not what is checked.
void mark_results_secret(EVP_PKEY *pkey)
{
    static RSA_OPERATIONS ops = [] {
        RSA_OPERATIONS o = *RSA_builtin_operations();
        o.crt_exp = secret_crt_exp;
        return o;
    }();
    auto *rsa = static_cast<RSA *>(pkey->keydata);
    rsa->meth = &ops;
    RSA_add_flags(rsa, RSA_NO_BLINDING);
}

class RsaEncCt : public DefaultProviderTest {
  protected:
    void SetUp() override
    {
        DefaultProviderTest::SetUp();
        static const rsatest::KeyParts k = rsatest::gmp_key(1024, 2, 6301);
        pkey = rsaprov::import_key(libctx, "RSA", rsaprov::to_parts(k));
        mark_results_secret(pkey.get());
    }
    void TearDown() override
    {
        pkey.reset();
        DefaultProviderTest::TearDown();
    }

    Bytes encrypt(const Bytes &msg)
    {
        Pctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey.get(), nullptr));
        EXPECT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
        Bytes out(128);
        size_t len = out.size();
        EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), out.data(), &len, msg.data(), msg.size()), 1);
        return out;
    }

    // Decrypts through the provider's entry (the block marked secret as it
    // is made); result, length and output are declassified afterwards.
    int decrypt(const Params &p, const Bytes &ct, Bytes *out, bool declassify_result = true)
    {
        Pctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey.get(), nullptr));
        ParamsPtr arr = p.build();
        EXPECT_EQ(EVP_PKEY_decrypt_init_ex(ctx.get(), arr.get()), 1);
        const EVP_ASYM_CIPHER *cipher = ctx->op.ciph.cipher;
        out->assign(128, 0);
        size_t len = out->size();
        int r = cipher->decrypt(ctx->op.ciph.algctx, out->data(), &len, out->size(), ct.data(),
                                ct.size());
        if (!declassify_result)
            return r;
        declassify(&r, sizeof(r));
        declassify(&len, sizeof(len));
        declassify(out->data(), out->size());
        if (r == 1)
            out->resize(len);
        ERR_clear_error();
        return r;
    }

    Pkey pkey;
};

// Well and badly padded ciphertexts: both decrypt (the bad one to a
// synthetic message), with no secret-dependent branch.
TEST_F(RsaEncCt, Pkcs1ImplicitRejection)
{
    const Bytes msg(20, 0x42);
    const Bytes good = encrypt(msg);
    Bytes bad = good;
    bad[64] ^= 1;  // decrypts to a random-looking block
    Bytes out;
    EXPECT_EQ(decrypt(Params(), good, &out), 1);
    EXPECT_EQ(out, msg);
    EXPECT_EQ(decrypt(Params(), bad, &out), 1);
}

// The TLS unwrap: a matching version, a mismatching one and a bad padding
// all give 48 bytes and success.
TEST_F(RsaEncCt, TlsUnwrap)
{
    Bytes pms(48, 0x37);
    pms[0] = 3;
    pms[1] = 3;
    const Bytes good = encrypt(pms);
    Bytes bad = good;
    bad[64] ^= 1;
    for (unsigned version : {0x0303u, 0x0302u}) {
        Params p;
        p.i("pad-mode", 7).u("tls-client-version", version);
        for (const Bytes *ct : {&good, static_cast<const Bytes *>(&bad)}) {
            Bytes out;
            EXPECT_EQ(decrypt(p, *ct, &out), 1);
            EXPECT_EQ(out.size(), 48u);
            if (ct == &good && version == 0x0303u) {
                EXPECT_EQ(out, pms);
            }
        }
    }
}

// The harness must see the marked block reach the result: a caller that
// branches on the (undeclassified) answer of an explicit-rejection
// decryption of a badly padded block is reported.
class HarnessControl : public RsaEncCt {};

TEST_F(HarnessControl, ResultIsSecret)
{
    Bytes bad = encrypt(Bytes(20, 0x42));
    bad[64] ^= 1;
    Bytes out;
    const unsigned before = VALGRIND_COUNT_ERRORS;
    int r = decrypt(Params().u("implicit-rejection", 0), bad, &out, false);
    volatile int branch = 0;
    if (r == 1)
        branch = 1;
    (void)branch;
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before);
    declassify(&r, sizeof(r));
    EXPECT_NE(r, 1);
    ERR_clear_error();
}

}  // namespace
