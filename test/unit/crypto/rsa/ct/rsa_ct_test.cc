// Constant-time check of the RSA private paths: the PKCS#1 v1.5 and OAEP
// checks with the decrypted block marked undefined, the implicit-rejection
// key with d marked undefined, and the CRT exponentiation (two primes of one
// size, unequal primes, more primes) with the private key and the (blinded)
// input marked undefined. Under valgrind memcheck any branch or memory
// address derived from them is reported; run natively the tests only check
// the results.
#include <valgrind/memcheck.h>

#include "../rsa_test_util.h"
#include "crypto/bn.h"

namespace {

using namespace rsatest;

void secret(const void *p, size_t n)
{
    VALGRIND_MAKE_MEM_UNDEFINED(p, n);
}
void declassify(const void *p, size_t n)
{
    VALGRIND_MAKE_MEM_DEFINED(p, n);
}
void secret_bn(const BIGNUM *b)
{
    secret(b->words, (size_t)b->allocated * sizeof(BN_ULONG));
}
void declassify_bn(const BIGNUM *b)
{
    declassify(b->words, (size_t)b->allocated * sizeof(BN_ULONG));
}

constexpr int kNum = 128;

// Blocks that reach every outcome of the checks: valid with several
// message lengths, wrong type, no separator, short padding.
std::vector<Bytes> pkcs1_blocks()
{
    std::vector<Bytes> out;
    for (int mlen : {0, 5, kNum - 11}) {
        Bytes b(kNum, 0x3d);
        b[0] = 0;
        b[1] = 2;
        b[kNum - mlen - 1] = 0;
        out.push_back(b);
    }
    Bytes bad = out[1];
    bad[1] = 1;
    out.push_back(bad);
    bad = out[1];
    bad[kNum - 6] = 0x44;
    out.push_back(bad);
    bad = out[1];
    bad[6] = 0;
    out.push_back(bad);
    return out;
}

TEST(RsaConstantTime, Pkcs1Type2Checks)
{
    Bytes kdk(32, 0x6b);
    for (const Bytes &block : pkcs1_blocks()) {
        for (int tlen : {kNum, 64}) {
            Bytes b = block, to(kNum, 0);
            secret(b.data(), b.size());
            secret(kdk.data(), kdk.size());
            int r = RSA_padding_check_PKCS1_type_2(to.data(), tlen, b.data(), kNum, kNum);
            declassify(&r, sizeof(r));
            declassify(to.data(), to.size());
            ERR_clear_error();
            r = tsrn_rsa_padding_check_PKCS1_type_2(nullptr, to.data(), tlen, b.data(), kNum, kNum,
                                                    kdk.data());
            declassify(&r, sizeof(r));
            declassify(to.data(), to.size());
            EXPECT_GE(r, 0);
            declassify(kdk.data(), kdk.size());
        }
    }
}

TEST(RsaConstantTime, OaepCheck)
{
    Md sha256(EVP_MD_fetch(nullptr, "SHA2-256", nullptr));
    for (int mlen : {0, 1, 30, kNum - 66}) {
        for (bool corrupt : {false, true}) {
            const Bytes msg(mlen, 0x71);
            Bytes em(kNum), to(kNum, 0);
            ASSERT_EQ(tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(nullptr, em.data(), kNum, msg.data(),
                                                              mlen, nullptr, 0, sha256.get(),
                                                              nullptr), 1);
            if (corrupt)
                em[kNum - 1 - mlen] ^= 0x10;
            secret(em.data(), em.size());
            int r = RSA_padding_check_PKCS1_OAEP_mgf1(to.data(), kNum, em.data(), kNum, kNum,
                                                      nullptr, 0, sha256.get(), nullptr);
            declassify(&r, sizeof(r));
            declassify(to.data(), to.size());
            EXPECT_EQ(r, corrupt ? -1 : mlen);
            ERR_clear_error();
        }
    }
}

TEST(RsaConstantTime, ImplicitRejectionKey)
{
    KeyParts k = gmp_key(1024, 2, 5);
    Rsa rsa = make_key(k);
    const Bytes ct(kNum - 1, 0x23);
    Bytes buf(kNum), kdk(32), again(32);
    ASSERT_EQ(derive_kdk(kNum - 1, ct.data(), rsa.get(), buf.data(), kNum, again.data()), 1);
    secret_bn(rsa->d);
    ASSERT_EQ(derive_kdk(kNum - 1, ct.data(), rsa.get(), buf.data(), kNum, kdk.data()), 1);
    declassify(kdk.data(), kdk.size());
    declassify_bn(rsa->d);
    EXPECT_EQ(kdk, again);
}

void secret_mont(BN_MONTGOMERY_CTX *m, bool undefined)
{
    auto mark = undefined ? secret_bn : declassify_bn;
    mark(&m->modulus);
    mark(&m->r_squared);
    if (undefined)
        secret(&m->n_prime, sizeof(m->n_prime));
    else
        declassify(&m->n_prime, sizeof(m->n_prime));
}

// Every CRT path the key's shape picks: the two-prime path on primes of one
// size, the general path on primes of unequal size and on three and four
// primes. The key is given no e: the result check with the public exponent
// (whose outcome only says whether a fault happened) is left out, so
// everything that runs here depends on secrets only through masks. The
// primes' sizes are public (they choose the path and the widths); every
// word below a prime's top one is secret.
void mark_crt_key(RSA *rsa, const BIGNUM *in, bool undefined)
{
    auto mark = undefined ? secret_bn : declassify_bn;
    auto mark_prime = [&](const BIGNUM *r) {
        if (undefined)
            secret(r->words, (r->top - 1) * sizeof(BN_ULONG));
        else
            declassify_bn(r);
    };
    const BIGNUM *numbers[] = {rsa->dmp1, rsa->dmq1, rsa->iqmp, rsa->d, in};
    for (const BIGNUM *b : numbers)
        mark(b);
    mark_prime(rsa->p);
    mark_prime(rsa->q);
    secret_mont(rsa->mont_p, undefined);
    secret_mont(rsa->mont_q, undefined);
    for (int i = 0; i < RSA_extra_prime_count(rsa); i++) {
        auto *pinfo = static_cast<RSA_PRIME_INFO *>(TESSARN_sk_value(rsa->prime_infos, i));
        mark_prime(pinfo->r);
        mark(pinfo->d);
        mark(pinfo->t);
        mark_prime(pinfo->pp);
        secret_mont(pinfo->m, undefined);
    }
}

TEST(RsaConstantTime, CrtExponentiation)
{
    const std::vector<std::vector<int>> shapes = {
        {512, 512}, {1024, 1024}, {400, 624}, {640, 384}, {512, 512, 512}, {256, 384, 384, 512}};
    uint64_t seed = 40;
    for (const auto &sizes : shapes) {
        KeyParts k = gmp_key_sized(sizes, seed++);
        Rsa rsa = make_key(k);
        BN_CTX *ctx = BN_CTX_create();
        BIGNUM *in = BN_create(), *r0 = BN_create(), *want = BN_create();
        ASSERT_TRUE(BN_hex2bn(&in, (k.n.substr(0, k.n.size() - 1)).c_str()));
        // A first run sets up the Montgomery contexts of the primes and n.
        ASSERT_EQ(rsa_tsrn_crt_exp(want, in, rsa.get(), ctx), 1);
        BIGNUM *e = rsa->e;
        rsa->e = nullptr;
        mark_crt_key(rsa.get(), in, true);
        ASSERT_EQ(rsa_tsrn_crt_exp(r0, in, rsa.get(), ctx), 1);
        declassify(r0, sizeof(*r0));
        declassify_bn(r0);
        mark_crt_key(rsa.get(), in, false);
        rsa->e = e;
        EXPECT_EQ(BN_compare(r0, want), 0) << sizes.size() << " primes, p of " << sizes[0];
        BN_release(in);
        BN_release(r0);
        BN_release(want);
        BN_CTX_release(ctx);
    }
}

// The marked residues reach the CRT intermediates: the sign test the
// recombination once made on m_p - m_q is reported (the harness would
// otherwise pass vacuously).
TEST(HarnessControl, SignOfSecretDifferenceIsFlagged)
{
    BIGNUM *a = BN_create(), *b = BN_create(), *diff = BN_create();
    ASSERT_TRUE(BN_hex2bn(&a, "3a9c1f0e5d7b2468ace13579bdf02468"));
    ASSERT_TRUE(BN_hex2bn(&b, "3a9c1f0e5d7b2468ace13579bdf02469"));
    secret_bn(a);
    secret_bn(b);
    const unsigned before = VALGRIND_COUNT_ERRORS;
    ASSERT_TRUE(BN_signed_sub(diff, a, b));
    volatile int sink = 0;
    if (BN_test_negative(diff))
        sink = sink + 1;
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before);
    declassify_bn(a);
    declassify_bn(b);
    BN_release(a);
    BN_release(b);
    BN_release(diff);
}

}  // namespace
