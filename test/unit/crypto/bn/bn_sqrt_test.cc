// Square roots modulo primes of every shape the algorithm branches on
// (2, 3 mod 4, 5 mod 8, 1 mod 8 with small and large powers of two in
// p - 1), verified by squaring with GMP; non-residues and bad moduli fail.
#include "bn_test_util.h"

using namespace bntest;

namespace {

struct PrimeCase {
    const char *name;
    const char *hex;
};

// Primes (checked with GMP below); the number after "1 mod 8" is e with
// p - 1 = 2^e q.
const PrimeCase kPrimes[] = {
    {"13 (5 mod 8)", "D"},
    {"17 (1 mod 8, e 4)", "11"},
    {"41 (1 mod 8, e 3)", "29"},
    {"97 (1 mod 8, e 5)", "61"},
    {"3*2^30+1 (e 30)", "C0000001"},
    {"2^127-1 (3 mod 4)", "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    {"2^255-19 (5 mod 8)", "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED"},
    {"P-256 (3 mod 4)", "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF"},
    {"P-224 (1 mod 8, e 96)", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF000000000000000000000001"},
};

TEST(BnSqrt, RootsSquareBack)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(8);
    for (const PrimeCase &pc : kPrimes) {
        SCOPED_TRACE(pc.name);
        Mpz p(pc.hex);
        ASSERT_NE(mpz_probab_prime_p(p, 30), 0);
        for (bool negative_p : {false, true}) {
            Bn P = from_mpz(p);
            BN_set_sign(P.get(), negative_p);
            int residues = 0, non_residues = 0;
            for (int i = 0; i < 24; i++) {
                Mpz a, sq;
                mpz_urandomm(a, rnd.st, p);
                if (i % 2 == 0) {
                    mpz_mul(sq, a, a);
                    mpz_mod(sq, sq, p);
                } else {
                    mpz_set(sq, a); /* residue or not */
                }
                if (i == 3)
                    mpz_add(sq, sq, p); /* an unreduced input */
                bool is_square = mpz_legendre(sq, p) >= 0;
                Bn A = from_mpz(sq), r = make();
                ERR_clear_error();
                BIGNUM *got = BN_mod_sqrt(r.get(), A.get(), P.get(), ctx.get());
                if (!is_square) {
                    EXPECT_EQ(got, nullptr);
                    EXPECT_EQ(last_bn_reason(), BN_R_NOT_A_SQUARE);
                    non_residues++;
                    continue;
                }
                ASSERT_EQ(got, r.get()) << mpz_hex(sq);
                Mpz root, back, want;
                to_mpz(root, r.get());
                mpz_mul(back, root, root);
                mpz_mod(back, back, p);
                mpz_mod(want, sq, p);
                EXPECT_EQ(mpz_cmp(back, want), 0) << mpz_hex(sq);
                EXPECT_LT(mpz_cmp(root, p), 0);
                residues++;
            }
            EXPECT_GT(residues, 0);
            if (mpz_cmp_ui(p.v, 17) > 0) {
                EXPECT_GT(non_residues, 0);
            }
        }
    }
}

TEST(BnSqrt, SpecialInputsAndErrors)
{
    Ctx ctx(BN_CTX_create());
    Bn a = make(), p = make();
    /* modulo 2 the root is the low bit; 0 and 1 come back as they are */
    for (BN_ULONG v : {0, 1, 6, 7}) {
        BN_assign_word(a.get(), v);
        BN_assign_word(p.get(), 2);
        Bn r(BN_mod_sqrt(nullptr, a.get(), p.get(), ctx.get()));
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(BN_equals_word(r.get(), v & 1));
    }
    Bn big(BN_modp_prime_1024(nullptr));
    for (BN_ULONG v : {0, 1}) {
        BN_assign_word(a.get(), v);
        Bn r(BN_mod_sqrt(nullptr, a.get(), big.get(), ctx.get()));
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(BN_equals_word(r.get(), v));
    }
    /* even moduli other than 2, |p| = 1, and a composite caught by the
     * non-residue search (33: (2/33) = 1, (3/33) = 0) */
    BN_assign_word(a.get(), 4);
    for (long long m : {10, 1, -1, 33}) {
        BN_assign_word(p.get(), (BN_ULONG)(m < 0 ? -m : m));
        BN_set_sign(p.get(), m < 0);
        Bn r = make();
        ERR_clear_error();
        EXPECT_EQ(BN_mod_sqrt(r.get(), a.get(), p.get(), ctx.get()), nullptr) << m;
        EXPECT_EQ(last_bn_reason(), BN_R_P_IS_NOT_PRIME) << m;
        EXPECT_NE(r, nullptr); /* the caller's number is never freed */
    }
    /* a non-residue with a result allocated by the call: nothing leaks */
    BN_assign_word(p.get(), 13);
    BN_assign_word(a.get(), 2);
    ERR_clear_error();
    EXPECT_EQ(BN_mod_sqrt(nullptr, a.get(), p.get(), ctx.get()), nullptr);
    EXPECT_EQ(last_bn_reason(), BN_R_NOT_A_SQUARE);
}

} // namespace
