// Constant-time helpers of the big-number code, run with their secret
// operands marked undefined. Under valgrind memcheck any conditional branch
// or memory address that depends on a secret is reported as an error; run
// natively the tests only check the results.
#include <valgrind/memcheck.h>

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cap_override.h"
#include "crypto/bn.h"
#include "ct_helpers.h"
#include "crypto/bn_rsaz.h"
#include "internal/cpucap.h"

namespace {

using namespace bnct_test;

// Clears MULX, ADX and BMI1: only the portable kernels remain.
void force_portable(TsrnCapScope &scope)
{
    scope.clear(2, 19);
    scope.clear(2, 8);
    scope.clear(2, 3);
}

// Sets BMI1, BMI2 and ADX under valgrind: memcheck's virtual processor
// does not report ADX but translates the instructions, so the MULX/ADX
// kernels are checked there too. Run natively the vector is left as the
// processor reports it.
void force_mulx(TsrnCapScope &scope)
{
    if (!RUNNING_ON_VALGRIND)
        return;
    auto words = scope.saved();
    words[2] |= (1u << 3) | (1u << 8) | (1u << 19);
    scope.set(words);
}

// The three processor forms of a kernel check: 0 as the processor reports,
// 1 with MULX/ADX set under valgrind, 2 portable.
void apply_form(TsrnCapScope &scope, int form)
{
    if (form == 1)
        force_mulx(scope);
    if (form == 2)
        force_portable(scope);
}

// A number of `words` words, allocated to `alloc` words, with random contents.
Bn random_bn(int words, int alloc, std::mt19937_64 &rng)
{
    Bn b(BN_create());
    EXPECT_NE(bn_ensure_words(b.get(), alloc), nullptr);
    for (int i = 0; i < alloc; i++)
        b->words[i] = rng();
    b->top = words;
    if (words > 0)
        b->words[words - 1] |= 1;
    return b;
}

TEST(BnConsttime, WordPrimitives)
{
    std::mt19937_64 rng(1);
    BN_ULONG a[9], b[9], r[18];
    for (int i = 0; i < 9; i++) {
        a[i] = rng();
        b[i] = rng();
    }
    secret(a, sizeof(a));
    secret(b, sizeof(b));
    BN_ULONG c = 0;
    /* the MULX/ADX bodies (when present) and the portable ones */
    for (bool portable : {false, true}) {
        TsrnCapScope scope;
        if (portable)
            force_portable(scope);
        c += bn_words_add(r, a, b, 9);
        c += bn_words_sub(r, r, b, 9);
        c += bn_words_mul(r, a, 9, b[0]);
        c += bn_words_mul_add(r, a, 9, b[1]);
        c += bn_words_mul_sub(r, a, 9, b[2]);
        bn_words_square(r, a, 9);
        bn_comba_mul8(r, a, b);
        bn_comba_sqr8(r, a);
        bn_comba_mul4(r, a, b);
        bn_comba_sqr4(r, a);
    }
    int bits = bn_word_bit_length(a[3]) + bn_word_bit_length(0) + bn_word_bit_length(b[4] >> 40);
    declassify(&c, sizeof(c));
    declassify(&bits, sizeof(bits));
    declassify(a, sizeof(a));
    EXPECT_EQ(bn_word_bit_length(a[3]), 64 - __builtin_clzll(a[3]));
}

TEST(BnConsttime, SwapTrimCompareBits)
{
    std::mt19937_64 rng(2);
    Bn a = random_bn(4, 6, rng), b = random_bn(4, 6, rng);
    std::vector<BN_ULONG> wa(a->words, a->words + 6), wb(b->words, b->words + 6);
    BN_add_flags(a.get(), BN_FLAG_CONSTTIME);
    BN_add_flags(b.get(), BN_FLAG_CONSTTIME);

    BN_ULONG cond = 1;
    secret(&cond, sizeof(cond));
    secret_words(a.get());
    secret_words(b.get());
    BN_cond_swap_consttime(cond, a.get(), b.get(), 6);

    int bits = BN_bit_length(a.get());
    int cmp = BN_compare_magnitude(a.get(), b.get());
    int eq = tsrn_bn_equals_word_fixed_top(a.get(), 5);
    declassify(&bits, sizeof(bits));
    declassify(&cmp, sizeof(cmp));
    declassify(&eq, sizeof(eq));
    declassify_bn(a.get());
    declassify_bn(b.get());
    EXPECT_EQ(std::vector<BN_ULONG>(a->words, a->words + 6), wb);
    EXPECT_EQ(std::vector<BN_ULONG>(b->words, b->words + 6), wa);
    EXPECT_EQ(eq, 0);

    /* trimming a fixed-top number whose leading words are zero */
    Bn f = random_bn(2, 5, rng);
    ASSERT_TRUE(bn_set_top_fixed(f.get(), 5));
    secret_words(f.get());
    ASSERT_TRUE(bn_set_top_fixed(f.get(), 5));
    bn_trim_top_consttime(f.get());
    declassify_bn(f.get());
    EXPECT_EQ(f->top, 2);

    /* copying a secret number copies every allocated word */
    Bn c(BN_create());
    secret_words(a.get());
    ASSERT_NE(BN_assign(c.get(), a.get()), nullptr);
    declassify_bn(c.get());
    declassify_bn(a.get());
}

TEST(BnConsttime, ByteWriter)
{
    std::mt19937_64 rng(3);
    Bn a = random_bn(3, 4, rng);
    Bn copy(BN_clone(a.get()));
    unsigned char be[40], le[40];
    secret_words(a.get());
    ASSERT_EQ(BN_to_bytes_be_padded(a.get(), be, 40), 40);
    ASSERT_EQ(BN_to_bytes_le_padded(a.get(), le, 40), 40);
    declassify(be, sizeof(be));
    declassify(le, sizeof(le));
    declassify_bn(a.get());
    unsigned char want[40];
    ASSERT_EQ(BN_to_bytes_be_padded(copy.get(), want, 40), 40);
    EXPECT_EQ(0, memcmp(be, want, 40));
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(le[i], want[39 - i]);
}

TEST(BnConsttime, FixedWidthModularAddSub)
{
    std::mt19937_64 rng(4);
    for (int w : {4, 17}) {
        Bn m = random_bn(w, w, rng);
        m->words[w - 1] |= (BN_ULONG)1 << 63;
        Bn a = random_bn(w, w + 1, rng), b = random_bn(w - 1, w, rng);
        a->words[w - 1] >>= 1; /* a < m */
        Bn r(BN_create()), r2(BN_create());
        Bn ca(BN_clone(a.get())), cb(BN_clone(b.get()));

        secret_words(a.get());
        secret_words(b.get());
        ASSERT_TRUE(bn_mod_plus_fixed_top(r.get(), a.get(), b.get(), m.get()));
        ASSERT_TRUE(bn_mod_minus_fixed_top(r2.get(), a.get(), b.get(), m.get()));
        declassify_bn(r.get());
        declassify_bn(r2.get());
        declassify_bn(a.get());
        declassify_bn(b.get());
        EXPECT_EQ(r->top, w);
        EXPECT_EQ(r2->top, w);

        /* results agree with the public computation */
        Bn want(BN_create());
        ASSERT_TRUE(BN_signed_add(want.get(), ca.get(), cb.get()));
        if (BN_compare(want.get(), m.get()) >= 0) {
            ASSERT_TRUE(BN_signed_sub(want.get(), want.get(), m.get()));
        }
        bn_trim_top(r.get());
        EXPECT_EQ(BN_compare(r.get(), want.get()), 0);
        ASSERT_TRUE(BN_signed_sub(want.get(), ca.get(), cb.get()));
        if (BN_test_negative(want.get())) {
            ASSERT_TRUE(BN_signed_add(want.get(), want.get(), m.get()));
        }
        bn_trim_top(r2.get());
        EXPECT_EQ(BN_compare(r2.get(), want.get()), 0);
    }
}

// An odd modulus of n words with the top bit set (public).
Bn odd_modulus(int n, std::mt19937_64 &rng)
{
    Bn m = random_bn(n, n, rng);
    m->words[0] |= 1;
    m->words[n - 1] |= (BN_ULONG)1 << 63;
    return m;
}

BN_ULONG n_prime_of(BN_ULONG l)
{
    BN_ULONG inv = 1;
    for (int i = 0; i < 6; i++)
        inv *= 2 - l * inv;
    return (BN_ULONG)0 - inv;
}

// The Montgomery word kernels (every path, both processor forms) and the
// power-table routines with secret operands and a secret table index.
TEST(BnConsttime, MontgomeryKernelsAndTable)
{
    std::mt19937_64 rng(5);
    /* 3, 12, 24, 32 and 48 words take the MULX/ADX rows where the
     * processor has them; 8 and 16 the unrolled column forms */
    for (int num : {3, 8, 12, 16, 24, 32, 48}) {
        Bn m = odd_modulus(num, rng);
        BN_ULONG n0 = n_prime_of(m->words[0]);
        std::vector<BN_ULONG> a((size_t)num), b((size_t)num), r((size_t)num);
        std::vector<BN_ULONG> store((size_t)32 * num + 8);
        BN_ULONG *table = (BN_ULONG *)(((uintptr_t)store.data() + 63) & ~(uintptr_t)63);
        for (int i = 0; i < num; i++) {
            a[(size_t)i] = rng() >> 1;
            b[(size_t)i] = rng() >> 1;
        }
        for (int i = 0; i < 32 * num; i++)
            table[i] = rng() >> 1;
        int index = (int)(rng() % 32);
        int offset = 7;
        for (int form = 0; form < 3; form++) {
            TsrnCapScope scope;
            apply_form(scope, form);
            secret(a.data(), a.size() * sizeof(BN_ULONG));
            secret(b.data(), b.size() * sizeof(BN_ULONG));
            secret(table, (size_t)32 * num * sizeof(BN_ULONG));
            secret(&index, sizeof(index));
            bn_mont_mul_words(r.data(), a.data(), b.data(), m->words, &n0, num);
            bn_mont_mul_words(r.data(), r.data(), r.data(), m->words, &n0, num);
            bn_mont_mul_gather5(r.data(), r.data(), table, m->words, &n0, num, index);
            if (num % 8 == 0 || (tsrn_cap_bmi2() && tsrn_cap_adx()))
                bn_mont_power5(r.data(), r.data(), table, m->words, &n0, num, index);
            bn_table_scatter5(r.data(), num, table, 5);
            bn_table_gather5(b.data(), num, table, index);
            int bits = bn_table_get_bits5(a.data(), offset);
            Bn g(BN_create());
            ASSERT_TRUE(bn_gather_window_consttime(g.get(), num, table, index & 15, 4));
            ASSERT_TRUE(bn_gather_window_consttime(g.get(), num, table, index & 7, 3));
            declassify(&bits, sizeof(bits));
            declassify_bn(g.get());
            declassify(r.data(), r.size() * sizeof(BN_ULONG));
            declassify(b.data(), b.size() * sizeof(BN_ULONG));
            declassify(a.data(), a.size() * sizeof(BN_ULONG));
            declassify(table, (size_t)32 * num * sizeof(BN_ULONG));
            declassify(&index, sizeof(index));
            EXPECT_EQ(bits, (int)((a[0] >> offset) & 31));
        }
    }
}

// The constant-time exponentiation with a secret exponent: every path
// (generic windows 3 to 5 with one-word moduli, the 5-bit kernel path with
// and without the five-squarings step), both processor forms.
TEST(BnConsttime, ModExpSecretExponent)
{
    std::mt19937_64 rng(6);
    Bn one(BN_create());
    ASSERT_TRUE(BN_assign_word(one.get(), 1));
    const std::pair<int, int> kCases[] = {{1, 1}, {1, 3}, {1, 6}, {3, 6}, {8, 8}, {2, 20}, {32, 2}};
    BN_CTX *ctx = BN_CTX_create();
    for (auto [mw, pw] : kCases) {
        Bn m = odd_modulus(mw, rng);
        Bn a = random_bn(mw, mw, rng);
        a->words[mw - 1] >>= 1; /* a < m */
        Bn p = random_bn(pw, pw, rng);
        BN_add_flags(p.get(), BN_FLAG_CONSTTIME);
        BN_MONTGOMERY_CTX *mont = BN_MONTGOMERY_CTX_create();
        ASSERT_TRUE(BN_MONTGOMERY_CTX_setup(mont, m.get(), ctx));
        Bn plain(BN_create()), r(BN_create());
        BN_add_flags(a.get(), BN_FLAG_CONSTTIME);
        for (int form = 0; form < 3; form++) {
            TsrnCapScope scope;
            apply_form(scope, form);
            secret_words(p.get());
            ASSERT_TRUE(bn_mod_exp_mont_fixed_top(r.get(), a.get(), p.get(), m.get(), ctx, mont));
            declassify_bn(r.get());
            declassify_bn(p.get());
            EXPECT_EQ(r->top, mw);
        }
        /* the same power by the public sliding window */
        Bn pub(BN_clone(p.get()));
        Bn apub(BN_clone(a.get()));
        ASSERT_TRUE(BN_mod_exp_mont(plain.get(), apub.get(), pub.get(), m.get(), ctx, mont));
        bn_trim_top(r.get());
        EXPECT_EQ(BN_compare(r.get(), plain.get()), 0) << mw << "/" << pw;
        BN_MONTGOMERY_CTX_release(mont);
    }
    BN_CTX_release(ctx);
}

// The fixed-size drivers (512-bit words, 1024-bit AVX2) with secret base
// and exponent: the window reads, table gathers and the final subtraction.
TEST(BnConsttime, FixedSizeDrivers)
{
    std::mt19937_64 rng(7);
    BN_CTX *ctx = BN_CTX_create();
    for (int words : {8, 16}) {
        Bn m = odd_modulus(words, rng);
        m->words[words - 1] |= (BN_ULONG)1 << 63;
        Bn a = random_bn(words, words, rng);
        a->words[words - 1] >>= 1;
        Bn p = random_bn(words, words, rng);
        BN_MONTGOMERY_CTX *mont = BN_MONTGOMERY_CTX_create();
        ASSERT_TRUE(BN_MONTGOMERY_CTX_setup(mont, m.get(), ctx));
        std::vector<BN_ULONG> r(16), rr(mont->r_squared.words, mont->r_squared.words + words);
        std::vector<BN_ULONG> aw(a->words, a->words + words), pw(p->words, p->words + words);
        secret(aw.data(), aw.size() * sizeof(BN_ULONG));
        secret(pw.data(), pw.size() * sizeof(BN_ULONG));
        if (words == 8)
            bn_rsaz_512_mod_exp(r.data(), aw.data(), pw.data(), m->words, mont->n_prime, rr.data());
        else if (__builtin_cpu_supports("avx2"))
            bn_rsaz_1024_mod_exp_avx2(r.data(), aw.data(), pw.data(), m->words, rr.data(),
                                      mont->n_prime);
        else {
            BN_MONTGOMERY_CTX_release(mont);
            continue;
        }
        declassify(r.data(), r.size() * sizeof(BN_ULONG));
        Bn want(BN_create());
        ASSERT_TRUE(BN_mod_exp_mont(want.get(), a.get(), p.get(), m.get(), ctx, nullptr));
        for (int i = 0; i < words; i++)
            EXPECT_EQ(r[(size_t)i], i < want->top ? want->words[i] : 0) << words << " " << i;
        BN_MONTGOMERY_CTX_release(mont);
    }
    BN_CTX_release(ctx);
}

// The pair exponentiation as the CRT private operation runs it: secret
// moduli (every word below the top one, whose size is public), Montgomery
// contexts, bases and exponents; bases of the full width, so at or above
// the modulus for some; the generic window, the 512-bit driver and the
// 5-bit kernel path with and without the five-squarings step, both
// processor forms. The trimmed results come out through a constant-time
// trim.
TEST(BnConsttime, PairWithSecretModuli)
{
    std::mt19937_64 rng(10);
    BN_CTX *ctx = BN_CTX_create();
    for (int words : {3, 8, 12, 16}) {
        Bn m[2], a[2], p[2], r[2];
        BN_MONTGOMERY_CTX *mont[2];
        for (int h = 0; h < 2; h++) {
            m[h] = odd_modulus(words, rng);
            if (h == 1)
                m[h]->words[words - 1] >>= 2; /* a full-width base may exceed it */
            a[h] = random_bn(words, words, rng);
            p[h] = random_bn(words, words, rng);
            r[h].reset(BN_create());
            mont[h] = BN_MONTGOMERY_CTX_create();
            ASSERT_TRUE(BN_MONTGOMERY_CTX_setup(mont[h], m[h].get(), ctx));
            for (BIGNUM *b : {m[h].get(), a[h].get(), p[h].get()})
                BN_add_flags(b, BN_FLAG_CONSTTIME);
        }
        for (int form = 0; form < 3; form++) {
            TsrnCapScope scope;
            apply_form(scope, form);
            for (int h = 0; h < 2; h++) {
                secret(m[h]->words, (size_t)(words - 1) * sizeof(BN_ULONG));
                secret_words(a[h].get());
                secret_words(p[h].get());
                secret_words(&mont[h]->modulus);
                secret_words(&mont[h]->r_squared);
                secret(&mont[h]->n_prime, sizeof(mont[h]->n_prime));
            }
            ASSERT_TRUE(BN_mod_exp_mont_pair(r[0].get(), a[0].get(), p[0].get(), m[0].get(),
                                             mont[0], r[1].get(), a[1].get(), p[1].get(),
                                             m[1].get(), mont[1], ctx));
            for (int h = 0; h < 2; h++) {
                for (const BIGNUM *b : {m[h].get(), a[h].get(), p[h].get(), r[h].get(),
                                        &mont[h]->modulus, &mont[h]->r_squared})
                    declassify_bn(b);
                declassify(&mont[h]->n_prime, sizeof(mont[h]->n_prime));
                /* the same power by the public sliding window */
                Bn want(BN_create()), ap(BN_clone(a[h].get())), pp(BN_clone(p[h].get()));
                Bn mp(BN_clone(m[h].get()));
                ASSERT_FALSE(BN_query_flags(pp.get(), BN_FLAG_CONSTTIME));
                ASSERT_TRUE(BN_mod_exp_mont(want.get(), ap.get(), pp.get(), mp.get(), ctx, nullptr));
                EXPECT_EQ(BN_compare(r[h].get(), want.get()), 0) << words << " " << h << " " << form;
            }
        }
        for (int h = 0; h < 2; h++)
            BN_MONTGOMERY_CTX_release(mont[h]);
    }
    BN_CTX_release(ctx);
}

// The dual 52-bit-limb driver (scalar build of its kernels) with secret
// bases and exponents: conversions, windows, table reads, final subtraction.
TEST(BnConsttime, DualLimbs52Driver)
{
    std::mt19937_64 rng(8);
    BN_CTX *ctx = BN_CTX_create();
    Rsaz52Kernels k;
    ASSERT_EQ(rsaz52_kernels_for(1024, 1, &k), 1);
    Bn m[2], a[2], p[2];
    BN_MONTGOMERY_CTX *mont[2];
    std::vector<BN_ULONG> aw[2], pw[2], r[2];
    for (int h = 0; h < 2; h++) {
        m[h] = odd_modulus(16, rng);
        a[h] = random_bn(16, 16, rng);
        a[h]->words[15] >>= 1;
        p[h] = random_bn(16, 16, rng);
        mont[h] = BN_MONTGOMERY_CTX_create();
        ASSERT_TRUE(BN_MONTGOMERY_CTX_setup(mont[h], m[h].get(), ctx));
        aw[h].assign(a[h]->words, a[h]->words + 16);
        pw[h].assign(p[h]->words, p[h]->words + 16);
        r[h].assign(16, 0);
        secret(aw[h].data(), 16 * sizeof(BN_ULONG));
        secret(pw[h].data(), 16 * sizeof(BN_ULONG));
    }
    ASSERT_EQ(bn_rsaz_mod_exp_dual_with(r[0].data(), aw[0].data(), pw[0].data(), m[0]->words,
                                        mont[0]->r_squared.words, mont[0]->n_prime, r[1].data(),
                                        aw[1].data(), pw[1].data(), m[1]->words,
                                        mont[1]->r_squared.words, mont[1]->n_prime, 1024, &k),
              1);
    for (int h = 0; h < 2; h++) {
        declassify(r[h].data(), 16 * sizeof(BN_ULONG));
        Bn want(BN_create());
        ASSERT_TRUE(BN_mod_exp_mont(want.get(), a[h].get(), p[h].get(), m[h].get(), ctx, nullptr));
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(r[h][(size_t)i], i < want->top ? want->words[i] : 0) << h << " " << i;
        BN_MONTGOMERY_CTX_release(mont[h]);
    }
    BN_CTX_release(ctx);
}

// The positive control of the harness: a Montgomery final subtraction that
// branches on the comparison, and a table read at the secret index, must
// both raise memcheck's error count.
__attribute__((noinline)) void leaky_final_subtract(BN_ULONG *r, const BN_ULONG *n, int num)
{
    if (bn_compare_words(r, n, num) >= 0)
        bn_words_sub(r, r, n, num);
}

__attribute__((noinline)) BN_ULONG leaky_table_read(const BN_ULONG *table, int index)
{
    return table[index];
}

TEST(HarnessControl, SecretBranchAndIndexAreFlagged)
{
    std::mt19937_64 rng(9);
    BN_ULONG r[4], n[4], table[32];
    for (int i = 0; i < 4; i++) {
        r[i] = rng();
        n[i] = rng();
    }
    for (auto &x : table)
        x = rng();
    int index = (int)(rng() % 32);
    secret(r, sizeof(r));
    secret(&index, sizeof(index));
    unsigned before = VALGRIND_COUNT_ERRORS;
    leaky_final_subtract(r, n, 4);
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before) << "secret-dependent branch";
    before = VALGRIND_COUNT_ERRORS;
    BN_ULONG v = leaky_table_read(table, index);
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before) << "secret table index";
    declassify(&v, sizeof(v));
    declassify(r, sizeof(r));
    declassify(&index, sizeof(index));
}


} // namespace
