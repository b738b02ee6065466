// Constant-time check of DSA signing: the private value is marked undefined
// for the memory checker, which reports any branch or memory index derived
// from it (and so from the nonce, the nonce's inverse and the blinded
// products); the signature is marked defined again and verified. Run
// natively the tests only check the results. Public values are marked
// defined where they appear: g^k mod p, which anyone recomputes from the
// signature and the public key, as it leaves the exponentiation (through
// the key method's hook). The suppressions file names the refusals of a
// drawn nonce, which are public by design, the trimmed value s, and one
// length test of the private value in the deterministic nonce.
#include <valgrind/memcheck.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../dsa_test_util.h"

namespace {

using namespace dsatest;

void secret_bn(const BIGNUM *b)
{
    VALGRIND_MAKE_MEM_UNDEFINED(b->words, (size_t)b->allocated * sizeof(BN_ULONG));
}
void declassify_bn(const BIGNUM *b)
{
    VALGRIND_MAKE_MEM_DEFINED(b->words, (size_t)b->allocated * sizeof(BN_ULONG));
    VALGRIND_MAKE_MEM_DEFINED(&b->top, sizeof(b->top));
}

// The exponentiation with the secret nonce runs under the checker; its
// result is public (verification computes it from the signature).
int public_result_mod_exp(DSA *, BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                          BN_CTX *ctx, BN_MONTGOMERY_CTX *mont)
{
    const int ok = BN_mod_exp_mont(r, a, p, m, ctx, mont);
    declassify_bn(r);
    return ok;
}

struct Case {
    const char *file;
    const char *digest;
};

// Hedged and deterministic nonces over the 2048/224 and 2048/256 domains.
TEST(DsaSignConstantTime, HedgedAndDeterministic)
{
    DSA_OPERATIONS meth = *DSA_builtin_method();
    meth.mod_exp = public_result_mod_exp;
    for (const Case &c : {Case{"wycheproof/dsa_2048_224_sha224_test.json", "SHA224"},
                          Case{"wycheproof/dsa_2048_256_sha256_test.json", "SHA256"}}) {
        SCOPED_TRACE(c.file);
        Dsa dsa = key_from_group(load_json(c.file)["testGroups"][0]["publicKey"], false);
        ASSERT_EQ(DSA_make_key(dsa.get()), 1);
        dsa->meth = &meth;
        const Bytes md = digest(c.digest, Bytes{'c', 't'});
        for (unsigned int type : {DSA_NONCE_HEDGED, DSA_NONCE_DETERMINISTIC}) {
            SCOPED_TRACE(type);
            secret_bn(dsa->priv_key);
            Sig sig(tsrn_dsa_do_sign_int(md.data(), (int)md.size(), dsa.get(), type, c.digest,
                                         nullptr, nullptr));
            declassify_bn(dsa->priv_key);
            ASSERT_NE(sig, nullptr);
            declassify_bn(sig->r);
            declassify_bn(sig->s);
            EXPECT_EQ(DSA_check_signature(md.data(), (int)md.size(), sig.get(), dsa.get()), 1);
        }
    }
}

// The harness must catch a routine that is not constant time: the general
// division (the remainder of a secret modulo a public q).
TEST(HarnessControl, GeneralDivisionIsFlagged)
{
    BIGNUM *q = nullptr, *x = BN_create(), *r = BN_create();
    BN_CTX *ctx = BN_CTX_create();
    ASSERT_GT(BN_hex2bn(&q, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"), 0);
    ASSERT_GT(BN_hex2bn(&x, "123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0"
                            "123456789ABCDEF"),
              0);
    secret_bn(x);
    const unsigned before = VALGRIND_COUNT_ERRORS;
    ASSERT_EQ(BN_nnmod(r, x, q, ctx), 1);
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before);
    declassify_bn(x);
    declassify_bn(r);
    BN_release(q);
    BN_release(x);
    BN_release(r);
    BN_CTX_release(ctx);
}

}  // namespace
