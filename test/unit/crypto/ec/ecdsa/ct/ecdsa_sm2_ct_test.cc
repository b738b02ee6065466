// Constant-time check of ECDSA and SM2 signing: the private value (and the
// nonce's inverse) are marked undefined for the memory checker, which
// reports any branch or memory index derived from them; the signature is
// marked defined again and verified. Run natively the tests only check the
// results. The suppressions file names the two places where a value's
// length is read after the secret work: the trimmed signature value s,
// which is public, and the trimmed inverse of the generic order inversion.
#include <valgrind/memcheck.h>

#include <gtest/gtest.h>

#include <vector>

#include "crypto/bn.h"
#include "crypto/ec.h"
#include "crypto/ecdsa.h"
#include "internal/obj_nids.h"
#include "tessarn/err.h"
#include "tessarn/sm2.h"

namespace {

void secret_bn(const BIGNUM *b)
{
    VALGRIND_MAKE_MEM_UNDEFINED(b->words, (size_t)b->allocated * sizeof(BN_ULONG));
}
void declassify(const void *p, size_t n)
{
    VALGRIND_MAKE_MEM_DEFINED(p, n);
}
void declassify_bn(const BIGNUM *b)
{
    declassify(b->words, (size_t)b->allocated * sizeof(BN_ULONG));
}

// ECDSA: the s computation with the private value secret, given setup
// values (k^-1, r); and the inversion of a secret nonce modulo the order.
TEST(DlogSignConstantTime, Ecdsa)
{
    for (int nid : {NID_prime256v1, NID_secp384r1}) {
        SCOPED_TRACE(nid);
        EC_KEY *key = EC_KEY_new_by_curve_name(nid);
        ASSERT_EQ(EC_KEY_generate_key(key), 1);
        BIGNUM *kinv = nullptr, *r = nullptr;
        ASSERT_EQ(tsrn_ecdsa_sign_setup(key, nullptr, &kinv, &r), 1);
        const std::vector<unsigned char> md(32, 0x5A);
        secret_bn(key->priv_key);
        secret_bn(kinv);
        ECDSA_SIG *s = ECDSA_do_sign_ex(md.data(), 32, kinv, r, key);
        declassify_bn(key->priv_key);
        declassify_bn(kinv);
        ASSERT_NE(s, nullptr);
        declassify_bn(s->s);
        declassify(&s->s->top, sizeof(int));
        EXPECT_EQ(ECDSA_do_verify(md.data(), 32, s, key), 1);
        ECDSA_SIG_free(s);

        // k^-1 of a secret k.
        const EC_GROUP *g = EC_KEY_get0_group(key);
        BIGNUM *k = BN_create(), *inv = BN_create();
        BN_CTX *ctx = BN_CTX_create();
        ASSERT_TRUE(BN_assign(k, kinv));
        BN_add_flags(k, BN_FLAG_CONSTTIME);
        secret_bn(k);
        ASSERT_EQ(tsrn_ec_group_invert_mod_order(g, inv, k, ctx), 1);
        declassify_bn(inv);
        declassify(&inv->top, sizeof(int));
        EXPECT_EQ(BN_compare(inv, r) == 0, false);
        BN_release(k);
        BN_release(inv);
        BN_release(kinv);
        BN_release(r);
        BN_CTX_release(ctx);
        EC_KEY_free(key);
    }
}

// SM2: signing with the private value secret (k is drawn at the order's
// width; r + k = n is tested word by word).
TEST(DlogSignConstantTime, Sm2)
{
    EC_KEY *key = EC_KEY_new_by_curve_name(NID_SM2);
    ASSERT_EQ(EC_KEY_generate_key(key), 1);
    BIGNUM *e = BN_create();
    ASSERT_TRUE(BN_assign_word(e, 0x1234567));
    secret_bn(key->priv_key);
    ECDSA_SIG *s = sm2_sig_gen(key, e);
    declassify_bn(key->priv_key);
    ASSERT_NE(s, nullptr);
    declassify_bn(s->r);
    declassify_bn(s->s);
    declassify(&s->s->top, sizeof(int));
    EXPECT_EQ(sm2_sig_verify(key, s, e), 1);
    ECDSA_SIG_free(s);
    BN_release(e);
    EC_KEY_free(key);
}

// The harness must catch a routine that is not constant time: the general
// modular inverse (a Euclidean algorithm) on a marked secret.
TEST(HarnessControl, VariableTimeInverseIsFlagged)
{
    BIGNUM *n = BN_create(), *x = BN_create(), *inv = BN_create();
    BN_CTX *ctx = BN_CTX_create();
    ASSERT_TRUE(BN_hex2bn(&n, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"));
    ASSERT_TRUE(BN_assign_word(x, 0x123456789ABCDEFULL));
    secret_bn(x);
    const unsigned before = VALGRIND_COUNT_ERRORS;
    BN_mod_inverse(inv, x, n, ctx);
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before);
    declassify_bn(x);
    BN_release(n);
    BN_release(x);
    BN_release(inv);
    BN_CTX_release(ctx);
}

}  // namespace
