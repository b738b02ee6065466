// The divstep inversion modulo 2^255 - 19 against GMP's modular inverse
// and against the power-chain inversion of the same radix-2^64 form, on
// edge values and random inputs, any 256-bit word value included.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/curve25519.h"
#include "ecx_vectors.h"

using namespace ecx_test;

namespace {

// GMP: 1 / (w mod p), 0 when w = 0 mod p, as four little-endian words.
fe25519_64 divstep_gmp_inverse(const fe25519_64 &w)
{
    mpz_t x, p;
    mpz_inits(x, p, nullptr);
    mpz_import(x, 4, -1, sizeof(uint64_t), 0, 0, w.v);
    mpz_ui_pow_ui(p, 2, 255);
    mpz_sub_ui(p, p, 19);
    mpz_mod(x, x, p);
    if (mpz_invert(x, x, p) == 0)
        mpz_set_ui(x, 0);
    fe25519_64 r{};
    mpz_export(r.v, nullptr, -1, sizeof(uint64_t), 0, 0, x);
    mpz_clears(x, p, nullptr);
    return r;
}

std::string divstep_words_hex(const fe25519_64 &w)
{
    Bytes b(32);
    std::memcpy(b.data(), w.v, 32);
    return tohex(b);
}

// The result words themselves must be canonical (below p), not merely
// congruent: compare them with GMP's, and the power chain's encoding with
// the same bytes.
void divstep_check(const fe25519_64 &in)
{
    fe25519_64 got;
    fe25519_64_invert_divstep(&got, &in);
    const fe25519_64 want = divstep_gmp_inverse(in);
    EXPECT_EQ(divstep_words_hex(got), divstep_words_hex(want)) << "input " << divstep_words_hex(in);
    if (fe25519_64_available()) {
        fe25519_64 pw;
        Bytes enc(32);
        fe25519_64_invert(&pw, &in);
        fe25519_64_tobytes(enc.data(), &pw);
        EXPECT_EQ(divstep_words_hex(got), tohex(enc)) << "power chain, input " << divstep_words_hex(in);
    }
}

constexpr uint64_t kAll = ~uint64_t{0};
constexpr uint64_t kTop = 0x7fffffffffffffffULL;

TEST(Fe25519Divstep, EdgeValues)
{
    const fe25519_64 cases[] = {
        {{0, 0, 0, 0}},                                            // 0 -> 0
        {{1, 0, 0, 0}},                                            // 1
        {{2, 0, 0, 0}},
        {{19, 0, 0, 0}},
        {{kAll - 19, kAll, kAll, kTop}},                           // p - 1 = 2^255 - 20
        {{kAll - 18, kAll, kAll, kTop}},                           // p -> 0
        {{kAll - 17, kAll, kAll, kTop}},                           // p + 1 -> 1
        {{kAll, kAll, kAll, kTop}},                                // 2^255 - 1 = 18
        {{0, 0, 0, 1ULL << 63}},                                   // 2^255 = 19
        {{kAll - 37, kAll, kAll, kAll}},                           // 2p -> 0
        {{kAll - 38, kAll, kAll, kAll}},                           // 2p - 1
        {{kAll - 36, kAll, kAll, kAll}},                           // 2p + 1
        {{kAll, kAll, kAll, kAll}},                                // all ones = 37
        {{0, 0, 1, 0}},                                            // 2^128
        {{0, 0, 0, 1ULL << 62}},                                   // 2^254
        {{0x5555555555555555ULL, 0x5555555555555555ULL, 0x5555555555555555ULL, 0x5555555555555555ULL}},
        {{0xaaaaaaaaaaaaaaaaULL, 0xaaaaaaaaaaaaaaaaULL, 0xaaaaaaaaaaaaaaaaULL, 0xaaaaaaaaaaaaaaaaULL}},
        {{kAll, 0, kAll, 0}},
        {{0, kAll, 0, kAll}},
    };
    for (const auto &c : cases)
        divstep_check(c);
}

// Random words (unreduced values up to 2^256 - 1), values below p, values
// just under p and 2p, and values with few bits set, whose divstep runs
// differ most from the typical.
TEST(Fe25519Divstep, RandomInputs)
{
    Rng rng(92);
    for (int i = 0; i < 20000; i++) {
        fe25519_64 w;
        const Bytes b = rng.bytes(32);
        std::memcpy(w.v, b.data(), 32);
        switch (i % 5) {
        case 1:
            w.v[3] &= kTop;
            break;
        case 2:
            w.v[1] = w.v[2] = kAll;
            w.v[3] = kTop;
            break;
        case 3:
            w.v[1] = w.v[2] = w.v[3] = kAll;
            break;
        case 4:
            for (auto &x : w.v)
                x &= x >> 7 & x >> 13;
            break;
        default:
            break;
        }
        divstep_check(w);
        if (HasFailure())
            FAIL() << "stopped at iteration " << i;
    }
}

}  // namespace
