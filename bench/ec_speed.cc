// Scalar multiplication on P-256, P-384 and P-521: variable base (k*P, as
// in ECDH), fixed base (k*G, as in key generation) and double products
// (a*G + b*P, as in signature verification), Tessarn's generic engine and
// the constant-time curve methods (p256_* on P-256, nist_* on P-384 and
// P-521) next to Nettle and Botan 2 in the same run. Every result is
// brought to affine x, as the protocols need it.
//
//   ec_speed --benchmark_filter='/384'      every library on P-384
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "../test/support/ec_curves.h"
#include "bench_peers.h"
#include "crypto/ec.h"
#include "crypto/ec_nist_fixed.h"
#include "crypto/ec_p256.h"

#ifdef HAVE_BENCH_NETTLE
#include <gmp.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#endif
#ifdef HAVE_BENCH_BOTAN
#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/point_gfp.h>
#include <botan/system_rng.h>
#endif

namespace {

// Only 256 and 384 are tested for; every other number selects P-521, so a new curve needs its own
// case here as well as an Arg in the macros below.
const ec_curves::CurveParams &params(int bits)
{
    return bits == 256 ? ec_curves::kP256 : bits == 384 ? ec_curves::kP384 : ec_curves::kP521;
}

// Scalars below the order, the same for every library: hex strings.
struct Scalars {
    // Sixteen scalars, which the benchmarks walk round with an index modulo the size, so that a
    // row averages over several values instead of timing a single one.
    std::vector<std::string> k;
    explicit Scalars(int bits)
    {
        // The seed is the curve size and the output of mt19937_64 is fixed by the C++ standard, so
        // each library, and each later run, multiplies by the same scalars.
        std::mt19937_64 rng((uint64_t)bits);
        for (int i = 0; i < 16; i++) {
            std::string h;
            // Whole hex digits that stay under the top bit of the order: (256 - 1) / 4 = 63 digits
            // give at most 252 bits, 384 gives 95 digits (380 bits) and 521 gives 130 digits (520
            // bits). No reduction modulo the order is needed.
            for (int j = 0; j < (bits - 1) / 4; j++)
                h += "0123456789abcdef"[rng() % 16];
            k.push_back(h);
        }
    }
};

// Begins with an arrow because it is chained directly onto BENCHMARK(...), with the semicolon at
// the place of use. Each Arg becomes st.range(0) and the suffix of the row's name, which a filter
// such as '/384' matches.
#define CURVES ->Arg(256)->Arg(384)->Arg(521)->Unit(benchmark::kMicrosecond)

// Owns the group, points, context and numbers of one Tessarn row. The benchmarks build it before
// their timed loop, so the set-up costs here, the optional table included, stay out of the result.
struct Ours {
    EC_GROUP *g;
    EC_POINT *P, *r;
    BN_CTX *ctx;
    std::vector<BIGNUM *> k;
    BIGNUM *x;
    explicit Ours(int bits, bool table = false, const EC_METHOD *meth = nullptr)
    {
        g = ec_curves::new_group(params(bits), true, meth);
        ctx = BN_CTX_create();
        P = EC_POINT_new(g);
        r = EC_POINT_new(g);
        x = BN_create();
        for (const std::string &h : Scalars(bits).k) {
            // BN_hex2bn allocates the number when it is handed a null pointer; the destructor
            // releases it.
            BIGNUM *b = nullptr;
            BN_hex2bn(&b, h.c_str());
            k.push_back(b);
        }
        BIGNUM *seven = BN_create();
        BN_assign_word(seven, 7);
        // The first scalar goes with the generator, so this sets P = 7*G, a point on the curve
        // whose coordinates need not be written down. The Nettle and Botan states use the same
        // multiple.
        EC_POINT_mul(g, P, seven, nullptr, nullptr, ctx);
        BN_release(seven);
        // Adds precomputed multiples of the generator to this group; of the rows here, only the
        // double_table one asks for it.
        if (table)
            tsrn_ec_wNAF_precompute_mult(g, ctx);
    }
    ~Ours()
    {
        for (BIGNUM *b : k)
            BN_release(b);
        BN_release(x);
        EC_POINT_free(P);
        EC_POINT_free(r);
        EC_GROUP_free(g);
        BN_CTX_release(ctx);
    }
};

void BM_tessarn_variable(benchmark::State &st)
{
    Ours o((int)st.range(0));
    size_t i = 0;
    for (auto _ : st) {
        // A null generator scalar leaves just the k*P term.
        EC_POINT_mul(o.g, o.r, nullptr, o.P, o.k[i++ % o.k.size()], o.ctx);
        // Part of the timed work: turning the result into affine form costs a field inversion.
        // Only x is wanted, so y is passed as null.
        EC_POINT_get_affine_coordinates(o.g, o.r, o.x, nullptr, o.ctx);
    }
}

void BM_tessarn_fixed(benchmark::State &st)
{
    Ours o((int)st.range(0));
    size_t i = 0;
    for (auto _ : st) {
        // With no point and no second scalar, only the k*G term is left.
        EC_POINT_mul(o.g, o.r, o.k[i++ % o.k.size()], nullptr, nullptr, o.ctx);
        EC_POINT_get_affine_coordinates(o.g, o.r, o.x, nullptr, o.ctx);
    }
}

// Shared body of the two double product rows, which differ only in whether the generator table was
// built beforehand.
void double_mul(benchmark::State &st, bool table)
{
    Ours o((int)st.range(0), table);
    size_t i = 0;
    for (auto _ : st) {
        // Neighbouring scalars serve as a and b: round 0 takes k[0] and k[1], round 15 takes k[15]
        // and wraps to k[0]. The index is used twice in one call, so it is advanced in a statement
        // of its own.
        EC_POINT_mul(o.g, o.r, o.k[i % o.k.size()], o.P, o.k[(i + 1) % o.k.size()], o.ctx);
        EC_POINT_get_affine_coordinates(o.g, o.r, o.x, nullptr, o.ctx);
        i++;
    }
}

void BM_tessarn_double(benchmark::State &st)
{
    double_mul(st, false);
}

void BM_tessarn_double_table(benchmark::State &st)
{
    double_mul(st, true);
}

BENCHMARK(BM_tessarn_variable) CURVES;
BENCHMARK(BM_tessarn_fixed) CURVES;
BENCHMARK(BM_tessarn_double) CURVES;
BENCHMARK(BM_tessarn_double_table) CURVES;

// The constant-time P-256 method: windowed variable base, the generator
// table's comb for the fixed base, both in one product for the double.
void BM_tessarn_p256_variable(benchmark::State &st)
{
    // The curve is fixed here and st.range(0) is not read, since this method belongs to P-256
    // alone.
    Ours o(256, false, ec_p256_method());
    size_t i = 0;
    for (auto _ : st) {
        EC_POINT_mul(o.g, o.r, nullptr, o.P, o.k[i++ % o.k.size()], o.ctx);
        EC_POINT_get_affine_coordinates(o.g, o.r, o.x, nullptr, o.ctx);
    }
}

void BM_tessarn_p256_fixed(benchmark::State &st)
{
    Ours o(256, false, ec_p256_method());
    size_t i = 0;
    for (auto _ : st) {
        EC_POINT_mul(o.g, o.r, o.k[i++ % o.k.size()], nullptr, nullptr, o.ctx);
        EC_POINT_get_affine_coordinates(o.g, o.r, o.x, nullptr, o.ctx);
    }
}

void BM_tessarn_p256_double(benchmark::State &st)
{
    Ours o(256, false, ec_p256_method());
    size_t i = 0;
    for (auto _ : st) {
        EC_POINT_mul(o.g, o.r, o.k[i % o.k.size()], o.P, o.k[(i + 1) % o.k.size()], o.ctx);
        EC_POINT_get_affine_coordinates(o.g, o.r, o.x, nullptr, o.ctx);
        i++;
    }
}

// The Arg only puts /256 in the row's name, so that a filter on the curve size finds these rows
// together with the other libraries'.
BENCHMARK(BM_tessarn_p256_variable)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tessarn_p256_fixed)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tessarn_p256_double)->Arg(256)->Unit(benchmark::kMicrosecond);

// The constant-time P-384 and P-521 method: the same three products.
const EC_METHOD *nist_method(int bits)
{
    // Any size but 384 gets the P-521 method, so callers must pass only 384 or 521: with 256,
    // params() would supply P-256 numbers to a P-521 method.
    return bits == 384 ? ec_p384_method() : ec_p521_method();
}

void BM_tessarn_nist_variable(benchmark::State &st)
{
    Ours o((int)st.range(0), false, nist_method((int)st.range(0)));
    size_t i = 0;
    for (auto _ : st) {
        EC_POINT_mul(o.g, o.r, nullptr, o.P, o.k[i++ % o.k.size()], o.ctx);
        EC_POINT_get_affine_coordinates(o.g, o.r, o.x, nullptr, o.ctx);
    }
}

void BM_tessarn_nist_fixed(benchmark::State &st)
{
    Ours o((int)st.range(0), false, nist_method((int)st.range(0)));
    size_t i = 0;
    for (auto _ : st) {
        EC_POINT_mul(o.g, o.r, o.k[i++ % o.k.size()], nullptr, nullptr, o.ctx);
        EC_POINT_get_affine_coordinates(o.g, o.r, o.x, nullptr, o.ctx);
    }
}

void BM_tessarn_nist_double(benchmark::State &st)
{
    Ours o((int)st.range(0), false, nist_method((int)st.range(0)));
    size_t i = 0;
    for (auto _ : st) {
        EC_POINT_mul(o.g, o.r, o.k[i % o.k.size()], o.P, o.k[(i + 1) % o.k.size()], o.ctx);
        EC_POINT_get_affine_coordinates(o.g, o.r, o.x, nullptr, o.ctx);
        i++;
    }
}

// Leaves out 256, which nist_method() does not handle.
#define NIST_CURVES ->Arg(384)->Arg(521)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_tessarn_nist_variable) NIST_CURVES;
BENCHMARK(BM_tessarn_nist_fixed) NIST_CURVES;
BENCHMARK(BM_tessarn_nist_double) NIST_CURVES;

#ifdef HAVE_BENCH_NETTLE
// Nettle's counterpart of Ours, with the same scalars and the same P. The GMP number x is first
// scratch space for loading scalars, then receives the affine x of each result.
struct NettleState {
    const ecc_curve *ec;
    ecc_point P, r;
    std::vector<ecc_scalar> k;
    mpz_t x, y;
    explicit NettleState(int bits)
    {
        ec = bits == 256 ? nettle_get_secp_256r1()
                         : bits == 384 ? nettle_get_secp_384r1() : nettle_get_secp_521r1();
        mpz_inits(x, y, nullptr);
        ecc_point_init(&P, ec);
        ecc_point_init(&r, ec);
        const Scalars s(bits);
        k.resize(s.k.size());
        for (size_t i = 0; i < s.k.size(); i++) {
            ecc_scalar_init(&k[i], ec);
            mpz_set_str(x, s.k[i].c_str(), 16);
            // Nettle accepts a scalar only if it is above zero and below the order; the digit
            // count chosen in Scalars keeps the upper bound.
            ecc_scalar_set(&k[i], x);
        }
        mpz_set_ui(x, 7);
        ecc_scalar seven;
        ecc_scalar_init(&seven, ec);
        ecc_scalar_set(&seven, x);
        ecc_point_mul_g(&P, &seven);
        ecc_scalar_clear(&seven);
    }
    ~NettleState()
    {
        for (ecc_scalar &s : k)
            ecc_scalar_clear(&s);
        ecc_point_clear(&P);
        ecc_point_clear(&r);
        mpz_clears(x, y, nullptr);
    }
};

void BM_nettle_variable(benchmark::State &st)
{
    NettleState n((int)st.range(0));
    size_t i = 0;
    for (auto _ : st) {
        ecc_point_mul(&n.r, &n.k[i++ % n.k.size()], &n.P);
        // Nettle holds its points in affine form, so the conversion is already paid for inside the
        // multiplication and this call only copies x out.
        ecc_point_get(&n.r, n.x, nullptr);
    }
}

void BM_nettle_fixed(benchmark::State &st)
{
    NettleState n((int)st.range(0));
    size_t i = 0;
    for (auto _ : st) {
        ecc_point_mul_g(&n.r, &n.k[i++ % n.k.size()]);
        ecc_point_get(&n.r, n.x, nullptr);
    }
}

BENCHMARK(BM_nettle_variable) CURVES;
BENCHMARK(BM_nettle_fixed) CURVES;
#endif

#ifdef HAVE_BENCH_BOTAN
struct BotanState {
    Botan::EC_Group g;
    Botan::PointGFp P;
    std::vector<Botan::BigInt> k;
    // Workspace that Botan's blinded multiplications take by reference; kept across iterations so
    // that its storage can be reused.
    std::vector<Botan::BigInt> ws;
    explicit BotanState(int bits)
        : g(bits == 256 ? "secp256r1" : bits == 384 ? "secp384r1" : "secp521r1")
    {
        for (const std::string &h : Scalars(bits).k)
            k.emplace_back("0x" + h);
        P = g.get_base_point() * Botan::BigInt(7);
    }
};

void BM_botan_variable(benchmark::State &st)
{
    BotanState b((int)st.range(0));
    Botan::System_RNG rng;
    size_t i = 0;
    for (auto _ : st) {
        // The blinded call draws random numbers from the system generator, so that cost is
        // included in this row and in the fixed base one.
        Botan::PointGFp r = b.g.blinded_var_point_multiply(b.P, b.k[i++ % b.k.size()], rng, b.ws);
        // The conversion to affine x happens here, and DoNotOptimize keeps the compiler from
        // dropping a value nobody reads.
        benchmark::DoNotOptimize(r.get_affine_x());
    }
}

void BM_botan_fixed(benchmark::State &st)
{
    BotanState b((int)st.range(0));
    Botan::System_RNG rng;
    size_t i = 0;
    for (auto _ : st) {
        Botan::PointGFp r = b.g.blinded_base_point_multiply(b.k[i++ % b.k.size()], rng, b.ws);
        benchmark::DoNotOptimize(r.get_affine_x());
    }
}

void BM_botan_double(benchmark::State &st)
{
    BotanState b((int)st.range(0));
    size_t i = 0;
    for (auto _ : st) {
        // Computes k[i]*G + k[i+1]*P, the same pairing as double_mul(). This call takes no random
        // generator, so the row carries no blinding cost.
        Botan::PointGFp r =
            b.g.point_multiply(b.k[i % b.k.size()], b.P, b.k[(i + 1) % b.k.size()]);
        benchmark::DoNotOptimize(r.get_affine_x());
        i++;
    }
}

BENCHMARK(BM_botan_variable) CURVES;
BENCHMARK(BM_botan_fixed) CURVES;
BENCHMARK(BM_botan_double) CURVES;
#endif

}  // namespace

// Expands to main(), so it has to stand outside the unnamed namespace to be the program's entry
// point.
BENCHMARK_MAIN();
