// The CRT routine sets against each other and against GMP's mpz_powm, on
// keys made with GMP: primes of one size (where both paths can run: the
// general one through a caller's exponentiation), primes of unequal size in
// either order, and three to five primes; and the set each shape selects. The keys carry no d, so a wrong CRT
// result cannot be hidden by the recomputation with d.
#include "crypto/bn.h"
#include "rsa_test_util.h"

namespace {

using namespace rsatest;

int forwarding_mod_exp(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                       BN_MONTGOMERY_CTX *mont)
{
    return BN_mod_exp_mont(r, a, p, m, ctx, mont);
}

// I^d mod n by the key's own table and by a copy whose exponentiation is
// the caller's (the general path), both checked against GMP; each table
// gets its own key, which keeps the routine set of its first operation.
void check_paths(const KeyParts &parts, const std::vector<const Mpz *> &inputs,
                 const char *own_set)
{
    const Mpz n(parts.n), d(parts.d);
    KeyParts k = parts;
    k.d.clear();
    RSA_OPERATIONS caller = *RSA_builtin_operations();
    caller.mod_exp = forwarding_mod_exp;
    const size_t num = (mpz_sizeinbase(n.v, 2) + 7) / 8;
    for (const RSA_OPERATIONS *table : {RSA_builtin_operations(), (const RSA_OPERATIONS *)&caller}) {
        const bool builtin = table == RSA_builtin_operations();
        SCOPED_TRACE(builtin ? "built-in table" : "caller's mod_exp");
        Rsa rsa = make_key(k);
        RSA_add_flags(rsa.get(), RSA_NO_BLINDING);
        rsa->meth = table;
        EXPECT_STREQ(tsrn_rsa_crt_kernels_name(tsrn_rsa_crt_select(rsa.get())),
                     builtin ? own_set : "general CRT, table's mod_exp");
        for (const Mpz *in : inputs) {
            Mpz want;
            mpz_powm(want.v, in->v, d.v, n.v);
            Bytes out(num);
            ASSERT_EQ(RSA_encrypt_private((int)num, to_bytes(*in, num).data(), out.data(),
                                          rsa.get(), RSA_PAD_NONE), (int)num);
            EXPECT_EQ(out, to_bytes(want, num)) << "input " << in->hex();
        }
        rsa->meth = RSA_builtin_operations();
    }
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(RsaCrtPaths, GeneralPathEqualsTwoPrimePathAndGmp)
{
    // Equal sizes, each prime the longer, sizes a word apart and within one
    // word, three to five primes of equal and unequal sizes.
    const std::vector<std::vector<int>> shapes = {
        {512, 512},      {1024, 1024},    {400, 624},          {624, 400},
        {700, 1348},     {511, 513},      {341, 341, 342},     {256, 384, 384},
        {640, 512, 384}, {512, 512, 512, 512}, {410, 410, 410, 410, 410}};
    uint64_t seed = 900;
    for (const auto &sizes : shapes) {
        std::string name;
        for (int s : sizes)
            name += std::to_string(s) + " ";
        SCOPED_TRACE("primes of " + name + "bits");
        const KeyParts k = gmp_key_sized(sizes, seed++);
        const Mpz n(k.n), p(k.p), q(k.q);
        // Multiples of p and of q (one residue zero), the ends of the range
        // and random values.
        Mpz zero, one, top, r1, r2, r3;
        mpz_set_ui(one.v, 1);
        mpz_sub_ui(top.v, n.v, 1);
        gmp_randstate_t rs;
        gmp_randinit_mt(rs);
        gmp_randseed_ui(rs, (unsigned long)seed);
        for (Mpz *r : {&r1, &r2, &r3})
            mpz_urandomm(r->v, rs, n.v);
        gmp_randclear(rs);
        Mpz p_mul, q_mul;
        mpz_mul_ui(p_mul.v, p.v, 3);
        mpz_mul_ui(q_mul.v, q.v, 5);
        const bool two_prime = sizes.size() == 2 && sizes[0] == sizes[1];
        check_paths(k, {&zero, &one, &top, &p, &q_mul, &p_mul, &r1, &r2, &r3},
                    two_prime ? "two-prime constant-time CRT" : "general CRT");
    }
}

}  // namespace
