// Montgomery word kernels, the Montgomery context and the reciprocal
// context against GMP; every processor form against the portable one.
#include <iterator>
#include <thread>

#include <tessarn/crypto.h>

#include "bn_test_util.h"
#include "cap_override.h"

using namespace bntest;

namespace {

// Processor forms: all bits, the 128-bit table reads (no AVX-512F), MULX
// without BMI1 (gathers fall back), MULX without ADX (the column squares
// at 16 and 24 words) and the portable code.
struct KernelCaps {
    const char *name;
    // Each pair is a capability word and a bit in it, handed to TsrnCapScope::clear. An empty list
    // leaves the processor's capabilities as they are.
    std::vector<std::pair<int, int>> cleared;
};
// The portable form must stay last: the long-carry test walks this table backwards and takes its
// first result as the reference for the rest.
const KernelCaps kKernelCaps[] = {{"native", {}},
                                  {"no-avx512", {{2, 16}}},
                                  {"no-bmi1", {{2, 3}}},
                                  {"no-adx", {{2, 19}}},
                                  {"portable", {{2, 19}, {2, 8}, {2, 3}, {2, 16}}}};

// Least significant word first, with zeros filling the top. v must fit in num words, because
// mpz_export writes as many as the value needs and is not told the size of the buffer.
std::vector<BN_ULONG> words_of(mpz_srcptr v, int num)
{
    std::vector<BN_ULONG> w((size_t)num, 0);
    size_t count = 0;
    mpz_export(w.data(), &count, -1, sizeof(BN_ULONG), 0, 0, v);
    return w;
}

// The inverse of words_of. All num words are read, so a result that was not fully reduced comes
// back as it stands.
void from_words(mpz_t out, const BN_ULONG *w, int num)
{
    mpz_import(out, (size_t)num, -1, sizeof(BN_ULONG), 0, 0, w);
}

// An odd num-word modulus; shape 0 random with the top bit set, 1 a small
// top word, 2 all ones.
void make_modulus(mpz_t n, int num, int shape, gmp_randstate_t st)
{
    mpz_urandomb(n, st, (mp_bitcnt_t)(64 * num));
    mpz_setbit(n, (mp_bitcnt_t)(64 * num - 1));
    // Keeping the low 64 * num - 60 bits and setting the highest of them leaves a top word between
    // 8 and 15. For num = 1 the whole modulus is an odd number from 9 to 15.
    if (shape == 1) {
        mpz_tdiv_r_2exp(n, n, (mp_bitcnt_t)(64 * num - 60));
        mpz_setbit(n, (mp_bitcnt_t)(64 * num - 61));
    } else if (shape == 2) {
        mpz_set_ui(n, 1);
        mpz_mul_2exp(n, n, (mp_bitcnt_t)(64 * num));
        mpz_sub_ui(n, n, 1);
    }
    // Montgomery arithmetic needs an odd modulus: without it neither the inverse modulo 2^64 nor
    // the inverse of R exists.
    mpz_setbit(n, 0);
}

// Returns -1/n modulo 2^64, so n times the result is -1 in the low word. For n = 1 the inverse is
// 1 and the result is 2^64 - 1, the all-ones word that the context test expects.
BN_ULONG n_prime_of(mpz_srcptr n)
{
    Mpz r, inv;
    mpz_set_ui(r, 1);
    mpz_mul_2exp(r, r, 64);
    mpz_invert(inv, n, r);
    mpz_sub(inv, r, inv);
    return (BN_ULONG)mpz_get_ui(inv);
}

// want = x * R^-k mod n with R = 2^(64 num)
void times_rinv(mpz_t want, mpz_srcptr x, mpz_srcptr n, int num, int k)
{
    Mpz r, rinv;
    mpz_set_ui(r, 1);
    mpz_mul_2exp(r, r, (mp_bitcnt_t)(64 * num));
    ASSERT_NE(mpz_invert(rinv, r, n), 0);
    mpz_powm_ui(rinv, rinv, (unsigned long)k, n);
    // x is read here for the first time and want has not been written before, so callers may pass
    // the same number for both, as the tests do.
    mpz_mul(want, x, rinv);
    mpz_mod(want, want, n);
}

// A 64-byte aligned table of 32 entries of num words.
struct Table {
    std::vector<BN_ULONG> store;
    BN_ULONG *t;
    // The 8 spare words are 64 bytes, enough for the rounding up below to leave room for all 32 *
    // num words.
    explicit Table(int num) : store((size_t)32 * num + 8)
    {
        // t points into store, so a copied Table would still refer to the storage of the first
        // one.
        t = (BN_ULONG *)(((uintptr_t)store.data() + 63) & ~(uintptr_t)63);
    }
};

TEST(BnMontKernels, ProductsAgainstGmp)
{
    GmpRand rnd(11);
    /* every word count the MULX/ADX row kernels serve, and beyond */
    std::vector<int> nums;
    for (int num = 1; num <= 65; num++)
        nums.push_back(num);
    nums.push_back(96);
    nums.push_back(512);
    for (const auto &cap : kKernelCaps) {
        // One scope covers every size and shape of this processor form and ends before the next
        // form starts.
        TsrnCapScope scope;
        for (auto [w, b] : cap.cleared)
            scope.clear(w, b);
        for (int num : nums) {
            for (int shape = 0; shape < 3; shape++) {
                SCOPED_TRACE(testing::Message()
                             << cap.name << " num " << num << " shape " << shape);
                Mpz n, a, b, want, got;
                make_modulus(n, num, shape, rnd.st);
                BN_ULONG n0 = n_prime_of(n);
                mpz_urandomm(a, rnd.st, n);
                mpz_urandomm(b, rnd.st, n);
                if (shape == 2)
                    mpz_sub_ui(a, n, 1); /* a = b = N - 1 below */
                // All-ones gives N = R - 1, so R is 1 modulo N and so is its inverse. (N - 1)^2 is
                // also 1 modulo N, so the product must come out as exactly 1, after carries
                // through all words.
                if (shape == 2)
                    mpz_set(b, a);
                auto N = words_of(n, num), A = words_of(a, num), B = words_of(b, num);
                std::vector<BN_ULONG> r((size_t)num);

                /* product, and square through the same array */
                mpz_mul(want, a, b);
                times_rinv(want, want, n, num, 1);
                ASSERT_EQ(bn_mont_mul_words(r.data(), A.data(), B.data(), N.data(), &n0, num), 1);
                from_words(got, r.data(), num);
                // Compared without reducing first: for operands below N the kernel must return a
                // value below N, not just a congruent one.
                EXPECT_EQ(mpz_cmp(got, want), 0) << "product";
                mpz_mul(want, a, a);
                times_rinv(want, want, n, num, 1);
                // Passing one array as both operands and the result selects the squaring case and
                // also checks that input is not overwritten too early.
                auto R2 = A;
                ASSERT_EQ(bn_mont_mul_words(R2.data(), R2.data(), R2.data(), N.data(), &n0, num),
                          1);
                from_words(got, R2.data(), num);
                EXPECT_EQ(mpz_cmp(got, want), 0) << "square in place";

                /* gathered products and the five-squarings step */
                Table tab(num);
                std::vector<Mpz> entries(32);
                for (int k = 0; k < 32; k++) {
                    // Every slot gets its own random value, so a gather that picks the wrong slot
                    // gives a wrong product.
                    mpz_urandomm(entries[(size_t)k], rnd.st, n);
                    auto e = words_of(entries[(size_t)k], num);
                    bn_table_scatter5(e.data(), num, tab.t, k);
                }
                // The indices cover both ends of the table and some entries between them.
                for (int power : {0, 1, 17, 30, 31}) {
                    const Mpz &e = entries[(size_t)power];
                    mpz_mul(want, a, e);
                    times_rinv(want, want, n, num, 1);
                    // The gathered product overwrites its operand, so each index starts from a
                    // fresh copy of A.
                    auto g = A;
                    ASSERT_EQ(
                        bn_mont_mul_gather5(g.data(), g.data(), tab.t, N.data(), &n0, num, power),
                        1);
                    from_words(got, g.data(), num);
                    mpz_mod(got, got, n); /* may be >= N but below R */
                    EXPECT_EQ(mpz_cmp(got, want), 0) << "gather " << power;
                    if (num % 8 == 0) {
                        mpz_powm_ui(want, a, 32, n);
                        mpz_mul(want, want, e);
                        // Each Montgomery squaring doubles the power of 1/R and adds one: a^2 has
                        // 1, a^4 has 3, then 7, 15 and 31 for a^32. The final product with the
                        // table entry adds one more, hence 32.
                        times_rinv(want, want, n, num, 32);
                        auto p = A;
                        ASSERT_EQ(
                            bn_mont_power5(p.data(), p.data(), tab.t, N.data(), &n0, num, power),
                            1);
                        from_words(got, p.data(), num);
                        mpz_mod(got, got, n);
                        EXPECT_EQ(mpz_cmp(got, want), 0) << "power5 " << power;
                    }
                }
            }
        }
    }
}

// The squares with schedules fixed when compiling (the rows and columns at
// 16 and 24 words, the unrolled reduction rows at 32, 48 and 64) and their
// neighbours, over operands that make long carry runs: N - 1 under an
// all-ones modulus, under a modulus with only its end bits set, all-ones
// words (above N: the result is only reduced below R) and many random
// ones; in place and into another array, each processor form giving the
// same words as the portable one.
TEST(BnMontKernels, SquaresWithLongCarriesAgainstGmp)
{
    GmpRand rnd(12);
    for (int num : {15, 16, 17, 23, 24, 25, 31, 32, 33, 47, 48, 49, 63, 64, 65}) {
        for (int shape = 0; shape < 3; shape++) {
            Mpz n;
            if (shape < 2) {
                // Twice the shape maps 0 and 1 to the random and all-ones forms of make_modulus,
                // leaving out its small top word.
                make_modulus(n, num, 2 * shape, rnd.st); /* random, all ones */
            } else {
                mpz_set_ui(n, 1);
                // The modulus is 2^(64 num - 1) + 1: its low word is 1, so n0 is all ones, and
                // every word between the two ends is zero.
                mpz_mul_2exp(n, n, (mp_bitcnt_t)(64 * num - 1));
                mpz_add_ui(n, n, 1);
            }
            BN_ULONG n0 = n_prime_of(n);
            auto N = words_of(n, num);
            for (int draw = 0; draw < 40; draw++) {
                Mpz a, want, got;
                if (draw == 0) {
                    mpz_sub_ui(a, n, 1);
                } else if (draw == 1) {
                    // Half of an all-ones modulus, rounded down, is a run of ones with only the
                    // top bit clear.
                    mpz_tdiv_q_2exp(a, n, 1);
                } else if (draw == 2) {
                    mpz_set_ui(a, 1);
                    mpz_mul_2exp(a, a, (mp_bitcnt_t)(64 * num));
                    // This is R - 1, the largest value the array can hold. Under the all-ones
                    // modulus it equals N itself.
                    mpz_sub_ui(a, a, 1);
                } else {
                    mpz_urandomm(a, rnd.st, n);
                }
                mpz_mul(want, a, a);
                times_rinv(want, want, n, num, 1);
                std::vector<BN_ULONG> portable;
                // Going backwards puts the portable form first, so its words are ready as the
                // reference for every other form.
                for (auto it = std::rbegin(kKernelCaps); it != std::rend(kKernelCaps); ++it) {
                    SCOPED_TRACE(testing::Message() << it->name << " num " << num << " shape "
                                                    << shape << " draw " << draw);
                    TsrnCapScope scope;
                    for (auto [w, b] : it->cleared)
                        scope.clear(w, b);
                    // The in-place square below destroys A, so each form needs a fresh copy.
                    auto A = words_of(a, num);
                    std::vector<BN_ULONG> r((size_t)num);
                    ASSERT_EQ(bn_mont_mul_words(r.data(), A.data(), A.data(), N.data(), &n0, num),
                              1);
                    from_words(got, r.data(), num);
                    // Reduced for the comparison with GMP only. The word-by-word comparisons below
                    // use the raw result, so the forms must also agree on whether a value is left
                    // at or above N.
                    mpz_mod(got, got, n);
                    EXPECT_EQ(mpz_cmp(got, want), 0);
                    ASSERT_EQ(bn_mont_mul_words(A.data(), A.data(), A.data(), N.data(), &n0, num),
                              1);
                    EXPECT_EQ(A, r) << "in place";
                    if (portable.empty())
                        portable = r;
                    EXPECT_EQ(r, portable) << "against the portable words";
                }
            }
        }
    }
}

TEST(BnMontKernels, TableScatterGatherAndBits)
{
    const int num = 5;
    Table tab(num);
    // Every position starts with a different value, so a stray write cannot go unnoticed by
    // storing what was already there.
    for (int i = 0; i < 32 * num; i++)
        tab.t[i] = 0xA5A5A5A500000000ull | (BN_ULONG)i;
    std::vector<std::vector<BN_ULONG>> rows(32);
    for (int k = 0; k < 32; k++) {
        rows[(size_t)k].resize(num);
        for (int i = 0; i < num; i++)
            rows[(size_t)k][(size_t)i] = (BN_ULONG)(k * 1000 + i) * 0x9E3779B97F4A7C15ull;
    }
    for (int k = 0; k < 32; k++) {
        auto before = std::vector<BN_ULONG>(tab.t, tab.t + 32 * num);
        bn_table_scatter5(rows[(size_t)k].data(), num, tab.t, k);
        for (int i = 0; i < 32 * num; i++) {
            // Word j of entry k sits at index 32 * j + k, so entry 3 owns positions 3, 35, 67, 99
            // and 131. Any other position must be as it was before the scatter.
            if (i % 32 != k) {
                ASSERT_EQ(tab.t[i], before[(size_t)i]) << "entry " << k << " spilled";
            }
        }
    }
    bn_table_scatter5(rows[0].data(), 0, tab.t, 3); /* no words: nothing */
    for (bool wide : {true, false}) {
        TsrnCapScope scope;
        if (!wide)
            scope.clear(2, 16); /* the 128-bit reads */
        // Reading back all 32 entries also shows that the empty scatter into entry 3 left it
        // alone.
        for (int k = 0; k < 32; k++) {
            std::vector<BN_ULONG> out(num);
            bn_table_gather5(out.data(), num, tab.t, k);
            EXPECT_EQ(out, rows[(size_t)k]) << k << (wide ? " wide" : " narrow");
        }
    }

    const BN_ULONG w[3] = {0xFEDCBA9876543210ull, 0x0123456789ABCDEFull, 0x1};
    // Offsets 60 and 63 straddle two words: at 60 the top four bits of the first word are 1111 and
    // the low bit of the second is 1, giving 31. The last offset, 123, ends exactly at bit 128, so
    // the 128-bit value covers them all.
    for (int off : {0, 1, 11, 12, 15, 16, 59, 60, 63, 64, 123}) {
        unsigned __int128 v = ((unsigned __int128)w[1] << 64) | w[0];
        EXPECT_EQ(bn_table_get_bits5(w, off), (int)((v >> off) & 31)) << off;
    }
}

// Builds a number that always uses num words, even if the top ones are zero, as the fixed-top
// calls expect. The caller owns it and must release it.
BIGNUM *fixed_words(mpz_srcptr v, int num)
{
    BIGNUM *b = BN_create();
    auto w = words_of(v, num);
    EXPECT_NE(bn_ensure_words(b, num), nullptr);
    for (int i = 0; i < num; i++)
        b->words[i] = w[(size_t)i];
    // The width is set by hand after the words are filled and is deliberately not trimmed.
    b->top = num;
    return b;
}

TEST(BnMontContext, SetupAndConversions)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(12);
    struct MontFree {
        void operator()(BN_MONTGOMERY_CTX *m) const { BN_MONTGOMERY_CTX_release(m); }
    };
    std::unique_ptr<BN_MONTGOMERY_CTX, MontFree> mont(BN_MONTGOMERY_CTX_create());
    ASSERT_NE(mont, nullptr);

    /* N = 1, even N, zero */
    Mpz one, even;
    mpz_set_ui(one, 1);
    mpz_set_ui(even, 10);
    Bn One = from_mpz(one), Even = from_mpz(even), Zero = make();
    ASSERT_TRUE(BN_MONTGOMERY_CTX_setup(mont.get(), One.get(), ctx.get()));
    EXPECT_EQ(mont->n_prime, ~(BN_ULONG)0);
    // R^2 modulo 1 is 0, yet it keeps one word: the constant is held at the width of N and not
    // trimmed to nothing.
    EXPECT_EQ(mont->r_squared.top, 1);
    EXPECT_EQ(mont->r_squared.words[0], 0u);
    ERR_clear_error();
    EXPECT_FALSE(BN_MONTGOMERY_CTX_setup(mont.get(), Even.get(), ctx.get()));
    EXPECT_EQ(last_bn_reason(), BN_R_NO_INVERSE);
    // The same context object goes on to the setups below, so a refused setup must leave it fit
    // for another one.
    EXPECT_FALSE(BN_MONTGOMERY_CTX_setup(mont.get(), Zero.get(), ctx.get()));

    for (const auto &cap : kKernelCaps) {
        TsrnCapScope scope;
        for (auto [w, b] : cap.cleared)
            scope.clear(w, b);
        for (int num : {1, 2, 8, 17, 32, 513}) {
            for (int shape : {0, 1}) {
                SCOPED_TRACE(testing::Message()
                             << cap.name << " num " << num << " shape " << shape);
                Mpz n, a, b, want;
                make_modulus(n, num, shape, rnd.st);
                Bn N = from_mpz(n);
                ASSERT_TRUE(BN_MONTGOMERY_CTX_setup(mont.get(), N.get(), ctx.get()));
                EXPECT_EQ(mont->r_bits, 64 * num);
                EXPECT_EQ(mont->r_squared.top, num); /* at N's width even with zero top words */
                EXPECT_EQ(mont->n_prime, n_prime_of(n));

                mpz_urandomm(a, rnd.st, n);
                mpz_urandomm(b, rnd.st, n);
                Bn A = from_mpz(a), B = from_mpz(b), am = make(), bm = make(), r = make();
                ASSERT_TRUE(BN_to_montgomery_form(am.get(), A.get(), mont.get(), ctx.get()));
                ASSERT_TRUE(BN_to_montgomery_form(bm.get(), B.get(), mont.get(), ctx.get()));
                // Into Montgomery form and back is aR / R, so the round trip must return a
                // exactly.
                ASSERT_TRUE(BN_from_montgomery_form(r.get(), am.get(), mont.get(), ctx.get()));
                EXPECT_TRUE(equals(r.get(), a));
                EXPECT_TRUE(is_trimmed(r.get()));

                /* product in Montgomery form, at full width (kernels) and trimmed */
                mpz_mul(want, a, b);
                mpz_mod(want, want, n);
                BIGNUM *af = fixed_words(a, num);
                // Result and operand are the same number here, so the conversion has to work in
                // place as well as keep the full width.
                ASSERT_TRUE(bn_enter_montgomery_fixed_top(af, af, mont.get(), ctx.get()));
                EXPECT_EQ(af->top, num);
                // One operand has the full width and the other may be trimmed. The product of aR
                // and bR is abR, and the conversion after it removes the last R.
                ASSERT_TRUE(
                    BN_mod_multiply_montgomery(r.get(), af, bm.get(), mont.get(), ctx.get()));
                ASSERT_TRUE(BN_from_montgomery_form(r.get(), r.get(), mont.get(), ctx.get()));
                EXPECT_TRUE(equals(r.get(), want));
                // af holds aR, so its Montgomery square is a^2 R and the step after it leaves a^2.
                ASSERT_TRUE(bn_montgomery_multiply_fixed_top(af, af, af, mont.get(), ctx.get()));
                ASSERT_TRUE(bn_from_montgomery_fixed_top(af, af, mont.get(), ctx.get()));
                EXPECT_EQ(af->top, num);
                Mpz sq;
                mpz_mul(sq, a, a);
                mpz_mod(sq, sq, n);
                EXPECT_TRUE(equals(af, sq));
                BN_release(af);

                /* operands with too many words together */
                Mpz big;
                mpz_mul(big, n, n);
                mpz_mul_2exp(big, big, 64);
                // Big takes at least 2 * num words by itself, so together with any non-zero A the
                // operands are longer than twice the width of N.
                Bn Big = from_mpz(big);
                EXPECT_EQ(
                    BN_mod_multiply_montgomery(r.get(), Big.get(), A.get(), mont.get(), ctx.get()),
                    0);
            }
        }
    }

    /* copies and precomputed constants reproduce the context */
    Mpz n;
    make_modulus(n, 4, 1, rnd.st);
    Bn N = from_mpz(n);
    ASSERT_TRUE(BN_MONTGOMERY_CTX_setup(mont.get(), N.get(), ctx.get()));
    std::unique_ptr<BN_MONTGOMERY_CTX, MontFree> copy(BN_MONTGOMERY_CTX_create()),
        pre(BN_MONTGOMERY_CTX_create());
    ASSERT_EQ(BN_MONTGOMERY_CTX_copy(copy.get(), mont.get()), copy.get());
    EXPECT_EQ(BN_MONTGOMERY_CTX_copy(copy.get(), copy.get()), copy.get());
    unsigned char rr[32];
    // Four words of 8 bytes make the 32 bytes, padded in front in case R^2 modulo N is shorter.
    ASSERT_EQ(BN_to_bytes_be_padded(&mont->r_squared, rr, 32), 32);
    // The word constant is passed as two 32-bit halves, low half first, and 256 is the bit length
    // of R for a 4-word modulus.
    ASSERT_TRUE(BN_MONTGOMERY_CTX_setup_precomputed(
        pre.get(), N.get(), 256, rr, 32, (uint32_t)mont->n_prime, (uint32_t)(mont->n_prime >> 32)));
    for (BN_MONTGOMERY_CTX *m : {copy.get(), pre.get()}) {
        EXPECT_EQ(m->n_prime, mont->n_prime);
        EXPECT_EQ(m->r_bits, 256);
        EXPECT_EQ(BN_compare(&m->r_squared, &mont->r_squared), 0);
        EXPECT_EQ(BN_compare(&m->modulus, N.get()), 0);
    }
    EXPECT_EQ(ctx->used, 0u);
}

TEST(BnMontContext, SharedSetupPublishesOneContext)
{
    CRYPTO_RWLOCK *lock = CRYPTO_THREAD_lock_new();
    ASSERT_NE(lock, nullptr);
    Mpz n("f123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef1");
    Bn N = from_mpz(n);
    for (int round = 0; round < 20; round++) {
        // The slot starts empty in every round, so both threads can find it unset and race to fill
        // it. The rounds give different interleavings a chance.
        BN_MONTGOMERY_CTX *slot = nullptr;
        BN_MONTGOMERY_CTX *got[2] = {nullptr, nullptr};
        std::thread t[2];
        // i is captured by value because the loop changes it while the thread runs. Each thread
        // writes its own element of got, so these writes need no lock.
        for (int i = 0; i < 2; i++)
            t[i] = std::thread([&, i] {
                // Each thread brings its own scratch context, so the slot and the lock are what
                // they contend for.
                BN_CTX *c = BN_CTX_create();
                got[i] = BN_MONTGOMERY_CTX_setup_shared(&slot, lock, N.get(), c);
                BN_CTX_release(c);
            });
        // Both threads must be finished before got and slot are read, and before these locals go
        // out of scope.
        for (auto &th : t)
            th.join();
        ASSERT_NE(got[0], nullptr);
        // The thread that loses the race must return the context already in the slot, not one of
        // its own.
        EXPECT_EQ(got[0], got[1]);
        EXPECT_EQ(got[0], slot);
        // got[0], got[1] and slot are one object, so it is released just once.
        BN_MONTGOMERY_CTX_release(slot);
    }
    CRYPTO_THREAD_lock_free(lock);
}

TEST(BnRecp, DivisionAgainstGmp)
{
    Ctx ctx(BN_CTX_create());
    GmpRand rnd(13);
    BN_RECIPROCAL_CTX recp;
    BN_RECIPROCAL_CTX_init(&recp);
    for (int nbits : {1, 7, 64, 65, 200, 1024, 2048, 4096}) {
        Mpz n;
        mpz_urandomb(n, rnd.st, (mp_bitcnt_t)nbits);
        // Setting the top bit fixes the length at exactly nbits and rules out zero. For nbits = 1
        // the divisor is 1.
        mpz_setbit(n, (mp_bitcnt_t)nbits - 1);
        Bn N = from_mpz(n);
        // The same reciprocal context takes each divisor in turn, so nothing kept from the
        // previous one may show in the results.
        ASSERT_TRUE(BN_RECIPROCAL_CTX_set(&recp, N.get(), ctx.get()));
        /* dividends of changing size, so the reciprocal is recomputed */
        for (int mbits : {nbits / 2 + 1, nbits, 2 * nbits, 2 * nbits + 3, 3 * nbits}) {
            for (int neg = 0; neg < 2; neg++) {
                Mpz m, q, r;
                mpz_urandomb(m, rnd.st, (mp_bitcnt_t)mbits);
                if (neg)
                    mpz_neg(m, m);
                // Truncating division rounds the quotient towards zero and gives the remainder the
                // sign of the dividend: -7 divided by 3 is -2 with remainder -1. BN_div_recp must
                // follow the same rule.
                mpz_tdiv_qr(q, r, m, n);
                Bn M = from_mpz(m), Q = make(), R = make();
                SCOPED_TRACE(testing::Message() << nbits << "/" << mbits << " neg " << neg);
                ASSERT_TRUE(BN_div_recp(Q.get(), R.get(), M.get(), &recp, ctx.get()));
                EXPECT_TRUE(equals(Q.get(), q));
                EXPECT_TRUE(equals(R.get(), r));
                EXPECT_TRUE(is_trimmed(Q.get()));
                EXPECT_TRUE(is_trimmed(R.get()));
                /* remainder alone, in place of the dividend */
                ASSERT_TRUE(BN_div_recp(nullptr, M.get(), M.get(), &recp, ctx.get()));
                // With a null quotient only the remainder is wanted, and it replaces the dividend.
                EXPECT_TRUE(equals(M.get(), r));
            }
        }
        Mpz x, y, want;
        mpz_urandomm(x, rnd.st, n);
        mpz_urandomm(y, rnd.st, n);
        Bn X = from_mpz(x), Y = from_mpz(y), R = make();
        mpz_mul(want, x, y);
        mpz_mod(want, want, n);
        ASSERT_TRUE(BN_mod_mul_reciprocal(R.get(), X.get(), Y.get(), &recp, ctx.get()));
        EXPECT_TRUE(equals(R.get(), want));
        mpz_mul(want, x, x);
        mpz_mod(want, want, n);
        // Passing X twice takes the squaring case, which must agree with the general product rule.
        ASSERT_TRUE(BN_mod_mul_reciprocal(R.get(), X.get(), X.get(), &recp, ctx.get()));
        EXPECT_TRUE(equals(R.get(), want));
    }
    Bn Zero = make();
    // No reciprocal exists for 0, so the setup must refuse it, and the context still has to be
    // releasable afterwards.
    EXPECT_FALSE(BN_RECIPROCAL_CTX_set(&recp, Zero.get(), ctx.get()));
    BN_RECIPROCAL_CTX_release(&recp);
    EXPECT_EQ(ctx->used, 0u);
}

}  // namespace
